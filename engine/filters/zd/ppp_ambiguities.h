// PPP float-ambiguity bookkeeping of the zero-difference filters: restarts,
// ambiguity slots, values and the float ambiguities' rows of P.
//
// State indices are 1-based: 1-3 position east/north/up, 4 receiver clock,
// 5-7 velocity, 8 clock drift, further states by index, 255 = absent.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"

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
