// RTCM 3 codec: one whole transport frame of RTCM 10403 (preamble, 6
// reserved bits, 10-bit length, body, zero padding to a byte boundary,
// CRC-24Q) decoded into one record of raw, unscaled wire integers, on the
// table-driven codec engine (engine/runtime/kelcg_codec.h). The frame's
// 12-bit message number (DF002) picks the record; neither the preamble, the
// length field nor the CRC is checked: the three CRC bytes are copied into
// the record. The decoders take their bounds from the byte length only.
//
// Records: every record starts with kelcg_header; its members are the wire
// fields in order, each in the smallest of 8, 16, 32 or 64 bits that holds
// it (signed fields sign-extended). The record catalogue numbers the 104
// records of the codec (the kind, also the enable bit and the order of the
// error codes); this file defines the records of the station, antenna,
// receiver, system-parameter, text and GLONASS bias messages (1005-1008,
// 1013, 1029, 1033, 1230), whose field tables are in rtcm3_codec_table.cpp.
// The observation messages (1001-1004, 1009-1012) and the MSM (1071-1127)
// have their records in rtcm3_observation_records.h and rtcm3_msm_records.h,
// their tables in rtcm3_observation_table.h and rtcm3_msm_table.h and their
// decoders in rtcm3_observation.h and rtcm3_msm.h.
// The network RTK, ephemeris and 4089 records have headers of their own
// (rtcm3_network_records.h, rtcm3_ephemeris_records.h, rtcm3_vireo_records.h)
// and their tables are in rtcm3_network_table.h and rtcm3_ephemeris_table.h;
// the coordinate-transformation messages (1021-1027) have theirs in
// rtcm3_transformation_records.h, rtcm3_transformation_table.h and
// rtcm3_transformation.h. Every message of the catalogue is decoded.
//
// Error codes -1 to -2085: per record, one code per field and check, in
// record-catalogue order; -2001 to -2083 the DISABLED code of each message
// kind; -2084 INVALID_MESSAGE (unsupported number, frame under 5 bytes);
// -2085 EOF. RTCM3_errorName names them, "???" for any other code.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm3_ephemeris_records.h"
#include "engine/corrections/rtcm3_msm_records.h"
#include "engine/corrections/rtcm3_network_records.h"
#include "engine/corrections/rtcm3_observation_records.h"
#include "engine/corrections/rtcm3_transformation_records.h"
#include "engine/corrections/rtcm3_vireo_records.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

// Record kinds: the record catalogue.
enum RTCM3Kind : std::uint32_t {
    RTCM3_REFSIG_BASIC = 1,
    RTCM3_REFSIG_EXTENDED = 2,
    RTCM3_DELTASIG_BASIC = 3,
    RTCM3_DELTASIG_EXTENDED = 4,
    RTCM3_ANNOUNCEMENT = 5,
    RTCM3_ORBIT_CORRECTION = 6,
    RTCM3_CLOCK_CORRECTION = 7,
    RTCM3_SSR_GLONASS_CODE_SPECIFIC_PART = 8,
    RTCM3_SSR_GPS_CODE_SPECIFIC_PART = 9,
    RTCM3_IONOSPHERIC_CORRECTION_DIFFERENCE = 10,
    RTCM3_GEOMETRIC_CORRECTION_DIFFERENCE = 11,
    RTCM3_COMBINED_CORRECTION_DIFFERENCE = 12,
    RTCM3_MSM_SATELLITE_DATA = 13,
    RTCM3_MSM_SIGNAL_DATA = 14,
    RTCM3_MESSAGE_TYPE_1005 = 15,
    RTCM3_MESSAGE_TYPE_1006 = 16,
    RTCM3_MESSAGE_TYPE_1007 = 17,
    RTCM3_MESSAGE_TYPE_1008 = 18,
    RTCM3_MESSAGE_TYPE_1014 = 19,
    RTCM3_MESSAGE_TYPE_1019 = 20,
    RTCM3_MESSAGE_TYPE_1020 = 21,
    RTCM3_MESSAGE_TYPE_1021 = 22,
    RTCM3_MESSAGE_TYPE_1022 = 23,
    RTCM3_LLH_RESIDUAL = 24,
    RTCM3_ENU_RESIDUAL = 25,
    RTCM3_MESSAGE_TYPE_1025 = 26,
    RTCM3_MESSAGE_TYPE_1026 = 27,
    RTCM3_MESSAGE_TYPE_1027 = 28,
    RTCM3_MESSAGE_TYPE_1029 = 29,
    RTCM3_MESSAGE_TYPE_1032 = 30,
    RTCM3_NETWORK_RTK_RESIDUAL = 31,
    RTCM3_MESSAGE_TYPE_1033 = 32,
    RTCM3_MESSAGE_TYPE_1042 = 33,
    RTCM3_MESSAGE_TYPE_1044 = 34,
    RTCM3_MESSAGE_TYPE_1045 = 35,
    RTCM3_MESSAGE_TYPE_1046 = 36,
    RTCM3_MESSAGE_TYPE_1230 = 37,
    RTCM3_VIREO_1 = 38,
    RTCM3_VIREO_2 = 39,
    RTCM3_BASIC_1 = 40,
    RTCM3_EXTENDED_1 = 41,
    RTCM3_BASIC_2 = 42,
    RTCM3_EXTENDED_2 = 43,
    RTCM3_MESSAGE_TYPE_1013 = 44,
    RTCM3_MESSAGE_TYPE_1015 = 45,
    RTCM3_MESSAGE_TYPE_1016 = 46,
    RTCM3_MESSAGE_TYPE_1017 = 47,
    RTCM3_MESSAGE_TYPE_1023 = 48,
    RTCM3_MESSAGE_TYPE_1024 = 49,
    RTCM3_MESSAGE_TYPE_1030 = 50,
    RTCM3_MESSAGE_TYPE_1031 = 51,
    RTCM3_MESSAGE_TYPE_1037 = 52,
    RTCM3_MESSAGE_TYPE_1038 = 53,
    RTCM3_MESSAGE_TYPE_1039 = 54,
    RTCM3_MESSAGE_TYPE_1071 = 55,
    RTCM3_MESSAGE_TYPE_1072 = 56,
    RTCM3_MESSAGE_TYPE_1073 = 57,
    RTCM3_MESSAGE_TYPE_1074 = 58,
    RTCM3_MESSAGE_TYPE_1075 = 59,
    RTCM3_MESSAGE_TYPE_1076 = 60,
    RTCM3_MESSAGE_TYPE_1077 = 61,
    RTCM3_MESSAGE_TYPE_1081 = 62,
    RTCM3_MESSAGE_TYPE_1082 = 63,
    RTCM3_MESSAGE_TYPE_1083 = 64,
    RTCM3_MESSAGE_TYPE_1084 = 65,
    RTCM3_MESSAGE_TYPE_1085 = 66,
    RTCM3_MESSAGE_TYPE_1086 = 67,
    RTCM3_MESSAGE_TYPE_1087 = 68,
    RTCM3_MESSAGE_TYPE_1091 = 69,
    RTCM3_MESSAGE_TYPE_1092 = 70,
    RTCM3_MESSAGE_TYPE_1093 = 71,
    RTCM3_MESSAGE_TYPE_1094 = 72,
    RTCM3_MESSAGE_TYPE_1095 = 73,
    RTCM3_MESSAGE_TYPE_1096 = 74,
    RTCM3_MESSAGE_TYPE_1097 = 75,
    RTCM3_MESSAGE_TYPE_1101 = 76,
    RTCM3_MESSAGE_TYPE_1102 = 77,
    RTCM3_MESSAGE_TYPE_1103 = 78,
    RTCM3_MESSAGE_TYPE_1104 = 79,
    RTCM3_MESSAGE_TYPE_1105 = 80,
    RTCM3_MESSAGE_TYPE_1106 = 81,
    RTCM3_MESSAGE_TYPE_1107 = 82,
    RTCM3_MESSAGE_TYPE_1111 = 83,
    RTCM3_MESSAGE_TYPE_1112 = 84,
    RTCM3_MESSAGE_TYPE_1113 = 85,
    RTCM3_MESSAGE_TYPE_1114 = 86,
    RTCM3_MESSAGE_TYPE_1115 = 87,
    RTCM3_MESSAGE_TYPE_1116 = 88,
    RTCM3_MESSAGE_TYPE_1117 = 89,
    RTCM3_MESSAGE_TYPE_1121 = 90,
    RTCM3_MESSAGE_TYPE_1122 = 91,
    RTCM3_MESSAGE_TYPE_1123 = 92,
    RTCM3_MESSAGE_TYPE_1124 = 93,
    RTCM3_MESSAGE_TYPE_1125 = 94,
    RTCM3_MESSAGE_TYPE_1126 = 95,
    RTCM3_MESSAGE_TYPE_1127 = 96,
    RTCM3_MESSAGE_TYPE_1001 = 97,
    RTCM3_MESSAGE_TYPE_1002 = 98,
    RTCM3_MESSAGE_TYPE_1003 = 99,
    RTCM3_MESSAGE_TYPE_1004 = 100,
    RTCM3_MESSAGE_TYPE_1009 = 101,
    RTCM3_MESSAGE_TYPE_1010 = 102,
    RTCM3_MESSAGE_TYPE_1011 = 103,
    RTCM3_MESSAGE_TYPE_1012 = 104,
};
inline constexpr std::uint32_t kRtcm3KindCount = 104;

// Guards of the fields that read an enclosing record (kelcg::ValueRef):
// the record carries the reference station id after its message number
// (kinds 15-18, 29, 30, 32, 37, 44, 55-104), or is an MSM (kinds 55-96).
inline constexpr std::uint8_t kRtcm3GuardSimpleHeader = 0x1;
inline constexpr std::uint8_t kRtcm3GuardMsmHeader = 0x2;

// Codes with a meaning of their own (the others name a record's field).
inline constexpr std::int32_t RTCM3_ERR_INVALID_CRC = -1;
inline constexpr std::int32_t RTCM3_ERR_INVALID_MESSAGE = -2084;
inline constexpr std::int32_t RTCM3_ERR_EOF = -2085;

// Decoder state: the enable bitmap (kind k: byte (k + 1) / 8, mask
// 0x80 >> (k mod 8); only the message kinds are used) and the message
// number of the last frame that no decoder took.
struct RTCM3State {
    std::uint8_t enable[14];
    std::uint16_t lastRejected;
};
static_assert(sizeof(RTCM3State) == 16, "RTCM3State is 16 bytes");

// Frame header of every message (RTCM 10403 transport layer, DF002) and
// the reference station id (DF003) that follows it in the simple-header
// messages.
#define RTCM3_SIMPLE_HEADER       \
    std::uint8_t PREAMBLE;        \
    std::uint8_t RESERVED;        \
    std::uint16_t MESSAGE_LENGTH; \
    std::uint16_t MESSAGE_NUMBER; \
    std::uint16_t REFERENCE_STATION_ID

// Stationary antenna reference point (1005 and 1006; DF021-DF027, DF141,
// DF142, DF364), ECEF in 0.0001 m.
#define RTCM3_ARP_FIELDS                               \
    std::uint8_t ITRF_REALIZATION_YEAR;                \
    std::uint8_t GPS_INDICATOR;                        \
    std::uint8_t GLONASS_INDICATOR;                    \
    std::uint8_t GALILEO_INDICATOR;                    \
    std::uint8_t REFERENCE_STATION_INDICATOR;          \
    std::int64_t ECEF_X;                               \
    std::uint8_t SINGLE_RECEIVER_OSCILLATOR_INDICATOR; \
    std::uint8_t RESERVED1;                            \
    std::int64_t ECEF_Y;                               \
    std::uint8_t QUARTER_CYCLE_INDICATOR;              \
    std::int64_t ECEF_Z

// Antenna descriptor and setup id (DF029-DF031): counter, characters.
#define RTCM3_ANTENNA_DESCRIPTOR_FIELDS \
    std::uint8_t N;                     \
    char ANTENNA_DESCRIPTOR[32];        \
    std::uint8_t ANTENNA_SETUP_ID

// Antenna serial number (DF032, DF033).
#define RTCM3_ANTENNA_SERIAL_FIELDS \
    std::uint8_t M;                 \
    char ANTENNA_SERIAL_NUMBER[32]

struct RTCM3_MT1005 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    RTCM3_ARP_FIELDS;
    std::uint8_t CRC[3];
};

struct RTCM3_MT1006 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    RTCM3_ARP_FIELDS;
    std::uint16_t HEIGHT;  // DF028, antenna height, 0.0001 m
    std::uint8_t CRC[3];
};

struct RTCM3_MT1007 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    RTCM3_ANTENNA_DESCRIPTOR_FIELDS;
    std::uint8_t CRC[3];
};

struct RTCM3_MT1008 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    RTCM3_ANTENNA_DESCRIPTOR_FIELDS;
    RTCM3_ANTENNA_SERIAL_FIELDS;
    std::uint8_t CRC[3];
};

// Receiver and antenna descriptors (DF227-DF232 after the antenna fields).
struct RTCM3_MT1033 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    RTCM3_ANTENNA_DESCRIPTOR_FIELDS;
    RTCM3_ANTENNA_SERIAL_FIELDS;
    std::uint8_t I;
    char RECEIVER_DESCRIPTOR[32];
    std::uint8_t J;
    char RECEIVER_FIRMWARE_VERSION[32];
    std::uint8_t K;
    char RECEIVER_SERIAL_NUMBER[32];
    std::uint8_t CRC[3];
};

// One announced message of 1013 (DF055-DF057).
struct RTCM3_Announcement {
    kelcg_header header;
    std::uint16_t MESSAGE_ID;
    std::uint8_t SYNC_FLAG;
    std::uint16_t TRANSMISSION_INTERVAL;  // 0.1 s
};

// System parameters (DF051-DF054).
struct RTCM3_MT1013 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    std::uint16_t MJD_NUMBER;      // modified Julian day
    std::uint32_t SECONDS_OF_DAY;  // UTC
    std::uint8_t NO_OF_ANNOUNCEMENTS;
    std::uint8_t LEAP_SECONDS;  // GPS-UTC
    RTCM3_Announcement ANNOUNCEMENTS[31];
    std::uint8_t CRC[3];
};

// Unicode text string (DF051, DF052, DF138-DF140); no terminating zero.
struct RTCM3_MT1029 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    std::uint16_t MJD_NUMBER;
    std::uint32_t SECONDS_OF_DAY;
    std::uint8_t NUMBER_OF_CHARACTERS_TO_FOLLOW;
    std::uint8_t NUMBER_OF_UTF_8_CODE_UNITS;
    std::uint8_t UTF_8_CHARACTER_CODE_UNITS[255];
    std::uint8_t CRC[3];
};

// GLONASS L1 and L2 code-phase biases (DF421-DF426), 0.02 m; a bias whose
// mask bit (L1 C/A 8, L1 P 4, L2 C/A 2, L2 P 1) is clear is not written.
struct RTCM3_MT1230 {
    kelcg_header header;
    RTCM3_SIMPLE_HEADER;
    std::uint8_t GLONASS_CODE_PHASE_BIAS_INDICATOR;
    std::uint8_t RESERVED1;
    std::uint8_t GLONASS_FDMA_SIGNALS_MASK;
    std::int16_t GLONASS_L1_C_A_CODE_PHASE_BIAS;
    std::int16_t GLONASS_L1_P_CODE_PHASE_BIAS;
    std::int16_t GLONASS_L2_C_A_CODE_PHASE_BIAS;
    std::int16_t GLONASS_L2_P_CODE_PHASE_BIAS;
    std::uint8_t CRC[3];
};

// Output of RTCM3_decode and payload of the class 11 messages: the record of
// the decoded kind (header.kind).
union RTCM3_Record {
    kelcg_header header;
    RTCM3_MT1005 mt1005;
    RTCM3_MT1006 mt1006;
    RTCM3_MT1007 mt1007;
    RTCM3_MT1008 mt1008;
    RTCM3_MT1013 mt1013;
    RTCM3_MT1029 mt1029;
    RTCM3_MT1033 mt1033;
    RTCM3_MT1230 mt1230;
    RTCM3_ObservationMessage observation;  // 1001-1004, 1009-1012
    RTCM3_MsmMessage msm;                  // 1071-1127
    // Network RTK, ephemerides and 4089.
    RTCM3_NetworkAuxStationMessage mt1014;
    RTCM3_IonosphericCorrectionMessage ionosphericCorrections;  // 1015, 1037
    RTCM3_GeometricCorrectionMessage geometricCorrections;      // 1016, 1038
    RTCM3_CombinedCorrectionMessage combinedCorrections;        // 1017, 1039
    RTCM3_NetworkResidualMessage residuals;                     // 1030, 1031
    RTCM3_PhysicalStationPositionMessage mt1032;
    RTCM3_GpsEphemerisMessage mt1019;
    RTCM3_GlonassEphemerisMessage mt1020;
    RTCM3_BdsEphemerisMessage mt1042;
    RTCM3_QzssEphemerisMessage mt1044;
    RTCM3_GalileoFnavEphemerisMessage mt1045;
    RTCM3_GalileoInavEphemerisMessage mt1046;
    VIREO_1 vireo1;
    VIREO_2 vireo2;
    // Coordinate transformation.
    RTCM3_HelmertTransformationMessage mt1021;
    RTCM3_MolodenskiBadekasTransformationMessage mt1022;
    RTCM3_EllipsoidalGridResidualMessage mt1023;
    RTCM3_PlaneGridResidualMessage mt1024;
    RTCM3_ProjectionMessage mt1025;
    RTCM3_LambertProjectionMessage mt1026;
    RTCM3_ObliqueMercatorProjectionMessage mt1027;
};
static_assert(sizeof(RTCM3_Record) <= Kel::Nav::kMessagePayloadSize,
              "every RTCM 3 record fits the payload of a message");

// The codec's tables.
extern const kelcg::Codec kRtcm3Codec;

// One whole frame (bit 0 = the most significant bit of byte 0; only the low
// 16 bits of length are used) into out, a buffer of sizeof(RTCM3_Record)
// bytes at any alignment: bits consumed (CRC and padding included), or a
// negative code. With a state, a kind whose enable bit is clear gives its
// DISABLED code, and a frame no decoder takes leaves its message number in
// lastRejected (0 for a frame under 5 bytes).
std::int32_t RTCM3_decode(RTCM3State* state, const std::uint8_t* data, std::int32_t length, void* out);

// Name of a code; never null, "???" for a code the codec lacks.
const char* RTCM3_errorName(std::int32_t code);

// Every message kind enabled, the sub-record bits and lastRejected 0.
RTCM3State* RTCM3_initState(RTCM3State* state);

// The enable test of the stores: the bit of kind in the bitmap.
bool RTCM3_isEnabled(const RTCM3State* state, std::uint32_t kind);

// One decoder per message: (state, passed on; data; length in bytes; in/out
// bit cursor; father record or null; size limit in bits or 0; record) ->
// bits consumed or a negative code.
#define RTCM3_DECLARE_DECODER(name, Record)                                              \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record)
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1005, RTCM3_MT1005);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1006, RTCM3_MT1006);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1007, RTCM3_MT1007);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1008, RTCM3_MT1008);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1013, RTCM3_MT1013);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1029, RTCM3_MT1029);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1033, RTCM3_MT1033);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1230, RTCM3_MT1230);
// Network RTK messages and their entries.
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1014, RTCM3_NetworkAuxStationMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1015, RTCM3_IonosphericCorrectionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1016, RTCM3_GeometricCorrectionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1017, RTCM3_CombinedCorrectionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1030, RTCM3_NetworkResidualMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1031, RTCM3_NetworkResidualMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1032, RTCM3_PhysicalStationPositionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1037, RTCM3_IonosphericCorrectionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1038, RTCM3_GeometricCorrectionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1039, RTCM3_CombinedCorrectionMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeIonosphericCorrectionDifference, RTCM3_IonosphericCorrectionDifference);
RTCM3_DECLARE_DECODER(RTCM3_decodeGeometricCorrectionDifference, RTCM3_GeometricCorrectionDifference);
RTCM3_DECLARE_DECODER(RTCM3_decodeCombinedCorrectionDifference, RTCM3_CombinedCorrectionDifference);
RTCM3_DECLARE_DECODER(RTCM3_decodeNetworkRtkResidual, RTCM3_NetworkRtkResidual);
// Ephemerides.
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1019, RTCM3_GpsEphemerisMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1020, RTCM3_GlonassEphemerisMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1042, RTCM3_BdsEphemerisMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1044, RTCM3_QzssEphemerisMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1045, RTCM3_GalileoFnavEphemerisMessage);
RTCM3_DECLARE_DECODER(RTCM3_decodeMT1046, RTCM3_GalileoInavEphemerisMessage);
// 4089, sub-types 1 and 2.
RTCM3_DECLARE_DECODER(RTCM3_decodeVIREO1, VIREO_1);
RTCM3_DECLARE_DECODER(RTCM3_decodeVIREO2, VIREO_2);
#undef RTCM3_DECLARE_DECODER
