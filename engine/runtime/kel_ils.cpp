// Integer least squares (see kel_ils.h). Both kernels first list the used
// states from the entries of U's column skip vector (a used entry is a gap
// in either form), so the skip vector itself is never rewritten.
#include "engine/runtime/kel_ils.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/runtime/trace.h"

namespace Kel::Nav {

namespace {

dbg_module_t s_dbgSearch = {"kelmatrix", "matrixUDLInverseWILS", -1};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Element (i, k) of the unit upper factor, whichever way it is held.
class UpperFactor {
public:
    explicit UpperFactor(KelMatrix* u)
        : data_(u->data),
          rowStride_(u->transposed == 1 ? u->rows : 1),
          colStride_(u->transposed == 1 ? 1 : u->rows) {}
    float& operator()(int i, int k) const {
        return data_[static_cast<std::ptrdiff_t>(i) * rowStride_ +
                     static_cast<std::ptrdiff_t>(k) * colStride_];
    }

private:
    float* data_;
    std::ptrdiff_t rowStride_;
    std::ptrdiff_t colStride_;
};

// Lists the used states of s (entry 0 pointer; null: all n) in ascending
// order; returns their count.
int listUsed(const int* s, int n, int* used) {
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (s == nullptr || skipIsUsed(s[i])) used[m++] = i;
    return m;
}

std::uint64_t intBytes(int n) { return static_cast<std::uint64_t>(n > 0 ? n : 0) * sizeof(int); }
std::uint64_t floatBytes(std::int64_t n) { return static_cast<std::uint64_t>(n > 0 ? n : 0) * sizeof(float); }

}  // namespace

void vectorFill(KelVector* v, float value) {
    for (int i = 0; i < v->length; ++i) v->data[i] = value;
}

void vectorZero(KelVector* v) { vectorFill(v, 0.0f); }

void matrixColumnView(KelVector* view, const KelMatrix* m, int j) {
    vectorInit(view, m->rowSkip != nullptr ? kVectorSkip : kVectorPlain, m->rows, m->data + j * m->rows);
    view->skip = m->rowSkip;
}

void skipVectorFromFlags(int* s, int n) {
    int* e = s + 1;
    int first = n;
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        if (e[i] != kSkipReduced) {
            e[i] = kSkipDeficient;
            continue;
        }
        if (previous < 0)
            first = i;
        else
            e[previous] = i - previous;
        previous = i;
    }
    if (previous >= 0) e[previous] = n - previous;
    e[-1] = first;
    e[n] = previous >= 0 ? n - previous : n + 1;
}

bool matrixUDLLambdaReduction(KelMatrix* U, KelVector* D, KelVector* z, KelMatrix* Zb) {
    int* cs = U->colSkip;
    if (cs == nullptr) return false;
    const int n = U->cols;
    // Used list, the positions of the non-zero factors of the row being
    // transformed, then the factors mu.
    KelWorkBlock work(intBytes(2 * n) + floatBytes(n));
    if (!work) return false;
    int* used = work.ints();
    int* nonZero = used + n;
    float* mu = reinterpret_cast<float*>(used + 2 * n);
    const int m = listUsed(cs, n, used);
    Zb->rowSkip = cs;
    Zb->colSkip = cs;
    Zb->type |= kMatrixTypeSkipBit;

    const UpperFactor u(U);
    float* d = D->data;
    float* x = z->data;
    const auto zbAddColumn = [&](int to, int from, float factor) {
        for (int rp = 0; rp < m; ++rp) matrixAt(Zb, used[rp], to) += factor * matrixAt(Zb, used[rp], from);
    };
    const auto zbSwapColumns = [&](int a, int b) {
        for (int rp = 0; rp < m; ++rp) std::swap(matrixAt(Zb, used[rp], a), matrixAt(Zb, used[rp], b));
    };

    int lastSwap = m - 2;
    int jp = m - 1;
    int ip = m - 2;
    while (ip >= 0) {
        const int i = used[ip];
        const int j = used[jp];
        if (ip <= lastSwap) {
            // Integer Gauss transformations of row i, applied lazily: the
            // element of column k carries the transformations of the
            // columns before it.
            int nonZeroCount = 0;
            for (int kp = jp; kp < m; ++kp) {
                const int k = used[kp];
                float value = u(i, k);
                for (int z = 0; z < nonZeroCount; ++z) value -= mu[nonZero[z]] * u(used[nonZero[z]], k);
                mu[kp] = std::round(value);
                if (mu[kp] != 0.0f) {
                    x[i] -= mu[kp] * x[k];
                    zbAddColumn(k, i, mu[kp]);
                    u(i, k) = value - mu[kp];
                    nonZero[nonZeroCount++] = kp;
                } else {
                    u(i, k) = value;
                }
            }
        }
        const float f = u(i, j);
        const float dj = d[j];
        const float delta = d[i] + f * f * dj;
        if (!(delta < dj - FLT_EPSILON)) {
            jp = ip;
            --ip;
            continue;
        }
        // Permutation of i and j.
        const float eta = dj * f / delta;
        d[i] = dj - dj * f * eta;
        d[j] = delta;
        for (int rp = 0; rp < ip; ++rp) {
            const int r = used[rp];
            const float a = u(r, i);
            const float b = u(r, j);
            const float t = b - a * f;
            u(r, i) = t;
            u(r, j) = t * eta + a;
        }
        u(i, j) = eta;
        for (int kp = jp + 1; kp < m; ++kp) std::swap(u(i, used[kp]), u(j, used[kp]));
        zbSwapColumns(i, j);
        std::swap(x[i], x[j]);
        lastSwap = ip;
        jp = m - 1;
        ip = m - 2;
    }
    return true;
}

int matrixUDLInverseWILSSkip(KelMatrix* U, const KelVector* D, const KelVector* z, int limit, KelMatrix* C,
                             KelVector* R) {
    vectorFill(R, kInfinity);
    const int poolSize = R->length;
    const int* cs = U->colSkip;
    const int n = U->cols;
    // Ints: the used list and a copy of the skip vector; floats: the used
    // part of U row by row, then per level zc, zi, step, partial norm and
    // residual.
    KelWorkBlock intWork(intBytes(n) + intBytes(n + 2));
    if (!intWork) return 0;
    int* used = intWork.ints();
    int* reducedWalk = used + n;
    const int m = listUsed(cs, n, used);
    KelWorkBlock floatWork(floatBytes(static_cast<std::int64_t>(m) * m + 5 * static_cast<std::int64_t>(m)));
    if (!floatWork) return 0;
    float* rowsOfU = floatWork.floats();
    float* zc = rowsOfU + static_cast<std::int64_t>(m) * m;
    float* zi = zc + m;
    float* step = zi + m;
    float* partial = step + m;
    float* residual = partial + m;

    const UpperFactor u(U);
    for (int a = 0; a < m; ++a)
        for (int b = a + 1; b < m; ++b) rowsOfU[a * m + b] = u(used[a], used[b]);
    const float* d = D->data;
    const float* x = z->data;

    int candidates = 0;
    int steps = 0;
    int deadends = 0;
    int iterations = 0;
    if (m > 0 && poolSize > 0) {
        int pos = m - 1;
        zc[pos] = x[used[pos]];
        zi[pos] = std::round(zc[pos]);
        step[pos] = ilsSign(zc[pos] - zi[pos]);
        partial[pos] = 0.0f;
        float chi2 = kInfinity;
        int worst = 0;
        while (iterations < limit) {
            const float y = zc[pos] - zi[pos];
            const float t = partial[pos] + y * y / d[used[pos]];
            if (t < chi2 && pos == 0) {
                for (int a = 0; a < m; ++a) matrixAt(C, used[a], worst) = zi[a];
                R->data[worst] = t;
                worst = 0;
                chi2 = R->data[0];
                for (int c = 1; c < poolSize; ++c)
                    if (R->data[c] > chi2) {
                        chi2 = R->data[c];
                        worst = c;
                    }
                zi[0] += step[0];
                step[0] = ilsNextStep(step[0]);
                ++candidates;
            } else if (t < chi2) {
                residual[pos] = y;
                --pos;
                partial[pos] = t;
                const int below = pos + 1;
                zc[pos] = x[used[pos]] - dotProduct(rowsOfU + pos * m + below, residual + below, m - below);
                zi[pos] = std::round(zc[pos]);
                step[pos] = ilsSign(zc[pos] - zi[pos]);
                ++steps;
            } else {
                if (pos == m - 1) break;
                ++pos;
                zi[pos] += step[pos];
                step[pos] = ilsNextStep(step[pos]);
                ++deadends;
            }
            ++iterations;
        }
    }

    // Reduced rows carry their value in every candidate.
    if (cs != nullptr && skipVectorHasReduced(cs - 1, n, n)) {
        for (int i = -1; i <= n; ++i) reducedWalk[i + 1] = cs[i];
        skipVectorFromFlags(reducedWalk, n);
        const int* walk = reducedWalk + 1;
        for (int r = walk[-1]; r < n; r += walk[r])
            for (int c = 0; c < poolSize; ++c) matrixAt(C, r, c) = x[r];
    }
    if (U->transposed == 0) {
        for (int col = 0; col < n; ++col)
            for (int row = col; row < n; ++row) matrixAt(U, row, col) = 0.0f;
        for (int a = 0; a < m; ++a) matrixAt(U, used[a], used[a]) = 1.0f;
    }
    if (U->transposed == 0)
        KEL_TRACE(s_dbgSearch, KEL_LEVEL_DETAIL0,
                  "SchnorrEuchner counters: #candidates:%d, #steps: %d, #deadends: %d, #totalSteps: %d",
                  candidates, steps, deadends, steps + deadends);
    else
        KEL_TRACE(s_dbgSearch, KEL_LEVEL_DETAIL0,
                  "SchnorrEuchner counters: #candidates:%d, #steps: %d, #deadends %d, #totalSteps: %d",
                  candidates, steps, deadends, steps + deadends);
    return iterations;
}

bool estimateLambdaReduction(Estimate* est, KelMatrix* Zb, bool transposeZb) {
    matrixTransposeSkip(&est->UQ);
    const bool done = matrixUDLLambdaReduction(&est->UQ, &est->DQ, &est->value, Zb);
    matrixTransposeSkip(&est->UQ);
    if (transposeZb) {
        matrixTransposeSkip(Zb);
        matrixSetTransposed(Zb, 1);
    }
    return done;
}

bool estimateSchnorrEuchner(Estimate* est, int limit, KelMatrix* C, KelVector* R) {
    matrixUDLInverseWILSSkip(&est->UQ, &est->DQ, &est->value, limit, C, R);
    int usedCount = 0;
    return skipBackFromVector(&est->DQ, est->skipBack, &usedCount);
}

}  // namespace Kel::Nav
