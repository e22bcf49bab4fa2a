// NeQuick G slant TEC: the straight ray from the receiver to the satellite
// with its perigee, the split at 1000 and 2000 km, and the adaptive
// Gauss-Kronrod G7-K15 quadrature of the electron density along it.
//
// On a vertical ray (perigee radius below 0.1 km) one profile, at the
// receiver, serves every node and the integration runs over height; on a
// slant ray every node computes the profile of its own position and the
// integration runs over the distance from the perigee.
#include <algorithm>
#include <cmath>

#include "engine/models/nequick.h"
#include "engine/runtime/gnss_constants.h"

NeQuickContext g_neQuickContext;
NeQuickCoefficientCache g_neQuickCoefficientCache;
// The profile code increments these counters and NeQuick_integrateRay stores its segment list
// here. The functions below receive context and cache as arguments instead of reading the two
// globals above.
NeQuickTestCounters g_neQuickTestCounters;

namespace {

// Results of a failed computation (electrons/m^2).
constexpr double kStecInputOutOfRange = -2000.0;
// Reported when the line of sight would pass through the Earth. Both failure values are negative
// and come with a return value of 1.
constexpr double kStecBelowEarth = -1000.0;
// Perigee radius below which the ray counts as vertical (km).
constexpr double kVerticalRayRadiusKm = 0.1;
// Ends closer than this in latitude and longitude lie on one vertical (deg).
constexpr double kSameVerticalDeg = 1e-5;

// Gauss-Kronrod 7/15 rule on [-1, 1] (the standard values, as in QUADPACK's
// qk15): nodes ascending; the Gauss nodes are the odd-numbered ones.
// clang-format off
const NeQuickQuadratureRule kQuadratureRule = {
    {-0.991455371120812639206854697526329, -0.949107912342758524526189684047851,
     -0.864864423359769072789712788640926, -0.741531185599394439863864773280788,
     -0.586087235467691130294144845693013, -0.405845151377397166906606412076961,
     -0.207784955007898467600689403773245,  0.000000000000000000000000000000000,
      0.207784955007898467600689403773245,  0.405845151377397166906606412076961,
      0.586087235467691130294144845693013,  0.741531185599394439863864773280788,
      0.864864423359769072789712788640926,  0.949107912342758524526189684047851,
      0.991455371120812639206854697526329},
    { 0.022935322010529224963732008058970,  0.063092092629978553290700663189204,
      0.104790010322250183839876322541518,  0.140653259715525918745189590510238,
      0.169004726639267902826583426598550,  0.190350578064785409913256402421014,
      0.204432940075298892414161999234649,  0.209482141084727828012999174891714,
      0.204432940075298892414161999234649,  0.190350578064785409913256402421014,
      0.169004726639267902826583426598550,  0.140653259715525918745189590510238,
      0.104790010322250183839876322541518,  0.063092092629978553290700663189204,
      0.022935322010529224963732008058970},
    { 0.129484966168869693270611432679082,  0.279705391489276667901467771423780,
      0.381830050505118944950369775488975,  0.417959183673469387755102040816327,
      0.381830050505118944950369775488975,  0.279705391489276667901467771423780,
      0.129484966168869693270611432679082},
};
// clang-format on

// sqrt(1 - x^2), 0 where rounding puts |x| a little above 1.
double complementRoot(double x) { return std::sqrt(std::max(0.0, 1.0 - x * x)); }

// A ray end from latitude and longitude (radians) and height (m).
NeQuickRayPoint rayEnd(double latitudeRad, double longitudeRad, double heightM) {
    // The field s stays 0 here; NeQuick_computeSTEC sets it once the perigee radius is known.
    NeQuickRayPoint p{};
    p.latitude = latitudeRad * kRadiansToDegrees;
    // Folds the longitude into 0..360. fmod keeps the sign of its argument, so -10 becomes 350 at
    // once, while -400 gives -40 and needs the second addition to reach 320.
    p.longitude = std::fmod(longitudeRad * kRadiansToDegrees + 360.0, 360.0);
    if (p.longitude < 0.0) p.longitude += 360.0;
    p.height = heightM / 1000.0;
    p.radius = p.height + kNeQuickEarthRadiusKm;
    p.sinLatitude = std::sin(p.latitude * kDegreesToRadians);
    p.cosLatitude = std::cos(p.latitude * kDegreesToRadians);
    return p;
}

// Gatekeeper for NeQuick_computeSTEC: the month becomes a table index and azCount a loop bound
// later on, so both are checked before any model code runs.
bool inputsInRange(const NeQuickContext* c) {
    bool ok = true;
    // Every condition is evaluated; NaN fails each range test.
    ok &= c->receiverLatitude >= -kPi / 2 && c->receiverLatitude <= kPi / 2;
    ok &= c->satelliteLatitude >= -kPi / 2 && c->satelliteLatitude <= kPi / 2;
    ok &= c->month >= 1 && c->month <= 12;
    ok &= c->universalTime >= 0.0 && c->universalTime <= 24.0;
    ok &= c->azCount >= 1 && c->azCount <= 3;
    ok &= std::isfinite(c->receiverLongitude) && std::isfinite(c->satelliteLongitude);
    ok &= std::isfinite(c->receiverHeight) && std::isfinite(c->satelliteHeight);
    // The test of ok stops the loop before it starts when azCount is out of range, so no
    // coefficient beyond the third is read.
    for (int k = 0; ok && k < c->azCount; ++k) ok &= std::isfinite(c->azCoefficients[k]);
    return ok;
}

// Sine and cosine of the solar declination for the month's middle day at UT.
void solarDeclination(int month, double universalTime, double* sinDeclination, double* cosDeclination) {
    // Approximate day of the year: June at 18 h UT gives 30.5 * 6 - 15 = 168.
    const double t = 30.5 * month - 15.0 + (18.0 - universalTime) / 24.0;
    const double am = (0.9856 * t - 3.289) * kDegreesToRadians;
    // The solar longitude follows from the mean anomaly and two sine corrections. For day 168 it
    // is about 85.5 degrees after removing a full turn, which gives a sine of the declination near
    // 0.397, or 23.4 degrees.
    const double al = am + (1.916 * std::sin(am) + 0.020 * std::sin(2.0 * am) + 282.634) * kDegreesToRadians;
    *sinDeclination = 0.39782 * std::sin(al);
    *cosDeclination = complementRoot(*sinDeclination);
}

}  // namespace

const NeQuickQuadratureRule& NeQuick_quadratureRule() { return kQuadratureRule; }

// Returns 0 with the slant TEC in electrons/m^2, or 1 with one of the negative failure values in
// *stec. The order is fixed: range check, ray ends, perigee, distances along the ray, then
// integration.
int NeQuick_computeSTEC(const NeQuickContext* context, NeQuickCoefficientCache* cache, double* stec) {
    if (!inputsInRange(context)) {
        *stec = kStecInputOutOfRange;
        return 1;
    }
    NeQuickRay ray{};
    ray.context = context;
    ray.cache = cache;
    ray.receiver = rayEnd(context->receiverLatitude, context->receiverLongitude, context->receiverHeight);
    ray.satellite = rayEnd(context->satelliteLatitude, context->satelliteLongitude, context->satelliteHeight);
    // The satellite end is passed as modifiable because its longitude is snapped to the receiver's
    // when both lie on one vertical.
    if (NeQuick_rayGeometry(&ray.receiver, &ray.satellite, &ray.perigee, &ray.zenith, &ray.sinAzimuthPerigee,
                            &ray.cosAzimuthPerigee) != 0) {
        *stec = kStecBelowEarth;
        return 1;
    }
    ray.rp = ray.perigee.radius;
    const double rp2 = ray.rp * ray.rp;
    // Distance along the ray from the perigee, by Pythagoras: a perigee radius of 6400 km and a
    // satellite radius of 26600 km give about 25819 km.
    ray.receiver.s = std::sqrt(ray.receiver.radius * ray.receiver.radius - rp2);
    ray.satellite.s = std::sqrt(ray.satellite.radius * ray.satellite.radius - rp2);
    // A receiver below the model's sphere starts the integration at height 0. Its stored height is
    // left alone and still decides the segment split.
    const double startHeight = std::max(ray.receiver.height, 0.0);
    const double startS = std::sqrt(NeQuick_square(startHeight + kNeQuickEarthRadiusKm) - rp2);
    solarDeclination(context->month, context->universalTime, &ray.sinSolarDeclination,
                     &ray.cosSolarDeclination);

    double integral = 0.0;
    // Slant rays divide by rp at every node, which is why a ray passing this close to the Earth's
    // centre is integrated over height instead.
    ray.vertical = ray.rp < kVerticalRayRadiusKm;
    if (ray.vertical) {
        // The limits have to match the mode: heights in km for a vertical ray, distances from the
        // perigee in km for a slant one.
        NeQuick_integrateRay(&ray, true, startHeight, ray.satellite.height, &integral);
    } else {
        NeQuick_integrateRay(&ray, false, startS, ray.satellite.s, &integral);
    }
    // Density is per cubic metre and the path is in km, hence the factor 1000.
    const double result = integral * 1000.0;
    // NaN or infinity from any step of the model ends up in the sum, so this one test catches it
    // and reports the same value as bad input.
    if (!std::isfinite(result)) {
        *stec = kStecInputOutOfRange;
        return 1;
    }
    *stec = result;
    return 0;
}

void NeQuick_rayPerigee(const NeQuickRayPoint* receiver, NeQuickRayPoint* satellite, NeQuickRayPoint* perigee,
                        double* zenith) {
    *perigee = NeQuickRayPoint{};
    // With the ends this close, sinDelta is almost 0 and the azimuth quotients below would divide
    // by it. The vertical case is therefore settled here, with a perigee at the Earth's centre and
    // a zenith angle of 0.
    if (std::fabs(satellite->latitude - receiver->latitude) < kSameVerticalDeg &&
        std::fabs(satellite->longitude - receiver->longitude) < kSameVerticalDeg) {
        satellite->longitude = receiver->longitude;
        perigee->latitude = receiver->latitude;
        perigee->longitude = receiver->longitude;
        perigee->sinLatitude = receiver->sinLatitude;
        perigee->cosLatitude = receiver->cosLatitude;
        perigee->radius = 0.0;
        perigee->height = -kNeQuickEarthRadiusKm;
        *zenith = 0.0;
        return;
    }
    const double sinLat1 = receiver->sinLatitude;
    const double cosLat1 = receiver->cosLatitude;
    const double sinLat2 = satellite->sinLatitude;
    const double cosLat2 = satellite->cosLatitude;
    const double dLon = (satellite->longitude - receiver->longitude) * kDegreesToRadians;
    // Central angle between the ends and the zenith angle at the receiver.
    const double cosDelta = cosLat1 * cosLat2 * std::cos(dLon) + sinLat1 * sinLat2;
    const double sinDelta = complementRoot(cosDelta);
    // With a central angle of 60 degrees and a radius ratio of 0.24 this is atan2(0.866, 0.26),
    // about 73.3 degrees. atan2 also gives angles above 90 degrees, for a satellite below the
    // horizontal.
    const double zenithRad = std::atan2(sinDelta, cosDelta - receiver->radius / satellite->radius);
    // Azimuth of the satellite at the receiver.
    const double cosSigma = (sinLat2 - sinLat1 * cosDelta) / (sinDelta * cosLat1);
    const double sinSigma = std::sin(dLon) * cosLat2 / sinDelta;
    // The perigee lies 90 - zenith degrees back along the great circle.
    const double deltaP = kPi / 2 - zenithRad;
    // For a ray near the vertical sinDelta is inexact and this sine can pass 1.
    const double sinLatP =
        std::clamp(sinLat1 * std::cos(deltaP) - cosLat1 * std::sin(deltaP) * cosSigma, -1.0, 1.0);
    const double cosLatP = complementRoot(sinLatP);
    const double latP = std::atan2(sinLatP, cosLatP);
    // A perigee on a pole (cos = 0: rounding puts a near-vertical ray's perigee
    // there) makes both quotients 0/0; scaled by its cosine the angle is defined.
    const double east = -sinSigma * std::sin(deltaP);
    const double north = std::cos(deltaP) - sinLat1 * sinLatP;
    const double lonOffset = cosLatP > 0.0 ? std::atan2(east / cosLatP, north / (cosLat1 * cosLatP))
                                           : std::atan2(east, north / cosLat1);
    // The sum is not folded to one turn. This is allowed because NeQuick_modipAtPoint folds the
    // column itself and the other uses of longitude are periodic.
    const double lonP = receiver->longitude * kDegreesToRadians + lonOffset;
    perigee->latitude = latP * kRadiansToDegrees;
    perigee->longitude = lonP * kRadiansToDegrees;
    perigee->sinLatitude = sinLatP;
    perigee->cosLatitude = cosLatP;
    // Distance of the straight line from the Earth's centre. A receiver radius of 6400 km and a
    // zenith angle of 30 degrees give 3200 km, so the perigee radius cannot exceed the receiver's.
    perigee->radius = receiver->radius * std::sin(zenithRad);
    perigee->height = perigee->radius - kNeQuickEarthRadiusKm;
    *zenith = zenithRad * kRadiansToDegrees;
}

// Completes the perigee with the azimuth of the ray there and returns 1 if the Earth blocks the
// view, otherwise 0. The azimuth defaults are set before the early returns, so both outputs hold a
// value on each path.
int NeQuick_rayGeometry(const NeQuickRayPoint* receiver, NeQuickRayPoint* satellite, NeQuickRayPoint* perigee,
                        double* zenith, double* sinAzimuthPerigee, double* cosAzimuthPerigee) {
    NeQuick_rayPerigee(receiver, satellite, perigee, zenith);
    *sinAzimuthPerigee = 0.0;
    *cosAzimuthPerigee = 1.0;
    // A perigee inside the Earth matters only when the ray starts downwards. At 90 degrees or less
    // it lies behind the receiver, on the part of the line that is not travelled.
    if (std::fabs(*zenith) > 90.0 && perigee->radius < kNeQuickEarthRadiusKm) return 1;
    // A vertical ray is integrated over height and does not use the azimuth.
    if (perigee->radius < kVerticalRayRadiusKm) return 0;
    // At a pole the division by cos(latitude) below would fail, and the azimuth is known anyway:
    // from the north pole every direction is south (cosine -1), from the south pole every
    // direction is north (+1).
    if (std::fabs(std::fabs(perigee->latitude) - 90.0) < 1e-10) {
        *sinAzimuthPerigee = 0.0;
        *cosAzimuthPerigee = perigee->latitude > 0.0 ? -1.0 : 1.0;
        return 0;
    }
    // The satellite's azimuth seen from the perigee, by the same triangle formulas as at the
    // receiver. Each node later follows this direction along the great circle.
    const double dLon = (satellite->longitude - perigee->longitude) * kDegreesToRadians;
    const double cosPsi = std::cos(dLon) * satellite->cosLatitude * perigee->cosLatitude +
                          satellite->sinLatitude * perigee->sinLatitude;
    const double sinPsi = complementRoot(cosPsi);
    *sinAzimuthPerigee = std::sin(dLon) * satellite->cosLatitude / sinPsi;
    *cosAzimuthPerigee =
        (satellite->sinLatitude - perigee->sinLatitude * cosPsi) / (sinPsi * perigee->cosLatitude);
    return 0;
}

void NeQuick_integrateRay(NeQuickRay* ray, bool vertical, double lower, double upper, double* integral) {
    const NeQuickContext* context = ray->context;
    // NeQuick_integrate reads the mode from the ray, not from an argument, so it is stored before
    // any integration starts.
    ray->vertical = vertical;
    NeQuickRayPoint point{};
    NeQuickProfile profile{};
    double nmF2Cache = -1.0;
    // Only the vertical case fills the profile here; on a slant ray it is working storage that
    // each node overwrites.
    if (vertical) {
        NeQuick_computeProfileParameters(context, ray->receiver.latitude, ray->receiver.longitude,
                                         ray->sinSolarDeclination, ray->cosSolarDeclination, ray->cache,
                                         &profile, &nmF2Cache);
    }
    // Converts a split height to the integration variable, so the segments are built the same way
    // in both modes.
    const auto heightCoordinate = [&](double heightKm) {
        if (vertical) return heightKm;
        return std::sqrt(NeQuick_square(kNeQuickEarthRadiusKm + heightKm) - ray->rp * ray->rp);
    };
    // On a slant ray whose perigee is above the split height this is the root of a negative
    // number. The value is then unused: the branches that read p1000 need a receiver below 1000
    // km, those that read p2000 one below 2000 km, and the perigee is no higher than the receiver.
    const double p1000 = heightCoordinate(1000.0);
    const double p2000 = heightCoordinate(2000.0);
    const double h1 = ray->receiver.height;
    const double h2 = ray->satellite.height;
    const double t1 = context->tolerance1;
    const double t2 = context->tolerance2;

    NeQuickSegment segments[3];
    int count = 0;
    // Tolerance1 applies from the start of the ray, tolerance2 to the parts above 1000 km of a ray
    // that starts below it. A ground receiver and a satellite at 20200 km give three segments: up
    // to 1000 km with tolerance1, then 1000 to 2000 and 2000 to 20200 km with tolerance2.
    if (h2 <= 1000.0) {
        segments[count++] = {lower, upper, t1};
    } else if (h2 <= 2000.0) {
        if (h1 < 1000.0) {
            segments[count++] = {lower, p1000, t1};
            segments[count++] = {p1000, upper, t2};
        } else {
            segments[count++] = {lower, upper, t1};
        }
    } else if (h1 < 1000.0) {
        segments[count++] = {lower, p1000, t1};
        segments[count++] = {p1000, p2000, t2};
        segments[count++] = {p2000, upper, t2};
    } else if (h1 < 2000.0) {
        // This ray starts above 1000 km, so both of its parts use tolerance1.
        segments[count++] = {lower, p2000, t1};
        segments[count++] = {p2000, upper, t1};
    } else {
        segments[count++] = {lower, upper, t1};
    }

    g_neQuickTestCounters.segmentCount = count;
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
        g_neQuickTestCounters.segments[k] = segments[k];
        // The recursion takes its tolerance from the ray, so it has to be set before each segment.
        ray->tolerance = segments[k].tolerance;
        // On a vertical ray nmF2Cache carries over from node to node and segment to segment, so
        // the F2 peak density is summed only once.
        sum += NeQuick_integrate(ray, segments[k].lower, segments[k].upper, 0, &point, &nmF2Cache, &profile);
    }
    *integral = sum;
}

// Integrates the density over one interval with 15 nodes and bisects it until the two rules agree
// or maxDepth is reached. The caller starts with depth 0.
double NeQuick_integrate(NeQuickRay* ray, double lower, double upper, int depth, NeQuickRayPoint* point,
                         double* nmF2Cache, NeQuickProfile* profile) {
    const NeQuickQuadratureRule& rule = kQuadratureRule;
    const double half = (upper - lower) / 2.0;
    const double centre = (lower + upper) / 2.0;
    double kronrod = 0.0;
    double gauss = 0.0;
    for (int i = 0; i < 15; ++i) {
        // Moves the node from [-1, 1] into the interval; the matching factor half is applied to
        // both sums after the loop.
        const double x = centre + half * rule.nodes[i];
        const double f = ray->vertical ? NeQuick_electronDensity(x, profile, nmF2Cache)
                                       : NeQuick_electronDensityAtPoint(ray->context, ray, x, ray->cache,
                                                                        point, nmF2Cache, profile);
        kronrod += rule.kronrodWeights[i] * f;
        // The 7-point rule shares the odd nodes, so it costs no further densities: i = 1, 3, ...,
        // 13 use Gauss weights 0 to 6.
        if (i % 2 == 1) gauss += rule.gaussWeights[i / 2] * f;
    }
    kronrod *= half;
    gauss *= half;
    // A non-finite sum is taken as it is: subdividing it would not converge.
    if (!std::isfinite(kronrod)) return kronrod;
    const double difference = kronrod - gauss;
    const double tolerance = ray->tolerance;
    // Either the relative or the absolute difference may satisfy the tolerance. With a density of
    // 0 throughout, the quotient is 0/0 and fails its comparison, and the absolute test accepts
    // the interval.
    if (tolerance >= std::fabs(difference / kronrod) || tolerance >= std::fabs(difference) ||
        depth >= ray->context->maxDepth) {
        return kronrod;
    }
    // Both halves keep the full tolerance, and the 15 values already computed are not reused. With
    // a maxDepth of 2 a segment takes at most 1 + 2 + 4 = 7 calls, or 105 densities.
    return NeQuick_integrate(ray, lower, centre, depth + 1, point, nmF2Cache, profile) +
           NeQuick_integrate(ray, centre, upper, depth + 1, point, nmF2Cache, profile);
}

double NeQuick_electronDensityAtPoint(const NeQuickContext* context, const NeQuickRay* ray, double s,
                                      NeQuickCoefficientCache* cache, NeQuickRayPoint* point,
                                      double* nmF2Cache, NeQuickProfile* profile) {
    const NeQuickRayPoint& p = ray->perigee;
    // Tangent of the angle at the Earth's centre between the perigee and the node. Where s equals
    // rp it is 45 degrees. The division relies on the slant case, in which rp is at least 0.1 km.
    const double tanD = s / ray->rp;
    const double cosD = 1.0 / std::sqrt(1.0 + tanD * tanD);
    const double sinD = tanD * cosD;
    // Moves from the perigee by that angle along the great circle, in the direction of the azimuth
    // found by NeQuick_rayGeometry.
    const double sinLat = p.sinLatitude * cosD + p.cosLatitude * sinD * ray->cosAzimuthPerigee;
    const double cosLat = complementRoot(sinLat);
    point->latitude = std::atan2(sinLat, cosLat) * kRadiansToDegrees;
    point->longitude = p.longitude + std::atan2(sinD * ray->sinAzimuthPerigee * p.cosLatitude,
                                                cosD - p.sinLatitude * sinLat) *
                                         kRadiansToDegrees;
    // The perigee radius and s are the legs of a right triangle, so the radius grows steadily with
    // distance from the perigee.
    point->radius = std::sqrt(ray->rp * ray->rp + s * s);
    point->height = point->radius - kNeQuickEarthRadiusKm;
    point->s = s;
    point->sinLatitude = sinLat;
    point->cosLatitude = cosLat;
    // Besides the new profile this resets nmF2Cache to -1. Without that, a topside node would be
    // scaled by the peak density of the previous node.
    NeQuick_computeProfileParameters(context, point->latitude, point->longitude, ray->sinSolarDeclination,
                                     ray->cosSolarDeclination, cache, profile, nmF2Cache);
    return NeQuick_electronDensity(point->height, profile, nmF2Cache);
}
