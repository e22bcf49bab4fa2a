// Cost of the residual tests of an RTK2 update on MAIN DD (LIGHT, front-end
// biases) with 30 dual-frequency satellites (GPS 12, Galileo 12, BeiDou 6):
// the w-test alone and the RAIM step around it (exclusions and the copy into
// the 60 measurement nodes). The residual set holds the 30 code rows and the
// 60 carrier rows, half of the satellites fixed, one code and one carrier
// outlier. Each benchmark fails when the arena's "used" does not return to
// its entry value or when operator new is called inside the timed operation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bench/rtk_bench_fixture.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/rtk/rtk2_solution_output.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/kel_matrix.h"
#include "tests/support/counting_new.h"

using namespace Kel::Nav;
using namespace kel::bench;
using namespace kel::test;

namespace {

// Constructs a residual set with two planted outliers and times the tests that must find them.
// RaimProblem does all the preparation in its constructor: it fills the state and node list, marks
// fixed signals, draws noise for the rows in use and wires raw pointers from the residual set to
// its own vectors. Both benchmarks run repeatedly on one such problem and hand their outcome to
// report(), which makes a missed outlier an error.
constexpr double kCritical = 3.8905918864131204;

struct RaimProblem {
    RaimProblem() : output(std::make_unique<PosFilterOutput>()), state(std::make_unique<RtkState>()) {
        RtkState& s = *state;
        RtkBenchSetup::initState(s);
        // Every code and carrier in use; every second satellite of a group fixed.
        setup.addSatellites(s, [&s](const RtkBenchGroup& g, int i, std::uint8_t svid, FilterMeas* nodes[2]) {
            for (int k = 0; k < 2; ++k) nodes[k]->codeUsed = nodes[k]->phaseUsed = 1;
            // Odd indexes are fixed, which gives 6 + 6 + 3 = 15 of the 30 satellites, with both of
            // their signals.
            if (i % 2 == 1)
                for (std::uint8_t sig : {g.signal1, g.signal2})
                    s.ambFixedFlag[rtkStateGetAmbIndex(s, g.constellation, svid, sig) - s.startAmb2] = 1;
        });
        PosFilterState& pf = *setup.pf;
        const FilterData& list = pf.filterData[kMainDd];

        const int n = s.nrAmbStates;
        value.assign(n, 0.0f);
        d.assign(n, 1.0f);
        u.assign(static_cast<std::size_t>(n) * n, 0.0f);
        // Two entries more than rows: the array starts with the skip-back element, and the skip
        // lists below begin one element further on.
        skip.assign(n + 2, 0);
        both.assign(n, 0);
        own.assign(n, 0);
        wl.assign(n, 0);
        usable.assign(n, 1);
        w.assign(n, 0.0f);
        mdb.assign(n, 0.0f);
        limit.assign(n, 0.0f);
        // Reads the fixed flags set in the callback above, so it must follow addSatellites and the
        // sizing of the three arrays.
        markFixedMeasurements(pf, kMainDd, s, both.data(), own.data(), wl.data());
        // Infinity stands for a row not in use; the loop below sets 1 for each row that exists,
        // and the skip list is derived from that difference.
        std::vector<float> mark(static_cast<std::size_t>(n), std::numeric_limits<float>::infinity());
        // The fixed seed repeats the same noise in each run, so timings and the rejection check do
        // not vary with the draw.
        std::mt19937 rng(67);
        std::normal_distribution<double> gauss(0.0, 1.0);
        for (const FilterMeas* m = list.measHead; m != nullptr; m = m->next) {
            const auto sig = static_cast<std::uint8_t>(m->sigType);
            const int rows[2] = {rtkStateGetAmbVecIndex1(s, m->constellation, m->svid, sig),
                                 rtkStateGetAmbVecIndex2(s, m->constellation, m->svid, sig)};
            for (int k = 0; k < 2; ++k) {
                const int e = rows[k];
                // A negative index means the signal has no such row. This is how 60 nodes end up
                // with 60 carrier rows but only 30 code rows.
                if (e < 0) continue;
                // Code sigma 0.5 and carrier sigma 0.005, stored in d as the variances 0.25 and
                // 0.000025.
                const double sigma = k == 0 ? 0.5 : 0.005;
                mark[static_cast<std::size_t>(e)] = 1.0f;
                d[static_cast<std::size_t>(e)] = static_cast<float>(sigma * sigma);
                value[static_cast<std::size_t>(e)] = static_cast<float>(sigma * gauss(rng));
            }
        }
        // Ten sigma (5.0 / 0.5), far above the critical value of about 3.89. Satellite 3 has index
        // 2 in its group and is therefore not fixed.
        value[static_cast<std::size_t>(rtkStateGetAmbVecIndex1(s, CONSTELLATION_GPS, 3, SIGNAL_GPS_L1CA))] =
            5.0f;
        // Also ten sigma (0.05 / 0.005), but on satellite 6, whose index 5 makes it a fixed one.
        value[static_cast<std::size_t>(rtkStateGetAmbVecIndex2(s, CONSTELLATION_GPS, 6, SIGNAL_GPS_L2C))] =
            0.05f;
        // A unit diagonal with zeros elsewhere leaves the residuals uncorrelated, so an outlier
        // does not spread to other rows.
        for (int i = 0; i < n; ++i) u[static_cast<std::size_t>(i) * n + i] = 1.0f;
        KelVector markVector{};
        vectorInit(&markVector, kVectorPlain, n, mark.data());
        int count = 0;
        skipBackFromVector(&markVector, skip.data(), &count);
        vectorInit(&set.residual.value, kVectorSkip, n, value.data());
        vectorInit(&set.residual.DQ, kVectorSkip, n, d.data());
        matrixInit(&set.residual.UQ, kMatrixUnitUpperSkip, n, n, u.data());
        set.residual.skipBack = skip.data();
        // The skip lists are attached after the init calls, so that those cannot overwrite them.
        set.residual.value.skip = set.residual.DQ.skip = skip.data() + 1;
        set.residual.UQ.rowSkip = set.residual.UQ.colSkip = skip.data() + 1;
        set.bothFixed = both.data();
        set.fixedOwn = own.data();
        set.wlFixed = wl.data();
        vectorInit(&set.wValue, kVectorPlain, n, w.data());
        vectorInit(&set.mdbValue, kVectorPlain, n, mdb.data());
        vectorInit(&set.wLimit, kVectorPlain, n, limit.data());
        set.usable = usable.data();
        config.fixedCriticalAlpha = kCritical;
        config.fixedCriticalSum = kCritical;
        output->solution[kMainDd].rtk.testEnable = 1;
        rows = count;
        // Read last, so that arena space held by the setup counts as part of the entry value.
        entryUsed = arena()->used;
    }
    ~RaimProblem() { rtkStateFreeBuffers(*state); }

    // Declared first, so the arena exists before the state is created and outlives it on
    // destruction.
    RtkBenchSetup setup;
    std::unique_ptr<PosFilterOutput> output;
    std::unique_ptr<RtkState> state;
    PosFilterConfig config{};
    // The residual set points into these vectors, so they must not be resized after the
    // constructor.
    std::vector<float> value, d, u, w, mdb, limit;
    std::vector<int> skip;
    std::vector<std::uint8_t> both, own, wl, usable;
    Rtk2ResidualSet set{};
    int rows = 0;
    std::uint32_t entryUsed = 0;
};

void report(benchmark::State& state, const RaimProblem& p, long heap, bool rejected) {
    state.counters["rows"] = p.rows;
    state.counters["heap_allocations"] = static_cast<double>(heap);
    if (!rejected) state.SkipWithError("the outliers were not rejected");
    if (arena()->used != p.entryUsed) state.SkipWithError("arena not back at its entry value");
    if (heap != 0) state.SkipWithError("heap allocation inside the timed operation");
}

void BM_EstimateWTest30Sats(benchmark::State& state) {
    RaimProblem p;
    long heap = 0;
    bool rejected = true;
    for (auto _ : state) {
        const long calls = heapAllocations();
        float phaseLimit = 0.0f;
        // Starting at -1 tells "nothing found" from row 0.
        int worstCode = -1;
        int worstPhase = -1;
        const bool pass =
            estimateWTest(*p.state, p.set.residual, p.state->ambVecStart2, p.both.data(), p.own.data(),
                          kCritical, kCritical, &p.set.wValue, &p.set.mdbValue, &p.set.wLimit,
                          p.usable.data(), false, &phaseLimit, &worstCode, &worstPhase);
        heap += heapAllocations() - calls;
        // One iteration that misses either outlier clears the flag for good. Only the presence of
        // a worst row is checked, not which row it is.
        rejected &= !pass && worstCode >= 0 && worstPhase >= 0;
        benchmark::DoNotOptimize(worstCode);
    }
    report(state, p, heap, rejected);
}
BENCHMARK(BM_EstimateWTest30Sats)->Unit(benchmark::kMicrosecond);

void BM_RunRaim30Sats(benchmark::State& state) {
    RaimProblem p;
    long heap = 0;
    bool rejected = true;
    for (auto _ : state) {
        const long calls = heapAllocations();
        bool phasePass = true;
        bool codePass = true;
        // The problem is not restored between iterations, yet each one must reject both code and
        // phase; a call that hid the outliers from the next would fail the check.
        runRaim(p.set, *p.state, p.config, *p.output, *p.setup.pf, kMainDd, false, 0, 0, &phasePass,
                &codePass);
        heap += heapAllocations() - calls;
        rejected &= !phasePass && !codePass;
        benchmark::DoNotOptimize(phasePass);
    }
    report(state, p, heap, rejected);
}
BENCHMARK(BM_RunRaim30Sats)->Unit(benchmark::kMicrosecond);

}  // namespace
