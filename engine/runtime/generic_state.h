// Generic navigation-state registry: the index over a pool of at most 96
// per-satellite, per-signal state records of a Kalman filter. A key
// {constellation, SVID, signal type} maps to a state index laid out in blocks
// by constellation group and signal slot; satellite slots are handed to SVIDs
// as satellites come and go; an active list holds the assigned states; two
// subsets of signal types give two further index layouts (selectors 1 and 2)
// and a table of signal pairs gives pair-state indices. The records belong to
// the caller and start with GenericStateSlot; the registry reaches them only
// through its callbacks.
//
// Layout of a selector: blocks (group, signal slot) in that order, each
// groupSize states long (the group's satellite slots in order); blocks
// outside a subset have base -1.
//
// Keys are data: a constellation code above 6 or without a group, an SVID
// outside 1..224, a signal type above 33 or without a signal slot find
// nothing (-1, null or 0xFF bytes) and are not added.
#pragma once

#include <cstdint>

#include "engine/runtime/signals.h"

namespace Kel::Nav {

inline constexpr int kGenericStateMaxGroups = 4;
inline constexpr int kGenericStateMaxSatSlots = 12;
inline constexpr int kGenericStateMaxSignalSlots = 2;
inline constexpr int kGenericStateMaxStates = 96;
inline constexpr int kGenericStateSelectors = 3;
inline constexpr int kGenericStateConstellations = CONSTELLATION_NAVIC + 1;
inline constexpr int kGenericStateSvids = kSvidNavic.last;  // SVIDs 1..224
inline constexpr std::uint8_t kGenericStateWildcard = 0xFF;

struct GenericStateKey {
    std::uint8_t constellation;
    std::uint8_t svid;
    std::uint8_t signal;
};
static_assert(sizeof(GenericStateKey) == 3, "three key bytes");

struct GenericStatePairKey {
    std::uint8_t constellation;
    std::uint8_t svid;
    std::uint8_t signal1;
    std::uint8_t signal2;
};
static_assert(sizeof(GenericStatePairKey) == 4, "four key bytes");

// First members of every state record.
struct GenericStateSlot {
    std::uint8_t constellation;  // key bytes, 0xFF when free
    std::uint8_t svid;
    std::uint8_t signal;
    std::uint8_t markedForRemoval;  // 1 when marked for removal
    std::uint8_t isNew;             // 1 from assignment until the owner clears it
    bool (*isAssigned)(const GenericStateSlot* slot);
    void (*assign)(GenericStateSlot* slot, std::uint8_t constellation, std::uint8_t svid,
                   std::uint8_t signal);
    void (*clear)(GenericStateSlot* slot);
    void (*markForRemoval)(GenericStateSlot* slot);  // not called by the registry
};

struct GenericState {
    std::int32_t groupCount;
    std::int32_t groupOfConstellation[kGenericStateConstellations];  // -1 = no group
    std::int32_t groupSize[kGenericStateMaxGroups];
    std::int32_t satSlotOfSvid[kGenericStateSvids];  // element SVID - 1; -1 = none
    std::int32_t freeCount[kGenericStateMaxGroups];
    std::int32_t freeStack[kGenericStateMaxGroups][kGenericStateMaxSatSlots];  // top: freeCount - 1
    std::int32_t signalSlotCount[kGenericStateMaxGroups];
    std::int32_t signalSlotOfType[SIGNAL_TYPE_COUNT];  // -1 = not used
    std::int32_t groupStart[kGenericStateMaxGroups];
    std::int32_t stateBase[kGenericStateSelectors][kGenericStateMaxGroups][kGenericStateMaxSignalSlots];
    std::int32_t blockIndex[kGenericStateSelectors][kGenericStateMaxGroups][kGenericStateMaxSignalSlots];
    std::int32_t stateCount[kGenericStateSelectors];
    std::int32_t blockCount[kGenericStateSelectors];
    std::int32_t pairBase[kGenericStateMaxGroups][kGenericStateMaxSignalSlots][kGenericStateMaxSignalSlots];
    std::int32_t pairStateCount;
    std::int32_t pairCount;
    std::int32_t activeCount;
    std::int32_t active[kGenericStateMaxStates];  // selector-0 indices of the assigned states
    GenericStateSlot* slots[kGenericStateMaxStates];
};

// Filter of an iterator: called with a GenericStateSlot* (genericStateNext,
// genericStateCollectKeys) or with a 4-byte pair key (genericStateNextPair).
using GenericStateFilter = bool (*)(const void* item);
using GenericStateKeyCompare = int (*)(const GenericStateKey* a, const GenericStateKey* b);

struct GenericStateIterator {
    std::int32_t position;  // in the active list (pairs: the last pair index); -1 before the first
    GenericStateFilter filter;
    const std::uint8_t* key;  // 3 bytes (pairs: 4) with 0xFF wildcards, or null
};

// Set-up and bookkeeping. Counts are indexed by constellation code 0..6;
// pairMask is 34 x 34 (element i * 34 + k).
void genericStateInit(const int satCount[kGenericStateConstellations],
                      const int signalSlots[kGenericStateConstellations],
                      const int signalSlotOfType[SIGNAL_TYPE_COUNT],
                      const std::uint8_t subset1[SIGNAL_TYPE_COUNT],
                      const std::uint8_t subset2[SIGNAL_TYPE_COUNT],
                      const std::uint8_t pairMask[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT],
                      GenericStateSlot* const slots[kGenericStateMaxStates], GenericState* out);
void genericStateReset(GenericState* reg);
void genericStateCopyAssignments(GenericState* dst, const GenericState* src);
void genericStateSortActive(GenericState* reg);

// Changes. Add: true when a state was assigned; false when its record was
// already assigned or the key cannot be placed. Remove: true when at least
// one key was found.
bool genericStateAdd(GenericState* reg, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal);
bool genericStateRemove(GenericState* reg, const GenericStateKey* keys, int count);
void genericStateUnmarkRemoval(GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                               std::uint8_t signal);

// Default slot operations and iterator filters.
void genericStateSlotAssign(GenericStateSlot* slot, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal);
void genericStateSlotClear(GenericStateSlot* slot);
void genericStateSlotMarkForRemoval(GenericStateSlot* slot);
bool genericStateSlotIsNew(const void* slot);
bool genericStateSlotIsMarkedForRemoval(const void* slot);

// Look-ups; "none" is -1 or null.
int genericStateLookup(const GenericState* reg, bool verify, int selector, std::uint8_t constellation,
                       std::uint8_t svid, std::uint8_t signal);
int genericStateGetIndex(const GenericState* reg, int selector, int group, int signalSlot, int satSlot);
int genericStateGetIndexByKey(const GenericState* reg, int selector, std::uint8_t constellation,
                              std::uint8_t svid, std::uint8_t signal);
GenericStateSlot* genericStateFind(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                                   std::uint8_t signal);
GenericStateSlot* genericStateGetSlot(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                                      std::uint8_t signal);
int genericStateGetGroup(const GenericState* reg, std::uint8_t constellation);
int genericStateGetNrGroups(const GenericState* reg);
// groupStart and groupStart + groupSize; -1, -1 without a group.
void genericStateGetGroupRange(const GenericState* reg, std::uint8_t constellation, int* first, int* end);
int genericStateGetSatIndex(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid);
int genericStateGetNrAssignedSats(const GenericState* reg, std::uint8_t constellation);
int genericStateGetConstellationBase(const GenericState* reg, int selector, std::uint8_t constellation);
void genericStateGetSignalRange(const GenericState* reg, int selector, std::uint8_t constellation,
                                std::uint8_t signal, int* first, int* end);
int genericStateGetBlockIndex(const GenericState* reg, int selector, std::uint8_t constellation,
                              std::uint8_t signal);
int genericStateGetNrStates(const GenericState* reg, int selector);
int genericStateGetNrBlocks(const GenericState* reg, int selector);
int genericStateGetNrPairs(const GenericState* reg);
int genericStateGetNrPairStates(const GenericState* reg);
// Selector-0 index of an index of the layout whose bases are subsetBase.
int genericStateIndexFromSubset(
    const GenericState* reg,
    const std::int32_t subsetBase[kGenericStateMaxGroups][kGenericStateMaxSignalSlots], int index);
bool genericStateGetKey(const GenericState* reg, int index, int selector, std::uint8_t* constellation,
                        std::uint8_t* svid, std::uint8_t* signal);
bool genericStateGetSatKey(const GenericState* reg, int satIndex, std::uint8_t* constellation,
                           std::uint8_t* svid);
int genericStateGetPairIndex(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                             std::uint8_t signal1, std::uint8_t signal2);
bool genericStateGetPairKey(const GenericState* reg, int pairIndex, std::uint8_t* constellation,
                            std::uint8_t* svid, std::uint8_t* signal1, std::uint8_t* signal2);

// Iteration over the active list in its current order.
void genericStateIteratorInit(GenericStateFilter filter, const std::uint8_t* key, GenericStateIterator* out);
GenericStateSlot* genericStateNext(const GenericState* reg, GenericStateIterator* it);
// Constellation, then SVID, then signal, ascending (<0, 0, >0).
int genericStateCompareKeys(const GenericStateKey* a, const GenericStateKey* b);
// Keys of all further matching records, sorted; returns their number (keys
// must hold 96).
int genericStateCollectKeys(const GenericState* reg, GenericStateIterator* it, GenericStateKeyCompare compare,
                            GenericStateKey* keys);
// Next pair-state index whose records are both assigned and match the
// 4-byte key and the filter; -1 at the end.
int genericStateNextPair(const GenericState* reg, GenericStateIterator* it, GenericStatePairKey* key);

}  // namespace Kel::Nav
