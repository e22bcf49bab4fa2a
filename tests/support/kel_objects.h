// Test objects of the single-precision matrix and Kalman code: skip arrays
// built from their definition (independent of the library's builders), float
// buffers with guard elements on both sides, matrix and vector descriptors
// over them, and random UD-factorised estimates with their covariance in
// double precision, and block shapes. Header only; the test program links
// the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/runtime/kel_kalman.h"
#include "tests/support/dense_matrix.h"

namespace kel::test {

// How an index takes part: used, reduced (known) or deficient (unknown).
enum class Use : char { Used, Reduced, Deficient };

inline constexpr int kReducedEntry = 0;
inline constexpr int kDeficientEntry = 0x7FFFFFFF;

inline std::vector<Use> allUsed(int n) { return std::vector<Use>(n, Use::Used); }

// Each index reduced or deficient with the given shares, else used.
inline std::vector<Use> randomUse(int n, std::mt19937& rng, double reducedShare, double deficientShare) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Use> use(n);
    for (Use& x : use) {
        const double r = u(rng);
        x = r < reducedShare ? Use::Reduced
                             : (r < reducedShare + deficientShare ? Use::Deficient : Use::Used);
    }
    return use;
}

inline std::vector<int> usedOf(const std::vector<Use>& use) {
    std::vector<int> used;
    for (int i = 0; i < static_cast<int>(use.size()); ++i)
        if (use[i] == Use::Used) used.push_back(i);
    return used;
}

// The n + 2 entries -1..n of the skip vector of a usage pattern, in forward
// or backward form, from the definition of the layout.
inline std::vector<int> makeSkip(const std::vector<Use>& use, bool backward) {
    const int n = static_cast<int>(use.size());
    std::vector<int> s(n + 2);
    int* e = s.data() + 1;
    const std::vector<int> used = usedOf(use);
    for (int i = 0; i < n; ++i)
        if (use[i] != Use::Used) e[i] = use[i] == Use::Reduced ? kReducedEntry : kDeficientEntry;
    e[-1] = used.empty() ? n : used.front();
    e[n] = n - (used.empty() ? -1 : used.back());
    for (std::size_t k = 0; k < used.size(); ++k) {
        const int i = used[k];
        if (backward)
            e[i] = i - (k == 0 ? -1 : used[k - 1]);
        else
            e[i] = (k + 1 < used.size() ? used[k + 1] : n) - i;
    }
    return s;
}

// Float buffer with guard elements before and after the payload.
class Guarded {
public:
    static constexpr int kGuard = 16;
    static constexpr std::uint32_t kGuardBits = 0x7FC0FEEDu;  // a NaN the code never writes

    explicit Guarded(std::size_t n, float fill = 0.0f) : buf_(n + 2 * kGuard, fill) {
        for (int i = 0; i < kGuard; ++i) {
            std::memcpy(&buf_[i], &kGuardBits, 4);
            std::memcpy(&buf_[buf_.size() - 1 - i], &kGuardBits, 4);
        }
    }
    float* data() { return buf_.data() + kGuard; }
    const float* data() const { return buf_.data() + kGuard; }
    std::size_t size() const { return buf_.size() - 2 * kGuard; }
    bool intact() const {
        for (int i = 0; i < kGuard; ++i) {
            std::uint32_t a;
            std::uint32_t b;
            std::memcpy(&a, &buf_[i], 4);
            std::memcpy(&b, &buf_[buf_.size() - 1 - i], 4);
            if (a != kGuardBits || b != kGuardBits) return false;
        }
        return true;
    }
    std::vector<float> payload() const { return std::vector<float>(data(), data() + size()); }
    void load(const std::vector<float>& values) { std::memcpy(data(), values.data(), values.size() * 4); }

private:
    std::vector<float> buf_;
};

// A matrix descriptor over its own guarded column-major array.
struct TestMatrix {
    TestMatrix(int rows, int cols, std::uint32_t type = Kel::Nav::kMatrixGeneral)
        : buffer(static_cast<std::size_t>(rows) * cols) {
        Kel::Nav::matrixInit(&m, type, rows, cols, buffer.data());
    }
    TestMatrix(const TestMatrix&) = delete;
    TestMatrix& operator=(const TestMatrix&) = delete;

    float& at(int i, int j) { return buffer.data()[i + j * m.rows]; }
    float at(int i, int j) const { return buffer.data()[i + j * m.rows]; }
    // The array as it is held.
    Dense array() const {
        Dense d = denseZeros(m.rows, m.cols);
        for (int i = 0; i < m.rows; ++i)
            for (int j = 0; j < m.cols; ++j) d[i][j] = at(i, j);
        return d;
    }
    void fill(const Dense& d) {
        for (int i = 0; i < m.rows; ++i)
            for (int j = 0; j < m.cols; ++j) at(i, j) = static_cast<float>(d[i][j]);
    }

    Guarded buffer;
    Kel::Nav::KelMatrix m{};
};

struct TestVector {
    explicit TestVector(int n, std::uint32_t type = Kel::Nav::kVectorPlain)
        : buffer(static_cast<std::size_t>(n)) {
        Kel::Nav::vectorInit(&v, type, n, buffer.data());
        v.size = 0;
    }
    TestVector(const TestVector&) = delete;
    TestVector& operator=(const TestVector&) = delete;

    float& operator[](int i) { return buffer.data()[i]; }
    float operator[](int i) const { return buffer.data()[i]; }

    Guarded buffer;
    Kel::Nav::KelVector v{};
};

// A UD-factorised estimate: U unit upper in its upper triangle, D, x, and
// (with skip vectors) one shared backward skip array.
struct TestEstimate {
    TestEstimate(int n_, bool withSkip_)
        : n(n_), withSkip(withSkip_), use(allUsed(n_)), U(n_, n_), D(n_), x(n_) {
        attach();
    }
    TestEstimate(const TestEstimate&) = delete;
    TestEstimate& operator=(const TestEstimate&) = delete;

    // (Re)attaches the descriptors and the skip array built from use.
    void attach() {
        skip = makeSkip(use, true);
        Kel::Nav::matrixInit(&U.m, Kel::Nav::kMatrixUnitUpper, n, n, U.buffer.data());
        Kel::Nav::vectorInit(&D.v, Kel::Nav::kVectorPlain, n, D.buffer.data());
        Kel::Nav::vectorInit(&x.v, Kel::Nav::kVectorPlain, n, x.buffer.data());
        if (withSkip) {
            Kel::Nav::matrixAttachSkipVectors(&U.m, skip.data(), skip.data());
            Kel::Nav::vectorAttachSkipVector(&D.v, skip.data());
            Kel::Nav::vectorAttachSkipVector(&x.v, skip.data());
        }
        est.value = x.v;
        est.DQ = D.v;
        est.UQ = U.m;
        est.skipBack = withSkip ? skip.data() : nullptr;
    }
    // Descriptors of est refreshed from the parts (after a step changed them).
    void syncFromParts() {
        est.value = x.v;
        est.DQ = D.v;
        est.UQ = U.m;
    }

    // Random factor: used states D in [0.5, 2], U(i, j) in +-scale between
    // used states; reduced states D = 0 and a known value, deficient states
    // D = +inf and value 0, both with zero rows and columns.
    void randomize(std::mt19937& rng, double scale) {
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::uniform_real_distribution<double> weight(0.5, 2.0);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) U.at(i, j) = 0.0f;
            if (use[j] != Use::Used) continue;
            U.at(j, j) = 1.0f;
            for (int i = 0; i < j; ++i)
                if (use[i] == Use::Used) U.at(i, j) = static_cast<float>(scale * unit(rng));
        }
        for (int i = 0; i < n; ++i) {
            switch (use[i]) {
                case Use::Used:
                    D[i] = static_cast<float>(weight(rng));
                    x[i] = static_cast<float>(unit(rng));
                    break;
                case Use::Reduced:
                    D[i] = 0.0f;
                    x[i] = static_cast<float>(unit(rng));
                    break;
                case Use::Deficient:
                    D[i] = std::numeric_limits<float>::infinity();
                    x[i] = 0.0f;
                    break;
            }
        }
    }

    // U D U^T in double over the used states (other rows and columns 0).
    Dense covariance() const {
        Dense p = denseZeros(n, n);
        const std::vector<int> used = usedOf(use);
        for (int k : used)
            for (int i : used) {
                if (i > k) break;
                const double a = static_cast<double>(U.at(i, k)) * D[k];
                for (int j : used) {
                    if (j > k) break;
                    p[i][j] += a * U.at(j, k);
                }
            }
        return p;
    }
    std::vector<double> values() const {
        std::vector<double> v(n);
        for (int i = 0; i < n; ++i) v[i] = x[i];
        return v;
    }

    int n;
    bool withSkip;
    std::vector<Use> use;
    std::vector<int> skip;
    TestMatrix U;
    TestVector D;
    TestVector x;
    Kel::Nav::Estimate est{};
};

// Largest |got_ij - want_ij| / sqrt(want_ii want_jj) over the indices given.
inline double worstCovarianceError(const Dense& got, const Dense& want, const std::vector<int>& indices) {
    double worst = 0.0;
    for (int i : indices)
        for (int j : indices) {
            const double scale = std::sqrt(want[i][i] * want[j][j]);
            worst = std::max(worst, std::fabs(got[i][j] - want[i][j]) / scale);
        }
    return worst;
}

// Largest |got_i - want_i| / sqrt(P_ii) over the indices given.
inline double worstStateError(const std::vector<double>& got, const std::vector<double>& want, const Dense& p,
                              const std::vector<int>& indices) {
    double worst = 0.0;
    for (int i : indices) worst = std::max(worst, std::fabs(got[i] - want[i]) / std::sqrt(p[i][i]));
    return worst;
}

inline Kel::Nav::BlockParam blockParam(int lead, int width, int first, int second, int measBlocks,
                                       std::vector<int> groups) {
    Kel::Nav::BlockParam bp{};
    bp.leadStates = lead;
    bp.blockWidth = width;
    bp.firstBlockCount = first;
    bp.secondBlockCount = second;
    bp.measBlockCount = measBlocks;
    bp.groupCount = static_cast<int>(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) bp.groupBlocks[g] = groups[g];
    return bp;
}

inline int stateCount(const Kel::Nav::BlockParam& bp) {
    return bp.leadStates + bp.blockWidth * (bp.firstBlockCount + bp.secondBlockCount);
}

// Shape parameters of the RTK2 filter's main double-difference state, written
// by hand from its light layout: 8 leading states, 8 + 8 blocks of 12 states
// (200 states), 12 measurement blocks in groups of 1, 1, 1, 1, 2, 2, 2 and 2
// blocks, four block kinds.
inline Kel::Nav::ShapeParams mainDdShapeParams() {
    Kel::Nav::ShapeParams shape{};
    shape.blockParam = blockParam(8, 12, 8, 8, 12, {1, 1, 1, 1, 2, 2, 2, 2});
    shape.blockParam.spare = 4;
    shape.nrBlockKinds = 4;
    return shape;
}
inline constexpr int kMainDdStates = 200;

}  // namespace kel::test
