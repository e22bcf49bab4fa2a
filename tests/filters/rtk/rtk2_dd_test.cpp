// Double differences of the RTK filters on crafted measurement lists: the
// single-difference offsets, the folds of base data known modulo 1 or 2
// light-milliseconds, the rover code correction, AUX1 DD without
// troposphere, network and inter-system terms, the network correction, the
// inactive-signal mend, and the element writes of the design matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/rtk/rtk2_sat_geometry.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "tests/filters/rtk/rtk2_dd_fixtures.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr double kC = 299792458.0;
constexpr double kLightMs = 299792.458;  // m
const double kL1 = kC / 1575.42e6;       // IS-GPS-200
const double kL2 = kC / 1227.60e6;
constexpr double kUnknown = -2e10;
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr std::uint8_t kGps = CONSTELLATION_GPS;
constexpr std::uint8_t kGlo = CONSTELLATION_GLONASS;

int phaseRowOf(const RtkState& s, const FilterMeas& m) {
    return rtkStateGetAmbVecIndex2(s, m.constellation, m.svid, static_cast<std::uint8_t>(m.sigType));
}
int codeRowOf(const RtkState& s, const FilterMeas& m) {
    return rtkStateGetAmbVecIndex1(s, m.constellation, m.svid, static_cast<std::uint8_t>(m.sigType));
}
double offsetOf(const RtkState& s, const FilterMeas& m) {
    return rtkStateGetSdOffset(s, m.constellation, m.svid, static_cast<std::uint8_t>(m.sigType));
}

class Rtk2DdTest : public RtkDdFixture {
protected:
    // Three GPS satellites with L1 and L2C: the SD phases (base - rover,
    // ranges equal at both ends, so sd = 0) are sdPhase[i][f] metres, the SD
    // codes sdCode[i] on L1 and L2C.
    void threeGps(RtkState& s, const double sdPhase[3][2], const double sdCode[3]) {
        startList(3);
        for (int i = 0; i < 3; ++i) {
            const int b = addSatellite(static_cast<std::uint8_t>(5 + i));
            const std::int32_t types[2] = {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C};
            for (int f = 0; f < 2; ++f)
                nodes_[i][f] = &addSignal(s, b, types[f], {20e6, 1000.0, 20e6},
                                          {20e6 + sdCode[i], 1000.0 + sdPhase[i][f], 20e6});
        }
        s.refSat[0] = {5, SIGNAL_GPS_L1CA, 0};
        s.refSat[1] = {5, SIGNAL_GPS_L2C, 0};
    }
    FilterMeas* nodes_[3][2] = {};
};

}  // namespace

TEST(Rtk2SdOffset, WholeCyclesTable) {
    struct Row {
        double value, wavelength, target, extra, expected;
    };
    // ceil((target + extra - value) / wavelength) * wavelength, by hand.
    const Row rows[] = {
        {0.0, 0.2, 0.0, 0.0, 0.0},    {0.05, 0.2, 0.0, 0.0, 0.0},  {-0.05, 0.2, 0.0, 0.0, 0.2},
        {1.03, 0.2, 0.0, 0.0, -1.0},  {1.03, 0.2, 0.5, 0.0, -0.4}, {1.03, 0.2, 0.5, 0.3, -0.2},
        {-7.31, 0.25, 2.0, 0.0, 9.5},
    };
    for (const Row& r : rows) {
        const double o = sdOffsetWholeCycles(r.value, r.wavelength, r.target, r.extra);
        EXPECT_NEAR(o, r.expected, 1e-12) << r.value << " " << r.target << " " << r.extra;
        EXPECT_GE(r.value + o, r.target + r.extra - 1e-12);
        EXPECT_LT(r.value + o, r.target + r.extra + r.wavelength);
    }
}

TEST(Rtk2SetMatrixElement, PlainTransposedAndSkipped) {
    std::vector<float> a(6, 0.0f);
    KelMatrix m{};
    matrixInit(&m, 0, 2, 3, a.data());
    setMatrixElement(&m, 1, 2, 5.0f, false);
    EXPECT_EQ(matrixAt(&m, 1, 2), 5.0f);
    setMatrixElement(&m, 2, 1, 7.0f, true);  // written at (1, 2)
    EXPECT_EQ(matrixAt(&m, 1, 2), 7.0f);
    setMatrixElement(&m, -1, 0, 9.0f, false);
    setMatrixElement(&m, 0, -1, 9.0f, true);
    setMatrixElement(&m, 2, 0, 9.0f, false);  // outside the array
    float sum = 0.0f;
    for (float v : a) sum += v;
    EXPECT_EQ(sum, 7.0f);
}

// The reference's SD phase lands in [k, k + lambda), the others within one
// wavelength above the reference's adjusted residual, and later epochs keep
// the offsets so a continuous phase shows no jump.
TEST_F(Rtk2DdTest, OffsetsPutTheReferenceAtTheClockAndTheOthersAboveIt) {
    RtkState& s = state(kRtkModeLight);
    const double sdPhase[3][2] = {{12.345, -3.21}, {101.7, 55.55}, {-20.02, 7.77}};
    const double sdCode[3] = {1.0, 2.0, 3.0};
    threeGps(s, sdPhase, sdCode);
    const double k = 123.456;  // m, base clock - rover clock
    std::vector<double> v = values(s);
    getMeasuredRange(*pf_, *aux_, config_, 3, false, false, Llh(0.8, 0.1, 100.0), 1000.0, 1000.0, s,
                     v.data());
    std::vector<double> before = v;
    applySdOffsets(*pf_, 3, kGps, k, s, v.data());
    const double lambda[2] = {kL1, kL2};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const int ref = phaseRowOf(s, *nodes_[0][f]);
        const double refValue = v[ref];
        EXPECT_GE(refValue, k);
        EXPECT_LT(refValue, k + lambda[f]);
        for (int i = 0; i < 3; ++i) {
            const int row = phaseRowOf(s, *nodes_[i][f]);
            const double o = offsetOf(s, *nodes_[i][f]);
            EXPECT_NEAR(v[row] - before[row], o, 1e-9);
            EXPECT_NEAR(std::remainder(o / lambda[f], 1.0), 0.0, 1e-9) << "whole wavelengths";
            if (i == 0) continue;
            EXPECT_GE(v[row], refValue - 1e-9);
            EXPECT_LT(v[row], refValue + lambda[f]);
        }
        // Code rows are not moved.
        EXPECT_EQ(v[codeRowOf(s, *nodes_[1][0])], before[codeRowOf(s, *nodes_[1][0])]);
    }
    // Next epoch: every phase moved by 0.37 m continuously; the same offsets.
    for (auto& sat : nodes_)
        for (FilterMeas* m : sat) baseSig(*m).phase.value += 0.37 / baseSig(*m).wavelength;
    std::vector<double> v2 = values(s);
    getMeasuredRange(*pf_, *aux_, config_, 3, false, false, Llh(0.8, 0.1, 100.0), 1001.0, 1001.0, s,
                     v2.data());
    const std::vector<double> raw2 = v2;
    applySdOffsets(*pf_, 3, kGps, k, s, v2.data());
    for (auto& sat : nodes_)
        for (FilterMeas* m : sat) {
            const int row = phaseRowOf(s, *m);
            EXPECT_NEAR(v2[row] - v[row], 0.37, 1e-6);
            EXPECT_NEAR(v2[row] - raw2[row], offsetOf(s, *m), 1e-9);
        }
}

// Without a usable clock difference every phase is aligned to its own
// satellite's first-signal code: it lands within one wavelength above it.
TEST_F(Rtk2DdTest, NoClockAlignsEachPhaseToItsOwnCode) {
    RtkState& s = state(kRtkModeLight);
    startList(3);
    const int b = addSatellite(40, 8 + 2);  // GLONASS, k = 2
    const int b2 = addSatellite(41, 8 - 3);
    FilterMeas& l1 = addSignal(s, b, SIGNAL_GLONASS_L1CA, {2e7, 0.0, 2e7}, {2e7 + 31.4, 517.3, 2e7});
    FilterMeas& l2 = addSignal(s, b, SIGNAL_GLONASS_L2CA, {2e7, 0.0, 2e7}, {2e7 + 40.0, -88.8, 2e7});
    FilterMeas& other = addSignal(s, b2, SIGNAL_GLONASS_L1CA, {2e7, 0.0, 2e7}, {2e7 - 12.0, 1.9, 2e7});
    s.refSat[2] = {40, SIGNAL_GLONASS_L1CA, 0};
    std::vector<double> v = values(s);
    getMeasuredRange(*pf_, *aux_, config_, 3, false, false, Llh(0.8, 0.1, 100.0), 1000.0, 1000.0, s,
                     v.data());
    applySdOffsetsNoClock(*pf_, 3, kGlo, s, v.data());
    struct Row {
        const FilterMeas* m;
        double code;  // own code (L1) or the L1 partner's
    };
    const Row rows[] = {{&l1, 31.4}, {&l2, 31.4}, {&other, -12.0}};
    for (const Row& r : rows) {
        const double lambda = GetSignalWavelength(static_cast<SignalType>(r.m->sigType), r.m->gloFreqCode);
        const double p = v[phaseRowOf(s, *r.m)];
        EXPECT_GE(p, r.code - 1e-9) << r.m->svid << " " << r.m->sigType;
        EXPECT_LT(p, r.code + lambda);
        EXPECT_NE(offsetOf(s, *r.m), kUnknown);
    }
}

// MAIN DD: GLONASS without a known inter-system offset at either end takes
// the own-code alignment; with both known it is aligned to clock + offset.
TEST_F(Rtk2DdTest, InterSystemOffsetsChooseTheAlignment) {
    struct Row {
        const char* name;
        double roverGlo, baseGlo;
        bool ownCode;
    };
    const Row rows[] = {{"both known", 4.0, 10.0, false},
                        {"rover unknown", kUnknown, 10.0, true},
                        {"base unknown", 4.0, kUnknown, true}};
    RtkState& s = state(kRtkModeLight);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        resetRegistry(s);
        startList(3);
        const int b = addSatellite(40, 8 + 1);
        FilterMeas& l1 = addSignal(s, b, SIGNAL_GLONASS_L1CA, {2e7, 0.0, 2e7}, {2e7 + 500.0, 77.7, 2e7});
        s.refSat[2] = {40, SIGNAL_GLONASS_L1CA, 0};
        Meas meas(s.nrAmbStates);
        const Rtk2EndClock rover{1000.0, 100.0, r.roverGlo, kUnknown, kUnknown};
        const Rtk2EndClock base{1000.0, 130.0, r.baseGlo, kUnknown, kUnknown};
        computeMeasurementVector(*pf_, *aux_, config_, 3, false, false, Llh(0.8, 0.1, 100.0), rover, base, s,
                                 meas.rec);
        const double lambda = GetSignalWavelength(SIGNAL_GLONASS_L1CA, l1.gloFreqCode);
        const double adjusted = 77.7 + offsetOf(s, l1);
        const double target = r.ownCode ? 500.0 : 30.0 + 6.0;
        EXPECT_GE(adjusted, target - 1e-9);
        EXPECT_LT(adjusted, target + lambda);
        // The reference row itself: y 0, mark +infinity.
        EXPECT_EQ(meas.y[static_cast<std::size_t>(phaseRowOf(s, l1))], 0.0f);
        EXPECT_EQ(meas.mark[static_cast<std::size_t>(phaseRowOf(s, l1))], kInf);
    }
}

// Double differences: y = ref - m for code and phase, reference rows 0 with
// +infinity, rows without a double difference untouched.
TEST_F(Rtk2DdTest, DoubleDifferencesAndReferenceRows) {
    RtkState& s = state(kRtkModeLight);
    const double sdPhase[3][2] = {{0.5, 0.25}, {1.25, -2.0}, {3.0, 4.0}};
    const double sdCode[3] = {10.0, 12.5, 7.25};
    threeGps(s, sdPhase, sdCode);
    Meas meas(s.nrAmbStates);
    const Rtk2EndClock rover{1000.0, 0.0, 0.0, 0.0, 0.0};
    const Rtk2EndClock base{1000.0, 0.0, 0.0, 0.0, 0.0};
    computeMeasurementVector(*pf_, *aux_, config_, 3, false, false, Llh(0.8, 0.1, 100.0), rover, base, s,
                             meas.rec);
    for (int f = 0; f < 2; ++f) {
        const double refPhase = sdPhase[0][f] + offsetOf(s, *nodes_[0][f]);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i * 10 + f);
            const FilterMeas& m = *nodes_[i][f];
            const auto p = static_cast<std::size_t>(phaseRowOf(s, m));
            const auto c = static_cast<std::size_t>(codeRowOf(s, m));
            if (i == 0) {
                EXPECT_EQ(meas.y[p], 0.0f);
                EXPECT_EQ(meas.mark[p], kInf);
                if (f == 0) {
                    EXPECT_EQ(meas.mark[c], kInf);
                }
                continue;
            }
            EXPECT_NEAR(meas.y[p], refPhase - (sdPhase[i][f] + offsetOf(s, m)), 1e-5);
            EXPECT_EQ(meas.mark[p], 1.0f);
            if (f == 0) {
                EXPECT_NEAR(meas.y[c], sdCode[0] - sdCode[i], 1e-5);
                EXPECT_EQ(meas.mark[c], 1.0f);
            }
        }
    }
    // L2C has no code state: its code row is -1 and nothing else is written.
    EXPECT_EQ(codeRowOf(s, *nodes_[1][1]), -1);
    int formed = 0;
    for (float mk : meas.mark) formed += mk == 1.0f ? 1 : 0;
    EXPECT_EQ(formed, 2 + 4);
}

// Inactive signals (mend): no single difference, no offset from it, and no
// double difference of its band when it is the reference's.
TEST_F(Rtk2DdTest, InactiveSignalFormsNothing) {
    struct Row {
        const char* name;
        int sat;  // whose base L1 turns absent
    };
    const Row rows[] = {{"non-reference", 1}, {"reference", 0}};
    RtkState& s = state(kRtkModeLight);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        resetRegistry(s);
        const double sdPhase[3][2] = {{0.5, 0.25}, {1.25, -2.0}, {3.0, 4.0}};
        const double sdCode[3] = {10.0, 12.5, 7.25};
        threeGps(s, sdPhase, sdCode);
        baseSig(*nodes_[r.sat][0]).present = 0;
        Meas meas(s.nrAmbStates);
        const Rtk2EndClock clock{1000.0, 0.0, 0.0, 0.0, 0.0};
        expectedAssertions_ += 2;  // "inactive meas" for its code and phase
        computeMeasurementVector(*pf_, *aux_, config_, 3, false, false, Llh(0.8, 0.1, 100.0), clock, clock, s,
                                 meas.rec);
        for (int i = 0; i < 3; ++i) {
            const FilterMeas& m = *nodes_[i][0];
            const bool formed = i != 0 && r.sat != 0 && i != r.sat;
            SCOPED_TRACE(i);
            EXPECT_EQ(meas.mark[static_cast<std::size_t>(phaseRowOf(s, m))], formed ? 1.0f : kInf);
            EXPECT_EQ(meas.mark[static_cast<std::size_t>(codeRowOf(s, m))], formed ? 1.0f : kInf);
            if (!formed) {
                EXPECT_EQ(meas.y[static_cast<std::size_t>(phaseRowOf(s, m))], 0.0f);
            }
            // No offset chosen from the absent signal (or, for the
            // reference, for any satellite of its band).
            const bool offsetChosen = r.sat == 0 ? false : i != r.sat;
            EXPECT_EQ(offsetOf(s, m) != kUnknown, offsetChosen);
            // L2C (band 1) is unaffected.
            if (i > 0) {
                EXPECT_EQ(meas.mark[static_cast<std::size_t>(phaseRowOf(s, *nodes_[i][1]))], 1.0f);
            }
        }
    }
}

// Base data of correction kind 1 or 2: the computed base range folded to
// within half a period (1 or 2 light-milliseconds) of the base code.
TEST_F(Rtk2DdTest, CorrectionKindFolds) {
    struct Row {
        const char* name;
        std::int32_t kind;
        double range;  // computed range (m)
        double code;   // base code (m), known modulo the period
        double expected;
    };
    const double r = 21234567.891;
    const double p1 = kLightMs;
    const double p2 = 2.0 * kLightMs;
    const double f1 = std::fmod(r, p1);
    const double f2 = std::fmod(r, p2);
    const Row rows[] = {
        {"kind 0 keeps the range", 0, r, 5.0, r},
        {"kind 1 near the code", 1, r, f1 + 3.0, f1},
        {"kind 1 one period up", 1, r, f1 + p1 - 10.0, f1 + p1},
        {"kind 1 one period down", 1, r, f1 - p1 + 10.0, f1 - p1},
        {"kind 2 near the code", 2, r, f2 - 4.0, f2},
        {"kind 2 one period up", 2, r, f2 + p2 - 1.0, f2 + p2},
    };
    RtkState& s = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetRegistry(s);
        startList(6);
        const int b = addSatellite(7);
        FilterMeas& m = addSignal(s, b, SIGNAL_GPS_L1CA, {2e7, 0.0, 2e7}, {row.code, 0.0, row.range});
        baseSig(m).corrKind = row.kind;
        const double got =
            computeModelRange(*pf_, 6, 1, m.satBlock2, m.sigIdx2, 0, m.satFilterSlot2, false, config_,
                              aux_->receiver[1].tropoZenith, Llh(0.8, 0.1, 0.0), 1000.0, 0.0);
        EXPECT_NEAR(got, row.expected, 1e-6);
    }
}

// The rover's code correction (mm) is applied unless it is -32768; AUX1 DD
// leaves the troposphere out, MAIN DD takes it.
TEST_F(Rtk2DdTest, CodeCorrectionAndTroposphereByFilter) {
    struct Row {
        const char* name;
        int filterIdx;
        std::uint16_t word;
        double expectedCode;  // SD code row of the satellite
    };
    // SD code 10 m; rover slant troposphere 2.5 m, base 3.25 m (MAIN DD
    // subtracts 0.75 m); code correction +1234 mm on the rover lowers it.
    const Row rows[] = {
        {"MAIN DD, no correction", 3, 0x8000, 10.0 - 0.75},
        {"MAIN DD, +1.234 m", 3, 1234, 10.0 - 0.75 - 1.234},
        {"MAIN DD, -0.5 m", 3, static_cast<std::uint16_t>(-500), 10.0 - 0.75 + 0.5},
        {"AUX1 DD, no troposphere", 6, 0x8000, 10.0},
    };
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtkState& s = row.filterIdx == 3 ? light : g2;
        resetRegistry(s);
        startList(row.filterIdx);
        const int b = addSatellite(9);
        FilterMeas& m = addSignal(s, b, SIGNAL_GPS_L1CA, {2e7, 0.0, 2e7}, {2e7 + 10.0, 0.0, 2e7});
        roverSig(m).measWord = row.word;
        pf_->measEpoch[0].sat[b].tropoCorr.delay = 2.5f;
        pf_->measEpoch[1].sat[b].tropoCorr.delay = 3.25f;
        std::vector<double> v = values(s);
        getMeasuredRange(*pf_, *aux_, config_, row.filterIdx, false, false, Llh(0.8, 0.1, 0.0), 1000.0,
                         1000.0, s, v.data());
        EXPECT_NEAR(v[static_cast<std::size_t>(codeRowOf(s, m))], row.expectedCode, 1e-7);
    }
}

// AUX1 DD takes no inter-system difference: GLONASS with unknown offsets is
// still aligned to the clock difference.
TEST_F(Rtk2DdTest, Aux1TakesNoInterSystemDifference) {
    RtkState& s = state(kRtkModeG2);
    startList(6);
    const int b = addSatellite(45, 8 + 4);
    FilterMeas& l1 = addSignal(s, b, SIGNAL_GLONASS_L1CA, {2e7, 0.0, 2e7}, {2e7 + 500.0, 77.7, 2e7});
    s.refSat[2] = {45, SIGNAL_GLONASS_L1CA, 0};
    Meas meas(s.nrAmbStates);
    const Rtk2EndClock rover{1000.0, 100.0, kUnknown, kUnknown, kUnknown};
    const Rtk2EndClock base{1000.0, 130.0, kUnknown, kUnknown, kUnknown};
    computeMeasurementVector(*pf_, *aux_, config_, 6, false, false, Llh(0.8, 0.1, 100.0), rover, base, s,
                             meas.rec);
    const double lambda = GetSignalWavelength(SIGNAL_GLONASS_L1CA, l1.gloFreqCode);
    const double adjusted = 77.7 + offsetOf(s, l1);
    EXPECT_GE(adjusted, 30.0 - 1e-9);
    EXPECT_LT(adjusted, 30.0 + lambda);
}

// Network correction: the latitude gradient pairs with dLat, the longitude
// gradient with dLonScaled; L2 rows scale by the GPS ratio, every other by
// the GLONASS ratio; code rows lose it, phase rows gain it.
TEST_F(Rtk2DdTest, NetworkCorrectionFromTheGradientPlane) {
    RtkState& s = state(kRtkModeLight);
    startList(3);
    const int bRef = addSatellite(3);
    const int bSat = addSatellite(8);
    FilterMeas& ref1 = addSignal(s, bRef, SIGNAL_GPS_L1CA, {2e7, 0.0, 2e7}, {2e7, 0.0, 2e7});
    addSignal(s, bRef, SIGNAL_GPS_L2C, {2e7, 0.0, 2e7}, {2e7, 0.0, 2e7});
    FilterMeas& m1 = addSignal(s, bSat, SIGNAL_GPS_L1CA, {2e7, 0.0, 2e7}, {2e7, 0.0, 2e7});
    FilterMeas& m2 = addSignal(s, bSat, SIGNAL_GPS_L2C, {2e7, 0.0, 2e7}, {2e7, 0.0, 2e7});
    s.refSat[0] = {3, SIGNAL_GPS_L1CA, 0};
    s.refSat[1] = {3, SIGNAL_GPS_L2C, 0};
    // Ionospheric differences on an exact plane z = gLat * lat + gLon * lon
    // (m per degree) at three stations.
    const double gLat = 3.1;
    const double gLon = -1.25;
    auto base = std::make_unique<BaseStation>();
    for (NetworkAuxStation& a : base->networkAux) a.time = -1e9;
    const double offsets[3][2] = {{0.10, 0.02}, {-0.05, 0.12}, {0.07, -0.09}};  // lat, lon degrees
    for (int k = 0; k < 3; ++k) {
        NetworkAuxStation& a = base->networkAux[k];
        a.time = 1000.0;
        a.latitudeDiff = offsets[k][0];
        a.longitudeDiff = offsets[k][1];
        a.count = 2;
        const double z = gLat * offsets[k][0] + gLon * offsets[k][1];
        a.sats[0] = {0.0, z, 3, 1, 0, 0};
        a.sats[1] = {0.0, 2.0 * z, 8, 1, 0, 0};
    }
    pf_->activeBase() = base.get();
    s.baseLlh[0] = 0.80;
    s.baseLlh[1] = 0.10;
    const double dLat = 3e-4;
    const double dLon = -8e-4;
    const Llh rover(0.80 + dLat, 0.10 + dLon, 100.0);
    std::vector<double> v = values(s);
    getMeasuredRange(*pf_, *aux_, config_, 3, false, false, rover, 1000.0, 1000.0, s, v.data());
    const double dLonScaled = std::cos(0.80) * dLon;
    const double deg = 180.0 / M_PI;
    const float netSat = static_cast<float>(2.0 * (gLat * dLat + gLon * dLonScaled) * deg);
    const float netRef = static_cast<float>((gLat * dLat + gLon * dLonScaled) * deg);
    const SatNetworkCorr& nc = pf_->measEpoch[0].sat[bSat].networkCorr;
    ASSERT_EQ(nc.valid, 1);
    EXPECT_NEAR(nc.value, netSat, 1e-7);
    EXPECT_NEAR(pf_->measEpoch[0].sat[bRef].networkCorr.value, netRef, 1e-7);
    EXPECT_EQ(nc.applied, 1);
    const double c1 = static_cast<double>(netSat) * 1.653061224489796;
    const double c2 = static_cast<double>(netSat) * 1.6469444444444445;
    EXPECT_NEAR(v[static_cast<std::size_t>(codeRowOf(s, m1))], -c1, 1e-9);
    EXPECT_NEAR(v[static_cast<std::size_t>(phaseRowOf(s, m1))], c1, 1e-9);
    EXPECT_NEAR(v[static_cast<std::size_t>(phaseRowOf(s, m2))], c2, 1e-9);
    (void)ref1;
    // AUX1 DD takes no network correction from the same station.
    RtkState& g2 = state(kRtkModeG2);
    startList(6);
    const int b6 = addSatellite(8);
    FilterMeas& aux1 = addSignal(g2, b6, SIGNAL_GPS_L1CA, {2e7, 0.0, 2e7}, {2e7, 0.0, 2e7});
    g2.refSat[0] = {8, SIGNAL_GPS_L1CA, 0};
    pf_->activeBase() = base.get();
    std::vector<double> v6 = values(g2);
    getMeasuredRange(*pf_, *aux_, config_, 6, false, false, rover, 1000.0, 1000.0, g2, v6.data());
    EXPECT_EQ(pf_->measEpoch[0].sat[b6].networkCorr.valid, 0);
    EXPECT_EQ(v6[static_cast<std::size_t>(codeRowOf(g2, aux1))], 0.0);
    // A swapped pairing would give this, clearly apart.
    const double swapped = 2.0 * (gLon * dLat + gLat * dLonScaled) * deg;
    EXPECT_GT(std::fabs(swapped - netSat), 0.1);
}
