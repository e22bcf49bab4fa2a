// Runtime of the generated message codecs: MSB-first bit-field readers by
// output width, with and without two's-complement sign extension, bounds
// assertions that end the process, population counts for satellite and
// signal masks, and a byte fill. Bit i of a buffer is bit 7 - (i mod 8) of
// byte i / 8. The readers keep no state and never move the caller's cursor.
#pragma once

#include <cstdint>

// Bit cursor of a generated decoder, counted from the first bit of the frame.
using kelcg_offset = std::uint32_t;

// First members of every record a generated decoder produces.
struct kelcg_header {
    std::uint32_t kind;          // constant of the message kind
    std::uint32_t consumedBits;  // advanced with the cursor
    void* kelcg_father;          // enclosing record, null at top level
};

// Prints "<file>:<line>: Assertion failed '<expression>'" on standard output
// and ends the process with exit status 1.
[[noreturn]] void kelcg_assertFailed(const char* file, long line, const char* expression);

#define KELCG_ASSERT(cond, text)                                     \
    do {                                                             \
        if (!(cond)) kelcg_assertFailed(__FILE__, __LINE__, (text)); \
    } while (0)

// Up to 8 bits MSB first, without any check.
std::uint8_t kelcg_readBits(const std::uint8_t* data, std::uint32_t bitOffset, std::uint8_t bitLen);

void kelcg_getBits8(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::uint8_t* out);
void kelcg_getUInt8(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::uint8_t* out);
void kelcg_getInt8(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                   std::uint8_t bitLen, std::int8_t* out);
void kelcg_getChar(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                   std::uint8_t bitLen, char* out);
void kelcg_getUInt16(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                     std::uint8_t bitLen, std::uint16_t* out);
void kelcg_getInt16(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::int16_t* out);
void kelcg_getUInt32(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                     std::uint8_t bitLen, std::uint32_t* out);
void kelcg_getInt32(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::int32_t* out);
void kelcg_getUInt64(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                     std::uint8_t bitLen, std::uint64_t* out);
void kelcg_getInt64(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::int64_t* out);

// Set bits of n bytes, summed modulo 256.
std::uint8_t kelcg_countBits(const std::uint8_t* data, std::uint16_t n);
std::uint8_t kelcg_countBits32(std::uint32_t value);
std::uint8_t kelcg_countBits64(std::uint64_t value);
// Sets n bytes to value; returns 0 for n = 0, else value * 257.
std::uint16_t kelcg_fill(std::uint8_t* buffer, std::uint8_t value, std::uint16_t n);

// Entry n = number of set bits of n.
extern const std::uint8_t kelcg_popCountTable[256];
