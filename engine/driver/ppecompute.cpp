// Decoding driver: engine state allocation and initialisation order, the
// dispatch of Qbn navigation blocks by driver mode, and the decoding of one
// block into the message store. Raw pages go through the raw-frame router
// again with the pending word the frame decoder left until that word is 0,
// so every product of a frame reaches the store. SBAS message types follow
// RTCA DO-229 (type in bits 9-14 of the 250-bit message, after the 8-bit
// preamble).
#include "engine/driver/ppecompute.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(first, bytes) ((void)(first), (void)(bytes))
#define ASAN_UNPOISON_MEMORY_REGION(first, bytes) ((void)(first), (void)(bytes))
#endif

#include "engine/corrections/diffcorr_init.h"
#include "engine/driver/nav_store_dispatch.h"
#include "engine/driver/ppecompute_access.h"
#include "engine/filters/common/nav_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/models/orbit_module.h"
#include "engine/navdecode/qbn_nav_decoder.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/runtime/datum.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/platform.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/out_mux.h"
#include "engine/settings/settings_values.h"

static dbg_module_t s_dbg = {"PPECompute", "PPECompute", -1};

namespace {

// The position filters' work arena is process-wide and each engine
// initialisation points it into its own work area. A state remembers the
// binding it replaced and puts it back when it is freed, so an engine that
// outlives a shorter one (a conversion run beside a filter host, a second job
// of one process) never works in freed memory.
std::mutex g_arenaBindingsLock;
std::vector<std::pair<const PPEComputeState*, KelStackArena>> g_arenaBindings;

void rememberArenaBinding(const PPEComputeState* state) {
    const std::lock_guard<std::mutex> lock(g_arenaBindingsLock);
    g_arenaBindings.emplace_back(state, *kelstGetArena(0));
}

void restoreArenaBinding(const PPEComputeState* state) {
    const std::lock_guard<std::mutex> lock(g_arenaBindingsLock);
    for (auto it = g_arenaBindings.begin(); it != g_arenaBindings.end(); ++it) {
        if (it->first != state) continue;
        KelStackArena* arena = kelstGetArena(0);
        const auto* first = reinterpret_cast<const std::uint8_t*>(state);
        if (arena->base >= first && arena->base < first + sizeof(PPEComputeState)) *arena = it->second;
        g_arenaBindings.erase(it);
        return;
    }
}

constexpr std::uint16_t kGeoRawL1Revision0 = QbnBlock_makeId(QbnBlockNumber::GEORawL1, 0);
// A frame decoder clears one pending bit per call; more calls than bits mean
// a decoder that does not clear its word.
constexpr int kMaxPendingRoutes = 32;

PPEComputeTestHooks g_hooks = {};

// The memory of the last freed state, kept for the next creation. States
// live in pages the driver maps itself. A freed state has the pages it wrote
// cleared at once and every other page with a frame behind it (read only,
// shared after a fork) given back; the pages it never touched stay unmapped.
// So the next state reads as zero-filled as a fresh mapping, the pages the
// previous one wrote (all that a state of the same kind of run writes again)
// cost no second page fault, and a release costs what the state wrote: the
// 3-4 states of one conversion pay for their first-touch pages once. The
// spare holds no data, so a leak checker is not pointed at it.
std::mutex g_spareLock;
void* g_spareState = nullptr;
// The states in use that live in mapped memory, so a release tells them from
// the test seam's allocations whatever the seam is set to by then. Never
// destroyed: a state may be freed while the process ends.
std::vector<void*>& mappedStates() {
    static auto* const states = new std::vector<void*>();
    return *states;
}

// A state that wrote more than this is not kept: its memory goes back.
constexpr long kMaxSparePages = 4096;

// Parts whose start values a deferred creation left for their first use
// (NavEngineDriverLink::deferredParts): the correction sets with the
// external-sensor store, the station records, the filter records.
constexpr std::uint32_t kDeferredCorrectionSets = 0x1;
constexpr std::uint32_t kDeferredStations = 0x2;
constexpr std::uint32_t kDeferredFilterRecords = 0x4;

NavEngineContext& engineOf(PPEComputeState* state) { return PPEComputeDriverAccess::engine(*state); }
const NavEngineContext& engineOf(const PPEComputeState* state) {
    return PPEComputeDriverAccess::engine(*state);
}

// Calls visit(begin, bytes) for each byte range of the deferred parts named
// by parts: what initClearedDiffCorrRecords and PosFilter_initClearedRecords
// write. The work area's matrices before the RTK filters and its records
// after them; the RTK filters and the arena are written at creation.
template <class Visit>
void forEachDeferredRange(NavEngineContext* engine, std::uint32_t parts, Visit visit) {
    const auto range = [&visit](const void* first, const void* end) {
        visit(first, static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) -
                                              static_cast<const std::uint8_t*>(first)));
    };
    const auto whole = [&visit](const auto& member) { visit(&member, sizeof member); };
    DiffCorrContext& corrections = engine->diffCorrContext;
    if ((parts & kDeferredCorrectionSets) != 0) {
        whole(corrections.pairs);
        whole(engine->extSensorContext);
    }
    if ((parts & kDeferredStations) != 0) {
        whole(corrections.bases);
        whole(corrections.rtcmvBases);
    }
    if ((parts & kDeferredFilterRecords) != 0) {
        PosFilterWorkArea& work = engine->posFilterWork;
        whole(engine->posFilterState);
        whole(engine->posFilterOutput);
        range(&work, &work.rtkMain);
        range(&work.aux, &work.output + 1);
    }
}

// With the address sanitizer, the deferred parts are poisoned from the
// creation that leaves them until their completion: any access before it is
// reported where it happens. Nothing in other builds.
void fenceDeferredParts(NavEngineContext* engine, std::uint32_t parts) {
    forEachDeferredRange(
        engine, parts, [](const void* first, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(first, bytes); });
}

void openDeferredParts(NavEngineContext* engine, std::uint32_t parts) {
    forEachDeferredRange(engine, parts, [](const void* first, std::size_t bytes) {
        ASAN_UNPOISON_MEMORY_REGION(first, bytes);
    });
}

}  // namespace

void* PPECompute_allocateStateMemory() {
    if (g_hooks.allocate != nullptr) {
        void* memory = g_hooks.allocate(sizeof(PPEComputeState));
        if (memory != nullptr) std::memset(memory, 0, sizeof(PPEComputeState));
        return memory;
    }
    void* memory = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_spareLock);
        memory = std::exchange(g_spareState, nullptr);
    }
    if (memory == nullptr) memory = Platform_mapZeroedPages(sizeof(PPEComputeState));
    if (memory == nullptr) return nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_spareLock);
        mappedStates().push_back(memory);
    }
    Platform_registerLeakScanRegion(memory, sizeof(PPEComputeState));
    return memory;
}

void PPECompute_releaseStateMemory(void* memory) {
    if (memory == nullptr) return;
    {
        const std::lock_guard<std::mutex> lock(g_spareLock);
        std::vector<void*>& states = mappedStates();
        const auto it = std::find(states.begin(), states.end(), memory);
        if (it == states.end()) {
            std::free(memory);
            return;
        }
        states.erase(it);
    }
    Platform_unregisterLeakScanRegion(memory, sizeof(PPEComputeState));
    const long written = Platform_zeroWrittenPages(memory, sizeof(PPEComputeState), kMaxSparePages);
    if (written < 0 || written > kMaxSparePages) {
        Platform_unmapPages(memory, sizeof(PPEComputeState));
        return;
    }
    void* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_spareLock);
        previous = std::exchange(g_spareState, memory);
    }
    Platform_unmapPages(previous, sizeof(PPEComputeState));
}

namespace {

int assertionCount() {
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    return asserts;
}

// True when an assertion was counted since the engine's driver state was created.
bool PPECompute_assertionSince(const NavEngineContext* engine) {
    return assertionCount() > engine->driver.assertionBaseline;
}

bool PPECompute_route(SatNavDecoderStates* states, SatNavRawFrame* frame, Kel::Nav::Message* message,
                      std::int32_t* count, std::uint32_t* pending) {
    if (g_hooks.routeRawFrame != nullptr)
        return g_hooks.routeRawFrame(states, frame, message, count, pending);
    return SatNav_RouteRawFrame(states, frame, message, count, pending);
}

bool isRawFrameBlock(std::uint16_t n) {
    namespace B = QbnBlockNumber;
    switch (n) {
        case B::GPSRawCA:
        case B::GPSRawL2C:
        case B::GPSRawL5:
        case B::GALRawFNAV:
        case B::GALRawINAV:
        case B::GLORawCA:
        case B::BDSRaw:
        case B::QZSRawL1CA:
        case B::QZSRawL2C:
        case B::QZSRawL5:
            return true;
        default:
            return false;
    }
}

bool isDecodedEphemerisBlock(std::uint16_t n) {
    namespace B = QbnBlockNumber;
    switch (n) {
        case B::GALNav:
        case B::GLONav:
        case B::BDSNav:
        case B::QZSNav:
        case B::GPSNav:
        case B::GEONav:
            return true;
        default:
            return false;
    }
}

// GEORawL1 revision 0 carrying an SBAS message of type 9 or 17.
bool isDecodedSbasPage(const std::uint8_t* block) {
    const std::size_t firstWord = QbnNavLayout::kHeaderSize + QbnNavLayout::RawPage::kNavBits;
    if (QbnBlock_getId(block) != kGeoRawL1Revision0 || QbnBlock_getLength(block) < firstWord + 4)
        return false;
    const unsigned type = (Le_getU32(block + firstWord) >> 18) & 0x3F;
    return type == 9 || type == 17;
}

// One initialisation step: observer, then the assertion check.
bool PPECompute_stepFailed(const NavEngineContext* engine, const char* step) {
    if (g_hooks.afterInitStep != nullptr) g_hooks.afterInitStep(step);
    if (!PPECompute_assertionSince(engine)) return false;
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "initialisation failed at %s", step);
    return true;
}

#define PPE_INIT_STEP(call, name)                                              \
    do {                                                                       \
        call;                                                                  \
        if (PPECompute_stepFailed(engine, name)) return kPPEComputeInitFailed; \
    } while (0)

// Correction start-up; deferred: the records are left for the first use.
void PPECompute_initCorrections(NavEngineContext* engine, bool deferred) {
    if (!deferred) {
        initClearedDiffCorrProcess(&engine->diffCorrContext, &engine->extSensorContext, &engine->diffCorr,
                                   &engine->extSensor);
        return;
    }
    const bool stationsLeft = initClearedDiffCorrProcessLeavingRecords(
        &engine->diffCorrContext, &engine->extSensorContext, &engine->diffCorr, &engine->extSensor);
    // No set in use until the sets are written: the configuration step that
    // follows puts none in use, their first use puts the chosen ones in use.
    std::fill(std::begin(engine->diffCorrContext.pairInUse), std::end(engine->diffCorrContext.pairInUse),
              nullptr);
    const std::uint32_t left = kDeferredCorrectionSets | (stationsLeft ? kDeferredStations : 0);
    engine->driver.deferredParts |= left;
    fenceDeferredParts(engine, left);
}

// Filter start-up; deferred: only the arena and the RTK filters (process-wide
// set-up), the records are left for the first use.
void PPECompute_initFilters(NavEngineContext* engine, bool deferred) {
    if (!deferred) {
        PosFilter_initCleared(&engine->diffCorrContext, &engine->extSensorContext, &engine->posFilterState,
                              &engine->posFilterSpare, &engine->posFilterApriori, &engine->posFilterWork,
                              &engine->posFilterOutput);
        return;
    }
    PosFilter_initClearedArena(&engine->posFilterWork);
    engine->driver.deferredParts |= kDeferredFilterRecords;
    fenceDeferredParts(engine, kDeferredFilterRecords);
}

kel_error_t PPECompute_initEngine(NavEngineContext* engine, std::int32_t assertionBaseline,
                                  void* storePosition, std::uint32_t* storeResult, bool deferred) {
    if (engine == nullptr) return kPPEComputeNullPointer;
    SdkHal_clearErrorFlag();
    // The context lies in a zero-filled state: already clear.
    engine->driver.assertionBaseline = assertionBaseline;
    engine->driver.storePosition = storePosition;
    engine->driver.storeResult = storeResult;

    PPE_INIT_STEP(SatNav_InitDecoderStates(&engine->gpsDecoder, &engine->galDecoder, &engine->gloDecoder,
                                           &engine->bdsDecoder, &engine->qzsDecoder, &engine->decoderStates),
                  "SatNav_InitDecoderStates");
    PPE_INIT_STEP(
        SatNav_InitClearedStores(&engine->gpsStore, &engine->galStore, &engine->gloStore, &engine->sbasStore,
                                 &engine->bdsStore, &engine->qzsStore, &engine->stores),
        "SatNav_InitStores");
    PPE_INIT_STEP(PPECompute_initCorrections(engine, deferred), "initDiffCorrProcess");
    PPE_INIT_STEP(PosFilter_initConfig(&engine->posFilterConfig), "PosFilter_initConfig");
    PPE_INIT_STEP(PPECompute_initFilters(engine, deferred), "PosFilter_init");
    PosFilterLinkRecord* link = PPEComputeState_getLinkRecord(&engine->posFilterLinkHolder);
    PPE_INIT_STEP((link->output = &engine->posFilterOutput, link->state = &engine->posFilterState,
                   link->aux = &engine->posFilterWork.aux, link->navCfgArea1 = &engine->navCfgArea1),
                  "PPEComputeState_getLinkRecord");
    PPE_INIT_STEP(OM_init(nullptr), "OM_init");
    PPE_INIT_STEP((mibAntennaChanged = 1,
                   Kel::App::Mib::NavCfg::storeNetworkRTKConfig(
                       0, 1, &engine->navCfgArea1, &engine->navCfgArea2, &engine->posFilterConfig)),
                  "storeNetworkRTKConfig");
    PPE_INIT_STEP(initDiffCorrConfig(&engine->diffCorrContext), "initDiffCorrConfig");
    PPE_INIT_STEP(OutMux_init(), "OutMux_init");
    PPE_INIT_STEP(CMRParser_init(&engine->cmrParser), "CMRParser_init");
    PPE_INIT_STEP(RTCM2Parser_init(&engine->rtcm2Parser, 0), "RTCM2Parser_init");
    PPE_INIT_STEP(RTCM2Parser_init(&engine->rtcmvParser, 1), "RTCM2Parser_init variant");
    PPE_INIT_STEP(RTCM3Parser_init(&engine->rtcm3Parser), "RTCM3Parser_init");
    PPE_INIT_STEP(DiffCorrEphDecoder_init(&engine->corrEphDecoder), "DiffCorrEphDecoder_init");
    PPE_INIT_STEP(DiffCorrDecoder_init(&engine->parserTable), "DiffCorrDecoder_init");
    PPE_INIT_STEP(DiffCorrDecoder_setParser(&engine->parserTable, 3, &engine->cmrParser.head),
                  "DiffCorrDecoder_setParser 3");
    PPE_INIT_STEP(DiffCorrDecoder_setParser(&engine->parserTable, 0, &engine->rtcm2Parser.head),
                  "DiffCorrDecoder_setParser 0");
    PPE_INIT_STEP(DiffCorrDecoder_setParser(&engine->parserTable, 1, &engine->rtcmvParser.head),
                  "DiffCorrDecoder_setParser 1");
    PPE_INIT_STEP(DiffCorrDecoder_setParser(&engine->parserTable, 2, &engine->rtcm3Parser.head),
                  "DiffCorrDecoder_setParser 2");
    PPE_INIT_STEP(DiffCorrDecoder_resetParsers(&engine->parserTable), "DiffCorrDecoder_resetParsers");
    PPE_INIT_STEP(Datum_initTransforms(), "Datum_initTransforms");
    ExtError_init();
    return kPPEComputeSuccess;
}

#undef PPE_INIT_STEP

// Hands one message to the store; false when an assertion was counted.
bool PPECompute_store(NavEngineContext* engine, std::uint32_t tow, std::uint16_t week,
                      std::int8_t leapSeconds, const Kel::Nav::Message* message) {
    double spareTarget[4] = {};
    std::uint32_t spareResult = 0;
    void* position = engine->driver.storePosition != nullptr ? engine->driver.storePosition : spareTarget;
    std::uint32_t* result = engine->driver.storeResult != nullptr ? engine->driver.storeResult : &spareResult;
    store(tow, week, leapSeconds, position, message, &engine->stores, engine, result);
    return !PPECompute_assertionSince(engine);
}

kel_error_t PPECompute_createState(double valueA, double valueB, std::uint32_t mode, PPEComputeState** state,
                                   bool deferred) {
    if (state == nullptr) return kPPEComputeNullPointer;
    const int baseline = assertionCount();
    void* memory = PPECompute_allocateStateMemory();
    *state = static_cast<PPEComputeState*>(memory);
    if (memory == nullptr) {
        KEL_ASSERT(s_dbg, false, "Not Enough memory for QBN processing\n");
        return kPPEComputeInitFailed;
    }
    PPEComputeState* s = *state;
    s->callerValueA = valueA;
    s->callerValueB = valueB;
    s->mode = mode;
    s->leapSeconds = -128;
    rememberArenaBinding(s);
    const kel_error_t status =
        PPECompute_initEngine(&engineOf(s), baseline, s->storePosition, &s->storeResult, deferred);
    if (status != kPPEComputeSuccess) ExtError_deinit();
    return status;
}

}  // namespace

kel_error_t PPECompute_InitQBNBlockProcessing(double valueA, double valueB, std::uint32_t mode,
                                              PPEComputeState** state) {
    return PPECompute_createState(valueA, valueB, mode, state, false);
}

kel_error_t PPECompute_InitQBNBlockProcessingDeferred(double valueA, double valueB, std::uint32_t mode,
                                                      PPEComputeState** state) {
    return PPECompute_createState(valueA, valueB, mode, state, true);
}

void PPECompute_completeEngine(NavEngineContext* engine) {
    if (engine == nullptr || engine->driver.deferredParts == 0) return;
    const std::uint32_t parts = std::exchange(engine->driver.deferredParts, 0);
    openDeferredParts(engine, parts);
    if ((parts & kDeferredCorrectionSets) != 0)
        initClearedDiffCorrRecords(&engine->diffCorrContext, &engine->extSensorContext,
                                   (parts & kDeferredStations) != 0);
    if ((parts & kDeferredFilterRecords) != 0) {
        // The a-priori record as the creation found it: zero, like the whole
        // state, since no step before the filters' start writes it.
        const PosFilterAprioriPos aprioriAtCreation{};
        PosFilter_initClearedRecords(&engine->diffCorrContext, &engine->extSensorContext,
                                     &engine->posFilterState, &aprioriAtCreation, &engine->posFilterWork,
                                     &engine->posFilterOutput);
    }
}

NavEngineContext* PPECompute_getEngine(PPEComputeState* state) {
    if (state == nullptr) return nullptr;
    NavEngineContext* engine = &engineOf(state);
    PPECompute_completeEngine(engine);
    return engine;
}

kel_error_t PPECompute_FreeQBNBlockProcessing(PPEComputeState** state) {
    if (state == nullptr || *state == nullptr) return kPPEComputeSuccess;
    ExtError_deinit();
    restoreArenaBinding(*state);
    // The release clears what the state wrote, the parts it left included.
    openDeferredParts(&engineOf(*state), std::exchange(engineOf(*state).driver.deferredParts, 0));
    PPECompute_releaseStateMemory(*state);
    *state = nullptr;
    return kPPEComputeSuccess;
}

SatNavStore* PPECompute_getNavStores(PPEComputeState* state) {
    return state != nullptr ? &engineOf(state).stores : nullptr;
}

bool PPECompute_mayHoldEphemerides(const PPEComputeState* state, std::uint8_t svid) {
    if (state == nullptr) return true;
    const int constellation = SatNav_SvidToConstellation(svid);
    if (constellation < 0 || constellation >= 32) return true;
    return (engineOf(state).driver.storedConstellations & (std::uint32_t{1} << constellation)) != 0;
}

PosFilterLinkRecord* PPEComputeState_getLinkRecord(PosFilterLinkHolder* object) {
    return object != nullptr ? &object->link : nullptr;
}

kel_error_t PPECompute_handleNavBlock(const std::uint8_t* block, PPEComputeState* state) {
    if (block == nullptr || state == nullptr) return kPPEComputeNullPointer;
    const std::uint16_t n = QbnBlock_getNumber(block);
    if ((state->mode & kPPEComputeModeRawFrames) != 0 && (isRawFrameBlock(n) || isDecodedSbasPage(block))) {
        const kel_error_t status =
            PPECompute_decodeNavMessage(&engineOf(state), block, state->tow, state->week, state->leapSeconds,
                                        nullptr, &state->lastRawFrame, nullptr);
        if (status != kPPEComputeSuccess) return status;
    } else if ((state->mode & kPPEComputeModeDecodedEphemerides) != 0 && isDecodedEphemerisBlock(n)) {
        const kel_error_t status =
            PPECompute_decodeNavMessage(&engineOf(state), block, state->tow, state->week, state->leapSeconds,
                                        nullptr, nullptr, &state->lastMessage);
        if (status != kPPEComputeSuccess) return status;
    }
    return kPPEComputeSuccess;
}

kel_error_t PPECompute_decodeNavMessage(NavEngineContext* engine, const std::uint8_t* block,
                                        std::uint32_t tow, std::uint16_t week, std::int8_t leapSeconds,
                                        std::int32_t* produced, SatNavRawFrame* frameCopy,
                                        Kel::Nav::Message* messageCopy) {
    if (engine == nullptr || block == nullptr) return kPPEComputeNullPointer;
    SdkHal_clearErrorFlag();
    SatNavRawFrame frame;
    std::memset(&frame, 0, sizeof frame);
    Kel::Nav::Message message;
    std::memset(&message, 0, sizeof message);
    std::int32_t count = 0;

    const std::uint16_t n = QbnBlock_getNumber(block);
    if (!QbnNavDecoder_isNavBlock(n)) {
        KEL_TRACE_ERROR(s_dbg, "Unexpected QBN block: %d", static_cast<int>(n));
        if (PPECompute_assertionSince(engine)) return kPPEComputeNavDecodeFailed;
    } else if (QbnNavDecoder_isRawBlock(n)) {
        const std::int32_t filled = QbnNavDecoder_decode(block, &frame, nullptr);
        if (PPECompute_assertionSince(engine)) return kPPEComputeNavDecodeFailed;
        if (filled > 0) {
            // Each call of a frame decoder yields at most one product; the
            // pending word carries the rest to the next call with this frame.
            std::uint32_t pending = 0;
            for (int round = 0; round <= kMaxPendingRoutes; ++round) {
                std::int32_t routed = 0;
                std::memset(&message, 0, sizeof message);
                const bool gotMessage =
                    PPECompute_route(&engine->decoderStates, &frame, &message, &routed, &pending);
                if (PPECompute_assertionSince(engine)) return kPPEComputeNavDecodeFailed;
                if (gotMessage) {
                    if (routed > 0) count += routed;
                    if (!PPECompute_store(engine, tow, week, leapSeconds, &message))
                        return kPPEComputeNavDecodeFailed;
                }
                if (pending == 0) break;
                if (round == kMaxPendingRoutes)
                    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "frame of SVID %u left pending word 0x%08X",
                              static_cast<unsigned>(frame.SVID), static_cast<unsigned>(pending));
            }
        }
    } else {
        count = QbnNavDecoder_decode(block, nullptr, &message);
        if (PPECompute_assertionSince(engine)) return kPPEComputeNavDecodeFailed;
        if (count > 0 && !PPECompute_store(engine, tow, week, leapSeconds, &message))
            return kPPEComputeNavDecodeFailed;
    }

    if (produced != nullptr) *produced = count;
    if (frameCopy != nullptr) *frameCopy = frame;
    if (messageCopy != nullptr) *messageCopy = message;
    return kPPEComputeSuccess;
}

void PPECompute_setTestHooks(const PPEComputeTestHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : PPEComputeTestHooks{};
}
