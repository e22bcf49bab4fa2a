// Broadcast satellite clocks and group delays: the clock bias (m) and drift
// (m/s) of one satellite at one GPS time from one record of the navigation
// store, and the group delay (m) of the signal in use.
//
//   GPS      IS-GPS-200 20.3.3.3.3.1 (polynomial, without the relativistic
//            term), 20.3.3.3.3.2 (TGD), 30.3.3.3.1.1 (CNAV ISCs),
//            20.3.3.5.2.3 (almanac)
//   QZSS     IS-QZSS-PNT 4.1 (the GPS algorithms)
//   Galileo  OS SIS ICD 5.1.3 (clock), 5.1.5 (BGD), 5.1.10 (almanac)
//   BeiDou   BDS-SIS-ICD 5.2.4.10 (clock, TGD1/TGD2), 5.2.4.16 (almanac)
//   GLONASS  ICD 4.4 and 4.5 (tau_n, gamma_n, delta tau_n, tau_n almanac)
//   SBAS     RTCA DO-229 A.4.4.11 (aGf0, aGf1)
//
// Records as for the orbit models (orbit_models.h); the almanac clock of
// GPS, Galileo and QZSS reads SatNavGPSAlm or SatNavGALAlm through the GPS
// almanac layout, GLONASS almanacs come in that layout with tau in a_f0.
// Signal types are rows of the signal table (signals.h). A group-delay
// field holding UNKNOWN_VALUE counts as absent; a signal without a group
// delay of the record gets 0.
#pragma once

#include "engine/runtime/signals.h"

using ClockModelFunction = void (*)(const void* record, SignalType signal, double time, double* bias,
                                    double* drift, double* groupDelay);

struct ClockModelPair {
    ClockModelFunction almanac;
    ClockModelFunction ephemeris;
};

// By constellation code 0-6 (NavIC null), then an end entry of nulls.
extern const ClockModelPair clockModelTable[CONSTELLATION_NAVIC + 2];

void GPSClock_almanac(const void* record, SignalType signal, double time, double* bias, double* drift,
                      double* groupDelay);
void GPSClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay);
void GALClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay);
void GEOClock_almanac(const void* record, SignalType signal, double time, double* bias, double* drift,
                      double* groupDelay);
void GEOClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay);
void GLOClock_almanac(const void* record, SignalType signal, double time, double* bias, double* drift,
                      double* groupDelay);
void GLOClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay);
void CMPClock_almanac(const void* record, SignalType signal, double time, double* bias, double* drift,
                      double* groupDelay);
void CMPClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay);
void QZSClock_ephemeris(const void* record, SignalType signal, double time, double* bias, double* drift,
                        double* groupDelay);

// The names under which the position filters call these clocks (their own
// clock table maps one to one onto clockModelTable).
inline constexpr ClockModelFunction ClockAlm_generic = GPSClock_almanac;
inline constexpr ClockModelFunction ClockAlm_SBAS = GEOClock_almanac;
inline constexpr ClockModelFunction ClockAlm_GLO = GLOClock_almanac;
inline constexpr ClockModelFunction ClockAlm_BDS = CMPClock_almanac;
inline constexpr ClockModelFunction ClockEph_GPS = GPSClock_ephemeris;
inline constexpr ClockModelFunction ClockEph_GAL = GALClock_ephemeris;
inline constexpr ClockModelFunction ClockEph_SBAS = GEOClock_ephemeris;
inline constexpr ClockModelFunction ClockEph_GLO = GLOClock_ephemeris;
inline constexpr ClockModelFunction ClockEph_BDS = CMPClock_ephemeris;
inline constexpr ClockModelFunction ClockEph_QZS = QZSClock_ephemeris;
