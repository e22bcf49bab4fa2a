// Standalone rover of the zero-difference filters (see standalone_rover.h).
#include "engine/filters/zd/standalone_rover.h"

#include <cmath>

#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/error_models.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/group_delays.h"
#include "engine/filters/common/meas_set_pruning.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/apriori_residuals.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_rover_steps.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

namespace {

constexpr double kZenithHeightThreshold = 5.0;  // m
constexpr std::int32_t kAmbKindMs1 = 1;
constexpr std::int32_t kAmbKindMs2 = 2;
constexpr std::int32_t kAmbKindCorrection = 3;
constexpr std::int32_t kPositionTypeStandalone = 3;

static_assert(kRoverDesignRows == kZdRoverRows && kRoverLambda2GpsL1 == kZdRoverLambda2GpsL1);

bool usesMeasurement(const FilterMeas& m) {
    return m.codeUsed != 0 || m.dopplerUsed != 0 || m.phaseUsed != 0;
}

}  // namespace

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
    Math_zeroMatrix(H, kRoverDesignRows, n);

    ZdRoverTally tally{};
    bool layoutChanged = false;

    const Llh llh(position->llh[0], position->llh[1], position->llh[2]);
    const double t = position->time;
    const double T = position->receiverTime;
    const bool ownModels = g != kGenKfAux1Zd && g != 9;
    if (ownModels) {
        const bool cacheOk = genKF_checkVelocityLimits(boot != 0, position->velocityEnu[0],
                                                       position->velocityEnu[1], position->velocityEnu[2]);
        updateTropoZenithDelay(cacheOk, kZenithHeightThreshold, T, config, &llh, &auxRx.tropoZenith);
    }
    const std::uint8_t coarseDoppler = position->moving != 0 || config->fineDoppler == 0 ? 1 : 0;
    GT_LocalFrame frame;
    GT_computeLocalFrame(position->llh[0], position->llh[1], &frame);
    const IonoModelSelection ionoMode = ZdRover_ionoMode(*config, g);

    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        if (node->rxIdx >= kPosFilterReceivers || node->satBlock >= kPosFilterEpochSatellites ||
            node->satFilterSlot >= kPosFilterSatFilterSlots || node->sigIdx >= kPosFilterSignalIndices ||
            node->ephSlot >= kPosFilterEphSlots) {
            node = next;
            continue;
        }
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
            if (tropo.valid == 0) {
                computeTropoCorr(svid, config, t, geo.sinElevation,
                                 ZdRover_sinElevationRate(geo, frame, position->velocityXyz), &llh,
                                 &auxRx.tropoZenith, &tropo);
                tropo.valid = 1;
            }
        }
        IonoCorr& h = *ZdRover_selectIono(&usage, ionoMode.model);
        if (sig.wavelength2 != kRoverLambda2GpsL1) scale = sig.wavelength2 / kRoverLambda2GpsL1;
        if (clock.valid != 0 && tropo.valid != 0 && usage.ionoA.valid == 0) {
            const std::uint8_t prn =
                node->srcIdx < kCorrSourceFirstDgps + kFilterDgpsSources && bases != nullptr
                    ? static_cast<std::uint8_t>(bases[node->srcIdx].id & 0xFF)
                    : 0;
            const Xyz sat(geo.satPos[0], geo.satPos[1], geo.satPos[2]);
            computeIonoCorr(svid, &ionoMode, t, satNavData, prn, &llh, geo.elevation, geo.azimuth, &sat,
                            &fd->sbasIonoCount, &usage.ionoA);
            if (h.model == 0 || h.model == 1) h.variance *= 0.25f;
            if (ZdRover_measuredIono(h.model)) ZdRover_markIonoSignals(h, *node, &usage, fd);
        }
        if (clock.valid == 0 || tropo.valid == 0 || h.valid == 0) {
            layoutChanged = true;
            ZdRover_removeNode(g, node, fd, &measEpochs[node->rxIdx]);
            node = next;
            continue;
        }

        const int c = node->constellation;
        const double offset = c < kFilterConstellations ? position->systemOffset[c] : 0.0;
        const double iono = static_cast<double>(h.delay) * scale;
        double R = static_cast<double>(tropo.delay) + geo.range + iono + position->clockBias - clock.bias -
                   geo.clockTerm + offset;
        const double Rdot = static_cast<double>(tropo.rate) + geo.rangeRate + position->clockDrift -
                            clock.drift - geo.clockRate;
        double groupDelay = clock.groupDelay;
        if (ZdRover_measuredIono(h.model)) {
            groupDelay = 0.0;
            const void* eph = block.ephSet[node->ephSlot].eph;
            if (kSvidGps.contains(svid))
                genKF_computeGPSGroupDelay(static_cast<const SatNavGPSEph*>(eph), h.sigType1, h.sigType2,
                                           &groupDelay);
            else if (kSvidBeiDou.contains(svid))
                groupDelay = genKF_computeBeiDouGroupDelay(static_cast<const SatNavBDSEph*>(eph), h.sigType1,
                                                           h.sigType2);
        }
        R += groupDelay;
        if (sig.corrKind == kAmbKindMs1 || sig.corrKind == kAmbKindMs2)
            resolveMsAmbiguity(static_cast<std::uint8_t>(sig.corrKind), sig.code.value, &R);
        else if (sig.corrKind == kAmbKindCorrection)
            R = iono + static_cast<double>(tropo.delay) + position->clockBias + offset;

        computeAprioriResiduals(sig.wavelength, R, Rdot, sig.code.value, sig.doppler.value, node,
                                &node->codeRes, &node->dopplerRes);
        ZdRover_tallyResidual(*node, &tally);
        ZdRover_sumResiduals(*node, &tally);
        node->sigType = sig.sigType;
        computeMeasVariances(fd->solType, svid, block.ephSet[node->ephSlot].eph, &sig, &block.sbasEval,
                             &usage.ionoA, &usage.ionoB, &clock, &tropo,
                             &block.rangeCorr[node->srcIdx < kPosFilterCorrSources ? node->srcIdx : 0],
                             geo.elevation, T, UNKNOWN_VALUE, coarseDoppler, solution, config, node,
                             &node->codePost.var, &node->phasePost.var, &node->dopplerPost.var);
        ZdRover_countProcessed(node, sig, &tally);
        node = next;
    }

    if (position->reference.previousSolType == kPositionTypeStandalone &&
        (g == kGenKfMainSa || g == kGenKfMainZd) && tally.k > 0 && tally.l >= tally.k)
        genKF_inflateCodeOnlyVariance(fd, satFilterData, tally.l, tally.k, tally.codeOnly);
    layoutChanged = ZdRover_removeOutliers(g, boot, fd, measEpochs, tally, layoutChanged);
    const std::int32_t status = ZdRover_layoutAndDimension(g, tally, layoutChanged, kZdRoverRows, config, fd,
                                                           measEpochs, state, position, solution);
    if (status != 0) return status;

    int r = 0;
    for (FilterMeas* m = fd->measHead; m != nullptr && r < kRoverDesignRows; m = m->next) {
        if (!usesMeasurement(*m) || m->satFilterSlot >= kPosFilterSatFilterSlots) continue;
        const double* row = satFilterData[m->satFilterSlot].filterGeometry[g].row;
        const double los[3] = {row[1], row[2], row[3]};
        const int clockIdx = ZdRover_clockColumn(*position, *m);
        ++r;
        MeasUp_addCodeDopplerObservation(los, m->codePost.var, m->dopplerPost.var, m->codeUsed != 0,
                                         m->dopplerUsed != 0, clockIdx, kZdNoState, *m, N, b, H, r);
        ZdRover_markRow(m, r, clockIdx, kZdNoState);
    }
    *nrRows = r;
    return 0;
}
