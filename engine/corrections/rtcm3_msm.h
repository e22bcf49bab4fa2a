// Decoders of the RTCM 3 MSM1-MSM7 messages 1071-1077, 1081-1087, 1091-1097,
// 1101-1107, 1111-1117 and 1121-1127 and of their two shared sub-records,
// with the record-decoder arguments of the codec (rtcm3_codec.h): (state,
// passed on; data; length in bytes; in/out bit cursor; father record or
// null; size limit in bits or 0; record) -> bits consumed or a negative
// code. Every decoder takes its field choices from the message number it
// reads, not from its own type.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm3_codec.h"

#define RTCM3_DECLARE_MSM_DECODER(name, Record)                                          \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record)
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1071, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1072, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1073, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1074, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1075, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1076, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1077, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1081, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1082, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1083, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1084, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1085, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1086, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1087, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1091, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1092, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1093, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1094, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1095, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1096, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1097, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1101, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1102, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1103, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1104, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1105, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1106, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1107, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1111, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1112, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1113, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1114, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1115, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1116, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1117, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1121, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1122, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1123, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1124, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1125, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1126, RTCM3_MsmMessage);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMT1127, RTCM3_MsmMessage);
// The per-satellite and per-cell arrays; the father is the MSM record whose
// header and masks are decoded (a null father, or a father of another kind,
// ends the process).
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMsmSatelliteData, RTCM3_MsmSatelliteData);
RTCM3_DECLARE_MSM_DECODER(RTCM3_decodeMsmSignalData, RTCM3_MsmSignalData);
#undef RTCM3_DECLARE_MSM_DECODER
