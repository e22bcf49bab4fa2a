// Field tables of the GLONASS navigation strings (GLONASS ICD edition 5.1:
// strings 1-5 of the immediate information, table 4.5 with the word
// characteristics of section 4.4; the almanac strings 6-15 and string 14 of
// frame 5, table 4.9 with the characteristics of section 4.5).
//
// Fields are given by their ICD bit numbers (bit 85, the idle bit, is sent
// first; bits 8-1 are the Hamming check bits). A raw frame holds ICD bit
// 85 - k at its bit k, bit 0 being the most significant bit of the first
// word. Numbers are sign-magnitude (first bit = sign) unless marked unsigned.
#pragma once

#include <cstdint>

struct GloField {
    std::uint8_t icdFirst;  // ICD number of the first (most significant) bit
    std::uint8_t width;
    bool signMagnitude;
    double scale;

    constexpr unsigned frameBit() const { return 85u - icdFirst; }
};

namespace GloString {

inline constexpr unsigned kIcdBits = 85;
inline constexpr GloField m{84, 4, false, 1};  // string number

// String 1.
namespace S1 {
inline constexpr GloField P1{78, 2, false, 1};
inline constexpr GloField tk{76, 12, false, 1};  // hours 76-72, minutes 71-66, 30-s bit 65
inline constexpr GloField tkHours{76, 5, false, 1};
inline constexpr GloField tkMinutes{71, 6, false, 1};
inline constexpr GloField tkHalfMinute{65, 1, false, 1};
inline constexpr GloField dx{64, 24, true, 0x1p-20};  // km/s
inline constexpr GloField ddx{40, 5, true, 0x1p-30};  // km/s^2
inline constexpr GloField x{35, 27, true, 0x1p-11};   // km
}  // namespace S1

// String 2.
namespace S2 {
inline constexpr GloField Bn{80, 3, false, 1};
inline constexpr GloField BnMalfunction{80, 1, false, 1};  // first bit of Bn
inline constexpr GloField P2{77, 1, false, 1};
inline constexpr GloField tb{76, 7, false, 15};  // minutes
inline constexpr GloField dy{64, 24, true, 0x1p-20};
inline constexpr GloField ddy{40, 5, true, 0x1p-30};
inline constexpr GloField y{35, 27, true, 0x1p-11};
}  // namespace S2

// String 3.
namespace S3 {
inline constexpr GloField P3{80, 1, false, 1};
inline constexpr GloField gamma{79, 11, true, 0x1p-40};
inline constexpr GloField P{67, 2, false, 1};
inline constexpr GloField ln{65, 1, false, 1};
inline constexpr GloField dz{64, 24, true, 0x1p-20};
inline constexpr GloField ddz{40, 5, true, 0x1p-30};
inline constexpr GloField z{35, 27, true, 0x1p-11};
}  // namespace S3

// String 4.
namespace S4 {
inline constexpr GloField tau{80, 22, true, 0x1p-30};  // s
inline constexpr GloField dtau{58, 5, true, 0x1p-30};  // s
inline constexpr GloField E{53, 5, false, 1};          // days
inline constexpr GloField P4{34, 1, false, 1};
inline constexpr GloField FT{33, 4, false, 1};
inline constexpr GloField NT{26, 11, false, 1};  // days
inline constexpr GloField n{15, 5, false, 1};    // slot
inline constexpr GloField M{10, 2, false, 1};
}  // namespace S4

// String 5 (every frame).
namespace S5 {
inline constexpr GloField NA{80, 11, false, 1};  // days
inline constexpr GloField tau_c{69, 32, true, 0x1p-31};
inline constexpr GloField N4{36, 5, false, 1};
inline constexpr GloField tau_GPS{31, 22, true, 0x1p-30};
inline constexpr GloField ln{9, 1, false, 1};
}  // namespace S5

// Even almanac strings 6, 8, 10, 12, 14 (frames 1-4; 6-12 in frame 5).
namespace AlmEven {
inline constexpr GloField C{80, 1, false, 1};
inline constexpr GloField M{79, 2, false, 1};
inline constexpr GloField nA{77, 5, false, 1};
inline constexpr GloField tau{72, 10, true, 0x1p-18};       // s
inline constexpr GloField lambda{62, 21, true, 0x1p-20};    // semicircles
inline constexpr GloField Delta_i{41, 18, true, 0x1p-20};   // semicircles
inline constexpr GloField epsilon{23, 15, false, 0x1p-20};  // unsigned
}  // namespace AlmEven

// Odd almanac strings 7, 9, 11, 13, 15 (frames 1-4; 7-13 in frame 5).
namespace AlmOdd {
inline constexpr GloField omega{80, 16, true, 0x1p-15};   // semicircles
inline constexpr GloField t_ln{64, 21, false, 0x1p-5};    // s, unsigned
inline constexpr GloField Delta_T{43, 22, true, 0x1p-9};  // s per orbit
inline constexpr GloField dDelta_T{21, 7, true, 0x1p-14};
inline constexpr GloField H{14, 5, false, 1};  // 25-31 mean -7 to -1
inline constexpr GloField ln{9, 1, false, 1};
}  // namespace AlmOdd

// String 14 of frame 5.
namespace S14Frame5 {
inline constexpr GloField B1{80, 11, true, 0x1p-10};  // s
inline constexpr GloField B2{69, 10, true, 0x1p-16};  // s per day
inline constexpr GloField KP{59, 2, false, 1};
}  // namespace S14Frame5

// Accuracy of measurements by FT (section 4.4), cm; FT 15 gives 0.
inline constexpr std::uint16_t kFtAccuracyCm[16] = {100,  200,  250,  400,  500,   700,   1000,  1200,
                                                    1400, 1600, 3200, 6400, 12800, 25600, 51200, 0};

}  // namespace GloString
