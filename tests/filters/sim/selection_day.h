// The simulated day of the selection tests and benchmarks: GPS and GLONASS
// on 2015-10-07 from 23:45, one static rover, and the rover settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/support/test_env.h"

namespace kel::test {

inline constexpr double kSelectionFirstTow = 259200.0 + 23.75 * 3600.0;
inline constexpr double kSelectionRoverXyz[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

// Writes the GLONASS navigation copy dated onto the simulated day into a
// folder as "glonass.15g"; its path, or empty on failure.
std::string writeSelectionGlonassFile(const TempDir& dir);

// One rover epoch a second from kSelectionFirstTow at kSelectionRoverXyz,
// with the GLONASS file.
SimConfig selectionSimulation(const std::string& glonassFile, int count);

// kSelectionRoverXyz as an a-priori position.
HostApriori selectionApriori();

// Settings from the defaults: rover mode with the pmRoverMode bits (0x80
// StandAlone, 0x40 SBAS, 0x20 DGPS, 0x10 PPP, 0x08 RTKFloat), then extra.
std::function<void()> roverSettings(std::uint8_t roverMode, std::function<void()> extra = {});

}  // namespace kel::test
