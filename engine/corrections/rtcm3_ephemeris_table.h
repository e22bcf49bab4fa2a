// Field tables of the RTCM 3 ephemeris messages 1019, 1020, 1042, 1044,
// 1045 and 1046 in wire order with their widths in bits (RTCM 10403
// section 3.5.10-3.5.13 and their data fields). Included only by
// rtcm3_codec_table.cpp.
#pragma once

#include "engine/corrections/rtcm3_network_table.h"

namespace rtcm3tables {

// Builds the constant field lists that describe each ephemeris message bit by bit. Every list
// joins the frame fields with its message number, the body and the CRC, and each body entry ties a
// record member to a width and a signedness. Bit positions are not written down: they follow from
// the order and widths of the entries before, so one wrong width shifts everything after it. Only
// the 1020 list also holds computed entries, which take no bits from the wire. The helper macros
// are local and undefined at the end.
#define RTCM3_U(R, name, width) KELCG_UNSIGNED(R, name, width)
// For two's complement fields, whose top wire bit is the sign and must be extended into the wider
// member: the 14 bits 0x3FFF mean -1, while an unsigned entry would give 16383. GLONASS
// sign-magnitude quantities need RTCM3_SIGN_MAGNITUDE instead.
#define RTCM3_S(R, name, width) KELCG_SIGNED(R, name, width)

// 1019: DF009, DF076-DF103.
using Gps = RTCM3_GpsEphemerisMessage;
// The body widths add up to 476 bits, and with the 12-bit message number to 488, exactly 61 bytes.
// Keep the array size equal to the number of entries: a size too small does not compile, but one
// too large leaves a default Field at the end of the body.
inline constexpr auto k1019 = kelcg::join(
    frameFields<Gps>(1019),
    std::array<Field, 30>{
        RTCM3_U(Gps, SATELLITE_ID, 6), RTCM3_U(Gps, WEEK_NUMBER, 10),  RTCM3_U(Gps, SV_ACCURACY, 4),
        RTCM3_U(Gps, CODE_ON_L2, 2),   RTCM3_S(Gps, IDOT, 14),         RTCM3_U(Gps, IODE, 8),
        RTCM3_U(Gps, T_OC, 16),        RTCM3_S(Gps, A_F2, 8),          RTCM3_S(Gps, A_F1, 16),
        RTCM3_S(Gps, A_F0, 22),        RTCM3_U(Gps, IODC, 10),         RTCM3_S(Gps, C_RS, 16),
        RTCM3_S(Gps, DELTA_N, 16),     RTCM3_S(Gps, M_0, 32),          RTCM3_S(Gps, C_UC, 16),
        RTCM3_U(Gps, E, 32),           RTCM3_S(Gps, C_US, 16),         RTCM3_U(Gps, SQRT_A, 32),
        RTCM3_U(Gps, T_OE, 16),        RTCM3_S(Gps, C_IC, 16),         RTCM3_S(Gps, OMEGA_0, 32),
        RTCM3_S(Gps, C_IS, 16),        RTCM3_S(Gps, I_0, 32),          RTCM3_S(Gps, C_RC, 16),
        RTCM3_S(Gps, OMEGA, 32),       RTCM3_S(Gps, OMEGADOT, 24),     RTCM3_S(Gps, T_GD, 8),
        RTCM3_U(Gps, SV_HEALTH, 6),    RTCM3_U(Gps, L2P_DATA_FLAG, 1), RTCM3_U(Gps, FIT_INTERVAL, 1)},
    crcField<Gps>());

// 1020: DF038-DF136. A sign-magnitude quantity is its sign bit, its
// magnitude and its value, computed right after the magnitude (preset 0).
using Glo = RTCM3_GlonassEphemerisMessage;
// Expands to three entries, so each use counts as three in the array sizes below. The value entry
// comes last because it is computed from the two members read just before it. The result is the
// magnitude times 2^exponent with the sign applied: X_MAG 20480000 with exponent -11 and a clear
// sign bit gives 20480000 / 2048 = 10000 km.
#define RTCM3_SIGN_MAGNITUDE(name, width, exponent)              \
    RTCM3_U(Glo, name##_SB, 1), RTCM3_U(Glo, name##_MAG, width), \
        KELCG_SIGN_MAGNITUDE(Glo, name##_VALUE, name##_SB, name##_MAG, (exponent)).withPreset(0)
// Velocity 2^-20 km/s, position 2^-11 km, acceleration 2^-30 km/s^2.
#define RTCM3_AXIS(axis)                                                         \
    RTCM3_SIGN_MAGNITUDE(D##axis, 23, -20), RTCM3_SIGN_MAGNITUDE(axis, 26, -11), \
        RTCM3_SIGN_MAGNITUDE(DD##axis, 4, -30)
// The four body arrays hold 9 + 27 + 19 + 9 = 64 entries. Fourteen of them are computed values,
// which leaves 50 wire fields of 348 bits; with the message number that makes 360 bits, or 45
// bytes. Each axis contributes nine entries in the order velocity, position, acceleration, so the
// position is not the first quantity of its axis on the wire.
inline constexpr auto k1020 = kelcg::join(
    frameFields<Glo>(1020),
    std::array<Field, 9>{RTCM3_U(Glo, SATELLITE_ID, 6), RTCM3_U(Glo, CHANNEL_NUMBER, 5), RTCM3_U(Glo, CN, 1),
                         RTCM3_U(Glo, CN_AVAILABLE, 1), RTCM3_U(Glo, P1, 2), RTCM3_U(Glo, TK, 12),
                         RTCM3_U(Glo, B_MSB, 1), RTCM3_U(Glo, P2, 1), RTCM3_U(Glo, TB, 7)},
    std::array<Field, 27>{RTCM3_AXIS(X), RTCM3_AXIS(Y), RTCM3_AXIS(Z)},
    std::array<Field, 19>{RTCM3_U(Glo, P3, 1), RTCM3_SIGN_MAGNITUDE(GAMMA, 10, -40), RTCM3_U(Glo, P, 2),
                          RTCM3_U(Glo, L, 1), RTCM3_SIGN_MAGNITUDE(TAU, 21, -30),
                          RTCM3_SIGN_MAGNITUDE(DTAU, 4, -30), RTCM3_U(Glo, E, 5), RTCM3_U(Glo, P4, 1),
                          RTCM3_U(Glo, F_T, 4), RTCM3_U(Glo, N_T, 11), RTCM3_U(Glo, M, 2),
                          RTCM3_U(Glo, ADDITIONAL_DATA_AVAILABLE, 1), RTCM3_U(Glo, N_A, 11)},
    std::array<Field, 9>{RTCM3_SIGN_MAGNITUDE(TAU_C, 31, -31), RTCM3_U(Glo, N_4, 5),
                         RTCM3_SIGN_MAGNITUDE(TAU_GPS, 21, -30), RTCM3_U(Glo, L_N, 1),
                         RTCM3_U(Glo, RESERVED1, 7).withPreset(0)},
    crcField<Glo>());
#undef RTCM3_AXIS
#undef RTCM3_SIGN_MAGNITUDE

// 1042: DF488-DF515.
using Bds = RTCM3_BdsEphemerisMessage;
// The body has 499 bits, 511 with the message number, one short of 64 bytes. RTCM framing fills
// that last bit before the CRC, and no body entry stands for it.
inline constexpr auto k1042 =
    kelcg::join(frameFields<Bds>(1042),
                std::array<Field, 28>{
                    RTCM3_U(Bds, SATELLITE_ID, 6), RTCM3_U(Bds, WEEK_NUMBER, 13), RTCM3_U(Bds, SV_URAI, 4),
                    RTCM3_S(Bds, IDOT, 14),        RTCM3_U(Bds, AODE, 5),         RTCM3_U(Bds, T_OC, 17),
                    RTCM3_S(Bds, A_2, 11),         RTCM3_S(Bds, A_1, 22),         RTCM3_S(Bds, A_0, 24),
                    RTCM3_U(Bds, AODC, 5),         RTCM3_S(Bds, C_RS, 18),        RTCM3_S(Bds, DELTA_N, 16),
                    RTCM3_S(Bds, M_0, 32),         RTCM3_S(Bds, C_UC, 18),        RTCM3_U(Bds, E, 32),
                    RTCM3_S(Bds, C_US, 18),        RTCM3_U(Bds, SQRT_A, 32),      RTCM3_U(Bds, T_OE, 17),
                    RTCM3_S(Bds, C_IC, 18),        RTCM3_S(Bds, OMEGA_0, 32),     RTCM3_S(Bds, C_IS, 18),
                    RTCM3_S(Bds, I_0, 32),         RTCM3_S(Bds, C_RC, 18),        RTCM3_S(Bds, OMEGA, 32),
                    RTCM3_S(Bds, OMEGADOT, 24),    RTCM3_S(Bds, T_GD1, 10),       RTCM3_S(Bds, T_GD2, 10),
                    RTCM3_U(Bds, SV_HEALTH, 1)},
                crcField<Bds>());

// 1044: DF429-DF457.
using Qzss = RTCM3_QzssEphemerisMessage;
// The body has 473 bits, 485 with the message number, so three fill bits complete the 61 bytes.
// The satellite number takes only 4 bits, against 6 in the other lists, and the week comes near
// the end; the GPS list cannot be reused with another record type.
inline constexpr auto k1044 = kelcg::join(
    frameFields<Qzss>(1044),
    std::array<Field, 29>{
        RTCM3_U(Qzss, SATELLITE_ID, 4), RTCM3_U(Qzss, T_OC, 16),       RTCM3_S(Qzss, A_F2, 8),
        RTCM3_S(Qzss, A_F1, 16),        RTCM3_S(Qzss, A_F0, 22),       RTCM3_U(Qzss, IODE, 8),
        RTCM3_S(Qzss, C_RS, 16),        RTCM3_S(Qzss, DELTA_N, 16),    RTCM3_S(Qzss, M_0, 32),
        RTCM3_S(Qzss, C_UC, 16),        RTCM3_U(Qzss, E, 32),          RTCM3_S(Qzss, C_US, 16),
        RTCM3_U(Qzss, SQRT_A, 32),      RTCM3_U(Qzss, T_OE, 16),       RTCM3_S(Qzss, C_IC, 16),
        RTCM3_S(Qzss, OMEGA_0, 32),     RTCM3_S(Qzss, C_IS, 16),       RTCM3_S(Qzss, I_0, 32),
        RTCM3_S(Qzss, C_RC, 16),        RTCM3_S(Qzss, OMEGA, 32),      RTCM3_S(Qzss, OMEGADOT, 24),
        RTCM3_S(Qzss, I_0_DOT, 14),     RTCM3_U(Qzss, CODE_ON_L2, 2),  RTCM3_U(Qzss, WEEK_NUMBER, 10),
        RTCM3_U(Qzss, URA, 4),          RTCM3_U(Qzss, SV_HEALTH, 6),   RTCM3_S(Qzss, T_GD, 8),
        RTCM3_U(Qzss, IODC, 10),        RTCM3_U(Qzss, FIT_INTERVAL, 1)},
    crcField<Qzss>());

// Galileo orbit and clock, bits 36-499 of 1045 and 1046 (DF252-DF311).
template <class M>
constexpr std::array<Field, 24> galileoEphemeris() {
    // The widths add up to 464 bits, which is the span 36 to 499: 24 bits of frame header and 12
    // of message number come first. M can be any record that declares these member names, as both
    // Galileo records do through their shared macro. A change here moves the tails of both
    // messages.
    return {RTCM3_U(M, SATELLITE_ID, 6), RTCM3_U(M, WEEK_NUMBER, 12), RTCM3_U(M, IODNAV, 10),
            RTCM3_U(M, SV_SISA, 8),      RTCM3_S(M, IDOT, 14),        RTCM3_U(M, T_OC, 14),
            RTCM3_S(M, A_F2, 6),         RTCM3_S(M, A_F1, 21),        RTCM3_S(M, A_F0, 31),
            RTCM3_S(M, C_RS, 16),        RTCM3_S(M, DELTA_N, 16),     RTCM3_S(M, M_0, 32),
            RTCM3_S(M, C_UC, 16),        RTCM3_U(M, E, 32),           RTCM3_S(M, C_US, 16),
            RTCM3_U(M, SQRT_A, 32),      RTCM3_U(M, T_OE, 14),        RTCM3_S(M, C_IC, 16),
            RTCM3_S(M, OMEGA_0, 32),     RTCM3_S(M, C_IS, 16),        RTCM3_S(M, I_0, 32),
            RTCM3_S(M, C_RC, 16),        RTCM3_S(M, OMEGA, 32),       RTCM3_S(M, OMEGADOT, 24)};
}

using Fnav = RTCM3_GalileoFnavEphemerisMessage;
// The tail adds 20 bits to the shared 464; with the message number this gives 496 bits, or 62
// bytes. The seven reserved bits are needed to reach the byte boundary where the CRC starts.
inline constexpr auto k1045 =
    kelcg::join(frameFields<Fnav>(1045), galileoEphemeris<Fnav>(),
                std::array<Field, 4>{RTCM3_S(Fnav, BGD_E1_E5A, 10), RTCM3_U(Fnav, E5A_HS, 2),
                                     RTCM3_U(Fnav, E5A_DVS, 1), RTCM3_U(Fnav, RESERVED1, 7).withPreset(0)},
                crcField<Fnav>());

using Inav = RTCM3_GalileoInavEphemerisMessage;
// The tail has 28 bits, so the message comes to 504 bits, or 63 bytes. Its status order is E5b
// before E1-B, each as a 2-bit health followed by a 1-bit validity flag; swapping the pairs would
// keep the length and still decode, but into the wrong members.
inline constexpr auto k1046 = kelcg::join(
    frameFields<Inav>(1046), galileoEphemeris<Inav>(),
    std::array<Field, 7>{RTCM3_S(Inav, BGD_E1_E5A, 10), RTCM3_S(Inav, BGD_E1_E5B, 10),
                         RTCM3_U(Inav, E5B_HS, 2), RTCM3_U(Inav, E5B_DVS, 1), RTCM3_U(Inav, E1_B_HS, 2),
                         RTCM3_U(Inav, E1_B_DVS, 1), RTCM3_U(Inav, RESERVED1, 2).withPreset(0)},
    crcField<Inav>());

#undef RTCM3_U
#undef RTCM3_S

}  // namespace rtcm3tables
