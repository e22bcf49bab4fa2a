// QA filter state upkeep, satellite filter and thermal noise of the MAIN DD
// measurements.
#include "engine/filters/qa/qa_filter.h"

#include <algorithm>
#include <cmath>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/qa/qa_filter_table.h"
#include "engine/filters/qa/qa_statistics.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

// Estimates how noisy the carrier measurements of each satellite are and keeps the results in
// QAFilterState for the getters. QAFilter_run drives an epoch: elevations are refreshed first,
// because both the satellite filter and the thermal noise evaluate their curves at them. The
// satellite filter works on the carrier difference of slot 1 and couples two estimators: the noise
// level removes the change predicted by the rate filter, and the rate filter loosens its
// measurement variance when the noise ratio is high. Epoch times, links and carrier differences
// must be in place before the run. Missing values travel as -2e10 rather than as errors.
static dbg_module_t s_dbgSatFilter = {"qafilter", "satfilter", -1};
static dbg_module_t s_dbgPrintSatFilter = {"rtk2printfilter", "qasatfilter", -1};

namespace {

constexpr std::int64_t kMaxElevationAgeMs = 600000;
// m^2; the QA statistics are pinned to this value, one digit shorter than
// kGpsL1WavelengthSquaredM2 (a different double).
constexpr double kGpsL1WavelengthSqQa = 0.0362116819070911;
constexpr double kConstellationFactor = 2.5;  // GPS and GLONASS
constexpr float kMaxNoiseRatio = 5.0f;
constexpr double kMaxRateDt = 300.0;  // s
constexpr double kMaxUpdateDt = 5.0;  // s
constexpr double kMinElevation = 10.0;
constexpr double kMaxElevRate = 0.02;  // deg/s
constexpr double kMaxPredObs = 12.0;
constexpr double kRateGate = 5.0;  // sigma
constexpr int kSatFilterSlot = 1;
constexpr int kSatLineChars = 120;

bool isGps(int svid) { return kSvidGps.contains(svid); }
bool isGlonass(int svid) { return kSvidGlonass.contains(svid); }

// The range test guards the table lookup, and a negative group means that the type has no curve.
// Every group number in the table must be a valid index into the curves passed with it.
double curveOf(const std::int8_t* groups, const QaElevationCurve* curves, int signalType, double el,
               double missing) {
    if (signalType < 0 || signalType >= SIGNAL_TYPE_COUNT || groups[signalType] < 0) return missing;
    return qaEvaluateCurve(curves[groups[signalType]], el);
}

double square(double v) { return v * v; }

// Rate-filter step of SatFilter_run.
void rateFilterStep(QAReceiverBlock& r, std::uint8_t svid, int t, double el, double dt, double e,
                    bool phaseOk) {
    QARateFilter& rate = r.rate;
    // A filter that has not yet accepted an observation is restarted on each call, so nothing
    // builds up before the first accepted update.
    if (rate.valid == 0 || std::fabs(dt) > kMaxRateDt) {
        SatFilter_resetRateFilter(&rate);
    } else {
        // One propagation step per rounded second: dt = 2.4 gives two steps, dt = 0.4 none. A
        // reset inside a step ends the loop, since the start values need no further ageing.
        const long n = std::lround(std::fabs(dt));
        for (long k = 0; k < n; ++k)
            if (!SatFilter_propagateRateFilter(&rate)) break;
    }
    if (phaseOk && std::fabs(dt) <= kMaxUpdateDt && el > kMinElevation && isKnownValue(r.elevRate)) {
        const double absRate = std::fabs(r.elevRate);
        if (absRate > 0.0 && absRate < kMaxElevRate && e != 0.0) {
            // Carrier change in mm, divided by e to give a rate in mm/s at the GPS L1 frequency.
            // With e = -0.647, a change of 0.001 m gives y = 1.55.
            const double y = -1000.0 * r.carrierDiff / e;
            // y is the change divided by e, so its variance is divided by e squared.
            double variance = 2.0 * SatFilter_elevModelScale(t, el) * SatFilter_elevModelA(t, el) / (e * e);
            // Doubles the sigma of a noisy satellite. The noise-level step runs first in
            // SatFilter_run, so the ratio is already the one of this sample.
            if (r.noiseRatio > 3.0f) variance *= 4.0;
            SatFilter_updateRateFilter(&rate, el, r.elevRate, y, variance);
        } else {
            KEL_TRACE_AS(s_dbgSatFilter, KEL_LEVEL_DETAIL0, "Kel::Nav::SatFilter_run",
                         "ANT%d PRN%02u bad elevRate %.5g", 1, static_cast<unsigned>(svid), r.elevRate);
        }
    }
    // Stamped even when the update was skipped, so that the same sample is not processed twice.
    r.rateTime = r.obsTime;
}

// Noise-level step of SatFilter_run.
void noiseLevelStep(QAReceiverBlock& r, int t, double el, double dt, double e, bool phaseOk) {
    // varInit stays 0 until a measurement is accepted; until then each new sample starts again
    // from the elevation model.
    if (r.varInit == 0) {
        r.noiseVar = r.modelVar;
        r.noiseVarP = 25.0 * SatFilter_elevModelB(t, el);
        r.normSq = UNKNOWN_VALUE_F;
    } else {
        // Random-walk growth: the uncertainty rises with the elapsed time, so a longer gap gives
        // the next measurement more weight.
        r.noiseVarP += std::fabs(dt) * square(SatFilter_growthRate(t, el));
    }
    if (phaseOk && std::fabs(dt) <= kMaxUpdateDt && el > kMinElevation) {
        // predObs is a rate with the sign of y, so adding predObs * e cancels the predicted part
        // of the change. Without a valid rate filter the whole change counts as noise.
        const double o = r.rate.valid != 0 ? r.rate.predObs * e : 0.0;
        // Half the squared residual in mm^2, because the difference of two equally noisy samples
        // has twice the variance of one. A residual of 4 mm gives z = 8.
        const double z = 0.5 * square(1000.0 * r.carrierDiff + o);
        const double u = SatFilter_elevModelScale(t, el);
        const double v = SatFilter_elevModelB(t, el);
        r.varInit = 1;
        // Scalar Kalman update in information form. The gain uses the variance just updated, so
        // the order matters. With u = 1, v = 4 and a prior variance of 4, noiseVarP becomes 2 and
        // k 0.5; a level of 2 and z = 8 then give 5.
        r.noiseVarP = 1.0 / (u * u / v + 1.0 / r.noiseVarP);
        const double k = r.noiseVarP * u / v;
        r.normSq = static_cast<float>(z / u);
        r.noiseVar = (1.0 - k * u) * r.noiseVar + k * z;
    }
    const double modelVar = r.modelVar;
    // w is 156.25 times the model variance, a sigma of 12.5 model sigmas, which is exactly the
    // ratio limit of 5 (12.5 / 2.5). If the previous ratio was below 2, a level between 0.36 w and
    // w is cut to 0.36 w, which is a ratio of 3.
    const double w = kConstellationFactor * kConstellationFactor * 25.0 * modelVar;
    if (r.noiseVar > w)
        r.noiseVar = w;
    else if (r.noiseRatio != UNKNOWN_VALUE_F && r.noiseRatio < 2.0f && r.noiseVar > 0.36 * w)
        r.noiseVar = 0.36 * w;
    // A noise variance of 25 times the model variance gives sqrt(25) / 2.5 = 2.
    r.noiseRatio =
        std::min(static_cast<float>(std::sqrt(r.noiseVar / modelVar) / kConstellationFactor), kMaxNoiseRatio);
    r.varTime = r.obsTime;
}

// Thermal noise of the band entries of one receiver block at El degrees.
void thermalNoiseOfBlock(QAReceiverBlock& r, double el) {
    for (QABandEntry& b : r.band) {
        // An entry without a time keeps the variances it had.
        if (b.time == kQaNoTime) continue;
        const int t = b.signalType;
        const bool typed = t >= 0 && t < SIGNAL_TYPE_COUNT;
        if (typed && kQaThermalFirstGroup[t] >= 0) {
            const int g = kQaThermalFirstGroup[t];
            b.codeVar = square(qaEvaluateCurve(kQaThermalCode[g], el));
            // The carrier curve is a sigma in mm; 1e-6 turns its square into m^2.
            b.phaseVar = square(qaEvaluateCurve(kQaThermalCarrier[g], el)) * 1e-6;
        } else if (t == SIGNAL_GPS_L2P) {
            // g is the variance of the second-minus-first difference in m^2, and the formulas
            // split it so that it is preserved. A correlation of 0.5 gives h = 0.25, hence 1.333 g
            // here and 0.333 g on the first frequency; with a covariance of 0.333 g the difference
            // again has variance g.
            const double g = SatFilter_elevModelA(t, el) * 1e-6;
            const double h = square(QAThermalNoise_correlation(t, el));
            b.phaseVar = g / (1.0 - h);
            b.phaseCov = UNKNOWN_VALUE;
            if (r.linkL1 != nullptr) {
                r.linkL1->phaseVar = h * g / (1.0 - h);
                // The covariance holds only for two samples of the same time; otherwise it stays
                // at the marker set above.
                if (r.linkL1->time == b.time) b.phaseCov = r.linkL1->phaseVar;
            }
        } else if (typed && kQaCorrelationGroup[t] >= 0) {
            const double g = SatFilter_elevModelA(t, el) * 1e-6;
            const double f = QAThermalNoise_correlation(t, el);
            // Here the two signals are treated as uncorrelated, so the shares simply add up to g:
            // f = 0.3 gives 0.7 g and 0.3 g.
            b.phaseVar = (1.0 - f) * g;
            if (r.linkL1 != nullptr) r.linkL1->phaseVar = f * g;
            b.phaseCov = 0.0;
        } else {
            b.codeVar = b.phaseVar = b.phaseCov = UNKNOWN_VALUE;
        }
    }
}

// The receiver block of a getter's key; null when the key fails.
const QAReceiverBlock* blockOf(const QAFilterState& qa, int slot, std::uint8_t svid) {
    const int i = qaSatIndexFromSvid(svid);
    if (slot < 0 || slot >= kQaReceiverSlots || i < 0) return nullptr;
    return &qa.sat[i].slot[slot];
}

const QABandEntry* bandOf(const QAReceiverBlock* block, int signalType) {
    const int band = qaBandFromSignalType(signalType);
    return block != nullptr && band >= 0 ? &block->band[band] : nullptr;
}

}  // namespace

bool qaLinksCurrent(const QAReceiverBlock& block, std::uint32_t time) {
    return block.linkL1 != nullptr && block.linkL2 != nullptr && block.linkL1->lockStatus == 0 &&
           block.linkL2->lockStatus == 0 && block.linkL1->time == time && block.linkL2->time == time;
}

void QAFilter_run(QAFilterState* qa, const PosFilterState& state, int filterIdx, double baselineLength) {
    if (filterIdx != kGenKfMainDd) return;
    QAState_update(qa, state, filterIdx);
    SatFilter_run(qa);
    QAThermalNoise_run(qa);
    // The times are in ms, so 345000 triggers the statistic and 345200 does not. The "no time"
    // value leaves a remainder of 295 and never triggers it.
    if (qa->epochTime[0] % 1000u == 0) QASdi_run(qa, baselineLength);
}

void QAState_update(QAFilterState* qa, const PosFilterState& state, int filterIdx) {
    const FilterData& f = state.filterData[filterIdx];
    if (f.solType != kPosFilterNoSolType) {
        for (const FilterMeas* m = f.measHead; m != nullptr; m = m->next) {
            const int i = qaSatIndexFromSvid(m->svid);
            if (i < 0) continue;
            const std::uint8_t ends[2][2] = {{m->satFilterSlot, m->ephSlot},
                                             {m->satFilterSlot2, m->ephSlot2}};
            // k is both the end of the measurement and the receiver slot: 0 for the rover, 1 for
            // the base.
            for (int k = 0; k < 2; ++k) {
                if (ends[k][0] >= kPosFilterSatFilterSlots || ends[k][1] >= kPosFilterEphSlots) continue;
                const double rad = state.satFilterData[ends[k][0]].geometry[ends[k][1]].elevation;
                if (!isKnownValue(rad)) continue;
                QAReceiverBlock& r = qa->sat[i].slot[k];
                const std::uint32_t t = qa->epochTime[k];
                // A satellite appears once per measured signal, but only its first node of an
                // epoch may write. A second one would make dt zero in the rate below.
                if (r.elevTime == t) continue;
                const double e = rad * kRadiansToDegrees;
                if (r.elevTime != kQaNoTime && isKnownValue(r.elevation)) {
                    const double dt = static_cast<double>(qaTowDiffMs(t, r.elevTime)) / 1000.0;
                    // From 45.00 to 45.01 degrees in 2 s is 0.005 deg/s. The first sample after a
                    // drop leaves the rate unknown.
                    r.elevRate = (e - r.elevation) / dt;
                }
                r.elevation = e;
                r.elevTime = t;
            }
        }
    }
    // Runs even when the filter itself is not running, so old elevations still expire.
    for (int k = 0; k < kQaReceiverSlots; ++k) {
        const std::uint32_t t = qa->epochTime[k];
        if (t == kQaNoTime) continue;
        for (QASatEntry& s : qa->sat) {
            QAReceiverBlock& r = s.slot[k];
            if (r.elevTime == kQaNoTime) continue;
            if (std::llabs(qaTowDiffMs(t, r.elevTime)) > kMaxElevationAgeMs) {
                // The time is dropped with the values; otherwise the next sample would form a rate
                // across the gap.
                r.elevation = r.elevRate = UNKNOWN_VALUE;
                r.elevTime = kQaNoTime;
            }
        }
    }
}

bool SatFilter_run(QAFilterState* qa) {
    bool changed = false;
    const std::uint32_t epoch = qa->epochTime[kSatFilterSlot];
    for (QASatEntry& s : qa->sat) {
        QAReceiverBlock& r = s.slot[kSatFilterSlot];
        if (!isGps(s.svid) && !isGlonass(s.svid)) continue;
        // The first-frequency link gives the wavelength of the carrier
        // difference: without it the entry is skipped.
        if (r.linkL2 == nullptr || r.linkL2->signalType == 255 || r.linkL1 == nullptr ||
            !isKnownValue(r.elevation))
            continue;
        const int t = r.linkL2->signalType;
        const double el = r.elevation;
        // When this is false the two steps still run, but only age their estimates and take no
        // measurement.
        const bool phaseOk = isKnownValue(r.carrierDiff) && qaLinksCurrent(r, epoch);
        // Without an earlier sample one second is assumed, which keeps e away from zero.
        double dt = 1.0;
        if (r.obsTime != kQaNoTime && r.varTime != kQaNoTime)
            dt = static_cast<double>(qaTowDiffMs(r.obsTime, r.varTime)) / 1000.0;
        const double l1 = r.linkL1->wavelength;
        const double l2 = r.linkL2->wavelength;
        // Ionospheric delay grows with the squared wavelength, so e scales an L1 delay rate to the
        // change of the carrier difference over dt. For GPS L1 and L2 one second gives 1 - 1.647 =
        // -0.647.
        const double e = (l1 * l1 - l2 * l2) / kGpsL1WavelengthSqQa * dt;
        // Has to be set before the noise-level step, which starts from it and limits the level by
        // it.
        r.modelVar = static_cast<float>(SatFilter_elevModelA(t, el));
        // Each step has its own time stamp, so each handles a sample once. The noise level goes
        // first and uses the prediction left by the previous rate update.
        if (r.obsTime != r.varTime) {
            noiseLevelStep(r, t, el, dt, e, phaseOk);
            changed = true;
        }
        if (r.obsTime != r.rateTime) {
            rateFilterStep(r, s.svid, t, el, dt, e, phaseOk);
            changed = true;
        }
    }
    if (changed) QAState_printSatFilter(*qa);
    return changed;
}

double SatFilter_elevModelA(int signalType, double elevationDeg) {
    // Squaring turns the missing marker into 4e20, so a type without a curve acts as an extremely
    // large variance.
    return square(curveOf(kQaModelAGroup, kQaModelA, signalType, elevationDeg, UNKNOWN_VALUE));
}

double SatFilter_elevModelB(int signalType, double elevationDeg) {
    return square(curveOf(kQaModelBGroup, kQaModelB, signalType, elevationDeg, UNKNOWN_VALUE));
}

double SatFilter_elevModelScale(int signalType, double elevationDeg) {
    return curveOf(kQaScaleGroup, kQaScale, signalType, elevationDeg, UNKNOWN_VALUE);
}

double SatFilter_growthRate(int signalType, double elevationDeg) {
    // Shares the group table of model B, so the growth-rate curves must keep the same order as the
    // model B curves.
    return curveOf(kQaModelBGroup, kQaGrowthRate, signalType, elevationDeg, UNKNOWN_VALUE);
}

void SatFilter_resetRateFilter(QARateFilter* rate) {
    rate->valid = 0;
    rate->x0 = 3.0;
    rate->x1 = 0.0;
    rate->lastObs = UNKNOWN_VALUE_F;
    rate->predObs = 0.0;
    rate->P00 = 100.0;
    rate->P01 = 0.0;
    rate->P11 = 100.0;
}

bool SatFilter_propagateRateFilter(QARateFilter* rate) {
    rate->x0 += 0.001 * rate->x1;
    // P00 reads P01 and P11 as they were before this step, so it has to be advanced first. The
    // added constants are the process noise for 1e-4 per step: 1e-4 * 0.001^2 / 3 here and 1e-4 *
    // 0.001 / 2 in P01.
    rate->P00 += 0.001 * rate->P01 + 0.001 * (rate->P01 + 0.001 * rate->P11) + 3.3333333333333335e-11;
    rate->P11 += 1e-4;
    rate->P01 += 0.001 * rate->P11 + 5.0000000000000004e-8;
    // A reset filter sits exactly at 100, so one step without an update brings it back to the
    // start values.
    if (rate->P11 > 100.0) {
        SatFilter_resetRateFilter(rate);
        return false;
    }
    return true;
}

void SatFilter_updateRateFilter(QARateFilter* rate, double elevationDeg, double elevRate, double y,
                                double variance) {
    // Broadcast-model obliquity factor with the elevation in semicircles: h1 scales the vertical
    // rate x1, and h2 is the factor's time derivative in mm per m, applied to the delay x0. At 30
    // degrees and 0.005 deg/s, h1 is 1.767 and h2 is -0.176, so x0 = 3 and x1 = 0 predict -0.53
    // mm/s.
    const double x = 0.53 - elevationDeg / 180.0;
    const double h1 = 1.0 + 16.0 * x * x * x;
    const double h2 = -0.26666666666666666 * x * x * elevRate * 1000.0;
    const double nu = y - (rate->x0 * h2 + rate->x1 * h1);
    const double s =
        std::sqrt(rate->P00 * h2 * h2 + 2.0 * rate->P01 * h1 * h2 + rate->P11 * h1 * h1 + variance);
    const double detP = rate->P00 * rate->P11 - rate->P01 * rate->P01;
    // A type without a scale curve yields a negative variance and fails here, as does a NaN from
    // the square root, since comparisons with NaN are false. The state then stays as it was.
    if (std::fabs(nu / s) < kRateGate && detP > 0.0 && variance > 0.0) {
        // Information form: J = P^-1 + H^T H / R, P = J^-1.
        const double j00 = rate->P11 / detP + h2 * h2 / variance;
        const double j01 = -rate->P01 / detP + h2 * h1 / variance;
        const double j11 = rate->P00 / detP + h1 * h1 / variance;
        const double detJ = j00 * j11 - j01 * j01;
        if (detJ > 0.0) {
            rate->valid = 1;
            // Inverting the 2 x 2 matrix swaps the diagonal terms. The gains below need this
            // updated P, because K = P H^T / R does not hold for the prior one.
            rate->P00 = j11 / detJ;
            rate->P01 = -j01 / detJ;
            rate->P11 = j00 / detJ;
            const double k0 = (rate->P00 * h2 + rate->P01 * h1) / variance;
            const double k1 = (rate->P01 * h2 + rate->P11 * h1) / variance;
            rate->x0 += k0 * nu;
            rate->x1 += k1 * nu;
            rate->predObs = rate->x0 * h2 + rate->x1 * h1;
        }
    }
    // Reached after a rejected observation too: predObs then keeps its previous value, while
    // lastObs still records the rejected y.
    rate->predObs = std::clamp(rate->predObs, -kMaxPredObs, kMaxPredObs);
    rate->lastObs = static_cast<float>(y);
}

void QAThermalNoise_run(QAFilterState* qa) {
    for (QASatEntry& s : qa->sat) {
        if (s.svid == kQaNoSvid) continue;
        // A slot without elevation or second-frequency link is passed over, and its bands keep
        // their earlier variances.
        for (QAReceiverBlock& r : s.slot)
            if (isKnownValue(r.elevation) && r.linkL2 != nullptr) thermalNoiseOfBlock(r, r.elevation);
    }
}

double QAThermalNoise_correlation(int signalType, double elevationDeg) {
    return curveOf(kQaCorrelationGroup, kQaCorrelation, signalType, elevationDeg, UNKNOWN_VALUE);
}

void QAFilter_getNoiseVariances(const QAFilterState& qa, int slot, std::uint8_t svid, int typeA, int typeB,
                                double* a, double* b) {
    const QAReceiverBlock* r = blockOf(qa, slot, svid);
    const QABandEntry* ea = bandOf(r, typeA);
    // The two keys fail independently: an unknown type B leaves the value for A intact.
    const QABandEntry* eb = bandOf(r, typeB);
    *a = ea != nullptr ? ea->noiseVar : UNKNOWN_VALUE;
    *b = eb != nullptr ? eb->noiseVar : UNKNOWN_VALUE;
}

void QAThermalNoise_getVariances(const QAFilterState& qa, int slot, std::uint8_t svid, int typeF, int typeG,
                                 double* codeVarF, double* phaseVarF, double* phaseVarG, double* phaseCovG) {
    const QAReceiverBlock* r = blockOf(qa, slot, svid);
    const QABandEntry* f = bandOf(r, typeF);
    // phaseCov is computed on the second-frequency entry, not on the first, so G has to be the
    // second-frequency type.
    const QABandEntry* g = bandOf(r, typeG);
    *codeVarF = f != nullptr ? f->codeVar : UNKNOWN_VALUE;
    *phaseVarF = f != nullptr ? f->phaseVar : UNKNOWN_VALUE;
    *phaseVarG = g != nullptr ? g->phaseVar : UNKNOWN_VALUE;
    *phaseCovG = g != nullptr ? g->phaseCov : UNKNOWN_VALUE;
}

void QAState_printSatFilter(const QAFilterState& qa) {
    // The level mask is tested first, so the table costs almost nothing while the trace is off.
    if ((g_dbgLevelMask & KEL_LEVEL_DETAIL0) == 0 || dbg_ResolveModule(s_dbgPrintSatFilter) != 1 ||
        inTimeWindow() == 0)
        return;
    // Per satellite of slot 1: system and SVID; elevation, elevation rate
    // (mdeg/s) and model sigma; noise sigma and ratio; normalised squared
    // innovation; the rate filter's predicted observation.
    for (const QASatEntry& s : qa.sat) {
        if (s.svid == kQaNoSvid) continue;
        const QAReceiverBlock& r = s.slot[kSatFilterSlot];
        char text[kSatLineChars];
        char* cursor = text;
        int room = kSatLineChars;
        rtk2UtilsPrintf(&cursor, &room, "   %s %02u", isGps(s.svid) ? "GPS" : "GLO",
                        static_cast<unsigned>(s.svid));
        if (isKnownValue(r.elevation) && isKnownValue(r.elevRate))
            rtk2UtilsPrintf(&cursor, &room, "     %6.2f     %6.2f          %6.2f", r.elevation,
                            r.elevRate * 1000.0, std::sqrt(std::max(0.0, static_cast<double>(r.modelVar))));
        else
            rtk2UtilsPrintf(&cursor, &room, "        nan        nan             nan");
        // Until a measurement has been accepted the level is just the model value, so the noise
        // columns show nan.
        if (r.varInit != 0)
            rtk2UtilsPrintf(&cursor, &room, "          %6.2f        %6.2f",
                            std::sqrt(std::max(0.0, r.noiseVar)), static_cast<double>(r.noiseRatio));
        else
            rtk2UtilsPrintf(&cursor, &room, "             nan           nan");
        if (r.normSq != UNKNOWN_VALUE_F)
            rtk2UtilsPrintf(&cursor, &room, "       %6.2f", static_cast<double>(r.normSq));
        else
            rtk2UtilsPrintf(&cursor, &room, "          nan");
        rtk2UtilsPrintf(&cursor, &room, "          %9.6f", r.rate.predObs);
    }
}
