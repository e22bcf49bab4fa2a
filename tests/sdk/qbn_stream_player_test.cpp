// Qbn stream player on files the test writes: block intervals, time span,
// rover position, signal types, the block-number index, the backward search,
// read errors and the single-block CRC check. Measurement epochs come from
// the engine's MeasEpoch encoder; position blocks are written by hand at
// their published offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/trace.h"
#include "tests/sdk/qbn_stream_test_util.h"

namespace {

using namespace qbnstream_test;
using kel::test::g_calls;

constexpr kel_error_t kReadError = 0x8003029F;
constexpr kel_error_t kSeekError = 0x800302A1;
constexpr kel_error_t kNoPosition = 0x800302B8;
constexpr double kNa = -2e10;

constexpr std::uint16_t kWeek = 2100;
constexpr std::uint32_t kTow = 345600000;  // ms

Bytes epochAt(std::uint32_t towMs, std::uint16_t wnc = kWeek) { return measEpoch(towMs, wnc, {{5, {0, 3}}}); }

double gpsSeconds(std::uint16_t wnc, std::uint32_t towMs) { return wnc * 604800.0 + towMs / 1000.0; }

using QbnStreamPlayerTest = StreamTest;

// ---------------------------------------------------------------------------
// Block interval

TEST_F(QbnStreamPlayerTest, BlockIntervalIsTheMostFrequentStep) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> offsetsMs;  // from kTow, in file order
        double interval;
    };
    const Case cases[] = {
        {"1 s steps with one 2 s gap", {0, 1000, 2000, 3000, 5000, 6000, 7000}, 1.0},
        {"1 s and 2 s equally often, 1 s first", {0, 1000, 3000, 4000, 6000}, 1.0},
        {"1 s and 2 s equally often, 2 s first", {0, 2000, 3000, 5000, 6000}, 2.0},
        {"10 Hz", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}, 0.1},
        {"across the end of the week",
         {604797000 - kTow, 604798000 - kTow, 604799000 - kTow, 604800000 - kTow, 604801000 - kTow},
         1.0},
        {"a repeated epoch does not take over a later step", {0, 0, 2000, 3000, 4000}, 1.0},
        {"one block", {0}, 0.0},
        {"no block", {}, 0.0},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> blocks;
        for (std::int64_t offset : c.offsetsMs) {
            const std::int64_t ms = kTow + offset;
            blocks.push_back(epochAt(static_cast<std::uint32_t>(ms % 604800000),
                                     static_cast<std::uint16_t>(kWeek + ms / 604800000)));
            blocks.push_back(block(4006, 88, static_cast<std::uint32_t>(ms % 604800000) + 500, kWeek));
        }
        const kel_handle_t h = streamWith(bytesOf(blocks), std::string("interval") + c.name);
        double interval = -1.0;
        ASSERT_EQ(KELQBNStream_getBlockInterval(h, 4027, &interval), kOk) << c.name;
        EXPECT_EQ(interval, c.interval) << c.name;
        std::int64_t at = 0;
        ASSERT_EQ(player(h).tell64(&at), kOk);
        EXPECT_EQ(at, static_cast<std::int64_t>(contentOf(h).size())) << c.name << ": left at the end";
    }
}

TEST_F(QbnStreamPlayerTest, BlockIntervalChecksTheNumber) {
    const kel_handle_t h = streamWith(bytesOf({epochAt(kTow), epochAt(kTow + 1000)}));
    struct Case {
        std::uint16_t number;
        kel_error_t status;
    };
    const Case cases[] = {{3999, 0x800302AD}, {6016, 0x800302AD}, {0, 0x800302AD},
                          {4000, kOk},        {6015, kOk},        {4017, 0x800302B5}};
    for (const Case& c : cases) {
        double interval = -1.0;
        EXPECT_EQ(KELQBNStream_getBlockInterval(h, c.number, &interval), c.status) << c.number;
        if (c.status == kOk) {
            EXPECT_EQ(interval, 0.0) << c.number;
        }
    }
}

TEST_F(QbnStreamPlayerTest, BlockIntervalCountsOnlyErrorsTracedMeanwhile) {
    const kel_handle_t h = streamWith(bytesOf({epochAt(kTow), epochAt(kTow + 1000)}));
    static dbg_module_t rec = {"PlayerTest", "PlayerTest", -1};
    KEL_TRACE_ERROR(rec, "an error line before the question");
    ASSERT_TRUE(SdkHal_errorOccurred());
    double interval = 0;
    EXPECT_EQ(KELQBNStream_getBlockInterval(h, 4027, &interval), kOk);
    EXPECT_EQ(interval, 1.0);
}

TEST_F(QbnStreamPlayerTest, BlockIntervalReportsProgressUnderItsMask) {
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 400; ++i) blocks.push_back(epochAt(kTow + 1000 * i));
    const kel_handle_t h = streamWith(bytesOf(blocks));
    ASSERT_EQ(KELQBNStream_setProgressCallback(h, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 0x10000), kOk);
    g_calls.clear();
    double interval = 0;
    ASSERT_EQ(KELQBNStream_getBlockInterval(h, 4027, &interval), kOk);
    EXPECT_EQ(interval, 1.0);
    ASSERT_GT(g_calls.size(), 10u);
    for (std::size_t i = 1; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].mask, 0x10000);
        EXPECT_GT(g_calls[i].percent, g_calls[i - 1].percent);
    }
    EXPECT_FLOAT_EQ(g_calls.back().percent, 100.0f);
}

// ---------------------------------------------------------------------------
// Time span

TEST_F(QbnStreamPlayerTest, TimeSpanIsTheFirstAndLastKnownMeasurementTime) {
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        kel_error_t status;
        double start;
        double end;
    };
    const Case cases[] = {
        {"no measurement block",
         {block(4006, 88, kTow, kWeek), block(5891, 140, kTow, kWeek)},
         kEnd,
         kNa,
         kNa},
        {"position blocks around the epochs",
         {block(4006, 88, kTow - 5000, kWeek), epochAt(kTow), block(4006, 88, kTow + 500, kWeek),
          epochAt(kTow + 30000), block(4006, 88, kTow + 30500, kWeek), block(5891, 140, kTow + 90000, kWeek)},
         kOk,
         gpsSeconds(kWeek, kTow),
         gpsSeconds(kWeek, kTow + 30000)},
        {"epochs of unknown week are passed over",
         {epochAt(kTow, 0xFFFF), epochAt(kTow + 1000), epochAt(kTow + 2000), epochAt(kTow + 3000, 0xFFFF)},
         kOk,
         gpsSeconds(kWeek, kTow + 1000),
         gpsSeconds(kWeek, kTow + 2000)},
        {"one epoch", {epochAt(kTow)}, kOk, gpsSeconds(kWeek, kTow), gpsSeconds(kWeek, kTow)},
    };
    for (const Case& c : cases) {
        const kel_handle_t h = streamWith(bytesOf(c.blocks), std::string("span ") + c.name);
        double start = 0;
        double end = 0;
        EXPECT_EQ(KELQBNStream_getTimeSpan(h, &start, &end), c.status) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST_F(QbnStreamPlayerTest, TimeSpanReportsBothPassesUnderItsMask) {
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 100; ++i) blocks.push_back(block(4006, 88, kTow + 100 * i, kWeek, i));
    blocks.push_back(epochAt(kTow + 20000));
    for (std::uint32_t i = 0; i < 100; ++i)
        blocks.push_back(block(4006, 88, kTow + 30000 + 100 * i, kWeek, i));
    const kel_handle_t h = streamWith(bytesOf(blocks));
    ASSERT_EQ(KELQBNStream_setProgressCallback(h, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 512), kOk);
    g_calls.clear();
    double start = 0;
    double end = 0;
    ASSERT_EQ(KELQBNStream_getTimeSpan(h, &start, &end), kOk);
    EXPECT_EQ(start, gpsSeconds(kWeek, kTow + 20000));
    EXPECT_EQ(end, start);
    ASSERT_GT(g_calls.size(), 20u);
    for (std::size_t i = 1; i < g_calls.size(); ++i) EXPECT_GE(g_calls[i].percent, g_calls[i - 1].percent);
    EXPECT_TRUE(
        std::any_of(g_calls.begin(), g_calls.end(), [](const auto& c) { return c.percent == 50.0f; }));
    EXPECT_FLOAT_EQ(g_calls.back().percent, 100.0f);
}

// ---------------------------------------------------------------------------
// Rover position

// Position block of `number` with its error byte and three coordinates at
// byte 16 (4006, 4007) or byte 20 (5903, 5904).
Bytes positionBlock(std::uint16_t number, std::uint32_t towMs, std::uint8_t error, double a, double b,
                    double c) {
    const std::size_t at = (number == 4006 || number == 4007) ? 16 : 20;
    Bytes p = block(number, 88, towMs, kWeek);
    p[15] = error;
    Le_putF64(p.data() + at, a);
    Le_putF64(p.data() + at + 8, b);
    Le_putF64(p.data() + at + 16, c);
    meas_test::seal(p);
    return p;
}

TEST_F(QbnStreamPlayerTest, RoverPositionFromTheFirstUsableBlockOfTheFirstKind) {
    // Expected ECEF of the geodetic cases from python3, WGS84 a = 6378137 m,
    // e^2 = 0.0066943799901413165:
    //   N = a / sqrt(1 - e2 sin^2(lat)); X = (N + h) cos(lat) cos(lon);
    //   Y = (N + h) cos(lat) sin(lon); Z = (N (1 - e2) + h) sin(lat)
    // lat 0.8866, lon 0.0759, h 120.5  -> 4027878.0950 306304.3605 4919496.1111
    // lat -0.5969, lon 2.6408, h 45.25 -> -4632388.8456 2535455.3657 -3564828.6844
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        std::uint64_t offset;
        kel_error_t status;
        double x, y, z;
    };
    const Case cases[] = {
        {"4006 after unusable ones; 4007 not consulted",
         {positionBlock(4007, kTow, 0, 0.8866, 0.0759, 120.5), positionBlock(4006, kTow, 1, 1.0, 2.0, 3.0),
          positionBlock(4006, kTow + 1000, 0, kNa, 2.0, 3.0),
          positionBlock(4006, kTow + 2000, 0, 1.0, 2.0, kNa), epochAt(kTow + 2500),
          positionBlock(4006, kTow + 3000, 0, 4001234.5, 312345.25, 4912345.75),
          positionBlock(4006, kTow + 4000, 0, 9.0, 9.0, 9.0)},
         0,
         kOk,
         4001234.5,
         312345.25,
         4912345.75},
        {"4007 converted on WGS84",
         {epochAt(kTow), positionBlock(4007, kTow, 0, 0.8866, 0.0759, 120.5)},
         0,
         kOk,
         4027878.0950,
         306304.3605,
         4919496.1111},
        {"5903 at byte 20",
         {positionBlock(5903, kTow, 0, -1.5e6, 2.5e6, -3.5e6)},
         0,
         kOk,
         -1.5e6,
         2.5e6,
         -3.5e6},
        {"5904 at byte 20",
         {positionBlock(5904, kTow, 0, -0.5969, 2.6408, 45.25)},
         0,
         kOk,
         -4632388.8456,
         2535455.3657,
         -3564828.6844},
        {"an offset past the first usable block",
         {positionBlock(4006, kTow, 0, 1.0, 2.0, 3.0), positionBlock(4006, kTow + 1000, 0, 4.0, 5.0, 6.0)},
         88,
         kOk,
         4.0,
         5.0,
         6.0},
        {"no position block", {epochAt(kTow)}, 0, kNoPosition, 0, 0, 0},
        {"no usable block", {positionBlock(4006, kTow, 3, 1.0, 2.0, 3.0)}, 0, kNoPosition, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const kel_handle_t h = streamWith(bytesOf(c.blocks), std::string("position ") + c.name);
        Xyz p;
        ASSERT_EQ(KELQBNStream_getRoverPosition(h, c.offset, &p), c.status) << c.name;
        if (c.status != kOk) continue;
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.name;
        EXPECT_NEAR(p.y, c.y, 1e-3) << c.name;
        EXPECT_NEAR(p.z, c.z, 1e-3) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Signal types

TEST_F(QbnStreamPlayerTest, SignalTypesOfTheFirstWholeEpochAfterTheOffset) {
    const Bytes first = measEpoch(kTow, kWeek, {{5, {0, 3}}, {75, {17, 20}}});
    const Bytes second = measEpoch(kTow + 1000, kWeek, {{5, {0, 3}}, {75, {17, 20}}});
    // A rover without GPS L1 C/A: only L2C and L5 on GPS, E1 on Galileo.
    const Bytes third = measEpoch(kTow + 2000, kWeek, {{5, {3, 4}}, {75, {17}}});
    const Bytes fourth = measEpoch(kTow + 3000, kWeek, {{5, {3, 4}}, {75, {17}}});
    const Bytes pvt = block(4006, 88, kTow + 3500, kWeek);
    const kel_handle_t h = streamWith(bytesOf({first, second, third, fourth, pvt}));
    ASSERT_EQ(player(h).seekTo(40), kOk);

    struct Case {
        std::int32_t offset;
        std::vector<int> types;
    };
    const Case cases[] = {
        {0, {0, 3, 17, 20}},
        {static_cast<std::int32_t>(first.size() + second.size()), {3, 4, 17}},
        {static_cast<std::int32_t>(first.size() + second.size() + third.size() + fourth.size()), {}},
    };
    for (const Case& c : cases) {
        std::uint8_t types[34];
        std::memset(types, 0xEE, sizeof types);
        ASSERT_EQ(KELQBNStream_getSignalTypes(h, c.offset, types), kOk) << c.offset;
        for (int t = 0; t < 34; ++t) {
            const bool want = std::find(c.types.begin(), c.types.end(), t) != c.types.end();
            EXPECT_EQ(types[t], want ? 1 : 0) << "offset " << c.offset << " type " << t;
        }
        std::int64_t at = 0;
        ASSERT_EQ(player(h).tell64(&at), kOk);
        EXPECT_EQ(at, 40) << "position restored";
    }
}

// ---------------------------------------------------------------------------
// Block-number index

TEST_F(QbnStreamPlayerTest, CountFromTheStartIsServedFromTheIndexUntilAnAppend) {
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 300; ++i) {
        blocks.push_back(epochAt(kTow + 1000 * i));
        if (i % 3 == 0) blocks.push_back(block(4006, 88, kTow + 1000 * i, kWeek, i));
    }
    const kel_handle_t h = streamWith(bytesOf(blocks));
    ASSERT_EQ(KELQBNStream_setProgressCallback(h, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 256), kOk);
    Kel::QbnStreamPlayer& p = player(h);
    ASSERT_EQ(p.seekTo(77), kOk);

    g_calls.clear();
    std::int32_t count = 0;
    ASSERT_EQ(p.countBlocks(4006, 1, &count), kOk);
    EXPECT_EQ(count, 100);
    EXPECT_GT(g_calls.size(), 10u) << "the file was read";
    std::int64_t at = 0;
    ASSERT_EQ(p.tell64(&at), kOk);
    EXPECT_EQ(at, 77);

    struct Ask {
        std::uint16_t number;
        std::int32_t count;
    };
    for (const Ask& a :
         {Ask{4027, 300}, Ask{4006, 100}, Ask{0xFFFF, 400}, Ask{5891, 0}, Ask{4006 + 8192, 100}}) {
        g_calls.clear();
        ASSERT_EQ(p.countBlocks(a.number, 1, &count), kOk);
        EXPECT_EQ(count, a.count) << a.number;
        ASSERT_EQ(g_calls.size(), 2u) << "served from the index: " << a.number;
        EXPECT_EQ(g_calls[0].percent, 0.0f);
        EXPECT_EQ(g_calls[1].percent, 100.0f);
    }
    std::int64_t offset = 0;
    ASSERT_EQ(p.findFirstOffset(4006, &offset), kOk);
    EXPECT_EQ(offset, static_cast<std::int64_t>(blocks[0].size()));
    ASSERT_EQ(p.findFirstOffset(5891, &offset), kOk);
    EXPECT_EQ(offset, -1);

    const Bytes extra = block(4006, 88, kTow + 400000, kWeek);
    ASSERT_EQ(KELQBNStream_appendBlock(h, extra.data()), kOk);
    ASSERT_EQ(p.seekTo(77), kOk);
    g_calls.clear();
    ASSERT_EQ(p.countBlocks(4006, 1, &count), kOk);
    EXPECT_EQ(count, 101);
    EXPECT_GT(g_calls.size(), 2u) << "rebuilt after the append";
}

TEST_F(QbnStreamPlayerTest, CountFromHereUsesTheIndexOnlyAtItsBase) {
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 10; ++i) blocks.push_back(block(4006, 88, kTow + 1000 * i, kWeek, i));
    const kel_handle_t h = streamWith(bytesOf(blocks));
    Kel::QbnStreamPlayer& p = player(h);
    struct Case {
        std::int64_t from;
        std::int32_t mode;
        std::int32_t count;
    };
    const Case cases[] = {{88 * 4, 0, 6}, {88 * 4, 0, 6}, {88 * 8, 0, 2}, {88 * 8, 1, 10}, {88 * 2, 0, 8}};
    for (const Case& c : cases) {
        ASSERT_EQ(p.seekTo(c.from), kOk);
        std::int32_t count = 0;
        ASSERT_EQ(p.countBlocks(4006, c.mode, &count), kOk);
        EXPECT_EQ(count, c.count) << "from " << c.from << " mode " << c.mode;
    }
}

TEST_F(QbnStreamPlayerTest, IndexHoldsCountsBeyond16Bits) {
    // 70,000 blocks of one number and one of another, 16 bytes each.
    std::string content;
    const std::string one = bytesOf({block(4006, 16, kTow, kWeek)});
    for (int i = 0; i < 70000; ++i) content += one;
    content += bytesOf({block(4007, 16, kTow, kWeek)});
    const kel_handle_t h = streamWith(content);
    ASSERT_EQ(KELQBNStream_setProgressCallback(h, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 256), kOk);
    std::int32_t count = 0;
    ASSERT_EQ(player(h).countBlocks(4007, 1, &count), kOk);
    EXPECT_EQ(count, 1);
    g_calls.clear();
    ASSERT_EQ(player(h).countBlocks(4006, 1, &count), kOk);
    EXPECT_EQ(g_calls.size(), 2u) << "served from the index";
    EXPECT_EQ(count, 70000);
    ASSERT_EQ(player(h).countBlocks(0xFFFF, 1, &count), kOk);
    EXPECT_EQ(count, 70001);
}

TEST_F(QbnStreamPlayerTest, MoreThan192NumbersAreCountedRight) {
    // Numbers 1000 .. 1199 once each in turn, then 1195 twice more.
    std::vector<Bytes> blocks;
    for (std::uint16_t n = 1000; n < 1200; ++n) blocks.push_back(block(n, 16, kTow, kWeek));
    blocks.push_back(block(1195, 16, kTow, kWeek));
    blocks.push_back(block(1195, 16, kTow, kWeek));
    const kel_handle_t h = streamWith(bytesOf(blocks));
    ASSERT_EQ(KELQBNStream_setProgressCallback(h, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 256), kOk);
    Kel::QbnStreamPlayer& p = player(h);
    struct Ask {
        std::uint16_t number;
        std::int32_t count;
        std::int64_t first;
    };
    for (const Ask& a :
         {Ask{1195, 3, 195 * 16}, Ask{1000, 1, 0}, Ask{1199, 1, 199 * 16}, Ask{0xFFFF, 202, -2}}) {
        g_calls.clear();
        std::int32_t count = 0;
        ASSERT_EQ(p.countBlocks(a.number, 1, &count), kOk);
        EXPECT_EQ(count, a.count) << a.number;
        EXPECT_GT(g_calls.size(), 2u) << "the index overflowed, so every count reads the file: " << a.number;
        if (a.first == -2) continue;
        std::int64_t offset = -1;
        ASSERT_EQ(p.findFirstOffset(a.number, &offset), kOk);
        EXPECT_EQ(offset, a.first) << a.number;
    }
}

// ---------------------------------------------------------------------------
// Backward search

TEST_F(QbnStreamPlayerTest, PreviousBlockFromTheEndReturnsEveryBlockInReverse) {
    std::mt19937 random(7);
    const auto garbage = [&](std::size_t n) {
        Bytes g(n);
        for (auto& b : g) b = static_cast<std::uint8_t>(random());
        // Stray sync pairs, one with a plausible header.
        if (n > 12) {
            g[2] = '$';
            g[3] = '@';
            g[n - 9] = '$';
            g[n - 8] = '@';
            Le_putU16(g.data() + n - 5, 32);
        }
        return g;
    };
    // A block whose body holds "$@" sequences.
    const auto syncInBody = [&](std::uint32_t tow) {
        Bytes b = block(5891, 140, tow, kWeek);
        b[40] = '$';
        b[41] = '@';
        b[100] = '$';
        b[101] = '@';
        Le_putU16(b.data() + 106, 24);
        meas_test::seal(b);
        return b;
    };

    struct Layout {
        const char* name;
        int blocks;
        bool garbageBetween;
        bool garbageAtEnds;
    };
    const Layout layouts[] = {
        {"blocks only", 40, false, false},
        {"garbage between blocks", 40, true, false},
        {"garbage at both ends", 40, true, true},
        {"beyond one read window", 5000, true, false},
    };
    for (const Layout& layout : layouts) {
        std::vector<Bytes> wanted;
        std::string content;
        if (layout.garbageAtEnds) content += bytesOf({garbage(300)});
        for (int i = 0; i < layout.blocks; ++i) {
            const std::uint32_t tow = kTow + 1000u * static_cast<std::uint32_t>(i);
            Bytes b = i % 4 == 0   ? syncInBody(tow)
                      : i % 4 == 1 ? epochAt(tow)
                      : i % 4 == 2 ? block(4006, 88, tow, kWeek, i)
                                   : block(4007, 16 + 4 * (i % 50), tow, kWeek, i);
            wanted.push_back(b);
            content += bytesOf({b});
            if (layout.garbageBetween && i % 3 == 1) content += bytesOf({garbage(5 + i % 40)});
        }
        if (layout.garbageAtEnds) content += bytesOf({garbage(200)});
        const kel_handle_t h = streamWith(content, std::string("previous ") + layout.name);
        Kel::QbnStreamPlayer& p = player(h);

        for (std::uint16_t number : {std::uint16_t{0xFFFF}, std::uint16_t{4006}}) {
            if (layout.blocks > 100 && number != 0xFFFF) continue;
            ASSERT_EQ(p.seekEnd(), kOk);
            std::vector<Bytes> got;
            Bytes buffer(65536);
            kel_error_t status;
            while ((status = p.readPreviousBlock(buffer.data(), number)) == kOk) {
                got.emplace_back(buffer.begin(), buffer.begin() + QbnBlock_getLength(buffer.data()));
                ASSERT_LE(got.size(), wanted.size()) << layout.name;
            }
            EXPECT_EQ(status, kEnd) << layout.name;
            std::vector<Bytes> expected;
            for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
                if (number == 0xFFFF || QbnBlock_getNumber(it->data()) == number) expected.push_back(*it);
            ASSERT_EQ(got.size(), expected.size()) << layout.name << " number " << number;
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expected[i]) << layout.name << " number " << number << " block " << i;
        }
    }
}

TEST_F(QbnStreamPlayerTest, PreviousBlockPositionsAndCancel) {
    const Bytes a = block(4006, 88, kTow, kWeek);
    const Bytes b = block(4006, 88, kTow + 1000, kWeek, 1);
    const kel_handle_t h = streamWith(bytesOf({a, b}));
    Kel::QbnStreamPlayer& p = player(h);
    Bytes buffer(65536);
    std::int64_t at = 0;

    ASSERT_EQ(p.seekEnd(), kOk);
    ASSERT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kOk);
    ASSERT_EQ(p.tell64(&at), kOk);
    EXPECT_EQ(at, 175) << "one byte before the end after the last block";
    ASSERT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 88), a);
    ASSERT_EQ(p.tell64(&at), kOk);
    EXPECT_EQ(at, 88);
    EXPECT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kEnd);
    ASSERT_EQ(p.tell64(&at), kOk);
    EXPECT_EQ(at, 88) << "nothing found leaves the position";
    // Every other operation continues from the position the search left.
    std::uint32_t size = 0;
    ASSERT_EQ(KELQBNStream_getSize(h, &size), kOk);
    EXPECT_EQ(size, 176u);
    ASSERT_EQ(p.readNextBlock(buffer.data(), 0xFFFF), kOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 88), b);
    ASSERT_EQ(p.seekEnd(), kOk);
    ASSERT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kOk);
    ASSERT_EQ(KELQBNStream_getEndPosition(h, 0, &size), kOk);
    ASSERT_EQ(p.tell64(&at), kOk);
    EXPECT_EQ(at, 176) << "restore 0 leaves the position at the end";
    EXPECT_EQ(p.readNextBlock(buffer.data(), 0xFFFF), kEnd);

    // From the end of the first block, mid-file: the block before it (none).
    ASSERT_EQ(p.seekTo(88), kOk);
    EXPECT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kEnd);

    bool cancel = true;
    KELQBNStream_setCancelFlag(h, &cancel);
    ASSERT_EQ(p.seekEnd(), kOk);
    EXPECT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kEnd);
    EXPECT_EQ(p.readNextBlock(buffer.data(), 0xFFFF), kEnd);
}

TEST_F(QbnStreamPlayerTest, PreviousBlockSeesBlocksAppendedMeanwhile) {
    const kel_handle_t h = newStream();
    Kel::QbnStreamPlayer& p = player(h);
    Bytes buffer(65536);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Bytes b = block(4006, 88, kTow + 1000 * i, kWeek, i);
        ASSERT_EQ(KELQBNStream_appendBlock(h, b.data()), kOk);
        ASSERT_EQ(p.seekEnd(), kOk);
        ASSERT_EQ(p.readPreviousBlock(buffer.data(), 0xFFFF), kOk);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 88), b) << i;
    }
}

// ---------------------------------------------------------------------------
// Positions and read errors

TEST_F(QbnStreamPlayerTest, SavedPositionMustLieInTheFile) {
    const kel_handle_t h = streamWith(bytesOf({block(4006, 88, kTow, kWeek)}));
    Kel::QbnStreamPlayer& p = player(h);
    object(h).blockIndex().savedPosition = -1;
    EXPECT_EQ(p.restorePosition(), kSeekError);
    object(h).blockIndex().savedPosition = 89;
    EXPECT_EQ(p.restorePosition(), kSeekError);
    object(h).blockIndex().savedPosition = 88;
    EXPECT_EQ(p.restorePosition(), kOk);
    EXPECT_EQ(p.isEmpty(), 0x800302BC);
    EXPECT_EQ(player(newStream()).isEmpty(), kOk);
}

TEST_F(QbnStreamPlayerTest, ReadErrorsAreNeitherBlocksNorTheEnd) {
    // A folder loaded in place opens, but every read of it fails. Operations
    // that size the file first meet a seek error instead on file systems
    // whose folders have no end position (tmpfs).
    const kel_handle_t h = newStream();
    ASSERT_EQ(KELQBNStream_loadFile(h, env.home().c_str(), 0), kOk);
    const bool sizable = fseeko(object(h).file(), 0, SEEK_END) == 0;
    ASSERT_EQ(player(h).rewind(), kOk);
    const kel_error_t sizedFirst = sizable ? kReadError : kSeekError;
    Kel::QbnStreamPlayer& p = player(h);
    Bytes buffer(65536);
    std::int32_t count = 0;
    double a = 0;
    double b = 0;
    std::uint8_t types[34];
    Xyz position;
    const kel_handle_t out = newStream();
    struct Case {
        const char* what;
        kel_error_t got;
        kel_error_t want;
    };
    const Case cases[] = {
        {"readNextBlock", p.readNextBlock(buffer.data(), 0xFFFF), kReadError},
        {"readPreviousBlock from the end",
         sizable && p.seekEnd() == kOk ? p.readPreviousBlock(buffer.data(), 0xFFFF) : kReadError, kReadError},
        {"countBlocks", p.countBlocks(0xFFFF, 1, &count), sizedFirst},
        {"getBlockInterval", KELQBNStream_getBlockInterval(h, 4027, &a), sizedFirst},
        {"getTimeSpan", KELQBNStream_getTimeSpan(h, &a, &b), kReadError},
        {"getSignalTypes", KELQBNStream_getSignalTypes(h, 0, types), kReadError},
        {"getRoverPosition", KELQBNStream_getRoverPosition(h, 0, &position), sizedFirst},
        {"copy", KELQBNStream_copy(h, out), kReadError},
        {"merge", KELQBNStream_merge(h, newStream(), 0x1000000, 0x1000000, out), sizedFirst},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// ---------------------------------------------------------------------------
// Single-block CRC check

// A whole block (number 4006, revision 0, Length 24, TOW 345600000 ms, WNc
// 2100, body 01..0A) with its CRC 0x78AA, CRC-16/XMODEM of the 20 bytes from
// the ID field, from tests/sdk/reference/qbn_block_crc.py.
const Bytes kCheckedBlock = {0x24, 0x40, 0xAA, 0x78, 0xA6, 0x0F, 0x18, 0x00, 0x00, 0x70, 0x99, 0x14,
                             0x34, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

TEST(QbnStreamPlayerCrc, CheckTellsWhetherTheStoredCrcMatches) {
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
        bool ok;
    } cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"bytes after Length are not covered",
         [](Bytes& b) {
             b.insert(b.end(), {0xEE, 0xEE, 0xEE, 0xEE});
         },
         true},
        {"one bit of the body flipped", [](Bytes& b) { b[20] ^= 0x10; }, false},
        {"one bit of the time stamp flipped", [](Bytes& b) { b[8] ^= 0x01; }, false},
        {"one bit of the ID flipped", [](Bytes& b) { b[5] ^= 0x20; }, false},
        {"stored CRC one off", [](Bytes& b) { b[2] ^= 0x01; }, false},
        {"stored CRC big-endian", [](Bytes& b) { std::swap(b[2], b[3]); }, false},
    };
    for (const auto& c : cases) {
        Bytes b = kCheckedBlock;
        c.change(b);
        bool ok = !c.ok;
        EXPECT_EQ(Kel::QbnStreamPlayer::checkBlockCrc(b.data(), &ok), kOk) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
    }
    bool ok = false;
    EXPECT_EQ(Kel::QbnStreamPlayer::checkBlockCrc(nullptr, &ok), 0x8003028Eu);
}

}  // namespace
