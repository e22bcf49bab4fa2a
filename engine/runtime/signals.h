// Signal types and satellite numbering of the engine: the constant table of
// the 34 tracked signals (carrier, wavelength, ionosphere scale factor, code
// parameters, constellation, RTCM 3 MSM signal id), the GLONASS FDMA channel
// tables, and the helpers that map an internal satellite number (SVID) to its
// constellation, index and three-character name.
//
// Carrier frequencies: IS-GPS-200 3.3.1.1, IS-GPS-705 3.3.1.1, IS-GPS-800
// 3.2.1.1, Galileo OS SIS ICD 2.4, GLONASS ICD 3.3.1.4, BDS-SIS-ICD B1I/B3I/
// B1C/B2a 4.2, IS-QZSS-PNT, IRNSS SPS ICD. MSM signal ids: RTCM 10403.3
// tables 3.5-91 to 3.5-108.
#pragma once

#include <cstdint>

#include "engine/runtime/gnss_constants.h"

// Internal satellite number (see Svid_* below).
using SVID = std::uint8_t;
// Row of the signal table, 0..33; SIGNAL_TYPE_NONE = no signal.
using SignalType = std::uint8_t;
// Constellation code.
using Constellation = std::uint8_t;

inline constexpr Constellation CONSTELLATION_GPS = 0;
inline constexpr Constellation CONSTELLATION_GALILEO = 1;
inline constexpr Constellation CONSTELLATION_SBAS = 2;
inline constexpr Constellation CONSTELLATION_GLONASS = 3;
inline constexpr Constellation CONSTELLATION_BEIDOU = 4;
inline constexpr Constellation CONSTELLATION_QZSS = 5;
inline constexpr Constellation CONSTELLATION_NAVIC = 6;
inline constexpr Constellation CONSTELLATION_NONE = 7;
inline constexpr Constellation CONSTELLATION_LBAND = 8;  // kSvidLband

inline constexpr int SIGNAL_TYPE_COUNT = 34;
inline constexpr SignalType SIGNAL_TYPE_NONE = 34;

// The rows of the signal table (signal_table.cpp).
inline constexpr SignalType SIGNAL_GPS_L1CA = 0;
inline constexpr SignalType SIGNAL_GPS_L1P = 1;
inline constexpr SignalType SIGNAL_GPS_L2P = 2;
inline constexpr SignalType SIGNAL_GPS_L2C = 3;
inline constexpr SignalType SIGNAL_GPS_L5 = 4;
inline constexpr SignalType SIGNAL_GPS_L1C = 5;
inline constexpr SignalType SIGNAL_QZSS_L1CA = 6;
inline constexpr SignalType SIGNAL_QZSS_L2C = 7;
inline constexpr SignalType SIGNAL_GLONASS_L1CA = 8;
inline constexpr SignalType SIGNAL_GLONASS_L1P = 9;
inline constexpr SignalType SIGNAL_GLONASS_L2P = 10;
inline constexpr SignalType SIGNAL_GLONASS_L2CA = 11;
inline constexpr SignalType SIGNAL_GLONASS_L3 = 12;
inline constexpr SignalType SIGNAL_BEIDOU_B1C = 13;
inline constexpr SignalType SIGNAL_BEIDOU_B2A = 14;
inline constexpr SignalType SIGNAL_NAVIC_L5 = 15;
inline constexpr SignalType SIGNAL_GALILEO_E1A = 16;
inline constexpr SignalType SIGNAL_GALILEO_E1BC = 17;
inline constexpr SignalType SIGNAL_GALILEO_E6A = 18;
inline constexpr SignalType SIGNAL_GALILEO_E6BC = 19;
inline constexpr SignalType SIGNAL_GALILEO_E5A = 20;
inline constexpr SignalType SIGNAL_GALILEO_E5B = 21;
inline constexpr SignalType SIGNAL_GALILEO_E5ALTBOC = 22;
inline constexpr SignalType SIGNAL_LBAND = 23;
inline constexpr SignalType SIGNAL_SBAS_L1 = 24;
inline constexpr SignalType SIGNAL_SBAS_L5 = 25;
inline constexpr SignalType SIGNAL_QZSS_L5 = 26;
inline constexpr SignalType SIGNAL_QZSS_L6 = 27;
inline constexpr SignalType SIGNAL_BEIDOU_B1I = 28;
inline constexpr SignalType SIGNAL_BEIDOU_B2I = 29;
inline constexpr SignalType SIGNAL_BEIDOU_B3I = 30;
inline constexpr SignalType SIGNAL_QZSS_L1C = 32;
inline constexpr SignalType SIGNAL_QZSS_L1_1023 = 33;
// GPS L1 carrier in Hz (IS-GPS-200 3.3.1.1) and its wavelength squared in m^2.
inline constexpr double kGpsL1FrequencyHz = 1575420000.0;
inline constexpr double kGpsL1WavelengthSquaredM2 =
    (kSpeedOfLightMps / kGpsL1FrequencyHz) * (kSpeedOfLightMps / kGpsL1FrequencyHz);
static_assert(kGpsL1WavelengthSquaredM2 == 0.03621168190709115);
// The other carriers of the group-delay and ionosphere ratios, in Hz.
inline constexpr double kGpsL2FrequencyHz = 1227600000.0;
inline constexpr double kL5FrequencyHz = 1176450000.0;   // GPS L5, Galileo E5a, BeiDou B2a, NavIC L5
inline constexpr double kE5bFrequencyHz = 1207140000.0;  // Galileo E5b, BeiDou B2I
inline constexpr double kE6FrequencyHz = 1278750000.0;   // Galileo E6
inline constexpr double kBeiDouB1IFrequencyHz = 1561098000.0;
inline constexpr double kBeiDouB3IFrequencyHz = 1268520000.0;
// A carrier's squared frequency (Hz^2) as the ratios use it: the
// single-precision carrier squared in single precision (L1:
// 2.4819482132217856e18, where (1575.42 MHz)^2 is 2.4819481764e18).
constexpr double StoredCarrierSquare(double hz) {
    const float f = static_cast<float>(hz);
    return static_cast<double>(f * f);
}
inline constexpr double kCarrierSquareL1 = StoredCarrierSquare(kGpsL1FrequencyHz);
inline constexpr double kCarrierSquareL2 = StoredCarrierSquare(kGpsL2FrequencyHz);
inline constexpr double kCarrierSquareL5 = StoredCarrierSquare(kL5FrequencyHz);
inline constexpr double kCarrierSquareE5b = StoredCarrierSquare(kE5bFrequencyHz);
inline constexpr double kCarrierSquareE6 = StoredCarrierSquare(kE6FrequencyHz);
inline constexpr double kCarrierSquareB1I = StoredCarrierSquare(kBeiDouB1IFrequencyHz);
inline constexpr double kCarrierSquareB3I = StoredCarrierSquare(kBeiDouB3IFrequencyHz);
static_assert(kCarrierSquareL1 == 2.4819482132217856e18 && kCarrierSquareL2 == 1.5070017695850168e18 &&
              kCarrierSquareL5 == 1.384034725596758e18 && kCarrierSquareE5b == 1.457186883460137e18 &&
              kCarrierSquareE6 == 1.6352013894098616e18 && kCarrierSquareB1I == 2.4370268410352763e18 &&
              kCarrierSquareB3I == 1.609142826392617e18);
// Highest GLONASS frequency-channel index (frequency number + 8); 0 = no channel.
inline constexpr int GLONASS_CHANNEL_INDEX_MAX = 14;
// GLONASS FDMA carriers in Hz (GLONASS ICD 3.3.1.4): L1 = 1602 MHz + n x 562.5 kHz,
// L2 = 1246 MHz + n x 437.5 kHz, n the frequency number (channel index - 8).
inline constexpr std::uint32_t kGloL1BaseHz = 1602000000;
inline constexpr std::uint32_t kGloL1StepHz = 562500;
inline constexpr std::uint32_t kGloL2BaseHz = 1246000000;
inline constexpr std::uint32_t kGloL2StepHz = 437500;

// Range of internal satellite numbers {first, last}, both included.
struct SvidRange {
    SVID first;
    SVID last;

    constexpr bool contains(int svid) const { return svid >= first && svid <= last; }
    // Number of satellites in the range.
    constexpr int count() const { return last - first + 1; }
    // Position of svid in the range (0 for first); only for svid inside it.
    constexpr int indexOf(int svid) const { return svid - first; }
};

// The internal satellite numbers of each constellation.
inline constexpr SvidRange kSvidGps{1, 32};        // G01-G32
inline constexpr SvidRange kSvidGlonass{38, 68};   // R01-R30, then 68: slot unknown
inline constexpr SvidRange kSvidGalileo{71, 106};  // E01-E36
inline constexpr SvidRange kSvidLband{107, 119};   // L-band services
inline constexpr SvidRange kSvidSbas{120, 158};    // SBAS PRN 120-158
inline constexpr SvidRange kSvidBeiDou{161, 197};  // C01-C37
inline constexpr SvidRange kSvidQzss{201, 207};    // J01-J07
inline constexpr SvidRange kSvidNavic{211, 224};   // I01-I14
// Sub-ranges used on purpose: GLONASS satellites with a slot number (R01-R30),
// and the geostationary BeiDou satellites C01-C05.
inline constexpr SvidRange kSvidGlonassSlots{38, 67};
inline constexpr SVID kSvidGlonassSlotUnknown = 68;
inline constexpr SvidRange kSvidBeiDouGeo{161, 165};
inline constexpr SVID kSvidQzssGeo = 207;  // J07
static_assert(kSvidGlonassSlots.first == kSvidGlonass.first &&
              kSvidGlonassSlots.last + 1 == kSvidGlonass.last &&
              kSvidGlonassSlotUnknown == kSvidGlonass.last);
static_assert(kSvidBeiDouGeo.first == kSvidBeiDou.first);

// One row of the signal table. A carrier of 0 or 1 marks a GLONASS FDMA row:
// the L1 (0) or L2 (1) frequency of the satellite's channel, with wavelength
// and wavelength squared 0 in the row.
struct SignalTypeInfo {
    std::uint32_t frequencyHz;
    double wavelengthM;
    double wavelengthSquaredM2;
    float ionoFactor;         // (f_ref / f)^2, f_ref the first carrier of the constellation
    std::uint32_t chipRate;   // chips per second
    std::int32_t codeLength;  // chips; 0 for codes without a short period
    Constellation constellation;
};

// The constant tables (signal_table.cpp).
extern const SignalTypeInfo kSignalTypeInfo[SIGNAL_TYPE_COUNT];
extern const std::uint8_t kSignalIndexInConstellation[SIGNAL_TYPE_COUNT];
extern const std::uint8_t kSignalMsmId[SIGNAL_TYPE_COUNT];
// [msm signal id - 1][constellation code 0..6] -> signal type (34 = none).
extern const SignalType kMsmSignalToType[32][7];
// GLONASS FDMA tables indexed by channel index 0..14 (index 0: no channel, 0).
extern const std::uint32_t kGloL1FrequencyHz[GLONASS_CHANNEL_INDEX_MAX + 1];
extern const std::uint32_t kGloL2FrequencyHz[GLONASS_CHANNEL_INDEX_MAX + 1];
extern const double kGloL1WavelengthM[GLONASS_CHANNEL_INDEX_MAX + 1];
extern const double kGloL2WavelengthM[GLONASS_CHANNEL_INDEX_MAX + 1];

// Carrier frequency in Hz; FDMA rows use the channel's L1/L2 frequency.
// A type above 33 gives 0; a channel index above 14 counts as 0.
std::uint32_t GetSignalFrequency(SignalType type, std::uint8_t channelIndex);
// Wavelength in metres (0 for a type above 33 or a marker row without channel).
double GetSignalWavelength(SignalType type, std::uint8_t channelIndex);
double GetSignalWavelengthSquared(SignalType type, std::uint8_t channelIndex);
// Ionosphere scale factor; GLONASS L3 (type 12) from the channel's L1. 0 for a
// type above 33.
float GetSignalIonoFactor(SignalType type, std::uint8_t channelIndex);
// Constellation of the signal; CONSTELLATION_NONE for a type above 33.
Constellation GetSignalConstellation(SignalType type);
// Index of the signal within its constellation. A type above 33 is an engine
// assertion and gives 0.
std::uint8_t GetSignalIndexInConstellation(SignalType type);
// RTCM 3 MSM signal id (0 = none, also for a type above 33).
std::uint8_t GetMsmSignalIdFromSignalType(SignalType type);
// Signal type of an MSM signal id (1..32) of a constellation code (0..6):
// 255 for a constellation above 6; an id outside 1..32 is an engine assertion
// and gives SIGNAL_TYPE_NONE.
SignalType GetSignalTypeFromMsmSignalId(Constellation constellation, std::uint8_t msmSignalId);

Constellation Svid_getConstellation(SVID svid);
std::uint8_t Svid_getIndexInConstellation(SVID svid);
// Constant three-character name, "???" for an unassigned number.
const char* Svid_getName(SVID svid);
// First SVID of constellation code 0..6; 0 for any other code.
SVID Svid_getFirstOfConstellation(Constellation constellation);
bool Svid_isBeiDouGeo(SVID svid);
bool Svid_isQzssGeo(SVID svid);
