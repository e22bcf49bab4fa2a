// Steps of the zero-difference position filters that do not depend on one
// rover kind: measurement-set pruning against another filter, heading
// prediction, group delays, system-time offsets, the state layout of an
// epoch, the DOP of a filter, the geometry preprocessing of a filter's
// measurements and the PPP float-ambiguity bookkeeping.
//
// State indices are 1-based: 1-3 position east/north/up, 4 receiver clock,
// 5-7 velocity, 8 clock drift, further states by index, 255 = absent.
#pragma once

#include <cstdint>

#include "engine/filters/pos_filter_init.h"

inline constexpr double kGenKfNoHeading = -2e10;

// Removes from filter a's set every measurement that filter b (the deciding
// filter) holds too weak: usage state 3 (and 1 when b is 0) always; with
// the configuration's removal flag set, a used signal whose measurement in
// filter b is screened out. Runs only for b = 0, for b = 2 with a = 4, or
// with the removal flag. For a = 3 and b = 0 the node's second end is read.
// Recounts filter a's usage when it removed anything.
void genKF_removeUnusableMeasurements(int filterIdx, int decidingIdx, double time, FilterData* filterData,
                                      PosFilterState* state, const PosFilterOutput* output,
                                      const PosFilterConfig* config);

// Heading (rad, [0, 2 pi)) of the attitude record at a time, less the
// antenna azimuth offset when that lies in [0, 2 pi), propagated by the rate
// when it exceeds 0.5 deg/s; kGenKfNoHeading for stale or implausible data.
double genKF_predictHeading(const HeadingRecord* attitude, double time, double azimuthOffset);

// 1 for filterIdx 5 and 6 (AUX1), 3 for 9 and 10 (AUX2), else 0.
std::int32_t genKF_getFilterKind(int filterIdx);

// State index of the receiver clock: 4 unless SOLTYPE is 5; for SOLTYPE 5
// the state of the first of the ten base clocks that exists, 255 when none.
std::int32_t genKF_clockStateIndex(std::int32_t solType, const PosFilterBaseClockIndex baseClocks[]);

// State layout of the epoch for the filter: the number of states, the
// offset states of the constellations besides the time reference, the base
// clocks (SOLTYPE 5) and the troposphere (SOLTYPE 6); moves the time
// reference (configuration refSys.timeFrame and timeSystem) to another
// constellation when the present one has no code satellites and switching
// is allowed, and undoes such a switch made at the same solution time when
// the layout is still not sufficient. 0 when the layout has enough
// satellites, 1 (layout cleared) otherwise.
std::int32_t genKF_setupStateLayout(int filterIdx, PosFilterState* state, PosFilterSolution* solution,
                                    PosFilterConfig* config);

// DOP of a filter's set: the geometry rows of its satellites (each once;
// with gpsOnly only SVIDs 1 to 32) are accumulated into the 8 x 8 geometry
// matrix, then the solution dimension (dims, the solution's redundancies)
// and the DOP blocks of the solution are determined and validated. The
// result is that of the dimension or DOP check; 0 becomes 3 when a
// dimension word went from 3 to 2.
std::int32_t genKF_computeFilterDOP(int filterIdx, PosFilterState* state, PosFilterSolution* solution,
                                    NavMatrix geometryNormal, bool gpsOnly, bool allow2D,
                                    std::int32_t dims[2], FilterData* filterData);

struct BaseStation;
struct SatNavGPSEph;
struct SatNavBDSEph;
struct SatNavStore;

// Group delay (m) of a GPS signal pair from TGD and the inter-signal
// corrections: (TGD - (d2 - d1 g) / (1 - g)) c with g = f1^2 / f2^2; 0 when
// a term is missing or the second type is not one of 0-4. An LNAV
// ephemeris leaves *groupDelay unchanged. Equal types: assertion, 0.
void genKF_computeGPSGroupDelay(const SatNavGPSEph* eph, std::int32_t type1, std::int32_t type2,
                                double* groupDelay);
// Group delay (m) of a BeiDou signal pair from TGD1 (B1I) and TGD2 (B2I):
// (d2 - d1 g) c / (1 - g). 0 for a second type 255 or a first type outside
// 28-30; equal types: assertion, 0.
double genKF_computeBeiDouGroupDelay(const SatNavBDSEph* eph, std::int32_t type1, std::int32_t type2);

// Sets the solution's three time-offset flags (GPS, Galileo, GLONASS): a
// broadcast offset is to be used for a constellation of offset mode 1.
void genKF_checkTimeOffsetFlags(const PosFilterConfig* config, const SatNavStore* satNav,
                                PosFilterSolution* solution);
// System-time offsets (m, by constellation code) of the configured time
// reference from the broadcast GGTO and tau_GPS, by offset mode: 2 the
// computed value, 3 the configured one, 4 zero.
void genKF_computeSystemTimeOffsets(const SatNavStore* satNav, const PosFilterConfig* config, double time,
                                    double offsets[kPosFilterOffsetIndices]);

// Covariance G (upper triangle, state indices) of the least-squares
// position from the normal matrix N (upper triangle): the inverse of the
// reduced matrix of east, north (, up), clock and the states beyond the
// first 8 (for SOLTYPE 6 beyond the troposphere), or for a fixed position
// (SOLTYPE 0 and 2) of the clock and those states. False when singular.
bool genKF_computeLSQGeodPosCov(std::int32_t dimension, int normalSize, int nrStates, std::int32_t clockIndex,
                                NavMatrix normal, NavMatrix cov, std::int32_t solType);

// Folds a latitude beyond a pole back (longitude + pi, horizontal velocity
// reversed) and a longitude into [-pi, pi].
void genKF_crossPoleChecking(double llh[3], double* velEast, double* velNorth);

// Position of the base at the epoch: its stored position, extrapolated by
// the base solution's velocity when that exceeds 0.1 m/s (|vE|+|vN|+|vU|)
// and the epoch lies within 10 s of the base solution. Stored in the base
// record as its current position. False when the base has no position.
bool genKF_computeBasePosition(double time, const PosFilterSolution* baseSolution, BaseStation* base,
                               double llh[3], double xyz[3]);

// False when the velocity is valid and |vU| > 25 m/s or |vE|+|vN|+|vU| >
// 340 m/s; else the inverse of the invalid flag.
bool genKF_checkVelocityLimits(bool invalid, double velEast, double velNorth, double velUp);
// The speed flag: speed above 600 m/s (kept when a component is unknown).
void genKF_velocityAboveLimit(PosFilterSolution* solution);
// Squared norm of a vector above a threshold (1 in mode 1); the z term only
// when |z| > 0.1, the horizontal part in single precision.
bool genKF_positionIsAvailable(double threshold, const double v[3], std::int32_t mode);

// A jump common to every used code residual (each above 250 m and within
// 50 m of codeJump) goes into the receiver clock and the base clocks and
// out of the code and carrier residuals; likewise a Doppler jump (above 10,
// within 1) into the drift. True when anything was absorbed.
bool genKF_absorbClockJump(double codeJump, double dopplerJump, FilterData* filterData,
                           PosFilterSolution* position);

// True when the Doppler residuals of the filter's used measurements
// (|residual| < 400, |code residual| < 200) are inconsistent.
bool genKF_checkDopplerConsistency(PosFilterState* state, int filterIdx);

// SOLTYPE 0 with a base: stores base id and mode and sets the base-change
// flag when the id changed or (base mode 0) the base moved by 0.1 m.
void genKF_checkBaseChange(const BaseStation* base, std::uint8_t baseMode, PosFilterSolution* solution);

// Start of a filter epoch: time, interval, and the Boot and reset decisions
// (interval above 30.001 s, reset request, SOLTYPE changes, base change).
void genKF_startEpoch(double time, float interval, std::uint8_t baseMode, std::int16_t baseId,
                      std::uint8_t resetRequest, const PosFilterConfig* config, PosFilterSolution* solution);

// Clears the n x n blocks of the zero-difference work matrices and the
// right-hand side and correction vectors.
void genKF_resizeWorkMatrices(int n, PosFilterWorkArea* work);

// Raises the code variance (codePost.var) of every node of the set whose
// signal is phase-unknown.
void genKF_inflateCodeOnlyVariance(FilterData* filterData, const SatFilterData* satFilterData, std::int32_t l,
                                   std::int32_t k, const std::int32_t codeOnlyCounts[kFilterConstellations]);

// With exactly one constellation whose large-residual count is positive and
// below its small count: removes rover code measurements with |residual| >
// 500 m. True when any was removed.
bool genKF_removeCodeOutliers(int filterIdx, FilterData* filterData, PosFilterMeasEpoch* measEpochs,
                              const std::int32_t smallCounts[kFilterConstellations],
                              const std::int32_t largeCounts[kFilterConstellations]);

// Clear code-used above a code variance of 1e8 m^2, Doppler-used above a
// Doppler variance of 150000.
void genKF_dropHugeCodeVariance(const SignalData* signal, FilterMeas* node);
void genKF_dropHugeDopplerVariance(const SignalData* signal, FilterMeas* node);

// With 16 satellites or more, removes the surplus weakest (C/N0 below
// 34.999 dB-Hz) satellites. True when any was removed.
bool genKF_limitSatelliteCount(PosFilterState* state, int filterIdx);
// Keeps a subset of satLimit satellites (at least 4) spread in azimuth and
// elevation. True when any was removed.
bool genKF_selectGeometrySubset(PosFilterState* state, int filterIdx);

// Removals of the geometry preprocessing.
struct GenKfGeometryRemovals {
    std::int32_t validGeometry;    // masked by elevation, sector or the GPS-only mode
    std::int32_t invalidGeometry;  // no satellite position or line of sight
};

// Geometry of every measurement of the filter's set from the receiver
// (rxIdx) at the solution's reference position and velocity: the
// satellite position and clock at transmission (once per satellite and
// filter in an epoch; the time corrected by the constellation's system
// offset when it is not the time reference), the line of sight (SOLTYPE 4
// with the SBAS long-term orbit correction of SBAS-corrected measurements,
// SOLTYPE 6 with the precise orbit correction), the sector mask (mode 0),
// and the removal of measurements without geometry, below the elevation
// mask, in a masked sector or (gpsOnly) not GPS. Each satellite's row goes
// into the 8 x 8 geometry matrix once. With the base's network pair
// (the receiver epoch's netValid) the orbit is that of the base epoch
// time, the satellite's two network geometry copies get the orbit at the
// two stations' times, and its seven network signals are interpolated
// linearly in time to the base epoch (networkCorr). Then the solution
// dimension: its non-zero status, or 2 when fewer of the removals had a
// valid geometry than not; else the DOP status.
std::int32_t genKF_preprocessGeometryGNSSmeas(int filterIdx, int rxIdx, const PosFilterConfig* config,
                                              std::int32_t mode, double time, bool gpsOnly, bool allow2D,
                                              PosFilterState* state, PosFilterSolution* solution,
                                              NavMatrix geometryNormal, std::int32_t dims[2],
                                              GenKfGeometryRemovals* removals);

// PPP float-ambiguity bookkeeping. Satellite slot of an SVID: SVID - 1 for
// SVID 1 to 68; the slot table gives each satellite slot its ambiguity slot
// (255 none). The float ambiguity of the i-th measurement of the list
// (from 0) is state first + i + 1, first being the troposphere state.

// Sets the restart flag of each listed satellite whose carrier tracking
// broke since the previous epoch checked, and clears it otherwise; with
// the set's restart inhibit every flag is cleared. Tracking broke when, in
// its first or its second tracking record, the phase lock time went down,
// is shorter than the time since that epoch (1 ms tolerance), is 0 (not
// available, or 10 ms: reported as 0 s) or unknown, or the cycle-slip marks
// of the two epochs differ while both are non-zero. The first record is the satellite's first signal entry;
// the second that of the second frequency: GPS L2 P(Y), or L2C where l2c[SVID - 1] is set (l2c may be null),
// GLONASS entry 3, others entry 2. The history keeps one entry per epoch: a second call at the same time
// compares with the same previous epoch. Returns the number flagged.
std::int32_t genKF_checkAmbiguityRestart(double time, PppAmbiguitySet* set, const FilterData* filterData,
                                         const SatFilterData* satFilterData,
                                         const std::uint8_t l2c[kPosFilterPppSatellites]);

// Measurements of the list and satellites whose ambiguity restarted.
struct GenKfAmbiguityCounts {
    std::int32_t measurements;
    std::int32_t restarted;
};
// Clears the float ambiguity of every listed satellite whose restart flag is
// set (value and stored covariance slot; the record becomes new, its
// ambiguity starting at time), frees its ambiguity slot and clears its
// signal's ambiguity term. done: no listed satellite that keeps a value has
// a phase lock above 500 s. ambCount: measurements - 5.
void genKF_resetRestartedAmbiguities(PppAmbiguitySet* set, const FilterData* filterData,
                                     SatFilterData* satFilterData, double time,
                                     std::uint8_t slotTable[kPosFilterPppSatellites],
                                     GenKfAmbiguityCounts* counts, std::int32_t* ambCount, bool* done);

// Clears all 68 records and their ambiguity slots, the flag and the set's
// reset flag, and stores the time.
void genKF_resetAmbiguityRecords(std::uint8_t* flag, PppAmbiguitySet* set,
                                 std::uint8_t slotTable[kPosFilterPppSatellites], double time);
// Clears one record; its ambiguity slot becomes 255.
void genKF_clearAmbiguityRecord(PppAmbiguityRecord* record, std::uint8_t* slot);
// Gives each measurement's satellite without an ambiguity slot the lowest
// free one; a record without a float ambiguity that is not yet new becomes
// new, its ambiguity starting at time. Returns the number assigned.
std::int32_t genKF_assignAmbiguitySlots(const FilterData* filterData, PppAmbiguitySet* set,
                                        std::uint8_t slotTable[kPosFilterPppSatellites], double time);
// Adds state value i to the float ambiguity of the i-th measurement's
// satellite when it has a slot; the value also becomes the signal's
// ambiguity term, and i + 1 the record's stored slot (0 for every other
// record): the covariance stored with this update holds the ambiguities in
// list order.
void genKF_accumulateAmbiguityValues(const FilterData* filterData, PppAmbiguitySet* set,
                                     const std::uint8_t slotTable[kPosFilterPppSatellites],
                                     SatFilterData* satFilterData, const double* stateValues);
// Writes each satellite's float ambiguity (0 without one) into its signal.
void genKF_copyAmbiguityValues(const FilterData* filterData, const PppAmbiguitySet* set,
                               SatFilterData* satFilterData);
// Diagonal term o of a float ambiguity's process noise with the PLOVA
// option: SOLTYPE 4 1e-7 (GPS) or 1e-6 (GLONASS); otherwise from the
// maturity E = (time - start) / 1000, (1 - E) 1e-7 + E 1e-8 for GPS and
// (1 - E) 1e-6 + E 1e-7 for GLONASS (the end values once E > 1). Scaled by
// w when w lies in (0, 5). 0 without the option, for other satellites
// (assertion) and for a negative maturity (assertion).
double genKF_ambiguityDiagonalTerm(int svid, std::int32_t solType, bool plova, double maturity, double w);

// What genKF_updateFloatZDAmbStateVariance needs of the epoch.
struct GenKfAmbVarianceArgs {
    int filterIdx;  // geometry of the satellites (elevation)
    std::int32_t solType;
    double w;                                   // interval weight (s)
    double time;                                // GPS s
    bool moving;                                // position follows the velocity over w
    int offsetStates[kPosFilterOffsetIndices];  // state of each constellation offset; 0 none
    int first;                                  // the troposphere state; ambiguities follow it
    const ZdCovarianceOutput* stored;           // covariance of the last state update
};
// Fills the rows and columns of the float ambiguities in P (the predicted
// covariance). A measurement whose satellite has a stored ambiguity (the
// record holds a value, is not restarting and has a stored slot within the
// stored covariance) takes its covariances from it: with position and
// velocity moved on by w when moving, with the clock moved on by w, with
// the troposphere (0 with the PLOVA option), the offsets and the other
// stored ambiguities; its diagonal gets the term o of
// genKF_ambiguityDiagonalTerm (maturity (time - start) / 1000). Without
// the PLOVA option and the base-fix flag, the correlation mode adds 2e-5 w
// to the covariance of each pair of stored ambiguities (itself included):
// mode 2 all pairs, mode 1 pairs of two GPS or two GLONASS satellites. Any
// other measurement gets 0 covariances and variance 10000. With the base-fix
// flag each record takes its satellite's elevation in degrees. Stores and
// returns the number of measurements with a stored ambiguity.
std::int32_t genKF_updateFloatZDAmbStateVariance(const GenKfAmbVarianceArgs& args, PppAmbiguitySet* set,
                                                 const FilterData* filterData,
                                                 const SatFilterData* satFilterData, NavMatrix P,
                                                 PosFilterState* state, const PosFilterConfig* config);
