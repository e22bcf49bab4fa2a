// Cost of trace calls: lines the filters drop (target well under 10 ns) and,
// for comparison, a line that is formatted and stored in the history ring.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/runtime/trace.h"

namespace {

dbg_callback_fn_t g_silentTable = {};  // no output entry: lines reach only the history ring

void setUpFramework(const char* traceLevel, const char* modules) {
    dbg_ResetForTests();
    setenv("KEL_TRACELEVEL", traceLevel, 1);
    if (modules)
        setenv("KEL_MODULES", modules, 1);
    else
        unsetenv("KEL_MODULES");
    dbg_SetCallbacks(&g_silentTable);
    dbg_Init(nullptr, 1, 0, 128);
}

void BM_TraceDroppedByLevelMask(benchmark::State& state) {
    setUpFramework("1", nullptr);
    static dbg_module_t rec = {"NavModule", "Bench", -1};
    int value = 0;
    for (auto _ : state) {
        KEL_TRACE(rec, KEL_LEVEL_DETAIL2, "value %d", value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_TraceDroppedByLevelMask);

void BM_TraceDroppedByModuleFilter(benchmark::State& state) {
    setUpFramework("all", "none");
    static dbg_module_t rec = {"NavModule", "Bench", -1};
    int value = 0;
    for (auto _ : state) {
        KEL_TRACE(rec, KEL_LEVEL_DETAIL2, "value %d", value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_TraceDroppedByModuleFilter);

void BM_TraceLineFormattedIntoHistory(benchmark::State& state) {
    setUpFramework("all", nullptr);
    static dbg_module_t rec = {"NavModule", "Bench", -1};
    int value = 0;
    for (auto _ : state) {
        KEL_TRACE(rec, KEL_LEVEL_DETAIL2, "value %d", value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_TraceLineFormattedIntoHistory);

}  // namespace
