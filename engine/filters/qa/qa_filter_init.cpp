// Start values of the QA filter state.
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/qa/qa_statistics.h"
#include "engine/runtime/gnss_defs.h"

namespace {

constexpr std::int32_t kLockStatusInitial = 3;
constexpr double kBandNoiseVarInitial = 1e-6;
constexpr std::uint32_t kMarkerWord = 0x80000000u;

void initBand(QABandEntry& b) {
    b.time = kQaNoTime;
    b.signalType = kNoSignal;
    b.spare = 0xFF;
    b.lockStatus = kLockStatusInitial;
    b.wavelength = b.spare1 = b.codeVar = b.spare2 = b.phaseVar = b.phaseCov = UNKNOWN_VALUE;
    b.noiseVar = kBandNoiseVarInitial;
}

void initReceiverBlock(QAReceiverBlock& r) {
    r.elevTime = r.rateTime = r.varTime = r.obsTime = kQaNoTime;
    r.elevation = r.elevRate = UNKNOWN_VALUE;
    for (QABandEntry& b : r.band) initBand(b);
    r.linkL1 = r.linkL2 = r.linkL3 = nullptr;
    for (double& d : r.unused) d = UNKNOWN_VALUE;
    r.carrierDiff = UNKNOWN_VALUE;
    r.marker = kMarkerWord;
    r.markerByte = 0;
}

void resetPppSatExt(QAPppSatExt& e) {
    e.words[0] = e.words[1] = 0;
    e.time = 0.0;
    e.count = 0;
    e.ratio = UNKNOWN_VALUE_F;
    e.flags = 0;
    e.counters[0] = e.counters[1] = 0;
    e.state = 0;
    e.value = UNKNOWN_VALUE_F;
    for (float& f : e.floats) f = UNKNOWN_VALUE_F;
    for (double& d : e.doubles) d = UNKNOWN_VALUE;
    for (float& f : e.tail) f = UNKNOWN_VALUE_F;
}

}  // namespace

void QAPem_init(QAPemEntry* pem) {
    for (int i = 0; i < kQaSatellites; ++i) {
        QAPemEntry& e = pem[i];
        e.svid = qaSvidFromSatIndex(i);
        for (int k = 0; k < kQaReceiverSlots; ++k) {
            e.time[k] = e.time2[k] = e.time3[k] = kQaNoTime;
            e.value[k] = UNKNOWN_VALUE;
            for (auto& g : e.group1) g[k] = UNKNOWN_VALUE;
            for (auto& g : e.group2) g[k] = UNKNOWN_VALUE;
            for (auto& g : e.group3) g[k] = UNKNOWN_VALUE;
            e.counters[k].value = 0;
            e.counters[k].flag = 0;
        }
    }
}

void QAIono_init(QAIonoEntry* iono, std::uint8_t* refGps, std::uint8_t* refGlo) {
    for (int i = 0; i < kQaSatellites; ++i) {
        QAIonoEntry& e = iono[i];
        e.svid = qaSvidFromSatIndex(i);
        for (int s = 0; s < 2; ++s) {
            e.first[s] = e.second[s] = UNKNOWN_VALUE;
            e.words[s] = -1;
            e.spare2[s] = -1;
            e.continuous[s] = 0;
        }
        e.ionoValue = e.singleDiff = e.ionoRef = e.firstDiff = UNKNOWN_VALUE;
        e.spare = -1;
        e.count = -1;
    }
    *refGps = kQaNoSvid;
    *refGlo = kQaNoSvid;
}

void QASdi_init(QASdiEntry* sdi) {
    const double th0 = qaThermalCarrierNoise(0.0);
    for (int i = 0; i < kQaSatellites; ++i) {
        QASdiEntry& e = sdi[i];
        e = QASdiEntry{};
        e.svid = qaSvidFromSatIndex(i);
        e.varMean = th0;
        e.varMeanSq = 4.0 * th0;
    }
}

void QAFilter_init(QAFilterState* qa) {
    for (QASatEntry& s : qa->sat) {
        s.svid = kQaNoSvid;
        for (QAReceiverBlock& r : s.slot) initReceiverBlock(r);
    }
    QAPem_init(qa->pem);
    QAIono_init(qa->iono, &qa->ionoRefGps, &qa->ionoRefGlo);
    QASdi_init(qa->sdi);
    for (QAPppSatExt& e : qa->pppSatExt) resetPppSatExt(e);
    for (std::uint32_t& t : qa->epochTime) t = kQaNoTime;
}
