// Bit-field readers of the generated codecs: MSB-first fields of every width
// class with and without sign extension, the bounds and width assertions
// that end the process, population counts and the byte fill. Expected
// values were worked out with a small python3 program slicing the bit string
// of the buffer.
#include "engine/runtime/kelcg_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/regex_literal.h"

namespace {

// A_5 3C F0 0F 80 01 FF 00 12 34 56 78
const std::uint8_t kBuf[] = {0xA5, 0x3C, 0xF0, 0x0F, 0x80, 0x01, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78};
// The table is 12 bytes, so valid bit positions run from 0 to 95 and a field may end at 96 at
// most. The readers take this size in bytes and a field's offset and length in bits.
constexpr std::uint16_t kSize = sizeof kBuf;

// One field of kBuf with both readings of the same bits. The offset counts from the most
// significant bit of byte 0. The signed value is the unsigned one minus 2^length when the field's
// first bit is 1, otherwise the two are equal: offset 0 length 3 is 101, so 5 and 5 - 8 = -3. The
// expected values are 64 bits wide so that one struct serves the tables of all four width classes.
struct FieldCase {
    std::uint32_t offset;
    std::uint8_t length;
    std::uint64_t unsignedValue;
    std::int64_t signedValue;
};

// clang-format off
const FieldCase k8[] = {
    {0, 3, 0x5, -3}, {0, 8, 0xA5, -91}, {4, 8, 0x53, 83}, {5, 1, 0x1, -1}, {1, 7, 0x25, 37}, {3, 5, 0x5, 5},
};
// Widths 9 to 16. Offset 12 length 15 touches three bytes: 1100 from 0x3C, all of 0xF0 and the top
// 000 of 0x0F give 0x6780 = 26496, and 26496 - 32768 = -6272.
const FieldCase k16[] = {
    {4, 12, 0x53C, 1340}, {0, 16, 0xA53C, -23236}, {7, 9, 0x13C, -196}, {12, 15, 0x6780, -6272},
    {8, 9, 0x79, 121}, {16, 16, 0xF00F, -4081},
};
// Widths 17 to 32. Offset 13 length 31 covers bits 13 to 43, which lie in five bytes, so a single
// four-byte load could not hold the field.
const FieldCase k32[] = {
    {3, 17, 0x53CF, 21455}, {9, 24, 0x79E01F, 7987231}, {2, 25, 0x129E780, -14030976},
    {13, 31, 0x4F00F800, -822020096}, {0, 32, 0xA53CF00F, -1522733041}, {32, 32, 0x8001FF00, -2147352832},
};
// Widths 33 to 64. Offset 28 length 64 starts in the low half of byte 3 and ends in the high half
// of byte 11, nine bytes for a 64-bit result. Offset 1 length 63 begins with a 0 bit, so both
// readings agree.
const FieldCase k64[] = {
    {17, 33, 0x1C03E0007ull, -1069678585}, {5, 40, 0xA79E01F000ull, -379601162240},
    {11, 48, 0xE7807C000FF8ull, -26935954501640}, {1, 63, 0x253CF00F8001FF00ull, 2683283427368763136},
    {0, 64, 0xA53CF00F8001FF00ull, -6540088609486012672}, {28, 64, 0xF8001FF001234567ull, -576425636631722649},
};
// clang-format on

std::string caseName(const FieldCase& c) {
    return "offset " + std::to_string(c.offset) + " length " + std::to_string(c.length);
}

// Expected last line of a codec assertion.
std::string assertionLine(const std::string& expression) {
    // The file name is left open and the line number may be any digits, so edits to the codec
    // source do not break the match. The expression holds parentheses and a plus sign, which a
    // regular expression would otherwise treat as operators.
    return ":[0-9]+: " + kel::test::regexLiteral("Assertion failed '" + expression + "'") + "\n$";
}

// Compared character for character with the printed assertion, spacing included, so a reworded
// check in the readers needs the same change here.
const char* const kBoundsText = "(offset + bit_len) <= (UINT32) (data_size * 8)";

}  // namespace

TEST(KelcgReaders, EightBitFields) {
    for (const FieldCase& c : k8) {
        SCOPED_TRACE(caseName(c));
        std::uint8_t u = 0, b = 0;
        std::int8_t s = 0;
        char ch = 0;
        kelcg_getUInt8(kBuf, kSize, c.offset, c.length, &u);
        kelcg_getBits8(kBuf, kSize, c.offset, c.length, &b);
        kelcg_getInt8(kBuf, kSize, c.offset, c.length, &s);
        kelcg_getChar(kBuf, kSize, c.offset, c.length, &ch);
        EXPECT_EQ(u, c.unsignedValue);
        EXPECT_EQ(b, c.unsignedValue);
        // This reader takes no buffer size and returns the value directly, so the table itself
        // must keep its fields inside kBuf.
        EXPECT_EQ(kelcg_readBits(kBuf, c.offset, c.length), c.unsignedValue);
        EXPECT_EQ(s, c.signedValue);
        // Plain char is unsigned on some platforms, where -3 would compare as 253; the cast makes
        // the expectation the same on each.
        EXPECT_EQ(static_cast<signed char>(ch), c.signedValue);
    }
}

TEST(KelcgReaders, SixteenBitFields) {
    for (const FieldCase& c : k16) {
        SCOPED_TRACE(caseName(c));
        std::uint16_t u = 0;
        std::int16_t s = 0;
        kelcg_getUInt16(kBuf, kSize, c.offset, c.length, &u);
        kelcg_getInt16(kBuf, kSize, c.offset, c.length, &s);
        EXPECT_EQ(u, c.unsignedValue);
        EXPECT_EQ(s, c.signedValue);
    }
}

TEST(KelcgReaders, ThirtyTwoBitFields) {
    for (const FieldCase& c : k32) {
        SCOPED_TRACE(caseName(c));
        std::uint32_t u = 0;
        std::int32_t s = 0;
        kelcg_getUInt32(kBuf, kSize, c.offset, c.length, &u);
        kelcg_getInt32(kBuf, kSize, c.offset, c.length, &s);
        EXPECT_EQ(u, c.unsignedValue);
        EXPECT_EQ(s, c.signedValue);
    }
}

TEST(KelcgReaders, SixtyFourBitFields) {
    for (const FieldCase& c : k64) {
        SCOPED_TRACE(caseName(c));
        std::uint64_t u = 0;
        std::int64_t s = 0;
        kelcg_getUInt64(kBuf, kSize, c.offset, c.length, &u);
        kelcg_getInt64(kBuf, kSize, c.offset, c.length, &s);
        EXPECT_EQ(u, c.unsignedValue);
        EXPECT_EQ(s, c.signedValue);
    }
}

TEST(KelcgReaders, DocumentedSignExtensionCases) {
    // The top three bits are 101 and 011. Only the first has its sign bit set: 5 - 8 = -3 when
    // read signed and 5 unsigned, while 011 stays 3.
    const std::uint8_t b101[] = {0xA0}, b011[] = {0x60};
    std::int8_t s8 = 0;
    std::uint8_t u8 = 0;
    kelcg_getInt8(b101, 1, 0, 3, &s8);
    EXPECT_EQ(s8, -3);
    kelcg_getInt8(b011, 1, 0, 3, &s8);
    EXPECT_EQ(s8, 3);
    kelcg_getUInt8(b101, 1, 0, 3, &u8);
    EXPECT_EQ(u8, 5);

    // Twelve bits 1000 0000 0000 are 2048, and 2048 - 4096 = -2048, the lowest value of that
    // width.
    const std::uint8_t b800[] = {0x80, 0x00};
    std::int16_t s16 = 0;
    kelcg_getInt16(b800, 2, 0, 12, &s16);
    EXPECT_EQ(s16, -2048);

    const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF};
    std::int32_t s32 = 0;
    kelcg_getInt32(ones, 3, 0, 24, &s32);
    EXPECT_EQ(s32, -1);

    // A 1 followed by 37 zeros is 2^37, and 2^37 - 2^38 = -2^37. Five bytes hold 40 bits, so the
    // 38-bit field fits.
    const std::uint8_t top[] = {0x80, 0, 0, 0, 0};
    std::int64_t s64 = 0;
    kelcg_getInt64(top, 5, 0, 38, &s64);
    // The shifted 1 must be 64 bits wide, since a shift by 37 is undefined for a 32-bit int.
    EXPECT_EQ(s64, -(std::int64_t{1} << 37));
}

TEST(KelcgReaders, FieldEndingOnTheLastBitIsRead) {
    std::uint8_t u8 = 0;
    // 92 + 4 = 96 equals the size in bits, so the bound is inclusive; the field is the low half of
    // 0x78.
    kelcg_getUInt8(kBuf, kSize, kSize * 8 - 4, 4, &u8);
    EXPECT_EQ(u8, 0x8);
    std::uint32_t u32 = 0;
    kelcg_getUInt32(kBuf, kSize, kSize * 8 - 32, 32, &u32);
    EXPECT_EQ(u32, 0x12345678u);
}

TEST(KelcgReadersDeathTest, OneBitPastTheEndEndsTheProcess) {
    // 93 + 4 = 97, one more than the 96 bits available. The call runs in a child process whose
    // stderr is matched; dup2 sends stdout there too, so the message is found whichever stream it
    // is printed to.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::uint8_t u8;
            kelcg_getUInt8(kBuf, kSize, kSize * 8 - 3, 4, &u8);
        },
        ::testing::ExitedWithCode(1), assertionLine(kBoundsText));
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::uint64_t u64;
            kelcg_getUInt64(kBuf, kSize, kSize * 8 - 63, 64, &u64);
        },
        ::testing::ExitedWithCode(1), assertionLine(kBoundsText));
}

// 0xFFFFFFF8 + 16 is 2^32 + 8, which wraps to 8 in 32 bits and would satisfy a plain comparison
// with 96. The field must still be refused, with the same bounds text.
TEST(KelcgReadersDeathTest, CursorNearTheTopOfItsRangeDoesNotWrapPastTheCheck) {
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::uint16_t u16;
            kelcg_getUInt16(kBuf, kSize, 0xFFFFFFF8u, 16, &u16);
        },
        ::testing::ExitedWithCode(1), assertionLine(kBoundsText));
}

// Each case asks for a width one step outside a class: 1 to 8, 9 to 16, 17 to 32 and 33 to 64
// bits. Offset 0 keeps even the 65-bit request inside the 96 bits, so the width check is the one
// that fires and not the bounds check.
TEST(KelcgReadersDeathTest, WidthOutsideTheReadersClassEndsTheProcess) {
    struct WidthCase {
        const char* expression;
        // A plain function pointer is enough because the lambdas capture nothing; kBuf and kSize
        // have static storage.
        void (*read)();
    };
    const WidthCase cases[] = {
        {"bit_len > 0",
         [] {
             std::int8_t v;
             kelcg_getInt8(kBuf, kSize, 0, 0, &v);
         }},
        {"bit_len <= 8",
         [] {
             char v;
             kelcg_getChar(kBuf, kSize, 0, 9, &v);
         }},
        {"bit_len > 8",
         [] {
             std::uint16_t v;
             kelcg_getUInt16(kBuf, kSize, 0, 8, &v);
         }},
        {"bit_len <= 16",
         [] {
             std::int16_t v;
             kelcg_getInt16(kBuf, kSize, 0, 17, &v);
         }},
        {"bit_len > 16",
         [] {
             std::uint32_t v;
             kelcg_getUInt32(kBuf, kSize, 0, 16, &v);
         }},
        {"bit_len <= 32",
         [] {
             std::int32_t v;
             kelcg_getInt32(kBuf, kSize, 0, 33, &v);
         }},
        {"bit_len > 32",
         [] {
             std::uint64_t v;
             kelcg_getUInt64(kBuf, kSize, 0, 32, &v);
         }},
        {"bit_len <= 64",
         [] {
             std::int64_t v;
             kelcg_getInt64(kBuf, kSize, 0, 65, &v);
         }},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                c.read();
            },
            ::testing::ExitedWithCode(1), assertionLine(c.expression));
    }
}

TEST(KelcgReadersDeathTest, AssertFailedPrintsFileLineAndExpression) {
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            kelcg_assertFailed("codec.c", 42, "(*offset) >= loffset");
        },
        ::testing::ExitedWithCode(1), "^codec\\.c:42: Assertion failed '\\(\\*offset\\) >= loffset'\n$");
}

TEST(KelcgCounts, PopulationCounts) {
    EXPECT_EQ(kelcg_countBits64(~std::uint64_t{0}), 64);
    EXPECT_EQ(kelcg_countBits64(0), 0);
    EXPECT_EQ(kelcg_countBits64(0x8000000000000001ull), 2);
    EXPECT_EQ(kelcg_countBits32(0xFFFFFFFFu), 32);
    EXPECT_EQ(kelcg_countBits32(0x01020408u), 4);
    std::uint8_t ff[40];
    for (auto& b : ff) b = 0xFF;
    EXPECT_EQ(kelcg_countBits(ff, 40), 64);  // 320 modulo 256
    // Per byte the counts are 4, 4, 4, 4, 1, 1, 8, 0, 2, 3, 4, 4, which add up to 39.
    EXPECT_EQ(kelcg_countBits(kBuf, kSize), 39);
    for (int n = 0; n < 256; ++n) EXPECT_EQ(kelcg_popCountTable[n], __builtin_popcount(n)) << n;
}

TEST(KelcgCounts, FillSetsBytesAndReturnsTheDoubledValue) {
    std::uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
    // The result repeats the fill byte in both halves of a 16-bit value, while only the four
    // requested bytes change.
    EXPECT_EQ(kelcg_fill(buf, 0xAB, 4), 0xABAB);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[3], 0xAB);
    EXPECT_EQ(buf[4], 5);
    // A zero length writes nothing and returns 0, not 0x7F7F.
    EXPECT_EQ(kelcg_fill(buf, 0x7F, 0), 0);
    EXPECT_EQ(buf[0], 0xAB);
}
