// MeasEpoch / GenMeasEpoch, MeasExtra and MeasFullRange decoding from blocks
// built byte by byte in the test after the published block layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/qbn/meas_epoch.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_svid.h"
#include "meas_test_util.h"

using namespace meas_test;

namespace {

constexpr double kC = 299792458.0;
constexpr double kL1 = kC / 1575.42e6;
constexpr double kL2 = kC / 1227.60e6;

struct Type1 {
    std::uint8_t rxChannel = 1;
    std::uint8_t type = 0;
    std::uint8_t svid = 1;
    std::uint8_t misc = 0;
    std::uint32_t codeLsb = 20000000;  // 20,000 m
    std::int32_t doppler = 0;
    std::uint16_t carrierLsb = 0;
    std::int8_t carrierMsb = 0;
    std::uint8_t cn0 = 160;
    std::uint16_t lock = 5;
    std::uint8_t obsInfo = 0;
};

struct Type2 {
    std::uint8_t type = 3;
    std::uint8_t lock = 5;
    std::uint8_t cn0 = 120;
    std::uint8_t offsetsMsb = 0;
    std::int8_t carrierMsb = 0;
    std::uint8_t obsInfo = 0;
    std::uint16_t codeLsb = 0;
    std::uint16_t carrierLsb = 0;
    std::uint16_t dopplerLsb = 0;
};

struct SatBlock {
    Type1 t1;
    std::vector<Type2> t2;
};

// MeasEpoch-family block with the given sub-block lengths; sub-blocks longer
// than their fields are padded with 0xAA.
std::vector<std::uint8_t> measEpochBlock(const std::vector<SatBlock>& sats, std::uint16_t number = 4027,
                                         std::uint8_t revision = 1, std::uint8_t sb1 = 20,
                                         std::uint8_t sb2 = 12, std::uint32_t tow = 345600000,
                                         std::uint16_t wnc = 2100) {
    std::vector<std::uint8_t> b = makeBlock(number, revision, 20, tow, wnc);
    b[14] = static_cast<std::uint8_t>(sats.size());
    b[15] = sb1;
    b[16] = sb2;
    for (const SatBlock& s : sats) {
        std::vector<std::uint8_t> t(sb1, 0xAA);
        t[0] = s.t1.rxChannel;
        t[1] = s.t1.type;
        t[2] = s.t1.svid;
        t[3] = s.t1.misc;
        Le_putU32(&t[4], s.t1.codeLsb);
        Le_putI32(&t[8], s.t1.doppler);
        Le_putU16(&t[12], s.t1.carrierLsb);
        Le_putI8(&t[14], s.t1.carrierMsb);
        t[15] = s.t1.cn0;
        Le_putU16(&t[16], s.t1.lock);
        t[18] = s.t1.obsInfo;
        t[19] = static_cast<std::uint8_t>(s.t2.size());
        b.insert(b.end(), t.begin(), t.end());
        for (const Type2& x : s.t2) {
            std::vector<std::uint8_t> u(sb2, 0xAA);
            u[0] = x.type;
            u[1] = x.lock;
            u[2] = x.cn0;
            u[3] = x.offsetsMsb;
            Le_putI8(&u[4], x.carrierMsb);
            u[5] = x.obsInfo;
            Le_putU16(&u[6], x.codeLsb);
            Le_putU16(&u[8], x.carrierLsb);
            Le_putU16(&u[10], x.dopplerLsb);
            b.insert(b.end(), u.begin(), u.end());
        }
    }
    while (b.size() % 4 != 0) b.push_back(0);
    seal(b);
    return b;
}

std::unique_ptr<MeasEpochRecord> decode(const std::vector<std::uint8_t>& block) {
    auto r = newRecord();
    QbnRead_decodeMeasEpoch(block.data(), r.get());
    return r;
}

}  // namespace

TEST(MeasDecode, EpochHeaderFields) {
    struct Case {
        std::uint8_t revision;
        std::uint8_t clockJumps;
        std::uint32_t tow;
        std::uint16_t wnc;
        std::uint8_t blockFlags;
        std::int32_t cumClkJumps;
        std::int32_t timeStatus;
        std::uint8_t weekKnown;
        std::uint8_t commonFlags;
    };
    const Case cases[] = {
        {0, 0x05, 1000, 2100, 0x00, INT32_MIN, 2, 1, 0x00},
        {1, 0xFF, 1000, 2100, 0x2B, -1, 2, 1, 0x8B},
        {1, 0x05, 1000, 65535, 0xD4, 5, 1, 0, 0x00},
        {1, 0x80, 0xFFFFFFFF, 65535, 0x01, -128, 0, 0, 0x01},
        {2, 0x7F, 0xFFFFFFFF, 7, 0x22, 127, 2, 1, 0x82},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = measEpochBlock({}, 4027, c.revision, 20, 12, c.tow, c.wnc);
        b[17] = c.blockFlags;
        b[18] = c.clockJumps;
        auto r = decode(b);
        EXPECT_EQ(r->tow, c.tow);
        EXPECT_EQ(r->wnc, c.wnc);
        EXPECT_EQ(r->cumClkJumps, c.cumClkJumps);
        EXPECT_EQ(r->timeStatus, c.timeStatus);
        EXPECT_EQ(r->weekKnown, c.weekKnown);
        EXPECT_EQ(r->commonFlags, c.commonFlags);
        EXPECT_FLOAT_EQ(r->dopplerVarFactor, 163.0f);
        EXPECT_EQ(r->satCount, 0);
    }
}

TEST(MeasDecode, Type1AndType2Values) {
    SatBlock s;
    s.t1 = Type1{};
    s.t1.rxChannel = 6;
    s.t1.svid = 17;
    s.t1.misc = 0xF3;  // code MSB 3; bits 4-7 are not part of the code
    s.t1.codeLsb = 0x12345678;
    s.t1.doppler = -12345678;
    s.t1.carrierMsb = 2;
    s.t1.carrierLsb = 0x1000;
    s.t1.cn0 = 200;
    s.t1.lock = 0;
    s.t1.obsInfo = 0x04;
    Type2 l2c;
    l2c.type = 3;
    l2c.offsetsMsb = 0xFF;  // code offset MSB -1, Doppler offset MSB -1
    l2c.codeLsb = 0xFFFF;
    l2c.dopplerLsb = 0xFFFF;
    l2c.carrierMsb = -1;
    l2c.carrierLsb = 0xFFFE;
    l2c.cn0 = 100;
    l2c.lock = 254;
    Type2 p2;  // P(Y): C/N0 without offset; code, carrier and Doppler not available
    p2.type = 2;
    p2.offsetsMsb = 0x84;
    p2.codeLsb = 0;
    p2.carrierMsb = -128;
    p2.carrierLsb = 0;
    p2.dopplerLsb = 0;
    p2.cn0 = 160;
    p2.lock = 255;
    p2.obsInfo = 0x04;
    s.t2 = {l2c, p2};
    auto r = decode(measEpochBlock({s}));
    ASSERT_EQ(r->satCount, 1);
    const SatMeasRecord& sat = r->sats[0];
    EXPECT_EQ(sat.channel, 5);
    EXPECT_EQ(sat.svid, 17);
    EXPECT_EQ(sat.gloFreqCode, 0);

    const double pr1 = 305419.896 + 3 * 4294967.296;
    const SignalMeasRecord& l1 = sat.signals[0];
    EXPECT_EQ(l1.signalType, 0);
    EXPECT_EQ(l1.flags, 0x84);
    EXPECT_NEAR(l1.pseudorange, pr1, 1e-6);
    EXPECT_NEAR(l1.carrierPhase, 135.168 + pr1 / kL1, 1e-6);
    EXPECT_FLOAT_EQ(l1.doppler, -1234.5678f);
    EXPECT_FLOAT_EQ(l1.cn0, 60.0f);
    EXPECT_EQ(l1.cn0Even, 60);
    EXPECT_EQ(l1.lockTime, 10);

    const SignalMeasRecord& s3 = sat.signals[3];
    EXPECT_EQ(s3.signalType, 3);
    EXPECT_EQ(s3.flags, 0x80);
    EXPECT_NEAR(s3.pseudorange, pr1 - 0.001, 1e-6);
    EXPECT_NEAR(s3.carrierPhase, -0.002 + (pr1 - 0.001) / kL2, 1e-6);
    EXPECT_NEAR(s3.doppler, -1234.5678 * kL1 / kL2 - 0.0001, 1e-4);
    EXPECT_FLOAT_EQ(s3.cn0, 35.0f);
    EXPECT_EQ(s3.lockTime, 254000);

    const SignalMeasRecord& s2 = sat.signals[2];
    EXPECT_EQ(s2.signalType, 2);
    EXPECT_EQ(s2.flags, 0x84);
    EXPECT_DOUBLE_EQ(s2.pseudorange, -2e10);
    EXPECT_DOUBLE_EQ(s2.carrierPhase, -2e10);
    EXPECT_FLOAT_EQ(s2.doppler, -2e10f);
    EXPECT_FLOAT_EQ(s2.cn0, 40.0f);
    EXPECT_EQ(s2.lockTime, 0);
}

TEST(MeasDecode, NotAvailableMarkersOfTheMainSignal) {
    SatBlock s;
    s.t1.codeLsb = 0;
    s.t1.misc = 0;
    s.t1.doppler = INT32_MIN;
    s.t1.carrierMsb = -128;
    s.t1.carrierLsb = 0;
    s.t1.cn0 = 255;
    s.t1.lock = 65535;
    auto r = decode(measEpochBlock({s}));
    ASSERT_EQ(r->satCount, 1);
    const SignalMeasRecord& l1 = r->sats[0].signals[0];
    EXPECT_EQ(l1.flags, 0x80);
    EXPECT_DOUBLE_EQ(l1.pseudorange, -2e10);
    EXPECT_DOUBLE_EQ(l1.carrierPhase, -2e10);
    EXPECT_FLOAT_EQ(l1.doppler, -2e10f);
    EXPECT_FLOAT_EQ(l1.cn0, -2e10f);
    EXPECT_EQ(l1.lockTime, 0);
}

TEST(MeasDecode, GlonassFrequencyCode) {
    SatBlock bad;
    bad.t1.svid = 40;
    bad.t1.type = 8;
    bad.t1.obsInfo = 0x07;  // frequency code 0: dropped
    SatBlock good;
    good.t1.svid = 41;
    good.t1.type = 8;
    good.t1.obsInfo = 0x38;  // frequency code 7: frequency number -1
    good.t1.carrierLsb = 500;
    good.t1.rxChannel = 3;
    Type2 l2;
    l2.type = 10;
    l2.carrierLsb = 250;
    good.t2 = {l2};
    auto r = decode(measEpochBlock({bad, good}));
    ASSERT_EQ(r->satCount, 1);
    EXPECT_EQ(r->sats[0].svid, 41);
    EXPECT_EQ(r->sats[0].gloFreqCode, 7);
    const double l1 = kC / (1602e6 - 562.5e3);
    const double l2w = kC / (1246e6 - 437.5e3);
    EXPECT_NEAR(r->sats[0].signals[0].carrierPhase, 0.5 + 20000.0 / l1, 1e-6);
    EXPECT_NEAR(r->sats[0].signals[2].carrierPhase, 0.25 + 20000.0 / l2w, 1e-6);
}

TEST(MeasDecode, SatelliteOnBothAntennasGivesTwoEntries) {
    SatBlock a0;
    a0.t1.svid = 5;
    a0.t1.rxChannel = 1;
    SatBlock a1;
    a1.t1.svid = 5;
    a1.t1.rxChannel = 2;
    a1.t1.type = 0x20;  // antenna 1
    auto r = decode(measEpochBlock({a0, a1}));
    ASSERT_EQ(r->satCount, 2);
    EXPECT_EQ(r->sats[0].svid, 5);
    EXPECT_EQ(r->sats[1].svid, 5);
    EXPECT_EQ(r->sats[0].signals[0].flags, 0x80);
    EXPECT_EQ(r->sats[1].signals[7].flags, 0x80);
    EXPECT_EQ(filledSignals(r->sats[0]), 1);
    EXPECT_EQ(filledSignals(r->sats[1]), 1);
}

TEST(MeasDecode, SignalNumber31TakesTheTypeFromObsInfo) {
    SatBlock q;
    q.t1.svid = 183;  // J03
    q.t1.type = 31;
    q.t1.obsInfo = 0x00;  // 32 + 0: QZSS L1C
    Type2 t2;
    t2.type = 31 | 0x20;
    t2.obsInfo = 0x08;  // 32 + 1 on antenna 1
    q.t2 = {t2};
    auto r = decode(measEpochBlock({q}));
    ASSERT_EQ(r->satCount, 1);
    EXPECT_EQ(r->sats[0].svid, 203);
    EXPECT_EQ(r->sats[0].signals[0].signalType, 32);
    EXPECT_EQ(r->sats[0].signals[7].signalType, 33);
    EXPECT_FLOAT_EQ(r->sats[0].signals[0].cn0, 50.0f);
}

TEST(MeasDecode, GenMeasEpochSbasSatellitesUseSbasL1) {
    SatBlock geo;
    geo.t1.svid = 125;
    geo.t1.type = 0;
    geo.t1.obsInfo = 0x04;
    SatBlock gps;
    gps.t1.svid = 3;
    gps.t1.obsInfo = 0x04;
    auto r = decode(measEpochBlock({geo, gps}, 5944, 0));
    ASSERT_EQ(r->satCount, 2);
    EXPECT_EQ(r->sats[0].signals[0].signalType, 24);
    EXPECT_EQ(r->sats[0].signals[0].flags, 0x80);  // no 0x04 outside MeasEpoch
    EXPECT_EQ(r->sats[1].signals[0].signalType, 0);
}

TEST(MeasDecode, SkippedSubBlocksAndEntryReuse) {
    std::vector<SatBlock> sats(7);
    sats[0].t1.svid = 0;        // no internal number
    sats[1].t1.svid = 180;      // no internal number
    sats[2].t1.rxChannel = 81;  // channel 80
    sats[3].t1.type = 0x40;     // antenna 2: nothing stored, entry reused
    sats[4].t1.type = 23;       // no measurement slot, entry reused
    sats[5].t1.rxChannel = 0;   // channel = running count
    sats[5].t1.svid = 9;
    sats[6].t1.rxChannel = 255;
    sats[6].t1.svid = 10;
    auto r = decode(measEpochBlock(sats));
    ASSERT_EQ(r->satCount, 2);
    EXPECT_EQ(r->sats[0].svid, 9);
    EXPECT_EQ(r->sats[0].channel, 0);
    EXPECT_EQ(r->sats[1].svid, 10);
    EXPECT_EQ(r->sats[1].channel, 1);
    for (int i = 2; i < MEAS_MAX_SATELLITES; ++i) EXPECT_EQ(filledSignals(r->sats[i]), 0);
}

TEST(MeasDecode, LongerSubBlocksAreWalkedByTheirLengths) {
    std::vector<SatBlock> sats(3);
    for (int i = 0; i < 3; ++i) {
        sats[i].t1.svid = static_cast<std::uint8_t>(10 + i);
        sats[i].t1.rxChannel = static_cast<std::uint8_t>(1 + i);
        sats[i].t2.resize(static_cast<std::size_t>(i));
    }
    auto r = decode(measEpochBlock(sats, 4027, 1, 28, 16));
    ASSERT_EQ(r->satCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->sats[i].svid, 10 + i);
        EXPECT_EQ(filledSignals(r->sats[i]), i == 0 ? 1 : 2);
    }
}

TEST(MeasDecode, WalkStopsAtTheBlockLength) {
    std::vector<SatBlock> sats(3);
    for (int i = 0; i < 3; ++i) sats[i].t1.svid = static_cast<std::uint8_t>(20 + i);
    sats[2].t2.resize(2);
    std::vector<std::uint8_t> b = measEpochBlock(sats);
    ASSERT_EQ(b.size(), 20u + 60u + 24u);
    // Length ends inside the third satellite's type-2 sub-blocks.
    Le_putU16(b.data() + 6, static_cast<std::uint16_t>(20 + 60 + 12));
    auto r = decode(b);
    EXPECT_EQ(r->satCount, 2);
    // A count far beyond the block: only what fits is read.
    b = measEpochBlock({sats[0]});
    b[14] = 200;
    r = decode(b);
    EXPECT_EQ(r->satCount, 1);
}

TEST(MeasDecode, SubBlockLengthsBelowTheMinimumDropTheBlock) {
    SatBlock s;
    for (auto [sb1, sb2] : {std::pair{19, 12}, std::pair{20, 11}, std::pair{0, 0}}) {
        std::vector<std::uint8_t> b = measEpochBlock({s, s}, 4027, 1, 20, 12);
        b[15] = static_cast<std::uint8_t>(sb1);
        b[16] = static_cast<std::uint8_t>(sb2);
        auto r = decode(b);
        EXPECT_EQ(r->satCount, 0) << sb1 << "/" << sb2;
        EXPECT_EQ(r->tow, 345600000u);
    }
}

TEST(MeasDecode, AtMostEightySatellites) {
    startTrace();
    std::vector<SatBlock> sats(85);
    for (int i = 0; i < 85; ++i) {
        sats[i].t1.svid = static_cast<std::uint8_t>(1 + i);  // GPS, GLONASS slots and Galileo
        sats[i].t1.rxChannel = static_cast<std::uint8_t>(1 + i % 80);
        sats[i].t1.obsInfo = 0x40;  // frequency code 8 for the GLONASS numbers
    }
    // Qbn 33..37 and 69/70 have internal numbers too (unassigned ones): all 85
    // would decode, the last five are dropped.
    auto r = decode(measEpochBlock(sats));
    EXPECT_EQ(r->satCount, 80);
    EXPECT_EQ(r->sats[79].svid, QbnEncoder_qbnSvidToSvid(80));
    EXPECT_TRUE(historyContains("more than 80 satellites"));
    EXPECT_EQ(g_errorLines, 0);
}

TEST(MeasDecode, Wavelengths) {
    struct Case {
        std::uint8_t type;
        int n;
        double hz;
    };
    const Case cases[] = {
        {0, 0, 1575.42e6},    {1, 0, 1575.42e6},  {2, 0, 1227.60e6},     {3, 0, 1227.60e6},
        {4, 0, 1176.45e6},    {5, 0, 1575.42e6},  {6, 0, 1575.42e6},     {7, 0, 1227.60e6},
        {8, -7, 1598.0625e6}, {9, 6, 1605.375e6}, {10, -7, 1242.9375e6}, {11, 6, 1248.625e6},
        {12, 0, 1202.025e6},  {13, 0, 1575.42e6}, {14, 0, 1176.45e6},    {15, 0, 1176.45e6},
        {16, 0, 1575.42e6},   {17, 0, 1575.42e6}, {18, 0, 1278.75e6},    {19, 0, 1278.75e6},
        {20, 0, 1176.45e6},   {21, 0, 1207.14e6}, {22, 0, 1191.795e6},   {23, 0, 1575.42e6},
        {24, 0, 1575.42e6},   {25, 0, 1176.45e6}, {26, 0, 1176.45e6},    {27, 0, 1278.75e6},
        {28, 0, 1561.098e6},  {29, 0, 1207.14e6}, {30, 0, 1268.52e6},    {31, 0, 1575.42e6},
        {32, 0, 1575.42e6},   {33, 0, 1575.42e6}, {34, 0, 1575.42e6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(QbnRead_getWavelength(c.type, c.n), kC / c.hz, 1e-15) << int(c.type);
    EXPECT_NEAR(QbnRead_getWavelength(0, 0), 0.19029367279836487, 1e-16);
}

TEST(MeasDecode, MeasurementSlots) {
    const int expected[35] = {0, 1, 2, 3, 4, 5,  0, 1, 0, 1, 2, 3, 4, 3,  4, 0, 0, 1,
                              2, 6, 4, 3, 5, -1, 0, 1, 2, 3, 0, 1, 2, -1, 0, 0, -1};
    for (int t = 0; t < 35; ++t)
        EXPECT_EQ(QbnRead_measurementSlot(static_cast<std::uint8_t>(t)), expected[t]) << t;
}

TEST(MeasDecode, ResizeSubBlocksInPlace) {
    std::vector<std::uint8_t> grow = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    QbnRead_resizeSubBlocks(grow.data(), 3, 3, 5);
    EXPECT_EQ(grow, (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0}));
    std::vector<std::uint8_t> shrink = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QbnRead_resizeSubBlocks(shrink.data(), 3, 4, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(shrink.begin(), shrink.begin() + 6),
              (std::vector<std::uint8_t>{1, 2, 5, 6, 9, 10}));
}

namespace {

struct ExtraSub {
    std::uint8_t rxChannel;
    std::uint8_t type;
    std::int16_t mp;
    std::int16_t smoothing;
    std::uint16_t codeVar;
    std::uint16_t carrierVar;
    std::uint16_t lock;
    std::uint8_t cumLossCont;
    std::int8_t carrierMp;
    std::uint8_t info;
    std::uint8_t misc;
};

std::vector<std::uint8_t> measExtraBlock(const std::vector<ExtraSub>& subs, std::uint8_t revision,
                                         std::uint8_t sbLength, float factor) {
    std::vector<std::uint8_t> b = makeBlock(4000, revision, 20, 345600000, 2100);
    b[14] = static_cast<std::uint8_t>(subs.size());
    b[15] = sbLength;
    Le_putF32(b.data() + 16, factor);
    for (const ExtraSub& s : subs) {
        std::uint8_t full[16];
        full[0] = s.rxChannel;
        full[1] = s.type;
        Le_putI16(full + 2, s.mp);
        Le_putI16(full + 4, s.smoothing);
        Le_putU16(full + 6, s.codeVar);
        Le_putU16(full + 8, s.carrierVar);
        Le_putU16(full + 10, s.lock);
        full[12] = s.cumLossCont;
        Le_putI8(full + 13, s.carrierMp);
        full[14] = s.info;
        full[15] = s.misc;
        b.insert(b.end(), full, full + sbLength);
    }
    while (b.size() % 4 != 0) b.push_back(0);
    seal(b);
    return b;
}

// A decoded epoch: GPS 7 on channel 3 (L1 C/A, L2C), QZSS J01 on channel 4 (L1C).
std::unique_ptr<MeasEpochRecord> decodedEpoch() {
    SatBlock g;
    g.t1.svid = 7;
    g.t1.rxChannel = 4;
    g.t1.cn0 = 160;
    Type2 l2c;
    g.t2 = {l2c};
    SatBlock q;
    q.t1.svid = 181;
    q.t1.rxChannel = 5;
    q.t1.type = 31;
    q.t1.obsInfo = 0;
    return decode(measEpochBlock({g, q}));
}

}  // namespace

TEST(MeasDecode, MeasExtraRevision3) {
    auto r = decodedEpoch();
    const std::vector<ExtraSub> subs = {
        {4, 0, -120, 35, 250, 65535, 0, 9, -5, 0x01, 0x05},
        {4, 3, 7, -8, 65535, 2000, 65535, 3, 4, 0x00, 0x07},
        {5, 31, 1, 2, 3, 4, 77, 1, 1, 0x01, 0x00},  // 31 + Misc bits 3-7 = 0: QZSS L1C
        {4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1},          // no such signal: ignored
        {9, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},          // no such channel: ignored
        {4, 0x40, 1, 1, 1, 1, 1, 1, 1, 1, 1},       // antenna 2: ignored
    };
    QbnRead_applyMeasExtra(measExtraBlock(subs, 3, 16, 2.5f).data(), r.get());
    EXPECT_FLOAT_EQ(r->dopplerVarFactor, 2.5f);
    const SignalMeasRecord& l1 = r->sats[0].signals[0];
    EXPECT_EQ(l1.mpCorrection, -120);
    EXPECT_EQ(l1.smoothingCorrection, 35);
    EXPECT_FLOAT_EQ(l1.codeVariance, 0.025f);
    EXPECT_FLOAT_EQ(l1.carrierVariance, -2e10f);
    EXPECT_EQ(l1.lockTime, 10);
    EXPECT_EQ(l1.cumLossCont, 9);
    EXPECT_EQ(l1.carrierMpCorrection, -5);
    EXPECT_EQ(l1.flags, 0xA0);
    EXPECT_FLOAT_EQ(l1.cn0, 50.0f + 5 * 0.03125f);
    const SignalMeasRecord& l2 = r->sats[0].signals[3];
    EXPECT_FLOAT_EQ(l2.codeVariance, -2e10f);
    EXPECT_FLOAT_EQ(l2.carrierVariance, 0.002f);
    EXPECT_EQ(l2.lockTime, 0);
    EXPECT_EQ(l2.flags, 0x80);
    EXPECT_FLOAT_EQ(l2.cn0, 40.0f + 7 * 0.03125f);
    const SignalMeasRecord& q = r->sats[1].signals[0];
    EXPECT_EQ(q.signalType, 32);
    EXPECT_EQ(q.lockTime, 77000);
    EXPECT_EQ(q.flags, 0xA0);
    EXPECT_EQ(filledSignals(r->sats[0]), 2);
}

TEST(MeasDecode, MeasExtraRevision0WithShortSubBlocks) {
    auto r = decodedEpoch();
    const std::vector<ExtraSub> subs = {
        {4, 0, -120, 35, 250, 300, 12, 9, -5, 0x01, 0x05},
        {4, 3, 7, -8, 1, 2, 13, 3, 4, 0x01, 0x07},
    };
    // Revision 0 sub-blocks end after the lock time (12 bytes); the factor 0 keeps 163.
    QbnRead_applyMeasExtra(measExtraBlock(subs, 0, 12, 0.0f).data(), r.get());
    EXPECT_FLOAT_EQ(r->dopplerVarFactor, 163.0f);
    const SignalMeasRecord& l1 = r->sats[0].signals[0];
    EXPECT_EQ(l1.mpCorrection, -120);
    EXPECT_FLOAT_EQ(l1.carrierVariance, 0.0003f);
    EXPECT_EQ(l1.lockTime, 12000);
    EXPECT_EQ(l1.cumLossCont, 0);
    EXPECT_EQ(l1.carrierMpCorrection, 0);
    EXPECT_EQ(l1.flags, 0x80);
    EXPECT_FLOAT_EQ(l1.cn0, 50.0f);
    EXPECT_EQ(r->sats[0].signals[3].lockTime, 13000);
    EXPECT_EQ(r->sats[0].signals[3].smoothingCorrection, -8);
}

TEST(MeasDecode, MeasFullRange) {
    for (std::uint8_t revision : {0, 1}) {
        auto r = decodedEpoch();
        std::vector<std::uint8_t> b = makeBlock(4098, revision, 20, 345600000, 2100);
        const std::uint8_t sbLength = revision == 0 ? 16 : 20;
        b[14] = 3;
        b[15] = sbLength;
        auto add = [&](std::uint8_t rx, std::uint8_t type, std::uint8_t b3, double pr, float cmc,
                       std::int16_t cn0) {
            std::uint8_t s[20] = {};
            s[0] = rx;
            s[1] = type;
            s[3] = b3;
            Le_putF64(s + 4, pr);
            Le_putF32(s + 12, cmc);
            Le_putI16(s + 16, cn0);
            b.insert(b.end(), s, s + sbLength);
        };
        add(4, 3, 0x08, 21000123.456, 0.75f, 4321);
        add(4, 3, 0x28, 1.0, 0.0f, 100);  // antenna 1: no such slot, ignored
        add(6, 0, 0x08, 1.0, 0.0f, 100);  // no such channel
        seal(b);
        QbnRead_applyMeasFullRange(b.data(), r.get());
        const SignalMeasRecord& l2 = r->sats[0].signals[3];
        EXPECT_DOUBLE_EQ(l2.pseudorange, 21000123.456);
        EXPECT_NEAR(l2.carrierPhase, (21000123.456 + 0.75) / kL2, 1e-6);
        EXPECT_FLOAT_EQ(l2.cn0, revision == 0 ? 40.0f : 43.21f);
        EXPECT_NEAR(r->sats[0].signals[0].pseudorange, 20000.0, 1e-9);
    }
}

// Blocks whose Length ends inside the 20-byte fixed part, in buffers of
// exactly Length bytes: MeasEpoch gives the epoch time and no satellite,
// MeasExtra and MeasFullRange leave the record as it was.
TEST(MeasDecode, BlocksEndingInsideTheirFixedPartAreDropped) {
    startTrace();
    for (std::uint32_t length = 16; length < 20; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> epoch = makeBlock(4027, 1, length, 345600000, 2100);
        for (std::size_t i = 14; i < epoch.size(); ++i) epoch[i] = 0x05;
        seal(epoch);
        auto decoded = newRecord();
        QbnRead_decodeMeasEpoch(epoch.data(), decoded.get());
        EXPECT_EQ(decoded->tow, 345600000u);
        EXPECT_EQ(decoded->satCount, 0);
        EXPECT_EQ(decoded->cumClkJumps, MEAS_CLOCK_JUMPS_NOT_AVAILABLE);
        EXPECT_EQ(decoded->commonFlags, 0);

        auto r = decodedEpoch();
        const float factor = r->dopplerVarFactor;
        std::vector<std::uint8_t> extra = makeBlock(4000, 3, length, 345600000, 2100);
        for (std::size_t i = 14; i < extra.size(); ++i) extra[i] = 0x40;
        seal(extra);
        QbnRead_applyMeasExtra(extra.data(), r.get());
        EXPECT_EQ(r->dopplerVarFactor, factor);
        std::vector<std::uint8_t> full = makeBlock(4098, 1, length, 345600000, 2100);
        for (std::size_t i = 14; i < full.size(); ++i) full[i] = 0x01;
        seal(full);
        const double pseudorange = r->sats[0].signals[0].pseudorange;
        QbnRead_applyMeasFullRange(full.data(), r.get());
        EXPECT_EQ(r->sats[0].signals[0].pseudorange, pseudorange);
    }
    EXPECT_TRUE(historyContains("ends inside its fixed part"));
    EXPECT_EQ(g_errorLines, 0);
}

TEST(MeasDecode, AddOnBlocksReadOnlyTheSubBlocksInsideTheirLength) {
    startTrace();
    // MeasExtra announcing 200 sub-blocks of 16 bytes with two present.
    auto r = decodedEpoch();
    const std::vector<ExtraSub> subs = {
        {4, 0, -120, 35, 250, 300, 12, 9, -5, 0x01, 0x05},
        {4, 3, 7, -8, 1, 2, 13, 3, 4, 0x01, 0x07},
    };
    std::vector<std::uint8_t> extra = measExtraBlock(subs, 3, 16, 0.0f);
    extra[14] = 200;
    seal(extra);
    QbnRead_applyMeasExtra(extra.data(), r.get());
    EXPECT_EQ(r->sats[0].signals[0].mpCorrection, -120);
    EXPECT_EQ(r->sats[0].signals[3].lockTime, 13000);

    // MeasFullRange announcing 50 sub-blocks of 20 bytes with one present.
    std::vector<std::uint8_t> full = makeBlock(4098, 1, 20, 345600000, 2100);
    full[14] = 50;
    full[15] = 20;
    std::uint8_t s[20] = {};
    s[0] = 4;
    s[1] = 3;
    s[3] = 8;
    Le_putF64(s + 4, 21000123.456);
    Le_putI16(s + 16, 4321);
    full.insert(full.end(), s, s + 20);
    seal(full);
    QbnRead_applyMeasFullRange(full.data(), r.get());
    EXPECT_DOUBLE_EQ(r->sats[0].signals[3].pseudorange, 21000123.456);
    EXPECT_FLOAT_EQ(r->sats[0].signals[3].cn0, 43.21f);
    EXPECT_TRUE(historyContains("1 of 50 sub-blocks fit"));
    EXPECT_EQ(g_errorLines, 0);
}
