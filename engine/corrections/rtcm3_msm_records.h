// Records of the RTCM 3 Multiple Signal Messages MSM1-MSM7 (RTCM 10403:
// 1071-1077 GPS, 1081-1087 GLONASS, 1091-1097 Galileo, 1101-1107 SBAS,
// 1111-1117 QZSS, 1121-1127 BeiDou), raw wire integers. One record serves
// the 42 types: the decoded message number selects the fields. Satellite
// arrays are indexed by the rank of the satellite's bit in the satellite
// mask, signal arrays by the rank of the cell's bit among the ones of the
// cell mask; cell-mask bit i x NR_OF_SIGNALS + j belongs to satellite i and
// signal j. Entries past the counts, and fields the subtype lacks, keep
// what the buffer held.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_runtime.h"

inline constexpr unsigned kRtcm3MsmCapacity = 64;  // satellites, cells and cell-mask bits

// Per satellite (DF397, DF398, DF399, the extended information, DF419).
struct RTCM3_MsmSatelliteData {
    kelcg_header header;
    std::uint8_t SATELLITE_ROUGH_RANGE_INTEGER_MS[kRtcm3MsmCapacity];            // 8, MSM4-7
    std::uint8_t EXTENDED_SATELLITE_INFORMATION[kRtcm3MsmCapacity];              // 4, MSM5/7 but GLONASS
    std::uint8_t GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER[kRtcm3MsmCapacity];  // 4, 1085 and 1087
    std::uint16_t SATELLITE_ROUGH_RANGE_MOD_1MS[kRtcm3MsmCapacity];              // 10, all
    std::int16_t SATELLITE_ROUGH_PHASERANGERATE[kRtcm3MsmCapacity];              // 14, MSM5 and MSM7
};

// Per cell (DF400-DF408, DF420, DF404).
struct RTCM3_MsmSignalData {
    kelcg_header header;
    std::int16_t FINE_PSEUDORANGE[kRtcm3MsmCapacity];                                     // 15, MSM1, 3, 4, 5
    std::int32_t FINE_PHASERANGE[kRtcm3MsmCapacity];                                      // 22, MSM2-5
    std::uint8_t PHASERANGE_LOCK_TIME_INDICATOR[kRtcm3MsmCapacity];                       // 4, MSM2-5
    std::int32_t FINE_PSEUDORANGE_EXTENDED_RESOLUTION[kRtcm3MsmCapacity];                 // 20, MSM6, 7
    std::int32_t FINE_PHASERANGE_EXTENDED_RESOLUTION[kRtcm3MsmCapacity];                  // 24, MSM6, 7
    std::uint16_t PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION[kRtcm3MsmCapacity];  // 10, MSM6, 7
    std::uint8_t HALFCYCLE_AMBIGUITY_INDICATOR[kRtcm3MsmCapacity];                        // 1, MSM2-7
    std::uint8_t CNR[kRtcm3MsmCapacity];                                                  // 6, MSM4, 5
    std::uint16_t CNR_EXTENDED_RESOLUTION[kRtcm3MsmCapacity];                             // 10, MSM6, 7
    std::int16_t FINE_PHASERANGERATE[kRtcm3MsmCapacity];                                  // 15, MSM5, 7
};

struct RTCM3_MsmMessage {
    kelcg_header header;
    std::uint8_t PREAMBLE;
    std::uint8_t RESERVED;
    std::uint16_t MESSAGE_LENGTH;
    std::uint16_t MESSAGE_NUMBER;
    std::uint16_t REFERENCE_STATION_ID;
    std::uint8_t DAY_OF_WEEK;                   // 3, 1081-1087 only (DF416)
    std::uint32_t EPOCH_TIME;                   // 30: time of week in ms / 27: GLONASS time of day in ms
    std::uint8_t MULTIPLE_MESSAGE_FLAG;         // DF393
    std::uint8_t IODS;                          // DF409, 3
    std::uint8_t RESERVED1;                     // 7
    std::uint8_t CLOCK_STEERING_INDICATOR;      // DF411, 2
    std::uint8_t EXTERNAL_CLOCK_INDICATOR;      // DF412, 2
    std::uint8_t SMOOTHING_INDICATOR;           // DF417
    std::uint8_t SMOOTHING_INTERVAL;            // DF418, 3
    std::uint64_t SATELLITE_MASK;               // DF394: satellite 1 is bit 63
    std::uint32_t SIGNAL_MASK;                  // DF395: signal 1 is bit 31
    std::uint8_t CELL_MASK[kRtcm3MsmCapacity];  // DF396, one byte (0 or 1) per bit in wire order
    std::uint8_t NR_OF_SATELLITES;              // set bits of SATELLITE_MASK
    std::uint8_t NR_OF_SIGNALS;                 // set bits of SIGNAL_MASK
    std::uint8_t NR_OF_CELLS;                   // ones among the cell-mask bits
    std::uint8_t NR_OF_CELL_MASK_BITS;          // NR_OF_SATELLITES x NR_OF_SIGNALS
    RTCM3_MsmSatelliteData MSM_SATELLITE_DATA;
    RTCM3_MsmSignalData MSM_SIGNAL_DATA;
    std::uint8_t CRC[3];
};
