// Constant tables of the signal types: one row per signal type (carrier,
// wavelength, ionosphere scale factor, code, constellation), the index of
// each signal within its constellation, the RTCM 3 MSM signal ids (RTCM
// 10403.3 tables 3.5-91 to 3.5-108) and the GLONASS FDMA channel tables
// (GLONASS ICD 3.3.1.4: L1 = 1602 MHz + n x 562.5 kHz, L2 = 1246 MHz +
// n x 437.5 kHz, n = channel index - 8).
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"

namespace {

constexpr double kF1575 = kGpsL1FrequencyHz;  // GPS L1, Galileo E1, SBAS L1, QZSS L1
constexpr double kF1561 = kBeiDouB1IFrequencyHz;
constexpr double kF1176 = kL5FrequencyHz;

constexpr double wavelength(double hz) { return kSpeedOfLightMps / hz; }
constexpr double wavelengthSquared(double hz) { return wavelength(hz) * wavelength(hz); }
constexpr float ionoFactor(double refHz, double hz) {
    return static_cast<float>((refHz / hz) * (refHz / hz));
}

// A row with a real carrier.
constexpr SignalTypeInfo row(std::uint32_t hz, double refHz, std::uint32_t chipRate, std::int32_t codeLength,
                             Constellation c) {
    return SignalTypeInfo{
        hz, wavelength(hz), wavelengthSquared(hz), ionoFactor(refHz, hz), chipRate, codeLength, c};
}
// A GLONASS FDMA row: carrier marker 0 (L1) or 1 (L2), no wavelength.
constexpr SignalTypeInfo fdmaRow(std::uint32_t marker, float factor, std::uint32_t chipRate,
                                 std::int32_t codeLength) {
    return SignalTypeInfo{marker, 0.0, 0.0, factor, chipRate, codeLength, CONSTELLATION_GLONASS};
}

// GLONASS L1/L2 frequency ratio squared: (1602 / 1246)^2 = (9 / 7)^2.
constexpr float kGloL2IonoFactor = static_cast<float>((9.0 / 7.0) * (9.0 / 7.0));

constexpr std::uint32_t gloL1Hz(int k) {
    return k == 0 ? 0u
                  : static_cast<std::uint32_t>(static_cast<int>(kGloL1BaseHz) +
                                               (k - 8) * static_cast<int>(kGloL1StepHz));
}
constexpr std::uint32_t gloL2Hz(int k) {
    return k == 0 ? 0u
                  : static_cast<std::uint32_t>(static_cast<int>(kGloL2BaseHz) +
                                               (k - 8) * static_cast<int>(kGloL2StepHz));
}
constexpr double gloWavelength(std::uint32_t hz) { return hz == 0 ? 0.0 : kSpeedOfLightMps / hz; }

}  // namespace

// columns: carrier Hz (0/1 = GLONASS L1/L2 marker), ref. carrier of the iono
// factor, chip rate chips/s, code length chips, constellation
const SignalTypeInfo kSignalTypeInfo[SIGNAL_TYPE_COUNT] = {
    row(1575420000, kF1575, 1023000, 1023, CONSTELLATION_GPS),    //  0 GPS L1 C/A
    row(1575420000, kF1575, 10230000, 0, CONSTELLATION_GPS),      //  1 GPS L1 P(Y)
    row(1227600000, kF1575, 10230000, 0, CONSTELLATION_GPS),      //  2 GPS L2 P(Y)
    row(1227600000, kF1575, 1023000, 20460, CONSTELLATION_GPS),   //  3 GPS L2C
    row(1176450000, kF1575, 10230000, 10230, CONSTELLATION_GPS),  //  4 GPS L5
    row(1575420000, kF1575, 1023000, 10230, CONSTELLATION_GPS),   //  5 GPS L1C
    row(1575420000, kF1575, 1023000, 1023, CONSTELLATION_QZSS),   //  6 QZSS L1 C/A
    row(1227600000, kF1575, 1023000, 20460, CONSTELLATION_QZSS),  //  7 QZSS L2C
    fdmaRow(0, 1.0f, 511000, 511),                                //  8 GLONASS L1 C/A
    fdmaRow(0, 1.0f, 5110000, 511000),                            //  9 GLONASS L1 P
    fdmaRow(1, kGloL2IonoFactor, 5110000, 511000),                // 10 GLONASS L2 P
    fdmaRow(1, kGloL2IonoFactor, 511000, 511),                    // 11 GLONASS L2 C/A
    {1202025000, wavelength(1202025000.0), wavelengthSquared(1202025000.0), 1.0f, 10230000, 10230,
     CONSTELLATION_GLONASS},                                          // 12 GLONASS L3 (factor per channel)
    row(1575420000, kF1561, 1023000, 10230, CONSTELLATION_BEIDOU),    // 13 BeiDou B1C
    row(1176450000, kF1561, 10230000, 10230, CONSTELLATION_BEIDOU),   // 14 BeiDou B2a
    row(1176450000, kF1176, 1023000, 1023, CONSTELLATION_NAVIC),      // 15 NavIC L5
    row(1575420000, kF1575, 2557500, 0, CONSTELLATION_GALILEO),       // 16 Galileo E1 A
    row(1575420000, kF1575, 1023000, 4092, CONSTELLATION_GALILEO),    // 17 Galileo E1 BC
    row(1278750000, kF1575, 5115000, 0, CONSTELLATION_GALILEO),       // 18 Galileo E6 A
    row(1278750000, kF1575, 5115000, 5115, CONSTELLATION_GALILEO),    // 19 Galileo E6 BC
    row(1176450000, kF1575, 10230000, 10230, CONSTELLATION_GALILEO),  // 20 Galileo E5a
    row(1207140000, kF1575, 10230000, 10230, CONSTELLATION_GALILEO),  // 21 Galileo E5b
    row(1191795000, kF1575, 10230000, 10230, CONSTELLATION_GALILEO),  // 22 Galileo E5 AltBOC
    row(1540000000, kF1575, 0, 0, CONSTELLATION_NONE),                // 23 L-band service
    row(1575420000, kF1575, 1023000, 1023, CONSTELLATION_SBAS),       // 24 SBAS L1
    row(1176450000, kF1575, 10230000, 10230, CONSTELLATION_SBAS),     // 25 SBAS L5
    row(1176450000, kF1575, 10230000, 10230, CONSTELLATION_QZSS),     // 26 QZSS L5
    row(1278750000, kF1575, 5115000, 0, CONSTELLATION_QZSS),          // 27 QZSS L6
    row(1561098000, kF1561, 2046000, 2046, CONSTELLATION_BEIDOU),     // 28 BeiDou B1I
    row(1207140000, kF1561, 2046000, 2046, CONSTELLATION_BEIDOU),     // 29 BeiDou B2I
    row(1268520000, kF1561, 10230000, 10230, CONSTELLATION_BEIDOU),   // 30 BeiDou B3I
    {0, 0.0, 0.0, 0.0f, 0, 0, CONSTELLATION_NONE},                    // 31 no signal
    row(1575420000, kF1575, 1023000, 10230, CONSTELLATION_QZSS),      // 32 QZSS L1C
    row(1575420000, kF1575, 1023000, 1023, CONSTELLATION_QZSS),       // 33 QZSS L1 (1,023-chip code)
};

// index of each signal type within its constellation
const std::uint8_t kSignalIndexInConstellation[SIGNAL_TYPE_COUNT] = {
    0, 1, 2, 3, 4, 5, 0, 1, 0, 1, 2, 3, 4, 3, 4, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 1, 2, 3, 0, 1, 2, 0, 4, 5,
};

// RTCM 3 MSM signal id of each signal type (0 = none)
const std::uint8_t kSignalMsmId[SIGNAL_TYPE_COUNT] = {
    2, 4, 10, 16, 23, 31, 2, 16, 2,  3,  9, 8, 0,  0, 0, 0,  3,
    2, 9, 8,  23, 15, 19, 0, 2,  23, 23, 0, 2, 14, 8, 0, 31, 0,
};

#define NO SIGNAL_TYPE_NONE
// rows: MSM signal id 1..32; columns: GPS, Galileo, SBAS, GLONASS, BeiDou, QZSS, NavIC
const SignalType kMsmSignalToType[32][7] = {
    {NO, NO, NO, NO, NO, NO, NO},  //  1
    {0, 17, 24, 8, 28, 6, NO},     //  2
    {1, 16, NO, 9, 28, NO, NO},    //  3
    {1, 17, NO, NO, 28, NO, NO},   //  4
    {NO, 17, NO, NO, NO, NO, NO},  //  5
    {NO, 17, NO, NO, NO, NO, NO},  //  6
    {NO, NO, NO, NO, NO, NO, NO},  //  7
    {3, 19, NO, 11, 30, NO, NO},   //  8
    {2, 18, NO, 10, 30, NO, NO},   //  9
    {2, 19, NO, NO, 30, NO, NO},   // 10
    {NO, 19, NO, NO, NO, NO, NO},  // 11
    {NO, 19, NO, NO, NO, NO, NO},  // 12
    {NO, NO, NO, NO, NO, NO, NO},  // 13
    {NO, 21, NO, NO, 29, NO, NO},  // 14
    {3, 21, NO, NO, 29, 7, NO},    // 15
    {3, 21, NO, NO, 29, 7, NO},    // 16
    {3, NO, NO, NO, NO, 7, NO},    // 17
    {NO, 22, NO, NO, NO, NO, NO},  // 18
    {NO, 22, NO, NO, NO, NO, NO},  // 19
    {NO, 22, NO, NO, NO, NO, NO},  // 20
    {NO, NO, NO, NO, NO, NO, NO},  // 21
    {4, 20, 25, NO, NO, 26, NO},   // 22
    {4, 20, 25, NO, NO, 26, NO},   // 23
    {4, 20, 25, NO, NO, 26, NO},   // 24
    {NO, NO, NO, NO, NO, NO, NO},  // 25
    {NO, NO, NO, NO, NO, NO, NO},  // 26
    {NO, NO, NO, NO, NO, NO, NO},  // 27
    {NO, NO, NO, NO, NO, NO, NO},  // 28
    {NO, NO, NO, NO, NO, NO, NO},  // 29
    {5, NO, NO, NO, NO, 32, NO},   // 30
    {5, NO, NO, NO, NO, 32, NO},   // 31
    {5, NO, NO, NO, NO, 32, NO},   // 32
};
#undef NO

// GLONASS FDMA channel tables; index = frequency number + 8, 0 = no channel
// (Hz, Hz, m, m)
const std::uint32_t kGloL1FrequencyHz[GLONASS_CHANNEL_INDEX_MAX + 1] = {
    gloL1Hz(0), gloL1Hz(1), gloL1Hz(2),  gloL1Hz(3),  gloL1Hz(4),  gloL1Hz(5),  gloL1Hz(6),  gloL1Hz(7),
    gloL1Hz(8), gloL1Hz(9), gloL1Hz(10), gloL1Hz(11), gloL1Hz(12), gloL1Hz(13), gloL1Hz(14),
};
const std::uint32_t kGloL2FrequencyHz[GLONASS_CHANNEL_INDEX_MAX + 1] = {
    gloL2Hz(0), gloL2Hz(1), gloL2Hz(2),  gloL2Hz(3),  gloL2Hz(4),  gloL2Hz(5),  gloL2Hz(6),  gloL2Hz(7),
    gloL2Hz(8), gloL2Hz(9), gloL2Hz(10), gloL2Hz(11), gloL2Hz(12), gloL2Hz(13), gloL2Hz(14),
};
const double kGloL1WavelengthM[GLONASS_CHANNEL_INDEX_MAX + 1] = {
    gloWavelength(gloL1Hz(0)),  gloWavelength(gloL1Hz(1)),  gloWavelength(gloL1Hz(2)),
    gloWavelength(gloL1Hz(3)),  gloWavelength(gloL1Hz(4)),  gloWavelength(gloL1Hz(5)),
    gloWavelength(gloL1Hz(6)),  gloWavelength(gloL1Hz(7)),  gloWavelength(gloL1Hz(8)),
    gloWavelength(gloL1Hz(9)),  gloWavelength(gloL1Hz(10)), gloWavelength(gloL1Hz(11)),
    gloWavelength(gloL1Hz(12)), gloWavelength(gloL1Hz(13)), gloWavelength(gloL1Hz(14)),
};
const double kGloL2WavelengthM[GLONASS_CHANNEL_INDEX_MAX + 1] = {
    gloWavelength(gloL2Hz(0)),  gloWavelength(gloL2Hz(1)),  gloWavelength(gloL2Hz(2)),
    gloWavelength(gloL2Hz(3)),  gloWavelength(gloL2Hz(4)),  gloWavelength(gloL2Hz(5)),
    gloWavelength(gloL2Hz(6)),  gloWavelength(gloL2Hz(7)),  gloWavelength(gloL2Hz(8)),
    gloWavelength(gloL2Hz(9)),  gloWavelength(gloL2Hz(10)), gloWavelength(gloL2Hz(11)),
    gloWavelength(gloL2Hz(12)), gloWavelength(gloL2Hz(13)), gloWavelength(gloL2Hz(14)),
};
