// GPS navigation payload records (IS-GPS-200 20.3.3 LNAV, 30.3.3 CNAV): the
// payloads of the GPS messages, packed and laid out byte for byte like the
// Qbn GPSNav, GPSAlm, GPSIon and GPSUtc bodies, so a body is read or written
// with one memcpy on this little-endian target. QZSS uses the same layouts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/qbn/nav_block_layout.h"

static_assert(std::endian::native == std::endian::little,
              "navigation records are copied byte for byte from little-endian wire bodies");

#pragma pack(push, 1)

// Angles are in semicircles (IS-GPS-200 scale factors kept); "x 2^-n" gives
// the scale of the broadcast field the value comes from. Unless noted, TOW
// (ms of week) and WNc (week) are those of the frame that last changed the
// record and PRN is the internal SVID of the sender.

// LNAV ephemeris: payload of MessageId::kGpsLnavEphemeris / kQzsEphemeris,
// Qbn GPSNav and QZSNav body. Subframe 1: IS-GPS-200 20.3.3.3; subframes 2
// and 3: 20.3.3.4.
struct SatNavGPSLnavEph {
    std::uint32_t TOW;  // ms of week of the last subframe taken; whole seconds x 1000 once emitted
    std::uint16_t WNc;  // week of TOW; 0xFFFF unknown
    std::uint8_t PRN;   // internal SVID
    std::uint8_t reserved1;
    std::uint16_t WN;         // week number, 10 bits as broadcast (modulo 1024)
    std::uint8_t CAorPonL2;   // codes on L2, 2 bits
    std::uint8_t URA;         // URA index, 4 bits
    std::uint8_t health;      // SV health, 6 bits
    std::uint8_t L2DataFlag;  // 1 bit: L2 P-code navigation data off (20.3.3.3.1.6)
    std::uint16_t IODC;       // 10 bits; 0xFFFF no subframe 1 held
    std::uint8_t IODE2;       // IODE of subframe 2
    std::uint8_t IODE3;       // IODE of subframe 3
    std::uint8_t FitIntFlg;   // 1 bit: 0 = 4 h curve fit, 1 = longer (20.3.3.4.3.1)
    std::uint8_t reserved2;
    float T_gd;            // s, x 2^-31
    std::uint32_t t_oc;    // s of week, x 2^4
    float a_f2;            // s/s^2, x 2^-55
    float a_f1;            // s/s, x 2^-43
    float a_f0;            // s, x 2^-31
    float C_rs;            // m, x 2^-5
    float DEL_N;           // semicircles/s, x 2^-43
    double M_0;            // semicircles, x 2^-31
    float C_uc;            // rad, x 2^-29
    double e;              // dimensionless, x 2^-33
    float C_us;            // rad, x 2^-29
    double SQRT_A;         // m^1/2, x 2^-19
    std::uint32_t t_oe;    // s of week, x 2^4
    float C_ic;            // rad, x 2^-29
    double OMEGA_0;        // semicircles, x 2^-31
    float C_is;            // rad, x 2^-29
    double i_0;            // semicircles, x 2^-31
    float C_rc;            // m, x 2^-5
    double omega;          // semicircles, x 2^-31
    float OMEGADOT;        // semicircles/s, x 2^-43
    float IDOT;            // semicircles/s, x 2^-43
    std::uint16_t WNt_oc;  // full week of t_oc (the Qbn block holds its 10 low bits)
    std::uint16_t WNt_oe;  // full week of t_oe (likewise)
};

// Almanac of one satellite (IS-GPS-200 20.3.3.5.1.2): payload entry of
// MessageId::kGpsAlmanac / kQzsAlmanac, GPSAlm body.
struct SatNavGPSAlm {
    std::uint32_t TOW;  // ms of week of the emitting frame
    std::uint16_t WNc;
    std::uint8_t PRN;  // internal SVID; 0 until first emitted
    std::uint8_t reserved;
    float e;               // dimensionless, x 2^-21
    std::int32_t t_oa;     // s of week, x 2^12; -1 no almanac
    float delta_i;         // semicircles, x 2^-19, relative to 0.30 semicircles (not added)
    float OMEGADOT;        // semicircles/s, x 2^-38
    float SQRT_A;          // m^1/2, x 2^-11
    float OMEGA_0;         // semicircles, x 2^-23
    float omega;           // semicircles, x 2^-23
    float M_0;             // semicircles, x 2^-23
    float a_f1;            // s/s, x 2^-38
    float a_f0;            // s, x 2^-20
    std::uint8_t WN_a;     // almanac week, 8 bits
    std::uint8_t config;   // anti-spoofing flag and SV configuration, 4 bits
    std::uint8_t health8;  // 8-bit health of the almanac page
    std::uint8_t health6;  // 6-bit health of the page-25 health words
};

// Klobuchar parameters (IS-GPS-200 20.3.3.5.1.7): payload of
// MessageId::kGpsIonosphere, GPSIon body.
struct SatNavGPSIono {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t PRN;
    std::uint8_t reserved;
    float alpha_0;  // s, x 2^-30
    float alpha_1;  // s/semicircle, x 2^-27
    float alpha_2;  // s/semicircle^2, x 2^-24
    float alpha_3;  // s/semicircle^3, x 2^-24
    float beta_0;   // s, x 2^11
    float beta_1;   // s/semicircle, x 2^14
    float beta_2;   // s/semicircle^2, x 2^16
    float beta_3;   // s/semicircle^3, x 2^16
};

// UTC parameters (IS-GPS-200 20.3.3.5.1.6): payload of MessageId::kGpsUtc,
// GPSUtc body.
struct SatNavGPSUtc {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t PRN;
    std::uint8_t reserved;
    float A_1;              // s/s, x 2^-50
    double A_0;             // s, x 2^-30
    std::uint32_t t_ot;     // s of week, x 2^12
    std::uint8_t WN_t;      // week, 8 bits
    std::int8_t DEL_t_LS;   // s
    std::uint8_t WN_LSF;    // week, 8 bits
    std::uint8_t DN;        // day of week, 1-7
    std::int8_t DEL_t_LSF;  // s
    std::uint8_t reserved2[3];
};

// CNAV ephemeris record of one PRN (IS-GPS-200 30.3.3.1 message types 10 and
// 11, 30.3.3.2 clock, 30.3.3.3.1 group delays); its first 160 bytes are the
// payload entry of MessageId::kGpsCnavEphemeris.
struct SatNavGPSCnavEph {
    std::uint32_t TOW;  // ms of week of the last message taken
    std::uint16_t WNc;
    std::uint8_t PRN;
    std::uint8_t alert;     // ALERT bit
    std::uint16_t WN;       // week number, 13 bits
    std::uint8_t health;    // bit 0 L1, bit 1 L2, bit 2 L5
    std::int8_t URA_ED;     // elevation-dependent accuracy index
    std::uint32_t t_op;     // s of week, x 300
    std::uint32_t t_oe;     // s of week, x 300
    double A;               // m: 26,559,710 + delta A (x 2^-9), 30.3.3.1.3
    double A_DOT;           // m/s, x 2^-21
    float DEL_N;            // semicircles/s, x 2^-44
    float DEL_N_DOT;        // semicircles/s^2, x 2^-57
    double M_0;             // semicircles, x 2^-32
    double e;               // dimensionless, x 2^-34
    double omega;           // semicircles, x 2^-32
    double OMEGA_0;         // semicircles, x 2^-32
    float OMEGADOT;         // semicircles/s: -2.6e-9 + delta (x 2^-44), 30.3.3.1.3
    double i_0;             // semicircles, x 2^-32
    float IDOT;             // semicircles/s, x 2^-44
    float C_is;             // rad, x 2^-30
    float C_ic;             // rad, x 2^-30
    float C_rs;             // m, x 2^-8
    float C_rc;             // m, x 2^-8
    float C_us;             // rad, x 2^-30
    float C_uc;             // rad, x 2^-30
    std::uint32_t t_oc;     // s of week, x 300
    std::int8_t URA_NED0;   // non-elevation-dependent accuracy index
    std::uint8_t URA_NED1;  // its change index
    std::uint8_t URA_NED2;  // its change-rate index
    std::uint8_t WN_op;     // week of t_op, 8 bits
    float a_f2;             // s/s^2, x 2^-60
    float a_f1;             // s/s, x 2^-48
    double a_f0;            // s, x 2^-35
    float T_gd;             // s, x 2^-35; UNKNOWN_VALUE_F not available
    float ISC_L1CA;         // s, x 2^-35; likewise
    float ISC_L2C;          // s, x 2^-35; likewise
    float ISC_L5I5;         // s, x 2^-35; likewise
    float ISC_L5Q5;         // s, x 2^-35; likewise
    // Decoder-only part.
    std::uint32_t receivedTypes;  // message types taken for the current t_oe, one bit each
    std::uint32_t emittedToe;     // s of week, t_oe of the last emitted ephemeris
    float emittedGroupDelays[5];  // s, T_gd and the four ISCs last emitted
};
inline constexpr std::size_t kSatNavGPSCnavPayloadSize = 160;

#pragma pack(pop)

static_assert(sizeof(SatNavGPSLnavEph) == QbnNavLayout::GpsNav::kBodySize);
static_assert(offsetof(SatNavGPSLnavEph, T_gd) == QbnNavLayout::GpsNav::kTgd);
static_assert(offsetof(SatNavGPSLnavEph, M_0) == QbnNavLayout::GpsNav::kM0);
static_assert(offsetof(SatNavGPSLnavEph, e) == QbnNavLayout::GpsNav::kE);
static_assert(offsetof(SatNavGPSLnavEph, SQRT_A) == QbnNavLayout::GpsNav::kSqrtA);
static_assert(offsetof(SatNavGPSLnavEph, t_oe) == QbnNavLayout::GpsNav::kToe);
static_assert(offsetof(SatNavGPSLnavEph, i_0) == QbnNavLayout::GpsNav::kI0);
static_assert(offsetof(SatNavGPSLnavEph, WNt_oc) == QbnNavLayout::GpsNav::kWNtoc);
static_assert(offsetof(SatNavGPSLnavEph, WNt_oe) == QbnNavLayout::GpsNav::kWNtoe);
static_assert(sizeof(SatNavGPSAlm) == QbnNavLayout::GpsAlm::kBodySize);
static_assert(sizeof(SatNavGPSIono) == QbnNavLayout::GpsIon::kBodySize);
static_assert(sizeof(SatNavGPSUtc) == QbnNavLayout::GpsUtc::kBodySize);
static_assert(offsetof(SatNavGPSCnavEph, receivedTypes) == kSatNavGPSCnavPayloadSize);
static_assert(offsetof(SatNavGPSCnavEph, OMEGADOT) == 76);
static_assert(offsetof(SatNavGPSCnavEph, t_oc) == 116);
static_assert(offsetof(SatNavGPSCnavEph, T_gd) == 140);
