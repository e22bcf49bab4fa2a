// Generic helpers of the zero-difference filters: pruning a filter's set by
// another filter's usage, heading prediction.
#include "engine/filters/generic_filter_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/data_admin.h"
#include "engine/runtime/trace.h"
#include "tests/filters/data_admin_invariants.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A PosFilterState with GPS blocks in both measurement epochs and helpers
// that build a filter's set through the data administration.
class GenKfSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        state_ = std::make_unique<PosFilterState>();
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        output_ = std::make_unique<PosFilterOutput>();
        std::memset(static_cast<void*>(output_.get()), 0, sizeof *output_);
        std::memset(static_cast<void*>(&config_), 0, sizeof config_);
        for (PosFilterMeasEpoch& e : state_->measEpoch) {
            e.nrSats = 12;
            for (int b = 0; b < 12; ++b) {
                e.sat[b].constellation = 0;
                e.sat[b].svid = static_cast<std::uint8_t>(b + 1);
            }
        }
    }
    FilterData& fd(int f) { return state_->filterData[f]; }
    void start(int f, int rx = 0) {
        FilterData& d = fd(f);
        d.rxIdx = rx;
        d.solType = 3;
        d.nrMeas = 0;
        std::memset(&d.usage, 0, sizeof d.usage);
        d.measHead = &d.meas[0];
        d.meas[0].prev = nullptr;
        d.meas[0].next = nullptr;
        current_ = &d.meas[0];
        filter_ = f;
    }
    // Adds a code+carrier node of GPS L1 C/A on a block of receiver rx.
    FilterMeas* add(int block, int rx = 0, int rx2 = 0xFF, int block2 = 0xFF) {
        FilterData& d = fd(filter_);
        FilterMeas* n = current_;
        n->next = nullptr;
        n->measIdx = d.nrMeas;
        n->rxIdx = static_cast<std::uint8_t>(rx);
        n->satBlock = static_cast<std::uint8_t>(block);
        n->rxIdx2 = static_cast<std::uint8_t>(rx2);
        n->satBlock2 = static_cast<std::uint8_t>(block2);
        n->sigIdx2 = 0;
        n->sigType = 0;
        n->sigIdx = 0;
        n->svid = static_cast<std::uint8_t>(block + 1);
        n->constellation = 0;
        n->codeUsed = n->phaseUsed = 1;
        n->dopplerUsed = 0;
        EXPECT_TRUE(
            DA_increaseCounterSignalUsage(n, &state_->measEpoch[rx].sat[block].usage[filter_], &d.usage));
        ++d.nrMeas;
        DA_appendMeasurement(&current_);
        return n;
    }
    void finish() {
        DA_dropLastNode(&current_);
        DA_countSignalUsage(&state_->measEpoch[fd(filter_).rxIdx], filter_, &fd(filter_));
    }
    std::vector<int> svids(int f) {
        std::vector<int> v;
        for (FilterMeas* n = fd(f).measHead; n != nullptr; n = n->next) v.push_back(n->svid);
        return v;
    }
    // Usage of GPS L1 C/A of a block in filter f at receiver rx; with a
    // measurement node index when count is 1.
    SatFilterUsageSignal& usageSig(int f, int block, int rx = 0) {
        return state_->measEpoch[rx].sat[block].usage[f].sig[0];
    }

    ScopedUserEnv env_;
    std::unique_ptr<PosFilterState> state_;
    std::unique_ptr<PosFilterOutput> output_;
    PosFilterConfig config_{};
    FilterMeas* current_ = nullptr;
    int filter_ = 0;
};

// The deciding filter's usage state alone, without the removal flag.
TEST_F(GenKfSetTest, UsageStatesOfTheDecidingFilter) {
    struct Row {
        int a, b;
        std::int32_t state;
        bool kept;
    };
    const Row rows[] = {
        {1, 0, 0, true}, {1, 0, 1, false}, {1, 0, 2, true}, {1, 0, 3, false},
        {4, 2, 1, true}, {4, 2, 3, false}, {4, 2, 2, true},  // b = 2 with a = 4 runs without the flag
        {1, 2, 3, true}, {5, 1, 3, true},                    // other pairs only with the flag
    };
    for (const Row& r : rows) {
        SetUp();
        start(r.a);
        add(0);
        add(1);
        add(2);
        finish();
        usageSig(r.b, 1).state = r.state;
        genKF_removeUnusableMeasurements(r.a, r.b, 100.0, state_->filterData, state_.get(), output_.get(),
                                         &config_);
        const std::vector<int> expected = r.kept ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 3};
        EXPECT_EQ(svids(r.a), expected) << "a " << r.a << " b " << r.b << " state " << r.state;
        const std::vector<std::string> f = dataAdminInvariantFindings(fd(r.a), state_->measEpoch[0], r.a);
        EXPECT_TRUE(f.empty()) << f.front();
        EXPECT_EQ(fd(r.a).usage.nrSats, r.kept ? 3 : 2);
        EXPECT_EQ(state_->measEpoch[0].sat[1].usage[r.a].state, r.kept ? kUsageUsed : kUsageNone);
    }
}

// With the removal flag, a used signal is judged by the deciding filter's
// own measurement of it.
TEST_F(GenKfSetTest, ScreenOfTheDecidingMeasurement) {
    struct Row {
        const char* name;
        int a, b;
        std::uint8_t flag, flagged, secondKind;
        float value;
        std::uint8_t baseMode;
        float checks;
        bool kept;
    };
    const Row rows[] = {
        {"clean", 1, 2, 1, 0, 0, 0.0f, 0, 0.0f, true},
        {"flagged", 1, 2, 1, 1, 0, 0.0f, 0, 0.0f, false},
        {"flagged, base mode 1", 1, 2, 1, 1, 0, 0.0f, 1, 0.0f, false},
        {"second kind at 0.35", 1, 2, 1, 0, 1, -0.35f, 0, 0.0f, false},
        {"second kind at 0.36", 1, 2, 1, 0, 1, 0.36f, 0, 0.0f, true},
        {"second kind, base mode 1", 1, 2, 1, 0, 1, 0.1f, 1, 0.0f, true},
        {"flag clear", 4, 2, 0, 1, 0, 0.0f, 0, 0.0f, true},
        {"PPP, flagged, checks 100", 4, 2, 1, 1, 0, 0.0f, 0, 100.0f, true},
        {"PPP, flagged, checks 100.5", 4, 2, 1, 1, 0, 0.0f, 0, 100.5f, false},
        {"not PPP, flagged, checks 0", 1, 2, 1, 1, 0, 0.0f, 0, 0.0f, false},
    };
    for (const Row& r : rows) {
        SetUp();
        config_.removalFlag = r.flag;
        output_->solution[r.b].dgpsBaseMode = r.baseMode;
        start(r.b);
        add(0);
        FilterMeas* mb = add(1);
        finish();
        mb->screen = {r.flagged, r.secondKind, r.value, {r.checks, 0.0f}};
        start(r.a);
        add(0);
        add(1);
        finish();
        genKF_removeUnusableMeasurements(r.a, r.b, 100.0, state_->filterData, state_.get(), output_.get(),
                                         &config_);
        EXPECT_EQ(svids(r.a), r.kept ? std::vector<int>({1, 2}) : std::vector<int>({1})) << r.name;
    }
}

// A used signal that filter b lists without a measurement is kept.
TEST_F(GenKfSetTest, UsedSignalWithoutMeasurementIsKept) {
    config_.removalFlag = 1;
    start(1);
    add(0);
    finish();
    usageSig(2, 0).state = kUsageUsed;
    usageSig(2, 0).count = 0;
    genKF_removeUnusableMeasurements(1, 2, 0.0, state_->filterData, state_.get(), output_.get(), &config_);
    EXPECT_EQ(svids(1), std::vector<int>({1}));
}

// MAIN DD against BASE ZD reads the node's second end (the base).
TEST_F(GenKfSetTest, MainDdReadsTheSecondEndForBaseZd) {
    start(kGenKfMainDd);
    add(0, 0, 1, 5);
    add(1, 0, 1, 6);
    finish();
    usageSig(0, 6, 1).state = 3;  // base block of the second node
    usageSig(0, 0, 0).state = 3;  // rover block of the first: not read
    genKF_removeUnusableMeasurements(kGenKfMainDd, kGenKfBaseZd, 0.0, state_->filterData, state_.get(),
                                     output_.get(), &config_);
    EXPECT_EQ(svids(kGenKfMainDd), std::vector<int>({1}));
    EXPECT_EQ(fd(kGenKfMainDd).usage.nrPhase, 1);
}

// Removing every node leaves an empty set with zero counters.
TEST_F(GenKfSetTest, RemovingEveryNodeEmptiesTheSet) {
    start(1);
    for (int b = 0; b < 4; ++b) {
        add(b);
        usageSig(0, b).state = 3;
    }
    finish();
    genKF_removeUnusableMeasurements(1, 0, 0.0, state_->filterData, state_.get(), output_.get(), &config_);
    EXPECT_EQ(fd(1).measHead, nullptr);
    EXPECT_EQ(fd(1).usage.nrSats, 0);
    EXPECT_EQ(fd(1).usage.nrCode, 0);
}

TEST(GenKfPredictHeading, ValidityAndPropagation) {
    struct Row {
        const char* name;
        double heading, rate, accuracy, age, offset;
        double expected;
    };
    const double none = kGenKfNoHeading;
    const Row rows[] = {
        {"plain", 1.0, 0.0, 0.01, 1.0, -1.0, 1.0},
        {"offset 2 pi is ignored", 1.0, 0.0, 0.01, 1.0, kTwoPi, 1.0},
        {"offset wraps", 1.0, 0.0, 0.01, 1.0, 1.5, 1.0 - 1.5 + kTwoPi},
        {"rate 0.1 over 2 s", 1.0, 0.1, 0.01, 2.0, -1.0, 1.2},
        {"rate -0.1 wraps below 0", 0.1, -0.1, 0.01, 2.0, -1.0, 0.1 - 0.2 + kTwoPi},
        {"rate wraps above 2 pi", 6.2, 0.1, 0.01, 2.0, -1.0, 6.4 - kTwoPi},
        {"rate of 0.5 deg/s is not applied", 1.0, 0.008726646259971648, 0.01, 2.0, -1.0, 1.0},
        {"age 10 s", 1.0, 0.0, 0.01, 10.0, -1.0, none},
        {"age 9.99 s", 1.0, 0.0, 0.01, 9.99, -1.0, 1.0},
        {"age 0.001 s", 1.0, 0.0, 0.01, 0.001, -1.0, none},
        {"negative age", 1.0, 0.0, 0.01, -1.0, -1.0, none},
        {"heading 2 pi", kTwoPi, 0.0, 0.01, 1.0, -1.0, none},
        {"heading below 0", -0.1, 0.0, 0.01, 1.0, -1.0, none},
        {"heading unknown", -2e10, 0.0, 0.01, 1.0, -1.0, none},
        {"rate 2 pi", 1.0, kTwoPi, 0.01, 1.0, -1.0, none},
        {"accuracy 1", 1.0, 0.0, 1.0, 1.0, -1.0, none},
        {"accuracy 1e-8", 1.0, 0.0, 1e-8, 1.0, -1.0, none},
        {"accuracy 0", 1.0, 0.0, 0.0, 1.0, -1.0, none},
    };
    for (const Row& r : rows) {
        const HeadingRecord h{r.heading, r.rate, r.accuracy, 1000.0};
        EXPECT_NEAR(genKF_predictHeading(&h, 1000.0 + r.age, r.offset), r.expected, 1e-12) << r.name;
    }
    EXPECT_EQ(genKF_predictHeading(nullptr, 0.0, 0.0), none);
}

// ---- state layout ----------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::int32_t solType;
    int timeRef;
    std::uint16_t codeSats[7];
    std::uint16_t nrSats;
    std::int32_t modes[7];
    std::uint8_t selFlags;
    std::uint8_t switchAllowed;
    // expected
    std::int32_t result;
    std::int32_t nrStates;
    std::int32_t minSats;
    std::int32_t offsets[7];  // state index, 0 none
    int timeRefAfter;
};

class GenKfLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        state_ = std::make_unique<PosFilterState>();
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        for (CorrSourceRef& r : state_->corrSource) r.id = -1;
        sol_ = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(sol_.get()), 0, sizeof *sol_);
        std::memset(static_cast<void*>(&config_), 0, sizeof config_);
        config_.timeRefSwitchAllowed = 1;
    }
    void apply(const LayoutCase& c) {
        FilterUsageCounters& u = state_->filterData[2].usage;
        for (int k = 0; k < 7; ++k) {
            u.codeSatsPerConst[k] = c.codeSats[k];
            config_.constOffsetMode[k].mode = c.modes[k];
        }
        u.nrSats = c.nrSats;
        sol_->solType = c.solType;
        config_.refSys.timeFrame = static_cast<std::uint8_t>(c.timeRef);
        config_.selFlags = c.selFlags;
        config_.timeRefSwitchAllowed = c.switchAllowed;
    }
    std::int32_t run() { return genKF_setupStateLayout(2, state_.get(), sol_.get(), &config_); }

    std::unique_ptr<PosFilterState> state_;
    std::unique_ptr<PosFilterSolution> sol_;
    PosFilterConfig config_{};
};

constexpr std::int32_t kModes1[7] = {1, 1, 1, 1, 1, 1, 1};

TEST_F(GenKfLayoutTest, Scenarios) {
    // Expected layouts worked out by hand from the layout rules: 8 basic
    // states, one offset state per further constellation with code
    // satellites (next index, constellation order), m = 4 (+1 per offset of
    // mode < 2, -1 when the reference has none and may switch).
    const LayoutCase cases[] = {
        {"GPS only", 3, 0, {5, 0, 0, 0, 0, 0, 0}, 5, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 0, 8, 4, {}, 0},
        {"GPS, Galileo mode 2, GLONASS mode 1",
         3,
         0,
         {4, 1, 0, 2, 0, 0, 0},
         7,
         {1, 2, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         10,
         5,
         {0, 9, 0, 10, 0, 0, 0},
         0},
        {"too few satellites", 3, 0, {4, 1, 0, 2, 0, 0, 0}, 4, {1, 2, 1, 1, 1, 1, 1}, 0, 1, 1, 0, 5, {}, 0},
        {"mode 3 and 4 need no satellite",
         3,
         0,
         {4, 1, 0, 2, 0, 0, 0},
         4,
         {1, 3, 1, 4, 1, 1, 1},
         0,
         1,
         0,
         10,
         4,
         {0, 9, 0, 10, 0, 0, 0},
         0},
        {"relaxed gate: 3 satellites",
         3,
         0,
         {3, 0, 0, 0, 0, 0, 0},
         3,
         {1, 1, 1, 1, 1, 1, 1},
         0x02,
         1,
         0,
         8,
         3,
         {},
         0},
        {"relaxed gate only for SOLTYPE 3",
         1,
         0,
         {3, 0, 0, 0, 0, 0, 0},
         3,
         {1, 1, 1, 1, 1, 1, 1},
         0x02,
         1,
         1,
         0,
         4,
         {},
         0},
        {"static: 1 satellite", 2, 0, {1, 0, 0, 0, 0, 0, 0}, 1, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 0, 8, 1, {}, 0},
        {"PPP: troposphere, no offsets",
         6,
         0,
         {5, 0, 0, 3, 0, 0, 0},
         8,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         9,
         5,
         {},
         0},
        {"PPP: 4 satellites", 6, 0, {4, 0, 0, 0, 0, 0, 0}, 4, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 1, 0, 5, {}, 0},
        {"PPP never switches", 6, 0, {0, 0, 0, 6, 0, 0, 0}, 6, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 1, 0, 5, {}, 0},
        {"Galileo reference",
         3,
         1,
         {3, 4, 0, 0, 0, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         9,
         5,
         {9, 0, 0, 0, 0, 0, 0},
         1},
        {"RTK: no offsets", 9, 0, {4, 3, 0, 3, 0, 0, 0}, 10, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 0, 8, 4, {}, 0},
        // GLONASS (first with satellites, Galileo has none) becomes the
        // reference: its offset state 9 goes, BeiDou moves from 10 to 9.
        {"switch to GLONASS",
         3,
         0,
         {0, 0, 0, 5, 2, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         9,
         5,
         {0, 0, 0, 0, 9, 0, 0},
         3},
        {"switch skips SBAS",
         3,
         0,
         {0, 0, 3, 4, 0, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         9,
         5,
         {0, 0, 9, 0, 0, 0, 0},
         3},
        {"switch from Galileo to GPS",
         3,
         1,
         {4, 0, 0, 3, 0, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         9,
         5,
         {0, 0, 0, 9, 0, 0, 0},
         0},
        {"switching not allowed",
         3,
         0,
         {0, 0, 0, 5, 2, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         0,
         1,
         0,
         6,
         {},
         0},
        {"nothing to switch to", 3, 0, {0, 0, 0, 0, 0, 0, 0}, 0, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 1, 0, 3, {}, 0},
        {"SBAS keeps the old reference",
         4,
         0,
         {0, 0, 0, 5, 2, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0,
         1,
         0,
         9,
         5,
         {0, 0, 0, 0, 9, 0, 0},
         0},
        {"SBAS with mode bit 1 switches",
         4,
         0,
         {0, 0, 0, 5, 2, 0, 0},
         7,
         {1, 1, 1, 1, 1, 1, 1},
         0x02,
         1,
         0,
         9,
         5,
         {0, 0, 0, 0, 9, 0, 0},
         3},
    };
    for (const LayoutCase& c : cases) {
        SetUp();
        sol_->time = 1000.0;
        apply(c);
        EXPECT_EQ(run(), c.result) << c.name;
        EXPECT_EQ(sol_->nrStates, c.nrStates) << c.name;
        EXPECT_EQ(sol_->minSatellites, c.minSats) << c.name;
        for (int k = 0; k < 7; ++k) {
            const PosFilterOffsetIndex& o = sol_->stateIndex[0].offsets[k];
            if (c.offsets[k] == 0)
                EXPECT_EQ(o.used, 0xFF) << c.name << " constellation " << k;
            else
                EXPECT_EQ(o.state, c.offsets[k]) << c.name << " constellation " << k;
        }
        EXPECT_EQ(config_.refSys.timeFrame, c.timeRefAfter) << c.name;
        const int mapped[7] = {1, 0, 4, 3, 2, 4, 4};
        if (c.timeRefAfter != c.timeRef) {
            EXPECT_EQ(config_.refSys.timeSystem, mapped[c.timeRefAfter]) << c.name;
            EXPECT_EQ(sol_->timeRefPrevious, c.timeRef) << c.name;
            EXPECT_EQ(sol_->timeRefSwitchTime, 1000.0) << c.name;
        }
        EXPECT_EQ(sol_->clockIndex, c.result == 0 ? 4 : 255) << c.name;
        EXPECT_EQ(sol_->tropoIndex, c.result == 0 && c.solType == 6 ? 9 : 255) << c.name;
    }
}

// A switch is undone when the layout fails again at the same solution time,
// and kept when it fails at a later one.
TEST_F(GenKfLayoutTest, SwitchUndoneAtTheSameTimeOnly) {
    for (const double later : {0.0, 1.0}) {
        SetUp();
        sol_->time = 500.0;
        const LayoutCase c{"", 3, 0, {0, 0, 0, 5, 2, 0, 0}, 7, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 0, 0, 0, {}, 0};
        apply(c);
        config_.refSys.timeSystem = 1;
        ASSERT_EQ(run(), 0);
        ASSERT_EQ(config_.refSys.timeFrame, 3);
        state_->filterData[2].usage.nrSats = 2;  // outliers removed
        sol_->time = 500.0 + later;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(config_.refSys.timeFrame, later == 0.0 ? 0 : 3) << later;
        EXPECT_EQ(config_.refSys.timeSystem, later == 0.0 ? 1 : 3) << later;
        EXPECT_EQ(sol_->nrStates, 0);
    }
}

// DGPS: a clock state per base in use (identifier, and satellites of that
// base in this filter), after the offsets; the receiver clock is the first.
TEST_F(GenKfLayoutTest, DgpsBaseClocks) {
    const LayoutCase c{"", 5, 0, {6, 0, 0, 2, 0, 0, 0}, 8, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 0, 0, 0, {}, 0};
    apply(c);
    FilterUsageCounters& u = state_->filterData[2].usage;
    state_->dgpsBases()[0].id = 101;
    u.perSource[0] = 4;
    state_->dgpsBases()[1].id = -1;
    u.perSource[1] = 3;  // no base
    state_->dgpsBases()[2].id = 205;
    u.perSource[2] = 0;  // base without satellites
    state_->dgpsBases()[4].id = 307;
    u.perSource[4] = 2;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sol_->nrStates, 11);  // 8 + GLONASS offset 9 + base clocks 10, 11
    EXPECT_EQ(sol_->stateIndex[0].offsets[3].state, 9);
    EXPECT_EQ(sol_->stateIndex[0].baseClocks[0].state, 10);
    EXPECT_EQ(sol_->stateIndex[0].baseClocks[4].state, 11);
    for (int k : {1, 2, 3, 5, 6, 7, 8, 9}) {
        EXPECT_EQ(sol_->stateIndex[0].baseClocks[k].used, 0xFF) << k;
        EXPECT_EQ(sol_->baseClock[k].stationId, -1) << k;
    }
    EXPECT_EQ(sol_->baseClock[0].stationId, 101);
    EXPECT_EQ(sol_->baseClock[4].stationId, 307);
    EXPECT_EQ(sol_->clockIndex, 10);
    // Requirement: 2 bases + m (5) - 1 = 6 satellite-base pairs; 4 + 2 + 3
    // counted (the source without a base too) pass, 5 do not.
    u.perSource[1] = 0;
    u.perSource[0] = 3;
    EXPECT_EQ(run(), 1);
}

TEST_F(GenKfLayoutTest, ShrinkAgainstThePreviousEpoch) {
    const LayoutCase c{"", 3, 0, {5, 0, 0, 3, 0, 0, 0}, 8, {1, 1, 1, 1, 1, 1, 1}, 0, 1, 0, 0, 0, {}, 0};
    apply(c);
    sol_->time = 10.0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sol_->layoutValid, 1);
    state_->filterData[2].usage.codeSatsPerConst[3] = 0;
    ASSERT_EQ(run(), 0);  // same epoch: compared with the epoch before
    EXPECT_EQ(sol_->layoutValid, 1);
    sol_->time = 11.0;
    state_->filterData[2].usage.codeSatsPerConst[3] = 0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sol_->nrStates, 8);
    EXPECT_EQ(sol_->layoutShrank, 0);  // 8 states in the last layout of epoch 10
    state_->filterData[2].usage.codeSatsPerConst[3] = 3;
    sol_->time = 12.0;
    ASSERT_EQ(run(), 0);
    state_->filterData[2].usage.codeSatsPerConst[3] = 0;
    sol_->time = 13.0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sol_->layoutShrank, 1);
    EXPECT_EQ(sol_->layoutValid, 0);
}

TEST(GenKfIndices, FilterKindAndClockState) {
    const std::int32_t kinds[11] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 3, 3};
    for (int f = 0; f < 11; ++f) EXPECT_EQ(genKF_getFilterKind(f), kinds[f]) << f;
    EXPECT_EQ(genKF_getFilterKind(-1), 0);
    PosFilterBaseClockIndex bases[10];
    for (PosFilterBaseClockIndex& b : bases) b = {0xFF, -1};
    for (std::int32_t t = 0; t <= 16; ++t) EXPECT_EQ(genKF_clockStateIndex(t, bases), t == 5 ? 255 : 4) << t;
    bases[3] = {1, 12};
    bases[6] = {1, 11};
    EXPECT_EQ(genKF_clockStateIndex(5, bases), 12);
    EXPECT_EQ(genKF_clockStateIndex(3, bases), 4);
    bases[1] = {1, 255};
    EXPECT_EQ(genKF_clockStateIndex(5, bases), 12);
}

}  // namespace
}  // namespace kel::test
