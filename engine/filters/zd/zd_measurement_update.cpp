// Measurement update of the zero-difference filters (see zd_measurement_update.h).
#include "engine/filters/zd/zd_measurement_update.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/filters/common/fault_detection.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/zd_codes.h"
#include "engine/filters/zd/zd_covariance_store.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"PosFilt", "measUpdate", -1};

constexpr int kMaxStates = kPosFilterWorkStates;
constexpr int kPppFirstAmbiguityState = 10;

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
    if (solType != kSolTypeBaseFixed && solType != kSolTypeStaticFixed) return;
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

// ---- Application of the correction ---------------------------------------------

namespace {

constexpr double kPoleThroughCentre = -1.5;  // height / a below which the position went through the centre
constexpr float kDivergenceHorizontalCorrSq = 1e10f;  // m^2, (100 km)^2: beyond it a running filter diverged

bool offsetState(const PosFilterSolution& s, int c, int* state) {
    const PosFilterOffsetIndex& o = s.stateIndex[0].offsets[c];
    if (o.used == kFilterMeasNone || o.state == 0xFFFF || o.state < 1 || o.state > s.nrStates) return false;
    *state = o.state;
    return true;
}

bool baseState(const PosFilterSolution& s, int k, int* state) {
    const PosFilterBaseClockIndex& b = s.stateIndex[0].baseClocks[k];
    if (b.used == kFilterMeasNone || b.state < 1 || b.state > s.nrStates) return false;
    *state = b.state;
    return true;
}

// The clock state of the output blocks: the receiver clock, or for DGPS the
// first base clock.
int outputClockState(const PosFilterSolution& s) {
    return s.clockIndex >= 1 && s.clockIndex <= s.nrStates ? s.clockIndex : kClockState;
}

}  // namespace

bool MeasUp_applyStateCorrection(int solType, PosFilterSolution* sol, double* dx, NavMatrix P, NavMatrix G,
                                 bool flag) {
    double dE = dx[1];
    double dN = dx[2];
    double dU = dx[3];
    const float horSq = static_cast<float>(dE * dE + dN * dN);
    sol->horCorrSq = horSq;
    sol->vertCorrAbs = static_cast<float>(std::fabs(dU));
    const bool huge = horSq > kDivergenceHorizontalCorrSq && std::fabs(dU) > kMaxVerticalCorr;
    if (huge && sol->kfInit != 0) {
        // A running filter never jumps this far: the prediction diverged.
        sol->kfInit = 0;
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "KF reset : state correction rejected dH^2 %.6g dU %.3f",
                  static_cast<double>(horSq), dU);
        return false;
    }
    const bool clockStates = solType <= kSolTypeLastZd;
    Llh llh(sol->llh[0], sol->llh[1], sol->llh[2]);
    double dLat = 0.0, dLon = 0.0;
    double dvE = dx[5], dvN = dx[6], dvU = dx[7];
    if ((llh.z - dU) / kWgs84A < kPoleThroughCentre) {
        llh.x = -llh.x;
        llh.y += kPi;
        llh.z = 0.0;
        dU = dE = dN = 0.0;
        dvE = dvN = dvU = 0.0;
        dx[3] = 0.0;
        if (clockStates)
            for (int i = 4; i <= 8; ++i) dx[i] = 0.0;
    } else {
        double perLon = 0.0, perLat = 0.0;
        GT_computeMetersPerRadian(&llh, &perLon, &perLat);
        dLat = dN / perLat;
        dLon = dE / perLon;
        if (huge) {
            // Least squares from a cold start: keep the horizontal part.
            dU = 0.0;
            dx[3] = 0.0;
            if (clockStates) {
                for (int i = 4; i <= 8; ++i) dx[i] = 0.0;
                dvU = 0.0;
            }
        }
    }
    double* v = sol->velocityEnu;
    if (solType != kSolTypeStaticFixed) {
        llh.x -= dLat;
        llh.y -= dLon;
        llh.z -= dU;
        if (clockStates && sol->boot != 0) {
            v[0] = v[1] = v[2] = UNKNOWN_VALUE;
        } else {
            v[0] -= dvE;
            v[1] -= dvN;
            if (sol->dimensionWords[0] == 2 || sol->dimensionWords[1] == 2)
                v[2] = 0.0;
            else
                v[2] -= dvU;
        }
    }
    if (clockStates) {
        sol->clockBias -= dx[kClockState];
        sol->clockDrift = sol->boot != 0 ? UNKNOWN_VALUE : sol->clockDrift - dx[kDriftState];
        for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
            int s = 0;
            sol->offsetCorrected[c] = 0;
            if (!offsetState(*sol, c, &s)) continue;
            sol->systemOffset[c] -= dx[s];
            sol->offsetCorrected[c] = 1;
        }
        bool first = true;
        for (int k = 0; k < kPosFilterDgpsBases; ++k) {
            int s = 0;
            if (!baseState(*sol, k, &s)) continue;
            sol->baseClock[k].clock -= dx[s];
            if (first) sol->clockBias = sol->baseClock[k].clock;
            first = false;
        }
        if (solType == kSolTypePpp && sol->tropoIndex >= 1 && sol->tropoIndex <= sol->nrStates)
            sol->troposphere += dx[sol->tropoIndex];
        sol->receiverTime = sol->time - sol->clockBias / kSpeedOfLightMps;
    }
    sol->llh[0] = llh.x;
    sol->llh[1] = llh.y;
    sol->llh[2] = llh.z;
    genKF_crossPoleChecking(sol->llh, &v[0], &v[1]);
    llh = Llh(sol->llh[0], sol->llh[1], sol->llh[2]);
    GT_LocalFrame frame;
    GT_computeLocalFrame(llh.x, llh.y, &frame);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    sol->xyz[0] = xyz.x;
    sol->xyz[1] = xyz.y;
    sol->xyz[2] = xyz.z;
    if (v[0] == UNKNOWN_VALUE || v[1] == UNKNOWN_VALUE || v[2] == UNKNOWN_VALUE) {
        sol->velocityXyz[0] = sol->velocityXyz[1] = sol->velocityXyz[2] = UNKNOWN_VALUE;
    } else {
        GT_rotateEnuToXyz(&frame, v, sol->velocityXyz);
    }
    if (clockStates) MeasUp_fillSolutionCovariance(solType, sol, P, G, flag);
    return true;
}

// ---- Covariance output -----------------------------------------------------------

void MeasUp_copyStateCovariance(int solType, PosFilterSolution* sol, NavMatrix P, NavMatrix G) {
    const int clk = outputClockState(*sol);
    const int states[8] = {1, 2, 3, clk, 5, 6, 7, 8};
    ZdCovarianceOutput& c = sol->cov;
    for (int i = 1; i <= 8; ++i)
        for (int j = i; j <= 8; ++j) zdCov_basic(&c, i, j) = upper(P, states[i - 1], states[j - 1]);
    NavMatrix second = solType == kSolTypePpp ? P : G;
    for (int i = 0; i < 4; ++i)
        for (int j = i; j < 4; ++j) c.posClock2[zdCov_packed4(i, j)] = upper(second, states[i], states[j]);
    c.nrStates = sol->nrStates;
    c.solType = solType;
}

namespace {

double positionTrace(const double* block) {
    return block[zdCov_packed4(0, 0)] + block[zdCov_packed4(1, 1)] + block[zdCov_packed4(2, 2)];
}

}  // namespace

void MeasUp_scaleSolutionCovariance(int solType, PosFilterSolution* sol, bool flag) {
    double* block = sol->cov.posClock2;
    const double s = positionTrace(block);
    double f = 1.0;
    switch (solType) {
        case 3:
            f = 0.5625;
            break;
        case 4:
            f = 0.4225;
            break;
        case 5:
            f = DGPSRover_ageWeightFactor(sol->cov.meanAge, sol->cov.ageCount, sol->reference.epochCounter,
                                          *sol);
            break;
        case 6:
            if (flag) {
                if (s > 0.0 && s < 1.44) f = (0.48 / std::sqrt(s) + 0.6) * (0.48 / std::sqrt(s) + 0.6);
            } else if (sol->baseFixActive != 0) {
                f = s < 0.5 ? 3.0 - 2.0 * s : 0.5 / s + 1.0;
            } else if (s > 0.0 && s < 1.0) {
                f = (0.07 / std::sqrt(s) + 0.93) * (0.07 / std::sqrt(s) + 0.93);
            }
            break;
        default:
            break;
    }
    for (int k = 0; k < 10; ++k) block[k] *= f;
    double product = f;
    const double scaled = positionTrace(block);
    double again = 1.0;
    if (solType >= kSolTypeStandalone && solType <= kSolTypeDgps) {
        if (scaled > 9000.0) again = 8100.0 / scaled + 0.1;
    } else if (scaled > 600.0) {
        double m = block[zdCov_packed4(0, 0)];
        m = std::max(m, block[zdCov_packed4(1, 1)]);
        m = std::max(m, block[zdCov_packed4(2, 2)]);
        again = (2.0 * std::sqrt(m) + 600.0) / m;
    }
    if (again != 1.0) {
        for (int k = 0; k < 10; ++k) block[k] *= again;
        product *= again;
    }
    sol->cov.scale = product;
}

void MeasUp_copySystemOffsetCovariance(PosFilterSolution* sol, NavMatrix P) {
    ZdCovarianceOutput& c = sol->cov;
    const int clk = outputClockState(*sol);
    const int states[8] = {1, 2, 3, clk, 5, 6, 7, 8};
    const int tropo = sol->tropoIndex >= 1 && sol->tropoIndex <= sol->nrStates ? sol->tropoIndex : 0;
    for (int k = 0; k < kPosFilterOffsetIndices; ++k) {
        c.offsetStored[k] = 0;
        for (double& v : c.offset[k]) v = 0.0;
    }
    for (int k = 0; k < kPosFilterOffsetIndices; ++k) {
        int s = 0;
        if (!offsetState(*sol, k, &s)) continue;
        c.offsetStored[k] = 1;
        for (int b = 0; b < 8; ++b) c.offset[k][b] = upper(P, s, states[b]);
        if (tropo != 0) c.offset[k][kZdCovOffsetTropo] = upper(P, s, tropo);
        for (int k2 = 0; k2 < kPosFilterOffsetIndices; ++k2) {
            int s2 = 0;
            if (offsetState(*sol, k2, &s2) && s2 >= s) {
                c.offset[k][kZdCovOffsetFirst + k2] = upper(P, s, s2);
                c.offset[k2][kZdCovOffsetFirst + k] = upper(P, s, s2);
            }
        }
    }
}

namespace {

// Float ambiguities follow the troposphere state, in the order of the
// solution's ambiguity states.
void copyAmbiguityCovariance(PosFilterSolution* sol, NavMatrix P, int tropo) {
    ZdCovarianceOutput& c = sol->cov;
    const int first = kPppFirstAmbiguityState;
    const int count = std::min(sol->nrStates - first + 1, kZdCovAmbiguities);
    if (count <= 0) return;
    const int clk = outputClockState(*sol);
    const int states[8] = {1, 2, 3, clk, 5, 6, 7, 8};
    for (int k = 0; k < count; ++k) {
        const int a = first + k;
        for (int b = 0; b < 8; ++b) c.ambBasic[k][b] = upper(P, a, states[b]);
        c.ambTropo[k] = tropo != 0 ? upper(P, a, tropo) : 0.0;
        for (int o = 0; o < kPosFilterOffsetIndices; ++o) {
            int s = 0;
            c.ambOffset[k][o] = offsetState(*sol, o, &s) ? upper(P, a, s) : 0.0;
        }
        for (int l = 0; l <= k; ++l) c.ambAmb[k][l] = upper(P, first + l, a);
    }
    c.nrAmbiguities = count;
}

}  // namespace

void MeasUp_fillSolutionCovariance(int solType, PosFilterSolution* sol, NavMatrix P, NavMatrix G, bool flag) {
    ZdCovarianceOutput& c = sol->cov;
    double ageSum = 0.0;
    int count = 0;
    for (int k = 0; k < kPosFilterDgpsBases; ++k) {
        int s = 0;
        if (!baseState(*sol, k, &s)) continue;
        ageSum += sol->baseAge[k];
        ++count;
    }
    c.ageCount = count;
    c.meanAge = count > 0 ? static_cast<float>(ageSum / count) : UNKNOWN_VALUE_F;
    MeasUp_copyStateCovariance(solType, sol, P, G);
    MeasUp_scaleSolutionCovariance(solType, sol, flag);
    MeasUp_copySystemOffsetCovariance(sol, P);
    for (double& v : c.tropo) v = 0.0;
    const int t = sol->tropoIndex >= 1 && sol->tropoIndex <= sol->nrStates ? sol->tropoIndex : 0;
    if (t == 0) {
        c.tropo[4] = flag ? 1e-6 : 0.025;
    } else if (flag) {
        c.tropo[4] = 1e-6;
    } else {
        const int clk = outputClockState(*sol);
        const int states[8] = {1, 2, 3, clk, 5, 6, 7, 8};
        for (int b = 1; b <= 8; ++b) c.tropo[zdCov_tropoSlot(b)] = upper(P, t, states[b - 1]);
        c.tropo[4] = P[t][t];
    }
    c.nrAmbiguities = 0;
    if (solType == kSolTypePpp) copyAmbiguityCovariance(sol, P, t);
}

// ---- A-posteriori residuals ------------------------------------------------------

namespace {

constexpr int kCodeBiasGpsLimit = 5000;
constexpr int kCodeBiasOtherLimit = 3000;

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
    if (posState == nullptr || in.time - std::floor(in.time) > 0.01 || in.solType != kSolTypePpp ||
        !in.isCode || in.prn < 1 || in.prn > 67)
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

bool MeasUp_computeAPostResZD(const MeasUpAPostInput& in, const PosFilterConfig& config, float reliability[3],
                              const MeasResidual& res, MeasPostStats* stats, double* sumSq,
                              double* sumWeighted, PosFilterState* posState, std::uint8_t* statsSkipped) {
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
        if (in.solType == kSolTypePpp && in.idx > 0) k *= 100.0;
    } else if (config.pppBaseFix != 0 && in.time > 0.0 && posState != nullptr &&
               posState->pppTrailer.event != 0) {
        k *= baseFixFactor(in.time - posState->pppTrailer.eventTime);
    }
    if (in.solType == kSolTypeStaticFixed) k *= 1000.0;
    std::uint8_t accepted = 1;
    const bool rejected = FDE_evaluateWtest(residual, w, k, &stats->w, &accepted);
    stats->rejected = accepted == 0 ? 1 : 0;
    FDE_determineMDB(sigma2, w, config.criticalSum, &stats->mdb);

    *sumSq += residual * residual;
    double weightDivisor = sigma2;
    if (in.idx != 0) weightDivisor *= in.solType == kSolTypePpp ? 100.0 : 4.0;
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
