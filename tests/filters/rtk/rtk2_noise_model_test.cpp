// Noise model of the RTK2 filters on crafted states and measurement lists:
// the position process noise table, the transition factors of LIGHT, the
// dynamic process noise against a dense rotation, the closed forms of one
// receiver end and of the LIGHT code and ionosphere states (values worked
// out by hand or with python3 from the formulas), the double-difference
// structure of the initial ambiguity variances, and the measurement noise of
// Galileo and BeiDou against D S D^T. R factorises with positive D also for
// satellites the QA filter knows nothing of (GLONASS SVID 68).
#include "engine/filters/rtk/rtk2_noise_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "engine/settings/expert_options.h"
#include "tests/filters/rtk/rtk2_dd_fixtures.h"
#include "tests/filters/rtk/rtk2_noise_reference.h"
#include "tests/support/dense_matrix.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

// Degrees to radians. The tables below give elevations in degrees, while the filter data and the
// RtkState hold them in radians.
constexpr double kDeg = 0.017453292519943295;
// Stands for an unknown or unused entry of a D vector. The last test turns zero diagonals into it
// so that the decomposition skips those rows.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kC = 299792458.0;
// Wavelengths in metres, speed of light over carrier frequency; 1575.42 MHz gives about 0.1903 m.
// Their squares scale the phase variances in the expected values.
const double kL1 = kC / 1575.42e6;  // IS-GPS-200
const double kE1 = kC / 1575.42e6;  // Galileo OS SIS ICD
const double kE5a = kC / 1176.45e6;
const double kB1I = kC / 1561.098e6;  // BeiDou ICD
const double kB2I = kC / 1207.14e6;

// A float matrix over a vector.
struct Mat {
    std::vector<float> data;
    KelMatrix m{};
    // The fill value -7 is no valid result in these tests. An element that a function under test
    // should have set, even to zero, stands out when it was not written.
    Mat(int rows, int cols) : data(static_cast<std::size_t>(rows * cols), -7.0f) {
        matrixInit(&m, kMatrixGeneral, rows, cols, data.data());
    }
    float operator()(int i, int j) const { return matrixAt(&m, i, j); }
};

class Rtk2NoiseTest : public RtkDdFixture {
protected:
    // The geometry elevation (deg) of both ends of every signal of a block,
    // and the RtkState's elevations of its satellite.
    void elevate(RtkState& s, int block, double roverDeg, double baseDeg) {
        const std::uint8_t svid = pf_->measEpoch[0].sat[block].svid;
        // All filters get the same angle, so a test may switch between MAIN DD and AUX1 DD without
        // setting the geometry again. The base end lies kDdBaseSlot0 slots after the rover end.
        for (int f = 0; f < kPosFilterFilterCount; ++f) {
            pf_->satFilterData[block].geometry[0].record[f].elevation = roverDeg * kDeg;
            pf_->satFilterData[kDdBaseSlot0 + block].geometry[0].record[f].elevation = baseDeg * kDeg;
        }
        const int i = genericStateGetSatIndex(&s.genState, rtkStateConstellationOfSvid(svid), svid);
        ASSERT_GE(i, 0);
        s.satElevation[i] = roverDeg * kDeg;
        s.satElevationBase[i] = baseDeg * kDeg;
    }
    // Both receiver ends get the same three numbers. No expected value in this file is derived
    // from them.
    FilterMeas& signal(RtkState& s, int block, std::int32_t type) {
        return addSignal(s, block, type, {2e7, 1e3, 2e7}, {2e7, 1e3, 2e7});
    }
    std::unique_ptr<QAFilterState> freshQa() {
        auto qa = std::make_unique<QAFilterState>();
        QAFilter_init(qa.get());
        return qa;
    }
    // Row of the signal in the first ambiguity vector. The measurement noise test uses it as the
    // code row, and row2 as the phase row, when it places the reference covariance.
    static int row1(const RtkState& s, const FilterMeas& m) {
        return rtkStateGetAmbVecIndex1(s, m.constellation, m.svid, static_cast<std::uint8_t>(m.sigType));
    }
    static int row2(const RtkState& s, const FilterMeas& m) {
        return rtkStateGetAmbVecIndex2(s, m.constellation, m.svid, static_cast<std::uint8_t>(m.sigType));
    }
};

// Restores the noise-model baseline setting.
struct BaselineKmGuard {
    // Taken at construction, so the guard has to be declared before the first change of the
    // setting. The destructor also runs when a failed ASSERT ends the test early.
    std::int32_t saved = noiseModelBaselineKm;
    ~BaselineKmGuard() { noiseModelBaselineKm = saved; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Process noise and transition

TEST_F(Rtk2NoiseTest, PositionProcessNoiseTable) {
    struct Row {
        int type;
        std::uint8_t selector;
        std::int32_t baseMode;
        float dt;
        double q;
    };
    // The expected q is a table value times |dt|. Base mode 1 doubles it and base mode 2 does not:
    // type 3, selector 0, base mode 1 over 0.5 s gives 0.1 x 2 x 0.5 = 0.1. A negative dt counts
    // by magnitude: 0.5 x 2 = 1.0. The types 4 and 255 yield 0 and raise one assertion each.
    const Row rows[] = {
        {0, 1, 0, 1.0f, 5.0}, {0, 0, 0, 1.0f, 25.0},  {1, 1, 0, 1.0f, 0.5}, {1, 0, 0, 1.0f, 5.0},
        {2, 1, 0, 1.0f, 0.1}, {2, 1, 1, 1.0f, 0.2},   {2, 0, 0, 1.0f, 1.0}, {3, 1, 0, 1.0f, 0.01},
        {3, 0, 0, 1.0f, 0.1}, {3, 0, 1, 0.5f, 0.1},   {2, 1, 2, 2.0f, 0.2}, {1, 1, 0, -2.0f, 1.0},
        {4, 1, 0, 1.0f, 0.0}, {255, 0, 1, 1.0f, 0.0},
    };
    RtkState& s = state(kRtkModeLight);
    const int n = s.nrNonAmbStates + s.nrAmb1SatStates;
    std::vector<float> value(static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n));
    Mat U(n, n);
    Estimate Qw{};
    vectorInit(&Qw.value, kVectorPlain, n, value.data());
    vectorInit(&Qw.DQ, kVectorPlain, n, d.data());
    // Only the header is copied. Qw.UQ and U share one buffer, so the results can be read through
    // U after each call.
    Qw.UQ = U.m;
    const int febs[2] = {rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L1CA),
                         rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L2CA)};
    ASSERT_GE(febs[0], 0);
    ASSERT_GE(febs[1], 0);
    PosFilterConfig config{};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "type " << r.type << " selector " << int(r.selector) << " base "
                                          << r.baseMode << " dt " << r.dt);
        // Refilled for every row, so a value left by the row before cannot pass as a result. The
        // last check of the loop relies on it: an off-diagonal element must still read -1.
        std::fill(d.begin(), d.end(), -1.0f);
        std::fill(U.data.begin(), U.data.end(), -1.0f);
        config.dynamicsLevel = static_cast<std::uint8_t>(r.type);
        noiseModelComputeQw(s, &Qw, r.dt, config, r.selector, r.baseMode);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(d[static_cast<std::size_t>(s.posIdx[k])], static_cast<float>(r.q));
            EXPECT_FLOAT_EQ(U(s.posIdx[k], s.posIdx[k]), static_cast<float>(r.q));
            EXPECT_EQ(d[static_cast<std::size_t>(s.velIdx[k])], 0.0f);
            EXPECT_EQ(U(s.velIdx[k], s.velIdx[k]), 0.0f);
        }
        // Zero process noise on the GLONASS front-end bias states: they are modelled as constants.
        for (int f : febs) {
            EXPECT_EQ(d[static_cast<std::size_t>(f)], 0.0f);
            EXPECT_EQ(U(f, f), 0.0f);
        }
        EXPECT_EQ(U(s.posIdx[0], s.posIdx[1]), -1.0f);  // only diagonals written
    }
    expectedAssertions_ = 2;  // the two invalid types
}

TEST_F(Rtk2NoiseTest, ProcessNoiseCopiesTheLightBlock) {
    RtkState& s = state(kRtkModeLight);
    const int n = s.nrNonAmbStates + s.nrAmb1SatStates;
    std::vector<float> value(static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n), -1.0f);
    Mat U(n, n);
    Estimate Qw{};
    vectorInit(&Qw.value, kVectorPlain, n, value.data());
    vectorInit(&Qw.DQ, kVectorPlain, n, d.data());
    Qw.UQ = U.m;
    const int m = s.nrAmb1SatStates;
    // Block of the first-ambiguity-vector states, symmetric, with elements only at 0 and 3. The
    // zeros left on the other diagonals exercise the case of a state without noise.
    Mat M(m, m);
    std::fill(M.data.begin(), M.data.end(), 0.0f);
    matrixAt(&M.m, 0, 0) = 0.25f;
    matrixAt(&M.m, 0, 3) = matrixAt(&M.m, 3, 0) = 0.125f;
    matrixAt(&M.m, 3, 3) = 0.5f;
    PosFilterConfig config{};
    config.dynamicsLevel = 2;
    computeProcessNoise(s, &M.m, &Qw, 2.0f, config, 0);
    const int b = s.startSel1;
    // 0.1 x 2 s, which is the selector 1 value of type 2. Selector 0 would have given 1.0 x 2 =
    // 2.0.
    EXPECT_FLOAT_EQ(d[static_cast<std::size_t>(s.posIdx[0])], 0.2f);
    EXPECT_EQ(d[static_cast<std::size_t>(b)], 0.25f);
    EXPECT_EQ(d[static_cast<std::size_t>(b + 3)], 0.5f);
    EXPECT_EQ(d[static_cast<std::size_t>(b + 1)], kInf);  // M(1,1) = 0 leaves D unknown
    // The block is copied into UQ unscaled and in both triangles; dt = 2 does not enter here,
    // because M already holds the noise of the whole step.
    EXPECT_EQ(U(b, b + 3), 0.125f);
    EXPECT_EQ(U(b + 3, b), 0.125f);
    EXPECT_EQ(U(b + 1, b + 1), 0.0f);
    // Two dynamic states: the off-diagonal went from the fill value to 0. Unlike
    // noiseModelComputeQw, which writes diagonals only, this function also has to clear the rest
    // of the matrix.
    EXPECT_EQ(U(0, 1), 0.0f);
    for (int i = 0; i < n; ++i)
        if (i < b && i != s.posIdx[0] && i != s.posIdx[1] && i != s.posIdx[2]) {
            EXPECT_TRUE(d[static_cast<std::size_t>(i)] == 0.0f || d[static_cast<std::size_t>(i)] == kInf)
                << i;
        }
}

// GLONASS at 10 degrees mean elevation: F = 0.87^dt for the code state and
// exp(-dt / d), d = (10 x 0.0222 + 2.3026) x T / 1000, for the ionosphere.
TEST_F(Rtk2NoiseTest, TransitionMatrixLightAndG2) {
    RtkState& s = state(kRtkModeLight);
    s.baselineLength = 10000.0;
    // In LIGHT mode with ionoMode 1 the noise baseline is the full 10000 m. With 0 it would be
    // divided by 6 and the ionosphere factor below would change. Here d = (0.222 + 2.3026) x 10 =
    // 25.246 s, and exp(-2.5 / 25.246) = 0.90572.
    s.ionoMode = 1;
    startList(3);
    const int glo = addSatellite(45, 9);
    signal(s, glo, SIGNAL_GLONASS_L1CA);
    signal(s, glo, SIGNAL_GLONASS_L2CA);
    // Unequal ends, so that only their mean of 10 degrees gives the expected factors; using either
    // end alone would fail.
    elevate(s, glo, 8.0, 12.0);
    const int gps = addSatellite(7);
    signal(s, gps, SIGNAL_GPS_L1CA);
    signal(s, gps, SIGNAL_GPS_L2C);
    elevate(s, gps, 50.0, 50.0);
    // Set after signal() has created the slot. An occluded ambiguity must not be carried over, so
    // its transition factor is 0 instead of 1.
    rtkStateFindSlot(s, CONSTELLATION_GPS, 7, SIGNAL_GPS_L2C)->occluded = 1;
    const int n = s.nrStates;
    Mat F(n, n);
    const float dt = 2.5f;
    computeTransitionMatrix(s, true, dt, &F.m);
    const auto amb = [&](std::uint8_t c, std::uint8_t svid, std::uint8_t sig) {
        return rtkStateGetAmbIndex(s, c, svid, sig);
    };
    const int gloCode = rtkStateGetCodeIndex(s, CONSTELLATION_GLONASS, 45, SIGNAL_GLONASS_L1CA);
    const int gloIono = rtkStateGetIonoIndex(s, CONSTELLATION_GLONASS, 45);
    const int gpsCode = rtkStateGetCodeIndex(s, CONSTELLATION_GPS, 7, SIGNAL_GPS_L1CA);
    EXPECT_NEAR(F(gloCode, gloCode), 0.7059893205282924, 1e-6);  // 0.87^2.5
    EXPECT_NEAR(F(gloIono, gloIono), 0.9057195319836415, 1e-6);
    // GPS at 50 degrees: b = 40 x 0.06 / 80 + 0.9 = 0.93.
    EXPECT_NEAR(F(gpsCode, gpsCode), std::pow(0.93, 2.5), 1e-6);
    EXPECT_EQ(F(amb(CONSTELLATION_GLONASS, 45, SIGNAL_GLONASS_L1CA),
                amb(CONSTELLATION_GLONASS, 45, SIGNAL_GLONASS_L1CA)),
              1.0f);
    EXPECT_EQ(F(amb(CONSTELLATION_GPS, 7, SIGNAL_GPS_L1CA), amb(CONSTELLATION_GPS, 7, SIGNAL_GPS_L1CA)),
              1.0f);
    const int occluded = amb(CONSTELLATION_GPS, 7, SIGNAL_GPS_L2C);
    EXPECT_EQ(F(occluded, occluded), 0.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(F(s.posIdx[k], s.posIdx[k]), 1.0f);
        EXPECT_EQ(F(s.velIdx[k], s.velIdx[k]), 1.0f);
    }
    const int feb = rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L2CA);
    EXPECT_EQ(F(feb, feb), 1.0f);
    // Counting over the whole matrix also catches stray off-diagonal elements and elements that
    // still hold the fill value, which the single checks above would miss.
    int nonZero = 0;
    for (float v : F.data) nonZero += v != 0.0f;
    EXPECT_EQ(nonZero, 6 + s.nrFEBStates + 3 + 4);  // 3 ambiguities, 2 code, 2 ionosphere

    // G2: the ambiguities and the dynamic states only.
    RtkState& g2 = state(kRtkModeG2);
    startList(3);
    const int b = addSatellite(9);
    signal(g2, b, SIGNAL_GPS_L1CA);
    signal(g2, b, SIGNAL_GPS_L2C);
    Mat G(g2.nrStates, g2.nrStates);
    computeTransitionMatrix(g2, false, dt, &G.m);
    int ones = 0;
    for (float v : G.data) {
        EXPECT_TRUE(v == 0.0f || v == 1.0f);
        ones += v == 1.0f;
    }
    // Six position and velocity states and two ambiguities. G2 has no decaying code or ionosphere
    // factors here, so each element is exactly 0 or 1.
    EXPECT_EQ(ones, 6 + 2);
    const int a = rtkStateGetAmbIndex(g2, CONSTELLATION_GPS, 9, SIGNAL_GPS_L2C);
    EXPECT_EQ(G(a, a), 1.0f);

    // A signal outside the RTK2 bands.
    setRTK2LightF(s, CONSTELLATION_GPS, 7, SIGNAL_GPS_L5, true, true, dt, &F.m);
    expectedAssertions_ = 1;
}

// R^T N R with N the mean of four east/north/up blocks times dt^2, formed
// densely in double.
TEST_F(Rtk2NoiseTest, DynamicProcessNoiseIsTheRotatedMean) {
    RtkState& s = state(kRtkModeG2);
    // Latitude and longitude in radians. Neither is zero, so a mixed-up sine and cosine or a wrong
    // sign changes the expected matrix.
    s.roverLlh[0] = 0.8866;
    s.roverLlh[1] = 0.0761;
    Rtk2CovRecord rec[4]{};
    // Packed upper triangle of 12 states: (i, j) at i x 12 - i (i - 1) / 2 + j - i.
    const auto at = [](int i, int j) { return i * 12 - i * (i - 1) / 2 + (j - i); };
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                rec[r].value[at(i, j)] =
                    (i == j ? 0.02 * (i + 1) * (r + 1) : 0.004 * (i + j + 1)) + 0.001 * r;
    const float dt = 1.5f;
    // ENU covariance: the records' states 1, 0, 2 are east, north, up.
    const int map[3] = {1, 0, 2};
    Dense enu = denseZeros(3, 3);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // Ordering the two indices keeps the access in the stored upper triangle: east/north
            // maps to (1, 0) and is read as (0, 1). East/east reads (1, 1), whose mean is 0.04 x
            // 2.5 + 0.0015 = 0.1015, times 1.5^2 = 0.228375.
            const int i = std::min(map[a], map[b]), j = std::max(map[a], map[b]);
            for (int r = 0; r < 4; ++r) enu[a][b] += rec[r].value[at(i, j)] / 4.0 * dt * dt;
        }
    const double sp = std::sin(s.roverLlh[0]), cp = std::cos(s.roverLlh[0]);
    const double sl = std::sin(s.roverLlh[1]), cl = std::cos(s.roverLlh[1]);
    // Rows are the east, north and up unit vectors in ECEF, so R takes an ECEF vector to ENU. The
    // covariance goes the other way, hence R^T on the left in the product below.
    const Dense R = {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
    const Dense ecef = denseMultiply(denseMultiply(denseTranspose(R), enu), R);
    const int n = s.nrDynStates;
    Mat out(n, n);
    computeDynamicProcessNoise(s, &out.m, rec[0], rec[1], rec[2], rec[3], dt);
    // The result carries the transposed flag. The elements are still compared through matrixAt,
    // and the expected covariance is symmetric, so the order of the indices does not matter.
    EXPECT_EQ(matrixGetTransposed(&out.m), 1);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(out(s.posIdx[a], s.posIdx[b]), ecef[a][b], 1e-6) << a << b;
    // Rows and columns of the velocity states are both checked over all states: the noise enters
    // the position block alone, and the rest must have been cleared.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(out(s.velIdx[k], j), 0.0f);
            EXPECT_EQ(out(j, s.velIdx[k]), 0.0f);
        }
}

// ---------------------------------------------------------------------------
// Closed forms

TEST_F(Rtk2NoiseTest, SatNoiseTermsOfOneEnd) {
    struct Row {
        const char* name;
        int svid;
        std::int32_t type;
        double elevation;
        int filterIdx;
        double T, age;
        double code, phase;
    };
    // code = (z 0.0032 + 0.34 + t 0.023)^2 / 2; phase = (z 0.26 + 6.2 + t 0.94)^2 (T / 1000 + 3) 5e-7
    // + iono(age), x 1.1 on the second frequency (python3).
    const Row rows[] = {
        {"GPS 90", 5, SIGNAL_GPS_L1CA, 90.0, 3, 1000.0, 0.0, 0.0578, 7.688e-05},
        {"GPS 30", 5, SIGNAL_GPS_L1CA, 30.0, 3, 1000.0, 0.0, 0.141512, 0.00095048},
        {"GPS 10", 5, SIGNAL_GPS_L1CA, 10.0, 3, 1000.0, 0.0, 0.341138, 0.0026499199999999996},
        {"GPS 90 L2C", 5, SIGNAL_GPS_L2C, 90.0, 6, 1000.0, 0.0, 0.0578, 7.688e-05 * 1.1},
        {"GPS 90 age 1 s", 5, SIGNAL_GPS_L1CA, 90.0, 3, 1000.0, 1.0, 0.0578,
         7.688e-05 + 9.777057549928597e-07},
        {"GLONASS 90 MAIN DD", 40, SIGNAL_GLONASS_L1CA, 90.0, 3, 1000.0, 0.0, 2.0578, 7.688e-05},
        {"GLONASS 30 AUX1 DD", 40, SIGNAL_GLONASS_L1CA, 30.0, 6, 1000.0, 0.0, 0.141512, 0.00095048},
        {"GLONASS 10 MAIN DD", 40, SIGNAL_GLONASS_L2CA, 10.0, 3, 1000.0, 0.0, 2.341138,
         0.0026499199999999996 * 1.1},
    };
    RtkState& s = state(kRtkModeG2);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startList(r.filterIdx);
        const int b = addSatellite(static_cast<std::uint8_t>(r.svid), 8);
        FilterMeas& m = signal(s, b, r.type);
        // Only the record of the filter under test is set, after addSatellite has provided the
        // block, so reading another filter's record would give a wrong elevation.
        pf_->satFilterData[b].geometry[0].record[r.filterIdx].elevation = r.elevation * kDeg;
        const Rtk2SatNoise n =
            computeSatNoiseTerms(*pf_, r.filterIdx, m.satFilterSlot, 0, m.sigIdx, r.T, r.age);
        EXPECT_NEAR(n.code, r.code, 1e-12);
        EXPECT_NEAR(n.phase, r.phase, 1e-12 + 1e-9 * r.phase);
        // The rows reuse SVIDs 5 and 40, so each one has to start from an empty registry.
        resetRegistry(s);
    }
    // Base position from the station record: (phase + lambda^2 0.00125) x 400 x ageVar(1, span to 0.1 s).
    startList(3);
    const int b = addSatellite(5);
    FilterMeas& m = signal(s, b, SIGNAL_GPS_L1CA);
    pf_->satFilterData[b].geometry[0].record[3].elevation = 30.0 * kDeg;
    pf_->filterData[3].basePosFromStation = 1;
    // Rounded to 0.1 s this span is 1.0, the value passed to getDiffCorrAgeVariance below. Using
    // 1.04 unrounded would give another variance.
    pf_->measEpoch[1].timing.extrapSpan = 1.04f;
    float ageVar = 0.0f;
    getDiffCorrAgeVariance(1.0, 1.0f, &ageVar);
    // With a zero age variance the expected phase variance would be 0 too, and the comparison
    // would no longer test the formula.
    ASSERT_GT(ageVar, 0.0f);
    const Rtk2SatNoise n = computeSatNoiseTerms(*pf_, 3, m.satFilterSlot, 0, m.sigIdx, 1000.0, 0.0);
    EXPECT_NEAR(n.phase, (0.00095048 + kL1 * kL1 * 0.00125) * 400.0 * ageVar, 1e-9);
}

TEST(Rtk2NoiseClosedForms, IonoVarianceByAge) {
    struct Row {
        int svid;
        double age, v;
    };
    // (1 - exp(-a x)) c + 4.9e-7 x^2 (GPS, GLONASS), (1 - exp(-a x)) c (BeiDou, Galileo); python3.
    const Row rows[] = {
        {1, 1.0, 9.777057549928597e-07},
        {32, 0.0, 0.0},
        {38, 1.0, 2.016346701436833e-05},
        {161, 2.0, 1.1647093283150257e-06},
        {71, 2.0, 9.516258196404049e-07},
        {120, 5.0, 0.0},
        {33, 1.0, 0.0},
    };
    for (const Row& r : rows) EXPECT_NEAR(ionoVarianceByAge(r.svid, r.age), r.v, 1e-15) << r.svid;
}

// The LIGHT code and ionosphere states at the 20 and 40 degree knots (both
// receivers at the same elevation), T = 10 km, dt = 2 s; python3.
TEST_F(Rtk2NoiseTest, LightCodeAndIonoStatesAtTheKnots) {
    struct Row {
        std::uint8_t svid;
        double e;
        double process00, process22, init00, init22;
    };
    // Columns 00 are the code state, 22 the ionosphere state. GPS code noise at 40 degrees: b = 30
    // x 0.06 / 80 + 0.9 = 0.9225, and two seconds sum to 0.073^2 x (1 + b^2) = 0.009864. The
    // initial code variance is twice 0.5^2 / 2 = 0.25. GLONASS differs from GPS only in the code
    // process noise.
    const Row rows[] = {
        {7, 20.0, 0.024537772900000008, 1.0478692551295664e-05, 0.31809600000000005, 7.86427294258824e-05},
        {7, 40.0, 0.009864012306249998, 2.076438383882373e-06, 0.25, 1.7714284830149284e-05},
        {45, 20.0, 0.054827713599999994, 1.0478692551295664e-05, 0.31809600000000005, 7.86427294258824e-05},
        {45, 40.0, 0.03177928350625001, 2.076438383882373e-06, 0.25, 1.7714284830149284e-05},
    };
    RtkState& s = state(kRtkModeLight);
    auto qa = freshQa();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << int(r.svid) << " at " << r.e);
        resetRegistry(s);
        const std::uint8_t c = rtkStateConstellationOfSvid(r.svid);
        const std::uint8_t type = c == CONSTELLATION_GPS ? SIGNAL_GPS_L1CA : SIGNAL_GLONASS_L1CA;
        genericStateAdd(&s.genState, c, r.svid, type);
        const int i = genericStateGetSatIndex(&s.genState, c, r.svid);
        // The elevations are set in the RtkState alone and the pair below carries null pointers,
        // so the LIGHT states have to take their angle from the state, even without a measurement.
        s.satElevation[i] = s.satElevationBase[i] = r.e * kDeg;
        const Rtk2SignalPair pair{c, r.svid, type, 0xFF, 0, 0, nullptr, nullptr};
        const std::uint8_t f[2] = {0, 0};
        Mat N(4, 4);
        Rtk2NoiseContext ctx{pf_.get(), &s, qa.get(), nullptr, 3, 10000.0, 0.0, 2.0f};
        lightProcessNoise(ctx, pair, false, f, f, &N.m);
        EXPECT_NEAR(N(0, 0), r.process00, 1e-6 * r.process00);
        EXPECT_NEAR(N(2, 2), r.process22, 1e-6 * r.process22);
        // The pair has one signal, so element 1 has no noise; it must be written as 0 over the
        // fill value.
        EXPECT_EQ(N(1, 1), 0.0f);
        // N is reused on purpose: the initial noise has to replace the process noise written
        // before, not add to it.
        lightInitNoise(ctx, pair, false, f, f, &N.m);
        EXPECT_NEAR(N(0, 0), r.init00, 1e-6 * r.init00);
        EXPECT_NEAR(N(2, 2), r.init22, 1e-6 * r.init22);
    }
    // A pem value counts where it exceeds the closed form: slot 0 0.5, slot 1 0.01.
    const int q = qaSatIndexFromSvid(7);
    ASSERT_GE(q, 0);
    // The stamps of the pem values equal the epoch times of both slots, so the stored values are
    // current.
    qa->epochTime[0] = qa->epochTime[1] = 1000;
    qa->pem[q].time[0] = qa->pem[q].time[1] = 1000;
    qa->pem[q].value[0] = 0.5f;
    qa->pem[q].value[1] = 0.01f;
    resetRegistry(s);
    genericStateAdd(&s.genState, CONSTELLATION_GPS, 7, SIGNAL_GPS_L1CA);
    const int i = genericStateGetSatIndex(&s.genState, CONSTELLATION_GPS, 7);
    s.satElevation[i] = s.satElevationBase[i] = 40.0 * kDeg;
    const Rtk2SignalPair pair{CONSTELLATION_GPS, 7, SIGNAL_GPS_L1CA, 0xFF, 0, 0, nullptr, nullptr};
    const std::uint8_t f[2] = {0, 0};
    Mat N(4, 4);
    Rtk2NoiseContext ctx{pf_.get(), &s, qa.get(), nullptr, 3, 10000.0, 0.0, 1.0f};
    lightInitNoise(ctx, pair, false, f, f, &N.m);
    // Slot 0 contributes its pem value, 0.5 > 0.125. Slot 1 falls back to the closed form at 40
    // degrees, as 0.01 < 0.125.
    EXPECT_NEAR(N(0, 0), 0.5 + 0.125, 1e-6);
    // dt = 1: the code noise is g itself, ((115 - 42) / 1000)^2 at 40 degrees.
    lightProcessNoise(ctx, pair, false, f, f, &N.m);
    EXPECT_NEAR(N(0, 0), 0.073 * 0.073, 1e-8);
}

TEST_F(Rtk2NoiseTest, NoiseBaselineRules) {
    // The loop overwrites a global setting that other tests read through the noise model; the
    // guard puts it back.
    BaselineKmGuard guard;
    struct Row {
        std::int32_t mode, ionoMode;
        std::uint8_t vrs;
        double baseline;
        std::int32_t km;
        double T;
    };
    // VRS raises the baseline to at least 10000 m. LIGHT with ionoMode 0 then divides by 6, so
    // 3000 m gives 500 m, and 10000 / 6 with VRS. A nonzero km setting replaces all of this: 20
    // gives 20000 m without the division, and 7 gives 7000 m without the VRS minimum.
    const Row rows[] = {
        {kRtkModeG2, 0, 0, 3000.0, 0, 3000.0},      {kRtkModeG2, 0, 1, 3000.0, 0, 10000.0},
        {kRtkModeG2, 0, 1, 25000.0, 0, 25000.0},    {kRtkModeLight, 0, 0, 3000.0, 0, 500.0},
        {kRtkModeLight, 1, 0, 3000.0, 0, 3000.0},   {kRtkModeLight, 0, 1, 3000.0, 0, 10000.0 / 6.0},
        {kRtkModeLight, 0, 0, 3000.0, 20, 20000.0}, {kRtkModeG2, 2, 1, 3000.0, 7, 7000.0},
    };
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    for (const Row& r : rows) {
        RtkState& s = r.mode == kRtkModeLight ? light : g2;
        s.ionoMode = r.ionoMode;
        s.vrs = r.vrs;
        s.baselineLength = r.baseline;
        noiseModelBaselineKm = r.km;
        EXPECT_DOUBLE_EQ(noiseBaseline(s), r.T)
            << r.mode << " " << r.ionoMode << " " << int(r.vrs) << " " << r.km;
    }
}

// ---------------------------------------------------------------------------
// Assembly

// Initial ambiguity variances: 20000 per satellite plus 20000 of the
// reference common to all; occluded states without a measurement take part,
// a satellite with one signal has no second entries, the reference none.
TEST_F(Rtk2NoiseTest, AmbiguityInitNoiseHasTheDoubleDifferenceStructure) {
    RtkState& s = state(kRtkModeLight);
    startList(3);
    const int r = addSatellite(3);
    signal(s, r, SIGNAL_GPS_L1CA);
    signal(s, r, SIGNAL_GPS_L2C);
    const int a = addSatellite(8);
    signal(s, a, SIGNAL_GPS_L1CA);
    signal(s, a, SIGNAL_GPS_L2C);
    const int b = addSatellite(11);
    signal(s, b, SIGNAL_GPS_L1CA);  // one signal
    // An occluded satellite without measurements.
    genericStateAdd(&s.genState, CONSTELLATION_GPS, 20, SIGNAL_GPS_L1CA);
    genericStateAdd(&s.genState, CONSTELLATION_GPS, 20, SIGNAL_GPS_L2C);
    // Sorted before any slot or index is looked up, so that the pointers and the rows used below
    // refer to the final order.
    genericStateSortActive(&s.genState);
    rtkStateFindSlot(s, CONSTELLATION_GPS, 20, SIGNAL_GPS_L1CA)->occluded = 1;
    rtkStateFindSlot(s, CONSTELLATION_GPS, 20, SIGNAL_GPS_L2C)->occluded = 1;
    // One entry per constellation and band: 0 and 1 are GPS L1 and L2, and the later tests use 2
    // and 3 for GLONASS, 4 and 5 for Galileo, 6 and 7 for BeiDou.
    s.refSat[0] = {3, SIGNAL_GPS_L1CA, 0};
    s.refSat[1] = {3, SIGNAL_GPS_L2C, 0};
    Mat P(s.nrAmb2, s.nrAmb2);
    computeAmbiguityInitNoise(s, *pf_, 3, &P.m);
    // P covers only the second ambiguity vector, so the state index is shifted by its start. A
    // signal without a state gives a negative result, which the last check uses.
    const auto idx = [&](std::uint8_t svid, std::uint8_t sig) {
        return rtkStateGetAmbIndex(s, CONSTELLATION_GPS, svid, sig) - s.startAmb2;
    };
    const int l1[3] = {idx(8, SIGNAL_GPS_L1CA), idx(11, SIGNAL_GPS_L1CA), idx(20, SIGNAL_GPS_L1CA)};
    const int l2[2] = {idx(8, SIGNAL_GPS_L2C), idx(20, SIGNAL_GPS_L2C)};
    Dense expected = denseZeros(s.nrAmb2, s.nrAmb2);
    // Satellite 8 has 20000 + 20000 = 40000 on the diagonal and shares the reference's 20000 with
    // 11 and 20. L1 and L2 use separate loops because the bands are uncorrelated; the reference's
    // own row stays 0.
    for (int i : l1)
        for (int j : l1) expected[i][j] = i == j ? 40000.0 : 20000.0;
    for (int i : l2)
        for (int j : l2) expected[i][j] = i == j ? 40000.0 : 20000.0;
    // Zero tolerance works because 20000 and 40000 are exact in float.
    EXPECT_TRUE(matrixNear(P.m, expected, 0.0, 0.0));
    EXPECT_LT(idx(11, SIGNAL_GPS_L2C), 0);
}

// Galileo E1/E5a and BeiDou B1I/B2I, G2 on AUX1 DD without QA terms (its QA
// slots hold none) and all float: R = D S D^T per constellation, S from the
// closed forms; the two constellations are uncorrelated.
TEST_F(Rtk2NoiseTest, GalileoAndBeiDouMeasurementNoise) {
    RtkState& s = state(kRtkModeG2);
    s.baselineLength = 4000.0;
    startList(6);
    struct Sat {
        std::uint8_t svid;
        double er, eb;
    };
    const Sat gal[] = {{71, 62.0, 61.0}, {75, 35.0, 34.5}, {80, 18.0, 17.0}};
    const Sat bds[] = {{161, 55.0, 54.0}, {165, 25.0, 26.0}};
    std::vector<FilterMeas*> galNodes, bdsNodes;
    for (const Sat& x : gal) {
        const int b = addSatellite(x.svid);
        // Two nodes per satellite, first band first, so satellite i owns the entries 2i and 2i +
        // 1. The code below depends on this order, and on the nodes staying in place while more
        // signals are added.
        galNodes.push_back(&signal(s, b, SIGNAL_GALILEO_E1BC));
        galNodes.push_back(&signal(s, b, SIGNAL_GALILEO_E5A));
        elevate(s, b, x.er, x.eb);
    }
    for (const Sat& x : bds) {
        const int b = addSatellite(x.svid);
        bdsNodes.push_back(&signal(s, b, SIGNAL_BEIDOU_B1I));
        bdsNodes.push_back(&signal(s, b, SIGNAL_BEIDOU_B2I));
        elevate(s, b, x.er, x.eb);
    }
    s.refSat[4] = {71, SIGNAL_GALILEO_E1BC, 0};
    s.refSat[5] = {71, SIGNAL_GALILEO_E5A, 0};
    s.refSat[6] = {161, SIGNAL_BEIDOU_B1I, 0};
    s.refSat[7] = {161, SIGNAL_BEIDOU_B2I, 0};
    const double age = 2.0;
    // G2 without VRS uses the baseline length itself, so this has to match s.baselineLength above.
    // The phase factor becomes 4000 / 1000 + 3 = 7.
    const double T = 4000.0;
    auto qa = freshQa();
    PosFilterConfig config{};
    Mat R(s.nrAmbStates, s.nrAmbStates);
    computeMeasurementNoise(s, *pf_, *qa, 6, config, age, 1.0f, &R.m);

    // Single differences: ends' closed forms, iono by age at the base end.
    const auto sd = [&](const Sat& x, const FilterMeas& m1, const FilterMeas& m2, double l1, double l2,
                        double iono) {
        RefSdNoise n;
        n.code1 = refCodeVariance(x.er) + refCodeVariance(x.eb);
        const double r = refPhaseVariance(x.er, T), b = refPhaseVariance(x.eb, T) + iono;
        n.phase1 = l1 * l1 * (r + b);
        n.phase2 = l2 * l2 * 1.1 * (r + b);
        n.codeRow = row1(s, m1);
        n.phaseRow1 = row2(s, m1);
        n.phaseRow2 = row2(s, m2);
        return n;
    };
    // At 2 s these are 9.516e-7 and 1.1647e-6, the values of SVIDs 71 and 161 in the
    // IonoVarianceByAge test.
    const double galIono = (1.0 - std::exp(-0.05 * age)) * 1e-5;
    const double bdsIono = (1.0 - std::exp(-0.03 * age)) * 2e-5;
    std::vector<RefSdNoise> galOwn, bdsOwn;
    // Index 0 is the reference satellite. It has no double difference of its own and is passed
    // separately; its variance appears in all elements between the other satellites of its
    // constellation.
    for (int i = 1; i < 3; ++i)
        galOwn.push_back(sd(gal[i], *galNodes[2 * i], *galNodes[2 * i + 1], kE1, kE5a, galIono));
    bdsOwn.push_back(sd(bds[1], *bdsNodes[2], *bdsNodes[3], kB1I, kB2I, bdsIono));
    const Dense eg = refDoubleDifferenceNoise(
        s.nrAmbStates, sd(gal[0], *galNodes[0], *galNodes[1], kE1, kE5a, galIono), galOwn);
    const Dense eb = refDoubleDifferenceNoise(
        s.nrAmbStates, sd(bds[0], *bdsNodes[0], *bdsNodes[1], kB1I, kB2I, bdsIono), bdsOwn);
    Dense expected = eg;
    // Adding is enough to combine the two, because each constellation fills its own rows and the
    // elements between them are 0 in both matrices.
    for (int i = 0; i < s.nrAmbStates; ++i)
        for (int j = 0; j < s.nrAmbStates; ++j) expected[i][j] += eb[i][j];
    EXPECT_TRUE(matrixNear(R.m, expected, 2e-6, 1e-12));
    // Rows that are zero on both sides would also satisfy matrixNear; the positive diagonals show
    // that these rows really hold noise.
    EXPECT_GT(R(galOwn[0].codeRow, galOwn[0].codeRow), 0.0f);
    EXPECT_GT(R(bdsOwn[0].phaseRow2, bdsOwn[0].phaseRow2), 0.0f);
}

// R = U D U^T with every D > 0 for MAIN DD and AUX1 DD, G2 and LIGHT, without
// QA terms and with QA terms written for some satellites; GLONASS SVID 68
// has no QA index (its getters give -2e10, counted as 0; in LIGHT its code
// variance is the closed form).
TEST_F(Rtk2NoiseTest, MeasurementNoiseFactorisesWithPositiveD) {
    struct Sat {
        std::uint8_t svid;
        std::uint8_t freq;
        double e;
    };
    // The references, 3 for GPS and 40 for GLONASS, have the highest elevation of their
    // constellation. The list reaches down to 9 degrees, where z = 81 exceeds 70 and the steeper
    // term of the closed forms applies.
    const Sat sats[] = {{3, 0, 70.0},  {8, 0, 40.0},  {14, 0, 15.0}, {22, 0, 9.0},
                        {40, 7, 55.0}, {52, 9, 30.0}, {68, 8, 12.0}};
    RtkState& g2 = state(kRtkModeG2);
    RtkState& light = state(kRtkModeLight);
    for (const std::int32_t mode : {kRtkModeG2, kRtkModeLight})
        for (const int filterIdx : {3, 6})
            for (const bool withQa : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " filter " << filterIdx << " QA " << withQa);
                RtkState& s = mode == kRtkModeG2 ? g2 : light;
                s.baselineLength = 8000.0;
                s.ionoMode = 1;
                startList(filterIdx);
                for (const Sat& x : sats) {
                    const bool glo = x.svid >= 38;
                    const int b = addSatellite(x.svid, x.freq);
                    signal(s, b, glo ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA);
                    // SVID 14 takes L2P as its second signal, which gives its two phases a
                    // covariance that the L2C satellites do not have in G2.
                    signal(s, b,
                           glo ? SIGNAL_GLONASS_L2CA : (x.svid == 14 ? SIGNAL_GPS_L2P : SIGNAL_GPS_L2C));
                    elevate(s, b, x.e, x.e + 0.5);
                }
                s.refSat[0] = {3, SIGNAL_GPS_L1CA, 0};
                s.refSat[1] = {3, SIGNAL_GPS_L2C, 0};
                s.refSat[2] = {40, SIGNAL_GLONASS_L1CA, 0};
                s.refSat[3] = {40, SIGNAL_GLONASS_L2CA, 0};
                auto qa = freshQa();
                if (withQa)
                    for (const Sat& x : sats) {
                        const int q = qaSatIndexFromSvid(x.svid);
                        if (q < 0) continue;  // SVID 68
                        for (int slot = 0; slot < kQaReceiverSlots; ++slot)
                            for (QABandEntry& e : qa->sat[q].slot[slot].band) {
                                // The covariance is smaller than the phase variance, so the QA
                                // terms by themselves describe a valid pair of correlated phases.
                                e.codeVar = 0.09;
                                e.phaseVar = 4e-6;
                                e.phaseCov = 1e-6;
                                e.noiseVar = 2e-6;
                            }
                    }
                PosFilterConfig config{};
                const int n = s.nrAmbStates;
                Mat R(n, n);
                computeMeasurementNoise(s, *pf_, *qa, filterIdx, config, 1.0, 1.0f, &R.m);
                std::vector<float> diag(static_cast<std::size_t>(n));
                int used = 0;
                for (int i = 0; i < n; ++i) {
                    // A zero diagonal marks a row without a measurement. It would be a zero pivot
                    // in the decomposition, so it becomes infinity, from which skipBackFromVector
                    // builds the list of rows to leave out.
                    diag[static_cast<std::size_t>(i)] = R(i, i) != 0.0f ? R(i, i) : kInf;
                    used += R(i, i) != 0.0f;
                }
                // The satellites are 8, 14 and 22 for GPS, 52 and 68 for GLONASS, each with one
                // code and two phase rows. SVID 68 counts in full although it has no QA index.
                EXPECT_EQ(used,
                          5 + 10);  // L1 code rows and phase rows of the 5 satellites besides the references
                std::vector<int> skip(static_cast<std::size_t>(n + 2));
                KelVector dv{};
                vectorInit(&dv, kVectorPlain, n, diag.data());
                int usedCount = 0;
                ASSERT_TRUE(skipBackFromVector(&dv, skip.data(), &usedCount));
                // R is symmetric, so rows and columns share one skip vector. Vector and matrix
                // type both have to be in place before the decomposition, and skip has to outlive
                // it.
                matrixAttachSkipVectors(&R.m, skip.data(), skip.data());
                R.m.type = kMatrixSkip;
                std::vector<float> d(static_cast<std::size_t>(n), kInf);
                KelVector D{};
                vectorInit(&D, kVectorPlain, n, d.data());
                matrixUDLDecomposition(&R.m, &D);
                for (int i = 0; i < n; ++i)
                    if (diag[static_cast<std::size_t>(i)] != kInf) {
                        EXPECT_GT(d[static_cast<std::size_t>(i)], 0.0f) << i;
                    }
                // Both states live across all eight combinations and take the same SVIDs each
                // time, so the registry is emptied before the next one.
                resetRegistry(s);
            }
}
