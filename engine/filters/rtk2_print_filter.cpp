// Trace prints of the RTK2 ambiguity fixing (see rtk2_print_filter.h).
#include "engine/filters/rtk2_print_filter.h"

#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbgFixQuality = {"rtk2printfilter", "fixquality", -1};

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
