// Galileo signal fill-up: a reference station that sends only some of the
// E5 signals gets the missing E5a or E5b observations of every Galileo
// satellite of the epoch being assembled synthesised from its E1 and
// another E5 observation: the ionospheric delay that their pseudorange
// difference shows (less the broadcast group delay, Galileo OS SIS ICD
// 5.1.5), scaled to the target carrier. Synthesised slots carry
// kBaseSignalSynthesised.
#pragma once

#include <cstdint>

#include "engine/corrections/base_station.h"

struct SatNavStore;

// Bits of the E5 signals present in an epoch (the `present` argument).
inline constexpr std::uint8_t kGalileoE5aPresent = 0x1;
inline constexpr std::uint8_t kGalileoE5bPresent = 0x2;
inline constexpr std::uint8_t kGalileoAltBocPresent = 0x4;

// Fills up E5b when no satellite of the set has it, then E5a likewise;
// nothing when no satellite has any E5 signal. stores may be null.
void fillUpGalileoSignals(const SatNavStore* stores, BaseMeasSet* set);
// Synthesises the target signal (E5a or E5b) of every Galileo satellite of
// the set from E1 and the source signal that `present` selects (AltBOC when
// present, else the other E5 signal).
void fillUpGalileoSignal(BaseMeasSet* set, SignalType target, std::uint8_t present,
                         const SatNavStore* stores);
