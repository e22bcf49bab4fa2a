// Zero-difference filter driver (see zd_filter_driver.h).
#include "engine/filters/zd/zd_filter_driver.h"

#include <algorithm>
#include <cmath>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/fault_detection.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/debug/filter_debug.h"
#include "engine/filters/zd/dgps_rover.h"
#include "engine/filters/zd/group_delays.h"
#include "engine/filters/zd/ppp_ambiguities.h"
#include "engine/filters/zd/ppp_base_fix.h"
#include "engine/filters/zd/rover_error_table.h"
#include "engine/filters/zd/sbas_rover.h"
#include "engine/filters/zd/zd_codes.h"
#include "engine/filters/zd/zd_covariance_store.h"
#include "engine/filters/zd/zd_geometry.h"
#include "engine/filters/zd/zd_measurement_pass.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/models/geoid.h"
#include "engine/models/solid_tides.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/post_proc.h"

static dbg_module_t s_dbg = {"PosFilt", "ZDfilter", -1};

namespace {

constexpr int kMaxRestarts = 4;
constexpr int kMaxPasses = 6;
constexpr float kMaskMopsMapping = 0.08726646f;             // rad, 5 degrees
constexpr float kMaskOther = 0.05235988f;                   // rad, 3 degrees
constexpr double kHighAltitude = 25000.0;                   // m
constexpr double kHorizonRadius = kWgs84A + kHighAltitude;  // m, the sphere the mask is lowered from
constexpr double kDopplerDeweight = 400.0;
constexpr double kConvergenceCode = 0.05;
constexpr double kConvergenceDoppler = 0.0001;
constexpr float kConvergenceHorizontalCorrSq = 1e6f;  // m^2, (1 km)^2: largest correction of a converged pass
constexpr double kClockPredictionSpan = 239.999;      // s
constexpr std::uint32_t kBaseClockWord = 2;
constexpr std::uint8_t kMotionForcedGeometry = 9;
constexpr std::uint8_t kZenithOff = 3;
constexpr std::uint8_t kMappingNone = 2;
constexpr std::uint8_t kMappingMops = 1;
constexpr double kDgpsVarianceLimit[3] = {4.0, 4.0, 9.0};  // m^2
constexpr int kSharedResetByte = 13;
constexpr double kTroposphereStart = 100.0;  // weight of the troposphere before KFinit (1/m^2)
constexpr double kBaseFixEventSpan = 10.0;   // s after a base-fix event
constexpr double kBaseFixEventLead = 1e-6;   // s
constexpr std::int32_t kMinSupervised = 4;
// Variance of an ambiguity without stored covariance, new ones included: a
// wider one leaves Pminus too ill-conditioned to invert once the other
// states have converged to millimetres.
constexpr double kAmbiguityVariance = 10000.0;  // m^2
// Variance ((m/s)^2) of a velocity or drift the epoch did not determine:
// the speed limit as one sigma.
constexpr double kUnknownRateVariance = 600.0 * 600.0;

int resetByteOf(int filterIdx) {
    switch (filterIdx) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
        case 9:
            return filterIdx;
        default:
            return kSharedResetByte;
    }
}

// The value, or 0 when it is UNKNOWN_VALUE.
double zeroWhenUnknown(double v) { return isKnownValue(v) ? v : 0.0; }

void llhToXyz(const double llh[3], double xyz[3]) {
    GT_LocalFrame frame;
    GT_computeLocalFrame(llh[0], llh[1], &frame);
    const Llh p(llh[0], llh[1], llh[2]);
    Xyz x;
    GT_convertLlhToXyz(&frame, &p, &x);
    xyz[0] = x.x;
    xyz[1] = x.y;
    xyz[2] = x.z;
}

// Solid-tide displacement (east, north, up; m) of the PPP output, kept for
// kTideInterval.
struct TideCache {
    bool valid;
    double time;
    double enu[3];
};
TideCache s_tide{};

}  // namespace

void zdKF_tideCorrectedPosition(PosFilterSolution* solution) {
    PosFilterSolution& s = *solution;
    llhToXyz(s.llh, s.xyz);
    if (!s_tide.valid || std::fabs(s.time - s_tide.time) > kTideInterval) {
        const Llh llh(s.llh[0], s.llh[1], s.llh[2]);
        float e = 0.0f, n = 0.0f, u = 0.0f;
        SolidTides_computeDisplacement(llh, s.time, &e, &n, &u);
        s_tide = {true, s.time, {e, n, u}};
    }
    const double minus[3] = {-s_tide.enu[0], -s_tide.enu[1], -s_tide.enu[2]};
    Xyz p(s.xyz[0], s.xyz[1], s.xyz[2]);
    GT_addEnuToXyz(0, minus, &p);
    Llh llh;
    GT_convertXyzToLlh(&p, &llh);
    s.tidalXyz[0] = p.x;
    s.tidalXyz[1] = p.y;
    s.tidalXyz[2] = p.z;
    s.tidalLlh[0] = llh.x;
    s.tidalLlh[1] = llh.y;
    s.tidalLlh[2] = llh.z;
}

namespace {

// The ECEF position from the geodetic one and the ECEF velocity from the
// east/north/up one (an unknown velocity counts as 0).
void refreshCartesian(PosFilterSolution& s) {
    llhToXyz(s.llh, s.xyz);
    GT_LocalFrame frame;
    GT_computeLocalFrame(s.llh[0], s.llh[1], &frame);
    const double enu[3] = {zeroWhenUnknown(s.velocityEnu[0]), zeroWhenUnknown(s.velocityEnu[1]),
                           zeroWhenUnknown(s.velocityEnu[2])};
    GT_rotateEnuToXyz(&frame, enu, s.velocityXyz);
}

// Transforms the reference position between WGS84 and the output datum.
void transformReference(PosFilterSolution& s, const PosFilterOutput& output, const PosFilterConfig& config,
                        double time, bool reverse) {
    PosFilterReference& r = s.reference;
    const Xyz in(r.refXyz[0], r.refXyz[1], r.refXyz[2]);
    Xyz out;
    PostProc_transformPosition(static_cast<std::uint16_t>(output.datumCode), &config.refSys.userDatum, time,
                               reverse, &in, &out);
    Llh llh;
    GT_convertXyzToLlh(&out, &llh);
    const double xyz[3] = {out.x, out.y, out.z};
    const double geo[3] = {llh.x, llh.y, llh.z};
    zdKF_setReferencePosition(xyz, geo, &r);
}

// Geometry at the position block's position: the preprocessing reads the
// reference block's, which is restored afterwards. The signals left the
// satellites before the GPS time of reception, the receiver time for clocks
// (the epoch's tag minus the clock bias): with a receiver clock ms off GPS
// time the tag would move every satellite along its orbit by that much.
std::int32_t preprocessAtPosition(int filterIdx, int rx, PosFilterConfig* config, PosFilterState* state,
                                  PosFilterSolution& s, NavMatrix geometryNormal) {
    double savedXyz[3], savedLlh[3];
    for (int k = 0; k < 3; ++k) {
        savedXyz[k] = s.reference.refXyz[k];
        savedLlh[k] = s.reference.refLlh[k];
    }
    zdKF_setReferencePosition(s.xyz, s.llh, &s.reference);
    GenKfGeometryRemovals removals{};
    const std::int32_t status = genKF_preprocessGeometryGNSSmeas(
        filterIdx, rx, config, 0, s.receiverTime, false, (config->selFlags & kSelFlagRelaxGate) != 0, state,
        &s, geometryNormal, s.dimensionWords, &removals);
    zdKF_setReferencePosition(savedXyz, savedLlh, &s.reference);
    return status;
}

// High-altitude elevation mask from the MAIN ZD solution's height.
void raiseElevationMask(PosFilterConfig* config, const PosFilterOutput& output, const PosFilterState& state) {
    if (state.filterData[kGenKfMainZd].solType != kSolTypeStandalone || config->zenithModel == kZenithOff ||
        config->mappingModel == kMappingNone)
        return;
    const PosFilterSolution& mainZd = output.solution[kGenKfMainZd];
    const Llh llh(mainZd.llh[0], mainZd.llh[1], mainZd.llh[2]);
    float undulation = 0.0f;
    getGeoidUndulation(&llh, &undulation);
    const double height = mainZd.llh[2] - undulation;
    float mask = config->mappingModel == kMappingMops ? kMaskMopsMapping : kMaskOther;
    if (height > kHighAltitude) mask -= static_cast<float>(std::acos(kHorizonRadius / (height + kWgs84A)));
    config->activeElevationMask = std::max(mask, config->elevationMask);
}

int offsetState(const PosFilterSolution& s, int c) {
    const PosFilterOffsetIndex& o = s.stateIndex[0].offsets[c];
    return o.used != kFilterMeasNone && o.state >= 1 && o.state <= s.nrStates ? o.state : kZdNoState;
}

// Before KFinit a PPP solve weights its troposphere toward the value the
// epoch started with (N here, b in the restart loop).
bool pppTroposphereConstrained(std::int32_t solType, const PosFilterSolution& s) {
    return solType == kSolTypePpp && s.kfInit == 0 && s.tropoIndex > 0 && s.tropoIndex <= s.nrStates;
}

// The constraints of a pass on the work copy of N.
void constrain(NavMatrix N, PosFilterSolution& s, PosFilterConfig* config, const FilterData& fd) {
    const std::int32_t solType = s.solType;
    if (fd.usage.nrDoppler < 4 && solType != kSolTypeBaseStandalone) MeasUp_regulariseVelocityDrift(N);
    MeasUp_applySolutionDimensions(s.dimensionWords, N);
    MeasUp_constrainFixedPosition(solType, N);
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        const std::int32_t mode = config->constOffsetMode[c].mode;
        if (mode != 0 && mode != 1)
            MeasUp_constrainSystemOffset(config->refSys.timeFrame, c, offsetState(s, c), N);
    }
    if (solType == kSolTypeDgps) {
        MeasUp_constrainReceiverClock(N);
        for (int i = 1; i <= 3; ++i) N[i][4] = 0.0;
        for (int j = 5; j <= s.nrStates; ++j) N[4][j] = 0.0;
    }
    if (pppTroposphereConstrained(solType, s)) N[s.tropoIndex][s.tropoIndex] += kTroposphereStart;
    zdKF_resetClockStates(N, &s, config);
}

// Convergence of an LSQ pass (and the size of the correction).
bool converged(PosFilterSolution& s, FilterData& fd) {
    bool done = true;
    if (s.kfInit == 0) {
        KEL_ASSERT(s_dbg, s.dimensionWords[0] != kDimNone, "No valid Solution for IDX_POS");
        double* sums = fd.residualSums;
        double code = sums[kZdSumCode];
        if (fd.usage.nrCode > 0) code = std::fabs(sums[kZdSumCode] - s.reference.convergenceCode);
        double doppler = 0.0;
        if (s.dimensionWords[1] != kDimNone) {
            doppler = sums[kZdSumDoppler];
            if (fd.usage.nrDoppler > 0)
                doppler = std::fabs(sums[kZdSumDoppler] - s.reference.convergenceDoppler);
        }
        if (s.solType == kSolTypeBaseFixed) code *= 0.01;
        if (s.solType == kSolTypeStaticFixed) code *= 0.0001;
        if (code >= kConvergenceCode || doppler >= kConvergenceDoppler) {
            s.reference.convergenceCode = sums[kZdSumCode];
            s.reference.convergenceDoppler = sums[kZdSumDoppler];
            sums[kZdSumCode] = 0.0;
            sums[kZdSumDoppler] = 0.0;
            done = false;
        }
    }
    if (done && (s.vertCorrAbs > kMaxVerticalCorr || s.horCorrSq > kConvergenceHorizontalCorrSq))
        done = false;
    return done;
}

// The reference position of the epoch by SOLTYPE.
void chooseReference(int filterIdx, PosFilterSolution& s, PosFilterConfig* config, PosFilterState* state,
                     PosFilterOutput* output, double time) {
    const std::int32_t solType = s.solType;
    if (solType == kSolTypeStaticFixed) {
        zdKF_setReferencePosition(config->staticXyz, config->staticLlh, &s.reference);
        return;
    }
    if (solType == kSolTypeBaseFixed || (solType == kSolTypeBaseStandalone && s.kfInit == 0)) {
        BaseStation* base = state->activeBase();
        Xyz xyz;
        Llh llh;
        if (base == nullptr || !getBasePosition(false, base, &xyz, &llh)) return;
        const double p[3] = {xyz.x, xyz.y, xyz.z};
        const double g[3] = {llh.x, llh.y, llh.z};
        zdKF_setReferencePosition(p, g, &s.reference);
        return;
    }
    if (filterIdx == kGenKfMainSa || (solType != kSolTypeStandalone && solType != kSolTypeSbas &&
                                      solType != kSolTypeDgps && solType != kSolTypeStandaloneAux1))
        return;
    const PosFilterSolution& dd =
        output->solution[solType == kSolTypeStandaloneAux1 ? kGenKfAux1Dd : kGenKfMainDd];
    if (dd.status != 0 || (dd.rtk.solutionMode != 1 && dd.rtk.solutionMode != 3) || !isRtkSolType(dd.solType))
        return;
    Xyz in(dd.xyz[0], dd.xyz[1], dd.xyz[2]);
    Xyz out = in;
    if (!(solType == kSolTypeDgps && s.dgpsBaseMode == 0))
        PostProc_transformPosition(static_cast<std::uint16_t>(output->datumCode), &config->refSys.userDatum,
                                   time, false, &in, &out);
    Llh llh;
    GT_convertXyzToLlh(&out, &llh);
    const double p[3] = {out.x, out.y, out.z};
    const double g[3] = {llh.x, llh.y, llh.z};
    zdKF_setReferencePosition(p, g, &s.reference);
    for (int k = 0; k < 6; ++k) s.reference.positionCov[k] = 0.0;
    for (int k = 0; k < 3; ++k) s.reference.positionCov[k] = dd.positionCov[k];
    for (double& v : s.reference.systemOffset) v = 0.0;
    PosFilterSolution& zdRef =
        output->solution[solType == kSolTypeStandaloneAux1 ? kGenKfAux1Zd : kGenKfMainZd];
    zdRef.baseFixActive = 1;
    zdRef.baseFixType = kSolTypeRtkMain;  // the base fix of an RTK solution
    zdRef.baseFixTime = time;
    for (double& v : zdRef.baseFixXyz) v = UNKNOWN_VALUE;
}

// PPP: a base fix, when one is found, becomes the reference position.
void pppReference(PosFilterSolution& s, PosFilterConfig* config, PosFilterOutput* output, double time) {
    const PosFilterSolution& zdRef = output->solution[kGenKfMainZd];
    const PosFilterSolution& ddRef = output->solution[kGenKfMainDd];
    std::int32_t type = kBaseFixNone;
    double position[3] = {};
    double variance = UNKNOWN_VALUE;
    if (zdKF_selectBaseFix(time, &zdRef, &ddRef, &s, config, nullptr, &type, position, &variance))
        zdKF_storeBaseFixSolution(time, type, output->datumCode, position, variance, &zdRef,
                                  &config->refSys.userDatum, zdRef.dgpsBaseMode, &s);
}

// Protection levels from the east/north/up covariance of the solution.
void protectionLevels(PosFilterSolution& s, const PosFilterConfig& config, PosFilterWorkArea* work) {
    NavMatrix c = work->small[0];
    const double* p = s.cov.posClock;  // 00 01 02 03 11 12 13 22 23 33 (east, north, up, clock)
    // North, east, up.
    c[1][1] = p[4];
    c[1][2] = c[2][1] = p[1];
    c[1][3] = c[3][1] = p[5];
    c[2][2] = p[0];
    c[2][3] = c[3][2] = p[2];
    c[3][3] = p[7];
    PostProc_computeProtectionLevels(c, config.sbasMode & 0x01, &s.hpl, &s.vpl);
}

// Clock-jump test of a successful epoch against the last solution.
void clockJumpTest(PosFilterSolution& s, PosFilterMeasEpoch& epoch, float interval) {
    if (epoch.timing.clockJumps != kBaseClockWord) return;
    if (s.baseFixActive == 0 && !(interval < kClockPredictionSpan)) return;
    const PosFilterReference& r = s.reference;
    double predicted = r.clockBias;
    if (s.baseFixActive == 0) predicted += r.clockDrift * interval;
    const double change = std::fabs(s.clockBias - predicted);
    if (s.solType == kSolTypeBaseFixed || s.solType == kSolTypeBaseStandalone) {
        if (change > kZdBaseClockJump) epoch.clockJumpFlag = 1;
        return;
    }
    if (change > kZdClockJumpLimit) {
        s.status = kZdStatusOutliers;
        return;
    }
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        if (offsetState(s, c) == kZdNoState || r.constClock[c] == 0.0) continue;
        if (std::fabs(s.clockBias + s.systemOffset[c] - r.constClock[c]) > kZdClockJumpLimit)
            s.status = kZdStatusOutliers;
    }
}

// ---- PPP float ambiguities ----
constexpr std::int32_t kPppSupervisionStates = 10;  // supervision needs more states

// The ambiguity restart check: restarted ambiguities start afresh, and so
// does the base-fix supervision when none of the kept ambiguities is old.
void pppAmbiguityCheck(double time, PppAmbiguitySet& ambiguities, FilterData& fd, PosFilterSolution& s,
                       const PosFilterConfig& config, PosFilterAux& aux, PosFilterState& state) {
    const bool l2c = aux.pppL2cEnable[0] != 0 && aux.pppL2cEnable[1] != 0;
    genKF_checkAmbiguityRestart(time, &ambiguities, &fd, state.satFilterData, l2c ? aux.pppL2c : nullptr);
    bool done = false;
    genKF_resetRestartedAmbiguities(&ambiguities, &fd, state.satFilterData, time, s.ambSlot, nullptr,
                                    &s.ambCount, &done);
    if (done && config.pppBaseFix != 0 && state.pppTrailer.hold == 0)
        zdKF_resetBaseFixState(time, state.pppSat, &state.pppTrailer);
}

// The rows of the float ambiguities in the predicted covariance.
void pppAmbiguityRows(double time, PppAmbiguitySet& ambiguities, const FilterData& fd, int filterIdx,
                      PosFilterSolution& s, const PosFilterConfig& config, PosFilterState& state,
                      NavMatrix P) {
    GenKfAmbVarianceArgs a{};
    a.filterIdx = filterIdx;
    a.solType = s.solType;
    a.w = s.interval;
    a.time = time;
    a.moving = s.moving != 0;
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        const int o = offsetState(s, c);
        a.offsetStates[c] = o == kZdNoState ? 0 : o;
    }
    a.first = s.tropoIndex;
    a.stored = &s.cov;
    genKF_updateFloatZDAmbStateVariance(a, &ambiguities, &fd, state.satFilterData, P, &state, &config);
}

// Ambiguity supervision of the PPP base fix on the predicted covariance; the
// held and released values go back into the float ambiguities.
void pppSupervision(double time, PppAmbiguitySet& ambiguities, FilterData& fd, PosFilterSolution& s,
                    const PosFilterConfig& config, PosFilterState& state, NavMatrix P) {
    std::int32_t measurements = 0;
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next) ++measurements;
    if (config.pppBaseFix == 0 || std::max(s.nrStates, s.tropoIndex + measurements) <= kPppSupervisionStates)
        return;
    PosFilterPppTrailer& trailer = state.pppTrailer;
    if (trailer.supervisionMode >= 1 && trailer.supervisionMode <= 3 && trailer.hold == 0)
        zdKF_resetBaseFixState(time, state.pppSat, &trailer);
    // The supervision's values are by PPP satellite number (the SVID), the
    // records at SVID - 1.
    double values[kPosFilterPppSatellites] = {};
    for (int svid = 1; svid < kPosFilterPppSatellites; ++svid) values[svid] = ambiguities.rec[svid - 1].value;
    zdKF_superviseAmbiguities(&fd, time, &state, P, &s, values, s.tropoIndex, state.qaFilter.pppSatExt,
                              &config);
    for (int svid = 1; svid < kPosFilterPppSatellites; ++svid) {
        PppAmbiguityRecord& r = ambiguities.rec[svid - 1];
        if (r.hasValue != 0) r.value = values[svid];
    }
}
// ---- end of the PPP float ambiguities ----

// PPP: one float-ambiguity state per row after the troposphere (n = 9 +
// rows). An ambiguity without stored covariance (a new one too) starts
// uncorrelated with the variance of 10000 m^2. The time update covers only
// the states before them.
void pppAmbiguityStates(PosFilterSolution& s, const FilterData& fd, const PppAmbiguitySet& ambiguities,
                        std::int32_t rows, NavMatrix predicted) {
    if (s.tropoIndex <= 0) return;
    const int n = std::min(s.tropoIndex + rows, kPosFilterWorkStates);
    s.nrStates = n;
    // With KFinit the rows of the ambiguities with a stored covariance were
    // filled from it (10.7); the others start uncorrelated.
    bool stored[kPosFilterWorkStates + 1] = {};
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        const int a = s.tropoIndex + m->row;
        if (m->row < 1 || a > n || m->svid < kSvidGps.first || m->svid > kPosFilterPppSatellites) continue;
        const PppAmbiguityRecord& r = ambiguities.rec[m->svid - 1];
        stored[a] = s.kfInit != 0 && r.hasValue != 0 && r.restart == 0 && r.storedSlot > 0 &&
                    r.storedSlot <= s.cov.nrAmbiguities;
    }
    for (int a = s.tropoIndex + 1; a <= n; ++a) {
        if (stored[a]) continue;
        for (int j = 1; j <= n; ++j) predicted[a][j] = predicted[j][a] = 0.0;
        predicted[a][a] = kAmbiguityVariance;
    }
}

}  // namespace

void zdKF_resetTideCache() { s_tide = TideCache{}; }

namespace {

// A velocity or drift the epoch left unknown (the Boot epoch's) is kept as
// 0: its covariance row becomes uncorrelated with a wide variance, so the
// first Kalman epoch determines it from the measurements instead of holding
// 0 with the tight least-squares variance. (The fixed-position SOLTYPEs 0
// and 2 hold their velocity at 0 and keep their covariance.)
void widenUnknownRates(PosFilterSolution* s) {
    bool unknown[9] = {};
    for (int k = 0; k < 3; ++k) unknown[5 + k] = s->velocityEnu[k] == UNKNOWN_VALUE;
    unknown[8] = s->clockDrift == UNKNOWN_VALUE;
    ZdCovarianceOutput& c = s->cov;
    for (int i = 5; i <= 8; ++i) {
        if (!unknown[i]) continue;
        for (int j = 1; j <= 8; ++j) zdCov_basic(&c, i, j) = i == j ? kUnknownRateVariance : 0.0;
        for (double* row : c.offset) row[i - 1] = 0.0;
        c.tropo[zdCov_tropoSlot(i)] = 0.0;
        for (double* row : c.ambBasic) row[i - 1] = 0.0;
    }
}

}  // namespace

void zdKF_storeReference(PosFilterSolution* s) {
    if (s->solType != kSolTypeBaseFixed && s->solType != kSolTypeStaticFixed) widenUnknownRates(s);
    PosFilterReference& r = s->reference;
    r.previousSolType = s->solType;
    for (int k = 0; k < 3; ++k) {
        r.refLlh[k] = s->llh[k];
        r.refXyz[k] = s->xyz[k];
        r.velocityEnu[k] = zeroWhenUnknown(s->velocityEnu[k]);
        r.velocityXyz[k] = zeroWhenUnknown(s->velocityXyz[k]);
    }
    r.clockBias = s->clockBias;
    r.clockDrift = zeroWhenUnknown(s->clockDrift);
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) {
        r.systemOffset[c] = s->systemOffset[c];
        r.constClock[c] = offsetState(*s, c) != kZdNoState ? s->clockBias + s->systemOffset[c] : 0.0;
    }
    for (int k = 0; k < kPosFilterDgpsBases; ++k) r.baseClock[k] = s->baseClock[k];
    r.troposphere = s->troposphere;
}

std::int32_t PosKF_computePositionZDFilter(int filterIdx, const SatNavStore* satNavData,
                                           PosFilterConfig* config, double time, float interval,
                                           PosFilterAux* aux, PosFilterState* state, PosFilterOutput* output,
                                           PosFilterWorkArea* work) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount || config == nullptr || state == nullptr ||
        output == nullptr || work == nullptr || aux == nullptr)
        return kZdStatusSingular;
    FilterData& fd = state->filterData[filterIdx];
    PosFilterSolution& s = output->solution[filterIdx];
    const std::int32_t solType = fd.solType;
    const int rx = fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers ? fd.rxIdx : 0;
    PosFilterMeasEpoch& epoch = state->measEpoch[rx];
    const bool forcedGeometryCfg = config->motionCode == kMotionForcedGeometry && epoch.commonFlag != 0;
    bool forcedGeometry = forcedGeometryCfg;

    // 1. Start of the epoch.
    KFDBG_printInit(filterIdx, time, interval);
    double epochTime = time;
    if (filterIdx == kGenKfBaseZd && state->measEpoch[1].valid != 0)
        epochTime = state->measEpoch[1].timing.time;
    s.time = epochTime;
    s.receiverTime = epochTime;
    s.epochCount = 0;
    s.solType = solType;

    // 2. DGPS base mode, then the datum of the reference position across
    // DGPS and the others.
    if (solType == kSolTypeDgps) DGPSRover_checkBaseKinds(&fd, state->corrSource, &s.dgpsBaseMode);
    const std::int32_t previous = s.reference.previousSolType;
    const bool applied = s.reference.datumApplied != 0;
    const bool otherKind = solType == kSolTypeStandalone || solType == kSolTypeSbas || solType == kSolTypePpp;
    const bool previousOther =
        previous == kSolTypeStandalone || previous == kSolTypeSbas || previous == kSolTypePpp;
    if ((otherKind && previous == kSolTypeDgps && !applied) ||
        (solType == kSolTypeDgps && s.dgpsBaseMode != 0 && previous == kSolTypeDgps && !applied))
        transformReference(s, *output, *config, epochTime, false);
    else if (solType == kSolTypeDgps && s.dgpsBaseMode == 0 &&
             (previousOther || (previous == kSolTypeDgps && applied)))
        transformReference(s, *output, *config, epochTime, true);

    // 3. PPP starts from the MAIN ZD reference once that filter runs.
    bool pppWaiting = false;
    if (solType == kSolTypePpp && (s.kfInit == 0 || config->dynamicsLevel == 0)) {
        const PosFilterSolution& zdRef = output->solution[kGenKfMainZd];
        if (zdRef.kfInit == 0 && config->dynamicsLevel != 0) {
            s.statusFirst = kZdStatusNoConvergence;
            pppWaiting = true;
        } else {
            s.reference = zdRef.reference;
            s.boot = 0;
            s.kfInit = 0;
            s.resetPending = 1;
            s.statusFirst = 0;
        }
    }

    // 4. System-time offsets.
    epoch.clockJumpFlag = 0;
    genKF_checkTimeOffsetFlags(config, satNavData, &s);
    genKF_computeSystemTimeOffsets(satNavData, config, epochTime, s.reference.systemTimeOffset);

    std::int32_t status =
        pppWaiting ? kZdStatusNoConvergence : genKF_setupStateLayout(filterIdx, state, &s, config);
    bool removedOutliers = false;
    if (status != 0) {
        DA_clearFilterUsage(filterIdx, &epoch, &fd.usage);
    } else {
        // 5, 6. Work matrices, base change and the start decisions.
        genKF_resizeWorkMatrices(s.nrStates, work);
        BaseStation* base = state->activeBase();
        if (filterIdx == kGenKfBaseZd && base != nullptr) {
            const bool changedBefore = s.baseChanged != 0;
            genKF_checkBaseChange(base, solType == kSolTypeBaseStandalone ? 1 : 0, &s);
            if (interval < 0.0f && !changedBefore)
                KEL_TRACE(s_dbg, KEL_LEVEL_ERROR, "APP_BASE_FIX: negative time increment %f for baseId: %u",
                          static_cast<double>(interval), static_cast<unsigned>(base->stationId));
        }
        const int resetByte = resetByteOf(filterIdx);
        genKF_startEpoch(epochTime, interval, config->pppBaseFix, -1, config->resetRequest[resetByte], config,
                         &s);
        if (filterIdx != kGenKfPpp) config->resetRequest[resetByte] = 0;
        // The epoch start clears the offset states; the layout gives them back.
        status = genKF_setupStateLayout(filterIdx, state, &s, config);
    }
    if (status != 0) {
        DA_clearFilterUsage(filterIdx, &epoch, &fd.usage);
    } else {
        // 7. Reference position.
        chooseReference(filterIdx, s, config, state, output, epochTime);
        if (solType == kSolTypePpp) pppReference(s, config, output, epochTime);

        // 8. Motion.
        if (s.kfInit == 0 || forcedGeometry) {
            s.moving = 1;
            s.staticEpochs = 0;
        } else {
            s.moving = genKF_positionIsAvailable(0.001, s.velocityEnu, solType) ? 1 : 0;
            s.staticEpochs = s.moving != 0 ? 0 : std::min<std::uint32_t>(s.staticEpochs + 1, 600);
        }

        // 9. Time update.
        zdKF_timeUpdate(solType, config, &s, &output->errorWord, work, epoch.commonFlag);

        // 10. Restart loop. The PPP troposphere of the epoch's start is the
        // centre of its least-squares constraint in every restart.
        const double tropoStart = s.troposphere;
        for (;;) {
            if (solType == kSolTypeSbas) {
                KEL_ASSERT(s_dbg, satNavData != nullptr && satNavData->sbas != nullptr,
                           "DO229 not available in satNavData");
                SBASRover_computeLongTermCorrections(satNavData, &s, &fd, epoch.sat, 0, config->sbasFlags);
            }
            s.receiverTime = s.time - s.clockBias / kSpeedOfLightMps;
            raiseElevationMask(config, *output, *state);
            status = preprocessAtPosition(filterIdx, rx, config, state, s, work->scratch);
            if (status != 0 && forcedGeometry && genKF_setupStateLayout(filterIdx, state, &s, config) == 0) {
                PreProcMeasCounts counts{};
                status = genKF_determineSolutionDimension(solType, fd, &s, s.dimensionWords,
                                                          (config->selFlags & kSelFlagRelaxGate) != 0,
                                                          &counts, SolutionDimensionMode::kForcedGeometry);
                if (status == 0)
                    status =
                        PreProc_computeAndValidateDOP(s.boot != 0, solType, s.dimensionWords, work->scratch,
                                                      true, &s.posDop, &s.velDop, &counts);
            }
            if (status != 0) break;
            if (solType == kSolTypeSbas) SBASRover_computeDeltaUDRE(satNavData, state, s.xyz, 0);
            if (s.kfInit != 0 && filterIdx == kGenKfBaseZd) {
                forcedGeometry = true;
                status = genKF_computeFilterDOP(filterIdx, state, &s, work->scratch, false,
                                                (config->selFlags & kSelFlagRelaxGate) != 0, s.dimensionWords,
                                                &fd);
                if (status != 0) break;
            }
            PppAmbiguitySet& ambiguities = aux->receiver[rx].pppAmb;
            if (forcedGeometry) {
                status = genKF_setupStateLayout(filterIdx, state, &s, config);
                if (status != 0) break;
                if (solType == kSolTypePpp)
                    pppAmbiguityCheck(epochTime, ambiguities, fd, s, *config, *aux, *state);
            }
            // 10.7 PPP float ambiguities: slots for new satellites, their
            // rows of the predicted covariance, the values into the signals.
            if (solType == kSolTypePpp) {
                genKF_assignAmbiguitySlots(&fd, &ambiguities, s.ambSlot, epochTime);
                if (s.kfInit != 0 && s.tropoIndex > 0)
                    pppAmbiguityRows(epochTime, ambiguities, fd, filterIdx, s, *config, *state,
                                     work->predicted);
                genKF_copyAmbiguityValues(&fd, &ambiguities, state->satFilterData);
            }
            KFDBG_printPosition(filterIdx, output->solution, *state);

            // 10.9 Ambiguity supervision of the PPP base fix.
            if (solType == kSolTypePpp && s.tropoIndex > 0)
                pppSupervision(epochTime, ambiguities, fd, s, *config, *state, work->predicted);

            // 10.10 Rover errors and the normal equations.
            const RoverErrorFn rover =
                solType >= 0 && solType < kRoverErrorEntries ? roverErrorTable[solType] : nullptr;
            if (rover == nullptr) {
                status = kZdStatusSingular;
                break;
            }
            std::int32_t rows = 0;
            status = rover(filterIdx, s.boot, satNavData, config, aux, &fd, state->measEpoch,
                           state->satFilterData, state->corrSource, &s.reference, &s, &s, work->design, 0, 0,
                           &rows, work->normal, work->rhs, state, work, &s, 0);
            if (status != 0) break;
            if (solType == kSolTypePpp) pppAmbiguityStates(s, fd, ambiguities, rows, work->predicted);
            const int n = s.nrStates;
            if (pppTroposphereConstrained(solType, s))
                work->rhs[s.tropoIndex] += kTroposphereStart * (tropoStart - s.troposphere);

            // 10.11 Inconsistent Doppler of a standing receiver.
            if ((solType == kSolTypeStandalone || solType == kSolTypeSbas || solType == kSolTypeDgps ||
                 solType == kSolTypeStandaloneAux1) &&
                s.kfInit != 0 && s.moving == 0 && genKF_checkDopplerConsistency(state, filterIdx)) {
                s.moving = 1;
                s.staticEpochs = 0;
                zdKF_timeUpdate(solType, config, &s, &output->errorWord, work, epoch.commonFlag);
                for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
                    if (m->dopplerUsed == 0 || m->row < 1 || m->satFilterSlot >= kPosFilterSatFilterSlots)
                        continue;
                    float& var = m->dopplerPost.var;
                    const double* row = state->satFilterData[m->satFilterSlot].filterGeometry[filterIdx].row;
                    const double los[3] = {row[1], row[2], row[3]};
                    MeasUp_deweightDoppler(los, var, kDopplerDeweight, true, *m, work->normal, work->rhs);
                    if (var > 0.0f) var *= static_cast<float>(kDopplerDeweight);
                }
            }

            // 10.12 Measurement passes.
            const std::uint8_t passBoot =
                solType == kSolTypeBaseFixed || solType == kSolTypeStaticFixed ? 0 : s.boot;
            for (int pass = 1;; ++pass) {
                NavMatrix_copySquare(n, work->normal, work->saved);
                constrain(work->saved, s, config, fd);
                if (s.dimensionWords[0] == kDimNone) {
                    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Invalid position solution type!");
                    status = kZdStatusSingular;
                    break;
                }
                if (!genKF_computeLSQGeodPosCov(s.dimensionWords[0], n, n, s.clockIndex, work->saved,
                                                work->large, solType) ||
                    !MeasUp_estimateStateCorrection(&s.kfInit, work->saved, work->predicted, work->scratch,
                                                    work->rhs, n, work->covariance, work->correction)) {
                    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "ZDfilt LSQ: singular AtWA. nbCode=%d / nbDop = %d ",
                              static_cast<int>(fd.usage.nrCode), static_cast<int>(fd.usage.nrDoppler));
                    status = kZdStatusSingular;
                    break;
                }
                ZdPassArgs args{
                    config,    passBoot,     s.lsqRestarts,    filterIdx,        state,   &s, work->normal,
                    work->rhs, work->design, work->covariance, work->correction, interval};
                if (solType == kSolTypePpp) {
                    args.ambiguities = &ambiguities;
                    args.ambOffset = s.tropoIndex > 0 ? s.tropoIndex : kZdNoState;
                }
                const ZdPassResult r = zdKF_measurementUpdatePass(args);
                status = r.status;
                if (r.kindsRemoved > 0) removedOutliers = true;
                if (r.kindsRemoved > 0 && status == 0) {
                    status = genKF_setupStateLayout(filterIdx, state, &s, config);
                    if (status == 0 && solType == kSolTypePpp)
                        pppAmbiguityCheck(epochTime, ambiguities, fd, s, *config, *aux, *state);
                    if (status == 0 && pass < kMaxPasses) continue;
                    if (status == 0) status = kZdStatusOutliers;
                }
                s.lastStatus = status;
                if (status == kZdStatusOutliers && r.kindsRemoved > 0 && s.boot != 0 && pass == kMaxPasses)
                    status = kZdStatusOk;
                if (status == kZdStatusOutliers && solType == kSolTypeStandalone && r.onlyDoppler) {
                    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "Only doppler outliers, ignore vel+clkdrift");
                    status = kZdStatusOk;
                }
                break;
            }
            if (status != 0) break;

            // 10.13 State update.
            if (!MeasUp_applyStateCorrection(solType, &s, work->correction, work->covariance, work->large,
                                             false)) {
                status = kZdStatusSingular;
                break;
            }
            // The position variances of the solution (east, north, up) for the
            // end checks; the PPP base fix keeps its own.
            if (solType != kSolTypePpp)
                for (int k = 0; k < 3; ++k) s.positionCov[k] = s.cov.posClock[zdCov_packed4(k, k)];
            // The ambiguity states follow the troposphere, one per row.
            if (solType == kSolTypePpp && s.tropoIndex > 0 && s.tropoIndex < n)
                genKF_accumulateAmbiguityValues(&fd, &ambiguities, s.ambSlot, state->satFilterData,
                                                &work->correction[s.tropoIndex + 1]);

            // 10.14 - 10.17 Convergence and restarts.
            const bool done = converged(s, fd);
            if (s.kfInit == 0 && s.boot != 0 && s.codeRedundancy < 1 && solType != kSolTypeStaticFixed &&
                config->integrityMonitoring != 0 && s.dimensionWords[0] == kDim3D)
                status = kZdStatusBootNoRedundancy;
            if (done) break;
            if (++s.lsqRestarts >= kMaxRestarts) {
                status = kZdStatusNoConvergence;
                break;
            }
            // 10.18 The next pass from the new position.
            for (SatFilterData& sd : state->satFilterData) {
                SatFilterGeometry& g = sd.filterGeometry[filterIdx];
                g.orbitValid = 0;
                g.losValid = 0;
                g.done = 0;
                g.epochTime = UNKNOWN_VALUE;
            }
            refreshCartesian(s);
        }
        if (status != 0) DA_clearFilterUsage(filterIdx, &epoch, &fd.usage);
    }

    // 11. End checks.
    if (solType == kSolTypeDgps && status == 0) {
        bool weak = false;
        for (int k = 0; k < 3; ++k)
            if (s.positionCov[k] > kDgpsVarianceLimit[k]) weak = true;
        if (weak) {
            if (config->solTypeEnabled[kSolTypeStandalone] != 0)
                s.fallbackToSA = 1;
            else
                status = kZdStatusIntegrity;
        }
    }
    genKF_velocityAboveLimit(&s);
    if (s.speedLimited != 0) status = kZdStatusSpeed;
    if (fd.usage.nrCode > 0 || fd.usage.nrDoppler > 0) {
        const std::int32_t redundancy = s.codeRedundancy + s.dopplerRedundancy;
        if (status == kZdStatusSingular || redundancy < 1) {
            s.overallModel = UNKNOWN_VALUE_F;
            s.overallThreshold = UNKNOWN_VALUE_F;
            s.overallPassed = 1;
        } else {
            FDE_evaluateOverallModelTest(solType == kSolTypeStaticFixed ? 1e8 : 1.0,
                                         fd.residualSums[kZdSumTotal], redundancy, config->omTable,
                                         &s.overallModel, &s.overallThreshold, &s.overallPassed);
            if (status == 0 && config->integrityMonitoring != 0 && s.overallPassed == 0)
                status = kZdStatusIntegrity;
        }
        // Too few supervised satellites just after a PPP base-fix event.
        const PosFilterPppTrailer& trailer = state->pppTrailer;
        const double sinceEvent = epochTime - trailer.eventTime;
        if (solType == kSolTypePpp && status == 0 && config->pppBaseFix != 0 &&
            sinceEvent >= -kBaseFixEventLead && sinceEvent <= kBaseFixEventSpan &&
            trailer.nrHeld < kMinSupervised)
            status = kZdStatusIntegrity;
    }
    if (status == 0 && removedOutliers)
        status = genKF_computeFilterDOP(filterIdx, state, &s, work->scratch, false,
                                        (config->selFlags & kSelFlagRelaxGate) != 0, s.dimensionWords, &fd);

    // 13. The result.
    s.status = status;
    std::int32_t result = status;
    if (status == 0) {
        if (s.boot != 0) {
            s.boot = 0;
        } else {
            clockJumpTest(s, epoch, interval);
            if (config->integrityMonitoring != 0) result = s.status;
        }
        if (s.kfInit == 0 && s.dimensionWords[0] == kDim3D && config->dynamicsLevel != 0) s.kfInit = 1;
    }

    // 14. Output values of a successful epoch.
    if (status == 0) {
        if (filterIdx == kGenKfBaseZd && (solType == kSolTypeBaseFixed || solType == kSolTypeBaseStandalone))
            zdKF_computePRCset(filterIdx, state, s.systemOffset, s.clockBias);
        if (s.dimensionWords[0] == kDim3D && solType != kSolTypeBaseFixed && solType != kSolTypeStaticFixed) {
            protectionLevels(s, *config, work);
        } else {
            s.hpl = UNKNOWN_VALUE_F;
            s.vpl = UNKNOWN_VALUE_F;
        }
        zdKF_storeReference(&s);
        if (solType == kSolTypePpp) zdKF_tideCorrectedPosition(&s);
    } else {
        // 15. A failed epoch.
        s.failValues[0] = s.failValues[1] = UNKNOWN_VALUE_F;
        s.hpl = s.vpl = UNKNOWN_VALUE_F;
        if (solType == kSolTypeBaseFixed && status == kZdStatusOutliers) s.kfInit = 0;
        if (s.baseFixActive != 0 && s.baseFixType == kBaseFixUser) s.baseFixActive = 0;
        if (solType == kSolTypeBaseFixed && s.kfInit != 0 && epoch.clockJumpFlag != 0) {
            s.kfInit = 0;
            s.clockDrift = 0.0;
        }
        // The kept reference block lies behind this epoch, and the next epoch
        // propagates it over one interval only: a moving receiver restarts by
        // least squares from it instead.
        if (s.kfInit != 0 && s.moving != 0 && solType != kSolTypePpp) s.kfInit = 0;
    }
    if (filterIdx == kGenKfMainZd && solType >= 0 && solType < kPosFilterSolTypeCount)
        output->statusBySolType[solType] = config->solTypeEnabled[solType] != 0 ? status : kZdStatusDisabled;
    s.carrierUsable = 0;
    KFDBG_printPosition(filterIdx, output->solution, *state);
    return result;
}
