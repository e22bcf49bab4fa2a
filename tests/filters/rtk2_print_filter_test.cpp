// RTK2 filter trace prints: byte-exact lines of the initialisation and error
// prints. Expected lines were formatted with python3's printf-style
// operator from the published formats.
#include "engine/filters/rtk2_print_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/filters/rtk_test_fixtures.h"
#include "tests/support/trace_history.h"

using kel::test::TraceCapture;

namespace {

class Rtk2PrintFilterTest : public kel::test::RtkStateFixture {
protected:
    void SetUp() override {
        RtkStateFixture::SetUp();
        rtk2PrintResetInitCounters();
    }
    // The one line of capture that contains text, without its age prefix.
    static std::string onlyLine(const TraceCapture& capture, const std::string& text) {
        std::vector<std::string> found;
        for (const std::string& line : capture.lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        if (found.size() != 1) return "lines: " + std::to_string(found.size());
        const std::string& line = found[0];
        return line.substr(line.find(text));
    }
};

TEST_F(Rtk2PrintFilterTest, InitLinesCountPerFilter) {
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    const struct {
        bool lightMode;
        int filterIdx;
        double time, interval, lastReset;
        bool predict, update;
        int iono;
        int vrs;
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
        RtkState& s = r.lightMode ? light : g2;
        s.epochTime = r.time;
        s.lastResetTime = r.lastReset;
        s.ionoMode = r.iono;
        s.vrs = static_cast<std::uint8_t>(r.vrs);
        s.baselineLength = r.baseline;
        const TraceCapture capture;
        rtk2PrintFilterInit(s, r.filterIdx, r.interval, r.predict, r.update);
        EXPECT_EQ(onlyLine(capture, "INIT:"), r.line);
    }
}

TEST_F(Rtk2PrintFilterTest, ErrorLinesNameTheCode) {
    RtkState& s = state(kRtkModeLight);
    const struct {
        int filterIdx;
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

}  // namespace
