// The broadcast Keplerian record writer over the constellations: clock and
// orbit fields at the offsets of the published GPSNav / QZSNav / BDSNav and
// GALNav layouts (from the block start), angles in semicircles
// (IS-GPS-200 20.3.3.4.3), the week of each system (GPS and QZSS 10 bits,
// Galileo 12 bits, BeiDou GPS week - 1356 as BDS-SIS-ICD 5.2.4 gives BDT
// week 0 = 2006-01-01) and the block time from the transmission time (BDT +
// 14 s = GPS time).
#include "engine/rinex/rinex_kepler_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/rinex/rinex_nav_test_util.h"

namespace {

using kel::test::f32At;
using kel::test::f64At;
using kel::test::u16At;
using kel::test::u32At;

constexpr double kPi = 3.141592653589793;

// Block offsets of the clock and orbit fields of one layout.
struct Offsets {
    std::size_t toc, af2, af1, af0, crs, deltaN, m0, cuc, e, cus, sqrtA, toe, cic, omega0, cis, i0, crc,
        omega, omegaDot, idot, wnToc, wnToe;
    bool af0Double;
};
// clang-format off
//                          toc af2 af1 af0 crs dn  m0  cuc e   cus sqA toe cic Om0 cis i0  crc om  omd idt wnc wne
constexpr Offsets kGpsNav = {32, 36, 40, 44, 48, 52, 56, 64, 68, 76, 80, 88, 92, 96, 104, 108, 116, 120, 128, 132, 136, 138, false};
constexpr Offsets kGalNav = {104, 108, 112, 116, 88, 72, 24, 76, 32, 80, 16, 100, 92, 56, 96, 40, 84, 48, 64, 68, 126, 124, true};
// clang-format on

struct Case {
    const char* name;
    const RinexKeplerSystem* system;
    const Offsets* at;
    double toeWeek;       // as the file gives it (line 5, third number)
    std::uint16_t wnToc;  // expected block weeks
    std::uint16_t wnToe;
    std::uint32_t blockTow;  // expected block time, ms
    std::uint16_t blockWnc;
};

TEST(RinexKeplerRecord, ClockAndOrbitFieldsOfEveryConstellation) {
    // 2020-01-01 00:00:00 (Wednesday of GPS week 2086); transmitted 259186 s.
    const Case cases[] = {
        {"GPS, RINEX 2", &RINEX2_KEPLER_GPS, &kGpsNav, 2086, 2086 - 2048, 2086 - 2048, 259186000, 2086},
        {"GPS, RINEX 3", &RINEX3_KEPLER_GPS, &kGpsNav, 2086, 2086 - 2048, 2086 - 2048, 259186000, 2086},
        {"QZSS", &RINEX3_KEPLER_QZSS, &kGpsNav, 2086, 2086 - 2048, 2086 - 2048, 259186000, 2086},
        {"BeiDou", &RINEX3_KEPLER_BEIDOU, &kGpsNav, 730, 730, 730, 259200000, 2086},
        {"Galileo", &RINEX3_KEPLER_GALILEO, &kGalNav, 2086, 2086 % 4096, 2086 % 4096, 259186000, 2086},
    };
    for (const Case& c : cases) {
        RinexKeplerRecord r{};
        r.clockWeek = 2086;
        r.clockTowMs = 259200000;
        r.clock[0] = -2.5e-4;
        r.clock[1] = -1.25e-11;
        r.clock[2] = 2.0e-18;
        const double orbit[7][4] = {
            {12.0, -19.5, 4.25e-9, -1.48},      {-9.5e-7, 9.2e-3, 3.9e-6, 5153.5},
            {259200.0, 2.0e-7, -0.58, -1.0e-7}, {0.97, 313.5, 0.76, -8.0e-9},
            {5.7e-12, 513.0, c.toeWeek, 0.0},   {2.0, 0.0, 1.1e-8, -2.4e-9},
            {259186.0, 4.0, 0.0, 0.0},
        };
        std::memcpy(r.orbit, orbit, sizeof orbit);
        for (int& n : r.read) n = 4;
        std::uint8_t block[160] = {};
        const RinexNavBlockTime time = RinexNav_writeKeplerRecord(block, r, *c.system);
        const Offsets& o = *c.at;
        EXPECT_EQ(time.tow, c.blockTow) << c.name;
        EXPECT_EQ(time.wnc, c.blockWnc) << c.name;
        EXPECT_EQ(u32At(block, o.toc), 259200u) << c.name;
        if (o.af0Double)
            EXPECT_DOUBLE_EQ(f64At(block, o.af0), -2.5e-4) << c.name;
        else
            EXPECT_FLOAT_EQ(f32At(block, o.af0), -2.5e-4f) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.af1), -1.25e-11f) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.af2), 2.0e-18f) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.crs), -19.5f) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.deltaN), static_cast<float>(4.25e-9 / kPi)) << c.name;
        EXPECT_DOUBLE_EQ(f64At(block, o.m0), -1.48 / kPi) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.cuc), -9.5e-7f) << c.name;
        EXPECT_DOUBLE_EQ(f64At(block, o.e), 9.2e-3) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.cus), 3.9e-6f) << c.name;
        EXPECT_DOUBLE_EQ(f64At(block, o.sqrtA), 5153.5) << c.name;
        EXPECT_EQ(u32At(block, o.toe), 259200u) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.cic), 2.0e-7f) << c.name;
        EXPECT_DOUBLE_EQ(f64At(block, o.omega0), -0.58 / kPi) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.cis), -1.0e-7f) << c.name;
        EXPECT_DOUBLE_EQ(f64At(block, o.i0), 0.97 / kPi) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.crc), 313.5f) << c.name;
        EXPECT_DOUBLE_EQ(f64At(block, o.omega), 0.76 / kPi) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.omegaDot), static_cast<float>(-8.0e-9 / kPi)) << c.name;
        EXPECT_FLOAT_EQ(f32At(block, o.idot), static_cast<float>(5.7e-12 / kPi)) << c.name;
        EXPECT_EQ(u16At(block, o.wnToc), c.wnToc) << c.name;
        EXPECT_EQ(u16At(block, o.wnToe), c.wnToe) << c.name;
    }
}

}  // namespace
