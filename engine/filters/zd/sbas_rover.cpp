// SBAS rover steps (see sbas_rover.h).
#include "engine/filters/zd/sbas_rover.h"

#include <cmath>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/group_delays.h"
#include "engine/filters/common/meas_set_pruning.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/apriori_residuals.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_rover_steps.h"
#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/sbas_nav_records.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"KalmanFilt", "SBASrover", -1};

namespace {

constexpr double kZenithHeightThreshold = 5.0;  // m
constexpr std::int32_t kPositionTypeSbas = 4;
constexpr std::uint8_t kNoMaskIndex = 255;
constexpr double kCcovarianceUnit = 0.1;

bool nodeIndexable(const FilterMeas& m) {
    return m.rxIdx < kPosFilterReceivers && m.satBlock < kPosFilterEpochSatellites &&
           m.satFilterSlot < kPosFilterSatFilterSlots && m.sigIdx < kPosFilterSignalIndices &&
           m.ephSlot < kPosFilterEphSlots && m.srcIdx < kPosFilterCorrSources;
}

double groupDelayOf(const IonoCorr& h, const SatClockCorr& clock, SVID svid, const void* eph) {
    if (!ZdRover_measuredIono(h.model)) return clock.groupDelay;
    double g = 0.0;
    if (kSvidGps.contains(svid))
        genKF_computeGPSGroupDelay(static_cast<const SatNavGPSEph*>(eph), h.sigType1, h.sigType2, &g);
    else if (kSvidBeiDou.contains(svid))
        g = genKF_computeBeiDouGroupDelay(static_cast<const SatNavBDSEph*>(eph), h.sigType1, h.sigType2);
    return g;
}

}  // namespace

std::int32_t PosKF_determineErrorComputeResSBASRover(
    int g, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config, PosFilterAux* aux,
    FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData, CorrSourceRef* bases,
    PosFilterReference*, PosFilterSolution* position, PosFilterSolution*, NavMatrix H, std::int32_t,
    std::int32_t, std::int32_t* nrRows, NavMatrix N, double* b, PosFilterState* state, PosFilterWorkArea*,
    PosFilterSolution* solution, std::int32_t) {
    *nrRows = 0;
    if (g < 0 || g >= kPosFilterFilterCount || fd == nullptr || position == nullptr || config == nullptr ||
        aux == nullptr || measEpochs == nullptr || satFilterData == nullptr)
        return 1;
    const int rx = fd->rxIdx >= 0 && fd->rxIdx < kPosFilterReceivers ? fd->rxIdx : 0;
    PosFilterAuxReceiver& auxRx = aux->receiver[rx];
    const int n = position->nrStates;
    Math_zeroVector(b, n);
    Math_zeroMatrix(N, n, n);
    Math_zeroMatrix(H, kZdRoverRows, n);

    ZdRoverTally tally{};
    bool layoutChanged = false;
    const Llh llh(position->llh[0], position->llh[1], position->llh[2]);
    const double t = position->time;
    const double T = position->receiverTime;
    const bool cacheOk = genKF_checkVelocityLimits(boot != 0, position->velocityEnu[0],
                                                   position->velocityEnu[1], position->velocityEnu[2]);
    updateTropoZenithDelay(cacheOk, kZenithHeightThreshold, T, config, &llh, &auxRx.tropoZenith);
    const std::uint8_t coarseDoppler = position->moving != 0 || config->fineDoppler == 0 ? 1 : 0;
    GT_LocalFrame frame;
    GT_computeLocalFrame(position->llh[0], position->llh[1], &frame);
    const std::uint8_t modelCode = config->ionoSel[g].modelCode;
    const IonoModelSelection ionoMode = ZdRover_ionoMode(*config, g);
    const bool precisionApproach = (config->sbasFlags & kSbasPrecisionApproach) != 0;

    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        ZdRover_clearRow(node);
        if (!nodeIndexable(*node)) {
            node = next;
            continue;
        }
        PosFilterMeasEpoch& epoch = measEpochs[node->rxIdx];
        PosFilterSatMeasEpoch& block = epoch.sat[node->satBlock];
        SatFilterData& sd = satFilterData[node->satFilterSlot];
        SignalData& sig = sd.sig[node->sigIdx];
        const SatFilterGeometry& geo = sd.filterGeometry[g];
        SatClockCorr& clock = block.clockCorr[node->ephSlot];
        TropoCorr& tropo = block.tropoCorr;
        SatFilterUsage& usage = block.usage[g];
        SbasSourceCorr& source = block.sbasSource[node->srcIdx];
        RangeCorr& rangeCorr = block.rangeCorr[node->srcIdx];
        const SVID svid = node->svid;
        const void* eph = block.ephSet[node->ephSlot].eph;

        if (source.fastEntry == nullptr && node->sbasCorrected != 0) {
            KEL_ASSERT(s_dbg, false, "SBAS corrections not available!");
            // Goes on as an uncorrected measurement; no PRC is marked valid.
            node->sbasCorrected = 0;
        }
        if ((rangeCorr.valid == 0 || source.fastEvaluated == 0) && node->sbasCorrected != 0) {
            float prc = 0.0f;
            float rrc = 0.0f;
            float variance = 0.0f;
            DO229_evaluateFastCorr(source.fastEntry, T, precisionApproach, &block.sbasEval.corr, &prc, &rrc,
                                   &variance);
            rangeCorr.correction = prc;
            rangeCorr.variance = variance;
            source.rangeRateCorr = rrc;
            rangeCorr.valid = 1;
            source.fastEvaluated = 1;
        }

        computeSatClockCorr(svid, eph, node->sigType, geo.txTime, &clock);
        if (tropo.valid == 0) {
            computeTropoCorr(svid, config, t, geo.sinElevation,
                             ZdRover_sinElevationRate(geo, frame, position->velocityXyz), &llh,
                             &auxRx.tropoZenith, &tropo);
            tropo.valid = 1;
        }
        IonoCorr* h = ZdRover_selectIono(&usage, modelCode);
        const double scale =
            sig.wavelength2 != kZdRoverLambda2GpsL1 ? sig.wavelength2 / kZdRoverLambda2GpsL1 : 1.0;
        if (usage.ionoA.valid == 0) {
            const std::uint8_t prn =
                bases != nullptr ? static_cast<std::uint8_t>(bases[node->srcIdx].id & 0xFF) : 0;
            const Xyz sat(geo.satPos[0], geo.satPos[1], geo.satPos[2]);
            computeIonoCorr(svid, &ionoMode, t, satNavData, prn, &llh, geo.elevation, geo.azimuth, &sat,
                            &fd->sbasIonoCount, &usage.ionoA);
            if (ZdRover_measuredIono(h->model)) ZdRover_markIonoSignals(*h, *node, &usage, fd);
        }
        if (h->valid == 0) {
            layoutChanged = true;
            ZdRover_removeNode(g, node, fd, &epoch);
            node = next;
            continue;
        }
        for (std::uint8_t& count : fd->sbasIonoUsed) ++count;

        const bool corrected = node->sbasCorrected != 0;
        const int c = node->constellation;
        const double offset = c < kFilterConstellations ? position->systemOffset[c] : 0.0;
        const double iono = static_cast<double>(h->delay) * scale;
        const double longTermClock = corrected ? static_cast<double>(clock.longTermClock) : 0.0;
        const double prc = corrected ? static_cast<double>(rangeCorr.correction) : 0.0;
        const double R = iono + static_cast<double>(tropo.delay) + geo.range + position->clockBias + offset -
                         (longTermClock + clock.bias) - geo.clockTerm - prc;
        if (h->model == kIonoModelSbasGrid) {
            block.sbasRangeTerm = iono - longTermClock - prc + clock.groupDelay + geo.rangeCorr;
            block.sbasRangeTime = t;
        }
        const double clockRate =
            clock.drift + (corrected ? static_cast<double>(clock.longTermClockRate) : 0.0);
        const double Rdot = static_cast<double>(tropo.rate) + geo.rangeRate + position->clockDrift -
                            clockRate - geo.clockRate;
        const double groupDelay = groupDelayOf(*h, clock, svid, eph);

        computeAprioriResiduals(sig.wavelength, R + groupDelay, Rdot, sig.code.value, sig.doppler.value, node,
                                &node->codeRes, &node->dopplerRes);
        ZdRover_tallyResidual(*node, &tally);
        computeMeasVariances(fd->solType, svid, eph, &sig, &block.sbasEval, &usage.ionoA, &usage.ionoB,
                             &clock, &tropo, &rangeCorr, geo.elevation, T, UNKNOWN_VALUE, coarseDoppler,
                             solution, config, node, &node->codePost.var, &node->phasePost.var,
                             &node->dopplerPost.var);
        FilterMeas probe = *node;
        const SignalData variances = ZdRover_variancesOf(*node);
        genKF_dropHugeCodeVariance(&variances, &probe);
        genKF_dropHugeDopplerVariance(&variances, &probe);
        if (probe.dopplerUsed == 0) ZdRover_dropDoppler(node, fd, &usage);
        if (probe.codeUsed == 0) {
            layoutChanged = true;
            ZdRover_removeNode(g, node, fd, &epoch);
            node = next;
            continue;
        }
        ZdRover_sumResiduals(*node, &tally);
        node->sigType = sig.sigType;
        ZdRover_countProcessed(node, sig, &tally);
        node = next;
    }

    if (g == kGenKfMainZd) {
        if (position->reference.previousSolType == kPositionTypeSbas && tally.k > 0 && tally.k <= tally.l)
            genKF_inflateCodeOnlyVariance(fd, satFilterData, tally.l, tally.k, tally.codeOnly);
        layoutChanged = ZdRover_removeOutliers(g, boot, fd, measEpochs, tally, layoutChanged);
    }
    const std::int32_t status = ZdRover_layoutAndDimension(g, tally, layoutChanged, kZdRoverRows, config, fd,
                                                           measEpochs, state, position, solution);
    if (status != 0) return status;

    int r = 0;
    for (FilterMeas* m = fd->measHead; m != nullptr && r < kZdRoverRows; m = m->next) {
        if ((m->codeUsed == 0 && m->dopplerUsed == 0 && m->phaseUsed == 0) || !nodeIndexable(*m)) continue;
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

std::uint8_t SBASRover_computeLongTermCorrections(const SatNavStore*, const PosFilterSolution* position,
                                                  FilterData* fd, PosFilterSatMeasEpoch* satBlocks,
                                                  std::int32_t, std::uint8_t sbasFlags) {
    std::uint8_t result = 0;
    if (position == nullptr || fd == nullptr || satBlocks == nullptr) return result;
    const bool precisionApproach = (sbasFlags & kSbasPrecisionApproach) != 0;
    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard, node = node->next) {
        if (node->satBlock >= kPosFilterEpochSatellites || node->ephSlot >= kPosFilterEphSlots ||
            node->srcIdx >= kPosFilterCorrSources)
            continue;
        PosFilterSatMeasEpoch& block = satBlocks[node->satBlock];
        SbasLongTermCorr& lt = block.sbasLongTerm[node->ephSlot];
        SatClockCorr& clock = block.clockCorr[node->ephSlot];
        if (lt.evaluated != 0 && clock.longTermValid != 0) continue;
        bool ok = false;
        const DO229SatRecord* entry = block.sbasSource[node->srcIdx].longTermEntry;
        if (entry != nullptr) {
            float epsLtc = 0.0f;
            // The evaluation clears the valid flag of a stale correction and
            // leaves it otherwise; the fast correction's flag is kept.
            DO229SatCorrection& corr = block.sbasEval.corr;
            const std::uint8_t before = corr.valid;
            corr.valid = 1;
            DO229_evaluateLongTermCorr(entry, kSvidSbas.contains(block.svid), &corr, precisionApproach,
                                       position->time, lt.position, lt.velocity, &clock.longTermClock,
                                       &clock.longTermClockRate, &epsLtc);
            clock.longTermThird = epsLtc;
            result = corr.valid;
            ok = result != 0;
            if (ok) corr.valid = before;
        }
        if (ok) {
            lt.evaluated = 1;
            clock.longTermValid = 1;
        } else {
            for (int k = 0; k < 3; ++k) lt.position[k] = lt.velocity[k] = 0.0;
            lt.evaluated = 0;
            clock.longTermValid = 0;
            clock.longTermClock = clock.longTermClockRate = clock.longTermThird = 0.0f;
        }
    }
    return result;
}

void SBASRover_applyOrbitCorrection(PreProcGeometry* geometry, const SbasLongTermCorr* longTerm) {
    for (int i = 0; i < 3; ++i) geometry->satPos[i] += longTerm->position[i];
}

void SBASRover_computeDeltaUDRE(const SatNavStore* satNavData, PosFilterState* state,
                                const double receiverXyz[3], std::int32_t) {
    if (satNavData == nullptr || state == nullptr) return;
    const std::int32_t providerPrn = state->sbasProvider();
    if (!kSvidSbas.contains(providerPrn)) return;
    const DO229Provider* provider =
        satNavData->sbas != nullptr
            ? DO229_getProvider(satNavData->sbas, static_cast<std::uint8_t>(providerPrn))
            : nullptr;
    if (provider == nullptr) return;
    FilterData& fd = state->filterData[kGenKfMainZd];
    FilterMeas* node = fd.measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard, node = node->next) {
        if (node->rxIdx >= kPosFilterReceivers || node->satBlock >= kPosFilterEpochSatellites ||
            node->satFilterSlot >= kPosFilterSatFilterSlots)
            continue;
        PosFilterSatMeasEpoch& block = state->measEpoch[node->rxIdx].sat[node->satBlock];
        if (!kSvidGps.contains(block.svid) || block.sbasEval.dUdreRequested == 0) continue;
        std::uint8_t maskIndex = kNoMaskIndex;
        DO229GetPRNMaskIdx(provider, block.svid, &maskIndex);
        if (maskIndex == kNoMaskIndex) continue;
        SBASRover_deltaUDREFromMT28(provider, maskIndex,
                                    &state->satFilterData[node->satFilterSlot].filterGeometry[kGenKfMainZd],
                                    receiverXyz, &block.sbasEval);
    }
}

void SBASRover_deltaUDREFromMT28(const DO229Provider* provider, std::uint8_t maskIndex,
                                 const SatFilterGeometry* geometry, const double receiverXyz[3],
                                 SbasEvalRecord* sbas) {
    double dUdre = 1.0;
    if (provider != nullptr && maskIndex < kDO229MaskSize &&
        provider->satellites[maskIndex].covarianceTime != 0) {
        const DO229CovarianceEntry& e = provider->satellites[maskIndex].covariance;
        // Upper-triangular Cholesky factor R (E11 .. E44).
        const double R[4][4] = {
            {static_cast<double>(e.E11), static_cast<double>(e.E12), static_cast<double>(e.E13),
             static_cast<double>(e.E14)},
            {0.0, static_cast<double>(e.E22), static_cast<double>(e.E23), static_cast<double>(e.E24)},
            {0.0, 0.0, static_cast<double>(e.E33), static_cast<double>(e.E34)},
            {0.0, 0.0, 0.0, static_cast<double>(e.E44)}};
        const double epsC = provider->mt10.PRN != 0
                                ? kCcovarianceUnit * static_cast<double>(provider->mt10.Ccovariance)
                                : 0.0;
        const double scale = std::ldexp(1.0, static_cast<int>(e.scaleExponent) - 5);
        const double r = geometry->range;
        if (r > 0.0) {
            const double I[4] = {(geometry->satPos[0] - receiverXyz[0]) / r,
                                 (geometry->satPos[1] - receiverXyz[1]) / r,
                                 (geometry->satPos[2] - receiverXyz[2]) / r, 1.0};
            // I^T R^T R I = |R I|^2.
            double quadratic = 0.0;
            for (int i = 0; i < 4; ++i) {
                double ri = 0.0;
                for (int j = i; j < 4; ++j) ri += R[i][j] * I[j];
                quadratic += ri * ri;
            }
            dUdre = scale * std::sqrt(quadratic) + scale * epsC;
        }
    }
    sbas->corr.dUdre = dUdre;
}
