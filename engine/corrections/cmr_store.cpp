// CMR and CMR+ store: the decoded observables of a CMR station assembled
// into its epochs, and the station position of the CMR location and of the
// CMR+ location record. Wire units of the CMR layout: pseudorange 1/8 L1
// cycle modulo one light-millisecond, carrier minus code and L2 carrier
// minus L1 code 1/256 cycle, L2 minus L1 range cm, clock offset 0.5 us,
// epoch time ms rolling over at 240 s; coordinates, antenna height and
// offsets mm. Decoded records are read from the payload with memcpy.
#include <cstring>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/cmr_codec.h"
#include "engine/corrections/cmrp_codec.h"
#include "engine/corrections/corrections_seams.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/corrections/rtk_epoch_assembly.h"
#include "engine/models/antenna_db.h"
#include "engine/navdecode/glo_decoder.h"
#include "engine/runtime/datum.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"

namespace {

constexpr std::int8_t kLeapSecondsUnknown = -128;
constexpr std::int64_t kEpochPeriodMs = 240000;  // CMR epoch time roll-over
constexpr double kClockOffsetUnitS = 0.5e-6;
constexpr double kClockOffsetUnitM = kSpeedOfLightMps * kClockOffsetUnitS;  // 149.896229 m
constexpr std::uint8_t kClockBiasValid = 3;
constexpr std::uint8_t kClockOffsetVersion = 3;  // older GPS versions count from -0.5 ms
constexpr std::int32_t kOldVersionClockShift = 1000;
constexpr double kOlderEpochS = -0.00001;  // at or before: an older epoch
constexpr double kNewEpochS = 0.001;       // beyond: a new epoch
constexpr double kPseudorangeUnitCycles = 0.125;
constexpr double kCarrierUnitCycles = 1.0 / 256.0;
constexpr double kL2RangeUnitM = 0.01;
constexpr double kMillimetre = 0.001;
constexpr float kRangeSigmaM = 0.1f;
constexpr float kPhaseSigmaM = 0.02f;
constexpr std::int32_t kRangeModuloOneMs = 1;  // rangeKind: modulo one light-millisecond
constexpr std::uint8_t kGpsPrnZero = 32;       // SV_PRN 0 is PRN 32
constexpr std::uint8_t kGlonassSvidOffset = kSvidGlonass.first - 1;
constexpr std::uint8_t kNoFrequencyNr = 255;
// SNR conversion to dB-Hz: L1 2 x SNR + 28 (non-zero SNR), L2 4 x L2_SNR.
constexpr float kL1SnrScale = 2.0f;
constexpr float kL1SnrOffset = 28.0f;
constexpr float kL2SnrScale = 4.0f;

std::uint64_t roverTimeOf(const DiffCorrStoreArgs& args) {
    return static_cast<std::uint64_t>(args.timeHigh) << 32 | args.timeLow;
}

// The position record the dispatcher passes (ECEF metres first), or unknown.
Xyz roverPositionOf(const DiffCorrStoreArgs& args) {
    if (args.position == nullptr) return Xyz();
    double v[3];
    std::memcpy(v, args.position, sizeof v);
    return Xyz(v[0], v[1], v[2]);
}

bool kindEnabled(const DiffCorrContext* context, std::uint32_t kind) {
    return kelcg::isEnabled(context->settings.cmrState.enable, kind);
}

// Steps shared by both location stores: the station with its position p
// (both reference points), the antenna height and the location fields.
BaseStation* storeLocation(DiffCorrContext* context, const DiffCorrStoreArgs& args, std::uint8_t station,
                           const Xyz& p, std::int16_t antennaHeight, std::int16_t east, std::int16_t north,
                           std::int32_t source) {
    const Xyz rover = roverPositionOf(args);
    BaseStation* base = getBaseStation(context, station, roverTimeOf(args), &rover, &p, kCorrTypeCmr);
    if (base == nullptr) return nullptr;
    BaseReferenceBlock block = base->reference;
    block.l1.point = p;
    block.l2.point = p;
    base->antennaHeight = antennaHeight * kMillimetre;
    setBasePosition(base, &block, source);
    base->arp = p;
    base->positionTime = base->assembly.time;
    base->locationEastOffset = east * kMillimetre;
    base->locationNorthOffset = north * kMillimetre;
    base->locationAntennaHeight = antennaHeight * kMillimetre;
    base->positionSource = source;
    base->positionValid = 1;
    base->nonPhysicalStation = 0;
    return base;
}

Xyz positionOf(std::int64_t x, std::int64_t y, std::int64_t z) {
    return Xyz(static_cast<double>(x) * kMillimetre, static_cast<double>(y) * kMillimetre,
               static_cast<double>(z) * kMillimetre);
}

// The epoch time (s) of an observables record on the rover's time scale,
// or false when GLONASS leap seconds are unknown. *clockOffset gets the
// offset in 0.5 us with the correction of older GPS versions.
bool epochTimeOf(const CMR_Observables& obs, std::uint64_t roverMs, std::int8_t leapSeconds,
                 double* epochTime, std::int32_t* clockOffset) {
    std::int64_t f = obs.EPOCH_TIME;
    *clockOffset = obs.CLOCK_OFFSET;
    if (obs.MESSAGE_TYPE == kCmrMessageGlonassObservables) {
        if (leapSeconds == kLeapSecondsUnknown) return false;
        f = ((f + leapSeconds * 1000LL) % kEpochPeriodMs + kEpochPeriodMs) % kEpochPeriodMs;
    } else if (obs.MESSAGE_TYPE == kCmrMessageGpsObservables && obs.VERSION_NUMBER < kClockOffsetVersion) {
        *clockOffset += kOldVersionClockShift;
    }
    const auto rover = static_cast<std::int64_t>(roverMs);
    std::int64_t k = rover / kEpochPeriodMs;
    if (rover % kEpochPeriodMs < f) --k;
    *epochTime = static_cast<double>(k * kEpochPeriodMs + f) * 0.001;
    if (obs.CLOCK_BIAS_VALIDITY == kClockBiasValid) *epochTime -= *clockOffset * kClockOffsetUnitS;
    return true;
}

// One block into the assembling set; false when it was skipped.
bool storeBlock(BaseMeasSet* set, const CMR_ObservablesBlock& block, std::uint8_t messageType,
                const SatNavStore* stores) {
    const bool glonass = messageType == kCmrMessageGlonassObservables;
    SVID svid = 0;
    std::uint8_t freqNr = 0;
    if (messageType == kCmrMessageGpsObservables) {
        svid = block.SV_PRN == 0 ? kGpsPrnZero : block.SV_PRN;
    } else if (glonass) {
        svid = static_cast<SVID>(block.SV_PRN + kGlonassSvidOffset);
        if (!kSvidGlonassSlots.contains(svid)) return false;
        freqNr = SatNav_GLOGetFrequencyNr(stores, svid, -1, nullptr);
        if (freqNr == kNoFrequencyNr || freqNr > GLONASS_CHANNEL_INDEX_MAX) return false;
    } else {
        return false;
    }

    // A full set or satellite (50 satellites, 7 slots) skips the block.
    BaseSatMeas* sat = getBaseSatMeas(set, svid, freqNr, 1);
    const SignalType l1Type = glonass ? (block.P_CODE_CA_CODE_FLAG ? SIGNAL_GLONASS_L1P : SIGNAL_GLONASS_L1CA)
                                      : (block.P_CODE_CA_CODE_FLAG ? SIGNAL_GPS_L1P : SIGNAL_GPS_L1CA);
    BaseSignalMeas* l1 = getBaseSignalMeas(sat, l1Type, 1);
    if (l1 == nullptr) return false;

    const double l1Wavelength = GetSignalWavelength(l1Type, freqNr);
    const double l1Cycles = block.CA_CODE_PSEUDO_RANGE * kPseudorangeUnitCycles;
    l1->flags = kBaseSignalPseudorange;
    l1->rangeKind = kRangeModuloOneMs;
    l1->rangeSigma = kRangeSigmaM;
    l1->pseudorange = l1Cycles * l1Wavelength;
    if (block.L1_PHASE_DATA_VALID == 1) {
        l1->flags |= kBaseSignalPhase;
        l1->phaseSigma = kPhaseSigmaM;
        l1->phase = l1Cycles - block.CARRIER_CODE * kCarrierUnitCycles;
        l1->phaseRange = l1->phase * l1Wavelength;
    } else {
        l1->phase = UNKNOWN_VALUE;
    }
    l1->lossOfContinuity = block.CYCLE_SLIP_COUNT;
    l1->cn0 = block.SNR != 0 ? kL1SnrScale * block.SNR + kL1SnrOffset : 0.0f;

    if (block.EXTENDED_L2_DATA_FOLLOWS != 1) return true;
    const CMR_L2Data& l2Data = block.L2_DATA;
    SignalType l2Type = SIGNAL_TYPE_NONE;
    if (glonass)
        l2Type = l2Data.P_CODE_X_CORRELATION ? SIGNAL_GLONASS_L2CA : SIGNAL_GLONASS_L2P;
    else if (l2Data.PHASE_FULL)
        l2Type = SIGNAL_GPS_L2P;
    BaseSignalMeas* l2 = l2Type != SIGNAL_TYPE_NONE ? getBaseSignalMeas(sat, l2Type, 1) : nullptr;
    if (l2 == nullptr) return true;

    const double l2Wavelength = GetSignalWavelength(l2Type, freqNr);
    l2->flags = 0;
    l2->rangeKind = kRangeModuloOneMs;
    if (l2Data.CODE_VALID == 1) {
        l2->flags |= kBaseSignalPseudorange;
        l2->rangeSigma = kRangeSigmaM;
        l2->pseudorange = l2Data.L2_RANGE_L1_RANGE * kL2RangeUnitM + l1->pseudorange;
    } else {
        l2->pseudorange = UNKNOWN_VALUE;
    }
    if (l2Data.PHASE_VALID == 1) {
        l2->flags |= kBaseSignalPhase;
        l2->phaseSigma = kPhaseSigmaM;
        l2->phase = l1->pseudorange / l2Wavelength - l2Data.L2_CARRIER_L1_CODE * kCarrierUnitCycles;
        l2->phaseRange = l2->phase * l2Wavelength;
    } else {
        l2->phase = UNKNOWN_VALUE;
    }
    l2->lossOfContinuity = l2Data.L2_CYCLE_SLIP;
    l2->cn0 = kL2SnrScale * l2Data.L2_SNR;
    return true;
}

}  // namespace

std::int32_t CMRStoreObservations(DiffCorrContext* context, const std::uint8_t* payload,
                                  const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !kindEnabled(context, CMR_OBSERVABLES)) return 0;
    CMR_Observables obs;
    std::memcpy(&obs, payload, sizeof obs);
    if (obs.NUMBER_OF_SVS == 0) return 0;

    const std::uint64_t roverMs = roverTimeOf(args);
    const Xyz rover = roverPositionOf(args);
    BaseStation* base = getBaseStation(context, obs.STATION_ID, roverMs, &rover, nullptr, kCorrTypeCmr);
    if (base == nullptr) return 0;

    double epochTime = 0.0;
    std::int32_t clockOffset = 0;
    if (!epochTimeOf(obs, roverMs, args.leapSeconds, &epochTime, &clockOffset)) return 0;

    RtkAssembly& a = base->assembly;
    const double diff = epochTime - a.time;
    if (diff <= kOlderEpochS) return 0;
    if (diff > kNewEpochS && a.closed == 0) {
        sufficientRTKMeasurements(roverMs, context, base);
        openNewEpoch(base);
    }
    a.time = epochTime;
    a.set.time = epochTime;
    a.closed = 0;

    a.set.clockRange = clockOffset * kClockOffsetUnitM;
    const int blocks = obs.NUMBER_OF_SVS < kCmrMaxBlocks ? obs.NUMBER_OF_SVS : kCmrMaxBlocks;
    for (int i = 0; i < blocks; ++i)
        storeBlock(&a.set, obs.OBSERVABLES_BLOCKS[i], obs.MESSAGE_TYPE, args.stores);
    return obs.NUMBER_OF_SVS;
}

std::int32_t CMRStoreLocation(DiffCorrContext* context, const std::uint8_t* payload,
                              const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr || !kindEnabled(context, CMR_LOCATION)) return 0;
    CMR_Location loc;
    std::memcpy(&loc, payload, sizeof loc);
    BaseStation* base =
        storeLocation(context, args, loc.STATION_ID, positionOf(loc.ECEF_X, loc.ECEF_Y, loc.ECEF_Z),
                      loc.ANTENNA_HEIGHT, loc.EAST_OFFSET, loc.NORTH_OFFSET, kBasePositionCmr);
    if (base == nullptr) return 0;
    if (loc.ANTENNA_TYPE != base->cmrAntennaId) {
        lookupAntennaByCMRId(loc.ANTENNA_TYPE, &base->antennaRecord);
        base->cmrAntennaId = loc.ANTENNA_TYPE;
    }
    // The antenna's L1 offsets (mm), negated, from the reference point.
    const AntennaFreqCal& l1 = base->antennaRecord.l1;
    const double enu[3] = {-l1.east * kMillimetre, -l1.north * kMillimetre, -l1.up * kMillimetre};
    GT_addEnuToXyz(kDatumWgs84, enu, &base->arp);
    return 0;
}

std::int32_t CMRPlusStoreLocation(DiffCorrContext* context, const std::uint8_t* payload,
                                  const DiffCorrStoreArgs& args) {
    if (context == nullptr || payload == nullptr) return 0;
    CMRP_Location loc;
    std::memcpy(&loc, payload, sizeof loc);
    storeLocation(context, args, loc.STATION_ID, positionOf(loc.ECEF_X, loc.ECEF_Y, loc.ECEF_Z),
                  loc.ANTENNA_HEIGHT, loc.EAST_OFFSET, loc.NORTH_OFFSET, kBasePositionCmrPlus);
    return 0;
}
