// Single-precision matrices and vectors of the Kalman filters: typed
// descriptors over caller-owned float arrays, skip vectors that mark the
// indices taking part in a computation, and the operations on them (products,
// transposes, the U D U^T factorisation and its reconstruction, triangular
// solves). Every operation has a dense kernel and a skip variant; the dense
// kernel hands over to the variant when the type code carries the skip bit.
//
// Storage: element (i, j) of a matrix lies at data[i + j * rows] (column
// major). The transposed flag says the array holds the transpose of the
// matrix the type code describes; only the transposes and the triangular
// solves read it, every other operation addresses the array as it is.
//
// Skip vector of a dimension of length n: an int array of n + 2 entries; the
// descriptors point at its second element (entry 0), so entry -1 and entry n
// are the first and last elements.
//   entry -1  first used index (n when none is used)
//   entry i   used: distance to the next used index (forward form; n - i for
//             the last) or to the previous one (backward form; i + 1 for the
//             first); not used: 0 reduced (value known, variance zero) or
//             0x7FFFFFFF deficient (variance infinite)
//   entry n   n minus the last used index (n + 1 when none is used)
// Estimates, their D vectors and UD factors carry backward skip vectors; the
// general and lower-triangular operands of the products carry forward ones.
//
// Work space comes only from the LIFO arena kelstGetArena(2) and is released
// in reverse order before an operation returns; nothing is taken from the
// heap. An operation whose work block cannot be had leaves its output
// untouched.
#pragma once

#include <cstdint>

#include "engine/runtime/stack_arena.h"

namespace Kel::Nav {

static_assert(sizeof(int) == 4, "skip entries are 32-bit");
// Entries of a skip vector besides 0..n-1: entry -1 and entry n.
inline constexpr int kSkipExtra = 2;

// Type codes: bit values, then the codes in use.
inline constexpr std::uint32_t kMatrixTypeOddBit = 1;  // occurs only with the triangular bit
inline constexpr std::uint32_t kMatrixTypeTriangularBit = 2;
inline constexpr std::uint32_t kMatrixTypeLowerBit = 4;
inline constexpr std::uint32_t kMatrixTypeUnitBit = 8;
inline constexpr std::uint32_t kMatrixTypeSkipBit = 16;
inline constexpr std::uint32_t kMatrixGeneral = 0;
inline constexpr std::uint32_t kMatrixUpper = 2;
inline constexpr std::uint32_t kMatrixLower = 6;
inline constexpr std::uint32_t kMatrixUnitUpper = 10;
inline constexpr std::uint32_t kMatrixUnitLower = 14;
inline constexpr std::uint32_t kMatrixSkip = 16;
inline constexpr std::uint32_t kMatrixUpperSkip = 18;
inline constexpr std::uint32_t kMatrixLowerSkip = 22;
inline constexpr std::uint32_t kMatrixUnitUpperSkip = 26;
inline constexpr std::uint32_t kMatrixUnitLowerSkip = 30;
// Vector type codes.
inline constexpr std::uint32_t kVectorPlain = 0;
inline constexpr std::uint32_t kVectorSkip = 16;

inline constexpr std::uint32_t kKelMatrixMagic = 0x17C2ED08u;
inline constexpr std::uint32_t kKelVectorMagic = 0x634DF021u;

// Skip entries of indices that are not used, and the largest distance.
inline constexpr int kSkipReduced = 0;
inline constexpr int kSkipDeficient = 0x7FFFFFFF;
inline constexpr int kSkipMaxDistance = 0x7FFFFFFE;

struct KelMatrix {
    std::uint32_t magic;  // kKelMatrixMagic, never tested
    std::uint32_t spare;
    std::uint32_t type;       // type code
    std::int32_t transposed;  // 1: the array holds the transpose
    std::int32_t count;       // rows * cols
    std::int32_t rows;
    std::int32_t cols;
    float* data;   // rows * cols elements, column major
    int* rowSkip;  // entry 0 of the row skip vector, or null
    int* colSkip;  // entry 0 of the column skip vector, or null
};

struct KelVector {
    std::uint32_t magic;  // kKelVectorMagic, never tested
    std::uint32_t size;   // bytes of a full copy: descriptor, data, skip vector
    std::uint32_t type;   // 0, or 16 with a skip vector
    std::int32_t flag;    // 0; sits where a matrix keeps its transposed flag
    std::int32_t length;
    float* data;
    int* skip;  // entry 0 of the skip vector, or null
};

// ---------------------------------------------------------------------------
// Small inline helpers shared with the Kalman steps and the filters.

// Whether a skip entry marks a used index.
constexpr bool skipIsUsed(int entry) { return entry >= 1 && entry <= kSkipMaxDistance; }

// Element (i, j) of the array.
inline float& matrixAt(const KelMatrix* m, int i, int j) { return m->data[i + j * m->rows]; }

// Last used index of a skip vector (entry 0 pointer) of length n; -1 when none.
inline int skipLastUsed(const int* s, int n) { return n - s[n]; }

// sum a[i] b[i] over i < n, in four interleaved partial sums.
inline float dotProduct(const float* a, const float* b, int n) {
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float s3 = 0.0f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// A block of arena 2 (arena 0 in this system) held for a scope and released
// when the scope ends; blocks of one scope are released in reverse order of
// their construction. get() is null when the arena could not serve it.
class KelWorkBlock {
public:
    explicit KelWorkBlock(std::uint64_t bytes);
    ~KelWorkBlock();
    KelWorkBlock(const KelWorkBlock&) = delete;
    KelWorkBlock& operator=(const KelWorkBlock&) = delete;

    explicit operator bool() const { return block_ != nullptr; }
    float* floats() const { return static_cast<float*>(block_); }
    int* ints() const { return static_cast<int*>(block_); }

private:
    void* block_;
};

// ---------------------------------------------------------------------------
// Descriptors.

// Sets up m over data (type, not transposed, no skip vectors); returns data.
float* matrixInit(KelMatrix* m, std::uint32_t type, int rows, int cols, float* data);
// Sets up v over data (type, flag 0, no skip vector).
void vectorInit(KelVector* v, std::uint32_t type, int length, float* data);
// Stores magic at magicWord when it is not null; returns magic.
std::uint32_t matrixSetMagic(std::uint32_t* magicWord, std::uint32_t magic);
void vectorSetSize(KelVector* v, std::uint32_t size);
// Byte size of a full copy of v: the descriptor, its data, its skip vector.
std::uint32_t vectorFullSize(const KelVector* v);
// Copies rows * cols elements of src (when both have data), then its skip
// pointers, type and transposed flag; dst keeps rows, cols, count and magic.
void matrixCopy(KelMatrix* dst, const KelMatrix* src);
// Copies length elements of src (when both have data), its skip pointer,
// type and flag.
void vectorCopy(KelVector* dst, const KelVector* src);

int matrixGetRows(const KelMatrix* m);
int matrixGetCols(const KelMatrix* m);
std::uint32_t matrixGetType(const KelMatrix* m);
int matrixGetTransposed(const KelMatrix* m);
int* matrixGetColSkip(const KelMatrix* m);
KelMatrix* matrixSetType(KelMatrix* m, std::uint32_t type);
KelMatrix* matrixSetTransposed(KelMatrix* m, int transposed);
// 0 becomes 1, 1 becomes 0, anything else 2.
KelMatrix* matrixToggleTransposed(KelMatrix* m);

// Attaches the skip arrays given (array start, i.e. entry -1) and adds the
// skip bit to the type when either is given.
void matrixAttachSkipVectors(KelMatrix* m, int* rowArray, int* colArray);
void vectorAttachSkipVector(KelVector* v, int* array);
// View of elements from..to-1 of source, sharing its arrays.
void vectorSubvector(KelVector* view, const KelVector* source, int from, int to);
// View of rows from..to-1 of column j of m, with m's row skip vector.
void matrixColumnSegment(KelVector* view, const KelMatrix* m, int j, int from, int to);

// ---------------------------------------------------------------------------
// Predicates: false for a null matrix and for a code outside the type
// enumeration.

bool matrixIsSkip(const KelMatrix* m);
bool matrixIsTriangular(const KelMatrix* m);
bool matrixIsUpperTriangular(const KelMatrix* m);
bool matrixIsLowerTriangular(const KelMatrix* m);
bool matrixIsUnitTriangular(const KelMatrix* m);
bool matrixTypeIs3Mod4(const KelMatrix* m);
bool matrixIsSquare(const KelMatrix* m);
bool matrixIsTransposed(const KelMatrix* m);

// ---------------------------------------------------------------------------
// Fills (the array as it is; skip vectors ignored unless said).

void matrixZero(KelMatrix* m);
void matrixSetIdentity(KelMatrix* m);
void matrixSetRow(KelMatrix* m, int row, float value);
void matrixSetColumn(KelMatrix* m, int col, float value);
void matrixZeroStrictUpper(KelMatrix* m);
// v[i] = m(i, i) over the used indices of m's backward column skip vector;
// nothing without one.
void matrixDiagonalToVector(KelVector* v, const KelMatrix* m);
// m(i, i) = v[i] over the used indices of v's backward skip vector; nothing
// without one.
void vectorToMatrixDiagonal(KelMatrix* m, const KelVector* v);

// out[i] = a[i] - b[i] over a's used indices (forward walk from entry -1);
// out takes a's skip pointer and type. Nothing when a has no skip vector.
void vectorSubtractUsed(const KelVector* a, const KelVector* b, KelVector* out);
// out[i] = b[i] + a[i] over the same walk; nothing without a skip vector.
void vectorAddUsed(const KelVector* a, const KelVector* b, KelVector* out);
// False when a used element (any element without a skip vector) is below 0.
bool vectorIsNonNegative(const KelVector* v);

// ---------------------------------------------------------------------------
// Skip-vector utilities. s is the array start (entry -1) unless a comment
// says entry 0.

// Exponent all ones and mantissa not zero.
bool floatIsNaN(std::uint32_t bits);
// Builds the forward (backward) skip vector of v's values: zero reduced,
// infinite or NaN deficient, anything else used. Stores the used count;
// true when some index is not used.
bool skipVectorFromVector(const KelVector* v, int* s, int* usedCount);
bool skipBackFromVector(const KelVector* v, int* s, int* usedCount);
// Forward form to backward form in place, and back.
void skipVectorReverse(int* s, int n);
void skipBackReverse(int* s, int n);
bool skipVectorIsValid(const int* s, int n);
bool skipBackIsValid(const int* s, int n);
// Entries 0..n-1 used or not alike; false when either is null or n > len,
// true for n < 1.
bool skipVectorsSameUsage(const int* s, const int* t, int len, int n);
// One of entries 0..n-1 is reduced; false for null s, true when n > len.
bool skipVectorHasReduced(const int* s, int len, int n);
// The chosen rows and/or columns of m whose entry is deficient hold only
// zeros (true for null s).
bool matrixDeficientLinesAreZero(const int* s, const KelMatrix* m, int n, bool checkRows, bool checkCols);
// Every element of v whose entry is deficient is 0 (true for null s).
bool vectorDeficientEntriesAreZero(const int* s, const KelVector* v, int n);
// Rows and cols positive and every element below the diagonal of the first
// min(rows, cols) columns is 0.
bool matrixLowerPartIsZero(const KelMatrix* m);
// s0 is entry 0 of a backward skip vector of length offset + count. For each
// i < count whose mask byte is non-zero (sense true) or zero (sense false):
// Remove unlinks a used index offset + i and marks it reduced; Restore links
// a reduced one back. Deficient indices are left alone.
void skipBackRemove(int* s0, const std::uint8_t* mask, bool sense, int count, int offset);
void skipBackRestore(int* s0, const std::uint8_t* mask, bool sense, int count, int offset);
// Unlinks one used index of a backward skip vector and marks it deficient;
// nothing for an index outside 0..n-1 or not used.
void skipBackRemoveIndex(int* s, int n, int index);
// Links one index that is not used back into a backward skip vector;
// nothing for an index outside 0..n-1 or already used.
void skipBackRestoreIndex(int* s, int n, int index);
// Forward-form counterpart of skipBackRemoveIndex with the given mark
// (kSkipReduced or kSkipDeficient); s is entry 0.
void skipForwardRemoveIndex(int* s0, int n, int index, int mark);

// ---------------------------------------------------------------------------
// Products. Dense kernel / skip variant; the variant is taken when the named
// operands carry the skip bit, needs its first operand's column skip vector
// (and the row skip vectors it walks) and otherwise leaves the output as it
// was. Skip variants walk forward skip vectors. The products that need a work
// block return false when they left their output untouched.

// y = A^T x. Dense: y's type and skip stay; y must differ from x. Skip
// (A has skip vectors): y takes A's column skip vector and type 16.
void matrixVectorMultiply(const KelMatrix* A, const KelVector* x, KelVector* y);
void matrixVectorMultiplySkip(const KelMatrix* A, const KelVector* x, KelVector* y);
// y(a) = x(a) + sum_{k<a} U(k, a) x(k) (U^T x, U unit upper); y may be x.
bool matrixUnitTriangularVectorMultiply(const KelMatrix* U, const KelVector* x, KelVector* y);
bool matrixUnitTriangularVectorMultiplySkip(const KelMatrix* U, const KelVector* x, KelVector* y);
// The same, adding a term only when both factors are non-zero.
bool matrixUnitTriangularVectorMultiplyNZ(const KelMatrix* U, const KelVector* x, KelVector* y);
bool matrixUnitTriangularVectorMultiplyNZSkip(const KelMatrix* U, const KelVector* x, KelVector* y);
// y(i) = sum_{m>=i} L(m, i) x(m) (L^T x, L lower); y may be x.
void matrixTriangularVectorMultiply(const KelMatrix* L, const KelVector* x, KelVector* y);
void matrixTriangularVectorMultiplySkip(const KelMatrix* L, const KelVector* x, KelVector* y);
// R = A^T B; R must differ from A and B. Skip when both have skip vectors.
void matrixMatrixMultiply(const KelMatrix* A, const KelMatrix* B, KelMatrix* R);
void matrixMatrixMultiplySkip(const KelMatrix* A, const KelMatrix* B, KelMatrix* R);
// R(j, i) = sum_{m>=j} A(m, j) B(m, i) (A^T B, A lower); R may be B.
void matrixTriangularMatrixMultiply(const KelMatrix* A, const KelMatrix* B, KelMatrix* R);
void matrixTriangularMatrixMultiplySkip(const KelMatrix* A, const KelMatrix* B, KelMatrix* R);
// R(j, i) = A(j, i) + sum_{k<j} B(k, j) A(k, i) (B^T A, B unit upper); R may be A.
bool matrixUnitTriangularMatrixMultiply(const KelMatrix* A, const KelMatrix* B, KelMatrix* R);
bool matrixUnitTriangularMatrixMultiplySkip(const KelMatrix* A, const KelMatrix* B, KelMatrix* R);

// ---------------------------------------------------------------------------
// Transposes in place; each toggles the transposed flag and keeps the type.

void matrixTranspose(KelMatrix* m);
void matrixTransposeUpper(KelMatrix* m);
void matrixTransposeLower(KelMatrix* m);
void matrixTransposeRectangular(KelMatrix* m);
void matrixTransposeSkip(KelMatrix* m);
void matrixTransposeSquareSkip(KelMatrix* m);
// Flag 0: backward column skip vector; flag 1: its forward form is used.
void matrixTransposeUpperSkip(KelMatrix* m);
// Flag 0: forward column skip vector; flag 1: its backward form is used.
void matrixTransposeLowerSkip(KelMatrix* m);
// Through an arena copy of the array; the skip vectors change places.
void matrixTransposeRectangularSkip(KelMatrix* m);

// ---------------------------------------------------------------------------
// U D U^T factorisation and its inverse operations.

// P (square, symmetric, lower triangle read, backward skip vectors) becomes
// U^T in its lower triangle (type 26, transposed 1); D receives the diagonal
// factor, P's column skip vector and type 16. Deficient indices get D = +inf
// and P(i, i) = 0. Nothing without a column skip vector.
void matrixUDLDecomposition(KelMatrix* P, KelVector* D);
// P (U^T in its lower triangle) becomes U D U^T. The skip variant (forward
// skip vectors) fills the used columns and their mirror rows and puts +inf
// on the diagonal of deficient indices. False when nothing was done (no work
// block, or no column skip vector for the skip variant).
bool matrixUDLReconstruction(KelMatrix* P, const KelVector* D);
bool matrixUDLReconstructionSkip(KelMatrix* P, const KelVector* D);
// U X = B in place (U unit upper, backward skip vectors on U and B).
void matrixSolveUnitUpperTriangular(const KelMatrix* U, KelMatrix* B);
// L X = B in place (L unit lower, forward skip vectors on L and B).
void matrixSolveUnitLowerTriangular(const KelMatrix* L, KelMatrix* B);

}  // namespace Kel::Nav
