// QA statistics: pem getter, ionosphere single differences and the sdi
// statistic with its median coefficient.
#include "engine/filters/qa/qa_statistics.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/filters/debug/filter_debug.h"
#include "engine/filters/qa/qa_filter_table.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"

namespace {

constexpr std::uint32_t kWeekMs = GnssTime::kMillisecondsPerWeek;
constexpr std::uint32_t kDayMs = 86400000u;

constexpr double kPemMaxAgeMs = 1000.0;
constexpr std::uint32_t kSdiArcSeconds = 300;
constexpr double kMinBaseline = 0.1;  // m

bool isGps(int svid) { return kSvidGps.contains(svid); }
bool isGlonass(int svid) { return kSvidGlonass.contains(svid); }

void clearIono(QAIonoEntry& e) {
    e.singleDiff = e.firstDiff = UNKNOWN_VALUE;
    e.count = -1;
}

// The phase variance terms of one receiver block: phaseVar of the first
// link's band, phaseVar and phaseCov of the second link's band. False when
// a band or a value is missing.
bool phaseTerms(const QAReceiverBlock& r, double* sum) {
    const int b1 = qaBandFromSignalType(r.linkL1->signalType);
    const int b2 = qaBandFromSignalType(r.linkL2->signalType);
    if (b1 < 0 || b2 < 0) return false;
    const double a = r.band[b1].phaseVar, c = r.band[b2].phaseVar, p = r.band[b2].phaseCov;
    if (!isKnownValue(a) || !isKnownValue(c) || !isKnownValue(p)) return false;
    *sum = a + c - 2.0 * p;
    return true;
}

bool linksAt(const QAReceiverBlock& r, std::uint32_t time) {
    return r.linkL1 != nullptr && r.linkL2 != nullptr && r.linkL1->time == time && r.linkL2->time == time;
}

void updateEntry(QASdiEntry& s, const QAIonoEntry& iono, double termsSum, double lambdaRatioSq, double el,
                 double baselineLength) {
    s.active = 1;
    const double z = 1000.0 * iono.ionoValue - s.offset;
    const double k = -1.0 / (1.0 - lambdaRatioSq);
    const double v = k * k * 1e6 * termsSum;
    s.updateCount = s.epochCount;
    const double g1 = s.varMean / (v + 10.0 + s.varMean);
    s.varMean = (1.0 - g1) * s.varMean;
    const double g2 = s.varMeanSq / (4.0 * v + 40.0 + s.varMeanSq);
    s.varMeanSq = (1.0 - g2) * s.varMeanSq;
    s.mean += (z - s.mean) * g1;
    s.meanSq += (z * z - s.meanSq) * g2;
    s.variance = s.meanSq - s.mean * s.mean;
    const double c = 1.0 - qaThermalCarrierNoise(el) / s.variance;
    if (c > 0.0) {
        s.tau = -1.0 / std::log(std::sqrt(c));
        // Without a baseline there is no coefficient per km.
        s.coefficient = baselineLength > 0.0 ? s.tau / (0.001 * baselineLength) - 0.0222 * el : 0.0;
    } else {
        s.tau = s.coefficient = 0.0;
    }
    s.restart = 0;
}

}  // namespace

double qaThermalCarrierNoise(double elevationDeg) {
    return 3.43396e-7 / std::pow(std::sin(elevationDeg * kDegreesToRadians), 2.57326) * 1e6;
}

double QAPem_getSatValue(const QAFilterState& qa, std::uint8_t svid, int signalType, int slot) {
    const int i = qaSatIndexFromSvid(svid);
    if (i < 0 || slot < 0 || slot >= kQaReceiverSlots) return UNKNOWN_VALUE;
    if (signalType != SIGNAL_GPS_L1CA && signalType != SIGNAL_GLONASS_L1CA &&
        signalType != SIGNAL_GALILEO_E1BC && signalType != SIGNAL_BEIDOU_B1I)
        return UNKNOWN_VALUE;
    const QAPemEntry& e = qa.pem[i];
    if (std::fabs(static_cast<double>(qaTowDiffMs(qa.epochTime[slot], e.time[slot]))) >= kPemMaxAgeMs)
        return UNKNOWN_VALUE;
    return e.value[slot];
}

void QAFilter_runIono(QAFilterState* qa, int filterIdx, const RtkState& rtk, double epochTimeS) {
    if (filterIdx != kGenKfMainDd) return;
    std::uint8_t refGps = kQaNoSvid, refGlo = kQaNoSvid;
    for (const RtkRefSat& r : rtk.refSat) {
        if (isGps(r.svid)) refGps = r.svid;
        if (isGlonass(r.svid)) refGlo = r.svid;
    }
    QAIono_run(qa, refGps, refGlo, epochTimeS);
}

bool QAIono_checkRef(QAFilterState* qa, std::uint8_t svid) {
    const int i = qaSatIndexFromSvid(svid);
    if (i < 0) return false;
    QAIonoEntry& e = qa->iono[i];
    if (!isKnownValue(e.ionoValue)) return false;
    if (e.singleDiff == 0.0) {
        e.count += 1;
    } else {
        e.singleDiff = 0.0;
        e.firstDiff = 0.0;
        e.count = 0;
    }
    return true;
}

void QAIono_updateSat(QAIonoEntry* entry, const QAIonoEntry& reference) {
    entry->singleDiff = (entry->ionoValue - entry->ionoRef) - (reference.ionoValue - reference.ionoRef);
    if (!isKnownValue(entry->firstDiff)) {
        entry->firstDiff = entry->singleDiff;
        entry->count = 1;
    } else {
        entry->count += 1;
    }
}

void QAIono_run(QAFilterState* qa, std::uint8_t refGps, std::uint8_t refGlo, double epochTimeS) {
    const bool gpsOk = QAIono_checkRef(qa, refGps);
    const bool gloOk = QAIono_checkRef(qa, refGlo);
    if (!gpsOk && !gloOk) {
        for (QAIonoEntry& e : qa->iono) clearIono(e);
        return;
    }
    if (refGps != qa->ionoRefGps) {
        qa->ionoRefGps = refGps;
        for (int i = 0; i < kQaSatellites; ++i)
            if (isGps(qa->sat[i].svid)) clearIono(qa->iono[i]);
    }
    if (refGlo != qa->ionoRefGlo) {
        qa->ionoRefGlo = refGlo;
        for (int i = 0; i < kQaSatellites; ++i)
            if (isGlonass(qa->sat[i].svid)) clearIono(qa->iono[i]);
    }
    const QAIonoEntry* gpsRef = gpsOk ? &qa->iono[qaSatIndexFromSvid(refGps)] : nullptr;
    const QAIonoEntry* gloRef = gloOk ? &qa->iono[qaSatIndexFromSvid(refGlo)] : nullptr;
    for (QAIonoEntry& e : qa->iono) {
        const QAIonoEntry* ref = isGps(e.svid) ? gpsRef : (isGlonass(e.svid) ? gloRef : nullptr);
        if (isKnownValue(e.ionoValue) && ref != nullptr)
            QAIono_updateSat(&e, *ref);
        else
            clearIono(e);
    }
    std::uint32_t towMs = 0;
    if (epochTimeS >= 0.0 && epochTimeS < 1.8e16)
        towMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(epochTimeS) * 1000u %
                                           GnssTime::kMillisecondsPerWeek);
    rtk2PrintQAIono(*qa, towMs);
}

void QASdi_resetEntry(QASdiEntry* entry, double elevationDeg, double baselineLength) {
    const double rho = baselineLength > kMinBaseline
                           ? std::exp(-1.0 / ((0.0222 * elevationDeg + 2.3026) * 0.001 * baselineLength))
                           : 0.0;
    entry->mean = entry->meanSq = 0.0;
    const double v = qaThermalCarrierNoise(elevationDeg) / (1.0 - rho * rho);
    entry->varMean = v;
    entry->varMeanSq = 4.0 * v;
    entry->offset = entry->variance = entry->tau = entry->coefficient = 0.0;
    entry->restart = entry->active = 0;
    entry->epochCount = entry->growthCount = entry->updateCount = 0;
}

void QASdi_run(QAFilterState* qa, double baselineLength) {
    double positive[kQaSatellites];
    int nPositive = 0;
    for (int i = 0; i < kQaSatellites; ++i) {
        QASdiEntry& s = qa->sdi[i];
        const QAIonoEntry& iono = qa->iono[i];
        const QAReceiverBlock& b0 = qa->sat[i].slot[0];
        const QAReceiverBlock& b1 = qa->sat[i].slot[1];
        if (s.active != 0) s.epochCount += 1;
        if (linksAt(b1, qa->epochTime[1]) && linksAt(b0, qa->epochTime[0]) && isKnownValue(b0.elevation)) {
            const double el = b0.elevation;
            if (b0.linkL1->lockStatus != 0 || b0.linkL2->lockStatus != 0 || b1.linkL1->lockStatus != 0 ||
                b1.linkL2->lockStatus != 0 || iono.continuous[0] == 0 || iono.continuous[1] == 0)
                s.restart = 1;
            bool restartArc = true;
            if (s.active != 0) {
                const std::uint32_t n = static_cast<std::uint32_t>(s.epochCount);
                const std::uint32_t d = n - static_cast<std::uint32_t>(s.growthCount);
                const double t = 0.0005 * std::sqrt(qaThermalCarrierNoise(el));
                s.growthCount = s.epochCount;
                s.varMean += d * t;
                s.varMeanSq += 4.0 * d * t;
                restartArc = n - static_cast<std::uint32_t>(s.updateCount) > kSdiArcSeconds;
            }
            double sum0 = 0.0, sum1 = 0.0;
            const bool termsOk = phaseTerms(b0, &sum0) && phaseTerms(b1, &sum1);
            const double ratio = b0.linkL2->wavelength / b0.linkL1->wavelength;
            // The update needs the ionosphere value: on the not-available
            // marker it would put about -2e13 mm into the mean.
            if (termsOk && isKnownValue(iono.ionoValue)) {
                if (restartArc) {
                    QASdi_resetEntry(&s, el, baselineLength);
                    s.offset = 1000.0 * iono.ionoValue;
                    updateEntry(s, iono, sum0 + sum1, ratio * ratio, el, baselineLength);
                } else if (s.restart == 0) {
                    updateEntry(s, iono, sum0 + sum1, ratio * ratio, el, baselineLength);
                } else if (s.active != 0) {
                    s.offset = 1000.0 * iono.ionoValue - s.mean;
                    s.restart = 0;
                    updateEntry(s, iono, sum0 + sum1, ratio * ratio, el, baselineLength);
                }
            }
        }
        if (s.coefficient > 0.0) positive[nPositive++] = s.coefficient;
    }
    qa->sdiMedian = nPositive > 0 ? qaSelectRank(positive, nPositive, nPositive / 2) : UNKNOWN_VALUE;
}

double qaSelectRank(double* values, int n, int k) {
    int lo = 0, hi = n - 1;
    while (hi > lo) {
        // Median of three to the middle, then a Lomuto-free two-sided split.
        const int mid = lo + (hi - lo) / 2;
        if (values[mid] < values[lo]) std::swap(values[mid], values[lo]);
        if (values[hi] < values[lo]) std::swap(values[hi], values[lo]);
        if (values[hi] < values[mid]) std::swap(values[hi], values[mid]);
        const double pivot = values[mid];
        int i = lo, j = hi;
        while (i <= j) {
            while (values[i] < pivot) ++i;
            while (values[j] > pivot) --j;
            if (i <= j) std::swap(values[i++], values[j--]);
        }
        if (k <= j)
            hi = j;
        else if (k >= i)
            lo = i;
        else
            return values[k];
    }
    return values[k];
}

std::int64_t qaTowDiffMs(std::uint32_t a, std::uint32_t b) {
    std::int64_t d = static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
    if (d < 0 && a < kDayMs && b > kWeekMs - kDayMs) d += kWeekMs;
    if (d > 0 && b < kDayMs && a > kWeekMs - kDayMs) d -= kWeekMs;
    return d;
}

int qaBandFromSignalType(int signalType) {
    return signalType >= 0 && signalType < SIGNAL_TYPE_COUNT ? kQaBandOfSignal[signalType] : -1;
}
