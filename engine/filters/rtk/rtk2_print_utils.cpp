// Measurement-list searches and east-north-up standard deviations of the
// RTK2 trace lines (see rtk2_print_utils.h).
#include "engine/filters/rtk/rtk2_print_utils.h"

#include <cmath>
#include <limits>

#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

// Finds a satellite's nodes in a next-linked measurement list and turns an RTK state's covariance
// into standard deviations along east, north and up. A search returns a node of the list itself,
// so a caller can start at rtk2UtilsFindSatMeas and step on with rtk2UtilsNextSatMeas.
// rtk2UtilsGetLocalStdDevs expands the UQ and DQ factors into a full n x n matrix, then rotates
// its position and velocity blocks at the rover's latitude and longitude.
static dbg_module_t s_dbgUtils = {"rtk2printfilter", "rtk2printfilterutils", -1};

FilterMeas* rtk2UtilsFindMeas(FilterMeas* list, std::uint8_t svid, std::int32_t signalType) {
    return rtk2ToolsFindMeas(list, svid, signalType);
}

FilterMeas* rtk2UtilsFindSatMeas(FilterMeas* list, std::uint8_t svid) {
    for (FilterMeas* m = list; m != nullptr; m = m->next)
        if (m->svid == svid) return m;
    return nullptr;
}

FilterMeas* rtk2UtilsNextSatMeas(FilterMeas* node) {
    return node != nullptr ? rtk2ToolsNextMeasOfSat(node) : nullptr;
}

bool rtk2UtilsIsSingleMeasSat(FilterMeas* list, std::uint8_t svid) {
    FilterMeas* first = rtk2UtilsFindSatMeas(list, svid);
    return first != nullptr && rtk2UtilsNextSatMeas(first) == nullptr;
}

void rtk2UtilsGetLocalStdDevs(const RtkState& state, KelVector* position, KelVector* velocity,
                              double* stdDevs) {
    const int n = state.estimate.value.length;
    // The indices address both P and stdDevs, so one outside 0..n-1 ends the call before anything
    // is allocated or written.
    for (int k = 0; k < 3; ++k)
        if (state.posIdx[k] < 0 || state.posIdx[k] >= n || state.velIdx[k] < 0 || state.velIdx[k] >= n)
            return;
    ArenaBlockHolder block(static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(n) * sizeof(float));
    if (!block) {
        KEL_ASSERT(s_dbgUtils, false, "NULL pointer");
        return;
    }
    KelMatrix P{};
    matrixInit(&P, kMatrixGeneral, n, n, static_cast<float*>(block.get()));
    // The covariance leaves its output unfilled when its own work space is
    // refused: a NaN left in element (0, 0) tells.
    matrixAt(&P, 0, 0) = std::numeric_limits<float>::quiet_NaN();
    rtk2ToolsGetCovarianceMatrix(&state.estimate.UQ, &state.estimate.DQ, &P);
    if (std::isnan(matrixAt(&P, 0, 0))) return;
    // Fills every entry with the unrotated value first; the two rotateBlock calls then overwrite
    // the six position and velocity entries, so this loop has to come before them.
    for (int i = 0; i < n; ++i) stdDevs[i] = std::sqrt(static_cast<double>(matrixAt(&P, i, i)));

    float r[9];
    KelMatrix R{};
    matrixInit(&R, kMatrixGeneral, 3, 3, r);
    rtk2ToolsEnuRotation(state.roverLlh, &R);
    const auto rotateBlock = [&](const std::int32_t idx[3], KelVector* out) {
        float c[9];
        float rc[9];
        KelMatrix C{};
        KelMatrix local{};
        matrixInit(&C, kMatrixGeneral, 3, 3, c);
        matrixInit(&local, kMatrixGeneral, 3, 3, rc);
        // Gathers the 3x3 block through idx, including the covariances between axes, which the
        // rotation needs; the three states need not be adjacent in P.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) matrixAt(&C, a, b) = matrixAt(&P, idx[a], idx[b]);
        rtk2ToolsRotateCovariance(&C, &R, &local);
        for (int a = 0; a < 3; ++a) stdDevs[idx[a]] = std::sqrt(static_cast<double>(matrixAt(&local, a, a)));
        float x[3];
        KelVector xv{};
        vectorInit(&xv, kVectorPlain, 3, x);
        for (int a = 0; a < 3; ++a) x[a] = state.estimate.value.data[idx[a]];
        rtk2ToolsRotateVector(&xv, &R, out);
    };
    rotateBlock(state.posIdx, position);
    rotateBlock(state.velIdx, velocity);
}
