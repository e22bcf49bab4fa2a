// The measurement loop of the zero-difference rovers (standalone, SBAS, DGPS
// and PPP): one pass over a filter's measurement set that bounds the walk
// by the node store (a broken list cannot make it endless), skips the nodes
// whose indices leave their tables, makes the per-node record aliases,
// calls the rover kind's hooks and removes the nodes a hook rejects; the
// model steps the kinds share (satellite clock, troposphere, ionosphere A)
// and the normal equations of the code and Doppler rovers.
//
// A rover kind is a type with these members (all called per node, in this
// order, the last three only for a node that is still kept):
//   static constexpr bool kClearsRows;   node row, columns and processed
//                                        flag cleared before the node
//   bool models(FilterMeas*, RoverMeasRecords&, RoverRange*);
//       corrections and the computed range; false removes the node
//   void residuals(FilterMeas*, RoverMeasRecords&, const RoverRange&);
//   bool variances(FilterMeas*, RoverMeasRecords&);  false removes the node
//   void count(FilterMeas*, RoverMeasRecords&);
// ZdRoverKind gives the residuals and count steps of the code and Doppler
// rovers.
#pragma once

#include <cstdint>

#include "engine/filters/zd/apriori_residuals.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_rover_steps.h"

// The records one measurement reaches through its indices.
struct RoverMeasRecords {
    PosFilterMeasEpoch& epoch;
    PosFilterSatMeasEpoch& block;
    SatFilterData& sat;
    SignalData& sig;
    SatFilterGeometry& geo;
    SatClockCorr& clock;
    TropoCorr& tropo;
    SatFilterUsage& usage;
    const EphSet& ephSet;
    SVID svid;
};

// The computed range (m) and range rate (m/s) of a measurement.
struct RoverRange {
    double R;
    double Rdot;
};

// What the model steps read besides the node's records.
struct RoverMeasContext {
    int filterIdx;
    const PosFilterConfig* config;
    const SatNavStore* satNavData;
    const CorrSourceRef* bases;
    FilterData* filterData;
    Llh llh;
    double t;  // s, of the corrections
    double T;  // s, receiver time
    const double* velocityXyz;
    GT_LocalFrame frame;
    TropoZenithCache* zenith;
    IonoModelSelection ionoMode;
};

// Context of filter g from the position block (zenith cache of the
// filter's receiver); the local frame only with withFrame (the troposphere
// rate from the receiver velocity needs it).
RoverMeasContext RoverMeas_context(int g, const PosFilterConfig* config, const SatNavStore* satNavData,
                                   const CorrSourceRef* bases, FilterData* filterData, PosFilterAux* aux,
                                   const PosFilterSolution* position, bool withFrame = true);

inline RoverMeasRecords RoverMeas_recordsOf(int g, const FilterMeas& node, PosFilterMeasEpoch* measEpochs,
                                            SatFilterData* satFilterData) {
    PosFilterMeasEpoch& epoch = measEpochs[node.rxIdx];
    PosFilterSatMeasEpoch& block = epoch.sat[node.satBlock];
    SatFilterData& sat = satFilterData[node.satFilterSlot];
    return RoverMeasRecords{epoch,
                            block,
                            sat,
                            sat.sig[node.sigIdx],
                            sat.filterGeometry[g],
                            block.clockCorr[node.ephSlot],
                            block.tropoCorr,
                            block.usage[g],
                            block.ephSet[node.ephSlot],
                            node.svid};
}

// The satellite clock record of the node's ephemeris and signal type.
void RoverMeas_satClock(const FilterMeas& node, RoverMeasRecords& rec);
// The troposphere record when it is not valid yet (then marked valid), at
// the given rate of the elevation sine (1/s).
void RoverMeas_tropo(const RoverMeasContext& ctx, RoverMeasRecords& rec, double sinElevationRate);
// The same at the rate from the receiver velocity and the geometry.
void RoverMeas_tropo(const RoverMeasContext& ctx, RoverMeasRecords& rec);
// Ionosphere record A of the filter's model, the model's provider PRN the
// low byte of the node's source identifier.
void RoverMeas_ionoA(const RoverMeasContext& ctx, const FilterMeas& node, RoverMeasRecords& rec);

// Group delay (m) added to the computed range: with a measured ionosphere
// (models 5 and 6) that of the record's two signals from the GPS or BeiDou
// ephemeris (0 for other satellites), else the clock record's.
double RoverMeas_groupDelay(const IonoCorr& iono, const RoverMeasRecords& rec);

// Code, phase and Doppler variances of a code and Doppler rover's node into
// its post-fit variances, with the filter's solution type and the node's range
// correction; stationDistance (m) the DGPS station's, UNKNOWN_VALUE else.
void RoverMeas_variances(const RoverMeasContext& ctx, FilterMeas* node, RoverMeasRecords& rec,
                         double stationDistance, std::uint8_t coarseDoppler,
                         const PosFilterSolution* solution);

// Low byte of the identifier of a correction source; 0 for a source
// without an entry in the base-station selection (or none).
std::uint8_t RoverMeas_sourceIdByte(const CorrSourceRef* bases, int srcIdx);

// The rover loop of filter g over its measurement set. True when a node
// was removed.
template <class Kind>
bool RoverMeas_runLoop(int g, FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
                       Kind& kind) {
    bool removed = false;
    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* const next = node->next;
        if constexpr (Kind::kClearsRows) ZdRover_clearRow(node);
        if (ZdRover_nodeIndexable(*node)) {
            RoverMeasRecords rec = RoverMeas_recordsOf(g, *node, measEpochs, satFilterData);
            RoverRange range{0.0, 0.0};
            bool keep = kind.models(node, rec, &range);
            if (keep) {
                kind.residuals(node, rec, range);
                keep = kind.variances(node, rec);
            }
            if (keep) {
                kind.count(node, rec);
            } else {
                removed = true;
                ZdRover_removeNode(g, node, fd, &rec.epoch);
            }
        }
        node = next;
    }
    return removed;
}

// Residual and count steps of the code and Doppler rovers: the a-priori
// residuals of the computed range, the residual tally, and the sums, the
// signal type and the processed counts (sums and signal type after the
// variances when kSumsAfterVariances: their guards may clear used flags).
template <bool kSumsAfterVariances>
struct ZdRoverKind {
    static constexpr bool kClearsRows = true;
    ZdRoverTally tally{};

    void residuals(FilterMeas* node, RoverMeasRecords& rec, const RoverRange& range) {
        computeAprioriResiduals(rec.sig.wavelength, range.R, range.Rdot, rec.sig.code.value,
                                rec.sig.doppler.value, node, &node->codeRes, &node->dopplerRes);
        ZdRover_tallyResidual(*node, &tally);
        if constexpr (!kSumsAfterVariances) sumAndType(node, rec);
    }
    void count(FilterMeas* node, RoverMeasRecords& rec) {
        if constexpr (kSumsAfterVariances) sumAndType(node, rec);
        ZdRover_countProcessed(node, rec.sig, &tally);
    }

private:
    void sumAndType(FilterMeas* node, const RoverMeasRecords& rec) {
        ZdRover_sumResiduals(*node, &tally);
        node->sigType = rec.sig.sigType;
    }
};

// Normal equations of the code and Doppler rovers: every used, indexable
// node the kind accepts, in list order, becomes row r (from 1, at most
// maxRows) with the clock column of its constellation and the kind's second
// column. Kind: bool acceptsRow(FilterMeas*, int* secondColumn) (it may
// adjust the node's variances). Returns the number of rows.
template <class Kind>
int RoverMeas_addCodeDopplerRows(int g, FilterData* fd, const SatFilterData* satFilterData,
                                 const PosFilterSolution& position, int maxRows, NavMatrix N, double* b,
                                 NavMatrix H, Kind& kind) {
    int r = 0;
    FilterMeas* m = fd->measHead;
    for (int guard = 0; m != nullptr && guard < kFilterMeasNodes && r < maxRows; ++guard, m = m->next) {
        if (!ZdRover_usesMeasurement(*m) || !ZdRover_nodeIndexable(*m)) continue;
        int second = kZdNoState;
        if (!kind.acceptsRow(m, &second)) continue;
        const double* row = satFilterData[m->satFilterSlot].filterGeometry[g].row;
        const double los[3] = {row[1], row[2], row[3]};
        const int clockIdx = ZdRover_clockColumn(position, *m);
        ++r;
        MeasUp_addCodeDopplerObservation(los, m->codePost.var, m->dopplerPost.var, m->codeUsed != 0,
                                         m->dopplerUsed != 0, clockIdx, second, *m, N, b, H, r);
        ZdRover_markRow(m, r, clockIdx, second);
    }
    return r;
}
