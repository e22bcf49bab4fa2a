// RTCM 2 codec (RTCM 10402.3): the dispatcher, the names of the codes and
// one decoder per record, all on the codec engine and the tables of
// rtcm2_codec_table.cpp.
#include "engine/corrections/rtcm2_codec.h"

namespace {

std::uint8_t* stateBytes(RTCM2State* state) { return reinterpret_cast<std::uint8_t*>(state); }

const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kRtcm2Codec);
    return table;
}

}  // namespace

std::int32_t RTCM2_decode(RTCM2State* state, const std::uint8_t* data, std::int32_t length, void* out) {
    return kelcg::dispatch(kRtcm2Codec, stateBytes(state), data, static_cast<std::uint16_t>(length), out);
}

const char* RTCM2_errorName(std::int32_t code) { return names().errorName(code); }

#define RTCM2_DEFINE_DECODER(name, Record, kind)                                                         \
    std::int32_t name(RTCM2State* state, const std::uint8_t* data, std::uint16_t length,                 \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record) {    \
        return kelcg::decodeRecord(kRtcm2Codec, (kind), stateBytes(state), data, length, offset, father, \
                                   sizeLimit, record);                                                   \
    }
RTCM2_DEFINE_DECODER(RTCM2_decodeType15, RTCM2_Type15, RTCM2_TYPE_15)
RTCM2_DEFINE_DECODER(RTCM2_decodeType17, RTCM2_Type17, RTCM2_TYPE_17)
RTCM2_DEFINE_DECODER(RTCM2_decodeDgnss, RTCM2_Dgnss, RTCM2_DGNSS)
RTCM2_DEFINE_DECODER(RTCM2_decodeRtk18, RTCM2_Rtk18, RTCM2_RTK_18)
RTCM2_DEFINE_DECODER(RTCM2_decodeRtk19, RTCM2_Rtk19, RTCM2_RTK_19)
RTCM2_DEFINE_DECODER(RTCM2_decodeRtk20, RTCM2_Rtk20, RTCM2_RTK_20)
RTCM2_DEFINE_DECODER(RTCM2_decodeRtk21, RTCM2_Rtk21, RTCM2_RTK_21)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT1, RTCM2_MT1, RTCM2_MESSAGE_TYPE_1)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT3, RTCM2_MT3, RTCM2_MESSAGE_TYPE_3)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT9, RTCM2_MT9, RTCM2_MESSAGE_TYPE_9)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT15, RTCM2_MT15, RTCM2_MESSAGE_TYPE_15)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT16, RTCM2_MT16, RTCM2_MESSAGE_TYPE_16)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT17, RTCM2_MT17, RTCM2_MESSAGE_TYPE_17)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT18, RTCM2_MT18, RTCM2_MESSAGE_TYPE_18)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT19, RTCM2_MT19, RTCM2_MESSAGE_TYPE_19)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT20, RTCM2_MT20, RTCM2_MESSAGE_TYPE_20)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT21, RTCM2_MT21, RTCM2_MESSAGE_TYPE_21)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT22, RTCM2_MT22, RTCM2_MESSAGE_TYPE_22)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT23, RTCM2_MT23, RTCM2_MESSAGE_TYPE_23)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT24, RTCM2_MT24, RTCM2_MESSAGE_TYPE_24)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT31, RTCM2_MT31, RTCM2_MESSAGE_TYPE_31)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT32, RTCM2_MT32, RTCM2_MESSAGE_TYPE_32)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT34, RTCM2_MT34, RTCM2_MESSAGE_TYPE_34)
RTCM2_DEFINE_DECODER(RTCM2_decodeMT59, RTCM2_MT59, RTCM2_MESSAGE_TYPE_59)
#undef RTCM2_DEFINE_DECODER
