// Single-precision matrices: descriptors, type predicates, skip vectors,
// fills, products, transposes, the U D U^T factorisation and the triangular
// solves. Expected values come from references written here: skip vectors
// built from their layout, products and factors in double precision from the
// textbook definitions, started from the same float inputs.
#include "engine/runtime/kel_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/runtime/stack_arena.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;
using kel::test::Dense;
using kel::test::denseZeros;
using kel::test::makeSkip;
using kel::test::randomUse;
using kel::test::TestMatrix;
using kel::test::TestVector;
using kel::test::Use;
using kel::test::usedOf;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

class KelMatrixTest : public kel::test::KelArenaTest {};

std::vector<int> forwardWalk(const int* s0, int n) {
    std::vector<int> out;
    for (int i = s0[-1]; i < n; i += s0[i]) out.push_back(i);
    return out;
}

std::vector<int> backwardWalk(const int* s0, int n) {
    std::vector<int> out;
    for (int i = n - s0[n]; i >= 0; i -= s0[i]) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

void randomFill(TestMatrix& t, std::mt19937& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < t.m.rows; ++i)
        for (int j = 0; j < t.m.cols; ++j) t.at(i, j) = static_cast<float>(u(rng));
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors

TEST_F(KelMatrixTest, InitialisersFillEveryField) {
    float data[6] = {};
    KelMatrix m;
    std::memset(&m, 0xAB, sizeof m);
    EXPECT_EQ(matrixInit(&m, kMatrixUpper, 2, 3, data), data);
    EXPECT_EQ(m.magic, 0x17C2ED08u);
    EXPECT_EQ(m.type, 2u);
    EXPECT_EQ(m.transposed, 0);
    EXPECT_EQ(m.count, 6);
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 3);
    EXPECT_EQ(m.rowSkip, nullptr);
    EXPECT_EQ(m.colSkip, nullptr);
    KelVector v;
    std::memset(&v, 0xAB, sizeof v);
    vectorInit(&v, 0, 6, data);
    EXPECT_EQ(v.magic, 0x634DF021u);
    EXPECT_EQ(v.type, 0u);
    EXPECT_EQ(v.flag, 0);
    EXPECT_EQ(v.length, 6);
    EXPECT_EQ(v.data, data);
    EXPECT_EQ(v.skip, nullptr);

    std::uint32_t word = 0;
    EXPECT_EQ(matrixSetMagic(&word, 0x1234u), 0x1234u);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(matrixSetMagic(nullptr, 7u), 7u);
    vectorSetSize(nullptr, 5);
    vectorSetSize(&v, 5);
    EXPECT_EQ(v.size, 5u);
}

TEST_F(KelMatrixTest, ToggleTransposedMapsEveryOtherValueToTwo) {
    const struct {
        int before;
        int after;
    } cases[] = {{0, 1}, {1, 0}, {2, 2}, {5, 2}, {-1, 2}};
    KelMatrix m{};
    for (const auto& c : cases) {
        m.transposed = c.before;
        EXPECT_EQ(matrixToggleTransposed(&m), &m);
        EXPECT_EQ(m.transposed, c.after) << c.before;
    }
    EXPECT_EQ(matrixSetTransposed(&m, 1), &m);
    EXPECT_TRUE(matrixIsTransposed(&m));
    EXPECT_EQ(matrixGetTransposed(&m), 1);
    EXPECT_EQ(matrixSetType(&m, 26), &m);
    EXPECT_EQ(matrixGetType(&m), 26u);
}

TEST_F(KelMatrixTest, AttachingSkipArraysPointsAtEntryZeroAndSetsTheSkipBit) {
    int rows[7] = {};
    int cols[9] = {};
    float data[35] = {};
    KelMatrix m;
    matrixInit(&m, kMatrixUnitUpper, 5, 7, data);
    matrixAttachSkipVectors(&m, nullptr, nullptr);
    EXPECT_EQ(m.type, 10u);
    matrixAttachSkipVectors(&m, nullptr, cols);
    EXPECT_EQ(m.colSkip, cols + 1);
    EXPECT_EQ(m.rowSkip, nullptr);
    EXPECT_EQ(m.type, 26u);
    matrixAttachSkipVectors(&m, rows, nullptr);
    EXPECT_EQ(m.rowSkip, rows + 1);
    EXPECT_EQ(matrixGetColSkip(&m), cols + 1);
    EXPECT_EQ(matrixGetRows(&m), 5);
    EXPECT_EQ(matrixGetCols(&m), 7);

    KelVector v;
    vectorInit(&v, 0, 7, data);
    vectorAttachSkipVector(&v, nullptr);
    EXPECT_EQ(v.type, 0u);
    vectorAttachSkipVector(&v, cols);
    EXPECT_EQ(v.skip, cols + 1);
    EXPECT_EQ(v.type, 16u);
}

TEST_F(KelMatrixTest, ViewsShareTheArraysFromTheirFirstElement) {
    float data[20];
    for (int i = 0; i < 20; ++i) data[i] = static_cast<float>(i);
    int skip[22] = {};
    KelVector v;
    vectorInit(&v, 0, 20, data);
    v.flag = 3;
    KelVector view;
    vectorSubvector(&view, &v, 4, 9);
    EXPECT_EQ(view.length, 5);
    EXPECT_EQ(view.data, data + 4);
    EXPECT_EQ(view.skip, nullptr);
    EXPECT_EQ(view.type, 0u);
    EXPECT_EQ(view.flag, 3);
    vectorAttachSkipVector(&v, skip);
    vectorSubvector(&view, &v, 4, 9);
    EXPECT_EQ(view.skip, skip + 5);
    EXPECT_EQ(view.type, 16u);

    KelMatrix m;
    matrixInit(&m, 0, 5, 4, data);
    matrixColumnSegment(&view, &m, 2, 1, 4);
    EXPECT_EQ(view.length, 3);
    EXPECT_EQ(view.data, data + 11);  // element (1, 2)
    EXPECT_EQ(view.skip, nullptr);
    EXPECT_EQ(view.flag, 0);
    matrixAttachSkipVectors(&m, skip, nullptr);
    matrixColumnSegment(&view, &m, 2, 1, 4);
    EXPECT_EQ(view.skip, skip + 2);
    EXPECT_EQ(view.type, 16u);
}

TEST_F(KelMatrixTest, CopiesTakeElementsOnlyWhenBothSidesHaveData) {
    float src[6] = {1, 2, 3, 4, 5, 6};
    float dst[6] = {};
    int skip[8] = {};
    KelMatrix a;
    KelMatrix b;
    matrixInit(&a, kMatrixUpper, 2, 3, src);
    matrixAttachSkipVectors(&a, skip, skip);
    a.transposed = 1;
    matrixInit(&b, 0, 3, 3, nullptr);
    b.magic = 99;
    matrixCopy(&b, &a);  // no data on the destination: descriptor fields only
    EXPECT_EQ(b.type, 18u);
    EXPECT_EQ(b.transposed, 1);
    EXPECT_EQ(b.rowSkip, skip + 1);
    EXPECT_EQ(b.colSkip, skip + 1);
    EXPECT_EQ(b.rows, 3);
    EXPECT_EQ(b.magic, 99u);
    b.data = dst;
    matrixCopy(&b, &a);
    EXPECT_EQ(std::memcmp(src, dst, sizeof src), 0);
    a.data = nullptr;
    dst[0] = -1;
    matrixCopy(&b, &a);
    EXPECT_EQ(dst[0], -1);

    KelVector v;
    KelVector w;
    vectorInit(&v, 0, 6, src);
    vectorAttachSkipVector(&v, skip);
    v.flag = 1;
    vectorInit(&w, 0, 6, dst);
    vectorCopy(&w, &v);
    EXPECT_EQ(w.skip, skip + 1);
    EXPECT_EQ(w.type, 16u);
    EXPECT_EQ(w.flag, 1);
    EXPECT_EQ(dst[0], 1);
}

TEST_F(KelMatrixTest, FullSizeCountsDescriptorDataAndSkipEntries) {
    float data[10];
    int skip[12];
    KelVector v;
    vectorInit(&v, 0, 10, nullptr);
    EXPECT_EQ(vectorFullSize(&v), sizeof(KelVector));
    v.data = data;
    EXPECT_EQ(vectorFullSize(&v), sizeof(KelVector) + 40);
    vectorAttachSkipVector(&v, skip);
    EXPECT_EQ(vectorFullSize(&v), sizeof(KelVector) + 40 + 48);
}

// ---------------------------------------------------------------------------
// Predicates: one table over the codes 0..70 and a null matrix.

TEST_F(KelMatrixTest, PredicatesAcceptExactlyTheirCodes) {
    const std::vector<int> skip = {16, 18, 19, 22, 23, 26, 27, 30, 31};
    const std::vector<int> triangular = {2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31};
    const std::vector<int> upper = {2, 3, 10, 11, 18, 19, 26, 27};
    const std::vector<int> lower = {6, 7, 14, 15, 22, 23, 30, 31};
    const std::vector<int> unit = {10, 11, 14, 15, 26, 27, 30, 31};
    const std::vector<int> odd = {3, 7, 11, 15, 19, 23, 27, 31};
    const auto in = [](const std::vector<int>& list, int code) {
        return std::find(list.begin(), list.end(), code) != list.end();
    };
    float data[4] = {};
    for (int code = 0; code <= 70; ++code) {
        KelMatrix m;
        matrixInit(&m, static_cast<std::uint32_t>(code), 2, 2, data);
        EXPECT_EQ(matrixIsSkip(&m), in(skip, code)) << code;
        EXPECT_EQ(matrixIsTriangular(&m), in(triangular, code)) << code;
        EXPECT_EQ(matrixIsUpperTriangular(&m), in(upper, code)) << code;
        EXPECT_EQ(matrixIsLowerTriangular(&m), in(lower, code)) << code;
        EXPECT_EQ(matrixIsUnitTriangular(&m), in(unit, code)) << code;
        EXPECT_EQ(matrixTypeIs3Mod4(&m), in(odd, code)) << code;
    }
    EXPECT_FALSE(matrixIsSkip(nullptr));
    EXPECT_FALSE(matrixIsTriangular(nullptr));
    EXPECT_FALSE(matrixIsUpperTriangular(nullptr));
    EXPECT_FALSE(matrixIsLowerTriangular(nullptr));
    EXPECT_FALSE(matrixIsUnitTriangular(nullptr));
    EXPECT_FALSE(matrixTypeIs3Mod4(nullptr));
    EXPECT_FALSE(matrixIsSquare(nullptr));
    EXPECT_FALSE(matrixIsTransposed(nullptr));
    KelMatrix m;
    matrixInit(&m, 0, 2, 3, data);
    EXPECT_FALSE(matrixIsSquare(&m));
    m.cols = 2;
    EXPECT_TRUE(matrixIsSquare(&m));
}

// ---------------------------------------------------------------------------
// Skip vectors

namespace {

// Values whose builder result is use: used non-zero finite, reduced +-0,
// deficient +-inf or NaN.
std::vector<float> valuesFor(const std::vector<Use>& use, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.01f, 5.0f);
    std::uniform_int_distribution<int> pick(0, 2);
    std::vector<float> v(use.size());
    for (std::size_t i = 0; i < use.size(); ++i) {
        const float sign = pick(rng) == 0 ? -1.0f : 1.0f;
        switch (use[i]) {
            case Use::Used:
                v[i] = sign * u(rng);
                break;
            case Use::Reduced:
                v[i] = sign * 0.0f;
                break;
            case Use::Deficient:
                v[i] = pick(rng) == 0 ? std::numeric_limits<float>::quiet_NaN() : sign * kInf;
                break;
        }
    }
    return v;
}

}  // namespace

TEST_F(KelMatrixTest, RandomMasksBuildWalkReverseAndValidate) {
    std::mt19937 rng(1101);
    std::uniform_real_distribution<double> share(0.0, 0.6);
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + round % 40;
        const double reduced = round % 7 == 0 ? 0.0 : share(rng);
        const double deficient = round % 5 == 0 ? 0.0 : share(rng) * (1.0 - reduced);
        const std::vector<Use> use = randomUse(n, rng, reduced, deficient);
        const std::vector<int> used = usedOf(use);
        SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n);
        std::vector<float> values = valuesFor(use, rng);
        KelVector v;
        vectorInit(&v, 0, n, values.data());
        const std::vector<int> forward = makeSkip(use, false);
        const std::vector<int> backward = makeSkip(use, true);

        std::vector<int> s(n + 2, -99);
        int count = -1;
        EXPECT_EQ(skipVectorFromVector(&v, s.data(), &count), static_cast<int>(used.size()) < n);
        EXPECT_EQ(s, forward);
        EXPECT_EQ(count, static_cast<int>(used.size()));
        std::vector<int> b(n + 2, -99);
        EXPECT_EQ(skipBackFromVector(&v, b.data(), &count), static_cast<int>(used.size()) < n);
        EXPECT_EQ(b, backward);

        EXPECT_TRUE(skipVectorIsValid(forward.data(), n));
        EXPECT_TRUE(skipBackIsValid(backward.data(), n));
        EXPECT_EQ(forwardWalk(forward.data() + 1, n), used);
        EXPECT_EQ(backwardWalk(backward.data() + 1, n), used);

        std::vector<int> r = forward;
        skipVectorReverse(r.data(), n);
        EXPECT_EQ(r, backward);
        skipBackReverse(r.data(), n);
        EXPECT_EQ(r, forward);

        EXPECT_TRUE(skipVectorsSameUsage(forward.data(), backward.data(), n, n));
        EXPECT_EQ(skipVectorHasReduced(backward.data(), n, n),
                  std::find(use.begin(), use.end(), Use::Reduced) != use.end());
    }
}

TEST_F(KelMatrixTest, RemoveAndRestoreKeepExactlyTheUsedSet) {
    std::mt19937 rng(1102);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + round % 40;
        std::vector<Use> use = randomUse(n, rng, 0.2, 0.2);
        std::vector<int> s = makeSkip(use, true);
        std::uniform_int_distribution<int> index(-1, n);
        std::uniform_int_distribution<int> op(0, 3);
        for (int step = 0; step < 3 * n; ++step) {
            const int k = index(rng);
            const bool inside = k >= 0 && k < n;
            switch (op(rng)) {
                case 0:  // one index, marked deficient
                    skipBackRemoveIndex(s.data(), n, k);
                    if (inside && use[k] == Use::Used) use[k] = Use::Deficient;
                    break;
                case 1:
                    skipBackRestoreIndex(s.data(), n, k);
                    if (inside) use[k] = Use::Used;
                    break;
                case 2: {  // a masked range from an offset, marked reduced
                    std::vector<std::uint8_t> mask(n);
                    for (auto& m : mask) m = static_cast<std::uint8_t>(op(rng) == 0 ? 0 : 7);
                    const int offset = std::max(k, 0) % n;
                    const bool sense = op(rng) < 2;
                    skipBackRemove(s.data() + 1, mask.data(), sense, n - offset, offset);
                    for (int i = 0; i < n - offset; ++i)
                        if ((mask[i] != 0) == sense && use[offset + i] == Use::Used)
                            use[offset + i] = Use::Reduced;
                    break;
                }
                default: {
                    std::vector<std::uint8_t> mask(n);
                    for (auto& m : mask) m = static_cast<std::uint8_t>(op(rng) == 0 ? 0 : 1);
                    const int offset = std::max(k, 0) % n;
                    skipBackRestore(s.data() + 1, mask.data(), true, n - offset, offset);
                    for (int i = 0; i < n - offset; ++i)
                        if (mask[i] != 0 && use[offset + i] == Use::Reduced) use[offset + i] = Use::Used;
                    break;
                }
            }
            ASSERT_EQ(s, makeSkip(use, true)) << "round " << round << " step " << step;
            ASSERT_TRUE(skipBackIsValid(s.data(), n));
        }
    }
}

TEST_F(KelMatrixTest, SkipVectorEdgeCases) {
    // No zero, infinite or NaN element: entry -1 = 0, every entry 1, entry n = 1.
    std::vector<float> all = {1, -2, 3, 4};
    KelVector v;
    vectorInit(&v, 0, 4, all.data());
    std::vector<int> s(6);
    int count = 0;
    EXPECT_FALSE(skipVectorFromVector(&v, s.data(), &count));
    EXPECT_EQ(s, (std::vector<int>{0, 1, 1, 1, 1, 1}));
    EXPECT_FALSE(skipBackFromVector(&v, s.data(), &count));
    EXPECT_EQ(s, (std::vector<int>{0, 1, 1, 1, 1, 1}));
    // All zero: entry -1 = n, every entry 0, entry n = n + 1.
    std::vector<float> zeros = {0.0f, -0.0f, 0.0f, 0.0f};
    v.data = zeros.data();
    EXPECT_TRUE(skipBackFromVector(&v, s.data(), &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s, (std::vector<int>{4, 0, 0, 0, 0, 5}));

    // Removing the first used index moves entry -1; removing the only one
    // leaves entry -1 = n and entry n = n + 1.
    std::vector<int> b = makeSkip({Use::Reduced, Use::Used, Use::Used, Use::Deficient}, true);
    skipBackRemoveIndex(b.data(), 4, 1);
    EXPECT_EQ(b[0], 2);
    skipBackRemoveIndex(b.data(), 4, 2);
    EXPECT_EQ(b, (std::vector<int>{4, 0, kel::test::kDeficientEntry, kel::test::kDeficientEntry,
                                   kel::test::kDeficientEntry, 5}));

    // Corrupted vectors fail their validity test.
    const std::vector<Use> use = {Use::Used, Use::Reduced, Use::Used, Use::Used, Use::Deficient};
    const std::vector<int> forward = makeSkip(use, false);
    const std::vector<int> backward = makeSkip(use, true);
    for (int entry = 0; entry < 7; ++entry) {
        std::vector<int> f = forward;
        f[entry] = f[entry] == 1 ? 2 : 1;
        EXPECT_FALSE(skipVectorIsValid(f.data(), 5)) << "forward entry " << entry - 1;
        std::vector<int> g = backward;
        g[entry] = g[entry] == 1 ? 2 : 1;
        EXPECT_FALSE(skipBackIsValid(g.data(), 5)) << "backward entry " << entry - 1;
    }
    EXPECT_FALSE(skipVectorIsValid(nullptr, 5));
    EXPECT_FALSE(skipBackIsValid(nullptr, 5));
}

TEST_F(KelMatrixTest, UsageComparisonsAndDeficientChecks) {
    const std::vector<int> a = makeSkip({Use::Used, Use::Reduced, Use::Used}, false);
    const std::vector<int> b = makeSkip({Use::Used, Use::Deficient, Use::Used}, true);
    const std::vector<int> c = makeSkip({Use::Used, Use::Used, Use::Used}, true);
    EXPECT_TRUE(skipVectorsSameUsage(a.data(), b.data(), 3, 3));
    EXPECT_FALSE(skipVectorsSameUsage(a.data(), c.data(), 3, 3));
    EXPECT_TRUE(skipVectorsSameUsage(a.data(), c.data(), 3, 1));
    EXPECT_TRUE(skipVectorsSameUsage(a.data(), c.data(), 3, 0));
    EXPECT_FALSE(skipVectorsSameUsage(a.data(), c.data(), 3, 4));
    EXPECT_FALSE(skipVectorsSameUsage(nullptr, c.data(), 3, 3));
    EXPECT_TRUE(skipVectorHasReduced(a.data(), 3, 3));
    EXPECT_FALSE(skipVectorHasReduced(b.data(), 3, 3));
    EXPECT_TRUE(skipVectorHasReduced(b.data(), 3, 4));
    EXPECT_FALSE(skipVectorHasReduced(nullptr, 3, 3));

    TestMatrix m(3, 3);
    TestVector v(3);
    EXPECT_TRUE(matrixDeficientLinesAreZero(b.data(), &m.m, 3, true, true));
    EXPECT_TRUE(vectorDeficientEntriesAreZero(b.data(), &v.v, 3));
    m.at(1, 0) = 1.0f;  // row 1 (deficient), column 0 (used)
    EXPECT_FALSE(matrixDeficientLinesAreZero(b.data(), &m.m, 3, true, false));
    EXPECT_TRUE(matrixDeficientLinesAreZero(b.data(), &m.m, 3, false, true));
    EXPECT_TRUE(matrixDeficientLinesAreZero(nullptr, &m.m, 3, true, true));
    v[1] = 2.0f;
    EXPECT_FALSE(vectorDeficientEntriesAreZero(b.data(), &v.v, 3));
    EXPECT_TRUE(vectorDeficientEntriesAreZero(a.data(), &v.v, 3));  // index 1 is reduced there
    EXPECT_TRUE(vectorDeficientEntriesAreZero(nullptr, &v.v, 3));

    TestMatrix lower(4, 3);
    EXPECT_TRUE(matrixLowerPartIsZero(&lower.m));
    lower.at(0, 2) = 5.0f;
    EXPECT_TRUE(matrixLowerPartIsZero(&lower.m));
    lower.at(3, 2) = 5.0f;
    EXPECT_FALSE(matrixLowerPartIsZero(&lower.m));
    TestMatrix empty(0, 3);
    EXPECT_FALSE(matrixLowerPartIsZero(&empty.m));
}

TEST_F(KelMatrixTest, FloatIsNaNTestsExponentAndMantissa) {
    EXPECT_TRUE(floatIsNaN(0x7FC00000u));
    EXPECT_TRUE(floatIsNaN(0xFF800001u));
    EXPECT_FALSE(floatIsNaN(0x7F800000u));
    EXPECT_FALSE(floatIsNaN(0xFF800000u));
    EXPECT_FALSE(floatIsNaN(0x3F800000u));
}

// ---------------------------------------------------------------------------
// Fills and element-wise operations

TEST_F(KelMatrixTest, FillsWriteTheirElements) {
    TestMatrix m(3, 4);
    std::mt19937 rng(1103);
    randomFill(m, rng);
    matrixSetIdentity(&m.m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.at(i, j), i == j ? 1.0f : 0.0f);
    matrixSetRow(&m.m, 1, 2.5f);
    matrixSetColumn(&m.m, 3, -1.0f);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.at(1, j), 2.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.at(i, 3), -1.0f);
    randomFill(m, rng);
    const Dense before = m.array();
    matrixZeroStrictUpper(&m.m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.at(i, j), i < j ? 0.0f : static_cast<float>(before[i][j]));
    matrixZero(&m.m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.at(i, j), 0.0f);
    EXPECT_TRUE(m.buffer.intact());
}

TEST_F(KelMatrixTest, DiagonalCopiesVisitUsedIndicesAndNeedASkipVector) {
    const std::vector<Use> use = {Use::Reduced, Use::Used, Use::Deficient, Use::Used, Use::Used};
    std::vector<int> s = makeSkip(use, true);
    TestMatrix m(5, 5);
    TestVector v(5);
    for (int i = 0; i < 5; ++i) {
        m.at(i, i) = static_cast<float>(10 + i);
        v[i] = -1.0f;
    }
    matrixDiagonalToVector(&v.v, &m.m);  // no column skip vector: nothing
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], -1.0f);
    matrixAttachSkipVectors(&m.m, nullptr, s.data());
    matrixDiagonalToVector(&v.v, &m.m);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], use[i] == Use::Used ? 10.0f + i : -1.0f) << i;

    TestMatrix target(5, 5);
    vectorToMatrixDiagonal(&target.m, &v.v);  // no skip vector: nothing
    for (int i = 0; i < 5; ++i) EXPECT_EQ(target.at(i, i), 0.0f);
    vectorAttachSkipVector(&v.v, s.data());
    vectorToMatrixDiagonal(&target.m, &v.v);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(target.at(i, i), use[i] == Use::Used ? 10.0f + i : 0.0f) << i;
}

TEST_F(KelMatrixTest, UsedElementWalksStartAtTheFirstUsedIndex) {
    // Index 0 reduced: a walk that began at index 0 would never advance.
    const std::vector<Use> use = {Use::Reduced, Use::Used, Use::Deficient, Use::Used};
    std::vector<int> s = makeSkip(use, false);
    TestVector a(4);
    TestVector b(4);
    TestVector out(4);
    for (int i = 0; i < 4; ++i) {
        a[i] = static_cast<float>(10 * (i + 1));
        b[i] = static_cast<float>(i + 1);
        out[i] = -7.0f;
    }
    vectorSubtractUsed(&a.v, &b.v, &out.v);  // no skip vector: nothing
    vectorAddUsed(&a.v, &b.v, &out.v);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], -7.0f);
    EXPECT_EQ(out.v.skip, nullptr);
    vectorAttachSkipVector(&a.v, s.data());
    vectorSubtractUsed(&a.v, &b.v, &out.v);
    EXPECT_EQ((std::vector<float>{out[0], out[1], out[2], out[3]}), (std::vector<float>{-7, 18, -7, 36}));
    EXPECT_EQ(out.v.skip, a.v.skip);
    EXPECT_EQ(out.v.type, 16u);
    vectorAddUsed(&a.v, &b.v, &out.v);
    EXPECT_EQ((std::vector<float>{out[0], out[1], out[2], out[3]}), (std::vector<float>{-7, 22, -7, 44}));

    TestVector n(4);
    n[0] = -1.0f;
    n[2] = -2.0f;
    EXPECT_FALSE(vectorIsNonNegative(&n.v));
    vectorAttachSkipVector(&n.v, s.data());
    EXPECT_TRUE(vectorIsNonNegative(&n.v));
    n[3] = -0.5f;
    EXPECT_FALSE(vectorIsNonNegative(&n.v));
}
