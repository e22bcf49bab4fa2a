// Solution output and residual tests of an RTK2 filter (see
// rtk2_solution_output.h).
#include "engine/filters/rtk/rtk2_solution_output.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/probdist.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

using namespace Kel::Nav;

namespace {

dbg_module_t s_dbgFill = {"rtk2app", "fillpositiondata", -1};
dbg_module_t s_dbgDop = {"rtk2app", "dop", -1};
dbg_module_t s_dbgRaim = {"rtk2app", "raim", -1};
dbg_module_t s_dbgOm = {"estimate", "omtest", -1};
dbg_module_t s_dbgW = {"estimate", "wtest", -1};

// First carrier band of the constellations with reference entries.
constexpr struct {
    int constellation;
    int band;
} kRefEntryBands[] = {{CONSTELLATION_GPS, 0},
                      {CONSTELLATION_GALILEO, 4},
                      {CONSTELLATION_GLONASS, 2},
                      {CONSTELLATION_BEIDOU, 6}};
// Light-mode covariance scale: 1.36 + 0.00026 per metre of baseline.
constexpr float kLightScaleBase = 1.36f;
constexpr float kLightScalePerMetre = 0.00026f;
constexpr float kAux1ScaleFactor = 2.0f;
constexpr float kPhaseOtherWFraction = 3.0f;

bool validFilterIdx(int filterIdx) { return filterIdx >= 0 && filterIdx < kPosFilterFilterCount; }

int ambSetAntenna(int filterIdx) { return filterIdx == kGenKfAux1Dd ? kAmbSetAntAux1 : kAmbSetAntMain; }

bool isGpsOrGlonassSvid(int svid) {
    return (svid >= kSvidGps.first && svid <= kSvidGps.last) ||
           (svid >= kSvidGlonass.first && svid <= kSvidGlonass.last);
}

// Flag of ambiguity (constellation, svid, signal) in ambFixedFlag; 0 without a state.
std::uint8_t ambFixed(const RtkState& s, std::uint8_t c, std::uint8_t svid, std::int32_t signal) {
    if (signal < 0 || signal >= SIGNAL_TYPE_COUNT) return 0;
    const int index = rtkStateGetAmbIndex(s, c, svid, static_cast<std::uint8_t>(signal));
    return index < 0 ? 0 : (s.ambFixedFlag[index - s.startAmb2] != 0 ? 1 : 0);
}

std::uint8_t sigByte(std::int32_t signal) {
    return signal >= 0 && signal < SIGNAL_TYPE_COUNT ? static_cast<std::uint8_t>(signal) : kRtkNone;
}

// Backward skip array (array start) over n entries linked from used entries
// of src (entry 0 pointer) whose mask is set.
void subsetSkip(const int* src, int n, const std::uint8_t* maskA, const std::uint8_t* maskB, int* dst) {
    int* d = dst + 1;
    int prev = -1;
    dst[0] = n;
    for (int i = 0; i < n; ++i) {
        const bool take = skipIsUsed(src[i]) && (maskA[i] != 0 || maskB[i] != 0);
        if (!take) {
            d[i] = kSkipReduced;
            continue;
        }
        if (prev < 0) dst[0] = i;
        d[i] = i - prev;
        prev = i;
    }
    d[n] = prev < 0 ? n + 1 : n - prev;
}

}  // namespace

void fillPositionDataBeginningOfEpoch(RtkState& state, const PosFilterState& pf, int filterIdx,
                                      PosFilterOutput& output, PosFilterAux& aux,
                                      const PosFilterConfig& config, double epochTime, float interval,
                                      std::int32_t status) {
    if (filterIdx == kGenKfAux2Dd) {
        KEL_ASSERT(s_dbgFill, false, "out of bounds: ambiguitySet[ANT_AUX2]");
        return;
    }
    if (!validFilterIdx(filterIdx) || !validFilterIdx(state.roverFilterIdx) ||
        !validFilterIdx(state.baseFilterIdx)) {
        KEL_ASSERT(s_dbgFill, false, "FilterIdx %d out of range", filterIdx);
        return;
    }
    const PosFilterSolution& rover = output.solution[state.roverFilterIdx];
    GT_LocalFrame roverFrame{};
    GT_computeLocalFrame(rover.llh[0], rover.llh[1], &roverFrame);
    GT_rotateEnuToXyz(&roverFrame, rover.velocityEnu, state.roverVel);

    for (AmbiguitySetRecord& r : aux.ambiguitySet[ambSetAntenna(filterIdx)])
        for (AmbiguityStatusEntry& e : r.entry) e.status = 0;

    PosFilterSolution& sol = output.solution[filterIdx];
    sol.statusFirst = status;
    sol.boot = 0;
    sol.kfInit = 1;
    sol.interval = interval;
    sol.time = epochTime;
    sol.receiverTime = epochTime - rover.clockBias / kSpeedOfLightMps;
    sol.overallModel = 0.0f;
    sol.overallThreshold = 0.0f;
    sol.overallPassed = 0;
    sol.hpl = 0.0f;
    sol.vpl = 0.0f;
    sol.rtk.integrityWord = 0xFFFF;
    sol.rtk.integrityByte = 0xFF;
    sol.rtk.solutionMode = 0;
    sol.rtk.solutionModeSpare = 0;
    sol.codeRedundancy = 0;
    sol.dopplerRedundancy = 0;
    sol.nrStates = 0;
    sol.tropoIndex = 0;
    sol.lsqRestarts = 0;
    for (SolutionRefEntry& e : sol.rtk.refEntry) e = SolutionRefEntry{0xFF, 0xFF};

    if (filterIdx == kGenKfMainDd) {
        const BaseStation* base = pf.corrSource[kCorrSourceBase].station;
        if (base == nullptr) return;
        sol.baseId = static_cast<std::int16_t>(base->stationId);
        const std::uint8_t moving = (config.modeFlags & kModeMovingBase) != 0 ? 1 : 0;
        sol.rtk.movingBase = moving;
        output.solution[state.baseFilterIdx].rtk.movingBase = moving;
    } else {
        sol.rtk.movingBase = 1;
        sol.baseId = static_cast<std::int16_t>(0xFFFF);
    }
}

float fillPositionData(const RtkState& state, const PosFilterState& pf, int filterIdx,
                       PosFilterOutput& output, const KelMatrix* posCov, const KelMatrix* velCov,
                       AmbiguitySetRecord* ambiguitySet) {
    if (!validFilterIdx(filterIdx) || !validFilterIdx(state.roverFilterIdx) ||
        !validFilterIdx(state.baseFilterIdx)) {
        KEL_ASSERT(s_dbgFill, false, "FilterIdx %d out of range", filterIdx);
        return 0.0f;
    }
    PosFilterSolution& sol = output.solution[filterIdx];
    const PosFilterSolution& rover = output.solution[state.roverFilterIdx];
    const PosFilterSolution& base = output.solution[state.baseFilterIdx];
    if (sol.solType >= 0 && sol.solType < kPosFilterSolTypeCount) output.statusBySolType[sol.solType] = 0;

    // Reference entries of the constellations' first bands.
    const PosFilterMeasEpoch& roverEpoch = pf.measEpoch[0];
    for (const auto& rb : kRefEntryBands) {
        const std::uint8_t svid = state.refSat[rb.band].svid;
        SolutionRefEntry& e = sol.rtk.refEntry[rb.constellation];
        e.flag = 0;
        e.satIdx = svid < kPosFilterSvids ? roverEpoch.satIdxBySvid[svid] : 0xFF;
    }

    // Ambiguity status of the used carriers.
    const FilterData& fd = pf.filterData[filterIdx];
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        if (m->phaseUsed == 0) continue;
        const std::uint8_t signal = sigByte(m->sigType);
        if (signal == kRtkNone || m->svid < kSvidGps.first || m->svid > kAmbSetSvids) continue;
        const int slot = state.genState.signalSlotOfType[signal];
        if (slot < 0 || slot >= kAmbSetSignalSlots) continue;
        const int index = rtkStateGetAmbIndex(state, m->constellation, m->svid, signal);
        const bool reduced = index >= 0 && state.skipAll[index + 1] == kSkipReduced;
        if (ambiguitySet != nullptr)
            ambiguitySet[m->svid - 1].entry[slot].status = reduced ? kAmbStatusFixed : kAmbStatusFloat;
    }

    if (state.fixed != 0)
        sol.rtk.solutionMode = 1;
    else
        sol.rtk.solutionMode = hasEnoughFixedSatellites(state) ? 3 : 2;
    sol.rtk.solutionModeSpare = 0;

    // Position and motion.
    for (int k = 0; k < 3; ++k) {
        sol.xyz[k] = state.roverXyz[k];
        sol.llh[k] = state.roverLlh[k];
        sol.velocityXyz[k] = rover.velocityXyz[k];
        sol.velocityEnu[k] = rover.velocityEnu[k];
    }
    sol.clockBias = rover.clockBias;
    sol.clockDrift = rover.clockDrift;
    std::memset(sol.systemOffset, 0, sizeof sol.systemOffset);
    std::memset(sol.baseClock, 0, sizeof sol.baseClock);

    // Baseline in ECEF and at the rover.
    GT_LocalFrame roverFrame{};
    GT_computeLocalFrame(state.roverLlh[0], state.roverLlh[1], &roverFrame);
    sol.rtk.baselineValid = 1;
    for (int k = 0; k < 3; ++k) sol.rtk.baselineXyz[k] = state.roverXyz[k] - state.baseXyz[k];
    GT_rotateXyzToEnu(sol.rtk.baselineXyz, &roverFrame, sol.rtk.baselineEnu);
    GT_computeNorm(sol.rtk.baselineXyz[0], sol.rtk.baselineXyz[1], sol.rtk.baselineXyz[2],
                   &sol.rtk.baselineLength);

    // Velocity relative to the base.
    if (base.statusFirst == 0 && base.lastStatus == 0) {
        GT_LocalFrame baseFrame{};
        GT_computeLocalFrame(state.baseLlh[0], state.baseLlh[1], &baseFrame);
        double baseVel[3];
        GT_rotateEnuToXyz(&baseFrame, base.velocityEnu, baseVel);
        for (int k = 0; k < 3; ++k) sol.rtk.relVelXyz[k] = state.roverVel[k] - baseVel[k];
        GT_rotateXyzToEnu(sol.rtk.relVelXyz, &roverFrame, sol.rtk.relVelEnu);
    } else {
        for (int k = 0; k < 3; ++k) sol.rtk.relVelXyz[k] = sol.rtk.relVelEnu[k] = UNKNOWN_VALUE;
    }

    float f = 1.0f;
    if (state.rtk2Mode == kRtkModeLight)
        f = kLightScaleBase + kLightScalePerMetre * static_cast<float>(sol.rtk.baselineLength);
    else if (filterIdx == kGenKfAux1Dd)
        f = kAux1ScaleFactor;

    // Covariances in the local frame of the solution position.
    float rData[9];
    float posEnuData[9];
    float velEnuData[9];
    KelMatrix R{};
    KelMatrix posEnu{};
    KelMatrix velEnu{};
    matrixInit(&R, kMatrixGeneral, 3, 3, rData);
    matrixInit(&posEnu, kMatrixGeneral, 3, 3, posEnuData);
    matrixInit(&velEnu, kMatrixGeneral, 3, 3, velEnuData);
    rtk2ToolsEnuRotation(sol.llh, &R);
    rtk2ToolsRotateCovariance(posCov, &R, &posEnu);
    rtk2ToolsRotateCovariance(velCov, &R, &velEnu);
    SolutionPosCovBlock& c = sol.rtk.posCov;
    c.enu[0] = matrixAt(&posEnu, 0, 0) * f;
    c.enu[1] = matrixAt(&posEnu, 0, 1) * f;
    c.enu[2] = matrixAt(&posEnu, 0, 2) * f;
    c.enu[3] = matrixAt(&posEnu, 1, 1) * f;
    c.enu[4] = matrixAt(&posEnu, 1, 2) * f;
    c.enu[5] = matrixAt(&posEnu, 2, 2) * f;
    c.clock = rover.rtk.posCov.clock;
    for (float& v : c.enuClock) v = UNKNOWN_VALUE_F;
    sol.rtk.posCov2 = c;
    sol.rtk.velCov2 = rover.rtk.velCov;

    sol.rtk.scaleFactor = f;
    sol.dimensionWords[0] = 3;
    sol.rtk.velDimension = 3;
    return f;
}

std::int32_t computeRtkDOP(int filterIdx, PosFilterOutput& output, PosFilterState& pf,
                           PosFilterWorkArea& work) {
    if (!validFilterIdx(filterIdx)) return kDopResultInvalid;
    PosFilterSolution& sol = output.solution[filterIdx];
    std::int32_t dims[2] = {sol.dimensionWords[0], sol.rtk.velDimension};
    const std::int32_t status = genKF_computeFilterDOP(filterIdx, &pf, &sol, work.normal, false, false, dims,
                                                       &pf.filterData[filterIdx]);
    sol.dimensionWords[0] = dims[0];
    sol.rtk.velDimension = dims[1];
    KEL_TRACE(s_dbgDop, KEL_LEVEL_DETAIL0, "filter %d DOP status %d: HDOP^2 %.3f VDOP^2 %.3f", filterIdx,
              status, static_cast<double>(sol.posDop.hdop2), static_cast<double>(sol.posDop.vdop2));
    rtk2PrintDOP();
    return status;
}

void markFixedMeasurements(const PosFilterState& pf, int filterIdx, const RtkState& state,
                           std::uint8_t* bothFixed, std::uint8_t* fixedOwn, std::uint8_t* wlFixed) {
    const int n = state.nrAmbStates;
    std::memset(bothFixed, 0, static_cast<std::size_t>(n));
    std::memset(fixedOwn, 0, static_cast<std::size_t>(n));
    std::memset(wlFixed, 0, static_cast<std::size_t>(n));
    if (!validFilterIdx(filterIdx)) return;
    FilterMeas* head = pf.filterData[filterIdx].measHead;
    for (FilterMeas* m1 = head; m1 != nullptr; m1 = m1->next) {
        if (rtk2ToolsEarlierMeasOfSat(head, m1) != nullptr) continue;
        const FilterMeas* m2 = rtk2ToolsNextMeasOfSat(m1);
        if (m2 == nullptr) continue;
        const std::uint8_t c = m1->constellation;
        const std::uint8_t svid = m1->svid;
        const std::uint8_t s1 = sigByte(m1->sigType);
        const std::uint8_t s2 = sigByte(m2->sigType);
        const std::uint8_t f1 = ambFixed(state, c, svid, m1->sigType);
        const std::uint8_t f2 = ambFixed(state, c, svid, m2->sigType);
        const int pair = rtkStateGetPairIndex(state, c, svid, s1, s2);
        const std::uint8_t fw = pair >= 0 && state.ambFixedFlag[pair] != 0 ? 1 : 0;
        const std::uint8_t both = f1 != 0 && f2 != 0 ? 1 : 0;
        const int code[2] = {rtkStateGetAmbVecIndex1(state, c, svid, s1),
                             rtkStateGetAmbVecIndex1(state, c, svid, s2)};
        for (int e : code)
            if (e >= 0 && e < n) bothFixed[e] = both;
        const int phase[2] = {rtkStateGetAmbVecIndex2(state, c, svid, s1),
                              rtkStateGetAmbVecIndex2(state, c, svid, s2)};
        const std::uint8_t own[2] = {f1, f2};
        for (int i = 0; i < 2; ++i) {
            const int e = phase[i];
            if (e < 0 || e >= n) continue;
            bothFixed[e] = both;
            fixedOwn[e] = own[i];
            wlFixed[e] = fw;
        }
    }
}

bool estimateOMTest(const Estimate& residual, const std::uint8_t* bothFixed, const std::uint8_t* fixedOwn,
                    const std::uint8_t* wlFixed, double probability, float scale, float* value,
                    float* limit) {
    *value = 0.0f;
    *limit = 0.0f;
    const int n = residual.value.length;
    const int* skip = residual.skipBack != nullptr ? residual.skipBack + 1 : nullptr;
    if (skip == nullptr || n <= 0) return true;
    int k = 0;
    int dof = 0;
    for (int i = n - skip[n]; i >= 0; i -= skip[i]) {
        if (fixedOwn[i] != 0 || wlFixed[i] != 0) ++k;
        dof += bothFixed[i] == 0 && wlFixed[i] == 0 ? 2 : 1;
    }
    if ((dof & ~1) < kRtk2OmMinDegreesOfFreedom || k == 0) {
        KEL_TRACE(s_dbgOm, KEL_LEVEL_DETAIL0, "OM test skipped: dof %d fixed %d", dof, k);
        return true;
    }

    // y' = U^-1 v over the fixed rows, on copies of v and of the skip array.
    KelWorkBlock skipBlock(static_cast<std::uint64_t>(n + 2) * sizeof(int));
    KelWorkBlock yBlock(static_cast<std::uint64_t>(n) * sizeof(float));
    if (!skipBlock || !yBlock) {
        KEL_ASSERT(s_dbgOm, false, "out of memory");
        return false;
    }
    int* sub = skipBlock.ints();
    subsetSkip(skip, n, fixedOwn, wlFixed, sub);
    float* y = yBlock.floats();
    std::memcpy(y, residual.value.data, static_cast<std::size_t>(n) * sizeof(float));
    KelMatrix U = residual.UQ;
    U.rowSkip = sub + 1;
    U.colSkip = sub + 1;
    int columnSkip[3] = {0, 1, 1};
    KelMatrix B{};
    matrixInit(&B, kMatrixSkip, n, 1, y);
    B.rowSkip = sub + 1;
    B.colSkip = columnSkip + 1;
    matrixSolveUnitUpperTriangular(&U, &B);
    double T = 0.0;
    const int* s = sub + 1;
    for (int i = n - s[n]; i >= 0; i -= s[i]) {
        const double d = residual.DQ.data[i];
        if (!(d >= kRtk2WTestMinVariance)) continue;
        T += static_cast<double>(y[i]) * static_cast<double>(y[i]) / d;
    }
    double quantile = 0.0;
    chiSquareQuantile(probability, static_cast<unsigned>(k), &quantile);
    *value = static_cast<float>(T / k);
    *limit = static_cast<float>(quantile * kRtk2OmLimitFactor * static_cast<double>(scale) / k);
    KEL_TRACE(s_dbgOm, KEL_LEVEL_DETAIL0, "OM test: T %.6f k %d dof %d value %.6f limit %.6f", T, k, dof,
              static_cast<double>(*value), static_cast<double>(*limit));
    return *limit > *value;
}

bool runOverallModelTest(const Rtk2ResidualSet& set, const PosFilterConfig& config, PosFilterOutput& output,
                         int filterIdx, float scale) {
    if (!validFilterIdx(filterIdx)) {
        KEL_ASSERT(s_dbgRaim, false, "FilterIdx %d out of range", filterIdx);
        return false;
    }
    PosFilterSolution& sol = output.solution[filterIdx];
    bool pass = estimateOMTest(set.residual, set.bothFixed, set.fixedOwn, set.wlFixed, config.omConfidence,
                               scale, &sol.overallModel, &sol.overallThreshold);
    sol.overallPassed = pass ? 1 : 0;
    if (sol.rtk.testEnable == 0) {
        sol.overallPassed = 1;
        pass = true;
    }
    return pass;
}

bool estimateWTest(const RtkState& state, const Estimate& residual, int nrCode, const std::uint8_t* bothFixed,
                   const std::uint8_t* fixedOwn, double k, double second, KelVector* wValue,
                   KelVector* mdbValue, KelVector* wLimit, std::uint8_t* usable, bool keep, float* phaseLimit,
                   int* worstCode, int* worstPhase) {
    const double codeLimit = state.rtk2Mode == kRtkModeLight ? k : kRtk2G2CodeLimitFactor * k;
    const float pLimit = static_cast<float>(k);
    *phaseLimit = pLimit;
    const int n = residual.value.length;
    std::memset(usable, 1, static_cast<std::size_t>(n));
    *worstCode = -1;
    *worstPhase = -1;
    const int* skip = residual.skipBack != nullptr ? residual.skipBack + 1 : nullptr;
    if (skip == nullptr) return true;
    float worstCodeW = 0.0f;
    float worstPhaseW = 0.0f;
    for (int e = n - skip[n]; e >= 0; e -= skip[e]) {
        const double s2 = residual.DQ.data[e];
        float w = 0.0f;
        float m = 0.0f;
        if (s2 >= kRtk2WTestMinVariance) {
            const double sigma = std::sqrt(s2);
            w = static_cast<float>(std::fabs(static_cast<double>(residual.value.data[e])) / sigma);
            m = static_cast<float>(second / sigma);
        }
        wValue->data[e] = w;
        mdbValue->data[e] = m;
        const bool isCode = e < nrCode;
        wLimit->data[e] = isCode ? static_cast<float>(codeLimit) : pLimit;
        if (isCode) {
            std::uint8_t c = 0;
            std::uint8_t svid = 0;
            std::uint8_t signal = 0;
            if (!rtkStateGetKeyOfAmbVecIndex(state, e, &c, &svid, &signal)) continue;
            if (!isGpsOrGlonassSvid(svid) || bothFixed[e] != 0 || !(w > codeLimit)) continue;
            if (!keep) usable[e] = 0;
            if (*worstCode < 0 || w > worstCodeW) {
                *worstCode = e;
                worstCodeW = w;
            }
        } else if (fixedOwn[e] != 0 && w > pLimit) {
            if (*worstPhase < 0 || w > worstPhaseW) {
                *worstPhase = e;
                worstPhaseW = w;
            }
        }
    }
    bool pass = true;
    if (*worstPhase >= 0) {
        usable[*worstPhase] = 0;
        KEL_TRACE(s_dbgW, KEL_LEVEL_DETAIL0, "phase residual %d rejected: w %.3f limit %.3f", *worstPhase,
                  static_cast<double>(worstPhaseW), static_cast<double>(pLimit));
        pass = false;
    }
    if (*worstCode >= 0) {
        usable[*worstCode] = 0;
        KEL_TRACE(s_dbgW, KEL_LEVEL_DETAIL0, "code residual %d rejected: w %.3f limit %.3f", *worstCode,
                  static_cast<double>(worstCodeW), codeLimit);
        pass = false;
    }
    return pass;
}

bool runRaim(Rtk2ResidualSet& set, const RtkState& state, const PosFilterConfig& config,
             const PosFilterOutput& output, PosFilterState& pf, int filterIdx, bool keep, int repetition,
             std::uint8_t baseFixActive, bool* phasePass, bool* codePass) {
    *phasePass = true;
    *codePass = true;
    set.excludedCode = kNoSvid;
    set.excludedPhase = kNoSvid;
    if (!validFilterIdx(filterIdx)) {
        KEL_ASSERT(s_dbgRaim, false, "FilterIdx %d out of range", filterIdx);
        return false;
    }
    const int nrCode = state.ambVecStart2;
    float phaseLimit = 0.0f;
    int worstCode = -1;
    int worstPhase = -1;
    bool pass = estimateWTest(state, set.residual, nrCode, set.bothFixed, set.fixedOwn,
                              config.fixedCriticalAlpha, config.fixedCriticalSum, &set.wValue, &set.mdbValue,
                              &set.wLimit, set.usable, keep, &phaseLimit, &worstCode, &worstPhase);
    if (!pass) {
        bool phaseCancelled = false;
        if (worstPhase >= 0) {
            std::uint8_t c = 0;
            std::uint8_t svid = kNoSvid;
            std::uint8_t signal = 0;
            rtkStateGetKeyOfAmbVecIndex(state, worstPhase, &c, &svid, &signal);
            set.excludedPhase = svid;
            bool cancel = std::fabs(set.residual.value.data[worstPhase]) < kRtk2PhaseKeepResidual;
            if (cancel && repetition <= 0 && baseFixActive == 0) {
                const int other = rtkStateGetOtherSlotAmbVecIndex(state, c, svid, signal);
                cancel = state.rtk2Mode == kRtkModeG2 && filterIdx == kGenKfMainDd && other >= 0 &&
                         other < set.residual.value.length && set.bothFixed[worstPhase] != 0 &&
                         set.bothFixed[other] != 0 &&
                         set.wValue.data[other] < phaseLimit / kPhaseOtherWFraction;
            }
            if (cancel)
                phaseCancelled = true;
            else
                *phasePass = false;
            KEL_TRACE(s_dbgRaim, KEL_LEVEL_DETAIL0, "phase of svid %d rejected%s", svid,
                      cancel ? ", rejection cancelled" : "");
        }
        if (worstCode >= 0) {
            std::uint8_t c = 0;
            std::uint8_t svid = kNoSvid;
            std::uint8_t signal = 0;
            rtkStateGetKeyOfAmbVecIndex(state, worstCode, &c, &svid, &signal);
            set.excludedCode = svid;
            *codePass = false;
            KEL_TRACE(s_dbgRaim, KEL_LEVEL_DETAIL0, "code of svid %d rejected", svid);
        }
        if (phaseCancelled && worstCode < 0) pass = true;
    }

    const int n = set.residual.value.length;
    for (FilterMeas* m = pf.filterData[filterIdx].measHead; m != nullptr; m = m->next) {
        const std::uint8_t signal = sigByte(m->sigType);
        const int rows[kFilterMeasRtkTestKinds] = {
            m->codeUsed != 0 ? rtkStateGetAmbVecIndex1(state, m->constellation, m->svid, signal) : -1,
            m->phaseUsed != 0 ? rtkStateGetAmbVecIndex2(state, m->constellation, m->svid, signal) : -1};
        const std::uint8_t excluded[kFilterMeasRtkTestKinds] = {set.excludedCode, set.excludedPhase};
        for (int kind = 0; kind < kFilterMeasRtkTestKinds; ++kind) {
            const int e = rows[kind];
            if (e < 0 || e >= n) continue;
            FilterMeasRtkTest& t = m->rtkTest[kind];
            t.wValue = set.wValue.data[e];
            t.usable = set.usable[e];
            t.wLimit = set.wLimit.data[e];
            t.excluded = m->svid == excluded[kind] ? 1 : 0;
        }
    }

    if (output.solution[filterIdx].rtk.testEnable == 0) {
        *phasePass = true;
        *codePass = true;
        pass = true;
    }
    return pass;
}
