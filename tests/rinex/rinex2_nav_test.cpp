// RINEX 2 navigation header and record readers: GPS blocks against the
// python3 reference (tests/rinex/reference/nav_blocks.py), GLONASS times of
// the shared file, and test-written records for the edge cases. Offsets in
// the checks count from the block start as the published layouts give them.
#include "engine/rinex/rinex2_nav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/rinex/rinex_nav_common.h"
#include "tests/rinex/rinex_nav_test_util.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::f32At;
using kel::test::f64At;
using kel::test::hexOf;
using kel::test::OpenRinexFile;
using kel::test::sharedData;
using kel::test::TempDir;
using kel::test::u16At;
using kel::test::u32At;
using kel::test::writeFile;

constexpr kel_error_t kOk = 0x00040580;
constexpr kel_error_t kEof = 0x00040584;
constexpr kel_error_t kBadRecord = 0x800405A5;

struct GpsFile {
    kel_error_t headerStatus = 0;
    GpsNavHeaderBlocks header{};
    std::int8_t leap = -128;
    std::vector<std::vector<std::uint8_t>> blocks;
    kel_error_t lastStatus = 0;
};

GpsFile readGpsFile(const std::string& path) {
    GpsFile f;
    OpenRinexFile file(path);
    EXPECT_TRUE(file.ok()) << path;
    f.headerStatus = RNX210_GPSNav_readHeader(file.info(), &f.leap, &f.header);
    if (f.headerStatus != kOk) return f;
    std::vector<std::uint8_t> block(QBN_GPS_NAV_LENGTH);
    while ((f.lastStatus = RNX210_GPSNav_readRecord(file.info(), block.data())) == kOk)
        f.blocks.push_back(block);
    return f;
}

TEST(Rinex2GpsNav, SharedFilesMatchTheReferenceBlocks) {
    TempDir dir;
    struct Case {
        const char* file;
        std::size_t records;
        bool ion;
        std::int8_t leap;
    };
    const Case cases[] = {
        {"rinex/brdc2800.15n", 420, true, 17},
        {"rinex/demo.10n", 2, true, 15},
        {"rinex/minimal2.10n", 1, false, -128},  // CR LF, no final line end
        {"rinex/blank.10n", 0, false, -128},
    };
    for (const Case& c : cases) {
        const std::string path = sharedData(c.file);
        const std::vector<std::string> reference = kel::test::referenceGpsNavBlocks(dir, path);
        std::vector<std::string> navBlocks;
        std::string ion;
        std::string utc;
        for (const std::string& hex : reference) {
            if (hex.substr(8, 4) == "0317") navBlocks.push_back(hex);  // 5891
            if (hex.substr(8, 4) == "0517" && ion.empty()) ion = hex;  // 5893
            if (hex.substr(8, 4) == "0617" && utc.empty()) utc = hex;  // 5894
        }
        const GpsFile f = readGpsFile(path);
        EXPECT_EQ(f.headerStatus, kOk) << c.file;
        EXPECT_EQ(f.lastStatus, kEof) << c.file;
        EXPECT_EQ(f.leap, c.leap) << c.file;
        ASSERT_EQ(f.blocks.size(), c.records) << c.file;
        ASSERT_EQ(navBlocks.size(), c.records) << c.file;
        for (std::size_t k = 0; k < c.records; ++k)
            EXPECT_EQ(hexOf(f.blocks[k].data(), QBN_GPS_NAV_LENGTH), navBlocks[k])
                << c.file << " record " << k;
        EXPECT_EQ(f.header.ionPending, c.ion) << c.file;
        if (c.ion) {
            // Beyond the time stamp: the header's values.
            EXPECT_EQ(hexOf(f.header.ion + 15, QBN_GPS_ION_LENGTH - 15), ion.substr(30)) << c.file;
            EXPECT_TRUE(f.header.utcPending);
            EXPECT_EQ(hexOf(f.header.utc + 15, 18), utc.substr(30, 36)) << c.file;
        }
    }
    // The week of demo.10n (1025) is stored modulo 1024.
    const GpsFile demo = readGpsFile(sharedData("rinex/demo.10n"));
    ASSERT_FALSE(demo.blocks.empty());
    EXPECT_EQ(u16At(demo.blocks[0].data(), 16), 1);
    EXPECT_EQ(u16At(demo.blocks[0].data(), 138), 1);
}

// One GPS record of PRN 6, toc 1999-09-02 19:00:00 (Thursday), with the
// values of its lines replaced by the test.
std::string gpsFile(const std::string& accuracy, const std::string& eighthLine, const std::string& prn = " 6",
                    const std::string& firstTime = "99  9  2 19  0  0.0") {
    return "     2.11           N: GPS NAV. MESSAGE                     RINEX VERSION / TYPE\n"
           "                                                            END OF HEADER\n" +
           prn + " " + firstTime +
           " -.839701388031D-03 -.165982783074D-10  .000000000000D+00\n"
           "     .910000000000D+02  .934062500000D+02  .116040547840D-08  .162092304801D+00\n"
           "     .484101474285D-05  .626740418375D-02  .652112066746D-05  .515365489006D+04\n"
           "     .409904000000D+06 -.242143869400D-07  .329237003460D+00 -.596046447754D-07\n"
           "     .942817490922D+00  .326593750000D+03  .206958726335D+01 -.638312302555D-08\n"
           "     .307155651409D-09  .000000000000D+00  .102500000000D+04  .000000000000D+00\n"
           "    " +
           accuracy + "  .000000000000D+00  .000000000000D+00  .910000000000D+02\n" + eighthLine + "\n";
}

TEST(Rinex2GpsNav, AccuracyFitIntervalTransmissionTimeAndSatellite) {
    TempDir dir;
    // toc: week 1025, Thursday 19:00 = 4 x 86400 + 68400 s.
    const std::uint32_t toc = 4 * 86400 + 68400;
    struct Case {
        const char* name;
        std::string accuracy;
        std::string eighth;
        std::string prn;
        std::string firstTime;
        std::uint8_t ura;
        std::uint8_t fit;
        std::uint32_t tow;
        std::uint16_t wnc;
        std::uint8_t svid;
    };
    const Case cases[] = {
        {"2.0 m, fit 4", " .200000000000D+01", "     .406800000000D+06  .400000000000D+01", " 6",
         "99  9  2 19  0  0.0", 0, 0, 406800000, 1025, 6},
        {"2.4 m, fit 6", " .240000000000D+01", "     .406800000000D+06  .600000000000D+01", " 6",
         "99  9  2 19  0  0.0", 0, 1, 406800000, 1025, 6},
        {"2.5 m, no fit interval", " .250000000000D+01", "     .406800000000D+06", " 6",
         "99  9  2 19  0  0.0", 1, 0, 406800000, 1025, 6},
        {"7000 m, fit 0", " .700000000000D+04", "     .406800000000D+06  .000000000000D+00", " 6",
         "99  9  2 19  0  0.0", 15, 0, 406800000, 1025, 6},
        {"transmission time -10", " .200000000000D+01", "    -.100000000000D+02", " 6", "99  9  2 19  0  0.0",
         0, 0, 604790000, 1024, 6},
        {"transmission time 0: toc - 1 h", " .200000000000D+01", "     .000000000000D+00", " 6",
         "99  9  2 19  0  0.0", 0, 0, toc * 1000 - 3600000, 1025, 6},
        {"transmission time 0, toc Sunday 00:30: Saturday 23:30", " .200000000000D+01",
         "     .000000000000D+00", " 6", "99  8 29  0 30  0.0", 0, 0, 604800000 - 1800000, 1024, 6},
        {"transmission time 0.9999E9: toc - 1 h", " .200000000000D+01", "     .999900000000D+09", " 6",
         "99  9  2 19  0  0.0", 0, 0, toc * 1000 - 3600000, 1025, 6},
        {"PRN 33 has no Qbn number", " .200000000000D+01", "     .406800000000D+06", "33",
         "99  9  2 19  0  0.0", 0, 0, 406800000, 1025, 255},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("case.99n");
        ASSERT_TRUE(writeFile(path, gpsFile(c.accuracy, c.eighth, c.prn, c.firstTime)));
        const GpsFile f = readGpsFile(path);
        ASSERT_EQ(f.blocks.size(), 1u) << c.name;
        const std::uint8_t* b = f.blocks[0].data();
        EXPECT_EQ(b[19], c.ura) << c.name;
        EXPECT_EQ(b[26], c.fit) << c.name;
        EXPECT_EQ(u32At(b, 8), c.tow) << c.name;
        EXPECT_EQ(u16At(b, 12), c.wnc) << c.name;
        EXPECT_EQ(b[14], c.svid) << c.name;
    }
}

TEST(Rinex2GpsNav, ALineShortOfValuesFailsUnlessTheFileEndsThere) {
    TempDir dir;
    std::string text = gpsFile(" .200000000000D+01", "     .406800000000D+06");
    const std::size_t third = text.find("     .484101474285D-05");
    std::string shortLine = text;
    shortLine.replace(third, 22, "                      ");  // 3 values where 4 are due
    struct Case {
        const char* name;
        std::string content;
        kel_error_t status;
    };
    const std::string header = text.substr(0, text.find(" 6 99"));
    const Case cases[] = {
        {"short line in the middle", shortLine + text.substr(header.size()), kBadRecord},
        {"short line at the end", shortLine.substr(0, shortLine.find('\n', third) + 1), kEof},
        {"record cut after four lines", text.substr(0, third + 10), kEof},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("short.99n");
        ASSERT_TRUE(writeFile(path, c.content));
        const GpsFile f = readGpsFile(path);
        EXPECT_EQ(f.blocks.size(), 0u) << c.name;
        EXPECT_EQ(f.lastStatus, c.status) << c.name;
    }
}

TEST(Rinex2GloNav, SharedFileTimesAndChannels) {
    OpenRinexFile file(sharedData("rinex/p1462100.18g"));
    ASSERT_TRUE(file.ok());
    RinexDecodeContext context{};
    context.leapSeconds = -128;
    for (std::int32_t& c : context.glonassChannel) c = -8;
    std::int8_t leap = -128;
    ASSERT_EQ(RNX210_GLONav_readHeader(file.info(), &leap), kOk);
    EXPECT_EQ(leap, -128);  // no LEAP SECONDS record: the table gives 18

    std::uint8_t block[QBN_GLO_NAV_LENGTH];
    int saturday = 0;
    int sunday = 0;
    kel_error_t status;
    while ((status = RNX210_GLONav_readRecord(file.info(), &context, block)) == kOk) {
        const std::uint32_t tow = u32At(block, 8);
        if (tow == 603918000u) {  // 2018-07-28 23:45:00 UTC = Saturday 23:45:18 GPS
            ++saturday;
            EXPECT_EQ(u16At(block, 12), 2011);
            EXPECT_EQ(u32At(block, 76), 603918u);
            EXPECT_EQ(u16At(block, 80), 2011 % 1024);
            EXPECT_EQ(u16At(block, 86), 165);  // 02:45 Moscow
        } else if (tow == 85518000u) {         // 2018-07-29 23:45:00 UTC
            ++sunday;
            EXPECT_EQ(u16At(block, 12), 2012);
            EXPECT_EQ(u16At(block, 86), 165);
        }
        EXPECT_EQ(block[82], 30);
        const int channel = static_cast<int>(block[15]) - 8;
        const int slot = block[14] >= 63 ? block[14] - 38 : block[14] - 37;  // Qbn numbering of slots 25-30
        if (block[14] != 0 && slot >= 1 && slot <= 30) {
            EXPECT_EQ(context.glonassChannel[slot - 1], channel);
        }
    }
    EXPECT_EQ(status, kEof);
    EXPECT_GT(saturday, 0);
    EXPECT_GT(sunday, 0);
    // The first record: slot 22, channel -3.
    EXPECT_EQ(context.glonassChannel[21], -3);
}

std::string gloFile(const std::string& time, const std::string& slot = "22",
                    const std::string& channel = "-3") {
    return "     2.11           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n"
           "    18                                                      LEAP SECONDS\n"
           "                                                            END OF HEADER\n" +
           slot + " 18  7 29 " + time +
           "-5.727540701628D-05-0.000000000000D+00 8.637000000000D+04\n"
           "    2.253991210938D+03 2.744255065918D-01-1.862645149231D-09 1.000000000000D+00\n"
           "   -2.294026708984D+04-1.501589775085D+00 1.862645149231D-09 " +
           channel +
           ".000000000000D+00\n"
           "    1.105810156250D+04-3.158493041992D+00-0.000000000000D+00 3.000000000000D+00\n";
}

TEST(Rinex2GloNav, TimesHealthAndChannelRules) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        bool frequencyFileLoaded;
        std::uint8_t svid;
        std::uint32_t tow;
        std::uint16_t tb;
        int channelOfSlot;  // stored channel of the record's slot afterwards
        int slotIndex;
    };
    // 2018-07-29 is a Sunday: 00:15:00 UTC is 00:15:18 GPS.
    const Case cases[] = {
        {"00:15:00", gloFile(" 0 15  0.0"), false, 22 + 37, 918000, 195, -3, 21},
        {"00:15:30 is not written", gloFile(" 0 15 30.0"), false, 0, 948000, 195, -8, 21},
        {"frequency file read", gloFile(" 0 15  0.0"), true, 22 + 37, 918000, 195, -8, 21},
        {"channel 7 is out of range", gloFile(" 0 15  0.0", "22", " 7"), false, 22 + 37, 918000, 195, -8, 21},
        {"slot 30", gloFile(" 0 15  0.0", "30", "-2"), false, 68, 918000, 195, -2, 29},
        {"slot 31 has no Qbn number", gloFile(" 0 15  0.0", "31", "-2"), false, 255, 918000, 195, -8, 29},
        {"a channel beyond 32 bits is not taken", gloFile(" 0 15  0.0", "22", "9999999999"), false, 22 + 37,
         918000, 195, -8, 21},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("case.18g");
        ASSERT_TRUE(writeFile(path, c.content));
        OpenRinexFile file(path);
        ASSERT_TRUE(file.ok());
        RinexDecodeContext context{};
        context.frequencyFileLoaded = c.frequencyFileLoaded ? 1 : 0;
        for (std::int32_t& ch : context.glonassChannel) ch = -8;
        context.leapSeconds = -128;
        ASSERT_EQ(RNX210_GLONav_readHeader(file.info(), &context.leapSeconds), kOk);
        EXPECT_EQ(context.leapSeconds, 18);
        std::uint8_t block[QBN_GLO_NAV_LENGTH];
        ASSERT_EQ(RNX210_GLONav_readRecord(file.info(), &context, block), kOk) << c.name;
        EXPECT_EQ(block[14], c.svid) << c.name;
        EXPECT_EQ(u32At(block, 8), c.tow) << c.name;
        EXPECT_EQ(u16At(block, 86), c.tb) << c.name;
        EXPECT_EQ(context.glonassChannel[c.slotIndex], c.channelOfSlot) << c.name;
        EXPECT_EQ(block[85], 4) << c.name;                                 // health 1.0
        EXPECT_EQ(block[84], 3) << c.name;                                 // age
        EXPECT_FLOAT_EQ(f32At(block, 68), 5.727540701628e-05f) << c.name;  // TauN, the negated clock field
        EXPECT_DOUBLE_EQ(f64At(block, 16), 2253.991210938) << c.name;      // km
        EXPECT_EQ(RNX210_GLONav_readRecord(file.info(), &context, block), kEof);
    }
}

TEST(Rinex2GeoNav, PositionsInMetresAndSecondsOfDay) {
    TempDir dir;
    const std::string path = dir.file("geo.10h");
    ASSERT_TRUE(
        writeFile(path,
                  "     2.11           H: GEO NAV MSG DATA                     RINEX VERSION / TYPE\n"
                  "                                                            END OF HEADER\n"
                  "22 10 10 18  0  1  4.0-9.872019290924D-08 5.456968210638D-12 5.186940000000D+05\n"
                  "    2.482832392000D+04-3.593750000000D-04-1.375000000000D-07 0.000000000000D+00\n"
                  "   -3.408920872000D+04-1.480625000000D-03-5.000000000000D-08 4.000000000000D+00\n"
                  "   -1.650560000000D+01 8.360000000000D-04 6.250000000000D-08 2.300000000000D+01\n"));
    OpenRinexFile file(path);
    ASSERT_TRUE(file.ok());
    char line[100];
    while (std::fgets(line, sizeof line, file.info()->file) != nullptr &&
           std::strstr(line, "END OF HEADER") == nullptr) {
    }
    std::uint8_t block[QBN_GEO_NAV_LENGTH];
    ASSERT_EQ(RNX210_GEONav_readRecord(file.info(), block), kOk);
    EXPECT_EQ(block[14], 122);        // S22 = PRN 122
    EXPECT_EQ(u16At(block, 16), 23);  // IODN
    EXPECT_EQ(u16At(block, 18), 4);   // URA
    EXPECT_EQ(u32At(block, 20), 64u);
    EXPECT_DOUBLE_EQ(f64At(block, 24), 2.482832392000e+04 * 1000.0);
    EXPECT_DOUBLE_EQ(f64At(block, 48), -3.593750000000e-04 * 1000.0);
    EXPECT_DOUBLE_EQ(f64At(block, 88), 6.250000000000e-08 * 1000.0);
    EXPECT_FLOAT_EQ(f32At(block, 96), static_cast<float>(-9.872019290924e-08));
    // 2010-10-18 is a Monday of week 1606: 86400 + 64 s.
    EXPECT_EQ(u16At(block, 12), 1606);
    EXPECT_EQ(u32At(block, 8), 86464000u);
}

TEST(Rinex2GeoRawNav, MessageBytesFirstByteMostSignificant) {
    TempDir dir;
    const std::string path = dir.file("sbas.10b");
    std::string bytes1;
    std::string bytes2;
    for (int i = 0; i < 16; ++i) bytes1 += {' ', "0123456789ABCDEF"[i], '0'};
    for (int i = 16; i < 32; ++i) bytes2 += {' ', "0123456789ABCDEF"[i % 16], '1'};
    ASSERT_TRUE(writeFile(path,
                          "     2.10           B: SBAS DATA                            RINEX VERSION / TYPE\n"
                          "                                                            END OF HEADER\n"
                          "120 10 10 18  0  1  4.0\n"
                          "  32" +
                              bytes1 + "   \n" + bytes2 + "\n"));
    OpenRinexFile file(path);
    ASSERT_TRUE(file.ok());
    char line[100];
    while (std::fgets(line, sizeof line, file.info()->file) != nullptr &&
           std::strstr(line, "END OF HEADER") == nullptr) {
    }
    std::uint8_t block[QBN_GEO_RAW_L1_LENGTH];
    ASSERT_EQ(RNX210_GEORAWNav_readRecord(file.info(), block), kOk);
    EXPECT_EQ(block[14], 120);
    EXPECT_EQ(block[15], 1);
    EXPECT_EQ(block[17], 24);
    EXPECT_EQ(u32At(block, 20), 0x00102030u);
    EXPECT_EQ(u32At(block, 48), 0xC1D1E1F1u);
    // 00:01:04.0 + 0.9 s of Monday, week 1606.
    EXPECT_EQ(u32At(block, 8), 86464900u);
}

TEST(RinexNavBlockTime, TransmissionTimeRules) {
    struct Case {
        const char* name;
        double t;
        double shift;
        bool zeroIsUnknown;
        std::uint32_t tow;
        std::uint16_t wnc;
    };
    // Clock epoch: week 2000, 345,600 s (Thursday 00:00).
    const Case cases[] = {
        {"ordinary", 345590.5, 0, false, 345590500, 2000},
        {"negative: week before", -10, 0, false, 604790000, 1999},
        {"zero in RINEX 3: time 0", 0, 0, false, 0, 2000},
        {"zero in RINEX 2: toc - 1 h", 0, 0, true, 342000000, 2000},
        {"0.9999E9: toc - 1 h", 0.9999e9, 0, false, 342000000, 2000},
        {"one week: toc - 1 h", 604800, 0, false, 342000000, 2000},
        {"not a number: toc - 1 h", std::nan(""), 0, false, 342000000, 2000},
        {"infinite: toc - 1 h", INFINITY, 0, false, 342000000, 2000},
        {"BeiDou +14 s", 345586, 14, false, 345600000, 2000},
        {"BeiDou +14 s reaching the next week", 604790, 14, false, 4000, 2001},
        {"rounding up to a whole week", 604799.9996, 0, false, 0, 2001},
    };
    for (const Case& c : cases) {
        const RinexNavBlockTime time = RinexNav_blockTime(c.t, c.shift, 2000, 345600000, c.zeroIsUnknown);
        EXPECT_EQ(time.tow, c.tow) << c.name;
        EXPECT_EQ(time.wnc, c.wnc) << c.name;
    }
    // A clock epoch in the first hour of its week: toc - 1 h in the week before.
    const RinexNavBlockTime early = RinexNav_blockTime(0.9999e9, 0, 2000, 1800000, false);
    EXPECT_EQ(early.tow, 603000000u);
    EXPECT_EQ(early.wnc, 1999);
}

}  // namespace
