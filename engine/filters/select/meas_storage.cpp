// Measurement storage of the position filters (rover record and base epoch
// into the filters' measurement epochs).
#include "engine/filters/select/meas_storage.h"

#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"

// Turns the receiver's measurement record and the base station's published sets into satellite
// blocks, each naming the slots that hold its signals by index. The rover step has to run first:
// it fills galMask[0] and bdsMask[0], which the base step combines with the base's own masks to
// choose one second Galileo type and one of B2I and B3I. Both steps write a block and its slots
// first and advance nrSats and slotCounter only when a signal was stored, so a rejected satellite
// leaves nothing reachable. SignalPresence also carries state between epochs, such as the L2 seen
// bytes and the PRN 25 switch.
static dbg_module_t s_dbg = {"PosFilt", "DataSelector", -1};

namespace {

constexpr float kNotAvailableF = static_cast<float>(UNKNOWN_VALUE);
constexpr double kWeekSeconds = 604800.0;
constexpr std::uint8_t kFlagNoCarrier = 0x04;
constexpr std::uint8_t kFlagHalfCycle = 0x20;
constexpr float kHalfCycleCodeVar = 4.0f;        // m^2
constexpr float kHalfCycleDopplerVar = 0.0025f;  // (m/s)^2
constexpr double kQuarterCycle = 0.25;           // cycles
constexpr std::uint8_t kCommonFlagTop = 0x80;
// Two bits tested in two ways: storeBaseMeasurements accepts a signal with either one set,
// findBaseSignalMeas requires both.
constexpr std::uint8_t kBaseInUse = 0x03;  // code or carrier present
constexpr std::uint8_t kBaseNoQuarterShift = 0x08;
constexpr std::uint8_t kBaseE5Flag = 0x10;
// Setting bits from 48 up count as disabled in signalEnabledForPositioning, so NavIC with bit 56
// is refused whatever the setting holds.
constexpr int kSignalMaskBits = 48;
// Pins the bound used before indexing l2cSeen and l2pSeen by SVID; a longer GPS range would stop
// the build here instead of moving the bound unnoticed.
static_assert(kSvidGps.last + 1 == 33);
constexpr int kGpsPrnEntries = kSvidGps.last + 1;
constexpr int kPrn25 = 25;
constexpr std::int32_t kMaxCorrKind = 3;

// Bit of the signal settings by signal type 0..33 (-1 none).
constexpr std::int8_t kSignalSettingBit[SIGNAL_TYPE_COUNT] = {
    0,  1,  2,  3,  4,  5,       // GPS
    40, 41,                      // QZSS L1 C/A, L2C
    8,  9,  10, 11, 12,          // GLONASS
    35, 36,                      // BeiDou B1C, B2a
    56,                          // NavIC
    16, 17, 18, 19, 20, 21, 22,  // Galileo
    -1,                          // L-band
    24, 25,                      // SBAS
    42, 43,                      // QZSS L5, L6
    32, 33, 34,                  // BeiDou B1I, B2I, B3I
    -1,                          // spare
    44, 45,                      // QZSS L1C, L1 1023
};

// Types from 32 up give 0 because a 32-bit shift by 32 or more is undefined. The Galileo types (16
// to 22) and BeiDou types (13, 14, 28 to 30) all fit, so the masks lose none of them.
std::uint32_t typeBit(int type) { return type >= 0 && type < 32 ? (1u << type) : 0u; }

bool isGalileo(int svid) { return kSvidGalileo.contains(svid); }
bool isBeiDou(int svid) { return kSvidBeiDou.contains(svid); }

// Index of a signal type within its constellation (-1 none).
int signalIndex(int type) {
    if (type < 0 || type >= SIGNAL_TYPE_COUNT) return -1;
    return kSigIndexTable[type].index;
}

// Only the present bytes are cleared. The other fields keep values of an earlier use, so a reader
// has to test present before anything else.
void clearSlotSignals(SatFilterData* slot) {
    for (SignalData& s : slot->sig) s.present = 0;
}

// Epoch header and per-epoch reset of a receiver's epoch.
void resetEpochIndex(PosFilterMeasEpoch* epoch) {
    // Old blocks stay in memory; a count of 0 and index tables full of kFilterMeasNone are what
    // make them unreachable.
    epoch->nrSats = 0;
    std::memset(epoch->satIdxByChannel, kFilterMeasNone, sizeof epoch->satIdxByChannel);
    std::memset(epoch->satIdxBySvid, kFilterMeasNone, sizeof epoch->satIdxBySvid);
}

// One rover signal into its SignalData.
void storeRoverSignal(const SignalMeasRecord& m, int type, std::uint8_t freqCode, float dopplerVarFactor,
                      SignalData* sd) {
    const SignalType st = static_cast<SignalType>(type);
    const double lambda = GetSignalWavelength(st, freqCode);
    // The squared wavelength turns the carrier variance from cycles squared into metres squared,
    // the unit of the phase and Doppler variances below.
    const double lambda2 = GetSignalWavelengthSquared(st, freqCode);
    sd->corrKind = 0;
    sd->present = 1;
    sd->sigType = type;
    sd->wavelength = lambda;
    sd->wavelength2 = lambda2;

    const bool hasCodeVar = isKnownAboveBound(m.codeVariance);
    const bool hasCarrierVar = isKnownAboveBound(m.carrierVariance);
    // The code variance decides whether the pseudorange counts as known. The variance itself is
    // copied as it came, marker value included.
    sd->code.value = hasCodeVar ? m.pseudorange : UNKNOWN_VALUE;
    sd->code.lockTime = m.lockTime;
    sd->code.aux = m.cumLossCont;
    sd->code.var = m.codeVariance;

    // Taken from the raw carrier phase, before the no-carrier flag is looked at, so it can be 0
    // while phase.value is set to UNKNOWN_VALUE below.
    sd->phaseUnknown = m.carrierPhase == UNKNOWN_VALUE ? 1 : 0;
    if ((m.flags & kFlagNoCarrier) != 0) {
        sd->phase.value = UNKNOWN_VALUE;
        sd->phase.lockTime = -1;
        sd->phase.var = kNotAvailableF;
    } else {
        sd->phase.value = m.carrierPhase;
        sd->phase.lockTime = m.lockTime;
        sd->phase.var = hasCarrierVar ? static_cast<float>(m.carrierVariance * lambda2) : kNotAvailableF;
    }
    sd->phase.aux = m.cumLossCont;
    sd->phaseCopy = sd->phase.value;

    // A half-cycle flag blocks the signal until its lock time exceeds 10000 ms: at 10000 it is
    // still unusable, at 10001 it is usable. Without the flag, lock time plays no part.
    sd->usable = ((m.flags & kFlagHalfCycle) != 0 && m.lockTime <= kLockTimeUsableMs) ? 0 : 1;

    sd->doppler.lockTime = m.lockTime;
    sd->doppler.aux = kFilterMeasNone;
    // Doppler has no variance of its own in the record. It is judged by the carrier variance, and
    // its variance is that value scaled by the epoch's Doppler factor and the squared wavelength.
    if (!hasCarrierVar) {
        sd->doppler.value = UNKNOWN_VALUE;
        sd->doppler.var = kNotAvailableF;
    } else {
        sd->doppler.value = m.doppler;
        sd->doppler.var = static_cast<float>(m.carrierVariance * dopplerVarFactor * lambda2);
    }
    // Has to follow the variance assignments above. The terms add the equivalent of 2 m and 0.05
    // m/s standard deviation, and are skipped for unknown variances so that the marker value is
    // not shifted into something that looks real.
    if ((m.flags & kFlagHalfCycle) != 0) {
        if (hasCodeVar) sd->code.var += kHalfCycleCodeVar;
        if (hasCarrierVar) sd->doppler.var += kHalfCycleDopplerVar;
    }
    sd->cn0 = m.cn0;
    sd->measWord = static_cast<std::uint16_t>(m.mpCorrection);
}

// Whichever of L2C and L2P is seen second for a satellite sets mixedL2, so their order does not
// matter. Neither store step clears the seen bytes, and the base step sets l2cSeen too, so the
// pair may come from different epochs or receivers.
void markL2Presence(int type, int svid, int antenna, SignalPresence* p) {
    if (type == SIGNAL_GPS_L2C) {
        p->l2cAnt[antenna] = 1;
        if (svid < kGpsPrnEntries) {
            p->l2cSeen[svid] = 1;
            if (p->l2pSeen[svid] != 0) p->mixedL2 = 1;
        }
    } else if (type == SIGNAL_GPS_L2P && svid < kGpsPrnEntries) {
        p->l2pSeen[svid] = 1;
        if (p->l2cSeen[svid] != 0) p->mixedL2 = 1;
    }
}

// A rover record that can be indexed safely; traces the reason when not.
bool roverRecordSound(const SatMeasRecord& r) {
    // Channel and SVID index the epoch's lookup tables and the frequency code goes into the
    // wavelength lookup, so all three are bounded before the record is used.
    if (r.channel >= kPosFilterChannels || r.svid >= kPosFilterSvids ||
        r.gloFreqCode > GLONASS_CHANNEL_INDEX_MAX) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "bad record: channel %u SVID %u frequency code %u skipped",
                  static_cast<unsigned>(r.channel), static_cast<unsigned>(r.svid),
                  static_cast<unsigned>(r.gloFreqCode));
        return false;
    }
    return true;
}

// Setting nrEph to 0 retires the ephemeris entries left by the block's previous satellite.
// Anything that sets nrEph or hasRangeDelta for the new satellite, as the base step does, must
// come after this call.
void fillBlockHeader(PosFilterSatMeasEpoch* block, int svid, std::uint8_t freqCode) {
    block->svid = static_cast<std::uint8_t>(svid);
    block->gloFreqCode = freqCode;
    block->constellation = filterConstellationOfSvid(svid);
    block->nrEph = 0;
    block->hasRangeDelta = 0;
    clearSatBlockCaches(block);
}

// The satellite of a network set with the SVID (first 50), or null.
const BaseSatMeas* findNetworkSat(const BaseMeasSet& set, int svid) {
    const int n = set.satCount < kBaseMaxSats ? set.satCount : kBaseMaxSats;
    for (int k = 0; k < n; ++k)
        if (set.sats[k].svid == svid) return &set.sats[k];
    return nullptr;
}

}  // namespace

std::uint8_t filterConstellationOfSvid(int svid) {
    if (kSvidGps.contains(svid)) return CONSTELLATION_GPS;
    if (kSvidSbas.contains(svid)) return CONSTELLATION_SBAS;
    if (kSvidGalileo.contains(svid)) return CONSTELLATION_GALILEO;
    if (kSvidGlonass.contains(svid)) return CONSTELLATION_GLONASS;
    if (kSvidBeiDou.contains(svid)) return CONSTELLATION_BEIDOU;
    if (kSvidQzss.contains(svid)) return CONSTELLATION_QZSS;
    if (kSvidNavic.contains(svid)) return CONSTELLATION_NAVIC;
    return CONSTELLATION_NONE;
}

bool satEnabled(int svid) {
    // The QZSS and NavIC ranges are not in this list, and GLONASS counts only with a known slot.
    // An SVID outside the listed ranges is refused without reading the setting, and both store
    // steps then skip it.
    const bool ranged = kSvidGps.contains(svid) || kSvidSbas.contains(svid) || kSvidGalileo.contains(svid) ||
                        kSvidBeiDou.contains(svid) || kSvidGlonassSlots.contains(svid);
    return ranged && Mib_testBit(suSatellite, svid);
}

int signalSettingBit(int signalType) {
    if (signalType < 0 || signalType >= SIGNAL_TYPE_COUNT) return -1;
    return kSignalSettingBit[signalType];
}

bool signalEnabledForPositioning(int signalType) {
    const int bit = signalSettingBit(signalType);
    return bit >= 0 && bit < kSignalMaskBits && Mib_testBit(nuPVT, bit);
}

bool isSignalUsable(const SignalData* signal) { return signal->usable != 0; }

// Clears flags, pointers and signal types but not the cached values, which may be read only after
// their flag has been set again.
void clearSatBlockCaches(PosFilterSatMeasEpoch* block) {
    for (SatClockCorr& c : block->clockCorr) {
        c.valid = 0;
        c.longTermValid = 0;
        c.preciseValid = 0;
    }
    block->tropoCorr.valid = 0;
    for (SatFilterUsage& u : block->usage) {
        u.ionoA.valid = 0;
        u.ionoA.selected = 0;
        u.ionoB.valid = 0;
        u.ionoB.selected = 0;
        // The types are reset along with the flag because getEph derives its navigation preference
        // from sigType1 even when valid is 0; a leftover type would steer the ephemeris choice for
        // another satellite.
        u.ionoB.sigType1 = kIonoCorrNoSignal;
        u.ionoB.sigType2 = kIonoCorrNoSignal;
    }
    for (RangeCorr& r : block->rangeCorr) {
        r.valid = 0;
        r.applied = 0;
        r.dgpsEntry = nullptr;
        r.ionoEntry = nullptr;
    }
    block->sbasEval.corr.valid = 0;
    block->sbasEval.dUdreRequested = 0;
    for (SbasLongTermCorr& l : block->sbasLongTerm) l.evaluated = 0;
    for (SbasSourceCorr& s : block->sbasSource) {
        s.fastEntry = nullptr;
        s.longTermEntry = nullptr;
        s.fastEvaluated = 0;
    }
    block->baseEphCheck = nullptr;
    block->pppCorr = nullptr;
}

void clearSlotCaches(SatFilterData* slot) {
    for (SatGeometry& g : slot->geometry) std::memset(g.computed, 0, sizeof g.computed);
}

// Works in two passes: the first picks one record per SVID, the second stores the picked records
// that pass the checks. Slots are taken from slotCounter on, one per antenna that has signals.
std::int32_t storeRoverMeasurements(PosFilterConfig* /*config*/, const MeasEpochRecord* measRecord,
                                    PosFilterMeasEpoch* roverEpoch, SatFilterData* satFilterData,
                                    std::int32_t* slotCounter, SignalPresence* presence) {
    const MeasEpochRecord& rec = *measRecord;
    PosFilterMeasEpoch& ep = *roverEpoch;
    resetEpochIndex(&ep);
    presence->mixedL2New = 0;
    const std::uint8_t mixedBefore = presence->mixedL2;

    // Milliseconds of week become seconds, and the week is added when known: week 2300 with tow
    // 345600000 gives 345600 + 2300 * 604800 = 1391385600. A missing tow counts as 0.
    double t = rec.tow == MEAS_TOW_NOT_AVAILABLE ? 0.0 : rec.tow / 1000.0;
    if (rec.wnc != MEAS_WNC_NOT_AVAILABLE) t += rec.wnc * kWeekSeconds;
    ep.timing.time = t;
    ep.timing.clockJumps = static_cast<std::uint32_t>(rec.cumClkJumps);
    ep.timing.hdrByte = rec.weekKnown;
    ep.timing.timeStatus = static_cast<std::uint32_t>(rec.timeStatus);
    ep.commonFlag = (rec.commonFlags & kCommonFlagTop) != 0 ? 1 : 0;
    // Only the rover masks restart here; collectBaseSignalMasks resets the base's masks.
    presence->galMask[0] = presence->galMask[1] = 0;
    presence->bdsMask[0] = presence->bdsMask[1] = 0;

    int count = rec.satCount;
    if (count > MEAS_MAX_SATELLITES) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "satellite count %d reduced to %d", count, MEAS_MAX_SATELLITES);
        count = MEAS_MAX_SATELLITES;
    }
    if (count < 0) count = 0;

    // The record kept per SVID: the longest first-entry lock time, the
    // earliest on a tie.
    std::uint8_t keep[kPosFilterSvids];
    std::memset(keep, kFilterMeasNone, sizeof keep);
    for (int i = 0; i < count; ++i) {
        const SatMeasRecord& r = rec.sats[i];
        // The soundness test runs only in the second pass, so the SVID has to be bounded here
        // before it indexes keep.
        if (r.svid >= kPosFilterSvids) continue;
        const std::uint8_t k = keep[r.svid];
        // The strict comparison keeps the earlier record on a tie: lock times 500, 800, 800 keep
        // the second. The choice precedes the other checks, so if the kept record is dropped
        // later, its duplicates are not used in its place.
        if (k == kFilterMeasNone || r.signals[0].lockTime > rec.sats[k].signals[0].lockTime)
            keep[r.svid] = static_cast<std::uint8_t>(i);
    }

    bool full = false;
    for (int i = 0; i < count && !full; ++i) {
        const SatMeasRecord& r = rec.sats[i];
        if (!roverRecordSound(r)) continue;
        if (keep[r.svid] != i) continue;
        // GLONASS satellites send on different frequencies, so without a frequency code there is
        // no wavelength to turn cycles into metres; without a known slot the SVID does not
        // identify the satellite.
        if (kSvidGlonass.contains(r.svid) && (r.gloFreqCode == 0 || r.svid == kSvidGlonassSlotUnknown))
            continue;
        if (!satEnabled(r.svid)) continue;

        PosFilterSatMeasEpoch& block = ep.sat[ep.nrSats];
        block.nrAnt = 0;
        // Both entries start as none, so an antenna without signals stays marked as such even when
        // the other one is stored.
        block.satFilterSlot[0] = block.satFilterSlot[1] = kFilterMeasNone;
        for (int ant = 0; ant < MEAS_ANTENNAS && !full; ++ant) {
            // Slot 160 belongs to the base, so the rover has to stop here. The flag ends both
            // loops, but a satellite whose first antenna took slot 159 is still completed below
            // with one antenna.
            if (*slotCounter >= kRoverSlotLimit) {
                KEL_ASSERT(s_dbg, false, "nrAnt %d too large (max %d)", *slotCounter, kRoverSlotLimit);
                full = true;
                break;
            }
            SatFilterData& slot = satFilterData[*slotCounter];
            slot.nrSignals = 0;
            clearSlotSignals(&slot);
            for (int e = 0; e < MEAS_SLOTS_PER_ANTENNA; ++e) {
                const SignalMeasRecord& m = r.signals[ant * MEAS_SLOTS_PER_ANTENNA + e];
                if ((m.flags & MEAS_FLAG_PRESENT) == 0) continue;
                const int index = signalIndex(m.signalType);
                if (index < 0) {
                    KEL_ASSERT(s_dbg, false, "unsupported signal %d", static_cast<int>(m.signalType));
                    continue;
                }
                // The position in the slot is the type's index within its constellation, not its
                // place in the record, so a second entry of the same type would overwrite the
                // first.
                storeRoverSignal(m, m.signalType, r.gloFreqCode, rec.dopplerVarFactor, &slot.sig[index]);
                ++slot.nrSignals;
                // L2 presence is noted even for types disabled in the settings, whereas the
                // Galileo and BeiDou masks below take enabled types only.
                markL2Presence(m.signalType, r.svid, ant, presence);
                if (signalEnabledForPositioning(m.signalType)) {
                    if (isGalileo(r.svid)) presence->galMask[ant] |= typeBit(m.signalType);
                    if (isBeiDou(r.svid)) presence->bdsMask[ant] |= typeBit(m.signalType);
                }
            }
            // slotCounter has not moved yet, so the next antenna or satellite reuses this slot.
            if (slot.nrSignals == 0) continue;
            slot.antIdx = ant;
            slot.svid = r.svid;
            clearSlotCaches(&slot);
            ++block.nrAnt;
            block.satFilterSlot[ant] = static_cast<std::uint8_t>(*slotCounter);
            ++*slotCounter;
        }
        if (block.nrAnt == 0) continue;
        ep.satIdxByChannel[r.channel] = ep.nrSats;
        ep.satIdxBySvid[r.svid] = ep.nrSats;
        fillBlockHeader(&block, r.svid, r.gloFreqCode);
        ++ep.nrSats;
    }

    // Reports only the change of mixedL2 from 0 to 1 within this call; later epochs with the byte
    // already set leave mixedL2New at 0.
    if (mixedBefore == 0 && presence->mixedL2 != 0) presence->mixedL2New = 1;
    // The epoch is valid even with no satellite stored; the return value tells the two cases
    // apart.
    ep.valid = 1;
    return ep.nrSats == 0 ? kStoreRoverNone : 0;
}

void copySignalRTK(const BaseSignalMeas* baseSignal, double wavelength, double wavelength2, SignalData* out,
                   std::int32_t streamCode) {
    const BaseSignalMeas& b = *baseSignal;
    out->present = 1;
    out->phaseUnknown = 0;
    out->usable = 1;
    // An unknown kind only clears present. The remaining fields are still filled, so present is
    // the one sign that the signal must not be used.
    if (b.rangeKind >= 0 && b.rangeKind <= kMaxCorrKind) {
        out->corrKind = b.rangeKind;
    } else {
        out->present = 0;
        out->corrKind = 0;
        KEL_TRACE_ERROR(s_dbg, "unsupported DiffCorrType %d", b.rangeKind);
    }
    out->sigType = b.signalType;
    out->wavelength = wavelength;
    out->wavelength2 = wavelength2;
    // Only the low byte of the slip count is kept, so 256 looks like 0. It serves to detect a
    // difference between counts, not to tell how many slips occurred.
    const std::uint8_t lock = static_cast<std::uint8_t>(b.slipCount & 0xFF);
    out->code = {b.pseudorange, -1, lock, b.rangeSigma};
    double phase = b.phase;
    // Restores the full phase from the roll-over count: with RTCM3, a phase of 100 and a count of
    // 2 give 3100 cycles. An unknown phase is left alone, since the addition would make the marker
    // look like a measurement.
    if (isKnownAboveBound(phase) && b.cycleAdjust != 0)
        phase += b.cycleAdjust * (streamCode == kCorrTypeRtcm3 ? kRolloverCyclesRtcm3 : kRolloverCyclesOther);
    out->phase = {phase, -1, lock, b.phaseSigma};
    out->doppler = {UNKNOWN_VALUE, -1, kFilterMeasNone, kNotAvailableF};
    out->cn0 = b.cn0;
    // Holds the phase after roll-over. The quarter-cycle shift and the network check in
    // storeBaseMeasurements change phase.value only and do not reach this copy.
    out->phaseCopy = phase;
    out->measWord = 0;
}

void collectBaseSignalMasks(const BaseMeasSet* baseMeasSet, SignalPresence* presence) {
    presence->galMaskBase = 0;
    presence->bdsMaskBase = 0;
    const int n = baseMeasSet->satCount < kBaseMaxSats ? baseMeasSet->satCount : kBaseMaxSats;
    for (int k = 0; k < n; ++k) {
        const BaseSatMeas& sat = baseMeasSet->sats[k];
        for (const BaseSignalMeas& s : sat.signals) {
            if (s.flags == 0 || !signalEnabledForPositioning(s.signalType)) continue;
            if (isGalileo(sat.svid)) {
                presence->galMaskBase |= typeBit(s.signalType);
                // Each satellite overwrites the entry of its type, so the last one in the set
                // decides. Entries are not reset at the top, but selectGalileoSignalMask compares
                // them only when both types are in galMaskBase, which means they were written in
                // this call.
                if (s.signalType >= SIGNAL_GALILEO_E5A && s.signalType <= SIGNAL_GALILEO_E5ALTBOC)
                    presence->e5Flags[s.signalType - SIGNAL_GALILEO_E5A] =
                        (s.flags & kBaseE5Flag) != 0 ? 1 : 0;
            } else if (isBeiDou(sat.svid)) {
                presence->bdsMaskBase |= typeBit(s.signalType);
            }
        }
    }
}

std::uint32_t selectGalileoSignalMask(const SignalPresence* presence) {
    const std::uint32_t e5a = typeBit(SIGNAL_GALILEO_E5A);
    const std::uint32_t e5b = typeBit(SIGNAL_GALILEO_E5B);
    const std::uint32_t e1 = typeBit(SIGNAL_GALILEO_E1BC);
    const std::uint32_t altboc = typeBit(SIGNAL_GALILEO_E5ALTBOC);
    const std::uint32_t secondTypes = typeBit(SIGNAL_GALILEO_E6BC) | e5a | e5b | altboc;
    // Starts from the types both receivers have. Rover E1, E5a, E5b with base E1, E5a gives E1 and
    // E5a.
    std::uint32_t c = presence->galMask[0] & presence->galMaskBase;
    // When both sides have E5a and E5b but only the base's E5b carries the flag, E5b is dropped,
    // which overrides the preference for E5b below.
    if ((c & e5a) != 0 && (c & e5b) != 0 && presence->e5Flags[0] == 0 && presence->e5Flags[1] != 0) c &= ~e5b;
    // Without a common second frequency the union is taken: rover E1, E5a with base E1 alone still
    // yields E1 and E5a.
    std::uint32_t r = (c & secondTypes) != 0 ? c : (presence->galMask[0] | presence->galMaskBase);
    // With E1 present exactly one partner survives, in the order E5b, E5a, AltBOC, and E6 is
    // dropped beside any of them. Without E1 the mask is returned unreduced.
    if ((r & e1) != 0 && (r & e5b) != 0)
        r = e1 | e5b;
    else if ((r & e1) != 0 && (r & e5a) != 0)
        r = e1 | e5a;
    else if ((r & e1) != 0 && (r & altboc) != 0)
        r = e1 | altboc;
    return r;
}

bool findBaseSignalMeas(const BaseSatMeas* baseSatMeas, int index, std::int32_t signalType,
                        const BaseSignalMeas** out) {
    // Stricter than the test for the main set: code and carrier must both be there, with known
    // values and positive sigmas.
    auto qualifies = [signalType](const BaseSignalMeas& s) {
        return (s.flags & kBaseInUse) == kBaseInUse && s.pseudorange != UNKNOWN_VALUE &&
               s.phase != UNKNOWN_VALUE && s.rangeSigma > 0.0f && s.phaseSigma > 0.0f &&
               s.signalType == signalType;
    };
    *out = nullptr;
    if (index >= 0 && index < kBaseSignalsPerSat && qualifies(baseSatMeas->signals[index])) {
        *out = &baseSatMeas->signals[index];
        return true;
    }
    for (const BaseSignalMeas& s : baseSatMeas->signals)
        if (qualifies(s)) {
            *out = &s;
            return true;
        }
    return false;
}

// Settles the Galileo and BeiDou types first, then writes one block and one slot per satellite,
// and last updates the PRN 25 switch from what it saw. That switch is read inside the loop, so a
// change takes effect at the next call.
std::int32_t storeBaseMeasurements(PosFilterConfig* config, BaseStation* base, PosFilterMeasEpoch* baseEpoch,
                                   SatFilterData* satFilterData, std::int32_t* slotCounter,
                                   SignalPresence* presence) {
    PosFilterMeasEpoch& ep = *baseEpoch;
    *slotCounter = kBaseFirstSlot;
    resetEpochIndex(&ep);
    if (base == nullptr) {
        ep.valid = 0;
        return kStoreBaseNone;
    }
    const bool moving = (config->modeFlags & kModeMovingBase) != 0;
    // A moving base goes on even with an invalid set; the epoch then takes over that set's valid
    // byte below.
    if (base->epoch.valid == 0 && !moving) {
        ep.valid = base->epoch.valid;
        return kStoreBaseNone;
    }

    collectBaseSignalMasks(&base->epoch, presence);
    const std::uint32_t gal = selectGalileoSignalMask(presence);
    // With no E5b or E5a in the mask this stays -1, and the signal loop then drops every type from
    // E6 to AltBOC.
    int e5Type = -1;
    if ((gal & typeBit(SIGNAL_GALILEO_E5B)) != 0)
        e5Type = SIGNAL_GALILEO_E5B;
    else if ((gal & typeBit(SIGNAL_GALILEO_E5A)) != 0)
        e5Type = SIGNAL_GALILEO_E5A;
    const std::uint32_t bdsSecond = typeBit(SIGNAL_BEIDOU_B2I) | typeBit(SIGNAL_BEIDOU_B3I);
    // Same scheme as for Galileo: common types first, the union when no second frequency is
    // shared, and B3I before B2I.
    std::uint32_t bds = presence->bdsMask[0] & presence->bdsMaskBase;
    if ((bds & bdsSecond) == 0) bds = presence->bdsMask[0] | presence->bdsMaskBase;
    int bdsType = -1;
    if ((bds & typeBit(SIGNAL_BEIDOU_B3I)) != 0)
        bdsType = SIGNAL_BEIDOU_B3I;
    else if ((bds & typeBit(SIGNAL_BEIDOU_B2I)) != 0)
        bdsType = SIGNAL_BEIDOU_B2I;

    const BaseMeasSet& set = base->epoch;
    ep.valid = set.valid;
    ep.timing.time = set.time;
    ep.timing.clockJumps = set.word;
    ep.timing.hdrByte = 0;
    ep.timing.timeStatus = 2;
    ep.baseExtraFlag = base->networkFlag;

    const BaseMeasSet* net[2] = {&base->furtherSets[0], &base->furtherSets[1]};
    const bool netValid = base->networkFlag != 0 && net[0]->valid != 0 && net[1]->valid != 0;
    ep.netValid = netValid ? 1 : 0;
    if (netValid) {
        for (int n = 0; n < 2; ++n) {
            ep.netTiming[n] = ep.timing;
            ep.netTiming[n].time = net[n]->time;
        }
        // Network copies are written only where a matching signal is found, so all base slots are
        // cleared beforehand. Otherwise a copy from an earlier epoch would pass the presence test
        // in the loop.
        for (int s = kBaseFirstSlot; s < kPosFilterSatFilterSlots; ++s)
            for (auto& station : satFilterData[s].networkSig)
                for (SignalData& sd : station) sd.present = 0;
    }

    bool noteA = false, noteB = false, noteC = false, noteD = false;
    const int satCount = set.satCount < kBaseMaxSats ? set.satCount : kBaseMaxSats;
    for (int k = 0; k < satCount; ++k) {
        const BaseSatMeas& sat = set.sats[k];
        if (!satEnabled(sat.svid)) continue;
        if (*slotCounter >= kPosFilterSatFilterSlots || ep.nrSats >= kPosFilterEpochSatellites) break;
        SatFilterData& slot = satFilterData[*slotCounter];
        PosFilterSatMeasEpoch& block = ep.sat[ep.nrSats];
        slot.antIdx = 0;
        slot.nrSignals = 0;
        clearSlotSignals(&slot);
        block.nrAnt = 1;
        block.satFilterSlot[0] = block.satFilterSlot[1] = kFilterMeasNone;
        const std::uint8_t freqCode = sat.freqNr <= GLONASS_CHANNEL_INDEX_MAX ? sat.freqNr : 0;

        const BaseSatMeas* netSat[2] = {nullptr, nullptr};
        if (netValid)
            for (int n = 0; n < 2; ++n) netSat[n] = findNetworkSat(*net[n], sat.svid);

        // Index of the first signal stored for this satellite. It is at least 0 once nrSignals is
        // above 0, which the check after the loop ensures before it is used.
        int firstIndex = -1;
        for (int j = 0; j < kBaseSignalsPerSat; ++j) {
            const BaseSignalMeas& b = sat.signals[j];
            const int type = b.signalType;
            const int index = signalIndex(type);
            if (index < 0 || (b.flags & kBaseInUse) == 0) continue;
            if (type >= SIGNAL_GALILEO_E6BC && type <= SIGNAL_GALILEO_E5ALTBOC && type != e5Type) continue;
            if ((type == SIGNAL_BEIDOU_B2I || type == SIGNAL_BEIDOU_B3I) && type != bdsType) continue;
            const SignalType st = static_cast<SignalType>(type);
            const double lambda = GetSignalWavelength(st, freqCode);
            const double lambda2 = GetSignalWavelengthSquared(st, freqCode);
            SignalData& sd = slot.sig[index];
            copySignalRTK(&b, lambda, lambda2, &sd, base->corrType);
            if (netValid) {
                SignalData* copies[2] = {&slot.networkSig[0][index], &slot.networkSig[1][index]};
                for (int n = 0; n < 2; ++n) {
                    const BaseSignalMeas* found = nullptr;
                    if (netSat[n] != nullptr && findBaseSignalMeas(netSat[n], j, type, &found))
                        copySignalRTK(found, lambda, lambda2, copies[n], base->corrType);
                }
                // A signal is kept only when the main set and both further sets have it; otherwise
                // all three copies are marked absent.
                if (sd.present == 0 || copies[0]->present == 0 || copies[1]->present == 0)
                    sd.present = copies[0]->present = copies[1]->present = 0;
                // Different slip counts in the two further sets mean their phases do not belong
                // together, so the phase becomes unknown in all three copies while the code stays.
                if (copies[0]->phase.aux != copies[1]->phase.aux)
                    sd.phase.value = copies[0]->phase.value = copies[1]->phase.value = UNKNOWN_VALUE;
            }
            if (type == SIGNAL_GPS_L2C && (b.flags & kBaseNoQuarterShift) == 0 &&
                isKnownAboveBound(sd.phase.value)) {
                // A moving base shifts L2C unless quarterCycle is 2, a fixed one only when it is
                // 1, so a value of 0 shifts only for the moving base. Only the main copy is
                // changed: 100.25 becomes 100.00 cycles.
                const bool shift = moving ? base->quarterCycle != 2 : base->quarterCycle == 1;
                if (shift) sd.phase.value -= kQuarterCycle;
            }
            ++slot.nrSignals;
            if (firstIndex < 0) firstIndex = index;
            // Evidence for the PRN 25 decision: A is L2C from PRN 25, B is L2C from another
            // satellite, C is L1 C/A from another satellite whose L2C was seen before, and D is
            // L2P from PRN 25.
            if (type == SIGNAL_GPS_L2C) {
                if (sat.svid < kGpsPrnEntries) presence->l2cSeen[sat.svid] = 1;
                (sat.svid == kPrn25 ? noteA : noteB) = true;
            } else if (type == SIGNAL_GPS_L1CA && sat.svid != kPrn25 && sat.svid < kGpsPrnEntries &&
                       presence->l2cSeen[sat.svid] != 0) {
                noteC = true;
            } else if (type == SIGNAL_GPS_L2P && sat.svid == kPrn25) {
                noteD = true;
            }
            // Clears present only after the notes are taken, so a disabled PRN 25 still supplies
            // the evidence that can enable it again.
            if (sat.svid == kPrn25 && presence->prn25Disabled != 0) sd.present = 0;
        }
        if (slot.nrSignals == 0) continue;
        slot.svid = sat.svid;
        clearSlotCaches(&slot);
        block.satFilterSlot[0] = static_cast<std::uint8_t>(*slotCounter);
        ep.satIdxBySvid[sat.svid] = ep.nrSats;
        fillBlockHeader(&block, sat.svid, freqCode);
        // Must follow fillBlockHeader, which zeroes both fields. It gives ephemeris slot 0 the
        // issue of data sent with the first signal entry, so findEphSlotForIode can match it.
        if (slot.sig[firstIndex].corrKind == 3) {
            block.ephSet[0].iode = sat.signals[0].iod;
            block.nrEph = 1;
            block.hasRangeDelta = 1;
        }
        ++ep.nrSats;
        ++*slotCounter;
    }

    auto setPrn25 = [presence](bool disable) {
        if (disable && presence->prn25Disabled == 0) {
            presence->prn25Disabled = 1;
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "PRN25 disabled");
        } else if (!disable && presence->prn25Disabled != 0) {
            presence->prn25Disabled = 0;
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "PRN25 enabled");
        }
    };
    // L2C from any other satellite enables PRN 25. If the others send only L1 C/A although their
    // L2C was seen before, while PRN 25 still sends L2C, it is disabled, unless it also sends L2P.
    // L2P from PRN 25 otherwise enables it, and without such evidence the switch keeps its state.
    if (noteB) {
        setPrn25(false);
    } else if (noteC && noteA) {
        setPrn25(true);
        if (noteD) setPrn25(false);
    } else if (noteD) {
        setPrn25(false);
    }
    return ep.nrSats != 0 ? 0 : kStoreBaseNone;
}
