// RTK2 driver: the recent-satellite list, the filter selection, and the
// resets and gates of an epoch on a running 3 km scenario (RtkState timers,
// counters and baseline preset before the compute entries).
#include "engine/filters/rtk/rtk2_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/common/filter_names.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/stack_arena.h"
#include "tests/filters/rtk/rtk2_app_fixture.h"
#include "tests/filters/rtk/rtk2_search_cap.h"
#include "tests/support/heap_count.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

// ---------------------------------------------------------------------------
// recentSats

TEST(Rtk2RememberSat, FreeOrSameEntryFirstAndAFullListLosesItsLatestEntry) {
    RtkRecentSat list[kRtkRecentSats];
    for (RtkRecentSat& r : list) r = {0xFF, -2e10};
    rtk2RememberSat(list, 5, 100.0);
    rtk2RememberSat(list, 7, 101.0);
    rtk2RememberSat(list, 5, 102.0);  // same SVID: its entry
    EXPECT_EQ(list[0].svid, 5);
    EXPECT_EQ(list[0].time, 102.0);
    EXPECT_EQ(list[1].svid, 7);
    EXPECT_EQ(list[2].svid, 0xFF);

    // Full: entries 0..9 with times 10..19 except a time-0 retry exclusion.
    for (int i = 0; i < kRtkRecentSats; ++i) list[i] = {static_cast<std::uint8_t>(20 + i), 10.0 + i};
    list[3].time = 0.0;
    rtk2RememberSat(list, 40, 50.0);
    EXPECT_EQ(list[9].svid, 40);  // the latest (time 19) is overwritten
    EXPECT_EQ(list[9].time, 50.0);
    EXPECT_EQ(list[3].svid, 23);  // the time-0 exclusion stays
    rtk2RememberSat(list, 41, 0.0);
    EXPECT_EQ(list[9].svid, 41);  // again the latest, now time 50
}

// ---------------------------------------------------------------------------
// Epochs through the host

class Rtk2AppTest : public Rtk2AppFixture {
protected:
    // Starts the scenario (GPS, or the simulator's GPS + GLONASS sky) and
    // runs epochs 0..n-1.
    // The hook runs before each epoch.
    void runTo(
        int n, bool secondAntenna = false, bool glonass = false, const std::function<void()>& hook = [] {},
        double firstHour = Rtk2SimSetup{}.firstHour) {
        Scenario sc;
        sc.epochs = 700;
        sc.firstHour = firstHour;
        sc.secondAntenna = secondAntenna;
        if (glonass) {
            sc.glonassNavigation = env_.dir().file("glonass.15g");
            ASSERT_TRUE(writeRtk2GlonassNavigation(sc.glonassNavigation));
        }
        start(sc);
        for (int k = 0; k < n; ++k) {
            hook();
            last_ = epoch(k);
        }
        next_ = n;
    }
    // The next epoch with a hook before the compute entries; the lines it
    // traced (detail level 0 on).
    std::vector<std::string> traced(const std::function<void()>& hook) {
        const unsigned mask = g_dbgLevelMask;
        g_dbgLevelMask |= KEL_LEVEL_DETAIL0;
        const TraceCapture capture;
        last_ = epochWith(next_++, hook);
        g_dbgLevelMask = mask;
        return capture.lines();
    }
    // The same, only its FILTER RESET lines.
    std::vector<std::string> step(const std::function<void()>& hook) {
        std::vector<std::string> out;
        for (const std::string& line : traced(hook))
            if (line.find("FILTER RESET") != std::string::npos) out.push_back(line);
        return out;
    }
    static bool anyWith(const std::vector<std::string>& lines, const std::string& text) {
        return anyWith(lines, text, "");
    }
    static bool anyWith(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
        for (const std::string& l : lines)
            if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
        return false;
    }
    void SetUp() override {}
    HostEpochRecord last_{};
    int next_ = 0;
};

TEST_F(Rtk2AppTest, FilterOtherThanTheTwoDdFiltersIsRefusedAndTouchesNothing) {
    runTo(3);
    NavEngineContext& e = engine();
    auto before = std::make_unique<PosFilterOutput>(e.posFilterOutput);
    auto main = std::make_unique<RtkState>(e.posFilterWork.rtkMain);
    const int asserts = assertionCount();
    for (int filterIdx : {0, 2, 4, 5, 7}) {
        SCOPED_TRACE(filterIdx);
        EXPECT_EQ(computePosition(filterIdx, e.posFilterConfig, 1.0e9, e.posFilterWork.aux, e.posFilterState,
                                  e.posFilterOutput, e.posFilterWork),
                  kRtk2StatusBadFilter);
    }
    EXPECT_EQ(assertionCount(), asserts + 5);
    EXPECT_EQ(std::memcmp(before.get(), &e.posFilterOutput, sizeof(PosFilterOutput)), 0);
    EXPECT_EQ(std::memcmp(main.get(), &e.posFilterWork.rtkMain, sizeof(RtkState)), 0);
}

// Rows of the reset and gate table: a preset on the running, fixed MAIN DD
// filter, and what the next epoch shows.
struct GateRow {
    const char* name;
    std::function<void(Rtk2AppTest&, RtkState&, PosFilterConfig&, double)> preset;
    const char* resetText;  // "" none expected
    std::int32_t status;    // -1 not checked
    std::int32_t ionoMode;  // after the epoch; -1 not checked
    int attempt = -1;       // a fixing attempt in the epoch (1), none (0); -1 not checked
    int filterIdx = kGenKfMainDd;
    int epochs = 1;        // a reset requested at the end of an update is applied in the next epoch
    bool glonass = false;  // the GPS + GLONASS sky (more than 9 dual-frequency satellites)
    double firstHour = Rtk2SimSetup{}.firstHour;
};

// AUX1 DD's ambiguities reset, and a fix attempt in this epoch whose
// validation fails.
void failValidations(RtkState& s, PosFilterConfig& c, double t) {
    c.resetRequest[13] = 1;
    s.lastFixAttemptTime = t - 2.0;
    c.rtkNormLimit[0] = c.rtkNormLimit[1] = -1.0f;
}

// Float from now on: no ambiguity fixed and no fix attempt in this epoch.
void makeFloat(RtkState& s, double t) {
    s.fixed = 0;
    std::fill(s.ambFixedFlag, s.ambFixedFlag + s.nrAmb2 + s.nrPairStates, std::uint8_t{0});
    s.lastFixAttemptTime = t - 0.1;
}

// The open-sky supervision armed (as after a weak sky), its timer started
// 2 s ago.
void armOpenSky(RtkState& s, double t) {
    s.openSkyArmed = 1;
    s.openSkySince = t - 2.0;
}

TEST_F(Rtk2AppTest, ResetsAndGatesOfAnEpoch) {
    const GateRow rows[] = {
        // The time step is formed in double: in float both times would round
        // to multiples of 128 s at this epoch (about 1.13e9 s).
        {"300.5 s without an update",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) {
             s.lastUpdateTime = t - 300.5;
             s.lastPredictTime = s.lastUpdateTime;
         },
         "(timeout)", 0, -1},
        {"300 s without an update",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) {
             s.lastUpdateTime = t - 300.0;
             s.lastPredictTime = s.lastUpdateTime;
         },
         "", -1, -1},
        {"user request", [](Rtk2AppTest&, RtkState&, PosFilterConfig& c, double) { c.resetRequest[3] = 1; },
         "(user request)", 0, -1},
        {"base type word changed",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double) { s.baseStationTag = 11; },
         "(base station change)", 0, -1},
        {"baseline 49,995 m keeps the mode",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double) { s.baselineLength = 49995.0; }, "", 0, 1},
        {"baseline 50,001 m selects HIGH",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double) { s.baselineLength = 50001.0; },
         "(new iono mode)", 0, 2},
        {"fixed-only off the 0.5-s grid",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig& c, double t) {
             c.modeFlags |= kModeRtkFixedOnly;
             s.fixed = 0;
             s.lastFixAttemptTime = t - 0.3;
         },
         "", kRtk2StatusNotFixed, -1},
        {"fixed-only on the grid",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig& c, double t) {
             c.modeFlags |= kModeRtkFixedOnly;
             s.fixed = 0;
             s.lastFixAttemptTime = t - 1.0;
         },
         "", 0, -1},
        {"baseline 49,989 m from HIGH gives MODERATE",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double) {
             s.ionoMode = 2;
             s.baselineLength = 49989.0;
         },
         "(new iono mode)", 0, 1},
        {"baseline 0",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double) {
             s.baseline[0] = s.baseline[1] = s.baseline[2] = 0.0;
         },
         "", kRtk2StatusNoBase, -1},
        {"BASE ZD not run",
         [](Rtk2AppTest& f, RtkState&, PosFilterConfig&, double) {
             f.enginePublic().posFilterState.filterData[0].solType = 16;
         },
         "", kRtk2StatusNotEnoughMeas, -1},
        // Nine dual-frequency satellites, eight fixed: attempts 0.499 s apart.
        {"fix attempt 0.5 s after the last",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { s.lastFixAttemptTime = t - 0.5; }, "", 0,
         -1, 1},
        {"no fix attempt 0.45 s after the last",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { s.lastFixAttemptTime = t - 0.45; }, "",
         0, -1, 0},
        // Counted with each group's reference satellite. The GPS + GLONASS
        // sky at 23.75 h: 14 dual-frequency satellites, 13 fixed (A = 13,
        // B = 1), so attempts 0.999 s apart.
        {"fix attempt 1 s after the last under 13 fixed satellites",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { s.lastFixAttemptTime = t - 1.0; }, "", 0,
         -1, 1, kGenKfMainDd, 1, true},
        {"no fix attempt 0.95 s after the last under 13 fixed satellites",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { s.lastFixAttemptTime = t - 0.95; }, "",
         0, -1, 0, kGenKfMainDd, 1, true},
        // The same sky at 4 h: 18 dual-frequency satellites, 16 fixed
        // (A = 16, B = 2), so attempts 1.999 s apart.
        {"fix attempt 2 s after the last under 16 fixed satellites",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { s.lastFixAttemptTime = t - 2.0; }, "", 0,
         -1, 1, kGenKfMainDd, 1, true, 4.0},
        {"no fix attempt 1.95 s after the last under 16 fixed satellites",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { s.lastFixAttemptTime = t - 1.95; }, "",
         0, -1, 0, kGenKfMainDd, 1, true, 4.0},
        // The base ZD filter compares the base record with the last one it saw.
        {"new station id",
         [](Rtk2AppTest& f, RtkState&, PosFilterConfig&, double) {
             f.enginePublic().posFilterState.activeBase()->stationId = 13;
         },
         "(base station change)", 0, -1},
        {"base moved 0.1 m",
         [](Rtk2AppTest& f, RtkState&, PosFilterConfig&, double) {
             f.enginePublic().posFilterState.activeBase()->reference.l1.phaseCentre.x += 0.1;
         },
         "(base station change)", 0, -1},
        {"base moved 0.09 m",
         [](Rtk2AppTest& f, RtkState&, PosFilterConfig&, double) {
             f.enginePublic().posFilterState.activeBase()->reference.l1.phaseCentre.x += 0.09;
         },
         "", 0, -1},
        // Low-noise phase and four fixed satellites or fewer for over 360 s.
        {"staircase over 360 s",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) {
             makeFloat(s, t);
             s.staircaseSince = t - 361.0;
         },
         "(staircase reset)", 0, -1, -1, kGenKfMainDd, 2},
        {"staircase for 359 s",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) {
             makeFloat(s, t);
             s.staircaseSince = t - 359.0;
         },
         "", 0, -1, -1, kGenKfMainDd, 2},
        // AUX1 DD (G2) between the rover's two antennas; a negative norm limit
        // fails every validation.
        {"G2 float over 120 s",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig& c, double t) {
             failValidations(s, c, t);
             s.floatSince = t - 121.0;
         },
         "(long RTK float period)", 0, -1, 1, kGenKfAux1Dd, 2},
        {"G2 float for 119 s",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig& c, double t) {
             failValidations(s, c, t);
             s.floatSince = t - 119.0;
         },
         "", 0, -1, 1, kGenKfAux1Dd, 2},
        // The attempt in the epoch of the ambiguity reset is not counted (the
        // filter was fixed when the epoch began).
        {"five failed G2 validations",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig& c, double t) {
             failValidations(s, c, t);
             s.normTestFailCount = 4;
         },
         "(norm test failed x times)", 0, -1, 1, kGenKfAux1Dd, 3},
        {"four failed G2 validations",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig& c, double t) {
             failValidations(s, c, t);
             s.normTestFailCount = 3;
         },
         "", 0, -1, 1, kGenKfAux1Dd, 3},
        // Armed by a weak sky (preset), then float under more than 9
        // dual-frequency satellites for over 0.999 s.
        {"open sky",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) {
             makeFloat(s, t);
             armOpenSky(s, t);
         },
         "(open sky reset)", 0, -1, -1, kGenKfMainDd, 2, true},
        {"open sky with 9 satellites",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) {
             makeFloat(s, t);
             armOpenSky(s, t);
         },
         "", 0, -1, -1, kGenKfMainDd, 2},
        {"open sky while fixed",
         [](Rtk2AppTest&, RtkState& s, PosFilterConfig&, double t) { armOpenSky(s, t); }, "", 0, -1, -1,
         kGenKfMainDd, 2, true},
    };
    for (const GateRow& row : rows) {
        SCOPED_TRACE(row.name);
        const bool aux = row.filterIdx == kGenKfAux1Dd;
        runTo(
            5, aux, row.glonass, [] {}, row.firstHour);
        RtkState& state = aux ? engine().posFilterWork.rtkAux1 : main();
        ASSERT_EQ(state.fixed, 1);
        if (aux) {
            ASSERT_EQ(state.rtk2Mode, kRtkModeG2);
        }
        ASSERT_EQ(main().ionoMode, 1);  // MODERATE below 49,990 m
        const double t = state.epochTime + 1.0;
        double attemptTime = 0.0;
        std::vector<std::string> lines = step([&] { row.preset(*this, state, engine().posFilterConfig, t); });
        attemptTime = state.lastFixAttemptTime;
        for (int k = 1; k < row.epochs; ++k) {
            const std::vector<std::string> more = step([] {});
            lines.insert(lines.end(), more.begin(), more.end());
        }
        const char* filter = aux ? "RTK AUX1" : "RTK MAIN";
        if (row.resetText[0] != '\0') {
            EXPECT_TRUE(anyWith(lines, filter, row.resetText))
                << (lines.empty() ? "no reset" : lines.front());
        } else {
            EXPECT_FALSE(anyWith(lines, filter, "")) << lines.front();
        }
        if (row.status >= 0) {
            EXPECT_EQ(last_.filter[row.filterIdx].status, row.status);
        }
        if (row.ionoMode >= 0) {
            EXPECT_EQ(main().ionoMode, row.ionoMode);
        }
        if (row.attempt >= 0) {
            EXPECT_EQ(attemptTime == t, row.attempt == 1);
        }
        EXPECT_EQ(state.initialised, 1);
    }
}

// The base-type setting (the GLONASS code-phase-bias mode of the correction
// settings) overrides the base record's type word: 1 to 4 give 11, 9, 4 and
// 3, other values leave the word. A change resets MAIN DD once.
TEST_F(Rtk2AppTest, BaseTypeSettingOverridesTheTypeWordAndAChangeResetsOnce) {
    runTo(5);
    NavEngineContext& e = engine();
    ASSERT_EQ(e.posFilterOutput.diffCorr, &e.diffCorrContext);
    struct Case {
        std::int32_t setting;
        std::int32_t type;
    };
    const Case cases[] = {{1, 11}, {2, 9}, {3, 4}, {4, 3}, {0, 3}, {5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::int32_t before = e.posFilterState.activeBase()->corrSourceType;
        const std::vector<std::string> lines =
            step([&] { e.diffCorrContext.settings.codePhaseBiasMode = c.setting; });
        EXPECT_EQ(e.posFilterState.activeBase()->corrSourceType, c.type);
        EXPECT_EQ(anyWith(lines, "RTK MAIN", "(base station change)"), c.type != before);
        EXPECT_EQ(main().baseStationTag, c.type);
        EXPECT_TRUE(step([] {}).empty());
    }
    // From the setting: "Base Station Code Phase Bias" 3, the first fixed
    // model, is mode 2.
    const std::int32_t setting = bcpMode;
    const std::vector<std::string> lines = step([&] {
        bcpMode = 3;
        initDiffCorrConfig(&e.diffCorrContext);
    });
    bcpMode = setting;
    EXPECT_EQ(e.posFilterState.activeBase()->corrSourceType, 9);
    EXPECT_TRUE(anyWith(lines, "RTK MAIN", "(base station change)"));
}

// A fixing attempt on tied float ambiguities (tests/filters/rtk/rtk2_search_cap.h)
// of the GPS + GLONASS sky runs the search to its iteration limit and leaves
// the arena as it was.
TEST_F(Rtk2AppTest, AnAttemptOnTiedAmbiguitiesStopsAtTheIterationLimit) {
    // Float: every ambiguity takes part in the search.
    runTo(5, false, true, [this] { engine().posFilterConfig.modeFlags |= kModeRtkFloatOnly; });
    RtkState& s = main();
    const int n = tieAmbiguities(s);
    ASSERT_GE(n, 20);  // 2^n equal norms
    std::printf("%d tied ambiguities\n", n);
    const KelStackArena* arena = kelstGetArena(0);
    const std::uint32_t used = arena->used;
    const PosFilterConfig& c = engine().posFilterConfig;
    const unsigned mask = g_dbgLevelMask;
    g_dbgLevelMask |= KEL_LEVEL_DETAIL0;
    const TraceCapture capture;
    fixAttempt(s, engine().posFilterState, kGenKfMainDd, c.rtkNormLimit[0], c.rtkAdopScale[0]);
    g_dbgLevelMask = mask;
    long iterations = -1;
    for (const std::string& line : capture.lines()) iterations = std::max(iterations, searchIterations(line));
    EXPECT_EQ(iterations, kRtk2SearchIterationLimit);
    EXPECT_EQ(arena->used, used);
}

// The arena's peak during epochs whose fixing attempt runs the wide-lane
// norm test (its "WLFIX QUALITY" lines), on the GPS + GLONASS sky.
TEST_F(Rtk2AppTest, ArenaPeakOfAnAttemptThatReachesTheWideLaneTest) {
    runTo(0, false, true);
    KelStackArena* arena = kelstGetArena(0);
    std::uint32_t peak = 0;
    int wideLaneTests = 0;
    for (int k = 0; k < 5; ++k) {
        const double lastAttempt = main().lastFixAttemptTime;
        // The high-water mark counts from the compute entries of this epoch.
        const std::vector<std::string> lines = traced([&] { arena->highWater = arena->used; });
        if (!anyWith(lines, "WLFIX QUALITY")) continue;
        EXPECT_NE(main().lastFixAttemptTime, lastAttempt);
        ++wideLaneTests;
        peak = std::max(peak, arena->highWater);
    }
    ASSERT_GT(wideLaneTests, 0);
    EXPECT_LE(peak, kPosFilterArenaBytes);
    std::printf("arena peak of an attempt with the wide-lane test: %u of %u bytes (%d attempts)\n", peak,
                kPosFilterArenaBytes, wideLaneTests);
}

TEST_F(Rtk2AppTest, NoActiveBaseBeforeTheFirstInitialisationGivesStatus8) {
    Scenario sc;
    start(sc);
    const HostEpochRecord r = epochWith(0, [&] { engine().posFilterState.activeBase() = nullptr; });
    EXPECT_EQ(r.filter[3].status, kRtk2StatusNoDiffCorr);
}

// Every epoch and every failure exit leaves arena 0 as it found it; an
// allocation failed inside the time or measurement update takes the
// immediate-reset exit (reason 4, status 6).
TEST_F(Rtk2AppTest, ArenaFailuresTakeTheResetExitAndFreeEverything) {
    runTo(5);
    const KelStackArena* arena = kelstGetArena(0);
    int resetExits = 0;
    for (std::uint32_t k = 1; k <= 60; ++k) {
        const std::uint32_t used = arena->used;
        const std::vector<std::string> lines = step([&] { kelstFailAllocationForTests(k); });
        kelstFailAllocationForTests(0x7FFFFFFF);
        EXPECT_EQ(arena->used, used) << "failure at allocation " << k;
        if (last_.filter[3].status == kRtk2StatusTooManyOutliers &&
            anyWith(lines, "(RAIM failed after update step)"))
            ++resetExits;
    }
    EXPECT_GT(resetExits, 0);
}

// Arena use of the whole host epoch with MAIN DD running and fixing: back to
// its post-start-up value after every epoch, the peak within the arena, and
// no heap allocation by the compute entries after the first epoch.
TEST_F(Rtk2AppTest, ArenaReturnsAfterEveryEpochAndTheHeapIsNotUsed) {
    Scenario sc;
    sc.epochs = 40;
    start(sc);
    const KelStackArena* arena = kelstGetArena(0);
    const std::uint32_t startUp = arena->used;
    long computeAllocations = 0;
    for (int k = 0; k < sc.epochs; ++k) {
        long before = 0;
        epochWith(k, [&] { before = heapAllocations(); });
        if (k > 0) computeAllocations += heapAllocations() - before;
        EXPECT_EQ(arena->used, startUp) << k;
    }
    EXPECT_EQ(main().fixed, 1);
    EXPECT_EQ(computeAllocations, 0) << "the compute entries took from the heap";
    EXPECT_LE(arena->highWater, kPosFilterArenaBytes);
    std::printf("arena: %u bytes after start-up, peak %u of %u\n", startUp, arena->highWater,
                kPosFilterArenaBytes);
}

}  // namespace
}  // namespace kel::test
