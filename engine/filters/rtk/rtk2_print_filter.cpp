// Trace prints of the RTK2 ambiguity fixing (see rtk2_print_filter.h).
#include "engine/filters/rtk/rtk2_print_filter.h"

#include <cmath>
#include <cstdint>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/rtk/rtk2_print_utils.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

namespace {

// Formats the trace lines that follow an RTK2 filter through init, reset, fixing, position,
// baseline and errors. The functions take the filter state and, where satellites are counted or
// listed, walk the measurement list that measList returns, using nextOfSat to tell the nodes of
// one satellite apart. Ambiguity prints map a signal to its state index and then look up a fixed
// flag or a fixed value. Two things persist between calls: the init counters, which
// rtk2PrintResetInitCounters clears, and the sink that receives the composed ambiguity lines. The
// skip vector checks raise an assertion before an estimate is reported on.
dbg_module_t s_dbgFixQuality = {"rtk2printfilter", "fixquality", -1};
dbg_module_t s_dbgFilterReset = {"rtk2printfilter", "filterreset", -1};
dbg_module_t s_dbgFilterInit = {"rtk2printfilter", "filterinit", -1};
dbg_module_t s_dbgFilterError = {"rtk2printfilter", "filtererror", -1};
dbg_module_t s_dbgSatOccluded = {"rtk2printfilter", "satoccluded", -1};
dbg_module_t s_dbgSatRemoved = {"rtk2printfilter", "satremoved", -1};
dbg_module_t s_dbgAmbReset = {"rtk2printfilter", "ambreset", -1};
dbg_module_t s_dbgPosition = {"rtk2printfilter", "position", -1};
dbg_module_t s_dbgBaseline = {"rtk2printfilter", "baseline", -1};
dbg_module_t s_dbgAmbAll = {"rtk2printfilter", "amball", -1};
dbg_module_t s_dbgMeasUsage = {"rtk2printfilter", "measusage", -1};
dbg_module_t s_dbgAmbFixed = {"rtk2printfilter", "ambfixed", -1};
dbg_module_t s_dbgSatAdded = {"rtk2printfilter", "satadded", -1};
dbg_module_t s_dbgLockCount = {"rtk2printfilter", "lockcount", -1};
dbg_module_t s_dbgReferenceSats = {"rtk2printfilter", "referencesatellite", -1};
dbg_module_t s_dbgDop = {"rtk2printfilter", "dop", -1};
dbg_module_t s_dbgResAposFix = {"rtk2printfilter", "resapostfix", -1};
dbg_module_t s_dbgResAposUpdate = {"rtk2printfilter", "resapostupdate", -1};
dbg_module_t s_dbgOmTestFix = {"rtk2printfilter", "omtestfix", -1};
dbg_module_t s_dbgOmTestUpdate = {"rtk2printfilter", "omtestupdate", -1};
dbg_module_t s_dbgPredictionStep = {"rtk2printfilter", "predictionstep", -1};
dbg_module_t s_dbgUpdateStep = {"rtk2printfilter", "updatestep", -1};

// While this is null, the fixed-ambiguity lines are still composed but then dropped.
Rtk2PrintLineSink s_fixedAmbSink = nullptr;

// Width of a composed fixed-ambiguity line.
constexpr int kFixedLineChars = 80;

// Init counters of filterIdx 3, 6 and 10.
int s_initCounter[3] = {0, 0, 0};

// Milliseconds in a week (7 * 86400 * 1000), the modulus that turns an epoch time into a time of
// week.
constexpr std::uint64_t kWeekMs = 604800000;

const char* fixText(const RtkState& state) { return state.fixed != 0 ? "FIXED" : "FLOAT"; }

// Has no range check: every index other than the MAIN and AUX1 double-difference filters is
// printed as AUX2.
const char* filterName(int filterIdx) {
    if (filterIdx == kGenKfMainDd) return "MAIN";
    return filterIdx == kGenKfAux1Dd ? "AUX1" : "AUX2";
}

const char* fixWord(std::uint8_t fixed) { return fixed != 0 ? "Fixed" : "Float"; }

// Counting index of an SVID: 0 GPS, 1 GLONASS, 2 BeiDou, 3 Galileo, -1 none.
int satSystemIndex(int svid) {
    // The order must match the GPS, GLO, BDS, GAL columns of the two counting prints, which use
    // this result directly as an index into counts[4]. They have to skip -1 first.
    if (kSvidGps.contains(svid)) return 0;
    if (kSvidGlonass.contains(svid)) return 1;
    if (kSvidBeiDou.contains(svid)) return 2;
    if (kSvidGalileo.contains(svid)) return 3;
    return -1;
}

// The filter's measurement list; null (with an assertion) for a filterIdx
// out of range.
const FilterMeas* measList(const PosFilterState& pfs, int filterIdx, dbg_module_t& rec) {
    // Guards the filterData access. The null result ends the callers' loops at once, so a counting
    // print still writes its line, with zeros.
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) {
        KEL_ASSERT(rec, false, "FilterIdx %d not supported", filterIdx);
        return nullptr;
    }
    return pfs.filterData[filterIdx].measHead;
}

// The next node of the same satellite after node; null when none.
const FilterMeas* nextOfSat(const FilterMeas* node) {
    // The cast only fits the helper's non-const parameter. A null result marks the last node of a
    // satellite, which is what the prints rely on to count a satellite with several signals once.
    return rtk2UtilsNextSatMeas(const_cast<FilterMeas*>(node));
}

// The signal is range checked before it indexes the band table, and a band of -1 is rejected
// before it indexes refSat. The answer is per band, so a satellite can be the reference for one of
// its signals and not for another.
bool isBandReference(const RtkState& state, std::uint8_t svid, std::int32_t signal) {
    const int band = signal >= 0 && signal < SIGNAL_TYPE_COUNT ? kSigToBandTable[signal] : -1;
    return band >= 0 && state.refSat[band].svid == svid;
}

// The ambiguity flag of a key: -1 without a state, else 0 or 1.
int ambFlag(const RtkState& state, const FilterMeas& node) {
    // The lookup returns an index into the whole state vector, while ambFixedFlag starts at the
    // first ambiguity, hence the subtraction: with startAmb2 9, state 12 reads flag 3. The sign
    // has to be tested before subtracting, so that a missing state gives -1 and is not used as an
    // array index.
    const int index =
        rtkStateGetAmbIndex(state, node.constellation, node.svid, static_cast<std::uint8_t>(node.sigType));
    return index < 0 ? -1 : (state.ambFixedFlag[index - state.startAmb2] != 0 ? 1 : 0);
}

bool hasSkipVector(const Kel::Nav::Estimate& est) {
    return est.skipBack != nullptr && est.DQ.skip != nullptr;
}

// The "NULL skip vector" assertion of a print when the estimate has none.
bool checkSkipVector(const RtkState& state, dbg_module_t& rec) {
    // The assertion is raised on the caller's record, so it shows up under the print that asked
    // for the check.
    if (hasSkipVector(state.estimate)) return true;
    KEL_ASSERT(rec, false, "NULL skip vector");
    return false;
}

}  // namespace

// The pass flags are worked out here for display alone; nothing is returned to the caller. Both
// comparisons are strict, so a value equal to its threshold prints pass 0, as does a NaN. The ADOP
// test uses the scaled value: raw 0.10, scaled 0.15 and limit 0.12 print pass 0.
void rtk2PrintFixQuality(int kind, double dt, double adop, double scaledAdop, double adopLimit, double norm,
                         double normLimit) {
    KEL_TRACE(s_dbgFixQuality, KEL_LEVEL_DETAIL0, "%sFIX QUALITY: time in float %5.2f",
              kind == kRtk2FixQualityWideLane ? "WL" : "", dt);
    KEL_TRACE(s_dbgFixQuality, KEL_LEVEL_DETAIL0,
              "             ADOP %7.3f   ADOP scaled %7.3f thres %.3f   pass %d", adop, scaledAdop, adopLimit,
              scaledAdop < adopLimit ? 1 : 0);
    KEL_TRACE(s_dbgFixQuality, KEL_LEVEL_DETAIL0,
              "             norm %7.3f                       thres %.3f   pass %d", norm, normLimit,
              norm < normLimit ? 1 : 0);
}

void rtk2PrintFilterReset(const RtkState& state, int filterIdx, int reason, bool keepFEB) {
    // A pending ambiguity-only reset takes precedence over keepFEB, which is then not shown. The
    // text depends on pendingReset and fixed as they stand at the call, so changing either
    // beforehand changes the line.
    const char* what = state.pendingReset == kRtkPendingAmbReset ? "reset only ambs"
                       : keepFEB                                 ? "keep FEB"
                                                                 : "reset FEB";
    KEL_TRACE(s_dbgFilterReset, KEL_LEVEL_DETAIL0, "FILTER RESET: RTK %s %s %s (%s)", filterName(filterIdx),
              fixText(state), what, rtk2UtilsGetResetReasonText(reason));
}

void rtk2PrintSatOccluded(const RtkState&, const Kel::Nav::GenericStateKey*, int) { (void)s_dbgSatOccluded; }
void rtk2PrintSatRemoved(const RtkState&, const Kel::Nav::GenericStateKey*, int) { (void)s_dbgSatRemoved; }
void rtk2PrintAmbReset(const RtkState&, const Kel::Nav::GenericStateKey*, int) { (void)s_dbgAmbReset; }

void rtk2PrintFilterInit(const RtkState& state, int filterIdx, double interval, bool predict, bool update) {
    int counter = -1;
    const int slot = filterIdx == kGenKfMainDd   ? 0
                     : filterIdx == kGenKfAux1Dd ? 1
                     : filterIdx == kGenKfAux2Dd ? 2
                                                 : -1;
    // The post-increment makes the first line of each filter show 0. It sits outside the trace
    // call, so the count does not depend on the trace macro evaluating its arguments. A filter
    // without a slot prints -1.
    if (slot >= 0) counter = s_initCounter[slot]++;
    const double time = state.epochTime;
    // Seconds become whole milliseconds before the modulo, so the printed TOW is in milliseconds:
    // 604801.5 s gives 604801500 % 604800000 = 1500. The time must not be negative, because it is
    // converted to an unsigned integer.
    const auto tow = static_cast<unsigned long long>(static_cast<std::uint64_t>(time * 1000.0) % kWeekMs);
    // A lastResetTime of 0 or less is taken as no reset yet and prints 0.0 instead of the full
    // epoch time.
    const double sinceReset = state.lastResetTime > 0.0 ? time - state.lastResetTime : 0.0;
    const char* iono = state.ionoMode == 0 ? "LOW" : state.ionoMode == 1 ? "MODERATE" : "HIGH";
    KEL_TRACE(
        s_dbgFilterInit, KEL_LEVEL_DETAIL0,
        "INIT:     %s DD   %14.3f Int=%.3f TOW%llu trace %6d mode %s sinceReset %5.1f predict %d update %d "
        "(iono=%s, VRS=%d, baseline=%.3fkm)",
        filterName(filterIdx), time, interval, tow, counter, state.rtk2Mode != 0 ? "LIGHT" : "G2", sinceReset,
        predict ? 1 : 0, update ? 1 : 0, iono, state.vrs, state.baselineLength / 1000.0);
}

void rtk2PrintResetInitCounters() {
    for (int& c : s_initCounter) c = 0;
}

void rtk2PrintFilterError(const RtkState& state, int filterIdx, int code) {
    const char* text = "unknown";
    // A code without a case keeps the text "unknown", but its number is still printed at the end
    // of the line.
    switch (code) {
        case 1:
            text = "NOTENOUGHMEAS";
            break;
        case 3:
            text = "DOPTOOHIGH";
            break;
        case 6:
            text = "TOOMANYOUTLIERS";
            break;
        case 8:
            text = "NOTENOUGHDIFFCORR";
            break;
        case 9:
            text = "NOBASEAVL";
            break;
        case 10:
            text = "AMBIGUITIESNOTFIXED";
            break;
        default:
            break;
    }
    KEL_TRACE(s_dbgFilterError, KEL_LEVEL_DETAIL0, "FILTER ERROR: RTK %s %s: %s (%d)", filterName(filterIdx),
              fixText(state), text, code);
}

// Derives the name from the filter indices held in the state, so a caller without a filterIdx,
// such as the baseline print, can use it. A base index of 0 decides for MAIN before the rover
// index is looked at.
const char* rtk2PrintStateFilterName(const RtkState& state) {
    if (state.baseFilterIdx == 0) return "MAIN";
    return state.roverFilterIdx == 5 ? "AUX1" : "AUX2";
}

void rtk2PrintPosition(const PosFilterState& pfs, int filterIdx, const RtkState& state, int errorCode) {
    const char* name = rtk2PrintStateFilterName(state);
    const char* fix = fixWord(state.fixed);
    // With an error the function leaves before the measurement list and the rover coordinates are
    // read.
    if (errorCode != 0) {
        KEL_TRACE(s_dbgPosition, KEL_LEVEL_DETAIL0, "POSITION: %s DD   %14.3f RTK%s ERR%d", name,
                  state.epochTime, fix, errorCode);
        return;
    }
    unsigned sats = 0;
    // Counts satellites, not signals, by counting a node only when no later node has the same
    // satellite. Nodes 5, 5, 7 give 2: the first 5 is passed over, the second 5 and the 7 count.
    for (const FilterMeas* m = measList(pfs, filterIdx, s_dbgPosition); m != nullptr; m = m->next)
        if (nextOfSat(m) == nullptr) ++sats;
    // Latitude and longitude are kept in radians and converted for the print; the altitude goes
    // out unchanged. PREDICTED appears only when the last prediction is later than the last
    // update, so equal times leave it blank.
    KEL_TRACE(s_dbgPosition, KEL_LEVEL_DETAIL0,
              "POSITION: %s DD   %14.3f RTK%s %02usats lat=%.9f lon=%.9f alt=%.4f %s", name, state.epochTime,
              fix, sats, state.roverLlh[0] * kRadiansToDegrees, state.roverLlh[1] * kRadiansToDegrees,
              state.roverLlh[2], state.lastPredictTime > state.lastUpdateTime ? "PREDICTED" : "");
}

void rtk2PrintBaseline(const RtkState& state, const Rtk2BaselineResult& result, int errorCode) {
    const char* name = rtk2PrintStateFilterName(state);
    if (errorCode != 0) {
        KEL_TRACE(s_dbgBaseline, KEL_LEVEL_DETAIL0, "BASELINE: %s DD   %14.3f %s ERR%d", name, result.time,
                  KFDBG_solTypeName(result.solType, 0, result.fixed), errorCode);
        return;
    }
    const double e = result.enu[0];
    const double n = result.enu[1];
    const double u = result.enu[2];
    // East goes first in atan2, so the angle runs clockwise from north. Negative results are moved
    // up by a full turn: e = -1, n = 0 gives -90, printed as 270.
    double heading = std::atan2(e, n) * kRadiansToDegrees;
    if (heading < 0.0) heading += 360.0;
    // Using atan2 with the horizontal length avoids a division, so a purely vertical baseline
    // gives plus or minus 90 degrees.
    const double pitch = std::atan2(u, std::sqrt(e * e + n * n)) * kRadiansToDegrees;
    KEL_TRACE(
        s_dbgBaseline, KEL_LEVEL_DETAIL0,
        "BASELINE: %s DD   %14.3f RTK%s length=%.4f e=%.4f n=%.4f u=%.4f heading=%.1f pitch=%.1f Ve=%.3g "
        "Vn=%.3g Vu=%.3g",
        name, result.time, result.fixed == 1 ? "Fixed" : "Float", result.length, e, n, u, heading, pitch,
        result.velEnu[0], result.velEnu[1], result.velEnu[2]);
}

void rtk2PrintAllAmbiguities(const PosFilterState& pfs, int filterIdx, const RtkState& state) {
    if (!hasSkipVector(state.estimate)) {
        dbg_ResolveModule(s_dbgAmbAll);
        dbg_Assert(s_dbgAmbAll.module, s_dbgAmbAll.submodule, "Kel::Nav::rtk2PrintAllAmbiguities", __FILE__,
                   __LINE__, "NULL skip vector");
        return;
    }
    int counts[4] = {0, 0, 0, 0};
    const FilterMeas* list = measList(pfs, filterIdx, s_dbgAmbAll);
    for (const FilterMeas* m = list; m != nullptr; m = m->next) {
        const int system = satSystemIndex(m->svid);
        // The reference satellite of a band is what the others are differenced against, so its
        // node is not counted as a fixed ambiguity. Dropping a negative system here also protects
        // the counts index below.
        if (system < 0 || isBandReference(state, m->svid, m->sigType)) continue;
        bool fixed = false;
        // A satellite with a single measurement is fixed when its own flag is set. With two
        // signals, both flags and the flag of the pair are needed, and the test is made at the
        // first node; the second has no successor, so it adds nothing and the satellite counts
        // once. Comparing with 1 also rejects the -1 of a missing state.
        if (rtk2UtilsIsSingleMeasSat(const_cast<FilterMeas*>(list), m->svid)) {
            fixed = ambFlag(state, *m) == 1;
        } else if (const FilterMeas* second = nextOfSat(m)) {
            const int pair =
                rtkStateGetPairIndex(state, m->constellation, m->svid, static_cast<std::uint8_t>(m->sigType),
                                     static_cast<std::uint8_t>(second->sigType));
            // The pair index is used as it is, without subtracting startAmb2, because it already
            // counts from the start of ambFixedFlag.
            fixed = ambFlag(state, *m) == 1 && ambFlag(state, *second) == 1 && pair >= 0 &&
                    state.ambFixedFlag[pair] != 0;
        }
        if (fixed) ++counts[system];
    }
    KEL_TRACE(s_dbgAmbAll, KEL_LEVEL_DETAIL0,
              "AMBS ALL: fixed %3d SATS -- %d GPS + %d GLO + %d BDS + %d GAL [cycles]",
              counts[0] + counts[1] + counts[2] + counts[3], counts[0], counts[1], counts[2], counts[3]);
}

void rtk2PrintMeasUsage(const PosFilterState& pfs, int filterIdx) {
    int counts[4] = {0, 0, 0, 0};
    for (const FilterMeas* m = measList(pfs, filterIdx, s_dbgMeasUsage); m != nullptr; m = m->next) {
        // Counts at a satellite's last node, as in the position print. Reference satellites are
        // included here, so this total can exceed the one of the "AMBS ALL" line even when
        // everything is fixed.
        if (nextOfSat(m) != nullptr) continue;
        const int system = satSystemIndex(m->svid);
        if (system < 0) {
            KEL_ASSERT(s_dbgMeasUsage, false, "invalid satSystem");
            // An SVID of no known system is left out of the printed total too, since that is the
            // sum of the four counts.
            continue;
        }
        ++counts[system];
    }
    KEL_TRACE(s_dbgMeasUsage, KEL_LEVEL_DETAIL0, "MEAS: using %2d SATS -- %d GPS + %d GLO + %d BDS + %d GAL",
              counts[0] + counts[1] + counts[2] + counts[3], counts[0], counts[1], counts[2], counts[3]);
}

void rtk2PrintFixedAmbiguities(const PosFilterState& pfs, int filterIdx, const RtkState& state,
                               const Kel::Nav::Estimate& fixSet) {
    (void)s_dbgAmbFixed;
    if (fixSet.DQ.skip == nullptr) {
        KEL_ASSERT(s_dbgAmbFixed, false, "NULL skip vector");
        return;
    }
    const int entries = fixSet.DQ.length;
    // An ambiguity counts as fixed when its DQ entry is exactly 0; a small non-zero value does
    // not. The bounds test also absorbs the -1 of a missing state or pair, so the value reads
    // below need no check of their own.
    const auto isFixed = [&](int index) {
        return index >= 0 && index < entries && fixSet.DQ.data[index] == 0.0f;
    };
    for (const FilterMeas* m = measList(pfs, filterIdx, s_dbgAmbFixed); m != nullptr; m = m->next) {
        const FilterMeas* second = nextOfSat(m);
        // A line describes two signals of one satellite, so a satellite with one signal gets none,
        // and neither does the last node of a satellite.
        if (second == nullptr) continue;
        const auto sig1 = static_cast<std::uint8_t>(m->sigType);
        const auto sig2 = static_cast<std::uint8_t>(second->sigType);
        const int amb1 = rtkStateGetAmbIndex(state, m->constellation, m->svid, sig1);
        const int amb2 = rtkStateGetAmbIndex(state, m->constellation, m->svid, sig2);
        // fixSet holds ambiguities only, so state indices are shifted to its start; the pair index
        // wl needs no shift. A missing state stays -1 and isFixed turns it down.
        const int n1 = amb1 < 0 ? -1 : amb1 - state.startAmb2;
        const int n2 = amb2 < 0 ? -1 : amb2 - state.startAmb2;
        const int wl = rtkStateGetPairIndex(state, m->constellation, m->svid, sig1, sig2);
        char line[kFixedLineChars];
        line[0] = '\0';
        // The helper gets cursor and room by address to append within the buffer. A cursor still
        // equal to line means nothing has been written, so whichever part comes first prints the
        // satellite prefix: with only the second signal and the pair fixed, the line is prefix,
        // second signal, WL.
        char* cursor = line;
        int room = kFixedLineChars;
        const char* system = rtk2UtilsGetSatSystemName(m->constellation);
        if (isFixed(n1))
            rtk2UtilsPrintf(&cursor, &room, "            %s %3d %2d %s %6.2f", system, m->svid,
                            m->gloFreqCode, rtk2UtilsGetSignalName(m->sigType), fixSet.value.data[n1]);
        if (isFixed(n2)) {
            if (cursor == line)
                rtk2UtilsPrintf(&cursor, &room, "            %s %3d %2d %s %6.2f", system, m->svid,
                                m->gloFreqCode, rtk2UtilsGetSignalName(second->sigType),
                                fixSet.value.data[n2]);
            else
                rtk2UtilsPrintf(&cursor, &room, " %s %6.2f", rtk2UtilsGetSignalName(second->sigType),
                                fixSet.value.data[n2]);
        }
        if (isFixed(wl)) {
            if (cursor == line)
                rtk2UtilsPrintf(&cursor, &room, "            %s %3d %2d      WL %6.2f", system, m->svid,
                                m->gloFreqCode, fixSet.value.data[wl]);
            else
                rtk2UtilsPrintf(&cursor, &room, "      WL %6.2f", fixSet.value.data[wl]);
        }
        // Nothing is sent when none of the three values is fixed. The buffer lives on the stack
        // for this pass of the loop, so a sink that wants to keep the text must copy it.
        if (cursor != line && s_fixedAmbSink != nullptr) s_fixedAmbSink(line);
    }
}

// Replaces the previous sink, as there is only one for all filters; null switches the output off.
void rtk2PrintSetFixedAmbiguitiesSink(Rtk2PrintLineSink sink) { s_fixedAmbSink = sink; }

void rtk2PrintSatAdded(const PosFilterState&, int, const RtkState&) { (void)s_dbgSatAdded; }
void rtk2PrintLockCount(const PosFilterState&, int, const RtkState&) { (void)s_dbgLockCount; }
void rtk2PrintReferenceSatellites(const PosFilterState&, int, const RtkState&) { (void)s_dbgReferenceSats; }
void rtk2PrintDOP() { (void)s_dbgDop; }
void rtk2PrintResAposFix(const RtkState&) { (void)s_dbgResAposFix; }
void rtk2PrintResAposUpdate(const RtkState&) { (void)s_dbgResAposUpdate; }
void rtk2PrintOmTestFix(const RtkState&) { (void)s_dbgOmTestFix; }
void rtk2PrintOmTestUpdate(const RtkState&) { (void)s_dbgOmTestUpdate; }

// This and the next three functions run only the skip vector check, so an estimate that has both
// vectors produces no output. The prediction pair reports under "predictionstep", the update pair
// under "updatestep".
void printPredictionStepAmbiguities(const RtkState& state) { checkSkipVector(state, s_dbgPredictionStep); }
void printPredictionStepRTK2Light(const RtkState& state) { checkSkipVector(state, s_dbgPredictionStep); }
void printUpdateStepAmbiguities(const RtkState& state) { checkSkipVector(state, s_dbgUpdateStep); }
void printUpdateStepRTK2Light(const RtkState& state) { checkSkipVector(state, s_dbgUpdateStep); }
