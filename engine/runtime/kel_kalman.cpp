// UD-factorised Kalman steps (see kel_kalman.h). Index walks go through the
// helpers below, which follow a skip vector or, for a null one, every index;
// so each dense kernel and its skip form share one body. Square roots of the
// updates are taken in double precision on a single-precision argument.
#include "engine/runtime/kel_kalman.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/runtime/trace.h"

namespace Kel::Nav {

namespace {

dbg_module_t s_dbgDiagQv = {"kelkalman", "kalmanComputeDiagQv", -1};
dbg_module_t s_dbgSwitch = {"estimate", "switchrefsvid", -1};
dbg_module_t s_dbgFix = {"estimate", "updatefix", -1};

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Recombined elements of the removal at or below 2^-21 in magnitude are 0.
constexpr float kRemovalFlush = 4.76837158e-7f;

void raiseAssertion(dbg_module_t& rec, const char* function, int line, const char* text) {
    dbg_ResolveModule(rec);
    dbg_Assert(rec.module, rec.submodule, function, __FILE__, line, "%s", text);
}

float sqrtInDouble(float q) { return static_cast<float>(std::sqrt(static_cast<double>(q))); }

float flushTiny(float v, float limit) { return (v != 0.0f && std::fabs(v) <= limit) ? 0.0f : v; }

// Walks over a skip vector (entry 0 pointer) or, when it is null, over
// every index. A backward walk needs the backward form, a forward walk the
// forward form; isUsed reads either.
int firstForward(const int* s) { return s != nullptr ? s[-1] : 0; }
int nextForward(const int* s, int i) { return s != nullptr ? i + s[i] : i + 1; }
int lastBackward(const int* s, int n) { return s != nullptr ? n - s[n] : n - 1; }
int nextBackward(const int* s, int i) { return s != nullptr ? i - s[i] : i - 1; }
bool isUsed(const int* s, int i) { return s == nullptr || skipIsUsed(s[i]); }

std::uint64_t skipArrayBytes(int n) { return static_cast<std::uint64_t>(n + 2) * sizeof(int); }
std::uint64_t floatBytes(int n) { return static_cast<std::uint64_t>(n > 0 ? n : 0) * sizeof(float); }

// Distinct skip vectors (entry 0 pointers) turned between the forms together.
class SkipSet {
public:
    void add(int* s, int n) {
        if (s == nullptr || contains(s) || count_ == kCapacity) return;
        items_[count_++] = {s, n};
    }
    bool contains(const int* s) const {
        for (int i = 0; i < count_; ++i)
            if (items_[i].s == s) return true;
        return false;
    }
    void toForward() const {
        for (int i = 0; i < count_; ++i) skipBackReverse(items_[i].s - 1, items_[i].n);
    }
    void toBackward() const {
        for (int i = 0; i < count_; ++i) skipVectorReverse(items_[i].s - 1, items_[i].n);
    }

private:
    static constexpr int kCapacity = 6;
    struct Item {
        int* s;
        int n;
    };
    Item items_[kCapacity] = {};
    int count_ = 0;
};

// Copy of the first m entries of a backward skip vector (entry 0 pointer s)
// into block, entry m repaired: m minus the last used index below m (entry
// -1 = m when there is none). Returns entry 0 of the copy.
int* truncatedBackCopy(const KelWorkBlock& block, const int* s, int m) {
    int* copy = block.ints();
    std::memcpy(copy, s - 1, static_cast<std::size_t>(m + 1) * sizeof(int));
    int* e = copy + 1;
    int last = -1;
    for (int i = m - 1; i >= 0; --i)
        if (skipIsUsed(e[i])) {
            last = i;
            break;
        }
    e[m] = m - last;
    if (last < 0) e[-1] = m;
    return e;
}

// Forward skip vector of length n in which exactly the reduced entries of
// the state skip vector s are used (the others deficient).
int* reducedStatesVector(const KelWorkBlock& block, const int* s, int n) {
    int* e = block.ints() + 1;
    int prev = -1;
    e[-1] = n;
    for (int i = 0; i < n; ++i) {
        if (s[i] != kSkipReduced) {
            e[i] = kSkipDeficient;
            continue;
        }
        if (prev < 0)
            e[-1] = i;
        else
            e[prev] = i - prev;
        prev = i;
    }
    if (prev >= 0) e[prev] = n - prev;
    e[n] = n - prev;
    return e;
}

// The shape of a block-structured transition or design (kel_kalman.h).
struct Shape {
    int lead;          // L
    int width;         // w
    int firstBlocks;   // F
    int secondBlocks;  // S
    int measBlocks;    // B
    int secondStart;   // d = L + w F
    int secondOffset;  // e0
    int measurements;  // B w
    int mode;
};

Shape shapeOf(const BlockParam* bp, int mode) {
    Shape sh{};
    sh.lead = std::max(bp->leadStates, 0);
    sh.width = std::max(bp->blockWidth, 0);
    sh.firstBlocks = std::max(bp->firstBlockCount, 0);
    sh.secondBlocks = std::max(bp->secondBlockCount, 0);
    sh.measBlocks = std::max(bp->measBlockCount, 0);
    sh.secondStart = sh.lead + sh.width * sh.firstBlocks;
    sh.secondOffset = sh.secondBlocks < sh.measBlocks ? sh.measBlocks - sh.secondBlocks : 0;
    sh.measurements = sh.measBlocks * sh.width;
    sh.mode = mode;
    return sh;
}

// Calls visit(measurement, coefficient) for each measurement that block
// state t (t >= L) enters; coefficients are read on the diagonal of H's
// blocks at the state's own position. Only measurements that H's array holds
// (a design may hold fewer than the B w of the shape).
template <class Visit>
void forEachCoupling(const Shape& sh, const KelMatrix* H, int t, Visit visit) {
    const int w = sh.width;
    const int held = std::min(sh.measurements, H->cols);
    if (w == 0 || t < sh.lead) return;
    if (t < sh.secondStart) {
        const int block = (t - sh.lead) / w;
        const int k = (t - sh.lead) % w;
        if (sh.mode == 3) {
            const int q = block * w + k;
            if (block < std::min(sh.measBlocks, sh.firstBlocks) && q < held) visit(q, 1.0f);
        } else if (sh.mode == 4 || sh.mode == 5) {
            if (block == 0) {
                if (k < held) visit(k, 1.0f);
            } else {
                for (int q = w + k; q < held; q += w) visit(q, matrixAt(H, t, q));
            }
        }
        return;
    }
    const int block = (t - sh.secondStart) / w;
    if (block >= std::min(sh.secondBlocks, sh.measBlocks)) return;
    const int q = (sh.secondOffset + block) * w + (t - sh.secondStart) % w;
    if (q < held) visit(q, matrixAt(H, t, q));
}

// Calls visit(first, end) for each group of correlated measurements among
// the first count; measurements after the last group are single groups.
template <class Visit>
void forEachGroup(const BlockParam* bp, int count, Visit visit) {
    const int w = std::max(bp->blockWidth, 0);
    const int groups = std::clamp(bp->groupCount, 0, kMaxMeasurementGroups);
    int first = 0;
    for (int g = 0; g < groups && first < count; ++g) {
        const int end = std::min(count, first + w * std::max(bp->groupBlocks[g], 0));
        if (end > first) visit(first, end);
        first = end;
    }
    for (; first < count; ++first) visit(first, first + 1);
}

// ---------------------------------------------------------------------------
// Time update helpers

// Scales of a rotated pivot with new weight dNew, old weight e and old pivot
// element h: lambda = sqrt(1 / (dNew e)) (double precision), then |lambda e|
// and |lambda dNew|, both negated when h is negative.
struct PivotScales {
    float first;
    float second;
};

PivotScales pivotScales(float dNew, float e, float h) {
    const float lambda = sqrtInDouble(1.0f / (dNew * e));
    const float sign = h < 0.0f ? -1.0f : 1.0f;
    return {sign * std::fabs(lambda * e), sign * std::fabs(dNew * lambda)};
}

// Triangular update of U, D with Q = Uq Dq Uq^T on the first m states
// (kel_kalman.h); Unit selects the form for a unit U.
template <bool Unit>
void triangularUpdate(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, bool downdate) {
    const bool skip = matrixIsSkip(U);
    const int* ucs = skip ? U->colSkip : nullptr;
    int* qrs = skip ? Uq->rowSkip : nullptr;
    if (skip && (ucs == nullptr || qrs == nullptr)) return;
    const int n = U->cols;
    const int m = std::min(Uq->cols, n);
    KelWorkBlock block(floatBytes(m));
    if (!block) return;
    float* t = block.floats();
    float* d = D->data;
    const float* dq = Dq->data;
    const float sign = downdate ? -1.0f : 1.0f;
    // W(r, c) = Uq(c, r): the array of Uq as it is held.
    const auto W = [Uq](int r, int c) -> float& { return matrixAt(Uq, r, c); };
    if (!Unit) {
        // Columns beyond the noise take no update; they only lose their diagonal.
        for (int k = lastBackward(ucs, n); k >= m; k = nextBackward(ucs, k)) {
            const float diagonal = matrixAt(U, k, k);
            if (diagonal == 1.0f) continue;
            const float inverse = 1.0f / diagonal;
            for (int c = nextBackward(ucs, k); c >= 0; c = nextBackward(ucs, c)) matrixAt(U, c, k) *= inverse;
            d[k] *= diagonal * diagonal;
            matrixAt(U, k, k) = 1.0f;
        }
    }
    // k and c walk the states (U's column skip vector) below m, r the
    // columns of the noise factor (Uq's row skip vector, forward form
    // meanwhile) from the first one at or after k.
    int kStart = lastBackward(ucs, n);
    while (kStart >= m) kStart = nextBackward(ucs, kStart);
    if (qrs != nullptr) skipBackReverse(qrs - 1, m);
    for (int k = kStart; k >= 0; k = nextBackward(ucs, k)) {
        int rStart = k;
        if (qrs != nullptr) {
            rStart = qrs[-1];
            while (rStart < k) rStart += qrs[rStart];
        }
        float s = 0.0f;
        for (int r = rStart; r < m; r = nextForward(qrs, r)) {
            t[r] = dq[r] * W(r, k);
            s += t[r] * W(r, k);
        }
        const float e = d[k];
        const float diagonal = Unit ? 1.0f : matrixAt(U, k, k);
        if (Unit || e == 0.0f) {
            // Unit form; it also serves a zero weight, where the old column
            // drops out (h = 0) and the quotients by e of the general form
            // would turn the column into NaN.
            const float c0 = Unit ? e : 0.0f;
            const float dp = c0 + sign * s;
            const float h = sqrtInDouble(c0 / dp);
            const float scale = 1.0f / (dp * (h + 1.0f));
            for (int c = nextBackward(ucs, k); c >= 0; c = nextBackward(ucs, c)) {
                const float v = matrixAt(U, c, k);
                float sum = 0.0f;
                for (int r = rStart; r < m; r = nextForward(qrs, r)) sum += W(r, c) * t[r];
                const float g = (sign * sum) * scale;
                const float factor = v * h + g;
                for (int r = rStart; r < m; r = nextForward(qrs, r)) W(r, c) -= W(r, k) * factor;
                matrixAt(U, c, k) = g * (h + 1.0f) + v * h * h;
            }
            d[k] = dp;
            matrixAt(U, k, k) = 1.0f;
            continue;
        }
        const float dk = e * diagonal * diagonal + sign * s;
        d[k] = dk;
        matrixAt(U, k, k) = 1.0f;
        const PivotScales p = pivotScales(dk, e, diagonal);
        const float mu = p.first;
        const float omega = p.second;
        const float scale = 1.0f / ((omega + diagonal) * e * omega);
        for (int c = nextBackward(ucs, k); c >= 0; c = nextBackward(ucs, c)) {
            const float v = matrixAt(U, c, k);
            float sum = 0.0f;
            for (int r = rStart; r < m; r = nextForward(qrs, r)) sum += W(r, c) * t[r];
            const float beta = (sign * sum) * scale + mu * v;
            for (int r = rStart; r < m; r = nextForward(qrs, r)) W(r, c) -= W(r, k) * beta;
            matrixAt(U, c, k) = beta * (mu * diagonal + 1.0f) - mu * v;
        }
    }
    if (qrs != nullptr) skipVectorReverse(qrs - 1, m);
    if (!Unit) U->type = skip ? kMatrixUnitUpperSkip : kMatrixUnitUpper;
}

// Scales every column i (forward walk) to a unit diagonal: the elements of
// the rows above it by 1/U(i, i), D(i) by U(i, i)^2.
void normalizeColumns(KelMatrix* U, KelVector* D, const int* cs, const int* rs, int end) {
    for (int i = firstForward(cs); i < end; i = nextForward(cs, i)) {
        const float diagonal = matrixAt(U, i, i);
        const float inverse = 1.0f / diagonal;
        for (int r = firstForward(rs); r < i; r = nextForward(rs, r)) matrixAt(U, r, i) *= inverse;
        matrixAt(U, i, i) = 1.0f;
        D->data[i] = diagonal * diagonal * D->data[i];
    }
}

// U(i, j) = W1 array (j, i) for the used j >= i.
void copyFactorBack(KelMatrix* U, const KelMatrix* W1, const int* s) {
    const int n = U->cols;
    for (int i = 0; i < n; ++i) {
        if (!isUsed(s, i)) continue;
        for (int j = i; j < n; ++j)
            if (isUsed(s, j)) matrixAt(U, i, j) = matrixAt(W1, j, i);
    }
}

// Pivot k of the Gram-Schmidt step when its own weight e is 0: each row c
// below k loses its projection on row k, stored as U'(c, k). Rows of the
// arrays that are not used hold zeros, so the sums run over contiguous ranges.
void gramSchmidtStep(KelMatrix* A1, KelMatrix* A2, const float* t1, const float* t2, int k, float dp,
                     float sign, int c) {
    const int m = A2->rows;
    float* a1c = &matrixAt(A1, 0, c);
    float* a2c = &matrixAt(A2, 0, c);
    const float* a1k = &matrixAt(A1, 0, k);
    const float* a2k = &matrixAt(A2, 0, k);
    const float u = (sign * dotProduct(t2, a2c, m) + dotProduct(t1, a1c, k)) / dp;
    for (int i = 0; i < m; ++i) a2c[i] -= a2k[i] * u;
    for (int i = 0; i < k; ++i) a1c[i] -= a1k[i] * u;
    a1c[k] = u;
}

void wqdlDense(KelMatrix* A1, KelVector* D, KelMatrix* A2, const KelVector* Dq, bool downdate, float* t1,
               float* t2) {
    const int n = A1->cols;
    const int m = A2->rows;
    float* d = D->data;
    const float sign = downdate ? -1.0f : 1.0f;
    for (int k = n - 1; k >= 0; --k) {
        float* a1k = &matrixAt(A1, 0, k);
        float* a2k = &matrixAt(A2, 0, k);
        const float h = a1k[k];
        const float e = d[k];
        for (int i = 0; i < m; ++i) t2[i] = Dq->data[i] * a2k[i];
        for (int i = 0; i < k; ++i) t1[i] = d[i] * a1k[i];
        const float s = sign * dotProduct(t2, a2k, m) + dotProduct(t1, a1k, k);
        a1k[k] = 1.0f;
        const float dp = e * h * h + s;
        d[k] = dp;
        if (e == 0.0f) {
            for (int c = k - 1; c >= 0; --c) gramSchmidtStep(A1, A2, t1, t2, k, dp, sign, c);
        } else {
            const PivotScales p = pivotScales(dp, e, h);
            const float L = p.first;
            const float M = p.second;
            const float scale = 1.0f / ((M + h) * e * M);
            for (int c = k - 1; c >= 0; --c) {
                float* a1c = &matrixAt(A1, 0, c);
                float* a2c = &matrixAt(A2, 0, c);
                const float Q = a1c[k];
                const float V = (sign * dotProduct(t2, a2c, m) + dotProduct(t1, a1c, k)) * scale + L * Q;
                for (int i = 0; i < m; ++i) a2c[i] -= a2k[i] * V;
                for (int i = 0; i < k; ++i) a1c[i] -= a1k[i] * V;
                a1c[k] = V * (L * h + 1.0f) - L * Q;
            }
        }
        std::fill(a2k, a2k + m, 0.0f);
        std::fill(a1k, a1k + k, 0.0f);
    }
    A1->type = kMatrixUnitLower;
}

// Skip form: a Householder reflection in the weighted space for each used
// pivot k (backward walk of W1's column skip vector). The rows of both
// arrays that are not used are zeroed first and the weights t1, t2 are 0
// there, so the sums and updates run over contiguous ranges.
void wqdlSkip(KelMatrix* A1, KelVector* D, KelMatrix* A2, const KelVector* Dq, bool downdate, float* t1,
              float* t2) {
    const int n = A1->cols;
    const int m = A2->rows;
    const int* cs1 = A1->colSkip;
    const int* rs1 = A1->rowSkip != nullptr ? A1->rowSkip : cs1;
    const int* rs2 = matrixIsSkip(A2) ? A2->rowSkip : nullptr;
    float* d = D->data;
    const float sign = downdate ? -1.0f : 1.0f;
    std::fill(t1, t1 + n, 0.0f);
    std::fill(t2, t2 + m, 0.0f);
    for (int i = 0; i < n; ++i)
        if (!isUsed(rs1, i))
            for (int c = 0; c < A1->cols; ++c) matrixAt(A1, i, c) = 0.0f;
    for (int i = 0; i < m; ++i)
        if (!isUsed(rs2, i))
            for (int c = 0; c < A2->cols; ++c) matrixAt(A2, i, c) = 0.0f;
    const int lastRow2 = lastBackward(rs2, m);
    for (int k = n - cs1[n]; k >= 0; k -= cs1[k]) {
        float* a1k = &matrixAt(A1, 0, k);
        float* a2k = &matrixAt(A2, 0, k);
        const float h = a1k[k];
        const float e = d[k];
        for (int i = 0; i < m; ++i)
            if (isUsed(rs2, i)) t2[i] = Dq->data[i] * a2k[i];
        for (int i = 0; i < k; ++i)
            if (isUsed(rs1, i)) t1[i] = d[i] * a1k[i];
        const float dp = sign * dotProduct(t2, a2k, m) + dotProduct(t1, a1k, k) + e * h * h;
        if (e == 0.0f) {
            a1k[k] = 1.0f;
            for (int c = k - cs1[k]; c >= 0; c -= cs1[c]) gramSchmidtStep(A1, A2, t1, t2, k, dp, sign, c);
        } else {
            const float hSign = h < 0.0f ? -1.0f : 1.0f;
            const float sigma = hSign * sqrtInDouble(dp / e);
            const float pivot = h + sigma;
            a1k[k] = pivot;
            t1[k] = pivot * e;
            const float scale = 1.0f / (sigma * pivot * e);
            const float cosine = -hSign * sqrtInDouble(e / dp);
            for (int c = k - cs1[k]; c >= 0; c -= cs1[c]) {
                float* a1c = &matrixAt(A1, 0, c);
                float* a2c = &matrixAt(A2, 0, c);
                const float I = (sign * dotProduct(t2, a2c, m) + dotProduct(t1, a1c, k + 1)) * scale;
                for (int i = 0; i < m; ++i) a2c[i] -= a2k[i] * I;
                for (int i = 0; i < k; ++i) a1c[i] -= a1k[i] * I;
                a1c[k] = cosine * (a1c[k] - pivot * I);
            }
            t1[k] = 0.0f;
        }
        std::fill(a2k, a2k + lastRow2 + 1, 0.0f);
        std::fill(a1k, a1k + k, 0.0f);
        a1k[k] = 1.0f;
        d[k] = dp;
    }
    A1->type = kMatrixUnitLowerSkip;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time update

void matrixUDLTriangularUpdate(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, bool downdate) {
    triangularUpdate<false>(U, D, Uq, Dq, downdate);
}

void matrixUDLTriangularUpdateUnit(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, bool downdate) {
    triangularUpdate<true>(U, D, Uq, Dq, downdate);
}

bool matrixWQDLDecomposition(KelMatrix* W1, KelVector* D, KelMatrix* W2, const KelVector* Dq, bool downdate) {
    const bool skip = matrixIsSkip(W1);
    if (skip && W1->colSkip == nullptr) return false;
    KelWorkBlock block1(floatBytes(W1->cols));
    if (!block1) return false;
    KelWorkBlock block2(floatBytes(W2->rows));
    if (!block2) return false;
    if (skip)
        wqdlSkip(W1, D, W2, Dq, downdate, block1.floats(), block2.floats());
    else
        wqdlDense(W1, D, W2, Dq, downdate, block1.floats(), block2.floats());
    return true;
}

void kalmanVectorMultiplyF(const KelMatrix* Phi, KelVector* x, const BlockParam* bp, int /*mode*/) {
    if (bp == nullptr) return;
    const int* xs = x->skip;
    const int* cs = xs == nullptr ? nullptr : (Phi->colSkip != nullptr ? Phi->colSkip : xs);
    const int lead = std::max(bp->leadStates, 0);
    const int end =
        std::min(x->length, lead + std::max(bp->blockWidth, 0) * std::max(bp->firstBlockCount, 0));
    float* v = x->data;
    for (int j = firstForward(cs); j < end; j = nextForward(cs, j)) {
        if (j < lead - 1) {
            float sum = 0.0f;
            for (int m = j; m < lead; m = nextForward(xs, m)) sum += matrixAt(Phi, m, j) * v[m];
            v[j] = sum;
        } else {
            v[j] *= matrixAt(Phi, j, j);
        }
    }
}

void kalmanMatrixMultiplyF(const KelMatrix* Phi, KelMatrix* U, KelVector* D, const BlockParam* bp,
                           int /*mode*/) {
    if (bp == nullptr) return;
    const bool skip = matrixIsSkip(U);
    const int* cs = skip ? U->colSkip : nullptr;
    const int* rs = skip ? (U->rowSkip != nullptr ? U->rowSkip : cs) : nullptr;
    if (skip && cs == nullptr) return;
    // Only a U marked non-unit triangular brings its diagonal into the products.
    const bool unit = !matrixIsTriangular(U) || matrixIsUnitTriangular(U);
    const int n = U->cols;
    const int lead = std::max(bp->leadStates, 0);
    const int end = std::min(n, lead + std::max(bp->blockWidth, 0) * std::max(bp->firstBlockCount, 0));
    const auto phi = [Phi](int i, int j) { return matrixAt(Phi, j, i); };  // Phi held as its transpose
    for (int j = firstForward(cs); j < end; j = nextForward(cs, j)) {
        if (j < lead - 1) {
            for (int k = nextForward(cs, j); k < n; k = nextForward(cs, k)) {
                float sum = 0.0f;
                const int tEnd = std::min(k, lead);
                for (int t = j; t < tEnd; t = nextForward(rs, t)) sum += phi(j, t) * matrixAt(U, t, k);
                if (k < lead) sum += phi(j, k) * (unit ? 1.0f : matrixAt(U, k, k));
                matrixAt(U, j, k) = sum;
            }
            matrixAt(U, j, j) = phi(j, j) * (unit ? 1.0f : matrixAt(U, j, j));
        } else {
            const float c = phi(j, j);
            matrixAt(U, j, j) = unit ? c : c * matrixAt(U, j, j);
            for (int k = nextForward(cs, j); k < n; k = nextForward(cs, k)) matrixAt(U, j, k) *= c;
        }
    }
    if (D != nullptr) normalizeColumns(U, D, cs, rs, end);
}

void kalmanUDLThornton(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, KelMatrix* Phi, KelMatrix* G,
                       const Estimate* x, KelVector* y) {
    if (!matrixIsSkip(U)) {
        if (G != nullptr) {
            matrixVectorMultiply(Phi, &x->value, y);
            if (!matrixUnitTriangularMatrixMultiply(Phi, U, Phi)) return;
            matrixToggleTransposed(Phi);
            if (!matrixUnitTriangularMatrixMultiply(G, Uq, G)) return;
            matrixToggleTransposed(G);
            if (matrixWQDLDecomposition(Phi, D, G, Dq, false)) copyFactorBack(U, Phi, nullptr);
            return;
        }
        vectorCopy(y, &x->value);
        matrixTriangularVectorMultiply(Phi, y, y);
        matrixTriangularMatrixMultiply(Phi, U, U);
        normalizeColumns(U, D, nullptr, nullptr, U->cols);
        U->type = kMatrixUnitUpper;
        matrixUDLTriangularUpdateUnit(U, D, Uq, Dq, false);
        return;
    }

    int* S = U->colSkip;
    if (S == nullptr) return;
    const int n = U->cols;
    SkipSet shared;
    shared.add(S, n);
    shared.add(U->rowSkip, n);
    if (G != nullptr) {
        shared.toForward();
        KelWorkBlock copyBlock(skipArrayBytes(n));
        if (!copyBlock) {
            shared.toBackward();
            return;
        }
        int* phiCols = copyBlock.ints();
        std::memcpy(phiCols, S - 1, static_cast<std::size_t>(n + 2) * sizeof(int));
        Phi->rowSkip = S;
        Phi->colSkip = phiCols + 1;
        Phi->type |= kMatrixTypeSkipBit;
        matrixVectorMultiplySkip(Phi, &x->value, y);
        bool ok = matrixUnitTriangularMatrixMultiply(Phi, U, Phi);
        if (ok) {
            matrixToggleTransposed(Phi);
            SkipSet noise;
            for (int* s : {G->rowSkip, Uq->colSkip, Uq->rowSkip})
                if (s != phiCols + 1 && !shared.contains(s)) noise.add(s, Uq->cols);
            if (G->colSkip != phiCols + 1 && !shared.contains(G->colSkip)) noise.add(G->colSkip, G->cols);
            noise.toForward();
            ok = matrixUnitTriangularMatrixMultiply(G, Uq, G);
            noise.toBackward();
            if (ok) matrixToggleTransposed(G);
        }
        shared.toBackward();
        skipVectorReverse(phiCols, n);
        if (ok && matrixWQDLDecomposition(Phi, D, G, Dq, false)) copyFactorBack(U, Phi, S);
        Phi->colSkip = S;  // the copy is released on return
        y->skip = S;
        y->type = kVectorSkip;
        return;
    }

    // Without G: Phi walks its own skip vectors, or the shared one lent.
    int* const phiRows = Phi->rowSkip;
    int* const phiCols = Phi->colSkip;
    const std::uint32_t phiType = Phi->type;
    const bool lend = !matrixIsSkip(Phi) || phiRows == nullptr || phiCols == nullptr;
    if (lend) {
        Phi->rowSkip = S;
        Phi->colSkip = S;
        Phi->type |= kMatrixTypeSkipBit;
    }
    SkipSet all = shared;
    all.add(Phi->rowSkip, n);
    all.add(Phi->colSkip, n);
    all.toForward();
    vectorCopy(y, &x->value);
    matrixTriangularVectorMultiplySkip(Phi, y, y);
    int* const uRows = U->rowSkip;
    matrixTriangularMatrixMultiplySkip(Phi, U, U);
    U->rowSkip = uRows;
    normalizeColumns(U, D, S, uRows != nullptr ? uRows : S, n);
    U->type = kMatrixUnitUpperSkip;
    all.toBackward();
    if (lend) {
        Phi->rowSkip = phiRows;
        Phi->colSkip = phiCols;
        Phi->type = phiType;
    }
    y->skip = S;
    y->type = kVectorSkip;
    const int m = Uq->cols;
    const int* base = Uq->colSkip != nullptr ? Uq->colSkip : S;
    KelWorkBlock noiseBlock(skipArrayBytes(m));
    if (!noiseBlock) return;
    int* noiseRows = truncatedBackCopy(noiseBlock, base, m);
    Uq->rowSkip = noiseRows;
    Dq->skip = noiseRows;
    matrixUDLTriangularUpdateUnit(U, D, Uq, Dq, false);
    Uq->rowSkip = Uq->colSkip;
    Dq->skip = Uq->colSkip;
}

void kalmanUDLThorntonF(KelMatrix* U, KelVector* D, KelMatrix* Uq, KelVector* Dq, KelMatrix* Phi,
                        const KelMatrix* G, Estimate* x, const BlockParam* bp, int mode) {
    if (G != nullptr || bp == nullptr) return;
    KelVector* value = &x->value;
    if (!matrixIsSkip(U)) {
        kalmanVectorMultiplyF(Phi, value, bp, mode);
        kalmanMatrixMultiplyF(Phi, U, nullptr, bp, mode);
        U->type = kMatrixUpper;
        matrixUDLTriangularUpdate(U, D, Uq, Dq, false);
        return;
    }
    int* S = U->colSkip;
    if (S == nullptr) return;
    const int n = U->cols;
    int* const noiseRows = Uq->rowSkip;
    int* const noiseCols = Uq->colSkip;
    int* const noiseD = Dq->skip;
    Uq->rowSkip = U->rowSkip;
    Uq->colSkip = U->colSkip;
    Dq->skip = D->skip;
    SkipSet shared;
    shared.add(S, n);
    shared.add(U->rowSkip, n);
    shared.add(value->skip, n);
    shared.add(Phi->colSkip, n);
    shared.toForward();
    kalmanVectorMultiplyF(Phi, value, bp, mode);
    kalmanMatrixMultiplyF(Phi, U, nullptr, bp, mode);
    U->type = kMatrixUpperSkip;
    shared.toBackward();
    {
        const int m = std::min(Uq->cols, n);
        KelWorkBlock block(skipArrayBytes(m));
        if (block) {
            int* rows = truncatedBackCopy(block, S, m);
            Uq->rowSkip = rows;
            Dq->skip = rows;
            matrixUDLTriangularUpdate(U, D, Uq, Dq, false);
        }
    }
    Uq->rowSkip = noiseRows;
    Uq->colSkip = noiseCols;
    Dq->skip = noiseD;
}

// ---------------------------------------------------------------------------
// Measurement update

namespace {

// Step 3 of Bierman's update with f = U^T h already in v; cs and rs are the
// forward state walks (null: every state). Returns 1/alpha.
float biermanRecursion(KelMatrix* U, KelVector* D, float* v, float r, bool downdate, const int* cs,
                       const int* rs, int n) {
    float* d = D->data;
    float alpha = r;
    float gammaPrev = r;
    float gamma = 1.0f / r;
    for (int i = firstForward(cs); i < n; i = nextForward(cs, i)) {
        const float fi = v[i];
        const float g = fi * d[i];
        v[i] = g;
        const float alphaNext = downdate ? alpha - g * fi : alpha + g * fi;
        gamma = 1.0f / alphaNext;
        d[i] = alpha * gamma * d[i];
        const float lambda = (downdate ? -fi : fi) * gammaPrev;
        for (int k = firstForward(rs); k < i; k = nextForward(rs, k)) {
            const float u = matrixAt(U, k, i);
            matrixAt(U, k, i) = u - v[k] * lambda;
            v[k] = u * g + v[k];
        }
        gammaPrev = gamma;
        alpha = alphaNext;
    }
    return gamma;
}

// U marked unit lower (type 14, 30 with skip vectors) with its flag toggled,
// as the scalar update takes it; restored by the destructor.
class UnitLowerMark {
public:
    explicit UnitLowerMark(KelMatrix* U) : U_(U), type_(U->type) {
        U->type = matrixIsSkip(U) ? kMatrixUnitLowerSkip : kMatrixUnitLower;
        matrixToggleTransposed(U);
    }
    ~UnitLowerMark() {
        matrixToggleTransposed(U_);
        U_->type = type_;
    }
    UnitLowerMark(const UnitLowerMark&) = delete;
    UnitLowerMark& operator=(const UnitLowerMark&) = delete;

private:
    KelMatrix* U_;
    std::uint32_t type_;
};

// One scalar measurement (value zeta, design column f of H's array,
// variance r): f = U^T h, Bierman's recursion, x -= b (s - zeta) / alpha.
// s marks the states in use (either form; null: every state). The design
// column's entries of the other states are set to 0 first (H's array is
// consumed): their rows of U are zero, so the products and the recursion run
// over contiguous ranges from the first used state.
void scalarUpdate(KelMatrix* U, KelVector* D, KelMatrix* H, int f, KelVector* x, float r, float zeta,
                  const int* s) {
    const int n = U->cols;
    const int first = s != nullptr ? s[-1] : 0;
    float* h = &matrixAt(H, 0, f);
    float* d = D->data;
    float innovation = 0.0f;
    for (int k = first; k < n; ++k) {
        if (isUsed(s, k))
            innovation += h[k] * x->data[k];
        else
            h[k] = 0.0f;
    }
    for (int a = n - 1; a > first; --a)
        if (isUsed(s, a)) h[a] += dotProduct(&matrixAt(U, first, a), h + first, a - first);
    float alpha = r;
    float gammaPrev = r;
    float gamma = 1.0f / r;
    for (int i = first; i < n; ++i) {
        if (!isUsed(s, i)) continue;
        const float fi = h[i];
        const float g = fi * d[i];
        h[i] = g;
        const float alphaNext = alpha + g * fi;
        gamma = 1.0f / alphaNext;
        d[i] = alpha * gamma * d[i];
        const float lambda = fi * gammaPrev;
        float* u = &matrixAt(U, 0, i);
        for (int k = first; k < i; ++k) {
            const float old = u[k];
            u[k] = old - h[k] * lambda;
            h[k] = old * g + h[k];
        }
        gammaPrev = gamma;
        alpha = alphaNext;
    }
    const float delta = (innovation - zeta) * gamma;
    for (int k = first; k < n; ++k)
        if (isUsed(s, k)) x->data[k] -= delta * h[k];
}

// z <- z - (design restricted to the reduced states) x, the known values of
// fixed states leaving the batch. Left out when its work block is missing.
template <class Subtract>
void removeFixedStates(const KelMatrix* U, KelVector* x, int n, Subtract subtract) {
    const int* s = U->colSkip;
    if (s == nullptr || !skipVectorHasReduced(s - 1, n, n)) return;
    KelWorkBlock block(skipArrayBytes(n));
    if (!block) return;
    int* reduced = reducedStatesVector(block, s, n);
    int* const xSkip = x->skip;
    const std::uint32_t xType = x->type;
    x->skip = reduced;
    x->type = kVectorSkip;
    subtract(reduced);
    x->skip = xSkip;
    x->type = xType;
}

// target <- target - A^T x over the reduced states, A held like a design
// matrix with a backward column skip vector (turned forward for the product).
void subtractFixedStates(const KelMatrix* U, KelVector* x, int n, KelMatrix* A, KelVector* target) {
    int* columns = A->colSkip;
    const int count = A->cols;
    removeFixedStates(U, x, n, [&](int* reduced) {
        int* const rows = A->rowSkip;
        int* const targetSkip = target->skip;
        const std::uint32_t targetType = target->type;
        skipBackReverse(columns - 1, count);
        A->rowSkip = reduced;
        kalmanVectorMultiplyAddH(target, A, x, target, true);
        A->rowSkip = rows;
        skipVectorReverse(columns - 1, count);
        target->skip = targetSkip;
        target->type = targetType;
    });
}

// The skip vectors of the scalar steps: the shared one and U's row skip.
SkipSet stateSkips(const KelMatrix* U, int n) {
    SkipSet set;
    set.add(U->colSkip, n);
    set.add(U->rowSkip, n);
    return set;
}

}  // namespace

float matrixLDRInverseUpdate(KelMatrix* U, KelVector* D, KelVector* v, float r, bool downdate) {
    if (!matrixUnitTriangularVectorMultiply(U, v, v)) return 0.0f;
    const bool skip = matrixIsSkip(U);
    const int* cs = skip ? U->colSkip : nullptr;
    const int* rs = skip ? (U->rowSkip != nullptr ? U->rowSkip : cs) : nullptr;
    return biermanRecursion(U, D, v->data, r, downdate, cs, rs, U->cols);
}

void kalmanVectorMultiplyAddH(const KelVector* z, const KelMatrix* A, const KelVector* x, KelVector* out,
                              bool subtract) {
    const bool skip = matrixIsSkip(A);
    const int* cs = skip ? A->colSkip : nullptr;
    const int* rs = skip ? A->rowSkip : nullptr;
    if (skip && (cs == nullptr || rs == nullptr)) return;
    const int cols = std::min({out->length, z->length, A->cols});
    const int rows = std::min(A->rows, x->length);
    const int kStart = skip ? (x->skip != nullptr ? x->skip[-1] : rs[-1]) : 0;
    for (int i = firstForward(cs); i < cols; i = nextForward(cs, i)) {
        float sum = 0.0f;
        for (int k = kStart; k < rows; k = nextForward(rs, k)) sum += matrixAt(A, k, i) * x->data[k];
        out->data[i] = subtract ? z->data[i] - sum : z->data[i] + sum;
    }
    if (skip) {
        out->skip = A->colSkip;
        out->type = kVectorSkip;
    }
}

void kalmanVectorMsuH(const KelVector* z, const KelMatrix* H, const KelVector* x, KelVector* out,
                      const BlockParam* bp, int mode) {
    if (bp == nullptr) return;
    const Shape sh = shapeOf(bp, mode);
    const bool skip = matrixIsSkip(H);
    const int* ms = skip ? H->colSkip : nullptr;
    const int* xs = skip ? x->skip : nullptr;
    const int count = std::min({sh.measurements, out->length, z->length, H->cols});
    const int n = std::min(x->length, H->rows);
    const int lead = std::min(sh.lead, n);
    for (int i = 0; i < count; ++i) {
        if (!isUsed(ms, i)) continue;
        float sum = 0.0f;
        for (int k = 0; k < lead; ++k)
            if (isUsed(xs, k)) sum += matrixAt(H, k, i) * x->data[k];
        out->data[i] = z->data[i] - sum;
    }
    for (int t = lead; t < n; ++t) {
        if (!isUsed(xs, t)) continue;
        forEachCoupling(sh, H, t, [&](int q, float coefficient) {
            if (q < count && isUsed(ms, q)) out->data[q] -= coefficient * x->data[t];
        });
    }
    if (skip) {
        out->skip = H->colSkip;
        out->type = kVectorSkip;
    }
}

void kalmanBlockSolveTriangularQ(const KelMatrix* R, KelVector* y, int from, int to,
                                 const BlockParam* /*bp*/) {
    const int end = std::min({to, y->length, R->cols});
    const bool unit = matrixIsUnitTriangular(R);
    const int* ys = y->skip;
    const int* rs = matrixIsSkip(R) ? R->colSkip : nullptr;
    for (int j = end - 1; j >= std::max(from, 0); --j) {
        if (!isUsed(ys, j) || !isUsed(rs, j)) continue;
        float sum = 0.0f;
        for (int k = j + 1; k < end; ++k)
            if (isUsed(ys, k) && isUsed(rs, k)) sum += matrixAt(R, j, k) * y->data[k];
        float value = y->data[j] - sum;
        if (!unit) value /= matrixAt(R, j, j);
        y->data[j] = value;
    }
}

bool kalmanSolveTriangularH(const KelMatrix* Ru, KelMatrix* H, const BlockParam* bp, int mode) {
    if (bp == nullptr) return false;
    const Shape sh = shapeOf(bp, mode);
    const bool skip = matrixIsSkip(H);
    const int* ss = skip ? H->rowSkip : nullptr;
    const int* ms = skip ? H->colSkip : nullptr;
    const int count = std::min(sh.measurements, H->cols);
    const int n = H->rows;
    KelWorkBlock block(floatBytes(count));
    if (!block) return false;
    float* row = block.floats();
    for (int t = 0; t < n; ++t) {
        if (!isUsed(ss, t)) continue;
        // The explicit design row of state t over the measurements.
        if (t < sh.lead) {
            for (int q = 0; q < count; ++q) row[q] = matrixAt(H, t, q);
        } else {
            std::fill(row, row + count, 0.0f);
            forEachCoupling(sh, H, t, [&](int q, float coefficient) {
                if (q < count) row[q] = coefficient;
            });
        }
        forEachGroup(bp, count, [&](int first, int end) {
            for (int j = end - 1; j >= first; --j) {
                if (!isUsed(ms, j)) continue;
                float sum = 0.0f;
                for (int k = j + 1; k < end; ++k)
                    if (isUsed(ms, k)) sum += matrixAt(Ru, j, k) * row[k];
                row[j] -= sum;
            }
        });
        for (int q = 0; q < count; ++q)
            if (isUsed(ms, q)) matrixAt(H, t, q) = row[q];
    }
    return true;
}

void kalmanUDLBierman(KelMatrix* U, KelVector* D, KelMatrix* H, KelVector* x, const KelMatrix* Ru,
                      const KelVector* Rd, KelVector* z) {
    if (H->transposed == 1) return;
    const int n = U->cols;
    if (!matrixIsSkip(U)) {
        const int count = std::min(z->length, H->cols);
        for (int f = count - 1; f >= 0; --f) {
            const float zeta = z->data[f];
            for (int u = f - 1; u >= 0; --u) {
                const float rho = matrixAt(Ru, u, f);
                if (rho == 0.0f) continue;
                for (int k = 0; k < H->rows; ++k) matrixAt(H, k, u) -= rho * matrixAt(H, k, f);
                z->data[u] -= rho * zeta;
            }
            scalarUpdate(U, D, H, f, x, Rd->data[f], zeta, nullptr);
        }
        return;
    }
    int* hcs = H->colSkip;
    if (U->colSkip == nullptr || hcs == nullptr) return;
    const int count = H->cols;
    subtractFixedStates(U, x, n, H, z);
    const int* hrs = H->rowSkip != nullptr ? H->rowSkip : U->colSkip;
    for (int f = count - hcs[count]; f >= 0; f -= hcs[f]) {
        const float zeta = z->data[f];
        for (int u = f - hcs[f]; u >= 0; u -= hcs[u]) {
            const float rho = matrixAt(Ru, u, f);
            if (rho == 0.0f) continue;
            for (int k = n - hrs[n]; k >= 0; k -= hrs[k]) matrixAt(H, k, u) -= rho * matrixAt(H, k, f);
            z->data[u] -= rho * zeta;
        }
        scalarUpdate(U, D, H, f, x, Rd->data[f], zeta, U->colSkip);
    }
}

void kalmanUDLBiermanH(KelMatrix* U, KelVector* D, KelMatrix* H, KelVector* x, const KelMatrix* Ru,
                       const KelVector* Rd, KelVector* z, const BlockParam* bp, int mode) {
    if (H->transposed == 1 || bp == nullptr) return;
    const int n = U->cols;
    const bool skip = matrixIsSkip(U);
    if (skip && (U->colSkip == nullptr || H->colSkip == nullptr)) return;
    if (skip) {
        removeFixedStates(U, x, n, [&](int*) {
            int* const zSkip = z->skip;
            const std::uint32_t zType = z->type;
            kalmanVectorMsuH(z, H, x, z, bp, mode);
            z->skip = zSkip;
            z->type = zType;
        });
    }
    matrixToggleTransposed(H);
    const bool decorrelated = kalmanSolveTriangularH(Ru, H, bp, mode);
    matrixToggleTransposed(H);
    if (!decorrelated) return;
    const int count = std::min({z->length, H->cols, shapeOf(bp, mode).measurements});
    forEachGroup(bp, count, [&](int first, int end) { kalmanBlockSolveTriangularQ(Ru, z, first, end, bp); });
    const int* ms = skip ? H->colSkip : nullptr;
    for (int i = count - 1; i >= 0; --i)
        if (isUsed(ms, i)) scalarUpdate(U, D, H, i, x, Rd->data[i], z->data[i], skip ? U->colSkip : nullptr);
}

void matrixUDLDiagonalReconstruction(const KelMatrix* U, KelVector* d) {
    const int n = std::min(d->length, U->cols);
    const int* s = (d->type & kMatrixTypeSkipBit) != 0 ? d->skip : nullptr;
    for (int i = 0; i < n; ++i) {
        if (!isUsed(s, i)) continue;
        float sum = 0.0f;
        for (int m = i; m < n; ++m) {
            if (!isUsed(s, m)) continue;
            const float u = matrixAt(U, m, i);
            sum += u * u * d->data[m];
        }
        d->data[i] = sum;
    }
}

void matrixADAtDiagonalReconstruction(const KelMatrix* A, const KelVector* d, KelVector* out) {
    const int cols = std::min(A->cols, out->length);
    const int rows = std::min(A->rows, d->length);
    const int* ds = (d->type & kMatrixTypeSkipBit) != 0 ? d->skip : nullptr;
    const int* cs = ds != nullptr ? A->colSkip : nullptr;
    const int* rs = ds != nullptr ? A->rowSkip : nullptr;
    for (int i = 0; i < cols; ++i) {
        if (!isUsed(cs, i)) continue;
        float sum = 0.0f;
        for (int k = 0; k < rows; ++k) {
            if (!isUsed(ds, k) || !isUsed(rs, k)) continue;
            const float a = matrixAt(A, k, i);
            sum += d->data[k] * a * a;
        }
        out->data[i] = sum;
    }
}

bool kalmanMatrixMultiplyH(KelMatrix* H, const KelMatrix* U, const BlockParam* bp, int mode) {
    if (bp == nullptr) return false;
    const Shape sh = shapeOf(bp, mode);
    const bool skip = matrixIsSkip(H) || matrixIsSkip(U);
    const int* ss = skip ? U->colSkip : nullptr;
    const int* ms = skip ? H->colSkip : nullptr;
    const int count = std::min(sh.measurements, H->cols);
    const int n = std::min(H->rows, U->cols);
    KelWorkBlock block(floatBytes(count));
    if (!block) return false;
    float* t = block.floats();
    for (int c = n - 1; c >= 0; --c) {
        if (!isUsed(ss, c)) continue;
        std::fill(t, t + count, 0.0f);
        for (int k = 0; k <= c; ++k) {
            if (!isUsed(ss, k)) continue;
            const float u = matrixAt(U, k, c);
            if (u == 0.0f) continue;
            if (k < sh.lead) {
                for (int i = 0; i < count; ++i) t[i] += matrixAt(H, k, i) * u;
            } else {
                forEachCoupling(sh, H, k, [&](int q, float coefficient) {
                    if (q < count) t[q] += coefficient * u;
                });
            }
        }
        for (int i = 0; i < count; ++i)
            if (isUsed(ms, i)) matrixAt(H, c, i) = t[i];
    }
    if (skip) {
        H->rowSkip = U->colSkip;
        H->type |= kMatrixTypeSkipBit;
    }
    return true;
}

namespace {

// Residual variances (kalmanComputeDiagQv and its shaped form). The work
// vector's descriptor stays here; its block holds only the floats and a copy
// of the skip entries.
void computeDiagQv(Estimate* est, Estimate* meas, KelMatrix* H, const BlockParam* bp, int mode,
                   const char* function) {
    KelVector* Rd = &meas->DQ;
    KelMatrix* Ru = &meas->UQ;
    const int count = Rd->length;
    const auto toBackward = [&] {
        if (meas->skipBack != nullptr) skipVectorReverse(meas->skipBack, count);
        if (est->skipBack != nullptr) skipVectorReverse(est->skipBack, est->value.length);
    };
    vectorSetSize(Rd, vectorFullSize(Rd));
    KelWorkBlock block(Rd->size);
    if (!block) {
        raiseAssertion(s_dbgDiagQv, function, __LINE__, "out of memory");
        toBackward();
        return;
    }
    KelVector t;
    vectorInit(&t, Rd->type, count, block.floats());
    std::fill(t.data, t.data + count, 0.0f);
    if (Rd->skip != nullptr) {
        int* skipCopy = block.ints() + count;
        std::memcpy(skipCopy, Rd->skip - 1, static_cast<std::size_t>(count + 2) * sizeof(int));
        t.skip = skipCopy + 1;
    }
    const bool multiplied = bp == nullptr ? matrixUnitTriangularMatrixMultiply(H, &est->UQ, H)
                                          : kalmanMatrixMultiplyH(H, &est->UQ, bp, mode);
    if (!multiplied) {
        raiseAssertion(s_dbgDiagQv, function, __LINE__, "out of memory");
        toBackward();
        return;
    }
    matrixADAtDiagonalReconstruction(H, &est->DQ, &t);
    if (meas->skipBack != nullptr) skipVectorReverse(meas->skipBack, count);
    matrixTranspose(Ru);
    matrixUDLDiagonalReconstruction(Ru, Rd);
    const int* ms = Rd->skip;
    for (int i = 0; i < count; ++i) {
        if (!isUsed(ms, i)) continue;
        const float value = Rd->data[i] - t.data[i];
        Rd->data[i] = value < kKalmanVarianceFloor ? 0.0f : value;
    }
    matrixTranspose(Ru);
    if (est->skipBack != nullptr) skipVectorReverse(est->skipBack, est->value.length);
}

}  // namespace

void kalmanComputeDiagQv(Estimate* est, Estimate* meas, KelMatrix* H) {
    computeDiagQv(est, meas, H, nullptr, 0, "Kel::Nav::kalmanComputeDiagQv");
}

void kalmanComputeDiagQvH(Estimate* est, Estimate* meas, KelMatrix* H, const BlockParam* bp, int mode) {
    if (bp == nullptr) return;
    computeDiagQv(est, meas, H, bp, mode, "Kel::Nav::kalmanComputeDiagQvH");
}

// ---------------------------------------------------------------------------
// Removal, re-referencing, fixing and the solve

void matrixUDLRemove(KelMatrix* U, KelVector* D, int s) {
    const int n = U->cols;
    if (s < 0 || s >= n) return;
    float* d = D->data;
    const bool skip = matrixIsSkip(U);
    int* cs = skip ? U->colSkip : nullptr;
    if (skip && cs == nullptr) return;
    const int* rs = skip ? (U->rowSkip != nullptr ? U->rowSkip : cs) : nullptr;
    const int* ds = skip ? (D->skip != nullptr ? D->skip : cs) : nullptr;
    if (skip && !skipIsUsed(cs[s])) {
        cs[s] = kSkipDeficient;
        d[s] = kInfinity;
        return;
    }
    const float limit = skip ? kRemovalFlush : 0.0f;
    for (int a = nextBackward(ds, s); a >= 0; a = nextBackward(ds, a)) {
        const float c = matrixAt(U, a, s);
        const float dS = d[s];
        const float e = d[a];
        const float f = c * c * dS + e;
        // Nothing to move (a state without variance and without coupling to s).
        if (f == 0.0f) continue;
        matrixAt(U, a, a) = 1.0f;
        matrixAt(U, a, s) = 0.0f;
        const float h = (dS / f) * c;
        for (int i = nextBackward(rs, a); i >= 0; i = nextBackward(rs, i)) {
            const float l = flushTiny(matrixAt(U, i, s) - matrixAt(U, i, a) * c, limit);
            matrixAt(U, i, a) = flushTiny(l * h + matrixAt(U, i, a), limit);
            matrixAt(U, i, s) = l;
        }
        d[a] = f;
        d[s] = (dS / f) * e;
    }
    for (int j = s; j < n; ++j) matrixAt(U, s, j) = 0.0f;
    d[s] = kInfinity;
    if (skip) skipBackRemoveIndex(cs - 1, n, s);
}

void kalmanUDLRemove(KelMatrix* U, KelVector* D, Estimate* x, const int* list, const BlockParam* bp) {
    if (list == nullptr || bp == nullptr) return;
    const int lead = std::max(bp->leadStates, 0);
    const int w = std::max(bp->blockWidth, 0);
    const int blocks = std::max(bp->firstBlockCount, 0) + std::max(bp->secondBlockCount, 0);
    for (int i = 0; i < blocks; ++i) {
        if (list[i] == -1) continue;
        const int s = lead + i * w + list[i];
        if (list[i] < 0 || list[i] >= w || s >= U->cols) continue;
        matrixUDLRemove(U, D, s);
        x->value.data[s] = 0.0f;
    }
}

namespace {

// Makes column j's element in row p zero by a weighted recombination with
// the pivot column p (rows 0..p), keeping U D U^T; swaps the two columns
// when the pivot's element is zero.
void eliminateInRow(KelMatrix* U, float* d, int j, int p) {
    const float alpha = matrixAt(U, p, j);
    if (alpha == 0.0f) return;
    const float beta = matrixAt(U, p, p);
    if (beta == 0.0f) {
        for (int i = 0; i <= p; ++i) std::swap(matrixAt(U, i, j), matrixAt(U, i, p));
        std::swap(d[j], d[p]);
        return;
    }
    if (beta != 1.0f) {
        const float inverse = 1.0f / beta;
        for (int i = 0; i < p; ++i) matrixAt(U, i, p) *= inverse;
        matrixAt(U, p, p) = 1.0f;
        d[p] *= beta * beta;
    }
    const float u = d[j];
    const float v = d[p];
    const float c = alpha;
    for (int i = 0; i < p; ++i) matrixAt(U, i, j) -= c * matrixAt(U, i, p);
    matrixAt(U, p, j) = 0.0f;
    const float b = v + u * c * c;
    if (b == 0.0f) {
        d[j] = 0.0f;
        d[p] = 0.0f;
        return;
    }
    const float factor = u * c / b;
    for (int i = 0; i < p; ++i) matrixAt(U, i, p) += factor * matrixAt(U, i, j);
    d[j] = (u / b) * v;
    d[p] = b;
}

// Gives the pivot column p a unit diagonal.
void normalizePivot(KelMatrix* U, float* d, int p) {
    const float beta = matrixAt(U, p, p);
    if (beta == 1.0f) return;
    if (beta == 0.0f) {
        // No variance of its own is left (a singular covariance).
        for (int i = 0; i < p; ++i) matrixAt(U, i, p) = 0.0f;
        d[p] = 0.0f;
    } else {
        const float inverse = 1.0f / beta;
        for (int i = 0; i < p; ++i) matrixAt(U, i, p) *= inverse;
        d[p] *= beta * beta;
    }
    matrixAt(U, p, p) = 1.0f;
}

}  // namespace

void matrixUDLDifpermUpdate(KelMatrix* U, KelVector* D, Estimate* est, int start, int end, int r0, int r1) {
    const int n = U->cols;
    if (start < 0 || end > n || start >= end || r0 < start || r0 >= end || r1 < start || r1 >= end) return;
    float* x = est->value.data;
    int* S = est->skipBack != nullptr ? est->skipBack + 1 : nullptr;
    const float reference = x[r1];
    for (int i = start; i < end; ++i) {
        if (i == r0 || S == nullptr || skipIsUsed(S[i]))
            x[i] -= reference;
        else
            x[i] = 0.0f;
    }
    if (r0 == r1) return;
    float* d = D->data;
    // Without a skip vector a deficient state is known by its infinite D.
    const auto usedBefore = [S, d](int i) { return (S == nullptr || skipIsUsed(S[i])) && !std::isinf(d[i]); };
    const auto usedAfter = [&](int i) { return i != r1 && (i == r0 || usedBefore(i)); };
    // A state that was not used has no covariance: its column enters with
    // weight 0.
    if (!usedBefore(r0)) {
        for (int i = 0; i < n; ++i) {
            matrixAt(U, i, r0) = 0.0f;
            matrixAt(U, r0, i) = 0.0f;
        }
        d[r0] = 0.0f;
    }
    if (!usedBefore(r1)) d[r1] = 0.0f;
    // Rows of the map: row r1 subtracted from the used states of the block and r0.
    for (int i = start; i < end; ++i) {
        if (i == r1 || !(i == r0 || usedBefore(i))) continue;
        for (int k = r1; k < n; ++k) matrixAt(U, i, k) -= matrixAt(U, r1, k);
    }
    for (int k = 0; k < n; ++k) matrixAt(U, r1, k) = 0.0f;
    // Back to upper-triangular form, row by row from the bottom of the
    // block: the block's columns below the diagonal and column r1 everywhere
    // are folded into the pivot column of the row.
    for (int p = end - 1; p >= 0; --p) {
        if (p == r1 || !usedAfter(p)) continue;
        if (p >= start)
            for (int j = start; j < p; ++j)
                if (j != r1 && usedAfter(j)) eliminateInRow(U, d, j, p);
        eliminateInRow(U, d, r1, p);
        normalizePivot(U, d, p);
    }
    for (int i = 0; i < n; ++i) matrixAt(U, i, r1) = 0.0f;
    d[r1] = 0.0f;
    if (S != nullptr) {
        skipBackRestoreIndex(S - 1, n, r0);
        skipBackRemoveIndex(S - 1, n, r1);
    }
}

bool kalmanUDLDifpermUpdateQ(KelMatrix* U, KelVector* D, Estimate* est, const int* oldPositions,
                             const int* newPositions, const BlockParam* bp) {
    if (oldPositions != nullptr && newPositions != nullptr && bp != nullptr) {
        const int lead = std::max(bp->leadStates, 0);
        const int w = std::max(bp->blockWidth, 0);
        const int blocks = std::max(bp->firstBlockCount, 0) + std::max(bp->secondBlockCount, 0);
        for (int i = 0; i < blocks; ++i) {
            const int a = oldPositions[i];
            const int b = newPositions[i];
            if (a == b || a < 0 || a >= w || b < 0 || b >= w) continue;
            const int start = lead + i * w;
            if (start + w > U->cols) continue;
            matrixUDLDifpermUpdate(U, D, est, start, start + w, start + a, start + b);
            D->data[start + b] = kInfinity;
        }
    }
    return matrixLowerPartIsZero(U);
}

bool kalmanSwitchRefsvid_udcov(Estimate* est, const int* oldPositions, const int* newPositions,
                               const ShapeParams* shape) {
    if (shape == nullptr) {
        raiseAssertion(s_dbgSwitch, "Kel::Nav::kalmanSwitchRefsvid_udcov", __LINE__, "need shapeparams");
        return false;
    }
    return kalmanUDLDifpermUpdateQ(&est->UQ, &est->DQ, est, oldPositions, newPositions, &shape->blockParam);
}

void kalmanUpdateFix_udcov(Estimate* est, KelVector* y, KelMatrix* C, const ShapeParams* shape) {
    if (shape == nullptr) {
        raiseAssertion(s_dbgFix, "Kel::Nav::kalmanUpdateFix_udcov", __LINE__, "need shapeparams");
        return;
    }
    matrixToggleTransposed(C);
    kalmanUDLFixState(&est->UQ, &est->DQ, est, C, y, &shape->blockParam, false);
}

void kalmanUDLFixState(KelMatrix* U, KelVector* D, Estimate* est, KelMatrix* C, KelVector* y,
                       const BlockParam* bp, bool preRemoval) {
    int* S = U->colSkip;
    int* ccs = C->colSkip;
    if (bp == nullptr || S == nullptr || ccs == nullptr) return;
    const int n = U->cols;
    const int constraints = C->cols;
    const int lead = std::max(bp->leadStates, 0);
    const int w = std::max(bp->blockWidth, 0);
    const int reducing = std::min(constraints, w * std::max(bp->secondBlockCount, 0));
    const int firstReduced = lead + w * std::max(bp->firstBlockCount, 0);
    KelVector* x = &est->value;
    float* d = D->data;
    if (preRemoval)
        for (int j = 0; j < reducing; ++j) skipBackRemoveIndex(ccs - 1, constraints, j);
    subtractFixedStates(U, x, n, C, y);
    const SkipSet states = stateSkips(U, n);
    states.toForward();
    const int* rs = U->rowSkip != nullptr ? U->rowSkip : S;
    for (int l = constraints - ccs[constraints]; l >= 0; l -= ccs[l]) {
        const float target = y->data[l];
        float s = 0.0f;
        for (int k = S[-1]; k < n; k += S[k]) {
            const float c = matrixAt(C, k, l);
            if (c != 0.0f && x->data[k] != 0.0f) s += x->data[k] * c;
        }
        KelVector f;
        matrixColumnSegment(&f, C, l, 0, n);
        {
            UnitLowerMark mark(U);
            if (!matrixUnitTriangularVectorMultiplyNZSkip(U, &f, &f)) continue;
        }
        float* fv = f.data;
        float alpha = 0.0f;
        float A = 0.0f;
        for (int v = S[-1]; v < n; v += S[v]) {
            const float E = d[v];
            const float F = fv[v];
            const float G = F * E;
            fv[v] = G;
            const float lambda = (F == 0.0f || alpha < kKalmanVarianceFloor) ? 0.0f : F * A;
            if (lambda != 0.0f) {
                for (int k = rs[-1]; k < v; k += rs[k]) {
                    const float u = matrixAt(U, k, v);
                    const float J = flushTiny(u - fv[k] * lambda, kKalmanVarianceFloor);
                    const float K = flushTiny(u * G + fv[k], kKalmanVarianceFloor);
                    matrixAt(U, k, v) = J;
                    fv[k] = K;
                }
            } else if (G != 0.0f) {
                for (int k = rs[-1]; k < v; k += rs[k]) fv[k] += matrixAt(U, k, v) * G;
            }
            const float alphaNext = alpha + G * F;
            A = 1.0f / alphaNext;
            if (alpha < kKalmanVarianceFloor) {
                if (alphaNext > kKalmanVarianceFloor) {
                    d[v] = 0.0f;
                    for (int k = S[-1]; k < v; ++k) matrixAt(U, k, v) = 0.0f;
                }
            } else {
                d[v] = alpha * A * E;
            }
            alpha = alphaNext;
        }
        if (alpha > kKalmanVarianceFloor)
            for (int k = S[-1]; k < n; k += S[k]) x->data[k] -= fv[k] * (s - target) * A;
    }
    for (int j = 0; j < reducing; ++j) {
        if (!skipIsUsed(ccs[j])) continue;
        const int t = firstReduced + j;
        if (t >= n) continue;
        if (skipIsUsed(S[t])) skipForwardRemoveIndex(S, n, t, kSkipReduced);
        S[t] = kSkipReduced;
        d[t] = 0.0f;
        for (int k = 0; k < n; ++k) {
            matrixAt(U, t, k) = 0.0f;
            matrixAt(U, k, t) = 0.0f;
        }
    }
    states.toBackward();
}

void matrixUDLBacksubstitution(KelMatrix* U, KelVector* D, KelMatrix* B) {
    int* ucs = U->colSkip;
    int* bcs = B->colSkip;
    if (ucs == nullptr || bcs == nullptr) return;
    const int n = U->cols;
    matrixSolveUnitUpperTriangular(U, B);
    for (int q = B->cols - bcs[B->cols]; q >= 0; q -= bcs[q])
        for (int c = n - ucs[n]; c >= 0; c -= ucs[c]) matrixAt(B, c, q) /= D->data[c];
    SkipSet skips;
    skips.add(D->skip != nullptr ? D->skip : ucs, n);
    skips.add(ucs, n);
    skips.add(B->rowSkip, B->rows);
    skips.add(bcs, B->cols);
    skips.toForward();
    {
        UnitLowerMark mark(U);
        matrixSolveUnitLowerTriangular(U, B);
    }
    skips.toBackward();
}

}  // namespace Kel::Nav
