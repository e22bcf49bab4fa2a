// Double-difference data selection.
#include "engine/filters/select/dd_selection.h"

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
#include "engine/filters/select/zd_selection.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"

static dbg_module_t s_dbg = {"PosFilt", "DataSelector", -1};

namespace {

// Equals no signal type that passes the range check in checkDDFilterUsage. When no second Galileo
// or BeiDou type is picked, just E1BC or B1I of that constellation can form pairs.
constexpr std::int32_t kNoType = -1;
constexpr float kBaseRecordMaxAge = 5000.0f;  // s
constexpr std::int32_t kStreamRtcm2 = 0;

// The mask has 32 bits, so the type must lie in 0 to 31.
constexpr std::uint32_t bitOf(int type) { return 1u << type; }

// Every signal of the satellite takes the state; the satellite's own state
// stays.
void setSignalStatesOnly(SatFilterUsage* usage, std::int32_t state) {
    // Used when no ephemeris can be had: the reason lands on the signals, while usage.state keeps
    // what DA_clearUsage left there.
    for (SatFilterUsageSignal& s : usage->sig) s.state = state;
}

// The partner signal index of type T at the second end; -1 when none.
int partnerIndex(const SatFilterData& g, std::int32_t type, bool mainDd) {
    // In MAIN DD the two receivers may track different codes on L2, so a rover signal may pair
    // with the other L2 code of the base. With L2P at index 1 and L2C at index 2 of the base, a
    // rover L2C gets index 1. Without L2P it gets the highest index that holds L2C. GLONASS works
    // the same way but prefers L2CA. In other filters, and for other types, the type must match
    // exactly.
    auto first = [&g](std::int32_t t) {
        for (int k = 0; k < kPosFilterSignalIndices; ++k)
            if (g.sig[k].present != 0 && g.sig[k].sigType == t) return k;
        return -1;
    };
    auto lastOf = [&g](std::int32_t t) {
        for (int k = kPosFilterSignalIndices - 1; k >= 0; --k)
            if (g.sig[k].present != 0 && g.sig[k].sigType == t) return k;
        return -1;
    };
    if (!mainDd) return first(type);
    if (type == SIGNAL_GPS_L2P || type == SIGNAL_GPS_L2C) {
        const int p = first(SIGNAL_GPS_L2P);
        return p >= 0 ? p : lastOf(SIGNAL_GPS_L2C);
    }
    if (type == SIGNAL_GLONASS_L2P || type == SIGNAL_GLONASS_L2CA) {
        const int p = first(SIGNAL_GLONASS_L2CA);
        return p >= 0 ? p : lastOf(SIGNAL_GLONASS_L2P);
    }
    return first(type);
}

}  // namespace

// rxIdx and antenna name the first end, whose blocks receive the usage, while rxIdx2 and antenna2
// name the partner end. The set is built in one pass over the satellites of the first end: find
// the partner block, settle one ephemeris slot, then pair signal by signal. A satellite that fails
// a step is skipped, and the number left at the end decides the result and the status.
bool checkDDFilterUsage(PosFilterConfig* config, DataSelectContext* context, const SatNavStore* satNavData,
                        DiffCorrContext* diffCorr, PosFilterState* state, SignalPresence* presence,
                        int rxIdx2, int rxIdx, int antenna2, int antenna, int filterIdx, FilterData* fd) {
    PosFilterMeasEpoch& e1 = state->measEpoch[rxIdx];
    PosFilterMeasEpoch& e2 = state->measEpoch[rxIdx2];
    const double t = e1.timing.time;
    std::int32_t* status = context->status;

    const std::uint32_t gal = selectGalileoSignalMask(presence);
    // One second Galileo type is picked for the whole set, type 21 before type 20, so the set does
    // not mix them between satellites.
    const std::int32_t e5 = (gal & bitOf(21)) != 0 ? 21 : ((gal & bitOf(20)) != 0 ? 20 : kNoType);
    std::uint32_t bds = presence->bdsMask[0] & presence->bdsMaskBase;
    // The types both receivers have come first. If the rover has 29 and 30 but the base just 29,
    // the common mask gives 29 although 30 ranks higher. If neither is common, the union decides,
    // and the signal loop then finds no partner where one end lacks the type.
    if ((bds & (bitOf(29) | bitOf(30))) == 0) bds = presence->bdsMask[0] | presence->bdsMaskBase;
    const std::int32_t b23 = (bds & bitOf(30)) != 0 ? 30 : ((bds & bitOf(29)) != 0 ? 29 : kNoType);

    FilterMeas* current = nullptr;
    startMeasurementSet(fd, rxIdx, rxIdx2, &current);
    fd->solType = filterIdx == kGenKfMainDd   ? kSolTypeRtkMain
                  : filterIdx == kGenKfAux1Dd ? kSolTypeRtkAux1
                  : filterIdx == kGenKfAux2Dd ? kSolTypeRtkAux2
                                              : kPosFilterNoSolType;
    const std::uint8_t srcIdx = filterIdx == kGenKfMainDd   ? kCorrSourceBase
                                : filterIdx == kGenKfAux1Dd ? kCorrSourceOwn
                                                            : kFilterMeasNone;
    // Kept apart because fd->solType is reset on failure before the status entry of this filter is
    // written.
    const std::int32_t ownSolType = fd->solType;

    float age = 0.0f;
    if (filterIdx == kGenKfMainDd) {
        // A fixed base is judged by the time between the two epochs. A moving base was already
        // carried to the rover time by extrapolateBaseMeasurements, so that difference would say
        // nothing about the age of its data. The span of the extrapolation stands in for it, and
        // the limit was applied there, signal by signal.
        if ((config->modeFlags & kModeMovingBase) == 0) {
            age = static_cast<float>(std::fabs(t - e2.timing.time));
            if (age > config->maxCorrAge[1]) {
                fd->solType = kPosFilterNoSolType;
                status[kSolTypeRtkMain] = kStatusUnusable;
                return false;
            }
        } else {
            age = std::fabs(e2.timing.extrapSpan);
        }
    }

    int onAntenna = 0;
    int withEph = 0;
    for (int b = 0; b < e1.nrSats && b < kPosFilterEpochSatellites; ++b) {
        PosFilterSatMeasEpoch& block = e1.sat[b];
        SatFilterUsage& usage = block.usage[filterIdx];
        // Cleared before the first skip below, so a satellite that drops out this epoch does not
        // keep its usage from the last one.
        DA_clearUsage(&usage);
        const std::uint8_t f = block.satFilterSlot[antenna];
        if (f == kFilterMeasNone || f >= kPosFilterSatFilterSlots) continue;
        if (srcIdx < kPosFilterCorrSources) block.rangeCorr[srcIdx].age = age;
        const SatFilterData& fs = state->satFilterData[f];
        if (!satEnabled(block.svid) || fs.antIdx != antenna) continue;
        // onAntenna and withEph do not steer the selection. They explain a set that came out too
        // small.
        ++onAntenna;

        PosFilterSatMeasEpoch* b2 = nullptr;
        int b2Idx = -1;
        // In AUX1 DD both ends are the same rover epoch, so this search runs over the list that
        // holds the block itself and the two ends differ just in the antenna slot.
        for (int j = 0; j < e2.nrSats && j < kPosFilterEpochSatellites; ++j)
            if (e2.sat[j].svid == block.svid && e2.sat[j].satFilterSlot[antenna2] != kFilterMeasNone) {
                b2 = &e2.sat[j];
                b2Idx = j;
                break;
            }
        if (b2 == nullptr) continue;
        const std::uint8_t g = b2->satFilterSlot[antenna2];
        if (g >= kPosFilterSatFilterSlots) continue;

        // The configured ephemeris option applies when the base station sends the RTCM 2 stream
        // type. In other cases option 0 is used.
        std::uint8_t option = 0;
        if (filterIdx == kGenKfMainDd && srcIdx < kPosFilterCorrSources) {
            const BaseStation* base = state->corrSource[srcIdx].station;
            if (base != nullptr && base->corrType == kStreamRtcm2) option = config->ephOption;
        }
        const bool glonass = kSvidGlonass.contains(block.svid);
        // Read before getEph can load anything into slot 0 of the partner block, so it is the
        // issue number that came with the partner's data. The rover is then asked for the same
        // issue, because satellite position errors cancel in the difference just when both ends
        // use one ephemeris.
        const std::uint16_t iod = glonass && option == 0 ? b2->ephSet[0].iode2 : b2->ephSet[0].iode;
        if (b2->nrEph == 0 && !getEph(0, b2, satNavData, t, 0, iod, option, kDerivePreference)) {
            setSignalStatesOnly(&usage, kUsageNoEph);
            continue;
        }
        std::uint8_t ephSlot = 0;
        // In MAIN DD the rover block must supply the ephemeris of the base's issue. A true result
        // from findEphSlotForIode is followed by a load into that slot, which must succeed. On
        // false the slot is taken as returned, and a number outside the slots is turned away by
        // the range check below. Other filters use slot 0 and load nothing here.
        if (filterIdx == kGenKfMainDd) {
            std::uint8_t slot = kNoEphSlot;
            if (findEphSlotForIode(&block, iod, option, &slot)) {
                if (!getEph(2, &block, satNavData, t, slot, iod, option, kDerivePreference)) {
                    setSignalStatesOnly(&usage, kUsageNoEph);
                    continue;
                }
                // With no particular issue asked for, the partner takes over the set just loaded
                // for the rover, so both ends again share one ephemeris.
                if (iod == kAnyIode) b2->ephSet[0] = block.ephSet[slot];
            }
            ephSlot = slot;
        } else if (block.nrEph <= 0) {
            setSignalStatesOnly(&usage, kUsageNoEph);
            continue;
        }
        if (ephSlot >= kPosFilterEphSlots) {
            setSignalStatesOnly(&usage, kUsageNoEph);
            continue;
        }
        ++withEph;
        if (filterIdx == kGenKfMainDd && diffCorr != nullptr && kSvidGps.contains(block.svid)) {
            const FkpCorrection* record = nullptr;
            float recordAge = 0.0f;
            if (findBaseSatRecord(diffCorr, e2.stationId, block.svid, t, kBaseRecordMaxAge, &record,
                                  &recordAge)) {
                block.baseEphCheck = record;
                // A record made for another ephemeris issue does not fit the slot in use, so the
                // link to it is removed.
                if (record != nullptr && record->iod != block.ephSet[ephSlot].iode)
                    block.baseEphCheck = nullptr;
            }
        }

        const SatFilterData& gs = state->satFilterData[g];
        for (int k = 0; k < kPosFilterSignalIndices; ++k) {
            const SignalData& sig = fs.sig[k];
            if (sig.present == 0 || sig.sigType < 0 || sig.sigType >= SIGNAL_TYPE_COUNT ||
                kSigToFreqIdxTable[sig.sigType] == -1)
                continue;
            const std::int32_t type = sig.sigType;
            int k2 = partnerIndex(gs, type, filterIdx == kGenKfMainDd);
            // A k2 of -1 sends the signal to the same exit as a missing partner. Galileo keeps
            // E1BC and the picked type, BeiDou keeps B1I and the picked type.
            if (block.constellation == CONSTELLATION_GALILEO && type != SIGNAL_GALILEO_E1BC && type != e5)
                k2 = -1;
            if (block.constellation == CONSTELLATION_BEIDOU && type != SIGNAL_BEIDOU_B1I && type != b23)
                k2 = -1;
            if (k2 < 0 ||
                !signalEnabledAndHealthy(config->ignoreHealth, type, block.ephSet[ephSlot].health[k])) {
                usage.sig[k].state = kUsageNone;
                continue;
            }
            const SignalData& sig2 = gs.sig[k2];
            // The node is filled in place before it is known whether it will stay. If the pair is
            // turned down, current does not move and the next signal overwrites the same node,
            // which is why each field is set anew here.
            current->next = nullptr;
            current->measIdx = fd->nrMeas;
            current->svid = block.svid;
            current->gloFreqCode = block.gloFreqCode;
            current->constellation = block.constellation;
            current->sigType = type;
            current->codeUsed =
                isKnownAboveBound(sig.code.value) && isKnownAboveBound(sig2.code.value) ? 1 : 0;
            current->dopplerUsed = 0;
            current->phaseUsed =
                isKnownAboveBound(sig.phase.value) && isKnownAboveBound(sig2.phase.value) ? 1 : 0;
            current->rxIdx = static_cast<std::uint8_t>(rxIdx);
            current->satFilterSlot = f;
            current->satBlock = static_cast<std::uint8_t>(b);
            current->sigIdx = static_cast<std::uint8_t>(k);
            current->srcIdx = srcIdx;
            current->ephSlot = ephSlot;
            current->rxIdx2 = static_cast<std::uint8_t>(rxIdx2);
            current->satBlock2 = static_cast<std::uint8_t>(b2Idx);
            current->sigIdx2 = static_cast<std::uint8_t>(k2);
            current->satFilterSlot2 = g;
            current->ephSlot2 = 0;
            current->srcIdx2 = srcIdx;
            current->sbasCorrected = 0;
            if (srcIdx < kPosFilterCorrSources) block.rangeCorr[srcIdx].age = age;
            // Carrier at both ends is required, so a pair with code alone is dropped even though
            // codeUsed is 1. The counter is asked second and may still refuse. Accepted pairs
            // advance nrMeas together with the list, which keeps measIdx equal to the node's place
            // in the set.
            if (current->phaseUsed != 0 && DA_increaseCounterSignalUsage(current, &usage, &fd->usage)) {
                ++fd->nrMeas;
                DA_appendMeasurement(&current);
            }
        }
        // Just a trace: pairs already appended for this satellite stay in the set.
        if (b2->ephSet[0].iode != block.ephSet[ephSlot].iode)
            dbg_Trace(1, s_dbg.module, s_dbg.submodule, "Kel::Nav::checkDDFilterUsage", __FILE__, __LINE__,
                      "prn %d IODE mismatch base:%d rov:%d", static_cast<int>(block.svid),
                      static_cast<int>(b2->ephSet[0].iode), static_cast<int>(block.ephSet[ephSlot].iode));
    }
    // After the last accepted pair the list still ends in an open node that holds no measurement.
    DA_dropLastNode(&current);
    DA_countSignalUsage(&e1, filterIdx, fd);

    // Signal pairs are counted here, not satellites: two satellites with two pairs each make 4 and
    // pass.
    if (fd->nrMeas > 3) {
        DA_checkConstellationSatCount(&e1, filterIdx, CONSTELLATION_GLONASS, fd);
        DA_checkConstellationSatCount(&e1, filterIdx, CONSTELLATION_BEIDOU, fd);
        DA_checkConstellationSatCount(&e1, filterIdx, CONSTELLATION_GALILEO, fd);
        if (ownSolType >= 0 && ownSolType < kPosFilterSolTypeCount) status[ownSolType] = kStatusUsed;
        return true;
    }
    fd->solType = kPosFilterNoSolType;
    // With 6 satellites on the antenna of which 3 got past the partner and ephemeris steps, the
    // status is kStatusNoEph. With 5 past those steps but 3 pairs in the set, it is kStatusFew.
    if (ownSolType >= 0 && ownSolType < kPosFilterSolTypeCount)
        status[ownSolType] = onAntenna <= 3 ? kStatusFew : (withEph <= 3 ? kStatusNoEph : kStatusFew);
    return false;
}

// The nodes in zd->meas are reused where they lie: satellite block, slot and signal index stay,
// while flags, counters and links are built again. oldSolType is a copy made by the caller, needed
// because zd->solType is overwritten first.
void convertZDFilterToSA(std::int32_t oldSolType, FilterData* zd, FilterData* dd, std::uint8_t keepPPPAge,
                         PosFilterMeasEpoch* epoch, SatFilterData* satFilterData, PosFilterConfig* config,
                         std::uint8_t useDDEphemeris) {
    zd->solType = kSolTypeStandalone;
    for (int b = 0; b < epoch->nrSats && b < kPosFilterEpochSatellites; ++b)
        DA_clearUsage(&epoch->sat[b].usage[kGenKfMainZd]);
    FilterUsageCounters& u = zd->usage;
    // The loop below counts each node again, so the totals must start from zero or the earlier
    // selection would be counted twice.
    u.nrCode = u.nrPhase = u.nrDoppler = 0;
    std::memset(u.codePerSlot, 0, sizeof u.codePerSlot);
    std::memset(u.phasePerSlot, 0, sizeof u.phasePerSlot);
    std::memset(u.dopplerPerSlot, 0, sizeof u.dopplerPerSlot);
    zd->measHead = &zd->meas[0];
    zd->meas[0].prev = nullptr;
    zd->nrMeas = zd->nrMeasSaved;
    FilterMeas* current = &zd->meas[0];
    // At most kFilterMeasNodes - 1 nodes are taken, as the append after each one needs a further
    // node to move to.
    const int count = zd->nrMeas < kFilterMeasNodes ? zd->nrMeas : kFilterMeasNodes - 1;
    for (int i = 0; i < count; ++i) {
        FilterMeas* node = &zd->meas[i];
        PosFilterSatMeasEpoch& block = epoch->sat[node->satBlock];
        // A standalone solution uses no corrections, so their ages become unknown. The base age
        // stays when a DD set runs beside it, and the PPP age stays on request. The call in
        // selectFilterDataMainDD therefore keeps the base age and drops the PPP age.
        for (int s = 0; s < kPosFilterCorrSources; ++s) {
            if (s == kCorrSourceBase && dd != nullptr) continue;
            if (s == kCorrSourcePpp && keepPPPAge != 0) continue;
            block.rangeCorr[s].age = UNKNOWN_VALUE_F;
        }
        SatFilterData& slot = satFilterData[node->satFilterSlot];
        // Geometry computed for an SBAS solution may hold corrected satellite positions, so its
        // mark is cleared and it is not taken over. This must use the old ephSlot, before the
        // switch to the DD ephemeris below.
        if (oldSolType == kSolTypeSbas && node->ephSlot < kPosFilterEphSlots)
            slot.geometry[node->ephSlot].computed[kGenKfMainZd] = 0;
        slot.geometry[0].computed[kGenKfMainZd] = 0;
        const SignalData& sig = slot.sig[node->sigIdx];
        node->codeUsed = isKnownAboveBound(sig.code.value) ? 1 : 0;
        node->dopplerUsed = isKnownAboveBound(sig.doppler.value) ? 1 : 0;
        node->phaseUsed = 0;
        if (useDDEphemeris != 0 && dd != nullptr) {
            const SatFilterUsage& ddUsage = block.usage[kGenKfMainDd];
            const SatFilterUsageSignal& ddSig = ddUsage.sig[node->sigIdx];
            // If the DD set uses this very signal with another ephemeris issue, the node changes
            // to the DD slot, so both solutions rest on the same orbit. For instance, a node on
            // slot 0 with IODE 45 moves to slot 1 when the DD node uses IODE 44 there. Equal
            // issues leave the slot alone.
            if (ddUsage.state == kUsageUsed && ddSig.state == kUsageUsed && ddSig.count > 0 &&
                ddSig.measIdx[0] < kFilterMeasNodes) {
                const FilterMeas& ddNode = dd->meas[ddSig.measIdx[0]];
                if (ddNode.ephSlot < kPosFilterEphSlots && node->ephSlot < kPosFilterEphSlots &&
                    block.ephSet[ddNode.ephSlot].iode != block.ephSet[node->ephSlot].iode)
                    node->ephSlot = ddNode.ephSlot;
            }
        }
        DA_increaseCounterSignalUsage(node, &block.usage[kGenKfMainZd], &zd->usage);
        DA_appendMeasurement(&current);
    }
    DA_dropLastNode(&current);
    DA_countSignalUsage(epoch, kGenKfMainZd, zd);
    // The choice made for the former solution type does not carry over, so it is made again for
    // standalone.
    selectIonosphereModel(kGenKfMainZd, kSolTypeStandalone, imModel, config->sbasFlags,
                          config->refSys.timeFrame, &config->ionoSel[kGenKfMainZd]);
}

// The checks run from configuration to data to base station, and each exit resets fd->solType and
// leaves its own status. Only after them does checkDDFilterUsage build the set.
bool selectFilterDataMainDD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void*, SignalPresence* presence, FilterData* fd) {
    std::int32_t* status = context->status;
    if (config->solTypeEnabled[kSolTypeRtkMain] == 0) {
        fd->solType = kPosFilterNoSolType;
        status[kSolTypeRtkMain] = kStatusNotEnabled;
        return false;
    }
    if (context->avail[kRover][0] == 0 || context->avail[kBase][0] == 0) {
        fd->solType = kPosFilterNoSolType;
        // Rover data without base data gives kStatusUnusable. Missing rover data gives
        // kStatusNoData, whether or not the base has any.
        status[kSolTypeRtkMain] = context->avail[kRover][0] != 0 ? kStatusUnusable : kStatusNoData;
        return false;
    }
    std::int32_t id = state->measEpoch[kBase].stationId;
    // Stored before the lookup, which gets the address of the local copy. The state thus keeps the
    // id of the epoch even when no station is found, while activeBase becomes null and no station
    // of an earlier epoch remains.
    state->activeBaseId() = id;
    BaseStation* base = nullptr;
    const bool found = diffCorr != nullptr && findBaseStation(diffCorr, false, false, &id, &base);
    state->activeBase() = found ? base : nullptr;
    if (!found || base == nullptr) {
        fd->solType = kPosFilterNoSolType;
        status[kSolTypeRtkMain] = kStatusUnusable;
        return false;
    }
    if (base->positionValid == 0) {
        fd->solType = kPosFilterNoSolType;
        status[kSolTypeRtkMain] = kStatusNoBase;
        return false;
    }
    const bool ok = checkDDFilterUsage(config, context, satNavData, diffCorr, state, presence, kBase, kRover,
                                       0, 0, kGenKfMainDd, fd);
    if (ok && (config->modeFlags & kModeMovingBase) != 0) {
        FilterData& zd = state->filterData[kGenKfMainZd];
        // A set that is already standalone is left alone, and a receiver index outside measEpoch
        // is not followed.
        if (zd.solType != kSolTypeStandalone && zd.rxIdx >= 0 && zd.rxIdx < kPosFilterReceivers)
            convertZDFilterToSA(zd.solType, &zd, fd, 0, &state->measEpoch[zd.rxIdx], state->satFilterData,
                                config, 1);
        // Must come after the conversion, which selects a model for MAIN ZD again and would undo
        // the zero code. The flag is set just where a model code was present.
        for (int f : {kGenKfMainZd, 0}) {
            IonoSelection& iono = config->ionoSel[f];
            if (iono.modelCode != 0) {
                iono.flags |= kIonoFlagApplied;
                iono.modelCode = 0;
            }
        }
    }
    return ok;
}

bool selectFilterDataAux1DD(PosFilterConfig* config, DataSelectContext* context,
                            const SatNavStore* satNavData, DiffCorrContext* diffCorr, PosFilterState* state,
                            void*, SignalPresence* presence, FilterData* fd) {
    // Unlike MAIN DD, these exits touch neither the status nor the filter data.
    if (config->solTypeEnabled[kSolTypeRtkAux1] == 0 || context->avail[kRover][0] == 0 ||
        context->avail[kRover][1] == 0)
        return false;
    // Antenna 1 is the first end and antenna 0 the partner, both in the rover epoch, so no base
    // station or correction age is involved.
    return checkDDFilterUsage(config, context, satNavData, diffCorr, state, presence, kRover, kRover, 0, 1,
                              kGenKfAux1Dd, fd);
}
