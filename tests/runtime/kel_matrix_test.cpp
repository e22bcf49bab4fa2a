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
// This is half the gap between 1.0f and the next larger float, so it bounds the relative rounding
// error of one float operation that rounds to nearest. The quotient is a power of two and
// therefore exact in double.
constexpr double kEps = 1.0 / 16777216.0;  // 2^-24

// Adds nothing to its base. The derived name is what TEST_F uses as the suite name, and GoogleTest
// builds a fresh fixture object for each test.
class KelMatrixTest : public kel::test::KelArenaTest {};

// |got - want| <= 4 k 2^-24 sum |a||b| over the k terms of a product.
void expectProductNear(double got, double want, double absSum, int terms, const char* what) {
    // The bound scales with the sum of magnitudes and not with want, because cancellation can make
    // want tiny while the rounding error stays. With terms = 1 and absSum = 1 it is 2^-22, about
    // 2.4e-7. An absSum of 0 demands an exact match, and a NaN in got fails because the comparison
    // is then false.
    EXPECT_LE(std::fabs(got - want), 4.0 * terms * kEps * absSum) << what << ": " << got << " vs " << want;
}

// Collects the used indices of a forward skip vector. s0 points at entry 0, so s0[-1] is readable
// and holds the first used index; each used entry is the distance to the next used index, or to n
// from the last one. For used, reduced, used the walk visits 0, then 0 + 2 = 2, then reaches 3 and
// stops. With no used index s0[-1] is n and the result is empty.
std::vector<int> forwardWalk(const int* s0, int n) {
    std::vector<int> out;
    for (int i = s0[-1]; i < n; i += s0[i]) out.push_back(i);
    return out;
}

// Collects the used indices of a backward skip vector, in which entry n is the distance from n
// down to the last used index and each used entry leads to the one before it. The walk finds them
// in descending order, so the list is reversed to compare with usedOf.
std::vector<int> backwardWalk(const int* s0, int n) {
    std::vector<int> out;
    // For reduced, used, used, deficient, entry 4 is 2, so the walk starts at 4 - 2 = 2, steps to
    // 1, and entry 1 then carries it below zero. With no used index entry n is n + 1, which starts
    // the walk at -1. Landing on a reduced index, whose entry is 0, would loop forever.
    for (int i = n - s0[n]; i >= 0; i -= s0[i]) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

// Draws row by row from the caller's generator, so the values depend on everything drawn before.
// Adding or removing a draw anywhere in a test changes the data of its later rounds.
void randomFill(TestMatrix& t, std::mt19937& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < t.m.rows; ++i)
        for (int j = 0; j < t.m.cols; ++j) t.at(i, j) = static_cast<float>(u(rng));
}

void randomFill(TestVector& t, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < t.v.length; ++i) t[i] = static_cast<float>(u(rng));
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors

TEST_F(KelMatrixTest, InitialisersFillEveryField) {
    float data[6] = {};
    KelMatrix m;
    // Filling the descriptor with a non-zero byte pattern first makes a field that the initialiser
    // forgets show up as garbage; on zeroed memory the checks for 0 and nullptr would pass by
    // accident.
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
    // A null destination is accepted and the value is still returned. The call to vectorSetSize
    // with null two lines on passes if it simply returns.
    EXPECT_EQ(matrixSetMagic(nullptr, 7u), 7u);
    vectorSetSize(nullptr, 5);
    vectorSetSize(&v, 5);
    EXPECT_EQ(v.size, 5u);
}

// Only 0 and 1 swap. 2 maps to itself, so a descriptor that once held some other value does not
// come back to 0 or 1 by toggling and has to be set explicitly.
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

// The caller passes the start of an array of n + 2 ints, here 5 + 2 = 7 and 7 + 2 = 9, and the
// descriptor stores that start plus one, so that index i reads entry i and index -1 the first used
// index.
TEST_F(KelMatrixTest, AttachingSkipArraysPointsAtEntryZeroAndSetsTheSkipBit) {
    int rows[7] = {};
    int cols[9] = {};
    float data[35] = {};
    KelMatrix m;
    matrixInit(&m, kMatrixUnitUpper, 5, 7, data);
    // With both arrays null the type stays 10. A single array is enough to add 16, giving 10 + 16
    // = 26, and a null argument leaves the pointer already stored on that side as it is, which the
    // later colSkip check relies on.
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
    // The range is half open, so 4 to 9 gives five elements.
    vectorSubvector(&view, &v, 4, 9);
    EXPECT_EQ(view.length, 5);
    EXPECT_EQ(view.data, data + 4);
    EXPECT_EQ(view.skip, nullptr);
    EXPECT_EQ(view.type, 0u);
    EXPECT_EQ(view.flag, 3);
    vectorAttachSkipVector(&v, skip);
    vectorSubvector(&view, &v, 4, 9);
    // The parent's entry 0 is skip + 1, and four further on is skip + 5. The view shares the
    // parent's entries without rebuilding them, so view.skip[-1] is the parent's entry 3 and not
    // the first used index of the view.
    EXPECT_EQ(view.skip, skip + 5);
    EXPECT_EQ(view.type, 16u);

    KelMatrix m;
    matrixInit(&m, 0, 5, 4, data);
    matrixColumnSegment(&view, &m, 2, 1, 4);
    EXPECT_EQ(view.length, 3);
    // Elements are stored column by column: element (i, j) sits at j * rows + i, here 2 * 5 + 1 =
    // 11. Row by row it would have been 1 * 4 + 2 = 6.
    EXPECT_EQ(view.data, data + 11);  // element (1, 2)
    EXPECT_EQ(view.skip, nullptr);
    EXPECT_EQ(view.flag, 0);
    matrixAttachSkipVectors(&m, skip, nullptr);
    matrixColumnSegment(&view, &m, 2, 1, 4);
    // A piece of a column runs along the rows, so it takes its entries from the row skip vector,
    // moved on by the first row: skip + 1 + 1.
    EXPECT_EQ(view.skip, skip + 2);
    EXPECT_EQ(view.type, 16u);
}

// A copy transfers type, transposed flag and skip pointers, while the destination keeps its own
// dimensions and magic. Skip arrays are shared by pointer, so they have to outlive both
// descriptors.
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
    // Both arrays hold six floats although b describes 3 x 3, so this copy stays in bounds only as
    // long as the element count comes from the source.
    b.data = dst;
    matrixCopy(&b, &a);
    EXPECT_EQ(std::memcmp(src, dst, sizeof src), 0);
    a.data = nullptr;
    // The marker shows that a source without data leaves the destination's elements alone. It also
    // makes the later vectorCopy check meaningful, since dst[0] has to turn from -1 back into 1.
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
    // The data counts 10 * 4 = 40 bytes and the skip array (10 + 2) * 4 = 48, because entries -1
    // and n are included. Each part counts only while its pointer is set.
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
    // Running on past 31 catches predicates that only mask bits. 34 is 32 + 2 and would pass a
    // bare test of the triangle bit, yet it has to be rejected like the other codes above 31.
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
                // The product with the sign gives -0.0f about one time in three. The builders have
                // to treat it like +0, so a test on the bit pattern alone would be caught.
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

// Takes each random usage through both builders, both validity tests, both walks and both
// conversions. The expected vectors come from makeSkip and not from the functions under test, so a
// mistake shared by a builder and its reverse still shows.
TEST_F(KelMatrixTest, RandomMasksBuildWalkReverseAndValidate) {
    std::mt19937 rng(1101);
    std::uniform_real_distribution<double> share(0.0, 0.6);
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + round % 40;
        const double reduced = round % 7 == 0 ? 0.0 : share(rng);
        // Scaling by 1 - reduced keeps the two shares below 1 together: with both draws at their
        // limit of 0.6 the sum is 0.6 + 0.6 * 0.4 = 0.84. Rounds divisible by 35 have both shares
        // at 0, which covers the fully used vector.
        const double deficient = round % 5 == 0 ? 0.0 : share(rng) * (1.0 - reduced);
        const std::vector<Use> use = randomUse(n, rng, reduced, deficient);
        const std::vector<int> used = usedOf(use);
        SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n);
        std::vector<float> values = valuesFor(use, rng);
        KelVector v;
        vectorInit(&v, 0, n, values.data());
        const std::vector<int> forward = makeSkip(use, false);
        const std::vector<int> backward = makeSkip(use, true);

        // The vector has n + 2 entries and starts at -99 throughout, so an entry that the builder
        // does not write makes the comparison of the whole vector fail.
        std::vector<int> s(n + 2, -99);
        int count = -1;
        // The return value tells whether at least one index is unused, which is what lets a caller
        // choose between the dense and the skip path. The count is the number of used indices.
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
        // The conversion works in place and keeps the distinction between reduced and deficient
        // entries; converting back has to restore every entry, not just the same used set.
        skipVectorReverse(r.data(), n);
        EXPECT_EQ(r, backward);
        skipBackReverse(r.data(), n);
        EXPECT_EQ(r, forward);

        // Passing one vector in each form checks that usage is compared by whether an index is
        // used, not by the stored distances, which differ between the forms.
        EXPECT_TRUE(skipVectorsSameUsage(forward.data(), backward.data(), n, n));
        EXPECT_EQ(skipVectorHasReduced(backward.data(), n, n),
                  std::find(use.begin(), use.end(), Use::Reduced) != use.end());
    }
}

// Keeps a model of the usage beside the skip vector and applies each random operation to both.
// Rebuilding the vector from the model after each step checks the distances around a changed index
// as well as the entry itself.
TEST_F(KelMatrixTest, RemoveAndRestoreKeepExactlyTheUsedSet) {
    std::mt19937 rng(1102);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + round % 40;
        std::vector<Use> use = randomUse(n, rng, 0.2, 0.2);
        std::vector<int> s = makeSkip(use, true);
        // The range includes -1 and n on purpose. Neither is an index, and the functions for a
        // single index have to leave the vector unchanged for them.
        std::uniform_int_distribution<int> index(-1, n);
        std::uniform_int_distribution<int> op(0, 3);
        for (int step = 0; step < 3 * n; ++step) {
            const int k = index(rng);
            const bool inside = k >= 0 && k < n;
            switch (op(rng)) {
                case 0:  // one index, marked deficient
                    skipBackRemoveIndex(s.data(), n, k);
                    // Removal acts on used indices only, so one that is already reduced stays
                    // reduced and does not turn deficient.
                    if (inside && use[k] == Use::Used) use[k] = Use::Deficient;
                    break;
                case 1:
                    skipBackRestoreIndex(s.data(), n, k);
                    // Restoring a single index brings it back from either state, unlike the masked
                    // restore in the last case, which touches reduced indices only.
                    if (inside) use[k] = Use::Used;
                    break;
                case 2: {  // a masked range from an offset, marked reduced
                    std::vector<std::uint8_t> mask(n);
                    // The value 7 checks that a mask byte counts as set when it is non-zero, not
                    // only when it is 1.
                    for (auto& m : mask) m = static_cast<std::uint8_t>(op(rng) == 0 ? 0 : 7);
                    // Maps -1 and n to 0, so the offset is a valid index and the range holds at
                    // least one element.
                    const int offset = std::max(k, 0) % n;
                    const bool sense = op(rng) < 2;
                    // The masked functions take a pointer to entry 0, while those for a single
                    // index take the start of the array. The mask is read from its own beginning:
                    // mask[i] belongs to index offset + i. With sense false the clear bytes select
                    // instead of the set ones.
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
            // Stops at the first difference, because later steps would start from a vector that no
            // longer matches the model and only add noise.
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
    // Index 1 is the first used one, so entry -1 moves from 1 to 2. Removing index 2 then leaves
    // none, while the reduced index 0 keeps its entry 0.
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
        // Replaces the entry by a value that is certain to differ: 1 becomes 2, anything else
        // becomes 1. The loop covers all n + 2 entries, so the validity test has to check both end
        // entries and the unused ones too.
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
    // Index 1 is reduced in one vector and deficient in the other, and that counts as the same
    // usage, because only used against unused matters.
    EXPECT_TRUE(skipVectorsSameUsage(a.data(), b.data(), 3, 3));
    EXPECT_FALSE(skipVectorsSameUsage(a.data(), c.data(), 3, 3));
    // The last argument limits how many leading indices are compared. The vectors differ at index
    // 1 only, so comparing one index or none finds no difference.
    EXPECT_TRUE(skipVectorsSameUsage(a.data(), c.data(), 3, 1));
    EXPECT_TRUE(skipVectorsSameUsage(a.data(), c.data(), 3, 0));
    EXPECT_FALSE(skipVectorsSameUsage(a.data(), c.data(), 3, 4));
    EXPECT_FALSE(skipVectorsSameUsage(nullptr, c.data(), 3, 3));
    EXPECT_TRUE(skipVectorHasReduced(a.data(), 3, 3));
    EXPECT_FALSE(skipVectorHasReduced(b.data(), 3, 3));
    // No index of b is reduced, but a count above the length is answered with true, so callers
    // must not read the result as proof of a reduced index when the count is out of range.
    EXPECT_TRUE(skipVectorHasReduced(b.data(), 3, 4));
    EXPECT_FALSE(skipVectorHasReduced(nullptr, 3, 3));

    TestMatrix m(3, 3);
    TestVector v(3);
    EXPECT_TRUE(matrixDeficientLinesAreZero(b.data(), &m.m, 3, true, true));
    EXPECT_TRUE(vectorDeficientEntriesAreZero(b.data(), &v.v, 3));
    m.at(1, 0) = 1.0f;  // row 1 (deficient), column 0 (used)
    // The two flags select rows and columns separately. The non-zero element lies in deficient row
    // 1 but in used column 0, so the row check fails and the column check on its own passes.
    EXPECT_FALSE(matrixDeficientLinesAreZero(b.data(), &m.m, 3, true, false));
    EXPECT_TRUE(matrixDeficientLinesAreZero(b.data(), &m.m, 3, false, true));
    EXPECT_TRUE(matrixDeficientLinesAreZero(nullptr, &m.m, 3, true, true));
    v[1] = 2.0f;
    EXPECT_FALSE(vectorDeficientEntriesAreZero(b.data(), &v.v, 3));
    EXPECT_TRUE(vectorDeficientEntriesAreZero(a.data(), &v.v, 3));  // index 1 is reduced there
    EXPECT_TRUE(vectorDeficientEntriesAreZero(nullptr, &v.v, 3));

    TestMatrix lower(4, 3);
    EXPECT_TRUE(matrixLowerPartIsZero(&lower.m));
    // Element (0, 2) lies above the diagonal and does not matter; element (3, 2) lies below it, in
    // the row that a 4 x 3 matrix has beyond its square part.
    lower.at(0, 2) = 5.0f;
    EXPECT_TRUE(matrixLowerPartIsZero(&lower.m));
    lower.at(3, 2) = 5.0f;
    EXPECT_FALSE(matrixLowerPartIsZero(&lower.m));
    TestMatrix empty(0, 3);
    // An empty matrix is reported as false, although it has no non-zero element.
    EXPECT_FALSE(matrixLowerPartIsZero(&empty.m));
}

// The argument is the bit pattern of a float, not its value. A NaN has all exponent bits set and a
// non-zero mantissa; the second pattern has just the lowest mantissa bit and the sign, and the two
// rejected patterns with a full exponent are plus and minus infinity.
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
    // Stops before column 3, because the column fill came after the row fill and overwrote element
    // (1, 3).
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

// Both directions walk the used indices only, and which vector drives the walk depends on the
// direction: the matrix's column skip vector when reading the diagonal, the vector's own when
// writing it. Without one nothing is copied, even for a dense operand.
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
    // The vector still holds -1 at the unused indices 0 and 2, so zeros at those places in the
    // target show that they were not written.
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
    // Index 1 gives 20 - 2 = 18 and index 3 gives 40 - 4 = 36, while 0 and 2 keep the marker. The
    // result also takes over the skip pointer and type of the first operand, so that operand's
    // array has to live as long as the result is used.
    EXPECT_EQ((std::vector<float>{out[0], out[1], out[2], out[3]}), (std::vector<float>{-7, 18, -7, 36}));
    EXPECT_EQ(out.v.skip, a.v.skip);
    EXPECT_EQ(out.v.type, 16u);
    vectorAddUsed(&a.v, &b.v, &out.v);
    EXPECT_EQ((std::vector<float>{out[0], out[1], out[2], out[3]}), (std::vector<float>{-7, 22, -7, 44}));

    TestVector n(4);
    n[0] = -1.0f;
    n[2] = -2.0f;
    // Without a skip vector every element counts, so the negative values at 0 and 2 decide. Once
    // the vector is attached those two are unused and ignored, until index 3, a used one, turns
    // negative.
    EXPECT_FALSE(vectorIsNonNegative(&n.v));
    vectorAttachSkipVector(&n.v, s.data());
    EXPECT_TRUE(vectorIsNonNegative(&n.v));
    n[3] = -0.5f;
    EXPECT_FALSE(vectorIsNonNegative(&n.v));
}

// ---------------------------------------------------------------------------
// Products

namespace {

// A random operand: array elements in (-1, 1), forward skip vectors of the
// given usage attached when skip is set.
struct Operand {
    Operand(int rows, int cols, std::mt19937& rng, bool skip, const std::vector<Use>& rowUse,
            const std::vector<Use>& colUse)
        : t(rows, cols), rowSkip(makeSkip(rowUse, false)), colSkip(makeSkip(colUse, false)) {
        randomFill(t, rng);
        if (skip) matrixAttachSkipVectors(&t.m, rowSkip.data(), colSkip.data());
    }
    TestMatrix t;
    std::vector<int> rowSkip;
    std::vector<int> colSkip;
};

bool usedIn(const std::vector<Use>& use, int i) { return use[i] == Use::Used; }

// Lies far outside what these products can reach: their elements are below 1 in magnitude and no
// sum here has more than 17 terms. A result equal to it therefore means that the place was not
// written. It is exact in float, so EXPECT_EQ is enough.
constexpr float kUntouched = -123.25f;

}  // namespace

// The product is taken with the transpose, so x has one element per row of A and y one per column.
// The row skip vector selects the terms and the column skip vector the outputs; places of unused
// columns keep what they held before.
TEST_F(KelMatrixTest, VectorProductsMatchTheDenseReference) {
    std::mt19937 rng(1104);
    for (int round = 0; round < 60; ++round) {
        const bool skip = round % 2 == 1;
        const int rows = 1 + round % 13;
        const int cols = 1 + (round * 7) % 11;
        SCOPED_TRACE(::testing::Message() << "round " << round << (skip ? " skip" : " dense"));
        const std::vector<Use> rowUse = skip ? randomUse(rows, rng, 0.2, 0.2) : kel::test::allUsed(rows);
        const std::vector<Use> colUse = skip ? randomUse(cols, rng, 0.2, 0.2) : kel::test::allUsed(cols);
        Operand A(rows, cols, rng, skip, rowUse, colUse);
        TestVector x(rows);
        randomFill(x, rng);
        if (skip) x.v.skip = A.rowSkip.data() + 1;
        TestVector y(cols);
        for (int i = 0; i < cols; ++i) y[i] = kUntouched;
        matrixVectorMultiply(&A.t.m, &x.v, &y.v);
        for (int i = 0; i < cols; ++i) {
            if (!usedIn(colUse, i)) {
                EXPECT_EQ(y[i], kUntouched);
                continue;
            }
            double want = 0.0;
            double absSum = 0.0;
            for (int k = 0; k < rows; ++k)
                if (usedIn(rowUse, k)) {
                    want += static_cast<double>(A.t.at(k, i)) * x[k];
                    absSum += std::fabs(static_cast<double>(A.t.at(k, i)) * x[k]);
                }
            // The number of rows serves as the term count even when some are unused, which only
            // loosens the bound. With no used row both sums are 0 and the output has to be exactly
            // 0.
            expectProductNear(y[i], want, absSum, rows, "A^T x");
        }
        // The output is described by A's column skip vector, shared and not copied. A dense
        // product leaves a null pointer and type 0.
        EXPECT_EQ(y.v.skip, skip ? A.colSkip.data() + 1 : nullptr);
        EXPECT_EQ(y.v.type, skip ? 16u : 0u);
        expectArenaAtEntry();
    }
}

TEST_F(KelMatrixTest, TriangularVectorProductsMatchTheDenseReference) {
    std::mt19937 rng(1105);
    for (int round = 0; round < 90; ++round) {
        // The three switches repeat with periods 2, 3 and 5, which share no factor, so each of the
        // eight combinations turns up within any 30 rounds, while n runs through 1 to 17.
        const bool skip = round % 2 == 1;
        const bool inPlace = round % 3 == 0;
        const bool nonZero = round % 5 < 2;
        const int n = 1 + round % 17;
        SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n);
        const std::vector<Use> use = skip ? randomUse(n, rng, 0.2, 0.2) : kel::test::allUsed(n);
        const std::vector<int> used = usedOf(use);
        // U^T x with U unit upper (diagonal not read).
        Operand U(n, n, rng, skip, use, use);
        // The diagonal counts as 1 whatever the array holds. Reading the stored 99 would push the
        // result far outside the bound, and the random values below the diagonal likewise show
        // that only the upper triangle is read.
        for (int i = 0; i < n; ++i) U.t.at(i, i) = 99.0f;
        if (nonZero)
            for (int j = 0; j < n; j += 2) U.t.at(0, j) = 0.0f;
        TestVector x(n);
        randomFill(x, rng);
        TestVector out(n);
        for (int i = 0; i < n; ++i) out[i] = inPlace ? x[i] : kUntouched;
        // When y is x the call overwrites its own input, so the reference needs the values from
        // before. In place, element a depends on the elements with smaller indices, which an
        // ascending loop without a temporary would already have replaced.
        const std::vector<float> x0(x.buffer.data(), x.buffer.data() + n);
        TestVector& y = inPlace ? x : out;
        const bool ok = nonZero ? matrixUnitTriangularVectorMultiplyNZ(&U.t.m, &x.v, &y.v)
                                : matrixUnitTriangularVectorMultiply(&U.t.m, &x.v, &y.v);
        EXPECT_TRUE(ok);
        for (int a = 0; a < n; ++a) {
            if (!usedIn(use, a)) {
                EXPECT_EQ(y[a], inPlace ? x0[a] : kUntouched);
                continue;
            }
            double want = x0[a];
            double absSum = std::fabs(want);
            for (int k : used)
                if (k < a) {
                    want += static_cast<double>(U.t.at(k, a)) * x0[k];
                    absSum += std::fabs(static_cast<double>(U.t.at(k, a)) * x0[k]);
                }
            // Element a has the unit term and up to a products, hence a + 1 terms. For a = 0 the
            // result is just x(0).
            expectProductNear(y[a], want, absSum, a + 1, "U^T x");
        }
        if (skip) {
            EXPECT_EQ(y.v.skip, U.colSkip.data() + 1);
        }

        // L^T x with L lower, diagonal read.
        Operand L(n, n, rng, skip, use, use);
        TestVector x2(n);
        randomFill(x2, rng);
        const std::vector<float> x20(x2.buffer.data(), x2.buffer.data() + n);
        matrixTriangularVectorMultiply(&L.t.m, &x2.v, &x2.v);
        for (int i : used) {
            double want = 0.0;
            double absSum = 0.0;
            for (int m : used)
                if (m >= i) {
                    want += static_cast<double>(L.t.at(m, i)) * x20[m];
                    absSum += std::fabs(static_cast<double>(L.t.at(m, i)) * x20[m]);
                }
            expectProductNear(x2[i], want, absSum, n, "L^T x");
        }
        expectArenaAtEntry();
    }
}

TEST_F(KelMatrixTest, NonZeroProductSkipsTermsWithAZeroFactor) {
    // x(0) infinite and U's row 0 zero: the plain product meets 0 * inf.
    for (bool nonZero : {false, true}) {
        TestMatrix U(3, 3);
        U.at(1, 2) = 0.5f;
        TestVector x(3);
        x[0] = kInf;
        x[1] = 2.0f;
        x[2] = 3.0f;
        TestVector y(3);
        if (nonZero)
            matrixUnitTriangularVectorMultiplyNZ(&U.m, &x.v, &y.v);
        else
            matrixUnitTriangularVectorMultiply(&U.m, &x.v, &y.v);
        // Element 2 is x(2) + U(0,2) * x(0) + U(1,2) * x(1) = 3 + 0 * inf + 0.5 * 2. The plain
        // product gets NaN from the middle term, while the NZ variant leaves that term out and
        // gives exactly 4. The two are interchangeable for finite input only.
        EXPECT_EQ(std::isnan(y[2]), !nonZero);
        if (nonZero) {
            EXPECT_EQ(y[2], 4.0f);
        }
    }
}

TEST_F(KelMatrixTest, MatrixProductsMatchTheDenseReference) {
    std::mt19937 rng(1106);
    for (int round = 0; round < 60; ++round) {
        const bool skip = round % 2 == 1;
        const int k = 1 + round % 9;
        const int r = 1 + (round * 5) % 8;
        const int c = 1 + (round * 3) % 7;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::vector<Use> kUse = skip ? randomUse(k, rng, 0.2, 0.2) : kel::test::allUsed(k);
        const std::vector<Use> rUse = skip ? randomUse(r, rng, 0.2, 0.2) : kel::test::allUsed(r);
        const std::vector<Use> cUse = skip ? randomUse(c, rng, 0.2, 0.2) : kel::test::allUsed(c);
        // R = A^T B.
        Operand A(k, r, rng, skip, kUse, rUse);
        Operand B(k, c, rng, skip, kUse, cUse);
        TestMatrix R(r, c);
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < c; ++j) R.at(i, j) = kUntouched;
        matrixMatrixMultiply(&A.t.m, &B.t.m, &R.m);
        for (int j = 0; j < r; ++j)
            for (int i = 0; i < c; ++i) {
                if (!usedIn(rUse, j) || !usedIn(cUse, i)) {
                    EXPECT_EQ(R.at(j, i), kUntouched);
                    continue;
                }
                double want = 0.0;
                double absSum = 0.0;
                for (int t = 0; t < k; ++t)
                    if (usedIn(kUse, t)) {
                        want += static_cast<double>(A.t.at(t, j)) * B.t.at(t, i);
                        absSum += std::fabs(static_cast<double>(A.t.at(t, j)) * B.t.at(t, i));
                    }
                expectProductNear(R.at(j, i), want, absSum, k, "A^T B");
            }
        EXPECT_EQ(R.m.type, skip ? 16u : 0u);
        if (skip) {
            // Rows of the result are columns of A, so A's column skip vector becomes R's row skip
            // vector. Both pointers still refer to arrays that the operands own.
            EXPECT_EQ(R.m.rowSkip, A.colSkip.data() + 1);
            EXPECT_EQ(R.m.colSkip, B.colSkip.data() + 1);
        }
    }
}

TEST_F(KelMatrixTest, TriangularMatrixProductsMatchTheDenseReference) {
    std::mt19937 rng(1107);
    for (int round = 0; round < 60; ++round) {
        const bool skip = round % 2 == 1;
        const int n = 1 + round % 12;
        const int c = 1 + (round * 3) % 7;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::vector<Use> use = skip ? randomUse(n, rng, 0.2, 0.2) : kel::test::allUsed(n);
        const std::vector<Use> cUse = skip ? randomUse(c, rng, 0.2, 0.2) : kel::test::allUsed(c);
        const std::vector<int> used = usedOf(use);

        // R = A^T B with A lower (R is B).
        Operand A(n, n, rng, skip, use, use);
        Operand B(n, c, rng, skip, use, cUse);
        // The output is the second operand itself, so the reference has to work from a copy taken
        // before the call.
        const Dense b0 = B.t.array();
        // The triangular matrix comes first here, whereas matrixUnitTriangularMatrixMultiply below
        // takes it second. Row j of this product needs only rows m >= j of B.
        matrixTriangularMatrixMultiply(&A.t.m, &B.t.m, &B.t.m);
        for (int j : used)
            for (int i = 0; i < c; ++i) {
                if (!usedIn(cUse, i)) continue;
                double want = 0.0;
                double absSum = 0.0;
                for (int m : used)
                    if (m >= j) {
                        want += A.t.at(m, j) * b0[m][i];
                        absSum += std::fabs(A.t.at(m, j) * b0[m][i]);
                    }
                expectProductNear(B.t.at(j, i), want, absSum, n, "L^T B");
            }
        EXPECT_EQ(B.t.m.type, skip ? 16u : 0u);

        // R = B^T A with B unit upper (R is A).
        Operand U(n, n, rng, skip, use, use);
        Operand M(n, c, rng, skip, use, cUse);
        const Dense m0 = M.t.array();
        // Row j needs the rows above it, which an in-place loop from the top down would already
        // have overwritten. The function reports through its result whether it could do the work.
        EXPECT_TRUE(matrixUnitTriangularMatrixMultiply(&M.t.m, &U.t.m, &M.t.m));
        for (int j : used)
            for (int i = 0; i < c; ++i) {
                if (!usedIn(cUse, i)) continue;
                double want = m0[j][i];
                double absSum = std::fabs(want);
                for (int t : used)
                    if (t < j) {
                        want += U.t.at(t, j) * m0[t][i];
                        absSum += std::fabs(U.t.at(t, j) * m0[t][i]);
                    }
                expectProductNear(M.t.at(j, i), want, absSum, n, "U^T A");
            }
        if (skip) {
            // The product takes its row usage from the triangular factor and keeps the column
            // usage that M had before.
            EXPECT_EQ(M.t.m.rowSkip, U.colSkip.data() + 1);
            EXPECT_EQ(M.t.m.colSkip, M.colSkip.data() + 1);
        }
        expectArenaAtEntry();
    }
}

// The type says skip but no vectors are attached, so there is nothing to walk. The kernels have to
// notice the null pointer before they write; those that return a bool then report false.
TEST_F(KelMatrixTest, SkipVariantsWithoutAColumnSkipVectorLeaveTheOutputAlone) {
    TestMatrix A(3, 3, kMatrixSkip);
    TestVector x(3);
    TestVector y(3);
    y[0] = kUntouched;
    matrixVectorMultiplySkip(&A.m, &x.v, &y.v);
    EXPECT_FALSE(matrixUnitTriangularVectorMultiplySkip(&A.m, &x.v, &y.v));
    matrixTriangularVectorMultiplySkip(&A.m, &x.v, &y.v);
    EXPECT_EQ(y[0], kUntouched);
    EXPECT_EQ(y.v.skip, nullptr);
    TestMatrix R(3, 3);
    R.at(0, 0) = kUntouched;
    matrixMatrixMultiplySkip(&A.m, &A.m, &R.m);
    matrixTriangularMatrixMultiplySkip(&A.m, &A.m, &R.m);
    EXPECT_FALSE(matrixUnitTriangularMatrixMultiplySkip(&A.m, &A.m, &R.m));
    EXPECT_EQ(R.at(0, 0), kUntouched);
    EXPECT_EQ(R.m.type, 0u);
}

// ---------------------------------------------------------------------------
// Transposes

TEST_F(KelMatrixTest, DenseTransposesAreExact) {
    const struct {
        int rows;
        int cols;
        std::uint32_t type;
        int flag;
    } cases[] = {{1, 6, 0, 0},  {6, 1, 0, 1}, {7, 13, 0, 0}, {13, 7, 0, 1}, {2, 3, 0, 0},
                 {5, 5, 0, 0},  {5, 5, 0, 1}, {6, 6, 2, 0},  {6, 6, 10, 1}, {6, 6, 6, 0},
                 {6, 6, 14, 1}, {4, 4, 3, 0}, {1, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rows << "x" << c.cols << " type " << c.type << " flag " << c.flag);
        TestMatrix m(c.rows, c.cols, c.type);
        m.m.transposed = c.flag;
        // The type describes the matrix and the flag says that the array holds its transpose. An
        // upper type with flag 1 therefore has its elements below the diagonal, and a lower type
        // with flag 1 has them above. That is why a transpose flips the flag and leaves the type
        // alone.
        const bool upperHeld = (c.type == 2 || c.type == 10) == (c.flag == 0);
        // Type 3 is left out, so its array is filled completely and every element has to move,
        // although the predicates count 3 as upper triangular.
        const bool triangular = c.type == 2 || c.type == 10 || c.type == 6 || c.type == 14;
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j) {
                const bool stored = !triangular || i == j || (upperHeld ? i < j : i > j);
                // Row and column can be read back from the value, and it is not 0 for any stored
                // element. The largest, 100 * 12 + 7 = 1207, is exact in float, so results can be
                // compared for equality.
                m.at(i, j) = stored ? static_cast<float>(100 * i + j + 1) : 0.0f;
            }
        const Dense before = m.array();
        matrixTranspose(&m.m);
        // Stops here if the shape is wrong, because the element checks below index the array by
        // the swapped dimensions.
        ASSERT_EQ(m.m.rows, c.cols);
        ASSERT_EQ(m.m.cols, c.rows);
        EXPECT_EQ(m.m.transposed, 1 - c.flag);
        EXPECT_EQ(m.m.type, c.type);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j) EXPECT_EQ(m.at(j, i), before[i][j]) << i << "," << j;
        matrixTranspose(&m.m);
        EXPECT_EQ(m.array(), before);
        EXPECT_EQ(m.m.transposed, c.flag);
        EXPECT_TRUE(m.buffer.intact());
    }
}

TEST_F(KelMatrixTest, SkipTransposesMoveTheUsedElements) {
    const std::vector<Use> use = {Use::Used, Use::Reduced, Use::Used, Use::Used, Use::Deficient, Use::Used};
    const std::vector<int> used = usedOf(use);
    const struct {
        std::uint32_t type;
        int flag;
    } cases[] = {{16, 0}, {16, 1}, {18, 0}, {26, 0}, {26, 1}, {22, 0}, {30, 0}, {30, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " flag " << c.flag);
        const bool lowerType = c.type == 22 || c.type == 30;
        const bool upperType = c.type == 18 || c.type == 26;
        // Upper types walk backward skip vectors, lower types forward ones
        // (their flag-1 forms turn the vector into the other form and back).
        std::vector<int> s = makeSkip(use, upperType);
        // One array serves rows and columns, which fits a square matrix whose two dimensions have
        // the same usage.
        TestMatrix m(6, 6, c.type);
        m.m.transposed = c.flag;
        m.m.rowSkip = s.data() + 1;
        m.m.colSkip = s.data() + 1;
        const bool upperHeld = (upperType && c.flag == 0) || (lowerType && c.flag == 1);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const bool bothUsed = use[i] == Use::Used && use[j] == Use::Used;
                const bool inTriangle = c.type == 16 || i == j || (upperHeld ? i < j : i > j);
                // Unused lines hold 0, so the full comparison below holds whether or not a kernel
                // touches them; it does show if a used element lands in such a line.
                m.at(i, j) = bothUsed && inTriangle ? static_cast<float>(100 * i + j + 1) : 0.0f;
            }
        const Dense before = m.array();
        const std::vector<int> s0 = s;
        matrixTranspose(&m.m);
        // A kernel may turn the shared skip vector round while it works, but the caller's array
        // has to be back in its original form on return, because other descriptors may point at
        // the same array.
        EXPECT_EQ(s, s0);
        EXPECT_EQ(m.m.transposed, 1 - c.flag);
        EXPECT_EQ(m.m.type, c.type);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) EXPECT_EQ(m.at(j, i), before[i][j]) << i << "," << j;
        matrixTranspose(&m.m);
        EXPECT_EQ(m.array(), before);
    }
}

// Only the two pointers change places; the arrays stay as they are. Unlike the square cases, this
// one fills the unused lines with values as well and expects them to move with the rest.
TEST_F(KelMatrixTest, RectangularSkipTransposeSwapsTheSkipVectors) {
    for (int flag : {0, 1}) {
        std::vector<int> rows = makeSkip({Use::Used, Use::Reduced, Use::Used}, false);
        std::vector<int> cols = makeSkip({Use::Used, Use::Used, Use::Deficient, Use::Used, Use::Used}, false);
        TestMatrix m(3, 5);
        matrixAttachSkipVectors(&m.m, rows.data(), cols.data());
        m.m.transposed = flag;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 5; ++j) m.at(i, j) = static_cast<float>(10 * i + j);
        const Dense before = m.array();
        matrixTranspose(&m.m);
        EXPECT_EQ(m.m.rows, 5);
        EXPECT_EQ(m.m.cols, 3);
        EXPECT_EQ(m.m.rowSkip, cols.data() + 1);
        EXPECT_EQ(m.m.colSkip, rows.data() + 1);
        EXPECT_EQ(m.m.transposed, 1 - flag);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 5; ++j) EXPECT_EQ(m.at(j, i), before[i][j]);
        expectArenaAtEntry();
    }
}

// ---------------------------------------------------------------------------
// U D U^T factorisation, reconstruction and solves

namespace {

// A symmetric positive definite P over the used indices (zero rows and
// columns elsewhere), held in a float array with backward skip vectors.
struct SymmetricCase {
    // Members are initialised in the order of their declaration, so n has to stay ahead of P and
    // D, which take their size from it, and skip is filled before the body attaches it. The small
    // dense matrix is spread over the used indices: with indices 1 and 3 used, its element (0, 1)
    // becomes P(1, 3).
    SymmetricCase(const std::vector<Use>& use_, std::mt19937& rng)
        : use(use_), n(static_cast<int>(use_.size())), P(n, n), D(n), skip(makeSkip(use_, true)) {
        const std::vector<int> used = usedOf(use);
        const Dense spd = kel::test::randomSpd(static_cast<int>(used.size()), rng);
        for (std::size_t a = 0; a < used.size(); ++a)
            for (std::size_t b = 0; b < used.size(); ++b)
                P.at(used[a], used[b]) = static_cast<float>(spd[a][b]);
        // The marker makes it visible which entries of D the factorisation writes. Entries of
        // reduced indices have to keep it.
        for (int i = 0; i < n; ++i) D[i] = -7.0f;
        matrixAttachSkipVectors(&P.m, skip.data(), skip.data());
        // The factorisation overwrites P, so the input is saved here for comparing the products
        // later.
        input = P.array();
    }
    std::vector<Use> use;
    int n;
    TestMatrix P;
    TestVector D;
    std::vector<int> skip;
    Dense input;
};

}  // namespace

// Factorises P, multiplies the factors out in double and compares with the input, then lets
// matrixUDLReconstruction do the same in place. For P = [[2, 1], [1, 4]] the factors are D(1) = 4,
// U(0,1) = 1 / 4 = 0.25 and D(0) = 2 - 0.25 * 1 = 1.75.
TEST_F(KelMatrixTest, FactorisationAndReconstructionUpTo96States) {
    std::mt19937 rng(1108);
    for (int n : {1, 2, 5, 17, 40, 96}) {
        for (int variant = 0; variant < 2; ++variant) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " variant " << variant);
            const std::vector<Use> use = variant == 0
                                             ? kel::test::allUsed(n)
                                             : randomUse(n, rng, n > 2 ? 0.15 : 0.0, n > 2 ? 0.15 : 0.0);
            const std::vector<int> used = usedOf(use);
            SymmetricCase c(use, rng);
            matrixUDLDecomposition(&c.P.m, &c.D.v);
            EXPECT_EQ(c.P.m.type, 26u);
            // The array holds U^T while the type names U, so U(i, k) has to be read at (k, i). In
            // the example of the test's comment, 0.25 would sit at (1, 0).
            EXPECT_EQ(c.P.m.transposed, 1);
            EXPECT_EQ(c.D.v.skip, c.P.m.colSkip);
            EXPECT_EQ(c.D.v.type, 16u);
            // U^T in the lower triangle, ones on the used diagonal, upper zero.
            Dense ud = denseZeros(n, n);
            // Sums U(i,k) D(k) U(j,k) over k. U is upper triangular, so a term counts only when k
            // is at least as large as both i and j.
            for (int k : used)
                for (int i : used)
                    for (int j : used)
                        if (i <= k && j <= k)
                            ud[i][j] += static_cast<double>(c.P.at(k, i)) * c.D[k] * c.P.at(k, j);
            EXPECT_LE(kel::test::worstCovarianceError(ud, c.input, used), 1e-4);
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) EXPECT_EQ(c.P.at(i, j), 0.0f);
                if (use[i] == Use::Used) {
                    EXPECT_EQ(c.P.at(i, i), 1.0f);
                }
                if (use[i] == Use::Deficient) {
                    // A deficient index stands for infinite variance: its D entry is +inf and its
                    // diagonal element 0. Code that uses D without the skip vector would carry
                    // that infinity into its sums.
                    EXPECT_EQ(c.D[i], kInf);
                    EXPECT_EQ(c.P.at(i, i), 0.0f);
                }
                if (use[i] == Use::Reduced) {
                    EXPECT_EQ(c.D[i], -7.0f);  // left as it was
                }
            }
            // Reconstruction with the skip vectors in forward form.
            const std::vector<int> forward = makeSkip(use, false);
            // The factorisation works with the backward form and the reconstruction with the
            // forward one. Copying into the existing storage matters: P and D hold pointers into
            // c.skip, and replacing the vector could leave them pointing at freed memory.
            std::copy(forward.begin(), forward.end(), c.skip.begin());
            EXPECT_TRUE(matrixUDLReconstruction(&c.P.m, &c.D.v));
            EXPECT_EQ(c.P.m.type, 16u);
            EXPECT_LE(kel::test::worstCovarianceError(c.P.array(), c.input, used), 1e-4);
            for (int i = 0; i < n; ++i) {
                if (use[i] == Use::Deficient) {
                    // The reconstruction puts the infinite variance back on the diagonal, so a
                    // deficient state can be told from a reduced one without looking at the skip
                    // vector.
                    EXPECT_EQ(c.P.at(i, i), kInf);
                }
            }
            expectArenaAtEntry();
        }
    }
}

TEST_F(KelMatrixTest, DenseReconstructionAndDiagonalFactorisation) {
    std::mt19937 rng(1109);
    SymmetricCase c(kel::test::allUsed(12), rng);
    matrixUDLDecomposition(&c.P.m, &c.D.v);
    // The factorisation leaves type 26, which would select the skip kernel. Setting the type to 10
    // picks the dense one although the skip pointers are still attached; that is valid here
    // because every index is used.
    c.P.m.type = kMatrixUnitUpper;  // the dense kernel
    EXPECT_TRUE(matrixUDLReconstruction(&c.P.m, &c.D.v));
    EXPECT_EQ(c.P.m.type, 0u);
    EXPECT_LE(kel::test::worstCovarianceError(c.P.array(), c.input, usedOf(c.use)), 1e-4);

    // A diagonal P gives U = identity and D = the diagonal.
    TestMatrix P(4, 4);
    TestVector D(4);
    std::vector<int> s = makeSkip(kel::test::allUsed(4), true);
    for (int i = 0; i < 4; ++i) P.at(i, i) = static_cast<float>(i + 2);
    matrixAttachSkipVectors(&P.m, s.data(), s.data());
    matrixUDLDecomposition(&P.m, &D.v);
    for (int i = 0; i < 4; ++i) {
        // Equality is exact: with no off-diagonal elements nothing is subtracted from the diagonal
        // 2, 3, 4, 5, so no rounding takes place.
        EXPECT_EQ(D[i], static_cast<float>(i + 2));
        for (int j = 0; j < 4; ++j) EXPECT_EQ(P.at(i, j), i == j ? 1.0f : 0.0f);
    }
    // Without a column skip vector nothing happens.
    TestMatrix Q(2, 2);
    Q.at(0, 0) = 3.0f;
    matrixUDLDecomposition(&Q.m, &D.v);
    EXPECT_EQ(Q.at(0, 0), 3.0f);
    EXPECT_EQ(Q.m.type, 0u);
}

// Both solves replace the right-hand side by the solution, so B and C are filled afresh for each
// flag. Usage of rows and of right-hand sides is chosen separately, and results are compared only
// where both are used.
TEST_F(KelMatrixTest, UnitTriangularSolvesMatchTheDenseSolve) {
    std::mt19937 rng(1110);
    for (int round = 0; round < 12; ++round) {
        const int n = 3 + round * 3;
        const int k = 1 + round % 4;
        SCOPED_TRACE(::testing::Message() << "n " << n);
        const std::vector<Use> use = randomUse(n, rng, 0.15, 0.15);
        const std::vector<Use> cUse = randomUse(k, rng, 0.0, 0.3);
        const std::vector<int> used = usedOf(use);
        // U unit upper over the used indices, held as itself (flag 0) and as
        // its transpose (flag 1).
        Dense u = denseZeros(n, n);
        std::uniform_real_distribution<double> e(-0.3, 0.3);
        // Rows and columns of unused indices stay 0, including the diagonal. Off-diagonal values
        // go through float so that the double reference starts from exactly what the float array
        // will hold.
        for (int i : used)
            for (int j : used) u[i][j] = i == j ? 1.0 : (i < j ? static_cast<float>(e(rng)) : 0.0);
        Dense b = denseZeros(n, k);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < k; ++j) b[i][j] = static_cast<float>(e(rng));
        // Reference: X = U^-1 B over the used rows.
        Dense uu = denseZeros(static_cast<int>(used.size()), static_cast<int>(used.size()));
        // Packs the used indices together before inverting, since the full matrix has zero rows
        // and could not be inverted. With indices 0, 2 and 3 used, uu[1][2] is u[2][3].
        for (std::size_t i = 0; i < used.size(); ++i)
            for (std::size_t j = 0; j < used.size(); ++j) uu[i][j] = u[used[i]][used[j]];
        const Dense inv = kel::test::denseInverse(uu);
        for (int flag : {0, 1}) {
            std::vector<int> s = makeSkip(use, true);
            std::vector<int> cs = makeSkip(cUse, true);
            TestMatrix U(n, n, kMatrixUnitUpperSkip);
            // For flag 1 the array holds the transpose, but the system solved is the same, so both
            // flags are held to the same reference.
            U.fill(flag == 0 ? u : kel::test::denseTranspose(u));
            U.m.transposed = flag;
            matrixAttachSkipVectors(&U.m, s.data(), s.data());
            TestMatrix B(n, k);
            B.fill(b);
            matrixAttachSkipVectors(&B.m, s.data(), cs.data());
            matrixSolveUnitUpperTriangular(&U.m, &B.m);
            for (int j = 0; j < k; ++j) {
                if (cUse[j] != Use::Used) continue;
                for (std::size_t i = 0; i < used.size(); ++i) {
                    double want = 0.0;
                    for (std::size_t t = 0; t < used.size(); ++t)
                        want += inv[i][t] * static_cast<float>(b[used[t]][j]);
                    // The tolerance is 1e-4 up to a magnitude of 1 and relative beyond that: for
                    // want = 50 it is 5e-3.
                    EXPECT_NEAR(B.at(used[i], j), want, 1e-4 * std::max(1.0, std::fabs(want))) << flag;
                }
            }
            // Unit lower: L = U^T, forward skip vectors.
            std::vector<int> fs = makeSkip(use, false);
            // The upper solve starts at the last unknown and needs backward vectors; the lower one
            // starts at the first and needs forward vectors, for the right-hand sides as well.
            std::vector<int> fcs = makeSkip(cUse, false);
            TestMatrix L(n, n, kMatrixUnitLowerSkip);
            L.fill(flag == 0 ? kel::test::denseTranspose(u) : u);
            L.m.transposed = flag;
            matrixAttachSkipVectors(&L.m, fs.data(), fs.data());
            TestMatrix C(n, k);
            C.fill(b);
            matrixAttachSkipVectors(&C.m, fs.data(), fcs.data());
            matrixSolveUnitLowerTriangular(&L.m, &C.m);
            // L is U^T, so its inverse is the transpose of U's inverse, and the reference needs no
            // second inversion.
            const Dense invT = kel::test::denseTranspose(inv);
            for (int j = 0; j < k; ++j) {
                if (cUse[j] != Use::Used) continue;
                for (std::size_t i = 0; i < used.size(); ++i) {
                    double want = 0.0;
                    for (std::size_t t = 0; t < used.size(); ++t)
                        want += invT[i][t] * static_cast<float>(b[used[t]][j]);
                    EXPECT_NEAR(C.at(used[i], j), want, 1e-4 * std::max(1.0, std::fabs(want))) << flag;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Arena exhaustion: each allocation of each operation fails in turn; the
// output stays as it was and the arena's used is back at its entry value.

TEST_F(KelMatrixTest, OperationsLeaveTheirOutputAloneWhenAnAllocationFails) {
    std::mt19937 rng(1111);
    const std::vector<Use> use = {Use::Used, Use::Reduced, Use::Used, Use::Used, Use::Deficient, Use::Used};
    const int n = static_cast<int>(use.size());
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything. The
        // result says whether the operation finished.
        bool (*run)(TestMatrix& a, TestMatrix& b, TestVector& x);
        bool outputIsMatrix;  // b, else x
    };
    const Case cases[] = {
        {"matrixUnitTriangularVectorMultiply",
         [](TestMatrix& a, TestMatrix&, TestVector& x) {
             return matrixUnitTriangularVectorMultiply(&a.m, &x.v, &x.v);
         },
         false},
        {"matrixUnitTriangularVectorMultiplyNZ",
         [](TestMatrix& a, TestMatrix&, TestVector& x) {
             return matrixUnitTriangularVectorMultiplyNZ(&a.m, &x.v, &x.v);
         },
         false},
        {"matrixUnitTriangularMatrixMultiply",
         [](TestMatrix& a, TestMatrix& b, TestVector&) {
             // b is both factor and output, so a kernel that wrote part of its result before a
             // failed allocation would change the payload compared below.
             return matrixUnitTriangularMatrixMultiply(&b.m, &a.m, &b.m);
         },
         true},
        {"matrixTransposeRectangularSkip",
         [](TestMatrix&, TestMatrix& b, TestVector&) {
             b.m.cols = 3;  // 6 x 3 view of the array
             b.m.type = kMatrixSkip;
             matrixTranspose(&b.m);
             // matrixTranspose has no result used here, so success is read from the shape: 6 x 3
             // becomes 3 x 6, and a failed call leaves rows at 6.
             return b.m.rows == 3;
         },
         true},
        {"matrixUDLReconstructionSkip",
         [](TestMatrix&, TestMatrix& b, TestVector& x) { return matrixUDLReconstruction(&b.m, &x.v); }, true},
        {"matrixUDLReconstruction",
         [](TestMatrix&, TestMatrix& b, TestVector& x) {
             b.m.type = kMatrixUnitUpper;
             return matrixUDLReconstruction(&b.m, &x.v);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t allocations = 0;
        // The bound is found on the way. Pass 0 lets every allocation succeed and records how many
        // there were; with two of them the loop goes on to passes 1 and 2, failing the first and
        // then the second.
        for (std::uint32_t failAt = 0; failAt <= allocations; ++failAt) {
            // The forward form is the one the reconstruction needs. Everything is rebuilt in each
            // pass, because the successful run changes its operands and some cases change the
            // descriptor too.
            std::vector<int> s = makeSkip(use, false);
            TestMatrix a(n, n, kMatrixUnitUpperSkip);
            TestMatrix b(n, n, kMatrixUnitUpperSkip);
            TestVector x(n, kVectorSkip);
            randomFill(a, rng);
            randomFill(b, rng);
            randomFill(x, rng);
            matrixAttachSkipVectors(&a.m, s.data(), s.data());
            matrixAttachSkipVectors(&b.m, s.data(), s.data());
            x.v.skip = s.data() + 1;
            const std::vector<float> before = c.outputIsMatrix ? b.buffer.payload() : x.buffer.payload();
            // Armed after the operands are set up, right before the call, so that the count covers
            // the allocations of the operation itself.
            kelstFailAllocationForTests(failAt);
            const bool done = c.run(a, b, x);
            if (failAt == 0) {
                allocations = kelstAllocationCountForTests();
                EXPECT_TRUE(done);
                // With no allocation counted the loop would end after pass 0 and the case would
                // test no failure at all.
                EXPECT_GE(allocations, 1u);
            } else {
                EXPECT_FALSE(done) << "allocation " << failAt;
                // Compares the whole payload and not just the used elements, so a partial write
                // anywhere in the output is noticed. The values are random and need not form a
                // proper factor, since no result is checked against a reference.
                EXPECT_EQ(c.outputIsMatrix ? b.buffer.payload() : x.buffer.payload(), before) << failAt;
            }
            EXPECT_TRUE(a.buffer.intact() && b.buffer.intact() && x.buffer.intact());
            expectArenaAtEntry();
        }
    }
    // Switches the forced failure off again, so that a test running later in the same process gets
    // its allocations.
    kelstFailAllocationForTests(0);
}
