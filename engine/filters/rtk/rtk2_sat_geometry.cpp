// Satellite geometry and double differences of the RTK filters (see
// rtk2_sat_geometry.h).
#include "engine/filters/rtk/rtk2_sat_geometry.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/error_models.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/pos_filter_config.h"
#include "engine/filters/common/sol_type.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

namespace {

dbg_module_t s_dbg = {"rtk2", "satgeometry", -1};

// Squared L1/L2 frequency ratios: (77/60)^2 for GPS and (9/7)^2 for GLONASS. The ionospheric delay
// goes with 1/f^2, so such a ratio turns an L1 delay into its L2 equivalent.
constexpr double kGpsL1L2RatioSq = 1.6469444444444445;
constexpr double kGloL1L2RatioSq = 1.653061224489796;
constexpr float kNetworkWindow = 30.0f;
constexpr double kZenithHeightThreshold = 1.0;
constexpr double kMHzPerHz = 1e-6;
constexpr std::uint8_t kRoverRx = 0;
constexpr std::uint8_t kBaseRx = 1;

// A threshold test, so the exact sentinel value does not matter. NaN compares false and therefore
// counts as known; rows that may be NaN need std::isfinite as well.
bool isUnknown(double v) { return v <= kKnownAbove; }

// Offsets of a solution by constellation code; an unknown offset counts 0.
void solutionOffsets(const PosFilterSolution& sol, double out[kFilterConstellations]) {
    for (int c = 0; c < kFilterConstellations; ++c)
        out[c] = isUnknown(sol.systemOffset[c]) ? 0.0 : sol.systemOffset[c];
}

// clockBias is in metres and a positive bias means the receiver clock is ahead, so the corrected
// time is earlier: a bias of 299792.458 m takes 1 ms off.
double receiverTimeOf(const PosFilterSolution& sol) { return sol.time - sol.clockBias / kSpeedOfLightMps; }

// Gives -1 for a type outside the table. Callers must test for a negative band before they index
// refSat or the per-band arrays.
int bandOf(std::int32_t sigType) {
    return sigType >= 0 && sigType < SIGNAL_TYPE_COUNT ? kSigToBandTable[sigType] : -1;
}

bool isFirstSignal(std::int32_t sigType) {
    return sigType == SIGNAL_GPS_L1CA || sigType == SIGNAL_GLONASS_L1CA || sigType == SIGNAL_GALILEO_E1BC ||
           sigType == SIGNAL_BEIDOU_B1I;
}

// Compares the svid within the band and not the signal, so another signal of the reference
// satellite in the same band counts as the reference too. The kRtkNone test keeps a band without a
// reference from matching.
bool isBandReference(const RtkState& state, const FilterMeas& m) {
    const int band = bandOf(m.sigType);
    return band >= 0 && state.refSat[band].svid != kRtkNone && state.refSat[band].svid == m.svid;
}

double wavelengthOf(std::int32_t sigType, std::uint8_t gloFreqCode) {
    return GetSignalWavelength(static_cast<SignalType>(sigType), gloFreqCode);
}

std::uint8_t sig8(std::int32_t sigType) { return static_cast<std::uint8_t>(sigType); }

// The state keeps two rows per constellation, svid and signal: index 1 for code and index 2 for
// phase. The lookup result is not checked here, so callers pass it through inRange before they
// touch an array.
int codeRow(const RtkState& s, const FilterMeas& m) {
    return rtkStateGetAmbVecIndex1(s, m.constellation, m.svid, sig8(m.sigType));
}
int phaseRow(const RtkState& s, const FilterMeas& m) {
    return rtkStateGetAmbVecIndex2(s, m.constellation, m.svid, sig8(m.sigType));
}

bool inRange(int row, int n) { return row >= 0 && row < n; }

// Unlinks the node from the filter's list, then lowers the usage counters of its satellite using
// the node's own rxIdx and satBlock. A caller walking the list has to fetch next before calling
// this.
void removeFromSet(PosFilterState& pfs, FilterMeas* node, int filterIdx) {
    FilterData& fd = pfs.filterData[filterIdx];
    DA_removeMeasurement(node, &fd.usage, &fd.measHead);
    if (node->rxIdx < kPosFilterReceivers && node->satBlock < kPosFilterEpochSatellites)
        DA_decreaseCounterSignalUsage(
            kUsageNone, node, &pfs.measEpoch[node->rxIdx].sat[node->satBlock].usage[filterIdx], &fd.usage);
}

// Unit vector from the receiver to the satellite of a geometry record.
void unitVector(const PreProcGeometry& g, const double rx[3], double u[3]) {
    // Divides by the stored range and not by the length of the difference, so rx should be the
    // position the record was computed for, and the range must not be zero.
    for (int i = 0; i < 3; ++i) u[i] = (g.satPos[i] - rx[i]) / g.range;
}

// Bounds check of the four indices that name one end of a measurement. computeFilterGeometry also
// uses it to tell whether a node has a second end at all.
bool validEnd(std::uint8_t rxIdx, std::uint8_t slot, std::uint8_t block, std::uint8_t ephSlot) {
    return rxIdx < kPosFilterReceivers && slot < kPosFilterSatFilterSlots &&
           block < kPosFilterEpochSatellites && ephSlot < kPosFilterEphSlots;
}

}  // namespace

// Ignores negative and out-of-bounds positions without a message. computeDesignMatrix relies on
// this: it passes -1 as the row of an unused code and hands over state indices unchecked. With
// transposed set, row 5 and column 2 land in element (2, 5), and the bounds are tested after that
// swap.
void setMatrixElement(Kel::Nav::KelMatrix* m, int row, int col, float value, bool transposed) {
    if (m == nullptr || row < 0 || col < 0) return;
    const int i = transposed ? col : row;
    const int j = transposed ? row : col;
    if (i >= m->rows || j >= m->cols) return;
    Kel::Nav::matrixAt(m, i, j) = value;
}

// Smallest whole number of cycles, in metres, that lifts value to target + extra or just above.
// With value 10.0, wavelength 0.2 and target 10.5, ceil(2.5) = 3 cycles give 0.6, and the shifted
// value 10.6 is less than one wavelength above the target.
double sdOffsetWholeCycles(double value, double wavelength, double target, double extra) {
    return std::ceil((target + extra - value) / wavelength) * wavelength;
}

// Fills the geometry record of one satellite for one filter, either by reusing the satellite
// position another filter has already found or by evaluating the orbit. False means the record
// must not be used; computed is set as the last step, so a failed attempt is repeated by the next
// call and not taken as done.
bool computeSatelliteReceiverGeometry(PosFilterState& pfs, int filterIdx, int srcFilterIdx,
                                      std::uint8_t rxIdx, std::uint8_t satFilterSlot, std::uint8_t satBlock,
                                      std::uint8_t ephSlot, bool mayCopy, const Xyz& position,
                                      const double velocity[3], std::uint8_t refTimeConstellation,
                                      double receiveTime, const GT_LocalFrame& frame,
                                      const double offsets[kFilterConstellations]) {
    if (!validEnd(rxIdx, satFilterSlot, satBlock, ephSlot) || filterIdx < 0 ||
        filterIdx >= kPosFilterFilterCount)
        return false;
    PosFilterMeasEpoch& epoch = pfs.measEpoch[rxIdx];
    PosFilterSatMeasEpoch& sat = epoch.sat[satBlock];
    SatGeometry& geo = pfs.satFilterData[satFilterSlot].geometry[ephSlot];
    const EphSet& ephSet = sat.ephSet[ephSlot];
    const bool haveEph = ephSet.eph != nullptr;
    if (!haveEph) {
        // A missing ephemeris at the base end is an ordinary rejection. At the rover end it is
        // asserted, yet the function goes on, since the copy branch below needs no ephemeris; the
        // orbit branch then returns false.
        if (rxIdx == kBaseRx) return false;
        KEL_ASSERT(s_dbg, false, "NULL ephemeris");
    }
    // Signals of one satellite share this slot, so the work is done for the first of them and
    // later calls return here.
    if (geo.computed[filterIdx] != 0) return true;

    const bool srcValid = srcFilterIdx >= 0 && srcFilterIdx < kPosFilterFilterCount;
    // Reuse needs a finished source record, a source solution that is not of SBAS type and an
    // epoch without a flagged clock jump. Otherwise the orbit is evaluated afresh.
    if (mayCopy && srcValid && geo.computed[srcFilterIdx] != 0 &&
        pfs.filterData[srcFilterIdx].solType != kSolTypeSbas && epoch.clockJumpFlag == 0) {
        PreProcGeometry& g = geo.record[filterIdx];
        g = geo.record[srcFilterIdx];
        geo.ephIssue[filterIdx] = geo.ephIssue[srcFilterIdx];
        const Xyz satPos(g.satPos[0], g.satPos[1], g.satPos[2]);
        double los[3] = {};
        double range = 0.0;
        // The copied record still holds the range from the source filter's receiver position. Line
        // of sight and range are redone for this position, while the satellite position and the
        // copied angles are kept.
        if (!GT_computeLineOfSight(&position, &satPos, los, &range)) return false;
        g.range = range;
        GT_computeRelativeLosProjection(los, geo.motion.vel, velocity, range, &geo.motion.rangeRate);
    } else {
        if (!haveEph) return false;
        // The system offset of the satellite's constellation is in metres and is converted to
        // seconds: 30 m moves t back by about 100 ns. Satellites of the constellation that defines
        // the receiver time need no shift.
        double t = receiveTime;
        if (sat.constellation != refTimeConstellation && sat.constellation < kFilterConstellations)
            t -= offsets[sat.constellation] / kSpeedOfLightMps;
        PreProcSatState& motion = geo.motion;
        SatClockCorr& clock = sat.clockCorr[ephSlot];
        if (!PreProc_getSatOrbit(sat.svid, &ephSet, t, motion.pos, motion.vel, motion.acc, &clock.orbitClock,
                                 &clock.orbitClockRate))
            return false;
        PreProcGeometry& g = geo.record[filterIdx];
        std::memset(&g, 0, sizeof g);
        for (int i = 0; i < 3; ++i) g.satPos[i] = motion.pos[i];
        geo.ephIssue[filterIdx] = ephSet.iode;
        double txTime = 0.0;
        // The order matters: the orbit is first evaluated at t, the light-time step then works on
        // that position and motion, and the line of sight is taken from its result. The transmit
        // time is kept in the clock record because computeModelRange needs it for the satellite
        // clock correction.
        if (!PreProc_correctLightTime(t, &position, velocity, &txTime, &g, &motion, nullptr)) return false;
        clock.txTime = txTime;
        double rangeCorr = 0.0;
        if (!PreProc_computeLineOfSight(&frame, &position, velocity, &g, &motion, &rangeCorr)) return false;
    }
    // These two fields belong to the slot and not to a filter, so they hold the angles of the
    // filter that was processed last.
    geo.elevation = geo.record[filterIdx].elevation;
    geo.azimuth = geo.record[filterIdx].azimuth;
    geo.computed[filterIdx] = 1;
    return true;
}

// Walks the filter's measurements and makes sure both ends of each double difference have
// geometry, rover end first. A node that fails at either end is taken out of the filter, so the
// later steps can read the records of the remaining nodes. The rover's system offsets come from
// the kGenKfMainZd solution whichever filter is being processed; its time comes from the filter's
// own solution.
void computeFilterGeometry(PosFilterState& pfs, const PosFilterOutput& output, int filterIdx,
                           std::uint8_t refTimeConstellation, RtkState& state) {
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount || state.baseFilterIdx < 0 ||
        state.baseFilterIdx >= kPosFilterFilterCount || state.roverFilterIdx < 0 ||
        state.roverFilterIdx >= kPosFilterFilterCount)
        return;
    const PosFilterSolution& roverSol = output.solution[filterIdx];
    const PosFilterSolution& baseSol = output.solution[state.baseFilterIdx];
    const double roverTime = receiverTimeOf(roverSol);
    const double baseTime = receiverTimeOf(baseSol);
    GT_LocalFrame roverFrame{};
    GT_computeLocalFrame(state.roverLlh[0], state.roverLlh[1], &roverFrame);
    GT_LocalFrame baseFrame{};
    GT_computeLocalFrame(state.baseLlh[0], state.baseLlh[1], &baseFrame);
    double roverOffsets[kFilterConstellations];
    double baseOffsets[kFilterConstellations];
    solutionOffsets(output.solution[kGenKfMainZd], roverOffsets);
    solutionOffsets(baseSol, baseOffsets);
    const Xyz roverXyz(state.roverXyz[0], state.roverXyz[1], state.roverXyz[2]);
    const Xyz baseXyz(state.baseXyz[0], state.baseXyz[1], state.baseXyz[2]);

    FilterData& fd = pfs.filterData[filterIdx];
    bool changed = false;
    FilterMeas* m = fd.measHead;
    while (m != nullptr) {
        // Fetched before the node can be unlinked below.
        FilterMeas* next = m->next;
        bool ok = computeSatelliteReceiverGeometry(
            pfs, filterIdx, state.roverFilterIdx, m->rxIdx, m->satFilterSlot, m->satBlock, m->ephSlot, true,
            roverXyz, state.roverVel, refTimeConstellation, roverTime, roverFrame, roverOffsets);
        if (ok) {
            if (validEnd(m->rxIdx2, m->satFilterSlot2, m->satBlock2, m->ephSlot2)) {
                const SatGeometry& first = pfs.satFilterData[m->satFilterSlot].geometry[m->ephSlot];
                const SatGeometry& second = pfs.satFilterData[m->satFilterSlot2].geometry[m->ephSlot2];
                // The base end may reuse the base filter's satellite position when that came from
                // the same ephemeris issue as the rover filter's. Positions from two different
                // issues would leave their orbit difference in the base-minus-rover range, where
                // it should cancel.
                const bool mayCopy =
                    second.ephIssue[state.baseFilterIdx] == first.ephIssue[state.roverFilterIdx];
                ok = computeSatelliteReceiverGeometry(pfs, filterIdx, state.baseFilterIdx, m->rxIdx2,
                                                      m->satFilterSlot2, m->satBlock2, m->ephSlot2, mayCopy,
                                                      baseXyz, baseSol.velocityXyz, refTimeConstellation,
                                                      baseTime, baseFrame, baseOffsets);
            } else {
                ok = false;  // a double difference needs its second end
            }
        }
        if (!ok) {
            removeFromSet(pfs, m, filterIdx);
            changed = true;
        }
        m = next;
    }
    // Removals change which signals are in use, so the totals are rebuilt once after the walk and
    // not per node.
    if (changed && fd.rxIdx >= 0 && fd.rxIdx < kPosFilterReceivers)
        DA_countSignalUsage(&pfs.measEpoch[fd.rxIdx], filterIdx, &fd);
}

// Modelled range of one end in metres: geometric range plus troposphere minus satellite clock
// terms. Runs after computeFilterGeometry, since it reads the range, the elevation and the
// transmit time stored there.
double computeModelRange(PosFilterState& pfs, int filterIdx, std::uint8_t rxIdx, std::uint8_t satBlock,
                         std::uint8_t sigIdx, std::uint8_t ephSlot, std::uint8_t satFilterSlot, bool reuse,
                         const PosFilterConfig& tropoConfig, const TropoZenithCache& zenith, const Llh& llh,
                         double receiveTime, double foldOffset) {
    (void)reuse;  // the zenith delays of the receiver were refreshed by getMeasuredRange
    PosFilterSatMeasEpoch& sat = pfs.measEpoch[rxIdx].sat[satBlock];
    SatFilterData& slot = pfs.satFilterData[satFilterSlot];
    const SatGeometry& geo = slot.geometry[ephSlot];
    const SignalData& sig = slot.sig[sigIdx];
    SatClockCorr& clock = sat.clockCorr[ephSlot];
    double tropo = 0.0;
    // The troposphere is modelled for the MAIN DD filter alone; the other filters get 0. Both
    // corrections are cached on the satellite of this receiver, so its second signal reuses the
    // values of the first.
    if (filterIdx == kGenKfMainDd) {
        if (clock.valid == 0)
            computeSatClockCorr(sat.svid, sat.ephSet[ephSlot].eph, sig.sigType, clock.txTime, &clock);
        if (sat.tropoCorr.valid == 0) {
            computeTropoCorr(sat.svid, &tropoConfig, receiveTime, geo.record[kGenKfMainDd].sinElevation,
                             geo.motion.upVelOverRange, &llh, &zenith, &sat.tropoCorr);
            sat.tropoCorr.valid = 1;
        }
        tropo = sat.tropoCorr.delay;
    }
    const double v = tropo + geo.record[filterIdx].range - clock.bias - clock.orbitClock;
    // For kinds 1 and 2 the model range is brought to the millisecond interval of the measured
    // code, so that their difference stays small. foldOffset is added for that step and removed
    // again, which makes it affect the choice of interval without remaining in the result. Kind 3
    // returns the tropospheric delay alone, without range or clock terms.
    switch (sig.corrKind) {
        case 1:
        case 2: {
            double x = v + foldOffset;
            resolveMsAmbiguity(static_cast<std::uint8_t>(sig.corrKind), sig.code.value, &x);
            return x - foldOffset;
        }
        case 3:
            return sat.tropoCorr.delay;
        default:
            return v;
    }
}

// Finds a measurement without walking the list: svid to satellite block, signal to usage entry,
// usage entry to node index. Returns the first node of a used signal, or nullptr after an
// assertion, so callers must test the result.
FilterMeas* getSatelliteMeas(PosFilterState& pfs, int filterIdx, std::uint8_t rxIdx, std::uint8_t svid,
                             std::int32_t sigType) {
    if (sigType < 0 || sigType >= SIGNAL_TYPE_COUNT || kSigIndexTable[sigType].index < 0) {
        KEL_ASSERT(s_dbg, false, "unsupported signal %d", sigType);
        return nullptr;
    }
    if (rxIdx < kPosFilterReceivers && svid < kPosFilterSvids && filterIdx >= 0 &&
        filterIdx < kPosFilterFilterCount) {
        const PosFilterMeasEpoch& epoch = pfs.measEpoch[rxIdx];
        const std::uint8_t block = epoch.satIdxBySvid[svid];
        if (block < kPosFilterEpochSatellites) {
            const SatFilterUsageSignal& u =
                epoch.sat[block].usage[filterIdx].sig[kSigIndexTable[sigType].index];
            if (u.state == kUsageUsed && u.count >= 1 && u.measIdx[0] < kFilterMeasNodes)
                return &pfs.filterData[filterIdx].meas[u.measIdx[0]];
        }
    }
    KEL_ASSERT(s_dbg, false, "NULL meas");
    return nullptr;
}

// Writes, per code and phase row, the base-minus-rover observation less the base-minus-rover model
// range, in metres. A second pass then adds the network correction where one is available. Rows it
// cannot form are left as the caller set them, which is NaN in computeMeasurementVector.
void getMeasuredRange(PosFilterState& pfs, PosFilterAux& aux, const PosFilterConfig& tropoConfig,
                      int filterIdx, bool baseFlag, bool roverReuse, const Llh& roverLlh, double roverTime,
                      double baseTime, RtkState& state, double* values) {
    const int n = state.nrAmbStates;
    const NetworkAuxStation* network = nullptr;
    const Llh baseLlh(state.baseLlh[0], state.baseLlh[1], state.baseLlh[2]);
    if (filterIdx == kGenKfMainDd) {
        updateTropoZenithDelay(!baseFlag, kZenithHeightThreshold, baseTime, &tropoConfig, &baseLlh,
                               &aux.receiver[kBaseRx].tropoZenith);
        updateTropoZenithDelay(roverReuse, kZenithHeightThreshold, roverTime, &tropoConfig, &roverLlh,
                               &aux.receiver[kRoverRx].tropoZenith);
        // A null network switches off both the gradient fit in the first pass and the whole second
        // pass.
        if (!baseHasRecentData(pfs.activeBase(), roverTime, kNetworkWindow, &network)) network = nullptr;
    }
    // The longitude difference is scaled by the cosine of the base latitude, so both components
    // are in the same angular measure: at 60 degrees latitude, 0.002 rad of longitude counts as
    // 0.001.
    const double dLat = roverLlh.x - state.baseLlh[0];
    const double dLonScaled = std::cos(state.baseLlh[0]) * (roverLlh.y - state.baseLlh[1]);
    // The base's range offset: the station record keeps none here.
    const double baseFold = 0.0;

    FilterData& fd = pfs.filterData[filterIdx];
    for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        if (!validEnd(m->rxIdx, m->satFilterSlot, m->satBlock, m->ephSlot) ||
            !validEnd(m->rxIdx2, m->satFilterSlot2, m->satBlock2, m->ephSlot2) ||
            m->sigIdx >= kPosFilterSignalIndices || m->sigIdx2 >= kPosFilterSignalIndices)
            continue;
        const double cR = computeModelRange(pfs, filterIdx, m->rxIdx, m->satBlock, m->sigIdx, m->ephSlot,
                                            m->satFilterSlot, roverReuse, tropoConfig,
                                            aux.receiver[m->rxIdx].tropoZenith, roverLlh, roverTime, 0.0);
        const double cB = computeModelRange(pfs, filterIdx, m->rxIdx2, m->satBlock2, m->sigIdx2, m->ephSlot2,
                                            m->satFilterSlot2, baseFlag, tropoConfig,
                                            aux.receiver[m->rxIdx2].tropoZenith, baseLlh, baseTime, baseFold);
        const double sd = cB - cR;
        // The correction is fitted on the L1 signals and stored on the satellite, so the second
        // pass can also apply it to the satellite's other signals.
        if (network != nullptr && (m->sigType == SIGNAL_GPS_L1CA || m->sigType == SIGNAL_GLONASS_L1CA)) {
            SatNetworkCorr& nc = pfs.measEpoch[m->rxIdx].sat[m->satBlock].networkCorr;
            double lonGradient = 0.0;
            double latGradient = 0.0;
            if (fitNetworkGradient(network, roverTime, kNetworkWindow, m->svid, &lonGradient, &latGradient)) {
                // The gradients are per degree while the coordinate differences are in radians,
                // hence the conversion: 0.001 rad is 0.0573 degrees, and a gradient of 0.1 per
                // degree then gives 0.0057.
                nc.valid = 1;
                nc.value =
                    static_cast<float>((latGradient * dLat + lonGradient * dLonScaled) * kRadiansToDegrees);
            } else {
                nc.valid = 0;
            }
        }
        const SignalData& rover = pfs.satFilterData[m->satFilterSlot].sig[m->sigIdx];
        const SignalData& base = pfs.satFilterData[m->satFilterSlot2].sig[m->sigIdx2];
        // An observation from an absent signal is not formed: its entry stays
        // NaN, so no offset and no double difference come from it.
        const bool active = rover.present != 0 && base.present != 0;
        if (m->codeUsed != 0) {
            const int row = codeRow(state, *m);
            KEL_ASSERT(s_dbg, active, "inactive meas");
            if (active && inRange(row, n)) {
                // The low 16 bits of measWord are a signed code correction in millimetres, with
                // -32768 meaning none. A value of 250 adds 0.25 m to the rover code.
                const std::int16_t corrMm = static_cast<std::int16_t>(rover.measWord);
                const double roverCode = rover.code.value + (corrMm != -32768 ? corrMm / 1000.0 : 0.0);
                values[row] = base.code.value - roverCode - sd;
            }
        }
        if (m->phaseUsed != 0) {
            const int row = phaseRow(state, *m);
            KEL_ASSERT(s_dbg, active, "inactive meas");
            // Each end is turned from cycles into metres with its own wavelength. The result still
            // contains an arbitrary number of whole cycles, which the SD offsets take out later.
            if (active && inRange(row, n))
                values[row] = base.wavelength * base.phase.value - rover.wavelength * rover.phase.value - sd;
        }
    }

    // The second pass has to wait for the first to finish, because the reference satellite may
    // stand anywhere in the list and its correction must exist before another satellite's can be
    // used.
    if (network == nullptr) return;
    for (FilterMeas* m = fd.measHead; m != nullptr; m = m->next) {
        // Bands 0 and 2 are the first bands of GPS and GLONASS. Measurements of the second band
        // also look at this reference, since the correction was fitted on first-band signals.
        int band = -1;
        if (m->constellation == CONSTELLATION_GPS) band = 0;
        if (m->constellation == CONSTELLATION_GLONASS) band = 2;
        if (band < 0 || state.refSat[band].svid == kRtkNone) continue;
        const FilterMeas* ref =
            getSatelliteMeas(pfs, filterIdx, kRoverRx, state.refSat[band].svid, state.refSat[band].signal);
        if (ref == nullptr || !validEnd(ref->rxIdx, ref->satFilterSlot, ref->satBlock, ref->ephSlot) ||
            !validEnd(m->rxIdx, m->satFilterSlot, m->satBlock, m->ephSlot))
            continue;
        const SatNetworkCorr& refCorr = pfs.measEpoch[ref->rxIdx].sat[ref->satBlock].networkCorr;
        SatNetworkCorr& nc = pfs.measEpoch[m->rxIdx].sat[m->satBlock].networkCorr;
        // A correction on one side of a double difference would add an error and not remove one,
        // so both the reference and this satellite must have a fitted value.
        if (refCorr.valid == 0 || nc.valid == 0) continue;
        const double factor = (m->sigType == SIGNAL_GPS_L2P || m->sigType == SIGNAL_GPS_L2C)
                                  ? kGpsL1L2RatioSq
                                  : kGloL1L2RatioSq;
        const double corr = static_cast<double>(nc.value) * factor;
        if (m->codeUsed != 0) {
            const int row = codeRow(state, *m);
            // Code and phase get opposite signs because the ionosphere delays the code and
            // advances the phase by the same amount.
            if (inRange(row, n)) values[row] -= corr;
        }
        if (m->phaseUsed != 0) {
            const int row = phaseRow(state, *m);
            if (inRange(row, n)) values[row] += corr;
        }
        nc.applied = 1;
    }
}

// Shifts the phase rows of one constellation by whole cycles so that they lie near
// clockDifference, in metres. References go first, because the other satellites of a band are
// aligned to the shifted reference. An offset is chosen once, stored in the state and reused in
// later epochs; choosing it anew would change the integer the ambiguity state stands for.
void applySdOffsets(PosFilterState& pfs, int filterIdx, std::uint8_t constellation, double clockDifference,
                    RtkState& state, double* values) {
    const int n = state.nrAmbStates;
    FilterMeas* head = pfs.filterData[filterIdx].measHead;
    double residual[kRtkCarrierBands] = {};
    bool blocked[kRtkCarrierBands] = {};
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        if (kRtkBandConstellation[b] != constellation) continue;
        const RtkRefSat& ref = state.refSat[b];
        if (ref.svid == kRtkNone) continue;
        FilterMeas* rm = rtk2ToolsFindMeas(head, ref.svid, ref.signal);
        if (rm == nullptr) continue;
        const int row = phaseRow(state, *rm);
        // Without a formed reference phase there is nothing to align to, so the other satellites
        // of the band are left alone this epoch and no offset is stored for them.
        if (!inRange(row, n) || !std::isfinite(values[row])) {
            blocked[b] = true;
            continue;
        }
        double offset = rtkStateGetSdOffset(state, rm->constellation, rm->svid, sig8(rm->sigType));
        if (isUnknown(offset)) {
            offset = sdOffsetWholeCycles(values[row], wavelengthOf(rm->sigType, rm->gloFreqCode),
                                         clockDifference, 0.0);
            rtkStateSetSdOffset(state, rm->constellation, rm->svid, sig8(rm->sigType), offset);
        }
        values[row] += offset;
        // How far the shifted reference lies above the clock difference. With a newly chosen
        // offset this is at least zero and below one wavelength, apart from rounding.
        residual[b] = values[row] - clockDifference;
    }
    for (FilterMeas* m = head; m != nullptr; m = m->next) {
        if (m->constellation != constellation || m->phaseUsed == 0 || isBandReference(state, *m)) continue;
        const int band = bandOf(m->sigType);
        if (band < 0 || blocked[band]) continue;
        const int row = phaseRow(state, *m);
        if (!inRange(row, n) || !std::isfinite(values[row])) continue;
        double offset = rtkStateGetSdOffset(state, m->constellation, m->svid, sig8(m->sigType));
        if (isUnknown(offset)) {
            const double lambda = wavelengthOf(m->sigType, m->gloFreqCode);
            // The target equals the reference's shifted value. With a reference of 100.05, a row
            // of 99.50 and a wavelength of 0.19, ceil(2.89) = 3 cycles add 0.57 and give 100.07,
            // so the double difference starts at -0.02, within one wavelength of zero.
            offset = std::ceil((residual[band] + clockDifference - values[row]) / lambda) * lambda;
            rtkStateSetSdOffset(state, m->constellation, m->svid, sig8(m->sigType), offset);
        }
        values[row] += offset;
    }
}

// Variant for a constellation whose inter-system offset is unknown at one end. With no clock
// target to aim at, each phase is aligned to a code difference, which contains the same unknown
// offset. No reference satellite is needed.
void applySdOffsetsNoClock(PosFilterState& pfs, int filterIdx, std::uint8_t constellation, RtkState& state,
                           double* values) {
    const int n = state.nrAmbStates;
    FilterMeas* head = pfs.filterData[filterIdx].measHead;
    for (FilterMeas* m = head; m != nullptr; m = m->next) {
        if (m->constellation != constellation || m->phaseUsed == 0) continue;
        const int row = phaseRow(state, *m);
        if (!inRange(row, n) || !std::isfinite(values[row])) continue;
        double offset = rtkStateGetSdOffset(state, m->constellation, m->svid, sig8(m->sigType));
        if (isUnknown(offset)) {
            const FilterMeas* partner = m;
            // A second-band phase is aligned to the code of the satellite's other measurement when
            // there is one, and to its own code otherwise.
            if (!isFirstSignal(m->sigType)) {
                const FilterMeas* other = rtk2ToolsOtherMeasOfSat(head, m);
                if (other != nullptr) partner = other;
            }
            const int code = codeRow(state, *partner);
            if (!inRange(code, n) || !std::isfinite(values[code])) continue;
            const double lambda = wavelengthOf(m->sigType, m->gloFreqCode);
            // With a code difference of 20.0, a phase of 12.3 and a wavelength of 0.2, ceil(38.5)
            // = 39 cycles add 7.8 and give 20.1.
            offset = std::ceil((values[code] - values[row]) / lambda) * lambda;
            rtkStateSetSdOffset(state, m->constellation, m->svid, sig8(m->sigType), offset);
        }
        values[row] += offset;
    }
}

// Turns the single differences into reference minus satellite, per band, and marks the rows it
// forms with 1. Rows of the reference itself get y = 0 but keep the infinite mark, since a
// difference with itself carries no information.
void formDoubleDifferences(PosFilterState& pfs, int filterIdx, const RtkState& state, const double* values,
                           Rtk2MeasRecord& meas) {
    const int n = state.nrAmbStates;
    const int ny = meas.y.length < n ? meas.y.length : n;
    const int nm = meas.mark.length < n ? meas.mark.length : n;
    // A NaN on either side leaves the row at its cleared state. The subtraction is done in double
    // and the small result is then stored as float: at 1,000,000 m a float resolves 0.0625 m, far
    // too coarse for carrier phase.
    auto write = [&](int row, double refValue, double value) {
        if (!inRange(row, ny) || !inRange(row, nm) || !std::isfinite(refValue) || !std::isfinite(value))
            return;
        meas.y.data[row] = static_cast<float>(refValue - value);
        meas.mark.data[row] = 1.0f;
    };
    for (FilterMeas* m = pfs.filterData[filterIdx].measHead; m != nullptr; m = m->next) {
        const int band = bandOf(m->sigType);
        if (band < 0) continue;
        const RtkRefSat& ref = state.refSat[band];
        if (ref.svid == kRtkNone) continue;
        if (ref.svid == m->svid) {
            if (m->codeUsed != 0) {
                const int row = codeRow(state, *m);
                if (inRange(row, ny)) meas.y.data[row] = 0.0f;
            }
            if (m->phaseUsed != 0) {
                const int row = phaseRow(state, *m);
                if (inRange(row, ny)) meas.y.data[row] = 0.0f;
            }
            continue;
        }
        // The reference's rows are found from svid and signal through the state, so its node in
        // the list is not needed. If its value was not formed, the NaN makes write skip the row.
        const std::uint8_t refConst = static_cast<std::uint8_t>(GetSignalConstellation(ref.signal));
        if (m->codeUsed != 0) {
            const int refRow = rtkStateGetAmbVecIndex1(state, refConst, ref.svid, ref.signal);
            const int row = codeRow(state, *m);
            if (inRange(refRow, n) && inRange(row, n)) write(row, values[refRow], values[row]);
        }
        if (m->phaseUsed != 0) {
            const int refRow = rtkStateGetAmbVecIndex2(state, refConst, ref.svid, ref.signal);
            const int row = phaseRow(state, *m);
            if (inRange(refRow, n) && inRange(row, n)) write(row, values[refRow], values[row]);
        }
    }
}

// Runs the whole chain for one epoch: clear the outputs, form single differences, align the phases
// constellation by constellation, then difference against the references. The alignment must come
// after the ranges and before the double differences, as it changes the values in place and stores
// new offsets in the state.
void computeMeasurementVector(PosFilterState& pfs, PosFilterAux& aux, const PosFilterConfig& tropoConfig,
                              int filterIdx, bool baseFlag, bool roverReuse, const Llh& roverLlh,
                              const Rtk2EndClock& rover, const Rtk2EndClock& base, RtkState& state,
                              Rtk2MeasRecord& meas) {
    const float inf = std::numeric_limits<float>::infinity();
    // Cleared before the early returns below, so a call that gives up leaves zeros with infinite
    // marks and not the rows of an earlier epoch.
    for (int i = 0; i < meas.y.length; ++i) meas.y.data[i] = 0.0f;
    for (int i = 0; i < meas.mark.length; ++i) meas.mark.data[i] = inf;
    const int n = state.nrAmbStates;
    if (n <= 0 || filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return;
    // Doubles in an arena block, which is only 4-byte aligned.
    ArenaBlockHolder block(static_cast<std::uint32_t>(n) * sizeof(double) + 4u);
    if (!block) {
        KEL_ASSERT(s_dbg, false, "out of memory");
        return;
    }
    auto address = reinterpret_cast<std::uintptr_t>(block.get());
    // Rounds up to a multiple of 8. From a 4-byte aligned address this moves by at most 4 bytes,
    // which is what the extra 4 in the block size covers.
    address = (address + 7u) & ~static_cast<std::uintptr_t>(7u);
    double* values = reinterpret_cast<double*>(address);
    // Rows not formed this epoch stay NaN.
    for (int i = 0; i < n; ++i) values[i] = std::numeric_limits<double>::quiet_NaN();

    getMeasuredRange(pfs, aux, tropoConfig, filterIdx, baseFlag, roverReuse, roverLlh, rover.receiveTime,
                     base.receiveTime, state, values);

    const double clockDifference = base.clockBias - rover.clockBias;
    // Base-minus-rover system offset in metres. Filters other than MAIN DD get 0, so their
    // constellations share the plain clock difference. In MAIN DD one unknown end makes the result
    // unknown, which selects the alignment to code below.
    auto difference = [&](double b, double r) {
        if (filterIdx != kGenKfMainDd) return 0.0;
        return isUnknown(b) || isUnknown(r) ? UNKNOWN_VALUE : b - r;
    };
    const double dGlo = difference(base.offsetGlo, rover.offsetGlo);
    const double dBds = difference(base.offsetBds, rover.offsetBds);
    const double dGal = difference(base.offsetGal, rover.offsetGal);
    // GPS takes the clock difference as it is; the other constellations add their own offset
    // difference. With a clock difference of 100 m and dGlo of 5 m, GLONASS phases are aligned to
    // 105 m.
    applySdOffsets(pfs, filterIdx, CONSTELLATION_GPS, clockDifference, state, values);
    const struct {
        std::uint8_t constellation;
        double diff;
    } others[3] = {
        {CONSTELLATION_GLONASS, dGlo}, {CONSTELLATION_BEIDOU, dBds}, {CONSTELLATION_GALILEO, dGal}};
    for (const auto& o : others) {
        if (isUnknown(o.diff))
            applySdOffsetsNoClock(pfs, filterIdx, o.constellation, state, values);
        else
            applySdOffsets(pfs, filterIdx, o.constellation, o.diff + clockDifference, state, values);
    }
    formDoubleDifferences(pfs, filterIdx, state, values, meas);
}

// Builds the rows that belong to the vector of formDoubleDifferences, with the same row lookup and
// the same reference-minus-satellite sign. Rows of reference satellites and of bands without a
// reference stay zero. The geometry records must have been computed for this filter first.
void computeDesignMatrix(PosFilterState& pfs, int filterIdx, const double receiverXyz[3],
                         const RtkState& state, bool transposed, Kel::Nav::KelMatrix* H) {
    if (H == nullptr) return;
    Kel::Nav::matrixZero(H);
    if (filterIdx < 0 || filterIdx >= kPosFilterFilterCount) return;
    FilterMeas* head = pfs.filterData[filterIdx].measHead;
    double e[kRtkCarrierBands][3] = {};
    bool haveRef[kRtkCarrierBands] = {};
    for (int b = 0; b < kRtkCarrierBands; ++b) {
        const RtkRefSat& ref = state.refSat[b];
        if (ref.svid == kRtkNone) continue;
        haveRef[b] = true;
        const FilterMeas* rm = rtk2ToolsFindMeas(head, ref.svid, ref.signal);
        if (rm == nullptr || !validEnd(rm->rxIdx, rm->satFilterSlot, rm->satBlock, rm->ephSlot)) continue;
        unitVector(pfs.satFilterData[rm->satFilterSlot].geometry[rm->ephSlot].record[filterIdx], receiverXyz,
                   e[b]);
    }
    const int febL1 = rtkStateGetFEBiasIndex(state, SIGNAL_GLONASS_L1CA);
    const int febL2 = rtkStateGetFEBiasIndex(state, SIGNAL_GLONASS_L2CA);
    for (FilterMeas* m = head; m != nullptr; m = m->next) {
        const int band = bandOf(m->sigType);
        if (band < 0 || !haveRef[band] || isBandReference(state, *m) ||
            !validEnd(m->rxIdx, m->satFilterSlot, m->satBlock, m->ephSlot))
            continue;
        double u[3];
        unitVector(pfs.satFilterData[m->satFilterSlot].geometry[m->ephSlot].record[filterIdx], receiverXyz,
                   u);
        // An unused code gets row -1, which setMatrixElement ignores. The phase row is filled
        // whatever phaseUsed says; whether it holds a measurement this epoch is told by its mark.
        const int code = m->codeUsed != 0 ? codeRow(state, *m) : -1;
        const int phase = phaseRow(state, *m);
        for (int i = 0; i < 3; ++i) {
            // Moving the rover along u shortens its range, which raises the base-minus-rover value
            // by the same amount; reference minus satellite therefore gives e - u. Components 0.5
            // and 0.2 yield 0.3.
            const float d = static_cast<float>(e[band][i] - u[i]);
            setMatrixElement(H, code, state.posIdx[i], d, transposed);
            setMatrixElement(H, phase, state.posIdx[i], d, transposed);
        }
        const SignalType sig = static_cast<SignalType>(m->sigType);
        if (m->constellation == CONSTELLATION_GLONASS) {
            const RtkRefSat& ref = state.refSat[band];
            const FilterMeas* rm = getSatelliteMeas(pfs, filterIdx, kRoverRx, ref.svid, ref.signal);
            if (rm != nullptr) {
                const auto df = [&](SignalType t) {
                    // GLONASS satellites transmit on different frequencies, so a
                    // frequency-dependent receiver bias does not cancel between them. The
                    // coefficient is the reference's frequency minus the satellite's, in MHz: on
                    // L1, frequency codes 10 and 8 differ by two channels of 0.5625 MHz, giving
                    // 1.125. Equal codes give 0.
                    return static_cast<float>((static_cast<double>(GetSignalFrequency(t, rm->gloFreqCode)) -
                                               static_cast<double>(GetSignalFrequency(t, m->gloFreqCode))) *
                                              kMHzPerHz);
                };
                setMatrixElement(H, phase, febL1, df(SIGNAL_GLONASS_L1CA), transposed);
                // A second-band row already has its L1 coefficient from above, so the L2 bias
                // state acts as an addition to the L1 one.
                if (m->sigType != SIGNAL_GLONASS_L1CA)
                    setMatrixElement(H, phase, febL2, df(SIGNAL_GLONASS_L2CA), transposed);
            }
        }
        // In light mode the state also has a code term per signal, observed directly with
        // coefficient 1, and an ionosphere term per satellite. The latter enters the phase with a
        // negative sign, as -1 for first-band signals and scaled by the signal's ionosphere factor
        // for the others.
        if (state.rtk2Mode == kRtkModeLight) {
            if (m->codeUsed != 0)
                setMatrixElement(H, code,
                                 rtkStateGetCodeIndex(state, m->constellation, m->svid, sig8(m->sigType)),
                                 1.0f, transposed);
            const float iono = isFirstSignal(m->sigType) ? -1.0f : -GetSignalIonoFactor(sig, m->gloFreqCode);
            setMatrixElement(H, phase, rtkStateGetIonoIndex(state, m->constellation, m->svid), iono,
                             transposed);
        }
        // The ambiguity state counts cycles and the measurement is in metres, so its coefficient
        // is the wavelength: about 0.19 for GPS L1. For GLONASS it depends on the satellite's own
        // frequency code.
        setMatrixElement(H, phase, rtkStateGetAmbIndex(state, m->constellation, m->svid, sig8(m->sigType)),
                         static_cast<float>(GetSignalWavelength(sig, m->gloFreqCode)), transposed);
    }
}
