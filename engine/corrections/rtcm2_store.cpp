// RTCM 2 and FKP store: RTCM 10402.3 messages 1, 9, 31 (pseudorange
// corrections, table 4-4), 3 and 24 (station coordinates and antenna
// reference point, tables 4-5 and 4-36), 22 and 23 (extended station
// parameters and antenna type, tables 4-34 and 4-35), 15 (ionospheric
// delays, table 4-18), 18-21 (RTK observables and corrections, tables 4-28
// to 4-33) and the FKP linear GPS blocks of message 59, scaled and written
// into the station records.
#include "engine/corrections/rtcm2_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/corrections/fkp_decoder.h"
#include "engine/corrections/rtk_epoch_assembly.h"
#include "engine/navdecode/glo_decoder.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"navdatadecoder", "diffcorrprocess", -1};

namespace {

// Modified Z-count: 0.6 s per unit, 6000 units per hour (RTCM 10402.3 4.3.1).
constexpr double kZCountUnitS = 0.6;
constexpr double kZCountPerHour = 6000.0;
constexpr std::uint64_t kMsPerHour = 3600000;
constexpr double kHalfHourS = 1800.0;
constexpr double kHourS = 3600.0;
constexpr std::int8_t kLeapSecondsUnknown = -128;
// Types referred to UTC (GLONASS).
constexpr std::uint32_t kFirstUtcType = 31;
constexpr std::uint32_t kLastUtcType = 36;

// Code corrections: PRC 0.02 m or 0.32 m by the scale factor, RRC a tenth of it per s.
constexpr double kPrcFineScaleM = 0.02;
constexpr double kPrcCoarseScaleM = 0.32;
constexpr double kRrcPerPrcScale = 0.1;
constexpr std::int16_t kPrcUnusable = -32768;
constexpr std::int8_t kRrcUnusable = -128;
constexpr std::uint32_t kGpsPrnZero = 32;  // satellite id 0 stands for 32
constexpr int kGlonassCorrectionEntryOffset = 33;
constexpr std::uint8_t kGlonassIodMask = 0x7F;
constexpr int kGpsCorrectionSignal = SIGNAL_GPS_L1CA;
constexpr int kGlonassCorrectionSignal = SIGNAL_GLONASS_L1CA;

// Ionospheric delays of type 15.
constexpr double kIonoDelayScaleM = 0.01;
constexpr double kIonoRateScaleMps = 0.01 / 60.0;
constexpr std::int16_t kIonoRateUnusable = -8192;

// Station coordinates: type 3 0.01 m, type 24 0.0001 m; type 22 L1 deltas
// and phase-centre height 1/256 cm, L2 deltas 1/16 cm.
constexpr double kType3ScaleM = 0.01;
constexpr double kType24ScaleM = 0.0001;
constexpr double kType22L1ScaleM = 0.0000390625;
constexpr double kType22L2ScaleM = 0.000625;

// RTK entries: phase 1/256 cycle, of opposite sign on the wire; pseudorange 0.02 m.
constexpr double kPhaseScaleCycles = -1.0 / 256.0;
constexpr double kPseudorangeScaleM = 0.02;
constexpr float kPhaseSigmaM = 0.02f;
constexpr float kRangeSigmaM = 0.1f;
constexpr std::int32_t kRangeKindFull = 0;
constexpr std::int32_t kRangeKindCorrection = 3;
constexpr std::int32_t kRtkVersionRtcm21 = 21;
constexpr std::uint8_t kFrequencyL1 = 0;
constexpr std::uint8_t kFrequencyL2 = 2;
constexpr std::uint8_t kGlonassSvidOffset = kSvidGlonass.first - 1;
constexpr std::uint8_t kNoFrequency = 255;

std::uint64_t roverTimeMs(const DiffCorrStoreArgs& args) {
    return static_cast<std::uint64_t>(args.timeHigh) << 32 | args.timeLow;
}
const Xyz* roverPosition(const DiffCorrStoreArgs& args) { return static_cast<const Xyz*>(args.position); }

bool isEnabled(const DiffCorrContext* context, std::uint32_t kind) {
    return kelcg::isEnabled(context->settings.rtcm2State.enable, kind);
}

bool isUtcType(std::uint32_t type) { return type >= kFirstUtcType && type <= kLastUtcType; }

// The message time in s from a Z-count already referred to GPS time.
double hourAdjustedTime(double z, std::uint64_t roverMs) {
    const double hour = static_cast<double>(roverMs / kMsPerHour) * kHourS;
    const double u = static_cast<double>(roverMs % kMsPerHour) / 1000.0;
    if (z > (u + kHalfHourS) / kZCountUnitS) return z * kZCountUnitS + hour - kHourS;
    if (z < (u - kHalfHourS) / kZCountUnitS) return z * kZCountUnitS + hour + kHourS;
    return z * kZCountUnitS + hour;
}

// The Z-count referred to GPS time; false when the leap seconds are needed and unknown.
bool gpsZCount(bool utc, std::uint16_t zCount, std::int8_t leapSeconds, double* z) {
    *z = zCount;
    if (!utc) return true;
    if (leapSeconds == kLeapSecondsUnknown) return false;
    *z = std::fmod(leapSeconds / kZCountUnitS + *z, kZCountPerHour);
    if (*z < 0) *z += kZCountPerHour;
    return true;
}

template <class Record>
Record copyRecord(const std::uint8_t* payload) {
    Record r;
    std::memcpy(&r, payload, sizeof r);
    return r;
}

Xyz scaled(double x, double y, double z, double scale) { return Xyz(x * scale, y * scale, z * scale); }

Xyz sum(const Xyz& a, const Xyz& b) {
    if (!a.isValid() || !b.isValid()) return Xyz();
    return Xyz(a.x + b.x, a.y + b.y, a.z + b.z);
}

// Types 1, 9 and 31.
template <class Record>
std::int32_t storeCorrections(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args, std::uint32_t type, std::uint32_t kind) {
    if (context == nullptr || payload == nullptr) return 0;
    const bool variant = args.variant != 0 && type != 9;
    if (!variant && !isEnabled(context, kind)) return 0;
    const auto m = copyRecord<Record>(payload);
    const std::uint64_t rover = roverTimeMs(args);
    BaseStation* base = getBaseStation(context, m.REFERENCE_STATION_ID, rover, roverPosition(args), nullptr,
                                       variant ? kCorrTypeRtcmv : kCorrTypeRtcm2);
    if (base == nullptr) return 0;
    const std::int8_t leap = isUtcType(type) ? args.leapSeconds : kLeapSecondsUnknown;
    const double time = RTCM2MessageTime(type, m.MODIFIED_Z_COUNT, rover, leap);
    if (isUtcType(type)) {
        if (time == UNKNOWN_VALUE) return 0;
        const double roverS = static_cast<double>(rover) / 1000.0;
        if (time > roverS + leap) {
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected,
                           "TimeOfMeas %.3f in future (roverTime=%.3f)", time, roverS);
            return 0;
        }
    }
    const int count = std::min<int>(m.NO_OF_CORRECTIONS, std::size(m.CORRECTIONS));
    for (int i = 0; i < count; ++i) RTCM2StoreCorrection(base, time, type, m.CORRECTIONS[i]);
    if (type == 1) base->derivedCorrections = 0;
    return count;
}

// One RTK entry's values into its slot; false when the slot was emptied.
bool fillSlot(BaseSignalMeas* slot, const BaseSatMeas&, double wavelength, const RTCM2_Rtk18& e,
              const DiffCorrContext*) {
    slot->rangeKind = kRangeKindFull;
    slot->phase = e.CARRIER_PHASE * kPhaseScaleCycles;
    slot->flags |= kBaseSignalPhase;
    slot->phaseSigma = kPhaseSigmaM;
    slot->phaseRange = wavelength * slot->phase;
    slot->lossOfContinuity = e.CUMULATIVE_LOSS_OF_CONTINUITY;
    return true;
}
bool fillSlot(BaseSignalMeas* slot, const BaseSatMeas& sat, double, const RTCM2_Rtk19& e,
              const DiffCorrContext*) {
    if (e.PSEUDORANGE == 0) {
        initBaseSignalMeas(slot);
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "RTCM2 PRN=%2d R %20.4lf: Discarding zero PR", sat.svid, 0.0);
        return false;
    }
    slot->rangeKind = kRangeKindFull;
    slot->pseudorange = e.PSEUDORANGE * kPseudorangeScaleM;
    slot->rangeSigma = kRangeSigmaM;
    slot->flags |= kBaseSignalPseudorange;
    return true;
}
std::uint16_t correctionIod(std::uint8_t iod, std::uint8_t constellation) {
    return constellation != 0 ? static_cast<std::uint16_t>(iod & kGlonassIodMask) : iod;
}
bool fillSlot(BaseSignalMeas* slot, const BaseSatMeas&, double wavelength, const RTCM2_Rtk20& e,
              const DiffCorrContext*) {
    slot->rangeKind = kRangeKindCorrection;
    slot->phase = e.CARRIER_PHASE_CORRECTION * kPhaseScaleCycles;
    slot->flags |= kBaseSignalPhase;
    slot->phaseSigma = kPhaseSigmaM;
    slot->phaseRange = wavelength * slot->phase;
    slot->lossOfContinuity = e.CUMULATIVE_LOSS_OF_CONTINUITY;
    slot->iod = correctionIod(e.ISSUE_OF_DATA_TIME_OF_DAY, e.CONSTELLATION);
    return true;
}
bool fillSlot(BaseSignalMeas* slot, const BaseSatMeas&, double, const RTCM2_Rtk21& e,
              const DiffCorrContext* context) {
    double scale = e.PSEUDORANGE_SCALE;
    // RTCM 2.1 carries the pseudorange scale in the first flag bit.
    if (context->settings.rtkMessageVersion == kRtkVersionRtcm21)
        scale = e.RANGE_RATE_CORRECTION_FACTOR != 0 ? kPrcCoarseScaleM : kPrcFineScaleM;
    slot->rangeKind = kRangeKindCorrection;
    slot->pseudorange = -e.PSEUDORANGE_CORRECTION * scale;
    slot->rangeSigma = kRangeSigmaM;
    slot->flags |= kBaseSignalPseudorange;
    slot->iod = correctionIod(e.ISSUE_OF_DATA_TIME_OF_DAY, e.CONSTELLATION);
    return true;
}

// Types 18-21: the entries into the station's assembling epoch, then the
// epoch bookkeeping.
template <class Entry>
std::int32_t storeRtk(DiffCorrContext* context, const std::uint8_t* payload, const DiffCorrStoreArgs& args,
                      std::uint32_t type, std::uint32_t kind) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto m = copyRecord<RTCM2_Rtk<Entry>>(payload);
    const int count = std::min<int>(m.NO_OF_ENTRIES, std::size(m.DATA));
    const std::uint8_t constellation = count > 0 ? m.DATA[0].CONSTELLATION : 0;
    const RTCM2RtkHeader header{type, m.REFERENCE_STATION_ID, m.MODIFIED_Z_COUNT, m.GNSS_TIME_OF_MEASUREMENT,
                                constellation != 0};
    const std::uint64_t rover = roverTimeMs(args);
    double epochTime = UNKNOWN_VALUE;
    BaseStation* base =
        RTCM2StoreRTKInit(context, header, rover, args.leapSeconds, roverPosition(args), &epochTime);
    if (base == nullptr) return 0;
    const bool enabled = isEnabled(context, kind);
    const Entry* last = nullptr;
    std::int32_t stored = 0;
    for (int i = 0; i < count; ++i) {
        const Entry& e = m.DATA[i];
        if (e.CONSTELLATION != constellation) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Inconsistent constellation indication: %d <> %d",
                      e.CONSTELLATION, constellation);
            continue;
        }
        last = &e;
        if (!enabled) continue;
        BaseSatMeas* sat = nullptr;
        BaseSignalMeas* slot = RTCM2getRTKMeasSet(&base->assembly.set, args.stores, type, m.FREQUENCY,
                                                  {e.CODE, e.CONSTELLATION, e.SATELLITE_ID}, &sat);
        if (slot == nullptr) continue;
        if (fillSlot(slot, *sat, GetSignalWavelength(slot->signalType, sat->freqNr), e, context)) ++stored;
    }
    RtkAssembly& assembly = base->assembly;
    if ((last != nullptr && last->CONSTELLATION == 0) || assembly.closed != 0) assembly.time = epochTime;
    assembly.closed = 0;
    if (context->settings.rtkMessageVersion != kRtkVersionRtcm21) {
        assembly.multipleMessage = last != nullptr ? last->MULTIPLE_MESSAGE : 0;
        rtkMessageStored(rover, context, base);
    }
    return stored;
}

}  // namespace

double RTCM2MessageTime(std::uint32_t messageType, std::uint16_t zCount, std::uint64_t roverTimeMs,
                        std::int8_t leapSeconds) {
    double z = 0;
    if (!gpsZCount(isUtcType(messageType), zCount, leapSeconds, &z)) return UNKNOWN_VALUE;
    return hourAdjustedTime(z, roverTimeMs);
}

void RTCM2StoreCorrection(BaseStation* base, double time, std::uint32_t messageType,
                          const RTCM2_Dgnss& entry) {
    if (base == nullptr || entry.PRC == kPrcUnusable || entry.RRC == kRrcUnusable) return;
    const std::uint32_t n = entry.SATELLITE_ID == 0 ? kGpsPrnZero : entry.SATELLITE_ID;
    int index = static_cast<int>(n);
    Rtcm2CodeCorrection c{};
    if (isUtcType(messageType)) {
        if (n >= kGpsPrnZero) {
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected, "Buffer overflow: %u", n);
            return;
        }
        index = static_cast<int>(n) + kGlonassCorrectionEntryOffset;
        c.svid = static_cast<std::uint8_t>(n + kGlonassSvidOffset);
        c.signalType = kGlonassCorrectionSignal;
        c.iod = entry.ISSUE_OF_DATA & kGlonassIodMask;
        c.factor = 0;
    } else {
        c.svid = static_cast<std::uint8_t>(n);
        c.signalType = kGpsCorrectionSignal;
        c.iod = entry.ISSUE_OF_DATA;
        c.factor = GetSignalWavelengthSquared(SIGNAL_GPS_L1CA, 0);
    }
    const double scale = entry.SCALE_FACTOR == 1 ? kPrcCoarseScaleM : kPrcFineScaleM;
    c.time = time;
    c.pseudorangeCorrection = static_cast<float>(entry.PRC * scale);
    c.rangeRateCorrection = static_cast<float>(entry.RRC * scale * kRrcPerPrcScale);
    c.udre = entry.UDRE;
    base->codeCorrections[index] = c;
    base->codeCorrectionTime = time;
}

BaseStation* RTCM2StoreRTKInit(DiffCorrContext* context, const RTCM2RtkHeader& header,
                               std::uint64_t roverTimeMs, std::int8_t leapSeconds, const Xyz* roverPosition,
                               double* epochTime) {
    if (epochTime != nullptr) *epochTime = UNKNOWN_VALUE;
    if (context == nullptr) return nullptr;
    double z = 0;
    if (!gpsZCount(header.glonass, header.zCount, leapSeconds, &z)) return nullptr;
    const double time = header.timeOfMeasurementUs * 1e-6 + hourAdjustedTime(z, roverTimeMs);
    BaseStation* base =
        getBaseStation(context, header.stationId, roverTimeMs, roverPosition, nullptr, kCorrTypeRtcm2);
    if (base == nullptr) return nullptr;
    rtkEpochTime(roverTimeMs, time, context, base);
    if (epochTime != nullptr) *epochTime = time;
    return base;
}

BaseSignalMeas* RTCM2getRTKMeasSet(BaseMeasSet* set, const SatNavStore* stores, std::uint32_t messageType,
                                   std::uint8_t frequency, const RTCM2RtkEntry& entry, BaseSatMeas** sat) {
    if (sat != nullptr) *sat = nullptr;
    if (set == nullptr) return nullptr;
    const bool glonass = entry.constellation != 0;
    const bool pCode = entry.code != 0;
    SignalType signal = SIGNAL_TYPE_NONE;
    if (frequency == kFrequencyL1)
        signal = glonass ? (pCode ? SIGNAL_GLONASS_L1P : SIGNAL_GLONASS_L1CA) : SIGNAL_GPS_L1CA;
    else if (frequency == kFrequencyL2)
        signal = glonass ? (pCode ? SIGNAL_GLONASS_L2P : SIGNAL_GLONASS_L2CA)
                         : (pCode ? SIGNAL_GPS_L2P : SIGNAL_GPS_L2C);
    if (signal == SIGNAL_TYPE_NONE) {
        KEL_TRACE_ERROR(s_dbg, "Failed to determine the signal type: freq=%u, const=%u", frequency,
                        entry.constellation);
        return nullptr;
    }
    SVID svid = 0;
    std::uint8_t freqNr = 0;
    if (!glonass) {
        svid = static_cast<SVID>(entry.satelliteId == 0 ? kGpsPrnZero : entry.satelliteId);
    } else {
        svid = static_cast<SVID>(entry.satelliteId + kGlonassSvidOffset);
        if (svid == kSvidGlonassSlotUnknown) return nullptr;
        if (kSvidGlonassSlots.contains(svid)) {
            freqNr = stores != nullptr ? SatNav_GLOGetFrequencyNr(stores, svid, -1.0, nullptr) : kNoFrequency;
            if (freqNr == kNoFrequency) return nullptr;
        }
    }
    // An L1 GPS P-code value goes into the C/A slot only while that value is free there.
    if (!glonass && frequency == kFrequencyL1 && pCode) {
        const bool phaseType = messageType == 18 || messageType == 20;
        const std::uint8_t value = phaseType ? kBaseSignalPhase : kBaseSignalPseudorange;
        const BaseSignalMeas* taken = getBaseSignalMeas(getBaseSatMeas(set, svid, freqNr, 0), signal, 0);
        if (taken != nullptr && (taken->flags & value) != 0) return nullptr;
    }
    BaseSatMeas* found = getBaseSatMeas(set, svid, freqNr, 1);
    BaseSignalMeas* slot = getBaseSignalMeas(found, signal, 1);
    if (slot == nullptr) return nullptr;
    if (sat != nullptr) *sat = found;
    return slot;
}

std::int32_t RTCM2StoreMT1(DiffCorrContext* context, const std::uint8_t* payload,
                           const DiffCorrStoreArgs& args) {
    return storeCorrections<RTCM2_MT1>(context, payload, args, 1, RTCM2_MESSAGE_TYPE_1);
}

std::int32_t RTCM2StoreMT9(DiffCorrContext* context, const std::uint8_t* payload,
                           const DiffCorrStoreArgs& args) {
    return storeCorrections<RTCM2_MT9>(context, payload, args, 9, RTCM2_MESSAGE_TYPE_9);
}

std::int32_t RTCM2StoreMT31(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    return storeCorrections<RTCM2_MT31>(context, payload, args, 31, RTCM2_MESSAGE_TYPE_31);
}

std::int32_t RTCM2StoreMT3(DiffCorrContext* context, const std::uint8_t* payload,
                           const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const bool variant = args.variant != 0;
    if (!variant && !isEnabled(context, RTCM2_MESSAGE_TYPE_3)) return 0;
    const auto m = copyRecord<RTCM2_MT3>(payload);
    const Xyz p = scaled(m.ECEF_X, m.ECEF_Y, m.ECEF_Z, kType3ScaleM);
    BaseStation* base = getBaseStation(context, m.REFERENCE_STATION_ID, roverTimeMs(args),
                                       roverPosition(args), &p, variant ? kCorrTypeRtcmv : kCorrTypeRtcm2);
    if (base == nullptr) return 0;
    BaseReferenceBlock block = base->reference;
    block.l1.point = p;
    block.l2.point = p;
    setBasePosition(base, &block, kBasePositionRtcm2Type3);
    if (base->positionSource == kBasePositionRtcm2Type24) return 0;
    base->messagePosition = p;
    base->arp = sum(p, base->messageOffset);
    base->positionTime = base->assembly.time;
    base->positionSource = kBasePositionRtcm2Type3;
    base->positionValid = 1;
    base->nonPhysicalStation = 0;
    if (variant) writeBasesToNVData(context);
    return 1;
}

std::int32_t RTCM2StoreMT15(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const bool variant = args.variant != 0;
    if (!variant && !isEnabled(context, RTCM2_MESSAGE_TYPE_15)) return 0;
    const auto m = copyRecord<RTCM2_MT15>(payload);
    const std::uint64_t rover = roverTimeMs(args);
    BaseStation* base = getBaseStation(context, m.REFERENCE_STATION_ID, rover, roverPosition(args), nullptr,
                                       variant ? kCorrTypeRtcmv : kCorrTypeRtcm2);
    if (base == nullptr) return 0;
    const double time = RTCM2MessageTime(15, m.MODIFIED_Z_COUNT, rover, kLeapSecondsUnknown);
    const int count = std::min<int>(m.NO_OF_CORRECTIONS, std::size(m.CORRECTIONS));
    std::int32_t stored = 0;
    for (int i = 0; i < count; ++i) {
        const RTCM2_Type15& e = m.CORRECTIONS[i];
        const std::uint32_t n = e.SATELLITE_ID == 0 ? kGpsPrnZero : e.SATELLITE_ID;
        Rtcm2IonoCorrection* entry = nullptr;
        if (e.G == 0) {
            entry = &base->ionoGps[n];
        } else if (n >= kGpsPrnZero) {
            ExtError_trace(kExtErrorCategoryDiffCorr, kExtErrorDiffCorrRejected,
                           "T=%.f Invalid Satellite Id: %d", time, static_cast<int>(n));
            continue;
        } else {
            entry = &base->ionoGlonass[n - 1];  // slot n at entry n - 1, as the queries read it
        }
        entry->time = time;
        if (e.RATE_OF_CHANGE == kIonoRateUnusable) {
            entry->delay = UNKNOWN_VALUE;
        } else {
            entry->delay = e.DELAY * kIonoDelayScaleM;
            entry->rate = e.RATE_OF_CHANGE * kIonoRateScaleMps;
        }
        ++stored;
    }
    return stored;
}

std::int32_t RTCM2StoreMT18(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    return storeRtk<RTCM2_Rtk18>(context, payload, args, 18, RTCM2_MESSAGE_TYPE_18);
}

std::int32_t RTCM2StoreMT19(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    return storeRtk<RTCM2_Rtk19>(context, payload, args, 19, RTCM2_MESSAGE_TYPE_19);
}

std::int32_t RTCM2StoreMT20(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    return storeRtk<RTCM2_Rtk20>(context, payload, args, 20, RTCM2_MESSAGE_TYPE_20);
}

std::int32_t RTCM2StoreMT21(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    return storeRtk<RTCM2_Rtk21>(context, payload, args, 21, RTCM2_MESSAGE_TYPE_21);
}

std::int32_t RTCM2StoreMT22(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !isEnabled(context, RTCM2_MESSAGE_TYPE_22)) return 0;
    const auto m = copyRecord<RTCM2_MT22>(payload);
    BaseStation* base = getBaseStation(context, m.REFERENCE_STATION_ID, roverTimeMs(args),
                                       roverPosition(args), nullptr, kCorrTypeRtcm2);
    if (base == nullptr) return 0;
    const int n = m.NO_OF_DATA_WORDS;
    const Xyz d1 = scaled(m.L1_ECEF_DELTA_X, m.L1_ECEF_DELTA_Y, m.L1_ECEF_DELTA_Z, kType22L1ScaleM);
    const Xyz d2 =
        n >= 3 ? scaled(m.L2_ECEF_DELTA_X, m.L2_ECEF_DELTA_Y, m.L2_ECEF_DELTA_Z, kType22L2ScaleM) : d1;
    if (base->positionSource == kBasePositionRtcm2Type24) return 0;
    const bool height = n >= 2 && m.HEIGHT_INDICATOR == 0;
    const double heightM = m.PHASE_CENTER_HEIGHT * kType22L1ScaleM;
    BaseReferenceBlock block = base->reference;
    block.l1.offset = d1;
    block.l2.offset = d2;
    if (height) base->antennaHeight = heightM;
    setBasePosition(base, &block, kBasePositionRtcm2Type3);
    base->messageOffset = d1;
    base->arp = sum(base->messagePosition, d1);
    base->positionTime = base->assembly.time;
    if (height) base->locationAntennaHeight = heightM;
    if (n >= 3) {
        double* l2 = base->antennaRecord.l2.extra;
        l2[0] = d2.x - d1.x;
        l2[1] = d2.y - d1.y;
        l2[2] = d2.z - d1.z;
    }
    return 1;
}

std::int32_t RTCM2StoreMT23(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !isEnabled(context, RTCM2_MESSAGE_TYPE_23)) return 0;
    const auto m = copyRecord<RTCM2_MT23>(payload);
    BaseStation* base = getBaseStation(context, m.REFERENCE_STATION_ID, roverTimeMs(args),
                                       roverPosition(args), nullptr, kCorrTypeRtcm2);
    if (base == nullptr || base->positionSource != kBasePositionRtcm2Type24) return 0;
    char descriptor[sizeof m.ANTENNA_DESCRIPTOR + 1] = {};
    char serial[sizeof m.ANTENNA_SERIAL_NUMBER + 1] = {};
    std::memcpy(descriptor, m.ANTENNA_DESCRIPTOR, sizeof m.ANTENNA_DESCRIPTOR);
    std::memcpy(serial, m.ANTENNA_SERIAL_NUMBER, sizeof m.ANTENNA_SERIAL_NUMBER);
    setBaseAntenna(base, descriptor, m.SETUP_ID, serial);
    return 1;
}

std::int32_t RTCM2StoreMT24(DiffCorrContext* context, const std::uint8_t* payload,
                            const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !isEnabled(context, RTCM2_MESSAGE_TYPE_24)) return 0;
    const auto m = copyRecord<RTCM2_MT24>(payload);
    const Xyz p = scaled(static_cast<double>(m.ECEF_X), static_cast<double>(m.ECEF_Y),
                         static_cast<double>(m.ECEF_Z), kType24ScaleM);
    BaseStation* base = getBaseStation(context, m.REFERENCE_STATION_ID, roverTimeMs(args),
                                       roverPosition(args), &p, kCorrTypeRtcm2);
    if (base == nullptr) return 0;
    BaseReferenceBlock block;
    if (base->positionSource == kBasePositionRtcm2Type24)
        block = base->reference;
    else
        std::memset(static_cast<void*>(&block), 0, sizeof block);
    block.l1.point = p;
    block.l2.point = p;
    const bool height = m.HEIGHT_INDICATOR == 1;
    const double heightM = m.ANTENNA_HEIGHT * kType24ScaleM;
    if (height) base->antennaHeight = heightM;
    setBasePosition(base, &block, kBasePositionRtcm2Type24);
    base->arp = p;
    base->positionTime = base->assembly.time;
    base->positionSource = kBasePositionRtcm2Type24;
    base->positionValid = 1;
    base->nonPhysicalStation = 0;
    if (height) base->locationAntennaHeight = heightM;
    return 1;
}

std::int32_t storeFKP(DiffCorrContext* context, const std::uint8_t* payload, const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    const auto r = copyRecord<FKP_LinearGps>(payload);
    const std::uint64_t rover = roverTimeMs(args);
    BaseStation* base =
        getBaseStation(context, r.REFERENCE_STATION_ID, rover, roverPosition(args), nullptr, kCorrTypeRtcm2);
    if (base == nullptr) return 0;
    const double time = RTCM2MessageTime(59, r.MODIFIED_Z_COUNT, rover, kLeapSecondsUnknown);
    const std::uint32_t blocks = std::min<std::uint32_t>(r.NO_OF_BLOCKS, kFkpMaxBlocks);
    std::uint32_t k = 0;
    for (std::uint32_t bit = 0; bit < 32 && k < blocks; ++bit) {
        if ((r.SAT_ID >> bit & 1u) == 0) continue;
        const FKP_LinearGpsBlock& b = r.BLOCKS[k++];
        FkpCorrection& entry = base->fkp[bit + 1];  // GPS PRN bit + 1
        entry.time = time;
        entry.iod = b.IOD;
        entry.n0 = b.N0_SCALED;
        entry.ni = b.NI_SCALED;
        entry.e0 = b.E0_SCALED;
        entry.ei = b.EI_SCALED;
    }
    return static_cast<std::int32_t>(k);
}
