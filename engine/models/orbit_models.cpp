// Broadcast orbit models per constellation (documents: see orbit_models.h).
// Broadcast angles in semicircles become radians with the interface value of
// pi; harmonic terms are radians (Cuc, Cus, Cic, Cis) and metres (Crc, Crs).
#include "engine/models/orbit_models.h"

#include <cmath>

#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/qbn/sbas_nav_payloads.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"NavModels", "GLOOrbitModule", -1};

namespace {

constexpr double kSemicircle = kPiGpsInterface;
constexpr double kSecondsPerWeek = GnssTime::kSecondsPerWeek;

// Almanac inclination references (semicircles) and the QZSS eccentricity
// reference: IS-GPS-200 20.3.3.5.1.2 (0.30), IS-QZSS-PNT (0.25 and 0.06 for
// the quasi-zenith orbit, 0 for the geostationary one), BDS-SIS-ICD 5.2.4.16
// (0.30 MEO/IGSO, 0 GEO), OS SIS ICD 5.1.10 (56 degrees, kept in single
// precision).
constexpr double kGpsAlmanacInclination = 0.3;
constexpr double kQzsAlmanacInclination = 0.25;
constexpr double kQzsAlmanacEccentricity = 0.06;
constexpr double kBdsAlmanacInclination = 0.3;
constexpr double kGalAlmanacInclination = static_cast<float>(56.0 / 180.0);
// sqrt of the nominal Galileo semi-major axis 29,600,000 m (OS SIS ICD 5.1.10), m^1/2.
constexpr double kGalAlmanacSqrtA = 5440.588203494177;

// BeiDou GEO: rotation about X by -5 degrees (BDS-SIS-ICD 5.2.4.12).
constexpr double kCos5Degrees = 0.996194698091746;
constexpr double kSin5Degrees = 0.0871557427476582;

// GLONASS force model (ICD A.3.1.2), km and s.
constexpr double kGloJ2Term = 1.5 * kPz90J2 * kGmGlonassKm3 * kPz90AKm * kPz90AKm;  // km^5/s^2
constexpr double kGloOmegaSquared = kEarthRotationRateGlonass * kEarthRotationRateGlonass;
constexpr double kGloTwoOmega = 2.0 * kEarthRotationRateGlonass;

// BeiDou week 0 in GPS seconds, with the BeiDou time offset.
constexpr double kBdsTimeZero = QbnNavLayout::BdsNav::kBdsToGpsWeek * kSecondsPerWeek + kBeiDouTimeOffsetS;

// The full week congruent to `low` modulo `modulus` in (current - modulus/2,
// current + modulus/2].
double nearestFullWeek(double current, unsigned low, double modulus) {
    return modulus * std::floor((current - low + modulus / 2) / modulus) + low;
}

double weekOf(double time) { return std::trunc(time / kSecondsPerWeek); }

// Harmonic-corrected Keplerian ephemeris, everything in double.
struct EphemerisTerms {
    double a;            // m, semi-major axis at tk
    double meanAnomaly;  // rad at tk
    double e;
    double omega;  // semicircles
    double cuc, cus, cic, cis;
    double crc, crs;
    double i0, idot;  // semicircles, semicircles/s
    double tk;        // s from toe
};

// Plane coordinates (m) and inclination (rad) of a harmonic-corrected orbit.
void ephemerisPlane(const EphemerisTerms& k, double* x, double* y, double* inclination) {
    double ek = 0.0;
    OM_solveKepler(k.meanAnomaly, &ek, k.e);
    const double nu = OM_trueAnomaly(k.e, k.e * k.e, std::sin(ek), std::cos(ek));
    const double phi = nu + k.omega * kSemicircle;
    const double c2 = std::cos(2.0 * phi);
    const double s2 = std::sin(2.0 * phi);
    const double u = phi + k.cuc * c2 + k.cus * s2;
    const double r = k.a * (1.0 - k.e * std::cos(ek)) + k.crc * c2 + k.crs * s2;
    *inclination = (k.i0 + k.idot * k.tk) * kSemicircle + k.cic * c2 + k.cis * s2;
    OM_polarToPlane(r, u, x, y);
}

// The terms shared by every Keplerian ephemeris record (GPS, QZSS, Galileo,
// BeiDou layouts name the fields alike).
template <class Record>
EphemerisTerms ephemerisTerms(const Record& rec, double tk, double a, double meanMotion) {
    EphemerisTerms k;
    k.a = a;
    k.meanAnomaly = rec.M_0 * kSemicircle + meanMotion * tk;
    k.e = rec.e;
    k.omega = rec.omega;
    k.cuc = rec.C_uc;
    k.cus = rec.C_us;
    k.cic = rec.C_ic;
    k.cis = rec.C_is;
    k.crc = rec.C_rc;
    k.crs = rec.C_rs;
    k.i0 = rec.i_0;
    k.idot = rec.IDOT;
    k.tk = tk;
    return k;
}

// Node longitude (rad) of an ephemeris in the Earth-fixed frame.
template <class Record>
double ephemerisNode(const Record& rec, double tk, double earthRotation) {
    return rec.OMEGA_0 * kSemicircle - earthRotation * rec.t_oe +
           (static_cast<double>(rec.OMEGADOT) * kSemicircle - earthRotation) * tk;
}

template <class Record>
double toeTime(const Record& rec) {
    return rec.WNt_oe * kSecondsPerWeek + rec.t_oe;
}

// GPS/QZSS/Galileo ephemeris with A and the mean-motion term given.
template <class Record>
void keplerEphemeris(const Record& rec, double tk, double a, double meanMotion, Xyz* position) {
    double x = 0.0;
    double y = 0.0;
    double inclination = 0.0;
    ephemerisPlane(ephemerisTerms(rec, tk, a, meanMotion), &x, &y, &inclination);
    OM_planeToECEF(x, y, ephemerisNode(rec, tk, kEarthRotationRateGps), inclination, position);
}

// QZSS and Galileo ephemerides: A without rate, the record's delta n.
template <class Record>
bool ephemerisWithoutRates(const void* record, double time, double (*meanMotion)(double, double),
                           Xyz* position) {
    const auto& eph = *static_cast<const Record*>(record);
    const double a = eph.SQRT_A * eph.SQRT_A;
    keplerEphemeris(eph, time - toeTime(eph), a, meanMotion(a, eph.SQRT_A) + eph.DEL_N * kSemicircle,
                    position);
    return true;
}

// Keplerian almanac, everything in double.
struct AlmanacTerms {
    double sqrtA;          // m^1/2
    double e;              // with any reference value added
    double toa;            // s of week
    double inclination;    // semicircles, with the reference value added
    double omegaDot;       // semicircles/s
    double omega0;         // semicircles
    double omega;          // semicircles
    double m0;             // semicircles
    double earthRotation;  // rad/s
    double tk;             // s from the reference time
};

// The terms shared by the almanac layouts (GPS, Galileo and BeiDou name the
// fields alike); the caller sets sqrt A and the Earth rotation and adds any
// eccentricity reference.
template <class Almanac>
AlmanacTerms almanacTerms(const Almanac& alm, double time, double reference, double inclinationRef) {
    AlmanacTerms k;
    k.e = alm.e;
    k.toa = alm.t_oa;
    k.inclination = alm.delta_i + inclinationRef;
    k.omegaDot = alm.OMEGADOT;
    k.omega0 = alm.OMEGA_0;
    k.omega = alm.omega;
    k.m0 = alm.M_0;
    k.tk = time - reference;
    return k;
}

void almanacPosition(const AlmanacTerms& k, double (*meanMotion)(double, double), Xyz* position) {
    const double a = k.sqrtA * k.sqrtA;
    const double m = k.m0 * kSemicircle + meanMotion(a, k.sqrtA) * k.tk;
    double ek = 0.0;
    OM_solveKepler(m, &ek, k.e);
    const double nu = OM_trueAnomaly(k.e, k.e * k.e, std::sin(ek), std::cos(ek));
    double x = 0.0;
    double y = 0.0;
    OM_polarToPlane(a * (1.0 - k.e * std::cos(ek)), nu + k.omega * kSemicircle, &x, &y);
    const double node = k.omega0 * kSemicircle - k.earthRotation * k.toa +
                        (k.omegaDot * kSemicircle - k.earthRotation) * k.tk;
    OM_planeToECEF(x, y, node, k.inclination * kSemicircle, position);
}

// GPS, QZSS and GLONASS almanacs (GPS layout) with their reference values.
bool gpsLayoutAlmanac(const SatNavGPSAlm& alm, double time, double inclinationRef, double eccentricityRef,
                      Xyz* position) {
    AlmanacTerms k =
        almanacTerms(alm, time, OM_almanacReferenceTimeGPS(time, alm.WN_a, alm.t_oa), inclinationRef);
    k.sqrtA = alm.SQRT_A;
    k.e += eccentricityRef;
    k.earthRotation = kEarthRotationRateGps;
    almanacPosition(k, OM_meanMotionGPS, position);
    return true;
}

// One fourth-order Runge-Kutta step of h seconds of the GLONASS state.
void gloRungeKuttaStep(double h, double state[9]) {
    double k1[6];
    double k2[6];
    double k3[6];
    double k4[6];
    double s[9];
    for (int i = 6; i < 9; ++i) s[i] = state[i];
    GLOOrbit_derivatives(h, state, k1);
    for (int i = 0; i < 6; ++i) s[i] = state[i] + k1[i] / 2.0;
    GLOOrbit_derivatives(h, s, k2);
    for (int i = 0; i < 6; ++i) s[i] = state[i] + k2[i] / 2.0;
    GLOOrbit_derivatives(h, s, k3);
    for (int i = 0; i < 6; ++i) s[i] = state[i] + k3[i];
    GLOOrbit_derivatives(h, s, k4);
    for (int i = 0; i < 6; ++i) state[i] += (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]) / 6.0;
}

}  // namespace

// --- Kepler helpers ------------------------------------------------------------

double OM_meanMotionGPS(double a, double sqrtA) { return std::sqrt(kGmGps) / (a * sqrtA); }

double OM_meanMotionBDS(double a, double sqrtA) { return std::sqrt(kGmBeiDou) / (a * sqrtA); }

double OM_meanMotionGAL(double a, double sqrtA) { return kSqrtGmGalileo / (a * sqrtA); }

void OM_solveKepler(double meanAnomaly, double* eccentricAnomaly, double e) {
    double ek = meanAnomaly;
    for (int k = 0; k < 11; ++k) {
        const double correction = (meanAnomaly - ek + e * std::sin(ek)) / (1.0 - e * std::cos(ek));
        ek += correction;
        if (std::fabs(correction) <= 1e-14) break;
    }
    *eccentricAnomaly = ek;
}

double OM_trueAnomaly(double e, double e2, double sinE, double cosE) {
    return std::atan2(std::sqrt(1.0 - e2) * sinE, cosE - e);
}

void OM_polarToPlane(double r, double u, double* x, double* y) {
    *x = r * std::cos(u);
    *y = r * std::sin(u);
}

void OM_planeToECEF(double x, double y, double omega, double inclination, Xyz* position) {
    const double cosO = std::cos(omega);
    const double sinO = std::sin(omega);
    const double cosI = std::cos(inclination);
    *position = Xyz(x * cosO - y * cosI * sinO, x * sinO + y * cosI * cosO, y * std::sin(inclination));
}

double OM_almanacReferenceTimeGPS(double time, unsigned almanacWeek, double toa) {
    return nearestFullWeek(weekOf(time), almanacWeek, 256.0) * kSecondsPerWeek + toa;
}

double OM_almanacReferenceTimeGAL(double time, unsigned almanacWeek, double toa) {
    return nearestFullWeek(weekOf(time), almanacWeek, 4.0) * kSecondsPerWeek + toa;
}

double OM_almanacReferenceTimeBDS(double time, unsigned almanacWeek, double toa) {
    const double bdsWeek = weekOf(time) - QbnNavLayout::BdsNav::kBdsToGpsWeek;
    return nearestFullWeek(bdsWeek, almanacWeek, 256.0) * kSecondsPerWeek + toa + kBdsTimeZero;
}

// --- GPS and QZSS ----------------------------------------------------------------

bool GPSOrbit_ephemerisPosition(const void* record, double time, Xyz* position) {
    const auto& eph = *static_cast<const SatNavGPSEph*>(record);
    const double tk = time - toeTime(eph);
    const double a0 = eph.SQRT_A * eph.SQRT_A;
    // CNAV rates (IS-GPS-200 30.3.3.1.3); 0 in LNAV records.
    const double a = a0 + eph.A_DOT * tk;
    const double deltaN = eph.DEL_N + static_cast<double>(eph.DEL_N_DOT) * tk / 2.0;
    const double meanMotion = OM_meanMotionGPS(a0, eph.SQRT_A) + deltaN * kSemicircle;
    keplerEphemeris(eph, tk, a, meanMotion, position);
    return true;
}

bool GPSOrbit_almanacPosition(const void* record, double time, Xyz* position) {
    return gpsLayoutAlmanac(*static_cast<const SatNavGPSAlm*>(record), time, kGpsAlmanacInclination, 0.0,
                            position);
}

bool QZSOrbit_ephemerisPosition(const void* record, double time, Xyz* position) {
    return ephemerisWithoutRates<SatNavGPSLnavEph>(record, time, OM_meanMotionGPS, position);
}

bool QZSOrbit_almanacPosition(const void* record, double time, Xyz* position) {
    const auto& alm = *static_cast<const SatNavGPSAlm*>(record);
    if (Svid_isQzssGeo(alm.PRN)) return gpsLayoutAlmanac(alm, time, 0.0, 0.0, position);
    return gpsLayoutAlmanac(alm, time, kQzsAlmanacInclination, kQzsAlmanacEccentricity, position);
}

// --- Galileo ------------------------------------------------------------------------

bool GALOrbit_ephemerisPosition(const void* record, double time, Xyz* position) {
    return ephemerisWithoutRates<SatNavGALEph>(record, time, OM_meanMotionGAL, position);
}

bool GALOrbit_almanacPosition(const void* record, double time, Xyz* position) {
    const auto& alm = *static_cast<const SatNavGALAlm*>(record);
    AlmanacTerms k =
        almanacTerms(alm, time, OM_almanacReferenceTimeGAL(time, alm.WNa, alm.t_oa), kGalAlmanacInclination);
    k.sqrtA = alm.delta_SQRT_A + kGalAlmanacSqrtA;
    k.earthRotation = kEarthRotationRateGps;
    almanacPosition(k, OM_meanMotionGAL, position);
    return true;
}

// --- BeiDou ---------------------------------------------------------------------------

bool CMPOrbit_ephemerisPosition(const void* record, double time, Xyz* position) {
    const auto& eph = *static_cast<const SatNavBDSEph*>(record);
    // t_oe is BeiDou time, its week on the GPS week count.
    const double tk = time - (toeTime(eph) + kBeiDouTimeOffsetS);
    const double a = eph.SQRT_A * eph.SQRT_A;
    const double meanMotion = OM_meanMotionBDS(a, eph.SQRT_A) + eph.DEL_N * kSemicircle;
    double x = 0.0;
    double y = 0.0;
    double inclination = 0.0;
    ephemerisPlane(ephemerisTerms(eph, tk, a, meanMotion), &x, &y, &inclination);
    if (!Svid_isBeiDouGeo(eph.PRN)) {
        OM_planeToECEF(x, y, ephemerisNode(eph, tk, kEarthRotationRateBeiDou), inclination, position);
        return true;
    }
    // GEO: node in the inertial frame, then Rz(we tk) Rx(-5 degrees).
    const double node = eph.OMEGA_0 * kSemicircle - kEarthRotationRateBeiDou * eph.t_oe +
                        static_cast<double>(eph.OMEGADOT) * kSemicircle * tk;
    Xyz g;
    OM_planeToECEF(x, y, node, inclination, &g);
    const double y1 = g.y * kCos5Degrees - g.z * kSin5Degrees;
    const double z1 = g.z * kCos5Degrees + g.y * kSin5Degrees;
    const double cosR = std::cos(kEarthRotationRateBeiDou * tk);
    const double sinR = std::sin(kEarthRotationRateBeiDou * tk);
    *position = Xyz(g.x * cosR + y1 * sinR, y1 * cosR - g.x * sinR, z1);
    return true;
}

bool CMPOrbit_almanacPosition(const void* record, double time, Xyz* position) {
    const auto& alm = *static_cast<const SatNavBDSAlm*>(record);
    const double inclinationRef = Svid_isBeiDouGeo(alm.PRN) ? 0.0 : kBdsAlmanacInclination;
    AlmanacTerms k =
        almanacTerms(alm, time, OM_almanacReferenceTimeBDS(time, alm.WN_a, alm.t_oa), inclinationRef);
    k.sqrtA = alm.SQRT_A;
    k.earthRotation = kEarthRotationRateBeiDou;
    almanacPosition(k, OM_meanMotionBDS, position);
    return true;
}

// --- GLONASS ------------------------------------------------------------------------------

void GLOOrbit_derivatives(double step, const double state[9], double derivative[6]) {
    const double x = state[0];
    const double y = state[1];
    const double z = state[2];
    const double r2 = x * x + y * y + z * z;
    const double r = std::sqrt(r2);
    const double a = -kGmGlonassKm3 / (r2 * r);
    const double b = kGloJ2Term / (r2 * r2 * r);
    const double k = 5.0 * z * z / r2;
    derivative[0] = step * state[3];
    derivative[1] = step * state[4];
    derivative[2] = step * state[5];
    derivative[3] =
        step * (a * x - b * x * (1.0 - k) + state[6] + kGloOmegaSquared * x + kGloTwoOmega * state[4]);
    derivative[4] =
        step * (a * y - b * y * (1.0 - k) + state[7] + kGloOmegaSquared * y - kGloTwoOmega * state[3]);
    derivative[5] = step * (a * z - b * z * (3.0 - k) + state[8]);
}

bool GLOOrbit_ephemerisPosition(const void* record, double time, Xyz* position) {
    const auto& eph = *static_cast<const SatNavGLOEph*>(record);
    const double dt = time - toeTime(eph);
    double state[9] = {eph.x, eph.y, eph.z, eph.dx, eph.dy, eph.dz, eph.ddx, eph.ddy, eph.ddz};
    double h = dt < 0.0 ? -kGloIntegrationStepS : kGloIntegrationStepS;
    double elapsed = 0.0;
    while (std::fabs(elapsed) <= kGloIntegrationLimitS) {
        const bool last = std::fabs(elapsed + h) > std::fabs(dt);
        if (last) h = dt - elapsed;
        gloRungeKuttaStep(h, state);
        elapsed += h;
        if (last) {
            *position = Xyz(state[0] * 1000.0, state[1] * 1000.0, state[2] * 1000.0);
            return true;
        }
    }
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "SVID %u: %.1f s from tb is beyond the state vector's range",
              static_cast<unsigned>(eph.SVID), dt);
    return false;
}

// --- SBAS -------------------------------------------------------------------------------

bool GEOOrbit_ephemerisPosition(const void* record, double time, Xyz* position) {
    const auto& eph = *static_cast<const SatNavGEOEph*>(record);
    const double dt = time - eph.t0;
    const double half = dt * dt / 2.0;
    *position =
        Xyz(eph.XG + eph.XGdot * dt + eph.XGdotdot * half, eph.YG + eph.YGdot * dt + eph.YGdotdot * half,
            eph.ZG + eph.ZGdot * dt + eph.ZGdotdot * half);
    return true;
}

bool GEOOrbit_almanacPosition(const void* record, double time, Xyz* position) {
    const auto& alm = *static_cast<const SatNavGEOAlm*>(record);
    const double dt = time - alm.t_oa;
    if (dt > kGeoAlmanacExtrapolationS) {
        *position = Xyz(alm.XG, alm.YG, alm.ZG);
        return true;
    }
    *position = Xyz(alm.XG + alm.XGdot * dt, alm.YG + alm.YGdot * dt, alm.ZG + alm.ZGdot * dt);
    return true;
}

// columns: almanac model, ephemeris model; rows by constellation code
const OrbitModelFunction orbitModelTable[kOrbitModelConstellations * 2] = {
    GPSOrbit_almanacPosition,
    GPSOrbit_ephemerisPosition,  // 0 GPS
    GALOrbit_almanacPosition,
    GALOrbit_ephemerisPosition,  // 1 Galileo
    GEOOrbit_almanacPosition,
    GEOOrbit_ephemerisPosition,  // 2 SBAS
    GPSOrbit_almanacPosition,
    GLOOrbit_ephemerisPosition,  // 3 GLONASS (almanac in the GPS layout)
    CMPOrbit_almanacPosition,
    CMPOrbit_ephemerisPosition,  // 4 BeiDou
    QZSOrbit_almanacPosition,
    QZSOrbit_ephemerisPosition,  // 5 QZSS
    nullptr,
    nullptr,  // 6 NavIC: no model
};
