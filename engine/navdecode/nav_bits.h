// Field reader of raw navigation frames: bit 0 is the most significant bit
// of the first 32-bit word, fields are read most significant bit first.
#pragma once

#include <cstdint>

// Unsigned field of 1 to 32 bits starting at bit `first`; reads only the
// words the field touches.
inline std::uint32_t NavBits_get(const std::uint32_t* words, unsigned first, unsigned width) {
    const unsigned index = first / 32;
    const unsigned shift = first % 32;
    std::uint64_t pair = static_cast<std::uint64_t>(words[index]) << 32;
    if (shift + width > 32) pair |= words[index + 1];
    return static_cast<std::uint32_t>((pair << shift) >> (64 - width));
}
