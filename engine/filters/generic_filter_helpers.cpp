// Generic helpers of the zero-difference position filters (see
// generic_filter_helpers.h).
#include "engine/filters/generic_filter_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/data_admin.h"
#include "engine/filters/error_models.h"
#include "engine/filters/geometry_preproc.h"
#include "engine/filters/pos_filter_tables.h"
#include "engine/filters/sbas_rover.h"
#include "engine/filters/sol_type.h"
#include "engine/filters/zd_selection.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/post_proc.h"

// Supplies the steps that the zero-difference position filters share: choosing the state layout,
// removing measurements, computing satellite geometry and DOP, deriving group delays and
// system-time offsets, and keeping the PPP float ambiguities. Data travels in a linked list of
// measurement nodes per filter, and removing a node goes together with updating the usage counters
// that later steps read. The layout step fills the state index table from those counters, and the
// dimension, DOP and covariance code depends on its numbering. The ambiguity functions build on
// one another: restart detection sets flags, the reset acts on them, slots are then assigned,
// values accumulated, and the covariance rebuilt from the stored indices. States and matrices
// count from 1, while most arrays count from 0.
static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

// Usage state that genKF_removeCodeOutliers hands over when it drops a node, and that
// genKF_removeUnusableMeasurements treats as a reason to drop the signal in another filter.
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
// States are numbered from 1: position 1-3, receiver clock 4, velocity 5-7 and clock drift 8. The
// first optional state is therefore 9, whether it is the PPP troposphere, a system-time offset or
// a base clock.
constexpr std::int32_t kBasicStates = 8;
constexpr std::int32_t kTropoStatePpp = 9;
constexpr std::uint8_t kSelFlagRelaxGate = 0x02;  // bit 1 of the selection mode byte
constexpr std::int32_t kOffsetModeEstimated = 2;  // modes below it need a satellite of their own

bool validFilter(int idx) { return idx >= 0 && idx < kPosFilterFilterCount; }

double wrapTwoPi(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0.0) a += kTwoPi;
    // Adding kTwoPi to a tiny negative remainder, such as -1e-20, rounds to exactly kTwoPi. This
    // second test maps that case to 0, so the result stays in [0, 2*pi), the range
    // genKF_predictHeading requires of a heading.
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// Whether filter b's measurement keeps the node in filter a.
bool screenPasses(const FilterMeas& m, int a, std::uint8_t baseModeB) {
    const FilterMeasScreen& s = m.screen;
    // A flagged measurement fails, and so does one with secondKind set and a value within 0.35,
    // unless base mode 1 waives that second test. For example, a value of 0.2 with secondKind set
    // fails in mode 0 but passes in mode 1. The PPP filter has a way back: checks of 40 and 90 are
    // both within 100, so the node is kept even when flagged.
    if (s.flagged == 0 && (baseModeB == 1 || !(s.secondKind != 0 && std::fabs(s.value) <= kScreenValueLimit)))
        return true;
    return a == kGenKfPpp && s.checks[0] <= kPppCheckLimit && s.checks[1] <= kPppCheckLimit;
}

}  // namespace

// Walks the list of filterIdx and drops the nodes whose signal the deciding filter could not use.
// The deciding filter's state is looked up through the receiver, satellite block and signal index
// stored in the node, so both filters must work on the same measurement epochs. A null output is
// allowed and counts as base mode 0.
void genKF_removeUnusableMeasurements(int filterIdx, int decidingIdx, double time, FilterData* filterData,
                                      PosFilterState* state, const PosFilterOutput* output,
                                      const PosFilterConfig* config) {
    const int a = filterIdx;
    const int b = decidingIdx;
    if (!validFilter(a) || !validFilter(b) || filterData == nullptr || state == nullptr || config == nullptr)
        return;
    const bool removalFlag = config->removalFlag != 0;
    // The base zero-difference filter may decide for another filter at any time, the main one just
    // for PPP. Other pairs need removalFlag, which also enables the screening test further down.
    if (!(b == kGenKfBaseZd || (b == kGenKfMainZd && a == kGenKfPpp) || removalFlag)) return;
    FilterData& fa = filterData[a];
    const FilterData& fb = filterData[b];
    // A double-difference node carries two ends. When the base filter decides for the main
    // double-difference filter, the second end (rxIdx2, satBlock2, sigIdx2) is the one to look up.
    // The first end is range-checked as well, because the counters are decreased through it.
    const bool secondEnd = a == kGenKfMainDd && b == kGenKfBaseZd;
    const std::uint8_t baseModeB = output != nullptr ? output->solution[b].dgpsBaseMode : 0;
    bool removed = false;
    FilterMeas* node = fa.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        // The successor is read before a removal can unlink the node, and the guard ends the walk
        // after kFilterMeasNodes steps even if the links form a loop.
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
        // A weak signal goes whichever filter decides. A missing ephemeris counts just when the
        // base filter decides.
        if (sb.state == kUsageWeak || (sb.state == kUsageNoEph && b == kGenKfBaseZd)) {
            remove = true;
        } else if (sb.count > 0 && sb.state >= kUsageUsed && removalFlag) {
            const std::uint16_t idx = sb.measIdx[0];
            // measIdx[0] points into the deciding filter's own node array. An index outside that
            // array means there is no node to vouch for the signal, so it is removed like one that
            // fails the screening.
            remove = idx >= kFilterMeasNodes || !screenPasses(fb.meas[idx], a, baseModeB);
        }
        if (remove) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "t=%.3f filter %d: prn %d type %d removed (state %d in %d)",
                      time, a, static_cast<int>(node->svid), node->sigType, sb.state, b);
            const bool more = DA_removeMeasurement(node, &fa.usage, &fa.measHead);
            // The counters are decreased after the unlinking and still read the node's fields, so
            // the node must keep its contents once it has left the list.
            DA_decreaseCounterSignalUsage(
                kUsageNone, node, &state->measEpoch[node->rxIdx].sat[node->satBlock].usage[a], &fa.usage);
            removed = true;
            if (!more) break;
        }
        node = next;
    }
    // The single decrements above are followed by a full recount for the filter's own receiver,
    // which is skipped when nothing was removed or the receiver index is out of range.
    if (removed && fa.rxIdx >= 0 && fa.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&state->measEpoch[fa.rxIdx], a, &fa);
}

// Carries the last attitude heading forward to time. Returns kGenKfNoHeading when the record is
// absent or one of its values is out of range. The record must be between 0.001 s and 10 s old, so
// one from the same instant or from the future is rejected too.
double genKF_predictHeading(const HeadingRecord* attitude, double time, double azimuthOffset) {
    if (attitude == nullptr) return kGenKfNoHeading;
    const double age = time - attitude->time;
    const double rate = attitude->rate;
    // The tests are written as negated ranges so that a NaN, for which every comparison is false,
    // is rejected along with values that are out of range.
    if (!(attitude->heading >= 0.0 && attitude->heading < kTwoPi) || !(std::fabs(rate) < kTwoPi) ||
        !(attitude->accuracy > kHeadingMinAccuracy && attitude->accuracy < kHeadingMaxAccuracy) ||
        !(age > kHeadingMinAge && age < kHeadingMaxAge))
        return kGenKfNoHeading;
    double heading = attitude->heading;
    if (azimuthOffset >= 0.0 && azimuthOffset < kTwoPi) heading = wrapTwoPi(heading - azimuthOffset);
    // Rates up to 0.5 deg/s are not applied, and the heading is then held. Above that it is turned
    // by rate times age: 6.2 rad at 0.1 rad/s and 2 s gives 6.4, which wraps to about 0.117 rad.
    if (std::fabs(rate) > kHeadingRateLimit) heading = wrapTwoPi(heading + rate * age);
    return heading;
}

// Indices that are out of range also give 0, the kind of the remaining filters, so a result of 0
// does not prove that the index is valid.
std::int32_t genKF_getFilterKind(int filterIdx) {
    if (filterIdx == 5 || filterIdx == 6) return 1;
    if (filterIdx == 9 || filterIdx == 10) return 3;
    return 0;
}

// Outside DGPS the receiver clock is state 4. A DGPS layout has one clock per base, and the first
// base in use stands for the clock; with no base in use the result is 255.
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

// Sets the constellation and the time system derived from it together. Changing timeFrame alone
// would leave the two disagreeing.
void setTimeReference(PosFilterConfig* config, int constellation) {
    config->refSys.timeFrame = static_cast<std::uint8_t>(constellation);
    config->refSys.timeSystem = PostProc_mapSolutionType(static_cast<std::uint32_t>(constellation));
}

// Needs the final index table and the final nrStates, because it takes the clock index from the
// former and compares the latter with the previous epoch. A layout with fewer states than before,
// say 9 after 10, is marked as shrunk and not valid, although genKF_setupStateLayout still returns
// 0.
void markLayout(PosFilterSolution* sol) {
    sol->clockIndex = genKF_clockStateIndex(sol->solType, sol->stateIndex[0].baseClocks);
    const bool shrank = sol->nrStates < sol->prevNrStates;
    sol->layoutValid = shrank ? 0 : 1;
    sol->layoutShrank = shrank ? 1 : 0;
}

}  // namespace

// Decides which states the filter estimates this epoch and whether there are enough satellites for
// them, using the filter's usage counters. Returns 0 with the index table, nrStates, clock and
// troposphere indices filled in, or 1 with the table cleared and nrStates 0. It can also change
// the time reference in config, so code that reads refSys must run afterwards.
std::int32_t genKF_setupStateLayout(int filterIdx, PosFilterState* state, PosFilterSolution* sol,
                                    PosFilterConfig* config) {
    if (!validFilter(filterIdx) || state == nullptr || sol == nullptr || config == nullptr) return 1;
    const FilterUsageCounters& u = state->filterData[filterIdx].usage;
    const std::int32_t solType = sol->solType;
    // Takes over the previous state count once per epoch. A second call at the same time would
    // otherwise compare the new layout with the first attempt of the same epoch instead of with
    // the previous epoch.
    if (sol->layoutTime != sol->time) {
        sol->prevNrStates = sol->nrStates;
        sol->layoutTime = sol->time;
    }
    PosFilterStateIndexTable& t = sol->stateIndex[0];
    clearIndexTable(t);
    for (PosFilterBaseClock& b : sol->baseClock) b.stationId = -1;

    std::int32_t n = kBasicStates;
    // m is the smallest usable number of satellites: 4 for three coordinates and a clock, 3 for a
    // standalone solution with the relax bit set, and 1 for a static fixed position, where the
    // clock is what remains to be solved.
    std::int32_t m = 4;
    if (solType == kSolTypeStandalone && (config->selFlags & kSelFlagRelaxGate) != 0)
        m = 3;
    else if (solType == kSolTypeStaticFixed)
        m = 1;
    const int ref = config->refSys.timeFrame;
    const bool refHasSats = ref < kFilterConstellations && u.codeSatsPerConst[ref] > 0;
    const bool switchAllowed = config->timeRefSwitchAllowed != 0;
    std::int32_t tropo = kNoState;
    // PPP has one extra state, the troposphere at 9, and so needs a fifth satellite. It gets no
    // system-time offset states.
    if (solType == kSolTypePpp) {
        n = kTropoStatePpp;
        tropo = kTropoStatePpp;
        ++m;
    } else if (solType <= kSolTypeLastZd) {
        // Every constellation with code satellites other than the reference gets an offset state
        // after the basic eight. With GPS as reference, Galileo in mode 1 and GLONASS in mode 2,
        // both get a state, 9 and 10, but just Galileo raises the minimum, from 4 to 5.
        for (int c = 0; c < kFilterConstellations; ++c) {
            if (c == ref || u.codeSatsPerConst[c] == 0) continue;
            t.offsets[c] = {1, static_cast<std::uint16_t>(++n)};
            if (config->constOffsetMode[c].mode < kOffsetModeEstimated) ++m;
        }
        // Without satellites in the reference constellation, one of the others is about to become
        // the reference. Its offset is then no longer an unknown, so one satellite fewer is
        // needed.
        if (!refHasSats && switchAllowed) --m;
    }
    std::int32_t required = 0;
    if (solType == kSolTypeDgps) {
        std::int32_t bases = 0;
        for (int k = 0; k < kPosFilterDgpsBases; ++k) {
            const std::int32_t id = state->dgpsBases()[k].id;
            // A base takes a clock state if its station id is set and the filter holds
            // measurements from it. The entry stays at the base's own position k, so gaps in the
            // table are normal.
            if (id == -1 || u.perSource[k] == 0) continue;
            t.baseClocks[k] = {1, ++n};
            sol->baseClock[k].stationId = id;
            ++bases;
        }
        // Each base adds a clock of its own, which replaces the single clock contained in m. Two
        // bases with m = 4 therefore need 2 + 4 - 1 = 5 satellite-base pairs.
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
    // The reference constellation has no code satellites left, so another one takes its role. PPP
    // is excluded, and so is a configuration that forbids the switch. SBAS is not accepted as the
    // new reference.
    if (switchAllowed && solType != kSolTypePpp && !refHasSats) {
        int next = -1;
        for (int c = 0; c < kFilterConstellations && next < 0; ++c)
            if (c != CONSTELLATION_SBAS && c != ref && u.codeSatsPerConst[c] > 0) next = c;
        if (next >= 0) {
            // An SBAS solution without the relax bit keeps its old time reference in config, but
            // its layout is still reduced below as if the switch had taken place.
            const bool keepOld = solType == kSolTypeSbas && (config->selFlags & kSelFlagRelaxGate) == 0;
            if (!keepOld) {
                sol->timeRefSwitched = 1;
                sol->timeRefPrevious = ref;
                sol->timeRefSwitchTime = sol->time;
                setTimeReference(config, next);
                KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0, "filter %d: time reference %d -> %d", filterIdx, ref,
                          next);
            }
            // The new reference needs no offset to itself, so its state is removed and the states
            // behind it move down to keep the numbering free of gaps. If states 9 and 10 exist and
            // 9 goes, 10 becomes 9 and nrStates drops from 10 to 9.
            if (solType < kSolTypeRtkMain && t.offsets[next].used != kFilterMeasNone) {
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
    // A switch made earlier in this same epoch is taken back when the layout fails after all. A
    // switch from an earlier epoch stays, because its time differs from the current one.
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

namespace {

// Solution dimension, redundancies and DOP of a set whose rows are in the
// geometry matrix; 0 becomes 3 when a dimension word went from 3 to 2.
std::int32_t dimensionAndDop(PosFilterSolution* solution, const FilterData* filterData,
                             NavMatrix geometryNormal, bool allow2D, bool copyVelocity,
                             std::int32_t dims[2]) {
    // The dimension call may overwrite dims, so the incoming words are kept here for the
    // comparison at the end.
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
                                               copyVelocity, &solution->posDop, &solution->velDop, &counts);
    // Falling from three to two dimensions counts as a failure even when the DOP itself passed, so
    // the caller does not go on with a horizontal solution unnoticed.
    for (int k = 0; k < 2; ++k)
        if (status == 0 && before[k] == kDim3D && dims[k] == kDim2D) status = kDopResultInvalid;
    return status;
}

}  // namespace

// Rebuilds the geometry normal matrix from rows that are already stored in the satellite records
// and derives dimension and DOP from it. The rows must have been computed for this filter
// beforehand, as genKF_preprocessGeometryGNSSmeas does; no satellite position is calculated here.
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
        // This test comes before the two skips below, so it sees a difference between code and
        // Doppler use on a satellite's further signals as well. A single mismatch prevents the
        // velocity DOP from being copied from the position DOP.
        if ((node->codeUsed != 0) != (node->dopplerUsed != 0)) differ = true;
        SatFilterGeometry& g = state->satFilterData[node->satFilterSlot].filterGeometry[filterIdx];
        // Several signals of one satellite share a line of sight, so the satellite contributes one
        // row, with the use flags of its first accepted node. Adding more rows would make the
        // geometry look stronger than it is.
        if (g.done != 0) continue;
        if (gpsOnly && !kSvidGps.contains(node->svid)) continue;
        PreProc_addGeometryRow(g.row, node->codeUsed != 0, node->dopplerUsed != 0, geometryNormal);
        g.done = 1;
    }
    return dimensionAndDop(solution, filterData, geometryNormal, allow2D, !differ, dims);
}

// ---- group delays and system-time offsets ----------------------------------

namespace {

// 1 minus the squared ratio of the GPS L1 and L2 carriers: (77/60)^2 = 1.6469444, which gives
// -0.6469444. Multiplied by T_gd it yields the L2 P(Y) delay relative to L1 P(Y).
constexpr double kL2PTgdFactor = -0.6469444;
constexpr std::int32_t kNoSignalType = 255;

// f^2 of the carriers as the filters store them: products of the
// single-precision frequencies.
constexpr double kF2GpsL1 = 2.4819482132217856e18;
constexpr double kF2GpsL2 = 1.5070017695850168e18;
constexpr double kF2GpsL5 = 1.384034725596758e18;
constexpr double kF2BdsB1I = 2.4370268410352763e18;
constexpr double kF2BdsB2I = 1.457186883460137e18;
constexpr double kF2BdsB3I = 1.609142826392617e18;

bool known(float v) { return v != UNKNOWN_VALUE_F; }

// Value and f^2 of a GPS signal type; false for a type outside 0-4.
bool gpsTerm(const SatNavGPSEph& e, std::int32_t type, double* value, double* f2) {
    // Each value is the signal's correction relative to L1 P(Y), which is why type 1 has 0. A
    // float field that holds the unknown marker is turned into the double marker, so the caller
    // can test the result against UNKNOWN_VALUE.
    switch (type) {
        case 0:
            *value = known(e.ISC_L1CA) ? e.ISC_L1CA : UNKNOWN_VALUE;
            *f2 = kF2GpsL1;
            return true;
        case 1:
            *value = 0.0;
            *f2 = kF2GpsL1;
            return true;
        case 2:
            *value = known(e.T_gd) ? kL2PTgdFactor * e.T_gd : UNKNOWN_VALUE;
            *f2 = kF2GpsL2;
            return true;
        case 3:
            *value = known(e.ISC_L2C) ? e.ISC_L2C : UNKNOWN_VALUE;
            *f2 = kF2GpsL2;
            return true;
        case 4:
            *value = known(e.ISC_L5Q5) ? e.ISC_L5Q5 : UNKNOWN_VALUE;
            *f2 = kF2GpsL5;
            return true;
        default:
            *value = UNKNOWN_VALUE;
            *f2 = UNKNOWN_VALUE;
            return false;
    }
}

bool bdsTerm(const SatNavBDSEph& e, std::int32_t type, double* value, double* f2) {
    switch (type) {
        case 28:
            *value = e.T_GD1;
            *f2 = kF2BdsB1I;
            return true;
        case 29:
            *value = e.T_GD2;
            *f2 = kF2BdsB2I;
            return true;
        // The BeiDou broadcast clock refers to B3I, so this signal has no delay of its own, and
        // T_GD1 and T_GD2 are relative to it.
        case 30:
            *value = 0.0;
            *f2 = kF2BdsB3I;
            return true;
        default:
            return false;
    }
}

void assertDistinct(int prn, std::int32_t type1, std::int32_t type2) {
    if (type1 == type2) KEL_ASSERT(s_dbg, false, "PRN %d: low and high freq (%d) should differ", prn, type1);
}

constexpr double kSecondsPerWeek = GnssTime::kSecondsPerWeek;
constexpr int kGgtoWeekModulo = 64;
constexpr std::int32_t kOffsetModeConfigured = 3;
constexpr std::int32_t kOffsetModeZero = 4;
constexpr std::int32_t kOffsetModeState = 1;

// A satellite number of 0 marks a GST-GPS record that has not been filled. Null pointers count as
// not valid, so the callers can use the data without further tests.
bool ggtoValid(const SatNavStore* nav) {
    return nav != nullptr && nav->gal != nullptr && nav->gal->gstGps.SVID != 0;
}
bool tauValid(const SatNavStore* nav) {
    return nav != nullptr && nav->glo != nullptr && nav->glo->time.SVID != 0;
}

}  // namespace

// Gives the group delay in metres for the ionosphere-free combination of two GPS signals. With
// types 1 and 2 the second term is T_gd itself, so the result is practically 0, as expected for
// the pair the broadcast clock refers to. An unsupported type or an unknown parameter gives 0.
void genKF_computeGPSGroupDelay(const SatNavGPSEph* eph, std::int32_t type1, std::int32_t type2,
                                double* groupDelay) {
    if (eph == nullptr || groupDelay == nullptr) return;
    if (type1 == type2) {
        assertDistinct(eph->SVID, type1, type2);
        *groupDelay = 0.0;
        return;
    }
    // For an LNAV record the output is not written at all, so the caller must set *groupDelay
    // before the call.
    if (eph->kind == kListGPSLnav) return;
    double d1 = 0.0, f1 = 0.0, d2 = 0.0, f2 = 0.0;
    const bool firstKnown = gpsTerm(*eph, type1, &d1, &f1);
    const bool secondKnown = type2 != kNoSignalType && gpsTerm(*eph, type2, &d2, &f2);
    if (!firstKnown || !secondKnown || !known(eph->T_gd) || d1 == UNKNOWN_VALUE || d2 == UNKNOWN_VALUE) {
        *groupDelay = 0.0;
        return;
    }
    // g is the squared frequency ratio, because the constants already hold f^2. The ionospheric
    // delay goes with 1/f^2, and this weighting is the one that cancels it between the two
    // signals.
    const double g = f1 / f2;
    *groupDelay = (static_cast<double>(eph->T_gd) - (d2 - d1 * g) / (1.0 - g)) * kSpeedOfLightMps;
}

// Same combination as for GPS, but without a T_gd term and returned directly in metres. For types
// 28 and 30, g is about 1.5145, so the result is about 2.944 times T_GD1 times the speed of light.
double genKF_computeBeiDouGroupDelay(const SatNavBDSEph* eph, std::int32_t type1, std::int32_t type2) {
    if (eph == nullptr) return 0.0;
    if (type1 == type2) {
        assertDistinct(eph->PRN, type1, type2);
        return 0.0;
    }
    double d1 = 0.0, f1 = 0.0;
    if (type2 == kNoSignalType || !bdsTerm(*eph, type1, &d1, &f1)) return 0.0;
    // If type2 is not in the table, g stays at f1, about 2.4e18 for B1I, and d2 is 0. The formula
    // then comes down to d1 times the speed of light, the plain single-frequency delay. Type 255
    // does not get here; it returned 0 above.
    double d2 = 0.0, f2 = 0.0, g = f1;
    if (bdsTerm(*eph, type2, &d2, &f2))
        g = f1 / f2;
    else
        d2 = 0.0;
    return (d2 - d1 * g) * kSpeedOfLightMps / (1.0 - g);
}

// Raises flags that lead genKF_startEpoch to zero the stored system-time offsets. The flags are
// cleared first, so the ones seen afterwards come from the current reference constellation and
// navigation data alone.
void genKF_checkTimeOffsetFlags(const PosFilterConfig* config, const SatNavStore* satNav,
                                PosFilterSolution* solution) {
    if (config == nullptr || solution == nullptr) return;
    std::memset(solution->timeOffsetFlag, 0, sizeof solution->timeOffsetFlag);
    const int ref = config->refSys.timeFrame;
    const std::int32_t* mode = nullptr;
    std::int32_t modes[kFilterConstellations];
    for (int c = 0; c < kFilterConstellations; ++c) modes[c] = config->constOffsetMode[c].mode;
    mode = modes;
    // With Galileo or GLONASS as reference, flag 0 reports that the broadcast offset to GPS is
    // missing. With GPS as reference, flags 1 and 2 report the opposite, that the Galileo or
    // GLONASS offset is available. In both cases the constellation must be in mode 1.
    if (ref == CONSTELLATION_GALILEO)
        solution->timeOffsetFlag[0] = !ggtoValid(satNav) && mode[CONSTELLATION_GPS] == kOffsetModeState;
    else if (ref == CONSTELLATION_GLONASS)
        solution->timeOffsetFlag[0] = !tauValid(satNav) && mode[CONSTELLATION_GPS] == kOffsetModeState;
    else if (ref == CONSTELLATION_GPS) {
        solution->timeOffsetFlag[1] = ggtoValid(satNav) && mode[CONSTELLATION_GALILEO] == kOffsetModeState;
        solution->timeOffsetFlag[2] = tauValid(satNav) && mode[CONSTELLATION_GLONASS] == kOffsetModeState;
    }
}

// Fills one offset in metres per constellation relative to the time reference. Broadcast offsets
// that are absent count as 0, so a null satNav still gives a defined result, and the reference
// itself gets 0 unless its mode supplies a configured value.
void genKF_computeSystemTimeOffsets(const SatNavStore* satNav, const PosFilterConfig* config, double time,
                                    double offsets[kPosFilterOffsetIndices]) {
    if (config == nullptr || offsets == nullptr) return;
    double d = 0.0;
    if (ggtoValid(satNav)) {
        const SatNavGALGstGps& g = satNav->gal->gstGps;
        const double week = std::floor(time / kSecondsPerWeek);
        const double weekMod = week - std::floor(week / kGgtoWeekModulo) * kGgtoWeekModulo;
        const double tow = time - week * kSecondsPerWeek;
        // WN_0G is the week modulo 64: the difference is taken the short way
        // round, so that a reference week before the roll-over counts as the
        // week before.
        double weeks = weekMod - g.WN_0G;
        // For example, a current week of 0 and a reference week of 63 differ by -63. Adding 64
        // gives 1, so the parameters are one week old and the drift term covers one week plus the
        // difference in time of week.
        if (weeks >= kGgtoWeekModulo / 2) weeks -= kGgtoWeekModulo;
        if (weeks < -kGgtoWeekModulo / 2) weeks += kGgtoWeekModulo;
        d = (weeks * kSecondsPerWeek + (tow - g.t_0G)) * g.A_1G + g.A_0G;
    }
    const double tau = tauValid(satNav) ? static_cast<double>(satNav->glo->time.tau_GPS) : 0.0;
    double computed[kPosFilterOffsetIndices] = {};
    // The broadcast values link GPS with Galileo and GPS with GLONASS, so the sign depends on
    // which side is the reference. With Galileo or GLONASS as reference just the GPS offset can be
    // formed; the remaining ones stay 0.
    switch (config->refSys.timeFrame) {
        case CONSTELLATION_GPS:
            computed[CONSTELLATION_GALILEO] = -d * kSpeedOfLightMps;
            computed[CONSTELLATION_GLONASS] = tau * kSpeedOfLightMps;
            break;
        case CONSTELLATION_GALILEO:
            computed[CONSTELLATION_GPS] = d * kSpeedOfLightMps;
            break;
        case CONSTELLATION_GLONASS:
            computed[CONSTELLATION_GPS] = -tau * kSpeedOfLightMps;
            break;
        default:
            break;
    }
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) offsets[c] = 0.0;
    // A configured value overrides the broadcast one without conversion, so it must already be in
    // the unit and sign of the computed offsets. Modes other than 3 and 4 receive the computed
    // value.
    for (int c : {CONSTELLATION_GPS, CONSTELLATION_GALILEO, CONSTELLATION_GLONASS, CONSTELLATION_BEIDOU,
                  CONSTELLATION_QZSS}) {
        const ConstOffsetMode& m = config->constOffsetMode[c];
        if (m.mode == kOffsetModeConfigured)
            offsets[c] = m.value;
        else if (m.mode == kOffsetModeZero)
            offsets[c] = 0.0;
        else
            offsets[c] = computed[c];
    }
}

// ---- least-squares covariance ------------------------------------------------

bool genKF_computeLSQGeodPosCov(std::int32_t dimension, int normalSize, int nrStates, std::int32_t clockIndex,
                                NavMatrix normal, NavMatrix cov, std::int32_t solType) {
    // Inverts the part of the normal matrix that belongs to the estimated states and spreads the
    // result back to full state numbers in cov. Returns false for null matrices, too many states,
    // a set that cannot be solved or a singular matrix, and cov is then left as it was.
    if (normal == nullptr || cov == nullptr || nrStates > kPosFilterWorkStates) return false;
    int extra = normalSize == nrStates ? 0 : nrStates - kBasicStates;
    const int firstExtra = solType == kSolTypePpp ? kTropoStatePpp + 1 : kBasicStates + 1;
    if (solType == kSolTypePpp) --extra;
    if (extra < 0) extra = 0;
    const int nonExtra = normalSize - extra;
    int idx[kPosFilterWorkStates] = {};
    int n = 0;
    // Picks the rows to invert. With two offset states, nrStates 10 and normalSize 6, extra is 2
    // and nonExtra 4, so the set is 1, 2, 3, 4, 9 and 10; a two-dimensional solution leaves out
    // state 3. The velocity states 5-8 do not belong to this set.
    if (nonExtra > 1) {
        idx[n++] = 1;
        idx[n++] = 2;
        if (dimension == kDim3D) idx[n++] = 3;
        idx[n++] = kClockState;
    } else {
        // A single remaining row means that just the clock is solved, which is accepted for
        // solution type 0 and for the static fixed type.
        if (solType != 0 && solType != kSolTypeStaticFixed) return false;
        idx[n++] = clockIndex;
    }
    for (int e = 0; e < extra && n < kPosFilterWorkStates - 1; ++e) idx[n++] = firstExtra + e;
    NavMatrixBlock35x35 reducedBlock;
    NavMatrixBlock35x35 inverseBlock;
    NavMatrix reduced = NavMatrix_init35x35(&reducedBlock);
    NavMatrix inverse = NavMatrix_init35x35(&inverseBlock);
    // Only the upper triangle is read from normal and filled in reduced, so the lower triangle of
    // normal need not be valid.
    for (int a = 0; a < n; ++a)
        for (int b = a; b < n; ++b) {
            const int i = std::min(idx[a], idx[b]);
            const int j = std::max(idx[a], idx[b]);
            reduced[a + 1][b + 1] = normal[i][j];
        }
    // A clock state other than 4 gets a strong extra weight if it is in the set. Its variance is
    // thereby held to at most 1 / 4.0e6 = 2.5e-7, which ties that state down instead of leaving it
    // free beside state 4.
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
    // A clock index beyond the work dimension, such as the 255 that stands for no state, is
    // stopped here before it could be used to index cov.
    if (top > kPosFilterWorkStates) return false;
    // Clears at least the eight basic states, so the velocity entries and a missing height read as
    // 0 and not as values from an earlier epoch. As below, just the upper triangle receives
    // results.
    for (int i = 1; i <= std::max(top, kBasicStates); ++i)
        for (int j = 1; j <= std::max(top, kBasicStates); ++j) cov[i][j] = 0.0;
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

// Brings latitude and longitude back into range after a position update has carried the latitude
// over a pole. East and north swap their sign there, so the velocity has to turn together with the
// longitude. Both velocity pointers must be valid when the latitude is out of range.
void genKF_crossPoleChecking(double llh[3], double* velEast, double* velNorth) {
    if (std::fabs(llh[0]) > kHalfPi) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL0,
                  "Detected pole crossing; adjusting geodetic coordinates and attitude.");
        // fmod leaves the part beyond the pole: a latitude of pi/2 + 0.1 gives 0.1 and becomes
        // pi/2 - 0.1. In the south the remainder is negative, and subtracting it again moves the
        // value towards the equator.
        const double r = std::fmod(llh[0], kHalfPi);
        llh[0] = llh[0] > 0.0 ? kHalfPi - r : -kHalfPi - r;
        llh[1] += kPi;
        *velEast = -*velEast;
        *velNorth = -*velNorth;
    }
    // Adding pi above can push the longitude past the limit, so this wrap has to follow it. For
    // example, pi + 0.2 becomes 0.2 - pi.
    if (llh[1] > kPi)
        llh[1] = std::fmod(llh[1], kPi) - kPi;
    else if (llh[1] < -kPi)
        llh[1] = std::fmod(llh[1], kPi) + kPi;
}

// Produces the base coordinates for time and stores them in the base record as its current
// position. When the base station has a moving solution, the stored position is extrapolated with
// its velocity. On false, llh, xyz and the cached values remain unchanged.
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
        // The base counts as moving above 0.1 m/s in the sum of its velocity components, which
        // keeps noise from shifting a fixed station. A solution more than 10 s away from time is
        // not used, in either direction.
        if (std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > kBaseMovingSpeed &&
            std::fabs(dt) <= kBaseMaxAge) {
            double perLon = 0.0, perLat = 0.0;
            GT_computeMetersPerRadian(&geodetic, &perLon, &perLat);
            // velocityEnu is ordered east, north, up, while the geodetic record starts with
            // latitude, hence v[1] here and v[0] for longitude. With 2 m/s north and dt = 1.5 s,
            // the latitude grows by 3 m divided by the metres per radian.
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

// Returns true for an acceptable velocity: at most 25 m/s vertically and at most 340 m/s in the
// sum of the absolute components. The sum is stricter than the true speed, so 250 m/s east with
// 100 m/s north already fails. An invalid input gives false.
bool genKF_checkVelocityLimits(bool invalid, double velEast, double velNorth, double velUp) {
    if (!invalid && (std::fabs(velUp) > kMaxVerticalSpeed ||
                     std::fabs(velEast) + std::fabs(velNorth) + std::fabs(velUp) > kMaxSpeedSum))
        return false;
    return !invalid;
}

void genKF_velocityAboveLimit(PosFilterSolution* solution) {
    const double* v = solution->velocityEnu;
    // With an unknown component the speed cannot be judged, and speedLimited keeps its earlier
    // value.
    if (v[0] == UNKNOWN_VALUE || v[1] == UNKNOWN_VALUE || v[2] == UNKNOWN_VALUE) return;
    solution->speedLimited = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kSpeedLimitSq ? 1 : 0;
}

// Compares a squared length with the threshold, so the threshold must be a squared quantity as
// well. The first two components are squared in single precision, and the third counts just above
// 0.1 in size. Mode 1 replaces the caller's threshold with 1.0.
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

// Recognises a jump of the receiver clock by the fact that it shifts all residuals alike, and
// moves it from the residuals into the clock states. Code and Doppler are judged separately, so
// one may be absorbed without the other. Returns true if at least one was.
bool genKF_absorbClockJump(double codeJump, double dopplerJump, FilterData* filterData,
                           PosFilterSolution* position) {
    if (filterData == nullptr || position == nullptr) return false;
    int nCode = 0, nDoppler = 0;
    bool codeCommon = true, dopplerCommon = true;
    for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        if (m->codeUsed != 0) {
            ++nCode;
            const double r = m->codeRes.residual;
            // A single residual that disagrees is enough to reject the jump. With codeJump = 300
            // m, residuals from 280 to 320 m fit; one of 240 m is below the 250 m minimum and
            // blocks it, since the shift is then not common to all satellites.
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
        // The base clocks contain the same receiver clock, so they move by the same amount.
        // Otherwise a DGPS solution would see the jump again through those states.
        for (PosFilterBaseClock& b : position->baseClock) b.clock += codeJump;
        for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
            if (m->codeUsed != 0) m->codeRes.residual -= codeJump;
            // Phase ranges shift with the receiver clock just as code ranges do, although the
            // phase residuals do not take part in the decision.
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

// True means that the Doppler residuals do not fit together, false that they pass or that there
// was nothing to check. The residuals and posterior variances must belong to the latest update of
// this filter.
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
        // Gross outliers are left out of the statistic, and the negated form drops NaN residuals
        // too. A large code residual also disqualifies the node's Doppler.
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
    // Fails when at least three residuals exceed three sigma and the spread is too large, or when
    // fewer than three lie within three sigma. Four residuals at 0.05 m/s from their mean give
    // sqrt(0.01) / 4 = 0.025, which is above the limit. Two good residuals alone also fail, by the
    // second condition.
    return (rms > kDopplerRmsLimit && beyond > 2) || count - beyond < 3;
}

// ---- base change and epoch start --------------------------------------------

namespace {
constexpr double kBaseMoveLimit = 0.1;   // m
constexpr double kMaxInterval = 30.001;  // s
constexpr std::int32_t kBaseFixNone = 16;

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

// Detects a different or relocated base for the base-fixed solution. The result in baseChanged is
// turned into a filter reset and a cleared base fix by genKF_startEpoch, so it has to be set
// before that call to take effect in the epoch.
void genKF_checkBaseChange(const BaseStation* base, std::uint8_t baseMode, PosFilterSolution* solution) {
    if (solution == nullptr || base == nullptr || solution->solType != kSolTypeBaseFixed) return;
    const std::int16_t id = static_cast<std::int16_t>(base->stationId);
    const Xyz& p = base->reference.l1.phaseCentre;
    const double now[3] = {p.x, p.y, p.z};
    bool changed = id != solution->baseId;
    // Coordinates are compared in base mode 0 alone, axis by axis with a limit of 0.1 m. In other
    // modes just a new station id counts as a change.
    if (baseMode == 0)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(now[k] - solution->prevBaseXyz[k]) >= kBaseMoveLimit) changed = true;
    // The first base-fixed epoch after another solution type has no earlier base to compare with,
    // so it raises no flag; the values stored below then serve the next epoch.
    if (solution->reference.previousSolType == kSolTypeBaseFixed && changed) {
        solution->baseChanged = 1;
        solution->baseChangedCopy = 1;
    }
    solution->baseId = id;
    solution->dgpsBaseMode = baseMode;
    for (int k = 0; k < 3; ++k) solution->prevBaseXyz[k] = now[k];
}

// Prepares the solution record for a new epoch: it stores the time, decides whether the filter
// must start again, and clears the quality figures so that nothing from the last epoch can be
// mistaken for a new result. solType must already be set, because most decisions depend on it.
void genKF_startEpoch(double time, float interval, std::uint8_t baseMode, std::int16_t baseId,
                      std::uint8_t resetRequest, const PosFilterConfig* config, PosFilterSolution* s) {
    (void)config;
    if (s == nullptr) return;
    s->time = time;
    s->interval = interval;
    s->epochCount = 0;
    s->lsqRestarts = 0;
    for (PosFilterOffsetIndex& o : s->stateIndex[0].offsets) o.state = 0xFFFF;
    const std::int32_t solType = s->solType;
    const bool gap = std::fabs(static_cast<double>(interval)) > kMaxInterval;
    // The RTK types take over base mode and base id and restart on request alone. A data gap of
    // more than 30 s does not reset them here, unlike the other types.
    if (solType >= kSolTypeRtkMain && solType <= kSolTypeRtkLast) {
        if (resetRequest != 0) requestReset(s);
        s->dgpsBaseMode = baseMode;
        s->baseId = baseId;
    } else {
        if (gap || resetRequest != 0) requestReset(s);
        if (gap) {
            s->boot = 1;
            // The previous solution type has to survive the clearing of the reference block,
            // because the comparisons below would otherwise see a change of type that did not
            // happen.
            const std::int32_t previous = s->reference.previousSolType;
            std::memset(static_cast<void*>(&s->reference), 0, sizeof s->reference);
            s->reference.previousSolType = previous;
            if (solType != kSolTypeNoMatrixReset) {
                s->matrix = NavMatrix_init80x80(&s->matrixBlock);
                Math_zeroMatrix(s->matrix, 80, 80);
                // matrixCopy refers to the same storage as matrix after this, so a write through
                // one is visible through the other.
                s->matrixCopy = s->matrix;
            }
        }
        // Runs just when no gap or request has asked for a reset already. Coming from the
        // standalone base type needs a restart of the filter; a changed base also sets boot and
        // discards the fix tied to the old base.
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
        std::memset(s->ambSlot, kFilterMeasNone, sizeof s->ambSlot);
    }
    // Leaving the static fixed type drops the base values and marks a restart, since its state
    // describes a held position. Entering that type requests a reset too.
    if (solType != s->reference.previousSolType) {
        if (s->reference.previousSolType == kSolTypeStaticFixed) {
            s->boot = 1;
            s->resetPending = 1;
            clearBaseValues(s);
        }
        if (solType == kSolTypeStaticFixed) requestReset(s);
    }
    if (s->timeOffsetFlag[0] != 0 || s->timeOffsetFlag[1] != 0 || s->timeOffsetFlag[2] != 0)
        for (double& v : s->reference.systemTimeOffset) v = 0.0;
}

// Clears the leading n by n part of the work matrices and the matching vector entries; no memory
// is allocated or resized. Entries beyond n keep old values, so n must cover the states used
// afterwards. The vectors are cleared from index 0, one entry more than the matrices use.
void genKF_resizeWorkMatrices(int n, PosFilterWorkArea* work) {
    if (work == nullptr) return;
    n = std::clamp(n, 0, kPosFilterWorkStates);
    for (NavMatrix m : {work->normal, work->covariance, work->predicted, work->transition, work->scratch})
        if (m != nullptr)
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) m[i][j] = 0.0;
    for (int i = 0; i <= n; ++i) {
        work->rhs[i] = 0.0;
        work->correction[i] = 0.0;
    }
}

// ---- measurement-set helpers ---------------------------------------------------

namespace {
constexpr double kCodeOutlierLimit = 500.0;  // m
constexpr float kHugeCodeVariance = 1e8f;
constexpr float kHugeDopplerVariance = 150000.0f;
constexpr int kSatLimitThreshold = 16;
constexpr float kWeakCn0 = 34.999f;
constexpr int kMaxSubset = 79;
constexpr int kMinSubset = 4;

// Removes every measurement of the SVIDs marked in drop (by SVID) and
// recounts; true when any was removed.
bool removeSatellites(PosFilterState* state, int filterIdx, const bool drop[256]) {
    // Collecting the marks first and removing afterwards lets the callers choose satellites
    // without touching the list. The drop table has 256 entries, one for each value an 8-bit SVID
    // can take.
    FilterData& fd = state->filterData[filterIdx];
    bool removed = false;
    FilterMeas* node = fd.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        if (drop[node->svid] && node->rxIdx < kPosFilterReceivers &&
            node->satBlock < kPosFilterEpochSatellites) {
            DA_removeMeasurement(node, &fd.usage, &fd.measHead);
            DA_decreaseCounterSignalUsage(kUsageNone, node,
                                          &state->measEpoch[node->rxIdx].sat[node->satBlock].usage[filterIdx],
                                          &fd.usage);
            removed = true;
        }
        node = next;
    }
    if (removed && fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&state->measEpoch[fd.rxIdx], filterIdx, &fd);
    return removed;
}

struct SatPick {
    std::uint8_t svid;
    float cn0;
    double elevation;
    double azimuth;
};

// The set's satellites in list order (first node of each).
int collectSatellites(PosFilterState* state, int filterIdx, SatPick* out, int max) {
    // The first node with valid indices represents the satellite, so the signal strength in the
    // result is that of its first listed signal and not of its strongest.
    bool seen[256] = {};
    int n = 0;
    for (const FilterMeas* m = state->filterData[filterIdx].measHead; m != nullptr && n < max; m = m->next) {
        if (seen[m->svid] || m->satFilterSlot >= kPosFilterSatFilterSlots ||
            m->sigIdx >= kPosFilterSignalIndices)
            continue;
        seen[m->svid] = true;
        const SatFilterData& sd = state->satFilterData[m->satFilterSlot];
        out[n++] = {m->svid, sd.sig[m->sigIdx].cn0, sd.filterGeometry[filterIdx].elevation,
                    sd.filterGeometry[filterIdx].azimuth};
    }
    return n;
}
}  // namespace

// Raises the code variance of signals without a known phase, so that code-only measurements carry
// less weight beside those with phase. Call it once per epoch, because the amount is added to the
// existing variance and repeated calls add up.
void genKF_inflateCodeOnlyVariance(FilterData* filterData, const SatFilterData* satFilterData, std::int32_t l,
                                   std::int32_t k, const std::int32_t codeOnlyCounts[kFilterConstellations]) {
    if (filterData == nullptr || satFilterData == nullptr) return;
    std::int32_t c = 0;
    for (int i = 0; i < kFilterConstellations; ++i)
        if (codeOnlyCounts[i] > 0) ++c;
    float add = 0.0f;
    // The amount is a squared standard deviation in metres: 100, 120 or 150 m with enough
    // satellites in reserve. With l = 12, k = 4 and one constellation counted, 7 is at least 3 and
    // 14400 is added. With l = 6 and k = 4 the other branch gives (10 * 2 + 50)^2 = 4900.
    if (l - k - c >= 3) {
        add = k <= 2 ? 10000.0f : (k <= 4 ? 14400.0f : 22500.0f);
    } else {
        const float t = 10.0f * static_cast<float>(l - k) + 50.0f;
        add = t * t;
    }
    for (FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        if (m->satFilterSlot >= kPosFilterSatFilterSlots || m->sigIdx >= kPosFilterSignalIndices) continue;
        if (satFilterData[m->satFilterSlot].sig[m->sigIdx].phaseUnknown != 0) m->codePost.var += add;
    }
}

// Drops code measurements with residuals above 500 m when the trouble is confined to one
// constellation. Returns true if nodes were removed, and the solution then has to be computed
// again from the reduced set.
bool genKF_removeCodeOutliers(int filterIdx, FilterData* filterData, PosFilterMeasEpoch* measEpochs,
                              const std::int32_t smallCounts[kFilterConstellations],
                              const std::int32_t largeCounts[kFilterConstellations]) {
    if (!validFilter(filterIdx) || filterData == nullptr || measEpochs == nullptr) return false;
    int positive = 0, which = -1;
    for (int c = 0; c < kFilterConstellations; ++c)
        if (largeCounts[c] > 0) {
            ++positive;
            which = c;
        }
    // Large residuals in two constellations, or at least as many large as small ones in the same
    // constellation, suggest that the solution is wrong and not the measurements. Nothing is
    // removed then, as the residuals cannot tell which side is at fault.
    if (positive != 1 || largeCounts[which] >= smallCounts[which]) return false;
    bool removed = false;
    FilterMeas* node = filterData->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        if (node->rxIdx == 0 && node->codeUsed != 0 && node->codeRes.valid != 0 &&
            std::fabs(node->codeRes.residual) > kCodeOutlierLimit &&
            node->satBlock < kPosFilterEpochSatellites) {
            // Unlike the other removals, the counters are updated with kUsageWeak, the state by
            // which genKF_removeUnusableMeasurements also drops a signal from filters that depend
            // on this one.
            const bool more = DA_removeMeasurement(node, &filterData->usage, &filterData->measHead);
            DA_decreaseCounterSignalUsage(
                kUsageWeak, node, &measEpochs[0].sat[node->satBlock].usage[filterIdx], &filterData->usage);
            removed = true;
            if (!more) break;
        }
        node = next;
    }
    if (removed) DA_countSignalUsage(&measEpochs[0], filterIdx, filterData);
    return removed;
}

// Takes just the code out of use; the node stays in the list, and its phase and Doppler can still
// contribute. The limit of 1e8 corresponds to a standard deviation of 10 km.
void genKF_dropHugeCodeVariance(const SignalData* signal, FilterMeas* node) {
    if (signal->code.var > kHugeCodeVariance) node->codeUsed = 0;
}

void genKF_dropHugeDopplerVariance(const SignalData* signal, FilterMeas* node) {
    if (signal->doppler.var > kHugeDopplerVariance) node->dopplerUsed = 0;
}

// Thins out a large set by dropping weak satellites, those below 34.999 in cn0, with 16 as the
// target. Strong satellites are not touched, so the set can stay above 16. Returns true if
// measurements were removed.
bool genKF_limitSatelliteCount(PosFilterState* state, int filterIdx) {
    if (state == nullptr || !validFilter(filterIdx)) return false;
    const int nrSats = state->filterData[filterIdx].usage.nrSats;
    if (nrSats < kSatLimitThreshold) return false;
    SatPick all[kPosFilterEpochSatellites * 2];
    const int n = collectSatellites(state, filterIdx, all, kPosFilterEpochSatellites * 2);
    SatPick weak[kSatLimitThreshold];
    int nWeak = 0;
    for (int i = 0; i < n && nWeak < kSatLimitThreshold; ++i)
        if (all[i].cn0 < kWeakCn0) weak[nWeak++] = all[i];
    int chosen = nWeak;
    const int surplus = nrSats - kSatLimitThreshold;
    // With 18 satellites, 5 of them weak, the surplus is 2 and the two weakest go. If just one is
    // weak, that one goes and 17 remain. Exactly 16 satellites give a surplus of 0, and nothing is
    // dropped when weak ones exist.
    if (surplus < nWeak) {
        // The SVID breaks ties, so equal signal strengths lead to the same choice whatever the
        // order of the list.
        std::stable_sort(weak, weak + nWeak, [](const SatPick& a, const SatPick& b) {
            return a.cn0 != b.cn0 ? a.cn0 < b.cn0 : a.svid < b.svid;
        });
        chosen = surplus;
    }
    bool drop[256] = {};
    for (int i = 0; i < chosen; ++i) drop[weak[i].svid] = true;
    return chosen > 0 && removeSatellites(state, filterIdx, drop);
}

// Reduces the set to satLimit satellites while keeping a good spread: the highest, the lowest, two
// placed about 120 degrees to either side of the lowest, and then the rest in list order. A limit
// of 0 or above 79 disables the selection, and limits of 1 to 3 are raised to 4.
bool genKF_selectGeometrySubset(PosFilterState* state, int filterIdx) {
    if (state == nullptr || !validFilter(filterIdx)) return false;
    int c = state->filterData[filterIdx].usage.satLimit;
    if (c == 0 || c > kMaxSubset) return false;
    if (c < kMinSubset) c = kMinSubset;
    SatPick all[kPosFilterEpochSatellites * 2];
    const int n = collectSatellites(state, filterIdx, all, kPosFilterEpochSatellites * 2);
    if (n <= c) return false;
    bool in[kPosFilterEpochSatellites * 2] = {};
    int hi = 0, lo = 0;
    for (int i = 1; i < n; ++i) {
        if (all[i].elevation > all[hi].elevation) hi = i;
        if (all[i].elevation < all[lo].elevation) lo = i;
    }
    in[hi] = true;
    in[lo] = true;
    // When all elevations are equal, highest and lowest are the same entry and count once.
    int taken = hi == lo ? 1 : 2;
    const double a = all[lo].azimuth;
    for (const double target : {a + 2.0 * kPi / 3.0, a - 2.0 * kPi / 3.0}) {
        if (taken >= c) break;
        int best = -1;
        double bestCost = 0.0;
        for (int i = 0; i < n; ++i) {
            if (in[i]) continue;
            // Shifting by pi before the wrap and back afterwards gives the shortest angular
            // distance, also across north. An azimuth of 6.2 and a target of 0.1 give about 0.183
            // rad instead of 6.1.
            const double d = std::fabs(wrapTwoPi((all[i].azimuth + kPi) - target) - kPi);
            // Weighting the distance with the elevation favours low satellites near the wanted
            // direction, which add more to the horizontal geometry than high ones.
            const double cost = d * all[i].elevation;
            if (best < 0 || cost < bestCost) {
                best = i;
                bestCost = cost;
            }
        }
        if (best >= 0) {
            in[best] = true;
            ++taken;
        }
    }
    // Fills the remaining places in list order, so the order of the measurement list affects which
    // satellites survive.
    for (int i = 0; i < n && taken < c; ++i)
        if (!in[i]) {
            in[i] = true;
            ++taken;
        }
    bool drop[256] = {};
    for (int i = 0; i < n; ++i)
        if (!in[i]) drop[all[i].svid] = true;
    return removeSatellites(state, filterIdx, drop);
}

// ---- geometry preprocessing ---------------------------------------------------

namespace {

constexpr double kNoRate = -2e10;

constexpr double kNetworkMinSpan = 1e-6;  // s, the late station after the early one

// Satellite position and clock at transmission for the filter; false when
// the orbit or the light-time correction fails. The satellite clock goes
// into the block's clock record unless clock is null.
bool satelliteAtTransmission(const FilterMeas& m, PosFilterSatMeasEpoch& block, double receptionTime,
                             const Xyz& receiverPos, const double receiverVel[3], SatFilterGeometry& g,
                             SatClockCorr* clock) {
    double pos[3], vel[3], acc[3], clockTerm = 0.0, clockRate = 0.0;
    const EphSet& eph = block.ephSet[m.ephSlot];
    // The orbit is first evaluated at reception time. The light-time step below then moves the
    // state back to transmission, for which it needs the velocity and acceleration copied into
    // sat.
    if (!PreProc_getSatOrbit(m.svid, &eph, receptionTime, pos, vel, acc, &clockTerm, &clockRate))
        return false;
    PreProcGeometry geo{};
    PreProcSatState sat{};
    for (int k = 0; k < 3; ++k) {
        geo.satPos[k] = pos[k];
        sat.pos[k] = pos[k];
        sat.vel[k] = vel[k];
        sat.acc[k] = acc[k];
    }
    double txTime = 0.0, rotation = 0.0;
    if (!PreProc_correctLightTime(receptionTime, &receiverPos, receiverVel, &txTime, &geo, &sat, &rotation))
        return false;
    g.txTime = txTime;
    for (int k = 0; k < 3; ++k) {
        g.satPos[k] = geo.satPos[k];
        g.satVel[k] = sat.vel[k];
        g.satAcc[k] = sat.acc[k];
        g.orbitCorr[k] = 0.0;
    }
    g.clockTerm = clockTerm;
    g.clockRate = clockRate;
    // The clock correction is evaluated at the transmission time, so it has to wait for the
    // light-time step. The network copies pass null here to leave the record of the main geometry
    // alone.
    if (clock != nullptr) computeSatClockCorr(m.svid, eph.eph, m.sigType, txTime, clock);
    return true;
}

// The seven signals of the network pair interpolated linearly in time to
// the base epoch: early = first station, late = second. A value is cleared
// when either station lacks it or the early station's data are older than
// maxAge at the base epoch. Stations not in time order raise the assertion
// and clear every value (the interpolation would divide by zero).
void interpolateNetworkPair(const PosFilterMeasEpoch& epoch, float maxAge, SatFilterData& sd) {
    const double early = epoch.netTiming[0].time;
    const double late = epoch.netTiming[1].time;
    const double t = epoch.timing.time;
    const bool ordered = late - early > kNetworkMinSpan;
    if (!ordered) KEL_ASSERT(s_dbg, false, "'late' - 'early' <= 0");
    const bool fresh = t - early <= maxAge;
    // The base epoch usually lies after both stations, so this mostly extrapolates. With stations
    // at 100 and 101 s and the base at 103 s, f is 3, and codes of 5.0 and 5.2 give 5.6.
    const double f = ordered ? (t - early) / (late - early) : 0.0;
    auto lerp = [f](double a, double b) {
        return a == UNKNOWN_VALUE || b == UNKNOWN_VALUE ? UNKNOWN_VALUE : a + f * (b - a);
    };
    for (int k = 0; k < kPosFilterSignalIndices; ++k) {
        NetworkSignalCorr& out = sd.networkCorr[k];
        out.code = out.phase = UNKNOWN_VALUE;
        const SignalData& a = sd.networkSig[0][k];
        const SignalData& b = sd.networkSig[1][k];
        if (!ordered || !fresh || a.present == 0 || b.present == 0) continue;
        out.code = lerp(a.code.value, b.code.value);
        out.phase = lerp(a.phase.value, b.phase.value);
    }
}

// Line of sight with the orbit correction of the SOLTYPE.
bool lineOfSight(const FilterMeas& m, const PosFilterSatMeasEpoch& block, std::int32_t solType,
                 const PosFilterConfig& config, double time, const GT_LocalFrame& frame,
                 const Xyz& receiverPos, const double receiverVel[3], SatFilterGeometry& g) {
    PreProcGeometry geo{};
    PreProcSatState sat{};
    for (int k = 0; k < 3; ++k) {
        geo.satPos[k] = g.satPos[k];
        sat.pos[k] = g.satPos[k];
        sat.vel[k] = g.satVel[k];
        sat.acc[k] = g.satAcc[k];
    }
    if (solType == kSolTypeSbas && m.sbasCorrected != 0) {
        const SbasLongTermCorr& lt = block.sbasLongTerm[m.ephSlot];
        // The long-term correction is applied to the satellite position and also kept in
        // orbitCorr, so that later steps can see how far the orbit was moved. A correction without
        // a valid age is ignored.
        if (lt.evaluated != 0 && lt.age != UNKNOWN_VALUE_F) {
            SBASRover_applyOrbitCorrection(&geo, &lt);
            for (int k = 0; k < 3; ++k) g.orbitCorr[k] = lt.position[k];
        }
    } else if (solType == kSolTypePpp && config.pppOption == 0 && block.pppCorr != nullptr &&
               block.pppCorr->orbitState == 2) {
        const RTCMVEntry& c = *block.pppCorr;
        const double d[3] = {c.dX, c.dY, c.dZ};
        const double r[3] = {c.dVx, c.dVy, c.dVz};
        // Rates are used just when all three are present; otherwise the correction is held
        // constant. An offset of 0.5 m with a rate of 0.001 m/s is 0.53 m after 30 s.
        const bool rates = r[0] != kNoRate && r[1] != kNoRate && r[2] != kNoRate;
        for (int k = 0; k < 3; ++k) {
            g.orbitCorr[k] = d[k] + (rates ? r[k] * (time - c.orbitTime) : 0.0);
            geo.satPos[k] += g.orbitCorr[k];
        }
    }
    double rangeCorr = 0.0;
    if (!PreProc_computeLineOfSight(&frame, &receiverPos, receiverVel, &geo, &sat, &rangeCorr)) return false;
    g.sinElevation = geo.sinElevation;
    g.elevation = geo.elevation;
    g.azimuth = geo.azimuth;
    for (int k = 0; k < 5; ++k) g.row[k] = geo.row[k];
    // The stored position now contains the orbit correction. Calling this again on the same
    // geometry would apply the correction twice, which the epoch test in
    // genKF_preprocessGeometryGNSSmeas prevents.
    for (int k = 0; k < 3; ++k) g.satPos[k] = geo.satPos[k];
    g.range = geo.range;
    g.rangeRate = sat.rangeRate;
    g.rangeCorr = rangeCorr;
    return true;
}

}  // namespace

// Computes satellite position and line of sight for the filter's measurements, removes those
// without geometry or hidden by a mask, and derives dimension and DOP from the remaining ones. The
// reference position and velocity in solution must be set beforehand. The result is 0 or a failure
// status, and removals reports how many nodes were lost for which reason.
std::int32_t genKF_preprocessGeometryGNSSmeas(int filterIdx, int rxIdx, const PosFilterConfig* config,
                                              std::int32_t mode, double time, bool gpsOnly, bool allow2D,
                                              PosFilterState* state, PosFilterSolution* solution,
                                              NavMatrix geometryNormal, std::int32_t dims[2],
                                              GenKfGeometryRemovals* removals) {
    if (!validFilter(filterIdx) || rxIdx < 0 || rxIdx >= kPosFilterReceivers || config == nullptr ||
        state == nullptr || solution == nullptr || geometryNormal == nullptr)
        return kDopResultInvalid;
    FilterData& fd = state->filterData[filterIdx];
    PosFilterMeasEpoch& epoch = state->measEpoch[rxIdx];
    GenKfGeometryRemovals counts{0, 0};
    const double* ref = solution->reference.refXyz;
    const Xyz receiverPos(ref[0], ref[1], ref[2]);
    GT_LocalFrame frame;
    GT_computeLocalFrame(solution->reference.refLlh[0], solution->reference.refLlh[1], &frame);
    const double* receiverVel = solution->velocityXyz;
    // The stricter of the configured and the currently active elevation mask applies.
    const float mask = std::max(config->elevationMask, config->activeElevationMask);
    const int timeRef = config->refSys.timeFrame;
    const bool network = epoch.netValid != 0;  // the base's network pair
    double heading = kGenKfNoHeading;
    // Without a predicted heading, kGenKfNoHeading is still passed on to the sector mask test
    // below. In modes other than 0 neither the heading nor the sector mask is used.
    if (mode == 0) heading = genKF_predictHeading(&config->heading, time, config->attitudeOffset[0]);

    for (SatFilterData& s : state->satFilterData) s.filterGeometry[filterIdx].done = 0;
    for (int i = 1; i <= kGeometryNormalSize; ++i)
        for (int j = 1; j <= kGeometryNormalSize; ++j) geometryNormal[i][j] = 0.0;

    bool differ = false;
    bool removed = false;
    FilterMeas* node = fd.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        if (node->satFilterSlot >= kPosFilterSatFilterSlots || node->satBlock >= kPosFilterEpochSatellites ||
            node->ephSlot >= kPosFilterEphSlots) {
            node = next;
            continue;
        }
        SatFilterData& sd = state->satFilterData[node->satFilterSlot];
        PosFilterSatMeasEpoch& block = epoch.sat[node->satBlock];
        SatFilterGeometry& g = sd.filterGeometry[filterIdx];
        // Geometry already computed for this exact time is reused, be it for a second signal of
        // the satellite or a repeated call in the epoch. The masks are still tested again, so they
        // may change between calls.
        const bool thisEpoch = g.epochTime == time;
        // Reused geometry keeps the network copies made with it.
        if (!(network && thisEpoch)) {
            sd.networkGeometry[0] = g;
            sd.networkGeometry[1] = g;
        }
        if (!thisEpoch) {
            g.epochTime = time;
            g.orbitValid = 0;
            g.losValid = 0;
            // Converts the system-time offset from metres to seconds so that the orbit is
            // evaluated in the satellite's own time scale. An offset of 30 m shifts the time by
            // about 100 ns. The reference constellation needs no shift.
            double offset = 0.0;
            if (node->constellation < kFilterConstellations && node->constellation != timeRef)
                offset = solution->systemOffset[node->constellation] / kSpeedOfLightMps;
            const double reception = (network ? epoch.timing.time : time) - offset;
            if (satelliteAtTransmission(*node, block, reception, receiverPos, receiverVel, g,
                                        &block.clockCorr[node->ephSlot])) {
                g.orbitValid = 1;
                g.losValid = lineOfSight(*node, block, solution->solType, *config, time, frame, receiverPos,
                                         receiverVel, g)
                                 ? 1
                                 : 0;
            }
            if (network) {
                // The two network stations observed at times of their own, so each gets its own
                // satellite position. Just the orbit is computed for them, no line of sight, which
                // is why losValid is cleared.
                for (int n = 0; n < 2; ++n) {
                    SatFilterGeometry& copy = sd.networkGeometry[n];
                    copy.epochTime = time;
                    copy.losValid = 0;
                    copy.done = 0;
                    copy.orbitValid = satelliteAtTransmission(*node, block, epoch.netTiming[n].time - offset,
                                                              receiverPos, receiverVel, copy, nullptr)
                                          ? 1
                                          : 0;
                }
                interpolateNetworkPair(epoch, config->maxCorrAge[1], sd);
            }
        }
        const bool valid = g.orbitValid != 0 && g.losValid != 0;
        bool masked = false;
        if (valid) {
            // The tests run from cheap to costly, and the sector mask is reached just in mode 0
            // and above the elevation mask.
            masked =
                g.elevation < mask ||
                (mode == 0 && satInSectorMask(static_cast<float>(heading), config->sectorMask, sd.antIdx,
                                              static_cast<float>(g.azimuth), static_cast<float>(g.elevation),
                                              node->svid, filterIdx, time, 0)) ||
                (gpsOnly && !kSvidGps.contains(node->svid));
        }
        if (!valid || masked) {
            // validGeometry counts nodes that were masked although their geometry was good,
            // invalidGeometry those without a usable orbit or line of sight. Both count
            // measurements and not satellites.
            if (valid)
                ++counts.validGeometry;
            else
                ++counts.invalidGeometry;
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "filter %d: prn %d removed (%s)", filterIdx,
                      static_cast<int>(node->svid), valid ? "masked" : "no geometry");
            DA_removeMeasurement(node, &fd.usage, &fd.measHead);
            DA_decreaseCounterSignalUsage(kUsageNone, node, &block.usage[filterIdx], &fd.usage);
            removed = true;
        } else {
            if ((node->codeUsed != 0) != (node->dopplerUsed != 0)) differ = true;
            // One row per satellite, as in genKF_computeFilterDOP; done was cleared for this
            // filter at the start of the call.
            if (g.done == 0) {
                PreProc_addGeometryRow(g.row, node->codeUsed != 0, node->dopplerUsed != 0, geometryNormal);
                g.done = 1;
            }
        }
        node = next;
    }
    // The counters feed the dimension step below, so the recount has to come first.
    if (removed) DA_countSignalUsage(&epoch, filterIdx, &fd);
    if (removals != nullptr) *removals = counts;

    const FilterUsageCounters& u = fd.usage;
    const PreProcMeasCounts measCounts{u.nrCode, u.nrPhase, u.nrDoppler, u.nrSats};
    PreProcStateCounts layout{0, 0};
    for (const PosFilterOffsetIndex& o : solution->stateIndex[0].offsets)
        if (o.used != kFilterMeasNone) ++layout.offsetStates;
    for (const PosFilterBaseClockIndex& b : solution->stateIndex[0].baseClocks)
        if (b.used != kFilterMeasNone) ++layout.bases;
    std::int32_t unknowns[3] = {};
    std::int32_t redundancies[3] = {kRedundancyUnset, kRedundancyUnset, kRedundancyUnset};
    const std::int32_t status = PreProc_determineSolutionDimension(solution->solType, &measCounts, &layout,
                                                                   unknowns, redundancies, dims, allow2D);
    solution->codeRedundancy = redundancies[0];
    solution->dopplerRedundancy = redundancies[1];
    // When more measurements were lost to missing geometry than to masks, status 2 replaces the
    // dimension status and points to the orbits as the cause.
    if (status != 0) return counts.validGeometry < counts.invalidGeometry ? 2 : status;
    // Unlike genKF_computeFilterDOP, this path does not turn a change from three to two dimensions
    // into a failure.
    return PreProc_computeAndValidateDOP(solution->boot != 0, solution->solType, dims, geometryNormal,
                                         !differ, &solution->posDop, &solution->velDop, &measCounts);
}

// ---- PPP float-ambiguity bookkeeping -------------------------------------------

namespace {
constexpr std::uint8_t kNoAmbSlot = 255;

constexpr int kGloL2Entry = 3;            // GLONASS L2 C/A
constexpr int kOtherSecondEntry = 2;      // second frequency of the other constellations
constexpr double kLockTolerance = 1.0;    // ms
constexpr std::int32_t kZeroLockMs = 10;  // a lock time reported as 0 s
constexpr std::int32_t kOldLockMs = 500000;
constexpr std::int32_t kAmbCountOffset = 5;
constexpr double kMaturitySpan = 1000.0;        // s
constexpr double kCorrelatedNoise = 2e-5;       // m^2/s
constexpr double kFreeAmbiguityVariance = 1e4;  // m^2
// deg/rad rounded to seven digits: the stored PPP elevations are pinned to it.
constexpr double kRadToDegRounded = 57.29578;
constexpr int kCorrelationSameSystem = 1;
constexpr int kCorrelationAll = 2;

// PPP tables are indexed by SVID minus 1. SVIDs outside the PPP range give -1, which the callers
// must test before using it as an index.
int satSlotOf(int svid) { return svid >= kSvidGps.first && svid <= kPosFilterPppSatellites ? svid - 1 : -1; }

bool isGps(int svid) { return kSvidGps.contains(svid); }
bool isGlonass(int svid) { return kSvidGlonass.contains(svid); }

// Signal entry of the second tracking record of a satellite.
int secondTrackEntry(int svid, const std::uint8_t* l2c) {
    if (isGlonass(svid)) return kGloL2Entry;
    if (!isGps(svid)) return kOtherSecondEntry;
    const bool useL2c = l2c != nullptr && l2c[svid - 1] != 0;
    return kSigIndexTable[useL2c ? SIGNAL_GPS_L2C : SIGNAL_GPS_L2P].index;
}

// An absent signal gets a lock time of -1, which trackBroke treats as a break because it is below
// the 10 ms limit.
PppTrackRecord trackOf(const SignalData& sig) {
    return {sig.present != 0 ? sig.phase.lockTime : -1, sig.phase.aux};
}

// The tracking of one record broke between the previous epoch (elapsed s
// before) and now.
bool trackBroke(const PppTrackRecord& now, const PppTrackRecord* before, double elapsed) {
    // Without an earlier record just this first test applies. A lock time of up to 10 ms counts as
    // freshly started.
    if (now.lockMs <= kZeroLockMs) return true;
    if (before == nullptr) return false;
    if (now.lockMs < before->lockMs) return true;
    // The lock must cover the time since the previous epoch, with 1 ms of tolerance. After 1 s a
    // lock time of 999 ms still passes, while 900 ms shows that tracking was lost in between, even
    // if it is longer than the earlier value.
    if (static_cast<double>(now.lockMs) < elapsed * 1000.0 - kLockTolerance) return true;
    // A mark of 0 carries no information, so a change counts just when both epochs have one.
    return now.slipMark != 0 && before->slipMark != 0 && now.slipMark != before->slipMark;
}

bool sameSystem(int svidA, int svidB) {
    return (isGps(svidA) && isGps(svidB)) || (isGlonass(svidA) && isGlonass(svidB));
}

void setSym(NavMatrix P, int i, int j, double v) {
    P[i][j] = v;
    P[j][i] = v;
}

// The stored ambiguity index of a measurement's satellite; -1 none.
int storedIndex(const PppAmbiguitySet& set, int sat, const ZdCovarianceOutput* stored) {
    if (sat < 0 || stored == nullptr) return -1;
    const PppAmbiguityRecord& r = set.rec[sat];
    // storedSlot counts from 1 and uses 0 for none, so an empty record turns into -1 here. A
    // restarted ambiguity is refused as well, because the stored covariance belongs to its old
    // value.
    const int k = static_cast<int>(r.storedSlot) - 1;
    if (r.hasValue == 0 || r.restart != 0 || k < 0 || k >= stored->nrAmbiguities || k >= kZdCovAmbiguities)
        return -1;
    return k;
}
}  // namespace

// Compares the tracking of two signals per satellite with the previous epoch and sets the restart
// flag in the ambiguity record. genKF_resetRestartedAmbiguities acts on these flags, so this has
// to run first. The return value counts measurements, so a satellite with two nodes can count
// twice.
std::int32_t genKF_checkAmbiguityRestart(double time, PppAmbiguitySet* set, const FilterData* filterData,
                                         const SatFilterData* satFilterData,
                                         const std::uint8_t l2c[kPosFilterPppSatellites]) {
    if (set == nullptr || filterData == nullptr || satFilterData == nullptr) return 0;
    std::int32_t flagged = 0;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        const int sat = satSlotOf(m->svid);
        if (sat < 0 || m->satFilterSlot >= kPosFilterSatFilterSlots) continue;
        const SatFilterData& sd = satFilterData[m->satFilterSlot];
        const PppTrackRecord now[2] = {trackOf(sd.sig[0]), trackOf(sd.sig[secondTrackEntry(m->svid, l2c)])};
        PppTrackHistory& h = set->history[sat];
        // The history moves on once per epoch. A second node of the same satellite would otherwise
        // overwrite the previous epoch with the current one, and the comparison below would find
        // no break.
        if (h.valid == 0 || h.time != time) {
            // A new epoch: the latest one becomes the previous.
            h.prevValid = h.valid;
            h.prevTime = h.time;
            h.prevTrack[0] = h.track[0];
            h.prevTrack[1] = h.track[1];
        }
        h.valid = 1;
        h.time = time;
        h.track[0] = now[0];
        h.track[1] = now[1];
        bool broke = false;
        for (int t = 0; t < 2; ++t)
            broke =
                broke || trackBroke(now[t], h.prevValid != 0 ? &h.prevTrack[t] : nullptr, time - h.prevTime);
        // While restarts are inhibited the history is still updated, so the comparison is against
        // the latest epoch once the inhibition ends.
        const bool restart = broke && set->restartInhibit == 0;
        set->rec[sat].restart = restart ? 1 : 0;
        if (restart) ++flagged;
    }
    return flagged;
}

// Clears the ambiguities flagged by genKF_checkAmbiguityRestart and counts what the list contains.
// The output pointers may each be null. The restart flag itself stays set, which keeps storedIndex
// from linking the ambiguity to old covariance until the next check.
void genKF_resetRestartedAmbiguities(PppAmbiguitySet* set, const FilterData* filterData,
                                     SatFilterData* satFilterData, double time,
                                     std::uint8_t slotTable[kPosFilterPppSatellites],
                                     GenKfAmbiguityCounts* counts, std::int32_t* ambCount, bool* done) {
    GenKfAmbiguityCounts c{0, 0};
    bool oldLock = false;
    if (set != nullptr && filterData != nullptr) {
        for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
            ++c.measurements;
            const int sat = satSlotOf(m->svid);
            if (sat < 0) continue;
            PppAmbiguityRecord& r = set->rec[sat];
            const bool haveSignal = satFilterData != nullptr && m->satFilterSlot < kPosFilterSatFilterSlots &&
                                    m->sigIdx < kPosFilterSignalIndices;
            if (r.restart != 0) {
                r.value = 0.0;
                r.hasValue = 0;
                r.isNew = 1;
                r.storedSlot = 0;
                r.startTime = time;
                // Giving up the slot makes genKF_assignAmbiguitySlots choose a new one for this
                // satellite.
                if (slotTable != nullptr) slotTable[sat] = kNoAmbSlot;
                if (haveSignal) satFilterData[m->satFilterSlot].sig[m->sigIdx].ambiguityTerm = 0.0;
                ++c.restarted;
            } else if (r.hasValue != 0 && haveSignal &&
                       satFilterData[m->satFilterSlot].sig[0].phase.lockTime > kOldLockMs) {
                oldLock = true;
            }
        }
    }
    if (counts != nullptr) *counts = c;
    // The count is the number of measurements less 5, so it turns negative with fewer than five
    // nodes.
    if (ambCount != nullptr) *ambCount = c.measurements - kAmbCountOffset;
    if (done != nullptr) *done = !oldLock;
}

// Starts all ambiguities anew, whether or not their satellites are in the current list. The
// tracking history is kept, so the next check can still compare with the epoch before.
void genKF_resetAmbiguityRecords(std::uint8_t* flag, PppAmbiguitySet* set,
                                 std::uint8_t slotTable[kPosFilterPppSatellites], double time) {
    if (flag != nullptr) *flag = 0;
    if (set == nullptr) return;
    set->resetFlag = 0;
    set->resetTime = time;
    for (int k = 0; k < kPosFilterPppSatellites; ++k)
        genKF_clearAmbiguityRecord(&set->rec[k], slotTable != nullptr ? &slotTable[k] : nullptr);
}

void genKF_clearAmbiguityRecord(PppAmbiguityRecord* record, std::uint8_t* slot) {
    if (record != nullptr) std::memset(static_cast<void*>(record), 0, sizeof *record);
    if (slot != nullptr) *slot = kNoAmbSlot;
}

// Gives satellites without a slot the lowest free one; existing slots do not move. With slots 0
// and 2 in use, the next satellite gets 1. Returns how many were assigned and stops when none is
// free.
std::int32_t genKF_assignAmbiguitySlots(const FilterData* filterData, PppAmbiguitySet* set,
                                        std::uint8_t slotTable[kPosFilterPppSatellites], double time) {
    if (filterData == nullptr || set == nullptr || slotTable == nullptr) return 0;
    bool taken[kPosFilterPppSatellites] = {};
    for (int k = 0; k < kPosFilterPppSatellites; ++k)
        if (slotTable[k] < kPosFilterPppSatellites) taken[slotTable[k]] = true;
    std::int32_t assigned = 0;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        const int sat = satSlotOf(m->svid);
        if (sat < 0 || slotTable[sat] != kNoAmbSlot) continue;
        int free = 0;
        while (free < kPosFilterPppSatellites && taken[free]) ++free;
        if (free >= kPosFilterPppSatellites) break;
        taken[free] = true;
        slotTable[sat] = static_cast<std::uint8_t>(free);
        PppAmbiguityRecord& r = set->rec[sat];
        // A record without a value becomes new with the current start time. If a restart has
        // marked it already, its start time stays, since the maturity of the ambiguity is counted
        // from there.
        if (r.hasValue == 0 && r.isNew == 0) {
            r.isNew = 1;
            r.startTime = time;
        }
        ++assigned;
    }
    return assigned;
}

// Adds the estimated ambiguity states to the stored values. stateValues must be in the order of
// the measurement list, and the list must not have changed since the estimation, or the values
// would end up with the wrong satellites.
void genKF_accumulateAmbiguityValues(const FilterData* filterData, PppAmbiguitySet* set,
                                     const std::uint8_t slotTable[kPosFilterPppSatellites],
                                     SatFilterData* satFilterData, const double* stateValues) {
    if (filterData == nullptr || set == nullptr || slotTable == nullptr || stateValues == nullptr) return;
    // Clearing first removes the covariance link of satellites that have left the list; the loop
    // then sets it again for the current ones.
    for (PppAmbiguityRecord& r : set->rec) r.storedSlot = 0;
    int i = 0;
    // i advances for skipped nodes as well, because it is the position in the list that ties a
    // node to its state.
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next, ++i) {
        const int sat = satSlotOf(m->svid);
        if (sat < 0 || slotTable[sat] == kNoAmbSlot) continue;
        PppAmbiguityRecord& r = set->rec[sat];
        // The state holds the change against the stored value, hence the addition and not an
        // assignment.
        r.value += stateValues[i];
        r.hasValue = 1;
        r.isNew = 0;
        // Stored one higher than the list position, since 0 means none. Positions beyond the
        // covariance table get no link and start with a free variance in the next epoch.
        if (i < kZdCovAmbiguities) r.storedSlot = static_cast<std::uint8_t>(i + 1);
        if (satFilterData != nullptr && m->satFilterSlot < kPosFilterSatFilterSlots &&
            m->sigIdx < kPosFilterSignalIndices)
            satFilterData[m->satFilterSlot].sig[m->sigIdx].ambiguityTerm = r.value;
    }
}

// Writes the stored values back into the signal records of this epoch. Satellites without a value
// get 0, so no term from earlier use of the record remains.
void genKF_copyAmbiguityValues(const FilterData* filterData, const PppAmbiguitySet* set,
                               SatFilterData* satFilterData) {
    if (filterData == nullptr || set == nullptr || satFilterData == nullptr) return;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        if (m->satFilterSlot >= kPosFilterSatFilterSlots || m->sigIdx >= kPosFilterSignalIndices) continue;
        const int sat = satSlotOf(m->svid);
        const bool has = sat >= 0 && set->rec[sat].hasValue != 0;
        satFilterData[m->satFilterSlot].sig[m->sigIdx].ambiguityTerm = has ? set->rec[sat].value : 0.0;
    }
}

// Process noise for the diagonal of an ambiguity state, 0 unless plova is set. GLONASS gets ten
// times the GPS value. Unsupported constellations and a clearly negative maturity raise the
// assertion and add no noise.
double genKF_ambiguityDiagonalTerm(int svid, std::int32_t solType, bool plova, double maturity, double w) {
    if (!plova) return 0.0;
    const bool gps = kSvidGps.contains(svid);
    const bool glo = kSvidGlonass.contains(svid);
    double o = 0.0;
    if (solType == kSolTypeSbas) {
        if (gps)
            o = 1e-7;
        else if (glo)
            o = 1e-6;
        else
            KEL_ASSERT(s_dbg, false, "PLOVA-SBAS only support GPS and GLO");
    } else if (maturity <= -1e-4) {
        KEL_ASSERT(s_dbg, false, "ambMaturity < 0");
    } else if (gps) {
        // Blends from 1e-7 for a new ambiguity to 1e-8 for one of maturity 1. Half way, at 0.5,
        // the value is 5.5e-8.
        o = maturity > 1.0 ? 1e-8 : (1.0 - maturity) * 1e-7 + maturity * 1e-8;
    } else if (glo) {
        o = maturity > 1.0 ? 1e-7 : (1.0 - maturity) * 1e-6 + maturity * 1e-7;
    } else {
        KEL_ASSERT(s_dbg, false, "PLOVA only support GPS and GLO");
    }
    // The factor applies between 0 and 5 exclusively; outside that range the noise is left
    // unscaled. With w = 2, the 5.5e-8 from above becomes 1.1e-7.
    if (w > 0.0 && w < 5.0) o *= w;
    return o;
}

// Fills the ambiguity rows and columns of P for the new epoch from the covariance stored after the
// last one. Ambiguity i of the list is state a.first + i + 1. Rows of the other states are changed
// just where they cross an ambiguity. Returns how many ambiguities could be linked to stored
// covariance.
std::int32_t genKF_updateFloatZDAmbStateVariance(const GenKfAmbVarianceArgs& a, PppAmbiguitySet* set,
                                                 const FilterData* filterData,
                                                 const SatFilterData* satFilterData, NavMatrix P,
                                                 PosFilterState* state, const PosFilterConfig* config) {
    if (set == nullptr || filterData == nullptr || P == nullptr || config == nullptr) return 0;
    const bool plova = config->pppOption != 0;
    const bool baseFix = config->pppBaseFix != 0;
    const int correlation = plova || baseFix ? 0 : config->pppAmbCorrelation;
    const ZdCovarianceOutput* stored = a.stored;
    const int maxCount = kPosFilterWorkStates - a.first;

    // The measurements of the list: satellite and stored ambiguity index.
    int sats[kPosFilterWorkStates];
    int svids[kPosFilterWorkStates];
    int ks[kPosFilterWorkStates];
    int count = 0;
    for (const FilterMeas* m = filterData->measHead; m != nullptr; m = m->next) {
        // P has no room for more states than this. Further measurements are left without an
        // ambiguity state, and the assertion names the first one affected.
        if (count >= maxCount) {
            KEL_ASSERT(s_dbg, false, "PPP float ambiguities above %d: SVID %u has no state", maxCount,
                       m->svid);
            break;
        }
        const int sat = satSlotOf(m->svid);
        if (baseFix && sat >= 0 && satFilterData != nullptr && m->satFilterSlot < kPosFilterSatFilterSlots &&
            a.filterIdx >= 0 && a.filterIdx < kPosFilterFilterCount)
            set->rec[sat].elevationDeg = static_cast<float>(
                satFilterData[m->satFilterSlot].filterGeometry[a.filterIdx].elevation * kRadToDegRounded);
        sats[count] = sat;
        svids[count] = m->svid;
        ks[count] = storedIndex(*set, sat, stored);
        ++count;
    }

    std::int32_t withSlot = 0;
    for (int i = 0; i < count; ++i) {
        const int s = a.first + i + 1;
        const int k = ks[i];
        // A new or restarted ambiguity starts uncorrelated with a variance of 1e4 m^2, a standard
        // deviation of 100 m. Its whole row is zeroed, so nothing remains from the satellite that
        // had this place before.
        if (k < 0) {
            for (int b = 1; b <= kBasicStates; ++b) setSym(P, s, b, 0.0);
            setSym(P, s, a.first, 0.0);
            for (int o : a.offsetStates)
                if (o > 0) setSym(P, s, o, 0.0);
            for (int j = 0; j < count; ++j) setSym(P, s, a.first + j + 1, 0.0);
            P[s][s] = kFreeAmbiguityVariance;
            continue;
        }
        ++withSlot;
        const double* basic = stored->ambBasic[k];  // 1-3, clock, 5-7, drift
        // Propagates the cross terms over the step: position gains w times the velocity term, if
        // the receiver is moving. With 0.2, 0.01 and w = 1 this gives 0.21. The clock gains its
        // drift term in the same way, moving or not.
        for (int b = 0; b < 3; ++b) setSym(P, s, b + 1, basic[b] + (a.moving ? a.w * basic[b + 4] : 0.0));
        setSym(P, s, kClockState, basic[3] + a.w * basic[7]);
        for (int b = 4; b < kBasicStates; ++b) setSym(P, s, b + 1, basic[b]);
        setSym(P, s, a.first, plova ? 0.0 : stored->ambTropo[k]);
        for (int c = 0; c < kPosFilterOffsetIndices; ++c)
            if (a.offsetStates[c] > 0) setSym(P, s, a.offsetStates[c], stored->ambOffset[k][c]);
        // Running to j = i is enough, because setSym writes both halves. Pairs with a new
        // ambiguity are skipped here, as that ambiguity's own pass sets them to zero.
        for (int j = 0; j <= i; ++j) {
            const int kj = ks[j];
            if (kj < 0) continue;
            // Just the lower triangle of the stored matrix is read. List order may have changed
            // since it was stored, so the larger index is put first.
            double v = k >= kj ? stored->ambAmb[k][kj] : stored->ambAmb[kj][k];
            if (j == i) {
                // Maturity grows from 0 to 1 over 1000 s after the start of the ambiguity, so 250
                // s gives 0.25. sats[i] is a valid index here, since a satellite without one has
                // no stored index.
                const double maturity = (a.time - set->rec[sats[i]].startTime) / kMaturitySpan;
                v += genKF_ambiguityDiagonalTerm(svids[i], a.solType, plova, maturity, a.w);
            }
            // The same noise is added to the diagonal and to the cross terms, which describes an
            // error common to the ambiguities. Mode 1 limits it to pairs within GPS or within
            // GLONASS, mode 2 covers all pairs. It is switched off with plova or a PPP base fix.
            if (correlation == kCorrelationAll ||
                (correlation == kCorrelationSameSystem && sameSystem(svids[i], svids[j])))
                v += kCorrelatedNoise * a.w;
            setSym(P, s, a.first + j + 1, v);
        }
    }
    if (state != nullptr) state->pppFloatAmbiguities = withSlot;
    return withSlot;
}
