// Cost of the per-epoch noise and state-set work of MAIN DD with 30
// dual-frequency satellites (12 GPS L1 C/A + L2C, 12 GLONASS L1 C/A + L2 C/A,
// 6 Galileo E1 + E5a) on crafted measurement lists: the measurement noise R
// (LIGHT, and G2 for comparison), addRemoveStates when nothing changes, and
// addRemoveStates with 10 new states (5 rising Galileo satellites; the state
// is restored from a copy outside the timed part). A benchmark fails when the
// arena's "used" does not return to its entry value or when operator new is
// called inside the timed operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_noise_model.h"
#include "engine/filters/rtk/rtk2_state_set.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_env.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

// Builds a synthetic measurement list and an RTK state, then times single engine calls on them.
// Setup owns the arena, filter state, QA state and RTK state, and its list() rewrites the
// measurements for a chosen number of satellites. Each benchmark first runs addRemoveStates once
// outside the loop, so that the states matching the list exist before anything is timed. The case
// with new states keeps a snapshot taken with the shorter list and returns to it before each timed
// call.
constexpr int kDd = kGenKfMainDd;
constexpr double kDeg = kDegreesToRadians;
constexpr std::uint32_t kArenaBytes = 1904640;
const double kRover[3] = {4027878.309, 307048.356, 4919477.439};

struct SatDef {
    std::uint8_t svid;
    // GLONASS frequency code, copied to the measurement and used for the wavelength; it is 0 for
    // the other constellations.
    std::uint8_t freq;
    std::int32_t types[2];
};

// The 30 satellites; the last `rising` Galileo ones can be left out.
std::vector<SatDef> satellites() {
    std::vector<SatDef> out;
    // Odd numbers only, 1, 3, ... 23.
    for (int i = 0; i < 12; ++i)
        out.push_back({static_cast<std::uint8_t>(1 + 2 * i), 0, {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C}});
    // Satellites 38 to 49 with frequency codes 1 to 12; with 12 entries the modulo does not wrap.
    for (int i = 0; i < 12; ++i)
        out.push_back({static_cast<std::uint8_t>(38 + i),
                       static_cast<std::uint8_t>(1 + i % 13),
                       {SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2CA}});
    // Galileo has to stay last: the first 25 entries then hold 12 GPS, 12 GLONASS and one Galileo
    // satellite, which leaves five Galileo satellites to rise later.
    for (int i = 0; i < 6; ++i)
        out.push_back({static_cast<std::uint8_t>(71 + 3 * i), 0, {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A}});
    return out;
}

// Everything the benchmarks share: arena, filter state, QA state and the
// RTK state of MAIN DD (LIGHT with front-end biases, or G2).
struct Setup {
    // The engine keeps working in this buffer after rtk2ToolsInitMemory, so the vector must not be
    // resized. Being declared first, it is destroyed after the other members.
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(kArenaBytes);
    std::unique_ptr<PosFilterState> pf = std::make_unique<PosFilterState>();
    std::unique_ptr<QAFilterState> qa = std::make_unique<QAFilterState>();
    std::unique_ptr<RtkState> s = std::make_unique<RtkState>();
    std::unique_ptr<RtkState> backup;
    int blocks = 0;

    // The backup is initialised with the same mode and flags as the working state, so both have
    // the same layout for rtkStateCopy. It skips start(), because its contents are overwritten by
    // the copy in the benchmark that uses it.
    explicit Setup(std::int32_t mode, bool withBackup) {
        dbg_Init(nullptr, 1, 0, 256);
        rtk2ToolsInitMemory(kArenaBytes, arena.data());
        QAFilter_init(qa.get());
        rtk2AppInit(mode, mode == kRtkModeLight, *s);
        initShapeParams(*s);
        start(*s);
        if (withBackup) {
            backup = std::make_unique<RtkState>();
            rtk2AppInit(mode, mode == kRtkModeLight, *backup);
            initShapeParams(*backup);
        }
    }
    // Buffers are released here, while the arena vector and both state objects still exist. The
    // backup is null unless it was requested.
    ~Setup() {
        if (backup) rtkStateFreeBuffers(*backup);
        rtkStateFreeBuffers(*s);
    }
    // Starts all non-ambiguity states at zero with variance 0.25, then widens position to 100 (10
    // m sigma) and velocity to 1 (1 m/s sigma). The position and velocity indexes must lie below
    // nrNonAmbStates, the length of both vectors.
    static void start(RtkState& st) {
        std::vector<float> values(static_cast<std::size_t>(st.nrNonAmbStates), 0.0f);
        std::vector<float> variances(static_cast<std::size_t>(st.nrNonAmbStates), 0.25f);
        for (int k = 0; k < 3; ++k) {
            variances[static_cast<std::size_t>(st.posIdx[k])] = 100.0f;
            variances[static_cast<std::size_t>(st.velIdx[k])] = 1.0f;
        }
        rtkStateInitFromPosition(st, kRover, values.data(), variances.data());
        st.baselineLength = 5000.0;
        st.ionoMode = 1;
        st.epochTime = 1000.0;
    }

    // The measurement list of the first `count` satellites.
    void list(int count) {
        std::memset(static_cast<void*>(&pf->measEpoch[0]), 0, sizeof pf->measEpoch);
        FilterData& fd = pf->filterData[kDd];
        // Assigning a fresh value empties the list and its usage counters together, so a second
        // call does not add to the counts of the first. The satellite slots are not cleared, only
        // overwritten for the satellites listed.
        fd = FilterData{};
        fd.rxIdx = 0;
        fd.rxIdx2 = 1;
        FilterMeas* last = nullptr;
        const std::vector<SatDef> sats = satellites();
        blocks = 0;
        for (int b = 0; b < count; ++b) {
            const SatDef& d = sats[static_cast<std::size_t>(b)];
            // Spreads the elevations without order: 7 and 30 share no factor, so the 30 satellites
            // get 30 different values between 15 and about 82.7 degrees. Satellite 0 gets 15
            // degrees, satellite 1 gets 15 + 70 * 7 / 30, about 31.3, and satellite 5 wraps to 35
            // % 30 = 5, about 26.7.
            const double e = (15.0 + 70.0 * ((b * 7) % 30) / 30.0) * kDeg;
            for (std::int32_t sig : d.types) {
                FilterMeas& m = fd.meas[fd.nrMeas];
                m = FilterMeas{};
                m.svid = d.svid;
                m.sigType = sig;
                m.gloFreqCode = d.freq;
                m.constellation = static_cast<std::uint8_t>(GetSignalConstellation(sig));
                m.satFilterSlot = static_cast<std::uint8_t>(b);
                m.satBlock = static_cast<std::uint8_t>(b);
                m.sigIdx = static_cast<std::uint8_t>(kSigIndexTable[sig].index);
                m.rxIdx2 = 1;
                // Slots of the second receiver start at 160, so satellite 4 occupies slots 4 and
                // 164.
                m.satFilterSlot2 = static_cast<std::uint8_t>(160 + b);
                m.satBlock2 = static_cast<std::uint8_t>(b);
                m.sigIdx2 = m.sigIdx;
                m.codeUsed = m.phaseUsed = 1;
                m.measIdx = fd.nrMeas++;
                m.prev = last;
                (last != nullptr ? last->next : fd.measHead) = &m;
                last = &m;
                for (int slot : {m.satFilterSlot, m.satFilterSlot2}) {
                    SatFilterData& sd = pf->satFilterData[slot];
                    sd.svid = d.svid;
                    SignalData& x = sd.sig[m.sigIdx];
                    x.present = 1;
                    x.usable = 1;
                    x.sigType = sig;
                    // GLONASS satellites transmit on different carrier frequencies, so the
                    // wavelength depends on the satellite's frequency code as well as on the
                    // signal.
                    x.wavelength = GetSignalWavelength(sig, d.freq);
                    x.phase.aux = 0;
                    // The elevation is stored in radians both in the geometry and in MAIN DD's own
                    // record, so either place yields the same angle.
                    sd.geometry[0].elevation = e;
                    sd.geometry[0].record[kDd].elevation = e;
                }
                DA_increaseCounterSignalUsage(&m, &pf->measEpoch[0].sat[b].usage[kDd], &fd.usage);
            }
            ++blocks;
        }
    }
};

void BM_MeasurementNoise30Sats(benchmark::State& bench, std::int32_t mode) {
    ScopedUserEnv env;
    Setup setup(mode, false);
    setup.list(30);
    RtkState& s = *setup.s;
    // The states have to be created before the noise can be computed, since R is laid out over
    // them.
    addRemoveStates(*setup.pf, *setup.qa, kDd, 0, s);
    const int n = s.nrAmbStates;
    std::vector<float> r(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    KelMatrix R{};
    matrixInit(&R, kMatrixGeneral, n, n, r.data());
    PosFilterConfig config{};
    const std::uint32_t entryUsed = kelstGetArena(0)->used;
    long heap = 0;
    for (auto _ : bench) {
        const long calls = heapAllocations();
        computeMeasurementNoise(s, *setup.pf, *setup.qa, kDd, config, 1.0, 1.0f, &R);
        heap += heapAllocations() - calls;
        benchmark::DoNotOptimize(r.data());
    }
    // Counts the nonzero diagonal entries left by the last iteration. The number is only reported;
    // the check below is on the active states, two for each of the 30 satellites.
    int rows = 0;
    for (int i = 0; i < n; ++i) rows += matrixAt(&R, i, i) != 0.0f;
    bench.counters["states"] = s.genState.activeCount;
    bench.counters["rows"] = rows;
    bench.counters["heap_allocations"] = static_cast<double>(heap);
    if (s.genState.activeCount != 60) bench.SkipWithError("states missing");
    if (kelstGetArena(0)->used != entryUsed) bench.SkipWithError("arena not back at its entry value");
    if (heap != 0) bench.SkipWithError("heap allocation inside the timed operation");
}
BENCHMARK_CAPTURE(BM_MeasurementNoise30Sats, light, kRtkModeLight)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeasurementNoise30Sats, g2, kRtkModeG2)->Unit(benchmark::kMicrosecond);

void BM_AddRemoveStatesNoChange30Sats(benchmark::State& bench) {
    ScopedUserEnv env;
    Setup setup(kRtkModeLight, false);
    setup.list(30);
    RtkState& s = *setup.s;
    addRemoveStates(*setup.pf, *setup.qa, kDd, 0, s);
    const std::uint32_t entryUsed = kelstGetArena(0)->used;
    long heap = 0;
    bool changed = false;
    for (auto _ : bench) {
        // Each call sees an epoch one second after the previous one, with an unchanged measurement
        // list.
        s.epochTime += 1.0;
        const long calls = heapAllocations();
        // The flag accumulates over the iterations, so a single change anywhere in the run fails
        // the benchmark.
        changed |= addRemoveStates(*setup.pf, *setup.qa, kDd, 0, s);
        heap += heapAllocations() - calls;
    }
    bench.counters["states"] = s.genState.activeCount;
    bench.counters["heap_allocations"] = static_cast<double>(heap);
    if (changed) bench.SkipWithError("the state set changed");
    if (kelstGetArena(0)->used != entryUsed) bench.SkipWithError("arena not back at its entry value");
    if (heap != 0) bench.SkipWithError("heap allocation inside the timed operation");
}
BENCHMARK(BM_AddRemoveStatesNoChange30Sats)->Unit(benchmark::kMicrosecond);

void BM_AddRemoveStates10NewStates(benchmark::State& bench) {
    ScopedUserEnv env;
    Setup setup(kRtkModeLight, true);
    RtkState& s = *setup.s;
    setup.list(25);
    addRemoveStates(*setup.pf, *setup.qa, kDd, 0, s);
    // The snapshot is taken with 25 satellites in the state, before the list grows to 30; in the
    // other order there would be nothing left to add.
    rtkStateCopy(*setup.backup, s);
    const int before = s.genState.activeCount;
    setup.list(30);
    const std::uint32_t entryUsed = kelstGetArena(0)->used;
    long heap = 0;
    int added = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        // Restoring the state makes the five satellites new again in each iteration. The filter
        // and QA states are not restored and carry over. The time step follows the copy so that
        // the copy cannot undo it.
        rtkStateCopy(s, *setup.backup);
        s.epochTime += 1.0;
        bench.ResumeTiming();
        // The counter is read after the restore, so allocations made by the copy are not charged
        // to the timed call.
        const long calls = heapAllocations();
        addRemoveStates(*setup.pf, *setup.qa, kDd, 0, s);
        heap += heapAllocations() - calls;
        // Holds the result of the last iteration only: five satellites with two signals each give
        // 10.
        added = s.genState.activeCount - before;
    }
    bench.counters["states_added"] = added;
    bench.counters["heap_allocations"] = static_cast<double>(heap);
    if (added != 10) bench.SkipWithError("not 10 new states");
    if (kelstGetArena(0)->used != entryUsed) bench.SkipWithError("arena not back at its entry value");
    if (heap != 0) bench.SkipWithError("heap allocation inside the timed operation");
}
BENCHMARK(BM_AddRemoveStates10NewStates)->Unit(benchmark::kMicrosecond);

}  // namespace
