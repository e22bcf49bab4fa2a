// Deferred creation of a decoding-driver state: the same steps, statuses
// and process-wide set-up as the creation, the parts that navigation
// decoding never reads left in untouched zero pages while blocks are
// decoded, and at their first use - through the engine accessor or the
// first message of each class the store takes (RTCM 3, RTCM 2, its variant,
// CMR, IMU) - every byte of the state as the creation would have written it
// (failed creations and stations restored from non-volatile data included).
// With the address sanitizer, a read of those parts before their first use
// ends the process with its report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/corrections/diffcorr_store.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute.h"
#include "engine/models/ext_sensor.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/corrections/cmr_writer.h"
#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_writers.h"
#include "tests/corrections/rtcmv_message_builder.h"
#include "tests/navdecode/nav_block_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kNotSet = -2e10;
constexpr std::uint32_t kMode = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
constexpr kel_error_t kSuccess = 0x000C1080u;
constexpr kel_error_t kInitFailed = 0x800C10C0u;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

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

// The engine of a state as it lies, without the first use that
// PPECompute_getEngine makes: found from its navigation stores. For the
// addresses of the parts a deferred creation left, the parts it wrote, and
// the reads the fence must catch.
NavEngineContext* engineInPlace(PPEComputeState* state) {
    static_assert(std::is_standard_layout_v<NavEngineContext>);
    return reinterpret_cast<NavEngineContext*>(
        reinterpret_cast<std::uint8_t*>(PPECompute_getNavStores(state)) - offsetof(NavEngineContext, stores));
}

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

enum class FirstUse { EngineAccessor, Rtcm3, Rtcm2, Rtcmv, Cmr, Imu };

struct FirstUseCase {
    const char* name;
    FirstUse use;
};

// Rover time of the messages: week 2000, an hour into it (s of week 345600),
// and the message time a minute later (Z-count 100 of 0.6 s).
constexpr std::uint16_t kRoverWeek = 2000;
constexpr std::uint32_t kRoverTowMs = 345600000;
constexpr unsigned kZCount = 100;
constexpr std::uint32_t kMessageTowMs = kRoverTowMs + 60500;

// The 32-bit words of an RTCM 2 message as the parser takes them.
Bytes wordBytes(const rtcm2test::Message& m) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.words.data());
    return Bytes(b, b + 4 * m.words.size());
}

// The first frame of a class and the slot of the parser table that takes it:
// the RTCM 3 example station (1005), an RTCM 2 type 1 correction, a variant
// type 44 orbit and clock correction, a CMR location.
struct SlotFrame {
    int slot;
    Bytes bytes;
    unsigned messageClass;
};

SlotFrame firstFrame(FirstUse use) {
    switch (use) {
        case FirstUse::Rtcm3: {
            const rtcm3test::Frame f = rtcm3test::write1005(rtcm3test::exampleArp());
            return {2, Bytes(f.bytes.begin(), f.bytes.begin() + f.length()), Kel::Nav::MESSAGE_CLASS_RTCM3};
        }
        case FirstUse::Rtcm2: {
            rtcm2test::Header h;
            h.type = 1;
            h.stationId = 0x2A5;
            h.zCount = kZCount;
            rtcm2test::MessageBuilder b(h, rtcm2test::messageFirstCode(1));
            put(b, rtcm2test::Dgnss{.satellite = 5, .prc = 120, .rrc = -3, .iod = 10});
            return {0, wordBytes(b.finish()), Kel::Nav::MESSAGE_CLASS_RTCM2};
        }
        case FirstUse::Rtcmv: {
            rtcm2test::MessageBuilder b =
                rtcmvtest::builder(44, -1, rtcmvtest::HeaderWords{0, 0x2A5, kZCount});
            put(b, rtcmvtest::WaCorrection{.iode = 8, .dx = 20, .prn = 5, .dy = -7, .dz = 3, .dt = 40});
            return {1, wordBytes(b.finish()), Kel::Nav::MESSAGE_CLASS_RTCMV};
        }
        case FirstUse::Cmr: {
            cmrtest::Location l;
            l.head.station = 3;
            l.head.epochMs = 60500;
            l.x = -1882182840;  // mm
            l.y = -4464343660;
            l.z = 4136557100;
            return {3, cmrtest::writeLocation(l).bytes, Kel::Nav::MESSAGE_CLASS_CMR};
        }
        default:
            return {-1, {}, 0};
    }
}

// The first message of a class through the state's parser table (the IMU
// message, which no parser of the table gives, as decoded), then the store.
void feedFirstMessage(PPEComputeState* state, FirstUse use) {
    NavEngineContext* engine = engineInPlace(state);
    auto message = std::make_unique<Kel::Nav::Message>();
    std::memset(static_cast<void*>(message.get()), 0, sizeof *message);
    if (use == FirstUse::Imu) {
        IMUMeasRecord records[2] = {};
        for (std::uint8_t kind = 0; kind < 2; ++kind) {
            records[kind].kind = kind;
            records[kind].model = 3;
            records[kind].retainedValue = -2e10f;
        }
        message->id = Kel::Nav::MessageId::kImuMeasurements;
        std::memcpy(message->payload, records, sizeof records);
    } else {
        const SlotFrame frame = firstFrame(use);
        CorrParser* parser = engine->parserTable.parsers[frame.slot];
        std::int32_t size = 0;
        ASSERT_TRUE(parser->decode(parser, frame.bytes.data(), static_cast<std::int32_t>(frame.bytes.size()),
                                   message.get(), &size));
        ASSERT_EQ(Kel::Nav::Message_getClass(message->id), frame.messageClass);
    }
    store(kMessageTowMs, kRoverWeek, -128, state->storePosition, message.get(), &engine->stores, engine,
          &state->storeResult);
}

class DeferredFirstUse : public DeferredStateTest, public ::testing::WithParamInterface<FirstUseCase> {};

// A run that decodes, then uses the engine's other parts: until that use
// the deferred parts keep their untouched pages; from it - the accessor or
// the first message of any class the store takes - the state reads byte for
// byte as one created whole that went the same way.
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
    const NavEngineContext& e = *engineInPlace(deferred.state);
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
        PosFilterAprioriPos& apriori = engineInPlace(s)->posFilterApriori;
        apriori.latitude = 0.7;  // rad
        apriori.longitude = -2.0;
        apriori.height = 1500.0;  // m
    }

    if (GetParam().use == FirstUse::EngineAccessor) {
        EXPECT_EQ(PPECompute_getEngine(deferred.state), engineInPlace(deferred.state));
    } else {
        feedFirstMessage(whole.state, GetParam().use);
        feedFirstMessage(deferred.state, GetParam().use);
    }
    for (std::size_t off : differences(whole.state, deferred.state))
        ADD_FAILURE() << "byte offset " << off << " differs from the whole creation";
    EXPECT_EQ(PPECompute_getEngine(deferred.state), engineInPlace(deferred.state)) << "written once";
    EXPECT_TRUE(differences(whole.state, deferred.state).empty());
}

INSTANTIATE_TEST_SUITE_P(Uses, DeferredFirstUse,
                         ::testing::Values(FirstUseCase{"EngineAccessor", FirstUse::EngineAccessor},
                                           FirstUseCase{"Rtcm3Message", FirstUse::Rtcm3},
                                           FirstUseCase{"Rtcm2Message", FirstUse::Rtcm2},
                                           FirstUseCase{"RtcmVariantMessage", FirstUse::Rtcmv},
                                           FirstUseCase{"CmrMessage", FirstUse::Cmr},
                                           FirstUseCase{"ImuMessage", FirstUse::Imu}),
                         [](const ::testing::TestParamInfo<FirstUseCase>& info) { return info.param.name; });

// With the address sanitizer, each part a deferred creation left is
// unreadable until its first use: a read before it ends the process with
// the sanitizer's report; after it the same places hold their start values.
TEST_F(DeferredStateTest, ReadOfALeftPartBeforeItsFirstUseIsReported) {
    if (!kAddressSanitizer) GTEST_SKIP() << "needs a build with the address sanitizer (scripts/test.sh)";
    StateGuard deferred;
    ASSERT_EQ(create(true, deferred).status, kSuccess);
    NavEngineContext* e = engineInPlace(deferred.state);
    struct Read {
        const char* part;
        const void* first;
    };
    const Read reads[] = {
        {"network station record", &e->diffCorrContext.rtcmvBases[3].stationId},
        {"station record", &e->diffCorrContext.bases[0].stationId},
        {"correction set", &e->diffCorrContext.pairs[1][1]},
        {"external-sensor store", &e->extSensorContext.status[0]},
        {"filter state", &e->posFilterState.qaFilter},
        {"filter output", &e->posFilterOutput.solution[0]},
        {"work matrix", &e->posFilterWork.designBlock},
        {"work records", &e->posFilterWork.aux},
    };
    for (const Read& r : reads)
        EXPECT_DEATH(static_cast<void>(*static_cast<const volatile std::uint8_t*>(r.first)),
                     "use-after-poison")
            << r.part;
    ASSERT_EQ(PPECompute_getEngine(deferred.state), e);
    EXPECT_EQ(e->diffCorrContext.rtcmvBases[3].stationId, -1);
    EXPECT_EQ(e->diffCorrContext.bases[0].stationId, -1);
    EXPECT_EQ(e->diffCorrContext.pairInUse[0], &e->diffCorrContext.pairs[0][0]);
    EXPECT_EQ(e->extSensorContext.status[0].model, kExtSensorModelEmpty);
    EXPECT_EQ(e->posFilterOutput.solution[0].solType, kPosFilterNoSolType);
}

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
        engineInPlace(deferred.state)->driver.assertionBaseline =
            engineInPlace(whole.state)->driver.assertionBaseline;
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
    const DiffCorrContext& corrections = engineInPlace(deferred.state)->diffCorrContext;
    EXPECT_EQ(corrections.rtcmvBases[1].stationId, 102);
    EXPECT_EQ(corrections.rtcmvBases[2].stationId, -1);
    EXPECT_EQ(presentPagesOf(corrections.pairs), 0);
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
