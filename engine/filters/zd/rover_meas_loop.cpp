// Model steps of the rover measurement loop (see rover_meas_loop.h).
#include "engine/filters/zd/rover_meas_loop.h"

#include "engine/filters/common/error_models.h"
#include "engine/filters/zd/group_delays.h"
#include "engine/qbn/nav_store_records.h"

ZdRoverContext ZdRover_context(int g, const PosFilterConfig* config, const SatNavStore* satNavData,
                               const CorrSourceRef* bases, FilterData* filterData, PosFilterAux* aux,
                               const PosFilterSolution* position, bool withFrame) {
    const int rx = filterData->rxIdx >= 0 && filterData->rxIdx < kPosFilterReceivers ? filterData->rxIdx : 0;
    ZdRoverContext ctx{g,
                       config,
                       satNavData,
                       bases,
                       filterData,
                       Llh(position->llh[0], position->llh[1], position->llh[2]),
                       position->time,
                       position->receiverTime,
                       position->velocityXyz,
                       GT_LocalFrame{},
                       &aux->receiver[rx].tropoZenith,
                       ZdRover_ionoMode(*config, g)};
    if (withFrame) GT_computeLocalFrame(position->llh[0], position->llh[1], &ctx.frame);
    return ctx;
}

void ZdRover_satClock(const FilterMeas& node, ZdRoverRecords& rec) {
    computeSatClockCorr(rec.svid, rec.ephSet.eph, node.sigType, rec.geo.txTime, &rec.clock);
}

void ZdRover_tropo(const ZdRoverContext& ctx, ZdRoverRecords& rec, double sinElevationRate) {
    if (rec.tropo.valid != 0) return;
    computeTropoCorr(rec.svid, ctx.config, ctx.t, rec.geo.sinElevation, sinElevationRate, &ctx.llh,
                     ctx.zenith, &rec.tropo);
    rec.tropo.valid = 1;
}

void ZdRover_tropo(const ZdRoverContext& ctx, ZdRoverRecords& rec) {
    if (rec.tropo.valid != 0) return;
    ZdRover_tropo(ctx, rec, ZdRover_sinElevationRate(rec.geo, ctx.frame, ctx.velocityXyz));
}

void ZdRover_ionoA(const ZdRoverContext& ctx, const FilterMeas& node, ZdRoverRecords& rec) {
    const Xyz sat(rec.geo.satPos[0], rec.geo.satPos[1], rec.geo.satPos[2]);
    computeIonoCorr(rec.svid, &ctx.ionoMode, ctx.t, ctx.satNavData,
                    ZdRover_sourceIdByte(ctx.bases, node.srcIdx), &ctx.llh, rec.geo.elevation,
                    rec.geo.azimuth, &sat, &ctx.filterData->sbasIonoCount, &rec.usage.ionoA);
}

double ZdRover_groupDelay(const IonoCorr& h, const ZdRoverRecords& rec) {
    if (!ZdRover_measuredIono(h.model)) return rec.clock.groupDelay;
    double g = 0.0;
    const void* eph = rec.ephSet.eph;
    if (kSvidGps.contains(rec.svid))
        genKF_computeGPSGroupDelay(static_cast<const SatNavGPSEph*>(eph), h.sigType1, h.sigType2, &g);
    else if (kSvidBeiDou.contains(rec.svid))
        g = genKF_computeBeiDouGroupDelay(static_cast<const SatNavBDSEph*>(eph), h.sigType1, h.sigType2);
    return g;
}

std::uint8_t ZdRover_sourceIdByte(const CorrSourceRef* bases, int srcIdx) {
    if (bases == nullptr || srcIdx < 0 || srcIdx >= kCorrSourceFirstDgps + kFilterDgpsSources) return 0;
    return static_cast<std::uint8_t>(bases[srcIdx].id & 0xFF);
}

void ZdRover_variances(const ZdRoverContext& ctx, FilterMeas* node, ZdRoverRecords& rec,
                       double stationDistance, std::uint8_t coarseDoppler,
                       const PosFilterSolution* solution) {
    computeMeasVariances(ctx.filterData->solType, rec.svid, rec.ephSet.eph, &rec.sig, &rec.block.sbasEval,
                         &rec.usage.ionoA, &rec.usage.ionoB, &rec.clock, &rec.tropo,
                         &rec.block.rangeCorr[node->srcIdx], rec.geo.elevation, ctx.T, stationDistance,
                         coarseDoppler, solution, ctx.config, node, &node->codePost.var, &node->phasePost.var,
                         &node->dopplerPost.var);
}
