// Broadcast orbit models: the Earth-fixed position of one satellite at one
// GPS time from one record of the navigation store.
//
//   GPS      IS-GPS-200 20.3.3.4.3 table 20-IV (LNAV), 30.3.3.1.3 table 30-II
//            (CNAV rates of A and delta n), 20.3.3.5.2.1 (almanac)
//   QZSS     IS-QZSS-PNT 4.1 (the GPS algorithms; almanac reference values)
//   Galileo  OS SIS ICD 5.1.1 (ephemeris), 5.1.10 (almanac)
//   BeiDou   BDS-SIS-ICD 5.2.4.12 (MEO/IGSO, and GEO with its -5 degree
//            rotation), 5.2.4.16 (almanac)
//   GLONASS  ICD A.3.1.2 (state vector integrated by 4th-order Runge-Kutta)
//   SBAS     RTCA DO-229 A.4.4.11 (GEO position and rates)
//
// Records are passed as `const void*`, typed by constellation and source:
//   ephemerides  SatNavGPSEph (GPS), SatNavGALEph, SatNavGEOEph, SatNavGLOEph,
//                SatNavBDSEph, SatNavGPSLnavEph (QZSS);
//   almanacs     SatNavGPSAlm (GPS, QZSS, and GLONASS in the GPS almanac
//                layout), SatNavGALAlm, SatNavBDSAlm, SatNavGEOAlm.
// Times are GPS seconds (week x 604,800 + seconds of week); positions are
// ECEF metres. The models check neither health nor age of a record.
#pragma once

#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

// Position of a satellite from a record at a time; false (position not
// written) only for a GLONASS time beyond the integration range.
using OrbitModelFunction = bool (*)(const void* record, double time, Xyz* position);

inline constexpr int kOrbitModelSourceAlmanac = 0;
inline constexpr int kOrbitModelSourceEphemeris = 1;
inline constexpr int kOrbitModelConstellations = CONSTELLATION_NAVIC + 1;

// Indexed by constellation code x 2 + source; the NavIC pair is null.
extern const OrbitModelFunction orbitModelTable[kOrbitModelConstellations * 2];

// GLONASS integration: step (s) and the elapsed time (s) beyond which no
// further step starts; a state vector serves |t - tb| < 1,920 s.
inline constexpr double kGloIntegrationStepS = 80.0;
inline constexpr double kGloIntegrationLimitS = 1900.0;
// SBAS almanacs extrapolate with their velocity up to this age (s).
inline constexpr double kGeoAlmanacExtrapolationS = 1800.0;

// Kepler helpers. Mean motion (rad/s) of semi-major axis A (m) and sqrt A.
double OM_meanMotionGPS(double a, double sqrtA);
double OM_meanMotionBDS(double a, double sqrtA);
double OM_meanMotionGAL(double a, double sqrtA);
// Eccentric anomaly of a mean anomaly (rad) by Newton's method from E = M,
// stopping after the first correction of at most 1e-14 rad, or after 11.
void OM_solveKepler(double meanAnomaly, double* eccentricAnomaly, double e);
// True anomaly (rad) from e, e^2 and the sine and cosine of E.
double OM_trueAnomaly(double e, double e2, double sinE, double cosE);
// Orbital-plane coordinates of radius r (m) and argument of latitude u (rad).
void OM_polarToPlane(double r, double u, double* x, double* y);
// ECEF position of plane coordinates for node longitude omega and inclination (rad).
void OM_planeToECEF(double x, double y, double omega, double inclination, Xyz* position);

// Runge-Kutta increment of the GLONASS state over `step` seconds: state is
// x, y, z (km), vx, vy, vz (km/s) and the lunisolar accelerations ax, ay, az
// (km/s^2, held constant); derivative receives step times the rates of the
// first six.
void GLOOrbit_derivatives(double step, const double state[9], double derivative[6]);

bool GPSOrbit_almanacPosition(const void* record, double time, Xyz* position);
bool GPSOrbit_ephemerisPosition(const void* record, double time, Xyz* position);
bool GALOrbit_almanacPosition(const void* record, double time, Xyz* position);
bool GALOrbit_ephemerisPosition(const void* record, double time, Xyz* position);
bool GEOOrbit_almanacPosition(const void* record, double time, Xyz* position);
bool GEOOrbit_ephemerisPosition(const void* record, double time, Xyz* position);
bool GLOOrbit_ephemerisPosition(const void* record, double time, Xyz* position);
bool CMPOrbit_almanacPosition(const void* record, double time, Xyz* position);
bool CMPOrbit_ephemerisPosition(const void* record, double time, Xyz* position);
bool QZSOrbit_almanacPosition(const void* record, double time, Xyz* position);
bool QZSOrbit_ephemerisPosition(const void* record, double time, Xyz* position);

// Reference time (GPS s) of an almanac: the full week congruent to the
// broadcast low bits of the week, nearest to the week of `time`, x 604,800
// plus toa. Shared with the almanac clocks.
//   8-bit GPS/QZSS week: the full week in (W - 128, W + 128], W = week of time;
//   2-bit Galileo week:  in (W - 2, W + 2];
//   8-bit BeiDou week:   on the BeiDou week count, plus BeiDou week 0 and the
//                        BeiDou time offset.
double OM_almanacReferenceTimeGPS(double time, unsigned almanacWeek, double toa);
double OM_almanacReferenceTimeGAL(double time, unsigned almanacWeek, double toa);
double OM_almanacReferenceTimeBDS(double time, unsigned almanacWeek, double toa);

// GPS time minus BeiDou time (BDS-SIS-ICD 5.2.4.1), s.
inline constexpr double kBeiDouTimeOffsetS = GnssTime::kBeiDouTimeOffsetSeconds;
