#include "engine/corrections/rtcm2_state.h"

#include <cstring>

RTCM2State* RTCM2_initState(RTCM2State* state) {
    std::memset(state, 0, sizeof *state);
    state->enable[2] = 0x02;
    for (int byte = 3; byte <= 6; ++byte) state->enable[byte] = 0xFF;
    return state;
}
