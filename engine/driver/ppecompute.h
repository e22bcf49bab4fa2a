// Decoding driver: owns the whole engine state in one allocation, initialises
// every engine module inside it in a fixed order, feeds it Qbn navigation
// blocks one at a time (raw navigation pages through the frame decoders,
// decoded ephemerides straight to the message store) and frees it.
//
// Usage: PPECompute_InitQBNBlockProcessing once, PPECompute_handleNavBlock
// for every block in file order, PPECompute_getNavStores to read the
// navigation store, PPECompute_FreeQBNBlockProcessing. A driver state fails
// its operations only on engine assertions counted after its creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/driver/nav_engine_context.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/kel_error.h"

// Status words of the driver (module and submodule "PPECompute").
inline constexpr kel_error_t PPECompute_statusWord(int error, int code) {
    return Kel::Error::packWord(error, Kel::Error::kModulePPECompute, Kel::Error::kSubmodulePPECompute, 1,
                                code);
}
inline constexpr kel_error_t kPPEComputeSuccess =
    PPECompute_statusWord(0, Kel::Error::kCodeOk);  // 0x000C1080
inline constexpr kel_error_t kPPEComputeNullPointer =
    PPECompute_statusWord(1, Kel::Error::kCodeNullPointer);  // 0x800C108E
inline constexpr kel_error_t kPPEComputeInitFailed =
    PPECompute_statusWord(1, Kel::Error::kCodePPEComputeInit);  // 0x800C10C0
inline constexpr kel_error_t kPPEComputeNavDecodeFailed =
    PPECompute_statusWord(1, Kel::Error::kCodePPEComputeNavDecode);  // 0x800C10C2

// Bits of the driver mode.
inline constexpr std::uint32_t kPPEComputeModeRawFrames = 0x1;
inline constexpr std::uint32_t kPPEComputeModeDecodedEphemerides = 0x2;

struct PPEComputeState {
    double callerValueA;  // -2e10 not set; kept, read by nothing
    double callerValueB;
    std::uint32_t mode;  // kPPEComputeMode* bits

private:
    // Outside the driver's own sources the engine is reached through
    // PPECompute_getEngine, which writes what a deferred creation left, or
    // through the navigation-only accessors (PPECompute_getNavStores,
    // PPECompute_handleNavBlock).
    NavEngineContext engine;
    friend struct PPEComputeDriverAccess;

public:
    std::int8_t leapSeconds;  // -128 not available
    std::uint32_t tow;        // ms, handed to the message store
    std::uint16_t week;
    std::uint32_t storeResult;
    double storePosition[4];  // position record handed to the correction stores
    SatNavRawFrame lastRawFrame;
    Kel::Nav::Message lastMessage;
};

// Allocates and initialises a driver state; *state receives it (also when
// the initialisation fails: the caller frees it). A failed allocation gives
// kPPEComputeInitFailed and a null state.
kel_error_t PPECompute_InitQBNBlockProcessing(double valueA, double valueB, std::uint32_t mode,
                                              PPEComputeState** state);
// The same initialisation (the same steps in the same order, statuses and
// traces, the same process-wide set-up), except that the start values of the
// parts that navigation decoding never reads - the station records, the
// correction sets, the external-sensor store, the filter state, the filter
// outputs and the work matrices - stay unwritten in their zero pages until
// their first use writes them, exactly as the initialisation would have. A
// state that only decodes navigation (a stream merge) never writes them.
// Their first use is PPECompute_getEngine (or PPECompute_completeEngine) or a
// correction or sensor message reaching the message store; any other access
// to them must come after one of these. In a build with the address
// sanitizer they are poisoned until then, so a read or write before their
// first use ends the process with a report.
kel_error_t PPECompute_InitQBNBlockProcessingDeferred(double valueA, double valueB, std::uint32_t mode,
                                                      PPEComputeState** state);
// The engine of the state with every start value in place (those a deferred
// creation left are written now); null for a null state.
NavEngineContext* PPECompute_getEngine(PPEComputeState* state);
// Writes the start values a deferred creation left; nothing for an engine
// that has them all.
void PPECompute_completeEngine(NavEngineContext* engine);
// Frees the state and nulls the caller's pointer; always succeeds. The
// memory may be kept for the next creation, cleared to zero at once: nothing
// of a freed state is seen by a later one.
kel_error_t PPECompute_FreeQBNBlockProcessing(PPEComputeState** state);
// The memory behind driver states, as creation and freeing use it: a
// zero-filled block of sizeof(PPEComputeState) (the kept memory of a freed
// state when there is one; null when none can be had), and its release,
// which clears what was written and keeps the block for the next creation or
// gives it back. For measurements of the release.
void* PPECompute_allocateStateMemory();
void PPECompute_releaseStateMemory(void* memory);
// The navigation stores of the state; null for a null state.
SatNavStore* PPECompute_getNavStores(PPEComputeState* state);
// False when no message of the satellite's constellation reached the store:
// then no ephemeris of it is there. True for a null state.
bool PPECompute_mayHoldEphemerides(const PPEComputeState* state, std::uint8_t svid);
// Feeds one whole Qbn block (header first) as the mode selects.
kel_error_t PPECompute_handleNavBlock(const std::uint8_t* block, PPEComputeState* state);
// Decodes one navigation block of any of the known block numbers into the
// engine; produced, frameCopy and messageCopy may be null.
kel_error_t PPECompute_decodeNavMessage(NavEngineContext* engine, const std::uint8_t* block,
                                        std::uint32_t tow, std::uint16_t week, std::int8_t leapSeconds,
                                        std::int32_t* produced, SatNavRawFrame* frameCopy,
                                        Kel::Nav::Message* messageCopy);
// The link record inside its holding object; null for a null object.
PosFilterLinkRecord* PPEComputeState_getLinkRecord(PosFilterLinkHolder* object);

// Test seams: the allocation of a state (memory that std::free releases),
// the raw-frame router, and an observer called after each initialisation
// step with the step's name (before the step's assertion check). Null members
// keep the built-in behaviour; a null table restores it entirely.
struct PPEComputeTestHooks {
    void* (*allocate)(std::size_t size);
    bool (*routeRawFrame)(SatNavDecoderStates* states, SatNavRawFrame* frame, Kel::Nav::Message* message,
                          std::int32_t* count, std::uint32_t* pending);
    void (*afterInitStep)(const char* step);
};
void PPECompute_setTestHooks(const PPEComputeTestHooks* hooks);
