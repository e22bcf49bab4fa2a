// Time update of the zero-difference filters: prediction of the solution
// from the last one, and of the covariance P- = Phi P Phi^T + Q with the
// process noise of a constant-velocity model (white acceleration, densities
// S: position S tau^3/3, position/velocity S tau^2/2, velocity S tau) and a
// two-state clock (bias S_b tau + S_d tau^3/3, bias/drift S_d tau^2/2, drift
// S_d tau).
//
// SOLTYPEs 0 and 2 keep the position static. P- is written as a full
// symmetric matrix.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/runtime/nav_matrix.h"

inline constexpr double kZdTropoNoisePerS2 = 4.822530864197531e-9;  // m^2/s^2 of the troposphere state
inline constexpr double kZdOffsetNoisePerS = 1e-4;                  // m^2/s of a system offset
inline constexpr double kZdFixedPositionVariance = 4e-8;            // m^2, SOLTYPE 0 and 2

// Layout of the epoch's state vector as the time update reads it from the
// solution: the offset state of each constellation (0 none), the DGPS base
// clock states (0 none) and the troposphere state (0 none).
struct ZdStateLayout {
    int n;
    int offset[kPosFilterOffsetIndices];
    int base[kPosFilterDgpsBases];
    int tropo;
};
ZdStateLayout zdKF_stateLayout(const PosFilterSolution& solution);

// Predicted solution (position block) from the last one (reference block)
// over the solution's interval.
void zdKF_predictState(int solType, PosFilterSolution* solution);

// Covariance of the stored last update into P (n x n, cleared first).
void zdKF_loadCovariance(const PosFilterSolution& solution, const PosFilterConfig& config,
                         const ZdStateLayout& layout, NavMatrix P);
// The system-offset rows of it.
void zdKF_loadOffsetCovariance(const PosFilterSolution& solution, const PosFilterConfig& config,
                               const ZdStateLayout& layout, NavMatrix P);
// Stored offsets back to variance 1000 without correlations.
void zdKF_resetOffsetCovariance(ZdCovarianceOutput* stored);

// Process-noise terms of the epoch into solution->noise (kept when nothing
// that they depend on changed).
void zdKF_computeProcNoise(int solType, PosFilterSolution* solution, PosFilterConfig* config, bool pppFlag);
// Adds the process noise to Pminus; clears KFinit when the dynamics level is 0.
void zdKF_addProcNoise(int solType, PosFilterSolution* solution, const PosFilterConfig& config,
                       const ZdStateLayout& layout, NavMatrix Pminus);

// Covariance prediction into work->predicted (uses work->covariance and
// work->transition).
void zdKF_kalmanTimeUpdate(int solType, PosFilterSolution* solution, PosFilterConfig* config,
                           PosFilterWorkArea* work, bool pppFlag);
