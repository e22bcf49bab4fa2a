// Dual-frequency ionosphere estimate and base extrapolation.
#include "engine/filters/select/iono_estimate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/filters/select/sat_usability.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"

namespace {

constexpr std::int32_t kDefaultSmoothLen = 100;
// Sample limit per unit of smoothing length: the default length of 100 gives 90000, so the weight
// of a new code difference does not sink below 1/90000.
constexpr std::int32_t kCountLimitPerLen = 900;
constexpr double kKeepSingleFrequency = 15.0;        // s
constexpr double kRestartGap = 30.0;                 // s
constexpr double kRestartJump = 0.1;                 // m, geometry-free carrier
constexpr double kRestartVariance = 16.0;            // m^2
// Two signals of equal wavelength would make the divisor of k1 zero, and nearly equal ones would
// blow up the noise.
constexpr double kMinWavelengthDifference = 0.0065;  // m
// Stands for the time since the last update when there was none. It exceeds the 15 s limit, so a
// lone signal does not pass on an empty state.
constexpr double kNeverUpdated = 2e10;
constexpr std::uint8_t kModelMeasured = 5;
constexpr double kSameTime = 0.0001;                              // s
// The distance light travels in 1 ms, 299792.458 m. Kind 2 has twice that.
constexpr double kCodePeriod1 = kSpeedOfLightMps / 1000.0;        // m, range period of correction kind 1
constexpr double kCodePeriod2 = 2.0 * kSpeedOfLightMps / 1000.0;  // m, correction kind 2
// One more than the ring size, so the four places have been filled before a rate is formed.
constexpr int kMinRingSamples = 5;
constexpr int kRingSize = 4;
constexpr double kDopplerVarFactor = 163.0;
constexpr int kFirstBaseSlot = 160;

// present and sigType stay as they are, so later loops still meet the signal and must drop it by
// its unknown values.
void makeUnknown(SignalData* s) {
    s->code.value = UNKNOWN_VALUE;
    s->code.lockTime = -1;
    s->code.var = static_cast<float>(UNKNOWN_VALUE);
    s->phase.value = UNKNOWN_VALUE;
    s->phase.lockTime = -1;
    s->phase.var = static_cast<float>(UNKNOWN_VALUE);
    s->doppler.value = UNKNOWN_VALUE;
    s->doppler.lockTime = -1;
    s->doppler.var = static_cast<float>(UNKNOWN_VALUE);
}

constexpr std::uint32_t bitOf(int type) { return 1u << type; }

// The same rule as in checkDDFilterUsage: common types if 29 or 30 is among them, else the types
// of either receiver. Here the whole mask is returned, so it also limits the other BeiDou types.
std::uint32_t beidouMask(const SignalPresence& p) {
    const std::uint32_t c = p.bdsMask[0] & p.bdsMaskBase;
    return (c & (bitOf(29) | bitOf(30))) != 0 ? c : (p.bdsMask[0] | p.bdsMaskBase);
}

}  // namespace

// Takes the first permitted signal with code and the next one of clearly different wavelength,
// then smooths their code difference with the change of their carrier difference. The state
// carries the result from epoch to epoch, so calls for one satellite must come in time order. The
// caller scales smoothed by k1 to get the delay.
bool updateIonoEstimate(const SatFilterData* slot, double time, std::int32_t smoothLen, int /*svid*/,
                        std::uint32_t signalMask, IonoEstState* est) {
    const SignalData* first = nullptr;
    const SignalData* second = nullptr;
    bool carrierUnknown = false;
    for (const SignalData& s : slot->sig) {
        if (!signalEnabledForPositioning(s.sigType) || s.sigType >= 32 ||
            (signalMask & bitOf(s.sigType)) == 0 || s.present == 0 || s.code.value <= UNKNOWN_VALUE)
            continue;
        if (first == nullptr) {
            first = &s;
            carrierUnknown = s.phaseUnknown != 0;
        } else if (slot->nrSignals > 1 &&
                   std::fabs(s.wavelength - first->wavelength) > kMinWavelengthDifference) {
            second = &s;
            carrierUnknown = carrierUnknown || s.phaseUnknown != 0;
            break;
        }
    }
    est->sigType1 = first != nullptr ? first->sigType : kIonoCorrNoSignal;
    est->sigType2 = second != nullptr ? second->sigType : kIonoCorrNoSignal;
    const double dt = est->lastTime > 0.0 ? std::fabs(time - est->lastTime) : kNeverUpdated;
    // With one frequency, or a carrier marked unknown, the smoothed value is left as it was and
    // counts as good for 15 s after the last carrier step. Last updated at 100 s, it holds at 112
    // s and fails at 116 s.
    if (second == nullptr || carrierUnknown) return dt <= kKeepSingleFrequency && first != nullptr;

    const double varSum = static_cast<double>(first->code.var) + static_cast<double>(second->code.var);
    const double codeDiff = first->code.value - second->code.value;
    // The delay grows with the square of the wavelength, so the code difference is the delay on
    // the first signal times (1 - ratio of squares). For GPS L1 and L2 the ratio is about 1.647
    // and k1 about -1.546: a 4 m delay on L1 gives a difference of -2.588 m, and k1 turns that
    // back into 4 m.
    if (first->sigType != est->prevType1 || second->sigType != est->prevType2) {
        est->prevType1 = first->sigType;
        est->prevType2 = second->sigType;
        est->k1 = 1.0 / (1.0 - second->wavelength2 / first->wavelength2);
        est->k1Sq = est->k1 * est->k1;
        est->lambda1Sq = first->wavelength2;
    }
    const bool carriers = first->usable != 0 && second->usable != 0 && first->phase.value > UNKNOWN_VALUE &&
                          second->phase.value > UNKNOWN_VALUE;
    if (!carriers) {
        // A raw code difference: the smoothing starts again from it.
        est->count = 0;
        est->smoothed = codeDiff;
        est->var = kRestartVariance;
        return true;
    }
    // In metres, so range and clock errors cancel and the change between epochs is ionosphere
    // alone while both carriers stay locked.
    const double gf = first->wavelength * first->phase.value - second->wavelength * second->phase.value;
    // Formed in 64 bits, because 900 times a length above about 2.38 million no longer fits in 32.
    const std::int64_t limit = static_cast<std::int64_t>(kCountLimitPerLen) * smoothLen;
    if (est->count < limit) ++est->count;
    if (est->lastTime > 0.0) {
        // After a long gap, or a jump in the carrier difference such as a cycle slip makes, the
        // carrier no longer links the old value to the new epoch.
        if (dt > kRestartGap || std::fabs(gf - est->prevGf) > kRestartJump) {
            est->count = 0;
            est->smoothed = codeDiff;
            est->var = kRestartVariance;
        } else {
            const double w = 1.0 / est->count;
            // The ionosphere moves the carrier opposite to the code, hence the minus before the
            // carrier change. With count 4, smoothed 2.0, a carrier change of 0.02 and a code
            // difference of 2.4, the result is 1.98 * 0.75 + 0.25 * 2.4 = 2.085. count is at least
            // 1 here because it was raised above.
            est->smoothed = (est->smoothed - (gf - est->prevGf)) * (1.0 - w) + w * codeDiff;
            est->var = w * varSum;
        }
    } else {
        est->smoothed = codeDiff;
        est->var = kRestartVariance;
    }
    est->prevGf = gf;
    est->lastTime = time;
    return true;
}

void estimateRoverIonoDelays(PosFilterConfig* config, PosFilterAuxReceiver* aux,
                             PosFilterMeasEpoch* roverEpoch, SatFilterData* satFilterData,
                             SignalPresence* presence) {
    if (roverEpoch->valid == 0) return;
    const std::int32_t len = config->ionoSmoothLen;
    // A length of zero or below falls back to the default.
    const std::int32_t smoothLen =
        len >= 1 && len != std::numeric_limits<std::int32_t>::min() ? len : kDefaultSmoothLen;
    for (int b = 0; b < roverEpoch->nrSats && b < kPosFilterEpochSatellites; ++b) {
        PosFilterSatMeasEpoch& sat = roverEpoch->sat[b];
        // Cleared before the skips below, so no estimate of an earlier epoch remains valid.
        sat.usage[kGenKfMainSa].ionoB.valid = 0;
        sat.usage[kGenKfMainZd].ionoB.valid = 0;
        sat.usage[kGenKfAux1Zd].ionoB.valid = 0;
        const std::uint8_t slot = sat.satFilterSlot[0];
        if (slot == kFilterMeasNone || sat.svid >= kPosFilterIonoEstSvids) continue;
        std::uint32_t mask = 0xFFFFFFFFu;
        if (sat.constellation == CONSTELLATION_GALILEO) mask = selectGalileoSignalMask(presence);
        if (sat.constellation == CONSTELLATION_BEIDOU) mask = beidouMask(*presence);
        IonoEstState& est = aux->ionoEst[sat.svid];
        const bool ok = updateIonoEstimate(&satFilterData[slot], roverEpoch->timing.time, smoothLen, sat.svid,
                                           mask, &est);
        IonoCorr& b2 = sat.usage[kGenKfMainZd].ionoB;
        b2.valid = 0;
        b2.selected = 0;
        b2.sigType1 = est.sigType1;
        if (!ok) continue;
        b2.valid = 1;
        b2.sigType2 = est.sigType2;
        b2.time = roverEpoch->timing.time;
        b2.aux = 0.0f;
        b2.model = kModelMeasured;
        b2.pierce[0] = static_cast<float>(UNKNOWN_VALUE);
        b2.pierce[1] = static_cast<float>(UNKNOWN_VALUE);
        // The delay is k1 times the smoothed value, so the variance takes k1 squared: a restart
        // variance of 16 becomes about 38 m^2 for GPS L1 and L2.
        b2.variance = static_cast<float>(est.k1Sq * est.var);
        double delay = est.k1 * est.smoothed;
        // The stored delay refers to GPS L1. If the first signal has another wavelength, the ratio
        // of the squares converts it: 5 m on BeiDou B1I becomes about 4.91 m.
        if (est.lambda1Sq != kGpsL1WavelengthSquaredM2) delay *= kGpsL1WavelengthSquaredM2 / est.lambda1Sq;
        b2.delay = static_cast<float>(delay);
    }
}

double foldRangeDifference(int kind, double wavelength, std::int32_t corrKind, double difference,
                           double divisor) {
    double period = 0.0;
    if (kind == kBaseKindCode || kind == kBaseKindCarrier) {
        if (corrKind == kAmbKindMs1) period = kCodePeriod1;
        if (corrKind == kAmbKindMs2) period = kCodePeriod2;
        // Carrier values are in cycles, so the period must be too.
        if (kind == kBaseKindCarrier) period /= wavelength;
    }
    // Brings back a jump of one period: with kind 1 a code difference of 299000 m exceeds half the
    // period and becomes -792.458 m. For Doppler and other correction kinds the period is 0, and
    // the difference passes unchanged.
    if (std::fabs(difference) > period / 2.0) difference += difference > 0.0 ? -period : period;
    return difference / divisor;
}

double extrapolateValue(int kind, double wavelength, std::int32_t corrKind, double t, double baseTime,
                        double value, BaseSampleRing* ring, float* span, float* interval) {
    const double s = t - baseTime;
    *span = static_cast<float>(s);
    *interval = 0.0f;
    if (value <= kKnownAbove || ring->count < kMinRingSamples) {
        // The rate is forgotten too, so a later call at an unmoved base time cannot extrapolate
        // with one from before the break.
        ring->rate = UNKNOWN_VALUE;
        return UNKNOWN_VALUE;
    }
    // Place of the latest sample: a count of 6 gives index 1.
    const int i = (ring->count - 1) % kRingSize;
    const double dT = baseTime - ring->times[i];
    *interval = static_cast<float>(dT);
    // Guards the division below. When the base time has not moved past the latest sample, the last
    // known rate is used again.
    if (dT <= kSameTime) return ring->rate <= kKnownAbove ? UNKNOWN_VALUE : value + ring->rate * s;
    ring->rate = foldRangeDifference(kind, wavelength, corrKind, value - ring->values[i], dT);
    ring->lastTime = baseTime;
    // With 98 at the latest sample, 100 one second later and t half a second after that, the rate
    // is 2 and the result 101.
    return value + ring->rate * s;
}

void extrapolateBaseSignal(double t, EpochTimeBlock* baseTime, int svid, int freqIdx, SignalData* signal,
                           BaseHistory* history) {
    const int entry = svid * 2 + freqIdx;
    if (svid < 0 || freqIdx < 0 || freqIdx > 1 || entry >= kBaseHistoryEntries) return;
    BaseSampleRing* rings = history->rings[entry];
    double* out = history->output[entry];
    float span = 0.0f;
    float interval = 0.0f;
    const double base = baseTime->time;
    // Doppler goes first because the variance below needs the span it returns. The span is the
    // same in all three calls, but the interval kept at the end is that of the carrier call.
    signal->doppler.value =
        extrapolateValue(kBaseKindDoppler, signal->wavelength, signal->corrKind, t, base,
                         signal->doppler.value, &rings[kBaseRingDoppler], &span, &interval);
    const float sigma = static_cast<float>(getDiffCorrAgeFactor(span) * signal->wavelength);
    const float sigmaSq = sigma * sigma;
    signal->doppler.var = static_cast<float>(signal->doppler.var + kDopplerVarFactor * sigmaSq);
    signal->code.value = extrapolateValue(kBaseKindCode, signal->wavelength, signal->corrKind, t, base,
                                          signal->code.value, &rings[kBaseRingCode], &span, &interval);
    signal->phase.value = extrapolateValue(kBaseKindCarrier, signal->wavelength, signal->corrKind, t, base,
                                           signal->phase.value, &rings[kBaseRingCarrier], &span, &interval);
    // The carrier variance is replaced by the extrapolation error, whereas the Doppler variance
    // above grows by it and the code variance stays.
    signal->phase.var = sigmaSq;
    out[kBaseRingCarrier] = signal->phase.value;
    out[kBaseRingCode] = signal->code.value;
    out[kBaseRingDoppler] = signal->doppler.value;
    // checkDDFilterUsage reads this as the age of a moving base.
    baseTime->extrapSpan = span;
    baseTime->sampleInterval = interval;
}

void extrapolateBaseMeasurements(PosFilterConfig* config, const SatNavStore* satNavData,
                                 const RoverDopplerTable* roverDoppler, BaseHistory* history,
                                 double roverTime, double roverClockBias, PosFilterMeasEpoch* baseEpoch,
                                 SatFilterData* satFilterData) {
    if ((config->modeFlags & kModeMovingBase) == 0) return;
    // The clock bias is in metres: 299792.458 m moves the target time by 1 ms.
    const double t = roverTime + roverClockBias / kSpeedOfLightMps;
    if (baseEpoch->valid == 0)
        for (int i = kFirstBaseSlot; i < kPosFilterSatFilterSlots; ++i)
            std::memset(satFilterData[i].geometry, 0, sizeof satFilterData[i].geometry);
    int extrapolated = 0;
    for (int b = 0; b < baseEpoch->nrSats && b < kPosFilterEpochSatellites; ++b) {
        PosFilterSatMeasEpoch& block = baseEpoch->sat[b];
        const std::uint8_t slot = block.satFilterSlot[0];
        if (slot == kFilterMeasNone || slot >= kPosFilterSatFilterSlots) continue;
        bool frequencyTaken[2] = {false, false};
        for (int k = 0; k < kPosFilterSignalIndices; ++k) {
            SignalData& s = satFilterData[slot].sig[k];
            if (s.sigType < 0 || s.sigType >= SIGNAL_TYPE_COUNT) continue;
            const int freq = kSigToFreqIdxTable[s.sigType];
            if (freq < 0) continue;
            // getEph below loads into slot 0 of the block. Count and issue are put back after each
            // signal, because checkDDFilterUsage later reads them to decide on a load and to pick
            // the rover's matching ephemeris.
            const std::int32_t nrEph = block.nrEph;
            const std::uint16_t iode = block.ephSet[0].iode;
            if (s.present != 0 &&
                getEph(0, &block, satNavData, roverTime, 0, kAnyIode, config->ephOption, kDerivePreference) &&
                signalEnabledAndHealthy(config->ignoreHealth, s.sigType, block.ephSet[0].health[k]) &&
                s.phase.var > kKnownAbove) {
                const int entry = block.svid * 2 + freq;
                // The base Doppler is replaced by the rover's for the same satellite and
                // frequency. Its variance comes from the carrier variance, which must be read
                // before extrapolateBaseSignal overwrites it.
                s.doppler.value = roverDoppler->doppler[entry];
                s.doppler.var = static_cast<float>(s.phase.var * kDopplerVarFactor * s.wavelength2);
                if (std::fabs(t - baseEpoch->timing.time) >= config->maxCorrAge[1] || frequencyTaken[freq]) {
                    makeUnknown(&s);
                } else {
                    ++extrapolated;
                    extrapolateBaseSignal(t, &baseEpoch->timing, block.svid, freq, &s, history);
                }
                // Set for a signal that was too old as well. One that failed the checks above
                // leaves the frequency free for the next signal.
                frequencyTaken[freq] = true;
            }
            block.nrEph = nrEph;
            block.ephSet[0].iode = iode;
        }
    }
    if (extrapolated > 0) {
        // Moved only after the loop, since the age test and the extrapolation of every signal need
        // the original base time. If nothing was extrapolated, the epoch becomes invalid.
        baseEpoch->timing.time = t;
        baseEpoch->valid = 1;
    } else {
        baseEpoch->valid = 0;
    }
}
