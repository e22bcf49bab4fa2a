// Standalone rover of the zero-difference filters (see standalone_rover.h).
#include "engine/filters/zd/standalone_rover.h"

#include "engine/corrections/diffcorr_query.h"
#include "engine/filters/common/error_models.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/meas_set_pruning.h"
#include "engine/filters/zd/rover_meas_loop.h"

namespace {

constexpr std::int32_t kPositionTypeStandalone = 3;
constexpr float kKlobucharVarianceScale = 0.25f;

// Filters 5 and 9 use the clock and troposphere records of the filters
// before them.
bool ownModels(int g) { return g != kGenKfAux1Zd && g != 9; }

struct StandaloneKind : ZdRoverKind<false> {
    const RoverMeasContext& ctx;
    const PosFilterSolution& position;
    PosFilterSolution* solution;
    std::uint8_t coarseDoppler;

    StandaloneKind(const RoverMeasContext& c, const PosFilterSolution& p, PosFilterSolution* s,
                   std::uint8_t coarse)
        : ctx(c), position(p), solution(s), coarseDoppler(coarse) {}

    bool models(FilterMeas* node, RoverMeasRecords& rec, RoverRange* out) {
        if (ownModels(ctx.filterIdx)) {
            RoverMeas_satClock(*node, rec);
            RoverMeas_tropo(ctx, rec);
        }
        IonoCorr& h = *ZdRover_selectIono(&rec.usage, ctx.ionoMode.model);
        const double scale = ZdRover_ionoScale(rec.sig);
        if (rec.clock.valid != 0 && rec.tropo.valid != 0 && rec.usage.ionoA.valid == 0) {
            RoverMeas_ionoA(ctx, *node, rec);
            if (h.model == 0 || h.model == 1) h.variance *= kKlobucharVarianceScale;
            if (ZdRover_measuredIono(h.model)) ZdRover_markIonoSignals(h, *node, &rec.usage, ctx.filterData);
        }
        if (rec.clock.valid == 0 || rec.tropo.valid == 0 || h.valid == 0) return false;

        const int c = node->constellation;
        const double offset = c < kFilterConstellations ? position.systemOffset[c] : 0.0;
        const double iono = static_cast<double>(h.delay) * scale;
        const SatFilterGeometry& geo = rec.geo;
        double R = static_cast<double>(rec.tropo.delay) + geo.range + iono + position.clockBias -
                   rec.clock.bias - geo.clockTerm + offset;
        R += RoverMeas_groupDelay(h, rec);
        if (rec.sig.corrKind == kAmbKindMs1 || rec.sig.corrKind == kAmbKindMs2)
            resolveMsAmbiguity(static_cast<std::uint8_t>(rec.sig.corrKind), rec.sig.code.value, &R);
        else if (rec.sig.corrKind == kAmbKindCorrection)
            R = iono + static_cast<double>(rec.tropo.delay) + position.clockBias + offset;
        out->R = R;
        out->Rdot = static_cast<double>(rec.tropo.rate) + geo.rangeRate + position.clockDrift -
                    rec.clock.drift - geo.clockRate;
        return true;
    }

    bool variances(FilterMeas* node, RoverMeasRecords& rec) {
        RoverMeas_variances(ctx, node, rec, UNKNOWN_VALUE, coarseDoppler, solution);
        return true;
    }

    bool acceptsRow(FilterMeas*, int*) { return true; }
};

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
    fd->sbasIonoCount = 0;
    const int n = position->nrStates;
    Math_zeroVector(b, n);
    Math_zeroMatrix(N, n, n);
    Math_zeroMatrix(H, kRoverDesignRows, n);

    const RoverMeasContext ctx = RoverMeas_context(g, config, satNavData, bases, fd, aux, position);
    if (ownModels(g)) {
        const bool cacheOk = genKF_checkVelocityLimits(boot != 0, position->velocityEnu[0],
                                                       position->velocityEnu[1], position->velocityEnu[2]);
        updateTropoZenithDelay(cacheOk, kRoverZenithHeightThreshold, ctx.T, config, &ctx.llh, ctx.zenith);
    }
    const std::uint8_t coarseDoppler = position->moving != 0 || config->fineDoppler == 0 ? 1 : 0;
    StandaloneKind kind(ctx, *position, solution, coarseDoppler);
    bool layoutChanged = RoverMeas_runLoop(g, fd, measEpochs, satFilterData, kind);

    const ZdRoverTally& tally = kind.tally;
    if (position->reference.previousSolType == kPositionTypeStandalone &&
        (g == kGenKfMainSa || g == kGenKfMainZd) && tally.k > 0 && tally.l >= tally.k)
        genKF_inflateCodeOnlyVariance(fd, satFilterData, tally.l, tally.k, tally.codeOnly);
    layoutChanged = ZdRover_removeOutliers(g, boot, fd, measEpochs, tally, layoutChanged);
    const std::int32_t status = ZdRover_layoutAndDimension(g, tally, layoutChanged, kRoverDesignRows, config,
                                                           fd, measEpochs, state, position, solution);
    if (status != 0) return status;
    *nrRows = RoverMeas_addCodeDopplerRows(g, fd, satFilterData, *position, kRoverDesignRows, N, b, H, kind);
    return 0;
}
