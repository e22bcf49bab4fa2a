// Application of the zero-difference state correction, the covariance
// output with its scale factors and the stored covariance that the next time
// update loads, and the prediction of the solution. Expected positions come
// from the WGS-84 radii of curvature (NIMA TR8350.2, 4.2) written in the
// test; the least-squares loop runs on a noise-free epoch of the GPS
// simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/zd/zd_covariance_store.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_time_update.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/heap_count.h"
#include "tests/support/test_env.h"

using kel::test::Dense;

namespace {

// WGS-84 semi-major axis in metres and first eccentricity squared.
constexpr double kA = 6378137.0;
constexpr double kE2 = 6.69437999014e-3;
constexpr double kPiTest = 3.14159265358979323846;

// Metres per radian of latitude and longitude at (lat, h).
double perRadLat(double lat, double h) {
    // Meridian radius a(1 - e2) / w^1.5 plus height. At latitude 0.9 and height 0 this is about
    // 6,374.7 km, so a metre north is 1.57e-7 rad.
    const double w = 1.0 - kE2 * std::sin(lat) * std::sin(lat);
    return kA * (1.0 - kE2) / (w * std::sqrt(w)) + h;
}
double perRadLon(double lat, double h) {
    // Prime-vertical radius plus height, shrunk by cos(lat): about 3,973 km at latitude 0.9. It
    // goes to zero at the poles, so callers that divide by it keep away from them.
    return (kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat)) + h) * std::cos(lat);
}

// Covariance P and the separate matrix G from which the scaled blocks are filled. Both work on the
// storage blocks in the same struct, so the blocks must live as long as the matrices. Indices
// start at 1, as in the filter.
struct Mats {
    NavMatrixBlock35x35 pBlock, gBlock;
    NavMatrix P, G;
    Mats() {
        P = NavMatrix_init35x35(&pBlock);
        G = NavMatrix_init35x35(&gBlock);
        Math_zeroMatrix(P, 35, 35);
        Math_zeroMatrix(G, 35, 35);
    }
};

// Each test starts from a static three-dimensional solution with eight states and changes what it
// needs. Tests that loop over cases call SetUp again to get a fresh solution. That replaces sol
// but not m, so matrix contents written earlier in a test stay in place.
class ZdSolutionUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        sol = std::make_unique<PosFilterSolution>();
        for (PosFilterStateIndexTable& t : sol->stateIndex) {
            // 0xFF marks an entry without a state; a test adds a state by writing {1, index}.
            for (PosFilterOffsetIndex& o : t.offsets) o = {0xFF, 0xFFFF};
            for (PosFilterBaseClockIndex& b : t.baseClocks) b = {0xFF, -1};
        }
        sol->nrStates = 8;
        sol->clockIndex = 4;
        // 255 stands for no troposphere state.
        sol->tropoIndex = 255;
        sol->dimensionWords[0] = sol->dimensionWords[1] = sol->dimensionWords[2] = 3;
        sol->llh[0] = 0.9;
        sol->llh[1] = 0.2;
        sol->llh[2] = 300.0;
        sol->time = 1000.0;
    }
    kel::test::ScopedUserEnv env_;
    std::unique_ptr<PosFilterSolution> sol;
    std::unique_ptr<Mats> m = std::make_unique<Mats>();
};

// ---- Scale factors -----------------------------------------------------------

TEST_F(ZdSolutionUpdate, ScaleFactorTable) {
    // `flag` becomes the last argument of the scaling call and `baseFix` goes into baseFixActive;
    // together with the solution type they choose the branch.
    struct Case {
        const char* name;
        int solType;
        bool flag, baseFix;
        double e, n, u;  // position variances
        double factor;   // expected product
    };
    // One station with a mean age of 100 s: 0.0625 / 44.0055 = 0.00142. The test of the base ages
    // below has the same mean age but three stations, and there the plain 0.0625 holds.
    const double dgps = 0.0625 / ((100.0 - 19.99) * 0.55);
    // Thresholds apply to S, the sum of the three variances. SOLTYPE 4 at S = 30000 scales to
    // 12675, above 9000, so the result is 8100 + 0.1 * 12675 = 9367.5, a factor of 0.31225.
    // SOLTYPE 6 works on sqrt(S): with the flag 0.36 gives 0.6 and (0.8 + 0.6)^2 = 1.96, and at S
    // = 1.44 the factor is 1. SOLTYPE 1 and 7 stay at 1 up to S = 600; beyond it the largest
    // variance V becomes 2 sqrt(V) + 600, so 400 turns into 640.
    const Case cases[] = {
        {"SOLTYPE 3", 3, false, false, 10.0, 10.0, 10.0, 0.5625},
        {"SOLTYPE 4", 4, false, false, 1.0, 1.0, 1.0, 0.4225},
        {"SOLTYPE 4 above 9000", 4, false, false, 10000.0, 10000.0, 10000.0,
         0.4225 * (8100.0 / 12675.0 + 0.1)},
        {"SOLTYPE 5 old corrections", 5, false, false, 2.0, 2.0, 4.0, dgps},
        {"SOLTYPE 6 flag", 6, true, false, 0.12, 0.12, 0.12, (0.48 / 0.6 + 0.6) * (0.48 / 0.6 + 0.6)},
        {"SOLTYPE 6 flag, large", 6, true, false, 1.0, 0.44, 0.0, 1.0},
        {"SOLTYPE 6 fixed", 6, false, true, 0.1, 0.1, 0.05, 2.5},
        {"SOLTYPE 6 fixed, large", 6, false, true, 0.5, 0.3, 0.2, 1.5},
        {"SOLTYPE 6", 6, false, false, 0.2, 0.2, 0.09, (0.1 + 0.93) * (0.1 + 0.93)},
        {"SOLTYPE 6 at 1", 6, false, false, 0.4, 0.4, 0.2, 1.0},
        {"SOLTYPE 1 at 600", 1, false, false, 200.0, 200.0, 200.0, 1.0},
        {"SOLTYPE 1 above 600", 1, false, false, 100.0, 200.0, 400.0, (2.0 * 20.0 + 600.0) / 400.0},
        {"SOLTYPE 7 above 600", 7, false, false, 900.0, 100.0, 100.0, (2.0 * 30.0 + 600.0) / 900.0},
    };
    for (const Case& c : cases) {
        SetUp();
        sol->baseFixActive = c.baseFix ? 1 : 0;
        sol->reference.epochCounter = 61;
        // The scaling is called directly here, so the age values that
        // MeasUp_fillSolutionCovariance would derive are set by hand.
        sol->cov.meanAge = 100.0f;
        sol->cov.ageCount = 1;
        double* b = sol->cov.posClock2;
        // Upper triangle of the position and clock block, row by row: elements 0, 4, 7 and 9 are
        // the variances of east, north, up and clock.
        const double orig[10] = {c.e, 0.1, 0.2, 0.3, c.n, 0.4, 0.5, c.u, 0.6, 7.0};
        std::memcpy(b, orig, sizeof orig);
        MeasUp_scaleSolutionCovariance(c.solType, sol.get(), c.flag);
        EXPECT_NEAR(sol->cov.scale, c.factor, 1e-12 * c.factor) << c.name;
        // The covariances and the clock variance take the same factor as the position variances,
        // although the position variances alone choose it.
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(b[k], orig[k] * c.factor, 1e-12 * std::fabs(orig[k])) << c.name;
        if (c.solType == 4 && c.e == 1.0) {
            // Compared without tolerance: the block must be the original times 0.4225 in a single
            // multiplication, with no rounding from intermediate steps.
            for (int k = 0; k < 10; ++k) EXPECT_EQ(b[k], orig[k] * 0.4225) << "exact";
        }
    }
}

TEST_F(ZdSolutionUpdate, DgpsAgeOfCorrectionsFromTheBasesWithAState) {
    // Three bases have a state, at 9, 10 and 11, and the mean of their ages is (60 + 100 + 140) /
    // 3 = 100. Counting base 1 with its 999 s would give 324.75.
    sol->nrStates = 11;
    sol->clockIndex = 9;
    sol->stateIndex[0].baseClocks[0] = {1, 9};
    sol->stateIndex[0].baseClocks[3] = {1, 10};
    sol->stateIndex[0].baseClocks[4] = {1, 11};
    sol->baseAge[0] = 60.0f;
    sol->baseAge[1] = 999.0f;  // no state
    sol->baseAge[3] = 100.0f;
    sol->baseAge[4] = 140.0f;
    sol->reference.epochCounter = 100;
    for (int i = 1; i <= 11; ++i) m->P[i][i] = 1.0;
    MeasUp_fillSolutionCovariance(5, sol.get(), m->P, m->G, false);
    EXPECT_FLOAT_EQ(sol->cov.meanAge, 100.0f);
    EXPECT_EQ(sol->cov.ageCount, 3);
    // More than one station keeps the factor at 0.0625 even with a mean age of 100 s.
    EXPECT_EQ(sol->cov.scale, 0.0625);  // three stations
    // The clock of the blocks is the first base clock.
    EXPECT_EQ(zdCov_basic(sol->cov, 4, 4), 1.0);
    // P still holds the unit diagonal, as SetUp leaves the matrices alone. Without base clocks
    // there is no age to average, so the mean becomes the unknown marker -2e10 and the count 0.
    SetUp();
    MeasUp_fillSolutionCovariance(3, sol.get(), m->P, m->G, false);
    EXPECT_EQ(sol->cov.meanAge, -2e10f);
    EXPECT_EQ(sol->cov.ageCount, 0);
}

// ---- Stored covariance round trip -----------------------------------------------

TEST_F(ZdSolutionUpdate, StoredCovarianceRoundTripThroughTheTimeUpdate) {
    // Offsets of constellations 1 and 4 at 9 and 10, troposphere 11 (SOLTYPE 6
    // keeps none; the round trip runs SOLTYPE 3 with the offsets).
    const int n = 10;
    // A fixed seed keeps the matrix the same in every run.
    std::mt19937 rng(1114);
    const Dense p = kel::test::randomSpd(n, rng);
    // The lower triangle of m->P stays zero. The comparisons below run over the full square, so
    // they also prove that loading mirrors the upper triangle.
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) m->P[i][j] = p[i - 1][j - 1];  // upper triangle only
    // Values from 102 to 108, unlike anything taken from P, show which of the two matrices a
    // stored block came from.
    for (int i = 1; i <= 4; ++i)
        for (int j = i; j <= 4; ++j) m->G[i][j] = 100.0 + i + j;  // scaled copy source
    sol->nrStates = n;
    sol->stateIndex[0].offsets[1] = {1, 9};
    sol->stateIndex[0].offsets[4] = {1, 10};
    MeasUp_fillSolutionCovariance(3, sol.get(), m->P, m->G, false);
    EXPECT_EQ(sol->cov.solType, 3);
    // The published block comes from G and is scaled: 102 * 0.5625 = 57.375. The comparisons with
    // p below show that the part reloaded by the time update is the unscaled P.
    EXPECT_EQ(sol->cov.posClock2[0], (100.0 + 2.0) * 0.5625);

    auto work = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(work.get());
    PosFilterConfig config{};
    const ZdStateLayout layout = zdKF_stateLayout(*sol);
    // The layout is derived from the same solution that stored the covariance; the offsets at 9
    // and 10 find their rows through it.
    zdKF_loadCovariance(*sol, config, layout, work->covariance);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) EXPECT_EQ(work->covariance[i][j], p[i - 1][j - 1]) << i << "," << j;
    // Through the whole time update, with dt 0: P- equals P.
    sol->interval = 0.0f;
    config.dynamicsLevel = 2;
    zdKF_kalmanTimeUpdate(3, sol.get(), &config, work.get(), false);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) EXPECT_EQ(work->predicted[i][j], p[i - 1][j - 1]) << i << "," << j;
}

TEST_F(ZdSolutionUpdate, TroposphereBlock) {
    sol->nrStates = 9;
    sol->tropoIndex = 9;
    // Column 9 of row i gets 0.01 * i, so each stored element tells which state it belongs to. Row
    // 9 yields 0.09, the troposphere variance.
    for (int i = 1; i <= 9; ++i) {
        m->P[i][9] = 0.01 * i;
        m->P[i][i] = i == 9 ? 0.09 : 1.0;
    }
    MeasUp_fillSolutionCovariance(6, sol.get(), m->P, m->G, false);
    // The storage order is covariances with states 1 to 4, then the variance, then covariances
    // with states 5 to 8; hence 0.09 at position 4.
    const double want[9] = {0.01, 0.02, 0.03, 0.04, 0.09, 0.05, 0.06, 0.07, 0.08};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(sol->cov.tropo[k], want[k]) << k;
    // With the last argument true the block is replaced: covariances zero and a variance of 1e-6,
    // whatever P holds.
    MeasUp_fillSolutionCovariance(6, sol.get(), m->P, m->G, true);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(sol->cov.tropo[k], k == 4 ? 1e-6 : 0.0) << k;
    sol->tropoIndex = 255;
    sol->nrStates = 8;
    MeasUp_fillSolutionCovariance(3, sol.get(), m->P, m->G, false);
    // Without a troposphere state the variance takes a fixed 0.025 instead of an element of P.
    EXPECT_EQ(sol->cov.tropo[4], 0.025);
}

TEST_F(ZdSolutionUpdate, PppAmbiguityCovariance) {
    const int n = 12;  // troposphere 9, ambiguities 10-12
    std::mt19937 rng(119);
    const Dense p = kel::test::randomSpd(n, rng);
    // The ambiguity rows lie below the diagonal for states 1 to 9, where m->P is zero. Matching p
    // there requires the code to read the transposed elements.
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) m->P[i][j] = p[i - 1][j - 1];
    sol->nrStates = n;
    sol->tropoIndex = 9;
    MeasUp_fillSolutionCovariance(6, sol.get(), m->P, m->G, false);
    // States after the troposphere count as ambiguities: 12 - 9 = 3.
    ASSERT_EQ(sol->cov.nrAmbiguities, 3);
    for (int k = 0; k < 3; ++k) {
        const int a = 9 + k;  // 0-based row of state 10 + k
        for (int b = 0; b < 8; ++b) EXPECT_EQ(sol->cov.ambBasic[k][b], p[a][b]) << k << "," << b;
        EXPECT_EQ(sol->cov.ambTropo[k], p[a][8]);
        // Ambiguities among themselves are checked for l up to k, the lower triangle with its
        // diagonal.
        for (int l = 0; l <= k; ++l) EXPECT_EQ(sol->cov.ambAmb[k][l], p[a][9 + l]) << k << "," << l;
    }
    // The state layout is unchanged, so the solution type alone decides that no ambiguities are
    // stored, and the count of the previous call is reset.
    MeasUp_fillSolutionCovariance(3, sol.get(), m->P, m->G, false);
    EXPECT_EQ(sol->cov.nrAmbiguities, 0);
}

// ---- Application of the correction -----------------------------------------------

TEST_F(ZdSolutionUpdate, PoleThroughTheCentre) {
    // (h - dU) / a < -1.5 takes the antipode: -1.5 a = -9,567,205.5 m.
    for (double dU : {9567205.6, 9567205.4}) {
        SetUp();
        sol->llh[2] = 0.0;
        // Element 0 is unused; then come east, north, up, clock, three velocities and drift, as in
        // the state vector.
        double dx[9] = {0.0, 10.0, 20.0, dU, 5.0, 0.1, 0.2, 0.3, 0.01};
        EXPECT_TRUE(MeasUp_applyStateCorrection(3, sol.get(), dx, m->P, m->G, false));
        if (dU > 9567205.5) {
            // Latitude changes sign, and longitude turns by pi and is wrapped: 0.2 + 3.1416 -
            // 6.2832 = -2.9416. The 20 m north correction is not applied, since its 3e-6 rad would
            // show here.
            EXPECT_DOUBLE_EQ(sol->llh[0], -0.9);
            EXPECT_NEAR(sol->llh[1], 0.2 + kPiTest - 2.0 * kPiTest, 1e-15);
            EXPECT_EQ(sol->llh[2], 0.0);
            EXPECT_EQ(sol->clockBias, 0.0);
            EXPECT_EQ(sol->velocityEnu[0], 0.0);
            // The function writes to the caller's vector: from the up component on the corrections
            // are cleared, so later users of dx see none.
            for (int i = 3; i <= 8; ++i) EXPECT_EQ(dx[i], 0.0);
        } else {
            EXPECT_NEAR(sol->llh[2], -9567205.4, 1e-6);
            EXPECT_EQ(sol->clockBias, -5.0);
            // Height is 0 before the correction, and the metres per radian are taken there, not at
            // the new height.
            EXPECT_NEAR(sol->llh[0], 0.9 - 20.0 / perRadLat(0.9, 300.0 * 0.0), 1e-12);
        }
    }
}

TEST_F(ZdSolutionUpdate, FixedPositionTypeNeverMoves) {
    double dx[9] = {0.0, 10.0, 20.0, 30.0, 5.0, 0.1, 0.2, 0.3, 0.01};
    sol->velocityEnu[0] = 1.0;
    // Reports success although position and velocity stay put; the clock still takes its
    // correction, with a minus sign like the other states.
    EXPECT_TRUE(MeasUp_applyStateCorrection(2, sol.get(), dx, m->P, m->G, false));
    EXPECT_EQ(sol->llh[0], 0.9);
    EXPECT_EQ(sol->llh[1], 0.2);
    EXPECT_EQ(sol->llh[2], 300.0);
    EXPECT_EQ(sol->velocityEnu[0], 1.0);
    EXPECT_EQ(sol->clockBias, -5.0);
    // Receiver time is the epoch time minus clock bias over the speed of light, here 16.7 ns
    // later. Doubles near 1000 are about 1.1e-13 apart, so this tolerance demands the same value.
    EXPECT_NEAR(sol->receiverTime, 1000.0 + 5.0 / 299792458.0, 1e-15);
}

TEST_F(ZdSolutionUpdate, LargeCorrections) {
    struct Case {
        bool kfInit;
        double hor, vert;
        bool rejected, vertDropped;
    };
    // A correction is too large only when it exceeds 100 km horizontally and 1 km vertically at
    // once. With kfInit set the whole update is then rejected; without it the horizontal part is
    // applied and the vertical part dropped.
    const Case cases[] = {
        {false, 99990.0, 1001.0, false, false}, {false, 100010.0, 999.0, false, false},
        {false, 100010.0, 1001.0, false, true}, {true, 99990.0, 1001.0, false, false},
        {true, 100010.0, 999.0, false, false},  {true, 100010.0, 1001.0, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        sol->kfInit = c.kfInit ? 1 : 0;
        sol->velocityEnu[0] = sol->velocityEnu[1] = sol->velocityEnu[2] = 0.0;
        // Factors 0.6 and 0.8 make the horizontal length exactly c.hor, up to rounding.
        const double dE = c.hor * 0.6, dN = c.hor * 0.8;
        double dx[9] = {0.0, dE, dN, c.vert, 7.0, 0.5, 0.25, 0.125, 0.01};
        const bool applied = MeasUp_applyStateCorrection(3, sol.get(), dx, m->P, m->G, false);
        EXPECT_EQ(applied, !c.rejected) << c.hor << " " << c.vert;
        // The squared length is stored in a rejected update too.
        EXPECT_FLOAT_EQ(sol->horCorrSq, static_cast<float>(c.hor * c.hor));
        if (c.rejected) {
            // A rejection clears kfInit and leaves position and clock as they were.
            EXPECT_EQ(sol->kfInit, 0);
            EXPECT_EQ(sol->llh[0], 0.9);
            EXPECT_EQ(sol->llh[2], 300.0);
            EXPECT_EQ(sol->clockBias, 0.0);
            continue;
        }
        EXPECT_EQ(sol->kfInit, c.kfInit ? 1 : 0);
        EXPECT_NEAR(sol->llh[0], 0.9 - dN / perRadLat(0.9, 300.0), 1e-13);
        // Both scales come from the position before the correction. Using the new latitude would
        // shift the longitude far beyond the tolerance, as the step is about 80 km north.
        EXPECT_NEAR(sol->llh[1], 0.2 - dE / perRadLon(0.9, 300.0), 1e-13);
        // East and north velocity take their corrections in every case.
        EXPECT_DOUBLE_EQ(sol->velocityEnu[0], -0.5);
        EXPECT_DOUBLE_EQ(sol->velocityEnu[1], -0.25);
        // The clock, up velocity and clock drift are dropped together with the height.
        if (c.vertDropped) {
            EXPECT_EQ(sol->llh[2], 300.0);
            EXPECT_EQ(sol->clockBias, 0.0);
            EXPECT_EQ(sol->velocityEnu[2], 0.0);
            EXPECT_EQ(sol->clockDrift, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(sol->llh[2], 300.0 - c.vert);
            EXPECT_EQ(sol->clockBias, -7.0);
            EXPECT_DOUBLE_EQ(sol->velocityEnu[2], -0.125);
            EXPECT_DOUBLE_EQ(sol->clockDrift, -0.01);
        }
    }
}

TEST_F(ZdSolutionUpdate, ClockOffsetsBasesTroposphereAndBoot) {
    // DGPS layout: offset of constellation 3 at 9, bases 2 and 5 at 10 and 11.
    sol->nrStates = 11;
    sol->stateIndex[0].offsets[3] = {1, 9};
    sol->stateIndex[0].baseClocks[2] = {1, 10};
    sol->stateIndex[0].baseClocks[5] = {1, 11};
    sol->systemOffset[3] = 4.0;
    // Preset so that the test can see a stale mark being cleared: system 1 has no offset state in
    // this layout.
    sol->offsetCorrected[1] = 1;
    sol->baseClock[2].clock = 100.0;
    sol->baseClock[5].clock = 200.0;
    sol->clockDrift = 1.0;
    // Elements 9 to 11 belong to the offset and the two bases. The 3.0 for the receiver clock must
    // have no effect in this layout.
    double dx[12] = {0.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 0.5, 1.5, 30.0, 60.0};
    EXPECT_TRUE(MeasUp_applyStateCorrection(5, sol.get(), dx, m->P, m->G, false));
    EXPECT_EQ(sol->systemOffset[3], 2.5);
    EXPECT_EQ(sol->offsetCorrected[3], 1);
    EXPECT_EQ(sol->offsetCorrected[1], 0);
    EXPECT_EQ(sol->baseClock[2].clock, 70.0);
    EXPECT_EQ(sol->baseClock[5].clock, 140.0);
    // The bias follows the first base clock with a state, 100 - 30 = 70, and receiver time is
    // derived from it.
    EXPECT_EQ(sol->clockBias, 70.0);
    EXPECT_EQ(sol->clockDrift, 0.5);
    EXPECT_NEAR(sol->receiverTime, 1000.0 - 70.0 / 299792458.0, 1e-15);

    // PPP: the troposphere takes its correction with a plus sign.
    SetUp();
    sol->nrStates = 9;
    sol->tropoIndex = 9;
    sol->troposphere = 2.4;
    double dxp[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1};
    EXPECT_TRUE(MeasUp_applyStateCorrection(6, sol.get(), dxp, m->P, m->G, false));
    EXPECT_DOUBLE_EQ(sol->troposphere, 2.5);

    // Boot: no velocity or drift yet.
    SetUp();
    // The corrections for velocity and drift are non-zero, yet the results must be the unknown
    // marker -2e10.
    sol->boot = 1;
    double dxb[9] = {0, 1, 1, 1, 1, 0.1, 0.1, 0.1, 0.1};
    EXPECT_TRUE(MeasUp_applyStateCorrection(3, sol.get(), dxb, m->P, m->G, false));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sol->velocityEnu[i], -2e10);
        EXPECT_EQ(sol->velocityXyz[i], -2e10);
    }
    EXPECT_EQ(sol->clockDrift, -2e10);
}

TEST_F(ZdSolutionUpdate, TwoDimensionalSolutionHasNoUpVelocity) {
    // This word holds 3 for a full solution; 2 holds the height, so the up velocity becomes 0 and
    // not 3.0 - 0.5 = 2.5.
    sol->dimensionWords[1] = 2;
    sol->velocityEnu[2] = 3.0;
    double dx[9] = {0, 0, 0, 0, 0, 0.1, 0.1, 0.5, 0.0};
    EXPECT_TRUE(MeasUp_applyStateCorrection(3, sol.get(), dx, m->P, m->G, false));
    EXPECT_EQ(sol->velocityEnu[2], 0.0);
}

// ---- Prediction ---------------------------------------------------------------------

TEST_F(ZdSolutionUpdate, PredictionMovesWithTheLastVelocity) {
    struct Case {
        int solType;
        std::uint8_t moving;
        double vUp;
        float dt;
        bool moved, upMoved;
    };
    // Height moves only if the up speed exceeds 0.1 m/s in size and the interval is at most 2 s,
    // hence 0.1 against 0.11 and 2.0 against 2.5. Types 0 and 2 and a receiver not marked as
    // moving keep their position.
    const Case cases[] = {
        {3, 1, 0.1, 1.0f, true, false},  {3, 1, 0.11, 1.0f, true, true},  {3, 1, -0.11, 2.0f, true, true},
        {3, 1, 0.5, 2.5f, true, false},  // height held past 2 s
        {3, 0, 0.5, 1.0f, false, false}, {0, 1, 0.5, 1.0f, false, false}, {2, 1, 0.5, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        PosFilterReference& r = sol->reference;
        // The prediction starts from the reference, whose position differs from that of SetUp, so
        // a result based on the old sol->llh would fail.
        r.previousSolType = 3;
        r.refLlh[0] = 0.7;
        r.refLlh[1] = -1.2;
        r.refLlh[2] = 50.0;
        r.velocityEnu[0] = 10.0;
        r.velocityEnu[1] = -20.0;
        r.velocityEnu[2] = c.vUp;
        r.velocityXyz[0] = 1.0;
        r.clockBias = 1000.0;
        r.clockDrift = -3.0;
        r.systemOffset[2] = 8.0;
        r.troposphere = 2.3;
        sol->moving = c.moving;
        sol->interval = c.dt;
        zdKF_predictState(c.solType, sol.get());
        const double dt = c.dt;
        // Velocity is carried over according to the type alone: the case with moving = 0 keeps its
        // 10 m/s while its position stays.
        const bool dynamic = c.solType != 0 && c.solType != 2;
        EXPECT_EQ(sol->velocityEnu[0], dynamic ? 10.0 : 0.0);
        EXPECT_EQ(sol->velocityXyz[0], dynamic ? 1.0 : 0.0);
        if (c.moved) {
            // The north velocity is -20 m/s, so latitude falls; the scale is taken at the
            // reference position.
            EXPECT_NEAR(sol->llh[0], 0.7 - 20.0 / perRadLat(0.7, 50.0) * dt, 1e-14);
            EXPECT_NEAR(sol->llh[1], -1.2 + 10.0 / perRadLon(0.7, 50.0) * dt, 1e-14);
        } else {
            EXPECT_EQ(sol->llh[0], 0.7);
            EXPECT_EQ(sol->llh[1], -1.2);
        }
        EXPECT_DOUBLE_EQ(sol->llh[2], c.upMoved ? 50.0 + c.vUp * dt : 50.0);
        // The clock advances with its drift in each case, also where the position is held: 1000 -
        // 3 * 2.5 = 992.5 for the longest interval.
        EXPECT_DOUBLE_EQ(sol->clockBias, 1000.0 - 3.0 * dt);
        EXPECT_EQ(sol->systemOffset[2], 8.0);
        EXPECT_EQ(sol->troposphere, 2.3);
        // ECEF of the predicted position (NIMA TR8350.2 4-14).
        const double lat = sol->llh[0], lon = sol->llh[1], h = sol->llh[2];
        const double nv = kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
        EXPECT_NEAR(sol->xyz[0], (nv + h) * std::cos(lat) * std::cos(lon), 1e-6);
        EXPECT_NEAR(sol->xyz[2], (nv * (1.0 - kE2) + h) * std::sin(lat), 1e-6);
    }
}

TEST_F(ZdSolutionUpdate, PredictionOfDgpsBaseClocks) {
    PosFilterReference& r = sol->reference;
    r.clockBias = 500.0;
    r.clockDrift = 2.0;
    // Each entry pairs a clock with a station number: 120 m for station 7 and 130 m for station 9.
    r.baseClock[0] = {120.0, 7};
    r.baseClock[1] = {130.0, 9};
    sol->interval = 1.0f;
    for (PosFilterBaseClock& b : sol->baseClock) b = {0.0, -1};
    // Station 9 now sits in slot 3 but was stored in slot 1, so its clock must be found by station
    // number and not by slot.
    sol->baseClock[3].stationId = 9;
    sol->baseClock[4].stationId = 11;  // not stored
    r.previousSolType = 5;
    zdKF_predictState(5, sol.get());
    // The stored clock plus drift, 130 + 2 * 1 = 132. Station 11 has nothing stored and starts
    // from the receiver clock, 500 + 2 = 502.
    EXPECT_EQ(sol->baseClock[3].clock, 132.0);
    EXPECT_EQ(sol->baseClock[4].clock, 502.0);
    // The bias follows the base clock that was carried over, not the receiver clock of 502.
    EXPECT_EQ(sol->clockBias, 132.0);
    // After a solution of another type the stored base clocks are ignored, even for station 9, and
    // each slot starts from the receiver clock.
    r.previousSolType = 3;
    zdKF_predictState(5, sol.get());
    for (const PosFilterBaseClock& b : sol->baseClock) EXPECT_EQ(b.clock, 502.0);
    EXPECT_EQ(sol->clockBias, 502.0);
}

// ---- Least squares through the host ---------------------------------------------------

TEST_F(ZdSolutionUpdate, NoiseFreeEpochFromTenKilometresConvergesWithinFourPasses) {
    kel::test::SimConfig config;
    config.week = 1865;
    config.firstTow = 262800.0;
    config.rover.present = true;
    const double truthXyz[3] = {-1882182.8402, -4464343.6597, 4136557.1040};
    std::memcpy(config.rover.xyz, truthXyz, sizeof truthXyz);
    config.rover.clockBias = 35000.0;
    config.rover.clockDrift = 4.0;
    config.rover.velocityEnu[0] = 3.0;
    config.rover.velocityEnu[1] = -2.0;
    // With these errors off, what remains after a pass comes from linearisation alone.
    config.ionosphere = config.troposphere = config.noise = false;
    kel::test::GnssSimulator sim(config);
    ASSERT_TRUE(sim.ok());
    auto record = std::make_unique<MeasEpochRecord>();
    kel::test::SimTruth truth;
    sim.epoch(0, record.get(), nullptr, &truth);
    const auto& sats = truth.rover.sats[0];
    // Four satellites would just determine position and clock; six leave some redundancy.
    ASSERT_GE(sats.size(), 6u);

    // Start 10 km east and north of the truth, clock and drift unknown.
    Xyz start(truthXyz[0], truthXyz[1], truthXyz[2]);
    Llh truthLlh;
    GT_convertXyzToLlh(&start, &truthLlh);
    // Offsets of 6 km and 8 km make 10 km horizontally, with another 500 m in height.
    sol->llh[0] = truthLlh.x + 6000.0 / perRadLat(truthLlh.x, truthLlh.z);
    sol->llh[1] = truthLlh.y - 8000.0 / perRadLon(truthLlh.x, truthLlh.z);
    sol->llh[2] = truthLlh.z + 500.0;
    sol->clockBias = 0.0;
    sol->clockDrift = 0.0;
    sol->time = truth.time;

    auto work = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(work.get());
    // The position is within 1 mm after at most four passes; the velocity,
    // whose line of sight through 3 km/s satellite velocities needs the
    // position first, is checked after the fourth.
    int passesNeeded = 0;
    double err = 1e9;
    for (int pass = 1; pass <= 4; ++pass) {
        // Frame, ECEF position and rotated velocity are rebuilt in each pass, because the
        // corrections are in the local axes of the current position.
        GT_LocalFrame frame;
        GT_computeLocalFrame(sol->llh[0], sol->llh[1], &frame);
        const Llh llh(sol->llh[0], sol->llh[1], sol->llh[2]);
        Xyz x;
        GT_convertLlhToXyz(&frame, &llh, &x);
        double velXyz[3];
        GT_rotateEnuToXyz(&frame, sol->velocityEnu, velXyz);
        // The observations are summed into these, so without clearing them the rows of the
        // previous pass, taken at another position, would count again.
        Math_zeroMatrix(work->normal, 8, 8);
        Math_zeroVector(work->rhs, 8);
        int r = 0;
        for (const auto& s : sats) {
            // Corrected code and range rate from the truth: geometric range
            // plus receiver clock, range rate plus drift.
            const double d[3] = {s.position[0] - truthXyz[0], s.position[1] - truthXyz[1],
                                 s.position[2] - truthXyz[2]};
            const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double* trueVel = truth.rover.velocity;
            double rate = 0.0, rateNow = 0.0;
            const double e[3] = {s.position[0] - x.x, s.position[1] - x.y, s.position[2] - x.z};
            const double rhoNow = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            for (int k = 0; k < 3; ++k) {
                // Relative velocity projected on the line of sight gives the range rate; rateNow
                // does the same from the current estimate.
                rate += (s.velocity[k] - trueVel[k]) * d[k] / rho;
                rateNow += (s.velocity[k] - velXyz[k]) * e[k] / rhoNow;
            }
            FilterMeas meas{};
            // Observed minus computed, with the current clock on the computed side, so the
            // residual goes to zero as the solution converges.
            meas.codeRes.residual = (rho + truth.rover.clockBias) - (rhoNow + sol->clockBias);
            meas.dopplerRes.residual = (rate + truth.rover.clockDrift) - (rateNow + sol->clockDrift);
            // Points from the receiver to the satellite. As corrections are subtracted, the
            // residual equals u times the position correction minus the clock correction, which
            // matches a row of u and -1.
            const double u[3] = {e[0] / rhoNow, e[1] / rhoNow, e[2] / rhoNow};
            double los[3];
            GT_rotateXyzToEnu(u, &frame, los);
            MeasUp_addCodeDopplerObservation(los, 1.0, 0.01, true, true, kZdNoState, kZdNoState, meas,
                                             work->normal, work->rhs, work->design, ++r);
        }
        // No prediction has been made, so the epoch is solved from its own normal equations.
        std::uint8_t kfInit = 0;
        ASSERT_TRUE(MeasUp_estimateStateCorrection(&kfInit, work->normal, work->predicted, work->scratch,
                                                   work->rhs, 8, work->covariance, work->correction));
        ASSERT_TRUE(MeasUp_applyStateCorrection(3, sol.get(), work->correction, work->covariance,
                                                work->covariance, false));
        err = std::sqrt((sol->xyz[0] - truthXyz[0]) * (sol->xyz[0] - truthXyz[0]) +
                        (sol->xyz[1] - truthXyz[1]) * (sol->xyz[1] - truthXyz[1]) +
                        (sol->xyz[2] - truthXyz[2]) * (sol->xyz[2] - truthXyz[2]));
        // Keeps the first pass that reaches 1 mm; later passes do not change it.
        if (err < 1e-3 && passesNeeded == 0) passesNeeded = pass;
    }
    // The neglected second-order term is about (10 km)^2 / (2 * 20,000 km) = 2.5 m, far above 1
    // mm, so a single pass cannot be enough.
    EXPECT_GE(passesNeeded, 2);  // 10 km is beyond one linearisation
    EXPECT_LE(passesNeeded, 4);
    EXPECT_LT(err, 1e-3);
    EXPECT_NEAR(sol->clockBias, truth.rover.clockBias, 1e-3);
    // ECEF velocity is checked besides the east and north components, so its conversion from the
    // local frame is covered too.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sol->velocityXyz[k], truth.rover.velocity[k], 1e-6) << k;
    EXPECT_NEAR(sol->velocityEnu[0], 3.0, 1e-6);
    EXPECT_NEAR(sol->velocityEnu[1], -2.0, 1e-6);
    EXPECT_NEAR(sol->clockDrift, truth.rover.clockDrift, 1e-6);
}

TEST_F(ZdSolutionUpdate, UpdatesTakeNothingFromTheHeap) {
    // The large structures are allocated here, ahead of the first count, so they do not enter the
    // comparison.
    auto work = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(work.get());
    auto state = std::make_unique<PosFilterState>();
    PosFilterConfig config{};
    config.dynamicsLevel = 2;
    config.criticalAlpha = 3.29;
    config.criticalSum = 4.13;
    sol->kfInit = 1;
    sol->interval = 1.0f;
    sol->moving = 1;
    // The time update loads its covariance from the solution, so a stored covariance with positive
    // variances and its type must be there first.
    for (int i = 1; i <= 8; ++i) zdCov_basic(&sol->cov, i, i) = 10.0;
    sol->cov.solType = 3;
    // Six unit vectors, enough to determine position, clock, velocity and drift.
    const double los[6][3] = {{0.6, 0.0, 0.8},  {0.0, 0.6, 0.8},   {-0.6, 0.0, 0.8},
                              {0.0, -0.6, 0.8}, {0.36, 0.48, 0.8}, {-0.48, 0.36, 0.8}};
    // From here to the second count a whole epoch runs in filter order: prediction, time update,
    // observations, estimate, a-posteriori residual and correction.
    const long before = kel::test::heapAllocations();
    zdKF_predictState(3, sol.get());
    zdKF_kalmanTimeUpdate(3, sol.get(), &config, work.get(), false);
    Math_zeroMatrix(work->normal, 8, 8);
    Math_zeroVector(work->rhs, 8);
    FilterMeas meas{};
    meas.codeRes.residual = 1.0;
    meas.dopplerRes.residual = 0.01;
    for (int r = 1; r <= 6; ++r)
        MeasUp_addCodeDopplerObservation(los[r - 1], 4.0, 0.01, true, true, kZdNoState, kZdNoState, meas,
                                         work->normal, work->rhs, work->design, r);
    // Set this time, so the estimate also takes in the predicted covariance from the time update
    // above.
    std::uint8_t kfInit = 1;
    const bool solved = MeasUp_estimateStateCorrection(&kfInit, work->normal, work->predicted, work->scratch,
                                                       work->rhs, 8, work->covariance, work->correction);
    MeasUpAPostInput in{3,
                        work->correction,
                        work->design,
                        1,
                        work->covariance,
                        work->covariance,
                        0,
                        kZdNoState,
                        kZdNoState,
                        kZdNoState,
                        100.0,
                        5,
                        true};
    float rel[3] = {0.0f, 0.0f, 0.0f};
    MeasPostStats stats{};
    stats.var = 4.0f;
    double sumSq = 0.0, sumW = 0.0;
    std::uint8_t skipped = 0;
    MeasUp_computeAPostResZD(in, config, rel, meas.codeRes, &stats, &sumSq, &sumW, state.get(), &skipped);
    const bool applied = MeasUp_applyStateCorrection(3, sol.get(), work->correction, work->covariance,
                                                     work->covariance, false);
    // Read before the first EXPECT, since the test macros may allocate themselves; for the same
    // reason the results are kept in variables.
    const long after = kel::test::heapAllocations();
    EXPECT_TRUE(solved);
    EXPECT_TRUE(applied);
    EXPECT_EQ(after, before);
}

}  // namespace
