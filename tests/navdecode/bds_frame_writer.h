// Test-side writer of BeiDou raw subframes (BDS SIS ICD B1I 5.1.3 and
// 5.2.2): the 224 information bits of a subframe (written from the field
// tables of beidou_field_tables.h) become ten 30-bit words, word 1 with its
// 26 information bits and 4 parity bits, words 2-10 with 22 information and
// 8 parity bits, in the receiver's two orders: de-interleaved (information
// bits first; bit 319 of the frame set) or as transmitted (the two BCH(15,11)
// codewords of a word interleaved bit by bit). Parity bits stay 0. Also the
// BDSRaw (4047) block of such a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/navdecode/beidou_field_tables.h"
#include "tests/navdecode/nav_test_support.h"

namespace bdstest {

inline bool infoBit(const std::uint8_t* info, unsigned i) { return ((info[i / 8] >> (7 - i % 8)) & 1u) != 0; }

// The ten words of a subframe in 320 bits (bit 0 = MSB of words[0]).
inline void subframeWords(const beidoutest::Frame& f, bool deinterleaved, std::uint32_t words[10]) {
    for (int i = 0; i < 10; ++i) words[i] = 0;
    auto set = [words](unsigned bit) { words[bit / 32] |= 1u << (31 - bit % 32); };
    for (unsigned i = 0; i < 26; ++i)
        if (infoBit(f.bytes, i)) set(i);
    for (unsigned k = 0; k < 9; ++k) {
        const unsigned word = 30 * (k + 1);
        for (unsigned r = 0; r < 22; ++r) {
            if (!infoBit(f.bytes, 26 + 22 * k + r)) continue;
            if (deinterleaved)
                set(word + r);
            else if (r < 11)
                set(word + 2 * r);  // first codeword, bit r
            else
                set(word + 2 * (r - 11) + 1);  // second codeword, bit r - 11
        }
    }
    if (deinterleaved) set(319);
}

// BDSRaw block: TOW 0, WNc 4, SVID 6 (Qbn: C01 = 141), crcPassed 7,
// viterbiCount 8, Source 9 (28, B1I), freqNr 10, rxChannel 11, words from 12.
inline std::vector<std::uint8_t> bdsRawBlock(const beidoutest::Frame& f, bool deinterleaved,
                                             std::uint32_t towMs, std::uint16_t wnc,
                                             unsigned satelliteNumber) {
    std::uint32_t words[10];
    subframeWords(f, deinterleaved, words);
    return navtest::rawPageBlock(4047, towMs, wnc, static_cast<std::uint8_t>(140 + satelliteNumber), 28,
                                 words, 10);
}

using Fixed = std::vector<std::pair<std::string, std::int64_t>>;
using beidoutest::Frame;

// A MEO data set (D1, BDT week 900, toc = toe = 345,600 s, SATH1 0) as raw
// integers: subframes 1-3 at BDT second sow.
inline Frame d1Subframe1(std::uint32_t sow, unsigned toc) {
    return beidoutest::write(
        {{&beidoutest::kHeader, ""}, {&beidoutest::kD1Subframe1, ""}},
        Fixed{{"PRE", 0x712}, {"REVH", 0},    {"FRAID", 1},     {"SOW", sow},  {"SATH1", 0}, {"AODC", 1},
              {"URAI", 2},    {"WN", 900},    {"TOC", toc},     {"TGD1", -17}, {"TGD2", 25}, {"ALPHA0", 12},
              {"ALPHA1", -3}, {"ALPHA2", -1}, {"ALPHA3", 2},    {"BETA0", 80}, {"BETA1", 2}, {"BETA2", -1},
              {"BETA3", -3},  {"A2", 5},      {"A0", -1234567}, {"A1", 12345}, {"AODE", 3}});
}
inline Frame d1Subframe2(std::uint32_t sow) {
    return beidoutest::write({{&beidoutest::kHeader, ""}, {&beidoutest::kD1Subframe2, ""}},
                             Fixed{{"PRE", 0x712},
                                   {"REVH", 0},
                                   {"FRAID", 2},
                                   {"SOW", sow},
                                   {"DN", 1234},
                                   {"CUC", -5000},
                                   {"M0", 123456789},
                                   {"E", 4294967},
                                   {"CUS", 9000},
                                   {"CRC", -6000},
                                   {"CRS", 3000},
                                   {"SQRTA", 2769605427LL},
                                   {"TOE_MSB", 43200 >> 15}});
}
inline Frame d1Subframe3(std::uint32_t sow) {
    return beidoutest::write({{&beidoutest::kHeader, ""}, {&beidoutest::kD1Subframe3, ""}},
                             Fixed{{"PRE", 0x712},
                                   {"FRAID", 3},
                                   {"SOW", sow},
                                   {"TOE_LSB", 43200 & 0x7FFF},
                                   {"I0", 644245094},
                                   {"CIC", 100},
                                   {"OMEGADOT", -20000},
                                   {"CIS", -200},
                                   {"IDOT", 300},
                                   {"OMEGA0", -1000000000},
                                   {"OMEGA", 500000000},
                                   {"REV", 0}});
}

// A GEO data set (D2, the same weeks and times).
// D2 subframe-1 page n of the GEO data set (fields split over two pages
// written as their MSB and LSB parts).
inline Frame d2Page(unsigned n, std::uint32_t sow) {
    Fixed fixed{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 1}, {"SOW", sow}, {"PNUM1", n}};
    const Fixed pages[10] = {
        {{"SATH1", 0}, {"AODC", 2}, {"URAI", 1}, {"WN", 900}, {"TOC", 43200}, {"TGD1", -5}, {"TGD2", 7}},
        {{"ALPHA0", 1},
         {"ALPHA1", 2},
         {"ALPHA2", 3},
         {"ALPHA3", 4},
         {"BETA0", 5},
         {"BETA1", 6},
         {"BETA2", 7},
         {"BETA3", 8}},
        {{"REV1", 0}, {"A0", -777}, {"A1_MSB", -2}},
        {{"A1_LSB", 5000}, {"A2", -3}, {"AODE", 4}, {"DN", 999}, {"CUC_MSB", -7}},
        {{"CUC_LSB", 9}, {"M0", -123456}, {"CUS", 77}, {"E_MSB", 1}},
        {{"E_LSB", 1000}, {"SQRTA", 3404414566LL}, {"CIC_MSB", -1}},
        {{"CIC_LSB", 200}, {"CIS", 33}, {"TOE", 43200}, {"I0_MSB", 9765}},
        {{"I0_LSB", 1280}, {"CRC", 11}, {"CRS", -22}, {"OMEGADOT_MSB", -1251}},
        {{"OMEGADOT_LSB", 31}, {"OMEGA0", 123456789}, {"OMEGA_MSB", -30864198}},
        {{"OMEGA_LSB", 15}, {"IDOT", -44}},
    };
    fixed.insert(fixed.end(), pages[n - 1].begin(), pages[n - 1].end());
    return beidoutest::write({{&beidoutest::kD2Sf1Header, ""}, {&beidoutest::kD2Sf1Pages[n - 1], ""}}, fixed);
}

}  // namespace bdstest
