// The zero-difference position filter driver: one epoch of the standalone,
// SBAS, DGPS and base-station solutions (SOLTYPE 0 to 5 and 7), reached
// through solTypeComputeTable. It runs the steps of an epoch in order: start
// and reset decisions, the reference position, the time update, the
// iterated least-squares or Kalman measurement update with outlier removal
// (up to four restarts of up to six passes), the convergence, integrity and
// plausibility tests and the hand-over of the solution to the reference
// block that the next epoch propagates.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"
#include "engine/runtime/gnss_constants.h"

// Status codes of an epoch.
inline constexpr std::int32_t kZdStatusOk = 0;
inline constexpr std::int32_t kZdStatusBootNoRedundancy = 1;
inline constexpr std::int32_t kZdStatusSingular = 3;
inline constexpr std::int32_t kZdStatusIntegrity = 4;
inline constexpr std::int32_t kZdStatusNoConvergence = 5;
inline constexpr std::int32_t kZdStatusOutliers = 6;
inline constexpr std::int32_t kZdStatusSpeed = 7;
inline constexpr std::int32_t kZdStatusDisabled = 20;
// Clock change (m) that marks a clock jump of the base filters, and the
// 2 ms limit of the others.
inline constexpr double kZdBaseClockJump = kSpeedOfLightMps * 9.9e-6;  // 9.9 us of clock
static_assert(kZdBaseClockJump == 2967.9453342);
inline constexpr double kZdClockJumpLimit = 2.0 * kSpeedOfLightMps / 1000.0;
static_assert(kZdClockJumpLimit == 599584.916);

std::int32_t PosKF_computePositionZDFilter(int filterIdx, const SatNavStore* satNavData,
                                           PosFilterConfig* config, double time, float interval,
                                           PosFilterAux* aux, PosFilterState* state, PosFilterOutput* output,
                                           PosFilterWorkArea* work);

// The PPP output: the ECEF position from the geodetic one, and the
// tide-corrected position (tidalXyz, tidalLlh) less the solid-tide
// displacement, which is recomputed only when more than 5 s passed since
// its last computation (process-wide).
void zdKF_tideCorrectedPosition(PosFilterSolution* solution);
// Forgets that displacement.
void zdKF_resetTideCache();

// The solution of a status-0 epoch becomes the reference block: position,
// velocities, clock, drift, offsets, base clocks, troposphere and SOLTYPE.
// An unknown velocity or drift is stored as 0 and, except for SOLTYPEs 0 and
// 2, its covariance made wide and uncorrelated.
void zdKF_storeReference(PosFilterSolution* solution);
