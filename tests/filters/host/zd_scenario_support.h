// Shared set-up of the zero-difference scenarios through the epoch host: a
// noise-free simulated static rover with the atmosphere on, a receiver clock
// of 3000 m and 0.5 m/s, and the helpers the scenarios compare with.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/gnss_simulator.h"

namespace kel::test {

inline constexpr double kZdRover[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

inline double distance3(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Geodetic position a distance (m) east of a point along its parallel.
inline HostApriori eastOf(const double xyz[3], double metres) {
    const Xyz x(xyz[0], xyz[1], xyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&x, &llh);
    double perLon = 0.0, perLat = 0.0;
    GT_computeMetersPerRadian(&llh, &perLon, &perLat);
    return {llh.x, llh.y + metres / perLon, llh.z};
}

// Satellite clock error of a GPS PRN (m): 3 to 10 m of alternating sign.
inline double injectedClockError(int prn) { return (prn % 2 == 0 ? 1.0 : -1.0) * (3.0 + 0.22 * prn); }

// Trace hooks and the simulator's defaults for a scenario of `count` epochs
// at 1 s from the rover above.
inline SimConfig zdScenarioSimulation(int count) {
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    SimConfig sim;
    sim.week = 1865;
    sim.firstTow = 262800.0;
    sim.interval = 1.0;
    sim.count = count;
    sim.ionosphere = true;
    sim.troposphere = true;
    sim.rover.present = true;
    std::copy(kZdRover, kZdRover + 3, sim.rover.xyz);
    sim.rover.clockBias = 3000.0;
    sim.rover.clockDrift = 0.5;
    return sim;
}

// The same with the injected satellite clock errors.
inline SimConfig zdScenarioSimulationWithClockErrors(int count) {
    SimConfig sim = zdScenarioSimulation(count);
    for (int prn = 1; prn <= 32; ++prn) sim.satClockOffset[prn] = injectedClockError(prn);
    return sim;
}

// The rover of `sim` in rover mode StandAlone with the simulator's
// troposphere models, integrity monitoring on or off, started at `apriori`
// (none: the host's first fix), by default 10 km east of kZdRover.
inline HostScenario zdStandaloneScenario(const SimConfig& sim, bool integrity = true,
                                         std::optional<HostApriori> apriori = eastOf(kZdRover, 10000.0)) {
    HostScenario s;
    s.settings = [integrity] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x80;  // StandAlone
        tmZenithModel = 2;      // MOPS, as the simulator
        tmMappingModel = 2;
        rlMode = integrity ? 1 : -1;
    };
    s.apriori = apriori;
    s.simulation = sim;
    return s;
}

}  // namespace kel::test
