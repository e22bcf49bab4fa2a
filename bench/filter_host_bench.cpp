// Epoch host of the position-filter tests: one host epoch with the seams on
// a simulated 12-satellite GPS epoch, and the simulator per epoch.
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace {

kel::test::SimConfig simulation() {
    kel::test::SimConfig config;
    config.firstTow = 262800.0;
    config.count = 1;
    config.rover.present = true;
    config.rover.xyz[0] = -1882182.8402;
    config.rover.xyz[1] = -4464343.6597;
    config.rover.xyz[2] = 4136557.1040;
    config.ionosphere = config.troposphere = true;
    config.elevationMaskDeg = 0.0;  // 12 or more satellites in view
    return config;
}

// Keeps the first 12 satellites of a record.
void keepTwelve(MeasEpochRecord* record) { record->satCount = std::min(record->satCount, 12); }

void BM_HostEpochWithSeams(benchmark::State& state) {
    kel::test::ScopedUserEnv env;
    kel::test::HostScenario scenario;
    scenario.simulation = simulation();
    kel::test::EpochHost host(scenario);
    kel::test::GnssSimulator sim(*scenario.simulation);
    auto rover = std::make_unique<MeasEpochRecord>();
    sim.epoch(0, rover.get(), nullptr, nullptr);
    keepTwelve(rover.get());
    kel::test::HostEpochRecord record{};
    for (auto _ : state) {
        host.runEpoch(*rover, nullptr, &record);
        benchmark::DoNotOptimize(record);
    }
    state.counters["satellites"] = rover->satCount;
}
BENCHMARK(BM_HostEpochWithSeams)->Unit(benchmark::kMicrosecond);

void BM_SimulatorEpoch(benchmark::State& state) {
    kel::test::GnssSimulator sim(simulation());
    auto rover = std::make_unique<MeasEpochRecord>();
    int k = 0;
    for (auto _ : state) {
        sim.epoch(k++ % 100, rover.get(), nullptr, nullptr);
        benchmark::DoNotOptimize(rover->satCount);
    }
    state.counters["satellites"] = rover->satCount;
}
BENCHMARK(BM_SimulatorEpoch)->Unit(benchmark::kMicrosecond);

}  // namespace
