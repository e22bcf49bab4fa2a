// PPP base fix and ambiguity supervision: the choice of a known position to
// start the PPP filter from (a position the user entered, or the position
// of another filter's solution), its storage as the filter's reference, and
// the supervision that holds a float ambiguity at a rounded value while the
// ambiguity statistics of its satellite allow it and releases it again.
//
// The supervision record is the state's pppSat entries (by PPP satellite
// number, the SVID for 1..67) with pppTrailer as its header. The
// per-satellite statistics live in the QA state's pppSatExt entries, read
// through the accessors below. Times are GPS seconds.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/sol_type.h"
#include "engine/runtime/datum.h"
#include "engine/runtime/nav_matrix.h"

struct AntennaRecord;

// Supervision states of a satellite entry.
inline constexpr std::int32_t kPppSatRestart = 0;
inline constexpr std::int32_t kPppSatFree = 1;
inline constexpr std::int32_t kPppSatHeld = 3;
inline constexpr std::int32_t kPppSatHeldCheck = 4;

// Ionosphere-free ambiguity statistics of a satellite in its QA record:
// the sums of the samples and of their squares, the two stored samples with
// their times, the drift and the wavelength term (m per unit of the
// samples; 1 while unset).
inline double& pppExtSum(QAPppSatExt& e) { return e.doubles[0]; }
inline double& pppExtSumSq(QAPppSatExt& e) { return e.doubles[1]; }
inline double& pppExtSampleTime(QAPppSatExt& e, int i) { return e.doubles[2 + i]; }
inline float& pppExtSample(QAPppSatExt& e, int i) { return e.floats[i]; }
inline float& pppExtDrift(QAPppSatExt& e) { return e.tail[0]; }
inline float& pppExtWavelength(QAPppSatExt& e) { return e.tail[1]; }
// Also used as they stand: time, count (samples), ratio, flags (the start
// flag, 1 set) and value (-2e10 unset).

// Base-fix variance (m^2) of a type: 3 to 5 the larger of 1 and the sum of
// the position variances, 9 and 17 0.0001, others -2e10.
double zdKF_baseFixVariance(std::int32_t type, double varianceSum);

// Chooses the base fix of the epoch: a newly entered user position within
// 10 m of the standing ZD reference (type 17; the entered flag is cleared),
// else the fixed DD reference, else the ZD reference's solution as the
// configuration allows; with the antenna and position offsets. True when a
// base fix was found (type not 16).
bool zdKF_selectBaseFix(double time, const PosFilterSolution* zdRef, const PosFilterSolution* ddRef,
                        const PosFilterSolution* solution, PosFilterConfig* config,
                        const AntennaRecord* roverAntenna, std::int32_t* type, double position[3],
                        double* variance);

// Stores a base fix as the solution's reference position (with the solid
// Earth tide, recomputed at most every 5 s, and the datum transformation of
// types 9 and 5), sets KFinit and starts the covariance from the variance.
void zdKF_storeBaseFixSolution(double time, std::int32_t type, std::int16_t datumCode,
                               const double position[3], double variance, const PosFilterSolution* zdRef,
                               const UserDatumParams* datum, std::uint8_t dgpsBaseMode,
                               PosFilterSolution* solution);
// Forgets the last solid-tide displacement of zdKF_storeBaseFixSolution.
void zdKF_resetBaseFixTideCache();

// Starts the supervision afresh at time: every satellite free, nothing held.
std::int32_t zdKF_resetBaseFixState(double time, PosFilterPppSat* pppSat, PosFilterPppTrailer* trailer);

// Supervision of every carrier measurement of the set (the ambiguity state
// of a row r is nrStates + r), then the troposphere hold. ambValues: the
// float ambiguity by PPP satellite number, updated where it is held or
// released.
void zdKF_superviseAmbiguities(FilterData* filterData, double time, PosFilterState* state, NavMatrix P,
                               PosFilterSolution* solution, double ambValues[kPosFilterPppSatellites],
                               std::int32_t nrStates, QAPppSatExt* ext, const PosFilterConfig* config);

// Supervision of one satellite's ambiguity (state column col).
void zdKF_superviseSatelliteAmbiguity(FilterData* filterData, PosFilterSolution* solution, int svid,
                                      double time, QAPppSatExt* ext, PosFilterState* state, NavMatrix P,
                                      int col, std::int32_t nrStates, double* ambValue, float extValue,
                                      const PosFilterConfig* config);

// True when the held (or free) ambiguity of the entry may be examined with
// the statistics of ext; sets the header's event flag when the timing allows.
bool zdKF_checkAmbiguityRestart(double time, PosFilterPppTrailer* trailer, const PosFilterPppSat* entry,
                                const QAPppSatExt* ext, const PosFilterConfig* config);

// Every other carrier measurement: held (3) becomes held-to-check (4); a
// free one gets 0.1 more variance on its ambiguity.
void zdKF_reviseAmbiguityStates(FilterData* filterData, PosFilterSolution* solution, int skipSvid,
                                double time, PosFilterPppSat* pppSat, NavMatrix P);

// The two stored samples extrapolated to the entry's last time, when they
// lie 50 to 200 s apart and the later is less than 300 s old; else -2e10.
float zdKF_predictIonoFreeValue(const QAPppSatExt* ext, const PosFilterPppSat* entry);
