// Galileo navigation payload records (Galileo OS SIS ICD 5.1 I/NAV and F/NAV
// data content): the payloads of the Galileo messages, packed and byte for
// byte the Qbn GALNav, GALAlm, GALIon, GALUtc and GALGstGps bodies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/qbn/nav_block_layout.h"

// Source byte of the Galileo records: the navigation message the data came
// from; an almanac merged from both carries both bits.
inline constexpr std::uint8_t kGalSourceInav = 2;   // I/NAV (E1-B, E5b)
inline constexpr std::uint8_t kGalSourceFnav = 16;  // F/NAV (E5a)
inline constexpr std::uint8_t kGalSourceInavAndFnav = kGalSourceInav | kGalSourceFnav;

#pragma pack(push, 1)

// Broadcast fields times the Galileo OS SIS ICD scale factors; angles in
// semicircles. TOW (ms of week) and WNc are those of the frame that last
// updated the record; SVID is internal (71-106); Source 2 I/NAV, 16 F/NAV.

// Ephemeris, clock, health and group delays of one satellite and source.
struct SatNavGALEph {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;
    std::uint8_t Source;
    double SQRT_A;               // m^1/2
    double M_0;                  // semicircles
    double e;                    // dimensionless
    double i_0;                  // semicircles
    double omega;                // semicircles
    double OMEGA_0;              // semicircles
    float OMEGADOT;              // semicircles/s
    float IDOT;                  // semicircles/s
    float DEL_N;                 // semicircles/s
    float C_uc;                  // rad
    float C_us;                  // rad
    float C_rc;                  // m
    float C_rs;                  // m
    float C_ic;                  // rad
    float C_is;                  // rad
    std::uint32_t t_oe;          // s of week: 14-bit field x 60
    std::uint32_t t_oc;          // s of week: 14-bit field x 60
    float a_f2;                  // s/s^2
    float a_f1;                  // s/s
    double a_f0;                 // s
    std::uint16_t WNt_oe;        // week of t_oe
    std::uint16_t WNt_oc;        // week of t_oc
    std::uint16_t IODnav;        // 0-1023; 1024 none yet
    std::uint16_t health;        // E1-B bits 0-3, E5b 4-7, E5a 8-11 (present, DVS, 2 HS bits); 0xF000 none
    std::uint8_t healthPRS;      // E1-A low nibble, E6-A high nibble, same code; 0 none
    std::uint8_t SISA_L1E5a;     // SISA index; 255 unknown
    std::uint8_t SISA_L1E5b;     // SISA index; 255 unknown
    std::uint8_t SISA_L1AE6A;    // SISA index; 255 unknown
    float BGD_L1E5a;             // s; UNKNOWN_VALUE_F unknown
    float BGD_L1E5b;             // s; UNKNOWN_VALUE_F unknown
    float BGD_L1AE6A;            // s; UNKNOWN_VALUE_F unknown
    std::uint8_t inavSpareBits;  // the two bits after SQRT_A in word type 1; 255 none
    std::uint8_t padding[3];
};

// Almanac of one satellite.
struct SatNavGALAlm {
    std::uint32_t TOW;  // of the page that started the record
    std::uint16_t WNc;
    std::uint8_t SVID;        // broadcasting satellite
    std::uint8_t Source;      // 0 after initialisation
    float e;                  // dimensionless
    std::int32_t t_oa;        // s of week: 10-bit field x 600
    float delta_i;            // semicircles, relative to 56 degrees
    float OMEGADOT;           // semicircles/s
    float delta_SQRT_A;       // m^1/2, relative to the nominal sqrt(A)
    float OMEGA_0;            // semicircles
    float omega;              // semicircles
    float M_0;                // semicircles
    float a_f1;               // s/s
    float a_f0;               // s
    std::uint8_t WNa;         // almanac week, 2 bits
    std::uint8_t almSVID;     // satellite described: 70 + the 6-bit SVID field; 255 empty
    std::uint16_t almHealth;  // E1-B bits 0-2, E5b 3-5, E5a 6-8, E1-A 9-11, E6-A 12-14; 0 incomplete
    std::uint8_t IODa;        // 4 bits; 255 empty
    std::uint8_t padding[3];
};

// NeQuick ionosphere parameters.
struct SatNavGALIono {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;
    std::uint8_t Source;
    float a_i0;                // sfu
    float a_i1;                // sfu/degree
    float a_i2;                // sfu/degree^2
    std::uint8_t regionFlags;  // disturbance flags, region 1 in bit 4 ... region 5 in bit 0
    std::uint8_t padding[3];
};

// GST-UTC conversion parameters.
struct SatNavGALUtc {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;
    std::uint8_t Source;
    float A_1;              // s/s
    double A_0;             // s
    std::uint32_t t_ot;     // s of week: 8-bit field x 3600
    std::uint8_t WN_t;      // week, 8 bits
    std::int8_t DEL_t_LS;   // s
    std::uint8_t WN_LSF;    // week, 8 bits
    std::uint8_t DN;        // day of week, 1-7
    std::int8_t DEL_t_LSF;  // s
    std::uint8_t padding[3];
};

// GST-GPS conversion parameters.
struct SatNavGALGstGps {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;
    std::uint8_t Source;
    float A_1G;          // s/s
    float A_0G;          // s
    std::uint32_t t_0G;  // s of week: 8-bit field x 3600
    std::uint8_t WN_0G;  // week, 6 bits
    std::uint8_t padding[3];
};

// Search-and-rescue return-link message.
struct SatNavGALSarRlm {
    std::uint32_t TOW;
    std::uint16_t WNc;
    std::uint8_t SVID;
    std::uint8_t Source;
    std::uint8_t lengthBits;  // 80 short, 160 long
    std::uint8_t zero1;
    std::uint16_t zero2;
    std::uint8_t bits[20];     // message bits, most significant first
    std::uint32_t satMask[2];  // satellites sending it, bit k = SVID 71 + k, low word first
};

#pragma pack(pop)

static_assert(sizeof(SatNavGALEph) == QbnNavLayout::GalNav::kBodySize);
static_assert(offsetof(SatNavGALEph, IODnav) == QbnNavLayout::GalNav::kIODnav);
static_assert(offsetof(SatNavGALEph, BGD_L1E5a) == 128);
static_assert(sizeof(SatNavGALAlm) == QbnNavLayout::GalAlm::kBodySize);
static_assert(offsetof(SatNavGALAlm, almHealth) == 50);
static_assert(sizeof(SatNavGALIono) == QbnNavLayout::GalIon::kBodySize);
static_assert(sizeof(SatNavGALUtc) == QbnNavLayout::GalUtc::kBodySize);
static_assert(sizeof(SatNavGALGstGps) == QbnNavLayout::GalGstGps::kBodySize);
static_assert(sizeof(SatNavGALSarRlm) == 40);
