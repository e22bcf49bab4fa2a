// RTK2 filter state: default layout, initialisation, copy and release of the
// buffers, block shape and the registry's slot callbacks.
#include "engine/filters/common/rtk_state.h"

#include <cstddef>
#include <cstring>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

// Sets up, copies and releases the state of an RTK2 filter. A set-up zeroes the RtkState, hooks
// the slot callbacks below into the registry, derives the state-vector layout from the registry's
// counts and then takes buffers of exactly those sizes from the arena. Shape parameters are a
// separate step that reads the finished layout. Copying moves contents between two states of equal
// layout while each keeps its own buffers, and releasing returns the arena blocks in the reverse
// order of their allocation.
static dbg_module_t s_dbg = {"PosFilt", "sysmodel", -1};

// Band:                                                  GPS L1, L2, GLO L1, L2, GAL E1, E5, BDS B1, B2/B3
const std::int32_t kRtkBandConstellation[kRtkCarrierBands] = {0, 0, 3, 3, 1, 1, 4, 4};

namespace {

constexpr int kConstellations = kGenericStateConstellations;

// The cast holds only because base is the first member of RtkStateSlot, so both share one address.
// The registry hands the callbacks a GenericStateSlot pointer, and this is the way back to the RTK
// fields behind it.
RtkStateSlot* rtkSlot(GenericStateSlot* slot) { return reinterpret_cast<RtkStateSlot*>(slot); }

// Runs on assign and on clear, so a slot given to another satellite does not inherit the offset,
// counters or occlusion history of the previous one. 0xFF marks the unknown entries because 0 is a
// valid signal index and counter value.
void setRtkDefaults(RtkStateSlot* s) {
    s->signalEntry = kRtkNone;
    s->ambReset = 0;
    s->newAmb = 0;
    s->sdOffset = UNKNOWN_VALUE;
    s->contCounter[0] = kRtkNone;
    s->contCounter[1] = kRtkNone;
    s->occluded = 0;
    s->reappeared = 0;
    s->occludedSince = UNKNOWN_VALUE;
}

// Returns the memory as the arena gives it, without a start value. Blocks are only 4-byte aligned,
// so T must not need more than that; doubles go through allocDoubles.
template <typename T>
T* allocArray(int count) {
    return static_cast<T*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(count) * sizeof(T)));
}

// A float array that reads as zero; arenaCleared: the arena's free memory
// is zero already.
float* allocClearedFloats(int count, bool arenaCleared) {
    float* p = allocArray<float>(count);
    if (p != nullptr && !arenaCleared) std::memset(p, 0, static_cast<std::size_t>(count) * sizeof(float));
    return p;
}

// A double array of count entries at the first 8-byte-aligned address of a
// block 4 bytes longer; *block receives the block for its release.
double* allocDoubles(int count, void** block) {
    *block = rtk2ToolsAlloc(static_cast<std::uint32_t>(count) * sizeof(double) + sizeof(float));
    if (*block == nullptr) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(*block);
    // Rounds up to a multiple of 8. A block at 0x1004 gives 0x1008, which uses up the 4 extra
    // bytes; a block at 0x1000 is used from its start.
    const std::uintptr_t aligned = (address + alignof(double) - 1) & ~std::uintptr_t{alignof(double) - 1};
    return reinterpret_cast<double*>(aligned);
}

// Needs the counts and starts from setLayout. The order of the allocations is mirrored in
// rtkStateFreeBuffers, so a buffer added here needs its release at the matching place there. Only
// the float buffers are cleared; the int, flag and elevation arrays come from the arena as they
// are.
void allocBuffers(RtkState& s, bool arenaCleared) {
    const int n = s.nrStates;
    s.skipAll = allocArray<int>(n + kSkipExtra);
    s.skipAmb2 = allocArray<int>(s.nrAmb2 + kSkipExtra);
    s.skipAmb1Sat = allocArray<int>(s.nrAmb1SatStates + kSkipExtra);
    s.skipNonAmb2 = allocArray<int>(s.startAmb2 + kSkipExtra);
    s.valueBuf = allocClearedFloats(n, arenaCleared);
    s.dqBuf = allocClearedFloats(n, arenaCleared);
    // UQ is unit upper triangular but is stored as a full n by n square: 100 states take 10000
    // floats. rtkStateCopy relies on the same size.
    s.uqBuf = allocClearedFloats(n * n, arenaCleared);
    float* varianceBuf = allocClearedFloats(n, arenaCleared);

    // These three descriptors are only temporary: estimateInit sets up s.estimate from them, while
    // the buffers behind them stay reachable through valueBuf, dqBuf and uqBuf for copy and
    // release.
    KelVector value{};
    KelVector dq{};
    KelMatrix uq{};
    vectorInit(&value, kVectorPlain, n, s.valueBuf);
    vectorAttachSkipVector(&value, s.skipAll);
    vectorInit(&dq, kVectorPlain, n, s.dqBuf);
    vectorAttachSkipVector(&dq, s.skipAll);
    matrixInit(&uq, kMatrixUnitUpper, n, n, s.uqBuf);
    matrixAttachSkipVectors(&uq, s.skipAll, s.skipAll);
    vectorInit(&s.variance, kVectorPlain, n, varianceBuf);
    vectorAttachSkipVector(&s.variance, s.skipAll);
    estimateInit(&value, &dq, &uq, s.skipAll, &s.estimate);

    // The noise and residual arrays are sized by the ambiguity vector, not by the state vector. It
    // holds the selector 1 states first and the selector 2 states from ambVecStart2 on.
    const int a = s.nrAmbStates;
    vectorInit(&s.noiseD, kVectorPlain, a, allocClearedFloats(a, arenaCleared));
    matrixInit(&s.noiseU, kMatrixUnitUpper, a, a, allocClearedFloats(a * a, arenaCleared));
    vectorInit(&s.noiseDiag, kVectorPlain, a, allocClearedFloats(a, arenaCleared));
    vectorInit(&s.residualVar, kVectorPlain, a, allocClearedFloats(a, arenaCleared));

    // One array for two uses: the flags of the single ambiguities come first, those of the pairs
    // start at pairFlagStart, which equals nrAmb2.
    s.ambFixedFlag = allocArray<std::uint8_t>(s.nrAmb2 + s.nrPairStates);
    s.satElevation = allocDoubles(s.nrSats, &s.satElevationBlock);
    s.satElevationBase = allocDoubles(s.nrSats, &s.satElevationBaseBlock);
}

// Reads the registry and nrFEBStates and nrSpareStates, so all of these must be set before. With
// two GLONASS biases there are 6 + 2 = 8 non-ambiguity states. In LIGHT mode the code states then
// start at 8, the ionosphere states at 8 + nrSel1States, and the ambiguities nrSats further on; in
// G2 mode the ambiguities start at 8 directly.
void setLayout(RtkState& s, const int satSlots[], const int sigSlots[], std::int32_t mode) {
    const GenericState* reg = &s.genState;
    s.nrSatsGPS = satSlots[CONSTELLATION_GPS];
    s.nrSatsGLO = satSlots[CONSTELLATION_GLONASS];
    s.nrSatsBDS = satSlots[CONSTELLATION_BEIDOU];
    s.nrSatsGAL = satSlots[CONSTELLATION_GALILEO];
    s.nrSats = s.nrSatsGPS + s.nrSatsGLO + s.nrSatsBDS + s.nrSatsGAL;
    // The GPS slot count stands for the width of every group and becomes blockWidth in
    // initBlockParam. The default layout has 12 slots in each of its four constellations.
    s.maxSatsPerGroup = s.nrSatsGPS;
    s.nrSigsGPS = sigSlots[CONSTELLATION_GPS];
    s.nrSigsGLO = sigSlots[CONSTELLATION_GLONASS];
    s.nrSigsBDS = sigSlots[CONSTELLATION_BEIDOU];
    s.nrSigsGAL = sigSlots[CONSTELLATION_GALILEO];

    s.nrSel1States = genericStateGetNrStates(reg, kSelectorCode);
    s.nrSel2States = genericStateGetNrStates(reg, kSelectorAmb);
    // Counts the code states in both modes, although the state vector contains them only in LIGHT
    // mode. nrAmbStates can therefore exceed the number of selector states found in the state
    // vector; nrAmbBlocks and nrBlocks differ in the same way.
    s.nrAmbStates = s.nrSel1States + s.nrSel2States;
    s.nrDynStates = kRtkDynStates;
    s.nrNonAmbStates = kRtkDynStates + s.nrFEBStates + s.nrSpareStates;

    const bool light = mode == kRtkModeLight;
    const int sel1Blocks = genericStateGetNrBlocks(reg, kSelectorCode);
    const int groups = genericStateGetNrGroups(reg);
    s.nrAmb1Sel = light ? s.nrSel1States : 0;
    s.nrAmb1Sats = light ? s.nrSats : 0;
    s.nrAmb1SatStates = s.nrAmb1Sel + s.nrAmb1Sats;
    s.nrBlocksBeforeAmb2 = light ? sel1Blocks + groups : 0;

    s.nrAmb2 = s.nrSel2States;
    s.nrPairStates = genericStateGetNrPairStates(reg);
    s.nrPairs = genericStateGetNrPairs(reg);
    s.nrStates = s.nrAmb1SatStates + s.nrAmb2 + s.nrNonAmbStates;
    s.nrAmb2Blocks = genericStateGetNrBlocks(reg, kSelectorAmb);
    s.nrBlocks = s.nrBlocksBeforeAmb2 + s.nrAmb2Blocks;
    s.nrAmbBlocks = sel1Blocks + s.nrAmb2Blocks;

    s.ambVecStart1 = 0;
    s.ambVecStart2 = s.nrSel1States;
    s.pairFlagStart = s.nrAmb2;
    s.startNonAmb = 0;
    s.startFEB = s.nrFEBStates > 0 ? kRtkFirstFebIndex : -1;
    // A start of -1 marks a kind that the mode does not have. Check for it before adding an index
    // within the kind, since the sum would otherwise point at a state of another kind.
    s.startReserved = light ? 0 : -1;
    s.startSel1 = light ? s.nrNonAmbStates : -1;
    s.startSats = light ? s.startSel1 + s.nrSel1States : -1;
    s.startReserved2[0] = s.startReserved2[1] = -1;
    s.startAmb1Sat = light ? s.nrNonAmbStates : -1;
    s.startAmb2 = s.nrNonAmbStates + s.nrAmb1SatStates;
    s.blockStartSel1 = light ? 0 : -1;
    s.blockStartSats = light ? sel1Blocks : -1;
    s.blockStartReserved[0] = s.blockStartReserved[1] = -1;
    s.blockStartAmb2 = light ? sel1Blocks + groups : 0;
}

// Index within a kind plus the kind's start; -1 when either is absent.
}  // namespace

// ---------------------------------------------------------------------------
// Slot callbacks

bool rtkStateSlotIsAssigned(const GenericStateSlot* slot) {
    // One identifier at 0xFF is enough to make the slot count as unassigned.
    return slot->constellation != kRtkNone && slot->svid != kRtkNone && slot->signal != kRtkNone;
}

void rtkStateSlotAssign(GenericStateSlot* slot, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal) {
    genericStateSlotAssign(slot, constellation, svid, signal);
    setRtkDefaults(rtkSlot(slot));
}

void rtkStateSlotClear(GenericStateSlot* slot) {
    genericStateSlotClear(slot);
    setRtkDefaults(rtkSlot(slot));
}

// Withdraws the pending ambiguity actions of a slot that is about to go. Unlike rtkStateSlotClear
// it does not reset the offset, continuity counters and occlusion fields itself.
void rtkStateSlotMarkForRemoval(GenericStateSlot* slot) {
    RtkStateSlot* s = rtkSlot(slot);
    genericStateSlotMarkForRemoval(slot);
    s->ambReset = 0;
    s->newAmb = 0;
    s->reappeared = 0;
}

// ---------------------------------------------------------------------------
// Set-up

namespace {

void initRtkState(const int satSlots[kConstellations], const int sigSlots[kConstellations],
                  const int sigToSlot[SIGNAL_TYPE_COUNT], const std::uint8_t sel1Mask[SIGNAL_TYPE_COUNT],
                  const std::uint8_t sel2Mask[SIGNAL_TYPE_COUNT],
                  const std::uint8_t pairMask[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT], std::int32_t mode,
                  bool withFEB, RtkState& state, bool arenaCleared) {
    // Also wipes the buffer pointers of an earlier set-up. rtkStateFreeBuffers can release those
    // blocks only if it is called before this point.
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    GenericStateSlot* slotPointers[kRtkStateSlots];
    // The callbacks must be in place before genericStateInit receives the slots, because the
    // memset has left them null.
    for (int i = 0; i < kRtkStateSlots; ++i) {
        GenericStateSlot& b = state.slots[i].base;
        b.isAssigned = rtkStateSlotIsAssigned;
        b.assign = rtkStateSlotAssign;
        b.clear = rtkStateSlotClear;
        b.markForRemoval = rtkStateSlotMarkForRemoval;
        slotPointers[i] = &b;
    }
    // The zeroed entries would read as satellite 0 at time 0, so free entries need their explicit
    // markers.
    for (RtkRecentSat& r : state.recentSats) {
        r.svid = kRtkNone;
        r.time = UNKNOWN_VALUE;
    }
    state.nrSavedWideLanes = 0;
    genericStateInit(satSlots, sigSlots, sigToSlot, sel1Mask, sel2Mask, pairMask, slotPointers,
                     &state.genState);

    state.rtk2Mode = mode;
    for (int k = 0; k < 3; ++k) {
        state.posIdx[k] = k;
        state.velIdx[k] = 3 + k;
    }
    state.initialised = 0;
    for (std::int32_t& f : state.febIdx) f = -1;
    state.nrFEBStates = 0;
    if (withFEB) {
        for (int t = 0; t < SIGNAL_TYPE_COUNT; ++t) {
            const int slot = sigToSlot[t];
            // Gives one bias state to each GLONASS signal slot, not to each signal type. The
            // default layout maps L1CA to slot 0 and both L2P and L2CA to slot 1: slots 0 and 1
            // get states 6 and 7, and the L2 type met second is skipped because its slot already
            // has an index.
            if (kSignalTypeInfo[t].constellation != CONSTELLATION_GLONASS || sel2Mask[t] == 0 || slot < 0 ||
                slot >= 2 || state.febIdx[slot] >= 0)
                continue;
            state.febIdx[slot] = kRtkFirstFebIndex + state.nrFEBStates++;
        }
    }
    state.nrSpareStates = 0;
    // The layout has to follow genericStateInit and the bias count, and the buffers have to follow
    // the layout, because each step takes its sizes from the one before.
    setLayout(state, satSlots, sigSlots, mode);
    allocBuffers(state, arenaCleared);
}

void initRtk2App(std::int32_t mode, bool withFEB, RtkState& state, bool arenaCleared) {
    static constexpr int kSatSlots[kConstellations] = {12, 12, 0, 12, 12, 0, 0};
    static constexpr int kSigSlots[kConstellations] = {2, 2, 0, 2, 2, 0, 0};
    static constexpr SignalType kSlot0[] = {SIGNAL_GPS_L1CA, SIGNAL_GLONASS_L1CA, SIGNAL_GALILEO_E1BC,
                                            SIGNAL_BEIDOU_B1I};
    // Second signal of each first signal: the pairs of one satellite.
    struct SlotPair {
        SignalType first;
        SignalType second;
    };
    static constexpr SlotPair kSlot1[] = {
        {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P},          {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C},
        {SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P},  {SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2CA},
        {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E6BC}, {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A},
        {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5B},  {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5ALTBOC},
        {SIGNAL_BEIDOU_B1I, SIGNAL_BEIDOU_B2I},     {SIGNAL_BEIDOU_B1I, SIGNAL_BEIDOU_B3I},
    };
    int sigToSlot[SIGNAL_TYPE_COUNT];
    std::uint8_t sel1[SIGNAL_TYPE_COUNT] = {};
    std::uint8_t sel2[SIGNAL_TYPE_COUNT] = {};
    std::uint8_t pairs[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT] = {};
    // 0 is a valid slot, so types outside the two tables need -1 to stay unmapped.
    for (int& v : sigToSlot) v = -1;
    for (SignalType t : kSlot0) {
        sigToSlot[t] = 0;
        // First signals feed both selectors, second signals only the ambiguity selector. The code
        // selector is filled in G2 mode as well; setLayout decides whether its states enter the
        // state vector.
        sel1[t] = 1;
        sel2[t] = 1;
    }
    for (const SlotPair& p : kSlot1) {
        // Several second signals share slot 1, for example four Galileo types, so a satellite has
        // one second-signal slot whichever of them is tracked.
        sigToSlot[p.second] = 1;
        sel2[p.second] = 1;
        // Row is the first signal, column the second: B1I (27) with B2I (28) sets element 27 * 34
        // + 28 = 946. The reverse element stays 0.
        pairs[p.first * SIGNAL_TYPE_COUNT + p.second] = 1;
    }
    initRtkState(kSatSlots, kSigSlots, sigToSlot, sel1, sel2, pairs, mode, withFEB, state, arenaCleared);
}

}  // namespace

void rtk2AppInit(std::int32_t mode, bool withFEB, RtkState& state) {
    initRtk2App(mode, withFEB, state, false);
}

// The caller vouches for the zeroed arena. With leftovers in it, the estimate, variance and noise
// buffers would start with arbitrary values.
void rtk2AppInitOverClearedArena(std::int32_t mode, bool withFEB, RtkState& state) {
    initRtk2App(mode, withFEB, state, true);
}

void rtkStateInit(const int satSlots[kConstellations], const int sigSlots[kConstellations],
                  const int sigToSlot[SIGNAL_TYPE_COUNT], const std::uint8_t sel1Mask[SIGNAL_TYPE_COUNT],
                  const std::uint8_t sel2Mask[SIGNAL_TYPE_COUNT],
                  const std::uint8_t pairMask[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT], std::int32_t mode,
                  bool withFEB, RtkState& state) {
    initRtkState(satSlots, sigSlots, sigToSlot, sel1Mask, sel2Mask, pairMask, mode, withFEB, state, false);
}

std::int32_t initBlockParam(const RtkState& state, BlockParam& out) {
    // GPS is counted without a look at its slots; the other three count only if they have
    // satellite slots. The default layout gives 4 groups.
    const int groups = 1 + (state.nrSatsGLO > 0) + (state.nrSatsBDS > 0) + (state.nrSatsGAL > 0);
    std::int32_t kinds = 0;
    int shapes = 0;
    if (state.rtk2Mode == kRtkModeLight || (state.rtk2Mode == kRtkModeG2 && groups >= 2)) {
        kinds = state.rtk2Mode == kRtkModeLight ? 4 : 2;
        shapes = 2 * groups;
    } else {
        KEL_ASSERT(s_dbg, false, "not supported");
    }
    out.leadStates = state.nrNonAmbStates;
    out.blockWidth = state.maxSatsPerGroup;
    out.firstBlockCount = state.nrBlocksBeforeAmb2;
    out.secondBlockCount = state.nrAmb2Blocks;
    out.measBlockCount = state.nrAmbBlocks;
    out.spare = state.nrPairs;
    out.groupCount = shapes;
    // The first half of the shapes gets 1 block, the second half 2. Four groups give 8 shapes with
    // 1, 1, 1, 1, 2, 2, 2, 2, which is exactly kRtkMaxShapes. An unsupported mode leaves shapes at
    // 0, so no entry is written.
    for (int i = 0; i < shapes; ++i) out.groupBlocks[i] = i < groups ? 1 : 2;
    return kinds;
}

// Call it after the set-up: it reads the finished layout, and until then shapeParams holds the
// zeros of the initial memset.
void initShapeParams(RtkState& state) {
    state.shapeParams.nrBlockKinds = initBlockParam(state, state.shapeParams.blockParam);
}

void rtkStateCopy(RtkState& dst, const RtkState& src) {
    std::memcpy(static_cast<void*>(dst.slots), src.slots, sizeof dst.slots);
    // The registry was set up with the addresses of its own state's slots, so its assignments are
    // transferred by a call instead of a byte copy.
    genericStateCopyAssignments(&dst.genState, &src.genState);
    dst.shapeParams = src.shapeParams;
    dst.rtk2Mode = src.rtk2Mode;
    dst.roverFilterIdx = src.roverFilterIdx;
    dst.baseFilterIdx = src.baseFilterIdx;
    std::memcpy(dst.posIdx, src.posIdx, sizeof dst.posIdx);
    std::memcpy(dst.velIdx, src.velIdx, sizeof dst.velIdx);
    std::memcpy(dst.febIdx, src.febIdx, sizeof dst.febIdx);
    std::memcpy(dst.baseXyz, src.baseXyz, sizeof dst.baseXyz);
    std::memcpy(dst.baseLlh, src.baseLlh, sizeof dst.baseLlh);
    std::memcpy(dst.roverXyz, src.roverXyz, sizeof dst.roverXyz);
    std::memcpy(dst.roverLlh, src.roverLlh, sizeof dst.roverLlh);
    std::memcpy(dst.roverVel, src.roverVel, sizeof dst.roverVel);
    std::memcpy(dst.baseline, src.baseline, sizeof dst.baseline);

    // Descriptor fields; the data and skip pointers stay dst's own.
    const auto copyVector = [](KelVector& d, const KelVector& s) {
        float* data = d.data;
        int* skip = d.skip;
        d = s;
        // Without restoring these, dst would point into src's buffers: its own blocks would be
        // lost, and releasing both states would free the same block twice.
        d.data = data;
        d.skip = skip;
    };
    const auto copyMatrix = [](KelMatrix& d, const KelMatrix& s) {
        float* data = d.data;
        int* rowSkip = d.rowSkip;
        int* colSkip = d.colSkip;
        d = s;
        d.data = data;
        d.rowSkip = rowSkip;
        d.colSkip = colSkip;
    };
    copyVector(dst.estimate.value, src.estimate.value);
    copyVector(dst.estimate.DQ, src.estimate.DQ);
    copyMatrix(dst.estimate.UQ, src.estimate.UQ);
    copyVector(dst.variance, src.variance);
    copyVector(dst.noiseD, src.noiseD);
    copyMatrix(dst.noiseU, src.noiseU);
    copyVector(dst.noiseDiag, src.noiseDiag);
    copyVector(dst.residualVar, src.residualVar);

    const auto copyFloats = [](float* d, const float* s, int count) {
        if (d != nullptr && s != nullptr) std::memcpy(d, s, static_cast<std::size_t>(count) * sizeof(float));
    };
    const auto copyInts = [](int* d, const int* s, int count) {
        if (d != nullptr && s != nullptr) std::memcpy(d, s, static_cast<std::size_t>(count) * sizeof(int));
    };
    // All lengths come from src and are not compared with dst, whose buffers must have been
    // allocated for the same layout. A null buffer on either side is skipped.
    const int n = src.nrStates;
    const int a = src.nrAmbStates;
    copyFloats(dst.valueBuf, src.valueBuf, n);
    copyFloats(dst.dqBuf, src.dqBuf, n);
    copyFloats(dst.uqBuf, src.uqBuf, n * n);
    copyFloats(dst.variance.data, src.variance.data, n);
    copyFloats(dst.noiseD.data, src.noiseD.data, a);
    copyFloats(dst.noiseU.data, src.noiseU.data, a * a);
    copyFloats(dst.noiseDiag.data, src.noiseDiag.data, a);
    copyFloats(dst.residualVar.data, src.residualVar.data, a);
    copyInts(dst.skipAll, src.skipAll, n + kSkipExtra);
    copyInts(dst.skipAmb2, src.skipAmb2, src.nrAmb2 + kSkipExtra);
    copyInts(dst.skipAmb1Sat, src.skipAmb1Sat, src.nrAmb1SatStates + kSkipExtra);
    copyInts(dst.skipNonAmb2, src.skipNonAmb2, src.startAmb2 + kSkipExtra);
    if (dst.ambFixedFlag != nullptr && src.ambFixedFlag != nullptr)
        std::memcpy(dst.ambFixedFlag, src.ambFixedFlag,
                    static_cast<std::size_t>(src.nrAmb2 + src.nrPairStates));
    // Copies from aligned start to aligned start, not block to block, since the padding in front
    // of the doubles can differ between the two states.
    if (dst.satElevation != nullptr && src.satElevation != nullptr)
        std::memcpy(dst.satElevation, src.satElevation,
                    static_cast<std::size_t>(src.nrSats) * sizeof(double));
    if (dst.satElevationBase != nullptr && src.satElevationBase != nullptr)
        std::memcpy(dst.satElevationBase, src.satElevationBase,
                    static_cast<std::size_t>(src.nrSats) * sizeof(double));

    std::memcpy(dst.refSat, src.refSat, sizeof dst.refSat);
    dst.fixed = src.fixed;
    // The scalar fields from noSlotSeen to initialised, ionoMode excepted.
    const std::int32_t ionoMode = dst.ionoMode;
    // Everything declared between noSlotSeen and initialised is copied as raw bytes, so a new
    // field placed there is included automatically, but it must not be a pointer to an owned
    // buffer. A field declared elsewhere needs its own line above. ionoMode lies inside the range,
    // hence the save and restore around the copy.
    constexpr std::size_t kTailStart = offsetof(RtkState, noSlotSeen);
    constexpr std::size_t kTailEnd = offsetof(RtkState, initialised) + sizeof(RtkState::initialised);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&dst) + kTailStart,
                reinterpret_cast<const std::uint8_t*>(&src) + kTailStart, kTailEnd - kTailStart);
    dst.ionoMode = ionoMode;
}

void rtkStateFreeBuffers(RtkState& state) {
    // The elevation arrays are released through their blocks, because the aligned data pointer may
    // lie 4 bytes inside the block. The pointers in the state are not reset, so it needs a new
    // set-up before further use.
    rtk2ToolsFree(state.satElevationBaseBlock);
    rtk2ToolsFree(state.satElevationBlock);
    rtk2ToolsFree(state.ambFixedFlag);
    rtk2ToolsFree(state.residualVar.data);
    rtk2ToolsFree(state.noiseDiag.data);
    rtk2ToolsFree(state.noiseU.data);
    rtk2ToolsFree(state.noiseD.data);
    rtk2ToolsFree(state.variance.data);
    rtk2ToolsFree(state.uqBuf);
    rtk2ToolsFree(state.dqBuf);
    rtk2ToolsFree(state.valueBuf);
    rtk2ToolsFree(state.skipNonAmb2);
    rtk2ToolsFree(state.skipAmb1Sat);
    rtk2ToolsFree(state.skipAmb2);
    rtk2ToolsFree(state.skipAll);
}
