// Generic helpers of the zero-difference position filters (see
// generic_filter_helpers.h).
#include "engine/filters/generic_filter_helpers.h"

#include <cmath>

#include "engine/filters/data_admin.h"
#include "engine/filters/geometry_preproc.h"
#include "engine/runtime/trace.h"
#include "engine/settings/post_proc.h"

static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::int32_t kUsageWeak = 3;
constexpr float kScreenValueLimit = 0.35f;
constexpr float kPppCheckLimit = 100.0f;
constexpr double kHeadingMinAccuracy = 1e-8;
constexpr double kHeadingMaxAccuracy = 1.0;
constexpr double kHeadingMinAge = 0.001;                    // s
constexpr double kHeadingMaxAge = 10.0;                     // s
constexpr double kHeadingRateLimit = 0.008726646259971648;  // rad/s, 0.5 deg/s

constexpr std::int32_t kNoState = 255;
constexpr std::int32_t kClockState = 4;
constexpr std::int32_t kBasicStates = 8;
constexpr std::int32_t kTropoStatePpp = 9;
constexpr std::int32_t kSolStatic = 2;
constexpr std::int32_t kSolStandalone = 3;
constexpr std::int32_t kSolSbas = 4;
constexpr std::int32_t kSolDgps = 5;
constexpr std::int32_t kSolPpp = 6;
constexpr std::int32_t kSolLastZd = 8;
constexpr std::int32_t kSolRtkFirst = 9;
constexpr int kConstSbas = 2;
constexpr std::uint8_t kSelFlagRelaxGate = 0x02;  // bit 1 of the selection mode byte
constexpr std::int32_t kOffsetModeEstimated = 2;  // modes below it need a satellite of their own
constexpr int kGpsMaxSvid = 32;

bool validFilter(int idx) { return idx >= 0 && idx < kPosFilterFilterCount; }

double wrapTwoPi(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0.0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// Whether filter b's measurement keeps the node in filter a.
bool screenPasses(const FilterMeas& m, int a, std::uint8_t baseModeB) {
    const FilterMeasScreen& s = m.screen;
    if (s.flagged == 0 && (baseModeB == 1 || !(s.secondKind != 0 && std::fabs(s.value) <= kScreenValueLimit)))
        return true;
    return a == kGenKfPpp && s.checks[0] <= kPppCheckLimit && s.checks[1] <= kPppCheckLimit;
}

}  // namespace

void genKF_removeUnusableMeasurements(int filterIdx, int decidingIdx, double time, FilterData* filterData,
                                      PosFilterState* state, const PosFilterOutput* output,
                                      const PosFilterConfig* config) {
    const int a = filterIdx;
    const int b = decidingIdx;
    if (!validFilter(a) || !validFilter(b) || filterData == nullptr || state == nullptr || config == nullptr)
        return;
    const bool removalFlag = config->removalFlag != 0;
    if (!(b == kGenKfBaseZd || (b == kGenKfMainZd && a == kGenKfPpp) || removalFlag)) return;
    FilterData& fa = filterData[a];
    const FilterData& fb = filterData[b];
    const bool secondEnd = a == kGenKfMainDd && b == kGenKfBaseZd;
    const std::uint8_t baseModeB = output != nullptr ? output->solution[b].dgpsBaseMode : 0;
    bool removed = false;
    FilterMeas* node = fa.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        const std::uint8_t rx = secondEnd ? node->rxIdx2 : node->rxIdx;
        const std::uint8_t block = secondEnd ? node->satBlock2 : node->satBlock;
        const std::uint8_t sigIdx = secondEnd ? node->sigIdx2 : node->sigIdx;
        if (rx >= kPosFilterReceivers || block >= kPosFilterEpochSatellites ||
            sigIdx >= kPosFilterSignalIndices || node->rxIdx >= kPosFilterReceivers ||
            node->satBlock >= kPosFilterEpochSatellites) {
            node = next;
            continue;
        }
        const SatFilterUsageSignal& sb = state->measEpoch[rx].sat[block].usage[b].sig[sigIdx];
        bool remove = false;
        if (sb.state == kUsageWeak || (sb.state == kUsageNoEph && b == kGenKfBaseZd)) {
            remove = true;
        } else if (sb.count > 0 && sb.state >= kUsageUsed && removalFlag) {
            const std::uint16_t idx = sb.measIdx[0];
            remove = idx >= kFilterMeasNodes || !screenPasses(fb.meas[idx], a, baseModeB);
        }
        if (remove) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "t=%.3f filter %d: prn %d type %d removed (state %d in %d)",
                      time, a, static_cast<int>(node->svid), node->sigType, sb.state, b);
            const bool more = DA_removeMeasurement(node, &fa.usage, &fa.measHead);
            DA_decreaseCounterSignalUsage(
                kUsageNone, node, &state->measEpoch[node->rxIdx].sat[node->satBlock].usage[a], &fa.usage);
            removed = true;
            if (!more) break;
        }
        node = next;
    }
    if (removed && fa.rxIdx >= 0 && fa.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&state->measEpoch[fa.rxIdx], a, &fa);
}

double genKF_predictHeading(const HeadingRecord* attitude, double time, double azimuthOffset) {
    if (attitude == nullptr) return kGenKfNoHeading;
    const double age = time - attitude->time;
    const double rate = attitude->rate;
    if (!(attitude->heading >= 0.0 && attitude->heading < kTwoPi) || !(std::fabs(rate) < kTwoPi) ||
        !(attitude->accuracy > kHeadingMinAccuracy && attitude->accuracy < kHeadingMaxAccuracy) ||
        !(age > kHeadingMinAge && age < kHeadingMaxAge))
        return kGenKfNoHeading;
    double heading = attitude->heading;
    if (azimuthOffset >= 0.0 && azimuthOffset < kTwoPi) heading = wrapTwoPi(heading - azimuthOffset);
    if (std::fabs(rate) > kHeadingRateLimit) heading = wrapTwoPi(heading + rate * age);
    return heading;
}

std::int32_t genKF_getFilterKind(int filterIdx) {
    if (filterIdx == 5 || filterIdx == 6) return 1;
    if (filterIdx == 9 || filterIdx == 10) return 3;
    return 0;
}

std::int32_t genKF_clockStateIndex(std::int32_t solType, const PosFilterBaseClockIndex baseClocks[]) {
    if (solType != kSolDgps) return kClockState;
    for (int k = 0; k < kPosFilterDgpsBases; ++k) {
        const PosFilterBaseClockIndex& b = baseClocks[k];
        if (b.used != kFilterMeasNone && b.state >= 0 && b.state != kNoState) return b.state;
    }
    return kNoState;
}

namespace {

void clearIndexTable(PosFilterStateIndexTable& t) {
    for (PosFilterOffsetIndex& o : t.offsets) o = {kFilterMeasNone, 0xFFFF};
    for (PosFilterBaseClockIndex& b : t.baseClocks) b = {kFilterMeasNone, -1};
}

void setTimeReference(PosFilterConfig* config, int constellation) {
    config->refSys.timeFrame = static_cast<std::uint8_t>(constellation);
    config->refSys.timeSystem = PostProc_mapSolutionType(static_cast<std::uint32_t>(constellation));
}

void markLayout(PosFilterSolution* sol) {
    sol->clockIndex = genKF_clockStateIndex(sol->solType, sol->stateIndex[0].baseClocks);
    const bool shrank = sol->nrStates < sol->prevNrStates;
    sol->layoutValid = shrank ? 0 : 1;
    sol->layoutShrank = shrank ? 1 : 0;
}

}  // namespace

std::int32_t genKF_setupStateLayout(int filterIdx, PosFilterState* state, PosFilterSolution* sol,
                                    PosFilterConfig* config) {
    if (!validFilter(filterIdx) || state == nullptr || sol == nullptr || config == nullptr) return 1;
    const FilterUsageCounters& u = state->filterData[filterIdx].usage;
    const std::int32_t solType = sol->solType;
    if (sol->layoutTime != sol->time) {
        sol->prevNrStates = sol->nrStates;
        sol->layoutTime = sol->time;
    }
    PosFilterStateIndexTable& t = sol->stateIndex[0];
    clearIndexTable(t);
    for (PosFilterBaseClock& b : sol->baseClock) b.stationId = -1;

    std::int32_t n = kBasicStates;
    std::int32_t m = 4;
    if (solType == kSolStandalone && (config->selFlags & kSelFlagRelaxGate) != 0)
        m = 3;
    else if (solType == kSolStatic)
        m = 1;
    const int ref = config->refSys.timeFrame;
    const bool refHasSats = ref < kFilterConstellations && u.codeSatsPerConst[ref] > 0;
    const bool switchAllowed = config->timeRefSwitchAllowed != 0;
    std::int32_t tropo = kNoState;
    if (solType == kSolPpp) {
        n = kTropoStatePpp;
        tropo = kTropoStatePpp;
        ++m;
    } else if (solType <= kSolLastZd) {
        for (int c = 0; c < kFilterConstellations; ++c) {
            if (c == ref || u.codeSatsPerConst[c] == 0) continue;
            t.offsets[c] = {1, static_cast<std::uint16_t>(++n)};
            if (config->constOffsetMode[c].mode < kOffsetModeEstimated) ++m;
        }
        if (!refHasSats && switchAllowed) --m;
    }
    std::int32_t required = 0;
    if (solType == kSolDgps) {
        std::int32_t bases = 0;
        for (int k = 0; k < kPosFilterDgpsBases; ++k) {
            const std::int32_t id = state->dgpsBases()[k].id;
            if (id == -1 || u.perSource[k] == 0) continue;
            t.baseClocks[k] = {1, ++n};
            sol->baseClock[k].stationId = id;
            ++bases;
        }
        required = bases + m - 1;
    }
    sol->nrStates = n;
    sol->tropoIndex = tropo;
    sol->minSatellites = m;

    // DGPS: every satellite-base pair is one code measurement of its own.
    std::int32_t pairs = 0;
    for (std::uint16_t p : u.perSource) pairs += p;
    const bool sufficient = u.nrSats >= m && (solType != kSolDgps || pairs >= required);
    if (refHasSats && sufficient) {
        markLayout(sol);
        return 0;
    }
    if (switchAllowed && solType != kSolPpp && !refHasSats) {
        int next = -1;
        for (int c = 0; c < kFilterConstellations && next < 0; ++c)
            if (c != kConstSbas && c != ref && u.codeSatsPerConst[c] > 0) next = c;
        if (next >= 0) {
            const bool keepOld = solType == kSolSbas && (config->selFlags & kSelFlagRelaxGate) == 0;
            if (!keepOld) {
                sol->timeRefSwitched = 1;
                sol->timeRefPrevious = ref;
                sol->timeRefSwitchTime = sol->time;
                setTimeReference(config, next);
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "filter %d: time reference %d -> %d", filterIdx, ref,
                          next);
            }
            if (solType < kSolRtkFirst && t.offsets[next].used != kFilterMeasNone) {
                const std::int32_t gone = t.offsets[next].state;
                t.offsets[next] = {kFilterMeasNone, 0xFFFF};
                for (PosFilterOffsetIndex& o : t.offsets)
                    if (o.used != kFilterMeasNone && o.state > gone) --o.state;
                for (PosFilterBaseClockIndex& b : t.baseClocks)
                    if (b.used != kFilterMeasNone && b.state > gone) --b.state;
                --sol->nrStates;
            }
            markLayout(sol);
            return 0;
        }
    }
    if (sol->timeRefSwitched != 0 && sol->timeRefSwitchTime == sol->time) {
        setTimeReference(config, sol->timeRefPrevious);
        sol->timeRefSwitched = 0;
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "filter %d: time reference switch undone", filterIdx);
    }
    clearIndexTable(t);
    sol->nrStates = 0;
    sol->clockIndex = kNoState;
    sol->tropoIndex = kNoState;
    sol->layoutValid = 0;
    return 1;
}

std::int32_t genKF_computeFilterDOP(int filterIdx, PosFilterState* state, PosFilterSolution* solution,
                                    NavMatrix geometryNormal, bool gpsOnly, bool allow2D,
                                    std::int32_t dims[2], FilterData* filterData) {
    if (!validFilter(filterIdx) || state == nullptr || solution == nullptr || filterData == nullptr)
        return kDopResultInvalid;
    for (SatFilterData& s : state->satFilterData) s.filterGeometry[filterIdx].done = 0;
    for (int i = 1; i <= kGeometryNormalSize; ++i)
        for (int j = 1; j <= kGeometryNormalSize; ++j) geometryNormal[i][j] = 0.0;
    bool differ = false;
    FilterMeas* node = filterData->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard, node = node->next) {
        if (node->satFilterSlot >= kPosFilterSatFilterSlots) continue;
        if ((node->codeUsed != 0) != (node->dopplerUsed != 0)) differ = true;
        SatFilterGeometry& g = state->satFilterData[node->satFilterSlot].filterGeometry[filterIdx];
        if (g.done != 0) continue;
        if (gpsOnly && (node->svid < 1 || node->svid > kGpsMaxSvid)) continue;
        PreProc_addGeometryRow(g.row, node->codeUsed != 0, node->dopplerUsed != 0, geometryNormal);
        g.done = 1;
    }
    const std::int32_t before[2] = {dims[0], dims[1]};
    const FilterUsageCounters& u = filterData->usage;
    const PreProcMeasCounts counts{u.nrCode, u.nrPhase, u.nrDoppler, u.nrSats};
    PreProcStateCounts layout{0, 0};
    for (const PosFilterOffsetIndex& o : solution->stateIndex[0].offsets)
        if (o.used != kFilterMeasNone) ++layout.offsetStates;
    for (const PosFilterBaseClockIndex& b : solution->stateIndex[0].baseClocks)
        if (b.used != kFilterMeasNone) ++layout.bases;
    std::int32_t unknowns[3] = {};
    std::int32_t redundancies[3] = {kRedundancyUnset, kRedundancyUnset, kRedundancyUnset};
    std::int32_t status = PreProc_determineSolutionDimension(solution->solType, &counts, &layout, unknowns,
                                                             redundancies, dims, allow2D);
    solution->codeRedundancy = redundancies[0];
    solution->dopplerRedundancy = redundancies[1];
    if (status == 0)
        status = PreProc_computeAndValidateDOP(solution->boot != 0, solution->solType, dims, geometryNormal,
                                               !differ, &solution->posDop, &solution->velDop, &counts);
    for (int k = 0; k < 2; ++k)
        if (status == 0 && before[k] == kDim3D && dims[k] == kDim2D) status = kDopResultInvalid;
    return status;
}
