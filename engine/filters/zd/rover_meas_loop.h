// The measurement loop of the zero-difference rovers (standalone, SBAS, DGPS
// and PPP): one pass over a filter's measurement set that bounds the walk
// by the node store (a broken list cannot make it endless), skips the nodes
// whose indices leave their tables, makes the per-node record aliases,
// calls the rover kind's hooks and removes the nodes a hook rejects; the
// model steps the kinds share (satellite clock, troposphere, ionosphere A),
// and the normal equations and the whole rover call of the code and
// Doppler rovers (standalone, SBAS, DGPS).
//
// A rover kind is a type with these members (all called per node, in this
// order, the last three only for a node that is still kept):
//   static constexpr bool kClearsRows;   node row, columns and processed
//                                        flag cleared before the node
//   bool models(FilterMeas*, ZdRoverRecords&, ZdRoverRange*);
//       corrections and the computed range; false removes the node
//   void residuals(FilterMeas*, ZdRoverRecords&, const ZdRoverRange&);
//   bool variances(FilterMeas*, ZdRoverRecords&);  false removes the node
//   void count(FilterMeas*, ZdRoverRecords&);
// ZdRoverKind gives the residuals and count steps of the code and Doppler
// rovers.
#pragma once

#include <cstdint>

#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/zd/apriori_residuals.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/filters/zd/zd_rover_steps.h"

// The records one measurement reaches through its indices.
struct ZdRoverRecords {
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
struct ZdRoverRange {
    double R;
    double Rdot;
};

// What the model steps read besides the node's records.
struct ZdRoverContext {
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
ZdRoverContext ZdRover_context(int g, const PosFilterConfig* config, const SatNavStore* satNavData,
                               const CorrSourceRef* bases, FilterData* filterData, PosFilterAux* aux,
                               const PosFilterSolution* position, bool withFrame = true);

inline ZdRoverRecords ZdRover_recordsOf(int g, const FilterMeas& node, PosFilterMeasEpoch* measEpochs,
                                        SatFilterData* satFilterData) {
    PosFilterMeasEpoch& epoch = measEpochs[node.rxIdx];
    PosFilterSatMeasEpoch& block = epoch.sat[node.satBlock];
    SatFilterData& sat = satFilterData[node.satFilterSlot];
    return ZdRoverRecords{epoch,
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
void ZdRover_satClock(const FilterMeas& node, ZdRoverRecords& rec);
// The troposphere record when it is not valid yet (then marked valid), at
// the given rate of the elevation sine (1/s).
void ZdRover_tropo(const ZdRoverContext& ctx, ZdRoverRecords& rec, double sinElevationRate);
// The same at the rate from the receiver velocity and the geometry.
void ZdRover_tropo(const ZdRoverContext& ctx, ZdRoverRecords& rec);
// Ionosphere record A of the filter's model, the model's provider PRN the
// low byte of the node's source identifier.
void ZdRover_ionoA(const ZdRoverContext& ctx, const FilterMeas& node, ZdRoverRecords& rec);

// Group delay (m) added to the computed range: with a measured ionosphere
// (models 5 and 6) that of the record's two signals from the GPS or BeiDou
// ephemeris (0 for other satellites), else the clock record's.
double ZdRover_groupDelay(const IonoCorr& iono, const ZdRoverRecords& rec);

// Code, phase and Doppler variances of a code and Doppler rover's node into
// its post-fit variances, with the filter's solution type and the node's range
// correction; stationDistance (m) the DGPS station's, UNKNOWN_VALUE else.
void ZdRover_variances(const ZdRoverContext& ctx, FilterMeas* node, ZdRoverRecords& rec,
                       double stationDistance, std::uint8_t coarseDoppler, const PosFilterSolution* solution);

// Low byte of the identifier of a correction source; 0 for a source
// without an entry in the base-station selection (or none).
std::uint8_t ZdRover_sourceIdByte(const CorrSourceRef* bases, int srcIdx);

// The rover loop of filter g over its measurement set. True when a node
// was removed.
template <class Kind>
bool ZdRover_runLoop(int g, FilterData* fd, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
                     Kind& kind) {
    bool removed = false;
    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* const next = node->next;
        if constexpr (Kind::kClearsRows) ZdRover_clearRow(node);
        if (ZdRover_nodeIndexable(*node)) {
            ZdRoverRecords rec = ZdRover_recordsOf(g, *node, measEpochs, satFilterData);
            ZdRoverRange range{0.0, 0.0};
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

    void residuals(FilterMeas* node, ZdRoverRecords& rec, const ZdRoverRange& range) {
        computeAprioriResiduals(rec.sig.wavelength, range.R, range.Rdot, rec.sig.code.value,
                                rec.sig.doppler.value, node, &node->codeRes, &node->dopplerRes);
        ZdRover_tallyResidual(*node, &tally);
        if constexpr (!kSumsAfterVariances) sumAndType(node, rec);
    }
    void count(FilterMeas* node, ZdRoverRecords& rec) {
        if constexpr (kSumsAfterVariances) sumAndType(node, rec);
        ZdRover_countProcessed(node, rec.sig, &tally);
    }

private:
    void sumAndType(FilterMeas* node, const ZdRoverRecords& rec) {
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
int ZdRover_addCodeDopplerRows(int g, FilterData* fd, const SatFilterData* satFilterData,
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

// The arguments of the rover signature the code and Doppler rovers read.
struct ZdRoverCall {
    int filterIdx;
    std::uint8_t boot;
    const SatNavStore* satNavData;
    PosFilterConfig* config;
    PosFilterAux* aux;
    FilterData* fd;
    PosFilterMeasEpoch* measEpochs;
    SatFilterData* satFilterData;
    CorrSourceRef* bases;
    PosFilterReference* reference;
    PosFilterSolution* position;
    PosFilterSolution* baseFix;
    NavMatrix H;
    std::int32_t* nrRows;
    NavMatrix N;
    double* b;
    PosFilterState* state;
    PosFilterSolution* solution;
};

// The rover error computation of the standalone, SBAS and DGPS rovers:
// without a record it reads (or for a filter outside the table) it returns
// 1 (kDimNone) and touches nothing else; it clears b, N and H, makes the
// context, lets the kind prepare, runs the loop, the residual checks, the
// state layout and solution dimension, and the normal equations. Returns 0,
// or the status of the state layout or of the solution dimension, always
// with *nrRows the number of rows. Besides the loop's members, Kind has
//   static constexpr bool kNeedsBases;           the base-station selection
//   static constexpr int kDesignRows;            rows of H
//   static constexpr std::int32_t kPositionType; of the code-only inflation
//   static bool checksResiduals(int filterIdx);  filters of the residual checks
//   Kind(const ZdRoverContext&, const ZdRoverCall&);  work before the loop
//   bool acceptsRow(FilterMeas*, int* secondColumn);  see addCodeDopplerRows
template <class Kind>
std::int32_t ZdRover_computeErrors(const ZdRoverCall& c) {
    *c.nrRows = 0;
    if (!ZdRover_callable(c.filterIdx, c.config, c.aux, c.fd, c.measEpochs, c.satFilterData, c.position) ||
        (Kind::kNeedsBases && c.bases == nullptr))
        return kDimNone;
    const int g = c.filterIdx;
    const int n = c.position->nrStates;
    Math_zeroVector(c.b, n);
    Math_zeroMatrix(c.N, n, n);
    Math_zeroMatrix(c.H, Kind::kDesignRows, n);

    const ZdRoverContext ctx = ZdRover_context(g, c.config, c.satNavData, c.bases, c.fd, c.aux, c.position);
    Kind kind(ctx, c);
    bool layoutChanged = ZdRover_runLoop(g, c.fd, c.measEpochs, c.satFilterData, kind);
    if (Kind::checksResiduals(g))
        layoutChanged = ZdRover_checkResiduals(g, c.boot, Kind::kPositionType, c.fd, c.measEpochs,
                                               c.satFilterData, *c.position, kind.tally, layoutChanged);
    const std::int32_t status =
        ZdRover_layoutAndDimension(g, kind.tally, layoutChanged, Kind::kDesignRows, c.config, c.fd,
                                   c.measEpochs, c.state, c.position, c.solution);
    if (status != 0) return status;
    *c.nrRows = ZdRover_addCodeDopplerRows(g, c.fd, c.satFilterData, *c.position, Kind::kDesignRows, c.N, c.b,
                                           c.H, kind);
    return 0;
}
