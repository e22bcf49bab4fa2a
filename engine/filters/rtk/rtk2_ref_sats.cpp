// Reference satellites of an RTK2 filter (see rtk2_ref_sats.h).
#include "engine/filters/rtk/rtk2_ref_sats.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_tables.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk_codes.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/kel_kalman.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

namespace {

// Chooses a reference satellite for the two carrier bands of a constellation and moves the filter
// state from one reference to another. The selecting functions start from a copy of the current
// references and overwrite the bands for which chooseReferencePair finds a satellite. The result
// is an array of proposals, one per band, which applyReferenceSatellites compares with refSat and
// carries out. checkReferenceSatellites also changes the state itself, since it can reset
// ambiguities or save wide-lanes. Fix information lives in ambFixedFlag, in the skip arrays and,
// for the reference itself, in refSat's hasFixedAmb, and these have to change together.
dbg_module_t s_dbg = {"refsat", "refsat", -1};

constexpr int kMaxBlocks = 64;
constexpr int kGlonassChannelZero = 8;  // freqCode of frequency number 0
constexpr int kKeepScanCandidates = 4;  // candidates 0..3 of the keep-current scan

int bandOf(std::uint8_t signal) { return signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1; }

// The partner band of a constellation's first band; -1 for the others.
int partnerOf(int band) {
    // The last band has no successor to compare with. A band preceded by one of the same
    // constellation is not a first band and gives -1, so loops over the bands handle a
    // constellation once, at its first band.
    if (band < 0 || band + 1 >= kRtkCarrierBands) return -1;
    if (band > 0 && kRtkBandConstellation[band - 1] == kRtkBandConstellation[band]) return -1;
    return kRtkBandConstellation[band + 1] == kRtkBandConstellation[band] ? band + 1 : -1;
}

std::uint8_t constellationOfBand(int band) { return static_cast<std::uint8_t>(kRtkBandConstellation[band]); }

bool hasReference(const RtkState& s, int band) {
    // Both fields must be set; a band with just one of them filled does not count as having a
    // reference.
    return s.refSat[band].svid != kRtkNone && s.refSat[band].signal != kRtkNone;
}

int ambEntry(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const int index = rtkStateGetAmbIndex(s, constellation, svid, signal);
    // Turns an index into the whole state vector into one relative to the first ambiguity, the
    // form that ambFixedFlag and skipAmb2 use. With startAmb2 = 9, state 12 is entry 3.
    return index < 0 ? -1 : index - s.startAmb2;
}

double elevationOf(const PosFilterState& pf, const FilterMeas& node) {
    if (node.satFilterSlot >= kPosFilterSatFilterSlots || node.ephSlot >= kPosFilterEphSlots)
        return UNKNOWN_VALUE;
    return pf.satFilterData[node.satFilterSlot].geometry[node.ephSlot].elevation;
}

// Whether the state of one end of a candidate lets it be collected, and its
// fixed flag. A missing state drops the candidate when dropMissing is set.
bool endIsUsable(const RtkState& s, std::uint8_t c, std::uint8_t svid, std::uint8_t signal, int band,
                 bool requireStates, bool dropMissing, std::uint8_t* fixed) {
    *fixed = 0;
    const RtkStateSlot* slot =
        rtkStateGetAmbIndex(s, c, svid, signal) < 0 ? nullptr : rtkStateFindSlot(s, c, svid, signal);
    // Without a state there are no flags to test: the end is accepted as not fixed, unless the
    // caller both requires states and drops missing ones.
    if (slot == nullptr) return !(dropMissing && requireStates);
    if (slot->base.markedForRemoval != 0) return false;
    if (requireStates && (slot->occluded != 0 || slot->ambReset != 0)) return false;
    // The reference's own ambiguity is marked deficient rather than reduced in the skip array, so
    // its fix is read from hasFixedAmb. A pending ambReset cancels the fixed flag in either case.
    const bool reduced = s.refSat[band].svid == svid ? s.refSat[band].hasFixedAmb != 0
                                                     : isAmbiguityReduced(s, c, svid, signal);
    *fixed = reduced && slot->ambReset == 0 ? 1 : 0;
    return true;
}

bool isCurrentReference(const RtkState& s, const RefSatCandidate& c) {
    const int band = bandOf(c.signal1);
    return band >= 0 && s.refSat[band].svid == c.svid;
}

int channelDistance(const RefSatCandidate& c) {
    // Distance from frequency number 0: freqCode 8 gives 0, while 5 and 11 both give 3.
    return std::abs(static_cast<int>(c.freqCode) - kGlonassChannelZero);
}

// Choice among GLONASS candidates of MAIN DD (sorted here); -1 none.
int chooseGlonass(const RtkState& s, RefSatCandidate* cand, int count,
                  bool (*accept)(const RefSatCandidate&, bool, bool), bool requireFixed1,
                  bool requireFixed2) {
    if (count <= 0) return -1;
    std::qsort(cand, static_cast<std::size_t>(count), sizeof(RefSatCandidate), compareRefSatCandidates);
    int chosen = -1;
    // With four or more candidates the current reference may stay although another sorts ahead of
    // it, provided its channel distance lies within the first step above the best one. Distances
    // 1, 1, 3, 4 give a first gap of 0, so the third is used: gap 2. The scan then covers the
    // first three and stops at the fourth, whose excess is 3.
    if (count > 3) {
        const int base = channelDistance(cand[0]);
        int gap = channelDistance(cand[1]) - base;
        if (gap == 0) gap = channelDistance(cand[2]) - base;
        for (int i = 0; i < kKeepScanCandidates && i < count; ++i) {
            if (channelDistance(cand[i]) - base > gap) break;
            if (accept(cand[i], requireFixed1, requireFixed2) && isCurrentReference(s, cand[i]) &&
                cand[i].elevation >= kRefSatGlonassMinElevation)
                chosen = i;
        }
    }
    // Otherwise the first acceptable candidate in sort order that is high enough wins, so channel
    // distance counts before elevation.
    for (int i = 0; chosen < 0 && i < count; ++i)
        if (accept(cand[i], requireFixed1, requireFixed2) && cand[i].elevation >= kRefSatGlonassMinElevation)
            chosen = i;
    // Last resort: the front candidate is taken below the minimum elevation too, but still has to
    // meet the fix requirements.
    if (chosen < 0 && accept(cand[0], requireFixed1, requireFixed2)) chosen = 0;
    return chosen;
}

bool acceptable(const RefSatCandidate& c, bool requireFixed1, bool requireFixed2) {
    return (!requireFixed1 || c.fixed1 != 0) && (!requireFixed2 || c.fixed2 != 0);
}

void clearProposal(RefSatProposal& p) { p = {kRtkNone, kRtkNone, UNKNOWN_VALUE, 0}; }

// Position of a state within its block of the shape, -1 when outside.
int positionInBlock(const RtkState& s, int block, int stateIndex) {
    const BlockParam& bp = s.shapeParams.blockParam;
    if (block < 0 || stateIndex < 0) return -1;
    // Block k starts at leadStates + k * blockWidth. With 9 lead states and width 5, block 2
    // starts at 19, so state 21 has position 2 and state 24 lies outside.
    const int pos = stateIndex - (bp.leadStates + block * bp.blockWidth);
    return pos >= 0 && pos < bp.blockWidth ? pos : -1;
}

// Records old and new position of one block; false when either is missing.
void recordBlock(const RtkState& s, int block, int oldIndex, int newIndex, int* oldPos, int* newPos) {
    const int a = positionInBlock(s, block, oldIndex);
    const int b = positionInBlock(s, block, newIndex);
    // Both positions are stored or neither, so a block with a missing state keeps the -1 the
    // arrays were filled with.
    if (a < 0 || b < 0 || block >= kMaxBlocks) return;
    oldPos[block] = a;
    newPos[block] = b;
}

// Fixed flags of every pair of svid.
template <typename Fn>
void forEachPairOf(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, Fn fn) {
    // The signals are left open, and svid may be kRtkNone to visit the pairs of the whole
    // constellation. The index handed to fn addresses ambFixedFlag directly, whereas a state index
    // must first have startAmb2 subtracted.
    const std::uint8_t key[4] = {constellation, svid, kRtkNone, kRtkNone};
    GenericStateIterator it{};
    rtkStateIteratorInit(nullptr, key, &it);
    GenericStatePairKey pair{};
    for (int index = rtkStateNextPair(s, &it, &pair); index >= 0; index = rtkStateNextPair(s, &it, &pair))
        fn(index, pair);
}

// The saved wide-lanes of the band of the constellation, re-referenced to the
// new reference: value - X for every entry, the new reference's entry
// becoming {old reference, -X}. False when the new reference has none.
bool rereferenceSavedWideLanes(RtkState& s, std::uint8_t constellation, std::uint8_t oldSvid,
                               std::uint8_t newSvid) {
    const int saved = rtkStateFindSavedWideLane(s, newSvid);
    if (saved < 0) return false;
    // Read before the loop, because the loop also changes this entry. With X = 3, another
    // satellite's 5 becomes 2 and the old reference gets -3: differences to the old reference turn
    // into differences to the new one.
    const float x = s.savedWideLanes[saved].value;
    const int count = s.nrSavedWideLanes < kRtkMaxPairStates ? s.nrSavedWideLanes : kRtkMaxPairStates;
    for (int i = 0; i < count; ++i)
        if (rtkStateConstellationOfSvid(s.savedWideLanes[i].svid) == constellation)
            s.savedWideLanes[i].value -= x;
    s.savedWideLanes[saved] = {oldSvid, -x};
    return true;
}

}  // namespace

bool isAmbiguityReduced(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                        std::uint8_t signal) {
    const int index = rtkStateGetAmbIndex(s, constellation, svid, signal);
    // The skip arrays hold the mark of state i at element i + 1. An absent state or skip array
    // counts as not reduced.
    return index >= 0 && s.skipAll != nullptr && s.skipAll[index + 1] == kSkipReduced;
}

int compareRefSatCandidates(const void* a, const void* b) {
    const auto* x = static_cast<const RefSatCandidate*>(a);
    const auto* y = static_cast<const RefSatCandidate*>(b);
    const int dx = channelDistance(*x);
    const int dy = channelDistance(*y);
    // The smaller channel distance sorts first; elevation decides between equal distances, the
    // higher one first.
    if (dx != dy) return dx - dy;
    return y->elevation > x->elevation ? 1 : -1;
}

void copyReferenceSatellites(const RtkState& s, RefSatProposal proposal[], int count) {
    // A copied band equals refSat, so applyReferenceSatellites passes over it unless a selection
    // overwrites it. The elevation is not known here and is not needed for applying.
    for (int b = 0; b < count && b < kRtkCarrierBands; ++b)
        proposal[b] = {s.refSat[b].svid, s.refSat[b].signal, UNKNOWN_VALUE, s.refSat[b].hasFixedAmb};
}

bool chooseReferencePair(const RtkState& s, const PosFilterState& pf, int filterIdx, int band, int partner,
                         bool requireStates, bool requireFixed1, bool requireFixed2,
                         RefSatProposal proposal[]) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount || band < 0 || band >= kRtkCarrierBands ||
        partner < 0 || partner >= kRtkCarrierBands)
        return false;
    // Doubles need 8-byte alignment; arena blocks have 4.
    ArenaBlockHolder block(kRefSatCandidates * sizeof(RefSatCandidate) + sizeof(float));
    if (!block) {
        KEL_TRACE_ERROR(s_dbg, "kelstalloc failed!");
        return false;
    }
    // Rounds up to the candidate's alignment: 0x1004 becomes 0x1008. The extra sizeof(float) in
    // the request makes room for this shift of four bytes.
    const auto address = reinterpret_cast<std::uintptr_t>(block.get());
    auto* cand = reinterpret_cast<RefSatCandidate*>((address + alignof(RefSatCandidate) - 1) &
                                                    ~std::uintptr_t{alignof(RefSatCandidate) - 1});
    int count = 0;
    for (const FilterMeas* node = pf.filterData[filterIdx].measHead; node != nullptr; node = node->next) {
        const auto signal1 = static_cast<std::uint8_t>(node->sigType);
        if (bandOf(signal1) != band) continue;
        RefSatCandidate c{};
        if (!endIsUsable(s, node->constellation, node->svid, signal1, band, requireStates, true, &c.fixed1))
            continue;
        // A candidate needs a further measurement of the same satellite, because one satellite
        // serves as reference for both bands.
        const FilterMeas* other = rtk2ToolsNextMeasOfSat(const_cast<FilterMeas*>(node));
        if (other == nullptr) continue;
        const auto signal2 = static_cast<std::uint8_t>(other->sigType);
        // A missing state at the second signal is tolerated even when states are required. The
        // candidate then has fixed2 = 0 and is turned down later only if requireFixed2 is set.
        if (!endIsUsable(s, node->constellation, node->svid, signal2, partner, requireStates, false,
                         &c.fixed2))
            continue;
        if (count >= kRefSatCandidates) continue;  // the list is full: dropped
        c.svid = node->svid;
        c.freqCode = node->gloFreqCode;
        c.signal1 = signal1;
        c.signal2 = signal2;
        c.elevation = elevationOf(pf, *node);
        cand[count++] = c;
    }

    int chosen = -1;
    if (filterIdx == kGenKfMainDd && constellationOfBand(band) == CONSTELLATION_GLONASS) {
        chosen = chooseGlonass(s, cand, count, acceptable, requireFixed1, requireFixed2);
    } else {
        // A score must be above 0 to be chosen, and on a tie the earlier list entry stays. The
        // bonus damps changes: another satellite has to stand higher than the current reference by
        // more than kRefSatCurrentBonus.
        double best = 0.0;
        for (int i = 0; i < count; ++i) {
            if (!acceptable(cand[i], requireFixed1, requireFixed2)) continue;
            const double score =
                cand[i].elevation + (isCurrentReference(s, cand[i]) ? kRefSatCurrentBonus : 0.0);
            if (score > best) {
                best = score;
                chosen = i;
            }
        }
    }
    // On failure the proposal is left as the caller prepared it; on success both bands are written
    // with the same satellite.
    if (chosen < 0) return false;
    const RefSatCandidate& c = cand[chosen];
    proposal[band] = {c.svid, c.signal1, c.elevation, c.fixed1};
    proposal[partner] = {c.svid, c.signal2, c.elevation, c.fixed2};
    return true;
}

bool chooseMissingReferenceSatellites(RtkState& s, const PosFilterState& pf, int filterIdx,
                                      RefSatProposal proposal[]) {
    copyReferenceSatellites(s, proposal, kRtkCarrierBands);
    bool chose = false;
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        const int p = partnerOf(b);
        // Only a pair whose first band has neither satellite nor signal is filled. States are not
        // required, so a satellite that has none yet can become the reference.
        if (p < 0 || s.refSat[b].svid != kRtkNone || s.refSat[b].signal != kRtkNone) continue;
        if (chooseReferencePair(s, pf, filterIdx, b, p, false, false, false, proposal)) chose = true;
    }
    return chose;
}

bool replaceOccludedReferenceSatellites(RtkState& s, const PosFilterState& pf, int filterIdx,
                                        RefSatProposal proposal[]) {
    copyReferenceSatellites(s, proposal, kRtkCarrierBands);
    bool chose = false;
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        const int p = partnerOf(b);
        if (p < 0 || !hasReference(s, b)) continue;
        const RtkStateSlot* slot =
            rtkStateFindSlot(s, constellationOfBand(b), s.refSat[b].svid, s.refSat[b].signal);
        // A reference without a state slot is left alone here. If no replacement is found for an
        // occluded one, its copied entry stays in the proposal.
        if (slot == nullptr || slot->occluded == 0) continue;
        if (chooseReferencePair(s, pf, filterIdx, b, p, false, false, false, proposal)) chose = true;
    }
    return chose;
}

bool checkReferenceSatellites(RtkState& s, const PosFilterState& pf, int filterIdx,
                              RefSatProposal proposal[]) {
    copyReferenceSatellites(s, proposal, kRtkCarrierBands);
    bool resets = false;
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        const int p = partnerOf(b);
        if (p < 0 || !hasReference(s, b)) continue;
        const std::uint8_t c = constellationOfBand(b);
        // Where the current reference has a fixed ambiguity, its replacement must have one too, so
        // that a change of reference does not lose the fix.
        const bool requireFixed1 = s.refSat[b].hasFixedAmb != 0;
        const bool requireFixed2 = s.refSat[p].hasFixedAmb != 0;

        // A satellite with a fixed wide-lane and neither ambiguity fixed.
        bool wideLaneOnly = false;
        // Searches the pairs of the whole constellation; a return inside the lambda just moves on
        // to the next pair. The reference's own pair is skipped because it is no difference to
        // another satellite.
        forEachPairOf(s, c, kRtkNone, [&](int index, const GenericStatePairKey& k) {
            if (wideLaneOnly || s.ambFixedFlag[index] == 0) return;
            const int band1 = bandOf(k.signal1);
            if (band1 >= 0 && s.refSat[band1].svid == k.svid) return;
            const int n1 = ambEntry(s, k.constellation, k.svid, k.signal1);
            const int n2 = ambEntry(s, k.constellation, k.svid, k.signal2);
            if ((n1 >= 0 && s.ambFixedFlag[n1] != 0) || (n2 >= 0 && s.ambFixedFlag[n2] != 0)) return;
            wideLaneOnly = true;
        });
        if (wideLaneOnly) {
            if (s.bandFixState[b] != kBandNormal) continue;
            // The choice is tried on a copy: the saving is needed only when another satellite
            // would win, and the proposal itself must keep the current reference for now.
            RefSatProposal scratch[kRtkCarrierBands];
            std::memcpy(scratch, proposal, sizeof scratch);
            if (!chooseReferencePair(s, pf, filterIdx, b, p, true, requireFixed1, requireFixed2, scratch) ||
                scratch[b].svid == s.refSat[b].svid)
                continue;
            // Leaving kBandNormal keeps later calls from saving again, since the test above goes
            // on to the next band in any other state.
            s.bandFixState[b] = kBandWideLanesSaved;
            s.nrSavedWideLanes = 0;
            forEachPairOf(s, c, kRtkNone, [&](int index, const GenericStatePairKey& k) {
                if (bandOf(k.signal1) != b || k.svid == s.refSat[b].svid || s.ambFixedFlag[index] == 0)
                    return;
                const int n1 = rtkStateGetAmbIndex(s, k.constellation, k.svid, k.signal1);
                const int n2 = rtkStateGetAmbIndex(s, k.constellation, k.svid, k.signal2);
                if (n1 < 0 || n2 < 0 || s.nrSavedWideLanes >= kRtkMaxPairStates) return;
                // Stores second minus first ambiguity, both relative to the current reference: N1
                // = 4 and N2 = 7 give 3. rereferenceSavedWideLanes relies on this common
                // reference.
                s.savedWideLanes[s.nrSavedWideLanes++] = {k.svid, s.valueBuf[n2] - s.valueBuf[n1]};
            });
            continue;
        }
        if (s.bandFixState[b] == kBandWaiting) continue;
        // Success ends the work on this band, also when the current reference wins again. What
        // follows deals with the case that no candidate keeps the fixes.
        if (chooseReferencePair(s, pf, filterIdx, b, p, true, requireFixed1, requireFixed2, proposal))
            continue;

        const RtkStateSlot* ref = rtkStateFindSlot(s, c, s.refSat[b].svid, s.refSat[b].signal);
        // The reference is gone and its fixes cannot be carried over. The fixed ambiguities of the
        // constellation are marked first, because rtkStateResetAmbiguities works on the marks, and
        // then a reference is chosen without asking for fixes.
        if (ref == nullptr || ref->base.markedForRemoval != 0 || ref->occluded != 0) {
            const std::uint8_t key[3] = {c, kRtkNone, kRtkNone};
            GenericStateIterator it{};
            rtkStateIteratorInit(nullptr, key, &it);
            while (GenericStateSlot* slot = genericStateNext(&s.genState, &it)) {
                const int entry = ambEntry(s, slot->constellation, slot->svid, slot->signal);
                if (entry >= 0 && s.ambFixedFlag[entry] != 0)
                    reinterpret_cast<RtkStateSlot*>(slot)->ambReset = 1;
            }
            rtkStateResetAmbiguities(s);
            if (!chooseReferencePair(s, pf, filterIdx, b, p, true, false, false, proposal)) {
                // Both bands are emptied together, so that no half pair remains; applying the
                // proposal then drops the reference.
                clearProposal(proposal[b]);
                clearProposal(proposal[p]);
            }
            resets = true;
        } else if (ref->ambReset != 0) {
            rtkStateResetAmbsOfConstellation(s, c);
            rtkStateForgetSdOffsetsOfConstellation(s, c);
            s.bandFixState[b] = kBandNormal;
            resets = true;
        }
    }
    // Tells whether ambiguities were reset, not whether the proposal differs from the current
    // references.
    return resets;
}

bool applyReferenceSatellites(RtkState& s, const RefSatProposal proposal[]) {
    const BlockParam& bp = s.shapeParams.blockParam;
    const int blocks = bp.firstBlockCount + bp.secondBlockCount;
    // oldPos and newPos have room for kMaxBlocks blocks, so a larger shape is refused before
    // anything is changed.
    if (blocks > kMaxBlocks) {
        KEL_ASSERT(s_dbg, false, "too many blocks");
        return false;
    }
    std::array<int, kMaxBlocks> oldPos;
    std::array<int, kMaxBlocks> newPos;
    oldPos.fill(-1);
    newPos.fill(-1);
    RtkRefSat before[kRtkCarrierBands];
    // refSat is overwritten during both band loops, while the old satellite, signal and fixed flag
    // are still needed afterwards.
    std::memcpy(before, s.refSat, sizeof before);
    const bool light = s.rtk2Mode == kRtkModeLight;
    bool switching = false;
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        const RefSatProposal& p = proposal[b];
        const std::uint8_t old = before[b].svid;
        if (p.svid == old) continue;
        // Gaining a first reference or losing the last one involves no exchange of states in the
        // covariance, so storing the entry is enough to record it.
        if (p.svid == kRtkNone || old == kRtkNone) {
            s.refSat[b] = {p.svid, p.signal, p.hasFixedAmb};
            continue;
        }
        switching = true;
        const std::uint8_t c = constellationOfBand(b);
        // The old reference's position in the block is to be exchanged with the new one's. The
        // block is looked up by the new signal, the old state by the old signal.
        recordBlock(s, rtkStateGetAmbBlockIndex(s, c, p.signal),
                    rtkStateGetAmbIndex(s, c, old, before[b].signal),
                    rtkStateGetAmbIndex(s, c, p.svid, p.signal), oldPos.data(), newPos.data());
        if (light) {
            recordBlock(s, rtkStateGetCodeBlockIndex(s, c, p.signal),
                        rtkStateGetCodeIndex(s, c, old, before[b].signal),
                        rtkStateGetCodeIndex(s, c, p.svid, p.signal), oldPos.data(), newPos.data());
            // The ionosphere lookup takes no signal, so both bands of a constellation lead to the
            // same block and record the same positions.
            recordBlock(s, rtkStateGetIonoBlockIndex(s, c), rtkStateGetIonoIndex(s, c, old),
                        rtkStateGetIonoIndex(s, c, p.svid), oldPos.data(), newPos.data());
        }
    }
    // False means that no reference was exchanged for another; bands that merely gained or lost
    // one are already stored.
    if (!switching) return false;
    if (s.shapeParams.nrBlockKinds <= 0) {
        KEL_ASSERT(s_dbg, false, "need shapeparams");
        return false;
    }

    const int nA = s.nrAmb2;
    // Undoes the removal of the fixed ambiguities for the covariance switch. It goes by the old
    // flags and must therefore run before the loop below changes them; the closing skipBackRemove
    // applies the new ones.
    skipBackRestore(s.skipAll + 1, s.ambFixedFlag, true, nA, s.startAmb2);
    kalmanSwitchRefsvid_udcov(&s.estimate, oldPos.data(), newPos.data(), &s.shapeParams);
    if (light) {
        // The code and ionosphere skip array follows the estimate's.
        for (int i = 0; i < s.nrAmb1SatStates; ++i) {
            // Changes an entry only where the two arrays disagree, so an entry already in the
            // right state is not restored or removed twice.
            const bool used = skipIsUsed(s.skipAll[s.startAmb1Sat + i + 1]);
            if (used && !skipIsUsed(s.skipAmb1Sat[i + 1]))
                skipBackRestoreIndex(s.skipAmb1Sat, s.nrAmb1SatStates, i);
            if (!used && skipIsUsed(s.skipAmb1Sat[i + 1]))
                skipBackRemoveIndex(s.skipAmb1Sat, s.nrAmb1SatStates, i);
        }
    }

    bool wideLanesDone[kGenericStateConstellations] = {};
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        const std::uint8_t old = before[b].svid;
        const RefSatProposal& p = proposal[b];
        if (p.svid == old) continue;
        const std::uint8_t c = constellationOfBand(b);
        // A second run for the same exchange would not find the new reference any more, as its
        // saved entry now names the old one, and would wrongly end the restoring.
        if (old != kRtkNone && p.svid != kRtkNone && c < kGenericStateConstellations && !wideLanesDone[c]) {
            // Once per constellation: both bands share the reference.
            wideLanesDone[c] = true;
            const std::uint8_t firstSignal = rtkStateFirstSignalOfConstellation(c);
            const int first = bandOf(firstSignal);
            // Without a saved value for the new reference the others cannot be converted, so
            // restoring is given up for this constellation.
            if (first >= 0 && s.bandFixState[first] == kBandRestoring &&
                !rereferenceSavedWideLanes(s, c, old, p.svid))
                s.bandFixState[first] = kBandNormal;
        }
        if (p.svid != kRtkNone) {
            const int entry = ambEntry(s, c, p.svid, p.signal);
            if (entry >= 0) {
                // The new reference stops being an estimated difference: its flags are cleared and
                // its entry leaves the skip chain. The deficient mark is written after the removal
                // so that it is the one that stands. Its fix lives on in hasFixedAmb.
                s.ambFixedFlag[entry] = 0;
                skipBackRemoveIndex(s.skipAmb2, nA, entry);
                s.skipAmb2[entry + 1] = kSkipDeficient;
            }
            forEachPairOf(s, c, p.svid,
                          [&](int index, const GenericStatePairKey&) { s.ambFixedFlag[index] = 0; });
        }
        if (old != kRtkNone) {
            const int entry = ambEntry(s, c, old, before[b].signal);
            if (entry >= 0) {
                // The old reference becomes an ordinary satellite and takes over the fix that
                // refSat held for it: reduced when it was fixed, otherwise back among the
                // estimated states.
                s.ambFixedFlag[entry] = before[b].hasFixedAmb;
                if (before[b].hasFixedAmb != 0) {
                    skipBackRemoveIndex(s.skipAmb2, nA, entry);
                    s.skipAmb2[entry + 1] = kSkipReduced;
                } else {
                    skipBackRestoreIndex(s.skipAmb2, nA, entry);
                }
            }
            forEachPairOf(s, c, old, [&](int index, const GenericStatePairKey& k) {
                const int n1 = ambEntry(s, k.constellation, k.svid, k.signal1);
                const int n2 = ambEntry(s, k.constellation, k.svid, k.signal2);
                // The wide-lane counts as fixed only when both ambiguities are. The first band's
                // pass may still see the second band's earlier flag; the second band's pass
                // computes the value again with both up to date.
                s.ambFixedFlag[index] =
                    n1 >= 0 && n2 >= 0 && s.ambFixedFlag[n1] != 0 && s.ambFixedFlag[n2] != 0;
            });
        }
        s.refSat[b] = {p.svid, p.signal, p.hasFixedAmb};
    }
    // Runs after all bands are done, so that skipAll is rebuilt from the final flags of both the
    // old and the new references.
    skipBackRemove(s.skipAll + 1, s.ambFixedFlag, true, nA, s.startAmb2);
    return true;
}
