// Zero-difference data selection.
#include "engine/filters/select/zd_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/filters/select/sat_usability.h"
#include "engine/filters/select/select_codes.h"
#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"

// Module and submodule ids for the asserts in this file, which call dbg_ResolveModule on this
// record before reading them.
static dbg_module_t s_dbg = {"PosFilt", "DataSelector", -1};

namespace {

constexpr std::int32_t kIonoMultiFreq = 4;
constexpr int kMinSats = 4;  // more than 3
constexpr int kMinPppSats = 5;
constexpr std::int32_t kAutoBaseSelection = -2;
// Passed to DO229_selectProvider when the user setting names no particular service.
constexpr std::uint8_t kAnyService = 15;
constexpr float kPppMinElevationDeg = 12.0f;
constexpr float kPppMinCn0 = 34.999f;
constexpr std::uint8_t kMotionPppElevation = 9;

constexpr std::uint32_t bitOf(int type) { return 1u << type; }

// Prefers the signals common to both masks, but only when type 29 or 30 is among them; otherwise
// it returns the union. With bits 27 and 29 in one mask and 29 in the other, the result is bit 29
// alone. With 27 in one and 29 in the other nothing is common, so both bits come back.
std::uint32_t beidouMask(const SignalPresence& p) {
    const std::uint32_t c = p.bdsMask[0] & p.bdsMaskBase;
    return (c & (bitOf(29) | bitOf(30))) != 0 ? c : (p.bdsMask[0] | p.bdsMaskBase);
}

// Resets the candidates between calls, since the sets are static and would otherwise carry
// satellites over from the filter handled before.
void clearSets(SatCandidateSet* sets) {
    for (int s = 0; s < kCandidateSets; ++s) {
        SatCandidateSet& set = sets[s];
        std::memset(set.perSource, 0, sizeof set.perSource);
        std::memset(set.gpsFromSource, 0, sizeof set.gpsFromSource);
        set.nrUsable = 0;
        set.nrPairs = 0;
        for (SatCandidate& c : set.cand) {
            c.usable = 0;
            c.nrPairs = 0;
            c.srcMask = 0;
            // Only the first pair needs a sentinel, as the others are reached through nrPairs.
            // addUnCorrectedSatellites and the prune callers read pairs[0] without looking at
            // nrPairs, and the 0xFF slot then fails ephSlotValid instead of pointing at slot 0.
            c.pairs[0] = {kNoEphSlot, kNoEphSlot};
        }
    }
}

// The satellite and every signal of it take the state.
void setSatelliteAndSignalStates(SatFilterUsage* usage, std::int32_t state) {
    usage->state = state;
    for (SatFilterUsageSignal& s : usage->sig) s.state = state;
}

// Empties a filter completely (the base filter with a valid base epoch).
void emptyFilter(FilterData* fd) {
    // Must run before the counts are zeroed below. The larger count covers lists that grew by DGPS
    // copies after nrMeasSaved was taken, and the extra one covers the open node behind the last
    // measurement. With 12 saved and 15 in total, nodes 0 to 15 are cleared, limited by the pool
    // size.
    const int used = std::min<int>(std::max(fd->nrMeas, fd->nrMeasSaved) + 1, kFilterMeasNodes);
    for (int i = 0; i < used; ++i) {
        FilterMeas& m = fd->meas[i];
        m.rxIdx = m.satFilterSlot = m.satBlock = m.sigIdx = 0;
        m.srcIdx = m.ephSlot = 0;
        m.codeUsed = m.phaseUsed = m.dopplerUsed = 0;
        m.rxIdx2 = m.satBlock2 = m.sigIdx2 = m.satFilterSlot2 = m.ephSlot2 = m.srcIdx2 = 0;
    }
    fd->solType = 0;
    fd->altSolType = 0;
    fd->rxIdx = 0;
    fd->rxIdx2 = 0;
    fd->measHead = nullptr;
    fd->nrMeas = 0;
    fd->nrMeasSaved = 0;
    std::memset(&fd->usage, 0, sizeof fd->usage);
}

// PPP needs GPS L1 C/A with L2C or L2P, or GLONASS L1 C/A with L2 C/A, both
// usable with a carrier, a high enough satellite when the motion setting
// asks, and a strong L1 with a known carrier.
bool pppPreCheck(const PosFilterConfig* config, const SignalPresence* presence,
                 const PosFilterMeasEpoch& epoch, const PosFilterSatMeasEpoch& block,
                 const SatFilterData& slot, std::uint8_t ephSlot) {
    int first = 0;
    int second = 0;
    if (block.constellation == CONSTELLATION_GPS) {
        first = SIGNAL_GPS_L1CA;
        // L2C is chosen only if L2 is not mixed, antenna 0 tracks it and this satellite has been
        // seen with it. The svid bound comes before the l2cSeen lookup because it keeps the index
        // in range.
        const bool l2c = presence->mixedL2 == 0 && presence->l2cAnt[0] != 0 && block.svid <= kSvidGps.last &&
                         presence->l2cSeen[block.svid] != 0;
        second = l2c ? SIGNAL_GPS_L2C : SIGNAL_GPS_L2P;
    } else if (block.constellation == CONSTELLATION_GLONASS) {
        first = SIGNAL_GLONASS_L1CA;
        second = SIGNAL_GLONASS_L2CA;
    } else {
        return false;
    }
    // The signal index alone is not enough: the type stored there is compared as well, so another
    // signal held at the same index is refused.
    for (int type : {first, second}) {
        const SignalData& s = slot.sig[kSigIndexTable[type].index];
        if (s.present == 0 || s.sigType != type || s.usable == 0 || s.phase.value < kKnownAbove) return false;
    }
    // The elevation limit applies only with this motion code and a nonzero commonFlag. At 11.9
    // degrees the satellite is refused, at 12.0 it passes. An ephemeris slot out of range falls
    // back to the geometry of slot 0, which keeps the array access in bounds.
    if (config->motionCode == kMotionPppElevation && epoch.commonFlag != 0 &&
        static_cast<float>(slot.geometry[ephSlot < kPosFilterEphSlots ? ephSlot : 0].elevation *
                           kRadiansToDegrees) < kPppMinElevationDeg)
        return false;
    for (const SignalData& s : slot.sig)
        if (s.present != 0 && (s.sigType == SIGNAL_GPS_L1CA || s.sigType == SIGNAL_GLONASS_L1CA) &&
            s.cn0 > kPppMinCn0 && isKnownAboveBound(s.phase.value))
            return true;
    return false;
}

// Shared report for a node whose ephemeris slot fails ephSlotValid. The slot can be the 0xFF
// sentinel here, so the issue of data is read only when the slot is in range, and 0 is printed
// otherwise.
void assertEph(const char* function, const PosFilterSatMeasEpoch& block, std::uint8_t slot) {
    dbg_ResolveModule(s_dbg);
    dbg_Assert(s_dbg.module, s_dbg.submodule, function, __FILE__, __LINE__, "Eph invalid %u %u %u",
               static_cast<unsigned>(block.svid), static_cast<unsigned>(slot),
               static_cast<unsigned>(slot < kPosFilterEphSlots ? block.ephSet[slot].iode : 0));
}

// The bound is tested first, so the 0xFF sentinel is rejected without touching ephSet.
bool ephSlotValid(const PosFilterSatMeasEpoch& block, std::uint8_t slot) {
    return slot < kPosFilterEphSlots && block.ephSet[slot].eph != nullptr;
}

// Removes a node from the set with its usage.
void removeNode(FilterMeas* node, int filterIdx, FilterData* fd, PosFilterMeasEpoch* epoch) {
    // Callers walk the list while removing, so they have to read node->next before coming here.
    // The node's satBlock is still needed after the unlinking to find the usage record to
    // decrease.
    DA_removeMeasurement(node, &fd->usage, &fd->measHead);
    DA_decreaseCounterSignalUsage(kUsageNone, node, &epoch->sat[node->satBlock].usage[filterIdx], &fd->usage);
}

// MAIN ZD's DGPS bases of the epoch, nearest first.
void selectDgpsBases(const PosFilterConfig* config, const DataSelectContext* context,
                     DiffCorrContext* diffCorr, PosFilterState* state) {
    CorrSourceRef* bases = state->dgpsBases();
    // Clearing first means that a null context, a failed search or fewer bases than entries leaves
    // null stations with id -1, not bases from an earlier epoch.
    for (int i = 0; i < kFilterDgpsSources; ++i) bases[i] = {nullptr, -1};
    if (diffCorr == nullptr) return;
    if (config->dgpsBaseSelection == kAutoBaseSelection) {
        BaseStation* found[kFilterDgpsSources] = {};
        bool network = config->networkTableFirst != 0;
        // Tries the table named by networkTableFirst, then the other one, and stops at the first
        // success. The two tables have different base limits, hence the count is worked out inside
        // the loop.
        for (int attempt = 0; attempt < 2; ++attempt, network = !network) {
            const int count = network ? kDiffCorrNetworkBases : kDiffCorrGeneralBases;
            if (selectBaseStations(&context->aprioriPos, network, false, diffCorr, config->dgpsMaxBaseline,
                                   context->time, config->maxCorrAge[0], found, count))
                break;
        }
        for (int i = 0; i < kFilterDgpsSources; ++i)
            if (found[i] != nullptr) bases[i] = {found[i], found[i]->stationId};
        return;
    }
    std::int32_t id = config->dgpsBaseId;
    BaseStation* base = nullptr;
    if (!findBaseStation(diffCorr, true, false, &id, &base)) {
        // The id is passed by pointer, so it is set again from the configuration before the
        // general table is searched; the first search may have changed it.
        id = config->dgpsBaseId;
        findBaseStation(diffCorr, false, false, &id, &base);
    }
    // Stored even when neither table has the base. The station is then null, which pruneDgpsBases
    // treats as a base without a known position.
    bases[0] = {base, id};
}

}  // namespace

// Opens the list with node 0 as the current, still unfilled node. The caller fills it, calls
// DA_appendMeasurement to move on, and finally calls DA_dropLastNode to remove the open node at
// the end. nrMeasSaved is left alone; the caller sets it once the list is complete.
void startMeasurementSet(FilterData* fd, int rxIdx, int rxIdx2, FilterMeas** current) {
    fd->rxIdx = rxIdx;
    fd->rxIdx2 = rxIdx2;
    fd->nrMeas = 0;
    FilterUsageCounters& u = fd->usage;
    u.nrCode = u.nrPhase = u.nrDoppler = 0;
    std::memset(u.codePerSlot, 0, sizeof u.codePerSlot);
    std::memset(u.phasePerSlot, 0, sizeof u.phasePerSlot);
    std::memset(u.dopplerPerSlot, 0, sizeof u.dopplerPerSlot);
    fd->measHead = &fd->meas[0];
    fd->meas[0].prev = nullptr;
    *current = &fd->meas[0];
}

// Gate on the number of code measurements: more than mode for one constellation, and one more for
// each further constellation, as each brings its own clock offset. In mode 3, four GPS pass (4 >
// 3), three GPS with two GLONASS pass (5 > 4), but two GPS with two Galileo fail (4 > 4). No
// measurements at all fail in any mode.
bool hasEnoughCodeMeasurements(const std::uint16_t* c, int mode) {
    // Where a max is used, only the larger of the slot counts enters the sum. With c[2] at 3 and
    // c[3] at 5, for example, 5 is added and not 8.
    const int gps = c[0] + std::max(c[2], c[3]) + c[4];
    const int gal =
        std::max(c[16], c[17]) + std::max(c[20] + c[21], static_cast<int>(c[22])) + std::max(c[18], c[19]);
    const int glo = c[8] + c[11] + c[12];
    const int bds = c[27] + c[28] + c[29];
    const int n = (gps > 0) + (gal > 0) + (glo > 0) + (bds > 0);
    if (n == 0) return false;
    return gps + gal + glo + bds > mode + (n - 1);
}

// Reduces the correction sources in the DGPS set and withdraws their pairs from the candidates.
// Run it before nrUsable is compared with a minimum, because satellites that lose their last pair
// stop being usable here.
void pruneDgpsBases(SatCandidateSet* set, CorrSourceRef* corrSources, std::int32_t maxBases) {
    if (set->nrUsable == 0 || set->nrPairs == 0) return;
    constexpr int first = kCorrSourceFirstDgps;
    constexpr int last = kCorrSourceFirstDgps + kFilterDgpsSources;
    bool retained[last] = {};
    int nRetained = 0;
    int best = -1;
    for (int s = first; s < last; ++s) {
        if (set->perSource[s] <= 0) continue;
        // The strict comparison keeps the earlier source on a tie. This fallback looks at the
        // satellite count only, without the position and GPS conditions that retaining a source
        // needs.
        if (best < 0 || set->perSource[s] > set->perSource[best]) best = s;
        BaseStation* base = corrSources[s].station;
        Xyz position;
        Llh geodetic;
        const bool positionKnown = base != nullptr && getBasePosition(false, base, &position, &geodetic);
        // Sources are taken in index order until maxBases is reached, so a lower index wins over a
        // higher satellite count. A source needs at least four satellites, one of them GPS, and a
        // known position.
        if (nRetained < maxBases && positionKnown && set->perSource[s] > 3 && set->gpsFromSource[s] != 0) {
            retained[s] = true;
            ++nRetained;
        }
    }
    while (nRetained > 0) {
        int total = 0;
        int fewest = -1;
        for (int s = first; s < last; ++s)
            if (retained[s]) {
                total += set->perSource[s];
                if (fewest < 0 || set->perSource[s] < set->perSource[fewest]) fewest = s;
            }
        if (total >= nRetained + 3) break;
        retained[fewest] = false;
        --nRetained;
    }
    // Combining needs at least two bases. Below that, the single source with the most satellites
    // is used, even if another one was retained: with maxBases 1 and counts of 5 and 7, the first
    // is retained but the second ends up as the only source.
    if (nRetained < 2) {
        std::fill(std::begin(retained), std::end(retained), false);
        if (best >= 0) retained[best] = true;
    }
    for (int s = first; s < last; ++s) {
        if (retained[s]) continue;
        for (SatCandidate& c : set->cand) {
            if ((c.srcMask & (1u << s)) == 0) continue;
            for (int p = 0; p < c.nrPairs; ++p) {
                if (c.pairs[p].srcIdx != s) continue;
                // The last pair fills the gap, so the order of pairs may change: sources A, B, C
                // without A become C, B. Stepping p back makes the loop examine the pair just
                // moved in. pairs[0] matters later, as it supplies the satellite's main
                // measurement.
                c.pairs[p] = c.pairs[c.nrPairs - 1];
                --c.nrPairs;
                --set->nrPairs;
                --p;
            }
            c.srcMask &= ~(1u << s);
            // A satellite whose last source is gone must also leave nrUsable, since that count
            // decides whether DGPS is chosen at all.
            if (c.nrPairs == 0 && c.usable != 0) {
                c.usable = 0;
                --set->nrUsable;
            }
        }
        set->perSource[s] = 0;
        set->gpsFromSource[s] = 0;
    }
}

// Turns the one-node-per-satellite list into one node per satellite and base. The first pass drops
// unusable satellites and gives the survivors their first pair; the second appends a copy for each
// further pair. It expects a set already pruned by pruneDgpsBases and nrMeasSaved equal to the
// length of the original list.
void prepareMeasurementsForDGPS(int filterIdx, SatCandidateSet* set, FilterData* fd,
                                PosFilterMeasEpoch* epoch) {
    FilterMeas* remembered[kPosFilterEpochSatellites] = {};
    FilterMeas* last = nullptr;
    for (FilterMeas* node = fd->measHead; node != nullptr;) {
        // Read before the node may be removed, because the walk continues from it.
        FilterMeas* next = node->next;
        const SatCandidate& c = set->cand[node->satBlock];
        if (c.usable == 0) {
            removeNode(node, filterIdx, fd, epoch);
        } else {
            node->ephSlot = c.pairs[0].ephSlot;
            node->srcIdx = c.pairs[0].srcIdx;
            if (!ephSlotValid(epoch->sat[node->satBlock], node->ephSlot))
                assertEph("Kel::Nav::prepareMeasurementsForDGPS", epoch->sat[node->satBlock], node->ephSlot);
            // Kept per satellite block as the template for the copies made below.
            remembered[node->satBlock] = node;
            last = node;
        }
        node = next;
    }
    if (last == nullptr) {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::prepareMeasurementsForDGPS", __FILE__, __LINE__,
                   "lastMeas is NULL");
        DA_countSignalUsage(epoch, filterIdx, fd);
        return;
    }
    // Copies start behind the original list, at the node that was open when it was finished. Nodes
    // freed by the removals above are not reused. With nrMeasSaved at 8 and one satellite having
    // three pairs, nodes 8 and 9 take its pairs 1 and 2.
    FilterMeas* current = &fd->meas[fd->nrMeasSaved];
    last->next = current;
    current->prev = last;
    current->next = nullptr;
    for (int b = 0; b < epoch->nrSats && b < kPosFilterEpochSatellites; ++b) {
        const SatCandidate& c = set->cand[b];
        if (c.usable == 0 || c.nrPairs <= 1 || remembered[b] == nullptr) continue;
        for (int p = 1; p < c.nrPairs; ++p) {
            const int position = static_cast<int>(current - fd->meas);
            // This ends only the current satellite's copies; later satellites meet the same test
            // and add nothing either.
            if (position + 1 >= kFilterMeasNodes) break;  // the pool keeps one node ahead
            const FilterMeas& from = *remembered[b];
            // The assignment overwrites the links with those of the template, so prev is saved
            // first and next is cleared afterwards. Without this the list would jump back to the
            // original node.
            FilterMeas* prev = current->prev;
            *current = from;
            current->prev = prev;
            current->next = nullptr;
            current->measIdx = static_cast<std::uint16_t>(position);
            current->srcIdx = c.pairs[p].srcIdx;
            current->ephSlot = c.pairs[p].ephSlot;
            // The copies differ only in the code correction they use. Leaving Doppler and phase
            // switched on would count the same rover measurement once per base.
            current->dopplerUsed = 0;
            current->phaseUsed = 0;
            DA_increaseCounterSignalUsage(current, &epoch->sat[b].usage[filterIdx], &fd->usage);
            DA_appendMeasurement(&current);
            ++fd->nrMeas;
        }
    }
    // The node behind the last copy is open and unfilled, so it must be taken off before the
    // counting. This also holds if no copy was made, since the open node was linked in above.
    DA_dropLastNode(&current);
    DA_countSignalUsage(epoch, filterIdx, fd);
}

// Keeps only the satellites usable in the chosen set and copies their ephemeris slot into the
// node. fd->solType must be set before the call, because it decides which correction source the
// nodes are given.
void removeUnusableSatellites(int filterIdx, SatCandidateSet* set, FilterData* fd,
                              PosFilterMeasEpoch* epoch) {
    bool removed = false;
    for (FilterMeas* node = fd->measHead; node != nullptr;) {
        FilterMeas* next = node->next;
        const SatCandidate& c = set->cand[node->satBlock];
        if (c.usable == 0) {
            removeNode(node, filterIdx, fd, epoch);
            removed = true;
        } else {
            node->ephSlot = c.pairs[0].ephSlot;
            if (!ephSlotValid(epoch->sat[node->satBlock], node->ephSlot))
                assertEph("Kel::Nav::removeUnusableSatellites", epoch->sat[node->satBlock], node->ephSlot);
            if (fd->solType == kSolTypePpp) node->srcIdx = kCorrSourcePpp;
            if (fd->solType == kSolTypeSbas) {
                node->srcIdx = kCorrSourceSbas;
                node->sbasCorrected = 1;
            }
        }
        node = next;
    }
    if (removed) DA_countSignalUsage(epoch, filterIdx, fd);
}

// Mixed SBAS use: instead of removing satellites without corrections, it keeps them beside the
// corrected ones and tells them apart by sbasCorrected. An uncorrected satellite joins the set's
// totals if its first pair names a loaded ephemeris, while its candidate's own usable flag stays
// 0.
void addUnCorrectedSatellites(SatCandidateSet* set, FilterData* fd, PosFilterMeasEpoch* epoch) {
    int added = 0;
    for (FilterMeas* node = fd->measHead; node != nullptr; node = node->next) {
        const SatCandidate& c = set->cand[node->satBlock];
        const PosFilterSatMeasEpoch& block = epoch->sat[node->satBlock];
        const std::uint8_t slot = c.pairs[0].ephSlot;
        if (c.usable != 0) {
            node->ephSlot = slot;
            if (!ephSlotValid(block, slot)) assertEph("Kel::Nav::addUnCorrectedSatellites", block, slot);
            node->sbasCorrected = 1;
        } else if (ephSlotValid(block, slot)) {
            node->ephSlot = slot;
            ++set->nrPairs;
            ++set->nrUsable;
            node->sbasCorrected = 0;
            ++added;
        }
        node->srcIdx = kCorrSourceSbas;
    }
    if (added > 0) DA_countSignalUsage(epoch, kGenKfMainZd, fd);
}

// Chooses the model from the filter, the SOLTYPE and the user setting, so the SOLTYPE has to be
// final by the time of the call. Flag bits other than the applied one are kept.
void selectIonosphereModel(int filterIdx, std::int32_t solType, std::int32_t ionoSetting,
                           std::uint8_t sbasFlags, std::uint8_t refSysSecondCode, IonoSelection* out) {
    out->refSysBeiDou = refSysSecondCode == 4 ? 1 : 0;
    auto set = [out](std::uint8_t model, bool applied) {
        out->modelCode = model;
        if (applied)
            out->flags |= kIonoFlagApplied;
        else
            out->flags &= static_cast<std::uint8_t>(~kIonoFlagApplied);
    };
    // These filters and base SOLTYPEs take model 4 whatever the user has set, hence the test
    // before the switch.
    if (filterIdx == kGenKfMainSa || filterIdx == kGenKfAux1Zd || solType == kSolTypeBaseFixed ||
        solType == kSolTypeBaseStandalone) {
        set(4, true);
        return;
    }
    const bool sbasBit = (sbasFlags & kSbasPrecisionApproach) != 0;
    switch (ionoSetting) {
        case -1:
            set(7, true);
            return;
        case 1:
            set(0, true);
            return;
        case 2:
            set(3, true);
            return;
        case 4:
            set(6, true);
            return;
        case 5:
            set(1, true);
            return;
        // Setting 3 selects model 2 only for SBAS, and applies it only with the precision approach
        // flag. For other SOLTYPEs it falls back to model 0.
        case 3:
            if (solType == kSolTypeSbas)
                set(2, sbasBit);
            else
                set(0, true);
            return;
        // Automatic choice: as for setting 3 with SBAS, model 0 for a static fixed position, and
        // otherwise model 5 without the applied flag. A standalone solution therefore ends with
        // code 5 and the flag cleared.
        case -2:
            if (solType == kSolTypeSbas)
                set(2, sbasBit);
            else if (solType == kSolTypeStaticFixed)
                set(0, true);
            else
                set(5, false);
            return;
        default:
            dbg_ResolveModule(s_dbg);
            dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::selectIonosphereModel", __FILE__, __LINE__,
                       "Impossible iono model selected");
            // An unknown setting leaves the model and flag from the previous selection in place.
            return;
    }
}

// Switches off phase in the nodes only; the phase counters in fd->usage keep their values.
void clearPhaseUsage(FilterData* fd) {
    for (FilterMeas* node = fd->measHead; node != nullptr; node = node->next) node->phaseUsed = 0;
}

// The user setting sbcSatellite holds either a satellite number or a service code. A number in the
// SBAS range becomes the provider directly; a code is translated and DO229_selectProvider picks a
// satellite from the position and time. Without an SBAS store the earlier provider is kept.
void determineProviderSBASCorr(PosFilterConfig* config, DataSelectContext* context,
                               const SatNavStore* satNavData, PosFilterState* state) {
    Llh position;
    GT_convertXyzToLlh(&context->aprioriPos, &position);
    if (satNavData == nullptr || satNavData->sbas == nullptr) {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::determineProviderSBASCorr", __FILE__, __LINE__,
                   "DO229 is NULL");
        return;
    }
    if (kSvidSbas.contains(sbcSatellite)) {
        state->sbasProvider() = sbcSatellite;
        return;
    }
    std::uint8_t service = kAnyService;
    // The user codes are not the service numbers less one throughout: 1 and 2 map crosswise to 1
    // and 0, and only 3 to 5 map to 2 to 4.
    switch (sbcSatellite) {
        case 1:
            service = 1;
            break;
        case 2:
            service = 0;
            break;
        case 3:
            service = 2;
            break;
        case 4:
            service = 3;
            break;
        case 5:
            service = 4;
            break;
        case -2:
            service = kAnyService;
            break;
        default:
            dbg_ResolveModule(s_dbg);
            dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::determineProviderSBASCorr", __FILE__,
                       __LINE__, "incorrect user option SBAS %d", sbcSatellite);
            // After the assert, an unknown code still leads to a selection, with service at its
            // initial value for no preference.
            break;
    }
    std::uint8_t best = 0;
    state->sbasProvider() =
        DO229_selectProvider(satNavData->sbas, service, (config->sbasFlags & kSbasPrecisionApproach) != 0,
                             static_cast<std::uint32_t>(std::floor(context->time)), position, &best);
}

// Common path of the zero-difference filters. It builds a list with one measurement per satellite,
// lets the checks of the filter's SOLTYPEs fill their candidate sets, tests the number of code
// measurements, and then settles the SOLTYPE, status words and ionosphere model. True means the
// gate was passed; fd->solType may still be kPosFilterNoSolType, so callers have to look at it
// too.
bool checkZDFilterUsage(PosFilterConfig* config, DataSelectContext* context, const SatNavStore* satNavData,
                        DiffCorrContext* diffCorr, PosFilterState* state, SignalPresence* presence, int rxIdx,
                        int antenna, int filterIdx, FilterData* fd) {
    static SatCandidateSet sets[kCandidateSets];  // one call at a time: the engine's single thread
    clearSets(sets);
    if (rxIdx < 0 || rxIdx >= kPosFilterReceivers) {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::checkZDFilterUsage", __FILE__, __LINE__,
                   "Bad receiverID=%d", rxIdx);
        return false;
    }
    PosFilterMeasEpoch& epoch = state->measEpoch[rxIdx];
    const int first = kSolTypeRangeFirst[filterIdx];
    const int last = kSolTypeRangeLast[filterIdx];
    std::int32_t* status = context->status;
    int onAntenna = 0;
    int withEph = 0;

    // A base without a new valid epoch keeps the list and counters from its last one, and only the
    // gate and the SOLTYPE choice run again. The candidate sets stay empty then, which is harmless
    // to the base branch because it does not read them.
    const bool keepPrevious = rxIdx == kBase && epoch.valid == 0;
    if (!keepPrevious) {
        if (rxIdx == kBase) emptyFilter(fd);
        FilterMeas* current = nullptr;
        startMeasurementSet(fd, rxIdx, kNoReceiver, &current);
        const double t = epoch.timing.time;
        // Provider and bases are chosen before the satellite loop, since the checks called from it
        // receive this state.
        if (filterIdx == kGenKfMainZd) {
            if (config->solTypeEnabled[kSolTypeSbas] != 0)
                determineProviderSBASCorr(config, context, satNavData, state);
            if (config->solTypeEnabled[kSolTypeDgps] != 0) selectDgpsBases(config, context, diffCorr, state);
        }
        if (filterIdx == kGenKfBaseZd && state->activeBase() == nullptr) {
            const bool moving = (config->modeFlags & kModeMovingBase) != 0;
            status[kSolTypeBaseFixed] = moving ? kStatusNotEnabled : kStatusNoBase;
            status[kSolTypeBaseStandalone] = moving ? kStatusNoBase : kStatusNotEnabled;
        }
        for (int b = 0; b < epoch.nrSats && b < kPosFilterEpochSatellites; ++b) {
            PosFilterSatMeasEpoch& block = epoch.sat[b];
            const std::uint8_t slotIdx = block.satFilterSlot[antenna];
            if (slotIdx == kFilterMeasNone || slotIdx >= kPosFilterSatFilterSlots) continue;
            const SatFilterData& slot = state->satFilterData[slotIdx];
            current->next = nullptr;
            // The node is advanced only when a signal is accepted. A satellite that is skipped
            // leaves it open, and the next satellite overwrites it.
            current->measIdx = fd->nrMeas;
            SatFilterUsage& usage = block.usage[filterIdx];
            // Comes before the skips below, so a satellite left out in this epoch does not keep
            // the usage of an earlier one.
            DA_clearUsage(&usage);
            // Multi-frequency ionosphere correction needs a valid ionoB record. Satellites without
            // one are skipped before onAntenna is raised and so do not influence the choice
            // between the no-ephemeris and too-few status.
            if (filterIdx != kGenKfPpp && imModel == kIonoMultiFreq && usage.ionoB.valid == 0) continue;
            if (!satEnabled(block.svid) || slot.antIdx != antenna) continue;
            ++onAntenna;

            std::uint8_t ephSlot = 0;
            bool qualifies = false;
            if (filterIdx <= kGenKfMainZd) {
                std::uint16_t iode = kAnyIode;
                if (block.hasRangeDelta != 0) {
                    if (block.nrEph != 1) {
                        dbg_ResolveModule(s_dbg);
                        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::checkZDFilterUsage", __FILE__,
                                   __LINE__, "There should be 1 IODE set for MEASRANGE_DELTA corrections");
                    }
                    // Range deltas refer to one particular ephemeris, so that issue of data is
                    // requested instead of the best one. It has to be read now, because getEph
                    // writes into the same slot 0.
                    iode = block.ephSet[0].iode;
                }
                std::uint32_t preference = kDerivePreference;
                if (filterIdx == kGenKfBaseZd && block.constellation == CONSTELLATION_GALILEO)
                    preference = selectGalileoSignalMask(presence);
                if (filterIdx == kGenKfBaseZd && block.constellation == CONSTELLATION_BEIDOU)
                    preference = beidouMask(*presence);
                qualifies = getEph(filterIdx, &block, satNavData, t, 0, iode, config->ephOption, preference);
            } else if (filterIdx == kGenKfPpp) {
                // PPP fetches nothing itself. It relies on an ephemeris already in the block and
                // uses slot 0.
                qualifies = block.nrEph > 0;
            } else if (filterIdx == kGenKfAux1Zd) {
                // The second antenna uses the same ephemeris as the MAIN SA filter: it finds that
                // filter's first used signal and reads the slot from its measurement node. MAIN SA
                // therefore has to be selected first in the epoch. If it did not use the
                // satellite, slot 0 serves as long as the block holds an ephemeris.
                const SatFilterUsage& sa = block.usage[kGenKfMainSa];
                bool found = false;
                for (const SatFilterUsageSignal& s : sa.sig)
                    if (s.state == kUsageUsed && s.count > 0 && s.measIdx[0] < kFilterMeasNodes) {
                        ephSlot = state->filterData[kGenKfMainSa].meas[s.measIdx[0]].ephSlot;
                        found = true;
                        break;
                    }
                qualifies = found || block.nrEph > 0;
            }
            if (!qualifies || ephSlot >= kPosFilterEphSlots) {
                setSatelliteAndSignalStates(&usage, kUsageNoEph);
                continue;
            }
            ++withEph;
            current->svid = block.svid;
            current->gloFreqCode = block.gloFreqCode;
            current->constellation = block.constellation;

            // With DGPS, the search starts at the signal the base used for this satellite, so that
            // rover code and base correction come from the same signal where possible. If the base
            // lacks the satellite, it starts at index 0.
            int start = 0;
            if (filterIdx == kGenKfMainZd && config->solTypeEnabled[kSolTypeDgps] != 0) {
                const PosFilterMeasEpoch& base = state->measEpoch[kBase];
                const std::uint8_t bb = base.satIdxBySvid[block.svid];
                if (bb < kPosFilterEpochSatellites)
                    for (int k = 0; k < kPosFilterSignalIndices; ++k)
                        if (base.sat[bb].usage[kGenKfBaseZd].sig[k].state == kUsageUsed) {
                            start = k;
                            break;
                        }
            }
            for (int j = 0; j < kPosFilterSignalIndices; ++j) {
                // Wraps around so that the other signals remain as fallback: a start of 2 tries 2,
                // 3 and so on to the last index, then 0 and 1.
                const int k = (start + j) % kPosFilterSignalIndices;
                const SignalData& sig = slot.sig[k];
                current->sigType = sig.sigType;
                if (sig.present == 0 || !signalEnabledAndHealthy(config->ignoreHealth, sig.sigType,
                                                                 block.ephSet[ephSlot].health[k]))
                    continue;
                current->codeUsed = isKnownAboveBound(sig.code.value) ? 1 : 0;
                current->dopplerUsed = isKnownAboveBound(sig.doppler.value) ? 1 : 0;
                // Phase also needs the usable flag, whereas code and Doppler need only a known
                // value.
                current->phaseUsed = isKnownAboveBound(sig.phase.value) && sig.usable != 0 ? 1 : 0;
                current->rxIdx = static_cast<std::uint8_t>(rxIdx);
                current->satFilterSlot = slotIdx;
                current->satBlock = static_cast<std::uint8_t>(b);
                current->sigIdx = static_cast<std::uint8_t>(k);
                current->srcIdx = rxIdx == kBase ? kCorrSourceBase : kCorrSourceOwn;
                current->ephSlot = ephSlot;
                current->rxIdx2 = current->satBlock2 = current->sigIdx2 = current->satFilterSlot2 =
                    kFilterMeasNone;
                current->ephSlot2 = kFilterMeasNone;
                current->srcIdx2 = kFilterMeasNone;
                // When the counters refuse the measurement, the node is not appended and the next
                // signal index is tried with the same node.
                if (!DA_increaseCounterSignalUsage(current, &usage, &fd->usage)) {
                    usage.sig[k].state = kUsageNone;
                    continue;
                }
                ++fd->nrMeas;
                DA_appendMeasurement(&current);
                // One accepted signal is offered to the checks of all enabled SOLTYPEs in the
                // filter's range, each with its own set. This lets the code below compare
                // solutions without walking the satellites again.
                for (int s = first; s <= last; ++s) {
                    SatCandidate& cand = sets[s].cand[b];
                    cand.candSigType = sig.sigType;
                    // Failing this leaves the PPP candidate unusable, but the node stays listed
                    // until removeUnusableSatellites runs.
                    if (s == kSolTypePpp && !pppPreCheck(config, presence, epoch, block, slot, ephSlot))
                        continue;
                    if (config->solTypeEnabled[s] != 0 && s < kSatUsableEntries)
                        satUsableTable[s](config, satNavData, state, diffCorr, t, state->corrSource, &cand,
                                          &sets[s], &block);
                }
                // Stops at the first accepted signal, so a satellite contributes a single node.
                // The remembered array in prepareMeasurementsForDGPS depends on this.
                break;
            }
        }
        DA_dropLastNode(&current);
        DA_countSignalUsage(&epoch, filterIdx, fd);
        // Marks the end of the original list, where prepareMeasurementsForDGPS starts adding
        // copies.
        fd->nrMeasSaved = fd->nrMeas;
    }

    const std::uint8_t avail = context->avail[rxIdx][antenna];
    // For one constellation the gate asks for at least 1 code measurement in mode 0, 3 in mode 2
    // and 4 in mode 3.
    int mode = 2;
    if (config->solTypeEnabled[kSolTypeStaticFixed] != 0)
        mode = 0;
    else if (filterIdx == kGenKfBaseZd || (avail == 0 && (config->selFlags & kSelFlagRelaxGate) == 0))
        mode = 3;
    if (!hasEnoughCodeMeasurements(fd->usage.codePerSlot, mode)) {
        fd->solType = kPosFilterNoSolType;
        fd->altSolType = kPosFilterNoSolType;
        // Counting down leaves the lowest enabled SOLTYPE in altSolType, while the status is
        // written for all enabled ones.
        for (int s = last; s >= first; --s)
            if (config->solTypeEnabled[s] != 0) {
                fd->altSolType = s;
                // Separates missing ephemerides from missing measurements: with 6 satellites on
                // the antenna and 3 with an ephemeris the status is kStatusNoEph; with 5 of 6 it
                // is kStatusFew.
                status[s] = onAntenna > 3 && withEph < kMinSats ? kStatusNoEph : kStatusFew;
            }
        DA_clearFilterUsage(filterIdx, &epoch, &fd->usage);
        return false;
    }

    switch (filterIdx) {
        case kGenKfMainZd: {
            // Comes first because it can lower nrUsable below the four satellites DGPS needs.
            pruneDgpsBases(&sets[kSolTypeDgps], state->corrSource, config->dgpsMaxBases);
            const std::uint8_t* enabled = config->solTypeEnabled;
            if (avail != 0) {
                // The order is the preference: DGPS, SBAS, static fixed, standalone. Static fixed
                // needs one satellite only, and standalone is taken without looking at its count.
                // solType is assigned before the list is adapted, since removeUnusableSatellites
                // reads it.
                if (enabled[kSolTypeDgps] != 0 && sets[kSolTypeDgps].nrUsable >= kMinSats) {
                    fd->solType = kSolTypeDgps;
                    prepareMeasurementsForDGPS(kGenKfMainZd, &sets[kSolTypeDgps], fd, &epoch);
                    status[kSolTypeDgps] = kStatusUsed;
                } else if (enabled[kSolTypeSbas] != 0 && sets[kSolTypeSbas].nrUsable >= kMinSats) {
                    fd->solType = kSolTypeSbas;
                    if ((config->sbasFlags & kSbasMixedSystems) != 0)
                        addUnCorrectedSatellites(&sets[kSolTypeSbas], fd, &epoch);
                    else
                        removeUnusableSatellites(kGenKfMainZd, &sets[kSolTypeSbas], fd, &epoch);
                    status[kSolTypeSbas] = kStatusUsed;
                } else if (enabled[kSolTypeStaticFixed] != 0 && sets[kSolTypeStaticFixed].nrUsable >= 1) {
                    fd->solType = kSolTypeStaticFixed;
                    status[kSolTypeStaticFixed] = kStatusUsed;
                } else {
                    fd->solType = kSolTypeStandalone;
                    status[kSolTypeStandalone] = kStatusUsed;
                }
                // Runs after the list was adapted, so it covers the nodes that remain and the DGPS
                // copies.
                clearPhaseUsage(fd);
                const std::int32_t provider = state->sbasProvider();
                if (kSvidSbas.contains(provider) && enabled[kSolTypeSbas] != 0 &&
                    sets[kSolTypeSbas].nrUsable < kMinSats && satNavData != nullptr &&
                    satNavData->sbas != nullptr)
                    DO229_resetProviderCounter(satNavData->sbas, static_cast<std::uint8_t>(provider));
                fd->altSolType = kPosFilterNoSolType;
                // Reports the SOLTYPEs that were not chosen. With 3 satellites usable for SBAS and
                // 7 for standalone, SBAS gets kStatusFew, as only corrections are short; with 3
                // for both it gets kStatusUnusable. The standalone count is filled only if
                // standalone is enabled.
                for (int s = kSolTypeDgps; s >= kSolTypeStaticFixed; --s) {
                    if (enabled[s] == 0) continue;
                    fd->altSolType = s;
                    if (s == fd->solType) continue;
                    if (sets[s].nrUsable >= kMinSats)
                        status[s] = kStatusUsed;
                    else if ((s == kSolTypeSbas || s == kSolTypeDgps) &&
                             sets[kSolTypeStandalone].nrUsable >= kMinSats)
                        status[s] = kStatusFew;
                    else
                        status[s] = kStatusUnusable;
                }
            } else {
                fd->altSolType = kPosFilterNoSolType;
                clearPhaseUsage(fd);
                for (int s = kSolTypeDgps; s >= kSolTypeStaticFixed; --s)
                    if (enabled[s] != 0) {
                        fd->altSolType = s;
                        status[s] = kStatusNoData;
                    }
                fd->solType = enabled[kSolTypeStaticFixed] != 0 ? kSolTypeStaticFixed : kSolTypeStandalone;
                // Must follow the loop, as it replaces the no-data status just written for the
                // chosen SOLTYPE.
                status[fd->solType] = kStatusUsed;
            }
            break;
        }
        case kGenKfPpp:
            fd->solType = kPosFilterNoSolType;
            fd->altSolType = kPosFilterNoSolType;
            if (avail == 0) {
                status[kSolTypePpp] = kStatusNoData;
            } else if (config->solTypeEnabled[kSolTypePpp] != 0) {
                fd->altSolType = kSolTypePpp;
                if (sets[kSolTypePpp].nrUsable >= kMinPppSats) {
                    fd->solType = kSolTypePpp;
                    removeUnusableSatellites(kGenKfPpp, &sets[kSolTypePpp], fd, &epoch);
                    status[kSolTypePpp] = kStatusUsed;
                } else {
                    status[kSolTypePpp] = kStatusFew;
                }
            }
            // Returns here without reaching the ionosphere selection below, and returns true even
            // if no PPP solution was chosen.
            return true;
        case kGenKfMainSa:
            fd->solType = kSolTypeStandalone;
            clearPhaseUsage(fd);
            break;
        case kGenKfAux1Zd:
            fd->solType = kSolTypeStandaloneAux1;
            status[kSolTypeStandaloneAux1] = kStatusUsed;
            clearPhaseUsage(fd);
            break;
        case kGenKfBaseZd: {
            BaseStation* base = state->activeBase();
            // Without a valid base position no SOLTYPE is given and both base status words report
            // it. With one, the fixed SOLTYPE takes precedence over the standalone one.
            if (base != nullptr && base->positionValid != 0) {
                fd->solType = kPosFilterNoSolType;
                if (config->solTypeEnabled[kSolTypeBaseFixed] != 0) {
                    fd->solType = kSolTypeBaseFixed;
                    status[kSolTypeBaseFixed] = kStatusUsed;
                } else if (config->solTypeEnabled[kSolTypeBaseStandalone] != 0) {
                    fd->solType = kSolTypeBaseStandalone;
                    status[kSolTypeBaseStandalone] = kStatusUsed;
                }
                clearPhaseUsage(fd);
            } else {
                fd->solType = kPosFilterNoSolType;
                status[kSolTypeBaseFixed] = kStatusNoBase;
                status[kSolTypeBaseStandalone] = kStatusNoBase;
            }
            break;
        }
        default:
            break;
    }

    IonoSelection& iono = config->ionoSel[filterIdx];
    if (avail != 0) {
        // Uses the SOLTYPE settled by the switch above, so it cannot be moved ahead of it.
        selectIonosphereModel(filterIdx, fd->solType, imModel, config->sbasFlags, config->refSys.timeFrame,
                              &iono);
    } else {
        iono.modelCode = 0;
        iono.flags &= static_cast<std::uint8_t>(~kIonoFlagApplied);
    }
    return true;
}

// Base data is needed only for RTK or DGPS. With both disabled, the measurement list is left as it
// is and only the SOLTYPE is withdrawn.
bool selectFilterDataBaseZD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void*, SignalPresence* presence, FilterData* filterData) {
    if (config->solTypeEnabled[kSolTypeRtkMain] == 0 && config->solTypeEnabled[kSolTypeDgps] == 0) {
        filterData->solType = kPosFilterNoSolType;
        return false;
    }
    return checkZDFilterUsage(config, context, satNavData, diffCorr, state, presence, kBase, 0, kGenKfBaseZd,
                              filterData);
}

bool selectFilterDataMainSA(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void*, SignalPresence* presence, FilterData* filterData) {
    return checkZDFilterUsage(config, context, satNavData, diffCorr, state, presence, kRover, 0, kGenKfMainSa,
                              filterData);
}

bool selectFilterDataMainZD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void*, SignalPresence* presence, FilterData* filterData) {
    return checkZDFilterUsage(config, context, satNavData, diffCorr, state, presence, kRover, 0, kGenKfMainZd,
                              filterData);
}

// Run it after a selection that has fetched ephemerides into the rover's satellite blocks; without
// them the satellites are marked as having none.
bool selectFilterDataMainPPP(PosFilterConfig* config, DataSelectContext* context,
                             const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                             void*, SignalPresence* presence, FilterData* filterData) {
    return checkZDFilterUsage(config, context, satNavData, diffCorr, state, presence, kRover, 0, kGenKfPpp,
                              filterData);
}

// Works on antenna 1 of the rover and, for its ephemeris slots, on the result of
// selectFilterDataMainSA. When its SOLTYPE is disabled, filterData is not touched, unlike in the
// base filter.
bool selectFilterDataAux1ZD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void*, SignalPresence* presence, FilterData* filterData) {
    if (config->solTypeEnabled[kSolTypeStandaloneAux1] == 0) return false;
    return checkZDFilterUsage(config, context, satNavData, diffCorr, state, presence, kRover, 1, kGenKfAux1Zd,
                              filterData);
}
