// RTCM 2 decoder state: which message kinds RTCM2_decode accepts, and the
// type of the last message it rejected as unsupported.
#pragma once

#include <cstdint>

// Kind k is enabled when bit 0x80 >> (k mod 8) of enable[(k + 1) / 8] is
// set; the 33 message kinds lie in bytes 2-6.
struct RTCM2State {
    std::uint8_t enable[7];
    std::uint8_t spare;         // 0
    std::uint8_t lastRejected;  // type of the last message no decoder took
};
static_assert(sizeof(RTCM2State) == 9, "RTCM2State is 9 bytes");

// Writes the defaults (00 00 02 FF FF FF FF 00 00: every supported message
// kind enabled) and returns state.
RTCM2State* RTCM2_initState(RTCM2State* state);
