// CMR decoder state: the defaults of the enable bits that CMR_decode tests
// when a caller hands it a state. The five message kinds of the published
// CMR layout that the codec decodes are the CMR+ page of frame type 0x94
// (kind 1), the reference location and description of standard frames 0x93
// (message types 1 and 2; kinds 3 and 4), message type 0 of wrapped frames
// 0x98 (kind 5) and the observables of standard frames (message types 0 and
// 3; kind 7). Kind k is enabled by bit 0x80 >> (k mod 8) of
// enable[(k + 1) / 8], the rule of every correction codec
// (engine/runtime/kelcg_codec.h).
//
// Invariants: the defaults set exactly the bits of those five kinds (0x5C,
// 0x01); kinds 2 and 6 (L2 data and an observables block) are sub-records,
// whose bits stay clear and are never tested. lastUnmatchedType holds the
// TYPE byte of the last frame no record took, written by CMR_decode only
// when no decoder ran. The CMR parser decodes without a state; the station
// store keeps a state of its own, started from these defaults and then set
// from the configured message mask.
#include "engine/corrections/cmr_state.h"

CMRState* CMR_initState(CMRState* state) {
    state->enable[0] = 0x5C;
    state->enable[1] = 0x01;
    state->lastUnmatchedType = 0x00;
    return state;
}
