// Checks and helpers of a zero-difference solution: the least-squares
// position covariance, pole crossing, the base position at the epoch,
// velocity and position limits, clock jumps and Doppler consistency.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"

struct BaseStation;

// Covariance G (upper triangle, state indices) of the least-squares
// position from the normal matrix N (upper triangle): the inverse of the
// reduced matrix of east, north (, up), clock and the states beyond the
// first 8 (for SOLTYPE 6 beyond the troposphere), or for a fixed position
// (SOLTYPE 0 and 2) of the clock and those states. False when singular.
bool genKF_computeLSQGeodPosCov(std::int32_t dimension, int normalSize, int nrStates, std::int32_t clockIndex,
                                NavMatrix normal, NavMatrix cov, std::int32_t solType);

// Folds a latitude beyond a pole back (longitude + pi, horizontal velocity
// reversed) and a longitude into [-pi, pi].
void genKF_crossPoleChecking(double llh[3], double* velEast, double* velNorth);

// Position of the base at the epoch: its stored position, extrapolated by
// the base solution's velocity when that exceeds 0.1 m/s (|vE|+|vN|+|vU|)
// and the epoch lies within 10 s of the base solution. Stored in the base
// record as its current position. False when the base has no position.
bool genKF_computeBasePosition(double time, const PosFilterSolution* baseSolution, BaseStation* base,
                               double llh[3], double xyz[3]);

// False when the velocity is valid and |vU| > 25 m/s or |vE|+|vN|+|vU| >
// 340 m/s; else the inverse of the invalid flag.
bool genKF_checkVelocityLimits(bool invalid, double velEast, double velNorth, double velUp);
// The speed flag: speed above 600 m/s (kept when a component is unknown).
void genKF_velocityAboveLimit(PosFilterSolution* solution);
// Squared norm of a vector above a threshold (1 in mode 1); the z term only
// when |z| > 0.1, the horizontal part in single precision.
bool genKF_positionIsAvailable(double threshold, const double v[3], std::int32_t mode);

// A jump common to every used code residual (each above 250 m and within
// 50 m of codeJump) goes into the receiver clock and the base clocks and
// out of the code and carrier residuals; likewise a Doppler jump (above 10,
// within 1) into the drift. True when anything was absorbed.
bool genKF_absorbClockJump(double codeJump, double dopplerJump, FilterData* filterData,
                           PosFilterSolution* position);

// True when the Doppler residuals of the filter's used measurements
// (|residual| < 400, |code residual| < 200) are inconsistent.
bool genKF_checkDopplerConsistency(PosFilterState* state, int filterIdx);
