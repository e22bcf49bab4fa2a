// Geometry preprocessing of the position filters: the satellite orbit at
// transmission time with the light-time and Earth-rotation correction, the
// line of sight with elevation, azimuth, range rate and the geometry row of
// a measurement, the number of dimensions a solution can have with the
// measurements at hand, the dilution of precision (DOP) of a solution with
// its validation, and the sector mask that the filters apply to single
// measurements.
//
// Positions are ECEF metres, velocities m/s, angles radians. A geometry
// function that returns false (range of 1 m or less) may have written part
// of its outputs. DOP values are squared; -2e10 marks one not available.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/nav_matrix.h"

// PreProcGeometry and PreProcSatState: pos_filter_state.h.

// Measurement counts of a solution.
struct PreProcMeasCounts {
    std::int32_t code;
    std::int32_t phase;
    std::int32_t doppler;
    std::int32_t satellites;
};

// State-layout counts the dimension rules read.
struct PreProcStateCounts {
    std::int32_t offsetStates;  // system-offset states
    std::int32_t bases;         // DGPS bases (SOLTYPE 5)
};

// DOP block (squared values; -2e10 not available).
struct DopBlock {
    float pdop2;
    float tdop2;
    float hdop2;
    float vdop2;
};

// Dimension words: 1 no solution, 2 two-dimensional, 3.
inline constexpr std::int32_t kDimNone = 1;
inline constexpr std::int32_t kDim2D = 2;
inline constexpr std::int32_t kDim3D = 3;
inline constexpr std::int32_t kRedundancyUnset = -128;
inline constexpr std::int32_t kDopResultInvalid = 3;
// Size of the geometry normal matrix (position/clock 1..4, velocity/drift 5..8).
inline constexpr int kGeometryNormalSize = 8;
inline constexpr int kLightTimeMaxPasses = 10;

// Line of sight from the receiver to geometry->satPos: range, the range
// correction of geometry->orbitCorr (*rangeCorr), elevation, azimuth, the
// geometry row, and in *state the range rate against the receiver velocity
// and the up velocity over the range. False for a range of 1 m or less.
bool PreProc_computeLineOfSight(const GT_LocalFrame* frame, const Xyz* receiverPos,
                                const double receiverVel[3], PreProcGeometry* geometry,
                                PreProcSatState* state, double* rangeCorr);

// Moves the satellite state at reception time (GPS s) back to the
// transmission time by the light-time iteration (at most 10 passes, Earth
// rotation included), writes the transmission time, the corrected position
// (into state and geometry), velocity and acceleration, the range rate and
// the rotation angle of the last pass (rad). False for a range of 1 m or
// less.
bool PreProc_correctLightTime(double receptionTime, const Xyz* receiverPos, const double receiverVel[3],
                              double* transmissionTime, PreProcGeometry* geometry, PreProcSatState* state,
                              double* rotationAngle);

// Position, velocity and acceleration of a satellite at a time from the
// ephemeris of an ephemeris slot (the orbit fit of its issue of data), with
// the relativistic clock term (m) and its rate (m/s). False when the orbit
// model fails or the slot has no ephemeris.
bool PreProc_getSatOrbit(SVID svid, const EphSet* ephSet, double time, double position[3], double velocity[3],
                         double acceleration[3], double* clockTerm, double* clockRate);

// Adds the outer product of a geometry row (1-based, 4 entries) to the
// upper triangle of the normal matrix: (1..4) for code, (5..8) for Doppler.
void PreProc_addGeometryRow(const double row[5], bool code, bool doppler, NavMatrix normal);

// Dimensions, unknowns {position, velocity, RTK} and redundancies {code,
// Doppler, RTK} of a solution. 0 when a solution can be computed, 1 when not
// (no position, or 2D without allow2D).
std::int32_t PreProc_determineSolutionDimension(std::int32_t solType, const PreProcMeasCounts* counts,
                                                const PreProcStateCounts* layout, std::int32_t unknowns[3],
                                                std::int32_t redundancies[3], std::int32_t dims[2],
                                                bool allow2D);

// Position and velocity DOP of the 8 x 8 geometry normal matrix with their
// validation: 0, or 3 when a DOP is invalid or too large (HDOP^2, VDOP^2 or
// PDOP^2 above 225 as the solution type says; not judged in the Boot
// epoch). copyVelocity makes the velocity block a copy of the position one.
std::int32_t PreProc_computeAndValidateDOP(bool boot, std::int32_t solType, const std::int32_t dims[2],
                                           NavMatrix normal, bool copyVelocity, DopBlock* posDop,
                                           DopBlock* velDop, const PreProcMeasCounts* counts);

// DOP of a size x size normal matrix (overwritten by its factors) for a
// solution dimension 2 or 3. False (block -2e10) when singular, for another
// dimension or for a size above 4.
bool computeDOP(NavMatrix m, int size, int dimension, DopBlock* dop);

// True when the satellite lies in a masked sector of the antenna (0 main,
// 1 auxiliary; 2 and above never). svid, filterIdx, time and flag serve the
// trace only.
bool satInSectorMask(float heading, const SectorMaskEntry* masks, std::int32_t antenna, float azimuth,
                     float elevation, int svid, int filterIdx, double time, int flag);
