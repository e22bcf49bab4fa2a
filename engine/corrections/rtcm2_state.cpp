// RTCM 2 decoder state: the defaults of the enable bits that RTCM2_decode
// tests when a caller hands it a state. The codec's catalogue numbers 54
// records; the 33 message kinds among them, kinds 22-54 in this order, are
// the RTCM 10402.3 message types (section 4.3) 3, 16, 22, 23, 24, 32, 59, 1,
// 9, 15, 17, 18, 19, 20, 21, 31 and 34 and the variant correction messages
// 38, 39, 40, 44 and 46-57 (rtcmv_messages.h). Kind k is enabled by bit
// 0x80 >> (k mod 8) of enable[(k + 1) / 8], the rule of every correction
// codec (engine/runtime/kelcg_codec.h), which puts them in bytes 2-6.
//
// Invariants: the defaults set exactly the bits of the 33 message kinds
// (00 00 02 FF FF FF FF); the bits of the entry records (kinds 1-21) stay
// clear and are never tested; spare is 0. lastRejected holds the 6-bit type
// of the last message no decoder took, written by RTCM2_decode only when no
// decoder ran. The RTCM 2 parsers decode without a state; the station store
// keeps a state of its own, started from these defaults and then set from
// the configured message masks.
#include "engine/corrections/rtcm2_state.h"

#include <cstring>

RTCM2State* RTCM2_initState(RTCM2State* state) {
    std::memset(state, 0, sizeof *state);
    state->enable[2] = 0x02;
    for (int byte = 3; byte <= 6; ++byte) state->enable[byte] = 0xFF;
    return state;
}
