// Byte-order accessors: each reads and writes the bytes the little-endian or
// network-order layout puts at each position, at any alignment.
#include "engine/runtime/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Bytes 01 02 ... 09 at an odd offset, so every accessor reads unaligned.
struct Buffer {
    std::uint8_t bytes[16] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    const std::uint8_t* at() const { return bytes + 1; }
};

TEST(ByteOrder, LittleEndianReadsTakeTheFirstByteAsLeastSignificant) {
    const Buffer b;
    EXPECT_EQ(Le_getU8(b.at()), 0x01u);
    EXPECT_EQ(Le_getU16(b.at()), 0x0201u);
    EXPECT_EQ(Le_getU32(b.at()), 0x04030201u);
    EXPECT_EQ(Le_getU64(b.at()), 0x0807060504030201ull);
    const std::uint8_t negative[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Le_getI8(negative), -2);
    EXPECT_EQ(Le_getI16(negative), -2);
    EXPECT_EQ(Le_getI32(negative), -2);
    EXPECT_EQ(Le_getI64(negative), -2);
}

TEST(ByteOrder, BigEndianReadsTakeTheFirstByteAsMostSignificant) {
    const Buffer b;
    EXPECT_EQ(Be_getU16(b.at()), 0x0102u);
    EXPECT_EQ(Be_getU32(b.at()), 0x01020304u);
    // SQLite file header: page size 4,096 at bytes 16-17, version 3,045,001 at 96.
    const std::uint8_t pageSize[2] = {0x10, 0x00};
    const std::uint8_t version[4] = {0x00, 0x2E, 0x76, 0x89};
    EXPECT_EQ(Be_getU16(pageSize), 4096u);
    EXPECT_EQ(Be_getU32(version), 3045001u);
    const std::uint8_t high[4] = {0xFF, 0xFE, 0xFD, 0xFC};
    EXPECT_EQ(Be_getU16(high), 0xFFFEu);
    EXPECT_EQ(Be_getU32(high), 0xFFFEFDFCu);
}

TEST(ByteOrder, LittleEndianWritesPutTheLeastSignificantByteFirst) {
    std::uint8_t out[10] = {};
    Le_putU16(out + 1, 0xA1B2);
    EXPECT_EQ(out[1], 0xB2);
    EXPECT_EQ(out[2], 0xA1);
    Le_putU32(out + 1, 0xA1B2C3D4u);
    const std::uint8_t u32[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[1 + i], u32[i]) << i;
    Le_putU64(out + 1, 0x0102030405060708ull);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[1 + i], 8 - i) << i;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9], 0);
    Le_putI32(out, -2);
    EXPECT_EQ(Le_getU32(out), 0xFFFFFFFEu);
}

TEST(ByteOrder, FloatsTravelAsTheirIeeeBits) {
    // 1.5f = 0x3FC00000, 1.5 = 0x3FF8000000000000 (IEEE 754 binary32 / binary64).
    const std::uint8_t f32[4] = {0x00, 0x00, 0xC0, 0x3F};
    const std::uint8_t f64[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(Le_getF32(f32), 1.5f);
    EXPECT_EQ(Le_getF64(f64), 1.5);
    std::uint8_t out[9] = {};
    Le_putF64(out + 1, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(Le_getU64(out + 1), 0xFFF0000000000000ull);
    Le_putF32(out + 1, 1.5f);
    EXPECT_EQ(Le_getU32(out + 1), 0x3FC00000u);
}

}  // namespace
