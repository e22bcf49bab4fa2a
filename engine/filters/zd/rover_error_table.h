// The rover error function of each SOLTYPE (the residuals, variances and
// normal-equation rows of the zero-difference filter): standalone for 0-3
// and 7, SBAS 4, DGPS 5, PPP 6.
#pragma once

#include "engine/filters/common/filter_seams.h"

inline constexpr int kRoverErrorEntries = 8;
extern const RoverErrorFn roverErrorTable[kRoverErrorEntries];
