// Cost of inserting new states into the RTK2 main double-difference state
// (LIGHT mode with front-end biases): 20 new ambiguities (GPS 7..12 L1 + L2C,
// Galileo 71..74 E1 + E5a) with their code and ionosphere states, next to
// 10 settled satellites. Target: at most 2 ms per insertion. Each iteration
// starts from the same state and covariances (restored outside the timing);
// the benchmark fails when the arena's "used" is not back at its entry value
// after an insertion or when the insertion calls operator new.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/filters/common/rtk_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"

using namespace Kel::Nav;

namespace {

constexpr std::uint32_t kArenaBytes = 1904640;  // the position filters' work space

struct Key {
    std::uint8_t constellation, svid, signal;
};

// Covariance n x n (column major) with variance 1 and correlation 0.5.
std::vector<float> correlated(int n) {
    std::vector<float> p(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.5f);
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i) * static_cast<std::size_t>(n + 1)] = 1.0f;
    return p;
}

void addKeys(RtkState& s, const std::vector<Key>& keys) {
    for (const Key& k : keys) rtkStateAddState(s, k.constellation, k.svid, k.signal, 0);
}

// Inserts the states of keys as the maintenance of an epoch does, then lets
// them settle.
void insertSettled(RtkState& s, const std::vector<Key>& keys) {
    addKeys(s, keys);
    std::vector<float> p2 = correlated(s.nrAmb2);
    std::vector<float> p1 = correlated(s.nrAmb1SatStates);
    KelMatrix m2{};
    KelMatrix m1{};
    matrixInit(&m2, kMatrixGeneral, s.nrAmb2, s.nrAmb2, p2.data());
    matrixInit(&m1, kMatrixGeneral, s.nrAmb1SatStates, s.nrAmb1SatStates, p1.data());
    rtkStateInsertNewStates(s, &m1, &m2);
    for (RtkStateSlot& slot : s.slots) slot.base.isNew = 0;
}

struct Setup {
    Setup() : buffer(kArenaBytes), work(std::make_unique<RtkState>()), saved(std::make_unique<RtkState>()) {
        rtk2ToolsInitMemory(kArenaBytes, buffer.data());
        for (RtkState* s : {saved.get(), work.get()}) {
            rtk2AppInit(kRtkModeLight, true, *s);
            initShapeParams(*s);
        }
        RtkState& s = *saved;
        const double base[3] = {4027881.628, 307045.600, 4919474.911};
        const double rover[3] = {4027878.309, 307048.356, 4919477.439};
        for (int k = 0; k < 3; ++k) s.baseXyz[k] = base[k];
        std::vector<float> values(static_cast<std::size_t>(s.nrNonAmbStates), 0.0f);
        std::vector<float> variances(static_cast<std::size_t>(s.nrNonAmbStates), 1.0f);
        rtkStateInitFromPosition(s, rover, values.data(), variances.data());
        std::vector<Key> settled;
        for (std::uint8_t svid = 1; svid <= 6; ++svid)
            for (std::uint8_t signal : {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C})
                settled.push_back({CONSTELLATION_GPS, svid, signal});
        for (std::uint8_t svid = 38; svid <= 41; ++svid)
            for (std::uint8_t signal : {SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2P})
                settled.push_back({CONSTELLATION_GLONASS, svid, signal});
        insertSettled(s, settled);
        std::vector<Key> fresh;
        for (std::uint8_t svid = 7; svid <= 12; ++svid)
            for (std::uint8_t signal : {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C})
                fresh.push_back({CONSTELLATION_GPS, svid, signal});
        for (std::uint8_t svid = 71; svid <= 74; ++svid)
            for (std::uint8_t signal : {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A})
                fresh.push_back({CONSTELLATION_GALILEO, svid, signal});
        addKeys(s, fresh);
        p2Saved = correlated(s.nrAmb2);
        p1Saved = correlated(s.nrAmb1SatStates);
        for (const Key& k : fresh)
            if (rtkStateIsNew(s, k.constellation, k.svid, k.signal)) ++newStates;
    }
    ~Setup() {
        rtkStateFreeBuffers(*work);
        rtkStateFreeBuffers(*saved);
    }
    std::vector<std::uint8_t> buffer;
    std::unique_ptr<RtkState> work;
    std::unique_ptr<RtkState> saved;
    std::vector<float> p2Saved, p1Saved;
    int newStates = 0;
};

void BM_InsertTwentyNewStates(benchmark::State& state) {
    Setup setup;
    RtkState& s = *setup.work;
    std::vector<float> p2(setup.p2Saved.size());
    std::vector<float> p1(setup.p1Saved.size());
    KelMatrix m2{};
    KelMatrix m1{};
    const std::uint32_t entry = kelstGetArena(0)->used;
    long heap = 0;
    bool usedBack = true;
    for (auto _ : state) {
        state.PauseTiming();
        rtkStateCopy(s, *setup.saved);
        p2 = setup.p2Saved;
        p1 = setup.p1Saved;
        matrixInit(&m2, kMatrixGeneral, s.nrAmb2, s.nrAmb2, p2.data());
        matrixInit(&m1, kMatrixGeneral, s.nrAmb1SatStates, s.nrAmb1SatStates, p1.data());
        state.ResumeTiming();
        const long before = kel::test::heapAllocations();
        rtkStateInsertNewStates(s, &m1, &m2);
        heap += kel::test::heapAllocations() - before;
        usedBack = usedBack && kelstGetArena(0)->used == entry;
        benchmark::DoNotOptimize(s.dqBuf);
    }
    int usedAmbs = 0;
    for (int k = 0; k < s.nrAmb2; ++k) usedAmbs += skipIsUsed(s.skipAmb2[k + 1]) ? 1 : 0;
    state.counters["new_states"] = setup.newStates;
    state.counters["ambiguities_used"] = usedAmbs;
    state.counters["arena_high_water"] = kelstGetArena(0)->highWater;
    state.counters["heap_allocations"] = static_cast<double>(heap);
    if (setup.newStates != 20) state.SkipWithError("not 20 new states");
    if (usedAmbs != 40) state.SkipWithError("the 20 new ambiguities were not inserted beside the 20 settled");
    if (!usedBack) state.SkipWithError("arena not back at its entry value");
    if (heap != 0) state.SkipWithError("heap allocation inside the timed operation");
}
BENCHMARK(BM_InsertTwentyNewStates)->Unit(benchmark::kMicrosecond);

}  // namespace
