// Records of the RTCM 3 legacy observation messages (RTCM 10403: GPS 1001-
// 1004, GLONASS 1009-1012), raw wire integers. One message record serves
// the eight types; its satellite entries are of the type's entry kind, each
// built from the sub-records of the L1 (reference signal) and L2 (delta to
// L1) data. Widths in bits: GPS / GLONASS where they differ.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_runtime.h"

// L1 data (DF009-DF013 / DF038-DF043).
struct RTCM3_RefSigBasic {
    kelcg_header header;
    std::uint8_t SATELLITE_ID;                // 6
    std::uint8_t CODE_INDICATOR;              // 1
    std::uint8_t FREQUENCY_NUMBER;            // 5, GLONASS only: channel + 7
    std::uint32_t PSEUDORANGE;                // 24 / 25, 0.02 m modulo the ambiguity
    std::int32_t PHASERANGE_MIN_PSEUDORANGE;  // 20, 0.0005 m
    std::uint8_t LOCK_TIME_INDICATOR;         // 7
};

// Extended L1 data (DF014, DF015 / DF044, DF045).
struct RTCM3_RefSigExtended {
    kelcg_header header;
    std::uint8_t MODULUS_AMBIGUITY;  // 8 / 7: 299,792.458 m / 599,584.916 m
    std::uint8_t CNR;                // 8, 0.25 dB-Hz
};

// L2 data relative to L1 (DF016-DF019 / DF046-DF049).
struct RTCM3_DeltaSigBasic {
    kelcg_header header;
    std::uint8_t CODE_INDICATOR;               // 2
    std::int16_t PSEUDORANGE_MIN_PSEUDORANGE;  // 14, 0.02 m
    std::int32_t PHASERANGE_MIN_PSEUDORANGE;   // 20, 0.0005 m
    std::uint8_t LOCK_TIME_INDICATOR;          // 7
};

// Extended L2 data (DF020 / DF050).
struct RTCM3_DeltaSigExtended {
    kelcg_header header;
    std::uint8_t CNR;  // 8, 0.25 dB-Hz
};

// Satellite entries: 1001/1009, 1002/1010, 1003/1011, 1004/1012.
struct RTCM3_Basic1 {
    kelcg_header header;
    RTCM3_RefSigBasic REFSIG_BASIC;
};
struct RTCM3_Extended1 {
    kelcg_header header;
    RTCM3_RefSigBasic REFSIG_BASIC;
    RTCM3_RefSigExtended REFSIG_EXTENDED;
};
struct RTCM3_Basic2 {
    kelcg_header header;
    RTCM3_RefSigBasic REFSIG_BASIC;
    RTCM3_DeltaSigBasic DELTASIG_BASIC;
};
struct RTCM3_Extended2 {
    kelcg_header header;
    RTCM3_RefSigBasic REFSIG_BASIC;
    RTCM3_RefSigExtended REFSIG_EXTENDED;
    RTCM3_DeltaSigBasic DELTASIG_BASIC;
    RTCM3_DeltaSigExtended DELTASIG_EXTENDED;
};

inline constexpr unsigned kRtcm3MaxObservationSatellites = 31;  // the 5-bit DF006 / DF035

// 1001-1004 and 1009-1012 (DF002-DF008 / DF034-DF037 header).
struct RTCM3_ObservationMessage {
    kelcg_header header;
    std::uint8_t PREAMBLE;
    std::uint8_t RESERVED;
    std::uint16_t MESSAGE_LENGTH;
    std::uint16_t MESSAGE_NUMBER;
    std::uint16_t REFERENCE_STATION_ID;
    std::uint32_t EPOCH_TIME;  // 30: GPS time of week in ms / 27: GLONASS time of day in ms
    std::uint8_t SYNC_FLAG;
    std::uint8_t NR_OF_SATELLITES;  // 5
    std::uint8_t SMOOTHING_INDICATOR;
    std::uint8_t SMOOTHING_INTERVAL;  // 3
    union {
        RTCM3_Basic1 L1_BASIC[kRtcm3MaxObservationSatellites];
        RTCM3_Extended1 L1_EXTENDED[kRtcm3MaxObservationSatellites];
        RTCM3_Basic2 L1_L2_BASIC[kRtcm3MaxObservationSatellites];
        RTCM3_Extended2 L1_L2_EXTENDED[kRtcm3MaxObservationSatellites];
    };
    std::uint8_t CRC[3];
};
