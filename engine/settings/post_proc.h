// Post-processing of output positions: datum transformation, mapping of the
// internal solution type to the output code, protection levels.
#pragma once

#include <cstdint>

#include "engine/runtime/datum.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/nav_matrix.h"

// Datum_applyTransformWGS84Cart with the same arguments (reverse set: from
// the datum back to WGS84).
void PostProc_transformPosition(std::uint16_t datumCode, const UserDatumParams* params, double gpsSeconds,
                                bool reverse, const Xyz* in, Xyz* out);
// Transforms the position in place from WGS84 into the target datum, unless
// the target is 256 (none) or equals the current datum.
void PostProc_applyDatum(std::uint16_t targetDatum, std::uint16_t currentDatum, const UserDatumParams* params,
                         double gpsSeconds, Xyz* position);
// Horizontal and vertical protection levels from a 3 x 3 covariance in a
// local north, east, up frame (RTCA DO-229 appendix J: K_H 6.0 for precision
// approach, 6.18 otherwise; K_V 5.33).
void PostProc_computeProtectionLevels(NavMatrix covariance, std::uint8_t precisionApproach, float* hpl,
                                      float* vpl);
// Internal solution type (low byte) -> output code: 0 -> 1, 1 -> 0, 3 -> 3,
// 4 -> 2, any other -> 4.
std::uint8_t PostProc_mapSolutionType(std::uint32_t solutionType);
