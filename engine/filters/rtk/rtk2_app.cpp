// Per-epoch driver of the RTK2 filters (see rtk2_app.h).
#include "engine/filters/rtk/rtk2_app.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_init.h"
#include "engine/filters/common/estimate.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/qa/qa_filter.h"
#include "engine/filters/qa/qa_statistics.h"
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"
#include "engine/filters/rtk/rtk2_meas_filter.h"
#include "engine/filters/rtk/rtk2_noise_model.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk2_sat_geometry.h"
#include "engine/filters/rtk/rtk2_state_set.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/models/vireo_integration.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"
#include "engine/settings/expert_options.h"
#include "engine/settings/post_proc.h"

using namespace Kel::Nav;

namespace {

dbg_module_t s_dbg = {"rtk2app", "rtk2app", -1};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kIonoLow = 0;
constexpr std::int32_t kIonoModerate = 1;
// Fixed-only gate: between fix attempts a fixed-only filter runs only on the
// grid of its last attempt.
constexpr double kFixedOnlyWindow = 2.001;         // s after the last fix attempt the gate holds
constexpr double kFixedOnlyGrid = 0.5;             // s, grid of the last fix attempt
constexpr double kFixedOnlyGridShift = 0.001;      // s added to the distance before it is reduced to the grid
constexpr double kFixedOnlyGridTolerance = 0.002;  // s, largest remainder that is on the grid

const ShapeParams* shapeOf(const RtkState& s) {
    return s.shapeParams.nrBlockKinds > 0 ? &s.shapeParams : nullptr;
}

// The per-filter choices of computePosition.
struct FilterChoice {
    RtkState* state;
    KelMatrix* F;
    KelMatrix* P2;
    std::uint8_t floatOnlyBit;
    std::uint8_t fixedOnlyBit;
    int fullResetRequest;
    int ambResetRequest;
    int normIdx;
};

// The two DD filters: their state, covariance work matrix and LIGHT-mode
// second matrix (used only when the state is in LIGHT mode), mode bits,
// request bytes, norm thresholds and the ZD filters they difference.
struct FilterRow {
    int filterIdx;
    RtkState PosFilterWorkArea::*state;
    KelMatrix PosFilterWorkArea::*F;
    KelMatrix PosFilterWorkArea::*P2;
    std::uint8_t floatOnlyBit;
    std::uint8_t fixedOnlyBit;
    int fullResetRequest;
    int ambResetRequest;
    int normIdx;
    std::int32_t roverFilterIdx;
    std::int32_t baseFilterIdx;
};

constexpr FilterRow kFilterRows[] = {
    {kGenKfMainDd, &PosFilterWorkArea::rtkMain, &PosFilterWorkArea::covarianceMain,
     &PosFilterWorkArea::lightMatrixMain, kModeRtkFloatOnly, kModeRtkFixedOnly, kRtk2MainFullResetRequest,
     kRtk2MainAmbResetRequest, 0, 2, 0},
    {kGenKfAux1Dd, &PosFilterWorkArea::rtkAux1, &PosFilterWorkArea::covarianceAux1, nullptr,
     kModeAttitudeFloatOnly, kModeAttitudeFixedOnly, kRtk2Aux1FullResetRequest, kRtk2Aux1AmbResetRequest, 1,
     5, 1},
};

bool chooseFilter(int filterIdx, PosFilterWorkArea& work, FilterChoice* c) {
    for (const FilterRow& row : kFilterRows) {
        if (row.filterIdx != filterIdx) continue;
        c->state = &(work.*row.state);
        c->F = &(work.*row.F);
        c->P2 = row.P2 != nullptr && c->state->rtk2Mode == kRtkModeLight ? &(work.*row.P2) : nullptr;
        c->floatOnlyBit = row.floatOnlyBit;
        c->fixedOnlyBit = row.fixedOnlyBit;
        c->fullResetRequest = row.fullResetRequest;
        c->ambResetRequest = row.ambResetRequest;
        c->normIdx = row.normIdx;
        c->state->roverFilterIdx = row.roverFilterIdx;
        c->state->baseFilterIdx = row.baseFilterIdx;
        return true;
    }
    return false;
}

void storeStatus(PosFilterOutput& output, const PosFilterState& pf, int filterIdx, std::int32_t status) {
    const std::int32_t solType = pf.filterData[filterIdx].solType;
    if (solType >= 0 && solType < kPosFilterSolTypeCount) output.statusBySolType[solType] = status;
}

std::uint8_t signalSlotOf(std::uint8_t constellation, std::uint8_t signal) {
    return rtkStateFirstSignalOfConstellation(constellation) == signal ? 0 : 1;
}

// The epoch's backup state: its record and buffers from arena 0.
class BackupState {
public:
    BackupState(int filterIdx, const RtkState& s) {
        block_ = rtk2ToolsAlloc(static_cast<std::uint32_t>(sizeof(RtkState)));
        if (block_ == nullptr) return;
        state_ = new (block_) RtkState;
        rtk2AppInit(s.rtk2Mode, filterIdx == kGenKfMainDd, *state_);
        if (state_->valueBuf == nullptr) {
            rtkStateFreeBuffers(*state_);
            rtk2ToolsFree(block_);
            block_ = nullptr;
            state_ = nullptr;
            return;
        }
        rtkStateCopy(*state_, s);
    }
    ~BackupState() { release(); }
    BackupState(const BackupState&) = delete;
    BackupState& operator=(const BackupState&) = delete;
    void release() {
        if (state_ == nullptr) return;
        rtkStateFreeBuffers(*state_);
        rtk2ToolsFree(block_);
        state_ = nullptr;
        block_ = nullptr;
    }
    RtkState* get() const { return state_; }

private:
    void* block_ = nullptr;
    RtkState* state_ = nullptr;
};

// Ages recentSats out.
void ageRecentSats(RtkState& s, double t, double limit) {
    for (RtkRecentSat& r : s.recentSats)
        if (r.svid != kNoSvid && r.time == 0.0) {
            r.svid = kNoSvid;
            r.time = UNKNOWN_VALUE;
        }
    int oldest = -1;
    for (int i = 0; i < kRtkRecentSats; ++i) {
        const RtkRecentSat& r = s.recentSats[i];
        if (r.svid == kNoSvid || std::fabs(t - r.time) <= limit) continue;
        if (oldest < 0 || r.time < s.recentSats[oldest].time) oldest = i;
    }
    if (oldest >= 0) {
        s.recentSats[oldest].svid = kNoSvid;
        s.recentSats[oldest].time = UNKNOWN_VALUE;
    }
}

// The DOP step reads each satellite's geometry row of the filter; the RTK
// geometry keeps it with the rover end's ephemeris.
void copyGeometryRows(PosFilterState& pf, int filterIdx) {
    for (FilterMeas* m = pf.filterData[filterIdx].measHead; m != nullptr; m = m->next) {
        if (m->satFilterSlot >= kPosFilterSatFilterSlots || m->ephSlot >= kPosFilterEphSlots) continue;
        SatFilterData& d = pf.satFilterData[m->satFilterSlot];
        const PreProcGeometry& g = d.geometry[m->ephSlot].record[filterIdx];
        for (int k = 0; k < 5; ++k) d.filterGeometry[filterIdx].row[k] = g.row[k];
    }
}

Rtk2ResidualSet residualSet(Rtk2UpdateWork& w) {
    Rtk2ResidualSet set{};
    estimateInit(&w.residuals, &w.residualVarDiag, &w.residualU, w.residualSkip, &set.residual);
    set.bothFixed = w.bothFixed;
    set.fixedOwn = w.fixedOwn;
    set.wlFixed = w.wlFixed;
    set.wValue = w.wValue;
    set.mdbValue = w.mdbValue;
    set.wLimit = w.wLimit;
    set.usable = w.usable;
    set.excludedCode = kNoSvid;
    set.excludedPhase = kNoSvid;
    return set;
}

Rtk2CovRecord covRecordOf(const PosFilterSolution& sol) {
    // Packed 12-state upper triangle: states 1, 0, 2 are east, north, up.
    Rtk2CovRecord r{};
    const double* p = sol.cov.posClock;  // east, north, up, clock: 00 01 02 03 11 12 13 22 23 33
    r.value[0] = p[4];
    r.value[1] = p[1];
    r.value[2] = p[5];
    r.value[12] = p[0];
    r.value[13] = p[2];
    r.value[23] = p[7];
    return r;
}

void rotateVelocity(const double llh[3], const double enu[3], double xyz[3]) {
    GT_LocalFrame frame;
    GT_computeLocalFrame(llh[0], llh[1], &frame);
    GT_rotateEnuToXyz(&frame, enu, xyz);
}

}  // namespace

// ---------------------------------------------------------------------------
// Work record

bool rtk2AllocUpdateWork(const RtkState& s, Rtk2UpdateWork* w) {
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    const int m = s.nrAmbStates;
    const int n = s.nrStates;
    w->m = m;
    bool refused = false;
    const auto take = [&](std::uint32_t bytes) -> void* {
        void* p = refused ? nullptr : rtk2ToolsAlloc(bytes == 0 ? 4 : bytes);
        if (p != nullptr)
            w->blocks[w->nrBlocks++] = p;
        else
            refused = true;
        return p;
    };
    const auto floats = [&](int count) {
        return static_cast<float*>(take(static_cast<std::uint32_t>(count) * sizeof(float)));
    };
    const auto bytes = [&](int count) {
        return static_cast<std::uint8_t*>(take(static_cast<std::uint32_t>(count)));
    };
    float* h = floats(n * m);
    float* y = floats(m);
    float* mark = floats(m);
    float* r = floats(m * m);
    w->skip = static_cast<int*>(take(static_cast<std::uint32_t>(m + kSkipExtra) * sizeof(int)));
    float* res = floats(m);
    float* resVar = floats(m);
    float* resU = floats(m * m);
    w->residualSkip = static_cast<int*>(take(static_cast<std::uint32_t>(m + kSkipExtra) * sizeof(int)));
    std::uint8_t* marks = bytes(3 * m);
    float* tests = floats(3 * m);
    w->usable = bytes(m);
    if (refused) {
        rtk2FreeUpdateWork(w);
        return false;
    }
    matrixInit(&w->H, kMatrixGeneral, n, m, h);
    matrixSetTransposed(&w->H, 1);
    vectorInit(&w->y, kVectorPlain, m, y);
    vectorInit(&w->mark, kVectorPlain, m, mark);
    matrixInit(&w->R, kMatrixGeneral, m, m, r);
    vectorInit(&w->residuals, kVectorPlain, m, res);
    vectorInit(&w->residualVarDiag, kVectorPlain, m, resVar);
    matrixInit(&w->residualU, kMatrixUnitUpper, m, m, resU);
    w->bothFixed = marks;
    w->fixedOwn = marks + m;
    w->wlFixed = marks + 2 * m;
    vectorInit(&w->wValue, kVectorPlain, m, tests);
    vectorInit(&w->mdbValue, kVectorPlain, m, tests + m);
    vectorInit(&w->wLimit, kVectorPlain, m, tests + 2 * m);
    std::memset(w->usable, 1, static_cast<std::size_t>(m));
    w->worstCode = kNoSvid;
    w->worstPhase = kNoSvid;
    return true;
}

void rtk2FreeUpdateWork(Rtk2UpdateWork* w) {
    while (w->nrBlocks > 0) rtk2ToolsFree(w->blocks[--w->nrBlocks]);
}

// ---------------------------------------------------------------------------
// Small helpers

void rtk2RememberSat(RtkRecentSat* list, std::uint8_t svid, double time) {
    for (int i = 0; i < kRtkRecentSats; ++i)
        if (list[i].svid == kNoSvid || list[i].svid == svid) {
            list[i].svid = svid;
            list[i].time = time;
            return;
        }
    int latest = 0;
    for (int i = 1; i < kRtkRecentSats; ++i)
        if (list[i].time > list[latest].time) latest = i;
    list[latest].svid = svid;
    list[latest].time = time;
}

void rtk2RememberRaimSats(RtkState& s, const Rtk2UpdateWork& w, const PosFilterState& pf, int filterIdx,
                          bool codePass, bool phasePass, bool fixedEnough, double time) {
    if (!codePass) {
        if (fixedEnough) {
            for (const FilterMeas* m = pf.filterData[filterIdx].measHead; m != nullptr; m = m->next) {
                const int row = rtkStateGetAmbVecIndex1(s, m->constellation, m->svid,
                                                        static_cast<std::uint8_t>(m->sigType));
                if (row >= 0 && row < w.m && w.usable[row] == 0) rtk2RememberSat(s.recentSats, m->svid, time);
            }
        } else if (w.worstCode != kNoSvid) {
            rtk2RememberSat(s.recentSats, w.worstCode, time);
        }
    }
    if (!phasePass && w.worstPhase != kNoSvid) rtk2RememberSat(s.recentSats, w.worstPhase, 0.0);
}

std::int32_t rtk2UpdateBaselineLength(RtkState& s, const PosFilterOutput& output) {
    if (s.baseFilterIdx >= 0 && s.baseFilterIdx < kPosFilterFilterCount &&
        output.solution[s.baseFilterIdx].statusFirst == 0) {
        const Xyz a(s.roverXyz[0], s.roverXyz[1], s.roverXyz[2]);
        const Xyz b(s.baseXyz[0], s.baseXyz[1], s.baseXyz[2]);
        GT_computeDistance(&a, &b, &s.baselineLength);
    }
    return s.baselineLength == 0.0 ? kRtk2StatusNoBase : kRtk2StatusOk;
}

void rtk2CountDualFreqSats(const RtkState& s, const PosFilterState& pf, int filterIdx,
                           std::int32_t dual[kRtkGroups], std::int32_t fixed[kRtkGroups]) {
    std::fill(dual, dual + kRtkGroups, 0);
    std::fill(fixed, fixed + kRtkGroups, 0);
    std::uint8_t seen[256] = {};
    for (FilterMeas* m = pf.filterData[filterIdx].measHead; m != nullptr; m = m->next) {
        if (seen[m->svid] != 0) continue;
        FilterMeas* partner = rtk2ToolsNextMeasOfSat(m);
        if (partner == nullptr) continue;
        seen[m->svid] = 1;
        const int group = genericStateGetGroup(&s.genState, m->constellation);
        if (group < 0 || group >= kRtkGroups) continue;
        ++dual[group];
        const auto sig1 = static_cast<std::uint8_t>(m->sigType);
        const auto sig2 = static_cast<std::uint8_t>(partner->sigType);
        const int a = rtkStateGetAmbIndex(s, m->constellation, m->svid, sig1);
        const int b = rtkStateGetAmbIndex(s, m->constellation, m->svid, sig2);
        if (a < 0 || b < 0) continue;
        const int band = kSigToBandTable[sig1];
        if (band >= 0 && band < kRtkCarrierBands && s.refSat[band].svid == m->svid) continue;
        if (s.ambFixedFlag[a - s.startAmb2] != 0 && s.ambFixedFlag[b - s.startAmb2] != 0) ++fixed[group];
    }
}

double rtk2GetFilterClockOffset(const PosFilterOutput& output, const PosFilterState& pf, int filterIdx,
                                int constellation) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount || constellation < 0 ||
        constellation >= kFilterConstellations || constellation >= kPosFilterOffsetIndices)
        return UNKNOWN_VALUE;
    if (pf.filterData[filterIdx].usage.codeSatsPerConst[constellation] == 0) return UNKNOWN_VALUE;
    return output.solution[filterIdx].systemOffset[constellation];
}

void rtk2PredictPosition(RtkState& s, float dt, const PosFilterSolution& rover,
                         const PosFilterSolution& base) {
    double va[3] = {0.0, 0.0, 0.0};
    double vb[3] = {0.0, 0.0, 0.0};
    if (rover.moving != 0) {
        rotateVelocity(rover.reference.refLlh, rover.reference.velocityEnu, va);
        rotateVelocity(rover.llh, rover.velocityEnu, vb);
    }
    if (base.moving != 0) {
        double ba[3], bb[3];
        rotateVelocity(base.reference.refLlh, base.reference.velocityEnu, ba);
        rotateVelocity(base.llh, base.velocityEnu, bb);
        for (int k = 0; k < 3; ++k) {
            va[k] -= ba[k];
            vb[k] -= bb[k];
        }
    }
    const double t = static_cast<double>(dt);
    for (int k = 0; k < 3; ++k) {
        float& x = s.estimate.value.data[s.posIdx[k]];
        x = static_cast<float>(static_cast<double>(x) + t * (va[k] + vb[k]) / 2.0);
    }
}

void rtk2InitFromRover(RtkState& s, const PosFilterOutput& output, const PosFilterSolution& rover,
                       const RefSysRecord& refSys, double time) {
    GT_LocalFrame frame;
    GT_computeLocalFrame(rover.llh[0], rover.llh[1], &frame);
    const Llh llh(rover.llh[0], rover.llh[1], rover.llh[2]);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    PostProc_applyDatum(static_cast<std::uint16_t>(output.datumCode),
                        static_cast<std::uint16_t>(output.mappedDatumCode), &refSys.userDatum, time, &xyz);
    float values[kRtkStateSlots] = {};
    float variances[kRtkStateSlots] = {};
    for (int k = 0; k < 3; ++k) {
        variances[s.posIdx[k]] = 1000.0f;
        variances[s.velIdx[k]] = 0.0f;
    }
    const int feb1 = rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L1CA);
    const int feb2 = rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L2CA);
    if (feb1 >= 0) variances[feb1] = 2e-4f;
    if (feb2 >= 0) variances[feb2] = 5e-6f;
    const bool keepClock = s.initialised != 0 && s.pendingResetKeepFEB != 0;
    const float clock = s.auxClockOffset;
    const double roverXyz[3] = {xyz.x, xyz.y, xyz.z};
    rtkStateInitFromPosition(s, roverXyz, values, variances);
    s.auxClockOffset = keepClock ? clock : static_cast<float>(UNKNOWN_VALUE);
}

// ---------------------------------------------------------------------------
// Set-up

void computeVRSBase(int filterIdx, const PosFilterConfig& config, PosFilterState& pf, RtkState& s) {
    if (filterIdx != kGenKfMainDd) {
        s.vrs = 0;
        return;
    }
    const BaseStation* base = pf.activeBase();
    if (base == nullptr) {
        KEL_ASSERT(s_dbg, false, "diffCorrBase is NULL");
        s.vrs = 0;
        return;
    }
    s.vrs = pf.filterData[filterIdx].basePosFromStation == 0 &&
                    (config.networkRtkType == 1 || base->nonPhysicalStation != 0)
                ? 1
                : 0;
}

// The base-type setting (the GLONASS code-phase-bias mode of the correction
// settings, 1 to 4) overrides the base record's correction-source type word
// with the receiver-type code of that bias model; other values leave it.
void overrideSourceType(const PosFilterOutput& output, BaseStation* base) {
    constexpr std::int32_t kSourceTypeOfBaseType[] = {11, 9, 4, 3};
    if (output.diffCorr == nullptr) return;
    const std::int32_t setting = output.diffCorr->settings.codePhaseBiasMode;
    if (setting >= 1 && setting <= 4) base->corrSourceType = kSourceTypeOfBaseType[setting - 1];
}

std::int32_t filterInit(int filterIdx, PosFilterConfig& config, PosFilterOutput& output, PosFilterState& pf,
                        RtkState& s, double time, float* dt, bool* predict, bool* baseOk) {
    std::int32_t status = kRtk2StatusOk;
    *baseOk = true;
    PosFilterSolution& baseZd = output.solution[0];
    if (filterIdx == kGenKfMainDd) {
        BaseStation* base = pf.activeBase();
        if (base == nullptr) {
            status = kRtk2StatusNoDiffCorr;
            *baseOk = false;
        } else {
            overrideSourceType(output, base);
            const std::int32_t type = base->corrSourceType;
            // The tag follows the type also when this reset clears initialised;
            // otherwise a changed type would reset every second epoch.
            const bool initialised = s.initialised != 0;
            if (initialised && (baseZd.baseChanged != 0 || type != s.baseStationTag)) {
                rtkStateResetFilter(s, filterIdx, kResetReasonBaseStationChange, false, time, true);
                output.solution[filterIdx].resetPending = 1;
            }
            baseZd.baseChanged = 0;
            if (initialised) s.baseStationTag = type;
        }
    }
    // The difference in double: at 1.4e9 s a float subtraction steps by 128 s.
    double step = 0.0;
    if (s.initialised != 0 && s.lastUpdateTime > 0.0) {
        step = time - s.lastUpdateTime;
        if (std::fabs(step) > kRtk2UpdateTimeout) {
            rtkStateResetFilter(s, filterIdx, kResetReasonTimeout, true, time, true);
            output.solution[filterIdx].resetPending = 1;
            step = 0.0;
        } else if (s.lastPredictTime > s.lastUpdateTime) {
            step = time - s.lastPredictTime;
        }
    }
    *dt = static_cast<float>(step);
    s.epochTime = time;
    *predict = std::fabs(*dt) > 0.0f;
    FilterData& fd = pf.filterData[filterIdx];
    fd.basePosFromStation = 0;
    bool fromStation = false;
    if (s.baseFilterIdx == 0 && baseZd.dgpsBaseMode == 1 && pf.activeBase() != nullptr) {
        fd.basePosFromStation = 1;
        fromStation = genKF_computeBasePosition(s.epochTime, &baseZd, pf.activeBase(), s.baseLlh, s.baseXyz);
    }
    if (!fromStation) {
        const PosFilterSolution& b = output.solution[s.baseFilterIdx];
        for (int k = 0; k < 3; ++k) s.baseLlh[k] = b.llh[k];
        GT_LocalFrame frame;
        GT_computeLocalFrame(s.baseLlh[0], s.baseLlh[1], &frame);
        const Llh llh(s.baseLlh[0], s.baseLlh[1], s.baseLlh[2]);
        Xyz xyz;
        GT_convertLlhToXyz(&frame, &llh, &xyz);
        s.baseXyz[0] = xyz.x, s.baseXyz[1] = xyz.y, s.baseXyz[2] = xyz.z;
    }
    if (*baseOk && !*predict) {
        rtk2InitFromRover(s, output, output.solution[s.roverFilterIdx], config.refSys, time);
        if (filterIdx == kGenKfMainDd && s.nrFEBStates > 0)
            initFromNVRAM(s, filterIdx, &pf.corrSource[kCorrSourceBase]);
    }
    if (*predict)
        for (int k = 0; k < 3; ++k) s.roverXyz[k] = s.baseXyz[k] + s.baseline[k];
    if (std::fabs(*dt) > 1.001f) s.floatSinceFixQuality = 0.0;
    const PosFilterSolution& b = output.solution[s.baseFilterIdx];
    const int epochRx = filterIdx == kGenKfMainDd ? 1 : 0;
    const double epochTime = pf.measEpoch[epochRx].timing.time;
    if (!(b.statusFirst == 0 && b.solType != kPosFilterNoSolType &&
          pf.filterData[s.baseFilterIdx].solType != kPosFilterNoSolType &&
          std::fabs(b.time - epochTime) <= 0.0001))
        *baseOk = false;
    rtk2PrintFilterInit(s, filterIdx, *dt, *predict, *baseOk);
    return status;
}

// ---------------------------------------------------------------------------
// Time update

bool predictionStep(KelMatrix* F, KelMatrix* P2, RtkState& s, double time, float absDt,
                    const PosFilterConfig& config, const PosFilterSolution& rover,
                    const PosFilterSolution& base, std::int32_t baseMode, const ExtSensorContext* sensor,
                    bool* sensorUsed) {
    *sensorUsed = false;
    const bool valid =
        rover.statusFirst == 0 && rover.lastStatus == 0 && base.statusFirst == 0 && base.lastStatus == 0;
    const int nd = s.nrDynStates;
    const int nq = s.nrNonAmbStates + s.nrAmb1SatStates;
    ArenaBlockHolder dynBlock(static_cast<std::uint32_t>(nd * nd) * sizeof(float));
    ArenaBlockHolder qBlock(static_cast<std::uint32_t>(nq * (nq + 2)) * sizeof(float));
    ArenaBlockHolder skipBlock(static_cast<std::uint32_t>(nq + kSkipExtra) * sizeof(int));
    if (!dynBlock || !qBlock || !skipBlock) return false;
    float* q = static_cast<float*>(qBlock.get());
    KelVector value{}, d{};
    KelMatrix u{}, dyn{};
    vectorInit(&value, kVectorPlain, nq, q);
    vectorInit(&d, kVectorPlain, nq, q + nq);
    matrixInit(&u, kMatrixGeneral, nq, nq, q + 2 * nq);
    matrixInit(&dyn, kMatrixGeneral, nd, nd, static_cast<float*>(dynBlock.get()));
    std::fill(value.data, value.data + nq, 0.0f);
    auto* skip = static_cast<int*>(skipBlock.get());
    Estimate Qw{};
    estimateInit(&value, &d, &u, skip, &Qw);
    computeProcessNoise(s, P2, &Qw, absDt, config, baseMode);

    double sensorDelta[3] = {0.0, 0.0, 0.0};
    if (config.sensorMode == 2 && s.baseFilterIdx == 0 && sensor != nullptr) {
        VIREODeltaResult r{}, second{};
        PreProc_integrateVIREOData(time - absDt, time, sensor, &r, &second);
        if (r.sumDeltaValid != 0 && r.sumCovValid != 0 && r.sumCov[0] + r.sumCov[3] + r.sumCov[5] < 0.03) {
            const int idx[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    matrixAt(&u, s.posIdx[i], s.posIdx[k]) = static_cast<float>(9.0 * r.sumCov[idx[i][k]]);
            for (int i = 0; i < 3; ++i) d.data[s.posIdx[i]] = static_cast<float>(9.0 * r.sumCov[idx[i][i]]);
            for (int k = 0; k < 3; ++k) sensorDelta[k] = r.sumDelta[k];
            *sensorUsed = true;
        }
    }
    if (!*sensorUsed && valid && absDt < 2.99f) {
        const bool roverSwitch = rover.moving != rover.movingCopy;
        const bool baseSwitch = baseMode == 1 && base.moving != base.movingCopy;
        if (roverSwitch || baseSwitch) {
            noiseModelComputeQw(s, &Qw, absDt, config, 0, baseMode);
        } else {
            computeDynamicProcessNoise(s, &dyn, covRecordOf(rover), covRecordOf(rover), covRecordOf(base),
                                       covRecordOf(base), absDt);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) {
                    const float v = matrixAt(&dyn, s.posIdx[i], s.posIdx[k]);
                    matrixAt(&u, s.posIdx[i], s.posIdx[k]) += v;
                    if (i == k) d.data[s.posIdx[i]] += v;
                }
        }
    }
    // Skip array from D, then U D U^T of the process noise.
    int used = 0;
    skipBackFromVector(&d, skip, &used);
    matrixAttachSkipVectors(&u, skip, skip);
    vectorAttachSkipVector(&d, skip);
    matrixUDLDecomposition(&u, &d);
    matrixAttachSkipVectors(&u, s.skipNonAmb2, s.skipNonAmb2);
    vectorAttachSkipVector(&d, s.skipNonAmb2);
    vectorAttachSkipVector(&value, s.skipNonAmb2);
    Qw.skipBack = s.skipNonAmb2;

    if (*sensorUsed) {
        for (int k = 0; k < 3; ++k) s.estimate.value.data[s.posIdx[k]] = static_cast<float>(sensorDelta[k]);
    } else if (valid && absDt < 2.99f) {
        rtk2PredictPosition(s, absDt, rover, base);
    }
    const bool ok = kalmanPredict_udcov(&s.estimate, &Qw, F, P2, shapeOf(s));
    if (!ok) return false;
    printPredictionStepRTK2Light(s);
    rtkStateApplyPositionCorrection(s);
    return true;
}

// ---------------------------------------------------------------------------
// Measurement update

void rtk2StoreInnovations(PosFilterState& pf, int filterIdx, const RtkState& s, const KelVector& y) {
    for (FilterMeas* m = pf.filterData[filterIdx].measHead; m != nullptr; m = m->next) {
        m->codeRes.valid = 0;
        m->phaseRes.valid = 0;
        m->dopplerRes.valid = 0;
        const auto sig = static_cast<std::uint8_t>(m->sigType);
        const int c = rtkStateGetAmbVecIndex1(s, m->constellation, m->svid, sig);
        const int p = rtkStateGetAmbVecIndex2(s, m->constellation, m->svid, sig);
        if (m->codeUsed != 0 && c >= 0 && c < y.length) {
            m->codeRes.valid = 1;
            m->codeRes.residual = rtk2ToolsFloatToDouble(y.data[c]);
        }
        if (m->phaseUsed != 0 && p >= 0 && p < y.length) {
            m->phaseRes.valid = 1;
            m->phaseRes.residual = rtk2ToolsFloatToDouble(y.data[p]);
        }
    }
}

void rtk2StoreResiduals(PosFilterState& pf, int filterIdx, const RtkState& s, const KelVector& v,
                        const KelVector& var) {
    FilterData& fd = pf.filterData[filterIdx];
    fd.residualSums[0] = 0.0;
    fd.residualSums[1] = 0.0;
    fd.residualSums[2] = UNKNOWN_VALUE;
    fd.residualSums[3] = UNKNOWN_VALUE;
    for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        const auto sig = static_cast<std::uint8_t>(m->sigType);
        const int c = rtkStateGetAmbVecIndex1(s, m->constellation, m->svid, sig);
        const int p = rtkStateGetAmbVecIndex2(s, m->constellation, m->svid, sig);
        const auto store = [&](int row, std::uint8_t usedFlag, MeasResidual& r, double& sum) {
            if (usedFlag != 0 && row >= 0 && row < v.length && std::isfinite(var.data[row])) {
                r.valid = 1;
                r.residual = rtk2ToolsFloatToDouble(v.data[row]);
                sum += r.residual * r.residual;
            } else {
                r.valid = 0;
            }
        };
        store(c, m->codeUsed, m->codeRes, fd.residualSums[0]);
        store(p, m->phaseUsed, m->phaseRes, fd.residualSums[1]);
    }
}

void rtk2ComputeResiduals(Rtk2UpdateWork& w, RtkState& s, PosFilterState& pf, int filterIdx,
                          bool withVariances) {
    const int m = w.m;
    matrixZero(&w.H);
    computeDesignMatrix(pf, filterIdx, s.roverXyz, s, true, &w.H);
    matrixAttachSkipVectors(&w.H, s.skipAll, w.skip);
    std::memcpy(w.residualSkip, w.skip, static_cast<std::size_t>(m + kSkipExtra) * sizeof(int));
    std::memcpy(w.residuals.data, w.y.data, static_cast<std::size_t>(m) * sizeof(float));
    if (withVariances) {
        std::memcpy(w.residualVarDiag.data, w.mark.data, static_cast<std::size_t>(m) * sizeof(float));
        std::memcpy(w.residualU.data, w.R.data,
                    static_cast<std::size_t>(m) * static_cast<std::size_t>(m) * sizeof(float));
        w.residualU.type = w.R.type;
        w.residualU.transposed = w.R.transposed;
        // Rows without a double difference hold +inf in D; the diagonal
        // reconstruction runs over every row, so they must add nothing.
        for (int i = 0; i < m; ++i)
            if (!skipIsUsed(w.residualSkip[i + 1])) w.residualVarDiag.data[i] = 0.0f;
    }
    Estimate meas{};
    estimateInit(&w.residuals, &w.residualVarDiag, &w.residualU, w.residualSkip, &meas);
    const int nAmb = s.nrAmb2;
    skipBackRestore(s.skipAll + 1, s.ambFixedFlag, true, nAmb, s.startAmb2);
    kalmanResidualCov_udcov(&s.estimate, &meas, &w.H, shapeOf(s), withVariances);
    skipBackRemove(s.skipAll + 1, s.ambFixedFlag, true, nAmb, s.startAmb2);
    if (withVariances)
        std::memcpy(s.residualVar.data, w.residualVarDiag.data,
                    static_cast<std::size_t>(std::min(m, s.residualVar.length)) * sizeof(float));
    else
        std::memcpy(w.residualVarDiag.data, s.residualVar.data,
                    static_cast<std::size_t>(std::min(m, s.residualVar.length)) * sizeof(float));
}

bool updateStep(Rtk2UpdateWork& w, PosFilterOutput& output, PosFilterState& pf, PosFilterAux& aux,
                double time, const PosFilterConfig& config, int filterIdx, RtkState& s, float dt,
                bool statesChanged, bool* updated, double* elapsed, bool* ok) {
    *ok = true;
    const PosFilterSolution& rover = output.solution[s.roverFilterIdx];
    const PosFilterSolution& base = output.solution[s.baseFilterIdx];
    Rtk2EndClock rc{rover.receiverTime, rover.clockBias,
                    rtk2GetFilterClockOffset(output, pf, s.roverFilterIdx, CONSTELLATION_GLONASS),
                    rtk2GetFilterClockOffset(output, pf, s.roverFilterIdx, CONSTELLATION_BEIDOU),
                    rtk2GetFilterClockOffset(output, pf, s.roverFilterIdx, CONSTELLATION_GALILEO)};
    Rtk2EndClock bc{base.receiverTime, base.clockBias,
                    rtk2GetFilterClockOffset(output, pf, s.baseFilterIdx, CONSTELLATION_GLONASS),
                    rtk2GetFilterClockOffset(output, pf, s.baseFilterIdx, CONSTELLATION_BEIDOU),
                    rtk2GetFilterClockOffset(output, pf, s.baseFilterIdx, CONSTELLATION_GALILEO)};
    if (filterIdx == kGenKfAux1Dd) {
        const double d = bc.clockBias - rc.clockBias;
        if (s.auxClockOffset > static_cast<float>(UNKNOWN_VALUE)) {
            const double k = s.auxClockOffset;
            if (s.lowNoisePhase == 0) {
                bc.clockBias = rc.clockBias + k;
            } else if (std::fabs(d - k) > 1.0) {
                s.auxClockOffset = static_cast<float>(d);
                rtkStateRequestReset(s, kResetReasonFebCalibration, false, true);
            }
        } else if (s.lowNoisePhase != 0) {
            s.auxClockOffset = static_cast<float>(d);
        }
    }
    markFixedMeasurements(pf, filterIdx, s, w.bothFixed, w.fixedOwn, w.wlFixed);
    *updated = true;

    const int m = w.m;
    std::fill(w.y.data, w.y.data + m, 0.0f);
    std::fill(w.mark.data, w.mark.data + m, kInf);
    Rtk2MeasRecord meas{w.y, w.mark};
    const Llh roverLlh(s.roverLlh[0], s.roverLlh[1], s.roverLlh[2]);
    const bool velocityOk = genKF_checkVelocityLimits(rover.dimensionWords[0] <= 1, rover.velocityEnu[0],
                                                      rover.velocityEnu[1], rover.velocityEnu[2]);
    computeMeasurementVector(pf, aux, config, filterIdx, false, velocityOk, roverLlh, rc, bc, s, meas);
    int usedRows = 0;
    skipBackFromVector(&w.mark, w.skip, &usedRows);
    vectorAttachSkipVector(&w.y, w.skip);

    matrixZero(&w.H);
    computeDesignMatrix(pf, filterIdx, s.roverXyz, s, true, &w.H);
    matrixAttachSkipVectors(&w.H, s.skipAll, w.skip);
    const double age = rover.receiverTime - base.receiverTime;
    const float absDt = std::fabs(dt);

    const bool recompute = s.rtk2Mode == kRtkModeLight || statesChanged ||
                           std::fabs(time - s.noiseFactorTime) > 0.999 ||
                           s.lastFixAttemptTime > s.noiseFactorTime - 0.001;
    w.R.type = kMatrixGeneral;
    w.R.transposed = 0;
    if (!recompute) {
        matrixZero(&w.R);
        for (int i = 0; i < m; ++i) matrixAt(&w.R, i, i) = s.noiseDiag.data[i];
        rtk2StoreInnovations(pf, filterIdx, s, w.y);
        std::memcpy(w.R.data, s.noiseU.data,
                    static_cast<std::size_t>(m) * static_cast<std::size_t>(m) * sizeof(float));
        w.R.type = s.noiseU.type;
        w.R.transposed = s.noiseU.transposed;
        std::memcpy(w.mark.data, s.noiseD.data, static_cast<std::size_t>(m) * sizeof(float));
        matrixAttachSkipVectors(&w.R, w.skip, w.skip);
        vectorAttachSkipVector(&w.mark, w.skip);
    } else {
        computeMeasurementNoise(s, pf, pf.qaFilter, filterIdx, config, age, absDt, &w.R);
        matrixAttachSkipVectors(&w.R, w.skip, w.skip);
        if (s.rtk2Mode == kRtkModeG2)
            for (int i = 0; i < m; ++i) s.noiseDiag.data[i] = matrixAt(&w.R, i, i);
        rtk2StoreInnovations(pf, filterIdx, s, w.y);
        double limit[2] = {2.7e-4, 3.75e-4};
        if (absDt > 1e-4f && absDt < 0.99f)
            for (double& l : limit) l /= std::sqrt(static_cast<double>(absDt));
        int glo = 0, low = 0, gps = 0;
        for (int i = m - 1; i >= s.nrSel1States && i >= 0; --i) {
            if (!skipIsUsed(w.skip[i + 1])) continue;
            std::uint8_t c, svid, sig;
            if (!rtkStateGetKeyOfAmbVecIndex(s, i, &c, &svid, &sig)) continue;
            if (c == CONSTELLATION_GLONASS) ++glo;
            if (c != CONSTELLATION_GPS && c != CONSTELLATION_GLONASS) continue;
            if (matrixAt(&w.R, i, i) < limit[signalSlotOf(c, sig)]) {
                ++low;
                if (c == CONSTELLATION_GPS) ++gps;
            }
        }
        s.lowNoisePhase = (glo > 0 && low >= 20) || (glo == 0 && gps > 9) ? 1 : 0;
        std::fill(w.mark.data, w.mark.data + m, kInf);
        vectorAttachSkipVector(&w.mark, w.skip);
        matrixUDLDecomposition(&w.R, &w.mark);
        for (int i = 0; i < m; ++i)
            if (skipIsUsed(w.skip[i + 1]) && w.mark.data[i] < 0.0f) {
                KEL_ASSERT(s_dbg, false, "DQyhat contains negative values");
                break;
            }
        if (s.rtk2Mode == kRtkModeG2) {
            std::memcpy(s.noiseU.data, w.R.data,
                        static_cast<std::size_t>(m) * static_cast<std::size_t>(m) * sizeof(float));
            s.noiseU.type = w.R.type;
            s.noiseU.transposed = w.R.transposed;
            std::memcpy(s.noiseD.data, w.mark.data, static_cast<std::size_t>(m) * sizeof(float));
            s.noiseFactorTime = time;
        }
    }
    if (w.R.transposed != 0) {
        skipBackReverse(w.skip, m);
        matrixTransposeSquareSkip(&w.R);
        skipVectorReverse(w.skip, m);
    }
    Estimate z{};
    estimateInit(&w.y, &w.mark, &w.R, w.skip, &z);
    if (!kalmanUpdate_udcov(&s.estimate, &z, &w.H, shapeOf(s))) {
        *ok = false;
        return recompute;
    }
    *elapsed = std::fabs(time - s.lastUpdateTime);
    s.lastUpdateTime = time;
    printUpdateStepRTK2Light(s);
    return recompute;
}

bool rtk2ExtractCovariances(RtkState& s, KelMatrix* posCov, KelMatrix* velCov, float* febVariance) {
    const int n = s.nrStates;
    ArenaBlockHolder block(static_cast<std::uint32_t>(n * n) * sizeof(float));
    if (!block) return false;
    KelMatrix P{};
    matrixInit(&P, kMatrixGeneral, n, n, static_cast<float*>(block.get()));
    rtk2ToolsGetCovarianceMatrix(&s.estimate.UQ, &s.estimate.DQ, &P);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            matrixAt(posCov, i, k) = matrixAt(&P, s.posIdx[i], s.posIdx[k]);
            matrixAt(velCov, i, k) = matrixAt(&P, s.velIdx[i], s.velIdx[k]);
        }
    for (int f = 0; f < s.nrFEBStates; ++f)
        febVariance[f] = matrixAt(&P, kRtkFirstFebIndex + f, kRtkFirstFebIndex + f);
    for (int i = 0; i < n && i < s.variance.length; ++i) s.variance.data[i] = matrixAt(&P, i, i);
    return true;
}

// ---------------------------------------------------------------------------
// The epoch

namespace {

struct EpochContext {
    int filterIdx;
    PosFilterConfig* config;
    double t;
    PosFilterAux* aux;
    PosFilterState* pf;
    PosFilterOutput* output;
    PosFilterWorkArea* work;
    FilterChoice choice;
};

void selectIonoMode(RtkState& s) {
    std::int32_t mode = s.ionoMode;
    switch (advIonosphereIntensity) {
        case 1:
            mode = kIonoLow;
            break;
        case 2:
            mode = kIonoModerate;
            break;
        case 3:
            mode = kIonoHigh;
            break;
        default:
            if (s.baselineLength > 50000.0)
                mode = kIonoHigh;
            else if (s.baselineLength < 49990.0)
                mode = kIonoModerate;
            break;
    }
    if (mode == s.ionoMode) return;
    s.ionoMode = mode;
    if (s.rtk2Mode == kRtkModeLight) rtkStateRequestReset(s, kResetReasonNewIonoMode, true, true);
}

void openSkySupervision(EpochContext& e, RtkState& s) {
    if (s.rtk2Mode != kRtkModeLight || (e.config->modeFlags & e.choice.floatOnlyBit) != 0 ||
        e.config->sensorMode == 2)
        return;
    std::int32_t dual[kRtkGroups], fixed[kRtkGroups];
    rtk2CountDualFreqSats(s, *e.pf, e.filterIdx, dual, fixed);
    const auto countOf = [&](std::uint8_t c) {
        const int g = genericStateGetGroup(&s.genState, c);
        return g >= 0 && g < kRtkGroups ? dual[g] : 0;
    };
    const int glo = countOf(CONSTELLATION_GLONASS);
    const int n = countOf(CONSTELLATION_GPS) + (glo > 0 ? glo : countOf(CONSTELLATION_GALILEO));
    int nFixed = 0;
    for (int g = 0; g < kRtkGroups; ++g) nFixed += fixed[g];
    const double t = e.t;
    if (s.openSkySince > 0.0 && std::fabs(t - s.openSkySince) > 0.999 && s.openSkyArmed != 0 && n > 9 &&
        s.fixed == 0) {
        rtkStateRequestReset(s, kResetReasonOpenSky, s.baselineLength > 20000.0, true);
        s.openSkyArmed = 0;
        s.openSkySince = 0.0;
    }
    if (s.openSkyArmed != 0 && n >= 10 && s.fixed == 0) {
        if (s.openSkySince == 0.0) s.openSkySince = t;
    } else if (n < 10) {
        s.openSkySince = 0.0;
    }
    if (n <= 7 && nFixed <= 1) {
        s.openSkyArmed = 1;
        s.openSkySince = 0.0;
    }
}

void finishEpoch(EpochContext& e, RtkState& s, std::int32_t status) {
    if (s.lastUpdateTime < s.lastPredictTime - 0.001) {
        s.staircaseSince = 0.0;
        s.floatSince = 0.0;
        s.floatSinceFixQuality = 0.0;
    }
    rtk2PrintPosition(*e.pf, e.filterIdx, s, status);
    const PosFilterSolution& sol = e.output->solution[e.filterIdx];
    Rtk2BaselineResult b{};
    b.time = e.t;
    b.fixed = s.fixed;
    b.solType = e.pf->filterData[e.filterIdx].solType;
    b.length = s.baselineLength;
    for (int k = 0; k < 3; ++k) {
        b.enu[k] = sol.rtk.baselineEnu[k];
        b.velEnu[k] = sol.rtk.relVelEnu[k];
    }
    rtk2PrintBaseline(s, b, status);
    storeStatus(*e.output, *e.pf, e.filterIdx, status);
    openSkySupervision(e, s);
    estimateIsConsistent(&s.estimate);
}

// Failure exit of the update: trace, status table; the caller frees.
std::int32_t failUpdate(EpochContext& e, RtkState& s, std::int32_t status) {
    rtk2PrintFilterError(s, e.filterIdx, status);
    s.floatSinceFixQuality = 0.0;
    storeStatus(*e.output, *e.pf, e.filterIdx, status);
    return status;
}

// Interval between fixing attempts from the satellite counts.
double fixAttemptInterval(const RtkState& s, const PosFilterState& pf, int filterIdx) {
    std::int32_t dual[kRtkGroups], fixed[kRtkGroups];
    rtk2CountDualFreqSats(s, pf, filterIdx, dual, fixed);
    int a = 0, b = 0;
    for (int g = 0; g < kRtkGroups; ++g) {
        const int f = fixed[g] + (fixed[g] > 0 ? 1 : 0);
        a += f;
        b += dual[g] - f;
    }
    if (a >= 15 || b >= 15) return 1.999;
    if (a >= 10 || b >= 10) return 0.999;
    return 0.499;
}

// Steps 9.1 to 9.11 of the epoch; status of the update.
std::int32_t measurementUpdate(EpochContext& e, RtkState& s, float dt) {
    PosFilterState& pf = *e.pf;
    PosFilterOutput& output = *e.output;
    PosFilterConfig& config = *e.config;
    PosFilterSolution& sol = output.solution[e.filterIdx];
    const int filterIdx = e.filterIdx;
    const double t = e.t;

    BackupState backupHolder(filterIdx, s);
    RtkState* backup = backupHolder.get();
    if (backup == nullptr) return failUpdate(e, s, kRtk2StatusTooManyOutliers);
    // The residual-test flag is the RAIM-on byte of the configuration.
    sol.rtk.testEnable = sol.boot == 0 && config.integrityMonitoring != 0 ? 1 : 0;
    Rtk2UpdateWork w;
    if (!rtk2AllocUpdateWork(s, &w)) return failUpdate(e, s, kRtk2StatusTooManyOutliers);
    struct WorkGuard {
        Rtk2UpdateWork* w;
        ~WorkGuard() { rtk2FreeUpdateWork(w); }
    } guard{&w};

    const PosFilterSolution& rover = output.solution[s.roverFilterIdx];
    const double roverPos[3] = {rover.xyz[0], rover.xyz[1], rover.xyz[2]};
    ageRecentSats(s, t, genKF_positionIsAvailable(1.0, roverPos, 0) ? 0.9 : 3.01);
    computeFilterGeometry(pf, output, filterIdx, config.refTimeConstellation, s);
    QAFilter_run(&pf.qaFilter, pf, filterIdx, s.baselineLength);

    bool good = false;
    bool raimPass = false;
    bool fixedEnough = false;
    bool computedNoise = false;
    double elapsed = 0.0;
    for (int attempt = 0;;) {
        if (attempt > 0) rtkStateCopy(s, *backup);
        std::int32_t status = filterMeasurements(s, pf, output, filterIdx, t, config);
        if (status == 0) {
            copyGeometryRows(pf, filterIdx);
            status = computeRtkDOP(filterIdx, output, pf, *e.work);
        }
        if (status == 0) status = rtk2UpdateBaselineLength(s, output);
        if (status != 0) return failUpdate(e, s, status);
        std::uint8_t resetAmbs = config.resetRequest[e.choice.ambResetRequest];
        config.resetRequest[e.choice.ambResetRequest] = 0;
        if (s.pendingReset == kRtkPendingAmbReset) {
            rtk2PrintFilterReset(s, filterIdx, s.pendingResetReason, s.pendingResetKeepFEB != 0);
            resetAmbs = 1;
            s.pendingReset = kRtkNoPendingReset;
        }
        const bool changed = addRemoveStates(pf, pf.qaFilter, filterIdx, resetAmbs, s);
        if (s.rtk2Mode == kRtkModeLight) QAFilter_runIono(&pf.qaFilter, filterIdx, s, t);
        bool updated = false;
        bool ok = true;
        computedNoise =
            updateStep(w, output, pf, *e.aux, t, config, filterIdx, s, dt, changed, &updated, &elapsed, &ok);
        if (!ok) {
            rtkStateResetFilter(s, filterIdx, kResetReasonRaimAfterUpdate, true, t, true);
            sol.resetPending = 1;
            return failUpdate(e, s, kRtk2StatusTooManyOutliers);
        }
        rtk2ComputeResiduals(w, s, pf, filterIdx, computedNoise);
        fixedEnough = s.fixed != 0 && hasEnoughFixedSatellites(s);
        markFixedMeasurements(pf, filterIdx, s, w.bothFixed, w.fixedOwn, w.wlFixed);
        Rtk2ResidualSet set = residualSet(w);
        bool phasePass = true, codePass = true;
        std::memset(w.usable, 1, static_cast<std::size_t>(w.m));
        raimPass = runRaim(set, s, config, output, pf, filterIdx, !fixedEnough, attempt, sol.baseFixActive,
                           &phasePass, &codePass);
        w.worstCode = set.excludedCode;
        w.worstPhase = set.excludedPhase;
        rtk2PrintResAposUpdate(s);
        rtk2RememberRaimSats(s, w, pf, filterIdx, codePass, phasePass, fixedEnough, t);
        std::memcpy(backup->recentSats, s.recentSats, sizeof s.recentSats);
        if (phasePass && !codePass && fixedEnough) {
            good = true;
            break;
        }
        ++attempt;
        if (!raimPass && attempt < 2) continue;
        break;
    }

    Rtk2ResidualSet set = residualSet(w);
    const bool om = runOverallModelTest(set, config, output, filterIdx, fixedEnough ? 3.0f : 1.0f);
    rtk2PrintOmTestUpdate(s);
    rtk2StoreResiduals(pf, filterIdx, s, w.residuals, w.residualVarDiag);
    if (fixedEnough && om && sol.overallThreshold > 0.0f &&
        sol.overallModel / sol.overallThreshold > 1.0f / 3.0f)
        good = true;

    if (raimPass && om) {
        if ((config.modeFlags & e.choice.floatOnlyBit) == 0 && !good &&
            std::fabs(t - s.lastFixAttemptTime) > fixAttemptInterval(s, pf, filterIdx)) {
            const bool wasFixed = s.fixed != 0;
            rtkStateCopy(*backup, s);
            const float keptValue = sol.overallModel;
            const float keptLimit = sol.overallThreshold;
            const std::uint8_t keptPass = sol.overallPassed;
            bool validation = false;
            const bool fixedNow =
                fixAmbiguities(s, pf, filterIdx, *backup, config.rtkNormLimit[e.choice.normIdx],
                               config.rtkAdopScale[e.choice.normIdx], &validation);
            s.lastFixAttemptTime = t;
            if (validation) {
                s.normTestFailCount = 0;
            } else if (s.fixed == 0) {
                ++s.normTestFailCount;
                if (s.rtk2Mode == kRtkModeG2 && s.normTestFailCount >= 5) {
                    rtkStateRequestReset(s, kResetReasonNormTestFailed, true, true);
                    s.normTestFailCount = 0;
                }
            }
            if (fixedNow) {
                rtk2ComputeResiduals(w, s, pf, filterIdx, true);
                markFixedMeasurements(pf, filterIdx, s, w.bothFixed, w.fixedOwn, w.wlFixed);
                Rtk2ResidualSet fixSet = residualSet(w);
                const bool fixOm = runOverallModelTest(fixSet, config, output, filterIdx, 1.0f);
                rtk2PrintOmTestFix(s);
                rtk2PrintResAposFix(s);
                if (fixOm) {
                    rtk2StoreResiduals(pf, filterIdx, s, w.residuals, w.residualVarDiag);
                } else if (wasFixed && keptLimit > 0.0f && keptValue / keptLimit < 0.5f) {
                    rtkStateCopy(s, *backup);
                    sol.overallModel = keptValue;
                    sol.overallThreshold = keptLimit;
                    sol.overallPassed = keptPass;
                } else {
                    rtkStateRequestReset(s, kResetReasonRaimAfterFixing, false, true);
                }
            }
        }
        rtk2PrintAllAmbiguities(pf, filterIdx, s);
        rtkStateApplyPositionCorrection(s);
    } else {
        const float limit = sol.overallThreshold;
        const float ratio = limit > 0.0f ? sol.overallModel / limit : 0.0f;
        const bool keepStates = limit > 0.0f && ratio < 2.0f;
        if (keepStates) rtkStateApplyPositionCorrection(s);
        const float absDt = std::fabs(dt);
        if ((raimPass || ratio < 3.0f) && absDt < 1.001f && static_cast<double>(absDt) + 0.001 >= elapsed) {
            rtkStateRequestReset(s, kResetReasonRaimAfterUpdate, keepStates, true);
        } else {
            rtkStateResetFilter(s, filterIdx, kResetReasonRaimAfterUpdate, true, t, true);
            sol.resetPending = 1;
            return failUpdate(e, s, kRtk2StatusTooManyOutliers);
        }
    }

    // Output.
    float posData[9], velData[9], febVar[kRtkFebSlots] = {};
    KelMatrix posCov{}, velCov{};
    matrixInit(&posCov, kMatrixGeneral, 3, 3, posData);
    matrixInit(&velCov, kMatrixGeneral, 3, 3, velData);
    std::fill(posData, posData + 9, 0.0f);
    std::fill(velData, velData + 9, 0.0f);
    rtk2ExtractCovariances(s, &posCov, &velCov, febVar);
    updateFixedSolutionFlag(s, &posCov, sol.overallModel);
    if (s.nrFEBStates > 0) {
        float febVal[kRtkFebSlots] = {};
        for (int f = 0; f < s.nrFEBStates; ++f) febVal[f] = s.estimate.value.data[kRtkFirstFebIndex + f];
        KelVector values{}, variances{};
        vectorInit(&values, kVectorPlain, s.nrFEBStates, febVal);
        vectorInit(&variances, kVectorPlain, s.nrFEBStates, febVar);
        const double pdop2 = sol.posDop.pdop2;
        const float q = pdop2 > 0.0 ? static_cast<float>(std::sqrt(pdop2)) : 0.0f;
        bool reset = false;
        performFEBTest(s, filterIdx, filterIdx == kGenKfMainDd ? &pf.corrSource[kCorrSourceBase] : nullptr,
                       &values, &variances, q, &reset);
        if (reset) rtkStateRequestReset(s, kResetReasonFebCalibration, false, true);
    }
    fillPositionData(s, pf, filterIdx, output, &posCov, &velCov,
                     e.aux->ambiguitySet[filterIdx == kGenKfMainDd ? 0 : 1]);

    // Staircase supervision.
    if (s.rtk2Mode == kRtkModeLight && s.ionoMode != kIonoHigh &&
        (config.modeFlags & e.choice.floatOnlyBit) == 0) {
        std::int32_t dual[kRtkGroups], fixed[kRtkGroups];
        rtk2CountDualFreqSats(s, pf, filterIdx, dual, fixed);
        int x = 0;
        for (int g = 0; g < kRtkGroups; ++g) x += fixed[g];
        if (s.lowNoisePhase != 0) {
            if (s.staircaseSince != 0.0) {
                if (x > 4) {
                    s.staircaseSince = t;
                } else if (std::fabs(t - s.staircaseSince) > 360.0) {
                    rtkStateRequestReset(s, kResetReasonStaircase, false, false);
                    s.staircaseSince = t;
                }
            } else if (x < s.staircaseCount) {
                s.staircaseSince = t;
            }
        } else if (s.staircaseSince != 0.0) {
            s.staircaseSince = t;
        }
        s.staircaseCount = x;
    }
    // Float-period supervision.
    if (s.fixed != 0 || (config.modeFlags & e.choice.floatOnlyBit) != 0) {
        s.floatSince = 0.0;
        s.floatSinceFixQuality = 0.0;
    } else {
        if (s.floatSince == 0.0) s.floatSince = s.epochTime;
        if (s.floatSinceFixQuality == 0.0) s.floatSinceFixQuality = s.epochTime;
        if (s.rtk2Mode == kRtkModeG2 && std::fabs(s.lastUpdateTime - s.floatSince) > 120.0)
            rtkStateRequestReset(s, kResetReasonLongFloat, false, false);
    }
    return kRtk2StatusOk;
}

}  // namespace

std::int32_t computePosition(int filterIdx, PosFilterConfig& config, double time, PosFilterAux& aux,
                             PosFilterState& pf, PosFilterOutput& output, PosFilterWorkArea& work) {
    EpochContext e{filterIdx, &config, time, &aux, &pf, &output, &work, {}};
    if (!chooseFilter(filterIdx, work, &e.choice)) {
        KEL_ASSERT(s_dbg, false, "FilterIdx %d not supported yet", filterIdx);
        return kRtk2StatusBadFilter;
    }
    RtkState& s = *e.choice.state;
    PosFilterSolution& sol = output.solution[filterIdx];

    if (s.fixed == 0 && (config.modeFlags & e.choice.fixedOnlyBit) != 0) {
        const double d = std::fabs(time - s.lastFixAttemptTime);
        if (d < kFixedOnlyWindow &&
            std::fmod(d + kFixedOnlyGridShift, kFixedOnlyGrid) > kFixedOnlyGridTolerance) {
            rtk2PrintFilterError(s, filterIdx, kRtk2StatusNotFixed);
            storeStatus(output, pf, filterIdx, kRtk2StatusNotFixed);
            return kRtk2StatusNotFixed;
        }
    }
    selectIonoMode(s);

    sol.resetPending = 0;
    if (config.resetRequest[e.choice.fullResetRequest] != 0) {
        rtkStateResetFilter(s, filterIdx, kResetReasonUserRequest, false, time, true);
        sol.resetPending = 1;
        config.resetRequest[e.choice.fullResetRequest] = 0;
    }
    if (rtkStateApplyPendingReset(s, filterIdx, time)) sol.resetPending = 1;

    float dt = 0.0f;
    bool predict = false, baseOk = false;
    std::int32_t status = filterInit(filterIdx, config, output, pf, s, time, &dt, &predict, &baseOk);
    if (!predict && !baseOk && status != 0) return status;
    fillPositionDataBeginningOfEpoch(s, pf, filterIdx, output, aux, config, time, dt, status);
    // The geometry takes the receive time from this solution's clock: the rover's.
    {
        const PosFilterSolution& rover = output.solution[s.roverFilterIdx];
        sol.clockBias = rover.clockBias;
        sol.receiverTime = rover.receiverTime;
        std::memcpy(sol.systemOffset, rover.systemOffset, sizeof sol.systemOffset);
    }
    if (baseOk) {
        const std::int32_t b = rtk2UpdateBaselineLength(s, output);
        if (b != 0) return b;
        computeVRSBase(filterIdx, config, pf, s);
    }
    if (predict) {
        const float absDt = std::fabs(dt);
        if (s.rtk2Mode == kRtkModeLight && e.choice.P2 != nullptr)
            computeLightSatProcessNoise(s, pf, pf.qaFilter, filterIdx, absDt, e.choice.P2);
        matrixZero(e.choice.F);
        computeTransitionMatrix(s, true, absDt, e.choice.F);
        if (e.choice.P2 != nullptr) matrixAttachSkipVectors(e.choice.P2, s.skipAmb1Sat, s.skipAmb1Sat);
        matrixAttachSkipVectors(e.choice.F, s.skipAll, s.skipAll);
        skipBackIsValid(s.skipAll, s.nrStates);
        bool sensorUsed = false;
        const PosFilterSolution& base = output.solution[s.baseFilterIdx];
        if (!predictionStep(e.choice.F, e.choice.P2, s, time, absDt, config,
                            output.solution[s.roverFilterIdx], base, base.dgpsBaseMode, output.corrState,
                            &sensorUsed)) {
            rtkStateResetFilter(s, filterIdx, kResetReasonRaimAfterUpdate, true, time, true);
            sol.resetPending = 1;
            return failUpdate(e, s, kRtk2StatusTooManyOutliers);
        }
        s.lastPredictTime = time;
        if (s.lastResetTime <= 0.0) s.lastResetTime = time;
    }
    if (baseOk) {
        status = measurementUpdate(e, s, dt);
        if (status != kRtk2StatusOk) return status;
    } else {
        status = kRtk2StatusNotEnoughMeas;
    }
    finishEpoch(e, s, status);
    return status;
}

std::int32_t rtk2ComputeEntry(int filterIdx, const SatNavStore*, PosFilterConfig* config, double time, float,
                              PosFilterAux* aux, PosFilterState* state, PosFilterOutput* output,
                              PosFilterWorkArea* work) {
    const std::int32_t status = computePosition(filterIdx, *config, time, *aux, *state, *output, *work);
    if (status == 0 && filterIdx == kGenKfMainDd)
        output->mappedDatumCode =
            output->datumCode == 256 ? static_cast<std::int16_t>(19) : output->datumCode;
    return status;
}
