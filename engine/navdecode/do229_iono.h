// SBAS ionospheric grid delay (RTCA DO-229 appendix A.4.4.10): the pierce
// point of a ray (A.4.4.10.1), the grid cell around it among the IGPs of the
// provider's current mask (A.4.4.10.2), the interpolation of the corners'
// vertical delays and variances (A.4.4.10.3) and the obliquity factor
// (A.4.4.10.4). Reads the grid the store of do229_process.cpp keeps: the
// regular IGP delays in the 97 cells around the provider's reference point,
// the polar IGPs (bands 9, 10) by bit number.
//
// Latitudes and longitudes of cells and IGPs are whole degrees; pierce points
// radians or degrees as each function says; times GPS seconds on the scale of
// the store's reception times.
#pragma once

#include <cstdint>

#include "engine/navdecode/sbas_nav_records.h"

// Re / (Re + 350 km): Earth radius over the radius of the ionospheric shell.
inline constexpr double kDO229ShellRatio = 0.9479796507689655;

// DO229Cell::kind.
enum DO229CellKind : std::uint8_t {
    kDO229CellRegular = 1,      // 5x5, 5x10 or 10x10 cell equatorward of 75 deg
    kDO229CellNorthPole = 9,    // beyond 85 N
    kDO229CellSouthPole = 10,   // beyond 85 S
    kDO229CellPolarBand = 11,   // 75-85 deg with band 9 or 10
    kDO229CellRegularBand = 12  // 75-85 deg without it
};

// The cell under evaluation. Corners as in DO-229: 0 north-east (lat2, lon2),
// 1 north-west (lat2, lon1), 2 south-west (lat1, lon1), 3 south-east (lat1,
// lon2). lon2 may be 180 (or 185): such a corner is the IGP at lon - 360.
struct DO229Cell {
    std::uint8_t kind;
    std::uint8_t count;         // available corners
    std::int16_t lon1;          // deg, west
    std::int16_t lon2;          // deg, east
    std::int8_t lat1;           // deg, south
    std::int8_t lat2;           // deg, north
    std::uint8_t available[4];  // in the mask, with a mask younger than 1,200 s
    std::uint8_t bit[4];        // IGP bit number in its band
    std::uint8_t polar[4];      // taken from band 9 or 10
};

// DO229_getBBoxWeightFactors: no corner missing.
inline constexpr std::uint8_t kDO229NoMissingCorner = 10;

// sigma^2 (m^2) of GIVEI 0-14: (GIVE / 3.290526731491926)^2 for the GIVE values
// of DO-229 table A-17; GIVEI 15 is "not monitored".
extern const float kDO229GiveVariance[15];

// Pierce point (rad) of the ray leaving the receiver (rad) at azimuth and
// elevation (rad); the longitude in [-pi, pi].
void DO229_piercePoint(double latitude, double longitude, double azimuth, double elevation,
                       double* pierceLatitude, double* pierceLongitude);

// Slant delay (m) on L1 at the pierce point (rad) from the grid of the provider
// GEO PRN, with its variance (m^2) and the mean age (s) of the IGPs used. On
// failure (no provider, IGP set, cell or interpolation) delay 0, age 0 and
// variance F^2, F the obliquity factor of the elevation (rad).
bool DO229_getSlantDelay(const DO229Store* store, std::uint8_t geoPrn, double time, double elevation,
                         double pierceLatitude, double pierceLongitude, double* delay, double* variance,
                         double* age);

// Cell around the pierce point (deg) with at least three available corners;
// false when none (always false poleward of 75 deg, where the cell is still
// filled and evaluated).
bool DO229_selectCell(const DO229IGPSet* set, double time, double pierceLatitude, double pierceLongitude,
                      DO229Cell* cell);

// Fills available, bit, polar and count of the corners: 0 and 1, then 2 when
// one of them is available, then 3 when two of the first three are.
void DO229_evaluateCell(const DO229IGPSet* set, double time, DO229Cell* cell, bool regularOnly);

// Whether the IGP at latitude, longitude (deg) is in the current mask of its
// band, the mask received less than 1,200 s before time. Bands 0-8 when
// regularOnly or |latitude| < 56, else band 9 (north) or 10 (south).
bool DO229_isIgpInMask(const DO229IGPSet* set, double time, bool regularOnly, int latitude, int longitude,
                       std::uint8_t* bit, std::uint8_t* polar);

// DO-229 bit number (1-201) of the IGP at latitude, longitude in band 0-8;
// 0 when the band holds no IGP there.
std::uint8_t DO229_igpBit(int latitude, int longitude, int band);

// DO-229 bit number (1-192) of the IGP at latitude, longitude in band 9 (north)
// or 10 (south); 0 when the band holds no IGP there.
std::uint8_t DO229_polarIgpBit(int latitude, int longitude);

// Vertical delay (m), variance (m^2) and mean age (s) at the pierce point
// (deg) from the usable corners of the cell: in the mask, delay younger than
// 600 s, GIVEI below 15. A corner delay of 511 (do not use) fails it, as do
// fewer than three usable corners or a pierce point outside their triangle.
bool DO229_interpolate(const DO229Provider* provider, double time, double pierceLatitude,
                       double pierceLongitude, const DO229Cell* cell, double* delay, double* variance,
                       double* age);

// DO-229 A.4.4.10.3 weights of the four corners for the pierce point (deg);
// with a missing corner (0-3) the three-point weights, false when the point
// lies outside the triangle of the other three.
bool DO229_getBBoxWeightFactors(double pierceLatitude, double pierceLongitude, const DO229Cell* cell,
                                double weights[4], std::uint8_t missingCorner);
