// Display names of the filter traces: filters by filterIdx, solution types by
// SOLTYPE, signals by signal type, constellations by code and the RTK2 reset
// reasons. Texts are transcribed as the traces print them (fixed widths);
// the tables as written are packed without addresses (packed_texts.h).
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/sol_type.h"
#include "engine/runtime/packed_texts.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Turns filter, SOLTYPE, signal, constellation and reset-reason codes into constant display texts.
// Each table is written as a plain array indexed by its code, packed at compile time, and read
// only through a lookup that checks the range with inTable first. A code without a text yields a
// fixed substitute instead of a null pointer, so the results can go straight into a printf format.
// The lookups keep no state; only the signal lookup also raises an assertion.
static dbg_module_t s_dbg = {"rtk2printfilter", "rtk2printfilterutils", -1};

namespace {

// By filterIdx 0..10; null: no name.
constexpr const char* kFilterNames[] = {
    "BASE ZD  ", "MAIN SA  ", "MAIN ZD  ", "MAIN DD  ", "MAIN PPP ", "AUX1 ZD  ",
    "AUX1 DD  ", nullptr,     "---- LC  ", "AUX2 ZD  ", "AUX2 DD  ",
};

// By SOLTYPE 0..17; 4, 5, 6 and 9..11 have a second text (fallback or fixed).
constexpr const char* kSolutionTypeTexts[] = {
    "FIX     ",     "SA      ", "FIX     ", "SA      ", "SBAS    ", "DGPS    ",
    "PPPFloat",     "SA      ", "SA      ", "RTKFloat", "RTKFloat", "RTKFloat",
    "SATUSAGENONE", "LC      ", "LOCATA  ", "LAST    ", "INVALID ", "MANUAL  ",
};
// Runs parallel to kSolutionTypeTexts. A null entry marks a SOLTYPE with a single text, so a new
// SOLTYPE needs an entry at the same position in both arrays.
constexpr const char* kSolutionTypeOtherTexts[] = {
    nullptr,    nullptr,    nullptr,    nullptr, "SBAS->SA", "DGPS->SA", "PPPFixed", nullptr, nullptr,
    "RTKFixed", "RTKFixed", "RTKFixed", nullptr, nullptr,    nullptr,    nullptr,    nullptr, nullptr,
};
// KFDBG_solTypeName checks its index against the first table only and then reads both, so the
// sizes must agree.
static_assert(std::size(kSolutionTypeTexts) == std::size(kSolutionTypeOtherTexts));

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

// textBytes sizes the packed storage from the array itself, so a changed text needs no other edit.
// Null entries must still read back as null, because the lookups test for it.
constexpr auto kFilterNamesPacked = kel::packTexts<kel::textBytes(kFilterNames)>(kFilterNames);
constexpr auto kSolutionTypeNames = kel::packTexts<kel::textBytes(kSolutionTypeTexts)>(kSolutionTypeTexts);
constexpr auto kSolutionTypeOtherNames =
    kel::packTexts<kel::textBytes(kSolutionTypeOtherTexts)>(kSolutionTypeOtherTexts);
constexpr auto kSignalNamesPacked = kel::packTexts<kel::textBytes(kSignalNames)>(kSignalNames);
constexpr auto kSatSystemNamesPacked = kel::packTexts<kel::textBytes(kSatSystemNames)>(kSatSystemNames);
constexpr auto kResetReasonTextsPacked = kel::packTexts<kel::textBytes(kResetReasonTexts)>(kResetReasonTexts);

// The table argument serves only to deduce the type, whose size is static. The sign test comes
// before the cast to an unsigned type; for the filter names 0 to 10 pass, -1 and 11 do not.
template <typename Table>
constexpr bool inTable(const Table&, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < Table::size();
}

}  // namespace

const char* KFDBG_filterName(int filterIdx) {
    if (!inTable(kFilterNamesPacked, filterIdx) || kFilterNamesPacked[filterIdx] == nullptr) return "??";
    return kFilterNamesPacked[filterIdx];
}

const char* KFDBG_solTypeName(int solType, int fallback, int fixed) {
    if (!inTable(kSolutionTypeNames, solType)) return "???";
    const char* other = kSolutionTypeOtherNames[solType];
    if (other == nullptr) return kSolutionTypeNames[solType];
    // The two flags are tested differently: any nonzero fallback selects the second text, but
    // fixed must be exactly 1. SOLTYPE 9 with fixed 1 gives "RTKFixed", with fixed 2 "RTKFloat".
    const bool second = (solType == kSolTypeSbas || solType == kSolTypeDgps) ? fallback != 0 : fixed == 1;
    return second ? other : kSolutionTypeNames[solType];
}

const char* rtk2UtilsGetSignalName(int signalType) {
    if (!inTable(kSignalNamesPacked, signalType) || kSignalNamesPacked[signalType] == nullptr) {
        // The module is resolved first because the assertion below takes its ids from s_dbg.
        dbg_ResolveModule(s_dbg);
        dbg_Assert(s_dbg.module, s_dbg.submodule, "Kel::Nav::rtk2UtilsGetSignalName", __FILE__, __LINE__,
                   "signal not supported");
        return "invalid";
    }
    return kSignalNamesPacked[signalType];
}

const char* rtk2UtilsGetSatSystemName(int constellation) {
    // This table has no null entries, so the range check alone is enough.
    return inTable(kSatSystemNamesPacked, constellation) ? kSatSystemNamesPacked[constellation] : "";
}

const char* rtk2UtilsGetResetReasonText(int reason) {
    // The texts are found by position, so their order must follow the values of ResetReason.
    return inTable(kResetReasonTextsPacked, reason) ? kResetReasonTextsPacked[reason] : "";
}
