// VIREO position-delta integration: the motion of a moving base between two
// filter epochs, summed from the 10 Hz position deltas of the external-sensor
// store (bridging a misaligned or missing sample with the velocities of the
// sample and its predecessor), and its covariance, summed from the 1 Hz delta
// covariances. Both sums walk the store's rings backwards from the newest
// sample and stop at the start of the interval, at a slot never written or
// when the ring is exhausted.
#pragma once

#include <cstdint>

#include "engine/models/ext_sensor.h"

struct VIREODeltaResult {
    double sumDelta[3];  // m, x y z
    std::uint8_t sumDeltaValid;
    double sumCov[6];  // m^2, xx xy xz yy yz zz
    std::uint8_t sumCovValid;
};

// Integration over the interval between the previous filter epoch tStart and
// the current one tEnd (GPS seconds) into result. An interval under 1 s is
// an error line and is still integrated; equal times or an interval above
// 11 s clear the flags of result and leave its sums. The second result
// always leaves with both flags clear; it is returned.
VIREODeltaResult* PreProc_integrateVIREOData(double tStart, double tEnd, const ExtSensorContext* rings,
                                             VIREODeltaResult* result, VIREODeltaResult* second);

// The two sums over [a, b] into result (zeroed first). With b > a the walking
// time runs from b down to a; with a > b from b up to a, for rings stored in
// reverse time order. A sample with a zero interval ends the position sum as
// invalid.
void integrateVIREOPos(double a, double b, const ExtSensorContext* rings, VIREODeltaResult* result);

// True when the symmetric 3 x 3 matrix (xx, xy, xz, yy, yz, zz) is positive
// definite and well conditioned (Math_LtDLDecomposition succeeds).
bool isVIREOCovarianceValid(const double cov[6]);
