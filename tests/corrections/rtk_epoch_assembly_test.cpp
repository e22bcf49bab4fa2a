// RTK epoch assembly: epoch boundaries and the multiple-message anomaly,
// code/phase merge, slip and roll-over continuity check, GLONASS code-phase
// biases, counting and the publication decision, the published time and
// station clock, and the choice of the station serving RTK.
#include "engine/corrections/rtk_epoch_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/diffcorr_store.h"
#include "tests/support/ext_errors.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

constexpr double kC = 299792458.0;
// Wavelengths in metres per cycle, about 0.1903 for L1 and 0.2442 for L2. The continuity test
// divides ranges by them so that a slot's phase in cycles and its phase range in metres describe
// the same distance.
constexpr double kGpsL1Wavelength = kC / 1575.42e6;
constexpr double kGpsL2Wavelength = kC / 1227.6e6;

// googletest builds a new fixture object for each TEST_F, so the context and station start fresh
// per test. Within one test nothing is reset automatically, which is why the table-driven tests
// call resetBaseStation at the top of each case and then set corrType again, plus positionValid
// where the case depends on it.
struct AssemblyTest : ::testing::Test {
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        ExtError_init();
        initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
        ctx->settings.maxRtkAge = 20.0;
        ctx->settings.maxCorrAge = 30.0;
        ctx->settings.codePhaseBiasMode = 0;
        ctx->settings.movingBase = 0;
        base = getBaseStation(ctx.get(), 5, 100000, nullptr, nullptr, 2);
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use base
        // without a null check of their own.
        ASSERT_NE(base, nullptr);
        base->positionValid = 1;
    }

    // A satellite of the assembling set with an L1 slot holding a
    // pseudorange and a phase.
    BaseSatMeas* addSat(BaseMeasSet* set, SVID svid, SignalType type, std::uint8_t k = 0) {
        BaseSatMeas* sat = getBaseSatMeas(set, svid, k, 1);
        // The values depend on the SVID alone: SVID 3 gets a pseudorange of 20,000,003 and a phase
        // of 100,000,003 in every message. Storing the same satellite again therefore changes
        // neither its measurements nor, since the existing entry is found again, the satellite
        // count.
        fill(getBaseSignalMeas(sat, type, 1), 2.0e7 + svid, 1.0e8 + svid);
        return sat;
    }
    // Fills a slot with both measurements. The phase range is copied from the pseudorange and not
    // derived from the phase, so a caller that needs the two to agree must pass the pseudorange
    // divided by the wavelength as phase. Lock time, loss of continuity, slip count, cycle adjust
    // and phaseMinusRange are left as they are. The slot is returned so that a caller can go on
    // changing it, as the counting test does with the flags.
    static BaseSignalMeas* fill(BaseSignalMeas* s, double pseudorange, double phase) {
        s->pseudorange = pseudorange;
        s->rangeSigma = 0.1f;
        s->phase = phase;
        s->phaseRange = pseudorange;
        s->phaseSigma = 0.02f;
        s->flags = kBaseSignalPseudorange | kBaseSignalPhase;
        s->rangeKind = 0;
        return s;
    }

    // One observation message as the observation stores handle it: time
    // lookup, satellites stored, epoch open, message counted.
    void message(double t, int gpsSats, std::uint8_t multiple, int firstSvid = 1) {
        // Rover time is in milliseconds and runs 200 ms behind the observation: t = 100.0 gives
        // 100200. Rounding instead of truncating keeps a time such as 100.3 from losing a
        // millisecond to its binary representation.
        const auto rover = static_cast<std::uint64_t>(std::llround(t * 1000.0)) + 200;
        // This has to come before the satellites are stored and before assembly.time is
        // overwritten. When t starts a new epoch, a held epoch is handed over here under its old
        // time; the step table below expects time 100.0 to be published while the message for
        // 101.0 is being processed.
        rtkEpochTime(rover, t, ctx.get(), base);
        for (int i = 0; i < gpsSats; ++i)
            addSat(&base->assembly.set, static_cast<SVID>(firstSvid + i), SIGNAL_GPS_L1CA);
        base->assembly.time = t;
        base->assembly.closed = 0;
        // 1 announces further messages with the same time, 0 marks the last one of the epoch. The
        // flag must be in place before rtkMessageStored, which decides from it whether the epoch
        // is complete.
        base->assembly.multipleMessage = multiple;
        rtkMessageStored(rover, ctx.get(), base);
    }

    // Declaration order matters: env is constructed before ctx and destroyed after it, so the
    // scoped environment surrounds the whole life of the context. base is a plain pointer to a
    // station obtained from ctx and is not freed by the fixture.
    kel::test::ScopedUserEnv env;
    std::unique_ptr<DiffCorrContext> ctx = std::make_unique<DiffCorrContext>();
    BaseStation* base = nullptr;
};

// Returns copies of the ring texts for code 1 and records a non-fatal failure for an entry with
// another code. The result is cumulative over the test, so callers compare the size before and
// after a message to see whether that message added a line.
std::vector<std::string> mbitLines() {
    std::vector<std::string> out;
    for (const ExtErrorEntry& e : kel::test::extErrors(1)) {
        EXPECT_EQ(e.code, 1) << e.text;
        out.emplace_back(e.text);
    }
    return out;
}

// A single message without the multiple-message flag is an epoch of its
// own; a second message with the same time raises the anomaly counter by 2,
// which comes down by 1 per single-message epoch, with a ring line for every
// epoch while it is not 0.
TEST_F(AssemblyTest, SingleMessageEpochsAndTheMBitAnomaly) {
    struct Step {
        double t;
        std::uint8_t multiple;
        int sats;
        std::int32_t mbit;     // after the message
        double publishedTime;  // of the published epoch after the message
        int publishedSats;
        const char* line;  // ring line of this message, or null
    };
    // The first message at 100.0 is published at once, so the second one sits alone in the
    // assembling set. It raises the counter to 2 and is held. At 101.0 that held epoch, one
    // message with 6 satellites, is handed over and the counter drops to 1; at 102.0 it drops to 0
    // and publishing at once resumes. In the last two steps SVIDs 1 to 4 are stored twice, so the
    // result is 8 satellites and not 12. The 5 in the ring text stays the same when 6 satellites
    // are stored: it matches the station id, not the satellite count.
    const Step steps[] = {
        {100.0, 0, 5, 0, 100.0, 5, nullptr},                 // published at once
        {100.0, 0, 6, 2, 100.0, 5, "T=100 5 MBit anomaly"},  // same time again: held
        {101.0, 0, 5, 1, 100.0, 6, "T=101 5 MBit anomaly"},  // hands the held epoch over
        {102.0, 0, 7, 0, 102.0, 7, nullptr},                 // counter down: published at once
        {103.0, 1, 4, 0, 102.0, 7, nullptr},                 // first of two messages
        {103.0, 0, 8, 0, 103.0, 8, nullptr},                 // last message completes the epoch
    };
    for (const Step& s : steps) {
        const std::size_t before = mbitLines().size();
        message(s.t, s.sats, s.multiple);
        const std::string what = "t=" + std::to_string(s.t) + " M=" + std::to_string(s.multiple);
        EXPECT_EQ(base->assembly.mbitAnomaly, s.mbit) << what;
        EXPECT_EQ(base->epoch.time, s.publishedTime) << what;
        EXPECT_EQ(base->epoch.satCount, s.publishedSats) << what;
        const std::vector<std::string> lines = mbitLines();
        if (s.line == nullptr) {
            EXPECT_EQ(lines.size(), before) << what;
        } else {
            ASSERT_EQ(lines.size(), before + 1) << what;
            // The size check above proves that exactly one line was added. The text is looked up
            // in a set because the test does not depend on the order in which the ring returns its
            // entries; each expected text occurs in one step only.
            EXPECT_TRUE(std::set<std::string>(lines.begin(), lines.end()).count(s.line)) << what;
        }
    }
    // The station has a valid position and published more than 3 satellites, so publishing also
    // made it the station serving RTK.
    EXPECT_EQ(ctx->rtkBase, base);
}

// The counter stays at or below 8 and the hand-over word moves with the
// published epoch.
TEST_F(AssemblyTest, AnomalyCounterLimitAndHandOverWord) {
    message(100.0, 5, 0);
    // The message above was published at once, so these six share the next assembling epoch. Each
    // adds 2 until the limit: 2, 4, 6, 8, 8, 8.
    for (int i = 0; i < 6; ++i) message(100.0, 5, 0);
    EXPECT_EQ(base->assembly.mbitAnomaly, 8);
    // The epoch of six messages handed over: the counter stays at 8.
    base->assembly.set.word = 0xABCD;
    message(101.0, 5, 0);
    // The word is moved, not copied: the published epoch receives it and the assembling set goes
    // back to 0. Otherwise the next epoch would carry the word of the previous one.
    EXPECT_EQ(base->epoch.word, 0xABCDu);
    EXPECT_EQ(base->assembly.set.word, 0u);
    EXPECT_EQ(base->assembly.mbitAnomaly, 8);
    // A single-message epoch handed over: down by 1.
    message(102.0, 5, 0);
    EXPECT_EQ(base->assembly.mbitAnomaly, 7);
    base->assembly.set.word = 0x1234;
    // Called directly, without a message, to show that the hand-over itself carries the word
    // across and leaves an empty set that is marked closed and has no messages counted. The
    // message helper clears closed again when it stores into the new epoch.
    openNewEpoch(base);
    EXPECT_EQ(base->epoch.word, 0x1234u);
    EXPECT_EQ(base->assembly.set.satCount, 0);
    EXPECT_EQ(base->assembly.closed, 1);
    EXPECT_EQ(base->assembly.messageCount, 0);
}

// RTCM 2 with RTK message version 2.1 keeps no anomaly count; CMR stations
// count it but trace nothing and never publish at once.
TEST_F(AssemblyTest, Rtcm21AndCmrStations) {
    // Both conditions are needed for the exemption, correction type 0 and message version 21. The
    // version stays at 21 for the CMR half below, where the repeated time is counted nevertheless.
    base->corrType = 0;
    ctx->settings.rtkMessageVersion = 21;
    message(100.0, 5, 0);
    message(100.0, 5, 0);
    EXPECT_EQ(base->assembly.mbitAnomaly, 0);
    EXPECT_TRUE(mbitLines().empty());

    base->corrType = 3;
    resetBaseStation(base);
    // Set again because the station was reset in between; positionValid is restored for the same
    // reason.
    base->corrType = 3;
    base->positionValid = 1;
    message(200.0, 5, 0);
    // An RTCM 3 station would have published this single message already. For CMR the epoch waits
    // for a message with a newer time, here the one at 201.0.
    EXPECT_EQ(base->epoch.satCount, 0);  // held until the next epoch
    message(200.0, 5, 0);
    EXPECT_EQ(base->assembly.mbitAnomaly, 2);
    message(201.0, 5, 0);
    EXPECT_EQ(base->epoch.satCount, 5);
    // For CMR the published time is the epoch time moved by the station clock, converted from
    // metres to seconds. Using the published clockRange keeps the expectation valid for whichever
    // clock the epoch holds.
    EXPECT_EQ(base->epoch.time, 200.0 + base->epoch.clockRange / kC);
    EXPECT_TRUE(mbitLines().empty());
}

// Code/phase merge of the L1 C/A + L1 P and the L2 P + L2C (L2 C/A) slots
// of GPS and GLONASS satellites.
TEST_F(AssemblyTest, CodeAndPhaseMerge) {
    constexpr std::uint8_t PR = kBaseSignalPseudorange;
    constexpr std::uint8_t PH = kBaseSignalPhase;
    // Signal types are given as numbers. As the case names show, the pairs are 0 and 1 for GPS L1
    // C/A and P, 2 and 3 for GPS L2 P and L2C, 8 and 9 for GLONASS L1 C/A and P, 10 and 11 for
    // GLONASS L2 P and C/A.
    struct Case {
        const char* what;
        SVID svid;
        SignalType target, source;
        std::uint8_t targetFlags, sourceFlags;
        std::int32_t sourceKind;
        std::uint8_t targetAfter, sourceAfter;
    };
    // A merge needs a target with exactly one of the two measurements, a source holding the other
    // one, and equal range kinds. The moved measurement leaves the source, whose flags then read
    // 0. A target that is already complete keeps its own values, and two slots that both have just
    // a phase stay as they are because nothing can be completed.
    const Case cases[] = {
        {"GPS L1: P range to C/A", 3, 0, 1, PH, PR, 0, PR | PH, 0},
        {"GPS L1: P phase to C/A", 3, 0, 1, PR, PH, 0, PR | PH, 0},
        {"GPS L1: other range kind", 3, 0, 1, PR, PH, 1, PR, PH},
        {"GPS L1: both complete", 3, 0, 1, PR | PH, PR, 0, PR | PH, PR},
        {"GPS L1: both phase only", 3, 0, 1, PH, PH, 0, PH, PH},
        {"GPS L2: L2C phase to P", 3, 2, 3, PR, PH, 0, PR | PH, 0},
        {"GPS L2: L2C range to P", 3, 2, 3, PH, PR, 0, PR | PH, 0},
        {"GLONASS L1: P range to C/A", 40, 8, 9, PH, PR, 2, PR | PH, 0},
        {"GLONASS L1: P phase to C/A", 40, 8, 9, PR, PH, 2, PR | PH, 0},
        {"GLONASS L2: C/A phase to P", 40, 10, 11, PR, PH, 0, PR | PH, 0},
        {"GLONASS L2: C/A range to P", 40, 10, 11, PH, PR, 0, PR | PH, 0},
        {"Galileo is not merged", 75, 17, 16, PH, PR, 0, PH, PR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        resetBaseStation(base);
        base->corrType = 2;
        BaseSatMeas* sat = getBaseSatMeas(&base->assembly.set, k.svid, 10, 1);
        BaseSignalMeas* t = getBaseSignalMeas(sat, k.target, 1);
        t->flags = k.targetFlags;
        BaseSignalMeas* s = getBaseSignalMeas(sat, k.source, 1);
        // Gives the target kind 0 for a source of kind 0, otherwise 2. A source of kind 2
        // therefore matches, as in the GLONASS L1 cases, while a source of kind 1 meets a target
        // of kind 2 and must not be merged.
        t->rangeKind = k.sourceKind == 0 ? 0 : 2;
        // The comma operator puts both assignments under the one condition. Target values (1000,
        // 7000) and source values (2000, 8000) differ, so the checks can tell which slot a
        // measurement came from.
        if (k.targetFlags & PR) t->pseudorange = 1000.0, t->rangeSigma = 0.5f;
        if (k.targetFlags & PH) t->phase = 7000.0, t->phaseRange = 1001.0;
        // The source fields below are filled whatever the flags say, so the flags alone decide
        // what is available to move.
        s->flags = k.sourceFlags;
        s->rangeKind = k.sourceKind;
        s->pseudorange = 2000.0;
        s->rangeSigma = 0.1f;
        s->phase = 8000.0;
        s->phaseRange = 2001.0;
        s->phaseSigma = 0.02f;
        // The continuity fields get four different non-zero values because they belong to the
        // phase and have to travel with it. If they stayed behind, the next continuity check would
        // compare the moved phase with the lock time or slip count of another signal. The
        // published epoch is empty after the reset, so no comparison alters them here.
        s->lossOfContinuity = 4;
        s->lockTime = 7;
        s->slipCount = 2;
        s->cycleAdjust = 3;
        sufficientRTKMeasurements(100000, ctx.get(), base);
        EXPECT_EQ(t->flags, k.targetAfter);
        EXPECT_EQ(s->flags, k.sourceAfter);
        // A measurement has moved when the target lacked its flag before and is expected to have
        // it afterwards. Example: target PH, source PR, expected PR | PH gives rangeMoved true and
        // phaseMoved false.
        const bool rangeMoved = (k.targetFlags & PR) == 0 && (k.targetAfter & PR) != 0;
        const bool phaseMoved = (k.targetFlags & PH) == 0 && (k.targetAfter & PH) != 0;
        if (rangeMoved) {
            EXPECT_EQ(t->pseudorange, 2000.0);
            EXPECT_EQ(t->rangeSigma, 0.1f);
        }
        if (phaseMoved) {
            EXPECT_EQ(t->phase, 8000.0);
            EXPECT_EQ(t->phaseRange, 2001.0);
            EXPECT_EQ(t->phaseSigma, 0.02f);
            EXPECT_EQ(t->lossOfContinuity, 4);
            EXPECT_EQ(t->lockTime, 7);
            EXPECT_EQ(t->slipCount, 2);
            EXPECT_EQ(t->cycleAdjust, 3);
        }
        if (!rangeMoved && !phaseMoved && (k.targetFlags & PR) != 0) {
            EXPECT_EQ(t->pseudorange, 1000.0);
        }
    }
}

// Continuity check of one GPS satellite with an L1 C/A and an L2 P slot
// against the published epoch one second older. Old slots: adjust 2, slip
// count 5, lock time 10, loss of continuity 3, phase ranges 1,000 m (L1) and
// 1,010 m (L2); new slots: the same, phase ranges 1,100 m and 1,110 m.
struct Slots {
    // Pointers into the published and the assembling set of the station. They are taken anew for
    // each case, after resetBaseStation, and a case's change function edits the measurements
    // through them.
    BaseSignalMeas* oldL1;
    BaseSignalMeas* oldL2;
    BaseSignalMeas* newL1;
    BaseSignalMeas* newL2;
};

TEST_F(AssemblyTest, ContinuityCheck) {
    // One step of cycleAdjust stands for 1500 cycles on an RTCM 3 signal, about 366.3 m on L2.
    const double l2RollOver = 1500.0 * kGpsL2Wavelength;
    // 2^23 cycles, the roll-over of an RTCM 2 phase. These cases shift the phase itself, in
    // cycles, and not the phase range.
    const double rtcm2RollOver = 8388608.0;
    struct Case {
        const char* what;
        std::int32_t corrType;
        std::uint8_t movingBase;
        std::function<void(Slots&)> change;
        std::int32_t adjustL1, slipL1, adjustL2, slipL2;
    };
    // The new slots start with adjust 0 and slip count 0, so an expected 2 and 5 means the values
    // were carried over from the old slots. A slip sets adjust to 0 and raises the count to 6. A
    // slip seen through lock time or loss of continuity affects its own signal, while a phase
    // misfit between L1 and L2 cannot be assigned to one of them and marks both. With movingBase 1
    // the misfit is not tested, which lets the roll-over cases leave the phase ranges unchanged.
    const Case cases[] = {
        {"RTCM 3 unchanged", 2, 0, [](Slots&) {}, 2, 5, 2, 5},
        {"RTCM 3 lock time up", 2, 0, [](Slots& s) { s.newL2->lockTime = 11; }, 2, 5, 2, 5},
        {"RTCM 3 lock time down: slip", 2, 1, [](Slots& s) { s.newL2->lockTime = 9; }, 2, 5, 0, 6},
        {"RTCM 3 ignores loss of continuity", 2, 1, [](Slots& s) { s.newL1->lossOfContinuity = 4; }, 2, 5, 2,
         5},
        {"RTCM 3 roll-over from negative", 2, 1,
         [](Slots& s) { s.oldL2->phaseMinusRange = -200.0, s.newL2->phaseMinusRange = 100.0; }, 2, 5, 1, 5},
        {"RTCM 3 roll-over from positive", 2, 1,
         [](Slots& s) { s.oldL2->phaseMinusRange = 200.0, s.newL2->phaseMinusRange = -100.0; }, 2, 5, 3, 5},
        {"RTCM 3 jump of exactly 100 m", 2, 1,
         [](Slots& s) { s.oldL2->phaseMinusRange = -50.0, s.newL2->phaseMinusRange = 50.0; }, 2, 5, 2, 5},
        {"RTCM 3 roll-over up, consistent phase ranges", 2, 0,
         [&](Slots& s) {
             // phaseMinusRange jumps by +300 m, more than the 100 m limit, so adjust goes from 2
             // to 1. Lowering it by one step accounts for 1500 cycles.
             s.oldL2->phaseMinusRange = -200.0, s.newL2->phaseMinusRange = 100.0;
             // The matching shift of the phase range. With the adjust lowered by one step the L2
             // change is again 100 m, equal to that of L1, and the misfit test passes. The case
             // further down without this shift is off by about 366 m and ends as a slip on both
             // signals.
             s.newL2->phaseRange += l2RollOver;
             s.newL2->phase = s.newL2->phaseRange / kGpsL2Wavelength;
         },
         2, 5, 1, 5},
        {"RTCM 3 roll-over down, consistent phase ranges", 2, 0,
         [&](Slots& s) {
             // The mirrored case: the jump is -300 m, adjust goes from 2 to 3, and the phase range
             // is lowered by the same 366.3 m.
             s.oldL2->phaseMinusRange = 200.0, s.newL2->phaseMinusRange = -100.0;
             s.newL2->phaseRange -= l2RollOver;
             s.newL2->phase = s.newL2->phaseRange / kGpsL2Wavelength;
         },
         2, 5, 3, 5},
        {"RTCM 3 roll-over without the phase jump: inconsistent", 2, 0,
         [](Slots& s) { s.oldL2->phaseMinusRange = -200.0, s.newL2->phaseMinusRange = 100.0; }, 0, 6, 0, 6},
        {"misfit 0.07 m above (0.01 x 1 s + 0.3) x 0.2", 2, 0, [](Slots& s) { s.newL2->phaseRange += 0.07; },
         0, 6, 0, 6},
        {"misfit 0.06 m below the threshold", 2, 0, [](Slots& s) { s.newL2->phaseRange += 0.06; }, 2, 5, 2,
         5},
        {"misfit 0.07 m, moving base", 2, 1, [](Slots& s) { s.newL2->phaseRange += 0.07; }, 2, 5, 2, 5},
        {"misfit 0.07 m over 10 s (threshold 0.08 m)", 2, 0,
         [](Slots& s) { s.newL2->phaseRange += 0.07, s.newL1->phaseRange += 0.0; }, 2, 5, 2, 5},
        {"RTCM 2 loss of continuity: slip", 0, 1, [](Slots& s) { s.newL1->lossOfContinuity = 4; }, 0, 6, 2,
         5},
        {"RTCM 2 ignores lock time", 0, 1, [](Slots& s) { s.newL1->lockTime = 1; }, 2, 5, 2, 5},
        {"RTCM 2 phase up 0.95 x 2^23", 0, 1, [&](Slots& s) { s.newL1->phase += 0.95 * rtcm2RollOver; }, 1, 5,
         2, 5},
        {"RTCM 2 phase up 1.5 x 2^23", 0, 1, [&](Slots& s) { s.newL1->phase += 1.5 * rtcm2RollOver; }, 0, 5,
         2, 5},
        {"RTCM 2 phase down 1.5 x 2^23", 0, 1, [&](Slots& s) { s.newL1->phase -= 1.5 * rtcm2RollOver; }, 4, 5,
         2, 5},
        {"RTCM 2 phase up 0.5 x 2^23", 0, 1, [&](Slots& s) { s.newL1->phase += 0.5 * rtcm2RollOver; }, 2, 5,
         2, 5},
        {"CMR loss of continuity: slip", 3, 1, [](Slots& s) { s.newL2->lossOfContinuity = 9; }, 2, 5, 0, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        resetBaseStation(base);
        base->corrType = k.corrType;
        base->positionValid = 1;
        ctx->settings.movingBase = k.movingBase;
        // The case is recognised by the text "10 s" in its name, so renaming it changes what is
        // tested. With the old epoch at 91.0 the interval is 10 s and the threshold (0.01 x 10 +
        // 0.3) x 0.2 = 0.08 m, which accepts the 0.07 m that is rejected after 1 s with 0.062 m.
        const bool tenSeconds = std::string(k.what).find("10 s") != std::string::npos;
        base->epoch.time = tenSeconds ? 91.0 : 100.0;
        base->assembly.time = 101.0;
        BaseSatMeas* oldSat = getBaseSatMeas(&base->epoch, 7, 0, 1);
        BaseSatMeas* newSat = getBaseSatMeas(&base->assembly.set, 7, 0, 1);
        // The initialisers run from left to right in the member order of Slots, and L1 is stored
        // before L2 in both satellites, which the previous links checked below reflect. Both
        // signals move by 100 m between the epochs, so the misfit is 0 until the case changes
        // something; the constant 10 m between L1 and L2 cancels in the difference over time.
        Slots s{fill(getBaseSignalMeas(oldSat, SIGNAL_GPS_L1CA, 1), 1000.0, 1000.0 / kGpsL1Wavelength),
                fill(getBaseSignalMeas(oldSat, SIGNAL_GPS_L2P, 1), 1010.0, 1010.0 / kGpsL2Wavelength),
                fill(getBaseSignalMeas(newSat, SIGNAL_GPS_L1CA, 1), 1100.0, 1100.0 / kGpsL1Wavelength),
                fill(getBaseSignalMeas(newSat, SIGNAL_GPS_L2P, 1), 1110.0, 1110.0 / kGpsL2Wavelength)};
        // Set on the old slots alone, so that the carried values can be told from the zeros of the
        // new ones.
        for (BaseSignalMeas* slot : {s.oldL1, s.oldL2}) slot->cycleAdjust = 2, slot->slipCount = 5;
        for (BaseSignalMeas* slot : {s.oldL1, s.oldL2, s.newL1, s.newL2}) {
            slot->lockTime = 10;
            slot->lossOfContinuity = 3;
            slot->phaseMinusRange = 1.0;
        }
        // Has to run after the common values are set, since these would overwrite the change of
        // the case.
        k.change(s);
        sufficientRTKMeasurements(101000, ctx.get(), base);
        EXPECT_EQ(s.newL1->cycleAdjust, k.adjustL1);
        EXPECT_EQ(s.newL1->slipCount, k.slipL1);
        EXPECT_EQ(s.newL2->cycleAdjust, k.adjustL2);
        EXPECT_EQ(s.newL2->slipCount, k.slipL2);
        EXPECT_EQ(s.newL1->previous, nullptr);
        EXPECT_EQ(s.newL2->previous, s.newL1);
        EXPECT_EQ(s.oldL2->previous, s.oldL1);
    }
}

// A slot without a phase in the published satellite, or a satellite the
// published epoch lacks, is not checked; the published copy links its
// previous slot within the published satellite.
TEST_F(AssemblyTest, ContinuityNeedsBothPhasesAndRelinksThePublishedSlots) {
    base->epoch.time = 100.0;
    BaseSatMeas* oldSat = getBaseSatMeas(&base->epoch, 7, 0, 1);
    BaseSignalMeas* oldL1 = fill(getBaseSignalMeas(oldSat, SIGNAL_GPS_L1CA, 1), 1000.0, 5000.0);
    // Removes the phase flag while the phase value stays in the slot. The adjust of 4 must then
    // not reach the new slot, which shows that the flag and not the stored number decides whether
    // a slot is compared.
    oldL1->flags = kBaseSignalPseudorange;
    oldL1->cycleAdjust = 4;
    BaseSatMeas* newSat = getBaseSatMeas(&base->assembly.set, 7, 0, 1);
    BaseSignalMeas* newL1 = fill(getBaseSignalMeas(newSat, SIGNAL_GPS_L1CA, 1), 1000.0, 5000.0);
    BaseSignalMeas* newL2 = fill(getBaseSignalMeas(newSat, SIGNAL_GPS_L2P, 1), 1000.0, 5000.0);
    BaseSatMeas* other = getBaseSatMeas(&base->assembly.set, 8, 0, 1);
    BaseSignalMeas* otherL1 = fill(getBaseSignalMeas(other, SIGNAL_GPS_L1CA, 1), 1000.0, 5000.0);
    // Satellite 8 is missing from the published epoch, so this value must come through untouched,
    // neither replaced nor reset.
    otherL1->cycleAdjust = 9;
    base->assembly.time = 101.0;
    sufficientRTKMeasurements(101000, ctx.get(), base);
    EXPECT_EQ(newL1->cycleAdjust, 0);
    EXPECT_EQ(newL2->cycleAdjust, 0);
    EXPECT_EQ(otherL1->cycleAdjust, 9);

    // Two checked slots: the published L2 slot's previous is the published L1 slot.
    resetBaseStation(base);
    base->corrType = 2;
    base->positionValid = 1;
    base->epoch.time = 100.0;
    oldSat = getBaseSatMeas(&base->epoch, 7, 0, 1);
    fill(getBaseSignalMeas(oldSat, SIGNAL_GPS_L1CA, 1), 1000.0, 1000.0 / kGpsL1Wavelength);
    fill(getBaseSignalMeas(oldSat, SIGNAL_GPS_L2P, 1), 1010.0, 1010.0 / kGpsL2Wavelength);
    base->epoch.satCount = 1;
    base->epoch.gpsCount = 1;
    base->assembly.time = 101.0;
    newSat = getBaseSatMeas(&base->assembly.set, 7, 0, 1);
    fill(getBaseSignalMeas(newSat, SIGNAL_GPS_L1CA, 1), 1100.0, 1100.0 / kGpsL1Wavelength);
    fill(getBaseSignalMeas(newSat, SIGNAL_GPS_L2P, 1), 1110.0, 1110.0 / kGpsL2Wavelength);
    // Rover time 131 s lies 31 s after the published epoch at 100 s, well past maxRtkAge of 20 s,
    // so even a single satellite is published. The assertion is fatal because the lines below read
    // the published copy.
    ASSERT_TRUE(sufficientRTKMeasurements(101000 + 30000, ctx.get(), base));  // 30 s: published
    const BaseSatMeas& published = base->epoch.sats[0];
    // Copying a satellite copies its pointers too. Without relinking, previous would still point
    // into the assembling set, which is emptied and refilled for the next epoch.
    EXPECT_EQ(published.signals[1].previous, &published.signals[0]);
    EXPECT_EQ(published.signals[0].previous, nullptr);
}

// GLONASS code-phase biases on an L1 C/A and an L2 P slot (pseudorange and
// phase) of a satellite at frequency index k; expected changes from
// tests/corrections/reference/glonass_code_phase_bias.py:
// {d pseudorange, d phase (cycles), d phase range} of L1 C/A, then of L2 P.
TEST_F(AssemblyTest, GlonassCodePhaseBiases) {
    // Mode 0 leaves the choice of correction to the receiver class, so the class cases use mode 0
    // and the mode cases class 0. k is the GLONASS frequency index, where 8 is channel 0 and the
    // listed cases expect no change.
    struct Case {
        const char* what;
        std::int32_t mode, receiverClass;
        std::uint8_t apply1230;
        std::uint8_t k;
        double change[6];
    };
    // Mode 4 is linear in k - 8: L1 changes by 0.025 cycles per channel, so k = 1 gives -0.175 and
    // k = 14 gives 0.15. The phase range changes by the same cycles times the wavelength of that
    // channel, for k = 14 about 0.15 x 0.18674 m = 0.0280 m. Classes 5 to 8 correct pseudoranges
    // alone, classes 2 and 10 nothing. An index above 14 must leave every value unchanged, also in
    // the linear modes.
    const Case cases[] = {
        {"mode 1 k=1",
         1,
         0,
         0,
         1,
         {0, -0.0131018050015, -0.00245786519372, 0, 0.0254757311195, 0.00614466308616}},
        {"mode 1 k=8", 1, 0, 0, 8, {0, 0, 0, 0, -0, -0}},
        {"mode 1 k=9",
         1,
         0,
         0,
         9,
         {0, 0.00187695689965, 0.000351123599103, 0, -0.00364963850006, -0.000877809012309}},
        {"mode 1 k=14",
         1,
         0,
         0,
         14,
         {0, 0.0112815052271, 0.00210674159462, 0, -0.0219362620264, -0.00526685407385}},
        {"mode 2 k=1",
         2,
         0,
         0,
         1,
         {0.0630000010133, 0.919400048256, 0.172477109219, 0.123000003397, 0.770100007057, 0.185745601868}},
        {"mode 2 k=8", 2, 0, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"mode 2 k=9",
         2,
         0,
         0,
         9,
         {-0.759999990463, -0.135199999809, -0.025291956017, -0.958000004292, -0.119500004053,
          -0.0287420748703}},
        {"mode 2 k=14",
         2,
         0,
         0,
         14,
         {-2.43099999428, -0.810500001907, -0.151355158627, -0.837000012398, -0.731000022888,
          -0.175511697795}},
        {"mode 3 k=1",
         3,
         0,
         0,
         1,
         {0.0630000010133, 0.919400048256, 0.172477109219, 0.123000003397, 0.770100007057, 0.185745601868}},
        {"mode 3 k=8", 3, 0, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"mode 3 k=9",
         3,
         0,
         0,
         9,
         {-0.759999990463, -0.135199999809, -0.025291956017, -0.958000004292, -0.119500004053,
          -0.0287420748703}},
        {"mode 3 k=14",
         3,
         0,
         0,
         14,
         {-2.43099999428, -0.810500001907, -0.151355158627, -0.837000012398, -0.731000022888,
          -0.175511697795}},
        {"mode 4 k=1", 4, 0, 0, 1, {0, -0.175, -0.0328295546326, 0, -0.0525, -0.0126628282154}},
        {"mode 4 k=8", 4, 0, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"mode 4 k=9", 4, 0, 0, 9, {0, 0.025, 0.00467676702157, 0, 0.0075, 0.00180389585118}},
        {"mode 4 k=14", 4, 0, 0, 14, {0, 0.15, 0.0280114419995, 0, 0.045, 0.0108044133427}},
        {"class 3 k=1", 0, 3, 0, 1, {0, -0.175, -0.0328295546326, 0, -0.0525, -0.0126628282154}},
        {"class 3 k=8", 0, 3, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 3 k=9", 0, 3, 0, 9, {0, 0.025, 0.00467676702157, 0, 0.0075, 0.00180389585118}},
        {"class 3 k=14", 0, 3, 0, 14, {0, 0.15, 0.0280114419995, 0, 0.045, 0.0108044133427}},
        {"class 4 k=1",
         0,
         4,
         0,
         1,
         {0.0630000010133, 0.919400048256, 0.172477109219, 0.123000003397, 0.770100007057, 0.185745601868}},
        {"class 4 k=8", 0, 4, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 4 k=9",
         0,
         4,
         0,
         9,
         {-0.759999990463, -0.135199999809, -0.025291956017, -0.958000004292, -0.119500004053,
          -0.0287420748703}},
        {"class 4 k=14",
         0,
         4,
         0,
         14,
         {-2.43099999428, -0.810500001907, -0.151355158627, -0.837000012398, -0.731000022888,
          -0.175511697795}},
        {"class 9 k=1",
         0,
         9,
         0,
         1,
         {0.0630000010133, 0.919400048256, 0.172477109219, 0.123000003397, 0.770100007057, 0.185745601868}},
        {"class 9 k=8", 0, 9, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 9 k=9",
         0,
         9,
         0,
         9,
         {-0.759999990463, -0.135199999809, -0.025291956017, -0.958000004292, -0.119500004053,
          -0.0287420748703}},
        {"class 9 k=14",
         0,
         9,
         0,
         14,
         {-2.43099999428, -0.810500001907, -0.151355158627, -0.837000012398, -0.731000022888,
          -0.175511697795}},
        {"class 5 k=1", 0, 5, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"class 5 k=8", 0, 5, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 5 k=9", 0, 5, 0, 9, {0, 0, 0, -0.0480000004172, 0, 0}},
        {"class 5 k=14", 0, 5, 0, 14, {-4.05200004578, 0, 0, 0.342999994755, 0, 0}},
        {"class 6 k=1", 0, 6, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"class 6 k=8", 0, 6, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 6 k=9", 0, 6, 0, 9, {0, 0, 0, -0.0480000004172, 0, 0}},
        {"class 6 k=14", 0, 6, 0, 14, {-4.05200004578, 0, 0, 0.342999994755, 0, 0}},
        {"class 7 k=1", 0, 7, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"class 7 k=8", 0, 7, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 7 k=9", 0, 7, 0, 9, {0, 0, 0, -0.0480000004172, 0, 0}},
        {"class 7 k=14", 0, 7, 0, 14, {-4.05200004578, 0, 0, 0.342999994755, 0, 0}},
        {"class 8 k=1", 0, 8, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"class 8 k=8", 0, 8, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 8 k=9", 0, 8, 0, 9, {0, 0, 0, -0.0480000004172, 0, 0}},
        {"class 8 k=14", 0, 8, 0, 14, {-4.05200004578, 0, 0, 0.342999994755, 0, 0}},
        {"class 2 k=1", 0, 2, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"class 2 k=8", 0, 2, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 2 k=9", 0, 2, 0, 9, {0, 0, 0, 0, 0, 0}},
        {"class 2 k=14", 0, 2, 0, 14, {0, 0, 0, 0, 0, 0}},
        {"class 10 k=1", 0, 10, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"class 10 k=8", 0, 10, 0, 8, {0, 0, 0, 0, 0, 0}},
        {"class 10 k=9", 0, 10, 0, 9, {0, 0, 0, 0, 0, 0}},
        {"class 10 k=14", 0, 10, 0, 14, {0, 0, 0, 0, 0, 0}},
        {"1230 biases k=1",
         0,
         4,
         1,
         1,
         {0, -0.0196527075022, -0.0036867978, 0, -0.00509514613077, -0.0012289326}},
        {"1230 biases k=8", 0, 4, 1, 8, {0, 0, 0, 0, 0, 0}},
        {"1230 biases k=9",
         0,
         4,
         1,
         9,
         {0, 0.00281543540768, 0.0005266854, 0, 0.00072992767673, 0.0001755618}},
        {"1230 biases k=14",
         0,
         4,
         1,
         14,
         {0, 0.0169222578406, 0.0031601124, 0, 0.00438725203276, 0.0010533708}},
        {"mode 2 k=15 outside the tables", 2, 0, 0, 15, {0, 0, 0, 0, 0, 0}},
        {"mode 4 k=20 outside the tables", 4, 0, 0, 20, {0, 0, 0, 0, 0, 0}},
        {"mode 1 k=255 outside the tables", 1, 0, 0, 255, {0, 0, 0, 0, 0, 0}},
        {"class 5 k=15 outside the tables", 0, 5, 0, 15, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The biases are applied to the slots in place, so without the reset the changes of
        // successive cases would add up.
        resetBaseStation(base);
        base->corrType = 2;
        ctx->settings.codePhaseBiasMode = c.mode;
        // Metres of phase range per channel, used by mode 1. 100 x 3.511236e-6 is 0.000351 m, the
        // change expected for L1 at k = 9; k = 14 gives six times that, 0.002107 m. The L2 setting
        // has the opposite sign, so mixing up the two would show.
        ctx->settings.l1CodePhaseBias = static_cast<float>(100 * 3.511236e-6);
        ctx->settings.l2CodePhaseBias = static_cast<float>(-250 * 3.511236e-6);
        base->receiverTypeCode = c.receiverClass;
        base->biases1230Apply = c.apply1230;
        // Four different values, so picking the wrong signal would show. L1 C/A with 1.5 gives 1.5
        // x 0.0003511236 = 0.000526685 m at k = 9, and L2 P with 0.5 gives 0.000175562 m. In the
        // 1230 cases these replace the class 4 values, which would also have changed the
        // pseudoranges.
        base->glonassBias1230[0] = 1.5f;   // L1 C/A
        base->glonassBias1230[1] = 2.0f;   // L1 P
        base->glonassBias1230[2] = -1.0f;  // L2 C/A
        base->glonassBias1230[3] = 0.5f;   // L2 P
        BaseSatMeas* sat = getBaseSatMeas(&base->assembly.set, 45, c.k, 1);
        BaseSignalMeas* l1 = fill(getBaseSignalMeas(sat, SIGNAL_GLONASS_L1CA, 1), 2.1e7, 1000.0);
        BaseSignalMeas* l2 = fill(getBaseSignalMeas(sat, SIGNAL_GLONASS_L2P, 1), 2.2e7, 2000.0);
        // A GPS satellite is left alone in every mode.
        BaseSignalMeas* gps = getBaseSatMeas(&base->assembly.set, 3, 0, 1)->signals;
        fill(getBaseSignalMeas(&base->assembly.set.sats[1], SIGNAL_GPS_L1CA, 1), 2.3e7, 3000.0);
        sufficientRTKMeasurements(100000, ctx.get(), base);
        // Doubles near 2.1e7 are about 3.7e-9 apart, so ranges get a tolerance of 1e-8. The phases
        // are near 1000 and allow the tighter 1e-9.
        EXPECT_NEAR(l1->pseudorange - 2.1e7, c.change[0], 1e-8);
        EXPECT_NEAR(l1->phase - 1000.0, c.change[1], 1e-9);
        EXPECT_NEAR(l1->phaseRange - 2.1e7, c.change[2], 1e-8);
        EXPECT_NEAR(l2->pseudorange - 2.2e7, c.change[3], 1e-8);
        EXPECT_NEAR(l2->phase - 2000.0, c.change[4], 1e-9);
        EXPECT_NEAR(l2->phaseRange - 2.2e7, c.change[5], 1e-8);
        EXPECT_EQ(gps->pseudorange, 2.3e7);
        EXPECT_EQ(gps->phase, 3000.0);
        // Applying the 1230 biases also sets the receiver type code to 11; in the other cases the
        // code must stay as it was.
        EXPECT_EQ(base->receiverTypeCode, c.apply1230 != 0 ? 11 : c.receiverClass);
    }
}

// Counting by the first slot of each satellite, and the decision: with the
// published epoch 1.5 s old (or 6 s), maxRtkAge 20 s (or 1 s).
TEST_F(AssemblyTest, CountingAndPublicationDecision) {
    struct Sat {
        SVID svid;
        SignalType type;
        std::uint8_t flags;
    };
    constexpr std::uint8_t kBoth = kBaseSignalPseudorange | kBaseSignalPhase;
    const std::vector<Sat> fourGps = {{1, 0, kBoth}, {2, 0, kBoth}, {3, 0, kBoth}, {4, 0, kBoth}};
    const std::vector<Sat> threeGpsOneGlo = {{1, 0, kBoth}, {2, 0, kBoth}, {3, 0, kBoth}, {40, 8, kBoth}};
    // Ten satellites are stored but five are counted: 2 GPS, 1 GLONASS, 1 Galileo and 1 BeiDou. A
    // satellite can be published without being counted, as satCount of the published epoch is
    // still expected to be 10.
    const std::vector<Sat> mixed = {
        {1, 0, kBoth},   {2, 2, kBoth},   {3, 3, kBoth},    {4, 0, kBaseSignalPseudorange},
        {40, 8, kBoth},  {75, 17, kBoth}, {165, 28, kBoth}, {130, 24, kBoth},
        {202, 6, kBoth}, {5, 1, kBoth},
    };
    struct Case {
        const char* what;
        std::vector<Sat> sats;
        int publishedGps, publishedGlo;  // counts of the published epoch
        double age, maxRtkAge;
        bool published;
        std::int32_t gps, glo, gal, bds;
    };
    // Up to and including 5 s the published epoch is fresh. An epoch that lost GLONASS is then
    // dropped, while 3 GPS + 1 GLONASS is accepted. At 6 s the rule changes: 4 GPS are enough
    // without GLONASS, but 3 GPS + 1 GLONASS are not. Reaching maxRtkAge publishes the 4 GPS even
    // when fresh, and equality counts as reached: 101.5 - 100.0 is exactly 1.5.
    const Case cases[] = {
        {"4 GPS after GPS + GLONASS, fresh: dropped", fourGps, 5, 3, 1.5, 20.0, false, 4, 0, 0, 0},
        {"4 GPS after GPS + GLONASS, 6 s old", fourGps, 5, 3, 6.0, 20.0, true, 4, 0, 0, 0},
        {"4 GPS after GPS + GLONASS, maxRtkAge reached", fourGps, 5, 3, 1.5, 1.5, true, 4, 0, 0, 0},
        {"4 GPS after GPS only", fourGps, 5, 0, 1.5, 20.0, true, 4, 0, 0, 0},
        {"3 GPS + 1 GLONASS after GPS + GLONASS", threeGpsOneGlo, 5, 3, 1.5, 20.0, true, 3, 1, 0, 0},
        {"3 GPS + 1 GLONASS, 6 s old: 3 GPS too few", threeGpsOneGlo, 5, 3, 6.0, 20.0, false, 3, 1, 0, 0},
        {"5 s old counts as fresh", threeGpsOneGlo, 5, 3, 5.0, 20.0, true, 3, 1, 0, 0},
        {"nothing published yet", threeGpsOneGlo, 0, 0, 1.0, 20.0, true, 3, 1, 0, 0},
        {"mixed constellations", mixed, 1, 0, 1.5, 20.0, true, 2, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetBaseStation(base);
        base->corrType = 2;
        ctx->settings.maxRtkAge = c.maxRtkAge;
        base->epoch.time = 100.0;
        // The published epoch is described by its counts alone, with no satellites stored, so the
        // cases exercise the decision and not the continuity check.
        base->epoch.gpsCount = c.publishedGps;
        base->epoch.gloCount = c.publishedGlo;
        base->epoch.satCount = c.publishedGps + c.publishedGlo;
        base->assembly.time = 100.0 + c.age;
        for (const Sat& s : c.sats) {
            // GLONASS satellites, SVID 38 to 68, get frequency index 10 and the others 0.
            BaseSatMeas* sat =
                getBaseSatMeas(&base->assembly.set, s.svid, s.svid >= 38 && s.svid <= 68 ? 10 : 0, 1);
            fill(getBaseSignalMeas(sat, s.type, 1), 2e7, 1e8)->flags = s.flags;
        }
        // The rover time equals the assembling time, so the age is the same whether it is measured
        // from the rover or between the two epochs.
        const auto rover = static_cast<std::uint64_t>(std::llround((100.0 + c.age) * 1000.0));
        EXPECT_EQ(sufficientRTKMeasurements(rover, ctx.get(), base), c.published);
        // The counts are made in the assembling set before the decision, so they are checked for
        // dropped epochs as well.
        const BaseMeasSet& set = base->assembly.set;
        EXPECT_EQ(set.gpsCount, c.gps);
        EXPECT_EQ(set.gloCount, c.glo);
        EXPECT_EQ(set.galCount, c.gal);
        EXPECT_EQ(set.bdsCount, c.bds);
        if (c.published) {
            EXPECT_EQ(base->epoch.time, 100.0 + c.age);
            EXPECT_EQ(base->epoch.satCount, static_cast<int>(c.sats.size()));
            EXPECT_EQ(base->epoch.gpsCount, c.gps);
            EXPECT_EQ(base->epoch.valid, 1);
            EXPECT_EQ(base->epoch.complete, 1);
        } else {
            // A dropped epoch must leave the published one as it was, in its time and in its
            // counts.
            EXPECT_EQ(base->epoch.time, 100.0);
            EXPECT_EQ(base->epoch.gloCount, c.publishedGlo);
        }
    }
}

// Constellation codes above 5 (NavIC 6, none 7) are errors and count nowhere.
TEST_F(AssemblyTest, UnknownConstellationIsAnError) {
    fill(getBaseSignalMeas(getBaseSatMeas(&base->assembly.set, 211, 0, 1), SIGNAL_NAVIC_L5, 1), 2e7, 1e8);
    fill(getBaseSignalMeas(getBaseSatMeas(&base->assembly.set, 110, 0, 1), SIGNAL_LBAND, 1), 2e7, 1e8);
    // Taken after the satellites are stored, so the difference of 2 covers the check alone: one
    // line per satellite.
    const int errors = kel::test::errorLineCount();
    sufficientRTKMeasurements(100000, ctx.get(), base);
    EXPECT_TRUE(kel::test::historyContains("Unknown satSystem: 6"));
    EXPECT_TRUE(kel::test::historyContains("Unknown satSystem: 7"));
    EXPECT_EQ(kel::test::errorLineCount(), errors + 2);
    const BaseMeasSet& set = base->assembly.set;
    EXPECT_EQ(set.gpsCount + set.gloCount + set.galCount + set.bdsCount, 0);
}

// Published time and station clock by correction type.
TEST_F(AssemblyTest, PublishedTimeAndStationClock) {
    struct Case {
        const char* what;
        std::int32_t corrType;
        double time, assemblingClock;
        double publishedTime, clockRange;
        std::int32_t msJumps;  // after a published clock of 0
    };
    // For RTCM 2 the time is moved to a 5 ms step and the clock is the shift times the speed of
    // light: 12.005 - 12.0037 = 0.0013 s gives 389,730 m. A clock change of 1 ms or more counts
    // one jump with its sign, and one even for 3.5 ms; 0.1 ms counts none. For CMR the clock is
    // given and moves the time instead: 299,792.458 m adds 0.001 s.
    const Case cases[] = {
        {"RTCM 2, 3,700 us: 5 ms step", 0, 12.0037, 0.0, 12.005, 389730.1954, 1},
        {"RTCM 2, 1,000 us kept", 0, 12.0010, 0.0, 12.000, -299792.458, -1},
        {"RTCM 2, 1,099 us kept", 0, 12.001099, 0.0, 12.0, -329.4719113 * 1000.0, -1},
        {"RTCM 2, 6,000 us: 5 ms step", 0, 12.0060, 0.0, 12.005, -299792.458, -1},
        {"RTCM 2, 6,500 us: 10 ms step", 0, 12.0065, 0.0, 12.010, 1049273.603, 1},
        {"RTCM 2, 100 us: no jump", 0, 12.0001, 0.0, 12.000, -29979.2458, 0},
        {"RTCM 3 keeps time and clock", 2, 12.0037, 55.5, 12.0037, 55.5, 0},
        {"CMR moves the time by the clock", 3, 100.0, 299792.458, 100.001, 299792.458, 1},
        {"CMR, negative clock", 3, 100.0, -29979.2458, 99.9999, -29979.2458, 0},
        {"RTCM 2 variant: as RTCM 3", 1, 12.0037, 55.5, 12.0037, 55.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetBaseStation(base);
        base->corrType = c.corrType;
        base->assembly.time = c.time;
        base->assembly.set.clockRange = c.assemblingClock;
        // Called directly, past the publication decision, so an epoch without satellites is stored
        // as well.
        storeRTK(100000, ctx.get(), base);
        EXPECT_NEAR(base->epoch.time, c.publishedTime, 1e-9);
        EXPECT_NEAR(base->epoch.clockRange, c.clockRange, 1e-4);
        // For RTCM 2 the clock computed here is written back to the assembling set; for the other
        // types that set keeps the clock it had.
        EXPECT_NEAR(base->assembly.set.clockRange, c.corrType == 0 ? c.clockRange : c.assemblingClock, 1e-4);
        EXPECT_EQ(base->epoch.msJumps, c.msJumps);
    }
    EXPECT_TRUE(kel::test::historyContains("DiffCorrType not supported 1"));
    // A second RTCM 2 epoch with a clock 689,522 m lower counts one jump down.
    resetBaseStation(base);
    base->corrType = 0;
    base->assembly.time = 12.0037;
    storeRTK(100000, ctx.get(), base);
    base->assembly.time = 13.0010;
    // There is no reset between the two epochs, so msJumps accumulates: the first clock of
    // +389,730 m counts 1 up, the second of -299,792 m counts 1 down, and the sum is 0.
    storeRTK(101000, ctx.get(), base);
    EXPECT_EQ(base->epoch.msJumps, 0);
    EXPECT_NEAR(base->epoch.time, 13.0, 1e-9);
}

// rtkBase: a station with a valid position and more than 3 published
// satellites takes over unless the current one was updated at most 3 s and
// at most maxRtkAge ago.
TEST_F(AssemblyTest, RtkBaseChoice) {
    struct Case {
        const char* what;
        bool current;
        double currentAge;  // s since the current rtkBase was updated
        double maxRtkAge;
        std::uint8_t positionValid;
        int sats;
        bool takesOver;
    };
    const Case cases[] = {
        {"no rtkBase yet", false, 0, 20, 1, 4, true},
        {"current updated 2 s ago", true, 2.0, 20, 1, 4, false},
        {"current updated 3 s ago", true, 3.0, 20, 1, 4, false},
        {"current updated 3.001 s ago", true, 3.001, 20, 1, 4, true},
        {"current 2 s old, maxRtkAge 1.5 s", true, 2.0, 1.5, 1, 4, true},
        {"no valid position", false, 0, 20, 0, 4, false},
        {"3 satellites", false, 0, 20, 1, 3, false},
    };
    constexpr std::uint64_t kNow = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes a slot of the station array directly. The test relies on base being in a different
        // slot; otherwise the two stations could not be told apart.
        BaseStation* other = &ctx->bases[1];
        other->stationId = 9;
        // Update times are in milliseconds: an age of 3.001 s gives 196999, one millisecond beyond
        // the 3 s that still protect the current station.
        other->lastUpdate = kNow - static_cast<std::uint64_t>(std::llround(c.currentAge * 1000.0));
        // Set for every case, because storeRTK in the previous case may have replaced it.
        ctx->rtkBase = c.current ? other : nullptr;
        ctx->settings.maxRtkAge = c.maxRtkAge;
        resetBaseStation(base);
        base->corrType = 2;
        base->positionValid = c.positionValid;
        for (int i = 0; i < c.sats; ++i)
            addSat(&base->assembly.set, static_cast<SVID>(i + 1), SIGNAL_GPS_L1CA);
        base->assembly.time = 199.0;
        storeRTK(kNow, ctx.get(), base);
        // When the station does not take over, the earlier choice must remain, including null if
        // there was none.
        EXPECT_EQ(ctx->rtkBase, c.takesOver ? base : (c.current ? other : nullptr));
    }
}

}  // namespace
