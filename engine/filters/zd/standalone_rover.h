// Rover error computation of the standalone zero-difference filters
// (SOLTYPE 0, 1, 2, 3 and 7): the corrected computed range and range rate of
// every measurement of the filter's set, its a-priori code and Doppler
// residuals and variances, the residual checks, the solution dimension and
// the least-squares normal equations of the first solution of the epoch.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"
#include "engine/filters/zd/zd_rover_steps.h"

// The standalone rover; the signature of every roverErrorTable entry.
// Returns 0, or the status of the state layout or of the solution
// dimension (with *nrRows 0); 1 for a filter outside the table or without
// the aux, filter, measurement, satellite, position or configuration
// records.
std::int32_t PosKF_determineErrorComputeResStandaloneRover(
    int filterIdx, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config,
    PosFilterAux* aux, FilterData* filterData, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
    CorrSourceRef* bases, PosFilterReference* reference, PosFilterSolution* position,
    PosFilterSolution* baseFix, NavMatrix design, std::int32_t unused1, std::int32_t unused2,
    std::int32_t* nrRows, NavMatrix normal, double* rhs, PosFilterState* state, PosFilterWorkArea* work,
    PosFilterSolution* solution, std::int32_t unused3);
