// Cost of the RTK2 fixing road and of a reference switch on MAIN DD (LIGHT,
// front-end biases) with 30 dual-frequency satellites (GPS 12, Galileo 12,
// BeiDou 6; 200 states in the layout, about 120 of them in the estimate). Targets: fixAmbiguities
// <= 10 ms, applyReferenceSatellites <= 1 ms. Each benchmark reports the
// arena's high-water mark, the work space of the timed operation against the
// 1,904,640-byte arena, fails when "used" does not return to its entry value,
// and counts operator new calls inside the timed operations (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bench/rtk_bench_fixture.h"
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"
#include "engine/filters/rtk/rtk2_ref_sats.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "tests/support/counting_new.h"
#include "tests/support/ils_reference.h"

using namespace Kel::Nav;
using namespace kel::bench;
using namespace kel::test;

namespace {

constexpr float kNormLimit = 10.0f;
constexpr float kAdopScale = 4.4f;

// Three MAIN DD states over the filters' arena: the filter, its backup and a
// pristine copy. The first satellite of each group is its reference. Each
// group's float ambiguities have the covariance of a short dual-frequency
// baseline and lie near random integers; the other states are independent.
struct FixProblem {
    FixProblem() {
        for (auto* p : {&filter, &backup, &pristine}) {
            *p = std::make_unique<RtkState>();
            RtkBenchSetup::initState(**p);
        }
        RtkState& s = *filter;
        PosFilterState& pf = *setup.pf;
        std::mt19937 rng(64);
        std::uniform_int_distribution<int> integer(-20, 20);
        std::normal_distribution<double> gauss(0.0, 1.0);
        // One satellite-filter slot per satellite, elevations falling within a group.
        int satSlot = 0;
        setup.addSatellites(s,
                            [&pf, &satSlot](const RtkBenchGroup&, int i, std::uint8_t, FilterMeas* nodes[2]) {
                                for (int k = 0; k < 2; ++k)
                                    nodes[k]->satFilterSlot = static_cast<std::uint8_t>(satSlot);
                                pf.satFilterData[satSlot++].geometry[0].elevation = 1.0 - 0.02 * i;
                            });
        for (const RtkBenchGroup& g : kRtkBenchGroups) {
            s.refSat[kSigToBandTable[g.signal1]] = {g.firstSvid, g.signal1, 0};
            s.refSat[kSigToBandTable[g.signal2]] = {g.firstSvid, g.signal2, 0};
        }
        for (int i = 0; i < s.nrSats; ++i) s.satElevation[i] = 1.0;
        for (const RtkBenchGroup& g : kRtkBenchGroups) {
            const int m = g.count - 1;
            const Dense q = dualFrequencyAmbiguityCovariance(m, rng);
            Dense u;
            std::vector<double> d;
            upperUdFactor(q, u, d);
            std::vector<int> states;
            for (std::uint8_t sig : {g.signal1, g.signal2})
                for (int i = 1; i < g.count; ++i)
                    states.push_back(rtkStateGetAmbIndex(s, g.constellation,
                                                         static_cast<std::uint8_t>(g.firstSvid + i), sig));
            for (int a = 0; a < 2 * m; ++a) {
                double v = integer(rng);
                for (int b = a; b < 2 * m; ++b) v += u[a][b] * std::sqrt(d[b]) * 0.05 * gauss(rng);
                const int i = states[static_cast<std::size_t>(a)];
                s.valueBuf[i] = static_cast<float>(v);
                s.dqBuf[i] = static_cast<float>(d[a]);
                for (int b = a; b < 2 * m; ++b)
                    matrixAt(&s.estimate.UQ, i, states[static_cast<std::size_t>(b)]) =
                        static_cast<float>(u[a][b]);
            }
            for (int i = 1; i < g.count; ++i) {
                const auto svid = static_cast<std::uint8_t>(g.firstSvid + i);
                const int iono = rtkStateGetIonoIndex(s, g.constellation, svid);
                if (iono >= 0) s.dqBuf[iono] = 0.01f;
                for (std::uint8_t sig : {g.signal1, g.signal2}) {
                    const int code = rtkStateGetCodeIndex(s, g.constellation, svid, sig);
                    if (code >= 0) s.dqBuf[code] = 1.0f;
                }
            }
        }
        for (int i = 0; i < s.nrStates; ++i)
            if (std::isfinite(s.dqBuf[i])) matrixAt(&s.estimate.UQ, i, i) = 1.0f;
        rtkStateRebuildSkips(s);
        rtkStateCopy(*pristine, s);
        entryUsed = arena()->used;
    }
    ~FixProblem() {
        for (auto* p : {&pristine, &backup, &filter}) rtkStateFreeBuffers(**p);
    }
    int usedStates() const {
        int n = 0;
        for (int i = 0; i < filter->nrStates; ++i) n += filter->skipAll[i + 1] != 0x7FFFFFFF ? 1 : 0;
        return n;
    }

    RtkBenchSetup setup;
    std::unique_ptr<RtkState> filter, backup, pristine;
    std::uint32_t entryUsed = 0;
};

void report(benchmark::State& state, const FixProblem& p, std::uint32_t peak, long heap) {
    state.counters["arena_high_water"] = arena()->highWater;
    state.counters["work_bytes"] = peak;
    state.counters["arena_bytes"] = kPosFilterArenaBytes;
    state.counters["heap_allocations"] = static_cast<double>(heap);
    state.counters["states"] = p.usedStates();
    state.counters["layout_states"] = p.filter->nrStates;
    if (arena()->used != p.entryUsed) state.SkipWithError("arena not back at its entry value");
    if (heap != 0) state.SkipWithError("heap allocation inside the timed operation");
}

void BM_FixAmbiguities30Sats(benchmark::State& state) {
    FixProblem p;
    long heap = 0;
    std::uint32_t peak = 0;
    bool fixed = true;
    for (auto _ : state) {
        state.PauseTiming();
        rtkStateCopy(*p.filter, *p.pristine);
        rtkStateCopy(*p.backup, *p.pristine);
        arena()->highWater = arena()->used;
        const std::uint32_t before = arena()->used;
        state.ResumeTiming();
        const long calls = heapAllocations();
        bool validation = false;
        fixed &=
            fixAmbiguities(*p.filter, *p.setup.pf, kMainDd, *p.backup, kNormLimit, kAdopScale, &validation);
        heap += heapAllocations() - calls;
        peak = std::max(peak, arena()->highWater - before);
    }
    if (!fixed) state.SkipWithError("nothing was fixed");
    report(state, p, peak, heap);
}
BENCHMARK(BM_FixAmbiguities30Sats)->Unit(benchmark::kMillisecond);

// The GPS reference of a fixed filter moves to the second GPS satellite.
void BM_ApplyReferenceSatellites(benchmark::State& state) {
    FixProblem p;
    bool validation = false;
    rtkStateCopy(*p.backup, *p.pristine);
    if (!fixAmbiguities(*p.filter, *p.setup.pf, kMainDd, *p.backup, kNormLimit, kAdopScale, &validation))
        state.SkipWithError("nothing was fixed");
    rtkStateCopy(*p.pristine, *p.filter);
    RefSatProposal proposal[kRtkCarrierBands];
    copyReferenceSatellites(*p.filter, proposal, kRtkCarrierBands);
    proposal[0] = {2, SIGNAL_GPS_L1CA, 1.0, 0};
    proposal[1] = {2, SIGNAL_GPS_L2C, 1.0, 0};
    long heap = 0;
    std::uint32_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rtkStateCopy(*p.filter, *p.pristine);
        arena()->highWater = arena()->used;
        const std::uint32_t before = arena()->used;
        state.ResumeTiming();
        const long calls = heapAllocations();
        benchmark::DoNotOptimize(applyReferenceSatellites(*p.filter, proposal));
        heap += heapAllocations() - calls;
        peak = std::max(peak, arena()->highWater - before);
    }
    report(state, p, peak, heap);
}
BENCHMARK(BM_ApplyReferenceSatellites)->Unit(benchmark::kMicrosecond);

}  // namespace
