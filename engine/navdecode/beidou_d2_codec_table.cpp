// Tables of the BeiDou D2 codec: the fields of every record kind in subframe
// order (BDS SIS ICD B1I 5.3.3 and 5.3.4, subframes 1-5 with parity removed;
// widths in bits), the page slots of subframes 1 and 5 by page number, the
// dispatch order of the subframe types and the position of the FraID.
#include <array>
#include <cstddef>

#include "engine/navdecode/beidou_codec_fields.h"
#include "engine/navdecode/beidou_d2_codec.h"

namespace {

using beidou_codec::header;
using kelcg::Field;
using kelcg::ValueRange;

// Backs MESSAGE_NULL, the first entry of kRecords, so index 0 is a record without fields and the
// real kinds start at index 1.
constexpr std::array<Field, 0> kNoFields{};

using S2 = BeiDouD2Subframe2;
// The header entries come first in the joined table, so a field index counted in it includes them.
constexpr auto kSubframe2 = kelcg::join(
    header<S2>(), std::array<Field, 8>{KELCG_UNSIGNED(S2, REV1, 1), KELCG_UNSIGNED(S2, PNUM2, 4),
                                       KELCG_UNSIGNED(S2, SATH2, 2), KELCG_UNSIGNED(S2, BDID, 1),
                                       KELCG_UNSIGNED(S2, REV2, 60), KELCG_UNSIGNED(S2, UDREI, 4),
                                       KELCG_UNSIGNED(S2, RURAII1, 4), KELCG_UNSIGNED(S2, DTI1, 13)});

using S3 = BeiDouD2Subframe3;
// The two RURAII and DTI pairs continue the pair that closes kSubframe2, with the same widths of 4
// and 13 bits.
constexpr auto kSubframe3 = kelcg::join(
    header<S3>(), std::array<Field, 7>{KELCG_UNSIGNED(S3, REV1, 1), KELCG_UNSIGNED(S3, RURAII2, 4),
                                       KELCG_UNSIGNED(S3, DTI2, 13), KELCG_UNSIGNED(S3, RURAII3, 4),
                                       KELCG_UNSIGNED(S3, DTI3, 13), KELCG_UNSIGNED(S3, REV2, 19),
                                       KELCG_UNSIGNED(S3, REV3, 22)});

constexpr auto kPage116 = beidou_codec::expandedHealthPage<5>();

// One grid point takes 9 + 4 = 13 bits. kIonoGrid embeds this table through its record kind, so a
// width changed here moves whatever follows the points there.
constexpr std::array<Field, 2> kGridPoint = {KELCG_UNSIGNED(BeiDouD2IonoGridPoint, DTAU, 9),
                                             KELCG_UNSIGNED(BeiDouD2IonoGridPoint, GIVEI, 4)};

using PR = BeiDouD2PageRev;
// Used twice: as the fixed content of subframe 4 and in the slot for the reserved page numbers of
// subframe 5. It brings its own PNUM, since kSubframe4 puts nothing between the header and this
// record.
constexpr std::array<Field, 4> kPageRev = {KELCG_UNSIGNED(PR, REV, 1), KELCG_UNSIGNED(PR, PNUM, 7),
                                           KELCG_UNSIGNED(PR, REV1, 8), KELCG_UNSIGNED(PR, REV2, 2)};

// Subframe 1 pages 1-10 (72 bits each).
using Q1 = BeiDouD2Sf1Page1;
// No value of this page continues on another one: 1 + 5 + 4 + 13 + 17 + 10 + 10 + 12 gives the
// full 72 bits.
constexpr std::array<Field, 8> kSf1Page1 = {KELCG_UNSIGNED(Q1, SATH1, 1), KELCG_UNSIGNED(Q1, AODC, 5),
                                            KELCG_UNSIGNED(Q1, URAI, 4),  KELCG_UNSIGNED(Q1, WN, 13),
                                            KELCG_UNSIGNED(Q1, TOC, 17),  KELCG_SIGNED(Q1, TGD1, 10),
                                            KELCG_SIGNED(Q1, TGD2, 10),   KELCG_UNSIGNED(Q1, REV, 12)};
using Q2 = BeiDouD2Sf1Page2;
// The coefficients are signed: a raw 0xFF means -1, which an unsigned entry would turn into 255.
constexpr std::array<Field, 9> kSf1Page2 = {
    KELCG_SIGNED(Q2, ALPHA0, 8), KELCG_SIGNED(Q2, ALPHA1, 8), KELCG_SIGNED(Q2, ALPHA2, 8),
    KELCG_SIGNED(Q2, ALPHA3, 8), KELCG_SIGNED(Q2, BETA0, 8),  KELCG_SIGNED(Q2, BETA1, 8),
    KELCG_SIGNED(Q2, BETA2, 8),  KELCG_SIGNED(Q2, BETA3, 8),  KELCG_UNSIGNED(Q2, REV, 8)};
using Q3 = BeiDouD2Sf1Page3;
// A1 is split over two pages: its upper 4 bits stand here, the lower 18 open page 4. The upper
// part is signed and the lower unsigned, so that the value is MSB * 2^18 + LSB. For A1 = -1 the
// parts are -1 and 262143, and -262144 + 262143 = -1. The other split values with a signed upper
// part follow the same rule.
constexpr std::array<Field, 4> kSf1Page3 = {KELCG_UNSIGNED(Q3, REV1, 38), KELCG_SIGNED(Q3, A0, 24),
                                            KELCG_SIGNED(Q3, A1_MSB, 4), KELCG_UNSIGNED(Q3, REV2, 6)};
using Q4 = BeiDouD2Sf1Page4;
// Ends with the upper 14 bits of the 18-bit CUC, whose lower 4 open page 5. Nothing in these
// tables ties two pages together; joining the parts is left to the user of the records.
constexpr std::array<Field, 6> kSf1Page4 = {KELCG_UNSIGNED(Q4, A1_LSB, 18), KELCG_SIGNED(Q4, A2, 11),
                                            KELCG_UNSIGNED(Q4, AODE, 5),    KELCG_SIGNED(Q4, DN, 16),
                                            KELCG_SIGNED(Q4, CUC_MSB, 14),  KELCG_UNSIGNED(Q4, REV, 8)};
using Q5 = BeiDouD2Sf1Page5;
// E is split into 10 + 22 bits. It takes no sign, so its upper part is unsigned, unlike those of
// A1 and CUC.
constexpr std::array<Field, 5> kSf1Page5 = {KELCG_UNSIGNED(Q5, CUC_LSB, 4), KELCG_SIGNED(Q5, M0, 32),
                                            KELCG_SIGNED(Q5, CUS, 18), KELCG_UNSIGNED(Q5, E_MSB, 10),
                                            KELCG_UNSIGNED(Q5, REV, 8)};
using Q6 = BeiDouD2Sf1Page6;
// SQRTA uses all 32 bits as magnitude; read as signed, raw values from 2^31 up would turn
// negative.
constexpr std::array<Field, 4> kSf1Page6 = {KELCG_UNSIGNED(Q6, E_LSB, 22), KELCG_UNSIGNED(Q6, SQRTA, 32),
                                            KELCG_SIGNED(Q6, CIC_MSB, 10), KELCG_UNSIGNED(Q6, REV, 8)};
using Q7 = BeiDouD2Sf1Page7;
// The lower 8 bits complete the 18-bit CIC begun on page 6. I0 is split into 21 + 11 bits, so its
// upper part weighs 2^11.
constexpr std::array<Field, 5> kSf1Page7 = {KELCG_UNSIGNED(Q7, CIC_LSB, 8), KELCG_SIGNED(Q7, CIS, 18),
                                            KELCG_UNSIGNED(Q7, TOE, 17), KELCG_SIGNED(Q7, I0_MSB, 21),
                                            KELCG_UNSIGNED(Q7, REV, 8)};
using Q8 = BeiDouD2Sf1Page8;
// OMEGADOT is split into 19 + 5 bits, which leaves 6 bits for REV: 11 + 18 + 18 + 19 + 6 = 72.
constexpr std::array<Field, 5> kSf1Page8 = {KELCG_UNSIGNED(Q8, I0_LSB, 11), KELCG_SIGNED(Q8, CRC, 18),
                                            KELCG_SIGNED(Q8, CRS, 18), KELCG_SIGNED(Q8, OMEGADOT_MSB, 19),
                                            KELCG_UNSIGNED(Q8, REV, 6)};
using Q9 = BeiDouD2Sf1Page9;
// Both split values here have a lower part of 5 bits: OMEGADOT ends on this page, and OMEGA starts
// with its upper 27 of 32 bits.
constexpr std::array<Field, 4> kSf1Page9 = {KELCG_UNSIGNED(Q9, OMEGADOT_LSB, 5), KELCG_SIGNED(Q9, OMEGA0, 32),
                                            KELCG_SIGNED(Q9, OMEGA_MSB, 27), KELCG_UNSIGNED(Q9, REV, 8)};
using Q10 = BeiDouD2Sf1Page10;
constexpr std::array<Field, 4> kSf1Page10 = {KELCG_UNSIGNED(Q10, OMEGA_LSB, 5), KELCG_SIGNED(Q10, IDOT, 14),
                                             KELCG_UNSIGNED(Q10, REV1, 8), KELCG_UNSIGNED(Q10, REV2, 5)};

// Page numbers of each page slot (PNUM1 of subframe 1, PNUM of subframe 5).
constexpr std::uint16_t kPnum1Field = 4;  // index of PNUM1 in the subframe-1 table
// PNUM1 directly follows the header at index 4, so the header fills 0 to 3; here REV takes 4 and
// PNUM 5. A field added to the header moves both indices, and the slots would then test the wrong
// field.
constexpr std::uint16_t kPnumField = 5;   // index of PNUM in the subframe-5 table
// Row n - 1 belongs to page n. Both ends of a range count, so {3, 3} matches page 3 alone.
constexpr ValueRange kSf1Page[10][1] = {{{1, 1}}, {{2, 2}}, {{3, 3}}, {{4, 4}}, {{5, 5}},
                                        {{6, 6}}, {{7, 7}}, {{8, 8}}, {{9, 9}}, {{10, 10}}};
constexpr ValueRange kGridPages[] = {{1, 13}, {61, 73}};
constexpr ValueRange kPage35Number[] = {{35, 35}};
constexpr ValueRange kPage36Number[] = {{36, 36}};
// The almanac layout serves 24 + 6 = 30 page numbers, in two separate runs.
constexpr ValueRange kAlmanacPages[] = {{37, 60}, {95, 100}};
constexpr ValueRange kPage101Number[] = {{101, 101}};
constexpr ValueRange kPage102Number[] = {{102, 102}};
constexpr ValueRange kExpandedAlmanacPages[] = {{103, 115}};
constexpr ValueRange kPage116Number[] = {{116, 116}};
// With the ranges above, these cover 1 to 120 without gap or overlap, so a number in that span
// selects exactly one slot. PNUM has 7 bits; 0 and 121 to 127 match none. A page that gets its own
// layout must be cut out of these ranges.
constexpr ValueRange kReservedPages[] = {{14, 34}, {74, 94}, {117, 120}};

using S1 = BeiDouD2Subframe1;
// The ten slots test the same PNUM1 against disjoint ranges, so at most one matches. Four bits can
// also hold 0 and 11 to 15, which match none.
constexpr auto kSubframe1 =
    kelcg::join(header<S1>(), std::array<Field, 1>{KELCG_UNSIGNED(S1, PNUM1, 4)},
                std::array<Field, 10>{
                    KELCG_SLOT(S1, PAGE1, BEIDOUD2_SF1_PAGE_1, kPnum1Field, kSf1Page[0]),
                    KELCG_SLOT(S1, PAGE2, BEIDOUD2_SF1_PAGE_2, kPnum1Field, kSf1Page[1]),
                    KELCG_SLOT(S1, PAGE3, BEIDOUD2_SF1_PAGE_3, kPnum1Field, kSf1Page[2]),
                    KELCG_SLOT(S1, PAGE4, BEIDOUD2_SF1_PAGE_4, kPnum1Field, kSf1Page[3]),
                    KELCG_SLOT(S1, PAGE5, BEIDOUD2_SF1_PAGE_5, kPnum1Field, kSf1Page[4]),
                    KELCG_SLOT(S1, PAGE6, BEIDOUD2_SF1_PAGE_6, kPnum1Field, kSf1Page[5]),
                    KELCG_SLOT(S1, PAGE7, BEIDOUD2_SF1_PAGE_7, kPnum1Field, kSf1Page[6]),
                    KELCG_SLOT(S1, PAGE8, BEIDOUD2_SF1_PAGE_8, kPnum1Field, kSf1Page[7]),
                    KELCG_SLOT(S1, PAGE9, BEIDOUD2_SF1_PAGE_9, kPnum1Field, kSf1Page[8]),
                    KELCG_SLOT(S1, PAGE10, BEIDOUD2_SF1_PAGE_10, kPnum1Field, kSf1Page[9]),
                },
                std::array<Field, 1>{KELCG_UNSIGNED(S1, RESERVED, 11)});

// Subframe 4 always carries one reserved page.
using S4 = BeiDouD2Subframe4;
// No page number decides here, so the record kind is preset where subframes 1 and 5 use slots with
// ranges.
constexpr auto kSubframe4 = kelcg::join(
    header<S4>(),
    std::array<Field, 1>{KELCG_RECORD(S4, PAGEREV, BEIDOUD2_PAGEREV).withPreset(BEIDOUD2_PAGEREV)});

constexpr std::array<Field, 2> kIonoGrid = {KELCG_RECORD(BeiDouD2IonoGrid, POINTS, BEIDOUD2_IONO_GRID_POINT),
                                            KELCG_UNSIGNED(BeiDouD2IonoGrid, REV, 9)};

using S5 = BeiDouD2Subframe5;
// REV has to stay ahead of PNUM for kPnumField to hold. As an example, PNUM 61 falls in the second
// range of kGridPages and selects IONO_GRID.
constexpr auto kSubframe5 = kelcg::join(
    header<S5>(), std::array<Field, 2>{KELCG_UNSIGNED(S5, REV, 1), KELCG_UNSIGNED(S5, PNUM, 7)},
    std::array<Field, 9>{
        KELCG_SLOT(S5, IONO_GRID, BEIDOUD2_IONO_GRID, kPnumField, kGridPages),
        KELCG_SLOT(S5, PAGE35, BEIDOUD2_SF5_PAGE_35, kPnumField, kPage35Number),
        KELCG_SLOT(S5, PAGE36, BEIDOUD2_SF5_PAGE_36, kPnumField, kPage36Number),
        KELCG_SLOT(S5, ALMANAC, BEIDOUD2_ALMANAC, kPnumField, kAlmanacPages),
        KELCG_SLOT(S5, PAGE101, BEIDOUD2_SF5_PAGE_101, kPnumField, kPage101Number),
        KELCG_SLOT(S5, PAGE102, BEIDOUD2_SF5_PAGE_102, kPnumField, kPage102Number),
        KELCG_SLOT(S5, EXPANDEDALMANAC, BEIDOUD2_EXPANDEDALMANAC, kPnumField, kExpandedAlmanacPages),
        KELCG_SLOT(S5, PAGE116, BEIDOUD2_SF5_PAGE_116, kPnumField, kPage116Number),
        KELCG_SLOT(S5, PAGEREV, BEIDOUD2_PAGEREV, kPnumField, kReservedPages),
    });

// The position of an entry must equal its BEIDOUD2_ record kind, because kFirstCodes is built in
// this order and indexed by those constants. Moving, inserting or removing an entry therefore also
// means changing the kinds and shifts the error codes.
constexpr std::array<kelcg::Record, 26> kRecords = {
    kelcg::record("MESSAGE_NULL", kNoFields),
    kelcg::record("SUBFRAME2", kSubframe2),
    kelcg::record("SUBFRAME3", kSubframe3),
    kelcg::record("SF5_PAGE_35", beidou_codec::kHealthPage),
    kelcg::record("SF5_PAGE_36", beidou_codec::kHealthAndTimePage),
    kelcg::record("SF5_PAGE_116", kPage116),
    kelcg::record("SF5_PAGE_101", beidou_codec::kTimeOffsetPage),
    kelcg::record("SF5_PAGE_102", beidou_codec::kUtcPage),
    kelcg::record("IONO_GRID_POINT", kGridPoint),
    kelcg::record("PAGEREV", kPageRev),
    kelcg::record("ALMANAC", beidou_codec::kAlmanac),
    kelcg::record("EXPANDEDALMANAC", beidou_codec::kExpandedAlmanac),
    kelcg::record("SF1_PAGE_1", kSf1Page1),
    kelcg::record("SF1_PAGE_2", kSf1Page2),
    kelcg::record("SF1_PAGE_3", kSf1Page3),
    kelcg::record("SF1_PAGE_4", kSf1Page4),
    kelcg::record("SF1_PAGE_5", kSf1Page5),
    kelcg::record("SF1_PAGE_6", kSf1Page6),
    kelcg::record("SF1_PAGE_7", kSf1Page7),
    kelcg::record("SF1_PAGE_8", kSf1Page8),
    kelcg::record("SF1_PAGE_9", kSf1Page9),
    kelcg::record("SF1_PAGE_10", kSf1Page10),
    kelcg::record("SUBFRAME1", kSubframe1),
    kelcg::record("SUBFRAME4", kSubframe4),
    kelcg::record("IONO_GRID", kIonoGrid),
    kelcg::record("SUBFRAME5", kSubframe5),
};

// Holds the first error code of each record, falling along the table, plus one element past the
// last record, which the second static_assert below reads.
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);

// Subframe types in the order they are tested: FraID, record kind.
constexpr kelcg::DispatchEntry kDispatch[] = {
    {2, BEIDOUD2_SUBFRAME2}, {3, BEIDOUD2_SUBFRAME3}, {1, BEIDOUD2_SUBFRAME1},
    {4, BEIDOUD2_SUBFRAME4}, {5, BEIDOUD2_SUBFRAME5},
};

// FraID: 3 bits after the 11-bit preamble and the 4 reserved bits.
constexpr std::uint32_t kTypeBitOffset = 15;
// Covers bits 15 to 17. The field can hold 0 to 7, and kDispatch names 1 to 5, so 0, 6 and 7 match
// no subframe type.
constexpr std::uint8_t kTypeBitWidth = 3;
constexpr std::uint8_t kUnmatchedStateByte = 4;

// Pins the codes at four places spread over the table, so a change in the records that shifts them
// stops the build here.
static_assert(kFirstCodes[BEIDOUD2_SUBFRAME3] == -16 && kFirstCodes[BEIDOUD2_SF1_PAGE_1] == -103 &&
              kFirstCodes[BEIDOUD2_SUBFRAME1] == -177 && kFirstCodes[BEIDOUD2_SUBFRAME5] == -196);
// One code per dispatch entry lies between the end of the record codes and the invalid-message
// code, five at present. A new subframe type moves that constant by one.
static_assert(kFirstCodes[kRecords.size()] - static_cast<int>(std::size(kDispatch)) ==
              BEIDOUD2_ERR_INVALID_MESSAGE);

}  // namespace

namespace {

// The initializers are positional and must follow the member order of CodecSource. A single FRAID
// offset, taken from subframe 1, is given for the whole codec, so the other subframe structs need
// FRAID at the same place.
constexpr kelcg::CodecSource kSource = {
    "BEIDOUD2",          kRecords.data(), static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),  kDispatch,       static_cast<std::uint16_t>(std::size(kDispatch)),
    kTypeBitOffset,      kTypeBitWidth,   static_cast<std::uint32_t>(offsetof(BeiDouD2Subframe1, FRAID)),
    kUnmatchedStateByte,
};
// The source is used twice: packedSizes computes the storage sizes as a template argument, then
// pack fills that storage. This works only while kSource stays a constant expression.
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

// constinit makes the build fail if this needs run-time initialization, so static objects in other
// units can use the codec whatever their construction order.
constinit const kelcg::Codec kBeiDouD2Codec = kPacked.codec();
