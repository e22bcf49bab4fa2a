// Cost of the zero-difference driver through the epoch host on a noise-free
// simulated sky (every GPS satellite above a 0 degree mask, code and
// Doppler): one MAIN SA filter epoch (target 0.5 ms), and the selection
// steps with BASE ZD, MAIN SA, MAIN ZD and AUX1 ZD (target 3 ms per epoch).
// A run that takes anything from the heap (counting operator new) or
// changes the work-space arena's used bytes or high-water mark stops with
// an error.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/filters/generic_filter_helpers.h"
#include "engine/filters/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/stack_arena.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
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

void BM_MainSaFilterEpoch(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    kel::test::HostScenario scenario;
    scenario.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x80;
        tmZenithModel = 2;
        tmMappingModel = 2;
    };
    const kel::test::SimConfig sim = sky(false);
    scenario.simulation = sim;
    scenario.apriori = apriori(sim);
    kel::test::EpochHost host(scenario);
    if (!host.ok()) {
        state.SkipWithError("host");
        return;
    }
    kel::test::GnssSimulator simulator(sim);
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs;
    for (int k = 0; k < sim.count; ++k) {
        epochs.push_back(std::make_unique<MeasEpochRecord>());
        simulator.epoch(k, epochs.back().get(), nullptr, nullptr);
    }
    kel::test::HostEpochRecord record{};
    host.runEpoch(*epochs[0], nullptr, &record);  // the filters start
    host.runEpoch(*epochs[1], nullptr, &record);
    NavEngineContext& e = host.engine();
    const Guard guard;
    std::int32_t status = 0;
    int k = 2;
    for (auto _ : state) {
        state.PauseTiming();
        host.selectEpoch(*epochs[static_cast<std::size_t>(k++)], nullptr, &record);
        state.ResumeTiming();
        status = PosKF_computePositionZDFilter(kGenKfMainSa, &e.stores, &e.posFilterConfig, record.t, 1.0f,
                                               &e.posFilterWork.aux, &e.posFilterState, &e.posFilterOutput,
                                               &e.posFilterWork);
        benchmark::DoNotOptimize(status);
    }
    guard.check(state);
    state.counters["satellites"] = epochs[0]->satCount;
    state.counters["measurements"] = e.posFilterState.filterData[kGenKfMainSa].usage.nrCode;
    state.counters["status"] = status;
}
BENCHMARK(BM_MainSaFilterEpoch)->Unit(benchmark::kMicrosecond)->Iterations(kEpochs);

void BM_SelectionAndZdFilters(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    kel::test::HostScenario scenario;
    scenario.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x88;  // StandAlone, RTK
        dcaRTKCorr = 10;
        gaSource = 2;  // MultiAntenna: AUX1 ZD
        tmZenithModel = 2;
        tmMappingModel = 2;
    };
    const kel::test::SimConfig sim = sky(true);
    scenario.simulation = sim;
    scenario.apriori = apriori(sim);
    kel::test::EpochHost host(scenario);
    if (!host.ok()) {
        state.SkipWithError("host");
        return;
    }
    kel::test::GnssSimulator simulator(sim);
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs;
    for (int k = 0; k < sim.count; ++k) {
        epochs.push_back(std::make_unique<MeasEpochRecord>());
        simulator.epoch(k, epochs.back().get(), nullptr, nullptr);
    }
    DiffCorrContext* context = &host.engine().diffCorrContext;
    kel::test::HostEpochRecord record{};
    for (int k = 0; k < 2; ++k)
        host.runEpoch(*epochs[static_cast<std::size_t>(k)], simulator.writeBaseStation(k, context), &record);
    // The simulator's base record takes from the heap: only the epochs count.
    const Guard guard;
    long simulatorAllocations = 0;
    int k = 2;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = kel::test::heapAllocations();
        BaseStation* base = simulator.writeBaseStation(k, context);
        simulatorAllocations += kel::test::heapAllocations() - before;
        state.ResumeTiming();
        host.runEpoch(*epochs[static_cast<std::size_t>(k++)], base, &record);
        benchmark::DoNotOptimize(record);
    }
    if (kel::test::heapAllocations() - simulatorAllocations != guard.allocations)
        state.SkipWithError("heap allocation");
    if (guard.arena->used != guard.used || guard.arena->highWater != guard.highWater)
        state.SkipWithError("arena changed");
    state.counters["satellites"] = epochs[0]->satCount;
    for (const int f : {kGenKfBaseZd, kGenKfMainSa, kGenKfMainZd, kGenKfAux1Zd}) {
        const char* names[] = {"baseZd", "mainSa", "mainZd", "", "", "aux1Zd"};
        state.counters[std::string(names[f]) + "Status"] = record.filter[f].status;
        state.counters[std::string(names[f]) + "SolType"] = record.filter[f].solType;
    }
}
BENCHMARK(BM_SelectionAndZdFilters)->Unit(benchmark::kMicrosecond)->Iterations(kEpochs);

}  // namespace
