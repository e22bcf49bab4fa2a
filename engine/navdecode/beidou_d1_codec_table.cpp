// Tables of the BeiDou D1 codec: the fields of every record kind in subframe
// order (BDS SIS ICD B1I 5.2.3 and 5.2.4, subframes 1-5 with parity removed;
// widths in bits), the page slots of subframes 4 and 5 by PNUM, the dispatch
// order of the subframe types and the position of the FraID.
#include <array>
#include <cstddef>

#include "engine/navdecode/beidou_codec_fields.h"
#include "engine/navdecode/beidou_d1_codec.h"

namespace {

using beidou_codec::header;
using kelcg::Field;
using kelcg::ValueRange;

// Row 0 of kRecords needs a field list too; an empty one lets a record kind serve directly as the
// row index.
constexpr std::array<Field, 0> kNoFields{};

// The 1 reserved bit and the 7-bit page number of subframes 4 and 5.
template <class M>
constexpr std::array<Field, 2> pageHeader() {
    // These 8 bits follow the 38 bits of header(), so every page begins at bit 46 and has 224 - 46
    // = 178 bits.
    return {KELCG_UNSIGNED(M, REV, 1), KELCG_UNSIGNED(M, PNUM, 7)};
}

using S1 = BeiDouD1Subframe1;
// A field's position follows from the widths before it, so order matters as much as width: TOC
// starts at bit 38 + 1 + 5 + 4 + 13 = 61. A2 stands before A0 and A1 for that reason. The 19
// fields take 186 bits, which with the 38 header bits fill the 224.
constexpr auto kSubframe1 = kelcg::join(
    header<S1>(), std::array<Field, 19>{
                      KELCG_UNSIGNED(S1, SATH1, 1), KELCG_UNSIGNED(S1, AODC, 5), KELCG_UNSIGNED(S1, URAI, 4),
                      KELCG_UNSIGNED(S1, WN, 13),   KELCG_UNSIGNED(S1, TOC, 17), KELCG_SIGNED(S1, TGD1, 10),
                      KELCG_SIGNED(S1, TGD2, 10),   KELCG_SIGNED(S1, ALPHA0, 8), KELCG_SIGNED(S1, ALPHA1, 8),
                      KELCG_SIGNED(S1, ALPHA2, 8),  KELCG_SIGNED(S1, ALPHA3, 8), KELCG_SIGNED(S1, BETA0, 8),
                      KELCG_SIGNED(S1, BETA1, 8),   KELCG_SIGNED(S1, BETA2, 8),  KELCG_SIGNED(S1, BETA3, 8),
                      KELCG_SIGNED(S1, A2, 11),     KELCG_SIGNED(S1, A0, 24),    KELCG_SIGNED(S1, A1, 22),
                      KELCG_UNSIGNED(S1, AODE, 5),
                  });

using S2 = BeiDouD1Subframe2;
// TOE_MSB is the last 2 of the 224 bits. It is useful only with TOE_LSB of subframe 3, as TOE_MSB
// * 32768 + TOE_LSB: 2 and 5 give 65541. Both halves must come from the same ephemeris.
constexpr auto kSubframe2 = kelcg::join(header<S2>(), std::array<Field, 9>{
                                                          KELCG_SIGNED(S2, DN, 16),
                                                          KELCG_SIGNED(S2, CUC, 18),
                                                          KELCG_SIGNED(S2, M0, 32),
                                                          KELCG_UNSIGNED(S2, E, 32),
                                                          KELCG_SIGNED(S2, CUS, 18),
                                                          KELCG_SIGNED(S2, CRC, 18),
                                                          KELCG_SIGNED(S2, CRS, 18),
                                                          KELCG_UNSIGNED(S2, SQRTA, 32),
                                                          KELCG_UNSIGNED(S2, TOE_MSB, 2),
                                                      });

using S3 = BeiDouD1Subframe3;
// TOE_LSB is unsigned although it continues a split field, because it holds the lower 15 bits of
// toe. The final reserved bit brings the sum to 224.
constexpr auto kSubframe3 = kelcg::join(header<S3>(), std::array<Field, 9>{
                                                          KELCG_UNSIGNED(S3, TOE_LSB, 15),
                                                          KELCG_SIGNED(S3, I0, 32),
                                                          KELCG_SIGNED(S3, CIC, 18),
                                                          KELCG_SIGNED(S3, OMEGADOT, 24),
                                                          KELCG_SIGNED(S3, CIS, 18),
                                                          KELCG_SIGNED(S3, IDOT, 14),
                                                          KELCG_SIGNED(S3, OMEGA0, 32),
                                                          KELCG_SIGNED(S3, OMEGA, 32),
                                                          KELCG_UNSIGNED(S3, REV, 1),
                                                      });

// With 3 bits for REV2 the page is 13 * 9 + 2 + 7 * 8 + 3 = 178 bits, exactly what remains after
// the page header.
constexpr auto kPage24 = beidou_codec::expandedHealthPage<3>();

// Page numbers of each page slot.
constexpr std::uint16_t kPnumField = 5;  // index of PNUM in the subframe 4 and 5 tables
// kPnumField counts from zero through PRE, REVH, FRAID, SOW, REV, PNUM, so a field added to
// header() or pageHeader() before PNUM would make the slots select on the wrong value.
constexpr ValueRange kSubframe4Almanac[] = {{1, 24}};
// The subframe 5 ranges from here to kPage24Number are disjoint and together cover 1 to 24, so a
// page number selects at most one slot. PNUM has 7 bits, and 0 and 25 to 127 select none.
constexpr ValueRange kSubframe5Almanac[] = {{1, 6}};
constexpr ValueRange kPage7Number[] = {{7, 7}};
constexpr ValueRange kPage8Number[] = {{8, 8}};
constexpr ValueRange kPage9Number[] = {{9, 9}};
constexpr ValueRange kPage10Number[] = {{10, 10}};
// The expanded almanac has the same widths as the plain one, so the bits cannot tell them apart;
// only this range decides whether the last two are read as AMEPID or AMID.
constexpr ValueRange kExpandedAlmanacPages[] = {{11, 23}};
constexpr ValueRange kPage24Number[] = {{24, 24}};

using S4 = BeiDouD1Subframe4;
// The almanac is 176 bits of orbit and clock fields plus 2 bits of AMEPID, which completes 46 +
// 178 = 224.
constexpr auto kSubframe4 = kelcg::join(
    header<S4>(), pageHeader<S4>(),
    std::array<Field, 1>{KELCG_SLOT(S4, ALMANAC, BEIDOUD1_ALMANAC, kPnumField, kSubframe4Almanac)});

using S5 = BeiDouD1Subframe5;
// The slots are separate struct members but alternatives in the bit stream: each page layout is
// 178 bits long and starts at bit 46. A reader must check PNUM before using a page member.
constexpr auto kSubframe5 = kelcg::join(
    header<S5>(), pageHeader<S5>(),
    std::array<Field, 7>{
        KELCG_SLOT(S5, ALMANAC, BEIDOUD1_ALMANAC, kPnumField, kSubframe5Almanac),
        KELCG_SLOT(S5, PAGE7, BEIDOUD1_PAGE7, kPnumField, kPage7Number),
        KELCG_SLOT(S5, PAGE8, BEIDOUD1_PAGE8, kPnumField, kPage8Number),
        KELCG_SLOT(S5, PAGE9, BEIDOUD1_PAGE9, kPnumField, kPage9Number),
        KELCG_SLOT(S5, PAGE10, BEIDOUD1_PAGE10, kPnumField, kPage10Number),
        KELCG_SLOT(S5, EXPANDEDALMANAC, BEIDOUD1_EXPANDEDALMANAC, kPnumField, kExpandedAlmanacPages),
        KELCG_SLOT(S5, PAGE24, BEIDOUD1_PAGE24, kPnumField, kPage24Number),
    });

// Row order must equal BeiDouD1MessageKind, since the slots, the dispatch entries and the decoders
// refer to rows by kind. A new kind needs its row at the same index.
constexpr std::array<kelcg::Record, 13> kRecords = {
    kelcg::record("MESSAGE_NULL", kNoFields),
    kelcg::record("SUBFRAME1", kSubframe1),
    kelcg::record("SUBFRAME2", kSubframe2),
    kelcg::record("SUBFRAME3", kSubframe3),
    kelcg::record("ALMANAC", beidou_codec::kAlmanac),
    kelcg::record("EXPANDEDALMANAC", beidou_codec::kExpandedAlmanac),
    kelcg::record("PAGE7", beidou_codec::kHealthPage),
    kelcg::record("PAGE8", beidou_codec::kHealthAndTimePage),
    kelcg::record("PAGE9", beidou_codec::kTimeOffsetPage),
    kelcg::record("PAGE10", beidou_codec::kUtcPage),
    kelcg::record("PAGE24", kPage24),
    kelcg::record("SUBFRAME4", kSubframe4),
    kelcg::record("SUBFRAME5", kSubframe5),
};

// Error codes are numbered through the records in row order, so a field added to one record moves
// the codes of the records after it. The element past the last record marks where the field codes
// end.
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);

// Subframe types in the order they are tested: FraID, record kind.
constexpr kelcg::DispatchEntry kDispatch[] = {
    {1, BEIDOUD1_SUBFRAME1}, {2, BEIDOUD1_SUBFRAME2}, {3, BEIDOUD1_SUBFRAME3},
    {4, BEIDOUD1_SUBFRAME4}, {5, BEIDOUD1_SUBFRAME5},
};

// FraID: 3 bits after the 11-bit preamble and the 4 reserved bits.
constexpr std::uint32_t kTypeBitOffset = 15;
// The three bits straddle a byte boundary: bit 15 is the lowest bit of byte 1, bits 16 and 17 the
// top two of byte 2. FraID 0, 6 and 7 fit the width but have no dispatch entry.
constexpr std::uint8_t kTypeBitWidth = 3;
// Byte 2 is free for this: kinds 1 to 3 have their enable bits in byte 0, and kinds 11 and 12 in
// byte 1 (masks 0x10 and 0x08).
constexpr std::uint8_t kUnmatchedStateByte = 2;

// Pins the numbering at two places, so a table edit that shifts the codes stops the build instead
// of silently changing what a code means to callers.
static_assert(kFirstCodes[BEIDOUD1_SUBFRAME2] == -27 && kFirstCodes[BEIDOUD1_SUBFRAME5] == -129);
// The codes after the last field code include one per dispatch entry: -138 - 5 = -143. A new
// subframe type therefore moves the public constant as well.
static_assert(kFirstCodes[kRecords.size()] - static_cast<int>(std::size(kDispatch)) ==
              BEIDOUD1_ERR_INVALID_MESSAGE);

}  // namespace

namespace {

// The initialisers are positional. The FRAID offset is taken from subframe 1 but holds for all
// five subframe records, because each opens with kelcg_header and the same header macro.
constexpr kelcg::CodecSource kSource = {
    "BEIDOUD1",          kRecords.data(), static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),  kDispatch,       static_cast<std::uint16_t>(std::size(kDispatch)),
    kTypeBitOffset,      kTypeBitWidth,   static_cast<std::uint32_t>(offsetof(BeiDouD1Subframe1, FRAID)),
    kUnmatchedStateByte,
};
// kSource is passed twice: in the template argument it fixes the array sizes at compile time, in
// the call it supplies the contents. It must therefore stay constexpr.
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

// constinit guarantees initialisation before any dynamic initialiser runs, so code in other files
// can decode during its own static initialisation. The extern declaration in the header gives this
// const object external linkage.
constinit const kelcg::Codec kBeiDouD1Codec = kPacked.codec();
