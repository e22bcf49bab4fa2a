// BeiDou D1 codec (BDS SIS ICD B1I 5.2): the dispatcher, one decoder per
// record kind and the name functions, all on the codec engine and the
// tables of beidou_d1_codec_table.cpp.
#include "engine/navdecode/beidou_d1_codec.h"

namespace {

// Null has to stay null here: the engine gets a plain byte pointer, and a null one means that no
// filter applies, so every subframe type is enabled.
std::uint8_t* stateBytes(BeiDouD1State* state) { return state != nullptr ? state->bytes : nullptr; }

// Built from the codec on the first call and then shared by both name functions; initialisation of
// a local static is thread-safe, so no lock is needed.
const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kBeiDouD1Codec);
    return table;
}

}  // namespace

// The result is a union, so read header's kind first and then only the member of that kind. This
// works because every member starts with kelcg_header.
std::int32_t BeiDouD1_decode(BeiDouD1State* state, const std::uint8_t* data, std::uint16_t length,
                             BeiDouD1Message* out) {
    return kelcg::dispatch(kBeiDouD1Codec, stateBytes(state), data, length, out);
}

// The kind selects the row of field descriptions and Record is the struct those descriptions were
// made from, so the two arguments must name the same record.
#define BEIDOUD1_DEFINE_DECODER(name, Record, kind)                                                         \
    std::int32_t name(BeiDouD1State* state, const std::uint8_t* data, std::uint16_t length,                 \
                      std::uint32_t* offset, void* father, std::uint32_t size, Record* record) {            \
        return kelcg::decodeRecord(kBeiDouD1Codec, (kind), stateBytes(state), data, length, offset, father, \
                                   size, record);                                                           \
    }
// Kinds are table indices, not page numbers: BeiDouD1_decodePage8 passes kind 7 and
// BeiDouD1_decodePage24 kind 10.
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeSubframe1, BeiDouD1Subframe1, BEIDOUD1_SUBFRAME1)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeSubframe2, BeiDouD1Subframe2, BEIDOUD1_SUBFRAME2)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeSubframe3, BeiDouD1Subframe3, BEIDOUD1_SUBFRAME3)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeAlmanac, BeiDouD1Almanac, BEIDOUD1_ALMANAC)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeExpandedAlmanac, BeiDouD1ExpandedAlmanac, BEIDOUD1_EXPANDEDALMANAC)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodePage8, BeiDouD1Page8, BEIDOUD1_PAGE8)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodePage9, BeiDouD1Page9, BEIDOUD1_PAGE9)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodePage10, BeiDouD1Page10, BEIDOUD1_PAGE10)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodePage24, BeiDouD1Page24, BEIDOUD1_PAGE24)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeSubframe4, BeiDouD1Subframe4, BEIDOUD1_SUBFRAME4)
BEIDOUD1_DEFINE_DECODER(BeiDouD1_decodeSubframe5, BeiDouD1Subframe5, BEIDOUD1_SUBFRAME5)
#undef BEIDOUD1_DEFINE_DECODER

const char* BeiDouD1_getErrorName(std::int32_t code) { return names().errorName(code); }

// Takes a record kind, not a FraID or PNUM: 4 means the almanac, while subframe 4 is kind 11.
const char* BeiDouD1_getMessageName(std::uint32_t kind) { return names().messageName(kind); }
