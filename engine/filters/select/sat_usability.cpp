// Satellite usability and ephemeris choice of the zero-difference data
// selection.
#include "engine/filters/select/sat_usability.h"

#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/nav_store.h"
#include "engine/navdecode/sat_health.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Decides for one satellite whether a positioning mode can use it, and pairs each correction
// source with the ephemeris slot that fits it. The functions in satUsableTable share one
// signature. Those that need corrections look one up, take its issue of data, search the block
// with findEphSlotForIode, load a missing ephemeris with getEph and record the pair with addPair.
// Results collect in the candidate, in the counters of the candidate set and in the block's
// ephemeris slots, so a slot loaded for one source can serve the next.
static dbg_module_t s_dbg = {"PosFilt", "DataSelector", -1};

namespace {

constexpr std::uint16_t kGloIodScale = 15;
// This and the next two constants are indices into maxCorrAge of the configuration, not ages.
constexpr int kAgeDgps = 0;
constexpr int kAgePpp = 2;
constexpr int kAgeBaseIono = 3;
constexpr int kMaxPairs = 10;

std::uint32_t preferenceBit(std::int32_t type) { return type >= 0 && type < 32 ? (1u << type) : 0u; }

// The navigation preference derived from the filter's ionosphere record B.
std::uint32_t derivedPreference(const IonoCorr& b) {
    // A valid record asks for both of its signal types: types 0 and 4 give mask 0x11. An invalid
    // one can still name a first type, which is then used alone; without one, the marker
    // kDerivePreference is passed on to the ephemeris search.
    if (b.valid != 0) {
        std::uint32_t mask = preferenceBit(b.sigType1);
        if (b.sigType2 != kNoSignal) mask |= preferenceBit(b.sigType2);
        return mask;
    }
    return b.sigType1 == kNoSignal ? kDerivePreference : preferenceBit(b.sigType1);
}

bool isGlonass(int svid) { return kSvidGlonass.contains(svid); }

void addPair(SatCandidate* candidate, std::uint8_t slot, std::uint8_t srcIdx) {
    // A full list drops the pair without telling the caller.
    if (candidate->nrPairs < 0 || candidate->nrPairs >= kMaxPairs) return;
    candidate->pairs[candidate->nrPairs++] = {slot, srcIdx};
    if (srcIdx < 32) candidate->srcMask |= 1u << srcIdx;
}

// The issue of data BASE ZD uses for an SVID: that of the ephemeris slot of
// its last measurement of the SVID; 0xFFFF when it has none.
std::uint16_t baseZdIode(const PosFilterState& state, int svid) {
    const FilterData& fd = state.filterData[kGenKfBaseZd];
    std::uint16_t iode = kAnyIode;
    const FilterMeas* n = fd.measHead;
    // The walk does not stop at a match, so the last matching node in the list decides. The guard
    // ends it after kFilterMeasNodes steps even if the links form a loop.
    for (int guard = 0; n != nullptr && guard < kFilterMeasNodes; ++guard, n = n->next) {
        if (n->svid != svid || n->rxIdx >= kPosFilterReceivers || n->satBlock >= kPosFilterEpochSatellites ||
            n->ephSlot >= kPosFilterEphSlots)
            continue;
        iode = state.measEpoch[n->rxIdx].sat[n->satBlock].ephSet[n->ephSlot].iode;
    }
    return iode;
}

std::uint16_t scaledIod(std::uint16_t iod, bool glonass) {
    // A GLONASS issue of 6 becomes 90. The marker kAnyIode is left out because the multiplication
    // would wrap it to 65521, an ordinary-looking issue.
    return glonass && iod != kAnyIode ? static_cast<std::uint16_t>(iod * kGloIodScale) : iod;
}

}  // namespace

// By constellation code: GPS, Galileo, SBAS, GLONASS, BeiDou, QZSS, NavIC.
const std::uint8_t kSignalTypeByIndex[kFilterConstellations][kPosFilterSignalIndices] = {
    {0, 1, 2, 3, 4, 5, 34},       {16, 17, 18, 21, 20, 22, 19}, {24, 25, 34, 34, 34, 34, 34},
    {8, 9, 10, 11, 12, 34, 34},   {28, 29, 30, 13, 14, 34, 34}, {6, 7, 26, 27, 34, 34, 34},
    {15, 34, 34, 34, 34, 34, 34},
};

bool signalEnabledAndHealthy(std::uint8_t ignoreHealth, std::int32_t signalType, std::int32_t health) {
    // ignoreHealth overrides the health state only, never the signal setting. Unknown health
    // counts as not healthy.
    return signalEnabledForPositioning(signalType) && (health == kHealthHealthy || ignoreHealth != 0);
}

// Loads an ephemeris into one slot of the block, together with the health of each signal index.
// filterIdx serves only to derive a navigation preference when the caller gives none. When no
// ephemeris is found, the block is left unchanged.
bool getEph(int filterIdx, PosFilterSatMeasEpoch* satBlock, const SatNavStore* satNavData, double time,
            std::uint8_t slot, std::uint16_t iode, std::uint8_t option, std::uint32_t navPreference) {
    if (slot >= kPosFilterEphSlots) return false;
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::getEph", __FILE__, __LINE__, "Bad filterIdx %d",
                   filterIdx);
        return false;
    }
    PosFilterSatMeasEpoch& block = *satBlock;
    if (navPreference == kDerivePreference) navPreference = derivedPreference(block.usage[filterIdx].ionoB);
    // Carries the request in and the result out: what it holds after the search is stored in the
    // slot, so that later searches compare against the ephemeris found and not against the
    // request.
    std::uint16_t iod = iode;
    std::uint16_t iod2 = kAnyIode;
    const void* eph = nullptr;
    if (!SatNav_GetBestEphemeris(satNavData, block.svid, time, navPreference, &iod, option, &iod2, &eph))
        return false;
    EphSet& set = block.ephSet[slot];
    set.iode = iod;
    set.iode2 = iod2;
    set.eph = eph;
    // The count grows by one at most, so the slot must be one already in use or the first free
    // one, as findEphSlotForIode returns it. Reloading slot 0 of a block with one ephemeris leaves
    // the count at 1.
    if (block.nrEph <= slot) ++block.nrEph;
    const int con = block.constellation;
    for (int i = 0; i < kPosFilterSignalIndices; ++i) {
        // Stays unknown for index positions without a signal type and for constellations the
        // switch does not handle, such as QZSS and NavIC.
        std::int32_t health = kHealthUnknown;
        // A satellite of no constellation has a code beyond the table's rows, hence the bound
        // before the lookup.
        const std::uint8_t type = con < kFilterConstellations ? kSignalTypeByIndex[con][i] : SIGNAL_TYPE_NONE;
        if (type != SIGNAL_TYPE_NONE) {
            std::int32_t source = 0;
            switch (con) {
                case CONSTELLATION_GPS:
                case CONSTELLATION_GALILEO:
                    SatNav_GetSatelliteHealth(satNavData, block.svid, type, time, &health, &source);
                    break;
                case CONSTELLATION_SBAS:
                    health = kHealthHealthy;  // SBAS satellites count as healthy
                    break;
                case CONSTELLATION_GLONASS:
                    GLO_getSignalHealth(static_cast<const SatNavGLOEph*>(eph), &health);
                    break;
                case CONSTELLATION_BEIDOU:
                    SatNav_BDSGetSignalHealth(static_cast<const SatNavBDSEph*>(eph), type, &health);
                    break;
                default:
                    break;
            }
        }
        set.health[i] = health;
    }
    return true;
}

// Returns true when the caller still has to load an ephemeris into the slot, false when the slot
// already holds the wanted one. Callers rely on this by calling getEph only after true.
bool findEphSlotForIode(const PosFilterSatMeasEpoch* satBlock, std::uint16_t iode, std::uint8_t useFirstIode,
                        std::uint8_t* slot) {
    *slot = kNoEphSlot;
    const int nrEph = satBlock->nrEph < kPosFilterEphSlots ? satBlock->nrEph : kPosFilterEphSlots;
    // Any issue will do, but true is returned even when the block has an ephemeris, so a caller
    // that goes on to getEph replaces slot 0 with the best current one.
    if (iode == kAnyIode) {
        if (nrEph > 0) *slot = 0;
        return true;
    }
    // GLONASS entries carry two issues of data; the second is compared unless the caller asks for
    // the first.
    const bool second = isGlonass(satBlock->svid) && useFirstIode == 0;
    for (int k = 0; k < nrEph; ++k) {
        const EphSet& e = satBlock->ephSet[k];
        if ((second ? e.iode2 : e.iode) == iode) {
            *slot = static_cast<std::uint8_t>(k);
            return false;
        }
    }
    // With issues 40 and 41 stored, a search for 41 gives slot 1 and false, a search for 42 gives
    // the next free slot and true. When all slots are taken, the slot stays kNoEphSlot.
    if (nrEph >= 0 && nrEph < kPosFilterEphSlots) *slot = static_cast<std::uint8_t>(nrEph);
    return true;
}

std::uint8_t satUsableRoverStandalone(PosFilterConfig*, const SatNavStore*, PosFilterState*, DiffCorrContext*,
                                      double, CorrSourceRef*, SatCandidate* candidate, SatCandidateSet* set,
                                      PosFilterSatMeasEpoch*) {
    // Needs no correction, so the satellite is accepted unconditionally and no pair is recorded.
    candidate->usable = 1;
    ++set->nrUsable;
    return candidate->usable;
}

std::uint8_t satUsableRoverSBAS(PosFilterConfig* config, const SatNavStore* satNavData, PosFilterState*,
                                DiffCorrContext*, double time, CorrSourceRef* corrSources,
                                SatCandidate* candidate, SatCandidateSet* set,
                                PosFilterSatMeasEpoch* satBlock) {
    DO229Store* store = satNavData != nullptr ? satNavData->sbas : nullptr;
    if (store == nullptr) {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::satUsableRoverSBAS", __FILE__, __LINE__,
                   "satNavData wronly initialized for this platform");
        return candidate->usable;
    }
    const std::int32_t provider = corrSources[kCorrSourceSbas].id;
    if (!kSvidSbas.contains(provider)) return candidate->usable;
    PosFilterSatMeasEpoch& block = *satBlock;
    const bool precision = (config->sbasFlags & kSbasPrecisionApproach) != 0;
    const auto prn = static_cast<std::uint8_t>(provider);
    SbasSourceCorr& src = block.sbasSource[kCorrSourceSbas];
    float fastAge = 0.0f;
    float longTermAge = 0.0f;
    std::uint16_t iode = kAnyIode;
    // All three queries run before their results are tested, so the block receives whatever
    // entries exist even when one of them fails.
    const bool fast = DO229_getFastCorr(store, prn, block.svid, time, precision, &src.fastEntry, &fastAge);
    const bool longTerm = DO229_getLongTermCorr(store, prn, block.svid, time, precision, &iode,
                                                &src.longTermEntry, &longTermAge);
    const bool udre = DO229_evaluatedUDREAvl(store, prn, block.svid, time, precision, &block.sbasEval.corr);
    std::uint8_t slot = kNoEphSlot;
    // An incomplete set of corrections still leaves a pair for the source, but usable and the
    // set's counters are not raised.
    if (!(fast && longTerm && udre)) {
        findEphSlotForIode(&block, kAnyIode, 0, &slot);
        addPair(candidate, slot, kCorrSourceSbas);
        return candidate->usable;
    }
    // The ephemeris has to match the issue of data of the long-term correction, which was computed
    // against that ephemeris. The store is asked only when the block does not hold it yet.
    if (findEphSlotForIode(&block, iode, 0, &slot) &&
        !getEph(kGenKfMainZd, &block, satNavData, time, slot, iode, 0, kDerivePreference))
        return candidate->usable;
    addPair(candidate, slot, kCorrSourceSbas);
    // The age is kept per ephemeris slot, so it can be written only once the slot is settled.
    block.sbasLongTerm[slot].age = longTermAge;
    candidate->usable = 1;
    ++set->nrUsable;
    ++set->nrPairs;
    return candidate->usable;
}

std::uint8_t satUsableRoverDGPS(PosFilterConfig* config, const SatNavStore* satNavData, PosFilterState* state,
                                DiffCorrContext*, double time, CorrSourceRef* corrSources,
                                SatCandidate* candidate, SatCandidateSet* set,
                                PosFilterSatMeasEpoch* satBlock) {
    PosFilterSatMeasEpoch& block = *satBlock;
    const bool glonass = isGlonass(block.svid);
    const int pairsBefore = candidate->nrPairs;
    for (int s = kCorrSourceFirstDgps; s < kCorrSourceFirstDgps + kFilterDgpsSources; ++s) {
        // An id of -1 ends the source list, whereas a source without a station is merely skipped.
        if (corrSources[s].id == -1) break;
        BaseStation* base = corrSources[s].station;
        if (base == nullptr) continue;
        RangeCorr& rc = block.rangeCorr[s];
        std::uint16_t iod = kAnyIode;
        const SignalType signal = candidate->candSigType >= 0 && candidate->candSigType < SIGNAL_TYPE_COUNT
                                      ? static_cast<SignalType>(candidate->candSigType)
                                      : SIGNAL_TYPE_NONE;
        if (!findSatCorrection(base, block.svid, signal, time, config->maxCorrAge[kAgeDgps], &iod,
                               &rc.dgpsEntry, &rc.age))
            continue;
        // Also passed to findEphSlotForIode, where 1 selects the first GLONASS issue of data. For
        // RTCMV corrections the issue is scaled to match it, so 6 is compared as 90.
        std::uint8_t option = 0;
        std::uint16_t slotIod = iod;
        if (glonass && base->corrType == kCorrTypeRtcmv) {
            option = 1;
            slotIod = scaledIod(iod, true);
        } else if (glonass) {
            option = config->ephOption;
        }
        std::uint16_t fetchIod = slotIod;
        // A correction without an issue of data falls back to the ephemeris of the last BASE ZD
        // measurement of this satellite. For GLONASS the scaling is undone, so 90 is requested as
        // 6.
        if (iod == kAnyIode) {
            fetchIod = baseZdIode(*state, block.svid);
            if (glonass && fetchIod != kAnyIode) {
                fetchIod = static_cast<std::uint16_t>(fetchIod / kGloIodScale);
                option = 1;
            }
        }
        std::uint8_t slot = kNoEphSlot;
        // A failed load drops only this source; the remaining ones can still make the satellite
        // usable.
        if (findEphSlotForIode(&block, slotIod, option, &slot) &&
            !getEph(kGenKfMainZd, &block, satNavData, time, slot, fetchIod, option, kDerivePreference))
            continue;
        addPair(candidate, slot, static_cast<std::uint8_t>(s));
        ++set->perSource[s];
        if (block.constellation == CONSTELLATION_GPS) set->gpsFromSource[s] = 1;
        // The ionosphere correction is optional: the result is not tested, and the pair stands
        // without it.
        findBaseIonoCorrection(base, block.svid, time, config->maxCorrAge[kAgeBaseIono], &rc.ionoEntry,
                               &rc.ionoAge);
    }
    // Counts the satellite once, on its change to usable, and adds only the pairs of this call:
    // none before and two matching sources raise nrPairs by 2.
    if (candidate->nrPairs > 0 && candidate->usable == 0) {
        candidate->usable = 1;
        ++set->nrUsable;
        set->nrPairs = static_cast<std::uint8_t>(set->nrPairs + (candidate->nrPairs - pairsBefore));
    }
    return candidate->usable;
}

std::uint8_t satUsableRoverPPP(PosFilterConfig* config, const SatNavStore* satNavData, PosFilterState*,
                               DiffCorrContext* diffCorr, double time, CorrSourceRef*,
                               SatCandidate* candidate, SatCandidateSet* set,
                               PosFilterSatMeasEpoch* satBlock) {
    PosFilterSatMeasEpoch& block = *satBlock;
    RTCMVCorrectionSet* glonassSet = nullptr;
    RTCMVCorrectionSet* gpsSet = nullptr;
    if (diffCorr != nullptr) {
        if (diffCorr->gloPair != nullptr) glonassSet = *diffCorr->gloPair;
        if (diffCorr->gpsPair != nullptr) gpsSet = *diffCorr->gpsPair;
    }
    std::uint16_t iod = kAnyIode;
    // Reset before the search so that a failed one cannot leave the previous correction in place.
    block.pppCorr = nullptr;
    const bool found =
        findRTCMVSatCorrection(glonassSet, gpsSet, block.svid, time, config->maxCorrAge[kAgePpp], &iod,
                               &block.pppCorr, &block.pppCorrAge);
    // A nonzero pppOption lets the satellite continue without a correction, with kAnyIode as its
    // issue.
    if (!found && config->pppOption == 0) return candidate->usable;
    const std::uint16_t slotIod = scaledIod(iod, isGlonass(block.svid));
    // The block is searched with the scaled issue and the store is asked with the unscaled one:
    // for GLONASS 90 and 6. With pppOption set, the store may return any issue.
    const std::uint16_t fetchIod = config->pppOption != 0 ? kAnyIode : iod;
    std::uint8_t slot = kNoEphSlot;
    if (findEphSlotForIode(&block, slotIod, 1, &slot) &&
        !getEph(kGenKfMainZd, &block, satNavData, time, slot, fetchIod, 1, kDerivePreference))
        return candidate->usable;
    addPair(candidate, slot, kCorrSourcePpp);
    candidate->usable = 1;
    ++set->nrUsable;
    ++set->nrPairs;
    return candidate->usable;
}

// Entry 4 is SBAS, 5 DGPS and 6 PPP; entries 0 to 3 and 7 accept a satellite without corrections.
// All functions keep the same parameter list, used or not, so that they fit this table.
const SatUsableFn satUsableTable[kSatUsableEntries] = {
    satUsableRoverStandalone, satUsableRoverStandalone, satUsableRoverStandalone, satUsableRoverStandalone,
    satUsableRoverSBAS,       satUsableRoverDGPS,       satUsableRoverPPP,        satUsableRoverStandalone,
};
