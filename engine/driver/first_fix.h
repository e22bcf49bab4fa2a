// First fix of the epoch host (epoch_host.h): a single-point position from
// one epoch's code measurements and the broadcast records of the navigation
// stores, for a start without an a-priori position.
#pragma once

#include <cstdint>

struct MeasEpochRecord;
struct SatNavStore;

namespace Kel::Driver {

struct FirstFix {
    double xyz[3];     // ECEF m
    double llh[3];     // latitude, longitude (rad), height (m)
    double clockBias;  // m, of the first constellation used
    int satellites;    // measurements in the solution
    double rms;        // m, of the code residuals
    int iterations;
};

// Least squares over the first-frequency code of every satellite of antenna 0
// that has a broadcast ephemeris: no elevation mask and no atmosphere,
// iterated from the Earth's centre with one receiver clock per
// constellation. Satellite positions and clocks at the transmission time
// (the receiver tag minus the code's travel time, less the satellite
// clock), rotated by the Earth's turn during the travel. A residual above
// 100 m is dropped, worst first, while redundancy remains. False when fewer
// measurements than unknowns remain, the iteration does not converge or the
// position lies outside 10 km below to 1000 km above the ellipsoid.
bool computeFirstFix(const MeasEpochRecord& rover, const SatNavStore* stores, FirstFix* out);

}  // namespace Kel::Driver
