// Cost of one QA epoch (QAFilter_run: elevation upkeep from a MAIN DD set,
// satellite filter, thermal noise of three slots and the sdi statistic) with
// 30 GPS and GLONASS satellites fed on three receiver slots, and of the sdi
// statistic alone. Targets: QAFilter_run at most 50 us, QASdi_run at most
// 30 us. A run that takes anything from the heap (counting operator new)
// stops with an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/filters/qa/qa_statistics.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "tests/support/counting_new.h"

namespace {

constexpr int kSatellites = 30;
constexpr double kC = kSpeedOfLightMps;

struct QaEpochFixture {
    QaEpochFixture() : qa(std::make_unique<QAFilterState>()), ps(std::make_unique<PosFilterState>()) {
        QAFilter_init(qa.get());
        FilterData& f = ps->filterData[kGenKfMainDd];
        f.solType = 9;
        FilterMeas* previous = nullptr;
        for (int k = 0; k < kSatellites; ++k) {
            // 18 GPS satellites on L1 C/A and L2C, 12 GLONASS on L1 and L2 C/A.
            svid[k] = k < 18 ? 1 + k : 38 + (k - 18);
            const bool gps = k < 18;
            for (int n = 0; n < 2; ++n) {
                FilterMeas& m = f.meas[2 * k + n];
                m.svid = static_cast<std::uint8_t>(svid[k]);
                m.satFilterSlot = static_cast<std::uint8_t>(k);
                m.satFilterSlot2 = static_cast<std::uint8_t>(160 + k);
                m.ephSlot = m.ephSlot2 = 0;
                m.prev = previous;
                if (previous != nullptr)
                    previous->next = &m;
                else
                    f.measHead = &m;
                previous = &m;
            }
            QASatEntry& s = qa->sat[qaSatIndexFromSvid(svid[k])];
            s.svid = static_cast<std::uint8_t>(svid[k]);
            // GLONASS frequency numbers -6..5.
            const double n = k - 24;
            const double l1 = gps ? kC / kGpsL1FrequencyHz : kC / (kGloL1BaseHz + kGloL1StepHz * n);
            const double l2 = gps ? kC / kGpsL2FrequencyHz : kC / (kGloL2BaseHz + kGloL2StepHz * n);
            for (QAReceiverBlock& r : s.slot) {
                r.band[0].signalType = gps ? 0 : 8;
                r.band[2].signalType = gps ? 3 : 11;
                r.band[0].wavelength = l1;
                r.band[2].wavelength = l2;
                r.band[0].lockStatus = r.band[2].lockStatus = 0;
                r.linkL1 = &r.band[0];
                r.linkL2 = &r.band[2];
            }
            qa->iono[qaSatIndexFromSvid(svid[k])].continuous[0] = 1;
            qa->iono[qaSatIndexFromSvid(svid[k])].continuous[1] = 1;
        }
    }

    // One epoch of input 1 s after the last: elevations, band times, carrier
    // differences and ionosphere values.
    void feed() {
        t += 1000;
        for (std::uint32_t& e : qa->epochTime) e = t;
        for (int k = 0; k < kSatellites; ++k) {
            const double el = (15.0 + 2.5 * k + 0.004 * (t / 1000 % 3600)) * kPi / 180.0;
            ps->satFilterData[k].geometry[0].elevation = el;
            ps->satFilterData[160 + k].geometry[0].elevation = el + 1e-4;
            QASatEntry& s = qa->sat[qaSatIndexFromSvid(svid[k])];
            for (QAReceiverBlock& r : s.slot) {
                r.band[0].time = r.band[2].time = t;
                r.obsTime = t;
                r.carrierDiff = noise(rng);
            }
            s.slot[2].elevation = el * 180.0 / kPi;
            s.slot[2].elevTime = t;
            qa->iono[qaSatIndexFromSvid(svid[k])].ionoValue = 0.5 + noise(rng);
        }
    }

    std::unique_ptr<QAFilterState> qa;
    std::unique_ptr<PosFilterState> ps;
    int svid[kSatellites];
    std::uint32_t t = 345600000;
    std::mt19937 rng{60};
    std::normal_distribution<double> noise{0.0, 0.003};
};

// Times step over fed epochs after a first full QA epoch. Stops the
// benchmark on a heap allocation, or when the epochs did not reach the sdi
// statistic (and, with satFilter, the satellite filter's rate filter).
template <typename Step>
void runEpochs(benchmark::State& state, Step step, bool satFilter) {
    QaEpochFixture f;
    f.feed();
    QAFilter_run(f.qa.get(), *f.ps, kGenKfMainDd, 5000.0);
    const long allocations = kel::test::heapAllocations();
    for (auto _ : state) {
        state.PauseTiming();
        f.feed();
        state.ResumeTiming();
        step(f);
        benchmark::DoNotOptimize(f.qa->sdiMedian);
    }
    if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
    if (f.qa->sdi[0].active == 0 || (satFilter && f.qa->sat[0].slot[1].rate.valid == 0))
        state.SkipWithError("the epochs were not processed");
}

void BM_QAFilterRun30Satellites(benchmark::State& state) {
    runEpochs(
        state, [](QaEpochFixture& f) { QAFilter_run(f.qa.get(), *f.ps, kGenKfMainDd, 5000.0); }, true);
}
BENCHMARK(BM_QAFilterRun30Satellites)->Unit(benchmark::kMicrosecond);

void BM_QASdiRun30Satellites(benchmark::State& state) {
    runEpochs(
        state, [](QaEpochFixture& f) { QASdi_run(f.qa.get(), 5000.0); }, false);
}
BENCHMARK(BM_QASdiRun30Satellites)->Unit(benchmark::kMicrosecond);

}  // namespace
