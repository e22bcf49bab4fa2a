// Integer least squares: the decorrelation against its defining properties
// (an integer unimodular Zb that maps the decorrelated problem back onto the
// original, reduced off-diagonal factors, ordered conditional variances), and
// the search against a brute-force integer least squares in double
// (tests/support/ils_reference.h) on the classic 3-D example of the LAMBDA
// literature (values by an independent python3 brute force), planted
// solutions up to 96 ambiguities and seeded random problems.
#include "engine/runtime/kel_ils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/stack_arena.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/ils_reference.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr int kPool = 50;
constexpr float kInf = std::numeric_limits<float>::infinity();

class KelIlsTest : public KelArenaTest {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "0", 1);  // detail level 0 shown
        KelArenaTest::SetUp();
    }
};

// The float problem of a dense Q and float vector: U, D by the double
// factorisation, rounded to float.
void loadProblem(TestEstimate& e, const Dense& q, const std::vector<double>& ahat) {
    Dense u;
    std::vector<double> d;
    upperUdFactor(q, u, d);
    for (int i = 0; i < e.n; ++i) {
        for (int j = 0; j < e.n; ++j) e.U.at(i, j) = static_cast<float>(u[i][j]);
        e.D[i] = static_cast<float>(d[i]);
        e.x[i] = static_cast<float>(ahat[i]);
    }
}

// Q rebuilt in double from the float factors held untransposed.
Dense rebuiltCovariance(const TestEstimate& e) {
    std::vector<double> d(e.n);
    for (int i = 0; i < e.n; ++i) d[i] = e.D[i];
    return udCovariance(
        e.n, [&](int i, int k) { return static_cast<double>(e.U.at(i, k)); }, d, usedOf(e.use));
}

// t becomes the problem of e with U held transposed (U^T in the lower
// triangle, transposed flag 1).
void loadTransposed(const TestEstimate& e, TestEstimate& t) {
    t.use = e.use;
    t.attach();
    for (int i = 0; i < e.n; ++i) {
        t.D[i] = e.D[i];
        t.x[i] = e.x[i];
        for (int j = 0; j < e.n; ++j) t.U.at(j, i) = e.U.at(i, j);
    }
    t.U.m.transposed = 1;
}

struct SearchResult {
    int iterations = 0;
    std::vector<std::vector<double>> candidates;  // mapped back, one per pool entry
    std::vector<float> norms;
    Dense zb;
};

// Decorrelation and search on e (as the fixing road runs them); candidates
// mapped back through Zb in double.
SearchResult decorrelateAndSearch(TestEstimate& e, int limit = 1000000) {
    const int n = e.n;
    TestMatrix zb(n, n);
    matrixSetIdentity(&zb.m);
    EXPECT_TRUE(estimateLambdaReduction(&e.est, &zb.m, false));
    TestMatrix c(n, kPool);
    TestVector r(kPool);
    SearchResult out;
    e.syncFromParts();
    out.iterations = matrixUDLInverseWILSSkip(&e.est.UQ, &e.est.DQ, &e.est.value, limit, &c.m, &r.v);
    out.zb = zb.array();
    for (int j = 0; j < kPool; ++j) {
        out.norms.push_back(r[j]);
        std::vector<double> a(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) a[i] += out.zb[i][k] * c.at(k, j);
        out.candidates.push_back(a);
    }
    return out;
}

std::vector<double> sortedNorms(const Dense& qinv, const SearchResult& s, const std::vector<double>& ahat) {
    std::vector<double> norms;
    for (const auto& a : s.candidates) norms.push_back(quadraticForm(qinv, a, ahat));
    std::sort(norms.begin(), norms.end());
    return norms;
}

}  // namespace

// ---------------------------------------------------------------------------
// The published 3-D example

TEST_F(KelIlsTest, PublishedThreeDimensionalExample) {
    const Dense q = {{6.290, 5.978, 0.544}, {5.978, 6.292, 2.340}, {0.544, 2.340, 6.288}};
    const std::vector<double> ahat = {5.45, 3.10, 2.97};
    TestEstimate e(3, true);
    loadProblem(e, q, ahat);
    const Dense qf = rebuiltCovariance(e);
    const Dense qinv = denseInverse(qf);
    double product = 1.0;
    for (int i = 0; i < 3; ++i) product *= e.D[i];
    EXPECT_NEAR(std::pow(product, 1.0 / 6.0), 1.2051, 1e-4);

    const SearchResult s = decorrelateAndSearch(e);
    EXPECT_TRUE(isUnimodular(s.zb));
    const auto best = std::min_element(s.norms.begin(), s.norms.end()) - s.norms.begin();
    EXPECT_EQ(s.candidates[best], (std::vector<double>{5, 3, 4}));
    std::vector<float> norms = s.norms;
    std::sort(norms.begin(), norms.end());
    EXPECT_NEAR(norms[0], 0.21833, 1e-4);
    EXPECT_NEAR(norms[1], 0.30727, 1e-4);
    EXPECT_NEAR(std::sqrt(norms[1] / norms[0]), 1.1863, 1e-4);
    EXPECT_NEAR(norms[49], 3.81644, 1e-4);  // the 51st (3.83889) stays out
    for (int j = 0; j < kPool; ++j)
        if (s.norms[j] == norms[1]) {
            EXPECT_EQ(s.candidates[j], (std::vector<double>{6, 4, 4}));
        }

    const std::vector<IlsCandidate> brute = bruteForceIls(qf, ahat, kPool);
    ASSERT_EQ(brute.size(), 50u);
    const std::vector<double> got = sortedNorms(qinv, s, ahat);
    for (int k = 0; k < kPool; ++k) EXPECT_NEAR(got[k], brute[k].norm, 1e-4 * brute[k].norm) << k;
    // Each pooled norm is the mapped-back candidate's norm.
    for (int j = 0; j < kPool; ++j)
        EXPECT_NEAR(s.norms[j], quadraticForm(qinv, s.candidates[j], ahat), 1e-4 * s.norms[j]);
}

// ---------------------------------------------------------------------------
// Decorrelation

TEST_F(KelIlsTest, DecorrelationPropertiesOnRandomProblems) {
    std::mt19937 rng(6201);
    std::uniform_real_distribution<double> exponent(-3.0, 3.0);
    std::uniform_real_distribution<double> spread(-50.0, 50.0);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 2 + trial % 39;
        TestEstimate e(n, true);
        e.use = trial % 3 == 0 ? allUsed(n) : randomUse(n, rng, 0.15, 0.15);
        e.attach();
        e.randomize(rng, 2.0);
        for (int i = 0; i < n; ++i)
            if (e.use[i] == Use::Used) {
                e.D[i] = static_cast<float>(std::pow(10.0, exponent(rng)));
                e.x[i] = static_cast<float>(spread(rng));
            }
        const std::vector<int> used = usedOf(e.use);
        const Dense q = rebuiltCovariance(e);
        const std::vector<float> u0 = e.U.buffer.payload();
        const std::vector<float> d0 = e.D.buffer.payload();
        const std::vector<float> x0 = e.x.buffer.payload();

        // The same problem held transposed, reduced by the kernel directly.
        TestEstimate t(n, true);
        loadTransposed(e, t);
        TestMatrix zbT(n, n);
        matrixSetIdentity(&zbT.m);
        ASSERT_TRUE(matrixUDLLambdaReduction(&t.U.m, &t.D.v, &t.x.v, &zbT.m));

        TestMatrix zb(n, n);
        matrixSetIdentity(&zb.m);
        ASSERT_TRUE(estimateLambdaReduction(&e.est, &zb.m, false));
        EXPECT_EQ(e.est.UQ.transposed, 0);
        e.syncFromParts();
        EXPECT_EQ(zb.m.colSkip, e.skip.data() + 1);
        EXPECT_EQ(zb.m.rowSkip, e.skip.data() + 1);
        EXPECT_EQ(e.skip, makeSkip(e.use, true));

        // Both orientations give identical results.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(t.D[i], e.D[i]);
            EXPECT_EQ(t.x[i], e.x[i]);
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(t.U.at(j, i), e.U.at(i, j));
                EXPECT_EQ(zbT.at(i, j), zb.at(i, j));
            }
        }

        const Dense z = zb.array();
        if (n <= 16) {
            EXPECT_TRUE(isUnimodular(z)) << "trial " << trial;
        }
        for (const auto& row : z)
            for (double v : row) EXPECT_EQ(v, std::round(v));

        // Zb (U'D'U'^T) Zb^T = Q and Zb z' = zhat over the used states.
        const Dense qd = rebuiltCovariance(e);
        const Dense back = denseMultiply(denseMultiply(z, qd), denseTranspose(z));
        EXPECT_LT(worstCovarianceError(back, q, used), 1e-4) << "trial " << trial;
        for (int i : used) {
            double value = 0.0;
            double scale = 0.0;
            for (int k : used) {
                value += z[i][k] * e.x[k];
                scale += std::fabs(z[i][k] * e.x[k]);
            }
            EXPECT_LE(std::fabs(value - x0[i]), 1e-5 * scale + 1e-6) << "trial " << trial << " state " << i;
        }

        // Reduced factors and ordered neighbours.
        for (std::size_t a = 0; a < used.size(); ++a) {
            for (std::size_t b = a + 1; b < used.size(); ++b)
                EXPECT_LE(std::fabs(e.U.at(used[a], used[b])), 0.5f) << "trial " << trial;
            if (a + 1 < used.size()) {
                const int i = used[a];
                const int j = used[a + 1];
                const float f = e.U.at(i, j);
                EXPECT_GE(e.D[i] + f * f * e.D[j], e.D[j] - FLT_EPSILON) << "trial " << trial;
            }
        }

        // States that do not take part are untouched, Zb included.
        for (int i = 0; i < n; ++i) {
            if (e.use[i] == Use::Used) continue;
            EXPECT_EQ(e.D.buffer.payload()[i], d0[i]);
            EXPECT_EQ(e.x[i], x0[i]);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(e.U.at(i, k), u0[i + k * n]);
                EXPECT_EQ(e.U.at(k, i), u0[k + i * n]);
                EXPECT_EQ(z[i][k], i == k ? 1.0 : 0.0);
                EXPECT_EQ(z[k][i], i == k ? 1.0 : 0.0);
            }
        }
        EXPECT_TRUE(e.U.buffer.intact() && e.D.buffer.intact() && e.x.buffer.intact() && zb.buffer.intact());
    }
}

TEST_F(KelIlsTest, PermutationNeedsMoreThanMachineEpsilon) {
    // Two used states, U(0, 1) = 0: delta = D0 against D1 = 1.
    const struct {
        float d0;
        bool swapped;
    } rows[] = {
        {1.0f, false},                      // equal: order kept
        {1.0f - FLT_EPSILON, false},        // exactly D1 - eps: kept
        {1.0f - 2.0f * FLT_EPSILON, true},  // below: permuted
        {0.5f, true},
    };
    for (const auto& row : rows) {
        TestEstimate e(2, true);
        std::mt19937 rng(1);
        e.randomize(rng, 0.0);
        e.D[0] = row.d0;
        e.D[1] = 1.0f;
        e.x[0] = 0.25f;
        e.x[1] = 0.75f;
        TestMatrix zb(2, 2);
        matrixSetIdentity(&zb.m);
        ASSERT_TRUE(estimateLambdaReduction(&e.est, &zb.m, false));
        EXPECT_EQ(zb.at(0, 1), row.swapped ? 1.0f : 0.0f) << row.d0;
        EXPECT_EQ(zb.at(0, 0), row.swapped ? 0.0f : 1.0f) << row.d0;
        EXPECT_EQ(e.x[0], row.swapped ? 0.75f : 0.25f) << row.d0;
        EXPECT_EQ(e.D[1], row.swapped ? row.d0 : 1.0f) << row.d0;
    }
}

TEST_F(KelIlsTest, DecorrelationWithoutSkipVectorDoesNothing) {
    TestEstimate e(3, false);
    std::mt19937 rng(7);
    e.randomize(rng, 1.0);
    const std::vector<float> u0 = e.U.buffer.payload();
    TestMatrix zb(3, 3);
    matrixSetIdentity(&zb.m);
    EXPECT_FALSE(matrixUDLLambdaReduction(&e.U.m, &e.D.v, &e.x.v, &zb.m));
    EXPECT_EQ(e.U.buffer.payload(), u0);
    EXPECT_EQ(zb.m.type, kMatrixGeneral);
}

// ---------------------------------------------------------------------------
// Search

TEST_F(KelIlsTest, PlantedSolutionIsFoundUpToNinetySixAmbiguities) {
    std::mt19937 rng(6202);
    std::uniform_int_distribution<int> integer(-100, 100);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int n : {2, 8, 24, 40, 56, 72, 96}) {
        const Dense q0 = dualFrequencyAmbiguityCovariance(n / 2, rng);
        TestEstimate e(n, true);
        loadProblem(e, q0, std::vector<double>(n, 0.0));
        const Dense q = rebuiltCovariance(e);
        const double radius = 0.25 / std::sqrt(largestEigenvalue(q));
        // e ~ direction scaled to 0.8 of the allowed length; ahat = a + L e
        // with L = U D^(1/2) of the float factors.
        std::vector<double> dir(n);
        double len = 0.0;
        for (double& v : dir) {
            v = gauss(rng);
            len += v * v;
        }
        len = std::sqrt(len);
        std::vector<double> a(n), ahat(n, 0.0);
        for (int i = 0; i < n; ++i) a[i] = integer(rng);
        for (int i = 0; i < n; ++i) {
            ahat[i] = a[i];
            for (int k = i; k < n; ++k)
                ahat[i] += e.U.at(i, k) * std::sqrt(e.D[k]) * dir[k] / len * 0.8 * radius;
        }
        for (int i = 0; i < n; ++i) e.x[i] = static_cast<float>(ahat[i]);
        std::vector<double> ahatFloat(n);
        for (int i = 0; i < n; ++i) ahatFloat[i] = e.x[i];
        const Dense qinv = denseInverse(q);
        ASSERT_LE(std::sqrt(quadraticForm(qinv, a, ahatFloat)), radius) << n;

        const SearchResult s = decorrelateAndSearch(e);
        const auto best = std::min_element(s.norms.begin(), s.norms.end()) - s.norms.begin();
        EXPECT_EQ(s.candidates[best], a) << "n = " << n;
        // The pooled norm, within the float rounding of the decorrelated vector.
        EXPECT_NEAR(s.norms[best], quadraticForm(qinv, a, ahatFloat), 0.1 * radius * radius) << n;
    }
}

TEST_F(KelIlsTest, PoolEqualsBruteForceOnRandomProblems) {
    std::mt19937 rng(6203);
    std::uniform_real_distribution<double> value(-20.0, 20.0);
    std::uniform_real_distribution<double> scale(0.05, 1.0);
    int compared = 0;
    for (int trial = 0; compared < 24 && trial < 200; ++trial) {
        const int n = 1 + trial % 6;
        Dense q = randomSpd(n, rng);
        const double k = scale(rng);
        for (auto& row : q)
            for (double& v : row) v *= k;
        std::vector<double> ahat(n);
        for (double& v : ahat) v = value(rng);
        TestEstimate e(n, true);
        loadProblem(e, q, ahat);
        const Dense qf = rebuiltCovariance(e);
        std::vector<double> ahatFloat(n);
        for (int i = 0; i < n; ++i) ahatFloat[i] = e.x[i];
        const std::vector<IlsCandidate> brute = bruteForceIls(qf, ahatFloat, kPool, 2e6);
        if (brute.empty()) continue;
        ++compared;
        const SearchResult s = decorrelateAndSearch(e);
        const std::vector<double> got = sortedNorms(denseInverse(qf), s, ahatFloat);
        for (int c = 0; c < kPool; ++c)
            EXPECT_NEAR(got[c], brute[c].norm, 1e-4 * brute[c].norm + 1e-6) << "trial " << trial << " #" << c;
        const auto best = std::min_element(s.norms.begin(), s.norms.end()) - s.norms.begin();
        if (brute[1].norm > brute[0].norm * (1 + 1e-4)) {
            EXPECT_EQ(s.candidates[best], brute[0].z) << trial;
        }
    }
    EXPECT_EQ(compared, 24);
}

TEST_F(KelIlsTest, SearchEdgeCases) {
    // Independent states (U = I); expected columns over all rows.
    const struct Case {
        const char* name;
        std::vector<float> d;
        std::vector<float> z;
        std::vector<Use> use;
        int pool;
        std::vector<std::vector<float>> columns;
        int iterations;
    } cases[] = {
        {"2.5 rounds up, then down", {1}, {2.5f}, {Use::Used}, 2, {{3}, {2}}, 2},
        {"-2.5 rounds down, then up", {1}, {-2.5f}, {Use::Used}, 2, {{-3}, {-2}}, 2},
        // Pool full at R = {0, 1, 1}: the next better candidate replaces
        // entry 1, then R = {0, .25, 1} and entry 2 goes.
        {"worst ties replace the lowest index",
         {1, 4},
         {0, 0},
         {Use::Used, Use::Used},
         3,
         {{0, 0}, {0, 1}, {0, -1}},
         11},
        {"reduced rows hold z",
         {1, 0, 1},
         {0.2f, 7.25f, -0.3f},
         {Use::Used, Use::Reduced, Use::Used},
         2,
         {{0, 7.25f, 0}, {0, 7.25f, -1}},
         7},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.d.size());
        TestEstimate e(n, true);
        e.use = c.use;
        e.attach();
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) e.U.at(i, j) = (i == j && c.use[i] == Use::Used) ? 1.0f : 0.0f;
            e.D[i] = c.d[i];
            e.x[i] = c.z[i];
        }
        TestMatrix cand(n, c.pool);
        TestVector r(c.pool);
        const int iterations = matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 100, &cand.m, &r.v);
        EXPECT_EQ(iterations, c.iterations) << c.name;
        for (int j = 0; j < c.pool; ++j) {
            double norm = 0.0;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(cand.at(i, j), c.columns[j][i]) << c.name << " column " << j << " row " << i;
                if (c.use[i] == Use::Used)
                    norm += (c.z[i] - c.columns[j][i]) * (c.z[i] - c.columns[j][i]) / c.d[i];
            }
            EXPECT_NEAR(r[j], norm, 1e-6) << c.name;
        }
    }
}

TEST_F(KelIlsTest, OneStatePoolsTheFiftyNearestIntegers) {
    TestEstimate e(1, true);
    e.U.at(0, 0) = 1.0f;
    e.D[0] = 0.5f;
    e.x[0] = 0.3f;
    TestMatrix cand(1, kPool);
    TestVector r(kPool);
    matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 1000000, &cand.m, &r.v);
    std::vector<float> got;
    for (int j = 0; j < kPool; ++j) {
        got.push_back(cand.at(0, j));
        const double y = 0.3f - cand.at(0, j);
        EXPECT_NEAR(r[j], y * y / 0.5, 1e-5 * r[j] + 1e-7);
    }
    std::sort(got.begin(), got.end());
    for (int j = 0; j < kPool; ++j) EXPECT_EQ(got[j], static_cast<float>(j - 24));
}

TEST_F(KelIlsTest, IterationLimitKeepsAConsistentPool) {
    std::mt19937 rng(6204);
    TestEstimate e(12, true);
    e.use = randomUse(12, rng, 0.1, 0.1);
    e.attach();
    e.randomize(rng, 1.5);
    for (int i = 0; i < e.n; ++i)
        if (e.use[i] == Use::Used) {
            e.D[i] *= 0.05f;
            e.x[i] *= 40.0f;
        }
    const std::vector<int> used = usedOf(e.use);
    const Dense q = rebuiltCovariance(e);
    Dense qUsed = denseZeros(static_cast<int>(used.size()), static_cast<int>(used.size()));
    for (std::size_t a = 0; a < used.size(); ++a)
        for (std::size_t b = 0; b < used.size(); ++b) qUsed[a][b] = q[used[a]][used[b]];
    const Dense qinv = denseInverse(qUsed);
    const std::vector<float> u0 = e.U.buffer.payload();

    std::vector<int> filled;
    std::vector<std::vector<float>> sorted;
    int fullRun = 0;
    for (int limit : {10, 1000, 10000000}) {
        e.U.buffer.load(u0);
        TestMatrix cand(e.n, kPool);
        TestVector r(kPool);
        const int iterations = matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, limit, &cand.m, &r.v);
        if (limit < 10000000)
            EXPECT_EQ(iterations, limit);
        else
            fullRun = iterations;
        std::vector<float> norms;
        for (int j = 0; j < kPool; ++j) {
            if (r[j] == kInf) continue;
            norms.push_back(r[j]);
            std::vector<double> zUsed, ahat;
            for (int i : used) {
                EXPECT_EQ(cand.at(i, j), std::round(cand.at(i, j)));
                zUsed.push_back(cand.at(i, j));
                ahat.push_back(e.x[i]);
            }
            const double norm = quadraticForm(qinv, zUsed, ahat);
            EXPECT_NEAR(r[j], norm, 1e-4 * norm + 1e-6) << "limit " << limit;
        }
        std::sort(norms.begin(), norms.end());
        filled.push_back(static_cast<int>(norms.size()));
        sorted.push_back(norms);
    }
    EXPECT_GT(fullRun, 1000);
    EXPECT_LT(fullRun, 10000000);
    EXPECT_GT(filled[0], 0);
    for (int s = 1; s < 3; ++s) {
        EXPECT_GE(filled[s], filled[s - 1]);
        for (int k = 0; k < filled[s - 1]; ++k) EXPECT_LE(sorted[s][k], sorted[s - 1][k]) << s << " " << k;
    }
    EXPECT_EQ(filled[2], kPool);
}

TEST_F(KelIlsTest, UntransposedSearchRestoresACleanFactor) {
    std::mt19937 rng(6205);
    TestEstimate e(12, true);
    e.use = randomUse(12, rng, 0.2, 0.2);
    e.attach();
    e.randomize(rng, 1.0);
    const std::vector<float> u0 = e.U.buffer.payload();
    TestMatrix cand(12, kPool);
    TestVector r(kPool);
    EXPECT_GT(matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 1000000, &cand.m, &r.v), 0);
    const std::vector<float> u1 = e.U.buffer.payload();
    EXPECT_EQ(std::memcmp(u0.data(), u1.data(), u0.size() * sizeof(float)), 0);
    EXPECT_TRUE(e.U.buffer.intact());

    // Anything on the diagonal or below is cleared; the used diagonal is 1.
    e.U.at(5, 2) = 3.0f;
    for (int i = 0; i < 12; ++i) e.U.at(i, i) = 0.5f;
    matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 1000000, &cand.m, &r.v);
    EXPECT_EQ(e.U.buffer.payload(), u0);
}

TEST_F(KelIlsTest, EstimateFrontEndRebuildsTheSkipVectorFromD) {
    std::mt19937 rng(6206);
    TestEstimate e(8, true);
    e.use = {Use::Used, Use::Reduced, Use::Used, Use::Deficient, Use::Used, Use::Used, Use::Used, Use::Used};
    e.attach();
    e.randomize(rng, 1.0);
    e.skip[1 + 5] = 0x12345;  // stale entry: the rebuild replaces it
    TestMatrix cand(8, kPool);
    TestVector r(kPool);
    EXPECT_TRUE(estimateSchnorrEuchner(&e.est, 1000000, &cand.m, &r.v));
    EXPECT_EQ(e.skip, makeSkip(e.use, true));
    for (int j = 0; j < kPool; ++j) EXPECT_EQ(cand.at(1, j), e.x[1]);
}

TEST_F(KelIlsTest, EachRefusedAllocationLeavesOperandsAndArena) {
    std::mt19937 rng(6207);
    TestEstimate e(10, true);
    e.use = randomUse(10, rng, 0.2, 0.1);
    e.attach();
    e.randomize(rng, 2.0);
    const std::vector<float> u0 = e.U.buffer.payload();
    const std::vector<float> d0 = e.D.buffer.payload();
    const std::vector<float> x0 = e.x.buffer.payload();

    int failures = 0;
    for (std::uint32_t k = 1;; ++k) {
        TestMatrix zb(10, 10);
        matrixSetIdentity(&zb.m);
        const std::vector<float> zb0 = zb.buffer.payload();
        const std::uint32_t usedBefore = arena()->used;
        const std::uint32_t refused = kelstRefusedCount(arena());
        kelstFailAllocationForTests(k);
        const bool done = matrixUDLLambdaReduction(&e.U.m, &e.D.v, &e.x.v, &zb.m);
        kelstFailAllocationForTests(0);
        EXPECT_EQ(arena()->used, usedBefore);
        if (kelstRefusedCount(arena()) == refused) {
            EXPECT_TRUE(done);
            break;
        }
        ++failures;
        EXPECT_FALSE(done);
        EXPECT_EQ(e.U.buffer.payload(), u0);
        EXPECT_EQ(e.D.buffer.payload(), d0);
        EXPECT_EQ(e.x.buffer.payload(), x0);
        EXPECT_EQ(zb.buffer.payload(), zb0);
        EXPECT_EQ(zb.m.type, kMatrixGeneral);
    }
    EXPECT_GE(failures, 1);

    failures = 0;
    for (std::uint32_t k = 1;; ++k) {
        TestMatrix cand(10, kPool);
        TestVector r(kPool);
        vectorFill(&r.v, -1.0f);
        const std::uint32_t usedBefore = arena()->used;
        const std::uint32_t refused = kelstRefusedCount(arena());
        kelstFailAllocationForTests(k);
        const int iterations = matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 1000000, &cand.m, &r.v);
        kelstFailAllocationForTests(0);
        EXPECT_EQ(arena()->used, usedBefore);
        if (kelstRefusedCount(arena()) == refused) {
            EXPECT_GT(iterations, 0);
            break;
        }
        ++failures;
        EXPECT_EQ(iterations, 0);
        for (int j = 0; j < kPool; ++j) EXPECT_EQ(r[j], kInf);
    }
    EXPECT_EQ(failures, 2);
}

TEST(KelIlsHelpers, SkipVectorFromFlagsWalksTheReducedEntries) {
    const std::vector<Use> use = {Use::Reduced, Use::Used, Use::Deficient,
                                  Use::Reduced, Use::Used, Use::Reduced};
    std::vector<int> s = makeSkip(use, true);
    skipVectorFromFlags(s.data(), 6);
    std::vector<Use> flipped;
    for (Use u : use) flipped.push_back(u == Use::Reduced ? Use::Used : Use::Deficient);
    EXPECT_EQ(s, makeSkip(flipped, false));

    std::vector<int> none = makeSkip(allUsed(3), true);
    skipVectorFromFlags(none.data(), 3);
    EXPECT_EQ(none, makeSkip(std::vector<Use>(3, Use::Deficient), false));

    EXPECT_EQ(ilsSign(-0.0f), 1.0f);
    EXPECT_EQ(ilsSign(-1e-30f), -1.0f);
    EXPECT_EQ(ilsNextStep(1.0f), -2.0f);
    EXPECT_EQ(ilsNextStep(-2.0f), 3.0f);
    EXPECT_EQ(ilsNextStep(0.0f), -1.0f);
}

TEST_F(KelIlsTest, SearchTracesItsCountersInTheFormatOfItsStorage) {
    // The tie case of the edge-case table: 5 candidates, 3 descents, 3 ascents.
    for (int transposed : {0, 1}) {
        TestEstimate e(2, true);
        e.U.at(0, 0) = e.U.at(1, 1) = 1.0f;
        e.U.m.transposed = transposed;
        e.D[0] = 1.0f;
        e.D[1] = 4.0f;
        TestMatrix cand(2, 3);
        TestVector r(3);
        const TraceCapture capture;
        EXPECT_EQ(matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 100, &cand.m, &r.v), 11);
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string want =
            transposed == 0
                ? "SchnorrEuchner counters: #candidates:5, #steps: 3, #deadends: 3, #totalSteps: 6\n"
                : "SchnorrEuchner counters: #candidates:5, #steps: 3, #deadends 3, #totalSteps: 6\n";
        EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("matrixUDLInverseWILSSkip"), std::string::npos) << lines[0];
    }
}

TEST_F(KelIlsTest, SearchGivesTheSamePoolForEitherStorageOfU) {
    std::mt19937 rng(6208);
    for (int trial = 0; trial < 6; ++trial) {
        const int n = 4 + 3 * trial;
        TestEstimate e(n, true);
        e.use = randomUse(n, rng, 0.15, 0.15);
        e.attach();
        e.randomize(rng, 1.0);
        for (int i = 0; i < n; ++i) e.x[i] *= 5.0f;
        TestEstimate t(n, true);
        loadTransposed(e, t);
        const std::vector<float> ut0 = t.U.buffer.payload();
        TestMatrix ce(n, kPool), ct(n, kPool);
        TestVector re(kPool), rt(kPool);
        const int ie = matrixUDLInverseWILSSkip(&e.U.m, &e.D.v, &e.x.v, 100000, &ce.m, &re.v);
        const int it = matrixUDLInverseWILSSkip(&t.U.m, &t.D.v, &t.x.v, 100000, &ct.m, &rt.v);
        EXPECT_EQ(ie, it) << trial;
        EXPECT_EQ(ce.buffer.payload(), ct.buffer.payload()) << trial;
        EXPECT_EQ(re.buffer.payload(), rt.buffer.payload()) << trial;
        EXPECT_EQ(t.U.buffer.payload(), ut0) << trial;  // transposed storage is left as it was
    }
}

TEST(KelIlsHelpers, ColumnViewFillAndZero) {
    TestMatrix m(4, 3);
    std::vector<int> rows = makeSkip({Use::Used, Use::Reduced, Use::Used, Use::Used}, true);
    KelVector view{};
    matrixColumnView(&view, &m.m, 2);
    EXPECT_EQ(view.data, m.buffer.data() + 8);
    EXPECT_EQ(view.length, 4);
    EXPECT_EQ(view.skip, nullptr);
    EXPECT_EQ(view.type, kVectorPlain);
    vectorFill(&view, 2.5f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.at(i, 2), 2.5f);
        EXPECT_EQ(m.at(i, 1), 0.0f);
    }
    matrixAttachSkipVectors(&m.m, rows.data(), nullptr);
    matrixColumnView(&view, &m.m, 1);
    EXPECT_EQ(view.skip, rows.data() + 1);
    EXPECT_EQ(view.type, kVectorSkip);
    vectorZero(&view);
    vectorFill(&view, -1.0f);
    vectorZero(&view);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.at(i, 1), 0.0f);
    EXPECT_TRUE(m.buffer.intact());
}
