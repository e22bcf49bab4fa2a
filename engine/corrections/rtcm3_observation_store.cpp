// RTCM 3 observation store (RTCM 10403.3: legacy messages 1001-1004 and
// 1009-1012, DF009-DF050; MSM1-MSM7, section 3.5.12, DF393-DF420). Each
// message goes into the assembly set of its station: the epoch time from
// the message and the rover time, the station lookup and the epoch hand-over
// (rtk_epoch_assembly.h), the observations by satellite and signal type, the
// multiple-message flag and the message count.
#include "engine/corrections/rtcm3_observation_store.h"

#include <cmath>
#include <cstring>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/corrections/galileo_fillup.h"
#include "engine/corrections/rtcm3_store_common.h"
#include "engine/corrections/rtk_epoch_assembly.h"
#include "engine/navdecode/glo_decoder.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

// Turns decoded legacy and MSM records into base station measurements. Both paths copy the record,
// resolve its short epoch time against the rover time, open the epoch with rtcm3StartEpoch, fill
// the station's assembly set and finish with rtcm3CloseEpoch. Legacy entries are picked by subtype
// and rewritten in place before storing; MSM data is found by walking the satellite, signal and
// cell masks. A disabled message type still opens and closes its epoch but stores no observations.
// Ranges are tagged by rangeKind, where 0 means full and other values mean ambiguous.
static dbg_module_t s_dbg = {"navdatadecoder", "rtcm3store", -1};

namespace {

// Legacy fields (RTCM 10403.3 table 3.5-3 / 3.5-8).
constexpr double kLegacyPseudorangeUnitM = 0.02;                        // DF011, DF041, DF017, DF047
constexpr double kLegacyPhaseUnitM = 0.0005;                            // DF012, DF042, DF018, DF048
// The distance light travels in 1 ms, 299,792.458 m; the GLONASS step below is twice that.
constexpr double kGpsAmbiguityM = kSpeedOfLightMps / 1000.0;            // DF014
constexpr double kGlonassAmbiguityM = 2.0 * kSpeedOfLightMps / 1000.0;  // DF044
// -2^19, the lowest value of a signed 20-bit field, so it can't be mistaken for a usable
// difference. The L2 range marker below is -2^13, the lowest of 14 bits.
constexpr std::int32_t kLegacyPhaseInvalid = -524288;                   // DF012, DF018
constexpr std::int16_t kLegacyL2RangeInvalid = -8192;                   // DF017
constexpr unsigned kLegacyGpsL2CodeMax = 3;
constexpr std::uint8_t kGlonassLegacyChannelMax = 13;  // DF040: channel + 7, 0..13
// Satellite ids of the legacy messages that are SBAS (DF009: 40-58).
constexpr int kLegacySbasIdFirst = 40;
constexpr int kLegacySbasIdLast = 58;
constexpr int kGlonassLegacyIdMax = 31;

// MSM fields (RTCM 10403.3 table 3.5-77 to 3.5-82).
constexpr double kMsmRoughModUnitMs = 1.0 / 1024.0;                 // DF398
constexpr double kMsmFinePseudorangeUnitMs = 1.0 / 16777216.0;      // DF400, 2^-24
constexpr double kMsmFinePhaseUnitMs = 1.0 / 536870912.0;           // DF401, 2^-29
constexpr double kMsmFinePseudorangeExtUnitMs = 1.0 / 536870912.0;  // DF405, 2^-29
constexpr double kMsmFinePhaseExtUnitMs = 1.0 / 2147483648.0;       // DF406, 2^-31
constexpr double kMsmCnrExtUnitDbHz = 0.0625;                       // DF408
constexpr std::uint8_t kMsmRoughIntegerInvalid = 255;               // DF397
// This marker and the three below are -2^14, -2^21, -2^19 and -2^23. Each has to be compared with
// the raw integer, before scaling.
constexpr std::int16_t kMsmFinePseudorangeInvalid = -16384;
constexpr std::int32_t kMsmFinePhaseInvalid = -2097152;
constexpr std::int32_t kMsmFinePseudorangeExtInvalid = -524288;
constexpr std::int32_t kMsmFinePhaseExtInvalid = -8388608;
constexpr std::uint8_t kMsmGlonassChannelUnknown = 14;  // DF419 values 0..13: channel + 7
// Doubles as the "skip this satellite" result of msmGlonassFrequency.
constexpr std::uint8_t kFrequencyUnknown = 255;
// MSM ranges are summed in milliseconds of light travel and converted once at the end.
constexpr double kMillisecondsToMetres = kSpeedOfLightMps * 0.001;

// Fixed sigmas for the stored ranges and phases; neither the CNR nor the lock time of the message
// changes them.
constexpr float kRangeSigmaM = 0.1f;
constexpr float kPhaseSigmaM = 0.02f;

// Largest satellite id taken per constellation code (0..6).
constexpr int kMsmSatelliteLimit[7] = {32, 36, 39, 30, 37, 7, 0};

// The L1 and L2 sub-records of a legacy entry, by message type.
struct LegacyEntry {
    RTCM3_RefSigBasic* l1;
    RTCM3_RefSigExtended* l1Extended;  // null in the basic messages
    RTCM3_DeltaSigBasic* l2;           // null in the L1-only messages
};

// Subtypes 1 to 4 select one view of the union in the record; any other value is read as 4. The
// pointers lead into m, so changes made through them change the message copy. The index must be
// below kRtcm3MaxObservationSatellites.
LegacyEntry legacyEntry(RTCM3_ObservationMessage& m, unsigned subtype, unsigned i) {
    switch (subtype) {
        case 1:
            return {&m.L1_BASIC[i].REFSIG_BASIC, nullptr, nullptr};
        case 2:
            return {&m.L1_EXTENDED[i].REFSIG_BASIC, &m.L1_EXTENDED[i].REFSIG_EXTENDED, nullptr};
        case 3:
            return {&m.L1_L2_BASIC[i].REFSIG_BASIC, nullptr, &m.L1_L2_BASIC[i].DELTASIG_BASIC};
        default:
            return {&m.L1_L2_EXTENDED[i].REFSIG_BASIC, &m.L1_L2_EXTENDED[i].REFSIG_EXTENDED,
                    &m.L1_L2_EXTENDED[i].DELTASIG_BASIC};
    }
}

// Codes other than 0 and 1 give SIGNAL_TYPE_NONE, on which the caller drops the satellite.
SignalType legacyL1Type(bool glonass, std::uint8_t code) {
    if (code == 0) return glonass ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA;
    if (code == 1) return glonass ? SIGNAL_GLONASS_L1P : SIGNAL_GPS_L1P;
    return SIGNAL_TYPE_NONE;
}

// Code 0 is the civil signal and 1 to 3 all map to the P signal, for GLONASS too. Anything higher
// gives SIGNAL_TYPE_NONE, which costs the satellite its L2 data but not its L1 data.
SignalType legacyL2Type(bool glonass, std::uint8_t code) {
    if (code == 0) return glonass ? SIGNAL_GLONASS_L2CA : SIGNAL_GPS_L2C;
    if (code <= kLegacyGpsL2CodeMax) return glonass ? SIGNAL_GLONASS_L2P : SIGNAL_GPS_L2P;
    return SIGNAL_TYPE_NONE;
}

// A slot holding a full pseudorange keeps it against ambiguous ranges.
bool keepsFullRange(const BaseSignalMeas* slot, std::int32_t rangeKind) {
    // Flags of 0 mark an empty slot, which any range may fill. Example: a slot filled from 1004
    // (kind 0) stays as it is when 1003 (kind 1) arrives, while a 1004 after a 1003 does
    // overwrite.
    return slot->flags != 0 && slot->rangeKind == 0 && rangeKind != 0;
}

// One legacy satellite; false when nothing was stored.
bool storeLegacySatellite(BaseMeasSet* set, const LegacyEntry& e, bool glonass, bool withL2,
                          std::int32_t rangeKind) {
    const RTCM3_RefSigBasic& l1 = *e.l1;
    // Without a valid L1 phase the whole satellite is dropped, L2 included.
    if (l1.PHASERANGE_MIN_PSEUDORANGE == kLegacyPhaseInvalid) return false;
    const SignalType l1Type = legacyL1Type(glonass, l1.CODE_INDICATOR);
    if (l1Type == SIGNAL_TYPE_NONE) return false;
    const std::uint8_t freqIndex = l1.FREQUENCY_NUMBER;
    BaseSatMeas* sat = getBaseSatMeas(set, l1.SATELLITE_ID, freqIndex, 1);
    BaseSignalMeas* slot = getBaseSignalMeas(sat, l1Type, 1);
    if (slot == nullptr) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "no room for satellite %u", l1.SATELLITE_ID);
        return false;
    }
    // Leaves before the L2 part too, so both signals of the satellite keep what they had.
    if (keepsFullRange(slot, rangeKind)) return false;
    // The basic messages carry the range modulo the ambiguity; the extended ones add the whole
    // steps. Example for GPS: PSEUDORANGE 1,000,000 is 20,000 m, and MODULUS_AMBIGUITY 70 adds
    // 20,985,472.06 m, giving 21,005,472.06 m.
    double d = l1.PSEUDORANGE * kLegacyPseudorangeUnitM;
    if (e.l1Extended != nullptr)
        d += e.l1Extended->MODULUS_AMBIGUITY * (glonass ? kGlonassAmbiguityM : kGpsAmbiguityM);
    slot->pseudorange = d;
    slot->rangeSigma = kRangeSigmaM;
    slot->phaseMinusRange = l1.PHASERANGE_MIN_PSEUDORANGE * kLegacyPhaseUnitM;
    slot->phaseRange = d + slot->phaseMinusRange;
    // Metres to cycles. For GLONASS the wavelength depends on the channel, so freqIndex must
    // already be the index set by prepareLegacyEntry, not the wire value.
    slot->phase = slot->phaseRange / GetSignalWavelength(l1Type, freqIndex);
    slot->phaseSigma = kPhaseSigmaM;
    slot->lockTime = l1.LOCK_TIME_INDICATOR;
    // A plain assignment, so flags from an earlier message, such as a half-cycle mark, are
    // cleared. The L2 and MSM paths add their flags to those present.
    slot->flags = kBaseSignalPseudorange | kBaseSignalPhase;
    slot->rangeKind = rangeKind;

    // From here on each exit returns true: L1 is already stored, and a missing or unusable L2
    // doesn't undo it.
    if (!withL2 || e.l2 == nullptr) return true;
    const RTCM3_DeltaSigBasic& l2 = *e.l2;
    const SignalType l2Type = legacyL2Type(glonass, l2.CODE_INDICATOR);
    if (l2Type == SIGNAL_TYPE_NONE) return true;
    BaseSignalMeas* slot2 = getBaseSignalMeas(sat, l2Type, 1);
    if (slot2 == nullptr) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "no room for L2 of satellite %u", l1.SATELLITE_ID);
        return true;
    }
    slot2->rangeKind = rangeKind;
    // L2 range and phase are checked apart, so either can be stored without the other.
    if (l2.PSEUDORANGE_MIN_PSEUDORANGE != kLegacyL2RangeInvalid) {
        // The wire value is a difference to the L1 pseudorange d. Example: -250 puts the L2 range
        // 5.00 m below d.
        slot2->pseudorange = d + l2.PSEUDORANGE_MIN_PSEUDORANGE * kLegacyPseudorangeUnitM;
        slot2->rangeSigma = kRangeSigmaM;
        slot2->lockTime = l2.LOCK_TIME_INDICATOR;
        slot2->flags |= kBaseSignalPseudorange;
    }
    if (l2.PHASERANGE_MIN_PSEUDORANGE != kLegacyPhaseInvalid) {
        slot2->phaseMinusRange = l2.PHASERANGE_MIN_PSEUDORANGE * kLegacyPhaseUnitM;
        // Also relative to the L1 range d, not to the L2 pseudorange, so it holds when the L2
        // range is invalid.
        slot2->phaseRange = d + slot2->phaseMinusRange;
        slot2->phase = slot2->phaseRange / GetSignalWavelength(l2Type, freqIndex);
        slot2->phaseSigma = kPhaseSigmaM;
        slot2->flags |= kBaseSignalPhase;
    }
    return true;
}

// Gives the entry its SVID and frequency index in place; false when its
// satellite id or channel names no satellite of the constellation.
bool prepareLegacyEntry(RTCM3_RefSigBasic& l1, bool glonass) {
    // Run this once per entry and before storeLegacySatellite: for GLONASS it adds offsets to the
    // id and the channel in place, and a second run would add them again.
    const int id = l1.SATELLITE_ID;
    if (id >= kLegacySbasIdFirst && id <= kLegacySbasIdLast) return false;
    if (!glonass) {
        if (!kSvidGps.contains(id)) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "GPS satellite id %d skipped", id);
            return false;
        }
        // The field isn't on the wire for GPS; 0 is the index for satellites without a frequency
        // channel.
        l1.FREQUENCY_NUMBER = 0;
        return true;
    }
    // Checked on the wire values, before the offsets below are added.
    if (id < 1 || id > kGlonassLegacyIdMax || l1.FREQUENCY_NUMBER > kGlonassLegacyChannelMax) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "GLONASS satellite id %d channel %u skipped", id,
                  l1.FREQUENCY_NUMBER);
        return false;
    }
    // Moves wire values 0..13 to indices 1..14, which keeps 0 free for non-GLONASS satellites.
    // Example: channel -7 is 0 on the wire and becomes 1; channel +6 is 13 and becomes 14.
    l1.FREQUENCY_NUMBER = static_cast<std::uint8_t>(l1.FREQUENCY_NUMBER + 1);
    l1.SATELLITE_ID = static_cast<std::uint8_t>(id + kRtcm3GlonassSvidOffset);
    return true;
}

// 1001-1004 (number 1001 + subtype - 1) and 1009-1012.
std::int32_t storeLegacy(DiffCorrContext* context, const std::uint8_t* payload, const DiffCorrStoreArgs& args,
                         std::uint16_t number, std::uint32_t kind) {
    // The payload must hold a complete decoded RTCM3_ObservationMessage, not wire bytes, as sizeof
    // m bytes are copied from it.
    if (context == nullptr || payload == nullptr) return 0;
    RTCM3_ObservationMessage m;
    std::memcpy(&m, payload, sizeof m);
    const bool glonass = number >= 1009;
    // Gives 1 to 4 for both systems: 1003 and 1011 are both 3. Even subtypes carry the ambiguity
    // and CNR, and subtypes from 3 up carry L2.
    const unsigned subtype = glonass ? number - 1008u : number - 1000u;
    const bool extended = subtype % 2 == 0;
    const bool withL2 = subtype >= 3;
    // 0 is a full range, 1 a range modulo one light millisecond, 2 a range modulo two, as in basic
    // GLONASS messages.
    const std::int32_t rangeKind = extended ? 0 : glonass ? 2 : 1;
    const std::uint64_t roverTime = rtcm3RoverTime(args);

    double t = 0.0;
    if (glonass) {
        // GLONASS time can't be resolved without leap seconds, so the message is dropped before
        // its station is touched.
        if (!RTCM3_glonassEpochTime(roverTime, m.EPOCH_TIME, args.leapSeconds, &t)) return 0;
    } else {
        t = RTCM3_weekEpochTime(roverTime, m.EPOCH_TIME, 0.0);
    }
    // Comes before the enable check, so a disabled type still takes part in the epoch hand-over.
    BaseStation* base = rtcm3StartEpoch(context, m.REFERENCE_STATION_ID, t, args);
    if (base == nullptr) return 0;

    std::int32_t stored = 0;
    if (RTCM3_isEnabled(&context->settings.rtcm3State, kind)) {
        // Keeps the loop inside the entry arrays, whatever count the record holds.
        const unsigned n = m.NR_OF_SATELLITES < kRtcm3MaxObservationSatellites
                               ? m.NR_OF_SATELLITES
                               : kRtcm3MaxObservationSatellites;
        for (unsigned i = 0; i < n; ++i) {
            const LegacyEntry e = legacyEntry(m, subtype, i);
            // Edits m through e.l1; entries skipped here don't count as stored.
            if (!prepareLegacyEntry(*e.l1, glonass)) continue;
            if (storeLegacySatellite(&base->assembly.set, e, glonass, withL2, rangeKind)) ++stored;
        }
        // The decoded record carries the SVIDs and frequency indices from now on.
        std::memcpy(const_cast<std::uint8_t*>(payload), &m, sizeof m);
    }
    // Runs even when nothing was stored, because the sync flag still has to reach the epoch
    // handling.
    rtcm3CloseEpoch(context, base, t, m.SYNC_FLAG, roverTime);
    return stored;
}

// Stores one MSM cell of a satellite.
struct MsmCell {
    unsigned subtype;
    // 1 while the whole milliseconds are missing, 0 once they are known.
    std::int32_t rangeKind;
    // Rough range of the satellite in milliseconds, shared by its cells; the whole milliseconds
    // are part of it from subtype 4 on.
    double roughMs;
    unsigned data;  // index into the signal arrays
};

void storeMsmCell(BaseMeasSet* set, const RTCM3_MsmSignalData& s, SVID svid, std::uint8_t freqIndex,
                  SignalType type, const MsmCell& c) {
    // Signal types without an MSM id are dropped before a slot is requested for them.
    if (GetMsmSignalIdFromSignalType(type) == 0) return;
    BaseSatMeas* sat = getBaseSatMeas(set, svid, freqIndex, 1);
    BaseSignalMeas* slot = getBaseSignalMeas(sat, type, 1);
    if (slot == nullptr) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "no room for signal %u of satellite %u", type, svid);
        return;
    }
    if (keepsFullRange(slot, c.rangeKind)) return;
    slot->rangeKind = c.rangeKind;
    const unsigned k = c.data;
    const double wavelength = GetSignalWavelength(type, freqIndex);
    bool range = false;
    bool phase = false;
    // Example: a rough range of 70.5 ms with a fine part of 0 gives 70.5 x 299,792.458 =
    // 21,135,368.289 m.
    auto setRange = [&](double fineMs) {
        slot->pseudorange = (fineMs + c.roughMs) * kMillisecondsToMetres;
        slot->rangeSigma = kRangeSigmaM;
        slot->flags |= kBaseSignalPseudorange;
        range = true;
    };
    // The fine phase is added to the same rough range as the fine pseudorange, and the sum is
    // divided by the wavelength to give cycles.
    auto setPhase = [&](double fineMs) {
        slot->phaseRange = (fineMs + c.roughMs) * kMillisecondsToMetres;
        slot->phase = slot->phaseRange / wavelength;
        slot->phaseSigma = kPhaseSigmaM;
        slot->flags |= kBaseSignalPhase | kBaseSignalFromMsm;
        phase = true;
    };
    const unsigned sub = c.subtype;
    // Subtype 2 has no pseudorange, and 6 and 7 use the extended arrays further down.
    if ((sub == 1 || sub == 3 || sub == 4 || sub == 5) && s.FINE_PSEUDORANGE[k] != kMsmFinePseudorangeInvalid)
        setRange(s.FINE_PSEUDORANGE[k] * kMsmFinePseudorangeUnitMs);
    if (sub >= 2 && sub <= 5) {
        if (s.FINE_PHASERANGE[k] != kMsmFinePhaseInvalid)
            setPhase(s.FINE_PHASERANGE[k] * kMsmFinePhaseUnitMs);
        slot->lockTime = s.PHASERANGE_LOCK_TIME_INDICATOR[k];
    }
    if (sub == 4 || sub == 5) slot->cn0 = s.CNR[k];
    // Same steps as above with the finer fields; the invalid markers and units differ, so the two
    // sets must not be mixed.
    if (sub == 6 || sub == 7) {
        if (s.FINE_PSEUDORANGE_EXTENDED_RESOLUTION[k] != kMsmFinePseudorangeExtInvalid)
            setRange(s.FINE_PSEUDORANGE_EXTENDED_RESOLUTION[k] * kMsmFinePseudorangeExtUnitMs);
        if (s.FINE_PHASERANGE_EXTENDED_RESOLUTION[k] != kMsmFinePhaseExtInvalid)
            setPhase(s.FINE_PHASERANGE_EXTENDED_RESOLUTION[k] * kMsmFinePhaseExtUnitMs);
        slot->lockTime = s.PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION[k];
        // Example: a raw value of 720 becomes 45.0 dB-Hz.
        slot->cn0 = static_cast<float>(s.CNR_EXTENDED_RESOLUTION[k] * kMsmCnrExtUnitDbHz);
    }
    if (sub >= 2 && s.HALFCYCLE_AMBIGUITY_INDICATOR[k] == 1) slot->flags |= kBaseSignalHalfCycle;
    // Needs both values from this very cell; otherwise a range of this message could be paired
    // with a phase of an earlier one.
    if (sub >= 3 && range && phase) slot->phaseMinusRange = slot->phaseRange - slot->pseudorange;
}

// Codec kind of an MSM number, 0 for a number that is none.
std::uint32_t msmKind(std::uint16_t number) {
    // Relies on the kind codes running on without gaps, seven for each system. Example: 1087 gives
    // group 1 and subtype 7, hence the kind of 1071 plus 13. Numbers between the groups, such as
    // 1078 or 1080, give 0.
    if (number < 1071 || number > 1127) return 0;
    const unsigned group = (number - 1071u) / 10u;
    const unsigned subtype = number % 10u;
    if (subtype < 1 || subtype > 7) return 0;
    return RTCM3_MESSAGE_TYPE_1071 + group * 7u + subtype - 1u;
}

// The frequency index of a GLONASS MSM satellite, kFrequencyUnknown when
// none; *rejected when the message's channel contradicts the ephemeris.
std::uint8_t msmGlonassFrequency(const RTCM3_MsmMessage& m, unsigned satIndex, unsigned subtype, SVID svid,
                                 const SatNavStore* stores, bool* rejected) {
    // The ephemeris is asked first; an index above the valid maximum counts as unknown.
    std::uint8_t f = SatNav_GLOGetFrequencyNr(stores, svid, -1.0, nullptr);
    if (f != kFrequencyUnknown && f > GLONASS_CHANNEL_INDEX_MAX) f = kFrequencyUnknown;
    // Of the subtypes, 5 and 7 are the ones whose channel number is used; for the others the
    // ephemeris result stands alone.
    if (subtype == 5 || subtype == 7) {
        const std::uint8_t channel =
            m.MSM_SATELLITE_DATA.GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER[satIndex];
        if (channel < kMsmGlonassChannelUnknown) {
            // Same shift as in prepareLegacyEntry: wire value 8, channel +1, becomes index 9.
            const std::uint8_t fromMessage = static_cast<std::uint8_t>(channel + 1);
            if (f == kFrequencyUnknown) {
                f = fromMessage;
            } else if (f != fromMessage) {
                *rejected = true;
                // The caller both counts the satellite as rejected and, on the unknown index,
                // skips it.
                return kFrequencyUnknown;
            }
        }
    }
    return f;
}

std::int32_t storeMsm(DiffCorrContext* context, const std::uint8_t* payload, const DiffCorrStoreArgs& args,
                      bool glonassFunction) {
    if (context == nullptr || payload == nullptr) return 0;
    RTCM3_MsmMessage m;
    std::memcpy(&m, payload, sizeof m);
    const std::uint16_t number = m.MESSAGE_NUMBER;
    const std::uint32_t kind = msmKind(number);
    const Rtcm3MsmSystem system = RTCM3_msmSystem(number);
    const bool glonass = system.constellation == CONSTELLATION_GLONASS;
    // Each entry point takes its own group of systems; a GLONASS number given to RTCM3StoreMSM
    // ends here, as does a non-GLONASS number given to RTCM3StoreMSMGLO.
    if (kind == 0 || glonass != glonassFunction) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "message %u is no MSM of this store", number);
        return 0;
    }
    const std::uint64_t roverTime = rtcm3RoverTime(args);
    double t = 0.0;
    if (glonass) {
        if (!RTCM3_glonassEpochTime(roverTime, m.EPOCH_TIME, args.leapSeconds, &t)) return 0;
    } else {
        // BeiDou counts its week in its own time scale, so its offset is added to reach the scale
        // of the other systems.
        const double extra =
            system.constellation == CONSTELLATION_BEIDOU ? GnssTime::kBeiDouTimeOffsetSeconds : 0.0;
        t = RTCM3_weekEpochTime(roverTime, m.EPOCH_TIME, extra);
    }
    BaseStation* base = rtcm3StartEpoch(context, m.REFERENCE_STATION_ID, t, args);
    if (base == nullptr) return 0;

    std::int32_t stored = 0;
    int rejectedCount = 0;
    if (RTCM3_isEnabled(&context->settings.rtcm3State, kind)) {
        const unsigned subtype = number % 10u;
        // Constellation codes of 7 and above use the last table entry, whose limit of 0 lets no
        // satellite through.
        const int limit = kMsmSatelliteLimit[system.constellation < 7 ? system.constellation : 6];
        const unsigned satCount =
            m.NR_OF_SATELLITES < kRtcm3MsmCapacity ? m.NR_OF_SATELLITES : kRtcm3MsmCapacity;
        const unsigned cellBits =
            m.NR_OF_CELL_MASK_BITS < kRtcm3MsmCapacity ? m.NR_OF_CELL_MASK_BITS : kRtcm3MsmCapacity;
        // Data index of each cell: the ones of the cell mask before it.
        std::uint8_t cellData[kRtcm3MsmCapacity];
        // Signal data is packed: it exists just for cells whose mask bit is 1. Example: a mask of
        // 1, 0, 1, 1 gives data indices 0, 1, 1, 2, and the second is not used because its cell is
        // off.
        unsigned ones = 0;
        for (unsigned b = 0; b < cellBits; ++b) {
            cellData[b] = static_cast<std::uint8_t>(ones);
            ones += m.CELL_MASK[b] == 1 ? 1u : 0u;
        }
        unsigned satIndex = 0;
        for (int id = 1; id <= 64 && satIndex < satCount; ++id) {
            // Satellite 1 is the most significant of the 64 mask bits.
            if (((m.SATELLITE_MASK >> (64 - id)) & 1u) == 0) continue;
            // Advances before the checks below, since a skipped satellite still takes up its place
            // in the satellite arrays and in the cell mask.
            const unsigned i = satIndex++;
            if (id > limit) continue;
            const SVID svid = static_cast<SVID>(system.svidOffset + id);
            std::uint8_t freqIndex = 0;
            if (glonass) {
                bool rejected = false;
                freqIndex = msmGlonassFrequency(m, i, subtype, svid, args.stores, &rejected);
                if (rejected) ++rejectedCount;
                if (freqIndex == kFrequencyUnknown) continue;
            }
            const std::uint8_t integerMs = m.MSM_SATELLITE_DATA.SATELLITE_ROUGH_RANGE_INTEGER_MS[i];
            MsmCell cell{subtype, 1,
                         m.MSM_SATELLITE_DATA.SATELLITE_ROUGH_RANGE_MOD_1MS[i] * kMsmRoughModUnitMs, 0};
            if (subtype >= 4) {
                cell.roughMs += integerMs;
                // With the invalid marker the kind stays 1, so the range can't replace a full one.
                if (integerMs != kMsmRoughIntegerInvalid) cell.rangeKind = 0;
            }
            unsigned j = 0;
            for (unsigned signalId = 1; signalId <= 32; ++signalId) {
                if (((m.SIGNAL_MASK >> (32 - signalId)) & 1u) == 0) continue;
                // The cell mask is laid out satellite by satellite. Example: with 3 signals, the
                // second signal of the third satellite is cell 2 x 3 + 1 = 7. The column j
                // advances for each signal in the mask, even if its cell is off.
                const unsigned c = i * m.NR_OF_SIGNALS + j++;
                // The bound is tested first, as it guards both CELL_MASK and cellData.
                if (c >= cellBits || m.CELL_MASK[c] != 1) continue;
                cell.data = cellData[c];
                const SignalType type =
                    GetSignalTypeFromMsmSignalId(system.constellation, static_cast<std::uint8_t>(signalId));
                storeMsmCell(&base->assembly.set, m.MSM_SIGNAL_DATA, svid, freqIndex, type, cell);
            }
            // Counts satellites that got as far as their cells, even if none of the cells held a
            // usable value.
            ++stored;
        }
        // Waits until all satellites of the message are in the set.
        if (system.constellation == CONSTELLATION_GALILEO)
            fillUpGalileoSignals(args.stores, &base->assembly.set);
    }
    // Rejected satellites never reach ++stored, so the sum is the total reported; satellites
    // skipped for other reasons appear in neither number.
    if (rejectedCount > 0)
        ExtError_trace(
            kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected,
            "Rejected RTCM%d diffcorr for %d out of %d sats (GLONASS frequency number does not match "
            "between ephemeris and message)",
            static_cast<int>(number), rejectedCount, static_cast<int>(stored) + rejectedCount);
    rtcm3CloseEpoch(context, base, t, m.MULTIPLE_MESSAGE_FLAG, roverTime);
    return stored;
}

}  // namespace

// The offset is one less than the first SVID of the system, so that satellite id 1 lands on that
// first SVID.
Rtcm3MsmSystem RTCM3_msmSystem(std::uint16_t messageNumber) {
    struct Row {
        std::uint16_t first;
        Rtcm3MsmSystem system;
    };
    static const Row kRows[] = {
        {1071, {CONSTELLATION_GPS, kSvidGps.first - 1}},
        {1081, {CONSTELLATION_GLONASS, kSvidGlonass.first - 1}},
        {1091, {CONSTELLATION_GALILEO, kSvidGalileo.first - 1}},
        {1101, {CONSTELLATION_SBAS, kSvidSbas.first - 1}},
        {1111, {CONSTELLATION_QZSS, kSvidQzss.first - 1}},
        {1121, {CONSTELLATION_BEIDOU, kSvidBeiDou.first - 1}},
    };
    // Each row covers seven numbers: 1071 to 1077 match the first, while 1078 matches none.
    for (const Row& r : kRows)
        if (messageNumber >= r.first && messageNumber <= r.first + 6) return r.system;
    return {CONSTELLATION_NONE, kSvidNavic.last + 1};  // past every constellation
}

// Looks at the last digit alone, so 1001 also counts as subtype 1; the caller must know that the
// number is an MSM.
bool RTCM3_msmSubtypeEquals(std::uint16_t messageNumber, unsigned n) { return messageNumber % 10u == n; }

// Both bounds are inclusive.
bool RTCM3_msmSubtypeInRange(std::uint16_t messageNumber, unsigned lo, unsigned hi) {
    const unsigned s = messageNumber % 10u;
    return s >= lo && s <= hi;
}

// Puts the time of week into the week of the rover, then moves it by one week if that brings it
// within half a week. Example: rover at second 604,790 of its week, field 5,000 ms: the first
// guess lies 604,785 s behind, so a week is added and the epoch ends up 15 s ahead. The rover time
// must be right to within half a week.
double RTCM3_weekEpochTime(std::uint64_t roverTimeMs, double fieldMs, double extraSeconds) {
    const double rover = std::floor(static_cast<double>(roverTimeMs) / 1000.0);
    const double week = std::floor(static_cast<double>(roverTimeMs / GnssTime::kMillisecondsPerWeek));
    double t = week * GnssTime::kSecondsPerWeek + fieldMs / 1000.0 + extraSeconds;
    const double half = GnssTime::kSecondsPerWeek / 2.0;
    if (t - rover > half)
        t -= GnssTime::kSecondsPerWeek;
    else if (rover - t > half)
        t += GnssTime::kSecondsPerWeek;
    return t;
}

// The field is a time of day in Moscow time, so 3 hours come off and the leap seconds go on.
// Example with 18 leap seconds: field 0 gives -10,782 s; for a rover at second 75,618 of the day
// that is more than half a day behind, so a day is added and the result is 75,618 s. The rover
// time must be right to within half a day.
bool RTCM3_glonassEpochTime(std::uint64_t roverTimeMs, double fieldMs, std::int8_t leapSeconds,
                            double* epochTime) {
    // On this exit *epochTime is left unwritten, so callers must test the result before using it.
    if (leapSeconds == kLeapSecondsUnknownValue) return false;
    const double rover = std::floor(static_cast<double>(roverTimeMs) / 1000.0);
    const std::uint64_t msPerDay = GnssTime::kSecondsPerDay * 1000ull;
    const double day = static_cast<double>(roverTimeMs / msPerDay);
    double t = day * GnssTime::kSecondsPerDay + fieldMs / 1000.0 + leapSeconds -
               GnssTime::kGlonassMoscowOffsetSeconds;
    const double half = GnssTime::kSecondsPerDay / 2.0;
    if (t - rover > half)
        t -= GnssTime::kSecondsPerDay;
    else if (rover - t > half)
        t += GnssTime::kSecondsPerDay;
    *epochTime = t;
    return true;
}

// Number and kind come from the same macro argument, which keeps the two in step; storeLegacy
// derives the layout from the number and uses the kind for the enable check.
#define RTCM3_DEFINE_LEGACY_STORE(number)                                        \
    std::int32_t RTCM3StoreMT##number(DiffCorrContext* c, const std::uint8_t* p, \
                                      const DiffCorrStoreArgs& a) {              \
        return storeLegacy(c, p, a, number, RTCM3_MESSAGE_TYPE_##number);        \
    }
RTCM3_DEFINE_LEGACY_STORE(1001)
RTCM3_DEFINE_LEGACY_STORE(1002)
RTCM3_DEFINE_LEGACY_STORE(1003)
RTCM3_DEFINE_LEGACY_STORE(1004)
RTCM3_DEFINE_LEGACY_STORE(1009)
RTCM3_DEFINE_LEGACY_STORE(1010)
RTCM3_DEFINE_LEGACY_STORE(1011)
RTCM3_DEFINE_LEGACY_STORE(1012)
#undef RTCM3_DEFINE_LEGACY_STORE

std::int32_t RTCM3StoreMSM(DiffCorrContext* c, const std::uint8_t* p, const DiffCorrStoreArgs& a) {
    // The flag is the sole difference between the two MSM entry points.
    return storeMsm(c, p, a, false);
}
std::int32_t RTCM3StoreMSMGLO(DiffCorrContext* c, const std::uint8_t* p, const DiffCorrStoreArgs& a) {
    return storeMsm(c, p, a, true);
}
