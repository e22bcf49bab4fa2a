// GLONASS navigation payload records (GLONASS ICD 5.1, strings 1-5 and the
// almanac strings 6-15): the payloads of the GLONASS messages, packed and
// byte for byte the Qbn GLONav, GLOAlm and GLOTime bodies (the GLONav block
// carries only the ten low bits of WNt_oe).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/nav_block_layout.h"

#pragma pack(push, 1)

// Broadcast fields times the GLONASS ICD scale factors; angles in
// semicircles. Frequency numbers are carried as the number + 8 (1-14 for
// -7..+6). TOW (ms of week) and WNc are those of the last string stored.

// Ephemeris of one satellite (strings 1-4; GLONASS ICD 5.1 4.4).
struct SatNavGLOEph {
    std::uint32_t TOW;  // 0xFFFFFFFF after initialisation
    std::uint16_t WNc;
    std::uint8_t SVID;     // internal, with slot (38-67)
    std::uint8_t freqNr;   // frequency number + 8; 255 none
    double x, y, z;        // km, PZ-90, x 2^-11
    float dx, dy, dz;      // km/s, x 2^-20
    float ddx, ddy, ddz;   // km/s^2 lunisolar acceleration, x 2^-30
    float gamma;           // relative frequency offset, x 2^-40
    float tau;             // s, clock offset, x 2^-30
    float dtau;            // s, L1/L2 time difference, x 2^-30
    std::uint32_t t_oe;    // s of GPS week of tb (Moscow time day minutes -> GPS time)
    std::uint16_t WNt_oe;  // GPS week of t_oe (the Qbn block holds its 10 low bits)
    std::uint8_t P1;       // min between adjacent tb: 0, 30, 45 or 60 (code 1-3 -> 15 x code + 15)
    std::uint8_t P2;       // odd/even tb flag
    std::uint8_t E;        // days, age of the data
    std::uint8_t B;        // health word Bn, bit 2 = malfunction; 4 after initialisation
    std::uint16_t tb;      // min of day: 7-bit field x 15; 0xFFFF none
    std::uint8_t M;        // satellite type, 1 = GLONASS-M
    std::uint8_t P;        // 2-bit P flag of string 3
    std::uint8_t l;        // ln flag of string 3
    std::uint8_t P4;       // 1 bit of string 4: ephemeris parameters updated
    std::uint16_t N_T;     // day within the four-year interval
    std::uint16_t F_T;     // cm, accuracy from the FT index table; 0 for index 15
};

// Almanac of one slot (strings 6-15; GLONASS ICD 5.1 4.5).
struct SatNavGLOAlm {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;    // internal: 37 + slot nA; 255 empty
    std::uint8_t freqNr;  // HnA + 8 (field 25-31 means -7..-1); 255 empty
    float epsilon;        // eccentricity, x 2^-20
    std::uint32_t t_oa;   // s of week: (N x 86,400) mod 604,800
    float Delta_i;        // semicircles, correction to 63 degrees, x 2^-20
    float lambda;         // semicircles, first ascending node of day N, x 2^-20
    float t_ln;           // s of day of that node, x 2^-5
    float omega;          // semicircles, x 2^-15
    float Delta_T;        // s per orbit, draconic period correction, x 2^-9
    float dDelta_T;       // s per orbit^2, x 2^-14
    float tau;            // s, clock offset, x 2^-18
    std::uint8_t WN_a;    // GPS week, low 8 bits, of the second almanac string
    std::uint8_t C;       // health flag CnA
    std::int16_t N;       // almanac day NA of string 5; -1 not yet
    std::uint8_t M;       // satellite type MnA
    std::uint8_t N_4;     // four-year interval number
    std::uint8_t padding[2];
};

// Time record of string 5 and frame-5 string 14.
struct SatNavGLOTime {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;
    std::uint8_t freqNr;
    std::uint8_t N_4;  // four-year interval number
    std::uint8_t KP;   // leap-second notice
    std::int16_t N_A;  // day of string 5; -1 none
    float tau_GPS;     // s, GPS-GLONASS time offset fraction, x 2^-30
    double tau_c;      // s, GLONASS-UTC(SU) correction, x 2^-31
    float B1;          // s, UT1-UTC, x 2^-10
    float B2;          // s/day, x 2^-16
};

// Payloads of the GLONASS messages (class 5), one member per kind.
struct SatNavGLOEphPayload {  // kind 2
    std::uint8_t count;       // 1
    std::uint8_t zero;
    std::uint16_t tk;  // tk of the satellite's last string 1; 0xFFFF not known
    std::uint8_t zeros[60];
    SatNavGLOEph eph;
};
struct SatNavGLOAlmPayload {  // kind 3
    std::uint8_t count;       // 1
    std::uint8_t zeros[3];
    SatNavGLOAlm alm;
};
struct SatNavGLOTkReport {  // kind 5: the ephemeris was received again, complete and unchanged
    std::uint8_t SVID;
    std::uint8_t zero;
    std::uint16_t tk;
    std::uint16_t tb;  // min
    std::uint16_t WNt_oe;
    std::uint32_t t_oe;  // s of week
};
union SatNavGLOPayload {
    std::int32_t secondOffset;      // kind 1: GPS - GLONASS integer seconds (GPS - UTC)
    SatNavGLOEphPayload ephemeris;  // kind 2
    SatNavGLOAlmPayload almanac;    // kind 3
    SatNavGLOTime time;             // kind 4
    SatNavGLOTkReport tkReport;     // kind 5
};

#pragma pack(pop)

static_assert(offsetof(SatNavGLOEphPayload, tk) == 2 && offsetof(SatNavGLOEphPayload, eph) == 64);
static_assert(sizeof(SatNavGLOEphPayload) == 152 && sizeof(SatNavGLOAlmPayload) == 56);
static_assert(sizeof(SatNavGLOTkReport) == 12);
static_assert(sizeof(SatNavGLOEph) == QbnNavLayout::GloNav::kBodySize);
static_assert(offsetof(SatNavGLOEph, t_oe) == QbnNavLayout::GloNav::kToe);
static_assert(offsetof(SatNavGLOEph, WNt_oe) == QbnNavLayout::GloNav::kWNtoe);
static_assert(offsetof(SatNavGLOEph, tb) == QbnNavLayout::GloNav::kTb);
static_assert(sizeof(SatNavGLOAlm) == QbnNavLayout::GloAlm::kBodySize);
static_assert(offsetof(SatNavGLOAlm, N) == QbnNavLayout::GloAlm::kN);
static_assert(offsetof(SatNavGLOAlm, N_4) == QbnNavLayout::GloAlm::kN4);
static_assert(sizeof(SatNavGLOTime) == QbnNavLayout::GloTime::kBodySize);
