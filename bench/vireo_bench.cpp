// VIREO position-delta integration over full rings (110 samples at 10 Hz,
// 11 covariances at 1 Hz): the usual 1 s interval of the RTK engine, and the
// longest walk that stays valid (10.4 s: 104 samples and 10 covariances,
// stopping before the oldest covariance slot). Both start with a bridge over
// the newest sample, 0.08 s from the end of the interval.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/models/vireo_integration.h"
#include "engine/runtime/gnss_time.h"

namespace {

constexpr std::uint16_t kWnc = 2300;
constexpr double kTow0 = 345600.0;
constexpr double kT0 = kWnc * static_cast<double>(GnssTime::kSecondsPerWeek) + kTow0;

// Full rings: samples at 0.12 ... 11.02 s after T0, covariances at 1 ... 11 s.
std::unique_ptr<ExtSensorContext> fullRings() {
    std::unique_ptr<ExtSensorContext> c(new ExtSensorContext);
    initExtSensorStore(c.get());
    for (int k = 1; k <= kExtSensorMeasRing; ++k) {
        VIREOSample& m = c->meas[c->measWriteIndex];
        m.wnc = kWnc;
        m.tow = kTow0 + 0.02 + 0.1 * k;
        m.dx = 0.01;
        m.dy = -0.002;
        m.dz = 0.001;
        m.deltaValid = 1;
        m.vx = 0.1;
        m.velValid = 1;
        m.dtow = 0.1;
        c->measWriteIndex = (c->measWriteIndex + 1) % kExtSensorMeasRing;
    }
    for (int k = 1; k <= kExtSensorCovRing; ++k) {
        VIREOCovSample& s = c->cov[c->covWriteIndex];
        s.wnc = kWnc;
        s.tow = kTow0 + k;
        const double cov[6] = {4e-6, 1e-6, 0.0, 9e-6, 0.0, 1e-6};
        for (int j = 0; j < 6; ++j) s.deltaCov[j] = cov[j];
        s.deltaCovValid = 1;
        c->covWriteIndex = (c->covWriteIndex + 1) % kExtSensorCovRing;
    }
    return c;
}

void run(benchmark::State& state, double a, double b) {
    const auto rings = fullRings();
    VIREODeltaResult result{};
    VIREODeltaResult second{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(PreProc_integrateVIREOData(kT0 + a, kT0 + b, rings.get(), &result, &second));
        benchmark::ClobberMemory();
    }
    if (result.sumDeltaValid == 0 || result.sumCovValid == 0) state.SkipWithError("integration failed");
}

void BM_IntegrateOneSecond(benchmark::State& state) { run(state, 10.1, 11.1); }
BENCHMARK(BM_IntegrateOneSecond);

void BM_IntegrateWholeRings(benchmark::State& state) { run(state, 0.7, 11.1); }
BENCHMARK(BM_IntegrateWholeRings);

}  // namespace
