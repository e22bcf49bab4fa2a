// Helpers shared by the settings tests.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/runtime/trace.h"
#include "tests/support/trace_history.h"  // assertionCount

namespace kel::test {

// Sets (or clears) bit n of a settings bit field: bit 7 - (n mod 8) of byte n / 8.
inline void setBit(std::uint8_t* field, int bit, bool on = true) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if (on)
        field[bit / 8] |= mask;
    else
        field[bit / 8] &= static_cast<std::uint8_t>(~mask);
}

// Sets the trace framework up with non-fatal assertions, detail level 0 in
// the history, and the SDK's error hook counting errors and assertions.
inline void initEngineTrace() {
    setenv("KEL_TRACELEVEL", "0", 1);
    dbg_Init(nullptr, 1, 0, 256);
    SdkHal_installErrorHook();
}

}  // namespace kel::test
