// Row-pointer matrices of doubles with a fixed capacity, indexed from 1 like
// the formulas of the navigation literature, and the LDL^T / L^T D L
// factorisations, inverses and small products the filters, the orbit fit and
// the output post-processing build on. Every routine works on caller-owned
// storage and allocates nothing.
//
// Layout of one block of capacity R x C:
//   rows[0] = null, rows[1..R] = row pointers, one spare slot when R + 1 is odd;
//   data[0] = leading slot, then R x C doubles row after row.
// rows[i] points at the double just before the first element of row i, so
// element (i, j) is m[i][j] for i = 1..R, j = 1..C.
//
// Vectors are plain double arrays indexed 1..n (element 0 is not part of the
// vector).
#pragma once

#include <cstdint>

using NavMatrix = double**;

template <int R, int C>
struct NavMatrixBlock {
    static constexpr int kRows = R;
    static constexpr int kCols = C;
    static constexpr int kPointerSlots = ((R + 1) % 2 == 1) ? R + 2 : R + 1;
    double* rows[kPointerSlots];
    double data[1 + R * C];
};

using NavMatrixBlock80x80 = NavMatrixBlock<80, 80>;
using NavMatrixBlock800x35 = NavMatrixBlock<800, 35>;
using NavMatrixBlock160x160 = NavMatrixBlock<160, 160>;
using NavMatrixBlock5x5 = NavMatrixBlock<5, 5>;
using NavMatrixBlock35x35 = NavMatrixBlock<35, 35>;
using NavMatrixBlock3x3 = NavMatrixBlock<3, 3>;

static_assert(sizeof(NavMatrixBlock5x5) == (6 + 1 + 25) * 8, "5x5 block layout");
static_assert(sizeof(NavMatrixBlock3x3) == (4 + 1 + 9) * 8, "3x3 block layout");
static_assert(sizeof(NavMatrixBlock80x80) == (82 + 1 + 6400) * 8, "80x80 block layout");

// Set-up: writes the row pointers of the block and returns the matrix.
NavMatrix NavMatrix_init80x80(NavMatrixBlock80x80* block);
NavMatrix NavMatrix_init800x35(NavMatrixBlock800x35* block);
NavMatrix NavMatrix_init160x160(NavMatrixBlock160x160* block);
NavMatrix NavMatrix_init5x5(NavMatrixBlock5x5* block);
NavMatrix NavMatrix_init35x35(NavMatrixBlock35x35* block);
NavMatrix NavMatrix_init3x3(NavMatrixBlock3x3* block);

// Copies elements (1..n, 1..n) of src into dst.
void NavMatrix_copySquare(int n, NavMatrix src, NavMatrix dst);
// Clears elements (1..rows, 1..cols) and the leading slot of row 1.
void Math_zeroMatrix(NavMatrix m, int rows, int cols);
// Clears v[0..n].
void Math_zeroVector(double* v, int n);
// Element (i, j) = element (j, i) for j < i.
void Math_copyUpperToLower(NavMatrix m, int n);

// A = L D L^T from the upper triangle of A; L into the strict lower triangle,
// diagonal of A set to 1, D[1..n]. 1 on success, 0 when not positive definite
// or too badly conditioned.
std::uint8_t Math_matrixLDLtDecomposition(NavMatrix a, int n, double* d);
// A = L^T D L, from the last row upwards; L (unit lower) into l, D[1..n].
// The upper triangle of A is used as work space. 0 success, 1 not positive,
// 2 ill-conditioned.
std::int32_t Math_LtDLDecomposition(NavMatrix a, int n, double* d, NavMatrix l);
// In place: D[i] = 1 / D[i], unit lower L = L^-1. Returns n.
int Math_invertLDLtFactors(NavMatrix l, int n, double* d);
// out = upper triangle (j >= i) of L^T D L; the rest of out (n x n) cleared.
void Math_multiLtDL(NavMatrix l, const double* d, int n, NavMatrix out);
// Inverse of the symmetric A (upper triangle of the result, lower cleared);
// A is overwritten by its factors. n at most 34. 1 success, 0 failure.
std::uint8_t Math_invertSymmetricMatrix(NavMatrix a, int n, NavMatrix out);
// Solves L D L^T x = b with the factors of Math_matrixLDLtDecomposition.
void Math_solveLDLt(NavMatrix l, int n, const double* d, const double* b, double* x);

// out = A^T B.
void Math_multiAtB(NavMatrix a, int rowsA, int colsA, NavMatrix b, int rowsB, int colsB, NavMatrix out);
// out (rowsA x rowsA) = A B A^T for a symmetric B.
void Math_multiABAtforBsymmetricAsparse(NavMatrix a, int rowsA, int colsA, NavMatrix b, int rowsB, int colsB,
                                        NavMatrix out);
// x^T A x for a length of at most 4; UNKNOWN_VALUE when the sizes are refused.
double Math_multiXtAX(NavMatrix a, int rowsA, int colsA, const double* x, int nx);

// Size limits of the routines with fixed work vectors.
inline constexpr int kMathInvertMaxSize = 34;
inline constexpr int kMathXtAXMaxSize = 4;
// Widest row any NavMatrix capacity holds (the 160 x 160 matrix).
inline constexpr int kNavMatrixMaxCols = 160;
