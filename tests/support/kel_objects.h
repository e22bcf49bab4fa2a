// Test objects of the single-precision matrix code: skip arrays built from
// their definition (independent of the library's builders), float buffers
// with guard elements on both sides, matrix and vector descriptors over
// them, and the error measures of covariances and states. Header only; the
// test program links the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/runtime/kel_matrix.h"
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

}  // namespace kel::test
