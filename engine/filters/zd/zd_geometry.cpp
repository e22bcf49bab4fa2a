// Geometry preprocessing of the zero-difference filters (see zd_geometry.h).
#include "engine/filters/zd/zd_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/corrections/base_station.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/error_models.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/zd/sbas_rover.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

// Prepares the satellite geometry for one filter epoch and drops the measurements that cannot use
// it. For each measurement in the filter's list, the satellite state at transmission is computed
// first, then corrected and turned into a line of sight, whose row is added to the normal matrix
// behind the DOP test. Results are cached per satellite slot and filter, stamped with the epoch
// time, so further signals and repeated calls in one epoch reuse them. With a network pair, both
// stations also get a satellite state and their signals are interpolated. The measurement list,
// usage counters and cached geometry are all changed in place.
static dbg_module_t s_dbg = {"PosFilt", "GenericFilter", -1};

namespace {

bool validFilter(int idx) { return idx >= 0 && idx < kPosFilterFilterCount; }

// Marks a velocity correction component as absent; one such component is enough to switch off the
// rate term for all three axes.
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
    // The orbit is first evaluated at reception time; the light-time step below then moves this
    // state to transmission, so the position is not usable before both have succeeded.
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
        // Cleared here so that a satellite without an SBAS or PPP correction reports zero rather
        // than the value of an earlier epoch; lineOfSight fills it in afterwards.
        g.orbitCorr[k] = 0.0;
    }
    g.clockTerm = clockTerm;
    g.clockRate = clockRate;
    // Evaluated at the transmission time, not the reception time, and only after both steps above
    // succeeded; on failure the clock record keeps its earlier content.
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
    // Age is measured from the early station, the older of the two, so its limit also bounds the
    // late one when the pair is in order.
    const bool fresh = t - early <= maxAge;
    // The factor is not clamped, so a base epoch after the late station extrapolates. With early
    // 100 s, late 101 s and base 101.5 s, f is 1.5, and values 10 and 12 give 13.
    const double f = ordered ? (t - early) / (late - early) : 0.0;
    auto lerp = [f](double a, double b) {
        // The marker has to be tested before the arithmetic, since blending it with a real value
        // would give a number no longer recognisable as unknown.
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
        if (lt.evaluated != 0 && lt.age != UNKNOWN_VALUE_F) {
            SBASRover_applyOrbitCorrection(&geo, &lt);
            // Only a record of the correction: the helper call above is what applies it to the
            // position used for the line of sight.
            for (int k = 0; k < 3; ++k) g.orbitCorr[k] = lt.position[k];
        }
    } else if (solType == kSolTypePpp && config.pppOption == 0 && block.pppCorr != nullptr &&
               block.pppCorr->orbitState == 2) {
        const RTCMVEntry& c = *block.pppCorr;
        const double d[3] = {c.dX, c.dY, c.dZ};
        const double r[3] = {c.dVx, c.dVy, c.dVz};
        const bool rates = r[0] != kNoRate && r[1] != kNoRate && r[2] != kNoRate;
        for (int k = 0; k < 3; ++k) {
            // The correction is carried from its own reference time to the filter time. An offset
            // of 0.5 with a rate of 0.01 and 10 s elapsed gives 0.6; without usable rates it stays
            // 0.5.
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
    // The corrected position replaces the input position. Calling this twice without recomputing
    // the satellite state would therefore apply the orbit correction twice.
    for (int k = 0; k < 3; ++k) g.satPos[k] = geo.satPos[k];
    g.range = geo.range;
    g.rangeRate = sat.rangeRate;
    g.rangeCorr = rangeCorr;
    return true;
}

}  // namespace

// Walks the filter's measurement list once, refreshing or reusing each satellite's geometry,
// removing what is invalid or masked and summing the rows of the rest. The state dimension and the
// DOP test then work on the reduced list, so they have to come after the loop.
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
    // The stricter of the two limits applies.
    const float mask = std::max(config->elevationMask, config->activeElevationMask);
    const int timeRef = config->refSys.timeFrame;
    const bool network = epoch.netValid != 0;  // the base's network pair
    double heading = kGenKfNoHeading;
    if (mode == 0) heading = genKF_predictHeading(&config->heading, time, config->attitudeOffset[0]);

    // The done flags last for one call, because the normal matrix is rebuilt each time, whereas
    // the geometry itself stays valid for the whole epoch.
    for (SatFilterData& s : state->satFilterData) s.filterGeometry[filterIdx].done = 0;
    // The matrix is indexed from 1, so row and column 0 are left untouched.
    for (int i = 1; i <= kGeometryNormalSize; ++i)
        for (int j = 1; j <= kGeometryNormalSize; ++j) geometryNormal[i][j] = 0.0;

    bool differ = false;
    bool removed = false;
    FilterMeas* node = fd.measHead;
    // The node limit ends the walk even if the links form a loop.
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        // Taken before the body runs, because the node may be removed from the list below.
        FilterMeas* next = node->next;
        // A node with an index out of range is passed over: it stays in the list and enters
        // neither removal count.
        if (node->satFilterSlot >= kPosFilterSatFilterSlots || node->satBlock >= kPosFilterEpochSatellites ||
            node->ephSlot >= kPosFilterEphSlots) {
            node = next;
            continue;
        }
        SatFilterData& sd = state->satFilterData[node->satFilterSlot];
        PosFilterSatMeasEpoch& block = epoch.sat[node->satBlock];
        SatFilterGeometry& g = sd.filterGeometry[filterIdx];
        const bool thisEpoch = g.epochTime == time;
        // Reused geometry keeps the network copies made with it.
        if (!(network && thisEpoch)) {
            sd.networkGeometry[0] = g;
            sd.networkGeometry[1] = g;
        }
        if (!thisEpoch) {
            // Stamped before the computation, so a failure is remembered too: later signals of
            // this satellite find the flags at 0 and are removed without another attempt.
            g.epochTime = time;
            g.orbitValid = 0;
            g.losValid = 0;
            double offset = 0.0;
            // Dividing by the speed of light turns the system offset into seconds: 299.792458 m
            // becomes 1 microsecond. The constellation that defines the time frame needs none.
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
                for (int n = 0; n < 2; ++n) {
                    SatFilterGeometry& copy = sd.networkGeometry[n];
                    copy.epochTime = time;
                    copy.losValid = 0;
                    copy.done = 0;
                    // Each station uses its own reception time. The null clock keeps the block's
                    // clock record as computed for the base epoch.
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
            // An elevation equal to the mask is kept. The sector mask depends on the heading,
            // which is predicted only in mode 0, so it is tested only there.
            masked =
                g.elevation < mask ||
                (mode == 0 && satInSectorMask(static_cast<float>(heading), config->sectorMask, sd.antIdx,
                                              static_cast<float>(g.azimuth), static_cast<float>(g.elevation),
                                              node->svid, filterIdx, time, 0)) ||
                (gpsOnly && !kSvidGps.contains(node->svid));
        }
        if (!valid || masked) {
            // Both counters count removed measurements, split by whether their geometry was
            // usable; kept ones are not counted.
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
            // Set as soon as one kept measurement has code without Doppler or the reverse; the DOP
            // test receives the negated flag.
            if ((node->codeUsed != 0) != (node->dopplerUsed != 0)) differ = true;
            // Signals of one satellite share this geometry, so a satellite with two signals adds
            // one row, with the code and Doppler flags of its first kept node.
            if (g.done == 0) {
                PreProc_addGeometryRow(g.row, node->codeUsed != 0, node->dopplerUsed != 0, geometryNormal);
                g.done = 1;
            }
        }
        node = next;
    }
    if (removed) DA_countSignalUsage(&epoch, filterIdx, &fd);
    // Written before the status checks, so the caller gets the counts on failure as well, except
    // when the arguments were rejected at the start.
    if (removals != nullptr) *removals = counts;

    PreProcMeasCounts measCounts{};
    const std::int32_t status =
        genKF_determineSolutionDimension(solution->solType, fd, solution, dims, allow2D, &measCounts);
    // When the dimension step fails, the removals decide the code: 1 masked and 3 without geometry
    // return 2, while 3 and 1, or a tie, return the step's own status.
    if (status != 0) return counts.validGeometry < counts.invalidGeometry ? 2 : status;
    return PreProc_computeAndValidateDOP(solution->boot != 0, solution->solType, dims, geometryNormal,
                                         !differ, &solution->posDop, &solution->velDop, &measCounts);
}
