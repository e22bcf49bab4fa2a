// Trace prints of the RTK2 ambiguity fixing (see rtk2_print_filter.h).
#include "engine/filters/rtk2_print_filter.h"

#include <cstdint>

#include "engine/filters/filter_debug.h"
#include "engine/filters/rtk_state_bookkeeping.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbgFixQuality = {"rtk2printfilter", "fixquality", -1};
dbg_module_t s_dbgFilterReset = {"rtk2printfilter", "filterreset", -1};
dbg_module_t s_dbgFilterInit = {"rtk2printfilter", "filterinit", -1};
dbg_module_t s_dbgFilterError = {"rtk2printfilter", "filtererror", -1};
dbg_module_t s_dbgSatOccluded = {"rtk2printfilter", "satoccluded", -1};
dbg_module_t s_dbgSatRemoved = {"rtk2printfilter", "satremoved", -1};
dbg_module_t s_dbgAmbReset = {"rtk2printfilter", "ambreset", -1};

// Init counters of filterIdx 3, 6 and 10.
int s_initCounter[3] = {0, 0, 0};

constexpr std::uint64_t kWeekMs = 604800000;

const char* fixText(const RtkState& state) { return state.fixed != 0 ? "FIXED" : "FLOAT"; }

const char* filterName(int filterIdx) {
    if (filterIdx == 3) return "MAIN";
    return filterIdx == 6 ? "AUX1" : "AUX2";
}

}  // namespace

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
    const int slot = filterIdx == 3 ? 0 : filterIdx == 6 ? 1 : filterIdx == 10 ? 2 : -1;
    if (slot >= 0) counter = s_initCounter[slot]++;
    const double time = state.epochTime;
    const auto tow = static_cast<unsigned long long>(static_cast<std::uint64_t>(time * 1000.0) % kWeekMs);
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
