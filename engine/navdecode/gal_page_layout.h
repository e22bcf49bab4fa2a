// Field tables of the Galileo I/NAV words and F/NAV pages (Galileo OS SIS
// ICD Issue 2.0: I/NAV word types, section 4.3.5; F/NAV page types, section
// 4.2.4; parameter definitions and scale factors, chapter 5), and the bit
// readers of the raw frames.
//
// An I/NAV word is read as the 128 bits of its even and odd page parts put
// together (type field first, bit 0 = first bit of the type); an F/NAV page
// as its first 214 bits (type field first). Bit 0 is the most significant
// bit of the first 32-bit word.
#pragma once

#include <cstdint>

#include "engine/navdecode/nav_bits.h"

// One field: first bit and width in the word or page, two's complement or
// not, and the ICD scale factor (the raw value times it gives the unit).
struct GalField {
    std::uint8_t first;
    std::uint8_t width;
    bool twosComplement;
    double scale;
};

namespace GalPage {

inline constexpr unsigned kTypeWidth = 6;
inline constexpr std::uint8_t kDummyType = 63;

// Bits of the 234-bit I/NAV frame: the even part without its tail, then the odd part.
inline constexpr unsigned kInavEvenOdd = 0;       // even/odd bit of the even part (0)
inline constexpr unsigned kInavPageType = 1;      // nominal 0, alert 1
inline constexpr unsigned kInavOddEvenOdd = 114;  // even/odd bit of the odd part (1)
inline constexpr unsigned kInavOddPageType = 115;
inline constexpr unsigned kInavWordFirstPart = 2;     // word bits 0-111 sit at frame bits 2-113
inline constexpr unsigned kInavWordSecondPart = 116;  // word bits 112-127 at frame bits 116-131
inline constexpr unsigned kInavWordFirstBits = 112;
inline constexpr unsigned kInavSarField = 172;  // 22 bits: start bit, long flag, 20 data bits
inline constexpr unsigned kInavSarWidth = 22;

inline std::uint32_t raw(const std::uint32_t* words, const GalField& f) {
    return NavBits_get(words, f.first, f.width);
}

// Raw value with the field's sign applied.
inline std::int64_t signedRaw(const std::uint32_t* words, const GalField& f) {
    const std::uint32_t u = raw(words, f);
    if (!f.twosComplement || (u >> (f.width - 1)) == 0) return u;
    return static_cast<std::int64_t>(u) - (std::int64_t{1} << f.width);
}

inline double value(const std::uint32_t* words, const GalField& f) {
    return static_cast<double>(signedRaw(words, f)) * f.scale;
}

// The 128 bits of an I/NAV word put together from the two page parts of a frame.
inline void inavWord(const std::uint32_t* frame, std::uint32_t word[4]) {
    word[0] = NavBits_get(frame, kInavWordFirstPart, 32);
    word[1] = NavBits_get(frame, kInavWordFirstPart + 32, 32);
    word[2] = NavBits_get(frame, kInavWordFirstPart + 64, 32);
    word[3] =
        (NavBits_get(frame, kInavWordFirstPart + 96, 16) << 16) | NavBits_get(frame, kInavWordSecondPart, 16);
}

}  // namespace GalPage

// I/NAV word types, ICD section 4.3.5 (titles of the ICD's tables).
namespace GalInav {

// "Word Type 1: Ephemeris (1/4)".
namespace Word1 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField t_oe{16, 14, false, 60};
inline constexpr GalField M_0{30, 32, true, 0x1p-31};
inline constexpr GalField e{62, 32, false, 0x1p-33};
inline constexpr GalField SQRT_A{94, 32, false, 0x1p-19};
inline constexpr GalField spare{126, 2, false, 1};
}  // namespace Word1

// "Word Type 2: Ephemeris (2/4)".
namespace Word2 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField OMEGA_0{16, 32, true, 0x1p-31};
inline constexpr GalField i_0{48, 32, true, 0x1p-31};
inline constexpr GalField omega{80, 32, true, 0x1p-31};
inline constexpr GalField IDOT{112, 14, true, 0x1p-43};
}  // namespace Word2

// "Word Type 3: Ephemeris (3/4) and SISA".
namespace Word3 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField OMEGADOT{16, 24, true, 0x1p-43};
inline constexpr GalField DEL_N{40, 16, true, 0x1p-43};
inline constexpr GalField C_uc{56, 16, true, 0x1p-29};
inline constexpr GalField C_us{72, 16, true, 0x1p-29};
inline constexpr GalField C_rc{88, 16, true, 0x1p-5};
inline constexpr GalField C_rs{104, 16, true, 0x1p-5};
inline constexpr GalField SISA{120, 8, false, 1};  // SISA(E1,E5b)
}  // namespace Word3

// "Word Type 4: SVID, Ephemeris (4/4), and Clock Correction Parameters".
namespace Word4 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField SVID{16, 6, false, 1};
inline constexpr GalField C_ic{22, 16, true, 0x1p-29};
inline constexpr GalField C_is{38, 16, true, 0x1p-29};
inline constexpr GalField t_oc{54, 14, false, 60};
inline constexpr GalField a_f0{68, 31, true, 0x1p-34};
inline constexpr GalField a_f1{99, 21, true, 0x1p-46};
inline constexpr GalField a_f2{120, 6, true, 0x1p-59};
}  // namespace Word4

// "Word Type 5: Ionospheric Correction, BGD, Signal Health and Data Validity Status and GST".
namespace Word5 {
inline constexpr GalField a_i0{6, 11, false, 0x1p-2};
inline constexpr GalField a_i1{17, 11, true, 0x1p-8};
inline constexpr GalField a_i2{28, 14, true, 0x1p-15};
inline constexpr GalField regionFlags{42, 5, false, 1};  // region 1 first
inline constexpr GalField BGD_E1E5a{47, 10, true, 0x1p-32};
inline constexpr GalField BGD_E1E5b{57, 10, true, 0x1p-32};
inline constexpr GalField E5b_HS{67, 2, false, 1};
inline constexpr GalField E1B_HS{69, 2, false, 1};
inline constexpr GalField E5b_DVS{71, 1, false, 1};
inline constexpr GalField E1B_DVS{72, 1, false, 1};
inline constexpr GalField WN{73, 12, false, 1};
inline constexpr GalField TOW{85, 20, false, 1};
}  // namespace Word5

// "Word Type 6: GST-UTC Conversion Parameters".
namespace Word6 {
inline constexpr GalField A_0{6, 32, true, 0x1p-30};
inline constexpr GalField A_1{38, 24, true, 0x1p-50};
inline constexpr GalField DEL_t_LS{62, 8, true, 1};
inline constexpr GalField t_ot{70, 8, false, 3600};
inline constexpr GalField WN_ot{78, 8, false, 1};
inline constexpr GalField WN_LSF{86, 8, false, 1};
inline constexpr GalField DN{94, 3, false, 1};
inline constexpr GalField DEL_t_LSF{97, 8, true, 1};
inline constexpr GalField TOW{105, 20, false, 1};
}  // namespace Word6

// Scale factors of the almanac fields of one satellite (ICD almanac
// parameters); the word and page tables give the position of each.
inline constexpr double kAlmSqrtAScale = 0x1p-9;
inline constexpr double kAlmEScale = 0x1p-16;
inline constexpr double kAlmAngleScale = 0x1p-15;  // omega, OMEGA_0, M_0
inline constexpr double kAlmDeltaIScale = 0x1p-14;
inline constexpr double kAlmOmegaDotScale = 0x1p-33;
inline constexpr double kAlmAf0Scale = 0x1p-19;
inline constexpr double kAlmAf1Scale = 0x1p-38;
inline constexpr std::int32_t kAlmToaScale = 600;

// "Word Type 7: Almanac for SVID1 (1/2), Almanac Reference Time and Almanac Reference Week Number".
namespace Word7 {
inline constexpr GalField IODa{6, 4, false, 1};
inline constexpr GalField WNa{10, 2, false, 1};
inline constexpr GalField t_oa{12, 10, false, kAlmToaScale};
inline constexpr GalField SVID1{22, 6, false, 1};
inline constexpr GalField delta_SQRT_A{28, 13, true, kAlmSqrtAScale};
inline constexpr GalField e{41, 11, false, kAlmEScale};
inline constexpr GalField omega{52, 16, true, kAlmAngleScale};
inline constexpr GalField delta_i{68, 11, true, kAlmDeltaIScale};
inline constexpr GalField OMEGA_0{79, 16, true, kAlmAngleScale};
inline constexpr GalField OMEGADOT{95, 11, true, kAlmOmegaDotScale};
inline constexpr GalField M_0{106, 16, true, kAlmAngleScale};
}  // namespace Word7

// "Word Type 8: Almanac for SVID1 (2/2) and SVID2 (1/2)".
namespace Word8 {
inline constexpr GalField IODa{6, 4, false, 1};
inline constexpr GalField a_f0{10, 16, true, kAlmAf0Scale};
inline constexpr GalField a_f1{26, 13, true, kAlmAf1Scale};
inline constexpr GalField E5b_HS{39, 2, false, 1};
inline constexpr GalField E1B_HS{41, 2, false, 1};
inline constexpr GalField SVID2{43, 6, false, 1};
inline constexpr GalField delta_SQRT_A{49, 13, true, kAlmSqrtAScale};
inline constexpr GalField e{62, 11, false, kAlmEScale};
inline constexpr GalField omega{73, 16, true, kAlmAngleScale};
inline constexpr GalField delta_i{89, 11, true, kAlmDeltaIScale};
inline constexpr GalField OMEGA_0{100, 16, true, kAlmAngleScale};
inline constexpr GalField OMEGADOT{116, 11, true, kAlmOmegaDotScale};
}  // namespace Word8

// "Word Type 9: Almanac for SVID2 (2/2) and SVID3 (1/2)".
namespace Word9 {
inline constexpr GalField IODa{6, 4, false, 1};
inline constexpr GalField WNa{10, 2, false, 1};
inline constexpr GalField t_oa{12, 10, false, kAlmToaScale};
inline constexpr GalField M_0{22, 16, true, kAlmAngleScale};
inline constexpr GalField a_f0{38, 16, true, kAlmAf0Scale};
inline constexpr GalField a_f1{54, 13, true, kAlmAf1Scale};
inline constexpr GalField E5b_HS{67, 2, false, 1};
inline constexpr GalField E1B_HS{69, 2, false, 1};
inline constexpr GalField SVID3{71, 6, false, 1};
inline constexpr GalField delta_SQRT_A{77, 13, true, kAlmSqrtAScale};
inline constexpr GalField e{90, 11, false, kAlmEScale};
inline constexpr GalField omega{101, 16, true, kAlmAngleScale};
inline constexpr GalField delta_i{117, 11, true, kAlmDeltaIScale};
}  // namespace Word9

// "Word Type 10: Almanac for SVID3 (2/2) and GST-GPS Conversion Parameters".
namespace Word10 {
inline constexpr GalField IODa{6, 4, false, 1};
inline constexpr GalField OMEGA_0{10, 16, true, kAlmAngleScale};
inline constexpr GalField OMEGADOT{26, 11, true, kAlmOmegaDotScale};
inline constexpr GalField M_0{37, 16, true, kAlmAngleScale};
inline constexpr GalField a_f0{53, 16, true, kAlmAf0Scale};
inline constexpr GalField a_f1{69, 13, true, kAlmAf1Scale};
inline constexpr GalField E5b_HS{82, 2, false, 1};
inline constexpr GalField E1B_HS{84, 2, false, 1};
inline constexpr GalField A_0G{86, 16, true, 0x1p-35};
inline constexpr GalField A_1G{102, 12, true, 0x1p-51};
inline constexpr GalField t_0G{114, 8, false, 3600};
inline constexpr GalField WN_0G{122, 6, false, 1};
}  // namespace Word10

}  // namespace GalInav

// F/NAV page types, ICD section 4.2.4 ("Bits Allocation for F/NAV Page Type N").
namespace GalFnav {

// Page type 1: SVID, clock correction, SISA, ionospheric correction, BGD, GST,
// signal health and data validity status.
namespace Page1 {
inline constexpr GalField SVID{6, 6, false, 1};
inline constexpr GalField IODnav{12, 10, false, 1};
inline constexpr GalField t_oc{22, 14, false, 60};
inline constexpr GalField a_f0{36, 31, true, 0x1p-34};
inline constexpr GalField a_f1{67, 21, true, 0x1p-46};
inline constexpr GalField a_f2{88, 6, true, 0x1p-59};
inline constexpr GalField SISA{94, 8, false, 1};  // SISA(E1,E5a)
inline constexpr GalField a_i0{102, 11, false, 0x1p-2};
inline constexpr GalField a_i1{113, 11, true, 0x1p-8};
inline constexpr GalField a_i2{124, 14, true, 0x1p-15};
inline constexpr GalField regionFlags{138, 5, false, 1};
inline constexpr GalField BGD_E1E5a{143, 10, true, 0x1p-32};
inline constexpr GalField E5a_HS{153, 2, false, 1};
inline constexpr GalField WN{155, 12, false, 1};
inline constexpr GalField TOW{167, 20, false, 1};
inline constexpr GalField E5a_DVS{187, 1, false, 1};
}  // namespace Page1

// Page type 2: ephemeris (1/3) and GST.
namespace Page2 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField M_0{16, 32, true, 0x1p-31};
inline constexpr GalField OMEGADOT{48, 24, true, 0x1p-43};
inline constexpr GalField e{72, 32, false, 0x1p-33};
inline constexpr GalField SQRT_A{104, 32, false, 0x1p-19};
inline constexpr GalField OMEGA_0{136, 32, true, 0x1p-31};
inline constexpr GalField IDOT{168, 14, true, 0x1p-43};
inline constexpr GalField WN{182, 12, false, 1};
inline constexpr GalField TOW{194, 20, false, 1};
}  // namespace Page2

// Page type 3: ephemeris (2/3) and GST.
namespace Page3 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField i_0{16, 32, true, 0x1p-31};
inline constexpr GalField omega{48, 32, true, 0x1p-31};
inline constexpr GalField DEL_N{80, 16, true, 0x1p-43};
inline constexpr GalField C_uc{96, 16, true, 0x1p-29};
inline constexpr GalField C_us{112, 16, true, 0x1p-29};
inline constexpr GalField C_rc{128, 16, true, 0x1p-5};
inline constexpr GalField C_rs{144, 16, true, 0x1p-5};
inline constexpr GalField t_oe{160, 14, false, 60};
inline constexpr GalField WN{174, 12, false, 1};
inline constexpr GalField TOW{186, 20, false, 1};
}  // namespace Page3

// Page type 4: ephemeris (3/3), GST-UTC conversion, GST-GPS conversion and TOW.
namespace Page4 {
inline constexpr GalField IODnav{6, 10, false, 1};
inline constexpr GalField C_ic{16, 16, true, 0x1p-29};
inline constexpr GalField C_is{32, 16, true, 0x1p-29};
inline constexpr GalField A_0{48, 32, true, 0x1p-30};
inline constexpr GalField A_1{80, 24, true, 0x1p-50};
inline constexpr GalField DEL_t_LS{104, 8, true, 1};
inline constexpr GalField t_ot{112, 8, false, 3600};
inline constexpr GalField WN_ot{120, 8, false, 1};
inline constexpr GalField WN_LSF{128, 8, false, 1};
inline constexpr GalField DN{136, 3, false, 1};
inline constexpr GalField DEL_t_LSF{139, 8, true, 1};
inline constexpr GalField t_0G{147, 8, false, 3600};
inline constexpr GalField A_0G{155, 16, true, 0x1p-35};
inline constexpr GalField A_1G{171, 12, true, 0x1p-51};
inline constexpr GalField WN_0G{183, 6, false, 1};
inline constexpr GalField TOW{189, 20, false, 1};
}  // namespace Page4

// Page type 5: almanac (SVID1 and SVID2 (1/2)), week number and almanac reference time.
namespace Page5 {
inline constexpr GalField IODa{6, 4, false, 1};
inline constexpr GalField WNa{10, 2, false, 1};
inline constexpr GalField t_oa{12, 10, false, GalInav::kAlmToaScale};
inline constexpr GalField SVID1{22, 6, false, 1};
inline constexpr GalField delta_SQRT_A1{28, 13, true, GalInav::kAlmSqrtAScale};
inline constexpr GalField e1{41, 11, false, GalInav::kAlmEScale};
inline constexpr GalField omega1{52, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField delta_i1{68, 11, true, GalInav::kAlmDeltaIScale};
inline constexpr GalField OMEGA_01{79, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField OMEGADOT1{95, 11, true, GalInav::kAlmOmegaDotScale};
inline constexpr GalField M_01{106, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField a_f01{122, 16, true, GalInav::kAlmAf0Scale};
inline constexpr GalField a_f11{138, 13, true, GalInav::kAlmAf1Scale};
inline constexpr GalField E5a_HS1{151, 2, false, 1};
inline constexpr GalField SVID2{153, 6, false, 1};
inline constexpr GalField delta_SQRT_A2{159, 13, true, GalInav::kAlmSqrtAScale};
inline constexpr GalField e2{172, 11, false, GalInav::kAlmEScale};
inline constexpr GalField omega2{183, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField delta_i2{199, 11, true, GalInav::kAlmDeltaIScale};
inline constexpr GalField OMEGA_02High{210, 4, false, 1};  // first 4 of the 16 bits
}  // namespace Page5

// Page type 6: almanac (SVID2 (2/2) and SVID3).
namespace Page6 {
inline constexpr GalField IODa{6, 4, false, 1};
inline constexpr GalField OMEGA_02Low{10, 12, false, 1};  // last 12 of the 16 bits
inline constexpr GalField OMEGADOT2{22, 11, true, GalInav::kAlmOmegaDotScale};
inline constexpr GalField M_02{33, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField a_f02{49, 16, true, GalInav::kAlmAf0Scale};
inline constexpr GalField a_f12{65, 13, true, GalInav::kAlmAf1Scale};
inline constexpr GalField E5a_HS2{78, 2, false, 1};
inline constexpr GalField SVID3{80, 6, false, 1};
inline constexpr GalField delta_SQRT_A3{86, 13, true, GalInav::kAlmSqrtAScale};
inline constexpr GalField e3{99, 11, false, GalInav::kAlmEScale};
inline constexpr GalField omega3{110, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField delta_i3{126, 11, true, GalInav::kAlmDeltaIScale};
inline constexpr GalField OMEGA_03{137, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField OMEGADOT3{153, 11, true, GalInav::kAlmOmegaDotScale};
inline constexpr GalField M_03{164, 16, true, GalInav::kAlmAngleScale};
inline constexpr GalField a_f03{180, 16, true, GalInav::kAlmAf0Scale};
inline constexpr GalField a_f13{196, 13, true, GalInav::kAlmAf1Scale};
inline constexpr GalField E5a_HS3{209, 2, false, 1};
}  // namespace Page6

}  // namespace GalFnav
