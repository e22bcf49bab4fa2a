// The simulated day of the selection tests and benchmarks.
#include "tests/filters/sim/selection_day.h"

#include <utility>

#include "engine/runtime/geometry.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/glonass_sim.h"

namespace kel::test {

// Supplies the pieces of one simulated day: a GLONASS navigation file re-dated to it, the
// simulator configuration that takes that file's path, the matching a-priori position and a
// callback that applies settings.
std::string writeSelectionGlonassFile(const TempDir& dir) {
    const std::string path = dir.file("glonass.15g");
    return writeDatedGlonassNavigation(kel::test::sharedData("rinex/p1462100.18g"), path, 2015, 10, 7) ? path
                                                                                                       : "";
}

SimConfig selectionSimulation(const std::string& glonassFile, int count) {
    SimConfig sim;
    // Week 1865 began on 2015-10-04; the 259200 s in kSelectionFirstTow are the three days to
    // 2015-10-07.
    sim.week = 1865;
    sim.firstTow = kSelectionFirstTow;
    sim.interval = 1.0;
    sim.count = count;
    sim.rover.present = true;
    for (int k = 0; k < 3; ++k) sim.rover.xyz[k] = kSelectionRoverXyz[k];
    sim.glonassNavigationFile = glonassFile;
    return sim;
}

HostApriori selectionApriori() {
    const Xyz xyz(kSelectionRoverXyz[0], kSelectionRoverXyz[1], kSelectionRoverXyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&xyz, &llh);
    return {llh.x, llh.y, llh.z};
}

std::function<void()> roverSettings(std::uint8_t roverMode, std::function<void()> extra) {
    return [roverMode, extra = std::move(extra)] {
        // The reset comes first on every call, so nothing from an earlier test survives and the
        // values set below, then those of extra, override the defaults.
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = roverMode;
        // Calling an empty std::function would throw, and extra is empty by default.
        if (extra) extra();
    };
}

}  // namespace kel::test
