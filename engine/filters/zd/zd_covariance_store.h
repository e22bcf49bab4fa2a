// Element access to the covariance output of a zero-difference solution
// (ZdCovarianceOutput): the blocks of the eight basic states (1-3 position,
// 4 clock, 5-7 velocity, 8 drift) as one symmetric 8 x 8 matrix, and the
// slot of a basic state in the troposphere block.
#pragma once

#include "engine/filters/common/pos_filter_init.h"

// Packed index of (i, j), 0-based, in the upper triangle of a 4 x 4 block.
inline int zdCov_packed4(int i, int j) {
    if (i > j) {
        const int t = i;
        i = j;
        j = t;
    }
    return i * 4 - i * (i - 1) / 2 + (j - i);
}

// Covariance of basic states i and j (1..8).
inline double& zdCov_basic(ZdCovarianceOutput* c, int i, int j) {
    const bool iPos = i <= 4;
    const bool jPos = j <= 4;
    if (iPos && jPos) return c->posClock[zdCov_packed4(i - 1, j - 1)];
    if (!iPos && !jPos) return c->velDrift[zdCov_packed4(i - 5, j - 5)];
    return iPos ? c->cross[i - 1][j - 5] : c->cross[j - 1][i - 5];
}
inline double zdCov_basic(const ZdCovarianceOutput& c, int i, int j) {
    return zdCov_basic(const_cast<ZdCovarianceOutput*>(&c), i, j);
}

// Slot of basic state s (1..8) in ZdCovarianceOutput::tropo (4 is the
// troposphere variance).
inline int zdCov_tropoSlot(int s) { return s <= 4 ? s - 1 : s; }
