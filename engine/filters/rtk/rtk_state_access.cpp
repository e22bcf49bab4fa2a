// Accessors of the RTK2 filter state's registry indices and slots (see
// rtk_state_access.h).
#include "engine/filters/rtk/rtk_state_access.h"

#include "engine/runtime/gnss_defs.h"

using namespace Kel::Nav;

namespace {

// The cast holds only while the registry's slots really are RtkStateSlot objects with the generic
// part, base, as their first member. Putting another member in front of base would make every
// getter and setter below read or write the wrong bytes.
RtkStateSlot* rtkSlot(GenericStateSlot* slot) { return reinterpret_cast<RtkStateSlot*>(slot); }

// Turns a registry-relative index into an absolute one and keeps "not found" at -1. With start 40,
// index 3 gives 43, but index -1 gives -1 and not 39, which would pass for an entry of the
// preceding block. A negative start gives -1 too, whatever the index.
int plusStart(int index, int start) { return index < 0 || start < 0 ? -1 : index + start; }

}  // namespace

int rtkStateGetAmbIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal) {
    return plusStart(genericStateLookup(&s.genState, true, kSelectorAmb, constellation, svid, signal),
                     s.startAmb2);
}

// Both outputs are read back after the registry call and shifted one by one. With a negative
// startAmb2 both become -1, so a loop from first up to end runs zero times.
void rtkStateGetAmbRange(const RtkState& s, std::uint8_t constellation, std::uint8_t signal, int* first,
                         int* end) {
    genericStateGetSignalRange(&s.genState, kSelectorAmb, constellation, signal, first, end);
    *first = plusStart(*first, s.startAmb2);
    *end = plusStart(*end, s.startAmb2);
}

// Counts in blocks, not in states, hence blockStartAmb2 where the state index uses startAmb2. The
// two kinds of index must not be mixed.
int rtkStateGetAmbBlockIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t signal) {
    return plusStart(genericStateGetBlockIndex(&s.genState, kSelectorAmb, constellation, signal),
                     s.blockStartAmb2);
}

int rtkStateGetCodeIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                         std::uint8_t signal) {
    return plusStart(genericStateLookup(&s.genState, true, kSelectorCode, constellation, svid, signal),
                     s.startSel1);
}

void rtkStateGetCodeRange(const RtkState& s, std::uint8_t constellation, std::uint8_t signal, int* first,
                          int* end) {
    genericStateGetSignalRange(&s.genState, kSelectorCode, constellation, signal, first, end);
    *first = plusStart(*first, s.startSel1);
    *end = plusStart(*end, s.startSel1);
}

int rtkStateGetCodeBlockIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t signal) {
    return plusStart(genericStateGetBlockIndex(&s.genState, kSelectorCode, constellation, signal),
                     s.blockStartSel1);
}

// Takes no signal, because these states are kept per satellite: all signals of one satellite share
// the same index.
int rtkStateGetIonoIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid) {
    return plusStart(genericStateGetSatIndex(&s.genState, constellation, svid), s.startSats);
}

void rtkStateGetIonoRange(const RtkState& s, std::uint8_t constellation, int* first, int* end) {
    genericStateGetGroupRange(&s.genState, constellation, first, end);
    *first = plusStart(*first, s.startSats);
    *end = plusStart(*end, s.startSats);
}

// The constellation's group number serves as the block offset, so each group has one block here.
int rtkStateGetIonoBlockIndex(const RtkState& s, std::uint8_t constellation) {
    return plusStart(genericStateGetGroup(&s.genState, constellation), s.blockStartSats);
}

// The bare group number, with no start added; negative when the constellation has no group.
int rtkStateGetSatSlot(const RtkState& s, std::uint8_t constellation) {
    return genericStateGetGroup(&s.genState, constellation);
}

// Looks up with the code selector, unlike rtkStateGetAmbVecIndex2, which uses the ambiguity
// selector. The two parts of the vector have separate starts, and rtkStateGetKeyOfAmbVecIndex
// relies on this same split to go back from index to key.
int rtkStateGetAmbVecIndex1(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal) {
    return plusStart(genericStateLookup(&s.genState, true, kSelectorCode, constellation, svid, signal),
                     s.ambVecStart1);
}

int rtkStateGetAmbVecIndex2(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal) {
    return plusStart(genericStateLookup(&s.genState, true, kSelectorAmb, constellation, svid, signal),
                     s.ambVecStart2);
}

// Steps from a satellite's entry in one band to its entry in the constellation's other band, which
// lies maxSatsPerGroup entries away. With 20 satellites per group, entry 5 of the first band leads
// to 25, and 25 of the second band leads back to 5.
int rtkStateGetOtherSlotAmbVecIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                    std::uint8_t signal) {
    const int index = rtkStateGetAmbVecIndex2(s, constellation, svid, signal);
    // The miss has to be caught before the step below, since -1 + maxSatsPerGroup would look like
    // a real entry.
    if (index < 0) return -1;
    const int band = signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1;
    // A band is its constellation's first when the band before it in the table belongs to another
    // constellation. For bands of constellations A, A, B, B, these are bands 0 and 2. This needs
    // the bands of one constellation to be neighbours in the table; the test for band 0 comes
    // first so that entry -1 is never read.
    const bool firstBand =
        band >= 0 && (band == 0 || kRtkBandConstellation[band - 1] != kRtkBandConstellation[band]);
    return firstBand ? index + s.maxSatsPerGroup : index - s.maxSatsPerGroup;
}

int rtkStateGetPairIndex(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                         std::uint8_t signal1, std::uint8_t signal2) {
    return plusStart(genericStateGetPairIndex(&s.genState, constellation, svid, signal1, signal2),
                     s.pairFlagStart);
}

// Inverse of the index getters. The blocks are tested from the highest start down, which relies on
// the order startSel1, startSats, startAmb2. With starts 9, 29 and 39 in light mode, index 41 is
// ambiguity 2, index 30 is satellite 1 and index 12 is code entry 3.
bool rtkStateGetKeyOfIndex(const RtkState& s, int index, std::uint8_t* constellation, std::uint8_t* svid,
                           std::uint8_t* signal) {
    if (index >= s.startAmb2)
        return genericStateGetKey(&s.genState, index - s.startAmb2, kSelectorAmb, constellation, svid,
                                  signal);
    // Outside light mode only the ambiguity states have a key. On this return the outputs are left
    // untouched.
    if (s.rtk2Mode != kRtkModeLight || index < s.startSel1) return false;
    if (index < s.startSats)
        return genericStateGetKey(&s.genState, index - s.startSel1, kSelectorCode, constellation, svid,
                                  signal);
    *signal = kRtkNone;
    // A satellite state belongs to no signal, so signal has been set to kRtkNone and only the
    // constellation and svid are looked up.
    return genericStateGetSatKey(&s.genState, index - s.startSats, constellation, svid);
}

bool rtkStateGetKeyOfAmbVecIndex(const RtkState& s, int index, std::uint8_t* constellation,
                                 std::uint8_t* svid, std::uint8_t* signal) {
    // Refuses the -1 that the index getters return for a miss, which would otherwise fall into the
    // first part of the vector.
    if (index < 0) return false;
    if (index < s.ambVecStart2)
        return genericStateGetKey(&s.genState, index - s.ambVecStart1, kSelectorCode, constellation, svid,
                                  signal);
    return genericStateGetKey(&s.genState, index - s.ambVecStart2, kSelectorAmb, constellation, svid, signal);
}

// Inverse of rtkStateGetPairIndex: takes the absolute flag index and removes pairFlagStart before
// asking the registry.
bool rtkStateGetPairKey(const RtkState& s, int index, GenericStatePairKey* key) {
    return genericStateGetPairKey(&s.genState, index - s.pairFlagStart, &key->constellation, &key->svid,
                                  &key->signal1, &key->signal2);
}

// The iterator must be initialised before the first call. A negative result ends the walk, and
// plusStart keeps it at -1 whatever the start is.
int rtkStateNextPair(const RtkState& s, GenericStateIterator* it, GenericStatePairKey* key) {
    return plusStart(genericStateNextPair(&s.genState, it, key), s.pairFlagStart);
}

void rtkStateIteratorInit(GenericStateFilter filter, const std::uint8_t* key, GenericStateIterator* it) {
    genericStateIteratorInit(filter, key, it);
}

// Null when the registry has no such slot; each getter and setter below depends on that test. The
// state is const here, yet the slot comes back writable, which the setters use.
RtkStateSlot* rtkStateFindSlot(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                               std::uint8_t signal) {
    GenericStateSlot* slot = genericStateFind(&s.genState, constellation, svid, signal);
    return slot == nullptr ? nullptr : rtkSlot(slot);
}

std::uint8_t rtkStateConstellationOfSvid(int svid) {
    struct Range {
        SvidRange svids;
        Constellation constellation;
    };
    static constexpr Range kRanges[] = {
        {kSvidGps, CONSTELLATION_GPS},         {kSvidGlonass, CONSTELLATION_GLONASS},
        {kSvidGalileo, CONSTELLATION_GALILEO}, {kSvidSbas, CONSTELLATION_SBAS},
        {kSvidBeiDou, CONSTELLATION_BEIDOU},   {kSvidQzss, CONSTELLATION_QZSS},
        {kSvidNavic, CONSTELLATION_NAVIC},
    };
    // The first range in table order that contains the svid decides.
    for (const Range& r : kRanges)
        if (r.svids.contains(svid)) return r.constellation;
    return CONSTELLATION_NONE;
}

// Only four constellations have an entry; all others, SBAS, QZSS and NavIC among them, give
// kRtkNone.
std::uint8_t rtkStateFirstSignalOfConstellation(int constellation) {
    switch (constellation) {
        case CONSTELLATION_GPS:
            return SIGNAL_GPS_L1CA;
        case CONSTELLATION_GALILEO:
            return SIGNAL_GALILEO_E1BC;
        case CONSTELLATION_GLONASS:
            return SIGNAL_GLONASS_L1CA;
        case CONSTELLATION_BEIDOU:
            return SIGNAL_BEIDOU_B1I;
        default:
            return kRtkNone;
    }
}

bool rtkStateIsRecentSat(const RtkState& s, std::uint8_t svid) {
    // Scans the whole array without a fill count, so every entry takes part in the comparison.
    for (const RtkRecentSat& r : s.recentSats)
        if (r.svid == svid) return true;
    return false;
}

int rtkStateFindSavedWideLane(const RtkState& s, std::uint8_t svid) {
    // The stored count is capped at the array size, so a larger count cannot lead the scan past
    // the end. Entries match on svid alone, and the first match wins.
    const int count = s.nrSavedWideLanes < kRtkMaxPairStates ? s.nrSavedWideLanes : kRtkMaxPairStates;
    for (int i = 0; i < count; ++i)
        if (s.savedWideLanes[i].svid == svid) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Slot getters and setters

std::uint8_t rtkStateGetAmbReset(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                 std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    // A missing slot reads as 0, so the caller cannot tell it from a slot whose ambReset is 0.
    return slot == nullptr ? 0 : slot->ambReset;
}

std::uint8_t rtkStateGetContCounter0(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                     std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    // A missing slot gives kRtkNone here, not 0, so it stays distinct from a counter at zero.
    return slot == nullptr ? kRtkNone : slot->contCounter[0];
}

std::uint8_t rtkStateGetContCounter1(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                     std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    return slot == nullptr ? kRtkNone : slot->contCounter[1];
}

double rtkStateGetSdOffset(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                           std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    return slot == nullptr ? UNKNOWN_VALUE : slot->sdOffset;
}

bool rtkStateIsNew(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    // A missing slot counts as not new; the two flag queries below answer false in the same way.
    return slot != nullptr && slot->base.isNew != 0;
}

bool rtkStateIsMarkedForRemoval(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    return slot != nullptr && slot->base.markedForRemoval != 0;
}

bool rtkStateIsOccluded(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal) {
    const RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal);
    return slot != nullptr && slot->occluded != 0;
}

void rtkStateSetContCounter0(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                             std::uint8_t value) {
    // Without a slot the value is dropped and the caller is not told; no setter here creates a
    // slot.
    if (RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal)) slot->contCounter[0] = value;
}

void rtkStateSetContCounter1(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                             std::uint8_t value) {
    if (RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal)) slot->contCounter[1] = value;
}

void rtkStateSetSdOffset(RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal,
                         double value) {
    if (RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal)) slot->sdOffset = value;
}

void rtkStateMarkSlotForRemoval(RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                                std::uint8_t signal) {
    if (RtkStateSlot* slot = rtkStateFindSlot(s, constellation, svid, signal))
        rtkStateSlotMarkForRemoval(&slot->base);
}

// Fills the entry of the constellation's group in three parallel arrays, which must be long enough
// for every group number. Without a group nothing is written, so the caller's earlier values stay.
void rtk2ToolsSetSatStateIndices(const RtkState& state, std::uint8_t constellation, std::int32_t value,
                                 std::int32_t values[], std::int32_t bases[], std::int32_t rows[]) {
    const int g = genericStateGetGroup(&state.genState, constellation);
    if (g < 0) return;
    values[g] = value;
    // This base is relative to the ambiguity selector; startAmb2 is not added.
    bases[g] = genericStateGetConstellationBase(&state.genState, kSelectorAmb, constellation);
    // Each group gets maxSatsPerGroup rows behind the nrAmb2 ambiguity entries: with 20 satellites
    // per group and 30 ambiguities, group 2 starts at row 70.
    rows[g] = state.maxSatsPerGroup * g + state.nrAmb2;
}
