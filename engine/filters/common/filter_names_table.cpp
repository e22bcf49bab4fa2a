// Display names of the filter traces: filters by filterIdx, solution types by
// SOLTYPE, signals by signal type, constellations by code and the RTK2 reset
// reasons. Texts are transcribed as the traces print them (fixed widths).
#include <cstddef>
#include <cstdint>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/sol_type.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"rtk2printfilter", "rtk2printfilterutils", -1};

namespace {

// By filterIdx 0..10; null: no name.
constexpr const char* kFilterNames[] = {
    "BASE ZD  ", "MAIN SA  ", "MAIN ZD  ", "MAIN DD  ", "MAIN PPP ", "AUX1 ZD  ",
    "AUX1 DD  ", nullptr,     "---- LC  ", "AUX2 ZD  ", "AUX2 DD  ",
};

// By SOLTYPE 0..17; 4, 5, 6 and 9..11 have a second text (fallback or fixed).
struct SolTypeName {
    const char* text;
    const char* other;
};
constexpr SolTypeName kSolTypeNames[] = {
    {"FIX     ", nullptr},      // 0
    {"SA      ", nullptr},      // 1
    {"FIX     ", nullptr},      // 2
    {"SA      ", nullptr},      // 3
    {"SBAS    ", "SBAS->SA"},   // 4: with the fallback flag
    {"DGPS    ", "DGPS->SA"},   // 5: with the fallback flag
    {"PPPFloat", "PPPFixed"},   // 6: with the fixed flag
    {"SA      ", nullptr},      // 7
    {"SA      ", nullptr},      // 8
    {"RTKFloat", "RTKFixed"},   // 9: with the fixed flag
    {"RTKFloat", "RTKFixed"},   // 10
    {"RTKFloat", "RTKFixed"},   // 11
    {"SATUSAGENONE", nullptr},  // 12
    {"LC      ", nullptr},      // 13
    {"LOCATA  ", nullptr},      // 14
    {"LAST    ", nullptr},      // 15
    {"INVALID ", nullptr},      // 16
    {"MANUAL  ", nullptr},      // 17
};

// By signal type 0..33; null: no name.
constexpr const char* kSignalNames[SIGNAL_TYPE_COUNT] = {
    "GPSL1CA", nullptr,   " GPSL2P", " GPSL2C", nullptr,   nullptr,   nullptr,   nullptr,  // 0-7
    "GLOL1CA", nullptr,   " GLOL2P", "GLOL2CA", nullptr,   nullptr,   nullptr,   nullptr,  // 8-15
    nullptr,   "GALE1BC", nullptr,   "GALE6BC", " GALE5a", " GALE5b", "  GALE5", nullptr,  // 16-23
    nullptr,   nullptr,   nullptr,   nullptr,   " BDSB1I", " BDSB2I", "  BDSB3", nullptr,  // 24-31
    nullptr,   nullptr,                                                                    // 32-33
};

// By constellation code 0..5.
constexpr const char* kSatSystemNames[] = {"GPS", "GAL", "SBAS", "GLO", "BDS", "QZSS"};

// By ResetReason 0..10.
constexpr const char* kResetReasonTexts[] = {
    "base station change",
    "long RTK float period",
    "norm test failed x times",
    "RAIM failed after ambiguities fixing",
    "RAIM failed after update step",
    "timeout",
    "user request",
    "open sky reset",
    "FEBias calibration",
    "new iono mode",
    "staircase reset",
};

template <typename T, std::size_t N>
constexpr bool inTable(const T (&)[N], int i) {
    return i >= 0 && static_cast<std::size_t>(i) < N;
}

}  // namespace

const char* KFDBG_filterName(int filterIdx) {
    if (!inTable(kFilterNames, filterIdx) || kFilterNames[filterIdx] == nullptr) return "??";
    return kFilterNames[filterIdx];
}

const char* KFDBG_solTypeName(int solType, int fallback, int fixed) {
    if (!inTable(kSolTypeNames, solType)) return "???";
    const SolTypeName& n = kSolTypeNames[solType];
    if (n.other == nullptr) return n.text;
    const bool second = (solType == kSolTypeSbas || solType == kSolTypeDgps) ? fallback != 0 : fixed == 1;
    return second ? n.other : n.text;
}

const char* rtk2UtilsGetSignalName(int signalType) {
    if (!inTable(kSignalNames, signalType) || kSignalNames[signalType] == nullptr) {
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::rtk2UtilsGetSignalName", __FILE__, __LINE__,
                   "signal not supported");
        return "invalid";
    }
    return kSignalNames[signalType];
}

const char* rtk2UtilsGetSatSystemName(int constellation) {
    return inTable(kSatSystemNames, constellation) ? kSatSystemNames[constellation] : "";
}

const char* rtk2UtilsGetResetReasonText(int reason) {
    return inTable(kResetReasonTexts, reason) ? kResetReasonTexts[reason] : "";
}
