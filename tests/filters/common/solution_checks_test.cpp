// Solution checks of the filters: the least-squares geodetic position
// covariance, pole crossing, velocity limits, position availability, the
// base position, clock jumps and Doppler consistency.
#include "engine/filters/common/solution_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/runtime/trace.h"
#include "tests/filters/common/gen_kf_set_fixture.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// ---- least-squares covariance ---------------------------------------------------

// Normal matrix of n states: A^T A + I of a fixed pseudo-random A (upper
// triangle stored).
Dense spdNormal(int n, unsigned seed) {
    // The generator is created from the seed inside the call, so a test gets the same matrix
    // whatever ran before it.
    std::mt19937 rng(seed);
    return randomSpd(n, rng);
}

// A test loads a normal matrix into n_, lets genKF_computeLSQGeodPosCov write into g_, and
// compares g_ with the dense inverse of just those states that should take part.
class GenKfLsqCovTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        // The handles are made from the member blocks, so nb_ and gb_ have to stay alive for as
        // long as n_ and g_ are used.
        n_ = NavMatrix_init35x35(&nb_);
        g_ = NavMatrix_init35x35(&gb_);
    }
    // Shifts the 0-based dense matrix to the 1-based filter layout, so a[0][2] lands in n_[1][3].
    // The lower triangle is not filled, so the expected results rest on the upper one.
    void load(const Dense& a) {
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = i; j < a.size(); ++j) n_[i + 1][j + 1] = a[i][j];
    }
    // The dense inverse of the sub-matrix of the given 1-based states.
    static Dense subInverse(const Dense& a, const std::vector<int>& idx, int bumped = -1) {
        // Rows and columns of absent states are struck out before inverting. This differs from
        // inverting the full matrix and picking entries, which would let the absent states inflate
        // the covariance.
        Dense s = denseZeros(static_cast<int>(idx.size()), static_cast<int>(idx.size()));
        for (std::size_t i = 0; i < idx.size(); ++i)
            for (std::size_t j = 0; j < idx.size(); ++j) s[i][j] = a[idx[i] - 1][idx[j] - 1];
        // bumped is a state number, not a position in idx; the default -1 matches no state. The
        // 4e6 goes on the diagonal before the inversion, as extra weight on that state.
        for (std::size_t i = 0; i < idx.size(); ++i)
            if (idx[i] == bumped) s[i][i] += 4e6;
        return denseInverse(s);
    }
    // Entry (i, j) of the dense inverse is looked up in g_ at the states at[i] and at[j]. The
    // tolerance is absolute for small values and relative for large ones.
    void expectBlock(const Dense& inv, const std::vector<int>& idx, const std::vector<int>& at) {
        for (std::size_t i = 0; i < idx.size(); ++i)
            for (std::size_t j = i; j < idx.size(); ++j) {
                // The smaller index becomes the row, which keeps the look-up in the upper triangle
                // even if the list is not sorted.
                const int r = std::min(at[i], at[j]);
                const int c = std::max(at[i], at[j]);
                EXPECT_NEAR(g_[r][c], inv[i][j], 1e-9 * (1.0 + std::fabs(inv[i][j]))) << r << "," << c;
            }
    }
    NavMatrixBlock35x35 nb_{}, gb_{};
    NavMatrix n_ = nullptr, g_ = nullptr;
};

TEST_F(GenKfLsqCovTest, ThreeDimensionalWithExtraStates) {
    const Dense a = spdNormal(10, 7);
    load(a);
    ASSERT_TRUE(genKF_computeLSQGeodPosCov(3, 8, 10, 4, n_, g_, 3));
    // The position states 1 to 3 and clock state 4 are joined by the states above the normal size:
    // 8 of 10 leaves 9 and 10. States 5 to 8 take no part.
    const std::vector<int> idx = {1, 2, 3, 4, 9, 10};
    expectBlock(subInverse(a, idx), idx, idx);
    for (int j = 5; j <= 8; ++j) EXPECT_EQ(g_[1][j], 0.0);
}

TEST_F(GenKfLsqCovTest, TwoDimensionalLeavesTheHeightOut) {
    const Dense a = spdNormal(9, 11);
    load(a);
    ASSERT_TRUE(genKF_computeLSQGeodPosCov(2, 8, 9, 4, n_, g_, 3));
    // State 3 drops out in two dimensions, and 9 states with a normal size of 8 leave one extra,
    // state 9.
    const std::vector<int> idx = {1, 2, 4, 9};
    expectBlock(subInverse(a, idx), idx, idx);
    // The min and max walk down column 3 to the diagonal and then along row 3, which covers every
    // upper-triangle entry of the height.
    for (int j = 1; j <= 9; ++j) EXPECT_EQ(g_[std::min(3, j)][std::max(3, j)], 0.0) << j;
}

TEST_F(GenKfLsqCovTest, DgpsBaseClockIsRegularised) {
    const Dense a = spdNormal(10, 5);
    load(a);
    ASSERT_TRUE(genKF_computeLSQGeodPosCov(3, 8, 10, 9, n_, g_, 5));
    // State 4 stays in the set although the clock argument is now 9. State 9 would belong as an
    // extra state anyway; the difference is the added diagonal weight.
    const std::vector<int> idx = {1, 2, 3, 4, 9, 10};
    expectBlock(subInverse(a, idx, 9), idx, idx);
}

TEST_F(GenKfLsqCovTest, FixedPositionAndSingular) {
    const Dense a = spdNormal(10, 3);
    load(a);
    // One non-extra state (normal size 3 of 10 states: 2 extra): clock and extras only.
    ASSERT_TRUE(genKF_computeLSQGeodPosCov(3, 3, 10, 4, n_, g_, 0));
    const std::vector<int> idx = {4, 9, 10};
    expectBlock(subInverse(a, idx), idx, idx);
    EXPECT_FALSE(genKF_computeLSQGeodPosCov(3, 3, 10, 4, n_, g_, 3));  // other SOLTYPEs return at once
    // Size 8 and type 3 were accepted in the first test, so the refusal below has to come from the
    // zero matrix, which has no inverse.
    Math_zeroMatrix(n_, 35, 35);
    EXPECT_FALSE(genKF_computeLSQGeodPosCov(3, 8, 8, 4, n_, g_, 3));
}

// ---- position, velocity and base -------------------------------------------------

TEST(GenKfPosition, PoleAndLongitudeFolding) {
    const double pi = 3.141592653589793;
    // The latitude is 0.1 rad beyond the north pole. It reflects to pi/2 - 0.1 and the longitude
    // turns by pi; east and north point the opposite way on the far side, so both velocities
    // change sign.
    double llh[3] = {pi / 2 + 0.1, 0.2, 100.0};
    double ve = 1.0, vn = 2.0;
    genKF_crossPoleChecking(llh, &ve, &vn);
    EXPECT_NEAR(llh[0], pi / 2 - 0.1, 1e-12);
    EXPECT_NEAR(llh[1], 0.2 + pi - 2 * pi, 1e-12);  // then folded back into [-pi, pi]
    EXPECT_EQ(ve, -1.0);
    EXPECT_EQ(vn, -2.0);
    // Here -3.0 + pi is about 0.14, already within range, so the half turn needs no further
    // folding.
    double south[3] = {-(pi / 2 + 0.1), -3.0, 0.0};
    genKF_crossPoleChecking(south, &ve, &vn);
    EXPECT_NEAR(south[0], -(pi / 2 - 0.1), 1e-12);
    EXPECT_NEAR(south[1], -3.0 + pi, 1e-12);
    // With a latitude inside the poles just the longitude is folded: 3.5 becomes about -2.78.
    double lon[3] = {0.5, 3.5, 0.0};
    genKF_crossPoleChecking(lon, &ve, &vn);
    EXPECT_NEAR(lon[1], 3.5 - 2 * pi, 1e-12);
    EXPECT_EQ(lon[0], 0.5);
    double west[3] = {0.5, -3.5, 0.0};
    genKF_crossPoleChecking(west, &ve, &vn);
    EXPECT_NEAR(west[1], -3.5 + 2 * pi, 1e-12);
}

TEST(GenKfPosition, VelocityLimits) {
    struct Row {
        bool invalid;
        double e, n, u;
        bool ok;
    };
    // The vertical limit includes 25.0 and holds for both signs. The rows with 115 and 115.01
    // north have horizontal speeds of about 230.705 and 230.710, so the limit they test falls
    // between these. A set invalid flag rejects even zero velocity.
    const Row rows[] = {
        {false, 0, 0, 25.0, true},   {false, 0, 0, 25.01, false},     {false, 0, 0, -25.01, false},
        {false, 200, 115, 25, true}, {false, 200, 115.01, 25, false}, {true, 0, 0, 100, false},
        {true, 0, 0, 0, false},
    };
    for (const Row& r : rows) EXPECT_EQ(genKF_checkVelocityLimits(r.invalid, r.e, r.n, r.u), r.ok) << r.u;
    auto s = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    // The first speed is exactly 600 and is not flagged; 360 and 480 also give 600, and the 0.001
    // up tips it over. The third row relies on the flag left by the second, so the order matters.
    const double v[][3] = {{600, 0, 0}, {360, 480, 0.001}, {-2e10, 900, 0}};
    const std::uint8_t flag[] = {0, 1, 1};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) s->velocityEnu[i] = v[k][i];
        genKF_velocityAboveLimit(s.get());
        EXPECT_EQ(s->speedLimited, flag[k]) << k;  // an unknown component keeps the flag
    }
}

TEST(GenKfPosition, PositionIsAvailable) {
    // A z of 0.1 is dropped, since 25.01 would otherwise exceed 25, while 0.11 does count. The
    // comparison is strict: a sum equal to the threshold is not available.
    const double a[3] = {3.0, 4.0, 0.1};   // 25, z not counted
    const double b[3] = {3.0, 4.0, 0.11};  // 25.0121
    const double c[3] = {0.6, 0.8, 0.0};   // 1 in single precision: 1.0000000xx
    EXPECT_FALSE(genKF_positionIsAvailable(25.0, a, 0));
    EXPECT_TRUE(genKF_positionIsAvailable(25.0, b, 0));
    EXPECT_TRUE(genKF_positionIsAvailable(24.9, a, 0));
    EXPECT_TRUE(genKF_positionIsAvailable(1e6, a, 1));  // mode 1: threshold 1
    // Whether the rounded squares exceed 1 depends on single-precision arithmetic, so the
    // expectation repeats that arithmetic instead of fixing an answer.
    const float cx = 0.6f, cy = 0.8f;
    EXPECT_EQ(genKF_positionIsAvailable(1.0, c, 0), static_cast<double>(cx * cx + cy * cy) > 1.0);
}

TEST(GenKfPosition, BasePositionAtTheEpoch) {
    auto base = std::make_unique<BaseStation>();
    std::memset(static_cast<void*>(base.get()), 0, sizeof *base);
    auto sol = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(sol.get()), 0, sizeof *sol);
    // A station at 45 N 10 E, 200 m (ECEF from the WGS84 closed form).
    const double lat = 0.7853981633974483, lon = 0.17453292519943295, h = 200.0;
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    // Radius of curvature in the prime vertical, needed to turn the geodetic coordinates into
    // ECEF.
    const double nR = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    base->positionValid = 1;
    base->reference.l1.phaseCentre =
        Xyz((nR + h) * std::cos(lat) * std::cos(lon), (nR + h) * std::cos(lat) * std::sin(lon),
            (nR * (1 - e2) + h) * std::sin(lat));
    // Meridian radius plus height, which converts metres north into radians of latitude. For 0.11
    // m/s over 5 s, 0.55 m is about 8.6e-8 rad.
    const double mLat = a * (1 - e2) / std::pow(1 - e2 * std::sin(lat) * std::sin(lat), 1.5) + h;
    const double mLon = (nR + h) * std::cos(lat);
    struct Row {
        double vn, dt;
        bool moved;
    };
    // The base is carried forward at 0.11 m/s but not at 0.09, and up to an age of 10.0 s
    // inclusive but not at 10.5.
    const Row rows[] = {{0.11, 5.0, true}, {0.09, 5.0, false}, {0.11, 10.0, true}, {0.11, 10.5, false}};
    for (const Row& r : rows) {
        sol->time = 1000.0;
        sol->velocityEnu[0] = 0.0;
        sol->velocityEnu[1] = r.vn;
        sol->velocityEnu[2] = 0.0;
        // Both cache flags are cleared so that a position stored for one row cannot answer for the
        // next.
        base->currentCacheValid = 0;
        base->l1CacheValid = 0;
        double llh[3], xyz[3];
        ASSERT_TRUE(genKF_computeBasePosition(1000.0 + r.dt, sol.get(), base.get(), llh, xyz));
        EXPECT_NEAR(llh[0], lat + (r.moved ? r.dt * r.vn / mLat : 0.0), 1e-12) << r.vn << " " << r.dt;
        EXPECT_NEAR(llh[1], lon, 1e-12);
        EXPECT_NEAR(llh[2], h, 1e-6);
        const double moved = std::sqrt(std::pow(xyz[0] - base->reference.l1.phaseCentre.x, 2) +
                                       std::pow(xyz[1] - base->reference.l1.phaseCentre.y, 2) +
                                       std::pow(xyz[2] - base->reference.l1.phaseCentre.z, 2));
        EXPECT_NEAR(moved, r.moved ? r.dt * r.vn : 0.0, 1e-5);  // the geodetic round trip is good to 1e-6 m
        EXPECT_EQ(base->currentPosition.x, xyz[0]);
        EXPECT_EQ(base->currentCacheValid, 1);
    }
    (void)mLon;
    // The last row left currentCacheValid at 1, so this also shows that a stored position does not
    // stand in for a station without a valid one.
    base->positionValid = 0;
    double llh[3], xyz[3];
    EXPECT_FALSE(genKF_computeBasePosition(1000.0, sol.get(), base.get(), llh, xyz));
}

TEST_F(GenKfSetTest, ClockJumpAbsorption) {
    struct Row {
        const char* name;
        double codeRes[4];
        double dopRes[4];
        bool codeAbsorbed, dopplerAbsorbed;
    };
    // Code residuals must lie less than 50 from the 300 m jump: 349.9 and 251 pass, 250 does not.
    // Doppler residuals pass at 1.0 from 12 and fail at 1.1. One outlier blocks its own kind, but
    // code and Doppler are decided separately.
    const Row rows[] = {
        {"common 300 m and 12 m/s", {290, 310, 349.9, 251}, {12, 12.5, 11.2, 13}, true, true},
        {"one code 60 m off", {300, 300, 360, 300}, {12, 12, 12, 12}, false, true},
        {"one code at 250 m", {300, 300, 250, 300}, {0, 0, 0, 0}, false, false},
        {"one Doppler 1.1 off", {0, 0, 0, 0}, {12, 13.1, 12, 12}, false, false},
    };
    for (const Row& r : rows) {
        // The fixture is set up again for each row, because an absorbed jump changes the residuals
        // in place.
        SetUp();
        start(2);
        FilterMeas* n[4];
        for (int b = 0; b < 4; ++b) n[b] = addSig(b, 0, true, true);
        finish();
        // Just this phase is marked as used, so its residual alone follows the code jump, 7 - 300
        // = -293, and the other three keep 7.
        n[1]->phaseUsed = 1;
        auto sol = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(sol.get()), 0, sizeof *sol);
        sol->clockBias = 5.0;
        sol->clockDrift = 1.0;
        sol->baseClock[3].clock = 2.0;
        for (int b = 0; b < 4; ++b) {
            n[b]->codeRes = {1, r.codeRes[b]};
            n[b]->phaseRes = {1, 7.0};
            n[b]->dopplerRes = {1, r.dopRes[b]};
        }
        EXPECT_EQ(genKF_absorbClockJump(300.0, 12.0, &fd(2), sol.get()), r.codeAbsorbed || r.dopplerAbsorbed)
            << r.name;
        EXPECT_EQ(sol->clockBias, r.codeAbsorbed ? 305.0 : 5.0) << r.name;
        EXPECT_EQ(sol->baseClock[3].clock, r.codeAbsorbed ? 302.0 : 2.0) << r.name;
        // A base clock that was zero is shifted too, not just the one set above.
        EXPECT_EQ(sol->baseClock[0].clock, r.codeAbsorbed ? 300.0 : 0.0) << r.name;
        EXPECT_EQ(sol->clockDrift, r.dopplerAbsorbed ? 13.0 : 1.0) << r.name;
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(n[b]->codeRes.residual, r.codeRes[b] - (r.codeAbsorbed ? 300.0 : 0.0)) << r.name;
            EXPECT_EQ(n[b]->dopplerRes.residual, r.dopRes[b] - (r.dopplerAbsorbed ? 12.0 : 0.0)) << r.name;
            EXPECT_EQ(n[b]->phaseRes.residual, b == 1 && r.codeAbsorbed ? -293.0 : 7.0) << r.name;
        }
    }
    // An empty set absorbs nothing.
    SetUp();
    start(2);
    finish();
    // An empty list has no residual that could fail the limits, so it needs its own answer;
    // otherwise the clock would be moved without evidence.
    fd(2).measHead = nullptr;
    auto sol = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(sol.get()), 0, sizeof *sol);
    EXPECT_FALSE(genKF_absorbClockJump(300.0, 12.0, &fd(2), sol.get()));
    EXPECT_EQ(sol->clockBias, 0.0);
}

TEST_F(GenKfSetTest, DopplerConsistency) {
    struct Row {
        const char* name;
        std::vector<double> res;
        bool inconsistent;
    };
    // sigma 0.1 m/s: 3 sigma = 0.3. Statistic sqrt(sum (r - mean)^2) / count.
    const Row rows[] = {
        {"consistent", {0.01, -0.01, 0.02, 0.0, 0.01}, false},
        {"three beyond 3 sigma, rms 0.102", {0, 0, 0, 0.5, 0.5, 0.5}, true},
        {"two beyond 3 sigma", {0, 0, 0, 0, 0.5, 0.5}, false},
        {"fewer than 3 consistent", {0.0, 0.001}, true},
        {"3 consistent of 5", {0, 0, 0, 0.5, 0.5}, false},
        {"2 consistent of 4, tiny rms", {0, 0, 0.31, 0.31}, true},
        {"residuals of 400 and code residuals of 200 are left out", {0, 0, 0, 400, 0}, false},
    };
    // The raw residual is held against 3 sigma: in the tiny-rms row 0.31 counts as beyond, though
    // it is 0.155 from the mean. Fewer than three within 3 sigma is inconsistent by itself. Two
    // beyond are tolerated even at a statistic of 0.11 ({0, 0, 0, 0.5, 0.5}), while three beyond
    // at 0.102 are not.
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (std::size_t b = 0; b < r.res.size(); ++b) {
            FilterMeas* m = addSig(static_cast<int>(b), 0, true, true);
            m->dopplerRes = {1, r.res[b]};
            m->codeRes = {1, 1.0};
            // The variance is sigma squared, so 0.01 gives the sigma of 0.1 and the limit of 0.3
            // used in the rows.
            m->dopplerPost.var = 0.01f;
        }
        finish();
        // The extra step is selected by the row's name, so rewording that name would silently drop
        // it. Leaving out the 400 residual and the list's last node keeps three of five, just
        // enough to be consistent.
        if (std::string(r.name).find("code residuals") != std::string::npos) {
            // Another satellite with a 200 m code residual: left out as well.
            FilterMeas* m = nullptr;
            for (FilterMeas* n = fd(2).measHead; n != nullptr; n = n->next) m = n;
            m->codeRes.residual = 200.0;
        }
        EXPECT_EQ(genKF_checkDopplerConsistency(state_.get(), 2), r.inconsistent) << r.name;
    }
    SetUp();
    start(2);
    finish();
    // An empty set is not reported as inconsistent, unlike a set of two good residuals.
    fd(2).measHead = nullptr;
    EXPECT_FALSE(genKF_checkDopplerConsistency(state_.get(), 2));
}

}  // namespace
}  // namespace kel::test
