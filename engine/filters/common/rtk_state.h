// State of one RTK2 double-difference filter: the registry that maps
// {constellation, SVID, signal type} to state slots, the layout of the state
// vector, the UD-factorised estimate with its buffers, the skip arrays, the
// reference satellites and positions, and the timers and flags of the reset
// logic.
//
// State vector, kinds in this order: position corrections (0..2), velocity
// (3..5), GLONASS front-end biases (one per GLONASS signal slot), in LIGHT
// mode the code states (registry selector 1) and the ionosphere states (one
// per satellite slot), then the carrier ambiguities (registry selector 2).
// A state index is its index within its kind plus the kind's start; -1 stays
// -1 (the accessors of those indices: rtk/rtk_state_access.h).
//
// Buffers come from the work-space arena (workspace_ud_frames.h) in a fixed order and
// are released by rtkStateFreeBuffers in the reverse order. Arena blocks are
// only 4-byte aligned: each double array takes 4 bytes more and starts at
// the block's first 8-byte-aligned address.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_tables.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/kel_kalman.h"
#include "engine/runtime/signals.h"

inline constexpr int kRtkStateSlots = Kel::Nav::kGenericStateMaxStates;
inline constexpr int kRtkRecentSats = 10;
inline constexpr int kRtkNoSlotSvids = kSvidBeiDou.last + 1;
static_assert(kRtkNoSlotSvids == 198);
inline constexpr int kRtkGroups = Kel::Nav::kGenericStateMaxGroups;
inline constexpr int kRtkMaxPairStates = Kel::Nav::kGenericStateMaxStates;
inline constexpr int kRtkFebSlots = 4;
inline constexpr int kRtkMaxShapes = 8;
inline constexpr std::uint8_t kRtkNone = 0xFF;
inline constexpr std::int32_t kRtkModeG2 = 0;
inline constexpr std::int32_t kRtkModeLight = 1;
inline constexpr int kRtkFirstFebIndex = 6;
inline constexpr int kRtkDynStates = 6;

// Constellation of each carrier band.
extern const std::int32_t kRtkBandConstellation[kRtkCarrierBands];

// RtkState::ionoMode of high ionospheric activity.
inline constexpr std::int32_t kIonoHigh = 2;

// A state record of the registry; starts with the registry's own fields.
struct RtkStateSlot {
    Kel::Nav::GenericStateSlot base;
    std::uint8_t signalEntry;     // measurement signal index that fed the state last (0xFF unknown)
    std::uint8_t ambReset;        // re-initialise the ambiguity this epoch
    std::uint8_t newAmb;          // ambiguity (re)initialised this epoch
    double sdOffset;              // single-difference offset (-2e10 unknown)
    std::uint8_t contCounter[2];  // continuity counters at the two receivers (0xFF unknown)
    std::uint8_t occluded;
    std::uint8_t reappeared;
    double occludedSince;  // epoch time, -2e10 unknown
};

struct RtkRefSat {
    std::uint8_t svid;    // 0xFF none
    std::uint8_t signal;  // 0xFF none
    std::uint8_t hasFixedAmb;
};

struct RtkRecentSat {
    std::uint8_t svid;  // 0xFF free
    double time;        // -2e10 unknown
};

// Registry selectors: the code states (LIGHT mode) and the carrier
// ambiguities.
inline constexpr int kSelectorCode = 1;
inline constexpr int kSelectorAmb = 2;

// pendingReset values.
inline constexpr std::int32_t kRtkNoPendingReset = 0;
inline constexpr std::int32_t kRtkPendingAmbReset = 1;
inline constexpr std::int32_t kRtkPendingFullReset = 2;

struct RtkSavedWideLane {
    std::uint8_t svid;
    float value;
};

struct RtkState {
    RtkStateSlot slots[kRtkStateSlots];
    Kel::Nav::GenericState genState;
    Kel::Nav::ShapeParams shapeParams;
    std::int32_t rtk2Mode;  // kRtkModeG2, kRtkModeLight
    std::int32_t roverFilterIdx;
    std::int32_t baseFilterIdx;
    std::int32_t posIdx[3];
    std::int32_t velIdx[3];
    std::int32_t febIdx[kRtkFebSlots];  // by GLONASS signal slot, -1 none
    double baseXyz[3];                  // ECEF m
    double baseLlh[3];                  // rad, rad, m
    double roverXyz[3];
    double roverLlh[3];
    double roverVel[3];
    double baseline[3];  // roverXyz - baseXyz
    Kel::Nav::Estimate estimate;
    float* valueBuf;
    float* dqBuf;
    float* uqBuf;
    Kel::Nav::KelVector variance;
    Kel::Nav::KelVector noiseD;
    Kel::Nav::KelMatrix noiseU;
    Kel::Nav::KelVector noiseDiag;
    Kel::Nav::KelVector residualVar;
    int* skipAll;  // array starts (entry -1), backward form
    int* skipAmb2;
    int* skipAmb1Sat;
    int* skipNonAmb2;
    RtkRefSat refSat[kRtkCarrierBands];
    std::uint8_t* ambFixedFlag;  // nrAmb2 ambiguity flags, then nrPairStates pair flags
    std::uint8_t fixed;
    double* satElevation;  // nrSats, rad; 8-byte aligned inside its block
    double* satElevationBase;
    void* satElevationBlock;  // arena blocks behind the two arrays
    void* satElevationBaseBlock;
    std::uint8_t noSlotSeen[kRtkNoSlotSvids];
    std::int32_t noSlotCount[kRtkGroups];
    std::uint8_t stateSetChanged;
    double epochTime;
    double lastUpdateTime;
    double lastPredictTime;
    double lastFixAttemptTime;
    double noiseFactorTime;
    double lastResetTime;
    RtkRecentSat recentSats[kRtkRecentSats];
    std::int32_t bandFixState[kRtkCarrierBands];
    RtkSavedWideLane savedWideLanes[kRtkMaxPairStates];
    std::int32_t nrSavedWideLanes;
    std::int32_t ionoMode;  // 0 LOW, 1 MODERATE, 2 HIGH (kIonoHigh)
    std::int32_t baseStationTag;
    double baselineLength;  // m
    std::uint8_t vrs;
    std::int32_t pendingReset;  // 0 none, 1 ambiguities, 2 full
    std::uint8_t pendingResetKeepFEB;
    std::int32_t pendingResetReason;
    std::int32_t normTestFailCount;
    double floatSince;
    double floatSinceFixQuality;
    std::int32_t measUsage[kRtkCarrierBands];
    std::uint8_t openSkyArmed;
    double openSkySince;
    double staircaseSince;
    std::int32_t staircaseCount;
    std::uint8_t lowNoisePhase;
    float auxClockOffset;  // s, -2e10 unknown
    std::uint8_t initialised;
    // Configuration and layout, fixed by rtkStateInit.
    std::int32_t nrSatsGPS, nrSatsGLO, nrSatsBDS, nrSatsGAL;
    std::int32_t maxSatsPerGroup;
    std::int32_t nrSats;
    std::int32_t nrSigsGPS, nrSigsGLO, nrSigsBDS, nrSigsGAL;
    std::int32_t nrSel1States, nrSel2States, nrAmbStates;
    std::int32_t nrDynStates;
    std::int32_t nrFEBStates;
    std::int32_t nrNonAmbStates;
    std::int32_t reservedModeCounts[2];
    std::int32_t nrAmb1Sel;
    std::int32_t nrAmb1Sats;
    std::int32_t nrSpareStates;
    std::int32_t nrAmb1SatStates;
    std::int32_t nrAmb2;
    std::int32_t nrPairStates;
    std::int32_t nrStates;
    std::int32_t nrAmb2Blocks;
    std::int32_t nrPairs;
    std::int32_t nrBlocksBeforeAmb2;
    std::int32_t nrAmbBlocks;
    std::int32_t nrBlocks;
    std::int32_t ambVecStart1;
    std::int32_t ambVecStart2;
    std::int32_t pairFlagStart;
    std::int32_t startNonAmb;
    std::int32_t startFEB;
    std::int32_t startReserved;
    std::int32_t startSel1;
    std::int32_t startSats;
    std::int32_t startReserved2[2];
    std::int32_t startAmb1Sat;
    std::int32_t startAmb2;
    std::int32_t blockStartSel1;
    std::int32_t blockStartSats;
    std::int32_t blockStartReserved[2];
    std::int32_t blockStartAmb2;
};

// Set-up. Tables are indexed by constellation code 0..6 (satSlots, sigSlots)
// or signal type 0..33; pairMask is 34 x 34 (element i * 34 + k).
void rtk2AppInit(std::int32_t mode, bool withFEB, RtkState& state);
// rtk2AppInit for a work-space arena whose free memory is all zero: the
// buffers taken from it are not cleared again.
void rtk2AppInitOverClearedArena(std::int32_t mode, bool withFEB, RtkState& state);
void rtkStateInit(const int satSlots[Kel::Nav::kGenericStateConstellations],
                  const int sigSlots[Kel::Nav::kGenericStateConstellations],
                  const int sigToSlot[SIGNAL_TYPE_COUNT], const std::uint8_t sel1Mask[SIGNAL_TYPE_COUNT],
                  const std::uint8_t sel2Mask[SIGNAL_TYPE_COUNT],
                  const std::uint8_t pairMask[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT], std::int32_t mode,
                  bool withFEB, RtkState& state);
void initShapeParams(RtkState& state);
// Returns the number of block kinds: 4 LIGHT, 2 G2, 0 (assertion "not
// supported") for another mode or G2 with GPS alone.
std::int32_t initBlockParam(const RtkState& state, Kel::Nav::BlockParam& out);
// Copies src into dst (same layout); dst keeps its buffers and ionoMode.
void rtkStateCopy(RtkState& dst, const RtkState& src);
void rtkStateFreeBuffers(RtkState& state);

// Slot callbacks of the registry.
bool rtkStateSlotIsAssigned(const Kel::Nav::GenericStateSlot* slot);
void rtkStateSlotAssign(Kel::Nav::GenericStateSlot* slot, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal);
void rtkStateSlotClear(Kel::Nav::GenericStateSlot* slot);
void rtkStateSlotMarkForRemoval(Kel::Nav::GenericStateSlot* slot);
