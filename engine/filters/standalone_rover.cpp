// Standalone rover of the zero-difference filters (see standalone_rover.h).
#include "engine/filters/standalone_rover.h"

#include <cmath>

#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/apriori_residuals.h"
#include "engine/filters/data_admin.h"
#include "engine/filters/error_models.h"
#include "engine/filters/generic_filter_helpers.h"
#include "engine/filters/geometry_preproc.h"
#include "engine/filters/zd_measurement_update.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/trace.h"

// Turns the measurement list of one zero-difference filter into the design matrix H, normal matrix
// N and right-hand side b for code and Doppler. A first pass over the list computes corrections,
// residuals and variances per node and drops nodes that lack a correction. The totals of that pass
// then drive variance inflation, code outlier removal, clock jump absorption and the row limit. If
// the set changed, the state layout is set up again before the solution dimension is determined. A
// second pass writes the rows; it must come last because it reads the final list, the stored
// variances and the current state indices.
static dbg_module_t s_dbg = {"KalmanFilt", "standaloneRover", -1};

namespace {

// Splits the residuals into the small and large counts per constellation; exactly 50 m counts as
// large.
constexpr float kLargeCodeResidual = 50.0f;     // m
// Outlier removal is tried only when the largest absolute code residual exceeds this.
constexpr float kCodeOutlierResidual = 500.0f;  // m
constexpr double kZenithHeightThreshold = 5.0;  // m
constexpr int kIonoModelMeasuredA = 5;
constexpr int kIonoModelMeasuredB = 6;
constexpr std::int32_t kNoSignal = 255;
constexpr std::int32_t kAmbKindMs1 = 1;
constexpr std::int32_t kAmbKindMs2 = 2;
constexpr std::int32_t kAmbKindCorrection = 3;
constexpr int kGpsLastSvid = 32;
constexpr int kBdsFirstSvid = 161;
constexpr int kBdsLastSvid = 197;
constexpr std::int32_t kPositionTypeStandalone = 3;

// For these two models the ionosphere correction names a pair of signal types, so the main
// function also counts those signals as used and takes a group delay that belongs to the pair.
bool measuredModel(int model) { return model == kIonoModelMeasuredA || model == kIonoModelMeasuredB; }

// Rate of the sine of the elevation (1/s) from the receiver's up direction,
// the satellite velocity against the receiver's and the range rate.
double sinElevationRate(const SatFilterGeometry& g, const GT_LocalFrame& frame, const double receiverVel[3]) {
    // A zero, negative or NaN range returns a rate of 0 instead of dividing by it.
    if (!(g.range > 0.0)) return 0.0;
    const double rel[3] = {g.satVel[0] - receiverVel[0], g.satVel[1] - receiverVel[1],
                           g.satVel[2] - receiverVel[2]};
    double up = 0.0;
    GT_computeUpComponent(rel, &frame, &up);
    // Derivative of up / range, where the sine itself equals up / range. With an up rate of 1000
    // m/s, range 20 000 000 m, sine 0.5 and range rate 400 m/s it gives (1000 - 200) / 20 000 000
    // = 0.00004 per second.
    return up / g.range - g.sinElevation * g.rangeRate / g.range;
}

// Unlinks the node, takes its use out of the counters, then recounts the epoch's signal usage. A
// caller walking the list must have read node->next beforehand.
void removeNode(FilterMeas* node, FilterData* fd, PosFilterMeasEpoch* epoch, SatFilterUsage* usage, int g) {
    DA_removeMeasurement(node, &fd->usage, &fd->measHead);
    DA_decreaseCounterSignalUsage(kUsageNone, node, usage, &fd->usage);
    DA_countSignalUsage(epoch, g, fd);
}

bool usesMeasurement(const FilterMeas& m) {
    return m.codeUsed != 0 || m.dopplerUsed != 0 || m.phaseUsed != 0;
}

// Keeps the rows of the set within H: the nodes beyond the last row are
// removed (a selection never hands more over).
bool limitRows(int g, FilterData* fd, PosFilterMeasEpoch* epochs) {
    int rows = 0;
    bool removed = false;
    FilterMeas* node = fd->measHead;
    // The guard ends the walk after kFilterMeasNodes steps, even if the links form a loop.
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        // Nodes without code, Doppler or phase use take no row, so they are neither counted nor
        // removed here. The first kRoverDesignRows used nodes stay, and removal starts with the
        // next one.
        if (usesMeasurement(*node) && ++rows > kRoverDesignRows && node->rxIdx < kPosFilterReceivers &&
            node->satBlock < kPosFilterEpochSatellites) {
            DA_removeMeasurement(node, &fd->usage, &fd->measHead);
            DA_decreaseCounterSignalUsage(kUsageNone, node, &epochs[node->rxIdx].sat[node->satBlock].usage[g],
                                          &fd->usage);
            removed = true;
        }
        node = next;
    }
    // The recount runs once after all removals rather than per node as in removeNode.
    if (removed) {
        KEL_ASSERT(s_dbg, false, "rover rows above %d: surplus measurements removed", kRoverDesignRows);
        DA_countSignalUsage(&epochs[fd->rxIdx < kPosFilterReceivers ? fd->rxIdx : 0], g, fd);
    }
    return removed;
}

}  // namespace

// Returns 0 on success, 1 for unusable arguments, or the status of the layout or dimension step.
// On any nonzero return *nrRows is still 0, so no rows are handed over.
std::int32_t PosKF_determineErrorComputeResStandaloneRover(
    int g, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config, PosFilterAux* aux,
    FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData, CorrSourceRef* bases,
    PosFilterReference* /*reference*/, PosFilterSolution* position, PosFilterSolution* /*baseFix*/,
    NavMatrix H, std::int32_t, std::int32_t, std::int32_t* nrRows, NavMatrix N, double* b,
    PosFilterState* state, PosFilterWorkArea* /*work*/, PosFilterSolution* solution, std::int32_t) {
    *nrRows = 0;
    if (g < 0 || g >= kPosFilterFilterCount || fd == nullptr || position == nullptr || config == nullptr)
        return 1;
    const int rx = fd->rxIdx >= 0 && fd->rxIdx < kPosFilterReceivers ? fd->rxIdx : 0;
    PosFilterAuxReceiver& auxRx = aux->receiver[rx];
    fd->sbasIonoCount = 0;
    const int n = position->nrStates;
    Math_zeroVector(b, n);
    Math_zeroMatrix(N, n, n);
    // All kRoverDesignRows rows are cleared, not just those filled later.
    Math_zeroMatrix(H, kRoverDesignRows, n);

    std::int32_t large[kFilterConstellations] = {};
    std::int32_t small[kFilterConstellations] = {};
    std::int32_t codeOnly[kFilterConstellations] = {};
    float maxResidual = 0.0f;
    double codeSum = 0.0, dopplerSum = 0.0;
    int codeCount = 0, dopplerCount = 0;
    // l counts the nodes that complete the first pass, k those whose signal has phaseUnknown set;
    // codeOnly takes the remaining ones per constellation.
    std::int32_t k = 0, l = 0;
    bool layoutChanged = false;

    const Llh llh(position->llh[0], position->llh[1], position->llh[2]);
    const double t = position->time;
    const double T = position->receiverTime;
    // The two excluded filters compute no clock or troposphere correction here. They rely on the
    // values already in the epoch blocks, and a node whose values are not valid there is removed.
    const bool ownModels = g != kGenKfAux1Zd && g != 9;
    if (ownModels) {
        const bool cacheOk = genKF_checkVelocityLimits(boot != 0, position->velocityEnu[0],
                                                       position->velocityEnu[1], position->velocityEnu[2]);
        updateTropoZenithDelay(cacheOk, kZenithHeightThreshold, T, config, &llh, &auxRx.tropoZenith);
    }
    // Fine Doppler needs both a receiver that is not moving and the setting switched on; otherwise
    // the flag is 1.
    const std::uint8_t coarseDoppler = position->moving != 0 || config->fineDoppler == 0 ? 1 : 0;
    GT_LocalFrame frame;
    GT_computeLocalFrame(position->llh[0], position->llh[1], &frame);
    const IonoSelection& ionoSel = config->ionoSel[g];
    const IonoModelSelection ionoMode{ionoSel.modelCode, 0, 0};

    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        // These indices address the arrays below, so a node with one out of range is skipped; it
        // stays in the list unprocessed.
        if (node->rxIdx >= kPosFilterReceivers || node->satBlock >= kPosFilterEpochSatellites ||
            node->satFilterSlot >= kPosFilterSatFilterSlots || node->sigIdx >= kPosFilterSignalIndices ||
            node->ephSlot >= kPosFilterEphSlots) {
            node = next;
            continue;
        }
        // The clock and troposphere corrections sit in the satellite's epoch block and are shared
        // by the filters, while usage, with both ionosphere corrections, is separate for each
        // filter.
        PosFilterSatMeasEpoch& block = measEpochs[node->rxIdx].sat[node->satBlock];
        SatFilterData& sd = satFilterData[node->satFilterSlot];
        SignalData& sig = sd.sig[node->sigIdx];
        const SatFilterGeometry& geo = sd.filterGeometry[g];
        SatClockCorr& clock = block.clockCorr[node->ephSlot];
        TropoCorr& tropo = block.tropoCorr;
        SatFilterUsage& usage = block.usage[g];
        const SVID svid = node->svid;

        double scale = 1.0;
        if (ownModels) {
            computeSatClockCorr(svid, block.ephSet[node->ephSlot].eph, node->sigType, geo.txTime, &clock);
            // The troposphere does not depend on the signal, so the first node of a satellite
            // computes it and later nodes reuse it. The clock correction takes the signal type and
            // is computed for each node.
            if (tropo.valid == 0) {
                computeTropoCorr(svid, config, t, geo.sinElevation,
                                 sinElevationRate(geo, frame, position->velocityXyz), &llh,
                                 &auxRx.tropoZenith, &tropo);
                tropo.valid = 1;
            }
        }
        // ionoB is taken only if it is already valid and the filter's model is a measured one; in
        // every other case ionoA is used. The selected flags then mark exactly one of the two.
        const bool takeB = usage.ionoB.valid != 0 && measuredModel(ionoSel.modelCode);
        IonoCorr& h = takeB ? usage.ionoB : usage.ionoA;
        IonoCorr& other = takeB ? usage.ionoA : usage.ionoB;
        h.selected = 1;
        other.selected = 0;
        // Ionospheric delay grows with the square of the wavelength, and the stored delay refers
        // to GPS L1. For GPS L2 the scale is about 1.647, so 5 m becomes about 8.2 m.
        if (sig.wavelength2 != kRoverLambda2GpsL1) scale = sig.wavelength2 / kRoverLambda2GpsL1;
        // A valid ionoA is reused by the satellite's further nodes, which also keeps the variance
        // reduction and the usage counts below from being applied again.
        if (clock.valid != 0 && tropo.valid != 0 && usage.ionoA.valid == 0) {
            // Low 8 bits of the source id, for example 376 gives 120; 0 when there is no source
            // table or the index lies beyond it.
            const std::uint8_t prn =
                node->srcIdx < kCorrSourceFirstDgps + kFilterDgpsSources && bases != nullptr
                    ? static_cast<std::uint8_t>(bases[node->srcIdx].id & 0xFF)
                    : 0;
            const Xyz sat(geo.satPos[0], geo.satPos[1], geo.satPos[2]);
            computeIonoCorr(svid, &ionoMode, t, satNavData, prn, &llh, geo.elevation, geo.azimuth, &sat,
                            &fd->sbasIonoCount, &usage.ionoA);
            // A quarter of the variance is half the standard deviation: 16 m² becomes 4 m², or 4 m
            // becomes 2 m.
            if (h.model == 0 || h.model == 1) h.variance *= 0.25f;
            if (measuredModel(h.model))
                for (std::int32_t type : {h.sigType1, h.sigType2}) {
                    // The node's own signal is skipped, so only the other signals of the pair are
                    // marked used and added to the slot count.
                    if (type == kNoSignal || type == node->sigType) continue;
                    if (type < 0 || type >= SIGNAL_TYPE_COUNT) continue;
                    const SignalSlotIndex& e = kSigIndexTable[type];
                    if (e.slot < 0 || e.index < 0) continue;
                    usage.sig[e.index].state = kUsageUsed;
                    ++fd->usage.measPerSlot[e.slot];
                }
        }
        // Without all three corrections no range can be predicted. The node goes, and the state
        // layout has to follow the smaller set.
        if (clock.valid == 0 || tropo.valid == 0 || h.valid == 0) {
            layoutChanged = true;
            removeNode(node, fd, &measEpochs[node->rxIdx], &usage, g);
            node = next;
            continue;
        }

        const int c = node->constellation;
        const double offset = c < kFilterConstellations ? position->systemOffset[c] : 0.0;
        const double iono = static_cast<double>(h.delay) * scale;
        // Predicted code in metres. Range 22 000 000, troposphere 5, ionosphere 3, receiver clock
        // 100, satellite clock 30, clock term 0 and offset 2 give 22 000 080.
        double R = static_cast<double>(tropo.delay) + geo.range + iono + position->clockBias - clock.bias -
                   geo.clockTerm + offset;
        // The Doppler prediction has no ionosphere rate and no constellation offset.
        const double Rdot = static_cast<double>(tropo.rate) + geo.rangeRate + position->clockDrift -
                            clock.drift - geo.clockRate;
        double groupDelay = clock.groupDelay;
        // The delay of the measured signal pair replaces the one from the clock correction;
        // satellites outside the GPS and BeiDou ranges get 0.
        if (measuredModel(h.model)) {
            groupDelay = 0.0;
            const void* eph = block.ephSet[node->ephSlot].eph;
            if (svid >= 1 && svid <= kGpsLastSvid)
                genKF_computeGPSGroupDelay(static_cast<const SatNavGPSEph*>(eph), h.sigType1, h.sigType2,
                                           &groupDelay);
            else if (svid >= kBdsFirstSvid && svid <= kBdsLastSvid)
                groupDelay = genKF_computeBeiDouGroupDelay(static_cast<const SatNavBDSEph*>(eph), h.sigType1,
                                                           h.sigType2);
        }
        R += groupDelay;
        // The first two kinds adjust R in place against the measured code. The correction kind
        // discards R, including range, satellite clock and group delay; the numbers of the example
        // above would leave 3 + 5 + 100 + 2 = 110.
        if (sig.corrKind == kAmbKindMs1 || sig.corrKind == kAmbKindMs2)
            resolveMsAmbiguity(static_cast<std::uint8_t>(sig.corrKind), sig.code.value, &R);
        else if (sig.corrKind == kAmbKindCorrection)
            R = iono + static_cast<double>(tropo.delay) + position->clockBias + offset;

        computeAprioriResiduals(sig.wavelength, R, Rdot, sig.code.value, sig.doppler.value, node,
                                &node->codeRes, &node->dopplerRes);
        const float r = static_cast<float>(std::fabs(node->codeRes.residual));
        if (r > maxResidual) maxResidual = r;
        // Counted whether or not the code is used, unlike the sums below, which take used
        // measurements only.
        if (c < kFilterConstellations) ++(r >= kLargeCodeResidual ? large[c] : small[c]);
        if (node->codeUsed != 0) {
            codeSum += node->codeRes.residual;
            ++codeCount;
        }
        if (node->dopplerUsed != 0) {
            dopplerSum += node->dopplerRes.residual;
            ++dopplerCount;
        }
        node->processed = 1;
        node->sigType = sig.sigType;
        // The variances are stored in the signal data, where the second pass reads them. A source
        // index out of range falls back to range correction 0.
        computeMeasVariances(fd->solType, svid, block.ephSet[node->ephSlot].eph, &sig, &block.sbasEval,
                             &usage.ionoA, &usage.ionoB, &clock, &tropo,
                             &block.rangeCorr[node->srcIdx < kPosFilterCorrSources ? node->srcIdx : 0],
                             geo.elevation, T, UNKNOWN_VALUE, coarseDoppler, solution, config, node,
                             &sig.code.var, &sig.phase.var, &sig.doppler.var);
        ++l;
        if (sig.phaseUnknown != 0)
            ++k;
        else if (c < kFilterConstellations)
            ++codeOnly[c];
        node = next;
    }

    // Needs the complete counts, so it runs after the loop, and only if at least one node had
    // phaseUnknown set.
    if (position->reference.previousSolType == kPositionTypeStandalone &&
        (g == kGenKfMainSa || g == kGenKfMainZd) && k > 0 && l >= k)
        genKF_inflateCodeOnlyVariance(fd, satFilterData, l, k, codeOnly);
    if ((g == kGenKfMainSa || g == kGenKfMainZd) && genKF_getFilterKind(g) == 0 &&
        maxResidual > kCodeOutlierResidual && boot == 0)
        layoutChanged = genKF_removeCodeOutliers(g, fd, measEpochs, small, large);
    // Hands over the mean residuals, 0 for a kind with no used measurement. Code residuals of 90,
    // 100 and 110 m give 100 m.
    if (codeCount > 0 || dopplerCount > 0)
        genKF_absorbClockJump(codeCount > 0 ? codeSum / codeCount : 0.0,
                              dopplerCount > 0 ? dopplerSum / dopplerCount : 0.0, fd, position);
    // Runs after the other removals, so only surviving nodes compete for rows.
    if (limitRows(g, fd, measEpochs)) layoutChanged = true;
    // A removal can change which states are needed, and both the dimension and the clock columns
    // below are read from the layout.
    if (layoutChanged) {
        const std::int32_t status = genKF_setupStateLayout(g, state, solution, config);
        if (status != 0) return status;
    }

    const FilterUsageCounters& u = fd->usage;
    const PreProcMeasCounts counts{u.nrCode, u.nrPhase, u.nrDoppler, u.nrSats};
    // Only entries in use count as states; kFilterMeasNone marks an unused one.
    PreProcStateCounts layout{0, 0};
    for (const PosFilterOffsetIndex& o : position->stateIndex[0].offsets)
        if (o.used != kFilterMeasNone) ++layout.offsetStates;
    for (const PosFilterBaseClockIndex& bc : position->stateIndex[0].baseClocks)
        if (bc.used != kFilterMeasNone) ++layout.bases;
    std::int32_t unknowns[3] = {};
    std::int32_t redundancies[3] = {kRedundancyUnset, kRedundancyUnset, kRedundancyUnset};
    const std::int32_t status =
        PreProc_determineSolutionDimension(fd->solType, &counts, &layout, unknowns, redundancies,
                                           position->dimensionWords, (config->selFlags & 0x02) != 0);
    // Stored before the status test, so the redundancies and dimension are available after a
    // failure too.
    position->codeRedundancy = redundancies[0];
    position->dopplerRedundancy = redundancies[1];
    position->dimension = position->dimensionWords[0];
    if (status != 0) return status;

    int r = 0;
    // Stopping at kRoverDesignRows keeps the writes inside H.
    for (FilterMeas* m = fd->measHead; m != nullptr && r < kRoverDesignRows; m = m->next) {
        if (!usesMeasurement(*m) || m->satFilterSlot >= kPosFilterSatFilterSlots) continue;
        const SatFilterData& sd = satFilterData[m->satFilterSlot];
        const SignalData& sig = sd.sig[m->sigIdx];
        const double* row = sd.filterGeometry[g].row;
        // The direction components start at index 1; element 0 is not used here.
        const double los[3] = {row[1], row[2], row[3]};
        const int c = m->constellation;
        int clockIdx = kZdNoState;
        if (c < kFilterConstellations) {
            const PosFilterOffsetIndex& o = position->stateIndex[0].offsets[c];
            // State numbers count from 1 to n. An unused or out-of-range entry leaves kZdNoState,
            // so the row gets no clock column.
            if (o.used != kFilterMeasNone && o.state >= 1 && o.state <= n) clockIdx = o.state;
        }
        // Raised before use, so rows count from 1 and the final value is also the number of rows.
        ++r;
        MeasUp_addCodeDopplerObservation(los, sig.code.var, sig.doppler.var, m->codeUsed != 0,
                                         m->dopplerUsed != 0, clockIdx, kZdNoState, *m, N, b, H, r);
        // The node keeps its row and column, linking the measurement to its line in H.
        m->row = r;
        m->clockColumn = static_cast<std::uint8_t>(clockIdx);
        m->secondColumn = kFilterMeasNone;
    }
    *nrRows = r;
    return 0;
}
