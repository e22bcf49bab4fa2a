// Cost of the per-satellite models of the zero-difference filters: the
// light-time correction of one satellite (PreProc_correctLightTime) on 12
// GPS-like satellites, and the code, carrier and Doppler variances of one
// measurement (computeMeasVariances) for the standalone, DGPS and SBAS
// solution types. Targets: at most 2 us and 0.5 us. A run that takes
// anything from the heap (counting operator new) or from work-space arena 0
// stops with an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"

namespace {

constexpr int kSatellites = 12;
constexpr double kDeg = kDegreesToRadians;

// Backs arena 0 when nothing else has set it up; static storage keeps it alive across both
// benchmarks.
alignas(8) std::uint8_t g_arenaBuffer[4096];

// An arena that is already initialised is left as it is, so its high-water mark may be above zero.
// Callers therefore compare that mark with a snapshot, but they require used to be 0 outright.
KelStackArena* watchedArena() {
    KelStackArena* arena = kelstGetArena(0);
    if (!arena->initialised) kelstInit(arena, sizeof g_arenaBuffer, g_arenaBuffer);
    return arena;
}

struct SatInput {
    PreProcSatState state;
};

// Puts the satellites on circular orbits inclined by 55 degrees, each in a plane of its own:
// satellite 2 has u = 1 rad and its node at 60 degrees. Visibility from the receiver is not
// checked.
std::vector<SatInput> makeSatellites() {
    std::vector<SatInput> sats(kSatellites);
    const double a = 26560e3, n = 1.4584e-4;
    for (int k = 0; k < kSatellites; ++k) {
        const double u = k * 0.5, inc = 55 * kDeg, raan = k * 30 * kDeg;
        const double x = a * std::cos(u), y = a * std::sin(u);
        PreProcSatState& s = sats[k].state;
        s.pos[0] = x * std::cos(raan) - y * std::cos(inc) * std::sin(raan);
        s.pos[1] = x * std::sin(raan) + y * std::cos(inc) * std::cos(raan);
        s.pos[2] = y * std::sin(inc);
        // Time derivative of x and y with u growing at n rad/s, a speed of a * n, about 3874 m/s.
        // The planes stay fixed, so the rotation used for the position applies unchanged.
        const double vx = -a * n * std::sin(u), vy = a * n * std::cos(u);
        s.vel[0] = vx * std::cos(raan) - vy * std::cos(inc) * std::sin(raan);
        s.vel[1] = vx * std::sin(raan) + vy * std::cos(inc) * std::cos(raan);
        s.vel[2] = vy * std::sin(inc);
        // On a circular orbit the acceleration points to the centre with size n * n * a, about
        // 0.56 m/s2.
        for (int i = 0; i < 3; ++i) s.acc[i] = -n * n * s.pos[i];
    }
    return sats;
}

void BM_correctLightTime(benchmark::State& state) {
    const std::vector<SatInput> sats = makeSatellites();
    const Xyz rx(4.27e6, 0.64e6, 4.67e6);
    const double rxVel[3] = {};
    KelStackArena* arena = watchedArena();
    // Both snapshots follow the setup, so the vector from makeSatellites is not counted as an
    // allocation of the measured code.
    const std::uint32_t highWater = arena->highWater;
    const long allocations = kel::test::heapAllocations();
    double sum = 0;
    for (auto _ : state) {
        for (const SatInput& in : sats) {
            // The call gets a writable state, so a fresh copy gives each iteration the same input;
            // the copy is part of the measured time.
            PreProcSatState s = in.state;
            PreProcGeometry geo{};
            double tx = 0, m = 0;
            PreProc_correctLightTime(1000.0, &rx, rxVel, &tx, &geo, &s, &m);
            sum += tx;
        }
        benchmark::DoNotOptimize(sum);
    }
    if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
    if (arena->highWater != highWater || arena->used != 0) state.SkipWithError("arena use");
    state.SetItemsProcessed(state.iterations() * kSatellites);
    // The inverted rate is in seconds per satellite: an iteration of 2.4 us gives 2.4e-6 / 12 =
    // 2e-7, which the console prints as 200n.
    state.counters["per_satellite_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSatellites),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_correctLightTime);

// One iteration is one call, so the reported time is a mean over the three solution types.
void BM_computeMeasVariances(benchmark::State& state) {
    SignalData sig{};
    sig.code.value = 2.2e7;
    sig.code.var = 0.5f;
    sig.phase.value = 1.1e8;
    sig.phase.var = 0.0004f;
    sig.doppler.value = -1200.0;
    sig.doppler.var = 0.01f;
    sig.cn0 = 45.0f;
    sig.usable = 1;
    sig.wavelength2 = 0.036;
    FilterMeas meas{};
    meas.constellation = CONSTELLATION_GPS;
    meas.sbasCorrected = 1;
    PosFilterConfig config{};
    config.sbasFlags = kSbasMixedSystems;
    TropoCorr tropo{};
    tropo.variance = 0.1f;
    tropo.rateVariance = 0.0003f;
    IonoCorr ionoA{}, ionoB{};
    ionoA.variance = 0.3f;
    RangeCorr rangeCorr{};
    rangeCorr.variance = 2.0f;
    SbasEvalRecord sbas{};
    sbas.corr.valid = 1;
    sbas.corr.sigma2Udre = 4.0;
    sbas.corr.degradationData = 1;
    SatNavGPSEph eph{};
    eph.kind = kListGPSLnav;
    eph.URA = 2;
    const std::int32_t solTypes[3] = {3, 5, 4};
    KelStackArena* arena = watchedArena();
    const std::uint32_t highWater = arena->highWater;
    const long allocations = kel::test::heapAllocations();
    int k = 0;
    for (auto _ : state) {
        float code = 0, phase = 0, doppler = 0;
        // Elevation steps through 5 to 84 degrees. As 80 and 3 share no factor, 240 iterations
        // meet every pairing of elevation and solution type.
        const double elevation = (5.0 + (k % 80)) * kDeg;
        computeMeasVariances(solTypes[k % 3], 5, &eph, &sig, &sbas, &ionoA, &ionoB, nullptr, &tropo,
                             &rangeCorr, elevation, 1000.0, 125000.0, 0, nullptr, &config, &meas, &code,
                             &phase, &doppler);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(phase);
        benchmark::DoNotOptimize(doppler);
        ++k;
    }
    // Checked once after the loop, so a single allocation in any iteration is enough to fail the
    // run.
    if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
    if (arena->highWater != highWater || arena->used != 0) state.SkipWithError("arena use");
}
BENCHMARK(BM_computeMeasVariances);

}  // namespace
