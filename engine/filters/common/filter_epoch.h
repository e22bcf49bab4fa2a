// Start of a zero-difference filter epoch that does not depend on one rover
// kind: measurement-set pruning against another filter, heading prediction,
// the state layout of the epoch, the DOP of a filter, the base-change check,
// the Boot and reset decisions and the work matrices.
//
// State indices are 1-based: 1-3 position east/north/up, 4 receiver clock,
// 5-7 velocity, 8 clock drift, further states by index, 255 = absent.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"

struct BaseStation;

inline constexpr double kGenKfNoHeading = -2e10;

inline constexpr std::int32_t kGenKfBasicStates = 8;    // position, clock, velocity, drift
inline constexpr std::int32_t kGenKfTropoStatePpp = 9;  // the troposphere state of SOLTYPE 6
inline constexpr std::int32_t kGenKfUsageWeak = 3;      // usage state of a too weak measurement

// An angle (rad) brought into [0, 2 pi).
double genKF_wrapTwoPi(double a);

// Removes from filter a's set every measurement that filter b (the deciding
// filter) holds too weak: usage state 3 (and 1 when b is 0) always; with
// the configuration's removal flag set, a used signal whose measurement in
// filter b is screened out. Runs only for b = 0, for b = 2 with a = 4, or
// with the removal flag. For a = 3 and b = 0 the node's second end is read.
// Recounts filter a's usage when it removed anything.
void genKF_removeUnusableMeasurements(int filterIdx, int decidingIdx, double time, FilterData* filterData,
                                      PosFilterState* state, const PosFilterOutput* output,
                                      const PosFilterConfig* config);

// Heading (rad, [0, 2 pi)) of the attitude record at a time, less the
// antenna azimuth offset when that lies in [0, 2 pi), propagated by the rate
// when it exceeds 0.5 deg/s; kGenKfNoHeading for stale or implausible data.
double genKF_predictHeading(const HeadingRecord* attitude, double time, double azimuthOffset);

// 1 for filterIdx 5 and 6 (AUX1), 3 for 9 and 10 (AUX2), else 0.
std::int32_t genKF_getFilterKind(int filterIdx);

// State index of the receiver clock: 4 unless SOLTYPE is 5; for SOLTYPE 5
// the state of the first of the ten base clocks that exists, 255 when none.
std::int32_t genKF_clockStateIndex(std::int32_t solType, const PosFilterBaseClockIndex baseClocks[]);

// State layout of the epoch for the filter: the number of states, the
// offset states of the constellations besides the time reference, the base
// clocks (SOLTYPE 5) and the troposphere (SOLTYPE 6); moves the time
// reference (configuration refSys.timeFrame and timeSystem) to another
// constellation when the present one has no code satellites and switching
// is allowed, and undoes such a switch made at the same solution time when
// the layout is still not sufficient. 0 when the layout has enough
// satellites, 1 (layout cleared) otherwise.
std::int32_t genKF_setupStateLayout(int filterIdx, PosFilterState* state, PosFilterSolution* solution,
                                    PosFilterConfig* config);

// What the solution-dimension step counts and keeps.
enum class SolutionDimensionMode {
    kFull,            // system-offset and base-clock states; redundancies stored
    kForcedGeometry,  // system-offset states only; the solution's redundancies kept
};

// Solution dimension of a filter's set: its measurement counts (usage
// counters) against the state layout of the solution, into dims (the
// solution's own words or another pair), and the code and Doppler
// redundancies into the solution. 0 when a solution can be computed, 1 when
// not (see PreProc_determineSolutionDimension); *counts, when given, gets
// the measurement counts.
std::int32_t genKF_determineSolutionDimension(std::int32_t solType, const FilterData& filterData,
                                              PosFilterSolution* solution, std::int32_t dims[2], bool allow2D,
                                              PreProcMeasCounts* counts = nullptr,
                                              SolutionDimensionMode mode = SolutionDimensionMode::kFull);

// DOP of a filter's set: the geometry rows of its satellites (each once;
// with gpsOnly only SVIDs 1 to 32) are accumulated into the 8 x 8 geometry
// matrix, then the solution dimension (dims, the solution's redundancies)
// and the DOP blocks of the solution are determined and validated. The
// result is that of the dimension or DOP check; 0 becomes 3 when a
// dimension word went from 3 to 2.
std::int32_t genKF_computeFilterDOP(int filterIdx, PosFilterState* state, PosFilterSolution* solution,
                                    NavMatrix geometryNormal, bool gpsOnly, bool allow2D,
                                    std::int32_t dims[2], FilterData* filterData);

// SOLTYPE 0 with a base: stores base id and mode and sets the base-change
// flag when the id changed or (base mode 0) the base moved by 0.1 m.
void genKF_checkBaseChange(const BaseStation* base, std::uint8_t baseMode, PosFilterSolution* solution);

// Start of a filter epoch: time, interval, and the Boot and reset decisions
// (interval above 30.001 s, reset request, SOLTYPE changes, base change).
void genKF_startEpoch(double time, float interval, std::uint8_t baseMode, std::int16_t baseId,
                      std::uint8_t resetRequest, const PosFilterConfig* config, PosFilterSolution* solution);

// Clears the n x n blocks of the zero-difference work matrices and the
// right-hand side and correction vectors.
void genKF_resizeWorkMatrices(int n, PosFilterWorkArea* work);
