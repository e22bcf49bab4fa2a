// BeiDou D1 codec: bit-exact decoding of the 224 information bits of one D1
// subframe (BDS SIS ICD B1I 5.2: the navigation message of the MEO and IGSO
// satellites, words 1-10 with their parity bits removed) into records of
// raw, unscaled fields, on the table-driven codec engine
// (engine/runtime/kelcg_codec.h). A field the ICD splits over two words of
// one subframe is read as one field; the toe split over subframes 2 and 3
// keeps two fields (TOE_MSB, TOE_LSB). Subframes 4 and 5 hold their page in
// a slot chosen by PNUM; the page records hold the bits after the 46-bit
// page header. Nothing is scaled and no parity is checked.
//
// Every record starts with kelcg_header; its members are the fields in
// subframe order, each in the smallest of 8, 16 or 32 bits that holds it
// (signed fields sign-extended). The tables are in beidou_d1_codec_table.cpp.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

// Record kinds (kelcg_header kind).
enum BeiDouD1MessageKind : std::uint32_t {
    BEIDOUD1_MESSAGE_NULL = 0,
    BEIDOUD1_SUBFRAME1 = 1,
    BEIDOUD1_SUBFRAME2 = 2,
    BEIDOUD1_SUBFRAME3 = 3,
    BEIDOUD1_ALMANAC = 4,
    BEIDOUD1_EXPANDEDALMANAC = 5,
    BEIDOUD1_PAGE7 = 6,
    BEIDOUD1_PAGE8 = 7,
    BEIDOUD1_PAGE9 = 8,
    BEIDOUD1_PAGE10 = 9,
    BEIDOUD1_PAGE24 = 10,
    BEIDOUD1_SUBFRAME4 = 11,
    BEIDOUD1_SUBFRAME5 = 12,
};

// Result codes with a meaning of their own (the others name a field).
inline constexpr std::int32_t BEIDOUD1_ERR_INVALID_MESSAGE = -143;  // FraID of no subframe, or too short

// Optional filter of BeiDouD1_decode: enable bits of the five subframe kinds
// (kind k at byte (k + 1) / 8, mask 0x80 >> (k mod 8)); byte 2 receives the
// FraID of a frame that no subframe type took.
struct BeiDouD1State {
    std::uint8_t bytes[3];
};

// Word 1 and the start of word 2: preamble, reserved bits, FraID, SOW.
#define BEIDOU_D1_SUBFRAME_HEADER \
    std::uint16_t PRE;            \
    std::uint8_t REVH;            \
    std::uint8_t FRAID;           \
    std::uint32_t SOW;

struct BeiDouD1Subframe1 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t SATH1;
    std::uint8_t AODC;
    std::uint8_t URAI;
    std::uint16_t WN;
    std::uint32_t TOC;  // 8 s
    std::int16_t TGD1;  // 0.1 ns
    std::int16_t TGD2;
    std::int8_t ALPHA0, ALPHA1, ALPHA2, ALPHA3;
    std::int8_t BETA0, BETA1, BETA2, BETA3;
    std::int16_t A2;  // 2^-66 s/s^2
    std::int32_t A0;  // 2^-33 s
    std::int32_t A1;  // 2^-50 s/s
    std::uint8_t AODE;
};

struct BeiDouD1Subframe2 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::int16_t DN;
    std::int32_t CUC;
    std::int32_t M0;
    std::uint32_t E;
    std::int32_t CUS;
    std::int32_t CRC;
    std::int32_t CRS;
    std::uint32_t SQRTA;
    std::uint8_t TOE_MSB;  // the two most significant bits of toe
};

struct BeiDouD1Subframe3 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint16_t TOE_LSB;  // the 15 least significant bits of toe
    std::int32_t I0;
    std::int32_t CIC;
    std::int32_t OMEGADOT;
    std::int32_t CIS;
    std::int16_t IDOT;
    std::int32_t OMEGA0;
    std::int32_t OMEGA;
    std::uint8_t REV;
};

// Almanac page (subframe 4 pages 1-24, subframe 5 pages 1-6); the expanded
// almanac page (subframe 5 pages 11-23) has AMID in place of AMEPID.
#define BEIDOU_D1_ALMANAC_FIELDS \
    std::uint32_t SQRTA;         \
    std::int16_t A1;             \
    std::int16_t A0;             \
    std::int32_t OMEGA0;         \
    std::uint32_t E;             \
    std::int16_t DELTAI;         \
    std::uint8_t TOA;            \
    std::int32_t OMEGADOT;       \
    std::int32_t OMEGA;          \
    std::int32_t M0;

struct BeiDouD1Almanac {
    kelcg_header header;
    BEIDOU_D1_ALMANAC_FIELDS
    std::uint8_t AMEPID;
};

struct BeiDouD1ExpandedAlmanac {
    kelcg_header header;
    BEIDOU_D1_ALMANAC_FIELDS
    std::uint8_t AMID;
};

// Health of satellites 1-19.
struct BeiDouD1Page7 {
    kelcg_header header;
    std::uint16_t HEAX[19];
    std::uint8_t REV;
};

// Health of satellites 20-30, almanac week and reference time.
struct BeiDouD1Page8 {
    kelcg_header header;
    std::uint16_t HEAX[11];
    std::uint8_t WNA;
    std::uint8_t TOA;  // 2^12 s
    std::uint8_t REV1[7];
    std::uint8_t REV2;
};

// Time offsets to GPS, Galileo and GLONASS.
struct BeiDouD1Page9 {
    kelcg_header header;
    std::uint32_t REV1;
    std::int16_t A0GPS;
    std::int16_t A1GPS;
    std::int16_t A0GAL;
    std::int16_t A1GAL;
    std::int16_t A0GLO;
    std::int16_t A1GLO;
    std::uint8_t REV2[7];
    std::uint8_t REV3;
};

// UTC parameters.
struct BeiDouD1Page10 {
    kelcg_header header;
    std::int8_t DTLS;
    std::int8_t DTLSF;
    std::uint8_t WNLSF;
    std::int32_t A0UTC;  // 2^-30 s
    std::int32_t A1UTC;  // 2^-50 s/s
    std::uint8_t DN;
    std::uint8_t REV1[11];
    std::uint8_t REV2;
};

// Health of the expanded satellites of AMID.
struct BeiDouD1Page24 {
    kelcg_header header;
    std::uint16_t HEAX[13];
    std::uint8_t AMID;
    std::uint8_t REV1[7];
    std::uint8_t REV2;
};

struct BeiDouD1Subframe4 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t REV;
    std::uint8_t PNUM;
    BeiDouD1Almanac ALMANAC;  // pages 1-24
};

struct BeiDouD1Subframe5 {
    kelcg_header header;
    BEIDOU_D1_SUBFRAME_HEADER
    std::uint8_t REV;
    std::uint8_t PNUM;
    BeiDouD1Almanac ALMANAC;                  // pages 1-6
    BeiDouD1Page7 PAGE7;                      // page 7
    BeiDouD1Page8 PAGE8;                      // page 8
    BeiDouD1Page9 PAGE9;                      // page 9
    BeiDouD1Page10 PAGE10;                    // page 10
    BeiDouD1ExpandedAlmanac EXPANDEDALMANAC;  // pages 11-23
    BeiDouD1Page24 PAGE24;                    // page 24
};

// Output of BeiDouD1_decode: the record of the decoded kind.
union BeiDouD1Message {
    kelcg_header header;
    BeiDouD1Subframe1 subframe1;
    BeiDouD1Subframe2 subframe2;
    BeiDouD1Subframe3 subframe3;
    BeiDouD1Subframe4 subframe4;
    BeiDouD1Subframe5 subframe5;
};

// The codec's tables.
extern const kelcg::Codec kBeiDouD1Codec;

// One subframe (bit 0 = the most significant bit of byte 0): bits consumed,
// or a negative code. A null state enables every type.
std::int32_t BeiDouD1_decode(BeiDouD1State* state, const std::uint8_t* data, std::uint16_t length,
                             BeiDouD1Message* out);

// One decoder per record kind but page 7, which is decoded inside subframe
// 5: (state, data, length in bytes, in/out bit offset, father record or
// null, declared size in bits or 0, record) -> bits consumed or a negative
// code.
#define BEIDOUD1_DECLARE_DECODER(name, Record)                                              \
    std::int32_t name(BeiDouD1State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t size, Record* record)
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeSubframe1, BeiDouD1Subframe1);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeSubframe2, BeiDouD1Subframe2);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeSubframe3, BeiDouD1Subframe3);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeAlmanac, BeiDouD1Almanac);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeExpandedAlmanac, BeiDouD1ExpandedAlmanac);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodePage8, BeiDouD1Page8);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodePage9, BeiDouD1Page9);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodePage10, BeiDouD1Page10);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodePage24, BeiDouD1Page24);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeSubframe4, BeiDouD1Subframe4);
BEIDOUD1_DECLARE_DECODER(BeiDouD1_decodeSubframe5, BeiDouD1Subframe5);
#undef BEIDOUD1_DECLARE_DECODER

// "BEIDOUD1_ERR_NONE" for 0 and above, the code's name, "???" for other codes.
const char* BeiDouD1_getErrorName(std::int32_t code);
// Name of a record kind, "???" for other kinds.
const char* BeiDouD1_getMessageName(std::uint32_t kind);
