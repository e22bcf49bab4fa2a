// Records of the RTCM 3 network RTK messages (RTCM 10403 section 3.5.6-3.5.8):
// 1014 network auxiliary station data, 1015-1017 GPS and 1037-1039 GLONASS
// ionospheric, geometric and combined correction differences, 1030/1031
// network RTK residuals and 1032 physical reference station position. Raw
// wire integers in the units of the standard; the stores scale them.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_runtime.h"

// Transport header and message number (DF002) of the messages that carry
// no reference station id right after it.
#define RTCM3_FRAME_FIELDS        \
    std::uint8_t PREAMBLE;        \
    std::uint8_t RESERVED;        \
    std::uint16_t MESSAGE_LENGTH; \
    std::uint16_t MESSAGE_NUMBER

// Capacities of the repeated blocks: the largest counts the wire carries.
inline constexpr unsigned kRtcm3NetworkCorrectionCapacity = 15;  // 4-bit DF006
inline constexpr unsigned kRtcm3NetworkResidualCapacity = 31;    // 5-bit DF006 of 1030/1031

// 1014 (DF059-DF065): one auxiliary station relative to the master.
struct RTCM3_NetworkAuxStationMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint8_t NETWORK_ID;
    std::uint8_t SUBNETWORK_ID;
    std::uint8_t NR_OF_STATIONS;
    std::uint16_t MASTER_ID;
    std::uint16_t AUXILIARY_ID;
    std::int32_t DELTA_LATITUDE;   // 25e-6 arc-seconds
    std::int32_t DELTA_LONGITUDE;  // 25e-6 arc-seconds
    std::int32_t DELTA_HEIGHT;     // 1 mm
    std::uint8_t CRC[3];
};

// Entries of 1015/1037 (DF068-DF071, DF069), 1016/1038 (with DF070, DF071)
// and 1017/1039 (both differences), 0.5 mm.
struct RTCM3_IonosphericCorrectionDifference {
    kelcg_header header;
    std::uint8_t SATELLITE_ID;
    std::uint8_t AMBIGUITY_STATUS_FLAG;
    std::uint8_t NON_SYNC_COUNT;
    std::int32_t IONOSPHERIC_CORRECTION_DIFFERENCE;
};

struct RTCM3_GeometricCorrectionDifference {
    kelcg_header header;
    std::uint8_t SATELLITE_ID;
    std::uint8_t AMBIGUITY_STATUS_FLAG;
    std::uint8_t NON_SYNC_COUNT;
    std::int32_t GEOMETRIC_CORRECTION_DIFFERENCE;
    std::uint8_t IODE;
};

struct RTCM3_CombinedCorrectionDifference {
    kelcg_header header;
    std::uint8_t SATELLITE_ID;
    std::uint8_t AMBIGUITY_STATUS_FLAG;
    std::uint8_t NON_SYNC_COUNT;
    std::int32_t GEOMETRIC_CORRECTION_DIFFERENCE;
    std::uint8_t IODE;
    std::int32_t IONOSPHERIC_CORRECTION_DIFFERENCE;
};

// Header of the six correction-difference messages (DF059, DF072, DF065 or
// DF233, DF066, DF060, DF058, DF067); EPOCH_TIME is 23 bits for GPS, 20 for
// GLONASS.
#define RTCM3_NETWORK_CORRECTION_HEADER      \
    kelcg_header header;                     \
    RTCM3_FRAME_FIELDS;                      \
    std::uint8_t NETWORK_ID;                 \
    std::uint8_t SUBNETWORK_ID;              \
    std::uint32_t EPOCH_TIME;                \
    std::uint8_t MULTIPLE_MESSAGE_INDICATOR; \
    std::uint16_t MASTER_ID;                 \
    std::uint16_t AUXILIARY_ID;              \
    std::uint8_t NR_OF_SATS

struct RTCM3_IonosphericCorrectionMessage {
    RTCM3_NETWORK_CORRECTION_HEADER;
    RTCM3_IonosphericCorrectionDifference CORRECTIONS[kRtcm3NetworkCorrectionCapacity];
    std::uint8_t CRC[3];
};

struct RTCM3_GeometricCorrectionMessage {
    RTCM3_NETWORK_CORRECTION_HEADER;
    RTCM3_GeometricCorrectionDifference CORRECTIONS[kRtcm3NetworkCorrectionCapacity];
    std::uint8_t CRC[3];
};

struct RTCM3_CombinedCorrectionMessage {
    RTCM3_NETWORK_CORRECTION_HEADER;
    RTCM3_CombinedCorrectionDifference CORRECTIONS[kRtcm3NetworkCorrectionCapacity];
    std::uint8_t CRC[3];
};

#undef RTCM3_NETWORK_CORRECTION_HEADER

// One satellite of 1030/1031 (DF218-DF223): residual error statistics.
struct RTCM3_NetworkRtkResidual {
    kelcg_header header;
    std::uint8_t SATELLITE_ID;
    std::uint8_t S_OC;
    std::uint16_t S_OD;
    std::uint8_t S_OH;
    std::uint16_t S_IC;
    std::uint16_t S_ID;
};

// 1030 (GPS epoch time, 20 bits) and 1031 (GLONASS, 17 bits).
struct RTCM3_NetworkResidualMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint32_t EPOCH_TIME;
    std::uint16_t REFERENCE_STATION_ID;
    std::uint8_t N_REFS;
    std::uint8_t NR_OF_SATELLITES;
    RTCM3_NetworkRtkResidual RESIDUALS[kRtcm3NetworkResidualCapacity];
    std::uint8_t CRC[3];
};

// 1032 (DF003, DF226, DF021, DF025-DF027): ECEF in 0.0001 m.
struct RTCM3_PhysicalStationPositionMessage {
    kelcg_header header;
    RTCM3_FRAME_FIELDS;
    std::uint16_t REFERENCE_STATION_ID;
    std::uint16_t PHYSICAL_REFERENCE_STATION_ID;
    std::uint8_t ITRF_REALIZATION_YEAR;
    std::int64_t ECEF_X;
    std::int64_t ECEF_Y;
    std::int64_t ECEF_Z;
    std::uint8_t CRC[3];
};
