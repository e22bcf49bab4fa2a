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

// Whether the filter makes its own satellite clock and troposphere records
// and renews the zenith cache. The auxiliary antennas' filters (AUX1 ZD;
// AUX2 ZD, a name without state) do not: they run after MAIN SA on the same
// satellite blocks of the rover epoch and with the ephemeris MAIN SA used,
// so the records and the zenith cache MAIN SA renewed this epoch already
// hold for them.
bool ownModels(int g) { return g != kGenKfAux1Zd && g != kGenKfAux2Zd; }

struct StandaloneKind : ZdRoverKind<false> {
    static constexpr bool kNeedsBases = false;
    static constexpr int kDesignRows = kRoverDesignRows;
    static constexpr std::int32_t kPositionType = kPositionTypeStandalone;
    static bool checksResiduals(int g) { return g == kGenKfMainSa || g == kGenKfMainZd; }

    const ZdRoverContext& ctx;
    const PosFilterSolution& position;
    PosFilterSolution* solution;
    std::uint8_t coarseDoppler;

    // Clears the filter's SBAS-ionosphere counter; renews the zenith cache
    // unless the filter uses the models of the filters before it.
    StandaloneKind(const ZdRoverContext& c, const ZdRoverCall& call)
        : ctx(c),
          position(*call.position),
          solution(call.solution),
          coarseDoppler(position.moving != 0 || call.config->fineDoppler == 0 ? 1 : 0) {
        call.fd->sbasIonoCount = 0;
        if (ownModels(c.filterIdx)) {
            const bool cacheOk = genKF_checkVelocityLimits(call.boot != 0, position.velocityEnu[0],
                                                           position.velocityEnu[1], position.velocityEnu[2]);
            updateTropoZenithDelay(cacheOk, kRoverZenithHeightThreshold, c.T, call.config, &c.llh, c.zenith);
        }
    }

    bool models(FilterMeas* node, ZdRoverRecords& rec, ZdRoverRange* out) {
        if (ownModels(ctx.filterIdx)) {
            ZdRover_satClock(*node, rec);
            ZdRover_tropo(ctx, rec);
        }
        IonoCorr& h = *ZdRover_selectIono(&rec.usage, ctx.ionoMode.model);
        const double scale = ZdRover_ionoScale(rec.sig);
        if (rec.clock.valid != 0 && rec.tropo.valid != 0 && rec.usage.ionoA.valid == 0) {
            ZdRover_ionoA(ctx, *node, rec);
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
        R += ZdRover_groupDelay(h, rec);
        if (rec.sig.corrKind == kAmbKindMs1 || rec.sig.corrKind == kAmbKindMs2)
            resolveMsAmbiguity(static_cast<std::uint8_t>(rec.sig.corrKind), rec.sig.code.value, &R);
        else if (rec.sig.corrKind == kAmbKindCorrection)
            R = iono + static_cast<double>(rec.tropo.delay) + position.clockBias + offset;
        out->R = R;
        out->Rdot = static_cast<double>(rec.tropo.rate) + geo.rangeRate + position.clockDrift -
                    rec.clock.drift - geo.clockRate;
        return true;
    }

    bool variances(FilterMeas* node, ZdRoverRecords& rec) {
        ZdRover_variances(ctx, node, rec, UNKNOWN_VALUE, coarseDoppler, solution);
        return true;
    }

    bool acceptsRow(FilterMeas*, int*) { return true; }
};

}  // namespace

std::int32_t PosKF_determineErrorComputeResStandaloneRover(
    int g, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config, PosFilterAux* aux,
    FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData, CorrSourceRef* bases,
    PosFilterReference* reference, PosFilterSolution* position, PosFilterSolution* baseFix, NavMatrix H,
    std::int32_t, std::int32_t, std::int32_t* nrRows, NavMatrix N, double* b, PosFilterState* state,
    PosFilterWorkArea*, PosFilterSolution* solution, std::int32_t) {
    return ZdRover_computeErrors<StandaloneKind>({.filterIdx = g,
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
