// The filter-epoch steps of the zero-difference filters: pruning a filter's
// set by another filter's usage, heading prediction, the DOP of a filter, the
// state layout and indices, the base change, the epoch start and the work
// matrices.
#include "engine/filters/common/filter_epoch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/sol_type.h"
#include "engine/runtime/trace.h"
#include "tests/filters/common/data_admin_invariants.h"
#include "tests/filters/common/gen_kf_set_fixture.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// Exact upper bound for angles in the heading rows: a heading, an offset or a rate equal to this
// value is already out of range, so the rows use it both as a limit and as the wrap amount.
constexpr double kTwoPi = 6.283185307179586;

// The deciding filter's usage state alone, without the removal flag.
TEST_F(GenKfSetTest, UsageStatesOfTheDecidingFilter) {
    // a is the filter whose set is pruned and b the deciding filter. The state is forced on
    // satellite index 1, and kept says whether that satellite stays in a's set.
    struct Row {
        int a, b;
        std::int32_t state;
        bool kept;
    };
    // For b = 0, and for a = 4 with b = 2, the odd states 1 and 3 remove the satellite while 0 and
    // 2 keep it. The last two rows carry state 3 and still keep it, since those pairs do nothing
    // while the flag is clear.
    const Row rows[] = {
        {1, 0, 0, true}, {1, 0, 1, false}, {1, 0, 2, true}, {1, 0, 3, false},
        {4, 2, 1, true}, {4, 2, 3, false}, {4, 2, 2, true},  // b = 2 with a = 4 runs without the flag
        {1, 2, 3, true}, {5, 1, 3, true},                    // other pairs only with the flag
    };
    for (const Row& r : rows) {
        // Runs the fixture setup again for each row, so that nodes, usage states and counters of
        // the previous row do not leak into the next one.
        SetUp();
        start(r.a);
        add(0);
        add(1);
        add(2);
        finish();
        // The state is written straight into b's usage entry after a's set is finished; b gets no
        // set of its own here, so the decision can rest on the state alone.
        usageSig(r.b, 1).state = r.state;
        genKF_removeUnusableMeasurements(r.a, r.b, 100.0, state_->filterData, state_.get(), output_.get(),
                                         &config_);
        // Satellite index 1 carries svid 2, so a removal takes the middle node out and leaves 1
        // and 3 linked to each other.
        const std::vector<int> expected = r.kept ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 3};
        EXPECT_EQ(svids(r.a), expected) << "a " << r.a << " b " << r.b << " state " << r.state;
        // Checks the links and counters of the pruned set against the measurement epoch, which a
        // plain comparison of the svids would not cover. The message may call front() because it
        // is evaluated only when the expectation fails, and then the list is not empty.
        const std::vector<std::string> f = dataAdminInvariantFindings(fd(r.a), state_->measEpoch[0], r.a);
        EXPECT_TRUE(f.empty()) << f.front();
        EXPECT_EQ(fd(r.a).usage.nrSats, r.kept ? 3 : 2);
        // Pruning has to clear a's usage mark in the measurement epoch as well as unlink the node;
        // otherwise the epoch would still report the signal as used by a.
        EXPECT_EQ(state_->measEpoch[0].sat[1].usage[r.a].state, r.kept ? kUsageUsed : kUsageNone);
    }
}

// With the removal flag, a used signal is judged by the deciding filter's
// own measurement of it.
TEST_F(GenKfSetTest, ScreenOfTheDecidingMeasurement) {
    // flag is the configured removal flag. flagged, secondKind, value and checks fill the screen
    // record of b's measurement, and baseMode goes into b's solution.
    struct Row {
        const char* name;
        int a, b;
        std::uint8_t flag, flagged, secondKind;
        float value;
        std::uint8_t baseMode;
        float checks;
        bool kept;
    };
    // The second kind is judged by the magnitude of the value: -0.35 removes and 0.36 keeps, and
    // with base mode 1 even 0.1 keeps. The flagged kind ignores the base mode. For a = 4 a flagged
    // signal goes only once checks exceeds 100, so 100 keeps and 100.5 removes, whereas a = 1
    // removes it at 0.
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
        // Filter b needs a real set in this test, because the decision reads the screen record of
        // b's measurement and not just its usage state.
        start(r.b);
        add(0);
        FilterMeas* mb = add(1);
        finish();
        // Written after finish() and through the pointer kept from add(), so only b's measurement
        // of satellite index 1 is marked; a's own measurement of it stays unmarked.
        mb->screen = {r.flagged, r.secondKind, r.value, {r.checks, 0.0f}};
        start(r.a);
        add(0);
        add(1);
        finish();
        genKF_removeUnusableMeasurements(r.a, r.b, 100.0, state_->filterData, state_.get(), output_.get(),
                                         &config_);
        // Satellite index 0 is never marked and has to survive in each row, which shows that the
        // screen acts per signal and not on the whole set.
        EXPECT_EQ(svids(r.a), r.kept ? std::vector<int>({1, 2}) : std::vector<int>({1})) << r.name;
    }
}

// A used signal that filter b lists without a measurement is kept.
TEST_F(GenKfSetTest, UsedSignalWithoutMeasurementIsKept) {
    config_.removalFlag = 1;
    start(1);
    add(0);
    finish();
    // State used together with a count of 0 is the case where there is no measurement of b to
    // judge. The removal flag is set, so the screen is reached and has to cope with the empty
    // entry.
    usageSig(2, 0).state = kUsageUsed;
    usageSig(2, 0).count = 0;
    genKF_removeUnusableMeasurements(1, 2, 0.0, state_->filterData, state_.get(), output_.get(), &config_);
    EXPECT_EQ(svids(1), std::vector<int>({1}));
}

// MAIN DD against BASE ZD reads the node's second end (the base).
TEST_F(GenKfSetTest, MainDdReadsTheSecondEndForBaseZd) {
    start(kGenKfMainDd);
    // The last argument is the satellite index of the node's second end, so the two nodes pair
    // rover satellites 0 and 1 with base satellites 5 and 6.
    add(0, 0, 1, 5);
    add(1, 0, 1, 6);
    finish();
    // The two marks pull in opposite directions: reading the base end removes the second node and
    // leaves svid 1, while reading the rover end would remove the first node and leave svid 2.
    usageSig(0, 6, 1).state = 3;  // base block of the second node
    usageSig(0, 0, 0).state = 3;  // rover block of the first: not read
    genKF_removeUnusableMeasurements(kGenKfMainDd, kGenKfBaseZd, 0.0, state_->filterData, state_.get(),
                                     output_.get(), &config_);
    EXPECT_EQ(svids(kGenKfMainDd), std::vector<int>({1}));
    EXPECT_EQ(fd(kGenKfMainDd).usage.nrPhase, 1);
}

// Removing every node leaves an empty set with zero counters.
TEST_F(GenKfSetTest, RemovingEveryNodeEmptiesTheSet) {
    // Each node is marked for removal, so the pruning loop has to move the list head at each step
    // and cannot rely on a surviving neighbour.
    start(1);
    for (int b = 0; b < 4; ++b) {
        add(b);
        usageSig(0, b).state = 3;
    }
    finish();
    genKF_removeUnusableMeasurements(1, 0, 0.0, state_->filterData, state_.get(), output_.get(), &config_);
    // The head must be null and not point at the last node removed, since later walks over the set
    // start there.
    EXPECT_EQ(fd(1).measHead, nullptr);
    EXPECT_EQ(fd(1).usage.nrSats, 0);
    EXPECT_EQ(fd(1).usage.nrCode, 0);
}

TEST(GenKfPredictHeading, ValidityAndPropagation) {
    // The inputs are in radians, radians per second and seconds. age is the prediction time minus
    // the record's time, and an offset of -1 stands for no usable offset.
    struct Row {
        const char* name;
        double heading, rate, accuracy, age, offset;
        double expected;
    };
    // Result for a record that cannot be used; callers have to compare with it before treating the
    // return value as an angle.
    const double none = kGenKfNoHeading;
    // The result is heading + rate * age - offset, brought back into 0 to 2 pi: 1.0 - 1.5 = -0.5
    // becomes 5.783, and 6.2 + 0.1 * 2 = 6.4 becomes 0.117. A rate has to exceed 0.5 deg/s to be
    // applied; at exactly that rate the heading stays 1.0 instead of becoming 1.017. The age
    // limits 0.001 s and 10 s and the accuracy limits 1e-8 and 1 are themselves rejected.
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
        // The record is stamped 1000.0 and the prediction asked for at 1000.0 + age, so a negative
        // age means a record from the future.
        const HeadingRecord h{r.heading, r.rate, r.accuracy, 1000.0};
        EXPECT_NEAR(genKF_predictHeading(&h, 1000.0 + r.age, r.offset), r.expected, 1e-12) << r.name;
    }
    // A missing record is a normal input and gives the same result as an invalid one.
    EXPECT_EQ(genKF_predictHeading(nullptr, 0.0, 0.0), none);
}

// ---- DOP of a filter ----------------------------------------------------------

struct Sky {
    double el, az;  // deg
};

// Geometry row of a line of sight at elevation/azimuth (east, north, up, -1).
void setRow(SatFilterGeometry& g, const Sky& s) {
    // Degrees to radians, as the sky tables are written in degrees.
    const double d = 3.141592653589793 / 180.0;
    // Rows are indexed from 1, so element 0 is unused and set to zero; the components sit in 1 to
    // 3 and the clock term in 4.
    g.row[0] = 0.0;
    g.row[1] = std::cos(s.el * d) * std::sin(s.az * d);
    g.row[2] = std::cos(s.el * d) * std::cos(s.az * d);
    g.row[3] = std::sin(s.el * d);
    g.row[4] = -1.0;
}

// Q = (sum of r r^T)^-1 over the given rows (4 or, without up, 3 columns).
Dense cofactor(const std::vector<Sky>& sky, bool withUp) {
    // Without the up column the position is two-dimensional, leaving east, north and clock as
    // unknowns.
    const int n = withUp ? 4 : 3;
    Dense a = denseZeros(n, n);
    for (const Sky& s : sky) {
        SatFilterGeometry g{};
        setRow(g, s);
        // Leaving out up moves the clock from the fourth place to the third, so the time term is
        // q[3][3] with up and q[2][2] without it.
        std::vector<double> r = withUp ? std::vector<double>{g.row[1], g.row[2], g.row[3], g.row[4]}
                                       : std::vector<double>{g.row[1], g.row[2], g.row[4]};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i][j] += r[i] * r[j];
    }
    // The inverse exists only when the rows span all n columns, so a sky passed in here needs at
    // least n satellites in independent directions.
    return denseInverse(a);
}

// Runs the DOP computation of the main zero-difference filter on a hand-made sky. A test calls
// sky() for the geometry, adds its signals, calls finish() and then run(); the results are read
// from sol_ and dims_.
class GenKfDopTest : public GenKfSetTest {
protected:
    void SetUp() override {
        GenKfSetTest::SetUp();
        normal_ = NavMatrix_init35x35(&block_);
        sol_ = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(sol_.get()), 0, sizeof *sol_);
        // After the zero fill the index entries would count as in use with state 0, so they are
        // set to the unused mark 0xFF; otherwise the unknowns would include offsets and base
        // clocks that do not exist.
        for (PosFilterOffsetIndex& o : sol_->stateIndex[0].offsets) o = {0xFF, 0xFFFF};
        for (PosFilterBaseClockIndex& b : sol_->stateIndex[0].baseClocks) b = {0xFF, -1};
        sol_->solType = 3;
        // Opens the set here so that each test can start adding signals at once; the test itself
        // has to close it with finish().
        start(kGenKfMainZd);
    }
    // Entry b of the list becomes the geometry of satellite index b, so the order of the list has
    // to match the indices passed to addSig().
    void sky(const std::vector<Sky>& s) {
        for (std::size_t b = 0; b < s.size(); ++b)
            setRow(state_->satFilterData[b].filterGeometry[kGenKfMainZd], s[b]);
    }
    // d0 and d1 are the previous position and velocity dimensions. dims_ is passed in and written
    // back, so a test can read the new dimensions from it after the call.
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

// One satellite at the zenith and four spread around the horizon, which keeps the 4 by 4 normal
// matrix well away from singular.
const std::vector<Sky> kFive = {{90, 0}, {30, 0}, {25, 100}, {40, 200}, {15, 290}};

TEST_F(GenKfDopTest, EachSatelliteOnceAgainstADenseInverse) {
    sky(kFive);
    for (int b = 0; b < 5; ++b) {
        addSig(b, 0, true, true);
        addSig(b, 3, true, true);  // L2C: the satellite's row is not added again
    }
    finish();
    // If the computation trusted this flag, satellite 2 would be taken as already summed and its
    // row would be missing from the normal matrix.
    state_->satFilterData[2].filterGeometry[kGenKfMainZd].done = 1;  // stale flag of an earlier epoch
    ASSERT_EQ(run(false, 3, 3), 0);
    const Dense q = cofactor(kFive, true);
    // The stored values are squared DOPs, that is plain sums of the cofactor diagonal, so no root
    // is taken on either side.
    EXPECT_NEAR(sol_->posDop.pdop2, q[0][0] + q[1][1] + q[2][2], 1e-5);
    EXPECT_NEAR(sol_->posDop.hdop2, q[0][0] + q[1][1], 1e-5);
    EXPECT_NEAR(sol_->posDop.vdop2, q[2][2], 1e-5);
    EXPECT_NEAR(sol_->posDop.tdop2, q[3][3], 1e-5);
    // Each satellite has Doppler too, so both geometries hold the same rows and exact equality can
    // be asked for.
    EXPECT_EQ(sol_->velDop.pdop2, sol_->posDop.pdop2);
    EXPECT_EQ(dims_[0], 3);
    EXPECT_EQ(sol_->codeRedundancy, 6);  // 10 code measurements - 4 unknowns
    EXPECT_EQ(sol_->dopplerRedundancy, 6);
    // The flag is left set for each satellite summed in this run, which is why the next run has to
    // clear it first.
    for (int b = 0; b < 5; ++b) EXPECT_EQ(state_->satFilterData[b].filterGeometry[kGenKfMainZd].done, 1) << b;
}

TEST_F(GenKfDopTest, GpsOnlyAndSeparateVelocityGeometry) {
    // The sixth satellite would improve the geometry if it were summed, so a missing GPS filter
    // shows up as a position DOP below the expected one.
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
    // Index 1 is left out because that satellite has no Doppler. The velocity DOP thus comes from
    // four rows while the position DOP keeps five.
    const Dense qv = cofactor({kFive[0], kFive[2], kFive[3], kFive[4]}, true);
    EXPECT_NEAR(sol_->velDop.pdop2, qv[0][0] + qv[1][1] + qv[2][2], 1e-4);
    EXPECT_NEAR(sol_->velDop.tdop2, qv[3][3], 1e-4);
    // A satellite passed over by the GPS-only choice must not be marked as summed.
    EXPECT_EQ(state_->satFilterData[5].filterGeometry[kGenKfMainZd].done, 0);
}

// Three code measurements give a 2-D position: status 3 when the previous
// dimension was 3, and the 2-D DOP (east, north, clock) otherwise.
TEST_F(GenKfDopTest, DimensionThatDropsFrom3To2) {
    // Three rows are too few for the four unknowns of a 3-D position but just enough for east,
    // north and clock.
    const std::vector<Sky> three = {{30, 0}, {25, 120}, {40, 240}};
    sky(three);
    for (int b = 0; b < 3; ++b) addSig(b, 0, true, false);
    finish();
    // The status reports the drop while dims_[0] already holds the new value 2. The second call
    // passes that 2 in as the previous dimension and so gets status 0 on the same measurements.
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
    // allow2D decides whether a 2-D position counts as success; result, the two dimensions and the
    // two redundancies are what the call has to produce.
    struct Case {
        SolutionDimensionMode mode;
        bool allow2D;
        std::int32_t result, posDim, velDim, codeRed, dopRed;
    };
    // Preset for the redundancies that no row computes, so a mode that must not touch them is told
    // apart from one that writes a value.
    constexpr std::int32_t kKeep = 77;
    // In full mode 2 bases * 4 = 8 code measurements are needed for 3D and only 6 exist, so the
    // position is 2D and 6 - 5 = 1 is left over; the 4 Doppler measurements just cover their
    // unknowns, leaving 0. Refusing 2D changes only the result, as dimensions and redundancies are
    // still stored. With one offset state 4 + 1 = 5 suffices and 6 give 3D.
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
        // A used byte of 0 marks an entry in use, as only 0xFF means unused. The base clocks sit
        // in slots 0 and 4, so the count has to go over all slots and not stop at a gap.
        sol->stateIndex[0].offsets[3] = {0, 9};
        sol->stateIndex[0].baseClocks[0] = {0, 10};
        sol->stateIndex[0].baseClocks[4] = {0, 11};
        sol->codeRedundancy = sol->dopplerRedundancy = kKeep;
        auto fd = std::make_unique<FilterData>();
        std::memset(static_cast<void*>(fd.get()), 0, sizeof *fd);
        // Only the counters are filled and the measurement list stays empty, since the dimension
        // follows from the counts.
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
        // The counts are handed back unchanged in each mode, also when the result is 1.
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
    // Constellation index of the time reference, using the same numbering as the arrays below.
    int timeRef = 0;
    // Satellites with code per constellation. As the case names show, index 0 is GPS, 1 Galileo, 2
    // SBAS, 3 GLONASS and 4 BeiDou.
    std::uint16_t codeSats[7] = {};
    std::uint16_t nrSats = 0;
    // Offset mode per constellation: an offset with a mode below 2 raises the satellite minimum by
    // one, while modes from 2 up add the state without asking for another satellite.
    std::int32_t modes[7] = {1, 1, 1, 1, 1, 1, 1};
    // Bit 0x02 relaxes the minimum by one for SOLTYPE 3 and allows SOLTYPE 4 to switch its time
    // reference.
    std::uint8_t selFlags = 0;
    std::uint8_t switchAllowed = 1;
};

// The defaults describe a failed layout apart from the result: no states and no offsets. A failing
// case therefore names only its result and its minimum.
struct LayoutOutcome {
    std::int32_t result = 0;
    std::int32_t nrStates = 0;
    std::int32_t minSats = 0;
    std::int32_t offsets[7] = {};  // state index, 0 none
    int timeRefAfter = -1;         // -1: the time reference stays
};

// Both parts use designated initialisers, so a case lists only what differs from the defaults.
struct LayoutCase {
    const char* name;
    LayoutSetup setup;
    LayoutOutcome expected;
};

// Drives the layout of filter 2 from usage counters alone; no measurements are needed. apply()
// writes the inputs, run() builds the layout, and the results land in sol_ and, after a switch of
// the time reference, in config_.
class GenKfLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        state_ = std::make_unique<PosFilterState>();
        std::memset(static_cast<void*>(state_.get()), 0, sizeof *state_);
        // Id -1 marks a source as absent; the zero fill would leave id 0 in each entry.
        for (CorrSourceRef& r : state_->corrSource) r.id = -1;
        sol_ = std::make_unique<PosFilterSolution>();
        std::memset(static_cast<void*>(sol_.get()), 0, sizeof *sol_);
        std::memset(static_cast<void*>(&config_), 0, sizeof config_);
        config_.timeRefSwitchAllowed = 1;
    }
    void apply(const LayoutSetup& c) {
        // The counters belong to filter 2, which is also the filter passed by run(); the two have
        // to stay the same.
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
        // A run may change the time reference in the configuration and remembers its layout in the
        // solution, so each case has to start from a fresh fixture.
        SetUp();
        sol_->time = 1000.0;
        apply(c.setup);
        const LayoutOutcome& x = c.expected;
        EXPECT_EQ(run(), x.result) << c.name;
        EXPECT_EQ(sol_->nrStates, x.nrStates) << c.name;
        // The minimum is checked for failed layouts too. With GLONASS and BeiDou but no GPS it is
        // 4 + 2 - 1 = 5 after a switch. Without permission to switch it stays 6, and the layout
        // fails although 7 satellites are there.
        EXPECT_EQ(sol_->minSatellites, x.minSats) << c.name;
        for (int k = 0; k < 7; ++k) {
            const PosFilterOffsetIndex& o = sol_->stateIndex[0].offsets[k];
            // An expected index of 0 means no offset state, which the layout shows by the unused
            // mark and not by a state number.
            if (x.offsets[k] == 0)
                EXPECT_EQ(o.used, 0xFF) << c.name << " constellation " << k;
            else
                EXPECT_EQ(o.state, x.offsets[k]) << c.name << " constellation " << k;
        }
        const int timeRefAfter = x.timeRefAfter < 0 ? c.setup.timeRef : x.timeRefAfter;
        EXPECT_EQ(config_.refSys.timeFrame, timeRefAfter) << c.name;
        // Expected time system for each constellation taken as reference. The numbering differs
        // from the constellation index, for example 0 maps to 1 and 4 maps to 2, so both fields
        // have to change together in a switch.
        const int mapped[7] = {1, 0, 4, 3, 2, 4, 4};
        if (timeRefAfter != c.setup.timeRef) {
            EXPECT_EQ(config_.refSys.timeSystem, mapped[timeRefAfter]) << c.name;
            EXPECT_EQ(sol_->timeRefPrevious, c.setup.timeRef) << c.name;
            EXPECT_EQ(sol_->timeRefSwitchTime, 1000.0) << c.name;
        }
        // The receiver clock is state 4 in a valid layout. A failed one leaves 255, so a stale
        // index cannot be taken for a real state.
        EXPECT_EQ(sol_->clockIndex, x.result == 0 ? 4 : 255) << c.name;
        // The troposphere state follows the 8 basic ones and so has index 9; it exists for SOLTYPE
        // 6 only.
        EXPECT_EQ(sol_->tropoIndex, x.result == 0 && c.setup.solType == 6 ? 9 : 255) << c.name;
    }
}

// A switch is undone when the layout fails again at the same solution time,
// and kept when it fails at a later one.
TEST_F(GenKfLayoutTest, SwitchUndoneAtTheSameTimeOnly) {
    // With 0.0 the second layout belongs to the same epoch as the switch, with 1.0 to a later one.
    for (const double later : {0.0, 1.0}) {
        SetUp();
        sol_->time = 500.0;
        apply({.codeSats = {0, 0, 0, 5, 2}, .nrSats = 7});
        // Sets the time system that goes with reference 0, so that an undo can be seen to restore
        // both fields and not just the reference.
        config_.refSys.timeSystem = 1;
        ASSERT_EQ(run(), 0);
        ASSERT_EQ(config_.refSys.timeFrame, 3);
        // Two satellites are below the minimum of 5, so the second layout fails whichever
        // reference is in force.
        state_->filterData[2].usage.nrSats = 2;  // outliers removed
        sol_->time = 500.0 + later;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(config_.refSys.timeFrame, later == 0.0 ? 0 : 3) << later;
        EXPECT_EQ(config_.refSys.timeSystem, later == 0.0 ? 1 : 3) << later;
        // A failed layout reports zero states even though the first run had built 9.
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
    // Source 1 has satellites but no base and source 2 a base but no satellites; neither may get a
    // clock state, because both conditions have to hold.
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
    // Unused slots need both marks reset, the state index and the station id, including slots 1
    // and 2 that meet just one of the two conditions.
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
    // Slots 0 and 4 are still in use, so the requirement stays at 6 while the pairs have dropped
    // to 3 + 0 + 2 = 5.
    EXPECT_EQ(run(), 1);
}

// The state count is compared with the last layout of an earlier epoch, not with the previous
// call. A repeated layout at one time, as after removing outliers, must not count as a shrink.
TEST_F(GenKfLayoutTest, ShrinkAgainstThePreviousEpoch) {
    apply({.codeSats = {5, 0, 0, 3}, .nrSats = 8});
    sol_->time = 10.0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sol_->layoutValid, 1);
    // Dropping the GLONASS satellites removes offset state 9, so the repeated layout has 8 states
    // where the first had 9.
    state_->filterData[2].usage.codeSatsPerConst[3] = 0;
    ASSERT_EQ(run(), 0);  // same epoch: compared with the epoch before
    EXPECT_EQ(sol_->layoutValid, 1);
    sol_->time = 11.0;
    state_->filterData[2].usage.codeSatsPerConst[3] = 0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sol_->nrStates, 8);
    EXPECT_EQ(sol_->layoutShrank, 0);  // 8 states in the last layout of epoch 10
    // Epoch 12 grows back to 9 states, which gives epoch 13 something to shrink from: 8 against 9
    // sets layoutShrank and clears layoutValid.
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
    // Expected kind by filter index: 5 and 6 are kind 1, 9 and 10 are kind 3, and the rest, like
    // the out-of-range index -1, are kind 0.
    const std::int32_t kinds[11] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 3, 3};
    for (int f = 0; f < 11; ++f) EXPECT_EQ(genKF_getFilterKind(f), kinds[f]) << f;
    EXPECT_EQ(genKF_getFilterKind(-1), 0);
    PosFilterBaseClockIndex bases[10];
    for (PosFilterBaseClockIndex& b : bases) b = {0xFF, -1};
    // SOLTYPE 5 alone takes its clock from the base clock table; with no slot in use it gets 255,
    // while the others have the fixed clock state 4.
    for (std::int32_t t = 0; t <= 16; ++t) EXPECT_EQ(genKF_clockStateIndex(t, bases), t == 5 ? 255 : 4) << t;
    // Slot 3 holds the higher state number on purpose: the answer 12 shows that the first slot in
    // use wins, not the lowest state.
    bases[3] = {1, 12};
    bases[6] = {1, 11};
    EXPECT_EQ(genKF_clockStateIndex(5, bases), 12);
    EXPECT_EQ(genKF_clockStateIndex(3, bases), 4);
    // A slot marked as used but with state 255 has no state to offer, so the search goes on to
    // slot 3 and the answer stays 12.
    bases[1] = {1, 255};
    EXPECT_EQ(genKF_clockStateIndex(5, bases), 12);
}

// ---- base change and epoch start --------------------------------------------------

TEST(GenKfEpoch, BaseChange) {
    auto base = std::make_unique<BaseStation>();
    std::memset(static_cast<void*>(base.get()), 0, sizeof *base);
    auto s = std::make_unique<PosFilterSolution>();
    // The stored base has id 12; id, mode and move describe the base of the new epoch, and
    // prevSolType is the solution type of the epoch before.
    struct Row {
        const char* name;
        std::int32_t solType, prevSolType, id;
        std::uint8_t mode;
        double move;
        std::uint8_t changed;
    };
    // A move counts from 0.1 m inclusive, so 0.0999 m does not. Base mode 1 ignores even 5 m, and
    // after SOLTYPE 1 a different id is not reported as a change.
    const Row rows[] = {
        {"same base", 0, 0, 12, 0, 0.0, 0},          {"moved 0.1 m", 0, 0, 12, 0, 0.1, 1},
        {"moved 0.0999 m", 0, 0, 12, 0, 0.0999, 0},  {"other id", 0, 0, 13, 0, 0.0, 1},
        {"moved, base mode 1", 0, 0, 12, 1, 5.0, 0}, {"previous SOLTYPE 1", 0, 1, 13, 0, 0.0, 0},
    };
    for (const Row& r : rows) {
        // Clears the change flags of the previous row; a flag left at 1 would hide a call that
        // fails to set it.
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
        // Id, mode and position are stored whether or not a change is reported. After the 0.0999 m
        // row the stored position has moved as well, so the next comparison starts from there and
        // small moves do not add up.
        EXPECT_EQ(s->baseId, r.id) << r.name;
        EXPECT_EQ(s->dgpsBaseMode, r.mode) << r.name;
        EXPECT_EQ(s->prevBaseXyz[1], r.move) << r.name;
    }
    // Any other solution type leaves the record untouched: the id stays 0 although the base still
    // carries the 13 of the last row.
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    s->solType = 3;
    genKF_checkBaseChange(base.get(), 0, s.get());
    EXPECT_EQ(s->baseId, 0);  // only SOLTYPE 0
}

TEST(GenKfEpoch, StartEpochBootAndReset) {
    // interval is the time since the previous epoch in seconds and may be negative; boot, kfInit
    // and pending are the flags expected after the call.
    struct Row {
        const char* name;
        std::int32_t solType, prev;
        float interval;
        std::uint8_t reset, baseChanged;
        std::uint8_t boot, kfInit, pending;
    };
    // A gap sets boot and a pending reset and clears kfInit, judged by magnitude, so -31 s counts
    // too. A reset request does the same without boot. Leaving SOLTYPE 2 boots but keeps kfInit at
    // 1. SOLTYPE 9 ignores a gap of 40 s, SOLTYPE 13 does not.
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
        // From here on the fields get values that differ from what the epoch start writes, so a
        // field that is not reset shows up; the epoch count, for example, must go from 5 to 0 in
        // each row.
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
        // Repeats the gap rule independently of the code under test: more than 30.001 s in
        // magnitude, with SOLTYPE 9 to 11 exempt.
        const bool gap = std::fabs(r.interval) > 30.001 && !(r.solType >= 9 && r.solType <= 11);
        // Only a gap discards the reference position. The base change row also boots, yet it has
        // to keep the 7.0.
        EXPECT_EQ(s->reference.refXyz[0], gap ? 0.0 : 7.0) << r.name;
        // The epoch start reads the previous solution type but must leave it alone, so the type
        // change can still be seen afterwards.
        EXPECT_EQ(s->reference.previousSolType, r.prev) << r.name;
        EXPECT_EQ(s->baseFixActive, r.baseChanged ? 0 : 1) << r.name;
        // For RTK the epoch start itself takes over the base id and the base mode from its
        // arguments, here 44 and 1.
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
    // A count left over from the previous epoch; the start has to bring it to 0 and set each slot
    // to 255, or old ambiguities would still be assigned.
    s->ambCount = 9;
    s->reference.systemTimeOffset[1] = 3.0;
    PosFilterConfig config{};
    genKF_startEpoch(10.0, 1.0f, 0, -1, 0, &config, s.get());
    EXPECT_EQ(s->ambCount, 0);
    for (std::uint8_t b : s->ambSlot) EXPECT_EQ(b, 255);
    EXPECT_EQ(s->reference.systemTimeOffset[1], 3.0);
    // With all flags clear the offset of 3.0 survived the first start. A flag at index 2 now
    // clears the offset at index 1, so one flag affects more than its own entry.
    s->timeOffsetFlag[2] = 1;
    genKF_startEpoch(11.0, 1.0f, 0, -1, 0, &config, s.get());
    EXPECT_EQ(s->reference.systemTimeOffset[1], 0.0);
}

TEST(GenKfWork, ResizeClearsTheBlocksAndVectors) {
    auto work = std::make_unique<PosFilterWorkArea>();
    // Has to come first, as the matrix handles used below are set up here.
    PosFilter_initWorkMatrices(work.get());
    // Matrices are indexed from 1 to 35. Filling them with ones makes both the cleared block and
    // the untouched rest visible.
    for (NavMatrix m : {work->normal, work->covariance, work->predicted, work->transition, work->scratch})
        for (int i = 1; i <= 35; ++i)
            for (int j = 1; j <= 35; ++j) m[i][j] = 1.0;
    for (int i = 0; i <= 35; ++i) work->rhs[i] = work->correction[i] = 2.0;
    genKF_resizeWorkMatrices(10, work.get());
    for (NavMatrix m : {work->normal, work->covariance, work->predicted, work->transition, work->scratch}) {
        // Size 10 clears rows and columns 1 to 10 and nothing beyond: [10][10] is the last cleared
        // element, while [11][11] and [1][11] keep their ones.
        EXPECT_EQ(m[10][10], 0.0);
        EXPECT_EQ(m[1][10], 0.0);
        EXPECT_EQ(m[11][11], 1.0);
        EXPECT_EQ(m[1][11], 1.0);
    }
    EXPECT_EQ(work->rhs[10], 0.0);
    EXPECT_EQ(work->rhs[11], 2.0);
    EXPECT_EQ(work->correction[10], 0.0);
    // The size is cut to 35 before clearing; taken literally, 99 would write far past the end of
    // the matrices and vectors.
    genKF_resizeWorkMatrices(99, work.get());  // at most 35
    EXPECT_EQ(work->normal[35][35], 0.0);
}

}  // namespace
}  // namespace kel::test
