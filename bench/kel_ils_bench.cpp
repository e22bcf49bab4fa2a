// Cost of the integer least squares and the ambiguity validation at the size
// of an RTK filter. Targets: decorrelation plus search of 56 ambiguities
// (28 dual-frequency satellites) <= 2 ms; a search that runs into the
// 1,000,000-iteration cap <= 150 ms; appValidation with 96 ambiguities and
// 48 wide-lane pairs <= 3 ms. Each benchmark reports the arena's high-water
// mark, fails when the arena's "used" does not return to its entry value, and
// counts operator new calls inside the timed operations (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_validation.h"
#include "engine/runtime/kel_ils.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"
#include "tests/support/ils_reference.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr int kPool = 50;
constexpr std::uint32_t kArenaBytes = 1904640;  // the position filters' work space

// Arena 0 over its own buffer for one benchmark.
struct Arena {
    Arena() : buffer(kArenaBytes) { rtk2ToolsInitMemory(kArenaBytes, buffer.data()); }
    static KelStackArena* get() { return kelstGetArena(0); }
    std::vector<std::uint8_t> buffer;
};

// Reports the high-water mark and the heap calls, and fails the benchmark
// when the arena is not back at its entry value.
void report(benchmark::State& state, std::uint32_t entryUsed, long heapCalls) {
    state.counters["arena_high_water"] = Arena::get()->highWater;
    state.counters["heap_allocations"] = static_cast<double>(heapCalls);
    if (Arena::get()->used != entryUsed) state.SkipWithError("arena not back at its entry value");
    if (heapCalls != 0) state.SkipWithError("heap allocation inside the timed operation");
}

// Float factors of a dual-frequency ambiguity covariance and a float vector
// near the integers a (offset e of Mahalanobis length `spread`).
void loadAmbiguities(TestEstimate& e, int satellites, double spread, std::mt19937& rng) {
    const Dense q = dualFrequencyAmbiguityCovariance(satellites, rng);
    Dense u;
    std::vector<double> d;
    upperUdFactor(q, u, d);
    std::uniform_int_distribution<int> integer(-100, 100);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int i = 0; i < e.n; ++i) {
        for (int j = 0; j < e.n; ++j) e.U.at(i, j) = static_cast<float>(u[i][j]);
        e.D[i] = static_cast<float>(d[i]);
    }
    for (int i = 0; i < e.n; ++i) {
        double v = integer(rng);
        for (int k = i; k < e.n; ++k) v += u[i][k] * std::sqrt(d[k]) * spread * gauss(rng);
        e.x[i] = static_cast<float>(v);
    }
}

struct SearchProblem {
    SearchProblem(int satellites, double spread)
        : e(2 * satellites, true),
          zb(2 * satellites, 2 * satellites),
          cand(2 * satellites, kPool),
          norms(kPool) {
        std::mt19937 rng(6290);
        loadAmbiguities(e, satellites, spread, rng);
        u0 = e.U.buffer.payload();
        d0 = e.D.buffer.payload();
        x0 = e.x.buffer.payload();
    }
    void restore() {
        e.U.buffer.load(u0);
        e.D.buffer.load(d0);
        e.x.buffer.load(x0);
        e.skip = makeSkip(e.use, true);
        e.attach();
        matrixSetIdentity(&zb.m);
        zb.m.type = kMatrixGeneral;
        zb.m.rowSkip = zb.m.colSkip = nullptr;
    }
    TestEstimate e;
    TestMatrix zb;
    TestMatrix cand;
    TestVector norms;
    std::vector<float> u0, d0, x0;
};

// Decorrelation (optional) and search of 56 ambiguities per iteration, from
// the same inputs each time.
void runSearch(benchmark::State& state, double spread, bool decorrelate, bool expectCap) {
    Arena arena;
    SearchProblem p(28, spread);
    const std::uint32_t entry = Arena::get()->used;
    long heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.restore();
        state.ResumeTiming();
        const long before = heapAllocations();
        if (decorrelate) estimateLambdaReduction(&p.e.est, &p.zb.m, false);
        const int iterations =
            matrixUDLInverseWILSSkip(&p.e.U.m, &p.e.D.v, &p.e.x.v, 1000000, &p.cand.m, &p.norms.v);
        heap += heapAllocations() - before;
        if (expectCap && iterations != 1000000) state.SkipWithError("the search ended before the cap");
        benchmark::DoNotOptimize(iterations);
        state.counters["iterations"] = iterations;
    }
    report(state, entry, heap);
}

void BM_DecorrelateAndSearch56(benchmark::State& state) { runSearch(state, 0.05, true, false); }
BENCHMARK(BM_DecorrelateAndSearch56)->Unit(benchmark::kMicrosecond);

// Without the decorrelation the search of a correlated problem with float
// values far from the integers runs into the cap.
void BM_SearchToIterationCap(benchmark::State& state) { runSearch(state, 3.0, false, true); }
BENCHMARK(BM_SearchToIterationCap)->Unit(benchmark::kMillisecond);

// MAIN DD with 12 dual-frequency satellites in each of the four groups: 96
// ambiguities, 48 pairs; float values near the candidates, a pool whose
// other candidates differ from the best in a few entries.
void BM_AppValidation96(benchmark::State& state) {
    Arena arena;
    auto s = std::make_unique<RtkState>();
    rtk2AppInit(kRtkModeLight, true, *s);
    for (int i = 0; i < s->nrAmb2 + s->nrPairStates; ++i) s->ambFixedFlag[i] = 0;
    for (int i = 0; i < s->nrSats; ++i) s->satElevation[i] = 1.0;
    for (RtkRefSat& r : s->refSat) r = {0xFF, 0xFF, 0};
    initFEBStorage(3);
    const struct {
        std::uint8_t constellation, firstSvid, signal1, signal2;
    } groups[] = {{0, 1, 0, 3}, {1, 71, 17, 20}, {3, 38, 8, 10}, {4, 161, 28, 29}};
    for (const auto& g : groups)
        for (int i = 0; i < 12; ++i) {
            const auto svid = static_cast<std::uint8_t>(g.firstSvid + i);
            genericStateAdd(&s->genState, g.constellation, svid, g.signal1);
            genericStateAdd(&s->genState, g.constellation, svid, g.signal2);
        }
    const int n = s->nrAmb2;
    const int entries = n + s->nrPairStates;

    // Covariance over the 48 satellites, reordered to the state layout
    // (group, signal slot, satellite slot).
    std::mt19937 rng(6291);
    const Dense q48 = dualFrequencyAmbiguityCovariance(48, rng);
    const auto covIndex = [](int k) { return (k % 24) / 12 * 48 + (k / 24) * 12 + k % 12; };
    Dense q = denseZeros(n, n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) q[a][b] = q48[covIndex(a)][covIndex(b)];
    Dense u;
    std::vector<double> d;
    upperUdFactor(q, u, d);
    TestEstimate amb(n, true);
    TestMatrix cand(n, kPool);
    TestVector norms(kPool);
    std::uniform_int_distribution<int> integer(-100, 100);
    std::uniform_real_distribution<double> offset(-0.002, 0.002);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) amb.U.at(i, j) = static_cast<float>(u[i][j]);
        amb.D[i] = static_cast<float>(d[i]);
        const float truth = static_cast<float>(integer(rng));
        amb.x[i] = truth + static_cast<float>(offset(rng));
        for (int c = 0; c < kPool; ++c) cand.at(i, c) = truth + ((c > 0 && (i + c) % 11 == 0) ? 1.0f : 0.0f);
    }
    for (int c = 0; c < kPool; ++c) norms[c] = c == 0 ? 0.5f : 60.0f + static_cast<float>(c);
    TestEstimate fixSet(entries, true);
    TestMatrix design(s->nrStates, entries);

    const std::uint32_t entry = Arena::get()->used;
    long heap = 0;
    int fixed = 0;
    for (auto _ : state) {
        const long before = heapAllocations();
        bool validation = false;
        const bool result = appValidation(*s, 3, &amb.est, &cand.m, &norms.v, &fixSet.est, &design.m, 0.2f,
                                          4.4f, &validation);
        heap += heapAllocations() - before;
        if (!result || !validation) state.SkipWithError("the validation fixed nothing");
        benchmark::DoNotOptimize(result);
    }
    for (int e = 0; e < entries; ++e) fixed += fixSet.D[e] == 0.0f ? 1 : 0;
    state.counters["fixed_entries"] = fixed;
    report(state, entry, heap);
    rtkStateFreeBuffers(*s);
}
BENCHMARK(BM_AppValidation96)->Unit(benchmark::kMicrosecond);

}  // namespace
