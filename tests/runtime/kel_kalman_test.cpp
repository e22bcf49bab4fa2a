// UD Kalman steps: time update, measurement update, residual variances,
// removal, re-referencing, fixing and the solve, on seeded random estimates
// against a dense double-precision reference written from the textbook
// formulas (P' = Phi P Phi^T + G Q G^T and the Joseph form of the update in
// tests/support/kalman_reference.h; here the conditional mean and covariance
// of a constraint, T P T^T, the inverse by Gauss-Jordan), started from the
// same float inputs.
#include "engine/runtime/kel_kalman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/kalman_reference.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

class KelKalmanTest : public kel::test::KelArenaTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Time update

TEST_F(KelKalmanTest, ThorntonWithoutGEqualsPhiPPhiTPlusQ) {
    std::mt19937 rng(1301);
    const struct {
        int n;
        int m;
        bool skip;
        bool phiOwnSkip;
        bool noiseSkip;
    } cases[] = {{7, 7, false, false, false},  {40, 25, false, false, false}, {96, 60, false, false, false},
                 {12, 12, true, false, false}, {40, 31, true, true, true},    {96, 70, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " m " << c.m << (c.skip ? " skip" : " dense"));
        TestEstimate e(c.n, c.skip);
        prepare(e, c.skip ? randomUse(c.n, rng, 0.1, 0.1) : kel::test::allUsed(c.n), rng);
        const std::vector<Use> noiseUse(e.use.begin(), e.use.begin() + c.m);
        Noise noise(c.m, noiseUse, rng, true);
        if (c.noiseSkip) noise.Uq.m.colSkip = e.skip.data() + 1;
        const Dense phi = randomTransition(c.n, rng, true);
        TestMatrix Phi(c.n, c.n, kMatrixLower);
        holdTransposed(Phi, phi);
        std::vector<int> phiSkip = e.skip;
        if (c.phiOwnSkip) matrixAttachSkipVectors(&Phi.m, phiSkip.data(), phiSkip.data());
        const TimeReference ref = timeReference(e, phi, nullptr, noise);
        TestVector y(c.n);
        kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est, &y.v);
        const Index used = usedOf(e.use);
        EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, used), kCovarianceTolerance);
        std::vector<double> yv(c.n);
        for (int i = 0; i < c.n; ++i) yv[i] = y[i];
        EXPECT_LE(worstStateError(yv, ref.x, ref.P, used), kStateTolerance);
        expectFactorShape(e);
        expectUnusedKept(e);
        EXPECT_EQ(e.est.UQ.type, c.skip ? 26u : 10u);
        if (c.skip) {
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
            EXPECT_EQ(y.v.skip, e.skip.data() + 1);
            EXPECT_EQ(y.v.type, 16u);
            EXPECT_EQ(phiSkip, makeSkip(e.use, true));
        }
        expectArenaAtEntry();
    }
}

TEST_F(KelKalmanTest, ThorntonWithGEqualsPhiPPhiTPlusGQGT) {
    std::mt19937 rng(1302);
    const struct {
        int n;
        int m;
        bool skip;
    } cases[] = {{6, 3, false}, {40, 12, false}, {96, 40, false}, {20, 8, true}, {96, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " m " << c.m << (c.skip ? " skip" : " dense"));
        TestEstimate e(c.n, c.skip);
        prepare(e, c.skip ? randomUse(c.n, rng, 0.1, 0.1) : kel::test::allUsed(c.n), rng);
        Noise noise(c.m, c.skip ? randomUse(c.m, rng, 0.1, 0.1) : kel::test::allUsed(c.m), rng, false);
        const Dense phi = randomTransition(c.n, rng, false);
        Dense g = denseZeros(c.n, c.m);
        std::uniform_real_distribution<double> ge(-1.0, 1.0);
        for (auto& row : g)
            for (auto& v : row) v = static_cast<float>(ge(rng));
        TestMatrix Phi(c.n, c.n);
        holdTransposed(Phi, phi);
        TestMatrix G(c.m, c.n);
        holdTransposed(G, g);
        std::vector<int> gStates = e.skip;
        if (c.skip) {
            matrixAttachSkipVectors(&noise.Uq.m, noise.skip.data(), noise.skip.data());
            matrixAttachSkipVectors(&G.m, noise.skip.data(), gStates.data());
        }
        const TimeReference ref = timeReference(e, phi, &g, noise);
        TestVector y(c.n);
        kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, &G.m, &e.est, &y.v);
        const Index used = usedOf(e.use);
        EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, used), kCovarianceTolerance);
        std::vector<double> yv(c.n);
        for (int i = 0; i < c.n; ++i) yv[i] = y[i];
        EXPECT_LE(worstStateError(yv, ref.x, ref.P, used), kStateTolerance);
        expectFactorShape(e);
        expectUnusedKept(e);
        if (c.skip) {
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
            EXPECT_EQ(noise.skip, makeSkip(noise.use, true));
            EXPECT_EQ(gStates, makeSkip(e.use, true));
            EXPECT_EQ(y.v.skip, e.skip.data() + 1);
            EXPECT_EQ(Phi.m.colSkip, e.skip.data() + 1);
        }
        EXPECT_TRUE(Phi.buffer.intact() && G.buffer.intact() && e.U.buffer.intact());
        expectArenaAtEntry();
    }
}

TEST_F(KelKalmanTest, ShapedThorntonEqualsTheUpdateWithFBuiltExplicitly) {
    std::mt19937 rng(1303);
    const struct {
        BlockParam bp;
        int mDelta;  // m = L + w F + mDelta
        bool skip;
    } cases[] = {
        {blockParam(8, 4, 4, 4, 6, {1, 1, 2, 2}), 0, false},
        {blockParam(8, 4, 4, 4, 6, {1, 1, 2, 2}), -3, false},
        {blockParam(8, 4, 4, 4, 6, {1, 1, 2, 2}), 5, false},
        {blockParam(8, 8, 5, 6, 5, {1, 2, 2}), 0, false},
        {blockParam(8, 4, 4, 4, 6, {1, 1, 2, 2}), 0, true},
        {blockParam(8, 8, 5, 6, 5, {1, 2, 2}), 0, true},
        {blockParam(0, 3, 2, 2, 2, {1, 1}), 0, true},
    };
    for (const auto& c : cases) {
        const int n = stateCount(c.bp);
        const int lead = c.bp.leadStates;
        const int diagonalEnd = lead + c.bp.blockWidth * c.bp.firstBlockCount;
        const int m = diagonalEnd + c.mDelta;
        SCOPED_TRACE(::testing::Message() << "n " << n << " m " << m << (c.skip ? " skip" : " dense"));
        TestEstimate e(n, c.skip);
        prepare(e, c.skip ? randomUse(n, rng, 0.1, 0.1) : kel::test::allUsed(n), rng);
        Noise noise(m, std::vector<Use>(e.use.begin(), e.use.begin() + m), rng, true);
        // F: upper triangular over the leading states, diagonal over the
        // first block group, the identity beyond.
        Dense f = denseIdentity(n);
        std::uniform_real_distribution<double> off(-0.3, 0.3);
        std::uniform_real_distribution<double> diag(0.7, 1.3);
        for (int i = 0; i < diagonalEnd; ++i) {
            f[i][i] = static_cast<float>(diag(rng));
            if (i < lead)
                for (int j = i + 1; j < lead; ++j) f[i][j] = static_cast<float>(off(rng));
        }
        TestMatrix Phi(n, n);
        holdTransposed(Phi, f);
        const TimeReference ref = timeReference(e, f, nullptr, noise);
        kalmanUDLThorntonF(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est, &c.bp, 4);
        const Index used = usedOf(e.use);
        EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, used), kCovarianceTolerance);
        EXPECT_LE(worstStateError(e.values(), ref.x, ref.P, used), kStateTolerance);
        expectFactorShape(e);
        expectUnusedKept(e);
        EXPECT_EQ(e.est.UQ.type, c.skip ? 26u : 10u);
        if (c.skip) {
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
            EXPECT_EQ(noise.Uq.m.rowSkip, nullptr);  // the noise's own pointers come back
            EXPECT_EQ(noise.Dq.v.skip, nullptr);
        }
        expectArenaAtEntry();
    }
}

TEST_F(KelKalmanTest, TimeUpdateEdgeCases) {
    std::mt19937 rng(1304);
    const int n = 10;
    // Shaped form with a G: nothing at all, not even x.
    {
        TestEstimate e(n, true);
        prepare(e, randomUse(n, rng, 0.1, 0.1), rng);
        const std::vector<float> u0 = e.U.buffer.payload();
        const std::vector<float> x0 = e.x.buffer.payload();
        Noise noise(n, e.use, rng, true);
        TestMatrix Phi(n, n);
        holdTransposed(Phi, randomTransition(n, rng, true));
        TestMatrix G(n, n);
        const BlockParam bp = blockParam(4, 3, 2, 0, 1, {1});
        kalmanUDLThorntonF(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, &G.m, &e.est, &bp, 4);
        EXPECT_EQ(e.U.buffer.payload(), u0);
        EXPECT_EQ(e.x.buffer.payload(), x0);
    }
    // Phi = identity, no G, Dq = 0: U, D and x unchanged (y = x).
    for (bool skip : {false, true}) {
        TestEstimate e(n, skip);
        prepare(e, skip ? randomUse(n, rng, 0.1, 0.1) : kel::test::allUsed(n), rng);
        const Dense p0 = e.covariance();
        Noise noise(n, e.use, rng, true);
        for (int i = 0; i < n; ++i) noise.Dq[i] = 0.0f;
        TestMatrix Phi(n, n);
        holdTransposed(Phi, denseIdentity(n));
        if (skip) matrixAttachSkipVectors(&Phi.m, e.skip.data(), e.skip.data());
        TestVector y(n);
        kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est, &y.v);
        EXPECT_LE(worstCovarianceError(e.covariance(), p0, usedOf(e.use)), 1e-6);
        for (int i : usedOf(e.use)) EXPECT_EQ(y[i], e.x[i]);
    }
}

// ---------------------------------------------------------------------------
// Measurement update

TEST_F(KelKalmanTest, BiermanWithCorrelatedNoiseEqualsTheJosephForm) {
    std::mt19937 rng(1401);
    const struct {
        int n;
        int m;
        bool skip;
    } cases[] = {{5, 3, false}, {12, 9, false}, {96, 40, false},
                 {12, 7, true}, {40, 20, true}, {96, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " M " << c.m << (c.skip ? " skip" : " dense"));
        TestEstimate e(c.n, c.skip);
        prepare(e, c.skip ? randomUse(c.n, rng, 0.1, 0.1) : kel::test::allUsed(c.n), rng);
        Batch b(c.n, c.m, randomGroups(c.m, rng),
                c.skip ? randomUse(c.m, rng, 0.0, 0.15) : kel::test::allUsed(c.m), rng, c.skip);
        b.attachStates(e.skip);
        const TimeReference ref =
            josephReference(e, b, [&](int q, int t) { return static_cast<double>(b.H.at(t, q)); });
        const std::vector<float> reduced0 = e.x.buffer.payload();
        kalmanUDLBierman(&e.est.UQ, &e.est.DQ, &b.H.m, &e.est.value, &b.Ru.m, &b.Rd.v, &b.z.v);
        const Index used = usedOf(e.use);
        EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, used), kCovarianceTolerance);
        EXPECT_LE(worstStateError(e.values(), ref.x, ref.P, used), kStateTolerance);
        expectFactorShape(e);
        expectUnusedKept(e);
        for (int i : indicesOf(e.use, Use::Reduced)) EXPECT_EQ(e.x[i], reduced0[i]);
        if (c.skip) {
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
            EXPECT_EQ(b.measSkip, makeSkip(b.use, true));
        }
        expectArenaAtEntry();
    }
}

TEST_F(KelKalmanTest, BiermanWithIdentityRuEqualsScalarUpdatesFromTheLast) {
    std::mt19937 rng(1402);
    const int n = 8;
    const int count = 4;
    TestEstimate e(n, false);
    prepare(e, kel::test::allUsed(n), rng);
    Batch b(n, count, {1, 1, 1, 1}, kel::test::allUsed(count), rng, false);
    TestEstimate f(n, false);
    std::memcpy(f.U.buffer.data(), e.U.buffer.data(), n * n * sizeof(float));
    std::memcpy(f.D.buffer.data(), e.D.buffer.data(), n * sizeof(float));
    std::memcpy(f.x.buffer.data(), e.x.buffer.data(), n * sizeof(float));
    TestMatrix H(n, 1);
    for (int q = count - 1; q >= 0; --q) {
        for (int k = 0; k < n; ++k) H.at(k, 0) = b.H.at(k, q);
        TestMatrix Ru(1, 1, kMatrixUnitUpper);
        Ru.at(0, 0) = 1.0f;
        TestVector Rd(1);
        TestVector z(1);
        Rd[0] = b.Rd[q];
        z[0] = b.z[q];
        kalmanUDLBierman(&f.est.UQ, &f.est.DQ, &H.m, &f.est.value, &Ru.m, &Rd.v, &z.v);
    }
    kalmanUDLBierman(&e.est.UQ, &e.est.DQ, &b.H.m, &e.est.value, &b.Ru.m, &b.Rd.v, &b.z.v);
    EXPECT_EQ(e.U.buffer.payload(), f.U.buffer.payload());
    EXPECT_EQ(e.D.buffer.payload(), f.D.buffer.payload());
    EXPECT_EQ(e.x.buffer.payload(), f.x.buffer.payload());
    // With H's transposed flag set nothing happens.
    b.H.m.transposed = 1;
    const std::vector<float> d0 = e.D.buffer.payload();
    kalmanUDLBierman(&e.est.UQ, &e.est.DQ, &b.H.m, &e.est.value, &b.Ru.m, &b.Rd.v, &b.z.v);
    EXPECT_EQ(e.D.buffer.payload(), d0);
}

// Bierman's scalar update of one measurement, on a 3-state factor, against
// the textbook update and downdate in exact arithmetic
// (tests/runtime/reference/bierman_scalar_update.py): with P = U D U^T and
// b = P h, alpha = r + h^T P h and P' = P - b b^T / alpha, or with the
// downdate alpha = r - h^T P h and P' = P + b b^T / alpha; U' and D' are the
// unique unit upper and diagonal factors of P'. U is held in its upper
// triangle and handed over marked unit lower with its flag toggled, as the
// update's callers do. With skip vectors (forward form) a deficient state
// between the used ones is left out and keeps its D and its zero row and
// column.
TEST_F(KelKalmanTest, ScalarUpdateGivesTheFactorsOfTheUpdatedCovariance) {
    // P = U D U^T with U(0, 1) = 1/2, U(0, 2) = -1/4, U(1, 2) = 3/4,
    // D = (2, 1, 1/2); design row h = (1, -1, 2).
    const float u0[3][3] = {{1.0f, 0.5f, -0.25f}, {0.0f, 1.0f, 0.75f}, {0.0f, 0.0f, 1.0f}};
    const float d0[3] = {2.0f, 1.0f, 0.5f};
    const float h[3] = {1.0f, -1.0f, 2.0f};
    struct Expected {
        float r;
        bool downdate;
        float inverseAlpha;
        float b[3];
        float u[3][3];
        float d[3];
    };
    const Expected update = {
        0.5f,
        false,
        0.307692307692f,
        {1.625f, -0.125f, 0.5f},
        {{1.0f, 0.9f, -0.886363636364f}, {0.0f, 1.0f, 0.931818181818f}, {0.0f, 0.0f, 1.0f}},
        {0.4f, 0.909090909091f, 0.423076923077f}};
    const Expected downdate = {
        40.0f,
        true,
        0.0268456375839f,
        {1.625f, -0.125f, 0.5f},
        {{1.0f, 0.473684210526f, -0.203642384106f}, {0.0f, 1.0f, 0.736754966887f}, {0.0f, 0.0f, 1.0f}},
        {2.10526315789f, 1.00662251656f, 0.506711409396f}};
    const auto near = [](float got, float want) {
        return std::fabs(got - want) <= 2e-6f * std::max(1.0f, std::fabs(want));
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Expected* want : {&update, &downdate}) {
        for (bool skip : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (want->downdate ? "downdate" : "update") << (skip ? ", skip form" : ", dense"));
            // The dense form holds the three states; the skip form puts a
            // deficient state at index 1 and the three at 0, 2 and 3.
            const int n = skip ? 4 : 3;
            const std::vector<int> at = skip ? std::vector<int>{0, 2, 3} : std::vector<int>{0, 1, 2};
            std::vector<Use> use = kel::test::allUsed(n);
            if (skip) use[1] = Use::Deficient;
            TestMatrix U(n, n, kMatrixUnitLower);
            TestVector D(n);
            TestVector v(n);
            for (int i = 0; i < n; ++i) U.at(i, i) = use[i] == Use::Used ? 1.0f : 0.0f;
            for (int i = 0; i < 3; ++i) {
                D[at[i]] = d0[i];
                v[at[i]] = h[i];
                for (int j = i + 1; j < 3; ++j) U.at(at[i], at[j]) = u0[i][j];
            }
            std::vector<int> forward = makeSkip(use, false);
            if (skip) {
                D[1] = inf;
                v[1] = 7.0f;
                matrixAttachSkipVectors(&U.m, forward.data(), forward.data());
            }
            matrixToggleTransposed(&U.m);
            const float inverseAlpha = matrixLDRInverseUpdate(&U.m, &D.v, &v.v, want->r, want->downdate);
            EXPECT_TRUE(near(inverseAlpha, want->inverseAlpha)) << inverseAlpha;
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(near(v[at[i]], want->b[i])) << "b(" << i << ") " << v[at[i]];
                EXPECT_TRUE(near(D[at[i]], want->d[i])) << "D(" << i << ") " << D[at[i]];
                for (int j = i + 1; j < 3; ++j)
                    EXPECT_TRUE(near(U.at(at[i], at[j]), want->u[i][j]))
                        << "U(" << i << ", " << j << ") " << U.at(at[i], at[j]);
            }
            if (skip) {
                EXPECT_EQ(D[1], inf);
                for (int k = 0; k < n; ++k) {
                    EXPECT_EQ(U.at(1, k), 0.0f) << k;
                    EXPECT_EQ(U.at(k, 1), 0.0f) << k;
                }
                EXPECT_EQ(forward, makeSkip(use, false));
            }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j)
                    EXPECT_EQ(U.at(i, j), 0.0f) << "lower triangle (" << i << ", " << j << ")";
            EXPECT_TRUE(U.buffer.intact() && D.buffer.intact() && v.buffer.intact());
            expectArenaAtEntry();
        }
    }
}

TEST_F(KelKalmanTest, ShapedUpdateAndResidualsEqualTheExplicitDesign) {
    std::mt19937 rng(1403);
    const BlockParam shapes[] = {blockParam(6, 4, 3, 4, 5, {1, 2, 2}), blockParam(5, 3, 2, 5, 4, {2, 2}),
                                 blockParam(8, 8, 5, 6, 5, {1, 2, 2})};
    for (const BlockParam& bp : shapes) {
        const int n = stateCount(bp);
        const int count = bp.measBlockCount * bp.blockWidth;
        for (int mode : {2, 3, 4, 5})
            for (bool skip : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "n " << n << " mode " << mode << (skip ? " skip" : " dense"));
                TestEstimate e(n, skip);
                prepare(e, skip ? randomUse(n, rng, 0.1, 0.1) : kel::test::allUsed(n), rng);
                std::vector<int> groups;
                for (int g = 0; g < bp.groupCount; ++g) groups.push_back(bp.groupBlocks[g] * bp.blockWidth);
                Batch b(n, count, groups, skip ? randomUse(count, rng, 0.0, 0.15) : kel::test::allUsed(count),
                        rng, skip);
                fillShapedDesign(b.H, bp, rng);
                b.attachStates(e.skip);
                const auto design = [&](int q, int t) { return shapedDesign(bp, mode, b.H, q, t); };

                // Residuals z - H x over the used states and measurements.
                TestVector out(count);
                for (int i = 0; i < count; ++i) out[i] = -5.0f;
                kalmanVectorMsuH(&b.z.v, &b.H.m, &e.est.value, &out.v, &bp, mode);
                for (int q = 0; q < count; ++q) {
                    if (b.use[q] != Use::Used) {
                        EXPECT_EQ(out[q], -5.0f);
                        continue;
                    }
                    double want = b.z[q];
                    double scale = std::fabs(want);
                    for (int t = 0; t < n; ++t)
                        if (e.use[t] == Use::Used || !skip) {
                            want -= design(q, t) * e.x[t];
                            scale += std::fabs(design(q, t) * e.x[t]);
                        }
                    EXPECT_NEAR(out[q], want, 1e-5 * scale) << q;
                }

                const TimeReference ref = josephReference(e, b, design);
                kalmanUDLBiermanH(&e.est.UQ, &e.est.DQ, &b.H.m, &e.est.value, &b.Ru.m, &b.Rd.v, &b.z.v, &bp,
                                  mode);
                const Index used = usedOf(e.use);
                EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, used), kCovarianceTolerance);
                EXPECT_LE(worstStateError(e.values(), ref.x, ref.P, used), kStateTolerance);
                expectFactorShape(e);
                if (skip) {
                    EXPECT_EQ(e.skip, makeSkip(e.use, true));
                }
                expectArenaAtEntry();
            }
    }
}

TEST_F(KelKalmanTest, ResidualVariancesAreTheDiagonalOfRMinusHPHT) {
    std::mt19937 rng(1404);
    const BlockParam bp = blockParam(6, 4, 3, 4, 5, {1, 2, 2});
    for (int variant = 0; variant < 6; ++variant) {
        const bool skip = variant % 2 == 1;
        const bool shaped = variant >= 2;
        const int mode = variant >= 4 ? 3 : 4;
        SCOPED_TRACE(::testing::Message() << "variant " << variant);
        const int n = shaped ? stateCount(bp) : 30;
        const int count = shaped ? 20 : 14;
        TestEstimate e(n, skip);
        prepare(e, skip ? randomUse(n, rng, 0.1, 0.1) : kel::test::allUsed(n), rng);
        std::vector<int> groups = shaped ? std::vector<int>{4, 8, 8} : randomGroups(count, rng);
        Batch b(n, count, groups, skip ? randomUse(count, rng, 0.0, 0.15) : kel::test::allUsed(count), rng,
                skip);
        if (shaped) fillShapedDesign(b.H, bp, rng);
        // Two measurements whose post-fit variance is negative or tiny.
        b.Rd[0] = 1e-9f;
        b.Rd[1] = 0.0f;
        b.attachStates(e.skip);
        const auto design = [&](int q, int t) {
            return shaped ? shapedDesign(bp, mode, b.H, q, t) : static_cast<double>(b.H.at(t, q));
        };
        std::vector<double> scale;
        const std::vector<double> want = residualVariances(e, b, design, &scale);
        const Dense ru0 = b.Ru.array();
        // Both skip arrays come in forward form.
        if (skip) {
            setSkip(e.skip, e.use, false);
            setSkip(b.measSkip, b.use, false);
        }
        if (shaped)
            kalmanComputeDiagQvH(&e.est, &b.meas, &b.H.m, &bp, mode);
        else
            kalmanComputeDiagQv(&e.est, &b.meas, &b.H.m);
        for (int q : usedOf(b.use)) {
            if (want[q] == 0.0) {
                EXPECT_EQ(b.Rd[q], 0.0f) << q;
            } else {
                EXPECT_NEAR(b.Rd[q], want[q], 1e-4 * scale[q]) << q;
            }
        }
        if (b.use[0] == Use::Used) {
            EXPECT_EQ(b.Rd[0], 0.0f);
        }
        if (skip) {
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
            EXPECT_EQ(b.measSkip, makeSkip(b.use, true));
        }
        EXPECT_EQ(b.Ru.m.transposed, 0);  // Ru transposed back
        EXPECT_EQ(b.Ru.array(), ru0);
        expectArenaAtEntry();
    }
}

TEST_F(KelKalmanTest, ResidualVariancesWithoutWorkSpaceRaiseOutOfMemory) {
    std::mt19937 rng(1405);
    const BlockParam bp = blockParam(6, 4, 3, 4, 5, {1, 2, 2});
    for (bool shaped : {false, true}) {
        const int n = stateCount(bp);
        TestEstimate e(n, true);
        prepare(e, randomUse(n, rng, 0.1, 0.1), rng);
        Batch b(n, 20, {4, 8, 8}, randomUse(20, rng, 0.0, 0.15), rng, true);
        b.attachStates(e.skip);
        setSkip(e.skip, e.use, false);
        setSkip(b.measSkip, b.use, false);
        const std::vector<float> d0 = b.Rd.buffer.payload();
        kelstFailAllocationForTests(1);
        if (shaped)
            kalmanComputeDiagQvH(&e.est, &b.meas, &b.H.m, &bp, 4);
        else
            kalmanComputeDiagQv(&e.est, &b.meas, &b.H.m);
        EXPECT_EQ(b.Rd.buffer.payload(), d0);
        EXPECT_EQ(e.skip, makeSkip(e.use, true));
        EXPECT_EQ(b.measSkip, makeSkip(b.use, true));
        EXPECT_EQ(b.meas.DQ.size, sizeof(KelVector) + 20 * 4 + 20 * 4 + 8);
        expectArenaAtEntry();
    }
    expectedAssertions_ = 2;  // one "out of memory" each
}

// ---------------------------------------------------------------------------
// Removal, re-referencing, fixing and the solve

TEST_F(KelKalmanTest, RemovalKeepsTheCovarianceOfTheOtherStates) {
    std::mt19937 rng(1501);
    for (int round = 0; round < 12; ++round) {
        const bool skip = round % 2 == 1;
        const int n = 5 + 7 * round;
        TestEstimate e(n, skip);
        prepare(e, skip ? randomUse(n, rng, 0.15, 0.15) : kel::test::allUsed(n), rng);
        const Index used = usedOf(e.use);
        if (used.size() < 2) continue;
        const int s = used[round % 3 == 0 ? 0 : (round % 3 == 1 ? used.size() - 1 : used.size() / 2)];
        SCOPED_TRACE(::testing::Message() << "n " << n << " state " << s << (skip ? " skip" : " dense"));
        const Dense p0 = e.covariance();
        matrixUDLRemove(&e.est.UQ, &e.est.DQ, s);
        e.use[s] = Use::Deficient;
        Index others = usedOf(e.use);
        EXPECT_LE(worstCovarianceError(e.covariance(), p0, others), kCovarianceTolerance);
        EXPECT_EQ(e.D[s], kInf);
        for (int j = 0; j < n; ++j) {
            if (j >= s) {
                EXPECT_EQ(e.U.at(s, j), 0.0f);
            }
            if (j < s && (!skip || e.use[j] == Use::Used)) {
                EXPECT_EQ(e.U.at(j, s), 0.0f) << j;
            }
        }
        if (skip) {
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
        }
    }
}

TEST_F(KelKalmanTest, RemovalEdgeCases) {
    std::mt19937 rng(1502);
    // A state uncorrelated with all others: every other element unchanged.
    TestEstimate e(6, true);
    prepare(e, kel::test::allUsed(6), rng);
    for (int i = 0; i < 6; ++i) {
        if (i != 3) {
            e.U.at(i, 3) = 0.0f;
            e.U.at(3, i) = 0.0f;
        }
    }
    const std::vector<float> u0 = e.U.buffer.payload();
    const std::vector<float> d0 = e.D.buffer.payload();
    matrixUDLRemove(&e.est.UQ, &e.est.DQ, 3);
    for (int i = 0; i < 6; ++i) {
        if (i != 3) {
            EXPECT_EQ(e.D[i], d0[i]);
        }
        for (int j = 0; j < 6; ++j)
            if (i != 3 && j != 3) {
                EXPECT_EQ(e.U.at(i, j), u0[i + 6 * j]);
            }
    }
    // A reduced state is only marked deficient.
    TestEstimate f(6, true);
    prepare(f, {Use::Used, Use::Used, Use::Reduced, Use::Used, Use::Used, Use::Used}, rng);
    const std::vector<float> fu0 = f.U.buffer.payload();
    matrixUDLRemove(&f.est.UQ, &f.est.DQ, 2);
    EXPECT_EQ(f.U.buffer.payload(), fu0);
    EXPECT_EQ(f.D[2], kInf);
    f.use[2] = Use::Deficient;
    EXPECT_EQ(f.skip, makeSkip(f.use, true));
    // Block removal: one state per listed block, its value 0.
    TestEstimate g(13, true);
    prepare(g, kel::test::allUsed(13), rng);
    const BlockParam bp = blockParam(4, 3, 2, 1, 1, {1});
    const int list[3] = {2, -1, 0};
    const Dense p0 = g.covariance();
    kalmanUDLRemove(&g.est.UQ, &g.est.DQ, &g.est, list, &bp);
    for (int s : {6, 10}) {
        EXPECT_EQ(g.x[s], 0.0f);
        EXPECT_EQ(g.D[s], kInf);
        g.use[s] = Use::Deficient;
    }
    EXPECT_LE(worstCovarianceError(g.covariance(), p0, usedOf(g.use)), kCovarianceTolerance);
    EXPECT_EQ(g.skip, makeSkip(g.use, true));
}

namespace {

// An estimate in blocks: each block's reference state (ref[i]) deficient
// with value 0, the other states used or reduced.
struct Blocked {
    Blocked(const BlockParam& bp_, const std::vector<int>& ref, const std::vector<int>& next, bool skip,
            std::mt19937& rng)
        : bp(bp_), e(stateCount(bp_), skip) {
        std::vector<Use> use = skip ? randomUse(e.n, rng, 0.1, 0.0) : kel::test::allUsed(e.n);
        for (std::size_t i = 0; skip && i < ref.size(); ++i) {
            const int start = bp.leadStates + static_cast<int>(i) * bp.blockWidth;
            use[start + next[i]] = Use::Used;
            if (ref[i] != next[i]) use[start + ref[i]] = Use::Deficient;
        }
        prepare(e, use, rng);
        shape.blockParam = bp;
        shape.nrBlockKinds = 2;
    }
    BlockParam bp;
    TestEstimate e;
    ShapeParams shape{};
};

}  // namespace

TEST_F(KelKalmanTest, ReferenceSwitchEqualsTPTTOnEveryStateButTheNewReference) {
    std::mt19937 rng(1503);
    const BlockParam bp = blockParam(6, 5, 2, 3, 5, {1, 2, 2});  // blocks 0, 1 first group; 2..4 second
    const struct {
        std::vector<int> oldRef;
        std::vector<int> newRef;
        bool skip;
    } cases[] = {
        {{1, 0, 0, 2, 0}, {3, 0, 0, 2, 0}, true},   // r0 below r1, first group
        {{4, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, true},   // r0 above r1
        {{0, 2, 0, 0, 0}, {0, 4, 0, 0, 0}, true},   // r1 last in its block
        {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 4}, true},   // r1 last of all, second group
        {{0, 0, 3, 1, 2}, {0, 0, 0, 4, 2}, true},   // several blocks at once
        {{0, 3, 0, 0, 0}, {0, 3, 0, 0, 0}, true},   // equal positions: nothing
        {{0, 1, 0, 2, 0}, {0, 4, 0, 0, 0}, false},  // dense
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.skip ? "skip" : "dense") << " old " << c.oldRef[0]
                                          << c.oldRef[1] << c.oldRef[2] << c.oldRef[3] << c.oldRef[4]);
        Blocked s(bp, c.oldRef, c.newRef, c.skip, rng);
        TestEstimate& e = s.e;
        const int n = e.n;
        // T: the new reference's row subtracted from the block's used states
        // and the old reference; the new reference's row zero.
        Dense t = denseIdentity(n);
        std::vector<Use> after = e.use;
        for (int blk = 0; blk < 5; ++blk) {
            if (c.oldRef[blk] == c.newRef[blk]) continue;
            const int start = bp.leadStates + blk * bp.blockWidth;
            const int r0 = start + c.oldRef[blk];
            const int r1 = start + c.newRef[blk];
            for (int i = start; i < start + bp.blockWidth; ++i)
                if (i != r1 && (i == r0 || e.use[i] == Use::Used)) t[i][r1] -= 1.0;
            t[r1] = std::vector<double>(n, 0.0);
            after[r0] = Use::Used;
            after[r1] = Use::Deficient;
        }
        Index all(n);
        for (int i = 0; i < n; ++i) all[i] = i;
        const Dense p = denseMultiply(denseMultiply(t, e.covariance()), denseTranspose(t));
        const Dense x = denseMultiply(t, asColumn(e.values(), all));
        const std::vector<float> d0 = e.D.buffer.payload();
        EXPECT_TRUE(kalmanSwitchRefsvid_udcov(&e.est, c.oldRef.data(), c.newRef.data(), &s.shape));
        e.use = after;
        const Index used = usedOf(after);
        EXPECT_LE(worstCovarianceError(e.covariance(), p, used), kCovarianceTolerance);
        EXPECT_LE(worstStateError(e.values(), column(x), p, used), kStateTolerance);
        expectFactorShape(e);
        for (int blk = 0; blk < 5; ++blk) {
            const int r1 = bp.leadStates + blk * bp.blockWidth + c.newRef[blk];
            if (c.oldRef[blk] == c.newRef[blk]) {
                // Untouched; without a skip vector the old reference was a
                // state of its own, whose loss changes the states before it.
                if (c.skip) {
                    EXPECT_EQ(e.D[r1], d0[r1]);
                }
                continue;
            }
            EXPECT_EQ(e.D[r1], kInf);
            EXPECT_EQ(e.x[r1], 0.0f);
        }
        if (c.skip) {
            EXPECT_EQ(e.skip, makeSkip(after, true));
        }
    }
}

TEST_F(KelKalmanTest, WrappersWithoutShapeParametersDoNothing) {
    std::mt19937 rng(1504);
    Blocked s(blockParam(2, 3, 1, 2, 2, {1, 1}), {0, 0, 0}, {0, 0, 0}, true, rng);
    const std::vector<float> u0 = s.e.U.buffer.payload();
    const std::vector<float> x0 = s.e.x.buffer.payload();
    const int oldRef[3] = {0, 0, 0};
    const int newRef[3] = {1, 1, 1};
    EXPECT_FALSE(kalmanSwitchRefsvid_udcov(&s.e.est, oldRef, newRef, nullptr));
    TestMatrix C(s.e.n, 1);
    TestVector y(1);
    kalmanUpdateFix_udcov(&s.e.est, &y.v, &C.m, nullptr);
    EXPECT_EQ(C.m.transposed, 0);
    EXPECT_EQ(s.e.U.buffer.payload(), u0);
    EXPECT_EQ(s.e.x.buffer.payload(), x0);
    expectedAssertions_ = 2;  // "need shapeparams" from each wrapper
}

namespace {

// Unit constraints on states of the second group: column j fixes state
// L + w F + index[j] to target[j].
struct Constraints {
    Constraints(int n, const BlockParam& bp, const std::vector<int>& index, const std::vector<float>& target)
        : C(n, bp.blockWidth * bp.secondBlockCount),
          y(C.m.cols),
          skip(makeSkip(std::vector<Use>(C.m.cols, Use::Deficient), true)) {
        std::vector<Use> use(C.m.cols, Use::Deficient);
        for (std::size_t j = 0; j < index.size(); ++j) {
            use[index[j]] = Use::Used;
            C.at(bp.leadStates + bp.blockWidth * bp.firstBlockCount + index[j], index[j]) = 1.0f;
            y[index[j]] = target[j];
        }
        skip = makeSkip(use, true);
    }
    void attach(std::vector<int>& stateSkip) {
        matrixAttachSkipVectors(&C.m, stateSkip.data(), skip.data());
        vectorAttachSkipVector(&y.v, skip.data());
    }
    TestMatrix C;
    TestVector y;
    std::vector<int> skip;
};

// Conditional mean and covariance of x given x(t) = target, in turn.
TimeReference conditioned(Dense p, std::vector<double> x, const std::vector<std::pair<int, double>>& fixes) {
    const int n = static_cast<int>(p.size());
    for (const auto& fix : fixes) {
        const int t = fix.first;  // a named variable: clang 14 lambdas cannot capture a structured binding
        const double target = fix.second;
        const double v = p[t][t];
        const double innovation = target - x[t];
        const std::vector<double> pc = [&] {
            std::vector<double> col(n);
            for (int i = 0; i < n; ++i) col[i] = p[i][t];
            return col;
        }();
        for (int i = 0; i < n; ++i) {
            x[i] += pc[i] * innovation / v;
            for (int j = 0; j < n; ++j) p[i][j] -= pc[i] * pc[j] / v;
        }
    }
    return {p, x};
}

}  // namespace

TEST_F(KelKalmanTest, UnitFixingConstraintsGiveTheConditionalMeanAndCovariance) {
    std::mt19937 rng(1505);
    const BlockParam bp = blockParam(4, 3, 2, 3, 3, {1, 2});
    const int n = stateCount(bp);
    const int secondStart = bp.leadStates + bp.blockWidth * bp.firstBlockCount;
    const struct {
        std::vector<std::vector<int>> calls;  // constraint indices of each call
    } cases[] = {{{{4}}}, {{{0, 5, 8}}}, {{{2}, {7, 1}}}};
    for (const auto& c : cases) {
        Blocked s(bp, {}, {}, true, rng);
        TestEstimate& e = s.e;
        for (int i = secondStart; i < n; ++i) e.use[i] = Use::Used;
        prepare(e, e.use, rng);
        TimeReference ref{e.covariance(), e.values()};
        const Dense p0 = ref.P;
        std::uniform_real_distribution<double> target(-1.0, 1.0);
        for (const std::vector<int>& call : c.calls) {
            std::vector<float> targets(call.size());
            for (float& v : targets) v = static_cast<float>(target(rng));
            std::vector<std::pair<int, double>> fixes;
            for (int j = static_cast<int>(call.size()) - 1; j >= 0; --j)
                fixes.emplace_back(secondStart + call[j], targets[j]);
            Constraints k(n, bp, call, targets);
            k.attach(e.skip);
            ref = conditioned(ref.P, ref.x, fixes);
            kalmanUpdateFix_udcov(&e.est, &k.y.v, &k.C.m, &s.shape);
            EXPECT_EQ(k.C.m.transposed, 1);
            for (const auto& [t, value] : fixes) {
                e.use[t] = Use::Reduced;
                EXPECT_EQ(e.D[t], 0.0f);
                EXPECT_NEAR(e.x[t], value, kStateTolerance * std::sqrt(p0[t][t]));
                for (int j = 0; j < n; ++j) {
                    EXPECT_EQ(e.U.at(t, j), 0.0f);
                    EXPECT_EQ(e.U.at(j, t), 0.0f);
                }
            }
        }
        const Index used = usedOf(e.use);
        EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, used), kCovarianceTolerance);
        EXPECT_LE(worstStateError(e.values(), ref.x, ref.P, used), kStateTolerance);
        EXPECT_EQ(e.skip, makeSkip(e.use, true));
        expectArenaAtEntry();
    }
}

TEST_F(KelKalmanTest, BacksubstitutionEqualsTheDenseSolve) {
    std::mt19937 rng(1506);
    for (int n : {3, 17, 40, 96}) {
        SCOPED_TRACE(n);
        TestEstimate e(n, true);
        prepare(e, randomUse(n, rng, 0.1, 0.1), rng);
        const int k = 3;
        const std::vector<Use> cUse = {Use::Used, Use::Deficient, Use::Used};
        std::vector<int> cSkip = makeSkip(cUse, true);
        TestMatrix B(n, k);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < k; ++j) B.at(i, j) = static_cast<float>(u(rng));
        const Dense b0 = B.array();
        matrixAttachSkipVectors(&B.m, e.skip.data(), cSkip.data());
        const Index used = usedOf(e.use);
        const Dense inv = denseInverse(restrict(e.covariance(), used, used));
        matrixUDLBacksubstitution(&e.est.UQ, &e.est.DQ, &B.m);
        for (int j = 0; j < k; ++j) {
            if (cUse[j] != Use::Used) continue;
            for (std::size_t a = 0; a < used.size(); ++a) {
                double want = 0.0;
                double scale = 0.0;
                for (std::size_t b = 0; b < used.size(); ++b) {
                    want += inv[a][b] * b0[used[b]][j];
                    scale += std::fabs(inv[a][b] * b0[used[b]][j]);
                }
                EXPECT_NEAR(B.at(used[a], j), want, 1e-4 * scale) << used[a] << "," << j;
            }
        }
        EXPECT_EQ(e.skip, makeSkip(e.use, true));
        EXPECT_EQ(cSkip, makeSkip(cUse, true));
        EXPECT_EQ(e.est.UQ.type, 26u);
        EXPECT_EQ(e.est.UQ.transposed, 0);
    }
}

// ---------------------------------------------------------------------------
// Zero weights: a used state whose D is 0 (exactly known) takes part without
// turning the factor into NaN.

TEST_F(KelKalmanTest, TimeUpdatesAcceptAUsedStateWithZeroWeight) {
    std::mt19937 rng(1601);
    const BlockParam bp = blockParam(4, 3, 2, 2, 2, {1, 1});
    const int n = stateCount(bp);
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        TestEstimate e(n, variant != 1);
        prepare(e, kel::test::allUsed(n), rng);
        for (int s : {1, 5, 8}) {  // no variance of their own left
            e.D[s] = 0.0f;
        }
        const int m = variant == 0 ? 10 : n;
        Noise noise(m, kel::test::allUsed(m), rng, variant != 2);
        TestVector y(n);
        TimeReference ref;
        if (variant == 2) {  // with G, skip path
            Dense g = denseZeros(n, m);
            std::uniform_real_distribution<double> ge(-1.0, 1.0);
            for (auto& row : g)
                for (auto& v : row) v = static_cast<float>(ge(rng));
            const Dense phi = randomTransition(n, rng, false);
            TestMatrix Phi(n, n);
            holdTransposed(Phi, phi);
            TestMatrix G(m, n);
            holdTransposed(G, g);
            ref = timeReference(e, phi, &g, noise);
            kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, &G.m, &e.est, &y.v);
        } else {  // shaped (skip) and dense without G
            Dense f = denseIdentity(n);
            for (int i = 0; i < 10; ++i) f[i][i] = 1.1;
            f[0][2] = 0.3;
            TestMatrix Phi(n, n);
            holdTransposed(Phi, f);
            ref = timeReference(e, f, nullptr, noise);
            if (variant == 0)
                kalmanUDLThorntonF(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est,
                                   &bp, 4);
            else
                kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est,
                                  &y.v);
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(e.D[i])) << i;
        }
        EXPECT_LE(worstCovarianceError(e.covariance(), ref.P, usedOf(e.use)), kCovarianceTolerance);
    }
}

TEST_F(KelKalmanTest, RemovalMovesTheCouplingOfAZeroWeightState) {
    // State 1 has D = 0 but depends on the removed state 3: its variance must
    // survive the removal.
    std::mt19937 rng(1602);
    TestEstimate e(5, true);
    prepare(e, kel::test::allUsed(5), rng);
    e.D[1] = 0.0f;
    e.U.at(1, 3) = 0.8f;
    const Dense p0 = e.covariance();
    matrixUDLRemove(&e.est.UQ, &e.est.DQ, 3);
    e.use[3] = Use::Deficient;
    EXPECT_LE(worstCovarianceError(e.covariance(), p0, usedOf(e.use)), kCovarianceTolerance);
    EXPECT_GT(e.covariance()[1][1], 0.1);
}

TEST_F(KelKalmanTest, SwitchIgnoresPositionsOutsideTheBlock) {
    std::mt19937 rng(1603);
    Blocked s(blockParam(2, 3, 1, 1, 2, {1, 1}), {0, 1}, {0, 1}, true, rng);
    const std::vector<float> u0 = s.e.U.buffer.payload();
    const std::vector<float> d0 = s.e.D.buffer.payload();
    const int oldRef[2] = {-1, 1};
    const int newRef[2] = {2, 3};
    EXPECT_TRUE(kalmanSwitchRefsvid_udcov(&s.e.est, oldRef, newRef, &s.shape));
    EXPECT_EQ(s.e.U.buffer.payload(), u0);
    EXPECT_EQ(s.e.D.buffer.payload(), d0);
}

// ---------------------------------------------------------------------------
// Arena exhaustion: each allocation of each step fails in turn. The step
// never writes outside its operands and releases what it took; what it does
// besides is what its description states.

namespace {

// Fresh operands of one step; every buffer is guarded.
struct Scene {
    explicit Scene(bool skip)
        : bp(blockParam(4, 3, 2, 2, 3, {1, 2})),
          n(stateCount(bp)),
          rng(1701),
          e(n, skip),
          noise(10, kel::test::allUsed(10), rng, true),
          Phi(n, n),
          G(10, n),
          batch(n, 9, {3, 6},
                skip ? std::vector<Use>{Use::Used, Use::Used, Use::Deficient, Use::Used, Use::Used, Use::Used,
                                        Use::Used, Use::Used, Use::Used}
                     : kel::test::allUsed(9),
                rng, skip),
          C(n, 6),
          y(6),
          constraintSkip(makeSkip(
              {Use::Used, Use::Deficient, Use::Used, Use::Deficient, Use::Deficient, Use::Used}, true)),
          gStates(),
          noiseSkip(makeSkip(kel::test::allUsed(10), true)) {
        std::vector<Use> use = kel::test::allUsed(n);
        if (skip) {
            use[2] = Use::Reduced;
            use[7] = Use::Deficient;
            use[9] = Use::Reduced;
        }
        prepare(e, use, rng);
        holdTransposed(Phi, randomTransition(n, rng, true));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < 10; ++i)
            for (int k = 0; k < n; ++k) G.at(i, k) = static_cast<float>(u(rng));
        fillShapedDesign(batch.H, bp, rng);
        batch.attachStates(e.skip);
        const int secondStart = 10;
        for (int j : {0, 2, 5}) {
            C.at(secondStart + j, j) = 1.0f;
            y[j] = static_cast<float>(u(rng));
        }
        if (skip) {
            matrixAttachSkipVectors(&C.m, e.skip.data(), constraintSkip.data());
            gStates = e.skip;
            matrixAttachSkipVectors(&G.m, noiseSkip.data(), gStates.data());
            matrixAttachSkipVectors(&noise.Uq.m, noiseSkip.data(), noiseSkip.data());
        }
        shape.blockParam = bp;
    }
    bool intact() const {
        return e.U.buffer.intact() && e.D.buffer.intact() && e.x.buffer.intact() &&
               noise.Uq.buffer.intact() && noise.Dq.buffer.intact() && Phi.buffer.intact() &&
               G.buffer.intact() && batch.H.buffer.intact() && batch.Ru.buffer.intact() &&
               batch.Rd.buffer.intact() && batch.z.buffer.intact() && C.buffer.intact() && y.buffer.intact();
    }

    BlockParam bp;
    int n;
    std::mt19937 rng;
    TestEstimate e;
    Noise noise;
    TestMatrix Phi;
    TestMatrix G;
    Batch batch;
    TestMatrix C;
    TestVector y;
    std::vector<int> constraintSkip;
    std::vector<int> gStates;
    std::vector<int> noiseSkip;
    ShapeParams shape{};
    TestVector out{16};
};

}  // namespace

namespace {

void thorntonWithG(Scene& s) {
    s.noise.Uq.fill(s.noise.u);  // the G path reads the noise factor held as itself
    kalmanUDLThornton(&s.e.est.UQ, &s.e.est.DQ, &s.noise.Uq.m, &s.noise.Dq.v, &s.Phi.m, &s.G.m, &s.e.est,
                      &s.out.v);
}

void shapedThornton(Scene& s) {
    kalmanUDLThorntonF(&s.e.est.UQ, &s.e.est.DQ, &s.noise.Uq.m, &s.noise.Dq.v, &s.Phi.m, nullptr, &s.e.est,
                       &s.bp, 4);
}

}  // namespace

TEST_F(KelKalmanTest, StepsStayInsideTheirOperandsWhenAnAllocationFails) {
    struct Case {
        const char* name;
        bool skip;
        void (*run)(Scene& s);
        // What the step states for a failure: D unchanged, or the update goes
        // on (D changed), or the residual step's assertion.
        enum { kAny, kDUnchanged, kDChanged, kOutOfMemory } onFailure;
    };
    const Case cases[] = {
        {"kalmanUDLThornton", true,
         [](Scene& s) {
             kalmanUDLThornton(&s.e.est.UQ, &s.e.est.DQ, &s.noise.Uq.m, &s.noise.Dq.v, &s.Phi.m, nullptr,
                               &s.e.est, &s.out.v);
         },
         Case::kAny},
        {"kalmanUDLThornton with G", true, thorntonWithG, Case::kDUnchanged},
        {"kalmanUDLThornton with G, dense", false, thorntonWithG, Case::kDUnchanged},
        {"kalmanUDLThorntonF", true, shapedThornton, Case::kDUnchanged},
        {"kalmanUDLThorntonF, dense", false, shapedThornton, Case::kDUnchanged},
        {"kalmanUDLBierman", true,
         [](Scene& s) {
             kalmanUDLBierman(&s.e.est.UQ, &s.e.est.DQ, &s.batch.H.m, &s.e.est.value, &s.batch.Ru.m,
                              &s.batch.Rd.v, &s.batch.z.v);
         },
         Case::kDChanged},
        {"kalmanUDLBiermanH", true,
         [](Scene& s) {
             kalmanUDLBiermanH(&s.e.est.UQ, &s.e.est.DQ, &s.batch.H.m, &s.e.est.value, &s.batch.Ru.m,
                               &s.batch.Rd.v, &s.batch.z.v, &s.bp, 4);
         },
         Case::kAny},
        {"kalmanComputeDiagQv", true,
         [](Scene& s) {
             skipBackReverse(s.e.skip.data(), s.n);
             skipBackReverse(s.batch.measSkip.data(), s.batch.M);
             kalmanComputeDiagQv(&s.e.est, &s.batch.meas, &s.batch.H.m);
         },
         Case::kOutOfMemory},
        {"kalmanComputeDiagQvH", true,
         [](Scene& s) {
             skipBackReverse(s.e.skip.data(), s.n);
             skipBackReverse(s.batch.measSkip.data(), s.batch.M);
             kalmanComputeDiagQvH(&s.e.est, &s.batch.meas, &s.batch.H.m, &s.bp, 4);
         },
         Case::kOutOfMemory},
        {"kalmanUpdateFix_udcov", true,
         [](Scene& s) { kalmanUpdateFix_udcov(&s.e.est, &s.y.v, &s.C.m, &s.shape); }, Case::kAny},
        {"matrixUDLDecomposition and reconstruction", true,
         [](Scene& s) {
             skipBackReverse(s.e.skip.data(), s.n);
             matrixUDLReconstruction(&s.e.est.UQ, &s.e.est.DQ);
             skipVectorReverse(s.e.skip.data(), s.n);
         },
         Case::kAny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t allocations = 0;
        for (std::uint32_t failAt = 0; failAt <= allocations; ++failAt) {
            Scene s(c.skip);
            const std::vector<float> d0 = s.e.D.buffer.payload();
            const std::vector<float> r0 = s.batch.Rd.buffer.payload();
            const int assertionsBefore = kel::test::g_kelAssertions;
            kelstFailAllocationForTests(failAt);
            c.run(s);
            if (failAt == 0) allocations = kelstAllocationCountForTests();
            EXPECT_TRUE(s.intact()) << "allocation " << failAt;
            expectArenaAtEntry();
            if (failAt == 0) continue;
            switch (c.onFailure) {
                case Case::kDUnchanged:
                    EXPECT_EQ(s.e.D.buffer.payload(), d0) << failAt;
                    break;
                case Case::kDChanged:
                    EXPECT_NE(s.e.D.buffer.payload(), d0) << failAt;
                    break;
                case Case::kOutOfMemory:
                    EXPECT_EQ(kel::test::g_kelAssertions, assertionsBefore + 1) << failAt;
                    EXPECT_EQ(s.batch.Rd.buffer.payload(), r0) << failAt;
                    EXPECT_EQ(s.e.skip, makeSkip(s.e.use, true));
                    EXPECT_EQ(s.batch.measSkip, makeSkip(s.batch.use, true));
                    ++expectedAssertions_;
                    break;
                case Case::kAny:
                    break;
            }
        }
        EXPECT_GE(allocations, 1u);
    }
}

// ---------------------------------------------------------------------------
// No heap: the counting operator new of tests/support sees no allocation
// while the steps run at n = 96.

TEST_F(KelKalmanTest, StepsTakeNothingFromTheHeapAt96States) {
    std::mt19937 rng(1801);
    const BlockParam bp = blockParam(8, 8, 5, 6, 5, {1, 2, 2});
    const int n = stateCount(bp);
    ASSERT_EQ(n, 96);
    const int count = 40;
    std::vector<Use> use = randomUse(n, rng, 0.05, 0.05);
    for (int i = 0; i < 5; ++i) use[bp.leadStates + 40 + i * 8] = Use::Deficient;  // second-group references
    TestEstimate e(n, true);
    prepare(e, use, rng);
    Noise noise(48, std::vector<Use>(use.begin(), use.begin() + 48), rng, true);
    Noise gNoise(40, kel::test::allUsed(40), rng, false);
    TestMatrix Phi(n, n);
    holdTransposed(Phi, randomTransition(n, rng, true));
    TestMatrix G(40, n);
    std::vector<int> gStates = e.skip;
    matrixAttachSkipVectors(&gNoise.Uq.m, gNoise.skip.data(), gNoise.skip.data());
    matrixAttachSkipVectors(&G.m, gNoise.skip.data(), gStates.data());
    TestVector y(n);
    Batch dense(n, count, {8, 16, 16}, randomUse(count, rng, 0.0, 0.1), rng, true);
    dense.attachStates(e.skip);
    Batch shaped(n, count, {8, 16, 16}, randomUse(count, rng, 0.0, 0.1), rng, true);
    fillShapedDesign(shaped.H, bp, rng);
    shaped.attachStates(e.skip);
    Batch residual(n, count, {8, 16, 16}, kel::test::allUsed(count), rng, true);
    residual.attachStates(e.skip);
    ShapeParams shape{};
    shape.blockParam = bp;
    std::vector<int> constraintSkip = makeSkip(kel::test::allUsed(1), true);
    TestMatrix C(n, 1);
    C.at(bp.leadStates + 40 + 3, 0) = 1.0f;
    TestVector target(1);
    matrixAttachSkipVectors(&C.m, e.skip.data(), constraintSkip.data());
    vectorAttachSkipVector(&target.v, constraintSkip.data());
    const int oldRef[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int newRef[11] = {0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0};
    const int removal[11] = {-1, -1, -1, 3, -1, -1, -1, -1, -1, -1, -1};
    TestMatrix B(n, 2);
    std::vector<int> bSkip = makeSkip(kel::test::allUsed(2), true);
    matrixAttachSkipVectors(&B.m, e.skip.data(), bSkip.data());
    TestMatrix P(n, n);
    TestVector pD(n);
    std::vector<int> pSkip = makeSkip(use, true);
    P.fill(e.covariance());
    matrixAttachSkipVectors(&P.m, pSkip.data(), pSkip.data());

    const long before = kel::test::heapAllocations();
    kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est, &y.v);
    kalmanUDLThorntonF(&e.est.UQ, &e.est.DQ, &noise.Uq.m, &noise.Dq.v, &Phi.m, nullptr, &e.est, &bp, 4);
    kalmanUDLThornton(&e.est.UQ, &e.est.DQ, &gNoise.Uq.m, &gNoise.Dq.v, &Phi.m, &G.m, &e.est, &y.v);
    kalmanUDLBierman(&e.est.UQ, &e.est.DQ, &dense.H.m, &e.est.value, &dense.Ru.m, &dense.Rd.v, &dense.z.v);
    kalmanUDLBiermanH(&e.est.UQ, &e.est.DQ, &shaped.H.m, &e.est.value, &shaped.Ru.m, &shaped.Rd.v,
                      &shaped.z.v, &bp, 4);
    skipBackReverse(e.skip.data(), n);
    skipBackReverse(residual.measSkip.data(), count);
    kalmanComputeDiagQv(&e.est, &residual.meas, &residual.H.m);
    kalmanSwitchRefsvid_udcov(&e.est, oldRef, newRef, &shape);
    kalmanUpdateFix_udcov(&e.est, &target.v, &C.m, &shape);
    kalmanUDLRemove(&e.est.UQ, &e.est.DQ, &e.est, removal, &bp);
    matrixUDLBacksubstitution(&e.est.UQ, &e.est.DQ, &B.m);
    matrixUDLDecomposition(&P.m, &pD.v);
    skipBackReverse(pSkip.data(), n);
    matrixUDLReconstruction(&P.m, &pD.v);
    const long after = kel::test::heapAllocations();
    EXPECT_EQ(after - before, 0);
    expectArenaAtEntry();
}
