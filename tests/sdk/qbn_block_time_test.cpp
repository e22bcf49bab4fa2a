// Block times of the stream merge: the header time stamp, the ordering
// classes, the validity of navigation blocks (validity rules of the
// navigation store: GPS and QZSS t_oe +- 7,200 s for fit flag 0, Galileo
// t_oe to t_oe + 4 h, GLONASS tb -+ 15 min (+10 s), BeiDou t_oe + 14 s for
// 3 h, SBAS the reception time for 240 s) and the order of two blocks.
#include "engine/sdk/qbn_block_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_catalogue.h"
#include "engine/settings/out_mux.h"
#include "tests/navdecode/nav_block_fixtures.h"
#include "tests/sdk/qbn_stream_test_util.h"

namespace {

using navtest::kWeek;
using qbnstream_test::Bytes;
// Time in seconds when a block has none; in milliseconds the same value is -20,000,000,000,000.
constexpr double kNa = -2e10;

// Seconds since the start of week 0: week 2100, second 0 gives 1,270,080,000.
double gps(double week, double secondsOfWeek) { return week * 604800.0 + secondsOfWeek; }

TEST(QbnBlockTime, BlockTimeFromTheTimeStamp) {
    struct Case {
        std::uint32_t tow;
        std::uint16_t wnc;
        double seconds;
        std::int64_t ms;
    };
    // Either half of the stamp can make the whole time unavailable: a time of week of 0xFFFFFFFF
    // or a week of 65535. Week 65534 with 604,799,999 ms is still an ordinary time, and 0/0 is
    // time zero, not a missing one.
    const Case cases[] = {
        {345600123, 2100, gps(2100, 345600.123), 2100LL * 604800000 + 345600123},
        {0, 0, 0.0, 0},
        {604799999, 65534, gps(65534, 604799.999), 65534LL * 604800000 + 604799999},
        {0xFFFFFFFFu, 2100, kNa, -20000000000000LL},
        {1000, 65535, kNa, -20000000000000LL},
    };
    for (const Case& c : cases) {
        const Bytes b = qbnstream_test::block(4006, 88, c.tow, c.wnc);
        double t = 0;
        QbnBlock_getTime(b.data(), &t);
        // The doubles are compared exactly, so the function has to round as gps() does.
        EXPECT_EQ(t, c.seconds) << c.tow << " " << c.wnc;
        EXPECT_EQ(QbnBlock_getTimeMs(b.data()), c.ms) << c.tow << " " << c.wnc;
    }
}

TEST(QbnBlockTime, OrderClasses) {
    // The classes break ties between blocks of equal time, and the higher class goes first: 5919,
    // then 4027 and its companions, then class 1, then the rest. Numbers next to a listed one,
    // such as 4028, fall back to 0.
    const std::pair<std::uint16_t, int> cases[] = {{5919, 3}, {4000, 2}, {4027, 2}, {5922, 2}, {4050, 1},
                                                   {4056, 1}, {4057, 1}, {4222, 1}, {4223, 1}, {4006, 0},
                                                   {5891, 0}, {4028, 0}, {5944, 0}, {1, 0}};
    for (const auto& [number, cls] : cases)
        EXPECT_EQ(QbnBlock_getOrderClass(qbnstream_test::block(number, 16, 0, 0).data()), cls) << number;
    // The revision bits are not part of the number.
    Bytes revised = meas_test::makeBlock(4027, 1, 16, 0, 0);
    meas_test::seal(revised);
    EXPECT_EQ(QbnBlock_getOrderClass(revised.data()), 2);
}

TEST(QbnBlockTime, ValidityOfNavigationBlocks) {
    // GLONASS ten-bit week 1023 in a block of week 2048 completes to 2047.
    navtest::Block gloAtRollover = navtest::gloNav();
    // The block is stamped 40 s before the reference time, in week 2048, whose ten-bit form is 0.
    // A broadcast 1023 therefore belongs to the cycle before: 1 * 1024 + 1023 = 2047.
    gloAtRollover.time((navtest::kGloToe - 40) * 1000, 2048).u16(72, 1023);
    navtest::Block bds(4081, 132);
    // Times and weeks inside the block are BeiDou's: the week is 1356 lower and the second 14
    // lower than in GPS time, so 345,600 becomes 345,614 in the expected interval.
    bds.time(345700000, kWeek).u8(6, 150).u32(24, 345600).u32(80, 345600);
    bds.u16(128, kWeek - 1356).u16(130, kWeek - 1356);
    // GPS and QZSS intervals stay in the ten-bit week as broadcast, while the GLONASS week is
    // completed from the block time. Callers must not compare the two kinds without completing the
    // first.
    const double gpsWeek10 = kWeek % 1024;

    struct Case {
        const char* name;
        Bytes block;
        double start;
        double end;
    };
    // A GPS reference time of 352,800 s gives 345,600 to 360,000 s. Raw pages have no reference
    // time and take an hour either side of the block time, even when that time is unavailable.
    // Other blocks start at their own time and have no end.
    const Case cases[] = {
        {"GPSNav, week as broadcast", navtest::gpsNav(5891, 5, 345600, 10, 352800).finish(),
         gps(gpsWeek10, 352800 - 7200), gps(gpsWeek10, 352800 + 7200)},
        {"QZSNav, week as broadcast", navtest::gpsNav(4095, 181, 345600, 22, 352800).finish(),
         gps(gpsWeek10, 352800 - 7200), gps(gpsWeek10, 352800 + 7200)},
        {"GALNav", navtest::galNav(75, 2, 40, 352000, 352800).finish(), gps(kWeek, 352800),
         gps(kWeek, 352800 + 14400)},
        {"GLONav, week completed", navtest::gloNav().finish(), gps(kWeek, navtest::kGloToe - 900),
         gps(kWeek, navtest::kGloToe + 910)},
        {"GLONav across the ten-bit rollover", gloAtRollover.finish(), gps(2047, navtest::kGloToe - 900),
         gps(2047, navtest::kGloToe + 910)},
        {"BDSNav, BeiDou weeks", bds.finish(), gps(kWeek, 345614), gps(kWeek, 345614 + 10800)},
        {"GEONav", navtest::geoNav(126, 354000).finish(), gps(kWeek, 354000), gps(kWeek, 354240)},
        {"raw page GPSRawCA", qbnstream_test::block(4017, 60, 354100000, kWeek), gps(kWeek, 354100 - 3600),
         gps(kWeek, 354100 + 3600)},
        {"raw page GALRawINAV", qbnstream_test::block(4023, 60, 354100000, kWeek), gps(kWeek, 354100 - 3600),
         gps(kWeek, 354100 + 3600)},
        {"raw page of unknown time", qbnstream_test::block(5895, 60, 0xFFFFFFFFu, kWeek), kNa - 3600,
         kNa + 3600},
        {"any other block", qbnstream_test::block(4006, 88, 354100500, kWeek), gps(kWeek, 354100.5), kNa},
    };
    for (const Case& c : cases) {
        double start = 0;
        double end = 0;
        QbnBlock_getValidityInterval(c.block.data(), &start, &end);
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST(QbnBlockTime, CompareByTime) {
    const std::uint32_t t = 354100000;
    const Bytes epoch = qbnstream_test::block(4027, 64, t, kWeek);
    const Bytes pvt = qbnstream_test::block(4006, 88, t, kWeek);
    const Bytes geodetic = qbnstream_test::block(4007, 96, t, kWeek);
    const Bytes endOfMeas = qbnstream_test::block(5922, 16, t, kWeek);
    const Bytes marker = qbnstream_test::block(5919, 16, t, kWeek);
    const Bytes laterPvt = qbnstream_test::block(4006, 88, t + 1, kWeek);
    // By validity it starts at 354,200 - 3,600 = 350,600 s, before the epoch at 354,100 s,
    // although its stamp is 100 s later.
    const Bytes rawPage = qbnstream_test::block(4017, 60, t + 100000, kWeek);  // time class 2
    const Bytes galNav = navtest::galNav(75, 2, 40, 352000, 352800).finish();  // valid from 352,800 s

    struct Case {
        const char* name;
        const Bytes* a;
        const Bytes* b;
        bool validityA;
        bool validityB;
        // 1 when a goes first, 2 when b does.
        int result;
    };
    // Time decides first, then the order class, and a full tie goes to b. The flags choose, for
    // each side, whether the validity start stands in for the block time.
    const Case cases[] = {
        {"4027 before 4006 of the same time", &pvt, &epoch, false, false, 2},
        {"4027 before 4006, either side", &epoch, &pvt, false, false, 1},
        {"class ties take the second source", &pvt, &geodetic, false, false, 2},
        {"full ties take the second source", &epoch, &endOfMeas, false, false, 2},
        {"5919 before 4027", &epoch, &marker, false, false, 2},
        {"earlier first", &pvt, &laterPvt, false, false, 1},
        {"later second", &laterPvt, &pvt, false, false, 2},
        {"time class 2 first by block time", &epoch, &rawPage, false, false, 2},
        {"time class 2 by validity: an hour earlier", &rawPage, &epoch, true, false, 1},
        {"time class 2 by validity, a later epoch", &rawPage, &laterPvt, true, true, 1},
        {"ephemeris by validity start", &galNav, &epoch, true, true, 1},
        {"ephemeris by block time", &epoch, &galNav, false, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QbnBlock_compareByTime(c.a->data(), c.b->data(), c.validityA, c.validityB), c.result)
            << c.name;
    // A missing block on either side gives -1, whatever the flags say.
    EXPECT_EQ(QbnBlock_compareByTime(nullptr, epoch.data(), false, false), -1);
    EXPECT_EQ(QbnBlock_compareByTime(epoch.data(), nullptr, true, true), -1);
}

// Every block number takes the time class of its row in the settings table:
// signal-in-space and external times order a block before any timed one.
TEST(QbnBlockTime, EveryBlockNumberOrdersByItsTimeClass) {
    const std::uint32_t t = 354100000;
    const Bytes pvt = qbnstream_test::block(4006, 88, t, kWeek);
    int untimed = 0;
    // The 16-bit counter ends only while the mask is below 0xFFFF.
    for (std::uint16_t n = 0; n <= QBN_NUMBER_MASK; ++n) {
        // One second later than pvt, so plain time order would give 2; a result of 1 can come only
        // from the time class.
        const Bytes later = qbnstream_test::block(n, 16, t + 1000, kWeek);
        const std::uint8_t timeClass = KELSNMP_getQbnTimeClass(n);
        const bool first = timeClass == QBN_TIME_SIS || timeClass == QBN_TIME_EXT;
        untimed += first ? 1 : 0;
        ASSERT_EQ(QbnBlock_compareByTime(later.data(), pvt.data(), false, false), first ? 1 : 2) << n;
    }
    // Without a minimum, a table that lost its untimed rows would still pass the loop, because the
    // expectation is read from the same table.
    EXPECT_GT(untimed, 10);
}

}  // namespace
