// Decoding driver: the release of a driver state's memory (sizeof
// PPEComputeState, about 48.7 MB) as freeing a state does it, time per
// release, the memory kept between releases as in a process that runs one job
// after another:
// - untouched: the memory taken and released without a write;
// - after its init: a state created (the engine's start-up writes) and freed;
// - after every page was read once: one byte of each page read once (what a
//   leak checker's scan, a debugger or a core dump does), then releases
//   without further reads; the first release after the read is the counter
//   firstReleaseUs, the time per release is that of the later ones;
// - every page read before each release: the same read before every release.
// The counter pages is the size in pages. Each case starts from a freshly
// mapped kept memory: it measures its own writes and reads, not those of the
// case run before it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "engine/driver/ppecompute.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void readEveryPage(const void* memory) {
    const auto* bytes = static_cast<const volatile std::uint8_t*>(memory);
    std::uint8_t sum = 0;
    for (std::size_t at = 0; at < sizeof(PPEComputeState); at += pageSize()) sum ^= bytes[at];
    benchmark::DoNotOptimize(sum);
}

double timedRelease(void* memory) {
    const Clock::time_point start = Clock::now();
    PPECompute_releaseStateMemory(memory);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Called before a case's loop: the memory kept from earlier releases is
// replaced by a fresh mapping. A case that starts from the memory another
// case left measures what that case did to it: the pages it wrote are still
// resident, so a page only read maps one of them instead of the shared zero
// page. A release keeps what it releases and gives back what it kept
// before, so releasing the kept memory and then a fresh mapping keeps the
// fresh one, never touched.
void startFromFreshKeptMemory() {
    void* kept = PPECompute_allocateStateMemory();  // or a fresh mapping when none is kept
    void* fresh = PPECompute_allocateStateMemory();
    PPECompute_releaseStateMemory(kept);
    PPECompute_releaseStateMemory(fresh);
}

void setPages(benchmark::State& st) {
    st.counters["pages"] = static_cast<double>((sizeof(PPEComputeState) + pageSize() - 1) / pageSize());
}

void BM_ReleaseUntouched(benchmark::State& st) {
    startFromFreshKeptMemory();
    for (auto _ : st) {
        void* memory = PPECompute_allocateStateMemory();
        if (memory == nullptr) st.SkipWithError("no memory");
        st.SetIterationTime(timedRelease(memory));
    }
    setPages(st);
}
BENCHMARK(BM_ReleaseUntouched)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReleaseAfterInit(benchmark::State& st) {
    startFromFreshKeptMemory();
    for (auto _ : st) {
        PPEComputeState* state = nullptr;
        if (PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state) != kPPEComputeSuccess)
            st.SkipWithError("init");
        const Clock::time_point start = Clock::now();
        PPECompute_FreeQBNBlockProcessing(&state);
        st.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setPages(st);
}
BENCHMARK(BM_ReleaseAfterInit)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReleaseAfterEveryPageReadOnce(benchmark::State& st) {
    startFromFreshKeptMemory();
    void* memory = PPECompute_allocateStateMemory();
    if (memory == nullptr) st.SkipWithError("no memory");
    readEveryPage(memory);
    st.counters["firstReleaseUs"] = timedRelease(memory) * 1e6;
    for (auto _ : st) {
        memory = PPECompute_allocateStateMemory();
        if (memory == nullptr) st.SkipWithError("no memory");
        st.SetIterationTime(timedRelease(memory));
    }
    setPages(st);
}
BENCHMARK(BM_ReleaseAfterEveryPageReadOnce)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReleaseEveryPageReadBeforeEach(benchmark::State& st) {
    startFromFreshKeptMemory();
    for (auto _ : st) {
        void* memory = PPECompute_allocateStateMemory();
        if (memory == nullptr) st.SkipWithError("no memory");
        readEveryPage(memory);
        st.SetIterationTime(timedRelease(memory));
    }
    setPages(st);
}
BENCHMARK(BM_ReleaseEveryPageReadBeforeEach)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
