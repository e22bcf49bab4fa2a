// Orbit module: per-satellite polynomial fits of the broadcast orbit (degree
// 5 per axis over 300 s, fitted to seven samples at t = i/6) and the
// process-wide store that keeps them. A fit is reused while the time lies
// inside its interval and the navigation data it came from (source and
// issue of data) is the one asked for; otherwise it is made again from the
// models of orbitModelTable (orbit_models.h).
//
// Store invariants: slot 0 is never handed out; a satellite's current and
// alternate slot indices, once handed out, stay until the next OM_init; a
// slot holds state 2 (empty) or a whole fit of state 0 (almanac) or 1
// (ephemeris). The lock callback, when installed, is held around the slot
// selection and the refit; the evaluation works on a copy of the slot taken
// under the lock.
//
// The relativistic clock term is -2 r.v / c (IS-GPS-200 20.3.3.3.3.1, in
// its position and velocity form; Galileo OS SIS ICD 5.1.4; BDS-SIS-ICD
// 5.2.4.10).
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"
#include "engine/runtime/signals.h"

inline constexpr int kOrbitFitSlots = 300;                  // MAX_ACTIVE_FITS; slot 0 is never handed out
inline constexpr int kOrbitFitSvids = kSvidNavic.last + 1;  // per-SVID indices for SVID 0-224
static_assert(kOrbitFitSvids == 225);
inline constexpr int kOrbitFitSamples = 7;
inline constexpr int kOrbitFitCoefficients = 6;
inline constexpr std::int32_t kOrbitFitEmpty = 2;  // 0 almanac fit, 1 ephemeris fit
inline constexpr std::uint32_t kOrbitFitSpanS = 300;
inline constexpr std::uint16_t kOrbitFitIodeAny = 0xFFFF;  // asked: any; stored: none
// Which slot of a satellite GetFitPointer gives.
inline constexpr int kOrbitFitCurrent = 0;
inline constexpr int kOrbitFitAlternate = 1;

// Lock callback: argument 1 takes the lock, 0 releases it.
using OrbitFitLock = void (*)(int take);

struct OrbitFit {
    std::int32_t state;
    std::uint8_t constellation;
    std::uint8_t svid;
    std::uint16_t iode;   // 0xFFFF none
    std::uint32_t start;  // GPS s
    std::uint32_t end;    // start + 300
    double coeffX[kOrbitFitCoefficients];
    double coeffY[kOrbitFitCoefficients];
    double coeffZ[kOrbitFitCoefficients];
    double offset[3];  // m, mean of the samples per axis
    double scale[3];   // m
};

struct OrbitFitStore {
    OrbitFitLock lock;
    std::uint16_t currentSlot[kOrbitFitSvids];    // 0 = none yet
    std::uint16_t alternateSlot[kOrbitFitSvids];  // 0 = none yet
    std::uint16_t slotCount;
    OrbitFit slots[kOrbitFitSlots];
    // LDL^T factors of the 6 x 6 normal matrix (1-based: l[r][c], d[1..6]).
    double normalL[kOrbitFitCoefficients + 1][kOrbitFitCoefficients + 1];
    double normalD[kOrbitFitCoefficients + 1];
    std::uint8_t normalFactorised;  // 1 once the factorisation succeeded
};

// Builds and factorises the normal matrix, stores the lock callback (null:
// no locking) and empties the store. Cannot fail.
void OM_init(OrbitFitLock lock);

// The process-wide store.
const OrbitFitStore* OM_getFitStore();

// Position, velocity and acceleration (ECEF m, m/s, m/s^2) of a satellite at
// `time` (GPS s) from the fit of a navigation record (source 0 almanac,
// 1 ephemeris; records typed as for orbitModelTable) with issue of data
// `iode` (0xFFFF any), the relativistic clock term (m) and its rate (m/s),
// and the start of the fit interval (GPS s). False, with every output
// UNKNOWN_VALUE and the fit start 0, when the SVID has no orbit model (NavIC,
// no constellation, above 224), the source is neither 0 nor 1, the record is
// null, the time is not finite, the store has no slot left, or a model
// sample fails (a GLONASS fit reaching 1,920 s from tb).
bool OM_computeSatPosVel(const void* record, int source, SVID svid, double time, std::uint16_t iode,
                         Xyz* position, Xyz* velocity, Xyz* acceleration, double* relativisticTerm,
                         double* relativisticRate, std::uint32_t* fitStart);
// The work of OM_computeSatPosVel.
bool OM_GetOrbitFit(const void* record, int source, SVID svid, double time, std::uint16_t iode, Xyz* position,
                    Xyz* velocity, Xyz* acceleration, double* relativisticTerm, double* relativisticRate,
                    std::uint32_t* fitStart);

// The satellite's current or alternate slot (which: kOrbitFitCurrent or
// kOrbitFitAlternate), handed out empty on first use. False, with *slot
// null, when the store has no slot left (assertion "fitIndex %d exceeds
// MAX_ACTIVE_FITS for prn %d") or the SVID is above 224.
bool GetFitPointer(SVID svid, int which, OrbitFitStore* store, OrbitFit** slot);

// Whether *slot serves a request as it is (true) or must be fitted again
// (false). May switch *slot to the alternate slot, or copy the current slot
// into the alternate one before its refit.
bool OM_isFitValid(double time, int source, std::uint16_t iode, OrbitFit** slot, OrbitFit* alternate);

// Fits the slot to seven samples of the satellite's model over the interval
// that starts at trunc(time - 1 - k / 2.4), k the satellite's index in its
// constellation. False, with the slot left empty, when a sample fails or the
// interval falls outside the GPS seconds of a uint32.
bool UpdateOrbitFit(SVID svid, const void* record, double time, int source, OrbitFit* slot);

// In place: samples become (y - mean) / scale with scale = sigma / 1000
// (sigma of the seven samples, 1 when below 1e-6); offset = mean.
void OM_normaliseSamples(double samples[kOrbitFitSamples], double* offset, double* scale);
// Least-squares coefficients c0..c5 of the normalised samples at t = i/6.
void OM_fitPolynomial(const double samples[kOrbitFitSamples], double coefficients[kOrbitFitCoefficients]);
// Position, velocity, acceleration and the relativistic term and rate of a
// fit at a time; the term is 0 except for GPS, Galileo and BeiDou.
void OM_evaluateFit(double time, const OrbitFit* slot, Xyz* position, Xyz* velocity, Xyz* acceleration,
                    double* relativisticTerm, double* relativisticRate);
