// Trace prints of the RTK2 ambiguity fixing. Each print owns a trace record
// of module "rtk2printfilter" and writes at detail level 0 (level 4) only
// when its record passes the module filters and the trace time window is
// open.
#pragma once

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"

// Kinds of rtk2PrintFixQuality.
inline constexpr int kRtk2FixQualityFloat = 0;
inline constexpr int kRtk2FixQualityWideLane = 1;

// Three lines on the norm test of the float ambiguities (kind 0) or of the
// wide-lanes (kind 1, prefixed "WL"): time in float (s), ADOP and scaled
// ADOP against their limit, the norm against its limit. A pass flag is 1
// when the value lies strictly below its limit.
void rtk2PrintFixQuality(int kind, double dt, double adop, double scaledAdop, double adopLimit, double norm,
                         double normLimit);

// "FILTER RESET: RTK <filter> FIXED|FLOAT <what> (<reason text>)": the filter
// name "MAIN" (filterIdx 3), "AUX1" (6) or "AUX2"; what is "reset only ambs"
// when the state's pendingReset is 1, else "keep FEB" or "reset FEB".
void rtk2PrintFilterReset(const RtkState& state, int filterIdx, int reason, bool keepFEB);

// Entry points that emit nothing: the keys of satellites found occluded,
// removed, and of ambiguities reset this epoch ("satoccluded", "satremoved",
// "ambreset").
void rtk2PrintSatOccluded(const RtkState& state, const Kel::Nav::GenericStateKey* keys, int count);
void rtk2PrintSatRemoved(const RtkState& state, const Kel::Nav::GenericStateKey* keys, int count);
void rtk2PrintAmbReset(const RtkState& state, const Kel::Nav::GenericStateKey* keys, int count);

// "INIT:     <filter> DD ..." at a filter (re)initialisation: the state's
// epoch time, the measurement interval, the time of week in ms, the init
// counter of the filter (filterIdx 3, 6 and 10 count from 0; others print
// -1), mode, seconds since the last reset (0 without one), the predict and
// update flags, ionosphere mode, VRS flag and baseline length in km.
void rtk2PrintFilterInit(const RtkState& state, int filterIdx, double interval, bool predict, bool update);
// Init counters back to 0 (tests).
void rtk2PrintResetInitCounters();
// "FILTER ERROR: RTK <filter> FIXED|FLOAT: <text> (<code>)".
void rtk2PrintFilterError(const RtkState& state, int filterIdx, int code);

// Filter name of the prints that take an RTK state: "MAIN" when its
// baseFilterIdx is 0, otherwise "AUX1" when its roverFilterIdx is 5, else
// "AUX2".
const char* rtk2PrintStateFilterName(const RtkState& state);

// "POSITION: <filter> DD <time> RTKFixed|Float": with a non-zero errorCode
// "ERR<code>", otherwise the number of satellites of the filter's
// measurement list, the rover's latitude, longitude (degrees) and height,
// and "PREDICTED" when the last prediction is later than the last update.
void rtk2PrintPosition(const PosFilterState& pfs, int filterIdx, const RtkState& state, int errorCode);

// The values of a filter's result that the baseline print shows.
struct Rtk2BaselineResult {
    double time;  // s
    std::uint8_t fixed;
    std::int32_t solType;
    double length;     // m
    double enu[3];     // baseline east, north, up (m)
    double velEnu[3];  // relative velocity east, north, up (m/s)
};
// "BASELINE: <filter> DD <time> RTKFixed|Float length ... heading ... pitch
// ..." (heading atan2(e, n) in 0..360 degrees, pitch atan2(u, horizontal))
// or, with a non-zero errorCode, the solution-type name and "ERR<code>".
void rtk2PrintBaseline(const RtkState& state, const Rtk2BaselineResult& result, int errorCode);

// "AMBS ALL: fixed <n> SATS -- ..." over the filter's measurement list: a
// satellite with one measurement counts when its ambiguity is fixed, one
// with more when both ambiguities of its first two and their pair are; band
// references never count. Asserts "NULL skip vector" (and prints nothing)
// when the estimate has no skip vector.
void rtk2PrintAllAmbiguities(const PosFilterState& pfs, int filterIdx, const RtkState& state);

// "MEAS: using <n> SATS -- <GPS> GPS + <GLO> GLO + <BDS> BDS + <GAL> GAL",
// each satellite of the filter's measurement list counted once. An SVID of
// another constellation asserts "invalid satSystem" and is not counted.
void rtk2PrintMeasUsage(const PosFilterState& pfs, int filterIdx);

// Composes one 80-character line per satellite of the filter's measurement
// list with two measurements whose N1, N2 or wide-lane entry of fixSet
// (nrAmb2 + nrPairStates entries) has D exactly 0, showing the fix-set
// values. The lines are dropped unless a sink is set (tests). Without a
// skip vector on fixSet's D: the assertion "NULL skip vector", nothing
// composed.
void rtk2PrintFixedAmbiguities(const PosFilterState& pfs, int filterIdx, const RtkState& state,
                               const Kel::Nav::Estimate& fixSet);
using Rtk2PrintLineSink = void (*)(const char* line);
void rtk2PrintSetFixedAmbiguitiesSink(Rtk2PrintLineSink sink);

// Entry points that emit nothing ("satadded", "lockcount",
// "referencesatellite", "dop", "resapostfix", "resapostupdate", "omtestfix",
// "omtestupdate").
void rtk2PrintSatAdded(const PosFilterState& pfs, int filterIdx, const RtkState& state);
void rtk2PrintLockCount(const PosFilterState& pfs, int filterIdx, const RtkState& state);
void rtk2PrintReferenceSatellites(const PosFilterState& pfs, int filterIdx, const RtkState& state);
void rtk2PrintDOP();
void rtk2PrintResAposFix(const RtkState& state);
void rtk2PrintResAposUpdate(const RtkState& state);
void rtk2PrintOmTestFix(const RtkState& state);
void rtk2PrintOmTestUpdate(const RtkState& state);
// Prediction- and update-step prints ("predictionstep", "updatestep"): emit
// nothing; assert "NULL skip vector" when the estimate has no skip vector.
void printPredictionStepAmbiguities(const RtkState& state);
void printPredictionStepRTK2Light(const RtkState& state);
void printUpdateStepAmbiguities(const RtkState& state);
void printUpdateStepRTK2Light(const RtkState& state);
