// Time update of the zero-difference filters against dense references
// formed in the test: P- = Phi P Phi^T + Q, with Phi the constant-velocity
// transition and Q the white-acceleration and two-state clock noise
// (position S tau^3/3, position/velocity S tau^2/2, velocity S tau; clock
// S_b tau + S_d tau^3/3, clock/drift S_d tau^2/2, drift S_d tau).
#include "engine/filters/zd/zd_time_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/zd/zd_covariance_store.h"
#include "tests/support/dense_matrix.h"

using kel::test::Dense;
using kel::test::denseZeros;

namespace {

// The fixture supplies a filter with a known stored covariance, and each test changes a few
// inputs, calls run() and compares the predicted matrix with one built densely beside it. Inputs
// go in before run(), and pm() is meaningful only after it. `basic` keeps a 0-based copy of what
// the 1-based store was given, so expected values come from the same numbers without passing
// through the filter. The time update leaves the stored covariance as it was, so repeated runs
// predict from the same start.
struct TimeUpdateFixture {
    std::unique_ptr<PosFilterWorkArea> work;
    std::unique_ptr<PosFilterSolution> sol;
    PosFilterConfig config{};
    Dense basic;  // stored covariance of states 1-8 (0-based)

    explicit TimeUpdateFixture(int n = 8, unsigned seed = 122) {
        work = std::make_unique<PosFilterWorkArea>();
        PosFilter_initWorkMatrices(work.get());
        sol = std::make_unique<PosFilterSolution>();
        // 0xFF with 0xFFFF or -1 marks an entry without a state. Zeroed entries would not carry
        // these markers, so the tables are filled before a test adds its own states.
        for (PosFilterStateIndexTable& t : sol->stateIndex) {
            for (PosFilterOffsetIndex& o : t.offsets) o = {0xFF, 0xFFFF};
            for (PosFilterBaseClockIndex& b : t.baseClocks) b = {0xFF, -1};
        }
        sol->nrStates = n;
        sol->tropoIndex = 255;
        std::mt19937 rng(seed);
        basic = kel::test::randomSpd(8, rng);
        // Only the upper triangle is written, from the symmetric matrix in `basic`.
        for (int i = 1; i <= 8; ++i)
            for (int j = i; j <= 8; ++j) zdCov_basic(&sol->cov, i, j) = basic[i - 1][j - 1];
        config.dynamicsLevel = 2;
        // The stored type matches the type most tests run. A run with another type counts as a
        // type change, which brings extra variance: 3600 on the clock for types 1, 4, 5 and 6
        // after a stored 3.
        sol->cov.solType = 3;
        sol->interval = 2.0f;
        sol->moving = 1;
    }

    // States are numbered from 1, as in pm(), and must not exceed the n given to the constructor.
    void setOffset(int c, int state) {
        sol->stateIndex[0].offsets[c] = {1, static_cast<std::uint16_t>(state)};
    }
    void setBase(int k, int state) { sol->stateIndex[0].baseClocks[k] = {1, state}; }

    void run(int solType, bool ppp = false) {
        zdKF_kalmanTimeUpdate(solType, sol.get(), &config, work.get(), ppp);
    }
    double pm(int i, int j) const { return work->predicted[i][j]; }
};

// Phi P Phi^T of the basic states (0-based).
Dense propagate(const Dense& p, double dt, bool moving) {
    // In 0-based order, 0-2 are position, 3 is the clock, 4-6 velocity and 7 drift, hence the step
    // of 4 between a state and its rate. A rover at rest loses the velocity coupling but keeps the
    // clock/drift one.
    Dense phi = kel::test::denseIdentity(8);
    if (moving)
        for (int i = 0; i < 3; ++i) phi[i][i + 4] = dt;
    phi[3][7] = dt;
    return kel::test::denseMultiply(kel::test::denseMultiply(phi, p), kel::test::denseTranspose(phi));
}

// Q of the basic states from the densities.
Dense noise(double sh, double sv, double sb, double sd, double dt) {
    // Noise grows with the length of the interval, so -1 s gives the same Q as +1 s, while
    // propagate() keeps the sign. For a density of 2500 over 2 s the position variance gains 2500
    // * 8 / 3 = 6666.7, the cross term 5000 and the velocity variance 5000.
    const double t = std::fabs(dt);
    Dense q = denseZeros(8, 8);
    const double s[3] = {sh, sh, sv};
    for (int i = 0; i < 3; ++i) {
        q[i][i] = s[i] * t * t * t / 3.0;
        q[i][i + 4] = q[i + 4][i] = s[i] * t * t / 2.0;
        q[i + 4][i + 4] = s[i] * t;
    }
    q[3][3] = sb * t + sd * t * t * t / 3.0;
    q[3][7] = q[7][3] = sd * t * t / 2.0;
    q[7][7] = sd * t;
    return q;
}

void expectBasic(const TimeUpdateFixture& f, const Dense& want, const char* name) {
    for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j) {
            const double w = want[i - 1][j - 1];
            // The tolerance is absolute up to a magnitude of 1 and relative above it, since
            // entries range from well below 1 to many thousands.
            EXPECT_NEAR(f.pm(i, j), w, 1e-12 * std::max(1.0, std::fabs(w)))
                << name << " (" << i << "," << j << ")";
        }
}

TEST(ZdTimeUpdate, PredictedCovarianceEqualsDenseFormForEveryDensityCase) {
    // After 30 static epochs the density falls linearly: at 100 epochs it is 0.0025 - 70 *
    // 4.210526e-6 = about 0.002205. It is formed in float so that its rounding is that of single
    // precision.
    const float staticS = 0.0025f - 4.210526e-6f * static_cast<float>(100 - 30);
    struct Case {
        const char* name;
        int solType;
        std::uint8_t level, clockModel, moving;
        std::uint32_t staticEpochs;
        bool ppp;
        double sh, sv, sb, sd;
        double clockExtra;  // added to the clock variance
    };
    // The rows also pin which input wins. Type 1 at rest keeps the densities of its dynamics level
    // instead of the static ones. The ppp flag replaces the level's densities for type 6, but for
    // type 5 neither the flag nor clock model 9 changes anything.
    const Case cases[] = {
        {"High", 3, 1, 0, 1, 0, false, 2500.0, 100.0, 0.0533, 0.16, 0.0},
        {"Moderate", 3, 2, 0, 1, 0, false, 4.0, 1.0, 0.0533, 0.16, 0.0},
        {"Low", 3, 3, 0, 1, 0, false, 0.25, 0.01, 0.0533, 0.16, 0.0},
        {"static 10", 3, 2, 0, 0, 10, false, 0.0025f, 0.0025f, 0.0533, 0.16, 0.0},
        {"static 100", 3, 2, 0, 0, 100, false, staticS, staticS, 0.0533, 0.16, 0.0},
        {"static SOLTYPE 1", 1, 1, 0, 0, 100, false, 2500.0, 100.0, 0.0533, 0.16, 3600.0},
        {"clock model 8", 4, 2, 8, 1, 0, false, 4.0, 1.0, 100.0, 10000.0, 3600.0},
        {"PPP clock 9", 6, 3, 9, 1, 0, false, 0.25, 0.01, 1.0, 3.0, 3600.0},
        {"PPP special", 6, 3, 9, 1, 0, true, 100000.0, 100000.0, 1.0, 3.0, 3600.0},
        {"clock 9 not PPP", 5, 1, 9, 1, 0, true, 2500.0, 100.0, 0.0533, 0.16, 3600.0},
    };
    for (const Case& c : cases) {
        // A new fixture for each interval keeps noise terms stored by an earlier run from being
        // reused.
        for (float dt : {2.0f, -1.0f, 0.5f}) {
            TimeUpdateFixture f;
            f.config.dynamicsLevel = c.level;
            f.config.clockModel = c.clockModel;
            f.sol->moving = c.moving;
            f.sol->staticEpochs = c.staticEpochs;
            f.sol->interval = dt;
            f.sol->kfInit = 1;
            f.run(c.solType, c.ppp);
            Dense want =
                kel::test::denseAdd(propagate(f.basic, dt, c.moving != 0), noise(c.sh, c.sv, c.sb, c.sd, dt));
            want[3][3] += c.clockExtra;
            expectBasic(f, want, c.name);
            EXPECT_EQ(f.sol->kfInit, 1);
        }
    }
}

TEST(ZdTimeUpdate, FixedPositionTypesHoldPositionAndVelocityVariance) {
    for (int solType : {0, 2}) {
        TimeUpdateFixture f;
        f.sol->moving = 0;
        f.sol->cov.solType = solType;
        // The second pass expects the same matrix as the first, so neither the held variances nor
        // the added clock variance may pile up from epoch to epoch.
        for (int epoch = 0; epoch < 2; ++epoch) {
            f.run(solType);
            Dense want =
                kel::test::denseAdd(propagate(f.basic, 2.0, false), noise(0.0, 0.0, 0.0533, 0.16, 2.0));
            // Only the diagonal is overwritten; the covariances between states stay as propagated.
            for (int i : {0, 1, 2, 4, 5, 6}) want[i][i] = 4e-8;
            if (solType == 0) want[3][3] += 2.0 * 1e4;
            expectBasic(f, want, solType == 0 ? "SOLTYPE 0" : "SOLTYPE 2");
        }
    }
}

TEST(ZdTimeUpdate, ZeroIntervalKeepsCovariance) {
    TimeUpdateFixture f;
    f.sol->interval = 0.0f;
    f.run(3);
    expectBasic(f, f.basic, "dt 0");
}

// The expected matrix has no Q at all, not even clock noise, yet the transition over 2 s is still
// applied.
TEST(ZdTimeUpdate, DynamicsLevelZeroTurnsTheFilterOff) {
    TimeUpdateFixture f;
    f.config.dynamicsLevel = 0;
    f.sol->kfInit = 1;
    f.run(3);
    EXPECT_EQ(f.sol->kfInit, 0);
    expectBasic(f, propagate(f.basic, 2.0, true), "level 0");
}

TEST(ZdTimeUpdate, SwitchFromSbasToDgpsAfterSixtyOneEpochsInflatesPosition) {
    struct Case {
        int epochs;
        double up;
        int solType;
        bool inflated;
    };
    // Inflation needs more than 60 epochs, an up variance of 0.1 rather than 0.2, and run type 4
    // or 5. Each of the last four rows breaks one of these conditions.
    const Case cases[] = {{61, 0.1, 4, true},  {61, 0.1, 5, true},  {60, 0.1, 4, false},
                          {61, 0.2, 4, false}, {61, 0.1, 3, false}, {61, 0.1, 6, false}};
    for (const Case& c : cases) {
        TimeUpdateFixture f;
        // With no elapsed time there is neither propagation nor process noise, so the added
        // variances stand alone.
        f.sol->interval = 0.0f;
        f.sol->reference.epochCounter = c.epochs;
        // The up state's covariances are cleared first, because a variance as small as 0.1 might
        // not be compatible with the random ones.
        for (int j = 1; j <= 8; ++j) zdCov_basic(&f.sol->cov, 3, j) = 0.0;
        zdCov_basic(&f.sol->cov, 3, 3) = c.up;
        Dense want = denseZeros(8, 8);
        for (int i = 1; i <= 8; ++i)
            for (int j = 1; j <= 8; ++j) want[i - 1][j - 1] = zdCov_basic(f.sol->cov, i, j);
        f.run(c.solType);
        if (c.inflated)
            for (int i = 0; i < 3; ++i) want[i][i] += 25.0;
        if (c.solType != 3) want[3][3] += 3600.0;
        if (c.solType == 5) {
            // The base-clock step moves the clock into the base states; none exist here.
        }
        expectBasic(f, want, "switch");
    }
}

TEST(ZdTimeUpdate, TroposphereGainsItsNoiseUnlessHeld) {
    for (std::uint8_t held : {std::uint8_t{0}, std::uint8_t{1}}) {
        TimeUpdateFixture f(9);
        f.sol->tropoIndex = 9;
        f.config.broadcastPpp = held;
        f.sol->interval = 3.0f;
        // The expected values show the layout: elements 0-3 link to states 1-4, element 4 (0.05)
        // is the troposphere's own variance, and 5-8 link to states 5-8.
        for (int k = 0; k < 9; ++k) f.sol->cov.tropo[k] = 0.01 * (k + 1);
        f.sol->cov.solType = 6;
        f.run(6);
        if (held) {
            EXPECT_EQ(f.pm(9, 9), 1e-6);
            for (int s = 1; s <= 8; ++s) EXPECT_EQ(f.pm(9, s), 0.0);
        } else {
            // The noise grows with the square of the interval, 3 * 3 = 9.
            EXPECT_NEAR(f.pm(9, 9), 0.05 + 9.0 * 4.822530864197531e-9, 1e-15);
            // With the moving transition, (tropo, east) = P[9][1] + dt P[9][5].
            EXPECT_NEAR(f.pm(9, 1), 0.01 + 3.0 * 0.06, 1e-14);
            EXPECT_NEAR(f.pm(9, 4), 0.04 + 3.0 * 0.09, 1e-14);
        }
    }
}

TEST(ZdTimeUpdate, OffsetsAndDgpsBaseClocks) {
    // Offsets of constellations 1 (state 9, stored) and 3 (state 10, new),
    // base clocks at 11 and 12.
    TimeUpdateFixture f(12);
    f.setOffset(1, 9);
    f.setOffset(3, 10);
    f.setBase(0, 11);
    f.setBase(1, 12);
    f.sol->cov.solType = 5;
    f.sol->cov.offsetStored[1] = 1;
    for (int s = 1; s <= 8; ++s) f.sol->cov.offset[1][s - 1] = 0.001 * s;
    // The offset's own variance lies behind its links to the basic states, at the constellation's
    // position.
    f.sol->cov.offset[1][kZdCovOffsetFirst + 1] = 7.0;
    f.sol->interval = 1.0f;
    f.sol->moving = 0;
    f.sol->staticEpochs = 600;
    f.run(5);
    // Clock variance before the base step: (Phi P Phi^T)[4][4] + Q.
    const Dense prop = propagate(f.basic, 1.0, false);
    const double clock = prop[3][3] + 0.0533 + 0.16 / 3.0;
    EXPECT_NEAR(f.pm(11, 11), clock, 1e-12);
    // The second base clock starts from the same clock variance with 2500 added, and without links
    // to the basic states.
    EXPECT_NEAR(f.pm(12, 12), clock + 2500.0, 1e-9);
    EXPECT_NEAR(f.pm(11, 1), prop[3][0], 1e-12);
    // 0.08 is the clock/drift noise 0.16 * 1 / 2, so the links move to the base clock after Q has
    // been added.
    EXPECT_NEAR(f.pm(11, 8), prop[3][7] + 0.08, 1e-12);
    EXPECT_EQ(f.pm(12, 1), 0.0);
    // Once its variance and links have moved to the base clock, the receiver clock is held at a
    // tiny variance with no links left.
    EXPECT_EQ(f.pm(4, 4), 1e-6);
    for (int j : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(f.pm(4, j), 0.0) << j;
    // Stored offset: its variance plus |dt| 1e-4, its clock term moved to the
    // first base clock (clock term 0.004 + dt * drift term 0.008).
    EXPECT_NEAR(f.pm(9, 9), 7.0 + 1e-4, 1e-12);
    EXPECT_NEAR(f.pm(9, 11), 0.004 + 0.008, 1e-12);
    EXPECT_EQ(f.pm(9, 4), 0.0);
    // New offset: 1e6, no links.
    EXPECT_EQ(f.pm(10, 10), 1e6);
    for (int j = 1; j <= 12; ++j) {
        if (j == 10) continue;
        EXPECT_EQ(f.pm(10, j), 0.0) << j;
    }
}

TEST(ZdTimeUpdate, SolTypeChangeToDgpsAndCovarianceResetRestartOffsets) {
    for (int variant = 0; variant < 2; ++variant) {
        TimeUpdateFixture f(9);
        f.setOffset(3, 9);
        f.sol->cov.offsetStored[3] = 1;
        f.sol->cov.offset[3][0] = 0.5;
        // A stored variance of 3 and a link of 0.5 would show up in the result if the offset were
        // carried over instead of restarted at 1000.
        f.sol->cov.offset[3][kZdCovOffsetFirst + 3] = 3.0;
        f.sol->interval = 0.0f;
        int solType = 3;
        if (variant == 0) {
            f.sol->cov.solType = 5;  // leaving DGPS
        } else {
            f.config.covarianceReset = 1;
        }
        f.run(solType);
        EXPECT_EQ(f.pm(9, 9), 1000.0);
        EXPECT_EQ(f.pm(9, 1), 0.0);
        // A covariance reset also restarts clock and drift and cuts their links, but leaves the
        // position variance alone.
        if (variant == 1) {
            EXPECT_EQ(f.pm(4, 4), 1000.0);
            EXPECT_EQ(f.pm(8, 8), 1000.0);
            EXPECT_EQ(f.pm(4, 1), 0.0);
            EXPECT_EQ(f.pm(4, 8), 0.0);
            EXPECT_NEAR(f.pm(1, 1), f.basic[0][0], 1e-15);
        }
    }
}

TEST(ZdTimeUpdate, DensitiesKeptWhileNothingChanges) {
    TimeUpdateFixture f;
    f.run(3);
    const ZdProcessNoise first = f.sol->noise;
    // A changed density source without a trigger keeps the stored terms.
    f.config.clockModel = 8;
    f.run(3);
    // Comparing the bytes of the whole structure catches a change in any noise term.
    EXPECT_EQ(std::memcmp(&first, &f.sol->noise, sizeof first), 0);
    // A new interval recomputes.
    f.sol->interval = 1.0f;
    f.run(3);
    EXPECT_NEAR(f.sol->noise.driftVar, 10000.0, 1e-9);
    // Standing still between 31 and 599 epochs recomputes every epoch.
    f.sol->moving = 0;
    // This run takes up the change to standing still, so the recomputation in the next one comes
    // from the epoch count of 40.
    f.run(3);
    f.sol->staticEpochs = 40;
    f.config.clockModel = 0;
    f.run(3);
    EXPECT_NEAR(f.sol->noise.driftVar, 0.16, 1e-12);
}

}  // namespace
