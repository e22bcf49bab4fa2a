// Records of the navigation store that are not message payloads but are read
// below the navigation decoding (by the orbit and clock models): the list
// kinds that tag a stored record, and the stored GPS ephemeris (IS-GPS-200
// 20.3.3 LNAV and 30.3.3 CNAV field sets). The stores themselves are in
// engine/navdecode/nav_store.h.
#pragma once

#include <cstddef>
#include <cstdint>

// List kinds (the kind byte of a stored record).
enum SatNavListKind : std::uint8_t {
    kListGALFnav = 0,
    kListGALInav = 1,
    kListGPSLnav = 5,
    kListGPSCnav = 7,
    kListSBAS = 9,
    kListGLO = 11,
    kListBDS = 14,
    kListQZS = 17,
};

#pragma pack(push, 1)

// Stored GPS ephemeris of the navigation store (LNAV kind 5 and CNAV kind 7),
// converted from SatNavGPSLnavEph or SatNavGPSCnavEph (units as there; fields
// one message kind lacks hold the "none" value given).
struct SatNavGPSEph {
    std::uint32_t TOW;        // ms of week
    std::uint16_t WNc;        // week of TOW
    std::uint8_t SVID;        // internal SVID
    std::uint8_t kind;        // kListGPSLnav or kListGPSCnav
    std::uint16_t WN;         // LNAV 10-bit week, CNAV 13-bit week
    std::uint8_t cnavFlags;   // CNAV alert byte; 255 LNAV
    std::uint8_t health;      // LNAV 6-bit SV health; CNAV bit 0 L1, 1 L2, 2 L5
    std::uint8_t CAorPonL2;   // 255 CNAV
    std::uint8_t L2DataFlag;  // 255 CNAV
    std::uint8_t FitIntFlg;   // 255 CNAV
    std::uint8_t URA;         // URA index
    std::uint16_t IODC;       // 0xFFFF CNAV
    std::uint8_t IODE;        // 255 CNAV
    std::uint8_t spare;
    std::uint32_t t_oe;                                 // s of week
    double SQRT_A;                                      // m^1/2 (CNAV: sqrt of A)
    double A_DOT;                                       // m/s; 0 LNAV
    float DEL_N;                                        // semicircles/s
    float DEL_N_DOT;                                    // semicircles/s^2; 0 LNAV
    double M_0;                                         // semicircles
    double e;                                           // dimensionless
    double omega;                                       // semicircles
    double OMEGA_0;                                     // semicircles
    float OMEGADOT;                                     // semicircles/s
    double i_0;                                         // semicircles
    float IDOT;                                         // semicircles/s
    float C_is, C_ic;                                   // rad
    float C_rs, C_rc;                                   // m
    float C_us, C_uc;                                   // rad
    std::uint32_t t_op;                                 // s of week; 0xFFFFFFFF LNAV
    std::uint32_t t_oc;                                 // s of week
    float a_f2;                                         // s/s^2
    float a_f1;                                         // s/s
    double a_f0;                                        // s
    std::uint8_t URA_ED, URA_NED0, URA_NED1, URA_NED2;  // accuracy indices; LNAV URA, 255, 255, 0
    float T_gd;                                         // s
    float ISC_L1CA, ISC_L2C, ISC_L5I5, ISC_L5Q5;        // s; UNKNOWN_VALUE_F LNAV
    std::uint16_t WNt_oe;                               // full week of t_oe
    std::uint16_t WNt_oc;                               // full week of t_oc
};

#pragma pack(pop)

static_assert(sizeof(SatNavGPSEph) == 172);
static_assert(offsetof(SatNavGPSEph, t_oe) == 20);
static_assert(offsetof(SatNavGPSEph, a_f0) == 136);
