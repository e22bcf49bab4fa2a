// Shared pieces of the zero-difference measurement-pass tests.
//
// The normal equations written out densely: each observation is a 1-based row h of the state vector (1-3
// position, 4 receiver clock, 5-7 velocity, 8 drift, then the further states), a value y and a weight w; N =
// sum h^T w h (upper triangle), b = sum h^T w y.
#pragma once

#include <vector>

#include "engine/filters/zd/zd_measurement_pass.h"

namespace kel::test {

// Lines of sight (east, north, up) of eight satellites.
inline constexpr double kPassLos[8][3] = {{0.6, 0.0, 0.8},  {0.0, 0.8, 0.6},    {-0.8, 0.0, 0.6},
                                          {0.0, -0.6, 0.8}, {0.36, 0.48, 0.8},  {-0.48, 0.36, 0.8},
                                          {0.8, 0.6, 0.0},  {-0.28, -0.96, 0.0}};

template <int States>
struct DenseObs {
    double h[States + 1];
    double y;
    double w;
};

template <int States>
struct DenseNormals {
    double N[States + 1][States + 1];
    double b[States + 1];
};

// The columns of a row: line of sight and clock of a code or carrier, line
// of sight and drift of a Doppler.
inline constexpr int kDenseRange = 1;
inline constexpr int kDenseDoppler = 5;

// The row of satellite s: its line of sight from column `first` on, -1 in
// the column after it.
template <int States>
DenseObs<States> denseRow(int first, int s, double y, double w) {
    DenseObs<States> o{};
    for (int k = 0; k < 3; ++k) o.h[first + k] = kPassLos[s][k];
    o.h[first + 3] = -1.0;
    o.y = y;
    o.w = w;
    return o;
}

template <int States>
DenseNormals<States> denseNormals(const std::vector<DenseObs<States>>& obs) {
    DenseNormals<States> d{};
    for (const DenseObs<States>& o : obs)
        for (int i = 1; i <= States; ++i) {
            d.b[i] += o.h[i] * o.w * o.y;
            for (int j = i; j <= States; ++j) d.N[i][j] += o.h[i] * o.w * o.h[j];
        }
    return d;
}

// Integrity monitoring on, a running dynamics model and the critical values
// of the w-tests.
inline PosFilterConfig passConfig() {
    PosFilterConfig c{};
    c.integrityMonitoring = 1;
    c.dynamicsLevel = 2;
    c.criticalAlpha = 3.29;
    c.criticalSum = 4.13;
    return c;
}

// Node s of an n-node set of GPS signals on receiver 0: satellite slot and
// block s, SVID s + 1, row s + 1, no clock column, chained to its
// neighbours; nothing used yet.
inline FilterMeas& passNode(FilterData& fd, int s, int n) {
    FilterMeas& m = fd.meas[s];
    m = FilterMeas{};
    m.rxIdx = 0;
    m.satFilterSlot = static_cast<std::uint8_t>(s);
    m.satBlock = static_cast<std::uint8_t>(s);
    m.sigIdx = 0;
    m.svid = static_cast<std::uint8_t>(s + 1);
    m.constellation = 0;
    m.sigType = 0;
    m.measIdx = static_cast<std::uint16_t>(s);
    m.row = s + 1;
    m.clockColumn = kZdNoState;
    m.next = s + 1 < n ? &fd.meas[s + 1] : nullptr;
    m.prev = s > 0 ? &fd.meas[s - 1] : nullptr;
    return m;
}

// A state layout without offset and base-clock states.
inline void clearExtraStates(PosFilterSolution* sol) {
    for (PosFilterStateIndexTable& t : sol->stateIndex) {
        for (PosFilterOffsetIndex& o : t.offsets) o = {0xFF, 0xFFFF};
        for (PosFilterBaseClockIndex& b : t.baseClocks) b = {0xFF, -1};
    }
}

// The pass of filterIdx over the work area's matrices, 1 s after the last
// epoch.
inline ZdPassArgs passArgs(PosFilterConfig* config, std::uint8_t boot, std::int32_t restarts, int filterIdx,
                           PosFilterState* state, PosFilterSolution* sol, PosFilterWorkArea* work) {
    return ZdPassArgs{config,    boot,         restarts,         filterIdx,        state, sol, work->normal,
                      work->rhs, work->design, work->covariance, work->correction, 1.0f};
}

}  // namespace kel::test
