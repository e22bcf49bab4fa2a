// Measurement noise of MAIN DD on a simulated epoch: six GPS satellites with
// L1 C/A and L2 (L2C or L2P), all float, scale 1. The matrix equals D S D^T
// formed in the test: S the per-satellite single-difference covariance of
// the closed forms at the simulator's elevations (rtk2_noise_reference.h), D
// the reference-minus-satellite operator; in G2 mode (the AUX1 DD state on
// MAIN DD's set) and in LIGHT mode. Then the fixed case, the scale rules, the
// noise baseline setting, and the factorisation of R with GPS and GLONASS
// before and after the QA feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/filters/rtk/rtk2_noise_model.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/settings/expert_options.h"
#include "tests/filters/rtk/rtk2_host_fixture.h"
#include "tests/filters/rtk/rtk2_noise_reference.h"

using namespace Kel::Nav;

namespace kel::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const double kL1 = 299792458.0 / 1575.42e6;  // IS-GPS-200
const double kL2 = 299792458.0 / 1227.60e6;
constexpr double kAge = 1.5;          // s
constexpr double kBaseline = 2118.0;  // m

struct Mat {
    std::vector<float> data;
    KelMatrix m{};
    explicit Mat(int n) : data(static_cast<std::size_t>(n * n), -3.0f) {
        matrixInit(&m, kMatrixGeneral, n, n, data.data());
    }
};

class Rtk2NoiseHostTest : public Rtk2HostFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startHost(4)); }

    // Epoch 0 reduced to the six highest GPS satellites with L1 C/A and the
    // second signal l2; both states hold exactly their keys, the highest is
    // the reference; the LIGHT state's elevations from the geometry.
    void sixGps(std::int32_t l2) {
        ASSERT_NO_FATAL_FAILURE(select(0));
        std::vector<std::pair<double, int>> byElevation;
        for (const FilterMeas* m = head(); m != nullptr; m = m->next)
            if (m->sigType == SIGNAL_GPS_L1CA)
                byElevation.push_back({truthElevation(m->svid, false), m->svid});
        std::sort(byElevation.rbegin(), byElevation.rend());
        ASSERT_GE(byElevation.size(), 6u);
        sats_.clear();
        for (int i = 0; i < 6; ++i)
            sats_.push_back(static_cast<std::uint8_t>(byElevation[static_cast<std::size_t>(i)].second));
        keepOnly([&](const FilterMeas& m) {
            return std::find(sats_.begin(), sats_.end(), m.svid) != sats_.end() &&
                   (m.sigType == SIGNAL_GPS_L1CA || m.sigType == l2);
        });
        int n = 0;
        for (const FilterMeas* m = head(); m != nullptr; m = m->next) ++n;
        ASSERT_EQ(n, 12);
        for (RtkState* s : {&light(), &g2()}) {
            genericStateReset(&s->genState);
            for (RtkRefSat& r : s->refSat) r = {kRtkNone, kRtkNone, 0};
            for (std::uint8_t svid : sats_) {
                genericStateAdd(&s->genState, CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA);
                genericStateAdd(&s->genState, CONSTELLATION_GPS, svid, static_cast<std::uint8_t>(l2));
            }
            genericStateSortActive(&s->genState);
            s->refSat[0] = {sats_[0], SIGNAL_GPS_L1CA, 0};
            s->refSat[1] = {sats_[0], static_cast<std::uint8_t>(l2), 0};
            s->baselineLength = kBaseline;
            s->ionoMode = 1;
            s->vrs = 0;
            for (int i = 0; i < s->nrAmb2 + s->nrPairStates; ++i) s->ambFixedFlag[i] = 0;
            for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
                const int i = genericStateGetSatIndex(&s->genState, CONSTELLATION_GPS, m->svid);
                s->satElevation[i] =
                    pfs().satFilterData[m->satFilterSlot].geometry[m->ephSlot].record[kDd].elevation;
                s->satElevationBase[i] =
                    pfs().satFilterData[m->satFilterSlot2].geometry[m->ephSlot2].record[kDd].elevation;
            }
        }
        l2_ = l2;
    }

    RefSat refSat(std::uint8_t svid) const {
        return {truthElevation(svid, false), truthElevation(svid, true), l2_ == SIGNAL_GPS_L2P};
    }
    void rows(const RtkState& s, std::uint8_t svid, RefSdNoise* n) const {
        n->codeRow = rtkStateGetAmbVecIndex1(s, CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA);
        n->phaseRow1 = rtkStateGetAmbVecIndex2(s, CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA);
        n->phaseRow2 = rtkStateGetAmbVecIndex2(s, CONSTELLATION_GPS, svid, static_cast<std::uint8_t>(l2_));
    }
    Dense expectedG2(bool allFixed) const {
        std::vector<RefSdNoise> own;
        for (std::size_t i = 1; i < sats_.size(); ++i) {
            own.push_back(refG2Gps(refSat(sats_[i]), kL1, kL2, kBaseline, kAge, allFixed, false));
            rows(g2Const(), sats_[i], &own.back());
        }
        return refDoubleDifferenceNoise(g2Const().nrAmbStates,
                                        refG2Gps(refSat(sats_[0]), kL1, kL2, kBaseline, kAge, allFixed, true),
                                        own);
    }
    Dense expectedLight() {
        std::vector<RefSdNoise> own;
        RefSdNoise ref;
        for (std::size_t i = 0; i < sats_.size(); ++i) {
            double q1 = 0.0, q2 = 0.0;
            QAFilter_getNoiseVariances(pfs().qaFilter, 0, sats_[i], SIGNAL_GPS_L1CA, l2_, &q1, &q2);
            RefSdNoise n = refLightGps(refSat(sats_[i]), kL1, kL2, kAge, q1, q2);
            rows(light(), sats_[i], &n);
            if (i == 0)
                ref = n;
            else
                own.push_back(n);
        }
        return refDoubleDifferenceNoise(light().nrAmbStates, ref, own);
    }
    const RtkState& g2Const() const { return host_->engine().posFilterWork.rtkAux1; }

    Mat noise(RtkState& s, float scale) {
        Mat R(s.nrAmbStates);
        computeMeasurementNoise(s, pfs(), pfs().qaFilter, kDd, host_->engine().posFilterConfig, kAge, scale,
                                &R.m);
        return R;
    }

    std::vector<std::uint8_t> sats_;
    std::int32_t l2_ = SIGNAL_GPS_L2C;
};

// R (n x n, n rows used) factorises with positive D on its used rows.
::testing::AssertionResult factorisesPositive(Mat& R, int n) {
    std::vector<float> diag(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        diag[static_cast<std::size_t>(i)] = matrixAt(&R.m, i, i) != 0.0f ? matrixAt(&R.m, i, i) : kInf;
    std::vector<int> skip(static_cast<std::size_t>(n + 2));
    KelVector dv{};
    vectorInit(&dv, kVectorPlain, n, diag.data());
    int used = 0;
    skipBackFromVector(&dv, skip.data(), &used);
    if (used < 10) return ::testing::AssertionFailure() << "only " << used << " rows";
    matrixAttachSkipVectors(&R.m, skip.data(), skip.data());
    std::vector<float> d(static_cast<std::size_t>(n), kInf);
    KelVector D{};
    vectorInit(&D, kVectorPlain, n, d.data());
    matrixUDLDecomposition(&R.m, &D);
    for (int i = 0; i < n; ++i)
        if (diag[static_cast<std::size_t>(i)] != kInf && !(d[static_cast<std::size_t>(i)] > 0.0f))
            return ::testing::AssertionFailure() << "D(" << i << ") = " << d[static_cast<std::size_t>(i)];
    return ::testing::AssertionSuccess() << used << " rows";
}

}  // namespace

TEST_F(Rtk2NoiseHostTest, FloatNoiseIsDSDtInG2AndLight) {
    for (const std::int32_t l2 : {SIGNAL_GPS_L2C, SIGNAL_GPS_L2P}) {
        SCOPED_TRACE(::testing::Message() << "second signal " << l2);
        ASSERT_NO_FATAL_FAILURE(sixGps(l2));
        Mat g = noise(g2(), 1.0f);
        EXPECT_TRUE(matrixNear(g.m, expectedG2(false), 1e-5, 1e-12));
        Mat l = noise(light(), 1.0f);
        EXPECT_TRUE(matrixNear(l.m, expectedLight(), 1e-5, 1e-12));
        // The L2P rows are correlated with L1 (G2 only: LIGHT's covariance is the ionosphere term).
        const int p1 = rtkStateGetAmbVecIndex2(g2(), CONSTELLATION_GPS, sats_[1], SIGNAL_GPS_L1CA);
        const int p2 =
            rtkStateGetAmbVecIndex2(g2(), CONSTELLATION_GPS, sats_[1], static_cast<std::uint8_t>(l2));
        EXPECT_EQ(matrixAt(&g.m, p1, p2) != 0.0f, l2 == SIGNAL_GPS_L2P);
    }
}

// All four ambiguities fixed: the satellite's own code (and, on MAIN DD for
// GPS, second phase) variance x 25 and no own phase covariance; the
// reference's common block keeps k = 1 and its covariance.
TEST_F(Rtk2NoiseHostTest, AllFixedG2) {
    for (const std::int32_t l2 : {SIGNAL_GPS_L2C, SIGNAL_GPS_L2P}) {
        SCOPED_TRACE(::testing::Message() << "second signal " << l2);
        ASSERT_NO_FATAL_FAILURE(sixGps(l2));
        for (int i = 0; i < g2().nrAmb2; ++i) g2().ambFixedFlag[i] = 1;
        Mat g = noise(g2(), 1.0f);
        EXPECT_TRUE(matrixNear(g.m, expectedG2(true), 1e-5, 1e-12));
        const Mat f = noise(g2(), 1.0f);
        for (int i = 0; i < g2().nrAmb2; ++i) g2().ambFixedFlag[i] = 0;
        const Mat u = noise(g2(), 1.0f);
        const int c = rtkStateGetAmbVecIndex1(g2(), CONSTELLATION_GPS, sats_[2], SIGNAL_GPS_L1CA);
        const RefSdNoise ref = refG2Gps(refSat(sats_[0]), kL1, kL2, kBaseline, kAge, false, true);
        EXPECT_NEAR(matrixAt(&f.m, c, c) - ref.code1, 25.0 * (matrixAt(&u.m, c, c) - ref.code1), 1e-4);
    }
}

// Scale: every float entry / scale; in G2 a scale above 1.01 is taken as 1.
TEST_F(Rtk2NoiseHostTest, ScaleRules) {
    ASSERT_NO_FATAL_FAILURE(sixGps(SIGNAL_GPS_L2P));
    const Mat one = noise(g2(), 1.0f);
    struct Row {
        float scale;
        double factor;
    };
    const Row rows[] = {{0.5f, 2.0}, {1.01f, 1.0 / 1.01}, {1.02f, 1.0}, {3.0f, 1.0}};
    for (const Row& r : rows) {
        const Mat m = noise(g2(), r.scale);
        for (std::size_t i = 0; i < m.data.size(); ++i)
            ASSERT_NEAR(m.data[i], one.data[i] * r.factor, 1e-6 * std::fabs(one.data[i]) + 1e-12)
                << r.scale << " " << i;
    }
    // LIGHT takes a scale above 1.01 as it is: only the elevation terms scale.
    const Mat l1 = noise(light(), 1.0f);
    const Mat l3 = noise(light(), 3.0f);
    const int row = rtkStateGetAmbVecIndex2(light(), CONSTELLATION_GPS, sats_[1], SIGNAL_GPS_L1CA);
    EXPECT_LT(matrixAt(&l3.m, row, row), matrixAt(&l1.m, row, row));
}

// The setting replaces T: in G2's measurement noise and in LIGHT's process
// noise of the code and ionosphere states (LIGHT's R has no T).
TEST_F(Rtk2NoiseHostTest, NoiseBaselineSettingReplacesT) {
    const std::int32_t saved = noiseModelBaselineKm;
    ASSERT_NO_FATAL_FAILURE(sixGps(SIGNAL_GPS_L2C));
    const auto build = [&](RtkState& s) {
        if (s.rtk2Mode == kRtkModeG2) return noise(s, 1.0f).data;
        Mat Q(s.nrAmb1SatStates);
        computeLightSatProcessNoise(s, pfs(), pfs().qaFilter, kDd, 2.0f, &Q.m);  // dt = 1 s: no T
        return Q.data;
    };
    for (RtkState* s : {&g2(), &light()}) {
        SCOPED_TRACE(::testing::Message() << "mode " << s->rtk2Mode);
        s->baselineLength = 30000.0;
        noiseModelBaselineKm = 0;
        const std::vector<float> byLength = build(*s);
        s->baselineLength = kBaseline;
        noiseModelBaselineKm = 30;
        const std::vector<float> bySetting = build(*s);
        noiseModelBaselineKm = 0;
        const std::vector<float> plain = build(*s);
        EXPECT_EQ(byLength, bySetting);
        EXPECT_NE(plain, bySetting);
    }
    noiseModelBaselineKm = saved;
}

// GPS and GLONASS (L1 C/A, L2 and the GLONASS L2 C/A) of MAIN DD's set, the
// references the highest of each; R of both modes factorises with positive
// D before the QA feed (no thermal terms) and after three fed epochs;
// the references are the first satellite of each constellation with both signals.
TEST_F(Rtk2NoiseHostTest, FactorisesWithAndWithoutQaFeed) {
    QaFeed feed;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(::testing::Message() << "epoch " << k);
        ASSERT_NO_FATAL_FAILURE(select(k, k == 0 ? nullptr : &feed));
        if (k == 1 || k == 2) continue;
        // Thermal terms: none before the feed, some after it.
        int known = 0;
        for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
            double c = 0, p = 0, g = 0, v = 0;
            QAThermalNoise_getVariances(pfs().qaFilter, 0, m->svid, m->sigType, m->sigType, &c, &p, &g, &v);
            known += c > -1e10;
        }
        EXPECT_EQ(known > 0, k == 3);
        keepOnly([](const FilterMeas& m) {
            return m.sigType == SIGNAL_GPS_L1CA || m.sigType == SIGNAL_GPS_L2C ||
                   m.sigType == SIGNAL_GLONASS_L1CA || m.sigType == SIGNAL_GLONASS_L2CA;
        });
        for (RtkState* s : {&light(), &g2()}) {
            genericStateReset(&s->genState);
            for (RtkRefSat& r : s->refSat) r = {kRtkNone, kRtkNone, 0};
            for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
                genericStateAdd(&s->genState, m->constellation, m->svid,
                                static_cast<std::uint8_t>(m->sigType));
                const FilterMeas* other = rtk2ToolsNextMeasOfSat(const_cast<FilterMeas*>(m));
                const int band = kSigToBandTable[m->sigType];
                if (other == nullptr || s->refSat[band].svid != kRtkNone) continue;
                s->refSat[band] = {m->svid, static_cast<std::uint8_t>(m->sigType), 0};
                s->refSat[band + 1] = {m->svid, static_cast<std::uint8_t>(other->sigType), 0};
            }
            genericStateSortActive(&s->genState);
            for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
                const int i = genericStateGetSatIndex(&s->genState, m->constellation, m->svid);
                if (i < 0) continue;
                s->satElevation[i] = truthElevation(m->svid, false) * M_PI / 180.0;
                s->satElevationBase[i] = truthElevation(m->svid, true) * M_PI / 180.0;
            }
            s->baselineLength = kBaseline;
            Mat R = noise(*s, 1.0f);
            EXPECT_TRUE(factorisesPositive(R, s->nrAmbStates)) << "mode " << s->rtk2Mode;
        }
    }
}

}  // namespace kel::test
