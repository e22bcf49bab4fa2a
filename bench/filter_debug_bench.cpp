// Cost of the front-end bias test step, of the local standard deviations of
// the RTK2 main state (200 states, all used) and of a debug table with its
// trace off. Targets: the test step at most 2 us, the standard deviations at
// most 5 ms, the table call at most 50 ns. A run that leaves the arena's
// "used" changed or takes anything from the heap (counting operator new)
// stops with an error.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/debug/filter_debug.h"
#include "engine/filters/rtk/rtk2_print_utils.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"

using namespace Kel::Nav;

namespace {

// The MAIN DD state over its own arena, every state used, a random factor.
struct MainDdState {
    MainDdState() : state(std::make_unique<RtkState>()) {
        rtk2ToolsInitMemory(static_cast<std::uint32_t>(arena.size()), arena.data());
        rtk2AppInit(kRtkModeLight, true, *state);
        const int n = state->nrStates;
        int* s = state->skipAll;
        s[0] = 0;
        for (int i = 0; i <= n; ++i) s[1 + i] = 1;
        std::mt19937 rng(61);
        std::uniform_real_distribution<float> off(-0.3f, 0.3f);
        std::uniform_real_distribution<float> d(0.01f, 2.0f);
        KelMatrix& U = state->estimate.UQ;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                U.data[U.transposed == 1 ? j + i * n : i + j * n] = i == j ? 1.0f : (i < j ? off(rng) : 0.0f);
        for (int i = 0; i < n; ++i) {
            state->estimate.DQ.data[i] = d(rng);
            state->estimate.value.data[i] = off(rng);
        }
        state->roverLlh[0] = 0.8377580409572781;
        state->roverLlh[1] = 0.1186823891356144;
        // 6 GPS and 5 GLONASS satellites fixed on both signal slots.
        std::memset(state->ambFixedFlag, 0, static_cast<std::size_t>(state->nrAmb2));
        for (int k = 0; k < 6; ++k) state->ambFixedFlag[k] = state->ambFixedFlag[12 + k] = 1;
        for (int k = 0; k < 5; ++k) state->ambFixedFlag[48 + k] = state->ambFixedFlag[60 + k] = 1;
        state->fixed = 1;
    }
    ~MainDdState() { rtkStateFreeBuffers(*state); }

    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(kPosFilterArenaBytes);
    std::unique_ptr<RtkState> state;
};

// Stops the benchmark when the run changed the arena's use or allocated.
void checkClean(benchmark::State& state, std::uint32_t used, long allocations) {
    if (kelstGetArena(0)->used != used || kel::test::heapAllocations() != allocations)
        state.SkipWithError("arena space left taken or heap allocation");
}

void BM_PerformFEBTest(benchmark::State& state) {
    MainDdState s;
    initFEBStorage(3);
    float v[2] = {1.0f / 56.25f, 0.01f};
    float w[2] = {1e-7f, 1e-7f};
    KelVector values{};
    KelVector variances{};
    vectorInit(&values, kVectorPlain, 2, v);
    vectorInit(&variances, kVectorPlain, 2, w);
    s.state->estimate.value.data[rtkStateGetFEBiasIndex(*s.state, 8)] = v[0];
    const std::uint32_t used = kelstGetArena(0)->used;
    const long allocations = kel::test::heapAllocations();
    double t = 1000.0;
    bool reset = false;
    for (auto _ : state) {
        t += 1.0;
        s.state->lastUpdateTime = t;
        performFEBTest(*s.state, 3, nullptr, &values, &variances, 1.0f, &reset);
        benchmark::DoNotOptimize(reset);
    }
    checkClean(state, used, allocations);
}
BENCHMARK(BM_PerformFEBTest);

void BM_LocalStdDevs200(benchmark::State& state) {
    MainDdState s;
    std::vector<double> stdDevs(static_cast<std::size_t>(s.state->nrStates));
    float p[3];
    float v[3];
    KelVector pos{};
    KelVector vel{};
    vectorInit(&pos, kVectorPlain, 3, p);
    vectorInit(&vel, kVectorPlain, 3, v);
    const std::uint32_t used = kelstGetArena(0)->used;
    const long allocations = kel::test::heapAllocations();
    for (auto _ : state) {
        rtk2UtilsGetLocalStdDevs(*s.state, &pos, &vel, stdDevs.data());
        benchmark::DoNotOptimize(stdDevs.data());
    }
    checkClean(state, used, allocations);
}
BENCHMARK(BM_LocalStdDevs200)->Unit(benchmark::kMicrosecond);

void BM_ResidualTableTraceOff(benchmark::State& state) {
    KfdbgResidualRow rows[20] = {};
    for (KfdbgResidualRow& r : rows) r.nrObs = 3;
    const KfdbgResidualFooter footer = {};
    const long allocations = kel::test::heapAllocations();
    const long lines = KFDBG_composedLinesForTests();
    for (auto _ : state) {
        KFDBG_printResiduals(false, 0.0, rows, 20, footer);
        benchmark::ClobberMemory();
    }
    if (KFDBG_composedLinesForTests() != lines || kel::test::heapAllocations() != allocations)
        state.SkipWithError("composed with the trace off or heap allocation");
}
BENCHMARK(BM_ResidualTableTraceOff);

}  // namespace
