// Normal equations of the zero-difference pass tests written out densely:
// each observation is a 1-based row h of the state vector (1-3 position,
// 4 receiver clock, 5-7 velocity, 8 drift, then the further states), a
// value y and a weight w; N = sum h^T w h (upper triangle), b = sum h^T w y.
#pragma once

#include <vector>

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

}  // namespace kel::test
