#include "engine/corrections/cmr_state.h"

CMRState* CMR_initState(CMRState* state) {
    state->enable[0] = 0x5C;
    state->enable[1] = 0x01;
    state->lastUnmatchedType = 0x00;
    return state;
}
