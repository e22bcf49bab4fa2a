// Operations on a UD-factorised estimate (Kel::Nav::Estimate, kel_kalman.h)
// as the RTK filters use it: assembly and consistency check, making one state
// unknown or fixed, the time and measurement updates, the residuals with the
// diagonal of their covariance, and the removal of states. The numerical
// kernels are those of engine/runtime/kel_kalman.h (Bierman, Factorization
// Methods for Discrete Sequential Estimation, 1977; Thornton's weighted
// Gram-Schmidt time update); this module picks the kernel, lends it work
// space and keeps the shared skip vector in the form each kernel expects.
//
// Invariants of an estimate between operations (estimateIsConsistent):
//   value and DQ have n entries and UQ n x n, n = value.length;
//   skipBack is a valid backward skip vector of n entries, and the skip
//   pointers of value, DQ and UQ's columns are skipBack + 1;
//   a deficient state (entry 0x7FFFFFFF) has value 0 and D = +-infinity, a
//   reduced one (entry 0) D = 0; the UQ row and column of either are zero.
// The estimate owns nothing: its buffers and skip array belong to the caller.
//
// Work space comes from the calling thread's arena (kelstGetArena(2), arena 0
// here) and is released, in reverse order, before each operation returns.
#pragma once

#include "engine/runtime/kel_kalman.h"

namespace Kel::Nav {

// Copies the three descriptors and the skip pointer into out; returns skipBack.
int* estimateInit(const KelVector* value, const KelVector* DQ, const KelMatrix* UQ, int* skipBack,
                  Estimate* out);

// True when every invariant holds. Each failing invariant traces one line at
// detail level 0; a null skip pointer of value, DQ or UQ also raises the
// assertion "NULL skip vector".
bool estimateIsConsistent(const Estimate* est);

// State index becomes deficient (value 0, D +infinity) or reduced (value
// kept, D 0): its UQ row and column are zeroed and it leaves the skip vector.
// Nothing for an index outside value, DQ or UQ.
void estimateResetState(Estimate* est, int index);
void estimateFixState(Estimate* est, int index);

// Time update x <- Phi x, P <- Phi P Phi^T + Q (Q = noise's UQ DQ UQ^T, put
// through G when G is given). With shape the block-shaped kernel runs and G
// is not used. Phi and G serve as work space. False, with the assertion
// "kelstalloc failed!", when an arena request was refused during the call;
// when the refused block is this function's own, est is unchanged.
bool kalmanPredict_udcov(Estimate* est, Estimate* noise, KelMatrix* Phi, KelMatrix* G,
                         const ShapeParams* shape);

// Measurement update with z = meas.value, R = meas's UQ DQ UQ^T and the design
// H held as its transpose with its transposed flag set (the kernel takes the
// other view; the flag comes back as it was). meas.value is restored, H's
// array is consumed. A state whose D comes out exactly 0 gets a zero column
// of UQ above the diagonal. False, with the assertion "kelstalloc failed!",
// when an arena request was refused during the call; when the refused block
// is this function's own, est, meas and H are unchanged.
bool kalmanUpdate_udcov(Estimate* est, Estimate* meas, KelMatrix* H, const ShapeParams* shape);

// meas.value <- z - H x; with wantDiag also meas.DQ <- diag(R - H P H^T)
// (below 2^-23 stored as 0) and H's array <- (H U)^T. Both skip vectors are
// in backward form again on return.
void kalmanResidualCov_udcov(Estimate* est, Estimate* meas, KelMatrix* H, const ShapeParams* shape,
                             bool wantDiag);

// For each block of shape whose entry of indices is not -1, the state at that
// offset within the block becomes deficient; the other states keep their
// covariance. Without shape: the assertion "need shapeparams", no change.
void kalmanRemove_udcov(Estimate* est, const int* indices, const ShapeParams* shape);

}  // namespace Kel::Nav
