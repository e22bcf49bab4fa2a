// Time update of the zero-difference filters (see zd_time_update.h).
#include "engine/filters/zd/zd_time_update.h"

#include <cmath>
#include <initializer_list>

#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/zd_codes.h"
#include "engine/filters/zd/zd_covariance_store.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"KalmanFilt", "TimeUpdate", -1};

constexpr double kResetVariance = 1000.0;
constexpr double kInactiveOffsetVariance = 1e6;
constexpr double kHeldTropoVariance = 1e-6;
constexpr int kNoiseGroups = 11;

bool dynamicSolType(int solType) { return solType != kSolTypeBaseFixed && solType != kSolTypeStaticFixed; }

void setSym(NavMatrix m, int i, int j, double v) {
    m[i][j] = v;
    m[j][i] = v;
}

void addSym(NavMatrix m, int i, int j, double v) {
    m[i][j] += v;
    if (i != j) m[j][i] += v;
}

int noiseGroup(int solType) {
    if (solType == kSolTypeBaseFixed || solType == kSolTypeBaseStandalone) return 1;
    if (solType >= kSolTypeStaticFixed && solType <= kSolTypeDgps) return 3;
    if (solType == kSolTypePpp) return 5;
    if (solType == kSolTypeLastZd) return 10;
    return 6;
}

// Clears the stored cross terms of clock and drift and sets their variances.
void resetClockCovariance(ZdCovarianceOutput* c) {
    for (int s = 1; s <= 8; ++s) {
        if (s != kClockState) zdCov_basic(c, kClockState, s) = 0.0;
        if (s != kDriftState) zdCov_basic(c, kDriftState, s) = 0.0;
    }
    zdCov_basic(c, kClockState, kClockState) = kResetVariance;
    zdCov_basic(c, kDriftState, kDriftState) = kResetVariance;
    c->tropo[3] = 0.0;
    c->tropo[8] = 0.0;
    for (auto& o : c->offset) {
        o[kClockState - 1] = 0.0;
        o[kDriftState - 1] = 0.0;
    }
}

bool offsetActive(const PosFilterSolution& solution, const ZdStateLayout& layout, int c) {
    return layout.offset[c] != 0 && solution.cov.offsetStored[c] != 0;
}

}  // namespace

ZdStateLayout zdKF_stateLayout(const PosFilterSolution& solution) {
    ZdStateLayout l{};
    l.n = solution.nrStates;
    const PosFilterStateIndexTable& t = solution.stateIndex[0];
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        const PosFilterOffsetIndex& o = t.offsets[c];
        l.offset[c] = (o.used != 0xFF && o.state != 0xFFFF && o.state <= l.n) ? o.state : 0;
    }
    for (int k = 0; k < kPosFilterDgpsBases; ++k) {
        const PosFilterBaseClockIndex& b = t.baseClocks[k];
        l.base[k] = (b.used != 0xFF && b.state > 0 && b.state <= l.n) ? b.state : 0;
    }
    l.tropo = (solution.tropoIndex > 0 && solution.tropoIndex <= l.n) ? solution.tropoIndex : 0;
    return l;
}

void zdKF_predictState(int solType, PosFilterSolution* sol) {
    const PosFilterReference& ref = sol->reference;
    const double dt = sol->interval;
    const bool dynamic = dynamicSolType(solType);
    for (int i = 0; i < 3; ++i) {
        sol->velocityEnu[i] = dynamic ? ref.velocityEnu[i] : 0.0;
        sol->velocityXyz[i] = dynamic ? ref.velocityXyz[i] : 0.0;
        sol->llh[i] = ref.refLlh[i];
    }
    if (dynamic && sol->moving != 0) {
        const Llh last(ref.refLlh[0], ref.refLlh[1], ref.refLlh[2]);
        double perLon = 0.0, perLat = 0.0;
        GT_computeMetersPerRadian(&last, &perLon, &perLat);
        sol->llh[0] += ref.velocityEnu[1] / perLat * dt;
        sol->llh[1] += ref.velocityEnu[0] / perLon * dt;
        if (std::fabs(ref.velocityEnu[2]) > 0.1) sol->llh[2] += ref.velocityEnu[2] * dt;
    }
    sol->clockBias = ref.clockBias + ref.clockDrift * dt;
    sol->clockDrift = ref.clockDrift;
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) sol->systemOffset[c] = ref.systemOffset[c];
    for (int k = 0; k < kPosFilterDgpsBases; ++k) sol->baseClock[k].clock = ref.baseClock[k].clock;
    sol->troposphere = ref.troposphere;
    if (solType == kSolTypeDgps) {
        const bool lastDgps = ref.previousSolType == kSolTypeDgps;
        bool first = true;
        for (PosFilterBaseClock& b : sol->baseClock) {
            if (!lastDgps) {
                b.clock = sol->clockBias;
                continue;
            }
            if (b.stationId == -1) continue;
            double clock = ref.clockBias;
            for (const PosFilterBaseClock& stored : ref.baseClock)
                if (stored.stationId == b.stationId) clock = stored.clock;
            b.clock = clock + ref.clockDrift * dt;
            if (first) sol->clockBias = b.clock;
            first = false;
        }
    }
    if (ref.previousSolType != kSolTypeBaseFixed && dt > 2.0) sol->llh[2] = ref.refLlh[2];
    genKF_crossPoleChecking(sol->llh, &sol->velocityEnu[0], &sol->velocityEnu[1]);
    GT_LocalFrame frame;
    GT_computeLocalFrame(sol->llh[0], sol->llh[1], &frame);
    const Llh llh(sol->llh[0], sol->llh[1], sol->llh[2]);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    sol->xyz[0] = xyz.x;
    sol->xyz[1] = xyz.y;
    sol->xyz[2] = xyz.z;
}

void zdKF_resetOffsetCovariance(ZdCovarianceOutput* stored) {
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        for (double& v : stored->offset[c]) v = 0.0;
        stored->offset[c][kZdCovOffsetFirst + c] = kResetVariance;
    }
}

void zdKF_loadOffsetCovariance(const PosFilterSolution& solution, const PosFilterConfig& config,
                               const ZdStateLayout& layout, NavMatrix P) {
    const ZdCovarianceOutput& c = solution.cov;
    for (int k = 0; k < kPosFilterOffsetIndices; ++k) {
        const int s = layout.offset[k];
        if (s == 0) continue;
        if (!offsetActive(solution, layout, k)) {
            setSym(P, s, s, kInactiveOffsetVariance);
            continue;
        }
        for (int b = 1; b <= 8; ++b) setSym(P, s, b, c.offset[k][b - 1]);
        if (layout.tropo != 0)
            setSym(P, s, layout.tropo, config.broadcastPpp != 0 ? 0.0 : c.offset[k][kZdCovOffsetTropo]);
        for (int k2 = 0; k2 < kPosFilterOffsetIndices; ++k2) {
            if (!offsetActive(solution, layout, k2)) continue;
            setSym(P, s, layout.offset[k2], c.offset[k][kZdCovOffsetFirst + k2]);
        }
    }
}

void zdKF_loadCovariance(const PosFilterSolution& solution, const PosFilterConfig& config,
                         const ZdStateLayout& layout, NavMatrix P) {
    const int n = layout.n;
    Math_zeroMatrix(P, n, n);
    for (int i = 1; i <= 8; ++i)
        for (int j = i; j <= 8; ++j) setSym(P, i, j, zdCov_basic(solution.cov, i, j));
    zdKF_loadOffsetCovariance(solution, config, layout, P);
    const int t = layout.tropo;
    if (t == 0) return;
    if (config.broadcastPpp != 0) {
        setSym(P, t, t, kHeldTropoVariance);
        return;
    }
    for (int s = 1; s <= 8; ++s) setSym(P, t, s, solution.cov.tropo[zdCov_tropoSlot(s)]);
    P[t][t] = solution.cov.tropo[4];
}

void zdKF_computeProcNoise(int solType, PosFilterSolution* solution, PosFilterConfig* config, bool pppFlag) {
    const int group = noiseGroup(solType);
    const std::uint8_t level = config->dynamicsLevel;
    const bool special = config->clockModel == 9 && pppFlag && solType == kSolTypePpp;
    const float dt = solution->interval;
    ZdProcessNoise& q = solution->noise;
    static_assert(kNoiseGroups == sizeof config->lastDynamicsLevel, "one entry per SOLTYPE group");
    if (config->lastDynamicsLevel[group] == level && std::fabs(dt - q.dt) <= 0.001f &&
        solution->moving == solution->movingCopy && solution->moving == solution->movingCopy2 &&
        (solution->staticEpochs < 31 || solution->staticEpochs > 599) && !special)
        return;
    config->lastDynamicsLevel[group] = level;
    if (level == 0 && !special) return;

    double sb, sd;
    if (config->clockModel == 9 && solType == kSolTypePpp) {
        sb = 1.0;
        sd = 3.0;
    } else if (config->clockModel == 8) {
        sb = 100.0;
        sd = 10000.0;
    } else {
        sb = 0.0533;
        sd = 0.16;
    }
    double sh, sv;
    if (special) {
        sh = sv = 100000.0;
    } else if (solution->moving == 0 && solType != kSolTypeBaseStandalone) {
        float s = 0.0025f;
        if (solution->staticEpochs > 30)
            s = 0.0025f - 4.210526e-6f * static_cast<float>(solution->staticEpochs - 30);
        sh = sv = s;
    } else if (level == 1) {
        sh = 2500.0;
        sv = 100.0;
    } else if (level == 3) {
        sh = 0.25;
        sv = 0.01;
    } else {
        sh = 4.0;
        sv = 1.0;
    }
    const double tau = std::fabs(static_cast<double>(dt));
    const double t3 = tau * tau * tau / 3.0;
    const double t2 = tau * tau / 2.0;
    const double s[3] = {sh, sh, sv};
    for (int i = 0; i < 3; ++i) {
        q.posVar[i] = s[i] * t3;
        q.posVel[i] = s[i] * t2;
        q.velVar[i] = s[i] * tau;
    }
    q.clockVar = sb * tau + sd * t3;
    q.clockDrift = sd * t2;
    q.driftVar = sd * tau;
    q.dt = dt;
    solution->movingCopy = solution->moving;
    solution->movingCopy2 = solution->moving;
}

void zdKF_addProcNoise(int solType, PosFilterSolution* solution, const PosFilterConfig& config,
                       const ZdStateLayout& layout, NavMatrix Pm) {
    const double adt = std::fabs(static_cast<double>(solution->interval));
    if (solType == kSolTypeBaseFixed) Pm[kClockState][kClockState] += adt * 1e4;
    if (config.dynamicsLevel == 0) {
        solution->kfInit = 0;
        return;
    }
    const ZdProcessNoise& q = solution->noise;
    if (dynamicSolType(solType)) {
        for (int i = 1; i <= 3; ++i) {
            Pm[i][i] += q.posVar[i - 1];
            Pm[i + 4][i + 4] += q.velVar[i - 1];
            addSym(Pm, i, i + 4, q.posVel[i - 1]);
        }
    } else {
        for (int i : {1, 2, 3, 5, 6, 7}) Pm[i][i] = kZdFixedPositionVariance;
    }
    Pm[kClockState][kClockState] += q.clockVar;
    Pm[kDriftState][kDriftState] += q.driftVar;
    addSym(Pm, kClockState, kDriftState, q.clockDrift);

    if (solType != solution->cov.solType || solType == kSolTypeBaseStandalone)
        Pm[kClockState][kClockState] += 3600.0;
    if (solution->cov.solType == kSolTypeStandalone && solution->reference.epochCounter > 60 &&
        (solType == kSolTypeSbas || solType == kSolTypeDgps) && Pm[3][3] < 0.16) {
        for (int i = 1; i <= 3; ++i) Pm[i][i] += 25.0;
    }

    // DGPS base clocks take the receiver clock's place.
    int first = 0;
    for (int k = 0; k < kPosFilterDgpsBases; ++k) {
        const int s = layout.base[k];
        if (s == 0) continue;
        Pm[s][s] = Pm[kClockState][kClockState];
        if (first == 0) {
            first = s;
            for (int j : {1, 2, 3, 5, 6, 7, 8}) setSym(Pm, s, j, Pm[kClockState][j]);
        } else {
            Pm[s][s] += adt * 2500.0;
        }
    }
    if (first == 0) return;
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        const int o = layout.offset[c];
        if (o == 0) continue;
        if (offsetActive(*solution, layout, c)) {
            setSym(Pm, o, first, Pm[o][kClockState]);
        } else {
            for (int s : layout.base)
                if (s != 0) setSym(Pm, o, s, 0.0);
        }
        setSym(Pm, o, kClockState, 0.0);
    }
    Pm[kClockState][kClockState] = 1e-6;
    for (int j : {1, 2, 3, 5, 6, 7, 8}) setSym(Pm, kClockState, j, 0.0);
}

void zdKF_kalmanTimeUpdate(int solType, PosFilterSolution* solution, PosFilterConfig* config,
                           PosFilterWorkArea* work, bool pppFlag) {
    const ZdStateLayout layout = zdKF_stateLayout(*solution);
    const int n = layout.n;
    if (n < 8 || n > kPosFilterWorkStates) {
        KEL_ASSERT(s_dbg, false, "state count %d out of range", n);
        return;
    }
    ZdCovarianceOutput& stored = solution->cov;
    if ((solType == kSolTypeDgps) != (stored.solType == kSolTypeDgps)) zdKF_resetOffsetCovariance(&stored);
    if (config->covarianceReset != 0) {
        resetClockCovariance(&stored);
        zdKF_resetOffsetCovariance(&stored);
    }
    zdKF_loadCovariance(*solution, *config, layout, work->covariance);

    const double dt = solution->interval;
    NavMatrix phi = work->transition;
    Math_zeroMatrix(phi, n, n);
    for (int i = 1; i <= n; ++i) phi[i][i] = 1.0;
    if (solution->moving != 0)
        for (int i = 1; i <= 3; ++i) phi[i][i + 4] = dt;
    phi[kClockState][kDriftState] = dt;
    Math_multiABAtforBsymmetricAsparse(phi, n, n, work->covariance, n, n, work->predicted);

    zdKF_computeProcNoise(solType, solution, config, pppFlag);
    zdKF_addProcNoise(solType, solution, *config, layout, work->predicted);
    for (int c = 0; c < kPosFilterOffsetIndices; ++c)
        if (offsetActive(*solution, layout, c))
            work->predicted[layout.offset[c]][layout.offset[c]] += std::fabs(dt) * kZdOffsetNoisePerS;
    if (layout.tropo != 0 && config->broadcastPpp == 0)
        work->predicted[layout.tropo][layout.tropo] += dt * dt * kZdTropoNoisePerS2;
}
