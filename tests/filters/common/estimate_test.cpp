// Estimate operations: the consistency check, making a state unknown or
// fixed, and the time update, measurement update, residuals and removal
// through their wrappers, against the dense double-precision references of
// tests/support/kalman_reference.h (textbook formulas started from the same
// float factors), up to the 200 states of the main double-difference layout.
// Arena exhaustion through the allocation hook, and no heap allocation.
#include "engine/filters/common/estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/stack_arena.h"
#include "tests/support/counting_new.h"
#include "tests/support/kalman_reference.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

class EstimateTest : public KelArenaTest {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "0", 1);  // detail level 0 shown
        KelArenaTest::SetUp();
    }
};

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Lines that contain text.
int countContaining(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

constexpr const char* kDetail0 = "Lv:   0";

// A valid estimate of six states: used, reduced, used, deficient, used, used.
struct SixStates {
    explicit SixStates(std::mt19937& rng) : e(6, true) {
        prepare(e, {Use::Used, Use::Reduced, Use::Used, Use::Deficient, Use::Used, Use::Used}, rng);
    }
    TestEstimate e;
};

}  // namespace

// ---------------------------------------------------------------------------
// Assembly and consistency

TEST_F(EstimateTest, InitCopiesTheDescriptorsAndReturnsTheSkipArray) {
    std::mt19937 rng(4901);
    SixStates s(rng);
    Estimate out{};
    EXPECT_EQ(estimateInit(&s.e.x.v, &s.e.D.v, &s.e.U.m, s.e.skip.data(), &out), s.e.skip.data());
    EXPECT_EQ(std::memcmp(&out.value, &s.e.x.v, sizeof(KelVector)), 0);
    EXPECT_EQ(std::memcmp(&out.DQ, &s.e.D.v, sizeof(KelVector)), 0);
    EXPECT_EQ(std::memcmp(&out.UQ, &s.e.U.m, sizeof(KelMatrix)), 0);
    EXPECT_EQ(out.skipBack, s.e.skip.data());
    EXPECT_EQ(out.UQ.type, kMatrixUnitUpperSkip);
    EXPECT_EQ(out.value.type, kVectorSkip);
    EXPECT_TRUE(estimateIsConsistent(&out));
}

TEST_F(EstimateTest, EachBrokenInvariantTracesItsOwnLine) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* message;  // null: the estimate passes
        std::function<void(TestEstimate&)> breakIt;
    } cases[] = {
        {"invalid UQ dimensions", [](TestEstimate& e) { e.est.UQ.rows = 5; }},
        {"invalid UQ dimensions", [](TestEstimate& e) { e.est.UQ.cols = 7; }},
        {"invalid DQ dimensions", [](TestEstimate& e) { e.est.DQ.length = 5; }},
        {"invalid backward skip vector", [](TestEstimate& e) { e.skip[1 + 4] = 1; }},  // gap over state 3
        {"invalid backward skip vector", [](TestEstimate& e) { e.skip[0] = 2; }},      // first used is 0
        {"value skip vector is not consistent with estimate skip vector",
         [](TestEstimate& e) { e.est.value.skip = e.skip.data() + 2; }},
        {"DQ skip vector is not consistent with estimate skip vector",
         [](TestEstimate& e) { e.est.DQ.skip = e.skip.data(); }},
        {"UQ skip vector is not consistent with estimate skip vector",
         [](TestEstimate& e) { e.est.UQ.colSkip = e.skip.data() + 2; }},
        {"skipBack inconsistent with value", [](TestEstimate& e) { e.x[3] = 1.5f; }},
        {"skipBack deficient inconsistent with DQ", [](TestEstimate& e) { e.D[3] = 1.0f; }},
        {"skipBack deficient inconsistent with DQ", [&](TestEstimate& e) { e.D[3] = kNaN; }},
        {"skipBack deficient inconsistent with DQ", [](TestEstimate& e) { e.D[3] = floatOf(0x7F800001u); }},
        {"skipBack reduce inconsistent with DQ", [](TestEstimate& e) { e.D[1] = 0.5f; }},
        {"skipBack reduce inconsistent with DQ", [&](TestEstimate& e) { e.D[1] = kNaN; }},
        {nullptr, [](TestEstimate& e) { e.D[3] = -std::numeric_limits<float>::infinity(); }},
        {nullptr, [](TestEstimate& e) { e.x[1] = 3.0f; }},  // a reduced state keeps any value
    };
    std::mt19937 rng(4902);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message != nullptr ? c.message : "passes");
        SixStates s(rng);
        ASSERT_TRUE(estimateIsConsistent(&s.e.est));
        c.breakIt(s.e);
        const TraceCapture capture;
        EXPECT_EQ(estimateIsConsistent(&s.e.est), c.message == nullptr);
        const std::vector<std::string> lines = capture.lines();
        if (c.message == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string(c.message) + "\n"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(kDetail0), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("estimate"), std::string::npos) << lines[0];
    }
}

TEST_F(EstimateTest, EveryBrokenInvariantIsTraced) {
    std::mt19937 rng(4903);
    SixStates s(rng);
    s.e.est.UQ.rows = 4;
    s.e.x[3] = 2.0f;
    s.e.D[1] = 1.0f;
    const TraceCapture capture;
    EXPECT_FALSE(estimateIsConsistent(&s.e.est));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);  // newest first
    EXPECT_NE(lines[2].find("invalid UQ dimensions"), std::string::npos);
    EXPECT_NE(lines[1].find("skipBack inconsistent with value"), std::string::npos);
    EXPECT_NE(lines[0].find("skipBack reduce inconsistent with DQ"), std::string::npos);
}

TEST_F(EstimateTest, NullSkipPointerIsAnAssertionAndAFailedComparison) {
    const struct {
        const char* message;
        std::function<void(Estimate&)> clear;
    } cases[] = {
        {"value skip vector is not consistent", [](Estimate& est) { est.value.skip = nullptr; }},
        {"DQ skip vector is not consistent", [](Estimate& est) { est.DQ.skip = nullptr; }},
        {"UQ skip vector is not consistent", [](Estimate& est) { est.UQ.colSkip = nullptr; }},
    };
    std::mt19937 rng(4904);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SixStates s(rng);
        c.clear(s.e.est);
        const int before = g_kelAssertions;
        const TraceCapture capture;
        EXPECT_FALSE(estimateIsConsistent(&s.e.est));
        const std::vector<std::string> lines = capture.lines();
        EXPECT_EQ(g_kelAssertions, before + 1);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("ASSERT"), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find("NULL skip vector"), std::string::npos) << lines[1];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        ++expectedAssertions_;
    }
}

// ---------------------------------------------------------------------------
// Reset and fix

TEST_F(EstimateTest, ResetAndFixLeaveAConsistentEstimate) {
    const std::vector<Use> mixed = {Use::Used, Use::Used,      Use::Reduced, Use::Used,
                                    Use::Used, Use::Deficient, Use::Used};
    const std::vector<Use> single = {Use::Deficient, Use::Reduced, Use::Used, Use::Deficient};
    const struct {
        const char* name;
        const std::vector<Use>* use;
        int index;
    } states[] = {
        {"first", &mixed, 0},           {"last", &mixed, 6},
        {"middle", &mixed, 3},          {"only used", &single, 2},
        {"already reduced", &mixed, 2}, {"already deficient", &mixed, 5},
    };
    std::mt19937 rng(4905);
    for (bool fix : {false, true})
        for (const auto& st : states) {
            SCOPED_TRACE(::testing::Message() << (fix ? "fix " : "reset ") << st.name);
            TestEstimate e(static_cast<int>(st.use->size()), true);
            prepare(e, *st.use, rng);
            const int n = e.n;
            const int k = st.index;
            const std::vector<float> u0 = e.U.buffer.payload();
            const std::vector<float> d0 = e.D.buffer.payload();
            const std::vector<float> x0 = e.x.buffer.payload();
            if (fix)
                estimateFixState(&e.est, k);
            else
                estimateResetState(&e.est, k);
            const TraceCapture capture;
            EXPECT_TRUE(estimateIsConsistent(&e.est));
            EXPECT_TRUE(capture.lines().empty());
            e.use[k] = fix ? Use::Reduced : Use::Deficient;
            EXPECT_EQ(e.skip, makeSkip(e.use, true));
            EXPECT_EQ(bitsOf(e.D[k]), fix ? 0u : 0x7F800000u);
            if (fix) {
                EXPECT_EQ(bitsOf(e.x[k]), bitsOf(x0[k]));
            } else {
                EXPECT_EQ(bitsOf(e.x[k]), 0u);
            }
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(bitsOf(e.U.at(k, i)), 0u) << i;
                EXPECT_EQ(bitsOf(e.U.at(i, k)), 0u) << i;
                if (i == k) continue;
                EXPECT_EQ(bitsOf(e.D[i]), bitsOf(d0[i])) << i;
                EXPECT_EQ(bitsOf(e.x[i]), bitsOf(x0[i])) << i;
                for (int j = 0; j < n; ++j)
                    if (j != k) {
                        EXPECT_EQ(bitsOf(e.U.at(i, j)), bitsOf(u0[i + n * j])) << i << "," << j;
                    }
            }
            EXPECT_TRUE(e.U.buffer.intact() && e.D.buffer.intact() && e.x.buffer.intact());
        }
}

TEST_F(EstimateTest, ResetAndFixIgnoreAnIndexOutOfRange) {
    std::mt19937 rng(4906);
    SixStates s(rng);
    const std::vector<float> u0 = s.e.U.buffer.payload();
    const std::vector<float> d0 = s.e.D.buffer.payload();
    const std::vector<float> x0 = s.e.x.buffer.payload();
    const std::vector<int> skip0 = s.e.skip;
    for (int index : {-1, 6, 1000}) {
        estimateResetState(&s.e.est, index);
        estimateFixState(&s.e.est, index);
    }
    // Inside value but outside a factor that is too small.
    s.e.est.UQ.rows = 4;
    s.e.est.DQ.length = 5;
    estimateResetState(&s.e.est, 5);
    estimateFixState(&s.e.est, 4);
    EXPECT_TRUE(sameBits(s.e.U.buffer.payload(), u0));
    EXPECT_TRUE(sameBits(s.e.D.buffer.payload(), d0));
    EXPECT_TRUE(sameBits(s.e.x.buffer.payload(), x0));
    EXPECT_EQ(s.e.skip, skip0);
    EXPECT_TRUE(s.e.U.buffer.intact() && s.e.D.buffer.intact() && s.e.x.buffer.intact());
}

// ---------------------------------------------------------------------------
// Time update

namespace {

enum class Road { Dense, DenseWithG, Shaped };

// One prediction's operands: the estimate, the process noise as an estimate,
// Phi and G (held as their transposes) and the expected result.
struct Prediction {
    Prediction(Road road_, int n_, int m, bool skip, std::mt19937& rng, const ShapeParams* shape_)
        : road(road_),
          n(n_),
          shape(shape_),
          stateUse(skip ? randomUse(n_, rng, 0.1, 0.1) : allUsed(n_)),
          e(n_, skip),
          // Without G the noise lies on the first m states, used as they are.
          noise(m,
                road_ == Road::DenseWithG ? (skip ? randomUse(m, rng, 0.1, 0.1) : allUsed(m))
                                          : std::vector<Use>(stateUse.begin(), stateUse.begin() + m),
                rng, road_ != Road::DenseWithG),
          Phi(n_, n_, road_ == Road::Dense ? kMatrixLower : kMatrixGeneral),
          G(m, n_) {
        prepare(e, stateUse, rng);
        Dense phi;
        if (road == Road::Shaped) {
            // Upper triangular over the leading states, diagonal over the first
            // block group, the identity beyond.
            const BlockParam& bp = shape->blockParam;
            const int diagonalEnd = bp.leadStates + bp.blockWidth * bp.firstBlockCount;
            phi = denseIdentity(n);
            std::uniform_real_distribution<double> off(-0.3, 0.3);
            std::uniform_real_distribution<double> diag(0.7, 1.3);
            for (int i = 0; i < diagonalEnd; ++i) {
                phi[i][i] = static_cast<float>(diag(rng));
                if (i < bp.leadStates)
                    for (int j = i + 1; j < bp.leadStates; ++j) phi[i][j] = static_cast<float>(off(rng));
            }
        } else {
            phi = randomTransition(n, rng, road == Road::Dense);
        }
        holdTransposed(Phi, phi);
        Dense g;
        if (road == Road::DenseWithG) {
            g = denseZeros(n, m);
            std::uniform_real_distribution<double> ge(-1.0, 1.0);
            for (auto& row : g)
                for (auto& v : row) v = static_cast<float>(ge(rng));
            holdTransposed(G, g);
            gStates = e.skip;
            if (skip) {
                matrixAttachSkipVectors(&noise.Uq.m, noise.skip.data(), noise.skip.data());
                matrixAttachSkipVectors(&G.m, noise.skip.data(), gStates.data());
            }
        }
        noiseEst.UQ = noise.Uq.m;
        noiseEst.DQ = noise.Dq.v;
        ref = timeReference(e, phi, road == Road::DenseWithG ? &g : nullptr, noise);
    }
    bool run() {
        return kalmanPredict_udcov(&e.est, &noiseEst, &Phi.m, road == Road::DenseWithG ? &G.m : nullptr,
                                   shape);
    }

    Road road;
    int n;
    const ShapeParams* shape;
    std::vector<Use> stateUse;
    TestEstimate e;
    Noise noise;
    TestMatrix Phi;
    TestMatrix G;
    std::vector<int> gStates;
    Estimate noiseEst{};
    TimeReference ref;
};

}  // namespace

TEST_F(EstimateTest, PredictionEqualsTheDenseTimeUpdate) {
    const ShapeParams mainDd = mainDdShapeParams();
    ShapeParams small{};
    small.blockParam = blockParam(6, 4, 3, 4, 5, {1, 2, 2});
    small.nrBlockKinds = 4;
    const struct {
        Road road;
        int n;
        int m;
        bool skip;
        const ShapeParams* shape;
    } cases[] = {
        {Road::Dense, 12, 12, false, nullptr},
        {Road::Dense, 60, 40, true, nullptr},
        {Road::Dense, kMainDdStates, kMainDdStates, true, nullptr},
        {Road::DenseWithG, 20, 8, true, nullptr},
        {Road::DenseWithG, kMainDdStates, 40, false, nullptr},
        {Road::DenseWithG, kMainDdStates, 40, true, nullptr},
        {Road::Shaped, stateCount(small.blockParam), 18, true, &small},
        {Road::Shaped, kMainDdStates, 104, false, &mainDd},
        {Road::Shaped, kMainDdStates, 104, true, &mainDd},
    };
    std::mt19937 rng(4911);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "road " << static_cast<int>(c.road) << " n " << c.n << " m "
                                          << c.m << (c.skip ? " skip" : " all used"));
        Prediction p(c.road, c.n, c.m, c.skip, rng, c.shape);
        const std::uint32_t refused = kelstRefusedCount(arena());
        EXPECT_TRUE(p.run());
        const Index used = usedOf(p.e.use);
        EXPECT_LE(worstCovarianceError(p.e.covariance(), p.ref.P, used), kCovarianceTolerance);
        EXPECT_LE(worstStateError(p.e.values(), p.ref.x, p.ref.P, used), kStateTolerance);
        expectFactorShape(p.e);
        expectUnusedKept(p.e);
        for (int i : indicesOf(p.e.use, Use::Deficient)) EXPECT_EQ(p.e.x[i], 0.0f) << i;
        if (c.skip) {
            EXPECT_EQ(p.e.skip, makeSkip(p.e.use, true));
            EXPECT_TRUE(estimateIsConsistent(&p.e.est));
        }
        EXPECT_EQ(p.e.est.value.data, p.e.x.buffer.data());
        EXPECT_EQ(p.e.est.value.skip, c.skip ? p.e.skip.data() + 1 : nullptr);
        EXPECT_EQ(p.e.est.value.type, c.skip ? kVectorSkip : kVectorPlain);
        EXPECT_EQ(kelstRefusedCount(arena()), refused);
        EXPECT_TRUE(p.e.U.buffer.intact() && p.e.x.buffer.intact() && p.Phi.buffer.intact() &&
                    p.G.buffer.intact());
        expectArenaAtEntry();
    }
}

TEST_F(EstimateTest, ShapedPredictionIgnoresG) {
    const ShapeParams shape = mainDdShapeParams();
    std::mt19937 rngA(4912);
    std::mt19937 rngB(4912);
    Prediction a(Road::Shaped, kMainDdStates, 104, true, rngA, &shape);
    Prediction b(Road::Shaped, kMainDdStates, 104, true, rngB, &shape);
    TestMatrix G(104, kMainDdStates);
    for (int i = 0; i < 104; ++i)
        for (int k = 0; k < kMainDdStates; ++k) G.at(i, k) = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(a.run());
    EXPECT_TRUE(kalmanPredict_udcov(&b.e.est, &b.noiseEst, &b.Phi.m, &G.m, &shape));
    EXPECT_TRUE(sameBits(a.e.U.buffer.payload(), b.e.U.buffer.payload()));
    EXPECT_TRUE(sameBits(a.e.D.buffer.payload(), b.e.D.buffer.payload()));
    EXPECT_TRUE(sameBits(a.e.x.buffer.payload(), b.e.x.buffer.payload()));
    EXPECT_TRUE(G.buffer.intact());
}

// ---------------------------------------------------------------------------
// Measurement update and residuals

namespace {

// A measurement batch over an estimate, H held as its transpose; the shaped
// design is filled from the block shape.
struct Measurement {
    Measurement(int n_, int count, bool skip, std::mt19937& rng, const ShapeParams* shape_)
        : n(n_),
          shape(shape_),
          groups(groupsOf(count, shape_, rng)),
          measUse(skip ? randomUse(count, rng, 0.0, 0.15) : allUsed(count)),
          e(n_, skip),
          b(n_, count, groups, measUse, rng, skip) {
        prepare(e, skip ? randomUse(n, rng, 0.1, 0.1) : allUsed(n), rng);
        if (shape != nullptr) fillShapedDesign(b.H, shape->blockParam, rng);
        b.attachStates(e.skip);
    }
    static std::vector<int> groupsOf(int count, const ShapeParams* shape, std::mt19937& rng) {
        if (shape == nullptr) return randomGroups(count, rng);
        std::vector<int> groups;
        const BlockParam& bp = shape->blockParam;
        for (int g = 0, total = 0; g < bp.groupCount && total < count; ++g) {
            groups.push_back(std::min(bp.groupBlocks[g] * bp.blockWidth, count - total));
            total += groups.back();
        }
        return groups;
    }
    double design(int q, int t) const {
        return shape != nullptr ? shapedDesign(shape->blockParam, shape->nrBlockKinds, b.H, q, t)
                                : static_cast<double>(b.H.at(t, q));
    }

    int n;
    const ShapeParams* shape;
    std::vector<int> groups;
    std::vector<Use> measUse;
    TestEstimate e;
    Batch b;
};

struct MeasurementCase {
    int n;
    int count;
    bool skip;
    bool shaped;
};

const MeasurementCase kMeasurementCases[] = {
    {12, 9, false, false},
    {60, 30, true, false},
    {kMainDdStates, 40, false, false},
    {kMainDdStates, 40, true, false},
    {kMainDdStates, 40, false, true},
    {kMainDdStates, 40, true, true},
};

}  // namespace

TEST_F(EstimateTest, UpdateEqualsTheJosephForm) {
    const ShapeParams mainDd = mainDdShapeParams();
    std::mt19937 rng(4921);
    for (const MeasurementCase& c : kMeasurementCases) {
        SCOPED_TRACE(::testing::Message()
                     << "n " << c.n << " M " << c.count << (c.skip ? " skip" : " all used")
                     << (c.shaped ? " shaped" : " dense"));
        Measurement s(c.n, c.count, c.skip, rng, c.shaped ? &mainDd : nullptr);
        const TimeReference ref = josephReference(s.e, s.b, [&](int q, int t) { return s.design(q, t); });
        const std::vector<float> z0 = s.b.z.buffer.payload();
        const std::vector<float> reduced0 = s.e.x.buffer.payload();
        s.b.H.m.transposed = 1;  // the design as the callers hand it over
        EXPECT_TRUE(kalmanUpdate_udcov(&s.e.est, &s.b.meas, &s.b.H.m, s.shape));
        EXPECT_EQ(s.b.H.m.transposed, 1);
        EXPECT_TRUE(sameBits(s.b.z.buffer.payload(), z0));
        const Index used = usedOf(s.e.use);
        EXPECT_LE(worstCovarianceError(s.e.covariance(), ref.P, used), kCovarianceTolerance);
        EXPECT_LE(worstStateError(s.e.values(), ref.x, ref.P, used), kStateTolerance);
        expectFactorShape(s.e);
        expectUnusedKept(s.e);
        for (int i : indicesOf(s.e.use, Use::Reduced)) EXPECT_EQ(s.e.x[i], reduced0[i]);
        if (c.skip) {
            EXPECT_EQ(s.e.skip, makeSkip(s.e.use, true));
            EXPECT_EQ(s.b.measSkip, makeSkip(s.b.use, true));
            EXPECT_TRUE(estimateIsConsistent(&s.e.est));
        }
        EXPECT_TRUE(s.e.U.buffer.intact() && s.b.H.buffer.intact() && s.b.z.buffer.intact());
        expectArenaAtEntry();
    }
}

TEST_F(EstimateTest, UpdateClearsTheColumnAboveAStateLeftWithoutVariance) {
    // One exact measurement of state k (variance 1e-20, coefficient 1e13):
    // D(k) = r / h^2 underflows to exactly 0 in single precision while
    // every intermediate stays finite.
    const struct {
        int n;
        int k;
        bool skip;
    } cases[] = {{8, 5, false}, {8, 7, false}, {12, 6, true}};
    std::mt19937 rng(4922);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " k " << c.k << (c.skip ? " skip" : " dense"));
        std::vector<Use> use = allUsed(c.n);
        if (c.skip) {
            use[1] = Use::Reduced;
            use[3] = Use::Deficient;
        }
        TestEstimate viaKernel(c.n, c.skip);
        TestEstimate viaWrapper(c.n, c.skip);
        std::mt19937 copy = rng;
        prepare(viaKernel, use, rng);
        prepare(viaWrapper, use, copy);
        viaKernel.D[c.k] = viaWrapper.D[c.k] = 1.0f;
        Batch kb(c.n, 1, {1}, allUsed(1), rng, c.skip);
        Batch wb(c.n, 1, {1}, allUsed(1), rng, c.skip);
        for (Batch* b : {&kb, &wb}) {
            for (int t = 0; t < c.n; ++t) b->H.at(t, 0) = t == c.k ? 1e13f : 0.0f;
            b->Rd[0] = 1e-20f;
            b->z[0] = 0.5f;
        }
        kb.attachStates(viaKernel.skip);
        wb.attachStates(viaWrapper.skip);
        kalmanUDLBierman(&viaKernel.est.UQ, &viaKernel.est.DQ, &kb.H.m, &viaKernel.est.value, &kb.Ru.m,
                         &kb.Rd.v, &kb.z.v);
        wb.H.m.transposed = 1;
        EXPECT_TRUE(kalmanUpdate_udcov(&viaWrapper.est, &wb.meas, &wb.H.m, nullptr));
        ASSERT_EQ(bitsOf(viaWrapper.D[c.k]), 0u);
        bool kernelLeftCoupling = false;
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j) {
                const float got = viaWrapper.U.at(i, j);
                if (j == c.k && i < c.k) {
                    EXPECT_EQ(bitsOf(got), 0u) << i;
                    kernelLeftCoupling |= viaKernel.U.at(i, j) != 0.0f;
                } else {
                    EXPECT_EQ(bitsOf(got), bitsOf(viaKernel.U.at(i, j))) << i << "," << j;
                }
            }
        EXPECT_TRUE(kernelLeftCoupling);  // the test shows the clearing
        EXPECT_TRUE(sameBits(viaWrapper.D.buffer.payload(), viaKernel.D.buffer.payload()));
        EXPECT_TRUE(sameBits(viaWrapper.x.buffer.payload(), viaKernel.x.buffer.payload()));
        expectArenaAtEntry();
    }
}

TEST_F(EstimateTest, ResidualsAndTheirVariances) {
    const ShapeParams mainDd = mainDdShapeParams();
    std::mt19937 rng(4923);
    int negativeVariances = 0;  // below 2^-23 and negative: stored as 0
    for (bool wantDiag : {true, false})
        for (const MeasurementCase& c : kMeasurementCases) {
            SCOPED_TRACE(::testing::Message()
                         << "n " << c.n << " M " << c.count << (c.skip ? " skip" : " all used")
                         << (c.shaped ? " shaped" : " dense") << (wantDiag ? " with diagonal" : ""));
            Measurement s(c.n, c.count, c.skip, rng, c.shaped ? &mainDd : nullptr);
            // Two measurements whose variance comes out tiny and negative.
            s.b.Rd[0] = 1e-9f;
            s.b.Rd[1] = 0.0f;
            const auto design = [&](int q, int t) { return s.design(q, t); };
            std::vector<double> scale;
            const std::vector<double> variances = residualVariances(s.e, s.b, design, &scale);
            const Dense p = s.e.covariance();
            const Dense r = s.b.R();
            for (int q : usedOf(s.b.use)) {
                double hph = 0.0;
                for (int i : usedOf(s.e.use))
                    for (int j : usedOf(s.e.use)) hph += design(q, i) * p[i][j] * design(q, j);
                negativeVariances += r[q][q] - hph < 0.0 ? 1 : 0;
            }
            std::vector<double> residuals(c.count, 0.0);
            std::vector<double> residualScale(c.count, 0.0);
            for (int q : usedOf(s.b.use)) {
                residuals[q] = s.b.z[q];
                residualScale[q] = std::fabs(s.b.z[q]);
                for (int t = 0; t < c.n; ++t)
                    if (!c.skip || s.e.use[t] == Use::Used) {
                        residuals[q] -= design(q, t) * s.e.x[t];
                        residualScale[q] += std::fabs(design(q, t) * s.e.x[t]);
                    }
            }
            // (H U)^T over the used states and measurements.
            Dense hu = denseZeros(c.n, c.count);
            for (int col : usedOf(s.e.use))
                for (int q : usedOf(s.b.use))
                    for (int k : usedOf(s.e.use))
                        if (k <= col) hu[col][q] += design(q, k) * s.e.U.at(k, col);
            const std::vector<float> rd0 = s.b.Rd.buffer.payload();
            const std::vector<float> h0 = s.b.H.buffer.payload();
            const std::vector<float> u0 = s.e.U.buffer.payload();

            kalmanResidualCov_udcov(&s.e.est, &s.b.meas, &s.b.H.m, s.shape, wantDiag);

            EXPECT_TRUE(skipBackIsValid(s.e.skip.data(), c.n));
            EXPECT_TRUE(skipBackIsValid(s.b.measSkip.data(), c.count));
            EXPECT_EQ(s.e.skip, makeSkip(s.e.use, true));
            EXPECT_EQ(s.b.measSkip, makeSkip(s.b.use, true));
            for (int q : usedOf(s.b.use)) EXPECT_NEAR(s.b.z[q], residuals[q], 1e-5 * residualScale[q]) << q;
            EXPECT_TRUE(sameBits(s.e.U.buffer.payload(), u0));
            if (!wantDiag) {
                EXPECT_TRUE(sameBits(s.b.Rd.buffer.payload(), rd0));
                EXPECT_TRUE(sameBits(s.b.H.buffer.payload(), h0));
                continue;
            }
            for (int q : usedOf(s.b.use)) {
                if (variances[q] == 0.0) {
                    EXPECT_EQ(bitsOf(s.b.Rd[q]), 0u) << q;
                } else {
                    EXPECT_NEAR(s.b.Rd[q], variances[q], 1e-4 * scale[q]) << q;
                }
            }
            for (int col : usedOf(s.e.use))
                for (int q : usedOf(s.b.use)) {
                    double size = 0.0;
                    for (int k : usedOf(s.e.use))
                        if (k <= col) size += std::fabs(design(q, k) * s.e.U.at(k, col));
                    EXPECT_NEAR(s.b.H.at(col, q), hu[col][q], 1e-5 * (1.0 + size)) << col << "," << q;
                }
            expectArenaAtEntry();
        }
    EXPECT_GT(negativeVariances, 0);
}

// ---------------------------------------------------------------------------
// Removal

TEST_F(EstimateTest, RemovalMakesTheListedStatesDeficient) {
    const ShapeParams shape = mainDdShapeParams();
    const BlockParam& bp = shape.blockParam;
    std::mt19937 rng(4931);
    // A removed state is marked in the shared skip array, so the estimate
    // carries one; all used, then mixed.
    for (bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "mixed" : "all used");
        const bool skip = true;
        TestEstimate e(kMainDdStates, skip);
        prepare(e, mixed ? randomUse(kMainDdStates, rng, 0.1, 0.1) : allUsed(kMainDdStates), rng);
        std::vector<int> indices(16, -1);
        indices[0] = 0;
        indices[3] = 11;
        indices[8] = 5;
        indices[15] = 7;
        const Dense p0 = e.covariance();
        kalmanRemove_udcov(&e.est, indices.data(), &shape);
        for (int block = 0; block < 16; ++block) {
            if (indices[block] == -1) continue;
            const int s = bp.leadStates + block * bp.blockWidth + indices[block];
            e.use[s] = Use::Deficient;
            EXPECT_EQ(bitsOf(e.D[s]), 0x7F800000u) << s;
            EXPECT_EQ(bitsOf(e.x[s]), 0u) << s;
            for (int i = 0; i < kMainDdStates; ++i) {
                EXPECT_EQ(e.U.at(s, i), 0.0f) << s << "," << i;
                EXPECT_EQ(e.U.at(i, s), 0.0f) << i << "," << s;
            }
        }
        EXPECT_LE(worstCovarianceError(e.covariance(), p0, usedOf(e.use)), kCovarianceTolerance);
        EXPECT_EQ(e.skip, makeSkip(e.use, true));
        EXPECT_TRUE(estimateIsConsistent(&e.est));
        expectArenaAtEntry();
    }
}

TEST_F(EstimateTest, RemovalWithoutShapeParametersChangesNothing) {
    std::mt19937 rng(4932);
    SixStates s(rng);
    const std::vector<float> u0 = s.e.U.buffer.payload();
    const std::vector<float> d0 = s.e.D.buffer.payload();
    const std::vector<float> x0 = s.e.x.buffer.payload();
    const std::vector<int> skip0 = s.e.skip;
    const int indices[2] = {0, 1};
    kalmanRemove_udcov(&s.e.est, indices, nullptr);
    EXPECT_TRUE(historyContains("need shapeparams"));
    EXPECT_TRUE(sameBits(s.e.U.buffer.payload(), u0));
    EXPECT_TRUE(sameBits(s.e.D.buffer.payload(), d0));
    EXPECT_TRUE(sameBits(s.e.x.buffer.payload(), x0));
    EXPECT_EQ(s.e.skip, skip0);
    expectedAssertions_ = 1;
}

// ---------------------------------------------------------------------------
// Arena exhaustion: every allocation of a call fails in turn.

namespace {

struct Operands {
    std::vector<float> u, d, x, z, rd, ru, h;
    std::vector<int> skip, measSkip;
    Estimate est;
    Estimate meas;
    KelMatrix H;
};

Operands snapshotOf(const TestEstimate& e, const Batch* b) {
    Operands o{};
    o.u = e.U.buffer.payload();
    o.d = e.D.buffer.payload();
    o.x = e.x.buffer.payload();
    o.skip = e.skip;
    o.est = e.est;
    if (b != nullptr) {
        o.z = b->z.buffer.payload();
        o.rd = b->Rd.buffer.payload();
        o.ru = b->Ru.buffer.payload();
        o.h = b->H.buffer.payload();
        o.measSkip = b->measSkip;
        o.meas = b->meas;
        o.H = b->H.m;
    }
    return o;
}

bool sameVector(const KelVector& a, const KelVector& b) {
    return a.type == b.type && a.flag == b.flag && a.length == b.length && a.data == b.data &&
           a.skip == b.skip;
}

bool sameMatrix(const KelMatrix& a, const KelMatrix& b) {
    return a.type == b.type && a.transposed == b.transposed && a.rows == b.rows && a.cols == b.cols &&
           a.data == b.data && a.rowSkip == b.rowSkip && a.colSkip == b.colSkip;
}

bool sameEstimate(const Estimate& a, const Estimate& b) {
    return sameVector(a.value, b.value) && sameVector(a.DQ, b.DQ) && sameMatrix(a.UQ, b.UQ) &&
           a.skipBack == b.skipBack;
}

bool estimateUnchanged(const Operands& before, const Operands& after) {
    return sameBits(before.u, after.u) && sameBits(before.d, after.d) && sameBits(before.x, after.x) &&
           before.skip == after.skip && sameEstimate(before.est, after.est);
}

bool measurementUnchanged(const Operands& before, const Operands& after) {
    return sameBits(before.z, after.z) && sameBits(before.rd, after.rd) && sameBits(before.ru, after.ru) &&
           sameBits(before.h, after.h) && before.measSkip == after.measSkip &&
           sameEstimate(before.meas, after.meas) && sameMatrix(before.H, after.H);
}

}  // namespace

TEST_F(EstimateTest, RefusedWorkSpaceFailsTheUpdatesAndLeavesTheArena) {
    const ShapeParams small = [] {
        ShapeParams s{};
        s.blockParam = blockParam(6, 4, 3, 4, 5, {1, 2, 2});
        s.nrBlockKinds = 4;
        return s;
    }();
    const int n = stateCount(small.blockParam);
    const struct {
        const char* name;
        bool update;
        Road road;
        const ShapeParams* shape;
        bool ownBlock;  // the first request is the wrapper's own block
    } cases[] = {
        {"predict", false, Road::Dense, nullptr, true},
        {"predict with G", false, Road::DenseWithG, nullptr, true},
        {"shaped predict", false, Road::Shaped, &small, false},
        {"update", true, Road::Dense, nullptr, true},
        {"shaped update", true, Road::Dense, &small, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t requests = 0;
        for (std::uint32_t failAt = 0; failAt <= requests; ++failAt) {
            SCOPED_TRACE(::testing::Message() << "request " << failAt);
            std::mt19937 rng(4941);
            Prediction p(c.road, n, c.road == Road::DenseWithG ? 8 : 18, true, rng, c.shape);
            Measurement m(n, 16, true, rng, c.shape);
            TestEstimate& e = c.update ? m.e : p.e;
            const Operands before = snapshotOf(e, c.update ? &m.b : nullptr);
            const std::uint32_t refused = kelstRefusedCount(arena());
            const int assertions = g_kelAssertions;
            m.b.H.m.transposed = 1;
            const TraceCapture capture;
            kelstFailAllocationForTests(failAt);
            const bool ok = c.update ? kalmanUpdate_udcov(&m.e.est, &m.b.meas, &m.b.H.m, c.shape) : p.run();
            if (failAt == 0) requests = kelstAllocationCountForTests();
            kelstFailAllocationForTests(0);
            expectArenaAtEntry();
            EXPECT_TRUE(p.e.U.buffer.intact() && p.e.D.buffer.intact() && p.e.x.buffer.intact() &&
                        p.Phi.buffer.intact() && p.G.buffer.intact() && p.noise.Uq.buffer.intact() &&
                        p.noise.Dq.buffer.intact());
            EXPECT_TRUE(m.e.U.buffer.intact() && m.e.D.buffer.intact() && m.e.x.buffer.intact() &&
                        m.b.H.buffer.intact() && m.b.z.buffer.intact() && m.b.Rd.buffer.intact() &&
                        m.b.Ru.buffer.intact());
            if (c.update) {
                EXPECT_EQ(m.b.H.m.transposed, 1);
            }
            if (failAt == 0) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(kelstRefusedCount(arena()), refused);
                EXPECT_EQ(g_kelAssertions, assertions);
                continue;
            }
            EXPECT_FALSE(ok);
            EXPECT_GT(kelstRefusedCount(arena()), refused);
            EXPECT_EQ(g_kelAssertions, assertions + 1);
            EXPECT_EQ(countContaining(capture.lines(), "kelstalloc failed!"), 1);
            ++expectedAssertions_;
            if (failAt == 1 && c.ownBlock) {
                m.b.H.m.transposed = 0;  // as the snapshot saw it
                const Operands after = snapshotOf(e, c.update ? &m.b : nullptr);
                EXPECT_TRUE(estimateUnchanged(before, after));
                if (c.update) {
                    EXPECT_TRUE(measurementUnchanged(before, after));
                }
            }
        }
        EXPECT_GE(requests, c.ownBlock ? 2u : 1u);
    }
}

// ---------------------------------------------------------------------------
// No heap allocation at 200 states.

TEST_F(EstimateTest, OperationsTakeNothingFromTheHeapAt200States) {
    const ShapeParams shape = mainDdShapeParams();
    std::mt19937 rng(4951);
    Prediction dense(Road::Dense, kMainDdStates, kMainDdStates, true, rng, nullptr);
    Prediction withG(Road::DenseWithG, kMainDdStates, 40, true, rng, nullptr);
    Prediction shaped(Road::Shaped, kMainDdStates, 104, true, rng, &shape);
    Measurement update(kMainDdStates, 40, true, rng, nullptr);
    Measurement shapedUpdate(kMainDdStates, 40, true, rng, &shape);
    Measurement residuals(kMainDdStates, 40, true, rng, nullptr);
    Measurement shapedResiduals(kMainDdStates, 40, true, rng, &shape);
    std::vector<int> indices(16, -1);
    indices[2] = 3;
    update.b.H.m.transposed = 1;
    shapedUpdate.b.H.m.transposed = 1;
    TestEstimate& e = dense.e;
    const int used = usedOf(e.use).front();

    const long before = heapAllocations();
    Estimate assembled{};
    estimateInit(&e.x.v, &e.D.v, &e.U.m, e.skip.data(), &assembled);
    const bool consistent = estimateIsConsistent(&assembled);
    const bool predicted = dense.run() && withG.run() && shaped.run();
    const bool updated =
        kalmanUpdate_udcov(&update.e.est, &update.b.meas, &update.b.H.m, nullptr) &&
        kalmanUpdate_udcov(&shapedUpdate.e.est, &shapedUpdate.b.meas, &shapedUpdate.b.H.m, &shape);
    kalmanResidualCov_udcov(&residuals.e.est, &residuals.b.meas, &residuals.b.H.m, nullptr, true);
    kalmanResidualCov_udcov(&shapedResiduals.e.est, &shapedResiduals.b.meas, &shapedResiduals.b.H.m, &shape,
                            true);
    kalmanRemove_udcov(&shaped.e.est, indices.data(), &shape);
    estimateFixState(&e.est, used);
    estimateResetState(&e.est, used);
    const long after = heapAllocations();

    EXPECT_EQ(after - before, 0);
    EXPECT_TRUE(consistent && predicted && updated);
    expectArenaAtEntry();
}
