// Trace prints of the RTK2 ambiguity fixing. Each print owns a trace record
// of module "rtk2printfilter" and writes at detail level 0 (level 4) only
// when its record passes the module filters and the trace time window is
// open.
#pragma once

#include "engine/filters/rtk_state.h"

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
