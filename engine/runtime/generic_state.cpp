// Generic navigation-state registry (see generic_state.h).
#include "engine/runtime/generic_state.h"

#include <algorithm>
#include <cstring>

namespace Kel::Nav {

namespace {

// Keeps track of which satellite signal occupies which entry of a flat state vector. A
// constellation with satellites becomes a group, each of its signal slots gets a contiguous block
// of states, and a satellite has the same offset in all blocks of its group, so an index is block
// base plus satellite slot. Selector 0 numbers the full vector; selectors 1 and 2 number compact
// subsets that are mapped back to it to reach the slot objects. genericStateInit fixes this
// layout, after which adding and removing keys only changes the satellite slots, their free stacks
// and the active list. Iteration follows the active list, or the pair numbering for signal pairs.
constexpr std::uint8_t kFree = 0xFF;

// Group, signal slot and satellite slot of a key; each -1 when missing.
struct Place {
    int group = -1;
    int signalSlot = -1;
    int satSlot = -1;
};

// Yields -1 both for a code out of range and for a constellation that genericStateInit gave no
// group.
int groupOf(const GenericState* reg, int constellation) {
    if (constellation < 0 || constellation >= kGenericStateConstellations) return -1;
    return reg->groupOfConstellation[constellation];
}

// The table of signal types is shared by all groups, so the slot is also checked against the
// group's own count: slot 2 in a group with two signal slots gives -1. A negative group is
// accepted and gives -1, which lets callers chain this after groupOf.
int signalSlotOf(const GenericState* reg, int group, int signal) {
    if (group < 0 || signal < 0 || signal >= SIGNAL_TYPE_COUNT) return -1;
    const int slot = reg->signalSlotOfType[signal];
    return slot >= 0 && slot < reg->signalSlotCount[group] ? slot : -1;
}

// Satellite numbers start at 1. The table has no constellation dimension, so an svid must identify
// one satellite across all constellations.
int satSlotOf(const GenericState* reg, int svid) {
    if (svid < 1 || svid > kGenericStateSvids) return -1;
    return reg->satSlotOfSvid[svid - 1];
}

// The group has to be resolved first because the signal slot depends on it.
Place placeOf(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    Place p;
    p.group = groupOf(reg, constellation);
    p.signalSlot = signalSlotOf(reg, p.group, signal);
    p.satSlot = satSlotOf(reg, svid);
    return p;
}

bool complete(const Place& p) { return p.group >= 0 && p.signalSlot >= 0 && p.satSlot >= 0; }

// Accepts -1 and other out-of-range indexes, so a failed look-up can be passed straight in and
// comes back as null.
GenericStateSlot* slotAt(const GenericState* reg, int index) {
    return index >= 0 && index < kGenericStateMaxStates ? reg->slots[index] : nullptr;
}

// Occupancy is decided by the slot's own callback; a slot without one counts as free.
bool assigned(const GenericStateSlot* slot) {
    return slot != nullptr && slot->isAssigned != nullptr && slot->isAssigned(slot);
}

void clearSlot(GenericStateSlot* slot) {
    if (slot != nullptr && slot->clear != nullptr) slot->clear(slot);
}

// A place can exist without its key having been added: the satellite may hold its slot through
// another signal, or two signal types may share a signal slot. Comparing the stored key tells
// these cases apart.
bool carriesKey(const GenericStateSlot* slot, std::uint8_t constellation, std::uint8_t svid,
                std::uint8_t signal) {
    return slot != nullptr && slot->constellation == constellation && slot->svid == svid &&
           slot->signal == signal;
}

// The wildcard counts only on the pattern side; a wildcard value in the slot gets no special
// treatment.
bool byteMatches(std::uint8_t pattern, std::uint8_t value) {
    return pattern == kGenericStateWildcard || pattern == value;
}

// The pattern is three bytes in the order constellation, svid, signal. A null pattern accepts
// every slot.
bool keyMatches(const std::uint8_t* key, const GenericStateSlot* slot) {
    return key == nullptr || (byteMatches(key[0], slot->constellation) && byteMatches(key[1], slot->svid) &&
                              byteMatches(key[2], slot->signal));
}

// Constellation code of a group; -1 when no constellation has it.
int constellationOfGroup(const GenericState* reg, int group) {
    for (int c = 0; c < kGenericStateConstellations; ++c)
        if (reg->groupOfConstellation[c] == group) return c;
    return -1;
}

void setKey(std::uint8_t* out, std::uint8_t value) {
    if (out != nullptr) *out = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and bookkeeping

void genericStateInit(const int satCount[kGenericStateConstellations],
                      const int signalSlots[kGenericStateConstellations],
                      const int signalSlotOfType[SIGNAL_TYPE_COUNT],
                      const std::uint8_t subset1[SIGNAL_TYPE_COUNT],
                      const std::uint8_t subset2[SIGNAL_TYPE_COUNT],
                      const std::uint8_t pairMask[SIGNAL_TYPE_COUNT * SIGNAL_TYPE_COUNT],
                      GenericStateSlot* const slots[kGenericStateMaxStates], GenericState* out) {
    // Zeroes the counts that the steps below build up, and sets activeCount to 0 before
    // genericStateReset reads it.
    std::memset(out, 0, sizeof *out);
    for (int c = 0; c < kGenericStateConstellations; ++c) {
        out->groupOfConstellation[c] = -1;
        // Groups are numbered without gaps: counts beginning 32, 0, 24 give groups 0 and 1 to
        // constellations 0 and 2, and constellation 1 keeps -1. Once the groups run out, the
        // remaining constellations are left out as well.
        if (satCount[c] <= 0 || out->groupCount == kGenericStateMaxGroups) continue;
        const int g = out->groupCount++;
        out->groupOfConstellation[c] = g;
        out->groupSize[g] = std::min(satCount[c], kGenericStateMaxSatSlots);
        out->signalSlotCount[g] = std::clamp(signalSlots[c], 0, kGenericStateMaxSignalSlots);
    }
    int start = 0;
    for (int t = 0; t < SIGNAL_TYPE_COUNT; ++t) {
        const int slot = signalSlotOfType[t];
        // A type without a usable slot gets -1, which makes later look-ups of that signal fail.
        out->signalSlotOfType[t] = slot >= 0 && slot < kGenericStateMaxSignalSlots ? slot : -1;
    }
    // Start of each group in the satellite numbering, which has one entry per satellite slot
    // whatever the signals. Sizes 32 and 24 give starts 0 and 32. Unused groups have size 0 and
    // add nothing.
    for (int g = 0; g < kGenericStateMaxGroups; ++g) {
        out->groupStart[g] = start;
        start += out->groupSize[g];
    }
    const std::uint8_t* subsets[kGenericStateSelectors] = {nullptr, subset1, subset2};
    // Lays out one block of groupSize states per member signal slot. With group 0 of 32 satellites
    // and two signal slots and group 1 of 24 with one, selector 0 gets bases 0, 32 and 64 and 88
    // states. A subset holding only slot 1 of group 0 and slot 0 of group 1 gets bases 0 and 32
    // and 56 states.
    for (int sel = 0; sel < kGenericStateSelectors; ++sel) {
        int total = 0;
        int blocks = 0;
        for (int g = 0; g < kGenericStateMaxGroups; ++g)
            for (int slot = 0; slot < kGenericStateMaxSignalSlots; ++slot) {
                out->stateBase[sel][g][slot] = -1;
                out->blockIndex[sel][g][slot] = -1;
                // Combinations outside the layout keep the -1 just written, which the look-ups
                // take as absent.
                if (g >= out->groupCount || slot >= out->signalSlotCount[g]) continue;
                bool member = sel == 0;
                const int constellation = constellationOfGroup(out, g);
                // A slot joins a subset as soon as one selected signal type of this constellation
                // maps to it. The constellation test is needed because slot numbers repeat between
                // groups. A null subset has no members.
                for (int t = 0; !member && t < SIGNAL_TYPE_COUNT; ++t)
                    member = subsets[sel] != nullptr && subsets[sel][t] != 0 &&
                             out->signalSlotOfType[t] == slot && GetSignalConstellation(t) == constellation;
                if (!member) continue;
                out->stateBase[sel][g][slot] = total;
                out->blockIndex[sel][g][slot] = blocks++;
                total += out->groupSize[g];
            }
        out->stateCount[sel] = total;
        out->blockCount[sel] = blocks;
    }
    // Pairs are collected per signal slot, not per type, so several type pairs that map to the
    // same two slots end up as one pair. Marking both directions makes the order in pairMask
    // irrelevant.
    bool marked[kGenericStateMaxGroups][kGenericStateMaxSignalSlots][kGenericStateMaxSignalSlots] = {};
    for (int i = 0; i < SIGNAL_TYPE_COUNT; ++i)
        for (int k = 0; k < SIGNAL_TYPE_COUNT; ++k) {
            if (pairMask == nullptr || pairMask[i * SIGNAL_TYPE_COUNT + k] == 0) continue;
            const int g = groupOf(out, GetSignalConstellation(i));
            const int a = signalSlotOf(out, g, i);
            const int b = signalSlotOf(out, g, k);
            // Also covers a missing group, since signalSlotOf returns -1 for it.
            if (a < 0 || b < 0) continue;
            marked[g][a][b] = true;
            marked[g][b][a] = true;
        }
    int pairStates = 0;
    for (int g = 0; g < kGenericStateMaxGroups; ++g)
        for (int a = 0; a < kGenericStateMaxSignalSlots; ++a)
            for (int b = 0; b < kGenericStateMaxSignalSlots; ++b) out->pairBase[g][a][b] = -1;
    // Visits each unordered pair once and leaves out a slot paired with itself. Both orders store
    // the same base, so look-ups need not sort the signals. With 32 satellites and slots 0, 1 and
    // 2 all paired, (0,1), (0,2) and (1,2) get bases 0, 32 and 64.
    for (int g = 0; g < out->groupCount; ++g)
        for (int a = 0; a < kGenericStateMaxSignalSlots; ++a)
            for (int b = a + 1; b < kGenericStateMaxSignalSlots; ++b) {
                if (!marked[g][a][b]) continue;
                out->pairBase[g][a][b] = pairStates;
                out->pairBase[g][b][a] = pairStates;
                pairStates += out->groupSize[g];
                ++out->pairCount;
            }
    out->pairStateCount = pairStates;
    // Only the pointers are stored, so the slot objects belong to the caller and must outlive the
    // registry's use of them. Null entries are tolerated.
    for (int i = 0; i < kGenericStateMaxStates; ++i) {
        out->slots[i] = slots[i];
        clearSlot(slots[i]);
    }
    // Has to come after the group sizes are set, because the free stacks are filled from them.
    genericStateReset(out);
}

// Drops the assignments but keeps the layout from genericStateInit. Only slots on the active list
// are cleared, so the list has to be walked before its count is zeroed.
void genericStateReset(GenericState* reg) {
    for (std::int32_t& slot : reg->satSlotOfSvid) slot = -1;
    for (int g = 0; g < kGenericStateMaxGroups; ++g) {
        reg->freeCount[g] = reg->groupSize[g];
        // Stored in descending order because slots are taken from the end: a group of 4 holds 3,
        // 2, 1, 0 and hands out 0 first.
        for (int i = 0; i < reg->groupSize[g]; ++i) reg->freeStack[g][i] = reg->groupSize[g] - 1 - i;
    }
    for (int i = 0; i < reg->activeCount; ++i) clearSlot(slotAt(reg, reg->active[i]));
    reg->activeCount = 0;
}

// Copies only the bookkeeping of satellites and active states. Both registries must have the same
// layout, since slots and indexes are meaningless under another one. The slot objects of dst are
// not touched, so verified look-ups in dst still depend on the keys stored there.
void genericStateCopyAssignments(GenericState* dst, const GenericState* src) {
    std::memcpy(dst->satSlotOfSvid, src->satSlotOfSvid, sizeof dst->satSlotOfSvid);
    std::memcpy(dst->freeCount, src->freeCount, sizeof dst->freeCount);
    std::memcpy(dst->freeStack, src->freeStack, sizeof dst->freeStack);
    dst->activeCount = src->activeCount;
    std::memcpy(dst->active, src->active, sizeof dst->active);
}

// Puts the active list in state-index order, which appending and removing do not keep. An iterator
// stores a position in this list, so sorting during an iteration can repeat or skip entries.
void genericStateSortActive(GenericState* reg) { std::sort(reg->active, reg->active + reg->activeCount); }

// ---------------------------------------------------------------------------
// Changes

bool genericStateAdd(GenericState* reg, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    Place p = placeOf(reg, constellation, svid, signal);
    // The svid range is tested separately because placeOf gives -1 both for a satellite without a
    // slot, which is fine here, and for a number out of range, which must not index the table
    // below.
    if (p.group < 0 || p.signalSlot < 0 || svid < 1 || svid > kGenericStateSvids) return false;
    const int base = reg->stateBase[0][p.group][p.signalSlot];
    if (base < 0) return false;
    // First signal of this satellite, so it needs a satellite slot. The candidate is only read at
    // first and is taken off the stack after its state slot is known to exist, so a refusal here
    // leaves the stack unchanged. Later signals of the satellite reuse the same slot.
    if (p.satSlot < 0) {
        if (reg->freeCount[p.group] <= 0) return false;
        const int candidate = reg->freeStack[p.group][reg->freeCount[p.group] - 1];
        if (slotAt(reg, base + candidate) == nullptr) return false;
        p.satSlot = candidate;
        --reg->freeCount[p.group];
        reg->satSlotOfSvid[svid - 1] = p.satSlot;
    }
    const int index = base + p.satSlot;
    GenericStateSlot* slot = slotAt(reg, index);
    // An occupied slot is refused, so adding the same key twice returns false the second time. So
    // does a different signal type of the same satellite that shares the signal slot.
    if (slot == nullptr || assigned(slot) || reg->activeCount >= kGenericStateMaxStates) return false;
    if (slot->assign != nullptr) slot->assign(slot, constellation, svid, signal);
    reg->active[reg->activeCount++] = index;
    return true;
}

// Releases each key found and returns true if at least one was. A satellite slot goes back to its
// group only when the last signal of that satellite has gone.
bool genericStateRemove(GenericState* reg, const GenericStateKey* keys, int count) {
    bool removed = false;
    for (int n = 0; n < count; ++n) {
        const GenericStateKey& key = keys[n];
        // The verified look-up skips keys that are not held, including a repeated key once its
        // slot has been cleared.
        const int index = genericStateLookup(reg, true, 0, key.constellation, key.svid, key.signal);
        if (index < 0) continue;
        for (int i = 0; i < reg->activeCount; ++i)
            if (reg->active[i] == index) {
                // The last entry fills the gap, so the list stays dense but loses its order:
                // removing 3 from 3, 7, 9 leaves 9, 7.
                reg->active[i] = reg->active[--reg->activeCount];
                break;
            }
        // Must happen before the search for remaining signals, otherwise the state being removed
        // would itself count as in use and the satellite slot would not be released.
        clearSlot(slotAt(reg, index));
        removed = true;
        // Still resolves, because the satellite's table entry is reset only further down.
        const Place p = placeOf(reg, key.constellation, key.svid, key.signal);
        bool inUse = false;
        for (int s = 0; s < reg->signalSlotCount[p.group] && !inUse; ++s) {
            const int base = reg->stateBase[0][p.group][s];
            inUse = base >= 0 && assigned(slotAt(reg, base + p.satSlot));
        }
        if (!inUse && reg->freeCount[p.group] < kGenericStateMaxSatSlots) {
            reg->satSlotOfSvid[key.svid - 1] = -1;
            reg->freeStack[p.group][reg->freeCount[p.group]++] = p.satSlot;
        }
    }
    // Restores the descending order that genericStateReset sets up, so the lowest free slot is
    // handed out next. With 5, 4, 3 free, releasing 0 and then 2 gives 5, 4, 3, 2, 0. One sort
    // after the loop is enough because nothing is taken from the stacks in between.
    if (removed)
        for (int g = 0; g < kGenericStateMaxGroups; ++g)
            std::sort(reg->freeStack[g], reg->freeStack[g] + reg->freeCount[g],
                      [](std::int32_t a, std::int32_t b) { return a > b; });
    return removed;
}

// Does nothing when the key is not held. The isNew flag, which marking cleared, is not set again.
void genericStateUnmarkRemoval(GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                               std::uint8_t signal) {
    if (GenericStateSlot* slot = genericStateFind(reg, constellation, svid, signal))
        slot->markedForRemoval = 0;
}

// Stores the key that verified look-ups compare against and flags the slot as new. The flag lasts
// until the slot is marked for removal or cleared.
void genericStateSlotAssign(GenericStateSlot* slot, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal) {
    slot->constellation = constellation;
    slot->svid = svid;
    slot->signal = signal;
    slot->markedForRemoval = 0;
    slot->isNew = 1;
}

// Fills the key with the same byte that the key look-ups report when nothing is found.
void genericStateSlotClear(GenericStateSlot* slot) {
    slot->constellation = kFree;
    slot->svid = kFree;
    slot->signal = kFree;
    slot->markedForRemoval = 0;
    slot->isNew = 0;
}

// Sets a flag only: the state stays on the active list and can still be found until
// genericStateRemove is called for its key.
void genericStateSlotMarkForRemoval(GenericStateSlot* slot) {
    slot->markedForRemoval = 1;
    slot->isNew = 0;
}

// Takes an untyped pointer so that it can act as an iterator filter. It suits genericStateNext
// only, because genericStateNextPair passes its filter a pair key instead of a slot.
bool genericStateSlotIsNew(const void* slot) {
    return static_cast<const GenericStateSlot*>(slot)->isNew != 0;
}

// Has the same restriction to genericStateNext as the filter above.
bool genericStateSlotIsMarkedForRemoval(const void* slot) {
    return static_cast<const GenericStateSlot*>(slot)->markedForRemoval != 0;
}

// ---------------------------------------------------------------------------
// Look-ups

int genericStateLookup(const GenericState* reg, bool verify, int selector, std::uint8_t constellation,
                       std::uint8_t svid, std::uint8_t signal) {
    // Without verify, a satellite with a slot is enough to get an index, even if this signal was
    // not added. With verify, the slot must hold exactly this key.
    const Place p = placeOf(reg, constellation, svid, signal);
    if (!complete(p)) return -1;
    if (verify) {
        // The check uses the full numbering whatever the selector, because slot objects are stored
        // by full index. The result can still be -1 afterwards if the signal is not in the chosen
        // subset.
        const int base = reg->stateBase[0][p.group][p.signalSlot];
        if (base < 0 || !carriesKey(slotAt(reg, base + p.satSlot), constellation, svid, signal)) return -1;
    }
    return genericStateGetIndex(reg, selector, p.group, p.signalSlot, p.satSlot);
}

// satSlot is added as given and must lie below the group's size; a larger value would point into a
// neighbouring block.
int genericStateGetIndex(const GenericState* reg, int selector, int group, int signalSlot, int satSlot) {
    if (selector < 0 || selector >= kGenericStateSelectors || group < 0 || group >= kGenericStateMaxGroups ||
        signalSlot < 0 || signalSlot >= kGenericStateMaxSignalSlots)
        return -1;
    const int base = reg->stateBase[selector][group][signalSlot];
    return base < 0 ? -1 : base + satSlot;
}

int genericStateGetIndexByKey(const GenericState* reg, int selector, std::uint8_t constellation,
                              std::uint8_t svid, std::uint8_t signal) {
    return genericStateLookup(reg, true, selector, constellation, svid, signal);
}

// Returns a slot only if it holds exactly this key, unlike genericStateGetSlot.
GenericStateSlot* genericStateFind(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                                   std::uint8_t signal) {
    return slotAt(reg, genericStateLookup(reg, true, 0, constellation, svid, signal));
}

// Skips the key comparison, so the slot returned may be free or hold another signal type that
// shares the signal slot. The satellite must already have a satellite slot, otherwise the result
// is null.
GenericStateSlot* genericStateGetSlot(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                                      std::uint8_t signal) {
    return slotAt(reg, genericStateLookup(reg, false, 0, constellation, svid, signal));
}

int genericStateGetGroup(const GenericState* reg, std::uint8_t constellation) {
    return groupOf(reg, constellation);
}

int genericStateGetNrGroups(const GenericState* reg) { return reg->groupCount; }

// Gives a half-open range of satellite indexes: a group of 24 starting at 32 yields 32 and 56.
// Both ends are -1 for a constellation without a group.
void genericStateGetGroupRange(const GenericState* reg, std::uint8_t constellation, int* first, int* end) {
    const int g = groupOf(reg, constellation);
    *first = g < 0 ? -1 : reg->groupStart[g];
    *end = g < 0 ? -1 : reg->groupStart[g] + reg->groupSize[g];
}

// Numbers satellites, not states, so all signals of one satellite share the index.
int genericStateGetSatIndex(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid) {
    const int g = groupOf(reg, constellation);
    const int satSlot = satSlotOf(reg, svid);
    return g < 0 || satSlot < 0 ? -1 : reg->groupStart[g] + satSlot;
}

// Counts satellites that hold a slot, whatever their number of signals.
int genericStateGetNrAssignedSats(const GenericState* reg, std::uint8_t constellation) {
    const int g = groupOf(reg, constellation);
    return g < 0 ? 0 : reg->groupSize[g] - reg->freeCount[g];
}

// Uses signal slot 0, so the result is -1 when that slot is outside the selected subset, even if
// other slots of the constellation are in it.
int genericStateGetConstellationBase(const GenericState* reg, int selector, std::uint8_t constellation) {
    return genericStateGetIndex(reg, selector, groupOf(reg, constellation), 0, 0);
}

void genericStateGetSignalRange(const GenericState* reg, int selector, std::uint8_t constellation,
                                std::uint8_t signal, int* first, int* end) {
    const int g = groupOf(reg, constellation);
    // An unknown constellation or signal ends as base -1 here, and the group size is then not
    // read.
    const int base = genericStateGetIndex(reg, selector, g, signalSlotOf(reg, g, signal), 0);
    *first = base;
    *end = base < 0 ? -1 : base + reg->groupSize[g];
}

// The ordinal of the signal's block within the selector's numbering, not a state index. A missing
// group shows up as a negative slot.
int genericStateGetBlockIndex(const GenericState* reg, int selector, std::uint8_t constellation,
                              std::uint8_t signal) {
    const int g = groupOf(reg, constellation);
    const int slot = signalSlotOf(reg, g, signal);
    if (selector < 0 || selector >= kGenericStateSelectors || slot < 0) return -1;
    return reg->blockIndex[selector][g][slot];
}

int genericStateGetNrStates(const GenericState* reg, int selector) {
    return selector >= 0 && selector < kGenericStateSelectors ? reg->stateCount[selector] : 0;
}

int genericStateGetNrBlocks(const GenericState* reg, int selector) {
    return selector >= 0 && selector < kGenericStateSelectors ? reg->blockCount[selector] : 0;
}

int genericStateGetNrPairs(const GenericState* reg) { return reg->pairCount; }

// Every pair contributes the full size of its group, so the count includes places of satellites
// that are not assigned.
int genericStateGetNrPairStates(const GenericState* reg) { return reg->pairStateCount; }

// Finds the block that contains the index and applies the same offset to the full block. If signal
// slot 1 has subset base 0 and full base 32, index 5 becomes 37. Blocks of a valid table do not
// overlap, so the first hit is the only one.
int genericStateIndexFromSubset(
    const GenericState* reg,
    const std::int32_t subsetBase[kGenericStateMaxGroups][kGenericStateMaxSignalSlots], int index) {
    for (int g = 0; g < reg->groupCount; ++g)
        for (int slot = 0; slot < reg->signalSlotCount[g]; ++slot) {
            const int base = subsetBase[g][slot];
            if (base < 0 || index < base || index >= base + reg->groupSize[g]) continue;
            const int full = reg->stateBase[0][g][slot];
            return full < 0 ? -1 : full + (index - base);
        }
    return -1;
}

bool genericStateGetKey(const GenericState* reg, int index, int selector, std::uint8_t* constellation,
                        std::uint8_t* svid, std::uint8_t* signal) {
    // Outputs are preset so that every failing return leaves 0xFF in them; null outputs are
    // skipped.
    setKey(constellation, kFree);
    setKey(svid, kFree);
    setKey(signal, kFree);
    if (selector < 0 || selector >= kGenericStateSelectors) return false;
    // Slot objects are stored in full numbering, so a subset index is translated first. An index
    // out of range becomes a null slot and ends in the false return below.
    const int full =
        selector == 0 ? index : genericStateIndexFromSubset(reg, reg->stateBase[selector], index);
    const GenericStateSlot* slot = slotAt(reg, full);
    if (!assigned(slot)) return false;
    setKey(constellation, slot->constellation);
    setKey(svid, slot->svid);
    setKey(signal, slot->signal);
    return true;
}

bool genericStateGetSatKey(const GenericState* reg, int satIndex, std::uint8_t* constellation,
                           std::uint8_t* svid) {
    setKey(constellation, kFree);
    setKey(svid, kFree);
    int group = -1;
    // Picks the last group that starts at or below the index. With starts 0 and 32, index 40 lands
    // in group 1 at satellite slot 8. A negative index matches no group.
    for (int g = 0; g < reg->groupCount; ++g)
        if (reg->groupStart[g] <= satIndex && (group < 0 || reg->groupStart[g] >= reg->groupStart[group]))
            group = g;
    if (group < 0 || satIndex >= reg->groupStart[group] + reg->groupSize[group]) return false;
    const int satSlot = satIndex - reg->groupStart[group];
    // All signals of a satellite share the satellite slot, so the first assigned one is enough to
    // name it.
    for (int s = 0; s < reg->signalSlotCount[group]; ++s) {
        const int base = reg->stateBase[0][group][s];
        const GenericStateSlot* slot = base < 0 ? nullptr : slotAt(reg, base + satSlot);
        if (!assigned(slot)) continue;
        setKey(constellation, slot->constellation);
        setKey(svid, slot->svid);
        return true;
    }
    return false;
}

// The two signals can be given in either order and yield the same index, because pairBase is
// symmetric.
int genericStateGetPairIndex(const GenericState* reg, std::uint8_t constellation, std::uint8_t svid,
                             std::uint8_t signal1, std::uint8_t signal2) {
    const int g = groupOf(reg, constellation);
    const int satSlot = satSlotOf(reg, svid);
    const int a = signalSlotOf(reg, g, signal1);
    const int b = signalSlotOf(reg, g, signal2);
    if (satSlot < 0 || a < 0 || b < 0 || reg->pairBase[g][a][b] < 0) return -1;
    // The bases need no check: a signal slot within the group's count has a base in selector 0.
    const GenericStateSlot* first = slotAt(reg, reg->stateBase[0][g][a] + satSlot);
    const GenericStateSlot* second = slotAt(reg, reg->stateBase[0][g][b] + satSlot);
    // Several signal types can map to one slot, so both slots must really hold the requested
    // types.
    if (first == nullptr || second == nullptr || first->signal != signal1 || second->signal != signal2)
        return -1;
    return reg->pairBase[g][a][b] + satSlot;
}

// Reverses genericStateGetPairIndex, except that signal1 is the one in the lower signal slot
// whatever order was used there.
bool genericStateGetPairKey(const GenericState* reg, int pairIndex, std::uint8_t* constellation,
                            std::uint8_t* svid, std::uint8_t* signal1, std::uint8_t* signal2) {
    setKey(constellation, kFree);
    setKey(svid, kFree);
    setKey(signal1, kFree);
    setKey(signal2, kFree);
    for (int g = 0; g < reg->groupCount; ++g)
        for (int a = 0; a < kGenericStateMaxSignalSlots; ++a)
            for (int b = a + 1; b < kGenericStateMaxSignalSlots; ++b) {
                const int base = reg->pairBase[g][a][b];
                if (base < 0 || pairIndex < base || pairIndex >= base + reg->groupSize[g]) continue;
                const int satSlot = pairIndex - base;
                const GenericStateSlot* first = slotAt(reg, reg->stateBase[0][g][a] + satSlot);
                const GenericStateSlot* second = slotAt(reg, reg->stateBase[0][g][b] + satSlot);
                // A pair counts as present only while both of its signals are assigned. Pair
                // blocks do not overlap, so the search can end here.
                if (!assigned(first) || !assigned(second)) return false;
                setKey(constellation, first->constellation);
                setKey(svid, first->svid);
                setKey(signal1, first->signal);
                setKey(signal2, second->signal);
                return true;
            }
    return false;
}

// ---------------------------------------------------------------------------
// Iteration

void genericStateIteratorInit(GenericStateFilter filter, const std::uint8_t* key, GenericStateIterator* out) {
    // Starting at -1 makes the first step look at position 0. The key pattern is kept by pointer,
    // so its bytes must stay valid during the iteration: three for genericStateNext, four for
    // genericStateNextPair.
    out->position = -1;
    out->filter = filter;
    out->key = key;
}

// Resumes after the last match. Removing the current state moves the last active entry into its
// position, which the next step would then skip; collecting the keys first and removing them
// afterwards avoids this.
GenericStateSlot* genericStateNext(const GenericState* reg, GenericStateIterator* it) {
    for (int pos = it->position + 1; pos < reg->activeCount; ++pos) {
        GenericStateSlot* slot = slotAt(reg, reg->active[pos]);
        if (slot == nullptr || !keyMatches(it->key, slot)) continue;
        if (it->filter != nullptr && !it->filter(slot)) continue;
        it->position = pos;
        return slot;
    }
    return nullptr;
}

int genericStateCompareKeys(const GenericStateKey* a, const GenericStateKey* b) {
    if (a->constellation != b->constellation) return a->constellation < b->constellation ? -1 : 1;
    if (a->svid != b->svid) return a->svid < b->svid ? -1 : 1;
    if (a->signal != b->signal) return a->signal < b->signal ? -1 : 1;
    return 0;
}

// Continues from the iterator's current position and uses it up. The caller must provide room for
// all matches, at most activeCount keys. A custom comparison must define a consistent strict
// order, as std::sort requires.
int genericStateCollectKeys(const GenericState* reg, GenericStateIterator* it, GenericStateKeyCompare compare,
                            GenericStateKey* keys) {
    int count = 0;
    while (const GenericStateSlot* slot = genericStateNext(reg, it))
        keys[count++] = {slot->constellation, slot->svid, slot->signal};
    const GenericStateKeyCompare order = compare != nullptr ? compare : genericStateCompareKeys;
    std::sort(keys, keys + count,
              [order](const GenericStateKey& a, const GenericStateKey& b) { return order(&a, &b) < 0; });
    return count;
}

// Walks the whole pair numbering instead of the active list and skips places where one or both
// signals are unassigned. The position is therefore a pair index, so an iterator cannot be shared
// with genericStateNext.
int genericStateNextPair(const GenericState* reg, GenericStateIterator* it, GenericStatePairKey* key) {
    for (int index = it->position + 1; index < reg->pairStateCount; ++index) {
        GenericStatePairKey pair;
        if (!genericStateGetPairKey(reg, index, &pair.constellation, &pair.svid, &pair.signal1,
                                    &pair.signal2))
            continue;
        const std::uint8_t* pattern = it->key;
        if (pattern != nullptr) {
            // Each of the two signal bytes may match either member of the pair, so their order is
            // irrelevant: signal 3 with a wildcard accepts both (1,3) and (3,5).
            const auto eitherSignal = [&](std::uint8_t p) {
                return p == kGenericStateWildcard || p == pair.signal1 || p == pair.signal2;
            };
            if (!byteMatches(pattern[0], pair.constellation) || !byteMatches(pattern[1], pair.svid) ||
                !eitherSignal(pattern[2]) || !eitherSignal(pattern[3]))
                continue;
        }
        if (it->filter != nullptr && !it->filter(&pair)) continue;
        it->position = index;
        if (key != nullptr) *key = pair;
        return index;
    }
    return -1;
}

}  // namespace Kel::Nav
