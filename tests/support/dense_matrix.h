// Dense double-precision reference matrices for the matrix and Kalman tests:
// products, transposes, a random symmetric positive definite matrix and the
// inverse by Gauss-Jordan elimination with partial pivoting, written from the
// textbook definitions. Header only.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace kel::test {

using Dense = std::vector<std::vector<double>>;

inline Dense denseZeros(int rows, int cols) { return Dense(rows, std::vector<double>(cols, 0.0)); }

inline Dense denseIdentity(int n) {
    Dense m = denseZeros(n, n);
    for (int i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

inline Dense denseMultiply(const Dense& a, const Dense& b) {
    const int rows = static_cast<int>(a.size());
    const int inner = static_cast<int>(b.size());
    const int cols = inner == 0 ? 0 : static_cast<int>(b[0].size());
    Dense r = denseZeros(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < inner; ++k)
            for (int j = 0; j < cols; ++j) r[i][j] += a[i][k] * b[k][j];
    return r;
}

inline Dense denseTranspose(const Dense& a) {
    const int rows = static_cast<int>(a.size());
    const int cols = rows == 0 ? 0 : static_cast<int>(a[0].size());
    Dense t = denseZeros(cols, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) t[j][i] = a[i][j];
    return t;
}

// a + sign * b
inline Dense denseAdd(const Dense& a, const Dense& b, double sign = 1.0) {
    Dense r = a;
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = 0; j < r[i].size(); ++j) r[i][j] += sign * b[i][j];
    return r;
}

// M M^T + 0.5 I for M with elements uniform in (-1, 1).
inline Dense randomSpd(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense m = denseZeros(n, n);
    for (auto& row : m)
        for (auto& v : row) v = u(rng);
    Dense a = denseZeros(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) a[i][j] += m[i][k] * m[j][k];
            if (i == j) a[i][j] += 0.5;
        }
    return a;
}

// Inverse by Gauss-Jordan elimination with partial pivoting.
inline Dense denseInverse(Dense a) {
    const int n = static_cast<int>(a.size());
    Dense inv = denseIdentity(n);
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[p], a[c]);
        std::swap(inv[p], inv[c]);
        const double piv = a[c][c];
        for (int j = 0; j < n; ++j) {
            a[c][j] /= piv;
            inv[c][j] /= piv;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int j = 0; j < n; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    return inv;
}

}  // namespace kel::test
