// Decoders of the RTCM 3 coordinate-transformation messages 1021-1027 on
// the codec engine and the tables of rtcm3_transformation_table.h.
#include "engine/corrections/rtcm3_transformation.h"

namespace {

std::uint8_t* stateBytes(RTCM3State* state) { return state != nullptr ? state->enable : nullptr; }

}  // namespace

#define RTCM3_DEFINE_TRANSFORMATION_DECODER(name, Record, kind)                                          \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length,                 \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record) {    \
        return kelcg::decodeRecord(kRtcm3Codec, (kind), stateBytes(state), data, length, offset, father, \
                                   sizeLimit, record);                                                   \
    }
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1021, RTCM3_HelmertTransformationMessage,
                                    RTCM3_MESSAGE_TYPE_1021)
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1022, RTCM3_MolodenskiBadekasTransformationMessage,
                                    RTCM3_MESSAGE_TYPE_1022)
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1023, RTCM3_EllipsoidalGridResidualMessage,
                                    RTCM3_MESSAGE_TYPE_1023)
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1024, RTCM3_PlaneGridResidualMessage,
                                    RTCM3_MESSAGE_TYPE_1024)
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1025, RTCM3_ProjectionMessage, RTCM3_MESSAGE_TYPE_1025)
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1026, RTCM3_LambertProjectionMessage,
                                    RTCM3_MESSAGE_TYPE_1026)
RTCM3_DEFINE_TRANSFORMATION_DECODER(RTCM3_decodeMT1027, RTCM3_ObliqueMercatorProjectionMessage,
                                    RTCM3_MESSAGE_TYPE_1027)
#undef RTCM3_DEFINE_TRANSFORMATION_DECODER
