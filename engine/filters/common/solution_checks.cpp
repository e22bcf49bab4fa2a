// Checks and helpers of a zero-difference solution (see solution_checks.h).
#include "engine/filters/common/solution_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/sol_type.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

bool validFilter(int idx) { return idx >= 0 && idx < kPosFilterFilterCount; }

}  // namespace

// ---- least-squares covariance ------------------------------------------------

bool genKF_computeLSQGeodPosCov(std::int32_t dimension, int normalSize, int nrStates, std::int32_t clockIndex,
                                NavMatrix normal, NavMatrix cov, std::int32_t solType) {
    if (normal == nullptr || cov == nullptr || nrStates > kPosFilterWorkStates) return false;
    int extra = normalSize == nrStates ? 0 : nrStates - kGenKfBasicStates;
    const int firstExtra = solType == kSolTypePpp ? kGenKfTropoStatePpp + 1 : kGenKfBasicStates + 1;
    if (solType == kSolTypePpp) --extra;
    if (extra < 0) extra = 0;
    const int nonExtra = normalSize - extra;
    int idx[kPosFilterWorkStates] = {};
    int n = 0;
    if (nonExtra > 1) {
        idx[n++] = 1;
        idx[n++] = 2;
        if (dimension == kDim3D) idx[n++] = 3;
        idx[n++] = kClockState;
    } else {
        if (solType != kSolTypeBaseFixed && solType != kSolTypeStaticFixed) return false;
        idx[n++] = clockIndex;
    }
    for (int e = 0; e < extra && n < kPosFilterWorkStates - 1; ++e) idx[n++] = firstExtra + e;
    NavMatrixBlock35x35 reducedBlock;
    NavMatrixBlock35x35 inverseBlock;
    NavMatrix reduced = NavMatrix_init35x35(&reducedBlock);
    NavMatrix inverse = NavMatrix_init35x35(&inverseBlock);
    for (int a = 0; a < n; ++a)
        for (int b = a; b < n; ++b) {
            const int i = std::min(idx[a], idx[b]);
            const int j = std::max(idx[a], idx[b]);
            reduced[a + 1][b + 1] = normal[i][j];
        }
    if (clockIndex != kClockState)
        for (int a = 0; a < n; ++a)
            if (idx[a] == clockIndex) reduced[a + 1][a + 1] += 4.0e6;
    if (Math_invertSymmetricMatrix(reduced, n, inverse) == 0) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "singular AtWA matrix rank %d", n);
        return false;
    }
    // The receiver clock's entries go to the clock index when that state is
    // not in the reduced matrix itself.
    bool clockInSet = false;
    for (int a = 0; a < n; ++a)
        if (idx[a] == clockIndex && clockIndex != kClockState) clockInSet = true;
    int target[kPosFilterWorkStates] = {};
    for (int a = 0; a < n; ++a) target[a] = (idx[a] == kClockState && !clockInSet) ? clockIndex : idx[a];
    int top = 0;
    for (int a = 0; a < n; ++a) top = std::max(top, target[a]);
    if (top > kPosFilterWorkStates) return false;
    for (int i = 1; i <= std::max(top, kGenKfBasicStates); ++i)
        for (int j = 1; j <= std::max(top, kGenKfBasicStates); ++j) cov[i][j] = 0.0;
    for (int a = 0; a < n; ++a)
        for (int b = a; b < n; ++b) {
            const int i = std::min(target[a], target[b]);
            const int j = std::max(target[a], target[b]);
            cov[i][j] = inverse[a + 1][b + 1];
        }
    return true;
}

// ---- position, velocity and base ---------------------------------------------

namespace {
constexpr double kBaseMovingSpeed = 0.1;  // m/s
constexpr double kBaseMaxAge = 10.0;      // s
constexpr double kMaxVerticalSpeed = 25.0;
constexpr double kMaxSpeedSum = 340.0;
constexpr double kSpeedLimitSq = 360000.0;  // (600 m/s)^2
}  // namespace

void genKF_crossPoleChecking(double llh[3], double* velEast, double* velNorth) {
    if (std::fabs(llh[0]) > kHalfPi) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0,
                  "Detected pole crossing; adjusting geodetic coordinates and attitude.");
        const double r = std::fmod(llh[0], kHalfPi);
        llh[0] = llh[0] > 0.0 ? kHalfPi - r : -kHalfPi - r;
        llh[1] += kPi;
        *velEast = -*velEast;
        *velNorth = -*velNorth;
    }
    if (llh[1] > kPi)
        llh[1] = std::fmod(llh[1], kPi) - kPi;
    else if (llh[1] < -kPi)
        llh[1] = std::fmod(llh[1], kPi) + kPi;
}

bool genKF_computeBasePosition(double time, const PosFilterSolution* baseSolution, BaseStation* base,
                               double llh[3], double xyz[3]) {
    if (base == nullptr) return false;
    Xyz stored;
    Llh geodetic;
    if (!getBasePosition(false, base, &stored, &geodetic)) return false;
    Llh out = geodetic;
    if (baseSolution != nullptr) {
        const double* v = baseSolution->velocityEnu;
        const double dt = time - baseSolution->time;
        if (std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > kBaseMovingSpeed &&
            std::fabs(dt) <= kBaseMaxAge) {
            double perLon = 0.0, perLat = 0.0;
            GT_computeMetersPerRadian(&geodetic, &perLon, &perLat);
            out.x = geodetic.x + dt * v[1] / perLat;
            out.y = geodetic.y + dt * v[0] / perLon;
            out.z = geodetic.z + dt * v[2];
        }
    }
    GT_LocalFrame frame;
    GT_computeLocalFrame(out.x, out.y, &frame);
    Xyz pos;
    GT_convertLlhToXyz(&frame, &out, &pos);
    llh[0] = out.x;
    llh[1] = out.y;
    llh[2] = out.z;
    xyz[0] = pos.x;
    xyz[1] = pos.y;
    xyz[2] = pos.z;
    base->currentPosition = pos;
    base->currentCache = out;
    base->currentCacheValid = 1;
    base->positionValid = 1;
    return true;
}

bool genKF_checkVelocityLimits(bool invalid, double velEast, double velNorth, double velUp) {
    if (!invalid && (std::fabs(velUp) > kMaxVerticalSpeed ||
                     std::fabs(velEast) + std::fabs(velNorth) + std::fabs(velUp) > kMaxSpeedSum))
        return false;
    return !invalid;
}

void genKF_velocityAboveLimit(PosFilterSolution* solution) {
    const double* v = solution->velocityEnu;
    if (v[0] == UNKNOWN_VALUE || v[1] == UNKNOWN_VALUE || v[2] == UNKNOWN_VALUE) return;
    solution->speedLimited = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kSpeedLimitSq ? 1 : 0;
}

bool genKF_positionIsAvailable(double threshold, const double v[3], std::int32_t mode) {
    if (mode == 1) threshold = 1.0;
    const float x = static_cast<float>(v[0]);
    const float y = static_cast<float>(v[1]);
    double sum = static_cast<double>(x * x + y * y);
    if (std::fabs(v[2]) > 0.1) sum += v[2] * v[2];
    return sum > threshold;
}

// ---- clock jumps and Doppler consistency --------------------------------------

namespace {
constexpr double kCodeJumpMin = 250.0;      // m
constexpr double kCodeJumpSpread = 50.0;    // m
constexpr double kDopplerJumpMin = 10.0;    // m/s
constexpr double kDopplerJumpSpread = 1.0;  // m/s
constexpr double kDopplerResidualMax = 400.0;
constexpr double kDopplerCodeResidualMax = 200.0;
constexpr double kDopplerRmsLimit = 0.015;
}  // namespace

bool genKF_absorbClockJump(double codeJump, double dopplerJump, FilterData* filterData,
                           PosFilterSolution* position) {
    if (filterData == nullptr || position == nullptr) return false;
    int nCode = 0, nDoppler = 0;
    bool codeCommon = true, dopplerCommon = true;
    for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        if (m->codeUsed != 0) {
            ++nCode;
            const double r = m->codeRes.residual;
            if (!(std::fabs(r) > kCodeJumpMin && std::fabs(r - codeJump) <= kCodeJumpSpread))
                codeCommon = false;
        }
        if (m->dopplerUsed != 0) {
            ++nDoppler;
            const double r = m->dopplerRes.residual;
            if (!(std::fabs(r) > kDopplerJumpMin && std::fabs(r - dopplerJump) <= kDopplerJumpSpread))
                dopplerCommon = false;
        }
    }
    bool absorbed = false;
    if (nCode > 0 && codeCommon) {
        position->clockBias += codeJump;
        for (PosFilterBaseClock& b : position->baseClock) b.clock += codeJump;
        for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
            if (m->codeUsed != 0) m->codeRes.residual -= codeJump;
            if (m->phaseUsed != 0) m->phaseRes.residual -= codeJump;
        }
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "clock jump of %.3f m absorbed", codeJump);
        absorbed = true;
    }
    if (nDoppler > 0 && dopplerCommon) {
        position->clockDrift += dopplerJump;
        for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next)
            if (m->dopplerUsed != 0) m->dopplerRes.residual -= dopplerJump;
        absorbed = true;
    }
    return absorbed;
}

bool genKF_checkDopplerConsistency(PosFilterState* state, int filterIdx) {
    if (state == nullptr || !validFilter(filterIdx)) return false;
    const FilterData& fd = state->filterData[filterIdx];
    double r[kFilterMeasNodes];
    double sigma[kFilterMeasNodes];
    int count = 0;
    for (const FilterMeas* m = fd.measHead; m != nullptr && count < kFilterMeasNodes; m = m->next) {
        if (m->dopplerUsed == 0 || m->satFilterSlot >= kPosFilterSatFilterSlots ||
            m->sigIdx >= kPosFilterSignalIndices || m->rxIdx >= kPosFilterReceivers ||
            m->satBlock >= kPosFilterEpochSatellites)
            continue;
        if (!(std::fabs(m->dopplerRes.residual) < kDopplerResidualMax) ||
            !(std::fabs(m->codeRes.residual) < kDopplerCodeResidualMax))
            continue;
        // A satellite the filter no longer uses is excluded.
        if (state->measEpoch[m->rxIdx].sat[m->satBlock].usage[filterIdx].state != kUsageUsed) continue;
        r[count] = m->dopplerRes.residual;
        sigma[count] = std::sqrt(static_cast<double>(m->dopplerPost.var));
        ++count;
    }
    if (count == 0) return false;
    double mean = 0.0;
    for (int i = 0; i < count; ++i) mean += r[i];
    mean /= count;
    int beyond = 0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        if (std::fabs(r[i]) > 3.0 * sigma[i]) ++beyond;
        sum += (r[i] - mean) * (r[i] - mean);
    }
    // The 0.015 limit belongs to this statistic (the root of the sum over the
    // count, not the usual rms): the two only change together.
    const double rms = std::sqrt(sum) / count;
    return (rms > kDopplerRmsLimit && beyond > 2) || count - beyond < 3;
}
