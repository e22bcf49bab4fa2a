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

#include "bench/sim_bench_support.h"
#include "engine/settings/mib.h"
#include "tests/filters/sim/epoch_feed.h"

namespace {

void BM_SelectionSteps(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    const std::string glonass = kel::test::writeSelectionGlonassFile(env.dir());
    if (glonass.empty()) {
        state.SkipWithError("GLONASS file");
        return;
    }
    kel::test::HostScenario scenario;
    scenario.settings = [] { Conf_resetToDefaults(mibRoot); };
    kel::test::SimConfig sim = kel::bench::benchRover(kel::test::kSelectionFirstTow, 0.0, glonass);
    sim.base = sim.rover;
    sim.base.xyz[0] += 1500.0;
    sim.base.stationId = 3;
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
    const kel::bench::AllocationWatch watch;
    for (auto _ : state) {
        host.selectEpoch(*rover, base, &record);
        benchmark::DoNotOptimize(record);
    }
    watch.check(state);
    const PosFilterState& s = host.engine().posFilterState;
    state.counters["satellites"] = rover->satCount;
    state.counters["mainZdMeas"] = s.filterData[2].nrMeas;
    state.counters["mainDdMeas"] = s.filterData[3].nrMeas;
    state.counters["baseZdSolType"] = s.filterData[0].solType;
    state.counters["mainDdSolType"] = s.filterData[3].solType;
}
BENCHMARK(BM_SelectionSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
