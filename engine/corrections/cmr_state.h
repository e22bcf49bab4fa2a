// CMR decoder state: the enable bits of the five CMR message kinds and the
// TYPE byte of the last frame that matched no record.
#pragma once

#include <cstdint>

// Byte 0: 0x40 scrolling station information (CMR+ page, kind 1), 0x10
// location (3), 0x08 description (4), 0x04 CMR-W type 0 (5); byte 1: 0x01
// observables (7); the other bits are unused.
struct CMRState {
    std::uint8_t enable[2];
    std::uint8_t lastUnmatchedType;
};
static_assert(sizeof(CMRState) == 3, "CMRState is 3 bytes");

// Writes the defaults (5C 01 00: all five message kinds enabled) and
// returns state.
CMRState* CMR_initState(CMRState* state);
