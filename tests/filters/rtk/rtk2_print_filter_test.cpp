// RTK2 filter trace prints: byte-exact lines of the initialisation, error,
// position, baseline, fixed-ambiguity and measurement-usage prints, and the
// composed fixed-ambiguity lines. Expected lines were formatted with
// python3's printf-style operator from the published formats (signal and
// constellation names from their published tables).
#include "engine/filters/rtk/rtk2_print_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/signals.h"
#include "tests/filters/rtk/rtk_test_fixtures.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;
using kel::test::MeasListBuilder;
using kel::test::TraceCapture;

namespace {

// Common base of the print tests. A test writes the state fields, opens a TraceCapture, calls one
// print and compares the text left in the capture, so formatting is checked down to the trailing
// newline.
class Rtk2PrintFilterTest : public kel::test::RtkStateFixture {
protected:
    void SetUp() override {
        RtkStateFixture::SetUp();
        // The INIT lines carry a running number and the table below expects it to begin at 0. The
        // counters belong to no RtkState, so without this reset the numbers would depend on what
        // ran before.
        rtk2PrintResetInitCounters();
    }
    // The one line of capture that contains text, without its age prefix.
    static std::string onlyLine(const TraceCapture& capture, const std::string& text) {
        // All matches are gathered instead of stopping at the first, so a line printed twice is
        // noticed as well as a missing one.
        std::vector<std::string> found;
        for (const std::string& line : capture.lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        // A wrong count comes back as text such as "lines: 0" or "lines: 2". The caller's
        // EXPECT_EQ then fails and shows the count, and found[0] is never read from an empty
        // vector.
        if (found.size() != 1) return "lines: " + std::to_string(found.size());
        const std::string& line = found[0];
        return line.substr(line.find(text));
    }
};

// The trace column counts per filter index: index 3 goes from 0 to 1, while 6 and 10 begin at 0
// and 5 prints -1. Indices 5 and 10 share the name AUX2 DD but not the count.
TEST_F(Rtk2PrintFilterTest, InitLinesCountPerFilter) {
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    const struct {
        bool lightMode;
        int filterIdx;
        // sinceReset is time minus lastReset: 345600.5 - 345500.25 = 100.25, printed as 100.2. A
        // lastReset of 0.0 prints 0.0, not the whole time. TOW is the time within a week of 604800
        // s, in milliseconds: 604812.345 leaves 12.345 s and prints 12345, and 1209600 is exactly
        // two weeks and prints 0.
        double time, interval, lastReset;
        bool predict, update;
        // Printed by name: 0 is LOW, 1 is MODERATE and 2 is HIGH. The row with 7 expects HIGH too,
        // so a value above the named ones must not index past a table.
        int iono;
        int vrs;
        // In metres here and in kilometres with three decimals in the line, so 12345.6 becomes
        // 12.346km.
        double baseline;
        const char* line;
    } rows[] = {
        {true, 3, 345600.5, 1.0, 345500.25, true, false, 1, 0, 12345.6,
         "INIT:     MAIN DD       345600.500 Int=1.000 TOW345600500 trace      0 mode LIGHT sinceReset 100.2 "
         "predict 1 update 0 (iono=MODERATE, VRS=0, baseline=12.346km)\n"},
        {true, 3, 345601.5, 0.5, 345500.25, false, true, 1, 0, 12345.6,
         "INIT:     MAIN DD       345601.500 Int=0.500 TOW345601500 trace      1 mode LIGHT sinceReset 101.2 "
         "predict 0 update 1 (iono=MODERATE, VRS=0, baseline=12.346km)\n"},
        {false, 5, 345602.0, 1.0, 0.0, true, true, 2, 1, 850.0,
         "INIT:     AUX2 DD       345602.000 Int=1.000 TOW345602000 trace     -1 mode G2 sinceReset   0.0 "
         "predict 1 update 1 (iono=HIGH, VRS=1, baseline=0.850km)\n"},
        {false, 6, 604812.345, 0.1, 604800.0, false, false, 0, 0, 0.0,
         "INIT:     AUX1 DD       604812.345 Int=0.100 TOW12345 trace      0 mode G2 sinceReset  12.3 "
         "predict 0 update 0 (iono=LOW, VRS=0, baseline=0.000km)\n"},
        {true, 10, 1209600.0, 2.0, 1209000.0, true, true, 7, 1, 1500.0,
         "INIT:     AUX2 DD      1209600.000 Int=2.000 TOW0 trace      0 mode LIGHT sinceReset 600.0 "
         "predict 1 update 1 (iono=HIGH, VRS=1, baseline=1.500km)\n"},
    };
    for (const auto& r : rows) {
        // Rows of one mode share a state, so each row overwrites the fields it varies; nothing may
        // be left to the value of the row before.
        RtkState& s = r.lightMode ? light : g2;
        s.epochTime = r.time;
        s.lastResetTime = r.lastReset;
        s.ionoMode = r.iono;
        s.vrs = static_cast<std::uint8_t>(r.vrs);
        s.baselineLength = r.baseline;
        // A capture per row keeps the INIT lines of earlier rows out, since onlyLine accepts
        // exactly one match.
        const TraceCapture capture;
        rtk2PrintFilterInit(s, r.filterIdx, r.interval, r.predict, r.update);
        EXPECT_EQ(onlyLine(capture, "INIT:"), r.line);
    }
}

// The code is printed as a name and again as a number in brackets. Codes without a name, here 2
// and -4, read "unknown" but can still be told apart by the number.
TEST_F(Rtk2PrintFilterTest, ErrorLinesNameTheCode) {
    RtkState& s = state(kRtkModeLight);
    const struct {
        int filterIdx;
        // Selects FLOAT (0) or FIXED (1) in the line, whatever the error code is.
        std::uint8_t fixed;
        int code;
        const char* line;
    } rows[] = {
        {3, 0, 1, "FILTER ERROR: RTK MAIN FLOAT: NOTENOUGHMEAS (1)\n"},
        {6, 1, 2, "FILTER ERROR: RTK AUX1 FIXED: unknown (2)\n"},
        {10, 0, 3, "FILTER ERROR: RTK AUX2 FLOAT: DOPTOOHIGH (3)\n"},
        {3, 0, 6, "FILTER ERROR: RTK MAIN FLOAT: TOOMANYOUTLIERS (6)\n"},
        {3, 0, 8, "FILTER ERROR: RTK MAIN FLOAT: NOTENOUGHDIFFCORR (8)\n"},
        {3, 0, 9, "FILTER ERROR: RTK MAIN FLOAT: NOBASEAVL (9)\n"},
        {3, 1, 10, "FILTER ERROR: RTK MAIN FIXED: AMBIGUITIESNOTFIXED (10)\n"},
        {3, 0, -4, "FILTER ERROR: RTK MAIN FLOAT: unknown (-4)\n"},
    };
    for (const auto& r : rows) {
        s.fixed = r.fixed;
        const TraceCapture capture;
        rtk2PrintFilterError(s, r.filterIdx, r.code);
        EXPECT_EQ(onlyLine(capture, "FILTER ERROR"), r.line);
    }
}

// ---------------------------------------------------------------------------
// Position, baseline, ambiguity and usage prints

// MAIN DD's measurement list of a position-filter state on the heap.
class Rtk2PrintListTest : public Rtk2PrintFilterTest {
protected:
    // The same index has to be used for filling the list through data() and for the print call,
    // otherwise the print would walk a different list from the one the test built.
    static constexpr int kFilter = 3;
    // GoogleTest constructs a new fixture object for each test, so measurement lists and satellite
    // data do not carry over from one test to the next.
    std::unique_ptr<PosFilterState> pfs_ = std::make_unique<PosFilterState>();
    FilterData& data() { return pfs_->filterData[kFilter]; }
    // Lines of capture that contain text, from the text on.
    static std::vector<std::string> linesFrom(const TraceCapture& capture, const std::string& text) {
        // Unlike onlyLine this returns however many matches there are, so a test can require that
        // there are none or check an exact count.
        std::vector<std::string> out;
        for (const std::string& line : capture.lines())
            if (line.find(text) != std::string::npos) out.push_back(line.substr(line.find(text)));
        return out;
    }
};

// The print gets kFilter in all rows, yet the expected names differ: the name follows from the
// base and rover filter indices in the state. GPS 5 with two signals plus GLONASS 40 gives three
// nodes but "02sats".
TEST_F(Rtk2PrintListTest, PositionLinesCountSatellitesOnceAndFlagPredictions) {
    RtkState& s = state(kRtkModeLight);
    const struct {
        // The pair decides the name: 0 and 2 give MAIN DD, 1 and 5 give AUX1 DD, 1 and 2 give AUX2
        // DD.
        std::int32_t baseFilter, roverFilter;
        std::uint8_t fixed;
        // The row whose last prediction (345601.0) is newer than its last update (345600.0) ends
        // in PREDICTED. With both at 5.0 the word is missing, but the blank before it stays in the
        // line.
        double time, lastPredict, lastUpdate;
        // Latitude and longitude are in radians and printed in degrees: -0.5 becomes
        // -28.647889757. The height is in metres and rounded to four decimals, -12.34567 to
        // -12.3457.
        double llh[3];
        int nodes;  // GPS 5 L1 + L2C, GLONASS 40 L1, taken in this order
        // A value other than 0 replaces satellites and coordinates by "ERR" and the number; the
        // first row has three nodes in its list and still prints no count.
        int error;
        const char* line;
    } rows[] = {
        {0,
         2,
         0,
         345600.5,
         0.0,
         0.0,
         {0.0, 0.0, 0.0},
         3,
         1,
         "POSITION: MAIN DD       345600.500 RTKFloat ERR1\n"},
        {1,
         5,
         1,
         345601.0,
         345601.0,
         345600.0,
         {0.8865912554, 0.0760836428, 141.8659},
         3,
         0,
         "POSITION: AUX1 DD       345601.000 RTKFixed 02sats lat=50.797937088 lon=4.359271622 alt=141.8659 "
         "PREDICTED\n"},
        {1,
         2,
         0,
         604799.999,
         5.0,
         5.0,
         {-0.5, -2.0, -12.34567},
         0,
         0,
         "POSITION: AUX2 DD       604799.999 RTKFloat 00sats lat=-28.647889757 lon=-114.591559026 "
         "alt=-12.3457 \n"},
    };
    for (const auto& r : rows) {
        s.baseFilterIdx = r.baseFilter;
        s.roverFilterIdx = r.roverFilter;
        s.fixed = r.fixed;
        s.epochTime = r.time;
        s.lastPredictTime = r.lastPredict;
        s.lastUpdateTime = r.lastUpdate;
        for (int k = 0; k < 3; ++k) s.roverLlh[k] = r.llh[k];
        // Built anew for each row. The last row adds nothing and expects 00sats, so the nodes of
        // the row before must be gone by then.
        MeasListBuilder list(data());
        const std::pair<std::uint8_t, std::int32_t> nodes[] = {
            {5, SIGNAL_GPS_L1CA}, {5, SIGNAL_GPS_L2C}, {40, SIGNAL_GLONASS_L1CA}};
        for (int i = 0; i < r.nodes; ++i) list.add(nodes[i].first, nodes[i].second);
        const TraceCapture capture;
        rtk2PrintPosition(*pfs_, kFilter, s, r.error);
        EXPECT_EQ(onlyLine(capture, "POSITION:"), r.line);
    }
}

TEST_F(Rtk2PrintListTest, BaselineLinesGiveHeadingAndPitchOrTheSolutionType) {
    RtkState& s = state(kRtkModeLight);
    const struct {
        std::int32_t baseFilter, roverFilter;
        // The printed time comes from this result and not from the state, whose epoch time the
        // test leaves alone. Velocities are printed with three significant digits, so 12345.678
        // reads 1.23e+04 and 1e-7 reads 1e-07, while the lengths keep four decimals.
        Rtk2BaselineResult result;
        // With an error the line stops after the solution type and the error number. The type then
        // comes from the third value of the result: 4 reads SBAS and 5 reads DGPS.
        int error;
        const char* line;
    } rows[] = {
        {0,
         2,
         {345600.5, 1, 10, 5.0990195, {3.0, 4.0, 1.0}, {0.001, -0.0125, 12345.678}},
         0,
         "BASELINE: MAIN DD       345600.500 RTKFixed length=5.0990 e=3.0000 n=4.0000 u=1.0000 heading=36.9 "
         "pitch=11.3 Ve=0.001 Vn=-0.0125 Vu=1.23e+04\n"},
        {0,
         2,
         {345600.5, 0, 10, 5.0990195, {-3.0, -4.0, -1.0}, {0.0, 0.0, 0.0}},
         0,
         "BASELINE: MAIN DD       345600.500 RTKFloat length=5.0990 e=-3.0000 n=-4.0000 u=-1.0000 "
         "heading=216.9 "
         "pitch=-11.3 Ve=0 Vn=0 Vu=0\n"},
        // Only a fixed byte of 1 reads "Fixed".
        {1,
         5,
         {1.25, 2, 10, 5.0, {0.0, -5.0, 0.0}, {1e-7, 2.5, -3.0}},
         0,
         "BASELINE: AUX1 DD            1.250 RTKFloat length=5.0000 e=0.0000 n=-5.0000 u=0.0000 "
         "heading=180.0 "
         "pitch=0.0 Ve=1e-07 Vn=2.5 Vu=-3\n"},
        {1,
         2,
         {1.25, 1, 10, 2.0, {-2.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
         0,
         "BASELINE: AUX2 DD            1.250 RTKFixed length=2.0000 e=-2.0000 n=0.0000 u=0.0000 "
         "heading=270.0 "
         "pitch=0.0 Ve=0 Vn=0 Vu=0\n"},
        {0, 2, {345600.5, 0, 4, 0.0, {}, {}}, 9, "BASELINE: MAIN DD       345600.500 SBAS     ERR9\n"},
        {1, 5, {345600.5, 0, 5, 0.0, {}, {}}, 1, "BASELINE: AUX1 DD       345600.500 DGPS     ERR1\n"},
    };
    for (const auto& r : rows) {
        s.baseFilterIdx = r.baseFilter;
        s.roverFilterIdx = r.roverFilter;
        const TraceCapture capture;
        rtk2PrintBaseline(s, r.result, r.error);
        EXPECT_EQ(onlyLine(capture, "BASELINE:"), r.line);
    }
}

// Two signals on each of four satellites must give 4 and not 8. The totals are printed in the
// order GPS, GLO, BDS, GAL, which differs from the order of the list.
TEST_F(Rtk2PrintListTest, MeasurementUsageCountsEachSatelliteOnce) {
    const TraceCapture capture;
    {
        MeasListBuilder list(data());
        for (std::uint8_t svid : {5, 45, 80, 170}) {
            // Picks a signal pair that belongs to the satellite's own constellation; the last
            // branch of each chain serves 170.
            const SignalType first = svid == 5    ? SIGNAL_GPS_L1CA
                                     : svid == 45 ? SIGNAL_GLONASS_L1CA
                                     : svid == 80 ? SIGNAL_GALILEO_E1BC
                                                  : SIGNAL_BEIDOU_B1I;
            const SignalType second = svid == 5    ? SIGNAL_GPS_L2C
                                      : svid == 45 ? SIGNAL_GLONASS_L2P
                                      : svid == 80 ? SIGNAL_GALILEO_E5A
                                                   : SIGNAL_BEIDOU_B2I;
            list.add(svid, first);
            list.add(svid, second);
        }
        rtk2PrintMeasUsage(*pfs_, kFilter);
        EXPECT_EQ(onlyLine(capture, "MEAS:"), "MEAS: using  4 SATS -- 1 GPS + 1 GLO + 1 BDS + 1 GAL\n");
    }
    // SBAS 130 between the two nodes of GPS 5: asserted, not counted, the
    // line still printed.
    expectedAssertions_ = 1;
    // A second capture, because onlyLine would find two MEAS lines if the first one were used
    // again.
    const TraceCapture second;
    MeasListBuilder list(data());
    list.add(5, SIGNAL_GPS_L1CA);
    // The node carries a GPS signal and is still reported as an invalid system, so the satellite
    // number decides the constellation. It also separates the two nodes of GPS 5, which must count
    // once even when they are not neighbours.
    list.add(130, SIGNAL_GPS_L1CA);
    list.add(5, SIGNAL_GPS_L2C);
    list.add(71, SIGNAL_GALILEO_E1BC);
    rtk2PrintMeasUsage(*pfs_, kFilter);
    EXPECT_EQ(onlyLine(second, "MEAS:"), "MEAS: using  2 SATS -- 1 GPS + 0 GLO + 0 BDS + 1 GAL\n");
    // The assertion text reaches the trace as well, so its single occurrence can be checked there
    // besides expectedAssertions_.
    EXPECT_EQ(linesFrom(second, "invalid satSystem").size(), 1u);
}

// What identifies one ambiguity state: enough to add it, to look up its index and to put a
// matching node into the measurement list.
struct AmbKey {
    std::uint8_t constellation, svid;
    SignalType signal;
};

// GPS 5 L1 + L2C, GPS 9 L1, GLONASS 40 L1 + L2P, Galileo 75 E1, BeiDou 170
// B1I + B2I, GPS 12 L1 + L2C (reference of the GPS L1 band).
const AmbKey kAmbKeys[] = {
    {CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA},         {CONSTELLATION_GPS, 5, SIGNAL_GPS_L2C},
    {CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA},         {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA},
    {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L2P}, {CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E1BC},
    {CONSTELLATION_BEIDOU, 170, SIGNAL_BEIDOU_B1I},  {CONSTELLATION_BEIDOU, 170, SIGNAL_BEIDOU_B2I},
    {CONSTELLATION_GPS, 12, SIGNAL_GPS_L1CA},        {CONSTELLATION_GPS, 12, SIGNAL_GPS_L2C}};

// A satellite counts when its ambiguities and its signal pair are flagged as fixed and it is no
// reference. With all flags set that leaves GPS 5 and 9, GLONASS 40, BeiDou 170 and Galileo 75,
// five in total; GPS 12 is left out as reference and GPS 20 has no state.
TEST_F(Rtk2PrintListTest, AllAmbiguitiesCountFixedSatellitesWithoutReferences) {
    RtkState& s = state(kRtkModeLight);
    for (const AmbKey& k : kAmbKeys)
        ASSERT_TRUE(rtkStateAddState(s, k.constellation, k.svid, k.signal, 0)) << int(k.svid);
    MeasListBuilder list(data());
    for (const AmbKey& k : kAmbKeys) list.add(k.svid, k.signal);
    list.add(20, SIGNAL_GPS_L1CA);  // no state
    // ambFixedFlag begins with the ambiguities, so the state index has to be reduced by startAmb2
    // to become an index into the flags.
    const auto amb = [&](int key) {
        const AmbKey& k = kAmbKeys[key];
        return rtkStateGetAmbIndex(s, k.constellation, k.svid, static_cast<std::uint8_t>(k.signal)) -
               s.startAmb2;
    };
    // The pair index is used for the flags as it is, without startAmb2. The key must be the first
    // of two neighbouring entries of one satellite, which holds for 0, 3, 6 and 8.
    const auto pair = [&](int key) {
        const AmbKey& k = kAmbKeys[key];
        return rtkStateGetPairIndex(s, k.constellation, k.svid, static_cast<std::uint8_t>(k.signal),
                                    static_cast<std::uint8_t>(kAmbKeys[key + 1].signal));
    };
    const int gloBand = kSigToBandTable[SIGNAL_GLONASS_L1CA];
    const struct {
        const char* name;
        std::vector<int> unfixedAmbs;   // kAmbKeys indices
        std::vector<int> unfixedPairs;  // first key of the pair
        bool gloReference;              // GLONASS 40 the reference of its L1 band
        const char* line;
    } rows[] = {
        {"all fixed", {}, {}, false, "AMBS ALL: fixed   5 SATS -- 2 GPS + 1 GLO + 1 BDS + 1 GAL [cycles]\n"},
        {"GPS 5 pair open",
         {},
         {0},
         false,
         "AMBS ALL: fixed   4 SATS -- 1 GPS + 1 GLO + 1 BDS + 1 GAL [cycles]\n"},
        {"GPS 5 L2C open",
         {1},
         {},
         false,
         "AMBS ALL: fixed   4 SATS -- 1 GPS + 1 GLO + 1 BDS + 1 GAL [cycles]\n"},
        {"nothing fixed",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {0, 3, 6, 8},
         false,
         "AMBS ALL: fixed   0 SATS -- 0 GPS + 0 GLO + 0 BDS + 0 GAL [cycles]\n"},
        {"BeiDou B2I open, GLONASS reference",
         {7},
         {},
         true,
         "AMBS ALL: fixed   3 SATS -- 2 GPS + 0 GLO + 0 BDS + 1 GAL [cycles]\n"},
        {"GPS 9 open",
         {2},
         {},
         false,
         "AMBS ALL: fixed   4 SATS -- 1 GPS + 1 GLO + 1 BDS + 1 GAL [cycles]\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The flags of the ambiguities are followed by those of the signal pairs. All are set
        // first, and the row then clears the ones it wants open.
        for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) s.ambFixedFlag[i] = 1;
        for (int key : r.unfixedAmbs) s.ambFixedFlag[amb(key)] = 0;
        for (int key : r.unfixedPairs) s.ambFixedFlag[pair(key)] = 0;
        for (RtkRefSat& ref : s.refSat) ref = {kRtkNone, kRtkNone, 0};
        // Only the L1 band names GPS 12, while its L2C flag stays set. Being the reference of one
        // band is therefore enough to keep a satellite out of the count.
        s.refSat[kSigToBandTable[SIGNAL_GPS_L1CA]] = {12, SIGNAL_GPS_L1CA, 1};
        if (r.gloReference) s.refSat[gloBand] = {40, SIGNAL_GLONASS_L1CA, 1};
        const TraceCapture capture;
        rtk2PrintAllAmbiguities(*pfs_, kFilter, s);
        EXPECT_EQ(onlyLine(capture, "AMBS ALL:"), r.line);
    }

    // Without a skip vector: the assertion, nothing printed.
    expectedAssertions_ = 1;
    // The pointer is kept and put back right after the call, before the checks, so the fixture's
    // state is not left without its skip vector.
    int* skip = s.estimate.skipBack;
    s.estimate.skipBack = nullptr;
    const TraceCapture capture;
    rtk2PrintAllAmbiguities(*pfs_, kFilter, s);
    s.estimate.skipBack = skip;
    EXPECT_TRUE(linesFrom(capture, "AMBS ALL:").empty());
    EXPECT_EQ(linesFrom(capture, "NULL skip vector").size(), 1u);
}

// Global because the sink is a plain function that receives nothing but the line, so it has no
// other way to reach the test's data.
std::vector<std::string> g_fixedLines;
// Stores a copy of the characters, so the line stays valid after the print has returned.
void collectFixedLine(const char* line) { g_fixedLines.emplace_back(line); }

// Each line names a satellite, its frequency code and the fixed values of its first signal, second
// signal and wide-lane (WL). Parts that are not fixed are left out. Galileo 75 has one signal only
// and gets no line, even when its ambiguity is fixed.
TEST_F(Rtk2PrintListTest, FixedAmbiguityLinesAreComposedIntoEightyCharacters) {
    RtkState& s = state(kRtkModeLight);
    for (const AmbKey& k : kAmbKeys) ASSERT_TRUE(rtkStateAddState(s, k.constellation, k.svid, k.signal, 0));
    MeasListBuilder list(data());
    // The two signals of GPS 5 and of GLONASS 40 are not neighbours in this list, so the print has
    // to bring the nodes of a satellite together itself.
    list.add(5, SIGNAL_GPS_L1CA);
    list.add(40, SIGNAL_GLONASS_L1CA).gloFreqCode = 7;
    list.add(5, SIGNAL_GPS_L2C);
    list.add(75, SIGNAL_GALILEO_E1BC);
    list.add(40, SIGNAL_GLONASS_L2P).gloFreqCode = 7;
    // The fix set holds the ambiguities followed by the signal pairs, the same layout as
    // ambFixedFlag. This is why amb() subtracts startAmb2 and the pair indices are used directly.
    const int n = s.nrAmb2 + s.nrPairStates;
    const auto amb = [&](const AmbKey& k) {
        return rtkStateGetAmbIndex(s, k.constellation, k.svid, static_cast<std::uint8_t>(k.signal)) -
               s.startAmb2;
    };
    const int gps5L1 = amb(kAmbKeys[0]);
    const int gps5L2 = amb(kAmbKeys[1]);
    const int gps5Wl = rtkStateGetPairIndex(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C);
    const int glo40L1 = amb(kAmbKeys[3]);
    const int glo40Wl =
        rtkStateGetPairIndex(s, CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P);
    const int gal75 = amb(kAmbKeys[5]);
    // A power of two is exact in a float, so all 20 digits before the decimal point are
    // predictable. Two such values overrun the line: it ends after 79 characters within the second
    // number, and the wide-lane no longer appears.
    const float big = 73786976294838206464.0f;  // 2^66
    const struct {
        const char* name;
        std::vector<std::pair<int, float>> fixed;  // fix-set entry, value
        std::vector<std::string> lines;
    } rows[] = {
        {"N1", {{gps5L1, 12.5f}}, {"            GPS   5  0 GPSL1CA  12.50"}},
        {"N2", {{gps5L2, -3.25f}}, {"            GPS   5  0  GPSL2C  -3.25"}},
        {"wide-lane", {{gps5Wl, 1.0f}}, {"            GPS   5  0      WL   1.00"}},
        {"all three, and a single-signal satellite",
         {{gps5L1, 12.5f}, {gps5L2, -3.25f}, {gps5Wl, -1.0f}, {gal75, 4.0f}},
         {"            GPS   5  0 GPSL1CA  12.50  GPSL2C  -3.25      WL  -1.00"}},
        {"GLONASS with its frequency code",
         {{glo40L1, 123.456f}, {glo40Wl, -7.0f}},
         {"            GLO  40  7 GLOL1CA 123.46      WL  -7.00"}},
        {"cut at 79 characters",
         {{gps5L1, big}, {gps5L2, big}, {gps5Wl, 2.0f}},
         {"            GPS   5  0 GPSL1CA 73786976294838206464.00  GPSL2C 7378697629483820"}},
        {"nothing fixed", {}, {}},
    };
    std::vector<float> values(static_cast<std::size_t>(n));
    std::vector<float> d(static_cast<std::size_t>(n));
    // Two entries more than the vector has, because entry i + 1 belongs to element i and both ends
    // need a place.
    std::vector<int> skip(static_cast<std::size_t>(n) + 2);
    Kel::Nav::Estimate fixSet{};
    // The vectors work on the buffers of the test, which therefore must neither be resized nor go
    // out of scope while fixSet is used. The rows change the contents through values and d.
    vectorInit(&fixSet.value, kVectorPlain, n, values.data());
    vectorInit(&fixSet.DQ, kVectorPlain, n, d.data());
    vectorAttachSkipVector(&fixSet.DQ, skip.data());
    fixSet.skipBack = skip.data();
    rtk2PrintSetFixedAmbiguitiesSink(collectFixedLine);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (int i = 0; i < n; ++i) {
            values[static_cast<std::size_t>(i)] = 0.5f;
            // A variance of 1 marks the entry as open and 0 below marks it as fixed. The value 0.5
            // of the open entries would show up as "0.50" if one were printed by mistake.
            d[static_cast<std::size_t>(i)] = 1.0f;
        }
        for (const auto& [entry, value] : r.fixed) {
            values[static_cast<std::size_t>(entry)] = value;
            d[static_cast<std::size_t>(entry)] = 0.0f;
        }
        // The sink only appends, so the lines of the previous row have to go first.
        g_fixedLines.clear();
        const TraceCapture capture;
        rtk2PrintFixedAmbiguities(*pfs_, kFilter, s, fixSet);
        EXPECT_EQ(g_fixedLines, r.lines);
        EXPECT_TRUE(capture.lines().empty()) << "the lines are not emitted";
    }
    // Without a skip vector: the assertion and nothing composed.
    expectedAssertions_ = 1;
    // Here the skip vector of DQ is the one removed; fixSet.skipBack still points to the buffer,
    // so the check must look at DQ.
    fixSet.DQ.skip = nullptr;
    // One entry is made fixed again, so that an empty result can only come from the missing skip
    // vector and not from a set without fixed entries.
    d[static_cast<std::size_t>(gps5L1)] = 0.0f;
    g_fixedLines.clear();
    const TraceCapture capture;
    rtk2PrintFixedAmbiguities(*pfs_, kFilter, s, fixSet);
    EXPECT_TRUE(g_fixedLines.empty());
    EXPECT_EQ(linesFrom(capture, "NULL skip vector").size(), 1u);
    // The sink is set globally; taking it out keeps later prints from writing into g_fixedLines.
    rtk2PrintSetFixedAmbiguitiesSink(nullptr);
}

// The four step prints write nothing as long as the state has its skip vector. Without it each
// raises one assertion, which makes four for the loop.
TEST_F(Rtk2PrintListTest, StepPrintsAssertOnlyWithoutSkipVector) {
    RtkState& s = state(kRtkModeG2);
    void (*const prints[])(const RtkState&) = {printPredictionStepAmbiguities, printPredictionStepRTK2Light,
                                               printUpdateStepAmbiguities, printUpdateStepRTK2Light};
    for (auto print : prints) {
        const TraceCapture capture;
        print(s);
        EXPECT_TRUE(capture.lines().empty());
    }
    expectedAssertions_ = 4;
    int* skip = s.estimate.skipBack;
    s.estimate.skipBack = nullptr;
    const TraceCapture capture;
    for (auto print : prints) print(s);
    s.estimate.skipBack = skip;
    EXPECT_EQ(linesFrom(capture, "NULL skip vector").size(), 4u);
}

}  // namespace
