// Data administration of the position filters and GLONASS signal health.
#include "engine/filters/common/data_admin.h"

#include <cstring>

#include "engine/filters/common/sol_type.h"
#include "engine/navdecode/sat_health.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Keeps three views of a filter's measurement set in step: the linked list of nodes, the
// per-satellite usage records and the usage counters. A node enters the records through
// DA_increaseCounterSignalUsage and leaves by DA_removeMeasurement followed by
// DA_decreaseCounterSignalUsage, in that order, because the second acts only once the node's used
// flags are cleared. These steps keep the per-slot counters and the code, carrier and Doppler
// totals current. The satellite, constellation and source counts come from DA_countSignalUsage,
// which has to run again after the set changes.
static dbg_module_t s_dbg = {"PosFilt", "DataAdministration", -1};

namespace {

// Only this bit of B is tested; a B of 0x03 passes, 0x04 or 0x07 does not.
constexpr std::uint8_t kGloUnusableBit = 0x04;

// These filters count a satellite by its used carrier alone; see the dd branch of
// DA_countSignalUsage.
bool isDDFilter(int filterIdx) {
    return filterIdx == kGenKfMainDd || filterIdx == kGenKfAux1Dd || filterIdx == kGenKfAux2Dd;
}

// Signal slot and index of a node's signal type; false when it has none.
bool slotAndIndex(const FilterMeas* node, int* slot, int* index) {
    // The range test comes first because sigType indexes the table directly.
    if (node->sigType < 0 || node->sigType >= SIGNAL_TYPE_COUNT) return false;
    const SignalSlotIndex& e = kSigIndexTable[node->sigType];
    // A negative entry marks a signal without a place. The slot selects the per-slot counters, the
    // index selects the signal within a satellite's usage record, so both are needed.
    if (e.slot < 0 || e.index < 0) return false;
    *slot = e.slot;
    *index = e.index;
    return true;
}

// Stops at 0; an unsigned 16-bit counter would otherwise wrap to 65535.
void decrement(std::uint16_t* counter) {
    if (*counter > 0) --*counter;
}

bool usesAny(const FilterMeas* node) {
    return node->codeUsed != 0 || node->phaseUsed != 0 || node->dopplerUsed != 0;
}

}  // namespace

// Every check precedes the first write, so a false return leaves the record and the counters as
// they were.
bool DA_increaseCounterSignalUsage(FilterMeas* node, SatFilterUsage* usage, FilterUsageCounters* counters) {
    if (!usesAny(node)) return false;
    int slot = 0;
    int index = 0;
    if (!slotAndIndex(node, &slot, &index)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "signal type %d has no slot", node->sigType);
        return false;
    }
    SatFilterUsageSignal& sig = usage->sig[index];
    // count is the next free position in measIdx, so it must lie within the array before the
    // append below.
    if (sig.count >= kPosFilterUsageMeasIdx || sig.count < 0) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "measurement list of signal type %d full", node->sigType);
        return false;
    }
    usage->state = kUsageUsed;
    sig.state = kUsageUsed;
    sig.measIdx[sig.count++] = node->measIdx;
    // Once per node, whatever it uses: a node with code and carrier adds 1 here, 1 to nrCode and 1
    // to nrPhase.
    ++counters->measPerSlot[slot];
    if (node->codeUsed != 0) {
        ++counters->nrCode;
        ++counters->codePerSlot[slot];
    }
    if (node->dopplerUsed != 0) {
        ++counters->nrDoppler;
        ++counters->dopplerPerSlot[slot];
    }
    if (node->phaseUsed != 0) {
        ++counters->nrPhase;
        ++counters->phasePerSlot[slot];
    }
    return true;
}

bool DA_removeMeasurement(FilterMeas* node, FilterUsageCounters* counters, FilterMeas** measHead) {
    int slot = 0;
    int index = 0;
    // A signal without a slot still lowers the totals; only its per-slot counters are skipped.
    const bool hasSlot = slotAndIndex(node, &slot, &index);
    if (node->codeUsed != 0) {
        decrement(&counters->nrCode);
        if (hasSlot) decrement(&counters->codePerSlot[slot]);
        // Clearing the flag keeps a second call from uncounting the same measurement, and lets
        // DA_decreaseCounterSignalUsage see the node as unused.
        node->codeUsed = 0;
    }
    if (node->dopplerUsed != 0) {
        decrement(&counters->nrDoppler);
        if (hasSlot) decrement(&counters->dopplerPerSlot[slot]);
        node->dopplerUsed = 0;
    }
    if (node->phaseUsed != 0) {
        decrement(&counters->nrPhase);
        if (hasSlot) decrement(&counters->phasePerSlot[slot]);
        node->phaseUsed = 0;
    }
    // Only the neighbours are relinked. The node keeps its own next and prev, which is why its
    // successor can still be read for the return value.
    if (node->next != nullptr) node->next->prev = node->prev;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        *measHead = node->next;
    return node->next != nullptr;
}

void DA_decreaseCounterSignalUsage(std::int32_t newState, FilterMeas* node, SatFilterUsage* usage,
                                   FilterUsageCounters* counters) {
    // A node that still uses something keeps its list entry and its slot count.
    if (usesAny(node)) return;
    int slot = 0;
    int index = 0;
    if (!slotAndIndex(node, &slot, &index)) return;
    decrement(&counters->measPerSlot[slot]);
    SatFilterUsageSignal& sig = usage->sig[index];
    int found = -1;
    const int n = sig.count < kPosFilterUsageMeasIdx ? sig.count : kPosFilterUsageMeasIdx;
    for (int k = 0; k < n && found < 0; ++k)
        if (sig.measIdx[k] == node->measIdx) found = k;
    if (found >= 0) {
        // The last entry fills the gap, so order is not kept: removing 4 from {4, 7, 9} leaves {9,
        // 7} with count 2.
        sig.measIdx[found] = sig.measIdx[n - 1];
        sig.count = n - 1;
    } else {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::DA_decreaseCounterSignalUsage", __FILE__,
                   __LINE__, "measIdx not found!?");
    }
    if (sig.count == 0) sig.state = newState;
    // The satellite stays in use while another of its signals still lists a measurement; only the
    // last one to go gives it newState.
    bool anyUsed = false;
    for (const SatFilterUsageSignal& s : usage->sig)
        if (s.state == kUsageUsed && s.count != 0) anyUsed = true;
    if (!anyUsed) usage->state = newState;
}

// Relies on the pool being contiguous, so the caller must make sure a node follows the current
// one. The new node's next is not written here; DA_dropLastNode ends the chain.
void DA_appendMeasurement(FilterMeas** current) {
    FilterMeas* previous = *current;
    previous->next = previous + 1;
    *current = previous + 1;
    (*current)->prev = previous;
}

void DA_dropLastNode(FilterMeas** current) {
    // The first node has no predecessor and stays current, so an empty set does not show in this
    // pointer.
    if ((*current)->prev != nullptr) *current = (*current)->prev;
    (*current)->next = nullptr;
}

// Rebuilds the totals and the satellite, constellation and source counts from the usage records.
// The per-slot counters are not touched; they live from the increase and remove calls.
void DA_countSignalUsage(PosFilterMeasEpoch* measEpoch, int filterIdx, FilterData* filterData) {
    FilterUsageCounters& c = filterData->usage;
    c.nrSats = 0;
    std::memset(c.satsPerConst, 0, sizeof c.satsPerConst);
    std::memset(c.codeSatsPerConst, 0, sizeof c.codeSatsPerConst);
    std::memset(c.perSource, 0, sizeof c.perSource);
    c.nrBases = 0;
    c.nrCode = c.nrPhase = c.nrDoppler = 0;
    const bool dd = isDDFilter(filterIdx);
    std::uint32_t sourcesSeen = 0;
    if (filterIdx >= 0 && filterIdx < kPosFilterFilterCount) {
        const int nrSats =
            measEpoch->nrSats < kPosFilterEpochSatellites ? measEpoch->nrSats : kPosFilterEpochSatellites;
        for (int b = 0; b < nrSats; ++b) {
            const PosFilterSatMeasEpoch& block = measEpoch->sat[b];
            const SatFilterUsage& u = block.usage[filterIdx];
            if (u.state != kUsageUsed) continue;
            // A satellite outside the known constellations still counts in nrSats, but in no
            // per-constellation array.
            const int con = block.constellation < kFilterConstellations ? block.constellation : -1;
            bool codeCounted = false;
            bool satCounted = false;
            bool nextSat = false;
            for (int i = 0; i < kPosFilterSignalIndices && !nextSat; ++i) {
                const SatFilterUsageSignal& sig = u.sig[i];
                const int n = sig.count < kPosFilterUsageMeasIdx ? sig.count : kPosFilterUsageMeasIdx;
                for (int k = 0; k < n && !nextSat; ++k) {
                    if (sig.measIdx[k] >= kFilterMeasNodes) continue;
                    // The lists hold pool positions, so a node's measIdx must equal its index in
                    // filterData->meas.
                    const FilterMeas& m = filterData->meas[sig.measIdx[k]];
                    if (m.codeUsed != 0) ++c.nrCode;
                    if (m.phaseUsed != 0) ++c.nrPhase;
                    if (m.dopplerUsed != 0) ++c.nrDoppler;
                    if (dd) {
                        // The first node with used carrier counts the satellite and ends its scan;
                        // the satellite's later nodes add nothing to the totals. A satellite with
                        // code only is not counted in nrSats.
                        if (m.phaseUsed != 0) {
                            ++c.nrSats;
                            if (con >= 0) ++c.satsPerConst[con];
                            nextSat = true;
                        }
                        continue;
                    }
                    if (m.codeUsed != 0 && !codeCounted) {
                        codeCounted = true;
                        if (con >= 0) ++c.codeSatsPerConst[con];
                    }
                    if ((m.codeUsed != 0 || m.dopplerUsed != 0)) {
                        if (!satCounted) {
                            satCounted = true;
                            ++c.nrSats;
                            if (con >= 0) ++c.satsPerConst[con];
                        }
                        // perSource counts nodes, nrBases distinct sources: two signals of one
                        // satellite from the same source add 2 and 1. The range test on s also
                        // protects the shift.
                        const int s = m.srcIdx - kCorrSourceFirstDgps;
                        if (filterData->solType == kSolTypeDgps && s >= 0 && s < kFilterDgpsSources) {
                            ++c.perSource[s];
                            if ((sourcesSeen & (1u << s)) == 0) {
                                sourcesSeen |= 1u << s;
                                ++c.nrBases;
                            }
                        }
                    }
                }
            }
        }
    }
    // An empty set is recognised by nrMeas, since the list itself may still point at an unused
    // first node.
    if (filterData->nrMeas == 0) filterData->measHead = nullptr;
}

// Resets only the satellite states, which is enough for DA_countSignalUsage to skip them; signal
// states and lists keep their content until DA_clearUsage. The counters are zeroed even for an
// index out of range.
void DA_clearFilterUsage(int filterIdx, PosFilterMeasEpoch* measEpoch, FilterUsageCounters* counters) {
    if (filterIdx >= 0 && filterIdx < kPosFilterFilterCount)
        for (PosFilterSatMeasEpoch& block : measEpoch->sat) block.usage[filterIdx].state = kUsageNone;
    std::memset(counters, 0, sizeof *counters);
}

std::int32_t DA_removeConstellationMeasurements(FilterData* filterData, PosFilterMeasEpoch* measEpoch,
                                                int filterIdx, int constellation) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return 0;
    std::int32_t removed = 0;
    FilterMeas* node = filterData->measHead;
    // The guard bounds the walk by the pool size, so it ends even if the links form a loop.
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        // Taken before the node is unlinked, so the walk does not depend on what removal does to
        // it.
        FilterMeas* next = node->next;
        if (node->constellation == constellation && node->satBlock < kPosFilterEpochSatellites) {
            DA_removeMeasurement(node, &filterData->usage, &filterData->measHead);
            DA_decreaseCounterSignalUsage(kUsageNone, node, &measEpoch->sat[node->satBlock].usage[filterIdx],
                                          &filterData->usage);
            ++removed;
        }
        node = next;
    }
    // Removal does not adjust the satellite, constellation and source counts, so they are rebuilt
    // once at the end.
    if (removed > 0) DA_countSignalUsage(measEpoch, filterIdx, filterData);
    return removed;
}

std::int32_t DA_checkConstellationSatCount(PosFilterMeasEpoch* measEpoch, int filterIdx, int constellation,
                                           FilterData* filterData) {
    SignalType first = SIGNAL_TYPE_NONE;
    if (constellation == CONSTELLATION_GLONASS)
        first = SIGNAL_GLONASS_L1CA;
    else if (constellation == CONSTELLATION_BEIDOU)
        first = SIGNAL_BEIDOU_B1I;
    else if (constellation == CONSTELLATION_GALILEO)
        first = SIGNAL_GALILEO_E1BC;
    else
        return 0;
    const int slot = kSigIndexTable[first].slot;
    // Both counts must reach 2 on this one signal: 2 code and 2 carrier keep the constellation, 5
    // code and 1 carrier remove it, whatever its other signals hold.
    if (filterData->usage.codePerSlot[slot] > 1 && filterData->usage.phasePerSlot[slot] > 1) return 0;
    return DA_removeConstellationMeasurements(filterData, measEpoch, filterIdx, constellation);
}

std::int32_t DA_exceedsLimit(std::uint8_t flag, double value, float limit) {
    // Written as an acceptance test so that a NaN value, for which the comparison is false, gives
    // 1. A value equal to the limit passes.
    return (flag == 0 && value <= limit) ? 0 : 1;
}

void GLO_getSignalHealth(const SatNavGLOEph* eph, std::int32_t* health) {
    // M and l count against the satellite only together: M = 1 with l = 0 is still healthy, both
    // nonzero is not.
    const bool usable = (eph->B & kGloUnusableBit) == 0 && (eph->M == 0 || eph->l == 0);
    *health = usable ? kHealthHealthy : kHealthUnhealthy;
}

// Old measIdx entries stay in memory; a count of 0 puts them out of reach and the next append
// overwrites them.
void DA_clearUsage(SatFilterUsage* usage) {
    usage->state = kUsageNone;
    for (SatFilterUsageSignal& s : usage->sig) {
        s.state = kUsageNone;
        s.count = 0;
    }
}
