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
#undef RTCM3_DEFINE_DECODER
