// Cost of the zero-difference driver through the epoch host on a noise-free
// simulated sky (every GPS satellite above a 0 degree mask, code and
// Doppler): one MAIN SA filter epoch (target 0.5 ms), and the selection
// steps with BASE ZD, MAIN SA, MAIN ZD and AUX1 ZD (target 3 ms per epoch).
// A run that takes anything from the heap (counting operator new) or
// changes the work-space arena's used bytes or high-water mark stops with
// an error.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/stack_arena.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kEpochs = 400;  // the iterations each run takes, one new epoch each

kel::test::SimConfig sky(bool base) {
    kel::test::SimConfig sim;
    sim.week = 1865;
    sim.firstTow = 262800.0;
    sim.count = kEpochs + 2;
    sim.elevationMaskDeg = 0.0;
    sim.ionosphere = true;
    sim.troposphere = true;
    sim.rover.present = true;
    sim.rover.xyz[0] = -1882182.8402;
    sim.rover.xyz[1] = -4464343.6597;
    sim.rover.xyz[2] = 4136557.1040;
    sim.rover.secondAntenna = base;
    sim.rover.antennaOffsetEnu[0] = 1.5;
    if (base) {
        sim.base = sim.rover;
        sim.base.secondAntenna = false;
        sim.base.xyz[0] += 1500.0;
        sim.base.stationId = 3;
    }
    return sim;
}

kel::test::HostApriori apriori(const kel::test::SimConfig& sim) {
    const Xyz x(sim.rover.xyz[0], sim.rover.xyz[1], sim.rover.xyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&x, &llh);
    return {llh.x, llh.y, llh.z};
}

struct Guard {
    KelStackArena* arena = kelstGetArena(0);
    std::uint32_t used = arena->used;
    std::uint32_t highWater = arena->highWater;
    long allocations = kel::test::heapAllocations();
    void check(benchmark::State& state) const {
        if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
        if (arena->used != used || arena->highWater != highWater) state.SkipWithError("arena changed");
    }
};

// One run's engine: the host with the standard settings plus the run's own,
// the simulated epochs, and the filters started on the first two of them.
struct Setup {
    kel::test::ScopedUserEnv env;
    kel::test::SimConfig sim;
    std::unique_ptr<kel::test::EpochHost> host;
    std::unique_ptr<kel::test::GnssSimulator> simulator;
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs;
    kel::test::HostEpochRecord record{};
    int next = 2;  // the first epoch a run measures

    Setup(const std::function<void()>& settings, bool base) : sim(sky(base)) {
        kel::test::HostScenario scenario;
        scenario.settings = [settings] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            tmZenithModel = 2;  // MOPS, as the simulator
            tmMappingModel = 2;
            settings();
        };
        scenario.simulation = sim;
        scenario.apriori = apriori(sim);
        host = std::make_unique<kel::test::EpochHost>(scenario);
        if (!host->ok()) return;
        simulator = std::make_unique<kel::test::GnssSimulator>(sim);
        for (int k = 0; k < sim.count; ++k) {
            epochs.push_back(std::make_unique<MeasEpochRecord>());
            simulator->epoch(k, epochs.back().get(), nullptr, nullptr);
        }
        for (int k = 0; k < next; ++k)
            host->runEpoch(*epochs[static_cast<std::size_t>(k)], baseRecord(k), &record);
    }
    bool ok() const { return host->ok(); }
    NavEngineContext& engine() { return host->engine(); }
    const MeasEpochRecord& epoch(int k) const { return *epochs[static_cast<std::size_t>(k)]; }
    // The simulator's base record of epoch k (it takes from the heap), or
    // none without a base.
    BaseStation* baseRecord(int k) {
        return sim.base.present ? simulator->writeBaseStation(k, &host->engine().diffCorrContext) : nullptr;
    }
};

void BM_MainSaFilterEpoch(benchmark::State& state) {
    Setup setup([] { pmRoverMode[0] = 0x80; }, false);
    if (!setup.ok()) {
        state.SkipWithError("host");
        return;
    }
    NavEngineContext& e = setup.engine();
    const Guard guard;
    std::int32_t status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup.host->selectEpoch(setup.epoch(setup.next++), nullptr, &setup.record);
        state.ResumeTiming();
        status = PosKF_computePositionZDFilter(kGenKfMainSa, &e.stores, &e.posFilterConfig, setup.record.t,
                                               1.0f, &e.posFilterWork.aux, &e.posFilterState,
                                               &e.posFilterOutput, &e.posFilterWork);
        benchmark::DoNotOptimize(status);
    }
    guard.check(state);
    state.counters["satellites"] = setup.epoch(0).satCount;
    state.counters["measurements"] = e.posFilterState.filterData[kGenKfMainSa].usage.nrCode;
    state.counters["status"] = status;
}
BENCHMARK(BM_MainSaFilterEpoch)->Unit(benchmark::kMicrosecond)->Iterations(kEpochs);

void BM_SelectionAndZdFilters(benchmark::State& state) {
    Setup setup(
        [] {
            pmRoverMode[0] = 0x88;  // StandAlone, RTK
            dcaRTKCorr = 10;
            gaSource = 2;  // MultiAntenna: AUX1 ZD
        },
        true);
    if (!setup.ok()) {
        state.SkipWithError("host");
        return;
    }
    const Guard guard;
    long simulatorAllocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = kel::test::heapAllocations();
        BaseStation* base = setup.baseRecord(setup.next);
        simulatorAllocations += kel::test::heapAllocations() - before;
        state.ResumeTiming();
        setup.host->selectEpoch(setup.epoch(setup.next++), base, &setup.record);
        // The zero-difference filters only: MAIN DD has a benchmark of its own.
        setup.host->engine().posFilterState.filterData[kGenKfMainDd].solType = kPosFilterNoSolType;
        setup.host->computeEpoch(&setup.record);
        benchmark::DoNotOptimize(setup.record);
    }
    if (kel::test::heapAllocations() - simulatorAllocations != guard.allocations)
        state.SkipWithError("heap allocation");
    if (guard.arena->used != guard.used || guard.arena->highWater != guard.highWater)
        state.SkipWithError("arena changed");
    state.counters["satellites"] = setup.epoch(0).satCount;
    for (const int f : {kGenKfBaseZd, kGenKfMainSa, kGenKfMainZd, kGenKfAux1Zd}) {
        const char* names[] = {"baseZd", "mainSa", "mainZd", "", "", "aux1Zd"};
        state.counters[std::string(names[f]) + "Status"] = setup.record.filter[f].status;
        state.counters[std::string(names[f]) + "SolType"] = setup.record.filter[f].solType;
    }
}
BENCHMARK(BM_SelectionAndZdFilters)->Unit(benchmark::kMicrosecond)->Iterations(kEpochs);

}  // namespace
