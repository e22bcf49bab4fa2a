// BeiDou D2 codec: bit-exact decoding of the 224 information bits of one D2
// subframe (BDS SIS ICD B1I 5.3: the navigation message of the GEO
// satellites, words 1-10 with their parity bits removed) into records of
// raw, unscaled fields, on the table-driven codec engine
// (engine/runtime/kelcg_codec.h), built like the D1 codec
// (beidou_d1_codec.h). Subframe 1 holds one of its ten pages in a slot
// chosen by PNUM1; fields that the ICD spreads over two pages keep two
// fields (A1_MSB and A1_LSB ...). Subframe 5 holds one page chosen by PNUM
// (ionospheric grid, health, almanac, time offsets, UTC, expanded almanac or
// a reserved page). Nothing is scaled and no parity is checked.
//
// Every record starts with kelcg_header; its members are the fields in
// subframe order, each in the smallest of 8, 16, 32 or 64 bits that holds it
// (signed fields sign-extended). The tables are in beidou_d2_codec_table.cpp.
#pragma once

#include <cstdint>

#include "engine/navdecode/beidou_d1_codec.h"
#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

// Record kinds (kelcg_header kind).
enum BeiDouD2MessageKind : std::uint32_t {
    BEIDOUD2_MESSAGE_NULL = 0,
    BEIDOUD2_SUBFRAME2 = 1,
    BEIDOUD2_SUBFRAME3 = 2,
    BEIDOUD2_SF5_PAGE_35 = 3,
    BEIDOUD2_SF5_PAGE_36 = 4,
    BEIDOUD2_SF5_PAGE_116 = 5,
    BEIDOUD2_SF5_PAGE_101 = 6,
    BEIDOUD2_SF5_PAGE_102 = 7,
    BEIDOUD2_IONO_GRID_POINT = 8,
    BEIDOUD2_PAGEREV = 9,
    BEIDOUD2_ALMANAC = 10,
    BEIDOUD2_EXPANDEDALMANAC = 11,
    BEIDOUD2_SF1_PAGE_1 = 12,
    BEIDOUD2_SF1_PAGE_2 = 13,
    BEIDOUD2_SF1_PAGE_3 = 14,
    BEIDOUD2_SF1_PAGE_4 = 15,
    BEIDOUD2_SF1_PAGE_5 = 16,
    BEIDOUD2_SF1_PAGE_6 = 17,
    BEIDOUD2_SF1_PAGE_7 = 18,
    BEIDOUD2_SF1_PAGE_8 = 19,
    BEIDOUD2_SF1_PAGE_9 = 20,
    BEIDOUD2_SF1_PAGE_10 = 21,
    BEIDOUD2_SUBFRAME1 = 22,
    BEIDOUD2_SUBFRAME4 = 23,
    BEIDOUD2_IONO_GRID = 24,
    BEIDOUD2_SUBFRAME5 = 25,
};

// Result codes with a meaning of their own (the others name a field).
inline constexpr std::int32_t BEIDOUD2_ERR_INVALID_MESSAGE = -210;  // FraID of no subframe, or too short

// Optional filter of BeiDouD2_decode: enable bits of the subframe kinds
// (bytes 0-3, kind k at byte (k + 1) / 8, mask 0x80 >> (k mod 8)); byte 4
// receives the FraID of a frame that no subframe type took.
struct BeiDouD2State {
    std::uint8_t bytes[5];
};

// Subframe 2: integrity and differential corrections.
struct BeiDouD2Subframe2 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t REV1;
    std::uint8_t PNUM2;
    std::uint8_t SATH2;
    std::uint8_t BDID[30];
    std::uint64_t REV2;
    std::uint8_t UDREI[18];
    std::uint8_t RURAII1;
    std::uint16_t DTI1;
};

// Subframe 3: integrity and differential corrections.
struct BeiDouD2Subframe3 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t REV1;
    std::uint8_t RURAII2;
    std::uint16_t DTI2;
    std::uint8_t RURAII3;
    std::uint16_t DTI3;
    std::uint32_t REV2;
    std::uint32_t REV3[6];
};

// Subframe 5 pages with the layout of D1 subframe 5 pages (page 116 reads
// a 5-bit REV2 where D1 page 24 reads 3 bits).
using BeiDouD2Page35 = BeiDouD1Page7;    // health of satellites 1-19
using BeiDouD2Page36 = BeiDouD1Page8;    // health of 20-30, almanac week and time
using BeiDouD2Page101 = BeiDouD1Page9;   // time offsets to GPS, Galileo, GLONASS
using BeiDouD2Page102 = BeiDouD1Page10;  // UTC parameters
using BeiDouD2Page116 = BeiDouD1Page24;  // health of the expanded satellites

// One point of the ionospheric grid.
struct BeiDouD2IonoGridPoint {
    kelcg_header header;
    std::uint16_t DTAU;  // 0.125 m
    std::uint8_t GIVEI;
};

// Reserved page: its own REV and PNUM, then reserved bits.
struct BeiDouD2PageRev {
    kelcg_header header;
    std::uint8_t REV;
    std::uint8_t PNUM;
    std::uint8_t REV1[22];
    std::uint8_t REV2;
};

using BeiDouD2Almanac = BeiDouD1Almanac;
using BeiDouD2ExpandedAlmanac = BeiDouD1ExpandedAlmanac;

// The ten pages of subframe 1 (72 bits each).
struct BeiDouD2Sf1Page1 {
    kelcg_header header;
    std::uint8_t SATH1;
    std::uint8_t AODC;
    std::uint8_t URAI;
    std::uint16_t WN;
    std::uint32_t TOC;
    std::int16_t TGD1;
    std::int16_t TGD2;
    std::uint16_t REV;
};
struct BeiDouD2Sf1Page2 {
    kelcg_header header;
    std::int8_t ALPHA0, ALPHA1, ALPHA2, ALPHA3;
    std::int8_t BETA0, BETA1, BETA2, BETA3;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page3 {
    kelcg_header header;
    std::uint64_t REV1;
    std::int32_t A0;
    std::int8_t A1_MSB;
    std::uint8_t REV2;
};
struct BeiDouD2Sf1Page4 {
    kelcg_header header;
    std::uint32_t A1_LSB;
    std::int16_t A2;
    std::uint8_t AODE;
    std::int16_t DN;
    std::int16_t CUC_MSB;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page5 {
    kelcg_header header;
    std::uint8_t CUC_LSB;
    std::int32_t M0;
    std::int32_t CUS;
    std::uint16_t E_MSB;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page6 {
    kelcg_header header;
    std::uint32_t E_LSB;
    std::uint32_t SQRTA;
    std::int16_t CIC_MSB;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page7 {
    kelcg_header header;
    std::uint8_t CIC_LSB;
    std::int32_t CIS;
    std::uint32_t TOE;
    std::int32_t I0_MSB;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page8 {
    kelcg_header header;
    std::uint16_t I0_LSB;
    std::int32_t CRC;
    std::int32_t CRS;
    std::int32_t OMEGADOT_MSB;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page9 {
    kelcg_header header;
    std::uint8_t OMEGADOT_LSB;
    std::int32_t OMEGA0;
    std::int32_t OMEGA_MSB;
    std::uint8_t REV;
};
struct BeiDouD2Sf1Page10 {
    kelcg_header header;
    std::uint8_t OMEGA_LSB;
    std::int16_t IDOT;
    std::uint8_t REV1[6];
    std::uint8_t REV2;
};

struct BeiDouD2Subframe1 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t PNUM1;
    BeiDouD2Sf1Page1 PAGE1;
    BeiDouD2Sf1Page2 PAGE2;
    BeiDouD2Sf1Page3 PAGE3;
    BeiDouD2Sf1Page4 PAGE4;
    BeiDouD2Sf1Page5 PAGE5;
    BeiDouD2Sf1Page6 PAGE6;
    BeiDouD2Sf1Page7 PAGE7;
    BeiDouD2Sf1Page8 PAGE8;
    BeiDouD2Sf1Page9 PAGE9;
    BeiDouD2Sf1Page10 PAGE10;
    std::uint16_t RESERVED[10];
};

struct BeiDouD2Subframe4 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    BeiDouD2PageRev PAGEREV;
};

struct BeiDouD2IonoGrid {
    kelcg_header header;
    BeiDouD2IonoGridPoint POINTS[13];
    std::uint16_t REV;
};

struct BeiDouD2Subframe5 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t REV;
    std::uint8_t PNUM;
    BeiDouD2IonoGrid IONO_GRID;               // pages 1-13, 61-73
    BeiDouD2Page35 PAGE35;                    // page 35
    BeiDouD2Page36 PAGE36;                    // page 36
    BeiDouD2Almanac ALMANAC;                  // pages 37-60, 95-100
    BeiDouD2Page101 PAGE101;                  // page 101
    BeiDouD2Page102 PAGE102;                  // page 102
    BeiDouD2ExpandedAlmanac EXPANDEDALMANAC;  // pages 103-115
    BeiDouD2Page116 PAGE116;                  // page 116
    BeiDouD2PageRev PAGEREV;                  // pages 14-34, 74-94, 117-120
};

// Output of BeiDouD2_decode: the record of the decoded kind.
union BeiDouD2Message {
    kelcg_header header;
    BeiDouD2Subframe1 subframe1;
    BeiDouD2Subframe2 subframe2;
    BeiDouD2Subframe3 subframe3;
    BeiDouD2Subframe4 subframe4;
    BeiDouD2Subframe5 subframe5;
};

// The codec's tables.
extern const kelcg::Codec kBeiDouD2Codec;

// One subframe (bit 0 = the most significant bit of byte 0): bits consumed,
// or a negative code. A null state enables every type.
std::int32_t BeiDouD2_decode(BeiDouD2State* state, const std::uint8_t* data, std::uint16_t length,
                             BeiDouD2Message* out);

// One decoder per record kind but page 35 (decoded inside subframe 5) and
// the grid point (decoded inside the grid): (state, data, length in bytes,
// in/out bit offset, father record or null, declared size in bits or 0,
// record) -> bits consumed or a negative code.
#define BEIDOUD2_DECLARE_DECODER(name, Record)                                              \
    std::int32_t name(BeiDouD2State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t size, Record* record)
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSubframe2, BeiDouD2Subframe2);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSubframe3, BeiDouD2Subframe3);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf5Page36, BeiDouD2Page36);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf5Page116, BeiDouD2Page116);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf5Page101, BeiDouD2Page101);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf5Page102, BeiDouD2Page102);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodePageRev, BeiDouD2PageRev);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeAlmanac, BeiDouD2Almanac);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeExpandedAlmanac, BeiDouD2ExpandedAlmanac);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page1, BeiDouD2Sf1Page1);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page2, BeiDouD2Sf1Page2);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page3, BeiDouD2Sf1Page3);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page4, BeiDouD2Sf1Page4);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page5, BeiDouD2Sf1Page5);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page6, BeiDouD2Sf1Page6);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page7, BeiDouD2Sf1Page7);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page8, BeiDouD2Sf1Page8);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page9, BeiDouD2Sf1Page9);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSf1Page10, BeiDouD2Sf1Page10);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSubframe1, BeiDouD2Subframe1);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSubframe4, BeiDouD2Subframe4);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeIonoGrid, BeiDouD2IonoGrid);
BEIDOUD2_DECLARE_DECODER(BeiDouD2_decodeSubframe5, BeiDouD2Subframe5);
#undef BEIDOUD2_DECLARE_DECODER

// "BEIDOUD2_ERR_NONE" for 0 and above, the code's name, "???" for other codes.
const char* BeiDouD2_getErrorName(std::int32_t code);
// Name of a record kind, "???" for other kinds.
const char* BeiDouD2_getMessageName(std::uint32_t kind);
