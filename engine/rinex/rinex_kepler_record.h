// The one writer of a broadcast Keplerian record (GPS, QZSS, NavIC, BeiDou,
// Galileo; RINEX 2 and RINEX 3 navigation files) into the fields of a
// GPSNav, QZSNav, BDSNav or GALNav block image. The readers collect the
// numbers of a record; a small description per constellation gives the
// block layout and the rules in which the constellations differ.
//
// Formats: RINEX 2.11 table A4, RINEX 3.04 tables A6 (GPS), A8 (Galileo),
// A12 (QZSS), A14 (BeiDou); IS-GPS-200 20.3.3.3-20.3.3.4 (semicircles, URA),
// BDS-SIS-ICD-B1I 5.2.4 (BDT week 0 = GPS week 1356, BDT = GPS time - 14 s),
// Galileo OS SIS ICD 5.1.11-5.1.12 (health, SISA).
#pragma once

#include <cstdint>

#include "engine/rinex/rinex_nav_common.h"

// Data-source bits of a Galileo record (RINEX 3.04 table A8): F/NAV E5a,
// I/NAV E1-E5b.
inline constexpr unsigned RINEX_GAL_DATA_SOURCE_FNAV_BIT = 1u << 8;
inline constexpr unsigned RINEX_GAL_DATA_SOURCE_INAV_BIT = 1u << 9;

// One record as read. Orbit lines are those of RINEX 3 ("BROADCAST ORBIT"
// 1-7, four numbers each; RINEX 2 GPS has the same order); angles in
// radians, angular rates in rad/s, as in the file.
struct RinexKeplerRecord {
    std::uint16_t clockWeek;   // GPS week of the clock epoch (toc) taken as GPS time
    std::uint32_t clockTowMs;  // ms of that week
    double clock[3];           // af0 (s), af1 (s/s), af2 (s/s^2)
    double orbit[7][4];        // numbers not read are 0
    int read[7];               // numbers read on each orbit line
};

enum class RinexKeplerLayout : std::uint8_t { GpsNav, BdsNav, GalNav };

// What differs from one constellation (and RINEX version) to the next.
struct RinexKeplerSystem {
    RinexKeplerLayout layout;
    double transmissionShiftSeconds;  // to GPS time (BeiDou: 14 s)
    bool zeroTransmissionUnknown;     // a transmission time of exactly 0 means unknown (RINEX 2)
    bool fitIsFlag;                   // the fit value is the flag itself (QZSS), else an interval in hours
    bool threeNumberLine6Iodc;        // line 6 with three numbers: the third is the IODC, TGD unknown (QZSS)
};

inline constexpr RinexKeplerSystem RINEX2_KEPLER_GPS = {RinexKeplerLayout::GpsNav, 0.0, true, false, false};
inline constexpr RinexKeplerSystem RINEX3_KEPLER_GPS = {RinexKeplerLayout::GpsNav, 0.0, false, false, false};
inline constexpr RinexKeplerSystem RINEX3_KEPLER_QZSS = {RinexKeplerLayout::GpsNav, 0.0, false, true, true};
inline constexpr RinexKeplerSystem RINEX3_KEPLER_BEIDOU = {
    RinexKeplerLayout::BdsNav, GnssTime::kBeiDouTimeOffsetSeconds, false, false, false};
inline constexpr RinexKeplerSystem RINEX3_KEPLER_GALILEO = {RinexKeplerLayout::GalNav, 0.0, false, false,
                                                            false};

// Writes the record's fields into the block image (body offsets of
// engine/qbn/nav_block_layout.h) and returns the block time from the
// transmission time (orbit line 7, first number). Fields the record does not
// set keep what the image held: a GALNav image keeps its health, BGD and SISA
// bytes when the record names neither F/NAV nor I/NAV, and its SISA bytes
// for a SISA above 6 m.
RinexNavBlockTime RinexNav_writeKeplerRecord(std::uint8_t* block, const RinexKeplerRecord& record,
                                             const RinexKeplerSystem& system);

// True when a Galileo record names F/NAV or I/NAV as its data source.
bool RinexNav_galileoSourceKnown(const RinexKeplerRecord& record);
