// Trace prints of the RTK2 ambiguity fixing (see rtk2_print_filter.h).
#include "engine/filters/rtk2_print_filter.h"

#include "engine/filters/filter_debug.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbgFixQuality = {"rtk2printfilter", "fixquality", -1};
dbg_module_t s_dbgFilterReset = {"rtk2printfilter", "filterreset", -1};
dbg_module_t s_dbgSatOccluded = {"rtk2printfilter", "satoccluded", -1};
dbg_module_t s_dbgSatRemoved = {"rtk2printfilter", "satremoved", -1};
dbg_module_t s_dbgAmbReset = {"rtk2printfilter", "ambreset", -1};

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
    const char* what = state.pendingReset == 1 ? "reset only ambs" : keepFEB ? "keep FEB" : "reset FEB";
    KEL_TRACE(s_dbgFilterReset, KEL_LEVEL_DETAIL0, "FILTER RESET: RTK %s %s %s (%s)", filterName(filterIdx),
              state.fixed != 0 ? "FIXED" : "FLOAT", what, rtk2UtilsGetResetReasonText(reason));
}

void rtk2PrintSatOccluded(const RtkState&, const Kel::Nav::GenericStateKey*, int) { (void)s_dbgSatOccluded; }
void rtk2PrintSatRemoved(const RtkState&, const Kel::Nav::GenericStateKey*, int) { (void)s_dbgSatRemoved; }
void rtk2PrintAmbReset(const RtkState&, const Kel::Nav::GenericStateKey*, int) { (void)s_dbgAmbReset; }
