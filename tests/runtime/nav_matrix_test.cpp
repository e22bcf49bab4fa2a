// Row-pointer matrices and LDL routines: layout, the small worked cases, and
// the factorisations on random symmetric positive definite matrices against a
// dense reference written here (Cholesky / Gauss-Jordan in plain double).
#include "engine/runtime/nav_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// Counters shared by the hook and the tests. They are globals because the hook is a plain function
// with no object to carry state; they add up within a test, so later checks in one test expect the
// running total.
int g_errorLines = 0;
int g_assertions = 0;
// Messages of other levels are ignored here; tests look those up by text in the trace history.
void countingHook(int level) {
    if (level == KEL_LEVEL_ERROR) ++g_errorLines;
    if (level == KEL_LEVEL_ASSERT) ++g_assertions;
}

using kel::test::historyContains;

class NavMatrixTest : public ::testing::Test {
protected:
    // The counters are cleared last, so anything the hook counted during the set-up does not leak
    // into the test. env_ is a member and therefore already constructed when this runs, and it
    // lives until the test is over.
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countingHook);
        g_errorLines = 0;
        g_assertions = 0;
    }
    kel::test::ScopedUserEnv env_;
};

using kel::test::Dense;
using kel::test::denseInverse;
using kel::test::randomSpd;

// Shifts the 0-based reference to the 1-based matrix and fills both triangles; row 0 and column 0
// are not written. NavMatrix is a pointer to the row pointers, so passing it by value still writes
// into the caller's block.
void load(const Dense& a, NavMatrix m) {
    const int n = static_cast<int>(a.size());
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) m[i][j] = a[i - 1][j - 1];
}

TEST_F(NavMatrixTest, Init5x5LaysRowsOutContiguously) {
    auto block = std::make_unique<NavMatrixBlock5x5>();
    // Element [r][c] lies at data[(r - 1) * 5 + c], so [1][0] is data[0] and [5][5] is data[25].
    // Row 0 has no storage. Column 0 of a row shares its slot with the last column of the row
    // before, so writing m[2][0] changes m[1][5].
    NavMatrix m = NavMatrix_init5x5(block.get());
    EXPECT_EQ(m, block->rows);
    EXPECT_EQ(m[0], nullptr);
    EXPECT_EQ(&m[2][1] - &m[1][1], 5);
    EXPECT_EQ(&m[2][0], &m[1][5]);
    EXPECT_EQ(&m[1][0], &block->data[0]);
    EXPECT_EQ(&m[5][5], &block->data[25]);
    // Data starts on an 8-byte boundary right after the padded pointer array.
    EXPECT_EQ(reinterpret_cast<char*>(block->data) - reinterpret_cast<char*>(block->rows), 6 * 8);
}

// The last index equals rows times columns, for example 799 * 35 + 35 = 28000 for 800x35, so each
// data array needs one element more than the product. The blocks are on the heap because the
// larger ones are big: 28001 doubles are about 224 KB.
TEST_F(NavMatrixTest, EveryCapacityAddressesItsLastElementInsideTheBlock) {
    auto b80 = std::make_unique<NavMatrixBlock80x80>();
    auto b800 = std::make_unique<NavMatrixBlock800x35>();
    auto b160 = std::make_unique<NavMatrixBlock160x160>();
    auto b35 = std::make_unique<NavMatrixBlock35x35>();
    auto b3 = std::make_unique<NavMatrixBlock3x3>();
    EXPECT_EQ(&NavMatrix_init80x80(b80.get())[80][80], &b80->data[6400]);
    EXPECT_EQ(&NavMatrix_init800x35(b800.get())[800][35], &b800->data[28000]);
    EXPECT_EQ(&NavMatrix_init160x160(b160.get())[160][160], &b160->data[25600]);
    EXPECT_EQ(&NavMatrix_init35x35(b35.get())[35][35], &b35->data[1225]);
    EXPECT_EQ(&NavMatrix_init3x3(b3.get())[3][3], &b3->data[9]);
    EXPECT_EQ(sizeof(b800->rows) / sizeof(double*), 802u);  // 801 is odd: one spare slot
    // Rows 0 to 35 need 36 pointers, already an even number, so no slot is added.
    EXPECT_EQ(sizeof(b35->rows) / sizeof(double*), 36u);
}

TEST_F(NavMatrixTest, ZeroMatrixClearsOnlyTheRequestedCorner) {
    auto block = std::make_unique<NavMatrixBlock80x80>();
    NavMatrix m = NavMatrix_init80x80(block.get());
    // A non-zero background makes both a missed element and a write beyond the 3 x 3 corner
    // visible.
    for (double& v : block->data) v = 7.0;
    Math_zeroMatrix(m, 3, 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(m[i][j], 0.0);
    // Column 0 of the first row is data[0], unused by 1-based code, and is cleared as well.
    EXPECT_EQ(m[1][0], 0.0);
    EXPECT_EQ(m[1][4], 7.0);
    EXPECT_EQ(m[4][1], 7.0);

    double v[6] = {1, 2, 3, 4, 5, 6};
    // The length is the last index cleared, not an element count from 0: v[4] becomes 0 and v[5]
    // keeps its 6.
    Math_zeroVector(v, 4);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 6.0);
}

TEST_F(NavMatrixTest, CopyHelpers) {
    NavMatrixBlock3x3 b1, b2;
    NavMatrix a = NavMatrix_init3x3(&b1);
    NavMatrix c = NavMatrix_init3x3(&b2);
    // The destination starts at zero so that c[3][3] can show that a copy of size 2 leaves the
    // third row and column alone.
    Math_zeroMatrix(c, 3, 3);
    // clang-format off
    a[1][1] = 1; a[1][2] = 2; a[1][3] = 3;
    a[2][1] = 0; a[2][2] = 4; a[2][3] = 5;
    a[3][1] = 0; a[3][2] = 0; a[3][3] = 6;
    // clang-format on
    Math_copyUpperToLower(a, 3);
    EXPECT_EQ(a[2][1], 2);
    EXPECT_EQ(a[3][1], 3);
    EXPECT_EQ(a[3][2], 5);
    // The arguments are size, source, destination. The source has been mirrored by now, which is
    // why c[2][1] is 2 and not 0.
    NavMatrix_copySquare(2, a, c);
    EXPECT_EQ(c[2][1], 2);
    EXPECT_EQ(c[3][3], 0);
}

TEST_F(NavMatrixTest, LdltOfTwoByTwo) {
    NavMatrixBlock5x5 b;
    NavMatrix a = NavMatrix_init5x5(&b);
    a[1][1] = 4;
    a[1][2] = 2;
    a[2][1] = 99;
    a[2][2] = 3;  // the lower triangle is not read
    double d[6] = {};
    // D(1) = 4, L(2,1) = 2 / 4 = 0.5 and D(2) = 3 - 0.5 * 0.5 * 4 = 2. L replaces the lower
    // triangle and the diagonal of a in place, so the 99 turns into 0.5. The result 1 means
    // success.
    EXPECT_EQ(Math_matrixLDLtDecomposition(a, 2, d), 1);
    EXPECT_DOUBLE_EQ(d[1], 4.0);
    EXPECT_DOUBLE_EQ(d[2], 2.0);
    EXPECT_DOUBLE_EQ(a[2][1], 0.5);
    EXPECT_EQ(a[1][1], 1.0);
    EXPECT_EQ(a[2][2], 1.0);
    EXPECT_EQ(a[1][2], 2.0);  // strict upper triangle unchanged
}

// Three ways to be refused, all with result 0. In the first, D(2) = 1 - 2 * 2 = -3 is negative and
// logs an error line. In the second the pivot is positive but tiny, and in the third it is 2
// beside a largest pivot of 1e17; these two leave only a trace line.
TEST_F(NavMatrixTest, LdltFailures) {
    struct Case {
        double a11, a12, a22;
        double d2;  // expected D(2); NaN when not checked
        int errorLines;
        const char* line;
    } cases[] = {
        {1, 2, 1, -3.0, 1, "diag[2]=          -3 (<= -0)"},
        {1, 0, 1e-17, 1e-17, 0, "diag[2]=      +1e-17 (<=0)"},
        {1e17, 0, 2, 2.0, 0, "sing mat 2 maxdiag 1e+17 mindiag 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // SetUp runs once per test, not per case, so the count has to be restarted here.
        g_errorLines = 0;
        NavMatrixBlock3x3 b;
        NavMatrix a = NavMatrix_init3x3(&b);
        a[1][1] = c.a11;
        a[1][2] = c.a12;
        a[2][2] = c.a22;
        double d[4] = {};
        EXPECT_EQ(Math_matrixLDLtDecomposition(a, 2, d), 0);
        EXPECT_DOUBLE_EQ(d[2], c.d2);
        EXPECT_EQ(g_errorLines, c.errorLines);
        EXPECT_TRUE(historyContains(c.line));
    }
    EXPECT_TRUE(historyContains("Non-positive mat: size 2"));
}

TEST_F(NavMatrixTest, InverseOfTwoByTwo) {
    NavMatrixBlock5x5 b1, b2;
    NavMatrix a = NavMatrix_init5x5(&b1);
    NavMatrix out = NavMatrix_init5x5(&b2);
    a[1][1] = 4;
    a[1][2] = 2;
    a[2][2] = 3;
    // A leftover value below the diagonal, to show that the inverse overwrites the lower triangle
    // with 0 instead of skipping it.
    out[2][1] = 5.0;
    EXPECT_EQ(Math_invertSymmetricMatrix(a, 2, out), 1);
    // The determinant is 4 * 3 - 2 * 2 = 8, so the inverse is [[3, -2], [-2, 4]] / 8. Only its
    // upper half is delivered.
    EXPECT_DOUBLE_EQ(out[1][1], 0.375);
    EXPECT_DOUBLE_EQ(out[1][2], -0.25);
    EXPECT_DOUBLE_EQ(out[2][2], 0.5);
    EXPECT_EQ(out[2][1], 0.0);
}

TEST_F(NavMatrixTest, InverseOfIndefiniteMatrixFailsWithClearedOutput) {
    NavMatrixBlock5x5 b1, b2;
    NavMatrix a = NavMatrix_init5x5(&b1);
    NavMatrix out = NavMatrix_init5x5(&b2);
    a[1][1] = 1;
    a[1][2] = 2;
    a[2][2] = 1;
    // Filled with 9 so that the zeros checked below must come from the failing call; a caller that
    // overlooks the result 0 finds no stale inverse.
    out[1][1] = out[1][2] = out[2][2] = 9.0;
    EXPECT_EQ(Math_invertSymmetricMatrix(a, 2, out), 0);
    EXPECT_EQ(out[1][1], 0.0);
    EXPECT_EQ(out[1][2], 0.0);
    EXPECT_EQ(out[2][2], 0.0);
}

TEST_F(NavMatrixTest, LtdlOfTwoByTwo) {
    NavMatrixBlock5x5 b1, b2;
    NavMatrix a = NavMatrix_init5x5(&b1);
    NavMatrix l = NavMatrix_init5x5(&b2);
    a[1][1] = 4;
    a[1][2] = 2;
    a[2][2] = 3;
    double d[6] = {};
    // This factorisation starts from the last row: d(2) = 3, l(2,1) = 2 / 3, then d(1) = 4 -
    // (2/3)^2 * 3 = 8/3. L goes to a separate matrix. Success is 0 here, while
    // Math_matrixLDLtDecomposition reports success as 1.
    EXPECT_EQ(Math_LtDLDecomposition(a, 2, d, l), 0);
    EXPECT_DOUBLE_EQ(d[2], 3.0);
    EXPECT_DOUBLE_EQ(l[2][1], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(d[1], 8.0 / 3.0);
    EXPECT_DOUBLE_EQ(l[1][1], 1.0);
    EXPECT_DOUBLE_EQ(l[2][2], 1.0);
}

// The non-zero codes tell the failures apart: 1 for a pivot that is not positive, 2 for a smallest
// pivot negligible beside the largest, here 2 against 1e17.
TEST_F(NavMatrixTest, LtdlResultCodes) {
    NavMatrixBlock5x5 b1, b2;
    NavMatrix a = NavMatrix_init5x5(&b1);
    NavMatrix l = NavMatrix_init5x5(&b2);
    double d[6] = {};
    a[1][1] = 1;
    a[1][2] = 0;
    a[2][2] = -1;
    EXPECT_EQ(Math_LtDLDecomposition(a, 2, d, l), 1);
    EXPECT_TRUE(historyContains("Non-positive mat: size 2"));
    a[1][1] = 1e17;
    a[1][2] = 0;
    a[2][2] = 2;
    EXPECT_EQ(Math_LtDLDecomposition(a, 2, d, l), 2);
    EXPECT_TRUE(historyContains("sing mat 2 maxdiag 1e+17 mindiag 2"));
}

TEST_F(NavMatrixTest, MultiLtDLWritesUpperTriangleOnly) {
    NavMatrixBlock3x3 b1, b2;
    NavMatrix l = NavMatrix_init3x3(&b1);
    NavMatrix out = NavMatrix_init3x3(&b2);
    l[1][1] = 1;
    l[2][1] = 2;
    l[2][2] = 1;
    l[3][1] = 3;
    l[3][2] = 4;
    l[3][3] = 1;
    double d[4] = {0, 1, 2, 3};
    // A leftover that the product must replace with 0, since the lower triangle is cleared and not
    // mirrored.
    out[3][1] = 8.0;
    Math_multiLtDL(l, d, 3, out);
    // L^T D L by hand: rows of L^T D = (1, 4, 9), (0, 2, 12), (0, 0, 3)
    EXPECT_DOUBLE_EQ(out[1][1], 1 + 8 + 27);
    EXPECT_DOUBLE_EQ(out[1][2], 4 + 36);
    EXPECT_DOUBLE_EQ(out[1][3], 9);
    EXPECT_DOUBLE_EQ(out[2][2], 2 + 48);
    EXPECT_DOUBLE_EQ(out[2][3], 12);
    EXPECT_DOUBLE_EQ(out[3][3], 3);
    EXPECT_EQ(out[3][1], 0.0);
}

TEST_F(NavMatrixTest, RandomSpdMatricesAgainstDenseReference) {
    // A fixed seed repeats the same matrices from run to run, so a failure can be reproduced.
    std::mt19937 rng(20260312);
    auto ba = std::make_unique<NavMatrixBlock35x35>();
    auto bo = std::make_unique<NavMatrixBlock35x35>();
    auto bl = std::make_unique<NavMatrixBlock35x35>();
    NavMatrix a = NavMatrix_init35x35(ba.get());
    NavMatrix out = NavMatrix_init35x35(bo.get());
    NavMatrix l = NavMatrix_init35x35(bl.get());
    // The sizes stop at 34 because Math_invertSymmetricMatrix refuses 35, even though the blocks
    // have room for it.
    for (int n : {1, 2, 3, 5, 8, 13, 21, 30, 34}) {
        SCOPED_TRACE(n);
        const Dense ref = randomSpd(n, rng);
        const Dense inv = denseInverse(ref);
        // The largest magnitude in the reference inverse. The tolerances below scale with it,
        // because the inverse of a badly conditioned matrix has large entries and an absolute
        // limit would be too strict.
        double scale = 0.0;
        for (const auto& row : inv)
            for (double v : row) scale = std::max(scale, std::fabs(v));

        // Inverse: upper triangle matches, lower stays 0.
        load(ref, a);
        ASSERT_EQ(Math_invertSymmetricMatrix(a, n, out), 1);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                if (j >= i)
                    EXPECT_NEAR(out[i][j], inv[i - 1][j - 1], 1e-9 * scale);
                else
                    EXPECT_EQ(out[i][j], 0.0);
            }

        // Solve: x = A^-1 b.
        load(ref, a);
        double d[36] = {};
        // The matrix was loaded afresh just before, since the factorisation writes L into it.
        // ASSERT stops the test on failure, as a solve with incomplete factors would say nothing.
        ASSERT_EQ(Math_matrixLDLtDecomposition(a, n, d), 1);
        double b[36] = {};
        double x[36] = {};
        std::uniform_real_distribution<double> u(-10.0, 10.0);
        for (int i = 1; i <= n; ++i) b[i] = u(rng);
        // Takes the factored a together with d, not the original matrix, so it has to follow a
        // successful decomposition.
        Math_solveLDLt(a, n, d, b, x);
        for (int i = 0; i < n; ++i) {
            double expect = 0.0;
            for (int j = 0; j < n; ++j) expect += inv[i][j] * b[j + 1];
            // Each entry sums n products of an inverse element, at most scale, and a right-hand
            // side of at most 10, hence the factor 10 * n.
            EXPECT_NEAR(x[i + 1], expect, 1e-9 * scale * 10.0 * n);
        }

        // L^T D L reproduces A; L is unit lower triangular.
        load(ref, a);
        // Removes the factor left in the shared block by the previous size.
        Math_zeroMatrix(l, n, n);
        double dl[36] = {};
        ASSERT_EQ(Math_LtDLDecomposition(a, n, dl, l), 0);
        for (int i = 1; i <= n; ++i) {
            EXPECT_DOUBLE_EQ(l[i][i], 1.0);
            for (int j = 1; j <= n; ++j) {
                double s = 0.0;
                // Element (i, j) of L^T D L is the sum over k of l[k][i] * d[k] * l[k][j]. L is
                // zero above its diagonal, so terms with k below max(i, j) vanish and the loop
                // starts there.
                for (int k = std::max(i, j); k <= n; ++k) s += l[k][i] * dl[k] * l[k][j];
                EXPECT_NEAR(s, ref[i - 1][j - 1], 1e-10 * n);
            }
        }
    }
}

TEST_F(NavMatrixTest, InverseRefusesSizesAboveItsWorkVector) {
    auto ba = std::make_unique<NavMatrixBlock80x80>();
    auto bo = std::make_unique<NavMatrixBlock80x80>();
    NavMatrix a = NavMatrix_init80x80(ba.get());
    NavMatrix out = NavMatrix_init80x80(bo.get());
    Math_zeroMatrix(a, 40, 40);
    // Twice the identity is easily invertible, so the size is the only ground for refusing it.
    for (int i = 1; i <= 40; ++i) a[i][i] = 2.0;
    EXPECT_EQ(Math_invertSymmetricMatrix(a, 35, out), 0);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_TRUE(historyContains("Size 35 too big"));
    // A factorisation would have left a 1 on the diagonal, so the 2 shows that the refusal comes
    // before any work on a.
    EXPECT_EQ(a[35][35], 2.0);  // nothing was factorised
}

TEST_F(NavMatrixTest, QuadraticForm) {
    NavMatrixBlock5x5 b;
    NavMatrix a = NavMatrix_init5x5(&b);
    Math_zeroMatrix(a, 5, 5);
    // A = [[2,1,0,0],[1,3,0,0],[0,0,4,1],[0,0,1,5]], x = (1,2,3,4)
    a[1][1] = 2;
    a[1][2] = 1;
    a[2][1] = 1;
    a[2][2] = 3;
    a[3][3] = 4;
    a[3][4] = 1;
    a[4][3] = 1;
    a[4][4] = 5;
    const double x[6] = {0, 1, 2, 3, 4, 5};
    // x^T A x = 2 + 2*2 + 3*4 + 4*9 + 2*12 + 5*16 = 158
    EXPECT_DOUBLE_EQ(Math_multiXtAX(a, 4, 4, x, 4), 158.0);
    EXPECT_EQ(g_assertions, 0);
    // The sizes agree with each other and the fifth row and column were zeroed above, so only the
    // limit of 4 can reject this call. UNKNOWN_VALUE marks the failure, and the process carries on
    // after the assertion.
    EXPECT_EQ(Math_multiXtAX(a, 5, 5, x, 5), UNKNOWN_VALUE);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_TRUE(historyContains("too large matrix sizes: nRowx=5 <= 4"));
    // Within the limit, but 3 columns do not match the 4 elements of x. The assertion count is now
    // 2 because it is not reset in between.
    EXPECT_EQ(Math_multiXtAX(a, 4, 3, x, 4), UNKNOWN_VALUE);
    EXPECT_EQ(g_assertions, 2);
    EXPECT_TRUE(historyContains("incompatible matrix sizes 3 4"));
}

TEST_F(NavMatrixTest, Products) {
    NavMatrixBlock5x5 b1, b2, b3;
    NavMatrix a = NavMatrix_init5x5(&b1);
    NavMatrix b = NavMatrix_init5x5(&b2);
    NavMatrix out = NavMatrix_init5x5(&b3);
    // A (3 x 2) = [[1,2],[3,4],[5,6]]; B (3 x 1) = [1,1,1]^T: A^T B = (9, 12)
    a[1][1] = 1;
    a[1][2] = 2;
    a[2][1] = 3;
    a[2][2] = 4;
    a[3][1] = 5;
    a[3][2] = 6;
    b[1][1] = 1;
    b[2][1] = 1;
    b[3][1] = 1;
    Math_multiAtB(a, 3, 2, b, 3, 1, out);
    EXPECT_DOUBLE_EQ(out[1][1], 9);
    EXPECT_DOUBLE_EQ(out[2][1], 12);
    // Clears the 9 of the first product, so that the check after the mismatched call, 3 rows
    // against 2, can tell whether a product was stored again.
    out[1][1] = 0;
    Math_multiAtB(a, 3, 2, b, 2, 1, out);
    EXPECT_EQ(g_assertions, 1);
    EXPECT_EQ(out[1][1], 0.0);

    // A B A^T with B = [[2,1],[1,3]]: row e of A B is (2a1 + a2, a1 + 3a2)
    b[1][1] = 2;
    b[1][2] = 1;
    b[2][1] = 1;
    b[2][2] = 3;
    Math_multiABAtforBsymmetricAsparse(a, 3, 2, b, 2, 2, out);
    const double rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double* r = rows[i];
            const double* s = rows[j];
            // Row i of A B times row j of A. For i = 0 and j = 1 that is (2 + 2) * 3 + (1 + 6) * 4
            // = 40.
            const double expect = (2 * r[0] + r[1]) * s[0] + (r[0] + 3 * r[1]) * s[1];
            EXPECT_DOUBLE_EQ(out[i + 1][j + 1], expect);
        }
    // B is declared 2 x 3 here, and the product needs a square B, so the call ends in the second
    // assertion of this test.
    Math_multiABAtforBsymmetricAsparse(a, 3, 2, b, 2, 3, out);
    EXPECT_EQ(g_assertions, 2);
    EXPECT_TRUE(historyContains("incompatible matrix sizes 2 2"));
}

}  // namespace
