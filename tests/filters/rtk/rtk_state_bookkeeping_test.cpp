// RTK2 state bookkeeping: the start from a position, the filter resets and
// their hand-over through a pending request, and the forgetting of
// single-difference offsets. Expected positions come from a python3
// ECEF-to-geodetic conversion on WGS84; expected fields from the reset rules
// written out per reason.
#include "engine/filters/rtk/rtk_state_bookkeeping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "tests/filters/rtk/rtk_test_fixtures.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;
using kel::test::RtkStateFixture;
using kel::test::TraceCapture;

namespace {

// Infinite variance in D stands for a state the filter knows nothing about. The skip arrays leave
// such a state out, and usageOf reports it as Unknown.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The three ways a state can stand in the estimate, as the skip arrays encode them. Used takes
// part in U and D, Reduced has variance 0 (its value is taken as exact), and Unknown has variance
// +infinity. Reduced and Unknown states are both passed over when a covariance is formed, so a
// test that only looked for "not used" could not tell them apart.
enum class Use { Used, Reduced, Unknown };

// Usage of index k of a backward skip array (s: entry -1).
Use usageOf(const int* s, int k) {
    // The array pointer addresses entry -1, so the entry of index k sits at k + 1: index 0 is read
    // from s[1]. Reading s[k] would report the usage of the state before.
    const int e = s[k + 1];
    // The two markers are tested before skipIsUsed so that each gets its own answer. An entry that
    // is neither marker nor accepted by skipIsUsed falls back to Unknown.
    if (e == kSkipReduced) return Use::Reduced;
    if (e == kSkipDeficient) return Use::Unknown;
    return skipIsUsed(e) ? Use::Used : Use::Unknown;
}

// Compares only the tail of a trace line, so whatever the trace puts in front of the message does
// not matter to the expected texts.
bool endsWith(const std::string& line, const std::string& tail) {
    // The length test has to come first: sizes are unsigned, so for a line shorter than the tail
    // the subtraction would wrap to a huge position and compare would throw std::out_of_range.
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Lines of a capture that contain text.
std::vector<std::string> linesWith(const TraceCapture& capture, const std::string& text) {
    // The lines are copied, so the result stays valid after the capture has gone out of scope.
    // Their order is that of the capture.
    std::vector<std::string> out;
    for (const std::string& line : capture.lines())
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

// Adds nothing to RtkStateFixture; it gives the tests their suite name and is the base on which
// RtkResetTest puts its front-end-bias setup.
class RtkBookkeepingTest : public RtkStateFixture {};

// ---------------------------------------------------------------------------
// Start from a position

TEST_F(RtkBookkeepingTest, InitFromPositionSetsStatesSkipsAndReferences) {
    // Both modes run the same checks because their layouts differ: LIGHT has satellite code and
    // ionosphere states and two skip arrays more than G2, which are checked separately further
    // down.
    for (std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        SCOPED_TRACE(mode);
        RtkState& s = state(mode);
        // Leftovers of an earlier run that the start must clear.
        for (int i = 0; i < s.nrStates; ++i) {
            // States from nrNonAmbStates on are expected at value 0 and variance +infinity
            // afterwards, so a 7 or a 3 left there shows a state the start did not clear.
            s.valueBuf[i] = 7.0f;
            s.dqBuf[i] = 3.0f;
        }
        // U is filled completely, below the diagonal as well, because the start has to clear the
        // whole n x n buffer and not just the elements a used state would read.
        for (int i = 0; i < s.nrStates * s.nrStates; ++i) s.uqBuf[i] = 0.5f;
        for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) s.ambFixedFlag[i] = 1;
        // Any satellite other than kRtkNone would do here. hasFixedAmb is set too, so that all
        // three members of a reference must be rewritten.
        for (RtkRefSat& r : s.refSat) r = {5, 0, 1};
        s.fixed = 1;
        s.auxClockOffset = 1e-3f;
        s.pendingReset = 2;
        s.initialised = 0;

        // One state reduced (velocity up, variance 0), one unknown (the last
        // before the ambiguities, variance +infinity).
        const int n = s.nrStates;
        // Only the states before the ambiguities get a value and variance from the caller; the
        // arrays passed in must hold nrNonAmbStates elements each.
        const int nonAmb = s.nrNonAmbStates;
        std::vector<float> values(static_cast<std::size_t>(nonAmb));
        std::vector<float> variances(static_cast<std::size_t>(nonAmb));
        std::vector<Use> want(static_cast<std::size_t>(n), Use::Unknown);
        // Every state gets its own value and variance, so a copy that is shifted or swapped fails.
        // State 0 gets 0.25 and 2, state 3 gets 1.0 and 5.
        for (int i = 0; i < nonAmb; ++i) {
            values[static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(i + 1);
            variances[static_cast<std::size_t>(i)] = 2.0f + static_cast<float>(i);
            want[static_cast<std::size_t>(i)] = Use::Used;
        }
        // Needs nrNonAmbStates above 6 for both special cases to exist: with exactly 6 the
        // infinity written below would land on this same index and the reduced state would go
        // untested.
        variances[5] = 0.0f;
        want[5] = Use::Reduced;
        variances[static_cast<std::size_t>(nonAmb - 1)] = kInf;
        want[static_cast<std::size_t>(nonAmb - 1)] = Use::Unknown;
        rtkStateInitFromPosition(s, kel::test::kRtkRoverXyz, values.data(), variances.data());

        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const bool set = i < nonAmb;
            // Exact comparison is right because the floats are only copied. The same holds for D
            // in the next check, where the 0 of the reduced state and the infinity of the unknown
            // one must arrive unchanged.
            EXPECT_EQ(s.valueBuf[i], set ? values[static_cast<std::size_t>(i)] : 0.0f);
            EXPECT_EQ(s.dqBuf[i], set ? variances[static_cast<std::size_t>(i)] : kInf);
            EXPECT_EQ(usageOf(s.skipAll, i), want[static_cast<std::size_t>(i)]);
            for (int j = 0; j < n; ++j) {
                // The buffer is column major: row i, column j is at i + j * n. The diagonal is
                // part of the check, and it is 1 only for used states; a reduced or unknown state
                // has a 0 there, so its whole row and column are zero.
                const float u = s.uqBuf[i + j * n];
                const float expected =
                    (i == j && want[static_cast<std::size_t>(i)] == Use::Used) ? 1.0f : 0.0f;
                if (u != expected) ADD_FAILURE() << "U(" << i << ", " << j << ") = " << u;
            }
        }
        // Validity is a property of the array as a whole, how its entries refer to each other,
        // which the checks of single entries above do not cover.
        EXPECT_TRUE(skipBackIsValid(s.skipAll, n));
        EXPECT_TRUE(skipBackIsValid(s.skipAmb2, s.nrAmb2));
        // No satellite is registered at the start, so no ambiguity may count as used, whatever
        // fixed flags the earlier run left behind.
        for (int k = 0; k < s.nrAmb2; ++k) EXPECT_EQ(usageOf(s.skipAmb2, k), Use::Unknown) << k;
        if (mode == kRtkModeLight) {
            EXPECT_TRUE(skipBackIsValid(s.skipAmb1Sat, s.nrAmb1SatStates));
            EXPECT_TRUE(skipBackIsValid(s.skipNonAmb2, s.startAmb2));
            for (int k = 0; k < s.nrAmb1SatStates; ++k)
                EXPECT_EQ(usageOf(s.skipAmb1Sat, k), Use::Unknown) << k;
            // This array starts at state 0 like skipAll, so both share the index k and the same
            // expectation. It reaches up to startAmb2 and therefore includes the satellite code
            // and ionosphere states, which are all Unknown after the start.
            for (int k = 0; k < s.startAmb2; ++k)
                EXPECT_EQ(usageOf(s.skipNonAmb2, k), want[static_cast<std::size_t>(k)]) << k;
        }

        // Position: the rover 3 m east and 4 m north of the base; geodetic
        // reference from python3 (WGS84, iterated).
        double length2 = 0.0;
        // The baseline is rover minus base, component by component. The test does the same double
        // subtraction, so exact equality can be asked for; the length follows from 3 m and 4 m as
        // 5 m and is allowed 1 mm.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(s.roverXyz[k], kel::test::kRtkRoverXyz[k]);
            EXPECT_EQ(s.baseline[k], kel::test::kRtkRoverXyz[k] - kel::test::kRtkBaseXyz[k]);
            EXPECT_EQ(s.roverVel[k], 0.0);
            length2 += s.baseline[k] * s.baseline[k];
        }
        EXPECT_NEAR(std::sqrt(length2), 5.0, 1e-3);
        // Radians for latitude and longitude, metres for height. A tolerance of 1e-10 rad is about
        // 0.6 mm on the ground (1e-10 times 6.4e6 m), in line with the 1 mm allowed for the
        // height.
        EXPECT_NEAR(s.roverLlh[0], 0.886591255475, 1e-10);
        EXPECT_NEAR(s.roverLlh[1], 0.076083642883, 1e-10);
        EXPECT_NEAR(s.roverLlh[2], 141.8659, 1e-3);

        for (const RtkRefSat& r : s.refSat) {
            EXPECT_EQ(r.svid, kRtkNone);
            EXPECT_EQ(r.signal, kRtkNone);
            EXPECT_EQ(r.hasFixedAmb, 0);
        }
        for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) EXPECT_EQ(s.ambFixedFlag[i], 0) << i;
        EXPECT_EQ(s.fixed, 0);
        // -2e10 is the value a cleared clock offset holds, the same number that a forgotten
        // single-difference offset gets in the tests below. Zero would be no substitute, as it is
        // a possible offset.
        EXPECT_EQ(s.auxClockOffset, -2e10f);
        EXPECT_EQ(s.pendingReset, 0);
        EXPECT_EQ(s.initialised, 1);
    }
}

// ---------------------------------------------------------------------------
// Resets

// Every field the reset touches, set to a value the reset never writes.
void dirty(RtkState& s) {
    // The times run from 11 to 19 with no repeats, so a reset that clears or keeps the wrong one
    // of them is seen. pendingReset is not set here: its value also steers the trace line, so each
    // test sets it after this call.
    s.normTestFailCount = 7;
    s.noiseFactorTime = 11.0;
    s.floatSinceFixQuality = 12.0;
    s.openSkySince = 13.0;
    s.staircaseSince = 14.0;
    s.staircaseCount = 3;
    s.lowNoisePhase = 1;
    s.openSkyArmed = 1;
    s.initialised = 1;
    s.lastUpdateTime = 15.0;
    s.lastPredictTime = 16.0;
    // Any number other than 0 works; a full reset has to bring all elements to 0 and an
    // ambiguity-only reset has to leave all of them at 5.
    for (std::int32_t& u : s.measUsage) u = 5;
    s.auxClockOffset = 1e-3f;
    for (std::int32_t& b : s.bandFixState) b = 2;
    s.floatSince = 17.0;
    s.lastResetTime = 18.0;
    s.lastFixAttemptTime = 19.0;
    // Left at 0 on purpose, since the trace line prints FIXED or FLOAT from this flag and the
    // expected lines built on dirty() say FLOAT.
    s.fixed = 0;
}

// What a reset does depending on its reason alone: the text in the trace line and whether two of
// the times go back to 0. Everything else depends on the full and keepFEB arguments.
struct ReasonRow {
    std::int32_t reason;
    const char* text;
    // Whether floatSince is set to 0; otherwise the time at which the float period began survives
    // the reset.
    bool clearsFloatSince;
    // Whether lastFixAttemptTime is set to 0; otherwise the filter still remembers its last
    // attempt to fix.
    bool clearsFixAttempt;
};

// One row per reason code, 0 to 10. The float period starts over only for reasons 0, 1 and 6, and
// the time of the last fix attempt survives only for reason 3, the failure right after fixing. A
// new reason needs a row here, as the tests take nothing from the reason list of the engine.
const ReasonRow kReasons[] = {
    {0, "base station change", true, true},
    {1, "long RTK float period", true, true},
    {2, "norm test failed x times", false, true},
    {3, "RAIM failed after ambiguities fixing", false, false},
    {4, "RAIM failed after update step", false, true},
    {5, "timeout", false, true},
    {6, "user request", true, true},
    {7, "open sky reset", false, true},
    {8, "FEBias calibration", false, true},
    {9, "new iono mode", false, true},
    {10, "staircase reset", false, true},
};

// The front-end-bias storage is reached through a free function and not through RtkState, so it is
// shared by all states and has to be set up for each test before a reset may look at its quality.
class RtkResetTest : public RtkBookkeepingTest {
protected:
    // The base fixture is set up first, as an override replaces its SetUp and would otherwise
    // leave the test without it.
    void SetUp() override {
        RtkBookkeepingTest::SetUp();
        initFEBStorage(3);
    }
};

// Runs 11 reasons x 2 extents x 2 front-end-bias choices, 44 resets, on one state. Nothing may
// carry over from one pass to the next, so the fields, the registry and the stored quality are all
// written again before each reset.
TEST_F(RtkResetTest, ResetFilterStepsByReasonFullAndKeepFEB) {
    RtkState& s = state(kRtkModeLight);
    for (const ReasonRow& row : kReasons) {
        for (bool full : {false, true}) {
            for (bool keepFEB : {false, true}) {
                SCOPED_TRACE(std::string(row.text) + (full ? " full" : " ambs") +
                             (keepFEB ? " keep" : " reset"));
                dirty(s);
                // The value 2 lets the check see that a full reset withdraws the request and an
                // ambiguity-only one leaves it. With 1 the trace line would read "reset only ambs"
                // instead of naming the front-end-bias choice.
                s.pendingReset = 2;
                // One registered satellite is enough to tell the two extents apart: a full reset
                // empties the registry, the other keeps the slot. The registry is emptied first
                // because the passes with full = false leave the satellite in it and adding it
                // again would fail.
                genericStateReset(&s.genState);
                ASSERT_TRUE(genericStateAdd(&s.genState, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA));
                // Raised again for each pass, since a reset that does not keep the front-end
                // biases brings the quality down to 0.
                febStorage().quality = 3;

                // The capture lives for one pass, so the lines counted below come from this reset
                // alone.
                const TraceCapture capture;
                rtkStateResetFilter(s, 3, row.reason, keepFEB, 250.5, full);

                // Step 1: the trace line and the front-end-bias test.
                const std::vector<std::string> lines = linesWith(capture, "FILTER RESET");
                // Fatal on purpose: the next lines read lines[0], which does not exist if nothing
                // was traced. The count also catches a line written twice.
                ASSERT_EQ(lines.size(), 1u);
                const std::string line = std::string("FILTER RESET: RTK MAIN FLOAT ") +
                                         (keepFEB ? "keep FEB" : "reset FEB") + " (" + row.text + ")\n";
                EXPECT_TRUE(endsWith(lines[0], line)) << lines[0];
                // The quality is read through the public getter, not through the storage that was
                // written above, so it shows what the rest of the program would see.
                EXPECT_EQ(getFEBQuality(), keepFEB ? 3 : 0);
                // Step 2.
                EXPECT_EQ(s.normTestFailCount, 0);
                EXPECT_EQ(s.noiseFactorTime, 0.0);
                EXPECT_EQ(s.floatSinceFixQuality, 0.0);
                EXPECT_EQ(s.openSkySince, 0.0);
                EXPECT_EQ(s.staircaseSince, 0.0);
                EXPECT_EQ(s.staircaseCount, 0);
                EXPECT_EQ(s.lowNoisePhase, 0);
                EXPECT_EQ(s.openSkyArmed, 0);
                // Step 3.
                EXPECT_EQ(s.initialised, full ? 0 : 1);
                // 15 and 16 are the times from dirty(). An ambiguity-only reset must not touch
                // them, because the filter goes on predicting and updating from the same epoch.
                EXPECT_EQ(s.lastUpdateTime, full ? 0.0 : 15.0);
                EXPECT_EQ(s.lastPredictTime, full ? 0.0 : 16.0);
                EXPECT_EQ(s.genState.activeCount, full ? 0 : 1);
                EXPECT_EQ(rtkStateFindSlot(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA) != nullptr, !full);
                for (std::int32_t u : s.measUsage) EXPECT_EQ(u, full ? 0 : 5);
                // Only the full reset clears the request. After an ambiguity-only reset the value
                // stays, which the hand-over test below expects as well.
                EXPECT_EQ(s.pendingReset, full ? 0 : 2);
                // Step 4.
                EXPECT_EQ(s.auxClockOffset, keepFEB ? 1e-3f : -2e10f);
                // Step 5.
                for (std::int32_t b : s.bandFixState) EXPECT_EQ(b, 0);
                // Steps 6 to 8.
                EXPECT_EQ(s.floatSince, row.clearsFloatSince ? 0.0 : 17.0);
                // The time passed to the call, stored for every reason and both extents.
                EXPECT_EQ(s.lastResetTime, 250.5);
                EXPECT_EQ(s.lastFixAttemptTime, row.clearsFixAttempt ? 0.0 : 19.0);
            }
        }
    }
}

// Pins the parts of the line one at a time. Filter index 3 prints MAIN, 6 AUX1, 5 and 10 AUX2; the
// fixed flag picks FIXED or FLOAT; and a reason outside 0 to 10 gives empty parentheses, so that a
// stray code cannot read past the texts.
TEST_F(RtkResetTest, ResetLineNamesFilterFixStateAndAmbiguityOnlyReset) {
    RtkState& s = state(kRtkModeLight);
    // pending, not the extent argument, chooses the wording: with 1 the line says "reset only
    // ambs" and drops the front-end-bias part, with 0 or 2 it says keep or reset FEB although
    // every call here passes full = false.
    const struct {
        int filterIdx;
        std::uint8_t fixed;
        std::int32_t pending;
        std::int32_t reason;
        bool keepFEB;
        const char* line;
    } rows[] = {
        {3, 1, 0, 5, true, "FILTER RESET: RTK MAIN FIXED keep FEB (timeout)\n"},
        {6, 0, 0, 6, false, "FILTER RESET: RTK AUX1 FLOAT reset FEB (user request)\n"},
        {10, 1, 1, 2, false, "FILTER RESET: RTK AUX2 FIXED reset only ambs (norm test failed x times)\n"},
        {5, 0, 2, 9, true, "FILTER RESET: RTK AUX2 FLOAT keep FEB (new iono mode)\n"},
        {3, 0, 0, 11, true, "FILTER RESET: RTK MAIN FLOAT keep FEB ()\n"},
        {3, 0, 0, -1, false, "FILTER RESET: RTK MAIN FLOAT reset FEB ()\n"},
    };
    for (const auto& r : rows) {
        s.fixed = r.fixed;
        s.pendingReset = r.pending;
        const TraceCapture capture;
        rtkStateResetFilter(s, r.filterIdx, r.reason, r.keepFEB, 1.0, false);
        const std::vector<std::string> lines = linesWith(capture, "FILTER RESET");
        ASSERT_EQ(lines.size(), 1u) << r.line;
        EXPECT_TRUE(endsWith(lines[0], r.line)) << lines[0];
    }
}

// A request is only stored, as 1 for ambiguities or 2 for the whole filter along with its reason
// and front-end-bias choice; the reset itself happens when the request is applied. The two halves
// are tested together, so that what was stored is what reaches the reset.
TEST_F(RtkResetTest, PendingRequestIsHandedOverToTheReset) {
    RtkState& s = state(kRtkModeLight);
    const struct {
        bool ambOnly;
        bool keepFEB;
        std::int32_t reason;
        std::int32_t pending;  // after the request
        // True tells the caller that the whole filter was reset and needs a new start from a
        // position before it can be used again.
        bool full;             // result of the hand-over
        std::int32_t pendingAfter;
        const char* line;
    } rows[] = {
        {false, false, 0, 2, true, 0, "FILTER RESET: RTK MAIN FLOAT reset FEB (base station change)\n"},
        {false, true, 7, 2, true, 0, "FILTER RESET: RTK MAIN FLOAT keep FEB (open sky reset)\n"},
        {true, true, 3, 1, false, 1,
         "FILTER RESET: RTK MAIN FLOAT reset only ambs (RAIM failed after ambiguities fixing)\n"},
        {true, false, 10, 1, false, 1, "FILTER RESET: RTK MAIN FLOAT reset only ambs (staircase reset)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        dirty(s);
        s.pendingReset = 0;
        // A later request overwrites an earlier one.
        rtkStateRequestReset(s, 4, !r.ambOnly, !r.keepFEB);
        // The request before this one has reason 4, which no row uses, and both flags inverted. A
        // field that the second request failed to overwrite would therefore disagree with the row
        // in the three checks that follow.
        rtkStateRequestReset(s, r.reason, r.ambOnly, r.keepFEB);
        EXPECT_EQ(s.pendingReset, r.pending);
        EXPECT_EQ(s.pendingResetReason, r.reason);
        EXPECT_EQ(s.pendingResetKeepFEB, r.keepFEB ? 1 : 0);

        const TraceCapture capture;
        EXPECT_EQ(rtkStateApplyPendingReset(s, 3, 42.0), r.full);
        const std::vector<std::string> lines = linesWith(capture, "FILTER RESET");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(endsWith(lines[0], r.line)) << lines[0];
        // A full reset takes the request back to 0, while an ambiguity-only one leaves it at 1
        // after the hand-over. Code that polls pendingReset must not take a 1 as proof that
        // nothing was done yet.
        EXPECT_EQ(s.pendingReset, r.pendingAfter);
        EXPECT_EQ(s.initialised, r.full ? 0 : 1);
        EXPECT_EQ(s.auxClockOffset, r.keepFEB ? 1e-3f : -2e10f);
        EXPECT_EQ(s.lastResetTime, 42.0);
        // Follows the reason table: among the rows only reason 3 keeps the 19 from dirty(), and
        // only reason 0 clears floatSince, so the reason has passed through the request intact.
        EXPECT_EQ(s.lastFixAttemptTime, r.reason == 3 ? 19.0 : 0.0);
        EXPECT_EQ(s.floatSince, r.reason == 0 ? 0.0 : 17.0);
    }

    // Nothing pending: nothing traced, nothing changed.
    dirty(s);
    // Has to be set explicitly: dirty() leaves the field alone, and the last row above left it at
    // 1.
    s.pendingReset = 0;
    const TraceCapture capture;
    EXPECT_FALSE(rtkStateApplyPendingReset(s, 3, 42.0));
    EXPECT_TRUE(linesWith(capture, "FILTER RESET").empty());
    EXPECT_EQ(s.lastResetTime, 18.0);
    EXPECT_EQ(s.normTestFailCount, 7);
    EXPECT_EQ(s.initialised, 1);
}

// ---------------------------------------------------------------------------
// Single-difference offsets

TEST_F(RtkBookkeepingTest, ForgettingOffsetsClearsKeysWideLanesAndFirstBands) {
    // Covers forgetting at three scopes. Everything or a whole constellation clears offsets and
    // the fix state of the first band but leaves the saved wide lanes alone, unless it is
    // everything, which also leaves them; a single key clears its offset and the satellite's saved
    // wide lane but no band state.
    struct Key {
        std::uint8_t constellation, svid, signal;
    };
    // The position in this table is the position in the offsets of each row. For the constellation
    // scope only the first member of a row's key is used, so its satellite and signal are given as
    // 0.
    const Key keys[] = {{CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA},
                        {CONSTELLATION_GPS, 5, SIGNAL_GPS_L2C},
                        {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA},
                        {CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E1BC},
                        {CONSTELLATION_BEIDOU, 170, SIGNAL_BEIDOU_B1I}};
    // What a forgotten offset reads back as; the tests compare with it exactly.
    constexpr double U = -2e10;
    constexpr double K = 1.5;  // kept
    // In bands, the 0 marks the element that is cleared: 0 for GPS, 2 for GLONASS, 4 for Galileo,
    // 6 for BeiDou, and these four together when everything is forgotten. The odd elements stay at
    // 1 in all rows. The last row names a satellite without a state and must change nothing.
    const struct {
        const char* name;
        int op;  // 0 all, 1 one constellation, 2 one key
        Key arg;
        double offsets[5];
        std::int32_t bands[kRtkCarrierBands];
        std::vector<std::uint8_t> savedSvids;
    } rows[] = {
        {"all", 0, {}, {U, U, U, U, U}, {0, 1, 0, 1, 0, 1, 0, 1}, {5, 40, 75}},
        {"GPS", 1, {CONSTELLATION_GPS, 0, 0}, {U, U, K, K, K}, {0, 1, 1, 1, 1, 1, 1, 1}, {5, 40, 75}},
        {"GLONASS", 1, {CONSTELLATION_GLONASS, 0, 0}, {K, K, U, K, K}, {1, 1, 0, 1, 1, 1, 1, 1}, {5, 40, 75}},
        {"Galileo", 1, {CONSTELLATION_GALILEO, 0, 0}, {K, K, K, U, K}, {1, 1, 1, 1, 0, 1, 1, 1}, {5, 40, 75}},
        {"BeiDou", 1, {CONSTELLATION_BEIDOU, 0, 0}, {K, K, K, K, U}, {1, 1, 1, 1, 1, 1, 0, 1}, {5, 40, 75}},
        {"GPS 5 L2C", 2, keys[1], {K, U, K, K, K}, {1, 1, 1, 1, 1, 1, 1, 1}, {40, 75}},
        {"GLONASS 40 L1", 2, keys[2], {K, K, U, K, K}, {1, 1, 1, 1, 1, 1, 1, 1}, {5, 75}},
        {"GPS 9 L1 without state",
         2,
         {CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA},
         {K, K, K, K, K},
         {1, 1, 1, 1, 1, 1, 1, 1},
         {5, 40, 75}},
    };
    RtkState& s = state(kRtkModeLight);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The calls change the registry's offsets in place, so every row starts from an empty
        // registry with five fresh keys at the kept value.
        genericStateReset(&s.genState);
        for (const Key& k : keys) {
            ASSERT_TRUE(genericStateAdd(&s.genState, k.constellation, k.svid, k.signal));
            rtkStateSetSdOffset(s, k.constellation, k.svid, k.signal, K);
        }
        for (std::int32_t& b : s.bandFixState) b = 1;
        // The values are powers of two, exact in float, and differ per satellite. An entry that
        // moves up in the list therefore has to bring its value along and not only its satellite
        // number.
        s.savedWideLanes[0] = {5, 0.5f};
        s.savedWideLanes[1] = {40, 0.25f};
        s.savedWideLanes[2] = {75, 0.125f};
        s.nrSavedWideLanes = 3;

        if (r.op == 0) rtkStateForgetSdOffsets(s);
        if (r.op == 1) rtkStateForgetSdOffsetsOfConstellation(s, r.arg.constellation);
        if (r.op == 2) rtkStateForgetSdOffset(s, r.arg.constellation, r.arg.svid, r.arg.signal);

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(rtkStateGetSdOffset(s, keys[i].constellation, keys[i].svid, keys[i].signal),
                      r.offsets[i])
                << i;
        for (int b = 0; b < kRtkCarrierBands; ++b) EXPECT_EQ(s.bandFixState[b], r.bands[b]) << b;
        // Fatal, because the loop below indexes the list up to the expected size.
        ASSERT_EQ(s.nrSavedWideLanes, static_cast<std::int32_t>(r.savedSvids.size()));
        for (std::size_t i = 0; i < r.savedSvids.size(); ++i) {
            EXPECT_EQ(s.savedWideLanes[i].svid, r.savedSvids[i]) << i;
            // The value is looked up by satellite, not by position. After satellite 5 is dropped,
            // 40 and 75 are expected in places 0 and 1 with 0.25 and 0.125, so the list has closed
            // its gap in order.
            const float value = r.savedSvids[i] == 5 ? 0.5f : r.savedSvids[i] == 40 ? 0.25f : 0.125f;
            EXPECT_EQ(s.savedWideLanes[i].value, value) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Epoch start, flags and requests

struct SlotKey {
    std::uint8_t constellation, svid, signal;
};

// GPS 5 L1 + L2C and GLONASS 40 L1 + L2P (each a signal pair), GPS 9 L1 and
// Galileo 75 E1; all settled, nothing fixed.
const SlotKey kFlagKeys[] = {
    {CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA},         {CONSTELLATION_GPS, 5, SIGNAL_GPS_L2C},
    {CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA},         {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA},
    {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L2P}, {CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E1BC}};
// Kept by hand: it must equal the number of entries of kFlagKeys. It sizes the expectation arrays
// too, in which element k belongs to kFlagKeys[k].
constexpr int kFlagKeyCount = 6;

// Each row of a test starts here, so flags a previous row set on a slot must be gone once the
// registry is emptied and filled again. An ASSERT in this helper ends only the helper, not the
// test that called it.
void addSettled(RtkState& s) {
    genericStateReset(&s.genState);
    for (const SlotKey& k : kFlagKeys) {
        ASSERT_TRUE(genericStateAdd(&s.genState, k.constellation, k.svid, k.signal));
        // A freshly added slot counts as new, and new slots are passed over by ambiguity resets,
        // so without this line the requests tested below would have no effect.
        rtkStateFindSlot(s, k.constellation, k.svid, k.signal)->base.isNew = 0;
    }
    // The fixed flags lie in the state beside the registry and do not go away with the slots, so
    // they are cleared on their own: first the nrAmb2 single ambiguities, behind them the signal
    // pairs.
    for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) s.ambFixedFlag[i] = 0;
}

// Dereferences the lookup directly, so the key must be in the registry. Holds after addSettled()
// as long as the slot has been neither removed nor given another signal.
RtkStateSlot& slotOf(RtkState& s, int key) {
    const SlotKey& k = kFlagKeys[key];
    return *rtkStateFindSlot(s, k.constellation, k.svid, k.signal);
}

void fixAmb(RtkState& s, int key) {
    const SlotKey& k = kFlagKeys[key];
    // The lookup returns a filter state index, while the flags start counting at the first
    // ambiguity, hence the subtraction of startAmb2.
    s.ambFixedFlag[rtkStateGetAmbIndex(s, k.constellation, k.svid, k.signal) - s.startAmb2] = 1;
}

void fixPair(RtkState& s, int first, int second) {
    const SlotKey& a = kFlagKeys[first];
    // Unlike in fixAmb, nothing is subtracted: the pair index already addresses the flag array, in
    // the part behind the single ambiguities. Both signals must belong to one satellite, as only
    // the first key supplies it.
    s.ambFixedFlag[rtkStateGetPairIndex(s, a.constellation, a.svid, a.signal, kFlagKeys[second].signal)] = 1;
}

// A request marks its own slot, and it spreads to the other signal of the satellite only when
// their pair is fixed while the requested ambiguity itself is float. The fixed pair links the two,
// so a new value for one would contradict the other. The wider resets mark many slots under the
// rules of their rows.
TEST_F(RtkBookkeepingTest, AmbiguityResetRequestsFollowFixesAndSlotFlags) {
    enum Op { kRequest, kAll, kOfConstellation, kFixedOfConstellation };
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and have to work through the
        // state alone. It runs after addSettled() and before the call under test.
        void (*prepare)(RtkState&);
        Op op;
        SlotKey arg;
        std::uint8_t ambReset[kFlagKeyCount];
    } rows[] = {
        {"float L1 of a fixed pair resets its partner",
         [](RtkState& s) { fixPair(s, 0, 1); },
         kRequest,
         kFlagKeys[0],
         {1, 1, 0, 0, 0, 0}},
        {"float L2C of a fixed pair resets its partner",
         [](RtkState& s) { fixPair(s, 0, 1); },
         kRequest,
         kFlagKeys[1],
         {1, 1, 0, 0, 0, 0}},
        {"float L1 of a float pair", [](RtkState&) {}, kRequest, kFlagKeys[0], {1, 0, 0, 0, 0, 0}},
        {"fixed L1 keeps its partner",
         [](RtkState& s) {
             // Same fixed pair as in the first row, but now L1 is fixed by itself as well. The
             // request then stays with L1, and L2C expects 0 instead of 1.
             fixPair(s, 0, 1);
             fixAmb(s, 0);
         },
         kRequest,
         kFlagKeys[0],
         {1, 0, 0, 0, 0, 0}},
        {"GLONASS L1 of a fixed pair",
         [](RtkState& s) { fixPair(s, 3, 4); },
         kRequest,
         kFlagKeys[3],
         {0, 0, 0, 1, 1, 0}},
        {"key without state",
         [](RtkState& s) { fixPair(s, 0, 1); },
         kRequest,
         {CONSTELLATION_GPS, 5, SIGNAL_GPS_L2P},
         {0, 0, 0, 0, 0, 0}},
        {"all but marked, new and occluded",
         [](RtkState& s) {
             // One slot for each reason to be skipped: key 2 is about to leave, key 3 has no
             // ambiguity to reset yet, key 5 is occluded. The three others get the request, giving
             // {1, 1, 0, 0, 1, 0}.
             slotOf(s, 2).base.markedForRemoval = 1;
             slotOf(s, 3).base.isNew = 1;
             slotOf(s, 5).occluded = 1;
         },
         kAll,
         {},
         {1, 1, 0, 0, 1, 0}},
        {"GLONASS but new",
         [](RtkState& s) { slotOf(s, 3).base.isNew = 1; },
         kOfConstellation,
         {CONSTELLATION_GLONASS, 0, 0},
         {0, 0, 0, 0, 1, 0}},
        {"GPS", [](RtkState&) {}, kOfConstellation, {CONSTELLATION_GPS, 0, 0}, {1, 1, 1, 0, 0, 0}},
        {"fixed of GPS",
         [](RtkState& s) {
             // Key 0 stays untouched although its pair with key 1 is fixed: the reset goes out for
             // the fixed ambiguity of key 1, and a fixed one does not pull in its partner. Key 3
             // is fixed too but belongs to GLONASS.
             fixAmb(s, 1);
             fixAmb(s, 2);
             fixAmb(s, 3);
             fixPair(s, 0, 1);
         },
         kFixedOfConstellation,
         {CONSTELLATION_GPS, 0, 0},
         {0, 1, 1, 0, 0, 0}},
    };
    RtkState& s = state(kRtkModeLight);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        addSettled(s);
        r.prepare(s);
        if (r.op == kRequest) rtkStateRequestAmbReset(s, r.arg.constellation, r.arg.svid, r.arg.signal);
        if (r.op == kAll) rtkStateResetAllAmbiguities(s);
        if (r.op == kOfConstellation) rtkStateResetAmbsOfConstellation(s, r.arg.constellation);
        if (r.op == kFixedOfConstellation) rtkStateResetFixedAmbsOfConstellation(s, r.arg.constellation);
        // All six slots are compared, including those the call has no business with, so a reset
        // that reaches too far fails as well.
        for (int k = 0; k < kFlagKeyCount; ++k) EXPECT_EQ(slotOf(s, k).ambReset, r.ambReset[k]) << k;
    }
}

// The constellation reset does more than raise the request: each fixed ambiguity also loses its
// single-difference offset, and with it the satellite's saved wide lane. Only the flags of the
// fixed signals count, so L1 of GPS 5 keeps its 2.5 while L2C goes to -2e10.
TEST_F(RtkBookkeepingTest, FixedAmbiguitiesOfConstellationForgetTheirOffsets) {
    RtkState& s = state(kRtkModeLight);
    addSettled(s);
    for (const SlotKey& k : kFlagKeys) rtkStateSetSdOffset(s, k.constellation, k.svid, k.signal, 2.5);
    s.savedWideLanes[0] = {5, 0.5f};
    s.savedWideLanes[1] = {9, 0.25f};
    s.savedWideLanes[2] = {40, 0.125f};
    s.nrSavedWideLanes = 3;
    fixAmb(s, 1);  // GPS 5 L2C
    fixAmb(s, 4);  // GLONASS 40 L2P, another constellation
    rtkStateResetFixedAmbsOfConstellation(s, CONSTELLATION_GPS);
    const double offsets[kFlagKeyCount] = {2.5, -2e10, 2.5, 2.5, 2.5, 2.5};
    for (int k = 0; k < kFlagKeyCount; ++k) EXPECT_EQ(slotOf(s, k).sdOffset, offsets[k]) << k;
    // Only satellite 5 leaves the list. GPS 9 is of the same constellation but has no fixed
    // ambiguity, so its entry moves from place 1 to place 0 with its value.
    ASSERT_EQ(s.nrSavedWideLanes, 2);
    EXPECT_EQ(s.savedWideLanes[0].svid, 9);
    EXPECT_EQ(s.savedWideLanes[0].value, 0.25f);
    EXPECT_EQ(s.savedWideLanes[1].svid, 40);
    EXPECT_EQ(s.savedWideLanes[1].value, 0.125f);
}

// An epoch starts with every slot marked for removal; observing a signal takes the mark away
// again, and what is still marked later was not seen. The second half checks the marking of one
// constellation, which behaves differently for slots that are already marked.
TEST_F(RtkBookkeepingTest, BeginEpochAndConstellationMarks) {
    RtkState& s = state(kRtkModeG2);
    addSettled(s);
    slotOf(s, 3).base.isNew = 1;
    // The epoch flags are spread over three slots, together with the new flag on slot 3, so each
    // must be cleared for its own sake.
    slotOf(s, 4).ambReset = 1;
    slotOf(s, 4).newAmb = 1;
    slotOf(s, 5).reappeared = 1;
    for (std::uint8_t& seen : s.noSlotSeen) seen = 1;
    for (std::int32_t& count : s.noSlotCount) count = 4;
    s.stateSetChanged = 1;
    rtkStateBeginEpoch(s);
    for (std::uint8_t seen : s.noSlotSeen) ASSERT_EQ(seen, 0);
    for (std::int32_t count : s.noSlotCount) EXPECT_EQ(count, 0);
    EXPECT_EQ(s.stateSetChanged, 0);
    // Marked through the slot callback, which also clears the epoch flags.
    for (int k = 0; k < kFlagKeyCount; ++k) {
        const RtkStateSlot& slot = slotOf(s, k);
        EXPECT_EQ(slot.base.markedForRemoval, 1) << k;
        EXPECT_EQ(slot.base.isNew, 0) << k;
        EXPECT_EQ(slot.ambReset, 0) << k;
        EXPECT_EQ(slot.newAmb, 0) << k;
        EXPECT_EQ(slot.reappeared, 0) << k;
    }

    // Marking a constellation: the slots not yet marked become marked and new.
    addSettled(s);
    // Marked beforehand, so this slot must be passed over: it stays marked but does not become
    // new, whereas keys 0 and 1 get both flags.
    slotOf(s, 2).base.markedForRemoval = 1;
    rtkStateMarkConstellationForRemoval(s, CONSTELLATION_GPS);
    const std::uint8_t marked[kFlagKeyCount] = {1, 1, 1, 0, 0, 0};
    const std::uint8_t isNew[kFlagKeyCount] = {1, 1, 0, 0, 0, 0};
    for (int k = 0; k < kFlagKeyCount; ++k) {
        EXPECT_EQ(slotOf(s, k).base.markedForRemoval, marked[k]) << k;
        EXPECT_EQ(slotOf(s, k).base.isNew, isNew[k]) << k;
    }
}

// The flag of a band says whether one of its ambiguities is fixed. It is derived data, so it has
// to be worked out again whenever ambFixedFlag has been written directly.
TEST_F(RtkBookkeepingTest, BandFixFlagsFollowAmbiguityFlagsOnly) {
    RtkState& s = state(kRtkModeLight);
    addSettled(s);
    // All start at 1, so the update must also clear: six of the eight bands are expected to drop
    // to 0.
    for (RtkRefSat& r : s.refSat) r.hasFixedAmb = 1;
    fixAmb(s, 1);      // GPS L2C: band 1
    fixAmb(s, 5);      // Galileo E1: band 4
    fixPair(s, 3, 4);  // a pair flag alone marks no band
    rtkStateUpdateBandFixFlags(s);
    const std::uint8_t want[kRtkCarrierBands] = {0, 1, 0, 0, 1, 0, 0, 0};
    for (int b = 0; b < kRtkCarrierBands; ++b) EXPECT_EQ(s.refSat[b].hasFixedAmb, want[b]) << b;
}

// The filter estimates a correction to the position it is linearised at. Applying it shifts rover
// and baseline and sets the correction states to 0, so that the same shift is not added twice.
// Here the correction leads from the rover back to the base, and the baseline vanishes.
TEST_F(RtkBookkeepingTest, PositionCorrectionMovesIntoRoverAndBaseline) {
    RtkState& s = state(kRtkModeLight);
    float correction[3];
    for (int k = 0; k < 3; ++k) {
        // The states are float, so the difference is rounded. A component is at most 5 m long,
        // where the rounding is below 2.5e-7 m, well within the 1e-6 allowed for the baseline
        // further down.
        correction[k] = static_cast<float>(kel::test::kRtkBaseXyz[k] - kel::test::kRtkRoverXyz[k]);
        s.valueBuf[s.posIdx[k]] = correction[k];
    }
    s.valueBuf[s.velIdx[0]] = 0.5f;
    rtkStateApplyPositionCorrection(s);
    for (int k = 0; k < 3; ++k) {
        // Uses the rounded float correction, the very number that was put into the state, so the
        // sum can be compared exactly.
        EXPECT_EQ(s.roverXyz[k], kel::test::kRtkRoverXyz[k] + correction[k]);
        EXPECT_NEAR(s.baseline[k], 0.0, 1e-6);
        EXPECT_EQ(s.valueBuf[s.posIdx[k]], 0.0f);
    }
    // Only the three position states are consumed; the velocity state next to them has to keep its
    // value.
    EXPECT_EQ(s.valueBuf[s.velIdx[0]], 0.5f);
    // The base position's geodetic coordinates (python3, WGS84).
    EXPECT_NEAR(s.roverLlh[0], 0.886590627918, 1e-10);
    EXPECT_NEAR(s.roverLlh[1], 0.076082900154, 1e-10);
    EXPECT_NEAR(s.roverLlh[2], 141.8662, 1e-3);
}

// ---------------------------------------------------------------------------
// Refresh and add

// GPS 5 L1 (entry 1) and L2P (entry 2), settled and marked for removal as at
// the start of an epoch, offsets 2.5, continuity counters 7.
void addGps5(RtkState& s) {
    genericStateReset(&s.genState);
    for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) s.ambFixedFlag[i] = 0;
    const std::uint8_t signals[2] = {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P};
    for (std::uint8_t entry = 1; entry <= 2; ++entry) {
        // entry counts from 1 and serves both as the stored signal entry and, less one, as the
        // index into signals.
        const std::uint8_t signal = signals[entry - 1];
        ASSERT_TRUE(rtkStateAddState(s, CONSTELLATION_GPS, 5, signal, entry));
        RtkStateSlot* slot = rtkStateFindSlot(s, CONSTELLATION_GPS, 5, signal);
        slot->base.isNew = 0;
        slot->sdOffset = 2.5;
        slot->contCounter[0] = slot->contCounter[1] = 7;
    }
    // Leaves both slots marked for removal, as they are when the observations of an epoch come in,
    // so that a refresh can be seen to take the mark off the signal it was given.
    rtkStateBeginEpoch(s);
}

// Looks up by the present key: null once the slot has been given another signal, which the tests
// below use to prove that the old key is gone.
RtkStateSlot* gps5(RtkState& s, std::uint8_t signal) {
    return rtkStateFindSlot(s, CONSTELLATION_GPS, 5, signal);
}

// L2 P(Y) and L2C share one signal slot, so a satellite that changes between them keeps its slot
// and gets a new key. A different signal or entry means another carrier ambiguity: reset
// requested, offset forgotten, both counters at 0xFF. An occluded slot is only reported as
// reappeared, with no reset.
TEST_F(RtkBookkeepingTest, RefreshKeepsReKeysOrResetsTheSignalSlot) {
    const struct {
        const char* name;
        void (*prepare)(RtkState&);
        std::uint8_t signal, entry;
        // True only if a slot that was not occluded got a new signal or entry. An unchanged signal
        // gives false, and so does an occluded one even when its signal changes.
        bool result;
        std::uint8_t l1Reset, l2Reset;
        double l2Offset;
        std::uint8_t l2Counter;
        std::uint8_t reappeared, changed;
        std::uint8_t refSignal;  // band L2's reference signal afterwards
    } rows[] = {
        {"same signal and entry", [](RtkState&) {}, SIGNAL_GPS_L2P, 2, false, 0, 0, 2.5, 7, 0, 0, kRtkNone},
        {"L2 P(Y) to L2C", [](RtkState&) {}, SIGNAL_GPS_L2C, 2, true, 0, 1, -2e10, 0xFF, 0, 0, kRtkNone},
        {"new signal entry", [](RtkState&) {}, SIGNAL_GPS_L2P, 5, true, 0, 1, -2e10, 0xFF, 0, 0, kRtkNone},
        {"L2 P(Y) to L2C, fixed pair, L2 float",
         [](RtkState& s) {
             // Only the pair is fixed and L2 itself is float, so the reset of L2 spreads to L1.
             // This is the one row that expects l1Reset to be 1.
             s.ambFixedFlag[rtkStateGetPairIndex(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P)] =
                 1;
         },
         SIGNAL_GPS_L2C, 2, true, 1, 1, -2e10, 0xFF, 0, 0, kRtkNone},
        {"L2 P(Y) to L2C while occluded", [](RtkState& s) { gps5(s, SIGNAL_GPS_L2P)->occluded = 1; },
         SIGNAL_GPS_L2C, 2, false, 0, 0, 2.5, 7, 1, 1, kRtkNone},
        {"occluded, same signal", [](RtkState& s) { gps5(s, SIGNAL_GPS_L2P)->occluded = 1; }, SIGNAL_GPS_L2P,
         2, false, 0, 0, 2.5, 7, 1, 1, kRtkNone},
        {"reference of band L2 follows the new signal",
         [](RtkState& s) {
             // The band's reference is stored as satellite and signal. If it kept the old signal
             // after the slot changed its key, it would name a state that no longer exists.
             s.refSat[1] = {5, SIGNAL_GPS_L2P, 0};
         },
         SIGNAL_GPS_L2C, 2, true, 0, 1, -2e10, 0xFF, 0, 0, SIGNAL_GPS_L2C},
    };
    RtkState& s = state(kRtkModeLight);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        addGps5(s);
        r.prepare(s);
        // The pointer is taken before the call, because afterwards the lookup with L2 P(Y) finds
        // nothing in the rows that change the signal.
        RtkStateSlot* l2 = gps5(s, SIGNAL_GPS_L2P);
        EXPECT_EQ(rtkStateRefreshState(s, CONSTELLATION_GPS, 5, r.signal, r.entry), r.result);
        // The same record now stands for the refreshed key.
        EXPECT_EQ(gps5(s, r.signal), l2);
        if (r.signal != SIGNAL_GPS_L2P) {
            EXPECT_EQ(gps5(s, SIGNAL_GPS_L2P), nullptr);
        }
        EXPECT_EQ(l2->signalEntry, r.entry);
        // Being observed is what lifts the mark, whichever of the other effects a row has.
        EXPECT_EQ(l2->base.markedForRemoval, 0);
        EXPECT_EQ(l2->ambReset, r.l2Reset);
        EXPECT_EQ(l2->sdOffset, r.l2Offset);
        EXPECT_EQ(l2->contCounter[0], r.l2Counter);
        EXPECT_EQ(l2->contCounter[1], r.l2Counter);
        EXPECT_EQ(l2->reappeared, r.reappeared);
        EXPECT_EQ(s.stateSetChanged, r.changed);
        EXPECT_EQ(s.refSat[1].signal, r.refSignal);
        // L1 is not refreshed: still marked, its ambiguity only reset through
        // the fixed pair.
        RtkStateSlot* l1 = gps5(s, SIGNAL_GPS_L1CA);
        EXPECT_EQ(l1->base.markedForRemoval, 1);
        EXPECT_EQ(l1->ambReset, r.l1Reset);
        // L1 may be asked to reset through the pair, but its offset stays: forgetting belongs to
        // the signal that changed.
        EXPECT_EQ(l1->sdOffset, 2.5);
    }
}

// The counts tell the later satellite limit how many observed satellites found no slot, so one
// satellite must count once however many signals it has. A refresh itself adds no state.
TEST_F(RtkBookkeepingTest, RefreshCountsSatellitesWithoutSlotOncePerEpoch) {
    RtkState& s = state(kRtkModeG2);
    addGps5(s);
    // A new signal of a satellite with a slot is not counted.
    ASSERT_TRUE(rtkStateAddState(s, CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E1BC, 6));
    // The satellite already has a slot through E1, so it takes no further room in its group: false
    // is returned and noSlotCount stays as it is.
    EXPECT_FALSE(rtkStateRefreshState(s, CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E5A, 7));
    // GPS 9 has no satellite slot yet: counted once over its two signals;
    // Galileo 76 in its own group.
    EXPECT_FALSE(rtkStateRefreshState(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA, 4));
    EXPECT_FALSE(rtkStateRefreshState(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L2C, 5));
    EXPECT_FALSE(rtkStateRefreshState(s, CONSTELLATION_GALILEO, 76, SIGNAL_GALILEO_E1BC, 8));
    // The counts are kept per group of constellations, and the group number comes from the
    // registry, not from the constellation code.
    const int gpsGroup = genericStateGetGroup(&s.genState, CONSTELLATION_GPS);
    const int galGroup = genericStateGetGroup(&s.genState, CONSTELLATION_GALILEO);
    for (int g = 0; g < kRtkGroups; ++g)
        EXPECT_EQ(s.noSlotCount[g], g == gpsGroup || g == galGroup ? 1 : 0) << g;
    // noSlotSeen starts with satellite 1, so satellite 9 is at index 8. It is this memory that
    // keeps the second signal of GPS 9 from being counted again.
    for (int svid = 1; svid <= kRtkNoSlotSvids; ++svid)
        EXPECT_EQ(s.noSlotSeen[svid - 1], svid == 9 || svid == 76 ? 1 : 0) << svid;
    EXPECT_EQ(s.stateSetChanged, 1);
    // Two GPS 5 signals and one of Galileo 75: the four refreshes above registered nothing.
    EXPECT_EQ(s.genState.activeCount, 3);
    // The next epoch counts again.
    rtkStateBeginEpoch(s);
    // The start of the epoch cleared the memory of seen satellites along with the counts. Had it
    // kept the memory, GPS 9 would stay uncounted from now on.
    EXPECT_FALSE(rtkStateRefreshState(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA, 4));
    EXPECT_EQ(s.noSlotCount[gpsGroup], 1);
    EXPECT_EQ(s.noSlotCount[galGroup], 0);
}

TEST_F(RtkBookkeepingTest, AddAssignsOrTakesUpOccludedStates) {
    RtkState& s = state(kRtkModeLight);
    addGps5(s);
    // A new key: assigned, new, with its entry.
    EXPECT_TRUE(rtkStateAddState(s, CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E5A, 9));
    RtkStateSlot* gal = rtkStateFindSlot(s, CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E5A);
    ASSERT_NE(gal, nullptr);
    EXPECT_EQ(gal->base.isNew, 1);
    EXPECT_EQ(gal->signalEntry, 9);
    // An assigned, not occluded key: the registry refuses it.
    EXPECT_FALSE(rtkStateAddState(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA, 1));
    EXPECT_EQ(gps5(s, SIGNAL_GPS_L1CA)->base.isNew, 0);
    // Another signal of an occupied, not occluded signal slot: refused.
    EXPECT_FALSE(rtkStateAddState(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L2C, 3));
    EXPECT_EQ(gps5(s, SIGNAL_GPS_L2C), nullptr);
    // The occluded L2 P(Y) state is taken up again as L2C.
    RtkStateSlot* l2 = gps5(s, SIGNAL_GPS_L2P);
    l2->occluded = 1;
    // Adding may overwrite the key of a signal slot only when it is occluded. The record is reused
    // and marked new, but stays occluded for now: both flags together tell the later steps that
    // this is a return and not a first appearance.
    EXPECT_TRUE(rtkStateAddState(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L2C, 3));
    EXPECT_EQ(gps5(s, SIGNAL_GPS_L2C), l2);
    EXPECT_EQ(l2->signalEntry, 3);
    EXPECT_EQ(l2->base.isNew, 1);
    EXPECT_EQ(l2->occluded, 1);

    // Only occluded slots that are new lose their occlusion.
    gps5(s, SIGNAL_GPS_L1CA)->occluded = 1;
    rtkStateClearReaddedOcclusions(s);
    EXPECT_EQ(l2->occluded, 0);
    // L1 is occluded but was not added again, so it stays occluded. The Galileo slot is the
    // opposite case, new without ever being occluded, and is left alone.
    EXPECT_EQ(gps5(s, SIGNAL_GPS_L1CA)->occluded, 1);
    EXPECT_EQ(gal->occluded, 0);
    // The active list is sorted by key.
    GenericStateKey previous{0, 0, 0};
    for (int i = 0; i < s.genState.activeCount; ++i) {
        const GenericStateSlot* slot = s.genState.slots[s.genState.active[i]];
        const GenericStateKey key{slot->constellation, slot->svid, slot->signal};
        if (i > 0) {
            // Strictly less than, so the check excludes a key listed twice as well as a wrong
            // order. The first pass only sets previous, as there is nothing to compare with yet.
            EXPECT_LT(genericStateCompareKeys(&previous, &key), 0) << i;
        }
        previous = key;
    }
}

// ---------------------------------------------------------------------------
// Removal from the estimate

// U (unit upper) element of the estimate.
float uAt(const RtkState& s, int i, int j) {
    // The diagonal is not read but taken as 1, which is what a unit upper factor means for the
    // used states this is called with.
    if (i == j) return 1.0f;
    const KelMatrix& u = s.estimate.UQ;
    // If the matrix is flagged as transposed, row and column are swapped on reading, so the
    // callers can always ask for the upper element with i <= j.
    return u.transposed != 0 ? matrixAt(&u, j, i) : matrixAt(&u, i, j);
}

// Covariance U D U^T in double over the states used in skipAll; NaN for a
// pair with an unused state.
std::vector<std::vector<double>> covariance(const RtkState& s) {
    // Everything starts as NaN and only pairs of used states are overwritten. A state that wrongly
    // disappears or turns up therefore shows in the comparison, where a 0 could pass for a missing
    // correlation.
    const int n = s.nrStates;
    std::vector<std::vector<double>> p(static_cast<std::size_t>(n),
                                       std::vector<double>(static_cast<std::size_t>(n), std::nan("")));
    std::vector<int> used;
    for (int i = 0; i < n; ++i)
        if (usageOf(s.skipAll, i) == Use::Used) used.push_back(i);
    for (int i : used)
        for (int j : used) {
            double sum = 0.0;
            // U is upper triangular, so only columns from max(i, j) on contribute: P_ij is the sum
            // of U_ik D_k U_jk. With two states, P_00 = D_0 + U_01 * U_01 * D_1 and P_11 = D_1. D
            // is read for used states only, which keeps the infinities out of the sum.
            for (int k : used)
                if (k >= i && k >= j) sum += double(uAt(s, i, k)) * s.dqBuf[k] * double(uAt(s, j, k));
            p[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = sum;
        }
    return p;
}

// The skip arrays equal a rebuild from D.
void expectSkipsMatchD(RtkState& s) {
    // An array of n indices has n + 2 entries, from -1 to n, and the two outer ones are compared
    // as well.
    const auto copy = [](const int* a, int n) { return std::vector<int>(a, a + n + 2); };
    const std::vector<int> all = copy(s.skipAll, s.nrStates);
    const std::vector<int> amb2 = copy(s.skipAmb2, s.nrAmb2);
    const std::vector<int> amb1 = copy(s.skipAmb1Sat, s.nrAmb1SatStates);
    const std::vector<int> nonAmb2 = copy(s.skipNonAmb2, s.startAmb2);
    // Overwrites the arrays in place, which is why they were copied first. The state is left with
    // the rebuilt arrays, so each call checks only the steps since the call before it.
    rtkStateRebuildSkips(s);
    EXPECT_EQ(all, copy(s.skipAll, s.nrStates));
    EXPECT_EQ(amb2, copy(s.skipAmb2, s.nrAmb2));
    if (s.rtk2Mode == kRtkModeLight) {
        EXPECT_EQ(amb1, copy(s.skipAmb1Sat, s.nrAmb1SatStates));
        EXPECT_EQ(nonAmb2, copy(s.skipNonAmb2, s.startAmb2));
    }
}

// GPS 5 L1 + L2P, GPS 9 L1, GLONASS 40 L1 settled; every state of theirs
// (and the states before the ambiguities) used with D 1 + 0.1 i and U 0.05
// between used states.
void fillEstimate(RtkState& s) {
    // Gives an estimate in which all used states are correlated with each other. The references
    // and the list of recent satellites are not touched here, so a test that depends on them sets
    // them itself.
    genericStateReset(&s.genState);
    const GenericStateKey keys[] = {{CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA},
                                    {CONSTELLATION_GPS, 5, SIGNAL_GPS_L2P},
                                    {CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA},
                                    {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA}};
    const int n = s.nrStates;
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    for (int i = 0; i < s.nrNonAmbStates; ++i) used[static_cast<std::size_t>(i)] = true;
    for (const GenericStateKey& k : keys) {
        ASSERT_TRUE(rtkStateAddState(s, k.constellation, k.svid, k.signal, 0));
        rtkStateFindSlot(s, k.constellation, k.svid, k.signal)->base.isNew = 0;
        // Code states exist for the first signal of a satellite only.
        for (int index : {rtkStateGetAmbIndex(s, k.constellation, k.svid, k.signal),
                          rtkStateGetCodeIndex(s, k.constellation, k.svid, k.signal),
                          rtkStateGetIonoIndex(s, k.constellation, k.svid)})
            if (index >= 0) used[static_cast<std::size_t>(index)] = true;
    }
    for (int j = 0; j < n; ++j) {
        // A different D for each state, so that mixing up two states changes the covariance.
        // Unused ones get infinity here and zeros in their row and column of U below.
        s.dqBuf[j] = used[static_cast<std::size_t>(j)] ? 1.0f + 0.1f * static_cast<float>(j) : kInf;
        for (int i = 0; i < n; ++i)
            s.uqBuf[i + j * n] =
                i == j ? 1.0f
                       : (i < j && used[static_cast<std::size_t>(i)] && used[static_cast<std::size_t>(j)]
                              ? 0.05f
                              : 0.0f);
    }
    // The buffer was just written as a plain column-major upper factor, so a transposed flag left
    // by an earlier operation must not stay.
    s.estimate.UQ.transposed = 0;
    // The skip arrays are derived from D and have to be rebuilt after writing D directly;
    // estimateIsConsistent would otherwise judge the new factors by the old arrays.
    rtkStateRebuildSkips(s);
    for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) s.ambFixedFlag[i] = 0;
}

// Removing a state means dropping its row and column from the covariance. In U and D that is more
// than deleting a column, as column k also carries part of the covariance of the states before it,
// and that part has to be folded into the factors that remain.
TEST_F(RtkBookkeepingTest, RemovingMarkedStatesKeepsTheMarginalCovariance) {
    for (std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        SCOPED_TRACE(mode);
        RtkState& s = state(mode);
        fillEstimate(s);
        ASSERT_TRUE(estimateIsConsistent(&s.estimate));
        const auto before = covariance(s);
        // The indices are looked up now because the removal deletes the key, after which the
        // lookup has nothing to go by.
        const int amb9 = rtkStateGetAmbIndex(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA);
        const int code9 = rtkStateGetCodeIndex(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA);
        const int iono9 = rtkStateGetIonoIndex(s, CONSTELLATION_GPS, 9);
        // Both the fixed flag and the flag of its band are raised, to see that the removal clears
        // them. GPS 9 holds the only fixed ambiguity, so its band must end up at 0.
        s.ambFixedFlag[amb9 - s.startAmb2] = 1;
        s.refSat[0].hasFixedAmb = 1;

        rtkStateFindSlot(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA)->base.markedForRemoval = 1;
        rtkStateRemoveMarked(s, true);

        EXPECT_EQ(rtkStateFindSlot(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA), nullptr);
        EXPECT_EQ(s.genState.activeCount, 3);
        EXPECT_EQ(s.ambFixedFlag[amb9 - s.startAmb2], 0);
        EXPECT_EQ(s.refSat[0].hasFixedAmb, 0);
        std::vector<int> gone = {amb9};
        // In LIGHT mode the satellite's code and ionosphere states go with its last signal; in G2
        // the ambiguity is all there is to remove.
        if (mode == kRtkModeLight) {
            gone.push_back(code9);
            gone.push_back(iono9);
        }
        for (int i : gone) EXPECT_EQ(usageOf(s.skipAll, i), Use::Unknown) << i;
        EXPECT_EQ(usageOf(s.skipAmb2, amb9 - s.startAmb2), Use::Unknown);
        EXPECT_TRUE(estimateIsConsistent(&s.estimate));
        expectSkipsMatchD(s);

        // Every other used state keeps its covariance.
        const auto after = covariance(s);
        int compared = 0;
        for (int i = 0; i < s.nrStates; ++i)
            for (int j = 0; j < s.nrStates; ++j) {
                const double a = after[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                const double b = before[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                const bool removed = std::find(gone.begin(), gone.end(), i) != gone.end() ||
                                     std::find(gone.begin(), gone.end(), j) != gone.end();
                if (removed || std::isnan(b)) {
                    // Covers both directions: a removed state must be unused now, and one that was
                    // unused before must not have become used.
                    EXPECT_TRUE(std::isnan(a)) << i << ", " << j;
                    continue;
                }
                ++compared;
                const double bii = before[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)];
                const double bjj = before[static_cast<std::size_t>(j)][static_cast<std::size_t>(j)];
                // The tolerance is scaled with the standard deviations of the two states. Merely
                // deleting a column would be off by 0.05 * 0.05 * D, for D = 2 by 0.005, far more
                // than the 1e-5 left for float rounding.
                EXPECT_NEAR(a, b, 1e-5 * std::sqrt(bii * bjj)) << i << ", " << j;
            }
        // Guards against a comparison that passes because all entries were NaN and none was
        // compared.
        EXPECT_GT(compared, 0);
    }
}

TEST_F(RtkBookkeepingTest, AmbiguityOnlyRemovalKeepsCodeAndIonosphere) {
    RtkState& s = state(kRtkModeLight);
    fillEstimate(s);
    const GenericStateKey key{CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA};
    const int pair = rtkStateGetPairIndex(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P);
    s.ambFixedFlag[pair] = 1;
    // Takes a list of keys and its length. The slot stays in the registry, as the index lookups
    // after the call show; only the ambiguity leaves the estimate, as for a satellite that is
    // occluded and may come back.
    EXPECT_TRUE(rtkStateRemoveFromEstimate(s, true, &key, 1));
    EXPECT_EQ(usageOf(s.skipAll, rtkStateGetAmbIndex(s, 0, 5, SIGNAL_GPS_L1CA)), Use::Unknown);
    EXPECT_EQ(usageOf(s.skipAll, rtkStateGetCodeIndex(s, 0, 5, SIGNAL_GPS_L1CA)), Use::Used);
    EXPECT_EQ(usageOf(s.skipAll, rtkStateGetIonoIndex(s, 0, 5)), Use::Used);
    // A pair is fixed only as long as both its ambiguities exist, so losing L1 alone ends it,
    // though L2 P(Y) is still used.
    EXPECT_EQ(s.ambFixedFlag[pair], 0);
    EXPECT_TRUE(estimateIsConsistent(&s.estimate));
    expectSkipsMatchD(s);
    // A second removal finds nothing left to remove.
    EXPECT_FALSE(rtkStateRemoveFromEstimate(s, true, &key, 1));
}

// The requests collected in ambReset are carried out here. A slot is passed over if it is the
// reference of its band or if newAmb says it was already reset this epoch; otherwise its ambiguity
// leaves the estimate, its fixed flags fall and newAmb is set.
TEST_F(RtkBookkeepingTest, AmbiguityResetSparesTheBandReference) {
    RtkState& s = state(kRtkModeLight);
    fillEstimate(s);
    s.refSat[0] = {5, SIGNAL_GPS_L1CA, 0};
    const int pair = rtkStateGetPairIndex(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P);
    const int l1 = rtkStateGetAmbIndex(s, 0, 5, SIGNAL_GPS_L1CA);
    const int l2 = rtkStateGetAmbIndex(s, 0, 5, SIGNAL_GPS_L2P);
    const int gps9 = rtkStateGetAmbIndex(s, 0, 9, SIGNAL_GPS_L1CA);
    // The pair and all three ambiguities are fixed, so each check below sees a flag that was
    // really cleared or really kept.
    s.ambFixedFlag[pair] = 1;
    s.ambFixedFlag[l1 - s.startAmb2] = 1;
    s.ambFixedFlag[l2 - s.startAmb2] = 1;
    s.ambFixedFlag[gps9 - s.startAmb2] = 1;
    gps5(s, SIGNAL_GPS_L1CA)->ambReset = 1;
    gps5(s, SIGNAL_GPS_L2P)->ambReset = 1;
    // A reset already done this epoch is not repeated.
    RtkStateSlot* nine = rtkStateFindSlot(s, 0, 9, SIGNAL_GPS_L1CA);
    nine->ambReset = 1;
    // The flag alone has to stop the reset: the request is raised as well, and the ambiguity is
    // still in the estimate and fixed.
    nine->newAmb = 1;

    rtkStateResetAmbiguities(s);
    EXPECT_EQ(usageOf(s.skipAll, l1), Use::Used);
    // The reference was not reset in spite of its request, so it must not be reported as a new
    // ambiguity either.
    EXPECT_EQ(gps5(s, SIGNAL_GPS_L1CA)->newAmb, 0);
    EXPECT_EQ(s.ambFixedFlag[l1 - s.startAmb2], 1);
    EXPECT_EQ(usageOf(s.skipAll, l2), Use::Unknown);
    EXPECT_EQ(usageOf(s.skipAmb2, l2 - s.startAmb2), Use::Unknown);
    EXPECT_EQ(gps5(s, SIGNAL_GPS_L2P)->newAmb, 1);
    EXPECT_EQ(s.ambFixedFlag[l2 - s.startAmb2], 0);
    // The pair falls with L2 although L1, its other half, was spared as the reference.
    EXPECT_EQ(s.ambFixedFlag[pair], 0);
    EXPECT_EQ(usageOf(s.skipAll, gps9), Use::Used);
    EXPECT_EQ(s.ambFixedFlag[gps9 - s.startAmb2], 1);
    // Band fix flags: L1 (GPS 5 and 9) still fixed, L2 no more.
    EXPECT_EQ(s.refSat[0].hasFixedAmb, 1);
    EXPECT_EQ(s.refSat[1].hasFixedAmb, 0);
    EXPECT_TRUE(estimateIsConsistent(&s.estimate));
    expectSkipsMatchD(s);
}

// ---------------------------------------------------------------------------
// Occlusion and eviction

TEST_F(RtkBookkeepingTest, UnobservedSatellitesAreOccludedOrRemoved) {
    // What becomes of a satellite that was not observed: it stays as it was, it is marked to leave
    // the registry, or it becomes occluded in this epoch.
    enum Outcome { kKept, kRemoved, kOccludedNow };
    // In LIGHT mode an unobserved satellite is held as occluded for up to 300 s. The limit itself
    // counts as over: since time 100, 399.9 gives 299.9 s and is kept, 400.0 gives 300 s and is
    // removed, unless the state set changed this epoch. A recent satellite is removed without that
    // wait, except when it is a reference. G2 has no occlusion.
    const struct {
        const char* name;
        std::int32_t mode;
        bool occludedBefore;  // since epoch time 100
        double epochTime;
        std::uint8_t stateSetChanged;
        bool recent;
        bool reference;  // GPS 9 is band L1's reference
        Outcome outcome;
    } rows[] = {
        {"first miss: occluded", kRtkModeLight, false, 100.0, 0, false, false, kOccludedNow},
        {"occluded 299.9 s: kept", kRtkModeLight, true, 399.9, 0, false, false, kKept},
        {"occluded 300 s: removed", kRtkModeLight, true, 400.0, 0, false, false, kRemoved},
        {"occluded 300 s, state set changed: kept", kRtkModeLight, true, 400.0, 1, false, false, kKept},
        {"recent satellite: removed at once", kRtkModeLight, false, 100.0, 0, true, false, kRemoved},
        {"recent reference: occluded", kRtkModeLight, false, 100.0, 0, true, true, kOccludedNow},
        {"occluded reference 300 s: removed", kRtkModeLight, true, 400.0, 0, false, true, kRemoved},
        {"G2: no occlusion", kRtkModeG2, false, 100.0, 0, false, false, kRemoved},
    };
    // Both states are made once, before the loop, and filled anew for each row.
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RtkState& s = r.mode == kRtkModeLight ? light : g2;
        // These two survive fillEstimate(), so the recent satellite or reference of one row would
        // otherwise decide the outcome of the next.
        for (RtkRecentSat& recent : s.recentSats) recent = {kRtkNone, -2e10};
        for (RtkRefSat& ref : s.refSat) ref = {kRtkNone, kRtkNone, 0};
        fillEstimate(s);
        RtkStateSlot* nine = rtkStateFindSlot(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA);
        // The offset and the two ambiguity flags get values that the handling may clear, so that
        // kept and cleared can be told apart below.
        nine->sdOffset = 2.5;
        nine->ambReset = 1;
        nine->newAmb = 1;
        if (r.occludedBefore) {
            // The occlusion is written directly and the ambiguity is still in the estimate, so
            // these rows also check that handling an occluded satellite takes the ambiguity out if
            // it is there.
            nine->occluded = 1;
            nine->occludedSince = 100.0;
        }
        if (r.recent) s.recentSats[3] = {9, 90.0};
        if (r.reference) s.refSat[0] = {9, SIGNAL_GPS_L1CA, 0};
        s.epochTime = r.epochTime;
        s.stateSetChanged = r.stateSetChanged;
        // GPS 9 is the only slot marked, which makes it the only satellite not observed in this
        // epoch.
        nine->base.markedForRemoval = 1;
        const int amb = rtkStateGetAmbIndex(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA);
        const int code = rtkStateGetCodeIndex(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA);
        const int iono = rtkStateGetIonoIndex(s, CONSTELLATION_GPS, 9);

        rtkStateHandleOcclusions(s, true);
        // From here on light is the mode flag of the row and hides the state of the same name.
        const bool light = r.mode == kRtkModeLight;
        // A satellite that is kept or becomes occluded loses the mark, and that is what saves it
        // from the removal at the end of the loop.
        EXPECT_EQ(nine->base.markedForRemoval, r.outcome == kRemoved ? 1 : 0);
        EXPECT_EQ(nine->occluded, r.outcome == kOccludedNow || r.occludedBefore ? 1 : 0);
        // The time is written only when the occlusion begins. Renewing it in each epoch would
        // start the 300 s over and over, and the satellite would never leave.
        EXPECT_EQ(nine->occludedSince, r.outcome == kOccludedNow ? r.epochTime
                                       : r.occludedBefore        ? 100.0
                                                                 : -2e10);
        // Forgotten at the moment the occlusion begins. A satellite occluded earlier in the rows
        // still has its 2.5, since nothing clears it a second time.
        EXPECT_EQ(nine->sdOffset, r.outcome == kOccludedNow ? -2e10 : 2.5);
        EXPECT_EQ(nine->ambReset, light ? 0 : 1);
        EXPECT_EQ(nine->newAmb, light ? 0 : 1);
        // A reference stays in place through an occlusion and is dropped only when its satellite
        // is removed.
        EXPECT_EQ(s.refSat[0].svid, r.reference && r.outcome == kRemoved ? kRtkNone
                                    : r.reference                        ? 9
                                                                         : kRtkNone);
        // Occluded satellites lose their ambiguity at once, not their code
        // and ionosphere states.
        const bool occludedNow = nine->occluded != 0;
        // Unknown also for a satellite that is occluded and marked for removal. A satellite to be
        // removed without having been occluded still has its ambiguity here; it goes with
        // rtkStateRemoveMarked below.
        EXPECT_EQ(usageOf(s.skipAll, amb), occludedNow ? Use::Unknown : Use::Used);
        if (light) {
            EXPECT_EQ(usageOf(s.skipAll, code), Use::Used);
            EXPECT_EQ(usageOf(s.skipAll, iono), Use::Used);
        }
        EXPECT_TRUE(estimateIsConsistent(&s.estimate));
        expectSkipsMatchD(s);
        // A removal follows: the marked slot leaves the registry.
        rtkStateRemoveMarked(s, true);
        EXPECT_EQ(rtkStateFindSlot(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA) == nullptr,
                  r.outcome == kRemoved);
        EXPECT_TRUE(estimateIsConsistent(&s.estimate));
        expectSkipsMatchD(s);
    }
}

// Eviction picks occluded satellites from the lowest number up. GPS 2 is out as it is observed, 3
// as the reference and 5 because it has reappeared, so 9 and 12 follow and then GLONASS 40. Asking
// for more than can go is no error.
TEST_F(RtkBookkeepingTest, EvictionTakesLowestSvidsSkippingReferencesAndReappeared) {
    RtkState& s = state(kRtkModeG2);
    const GenericStateKey keys[] = {
        {CONSTELLATION_GPS, 3, SIGNAL_GPS_L1CA},  {CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA},
        {CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA},  {CONSTELLATION_GPS, 9, SIGNAL_GPS_L2C},
        {CONSTELLATION_GPS, 12, SIGNAL_GPS_L1CA}, {CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA},
        {CONSTELLATION_GPS, 2, SIGNAL_GPS_L1CA}};
    const struct {
        const char* name;
        // Counts satellites and not signals: for one GPS satellite both signals of GPS 9 must be
        // marked.
        int count;
        std::uint8_t constellation;
        std::vector<std::uint8_t> evicted;
    } rows[] = {
        {"one GPS", 1, CONSTELLATION_GPS, {9}},
        {"two GPS", 2, CONSTELLATION_GPS, {9, 12}},
        {"three GPS: only two can go", 3, CONSTELLATION_GPS, {9, 12}},
        {"two of any", 2, kRtkNone, {9, 12}},
        {"three of any", 3, kRtkNone, {9, 12, 40}},
        {"GLONASS", 1, CONSTELLATION_GLONASS, {40}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Evicting leaves marks and the rows share one state, so the registry is built again for
        // each row. GPS 2 is added last, to show that the choice does not rest on the order of
        // adding.
        genericStateReset(&s.genState);
        for (const GenericStateKey& k : keys) {
            ASSERT_TRUE(rtkStateAddState(s, k.constellation, k.svid, k.signal, 0));
            RtkStateSlot* slot = rtkStateFindSlot(s, k.constellation, k.svid, k.signal);
            slot->base.isNew = 0;
            slot->occluded = k.svid != 2;  // GPS 2 is observed
        }
        s.refSat[0] = {3, SIGNAL_GPS_L1CA, 0};  // GPS 3: reference of band L1
        rtkStateFindSlot(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L1CA)->reappeared = 1;
        rtkStateEvictOccludedSats(s, r.count, r.constellation);
        for (const GenericStateKey& k : keys) {
            const bool want = std::find(r.evicted.begin(), r.evicted.end(), k.svid) != r.evicted.end();
            // The call only marks; nothing has left the registry or the estimate yet.
            EXPECT_EQ(rtkStateIsMarkedForRemoval(s, k.constellation, k.svid, k.signal), want) << int(k.svid);
        }
    }
}

// Two limits act one after the other: room in the group for satellites met without a slot, then
// the total. With 12 GPS and 1 GLONASS there are 13 satellites, so a limit of 11 is exceeded by 2
// and evicts GPS 2 and 4, while 15 evicts none.
TEST_F(RtkBookkeepingTest, SatelliteLimitsEvictOccludedSatellites) {
    const struct {
        const char* name;
        int noSlot;  // GPS satellites met without a slot
        int limit;
        std::vector<std::uint8_t> removed;
    } rows[] = {
        {"group full, one satellite without slot", 1, 80, {2}},
        {"group full, two satellites without slot", 2, 80, {2, 4}},
        {"nothing in excess", 0, 15, {}},
        {"total of GPS and GLONASS above the limit", 0, 11, {2, 4}},
        // The total step may take again the satellite the group step took:
        // 11 assigned remain, the limit; no third satellite is evicted.
        {"group full and total above the limit", 1, 11, {2, 4}},
    };
    RtkState& s = state(kRtkModeG2);
    const int gpsGroup = genericStateGetGroup(&s.genState, CONSTELLATION_GPS);
    // The rows are worked out for a GPS group of 12 slots that is exactly full. With another size
    // they would not describe the cases they are named after, so the test stops here.
    ASSERT_EQ(s.genState.groupSize[gpsGroup], 12);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        genericStateReset(&s.genState);
        // GPS 1..12 fill the group; GPS 2, 4, 6 and 8 occluded, GPS 6
        // reappeared; GLONASS 40 observed.
        for (std::uint8_t svid = 1; svid <= 12; ++svid) {
            ASSERT_TRUE(rtkStateAddState(s, CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA, 0));
            RtkStateSlot* slot = rtkStateFindSlot(s, CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA);
            slot->base.isNew = 0;
            // Four candidates, of which 6 is barred by having reappeared. Should one satellite too
            // many be evicted, it would be 8, and the check over all twelve would show it.
            slot->occluded = svid == 2 || svid == 4 || svid == 6 || svid == 8;
            slot->reappeared = svid == 6;
        }
        ASSERT_TRUE(rtkStateAddState(s, CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA, 0));
        for (std::int32_t& c : s.noSlotCount) c = 0;
        // Written directly in place of refreshing observed satellites that have no slot, which is
        // how the count arises in an epoch.
        s.noSlotCount[gpsGroup] = r.noSlot;
        rtkStateLimitSatellites(s, r.limit, false);
        for (std::uint8_t svid = 1; svid <= 12; ++svid) {
            const bool gone = std::find(r.removed.begin(), r.removed.end(), svid) != r.removed.end();
            // The slots are really gone here, and not just marked as after
            // rtkStateEvictOccludedSats: limiting includes the removal.
            EXPECT_EQ(rtkStateFindSlot(s, CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA) == nullptr, gone)
                << int(svid);
        }
        EXPECT_NE(rtkStateFindSlot(s, CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA), nullptr);
        EXPECT_EQ(genericStateGetNrAssignedSats(&s.genState, CONSTELLATION_GPS),
                  12 - static_cast<int>(r.removed.size()));
    }
}

// ---------------------------------------------------------------------------
// Insertion of new states

// n x n symmetric positive definite matrix (column major) A A^T / n + I,
// A uniform in [-1, 1] from seed.
std::vector<float> randomCovariance(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> a(size * size);
    for (double& x : a) x = u(rng);
    std::vector<float> p(size * size);
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j) {
            double sum = i == j ? 1.0 : 0.0;
            for (std::size_t k = 0; k < size; ++k) sum += a[i * size + k] * a[j * size + k] / n;
            p[i + j * size] = static_cast<float>(sum);
        }
    return p;
}

// The covariance of the states in rows (state indices), rebuilt from U and D,
// equals P (its elements at rows - offset) within 1e-4 sqrt(P_ii P_jj).
void expectCovarianceOf(const std::vector<std::vector<double>>& cov, const std::vector<int>& rows,
                        const std::vector<float>& p, int n, int offset) {
    // Translates state indices to places in P: with offset startAmb2, state startAmb2 + 2 reads
    // row 2. A state that is not used has NaN in cov, and EXPECT_NEAR fails on that, so missing
    // states are caught too.
    const auto at = [&](int i, int j) {
        return double(p[static_cast<std::size_t>(i - offset) + static_cast<std::size_t>(j - offset) * n]);
    };
    for (int i : rows)
        for (int j : rows)
            EXPECT_NEAR(cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], at(i, j),
                        1e-4 * std::sqrt(at(i, i) * at(j, j)))
                << i << ", " << j;
}

// Insertion takes the covariance of the new ambiguities from one matrix and that of the code and
// ionosphere states from another, and must leave all settled states exactly as they are. The setup
// brings together each way a state can be new and two cases that must be left out.
TEST_F(RtkBookkeepingTest, InsertedStatesTakeTheirCovarianceUncorrelatedWithSettledOnes) {
    for (std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        SCOPED_TRACE(mode);
        const bool light = mode == kRtkModeLight;
        RtkState& s = state(mode);
        fillEstimate(s);
        // New: GPS 12 L1 + L2P and Galileo 75 E1, the reference of its band.
        // Re-initialised: GPS 5 L2P. Taken up again after an occlusion that
        // removed its ambiguity: GLONASS 40 L1.
        const std::uint8_t gal = SIGNAL_GALILEO_E1BC;
        for (std::uint8_t signal : {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P})
            ASSERT_TRUE(rtkStateAddState(s, CONSTELLATION_GPS, 12, signal, 0));
        ASSERT_TRUE(rtkStateAddState(s, CONSTELLATION_GALILEO, 75, gal, 0));
        s.refSat[kSigToBandTable[gal]] = {75, gal, 0};
        gps5(s, SIGNAL_GPS_L2P)->ambReset = 1;
        const GenericStateKey glo{CONSTELLATION_GLONASS, 40, SIGNAL_GLONASS_L1CA};
        // Removes the ambiguity alone, so the code and ionosphere states of GLONASS 40 remain and
        // count as settled. That is why they are missing from codeIono below.
        ASSERT_TRUE(rtkStateRemoveFromEstimate(s, true, &glo, 1));
        RtkStateSlot* glo40 = rtkStateFindSlot(s, glo.constellation, glo.svid, glo.signal);
        glo40->occluded = 1;
        glo40->base.isNew = 1;
        // New again while its states are still in the estimate: left as it is.
        rtkStateFindSlot(s, CONSTELLATION_GPS, 9, SIGNAL_GPS_L1CA)->base.isNew = 1;
        // Carries out the request on GPS 5 L2P, whose old ambiguity has to leave the estimate
        // before a new one can be inserted. It runs before the copies are taken, so those show the
        // changes of the insertion alone.
        rtkStateResetAmbiguities(s);
        ASSERT_TRUE(estimateIsConsistent(&s.estimate));

        const int n = s.nrStates;
        const std::vector<float> u0(s.uqBuf, s.uqBuf + n * n);
        const std::vector<float> d0(s.dqBuf, s.dqBuf + n);
        const std::vector<float> x0(s.valueBuf, s.valueBuf + n);
        // Every element of P2 and P1 finite, so the selection alone decides.
        std::vector<float> p2 = randomCovariance(s.nrAmb2, 11);
        std::vector<float> p1 = randomCovariance(s.nrAmb1SatStates, 12);
        // The insertion gets writable matrices over p2 and p1, so the comparison afterwards uses
        // untouched copies.
        const std::vector<float> p2Copy = p2;
        const std::vector<float> p1Copy = p1;
        KelMatrix m2{};
        KelMatrix m1{};
        matrixInit(&m2, kMatrixGeneral, s.nrAmb2, s.nrAmb2, p2.data());
        matrixInit(&m1, kMatrixGeneral, s.nrAmb1SatStates, s.nrAmb1SatStates, p1.data());

        const std::uint32_t used = arena()->used;
        // G2 has no satellite code and ionosphere states, hence no first matrix. The check that
        // follows demands that working memory taken from the arena during the call is given back.
        rtkStateInsertNewStates(s, light ? &m1 : nullptr, &m2);
        EXPECT_EQ(arena()->used, used);

        std::vector<int> amb = {rtkStateGetAmbIndex(s, CONSTELLATION_GPS, 12, SIGNAL_GPS_L1CA),
                                rtkStateGetAmbIndex(s, CONSTELLATION_GPS, 12, SIGNAL_GPS_L2P),
                                rtkStateGetAmbIndex(s, CONSTELLATION_GPS, 5, SIGNAL_GPS_L2P),
                                rtkStateGetAmbIndex(s, glo.constellation, glo.svid, glo.signal)};
        std::sort(amb.begin(), amb.end());
        std::vector<int> codeIono;
        if (light) {
            // GPS 12 has a code state for its first signal only. Of Galileo 75, the band
            // reference, the ionosphere state is inserted but neither the ambiguity nor the code
            // state.
            codeIono = {rtkStateGetCodeIndex(s, CONSTELLATION_GPS, 12, SIGNAL_GPS_L1CA),
                        rtkStateGetIonoIndex(s, CONSTELLATION_GPS, 12),
                        rtkStateGetIonoIndex(s, CONSTELLATION_GALILEO, 75)};
            std::sort(codeIono.begin(), codeIono.end());
        }
        std::vector<int> inserted = amb;
        inserted.insert(inserted.end(), codeIono.begin(), codeIono.end());
        for (int i : inserted) {
            // Fatal because a lookup that finds nothing gives a negative index, which would read
            // in front of the arrays.
            ASSERT_GE(i, 0);
            EXPECT_EQ(usageOf(s.skipAll, i), Use::Used) << i;
            EXPECT_EQ(s.valueBuf[i], 0.0f) << i;
        }
        // The band reference is not inserted, its code state neither.
        EXPECT_EQ(usageOf(s.skipAll, rtkStateGetAmbIndex(s, CONSTELLATION_GALILEO, 75, gal)), Use::Unknown);
        if (light) {
            EXPECT_EQ(usageOf(s.skipAll, rtkStateGetCodeIndex(s, CONSTELLATION_GALILEO, 75, gal)),
                      Use::Unknown);
            EXPECT_EQ(glo40->occluded, 0);
        }
        EXPECT_TRUE(estimateIsConsistent(&s.estimate));
        expectSkipsMatchD(s);

        const auto cov = covariance(s);
        // Each matrix covers only its own block of states, so the block's first state is passed as
        // the offset.
        expectCovarianceOf(cov, amb, p2Copy, s.nrAmb2, s.startAmb2);
        if (light) expectCovarianceOf(cov, codeIono, p1Copy, s.nrAmb1SatStates, s.startAmb1Sat);
        const auto isInserted = [&](int i) {
            return std::find(inserted.begin(), inserted.end(), i) != inserted.end();
        };
        const auto inGroup = [](const std::vector<int>& g, int i) {
            return std::find(g.begin(), g.end(), i) != g.end();
        };
        int settled = 0;
        for (int i = 0; i < n; ++i) {
            if (isInserted(i)) continue;
            // Compared exactly: the settled part must not be computed again, not even with the
            // same result up to rounding.
            EXPECT_EQ(s.dqBuf[i], d0[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(s.valueBuf[i], x0[static_cast<std::size_t>(i)]) << i;
            for (int j = 0; j < n; ++j) {
                if (isInserted(j)) {
                    // New states are uncorrelated with the settled ones (and
                    // the two selections with each other).
                    const double c = cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                    if (!std::isnan(c)) {
                        // Exactly 0 and not merely small, as U must hold zeros between new and
                        // settled states. Pairs with an unused settled state are NaN and are
                        // skipped.
                        EXPECT_EQ(c, 0.0) << i << ", " << j;
                    }
                    continue;
                }
                // Compares the bits, so that even a 0 turned into -0 would count as a change.
                // Failures are added by hand to keep the n x n passing comparisons cheap.
                if (std::memcmp(&s.uqBuf[i + j * n], &u0[static_cast<std::size_t>(i + j * n)],
                                sizeof(float)) != 0)
                    ADD_FAILURE() << "U(" << i << ", " << j << ") changed";
            }
            if (usageOf(s.skipAll, i) == Use::Used) ++settled;
        }
        // More than the states before the ambiguities, so settled satellite states were among
        // those compared.
        EXPECT_GT(settled, s.nrNonAmbStates);
        for (int i : amb)
            for (int j : codeIono) {
                // The two matrices say nothing about correlation between their groups, so it has
                // to be exactly 0. The second check makes sure the groups have no state in common,
                // which would make the first one meaningless.
                EXPECT_EQ(cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 0.0);
                EXPECT_FALSE(inGroup(amb, j));
            }
    }
}

// ---------------------------------------------------------------------------
// Random sequences

struct SeqSat {
    // first and second are the two signals the satellite starts with; for GPS the second one may
    // change while a sequence runs.
    std::uint8_t constellation, svid, first, second;
};

// Satellites of the sequences: GPS 1..16 (L1 with L2P, which may switch to
// L2C), GLONASS 38..45, Galileo 71..78 and BeiDou 161..165, two signals each.
std::vector<SeqSat> sequenceSatellites() {
    // 16 GPS satellites are more than the 12 slots that the group has in G2 mode, so the sequences
    // run into a full group and need eviction.
    std::vector<SeqSat> sats;
    for (std::uint8_t svid = 1; svid <= 16; ++svid)
        sats.push_back({CONSTELLATION_GPS, svid, SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P});
    for (std::uint8_t svid = 38; svid <= 45; ++svid)
        sats.push_back({CONSTELLATION_GLONASS, svid, SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P});
    for (std::uint8_t svid = 71; svid <= 78; ++svid)
        sats.push_back({CONSTELLATION_GALILEO, svid, SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A});
    for (std::uint8_t svid = 161; svid <= 165; ++svid)
        sats.push_back({CONSTELLATION_BEIDOU, svid, SIGNAL_BEIDOU_B1I, SIGNAL_BEIDOU_B2I});
    return sats;
}

template <typename Fn>
void forEachActive(RtkState& s, Fn fn) {
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    // The cast relies on each slot of this registry being an RtkStateSlot with the generic slot as
    // its first member. Passing null for both filters visits every constellation and signal.
    while (GenericStateSlot* slot = genericStateNext(&s.genState, &it))
        fn(reinterpret_cast<RtkStateSlot*>(slot));
}

// Runs 2 modes x 3 seeds x 40 epochs of the whole maintenance in random mixes and checks after
// each step that U, D and the skip arrays agree. It expects no particular result; it looks for an
// order of events that breaks the estimate.
TEST_F(RtkBookkeepingTest, RandomSequencesKeepEstimateAndSkipsConsistent) {
    const std::vector<SeqSat> sats = sequenceSatellites();
    for (std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        RtkState& s = state(mode);
        const bool light = mode == kRtkModeLight;
        std::vector<float> values(static_cast<std::size_t>(s.nrNonAmbStates), 0.0f);
        std::vector<float> variances(static_cast<std::size_t>(s.nrNonAmbStates), 1.0f);
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " seed " << seed);
            // Starting from a position does not stand in for this: the registry is emptied on its
            // own, so that no slot of the previous seed lives on without its states.
            genericStateReset(&s.genState);
            rtkStateInitFromPosition(s, kel::test::kRtkRoverXyz, values.data(), variances.data());
            const std::vector<float> p2Init = randomCovariance(s.nrAmb2, seed + 100);
            const std::vector<float> p1Init = randomCovariance(s.nrAmb1SatStates, seed + 200);
            std::vector<float> p2, p1;
            std::mt19937 rng(seed);
            // Works on the raw numbers of the generator, whose sequence the C++ standard fixes,
            // and not on a distribution, whose results may differ between libraries. A seed that
            // fails therefore makes the same choices elsewhere.
            const auto chance = [&rng](int percent) { return static_cast<int>(rng() % 100) < percent; };
            std::vector<std::uint8_t> secondSignal(sats.size());
            for (std::size_t k = 0; k < sats.size(); ++k) secondSignal[k] = sats[k].second;
            s.epochTime = 1000.0;
            std::string step;
            // Names the step in the failure message. As the skip check also rebuilds the arrays, a
            // mismatch is reported at the step that caused it.
            const auto check = [&](const char* name) {
                step = name;
                SCOPED_TRACE(step);
                EXPECT_TRUE(estimateIsConsistent(&s.estimate));
                expectSkipsMatchD(s);
            };
            // Stops at the first failure, as an estimate that has gone wrong would fail every
            // later check too. HasFailure covers the whole test, so the remaining seeds and modes
            // are cut short as well.
            for (int epoch = 0; epoch < 40 && !HasFailure(); ++epoch) {
                SCOPED_TRACE(epoch);
                // The 300 s an occluded satellite may stay are reached after ten short steps or
                // two long ones, so both staying and leaving occur within 40 epochs.
                s.epochTime += chance(20) ? 150.0 : 30.0;
                rtkStateBeginEpoch(s);
                check("begin");
                // Observed signals: a satellite is seen with 70 %, its second
                // signal with 80 %; a GPS second signal switches with 10 %.
                struct Obs {
                    std::uint8_t constellation, svid, signal, entry;
                };
                std::vector<Obs> observed;
                for (std::size_t k = 0; k < sats.size(); ++k) {
                    if (!chance(70)) continue;
                    const SeqSat& sat = sats[k];
                    if (sat.constellation == CONSTELLATION_GPS && chance(10))
                        secondSignal[k] = secondSignal[k] == SIGNAL_GPS_L2P ? SIGNAL_GPS_L2C : SIGNAL_GPS_L2P;
                    // The entry is drawn from 0 to 3 each time, so it mostly differs from the
                    // stored one. A change of entry makes the refresh reset the ambiguity, which
                    // keeps that path busy.
                    observed.push_back(
                        {sat.constellation, sat.svid, sat.first, static_cast<std::uint8_t>(rng() % 4)});
                    if (chance(80))
                        observed.push_back({sat.constellation, sat.svid, secondSignal[k],
                                            static_cast<std::uint8_t>(rng() % 4)});
                }
                // The order of a filter's state-set maintenance.
                for (const Obs& o : observed)
                    rtkStateRefreshState(s, o.constellation, o.svid, o.signal, o.entry);
                check("refresh");
                if (chance(10)) rtkStateResetAllAmbiguities(s);
                if (chance(10)) rtkStateMarkConstellationForRemoval(s, CONSTELLATION_GLONASS);
                // Cleared in each epoch, then one random satellite is entered. If that one goes
                // unobserved, it is removed at once instead of being occluded.
                for (RtkRecentSat& r : s.recentSats) r = {kRtkNone, 0.0};
                s.recentSats[0].svid = sats[rng() % sats.size()].svid;
                // Has to follow the refresh, which takes the marks off observed satellites;
                // whatever is marked now is unobserved. It comes before the limit because only
                // occluded satellites can be evicted there.
                rtkStateHandleOcclusions(s, true);
                check("occlusions");
                // A limit from 12 to 23 against up to 37 satellites in the sequence, so that the
                // total is exceeded in some epochs and not in others.
                rtkStateLimitSatellites(s, 12 + static_cast<int>(rng() % 12), true);
                check("limit");
                // Removal precedes adding, so that satellites waiting for a slot can take those
                // that became free.
                rtkStateRemoveMarked(s, true);
                check("removal");
                // The result is ignored on purpose: signals that already have a state, or find no
                // free slot, are refused, and that is part of the mix.
                for (const Obs& o : observed) rtkStateAddState(s, o.constellation, o.svid, o.signal, o.entry);
                check("add");
                // Restored for each epoch, as the insertion may overwrite the matrices it is
                // given.
                p2 = p2Init;
                p1 = p1Init;
                KelMatrix m2{};
                KelMatrix m1{};
                matrixInit(&m2, kMatrixGeneral, s.nrAmb2, s.nrAmb2, p2.data());
                matrixInit(&m1, kMatrixGeneral, s.nrAmb1SatStates, s.nrAmb1SatStates, p1.data());
                rtkStateInsertNewStates(s, light ? &m1 : nullptr, &m2);
                check("insertion");
                // Must run before the loop below clears isNew: only slots that are occluded and
                // new lose their occlusion, so afterwards a returned satellite would stay
                // occluded.
                rtkStateClearReaddedOcclusions(s);
                // The caller's end of the epoch: new states settle, some
                // ambiguities get fixed, references are chosen among the
                // active satellites.
                forEachActive(s, [&](RtkStateSlot* slot) {
                    slot->base.isNew = 0;
                    slot->newAmb = 0;
                    slot->ambReset = 0;
                    const int amb =
                        rtkStateGetAmbIndex(s, slot->base.constellation, slot->base.svid, slot->base.signal);
                    // Indices below 0 mean that the slot has no ambiguity state. The flag is set
                    // without asking whether the ambiguity is in the estimate, which makes the mix
                    // harsher than a real filter.
                    if (amb >= 0 && chance(30)) s.ambFixedFlag[amb - s.startAmb2] = 1;
                    const int band = kSigToBandTable[slot->base.signal];
                    if (band >= 0 && chance(5)) s.refSat[band] = {slot->base.svid, slot->base.signal, 0};
                });
                // The pair flags lie behind the nrAmb2 single flags. They are drawn independently
                // of those, so pairs fixed with float members, the case in which a reset spreads,
                // do occur.
                for (int i = 0; i < s.nrPairStates; ++i) s.ambFixedFlag[s.nrAmb2 + i] = chance(30) ? 1 : 0;
                // The flags were written directly above, so the band flags derived from them are
                // brought up to date before the next step uses them.
                rtkStateUpdateBandFixFlags(s);
                if (chance(15)) {
                    const auto c =
                        static_cast<std::uint8_t>(rng() % 2 == 0 ? CONSTELLATION_GPS : CONSTELLATION_GALILEO);
                    rtkStateResetFixedAmbsOfConstellation(s, c);
                }
                if (chance(5)) {
                    rtkStateRequestReset(s, kResetReasonUserRequest, false, true);
                    // A full reset empties the registry and leaves the filter uninitialised, so
                    // true obliges the caller to start again from a position before the next
                    // epoch. The check after it covers the reset and the new start together.
                    if (rtkStateApplyPendingReset(s, 3, s.epochTime))
                        rtkStateInitFromPosition(s, kel::test::kRtkRoverXyz, values.data(), variances.data());
                    check("reset");
                }
            }
        }
    }
}

}  // namespace
