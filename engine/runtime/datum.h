// Datum definitions and the time-dependent seven-parameter (Helmert)
// transformations from WGS84, taken as ITRF2014, to the built-in regional
// datums and to two user datums. Rotations follow the coordinate-frame
// convention with the small-angle rotation matrix; parameters move linearly
// with time from each set's reference epoch.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"
#include "engine/runtime/nav_matrix.h"

struct DatumDef {
    char name[32];
    double a;  // m
    double b;  // m
    double flattening;
    double eccentricity;
    double e2;
    double rotationRate;  // rad/s
    double speedOfLight;  // m/s
    double gm;            // m^3/s^2
};

// A position with its datum.
struct DatumPosition {
    DatumDef datum;
    double x;
    double y;
    double z;
};

// tx, ty, tz in m; rx, ry, rz in arc-seconds; scale in ppm.
struct HelmertParams {
    float tx;
    float ty;
    float tz;
    double rx;
    double ry;
    double rz;
    double scale;
};

struct HelmertTransform {
    DatumDef source;
    DatumDef target;
    HelmertParams params;
};

// Parameters of a user datum: the seven values (units as HelmertParams),
// their rates per year in the same order, and the reference epoch (year).
struct UserDatumParams {
    float tx;
    float ty;
    float tz;
    float rx;
    float ry;
    float rz;
    float scale;
    float txRate;
    float tyRate;
    float tzRate;
    float rxRate;
    float ryRate;
    float rzRate;
    float scaleRate;
    float epoch;
};
static_assert(sizeof(UserDatumParams) == 15 * sizeof(float), "fifteen floats");

// Engine datum codes.
inline constexpr std::uint16_t kDatumWgs84 = 1;
inline constexpr std::uint16_t kDatumEtrs89 = 30;
inline constexpr std::uint16_t kDatumNad83 = 31;
inline constexpr std::uint16_t kDatumNad83Pa = 32;
inline constexpr std::uint16_t kDatumNad83Ma = 33;
inline constexpr std::uint16_t kDatumGda94 = 34;
inline constexpr std::uint16_t kDatumGda2020 = 35;
inline constexpr std::uint16_t kDatumNoTransformation = 256;

// One built-in set: reference epoch, seven parameters and their rates per
// year (units as HelmertParams; rates per year).
struct DatumTransformSet {
    float epoch;
    float tx, ty, tz;
    float rx, ry, rz;
    float scale;
    float txRate, tyRate, tzRate;
    float rxRate, ryRate, rzRate;
    float scaleRate;
};

void Datum_initWGS84(DatumDef* out);
// Same name and semi-axes within 1e-4 m.
bool Datum_isSameDatum(const DatumDef* a, const DatumDef* b);
// Small-angle rotation matrix of the parameters into a 3 x 3 NavMatrix.
void Datum_helmertRotationMatrix(const HelmertParams* params, NavMatrix rotation);
// out = (1 + scale 1e-6) R in + t; false (out = in) when in is not in the
// transformation's source datum.
bool Datum_applyHelmert(const DatumPosition* in, const HelmertTransform* transform, DatumPosition* out);
// Applies the start-up shift of the built-in sets; later calls change nothing.
void Datum_initTransforms();
// Transforms an ECEF position from WGS84 into the datum (or back when reverse
// is set) at a GPS time in seconds. Codes 0, 1, 3, 19 and 256 copy the input;
// 250 and 251 use the caller's user parameters; 30..35 the built-in sets.
void Datum_applyTransformWGS84Cart(std::uint16_t datumCode, const UserDatumParams* user, double gpsSeconds,
                                   bool reverse, const Xyz* in, Xyz* out);

// The current built-in set of a code 30..35, or null.
const DatumTransformSet* Datum_builtInSet(std::uint16_t datumCode);

// Test-only: the built-in sets back to their recorded values, not yet shifted.
void Datum_resetForTests();
