// Shared by the benchmarks that run simulated epochs through the epoch
// host: the static rover of the selection tests on the simulated day
// (2015-10-07, GPS week 1865), one simulated rover epoch, and the watch on
// the heap and the work-space arena across a timed loop.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/runtime/stack_arena.h"
#include "tests/filters/sim/selection_day.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_env.h"

namespace kel::bench {

// One epoch a second of the selection tests' static rover from firstTow (s
// of week), GPS only unless a GLONASS navigation file is given.
inline test::SimConfig benchRover(double firstTow, double elevationMaskDeg,
                                  const std::string& glonassFile = {}) {
    test::SimConfig sim = test::selectionSimulation(glonassFile, 1);
    sim.firstTow = firstTow;
    sim.elevationMaskDeg = elevationMaskDeg;
    return sim;
}

// Rover epoch k of a simulation.
inline std::unique_ptr<MeasEpochRecord> benchRoverEpoch(const test::SimConfig& sim, int k = 0) {
    test::GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    simulator.epoch(k, rover.get(), nullptr, nullptr);
    return rover;
}

// Notes the heap allocations and the arena's used bytes and high-water
// mark when made; check() stops the run with an error when either moved.
class AllocationWatch {
public:
    AllocationWatch()
        : arena_(kelstGetArena(0)),
          used_(arena_ != nullptr ? arena_->used : 0),
          highWater_(arena_ != nullptr ? arena_->highWater : 0),
          allocations_(test::heapAllocations()) {}
    void check(benchmark::State& state) const {
        if (test::heapAllocations() != allocations_) state.SkipWithError("heap allocation");
        if (arena_ != nullptr && (arena_->used != used_ || arena_->highWater != highWater_))
            state.SkipWithError("arena changed");
    }

private:
    KelStackArena* arena_;
    std::uint32_t used_;
    std::uint32_t highWater_;
    long allocations_;
};

}  // namespace kel::bench
