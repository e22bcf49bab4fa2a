// Helpers shared by the settings tests.
#pragma once

#include <cstdint>

namespace kel::test {

// Sets (or clears) bit n of a settings bit field: bit 7 - (n mod 8) of byte n / 8.
inline void setBit(std::uint8_t* field, int bit, bool on = true) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if (on)
        field[bit / 8] |= mask;
    else
        field[bit / 8] &= static_cast<std::uint8_t>(~mask);
}

}  // namespace kel::test
