// Broadcast ionosphere models (GPS and BeiDou) over a spread of rays, the
// NeQuick G driver on one ray with a warm coefficient cache, and the
// dispatcher IonoDelay_compute with the GPS broadcast model (budget 0.3 us),
// the SBAS grid (1 us) and NeQuick G (1 ms per ray).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/models/iono_delay.h"
#include "engine/navdecode/iono_delay_compute.h"
#include "engine/navdecode/sbas_decoder.h"
#include "engine/runtime/gnss_constants.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/navdecode/sbas_message_writer.h"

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

// The stores of one engine with GPS and Galileo ionosphere records and the
// grid of SBAS provider 126: every IGP of band 4 (20 W to 15 E) in the mask
// with a delay, the reference point at 45 N 0 E.
constexpr std::uint8_t kGeo = 126;
constexpr std::uint32_t kGridTime = 2100u * 604800u + 345600u;

void fillGrid(DO229Store* store) {
    using namespace sbastest;
    auto message = std::make_unique<Kel::Nav::Message>();
    auto put = [&](const Message& m, bool (*fn)(DO229Store*, const std::uint8_t*)) {
        const SatNavRawFrame f = frame(m, kGridTime, kGeo);
        std::int32_t length = 0;
        if (SatNav_SBASDecode(&f, message.get(), &length)) fn(store, message->payload);
    };
    std::vector<unsigned> all;
    for (unsigned n = 1; n <= 201; ++n) all.push_back(n);
    put(igpMask(1, 4, 0, all), DO229_storeIGPMask);
    DO229Provider* p = DO229_getProvider(store, kGeo);
    p->referenceLatitude = 45;
    p->referenceLongitude = 0;
    for (unsigned block = 0; block * 15 < 201; ++block) {
        unsigned givd[15], givei[15];
        for (unsigned i = 0; i < 15; ++i) {
            givd[i] = 40 + 3 * i;
            givei[i] = i % 14;
        }
        put(ionoDelays(4, block, givd, givei, 0), DO229_storeIonoDelays);
    }
}

void BM_IonoDelayCompute(benchmark::State& state) {
    navtest::Engine eng;
    eng.gps->iono = broadcastParams<SatNavGPSIono>();
    eng.gal->iono = SatNavGALIono{};
    eng.gal->iono.a_i0 = 236.831641F;
    eng.gal->iono.a_i1 = -0.39362878F;
    eng.gal->iono.a_i2 = 0.00402826613F;
    std::memset(static_cast<void*>(eng.sbas.get()), 0, sizeof *eng.sbas);
    DO229_initStore(eng.sbas.get());
    fillGrid(eng.sbas.get());
    const IonoModelSelection selection{static_cast<std::uint8_t>(state.range(0)), 0, 0};
    const Llh receiver(48.0 * kDegreesToRadians, 5.0 * kDegreesToRadians, 100.0);
    const Xyz satellite(15000000.0, 10000000.0, 18000000.0);
    IonoDelayResult result{};
    float azimuth = 0.0F;
    for (auto _ : state) {
        azimuth = azimuth > 6.0F ? 0.0F : azimuth + 0.37F;
        IonoDelay_compute(&selection, &eng.stores, kGeo, kGridTime + 10.0, &receiver, azimuth, 0.6F,
                          &satellite, &result);
        benchmark::DoNotOptimize(result);
    }
    if (state.range(0) == 2 && result.modelUsed != 2) state.SkipWithError("the grid gave no delay");
}
BENCHMARK(BM_IonoDelayCompute)->ArgName("model")->Arg(0)->Arg(2);
BENCHMARK(BM_IonoDelayCompute)->ArgName("model")->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
