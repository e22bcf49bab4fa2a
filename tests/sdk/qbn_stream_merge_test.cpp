// Stream merge: order of equal-time blocks, filter words, cancel, progress,
// a failing driver set-up, and the regeneration of navigation blocks in front
// of measurement epochs from records typed from a real RINEX 3 navigation
// file (../shared/data/rinex/spare_filled_nav3.rnx).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/nav_encoder.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/qbn_block_time.h"
#include "tests/sdk/qbn_stream_test_util.h"

namespace {

using namespace qbnstream_test;
using kel::test::g_calls;

constexpr kel_error_t kInvalidArgument = 0x8003028D;
constexpr kel_error_t kDriverInitFailed = 0x800C10C0;
// Passes the blocks of every category, and also numbers outside the catalogue. Without kKeep it
// still holds back 5891, whose content the merge decodes and writes anew.
constexpr std::uint32_t kEvery = 0x1000000;
// Passes nothing by itself; it changes how the ephemeris blocks of the selected categories are
// treated, from decoded to kept as they are.
constexpr std::uint32_t kKeep = 0x2000000;
constexpr std::uint16_t kWeek = 2100;
constexpr std::uint32_t kTow = 345600000;

// Blocks of a stream's content, in order.
std::vector<Bytes> blocksOf(const std::string& content) {
    std::vector<Bytes> out;
    std::size_t at = 0;
    // Eight bytes are needed before the length field may be read.
    while (at + 8 <= content.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(content.data() + at);
        const std::uint16_t length = QbnBlock_getLength(p);
        // A length below 16 must end the loop, since a zero length would never move on. A damaged
        // tail is dropped without a message, so callers notice it by comparing blocks or counts.
        if (length < 16 || at + length > content.size()) break;
        out.emplace_back(p, p + length);
        at += length;
    }
    return out;
}

std::vector<std::uint16_t> numbersOf(const std::vector<Bytes>& blocks) {
    // Reduces blocks to their numbers, for tests where content does not matter.
    std::vector<std::uint16_t> out;
    for (const Bytes& b : blocks) out.push_back(QbnBlock_getNumber(b.data()));
    return out;
}

using QbnStreamMerge = StreamTest;

// ---------------------------------------------------------------------------
// Order, filters, cancel, progress

TEST_F(QbnStreamMerge, EqualTimesAndTimeClassesOrderTheOutput) {
    const Bytes pvt = block(4006, 88, kTow, kWeek);
    const Bytes geodetic = block(4007, 96, kTow, kWeek);
    const Bytes epoch = measEpoch(kTow, kWeek, {{5, {0}}});
    const Bytes laterEpoch = measEpoch(kTow + 1000, kWeek, {{5, {0}}});
    // Stamped 100 s after the epoch, so it can come out in front only through its time class or
    // its validity start.
    const Bytes rawPage = block(4017, 60, kTow + 100000, kWeek);  // time class 2
    const Bytes sensor = block(4050, 32, kTow + 100000, kWeek);   // time class 3
    struct Case {
        const char* name;
        std::vector<Bytes> first;
        std::vector<Bytes> second;
        std::uint32_t filter;
        // Pointers to the blocks above, which have to outlive the table.
        std::vector<const Bytes*> order;
    };
    // Kept raw pages go first because of their time class. Decoded ones are placed by validity:
    // 345,700 - 3,600 = 342,100 s, before the epoch at 345,600 s. The two copy cases show that
    // blocks are compared between the sources, never within one: pvt stays before the epoch
    // although its class is lower.
    const Case cases[] = {
        {"4027 before 4006 of the same time, from the second",
         {pvt},
         {epoch},
         kEvery | kKeep,
         {&epoch, &pvt}},
        {"4027 before 4006 of the same time, from the first", {epoch}, {pvt}, kEvery | kKeep, {&epoch, &pvt}},
        {"class ties take the second source", {pvt}, {geodetic}, kEvery | kKeep, {&geodetic, &pvt}},
        {"class ties take the second source, either way",
         {geodetic},
         {pvt},
         kEvery | kKeep,
         {&pvt, &geodetic}},
        {"time classes 2 and 3 first when kept",
         {epoch, laterEpoch},
         {rawPage, sensor},
         kEvery | kKeep,
         {&rawPage, &sensor, &epoch, &laterEpoch}},
        {"raw pages by validity when decoded",
         {epoch, laterEpoch},
         {rawPage},
         kEvery,
         {&rawPage, &epoch, &laterEpoch}},
        {"4027 before 4006 when decoded", {pvt}, {epoch}, kEvery, {&epoch, &pvt}},
        {"an empty second source copies the first", {pvt, epoch}, {}, kEvery, {&pvt, &epoch}},
        {"an empty first source copies the second", {}, {pvt, epoch}, kEvery, {&pvt, &epoch}},
    };
    for (const Case& c : cases) {
        const kel_handle_t a = streamWith(bytesOf(c.first), "a.qbn");
        const kel_handle_t b = streamWith(bytesOf(c.second), "b.qbn");
        const kel_handle_t out = newStream();
        // The same filter word is given to both sources, so both are kept or both are decoded.
        ASSERT_EQ(KELQBNStream_merge(a, b, c.filter, c.filter, out), kOk) << c.name;
        std::vector<Bytes> want;
        for (const Bytes* p : c.order) want.push_back(*p);
        EXPECT_EQ(blocksOf(contentOf(out)), want) << c.name;
        // Starts at -1, so a zero has to come from tell64.
        std::int64_t at = -1;
        ASSERT_EQ(player(out).tell64(&at), kOk);
        EXPECT_EQ(at, 0) << c.name << ": the output is rewound";
    }
}

TEST_F(QbnStreamMerge, FilterWordsPassTheirCategories) {
    // One block of each category (catalogue of the Qbn block format), then
    // one number the catalogue does not hold.
    const std::vector<std::uint16_t> numbers = {4027, 4017, 5891, 5892, 4004, 4005, 4002, 4003, 5896, 5897,
                                                4006, 5938, 5914, 4037, 5919, 4014, 4015, 4050, 4060, 4010,
                                                4081, 4119, 4095, 4116, 4200, 4106, 8000, 1};
    std::vector<Bytes> blocks;
    // The stamps rise by 1 s per block, so stream order and time order agree. The bodies are plain
    // filler, as the filter looks at the block number.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        blocks.push_back(block(numbers[i], 32, kTow + 1000 * static_cast<std::uint32_t>(i), kWeek));
    const kel_handle_t h = streamWith(bytesOf(blocks));

    std::vector<std::uint16_t> allBut5891;
    // 5891 is the one number that kEvery alone holds back.
    std::copy_if(numbers.begin(), numbers.end(), std::back_inserter(allBut5891),
                 [](std::uint16_t n) { return n != 5891; });
    struct Case {
        std::uint32_t filter;
        std::vector<std::uint16_t> passed;
    };
    // A category bit alone leaves out that category's ephemeris blocks, and kKeep brings them in:
    // 0x4 passes 5892, and with kKeep 5891 as well. Under kEvery alone the other ephemeris
    // numbers, such as 4004, do pass. Combined bits add up, and the result follows the stream:
    // 0x1, 0x40 and 0x10 give 4027, 4003, 4006.
    const Case cases[] = {
        {0x1, {4027}},
        {0x2, {4017}},
        {0x4, {5892}},
        {0x4 | kKeep, {5891, 5892}},
        {0x8, {4005}},
        {0x8 | kKeep, {4004, 4005}},
        {0x10, {4003}},
        {0x10 | kKeep, {4002, 4003}},
        {0x20, {5897}},
        {0x20 | kKeep, {5896, 5897}},
        {0x40, {4006}},
        {0x80, {5938}},
        {0x100, {5914}},
        {0x200, {4037}},
        {0x400, {5919}},
        {0x800, {4014}},
        {0x1000, {4015}},
        {0x2000, {4050}},
        {0x4000, {4060}},
        {0x8000, {4010}},
        {0x10000, {4119}},
        {0x10000 | kKeep, {4081, 4119}},
        {0x20000, {4116}},
        {0x20000 | kKeep, {4095, 4116}},
        {0x40000, {4200}},
        {0x80000, {4106}},
        {0x1 | 0x40 | 0x10, {4027, 4003, 4006}},
        {kEvery, allBut5891},
        {kEvery | kKeep, numbers},
        {kKeep, {}},
        {0, {}},
    };
    // Block lengths are 16-bit, so this holds the longest block.
    Bytes buffer(65536);
    for (const Case& c : cases) {
        // The cases share one stream, and each has read it to the end.
        ASSERT_EQ(player(h).rewind(), kOk);
        std::vector<std::uint16_t> passed;
        kel_error_t status;
        while ((status = player(h).nextFilteredBlock(c.filter, buffer.data())) == kOk)
            passed.push_back(QbnBlock_getNumber(buffer.data()));
        // The loop stops at any status other than success; this check keeps a read error from
        // passing as a normal end.
        EXPECT_EQ(status, kEnd);
        EXPECT_EQ(passed, c.passed) << std::hex << c.filter;
    }

    // Through a merge with an empty second source (nothing to regenerate).
    const kel_handle_t empty = newStream();
    const kel_handle_t out = newStream();
    ASSERT_EQ(KELQBNStream_merge(h, empty, kEvery, kEvery, out), kOk);
    // The check is on which numbers come through, not on their order, so both lists are sorted.
    // The cases above hold copies of allBut5891, so sorting it in place does not touch them.
    std::vector<std::uint16_t> merged = numbersOf(blocksOf(contentOf(out)));
    std::sort(merged.begin(), merged.end());
    std::sort(allBut5891.begin(), allBut5891.end());
    EXPECT_EQ(merged, allBut5891);
}

TEST_F(QbnStreamMerge, CancelBeforeTheMergeWritesNothing) {
    const kel_handle_t a = streamWith(bytesOf({block(4006, 88, kTow, kWeek)}), "a.qbn");
    const kel_handle_t b = streamWith(bytesOf({measEpoch(kTow, kWeek, {{5, {0}}})}), "b.qbn");
    const kel_handle_t out = newStream();
    // The stream gets the address of the flag, so the variable has to live until the merge has
    // returned.
    bool cancel = true;
    KELQBNStream_setCancelFlag(a, &cancel);
    // A cancelled merge ends with the same status as a source that has run out. A caller who needs
    // to tell the two apart has to look at its own flag.
    EXPECT_EQ(KELQBNStream_merge(a, b, kEvery, kEvery, out), kEnd);
    EXPECT_EQ(contentOf(out), "");
}

TEST_F(QbnStreamMerge, MergeIntoOneOfItsSourcesIsRefused) {
    const std::string content = bytesOf({block(4006, 88, kTow, kWeek)});
    const kel_handle_t a = streamWith(content, "a.qbn");
    const kel_handle_t b = streamWith(content, "b.qbn");
    // The output is refused whether it is the first or the second source, and before anything is
    // written: both streams must still hold their full content afterwards.
    EXPECT_EQ(KELQBNStream_merge(a, b, kEvery, kEvery, a), kInvalidArgument);
    EXPECT_EQ(KELQBNStream_merge(a, b, kEvery, kEvery, b), kInvalidArgument);
    EXPECT_EQ(contentOf(a), content);
    EXPECT_EQ(contentOf(b), content);
}

TEST_F(QbnStreamMerge, ProgressInWholePercentsUnderTheMergeMask) {
    std::vector<Bytes> first;
    std::vector<Bytes> second;
    // Two blocks for each second, one per source, so the merge has to switch sources all the way
    // through.
    for (std::uint32_t i = 0; i < 300; ++i) {
        first.push_back(block(4006, 88, kTow + 1000 * i, kWeek, i));
        second.push_back(measEpoch(kTow + 1000 * i, kWeek, {{5, {0}}}));
    }
    const kel_handle_t a = streamWith(bytesOf(first), "a.qbn");
    const kel_handle_t b = streamWith(bytesOf(second), "b.qbn");
    const kel_handle_t out = newStream();
    // Set on the first source only; the checks at the end expect the output stream to have taken
    // over the callback, its user value and the mask.
    ASSERT_EQ(KELQBNStream_setProgressCallbackWithUserData(a, kel::test::userCallback, 5), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(a, 0x40000), kOk);
    // The call list is global, so whatever was recorded before is dropped right before the merge.
    g_calls.clear();
    ASSERT_EQ(KELQBNStream_merge(a, b, kEvery, kEvery, out), kOk);
    // A lower bound only: the test allows percents to be skipped, but not a merge that reports
    // just at its end.
    ASSERT_GT(g_calls.size(), 50u);
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].mask, 0x40000);
        EXPECT_EQ(g_calls[i].user, 5);
        EXPECT_EQ(g_calls[i].percent, std::floor(g_calls[i].percent)) << "whole percents";
        if (i > 0) {
            // Strictly rising, so no percent is reported twice although 600 blocks share at most
            // 101 values.
            EXPECT_GT(g_calls[i].percent, g_calls[i - 1].percent);
        }
    }
    EXPECT_EQ(g_calls.back().percent, 100.0f);
    EXPECT_EQ(object(out).getProgressCallbackWithUserData(), kel::test::userCallback);
    EXPECT_EQ(object(out).getProgressUserData(), 5);
    EXPECT_EQ(object(out).getProgressMask(), 0x40000);
    // There are no navigation blocks in the sources, hence nothing to regenerate: 300 + 300.
    EXPECT_EQ(blocksOf(contentOf(out)).size(), 600u);
}

// ---------------------------------------------------------------------------
// Driver set-up failures

void* refuseAllocation(std::size_t) { return nullptr; }

void assertInStep(const char* step) {
    // The hook is given the name of a set-up step. It fails in one of them and lets the others
    // run, so set-up breaks off part of the way through.
    if (std::string(step) == "OM_init") {
        static dbg_module_t rec = {"Test", "Test", -1};
        KEL_ASSERT(rec, false, "injected assertion in %s", step);
    }
}

TEST_F(QbnStreamMerge, DriverSetUpFailureWritesNothingAndTheNextMergeWorks) {
    const kel_handle_t a = streamWith(bytesOf({block(4006, 88, kTow, kWeek)}), "a.qbn");
    const kel_handle_t b = streamWith(bytesOf({measEpoch(kTow, kWeek, {{5, {0}}})}), "b.qbn");
    // Two ways to fail: the allocator hook returns null, and the step hook raises an assertion.
    // Both have to reach the caller as the same status.
    const PPEComputeTestHooks failures[] = {{refuseAllocation, nullptr, nullptr},
                                            {nullptr, nullptr, assertInStep}};
    for (const PPEComputeTestHooks& hooks : failures) {
        const kel_handle_t out = newStream();
        PPECompute_setTestHooks(&hooks);
        // An EXPECT on purpose: an ASSERT would leave the test here with the hooks still set, and
        // later tests in the process would fail with it.
        EXPECT_EQ(KELQBNStream_merge(a, b, kEvery, kEvery, out), kDriverInitFailed);
        PPECompute_setTestHooks(nullptr);
        EXPECT_EQ(contentOf(out), "");
    }
    // The same sources are merged again without hooks, which shows that the failed attempts left
    // neither the streams nor the driver in a bad state.
    const kel_handle_t out = newStream();
    ASSERT_EQ(KELQBNStream_merge(a, b, kEvery, kEvery, out), kOk);
    EXPECT_EQ(blocksOf(contentOf(out)).size(), 2u);
}

// Sources that both keep their ephemeris blocks are merged without a driver:
// a driver that cannot be set up fails only merges that decode a source.
TEST_F(QbnStreamMerge, SourcesKeepingTheirEphemeridesNeedNoDriver) {
    const kel_handle_t a = streamWith(bytesOf({block(4006, 88, kTow, kWeek)}), "a.qbn");
    const kel_handle_t b = streamWith(bytesOf({measEpoch(kTow, kWeek, {{5, {0}}})}), "b.qbn");
    // Made before any hook is set; the merges under failing hooks have to match it byte for byte.
    const kel_handle_t reference = newStream();
    ASSERT_EQ(KELQBNStream_merge(a, b, kEvery | kKeep, kEvery | kKeep, reference), kOk);
    ASSERT_EQ(blocksOf(contentOf(reference)).size(), 2u);
    const PPEComputeTestHooks failures[] = {{refuseAllocation, nullptr, nullptr},
                                            {nullptr, nullptr, assertInStep}};
    for (const PPEComputeTestHooks& hooks : failures) {
        PPECompute_setTestHooks(&hooks);
        const kel_handle_t kept = newStream();
        EXPECT_EQ(KELQBNStream_merge(a, b, kEvery | kKeep, kEvery | kKeep, kept), kOk);
        const kel_handle_t decoded = newStream();
        // One decoded source is enough to need the driver, even when the other one is kept.
        EXPECT_EQ(KELQBNStream_merge(a, b, kEvery | kKeep, kEvery, decoded), kDriverInitFailed);
        // Removed before the contents are compared, so nothing after this line runs with a failing
        // driver.
        PPECompute_setTestHooks(nullptr);
        EXPECT_EQ(contentOf(kept), contentOf(reference));
        EXPECT_EQ(contentOf(decoded), "");
    }
}

// ---------------------------------------------------------------------------
// Regeneration of navigation blocks

// A navigation block written at the block offsets of the RINEX 3 navigation
// conversion; angles and their rates go in semicircles.
class NavBlock {
public:
    // The block gets its full length here and the setters do not extend it. They do not check
    // offsets either, so a field has to fit within the length given.
    NavBlock(std::uint16_t number, std::uint32_t length, std::uint32_t towMs, std::uint16_t wnc)
        : b_(meas_test::makeBlock(number, 0, length, towMs, wnc)) {}
    NavBlock& u8(std::size_t at, unsigned v) {
        b_[at] = static_cast<std::uint8_t>(v);
        return *this;
    }
    NavBlock& u16(std::size_t at, unsigned v) {
        Le_putU16(b_.data() + at, static_cast<std::uint16_t>(v));
        return *this;
    }
    NavBlock& u32(std::size_t at, std::uint32_t v) {
        Le_putU32(b_.data() + at, v);
        return *this;
    }
    // The value is narrowed to single precision here. Comparisons with regenerated blocks are
    // bytewise, so a field has to be written in the width the block format gives it.
    NavBlock& f32(std::size_t at, double v) {
        Le_putF32(b_.data() + at, static_cast<float>(v));
        return *this;
    }
    NavBlock& f64(std::size_t at, double v) {
        Le_putF64(b_.data() + at, v);
        return *this;
    }
    // RINEX gives radians, the block holds semicircles: an inclination of 0.97851 rad goes in as
    // about 0.31147.
    NavBlock& sc32(std::size_t at, double radians) { return f32(at, radians / kPi); }
    NavBlock& sc64(std::size_t at, double radians) { return f64(at, radians / kPi); }
    Bytes done() {
        // Sealing comes last, because the setters write straight into the bytes and do not seal
        // again. The caller gets a copy.
        meas_test::seal(b_);
        return b_;
    }

private:
    static constexpr double kPi = 3.141592653589793;
    Bytes b_;
};

// One GPS record of the RINEX file: first line af0 af1 af2, orbit lines 1-7.
struct GpsRecord {
    // The constants below fill this struct by position, in the order of the RINEX record, so
    // moving or adding a field shifts the values after it without a compiler error.
    std::uint8_t prn;
    std::uint32_t tocSeconds;  // epoch as seconds of GPS week 2086
    double af0, af1, af2;
    double iode, crs, deltaN, m0;
    double cuc, e, cus, sqrtA;
    double toe, cic, omega0, cis;
    double i0, crc, omega, omegaDot;
    double idot, l2Codes, week, l2p;
    double accuracy, health, tgd, iodc;
    // Seconds of the week, like toe; it becomes the block's time stamp.
    double transmission;
};

// Its ten-bit form is 2086 - 2048 = 38.
constexpr std::uint16_t kRinexWeek = 2086;

// GPSNav (5891, 140 bytes) of a record; time stamp = transmission time.
Bytes gpsNavOf(const GpsRecord& r) {
    // Adding 0.5 rounds to the nearest millisecond before the cast cuts off the fraction; 252,018
    // s becomes 252,018,000.
    NavBlock b(5891, 140, static_cast<std::uint32_t>(r.transmission * 1000 + 0.5), kRinexWeek);
    b.u8(14, r.prn).u8(15, 0).u16(16, kRinexWeek % 1024).u8(18, static_cast<unsigned>(r.l2Codes));
    // Reduces the accuracy in metres to two indices, 0 up to 2.4 m and 15 above. The four records
    // all give 2 m, hence 0.
    b.u8(19, r.accuracy <= 2.4 ? 0 : 15)
        .u8(20, static_cast<unsigned>(r.health))
        .u8(21, static_cast<unsigned>(r.l2p));
    // The issue of data goes in twice, once for each half of the ephemeris. It has to match the
    // low eight bits of the clock issue: for G04 at 06:00, 959 = 3 * 256 + 191.
    b.u16(22, static_cast<unsigned>(r.iodc))
        .u8(24, static_cast<unsigned>(r.iode))
        .u8(25, static_cast<unsigned>(r.iode));
    // The clock terms are stored from the highest order down, the reverse of the RINEX line.
    b.u8(26, 0).f32(28, r.tgd).u32(32, r.tocSeconds).f32(36, r.af2).f32(40, r.af1).f32(44, r.af0);
    // Rates and harmonic corrections go in single precision, while the angles, the eccentricity
    // and the root of the axis need double.
    b.f32(48, r.crs).sc32(52, r.deltaN).sc64(56, r.m0).f32(64, r.cuc).f64(68, r.e).f32(76, r.cus);
    b.f64(80, r.sqrtA).u32(88, static_cast<std::uint32_t>(r.toe)).f32(92, r.cic).sc64(96, r.omega0);
    b.f32(104, r.cis).sc64(108, r.i0).f32(116, r.crc).sc64(120, r.omega).sc32(128, r.omegaDot);
    b.sc32(132, r.idot).u16(136, kRinexWeek % 1024).u16(138, static_cast<unsigned>(r.week) % 1024);
    return b.done();
}

// The records of spare_filled_nav3.rnx (week 2086 starts 2019-12-29;
// 2020-01-01 00:00 is second 259,200 of it).
const GpsRecord kG01At0000 = {1,
                              259200,
                              -2.479013055563E-04,
                              -1.216449163621E-11,
                              0.0,
                              7.200000000000E+01,
                              -1.956250000000E+01,
                              4.218032840856E-09,
                              -1.483804704890E+00,
                              -9.573996067047E-07,
                              9.235781384632E-03,
                              3.913417458534E-06,
                              5.153638690948E+03,
                              2.592000000000E+05,
                              2.067536115646E-07,
                              -5.786517456821E-01,
                              -1.005828380585E-07,
                              9.785100924501E-01,
                              3.135937500000E+02,
                              7.594713900033E-01,
                              -8.066050269084E-09,
                              5.714523747137E-12,
                              1.0,
                              2086.0,
                              0.0,
                              2.0,
                              0.0,
                              5.587935447693E-09,
                              7.200000000000E+01,
                              2.520180000000E+05};
// Sent at 259,218 s but valid from 266,400 - 7,200 = 259,200 s, which is exactly the first epoch
// of the test. The older G01 record is therefore already replaced there.
const GpsRecord kG01At0200 = {1,
                              266400,
                              -0.247989315540E-03,
                              -0.121644916362E-10,
                              0.0,
                              0.730000000000E+02,
                              -0.209375000000E+02,
                              0.437661087484E-08,
                              -0.433590582480E+00,
                              -0.106915831566E-05,
                              0.923575763591E-02,
                              0.378489494324E-05,
                              0.515363885880E+04,
                              0.266400000000E+06,
                              0.633299350739E-07,
                              -0.578710322385E+00,
                              0.130385160446E-06,
                              0.978508847507E+00,
                              0.313656250000E+03,
                              0.759457602000E+00,
                              -0.829927426951E-08,
                              -0.585738684082E-10,
                              1.0,
                              2086.0,
                              0.0,
                              2.0,
                              0.0,
                              0.558793544769E-08,
                              0.730000000000E+02,
                              0.259218000000E+06};
// Valid from 280,800 - 7,200 = 273,600 s, that is from 04:00. The health value of 63 does not keep
// it out of the output: the test expects this record to be regenerated.
const GpsRecord kG04At0600 = {4,
                              280800,
                              -0.280626118183E-04,
                              -0.522959453519E-11,
                              0.0,
                              0.191000000000E+03,
                              0.425000000000E+01,
                              0.447875798682E-08,
                              0.294068912483E+01,
                              0.219792127609E-06,
                              0.443213502876E-03,
                              0.925548374653E-05,
                              0.515373333740E+04,
                              0.280800000000E+06,
                              0.298023223877E-07,
                              0.154037581138E+01,
                              -0.260770320892E-07,
                              0.959497302503E+00,
                              0.201218750000E+03,
                              -0.270994970076E+01,
                              -0.792068707127E-08,
                              0.230723896291E-09,
                              1.0,
                              2086.0,
                              0.0,
                              2.0,
                              63.0,
                              -0.419095158577E-08,
                              0.959000000000E+03,
                              0.273618000000E+06};
// Valid from 288,000 - 7,200 = 280,800 s, or 06:00, so it overlaps the record before it for two
// hours.
const GpsRecord kG04At0800 = {4,
                              288000,
                              -2.809986472130E-05,
                              -5.229594535194E-12,
                              0.0,
                              1.920000000000E+02,
                              -3.000000000000E+00,
                              4.460542942375E-09,
                              -2.292564556733E+00,
                              -2.086162567139E-07,
                              4.442746285349E-04,
                              9.462237358093E-06,
                              5.153731388092E+03,
                              2.880000000000E+05,
                              -2.235174179077E-08,
                              1.540319306173E+00,
                              3.352761268616E-08,
                              9.594990155796E-01,
                              1.970625000000E+02,
                              -2.709736492156E+00,
                              -7.862470360593E-09,
                              1.850077063136E-10,
                              1.0,
                              2086.0,
                              0.0,
                              2.0,
                              63.0,
                              -4.190951585770E-09,
                              9.600000000000E+02,
                              2.808180000000E+05};

// R21 2020 01 01 15 15 00 UTC, leap seconds 18 (header): GPS second of week
// 259,200 + 54,900 + 18 = 314,118; tb = ((314,118 - 18 + 10,800) mod 86,400)
// / 60 = 1,095 minutes of the Moscow day; frequency number 4.
Bytes gloNavR21() {
    NavBlock b(4004, 96, 314118000, kRinexWeek);
    // Gives satellite number 58 and frequency number 4 stored with an offset of 8, as 12.
    b.u8(14, 37 + 21).u8(15, 4 + 8);  // Qbn number of R21: 37 + slot
    // Position, velocity and acceleration are written in the units of the RINEX file, without
    // scaling.
    b.f64(16, -4.230205566406E+03).f64(24, 1.328518505859E+04).f64(32, 2.137510400391E+04);
    b.f32(40, -1.215862274170E+00).f32(44, -2.664722442627E+00).f32(48, 1.413403511047E+00);
    b.f32(52, -9.313225746155E-10).f32(56, 0.0).f32(60, -9.313225746155E-10);
    b.f32(64, -1.818989403546E-12).f32(68, 9.544007480145E-05);
    b.u32(76, 314118).u16(80, kRinexWeek % 1024).u8(82, 30).u8(84, 0).u8(85, 0).u16(86, 1095);
    return b.done();
}

// E02 2020 01 01 04 00 00, data sources 516 (I/NAV), SISA 3.12 m (index 107).
Bytes galNavE02() {
    // The constant inside NavBlock is private, so the rates below, which are divided by hand, need
    // their own.
    constexpr double kPi = 3.141592653589793;
    NavBlock b(4002, 152, 274264000, kRinexWeek);
    // Gives 72, the same as 70 + 2.
    b.u8(14, 71 + 2 - 1).u8(15, 2);  // Qbn number of E02: 70 + 2
    b.f64(16, 0.544061190987E+04).sc64(24, 0.435887671077E+00).f64(32, 0.335246208124E-03);
    b.sc64(40, 0.985218998189E+00).sc64(48, -0.167009093468E+00).sc64(56, -0.297627218891E+01);
    b.f32(64, -0.546272754453E-08 / kPi).f32(68, -0.332156692802E-09 / kPi).f32(72, 0.295369446180E-08 / kPi);
    b.f32(76, 0.562518835068E-06)
        .f32(80, 0.707060098648E-05)
        .f32(84, 0.202437500000E+03)
        .f32(88, 0.125625000000E+02);
    b.f32(92, 0.335276126862E-07).f32(96, 0.111758708954E-07).u32(100, 273600).u32(104, 273600);
    b.f32(108, 0.0).f32(112, 0.257216470345E-11).f64(116, 0.102656020317E-03);
    // Galileo weeks are stored in full, unlike the ten-bit weeks of the GPS and GLONASS blocks.
    b.u16(124, kRinexWeek).u16(126, kRinexWeek).u16(128, 72).u16(130, 0x11);
    b.u8(132, 0).u8(133, 255).u8(134, 107).u8(135, 255);
    // -2e10 marks a value that is not available, as it does for block times.
    b.f32(136, -0.325962901115E-08).f32(140, -0.442378222942E-08).f32(144, -2e10).u8(148, 255);
    return b.done();
}

// A made-up BeiDou MEO record (C11): epoch 03:00 BDT, transmitted 30 s before.
Bytes bdsNavC11() {
    // The stamp is in GPS time, 14 s ahead of BeiDou time: 269,970 becomes 269,984 s. The
    // reference times inside the block stay in BeiDou time, at 270,000 s.
    NavBlock b(4081, 140, (269970 + 14) * 1000, kRinexWeek);
    // Gives satellite number 151 and BeiDou week 2086 - 1356 = 730.
    b.u8(14, 141 + 11 - 1).u8(15, 0).u16(16, kRinexWeek - 1356).u8(18, 0).u8(19, 0).u8(20, 1).u8(21, 1);
    b.f32(24, 2.1e-9).f32(28, -1.3e-9).u32(32, 270000).f32(36, 0.0).f32(40, 1.2e-11).f32(44, -3.4e-4);
    // The angles of this record are made up in semicircles already, so they bypass the conversion
    // from radians.
    b.f32(48, 12.5).f32(52, 1.2e-9).f64(56, 0.25).f32(64, 2.2e-6).f64(68, 0.0009).f32(76, 8.1e-6);
    b.f64(80, 5282.62).u32(88, 270000).f32(92, 1.1e-8).f64(96, -0.45).f32(104, 2.5e-8).f64(108, 0.306);
    b.f32(116, 180.0).f64(120, 0.12).f32(128, -2.1e-9).f32(132, 1.3e-11);
    b.u16(136, kRinexWeek - 1356).u16(138, kRinexWeek - 1356);
    return b.done();
}

// G07 with a semi-major axis no GPS satellite has (root 5,000 m^0.5).
Bytes implausibleG07() {
    GpsRecord r = kG04At0800;
    r.prn = 7;
    // G04's record carries health 63. Clearing it leaves the axis as the one implausible thing
    // about this satellite: 5,000 squared is 25,000 km, where G04 has about 26,560 km.
    r.health = 0;
    r.sqrtA = 5000.0;
    return gpsNavOf(r);
}

// The GPSNav block the merge writes for a stored GPS record.
Bytes regeneratedGpsNav(const void* record) {
    SatNavGPSLnavEph body{};
    SatNav_GPSEphToQbnNav(static_cast<const SatNavGPSEph*>(record), &body);
    Bytes out(256);
    // The encoder is given an unavailable time, yet the output is later compared with the source
    // blocks including their stamps, so the stamp has to come out of the record. The call writes
    // into the buffer and returns the length before resize cuts it down, so the block must fit in
    // 256 bytes.
    out.resize(QbnEncoder_gpsNav(0xFFFFFFFFu, 0xFFFF, &body, out.data()));
    return out;
}

bool sameFromByte4(const Bytes& got, Bytes source) {
    // The encoder writes 255 into these two bytes, which gpsNavOf does not. The source is taken by
    // value, so the patch stays local. It is not sealed again, which is why the comparison starts
    // at byte 4.
    source[15] = 255;
    source[27] = 255;
    // The size is compared first, as std::equal would otherwise read past the end of a shorter
    // source.
    return got.size() == source.size() && std::equal(got.begin() + 4, got.end(), source.begin() + 4);
}

TEST_F(QbnStreamMerge, EphemeridesAreRegeneratedInFrontOfTheEpochsThatFirstUseThem) {
    const Bytes g01a = gpsNavOf(kG01At0000);
    const Bytes g01b = gpsNavOf(kG01At0200);
    const Bytes g04a = gpsNavOf(kG04At0600);
    const Bytes g04b = gpsNavOf(kG04At0800);
    const Bytes r21 = gloNavR21();
    const Bytes e02 = galNavE02();
    const Bytes c11 = bdsNavC11();
    const Bytes g07 = implausibleG07();
    // The blocks are not in time order: R21 is stamped 314,118 s and stands before E02 at 274,264
    // s.
    const std::vector<Bytes> navigation = {g01a, g01b, g04a, g04b, r21, e02, c11, g07};
    const std::map<std::string, const Bytes*> gpsSources = {
        {"G01 00:00", &g01a}, {"G01 02:00", &g01b}, {"G04 06:00", &g04a}, {"G04 08:00", &g04b}};

    // Epochs every 30 s over 2020-01-01 (GPS time).
    std::vector<Bytes> epochs;
    // 2,880 epochs, the last at 345,570 s. They are built for 1 and 4, yet R21, E02 and C11 are
    // expected to be regenerated too, so regeneration does not depend on what an epoch contains.
    for (std::uint32_t s = 259200; s < 259200 + 86400; s += 30)
        epochs.push_back(measEpoch(s * 1000, kRinexWeek, {{1, {0}}, {4, {0}}}));

    const kel_handle_t nav = streamWith(bytesOf(navigation), "nav.qbn");
    const kel_handle_t obs = streamWith(bytesOf(epochs), "obs.qbn");
    const kel_handle_t out = newStream();
    // Without kKeep the GPSNav blocks of the source are held back, so each 5891 in the output was
    // written by the merge itself.
    ASSERT_EQ(KELQBNStream_merge(nav, obs, kEvery, kEvery, out), kOk);
    const std::vector<Bytes> output = blocksOf(contentOf(out));

    // The oracle: a driver fed the same blocks, asked at every epoch.
    PPEComputeState* state = nullptr;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
    // The oracle gets all the navigation up front and is then asked by epoch time. The merge
    // agrees with it only if each record has been decoded before the first epoch that uses it.
    for (const Bytes& b : navigation) PPECompute_handleNavBlock(b.data(), state);
    const SatNavStore* stores = PPECompute_getNavStores(state);
    // The record last written for each satellite, by address. A satellite not seen yet reads as
    // null, so its first record always counts as new. The addresses point into the driver's stores
    // and are valid until the state is freed.
    std::map<int, const void*> last;
    std::size_t epochIndex = 0;
    // Collects the GPS blocks since the previous epoch; they are checked and cleared when the next
    // epoch arrives.
    std::vector<Bytes> gpsSinceEpoch;
    std::set<std::string> appeared;
    int regeneratedGps = 0;
    std::map<std::uint16_t, int> otherEphemerides;
    for (const Bytes& b : output) {
        const std::uint16_t n = QbnBlock_getNumber(b.data());
        if (n == 5891) {
            gpsSinceEpoch.push_back(b);
            continue;
        }
        if (n == 4004 || n == 4002 || n == 4081) ++otherEphemerides[n];
        if (n != 4027) continue;
        // Has to stop the test, since the next line uses the index.
        ASSERT_LT(epochIndex, epochs.size());
        ASSERT_EQ(b, epochs[epochIndex]) << "epochs keep their order";
        double t = 0;
        QbnBlock_getTime(b.data(), &t);
        std::vector<Bytes> expected;
        // GPS satellites in rising order. The lists are compared element by element, so the merge
        // has to write its blocks in the same order.
        for (int s = 1; s <= 32; ++s) {
            // Passed by address, so it is set afresh for each satellite and nothing carries over
            // from the one before.
            std::uint16_t iod = 0xFFFF;
            const void* record = nullptr;
            // Skips a satellite without a usable record, and one whose best record is still the
            // one already written. A block is expected only when the choice changes.
            if (!SatNav_GetBestEphemeris(stores, static_cast<std::uint8_t>(s), t, 0xFFFFFFFFu, &iod, 1,
                                         nullptr, &record) ||
                record == last[s])
                continue;
            last[s] = record;
            expected.push_back(regeneratedGpsNav(record));
        }
        ASSERT_EQ(gpsSinceEpoch, expected) << "GPS ephemerides in front of epoch " << epochIndex;
        for (const Bytes& g : gpsSinceEpoch) {
            ++regeneratedGps;
            bool known = false;
            for (const auto& [name, source] : gpsSources) {
                // Matching the oracle shows that the right record was chosen; matching a source
                // block shows that decoding and encoding lost nothing.
                if (!sameFromByte4(g, *source)) continue;
                // A second insert of the same name returns false, which catches a record that is
                // written again later.
                EXPECT_TRUE(appeared.insert(name).second) << name << " appears once";
                known = true;
            }
            EXPECT_TRUE(known) << "a GPS block equal to a source from byte 4 on";
        }
        gpsSinceEpoch.clear();
        ++epochIndex;
    }
    // The loop checks just the epochs it meets, so an output that lost its last ones would pass
    // without this count.
    EXPECT_EQ(epochIndex, epochs.size());
    EXPECT_TRUE(gpsSinceEpoch.empty()) << "no ephemeris after the last epoch";
    // Comes after the last use of the stores and of the records in the map.
    PPECompute_FreeQBNBlockProcessing(&state);

    // G01's 00:00 record is superseded from 00:00 by the 02:00 record, which
    // was received later; G07 never reaches the store.
    EXPECT_EQ(appeared, (std::set<std::string>{"G01 02:00", "G04 06:00", "G04 08:00"}));
    // One block for G01 and two for G04.
    EXPECT_EQ(regeneratedGps, 3);
    for (const Bytes& b : output) {
        if (QbnBlock_getNumber(b.data()) == 5891) {
            // Byte 14 is where gpsNavOf puts the satellite number.
            EXPECT_NE(b[14], 7) << "the implausible G07";
        }
    }
    // The other ephemerides pass through and are regenerated as well, byte
    // for byte.
    EXPECT_EQ(otherEphemerides[4004], 2);
    EXPECT_EQ(otherEphemerides[4002], 2);
    EXPECT_EQ(otherEphemerides[4081], 2);
    // The counts alone would accept two blocks that differ from the source. Here whole blocks are
    // compared, seal included, with no bytes patched as for GPS.
    for (const Bytes* source : {&r21, &e02, &c11})
        EXPECT_EQ(std::count(output.begin(), output.end(), *source), 2) << QbnBlock_getNumber(source->data());
}

}  // namespace
