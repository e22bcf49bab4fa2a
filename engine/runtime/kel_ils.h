// Integer least squares on a U D U^T factorised float vector: the LAMBDA
// decorrelation (integer Gauss transformations and permutations of
// neighbouring states; Teunissen, "The least-squares ambiguity decorrelation
// adjustment", J. Geodesy 70, 1995; de Jonge and Tiberius, LGR series 12,
// 1996), written for an upper unit factor, and a Schnorr-Euchner depth-first
// search that keeps a pool of the m best integer vectors and shrinks its
// radius to the worst of them (Schnorr and Euchner, Math. Programming 66,
// 1994).
//
// Operands: U unit upper, n x n, held either way (transposed flag 0: U in the
// upper triangle; 1: U^T in the lower triangle); D and z vectors of n; the
// column skip vector of U marks the states that take part (either skip
// form). Reduced and deficient states are skipped everywhere and keep their
// U rows and columns. All arithmetic is single precision.
//
// Work space comes from the arena kelstGetArena(2) and is released in reverse
// order before a kernel returns; nothing is taken from the heap.
#pragma once

#include "engine/runtime/kel_kalman.h"

namespace Kel::Nav {

// Decorrelates in place: U and D become the factors of the decorrelated
// covariance, z becomes Z^T z and Zb (n x n, set to the identity by the
// caller) accumulates the back-transformation a = Zb z'. Zb takes U's column
// skip vector as its row and column skip vectors. False, with every operand
// unchanged, when U has no column skip vector or the work block was refused.
bool matrixUDLLambdaReduction(KelMatrix* U, KelVector* D, KelVector* z, KelMatrix* Zb);

// Schnorr-Euchner search for the R->length best integer vectors: column j of
// C (n x m) receives candidate j and R[j] its squared norm, sum over the used
// states of (conditional float - integer)^2 / D. The pool is not sorted; its
// worst entry (the lowest index among equal norms) is replaced. Reduced rows
// of C hold z in every column. Runs at most limit iterations (a descent, a
// candidate or an ascent each) and returns their number. R is +infinity
// before the first work block is requested, so a refused block leaves
// +infinity norms (and 0 is returned). With U held untransposed its diagonal
// and lower triangle end as 0 with 1 on the used diagonal.
int matrixUDLInverseWILSSkip(KelMatrix* U, const KelVector* D, const KelVector* z, int limit, KelMatrix* C,
                             KelVector* R);

// Front ends on an estimate (backward skip vector, U held untransposed).
// U is transposed for the decorrelation and back; with transposeZb Zb is
// transposed afterwards and its transposed flag set to 1.
bool estimateLambdaReduction(Estimate* est, KelMatrix* Zb, bool transposeZb);
// The search, then the estimate's backward skip vector rebuilt from its D
// (0 reduced, infinite or NaN deficient); returns whether some state is not
// used. The iteration count is not passed on.
bool estimateSchnorrEuchner(Estimate* est, int limit, KelMatrix* C, KelVector* R);

// Small operations of the search.
// -1 for a negative value, else +1.
inline float ilsSign(float v) { return v < 0.0f ? -1.0f : 1.0f; }
// Next zig-zag step: -(|s| + 1) for s >= 0, else |s| + 1.
inline float ilsNextStep(float s) { return s >= 0.0f ? -(s + 1.0f) : 1.0f - s; }
// Every entry of v (its full length) set to value, or to 0.
void vectorFill(KelVector* v, float value);
void vectorZero(KelVector* v);
// View of column j of m: data into the column, m's row skip vector.
void matrixColumnView(KelVector* view, const KelMatrix* m, int j);
// s (array start, n entries) becomes a forward skip vector that walks exactly
// its former reduced entries; every other entry becomes deficient.
void skipVectorFromFlags(int* s, int n);

}  // namespace Kel::Nav
