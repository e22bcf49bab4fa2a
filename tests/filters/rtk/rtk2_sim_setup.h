// Simulated rover and base of the RTK2 driver tests and benchmarks: GPS week
// 1865, day 3, a rover near 40.7° N, the base offset in ECEF, receiver clocks
// of +1 ms and -0.8 ms, and the host scenario with the rover's a-priori
// position. Header only, without GoogleTest.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "engine/runtime/geometry.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/support/test_env.h"

namespace kel::test {

struct Rtk2SimSetup {
    int epochs = 600;
    double firstHour = 23.75;                       // of the simulated day
    double baseOffset[3] = {2800.0, 0.0, -1000.0};  // ECEF m, base minus rover
    bool noise = false;
    bool atmosphere = false;  // ionosphere and troposphere
    double codeSigma = 0.3;   // m at the zenith
    double carrierSigma = 0.003;
    std::string glonassNavigation;  // empty: GPS only
};

inline SimConfig rtk2Simulation(const Rtk2SimSetup& setup) {
    constexpr double kC = 299792458.0;
    SimConfig sim;
    sim.week = 1865;
    sim.firstTow = 259200.0 + setup.firstHour * 3600.0;
    sim.count = setup.epochs;
    sim.rover.present = true;
    const double position[3] = {-1882182.8402, -4464343.6597, 4136557.1040};
    for (int k = 0; k < 3; ++k) sim.rover.xyz[k] = position[k];
    sim.base = sim.rover;
    for (int k = 0; k < 3; ++k) sim.base.xyz[k] += setup.baseOffset[k];
    sim.base.stationId = 12;
    sim.rover.clockBias = 1.0e-3 * kC;
    sim.base.clockBias = -0.8e-3 * kC;
    sim.codeSigma = setup.codeSigma;
    sim.carrierSigma = setup.carrierSigma;
    sim.noise = setup.noise;
    sim.ionosphere = sim.troposphere = setup.atmosphere;
    sim.glonassNavigationFile = setup.glonassNavigation;
    return sim;
}

// The GLONASS navigation of the GPS + GLONASS sky (broadcast records of
// ../shared/data re-dated to the simulated day) written to path; false when
// it cannot be.
inline bool writeRtk2GlonassNavigation(const std::string& path) {
    return writeDatedGlonassNavigation(kel::test::sharedData("rinex/p1462100.18g"), path, 2015, 10, 7);
}

// The host scenario of a simulation, the rover's true position as a-priori.
inline HostScenario rtk2HostScenario(const SimConfig& sim, std::function<void()> settings) {
    HostScenario s;
    // A sky without troposphere or ionosphere has none in the engine either.
    s.settings = [settings = std::move(settings), troposphere = sim.troposphere,
                  ionosphere = sim.ionosphere] {
        if (settings) settings();
        if (!troposphere) tmZenithModel = -1;
        if (!ionosphere) imModel = -1;
    };
    s.simulation = sim;
    Llh llh;
    const Xyz xyz(sim.rover.xyz[0], sim.rover.xyz[1], sim.rover.xyz[2]);
    GT_convertXyzToLlh(&xyz, &llh);
    s.apriori = HostApriori{llh.x, llh.y, llh.z};
    return s;
}

}  // namespace kel::test
