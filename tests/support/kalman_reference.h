// Dense double-precision references of the UD Kalman steps, shared by the
// tests of the steps and of the estimate operations over them: random
// estimates, process noise and measurement batches, the expected time update
// (P' = Phi P Phi^T + G Q G^T), the Joseph form of the measurement update,
// the explicit design of a block shape and the residual variances
// diag(R - H P H^T), all written from the textbook formulas and started from
// the same float inputs. Header only; the test program links the engine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/runtime/kel_kalman.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/kel_objects.h"

namespace kel::test {

// Tolerances of the steps against the references: covariance errors relative
// to sqrt(P_ii P_jj), state errors relative to sqrt(P_ii).
using Index = std::vector<int>;

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr double kCovarianceTolerance = 1e-4;
inline constexpr double kStateTolerance = 1e-4;

inline Dense restrict(const Dense& a, const Index& rows, const Index& cols) {
    Dense r = denseZeros(static_cast<int>(rows.size()), static_cast<int>(cols.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < cols.size(); ++j) r[i][j] = a[rows[i]][cols[j]];
    return r;
}

// An n x n matrix with small placed at the indices idx (zeros elsewhere).
inline Dense embed(const Dense& small, const Index& idx, int n) {
    Dense r = denseZeros(n, n);
    for (std::size_t i = 0; i < idx.size(); ++i)
        for (std::size_t j = 0; j < idx.size(); ++j) r[idx[i]][idx[j]] = small[i][j];
    return r;
}

inline std::vector<double> column(const Dense& a) {
    std::vector<double> v(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i][0];
    return v;
}

inline Dense asColumn(const std::vector<double>& v, const Index& idx) {
    Dense c = denseZeros(static_cast<int>(idx.size()), 1);
    for (std::size_t i = 0; i < idx.size(); ++i) c[i][0] = v[idx[i]];
    return c;
}

// Rewrites a skip array in place (descriptors keep pointing at it).
inline void setSkip(std::vector<int>& s, const std::vector<Use>& use, bool backward) {
    const std::vector<int> form = makeSkip(use, backward);
    std::copy(form.begin(), form.end(), s.begin());
}

inline Index unionOf(Index a, const Index& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

inline Index indicesOf(const std::vector<Use>& use, Use kind) {
    Index r;
    for (int i = 0; i < static_cast<int>(use.size()); ++i)
        if (use[i] == kind) r.push_back(i);
    return r;
}

// A random estimate of n states, used as given.
inline void prepare(TestEstimate& e, const std::vector<Use>& use, std::mt19937& rng) {
    e.use = use;
    e.attach();
    e.randomize(rng, 1.0 / std::sqrt(static_cast<double>(e.n)));
}

// Process noise: Uq unit upper over the used noise indices, Dq in [0.1,
// 0.5]; held as its transpose (lower triangle) or as itself.
struct Noise {
    Noise(int m_, const std::vector<Use>& use_, std::mt19937& rng, bool heldTransposed)
        : m(m_),
          use(use_),
          u(denseZeros(m_, m_)),
          d(m_, 0.0),
          Uq(m_, m_),
          Dq(m_),
          skip(makeSkip(use_, true)) {
        std::uniform_real_distribution<double> e(-0.4, 0.4);
        std::uniform_real_distribution<double> w(0.1, 0.5);
        for (int j = 0; j < m; ++j) {
            if (use[j] != Use::Used) continue;
            u[j][j] = 1.0;
            d[j] = static_cast<float>(w(rng));
            for (int i = 0; i < j; ++i)
                if (use[i] == Use::Used) u[i][j] = static_cast<float>(e(rng));
        }
        Uq.fill(heldTransposed ? denseTranspose(u) : u);
        Uq.m.type = Kel::Nav::kMatrixUnitUpper;
        Uq.m.transposed = heldTransposed ? 1 : 0;
        for (int i = 0; i < m; ++i) Dq[i] = static_cast<float>(d[i]);
    }
    Dense Q() const {
        Dense q = denseZeros(m, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) q[i][j] += u[i][k] * d[k] * u[j][k];
        return q;
    }
    int m;
    std::vector<Use> use;
    Dense u;
    std::vector<double> d;
    TestMatrix Uq;
    TestVector Dq;
    std::vector<int> skip;
};

// A matrix that multiplies the state, held as its transpose.
inline void holdTransposed(TestMatrix& t, const Dense& a) { t.fill(denseTranspose(a)); }

inline Dense randomTransition(int n, std::mt19937& rng, bool upperTriangular) {
    std::uniform_real_distribution<double> off(-0.5, 0.5);
    std::uniform_real_distribution<double> diag(0.8, 1.2);
    Dense phi = denseZeros(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j)
                phi[i][j] = static_cast<float>(diag(rng));
            else if (!upperTriangular || i < j)
                phi[i][j] = static_cast<float>(off(rng) / std::sqrt(static_cast<double>(n)));
        }
    return phi;
}

// Expected time update on the used states: Phi P Phi^T + G Q G^T (G = the
// identity on the first m states when null).
struct TimeReference {
    Dense P;
    std::vector<double> x;
};

inline TimeReference timeReference(const TestEstimate& e, const Dense& phi, const Dense* g,
                                   const Noise& noise) {
    const Index used = usedOf(e.use);
    const Index noiseUsed = usedOf(noise.use);
    const int n = e.n;
    const Dense phiU = restrict(phi, used, used);
    Dense p = denseMultiply(denseMultiply(phiU, restrict(e.covariance(), used, used)), denseTranspose(phiU));
    const Dense q = restrict(noise.Q(), noiseUsed, noiseUsed);
    Dense gq;
    if (g != nullptr) {
        const Dense gu = restrict(*g, used, noiseUsed);
        gq = denseMultiply(denseMultiply(gu, q), denseTranspose(gu));
    } else {
        gq = restrict(embed(q, noiseUsed, n), used, used);
    }
    p = denseAdd(p, gq);
    TimeReference r{embed(p, used, n), std::vector<double>(n, 0.0)};
    const Dense xu = denseMultiply(phiU, asColumn(e.values(), used));
    for (std::size_t i = 0; i < used.size(); ++i) r.x[used[i]] = xu[i][0];
    return r;
}

// The factor stays a unit upper factor: ones on the used diagonal, zero
// rows and columns of the states that are not used, nothing below the diagonal.
inline void expectFactorShape(const TestEstimate& e) {
    for (int i = 0; i < e.n; ++i)
        for (int j = 0; j < e.n; ++j) {
            const float u = e.U.at(i, j);
            if (i > j || ((e.use[i] != Use::Used || e.use[j] != Use::Used) && i != j)) {
                EXPECT_EQ(u, 0.0f) << i << "," << j;
            } else if (i == j && e.use[i] == Use::Used) {
                EXPECT_EQ(u, 1.0f) << i;
            }
        }
}

inline void expectUnusedKept(const TestEstimate& e) {
    for (int i = 0; i < e.n; ++i) {
        if (e.use[i] == Use::Reduced) {
            EXPECT_EQ(e.D[i], 0.0f) << i;
        }
        if (e.use[i] == Use::Deficient) {
            EXPECT_EQ(e.D[i], kInf) << i;
        }
    }
}

// A measurement batch: Ru unit upper block diagonal over groups, Rd in
// [0.2, 1], z and H random; with skip vectors the measurement and state
// skip arrays are attached (backward form).
struct Batch {
    Batch(int n, int count, const std::vector<int>& groupSizes, const std::vector<Use>& use_,
          std::mt19937& rng, bool skip_)
        : M(count),
          use(use_),
          skip(skip_),
          ru(denseIdentity(count)),
          Ru(count, count, Kel::Nav::kMatrixUnitUpper),
          Rd(count),
          z(count),
          H(n, count),
          measSkip(makeSkip(use_, true)) {
        std::uniform_real_distribution<double> e(-0.5, 0.5);
        std::uniform_real_distribution<double> w(0.2, 1.0);
        int first = 0;
        for (int size : groupSizes) {
            for (int j = first; j < first + size && j < M; ++j)
                for (int i = first; i < j; ++i)
                    if (use[i] == Use::Used && use[j] == Use::Used) ru[i][j] = static_cast<float>(e(rng));
            first += size;
        }
        for (int i = 0; i < M; ++i)
            if (use[i] != Use::Used) ru[i][i] = 0.0;
        Ru.fill(ru);
        for (int i = 0; i < M; ++i) {
            Rd[i] = static_cast<float>(w(rng));
            z[i] = static_cast<float>(2.0 * e(rng));
        }
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < M; ++i) H.at(k, i) = static_cast<float>(2.0 * e(rng));
        if (skip) {
            Kel::Nav::matrixAttachSkipVectors(&Ru.m, measSkip.data(), measSkip.data());
            Kel::Nav::vectorAttachSkipVector(&Rd.v, measSkip.data());
            Kel::Nav::vectorAttachSkipVector(&z.v, measSkip.data());
        }
        meas.value = z.v;
        meas.DQ = Rd.v;
        meas.UQ = Ru.m;
        meas.skipBack = skip ? measSkip.data() : nullptr;
    }
    void attachStates(std::vector<int>& stateSkip) {
        if (skip) Kel::Nav::matrixAttachSkipVectors(&H.m, stateSkip.data(), measSkip.data());
    }
    // R = Ru Rd Ru^T.
    Dense R() const {
        Dense r = denseZeros(M, M);
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j)
                for (int k = 0; k < M; ++k) r[i][j] += ru[i][k] * static_cast<double>(Rd[k]) * ru[j][k];
        return r;
    }

    int M;
    std::vector<Use> use;
    bool skip;
    Dense ru;
    TestMatrix Ru;
    TestVector Rd;
    TestVector z;
    TestMatrix H;
    std::vector<int> measSkip;
    Kel::Nav::Estimate meas{};
};

// Joseph-form update over the kept states (used and reduced); the design
// rows are those of the used measurements, design(q, t) for a state t.
inline TimeReference josephReference(const TestEstimate& e, const Batch& b,
                                     const std::function<double(int, int)>& design) {
    const Index kept = unionOf(usedOf(e.use), indicesOf(e.use, Use::Reduced));
    const Index meas = usedOf(b.use);
    const int n = e.n;
    const Dense p = restrict(e.covariance(), kept, kept);
    Dense h = denseZeros(static_cast<int>(meas.size()), static_cast<int>(kept.size()));
    for (std::size_t q = 0; q < meas.size(); ++q)
        for (std::size_t t = 0; t < kept.size(); ++t) h[q][t] = design(meas[q], kept[t]);
    const Dense r = restrict(b.R(), meas, meas);
    const Dense ht = denseTranspose(h);
    const Dense s = denseAdd(denseMultiply(denseMultiply(h, p), ht), r);
    const Dense k = denseMultiply(denseMultiply(p, ht), denseInverse(s));
    const Dense x = asColumn(e.values(), kept);
    Dense innovation = denseZeros(static_cast<int>(meas.size()), 1);
    const Dense hx = denseMultiply(h, x);
    for (std::size_t q = 0; q < meas.size(); ++q) innovation[q][0] = b.z[meas[q]] - hx[q][0];
    const Dense xNew = denseAdd(x, denseMultiply(k, innovation));
    const Dense ikh = denseAdd(denseIdentity(static_cast<int>(kept.size())), denseMultiply(k, h), -1.0);
    const Dense pNew = denseAdd(denseMultiply(denseMultiply(ikh, p), denseTranspose(ikh)),
                                denseMultiply(denseMultiply(k, r), denseTranspose(k)));
    TimeReference ref{embed(pNew, kept, n), e.values()};
    for (std::size_t i = 0; i < kept.size(); ++i) ref.x[kept[i]] = xNew[i][0];
    return ref;
}

inline std::vector<int> randomGroups(int count, std::mt19937& rng) {
    std::uniform_int_distribution<int> size(1, 3);
    std::vector<int> groups;
    for (int total = 0; total < count;) {
        groups.push_back(std::min(size(rng), count - total));
        total += groups.back();
    }
    return groups;
}

// The explicit design of the block shape, from its definition: element
// (measurement q, state t) of H.
inline double shapedDesign(const Kel::Nav::BlockParam& bp, int mode, const TestMatrix& H, int q, int t) {
    const int lead = bp.leadStates;
    const int w = bp.blockWidth;
    const int first = bp.firstBlockCount;
    const int second = bp.secondBlockCount;
    const int blocks = bp.measBlockCount;
    const int secondStart = lead + w * first;
    const int offset = second < blocks ? blocks - second : 0;
    if (t < lead) return H.at(t, q);
    const int j = q / w;
    const int k = q % w;
    if (t < secondStart) {
        const int i = (t - lead) / w;
        if ((t - lead) % w != k) return 0.0;
        if (mode == 3) return i == j && j < std::min(blocks, first) ? 1.0 : 0.0;
        if (mode == 4 || mode == 5) {
            if (i == 0 && j == 0) return 1.0;
            if (i >= 1 && j >= 1) return H.at(t, q);
        }
        return 0.0;
    }
    const int i = (t - secondStart) / w;
    if (i >= std::min(second, blocks) || (t - secondStart) % w != k) return 0.0;
    return j == offset + i ? H.at(t, q) : 0.0;
}

// H's array for a shaped design: leading rows random, block coefficients on
// the coupling positions, and values the operations must not read
// everywhere else in the block rows.
inline void fillShapedDesign(TestMatrix& H, const Kel::Nav::BlockParam& bp, std::mt19937& rng) {
    std::uniform_real_distribution<double> lead(-1.0, 1.0);
    std::uniform_real_distribution<double> coefficient(0.5, 1.5);
    const int w = bp.blockWidth;
    for (int t = 0; t < H.m.rows; ++t)
        for (int q = 0; q < H.m.cols; ++q)
            H.at(t, q) = t < bp.leadStates ? static_cast<float>(lead(rng)) : 777.0f;
    // A coefficient per (state block, measurement block), on the whole diagonal.
    const int blocks = bp.firstBlockCount + bp.secondBlockCount;
    for (int sb = 0; sb < blocks; ++sb)
        for (int mb = 0; mb < bp.measBlockCount; ++mb) {
            const float c = static_cast<float>(coefficient(rng));
            for (int k = 0; k < w && mb * w + k < H.m.cols; ++k)
                H.at(bp.leadStates + sb * w + k, mb * w + k) = c;
        }
}

// Expected diag(R - H P H^T) over the used measurements, below 2^-23 as 0,
// and a scale of its terms.
inline std::vector<double> residualVariances(const TestEstimate& e, const Batch& b,
                                             const std::function<double(int, int)>& design,
                                             std::vector<double>* scale) {
    const Dense p = e.covariance();
    const Dense r = b.R();
    const Index used = usedOf(e.use);
    std::vector<double> out(b.M, 0.0);
    scale->assign(b.M, 0.0);
    for (int q : usedOf(b.use)) {
        double hph = 0.0;
        for (int i : used)
            for (int j : used) hph += design(q, i) * p[i][j] * design(q, j);
        const double v = r[q][q] - hph;
        out[q] = v < 1.1920929e-7 ? 0.0 : v;
        (*scale)[q] = r[q][q] + std::fabs(hph);
    }
    return out;
}

}  // namespace kel::test
