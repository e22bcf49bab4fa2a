// Single-precision matrices, vectors and skip vectors (see kel_matrix.h).
// Sums add their terms in increasing index order unless a comment says
// otherwise. Walk bounds are clipped to the arrays the descriptors describe.
#include "engine/runtime/kel_matrix.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Kel::Nav {

namespace {

// The variance of a deficient state: matrixUDLDecomposition stores it in D, and
// matrixUDLReconstructionSkip puts it on the diagonal of P.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The bytes are copied because reading a float through an integer pointer would break the aliasing
// rules. Comparing bits lets buildSkipFromValues tell zero, infinity and NaN apart without a
// floating-point comparison.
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
    // Refusing codes of 32 and above also keeps the shift below within the width of the mask. The
    // refusal value -1 has all bits set, so a predicate that masks bits must check for code >= 0
    // first.
    if (m == nullptr || m->type >= 32) return -1;
    return ((kMemberCodesBelow32 >> m->type) & 1u) != 0 ? static_cast<int>(m->type) : -1;
}

// Copy of a skip vector (from entry -1) of length n into an arena block.
int* copySkipArray(const KelWorkBlock& block, const int* s0, int n) {
    // s0 points at entry 0, so the copy starts one int earlier and spans n + 2 entries. The result
    // points at entry -1 of the copy, the form that skipVectorReverse and skipBackReverse take.
    std::memcpy(block.ints(), s0 - 1, static_cast<std::size_t>(n + 2) * sizeof(int));
    return block.ints();
}

// Computed in 64 bits so that KelWorkBlock can refuse an oversized request before the size is
// narrowed to 32 bits.
std::uint64_t skipArrayBytes(int n) { return static_cast<std::uint64_t>(n + 2) * sizeof(int); }

// Classifies each value, then links the used ones in a second pass. Entry -1 gets the first used
// index and entry n the distance back from n to the last one. For values 0, 2, inf, 3 the used
// indices are 1 and 3: entry -1 is 1, entry 4 is 1, and the distances at 1 and 3 are 2 and 1 in
// forward form, 2 and 2 in backward form. With nothing used, entry -1 is n and entry n is n + 1.
void buildSkipFromValues(const KelVector* v, int* s, int* usedCount, bool backward) {
    const int n = v->length;
    int* e = s + 1;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t bits = floatBits(v->data[i]);
        // The sign bit is masked off, so -0.0 counts as reduced too. A denormal has mantissa bits
        // set and stays used.
        if ((bits & 0x7FFFFFFFu) == 0) {
            e[i] = kSkipReduced;
        } else if ((bits & 0x7F800000u) == 0x7F800000u) {
            // An exponent of all ones covers both infinities and NaN, so a NaN is also marked
            // deficient.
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
            // The forward distance of an index is known only once the next used index turns up,
            // hence the write to prev here and the closing write for the last used index after the
            // loop.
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
    // The list can be walked only from the end, so the search for k starts at entry n and
    // remembers the used index above it. When k was the last used index, the successor is the end
    // entry n itself.
    int successor = n;
    int i = n - e[n];
    while (i > k) {
        successor = i;
        i -= e[i];
    }
    // The walk stepped past k, so k is not in the chain and nothing is changed.
    if (i != k) return;
    // The head and the successor both need the old distance of k, so its entry is overwritten
    // last. With n = 4 and used indices 1 and 3, removing 3 raises entry 4 from 1 to 3, which
    // leads straight to index 1.
    if (k - e[k] == -1) e[-1] = successor;
    e[successor] += e[k];
    e[k] = mark;
}

// Links index k (not used) into a backward skip vector.
void backLink(int* e, int n, int k) {
    // The inverse of backUnlink. The gap between successor and predecessor is split at k: with n =
    // 4 and only index 1 used, entry 4 is 3, and linking index 3 lowers it to 1 and stores 2 at
    // entry 3. The index must be unused on entry, because a linked one would be found as its own
    // predecessor.
    int successor = n;
    int i = n - e[n];
    while (i > k) {
        successor = i;
        i -= e[i];
    }
    // The walk ends at -1 when no used index lies below k. Then k becomes the first used index and
    // its distance k + 1 leads to -1, the stop value of backward walks.
    const int predecessor = i;
    if (predecessor == -1) e[-1] = k;
    e[successor] -= k - predecessor;
    e[k] = k - predecessor;
}

// A move, not a swap: whatever the strict lower triangle held is lost and the strict upper one
// ends as zeros. The diagonal stays.
void moveUpperToLower(KelMatrix* m) {
    const int n = std::min(m->rows, m->cols);
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) {
            matrixAt(m, j, i) = matrixAt(m, i, j);
            matrixAt(m, i, j) = 0.0f;
        }
}

void moveLowerToUpper(KelMatrix* m) {
    const int n = std::min(m->rows, m->cols);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            matrixAt(m, j, i) = matrixAt(m, i, j);
            matrixAt(m, i, j) = 0.0f;
        }
}

// sum_t a[idx[t]] * b[idx[t]] over t < count, in four interleaved partial sums.
float gatheredDot(const float* a, const float* b, const int* idx, int count) {
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float s3 = 0.0f;
    int t = 0;
    // Leftover terms go to the first partial sum, and the four sums are joined pairwise. This
    // order of additions determines the rounding, so a result can differ in the last bits from a
    // plain loop over the same terms.
    for (; t + 4 <= count; t += 4) {
        s0 += a[idx[t]] * b[idx[t]];
        s1 += a[idx[t + 1]] * b[idx[t + 1]];
        s2 += a[idx[t + 2]] * b[idx[t + 2]];
        s3 += a[idx[t + 3]] * b[idx[t + 3]];
    }
    for (; t < count; ++t) s0 += a[idx[t]] * b[idx[t]];
    return (s0 + s1) + (s2 + s3);
}

template <bool NonZeroOnly>
bool unitTriangularVectorDense(const KelMatrix* U, const KelVector* x, KelVector* y) {
    // Forms y(a) = x(a) + sum over k < a of U(k, a) x(k), with the unit diagonal implied and not
    // read. Going down from the last index lets y be x itself, because each sum needs only entries
    // below a, which are not yet overwritten.
    const int n = std::min(x->length, U->cols);
    for (int a = n - 1; a >= 1; --a) {
        float sum = 0.0f;
        for (int k = 0; k < a; ++k) {
            const float u = matrixAt(U, k, a);
            // With NonZeroOnly a zero factor drops its term, so zero times infinity or NaN adds
            // nothing. Without it such a product would turn the whole sum into NaN.
            if (NonZeroOnly && (u == 0.0f || x->data[k] == 0.0f)) continue;
            sum += u * x->data[k];
        }
        y->data[a] = x->data[a] + sum;
    }
    if (n > 0) y->data[0] = x->data[0];
    return true;
}

template <bool NonZeroOnly>
bool unitTriangularVectorSkip(const KelMatrix* U, const KelVector* x, KelVector* y) {
    // On any false return y is left untouched. U's column skip vector has to be in forward form on
    // entry.
    if (U->colSkip == nullptr || U->rowSkip == nullptr) return false;
    const int n = U->cols;
    KelWorkBlock block(skipArrayBytes(n));
    if (!block) return false;
    // Computing in place needs descending columns, which the forward vector cannot give. A copy is
    // reversed instead of the vector itself, because other descriptors may share it.
    int* back = copySkipArray(block, U->colSkip, n);
    skipVectorReverse(back, n);
    const int* be = back + 1;
    const int* rs = U->rowSkip;
    const int first = U->colSkip[-1];
    const int length = x->length;
    for (int a = n - be[n]; a > first; a -= be[a]) {
        if (a >= length) continue;
        float sum = 0.0f;
        for (int k = first; k < a; k += rs[k]) {
            const float u = matrixAt(U, k, a);
            if (NonZeroOnly && (u == 0.0f || x->data[k] == 0.0f)) continue;
            sum += u * x->data[k];
        }
        y->data[a] = x->data[a] + sum;
    }
    // The first used index has no terms below it, so its value is passed through. With no used
    // index first equals n and nothing is written.
    if (first < std::min(n, length)) y->data[first] = x->data[first];
    // y borrows U's column skip vector instead of receiving a copy, so a later conversion of that
    // vector also changes what y sees.
    y->skip = U->colSkip;
    y->type = kVectorSkip;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Work blocks

KelWorkBlock::KelWorkBlock(std::uint64_t bytes)
    : block_(bytes > 0xFFFFFF00u ? nullptr
                                 : kelstalloc(kelstGetArena(2), static_cast<std::uint32_t>(bytes))) {}

// Blocks declared as locals are destroyed in the reverse order of their construction, which gives
// the arena the release order it is used with.
KelWorkBlock::~KelWorkBlock() { kelstfree(kelstGetArena(2), block_); }

// ---------------------------------------------------------------------------
// Descriptors

float* matrixInit(KelMatrix* m, std::uint32_t type, int rows, int cols, float* data) {
    // The elements are not cleared and the descriptor merely points at data. count stays valid
    // when a rectangular transpose later exchanges rows and cols, because their product is the
    // same.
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

// Fills in every field used by the routines here except size, which keeps its old content until
// vectorSetSize writes it.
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

// Counts the descriptor plus the arrays that are attached. A vector of length 5 with data and a
// skip vector adds 20 bytes of values and 28 bytes of skip entries, since the latter has two extra
// ints. A negative length counts as 0.
std::uint32_t vectorFullSize(const KelVector* v) {
    const std::uint32_t length = v->length > 0 ? static_cast<std::uint32_t>(v->length) : 0u;
    std::uint32_t size = sizeof(KelVector);
    if (v->data != nullptr) size += 4 * length;
    if (v->skip != nullptr) size += 4 * length + 8;
    return size;
}

void matrixCopy(KelMatrix* dst, const KelMatrix* src) {
    // The amount copied follows src alone, so dst needs room for that many elements. dst keeps its
    // own rows, cols and count.
    if (dst->data != nullptr && src->data != nullptr && src->rows > 0 && src->cols > 0)
        std::memcpy(
            dst->data, src->data,
            static_cast<std::size_t>(src->rows) * static_cast<std::size_t>(src->cols) * sizeof(float));
    // The pointers are copied, not the arrays: both matrices then share one pair of skip vectors,
    // and reversing them through one affects the other.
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
    // A flag other than 0 or 1 becomes 2 and then stays 2, so toggling twice restores just the
    // values 0 and 1.
    m->transposed = m->transposed == 0 ? 1 : (m->transposed == 1 ? 0 : 2);
    return m;
}

void matrixAttachSkipVectors(KelMatrix* m, int* rowArray, int* colArray) {
    // The arrays begin at entry -1, while the descriptor points at entry 0 so that skip[-1] and
    // skip[n] are valid. A null array leaves the pointer already attached in place.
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
        // The view shares the parent's entries, shifted by from. For from > 0 its entry -1 is
        // therefore the parent's entry from - 1 and not a first used index, so a walk over the
        // view must start at an index already known to be used.
        view->skip = source->skip + from;
        view->type = kVectorSkip;
    }
}

void matrixColumnSegment(KelVector* view, const KelMatrix* m, int j, int from, int to) {
    vectorInit(view, kVectorPlain, to - from, &matrixAt(m, from, j));
    // Running down a column passes through the rows, so the row skip vector is the one that
    // applies to the segment. Its entries are shifted as in vectorSubvector.
    if (m->rowSkip != nullptr) {
        view->skip = m->rowSkip + from;
        view->type = kVectorSkip;
    }
}

// ---------------------------------------------------------------------------
// Predicates

bool matrixIsSkip(const KelMatrix* m) { return predicateCode(m) >= 16; }

bool matrixIsTriangular(const KelMatrix* m) {
    // The sign test has to come before the mask, as the -1 of a refused code would pass any bit
    // test. The predicates below follow the same pattern.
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
    // Both low bits are set in the accepted codes 3, 7, 11, 15, 19, 23, 27 and 31.
    return code >= 0 && (code & 3) == 3;
}

bool matrixIsSquare(const KelMatrix* m) { return m != nullptr && m->rows == m->cols; }

bool matrixIsTransposed(const KelMatrix* m) { return m != nullptr && m->transposed == 1; }

// ---------------------------------------------------------------------------
// Fills

void matrixZero(KelMatrix* m) {
    // A non-positive dimension has to be caught here, because a negative one converted to size_t
    // would become a huge byte count.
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
    // Reads the column skip vector in backward form, from the end entry down to -1. Without a skip
    // vector nothing is copied, and entries of v at unused indices keep their old values.
    const int* cs = m->colSkip;
    if (cs == nullptr) return;
    const int n = m->cols;
    for (int i = n - cs[n]; i >= 0; i -= cs[i])
        if (i < m->rows && i < v->length) v->data[i] = matrixAt(m, i, i);
}

void vectorToMatrixDiagonal(KelMatrix* m, const KelVector* v) {
    // The counterpart of matrixDiagonalToVector, driven by the backward skip vector of v. Diagonal
    // elements at unused indices and everything off the diagonal are left alone.
    const int* s = v->skip;
    if (s == nullptr) return;
    const int n = v->length;
    for (int i = n - s[n]; i >= 0; i -= s[i])
        if (i < m->rows && i < m->cols) matrixAt(m, i, i) = v->data[i];
}

// ---------------------------------------------------------------------------
// Element-wise vector operations

void vectorSubtractUsed(const KelVector* a, const KelVector* b, KelVector* out) {
    // Needs a's skip vector in forward form. Each index is read before it is written, so out may
    // be a or b. Unused entries of out keep their old values, and out then shares a's skip vector.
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
        // Unused entries are passed over whatever they hold. Among the checked ones, -0.0 and NaN
        // do not compare below zero and so do not fail the test.
        if (v->skip != nullptr && !skipIsUsed(v->skip[i])) continue;
        if (v->data[i] < 0.0f) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Skip-vector utilities

bool floatIsNaN(std::uint32_t bits) {
    // Expects the bit pattern, not the number. 0x7FC00000 has all exponent bits and a mantissa bit
    // set and gives true; 0x7F800000 is infinity, has an empty mantissa and gives false.
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// s points at entry -1 and needs room for v->length + 2 ints. The result tells whether at least
// one entry is reduced or deficient, so it is false for an empty vector.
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
    // Converts forward to backward form in place. Entries -1 and n mean the same in both forms,
    // and the marks of unused indices stay. For n = 6 with used indices 1, 2 and 5 the distances
    // 1, 3, 1 become 2, 1, 3. Running it on a vector already in backward form would follow wrong
    // distances.
    int* e = s + 1;
    int prev = -1;
    for (int i = e[-1]; i < n;) {
        // The step to the next used index must be taken before its entry is overwritten with the
        // backward distance.
        const int next = i + e[i];
        e[i] = i - prev;
        prev = i;
        i = next;
    }
}

void skipBackReverse(int* s, int n) {
    // The inverse of skipVectorReverse, walking down from the end entry. The previous index is
    // likewise read before the entry is replaced.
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
    // Follows the chain and checks that it accounts for every used entry: none before the first,
    // none inside a gap, and an end entry that agrees with the last index reached. An empty chain
    // must have entry -1 equal to n and entry n equal to n + 1.
    const int first = e[-1];
    if (first < 0 || first > n) return false;
    for (int j = 0; j < first; ++j)
        if (skipIsUsed(e[j])) return false;
    int last = -1;
    for (int i = first; i < n;) {
        const int d = e[i];
        // A distance of 0 would stop the walk from advancing, and one larger than n - i would
        // carry it past the end entry.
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
    // The largest distance, n + 1, leads to -1 and stands for no used index at all. Checking the
    // range first keeps last between -1 and n - 1 for the loops below.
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
    // The lowest index reached must match the stored head. first is still n when the chain is
    // empty.
    return e[-1] == first;
}

bool skipVectorsSameUsage(const int* s, const int* t, int len, int n) {
    // Compares only whether an index is used. The distances do not matter, so a forward and a
    // backward vector can match, and a reduced entry matches a deficient one.
    if (s == nullptr || t == nullptr || n > len) return false;
    for (int i = 0; i < n; ++i)
        if (skipIsUsed(s[i + 1]) != skipIsUsed(t[i + 1])) return false;
    return true;
}

bool skipVectorHasReduced(const int* s, int len, int n) {
    if (s == nullptr) return false;
    // Asking for more entries than the vector has is answered with true, as if a reduced entry
    // existed, while a null vector gives false.
    if (n > len) return true;
    for (int i = 0; i < n; ++i)
        if (s[i + 1] == kSkipReduced) return true;
    return false;
}

bool matrixDeficientLinesAreZero(const int* s, const KelMatrix* m, int n, bool checkRows, bool checkCols) {
    if (s == nullptr) return true;
    for (int i = 0; i < n; ++i) {
        // Only deficient indices are checked; lines of reduced ones may hold anything. A NaN in a
        // checked line differs from zero and makes the result false.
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
    // An empty matrix gives false, not true. In a matrix with more rows than columns the extra
    // rows belong to the lower part and are checked too.
    if (m->rows <= 0 || m->cols <= 0) return false;
    const int n = std::min(m->rows, m->cols);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < m->rows; ++i)
            if (matrixAt(m, i, j) != 0.0f) return false;
    return true;
}

void skipBackRemove(int* s0, const std::uint8_t* mask, bool sense, int count, int offset) {
    // s0 points at entry 0 here, unlike in the index variants below. The masked range must be the
    // tail of the vector, because offset + count is taken as its length and the unlinking walk
    // starts at that end entry.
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
        // Only entries marked reduced are linked again. A deficient index stays out even when the
        // mask selects it.
        if (s0[offset + i] == kSkipReduced) backLink(s0, n, offset + i);
    }
}

void skipBackRemoveIndex(int* s, int n, int index) {
    // Takes the array from entry -1, hence index + 1. An index that is out of range or already
    // unused is ignored, so a second removal does not alter the chain or an existing mark.
    if (index < 0 || index >= n || !skipIsUsed(s[index + 1])) return;
    backUnlink(s + 1, n, index, kSkipDeficient);
}

void skipBackRestoreIndex(int* s, int n, int index) {
    // Unlike skipBackRestore this links any unused index, whether it was marked reduced or
    // deficient.
    if (index < 0 || index >= n || skipIsUsed(s[index + 1])) return;
    backLink(s + 1, n, index);
}

void skipForwardRemoveIndex(int* s0, int n, int index, int mark) {
    if (index < 0 || index >= n || !skipIsUsed(s0[index])) return;
    // A forward chain is searched from its head for the used index before the removed one, which
    // then takes over the distance. With n = 6 and used indices 1, 2 and 5, removing 5 raises
    // entry 2 from 3 to 4.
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
    // Removing the last used index also moves the end entry: in the same case entry 6 goes from 1
    // to 4, leading back to index 2. If nothing is left, entry -1 is n and entry n is n + 1.
    if (next == n) s0[n] = n - predecessor;
    s0[index] = mark;
}

// ---------------------------------------------------------------------------
// Products

void matrixVectorMultiply(const KelMatrix* A, const KelVector* x, KelVector* y) {
    if (matrixIsSkip(A)) {
        matrixVectorMultiplySkip(A, x, y);
        return;
    }
    // Each result is the product of a column of A's array with x, so for a matrix held as its
    // transpose this is the ordinary matrix times vector. All of x is read for each result, so y
    // must not overlap it.
    const int cols = std::min(y->length, A->cols);
    const int rows = std::min(A->rows, x->length);
    for (int i = 0; i < cols; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < rows; ++k) sum += matrixAt(A, k, i) * x->data[k];
        y->data[i] = sum;
    }
}

void matrixVectorMultiplySkip(const KelMatrix* A, const KelVector* x, KelVector* y) {
    const int* cs = A->colSkip;
    const int* rs = A->rowSkip;
    if (cs == nullptr || rs == nullptr) return;
    const int cols = std::min(y->length, A->cols);
    const int rows = std::min(A->rows, x->length);
    // The walk starts at x's first used index but steps with A's row distances. That index must
    // therefore be a used row of A, otherwise the entry read there is a mark and not a distance.
    const int kStart = x->skip != nullptr ? x->skip[-1] : rs[-1];
    for (int i = cs[-1]; i < cols; i += cs[i]) {
        float sum = 0.0f;
        for (int k = kStart; k < rows; k += rs[k]) sum += matrixAt(A, k, i) * x->data[k];
        y->data[i] = sum;
    }
    y->skip = A->colSkip;
    y->type = kVectorSkip;
}

// False can come only from the skip form, when a skip vector or the work block is missing. In both
// forms y may be x.
bool matrixUnitTriangularVectorMultiply(const KelMatrix* U, const KelVector* x, KelVector* y) {
    return matrixIsSkip(U) ? unitTriangularVectorSkip<false>(U, x, y)
                           : unitTriangularVectorDense<false>(U, x, y);
}

bool matrixUnitTriangularVectorMultiplySkip(const KelMatrix* U, const KelVector* x, KelVector* y) {
    return unitTriangularVectorSkip<false>(U, x, y);
}

bool matrixUnitTriangularVectorMultiplyNZ(const KelMatrix* U, const KelVector* x, KelVector* y) {
    return matrixIsSkip(U) ? unitTriangularVectorSkip<true>(U, x, y)
                           : unitTriangularVectorDense<true>(U, x, y);
}

bool matrixUnitTriangularVectorMultiplyNZSkip(const KelMatrix* U, const KelVector* x, KelVector* y) {
    return unitTriangularVectorSkip<true>(U, x, y);
}

void matrixTriangularVectorMultiply(const KelMatrix* L, const KelVector* x, KelVector* y) {
    if (matrixIsSkip(L)) {
        matrixTriangularVectorMultiplySkip(L, x, y);
        return;
    }
    // Sums from the diagonal down, diagonal element included, so L need not be unit. Indices go
    // upwards and each sum reads x from i on, which allows y to be x.
    const int n = std::min(x->length, L->cols);
    for (int i = 0; i + 1 < n; ++i) {
        float sum = 0.0f;
        for (int m = i; m < n; ++m) sum += matrixAt(L, m, i) * x->data[m];
        y->data[i] = sum;
    }
    if (n > 0) y->data[n - 1] = matrixAt(L, n - 1, n - 1) * x->data[n - 1];
}

void matrixTriangularVectorMultiplySkip(const KelMatrix* L, const KelVector* x, KelVector* y) {
    const int* cs = L->colSkip;
    const int* rs = L->rowSkip;
    if (cs == nullptr || rs == nullptr) return;
    const int n = std::min(x->length, L->cols);
    for (int i = cs[-1]; i < n;) {
        const int next = i + cs[i];
        // The last used index has only its diagonal term, so it is a single product. The row
        // distances must lead from each used column, which means that the used columns have to be
        // used rows as well.
        if (next >= n) {
            y->data[i] = matrixAt(L, i, i) * x->data[i];
            break;
        }
        float sum = 0.0f;
        for (int m = i; m < n; m += rs[m]) sum += matrixAt(L, m, i) * x->data[m];
        y->data[i] = sum;
        i = next;
    }
    y->skip = L->colSkip;
    y->type = kVectorSkip;
}

void matrixMatrixMultiply(const KelMatrix* A, const KelMatrix* B, KelMatrix* R) {
    // The skip form needs skip vectors on both operands; if just one has them, the dense loops run
    // over every row and column. R(j, i) combines column j of A's array with column i of B's, so R
    // must not overlap either operand.
    if (matrixIsSkip(A) && matrixIsSkip(B)) {
        matrixMatrixMultiplySkip(A, B, R);
        return;
    }
    const int cols = std::min(R->cols, B->cols);
    const int rows = std::min(R->rows, A->cols);
    const int depth = std::min(A->rows, B->rows);
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < depth; ++k) sum += matrixAt(A, k, j) * matrixAt(B, k, i);
            matrixAt(R, j, i) = sum;
        }
    R->type = kMatrixGeneral;
}

void matrixMatrixMultiplySkip(const KelMatrix* A, const KelMatrix* B, KelMatrix* R) {
    const int* acs = A->colSkip;
    const int* ars = A->rowSkip;
    const int* bcs = B->colSkip;
    if (acs == nullptr || ars == nullptr || bcs == nullptr) return;
    const int cols = std::min(R->cols, B->cols);
    const int rows = std::min(R->rows, A->cols);
    const int depth = std::min(A->rows, B->rows);
    // As in matrixVectorMultiplySkip, the first row comes from one operand and the steps from the
    // other, so B's first used row has to be a used row of A.
    const int kStart = B->rowSkip != nullptr ? B->rowSkip[-1] : ars[-1];
    for (int i = bcs[-1]; i < cols; i += bcs[i])
        for (int j = acs[-1]; j < rows; j += acs[j]) {
            float sum = 0.0f;
            for (int k = kStart; k < depth; k += ars[k]) sum += matrixAt(A, k, j) * matrixAt(B, k, i);
            matrixAt(R, j, i) = sum;
        }
    // Rows of the result stem from A's columns and its columns from B's, so R borrows A's column
    // skip vector for its rows. Elements of R in unused lines are not written.
    R->rowSkip = A->colSkip;
    R->colSkip = B->colSkip;
    R->type = kMatrixSkip;
}

void matrixTriangularMatrixMultiply(const KelMatrix* A, const KelMatrix* B, KelMatrix* R) {
    if (matrixIsSkip(A) && matrixIsSkip(B)) {
        matrixTriangularMatrixMultiplySkip(A, B, R);
        return;
    }
    // A's array is read from the diagonal down, so R(j, i) depends on B's rows j and below.
    // Because j ascends, R may be B.
    const int cols = std::min(R->cols, B->cols);
    const int depth = std::min(B->rows, A->rows);
    const int rows = std::min(depth, A->cols);
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            float sum = 0.0f;
            for (int m = j; m < depth; ++m) sum += matrixAt(A, m, j) * matrixAt(B, m, i);
            matrixAt(R, j, i) = sum;
        }
    R->type = kMatrixGeneral;
}

void matrixTriangularMatrixMultiplySkip(const KelMatrix* A, const KelMatrix* B, KelMatrix* R) {
    const int* acs = A->colSkip;
    const int* ars = A->rowSkip;
    const int* bcs = B->colSkip;
    if (acs == nullptr || ars == nullptr || bcs == nullptr) return;
    const int cols = std::min(R->cols, B->cols);
    const int depth = std::min(B->rows, A->rows);
    const int rows = std::min(depth, A->cols);
    for (int i = bcs[-1]; i < cols; i += bcs[i])
        for (int j = acs[-1]; j < rows; j += acs[j]) {
            float sum = 0.0f;
            for (int m = j; m < depth; m += ars[m]) sum += matrixAt(A, m, j) * matrixAt(B, m, i);
            matrixAt(R, j, i) = sum;
        }
    R->rowSkip = A->colSkip;
    R->colSkip = B->colSkip;
    R->type = kMatrixSkip;
}

bool matrixUnitTriangularMatrixMultiply(const KelMatrix* A, const KelMatrix* B, KelMatrix* R) {
    if (matrixIsSkip(A) && matrixIsSkip(B)) return matrixUnitTriangularMatrixMultiplySkip(A, B, R);
    // Forms R(j, i) = A(j, i) + sum over k < j of B(k, j) A(k, i): here B is the unit upper
    // triangular factor and A the general one. Its diagonal is not read. Descending j leaves the
    // rows still needed intact, so R may be A.
    const int cols = std::min(R->cols, A->cols);
    const int rows = std::min(B->cols, A->rows);
    for (int i = 0; i < cols; ++i)
        for (int j = rows - 1; j >= 0; --j) {
            float sum = 0.0f;
            for (int k = 0; k < j; ++k) sum += matrixAt(B, k, j) * matrixAt(A, k, i);
            matrixAt(R, j, i) = matrixAt(A, j, i) + sum;
        }
    R->type = kMatrixGeneral;
    return true;
}

bool matrixUnitTriangularMatrixMultiplySkip(const KelMatrix* A, const KelMatrix* B, KelMatrix* R) {
    const int* acs = A->colSkip;
    const int* ars = A->rowSkip;
    const int* bcs = B->colSkip;
    if (acs == nullptr || ars == nullptr || bcs == nullptr) return false;
    const int n = B->cols;
    const int aRows = A->rows;
    // One block: a backward copy of B's column skip vector, then the list of
    // A's used rows from B's first used column on.
    KelWorkBlock block(skipArrayBytes(n) + static_cast<std::uint64_t>(std::max(aRows, 0)) * sizeof(int));
    if (!block) return false;
    int* back = copySkipArray(block, bcs, n);
    skipVectorReverse(back, n);
    const int* be = back + 1;
    // The row list starts after the n + 2 entries of the skip copy in the same block.
    int* rows = back + n + 2;
    int rowCount = 0;
    // Rows before B's first used column cannot contribute. The walk starts at that column but
    // takes A's row distances, so it must be a used row of A.
    for (int k = bcs[-1]; k < aRows; k += ars[k]) rows[rowCount++] = k;
    const int cols = std::min(R->cols, A->cols);
    for (int i = acs[-1]; i < cols; i += acs[i]) {
        const float* a = &matrixAt(A, 0, i);
        int below = rowCount;  // rows[0..below) are the used rows below j
        for (int j = n - be[n]; j >= 0; j -= be[j]) {
            if (j >= aRows) continue;
            while (below > 0 && rows[below - 1] >= j) --below;
            // The four partial sums add in another order than the dense form, so the two may round
            // differently. The sum reads only rows below j of A, and with j descending R may again
            // be A.
            const float sum = gatheredDot(&matrixAt(B, 0, j), a, rows, below);
            matrixAt(R, j, i) = a[j] + sum;
        }
    }
    // B's columns become the rows of R and A's columns remain its columns, the reverse of
    // matrixMatrixMultiplySkip.
    R->rowSkip = B->colSkip;
    R->colSkip = A->colSkip;
    R->type = kMatrixSkip;
    return true;
}

// ---------------------------------------------------------------------------
// Transposes

void matrixTranspose(KelMatrix* m) {
    if (matrixIsSkip(m)) {
        matrixTransposeSkip(m);
        return;
    }
    // In the triangular types one triangle carries the data, so it is moved across instead of
    // being swapped element by element. Other types fall through to a full swap or, if not square,
    // to the cyclic transpose.
    switch (m->type) {
        case kMatrixUpper:
        case kMatrixUnitUpper:
            matrixTransposeUpper(m);
            return;
        case kMatrixLower:
        case kMatrixUnitLower:
            matrixTransposeLower(m);
            return;
        default:
            break;
    }
    if (m->rows != m->cols) {
        matrixTransposeRectangular(m);
        return;
    }
    for (int j = 1; j < m->cols; ++j)
        for (int i = 0; i < j; ++i) std::swap(matrixAt(m, i, j), matrixAt(m, j, i));
    matrixToggleTransposed(m);
}

void matrixTransposeUpper(KelMatrix* m) {
    // An upper matrix with flag 1 has its elements in the lower triangle, so the opposite move is
    // needed. Clearing the flag before the call keeps matrixTransposeLower from calling straight
    // back. The flag runs 1, 0, 1, 0, so it ends cleared, and the type code is restored.
    if (m->transposed == 1) {
        const std::uint32_t type = m->type;
        m->type = kMatrixLower;
        matrixToggleTransposed(m);
        matrixTransposeLower(m);
        matrixToggleTransposed(m);
        m->type = type;
        return;
    }
    moveUpperToLower(m);
    matrixToggleTransposed(m);
}

void matrixTransposeLower(KelMatrix* m) {
    // The mirror of matrixTransposeUpper: with flag 1 the elements of a lower matrix lie in the
    // upper triangle.
    if (m->transposed == 1) {
        const std::uint32_t type = m->type;
        m->type = kMatrixUpper;
        matrixToggleTransposed(m);
        matrixTransposeUpper(m);
        matrixToggleTransposed(m);
        m->type = type;
        return;
    }
    moveLowerToUpper(m);
    matrixToggleTransposed(m);
}

void matrixTransposeRectangular(KelMatrix* m) {
    const std::int64_t rows = m->rows;
    const std::int64_t cols = m->cols;
    // With a single row or column the elements already lie in the order of the transpose, so
    // exchanging the dimensions is enough.
    if (rows > 1 && cols > 1) {
        // Position p of the result takes the element at (p * rows) mod N.
        const std::int64_t last = rows * cols - 1;
        // Positions 0 and last stay where they are. For 2 rows and 3 columns last is 5, and from
        // position 1 the sources run 2, 4, 3 and back to 1: one cycle of length 4. The product is
        // formed in 64 bits because p * rows can exceed 32 bits for large arrays.
        const auto source = [&](std::int64_t p) { return (p * rows) % last; };
        std::int64_t remaining = last;
        // remaining also counts the fixed position 0, so the search ends when it drops to 1. In
        // the 2 by 3 case it falls from 5 to 1 after the first cycle.
        for (std::int64_t start = 1; start < last && remaining > 1; ++start) {
            std::int64_t length = 1;
            bool smallest = true;
            for (std::int64_t p = source(start); p != start; p = source(p)) {
                // A cycle is moved only from its smallest position. Meeting a smaller one means
                // that it was already handled, which saves a table of visited positions; moving it
                // again would scramble the elements.
                if (p < start) {
                    smallest = false;
                    break;
                }
                ++length;
            }
            if (!smallest) continue;
            remaining -= length;
            if (length == 1) continue;
            // The first element is kept aside because its place is overwritten first. It goes to
            // the last position of the cycle, whose source is start.
            const float saved = m->data[start];
            std::int64_t p = start;
            for (std::int64_t from = source(p); from != start; from = source(from)) {
                m->data[p] = m->data[from];
                p = from;
            }
            m->data[p] = saved;
        }
    }
    m->rows = static_cast<std::int32_t>(cols);
    m->cols = static_cast<std::int32_t>(rows);
    matrixToggleTransposed(m);
}

void matrixTransposeSkip(KelMatrix* m) {
    switch (m->type) {
        case kMatrixUpperSkip:
        case kMatrixUnitUpperSkip:
            matrixTransposeUpperSkip(m);
            return;
        case kMatrixLowerSkip:
        case kMatrixUnitLowerSkip:
            matrixTransposeLowerSkip(m);
            return;
        default:
            break;
    }
    if (m->rows != m->cols)
        matrixTransposeRectangularSkip(m);
    else
        matrixTransposeSquareSkip(m);
}

void matrixTransposeSquareSkip(KelMatrix* m) {
    // Walks the column skip vector in forward form for both rows and columns, so both must have
    // the same used indices. Elements in unused lines stay in place and the skip pointers are not
    // exchanged.
    const int* cs = m->colSkip;
    if (cs == nullptr) return;
    const int n = m->cols;
    for (int i = cs[-1]; i < n; i += cs[i])
        for (int j = i + cs[i]; j < n; j += cs[j]) std::swap(matrixAt(m, i, j), matrixAt(m, j, i));
    matrixToggleTransposed(m);
}

void matrixTransposeUpperSkip(KelMatrix* m) {
    int* cs = m->colSkip;
    if (cs == nullptr) return;
    const int n = m->cols;
    if (m->transposed == 1) {
        const std::uint32_t type = m->type;
        // The upper routine expects the shared skip vector in backward form and the lower one in
        // forward form, so it is converted around the call and handed back as it came. The
        // conversion works on the shared array itself, so other holders see the other form
        // meanwhile.
        skipBackReverse(cs - 1, n);
        m->type = kMatrixLowerSkip;
        matrixToggleTransposed(m);
        matrixTransposeLowerSkip(m);
        matrixToggleTransposed(m);
        skipVectorReverse(cs - 1, n);
        m->type = type;
        return;
    }
    // Both walks go down in backward form, moving each used element above the diagonal to its
    // mirror place and clearing the source.
    for (int i = n - cs[n]; i >= 0; i -= cs[i])
        for (int j = i - cs[i]; j >= 0; j -= cs[j]) {
            matrixAt(m, i, j) = matrixAt(m, j, i);
            matrixAt(m, j, i) = 0.0f;
        }
    matrixToggleTransposed(m);
}

void matrixTransposeLowerSkip(KelMatrix* m) {
    int* cs = m->colSkip;
    if (cs == nullptr) return;
    const int n = m->cols;
    if (m->transposed == 1) {
        const std::uint32_t type = m->type;
        // The reverse of the conversion in matrixTransposeUpperSkip: here the vector arrives and
        // leaves in forward form, and is backward only during the call.
        skipVectorReverse(cs - 1, n);
        m->type = kMatrixUpperSkip;
        matrixToggleTransposed(m);
        matrixTransposeUpperSkip(m);
        matrixToggleTransposed(m);
        skipBackReverse(cs - 1, n);
        m->type = type;
        return;
    }
    for (int i = cs[-1]; i < n; i += cs[i])
        for (int j = i + cs[i]; j < n; j += cs[j]) {
            matrixAt(m, i, j) = matrixAt(m, j, i);
            matrixAt(m, j, i) = 0.0f;
        }
    matrixToggleTransposed(m);
}

void matrixTransposeRectangularSkip(KelMatrix* m) {
    const int rows = m->rows;
    const int cols = m->cols;
    if (rows <= 0 || cols <= 0) return;
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    KelWorkBlock block(count * sizeof(float));
    // Without the work block the matrix keeps its elements, dimensions, skip vectors and flag, so
    // a caller can notice the failure by the unchanged flag.
    if (!block) return;
    float* copy = block.floats();
    std::memcpy(copy, m->data, count * sizeof(float));
    const int transposed = m->transposed;
    // The dimensions are exchanged before the loop so that matrixAt addresses the new layout,
    // while the copy is indexed with the old row count.
    m->rows = cols;
    m->cols = rows;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) matrixAt(m, j, i) = copy[i + static_cast<std::size_t>(j) * rows];
    // All elements were moved, including those of unused lines, so each skip vector still
    // describes the same lines once the two pointers change places.
    std::swap(m->rowSkip, m->colSkip);
    m->transposed = transposed;
    matrixToggleTransposed(m);
}

// ---------------------------------------------------------------------------
// U D U^T factorisation, reconstruction and solves

void matrixUDLDecomposition(KelMatrix* P, KelVector* D) {
    // Factors P = U D U^T in place from the last used state to the first, reading the diagonal and
    // lower triangle of P. The skip vector must be in backward form, and the used part of P
    // positive definite for positive pivots. For P = [5 2; 2 4]: D(1) = 4, U(0, 1) = 2 / 4 = 0.5,
    // and D(0) = 5 - 0.5 * 2 = 4.
    int* cs = P->colSkip;
    if (cs == nullptr) return;
    const int* rs = P->rowSkip != nullptr ? P->rowSkip : cs;
    const int n = P->cols;
    const int a = n - cs[n];
    // W(g, j) = U(g, j) D(j) lives in the strict upper triangle at
    // (j - g - 1, a - g); U(g, j) replaces P(j, g) in the lower triangle.
    const auto scratch = [&](int g, int j) -> float& { return matrixAt(P, j - g - 1, a - g); };
    if (a >= 0) {
        // The last used state has no later states to subtract, so its variance goes into D
        // directly and its column of U is the covariance divided by it.
        const float da = matrixAt(P, a, a);
        D->data[a] = da;
        matrixAt(P, a, a) = 1.0f;
        const float inverse = 1.0f / da;
        for (int c = a - cs[a]; c >= 0; c -= cs[c]) {
            const float w = matrixAt(P, a, c);
            scratch(c, a) = w;
            matrixAt(P, a, c) = w * inverse;
        }
        // Entry a + 1 is the end entry when a is n - 1 and gives 1 there. Otherwise it is normally
        // the mark of an unused state, which is no distance and is replaced by 1. With rows and
        // columns sharing one skip vector rowStart is therefore a.
        const int step = skipIsUsed(rs[a + 1]) ? rs[a + 1] : 1;
        const int rowStart = a + 1 - step;
        for (int c = a - cs[a]; c >= 0; c -= cs[c]) {
            float sum = 0.0f;
            // Terms are added from the last state downwards, in decreasing index order. One factor
            // is U, the other U times D from the scratch area, so D need not be multiplied in
            // again.
            for (int j = rowStart; j > c; j -= rs[j]) sum += matrixAt(P, j, c) * scratch(c, j);
            const float dc = matrixAt(P, c, c) - sum;
            D->data[c] = dc;
            matrixAt(P, c, c) = 1.0f;
            const float inverseC = 1.0f / dc;
            for (int g = c - cs[c]; g >= 0; g -= cs[g]) {
                float s = 0.0f;
                // U(g, j) lies in the lower triangle and W(c, j) in the scratch area. Both were
                // finished when state j was treated, which is why the states have to be taken from
                // the last to the first.
                for (int j = rowStart; j > c; j -= rs[j]) s += matrixAt(P, j, g) * scratch(c, j);
                const float t = matrixAt(P, c, g) - s;
                scratch(g, c) = t;
                matrixAt(P, c, g) = t * inverseC;
            }
        }
    }
    // The scratch products still fill the upper triangle and are cleared only now that no sum
    // needs them. U is left in the lower triangle, so the transposed flag is set to 1 while the
    // type says unit upper.
    matrixZeroStrictUpper(P);
    P->type = kMatrixUnitUpperSkip;
    P->transposed = 1;
    // D shares P's skip vector, still in backward form. matrixUDLReconstructionSkip walks
    // forwards, so the vector has to be converted before that call.
    D->skip = cs;
    D->type = kVectorSkip;
    for (int i = 0; i < n; ++i)
        if (cs[i] == kSkipDeficient) {
            // A deficient state gets no unit diagonal, which leaves it with a zero row and column
            // in U when its covariances were zero, and its variance is infinite.
            matrixAt(P, i, i) = 0.0f;
            D->data[i] = kInfinity;
        }
}

bool matrixUDLReconstruction(KelMatrix* P, const KelVector* D) {
    if (matrixIsSkip(P)) return matrixUDLReconstructionSkip(P, D);
    // Expects U in the lower triangle, U(i, m) at position (m, i), with its unit diagonal stored.
    // Row i of P comes from w(m) = D(m) U(i, m). With U(0, 1) = 0.5 and D = (4, 4), w is (4, 2),
    // so P(0, 0) = 4 + 1 = 5 and P(0, 1) = 2.
    const int n = P->rows;
    KelWorkBlock block(static_cast<std::uint64_t>(n) * sizeof(float));
    if (!block) return false;
    float* w = block.floats();
    for (int i = 0; i < n; ++i) {
        float diagonal = 0.0f;
        for (int m = i; m < n; ++m) {
            w[m] = D->data[m] * matrixAt(P, m, i);
            diagonal += w[m] * matrixAt(P, m, i);
        }
        for (int k = i + 1; k < n; ++k) {
            float t = 0.0f;
            for (int m = k; m < n; ++m) t += matrixAt(P, m, k) * w[m];
            // Overwriting in place works because w already holds what column i contributed, and
            // later rows read only columns to the right of i at or below their diagonal. The
            // mirrored element lands above the diagonal, which is not read.
            matrixAt(P, k, i) = t;
            matrixAt(P, i, k) = t;
        }
        matrixAt(P, i, i) = diagonal;
    }
    P->type = kMatrixGeneral;
    return true;
}

bool matrixUDLReconstructionSkip(KelMatrix* P, const KelVector* D) {
    // The same scheme as the dense form over used states, with the skip vector in forward form.
    // Returns false with P unchanged when the vector or the work block is missing.
    const int* cs = P->colSkip;
    if (cs == nullptr) return false;
    const int* rs = P->rowSkip != nullptr ? P->rowSkip : cs;
    const int n = P->cols;
    KelWorkBlock block(static_cast<std::uint64_t>(P->rows) * sizeof(float));
    if (!block) return false;
    float* w = block.floats();
    for (int i = cs[-1]; i < n; i += cs[i]) {
        float diagonal = 0.0f;
        for (int m = i; m < n; m += rs[m]) {
            w[m] = D->data[m] * matrixAt(P, m, i);
            diagonal += w[m] * matrixAt(P, m, i);
        }
        // firstRow: the first used row at or after k.
        int firstRow = i + rs[i];
        // k runs over unused states as well, so the covariances of used state i with a later
        // unused one are written too. They come out as 0 when that state has a zero row in U.
        for (int k = i + 1; k < n; ++k) {
            if (firstRow < k) firstRow += rs[firstRow];
            float t = 0.0f;
            for (int m = firstRow; m < n; m += rs[m]) t += matrixAt(P, m, k) * w[m];
            matrixAt(P, k, i) = t;
            matrixAt(P, i, k) = t;
        }
        matrixAt(P, i, i) = diagonal;
    }
    for (int i = 0; i < n; ++i)
        if (cs[i] == kSkipDeficient) matrixAt(P, i, i) = kInfinity;
    P->type = kMatrixSkip;
    return true;
}

// Solves U X = B in place by back substitution, with the unit diagonal implied. Both column skip
// vectors must be in backward form. For U(0, 1) = 0.5 and right side (3, 2), the last value stays
// 2 and the first becomes 3 - 0.5 * 2 = 2.
void matrixSolveUnitUpperTriangular(const KelMatrix* U, KelMatrix* B) {
    const int* ucs = U->colSkip;
    const int* bcs = B->colSkip;
    if (ucs == nullptr || bcs == nullptr) return;
    // Without row skip vectors on B those of U's columns stand in, which requires B to have as
    // many rows as U has columns, since the end entry is looked up at B's row count.
    const int* brs = B->rowSkip != nullptr ? B->rowSkip : ucs;
    const int n = U->cols;
    const int bRows = B->rows;
    const bool transposed = U->transposed == 1;
    for (int q = B->cols - bcs[B->cols]; q >= 0; q -= bcs[q])
        for (int c = n - ucs[n]; c >= 0; c -= ucs[c]) {
            float sum = 0.0f;
            // The flag tells which triangle holds U(c, j): position (j, c) when transposed, else
            // (c, j). The sums run in decreasing index order over values of B that are already
            // solved.
            if (transposed) {
                for (int j = bRows - brs[bRows]; j > c; j -= brs[j])
                    sum += matrixAt(U, j, c) * matrixAt(B, j, q);
            } else {
                for (int j = n - ucs[n]; j > c; j -= ucs[j]) sum += matrixAt(U, c, j) * matrixAt(B, j, q);
            }
            matrixAt(B, c, q) -= sum;
        }
}

// Solves L X = B in place by forward substitution, the unit diagonal implied. The skip vectors
// must be in forward form here, the opposite of matrixSolveUnitUpperTriangular, so applying both
// solves with the same vectors needs a conversion between them.
void matrixSolveUnitLowerTriangular(const KelMatrix* L, KelMatrix* B) {
    const int* lcs = L->colSkip;
    const int* bcs = B->colSkip;
    if (lcs == nullptr || bcs == nullptr) return;
    const int* brs = B->rowSkip != nullptr ? B->rowSkip : lcs;
    const int n = L->cols;
    const bool transposed = L->transposed == 1;
    for (int q = bcs[-1]; q < B->cols; q += bcs[q])
        for (int d = lcs[-1]; d < n; d += lcs[d]) {
            // For the first used index the sum stays 0 and the right side is already the solution.
            // Each later one subtracts values solved earlier, so the order of d must ascend.
            float sum = 0.0f;
            if (transposed) {
                for (int k = brs[-1]; k < d; k += brs[k]) sum += matrixAt(L, k, d) * matrixAt(B, k, q);
            } else {
                for (int k = lcs[-1]; k < d; k += lcs[k]) sum += matrixAt(L, d, k) * matrixAt(B, k, q);
            }
            matrixAt(B, d, q) -= sum;
        }
}

}  // namespace Kel::Nav
