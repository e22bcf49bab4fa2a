// The two header words shared by every RTCM 2 message record.
#pragma once

#include <cstdint>

// The two header words of every message (RTCM 10402.3 section 4.3.1):
// preamble 0x66, type, station id, modified Z-count (0.6 s), sequence
// number, N = number of data words that follow, station health.
#define RTCM2_HEADER                    \
    std::uint8_t PREAMBLE;              \
    std::uint8_t MESSAGE_TYPE;          \
    std::uint16_t REFERENCE_STATION_ID; \
    std::uint16_t MODIFIED_Z_COUNT;     \
    std::uint8_t SEQUENCE_NO;           \
    std::uint8_t NO_OF_DATA_WORDS;      \
    std::uint8_t STATION_HEALTH
