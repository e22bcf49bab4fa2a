// BeiDou D2 codec (BDS SIS ICD B1I 5.3): the dispatcher, one decoder per
// record kind and the name functions, all on the codec engine and the
// tables of beidou_d2_codec_table.cpp.
#include "engine/navdecode/beidou_d2_codec.h"

namespace {

// A null state passes through as null, which enables every type. The array is longer than the D1
// one because kinds go up to 25, whose enable bit is in byte 3 with mask 0x40; the FraID of an
// unmatched frame goes to byte 4.
std::uint8_t* stateBytes(BeiDouD2State* state) { return state != nullptr ? state->bytes : nullptr; }

// Created once, on the first name lookup, with the thread-safe initialisation of a local static.
const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kBeiDouD2Codec);
    return table;
}

}  // namespace

// The caller must choose this codec by satellite: D1 and D2 subframes open with the same header
// fields, so the FraID does not tell them apart. For subframes 1 and 5, PNUM1 or PNUM then tells
// which page member to read.
std::int32_t BeiDouD2_decode(BeiDouD2State* state, const std::uint8_t* data, std::uint16_t length,
                             BeiDouD2Message* out) {
    return kelcg::dispatch(kBeiDouD2Codec, stateBytes(state), data, length, out);
}

// Several Record types are aliases of D1 structs, so the type does not show which codec applies.
// Page 36 fills a BeiDouD1Page8 under kind 4, where the D1 codec uses kind 7.
#define BEIDOUD2_DEFINE_DECODER(name, Record, kind)                                                         \
    std::int32_t name(BeiDouD2State* state, const std::uint8_t* data, std::uint16_t length,                 \
                      std::uint32_t* offset, void* father, std::uint32_t size, Record* record) {            \
        return kelcg::decodeRecord(kBeiDouD2Codec, (kind), stateBytes(state), data, length, offset, father, \
                                   size, record);                                                           \
    }
// Sharing a struct does not make decoders interchangeable: page 116 reads 5 bits into REV2 and D1
// page 24 only 3, so the D1 decoder would stop two bits early.
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSubframe2, BeiDouD2Subframe2, BEIDOUD2_SUBFRAME2)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSubframe3, BeiDouD2Subframe3, BEIDOUD2_SUBFRAME3)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf5Page36, BeiDouD2Page36, BEIDOUD2_SF5_PAGE_36)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf5Page116, BeiDouD2Page116, BEIDOUD2_SF5_PAGE_116)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf5Page101, BeiDouD2Page101, BEIDOUD2_SF5_PAGE_101)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf5Page102, BeiDouD2Page102, BEIDOUD2_SF5_PAGE_102)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodePageRev, BeiDouD2PageRev, BEIDOUD2_PAGEREV)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeAlmanac, BeiDouD2Almanac, BEIDOUD2_ALMANAC)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeExpandedAlmanac, BeiDouD2ExpandedAlmanac, BEIDOUD2_EXPANDEDALMANAC)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page1, BeiDouD2Sf1Page1, BEIDOUD2_SF1_PAGE_1)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page2, BeiDouD2Sf1Page2, BEIDOUD2_SF1_PAGE_2)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page3, BeiDouD2Sf1Page3, BEIDOUD2_SF1_PAGE_3)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page4, BeiDouD2Sf1Page4, BEIDOUD2_SF1_PAGE_4)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page5, BeiDouD2Sf1Page5, BEIDOUD2_SF1_PAGE_5)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page6, BeiDouD2Sf1Page6, BEIDOUD2_SF1_PAGE_6)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page7, BeiDouD2Sf1Page7, BEIDOUD2_SF1_PAGE_7)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page8, BeiDouD2Sf1Page8, BEIDOUD2_SF1_PAGE_8)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page9, BeiDouD2Sf1Page9, BEIDOUD2_SF1_PAGE_9)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSf1Page10, BeiDouD2Sf1Page10, BEIDOUD2_SF1_PAGE_10)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSubframe1, BeiDouD2Subframe1, BEIDOUD2_SUBFRAME1)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSubframe4, BeiDouD2Subframe4, BEIDOUD2_SUBFRAME4)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeIonoGrid, BeiDouD2IonoGrid, BEIDOUD2_IONO_GRID)
BEIDOUD2_DEFINE_DECODER(BeiDouD2_decodeSubframe5, BeiDouD2Subframe5, BEIDOUD2_SUBFRAME5)
#undef BEIDOUD2_DEFINE_DECODER

const char* BeiDouD2_getErrorName(std::int32_t code) { return names().errorName(code); }

// Kinds are numbered per codec: 4 is page 36 here but the almanac in D1, so a kind must be looked
// up in the codec that produced it.
const char* BeiDouD2_getMessageName(std::uint32_t kind) { return names().messageName(kind); }
