// Qbn navigation-block decoders: raw pages into frames (signal types, page
// sides, the GLONASS string check), decoded blocks into messages (weeks,
// SBAS reference times, GLONASS almanac N_4, scaled SBAS fields, bounds).
#include "engine/navdecode/qbn_nav_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/qbn/nav_block_layout.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

namespace {

using navtest::Block;
using navtest::readAt;
namespace L = QbnNavLayout;

std::unique_ptr<Kel::Nav::Message> freshMessage() {
    auto m = std::make_unique<Kel::Nav::Message>();
    std::memset(m.get(), 0, sizeof *m);
    return m;
}

// A raw-page block with the given SVID byte, crcPassed, Source and navigation words.
std::vector<std::uint8_t> rawPage(std::uint16_t number, std::uint8_t svid, std::uint8_t source,
                                  const std::vector<std::uint32_t>& words, std::uint8_t crcPassed = 1) {
    Block b(number, 12 + 4 * words.size());
    b.time(345600000, 2100).u8(6, svid).u8(7, crcPassed).u8(8, 3).u8(9, source).u8(10, 9).u8(11, 5);
    for (std::size_t i = 0; i < words.size(); ++i) b.u32(12 + 4 * i, words[i]);
    return b.finish();
}

TEST(QbnRawPages, FieldsSignalTypesAndPageSides) {
    struct Case {
        const char* what;
        std::uint16_t number;
        std::uint8_t svidByte;
        std::uint8_t source;
        unsigned words;
        std::uint8_t svid, kind, signalType, side, sbasTag, freqNr;
        std::uint16_t bits;
    };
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
        for (unsigned i = 0; i < c.words; ++i) words.push_back(0x01020304u * (i + 1));
        // The GLONASS string here is all zero, which passes its check.
        if (c.number == 4026) words.assign(3, 0);
        const auto block = rawPage(c.number, c.svidByte, c.source, words);
        SatNavRawFrame f{};
        ASSERT_EQ(QbnNavDecoder_decode(block.data(), &f, nullptr), 1) << c.what;
        EXPECT_EQ(f.TOW, 345600000u) << c.what;
        EXPECT_EQ(f.WNc, 2100) << c.what;
        EXPECT_EQ(f.SVID, c.svid) << c.what;
        EXPECT_EQ(f.frameKind, c.kind) << c.what;
        EXPECT_EQ(f.signalType, c.signalType) << c.what;
        EXPECT_EQ(f.galSide, c.side) << c.what;
        EXPECT_EQ(f.sbasTag, c.sbasTag) << c.what;
        EXPECT_EQ(f.freqNr, c.freqNr) << c.what;
        EXPECT_EQ(f.bitCount, c.bits) << c.what;
        EXPECT_EQ(f.crcPassed, 1) << c.what;
        EXPECT_EQ(f.viterbiCount, 3) << c.what;
        EXPECT_EQ(f.rxChannel, 4) << c.what;
        for (unsigned i = 0; i < c.words; ++i) EXPECT_EQ(f.navBits[i], words[i]) << c.what << " word " << i;
    }
}

TEST(QbnRawPages, SatelliteOutOfRangeGivesNothing) {
    struct Case {
        std::uint16_t number;
        std::uint8_t svidByte;
    };
    const Case cases[] = {{4017, 33},  {4020, 119}, {4023, 70}, {4026, 0},
                          {4047, 181}, {4066, 141}, {4067, 188}};
    for (const Case& c : cases) {
        const auto block = rawPage(c.number, c.svidByte, 0, std::vector<std::uint32_t>(10, 0));
        SatNavRawFrame f{};
        EXPECT_EQ(QbnNavDecoder_decode(block.data(), &f, nullptr), 0) << c.number << " " << int(c.svidByte);
    }
}

TEST(QbnRawPages, GeoRawFrameGetsFixedValues) {
    Block b(5898, 40);
    b.time(1000, 2100).u8(6, 200);  // Qbn 200 is SBAS PRN 143
    for (int i = 0; i < 8; ++i) b.u32(8 + 4 * i, 0xA0000000u + static_cast<std::uint32_t>(i));
    const auto block = b.finish();
    SatNavRawFrame f{};
    ASSERT_EQ(decodeQbnGeoRaw(block.data(), &f), 1);
    EXPECT_EQ(f.SVID, 143);
    EXPECT_EQ(f.frameKind, 9);
    EXPECT_EQ(f.bitCount, 250);
    EXPECT_EQ(f.crcPassed, 1);
    EXPECT_EQ(f.sbasTag, 40);
    EXPECT_EQ(f.rxChannel, 1);
    EXPECT_EQ(f.signalType, 0);
    EXPECT_EQ(f.navBits[7], 0xA0000007u);
}

// GLONASS ICD 5.1 section 4.7: check sums over the string bits 1-85 (bit 85
// first in time); bits 1-8 carry the check bits beta_1 .. beta_8.
std::vector<int> icdRange(std::initializer_list<std::pair<int, int>> spans) {
    std::vector<int> out;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; ++i) out.push_back(i);
    return out;
}

std::array<std::uint32_t, 3> gloStringWithCheckBits(std::uint64_t seed) {
    const std::vector<int> sums[7] = {
        {9,  10, 12, 13, 15, 17, 19, 20, 22, 24, 26, 28, 30, 32, 34, 35, 37, 39, 41, 43, 45,
         47, 49, 51, 53, 55, 57, 59, 61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84},
        {9,  11, 12, 14, 15, 18, 19, 21, 22, 25, 26, 29, 30, 33, 34, 36, 37, 40, 41, 44, 45,
         48, 49, 52, 53, 56, 57, 60, 61, 64, 65, 67, 68, 71, 72, 75, 76, 79, 80, 83, 84},
        icdRange({{10, 12},
                  {16, 19},
                  {23, 26},
                  {31, 34},
                  {38, 41},
                  {46, 49},
                  {54, 57},
                  {62, 65},
                  {69, 72},
                  {77, 80},
                  {85, 85}}),
        icdRange({{13, 19}, {27, 34}, {42, 49}, {58, 65}, {73, 80}}),
        icdRange({{20, 34}, {50, 65}, {81, 85}}),
        icdRange({{35, 65}}),
        icdRange({{66, 85}}),
    };
    int b[86] = {};
    std::uint64_t x = seed;
    for (int i = 9; i <= 84; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        b[i] = static_cast<int>((x >> 40) & 1);
    }
    b[85] = 0;  // idle bit
    for (int j = 0; j < 7; ++j) {
        int s = 0;
        for (int i : sums[j]) s ^= b[i];
        b[j + 1] = s;
    }
    int total = 0;
    for (int i = 1; i <= 7; ++i) total ^= b[i];
    for (int i = 9; i <= 85; ++i) total ^= b[i];
    b[8] = total;
    // Frame bit k holds string bit 85 - k, most significant bit first.
    std::array<std::uint32_t, 3> words{};
    for (int k = 0; k < 85; ++k)
        if (b[85 - k] != 0) words[k / 32] |= 1u << (31 - k % 32);
    return words;
}

TEST(QbnRawPages, GlonassStringCheck) {
    for (std::uint64_t seed : {1ull, 2ull, 77ull}) {
        const auto words = gloStringWithCheckBits(seed);
        const std::vector<std::uint32_t> good(words.begin(), words.end());
        SatNavRawFrame f{};
        ASSERT_EQ(decodeQbnGloRawCA(rawPage(4026, 40, 8, good).data(), &f), 1);
        EXPECT_EQ(f.crcPassed, 1) << "seed " << seed;
        for (int k = 0; k < 85; ++k) {
            std::vector<std::uint32_t> bad = good;
            bad[k / 32] ^= 1u << (31 - k % 32);
            ASSERT_EQ(decodeQbnGloRawCA(rawPage(4026, 40, 8, bad).data(), &f), 1);
            EXPECT_EQ(f.crcPassed, 0) << "seed " << seed << " flipped bit " << k;
        }
        // A block that already failed its check is not tested and stays failed.
        ASSERT_EQ(decodeQbnGloRawCA(rawPage(4026, 40, 8, good, 0).data(), &f), 1);
        EXPECT_EQ(f.crcPassed, 0);
    }
}

// GPSNav body with the fields the checks read.
Block gpsNavBlock(std::uint16_t number, std::uint8_t prn, std::uint16_t wnc, std::uint16_t wtoc,
                  std::uint16_t wtoe) {
    Block b(number, 132);
    b.time(345600000, wnc).u8(L::kSvid, prn).u16(L::GpsNav::kIODC, 90).u8(16, 90).u8(17, 90);
    b.u16(L::GpsNav::kWNtoc, wtoc).u16(L::GpsNav::kWNtoe, wtoe).f64(L::GpsNav::kSqrtA, 5153.6);
    return b;
}

TEST(QbnDecodedBlocks, GpsAndQzssNavWeeks) {
    struct Case {
        const char* what;
        std::uint16_t number;
        std::uint8_t prn;
        std::uint16_t wnc, wtoc, wtoe;
        std::int32_t count;
        std::uint16_t fullToc, fullToe;
    };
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
        ASSERT_EQ(QbnNavDecoder_decode(block.data(), nullptr, m.get()), c.count) << c.what;
        if (c.count == 0) continue;
        EXPECT_EQ(m->id, c.number == 5891 ? 0x01000001u : 0x07000001u) << c.what;
        EXPECT_EQ(m->payload[0], 1) << c.what;
        const std::uint8_t* rec = m->payload + 4;
        EXPECT_EQ(readAt<std::uint16_t>(rec + 128), c.fullToc) << c.what;
        EXPECT_EQ(readAt<std::uint16_t>(rec + 130), c.fullToe) << c.what;
        EXPECT_EQ(readAt<double>(rec + 72), 5153.6) << c.what;
    }
}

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
        Block b(c.number, c.number == 5892 ? 52 : c.number == 5893 ? 40 : 32);
        b.time(1000, 2100).u8(6, c.prn);
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), c.count)
            << c.number << " " << int(c.prn);
        if (c.count == 44 || c.count == 36) {
            EXPECT_EQ(m->payload[6], c.svid);
        }
        if (c.count == 1672) {
            EXPECT_EQ(m->payload[4 + 6], c.svid);
        }
    }
}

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
        if (c.number == 4002) b.u16(L::GalNav::kIODnav, c.iodnav);
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), c.count) << c.what;
    }
}

TEST(QbnDecodedBlocks, GlonassNavAlmanacAndTime) {
    // GLONav: ten-bit week extended against WNc; only slots 38-67.
    {
        Block b(4004, 88);
        b.time(1000, 2100).u8(6, 45).u16(L::GloNav::kWNtoe, 2100 % 1024).u16(L::GloNav::kTb, 600);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 156);
        EXPECT_EQ(m->id, 0x05000002u);
        EXPECT_EQ(m->payload[0], 1);
        EXPECT_EQ(readAt<std::uint16_t>(m->payload + 2), 0xFFFF);
        EXPECT_EQ(m->payload[64 + 6], 45);
        EXPECT_EQ(readAt<std::uint16_t>(m->payload + 64 + 72), 2100);
        EXPECT_EQ(readAt<std::uint16_t>(m->payload + 64 + 78), 600);
    }
    for (std::uint8_t svidByte : {std::uint8_t{62}, std::uint8_t{37}}) {  // SVID 68 and no GLONASS
        Block b(4004, 88);
        b.time(1000, 2100).u8(6, svidByte).u16(L::GloNav::kWNtoe, 52);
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
    const Case cases[] = {
        {1, 0, 100, 2000, 7}, {1, 3, 100, 2000, 3}, {0, 0, 100, 2000, 0}, {1, 0, 1461, 1042, 1}};
    for (const Case& c : cases) {
        Block b(4005, 52);
        b.time(1000, c.wnc)
            .u8(6, 40)
            .put<std::int16_t>(L::GloAlm::kN, c.n)
            .u8(L::GloAlm::kM, c.m)
            .u8(L::GloAlm::kN4, c.n4);
        auto msg = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, msg.get()), 1568);
        EXPECT_EQ(msg->payload[4 + L::GloAlm::kN4], c.expected) << int(c.m) << " " << c.n << " " << c.wnc;
    }
    Block t(4036, 32);
    t.time(1000, 2100).u8(6, 63);
    auto msg = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(t.finish().data(), nullptr, msg.get()), 36);
    EXPECT_EQ(msg->payload[6], 62);
}

TEST(QbnDecodedBlocks, BeiDouWeeksBecomeGpsWeeks) {
    Block b(4081, 132);
    b.time(1000, 2100).u8(6, 150).u16(L::BdsNav::kWNtoc, 744).u16(L::BdsNav::kWNtoe, 745);
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 140);
    EXPECT_EQ(m->payload[4 + 6], 170);
    EXPECT_EQ(readAt<std::uint16_t>(m->payload + 4 + 128), 2100);
    EXPECT_EQ(readAt<std::uint16_t>(m->payload + 4 + 130), 2101);
}

TEST(QbnDecodedBlocks, GeoNavReferenceTimeBecomesAbsolute) {
    struct Case {
        std::uint16_t wnc;
        std::uint32_t towMs, t0, expected;
    };
    const Case cases[] = {
        {2000, 86400000, 100, 1209686500u},
        // t0 late in the previous day: 2000 weeks + 3,600 s, t0 86,384 s of day.
        {2000, 3600000, 86384, 2000u * 604800u - 16u},
        {2000, 0, 0, 2000u * 604800u},
    };
    for (const Case& c : cases) {
        Block b(5896, 96);
        b.time(c.towMs, c.wnc).u8(6, 124).u32(L::GeoNav::kT0, c.t0);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 104);
        EXPECT_EQ(m->id, 0x02000006u);
        EXPECT_EQ(readAt<std::uint32_t>(m->payload + 4 + 12), c.expected) << c.t0;
    }
}

TEST(QbnSbasBlocks, PrnMaskCountsAndBounds) {
    auto mask = [](unsigned n) {
        Block b(5926, 9 + n);
        b.time(1000, 2100).u8(6, 126).u8(7, 2).u8(8, n);
        for (unsigned i = 0; i < n; ++i) b.u8(9 + i, 1 + i);
        return b.finish();
    };
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(mask(5).data(), nullptr, m.get()), 18);
    EXPECT_EQ(m->id, 0x02000002u);
    EXPECT_EQ(m->payload[7], 2);
    EXPECT_EQ(m->payload[8], 5);
    EXPECT_EQ(m->payload[13], 5);
    EXPECT_EQ(QbnNavDecoder_decode(mask(51).data(), nullptr, freshMessage().get()), 64);
    EXPECT_EQ(QbnNavDecoder_decode(mask(52).data(), nullptr, freshMessage().get()), 0);
}

TEST(QbnSbasBlocks, ScaledCorrections) {
    // Long-term correction: da_f0 of 1 us is 2^31 x 1e-6 = 2147.48 -> 2147.
    Block lt(5932, 12 + 40);
    lt.time(1000, 2100).u8(6, 126).u8(7, 1);
    lt.u8(12, 1).u8(13, 7).u8(14, 2).u8(15, 88);
    lt.f32(12 + 4, 1.25f).f32(12 + 8, -2.0f).f32(12 + 12, 0.5f);
    lt.f32(12 + 16, 0.01f).f32(12 + 28, 1e-6f).f32(12 + 32, 1e-11f).u32(12 + 36, 4096);
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(lt.finish().data(), nullptr, m.get()), 92);
    const std::uint8_t* e = m->payload + 8;
    EXPECT_EQ(m->payload[7], 1);
    EXPECT_EQ(e[0], 7);   // prnMaskNumber
    EXPECT_EQ(e[1], 1);   // velocityCode
    EXPECT_EQ(e[3], 88);  // IODE
    EXPECT_EQ(readAt<std::uint32_t>(e + 4), 4096u);
    EXPECT_EQ(readAt<std::int16_t>(e + 8), 10);
    EXPECT_EQ(readAt<std::int16_t>(e + 10), -16);
    EXPECT_EQ(readAt<std::int16_t>(e + 12), 4);
    EXPECT_EQ(readAt<std::int16_t>(e + 14), 2147);
    EXPECT_EQ(static_cast<std::int8_t>(e[16]), 5);   // 1e-11 x 2^39 = 5.49
    EXPECT_EQ(static_cast<std::int8_t>(e[17]), 20);  // 0.01 x 2048 = 20.48

    // Fast corrections: PRC in units of 0.125 m, truncated toward zero.
    Block fc(5927, 12 + 16);
    fc.time(1000, 2100).u8(6, 126).u8(7, 3).u8(8, 1).u8(9, 2).u8(10, 2);
    fc.u8(12, 13).u8(13, 4).f32(16, -1.3f).u8(20, 14).u8(21, 15).f32(24, 100.0f);
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(fc.finish().data(), nullptr, m.get()), 68);
    EXPECT_EQ(m->payload[8], 3);
    EXPECT_EQ(m->payload[9], 1);
    EXPECT_EQ(m->payload[10], 2);
    EXPECT_EQ(m->payload[11], 2);
    EXPECT_EQ(m->payload[12], 13);
    EXPECT_EQ(readAt<std::int16_t>(m->payload + 14), -10);
    EXPECT_EQ(readAt<std::int16_t>(m->payload + 18), 800);
}

TEST(QbnSbasBlocks, CountsFromTheBlockAreBounded) {
    // Covariance: N above 2 is clipped to the two entries the payload holds.
    Block cov(5934, 12 + 3 * 24);
    cov.time(1000, 2100).u8(6, 126).u8(7, 1).u8(8, 3);
    for (int i = 0; i < 3; ++i)
        cov.u8(12 + 24 * i, 10 + i).u8(12 + 24 * i + 3, 4).u16(12 + 24 * i + 4, 100 + i);
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(cov.finish().data(), nullptr, m.get()), 72);
    EXPECT_EQ(m->payload[7], 2);
    EXPECT_EQ(m->payload[8], 1);
    EXPECT_EQ(m->payload[16], 10);
    EXPECT_EQ(m->payload[17], 4);
    EXPECT_EQ(readAt<std::uint16_t>(m->payload + 18), 100);
    EXPECT_EQ(m->payload[16 + 28], 11);
    EXPECT_EQ(m->payload[16 + 56], 0);

    // IGP mask: numbers outside 1-201 are left out of the list.
    Block igp(5931, 212);
    igp.time(1000, 2100).u8(6, 126).u8(7, 4).u8(8, 3).u8(9, 1).u8(10, 5);
    const std::uint8_t numbers[5] = {1, 0, 202, 201, 5};
    igp.bytes(11, numbers, 5);
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(igp.finish().data(), nullptr, m.get()), 216);
    EXPECT_EQ(m->payload[7], 1);   // IODI
    EXPECT_EQ(m->payload[8], 4);   // bandCount
    EXPECT_EQ(m->payload[9], 3);   // bandNumber
    EXPECT_EQ(m->payload[10], 3);  // kept
    EXPECT_EQ(m->payload[11], 1);
    EXPECT_EQ(m->payload[12], 201);
    EXPECT_EQ(m->payload[13], 5);

    // A block whose Length does not cover its entries gives nothing.
    Block shortFc(5927, 12 + 8);
    shortFc.time(1000, 2100).u8(6, 126).u8(10, 2);
    EXPECT_EQ(QbnNavDecoder_decode(shortFc.finish().data(), nullptr, freshMessage().get()), 0);
    Block shortNav(5891, 100);
    shortNav.time(1000, 2100).u8(6, 5);
    EXPECT_EQ(QbnNavDecoder_decode(shortNav.finish().data(), nullptr, freshMessage().get()), 0);
}

TEST(QbnSbasBlocks, DegradationFactorsAndNetworkTime) {
    Block d(5930, 104);
    d.time(1000, 2100).u8(6, 126).f64(8, 0.01).f64(16, 0.02).f64(24, 0.001).u16(32, 60).f64(36, 0.04);
    d.u16(44, 120).f64(48, 0.005).f64(56, 0.0002).u16(64, 300).f32(68, 2.5f).f64(72, 0.003).u16(80, 90);
    d.f64(84, 0.00005).u8(92, 1).u8(93, 0).f64(96, 1.7);
    auto m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(d.finish().data(), nullptr, m.get()), 44);
    const std::uint8_t* p = m->payload;
    EXPECT_EQ(p[7], 1);
    EXPECT_EQ(p[8], 0);
    EXPECT_EQ(readAt<std::uint16_t>(p + 10), 5);   // 0.01 x 500
    EXPECT_EQ(readAt<std::uint16_t>(p + 12), 10);  // 0.02 x 500
    EXPECT_EQ(readAt<std::uint16_t>(p + 14), 20);  // 0.001 x 20,000
    EXPECT_EQ(readAt<std::uint16_t>(p + 16), 20);  // 0.04 x 500
    EXPECT_EQ(readAt<std::uint16_t>(p + 18), 60);
    EXPECT_EQ(readAt<std::uint16_t>(p + 20), 120);
    EXPECT_EQ(readAt<std::uint16_t>(p + 22), 10);  // 0.005 x 2,000
    EXPECT_EQ(readAt<std::uint16_t>(p + 24), 4);   // 0.0002 x 20,000
    EXPECT_EQ(readAt<std::uint16_t>(p + 26), 300);
    EXPECT_EQ(p[28], 5);                          // 2.5 x 2
    EXPECT_EQ(readAt<std::uint16_t>(p + 30), 3);  // 0.003 x 1,000
    EXPECT_EQ(readAt<std::uint16_t>(p + 32), 90);
    EXPECT_EQ(readAt<std::uint16_t>(p + 34), 10);  // 0.00005 x 200,000
    EXPECT_EQ(p[36], 17);                          // 1.7 x 10

    Block t(5918, 37);
    t.time(1000, 2100).u8(6, 126).f32(8, static_cast<float>(0x1p-45)).f64(12, -0x1p-25).u32(20, 589824);
    t.u8(24, 52).u8(25, 18).u8(26, 60).u8(27, 7).u8(28, 18).u8(29, 3).u16(30, 2100).u32(32, 345600).u8(36, 1);
    m = freshMessage();
    ASSERT_EQ(QbnNavDecoder_decode(t.finish().data(), nullptr, m.get()), 36);
    p = m->payload;
    EXPECT_EQ(readAt<std::int32_t>(p + 8), 32);    // 2^-45 x 2^50
    EXPECT_EQ(readAt<std::int32_t>(p + 12), -32);  // -2^-25 x 2^30
    EXPECT_EQ(p[16], 144);                         // 589,824 / 4,096
    EXPECT_EQ(p[17], 52);
    EXPECT_EQ(p[18], 18);
    EXPECT_EQ(p[20], 7);
    EXPECT_EQ(p[22], 3);
    EXPECT_EQ(readAt<std::uint32_t>(p + 24), 345600u);
    EXPECT_EQ(readAt<std::uint16_t>(p + 28), 2100);
    EXPECT_EQ(p[30], 1);
}

TEST(QbnSbasBlocks, OtherSbasBlocksAndPrnChecks) {
    struct Case {
        std::uint16_t number;
        std::size_t size;
        std::uint8_t prn;
        std::int32_t count;
        std::uint32_t id;
    };
    const Case cases[] = {
        {5925, 8, 126, 12, 0x02000001},
        {5928, 63, 126, 68, 0x02000004},
        {5929, 60, 126, 64, 0x02000005},
        {5933, 12, 126, 76, 0x0200000D},
        {5917, 16, 126, 60, 0x0200000E},
        {5897, 64, 126, 72, 0x02000009},
        {5925, 8, 119, 0, 0},
        {5933, 12, 216, 0, 0},
    };
    for (const Case& c : cases) {
        Block b(c.number, c.size);
        b.time(1000, 2100).u8(6, c.prn);
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), c.count) << c.number;
        if (c.count > 0) {
            EXPECT_EQ(m->id, c.id) << c.number;
        }
    }
    EXPECT_TRUE(QbnNavDecoder_isRawBlock(4020));
    EXPECT_FALSE(QbnNavDecoder_isRawBlock(5896));
    EXPECT_FALSE(QbnNavDecoder_isNavBlock(4027));
}

TEST(QbnSbasBlocks, FieldPlacementOfIntegrityDegradationIonoAndServiceBlocks) {
    // GEOIntegrity: IODF x 4 from body 8, UDREI x 51 from body 12 -> payload 7 and 11.
    {
        Block b(5928, 63);
        b.time(1000, 2100).u8(6, 126).u8(7, 0xEE);
        for (int j = 0; j < 4; ++j) b.u8(8 + j, j);
        for (int i = 0; i < 51; ++i) b.u8(12 + i, i % 16);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 68);
        EXPECT_EQ(m->payload[6], 126);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m->payload[7 + j], j) << "IODF " << j;
        for (int i = 0; i < 51; ++i) EXPECT_EQ(m->payload[11 + i], i % 16) << "UDREI " << i;
    }
    // GEOFastCorrDegr: body bytes 7-59 (IODP, t_lat, 51 ai) copied unchanged.
    {
        Block b(5929, 60);
        b.time(1000, 2100).u8(6, 126).u8(7, 3).u8(8, 11);
        for (int i = 0; i < 51; ++i) b.u8(9 + i, 15 - i % 16);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 64);
        EXPECT_EQ(m->payload[7], 3);
        EXPECT_EQ(m->payload[8], 11);
        for (int i = 0; i < 51; ++i) EXPECT_EQ(m->payload[9 + i], 15 - i % 16) << "ai " << i;
    }
    // GEOIonoDelay: band 7, IODI 8, N 9; entries {IGP, GIVEI, 2 reserved, delay f32 m}
    // -> payload band 7, IODI 9, N 10, entries of 4 bytes with the delay in 0.125 m.
    {
        Block b(5933, 12 + 2 * 8);
        b.time(1000, 2100).u8(6, 126).u8(7, 9).u8(8, 2).u8(9, 2);
        b.u8(12, 5).u8(13, 3).f32(16, 1.3f).u8(20, 200).u8(21, 14).f32(24, 63.875f);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 76);
        const std::uint8_t* p = m->payload;
        EXPECT_EQ(p[7], 9);
        EXPECT_EQ(p[8], 0);
        EXPECT_EQ(p[9], 2);
        EXPECT_EQ(p[10], 2);
        EXPECT_EQ(p[12], 5);
        EXPECT_EQ(p[13], 3);
        EXPECT_EQ(readAt<std::int16_t>(p + 14), 10);  // 1.3 / 0.125 = 10.4
        EXPECT_EQ(p[16], 200);
        EXPECT_EQ(p[17], 14);
        EXPECT_EQ(readAt<std::int16_t>(p + 18), 511);  // 63.875 / 0.125
    }
    // GEOServiceLevel: header bytes 8-13 and N 14, regions of 8 bytes from 16
    // -> payload 7-12, N 13, regions of 8 bytes from 14.
    {
        Block b(5917, 16 + 2 * 8);
        b.time(1000, 2100).u8(6, 126).u8(8, 1).u8(9, 4).u8(10, 2).u8(11, 3).u8(12, 5).u8(13, 6).u8(14, 2);
        b.put<std::int8_t>(16, 60).put<std::int8_t>(17, 30).put<std::int16_t>(18, -30).put<std::int16_t>(20,
                                                                                                         40);
        b.u8(22, 1).put<std::int8_t>(24, -10).put<std::int8_t>(25, -40).put<std::int16_t>(26, 170);
        b.put<std::int16_t>(28, -170).u8(30, 0);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 60);
        const std::uint8_t* p = m->payload;
        const std::uint8_t header[7] = {1, 4, 2, 3, 5, 6, 2};  // IODS .. deltaUdreiOutside, N
        for (int i = 0; i < 7; ++i) EXPECT_EQ(p[7 + i], header[i]) << "header byte " << 7 + i;
        EXPECT_EQ(static_cast<std::int8_t>(p[14]), 60);
        EXPECT_EQ(static_cast<std::int8_t>(p[15]), 30);
        EXPECT_EQ(readAt<std::int16_t>(p + 16), -30);
        EXPECT_EQ(readAt<std::int16_t>(p + 18), 40);
        EXPECT_EQ(p[20], 1);
        EXPECT_EQ(static_cast<std::int8_t>(p[22]), -10);
        EXPECT_EQ(readAt<std::int16_t>(p + 24), 170);
        EXPECT_EQ(readAt<std::int16_t>(p + 26), -170);
        EXPECT_EQ(p[28], 0);
    }
    // GEOMT00 keeps its reserved byte; GEOAlm is the body with the converted PRN.
    {
        Block b(5925, 8);
        b.time(1000, 2100).u8(6, 126).u8(7, 0x5A);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), 12);
        EXPECT_EQ(m->payload[7], 0x5A);
        Block a(5897, 64);
        a.time(1000, 2100)
            .u8(6, 215)
            .u8(8, 1)
            .u16(10, 0x0031)
            .u32(12, 1269000000)
            .f64(16, -1.5e7)
            .f64(56, 8.0);
        m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(a.finish().data(), nullptr, m.get()), 72);
        const std::uint8_t* rec = m->payload + 4;
        EXPECT_EQ(m->payload[0], 1);
        EXPECT_EQ(rec[6], 158);  // Qbn 215 is SBAS PRN 158
        EXPECT_EQ(rec[8], 1);
        EXPECT_EQ(readAt<std::uint16_t>(rec + 10), 0x0031);
        EXPECT_EQ(readAt<std::uint32_t>(rec + 12), 1269000000u);
        EXPECT_EQ(readAt<double>(rec + 16), -1.5e7);
        EXPECT_EQ(readAt<double>(rec + 56), 8.0);
    }
}

TEST(QbnSbasBlocks, EntryCountsAreClippedToWhatThePayloadHolds) {
    struct Case {
        const char* what;
        std::uint16_t number;
        std::size_t header, entry;
        std::size_t countAt;
        unsigned announced;
        std::size_t payloadCountAt;
        unsigned kept;
        std::int32_t count;
    };
    const Case cases[] = {
        {"fast corrections: 14 announced, 13 kept", 5927, 12, 8, 10, 14, 11, 13, 68},
        {"long-term: 5 announced, 4 kept", 5932, 12, 40, 7, 5, 7, 4, 92},
        {"ionospheric delays: 16 announced, 15 kept", 5933, 12, 8, 9, 16, 10, 15, 76},
        {"service regions: 6 announced, 5 kept", 5917, 16, 8, 14, 6, 13, 5, 60},
    };
    for (const Case& c : cases) {
        Block b(c.number, c.header + c.entry * c.announced);
        b.time(1000, 2100).u8(6, 126).u8(c.countAt, c.announced);
        auto m = freshMessage();
        ASSERT_EQ(QbnNavDecoder_decode(b.finish().data(), nullptr, m.get()), c.count) << c.what;
        EXPECT_EQ(m->payload[c.payloadCountAt], c.kept) << c.what;
    }
}

TEST(QbnDecodedBlocks, RefusedBlocksTraceTheirTextWithTheRawByte) {
    kel::test::ScopedUserEnv env;
    setenv("KEL_TRACELEVEL", "all", 1);
    dbg_Init(nullptr, 1, 0, 256);
    struct Case {
        std::uint16_t number;
        std::size_t size;
        std::uint8_t svidByte;
        std::uint8_t source;
        const char* text;
    };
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
        if (c.number == 4017 || c.number == 4020 || c.number == 4026) b.u8(7, 1);
        SatNavRawFrame f{};
        auto m = freshMessage();
        EXPECT_EQ(QbnNavDecoder_decode(b.finish().data(), &f, m.get()), 0) << c.text;
        EXPECT_TRUE(navtest::historyContains(c.text)) << c.text;
    }
    unsetenv("KEL_TRACELEVEL");
}

}  // namespace
