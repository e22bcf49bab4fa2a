// Geometry preprocessing of a zero-difference filter's measurements:
// satellite position and clock at transmission, line of sight with the
// SBAS or precise orbit correction, masks, and the network pair.
//
// State indices are 1-based: 1-3 position east/north/up, 4 receiver clock,
// 5-7 velocity, 8 clock drift, further states by index, 255 = absent.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"

// Removals of the geometry preprocessing.
struct GenKfGeometryRemovals {
    std::int32_t validGeometry;    // masked by elevation, sector or the GPS-only mode
    std::int32_t invalidGeometry;  // no satellite position or line of sight
};

// Geometry of every measurement of the filter's set from the receiver
// (rxIdx) at the solution's reference position and velocity: the
// satellite position and clock at transmission (once per satellite and
// filter in an epoch; the time corrected by the constellation's system
// offset when it is not the time reference), the line of sight (SOLTYPE 4
// with the SBAS long-term orbit correction of SBAS-corrected measurements,
// SOLTYPE 6 with the precise orbit correction), the sector mask (mode 0),
// and the removal of measurements without geometry, below the elevation
// mask, in a masked sector or (gpsOnly) not GPS. Each satellite's row goes
// into the 8 x 8 geometry matrix once. With the base's network pair
// (the receiver epoch's netValid) the orbit is that of the base epoch
// time, the satellite's two network geometry copies get the orbit at the
// two stations' times, and its seven network signals are interpolated
// linearly in time to the base epoch (networkCorr). Then the solution
// dimension: its non-zero status, or 2 when fewer of the removals had a
// valid geometry than not; else the DOP status.
std::int32_t genKF_preprocessGeometryGNSSmeas(int filterIdx, int rxIdx, const PosFilterConfig* config,
                                              std::int32_t mode, double time, bool gpsOnly, bool allow2D,
                                              PosFilterState* state, PosFilterSolution* solution,
                                              NavMatrix geometryNormal, std::int32_t dims[2],
                                              GenKfGeometryRemovals* removals);
