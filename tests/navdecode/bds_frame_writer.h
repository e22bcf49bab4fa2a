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

}  // namespace bdstest
