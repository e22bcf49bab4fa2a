// Runtime of the generated message codecs: MSB-first bit-field readers,
// their bounds assertions, population counts and a byte fill. The readers
// assemble wide fields from 8-bit reads, most significant part first.
#include "engine/runtime/kelcg_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kBoundsText = "(offset + bit_len) <= (UINT32) (data_size * 8)";

// The bounds check of every reader; computed in 64 bits so that a cursor
// near 2^32 cannot wrap past the check.
inline void checkBounds(std::uint16_t dataSize, std::uint32_t bitOffset, std::uint8_t bitLen) {
    KELCG_ASSERT(static_cast<std::uint64_t>(bitOffset) + bitLen <= static_cast<std::uint64_t>(dataSize) * 8u,
                 kBoundsText);
}

// Two's-complement sign extension of a field of bitLen bits held in value.
inline std::uint64_t signExtend(std::uint64_t value, std::uint8_t bitLen, std::uint8_t outputBits) {
    if (bitLen < outputBits && ((value >> (bitLen - 1)) & 1u) != 0) value |= ~std::uint64_t{0} << bitLen;
    return value;
}

inline std::uint16_t read16(const std::uint8_t* data, std::uint32_t bitOffset, std::uint8_t bitLen) {
    const std::uint8_t high = kelcg_readBits(data, bitOffset, static_cast<std::uint8_t>(bitLen - 8));
    const std::uint8_t low = kelcg_readBits(data, bitOffset + bitLen - 8, 8);
    return static_cast<std::uint16_t>((high << 8) | low);
}

inline std::uint32_t read32(const std::uint8_t* data, std::uint32_t bitOffset, std::uint8_t bitLen) {
    const int bytes = bitLen < 25 ? 2 : 3;  // whole 8-bit reads after the top part
    const std::uint8_t topLen = static_cast<std::uint8_t>(bitLen - 8 * bytes);
    std::uint32_t value = kelcg_readBits(data, bitOffset, topLen);
    std::uint32_t pos = bitOffset + topLen;
    for (int i = 0; i < bytes; ++i, pos += 8) value = (value << 8) | kelcg_readBits(data, pos, 8);
    return value;
}

inline void checkWidth(std::uint8_t bitLen, std::uint8_t above, const char* aboveText, std::uint8_t atMost,
                       const char* atMostText) {
    KELCG_ASSERT(bitLen > above, aboveText);
    KELCG_ASSERT(bitLen <= atMost, atMostText);
}

}  // namespace

// entry n = number of set bits of n
const std::uint8_t kelcg_popCountTable[256] = {
#define KELCG_B2(n) n, n + 1, n + 1, n + 2
#define KELCG_B4(n) KELCG_B2(n), KELCG_B2(n + 1), KELCG_B2(n + 1), KELCG_B2(n + 2)
#define KELCG_B6(n) KELCG_B4(n), KELCG_B4(n + 1), KELCG_B4(n + 1), KELCG_B4(n + 2)
    KELCG_B6(0), KELCG_B6(1), KELCG_B6(1), KELCG_B6(2)
#undef KELCG_B6
#undef KELCG_B4
#undef KELCG_B2
};

void kelcg_assertFailed(const char* file, long line, const char* expression) {
    std::printf("%s:%ld: Assertion failed '%s'\n", file, line, expression);
    std::fflush(stdout);
    std::exit(1);
}

std::uint8_t kelcg_readBits(const std::uint8_t* data, std::uint32_t bitOffset, std::uint8_t bitLen) {
    if (bitLen == 0) return 0;
    const std::uint8_t* p = data + bitOffset / 8;
    const unsigned shift = bitOffset % 8;
    unsigned window = static_cast<unsigned>(p[0]) << 8;
    if (shift + bitLen > 8) window |= p[1];
    return static_cast<std::uint8_t>((window >> (16 - shift - bitLen)) & ((1u << bitLen) - 1u));
}

void kelcg_getBits8(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::uint8_t* out) {
    kelcg_getUInt8(data, dataSize, bitOffset, bitLen, out);
}

void kelcg_getUInt8(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::uint8_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    // A wider field keeps its last 8 bits, as the 8-bit output would.
    if (bitLen > 8) {
        bitOffset += bitLen - 8u;
        bitLen = 8;
    }
    *out = kelcg_readBits(data, bitOffset, bitLen);
}

void kelcg_getInt8(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                   std::uint8_t bitLen, std::int8_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    checkWidth(bitLen, 0, "bit_len > 0", 8, "bit_len <= 8");
    *out = static_cast<std::int8_t>(signExtend(kelcg_readBits(data, bitOffset, bitLen), bitLen, 8));
}

void kelcg_getChar(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                   std::uint8_t bitLen, char* out) {
    std::int8_t value;
    kelcg_getInt8(data, dataSize, bitOffset, bitLen, &value);
    *out = static_cast<char>(value);
}

void kelcg_getUInt16(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                     std::uint8_t bitLen, std::uint16_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    checkWidth(bitLen, 8, "bit_len > 8", 16, "bit_len <= 16");
    *out = read16(data, bitOffset, bitLen);
}

void kelcg_getInt16(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::int16_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    checkWidth(bitLen, 8, "bit_len > 8", 16, "bit_len <= 16");
    *out = static_cast<std::int16_t>(signExtend(read16(data, bitOffset, bitLen), bitLen, 16));
}

void kelcg_getUInt32(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                     std::uint8_t bitLen, std::uint32_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    checkWidth(bitLen, 16, "bit_len > 16", 32, "bit_len <= 32");
    *out = read32(data, bitOffset, bitLen);
}

void kelcg_getInt32(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::int32_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    checkWidth(bitLen, 16, "bit_len > 16", 32, "bit_len <= 32");
    *out = static_cast<std::int32_t>(signExtend(read32(data, bitOffset, bitLen), bitLen, 32));
}

void kelcg_getUInt64(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                     std::uint8_t bitLen, std::uint64_t* out) {
    checkBounds(dataSize, bitOffset, bitLen);
    checkWidth(bitLen, 32, "bit_len > 32", 64, "bit_len <= 64");
    const std::uint8_t highLen = static_cast<std::uint8_t>(bitLen - 32);
    std::uint64_t high;
    if (highLen <= 8) {
        std::uint8_t v;
        kelcg_getUInt8(data, dataSize, bitOffset, highLen, &v);
        high = v;
    } else if (highLen <= 16) {
        std::uint16_t v;
        kelcg_getUInt16(data, dataSize, bitOffset, highLen, &v);
        high = v;
    } else {
        std::uint32_t v;
        kelcg_getUInt32(data, dataSize, bitOffset, highLen, &v);
        high = v;
    }
    std::uint32_t low;
    kelcg_getUInt32(data, dataSize, bitOffset + highLen, 32, &low);
    *out = (high << 32) | low;
}

void kelcg_getInt64(const std::uint8_t* data, std::uint16_t dataSize, std::uint32_t bitOffset,
                    std::uint8_t bitLen, std::int64_t* out) {
    std::uint64_t value;
    kelcg_getUInt64(data, dataSize, bitOffset, bitLen, &value);
    *out = static_cast<std::int64_t>(signExtend(value, bitLen, 64));
}

std::uint8_t kelcg_countBits(const std::uint8_t* data, std::uint16_t n) {
    std::uint8_t count = 0;
    for (std::uint16_t i = 0; i < n; ++i)
        count = static_cast<std::uint8_t>(count + kelcg_popCountTable[data[i]]);
    return count;
}

std::uint8_t kelcg_countBits32(std::uint32_t value) {
    return static_cast<std::uint8_t>(
        kelcg_popCountTable[value & 0xFF] + kelcg_popCountTable[(value >> 8) & 0xFF] +
        kelcg_popCountTable[(value >> 16) & 0xFF] + kelcg_popCountTable[value >> 24]);
}

std::uint8_t kelcg_countBits64(std::uint64_t value) {
    return static_cast<std::uint8_t>(kelcg_countBits32(static_cast<std::uint32_t>(value)) +
                                     kelcg_countBits32(static_cast<std::uint32_t>(value >> 32)));
}

std::uint16_t kelcg_fill(std::uint8_t* buffer, std::uint8_t value, std::uint16_t n) {
    if (n == 0) return 0;
    std::memset(buffer, value, n);
    return static_cast<std::uint16_t>(value * 257u);
}
