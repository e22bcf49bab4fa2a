// PPP float-ambiguity bookkeeping of the generic filter helpers: the restart
// check against the tracking history, the reset of restarted ambiguities
// and the ambiguity rows of the predicted covariance.
#include "engine/filters/zd/ppp_ambiguities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/runtime/trace.h"
#include "tests/support/dense_matrix.h"

namespace kel::test {
namespace {

constexpr double kTime = 1.2e9;  // GPS s

int g_asserts = 0;
void countAsserts(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_asserts;
}

// A measurement list of one filter over satellite filter slots 0, 1, ...,
// with the ambiguity set of its receiver.
class AmbiguityTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        state_ = std::make_unique<PosFilterState>();
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        set_ = std::make_unique<PppAmbiguitySet>();
        std::memset(static_cast<void*>(set_.get()), 0, sizeof *set_);
        std::memset(slots_, 255, sizeof slots_);
    }
    FilterData& fd() { return state_->filterData[kGenKfPpp]; }
    SatFilterData& sat(int k) { return state_->satFilterData[k]; }
    PppAmbiguityRecord& rec(int svid) { return set_->rec[svid - 1]; }
    // Appends a node of svid on the next satellite filter slot.
    FilterMeas& add(int svid) {
        FilterData& d = fd();
        const int k = d.nrMeas++;
        FilterMeas& m = d.meas[k];
        m.svid = static_cast<std::uint8_t>(svid);
        m.satFilterSlot = static_cast<std::uint8_t>(k);
        m.sigIdx = 0;
        m.codeUsed = m.phaseUsed = 1;
        m.next = nullptr;
        if (k == 0)
            d.measHead = &m;
        else
            d.meas[k - 1].next = &m;
        sat(k).svid = svid;
        return m;
    }
    // Carrier tracking of one signal entry.
    void track(int k, int entry, std::int32_t lockMs, std::uint8_t slip = 0) {
        SignalData& s = sat(k).sig[entry];
        s.present = 1;
        s.phase.lockTime = lockMs;
        s.phase.aux = slip;
    }
    std::unique_ptr<PosFilterState> state_;
    std::unique_ptr<PppAmbiguitySet> set_;
    std::uint8_t slots_[kPosFilterPppSatellites];
};

// ---- restart check ------------------------------------------------------------

struct Tracking {
    std::int32_t lock;
    std::uint8_t slip;
};
struct RestartRow {
    const char* name;
    int svid;
    int entry;  // signal entry that changes; the others track steadily
    Tracking before, now;
    double elapsed;  // s between the two epochs
    bool l2c = false;
    bool inhibit = false;
    bool restart = false;
};

TEST_F(AmbiguityTest, RestartWhenTrackingBroke) {
    // GPS: first record entry 0, second L2 P(Y) (entry 2) or L2C (entry 3);
    // GLONASS entry 3; SVID 35 (neither) entry 2.
    const RestartRow rows[] = {
        {"steady", 5, 0, {10000, 3}, {11000, 3}, 1.0},
        {"lock went down", 5, 0, {10000, 0}, {9000, 0}, 1.0, false, false, true},
        {"lock shorter than the interval", 5, 0, {2000, 0}, {9998, 0}, 10.0, false, false, true},
        {"lock 1 ms short of the interval", 5, 0, {2000, 0}, {9999, 0}, 10.0},
        {"lock 0: not available", 5, 0, {10000, 0}, {0, 0}, 1.0, false, false, true},
        {"lock unknown", 5, 0, {10000, 0}, {-1, 0}, 1.0, false, false, true},
        {"slip mark changed", 5, 0, {10000, 3}, {11000, 4}, 1.0, false, false, true},
        {"first slip mark", 5, 0, {10000, 0}, {11000, 1}, 1.0},
        {"slip mark cleared", 5, 0, {10000, 2}, {11000, 0}, 1.0},
        {"L2 P(Y) lock went down", 5, 2, {10000, 0}, {500, 0}, 1.0, false, false, true},
        {"L2 P(Y) slip", 5, 2, {10000, 7}, {11000, 8}, 1.0, false, false, true},
        {"L2C not tracked for GPS", 5, 3, {10000, 0}, {500, 0}, 1.0},
        {"L2C flag: L2 P(Y) not tracked", 5, 2, {10000, 0}, {500, 0}, 1.0, true},
        {"L2C flag: L2C lock went down", 5, 3, {10000, 0}, {500, 0}, 1.0, true, false, true},
        {"GLONASS L2 lock went down", 45, 3, {10000, 0}, {500, 0}, 1.0, false, false, true},
        {"GLONASS entry 2 not tracked", 45, 2, {10000, 0}, {500, 0}, 1.0},
        {"GLONASS ignores the L2C flag", 45, 3, {10000, 0}, {500, 0}, 1.0, true, false, true},
        {"other second record", 35, 2, {10000, 0}, {500, 0}, 1.0, false, false, true},
        {"inhibit", 5, 0, {10000, 0}, {0, 0}, 1.0, false, true, false},
    };
    for (const RestartRow& r : rows) {
        SetUp();
        add(r.svid);
        std::uint8_t l2c[kPosFilterPppSatellites] = {};
        l2c[r.svid - 1] = r.l2c ? 1 : 0;
        for (int e = 0; e < 4; ++e) track(0, e, 10000, 1);
        track(0, r.entry, r.before.lock, r.before.slip);
        EXPECT_EQ(genKF_checkAmbiguityRestart(kTime, set_.get(), &fd(), state_->satFilterData, l2c), 0)
            << r.name;
        for (int e = 0; e < 4; ++e) track(0, e, 10000 + static_cast<std::int32_t>(r.elapsed * 1000.0), 1);
        track(0, r.entry, r.now.lock, r.now.slip);
        set_->restartInhibit = r.inhibit ? 1 : 0;
        const std::int32_t flagged =
            genKF_checkAmbiguityRestart(kTime + r.elapsed, set_.get(), &fd(), state_->satFilterData, l2c);
        EXPECT_EQ(rec(r.svid).restart, r.restart ? 1 : 0) << r.name;
        EXPECT_EQ(flagged, r.restart ? 1 : 0) << r.name;
    }
}

// The history keeps one entry per epoch: a second call at the same time
// compares with the same previous epoch; the next epoch compares with this
// one, and a satellite seen for the first time has nothing to compare with.
TEST_F(AmbiguityTest, RestartHistoryPerEpoch) {
    add(5);
    add(7);
    for (int e : {0, 2}) {
        track(0, e, 60000);
        track(1, e, 60000);
    }
    genKF_checkAmbiguityRestart(kTime, set_.get(), &fd(), state_->satFilterData, nullptr);
    track(0, 0, 200);  // SVID 5 lost lock
    track(1, 0, 61000);
    track(1, 2, 61000);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(genKF_checkAmbiguityRestart(kTime + 1.0, set_.get(), &fd(), state_->satFilterData, nullptr),
                  1)
            << call;
        EXPECT_EQ(rec(5).restart, 1) << call;
        EXPECT_EQ(rec(7).restart, 0) << call;
    }
    track(0, 0, 1200);
    track(0, 2, 61000);
    EXPECT_EQ(genKF_checkAmbiguityRestart(kTime + 2.0, set_.get(), &fd(), state_->satFilterData, nullptr), 0);
    EXPECT_EQ(rec(5).restart, 0);

    // New satellites: a lock of 11 ms is kept, one reported as 0 s (10 ms)
    // restarts.
    add(9);
    add(10);
    for (int e : {0, 2}) {
        track(2, e, 11);
        track(3, e, 1000);
    }
    track(3, 0, 10);
    EXPECT_EQ(genKF_checkAmbiguityRestart(kTime + 3.0, set_.get(), &fd(), state_->satFilterData, nullptr), 1);
    EXPECT_EQ(rec(9).restart, 0);
    EXPECT_EQ(rec(10).restart, 1);
    EXPECT_EQ(rec(7).restart, 0);
}

// ---- reset of restarted ambiguities -------------------------------------------

TEST_F(AmbiguityTest, ResetRestartedAmbiguities) {
    // SVIDs 3, 8, 45, 50 with float ambiguities; 8 and 50 restart.
    const int svids[4] = {3, 8, 45, 50};
    for (int k = 0; k < 4; ++k) {
        add(svids[k]);
        PppAmbiguityRecord& r = rec(svids[k]);
        r.hasValue = 1;
        r.value = 1.25 * (k + 1);
        r.storedSlot = static_cast<std::uint8_t>(k + 1);
        r.startTime = 100.0;
        slots_[svids[k] - 1] = static_cast<std::uint8_t>(k);
        sat(k).sig[0].ambiguityTerm = r.value;
        sat(k).sig[0].phase.lockTime = 1000;
    }
    rec(8).restart = 1;
    rec(50).restart = 1;
    GenKfAmbiguityCounts counts{-9, -9};
    std::int32_t ambCount = 99;
    bool done = false;
    genKF_resetRestartedAmbiguities(set_.get(), &fd(), state_->satFilterData, kTime, slots_, &counts,
                                    &ambCount, &done);
    EXPECT_EQ(counts.measurements, 4);
    EXPECT_EQ(counts.restarted, 2);
    EXPECT_EQ(ambCount, -1);  // measurements - 5
    EXPECT_TRUE(done);
    for (int k = 0; k < 4; ++k) {
        const PppAmbiguityRecord& r = rec(svids[k]);
        const bool restarted = svids[k] == 8 || svids[k] == 50;
        EXPECT_EQ(r.hasValue, restarted ? 0 : 1) << svids[k];
        EXPECT_EQ(r.value, restarted ? 0.0 : 1.25 * (k + 1)) << svids[k];
        EXPECT_EQ(r.storedSlot, restarted ? 0 : k + 1) << svids[k];
        EXPECT_EQ(r.isNew, restarted ? 1 : 0) << svids[k];
        EXPECT_EQ(r.startTime, restarted ? kTime : 100.0) << svids[k];
        EXPECT_EQ(r.restart, restarted ? 1 : 0) << svids[k];  // the pass leaves its carrier untested
        EXPECT_EQ(slots_[svids[k] - 1], restarted ? 255 : k) << svids[k];
        EXPECT_EQ(sat(k).sig[0].ambiguityTerm, restarted ? 0.0 : r.value) << svids[k];
    }

    // Three more measurements: ambiguity count 2.
    for (int svid : {11, 12, 13}) add(svid);
    genKF_resetRestartedAmbiguities(set_.get(), &fd(), state_->satFilterData, kTime, slots_, &counts,
                                    &ambCount, &done);
    EXPECT_EQ(counts.measurements, 7);
    EXPECT_EQ(ambCount, 2);
}

// done: no satellite that keeps a float ambiguity has a phase lock above 500 s.
TEST_F(AmbiguityTest, DoneWhenNoAmbiguityHasAnOldLock) {
    struct Row {
        const char* name;
        std::int32_t lock;
        bool hasValue, restart;
        bool done;
    };
    const Row rows[] = {
        {"lock above 500 s", 500001, true, false, false},
        {"lock of 500 s", 500000, true, false, true},
        {"restarted", 900000, true, true, true},
        {"no float ambiguity", 900000, false, false, true},
    };
    for (const Row& r : rows) {
        SetUp();
        add(4);
        add(6);
        sat(0).sig[0].phase.lockTime = 20000;
        rec(4).hasValue = 1;
        sat(1).sig[0].phase.lockTime = r.lock;
        rec(6).hasValue = r.hasValue ? 1 : 0;
        rec(6).restart = r.restart ? 1 : 0;
        bool done = !r.done;
        genKF_resetRestartedAmbiguities(set_.get(), &fd(), state_->satFilterData, kTime, slots_, nullptr,
                                        nullptr, &done);
        EXPECT_EQ(done, r.done) << r.name;
    }
}

// ---- ambiguity rows of P ------------------------------------------------------

// The stored covariance of the last update as one symmetric matrix C over
// (1-8 basic with the clock at 4, offset, troposphere, ambiguities 0-2),
// 1-based, and its ZdCovarianceOutput form.
constexpr int kOldStates = 13;
constexpr int kOldOffset = 9;
constexpr int kOldTropo = 10;
constexpr int kOldAmb = 11;
constexpr int kOffsetCode = 3;

double storedCov(int i, int j) {
    if (i == j) return 4.0 + 0.5 * i;
    return 0.03125 * (((i + j) * 7) % 11 - 5) + 0.001 * i * j;
}

// New layout: basic 1-8, the offset of constellation 3 at 9, the
// troposphere at 10 (first), ambiguities from 11.
constexpr int kOffsetState = 9;
constexpr int kFirst = 10;

struct PCase {
    const char* name;
    bool plova, baseFix;
    std::uint8_t correlation;
    bool moving;
    double w;
    // Process noise added to the stored ambiguities of SVIDs 5 (GPS), 45
    // (GLONASS) and 7 (GPS) in list order, by hand.
    double q[3][3];
};

TEST_F(AmbiguityTest, FloatAmbiguityRowsOfP) {
    dbg_SetErrorHook(countAsserts);
    ZdCovarianceOutput stored{};
    stored.nrAmbiguities = 3;
    const int basic[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 8; ++b) stored.ambBasic[k][b] = storedCov(kOldAmb + k, basic[b]);
        stored.ambTropo[k] = storedCov(kOldAmb + k, kOldTropo);
        for (int c = 0; c < kPosFilterOffsetIndices; ++c) stored.ambOffset[k][c] = 99.0;  // no state
        stored.ambOffset[k][kOffsetCode] = storedCov(kOldAmb + k, kOldOffset);
        for (int l = 0; l <= k; ++l) stored.ambAmb[k][l] = storedCov(kOldAmb + k, kOldAmb + l);
    }

    const double o5 = 5.5e-8;  // GPS, maturity 0.5: 0.5 1e-7 + 0.5 1e-8
    const double o45 = 1e-7;   // GLONASS, maturity 2: the end value
    const double o7 = 1e-8;    // GPS, maturity 1.5
    const PCase cases[] = {
        {"PLOVA, moving", true, false, 2, true, 1.5, {{o5 * 1.5, 0, 0}, {0, o45 * 1.5, 0}, {0, 0, o7 * 1.5}}},
        {"PLOVA, w 5 scales nothing", true, false, 0, true, 5.0, {{o5, 0, 0}, {0, o45, 0}, {0, 0, o7}}},
        {"GPS and GLONASS apart, standing",
         false,
         false,
         1,
         false,
         1.5,
         {{3e-5, 0, 3e-5}, {0, 3e-5, 0}, {3e-5, 0, 3e-5}}},
        {"all correlated",
         false,
         false,
         2,
         true,
         0.5,
         {{1e-5, 1e-5, 1e-5}, {1e-5, 1e-5, 1e-5}, {1e-5, 1e-5, 1e-5}}},
        {"base fix: no correlation", false, true, 2, true, 0.5, {}},
        {"no correlation", false, false, 0, true, 0.5, {}},
    };
    for (const PCase& pc : cases) {
        SetUp();
        // List: 5 stored at 2, 12 new, 45 stored at 0, 20 restarting (stored
        // at 1), 30 with a stored slot beyond the stored ambiguities, 7
        // stored at 1.
        struct Node {
            int svid;
            std::uint8_t storedSlot;
            bool hasValue, restart;
            double start;
        };
        const Node nodes[] = {
            {5, 3, true, false, kTime - 500.0},   {12, 0, false, false, 0.0},
            {45, 1, true, false, kTime - 2000.0}, {20, 2, true, true, kTime - 10.0},
            {30, 4, true, false, kTime - 10.0},   {7, 2, true, false, kTime - 1500.0},
        };
        const int n = 6;
        for (int i = 0; i < n; ++i) {
            add(nodes[i].svid);
            PppAmbiguityRecord& r = rec(nodes[i].svid);
            r.storedSlot = nodes[i].storedSlot;
            r.hasValue = nodes[i].hasValue ? 1 : 0;
            r.restart = nodes[i].restart ? 1 : 0;
            r.startTime = nodes[i].start;
            sat(i).filterGeometry[kGenKfPpp].elevation = 0.1 * (i + 1);
        }
        PosFilterConfig config{};
        config.pppOption = pc.plova ? 1 : 0;
        config.pppBaseFix = pc.baseFix ? 1 : 0;
        config.pppAmbCorrelation = pc.correlation;
        GenKfAmbVarianceArgs a{};
        a.filterIdx = kGenKfPpp;
        a.solType = 6;
        a.w = pc.w;
        a.time = kTime;
        a.moving = pc.moving;
        a.offsetStates[kOffsetCode] = kOffsetState;
        a.first = kFirst;
        a.stored = &stored;
        NavMatrixBlock35x35 block{};
        NavMatrix P = NavMatrix_init35x35(&block);
        for (int i = 1; i <= 35; ++i)
            for (int j = 1; j <= 35; ++j) P[i][j] = 777.0;
        g_asserts = 0;
        EXPECT_EQ(genKF_updateFloatZDAmbStateVariance(a, set_.get(), &fd(), state_->satFilterData, P,
                                                      state_.get(), &config),
                  3)
            << pc.name;
        EXPECT_EQ(state_->pppFloatAmbiguities, 3) << pc.name;
        EXPECT_EQ(g_asserts, 0) << pc.name;

        // Expected: the transition Phi (position from the velocity over w
        // when moving, clock from the drift over w; identity otherwise) from
        // the old states to the new ones, Phi C Phi^T on the rows of the
        // stored ambiguities, plus the process noise; a measurement without
        // a stored ambiguity is uncorrelated with variance 10000.
        const int newStates = kFirst + n;
        Dense phi = denseZeros(newStates + 1, kOldStates + 1);  // 1-based
        for (int s = 1; s <= kFirst; ++s) phi[s][s] = 1.0;      // basic, offset, troposphere
        if (pc.moving)
            for (int s = 1; s <= 3; ++s) phi[s][s + 4] = pc.w;
        phi[4][8] = pc.w;
        const int oldAmb[n] = {2, -1, 0, -1, -1, 1};  // stored ambiguity of each node
        for (int i = 0; i < n; ++i)
            if (oldAmb[i] >= 0) phi[kFirst + 1 + i][kOldAmb + oldAmb[i]] = 1.0;
        Dense C = denseZeros(kOldStates + 1, kOldStates + 1);
        for (int i = 1; i <= kOldStates; ++i)
            for (int j = 1; j <= kOldStates; ++j) C[i][j] = storedCov(i, j);
        Dense expected = denseMultiply(denseMultiply(phi, C), denseTranspose(phi));
        const int storedNodes[3] = {0, 2, 5};
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                expected[kFirst + 1 + storedNodes[x]][kFirst + 1 + storedNodes[y]] += pc.q[x][y];
        for (int i = 0; i < n; ++i) {
            const int s = kFirst + 1 + i;
            if (oldAmb[i] < 0) expected[s][s] = 10000.0;
            if (pc.plova && oldAmb[i] >= 0) expected[s][kFirst] = 0.0;  // troposphere term dropped
            for (int j = 1; j <= newStates; ++j) {
                EXPECT_NEAR(P[s][j], expected[s][j], 1e-12) << pc.name << " row " << s << " col " << j;
                EXPECT_EQ(P[j][s], P[s][j]) << pc.name << " row " << s << " col " << j;
            }
        }
        // Other states are the time update's.
        for (int i = 1; i <= kFirst; ++i)
            for (int j = 1; j <= kFirst; ++j) EXPECT_EQ(P[i][j], 777.0) << pc.name;
        EXPECT_EQ(P[kFirst + n + 1][kFirst + n + 1], 777.0) << pc.name;
        // With the base-fix flag the records take the elevation in degrees.
        const float elevation5 = pc.baseFix ? static_cast<float>(0.1 * 57.29578) : 0.0f;
        EXPECT_EQ(rec(5).elevationDeg, elevation5) << pc.name;
        EXPECT_EQ(rec(12).elevationDeg, pc.baseFix ? static_cast<float>(0.2 * 57.29578) : 0.0f) << pc.name;
    }
}

// More measurements than states after the troposphere: an assertion, and
// nothing written past the work matrix.
TEST_F(AmbiguityTest, FloatAmbiguityRowsStopAtTheWorkStates) {
    dbg_SetErrorHook(countAsserts);
    for (int svid = 1; svid <= 28; ++svid) add(svid);
    PosFilterConfig config{};
    GenKfAmbVarianceArgs a{};
    a.solType = 6;
    a.w = 1.0;
    a.time = kTime;
    a.first = 9;
    ZdCovarianceOutput stored{};
    a.stored = &stored;
    NavMatrixBlock35x35 block{};
    NavMatrix P = NavMatrix_init35x35(&block);
    g_asserts = 0;
    EXPECT_EQ(genKF_updateFloatZDAmbStateVariance(a, set_.get(), &fd(), state_->satFilterData, P,
                                                  state_.get(), &config),
              0);
    EXPECT_EQ(g_asserts, 1);
    EXPECT_EQ(P[35][35], 10000.0);  // the 26th measurement's ambiguity
}

}  // namespace
}  // namespace kel::test
