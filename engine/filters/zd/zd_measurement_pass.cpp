// Measurement passes of the zero-difference driver (see zd_measurement_pass.h).
#include "engine/filters/zd/zd_measurement_pass.h"

#include <cmath>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/zd/ppp_base_fix.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_time_update.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"PosFilt", "ZDfilter", -1};

namespace {

constexpr double kFreedDiagonal = 1000.0;
constexpr float kUnknownStat = -2e10f;
constexpr std::uint8_t kModeLowBits = 0x07;
constexpr double kOneMsRange = kSpeedOfLightMps / 1000.0;        // m
constexpr double kTwoMsRange = 2.0 * kSpeedOfLightMps / 1000.0;  // m

bool exists(int idx) { return idx > 0 && idx != kZdNoState; }

// Upper-triangle entry (i, j).
double& upper(NavMatrix N, int i, int j) { return i <= j ? N[i][j] : N[j][i]; }

// Frees state s: row and column cleared, kFreedDiagonal on the diagonal.
void freeState(NavMatrix N, int n, int s) {
    for (int i = 1; i <= n; ++i) upper(N, i, s) = 0.0;
    N[s][s] = kFreedDiagonal;
}

void decrement(std::uint16_t* v) {
    if (*v > 0) --*v;
}

int slotOf(std::int32_t sigType) {
    if (sigType < 0 || sigType >= SIGNAL_TYPE_COUNT) return -1;
    return kSigIndexTable[sigType].slot;
}

}  // namespace

void zdKF_timeUpdate(std::int32_t solType, PosFilterConfig* config, PosFilterSolution* s,
                     std::uint32_t* /*outputWord*/, PosFilterWorkArea* work, std::uint8_t commonFlags) {
    PosFilterReference& ref = s->reference;
    if (s->boot != 0) {
        for (int k = 0; k < 3; ++k) {
            s->llh[k] = ref.refLlh[k];
            s->xyz[k] = ref.refXyz[k];
            s->velocityEnu[k] = ref.velocityEnu[k];
            s->velocityXyz[k] = ref.velocityXyz[k];
        }
        s->clockBias = ref.clockBias;
        s->clockDrift = ref.clockDrift;
        for (int c = 0; c < kPosFilterOffsetIndices; ++c) s->systemOffset[c] = ref.systemOffset[c];
        return;
    }
    if ((config->modeFlags & kModeLowBits) == kModeLowBits) {
        GT_LocalFrame frame;
        GT_computeLocalFrame(ref.refLlh[0], ref.refLlh[1], &frame);
        const Llh llh(ref.refLlh[0], ref.refLlh[1], ref.refLlh[2]);
        Xyz xyz;
        GT_convertLlhToXyz(&frame, &llh, &xyz);
        ref.refXyz[0] = xyz.x;
        ref.refXyz[1] = xyz.y;
        ref.refXyz[2] = xyz.z;
    }
    zdKF_predictState(solType, s);
    if (s->kfInit != 0) zdKF_kalmanTimeUpdate(solType, s, config, work, commonFlags != 0);
}

void zdKF_setReferencePosition(const double xyz[3], const double llh[3], PosFilterReference* reference) {
    for (int k = 0; k < 3; ++k) {
        reference->refXyz[k] = xyz[k];
        reference->refLlh[k] = llh[k];
    }
}

void zdKF_resetClockStates(NavMatrix N, PosFilterSolution* s, PosFilterConfig* config) {
    if (config->clockResetRequest == 0) return;
    const int n = s->nrStates;
    freeState(N, n, kClockState);
    for (const PosFilterOffsetIndex& o : s->stateIndex[0].offsets)
        if (o.used != kFilterMeasNone && o.state >= 1 && o.state <= n) freeState(N, n, o.state);
    if (s->solType == kSolTypeDgps)
        for (const PosFilterBaseClockIndex& b : s->stateIndex[0].baseClocks)
            if (b.used != kFilterMeasNone && b.state >= 1 && b.state <= n) freeState(N, n, b.state);
    config->clockResetRequest = 0;
}

void removeOutlier(const ZdOutlierTarget& t, NavMatrix N, double* rhs, const double g[5],
                   PosFilterMeasEpoch* measEpoch, int filterIdx, FilterData* fd, FilterMeas* meas,
                   double variance, double sums[4], FilterUsageCounters* counters,
                   std::int32_t redundancies[2], std::uint8_t* svidOut, FilterMeas** measHead) {
    const double w = 1.0 / variance;
    const int slot = slotOf(meas->sigType);
    if (t.doppler) {
        meas->removed[2] = 1;
        meas->dopplerUsed = 0;
        decrement(&counters->nrDoppler);
        if (slot >= 0) decrement(&counters->dopplerPerSlot[slot]);
        KEL_ASSERT(s_dbg, redundancies[1] > 0, "Doppler outlier removal with no redundancy");
        --redundancies[1];
        const double l = meas->dopplerRes.residual;
        for (int i = 1; i <= 4; ++i) {
            rhs[4 + i] -= g[i] * l * w;
            for (int j = i; j <= 3; ++j) N[4 + i][4 + j] -= g[j] * g[i] * w;
            N[4 + i][8] -= g[i] * g[4] * w;
        }
        const double r = meas->dopplerPost.residual;
        sums[kZdSumDoppler] -= r * r;
        sums[kZdSumTotal] -= r * r * w;
    } else if (t.code) {
        meas->removed[0] = 1;
        meas->codeUsed = 0;
        decrement(&counters->nrCode);
        if (slot >= 0) decrement(&counters->codePerSlot[slot]);
        KEL_ASSERT(s_dbg, redundancies[0] > 0, "Code outlier removal with no redundancy");
        --redundancies[0];
        const double l = meas->codeRes.residual;
        const double m = t.tropoMap;
        for (int i = 1; i <= 4; ++i) {
            rhs[i] -= l * g[i] * w;
            for (int j = i; j <= 3; ++j) N[i][j] -= g[j] * g[i] * w;
            N[i][4] -= g[i] * g[4] * w;
            if (exists(t.offsetIdx)) upper(N, i, t.offsetIdx) += g[i] * w;
            if (exists(t.tropoIdx)) upper(N, i, t.tropoIdx) -= m * g[i] * w;
            if (exists(t.codeBiasIdx)) upper(N, i, t.codeBiasIdx) += g[i] * w;
        }
        if (exists(t.offsetIdx)) {
            rhs[t.offsetIdx] += l * w;
            N[t.offsetIdx][t.offsetIdx] -= w;
        }
        if (exists(t.codeBiasIdx)) {
            rhs[t.codeBiasIdx] += l * w;
            N[t.codeBiasIdx][t.codeBiasIdx] -= w;
            if (exists(t.offsetIdx)) upper(N, t.offsetIdx, t.codeBiasIdx) -= w;
        }
        if (exists(t.tropoIdx)) {
            rhs[t.tropoIdx] -= l * m * w;
            N[t.tropoIdx][t.tropoIdx] -= m * m * w;
            if (exists(t.offsetIdx)) upper(N, t.offsetIdx, t.tropoIdx) += m * w;
        }
        const double r = meas->codePost.residual;
        sums[kZdSumCode] -= r * r;
        sums[kZdSumTotal] -= r * r * w;
    }
    if (svidOut != nullptr) *svidOut = meas->svid;
    if (measHead == nullptr) return;
    if (meas->codeUsed == 0 && meas->phaseUsed == 0 && meas->dopplerUsed == 0) {
        DA_removeMeasurement(meas, counters, measHead);
        if (meas->satBlock < kPosFilterEpochSatellites)
            DA_decreaseCounterSignalUsage(3, meas, &measEpoch->sat[meas->satBlock].usage[filterIdx],
                                          counters);
    }
    DA_countSignalUsage(measEpoch, filterIdx, fd);
}

namespace {

struct Worst {
    FilterMeas* meas = nullptr;
    float w = -1.0f;
    int outliers = 0;
};

// The carrier of row r of H as a sparse design row: position, receiver
// clock, constellation offset, troposphere and its ambiguity (coefficient 1).
struct CarrierRow {
    int state[7];
    double coef[7];
    int count;
};

CarrierRow carrierRow(NavMatrix H, int r, int clockIdx, int tropoIdx, int ambIdx) {
    CarrierRow c{};
    for (int j = 1; j <= 4; ++j) {
        c.state[c.count] = j;
        c.coef[c.count++] = H[r][j];
    }
    if (exists(clockIdx)) {
        c.state[c.count] = clockIdx;
        c.coef[c.count++] = H[r][clockIdx];
    }
    if (exists(tropoIdx)) {
        c.state[c.count] = tropoIdx;
        c.coef[c.count++] = H[r][tropoIdx];
    }
    c.state[c.count] = ambIdx;
    c.coef[c.count++] = 1.0;
    return c;
}

// Resets the ambiguity of a carrier outlier: its carrier (residual v,
// weight w) leaves N and the right-hand side, the ambiguity's row and column
// are cleared and its diagonal set.
void resetCarrierAmbiguity(const CarrierRow& c, double v, double w, int n, NavMatrix N, double* rhs) {
    for (int k = 0; k < c.count; ++k) {
        rhs[c.state[k]] -= c.coef[k] * v * w;
        for (int l = k; l < c.count; ++l) upper(N, c.state[k], c.state[l]) -= c.coef[k] * c.coef[l] * w;
    }
    const int a = c.state[c.count - 1];
    for (int i = 1; i <= n; ++i) upper(N, i, a) = 0.0;
    rhs[a] = 0.0;
    N[a][a] = kZdAmbiguityResetDiagonal;
}

int pppSatOf(int svid) { return svid >= kSvidGps.first && svid <= kPosFilterPppSatellites ? svid - 1 : -1; }

int offsetStateOf(const PosFilterSolution& s, int constellation) {
    if (constellation >= kPosFilterOffsetIndices) return kZdNoState;
    const PosFilterOffsetIndex& o = s.stateIndex[0].offsets[constellation];
    return o.used != kFilterMeasNone && o.state >= 1 && o.state <= s.nrStates ? o.state : kZdNoState;
}

}  // namespace

ZdPassResult zdKF_measurementUpdatePass(const ZdPassArgs& a) {
    ZdPassResult result{0, 0, false, {kNoSvid, kNoSvid, kNoSvid}};
    PosFilterState& state = *a.state;
    PosFilterSolution& s = *a.solution;
    FilterData& fd = state.filterData[a.filterIdx];
    PosFilterMeasEpoch& epoch =
        state.measEpoch[fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers ? fd.rxIdx : 0];
    const PosFilterConfig& config = *a.config;
    double* sums = fd.residualSums;
    for (int k = 0; k < 4; ++k) sums[k] = 0.0;
    s.overallModel = kUnknownStat;
    s.overallThreshold = kUnknownStat;
    const double time = epoch.timing.time;
    const std::int32_t solType = s.solType;

    Worst code, carrier, doppler;
    const bool baseFixLimit = config.pppBaseFix != 0 && time > 0.0 && state.pppTrailer.baseFixMode != 0;
    const double carrierLimit = baseFixLimit ? kZdCarrierOutlierLimitBaseFix : kZdCarrierOutlierLimit;
    double firstCode = 0.0, sumSqCode = 0.0, sumSqDiff = 0.0;
    int codeCount = 0;
    float reliability[3];
    for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        if (m->satFilterSlot >= kPosFilterSatFilterSlots || m->sigIdx >= kPosFilterSignalIndices ||
            m->row < 1)
            continue;
        // The a-priori variances are the node's own, as the rover wrote them.
        const int c = m->constellation;
        if (m->codeUsed != 0) {
            const bool tested =
                s.codeRedundancy >= 1 && c < kFilterConstellations && fd.usage.satsPerConst[c] >= 2;
            if (!tested) {
                m->codePost.w = 0.0f;
                m->codePost.rejected = 0;
                m->codePost.residual = m->codeRes.residual;
            } else {
                const MeasUpAPostInput in{
                    solType,        a.dx,       a.design,   m->row, a.covariance, a.covariance, 0,
                    m->clockColumn, kZdNoState, kZdNoState, time,   m->svid,      true};
                std::uint8_t skipped = 0;
                const bool outlier =
                    MeasUp_computeAPostResZD(in, config, reliability, m->codeRes, &m->codePost,
                                             &sums[kZdSumCode], &sums[kZdSumTotal], &state, &skipped);
                if (outlier) ++code.outliers;
                if (m->codePost.w > code.w) {
                    code.w = m->codePost.w;
                    code.meas = m;
                }
            }
            const double r = m->codePost.residual;
            if (codeCount == 0) firstCode = r;
            sumSqCode += r * r;
            sumSqDiff += (r - firstCode) * (r - firstCode);
            ++codeCount;
        }
        if (m->phaseUsed != 0 && a.ambiguities != nullptr) {
            const int sat = pppSatOf(m->svid);
            const PppAmbiguityRecord* rec = sat >= 0 ? &a.ambiguities->rec[sat] : nullptr;
            const bool tested = s.codeRedundancy > 0 && rec != nullptr && rec->restart == 0 &&
                                rec->isNew == 0 && time > a.ambiguities->resetTime &&
                                s.ambSlot[sat] < kPosFilterPppSatellites && exists(a.ambOffset) &&
                                a.ambOffset + m->row <= kPosFilterWorkStates;
            if (!tested) {
                m->phasePost.w = 0.0f;
                m->phasePost.rejected = 0;
                m->phasePost.residual = m->phaseRes.residual;
            } else {
                // The troposphere enters through the residual: the pass's
                // a-posteriori form takes one further state besides the offset.
                MeasResidual res = m->phaseRes;
                if (exists(s.tropoIndex)) res.residual -= a.design[m->row][s.tropoIndex] * a.dx[s.tropoIndex];
                const MeasUpAPostInput in{solType,      a.dx,    a.design,       m->row,     a.covariance,
                                          a.covariance, 0,       m->clockColumn, kZdNoState, a.ambOffset,
                                          time,         m->svid, false};
                std::uint8_t skipped = 0;
                const bool outlier =
                    MeasUp_computeAPostResZD(in, config, reliability, res, &m->phasePost,
                                             &sums[kZdSumCarrier], &sums[kZdSumTotal], &state, &skipped);
                if (outlier && std::fabs(m->phasePost.residual) > carrierLimit) {
                    ++carrier.outliers;
                    if (m->phasePost.w > carrier.w) {
                        carrier.w = m->phasePost.w;
                        carrier.meas = m;
                    }
                }
            }
        }
        if (m->dopplerUsed != 0) {
            if (s.dopplerRedundancy < 1) {
                m->dopplerPost.w = 0.0f;
                m->dopplerPost.rejected = 0;
                m->dopplerPost.residual = m->dopplerRes.residual;
            } else {
                const MeasUpAPostInput in{solType,      a.dx,    a.design,   m->row,     a.covariance,
                                          a.covariance, 4,       kZdNoState, kZdNoState, kZdNoState,
                                          time,         m->svid, false};
                std::uint8_t skipped = 0;
                const bool outlier =
                    MeasUp_computeAPostResZD(in, config, reliability, m->dopplerRes, &m->dopplerPost,
                                             &sums[kZdSumDoppler], &sums[kZdSumTotal], &state, &skipped);
                if (outlier) ++doppler.outliers;
                if (m->dopplerPost.w > doppler.w) {
                    doppler.w = m->dopplerPost.w;
                    doppler.meas = m;
                }
            }
        }
    }
    if (solType == kSolTypeBaseFixed && s.kfInit != 0 && codeCount > 0 && sumSqDiff < sumSqCode / codeCount)
        epoch.clockJumpFlag = 1;

    const bool boot = a.boot != 0;
    const bool allowed = (config.dynamicsLevel != 0 || a.interval < 10.0f) &&
                         !(boot && (a.restartCount == 0 || (code.outliers > 1 && doppler.outliers > 1))) &&
                         config.integrityMonitoring != 0 &&
                         !(s.codeRedundancy == 0 && s.dopplerRedundancy < 1);
    bool codeRemoved = false, carrierReset = false, dopplerRemoved = false, dopplerTried = false;
    std::int32_t redundancies[2] = {s.codeRedundancy, s.dopplerRedundancy};
    if (allowed) {
        const bool jump = epoch.clockJumpFlag != 0;
        if (!jump && code.outliers > 0 && code.meas != nullptr && code.meas->codePost.rejected != 0) {
            if (redundancies[0] < 2) {
                result.status = kZdStatusNoRedundancy;
            } else {
                FilterMeas* m = code.meas;
                const ZdOutlierTarget t{true,       false,        offsetStateOf(s, m->constellation),
                                        kZdNoState, s.tropoIndex, 0.0};
                removeOutlier(t, a.normal, a.rhs, a.design[m->row], &epoch, a.filterIdx, &fd, m,
                              m->codePost.var, sums, &fd.usage, redundancies, &result.worstSvid[0],
                              &fd.measHead);
                codeRemoved = true;
            }
        }
        if (result.status == 0 && !jump && carrier.outliers > 0 && carrier.meas != nullptr &&
            carrier.meas->phasePost.rejected != 0) {
            FilterMeas* m = carrier.meas;
            const int sat = pppSatOf(m->svid);
            PosFilterPppSat& entry = state.pppSat[sat];
            if (entry.supervision == kPppSatHeld) {
                entry.revise = 1;
            } else {
                const CarrierRow row =
                    carrierRow(a.design, m->row, m->clockColumn, s.tropoIndex, a.ambOffset + m->row);
                const double w = 1.0 / m->phasePost.var;
                const int n = s.nrStates > a.ambOffset + m->row ? s.nrStates : a.ambOffset + m->row;
                resetCarrierAmbiguity(row, m->phaseRes.residual, w, n, a.normal, a.rhs);
                const double r = m->phasePost.residual;
                sums[kZdSumCarrier] -= r * r;
                sums[kZdSumTotal] -= r * r * w;
                m->removed[1] = 1;
                PppAmbiguityRecord& rec = a.ambiguities->rec[sat];
                rec.value = 0.0;
                rec.hasValue = 0;
                rec.isNew = 1;
                rec.startTime = time;
                carrierReset = true;
            }
        }
        if (result.status == 0 && doppler.outliers > 0 && doppler.meas != nullptr &&
            doppler.meas->dopplerPost.rejected != 0) {
            dopplerTried = true;
            if (redundancies[1] < 2) {
                result.status = kZdStatusNoRedundancy;
            } else {
                FilterMeas* m = doppler.meas;
                const ZdOutlierTarget t{false, true, kZdNoState, kZdNoState, kZdNoState, 0.0};
                removeOutlier(t, a.normal, a.rhs, a.design[m->row], &epoch, a.filterIdx, &fd, m,
                              m->dopplerPost.var, sums, &fd.usage, redundancies, &result.worstSvid[2],
                              &fd.measHead);
                dopplerRemoved = true;
            }
        }
    }
    s.codeRedundancy = redundancies[0];
    s.dopplerRedundancy = redundancies[1];
    // A Doppler outlier that could not be removed for want of redundancy
    // counts as removed here.
    result.onlyDoppler = dopplerTried && !codeRemoved && !carrierReset;
    if (code.meas != nullptr) result.worstSvid[0] = code.meas->svid;
    if (carrier.meas != nullptr) result.worstSvid[1] = carrier.meas->svid;
    if (doppler.meas != nullptr) result.worstSvid[2] = doppler.meas->svid;
    result.kindsRemoved = (codeRemoved ? 1 : 0) + (carrierReset ? 1 : 0) + (dopplerRemoved ? 1 : 0);
    if (result.kindsRemoved > 0 && result.status == 0) {
        result.status = genKF_determineSolutionDimension(solType, fd, &s, s.dimensionWords,
                                                         (config.selFlags & kSelFlagRelaxGate) != 0);
    }
    return result;
}

void zdKF_computePRCset(int filterIdx, PosFilterState* state, const double clockOffsets[7],
                        double clockBias) {
    BaseStation* base = state->activeBase();
    if (base == nullptr) {
        KEL_ASSERT(s_dbg, false, "diffcorr pointer NULL");
        return;
    }
    BasePrcSet& set = base->prcSet;
    if (set.outputEnabled == 0) return;
    FilterData& fd = state->filterData[filterIdx];
    const int rx = fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers ? fd.rxIdx : 0;
    const PosFilterMeasEpoch& epoch = state->measEpoch[rx];
    set.valid = 1;
    set.time = epoch.timing.time;
    for (const FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        if (m->codeUsed == 0 || m->satFilterSlot >= kPosFilterSatFilterSlots ||
            m->sigIdx >= kPosFilterSignalIndices || m->satBlock >= kPosFilterEpochSatellites ||
            m->ephSlot >= kPosFilterEphSlots)
            continue;
        BasePrcEntry* table = nullptr;
        int first = 0, size = 0;
        switch (m->constellation) {
            case CONSTELLATION_GPS:
                table = set.gps, first = kSvidGps.first, size = kBasePrcGps;
                break;
            case CONSTELLATION_GALILEO:
                table = set.galileo, first = kSvidGalileo.first, size = kBasePrcGalileo;
                break;
            case CONSTELLATION_GLONASS:
                table = set.glonass, first = kSvidGlonass.first, size = kBasePrcGlonass;
                break;
            case CONSTELLATION_BEIDOU:
                table = set.beidou, first = kSvidBeiDou.first, size = kBasePrcBeiDou;
                break;
            default:
                break;
        }
        if (table == nullptr || m->svid < first || m->svid >= first + size) continue;
        const SatFilterData& sd = state->satFilterData[m->satFilterSlot];
        const PosFilterSatMeasEpoch& block = epoch.sat[m->satBlock];
        const SignalData* sig = &sd.sig[m->sigIdx];
        // The signal the MAIN ZD filter uses for the satellite, when it uses it.
        const SatFilterUsage& mainZd = block.usage[kGenKfMainZd];
        if (mainZd.state == kUsageUsed)
            for (int i = 0; i < kPosFilterSignalIndices; ++i)
                if (mainZd.sig[i].state == kUsageUsed) {
                    if (i != m->sigIdx && sd.sig[i].present != 0) sig = &sd.sig[i];
                    break;
                }
        const double offset = m->constellation < 7 ? clockOffsets[m->constellation] : 0.0;
        const SatFilterGeometry& g = sd.filterGeometry[filterIdx];
        const SatClockCorr& clock = block.clockCorr[m->ephSlot];
        double prc = 0.0;
        if (sig->corrKind == kAmbKindCorrection) {
            prc = clockBias + offset - sig->code.value;
        } else {
            prc = g.range + clockBias - clock.bias - g.clockTerm + offset - sig->code.value;
            if (sig->corrKind == kAmbKindMs1 || sig->corrKind == kAmbKindMs2) {
                const double period = sig->corrKind == kAmbKindMs1 ? kOneMsRange : kTwoMsRange;
                prc = std::fmod(prc, period);
                if (prc > period / 2.0) prc -= period;
            }
        }
        BasePrcEntry& e = table[m->svid - first];
        e.prc = static_cast<float>(prc);
        e.issueOfData = static_cast<std::int16_t>(block.ephSet[m->ephSlot].iode);
        e.svid = m->svid;
        e.sigType = sig->sigType;
        e.value = sig->phaseCopy;
    }
}
