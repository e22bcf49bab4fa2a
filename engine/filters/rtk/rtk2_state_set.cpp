// State-set maintenance of the RTK2 filters (see rtk2_state_set.h).
#include "engine/filters/rtk/rtk2_state_set.h"

#include <cmath>
#include <initializer_list>

#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_meas_filter.h"
#include "engine/filters/rtk/rtk2_noise_model.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk2_ref_sats.h"
#include "engine/filters/rtk/rtk_codes.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

namespace {

// Reconciles the ambiguity registry in RtkState with the filter's measurement list, deciding which
// slots survive, which are reset and which are new. addRemoveStates drives the other functions in
// a fixed order: requests and marks are gathered first, marked slots are then removed, new states
// are added, and the initial covariances of added and reset states are built afterwards. The steps
// communicate through marks and counters inside RtkState, its bandFixState entries and a per-band
// proposal array, so moving a step changes what later ones see. Ambiguity indices occur both as
// absolute state indices and as offsets from startAmb2.
dbg_module_t s_dbg = {"rtk2app", "addremovestates", -1};

constexpr double kWideLaneTolerance = 0.1;  // cycle
// FilterUsageCounters::satLimit 0 keeps every satellite.
constexpr int kNoSatLimit = kRtkStateSlots;

std::uint8_t sig(const FilterMeas& m) { return static_cast<std::uint8_t>(m.sigType); }

// An index outside the filter table yields null, which the loops over the list treat as an empty
// measurement set.
FilterMeas* headOf(PosFilterState& pf, int filterIdx) {
    return filterIdx >= 0 && filterIdx < kPosFilterFilterCount ? pf.filterData[filterIdx].measHead : nullptr;
}

const RtkStateSlot* ambSlot(const RtkState& s, std::uint8_t constellation, std::uint8_t svid,
                            std::uint8_t signal) {
    if (rtkStateGetAmbIndex(s, constellation, svid, signal) < 0) return nullptr;
    return rtkStateFindSlot(s, constellation, svid, signal);
}

// The flags are counted from the first ambiguity: with startAmb2 10, state index 13 reads flag 3.
// A key without an ambiguity counts as not fixed.
std::uint8_t ambFixed(const RtkState& s, std::uint8_t constellation, std::uint8_t svid, std::uint8_t signal) {
    const int a = rtkStateGetAmbIndex(s, constellation, svid, signal);
    return a < 0 ? 0 : s.ambFixedFlag[a - s.startAmb2];
}

// Continuity counter of the second end; 0xFF without one.
std::uint8_t secondEndCounter(const PosFilterState& pf, const FilterMeas& m) {
    return m.rxIdx2 == kFilterMeasNone ? kFilterMeasNone
                                       : getSignalContCounter(pf, m.satFilterSlot2, m.sigIdx2);
}

// An unusable slot or ephemeris index gives 0, so the satellite is later treated as one on the
// horizon. filterIdx must already be in range.
double endElevation(const PosFilterState& pf, int filterIdx, int slot, int eph) {
    if (slot < 0 || slot >= kPosFilterSatFilterSlots || eph < 0 || eph >= kPosFilterEphSlots) return 0.0;
    return pf.satFilterData[slot].geometry[eph].record[filterIdx].elevation;
}

// Step 5: a band whose proposal lost its reference while the state holds
// one.
bool handleLostReferences(PosFilterState& pf, int filterIdx, RtkState& s, RefSatProposal proposal[]) {
    bool changed = false;
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        if (proposal[b].svid != kFilterMeasNone || s.refSat[b].svid == kFilterMeasNone) continue;
        const auto constellation = static_cast<std::uint8_t>(kRtkBandConstellation[b]);
        changed = true;
        // Outside LIGHT mode the constellation's states go altogether when its reference is lost.
        // LIGHT keeps them and resets the ambiguities instead.
        if (s.rtk2Mode != kRtkModeLight) {
            rtkStateMarkConstellationForRemoval(s, constellation);
            continue;
        }
        const int group = rtkStateGetSatSlot(s, constellation);
        if (group >= 0) {
            // Signals that found no slot, less the slots still free: noSlotCount 5 with 2 free
            // gives an excess of 3, and the loop below drops up to 6 measurements.
            const int excess = s.noSlotCount[group] - s.genState.freeCount[group];
            if (excess > 0) {
                int removed = 0;
                FilterMeas* m = headOf(pf, filterIdx);
                while (m != nullptr && removed < 2 * excess) {
                    // The successor is read first because m may no longer be linked once
                    // removeMeasurement has run.
                    FilterMeas* next = m->next;
                    if (m->constellation == constellation &&
                        rtkStateFindSlot(s, m->constellation, m->svid, sig(*m)) == nullptr) {
                        removeMeasurement(pf, m, filterIdx);
                        ++removed;
                    }
                    m = next;
                }
                s.noSlotCount[group] -= excess;
            }
        }
        rtkStateResetAmbsOfConstellation(s, constellation);
        // The old reference is written back into the proposal, so applying it keeps the satellite
        // in place. hasFixedAmb is cleared because the constellation's ambiguities were reset just
        // above.
        proposal[b].svid = s.refSat[b].svid;
        proposal[b].signal = s.refSat[b].signal;
        proposal[b].hasFixedAmb = 0;
    }
    return changed;
}

bool applyAndPrint(PosFilterState& pf, int filterIdx, RtkState& s, const RefSatProposal proposal[]) {
    const bool applied = applyReferenceSatellites(s, proposal);
    rtk2PrintReferenceSatellites(pf, filterIdx, s);
    return applied;
}

// Steps 15: initial covariances of the added and reset states.
void insertNewStates(PosFilterState& pf, const QAFilterState& qa, int filterIdx, RtkState& s) {
    // Both matrices are square over their states, and n1 stays 0 outside LIGHT mode, where there
    // are no satellite states to initialise.
    const int n2 = s.nrAmb2;
    const bool light = s.rtk2Mode == kRtkModeLight;
    const int n1 = light ? s.nrAmb1SatStates : 0;
    ArenaBlockHolder block2(static_cast<std::uint32_t>(n2 * n2) * sizeof(float));
    ArenaBlockHolder block1(static_cast<std::uint32_t>(n1 * n1) * sizeof(float));
    // The first block matters in LIGHT mode alone, so its absence is no failure elsewhere. When
    // work space is missing, nothing is inserted.
    if (!block2 || (light && !block1)) {
        KEL_ASSERT(s_dbg, false, "out of memory");
        return;
    }
    KelMatrix P2{}, P1{};
    matrixInit(&P2, kMatrixGeneral, n2, n2, static_cast<float*>(block2.get()));
    computeAmbiguityInitNoise(s, pf, filterIdx, &P2);
    // Stays null outside LIGHT mode, which tells the insertion that there is no satellite-state
    // covariance.
    KelMatrix* p1 = nullptr;
    if (light) {
        matrixInit(&P1, kMatrixGeneral, n1, n1, static_cast<float*>(block1.get()));
        computeLightSatInitNoise(s, pf, qa, filterIdx, &P1);
        p1 = &P1;
    }
    rtkStateInsertNewStates(s, p1, &P2);
}

}  // namespace

// Out-of-range indices return 0xFF, the same value that stands for a missing second end, so two
// absent counters compare as equal.
std::uint8_t getSignalContCounter(const PosFilterState& pf, int satFilterSlot, int sigIdx) {
    if (satFilterSlot < 0 || satFilterSlot >= kPosFilterSatFilterSlots || sigIdx < 0 ||
        sigIdx >= kPosFilterSignalIndices)
        return kFilterMeasNone;
    return pf.satFilterData[satFilterSlot].sig[sigIdx].phase.aux;
}

bool hasContCounterChanged(const PosFilterState& pf, const FilterMeas& m, const RtkState& s) {
    const RtkStateSlot* slot = ambSlot(s, m.constellation, m.svid, sig(m));
    // A key without an ambiguity has nothing to reset, and an occluded slot is left out of the
    // comparison.
    if (slot == nullptr || slot->occluded != 0) return false;
    // A second end that appears or disappears also counts as a change: a stored 0xFF against a
    // current 7 differs.
    return getSignalContCounter(pf, m.satFilterSlot, m.sigIdx) != slot->contCounter[0] ||
           secondEndCounter(pf, m) != slot->contCounter[1];
}

// Records the requests without carrying them out; the true result makes addRemoveStates build
// fresh initial covariances. It has to run before the counters in the slots are overwritten by the
// add loop there.
bool resetStatesOnContChange(PosFilterState& pf, int filterIdx, RtkState& s) {
    bool requested = false;
    for (FilterMeas* m = headOf(pf, filterIdx); m != nullptr; m = m->next) {
        if (!hasContCounterChanged(pf, *m, s)) continue;
        rtkStateRequestAmbReset(s, m->constellation, m->svid, sig(*m));
        rtkStateForgetSdOffset(s, m->constellation, m->svid, sig(*m));
        if (m->sigType == SIGNAL_GPS_L1CA &&
            rtkStateFindSlot(s, m->constellation, m->svid, SIGNAL_GPS_L2C) != nullptr) {
            // L2C is reset together with L1 C/A even when its own counter is unchanged, provided
            // it has a slot.
            rtkStateRequestAmbReset(s, m->constellation, m->svid, SIGNAL_GPS_L2C);
            rtkStateForgetSdOffset(s, m->constellation, m->svid, SIGNAL_GPS_L2C);
        }
        requested = true;
    }
    return requested;
}

bool checkReferencePairs(PosFilterState& pf, int filterIdx, RtkState& s) {
    FilterMeas* head = headOf(pf, filterIdx);
    bool reset = false;
    for (int i = 0; i < kRtkCarrierBands; ++i) {
        const RtkRefSat& ri = s.refSat[i];
        if (ri.svid == kFilterMeasNone) continue;
        // Looks for a later band with the same reference SVID. Reaching kRtkCarrierBands means the
        // satellite serves no later band, so there is no pair to check.
        int j = i + 1;
        while (j < kRtkCarrierBands && s.refSat[j].svid != ri.svid) ++j;
        if (j == kRtkCarrierBands) continue;
        const RtkRefSat& rj = s.refSat[j];
        const FilterMeas* mi = rtk2ToolsFindMeas(head, ri.svid, ri.signal);
        const FilterMeas* mj = rtk2ToolsFindMeas(head, rj.svid, rj.signal);
        // The null tests come first because the counter checks dereference both measurements.
        const bool broken = mi == nullptr || mj == nullptr || hasContCounterChanged(pf, *mi, s) ||
                            hasContCounterChanged(pf, *mj, s);
        if (broken)
            s.bandFixState[i] = kBandNormal;
        else if (s.bandFixState[i] != kBandWideLanesSaved)
            continue;
        const std::int32_t constellation = kRtkBandConstellation[i];
        bool requested = false;
        for (int p = 0; p < s.nrPairStates; ++p) {
            if (s.ambFixedFlag[s.pairFlagStart + p] == 0) continue;
            GenericStatePairKey key{};
            if (!rtkStateGetPairKey(s, s.pairFlagStart + p, &key) || key.constellation != constellation)
                continue;
            const int band1 = key.signal1 < SIGNAL_TYPE_COUNT ? kSigToBandTable[key.signal1] : -1;
            // The pair of the reference satellite itself is left alone.
            if (band1 >= 0 && s.refSat[band1].svid == key.svid) continue;
            // A pair with either ambiguity fixed on its own is kept, which leaves those held by
            // the wide-lane alone.
            if (ambFixed(s, key.constellation, key.svid, key.signal1) != 0 ||
                ambFixed(s, key.constellation, key.svid, key.signal2) != 0)
                continue;
            rtkStateRequestAmbReset(s, key.constellation, key.svid, key.signal1);
            rtkStateRequestAmbReset(s, key.constellation, key.svid, key.signal2);
            requested = true;
        }
        if (requested) {
            // The requests are carried out here rather than left pending, so the steps after this
            // function start from reset ambiguities.
            rtkStateResetAmbiguities(s);
            reset = true;
        }
    }
    // One reset moves all bands still in kBandWideLanesSaved to kBandWaiting, not just the band
    // that caused it.
    if (reset)
        for (std::int32_t& b : s.bandFixState)
            if (b == kBandWideLanesSaved) b = kBandWaiting;
    return reset;
}

bool dropInconsistentWideLanes(RtkState& s) {
    static constexpr std::uint8_t kGroups[] = {CONSTELLATION_GPS, CONSTELLATION_GLONASS, CONSTELLATION_BEIDOU,
                                               CONSTELLATION_GALILEO};
    std::int32_t counts[kRtkGroups] = {};
    std::int32_t bases[kRtkGroups] = {};
    std::int32_t flags[kRtkGroups] = {};
    // -1 marks a group as absent, and groups that keep it are passed over below.
    for (int g = 0; g < kRtkGroups; ++g) counts[g] = bases[g] = flags[g] = -1;
    const std::int32_t slots[] = {s.nrSatsGPS, s.nrSatsGLO, s.nrSatsBDS, s.nrSatsGAL};
    for (int k = 0; k < 4; ++k) rtk2ToolsSetSatStateIndices(s, kGroups[k], slots[k], counts, bases, flags);
    const float* x = s.estimate.value.data;
    bool marked = false;
    for (int g = 0; g < kRtkGroups; ++g) {
        const int n = counts[g];
        if (n <= 0 || bases[g] < 0 || flags[g] < 0) continue;
        for (int i = 0; i < n; ++i) {
            // A group stores its n first-signal ambiguities followed by its n second-signal ones:
            // base 8, n 4 and i 1 give offsets 9 and 13.
            const int a1 = bases[g] + i;
            const int a2 = bases[g] + n + i;
            if (a2 >= s.nrAmb2 || s.ambFixedFlag[flags[g] + i] == 0) continue;
            if (s.ambFixedFlag[a1] != 0 || s.ambFixedFlag[a2] != 0) continue;
            // The difference of the two floats should lie near an integer: 5.04 is 0.04 away and
            // stays, 5.30 is 0.30 away and both states are marked.
            const double d = static_cast<double>(x[s.startAmb2 + a1]) - x[s.startAmb2 + a2];
            if (std::fabs(d - std::round(d)) <= kWideLaneTolerance) continue;
            for (int a : {a1, a2}) {
                std::uint8_t c, svid, signal;
                if (rtkStateGetKeyOfIndex(s, s.startAmb2 + a, &c, &svid, &signal)) {
                    // The slot is just marked here. rtkStateRemoveMarked takes it out, and a
                    // measurement still in the list can then get a new state in the same epoch.
                    rtkStateMarkSlotForRemoval(s, c, svid, signal);
                    marked = true;
                }
            }
        }
    }
    return marked;
}

// The order carries the logic: resets and marks precede the removal, the removal precedes the
// additions, and covariances are inserted once after all of them. The three flags are kept apart
// because only the first kind of change needs new covariances.
bool addRemoveStates(PosFilterState& pf, const QAFilterState& qa, int filterIdx, std::uint8_t fullReset,
                     RtkState& s) {
    rtk2PrintLockCount(pf, filterIdx, s);
    rtkStateBeginEpoch(s);
    bool changed = false;  // first kind: the new states need covariances
    bool removed = false;  // second kind
    bool referenced = false;

    if (checkReferencePairs(pf, filterIdx, s)) changed = true;
    if (resetStatesOnContChange(pf, filterIdx, s)) changed = true;

    for (FilterMeas* m = headOf(pf, filterIdx); m != nullptr; m = m->next)
        if (rtkStateRefreshState(s, m->constellation, m->svid, sig(*m), m->sigIdx)) changed = true;

    RefSatProposal proposal[kRtkCarrierBands];
    if (checkReferenceSatellites(s, pf, filterIdx, proposal)) changed = true;
    if (handleLostReferences(pf, filterIdx, s, proposal)) changed = true;
    if (applyAndPrint(pf, filterIdx, s, proposal)) referenced = true;

    rtkStateHandleOcclusions(s, true);

    const int before = s.genState.activeCount;
    // The low byte holds the limit, and 0 is replaced by the slot count, which no satellite count
    // can exceed.
    const int satLimit = pf.filterData[filterIdx].usage.satLimit & 0xFF;
    rtkStateLimitSatellites(s, satLimit == 0 ? kNoSatLimit : satLimit, true);
    if (s.genState.activeCount < before) removed = true;

    // Saved wide-lanes of bands in fix state 2.
    bool savedReset = false;
    for (FilterMeas* m = headOf(pf, filterIdx); m != nullptr; m = m->next) {
        // The fix state is kept under the band of the constellation's first signal, whatever
        // signal this measurement has.
        const std::uint8_t first = rtkStateFirstSignalOfConstellation(m->constellation);
        if (first == kRtkNone || s.bandFixState[kSigToBandTable[first]] != kBandFixSaved) continue;
        if (rtkStateFindSavedWideLane(s, m->svid) < 0) continue;
        rtkStateRequestAmbReset(s, m->constellation, m->svid, sig(*m));
        savedReset = true;
    }
    // A single reset sends all bands in kBandFixSaved to kBandRestoring, the state in which
    // validation puts saved wide-lanes back. Without one they return to normal.
    for (std::int32_t& b : s.bandFixState)
        if (b == kBandFixSaved) b = savedReset ? kBandRestoring : kBandNormal;
    if (savedReset) changed = true;

    // Must come before rtkStateRemoveMarked, otherwise its marks would miss this epoch's removal.
    if (dropInconsistentWideLanes(s)) changed = true;
    const int beforeRemoval = s.genState.activeCount;
    rtkStateRemoveMarked(s, true);
    if (s.genState.activeCount < beforeRemoval) removed = true;

    bool added = false;
    for (FilterMeas* m = headOf(pf, filterIdx); m != nullptr; m = m->next) {
        if (rtkStateAddState(s, m->constellation, m->svid, sig(*m), m->sigIdx)) added = true;
        // Counters are stored for old and new keys alike and become the reference for the next
        // epoch's continuity check.
        rtkStateSetContCounter0(s, m->constellation, m->svid, sig(*m),
                                getSignalContCounter(pf, m->satFilterSlot, m->sigIdx));
        rtkStateSetContCounter1(s, m->constellation, m->svid, sig(*m), secondEndCounter(pf, *m));
    }
    if (added) {
        rtk2PrintSatAdded(pf, filterIdx, s);
        changed = true;
    }

    // Runs after the additions so that newly added states can serve as references too.
    if (chooseMissingReferenceSatellites(s, pf, filterIdx, proposal) &&
        applyAndPrint(pf, filterIdx, s, proposal))
        referenced = true;

    for (FilterMeas* m = headOf(pf, filterIdx); m != nullptr; m = m->next) {
        const int i = genericStateGetSatIndex(&s.genState, m->constellation, m->svid);
        if (i < 0 || i >= s.nrSats) continue;
        // The rover elevation is refreshed from each measurement, while the base elevation keeps
        // its earlier value when there is no second end.
        s.satElevation[i] = endElevation(pf, filterIdx, m->satFilterSlot, m->ephSlot);
        if (m->rxIdx2 != kFilterMeasNone)
            s.satElevationBase[i] = endElevation(pf, filterIdx, m->satFilterSlot2, m->ephSlot2);
    }

    // Placed after the additions and before the insertion, so new states are covered and the reset
    // ones get initial covariances.
    if (fullReset != 0) {
        rtkStateResetAllAmbiguities(s);
        rtkStateForgetSdOffsets(s);
        changed = true;
    }

    if (changed) insertNewStates(pf, qa, filterIdx, s);

    if (replaceOccludedReferenceSatellites(s, pf, filterIdx, proposal)) {
        if (applyAndPrint(pf, filterIdx, s, proposal)) referenced = true;
        rtkStateHandleOcclusions(s, true);
    }
    rtkStateClearReaddedOcclusions(s);
    return changed || removed || referenced;
}
