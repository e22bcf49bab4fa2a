// Deferred creation of a decoding-driver state: the same steps, statuses
// and process-wide set-up as the creation, the parts that navigation
// decoding never reads left in untouched zero pages while blocks are
// decoded, and at their first use - through the engine accessor or a
// correction message reaching the store - every byte of the state as the
// creation would have written it (failed creations and stations restored
// from non-volatile data included).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/diffcorr_store.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_writers.h"
#include "tests/navdecode/nav_block_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kNotSet = -2e10;
constexpr std::uint32_t kMode = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
constexpr kel_error_t kSuccess = 0x000C1080u;
constexpr kel_error_t kInitFailed = 0x800C10C0u;

class DeferredStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);  // every line into the history
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
    }
    void TearDown() override {
        PPECompute_setTestHooks(nullptr);
        setBaseNVReader(nullptr);
        unsetenv("KEL_TRACELEVEL");
    }

    kel::test::ScopedUserEnv env;
};

struct StateGuard {
    PPEComputeState* state = nullptr;
    ~StateGuard() { PPECompute_FreeQBNBlockProcessing(&state); }
};

// The next state is made in a fresh mapping that no page of it was ever
// touched in: the memory kept from a freed state is taken together with a
// fresh mapping, then released first, so the untouched mapping is kept.
void keepOnlyAFreshMapping() {
    void* kept = PPECompute_allocateStateMemory();
    void* fresh = PPECompute_allocateStateMemory();
    PPECompute_releaseStateMemory(kept);
    PPECompute_releaseStateMemory(fresh);
}

// Pages with a frame behind them among the pages that lie wholly inside
// [begin, begin + bytes) (/proc/self/pagemap, bit 63: page present); -1
// when the map cannot be read.
long presentPagesInside(const void* begin, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + page - 1) / page;
    const std::uintptr_t end = (start + bytes) / page;
    if (end <= first) return 0;
    std::vector<std::uint64_t> entries(end - first);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const auto wanted = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    const ssize_t got = pread(fd, entries.data(), static_cast<std::size_t>(wanted),
                              static_cast<off_t>(first * sizeof(std::uint64_t)));
    close(fd);
    if (got != wanted) return -1;
    long present = 0;
    for (std::uint64_t e : entries) present += (e >> 63) & 1u;
    return present;
}

template <class T>
long presentPagesOf(const T& member) {
    return presentPagesInside(&member, sizeof member);
}

// Byte offsets of the 8-byte words in which two states differ, other than
// a pointer into each state itself at the same place; at most five.
std::vector<std::size_t> differences(const PPEComputeState* a, const PPEComputeState* b) {
    const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
    const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
    const auto startA = reinterpret_cast<std::uintptr_t>(a);
    const auto startB = reinterpret_cast<std::uintptr_t>(b);
    std::vector<std::size_t> out;
    static_assert(sizeof(PPEComputeState) % 8 == 0);
    for (std::size_t off = 0; off < sizeof(PPEComputeState) && out.size() < 5; off += 8) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, pa + off, 8);
        std::memcpy(&wb, pb + off, 8);
        if (wa == wb) continue;
        const bool selfPointers = wa >= startA && wa < startA + sizeof(PPEComputeState) && wb >= startB &&
                                  wb < startB + sizeof(PPEComputeState) && wa - startA == wb - startB;
        if (!selfPointers) out.push_back(off);
    }
    return out;
}

// The work-space arena as a state's creation leaves it, its buffer as an
// offset into the state.
struct ArenaView {
    std::uint32_t initialised, capacity, used, highWater, refused;
    std::ptrdiff_t baseInState;
    bool operator==(const ArenaView&) const = default;
};

ArenaView arenaOf(const PPEComputeState* state) {
    const KelStackArena* a = kelstGetArena(0);
    return {a->initialised,
            a->capacity,
            a->used,
            a->highWater,
            kelstRefusedCount(a),
            static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(a->base) -
                                        reinterpret_cast<std::uintptr_t>(state))};
}

std::vector<std::string> g_steps;
std::string g_failAt;

void recordStep(const char* step) {
    g_steps.emplace_back(step);
    if (g_failAt == step) {
        static dbg_module_t rec = {"Test", "Test", -1};
        KEL_ASSERT(rec, false, "injected assertion in %s", step);
    }
}

struct Created {
    kel_error_t status;
    std::vector<std::string> steps;
    ArenaView arena;
};

Created create(bool deferred, StateGuard& g) {
    g_steps.clear();
    PPEComputeTestHooks hooks{};
    hooks.afterInitStep = recordStep;
    PPECompute_setTestHooks(&hooks);
    const kel_error_t status =
        deferred ? PPECompute_InitQBNBlockProcessingDeferred(kNotSet, kNotSet, kMode, &g.state)
                 : PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, kMode, &g.state);
    PPECompute_setTestHooks(nullptr);
    return {status, g_steps, arenaOf(g.state)};
}

// Navigation blocks of four constellations, decoded ephemerides and raw
// pages.
std::vector<Bytes> navigationBlocks() {
    using namespace navtest;
    Block galPage(4023, 44);
    galPage.time(345600000, kWeek).u8(6, 75).u8(7, 1).u8(9, 17).u8(11, 3).u32(12, 0x8B000000u);
    return {gpsNav(5891, 5, 345600, 10, 352800).finish(), galNav(75, 2, 40, 352000, 352800).finish(),
            gloNav().finish(), geoNav(126, 354000).finish(), galPage.finish()};
}

// The RTCM 3 example station (1005) through the state's parser table and
// message store, as a correction stream reaches them.
void feedStationMessage(PPEComputeState* state) {
    const rtcm3test::Frame frame = rtcm3test::write1005(rtcm3test::exampleArp());
    auto message = std::make_unique<Kel::Nav::Message>();
    std::int32_t size = 0;
    CorrParser* parser = state->engine.parserTable.parsers[2];
    ASSERT_TRUE(parser->decode(parser, frame.bytes.data(), frame.length(), message.get(), &size));
    store(345600000, 2100, -128, state->storePosition, message.get(), &state->engine.stores, &state->engine,
          &state->storeResult);
}

enum class FirstUse { EngineAccessor, StationMessage };

struct FirstUseCase {
    const char* name;
    FirstUse use;
};

class DeferredFirstUse : public DeferredStateTest, public ::testing::WithParamInterface<FirstUseCase> {};

// A run that decodes, then uses the engine's other parts: until that use
// the deferred parts keep their untouched pages; from it the state reads
// byte for byte as one created whole that went the same way.
TEST_P(DeferredFirstUse, SeesTheValuesOfTheWholeCreation) {
    const std::vector<Bytes> blocks = navigationBlocks();
    StateGuard whole;
    const Created wholeCreation = create(false, whole);
    ASSERT_EQ(wholeCreation.status, kSuccess);
    for (const Bytes& b : blocks) ASSERT_EQ(PPECompute_handleNavBlock(b.data(), whole.state), kSuccess);

    keepOnlyAFreshMapping();
    StateGuard deferred;
    const Created deferredCreation = create(true, deferred);
    ASSERT_EQ(deferredCreation.status, kSuccess);
    EXPECT_EQ(deferredCreation.steps, wholeCreation.steps);
    EXPECT_EQ(deferredCreation.arena, wholeCreation.arena) << "the process-wide arena is set up alike";
    for (const Bytes& b : blocks) ASSERT_EQ(PPECompute_handleNavBlock(b.data(), deferred.state), kSuccess);

    // Decoded alike, while the parts the decoding never reads were never touched.
    std::uint16_t iod = 0xFFFF;
    EXPECT_TRUE(SatNav_GetBestEphemeris(PPECompute_getNavStores(deferred.state), 5,
                                        navtest::kWeekStart + 350000, 0xFFFFFFFFu, &iod, 1, nullptr,
                                        nullptr));
    EXPECT_EQ(iod, 10);
    const NavEngineContext& e = deferred.state->engine;
    EXPECT_EQ(presentPagesOf(e.diffCorrContext.rtcmvBases), 0);
    EXPECT_EQ(presentPagesOf(e.diffCorrContext.pairs), 0);
    EXPECT_EQ(presentPagesOf(e.posFilterState.measEpoch), 0);
    EXPECT_EQ(presentPagesOf(e.posFilterState.qaFilter), 0);
    EXPECT_EQ(presentPagesOf(e.posFilterOutput), 0);
    EXPECT_EQ(presentPagesOf(e.posFilterWork.designBlock), 0);
    EXPECT_EQ(e.diffCorrContext.leapSeconds, -128) << "the store reads it for every message";

    // A position written into the a-priori record before the first use: the
    // start values still come from the record as the creation found it.
    for (PPEComputeState* s : {whole.state, deferred.state}) {
        s->engine.posFilterApriori.latitude = 0.7;  // rad
        s->engine.posFilterApriori.longitude = -2.0;
        s->engine.posFilterApriori.height = 1500.0;  // m
    }

    switch (GetParam().use) {
        case FirstUse::EngineAccessor:
            EXPECT_EQ(PPECompute_getEngine(deferred.state), &deferred.state->engine);
            break;
        case FirstUse::StationMessage:
            feedStationMessage(whole.state);
            feedStationMessage(deferred.state);
            break;
    }
    for (std::size_t off : differences(whole.state, deferred.state))
        ADD_FAILURE() << "byte offset " << off << " differs from the whole creation";
    EXPECT_EQ(PPECompute_getEngine(deferred.state), &deferred.state->engine) << "written once";
    EXPECT_TRUE(differences(whole.state, deferred.state).empty());
}

INSTANTIATE_TEST_SUITE_P(Uses, DeferredFirstUse,
                         ::testing::Values(FirstUseCase{"EngineAccessor", FirstUse::EngineAccessor},
                                           FirstUseCase{"StationMessage", FirstUse::StationMessage}),
                         [](const ::testing::TestParamInfo<FirstUseCase>& info) { return info.param.name; });

// An assertion after a step fails both creations there, after the same
// steps; the first use of the failed deferred state writes what the steps
// that ran would have written, and nothing of the steps that did not run.
TEST_F(DeferredStateTest, FailedCreationLeavesWhatTheStepsThatRanWrote) {
    for (const char* step :
         {"initDiffCorrProcess", "PosFilter_init", "initDiffCorrConfig", "Datum_initTransforms"}) {
        g_failAt = step;
        StateGuard whole;
        const Created wholeCreation = create(false, whole);
        keepOnlyAFreshMapping();
        StateGuard deferred;
        const Created deferredCreation = create(true, deferred);
        g_failAt.clear();
        EXPECT_EQ(wholeCreation.status, kInitFailed) << step;
        EXPECT_EQ(deferredCreation.status, kInitFailed) << step;
        EXPECT_EQ(deferredCreation.steps, wholeCreation.steps) << step;
        EXPECT_EQ(deferredCreation.steps.back(), step);
        // Each state counts the assertions after its own creation: the later
        // one started after the earlier one's.
        deferred.state->engine.driver.assertionBaseline = whole.state->engine.driver.assertionBaseline;
        PPECompute_getEngine(deferred.state);
        for (std::size_t off : differences(whole.state, deferred.state))
            ADD_FAILURE() << step << ": byte offset " << off << " differs from the whole creation";
    }
}

// Stations restored from non-volatile data: traced at creation as before,
// their records written then; the rest waits for the first use.
BaseNVRecord g_stored[2] = {{101, -1882182.84, -4464343.66, 4136557.10},
                            {102, 1114104.60, -4850729.71, 3975521.46}};
int readTwoStations(BaseNVRecord* records, int capacity) {
    const int n = capacity < 2 ? capacity : 2;
    for (int i = 0; i < n; ++i) records[i] = g_stored[i];
    return 2;
}

int restoreLinesInHistory() {
    std::string line(300, '\0');
    int cursor = -1;
    int found = 0;
    while (dbg_GetHistoryLine(&cursor, static_cast<int>(line.size()), line.data()) > 0)
        found += std::strstr(line.c_str(), "NVDATA IN: base=") != nullptr ? 1 : 0;
    return found;
}

TEST_F(DeferredStateTest, StationsRestoredAtCreation) {
    setBaseNVReader(readTwoStations);
    StateGuard whole;
    ASSERT_EQ(create(false, whole).status, kSuccess);
    const int afterWhole = restoreLinesInHistory();
    EXPECT_EQ(afterWhole, 2);
    keepOnlyAFreshMapping();
    StateGuard deferred;
    ASSERT_EQ(create(true, deferred).status, kSuccess);
    EXPECT_EQ(restoreLinesInHistory(), afterWhole + 2);
    EXPECT_EQ(deferred.state->engine.diffCorrContext.rtcmvBases[1].stationId, 102);
    EXPECT_EQ(deferred.state->engine.diffCorrContext.rtcmvBases[2].stationId, -1);
    EXPECT_EQ(presentPagesOf(deferred.state->engine.diffCorrContext.pairs), 0);
    PPECompute_getEngine(deferred.state);
    for (std::size_t off : differences(whole.state, deferred.state))
        ADD_FAILURE() << "byte offset " << off << " differs from the whole creation";
}

TEST_F(DeferredStateTest, NullState) {
    EXPECT_EQ(PPECompute_InitQBNBlockProcessingDeferred(kNotSet, kNotSet, kMode, nullptr), 0x800C108Eu);
    EXPECT_EQ(PPECompute_getEngine(nullptr), nullptr);
    PPECompute_completeEngine(nullptr);
}

}  // namespace
