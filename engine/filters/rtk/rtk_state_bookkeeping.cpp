// Bookkeeping of an RtkState (see rtk_state_bookkeeping.h).
#include "engine/filters/rtk/rtk_state_bookkeeping.h"

#include <array>
#include <cmath>
#include <limits>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

namespace {

dbg_module_t s_dbg = {"rtk2state", "bookkeeping", -1};

RtkStateSlot* rtkSlot(GenericStateSlot* slot) { return reinterpret_cast<RtkStateSlot*>(slot); }

// Backward skip array s (length n) from the D values d[0..n-1].
void rebuildFrom(float* d, int n, int* s) {
    KelVector v{};
    vectorInit(&v, kVectorPlain, n, d);
    int used = 0;
    skipBackFromVector(&v, s, &used);
    skipBackIsValid(s, n);
}

const RtkStateSlot* rtkSlot(const void* item) { return static_cast<const RtkStateSlot*>(item); }

// ambFixedFlag index of the key's ambiguity; -1 when it has none.
int ambFlagIndex(const RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const int index = rtkStateGetAmbIndex(state, constellation, svid, signal);
    return index < 0 ? -1 : index - state.startAmb2;
}

bool ambIsFixed(const RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const int flag = ambFlagIndex(state, constellation, svid, signal);
    return flag >= 0 && state.ambFixedFlag[flag] != 0;
}

// The active slots of constellation (0xFF: all) that pass filter.
template <typename Fn>
void forEachSlot(RtkState& state, std::uint8_t constellation, GenericStateFilter filter, Fn fn) {
    const std::uint8_t key[3] = {constellation, kRtkNone, kRtkNone};
    GenericStateIterator it{};
    genericStateIteratorInit(filter, key, &it);
    while (GenericStateSlot* slot = genericStateNext(&state.genState, &it)) fn(rtkSlot(slot));
}

// Neither marked for removal, new nor occluded.
bool settledAndSeen(const void* item) {
    const RtkStateSlot* s = rtkSlot(item);
    return s->base.markedForRemoval == 0 && s->base.isNew == 0 && s->occluded == 0;
}

void setRoverLlh(RtkState& state) {
    const Xyz xyz{state.roverXyz[0], state.roverXyz[1], state.roverXyz[2]};
    Llh llh;
    GT_convertXyzToLlh(&xyz, &llh);
    state.roverLlh[0] = llh.x;
    state.roverLlh[1] = llh.y;
    state.roverLlh[2] = llh.z;
}

// Largest nrBlocks of a state.
constexpr int kMaxRemovalBlocks = 64;
using RemovalMap = std::array<int, kMaxRemovalBlocks>;

bool isUnknown(const int* skipBack, int index) { return skipBack[index + 1] == kSkipDeficient; }

// Index k of backward skip array s (length n) unlinked and unknown.
void unlink(int* s, int n, int k) {
    if (k < 0 || k >= n) return;
    if (skipIsUsed(s[k + 1]))
        skipBackRemoveIndex(s, n, k);
    else
        s[k + 1] = kSkipDeficient;
}

// Fixed flags of the key's ambiguity and of its signal pairs cleared.
void clearFixFlags(RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const int flag = ambFlagIndex(state, constellation, svid, signal);
    if (flag >= 0) state.ambFixedFlag[flag] = 0;
    const std::uint8_t key[4] = {constellation, svid, signal, kRtkNone};
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, key, &it);
    for (int index = rtkStateNextPair(state, &it, nullptr); index >= 0;
         index = rtkStateNextPair(state, &it, nullptr))
        state.ambFixedFlag[index] = 0;
}

// Enters state index (first: start of its block's run) into map at block
// and unlinks it from the LIGHT-mode code and ionosphere skip arrays; false
// when it is unknown already.
bool removeSatState(RtkState& state, int index, int first, int block, int* map) {
    if (index < 0 || first < 0 || block < 0 || block >= state.nrBlocks || isUnknown(state.skipAll, index))
        return false;
    map[block] = index - first;
    const int k = index - state.startAmb1Sat;
    unlink(state.skipAmb1Sat, state.nrAmb1SatStates, k);
    unlink(state.skipNonAmb2, state.startAmb2, k + state.nrNonAmbStates);
    return true;
}

bool isBandReference(const RtkState& state, std::uint8_t svid, std::uint8_t signal) {
    const int band = signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1;
    return band >= 0 && state.refSat[band].svid == svid;
}

// Seconds an occluded LIGHT-mode satellite keeps its states.
constexpr double kOcclusionLimit = 300.0;

// First band of each constellation: that of its first signal.
int firstBandOf(std::uint8_t constellation) {
    const std::uint8_t signal = rtkStateFirstSignalOfConstellation(constellation);
    return signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1;
}

// sdOffset of every active slot of constellation (0xFF: all) unknown.
void forgetOffsets(RtkState& state, std::uint8_t constellation) {
    forEachSlot(state, constellation, nullptr, [](RtkStateSlot* slot) { slot->sdOffset = UNKNOWN_VALUE; });
}

// Largest selection of new states (nrAmb2, nrAmb1SatStates).
constexpr int kMaxSelected = 256;
using SelectMask = std::array<std::uint8_t, kMaxSelected>;

// Element (r, c) of the matrix that m holds, reading m's array transposed
// when its flag says so.
float& logicalAt(const KelMatrix* m, int r, int c) {
    return m->transposed == 1 ? matrixAt(m, c, r) : matrixAt(m, r, c);
}

// Index k (0..n-1) of mask set when it is a state (offset + k) not yet in
// the estimate.
void keep(const RtkState& state, SelectMask& mask, int index, int offset, int n) {
    const int k = index - offset;
    if (index >= 0 && k >= 0 && k < n && !skipIsUsed(state.skipAll[index + 1]))
        mask[static_cast<std::size_t>(k)] = 1;
}

void drop(SelectMask& mask, int index, int offset, int n) {
    const int k = index - offset;
    if (index >= 0 && k >= 0 && k < n) mask[static_cast<std::size_t>(k)] = 0;
}

// skip (array start) from the diagonal of P (n x n, copied into d), only the
// indices of mask left linked, attached to P as its row and column skip.
void selectByMask(KelMatrix* P, int n, const SelectMask& mask, float* d, int* skip) {
    for (int i = 0; i < n; ++i) d[i] = matrixAt(P, i, i);
    KelVector diagonal{};
    vectorInit(&diagonal, kVectorPlain, n, d);
    int used = 0;
    skipBackFromVector(&diagonal, skip, &used);
    for (int k = 0; k < n; ++k)
        if (mask[static_cast<std::size_t>(k)] == 0) unlink(skip, n, k);
    matrixAttachSkipVectors(P, skip, skip);
}

// fn(i) for every index i used in D's skip vector, last first; the
// assertion "NULL skip vector" when D has none.
template <typename Fn>
void forEachUsed(const KelVector* D, Fn fn) {
    const int* s = D->skip;
    if (s == nullptr) {
        KEL_ASSERT(s_dbg, false, "NULL skip vector");
        return;
    }
    const int n = D->length;
    for (int i = n - s[n]; i >= 0; i -= s[i]) fn(i);
}

// Selects with select, decomposes P (n x n) and inserts with insert; the two
// work blocks are released in reverse order.
template <typename Select, typename Insert>
void decomposeAndInsert(RtkState& state, KelMatrix* P, int n, Select select, Insert insert) {
    if (P->rows != n || P->cols != n || n > kMaxSelected) {
        KEL_ASSERT(s_dbg, false, "wrong covariance size");
        return;
    }
    ArenaBlockHolder skipBlock(static_cast<std::uint32_t>(n + 2) * sizeof(int));
    ArenaBlockHolder dBlock(static_cast<std::uint32_t>(n) * sizeof(float));
    if (!skipBlock || !dBlock) {
        KEL_ASSERT(s_dbg, false, "kelstalloc failed!");
        return;
    }
    float* d = static_cast<float*>(dBlock.get());
    int* skip = static_cast<int*>(skipBlock.get());
    select(state, P, d, skip);
    KelVector D{};
    vectorInit(&D, kVectorPlain, n, d);
    matrixUDLDecomposition(P, &D);
    insert(state, P, &D);
}

}  // namespace

bool rtkStateFilterNewOrReinit(const void* item) {
    return rtkSlot(item)->base.isNew != 0 || rtkSlot(item)->newAmb != 0;
}
bool rtkStateFilterNotNewOrOccluded(const void* item) {
    return rtkSlot(item)->base.isNew == 0 || rtkSlot(item)->occluded != 0;
}
bool rtkStateFilterReaddedOccluded(const void* item) {
    return rtkSlot(item)->occluded != 0 && rtkSlot(item)->base.isNew != 0;
}
bool rtkStateFilterPendingAmbReset(const void* item) {
    return rtkSlot(item)->ambReset != 0 && rtkSlot(item)->newAmb == 0;
}
bool rtkStateFilterOccluded(const void* item) { return rtkSlot(item)->occluded != 0; }

void rtkStateBeginEpoch(RtkState& state) {
    for (std::uint8_t& seen : state.noSlotSeen) seen = 0;
    for (std::int32_t& count : state.noSlotCount) count = 0;
    state.stateSetChanged = 0;
    forEachSlot(state, kRtkNone, nullptr, [](RtkStateSlot* slot) {
        if (slot->base.markForRemoval != nullptr) slot->base.markForRemoval(&slot->base);
    });
}

bool rtkStateRefreshState(RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                          std::uint8_t signalEntry) {
    bool reset = false;
    GenericStateSlot* base = genericStateGetSlot(&state.genState, constellation, svid, signal);
    if (base == nullptr || !rtkStateSlotIsAssigned(base) || base->constellation != constellation ||
        base->svid != svid) {
        const int seen = svid - 1;
        const int group = genericStateGetGroup(&state.genState, constellation);
        if (genericStateGetSatIndex(&state.genState, constellation, svid) < 0 && seen >= 0 &&
            seen < kRtkNoSlotSvids && group >= 0 && state.noSlotSeen[seen] == 0) {
            state.noSlotSeen[seen] = 1;
            ++state.noSlotCount[group];
            state.stateSetChanged = 1;
        }
    } else {
        RtkStateSlot* slot = rtkSlot(base);
        if (slot->occluded != 0) {
            slot->reappeared = 1;
            state.stateSetChanged = 1;
        }
        if (base->signal != signal || slot->signalEntry != signalEntry) {
            const std::uint8_t old = base->signal;
            if (slot->occluded == 0) {
                rtkStateRequestAmbReset(state, constellation, svid, old);
                rtkStateForgetSdOffset(state, constellation, svid, old);
                slot->contCounter[0] = kRtkNone;
                slot->contCounter[1] = kRtkNone;
                reset = true;
            }
            slot->signalEntry = signalEntry;
            base->signal = signal;
            const int band = signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1;
            if (band >= 0 && state.refSat[band].svid == svid) state.refSat[band].signal = signal;
        }
    }
    genericStateUnmarkRemoval(&state.genState, constellation, svid, signal);
    return reset;
}

bool rtkStateAddState(RtkState& state, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                      std::uint8_t signalEntry) {
    GenericStateSlot* base = genericStateGetSlot(&state.genState, constellation, svid, signal);
    if (base != nullptr && rtkStateSlotIsAssigned(base) && base->constellation == constellation &&
        base->svid == svid && rtkSlot(base)->occluded != 0) {
        base->signal = signal;
        rtkSlot(base)->signalEntry = signalEntry;
        base->isNew = 1;
        return true;
    }
    const bool added = genericStateAdd(&state.genState, constellation, svid, signal);
    if (RtkStateSlot* slot = rtkStateFindSlot(state, constellation, svid, signal))
        slot->signalEntry = signalEntry;
    return added;
}

void rtkStateClearReaddedOcclusions(RtkState& state) {
    genericStateSortActive(&state.genState);
    forEachSlot(state, kRtkNone, rtkStateFilterReaddedOccluded,
                [](RtkStateSlot* slot) { slot->occluded = 0; });
}

bool rtkStateRemoveAmbiguity(RtkState& state, std::uint8_t constellation, std::uint8_t svid,
                             std::uint8_t signal, int* map) {
    const int index = rtkStateGetAmbIndex(state, constellation, svid, signal);
    if (index < 0 || isUnknown(state.skipAll, index)) return false;
    int first = -1, end = -1;
    rtkStateGetAmbRange(state, constellation, signal, &first, &end);
    const int block = rtkStateGetAmbBlockIndex(state, constellation, signal);
    if (first < 0 || block < 0 || block >= state.nrBlocks) return false;
    map[block] = index - first;
    clearFixFlags(state, constellation, svid, signal);
    unlink(state.skipAmb2, state.nrAmb2, index - state.startAmb2);
    return true;
}

bool rtkStateRemoveFromEstimate(RtkState& state, bool ambOnly, const GenericStateKey* keys, int count) {
    if (state.nrBlocks > kMaxRemovalBlocks) {
        KEL_ASSERT(s_dbg, false, "too many blocks");
        return false;
    }
    bool removed = false;
    for (int i = 0; i < count; ++i) {
        const GenericStateKey& k = keys[i];
        RemovalMap map;
        map.fill(-1);
        bool entered = rtkStateRemoveAmbiguity(state, k.constellation, k.svid, k.signal, map.data());
        if (state.rtk2Mode == kRtkModeLight && !ambOnly) {
            int first = -1, end = -1;
            rtkStateGetCodeRange(state, k.constellation, k.signal, &first, &end);
            entered |=
                removeSatState(state, rtkStateGetCodeIndex(state, k.constellation, k.svid, k.signal), first,
                               rtkStateGetCodeBlockIndex(state, k.constellation, k.signal), map.data());
            rtkStateGetIonoRange(state, k.constellation, &first, &end);
            entered |= removeSatState(state, rtkStateGetIonoIndex(state, k.constellation, k.svid), first,
                                      rtkStateGetIonoBlockIndex(state, k.constellation), map.data());
        }
        if (!entered) continue;
        kalmanRemove_udcov(&state.estimate, map.data(), &state.shapeParams);
        removed = true;
    }
    return removed;
}

void rtkStateRemoveMarkedStates(RtkState& state, bool removeFromEstimate, bool ambOnly) {
    GenericStateKey keys[kRtkStateSlots];
    GenericStateIterator it{};
    rtkStateIteratorInit(genericStateSlotIsMarkedForRemoval, nullptr, &it);
    const int count = genericStateCollectKeys(&state.genState, &it, genericStateCompareKeys, keys);
    rtk2PrintSatRemoved(state, keys, count);
    bool changed = false;
    if (removeFromEstimate) changed = rtkStateRemoveFromEstimate(state, ambOnly, keys, count);
    if (count > 0) changed |= genericStateRemove(&state.genState, keys, count);
    if (changed) rtkStateUpdateBandFixFlags(state);
}

void rtkStateRemoveMarked(RtkState& state, bool removeFromEstimate) {
    rtkStateRemoveMarkedStates(state, removeFromEstimate, false);
}

void rtkStateResetAmbiguities(RtkState& state) {
    if (state.nrBlocks > kMaxRemovalBlocks) {
        KEL_ASSERT(s_dbg, false, "too many blocks");
        return;
    }
    GenericStateKey keys[kRtkStateSlots];
    GenericStateIterator it{};
    rtkStateIteratorInit(rtkStateFilterPendingAmbReset, nullptr, &it);
    const int count = genericStateCollectKeys(&state.genState, &it, genericStateCompareKeys, keys);
    rtk2PrintAmbReset(state, keys, count);
    for (int i = 0; i < count; ++i) {
        const GenericStateKey& k = keys[i];
        if (isBandReference(state, k.svid, k.signal)) continue;
        RemovalMap map;
        map.fill(-1);
        if (rtkStateRemoveAmbiguity(state, k.constellation, k.svid, k.signal, map.data()))
            kalmanRemove_udcov(&state.estimate, map.data(), &state.shapeParams);
        clearFixFlags(state, k.constellation, k.svid, k.signal);
        const int index = rtkStateGetAmbIndex(state, k.constellation, k.svid, k.signal);
        if (index >= 0) unlink(state.skipAmb2, state.nrAmb2, index - state.startAmb2);
        rtkStateFindSlot(state, k.constellation, k.svid, k.signal)->newAmb = 1;
    }
    rtkStateUpdateBandFixFlags(state);
}

void rtkStateSelectNewAmbs(const RtkState& state, KelMatrix* P2, float* d, int* skip) {
    const int n = state.nrAmb2;
    SelectMask mask{};
    GenericStateIterator it{};
    rtkStateIteratorInit(rtkStateFilterNewOrReinit, nullptr, &it);
    while (GenericStateSlot* b = genericStateNext(&state.genState, &it)) {
        if (isBandReference(state, b->svid, b->signal)) continue;
        keep(state, mask, rtkStateGetAmbIndex(state, b->constellation, b->svid, b->signal), state.startAmb2,
             n);
    }
    selectByMask(P2, n, mask, d, skip);
}

void rtkStateInsertNewAmbs(RtkState& state, const KelMatrix* P2, const KelVector* D2) {
    forEachUsed(D2, [&](int i) {
        const int dst = state.startAmb2 + i;
        rtkStateCopyUdRow(state, P2, D2, dst, i);
        skipBackRestoreIndex(state.skipAll, state.nrStates, dst);
        skipBackRestoreIndex(state.skipAmb2, state.nrAmb2, i);
    });
}

void rtkStateSelectNewCodeIono(const RtkState& state, KelMatrix* P1, float* d, int* skip) {
    const int n = state.nrAmb1SatStates;
    const int offset = state.startAmb1Sat;
    SelectMask mask{};
    const GenericState* reg = &state.genState;
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, nullptr, &it);
    while (GenericStateSlot* b = genericStateNext(reg, &it)) {
        if (rtkStateFilterNotNewOrOccluded(b)) continue;
        if (!isBandReference(state, b->svid, b->signal))
            keep(state, mask, rtkStateGetCodeIndex(state, b->constellation, b->svid, b->signal), offset, n);
        keep(state, mask, rtkStateGetIonoIndex(state, b->constellation, b->svid), offset, n);
    }
    rtkStateIteratorInit(rtkStateFilterNotNewOrOccluded, nullptr, &it);
    while (GenericStateSlot* b = genericStateNext(reg, &it)) {
        drop(mask, rtkStateGetCodeIndex(state, b->constellation, b->svid, b->signal), offset, n);
        drop(mask, rtkStateGetIonoIndex(state, b->constellation, b->svid), offset, n);
    }
    selectByMask(P1, n, mask, d, skip);
}

void rtkStateInsertNewCodeIono(RtkState& state, const KelMatrix* P1, const KelVector* D1) {
    forEachUsed(D1, [&](int i) {
        const int dst = state.startAmb1Sat + i;
        rtkStateCopyUdRow(state, P1, D1, dst, i);
        skipBackRestoreIndex(state.skipAll, state.nrStates, dst);
        skipBackRestoreIndex(state.skipAmb1Sat, state.nrAmb1SatStates, i);
        skipBackRestoreIndex(state.skipNonAmb2, state.startAmb2, i + state.nrNonAmbStates);
    });
    forEachSlot(state, kRtkNone, rtkStateFilterReaddedOccluded,
                [](RtkStateSlot* slot) { slot->occluded = 0; });
}

void rtkStateCopyUdRow(RtkState& state, const KelMatrix* P, const KelVector* D, int dst, int src) {
    if (D->skip == nullptr) {
        KEL_ASSERT(s_dbg, false, "NULL skip vector");
        return;
    }
    const KelMatrix* U = &state.estimate.UQ;
    const int shift = dst - src;
    state.estimate.value.data[dst] = 0.0f;
    forEachUsed(D, [&](int i) {
        logicalAt(U, dst, shift + i) = logicalAt(P, src, i);
        logicalAt(U, shift + i, dst) = logicalAt(P, i, src);
    });
    state.estimate.DQ.data[dst] = D->data[src];
}

void rtkStateInsertNewStates(RtkState& state, KelMatrix* P1, KelMatrix* P2) {
    rtkStateResetAmbiguities(state);
    if (P2 != nullptr)
        decomposeAndInsert(state, P2, state.nrAmb2, rtkStateSelectNewAmbs, rtkStateInsertNewAmbs);
    if (P1 != nullptr && state.rtk2Mode == kRtkModeLight)
        decomposeAndInsert(state, P1, state.nrAmb1SatStates, rtkStateSelectNewCodeIono,
                           rtkStateInsertNewCodeIono);
}

void rtkStateEvictOccludedSats(RtkState& state, int count, std::uint8_t constellation) {
    GenericStateKey keys[kRtkStateSlots];
    const std::uint8_t pattern[3] = {constellation, kRtkNone, kRtkNone};
    GenericStateIterator it{};
    rtkStateIteratorInit(rtkStateFilterOccluded, pattern, &it);
    const int n = genericStateCollectKeys(&state.genState, &it, genericStateCompareKeys, keys);
    int evicted = 0;
    for (int i = 0; i < n && evicted < count;) {
        const GenericStateKey& k = keys[i];
        const RtkStateSlot* slot = rtkStateFindSlot(state, k.constellation, k.svid, k.signal);
        if (slot == nullptr || slot->reappeared != 0 || isBandReference(state, k.svid, k.signal)) {
            ++i;
            continue;
        }
        for (; i < n && keys[i].constellation == k.constellation && keys[i].svid == k.svid; ++i)
            rtkStateMarkSlotForRemoval(state, keys[i].constellation, keys[i].svid, keys[i].signal);
        ++evicted;
    }
}

void rtkStateLimitSatellites(RtkState& state, int satLimit, bool removeFromEstimate) {
    static constexpr std::uint8_t kLimited[] = {CONSTELLATION_GPS, CONSTELLATION_GLONASS,
                                                CONSTELLATION_BEIDOU, CONSTELLATION_GALILEO};
    int total = 0;
    for (std::uint8_t c : kLimited) {
        const int group = genericStateGetGroup(&state.genState, c);
        if (group < 0 || (c != CONSTELLATION_GPS && state.genState.groupSize[group] <= 0)) continue;
        const int assigned = genericStateGetNrAssignedSats(&state.genState, c);
        total += assigned;
        const int excess = assigned + state.noSlotCount[group] - state.genState.groupSize[group];
        if (excess > 0) rtkStateEvictOccludedSats(state, excess, c);
    }
    if (total - satLimit > 0) rtkStateEvictOccludedSats(state, total - satLimit, kRtkNone);
    rtkStateRemoveMarkedStates(state, removeFromEstimate, false);
}

void rtkStateHandleOcclusions(RtkState& state, bool removeFromEstimate) {
    if (state.rtk2Mode != kRtkModeLight) return;
    forEachSlot(state, kRtkNone, genericStateSlotIsMarkedForRemoval, [&state](RtkStateSlot* slot) {
        GenericStateSlot& b = slot->base;
        const bool reference = isBandReference(state, b.svid, b.signal);
        if (rtkStateIsRecentSat(state, b.svid) && !reference) {
            // stays marked
        } else if (slot->occluded == 0) {
            slot->occluded = 1;
            slot->occludedSince = state.epochTime;
            b.markedForRemoval = 0;
            slot->sdOffset = UNKNOWN_VALUE;
        } else if (state.stateSetChanged == 0 &&
                   std::fabs(state.epochTime - slot->occludedSince) >= kOcclusionLimit) {
            if (reference) {
                const int band = kSigToBandTable[b.signal];
                state.refSat[band].svid = kRtkNone;
                state.refSat[band].signal = kRtkNone;
            }
        } else {
            b.markedForRemoval = 0;
        }
        slot->ambReset = 0;
        slot->newAmb = 0;
    });
    GenericStateKey keys[kRtkStateSlots];
    GenericStateIterator it{};
    rtkStateIteratorInit(rtkStateFilterOccluded, nullptr, &it);
    const int count = genericStateCollectKeys(&state.genState, &it, genericStateCompareKeys, keys);
    rtk2PrintSatOccluded(state, keys, count);
    if (removeFromEstimate) rtkStateRemoveFromEstimate(state, true, keys, count);
    rtkStateUpdateBandFixFlags(state);
}

void rtkStateUpdateBandFixFlags(RtkState& state) {
    for (RtkRefSat& r : state.refSat) r.hasFixedAmb = 0;
    for (int k = 0; k < state.nrAmb2; ++k) {
        if (state.ambFixedFlag[k] == 0) continue;
        std::uint8_t constellation = 0, svid = 0, signal = 0;
        if (!rtkStateGetKeyOfIndex(state, state.startAmb2 + k, &constellation, &svid, &signal)) continue;
        const int band = signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1;
        if (band >= 0) state.refSat[band].hasFixedAmb = 1;
    }
}

void rtkStateRequestAmbReset(RtkState& state, std::uint8_t constellation, std::uint8_t svid,
                             std::uint8_t signal) {
    RtkStateSlot* slot = rtkStateFindSlot(state, constellation, svid, signal);
    if (slot == nullptr) return;
    slot->ambReset = 1;
    if (ambIsFixed(state, constellation, svid, signal)) return;
    const std::uint8_t key[4] = {constellation, svid, signal, kRtkNone};
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, key, &it);
    GenericStatePairKey pair{};
    for (int index = rtkStateNextPair(state, &it, &pair); index >= 0;
         index = rtkStateNextPair(state, &it, &pair)) {
        if (state.ambFixedFlag[index] == 0) continue;
        const std::uint8_t partner = pair.signal1 == signal ? pair.signal2 : pair.signal1;
        if (RtkStateSlot* other = rtkStateFindSlot(state, constellation, svid, partner)) other->ambReset = 1;
    }
}

void rtkStateResetAllAmbiguities(RtkState& state) { rtkStateResetAmbsOfConstellation(state, kRtkNone); }

void rtkStateResetAmbsOfConstellation(RtkState& state, std::uint8_t constellation) {
    forEachSlot(state, constellation, settledAndSeen, [](RtkStateSlot* slot) { slot->ambReset = 1; });
}

void rtkStateResetFixedAmbsOfConstellation(RtkState& state, std::uint8_t constellation) {
    forEachSlot(state, constellation, nullptr, [&state](RtkStateSlot* slot) {
        const GenericStateSlot& b = slot->base;
        if (!ambIsFixed(state, b.constellation, b.svid, b.signal)) return;
        slot->ambReset = 1;
        rtkStateForgetSdOffset(state, b.constellation, b.svid, b.signal);
    });
}

void rtkStateMarkConstellationForRemoval(RtkState& state, std::uint8_t constellation) {
    forEachSlot(state, constellation, nullptr, [](RtkStateSlot* slot) {
        if (slot->base.markedForRemoval != 0) return;
        slot->base.markedForRemoval = 1;
        slot->base.isNew = 1;
    });
}

void rtkStateApplyPositionCorrection(RtkState& state) {
    for (int k = 0; k < 3; ++k) {
        float& correction = state.valueBuf[state.posIdx[k]];
        state.roverXyz[k] += correction;
        state.baseline[k] += correction;
        correction = 0.0f;
    }
    setRoverLlh(state);
}

void rtkStateRebuildSkips(RtkState& state) {
    float* d = state.dqBuf;
    rebuildFrom(d, state.nrStates, state.skipAll);
    rebuildFrom(d + state.startAmb2, state.nrAmb2, state.skipAmb2);
    if (state.rtk2Mode == kRtkModeLight) {
        rebuildFrom(d + state.startAmb1Sat, state.nrAmb1SatStates, state.skipAmb1Sat);
        rebuildFrom(d, state.startAmb2, state.skipNonAmb2);
    }
}

void rtkStateInitFromPosition(RtkState& state, const double roverXyz[3], const float* values,
                              const float* variances) {
    const int n = state.nrStates;
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        state.valueBuf[i] = 0.0f;
        state.dqBuf[i] = inf;
    }
    for (int i = 0; i < n * n; ++i) state.uqBuf[i] = 0.0f;

    for (int k = 0; k < 3; ++k) {
        state.roverXyz[k] = roverXyz[k];
        state.baseline[k] = roverXyz[k] - state.baseXyz[k];
        state.roverVel[k] = 0.0;
    }
    setRoverLlh(state);

    for (int i = 0; i < state.nrNonAmbStates; ++i) {
        state.valueBuf[i] = values[i];
        state.dqBuf[i] = variances[i];
        if (variances[i] != 0.0f && !std::isinf(variances[i])) state.uqBuf[i + i * n] = 1.0f;
    }
    rtkStateRebuildSkips(state);

    for (RtkRefSat& r : state.refSat) r = {kRtkNone, kRtkNone, 0};
    for (int i = 0; i < state.nrAmb2 + state.nrPairStates; ++i) state.ambFixedFlag[i] = 0;
    state.fixed = 0;
    state.auxClockOffset = static_cast<float>(UNKNOWN_VALUE);
    state.pendingReset = kRtkNoPendingReset;
    state.initialised = 1;
}

void rtkStateForgetSdOffset(RtkState& state, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal) {
    RtkStateSlot* slot = rtkStateFindSlot(state, constellation, svid, signal);
    if (slot == nullptr) return;
    slot->sdOffset = UNKNOWN_VALUE;
    const int saved = rtkStateFindSavedWideLane(state, svid);
    if (saved < 0) return;
    for (int i = saved + 1; i < state.nrSavedWideLanes; ++i)
        state.savedWideLanes[i - 1] = state.savedWideLanes[i];
    --state.nrSavedWideLanes;
}

void rtkStateForgetSdOffsets(RtkState& state) {
    forgetOffsets(state, kRtkNone);
    for (int band = 0; band < kRtkCarrierBands; band += 2) state.bandFixState[band] = 0;
}

void rtkStateForgetSdOffsetsOfConstellation(RtkState& state, std::uint8_t constellation) {
    forgetOffsets(state, constellation);
    const int band = firstBandOf(constellation);
    if (band >= 0) state.bandFixState[band] = 0;
}

void rtkStateResetFilter(RtkState& state, int filterIdx, std::int32_t reason, bool keepFEB, double time,
                         bool full) {
    rtk2PrintFilterReset(state, filterIdx, reason, keepFEB);
    resetFEBTest(filterIdx, keepFEB);

    state.normTestFailCount = 0;
    state.noiseFactorTime = 0.0;
    state.floatSinceFixQuality = 0.0;
    state.openSkySince = 0.0;
    state.staircaseSince = 0.0;
    state.staircaseCount = 0;
    state.lowNoisePhase = 0;
    state.openSkyArmed = 0;

    if (full) {
        state.initialised = 0;
        state.lastUpdateTime = 0.0;
        state.lastPredictTime = 0.0;
        genericStateReset(&state.genState);
        for (std::int32_t& u : state.measUsage) u = 0;
        state.pendingReset = kRtkNoPendingReset;
    }
    if (!keepFEB) state.auxClockOffset = static_cast<float>(UNKNOWN_VALUE);
    for (std::int32_t& b : state.bandFixState) b = 0;
    if (reason == kResetReasonBaseStationChange || reason == kResetReasonUserRequest ||
        reason == kResetReasonLongFloat)
        state.floatSince = 0.0;
    state.lastResetTime = time;
    if (reason != kResetReasonRaimAfterFixing) state.lastFixAttemptTime = 0.0;
}

void rtkStateRequestReset(RtkState& state, std::int32_t reason, bool ambOnly, bool keepFEB) {
    state.pendingReset = ambOnly ? kRtkPendingAmbReset : kRtkPendingFullReset;
    state.pendingResetReason = reason;
    state.pendingResetKeepFEB = keepFEB ? 1 : 0;
}

bool rtkStateApplyPendingReset(RtkState& state, int filterIdx, double time) {
    if (state.pendingReset == kRtkNoPendingReset) return false;
    const bool full = state.pendingReset == kRtkPendingFullReset;
    rtkStateResetFilter(state, filterIdx, state.pendingResetReason, state.pendingResetKeepFEB != 0, time,
                        full);
    return full;
}
