// Solid Earth tides (see solid_tides.h). Angles in radians, distances in
// metres; the mean elements are polynomials in Julian centuries T since 1900
// January 0.5. Every intermediate value is a double.
#include "engine/models/solid_tides.h"

#include <cmath>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"

namespace {

// 1 / (86,400 x 36,525): GPS seconds to Julian centuries.
constexpr double kCenturiesPerSecond = 3.1688087814028947e-10;
// T at the GPS epoch (1980-01-06 00:00).
constexpr double kCenturiesAtGpsEpoch = 0.8001232032854233;

// Sine and cosine of the obliquity of the ecliptic, and (1 -+ cos) / 2.
constexpr double kSinObliquity = 0.39777713813959936;
constexpr double kCosObliquity = 0.917482069783094;
constexpr double kHalfOneMinusCosObliquity = 0.041258965108453026;
constexpr double kHalfOnePlusCosObliquity = 0.9587410348915409;

// Gravitational parameters (m^3/s^2) of the Moon and the Sun and the
// multiples the displacement terms use.
constexpr double kGmMoon = 4903219309700.0;
constexpr double kGmSun = 1.3272448768999999e20;
constexpr double kOneAndHalfGmMoon = 7354828964550.0;
constexpr double kThreeGmMoon = 14709657929100.0;
constexpr double kThreeGmSun = 3.9817346306999996e20;

// Love (radial) and Shida (horizontal) numbers.
constexpr double kLoveH = 0.61;
constexpr double kShidaL = 0.09;

// Radius and normal gravity at the point.
constexpr double kRadiusFlattening = 0.006378;  // rho = a / (1 + k sin^2 phi)
constexpr double kGravityEquator = 9.7804;      // m/s^2
constexpr double kGravityLatitude = 0.0517;     // m/s^2 per sin^2 phi

constexpr double kSecondsPerHour = 3600.0;
constexpr double kDegreesPerHour = 15.0;  // Earth rotation, solar time

}  // namespace

double SolidTides_centuriesSince1900(double time) {
    return time * kCenturiesPerSecond + kCenturiesAtGpsEpoch;
}

double SolidTides_eastFactor(double lon, double angle, double cosInclination) {
    return std::cos(lon) * std::sin(angle) - cosInclination * std::cos(angle) * std::sin(lon);
}

void SolidTides_computeDisplacement(const Llh& position, double time, float* east, float* north, float* up) {
    const double latitude = position.x;
    const double longitude = position.y;

    const double t = SolidTides_centuriesSince1900(time);
    const double t2 = t * t;

    // Moon's ascending node, inclination of the lunar orbit to the equator,
    // and the node of that orbit on the equator.
    const double node = 4.5235879885502035 - 33.75715308242517 * t + 3.665191429188092e-5 * t2;
    const double cosI = 0.9137849115285734 - 0.035674022836652344 * std::cos(node);
    const double inclination = std::acos(cosI);
    const double sinI = std::sin(inclination);
    const double cosHalfI = std::cos(inclination / 2.0);
    const double sinHalfI = std::sin(inclination / 2.0);
    const double nu = std::asin(0.08968344184761215 * std::sin(node) / sinI);

    // Mean longitude of the Sun and the local angle of the Sun.
    const double h = 628.3319505545772 * t + 4.8816283219628245 + 5.235987755982989e-6 * t2;
    const double timeOfDay = std::fmod(time, static_cast<double>(GnssTime::kSecondsPerDay));
    const double chi =
        ((timeOfDay / kSecondsPerHour - 12.0) * kDegreesPerHour * kDegreesToRadians) + longitude + h;
    const double a = chi - nu;
    const double xi =
        std::atan2(kSinObliquity * std::sin(node) / sinI,
                   std::cos(nu) * std::cos(node) + kCosObliquity * std::sin(nu) * std::sin(node) + 1.0);

    // Moon: mean longitude, perigee, longitude in its orbit, inverse distance (1/m).
    const double s = 8399.709299532478 * t + 4.7200234345053484 + 4.3982297150257105e-5 * t2;
    const double p = 71.01800925966842 * t + 5.835124381607602 - 1.7976891295541595e-4 * t2;
    const double l = s - (node - 2.0 * xi) + 0.1098 * std::sin(s - p) +
                     0.002411208 * std::sin(2.0 * (s - p)) + 0.0154002735 * std::sin(s - 2.0 * h + p) +
                     0.007694002822 * std::sin(2.0 * (s - h));
    const double qm = 2.6014568158168576e-9 + 1.4325174136935011e-10 * std::cos(s - p) +
                      7.864520601177322e-12 * std::cos(2.0 * (s - p)) +
                      2.0092131115111625e-11 * std::cos(s - 2.0 * h + p) +
                      1.4600818709749216e-11 * std::cos(2.0 * (s - h));

    // Sun: mean anomaly, inverse distance (1/m), true longitude.
    const double m = h - (0.030005700500286513 * t + 4.90822888509247 + 0.00045 * kDegreesToRadians * t2);
    const double qs = 6.684581344670383e-12 + 1.117212996092475e-13 * std::cos(m);
    const double sunLongitude = h + 0.033417234 * std::sin(m);

    // Radius and normal gravity at the point.
    const double sinLat = std::sin(latitude);
    const double cosLat = std::cos(latitude);
    const double sinLat2 = sinLat * sinLat;
    const double rho = kWgs84A / (1.0 + kRadiusFlattening * sinLat2);
    const double gamma = kGravityEquator + kGravityLatitude * sinLat2;

    // Cosines of the zenith angles of the Sun and the Moon.
    const double zs = (kHalfOneMinusCosObliquity * std::cos(chi + sunLongitude) +
                       kHalfOnePlusCosObliquity * std::cos(sunLongitude - chi)) *
                          cosLat +
                      kSinObliquity * sinLat * std::sin(sunLongitude);
    const double zm =
        (std::cos(l + a) * sinHalfI * sinHalfI + std::cos(l - a) * cosHalfI * cosHalfI) * cosLat +
        sinI * sinLat * std::sin(l);

    const double qm3 = qm * qm * qm;
    const double qm4 = qm3 * qm;
    const double qs3 = qs * qs * qs;
    const double ks = kThreeGmSun * rho * zs * qs3;
    const double km =
        kOneAndHalfGmMoon * rho * rho * qm4 * (5.0 * zm * zm - 1.0) + kThreeGmMoon * rho * zm * qm3;
    const double cm = std::sin(l) * std::sin(a) * cosI + std::cos(l) * std::cos(a);
    const double cs =
        kCosObliquity * std::sin(chi) * std::sin(sunLongitude) + std::cos(chi) * std::cos(sunLongitude);

    const double e = (-SolidTides_eastFactor(sunLongitude, chi, kCosObliquity) * ks -
                      SolidTides_eastFactor(l, a, cosI) * km) *
                     kShidaL * rho / gamma;
    const double n = (-(cm * sinLat - std::sin(l) * sinI * cosLat) * km -
                      (cs * sinLat - kSinObliquity * std::sin(sunLongitude) * cosLat) * ks) *
                     kShidaL * rho / gamma;
    const double u =
        ((5.0 * zm * zm * zm - 3.0 * zm) * kOneAndHalfGmMoon * rho * rho * qm4 +
         (3.0 * zm * zm - 1.0) * kGmMoon * rho * qm3 + (3.0 * zs * zs - 1.0) * kGmSun * rho * qs3) *
        0.5 * kLoveH * rho / gamma;
    *east = static_cast<float>(e);
    *north = static_cast<float>(n);
    *up = static_cast<float>(u);
}
