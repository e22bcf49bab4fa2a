// Raw-frame router and the SBAS message types 9 and 17 (RTCA DO-229 tables
// which frames are dropped, and the decoded GEO records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/navdecode/nav_store.h"
#include "engine/navdecode/sbas_decoder.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/gps_frame_writers.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

namespace {

// Writes a field MSB first at a frame bit position.
void putBits(SatNavRawFrame& f, unsigned first, unsigned length, std::int64_t value) {
    // Positions count from 0 at the first bit of the frame. Negative values are passed as they are
    // and end up as two's complement in the given length, as the signed fields of the tests below
    // show.
    navtest::putBits(f.navBits, first, length, value);
}

// Builds a frame that the router accepts, so that a test can change one thing and see its effect.
// The preamble takes bits 0 to 7 and the message type bits 8 to 13, so the caller's fields start
// at bit 14. The CRC bits stay 0; crcPassed stands for the outcome of that check.
SatNavRawFrame sbasFrame(unsigned messageType) {
    SatNavRawFrame f{};
    // Milliseconds of the week: 7,200 s, which puts the frame in the first day of the week.
    f.TOW = 7200000;
    f.WNc = 2100;
    f.SVID = 126;
    f.frameKind = 9;
    f.crcPassed = 1;
    f.sbasTag = 40;
    f.bitCount = 250;
    f.signalType = 24;
    putBits(f, 0, 8, 0x53);
    putBits(f, 8, 6, messageType);
    return f;
}

// Every signal enabled, except the ones listed.
void enableAllSignalsBut(std::initializer_list<int> bits) {
    std::memset(nuNavData, 0xFF, sizeof nuNavData);
    // Setting bits count from the top of each byte: bit 20 is mask 0x08 of byte 2, bit 24 is mask
    // 0x80 of byte 3. The mask is global and outlives a test, so each test that routes frames sets
    // it anew.
    for (int b : bits) nuNavData[b / 8] &= static_cast<std::uint8_t>(~(0x80u >> (b % 8)));
}

struct Routed {
    bool produced;
    std::int32_t count;
    std::unique_ptr<Kel::Nav::Message> msg;
};

// A frame of a kind, satellite and signal, and whether it reaches a decoder.
struct RoutingCase {
    std::uint8_t kind;
    std::uint8_t svid;
    std::uint8_t signalType;
    // Counts setting bits, not signal types; the two differ for some signals, such as type 28 with
    // bit 32.
    int clearedBit;  // -1: every signal enabled
    bool reachesDecoder;
};

// Takes the frame by value, so the router works on a copy and the caller can reuse its own. The
// decoder states live in the engine and carry over from call to call, which lets several frames
// build up one data set.
Routed route(navtest::Engine& eng, SatNavRawFrame f) {
    // The count starts at -1, a value the tests never expect, so a 0 afterwards proves that the
    // router wrote it.
    Routed r{false, -1, std::make_unique<Kel::Nav::Message>()};
    // Clears the id as well. Tests that look for id 1 as the mark of a decoder depend on it not
    // being there beforehand.
    std::memset(r.msg.get(), 0, sizeof *r.msg);
    std::uint32_t pending = 0;
    r.produced = SatNav_RouteRawFrame(&eng.states, &f, r.msg.get(), &r.count, &pending);
    return r;
}

TEST(RawFrameRouter, GeoNavigationMessageType9) {
    navtest::Engine eng;
    enableAllSignalsBut({});
    SatNavRawFrame f = sbasFrame(9);
    // The fields follow each other without a gap from bit 14 to bit 225: each start is the
    // previous start plus its length, for example 39 + 30 = 69 for YG.
    putBits(f, 14, 8, 0x5A);         // IODN
    putBits(f, 22, 13, 225);         // t0: 225 x 16 s = 3,600 s of day
    putBits(f, 35, 4, 3);            // URA
    putBits(f, 39, 30, -300000000);  // XG, 0.08 m
    putBits(f, 69, 30, 400000000);   // YG, 0.08 m
    putBits(f, 99, 25, 1000000);     // ZG, 0.4 m
    putBits(f, 124, 17, -1000);      // XG rate, 0.000625 m/s
    putBits(f, 141, 17, 2000);       // YG rate, 0.000625 m/s
    putBits(f, 158, 18, -3000);      // ZG rate, 0.004 m/s
    putBits(f, 176, 10, 100);        // XG acceleration, 0.0000125 m/s^2
    putBits(f, 186, 10, -100);       // YG acceleration, 0.0000125 m/s^2
    putBits(f, 196, 10, 7);          // ZG acceleration, 0.0000625 m/s^2
    putBits(f, 206, 12, -1000);      // aGf0, 2^-31 s
    putBits(f, 218, 8, 50);          // aGf1, 2^-40 s/s
    const Routed r = route(eng, f);
    ASSERT_TRUE(r.produced);
    EXPECT_EQ(r.count, 104);
    EXPECT_EQ(r.msg->id, 0x02000006u);
    EXPECT_EQ(r.msg->payload[0], 1);
    SatNavGEOEph g;
    // The record starts 4 bytes into the payload, behind the record count in byte 0. Copying it
    // out avoids reading a struct through a byte pointer that may not be aligned for it.
    std::memcpy(&g, r.msg->payload + 4, sizeof g);
    EXPECT_EQ(g.TOW, 7200000u);
    EXPECT_EQ(g.WNc, 2100);
    EXPECT_EQ(g.PRN, 126);
    EXPECT_EQ(g.IODN, 0x5A);
    EXPECT_EQ(g.URA, 3);
    // The broadcast time of day becomes GPS seconds: 2100 x 604,800 + 3,600 = 1,270,083,600. The
    // frame at 7,200 s is on the same day, so no day is added or taken away.
    EXPECT_EQ(g.t0, 2100u * 604800u + 3600u);
    EXPECT_DOUBLE_EQ(g.XG, -300000000 * 0.08);
    EXPECT_DOUBLE_EQ(g.YG, 400000000 * 0.08);
    EXPECT_DOUBLE_EQ(g.ZG, 1000000 * 0.4);
    EXPECT_DOUBLE_EQ(g.XGdot, -1000 * 0.000625);
    EXPECT_DOUBLE_EQ(g.YGdot, 2000 * 0.000625);
    EXPECT_DOUBLE_EQ(g.ZGdot, -3000 * 0.004);
    EXPECT_DOUBLE_EQ(g.XGdotdot, 100 * 0.0000125);
    EXPECT_DOUBLE_EQ(g.YGdotdot, -100 * 0.0000125);
    EXPECT_DOUBLE_EQ(g.ZGdotdot, 7 * 0.0000625);
    // Exact comparison works here because the scale is a power of two and the raw value is small,
    // so the product fits a float without rounding. The decimal scales above need the tolerance of
    // EXPECT_DOUBLE_EQ.
    EXPECT_EQ(g.aGf0, static_cast<float>(-1000 * 0x1p-31));
    EXPECT_EQ(g.aGf1, static_cast<float>(50 * 0x1p-40));
}

TEST(RawFrameRouter, GeoAlmanacsMessageType17) {
    navtest::Engine eng;
    enableAllSignalsBut({});
    SatNavRawFrame f = sbasFrame(17);
    // Each almanac takes 67 bits: 14 + 67 = 81, 81 + 67 = 148, and 148 + 67 = 215 is where the
    // common t0 begins.
    const unsigned fields[3] = {14, 81, 148};
    auto almanac = [&](unsigned k, int dataId, int prn, int health, int xg, int yg, int zg, int vx, int vy,
                       int vz) {
        unsigned b = fields[k];
        putBits(f, b, 2, dataId);
        putBits(f, b + 2, 8, prn);
        putBits(f, b + 10, 8, health);
        putBits(f, b + 18, 15, xg);
        putBits(f, b + 33, 15, yg);
        putBits(f, b + 48, 9, zg);
        putBits(f, b + 57, 3, vx);
        putBits(f, b + 60, 3, vy);
        putBits(f, b + 63, 4, vz);
    };
    almanac(0, 1, 122, 0x31, -1000, 5000, -10, -1, 2, -3);
    // The coordinates are nonzero on purpose of the check: it is PRN 0 that empties the slot, not
    // a blank almanac.
    almanac(1, 0, 0, 0, 7, 7, 7, 1, 1, 1);  // PRN 0: skipped
    // Uses the ends of the signed ranges: 16383 and -16384 in 15 bits, 255 in 9 bits, 3 and -4 in
    // 3 bits, 7 in 4 bits. A wrong sign extension would turn one of them around.
    almanac(2, 2, 136, 0x20, 16383, -16384, 255, 3, -4, 7);
    putBits(f, 215, 11, 100);  // t0: 6,400 s of day
    const Routed r = route(eng, f);
    ASSERT_TRUE(r.produced);
    // Two of the three slots are filled, so the length is 8 bytes of head and two records of 64
    // bytes.
    EXPECT_EQ(r.count, 8 + 2 * 64);
    EXPECT_EQ(r.msg->id, 0x02000009u);
    ASSERT_EQ(r.msg->payload[0], 2);
    SatNavGEOAlm a;
    std::memcpy(&a, r.msg->payload + 4, sizeof a);
    EXPECT_EQ(a.PRN, 122);
    EXPECT_EQ(a.dataId, 1);
    EXPECT_EQ(a.Health, 0x31);
    EXPECT_EQ(a.t_oa, 2100u * 604800u + 6400u);
    EXPECT_DOUBLE_EQ(a.XG, -1000 * 2600.0);
    EXPECT_DOUBLE_EQ(a.YG, 5000 * 2600.0);
    EXPECT_DOUBLE_EQ(a.ZG, -10 * 26000.0);
    EXPECT_DOUBLE_EQ(a.XGdot, -10.0);
    EXPECT_DOUBLE_EQ(a.YGdot, 20.0);
    EXPECT_DOUBLE_EQ(a.ZGdot, -3 * 60.0);  // Z rate: 4 bits of 60 m/s (range +-480 m/s)
    // Records are packed without a hole for the skipped slot: the third almanac of the frame is
    // the second record, 64 bytes after the first.
    std::memcpy(&a, r.msg->payload + 4 + 64, sizeof a);
    EXPECT_EQ(a.PRN, 136);
    EXPECT_EQ(a.dataId, 2);
    EXPECT_DOUBLE_EQ(a.XG, 16383 * 2600.0);
    EXPECT_DOUBLE_EQ(a.YG, -16384 * 2600.0);
    EXPECT_DOUBLE_EQ(a.ZG, 255 * 26000.0);
    EXPECT_DOUBLE_EQ(a.YGdot, -40.0);
    EXPECT_DOUBLE_EQ(a.ZGdot, 7 * 60.0);
}

// A time of day has no date, so the day comes from the frame's own time. In the first case 86,384
// s on the frame's day would lie almost a day ahead; one day earlier it is 16 s before the week
// began.
TEST(RawFrameRouter, DayReferenceTimeNearTheFrame) {
    // MT 9 at 3,600 s into week w with t0 86,384 s of day: the previous day.
    EXPECT_EQ(DO229_dayReferenceTime(86384, 3600000, 2100), 2100u * 604800u - 16u);
    // The frame is at the first second of the week's second day and t0 is 100 s into a day: 2000 x
    // 604,800 + 86,400 + 100 = 1,209,686,500, the frame's own day.
    EXPECT_EQ(DO229_dayReferenceTime(100, 86400000, 2000), 1209686500u);
}

// The cases start from the type 9 frame that the first test shows to be accepted, so a drop comes
// from what the case changes. The mask is rebuilt for each case, which keeps the cleared GEO L1
// bit out of the later ones.
TEST(RawFrameRouter, DropsFailedFramesDisabledSignalsAndOtherTypes) {
    navtest::Engine eng;
    struct Case {
        const char* what;
        SatNavRawFrame frame;
        std::initializer_list<int> disabledBits;
    };
    SatNavRawFrame failed = sbasFrame(9);
    failed.crcPassed = 0;
    SatNavRawFrame geoL1 = sbasFrame(9);
    geoL1.signalType = 24;  // GEO L1, bit 24
    SatNavRawFrame noBit = sbasFrame(9);
    noBit.signalType = 23;  // no setting bit
    SatNavRawFrame navic = sbasFrame(9);
    navic.signalType = 15;  // bit 56 lies beyond the 48-bit mask
    SatNavRawFrame beyond = sbasFrame(9);
    beyond.signalType = 34;
    SatNavRawFrame mt13 = sbasFrame(13);
    SatNavRawFrame unknownTime = sbasFrame(9);
    unknownTime.TOW = 0xFFFFFFFFu;
    SatNavRawFrame cnav = sbasFrame(9);
    cnav.frameKind = 2;
    cnav.signalType = 17;
    const Case cases[] = {
        {"crcPassed 0", failed, {}},
        {"GEO L1 bit clear", geoL1, {24}},
        {"signal type without bit", noBit, {}},
        {"NavIC L5 beyond the mask", navic, {}},
        {"signal type 34", beyond, {}},
        {"SBAS type 13 has no payload", mt13, {}},
        {"unknown frame time", unknownTime, {}},
        {"Galileo C/NAV", cnav, {}},
    };
    for (const Case& c : cases) {
        enableAllSignalsBut(c.disabledBits);
        const Routed r = route(eng, c.frame);
        EXPECT_FALSE(r.produced) << c.what;
        // A dropped frame must report a length of 0 and not leave the caller's old count in place.
        EXPECT_EQ(r.count, 0) << c.what;
    }
}

TEST(RawFrameRouter, SbasType12GivesNetworkTime) {
    navtest::Engine eng;
    enableAllSignalsBut({});
    // The body after the message type is all zeros, and a message still comes out. The id has the
    // same top byte 02 as the ephemeris and almanac messages of the SBAS tests above.
    const Routed r = route(eng, sbasFrame(12));
    EXPECT_TRUE(r.produced);
    EXPECT_EQ(r.count, 36);
    EXPECT_EQ(r.msg->id, 0x02000008u);  // kind 8
}

TEST(RawFrameRouter, SignalTypeSettingBits) {
    // Indexed by signal type. Many types use the bit of their own number, but 6 and 7 map to 40
    // and 41, 13 and 14 to 35 and 36, and 26 to 30 to 42, 43, 32, 33 and 34. A type with -1 has no
    // bit that could enable it.
    const int expected[34] = {0,  1,  2,  3,  4,  5,  40, 41, 8,  9,  10, 11, 12, 35, 36, -1, 16,
                              17, 18, 19, 20, 21, 22, -1, 24, 25, 42, 43, 32, 33, 34, -1, 44, 45};
    for (unsigned s = 0; s < 34; ++s) EXPECT_EQ(SatNav_SignalTypeToNavDataBit(s), expected[s]) << s;
    // 34 is the first type past the table and 255 the largest an 8-bit signal type can hold; both
    // must give -1 rather than read beyond the table.
    EXPECT_EQ(SatNav_SignalTypeToNavDataBit(34), -1);
    EXPECT_EQ(SatNav_SignalTypeToNavDataBit(255), -1);
}

// A Galileo frame of a dummy page: the decoder answers with the satellite's dummy state.
SatNavRawFrame galileoDummyPage(std::uint8_t kind, std::uint8_t svid, std::uint8_t signalType,
                                std::uint16_t week) {
    SatNavRawFrame f{};
    f.TOW = 1000;
    f.WNc = week;
    f.SVID = svid;
    f.frameKind = kind;
    f.crcPassed = 1;
    f.signalType = signalType;
    if (kind == 1) {
        putBits(f, 2, 6, 63);   // even part: word type 63
        // The odd part starts at bit 114, after 2 header bits and 112 word bits of the even part,
        // and its first bit must be 1. Bit 0 stays 0 to mark the even part.
        putBits(f, 114, 1, 1);  // odd part
    } else {
        putBits(f, 0, 6, 63);  // F/NAV page type 63
    }
    return f;
}

TEST(RawFrameRouter, GalileoTestSatellitesBeforeWeek1703AreDropped) {
    enableAllSignalsBut({});
    struct Case {
        std::uint8_t svid;
        std::uint16_t week;
        bool reachesDecoder;
    };
    // The cases enclose the rule from both sides: 101 passes as soon as the week is 1703, and 100
    // passes even in week 1702.
    const Case cases[] = {{101, 1702, false}, {102, 1702, false}, {101, 1703, true}, {100, 1702, true}};
    for (const Case& c : cases) {
        // A new engine per case keeps the dummy state of one satellite from affecting the next
        // result.
        navtest::Engine eng;
        const Routed r = route(eng, galileoDummyPage(1, c.svid, 17, c.week));
        EXPECT_EQ(r.produced, c.reachesDecoder) << int(c.svid) << " week " << c.week;
        if (c.reachesDecoder) {
            EXPECT_EQ(r.msg->id, 0x04000001u);
            EXPECT_EQ(r.count, 7);
        }
    }
}

TEST(RawFrameRouter, GalileoAndGlonassFramesReachTheirDecoders) {
    kel::test::ScopedUserEnv env;
    // Set before dbg_Init runs in the loop, because kinds 3 and 4 are recognised by a trace line
    // alone.
    setenv("KEL_TRACELEVEL", "all", 1);
    struct Case {
        std::uint8_t kind;
        std::uint8_t svid;
        std::uint8_t signalType;
        int clearedBit;  // -1: every signal enabled
        bool reachesDecoder;
    };
    // Kinds 0 and 1 carry a dummy page; kinds 3 and 4 a non-Galileo SVID, which
    // the Galileo decoder reports in its trace; kind 11 a string number 0, which
    // the GLONASS decoder reports in the external-error buffer.
    const Case cases[] = {
        {1, 80, 17, -1, true}, {1, 80, 21, -1, true},  {0, 80, 20, -1, true},  {3, 60, 17, -1, true},
        {4, 60, 17, -1, true}, {1, 80, 17, 17, false}, {0, 80, 20, 20, false}, {2, 60, 19, -1, false},
        {11, 45, 8, -1, true}, {11, 45, 8, 8, false},
    };
    for (const Case& c : cases) {
        // Trace and error buffer start empty for each case; otherwise a line left by an earlier
        // frame would count as proof for a later one that was dropped.
        dbg_ResetForTests();
        dbg_Init(nullptr, 1, 0, 256);
        ExtError_init();
        if (c.clearedBit < 0)
            enableAllSignalsBut({});
        else
            enableAllSignalsBut({c.clearedBit});
        navtest::Engine eng;
        SatNavRawFrame f = galileoDummyPage(c.kind, c.svid, c.signalType, 2100);
        // The page written above sets the first six bits, which a GLONASS string would read as
        // number 15. Clearing the bits gives the string number 0 that the decoder reports.
        if (c.kind == 11) std::memset(f.navBits, 0, sizeof f.navBits);
        const Routed r = route(eng, f);
        bool reached = false;
        if (c.kind == 0 || c.kind == 1) {
            reached = r.produced && r.msg->id == 0x04000001u;
        } else if (c.kind == 11) {
            const auto lines = navtest::extErrors(0);
            reached = !lines.empty() && std::string(lines[0].text).find("unexpected GLONASS StrID") == 0;
        } else {
            // Kind 2 also ends up here with SVID 60: the same trace line would appear if its frame
            // reached the Galileo decoder, so its absence shows the drop.
            reached = navtest::historyContains("frame of SVID " + std::to_string(c.svid) +
                                               " is not a Galileo satellite");
        }
        EXPECT_EQ(reached, c.reachesDecoder)
            << "kind " << int(c.kind) << " signal " << int(c.signalType) << " cleared bit " << c.clearedBit;
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("KEL_TRACELEVEL");
}

// The BeiDou decoder marks the message it was handed (id 1, nothing
// produced) even when the frame yields nothing; dropped kinds leave it.
TEST(RawFrameRouter, FramesReachTheDecoderOfTheirKind) {
    navtest::Engine eng;
    using Case = RoutingCase;
    const Case cases[] = {
        {14, 170, 28, -1, true},
        {14, 170, 28, 32, false},  // BeiDou B1I bit clear
        {2, 80, 19, -1, false},
        {8, 3, 0, -1, false},
    };
    for (const Case& c : cases) {
        if (c.clearedBit < 0)
            enableAllSignalsBut({});
        else
            enableAllSignalsBut({c.clearedBit});
        // The navigation bits stay 0, so produced is false and count is 0 whether or not the frame
        // is routed; the id is what tells the cases apart.
        SatNavRawFrame f{};
        f.TOW = 1000;
        f.WNc = 2100;
        f.SVID = c.svid;
        f.frameKind = c.kind;
        f.crcPassed = 1;
        f.signalType = c.signalType;
        const Routed r = route(eng, f);
        EXPECT_FALSE(r.produced);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.msg->id == 1u, c.reachesDecoder)
            << "kind " << int(c.kind) << " signal " << int(c.signalType) << " cleared bit " << c.clearedBit;
    }
}

// The GPS and QZSS frame decoders mark the message they were handed (id 1,
// nothing produced) even when the frame yields nothing.
TEST(RawFrameRouter, GpsAndQzssFramesReachTheirDecoders) {
    navtest::Engine eng;
    using Case = RoutingCase;
    // Clearing a bit must stop the signal it belongs to and no other: bit 3 drops kind 6 on signal
    // 3 but leaves kind 5 on signal 0 alone. The QZSS signals 6 and 26 are switched by bits 40 and
    // 42.
    const Case cases[] = {
        {5, 3, 0, -1, true},    {6, 3, 3, -1, true},     {7, 3, 4, -1, true},      {17, 201, 6, -1, true},
        {18, 201, 7, -1, true}, {19, 201, 26, -1, true}, {6, 3, 3, 3, false},      {5, 3, 0, 3, true},
        {7, 3, 4, 4, false},    {17, 201, 6, 40, false}, {19, 201, 26, 42, false},
    };
    for (const Case& c : cases) {
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        if (c.clearedBit >= 0)
            nuNavData[c.clearedBit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (c.clearedBit % 8)));
        const Routed r = route(eng, navtest::rawFrame(c.kind, c.svid, c.signalType, 1000, 2100, nullptr, 0));
        EXPECT_FALSE(r.produced);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.msg->id == 1, c.reachesDecoder)
            << "kind " << int(c.kind) << " signal " << int(c.signalType) << " cleared bit " << c.clearedBit;
    }
}

// A complete LNAV data set routed as GPS L1 C/A and as QZSS L1 C/A frames.
TEST(RawFrameRouter, LnavDataSetsBecomeEphemerisMessages) {
    navtest::Engine eng;
    enableAllSignalsBut({});
    navtest::LnavRaw x{};
    // The issue numbers agree, as LNAV requires of one data set: the IODE of subframes 2 and 3
    // equals the low 8 bits of the IODC in subframe 1.
    x.iodc = 44;
    x.iode = 44;
    // In the LNAV scale of 2^-19 this is about 5153.66, a usual GPS value. It is larger than a
    // signed 32-bit integer can hold, so it also shows up a field treated as signed.
    x.sqrtA = 2702000000;
    const struct {
        std::uint8_t kind, svid, signalType;
        std::uint32_t id;
    } cases[] = {{5, 3, 0, 0x01000001u}, {17, 202, 6, 0x07000001u}};
    for (const auto& c : cases) {
        const navtest::LnavSubframe subframes[3] = {
            navtest::lnavSubframe1(x, 100), navtest::lnavSubframe2(x, 101), navtest::lnavSubframe3(x, 102)};
        Routed r{};
        // The subframes must go through the same engine, which collects them; r keeps the result
        // of the third. Their counts 100 to 102 are in units of 6 s, matching frame times of 600,
        // 606 and 612 s.
        for (int k = 0; k < 3; ++k)
            r = route(eng, navtest::rawFrame(c.kind, c.svid, c.signalType, 600000 + 6000 * k, 2100,
                                             subframes[k].words, 10));
        ASSERT_TRUE(r.produced) << int(c.kind);
        EXPECT_EQ(r.count, 140);
        // The same bits give a GPS or a QZSS message depending on the frame kind, and the top byte
        // of the id, 01 or 07, tells them apart.
        EXPECT_EQ(r.msg->id, c.id);
        EXPECT_EQ(navtest::readAt<SatNavGPSLnavEph>(r.msg->payload + 4).PRN, c.svid);
    }
}

}  // namespace
