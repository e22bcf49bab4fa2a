// A fixing attempt whose integer search runs into its iteration limit, for
// the RTK2 driver tests and benchmarks. Header only, without GoogleTest.
//
// tieAmbiguities gives every used float ambiguity k of the filter the value
// k + 0.5 with D = 1 and no correlation with the other ambiguities. The
// decorrelation then leaves the block as it is (equal D, no integer
// transformation), and every integer vector built from the two nearest
// integers of each ambiguity has the same squared norm n / 4. Once the pool
// holds 50 of them no other is strictly better, so the search still visits
// all 2^n of them: for n >= 20 that is more than 1,000,000 iterations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"
#include "engine/runtime/kel_matrix.h"

namespace kel::test {

// The used ambiguities of s after the change (n above); the fixed flags of
// the ambiguities and wide-lanes are cleared.
inline int tieAmbiguities(RtkState& s) {
    const int f = s.startAmb2;
    std::fill(s.ambFixedFlag, s.ambFixedFlag + s.nrAmb2 + s.nrPairStates, std::uint8_t{0});
    int used = 0;
    for (int k = 0; k < s.nrAmb2; ++k) {
        if (!Kel::Nav::skipIsUsed(s.skipAmb2[k + 1])) continue;
        s.valueBuf[f + k] = static_cast<float>(k) + 0.5f;
        s.dqBuf[f + k] = 1.0f;
        for (int l = k + 1; l < s.nrAmb2; ++l) Kel::Nav::matrixAt(&s.estimate.UQ, f + k, f + l) = 0.0f;
        ++used;
    }
    return used;
}

// One fixing attempt of the MAIN DD filter on s with a backup copy made as
// the driver makes it (buffers from the arena, released before returning).
// True when ambiguities were fixed.
inline bool fixAttempt(RtkState& s, const PosFilterState& pf, int filterIdx, float normLimit,
                       float adopScale) {
    auto backup = std::make_unique<RtkState>();
    rtk2AppInit(s.rtk2Mode, filterIdx == kGenKfMainDd, *backup);
    rtkStateCopy(*backup, s);
    bool validation = false;
    const bool fixed = fixAmbiguities(s, pf, filterIdx, *backup, normLimit, adopScale, &validation);
    rtkStateFreeBuffers(*backup);
    return fixed;
}

// Iterations of the search reported by the counters trace line
// (#candidates + #totalSteps), -1 when the line is not one of them.
inline long searchIterations(const std::string& line) {
    const std::size_t at = line.find("SchnorrEuchner counters:");
    if (at == std::string::npos) return -1;
    int candidates = 0, steps = 0, deadends = 0, total = 0;
    if (std::sscanf(line.c_str() + at,
                    "SchnorrEuchner counters: #candidates:%d, #steps: %d, #deadends: %d, #totalSteps: %d",
                    &candidates, &steps, &deadends, &total) != 4)
        return -1;
    return static_cast<long>(candidates) + total;
}

}  // namespace kel::test
