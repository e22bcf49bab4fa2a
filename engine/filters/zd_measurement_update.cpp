// Measurement update of the zero-difference filters (see zd_measurement_update.h).
#include "engine/filters/zd_measurement_update.h"

#include <cmath>
#include <initializer_list>

#include "engine/filters/fault_detection.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"PosFilt", "measUpdate", -1};

constexpr int kClockState = 4;
constexpr int kDriftState = 8;
constexpr int kMaxStates = kPosFilterWorkStates;

bool exists(int idx) { return idx != kZdNoState; }

// Element (i, j) of the upper triangle, whichever order the indices come in.
double& upper(NavMatrix m, int i, int j) { return i <= j ? m[i][j] : m[j][i]; }

// Code (or carrier) row on states 1-4 and the optional columns (coefficient
// -1 for the clock-like states k1, k2, +tropoMap for tropo).
void accumulateRangeRow(const double los[3], double v, double w, int k1, int k2, int tropoIdx,
                        double tropoMap, NavMatrix N, double* b) {
    for (int i = 1; i <= 3; ++i) {
        const double li = los[i - 1];
        b[i] += v * li * w;
        for (int j = i; j <= 3; ++j) N[i][j] += li * los[j - 1] * w;
        N[i][kClockState] -= li * w;
        if (exists(k1)) upper(N, i, k1) -= li * w;
        if (exists(k2)) upper(N, i, k2) -= li * w;
        if (exists(tropoIdx)) upper(N, i, tropoIdx) += li * tropoMap * w;
    }
    b[kClockState] -= v * w;
    N[kClockState][kClockState] += w;
    for (int k : {k1, k2}) {
        if (!exists(k)) continue;
        b[k] -= v * w;
        upper(N, kClockState, k) += w;
        N[k][k] += w;
    }
    if (exists(k1) && exists(k2)) upper(N, k1, k2) += w;
    if (exists(tropoIdx)) {
        b[tropoIdx] += v * tropoMap * w;
        N[tropoIdx][tropoIdx] += tropoMap * tropoMap * w;
        upper(N, kClockState, tropoIdx) -= tropoMap * w;
        if (exists(k1)) upper(N, k1, tropoIdx) -= tropoMap * w;
    }
}

// Doppler row on states 5-8.
void accumulateDopplerRow(const double los[3], double v, double w, NavMatrix N, double* b) {
    for (int i = 1; i <= 3; ++i) {
        const double li = los[i - 1];
        b[i + 4] += v * li * w;
        for (int j = i; j <= 3; ++j) N[i + 4][j + 4] += li * los[j - 1] * w;
        N[i + 4][kDriftState] -= li * w;
    }
    b[kDriftState] -= v * w;
    N[kDriftState][kDriftState] += w;
}

}  // namespace

void MeasUp_addCodeDopplerObservation(const double los[3], double codeVar, double dopplerVar, bool codeUsed,
                                      bool dopplerUsed, int clockIdx, int baseIdx, const FilterMeas& meas,
                                      NavMatrix N, double* b, NavMatrix H, int r) {
    for (int i = 1; i <= 3; ++i) H[r][i] = los[i - 1];
    H[r][kClockState] = -1.0;
    if (exists(clockIdx)) H[r][clockIdx] = -1.0;
    if (exists(baseIdx)) H[r][baseIdx] = -1.0;
    if (codeUsed)
        accumulateRangeRow(los, meas.codeRes.residual, 1.0 / codeVar, clockIdx, baseIdx, kZdNoState, 0.0, N,
                           b);
    if (dopplerUsed) accumulateDopplerRow(los, meas.dopplerRes.residual, 1.0 / dopplerVar, N, b);
}

void MeasUp_addPPPObservation(const double los[3], double tropoMap, double codeVar, double phaseVar,
                              double dopplerVar, bool codeUsed, bool phaseUsed, bool dopplerUsed,
                              int clockIdx, int tropoIdx, int ambIdx, const FilterMeas& meas, NavMatrix N,
                              double* b, NavMatrix H, int r) {
    for (int i = 1; i <= 3; ++i) H[r][i] = los[i - 1];
    H[r][kClockState] = -1.0;
    if (exists(clockIdx)) H[r][clockIdx] = -1.0;
    if (exists(tropoIdx)) H[r][tropoIdx] = tropoMap;
    if (codeUsed)
        accumulateRangeRow(los, meas.codeRes.residual, 1.0 / codeVar, clockIdx, kZdNoState, tropoIdx,
                           tropoMap, N, b);
    if (phaseUsed) {
        const double wp = 1.0 / phaseVar;
        const double vp = meas.phaseRes.residual;
        accumulateRangeRow(los, vp, wp, clockIdx, kZdNoState, tropoIdx, tropoMap, N, b);
        if (exists(ambIdx)) {
            const int a = ambIdx + r;
            for (int i = 1; i <= 3; ++i) N[i][a] = los[i - 1] * wp;
            b[a] = vp * wp;
            upper(N, kClockState, a) -= wp;
            if (exists(clockIdx)) upper(N, clockIdx, a) -= wp;
            if (exists(tropoIdx)) upper(N, tropoIdx, a) += tropoMap * wp;
            N[a][a] += wp;
        }
    }
    if (dopplerUsed) accumulateDopplerRow(los, meas.dopplerRes.residual, 1.0 / dopplerVar, N, b);
}

void MeasUp_deweightDoppler(const double los[3], double dopplerVar, double factor, bool dopplerUsed,
                            const FilterMeas& meas, NavMatrix N, double* b) {
    if (!dopplerUsed) return;
    const double d = 1.0 / (dopplerVar * factor) - 1.0 / dopplerVar;
    accumulateDopplerRow(los, meas.dopplerRes.residual, d, N, b);
}

void MeasUp_regulariseVelocityDrift(NavMatrix N) {
    for (int i = 5; i <= 8; ++i) N[i][i] += 1e-6;
}

void MeasUp_constrainReceiverClock(NavMatrix N) { N[kClockState][kClockState] += kZdConstraintWeight; }

void MeasUp_applySolutionDimensions(const std::int32_t dims[2], NavMatrix N) {
    if (dims[0] == 2) N[3][3] = kZdConstraintWeight;
    if (dims[1] == 2) N[7][7] = kZdConstraintWeight;
}

void MeasUp_constrainFixedPosition(int solType, NavMatrix N) {
    if (solType != 0 && solType != 2) return;
    for (int i : {1, 2, 3, 5, 6, 7}) N[i][i] += kZdConstraintWeight;
}

void MeasUp_constrainSystemOffset(int timeRef, int c, int offsetIdx, NavMatrix N) {
    if ((timeRef == 0 || timeRef == 1) && timeRef != c && exists(offsetIdx))
        N[offsetIdx][offsetIdx] = kZdConstraintWeight;
}

bool MeasUp_estimateStateCorrection(std::uint8_t* kfInit, NavMatrix N, NavMatrix Pminus, NavMatrix work,
                                    const double* b, int n, NavMatrix P, double* dx) {
    double d[kMaxStates + 1];
    if (n < 1 || n > kMaxStates) {
        KEL_ASSERT(s_dbg, false, "state count %d out of range", n);
        return false;
    }
    Math_zeroMatrix(P, n, n);
    if (*kfInit != 0) {
        NavMatrix_copySquare(n, Pminus, work);
        if (Math_matrixLDLtDecomposition(work, n, d) != 0) {
            Math_invertLDLtFactors(work, n, d);
            Math_multiLtDL(work, d, n, P);
            for (int i = 1; i <= n; ++i)
                for (int j = i; j <= n; ++j) N[i][j] += P[i][j];
        } else {
            *kfInit = 0;
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "KF reset : Singular Extrapolated State Matrix nbrState %d",
                      n);
        }
    }
    const std::uint8_t kfInitNow = *kfInit;
    if (Math_matrixLDLtDecomposition(N, n, d) != 0) {
        Math_solveLDLt(N, n, d, b, dx);
        Math_invertLDLtFactors(N, n, d);
        Math_multiLtDL(N, d, n, P);
        return true;
    }
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Singular AtWA matrix nbrState %d *KFinitialized %d", n, kfInitNow);
    for (int i = 1; i <= n; ++i) dx[i] = 0.0;
    *kfInit = 0;
    return false;
}

// ---- A-posteriori residuals ------------------------------------------------------

namespace {

constexpr int kCodeBiasGpsLimit = 5000;
constexpr int kCodeBiasOtherLimit = 3000;
constexpr int kCodeBiasMinSamples = 600;

void updateCodeBias(PosFilterCodeBias& rec, int prn, double residual, double time) {
    const int limit = prn <= 32 ? kCodeBiasGpsLimit : kCodeBiasOtherLimit;
    if (rec.count > limit) {
        rec.sum = 0.0f;
        rec.count = 0;
    }
    const std::int32_t previous = rec.count;
    rec.sum += static_cast<float>(residual);
    ++rec.count;
    if (rec.count > kCodeBiasMinSamples &&
        (previous >= rec.sampleCount || (rec.sampleCount >= limit && rec.count > limit / 2))) {
        rec.bias = rec.sum / static_cast<float>(rec.count);
        rec.sampleCount = rec.count;
        rec.time = time;
    }
}

// Statistics are taken in the first 0.01 s of a whole second, for PPP code
// of satellites 1-67, while the position is known to better than 0.1 m.
void takeCodeBiasStatistics(const MeasUpAPostInput& in, double residual, PosFilterState* posState,
                            std::uint8_t* statsSkipped) {
    *statsSkipped = 1;
    if (posState == nullptr || in.time - std::floor(in.time) > 0.01 || in.solType != 6 || !in.isCode ||
        in.prn < 1 || in.prn > 67)
        return;
    if (in.P[1][1] + in.P[2][2] + in.P[3][3] >= 0.01) return;
    updateCodeBias(posState->codeBias[in.prn], in.prn, residual, in.time);
    *statsSkipped = 0;
}

// Factor on the carrier critical value after a PPP base-fix event.
double baseFixFactor(double sinceEvent) {
    KEL_ASSERT(s_dbg, sinceEvent < 300.0, "this case should be impossible");
    if (sinceEvent < 25.0) return 20.0;
    if (sinceEvent < 50.0) return 10.0;
    if (sinceEvent < 100.0) return 5.0;
    return 1.6;
}

}  // namespace

bool MeasUp_computeAPostResZD(const MeasUpAPostInput& in, const PosFilterConfig& config,
                              const PosFilterSolution& solution, float reliability[3],
                              const MeasResidual& res, MeasPostStats* stats, double* sumSq,
                              double* sumWeighted, PosFilterState* posState, std::uint8_t* statsSkipped) {
    (void)solution;
    // Included states and their coefficients.
    int state[7];
    double coef[7];
    int count = 0;
    for (int j = 1; j <= 3; ++j) {
        state[count] = in.idx + j;
        coef[count++] = in.H[in.row][j];
    }
    if (!exists(in.extraIdx2)) {
        state[count] = in.idx + 4;
        coef[count++] = in.H[in.row][4];
    }
    if (exists(in.extraIdx)) {
        state[count] = in.extraIdx;
        coef[count++] = in.H[in.row][in.extraIdx];
    }
    if (exists(in.extraIdx2)) {
        state[count] = in.extraIdx2;
        coef[count++] = in.H[in.row][in.extraIdx2];
    }
    const bool carrier = exists(in.ambOffset);
    if (carrier) {
        state[count] = in.row + in.ambOffset;
        coef[count++] = 1.0;
    }

    double residual = res.residual;
    for (int k = 0; k < count; ++k) residual -= coef[k] * in.dx[state[k]];
    double m = 0.0;
    for (int k = 0; k < count; ++k)
        for (int l = 0; l < count; ++l) m += coef[k] * upper(in.P, state[k], state[l]) * coef[l];
    stats->residual = residual;

    const double sigma2 = stats->var;
    const float u = static_cast<float>(sigma2 - m);
    stats->postVar = u;
    double w;
    if (u > 1e-15f) {
        w = std::sqrt(static_cast<double>(u));
    } else if (u > -1e-15f) {
        KEL_TRACE_ERROR(s_dbg, "postvar =0 prn=%d idx=%d %d %.15f %.15f", in.prn, in.idx, res.valid,
                        static_cast<double>(u), residual);
        w = std::sqrt(sigma2);
    } else {
        stats->postVar = UNKNOWN_VALUE_F;
        stats->rejected = 1;
        stats->w = 0.0f;
        stats->mdb = 0.0f;
        for (int k = 0; k < 3; ++k) reliability[k] = UNKNOWN_VALUE_F;
        takeCodeBiasStatistics(in, residual, posState, statsSkipped);
        return false;
    }
    takeCodeBiasStatistics(in, residual, posState, statsSkipped);

    double k = config.criticalAlpha;
    if (!carrier) {
        if (in.solType == 6 && in.idx > 0) k *= 100.0;
    } else if (config.pppBaseFix != 0 && in.time > 0.0 && posState != nullptr &&
               posState->pppTrailer.event != 0) {
        k *= baseFixFactor(in.time - posState->pppTrailer.eventTime);
    }
    if (in.solType == 2) k *= 1000.0;
    std::uint8_t accepted = 1;
    const bool rejected = FDE_evaluateWtest(residual, w, k, &stats->w, &accepted);
    stats->rejected = accepted == 0 ? 1 : 0;
    FDE_determineMDB(sigma2, w, config.criticalSum, &stats->mdb);

    *sumSq += residual * residual;
    double weightDivisor = sigma2;
    if (in.idx != 0) weightDivisor *= in.solType == 6 ? 100.0 : 4.0;
    *sumWeighted += residual * residual / weightDivisor;

    if (in.isCode)
        computeExtReliabilityLevel(in.H, in.row, in.idx, in.idx == 0 ? in.P0 : in.P, stats->mdb, sigma2,
                                   reliability);
    return rejected;
}

void computeExtReliabilityLevel(NavMatrix H, int row, int idx, NavMatrix P, double mdb, double sigma2,
                                float reliability[3]) {
    KEL_ASSERT(s_dbg, std::fabs(sigma2) > 1e-7, "Division by zero (a priori variance nearly zero)");
    const double c = mdb / sigma2;
    double g[4];
    for (int j = 0; j < 4; ++j) g[j] = -H[row][j + 1];
    for (int k = 1; k <= 3; ++k) {
        const int s = idx + k;
        if (std::fabs(P[s][s]) < 1e-6) {
            reliability[k - 1] = UNKNOWN_VALUE_F;
            continue;
        }
        double effect = 0.0;
        for (int j = 1; j <= 4; ++j) effect += upper(P, s, idx + j) * g[j - 1];
        const float e = static_cast<float>(std::fabs(c * effect));
        if (e > reliability[k - 1]) reliability[k - 1] = e;
    }
}

double DGPSRover_ageWeightFactor(double age, int nrStations, std::int32_t epochCounter,
                                 const PosFilterSolution& solution) {
    constexpr double kDefault = 0.0625;  // 0.25^2
    const bool baseFix9 = solution.baseFixActive != 0 && solution.baseFixType == 9;
    if (nrStations >= 2 || (epochCounter <= 60 && !baseFix9)) return kDefault;
    if (age < 19.99) return kDefault;
    if (age < 200.0) {
        const double y = (age - 19.99) * 0.55;
        return y > 1.0 ? kDefault / y : kDefault;
    }
    return 0.0005681818181818182;
}
