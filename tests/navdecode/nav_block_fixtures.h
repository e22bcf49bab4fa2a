// Qbn navigation blocks of one test file in GPS week 2100, shared by the
// tests that feed a whole file through the decoders and the store: fields are
// written at the body offsets of the Qbn navigation block layouts.
#pragma once

#include <cstdint>

#include "tests/navdecode/nav_test_support.h"

namespace navtest {

inline constexpr std::uint16_t kWeek = 2100;
inline constexpr double kWeekStart = 2100.0 * 604800.0;

// GPSNav / QZSNav: LNAV ephemeris, FitIntFlg 0 (valid t_oe +- 7,200 s).
inline Block gpsNav(std::uint16_t number, std::uint8_t qbnSvid, std::uint32_t rxSeconds, std::uint16_t iodc,
                    std::uint32_t toe) {
    Block b(number, 132);
    b.time(rxSeconds * 1000, kWeek).u8(6, qbnSvid).u16(8, kWeek % 1024).u8(10, 1).u8(11, 2).u8(12, 0);
    b.u16(14, iodc).u8(16, iodc & 0xFF).u8(17, iodc & 0xFF);
    b.f32(20, -1.1641532e-08f).u32(24, toe).f32(32, -1.0231815e-12f).f32(36, 1.2345678e-4f);
    b.f32(40, -25.5f).f32(44, 4.4e-9f).f64(48, 0.123456789).f32(56, 1.5e-6f).f64(60, 0.0123);
    b.f32(68, 8.3e-6f).f64(72, 5153.64).u32(80, toe).f32(84, 1.1e-7f).f64(88, -0.75).f32(96, -5.2e-8f);
    b.f64(100, 0.3071).f32(108, 230.5f).f64(112, 0.61).f32(120, -2.6e-9f).f32(124, 1.2e-10f);
    b.u16(128, kWeek % 1024).u16(130, kWeek % 1024);
    return b;
}

// GALNav of Source 2 (I/NAV) or 16 (F/NAV): valid t_oe to t_oe + 14,400 s.
inline Block galNav(std::uint8_t svid, std::uint8_t source, std::uint16_t iodnav, std::uint32_t rxSeconds,
                    std::uint32_t toe) {
    Block b(4002, 144);
    b.time(rxSeconds * 1000, kWeek).u8(6, svid).u8(7, source).f64(8, 5440.61).f64(16, -1.2).f64(24, 0.0004);
    b.f64(32, 0.3122).f64(40, 0.2).f64(48, 0.9).f32(56, -1.7e-9f).f32(60, 1e-10f).f32(64, 9e-10f);
    b.u32(92, toe).u32(96, toe).f64(108, 3.1e-4).u16(116, kWeek).u16(118, kWeek).u16(120, iodnav);
    b.u16(122, source == 2 ? 0x0011 : 0x0100).u8(125, 107).u8(126, 107).u8(127, 255);
    b.f32(128, 2.3e-9f).f32(132, 2.6e-9f).f32(136, -2e10f).u8(140, source == 2 ? 0 : 255);
    return b;
}

// GLONav: slot 40, |r| 25,500 km, |v| 3.6 km/s, P1 30 min (valid t_oe -900 .. +910 s).
inline constexpr std::uint32_t kGloToe = 370818;  // GPS second of week of tb; 18 s GPS - UTC
inline constexpr std::uint16_t kGloTb = 600;      // minutes of the Moscow day

inline Block gloNav() {
    Block b(4004, 88);
    b.time((kGloToe - 40) * 1000, kWeek).u8(6, 40).u8(7, 9).f64(8, 25500.0).f64(16, 0.0).f64(24, 0.0);
    b.f32(32, 0.0f).f32(36, 3.6f).f32(40, 0.0f).f32(56, 1e-12f).f32(60, -2e-5f).u32(68, kGloToe);
    b.u16(72, kWeek % 1024).u8(74, 30).u8(77, 0).u16(78, kGloTb).u8(80, 1).u16(84, 100).u16(86, 500);
    return b;
}

// GEONav: t0 in seconds of the day; valid from reception for 240 s.
inline Block geoNav(std::uint8_t prn, std::uint32_t rxSeconds) {
    Block b(5896, 96);
    b.time(rxSeconds * 1000, kWeek).u8(6, prn).u16(8, 77).u16(10, 2).u32(12, rxSeconds % 86400);
    b.f64(16, -3.4e7).f64(24, 2.5e7).f64(32, 1.2e5).f64(40, 1.5).f32(88, 1.2e-7f).f32(92, 1e-12f);
    return b;
}

}  // namespace navtest
