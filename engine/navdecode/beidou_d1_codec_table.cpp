// Tables of the BeiDou D1 codec: the fields of every record kind in subframe
// order (BDS SIS ICD B1I 5.2.3 and 5.2.4, subframes 1-5 with parity removed;
// widths in bits), the page slots of subframes 4 and 5 by PNUM, the dispatch
// order of the subframe types and the position of the FraID.
#include <array>
#include <cstddef>

#include "engine/navdecode/beidou_d1_codec.h"

namespace {

using kelcg::Field;
using kelcg::ValueRange;

constexpr std::array<Field, 0> kNoFields{};

// Word 1 (PRE, Rev, FraID, the 8 MSBs of SOW) and the 12 LSBs of SOW.
template <class M>
constexpr std::array<Field, 4> header() {
    return {KELCG_UNSIGNED(M, PRE, 11), KELCG_UNSIGNED(M, REVH, 4), KELCG_UNSIGNED(M, FRAID, 3),
            KELCG_UNSIGNED(M, SOW, 20)};
}

// The 1 reserved bit and the 7-bit page number of subframes 4 and 5.
template <class M>
constexpr std::array<Field, 2> pageHeader() {
    return {KELCG_UNSIGNED(M, REV, 1), KELCG_UNSIGNED(M, PNUM, 7)};
}

using S1 = BeiDouD1Subframe1;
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

// Almanac fields of one satellite (ICD 5.2.4.16), shared with the expanded
// almanac page.
template <class M>
constexpr std::array<Field, 10> almanac() {
    return {KELCG_UNSIGNED(M, SQRTA, 24), KELCG_SIGNED(M, A1, 11),       KELCG_SIGNED(M, A0, 11),
            KELCG_SIGNED(M, OMEGA0, 24),  KELCG_UNSIGNED(M, E, 17),      KELCG_SIGNED(M, DELTAI, 16),
            KELCG_UNSIGNED(M, TOA, 8),    KELCG_SIGNED(M, OMEGADOT, 17), KELCG_SIGNED(M, OMEGA, 24),
            KELCG_SIGNED(M, M0, 24)};
}

constexpr auto kAlmanac =
    kelcg::join(almanac<BeiDouD1Almanac>(), std::array<Field, 1>{KELCG_UNSIGNED(BeiDouD1Almanac, AMEPID, 2)});
constexpr auto kExpandedAlmanac =
    kelcg::join(almanac<BeiDouD1ExpandedAlmanac>(),
                std::array<Field, 1>{KELCG_UNSIGNED(BeiDouD1ExpandedAlmanac, AMID, 2)});

constexpr std::array<Field, 2> kPage7 = {KELCG_UNSIGNED(BeiDouD1Page7, HEAX, 9),
                                         KELCG_UNSIGNED(BeiDouD1Page7, REV, 7)};

using P8 = BeiDouD1Page8;
constexpr std::array<Field, 5> kPage8 = {KELCG_UNSIGNED(P8, HEAX, 9), KELCG_UNSIGNED(P8, WNA, 8),
                                         KELCG_UNSIGNED(P8, TOA, 8), KELCG_UNSIGNED(P8, REV1, 8),
                                         KELCG_UNSIGNED(P8, REV2, 7)};

using P9 = BeiDouD1Page9;
constexpr std::array<Field, 9> kPage9 = {
    KELCG_UNSIGNED(P9, REV1, 30), KELCG_SIGNED(P9, A0GPS, 14), KELCG_SIGNED(P9, A1GPS, 16),
    KELCG_SIGNED(P9, A0GAL, 14),  KELCG_SIGNED(P9, A1GAL, 16), KELCG_SIGNED(P9, A0GLO, 14),
    KELCG_SIGNED(P9, A1GLO, 16),  KELCG_UNSIGNED(P9, REV2, 8), KELCG_UNSIGNED(P9, REV3, 2)};

using P10 = BeiDouD1Page10;
constexpr std::array<Field, 8> kPage10 = {KELCG_SIGNED(P10, DTLS, 8),    KELCG_SIGNED(P10, DTLSF, 8),
                                          KELCG_UNSIGNED(P10, WNLSF, 8), KELCG_SIGNED(P10, A0UTC, 32),
                                          KELCG_SIGNED(P10, A1UTC, 24),  KELCG_UNSIGNED(P10, DN, 8),
                                          KELCG_UNSIGNED(P10, REV1, 8),  KELCG_UNSIGNED(P10, REV2, 2)};

using P24 = BeiDouD1Page24;
constexpr std::array<Field, 4> kPage24 = {KELCG_UNSIGNED(P24, HEAX, 9), KELCG_UNSIGNED(P24, AMID, 2),
                                          KELCG_UNSIGNED(P24, REV1, 8), KELCG_UNSIGNED(P24, REV2, 3)};

// Page numbers of each page slot.
constexpr std::uint16_t kPnumField = 5;  // index of PNUM in the subframe 4 and 5 tables
constexpr ValueRange kSubframe4Almanac[] = {{1, 24}};
constexpr ValueRange kSubframe5Almanac[] = {{1, 6}};
constexpr ValueRange kPage7Number[] = {{7, 7}};
constexpr ValueRange kPage8Number[] = {{8, 8}};
constexpr ValueRange kPage9Number[] = {{9, 9}};
constexpr ValueRange kPage10Number[] = {{10, 10}};
constexpr ValueRange kExpandedAlmanacPages[] = {{11, 23}};
constexpr ValueRange kPage24Number[] = {{24, 24}};

using S4 = BeiDouD1Subframe4;
constexpr auto kSubframe4 = kelcg::join(
    header<S4>(), pageHeader<S4>(),
    std::array<Field, 1>{KELCG_SLOT(S4, ALMANAC, BEIDOUD1_ALMANAC, kPnumField, kSubframe4Almanac)});

using S5 = BeiDouD1Subframe5;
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

constexpr std::array<kelcg::Record, 13> kRecords = {
    kelcg::record("MESSAGE_NULL", kNoFields), kelcg::record("SUBFRAME1", kSubframe1),
    kelcg::record("SUBFRAME2", kSubframe2),   kelcg::record("SUBFRAME3", kSubframe3),
    kelcg::record("ALMANAC", kAlmanac),       kelcg::record("EXPANDEDALMANAC", kExpandedAlmanac),
    kelcg::record("PAGE7", kPage7),           kelcg::record("PAGE8", kPage8),
    kelcg::record("PAGE9", kPage9),           kelcg::record("PAGE10", kPage10),
    kelcg::record("PAGE24", kPage24),         kelcg::record("SUBFRAME4", kSubframe4),
    kelcg::record("SUBFRAME5", kSubframe5),
};

constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);

// Subframe types in the order they are tested: FraID, record kind.
constexpr kelcg::DispatchEntry kDispatch[] = {
    {1, BEIDOUD1_SUBFRAME1}, {2, BEIDOUD1_SUBFRAME2}, {3, BEIDOUD1_SUBFRAME3},
    {4, BEIDOUD1_SUBFRAME4}, {5, BEIDOUD1_SUBFRAME5},
};

// FraID: 3 bits after the 11-bit preamble and the 4 reserved bits.
constexpr std::uint32_t kTypeBitOffset = 15;
constexpr std::uint8_t kTypeBitWidth = 3;
constexpr std::uint8_t kUnmatchedStateByte = 2;

static_assert(kFirstCodes[BEIDOUD1_SUBFRAME2] == -27 && kFirstCodes[BEIDOUD1_SUBFRAME5] == -129);
static_assert(kFirstCodes[kRecords.size()] - static_cast<int>(std::size(kDispatch)) ==
              BEIDOUD1_ERR_INVALID_MESSAGE);

}  // namespace

const kelcg::Codec kBeiDouD1Codec = {
    "BEIDOUD1",          kRecords.data(), static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),  kDispatch,       static_cast<std::uint16_t>(std::size(kDispatch)),
    kTypeBitOffset,      kTypeBitWidth,   static_cast<std::uint32_t>(offsetof(BeiDouD1Subframe1, FRAID)),
    kUnmatchedStateByte,
};
