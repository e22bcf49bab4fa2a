// Start of a zero-difference filter epoch (see filter_epoch.h).
#include "engine/filters/common/filter_epoch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/sol_type.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/post_proc.h"

// Prepares a filter for an epoch and sizes its solution. genKF_startEpoch resets the per-epoch
// values and decides from gaps, requests and base changes whether the filter restarts; it reads
// the flag that genKF_checkBaseChange sets. genKF_setupStateLayout turns the usage counters into
// state numbers, and the dimension and DOP functions read the index table it fills, so it has to
// run before them. genKF_removeUnusableMeasurements changes the measurement list and its counters,
// so a layout or DOP computed earlier no longer matches the set.
static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

// Upper bound of the magnitudes that fail the screen: a second-kind value of 0.35 or less is
// refused, a larger one passes.
constexpr float kScreenValueLimit = 0.35f;
constexpr float kPppCheckLimit = 100.0f;
constexpr double kHeadingMinAccuracy = 1e-8;
constexpr double kHeadingMaxAccuracy = 1.0;
constexpr double kHeadingMinAge = 0.001;                    // s
constexpr double kHeadingMaxAge = 10.0;                     // s
constexpr double kHeadingRateLimit = 0.008726646259971648;  // rad/s, 0.5 deg/s
// Marks a missing clock or troposphere state. genKF_clockStateIndex skips a base clock holding
// this value, so it cannot serve as a real state number.
constexpr std::int32_t kNoState = 255;
constexpr std::int32_t kOffsetModeEstimated = 2;  // modes below it need a satellite of their own

bool validFilter(int idx) { return idx >= 0 && idx < kPosFilterFilterCount; }

// Whether filter b's measurement keeps the node in filter a.
bool screenPasses(const FilterMeas& m, int a, std::uint8_t baseModeB) {
    const FilterMeasScreen& s = m.screen;
    // A flagged measurement fails here whatever the base mode; base mode 1 waives only the test of
    // the second-kind value.
    if (s.flagged == 0 && (baseModeB == 1 || !(s.secondKind != 0 && std::fabs(s.value) <= kScreenValueLimit)))
        return true;
    // PPP gets a second chance: even a flagged measurement is kept when both check values are at
    // most 100.
    return a == kGenKfPpp && s.checks[0] <= kPppCheckLimit && s.checks[1] <= kPppCheckLimit;
}

}  // namespace

// Result lies in [0, 2 pi). fmod keeps the sign of its argument, so -0.5 stays -0.5 and becomes
// about 5.783. The last subtraction catches a tiny negative angle such as -1e-20, whose sum with 2
// pi rounds to exactly 2 pi.
double genKF_wrapTwoPi(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0.0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// Walks the list of filterIdx and drops the nodes whose signal decidingIdx found weak, without
// ephemeris or failing the screen. The decision is read from the usage tables and nodes of
// decidingIdx, so that filter must already have processed the epoch.
void genKF_removeUnusableMeasurements(int filterIdx, int decidingIdx, double time, FilterData* filterData,
                                      PosFilterState* state, const PosFilterOutput* output,
                                      const PosFilterConfig* config) {
    const int a = filterIdx;
    const int b = decidingIdx;
    if (!validFilter(a) || !validFilter(b) || filterData == nullptr || state == nullptr || config == nullptr)
        return;
    const bool removalFlag = config->removalFlag != 0;
    // Without the removal flag only two kinds of pair act: the base ZD filter deciding for any
    // filter, and MAIN ZD deciding for PPP.
    if (!(b == kGenKfBaseZd || (b == kGenKfMainZd && a == kGenKfPpp) || removalFlag)) return;
    FilterData& fa = filterData[a];
    const FilterData& fb = filterData[b];
    // A MAIN DD node has two ends. The base ZD filter knows only the base signal, so its verdict
    // is looked up with the second end's indices.
    const bool secondEnd = a == kGenKfMainDd && b == kGenKfBaseZd;
    const std::uint8_t baseModeB = output != nullptr ? output->solution[b].dgpsBaseMode : 0;
    bool removed = false;
    FilterMeas* node = fa.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        // The successor is read before the node can be removed, so the walk does not depend on the
        // link of a removed node. The guard ends the walk even if the links form a loop.
        FilterMeas* next = node->next;
        const std::uint8_t rx = secondEnd ? node->rxIdx2 : node->rxIdx;
        const std::uint8_t block = secondEnd ? node->satBlock2 : node->satBlock;
        const std::uint8_t sigIdx = secondEnd ? node->sigIdx2 : node->sigIdx;
        // Nodes with an index outside the tables are left in the list. The first end is tested as
        // well, because the counter update below uses it even when the verdict comes from the
        // second end.
        if (rx >= kPosFilterReceivers || block >= kPosFilterEpochSatellites ||
            sigIdx >= kPosFilterSignalIndices || node->rxIdx >= kPosFilterReceivers ||
            node->satBlock >= kPosFilterEpochSatellites) {
            node = next;
            continue;
        }
        const SatFilterUsageSignal& sb = state->measEpoch[rx].sat[block].usage[b].sig[sigIdx];
        bool remove = false;
        // A weak signal is removed whichever filter decides; a missing ephemeris counts only when
        // the base ZD filter reports it.
        if (sb.state == kGenKfUsageWeak || (sb.state == kUsageNoEph && b == kGenKfBaseZd)) {
            remove = true;
        } else if (sb.count > 0 && sb.state >= kUsageUsed && removalFlag) {
            // The first measurement of the signal in the deciding filter stands for it. An index
            // outside the node array cannot be screened and leads to removal.
            const std::uint16_t idx = sb.measIdx[0];
            remove = idx >= kFilterMeasNodes || !screenPasses(fb.meas[idx], a, baseModeB);
        }
        if (remove) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "t=%.3f filter %d: prn %d type %d removed (state %d in %d)",
                      time, a, static_cast<int>(node->svid), node->sigType, sb.state, b);
            const bool more = DA_removeMeasurement(node, &fa.usage, &fa.measHead);
            // Lowers the usage of the filter that loses the node, at the node's first end, and
            // comes before the break so that the last removal is counted too.
            DA_decreaseCounterSignalUsage(
                kUsageNone, node, &state->measEpoch[node->rxIdx].sat[node->satBlock].usage[a], &fa.usage);
            removed = true;
            if (!more) break;
        }
        node = next;
    }
    // The signal usage is recounted once after the walk, and only when a node was removed.
    if (removed && fa.rxIdx >= 0 && fa.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&state->measEpoch[fa.rxIdx], a, &fa);
}

// Carries a heading record forward to the given time. Returns kGenKfNoHeading when the record is
// absent or a value is out of range, otherwise an angle in [0, 2 pi).
double genKF_predictHeading(const HeadingRecord* attitude, double time, double azimuthOffset) {
    if (attitude == nullptr) return kGenKfNoHeading;
    const double age = time - attitude->time;
    const double rate = attitude->rate;
    // The tests are negated range checks, so a NaN in any of the four values fails them. The age
    // limits are strict: a record of the same instant, a later one and one exactly 10 s old are
    // refused.
    if (!(attitude->heading >= 0.0 && attitude->heading < kTwoPi) || !(std::fabs(rate) < kTwoPi) ||
        !(attitude->accuracy > kHeadingMinAccuracy && attitude->accuracy < kHeadingMaxAccuracy) ||
        !(age > kHeadingMinAge && age < kHeadingMaxAge))
        return kGenKfNoHeading;
    double heading = attitude->heading;
    // An offset outside [0, 2 pi) is ignored and the heading is used as it is, not rejected.
    if (azimuthOffset >= 0.0 && azimuthOffset < kTwoPi) heading = genKF_wrapTwoPi(heading - azimuthOffset);
    // Rates up to 0.5 deg/s are treated as standing still. At 0.1 rad/s and 2 s age, a heading of
    // 6.2 becomes 6.4 and wraps to about 0.117.
    if (std::fabs(rate) > kHeadingRateLimit) heading = genKF_wrapTwoPi(heading + rate * age);
    return heading;
}

std::int32_t genKF_getFilterKind(int filterIdx) {
    if (filterIdx == kGenKfAux1Zd || filterIdx == kGenKfAux1Dd) return 1;
    if (filterIdx == kGenKfAux2Zd || filterIdx == kGenKfAux2Dd) return 3;
    return 0;
}

// Outside DGPS the clock has its fixed place. DGPS has one clock per base, and the first one in
// use represents them, so the table must already hold its final numbers.
std::int32_t genKF_clockStateIndex(std::int32_t solType, const PosFilterBaseClockIndex baseClocks[]) {
    if (solType != kSolTypeDgps) return kClockState;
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

// Sets both reference fields from one constellation; the switch and its undo go through here, so
// the two stay consistent.
void setTimeReference(PosFilterConfig* config, int constellation) {
    config->refSys.timeFrame = static_cast<std::uint8_t>(constellation);
    config->refSys.timeSystem = PostProc_mapSolutionType(static_cast<std::uint32_t>(constellation));
}

// Run after all renumbering, since it reads the clock index from the table and compares the final
// state count. With 10 states in the previous epoch and 9 now, layoutValid becomes 0 and
// layoutShrank 1, although the setup itself succeeds.
void markLayout(PosFilterSolution* sol) {
    sol->clockIndex = genKF_clockStateIndex(sol->solType, sol->stateIndex[0].baseClocks);
    const bool shrank = sol->nrStates < sol->prevNrStates;
    sol->layoutValid = shrank ? 0 : 1;
    sol->layoutShrank = shrank ? 1 : 0;
}

}  // namespace

// Numbers the states and derives the least satellite count from the solution type, then takes one
// of three ways out: keep the time reference, move it to another constellation, or clear the
// layout. Returns 0 for a usable layout and 1 for none.
std::int32_t genKF_setupStateLayout(int filterIdx, PosFilterState* state, PosFilterSolution* sol,
                                    PosFilterConfig* config) {
    if (!validFilter(filterIdx) || state == nullptr || sol == nullptr || config == nullptr) return 1;
    const FilterUsageCounters& u = state->filterData[filterIdx].usage;
    const std::int32_t solType = sol->solType;
    // The setup can run more than once per epoch. Saving the count only when the time changes
    // keeps the comparison against the previous epoch instead of an earlier attempt.
    if (sol->layoutTime != sol->time) {
        sol->prevNrStates = sol->nrStates;
        sol->layoutTime = sol->time;
    }
    PosFilterStateIndexTable& t = sol->stateIndex[0];
    clearIndexTable(t);
    for (PosFilterBaseClock& b : sol->baseClock) b.stationId = -1;

    std::int32_t n = kGenKfBasicStates;
    std::int32_t m = 4;
    if (solType == kSolTypeStandalone && (config->selFlags & kSelFlagRelaxGate) != 0)
        m = 3;
    else if (solType == kSolTypeStaticFixed)
        m = 1;
    const int ref = config->refSys.timeFrame;
    // The range check comes first, as the reference is used as an array index.
    const bool refHasSats = ref < kFilterConstellations && u.codeSatsPerConst[ref] > 0;
    const bool switchAllowed = config->timeRefSwitchAllowed != 0;
    std::int32_t tropo = kNoState;
    if (solType == kSolTypePpp) {
        n = kGenKfTropoStatePpp;
        tropo = kGenKfTropoStatePpp;
        ++m;
    } else if (solType <= kSolTypeLastZd) {
        for (int c = 0; c < kFilterConstellations; ++c) {
            if (c == ref || u.codeSatsPerConst[c] == 0) continue;
            // Each constellation with code satellites besides the reference gets the next free
            // state number.
            t.offsets[c] = {1, static_cast<std::uint16_t>(++n)};
            if (config->constOffsetMode[c].mode < kOffsetModeEstimated) ++m;
        }
        // With no satellite in the reference, one of the others will take its place and lose its
        // offset. Two such constellations with modes below 2 need 4 + 2 - 1 = 5 satellites.
        if (!refHasSats && switchAllowed) --m;
    }
    std::int32_t required = 0;
    if (solType == kSolTypeDgps) {
        std::int32_t bases = 0;
        for (int k = 0; k < kPosFilterDgpsBases; ++k) {
            const std::int32_t id = state->dgpsBases()[k].id;
            if (id == -1 || u.perSource[k] == 0) continue;
            t.baseClocks[k] = {1, ++n};
            sol->baseClock[k].stationId = id;
            ++bases;
        }
        // m already contains one clock, which the clocks of the bases replace. Two bases with m =
        // 4 need 2 + 4 - 1 = 5 satellite-base pairs.
        required = bases + m - 1;
    }
    sol->nrStates = n;
    sol->tropoIndex = tropo;
    sol->minSatellites = m;

    // DGPS: every satellite-base pair is one code measurement of its own.
    std::int32_t pairs = 0;
    for (std::uint16_t p : u.perSource) pairs += p;
    const bool sufficient = u.nrSats >= m && (solType != kSolTypeDgps || pairs >= required);
    if (refHasSats && sufficient) {
        markLayout(sol);
        return 0;
    }
    if (switchAllowed && solType != kSolTypePpp && !refHasSats) {
        int next = -1;
        // Takes the first candidate in constellation order, not the one with the most satellites;
        // SBAS never becomes the reference here.
        for (int c = 0; c < kFilterConstellations && next < 0; ++c)
            if (c != CONSTELLATION_SBAS && c != ref && u.codeSatsPerConst[c] > 0) next = c;
        if (next >= 0) {
            // An SBAS solution without the relax flag keeps its configured reference, yet the
            // offset state is still removed below.
            const bool keepOld = solType == kSolTypeSbas && (config->selFlags & kSelFlagRelaxGate) == 0;
            if (!keepOld) {
                // The old reference and the switch time are recorded so that a failing setup later
                // in the same epoch can undo the switch.
                sol->timeRefSwitched = 1;
                sol->timeRefPrevious = ref;
                sol->timeRefSwitchTime = sol->time;
                setTimeReference(config, next);
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "filter %d: time reference %d -> %d", filterIdx, ref,
                          next);
            }
            if (solType < kSolTypeRtkMain && t.offsets[next].used != kFilterMeasNone) {
                // The new reference needs no offset to itself. Higher states move down to close
                // the gap: with offsets in states 9 and 10, removing 9 turns 10 into 9.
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
    // Only a switch made at exactly this epoch time is undone; one from an earlier epoch stays.
    if (sol->timeRefSwitched != 0 && sol->timeRefSwitchTime == sol->time) {
        setTimeReference(config, sol->timeRefPrevious);
        sol->timeRefSwitched = 0;
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "filter %d: time reference switch undone", filterIdx);
    }
    clearIndexTable(t);
    // The zero count becomes prevNrStates in the next epoch, so the first layout after a failure
    // is not reported as shrunk.
    sol->nrStates = 0;
    sol->clockIndex = kNoState;
    sol->tropoIndex = kNoState;
    sol->layoutValid = 0;
    return 1;
}

// Builds the measurement counts from the usage counters and the layout counts from the index
// table, then leaves the decision to PreProc_determineSolutionDimension. Outside full mode the
// base clocks are not counted and the solution is not changed.
std::int32_t genKF_determineSolutionDimension(std::int32_t solType, const FilterData& filterData,
                                              PosFilterSolution* solution, std::int32_t dims[2], bool allow2D,
                                              PreProcMeasCounts* countsOut, SolutionDimensionMode mode) {
    const bool full = mode == SolutionDimensionMode::kFull;
    const FilterUsageCounters& u = filterData.usage;
    const PreProcMeasCounts counts{u.nrCode, u.nrPhase, u.nrDoppler, u.nrSats};
    PreProcStateCounts layout{0, 0};
    for (const PosFilterOffsetIndex& o : solution->stateIndex[0].offsets)
        if (o.used != kFilterMeasNone) ++layout.offsetStates;
    if (full)
        for (const PosFilterBaseClockIndex& b : solution->stateIndex[0].baseClocks)
            if (b.used != kFilterMeasNone) ++layout.bases;
    std::int32_t unknowns[3] = {};
    std::int32_t redundancies[3] = {kRedundancyUnset, kRedundancyUnset, kRedundancyUnset};
    const std::int32_t status =
        PreProc_determineSolutionDimension(solType, &counts, &layout, unknowns, redundancies, dims, allow2D);
    if (full) {
        solution->codeRedundancy = redundancies[0];
        solution->dopplerRedundancy = redundancies[1];
    }
    if (countsOut != nullptr) *countsOut = counts;
    return status;
}

namespace {

// Solution dimension, redundancies and DOP of a set whose rows are in the
// geometry matrix; 0 becomes 3 when a dimension word went from 3 to 2.
std::int32_t dimensionAndDop(PosFilterSolution* solution, const FilterData* filterData,
                             NavMatrix geometryNormal, bool allow2D, bool copyVelocity,
                             std::int32_t dims[2]) {
    // Copied first because the dimension step can rewrite dims; the comparison at the end needs
    // the values from before.
    const std::int32_t before[2] = {dims[0], dims[1]};
    PreProcMeasCounts counts{};
    std::int32_t status =
        genKF_determineSolutionDimension(solution->solType, *filterData, solution, dims, allow2D, &counts);
    // Skipped after a failed dimension step, so the DOP values in the solution then keep their
    // former contents.
    if (status == 0)
        status = PreProc_computeAndValidateDOP(solution->boot != 0, solution->solType, dims, geometryNormal,
                                               copyVelocity, &solution->posDop, &solution->velDop, &counts);
    for (int k = 0; k < 2; ++k)
        if (status == 0 && before[k] == kDim3D && dims[k] == kDim2D) status = kDopResultInvalid;
    return status;
}

}  // namespace

// Sums one geometry row per satellite into the normal matrix, then derives the dimension and DOP
// from it. The matrix is 1-based and is cleared here, so the caller need not prepare it.
std::int32_t genKF_computeFilterDOP(int filterIdx, PosFilterState* state, PosFilterSolution* solution,
                                    NavMatrix geometryNormal, bool gpsOnly, bool allow2D,
                                    std::int32_t dims[2], FilterData* filterData) {
    if (!validFilter(filterIdx) || state == nullptr || solution == nullptr || filterData == nullptr)
        return kDopResultInvalid;
    // The done marks belong to one filter and make each satellite count once, however many signals
    // it has.
    for (SatFilterData& s : state->satFilterData) s.filterGeometry[filterIdx].done = 0;
    for (int i = 1; i <= kGeometryNormalSize; ++i)
        for (int j = 1; j <= kGeometryNormalSize; ++j) geometryNormal[i][j] = 0.0;
    bool differ = false;
    FilterMeas* node = filterData->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard, node = node->next) {
        if (node->satFilterSlot >= kPosFilterSatFilterSlots) continue;
        // Tested before the skips below, so a second signal of a satellite and, with gpsOnly, a
        // non-GPS signal still count.
        if ((node->codeUsed != 0) != (node->dopplerUsed != 0)) differ = true;
        SatFilterGeometry& g = state->satFilterData[node->satFilterSlot].filterGeometry[filterIdx];
        if (g.done != 0) continue;
        // Restricts only the geometry; the measurement counts used for the dimension still cover
        // the whole set.
        if (gpsOnly && !kSvidGps.contains(node->svid)) continue;
        PreProc_addGeometryRow(g.row, node->codeUsed != 0, node->dopplerUsed != 0, geometryNormal);
        g.done = 1;
    }
    // Velocity may take over the position result only if every node examined uses code and Doppler
    // alike, since otherwise the two geometries can differ.
    return dimensionAndDop(solution, filterData, geometryNormal, allow2D, !differ, dims);
}

// ---- base change and epoch start --------------------------------------------

namespace {
constexpr double kBaseMoveLimit = 0.1;   // m
// The small margin keeps data at a 30 s interval from being taken as a gap.
constexpr double kMaxInterval = 30.001;  // s

void requestReset(PosFilterSolution* s) {
    s->kfInit = 0;
    s->resetPending = 1;
}

void clearBaseValues(PosFilterSolution* s) {
    s->baseId = -1;
    s->baseChanged = 0;
    s->baseChangedCopy = 0;
    s->dgpsBaseMode = 0;
}

void clearBaseFix(PosFilterSolution* s) {
    s->baseFixActive = 0;
    s->baseFixType = kBaseFixNone;
    s->baseFixTime = 0.0;
    for (double& v : s->baseFixXyz) v = 0.0;
    s->baseFixVariance = 0.0;
}
}  // namespace

// Notes a change of base for the base-fixed solution; genKF_startEpoch turns the flag into a
// restart.
void genKF_checkBaseChange(const BaseStation* base, std::uint8_t baseMode, PosFilterSolution* solution) {
    if (solution == nullptr || base == nullptr || solution->solType != kSolTypeBaseFixed) return;
    // Narrowed before the comparison, so that the id is compared in the same form in which it is
    // stored.
    const std::int16_t id = static_cast<std::int16_t>(base->stationId);
    const Xyz& p = base->reference.l1.phaseCentre;
    const double now[3] = {p.x, p.y, p.z};
    bool changed = id != solution->baseId;
    // Compares each component with the previous call, in base mode 0 only. A jump of 0.1 m on one
    // axis counts, while a drift of 0.05 m per call never does.
    if (baseMode == 0)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(now[k] - solution->prevBaseXyz[k]) >= kBaseMoveLimit) changed = true;
    // On entering this solution type the stored base values may be stale, so they are only
    // refreshed and no change is raised.
    if (solution->reference.previousSolType == kSolTypeBaseFixed && changed) {
        solution->baseChanged = 1;
        solution->baseChangedCopy = 1;
    }
    solution->baseId = id;
    solution->dgpsBaseMode = baseMode;
    for (int k = 0; k < 3; ++k) solution->prevBaseXyz[k] = now[k];
}

// Opens the epoch: restart decisions first, then clearing of the per-epoch results, then the
// handling of a changed solution type.
void genKF_startEpoch(double time, float interval, std::uint8_t baseMode, std::int16_t baseId,
                      std::uint8_t resetRequest, const PosFilterConfig* config, PosFilterSolution* s) {
    (void)config;
    if (s == nullptr) return;
    s->time = time;
    s->interval = interval;
    s->epochCount = 0;
    s->lsqRestarts = 0;
    // Only the state numbers are invalidated; the used marks stay until the next layout setup
    // clears the table.
    for (PosFilterOffsetIndex& o : s->stateIndex[0].offsets) o.state = 0xFFFF;
    const std::int32_t solType = s->solType;
    // The absolute value makes a backward time step of more than 30 s a gap as well.
    const bool gap = std::fabs(static_cast<double>(interval)) > kMaxInterval;
    if (solType >= kSolTypeRtkMain && solType <= kSolTypeRtkLast) {
        // RTK types restart here only on request; a gap alone does not reset them.
        if (resetRequest != 0) requestReset(s);
        s->dgpsBaseMode = baseMode;
        s->baseId = baseId;
    } else {
        if (gap || resetRequest != 0) requestReset(s);
        if (gap) {
            s->boot = 1;
            // The previous type survives the clearing because the base-fixed and type-change tests
            // below still need it.
            const std::int32_t previous = s->reference.previousSolType;
            std::memset(static_cast<void*>(&s->reference), 0, sizeof s->reference);
            s->reference.previousSolType = previous;
            if (solType != kSolTypeNoMatrixReset) {
                s->matrix = NavMatrix_init80x80(&s->matrixBlock);
                Math_zeroMatrix(s->matrix, 80, 80);
                // Both members refer to the same matrix storage afterwards; the elements are not
                // duplicated.
                s->matrixCopy = s->matrix;
            }
        }
        // A gap or request has already asked for the reset. Coming from the standalone type needs
        // just a reset, while a changed base also boots the filter and drops the base fix, which
        // belonged to the old base.
        if (solType == kSolTypeBaseFixed && !gap && resetRequest == 0) {
            if (s->reference.previousSolType == kSolTypeBaseStandalone) {
                requestReset(s);
            } else if (s->baseChanged != 0) {
                requestReset(s);
                s->boot = 1;
                clearBaseFix(s);
            }
        }
    }
    s->overallModel = 0.0f;
    s->overallThreshold = 0.0f;
    s->overallPassed = 0;
    s->hpl = UNKNOWN_VALUE_F;
    s->vpl = UNKNOWN_VALUE_F;
    for (std::int32_t& w : s->dimensionWords) w = kDimNone;
    if (solType == kSolTypePpp) {
        s->ambCount = 0;
        // Fills every byte with the marker of an empty slot, so no ambiguity assignment carries
        // over from the previous epoch.
        std::memset(s->ambSlot, kFilterMeasNone, sizeof s->ambSlot);
    }
    if (solType != s->reference.previousSolType) {
        if (s->reference.previousSolType == kSolTypeStaticFixed) {
            s->boot = 1;
            s->resetPending = 1;
            clearBaseValues(s);
        }
        if (solType == kSolTypeStaticFixed) requestReset(s);
    }
    // One raised flag is enough to zero all the system time offsets.
    if (s->timeOffsetFlag[0] != 0 || s->timeOffsetFlag[1] != 0 || s->timeOffsetFlag[2] != 0)
        for (double& v : s->reference.systemTimeOffset) v = 0.0;
}

// Zeroes the leading n x n part of each work matrix present, without allocating anything. n is
// clamped to the work area, and elements beyond it keep their old values.
void genKF_resizeWorkMatrices(int n, PosFilterWorkArea* work) {
    if (work == nullptr) return;
    n = std::clamp(n, 0, kPosFilterWorkStates);
    for (NavMatrix m : {work->normal, work->covariance, work->predicted, work->transition, work->scratch})
        if (m != nullptr)
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) m[i][j] = 0.0;
    // Starts at 0 although the states are 1-based, so element 0 is cleared too, even for n = 0.
    for (int i = 0; i <= n; ++i) {
        work->rhs[i] = 0.0;
        work->correction[i] = 0.0;
    }
}
