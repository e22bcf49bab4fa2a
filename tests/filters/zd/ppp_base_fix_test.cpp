// PPP base fix and ambiguity supervision on crafted records.
#include "engine/filters/zd/ppp_base_fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/filters/common/sol_type.h"
#include "engine/models/solid_tides.h"
#include "engine/runtime/geometry.h"

namespace {

// Drives the functions behind the PPP base fix directly on hand-filled records, without running a
// filter epoch, and compares the outputs with values worked out from the inputs. The base-fix
// tests keep the ZD, DD and PPP solutions in slots 2, 3 and 4 of one output record and place
// positions around kRefXyz. The supervision tests start from two free satellites whose statistics
// allow a hold, disturb single fields, and follow the effect on satellite entries, trailer and
// covariance matrix. Each test builds its own records; the process-wide tide cache outlives them,
// so the last test resets it explicitly.
constexpr double kRefXyz[3] = {4027893.0, 307045.0, 4919474.0};

// The references point into *output, and members are initialised in declaration order, so output
// must stay declared before zd, dd and ppp. The constructor gives only the ZD solution a position;
// a test has to open each source that it wants chosen.
struct BaseFixFixture {
    std::unique_ptr<PosFilterOutput> output = std::make_unique<PosFilterOutput>();
    std::unique_ptr<PosFilterConfig> config = std::make_unique<PosFilterConfig>();
    PosFilterSolution& zd = output->solution[2];
    PosFilterSolution& dd = output->solution[3];
    PosFilterSolution& ppp = output->solution[4];
    BaseFixFixture() {
        for (int i = 0; i < 3; ++i) zd.xyz[i] = kRefXyz[i];
        zd.solType = kSolTypeStandalone;
        dd.solType = 9;
        dd.statusFirst = 1;
        ppp.baseFixType = kBaseFixNone;
    }
};

TEST(PppBaseFix, SelectionTable) {
    struct Row {
        const char* name;
        double distance;    // m of the entered position from the ZD solution
        double speedEast;   // m/s of the ZD solution
        std::int32_t type;  // expected
        double variance;
    };
    // The first two rows straddle a 10 m distance limit for a standing receiver. The third repeats
    // the accepted 9.9 m at 2 m/s, so the speed alone causes its refusal.
    const Row rows[] = {
        {"standing, 9.9 m", 9.9, 0.0, kBaseFixUser, 0.0001},
        {"standing, 10.1 m", 10.1, 0.0, kBaseFixNone, UNKNOWN_VALUE},
        {"moving, 9.9 m", 9.9, 2.0, kBaseFixNone, UNKNOWN_VALUE},
    };
    for (const Row& r : rows) {
        BaseFixFixture f;
        f.zd.velocityEnu[0] = r.speedEast;
        PppSeedRecord& seed = f.config->pppSeed;
        seed.valid = 1;
        // The direction has unit length (0.36 + 0.64 = 1), so r.distance is the true offset from
        // the ZD position: 9.9 m gives 5.94, 0 and 7.92 m.
        const double u[3] = {0.6, 0.0, 0.8};
        for (int i = 0; i < 3; ++i) seed.position[i] = kRefXyz[i] + r.distance * u[i];
        std::int32_t type = -1;
        // var starts at 0, which no row expects, so the check below shows that a refusal writes
        // UNKNOWN_VALUE instead of leaving the output alone.
        double p[3], var = 0.0;
        const bool found =
            zdKF_selectBaseFix(100.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var);
        EXPECT_EQ(found, r.type != kBaseFixNone) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
        EXPECT_EQ(var, r.variance) << r.name;
        EXPECT_EQ(seed.valid, 0) << r.name;  // the entered flag is cleared in any case
        if (found) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], seed.position[i]) << r.name;
        }
    }
}

TEST(PppBaseFix, SolutionsOfOtherFilters) {
    // The fixed DD solution when enabled; else the ZD solution with the
    // variance of its SOLTYPE; refused when its status is not 0 or this
    // filter holds a base fix of a type at least as large.
    BaseFixFixture f;
    // The ZD solution is enabled as well, so type 9 shows that the fixed DD solution goes first.
    // The 1.0 m coordinate tells its position apart from the ZD one.
    f.config->pppSeed.seedFromRtkFixed = 1;
    f.config->pppSeed.enabled[0] = 1;
    f.dd.statusFirst = 0;
    f.dd.rtk.solutionMode = 1;
    f.dd.xyz[0] = 1.0;
    std::int32_t type = 0;
    double p[3], var = 0.0;
    EXPECT_TRUE(zdKF_selectBaseFix(0.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var));
    EXPECT_EQ(type, 9);
    EXPECT_EQ(var, 0.0001);
    EXPECT_EQ(p[0], 1.0);

    f.dd.rtk.solutionMode = 2;  // float: not a base fix
    // The ZD variance is the sum of the three position variances: 0.5 + 0.5 + 1.5 = 2.5. Checking
    // p[2] proves the change of source, because the DD position still has 0 there.
    f.zd.positionCov[0] = 0.5;
    f.zd.positionCov[1] = 0.5;
    f.zd.positionCov[2] = 1.5;
    EXPECT_TRUE(zdKF_selectBaseFix(0.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var));
    EXPECT_EQ(type, kSolTypeStandalone);
    EXPECT_EQ(var, 2.5);
    EXPECT_EQ(p[2], kRefXyz[2]);

    f.ppp.baseFixActive = 1;
    f.ppp.baseFixType = 3;
    EXPECT_FALSE(zdKF_selectBaseFix(0.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var));
    // baseFixType stays 3 to the end of the test. The last call succeeds all the same, so a type
    // without baseFixActive does not block a new base fix.
    f.ppp.baseFixActive = 0;
    f.zd.status = 4;
    EXPECT_FALSE(zdKF_selectBaseFix(0.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var));
    // The status has to be good again here, otherwise it would hide the effect of the cleared
    // enable byte.
    f.zd.status = 0;
    f.config->pppSeed.enabled[0] = 0;
    EXPECT_FALSE(zdKF_selectBaseFix(0.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var));
    f.zd.dgpsBaseMode = 1;  // the DGPS base mode overrides the enable byte
    EXPECT_TRUE(zdKF_selectBaseFix(0.0, &f.zd, &f.dd, &f.ppp, f.config.get(), nullptr, &type, p, &var));
}

TEST(PppBaseFix, VarianceTable) {
    struct Row {
        std::int32_t type;
        double sum, expected;
    };
    // For types 3, 4 and 5 the rows expect the sum, raised to 1.0 when it is smaller: 0.3 becomes
    // 1.0, 2.5 stays. Type 9 gives 1e-4 for a sum of 123 as well as 0. Types 6 and 16 give a
    // negative number, which cannot be mistaken for a variance.
    const Row rows[] = {{4, 0.3, 1.0},   {5, 2.5, 2.5},   {3, 1.0, 1.0},     {9, 123.0, 1e-4}, {9, 0.0, 1e-4},
                        {17, 5.0, 1e-4}, {6, 0.3, -2e10}, {6, 100.0, -2e10}, {16, 1.0, -2e10}};
    for (const Row& r : rows)
        EXPECT_EQ(zdKF_baseFixVariance(r.type, r.sum), r.expected) << r.type << " " << r.sum;
}

// Builds an extension record in which just the two samples are known, slot 0 being the older one
// in these tests. The arrays are filled with the unknown markers first, so a caller must set any
// sum, count or ratio it needs afterwards.
QAPppSatExt twoSamples(float s0, double t0, float s1, double t1) {
    QAPppSatExt e{};
    for (double& d : e.doubles) d = UNKNOWN_VALUE;
    for (float& x : e.floats) x = UNKNOWN_VALUE_F;
    for (float& x : e.tail) x = UNKNOWN_VALUE_F;
    pppExtSample(e, 0) = s0;
    pppExtSample(e, 1) = s1;
    pppExtSampleTime(e, 0) = t0;
    pppExtSampleTime(e, 1) = t1;
    return e;
}

TEST(PppBaseFix, PredictionTable) {
    struct Row {
        double t0, t1, now;
        float expected;
    };
    // The prediction continues the line through both samples from the later one: for samples 1 and
    // 2 at 1000 and 1100 s, time 1150 gives 2 + (1 / 100) x 50 = 2.5. The spacing may be 50 to 200
    // s, both ends included, while an age of exactly 300 s is already too old.
    const Row rows[] = {
        {1000.0, 1049.0, 1060.0, UNKNOWN_VALUE_F},  // 49 s apart
        {1000.0, 1050.0, 1060.0, 2.2f},             // 2 + (1 / 50) x 10
        {1000.0, 1100.0, 1150.0, 2.5f},
        {1000.0, 1200.0, 1200.0, 2.0f},
        {1000.0, 1201.0, 1210.0, UNKNOWN_VALUE_F},  // 201 s apart
        {1000.0, 1100.0, 1400.0, UNKNOWN_VALUE_F},  // later sample 300 s old
    };
    for (const Row& r : rows) {
        const QAPppSatExt e = twoSamples(1.0f, r.t0, 2.0f, r.t1);
        PosFilterPppSat entry{};
        entry.lastTime = r.now;
        EXPECT_FLOAT_EQ(zdKF_predictIonoFreeValue(&e, &entry), r.expected) << r.t1 << " " << r.now;
    }
    // Spacing (100 s) and age (0 s) are both acceptable here, so the missing later value alone
    // must make the result unknown.
    QAPppSatExt unset = twoSamples(1.0f, 1000.0, UNKNOWN_VALUE_F, 1100.0);
    PosFilterPppSat entry{};
    entry.lastTime = 1100.0;
    EXPECT_EQ(zdKF_predictIonoFreeValue(&unset, &entry), UNKNOWN_VALUE_F);
}

TEST(PppBaseFix, ResetFreesEverySatellite) {
    for (std::int32_t mode : {1, 2}) {
        auto state = std::make_unique<PosFilterState>();
        // Every entry starts with values that differ from the cleared ones, so an entry or field
        // that the reset skipped would show up below.
        for (PosFilterPppSat& e : state->pppSat) {
            e.supervision = kPppSatHeld;
            e.counters[0] = 7;
            e.counters[1] = 2;
            e.revise = 1;
            e.heldInteger = 12.0f;
        }
        PosFilterPppTrailer& h = state->pppTrailer;
        h.nrHeld = 5;
        h.event = 1;
        h.tropoSaved = 1;
        // Only the hold flag depends on the mode: 1 sets it, 2 leaves it at 0. All other results
        // must agree.
        h.supervisionMode = mode;
        EXPECT_EQ(zdKF_resetBaseFixState(321.0, state->pppSat, &h), 0);
        for (const PosFilterPppSat& e : state->pppSat) {
            EXPECT_EQ(e.supervision, kPppSatFree);
            EXPECT_EQ(e.counters[0], 0);
            EXPECT_EQ(e.counters[1], 0);
            EXPECT_EQ(e.revise, 0);
            EXPECT_EQ(e.heldInteger, UNKNOWN_VALUE_F);
        }
        EXPECT_EQ(h.nrHeld, 0);
        EXPECT_EQ(h.event, 0);
        // The time passed in becomes the new event time, from which the supervision counts its 300
        // s limit. restorePending asks a later supervision call to put the saved troposphere
        // variance back.
        EXPECT_EQ(h.eventTime, 321.0);
        EXPECT_EQ(h.restorePending, 1);
        EXPECT_EQ(h.hold, mode < 2 ? 1 : 0);
    }
}

// A satellite whose statistics allow a hold at time 2200: samples of mean
// 3.1 and spread 0.01 about a start value 0, ratio 0.8, ten samples.
struct SupervisionFixture {
    // sol, fd and ext below point into these heap records, so state and output must be declared,
    // and thus initialised, before them.
    std::unique_ptr<PosFilterState> state = std::make_unique<PosFilterState>();
    std::unique_ptr<PosFilterOutput> output = std::make_unique<PosFilterOutput>();
    std::unique_ptr<PosFilterWorkArea> work = std::make_unique<PosFilterWorkArea>();
    PosFilterConfig config{};
    PosFilterSolution& sol = output->solution[4];
    FilterData& fd = state->filterData[4];
    QAPppSatExt* ext = state->qaFilter.pppSatExt;
    static constexpr double kTime = 2200.0;

    SupervisionFixture() {
        PosFilter_initWorkMatrices(work.get());
        config.pppCorrSource = 1;
        sol.nrStates = 9;
        sol.tropoIndex = 9;
        PosFilterPppTrailer& h = state->pppTrailer;
        // Seen from kTime = 2200 the event is 100 s old, inside the 300 s limit, and the older
        // sample at 1900 lies after the previous event + 300 s = 1300.
        h.previousEventTime = 1000.0;
        h.eventTime = 2100.0;
        h.holdTime = 2100.0;
        for (int svid : {5, 6}) addNode(svid);
        // States count from 1: nine common ones, the ninth being the troposphere, then the
        // ambiguities at nrStates + row. Satellite 5 has row 1 and so state 10, satellite 6 has
        // state 11. The off-diagonal terms give a hold something to clear.
        NavMatrix P = work->covariance;
        for (int i = 1; i <= 11; ++i) P[i][i] = 1.0;
        P[10][10] = 0.05;
        P[1][10] = P[10][1] = 0.3;
        P[10][11] = P[11][10] = 0.02;
        P[11][11] = 0.5;
    }
    // Appends a measurement node to the linked list; the first one becomes the head. Nodes and
    // rows follow the order of adding, whereas pppSat and ext are indexed by SVID.
    void addNode(int svid) {
        const int i = fd.nrMeas;
        FilterMeas& m = fd.meas[i];
        m.svid = static_cast<std::uint8_t>(svid);
        m.phaseUsed = 1;
        m.row = i + 1;
        if (i > 0) {
            fd.meas[i - 1].next = &m;
            m.prev = &fd.meas[i - 1];
        } else {
            fd.measHead = &m;
        }
        ++fd.nrMeas;
        PosFilterPppSat& e = state->pppSat[svid];
        e.supervision = kPppSatFree;
        e.firstTime = 0.0;
        e.lastTime = 2000.0;
        e.value = 3.1f;
        e.startValue = 0.0f;
        e.startVariance = 0.04f;
        e.heldInteger = UNKNOWN_VALUE_F;
        e.mode = 1;
        QAPppSatExt& x = ext[svid];
        x = twoSamples(3.0f, 1900.0, 3.1f, 2000.0);
        x.time = 2150.0;
        x.count = 10;
        // The record holds sums, not statistics: the mean is 31 / 10 = 3.1 and the spread is the
        // mean square less the squared mean, 9.62 - 9.61 = 0.01. Tests change the spread alone by
        // rewriting the second sum.
        pppExtSum(x) = 10.0 * 3.1;
        pppExtSumSq(x) = 10.0 * (3.1 * 3.1 + 0.01);
        pppExtDrift(x) = 0.01f;
        x.ratio = 0.8f;
        x.value = 1.0f;
    }
};

TEST(PppBaseFix, RestartCheckTable) {
    struct Row {
        const char* name;
        void (*change)(SupervisionFixture&);
        bool result;
        bool event;
    };
    // Each row after the first breaks one condition. With two samples the check fails but still
    // raises the event flag, so the count is judged apart from the conditions that leave the flag
    // at 0. Keep that difference when reordering checks.
    const Row rows[] = {
        {"all hold", [](SupervisionFixture&) {}, true, true},
        {"two samples only", [](SupervisionFixture& f) { f.ext[5].count = 2; }, false, true},
        {"ratio 0.7", [](SupervisionFixture& f) { f.ext[5].ratio = 0.7f; }, false, false},
        {"ratio 1", [](SupervisionFixture& f) { f.ext[5].ratio = 1.0f; }, false, false},
        {"other mode", [](SupervisionFixture& f) { f.state->pppSat[5].mode = 2; }, false, false},
        {"header 300 s old", [](SupervisionFixture& f) { f.state->pppTrailer.eventTime = 1900.0; }, false,
         false},
        {"statistics 2.99 s old",
         [](SupervisionFixture& f) { f.ext[5].time = SupervisionFixture::kTime - 2.99; }, false, false},
        {"sample before the previous event + 300 s",
         [](SupervisionFixture& f) { f.state->pppTrailer.previousEventTime = 1700.0; }, false, false},
        {"sample after the last time", [](SupervisionFixture& f) { f.state->pppSat[5].lastTime = 1999.0; },
         false, false},
        {"entry value unset", [](SupervisionFixture& f) { f.state->pppSat[5].value = UNKNOWN_VALUE_F; },
         false, false},
        {"extension value unset", [](SupervisionFixture& f) { f.ext[5].value = UNKNOWN_VALUE_F; }, false,
         false},
    };
    for (const Row& r : rows) {
        SupervisionFixture f;
        r.change(f);
        EXPECT_EQ(zdKF_checkAmbiguityRestart(SupervisionFixture::kTime, &f.state->pppTrailer,
                                             &f.state->pppSat[5], &f.ext[5], &f.config),
                  r.result)
            << r.name;
        EXPECT_EQ(f.state->pppTrailer.event, r.event ? 1 : 0) << r.name;
    }
}

TEST(PppBaseFix, HoldThenReleaseAnAmbiguity) {
    SupervisionFixture f;
    NavMatrix P = f.work->covariance;
    double amb[kPosFilterPppSatellites] = {};
    // amb is indexed by SVID, P by state number. The 3.05 differs from the stored 3.1 on purpose:
    // the result 0.1 can only come from the stored value.
    amb[5] = 3.05;
    amb[6] = 1.0;
    f.ext[6].ratio = 0.5f;  // satellite 6 stays free
    zdKF_superviseAmbiguities(&f.fd, SupervisionFixture::kTime, f.state.get(), P, &f.sol, amb, 9, f.ext,
                              &f.config);
    // A reference, not a copy, so the checks after the second call read the updated entry.
    const PosFilterPppSat& e = f.state->pppSat[5];
    EXPECT_EQ(e.supervision, kPppSatHeld);
    EXPECT_EQ(e.heldInteger, 3.0f);
    EXPECT_EQ(f.state->pppTrailer.nrHeld, 1);
    // (stored value - integer) x wavelength term 1 + start value 0.
    EXPECT_NEAR(amb[5], 0.1, 1e-6);
    EXPECT_EQ(amb[6], 1.0);
    // The ambiguity has been replaced, so its old variance 0.05 and its correlations no longer
    // apply: the variance restarts from the start variance 0.04 plus 1.035, and row and column are
    // zeroed.
    EXPECT_NEAR(P[10][10], 0.04 + 1.035, 1e-7);
    EXPECT_EQ(P[1][10], 0.0);
    EXPECT_EQ(P[10][1], 0.0);
    EXPECT_EQ(P[10][11], 0.0);
    EXPECT_EQ(P[11][11], 0.5);
    EXPECT_EQ(f.state->pppSat[6].supervision, kPppSatFree);

    // One second later the samples have spread out: released at the mean,
    // variance 0.1, and the free satellite 6 gets 0.1 more.
    pppExtSumSq(f.ext[5]) = 10.0 * (3.1 * 3.1 + 1.5);
    zdKF_superviseAmbiguities(&f.fd, SupervisionFixture::kTime + 1.0, f.state.get(), P, &f.sol, amb, 9, f.ext,
                              &f.config);
    EXPECT_EQ(e.supervision, kPppSatFree);
    EXPECT_EQ(e.heldInteger, UNKNOWN_VALUE_F);
    EXPECT_EQ(f.state->pppTrailer.nrHeld, 0);
    // The tolerance of 1e-9 is tighter than the rounding of 3.1f (about 1e-7), so the mean must
    // come from the sum and count, not from the float entry value.
    EXPECT_NEAR(amb[5], 3.1, 1e-9);
    EXPECT_EQ(P[10][10], 0.1);
    EXPECT_NEAR(P[11][11], 0.6, 1e-12);

    // Not at a whole second: a held satellite is not examined.
    SupervisionFixture g;
    // The same spread of 1.5 released the satellite above, so the half second in 2200.5 is what
    // prevents the release here.
    g.state->pppSat[5].supervision = kPppSatHeld;
    g.state->pppSat[5].heldInteger = 3.0f;
    pppExtSumSq(g.ext[5]) = 10.0 * (3.1 * 3.1 + 1.5);
    zdKF_superviseAmbiguities(&g.fd, SupervisionFixture::kTime + 0.5, g.state.get(), g.work->covariance,
                              &g.sol, amb, 9, g.ext, &g.config);
    EXPECT_EQ(g.state->pppSat[5].supervision, kPppSatHeld);
    EXPECT_EQ(g.state->pppSat[5].counters[0], 0);
}

TEST(PppBaseFix, ReviseOtherSatellites) {
    SupervisionFixture f;
    f.state->pppSat[5].supervision = kPppSatHeld;
    f.state->pppSat[5].counters[0] = 4;
    f.state->pppSat[5].revise = 1;
    NavMatrix P = f.work->covariance;
    // The SVID argument names the satellite to leave out. Neither node is 7, so both are revised:
    // the held one goes to the check state with its variance untouched, the free one gains 0.1
    // (0.5 + 0.1 = 0.6).
    zdKF_reviseAmbiguityStates(&f.fd, &f.sol, 7, 0.0, f.state->pppSat, P);
    EXPECT_EQ(f.state->pppSat[5].supervision, kPppSatHeldCheck);
    EXPECT_EQ(f.state->pppSat[5].counters[0], 0);
    EXPECT_EQ(f.state->pppSat[5].revise, 0);
    EXPECT_EQ(P[10][10], 0.05);
    EXPECT_NEAR(P[11][11], 0.6, 1e-12);  // satellite 6 is free
    zdKF_reviseAmbiguityStates(&f.fd, &f.sol, 6, 0.0, f.state->pppSat, P);
    EXPECT_NEAR(P[11][11], 0.6, 1e-12);  // skipped
}

TEST(PppBaseFix, TroposphereHold) {
    SupervisionFixture f;
    NavMatrix P = f.work->covariance;
    double amb[kPosFilterPppSatellites] = {};
    f.ext[5].ratio = f.ext[6].ratio = 0.5f;
    PosFilterPppTrailer& h = f.state->pppTrailer;
    // The troposphere variance exists twice, in P and in the solution's cov.tropo[4]. The test
    // sets both alike and later expects both to be restored.
    P[9][9] = 0.3;
    P[2][9] = P[9][2] = 0.01;
    f.sol.cov.tropo[4] = 0.3;
    // More than 300 s after the event: saved.
    zdKF_superviseAmbiguities(&f.fd, 2500.0, f.state.get(), P, &f.sol, amb, 9, f.ext, &f.config);
    EXPECT_EQ(h.tropoSaved, 1);
    EXPECT_FLOAT_EQ(h.savedTropoDiagonal, 0.3f);
    // After a reset within 3000 s of the hold time: restored, row cleared.
    zdKF_resetBaseFixState(2500.0, f.state->pppSat, &h);
    EXPECT_EQ(h.restorePending, 1);
    // A variance grown to 2.0 stands in for the loss after the reset. At 2510 the new event is 10
    // s old, too recent for saving again, so 0.3 is still the saved value.
    P[9][9] = 2.0;
    f.sol.cov.tropo[4] = 2.0;
    zdKF_superviseAmbiguities(&f.fd, 2510.0, f.state.get(), P, &f.sol, amb, 9, f.ext, &f.config);
    EXPECT_EQ(h.restorePending, 0);
    EXPECT_NEAR(P[9][9], 0.3, 1e-7);
    EXPECT_NEAR(f.sol.cov.tropo[4], 0.3, 1e-7);
    EXPECT_EQ(P[2][9], 0.0);
    EXPECT_EQ(P[9][2], 0.0);
}

// The stored reference: the position plus the solid-tide displacement,
// which is recomputed only after more than 5 s (process-wide, reset here).
TEST(PppBaseFix, StoredPositionCarriesTheCachedTide) {
    const double t0 = 1200000000.0;
    const double pos[3] = {kRefXyz[0], kRefXyz[1], kRefXyz[2]};
    // Computes the expected position without any cache, by applying the tide at time t to pos. The
    // comparisons are exact, so the steps and the float displacements must match the stored
    // computation.
    auto withTideAt = [&](double t) {
        Xyz p{pos[0], pos[1], pos[2]};
        Llh llh{};
        GT_convertXyzToLlh(&p, &llh);
        float e = 0.0f, n = 0.0f, u = 0.0f;
        SolidTides_computeDisplacement(llh, t, &e, &n, &u);
        const double enu[3] = {e, n, u};
        GT_addEnuToXyz(0, enu, &p);
        return p;
    };
    // Uses a new fixture on each call, so nothing but the process-wide tide cache links one stored
    // position to the next.
    auto store = [&](double t) {
        BaseFixFixture f;
        f.ppp.boot = 1;
        zdKF_storeBaseFixSolution(t, kBaseFixUser, 256, pos, 0.0001, &f.zd, nullptr, 0, &f.ppp);
        EXPECT_EQ(f.ppp.kfInit, 1);
        EXPECT_EQ(f.ppp.boot, 0);
        EXPECT_EQ(f.ppp.baseFixActive, 1);
        EXPECT_EQ(f.ppp.baseFixType, kBaseFixUser);
        EXPECT_EQ(f.ppp.cov.posClock[0], 0.0001);
        EXPECT_EQ(f.ppp.cov.velDrift[9], 0.0025);
        return Xyz{f.ppp.reference.refXyz[0], f.ppp.reference.refXyz[1], f.ppp.reference.refXyz[2]};
    };
    auto same = [](const Xyz& a, const Xyz& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };

    // Earlier calls in the same process may have filled the cache, so it is emptied before the
    // first store.
    zdKF_resetBaseFixTideCache();
    const Xyz a0 = store(t0);
    const Xyz a3 = store(t0 + 3.0);
    const Xyz a6 = store(t0 + 6.0);
    EXPECT_TRUE(same(a0, withTideAt(t0)));
    EXPECT_TRUE(same(a3, withTideAt(t0)));  // within 5 s: the cached displacement
    // Shows that the tide really changes within 3 s; otherwise the check before it would pass
    // without a cache too.
    EXPECT_FALSE(same(a3, withTideAt(t0 + 3.0)));
    EXPECT_TRUE(same(a6, withTideAt(t0 + 6.0)));

    // Without the reset the cache of the last run decides (t0 + 3 takes the
    // displacement of t0 + 6); with it a second run repeats the first bit for
    // bit.
    EXPECT_FALSE(same(store(t0 + 3.0), a3));
    zdKF_resetBaseFixTideCache();
    EXPECT_TRUE(same(store(t0), a0));
    EXPECT_TRUE(same(store(t0 + 3.0), a3));
    EXPECT_TRUE(same(store(t0 + 6.0), a6));
}

}  // namespace
