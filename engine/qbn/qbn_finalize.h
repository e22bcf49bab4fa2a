// Closing a Qbn block that a writer has built in its buffer: sync, ID,
// Length rounded up to a multiple of 4 (the fill bytes are written as
// zeros) and the CRC over Length - 4 bytes from offset 4.
#pragma once

#include <cstdint>

// Finishes the block of `length` bytes (at least 8, at most 65,532) and
// returns its final Length. The buffer must hold the rounded length. Returns
// 0 and writes nothing for a length outside that range.
std::uint16_t QbnEncoder_finalizeBlock(std::uint16_t id, std::uint32_t length, std::uint8_t* block);
// Stores TOW (offset 8) and WNc (offset 12) first, then as above; the
// length must then be at least 14.
std::uint16_t QbnEncoder_finalizeTimedBlock(std::uint16_t id, std::uint32_t length, std::uint32_t tow,
                                            std::uint16_t wnc, std::uint8_t* block);
