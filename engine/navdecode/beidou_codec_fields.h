// Field tables that the BeiDou D1 and D2 codecs share (BDS SIS ICD B1I 5.2
// and 5.3; widths in bits): the subframe header, the almanac of one
// satellite, and the health, time-offset and UTC pages that D2 subframe 5
// carries with the layout of D1 subframe 5.
#pragma once

#include <array>
#include <cstddef>

#include "engine/navdecode/beidou_d1_codec.h"

namespace beidou_codec {

using kelcg::Field;

// Word 1 (PRE, Rev, FraID, the 8 MSBs of SOW) and the 12 LSBs of SOW.
template <class M>
constexpr std::array<Field, 4> header() {
    return {KELCG_UNSIGNED(M, PRE, 11), KELCG_UNSIGNED(M, REVH, 4), KELCG_UNSIGNED(M, FRAID, 3),
            KELCG_UNSIGNED(M, SOW, 20)};
}

// Almanac of one satellite (ICD 5.2.4.16), then AMEPID or, in the expanded
// almanac, AMID.
template <class M>
constexpr std::array<Field, 10> almanacFields() {
    return {KELCG_UNSIGNED(M, SQRTA, 24), KELCG_SIGNED(M, A1, 11),       KELCG_SIGNED(M, A0, 11),
            KELCG_SIGNED(M, OMEGA0, 24),  KELCG_UNSIGNED(M, E, 17),      KELCG_SIGNED(M, DELTAI, 16),
            KELCG_UNSIGNED(M, TOA, 8),    KELCG_SIGNED(M, OMEGADOT, 17), KELCG_SIGNED(M, OMEGA, 24),
            KELCG_SIGNED(M, M0, 24)};
}
inline constexpr auto kAlmanac = kelcg::join(
    almanacFields<BeiDouD1Almanac>(), std::array<Field, 1>{KELCG_UNSIGNED(BeiDouD1Almanac, AMEPID, 2)});
inline constexpr auto kExpandedAlmanac =
    kelcg::join(almanacFields<BeiDouD1ExpandedAlmanac>(),
                std::array<Field, 1>{KELCG_UNSIGNED(BeiDouD1ExpandedAlmanac, AMID, 2)});

// Health of satellites 1-19 (D1 page 7, D2 page 35).
inline constexpr std::array<Field, 2> kHealthPage = {KELCG_UNSIGNED(BeiDouD1Page7, HEAX, 9),
                                                     KELCG_UNSIGNED(BeiDouD1Page7, REV, 7)};

// Health of satellites 20-30, almanac week and time (D1 page 8, D2 page 36).
inline constexpr std::array<Field, 5> kHealthAndTimePage = {
    KELCG_UNSIGNED(BeiDouD1Page8, HEAX, 9), KELCG_UNSIGNED(BeiDouD1Page8, WNA, 8),
    KELCG_UNSIGNED(BeiDouD1Page8, TOA, 8), KELCG_UNSIGNED(BeiDouD1Page8, REV1, 8),
    KELCG_UNSIGNED(BeiDouD1Page8, REV2, 7)};

// Time offsets to GPS, Galileo and GLONASS (D1 page 9, D2 page 101).
using P9 = BeiDouD1Page9;
inline constexpr std::array<Field, 9> kTimeOffsetPage = {
    KELCG_UNSIGNED(P9, REV1, 30), KELCG_SIGNED(P9, A0GPS, 14), KELCG_SIGNED(P9, A1GPS, 16),
    KELCG_SIGNED(P9, A0GAL, 14),  KELCG_SIGNED(P9, A1GAL, 16), KELCG_SIGNED(P9, A0GLO, 14),
    KELCG_SIGNED(P9, A1GLO, 16),  KELCG_UNSIGNED(P9, REV2, 8), KELCG_UNSIGNED(P9, REV3, 2)};

// UTC parameters (D1 page 10, D2 page 102).
using P10 = BeiDouD1Page10;
inline constexpr std::array<Field, 8> kUtcPage = {
    KELCG_SIGNED(P10, DTLS, 8),   KELCG_SIGNED(P10, DTLSF, 8),  KELCG_UNSIGNED(P10, WNLSF, 8),
    KELCG_SIGNED(P10, A0UTC, 32), KELCG_SIGNED(P10, A1UTC, 24), KELCG_UNSIGNED(P10, DN, 8),
    KELCG_UNSIGNED(P10, REV1, 8), KELCG_UNSIGNED(P10, REV2, 2)};

// Health of the expanded satellites of AMID: D1 page 24 (REV2 3 bits), D2
// page 116 (REV2 5 bits).
template <unsigned Rev2Width>
constexpr std::array<Field, 4> expandedHealthPage() {
    return {KELCG_UNSIGNED(BeiDouD1Page24, HEAX, 9), KELCG_UNSIGNED(BeiDouD1Page24, AMID, 2),
            KELCG_UNSIGNED(BeiDouD1Page24, REV1, 8), KELCG_UNSIGNED(BeiDouD1Page24, REV2, Rev2Width)};
}

}  // namespace beidou_codec
