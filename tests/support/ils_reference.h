// Double-precision references of the integer least-squares tests: the upper
// U D U^T factorisation of a symmetric positive definite matrix, the
// covariance rebuilt from float factors, a brute-force integer least squares
// over a box, an exact unimodularity check, and the ambiguity covariance of
// a dual-frequency short baseline. Written from the textbook definitions,
// independent of the code under test. Header only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/dense_matrix.h"

namespace kel::test {

// Q = U D U^T with U unit upper: the last state first.
inline void upperUdFactor(const Dense& q, Dense& u, std::vector<double>& d) {
    const int n = static_cast<int>(q.size());
    u = denseIdentity(n);
    d.assign(n, 0.0);
    for (int j = n - 1; j >= 0; --j) {
        double s = q[j][j];
        for (int k = j + 1; k < n; ++k) s -= u[j][k] * u[j][k] * d[k];
        d[j] = s;
        for (int i = 0; i < j; ++i) {
            double t = q[i][j];
            for (int k = j + 1; k < n; ++k) t -= u[i][k] * u[j][k] * d[k];
            u[i][j] = t / s;
        }
    }
}

// U D U^T over the indices given (others 0); u(i, k) read through at.
inline Dense udCovariance(int n, const std::function<double(int, int)>& at, const std::vector<double>& d,
                          const std::vector<int>& used) {
    Dense p = denseZeros(n, n);
    for (int i : used)
        for (int j : used) {
            double s = 0.0;
            for (int k : used)
                if (k >= i && k >= j) s += at(i, k) * d[k] * at(j, k);
            p[i][j] = s;
        }
    return p;
}

// (a - b)^T Qinv (a - b).
inline double quadraticForm(const Dense& qinv, const std::vector<double>& a, const std::vector<double>& b) {
    const int n = static_cast<int>(a.size());
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s += (a[i] - b[i]) * qinv[i][j] * (a[j] - b[j]);
    return s;
}

struct IlsCandidate {
    double norm;
    std::vector<double> z;
};

// The `count` smallest squared norms (a - ahat)^T Q^-1 (a - ahat) over
// integer vectors a, ascending: every integer vector of the box
// |a_i - ahat_i| <= sqrt(chi2 Q_ii), which holds all of norm <= chi2, with
// chi2 doubled until `count` lie inside. Empty when the box would exceed
// maxBox vectors.
inline std::vector<IlsCandidate> bruteForceIls(const Dense& q, const std::vector<double>& ahat, int count,
                                               double maxBox = 1e7) {
    const int n = static_cast<int>(ahat.size());
    const Dense qinv = denseInverse(q);
    for (double chi2 = 1.0;; chi2 *= 2.0) {
        std::vector<long> lo(n), hi(n);
        double box = 1.0;
        for (int i = 0; i < n; ++i) {
            const double r = std::sqrt(chi2 * q[i][i]);
            lo[i] = static_cast<long>(std::ceil(ahat[i] - r));
            hi[i] = static_cast<long>(std::floor(ahat[i] + r));
            box *= static_cast<double>(std::max(0L, hi[i] - lo[i] + 1));
        }
        if (box > maxBox) return {};
        std::vector<IlsCandidate> inside;
        std::vector<double> a(n);
        std::function<void(int)> visit = [&](int level) {
            if (level == n) {
                const double norm = quadraticForm(qinv, a, ahat);
                if (norm <= chi2) inside.push_back({norm, a});
                return;
            }
            for (long v = lo[level]; v <= hi[level]; ++v) {
                a[level] = static_cast<double>(v);
                visit(level + 1);
            }
        };
        visit(0);
        if (static_cast<int>(inside.size()) < count) continue;
        std::sort(inside.begin(), inside.end(),
                  [](const IlsCandidate& x, const IlsCandidate& y) { return x.norm < y.norm; });
        inside.resize(count);
        return inside;
    }
}

// Determinant of an integer matrix modulo p (Gaussian elimination in Z/p).
inline std::uint64_t determinantModulo(const Dense& m, std::uint64_t p) {
    const int n = static_cast<int>(m.size());
    std::vector<std::vector<std::uint64_t>> a(n, std::vector<std::uint64_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const long long v = std::llround(m[i][j]) % static_cast<long long>(p);
            a[i][j] = static_cast<std::uint64_t>(v < 0 ? v + static_cast<long long>(p) : v);
        }
    const auto power = [p](std::uint64_t b, std::uint64_t e) {
        std::uint64_t r = 1;
        for (; e != 0; e >>= 1, b = b * b % p)
            if (e & 1) r = r * b % p;
        return r;
    };
    std::uint64_t det = 1;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        while (pivot < n && a[pivot][c] == 0) ++pivot;
        if (pivot == n) return 0;
        if (pivot != c) {
            std::swap(a[pivot], a[c]);
            det = (p - det) % p;
        }
        det = det * a[c][c] % p;
        const std::uint64_t inverse = power(a[c][c], p - 2);
        for (int r = c + 1; r < n; ++r) {
            const std::uint64_t f = a[r][c] * inverse % p;
            for (int k = c; k < n; ++k) a[r][k] = (a[r][k] + (p - f) * a[c][k]) % p;
        }
    }
    return det;
}

// True when every element is an integer and the determinant is exactly +1
// or -1: the determinant modulo eight primes near 2^31 is +-1 in all, and
// Hadamard's bound keeps |det| below half their product (otherwise false).
inline bool isUnimodular(const Dense& m) {
    const int n = static_cast<int>(m.size());
    double log2Bound = 0.0;
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            if (m[i][j] != std::round(m[i][j])) return false;
            s += m[i][j] * m[i][j];
        }
        log2Bound += 0.5 * std::log2(s);
    }
    static constexpr std::uint64_t kPrimes[] = {2147483647, 2147483629, 2147483587, 2147483579,
                                                2147483563, 2147483549, 2147483543, 2147483497};
    if (log2Bound > 8 * 30.9 - 2) return false;
    bool plus = true;
    bool minus = true;
    for (std::uint64_t p : kPrimes) {
        const std::uint64_t d = determinantModulo(m, p);
        plus = plus && d == 1;
        minus = minus && d == p - 1;
    }
    return plus || minus;
}

// Largest eigenvalue of a symmetric positive semi-definite matrix (power
// iteration).
inline double largestEigenvalue(const Dense& q) {
    const int n = static_cast<int>(q.size());
    std::vector<double> v(n, 1.0);
    double lambda = 0.0;
    for (int it = 0; it < 2000; ++it) {
        std::vector<double> w(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) w[i] += q[i][j] * v[j];
        double norm = 0.0;
        for (double x : w) norm += x * x;
        norm = std::sqrt(norm);
        for (int i = 0; i < n; ++i) v[i] = w[i] / norm;
        if (std::fabs(norm - lambda) <= 1e-12 * norm) return norm;
        lambda = norm;
    }
    return lambda;
}

// Ambiguity covariance (cycles^2) of a short baseline, 2 s ambiguities of s
// satellites (L1 of all, then L2 of all): the geometry through a 3-D
// position uncertainty, a per-satellite ionosphere on both frequencies
// (L2 scaled by (f1/f2)^2) and white phase noise.
inline Dense dualFrequencyAmbiguityCovariance(int satellites, std::mt19937& rng) {
    constexpr double kC = 299792458.0;
    constexpr double kF1 = 1575.42e6;  // IS-GPS-200 L1
    constexpr double kF2 = 1227.60e6;  // IS-GPS-200 L2
    const double lambda[2] = {kC / kF1, kC / kF2};
    const double ionoScale[2] = {1.0, (kF1 / kF2) * (kF1 / kF2)};
    constexpr double kPositionSigma = 0.15;  // m per axis
    constexpr double kIonoSigma = 0.02;      // m on L1
    constexpr double kPhaseSigma = 0.1;      // cycles
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 2 * satellites;
    std::vector<std::vector<double>> los(satellites, std::vector<double>(3));
    for (auto& u : los) {
        const double elevation = 0.2 + 1.3 * unit(rng);
        const double azimuth = 6.283185307179586 * unit(rng);
        u = {std::cos(elevation) * std::sin(azimuth), std::cos(elevation) * std::cos(azimuth),
             std::sin(elevation)};
    }
    Dense q = denseZeros(n, n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const int sa = a % satellites;
            const int sb = b % satellites;
            const int fa = a / satellites;
            const int fb = b / satellites;
            double geometry = 0.0;
            for (int k = 0; k < 3; ++k) geometry += los[sa][k] * los[sb][k];
            double v = geometry * kPositionSigma * kPositionSigma / (lambda[fa] * lambda[fb]);
            if (sa == sb)
                v += ionoScale[fa] * ionoScale[fb] * kIonoSigma * kIonoSigma / (lambda[fa] * lambda[fb]);
            if (a == b) v += kPhaseSigma * kPhaseSigma;
            q[a][b] = v;
        }
    return q;
}

}  // namespace kel::test
