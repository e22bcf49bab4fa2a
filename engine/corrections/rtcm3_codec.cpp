// RTCM 3 codec (RTCM 10403): the dispatcher, the decoder state, the names of
// the codes and one decoder per message, all on the codec engine and the
// tables of rtcm3_codec_table.cpp.
#include "engine/corrections/rtcm3_codec.h"

#include <cstring>

namespace {

std::uint8_t* stateBytes(RTCM3State* state) { return state != nullptr ? state->enable : nullptr; }

const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kRtcm3Codec);
    return table;
}

bool isMessageKind(std::uint32_t kind) {
    return kind <= kRtcm3KindCount && kRtcm3Codec.disabledCodes[kind] != 0;
}

}  // namespace

std::int32_t RTCM3_decode(RTCM3State* state, const std::uint8_t* data, std::int32_t length, void* out) {
    return kelcg::dispatch(kRtcm3Codec, stateBytes(state), data, static_cast<std::uint16_t>(length), out);
}

const char* RTCM3_errorName(std::int32_t code) { return code >= 0 ? "???" : names().errorName(code); }

RTCM3State* RTCM3_initState(RTCM3State* state) {
    std::memset(state, 0, sizeof *state);
    for (std::uint32_t kind = 1; kind <= kRtcm3KindCount; ++kind)
        if (isMessageKind(kind))
            state->enable[(kind + 1) / 8] |= static_cast<std::uint8_t>(0x80u >> (kind % 8));
    return state;
}

bool RTCM3_isEnabled(const RTCM3State* state, std::uint32_t kind) {
    return state != nullptr && isMessageKind(kind) && kelcg::isEnabled(state->enable, kind);
}

#define RTCM3_DEFINE_DECODER(name, Record, kind)                                                         \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length,                 \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record) {    \
        return kelcg::decodeRecord(kRtcm3Codec, (kind), stateBytes(state), data, length, offset, father, \
                                   sizeLimit, record);                                                   \
    }
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1005, RTCM3_MT1005, RTCM3_MESSAGE_TYPE_1005)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1006, RTCM3_MT1006, RTCM3_MESSAGE_TYPE_1006)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1007, RTCM3_MT1007, RTCM3_MESSAGE_TYPE_1007)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1008, RTCM3_MT1008, RTCM3_MESSAGE_TYPE_1008)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1013, RTCM3_MT1013, RTCM3_MESSAGE_TYPE_1013)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1029, RTCM3_MT1029, RTCM3_MESSAGE_TYPE_1029)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1033, RTCM3_MT1033, RTCM3_MESSAGE_TYPE_1033)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1230, RTCM3_MT1230, RTCM3_MESSAGE_TYPE_1230)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1014, RTCM3_NetworkAuxStationMessage, RTCM3_MESSAGE_TYPE_1014)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1015, RTCM3_IonosphericCorrectionMessage, RTCM3_MESSAGE_TYPE_1015)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1016, RTCM3_GeometricCorrectionMessage, RTCM3_MESSAGE_TYPE_1016)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1017, RTCM3_CombinedCorrectionMessage, RTCM3_MESSAGE_TYPE_1017)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1030, RTCM3_NetworkResidualMessage, RTCM3_MESSAGE_TYPE_1030)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1031, RTCM3_NetworkResidualMessage, RTCM3_MESSAGE_TYPE_1031)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1032, RTCM3_PhysicalStationPositionMessage, RTCM3_MESSAGE_TYPE_1032)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1037, RTCM3_IonosphericCorrectionMessage, RTCM3_MESSAGE_TYPE_1037)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1038, RTCM3_GeometricCorrectionMessage, RTCM3_MESSAGE_TYPE_1038)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1039, RTCM3_CombinedCorrectionMessage, RTCM3_MESSAGE_TYPE_1039)
RTCM3_DEFINE_DECODER(RTCM3_decodeIonosphericCorrectionDifference, RTCM3_IonosphericCorrectionDifference,
                     RTCM3_IONOSPHERIC_CORRECTION_DIFFERENCE)
RTCM3_DEFINE_DECODER(RTCM3_decodeGeometricCorrectionDifference, RTCM3_GeometricCorrectionDifference,
                     RTCM3_GEOMETRIC_CORRECTION_DIFFERENCE)
RTCM3_DEFINE_DECODER(RTCM3_decodeCombinedCorrectionDifference, RTCM3_CombinedCorrectionDifference,
                     RTCM3_COMBINED_CORRECTION_DIFFERENCE)
RTCM3_DEFINE_DECODER(RTCM3_decodeNetworkRtkResidual, RTCM3_NetworkRtkResidual, RTCM3_NETWORK_RTK_RESIDUAL)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1019, RTCM3_GpsEphemerisMessage, RTCM3_MESSAGE_TYPE_1019)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1020, RTCM3_GlonassEphemerisMessage, RTCM3_MESSAGE_TYPE_1020)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1042, RTCM3_BdsEphemerisMessage, RTCM3_MESSAGE_TYPE_1042)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1044, RTCM3_QzssEphemerisMessage, RTCM3_MESSAGE_TYPE_1044)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1045, RTCM3_GalileoFnavEphemerisMessage, RTCM3_MESSAGE_TYPE_1045)
RTCM3_DEFINE_DECODER(RTCM3_decodeMT1046, RTCM3_GalileoInavEphemerisMessage, RTCM3_MESSAGE_TYPE_1046)
RTCM3_DEFINE_DECODER(RTCM3_decodeVIREO1, VIREO_1, RTCM3_VIREO_1)
RTCM3_DEFINE_DECODER(RTCM3_decodeVIREO2, VIREO_2, RTCM3_VIREO_2)
#undef RTCM3_DEFINE_DECODER
