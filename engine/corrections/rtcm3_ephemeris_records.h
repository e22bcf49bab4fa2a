// Records of the RTCM 3 broadcast ephemeris messages (RTCM 10403 section
// 3.5.10-3.5.13): 1019 GPS, 1020 GLONASS, 1042 BeiDou, 1044 QZSS, 1045
// Galileo F/NAV and 1046 Galileo I/NAV, one satellite each. Raw wire
// integers; only 1020 adds the values of its sign-magnitude quantities
// (kilometres, seconds and their rates), computed by the decoder.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm3_network_records.h"

// Holds one decoded broadcast ephemeris per record, with one record type for each message layout.
// The field tables in rtcm3_ephemeris_table.h name these members and give each its wire width and
// signedness, so a member and its table entry must change together. Each integer type is at least
// as wide as its wire field, and signed members pair with signed entries. Scale factors are not
// applied to the integers, so a reader must know the unit of a field before using it.
struct RTCM3_GpsEphemerisMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SATELLITE_ID;
    // Ten bits on the wire, so the week counts modulo 1024 and 1023 is followed by 0; a reader
    // needs an approximate date to get the full week.
    std::uint16_t WEEK_NUMBER;
    std::uint8_t SV_ACCURACY;
    std::uint8_t CODE_ON_L2;
    std::int16_t IDOT;
    std::uint8_t IODE;
    std::uint16_t T_OC;
    std::int8_t A_F2;
    std::int16_t A_F1;
    std::int32_t A_F0;
    // Ten bits, of which the low eight match IODE when clock and orbit belong to one data set:
    // IODC 0x12A goes with IODE 0x2A.
    std::uint16_t IODC;
    std::int16_t C_RS;
    std::int16_t DELTA_N;
    std::int32_t M_0;
    std::int16_t C_UC;
    std::uint32_t E;
    std::int16_t C_US;
    // Must stay unsigned: a GPS orbit has a root of about 5153.6, which in units of 2^-19 is about
    // 2.70e9, above the 2^31 - 1 limit of a signed 32-bit integer.
    std::uint32_t SQRT_A;
    std::uint16_t T_OE;
    std::int16_t C_IC;
    std::int32_t OMEGA_0;
    std::int16_t C_IS;
    std::int32_t I_0;
    std::int16_t C_RC;
    std::int32_t OMEGA;
    std::int32_t OMEGADOT;
    std::int8_t T_GD;
    std::uint8_t SV_HEALTH;
    std::uint8_t L2P_DATA_FLAG;
    std::uint8_t FIT_INTERVAL;
    std::uint8_t CRC[3];
};

// GLONASS: sign bit (_SB), magnitude (_MAG) and the signed value (_VALUE).
struct RTCM3_GlonassEphemerisMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SATELLITE_ID;
    // Raw value, offset by 7 from the GLONASS frequency channel: 0 stands for channel -7 and 8 for
    // channel +1.
    std::uint8_t CHANNEL_NUMBER;
    std::uint8_t CN;
    std::uint8_t CN_AVAILABLE;
    std::uint8_t P1;
    std::uint16_t TK;
    std::uint8_t B_MSB;
    std::uint8_t P2;
    std::uint8_t TB;
    std::uint8_t DX_SB;
    std::uint32_t DX_MAG;
    float DX_VALUE;  // km/s
    std::uint8_t X_SB;
    std::uint32_t X_MAG;
    // A 26-bit magnitude does not fit the 24 significant bits of a float, so positions use double;
    // the 23-bit velocity magnitudes fit a float exactly.
    double X_VALUE;  // km
    std::uint8_t DDX_SB;
    std::uint8_t DDX_MAG;
    float DDX_VALUE;  // km/s^2
    std::uint8_t DY_SB;
    std::uint32_t DY_MAG;
    float DY_VALUE;
    std::uint8_t Y_SB;
    std::uint32_t Y_MAG;
    double Y_VALUE;
    std::uint8_t DDY_SB;
    std::uint8_t DDY_MAG;
    float DDY_VALUE;
    std::uint8_t DZ_SB;
    std::uint32_t DZ_MAG;
    float DZ_VALUE;
    std::uint8_t Z_SB;
    std::uint32_t Z_MAG;
    double Z_VALUE;
    std::uint8_t DDZ_SB;
    std::uint8_t DDZ_MAG;
    float DDZ_VALUE;
    std::uint8_t P3;
    std::uint8_t GAMMA_SB;
    std::uint16_t GAMMA_MAG;
    float GAMMA_VALUE;
    std::uint8_t P;
    std::uint8_t L;
    std::uint8_t TAU_SB;
    std::uint32_t TAU_MAG;
    float TAU_VALUE;  // s
    std::uint8_t DTAU_SB;
    std::uint8_t DTAU_MAG;
    float DTAU_VALUE;  // s
    std::uint8_t E;
    std::uint8_t P4;
    std::uint8_t F_T;
    std::uint16_t N_T;
    std::uint8_t M;
    // The table reads N_A and the fields after it whatever this flag holds, because the message
    // has a fixed length. Check the flag before using them.
    std::uint8_t ADDITIONAL_DATA_AVAILABLE;
    std::uint16_t N_A;
    std::uint8_t TAU_C_SB;
    std::uint32_t TAU_C_MAG;
    // The magnitude has 31 bits and a float keeps 24 significant ones, so large values are rounded
    // here; TAU_C_SB and TAU_C_MAG keep the exact quantity.
    float TAU_C_VALUE;  // s
    std::uint8_t N_4;
    std::uint8_t TAU_GPS_SB;
    std::uint32_t TAU_GPS_MAG;
    float TAU_GPS_VALUE;  // s
    std::uint8_t L_N;
    std::uint8_t RESERVED1;
    std::uint8_t CRC[3];
};

struct RTCM3_BdsEphemerisMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SATELLITE_ID;
    std::uint16_t WEEK_NUMBER;
    std::uint8_t SV_URAI;
    std::int16_t IDOT;
    std::uint8_t AODE;
    // Seventeen bits in units of 8 s: the last step of a week is 604792 / 8 = 75599, more than a
    // uint16_t holds. T_OE has the same width for the same reason.
    std::uint32_t T_OC;
    std::int16_t A_2;
    std::int32_t A_1;
    std::int32_t A_0;
    std::uint8_t AODC;
    // The harmonic corrections have 18 bits here against 16 in the GPS record, so narrowing them
    // to int16_t would cut off high bits.
    std::int32_t C_RS;
    std::int16_t DELTA_N;
    std::int32_t M_0;
    std::int32_t C_UC;
    std::uint32_t E;
    std::int32_t C_US;
    std::uint32_t SQRT_A;
    std::uint32_t T_OE;
    std::int32_t C_IC;
    std::int32_t OMEGA_0;
    std::int32_t C_IS;
    std::int32_t I_0;
    std::int32_t C_RC;
    std::int32_t OMEGA;
    std::int32_t OMEGADOT;
    std::int16_t T_GD1;
    std::int16_t T_GD2;
    std::uint8_t SV_HEALTH;
    std::uint8_t CRC[3];
};

struct RTCM3_QzssEphemerisMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t SATELLITE_ID;
    std::uint16_t T_OC;
    std::int8_t A_F2;
    std::int16_t A_F1;
    std::int32_t A_F0;
    std::uint8_t IODE;
    std::int16_t C_RS;
    std::int16_t DELTA_N;
    std::int32_t M_0;
    std::int16_t C_UC;
    std::uint32_t E;
    std::int16_t C_US;
    std::uint32_t SQRT_A;
    std::uint16_t T_OE;
    std::int16_t C_IC;
    std::int32_t OMEGA_0;
    std::int16_t C_IS;
    std::int32_t I_0;
    std::int16_t C_RC;
    std::int32_t OMEGA;
    std::int32_t OMEGADOT;
    // Same 14-bit width as the GPS IDOT, but placed after OMEGADOT, while 1019 sends it before the
    // clock terms. Convert between the two records by name, not by position.
    std::int16_t I_0_DOT;
    std::uint8_t CODE_ON_L2;
    std::uint16_t WEEK_NUMBER;
    std::uint8_t URA;
    std::uint8_t SV_HEALTH;
    std::int8_t T_GD;
    std::uint16_t IODC;
    std::uint8_t FIT_INTERVAL;
    std::uint8_t CRC[3];
};

// The orbit and clock of both Galileo messages (bits 36-499).
#define RTCM3_GALILEO_EPHEMERIS_FIELDS \
    std::uint8_t SATELLITE_ID;         \
    std::uint16_t WEEK_NUMBER;         \
    std::uint16_t IODNAV;              \
    std::uint8_t SV_SISA;              \
    std::int16_t IDOT;                 \
    std::uint16_t T_OC;                \
    std::int8_t A_F2;                  \
    std::int32_t A_F1;                 \
    std::int32_t A_F0;                 \
    std::int16_t C_RS;                 \
    std::int16_t DELTA_N;              \
    std::int32_t M_0;                  \
    std::int16_t C_UC;                 \
    std::uint32_t E;                   \
    std::int16_t C_US;                 \
    std::uint32_t SQRT_A;              \
    std::uint16_t T_OE;                \
    std::int16_t C_IC;                 \
    std::int32_t OMEGA_0;              \
    std::int16_t C_IS;                 \
    std::int32_t I_0;                  \
    std::int16_t C_RC;                 \
    std::int32_t OMEGA;                \
    std::int32_t OMEGADOT

struct RTCM3_GalileoFnavEphemerisMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    // The macro ends without a semicolon, so the one here closes its last member. Sharing it gives
    // both Galileo records the member names that galileoEphemeris() relies on.
    RTCM3_GALILEO_EPHEMERIS_FIELDS;
    std::int16_t BGD_E1_E5A;
    std::uint8_t E5A_HS;
    std::uint8_t E5A_DVS;
    std::uint8_t RESERVED1;
    std::uint8_t CRC[3];
};

struct RTCM3_GalileoInavEphemerisMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    RTCM3_GALILEO_EPHEMERIS_FIELDS;
    std::int16_t BGD_E1_E5A;
    std::int16_t BGD_E1_E5B;
    std::uint8_t E5B_HS;
    std::uint8_t E5B_DVS;
    std::uint8_t E1_B_HS;
    std::uint8_t E1_B_DVS;
    // Two bits here against seven in the F/NAV record, since this message spends more bits on
    // group delay and signal status.
    std::uint8_t RESERVED1;
    std::uint8_t CRC[3];
};
