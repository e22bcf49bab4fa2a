// Work-space wrappers over arena 0, the float-to-double conversion, the
// covariance of a UD factor, the local frame and the measurement-list
// look-ups of the RTK filters.
#include "engine/filters/common/workspace_ud_frames.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

static dbg_module_t s_dbg = {"rtk2tools", "rtk2tools", -1};

namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kSmallestDenormalBits = 0x00000001u;
constexpr double kSmallestDenormal = 1.401298464324817e-45;  // 2^-149

KelStackArena* workArena() { return kelstGetArena(0); }

void toTransposedStorage(KelMatrix* R) {
    if (matrixGetTransposed(R) == 0) matrixTranspose(R);
}

// Backward skip array s (entry -1 first) of length n into forward form: each
// used entry takes the gap to the next used index (n - i for the last).
void skipBackToForward(int* s, int n) {
    int* e = s + 1;
    int next = n;
    for (int i = n - 1; i >= 0; --i) {
        if (!skipIsUsed(e[i])) continue;
        e[i] = next - i;
        next = i;
    }
}

}  // namespace

void rtk2ToolsInitMemory(std::uint32_t capacity, void* buffer) { kelstInit(workArena(), capacity, buffer); }

void* rtk2ToolsAlloc(std::uint32_t len) { return kelstalloc(workArena(), len); }

void rtk2ToolsFree(void* p) {
    if (p != nullptr) kelstfree(workArena(), p);
}

double rtk2ToolsFloatToDouble(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if ((bits & ~kSignBit) == kSmallestDenormalBits) return kSmallestDenormal;
    return static_cast<double>(f);
}

void rtk2ToolsGetCovarianceMatrix(const KelMatrix* UQ, const KelVector* DQ, KelMatrix* out) {
    const int n = DQ->length;
    int* skip = static_cast<int*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(n + kSkipExtra) * sizeof(int)));
    float* d = static_cast<float*>(rtk2ToolsAlloc(static_cast<std::uint32_t>(n) * sizeof(float)));
    if (skip == nullptr || d == nullptr) {
        KEL_ASSERT(s_dbg, false, "NULL skip pointer");
        rtk2ToolsFree(d);
        rtk2ToolsFree(skip);
        return;
    }
    matrixCopy(out, UQ);
    KelVector work{};
    vectorInit(&work, DQ->type, n, d);
    work.flag = DQ->flag;
    vectorCopy(&work, DQ);
    if (matrixGetTransposed(UQ) == 0) matrixTransposeUpperSkip(out);
    if (DQ->skip == nullptr) {
        KEL_ASSERT(s_dbg, false, "NULL skip vector");
    } else {
        std::memcpy(skip, DQ->skip - 1, static_cast<std::size_t>(n + kSkipExtra) * sizeof(int));
        skipBackToForward(skip, n);
        matrixAttachSkipVectors(out, skip, skip);
        vectorAttachSkipVector(&work, skip);
        matrixUDLReconstruction(out, &work);
    }
    rtk2ToolsFree(d);
    rtk2ToolsFree(skip);
}

void rtk2ToolsEnuRotation(const double llh[3], KelMatrix* R) {
    const double sinPhi = std::sin(llh[0]);
    const double cosPhi = std::cos(llh[0]);
    const double sinLambda = std::sin(llh[1]);
    const double cosLambda = std::cos(llh[1]);
    const double rows[3][3] = {
        {-sinLambda, cosLambda, 0.0},
        {-sinPhi * cosLambda, -sinPhi * sinLambda, cosPhi},
        {cosPhi * cosLambda, cosPhi * sinLambda, sinPhi},
    };
    matrixSetTransposed(R, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) matrixAt(R, i, j) = static_cast<float>(rows[i][j]);
}

void rtk2ToolsRotateVector(const KelVector* x, KelMatrix* R, KelVector* y) {
    toTransposedStorage(R);
    matrixVectorMultiply(R, x, y);  // (R^T)^T x
}

void rtk2ToolsRotateCovariance(const KelMatrix* C, KelMatrix* R, KelMatrix* out) {
    toTransposedStorage(R);
    float cr[9];
    KelMatrix crT{};
    matrixInit(&crT, kMatrixGeneral, 3, 3, cr);
    matrixMatrixMultiply(C, R, &crT);    // C^T R^T = C R^T
    matrixMatrixMultiply(&crT, R, out);  // (C R^T)^T R^T = R C R^T
}

FilterMeas* rtk2ToolsFindMeas(FilterMeas* head, std::uint8_t svid, std::int32_t signal) {
    for (FilterMeas* m = head; m != nullptr; m = m->next)
        if (m->svid == svid && m->sigType == signal) return m;
    return nullptr;
}

FilterMeas* rtk2ToolsNextMeasOfSat(FilterMeas* node) {
    for (FilterMeas* m = node->next; m != nullptr; m = m->next)
        if (m->svid == node->svid) return m;
    return nullptr;
}

FilterMeas* rtk2ToolsEarlierMeasOfSat(FilterMeas* head, FilterMeas* node) {
    for (FilterMeas* m = head; m != nullptr && m != node; m = m->next)
        if (m->svid == node->svid) return m;
    return nullptr;
}

FilterMeas* rtk2ToolsOtherMeasOfSat(FilterMeas* head, FilterMeas* node) {
    FilterMeas* earlier = rtk2ToolsEarlierMeasOfSat(head, node);
    return earlier != nullptr ? earlier : rtk2ToolsNextMeasOfSat(node);
}
