// Single-precision matrices, vectors and skip vectors (see kel_matrix.h).
// Sums add their terms in increasing index order unless a comment says
// otherwise. Walk bounds are clipped to the arrays the descriptors describe.
#include "engine/runtime/kel_matrix.h"

#include <algorithm>
#include <cstring>

namespace Kel::Nav {

namespace {

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Member codes of the type enumeration below 32 (bit i set for code i).
constexpr std::uint32_t kMemberCodesBelow32 = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 7) |
                                              (1u << 10) | (1u << 11) | (1u << 14) | (1u << 15) | (1u << 16) |
                                              (1u << 18) | (1u << 19) | (1u << 22) | (1u << 23) | (1u << 26) |
                                              (1u << 27) | (1u << 30) | (1u << 31);

// The type code of m when it is one that the predicates may accept (a member
// below 32); -1 otherwise. Codes 32, 64, 65 and 66 are members no predicate
// accepts.
int predicateCode(const KelMatrix* m) {
    if (m == nullptr || m->type >= 32) return -1;
    return ((kMemberCodesBelow32 >> m->type) & 1u) != 0 ? static_cast<int>(m->type) : -1;
}

void buildSkipFromValues(const KelVector* v, int* s, int* usedCount, bool backward) {
    const int n = v->length;
    int* e = s + 1;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t bits = floatBits(v->data[i]);
        if ((bits & 0x7FFFFFFFu) == 0) {
            e[i] = kSkipReduced;
        } else if ((bits & 0x7F800000u) == 0x7F800000u) {
            e[i] = kSkipDeficient;
        } else {
            e[i] = 1;  // used; distance written below
            ++used;
        }
    }
    int prev = -1;
    e[-1] = n;
    for (int i = 0; i < n; ++i) {
        if (!skipIsUsed(e[i])) continue;
        if (prev < 0) e[-1] = i;
        if (backward) {
            e[i] = i - prev;
        } else if (prev >= 0) {
            e[prev] = i - prev;
        }
        prev = i;
    }
    if (!backward && prev >= 0) e[prev] = n - prev;
    e[n] = n - prev;
    if (usedCount != nullptr) *usedCount = used;
}

// Unlinks used index k of a backward skip vector (entry 0 pointer, length n)
// and stores mark in its entry.
void backUnlink(int* e, int n, int k, int mark) {
    int successor = n;
    int i = n - e[n];
    while (i > k) {
        successor = i;
        i -= e[i];
    }
    if (i != k) return;
    if (k - e[k] == -1) e[-1] = successor;
    e[successor] += e[k];
    e[k] = mark;
}

// Links index k (not used) into a backward skip vector.
void backLink(int* e, int n, int k) {
    int successor = n;
    int i = n - e[n];
    while (i > k) {
        successor = i;
        i -= e[i];
    }
    const int predecessor = i;
    if (predecessor == -1) e[-1] = k;
    e[successor] -= k - predecessor;
    e[k] = k - predecessor;
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors

float* matrixInit(KelMatrix* m, std::uint32_t type, int rows, int cols, float* data) {
    m->magic = kKelMatrixMagic;
    m->type = type;
    m->transposed = 0;
    m->rowSkip = nullptr;
    m->colSkip = nullptr;
    m->rows = rows;
    m->cols = cols;
    m->count = rows * cols;
    m->data = data;
    return data;
}

void vectorInit(KelVector* v, std::uint32_t type, int length, float* data) {
    v->magic = kKelVectorMagic;
    v->type = type;
    v->flag = 0;
    v->length = length;
    v->data = data;
    v->skip = nullptr;
}

std::uint32_t matrixSetMagic(std::uint32_t* magicWord, std::uint32_t magic) {
    if (magicWord != nullptr) *magicWord = magic;
    return magic;
}

void vectorSetSize(KelVector* v, std::uint32_t size) {
    if (v != nullptr) v->size = size;
}

std::uint32_t vectorFullSize(const KelVector* v) {
    const std::uint32_t length = v->length > 0 ? static_cast<std::uint32_t>(v->length) : 0u;
    std::uint32_t size = sizeof(KelVector);
    if (v->data != nullptr) size += 4 * length;
    if (v->skip != nullptr) size += 4 * length + 8;
    return size;
}

void matrixCopy(KelMatrix* dst, const KelMatrix* src) {
    if (dst->data != nullptr && src->data != nullptr && src->rows > 0 && src->cols > 0)
        std::memcpy(
            dst->data, src->data,
            static_cast<std::size_t>(src->rows) * static_cast<std::size_t>(src->cols) * sizeof(float));
    dst->rowSkip = src->rowSkip;
    dst->colSkip = src->colSkip;
    dst->type = src->type;
    dst->transposed = src->transposed;
}

void vectorCopy(KelVector* dst, const KelVector* src) {
    if (dst->data != nullptr && src->data != nullptr && src->length > 0)
        std::memcpy(dst->data, src->data, static_cast<std::size_t>(src->length) * sizeof(float));
    dst->skip = src->skip;
    dst->type = src->type;
    dst->flag = src->flag;
}

int matrixGetRows(const KelMatrix* m) { return m->rows; }
int matrixGetCols(const KelMatrix* m) { return m->cols; }
std::uint32_t matrixGetType(const KelMatrix* m) { return m->type; }
int matrixGetTransposed(const KelMatrix* m) { return m->transposed; }
int* matrixGetColSkip(const KelMatrix* m) { return m->colSkip; }

KelMatrix* matrixSetType(KelMatrix* m, std::uint32_t type) {
    m->type = type;
    return m;
}

KelMatrix* matrixSetTransposed(KelMatrix* m, int transposed) {
    m->transposed = transposed;
    return m;
}

KelMatrix* matrixToggleTransposed(KelMatrix* m) {
    m->transposed = m->transposed == 0 ? 1 : (m->transposed == 1 ? 0 : 2);
    return m;
}

void matrixAttachSkipVectors(KelMatrix* m, int* rowArray, int* colArray) {
    if (rowArray != nullptr) m->rowSkip = rowArray + 1;
    if (colArray != nullptr) m->colSkip = colArray + 1;
    if (rowArray != nullptr || colArray != nullptr) m->type |= kMatrixTypeSkipBit;
}

void vectorAttachSkipVector(KelVector* v, int* array) {
    if (array == nullptr) return;
    v->skip = array + 1;
    v->type |= kMatrixTypeSkipBit;
}

void vectorSubvector(KelVector* view, const KelVector* source, int from, int to) {
    vectorInit(view, kVectorPlain, to - from, source->data != nullptr ? source->data + from : nullptr);
    view->flag = source->flag;
    if (source->skip != nullptr) {
        view->skip = source->skip + from;
        view->type = kVectorSkip;
    }
}

void matrixColumnSegment(KelVector* view, const KelMatrix* m, int j, int from, int to) {
    vectorInit(view, kVectorPlain, to - from, &matrixAt(m, from, j));
    if (m->rowSkip != nullptr) {
        view->skip = m->rowSkip + from;
        view->type = kVectorSkip;
    }
}

// ---------------------------------------------------------------------------
// Predicates

bool matrixIsSkip(const KelMatrix* m) { return predicateCode(m) >= 16; }

bool matrixIsTriangular(const KelMatrix* m) {
    const int code = predicateCode(m);
    return code >= 0 && (code & kMatrixTypeTriangularBit) != 0;
}

bool matrixIsUpperTriangular(const KelMatrix* m) {
    const int code = predicateCode(m);
    return code >= 0 && (code & kMatrixTypeTriangularBit) != 0 && (code & kMatrixTypeLowerBit) == 0;
}

bool matrixIsLowerTriangular(const KelMatrix* m) {
    const int code = predicateCode(m);
    return code >= 0 && (code & kMatrixTypeLowerBit) != 0;
}

bool matrixIsUnitTriangular(const KelMatrix* m) {
    const int code = predicateCode(m);
    return code >= 0 && (code & kMatrixTypeUnitBit) != 0;
}

bool matrixTypeIs3Mod4(const KelMatrix* m) {
    const int code = predicateCode(m);
    return code >= 0 && (code & 3) == 3;
}

bool matrixIsSquare(const KelMatrix* m) { return m != nullptr && m->rows == m->cols; }

bool matrixIsTransposed(const KelMatrix* m) { return m != nullptr && m->transposed == 1; }

// ---------------------------------------------------------------------------
// Fills

void matrixZero(KelMatrix* m) {
    if (m->rows > 0 && m->cols > 0)
        std::memset(m->data, 0,
                    static_cast<std::size_t>(m->rows) * static_cast<std::size_t>(m->cols) * sizeof(float));
}

void matrixSetIdentity(KelMatrix* m) {
    matrixZero(m);
    const int n = std::min(m->rows, m->cols);
    for (int i = 0; i < n; ++i) matrixAt(m, i, i) = 1.0f;
}

void matrixSetRow(KelMatrix* m, int row, float value) {
    for (int j = 0; j < m->cols; ++j) matrixAt(m, row, j) = value;
}

void matrixSetColumn(KelMatrix* m, int col, float value) {
    for (int i = 0; i < m->rows; ++i) matrixAt(m, i, col) = value;
}

void matrixZeroStrictUpper(KelMatrix* m) {
    for (int j = 1; j < m->cols; ++j)
        for (int i = 0; i < j && i < m->rows; ++i) matrixAt(m, i, j) = 0.0f;
}

void matrixDiagonalToVector(KelVector* v, const KelMatrix* m) {
    const int* cs = m->colSkip;
    if (cs == nullptr) return;
    const int n = m->cols;
    for (int i = n - cs[n]; i >= 0; i -= cs[i])
        if (i < m->rows && i < v->length) v->data[i] = matrixAt(m, i, i);
}

void vectorToMatrixDiagonal(KelMatrix* m, const KelVector* v) {
    const int* s = v->skip;
    if (s == nullptr) return;
    const int n = v->length;
    for (int i = n - s[n]; i >= 0; i -= s[i])
        if (i < m->rows && i < m->cols) matrixAt(m, i, i) = v->data[i];
}

// ---------------------------------------------------------------------------
// Element-wise vector operations

void vectorSubtractUsed(const KelVector* a, const KelVector* b, KelVector* out) {
    const int* s = a->skip;
    if (s == nullptr) return;
    for (int i = s[-1]; i < a->length; i += s[i]) out->data[i] = a->data[i] - b->data[i];
    out->skip = a->skip;
    out->type = a->type;
}

void vectorAddUsed(const KelVector* a, const KelVector* b, KelVector* out) {
    const int* s = a->skip;
    if (s == nullptr) return;
    for (int i = s[-1]; i < a->length; i += s[i]) out->data[i] = b->data[i] + a->data[i];
    out->skip = a->skip;
    out->type = a->type;
}

bool vectorIsNonNegative(const KelVector* v) {
    for (int i = 0; i < v->length; ++i) {
        if (v->skip != nullptr && !skipIsUsed(v->skip[i])) continue;
        if (v->data[i] < 0.0f) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Skip-vector utilities

bool floatIsNaN(std::uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

bool skipVectorFromVector(const KelVector* v, int* s, int* usedCount) {
    int used = 0;
    buildSkipFromValues(v, s, &used, false);
    if (usedCount != nullptr) *usedCount = used;
    return used < v->length;
}

bool skipBackFromVector(const KelVector* v, int* s, int* usedCount) {
    int used = 0;
    buildSkipFromValues(v, s, &used, true);
    if (usedCount != nullptr) *usedCount = used;
    return used < v->length;
}

void skipVectorReverse(int* s, int n) {
    int* e = s + 1;
    int prev = -1;
    for (int i = e[-1]; i < n;) {
        const int next = i + e[i];
        e[i] = i - prev;
        prev = i;
        i = next;
    }
}

void skipBackReverse(int* s, int n) {
    int* e = s + 1;
    int next = n;
    for (int i = n - e[n]; i >= 0;) {
        const int prev = i - e[i];
        e[i] = next - i;
        next = i;
        i = prev;
    }
}

bool skipVectorIsValid(const int* s, int n) {
    if (s == nullptr || n < 0) return false;
    const int* e = s + 1;
    const int first = e[-1];
    if (first < 0 || first > n) return false;
    for (int j = 0; j < first; ++j)
        if (skipIsUsed(e[j])) return false;
    int last = -1;
    for (int i = first; i < n;) {
        const int d = e[i];
        if (!skipIsUsed(d) || d > n - i) return false;
        for (int j = i + 1; j < i + d; ++j)
            if (skipIsUsed(e[j])) return false;
        last = i;
        i += d;
    }
    return e[n] == n - last;
}

bool skipBackIsValid(const int* s, int n) {
    if (s == nullptr || n < 0) return false;
    const int* e = s + 1;
    if (e[n] < 1 || e[n] > n + 1) return false;
    const int last = n - e[n];
    for (int j = last + 1; j < n; ++j)
        if (skipIsUsed(e[j])) return false;
    int first = n;
    for (int i = last; i >= 0;) {
        const int d = e[i];
        if (!skipIsUsed(d) || d > i + 1) return false;
        for (int j = i - d + 1; j < i; ++j)
            if (skipIsUsed(e[j])) return false;
        first = i;
        i -= d;
    }
    return e[-1] == first;
}

bool skipVectorsSameUsage(const int* s, const int* t, int len, int n) {
    if (s == nullptr || t == nullptr || n > len) return false;
    for (int i = 0; i < n; ++i)
        if (skipIsUsed(s[i + 1]) != skipIsUsed(t[i + 1])) return false;
    return true;
}

bool skipVectorHasReduced(const int* s, int len, int n) {
    if (s == nullptr) return false;
    if (n > len) return true;
    for (int i = 0; i < n; ++i)
        if (s[i + 1] == kSkipReduced) return true;
    return false;
}

bool matrixDeficientLinesAreZero(const int* s, const KelMatrix* m, int n, bool checkRows, bool checkCols) {
    if (s == nullptr) return true;
    for (int i = 0; i < n; ++i) {
        if (s[i + 1] != kSkipDeficient) continue;
        if (checkRows && i < m->rows)
            for (int j = 0; j < m->cols; ++j)
                if (matrixAt(m, i, j) != 0.0f) return false;
        if (checkCols && i < m->cols)
            for (int r = 0; r < m->rows; ++r)
                if (matrixAt(m, r, i) != 0.0f) return false;
    }
    return true;
}

bool vectorDeficientEntriesAreZero(const int* s, const KelVector* v, int n) {
    if (s == nullptr) return true;
    for (int i = 0; i < n && i < v->length; ++i)
        if (s[i + 1] == kSkipDeficient && v->data[i] != 0.0f) return false;
    return true;
}

bool matrixLowerPartIsZero(const KelMatrix* m) {
    if (m->rows <= 0 || m->cols <= 0) return false;
    const int n = std::min(m->rows, m->cols);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < m->rows; ++i)
            if (matrixAt(m, i, j) != 0.0f) return false;
    return true;
}

void skipBackRemove(int* s0, const std::uint8_t* mask, bool sense, int count, int offset) {
    const int n = offset + count;
    for (int i = 0; i < count; ++i) {
        if ((mask[i] != 0) != sense) continue;
        if (skipIsUsed(s0[offset + i])) backUnlink(s0, n, offset + i, kSkipReduced);
    }
}

void skipBackRestore(int* s0, const std::uint8_t* mask, bool sense, int count, int offset) {
    const int n = offset + count;
    for (int i = 0; i < count; ++i) {
        if ((mask[i] != 0) != sense) continue;
        if (s0[offset + i] == kSkipReduced) backLink(s0, n, offset + i);
    }
}

void skipBackRemoveIndex(int* s, int n, int index) {
    if (index < 0 || index >= n || !skipIsUsed(s[index + 1])) return;
    backUnlink(s + 1, n, index, kSkipDeficient);
}

void skipBackRestoreIndex(int* s, int n, int index) {
    if (index < 0 || index >= n || skipIsUsed(s[index + 1])) return;
    backLink(s + 1, n, index);
}

void skipForwardRemoveIndex(int* s0, int n, int index, int mark) {
    if (index < 0 || index >= n || !skipIsUsed(s0[index])) return;
    int predecessor = -1;
    int i = s0[-1];
    while (i < index) {
        predecessor = i;
        i += s0[i];
    }
    if (i != index) return;
    const int next = index + s0[index];
    if (predecessor == -1)
        s0[-1] = next;
    else
        s0[predecessor] += s0[index];
    if (next == n) s0[n] = n - predecessor;
    s0[index] = mark;
}

}  // namespace Kel::Nav
