// Cost of the eleven data-selection steps of an epoch (storage, ionosphere
// estimate, base extrapolation and the seven filters' selection) through the
// epoch host, for a simulated rover and static base with every GPS and
// GLONASS satellite in view at a 0 degree mask (dual frequency, L1 C/A, L2P
// and L2C or L2 C/A), every rover mode of the settings enabled. Target: at
// most 300 us. A run that takes anything from the heap (counting operator
// new) or changes the work-space arena's used bytes or high-water mark stops
// with an error.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/runtime/stack_arena.h"
#include "engine/settings/mib.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_env.h"

namespace {

void BM_SelectionSteps(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    const std::string glonass = env.dir().file("glonass.15g");
    if (!kel::test::writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass, 2015, 10, 7)) {
        state.SkipWithError("GLONASS file");
        return;
    }
    kel::test::HostScenario scenario;
    scenario.settings = [] { Conf_resetToDefaults(mibRoot); };
    kel::test::SimConfig sim;
    sim.week = 1865;
    sim.firstTow = 259200.0 + 23.75 * 3600.0;
    sim.count = 1;
    sim.elevationMaskDeg = 0.0;
    sim.rover.present = true;
    sim.rover.xyz[0] = -1882182.8402;
    sim.rover.xyz[1] = -4464343.6597;
    sim.rover.xyz[2] = 4136557.1040;
    sim.base = sim.rover;
    sim.base.xyz[0] += 1500.0;
    sim.base.stationId = 3;
    sim.glonassNavigationFile = glonass;
    scenario.simulation = sim;
    kel::test::EpochHost host(scenario);
    if (!host.ok()) {
        state.SkipWithError("host");
        return;
    }
    kel::test::GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, rover.get(), nullptr, nullptr);
    BaseStation* base = simulator.writeBaseStation(0, &host.engine().diffCorrContext, false, 0.0, nullptr);
    kel::test::HostEpochRecord record{};
    host.selectEpoch(*rover, base, &record);  // first epoch: the ephemeris slots are filled
    KelStackArena* arena = kelstGetArena(0);
    const std::uint32_t used = arena->used;
    const std::uint32_t highWater = arena->highWater;
    const long allocations = kel::test::heapAllocations();
    for (auto _ : state) {
        host.selectEpoch(*rover, base, &record);
        benchmark::DoNotOptimize(record);
    }
    if (kel::test::heapAllocations() != allocations) state.SkipWithError("heap allocation");
    if (arena->used != used || arena->highWater != highWater) state.SkipWithError("arena changed");
    const PosFilterState& s = host.engine().posFilterState;
    state.counters["satellites"] = rover->satCount;
    state.counters["mainZdMeas"] = s.filterData[2].nrMeas;
    state.counters["mainDdMeas"] = s.filterData[3].nrMeas;
    state.counters["baseZdSolType"] = s.filterData[0].solType;
    state.counters["mainDdSolType"] = s.filterData[3].solType;
}
BENCHMARK(BM_SelectionSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
