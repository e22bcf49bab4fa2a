// Error models of the zero-difference filters: the modelled terms of a
// measurement (satellite clock and group delay, troposphere slant delay and
// rate, ionospheric delay) and the code, carrier and Doppler variances.
//
//   broadcast accuracy  IS-GPS-200 20.3.3.3.1.3 (URA), 30.3.3.1.1.1 and
//                       30.3.3.2.2.1 (CNAV URA_ED, URA_NED0/1/2); Galileo OS
//                       SIS ICD 5.1.12 (SISA); BDS-SIS-ICD 5.2.4.5 (URAI)
//   SBAS code variance  RTCA DO-229 J.2.4 (airborne multipath), A.4.5
//                       (sigma^2_flt with the MT 10 degradation terms)
//
// Every function writes into records the caller passes. Angles are radians
// unless a name says degrees; theta is |elevation| in degrees, 0 for a
// non-finite elevation. The variance functions add to a double accumulator.
// The tables hold one value per whole degree (one per 100 km for the DGPS
// baseline) and are interpolated linearly between neighbouring entries; at
// and above the last entry they give the last value.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/models/sat_clock.h"
#include "engine/navdecode/iono_delay_compute.h"
#include "engine/runtime/geometry.h"

// --- tables (error_models_table.cpp) ---------------------------------------

inline constexpr int kCodeMultipathLastDeg = 30;
inline constexpr int kRtkPhaseFactorLastDeg = 30;
inline constexpr int kSbasMultipathLastDeg = 40;
inline constexpr int kDgpsBaselineLastEntry = 25;  // one entry per 100 km
inline constexpr int kUraIndexCount = 16;
inline constexpr int kCnavUraIndexFirst = -16;
inline constexpr int kCnavUraIndexCount = 32;  // indices -16..15
inline constexpr int kGalileoSisaCount = 126;  // SISA indices 0..125

// 0.25 + 100 exp(-k/3) m^2 at k degrees.
extern const float kCodeMultipathVar[kCodeMultipathLastDeg + 1];
// 0.0007 + 0.07 exp(-k/3) at k degrees (times lambda^2: m^2).
extern const float kRtkPhaseFactor[kRtkPhaseFactorLastDeg + 1];
// (0.13 + 0.53 exp(-k/10))^2 m^2 at k degrees (DO-229 sigma_mp^2).
extern const float kSbasMultipathVar[kSbasMultipathLastDeg + 1];
// 0.2 exp(i/8) m^2 at i x 100 km.
extern const double kDgpsBaselineVar[kDgpsBaselineLastEntry + 1];
// Code-multipath table of each constellation code 0..6 (the GPS table also
// serves SBAS, BeiDou, QZSS and NavIC).
extern const float* const kCodeMultipathTables[CONSTELLATION_NAVIC + 1];

// GPS (and BeiDou) URA variance by URA index, m^2: (2^(1 + N/2))^2 for
// N <= 6, (2^(N - 2))^2 for 6 < N < 15, 1e8 for 15.
extern const float kUraVariance[kUraIndexCount];
// GPS CNAV URA_ED / URA_NED0 in metres by index + 16 (index -16..15).
extern const float kCnavUraMetres[kCnavUraIndexCount];
// Galileo SISA variance by SISA index, m^2.
extern const float kGalileoSisaVariance[kGalileoSisaCount];

// Clock functions {almanac, ephemeris} by constellation code 0..5.
inline constexpr int kClockModuleCount = 6;
extern const ClockModelPair clockModuleTable[kClockModuleCount];

// Variance that removes a measurement (unknown accuracy, no correction).
inline constexpr double kErrUnknownVariance = 1e8;

// Age-variance factors of differential data: entry k = 0.05 e^(0.1 k) to four
// decimals, k = 0..50.
inline constexpr int kDiffCorrAgeEntries = 51;
extern const float kDiffCorrAgeTable[kDiffCorrAgeEntries];
// Factor beyond the table (ages of 5.001 s and more).
inline constexpr double kDiffCorrAgeLimitFactor = 7.4207000732421875;

// --- model terms -------------------------------------------------------------

// Clock bias, drift and group delay of a satellite at the transmission time
// (GPS s) for a signal type. Nothing happens when the record is valid and
// was made for that signal type; a constellation without a clock function
// (code above 5), a null ephemeris or a signal type above 33 leave the
// record not valid.
void computeSatClockCorr(SVID svid, const void* eph, std::int32_t sigType, double transmissionTime,
                         SatClockCorr* clock);

// Remakes the zenith delays of a receiver at its position (lat, lon, h)
// when the reuse flag is clear, the cache was never made, or the latitude
// (1 degree), the height (heightThreshold, m) or the day of year (0.1 day)
// of receiver time T have moved; the cache is valid afterwards.
void updateTropoZenithDelay(bool reuse, double heightThreshold, double time, const PosFilterConfig* config,
                            const Llh* position, TropoZenithCache* cache);

// Slant delay, variance, rate and rate variance (float) of a satellite from
// the sine of its elevation and that sine's rate (1/s); zenith model 3
// (troposphere off) gives delay 0 with variance 5.
void computeTropoCorr(SVID svid, const PosFilterConfig* config, double time, double sinElevation,
                      double sinElevationRate, const Llh* position, const TropoZenithCache* cache,
                      TropoCorr* tropo);

// Ionospheric delay by the filter's model bytes: 7 none (variance 2), 6 no
// model (not valid, variance 100), otherwise IonoDelay_compute. A valid SBAS
// grid result raises *sbasIonoCount. The selected flag is left as it is.
void computeIonoCorr(SVID svid, const IonoModelSelection* mode, double time, const SatNavStore* satNavData,
                     std::uint8_t sbasPrn, const Llh* position, double elevation, double azimuth,
                     const Xyz* satellite, std::uint8_t* sbasIonoCount, IonoCorr* iono);

// --- variances ---------------------------------------------------------------

// |elevation| in degrees; 0 when the elevation is not finite.
double errElevationDegrees(double elevation);

// lower = table[k], upper = table[k + 1] of the code-multipath table of a
// constellation code; a code of 7 or more is an assertion and gives 0 for
// both. k is held to 0..29.
void getMultipathVar(int system, int k, float* upper, float* lower);
// The RTK phase factor at theta (degrees).
double getRtkPhaseElevationFactor(double thetaDeg);
// v = the system-0 code-multipath variance at theta (degrees).
void addRtkCodeMultipathVar(double thetaDeg, double* v);

// Adds the broadcast orbit and clock accuracy of the ephemeris (m^2): GPS
// LNAV URA, GPS CNAV URA_ED / URA_NED at receiver time T (GPS s), Galileo
// SISA of the signal type, SBAS 2500, GLONASS (0.01 F_T)^2 + 100, BeiDou
// URA; 1e8 for an unknown accuracy, a bad index, a null ephemeris and any
// other constellation.
void addEphemerisVariance(SVID svid, const void* eph, std::int32_t sigType, double elevation, double time,
                          double* v);

// Adds the SBAS code variance at theta (degrees): the DO-229 multipath
// variance (written into the record) and sigma^2_flt (written too).
// sbasFlags: the configuration's kSbas* bits.
void computeSBASVariance(double thetaDeg, SbasEvalRecord* sbas, std::uint8_t sbasFlags, double* v);

// Code variance of a measurement (m^2) into *v (which starts at 0).
// stationDistance: m from the DGPS base, UNKNOWN_VALUE when none.
void computeCodeVariance(std::int32_t solType, SVID svid, const void* eph, const SignalData* sig,
                         SbasEvalRecord* sbas, const IonoCorr* ionoA, const IonoCorr* ionoB,
                         const TropoCorr* tropo, const RangeCorr* rangeCorr, double elevation, double time,
                         double stationDistance, const PosFilterConfig* config, const FilterMeas* meas,
                         double* v);

// Doppler variance ((m/s)^2) into *v (which starts at 0) at theta (degrees);
// coarseDoppler non-zero for the coarse Doppler.
void computeDopplerVariance(std::int32_t solType, SVID svid, const SignalData* sig, float tropoRateVariance,
                            double thetaDeg, std::uint8_t coarseDoppler, double* v);

// The variance growth of differential data with their age (s): the factor of
// kDiffCorrAgeTable at |age| x 10 below 5.001 s, else kDiffCorrAgeLimitFactor.
float getDiffCorrAgeFactor(float age);
// (factor(age) x x)^2, in float.
void getDiffCorrAgeVariance(double x, float age, float* variance);

// Code, carrier and Doppler variances of one measurement. The clock record
// and the solution are not read.
void computeMeasVariances(std::int32_t solType, SVID svid, const void* eph, const SignalData* sig,
                          SbasEvalRecord* sbas, const IonoCorr* ionoA, const IonoCorr* ionoB,
                          const SatClockCorr* clock, const TropoCorr* tropo, const RangeCorr* rangeCorr,
                          double elevation, double time, double stationDistance, std::uint8_t coarseDoppler,
                          const PosFilterSolution* solution, const PosFilterConfig* config,
                          const FilterMeas* meas, float* codeVar, float* phaseVar, float* dopplerVar);
