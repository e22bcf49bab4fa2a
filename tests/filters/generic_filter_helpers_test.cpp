// Generic helpers of the zero-difference filters: pruning a filter's set by
// another filter's usage, heading prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/group_delays.h"
#include "engine/filters/common/meas_set_pruning.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/ppp_ambiguities.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/trace.h"
#include "tests/filters/data_admin_invariants.h"
#include "tests/support/dense_matrix.h"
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
            e.nrSats = 24;
            for (int b = 0; b < 24; ++b) {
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
    // A node of a signal type with chosen code and Doppler use.
    FilterMeas* addSig(int block, int sigType, bool code, bool doppler) {
        FilterData& d = fd(filter_);
        FilterMeas* n = current_;
        n->next = nullptr;
        n->measIdx = d.nrMeas;
        n->rxIdx = 0;
        n->satBlock = static_cast<std::uint8_t>(block);
        n->rxIdx2 = 0xFF;
        n->sigType = sigType;
        n->sigIdx = static_cast<std::uint8_t>(kSigIndexTable[sigType].index);
        n->satFilterSlot = static_cast<std::uint8_t>(block);
        n->svid = state_->measEpoch[0].sat[block].svid;
        n->constellation = state_->measEpoch[0].sat[block].constellation;
        n->codeUsed = code ? 1 : 0;
        n->phaseUsed = 0;
        n->dopplerUsed = doppler ? 1 : 0;
        EXPECT_TRUE(
            DA_increaseCounterSignalUsage(n, &state_->measEpoch[0].sat[block].usage[filter_], &d.usage));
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

// ---- DOP of a filter ----------------------------------------------------------

struct Sky {
    double el, az;  // deg
};

// Geometry row of a line of sight at elevation/azimuth (east, north, up, -1).
void setRow(SatFilterGeometry& g, const Sky& s) {
    const double d = 3.141592653589793 / 180.0;
    g.row[0] = 0.0;
    g.row[1] = std::cos(s.el * d) * std::sin(s.az * d);
    g.row[2] = std::cos(s.el * d) * std::cos(s.az * d);
    g.row[3] = std::sin(s.el * d);
    g.row[4] = -1.0;
}

// Q = (sum of r r^T)^-1 over the given rows (4 or, without up, 3 columns).
Dense cofactor(const std::vector<Sky>& sky, bool withUp) {
    const int n = withUp ? 4 : 3;
    Dense a = denseZeros(n, n);
    for (const Sky& s : sky) {
        SatFilterGeometry g{};
        setRow(g, s);
        std::vector<double> r = withUp ? std::vector<double>{g.row[1], g.row[2], g.row[3], g.row[4]}
                                       : std::vector<double>{g.row[1], g.row[2], g.row[4]};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i][j] += r[i] * r[j];
    }
    return denseInverse(a);
}

class GenKfDopTest : public GenKfSetTest {
protected:
    void SetUp() override {
        GenKfSetTest::SetUp();
        normal_ = NavMatrix_init35x35(&block_);
        sol_ = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(sol_.get()), 0, sizeof *sol_);
        for (PosFilterOffsetIndex& o : sol_->stateIndex[0].offsets) o = {0xFF, 0xFFFF};
        for (PosFilterBaseClockIndex& b : sol_->stateIndex[0].baseClocks) b = {0xFF, -1};
        sol_->solType = 3;
        start(kGenKfMainZd);
    }
    void sky(const std::vector<Sky>& s) {
        for (std::size_t b = 0; b < s.size(); ++b)
            setRow(state_->satFilterData[b].filterGeometry[kGenKfMainZd], s[b]);
    }
    std::int32_t run(bool gpsOnly, std::int32_t d0, std::int32_t d1) {
        dims_[0] = d0;
        dims_[1] = d1;
        return genKF_computeFilterDOP(kGenKfMainZd, state_.get(), sol_.get(), normal_, gpsOnly, true, dims_,
                                      &fd(kGenKfMainZd));
    }
    NavMatrixBlock35x35 block_{};
    NavMatrix normal_ = nullptr;
    std::unique_ptr<PosFilterSolution> sol_;
    std::int32_t dims_[2] = {};
};

const std::vector<Sky> kFive = {{90, 0}, {30, 0}, {25, 100}, {40, 200}, {15, 290}};

TEST_F(GenKfDopTest, EachSatelliteOnceAgainstADenseInverse) {
    sky(kFive);
    for (int b = 0; b < 5; ++b) {
        addSig(b, 0, true, true);
        addSig(b, 3, true, true);  // L2C: the satellite's row is not added again
    }
    finish();
    state_->satFilterData[2].filterGeometry[kGenKfMainZd].done = 1;  // stale flag of an earlier epoch
    ASSERT_EQ(run(false, 3, 3), 0);
    const Dense q = cofactor(kFive, true);
    EXPECT_NEAR(sol_->posDop.pdop2, q[0][0] + q[1][1] + q[2][2], 1e-5);
    EXPECT_NEAR(sol_->posDop.hdop2, q[0][0] + q[1][1], 1e-5);
    EXPECT_NEAR(sol_->posDop.vdop2, q[2][2], 1e-5);
    EXPECT_NEAR(sol_->posDop.tdop2, q[3][3], 1e-5);
    EXPECT_EQ(sol_->velDop.pdop2, sol_->posDop.pdop2);
    EXPECT_EQ(dims_[0], 3);
    EXPECT_EQ(sol_->codeRedundancy, 6);  // 10 code measurements - 4 unknowns
    EXPECT_EQ(sol_->dopplerRedundancy, 6);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(state_->satFilterData[b].filterGeometry[kGenKfMainZd].done, 1) << b;
}

TEST_F(GenKfDopTest, GpsOnlyAndSeparateVelocityGeometry) {
    std::vector<Sky> s = kFive;
    s.push_back({60, 45});
    sky(s);
    state_->measEpoch[0].sat[5].svid = 40;  // GLONASS
    state_->measEpoch[0].sat[5].constellation = 3;
    for (int b = 0; b < 6; ++b) addSig(b, b == 5 ? 8 : 0, true, b != 1);  // satellite 1 without Doppler
    finish();
    ASSERT_EQ(run(true, 3, 3), 0);
    const Dense q = cofactor(kFive, true);
    EXPECT_NEAR(sol_->posDop.pdop2, q[0][0] + q[1][1] + q[2][2], 1e-5);
    const Dense qv = cofactor({kFive[0], kFive[2], kFive[3], kFive[4]}, true);
    EXPECT_NEAR(sol_->velDop.pdop2, qv[0][0] + qv[1][1] + qv[2][2], 1e-4);
    EXPECT_NEAR(sol_->velDop.tdop2, qv[3][3], 1e-4);
    EXPECT_EQ(state_->satFilterData[5].filterGeometry[kGenKfMainZd].done, 0);
}

// Three code measurements give a 2-D position: status 3 when the previous
// dimension was 3, and the 2-D DOP (east, north, clock) otherwise.
TEST_F(GenKfDopTest, DimensionThatDropsFrom3To2) {
    const std::vector<Sky> three = {{30, 0}, {25, 120}, {40, 240}};
    sky(three);
    for (int b = 0; b < 3; ++b) addSig(b, 0, true, false);
    finish();
    EXPECT_EQ(run(false, 3, 1), 3);
    EXPECT_EQ(dims_[0], 2);
    EXPECT_EQ(run(false, 2, 1), 0);
    const Dense q = cofactor(three, false);
    EXPECT_NEAR(sol_->posDop.hdop2, q[0][0] + q[1][1], 1e-5);
    EXPECT_NEAR(sol_->posDop.tdop2, q[2][2], 1e-5);
}

// A DGPS set of 6 satellites with 6 code and 4 Doppler measurements, its
// solution's layout one offset state and two base clocks. Counting the base
// clocks, d = 2 and 3D needs 4 code measurements per base: the position is
// 2D with 5 unknowns, the redundancies (1, 0) are stored. The driver's
// forced-geometry check counts the offset state only (d = 1: 3D) and leaves
// the solution's redundancies as they were.
TEST(GenKfSolutionDimension, BaseClocksAndRedundanciesByMode) {
    struct Case {
        SolutionDimensionMode mode;
        bool allow2D;
        std::int32_t result, posDim, velDim, codeRed, dopRed;
    };
    constexpr std::int32_t kKeep = 77;
    const Case cases[] = {
        {SolutionDimensionMode::kFull, false, 1, 2, 3, 1, 0},
        {SolutionDimensionMode::kFull, true, 0, 2, 3, 1, 0},
        {SolutionDimensionMode::kForcedGeometry, false, 0, 3, 3, kKeep, kKeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " allow2D " << c.allow2D);
        auto sol = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(sol.get()), 0, sizeof *sol);
        for (PosFilterOffsetIndex& o : sol->stateIndex[0].offsets) o = {0xFF, 0xFFFF};
        for (PosFilterBaseClockIndex& b : sol->stateIndex[0].baseClocks) b = {0xFF, -1};
        sol->stateIndex[0].offsets[3] = {0, 9};
        sol->stateIndex[0].baseClocks[0] = {0, 10};
        sol->stateIndex[0].baseClocks[4] = {0, 11};
        sol->codeRedundancy = sol->dopplerRedundancy = kKeep;
        auto fd = std::make_unique<FilterData>();
        std::memset(static_cast<void*>(fd.get()), 0, sizeof *fd);
        fd->usage.nrCode = 6;
        fd->usage.nrDoppler = 4;
        fd->usage.nrSats = 6;
        PreProcMeasCounts counts{};
        EXPECT_EQ(genKF_determineSolutionDimension(kSolTypeDgps, *fd, sol.get(), sol->dimensionWords,
                                                   c.allow2D, &counts, c.mode),
                  c.result);
        EXPECT_EQ(sol->dimensionWords[0], c.posDim);
        EXPECT_EQ(sol->dimensionWords[1], c.velDim);
        EXPECT_EQ(sol->codeRedundancy, c.codeRed);
        EXPECT_EQ(sol->dopplerRedundancy, c.dopRed);
        EXPECT_EQ(counts.code, 6);
        EXPECT_EQ(counts.phase, 0);
        EXPECT_EQ(counts.doppler, 4);
        EXPECT_EQ(counts.satellites, 6);
    }
}

// ---- state layout ----------------------------------------------------------

// Inputs of a layout case; the defaults are the common ones.
struct LayoutSetup {
    std::int32_t solType = 3;
    int timeRef = 0;
    std::uint16_t codeSats[7] = {};
    std::uint16_t nrSats = 0;
    std::int32_t modes[7] = {1, 1, 1, 1, 1, 1, 1};
    std::uint8_t selFlags = 0;
    std::uint8_t switchAllowed = 1;
};

struct LayoutOutcome {
    std::int32_t result = 0;
    std::int32_t nrStates = 0;
    std::int32_t minSats = 0;
    std::int32_t offsets[7] = {};  // state index, 0 none
    int timeRefAfter = -1;         // -1: the time reference stays
};

struct LayoutCase {
    const char* name;
    LayoutSetup setup;
    LayoutOutcome expected;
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
    void apply(const LayoutSetup& c) {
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

TEST_F(GenKfLayoutTest, Scenarios) {
    // Expected layouts worked out by hand from the layout rules: 8 basic
    // states, one offset state per further constellation with code
    // satellites (next index, constellation order), m = 4 (+1 per offset of
    // mode < 2, -1 when the reference has none and may switch).
    const LayoutCase cases[] = {
        {"GPS only", {.codeSats = {5}, .nrSats = 5}, {.nrStates = 8, .minSats = 4}},
        {"GPS, Galileo mode 2, GLONASS mode 1",
         {.codeSats = {4, 1, 0, 2}, .nrSats = 7, .modes = {1, 2, 1, 1, 1, 1, 1}},
         {.nrStates = 10, .minSats = 5, .offsets = {0, 9, 0, 10}}},
        {"too few satellites",
         {.codeSats = {4, 1, 0, 2}, .nrSats = 4, .modes = {1, 2, 1, 1, 1, 1, 1}},
         {.result = 1, .minSats = 5}},
        {"mode 3 and 4 need no satellite",
         {.codeSats = {4, 1, 0, 2}, .nrSats = 4, .modes = {1, 3, 1, 4, 1, 1, 1}},
         {.nrStates = 10, .minSats = 4, .offsets = {0, 9, 0, 10}}},
        {"relaxed gate: 3 satellites",
         {.codeSats = {3}, .nrSats = 3, .selFlags = 0x02},
         {.nrStates = 8, .minSats = 3}},
        {"relaxed gate only for SOLTYPE 3",
         {.solType = 1, .codeSats = {3}, .nrSats = 3, .selFlags = 0x02},
         {.result = 1, .minSats = 4}},
        {"static: 1 satellite", {.solType = 2, .codeSats = {1}, .nrSats = 1}, {.nrStates = 8, .minSats = 1}},
        {"PPP: troposphere, no offsets",
         {.solType = 6, .codeSats = {5, 0, 0, 3}, .nrSats = 8},
         {.nrStates = 9, .minSats = 5}},
        {"PPP: 4 satellites", {.solType = 6, .codeSats = {4}, .nrSats = 4}, {.result = 1, .minSats = 5}},
        {"PPP never switches",
         {.solType = 6, .codeSats = {0, 0, 0, 6}, .nrSats = 6},
         {.result = 1, .minSats = 5}},
        {"Galileo reference",
         {.timeRef = 1, .codeSats = {3, 4}, .nrSats = 7},
         {.nrStates = 9, .minSats = 5, .offsets = {9}}},
        {"RTK: no offsets",
         {.solType = 9, .codeSats = {4, 3, 0, 3}, .nrSats = 10},
         {.nrStates = 8, .minSats = 4}},
        // GLONASS (first with satellites, Galileo has none) becomes the
        // reference: its offset state 9 goes, BeiDou moves from 10 to 9.
        {"switch to GLONASS",
         {.codeSats = {0, 0, 0, 5, 2}, .nrSats = 7},
         {.nrStates = 9, .minSats = 5, .offsets = {0, 0, 0, 0, 9}, .timeRefAfter = 3}},
        {"switch skips SBAS",
         {.codeSats = {0, 0, 3, 4}, .nrSats = 7},
         {.nrStates = 9, .minSats = 5, .offsets = {0, 0, 9}, .timeRefAfter = 3}},
        {"switch from Galileo to GPS",
         {.timeRef = 1, .codeSats = {4, 0, 0, 3}, .nrSats = 7},
         {.nrStates = 9, .minSats = 5, .offsets = {0, 0, 0, 9}, .timeRefAfter = 0}},
        {"switching not allowed",
         {.codeSats = {0, 0, 0, 5, 2}, .nrSats = 7, .switchAllowed = 0},
         {.result = 1, .minSats = 6}},
        {"nothing to switch to", {}, {.result = 1, .minSats = 3}},
        {"SBAS keeps the old reference",
         {.solType = 4, .codeSats = {0, 0, 0, 5, 2}, .nrSats = 7},
         {.nrStates = 9, .minSats = 5, .offsets = {0, 0, 0, 0, 9}}},
        {"SBAS with mode bit 1 switches",
         {.solType = 4, .codeSats = {0, 0, 0, 5, 2}, .nrSats = 7, .selFlags = 0x02},
         {.nrStates = 9, .minSats = 5, .offsets = {0, 0, 0, 0, 9}, .timeRefAfter = 3}},
    };
    for (const LayoutCase& c : cases) {
        SetUp();
        sol_->time = 1000.0;
        apply(c.setup);
        const LayoutOutcome& x = c.expected;
        EXPECT_EQ(run(), x.result) << c.name;
        EXPECT_EQ(sol_->nrStates, x.nrStates) << c.name;
        EXPECT_EQ(sol_->minSatellites, x.minSats) << c.name;
        for (int k = 0; k < 7; ++k) {
            const PosFilterOffsetIndex& o = sol_->stateIndex[0].offsets[k];
            if (x.offsets[k] == 0)
                EXPECT_EQ(o.used, 0xFF) << c.name << " constellation " << k;
            else
                EXPECT_EQ(o.state, x.offsets[k]) << c.name << " constellation " << k;
        }
        const int timeRefAfter = x.timeRefAfter < 0 ? c.setup.timeRef : x.timeRefAfter;
        EXPECT_EQ(config_.refSys.timeFrame, timeRefAfter) << c.name;
        const int mapped[7] = {1, 0, 4, 3, 2, 4, 4};
        if (timeRefAfter != c.setup.timeRef) {
            EXPECT_EQ(config_.refSys.timeSystem, mapped[timeRefAfter]) << c.name;
            EXPECT_EQ(sol_->timeRefPrevious, c.setup.timeRef) << c.name;
            EXPECT_EQ(sol_->timeRefSwitchTime, 1000.0) << c.name;
        }
        EXPECT_EQ(sol_->clockIndex, x.result == 0 ? 4 : 255) << c.name;
        EXPECT_EQ(sol_->tropoIndex, x.result == 0 && c.setup.solType == 6 ? 9 : 255) << c.name;
    }
}

// A switch is undone when the layout fails again at the same solution time,
// and kept when it fails at a later one.
TEST_F(GenKfLayoutTest, SwitchUndoneAtTheSameTimeOnly) {
    for (const double later : {0.0, 1.0}) {
        SetUp();
        sol_->time = 500.0;
        apply({.codeSats = {0, 0, 0, 5, 2}, .nrSats = 7});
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
    apply({.solType = 5, .codeSats = {6, 0, 0, 2}, .nrSats = 8});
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
    apply({.codeSats = {5, 0, 0, 3}, .nrSats = 8});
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

// ---- group delays and system-time offsets -------------------------------------

int g_asserts = 0;
void countAsserts(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_asserts;
}

// Expected values: python3 with the inputs rounded to single precision, the
// table's f^2 (checked there to be float(float(f) * float(f))) and c.
TEST(GenKfGroupDelay, GpsPairs) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAsserts);
    SatNavGPSEph e{};
    e.SVID = 7;
    e.kind = kListGPSCnav;
    e.T_gd = -1.1175871e-08f;
    e.ISC_L1CA = 2.0e-9f;
    e.ISC_L2C = -3.0e-9f;
    e.ISC_L5Q5 = 4.0e-9f;
    struct Row {
        std::int32_t t1, t2;
        double expected;
    };
    const Row rows[] = {
        {0, 4, -3.194187259993676},
        {0, 2, -1.5263802165245344},
        {0, 3, -6.267014294057336},
        {1, 2, -3.0246237715413767e-07},  // P(Y) pair: TGD itself cancels
        {3, 4, 21.168777739452306},
        {0, 255, 0.0},
        {0, 5, 0.0},
        {9, 0, 0.0},
    };
    for (const Row& r : rows) {
        double out = 99.0;
        genKF_computeGPSGroupDelay(&e, r.t1, r.t2, &out);
        EXPECT_NEAR(out, r.expected, 1e-9) << r.t1 << "," << r.t2;
    }
    // Zero ISCs: the (0, 3) pair is TGD c.
    SatNavGPSEph z = e;
    z.ISC_L1CA = z.ISC_L2C = 0.0f;
    double out = 0.0;
    genKF_computeGPSGroupDelay(&z, 0, 3, &out);
    EXPECT_NEAR(out, -3.3504418060183525, 1e-9);
    // Missing terms give 0.
    for (auto miss : {&SatNavGPSEph::T_gd, &SatNavGPSEph::ISC_L5Q5}) {
        SatNavGPSEph m = e;
        m.*miss = -2e10f;
        out = 5.0;
        genKF_computeGPSGroupDelay(&m, 0, 4, &out);
        EXPECT_EQ(out, 0.0);
    }
    SatNavGPSEph noTgd = e;
    noTgd.T_gd = -2e10f;
    out = 5.0;
    genKF_computeGPSGroupDelay(&noTgd, 1, 2, &out);
    EXPECT_EQ(out, 0.0);
    // LNAV: untouched.
    SatNavGPSEph lnav = e;
    lnav.kind = kListGPSLnav;
    out = 123.0;
    genKF_computeGPSGroupDelay(&lnav, 0, 3, &out);
    EXPECT_EQ(out, 123.0);
    // Equal types: assertion and 0 (not a division by 1 - 1).
    g_asserts = 0;
    out = 5.0;
    genKF_computeGPSGroupDelay(&e, 3, 3, &out);
    EXPECT_EQ(out, 0.0);
    EXPECT_EQ(g_asserts, 1);
    dbg_SetErrorHook(nullptr);
}

TEST(GenKfGroupDelay, BeiDouPairs) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAsserts);
    SatNavBDSEph e{};
    e.PRN = 3;
    e.T_GD1 = 5e-9f;
    e.T_GD2 = -3e-9f;
    struct Row {
        std::int32_t t1, t2;
        double expected;
    };
    const Row rows[] = {
        {28, 29, 5.065696900768537},
        {28, 30, 4.412467504648447},
        {29, 28, 5.065696900768538},
        {29, 30, 8.624611178855032},
        {28, 0, 1.4989622808901002},  // other second type: g = f1^2, d2 = 0
        {28, 255, 0.0},
        {27, 28, 0.0},
        {31, 28, 0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(genKF_computeBeiDouGroupDelay(&e, r.t1, r.t2), r.expected, 1e-9) << r.t1 << "," << r.t2;
    g_asserts = 0;
    EXPECT_EQ(genKF_computeBeiDouGroupDelay(&e, 29, 29), 0.0);
    EXPECT_EQ(g_asserts, 1);
    dbg_SetErrorHook(nullptr);
}

class GenKfTimeOffsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        gal_ = std::make_unique<SatNavGALStore>();
        glo_ = std::make_unique<SatNavGLOStore>();
        std::memset(static_cast<void*>(gal_.get()), 0, sizeof *gal_);
        std::memset(static_cast<void*>(glo_.get()), 0, sizeof *glo_);
        nav_.gal = gal_.get();
        nav_.glo = glo_.get();
        std::memset(static_cast<void*>(&config_), 0, sizeof config_);
        for (ConstOffsetMode& m : config_.constOffsetMode) m.mode = 2;
    }
    void ggto(std::uint8_t wn0, std::uint32_t t0) {
        SatNavGALGstGps& g = gal_->gstGps;
        g.SVID = 71;
        g.A_1G = 1e-12f;
        g.A_0G = 2e-9f;
        g.t_0G = t0;
        g.WN_0G = wn0;
    }
    void tau() {
        glo_->time.SVID = 38;
        glo_->time.tau_GPS = 1e-7f;
    }
    std::unique_ptr<SatNavGALStore> gal_;
    std::unique_ptr<SatNavGLOStore> glo_;
    SatNavStore nav_{};
    PosFilterConfig config_{};
};

// d c for A1 1e-12, A0 2e-9 (single precision) and tau c for 1e-7, by
// python3: one hour after t0 in the same week, and 8400 s after t0 across
// the modulo-64 roll-over of the week.
constexpr double kGgto1h = 1.678837743530099;
constexpr double kGgtoRollover = 3.1178415361801237;
constexpr double kTauC = 29.979246150340387;

TEST_F(GenKfTimeOffsetTest, GgtoAcrossTheWeekModulo64) {
    config_.refSys.timeFrame = 1;  // Galileo: GPS offset d c
    double off[7] = {};
    ggto(2100 % 64, 345600);
    genKF_computeSystemTimeOffsets(&nav_, &config_, 2100 * 604800.0 + 349200.0, off);
    EXPECT_NEAR(off[0], kGgto1h, 1e-9);
    ggto(63, 600000);  // week 2111 = 63 mod 64; the epoch is in week 2112 = 0 mod 64
    genKF_computeSystemTimeOffsets(&nav_, &config_, 2112 * 604800.0 + 3600.0, off);
    EXPECT_NEAR(off[0], kGgtoRollover, 1e-9);
}

TEST_F(GenKfTimeOffsetTest, BlockByTimeReferenceAndMode) {
    ggto(2100 % 64, 345600);
    tau();
    const double t = 2100 * 604800.0 + 349200.0;
    struct Row {
        int ref;
        double gps, gal, glo;
    };
    const Row rows[] = {
        {0, 0.0, -kGgto1h, kTauC},
        {1, kGgto1h, 0.0, 0.0},
        {3, -kTauC, 0.0, 0.0},
        {4, 0.0, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        config_.refSys.timeFrame = static_cast<std::uint8_t>(r.ref);
        for (const std::int32_t mode : {2, 3, 4}) {
            for (int c : {0, 1, 3}) {
                config_.constOffsetMode[c].mode = mode;
                config_.constOffsetMode[c].value = 17;
            }
            double off[7];
            for (double& v : off) v = 99.0;
            genKF_computeSystemTimeOffsets(&nav_, &config_, t, off);
            const double pick[3] = {r.gps, r.gal, r.glo};
            const int cons[3] = {0, 1, 3};
            for (int k = 0; k < 3; ++k) {
                const double expected = mode == 2 ? pick[k] : (mode == 3 ? 17.0 : 0.0);
                EXPECT_NEAR(off[cons[k]], expected, 1e-9)
                    << "ref " << r.ref << " mode " << mode << " const " << cons[k];
            }
            EXPECT_EQ(off[2], 0.0);
            EXPECT_EQ(off[6], 0.0);
        }
    }
    // Without broadcast offsets the terms are 0.
    gal_->gstGps.SVID = 0;
    glo_->time.SVID = 0;
    config_.refSys.timeFrame = 0;
    for (ConstOffsetMode& m : config_.constOffsetMode) m.mode = 2;
    double off[7];
    genKF_computeSystemTimeOffsets(&nav_, &config_, t, off);
    EXPECT_EQ(off[1], 0.0);
    EXPECT_EQ(off[3], 0.0);
}

TEST_F(GenKfTimeOffsetTest, Flags) {
    auto sol = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(sol.get()), 0, sizeof *sol);
    struct Row {
        int ref;
        bool ggtoValid, tauValid;
        std::int32_t modeGps, modeGal, modeGlo;
        std::uint8_t gps, gal, glo;
    };
    const Row rows[] = {
        {1, false, false, 1, 1, 1, 1, 0, 0}, {1, true, false, 1, 1, 1, 0, 0, 0},
        {1, false, false, 2, 1, 1, 0, 0, 0}, {3, false, false, 1, 1, 1, 1, 0, 0},
        {3, false, true, 1, 1, 1, 0, 0, 0},  {0, true, true, 1, 1, 1, 0, 1, 1},
        {0, true, false, 1, 1, 2, 0, 1, 0},  {0, false, true, 1, 2, 1, 0, 0, 1},
        {4, true, true, 1, 1, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SetUp();
        if (r.ggtoValid) ggto(1, 0);
        if (r.tauValid) tau();
        config_.refSys.timeFrame = static_cast<std::uint8_t>(r.ref);
        config_.constOffsetMode[0].mode = r.modeGps;
        config_.constOffsetMode[1].mode = r.modeGal;
        config_.constOffsetMode[3].mode = r.modeGlo;
        std::memset(sol->timeOffsetFlag, 1, 3);
        genKF_checkTimeOffsetFlags(&config_, &nav_, sol.get());
        EXPECT_EQ(sol->timeOffsetFlag[0], r.gps) << r.ref;
        EXPECT_EQ(sol->timeOffsetFlag[1], r.gal) << r.ref;
        EXPECT_EQ(sol->timeOffsetFlag[2], r.glo) << r.ref;
    }
}

// ---- least-squares covariance ---------------------------------------------------

// Normal matrix of n states: A^T A + I of a fixed pseudo-random A (upper
// triangle stored).
Dense spdNormal(int n, unsigned seed) {
    std::mt19937 rng(seed);
    return randomSpd(n, rng);
}

class GenKfLsqCovTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        n_ = NavMatrix_init35x35(&nb_);
        g_ = NavMatrix_init35x35(&gb_);
    }
    void load(const Dense& a) {
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = i; j < a.size(); ++j) n_[i + 1][j + 1] = a[i][j];
    }
    // The dense inverse of the sub-matrix of the given 1-based states.
    static Dense subInverse(const Dense& a, const std::vector<int>& idx, int bumped = -1) {
        Dense s = denseZeros(static_cast<int>(idx.size()), static_cast<int>(idx.size()));
        for (std::size_t i = 0; i < idx.size(); ++i)
            for (std::size_t j = 0; j < idx.size(); ++j) s[i][j] = a[idx[i] - 1][idx[j] - 1];
        for (std::size_t i = 0; i < idx.size(); ++i)
            if (idx[i] == bumped) s[i][i] += 4e6;
        return denseInverse(s);
    }
    void expectBlock(const Dense& inv, const std::vector<int>& idx, const std::vector<int>& at) {
        for (std::size_t i = 0; i < idx.size(); ++i)
            for (std::size_t j = i; j < idx.size(); ++j) {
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
    const std::vector<int> idx = {1, 2, 3, 4, 9, 10};
    expectBlock(subInverse(a, idx), idx, idx);
    for (int j = 5; j <= 8; ++j) EXPECT_EQ(g_[1][j], 0.0);
}

TEST_F(GenKfLsqCovTest, TwoDimensionalLeavesTheHeightOut) {
    const Dense a = spdNormal(9, 11);
    load(a);
    ASSERT_TRUE(genKF_computeLSQGeodPosCov(2, 8, 9, 4, n_, g_, 3));
    const std::vector<int> idx = {1, 2, 4, 9};
    expectBlock(subInverse(a, idx), idx, idx);
    for (int j = 1; j <= 9; ++j) EXPECT_EQ(g_[std::min(3, j)][std::max(3, j)], 0.0) << j;
}

TEST_F(GenKfLsqCovTest, DgpsBaseClockIsRegularised) {
    const Dense a = spdNormal(10, 5);
    load(a);
    ASSERT_TRUE(genKF_computeLSQGeodPosCov(3, 8, 10, 9, n_, g_, 5));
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
    Math_zeroMatrix(n_, 35, 35);
    EXPECT_FALSE(genKF_computeLSQGeodPosCov(3, 8, 8, 4, n_, g_, 3));
}

// ---- position, velocity and base -------------------------------------------------

TEST(GenKfPosition, PoleAndLongitudeFolding) {
    const double pi = 3.141592653589793;
    double llh[3] = {pi / 2 + 0.1, 0.2, 100.0};
    double ve = 1.0, vn = 2.0;
    genKF_crossPoleChecking(llh, &ve, &vn);
    EXPECT_NEAR(llh[0], pi / 2 - 0.1, 1e-12);
    EXPECT_NEAR(llh[1], 0.2 + pi - 2 * pi, 1e-12);  // then folded back into [-pi, pi]
    EXPECT_EQ(ve, -1.0);
    EXPECT_EQ(vn, -2.0);
    double south[3] = {-(pi / 2 + 0.1), -3.0, 0.0};
    genKF_crossPoleChecking(south, &ve, &vn);
    EXPECT_NEAR(south[0], -(pi / 2 - 0.1), 1e-12);
    EXPECT_NEAR(south[1], -3.0 + pi, 1e-12);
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
    const Row rows[] = {
        {false, 0, 0, 25.0, true},   {false, 0, 0, 25.01, false},     {false, 0, 0, -25.01, false},
        {false, 200, 115, 25, true}, {false, 200, 115.01, 25, false}, {true, 0, 0, 100, false},
        {true, 0, 0, 0, false},
    };
    for (const Row& r : rows) EXPECT_EQ(genKF_checkVelocityLimits(r.invalid, r.e, r.n, r.u), r.ok) << r.u;
    auto s = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    const double v[][3] = {{600, 0, 0}, {360, 480, 0.001}, {-2e10, 900, 0}};
    const std::uint8_t flag[] = {0, 1, 1};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) s->velocityEnu[i] = v[k][i];
        genKF_velocityAboveLimit(s.get());
        EXPECT_EQ(s->speedLimited, flag[k]) << k;  // an unknown component keeps the flag
    }
}

TEST(GenKfPosition, PositionIsAvailable) {
    const double a[3] = {3.0, 4.0, 0.1};   // 25, z not counted
    const double b[3] = {3.0, 4.0, 0.11};  // 25.0121
    const double c[3] = {0.6, 0.8, 0.0};   // 1 in single precision: 1.0000000xx
    EXPECT_FALSE(genKF_positionIsAvailable(25.0, a, 0));
    EXPECT_TRUE(genKF_positionIsAvailable(25.0, b, 0));
    EXPECT_TRUE(genKF_positionIsAvailable(24.9, a, 0));
    EXPECT_TRUE(genKF_positionIsAvailable(1e6, a, 1));  // mode 1: threshold 1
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
    const double nR = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    base->positionValid = 1;
    base->reference.l1.phaseCentre =
        Xyz((nR + h) * std::cos(lat) * std::cos(lon), (nR + h) * std::cos(lat) * std::sin(lon),
            (nR * (1 - e2) + h) * std::sin(lat));
    const double mLat = a * (1 - e2) / std::pow(1 - e2 * std::sin(lat) * std::sin(lat), 1.5) + h;
    const double mLon = (nR + h) * std::cos(lat);
    struct Row {
        double vn, dt;
        bool moved;
    };
    const Row rows[] = {{0.11, 5.0, true}, {0.09, 5.0, false}, {0.11, 10.0, true}, {0.11, 10.5, false}};
    for (const Row& r : rows) {
        sol->time = 1000.0;
        sol->velocityEnu[0] = 0.0;
        sol->velocityEnu[1] = r.vn;
        sol->velocityEnu[2] = 0.0;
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
    base->positionValid = 0;
    double llh[3], xyz[3];
    EXPECT_FALSE(genKF_computeBasePosition(1000.0, sol.get(), base.get(), llh, xyz));
}

// ---- clock jumps, Doppler consistency, measurement-set helpers -----------------

TEST_F(GenKfSetTest, ClockJumpAbsorption) {
    struct Row {
        const char* name;
        double codeRes[4];
        double dopRes[4];
        bool codeAbsorbed, dopplerAbsorbed;
    };
    const Row rows[] = {
        {"common 300 m and 12 m/s", {290, 310, 349.9, 251}, {12, 12.5, 11.2, 13}, true, true},
        {"one code 60 m off", {300, 300, 360, 300}, {12, 12, 12, 12}, false, true},
        {"one code at 250 m", {300, 300, 250, 300}, {0, 0, 0, 0}, false, false},
        {"one Doppler 1.1 off", {0, 0, 0, 0}, {12, 13.1, 12, 12}, false, false},
    };
    for (const Row& r : rows) {
        SetUp();
        start(2);
        FilterMeas* n[4];
        for (int b = 0; b < 4; ++b) n[b] = addSig(b, 0, true, true);
        finish();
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
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (std::size_t b = 0; b < r.res.size(); ++b) {
            FilterMeas* m = addSig(static_cast<int>(b), 0, true, true);
            m->dopplerRes = {1, r.res[b]};
            m->codeRes = {1, 1.0};
            m->dopplerPost.var = 0.01f;
        }
        finish();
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
    fd(2).measHead = nullptr;
    EXPECT_FALSE(genKF_checkDopplerConsistency(state_.get(), 2));
}

TEST_F(GenKfSetTest, CodeOnlyVarianceInflation) {
    struct Row {
        std::int32_t l, k;
        int constellations;  // with a positive code-only count
        float added;
    };
    const Row rows[] = {
        {10, 2, 1, 10000.0f}, {10, 3, 1, 14400.0f}, {10, 4, 2, 14400.0f},
        {12, 5, 1, 22500.0f}, {6, 3, 1, 6400.0f},  // 6 - 3 - 1 < 3: (10 * 3 + 50)^2
        {6, 2, 2, 8100.0f},                        // (10 * 4 + 50)^2
    };
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (int b = 0; b < 3; ++b) {
            addSig(b, 0, true, false);
            state_->satFilterData[b].sig[0].code.var = 4.0f;
            state_->satFilterData[b].sig[0].phaseUnknown = b != 1;
        }
        finish();
        for (FilterMeas* m = fd(2).measHead; m != nullptr; m = m->next) m->codePost.var = 9.0f;
        std::int32_t counts[7] = {};
        for (int c = 0; c < r.constellations; ++c) counts[c * 3] = 2;
        genKF_inflateCodeOnlyVariance(&fd(2), state_->satFilterData, r.l, r.k, counts);
        // The nodes' variances are raised; the signals' stay the measurement's.
        int seen = 0;
        for (const FilterMeas* m = fd(2).measHead; m != nullptr; m = m->next, ++seen) {
            const float expected = m->satFilterSlot == 1 ? 9.0f : 9.0f + r.added;
            EXPECT_EQ(m->codePost.var, expected) << r.l << " " << r.k << " slot " << int{m->satFilterSlot};
            EXPECT_EQ(state_->satFilterData[m->satFilterSlot].sig[0].code.var, 4.0f);
        }
        EXPECT_EQ(seen, 3);
    }
}

TEST_F(GenKfSetTest, CodeOutlierRemoval) {
    struct Row {
        const char* name;
        std::int32_t small[7], large[7];
        std::vector<int> kept;
    };
    const Row rows[] = {
        {"one constellation, 2 < 5", {0, 5, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0}, {2, 3, 4}},
        {"two constellations", {5, 5, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, {1, 2, 3, 4}},
        {"large not below small", {0, 2, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0}, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        SetUp();
        start(2);
        const double res[4] = {500.5, 600.0, -499.0, 0.0};
        for (int b = 0; b < 4; ++b) addSig(b, 0, true, false)->codeRes = {1, res[b]};
        finish();
        fd(2).meas[1].codeRes.valid = 0;  // 600 m, but not valid
        EXPECT_EQ(genKF_removeCodeOutliers(2, &fd(2), state_->measEpoch, r.small, r.large),
                  r.kept.size() != 4)
            << r.name;
        EXPECT_EQ(svids(2), r.kept) << r.name;
        EXPECT_EQ(fd(2).usage.nrSats, r.kept.size()) << r.name;
    }
}

TEST(GenKfSetHelpers, HugeVariances) {
    struct Row {
        float codeVar, dopVar;
        std::uint8_t codeUsed, dopUsed;
    };
    const float above = std::nextafter(1e8f, 2e8f);
    const float dAbove = std::nextafter(150000.0f, 2e5f);
    const Row rows[] = {
        {1e8f, 150000.0f, 1, 1},
        {above, dAbove, 0, 0},
        {std::nextafter(1e8f, 0.0f), std::nextafter(150000.0f, 0.0f), 1, 1},
    };
    for (const Row& r : rows) {
        SignalData sig{};
        sig.code.var = r.codeVar;
        sig.doppler.var = r.dopVar;
        FilterMeas node{};
        node.codeUsed = node.dopplerUsed = node.phaseUsed = 1;
        genKF_dropHugeCodeVariance(&sig, &node);
        genKF_dropHugeDopplerVariance(&sig, &node);
        EXPECT_EQ(node.codeUsed, r.codeUsed) << r.codeVar;
        EXPECT_EQ(node.dopplerUsed, r.dopUsed) << r.dopVar;
        EXPECT_EQ(node.phaseUsed, 1);
    }
}

TEST_F(GenKfSetTest, SatelliteLimit) {
    struct Row {
        const char* name;
        int sats;
        std::vector<std::pair<int, float>> weak;  // svid, C/N0
        std::vector<int> removed;
    };
    const Row rows[] = {
        {"surplus 2 of 3 weak: lowest C/N0, ties by slot",
         18,
         {{5, 30.0f}, {9, 33.0f}, {3, 30.0f}, {7, 34.999f}},
         {3, 5}},
        {"surplus 2 of 1 weak", 18, {{9, 20.0f}}, {9}},
        {"16 satellites", 16, {{4, 20.0f}}, {}},
        {"15 satellites", 15, {{4, 20.0f}}, {}},
    };
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (int b = 0; b < r.sats; ++b) {
            addSig(b, 0, true, false);
            state_->satFilterData[b].sig[0].cn0 = 45.0f;
        }
        finish();
        for (const auto& [svid, cn0] : r.weak) state_->satFilterData[svid - 1].sig[0].cn0 = cn0;
        const std::uint16_t before = fd(2).usage.nrSats;
        const bool removed = genKF_limitSatelliteCount(state_.get(), 2);
        EXPECT_EQ(removed, !r.removed.empty()) << r.name;
        EXPECT_EQ(fd(2).usage.nrSats, before - r.removed.size()) << r.name;
        const std::vector<int> left = svids(2);
        for (int svid : r.removed)
            EXPECT_EQ(std::count(left.begin(), left.end(), svid), 0) << r.name << " svid " << svid;
    }
}

TEST_F(GenKfSetTest, GeometrySubset) {
    // svid: elevation, azimuth (deg). Lowest 2 at 200: targets 320 (svid 3)
    // and 80 (svid 4); highest 1.
    const double sky[8][2] = {{80, 10},  {10, 200}, {30, 320}, {20, 80},
                              {45, 330}, {50, 75},  {60, 150}, {40, 0}};
    struct Row {
        std::uint16_t limit;
        std::vector<int> kept;
    };
    const Row rows[] = {
        {4, {1, 2, 3, 4}},
        {2, {1, 2, 3, 4}},
        {5, {1, 2, 3, 4, 5}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {80, {1, 2, 3, 4, 5, 6, 7, 8}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    const double d = 3.141592653589793 / 180.0;
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (int b = 0; b < 8; ++b) {
            addSig(b, 0, true, false);
            state_->satFilterData[b].filterGeometry[2].elevation = sky[b][0] * d;
            state_->satFilterData[b].filterGeometry[2].azimuth = sky[b][1] * d;
        }
        finish();
        fd(2).usage.satLimit = r.limit;
        EXPECT_EQ(genKF_selectGeometrySubset(state_.get(), 2), r.kept.size() != 8) << r.limit;
        EXPECT_EQ(svids(2), r.kept) << r.limit;
        EXPECT_EQ(fd(2).usage.nrSats, r.kept.size()) << r.limit;
    }
}

// ---- base change and epoch start --------------------------------------------------

TEST(GenKfEpoch, BaseChange) {
    auto base = std::make_unique<BaseStation>();
    std::memset(static_cast<void*>(base.get()), 0, sizeof *base);
    auto s = std::make_unique<PosFilterSolution>();
    struct Row {
        const char* name;
        std::int32_t solType, prevSolType, id;
        std::uint8_t mode;
        double move;
        std::uint8_t changed;
    };
    const Row rows[] = {
        {"same base", 0, 0, 12, 0, 0.0, 0},          {"moved 0.1 m", 0, 0, 12, 0, 0.1, 1},
        {"moved 0.0999 m", 0, 0, 12, 0, 0.0999, 0},  {"other id", 0, 0, 13, 0, 0.0, 1},
        {"moved, base mode 1", 0, 0, 12, 1, 5.0, 0}, {"previous SOLTYPE 1", 0, 1, 13, 0, 0.0, 0},
    };
    for (const Row& r : rows) {
        std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
        s->solType = r.solType;
        s->reference.previousSolType = r.prevSolType;
        s->baseId = 12;
        s->prevBaseXyz[0] = 4000000.0;
        s->prevBaseXyz[1] = 0.0;  // so that the move is exactly 0.1 m
        s->prevBaseXyz[2] = 4800000.0;
        base->stationId = r.id;
        base->reference.l1.phaseCentre = Xyz(4000000.0, r.move, 4800000.0);
        genKF_checkBaseChange(base.get(), r.mode, s.get());
        EXPECT_EQ(s->baseChanged, r.changed) << r.name;
        EXPECT_EQ(s->baseChangedCopy, r.changed) << r.name;
        EXPECT_EQ(s->baseId, r.id) << r.name;
        EXPECT_EQ(s->dgpsBaseMode, r.mode) << r.name;
        EXPECT_EQ(s->prevBaseXyz[1], r.move) << r.name;
    }
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    s->solType = 3;
    genKF_checkBaseChange(base.get(), 0, s.get());
    EXPECT_EQ(s->baseId, 0);  // only SOLTYPE 0
}

TEST(GenKfEpoch, StartEpochBootAndReset) {
    struct Row {
        const char* name;
        std::int32_t solType, prev;
        float interval;
        std::uint8_t reset, baseChanged;
        std::uint8_t boot, kfInit, pending;
    };
    const Row rows[] = {
        {"30.001 s", 3, 3, 30.001f, 0, 0, 0, 1, 0},
        {"30.01 s", 3, 3, 30.01f, 0, 0, 1, 0, 1},
        {"-31 s", 3, 3, -31.0f, 0, 0, 1, 0, 1},
        {"reset request", 3, 3, 1.0f, 1, 0, 0, 0, 1},
        {"away from SOLTYPE 2", 3, 2, 1.0f, 0, 0, 1, 1, 1},
        {"into SOLTYPE 2", 2, 3, 1.0f, 0, 0, 0, 0, 1},
        {"base fixed after base standalone", 0, 1, 1.0f, 0, 0, 0, 0, 1},
        {"base changed", 0, 0, 1.0f, 0, 1, 1, 0, 1},
        {"RTK ignores the interval", 9, 9, 40.0f, 0, 0, 0, 1, 0},
        {"RTK reset request", 9, 9, 1.0f, 1, 0, 0, 0, 1},
        {"SOLTYPE 13 gap", 13, 13, 40.0f, 0, 0, 1, 0, 1},
    };
    for (const Row& r : rows) {
        auto s = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
        s->solType = r.solType;
        s->reference.previousSolType = r.prev;
        s->kfInit = 1;
        s->baseChanged = r.baseChanged;
        s->baseFixActive = 1;
        s->epochCount = 5;
        s->dimensionWords[0] = 3;
        s->reference.refXyz[0] = 7.0;
        PosFilterConfig config{};
        genKF_startEpoch(1234.5, r.interval, 1, 44, r.reset, &config, s.get());
        EXPECT_EQ(s->boot, r.boot) << r.name;
        EXPECT_EQ(s->kfInit, r.kfInit) << r.name;
        EXPECT_EQ(s->resetPending, r.pending) << r.name;
        EXPECT_EQ(s->time, 1234.5) << r.name;
        EXPECT_EQ(s->interval, r.interval) << r.name;
        EXPECT_EQ(s->epochCount, 0) << r.name;
        for (std::int32_t w : s->dimensionWords) EXPECT_EQ(w, 1) << r.name;
        const bool gap = std::fabs(r.interval) > 30.001 && !(r.solType >= 9 && r.solType <= 11);
        EXPECT_EQ(s->reference.refXyz[0], gap ? 0.0 : 7.0) << r.name;
        EXPECT_EQ(s->reference.previousSolType, r.prev) << r.name;
        EXPECT_EQ(s->baseFixActive, r.baseChanged ? 0 : 1) << r.name;
        if (r.solType == 9) {
            EXPECT_EQ(s->baseId, 44);
            EXPECT_EQ(s->dgpsBaseMode, 1);
        }
    }
}

TEST(GenKfEpoch, StartEpochPppSlotsAndTimeOffsets) {
    auto s = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    s->solType = 6;
    s->reference.previousSolType = 6;
    s->ambCount = 9;
    s->reference.systemTimeOffset[1] = 3.0;
    PosFilterConfig config{};
    genKF_startEpoch(10.0, 1.0f, 0, -1, 0, &config, s.get());
    EXPECT_EQ(s->ambCount, 0);
    for (std::uint8_t b : s->ambSlot) EXPECT_EQ(b, 255);
    EXPECT_EQ(s->reference.systemTimeOffset[1], 3.0);
    s->timeOffsetFlag[2] = 1;
    genKF_startEpoch(11.0, 1.0f, 0, -1, 0, &config, s.get());
    EXPECT_EQ(s->reference.systemTimeOffset[1], 0.0);
}

// ---- PPP float ambiguities --------------------------------------------------------

TEST_F(GenKfSetTest, AmbiguitySlotsValuesAndReset) {
    auto set = std::make_unique<PppAmbiguitySet>();
    std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
    std::uint8_t slots[68];
    std::uint8_t flag = 1;
    set->rec[4].value = 9.0;
    set->rec[4].hasValue = 1;
    set->resetFlag = 1;
    genKF_resetAmbiguityRecords(&flag, set.get(), slots, 777.0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(set->resetFlag, 0);
    EXPECT_EQ(set->resetTime, 777.0);
    for (std::uint8_t b : slots) EXPECT_EQ(b, 255);
    EXPECT_EQ(set->rec[4].hasValue, 0);
    EXPECT_EQ(set->rec[4].value, 0.0);

    // SVIDs 1..5 at blocks 0..4; satellite 3 already holds slot 0.
    start(4);
    for (int b = 0; b < 5; ++b) addSig(b, 0, true, false);
    finish();
    set->rec[30].storedSlot = 4;  // a satellite gone from the list
    slots[2] = 0;
    set->rec[2].value = 1.5;
    set->rec[2].hasValue = 1;
    set->rec[2].startTime = 100.0;
    set->rec[1].hasValue = 1;  // kept from the last epoch; the epoch start cleared the slots
    set->rec[1].startTime = 200.0;
    EXPECT_EQ(genKF_assignAmbiguitySlots(&fd(4), set.get(), slots, 800.0), 4);
    const std::uint8_t expected[5] = {1, 2, 0, 3, 4};  // lowest free slot, list order
    for (int k = 0; k < 5; ++k) EXPECT_EQ(slots[k], expected[k]) << k;
    // New: the records without a float ambiguity, which start now.
    EXPECT_EQ(set->rec[0].isNew, 1);
    EXPECT_EQ(set->rec[0].startTime, 800.0);
    EXPECT_EQ(set->rec[2].isNew, 0);
    EXPECT_EQ(set->rec[2].startTime, 100.0);
    EXPECT_EQ(set->rec[1].isNew, 0);
    EXPECT_EQ(set->rec[1].startTime, 200.0);
    EXPECT_EQ(genKF_assignAmbiguitySlots(&fd(4), set.get(), slots, 801.0), 0);
    EXPECT_EQ(set->rec[0].startTime, 800.0);

    // Accumulation: the i-th measurement of the list takes state value i.
    slots[3] = 255;  // satellite 4 has none: its value is passed over
    const double values[5] = {0.25, -1.0, 2.0, 0.5, 9.0};
    genKF_accumulateAmbiguityValues(&fd(4), set.get(), slots, state_->satFilterData, values);
    EXPECT_EQ(set->rec[0].value, 0.25);
    EXPECT_EQ(set->rec[1].value, -1.0);
    EXPECT_EQ(set->rec[2].value, 3.5);
    EXPECT_EQ(set->rec[3].hasValue, 0);
    EXPECT_EQ(set->rec[4].value, 9.0);
    EXPECT_EQ(state_->satFilterData[2].sig[0].ambiguityTerm, 3.5);
    EXPECT_EQ(set->rec[0].isNew, 0);
    // The stored covariance of this update holds the ambiguities in list
    // order: the record's stored slot is 1 + its position.
    const std::uint8_t storedSlots[5] = {1, 2, 3, 0, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(set->rec[k].storedSlot, storedSlots[k]) << k;
    EXPECT_EQ(set->rec[30].storedSlot, 0);

    // Copy: the stored value, 0 without one.
    state_->satFilterData[3].sig[0].ambiguityTerm = 8.0;
    state_->satFilterData[4].sig[0].ambiguityTerm = 8.0;
    genKF_clearAmbiguityRecord(&set->rec[4], &slots[4]);
    EXPECT_EQ(slots[4], 255);
    genKF_copyAmbiguityValues(&fd(4), set.get(), state_->satFilterData);
    EXPECT_EQ(state_->satFilterData[1].sig[0].ambiguityTerm, -1.0);
    EXPECT_EQ(state_->satFilterData[3].sig[0].ambiguityTerm, 0.0);
    EXPECT_EQ(state_->satFilterData[4].sig[0].ambiguityTerm, 0.0);
}

TEST(GenKfAmbiguity, DiagonalTerm) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAsserts);
    struct Row {
        int svid;
        std::int32_t solType;
        bool plova;
        double maturity, w;
        double o;
        int asserts;
    };
    // By hand: (1 - E) a + E b below maturity 1, b above.
    const Row rows[] = {
        {5, 6, true, 0.0, 0.0, 1e-7, 0},
        {5, 6, true, 0.5, 0.0, 5.5e-8, 0},
        {5, 6, true, 1.5, 0.0, 1e-8, 0},
        {45, 6, true, 0.0, 0.0, 1e-6, 0},
        {45, 6, true, 0.5, 0.0, 5.5e-7, 0},
        {45, 6, true, 1.5, 0.0, 1e-7, 0},
        {45, 6, true, 0.5, 2.0, 1.1e-6, 0},  // w in (0, 5) scales
        {5, 6, true, 0.5, 5.0, 5.5e-8, 0},   // w = 5 does not
        {5, 6, true, 0.5, -1.0, 5.5e-8, 0},
        {5, 4, true, 3.0, 0.0, 1e-7, 0},  // SOLTYPE 4: fixed values
        {40, 4, true, 3.0, 0.5, 5e-7, 0},
        {33, 4, true, 0.0, 0.0, 0.0, 1},
        {100, 6, true, 0.5, 0.0, 0.0, 1},
        {5, 6, true, -0.001, 0.0, 0.0, 1},
        {5, 6, true, -0.00005, 0.0, 1.000045e-7, 0},
        {5, 6, false, 0.5, 1.0, 0.0, 0},
    };
    for (const Row& r : rows) {
        g_asserts = 0;
        EXPECT_NEAR(genKF_ambiguityDiagonalTerm(r.svid, r.solType, r.plova, r.maturity, r.w), r.o, 1e-20)
            << r.svid << " " << r.maturity << " " << r.w;
        EXPECT_EQ(g_asserts, r.asserts) << r.svid;
    }
    dbg_SetErrorHook(nullptr);
}

TEST(GenKfWork, ResizeClearsTheBlocksAndVectors) {
    auto work = std::make_unique<PosFilterWorkArea>();
    PosFilter_initWorkMatrices(work.get());
    for (NavMatrix m : {work->normal, work->covariance, work->predicted, work->transition, work->scratch})
        for (int i = 1; i <= 35; ++i)
            for (int j = 1; j <= 35; ++j) m[i][j] = 1.0;
    for (int i = 0; i <= 35; ++i) work->rhs[i] = work->correction[i] = 2.0;
    genKF_resizeWorkMatrices(10, work.get());
    for (NavMatrix m : {work->normal, work->covariance, work->predicted, work->transition, work->scratch}) {
        EXPECT_EQ(m[10][10], 0.0);
        EXPECT_EQ(m[1][10], 0.0);
        EXPECT_EQ(m[11][11], 1.0);
        EXPECT_EQ(m[1][11], 1.0);
    }
    EXPECT_EQ(work->rhs[10], 0.0);
    EXPECT_EQ(work->rhs[11], 2.0);
    EXPECT_EQ(work->correction[10], 0.0);
    genKF_resizeWorkMatrices(99, work.get());  // at most 35
    EXPECT_EQ(work->normal[35][35], 0.0);
}

}  // namespace
}  // namespace kel::test
