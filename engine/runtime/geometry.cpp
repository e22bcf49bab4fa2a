// Geometry toolkit: WGS84 / user-ellipsoid conversions (closed form of
// Bowring, Survey Review 28 (1985), with the radius term in the parametric
// latitude), local frames and line-of-sight helpers.
#include "engine/runtime/geometry.h"

#include <cmath>
#include <ostream>

#include "engine/runtime/trace.h"

// Converts positions between Cartesian and geodetic form and turns vectors between the Cartesian
// axes and local east/north/up. A caller first fills a GT_LocalFrame from one latitude and
// longitude; the rotations and the geodetic-to-Cartesian conversion take their trigonometry from
// it, so the frame must belong to the point being handled. The reverse conversion needs no frame.
// GT_computeLineOfSight yields an unscaled vector and its length, and the projection helpers take
// both and divide. Results depend on the arguments alone.
static dbg_module_t s_dbg = {"NavModule", "PosFiltToolsGeometry", -1};

// (1 - e^2) / a^2 of WGS84: meridian radius M = N^3 (1 - e^2) / a^2.
static constexpr double kWgs84MeridianFactor = 2.441716318473417e-14;
static constexpr double kMaxRangeCorrection = 100.0;

std::ostream& operator<<(std::ostream& os, const Xyz& p) {
    os << "Xyz{";
    if (!p.isValid())
        os << "Invalid";
    else
        os << p.x << ", " << p.y << ", " << p.z;
    return os << "}";
}

void GT_computeLocalFrame(double latitude, double longitude, GT_LocalFrame* f) {
    f->cosLon = std::cos(longitude);
    f->sinLon = std::sin(longitude);
    f->cosLat = std::cos(latitude);
    f->sinLat = std::sin(latitude);
    f->tanLat = std::tan(latitude);
    f->sinLatCosLon = f->sinLat * f->cosLon;
    f->sinLonSinLat = f->sinLon * f->sinLat;
    f->cosLatCosLon = f->cosLat * f->cosLon;
    f->sinLonCosLat = f->sinLon * f->cosLat;
    f->cosLat2 = f->cosLat * f->cosLat;
    f->sinLat2 = f->sinLat * f->sinLat;
}

// The columns of this rotation are the east, north and up unit vectors. At latitude 0 and
// longitude 0, enu (1, 2, 3) gives xyz (3, 1, 2). The inputs are copied first, so both arrays may
// be the same.
void GT_rotateEnuToXyz(const GT_LocalFrame* f, const double enu[3], double xyz[3]) {
    const double e = enu[0];
    const double n = enu[1];
    const double u = enu[2];
    xyz[0] = f->cosLatCosLon * u - f->sinLon * e - f->sinLatCosLon * n;
    xyz[1] = f->cosLon * e - f->sinLonSinLat * n + f->sinLonCosLat * u;
    xyz[2] = f->sinLat * u + f->cosLat * n;
}

// Uses the transpose of the matrix in GT_rotateEnuToXyz, which is its inverse: in the same frame
// (3, 1, 2) comes back as (1, 2, 3).
void GT_rotateXyzToEnu(const double xyz[3], const GT_LocalFrame* f, double enu[3]) {
    const double x = xyz[0];
    const double y = xyz[1];
    const double z = xyz[2];
    enu[0] = f->cosLon * y - f->sinLon * x;
    enu[1] = f->cosLat * z - (f->sinLatCosLon * x + f->sinLonSinLat * y);
    enu[2] = f->cosLatCosLon * x + f->sinLonCosLat * y + f->sinLat * z;
}

void GT_computeUpComponent(const double xyz[3], const GT_LocalFrame* f, double* up) {
    *up = f->cosLatCosLon * xyz[0] + f->sinLonCosLat * xyz[1] + f->sinLat * xyz[2];
}

static void llhToXyzOn(double a, double e2, double oneMinusE2, const GT_LocalFrame* f, const Llh* llh,
                       Xyz* xyz) {
    // Distance along the ellipsoid normal from the surface to the polar axis. The normal misses
    // the centre except at the equator and poles, so z below scales n by 1 - e^2 while x and y do
    // not.
    const double n = a / std::sqrt(1.0 - e2 * f->sinLat2);
    const double h = llh->z;
    xyz->x = (n + h) * f->cosLatCosLon;
    xyz->y = (n + h) * f->sinLonCosLat;
    xyz->z = (n * oneMinusE2 + h) * f->sinLat;
}

void GT_convertLlhToXyz(const GT_LocalFrame* f, const Llh* llh, Xyz* xyz) {
    llhToXyzOn(kWgs84A, kWgs84E2, kWgs84OneMinusE2, f, llh, xyz);
}

static bool usesOwnEllipsoid(std::uint16_t datumCode, const GT_Ellipsoid* ellipsoid) {
    return ellipsoid != nullptr && (datumCode == kDatumCodeUser1 || datumCode == kDatumCodeUser2);
}

void GT_convertLlhToXyzDatum(std::uint16_t datumCode, const GT_LocalFrame* f, const Llh* llh,
                             const GT_Ellipsoid* ellipsoid, Xyz* xyz) {
    if (usesOwnEllipsoid(datumCode, ellipsoid))
        llhToXyzOn(ellipsoid->a, ellipsoid->e2, ellipsoid->oneMinusE2, f, llh, xyz);
    else
        GT_convertLlhToXyz(f, llh, xyz);
}

static void xyzToLlhOn(double a, double b, double e2, double ep2, const Xyz* in, Llh* out) {
    const double x = in->x;
    const double y = in->y;
    const double z = in->z;
    // Also catches negative zero, for which atan2 would return pi when y is 0; on the polar axis
    // with y = 0 the longitude is thus 0. Only the longitude uses the replacement.
    const double xNonZero = (x == 0.0) ? 1e-13 : x;
    const double lon = std::atan2(y, xNonZero);
    const double p = std::sqrt(x * x + y * y);
    const double r = std::sqrt(x * x + y * y + z * z);
    // Both arguments carry the factor r, which avoids a division by r, and atan2 accepts p = 0 at
    // the poles.
    const double u = std::atan2((r + ep2 * b) * (z / a), (p / b) * r);
    const double su = std::sin(u);
    const double cu = std::cos(u);
    double lat = std::atan2(z + ep2 * b * su * su * su, p - e2 * a * cu * cu * cu);
    // Close to the Earth's centre the second argument above can turn negative and push the angle
    // past a right angle. For x = y = z = 0 it is pi, folded here to about 0, and the height
    // becomes -a.
    if (lat > kLatitudeFoldHalfPi) lat -= kLatitudeFoldPi;
    if (lat < -kLatitudeFoldHalfPi) lat += kLatitudeFoldPi;
    const double sl = std::sin(lat);
    out->x = lat;
    out->y = lon;
    // This form has no division by cos(lat), so it holds at the poles: with p = 0 and z = b it
    // gives b - a * sqrt(1 - e^2) = 0.
    out->z = p * std::cos(lat) + z * sl - a * std::sqrt(1.0 - e2 * sl * sl);
}

void GT_convertXyzToLlh(const Xyz* xyz, Llh* llh) {
    // The constant already contains the factor b, which xyzToLlhOn multiplies in again, so it is
    // divided out here.
    xyzToLlhOn(kWgs84A, kWgs84B, kWgs84E2, kWgs84Ep2TimesB / kWgs84B, xyz, llh);
}

void GT_convertXyzToLlhEllipsoid(std::uint16_t datumCode, const Xyz* xyz, const GT_Ellipsoid* ellipsoid,
                                 Llh* llh) {
    if (usesOwnEllipsoid(datumCode, ellipsoid))
        xyzToLlhOn(ellipsoid->a, ellipsoid->b, ellipsoid->e2, ellipsoid->ep2, xyz, llh);
    else
        GT_convertXyzToLlh(xyz, llh);
}

void GT_convertXyzToLlhDatum(std::uint16_t datumCode, const Xyz* xyz, const GT_Ellipsoid* ellipsoid,
                             Llh* llh) {
    GT_convertXyzToLlhEllipsoid(datumCode, xyz, ellipsoid, llh);
}

void GT_addEnuToXyz(std::uint16_t datumCode, const double enu[3], Xyz* xyz) {
    Llh llh;
    GT_convertXyzToLlhEllipsoid(datumCode, xyz, nullptr, &llh);
    GT_LocalFrame f;
    GT_computeLocalFrame(llh.x, llh.y, &f);
    double d[3];
    GT_rotateEnuToXyz(&f, enu, d);
    xyz->x += d[0];
    xyz->y += d[1];
    xyz->z += d[2];
}

void GT_computeMetersPerRadian(const Llh* llh, double* perRadianLon, double* perRadianLat) {
    const double sl = std::sin(llh->x);
    const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * sl * sl);
    // At the equator n equals a, so m is a * (1 - e^2), about 6335439 m against 6378137 m for n.
    const double m = n * n * n * kWgs84MeridianFactor;
    *perRadianLon = (n + llh->z) * std::cos(llh->x);
    *perRadianLat = m + llh->z;
}

// A negative angle plus 2 pi.
static double wrapToPositive(double angle) { return angle < 0.0 ? angle + 2.0 * kPi : angle; }

// Angle beyond +-pi/2 reflected back into [-pi/2, pi/2].
static double foldToQuarterTurn(double angle) {
    if (angle > kPi / 2) angle = kPi - angle;
    if (angle < -kPi / 2) angle = -kPi - angle;
    return angle;
}

// East is the first atan2 argument, so the angle runs clockwise from north: east 1, north 0 gives
// pi/2, and east -1, north 0 gives 3 pi/2.
void GT_computeAzimuth(double east, double north, double* azimuth) {
    *azimuth = wrapToPositive(std::atan2(east, north));
}

void GT_computeElevation(double east, double north, double up, double* elevation) {
    *elevation = foldToQuarterTurn(std::atan2(up, std::sqrt(east * east + north * north)));
}

// Needs a nonzero range that is at least the magnitude of up; otherwise asin has no real result.
void GT_computeElevationFromUp(double up, double range, double* sinElevation, double* elevation) {
    *sinElevation = up / range;
    *elevation = std::asin(up / range);
}

void GT_computeRatio(double a, double b, double* ratio) { *ratio = a / b; }

void GT_computeNorm(double x, double y, double z, double* norm) { *norm = std::sqrt(x * x + y * y + z * z); }

void GT_computeDistance(const Xyz* a, const Xyz* b, double* distance) {
    GT_computeNorm(b->x - a->x, b->y - a->y, b->z - a->z, distance);
}

// Both outputs are written even when the result is false, so test it before dividing by the
// length.
bool GT_computeLineOfSight(const Xyz* a, const Xyz* b, double los[3], double* length) {
    los[0] = b->x - a->x;
    los[1] = b->y - a->y;
    los[2] = b->z - a->z;
    GT_computeNorm(los[0], los[1], los[2], length);
    return *length > 1.0;
}

void GT_computeLosProjection(const double los[3], const double v[3], double range, double* projection) {
    *projection = (los[0] * v[0] + los[1] * v[1] + los[2] * v[2]) / range;
}

// With los (3, 4, 0), range 5, v (5, 0, 0) and v0 (0, 5, 0) the projection is (15 - 20) / 5 = -1.
void GT_computeRelativeLosProjection(const double los[3], const double v[3], const double v0[3], double range,
                                     double* projection) {
    *projection = (los[0] * (v[0] - v0[0]) + los[1] * (v[1] - v0[1]) + los[2] * (v[2] - v0[2])) / range;
}

void GT_convertOrbCorrsToRangeCorr(double range, double* rangeCorr, const double dOrbit[3],
                                   const double los[3]) {
    double c = dOrbit[0] * los[0] + dOrbit[1] * los[1] + dOrbit[2] * los[2];
    if (range > 1.0) {
        c /= range;
    } else {
        KEL_TRACE_ERROR(s_dbg, "invalid range %.2f", range);
        c = 0.0;
    }
    // The limit applies to the metres left after the division, and an excess is dropped, not
    // clamped: 125 becomes 0, not 100.
    if (std::fabs(c) > kMaxRangeCorrection) {
        KEL_TRACE_ERROR(s_dbg, "invalid range corr %.2f", c);
        c = 0.0;
    }
    *rangeCorr = c;
}

// Both angles are negated: v (1, 0, 1) gives pitch -pi/4, and v (1, 1, 0) gives heading 7 pi/4.
// The middle element stays 0 because one baseline cannot show rotation about itself. A zero vector
// gives zero angles.
void GT_computeBaselineAttitude(const double v[3], double attitude[3], std::uint8_t* xNegative) {
    const double pitch = foldToQuarterTurn(-std::atan2(v[2], std::sqrt(v[0] * v[0] + v[1] * v[1])));
    const double heading = wrapToPositive(-std::atan2(v[1], v[0]));
    attitude[0] = pitch;
    attitude[1] = 0.0;
    attitude[2] = heading;
    *xNegative = v[0] < 0.0 ? 1 : 0;
}
