// Filter trace helpers: the name tables, the bounded writer, the measurement
// searches, the local standard deviations (against U D U^T and the
// east-north-up frame formed densely in double), the epoch and position
// lines (against python3 printf formatting of the same values) and the
// composed debug tables, which compose only while their trace is enabled.
#include "engine/filters/debug/filter_debug.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/filters/rtk/rtk2_print_utils.h"
#include "engine/runtime/trace.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;

namespace {

// The tests compare returned names, cursor positions, computed deviations and captured trace lines
// with literal or independently computed expectations. Two pieces of state reach beyond a single
// check: the global level mask g_dbgLevelMask, which a test that changes it must put back, and the
// assertion count, which a test that provokes assertions announces through expectedAssertions_.
// The constructor sets the trace level because it runs before SetUp and the test body, and the
// last setenv argument replaces a value already in the environment.
class FilterDebugTest : public kel::test::KelArenaTest {
protected:
    FilterDebugTest() { setenv("KEL_TRACELEVEL", "all", 1); }
};

// True when a line traced since capture ends with text.
bool tracedLine(const kel::test::TraceCapture& capture, const std::string& text) {
    // The size check comes first because the start offset is unsigned and would wrap for a line no
    // longer than the text. For the text "ab" and the line "x ab\n" the offset is 5 - 2 - 1 = 2,
    // so "ab" is compared and the newline is checked separately. Whatever precedes the text in the
    // line is accepted unseen.
    for (const std::string& line : capture.lines())
        if (line.size() > text.size() &&
            line.compare(line.size() - text.size() - 1, text.size(), text) == 0 && line.back() == '\n')
            return true;
    return false;
}

}  // namespace

TEST_F(FilterDebugTest, NameTables) {
    // Known names are padded on the right to nine characters. The unknown indexes include 7, which
    // lies between named ones, so a plain upper bound check would not be enough.
    const struct {
        int idx;
        const char* text;
    } filters[] = {{0, "BASE ZD  "},  {1, "MAIN SA  "}, {2, "MAIN ZD  "}, {3, "MAIN DD  "}, {4, "MAIN PPP "},
                   {5, "AUX1 ZD  "},  {6, "AUX1 DD  "}, {7, "??"},        {8, "---- LC  "}, {9, "AUX2 ZD  "},
                   {10, "AUX2 DD  "}, {11, "??"},       {-1, "??"}};
    for (const auto& c : filters) EXPECT_STREQ(KFDBG_filterName(c.idx), c.text) << c.idx;

    // The two flags matter only for some types. Types 4 and 5 switch to the "->SA" text when
    // fallback is 1, while type 6 reads fixed: 1 gives PPPFixed, but both 0 and 2 give PPPFloat,
    // so fixed cannot be treated as a plain boolean.
    const struct {
        int solType, fallback, fixed;
        const char* text;
    } solTypes[] = {
        {0, 0, 0, "FIX     "},      {2, 1, 1, "FIX     "},  {1, 1, 1, "SA      "},  {3, 0, 0, "SA      "},
        {7, 0, 0, "SA      "},      {8, 0, 0, "SA      "},  {4, 1, 0, "SBAS->SA"},  {4, 0, 1, "SBAS    "},
        {5, 1, 0, "DGPS->SA"},      {5, 0, 1, "DGPS    "},  {6, 0, 1, "PPPFixed"},  {6, 1, 0, "PPPFloat"},
        {6, 0, 2, "PPPFloat"},      {9, 0, 1, "RTKFixed"},  {10, 0, 1, "RTKFixed"}, {11, 1, 0, "RTKFloat"},
        {12, 0, 0, "SATUSAGENONE"}, {13, 0, 0, "LC      "}, {14, 0, 0, "LOCATA  "}, {15, 0, 0, "LAST    "},
        {16, 0, 0, "INVALID "},     {17, 0, 0, "MANUAL  "}, {18, 1, 1, "???"},      {-1, 0, 0, "???"},
    };
    for (const auto& c : solTypes)
        EXPECT_STREQ(KFDBG_solTypeName(c.solType, c.fallback, c.fixed), c.text) << c.solType;

    // Signal names are padded on the left, unlike the filter names, so that shorter ones end in
    // the same column.
    const struct {
        int type;
        const char* text;
    } signals[] = {{0, "GPSL1CA"},  {2, " GPSL2P"},  {3, " GPSL2C"},  {8, "GLOL1CA"},  {10, " GLOL2P"},
                   {11, "GLOL2CA"}, {28, " BDSB1I"}, {29, " BDSB2I"}, {30, "  BDSB3"}, {17, "GALE1BC"},
                   {20, " GALE5a"}, {21, " GALE5b"}, {22, "  GALE5"}, {19, "GALE6BC"}};
    for (const auto& c : signals) {
        EXPECT_STREQ(rtk2UtilsGetSignalName(c.type), c.text) << c.type;
        // This measures the expected text, which the line above has compared with the returned
        // one, so together they hold the names to a width of seven.
        EXPECT_EQ(std::strlen(c.text), 7u);
    }
    // The supported types must not have asserted; starting from zero also lets the total after the
    // next loop be compared with a plain 5.
    EXPECT_EQ(kel::test::g_kelAssertions, 0);
    for (int type : {1, 9, 24, 34, -1}) {
        SCOPED_TRACE(type);
        const kel::test::TraceCapture capture;
        EXPECT_STREQ(rtk2UtilsGetSignalName(type), "invalid");
        EXPECT_TRUE(kel::test::historyContains("signal not supported"));
    }
    EXPECT_EQ(kel::test::g_kelAssertions, 5);
    // Five unsupported types raise one assertion each, and the fixture is told to expect them.
    expectedAssertions_ = 5;

    const char* const systems[] = {"GPS", "GAL", "SBAS", "GLO", "BDS", "QZSS", "", ""};
    // Index 6 is the first one past the named systems, and the last round passes -1 instead of 7,
    // so both ends of the range must give an empty string.
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(rtk2UtilsGetSatSystemName(i == 7 ? -1 : i), systems[i]) << i;

    const char* const reasons[] = {"base station change",
                                   "long RTK float period",
                                   "norm test failed x times",
                                   "RAIM failed after ambiguities fixing",
                                   "RAIM failed after update step",
                                   "timeout",
                                   "user request",
                                   "open sky reset",
                                   "FEBias calibration",
                                   "new iono mode",
                                   "staircase reset",
                                   ""};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(rtk2UtilsGetResetReasonText(i), reasons[i]) << i;
    // Ties the constant to its text: a renumbering that moved it away from entry 8 of the table
    // would show up here.
    EXPECT_STREQ(rtk2UtilsGetResetReasonText(kResetReasonFebCalibration), "FEBias calibration");
    EXPECT_STREQ(rtk2UtilsGetResetReasonText(-1), "");
}

TEST_F(FilterDebugTest, PrintfStopsAtTheEndOfItsRoom) {
    char buffer[24];
    // Only 16 of the 24 bytes are offered as room. The '#' fill turns the last 8 into guard bytes
    // that reveal a write past the room.
    std::memset(buffer, '#', sizeof buffer);
    char* cursor = buffer;
    // Room counts the terminator too: after 10 and then 5 characters, 16 - 15 = 1 byte is left,
    // and it holds the terminating null.
    int room = 16;
    EXPECT_EQ(rtk2UtilsPrintf(&cursor, &room, "%s", "0123456789"), 10);
    EXPECT_EQ(cursor, buffer + 10);
    EXPECT_EQ(room, 6);
    EXPECT_EQ(rtk2UtilsPrintf(&cursor, &room, "%d", 12345), 5);  // exactly fills up to the terminator
    EXPECT_EQ(cursor, buffer + 15);
    EXPECT_EQ(room, 1);
    // The return value is the full length of the text, 8, as with snprintf, not the number of
    // characters stored. The cursor moves by the remaining room, 1, so it stops at the end of the
    // room instead of running 8 bytes on.
    EXPECT_EQ(rtk2UtilsPrintf(&cursor, &room, "%s", "abcdefgh"), 8);  // does not fit
    EXPECT_EQ(cursor, buffer + 16);
    EXPECT_EQ(room, 0);
    // With no room left even the terminator must not be written, yet the length is still returned
    // and the cursor stays put.
    EXPECT_EQ(rtk2UtilsPrintf(&cursor, &room, "%s", "xyz"), 3);
    EXPECT_EQ(cursor, buffer + 16);
    EXPECT_EQ(room, 0);
    EXPECT_STREQ(buffer, "012345678912345");
    for (int i = 16; i < 24; ++i) EXPECT_EQ(buffer[i], '#') << i;

    // A text longer than the whole room from the start.
    char small[8];
    cursor = small;
    room = 4;
    EXPECT_EQ(rtk2UtilsPrintf(&cursor, &room, "%+8.3f", -1.5), 8);
    EXPECT_EQ(cursor, small + 4);
    EXPECT_EQ(room, 0);
    EXPECT_STREQ(small, "  -");  // the first 3 characters of "  -1.500"
}

TEST_F(FilterDebugTest, MeasurementSearches) {
    // svid/signal: 5/0, 7/0, 5/3, 9/8, 5/2
    std::vector<FilterMeas> nodes(5);
    const std::uint8_t svids[] = {5, 7, 5, 9, 5};
    const std::int32_t sigs[] = {0, 0, 3, 8, 2};
    for (int i = 0; i < 5; ++i) {
        nodes[i] = FilterMeas{};
        nodes[i].svid = svids[i];
        nodes[i].sigType = sigs[i];
        // The nodes are linked in array order, so an expected result can be named by its index.
        // The links point into the vector, which therefore must not be resized afterwards.
        nodes[i].next = i + 1 < 5 ? &nodes[i + 1] : nullptr;
        nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
    }
    FilterMeas* list = &nodes[0];
    EXPECT_EQ(rtk2UtilsFindMeas(list, 5, 3), &nodes[2]);
    EXPECT_EQ(rtk2UtilsFindMeas(list, 5, 2), &nodes[4]);
    // Satellite 5 and signal 8 both occur in the list, but in different nodes; a match needs both
    // in the same one.
    EXPECT_EQ(rtk2UtilsFindMeas(list, 5, 8), nullptr);
    EXPECT_EQ(rtk2UtilsFindMeas(nullptr, 5, 0), nullptr);
    EXPECT_EQ(rtk2UtilsFindSatMeas(list, 9), &nodes[3]);
    EXPECT_EQ(rtk2UtilsFindSatMeas(list, 11), nullptr);
    // The walk goes on from the given node and skips other satellites: for satellite 5 it visits
    // nodes 0, 2 and 4 and then ends with null.
    EXPECT_EQ(rtk2UtilsNextSatMeas(&nodes[0]), &nodes[2]);
    EXPECT_EQ(rtk2UtilsNextSatMeas(&nodes[2]), &nodes[4]);
    EXPECT_EQ(rtk2UtilsNextSatMeas(&nodes[4]), nullptr);
    EXPECT_EQ(rtk2UtilsNextSatMeas(nullptr), nullptr);
    EXPECT_FALSE(rtk2UtilsIsSingleMeasSat(list, 5));  // three
    EXPECT_TRUE(rtk2UtilsIsSingleMeasSat(list, 7));
    EXPECT_TRUE(rtk2UtilsIsSingleMeasSat(list, 9));
    EXPECT_FALSE(rtk2UtilsIsSingleMeasSat(list, 11));  // none
    // Turns the only entry of satellite 9 into a second one for satellite 7, which was single
    // until now.
    nodes[3].svid = 7;
    EXPECT_FALSE(rtk2UtilsIsSingleMeasSat(list, 7));  // two
    EXPECT_FALSE(rtk2UtilsIsSingleMeasSat(nullptr, 7));
}

TEST_F(FilterDebugTest, LocalStdDevsOfA200StateEstimate) {
    auto state = std::make_unique<RtkState>();
    rtk2AppInit(kRtkModeLight, true, *state);
    const int n = state->nrStates;
    ASSERT_EQ(n, 200);
    // Every state used: backward skip vector of n used entries.
    int* s = state->skipAll;
    // State i has its entry at element 1 + i, with one more element at each end, so 202 elements
    // are written for 200 states.
    s[0] = 0;
    for (int i = 0; i < n; ++i) s[1 + i] = 1;
    s[n + 1] = 1;
    // A random unit upper U and positive D.
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> off(-0.3f, 0.3f);
    // D stays at or above 0.01 and U has a unit diagonal, so every variance is at least 0.01. The
    // relative tolerances below therefore never shrink towards zero.
    std::uniform_real_distribution<float> dist(0.01f, 2.0f);
    std::uniform_real_distribution<float> val(-50.0f, 50.0f);
    KelMatrix& U = state->estimate.UQ;
    std::vector<double> u(static_cast<std::size_t>(n) * n, 0.0);  // u[i * n + j] = U(i, j)
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The value is drawn as a float and then widened for the reference, which is exact.
            // Both sides start from identical numbers and differ only by the arithmetic under
            // test.
            const float e = i == j ? 1.0f : (i < j ? off(rng) : 0.0f);
            u[static_cast<std::size_t>(i) * n + j] = e;
            // The storage order follows the transposed flag. With n = 200, element (1, 2) goes to
            // index 2 + 1 * 200 = 202 when the flag is 1 and to 1 + 2 * 200 = 401 otherwise.
            U.data[U.transposed == 1 ? j + i * n : i + j * n] = e;
        }
    std::vector<double> d(n);
    for (int i = 0; i < n; ++i) state->estimate.DQ.data[i] = static_cast<float>(d[i] = dist(rng));
    for (int i = 0; i < n; ++i) state->estimate.value.data[i] = val(rng);
    state->roverLlh[0] = 0.8377580409572781;   // 48 deg
    state->roverLlh[1] = -1.3089969389957472;  // -75 deg
    state->roverLlh[2] = 250.0;

    // Dense reference in double.
    const auto p = [&](int i, int j) {
        double sum = 0.0;
        // U(i, k) is zero for k < i, so terms before the larger index vanish; p(1, 4) starts at k
        // = 4.
        for (int k = std::max(i, j); k < n; ++k)
            sum += u[static_cast<std::size_t>(i) * n + k] * d[k] * u[static_cast<std::size_t>(j) * n + k];
        return sum;
    };
    const double phi = state->roverLlh[0];
    const double lambda = state->roverLlh[1];
    // The rows are the east, north and up unit vectors in the earth-fixed frame, so row a times a
    // vector gives its local component a.
    const std::array<std::array<double, 3>, 3> R = {{
        {-std::sin(lambda), std::cos(lambda), 0.0},
        {-std::sin(phi) * std::cos(lambda), -std::sin(phi) * std::sin(lambda), std::cos(phi)},
        {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)},
    }};

    // A standard deviation cannot be negative, so an entry left at -1 stands out as never written.
    std::vector<double> stdDevs(n, -1.0);
    float posOut[3];
    float velOut[3];
    KelVector pos{};
    KelVector vel{};
    vectorInit(&pos, kVectorPlain, 3, posOut);
    vectorInit(&vel, kVectorPlain, 3, velOut);
    rtk2UtilsGetLocalStdDevs(*state, &pos, &vel, stdDevs.data());

    // States from 6 on are not rotated, so their deviation is just the root of the diagonal
    // element.
    for (int i = 6; i < n; ++i) EXPECT_NEAR(stdDevs[i], std::sqrt(p(i, i)), 1e-4 * std::sqrt(p(i, i))) << i;
    // Position occupies states 0 to 2 and velocity 3 to 5; each block is rotated on its own.
    for (int first : {0, 3}) {
        for (int a = 0; a < 3; ++a) {
            double var = 0.0;
            double x = 0.0;
            for (int b = 0; b < 3; ++b) {
                x += R[a][b] * state->estimate.value.data[first + b];
                // The local variance is row a of R times the 3 x 3 block times the same row again.
                // The off-diagonal covariances take part, so rotating the three deviations alone
                // would give a wrong result.
                for (int c = 0; c < 3; ++c) var += R[a][b] * p(first + b, first + c) * R[a][c];
            }
            EXPECT_NEAR(stdDevs[first + a], std::sqrt(var), 1e-4 * std::sqrt(var)) << first + a;
            // The tolerance is absolute here, 0.005, because a rotated component can come out
            // close to zero although the states reach 50 in size.
            EXPECT_NEAR((first == 0 ? posOut : velOut)[a], x, 1e-4 * 50.0) << first + a;
        }
    }

    // Work space refused (the first block, then the covariance's own): an
    // assertion and nothing written.
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        std::vector<double> untouched(n, -1.0);
        kelstFailAllocationForTests(refused);
        rtk2UtilsGetLocalStdDevs(*state, &pos, &vel, untouched.data());
        // Zero ends the forced refusal, so that later allocations succeed again.
        kelstFailAllocationForTests(0);
        EXPECT_EQ(untouched[0], -1.0);
        EXPECT_EQ(untouched[n - 1], -1.0);
    }
    expectedAssertions_ = 2;
    // The buffers set up for the state are released explicitly, while the state itself still
    // exists.
    rtkStateFreeBuffers(*state);
}

TEST_F(FilterDebugTest, InitAndPositionLines) {
    // Expected texts: python3 "%"-formatting of the same values, TOW from
    // int(t * 1000) % 604800000.
    {
        const kel::test::TraceCapture capture;
        // The time is printed unreduced, while TOW is in milliseconds within the week: 1213200500
        // % 604800000 = 3600500. The second call lies inside the first week, so its 123456789 is
        // unchanged.
        KFDBG_printInit(2, 1213200.5, 1.0);
        KFDBG_printInit(2, 123456.789, 0.2);
        EXPECT_TRUE(tracedLine(capture, "INIT:     MAIN ZD      1213200.500 Int=1.000 TOW3600500"));
        EXPECT_TRUE(tracedLine(capture, "INIT:     MAIN ZD       123456.789 Int=0.200 TOW123456789"));
    }
    // Solutions and filter data are indexed by filter number, so entry 2 prints as MAIN ZD and
    // entry 1 as MAIN SA.
    auto solutions = std::make_unique<PosFilterSolution[]>(kPosFilterFilterCount);
    auto state = std::make_unique<PosFilterState>();
    PosFilterSolution& zd = solutions[2];
    zd.time = 123456.5;
    zd.solType = 3;
    zd.status = 0;
    // Angles are held in radians and printed in degrees: 0.83775804 becomes 48 and 0.11868239
    // becomes 6.8.
    zd.llh[0] = 0.8377580409572781;
    zd.llh[1] = 0.1186823891356144;
    zd.llh[2] = 312.34567;
    state->filterData[2].usage.nrSats = 9;
    PosFilterSolution& sa = solutions[1];
    sa.time = 123456.5;
    sa.solType = 4;
    sa.fallbackToSA = 1;
    // A nonzero status replaces the satellite count and the coordinates with ERR and its number.
    sa.status = 4;
    {
        const kel::test::TraceCapture capture;
        KFDBG_printPosition(2, solutions.get(), *state);
        KFDBG_printPosition(1, solutions.get(), *state);
        KFDBG_printPosition(7, solutions.get(), *state);  // no such filter: nothing
        EXPECT_TRUE(
            tracedLine(capture,
                       "POSITION: MAIN ZD       123456.500 SA       09sats lat=48.000000000 lon=6.800000000 "
                       "alt=312.3457"));
        EXPECT_TRUE(tracedLine(capture, "POSITION: MAIN SA       123456.500 SBAS->SA ERR4"));
        // The searches above would not notice an extra line; the total shows that the call for
        // filter 7 added none.
        EXPECT_EQ(capture.lines().size(), 2u);
    }
    // Level 4 masked: nothing.
    const unsigned mask = g_dbgLevelMask;
    g_dbgLevelMask = KEL_LEVEL_ERROR;
    const kel::test::TraceCapture capture;
    KFDBG_printInit(2, 1213200.5, 1.0);
    KFDBG_printPosition(2, solutions.get(), *state);
    EXPECT_TRUE(capture.lines().empty());
    g_dbgLevelMask = mask;
}

TEST_F(FilterDebugTest, CorrectionAgeCountsTheTermsOfTheConstellationsInUse) {
    auto filter = std::make_unique<FilterData>();
    // The two terms have different units: 2.5 is in seconds and counts as 2500 ms when GLONASS is
    // used, 1300 is already in milliseconds and counts when GPS is used. With both in use the age
    // is 3800.
    const KfdbgCorrectionPair pair = {2.5f, 1300u};
    const struct {
        int gpsSats, gloSats;
        double age;
    } cases[] = {{0, 0, 0.0}, {4, 0, 1300.0}, {0, 3, 2500.0}, {4, 3, 3800.0}};
    for (const auto& c : cases) {
        filter->usage.satsPerConst[CONSTELLATION_GPS] = static_cast<std::uint16_t>(c.gpsSats);
        filter->usage.satsPerConst[CONSTELLATION_GLONASS] = static_cast<std::uint16_t>(c.gloSats);
        filter->usage.satsPerConst[CONSTELLATION_GALILEO] = 5;  // not counted
        EXPECT_EQ(KFDBG_correctionAgeMs(*filter, &pair), c.age) << c.gpsSats << " " << c.gloSats;
        // Without a correction pair the age is 0 even when satellites are in use.
        EXPECT_EQ(KFDBG_correctionAgeMs(*filter, nullptr), 0.0);
    }
}

TEST_F(FilterDebugTest, TablesComposeOnlyWhileTheirTraceIsEnabled) {
    KfdbgResidualRow residuals[2] = {};
    residuals[0].nrObs = 3;
    residuals[1].receiver = 1;
    residuals[1].nrObs = 7;  // more than 3: only three
    const KfdbgResidualFooter footer = {};
    const KfdbgCorrectionRow corrections[1] = {};
    const KfdbgAprioriRow apriori[1] = {};
    const KfdbgTestStatistics stats = {};
    const KfdbgPreprocessCounts counts = {};
    const KfdbgPreprocessRow preprocess[1] = {};
    const KfdbgDop dop = {};
    const KfdbgIndexedCorrection offsets[1] = {{1, 0.5, 0.1}};
    const KfdbgIndexedCorrection ambiguities[2] = {{10, 2.0, 0.3}, {11, -3.0, 0.4}};
    KfdbgStateCorrection sc = {};
    // The structure holds pointers to the local arrays, which must outlive the calls below; one
    // array serves both the offsets and the base biases.
    sc.sysOffsets = offsets;
    sc.nrSysOffsets = 1;
    sc.baseBiases = offsets;
    sc.nrBaseBiases = 1;
    sc.ambiguities = ambiguities;
    sc.nrAmbiguities = 2;
    KfdbgEpochHeader header = {};
    header.tow = 3600.5;
    auto qa = std::make_unique<QAFilterState>();
    QAFilter_init(qa.get());
    qa->ionoRefGps = 5;
    for (int i = 0; i < 3; ++i) qa->iono[i].continuous[0] = qa->iono[i].continuous[1] = 1;
    qa->iono[0].svid = 5;   // the GPS reference
    qa->iono[1].svid = 40;  // GLONASS, single difference not available
    qa->iono[1].singleDiff = -2e10;
    qa->iono[2].svid = 7;
    qa->iono[2].singleDiff = 0.25;
    qa->iono[3].svid = 9;  // one continuity byte only: no row
    qa->iono[3].continuous[0] = 1;

    struct Call {
        const char* name;
        long lines;
        // A plain function pointer suffices because the lambdas capture nothing. Their inputs
        // arrive through the untyped pointer, which must therefore point to an Inputs object,
        // since each lambda casts it back without a check.
        void (*call)(const void*);
    };
    struct Inputs {
        const KfdbgResidualRow* residuals;
        const KfdbgResidualFooter* footer;
        const KfdbgCorrectionRow* corrections;
        const KfdbgAprioriRow* apriori;
        const KfdbgTestStatistics* stats;
        const KfdbgPreprocessCounts* counts;
        const KfdbgPreprocessRow* preprocess;
        const KfdbgDop* dop;
        const KfdbgStateCorrection* sc;
        const KfdbgEpochHeader* header;
        const QAFilterState* qa;
    } in = {residuals,  &footer, corrections, apriori, &stats,  &counts,
            preprocess, &dop,    &sc,         &header, qa.get()};
    const Call calls[] = {
        {"residuals ZD", 4,
         [](const void* p) {
             const Inputs& i = *static_cast<const Inputs*>(p);
             KFDBG_printResiduals(false, 0.0, i.residuals, 2, *i.footer);
         }},
        {"residuals DD", 3,
         [](const void* p) {
             const Inputs& i = *static_cast<const Inputs*>(p);
             KFDBG_printResiduals(true, 1.25, i.residuals, 1, *i.footer);
         }},
        {"corrections", 4,
         [](const void* p) {
             const Inputs& i = *static_cast<const Inputs*>(p);
             KFDBG_printCorrections(1, 2, i.corrections, 1, i.apriori, 1);
         }},
        {"test statistics", 4,
         [](const void* p) { KFDBG_printTestStatistics(*static_cast<const Inputs*>(p)->stats); }},
        {"preprocess", 5,
         [](const void* p) {
             const Inputs& i = *static_cast<const Inputs*>(p);
             KFDBG_printPreprocess(1, *i.counts, i.preprocess, 1, *i.dop);
         }},
        {"state correction", 9,
         [](const void* p) { KFDBG_printStateCorrection(*static_cast<const Inputs*>(p)->sc); }},
        {"epoch header", 10,
         [](const void* p) { KFDBG_printEpochHeader(*static_cast<const Inputs*>(p)->header); }},
        {"QA iono", 3, [](const void* p) { rtk2PrintQAIono(*static_cast<const Inputs*>(p)->qa, 3600500u); }},
    };
    const unsigned allLevels = g_dbgLevelMask;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Two other levels stay enabled, so a table that composed whenever any tracing is on would
        // fail here.
        g_dbgLevelMask = KEL_LEVEL_ERROR | KEL_LEVEL_DETAIL1;  // level 4 off
        // The counter is a running total over all tables, so each one is judged by its increase.
        // The masked call must add nothing, which keeps this value valid as the base for the
        // enabled call too.
        const long before = KFDBG_composedLinesForTests();
        const kel::test::TraceCapture capture;
        c.call(&in);
        EXPECT_EQ(KFDBG_composedLinesForTests(), before);
        // Restoring the full mask in every round also leaves it as it was found when the loop
        // ends.
        g_dbgLevelMask = allLevels;
        c.call(&in);
        EXPECT_EQ(KFDBG_composedLinesForTests(), before + c.lines);
        EXPECT_TRUE(capture.lines().empty());  // composed, never emitted
    }
}
