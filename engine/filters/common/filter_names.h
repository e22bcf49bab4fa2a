// Display names and text helpers shared by the filter traces: the names of
// the filters, solution types, signals, constellations and RTK2 reset
// reasons (filter_names_table.cpp) and a bounded printf writer.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"

// Reset reasons of the RTK2 filter.
enum ResetReason : std::int32_t {
    kResetReasonBaseStationChange = 0,
    kResetReasonLongFloat = 1,
    kResetReasonNormTestFailed = 2,
    kResetReasonRaimAfterFixing = 3,
    kResetReasonRaimAfterUpdate = 4,
    kResetReasonTimeout = 5,
    kResetReasonUserRequest = 6,
    kResetReasonOpenSky = 7,
    kResetReasonFebCalibration = 8,
    kResetReasonNewIonoMode = 9,
    kResetReasonStaircase = 10,
};

// ---------------------------------------------------------------------------
// Names (constant texts).

// "BASE ZD  " .. "AUX2 DD  " by filterIdx (9 characters), "??" otherwise.
const char* KFDBG_filterName(int filterIdx);
// By SOLTYPE; fallback selects "SBAS->SA" / "DGPS->SA" for 4 and 5, fixed
// (1) "PPPFixed" / "RTKFixed" for 6 and 9..11; "???" for an unknown SOLTYPE.
const char* KFDBG_solTypeName(int solType, int fallback, int fixed);
// 7 characters by signal type; any other type asserts "signal not
// supported" and gives "invalid".
const char* rtk2UtilsGetSignalName(int signalType);
// "GPS", "GAL", "SBAS", "GLO", "BDS", "QZSS" by constellation code, else "".
const char* rtk2UtilsGetSatSystemName(int constellation);
// The text of a ResetReason; "" for another code.
const char* rtk2UtilsGetResetReasonText(int reason);

// ---------------------------------------------------------------------------
// Helpers.

// Formats at *cursor with at most *room bytes (terminator included), then
// advances *cursor and reduces *room by the length written. When the text
// does not fit, *cursor stops at the end of the room and *room becomes 0; a
// formatting error moves nothing. Returns the length the text needed (-1 on
// a formatting error).
int rtk2UtilsPrintf(char** cursor, int* room, const char* format, ...) __attribute__((format(printf, 3, 4)));
