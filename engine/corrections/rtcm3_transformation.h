// Decoders of the RTCM 3 coordinate-transformation messages 1021-1027, with
// the record-decoder arguments of the codec (rtcm3_codec.h): (state, passed
// on; data; length in bytes; in/out bit cursor; father record or null; size
// limit in bits or 0; record) -> bits consumed or a negative code. The grid
// points of 1023 and 1024 are read in place by their message's decoder.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm3_codec.h"

#define RTCM3_DECLARE_TRANSFORMATION_DECODER(name, Record)                               \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record)
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1021, RTCM3_HelmertTransformationMessage);
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1022, RTCM3_MolodenskiBadekasTransformationMessage);
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1023, RTCM3_EllipsoidalGridResidualMessage);
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1024, RTCM3_PlaneGridResidualMessage);
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1025, RTCM3_ProjectionMessage);
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1026, RTCM3_LambertProjectionMessage);
RTCM3_DECLARE_TRANSFORMATION_DECODER(RTCM3_decodeMT1027, RTCM3_ObliqueMercatorProjectionMessage);
#undef RTCM3_DECLARE_TRANSFORMATION_DECODER
