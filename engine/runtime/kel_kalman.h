// UD-factorised Kalman steps in single precision: the time update (Thornton's
// weighted Gram-Schmidt and the cheaper triangular update for block-shaped
// transitions), the measurement update (decorrelation by the unit factor of R,
// then Bierman's scalar updates), residuals and the diagonal of their
// covariance, and the removal, re-referencing and fixing of states.
//
// Storage of an estimate (Estimate): P = U D U^T with U unit upper
// triangular held in its upper triangle (transposed 0, type 10, 26 with skip
// vectors), D a vector, x the value vector. With skip vectors all four share
// one backward skip vector: a reduced state (entry 0) has D = 0 and a zero row
// and column in U, a deficient one (0x7FFFFFFF) D = +inf, value 0 and a zero
// row and column.
//
// Matrices that multiply the state (the transition Phi, the noise input G,
// the design H, the constraint matrix C) are held as their transposes: array
// position (k, i) holds element (i, k), so a column of the array is a row of
// the matrix. The steps use the arrays of Phi, G, H and of the noise factor
// as work space.
//
// Block shape (BlockParam): L = leadStates leading states, then
// firstBlockCount and secondBlockCount blocks of w = blockWidth states. A
// shaped transition is upper triangular over the leading states, diagonal
// over the first block group and the identity beyond. A shaped design stores
// the leading states' columns in full; the block states enter it through
// unit entries or block coefficients that lie on the diagonals of the w x w
// blocks of H's array (every diagonal position holds the coefficient):
//   d = L + w * firstBlockCount, measurement j * w + k (block j, k < w):
//   first group, state L + i * w + k: mode 3: 1 for i = j < min(B, F);
//     modes 4 and 5: 1 for i = j = 0, the coefficient for i >= 1 and j >= 1;
//     other modes: not in the design;
//   second group, state d + i * w + k (i < min(S, B)): the coefficient for
//     j = e0 + i, e0 = B - S when S < B, else 0.
// R is block diagonal over the groups of groupBlocks (w * groupBlocks[g]
// consecutive measurements each).
//
// Work space comes only from the arena kelstGetArena(2), released in reverse
// order before each step returns; nothing is taken from the heap.
#pragma once

#include <cstdint>

#include "engine/runtime/kel_matrix.h"

namespace Kel::Nav {

struct BlockParam {
    std::int32_t leadStates;        // states before the blocks
    std::int32_t blockWidth;        // w: states of a state block, measurements of a measurement block
    std::int32_t firstBlockCount;   // state blocks of the first group
    std::int32_t secondBlockCount;  // state blocks of the second group
    std::int32_t measBlockCount;    // measurement blocks
    std::int32_t spare;
    std::int32_t groupCount;      // groups of correlated measurement blocks (at most 8)
    std::int32_t groupBlocks[8];  // measurement blocks of each group
};
static_assert(sizeof(BlockParam) == 15 * 4, "fifteen 32-bit words");

inline constexpr int kMaxMeasurementGroups = 8;

// Block structure of a filter's state vector as the filters hand it on.
struct ShapeParams {
    std::int32_t reserved[2];  // stay 0
    BlockParam blockParam;
    std::int32_t nrBlockKinds;
};
static_assert(sizeof(ShapeParams) == 18 * 4, "eighteen 32-bit words");

// A UD-factorised estimate (or a measurement batch: value = measurements or
// residuals, DQ = variances of the decorrelated measurements, UQ = unit upper
// factor of their correlation). Owns nothing.
struct Estimate {
    KelVector value;  // x
    KelVector DQ;     // D of P = U D U^T
    KelMatrix UQ;     // U, n x n
    int* skipBack;    // start (entry -1) of the shared backward skip vector, or null
};

// Smallest variance kept by the residual variances and the fixing step (2^-23).
inline constexpr float kKalmanVarianceFloor = 1.1920929e-7f;

// ---------------------------------------------------------------------------
// Time update

// y = Phi x; U, D become the factor of Phi U D U^T Phi^T + (G Uq) Dq (G Uq)^T
// (Uq held as itself, in its upper triangle) or, without G, of
// Phi U D U^T Phi^T + Q on the first m states (Phi upper triangular, Uq held
// as its transpose). Skip path when U has skip vectors: then G and Uq carry
// skip vectors of their own in backward form (converted for the products and
// back), and without G Phi carries skip vectors (U's when it has none).
void kalmanUDLThornton(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, KelMatrix* Phi, KelMatrix* G,
                       const Estimate* x, KelVector* y);
// Shaped form, only without G: x <- F x in place, U, D the factor of
// F U D U^T F^T + Q on the first m states. With a G it does nothing.
void kalmanUDLThorntonF(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, KelMatrix* Phi,
                        const KelMatrix* G, Estimate* x, const BlockParam* bp, int mode);
// U (upper triangular, any diagonal, type 2 or 18), D become a unit factor of
// U D U^T + Q (- Q when downdating); Uq held as its transpose, Q on the first
// m states.
void matrixUDLTriangularUpdate(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, bool downdate);
// The same for a unit U; keeps the type code.
void matrixUDLTriangularUpdateUnit(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, bool downdate);
// Rows of W1 (n x n) and W2 (n x m) held as the columns of their arrays:
// finds U' D' U'^T = W1 diag(D) W1^T + W2 diag(Dq) W2^T (- with downdate);
// W1's array receives U'^T (type 14, 30 with skip vectors), D receives D',
// W2's array is zeroed. Returns false when a work block was missing (nothing
// changed then).
bool matrixWQDLDecomposition(KelMatrix* W1, KelVector* D, KelMatrix* W2, const KelVector* Dq, bool downdate);
// x <- F x in place for the shaped transition; with a skip vector on x the
// used states only (forward form; Phi's column skip vector, else x's).
void kalmanVectorMultiplyF(const KelMatrix* Phi, KelVector* x, const BlockParam* bp, int mode);
// U <- F U in place; with D the result is scaled back to a unit diagonal and
// D absorbs the squares. A non-unit U (type 2 or 18) keeps its diagonal in
// the products. With skip vectors the used states only (forward form).
void kalmanMatrixMultiplyF(const KelMatrix* Phi, KelMatrix* U, KelVector* D, const BlockParam* bp, int mode);

// ---------------------------------------------------------------------------
// Measurement update and residuals

// Updates U, D and x with the batch z = H x + v, cov(v) = Ru Rd Ru^T; H's
// array and z are consumed. Nothing when H's transposed flag is 1; the skip
// form needs column skip vectors on U and H.
void kalmanUDLBierman(KelMatrix* U, KelVector* D, KelMatrix* H, KelVector* x, const KelMatrix* Ru,
                      const KelVector* Rd, KelVector* z);
// The same for a shaped design. Without the work block of the
// decorrelation nothing further happens after the fixed states' removal.
void kalmanUDLBiermanH(KelMatrix* U, KelVector* D, KelMatrix* H, KelVector* x, const KelMatrix* Ru,
                       const KelVector* Rd, KelVector* z, const BlockParam* bp, int mode);
// Bierman's scalar update of U (upper-stored unit factor) and D with design
// row v and variance r; v receives the unnormalised gain. Returns 1/alpha;
// 0 when the work block of the product U^T v was missing (nothing changed).
float matrixLDRInverseUpdate(KelMatrix* U, KelVector* D, KelVector* v, float r, bool downdate);
// Back substitution R z = y over the indices from..min(to, y's length) - 1,
// y becoming z; a unit R is not divided by.
void kalmanBlockSolveTriangularQ(const KelMatrix* R, KelVector* y, int from, int to, const BlockParam* bp);
// H <- Ru^-1 H group by group in the measurement dimension; H's array becomes
// the explicit decorrelated design. False when its work block was missing.
bool kalmanSolveTriangularH(const KelMatrix* Ru, KelMatrix* H, const BlockParam* bp, int mode);
// out(i) = z(i) - sum_k A(k, i) x(k) (+ without subtract); out may be z.
void kalmanVectorMultiplyAddH(const KelVector* z, const KelMatrix* A, const KelVector* x, KelVector* out,
                              bool subtract);
// out = z - H x for the shaped design; out may be z.
void kalmanVectorMsuH(const KelVector* z, const KelMatrix* H, const KelVector* x, KelVector* out,
                      const BlockParam* bp, int mode);
// meas.DQ becomes diag(R - H P H^T), values below 2^-23 stored as 0; H's
// array becomes (H U)^T. Both skip vectors come in forward form and go out in
// backward form. Without work space: the assertion "out of memory", DQ
// unchanged.
void kalmanComputeDiagQv(Estimate* est, Estimate* meas, KelMatrix* H);
void kalmanComputeDiagQvH(Estimate* est, Estimate* meas, KelMatrix* H, const BlockParam* bp, int mode);
// d(i) <- sum_{m>=i} U(i, m)^2 d(m) in place (U held as its transpose).
void matrixUDLDiagonalReconstruction(const KelMatrix* U, KelVector* d);
// out(i) = sum_k d(k) A(k, i)^2 for each column i of A's array.
void matrixADAtDiagonalReconstruction(const KelMatrix* A, const KelVector* d, KelVector* out);
// H's array <- (H U)^T for the shaped design. False when its work block was
// missing (H unchanged).
bool kalmanMatrixMultiplyH(KelMatrix* H, const KelMatrix* U, const BlockParam* bp, int mode);

// ---------------------------------------------------------------------------
// Removal, re-referencing, fixing and the solve

// For each block i with list[i] != -1: removes state L + i w + list[i] and
// sets its value to 0.
void kalmanUDLRemove(KelMatrix* U, KelVector* D, Estimate* x, const int* list, const BlockParam* bp);
// Removes state s, keeping the covariance of every other state; s ends
// deficient.
void matrixUDLRemove(KelMatrix* U, KelVector* D, int s);
// "need shapeparams" without a record (returns false); else
// kalmanUDLDifpermUpdateQ on the estimate's factors.
bool kalmanSwitchRefsvid_udcov(Estimate* est, const int* oldPositions, const int* newPositions,
                               const ShapeParams* shape);
// Re-references every block whose old and new positions differ; the new
// reference becomes deficient. Returns whether U's lower part is all zero.
bool kalmanUDLDifpermUpdateQ(KelMatrix* U, KelVector* D, Estimate* est, const int* oldPositions,
                             const int* newPositions, const BlockParam* bp);
// x(i) -= x(r1) for the used states of [start, end) and r0 (x(r1) becomes 0);
// U, D become the factor of T P T^T for that map: r1 ends with D = 0 and a
// zero row and column, r0 a used state.
void matrixUDLDifpermUpdate(KelMatrix* U, KelVector* D, Estimate* est, int start, int end, int r0, int r1);
// "need shapeparams" without a record; else toggles C's transposed flag and
// imposes the constraints (kalmanUDLFixState).
void kalmanUpdateFix_udcov(Estimate* est, KelVector* y, KelMatrix* C, const ShapeParams* shape);
// Imposes each used constraint column of C (target y) with zero variance;
// columns j < w * secondBlockCount make state L + w * firstBlockCount + j
// reduced.
void kalmanUDLFixState(KelMatrix* U, KelVector* D, Estimate* est, KelMatrix* C, KelVector* y,
                       const BlockParam* bp, bool preRemoval);
// B <- (U D U^T)^-1 B over the used indices.
void matrixUDLBacksubstitution(KelMatrix* U, KelVector* D, KelMatrix* B);

}  // namespace Kel::Nav
