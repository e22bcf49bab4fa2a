// Records of the variant correction messages carried in the RTCM 2 framing
// (types 38-57): raw wire integers, scaled by the correction-set store.
// Every message record holds kelcg_header, the two RTCM 2 header words, a
// count of entries derived from N (for 56 and 57 from the satellite bitmap)
// and the entry array; values are stored in the smallest of 8, 16, 32 or 64
// bits that holds them (signed fields sign-extended). The counts keep the
// arithmetic width of the wire layout: a count from N wraps when the data
// words are shorter than the fixed fields, and the capacity bounds it.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm2_header.h"
#include "engine/runtime/kelcg_runtime.h"

// --- entries -------------------------------------------------------------------

// GPS orbit correction of types 46 and 50 (60 bits).
struct RTCM2_Jpl46 {
    kelcg_header header;
    std::uint8_t IODE;
    std::uint8_t SF;  // 1 = coarse scale
    std::int16_t DELTA_X;
    std::int16_t DELTA_Y;
    std::int16_t DELTA_Z;
    std::int8_t ROC_X;
    std::int8_t ROC_Y;
    std::int8_t ROC_Z;
};

// GPS clock correction of type 47 (20 bits).
struct RTCM2_Jpl47 {
    kelcg_header header;
    std::uint8_t IODE;
    std::uint8_t SF;
    std::int16_t DELTA_T;
};

// GLONASS orbit correction of types 38 and 48 (65 bits).
struct RTCM2_Jpl48 {
    kelcg_header header;
    std::uint8_t TB;
    std::int16_t DELTA_X;
    std::int16_t DELTA_Y;
    std::int16_t DELTA_Z;
    std::int8_t ROC_X;
    std::int8_t ROC_Y;
    std::int8_t ROC_Z;
    std::uint8_t SF;
};

// GLONASS clock correction of type 49 (21 bits).
struct RTCM2_Jpl49 {
    kelcg_header header;
    std::uint8_t TB;
    std::int16_t DELTA_T;
    std::uint8_t SF;
};

// Clock of type 39 (18 bits).
struct RTCM2_Ocds39 {
    kelcg_header header;
    std::uint32_t CLOCK;
};

// Wide-lane bias of type 40 (16 bits).
struct RTCM2_Ocds40 {
    kelcg_header header;
    std::uint16_t WL_BIAS;
};

// Clock of type 51 (16 bits).
struct RTCM2_Ocds51 {
    kelcg_header header;
    std::uint16_t CLOCK;
};

// Clock partial of type 52 (9 bits).
struct RTCM2_Ocds52 {
    kelcg_header header;
    std::int16_t CLOCK_PARTIAL;
};

// Code bias of type 53 (12 bits).
struct RTCM2_Ocds53 {
    kelcg_header header;
    std::int16_t CODE_BIAS;
};

// Phase bias and its jump counter of type 54 (15 bits).
struct RTCM2_Ocds54 {
    kelcg_header header;
    std::int16_t PHASE_BIAS;
    std::uint8_t JUMP_COUNTER;
};

// Orbit refinement of type 55: six 3-bit steps (18 bits).
struct RTCM2_Ocds55 {
    kelcg_header header;
    std::int8_t DELTA_X_REFINEMENT;
    std::int8_t DELTA_Y_REFINEMENT;
    std::int8_t DELTA_Z_REFINEMENT;
    std::int8_t ROC_X_REFINEMENT;
    std::int8_t ROC_Y_REFINEMENT;
    std::int8_t ROC_Z_REFINEMENT;
};

// Orbit correction of type 56 (80 bits).
struct RTCM2_Ocds56 {
    kelcg_header header;
    std::uint8_t SFO;
    std::uint16_t IODE;
    std::int16_t DELTA_X;
    std::int16_t DELTA_Y;
    std::int16_t DELTA_Z;
    std::int16_t ROC_X;
    std::int16_t ROC_Y;
    std::int16_t ROC_Z;
};

// Clock of type 57 (16 bits).
struct RTCM2_Ocds57 {
    kelcg_header header;
    std::uint16_t CLOCK;
};

// Orbit and clock correction of type 44, satellite named in the entry (60 bits).
struct RTCM2_WaCorrection {
    kelcg_header header;
    std::uint8_t IODE;
    std::int16_t DELTA_X;
    std::uint8_t PRN;  // 0 stands for 32
    std::uint8_t SFO;  // orbit scale: 1 = coarse
    std::int16_t DELTA_Y;
    std::uint8_t SFC;  // clock scale: 1 = coarse
    std::int16_t DELTA_Z;
    std::int16_t DELTA_T;
};

// --- messages --------------------------------------------------------------------

// Types 38-51 except 44: version, source (the data-set key), spare and the
// satellite bitmap (24-bit GLONASS slots or 32-bit GPS PRNs, most
// significant bit first), then the entries.
template <class Count, class Spare, class Entry, unsigned Capacity>
struct RTCM2_Rtcmv {
    kelcg_header header;
    RTCM2_HEADER;
    Count NO_OF_ENTRIES;
    std::uint8_t VERSION;
    std::uint8_t SOURCE;
    Spare SPARE;
    std::uint32_t BITMAP;
    Entry CORRECTIONS[Capacity];
};
using RTCM2_MT38 = RTCM2_Rtcmv<std::uint16_t, std::uint8_t, RTCM2_Jpl48, 8>;
using RTCM2_MT39 = RTCM2_Rtcmv<std::uint8_t, std::uint32_t, RTCM2_Ocds39, 24>;
using RTCM2_MT40 = RTCM2_Rtcmv<std::uint8_t, std::uint32_t, RTCM2_Ocds40, 24>;
using RTCM2_MT46 = RTCM2_Rtcmv<std::uint8_t, std::uint16_t, RTCM2_Jpl46, 8>;
using RTCM2_MT47 = RTCM2_Rtcmv<std::uint8_t, std::uint16_t, RTCM2_Jpl47, 32>;
using RTCM2_MT48 = RTCM2_Rtcmv<std::uint16_t, std::uint8_t, RTCM2_Jpl48, 8>;
using RTCM2_MT49 = RTCM2_Rtcmv<std::uint16_t, std::uint8_t, RTCM2_Jpl49, 24>;
using RTCM2_MT50 = RTCM2_Rtcmv<std::uint8_t, std::uint16_t, RTCM2_Jpl46, 8>;
using RTCM2_MT51 = RTCM2_Rtcmv<std::uint16_t, std::uint8_t, RTCM2_Ocds51, 32>;

// Type 44: the flag is bit 2 (the top bit) of STATION_HEALTH, the data-set
// key of the message.
struct RTCM2_MT44 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t HEALTH_FLAG;
    std::uint8_t NO_OF_ENTRIES;
    RTCM2_WaCorrection CORRECTIONS[12];
};

// Type 52: clock partials of the constellation for a base message.
struct RTCM2_MT52 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint16_t NO_OF_ENTRIES;
    std::uint8_t CONSTELLATION;
    std::uint8_t BASE_MESSAGE_TYPE;
    std::uint8_t BASE_MESSAGE_TIME;
    RTCM2_Ocds52 CLOCK_PARTIAL[35];
};

// Type 53: code biases of the satellites of a 35-bit bitmap.
struct RTCM2_MT53 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint16_t NO_OF_ENTRIES;
    std::uint8_t SOURCE;
    std::uint8_t CONSTELLATION;
    std::uint8_t TRACKING_MODE;
    std::uint64_t PRN_BITMAP;
    RTCM2_Ocds53 CODE_BIAS[35];
};

// Type 54: phase biases of the satellites of a 35-bit bitmap.
struct RTCM2_MT54 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint16_t NO_OF_ENTRIES;
    std::uint8_t SOURCE;
    std::uint8_t CONSTELLATION;
    std::uint8_t TRACKING_MODE;
    std::uint64_t PRN_BITMAP;
    std::uint64_t INTEGER_BITMAP;
    RTCM2_Ocds54 PHASE_BIAS[35];
};

// Type 55: orbit refinements.
struct RTCM2_MT55 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint16_t NO_OF_ENTRIES;
    RTCM2_Ocds55 REFINEMENTS[8];
};

// Types 56 and 57: one entry per set bit of SVID_BITMAP.
template <class Entry, unsigned Capacity>
struct RTCM2_RtcmvSvid {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t SOURCE;
    std::uint8_t CONSTELLATION;
    std::uint8_t LENGTH;
    std::uint32_t SVID_BITMAP;
    std::uint8_t NO_OF_ENTRIES;
    Entry CORRECTIONS[Capacity];
};
using RTCM2_MT56 = RTCM2_RtcmvSvid<RTCM2_Ocds56, 8>;
using RTCM2_MT57 = RTCM2_RtcmvSvid<RTCM2_Ocds57, 32>;
