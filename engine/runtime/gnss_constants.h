// Physical and geodetic constants of the engine, each named for its use, with
// its unit and source. Where the engine pins a value that differs from the
// interface document of the constellation, the engine's value is kept and the
// difference is noted beside it.
#pragma once

#include <numbers>

// --- pi --------------------------------------------------------------------

// Full-precision pi (the double nearest to pi). Radians <-> semicircles of
// the Qbn and RINEX conversions, angle arithmetic.
inline constexpr double kPi = std::numbers::pi;
// Interface value of pi for broadcast angles in semicircles (IS-GPS-200
// 20.3.3.4.3, table 20-IV): 3.1415926535898, not full precision.
inline constexpr double kPiGpsInterface = 3.1415926535898;
// Latitude folding of GT_convertXyzToLlh: a latitude beyond +-kLatitudeFoldHalfPi
// is folded by -+kLatitudeFoldPi (truncated values, as the interface value).
inline constexpr double kLatitudeFoldPi = kPiGpsInterface;
inline constexpr double kLatitudeFoldHalfPi = 1.5707963267949;
static_assert(kLatitudeFoldHalfPi == kLatitudeFoldPi / 2);

// 2 pi and pi/2 (exact doubles of the products: 6.283185307179586,
// 1.5707963267948966); angle wrapping and the pole crossing.
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kHalfPi = kPi / 2.0;

inline constexpr double kDegreesToRadians = kPi / 180.0;
inline constexpr double kRadiansToDegrees = 180.0 / kPi;

// --- speed of light --------------------------------------------------------

// m/s, exact (IS-GPS-200 20.3.4.3; Galileo OS SIS ICD 5.1.1; every engine use).
inline constexpr double kSpeedOfLightMps = 299792458.0;

// --- Earth rotation rates, rad/s -------------------------------------------

// WGS-84 value of IS-GPS-200 table 20-IV and the Galileo OS SIS ICD 5.1.1.
inline constexpr double kEarthRotationRateGps = 7.2921151467e-5;
// BDS-SIS-ICD-2.0 5.2.4.10 (CGCS2000); also the GLONASS ICD (PZ-90) value.
inline constexpr double kEarthRotationRateBeiDou = 7.292115e-5;
inline constexpr double kEarthRotationRateGlonass = 7.292115e-5;

// --- gravitational constants GM --------------------------------------------

// m^3/s^2, IS-GPS-200 table 20-IV; the engine also uses it for QZSS
// (IS-QZSS-PNT, same value), in the WGS84 datum record and in the GLONASS
// almanac conversion to the GPS layout (the GLONASS ICD almanac algorithm
// uses 398600.4418 km^3/s^2; the engine keeps 3.986005e14 there).
inline constexpr double kGmGps = 3.986005e14;
// m^3/s^2, BDS-SIS-ICD-2.0 5.2.4.10 (CGCS2000); the same value is the
// Galileo OS SIS ICD 5.1.1 value.
inline constexpr double kGmBeiDou = 3.986004418e14;
inline constexpr double kGmGalileo = 3.986004418e14;
// sqrt(kGmGalileo) in m^1.5/s, as the Galileo mean motion uses it.
inline constexpr double kSqrtGmGalileo = 19964980.385665298;
// km^3/s^2, of the GLONASS orbit integration: the value of the 1998 GLONASS
// ICD (edition 4.0) integration algorithm; the 2008 edition gives
// 398600.4418 km^3/s^2 for PZ-90. The engine keeps 398600.44.
inline constexpr double kGmGlonassKm3 = 398600.44;

// --- ellipsoids --------------------------------------------------------------

// WGS-84 (NIMA TR8350.2 table 3.1 and its derived constants), metres.
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84B = 6356752.314245179;
inline constexpr double kWgs84F = 0.0033528106647474805;
inline constexpr double kWgs84E2 = 0.0066943799901413165;
inline constexpr double kWgs84OneMinusE2 = 0.9933056200098587;
inline constexpr double kWgs84Ep2TimesB = 42841.31151331357;
inline constexpr double kWgs84E2TimesA = 42697.67270717997;

// PZ-90 of the GLONASS orbit integration (1998 GLONASS ICD): semi-major axis
// in km and the second zonal harmonic J2 (dimensionless); with kGmGlonassKm3
// they give 1.5 J2 GM a^2 = 26332671177.692257 km^5/s^2.
inline constexpr double kPz90AKm = 6378.136;
inline constexpr double kPz90J2 = 1082625.7e-9;
