// Position types and the geometry toolkit of the engine: ECEF <-> geodetic on
// WGS84 (NIMA TR8350.2 section 3) or a user ellipsoid, local east/north/up
// frames, azimuth, elevation, line-of-sight and distance helpers.
//
// A coordinate that is not available holds UNKNOWN_VALUE (-2e10). Angles are
// radians, lengths metres. Results are written through output pointers.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"

// ECEF position in metres. Valid when no component is UNKNOWN_VALUE.
struct Xyz {
    double x;
    double y;
    double z;

    // Every component not available.
    Xyz() : x(UNKNOWN_VALUE), y(UNKNOWN_VALUE), z(UNKNOWN_VALUE) {}
    // Stores the values; x becomes UNKNOWN_VALUE when y or z is.
    Xyz(double xIn, double yIn, double zIn) : x(xIn), y(yIn), z(zIn) {
        if (y == UNKNOWN_VALUE || z == UNKNOWN_VALUE) x = UNKNOWN_VALUE;
    }
    static Xyz invalid() { return Xyz(); }
    bool isValid() const { return x != UNKNOWN_VALUE && y != UNKNOWN_VALUE && z != UNKNOWN_VALUE; }
    double getX() const { return x; }
    double getY() const { return y; }
};

// Geodetic position: x = latitude (rad), y = longitude (rad), z = height
// above the ellipsoid (m). Same layout and operations as Xyz.
struct Llh : Xyz {
    using Xyz::Xyz;
    static Llh invalid() { return Llh(); }
};

static_assert(sizeof(Xyz) == 24 && sizeof(Llh) == 24, "three doubles");

// "Xyz{x, y, z}" or "Xyz{Invalid}".
std::ostream& operator<<(std::ostream& os, const Xyz& p);

// Trigonometric terms of one latitude and longitude, in this order.
struct GT_LocalFrame {
    double cosLon;
    double sinLon;
    double cosLat;
    double sinLat;
    double tanLat;
    double sinLatCosLon;
    double sinLonSinLat;
    double cosLatCosLon;
    double sinLonCosLat;
    double cosLat2;
    double sinLat2;
};

// Ellipsoid: semi-major axis a (m), inverse flattening 1/f (carried for
// the settings; no conversion reads it), semi-minor axis b (m), 1 - e^2,
// e^2, e'^2.
struct GT_Ellipsoid {
    double a;
    double inverseFlattening;
    double b;
    double oneMinusE2;
    double e2;
    double ep2;
};

// Datum codes for which the ellipsoid of a caller applies (user datums).
inline constexpr std::uint16_t kDatumCodeUser1 = 250;
inline constexpr std::uint16_t kDatumCodeUser2 = 251;

void GT_computeLocalFrame(double latitude, double longitude, GT_LocalFrame* frame);
void GT_rotateEnuToXyz(const GT_LocalFrame* frame, const double enu[3], double xyz[3]);
void GT_rotateXyzToEnu(const double xyz[3], const GT_LocalFrame* frame, double enu[3]);
void GT_computeUpComponent(const double xyz[3], const GT_LocalFrame* frame, double* up);

void GT_convertLlhToXyz(const GT_LocalFrame* frame, const Llh* llh, Xyz* xyz);
// On the given ellipsoid for codes 250 and 251 when one is given, else WGS84.
void GT_convertLlhToXyzDatum(std::uint16_t datumCode, const GT_LocalFrame* frame, const Llh* llh,
                             const GT_Ellipsoid* ellipsoid, Xyz* xyz);
void GT_convertXyzToLlh(const Xyz* xyz, Llh* llh);
void GT_convertXyzToLlhDatum(std::uint16_t datumCode, const Xyz* xyz, const GT_Ellipsoid* ellipsoid,
                             Llh* llh);
void GT_convertXyzToLlhEllipsoid(std::uint16_t datumCode, const Xyz* xyz, const GT_Ellipsoid* ellipsoid,
                                 Llh* llh);
// Adds an east/north/up vector, rotated at the point's WGS84 position, to the point.
void GT_addEnuToXyz(std::uint16_t datumCode, const double enu[3], Xyz* xyz);
// Metres per radian of longitude ((N + h) cos lat) and of latitude (M + h).
void GT_computeMetersPerRadian(const Llh* llh, double* perRadianLon, double* perRadianLat);

void GT_computeAzimuth(double east, double north, double* azimuth);
void GT_computeElevation(double east, double north, double up, double* elevation);
void GT_computeElevationFromUp(double up, double range, double* sinElevation, double* elevation);
void GT_computeRatio(double a, double b, double* ratio);
void GT_computeNorm(double x, double y, double z, double* norm);
void GT_computeDistance(const Xyz* a, const Xyz* b, double* distance);
// los = b - a and its length; true when the length exceeds 1 m.
bool GT_computeLineOfSight(const Xyz* a, const Xyz* b, double los[3], double* length);
void GT_computeLosProjection(const double los[3], const double velocity[3], double range, double* projection);
void GT_computeRelativeLosProjection(const double los[3], const double velocity[3],
                                     const double refVelocity[3], double range, double* projection);
// Projects an orbit-correction vector on the line of sight; 0 (with an error
// line) for a range of at most 1 m or a correction above 100 m.
void GT_convertOrbCorrsToRangeCorr(double range, double* rangeCorr, const double dOrbit[3],
                                   const double los[3]);
// Pitch, 0 and heading of a baseline vector; flag = x below 0.
void GT_computeBaselineAttitude(const double v[3], double attitude[3], std::uint8_t* xNegative);
