// Navigation store: inserting SBAS records into a long list and the usual
// best-ephemeris lookup of a merge (every satellite at one epoch).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/navdecode/nav_store.h"

namespace {

struct Stores {
    std::unique_ptr<SatNavGPSStore> gps{new SatNavGPSStore};
    std::unique_ptr<DO229Store> sbas{new DO229Store};
    SatNavStore set{};
    Stores() { SatNav_InitStores(gps.get(), nullptr, nullptr, sbas.get(), nullptr, nullptr, &set); }
};

SatNavGEOEph geo(std::uint32_t towSeconds) {
    SatNavGEOEph g{};
    g.TOW = towSeconds * 1000u;
    g.WNc = 2100;
    g.PRN = 126;
    g.URA = 1;
    g.t0 = 2100u * 604800u + towSeconds;
    g.aGf0 = 1e-9f;
    return g;
}

void BM_SbasInsertNewest(benchmark::State& state) {
    Stores s;
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (std::uint32_t i = 0; i < n; ++i) {
        const SatNavGEOEph g = geo(i * 8);
        SatNav_StoreNavRecord(&s.set, &g, kSatNavSBAS);
    }
    std::uint32_t t = n * 8;
    for (auto _ : state) {
        const SatNavGEOEph g = geo(t);
        t += 8;
        SatNav_StoreNavRecord(&s.set, &g, kSatNavSBAS);
        if (s.sbas->lists[6].count >= 7999) {
            state.PauseTiming();
            s.sbas->lists[6].count = static_cast<std::uint16_t>(n);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SbasInsertNewest)->Arg(100)->Arg(4000);

void BM_GpsBestEphemerisAllSatellites(benchmark::State& state) {
    Stores s;
    for (std::uint8_t prn = 1; prn <= 32; ++prn) {
        for (std::uint32_t k = 0; k < 12; ++k) {
            SatNavGPSEph e{};
            e.TOW = k * 7200000u;
            e.WNc = 2100;
            e.SVID = prn;
            e.kind = kListGPSLnav;
            e.IODC = static_cast<std::uint16_t>(k);
            e.IODE = static_cast<std::uint8_t>(k);
            e.t_oe = k * 7200 + 3600;
            e.WNt_oe = 2100;
            SatNav_StoreNavRecord(&s.set, &e, kSatNavGPS);
        }
    }
    const double t = 2100.0 * 604800.0 + 80000.0;
    for (auto _ : state) {
        for (std::uint8_t prn = 1; prn <= 32; ++prn) {
            std::uint16_t iod = 0xFFFF;
            const void* rec = nullptr;
            benchmark::DoNotOptimize(
                SatNav_GetBestEphemeris(&s.set, prn, t, 0xFFFFFFFFu, &iod, 1, nullptr, &rec));
        }
    }
}
BENCHMARK(BM_GpsBestEphemerisAllSatellites);

}  // namespace
