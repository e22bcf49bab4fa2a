// Broadcast satellite clocks and group delays (documents: see sat_clock.h).
#include "engine/models/sat_clock.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/models/orbit_models.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/gps_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/qbn/sbas_nav_payloads.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

// The almanac clock reads Galileo almanacs through the GPS almanac layout.
#define KEL_SAME_ALMANAC_FIELD(gps, gal)                                                        \
    static_assert(offsetof(SatNavGPSAlm, gps) == offsetof(SatNavGALAlm, gal) &&                 \
                      std::is_same_v<decltype(SatNavGPSAlm::gps), decltype(SatNavGALAlm::gal)>, \
                  "Galileo almanac field " #gal " is not where the GPS layout reads it")
KEL_SAME_ALMANAC_FIELD(PRN, SVID);
KEL_SAME_ALMANAC_FIELD(t_oa, t_oa);
KEL_SAME_ALMANAC_FIELD(a_f1, a_f1);
KEL_SAME_ALMANAC_FIELD(a_f0, a_f0);
KEL_SAME_ALMANAC_FIELD(WN_a, WNa);
#undef KEL_SAME_ALMANAC_FIELD
static_assert(sizeof(SatNavGALAlm) >= sizeof(SatNavGPSAlm));

namespace {

constexpr double kC = kSpeedOfLightMps;
constexpr double kSecondsPerWeek = GnssTime::kSecondsPerWeek;

// GPS and QZSS gamma = (f1/f2)^2, formed in single precision.
constexpr float kGpsGamma = static_cast<float>(kCarrierSquareL1) / static_cast<float>(kCarrierSquareL2);
static_assert(kGpsGamma == 2.4819482e18f / 1.5070018e18f);
// GLONASS delta tau_n = t(L2) - t(L1) scaled to L1 and L2: 1/(gamma - 1) and
// gamma/(gamma - 1) with gamma = (9/7)^2 = 81/49.
constexpr double kGloL1DelayFactor = 1.53125;
constexpr double kGloL2DelayFactor = 2.53125;

bool present(float delay) { return delay != UNKNOWN_VALUE_F; }

// af0 + af1 dt + af2 dt^2 and its rate, in metres.
void polynomialClock(double af0, double af1, double af2, double dt, double* bias, double* drift) {
    *bias = (af0 + af1 * dt + af2 * dt * dt) * kC;
    *drift = (af1 + 2.0 * af2 * dt) * kC;
}

// The polynomial of an ephemeris record at a time; toc of the record is
// `offset` seconds behind GPS time.
template <class Record>
void recordClock(const Record& eph, double time, double offset, double* bias, double* drift) {
    polynomialClock(eph.a_f0, eph.a_f1, eph.a_f2, time - (eph.WNt_oc * kSecondsPerWeek + eph.t_oc + offset),
                    bias, drift);
}

// TGD - ISC when both are present, else 0.
double differenceDelay(float tgd, float isc) {
    return present(tgd) && present(isc) ? (static_cast<double>(tgd) - isc) * kC : 0.0;
}

double gpsGroupDelay(const SatNavGPSEph& eph, SignalType signal) {
    if (!present(eph.T_gd)) return 0.0;
    const double tgd = eph.T_gd;
    if (eph.kind == kListGPSLnav) {
        if (signal == SIGNAL_GPS_L1CA || signal == SIGNAL_GPS_L1P) return tgd * kC;
        if (signal == SIGNAL_GPS_L2P || signal == SIGNAL_GPS_L2C) return tgd * kGpsGamma * kC;
        return 0.0;
    }
    switch (signal) {
        case SIGNAL_GPS_L1CA:
            return differenceDelay(eph.T_gd, eph.ISC_L1CA);
        case SIGNAL_GPS_L1P:
            return tgd * kC;
        case SIGNAL_GPS_L2P:
            return tgd * kGpsGamma * kC;
        case SIGNAL_GPS_L2C:
            return differenceDelay(eph.T_gd, eph.ISC_L2C);
        case SIGNAL_GPS_L5:
            return differenceDelay(eph.T_gd, eph.ISC_L5Q5);
        default:
            return 0.0;
    }
}

double galGroupDelay(const SatNavGALEph& eph, SignalType signal) {
    if (present(eph.BGD_L1E5b)) {
        if (signal == SIGNAL_GALILEO_E1BC) return eph.BGD_L1E5b * kC;
        if (signal == SIGNAL_GALILEO_E5B || signal == SIGNAL_GALILEO_E5ALTBOC)
            return eph.BGD_L1E5b * (kCarrierSquareL1 / kCarrierSquareE5b) * kC;
    } else if (present(eph.BGD_L1E5a)) {
        if (signal == SIGNAL_GALILEO_E1BC) return eph.BGD_L1E5a * kC;
        if (signal == SIGNAL_GALILEO_E5A || signal == SIGNAL_GALILEO_E5ALTBOC)
            return eph.BGD_L1E5a * (kCarrierSquareL1 / kCarrierSquareL5) * kC;
    } else if (present(eph.BGD_L1AE6A)) {
        if (signal == SIGNAL_GALILEO_E1A) return eph.BGD_L1AE6A * kC;
        if (signal == SIGNAL_GALILEO_E6A) return eph.BGD_L1AE6A * (kCarrierSquareL1 / kCarrierSquareE6) * kC;
    }
    return 0.0;
}

}  // namespace

// --- ephemeris clocks ---------------------------------------------------------------

void GPSClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay) {
    const auto& eph = *static_cast<const SatNavGPSEph*>(record);
    recordClock(eph, time, 0.0, bias, drift);
    *groupDelay = gpsGroupDelay(eph, signal);
}

void QZSClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay) {
    const auto& eph = *static_cast<const SatNavGPSLnavEph*>(record);
    recordClock(eph, time, 0.0, bias, drift);
    *groupDelay = 0.0;
    if (!present(eph.T_gd)) return;
    if (signal == SIGNAL_QZSS_L1CA) *groupDelay = eph.T_gd * kC;
    if (signal == SIGNAL_QZSS_L2C) *groupDelay = static_cast<double>(eph.T_gd) * kGpsGamma * kC;
}

void GALClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay) {
    const auto& eph = *static_cast<const SatNavGALEph*>(record);
    recordClock(eph, time, 0.0, bias, drift);
    *groupDelay = galGroupDelay(eph, signal);
}

void CMPClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay) {
    const auto& eph = *static_cast<const SatNavBDSEph*>(record);
    // t_oc is BeiDou time, its week on the GPS week count.
    recordClock(eph, time, kBeiDouTimeOffsetS, bias, drift);
    *groupDelay = 0.0;
    if (signal == SIGNAL_BEIDOU_B1I && present(eph.T_GD1)) *groupDelay = eph.T_GD1 * kC;
    if (signal == SIGNAL_BEIDOU_B2I && present(eph.T_GD2)) *groupDelay = eph.T_GD2 * kC;
}

void GLOClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay) {
    const auto& eph = *static_cast<const SatNavGLOEph*>(record);
    const double dt = time - (eph.WNt_oe * kSecondsPerWeek + eph.t_oe);
    *bias = eph.gamma * kC * dt - eph.tau * kC;
    *drift = eph.gamma * kC;
    *groupDelay = 0.0;
    if (!present(eph.dtau)) return;
    if (signal == SIGNAL_GLONASS_L1CA || signal == SIGNAL_GLONASS_L1P)
        *groupDelay = eph.dtau * kC * kGloL1DelayFactor;
    if (signal == SIGNAL_GLONASS_L2P || signal == SIGNAL_GLONASS_L2CA)
        *groupDelay = eph.dtau * kC * kGloL2DelayFactor;
}

void GEOClock_ephemeris(const void* record, SignalType, double time, double* bias, double* drift,
                        double* groupDelay) {
    const auto& eph = *static_cast<const SatNavGEOEph*>(record);
    *bias = (eph.aGf0 + eph.aGf1 * (time - eph.t0)) * kC;
    *drift = eph.aGf1 * kC;
    *groupDelay = 0.0;
}

// --- almanac clocks ----------------------------------------------------------------

void GPSClock_almanac(const void* record, SignalType, double time, double* bias, double* drift,
                      double* groupDelay) {
    // The first bytes of a GPS, QZSS or Galileo almanac in the GPS layout.
    SatNavGPSAlm alm;
    std::memcpy(&alm, record, sizeof alm);
    // A Galileo almanac carries a 2-bit week.
    const double reference = kSvidGalileo.contains(alm.PRN)
                                 ? OM_almanacReferenceTimeGAL(time, alm.WN_a, alm.t_oa)
                                 : OM_almanacReferenceTimeGPS(time, alm.WN_a, alm.t_oa);
    polynomialClock(alm.a_f0, alm.a_f1, 0.0, time - reference, bias, drift);
    *groupDelay = 0.0;
}

void CMPClock_almanac(const void* record, SignalType, double time, double* bias, double* drift,
                      double* groupDelay) {
    const auto& alm = *static_cast<const SatNavBDSAlm*>(record);
    const double reference = OM_almanacReferenceTimeBDS(time, alm.WN_a, alm.t_oa);
    polynomialClock(alm.a_f0, alm.a_f1, 0.0, time - reference, bias, drift);
    *groupDelay = 0.0;
}

void GLOClock_almanac(const void* record, SignalType, double, double* bias, double* drift,
                      double* groupDelay) {
    // tau_n(A) in a_f0 is GLONASS time minus satellite time, as tau_n of the
    // ephemeris: the satellite clock is -tau.
    const auto& alm = *static_cast<const SatNavGPSAlm*>(record);
    *bias = -alm.a_f0 * kC;
    *drift = 0.0;
    *groupDelay = 0.0;
}

void GEOClock_almanac(const void*, SignalType, double, double* bias, double* drift, double* groupDelay) {
    *bias = 0.0;
    *drift = 0.0;
    *groupDelay = 0.0;
}

// columns: almanac clock, ephemeris clock; rows by constellation code, then the end entry
const ClockModelPair clockModelTable[CONSTELLATION_NAVIC + 2] = {
    {GPSClock_almanac, GPSClock_ephemeris},  // 0 GPS
    {GPSClock_almanac, GALClock_ephemeris},  // 1 Galileo
    {GEOClock_almanac, GEOClock_ephemeris},  // 2 SBAS
    {GLOClock_almanac, GLOClock_ephemeris},  // 3 GLONASS
    {CMPClock_almanac, CMPClock_ephemeris},  // 4 BeiDou
    {GPSClock_almanac, QZSClock_ephemeris},  // 5 QZSS
    {nullptr, nullptr},                      // 6 NavIC: no clock
    {nullptr, nullptr},                      // end
};
