// Qbn navigation-block decoders: raw pages into frames (signal types, page
// sides, the GLONASS string check), decoded blocks into messages (weeks,
// SBAS reference times, GLONASS almanac N_4, satellite checks) and every
// field of each decoded body in its record. Blocks are built at the body
// offsets of the Qbn navigation block layouts, written here as numbers.
#include "engine/navdecode/qbn_nav_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/navdecode/bds_nav_records.h"
#include "engine/navdecode/gal_nav_records.h"
#include "engine/navdecode/glo_nav_records.h"
#include "engine/navdecode/gps_nav_records.h"
#include "engine/navdecode/sbas_nav_records.h"
#include "tests/navdecode/glo_string_writer.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

namespace {

using navtest::Block;
using navtest::freshMessage;
using navtest::readAt;

// A raw-page block with the given SVID byte, crcPassed, Source and navigation words.
std::vector<std::uint8_t> rawPage(std::uint16_t number, std::uint8_t svid, std::uint8_t source,
                                  const std::vector<std::uint32_t>& words, std::uint8_t crcPassed = 1) {
    // The navigation words begin at body offset 12, so ten words make a body of 52 bytes. The size
    // must come from the word count, because put copies into the buffer without checking its
    // bounds.
    Block b(number, 12 + 4 * words.size());
    // TOW 345600000 ms is four full days into the week. Viterbi count 3, frequency number 9 and
    // channel byte 5 all differ, so a decoder that mixed up two neighbouring bytes would give a
    // wrong value in the frame.
    b.time(345600000, 2100).u8(6, svid).u8(7, crcPassed).u8(8, 3).u8(9, source).u8(10, 9).u8(11, 5);
    for (std::size_t i = 0; i < words.size(); ++i) b.u32(12 + 4 * i, words[i]);
    return b.finish();
}

// Each row builds one raw page, sends it through the common entry point with no message, and
// compares the whole frame. The decoder chosen by the block number must turn the SVID byte into
// engine numbering, split Source into signal type and page side, and supply the bit count itself,
// since the block has no field for it.
TEST(QbnRawPages, FieldsSignalTypesAndPageSides) {
    // The first five members are input for the block, and the rest are the values expected in the
    // frame. The label is added to each failure text, since all rows share one loop.
    struct Case {
        const char* what;
        std::uint16_t number;
        std::uint8_t svidByte;
        std::uint8_t source;
        unsigned words;
        std::uint8_t svid, kind, signalType, side, sbasTag, freqNr;
        std::uint16_t bits;
    };
    // Signal type is the low five bits of Source: 0x38 is 56, giving 24, and 0x34 is 52, giving
    // 20. Type 22 (AltBOC) is replaced by the component that carries the page, 21 for I/NAV and 20
    // for F/NAV, and marked by side 2. I/NAV on type 17 gives side 1. BeiDou and QZSS numbers move
    // up by 20, so 141 becomes 161 and 181 becomes 201.
    const Case cases[] = {
        {"GPS L1 C/A", 4017, 5, 0, 10, 5, 5, 0, 0, 0, 0, 320},
        {"GPS L2C", 4018, 5, 3, 10, 5, 6, 3, 0, 0, 0, 300},
        {"GPS L5", 4019, 5, 4, 10, 5, 7, 4, 0, 0, 0, 300},
        {"GEO L1, Source 0x38", 4020, 126, 0x38, 8, 126, 9, 24, 0, 40, 0, 250},
        {"I/NAV E5 AltBOC", 4023, 80, 22, 8, 80, 1, 21, 2, 0, 0, 234},
        {"I/NAV Source 0x31", 4023, 80, 0x31, 8, 80, 1, 17, 1, 0, 0, 234},
        {"I/NAV E5b side 0", 4023, 80, 21, 8, 80, 1, 21, 0, 0, 0, 234},
        {"F/NAV E5 AltBOC", 4022, 80, 22, 8, 80, 0, 20, 2, 0, 0, 244},
        {"F/NAV E5a", 4022, 80, 0x34, 8, 80, 0, 20, 0, 0, 0, 244},
        {"Galileo C/NAV", 4024, 80, 19, 16, 80, 2, 19, 0, 0, 0, 492},
        {"GLONASS, Qbn 62 is SVID 68", 4026, 62, 8, 3, 68, 11, 8, 0, 0, 9, 85},
        {"BeiDou, Qbn 141 is C01", 4047, 141, 28, 10, 161, 14, 28, 0, 0, 0, 300},
        {"QZSS L1 C/A, Qbn 181", 4066, 181, 6, 10, 201, 17, 6, 0, 0, 9, 320},
        {"QZSS L2C", 4067, 187, 7, 10, 207, 18, 7, 0, 0, 9, 300},
        {"QZSS L5", 4068, 187, 26, 10, 207, 19, 26, 0, 0, 9, 300},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> words;
        // The multiples differ from each other, the largest being 0x10203040 for word 16, so a
        // word copied to the wrong index is noticed.
        for (unsigned i = 0; i < c.words; ++i) words.push_back(0x01020304u * (i + 1));
        // The GLONASS string here is all zero, which passes its check.
        if (c.number == 4026) words.assign(3, 0);
        const auto block = rawPage(c.number, c.svidByte, c.source, words);
        // The frame starts at zero, so a field the decoder leaves alone reads as 0 and not as a
        // value from the previous row.
        SatNavRawFrame f{};
        // This has to be an ASSERT: when the block is refused there is no frame to compare, and
        // the checks below would only add noise.
        ASSERT_EQ(QbnNavDecoder_decode(block.data(), &f, nullptr), 1) << c.what;
        EXPECT_EQ(f.TOW, 345600000u) << c.what;
        EXPECT_EQ(f.WNc, 2100) << c.what;
        EXPECT_EQ(f.SVID, c.svid) << c.what;
        EXPECT_EQ(f.frameKind, c.kind) << c.what;
        EXPECT_EQ(f.signalType, c.signalType) << c.what;
        EXPECT_EQ(f.galSide, c.side) << c.what;
        EXPECT_EQ(f.sbasTag, c.sbasTag) << c.what;
        // Every block carries 9 here, but only the GLONASS and QZSS rows expect it in the frame;
        // for the other systems the decoder must leave 0.
        EXPECT_EQ(f.freqNr, c.freqNr) << c.what;
        EXPECT_EQ(f.bitCount, c.bits) << c.what;
        EXPECT_EQ(f.crcPassed, 1) << c.what;
        EXPECT_EQ(f.viterbiCount, 3) << c.what;
        // The block stores the channel plus one, so byte 5 becomes channel 4.
        EXPECT_EQ(f.rxChannel, 4) << c.what;
        // Whole words are compared, including the bits after bitCount. An I/NAV page has 234 bits
        // in 8 words, so the last 22 bits of word 7 must be copied unchanged too.
        for (unsigned i = 0; i < c.words; ++i) EXPECT_EQ(f.navBits[i], words[i]) << c.what << " word " << i;
    }
}

// The range depends on the block number and not on the byte alone. Byte 141 is a valid BeiDou
// satellite in block 4047 but is refused in the QZSS block 4066, and 181 is the reverse. The same
// holds at the edges: 187 is accepted in QZSS block 4067 and 188 is not.
TEST(QbnRawPages, SatelliteOutOfRangeGivesNothing) {
    struct Case {
        std::uint16_t number;
        std::uint8_t svidByte;
    };
    // Each pair is a block number and a raw SVID byte which that block must not accept, some just
    // outside a range (GPS 33, Galileo 70, QZSS 188) and some belonging to another system.
    const Case cases[] = {{4017, 33},  {4020, 119}, {4023, 70}, {4026, 0},
                          {4047, 181}, {4066, 141}, {4067, 188}};
    for (const Case& c : cases) {
        // Ten words are at least as many as any of these blocks needs, so one size serves all rows
        // and the refusal does not come from a short body.
        const auto block = rawPage(c.number, c.svidByte, 0, std::vector<std::uint32_t>(10, 0));
        SatNavRawFrame f{};
        EXPECT_EQ(QbnNavDecoder_decode(block.data(), &f, nullptr), 0) << c.number << " " << int(c.svidByte);
    }
}

// Block 5898 has a shorter start than the other raw pages: its words follow at offset 8, with no
// Source, Viterbi count or channel bytes. The decoder therefore has to fill those frame fields
// with constants, and these are what the test pins down.
TEST(QbnRawPages, GeoRawFrameGetsFixedValues) {
    // 8 bytes of time and satellite plus 8 words of 4 bytes give the 40-byte body.
    Block b(5898, 40);
    b.time(1000, 2100).u8(6, 200);  // Qbn 200 is SBAS PRN 143
    // The low digits hold the word index. If the words were read from offset 12, as in the other
    // raw pages, word 0 would come out as 0xA0000001.
    for (int i = 0; i < 8; ++i) b.u32(8 + 4 * i, 0xA0000000u + static_cast<std::uint32_t>(i));
    const auto block = b.finish();
    SatNavRawFrame f{};
    // The decoder is called directly here, not through QbnNavDecoder_decode, so this test does not
    // cover the dispatch of block 5898.
    ASSERT_EQ(decodeQbnGeoRaw(block.data(), &f), 1);
    EXPECT_EQ(f.SVID, 143);
    // Kind 9, 250 bits and tag 40 are the same as for block 4020 above, so later stages can treat
    // both sources of SBAS pages alike.
    EXPECT_EQ(f.frameKind, 9);
    EXPECT_EQ(f.bitCount, 250);
    // The block has no check result to pass on; the frame is marked as passed.
    EXPECT_EQ(f.crcPassed, 1);
    EXPECT_EQ(f.sbasTag, 40);
    // Channel 1 and signal type 0 are constants as well, and no channel offset is taken off.
    EXPECT_EQ(f.rxChannel, 1);
    EXPECT_EQ(f.signalType, 0);
    // Word 7 lies at body offset 36, the last four bytes, so this also confirms that all eight
    // words were read.
    EXPECT_EQ(f.navBits[7], 0xA0000007u);
}

// A GLONASS string of random data bits with its check bits (GLONASS ICD 5.1
// section 4.7, glo_string_writer.h).
std::array<std::uint32_t, 3> gloStringWithCheckBits(std::uint64_t seed) {
    // The array has 86 entries so that an index equals the GLONASS bit number, 1 to 85; entry 0
    // has no bit. Bits 1 to 8 stay zero until the check bits are set.
    int b[86] = {};
    std::uint64_t x = seed;
    for (int i = 9; i <= 84; ++i) {
        // A linear congruential generator modulo 2 to the 64; the unsigned overflow is defined and
        // intended. The same seed gives the same string on every platform, so a failure can be
        // repeated from the seed in its message.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // Bit 40 is taken because the low bits of such a generator repeat after very short
        // periods; the lowest one merely alternates.
        b[i] = static_cast<int>((x >> 40) & 1);
    }
    b[85] = 0;  // idle bit
    // The check bits depend on the other bits, so this must come after the data bits and the idle
    // bit have their final values.
    glotest::setCheckBits(b);
    return glotest::frameOf(b);
}

// The check must accept an intact string and notice any single wrong bit. A failed check is
// reported only in crcPassed: the decoder still returns 1, and callers must look at that field
// before they use the bits.
TEST(QbnRawPages, GlonassStringCheck) {
    for (std::uint64_t seed : {1ull, 2ull, 77ull}) {
        const auto words = gloStringWithCheckBits(seed);
        const std::vector<std::uint32_t> good(words.begin(), words.end());
        SatNavRawFrame f{};
        // rawPage marks the block as passed by default, which is needed here because the string
        // check runs only for such blocks. The temporary vector lives until the end of the
        // statement, so its data pointer is valid during the call.
        ASSERT_EQ(decodeQbnGloRawCA(rawPage(4026, 40, 8, good).data(), &f), 1);
        EXPECT_EQ(f.crcPassed, 1) << "seed " << seed;
        // Only the 85 bits of the string are flipped. Three words hold 96 bits, and the last 11
        // are not part of it. The flips include the idle bit and the check bits themselves.
        for (int k = 0; k < 85; ++k) {
            std::vector<std::uint32_t> bad = good;
            // Bit 0 is the most significant bit of word 0. For k = 33 this is word 1 and a shift
            // of 30, the second bit from the top.
            bad[k / 32] ^= 1u << (31 - k % 32);
            ASSERT_EQ(decodeQbnGloRawCA(rawPage(4026, 40, 8, bad).data(), &f), 1);
            EXPECT_EQ(f.crcPassed, 0) << "seed " << seed << " flipped bit " << k;
        }
        // A block that already failed its check is not tested and stays failed.
        ASSERT_EQ(decodeQbnGloRawCA(rawPage(4026, 40, 8, good, 0).data(), &f), 1);
        // The words are intact here, so a decoder that replaced the block's own result with that
        // of the string check would give 1.
        EXPECT_EQ(f.crcPassed, 0);
    }
}

// GPSNav body with the fields the checks read.
Block gpsNavBlock(std::uint16_t number, std::uint8_t prn, std::uint16_t wnc, std::uint16_t wtoc,
                  std::uint16_t wtoe) {
    Block b(number, 132);
    // IODC at 14 and the two IODE bytes at 16 and 17 all get 90, so the block describes one
    // consistent data set.
    b.time(345600000, wnc).u8(6, prn).u16(14, 90).u8(16, 90).u8(17, 90);
    // The weeks are written as given, so a caller can pass values that do not fit ten bits. The
    // 5153.6 at offset 72 is the square root of the semi-major axis; squared it is about 26,560
    // km, a normal GPS orbit.
    b.u16(128, wtoc).u16(130, wtoe).f64(72, 5153.6);
    return b;
}

// Ten-bit weeks repeat every 1024 weeks, so the decoder needs the block's receive week to choose
// the right cycle, and it refuses GPS blocks for which that can't be done. The table holds both
// the extension and the refusals.
TEST(QbnDecodedBlocks, GpsAndQzssNavWeeks) {
    struct Case {
        const char* what;
        std::uint16_t number;
        std::uint8_t prn;
        std::uint16_t wnc, wtoc, wtoe;
        std::int32_t count;
        std::uint16_t fullToc, fullToe;
    };
    // 2100 is 2 x 1024 + 52, so week 52 becomes 2100 and 53 becomes 2101. At WNc 2048 week 1023
    // must become 2047, one week back, and not 3071 in the current cycle. GPS needs a WNc of at
    // least 1024 and a block week of at most 1023; the QZSS row passes with WNc 900.
    const Case cases[] = {
        {"weeks 52 and 53 at WNc 2100", 5891, 5, 2100, 52, 53, 140, 2100, 2101},
        {"WNc 1023 gives nothing", 5891, 5, 1023, 52, 53, 0, 0, 0},
        {"block week 1024 gives nothing", 5891, 5, 2100, 1024, 53, 0, 0, 0},
        {"week 1023 at WNc 2048 is 2047", 5891, 5, 2048, 1023, 0, 140, 2047, 2048},
        {"PRN 33 gives nothing", 5891, 33, 2100, 52, 53, 0, 0, 0},
        {"QZSS checks only the satellite", 4095, 183, 900, 900, 901, 140, 900, 901},
        {"QZSS Qbn 190 gives nothing", 4095, 190, 2100, 52, 52, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto m = freshMessage();
        const auto block = gpsNavBlock(c.number, c.prn, c.wnc, c.wtoc, c.wtoe).finish();
        // 140 is the 132-byte record plus 8. Four of these bytes stand in the payload before the
        // record.
        ASSERT_EQ(QbnNavDecoder_decode(block.data(), nullptr, m.get()), c.count) << c.what;
        // For a refused block only the return value matters; the message contents are not looked
        // at.
        if (c.count == 0) continue;
        // The system is in the top byte of the ID: 1 for GPS and 7 for QZSS, with the same low
        // part for the same kind of message.
        EXPECT_EQ(m->id, c.number == 5891 ? 0x01000001u : 0x07000001u) << c.what;
        EXPECT_EQ(m->payload[0], 1) << c.what;
        // The record follows four bytes whose first is the 1 checked above. Inside the record the
        // fields keep their offsets from the block body, so 128, 130 and 72 are the same numbers
        // as in gpsNavBlock.
        const std::uint8_t* rec = m->payload + 4;
        EXPECT_EQ(readAt<std::uint16_t>(rec + 128), c.fullToc) << c.what;
        EXPECT_EQ(readAt<std::uint16_t>(rec + 130), c.fullToe) << c.what;
        // Exact comparison is right for this double, because the value is carried over and not
        // computed.
        EXPECT_EQ(readAt<double>(rec + 72), 5153.6) << c.what;
    }
}

// Ionosphere and UTC data hold for the whole system, so a satellite number of 0 is allowed there,
// while an almanac belongs to one satellite and needs a real number. The blocks also differ on
// 255: UTC accepts it and stores 0, ionosphere refuses it.
TEST(QbnDecodedBlocks, GpsIonAndUtcAcceptSatelliteZero) {
    struct Case {
        std::uint16_t number;
        std::uint8_t prn;
        std::int32_t count;
        std::uint8_t svid;
    };
    const Case cases[] = {{5893, 0, 44, 0},   {5893, 255, 0, 0}, {5893, 7, 44, 7}, {5894, 0, 36, 0},
                          {5894, 255, 36, 0}, {5894, 40, 0, 0},  {5892, 0, 0, 0},  {5892, 32, 1672, 32}};
    for (const Case& c : cases) {
        // Each block number has its own body size: 52 for the almanac, 40 for ionosphere and 32
        // for UTC.
        Block b(c.number, c.number == 5892 ? 52 : c.number == 5893 ? 40 : 32);
        b.time(1000, 2100).u8(6, c.prn);
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), c.count)
            << c.number << " " << int(c.prn);
        // Ionosphere and UTC messages have no leading bytes: the record starts at payload 0, so
        // its satellite byte is at 6.
        if (c.count == 44 || c.count == 36) {
            EXPECT_EQ(m->payload[6], c.svid);
        }
        // The almanac record comes after four bytes, so the same field is at 10. The count 1672
        // equals 8 + 32 x 52, far more than the single almanac in the block.
        if (c.count == 1672) {
            EXPECT_EQ(m->payload[4 + 6], c.svid);
        }
    }
}

// Which Source values are valid depends on the block. 2 is I/NAV and 16 is F/NAV; 18 is accepted
// for the almanac only, and refused for navigation and ionosphere data. IODnav is a ten-bit
// number, so 1024 is the first value that must be refused.
TEST(QbnDecodedBlocks, GalileoSourceAndIssueChecks) {
    struct Case {
        const char* what;
        std::uint16_t number;
        std::size_t size;
        std::uint8_t source;
        std::uint16_t iodnav;
        std::int32_t count;
    };
    const Case cases[] = {
        {"GALNav I/NAV", 4002, 144, 2, 100, 152},      {"GALNav F/NAV", 4002, 144, 16, 100, 152},
        {"GALNav IODnav 1024", 4002, 144, 2, 1024, 0}, {"GALNav Source 18", 4002, 144, 18, 100, 0},
        {"GALAlm Source 18", 4003, 56, 18, 0, 2024},   {"GALAlm Source 3", 4003, 56, 3, 0, 0},
        {"GALIon Source 18", 4030, 24, 18, 0, 0},      {"GALUtc Source 16", 4031, 32, 16, 0, 36},
        {"GALGstGps Source 2", 4032, 24, 2, 0, 28},
    };
    for (const Case& c : cases) {
        Block b(c.number, c.size);
        b.time(1000, 2100).u8(6, 80).u8(7, c.source);
        // Offset 120 exists only in the 144-byte navigation body. In the other blocks, of 24 to 56
        // bytes, this write would go past the end of the buffer.
        if (c.number == 4002) b.u16(120, c.iodnav);
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), c.count) << c.what;
    }
}

TEST(QbnDecodedBlocks, GlonassNavAlmanacAndTime) {
    // GLONav: ten-bit week extended against WNc; only slots 38-67.
    {
        Block b(4004, 88);
        // 2100 % 1024 is 52, the ten-bit week as the block holds it; the decoder has to restore
        // 2100.
        b.time(1000, 2100).u8(6, 45).u16(72, 2100 % 1024).u16(78, 600);
        auto m = freshMessage();
        // 156 is 64 bytes in front of the record, the 88-byte record and 4 more. GLONASS
        // navigation is the only message in these tests with so long a part before its record.
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 156);
        EXPECT_EQ(m->id, 0x05000002u);
        EXPECT_EQ(m->payload[0], 1);
        // The two bytes at payload 2 are set to 0xFFFF although the message was cleared, so the
        // decoder must write them itself.
        EXPECT_EQ(readAt<std::uint16_t>(m->payload + 2), 0xFFFF);
        EXPECT_EQ(m->payload[64 + 6], 45);
        EXPECT_EQ(readAt<std::uint16_t>(m->payload + 64 + 72), 2100);
        EXPECT_EQ(readAt<std::uint16_t>(m->payload + 64 + 78), 600);
    }
    for (std::uint8_t svidByte : {std::uint8_t{62}, std::uint8_t{37}}) {  // SVID 68 and no GLONASS
        Block b(4004, 88);
        // The week is valid in both rounds, so the refusal can only come from the satellite byte.
        // The raw page block accepts 62 and turns it into 68, but navigation data without a known
        // slot is refused.
        b.time(1000, 2100).u8(6, svidByte).u16(72, 52);
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 0);
    }
    // GLOAlm N_4 of a GLONASS-M satellite: round((7 (WNc - 834) - N) / 1461 + 1).
    struct Case {
        std::uint8_t m, n4;
        std::int16_t n;
        std::uint16_t wnc;
        std::uint8_t expected;
    };
    // First row: 7 x (2000 - 834) - 100 = 8062, divided by 1461 is 5.52, plus 1 is 6.52, rounded
    // to 7. Last row: 1456 - 1461 = -5 gives 0.997, which rounds to 1 where cutting off would give
    // 0. An N_4 that is already 3 is kept, and a satellite with M = 0 keeps its 0.
    const Case cases[] = {
        {1, 0, 100, 2000, 7}, {1, 3, 100, 2000, 3}, {0, 0, 100, 2000, 0}, {1, 0, 1461, 1042, 1}};
    for (const Case& c : cases) {
        Block b(4005, 52);
        // N is a signed 16-bit day number at 46; M and N_4 are the bytes at 48 and 49. The receive
        // week is part of the case because N_4 is worked out from it.
        b.time(1000, c.wnc).u8(6, 40).put<std::int16_t>(46, c.n).u8(48, c.m).u8(49, c.n4);
        auto msg = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, msg.get()), 1568);
        EXPECT_EQ(msg->payload[4 + 49], c.expected) << int(c.m) << " " << c.n << " " << c.wnc;
    }
    Block t(4036, 32);
    t.time(1000, 2100).u8(6, 63);
    auto msg = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(t.finish().data(), nullptr, msg.get()), 36);
    // Qbn numbering leaves 62 for a satellite of unknown slot, so the numbers above it are one too
    // high and 63 becomes 62. The time record starts at payload 0, hence index 6.
    EXPECT_EQ(msg->payload[6], 62);
}

// BeiDou week 0 is GPS week 1356, so 744 becomes 2100 and 745 becomes 2101. WNc in the block is
// already a GPS week and must not be shifted.
TEST(QbnDecodedBlocks, BeiDouWeeksBecomeGpsWeeks) {
    Block b(4081, 132);
    b.time(1000, 2100).u8(6, 150).u16(128, 744).u16(130, 745);
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 140);
    EXPECT_EQ(m->payload[4 + 6], 170);
    EXPECT_EQ(readAt<std::uint16_t>(m->payload + 4 + 128), 2100);
    EXPECT_EQ(readAt<std::uint16_t>(m->payload + 4 + 130), 2101);
}

// The block gives t0 as seconds of a day without saying which day. The decoder picks the day that
// puts t0 closest to the receive time and stores seconds since the start of GPS time.
TEST(QbnDecodedBlocks, GeoNavReferenceTimeBecomesAbsolute) {
    struct Case {
        std::uint16_t wnc;
        std::uint32_t towMs, t0, expected;
    };
    // First row: 2000 x 604800 + 86400 + 100 = 1209686500, on the second day of the week. In the
    // second row t0 on the same day would be 82,784 s ahead of reception, so it belongs to the day
    // before: 86384 - 86400 = -16 s from the start of the week.
    const Case cases[] = {
        {2000, 86400000, 100, 1209686500u},
        // t0 late in the previous day: 2000 weeks + 3,600 s, t0 86,384 s of day.
        {2000, 3600000, 86384, 2000u * 604800u - 16u},
        {2000, 0, 0, 2000u * 604800u},
    };
    for (const Case& c : cases) {
        Block b(5896, 96);
        b.time(c.towMs, c.wnc).u8(6, 124).u32(12, c.t0);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 104);
        EXPECT_EQ(m->id, 0x02000006u);
        EXPECT_EQ(readAt<std::uint32_t>(m->payload + 4 + 12), c.expected) << c.t0;
    }
}

// --- every field of each decoded body, written at its offset ----------------
//
// The blocks below are built field by field at the body offsets of the Qbn
// navigation block layouts, typed here as numbers; the decoded record is then
// read through the engine's record type by field name. A record field at
// another offset, or of another width, reads another field's value.

// Values that tell their offset apart.
float f32At(unsigned o) { return static_cast<float>(o) + 0.5f; }
// The minus sign and the quarter separate these from the 32-bit values, which are positive and end
// in a half. Both fractions are exact in binary, so the comparisons need no tolerance.
double f64At(unsigned o) { return -static_cast<double>(o) - 0.25; }
// Above 65535, so that a field read with only 16 bits shows: offset 24 gives 70024, whose low half
// is 4488.
std::uint32_t u32At(unsigned o) { return 70000u + o; }
// Above 255 for the same reason: offset 14 gives 3014, whose low byte is 198. It is also above
// 1023, so it can't be used for a week or issue field that must fit ten bits.
std::uint16_t u16At(unsigned o) { return static_cast<std::uint16_t>(3000 + o); }
// Fits a byte up to offset 155; the highest offset used below is 140, which gives 240.
std::uint8_t u8At(unsigned o) { return static_cast<std::uint8_t>(100 + o); }

// Writes the fields at the listed body offsets with the values above.
struct Fields {
    // Only a reference: the writes go straight into the caller's block, which must outlive this
    // object. The tests use it as a temporary within one statement.
    Block& b;
    Fields& f32(std::initializer_list<unsigned> offsets) {
        // Values written earlier at the same offset are replaced. Offsets that carry checked or
        // signed values, such as weeks, Source and leap seconds, must therefore be left out of the
        // lists.
        for (unsigned o : offsets) b.f32(o, f32At(o));
        return *this;
    }
    Fields& f64(std::initializer_list<unsigned> offsets) {
        for (unsigned o : offsets) b.f64(o, f64At(o));
        return *this;
    }
    Fields& u32(std::initializer_list<unsigned> offsets) {
        for (unsigned o : offsets) b.u32(o, u32At(o));
        return *this;
    }
    Fields& u16(std::initializer_list<unsigned> offsets) {
        for (unsigned o : offsets) b.u16(o, u16At(o));
        return *this;
    }
    Fields& u8(std::initializer_list<unsigned> offsets) {
        for (unsigned o : offsets) b.u8(o, u8At(o));
        return *this;
    }
};

// A packed record field as a value: a reference to it may be misaligned.
template <class T>
T field(T value) {
    // EXPECT_EQ binds its arguments to references, which is not allowed for a member of a packed
    // struct. The copy returned here is an ordinary aligned value.
    return value;
}

// The offset is 0 for messages that hold the bare record, 4 for those with a short start before it
// and 64 for GLONASS navigation.
template <class Record>
Record recordAt(const Kel::Nav::Message& m, std::size_t payloadOffset) {
    Record r;
    // Copying the bytes avoids reading a record through a pointer that may not be aligned for it.
    // Record must be trivially copyable.
    std::memcpy(&r, m.payload + payloadOffset, sizeof r);
    return r;
}

// GPSNav / QZSNav body (132 bytes): ten-bit weeks 52 and 53 at 128 and 130.
Block lnavBlock(std::uint16_t number, std::uint8_t qbnSvid) {
    Block b(number, 132);
    // The weeks are set by hand because u16At(128) is 3128, which does not fit ten bits and would
    // make the GPS decoder refuse the block.
    b.time(345600000, 2100).u8(6, qbnSvid).u16(128, 52).u16(130, 53);
    // Together with the time, the satellite byte and the two weeks, these lists cover all 132
    // bytes without a gap, so no record field is left to compare zero with zero.
    Fields{b}
        .u8({7, 10, 11, 12, 13, 16, 17, 18, 19})
        .u16({8, 14})
        .f32({20, 28, 32, 36, 40, 44, 56, 68, 84, 96, 108, 120, 124})
        .u32({24, 80})
        .f64({48, 60, 72, 88, 100, 112});
    return b;
}

// Used for GPS and QZSS, whose navigation records have the same type. svid is the engine's number
// after conversion, not the byte in the block.
void expectLnavFields(const SatNavGPSLnavEph& e, std::uint8_t svid) {
    EXPECT_EQ(field(e.TOW), 345600000u);
    EXPECT_EQ(field(e.WNc), 2100);
    EXPECT_EQ(field(e.PRN), svid);
    EXPECT_EQ(field(e.reserved1), u8At(7));
    // The broadcast week field is passed on as it is; only the two reference weeks at the end of
    // the record are extended.
    EXPECT_EQ(field(e.WN), u16At(8));
    EXPECT_EQ(field(e.CAorPonL2), u8At(10));
    EXPECT_EQ(field(e.URA), u8At(11));
    EXPECT_EQ(field(e.health), u8At(12));
    EXPECT_EQ(field(e.L2DataFlag), u8At(13));
    EXPECT_EQ(field(e.IODC), u16At(14));
    EXPECT_EQ(field(e.IODE2), u8At(16));
    EXPECT_EQ(field(e.IODE3), u8At(17));
    EXPECT_EQ(field(e.FitIntFlg), u8At(18));
    EXPECT_EQ(field(e.reserved2), u8At(19));
    EXPECT_EQ(field(e.T_gd), f32At(20));
    EXPECT_EQ(field(e.t_oc), u32At(24));
    EXPECT_EQ(field(e.a_f2), f32At(28));
    EXPECT_EQ(field(e.a_f1), f32At(32));
    EXPECT_EQ(field(e.a_f0), f32At(36));
    EXPECT_EQ(field(e.C_rs), f32At(40));
    EXPECT_EQ(field(e.DEL_N), f32At(44));
    EXPECT_EQ(field(e.M_0), f64At(48));
    EXPECT_EQ(field(e.C_uc), f32At(56));
    EXPECT_EQ(field(e.e), f64At(60));
    EXPECT_EQ(field(e.C_us), f32At(68));
    EXPECT_EQ(field(e.SQRT_A), f64At(72));
    EXPECT_EQ(field(e.t_oe), u32At(80));
    EXPECT_EQ(field(e.C_ic), f32At(84));
    EXPECT_EQ(field(e.OMEGA_0), f64At(88));
    EXPECT_EQ(field(e.C_is), f32At(96));
    EXPECT_EQ(field(e.i_0), f64At(100));
    EXPECT_EQ(field(e.C_rc), f32At(108));
    EXPECT_EQ(field(e.omega), f64At(112));
    EXPECT_EQ(field(e.OMEGADOT), f32At(120));
    EXPECT_EQ(field(e.IDOT), f32At(124));
    EXPECT_EQ(field(e.WNt_oc), 2100);  // 52 nearest to WNc 2100
    EXPECT_EQ(field(e.WNt_oe), 2101);
}

// GPSAlm / QZSAlm body (52 bytes).
Block gpsAlmanacBlock(std::uint16_t number, std::uint8_t qbnSvid) {
    Block b(number, 52);
    // t_oa is a signed integer in the record, so it gets its own value: 503808 is 123 x 4096, a
    // time of week on the 4096-second grid of GPS almanacs.
    b.time(345600000, 2100).u8(6, qbnSvid).put<std::int32_t>(12, 503808);
    Fields{b}.u8({7, 48, 49, 50, 51}).f32({8, 16, 20, 24, 28, 32, 36, 40, 44});
    return b;
}

void expectGpsAlmanacFields(const SatNavGPSAlm& a, std::uint8_t svid) {
    EXPECT_EQ(field(a.TOW), 345600000u);
    EXPECT_EQ(field(a.WNc), 2100);
    EXPECT_EQ(field(a.PRN), svid);
    EXPECT_EQ(field(a.reserved), u8At(7));
    EXPECT_EQ(field(a.e), f32At(8));
    EXPECT_EQ(field(a.t_oa), 503808);
    EXPECT_EQ(field(a.delta_i), f32At(16));
    EXPECT_EQ(field(a.OMEGADOT), f32At(20));
    EXPECT_EQ(field(a.SQRT_A), f32At(24));
    EXPECT_EQ(field(a.OMEGA_0), f32At(28));
    EXPECT_EQ(field(a.omega), f32At(32));
    EXPECT_EQ(field(a.M_0), f32At(36));
    EXPECT_EQ(field(a.a_f1), f32At(40));
    EXPECT_EQ(field(a.a_f0), f32At(44));
    // The almanac week stays the eight-bit value from the block, unlike the navigation weeks,
    // which are extended. Code that uses it has to resolve the 256-week cycle itself.
    EXPECT_EQ(field(a.WN_a), u8At(48));
    EXPECT_EQ(field(a.config), u8At(49));
    EXPECT_EQ(field(a.health8), u8At(50));
    EXPECT_EQ(field(a.health6), u8At(51));
}

TEST(QbnDecodedBodies, GpsNavAlmanacIonosphereAndUtc) {
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(lnavBlock(5891, 5).finish().data(), nullptr, m.get()), 140);
    EXPECT_EQ(m->id, 0x01000001u);
    // Byte 4 of the payload is the start of the record here, while ionosphere and UTC below are
    // read from 0.
    expectLnavFields(recordAt<SatNavGPSLnavEph>(*m, 4), 5);

    // Every block gets a new cleared message, so values left by the previous decoder can't make a
    // check succeed.
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(gpsAlmanacBlock(5892, 7).finish().data(), nullptr, m.get()), 1672);
    EXPECT_EQ(m->id, 0x01000003u);
    EXPECT_EQ(m->payload[0], 1);
    expectGpsAlmanacFields(recordAt<SatNavGPSAlm>(*m, 4), 7);

    Block ion(5893, 40);
    ion.time(1000, 2100).u8(6, 9);
    Fields{ion}.u8({7}).f32({8, 12, 16, 20, 24, 28, 32, 36});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(ion.finish().data(), nullptr, m.get()), 44);
    EXPECT_EQ(m->id, 0x01000004u);
    const auto i = recordAt<SatNavGPSIono>(*m, 0);
    EXPECT_EQ(field(i.TOW), 1000u);
    EXPECT_EQ(field(i.PRN), 9);
    EXPECT_EQ(field(i.reserved), u8At(7));
    EXPECT_EQ(field(i.alpha_0), f32At(8));
    EXPECT_EQ(field(i.alpha_1), f32At(12));
    EXPECT_EQ(field(i.alpha_2), f32At(16));
    EXPECT_EQ(field(i.alpha_3), f32At(20));
    EXPECT_EQ(field(i.beta_0), f32At(24));
    EXPECT_EQ(field(i.beta_1), f32At(28));
    EXPECT_EQ(field(i.beta_2), f32At(32));
    EXPECT_EQ(field(i.beta_3), f32At(36));

    Block utc(5894, 32);
    // The two leap second counts are signed bytes. -19 is used because an unsigned field would
    // read it as 237; both offsets are missing from the u8 list below, which would overwrite them.
    utc.time(1000, 2100).u8(6, 9).put<std::int8_t>(25, 18).put<std::int8_t>(28, -19);
    Fields{utc}.u8({7, 24, 26, 27, 29, 30, 31}).f32({8}).f64({12}).u32({20});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(utc.finish().data(), nullptr, m.get()), 36);
    EXPECT_EQ(m->id, 0x01000005u);
    const auto u = recordAt<SatNavGPSUtc>(*m, 0);
    EXPECT_EQ(field(u.PRN), 9);
    EXPECT_EQ(field(u.A_1), f32At(8));
    EXPECT_EQ(field(u.A_0), f64At(12));
    EXPECT_EQ(field(u.t_ot), u32At(20));
    EXPECT_EQ(field(u.WN_t), u8At(24));
    EXPECT_EQ(field(u.DEL_t_LS), 18);
    EXPECT_EQ(field(u.WN_LSF), u8At(26));
    EXPECT_EQ(field(u.DN), u8At(27));
    EXPECT_EQ(field(u.DEL_t_LSF), -19);
    // reserved2 takes the bytes 29 to 31; checking its first and last element fixes both its start
    // and its length.
    EXPECT_EQ(field(u.reserved2[0]), u8At(29));
    EXPECT_EQ(field(u.reserved2[2]), u8At(31));
}

// QZSS blocks share the GPS body layouts and record types, so the same builders and checks serve
// here. What differs is the satellite number, moved up by 20, and the message ID.
TEST(QbnDecodedBodies, QzssNavAndAlmanac) {
    auto m = freshMessage();  // Qbn 183 is QZSS SVID 203
    ASSERT_EQ(QbnNavDecoder_decode(lnavBlock(4095, 183).finish().data(), nullptr, m.get()), 140);
    EXPECT_EQ(m->id, 0x07000001u);
    expectLnavFields(recordAt<SatNavGPSLnavEph>(*m, 4), 203);

    m = freshMessage();
    // 60 is 8 plus one 52-byte record, while the GPS almanac with the same body gives 1672.
    ASSERT_EQ(QbnNavDecoder_decode(gpsAlmanacBlock(4116, 187).finish().data(), nullptr, m.get()), 60);
    EXPECT_EQ(m->id, 0x07000002u);
    expectGpsAlmanacFields(recordAt<SatNavGPSAlm>(*m, 4), 207);
}

TEST(QbnDecodedBodies, GalileoNavAlmanacIonosphereUtcAndGstGps) {
    Block nav(4002, 144);
    // IODnav gets 987 because u16At(120) would be 3120, and values above 1023 are refused. Source
    // 2 is one of the two this block accepts.
    nav.time(345600000, 2100).u8(6, 80).u8(7, 2).u16(120, 987);
    Fields{nav}
        .f64({8, 16, 24, 32, 40, 48, 108})
        .f32({56, 60, 64, 68, 72, 76, 80, 84, 88, 100, 104, 128, 132, 136})
        .u32({92, 96})
        .u16({116, 118, 122})
        .u8({124, 125, 126, 127, 140});
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(nav.finish().data(), nullptr, m.get()), 152);
    EXPECT_EQ(m->id, 0x04000002u);
    const auto e = recordAt<SatNavGALEph>(*m, 4);
    EXPECT_EQ(field(e.TOW), 345600000u);
    EXPECT_EQ(field(e.WNc), 2100);
    EXPECT_EQ(field(e.SVID), 80);
    EXPECT_EQ(field(e.Source), 2);
    EXPECT_EQ(field(e.SQRT_A), f64At(8));
    EXPECT_EQ(field(e.M_0), f64At(16));
    EXPECT_EQ(field(e.e), f64At(24));
    EXPECT_EQ(field(e.i_0), f64At(32));
    EXPECT_EQ(field(e.omega), f64At(40));
    EXPECT_EQ(field(e.OMEGA_0), f64At(48));
    EXPECT_EQ(field(e.OMEGADOT), f32At(56));
    EXPECT_EQ(field(e.IDOT), f32At(60));
    EXPECT_EQ(field(e.DEL_N), f32At(64));
    EXPECT_EQ(field(e.C_uc), f32At(68));
    EXPECT_EQ(field(e.C_us), f32At(72));
    EXPECT_EQ(field(e.C_rc), f32At(76));
    EXPECT_EQ(field(e.C_rs), f32At(80));
    EXPECT_EQ(field(e.C_ic), f32At(84));
    EXPECT_EQ(field(e.C_is), f32At(88));
    EXPECT_EQ(field(e.t_oe), u32At(92));
    EXPECT_EQ(field(e.t_oc), u32At(96));
    EXPECT_EQ(field(e.a_f2), f32At(100));
    EXPECT_EQ(field(e.a_f1), f32At(104));
    EXPECT_EQ(field(e.a_f0), f64At(108));
    // 3116 arrives unchanged, so the Galileo weeks are neither limited to ten bits nor extended,
    // unlike those of GPS.
    EXPECT_EQ(field(e.WNt_oe), u16At(116));
    EXPECT_EQ(field(e.WNt_oc), u16At(118));
    EXPECT_EQ(field(e.IODnav), 987);
    EXPECT_EQ(field(e.health), u16At(122));
    EXPECT_EQ(field(e.healthPRS), u8At(124));
    EXPECT_EQ(field(e.SISA_L1E5a), u8At(125));
    EXPECT_EQ(field(e.SISA_L1E5b), u8At(126));
    EXPECT_EQ(field(e.SISA_L1AE6A), u8At(127));
    EXPECT_EQ(field(e.BGD_L1E5a), f32At(128));
    EXPECT_EQ(field(e.BGD_L1E5b), f32At(132));
    EXPECT_EQ(field(e.BGD_L1AE6A), f32At(136));
    EXPECT_EQ(field(e.inavSpareBits), u8At(140));

    Block alm(4003, 56);
    alm.time(1000, 2100).u8(6, 81).u8(7, 16).put<std::int32_t>(12, 4800);
    Fields{alm}.f32({8, 16, 20, 24, 28, 32, 36, 40, 44}).u8({48, 49, 52}).u16({50});
    m = freshMessage();
    // 2024 equals 8 + 36 x 56, again much longer than the one record that was filled.
    ASSERT_EQ(QbnNavDecoder_decode(alm.finish().data(), nullptr, m.get()), 2024);
    EXPECT_EQ(m->id, 0x04000003u);
    const auto a = recordAt<SatNavGALAlm>(*m, 4);
    EXPECT_EQ(field(a.SVID), 81);
    EXPECT_EQ(field(a.Source), 16);
    EXPECT_EQ(field(a.e), f32At(8));
    EXPECT_EQ(field(a.t_oa), 4800);
    EXPECT_EQ(field(a.delta_i), f32At(16));
    EXPECT_EQ(field(a.OMEGADOT), f32At(20));
    EXPECT_EQ(field(a.delta_SQRT_A), f32At(24));
    EXPECT_EQ(field(a.OMEGA_0), f32At(28));
    EXPECT_EQ(field(a.omega), f32At(32));
    EXPECT_EQ(field(a.M_0), f32At(36));
    EXPECT_EQ(field(a.a_f1), f32At(40));
    EXPECT_EQ(field(a.a_f0), f32At(44));
    EXPECT_EQ(field(a.WNa), u8At(48));
    // This is 149, outside the Galileo range, and the block is still accepted: only the satellite
    // byte at offset 6 is checked, not the number of the satellite the almanac describes.
    EXPECT_EQ(field(a.almSVID), u8At(49));
    EXPECT_EQ(field(a.almHealth), u16At(50));
    EXPECT_EQ(field(a.IODa), u8At(52));

    Block ion(4030, 24);
    ion.time(1000, 2100).u8(6, 82).u8(7, 2);
    Fields{ion}.f32({8, 12, 16}).u8({20});
    m = freshMessage();
    // The count is the 24-byte body plus 4, as for the other messages whose record starts at
    // payload 0.
    ASSERT_EQ(QbnNavDecoder_decode(ion.finish().data(), nullptr, m.get()), 28);
    EXPECT_EQ(m->id, 0x04000004u);
    const auto i = recordAt<SatNavGALIono>(*m, 0);
    EXPECT_EQ(field(i.SVID), 82);
    EXPECT_EQ(field(i.Source), 2);
    EXPECT_EQ(field(i.a_i0), f32At(8));
    EXPECT_EQ(field(i.a_i1), f32At(12));
    EXPECT_EQ(field(i.a_i2), f32At(16));
    EXPECT_EQ(field(i.regionFlags), u8At(20));

    Block utc(4031, 32);
    // Source 16 passes for UTC, and the signed leap second bytes are again written apart from the
    // lists.
    utc.time(1000, 2100).u8(6, 83).u8(7, 16).put<std::int8_t>(25, 18).put<std::int8_t>(28, -19);
    Fields{utc}.f32({8}).f64({12}).u32({20}).u8({24, 26, 27});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(utc.finish().data(), nullptr, m.get()), 36);
    EXPECT_EQ(m->id, 0x04000005u);
    const auto u = recordAt<SatNavGALUtc>(*m, 0);
    EXPECT_EQ(field(u.SVID), 83);
    EXPECT_EQ(field(u.A_1), f32At(8));
    EXPECT_EQ(field(u.A_0), f64At(12));
    EXPECT_EQ(field(u.t_ot), u32At(20));
    EXPECT_EQ(field(u.WN_t), u8At(24));
    EXPECT_EQ(field(u.DEL_t_LS), 18);
    EXPECT_EQ(field(u.WN_LSF), u8At(26));
    EXPECT_EQ(field(u.DN), u8At(27));
    EXPECT_EQ(field(u.DEL_t_LSF), -19);

    Block gst(4032, 24);
    gst.time(1000, 2100).u8(6, 84).u8(7, 2);
    Fields{gst}.f32({8, 12}).u32({16}).u8({20});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(gst.finish().data(), nullptr, m.get()), 28);
    EXPECT_EQ(m->id, 0x04000006u);
    const auto g = recordAt<SatNavGALGstGps>(*m, 0);
    EXPECT_EQ(field(g.SVID), 84);
    EXPECT_EQ(field(g.A_1G), f32At(8));
    EXPECT_EQ(field(g.A_0G), f32At(12));
    EXPECT_EQ(field(g.t_0G), u32At(16));
    EXPECT_EQ(field(g.WN_0G), u8At(20));
}

TEST(QbnDecodedBodies, GlonassNavAlmanacAndTime) {
    // Qbn 45 is slot 8 (SVID 45); the block's ten-bit week 52 is week 2100.
    Block nav(4004, 88);
    // The ten-bit week and the value at 78 are set by hand; the u16 list below must not contain 72
    // or 78.
    nav.time(345600000, 2100).u8(6, 45).u16(72, 52).u16(78, 615);
    Fields{nav}
        .u8({7, 74, 75, 76, 77, 80, 81, 82, 83})
        .f64({8, 16, 24})
        .f32({32, 36, 40, 44, 48, 52, 56, 60, 64})
        .u32({68})
        .u16({84, 86});
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(nav.finish().data(), nullptr, m.get()), 156);
    EXPECT_EQ(m->id, 0x05000002u);
    // The record lies behind a 64-byte start, so reading it at 4 as in the other navigation
    // messages would give wrong fields throughout.
    const auto e = recordAt<SatNavGLOEph>(*m, 64);
    EXPECT_EQ(field(e.TOW), 345600000u);
    EXPECT_EQ(field(e.WNc), 2100);
    EXPECT_EQ(field(e.SVID), 45);
    // 107 is no real frequency number, so this also shows that the decoder passes the byte on
    // without checking it.
    EXPECT_EQ(field(e.freqNr), u8At(7));
    EXPECT_EQ(field(e.x), f64At(8));
    EXPECT_EQ(field(e.y), f64At(16));
    EXPECT_EQ(field(e.z), f64At(24));
    EXPECT_EQ(field(e.dx), f32At(32));
    EXPECT_EQ(field(e.dy), f32At(36));
    EXPECT_EQ(field(e.dz), f32At(40));
    EXPECT_EQ(field(e.ddx), f32At(44));
    EXPECT_EQ(field(e.ddy), f32At(48));
    EXPECT_EQ(field(e.ddz), f32At(52));
    EXPECT_EQ(field(e.gamma), f32At(56));
    EXPECT_EQ(field(e.tau), f32At(60));
    EXPECT_EQ(field(e.dtau), f32At(64));
    EXPECT_EQ(field(e.t_oe), u32At(68));
    EXPECT_EQ(field(e.WNt_oe), 2100);
    EXPECT_EQ(field(e.P1), u8At(74));
    EXPECT_EQ(field(e.P2), u8At(75));
    EXPECT_EQ(field(e.E), u8At(76));
    EXPECT_EQ(field(e.B), u8At(77));
    EXPECT_EQ(field(e.tb), 615);
    EXPECT_EQ(field(e.M), u8At(80));
    EXPECT_EQ(field(e.P), u8At(81));
    EXPECT_EQ(field(e.l), u8At(82));
    EXPECT_EQ(field(e.P4), u8At(83));
    EXPECT_EQ(field(e.N_T), u16At(84));
    EXPECT_EQ(field(e.F_T), u16At(86));

    // N_4 already set: kept as it is.
    Block alm(4005, 52);
    // From these values N_4 would come out as (7 x 1266 - 1200) / 1461 + 1 = 6.24, so 6. The 7 in
    // the block differs from that on purpose: a decoder that recomputed it would be noticed.
    alm.time(1000, 2100).u8(6, 40).u32(12, 518400).put<std::int16_t>(46, 1200).u8(48, 1).u8(49, 7);
    Fields{alm}.u8({7, 44, 45}).f32({8, 16, 20, 24, 28, 32, 36, 40});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(alm.finish().data(), nullptr, m.get()), 1568);
    EXPECT_EQ(m->id, 0x05000003u);
    const auto a = recordAt<SatNavGLOAlm>(*m, 4);
    EXPECT_EQ(field(a.SVID), 40);
    EXPECT_EQ(field(a.freqNr), u8At(7));
    EXPECT_EQ(field(a.epsilon), f32At(8));
    EXPECT_EQ(field(a.t_oa), 518400u);
    EXPECT_EQ(field(a.Delta_i), f32At(16));
    EXPECT_EQ(field(a.lambda), f32At(20));
    EXPECT_EQ(field(a.t_ln), f32At(24));
    EXPECT_EQ(field(a.omega), f32At(28));
    EXPECT_EQ(field(a.Delta_T), f32At(32));
    EXPECT_EQ(field(a.dDelta_T), f32At(36));
    EXPECT_EQ(field(a.tau), f32At(40));
    EXPECT_EQ(field(a.WN_a), u8At(44));
    EXPECT_EQ(field(a.C), u8At(45));
    EXPECT_EQ(field(a.N), 1200);
    EXPECT_EQ(field(a.M), 1);
    EXPECT_EQ(field(a.N_4), 7);

    Block time(4036, 32);
    // N_A is a signed 16-bit number, so it is written by itself. The N_4 of this block comes from
    // the u8 list as 108 and is expected unchanged.
    time.time(1000, 2100).u8(6, 41).put<std::int16_t>(10, 1201);
    Fields{time}.u8({7, 8, 9}).f32({12, 24, 28}).f64({16});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(time.finish().data(), nullptr, m.get()), 36);
    EXPECT_EQ(m->id, 0x05000004u);
    const auto t = recordAt<SatNavGLOTime>(*m, 0);
    EXPECT_EQ(field(t.SVID), 41);
    EXPECT_EQ(field(t.freqNr), u8At(7));
    EXPECT_EQ(field(t.N_4), u8At(8));
    EXPECT_EQ(field(t.KP), u8At(9));
    EXPECT_EQ(field(t.N_A), 1201);
    EXPECT_EQ(field(t.tau_GPS), f32At(12));
    EXPECT_EQ(field(t.tau_c), f64At(16));
    EXPECT_EQ(field(t.B1), f32At(24));
    EXPECT_EQ(field(t.B2), f32At(28));
}

TEST(QbnDecodedBodies, BeiDouNavAlmanacIonosphereAndUtc) {
    // Qbn 150 is C10 (SVID 170); BeiDou weeks 744 and 745 are GPS weeks 2100 and 2101.
    Block nav(4081, 132);
    nav.time(345600000, 2100).u8(6, 150).u16(128, 744).u16(130, 745);
    // The layout resembles the GPS body but is not the same: T_GD1 and T_GD2 take the bytes from
    // 16 to 23, and the issue numbers are single bytes at 12 and 13.
    Fields{nav}
        .u8({7, 10, 11, 12, 13})
        .u16({8, 14})
        .f32({16, 20, 28, 32, 36, 40, 44, 56, 68, 84, 96, 108, 120, 124})
        .u32({24, 80})
        .f64({48, 60, 72, 88, 100, 112});
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(nav.finish().data(), nullptr, m.get()), 140);
    EXPECT_EQ(m->id, 0x06000001u);
    const auto e = recordAt<SatNavBDSEph>(*m, 4);
    EXPECT_EQ(field(e.TOW), 345600000u);
    EXPECT_EQ(field(e.WNc), 2100);
    EXPECT_EQ(field(e.PRN), 170);
    EXPECT_EQ(field(e.reserved1), u8At(7));
    EXPECT_EQ(field(e.WN), u16At(8));
    EXPECT_EQ(field(e.URA), u8At(10));
    EXPECT_EQ(field(e.SatH1), u8At(11));
    EXPECT_EQ(field(e.IODC), u8At(12));
    EXPECT_EQ(field(e.IODE), u8At(13));
    EXPECT_EQ(field(e.reserved2), u16At(14));
    EXPECT_EQ(field(e.T_GD1), f32At(16));
    EXPECT_EQ(field(e.T_GD2), f32At(20));
    EXPECT_EQ(field(e.t_oc), u32At(24));
    EXPECT_EQ(field(e.a_f2), f32At(28));
    EXPECT_EQ(field(e.a_f1), f32At(32));
    EXPECT_EQ(field(e.a_f0), f32At(36));
    EXPECT_EQ(field(e.C_rs), f32At(40));
    EXPECT_EQ(field(e.DEL_N), f32At(44));
    EXPECT_EQ(field(e.M_0), f64At(48));
    EXPECT_EQ(field(e.C_uc), f32At(56));
    EXPECT_EQ(field(e.e), f64At(60));
    EXPECT_EQ(field(e.C_us), f32At(68));
    EXPECT_EQ(field(e.SQRT_A), f64At(72));
    EXPECT_EQ(field(e.t_oe), u32At(80));
    EXPECT_EQ(field(e.C_ic), f32At(84));
    EXPECT_EQ(field(e.OMEGA_0), f64At(88));
    EXPECT_EQ(field(e.C_is), f32At(96));
    EXPECT_EQ(field(e.i_0), f64At(100));
    EXPECT_EQ(field(e.C_rc), f32At(108));
    EXPECT_EQ(field(e.omega), f64At(112));
    EXPECT_EQ(field(e.OMEGADOT), f32At(120));
    EXPECT_EQ(field(e.IDOT), f32At(124));
    EXPECT_EQ(field(e.WNt_oc), 2100);
    EXPECT_EQ(field(e.WNt_oe), 2101);

    Block alm(4119, 52);
    alm.time(1000, 2100).u8(6, 151);
    // Here the week is the byte at 7 and t_oa an unsigned integer at 8, so the floats start at 12.
    // The GPS almanac layout can't be used for this block.
    Fields{alm}.u8({7, 50, 51}).u32({8}).f32({12, 16, 20, 24, 28, 32, 36, 40, 44}).u16({48});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(alm.finish().data(), nullptr, m.get()), 60);
    EXPECT_EQ(m->id, 0x06000002u);
    const auto a = recordAt<SatNavBDSAlm>(*m, 4);
    EXPECT_EQ(field(a.PRN), 171);
    EXPECT_EQ(field(a.WN_a), u8At(7));
    EXPECT_EQ(field(a.t_oa), u32At(8));
    EXPECT_EQ(field(a.SQRT_A), f32At(12));
    EXPECT_EQ(field(a.e), f32At(16));
    EXPECT_EQ(field(a.omega), f32At(20));
    EXPECT_EQ(field(a.M_0), f32At(24));
    EXPECT_EQ(field(a.OMEGA_0), f32At(28));
    EXPECT_EQ(field(a.OMEGADOT), f32At(32));
    EXPECT_EQ(field(a.delta_i), f32At(36));
    EXPECT_EQ(field(a.a_f0), f32At(40));
    EXPECT_EQ(field(a.a_f1), f32At(44));
    EXPECT_EQ(field(a.Health), u16At(48));

    Block ion(4120, 40);
    ion.time(1000, 2100).u8(6, 152);
    Fields{ion}.u8({7}).f32({8, 12, 16, 20, 24, 28, 32, 36});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(ion.finish().data(), nullptr, m.get()), 44);
    EXPECT_EQ(m->id, 0x06000003u);
    const auto i = recordAt<SatNavBDSIono>(*m, 0);
    EXPECT_EQ(field(i.PRN), 172);
    EXPECT_EQ(field(i.alpha_0), f32At(8));
    EXPECT_EQ(field(i.alpha_1), f32At(12));
    EXPECT_EQ(field(i.alpha_2), f32At(16));
    EXPECT_EQ(field(i.alpha_3), f32At(20));
    EXPECT_EQ(field(i.beta_0), f32At(24));
    EXPECT_EQ(field(i.beta_1), f32At(28));
    EXPECT_EQ(field(i.beta_2), f32At(32));
    EXPECT_EQ(field(i.beta_3), f32At(36));

    Block utc(4121, 24);
    // The leap second bytes are at 20 and 23, not at 25 and 28 as for GPS, because this body has
    // no t_ot and WN_t fields. The -5 tests the sign.
    utc.time(1000, 2100).u8(6, 153).put<std::int8_t>(20, 4).put<std::int8_t>(23, -5);
    Fields{utc}.u8({7, 21, 22}).f32({8}).f64({12});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(utc.finish().data(), nullptr, m.get()), 28);
    EXPECT_EQ(m->id, 0x06000004u);
    const auto u = recordAt<SatNavBDSUtc>(*m, 0);
    EXPECT_EQ(field(u.PRN), 173);
    EXPECT_EQ(field(u.A_1), f32At(8));
    EXPECT_EQ(field(u.A_0), f64At(12));
    EXPECT_EQ(field(u.DEL_t_LS), 4);
    EXPECT_EQ(field(u.WN_LSF), u8At(21));
    EXPECT_EQ(field(u.DN), u8At(22));
    EXPECT_EQ(field(u.DEL_t_LSF), -5);
}

TEST(QbnDecodedBodies, SbasNavAndAlmanac) {
    // t0 3,600 s of the day, received at 3,700 s of the first day of week 2100.
    Block nav(5896, 96);
    // Reception is 100 s after t0 on the same day, so the day needs no correction in this case.
    nav.time(3700000, 2100).u8(6, 124).u32(12, 3600);
    Fields{nav}.u8({7}).u16({8, 10}).f64({16, 24, 32, 40, 48, 56, 64, 72, 80}).f32({88, 92});
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(nav.finish().data(), nullptr, m.get()), 104);
    EXPECT_EQ(m->id, 0x02000006u);
    const auto e = recordAt<SatNavGEOEph>(*m, 4);
    EXPECT_EQ(field(e.TOW), 3700000u);
    EXPECT_EQ(field(e.WNc), 2100);
    EXPECT_EQ(field(e.PRN), 124);
    EXPECT_EQ(field(e.reserved), u8At(7));
    EXPECT_EQ(field(e.IODN), u16At(8));
    EXPECT_EQ(field(e.URA), u16At(10));
    // The one field that is not a plain copy: 2100 x 604800 + 3600 = 1270083600, which fits 32
    // bits.
    EXPECT_EQ(field(e.t0), 2100u * 604800u + 3600u);
    EXPECT_EQ(field(e.XG), f64At(16));
    EXPECT_EQ(field(e.YG), f64At(24));
    EXPECT_EQ(field(e.ZG), f64At(32));
    EXPECT_EQ(field(e.XGdot), f64At(40));
    EXPECT_EQ(field(e.YGdot), f64At(48));
    EXPECT_EQ(field(e.ZGdot), f64At(56));
    EXPECT_EQ(field(e.XGdotdot), f64At(64));
    EXPECT_EQ(field(e.YGdotdot), f64At(72));
    EXPECT_EQ(field(e.ZGdotdot), f64At(80));
    EXPECT_EQ(field(e.aGf0), f32At(88));
    EXPECT_EQ(field(e.aGf1), f32At(92));

    // Qbn 198 is PRN 141.
    Block alm(5897, 64);
    alm.time(1000, 2100).u8(6, 198);
    Fields{alm}.u8({7, 8, 9}).u16({10}).u32({12}).f64({16, 24, 32, 40, 48, 56});
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(alm.finish().data(), nullptr, m.get()), 72);
    EXPECT_EQ(m->id, 0x02000009u);
    const auto a = recordAt<SatNavGEOAlm>(*m, 4);
    EXPECT_EQ(field(a.PRN), 141);
    EXPECT_EQ(field(a.reserved), u8At(7));
    EXPECT_EQ(field(a.dataId), u8At(8));
    EXPECT_EQ(field(a.reserved2), u8At(9));
    EXPECT_EQ(field(a.Health), u16At(10));
    // The almanac time stays as the block gives it, 70012; only the navigation message makes its
    // time absolute.
    EXPECT_EQ(field(a.t_oa), u32At(12));
    EXPECT_EQ(field(a.XG), f64At(16));
    EXPECT_EQ(field(a.YG), f64At(24));
    EXPECT_EQ(field(a.ZG), f64At(32));
    EXPECT_EQ(field(a.XGdot), f64At(40));
    EXPECT_EQ(field(a.YGdot), f64At(48));
    EXPECT_EQ(field(a.ZGdot), f64At(56));
}

// A refused block must leave a trace line that names the block and the value it was refused for.
// The number is the raw byte from the block, before any conversion, so that it can be compared
// with the receiver's data.
TEST(QbnDecodedBlocks, RefusedBlocksTraceTheirTextWithTheRawByte) {
    kel::test::ScopedUserEnv env;
    setenv("KEL_TRACELEVEL", "all", 1);
    dbg_Init(nullptr, 1, 0, 256);
    // source is written at body offset 7, and text is the line expected in the trace history.
    struct Case {
        std::uint16_t number;
        std::size_t size;
        std::uint8_t svidByte;
        std::uint8_t source;
        const char* text;
    };
    // The wording changes from block to block between SVID and PRN, and the tests depend on it. In
    // the two Source rows satellite 80 is valid, so the refusal comes from the Source byte, and
    // its value is the one printed.
    const Case cases[] = {
        {4017, 52, 33, 0, "Invalid SVID in GPSRawCA: 33"},
        {4020, 44, 119, 0, "Invalid SVID in GEORawL1: 119"},
        {4026, 24, 70, 0, "Invalid SVID in GLORawCA: 70"},
        {5898, 40, 100, 0, "Invalid PRN in GEORaw: 100"},
        {5892, 52, 40, 0, "Invalid PRN in GPSAlm: 40"},
        {4003, 56, 107, 2, "Invalid SVID in GALAlm: 107"},
        {4031, 32, 80, 18, "Invalid Source in GALUtc: 18"},
        {4032, 24, 80, 1, "Invalid Source in GALGstGps: 1"},
        {4005, 52, 70, 0, "Invalid SVID in GLOAlm: 70"},
        {4121, 24, 178, 0, "Invalid PRN in BDSUtc: 178"},
        {5931, 212, 141, 0, "Invalid PRN in GEOIGPMask: 141"},
        {5934, 12, 0, 0, "Invalid PRN in GEOClockEphCovMatrix: 0"},
    };
    for (const Case& c : cases) {
        Block b(c.number, c.size);
        b.time(1000, 2100).u8(6, c.svidByte).u8(7, c.source);
        // In these three raw pages offset 7 is crcPassed and not Source. The second write replaces
        // the first, so the page counts as passed and is refused for its satellite alone.
        if (c.number == 4017 || c.number == 4020 || c.number == 4026) b.u8(7, 1);
        SatNavRawFrame f{};
        auto m = freshMessage();
        // The table mixes raw pages and decoded blocks, so both a frame and a message are handed
        // over. EXPECT is used so that a failure does not leave the test before the variable is
        // unset below.
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), &f, m.get()), 0) << c.text;
        // The texts all differ, so a line traced for one row can't satisfy the check of another.
        EXPECT_TRUE(navtest::historyContains(c.text)) << c.text;
    }
    // The environment belongs to the whole process, so the setting would otherwise stay in place
    // for tests that run later.
    unsetenv("KEL_TRACELEVEL");
}

}  // namespace
