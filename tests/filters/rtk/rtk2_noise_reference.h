// Reference of the RTK2 measurement-noise tests, written from the closed
// forms of the noise model in double precision: the code and phase
// variances of one receiver end, the single-difference noise of a satellite
// (code of the first signal, phase of both signals and their covariance) in
// G2 and LIGHT mode, and the double-difference covariance D S D^T with D the
// reference-minus-satellite operator over the rows of the RTK state. Header
// only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/runtime/kel_matrix.h"
#include "tests/support/dense_matrix.h"

namespace kel::test {

// One end at elevation e (deg), noise baseline T (m).
inline double refCodeVariance(double e) {
    const double z = 90.0 - e;
    const double t = z >= 70.0 ? z - 70.0 : 0.0;
    const double v = z * 0.0032 + 0.34 + t * 0.023;
    return v * v * 0.5;
}
inline double refPhaseSigma(double e) {
    const double z = 90.0 - e;
    const double t = z >= 70.0 ? z - 70.0 : 0.0;
    return z * 0.26 + 6.2 + t * 0.94;
}
inline double refPhaseVariance(double e, double T) {
    const double s = refPhaseSigma(e);
    return s * s * (T * 0.001 + 3.0) * 5e-7;
}
inline double refIonoGps(double age) { return (1.0 - std::exp(-0.05 * age)) * 1e-5 + 4.9e-7 * age * age; }

// Single-difference noise of one satellite: variances of the first signal's
// code, both phases, and the phase covariance; rows of the RTK state (-1
// none).
struct RefSdNoise {
    double code1 = 0.0;
    double phase1 = 0.0;
    double phase2 = 0.0;
    double phase12 = 0.0;
    int codeRow = -1;
    int phaseRow1 = -1;
    int phaseRow2 = -1;
};

struct RefSat {
    double roverElevation;  // deg
    double baseElevation;
    bool secondIsL2P;
};

// G2 on MAIN DD, GPS, no QA terms, scale 1: own block (cross false) or the
// reference's common block (cross true).
inline RefSdNoise refG2Gps(const RefSat& sat, double l1, double l2, double T, double age, bool allFixed,
                           bool cross) {
    const double k = !cross && allFixed ? 25.0 : 1.0;
    RefSdNoise n;
    n.code1 = k * (refCodeVariance(sat.roverElevation) + refCodeVariance(sat.baseElevation));
    const double r1 = refPhaseVariance(sat.roverElevation, T);
    const double b1 = refPhaseVariance(sat.baseElevation, T) + refIonoGps(age);
    const double sum1 = r1 + b1;
    const double sum2 = 1.1 * r1 * k + 1.1 * b1 * k;
    n.phase1 = l1 * l1 * sum1;
    n.phase2 = l2 * l2 * sum2;
    if (cross || !allFixed)
        n.phase12 = sat.secondIsL2P ? std::sqrt(sum1 * sum2) * l1 * l2 * 0.8 / std::sqrt(1.1) * 0.3 : 0.0;
    return n;
}

// LIGHT on MAIN DD, GPS, no thermal terms (closed-form code variances), QA
// noise variances q1, q2, scale 1, base position not from the station record.
inline RefSdNoise refLightGps(const RefSat& sat, double l1, double l2, double age, double q1, double q2) {
    const auto m = [](double e) {
        const double s = refPhaseSigma(e);
        return s * s * 1.5e-6;
    };
    const double v = refIonoGps(age);
    RefSdNoise n;
    n.code1 = refCodeVariance(sat.roverElevation) + refCodeVariance(sat.baseElevation);
    n.phase1 = m(sat.baseElevation) * l1 * l1 + v + std::max(q1, m(sat.roverElevation) * l1 * l1);
    const double floor2 = m(sat.roverElevation) * l2 * l2;
    const double r2 = q2 > floor2 ? q2 : (q1 > floor2 ? q1 : floor2);
    n.phase2 = m(sat.baseElevation) * l2 * l2 + v + r2;
    n.phase12 = v;
    return n;
}

// D S D^T (n x n): S the block-diagonal single-difference noise of the
// reference (ref) and of the other satellites (own), D the operator
// DD_p = SD_ref - SD_p on each row kind (code, phase 1, phase 2).
inline Dense refDoubleDifferenceNoise(int n, const RefSdNoise& ref, const std::vector<RefSdNoise>& own) {
    const int m = static_cast<int>(own.size());
    const int sdCount = 3 * (m + 1);  // ref first, then the others; code, phase1, phase2
    Dense S = denseZeros(sdCount, sdCount);
    const auto fill = [&S](int b, const RefSdNoise& x) {
        S[b][b] = x.code1;
        S[b + 1][b + 1] = x.phase1;
        S[b + 2][b + 2] = x.phase2;
        S[b + 1][b + 2] = S[b + 2][b + 1] = x.phase12;
    };
    fill(0, ref);
    for (int i = 0; i < m; ++i) fill(3 * (i + 1), own[static_cast<std::size_t>(i)]);
    Dense D = denseZeros(n, sdCount);
    for (int i = 0; i < m; ++i) {
        const RefSdNoise& x = own[static_cast<std::size_t>(i)];
        const int rows[3] = {x.codeRow, x.phaseRow1, x.phaseRow2};
        for (int k = 0; k < 3; ++k) {
            if (rows[k] < 0) continue;
            D[rows[k]][k] = 1.0;
            D[rows[k]][3 * (i + 1) + k] = -1.0;
        }
    }
    return denseMultiply(denseMultiply(D, S), denseTranspose(D));
}

// Element-wise comparison of a float matrix with a dense reference:
// |a - b| <= rel * |b| + abs.
inline ::testing::AssertionResult matrixNear(const Kel::Nav::KelMatrix& a, const Dense& b, double rel,
                                             double abs) {
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) {
            const double x = Kel::Nav::matrixAt(&a, i, j);
            const double y = b[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (!(std::fabs(x - y) <= rel * std::fabs(y) + abs))
                return ::testing::AssertionFailure() << "(" << i << ", " << j << "): " << x << " vs " << y;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace kel::test
