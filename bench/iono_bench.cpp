// Broadcast ionosphere models (GPS and BeiDou) over a spread of rays, and the
// NeQuick G driver on one ray with a warm coefficient cache.
#include <benchmark/benchmark.h>

#include "engine/models/iono_delay.h"
#include "engine/runtime/gnss_constants.h"

namespace {

template <typename Params>
Params broadcastParams() {
    Params p{};
    p.PRN = 1;
    p.alpha_0 = 1.49e-8F;
    p.alpha_1 = 7.451e-9F;
    p.alpha_2 = -1.192e-7F;
    p.alpha_3 = -5.96e-8F;
    p.beta_0 = 106500.0F;
    p.beta_1 = 32770.0F;
    p.beta_2 = -262100.0F;
    p.beta_3 = -65540.0F;
    return p;
}

template <typename Params,
          void (*model)(const Params*, double, double, double, double, double, double*, double*)>
void BM_Klobuchar(benchmark::State& state) {
    const Params p = broadcastParams<Params>();
    double t = 1865 * 604800.0;
    for (auto _ : state) {
        double delay = 0, variance = 0;
        t += 37.0;
        model(&p, 0.8, 0.2, 1.1, 0.4, t, &delay, &variance);
        benchmark::DoNotOptimize(delay);
        benchmark::DoNotOptimize(variance);
    }
}
BENCHMARK(BM_Klobuchar<SatNavGPSIono, IonoDelay_klobucharGPS>)->Name("BM_KlobucharGPS");
BENCHMARK(BM_Klobuchar<SatNavBDSIono, IonoDelay_klobucharBDS>)->Name("BM_KlobucharBDS");

void BM_NeQuickGRay(benchmark::State& state) {
    SatNavGALIono p{};
    p.a_i0 = 236.831641F;
    p.a_i1 = -0.39362878F;
    p.a_i2 = 0.00402826613F;
    const Llh receiver(40.0 * kDegreesToRadians, 10.0 * kDegreesToRadians, 100.0);
    const Xyz satellite(15000000.0, 10000000.0, 18000000.0);
    const double time = 1865 * 604800.0 + 43200.0;
    for (auto _ : state) {
        float stec = 0;
        std::uint8_t disturbed = 0;
        benchmark::DoNotOptimize(IonoDelay_neQuickG(&p, &receiver, &satellite, time, &stec, &disturbed));
        benchmark::DoNotOptimize(stec);
    }
}
BENCHMARK(BM_NeQuickGRay)->Unit(benchmark::kMicrosecond);

}  // namespace
