// Estimate and UD-covariance operations (see estimate.h). The kernels report
// no refused arena request, so the updates compare the arena's refusal count
// before and after the call.
#include "engine/filters/common/estimate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"

namespace Kel::Nav {

namespace {

dbg_module_t s_dbgEstimate = {"estimate", "estimate", -1};
dbg_module_t s_dbgPredict = {"estimate", "predict", -1};
dbg_module_t s_dbgUpdate = {"estimate", "update", -1};
dbg_module_t s_dbgRemove = {"estimate", "remove", -1};

constexpr std::uint32_t kFloatExponentMask = 0x7F800000u;
constexpr std::uint32_t kFloatMantissaMask = 0x007FFFFFu;

// Infinite of either sign: exponent all ones, mantissa 0.
bool isInfinite(float f) {
    // The mantissa test separates infinity from NaN, which has the same exponent bits. Copying the
    // bytes reads the bits without breaking the aliasing rules.
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & kFloatExponentMask) == kFloatExponentMask && (bits & kFloatMantissaMask) == 0;
}

// Only a difference between two readings has meaning, so each update takes one before its kernel
// call and compares afterwards.
std::uint32_t refusedRequests() { return kelstRefusedCount(kelstGetArena(2)); }

// Unused rows and columns of a state hold zeros.
void zeroRowAndColumn(KelMatrix* U, int index) {
    for (int j = 0; j < U->cols; ++j) matrixAt(U, index, j) = 0.0f;
    for (int i = 0; i < U->rows; ++i) matrixAt(U, i, index) = 0.0f;
}

// State index lies inside value, DQ and both dimensions of UQ.
bool stateInside(const Estimate* est, int index) {
    // All four sizes are tested because the estimate may be inconsistent, and the callers write to
    // each of these arrays at this index.
    return index >= 0 && index < est->value.length && index < est->DQ.length && index < est->UQ.rows &&
           index < est->UQ.cols;
}

// Takes state index out of the estimate with the given D and skip mark.
void retireState(Estimate* est, int index, float d, int mark) {
    const int n = est->value.length;
    if (!stateInside(est, index)) return;
    est->DQ.data[index] = d;
    zeroRowAndColumn(&est->UQ, index);
    if (est->skipBack != nullptr) {
        skipBackRemoveIndex(est->skipBack, n, index);
        // Entries start at skipBack + 1, so state index sits at index + 1. The mark is written
        // after the unlinking so that it is what the entry finally holds.
        est->skipBack[index + 1] = mark;
    }
}

// A skip pointer of the estimate's vectors that must equal skipBack + 1.
bool skipPointerMatches(const int* pointer, const int* skipBack, const char* message) {
    KEL_ASSERT(s_dbgEstimate, pointer != nullptr, "NULL skip vector");
    // A null skipBack counts as a mismatch, and is tested before the pointer arithmetic.
    if (pointer != nullptr && skipBack != nullptr && pointer == skipBack + 1) return true;
    KEL_TRACE(s_dbgEstimate, KEL_LEVEL_DETAIL0, "%s", message);
    return false;
}

bool check(bool holds, const char* message) {
    if (!holds) KEL_TRACE(s_dbgEstimate, KEL_LEVEL_DETAIL0, "%s", message);
    // Handing the condition back lets the caller trace a failure and accumulate the result in one
    // expression.
    return holds;
}

// Skip arrays of the residual computation between their two forms; a null
// array (an estimate without skip vectors) is left alone.
void toForward(int* skipBack, int n) {
    if (skipBack != nullptr) skipBackReverse(skipBack, n);
}
void toBackward(int* skipArray, int n) {
    if (skipArray != nullptr) skipVectorReverse(skipArray, n);
}

}  // namespace

int* estimateInit(const KelVector* value, const KelVector* DQ, const KelMatrix* UQ, int* skipBack,
                  Estimate* out) {
    // The skip pointers inside the vectors and the matrix are taken as they come. For
    // estimateIsConsistent to hold, the caller must already have set them to skipBack + 1.
    out->value = *value;
    out->DQ = *DQ;
    out->UQ = *UQ;
    out->skipBack = skipBack;
    return skipBack;
}

bool estimateIsConsistent(const Estimate* est) {
    const int n = est->value.length;
    const int* skipBack = est->skipBack;
    // Results are joined with &=, which does not short-circuit, so one call traces every mismatch
    // it reaches instead of stopping at the first.
    bool ok = check(est->UQ.rows == n && est->UQ.cols == n, "invalid UQ dimensions");
    ok &= check(est->DQ.length == n, "invalid DQ dimensions");
    ok &= check(skipBackIsValid(skipBack, n), "invalid backward skip vector");
    ok &= skipPointerMatches(est->value.skip, skipBack,
                             "value skip vector is not consistent with estimate skip vector");
    ok &= skipPointerMatches(est->DQ.skip, skipBack,
                             "DQ skip vector is not consistent with estimate skip vector");
    ok &= skipPointerMatches(est->UQ.colSkip, skipBack,
                             "UQ skip vector is not consistent with estimate skip vector");
    // The state kinds are read from the skip array itself; without one there
    // is nothing to compare, and D is read only as far as it reaches.
    if (skipBack == nullptr) return false;
    const int* entry = skipBack + 1;
    ok &= check(vectorDeficientEntriesAreZero(skipBack, &est->value, n), "skipBack inconsistent with value");
    // Bounds the loop by both lengths: with n = 5 and a DQ of length 3, three entries are read,
    // and a negative length gives none.
    const int dCount = std::clamp(est->DQ.length, 0, std::max(n, 0));
    bool deficientD = true;
    bool reducedD = true;
    for (int i = 0; i < dCount; ++i) {
        const float d = est->DQ.data[i];
        // A deficient state must have infinite D and a reduced one D equal to zero. The negated
        // equality also rejects NaN for reduced states.
        if (entry[i] == kSkipDeficient && !isInfinite(d)) deficientD = false;
        if (entry[i] == kSkipReduced && !(d == 0.0f)) reducedD = false;
    }
    ok &= check(deficientD, "skipBack deficient inconsistent with DQ");
    ok &= check(reducedD, "skipBack reduce inconsistent with DQ");
    return ok;
}

void estimateResetState(Estimate* est, int index) {
    // retireState repeats this test, but the value is written before that call and needs its own
    // guard.
    if (!stateInside(est, index)) return;
    est->value.data[index] = 0.0f;
    // Infinite variance with the deficient mark means nothing is known about the state; together
    // with the zero value this is what estimateIsConsistent demands.
    retireState(est, index, std::numeric_limits<float>::infinity(), kSkipDeficient);
}

// Unlike a reset, the value stays as it is: zero variance declares it exactly known.
void estimateFixState(Estimate* est, int index) { retireState(est, index, 0.0f, kSkipReduced); }

bool kalmanPredict_udcov(Estimate* est, Estimate* noise, KelMatrix* Phi, KelMatrix* G,
                         const ShapeParams* shape) {
    const std::uint32_t refusedBefore = refusedRequests();
    if (shape != nullptr) {
        // G is not used on this path; the kernel gets a null pointer in its place, and the block
        // parameters describe the structure instead.
        kalmanUDLThorntonF(&est->UQ, &est->DQ, &noise->UQ, &noise->DQ, Phi, nullptr, est, &shape->blockParam,
                           shape->nrBlockKinds);
    } else {
        const int n = est->value.length;
        // The clamp keeps a negative length from turning into a huge unsigned size.
        KelWorkBlock block(static_cast<std::uint64_t>(std::max(n, 0)) * sizeof(float));
        if (!block) {
            KEL_ASSERT(s_dbgPredict, false, "kelstalloc failed!");
            return false;
        }
        KelVector next;
        vectorInit(&next, est->value.type, n, block.floats());
        // The prediction works on a copy of the state, which is stored back only after the kernel
        // has returned.
        vectorCopy(&next, &est->value);
        kalmanUDLThornton(&est->UQ, &est->DQ, &noise->UQ, &noise->DQ, Phi, G, est, &next);
        vectorCopy(&est->value, &next);
    }
    // The kernels give no failure result, so an unchanged refusal count is the sign of success.
    // Nothing is rolled back on failure, so after false the caller must not rely on the contents
    // of est.
    if (refusedRequests() == refusedBefore) return true;
    KEL_ASSERT(s_dbgPredict, false, "kelstalloc failed!");
    return false;
}

bool kalmanUpdate_udcov(Estimate* est, Estimate* meas, KelMatrix* H, const ShapeParams* shape) {
    const std::uint32_t refusedBefore = refusedRequests();
    // The kernels take H in the toggled orientation. Each path out of this function toggles it
    // again, so the caller's matrix keeps its orientation even when the allocation fails.
    matrixToggleTransposed(H);
    KelVector* z = &meas->value;
    const std::size_t zBytes = static_cast<std::size_t>(std::max(z->length, 0)) * sizeof(float);
    {
        KelWorkBlock saved(zBytes);
        if (!saved) {
            KEL_ASSERT(s_dbgUpdate, false, "kelstalloc failed!");
            matrixToggleTransposed(H);
            return false;
        }
        // The measurement vector is handed to the kernel as writable, so its contents are saved
        // here and put back afterwards; the caller sees meas->value unchanged.
        if (zBytes > 0) std::memcpy(saved.floats(), z->data, zBytes);
        if (shape != nullptr)
            kalmanUDLBiermanH(&est->UQ, &est->DQ, H, &est->value, &meas->UQ, &meas->DQ, z, &shape->blockParam,
                              shape->nrBlockKinds);
        else
            kalmanUDLBierman(&est->UQ, &est->DQ, H, &est->value, &meas->UQ, &meas->DQ, z);
        if (zBytes > 0) std::memcpy(z->data, saved.floats(), zBytes);
    }
    matrixToggleTransposed(H);
    // A state left without variance keeps no coupling to the states above it.
    const int n = est->value.length;
    const int* s = est->skipBack != nullptr ? est->skipBack + 1 : nullptr;
    // Walks down the active states only: s[n] is the step from the end to the last one, and s[k]
    // the step to the next lower. With n = 5, s[5] = 2 and s[3] = 3 it visits 3 and then 0.
    // Without skip data it visits each state.
    for (int k = s != nullptr ? n - s[n] : n - 1; k >= 0; k -= s != nullptr ? s[k] : 1) {
        if (est->DQ.data[k] != 0.0f) continue;
        // Clears column k above the diagonal, which holds the coupling of state k to the
        // lower-numbered states.
        for (int i = 0; i < k; ++i) matrixAt(&est->UQ, i, k) = 0.0f;
    }
    if (refusedRequests() == refusedBefore) return true;
    KEL_ASSERT(s_dbgUpdate, false, "kelstalloc failed!");
    return false;
}

void kalmanResidualCov_udcov(Estimate* est, Estimate* meas, KelMatrix* H, const ShapeParams* shape,
                             bool wantDiag) {
    const int n = est->value.length;
    const int m = meas->value.length;
    // The kernels below need the skip arrays in forward form, while the rest of the estimate code
    // expects them backward. Both arrays must be backward on entry and are backward again on every
    // return.
    toForward(est->skipBack, n);
    toForward(meas->skipBack, m);
    // meas->value is both input and output here, so the measurements are overwritten; a caller
    // that still needs them must keep a copy.
    if (shape != nullptr)
        kalmanVectorMsuH(&meas->value, H, &est->value, &meas->value, &shape->blockParam, shape->nrBlockKinds);
    else
        kalmanVectorMultiplyAddH(&meas->value, H, &est->value, &meas->value, true);
    if (wantDiag) {
        // The diagonal step hands both skip arrays back in backward form.
        if (shape != nullptr)
            kalmanComputeDiagQvH(est, meas, H, &shape->blockParam, shape->nrBlockKinds);
        else
            kalmanComputeDiagQv(est, meas, H);
        return;
    }
    // Needed only without the diagonal step; reversing again after that step would leave the
    // arrays in the wrong form.
    toBackward(est->skipBack, n);
    toBackward(meas->skipBack, m);
}

void kalmanRemove_udcov(Estimate* est, const int* indices, const ShapeParams* shape) {
    // Removal has no variant without block parameters, so the estimate is left untouched when they
    // are absent.
    if (shape == nullptr) {
        KEL_ASSERT(s_dbgRemove, false, "need shapeparams");
        return;
    }
    kalmanUDLRemove(&est->UQ, &est->DQ, est, indices, &shape->blockParam);
}

}  // namespace Kel::Nav
