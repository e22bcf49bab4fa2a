// SBAS rover steps (see sbas_rover.h).
#include "engine/filters/zd/sbas_rover.h"

#include <cmath>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/meas_set_pruning.h"
#include "engine/filters/zd/rover_meas_loop.h"
#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/sbas_nav_records.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"KalmanFilt", "SBASrover", -1};

namespace {

constexpr std::int32_t kPositionTypeSbas = 4;
constexpr std::uint8_t kNoMaskIndex = 255;
constexpr double kCcovarianceUnit = 0.1;

// The variance guards may clear the used flags: the sums follow them.
struct SbasKind : ZdRoverKind<true> {
    static constexpr bool kNeedsBases = false;
    static constexpr int kDesignRows = kRoverDesignRows;
    static constexpr std::int32_t kPositionType = kPositionTypeSbas;
    static bool checksResiduals(int g) { return g == kGenKfMainZd; }

    const ZdRoverContext& ctx;
    const PosFilterSolution& position;
    PosFilterSolution* solution;
    std::uint8_t coarseDoppler;
    bool precisionApproach;

    // Renews the zenith cache for every filter.
    SbasKind(const ZdRoverContext& c, const ZdRoverCall& call)
        : ctx(c),
          position(*call.position),
          solution(call.solution),
          coarseDoppler(position.moving != 0 || call.config->fineDoppler == 0 ? 1 : 0),
          precisionApproach((c.config->sbasFlags & kSbasPrecisionApproach) != 0) {
        const bool cacheOk = genKF_checkVelocityLimits(call.boot != 0, position.velocityEnu[0],
                                                       position.velocityEnu[1], position.velocityEnu[2]);
        updateTropoZenithDelay(cacheOk, kRoverZenithHeightThreshold, c.T, call.config, &c.llh, c.zenith);
    }

    void fastCorrection(FilterMeas* node, ZdRoverRecords& rec) {
        SbasSourceCorr& source = rec.block.sbasSource[node->srcIdx];
        RangeCorr& rangeCorr = rec.block.rangeCorr[node->srcIdx];
        if (source.fastEntry == nullptr && node->sbasCorrected != 0) {
            KEL_ASSERT(s_dbg, false, "SBAS corrections not available!");
            // Goes on as an uncorrected measurement; no PRC is marked valid.
            node->sbasCorrected = 0;
        }
        if ((rangeCorr.valid == 0 || source.fastEvaluated == 0) && node->sbasCorrected != 0) {
            float prc = 0.0f;
            float rrc = 0.0f;
            float variance = 0.0f;
            DO229_evaluateFastCorr(source.fastEntry, ctx.T, precisionApproach, &rec.block.sbasEval.corr, &prc,
                                   &rrc, &variance);
            rangeCorr.correction = prc;
            rangeCorr.variance = variance;
            source.rangeRateCorr = rrc;
            rangeCorr.valid = 1;
            source.fastEvaluated = 1;
        }
    }

    bool models(FilterMeas* node, ZdRoverRecords& rec, ZdRoverRange* out) {
        fastCorrection(node, rec);
        ZdRover_satClock(*node, rec);
        ZdRover_tropo(ctx, rec);
        FilterData* fd = ctx.filterData;
        IonoCorr* h = ZdRover_selectIono(&rec.usage, ctx.config->ionoSel[ctx.filterIdx].modelCode);
        const double scale = ZdRover_ionoScale(rec.sig);
        if (rec.usage.ionoA.valid == 0) {
            ZdRover_ionoA(ctx, *node, rec);
            if (ZdRover_measuredIono(h->model)) ZdRover_markIonoSignals(*h, *node, &rec.usage, fd);
        }
        if (h->valid == 0) return false;
        for (std::uint8_t& count : fd->sbasIonoUsed) ++count;

        const SatClockCorr& clock = rec.clock;
        const SatFilterGeometry& geo = rec.geo;
        const bool corrected = node->sbasCorrected != 0;
        const int c = node->constellation;
        const double offset = c < kFilterConstellations ? position.systemOffset[c] : 0.0;
        const double iono = static_cast<double>(h->delay) * scale;
        const double longTermClock = corrected ? static_cast<double>(clock.longTermClock) : 0.0;
        const double prc =
            corrected ? static_cast<double>(rec.block.rangeCorr[node->srcIdx].correction) : 0.0;
        const double R = iono + static_cast<double>(rec.tropo.delay) + geo.range + position.clockBias +
                         offset - (longTermClock + clock.bias) - geo.clockTerm - prc;
        if (h->model == kIonoModelSbasGrid) {
            rec.block.sbasRangeTerm = iono - longTermClock - prc + clock.groupDelay + geo.rangeCorr;
            rec.block.sbasRangeTime = ctx.t;
        }
        const double clockRate =
            clock.drift + (corrected ? static_cast<double>(clock.longTermClockRate) : 0.0);
        out->Rdot = static_cast<double>(rec.tropo.rate) + geo.rangeRate + position.clockDrift - clockRate -
                    geo.clockRate;
        out->R = R + ZdRover_groupDelay(*h, rec);
        return true;
    }

    // The variances, then the guards: a huge Doppler variance drops the
    // Doppler, a huge code variance the node.
    bool variances(FilterMeas* node, ZdRoverRecords& rec) {
        ZdRover_variances(ctx, node, rec, UNKNOWN_VALUE, coarseDoppler, solution);
        FilterMeas probe = *node;
        const SignalData variances = ZdRover_variancesOf(*node);
        genKF_dropHugeCodeVariance(&variances, &probe);
        genKF_dropHugeDopplerVariance(&variances, &probe);
        if (probe.dopplerUsed == 0) ZdRover_dropDoppler(node, ctx.filterData, &rec.usage);
        return probe.codeUsed != 0;
    }

    bool acceptsRow(FilterMeas*, int*) { return true; }
};

}  // namespace

std::int32_t PosKF_determineErrorComputeResSBASRover(
    int g, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config, PosFilterAux* aux,
    FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData, CorrSourceRef* bases,
    PosFilterReference* reference, PosFilterSolution* position, PosFilterSolution* baseFix, NavMatrix H,
    std::int32_t, std::int32_t, std::int32_t* nrRows, NavMatrix N, double* b, PosFilterState* state,
    PosFilterWorkArea*, PosFilterSolution* solution, std::int32_t) {
    return ZdRover_computeErrors<SbasKind>({.filterIdx = g,
                                            .boot = boot,
                                            .satNavData = satNavData,
                                            .config = config,
                                            .aux = aux,
                                            .fd = fd,
                                            .measEpochs = measEpochs,
                                            .satFilterData = satFilterData,
                                            .bases = bases,
                                            .reference = reference,
                                            .position = position,
                                            .baseFix = baseFix,
                                            .H = H,
                                            .nrRows = nrRows,
                                            .N = N,
                                            .b = b,
                                            .state = state,
                                            .solution = solution});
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
