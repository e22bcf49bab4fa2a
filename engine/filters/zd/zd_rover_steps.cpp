// Shared steps of the zero-difference rovers (see zd_rover_steps.h).
#include "engine/filters/zd/zd_rover_steps.h"

#include <cmath>
#include <initializer_list>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/filter_codes.h"
#include "engine/filters/common/filter_epoch.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/solution_checks.h"
#include "engine/filters/zd/meas_set_pruning.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"KalmanFilt", "roverSteps", -1};

namespace {

constexpr float kLargeCodeResidual = 50.0f;     // m
constexpr float kCodeOutlierResidual = 500.0f;  // m
constexpr double kCoarseDopplerSpeed2 = 0.001;  // (m/s)^2

// Keeps the rows of the set within H: the row nodes (used and indexable)
// beyond the last row are removed with an assertion. True when any was
// removed.
bool limitRows(int g, int maxRows, FilterData* fd, PosFilterMeasEpoch* epochs) {
    int rows = 0;
    bool removed = false;
    FilterMeas* node = fd->measHead;
    for (int guard = 0; node != nullptr && guard < kFilterMeasNodes; ++guard) {
        FilterMeas* next = node->next;
        if (ZdRover_usesMeasurement(*node) && ZdRover_nodeIndexable(*node) && ++rows > maxRows) {
            DA_removeMeasurement(node, &fd->usage, &fd->measHead);
            DA_decreaseCounterSignalUsage(kUsageNone, node, &epochs[node->rxIdx].sat[node->satBlock].usage[g],
                                          &fd->usage);
            removed = true;
        }
        node = next;
    }
    if (removed) {
        KEL_ASSERT(s_dbg, false, "rover rows above %d: surplus measurements removed", maxRows);
        DA_countSignalUsage(&epochs[fd->rxIdx >= 0 && fd->rxIdx < kPosFilterReceivers ? fd->rxIdx : 0], g,
                            fd);
    }
    return removed;
}

}  // namespace

IonoModelSelection ZdRover_ionoMode(const PosFilterConfig& config, int filterIdx) {
    const IonoSelection& s = config.ionoSel[filterIdx];
    return IonoModelSelection{s.modelCode, 0, 0};
}

bool ZdRover_measuredIono(int model) { return model == 5 || model == 6; }

double ZdRover_sinElevationRate(const SatFilterGeometry& g, const GT_LocalFrame& frame,
                                const double receiverVel[3]) {
    if (!(g.range > 0.0)) return 0.0;
    const double rel[3] = {g.satVel[0] - receiverVel[0], g.satVel[1] - receiverVel[1],
                           g.satVel[2] - receiverVel[2]};
    double up = 0.0;
    GT_computeUpComponent(rel, &frame, &up);
    return up / g.range - g.sinElevation * g.rangeRate / g.range;
}

IonoCorr* ZdRover_selectIono(SatFilterUsage* usage, std::uint8_t modelCode) {
    const bool takeB = usage->ionoB.valid != 0 && ZdRover_measuredIono(modelCode);
    IonoCorr* h = takeB ? &usage->ionoB : &usage->ionoA;
    IonoCorr* other = takeB ? &usage->ionoA : &usage->ionoB;
    h->selected = 1;
    other->selected = 0;
    return h;
}

void ZdRover_markIonoSignals(const IonoCorr& iono, const FilterMeas& node, SatFilterUsage* usage,
                             FilterData* filterData) {
    for (std::int32_t type : {iono.sigType1, iono.sigType2}) {
        if (type == kNoSignal || type == node.sigType || type < 0 || type >= SIGNAL_TYPE_COUNT) continue;
        const SignalSlotIndex& e = kSigIndexTable[type];
        if (e.index < 0 || e.index >= kPosFilterSignalIndices) continue;
        usage->sig[e.index].state = kUsageUsed;
        if (e.slot >= 0 && e.slot < kPosFilterSignalSlots) ++filterData->usage.measPerSlot[e.slot];
    }
}

void ZdRover_removeNode(int filterIdx, FilterMeas* node, FilterData* filterData,
                        PosFilterMeasEpoch* measEpoch) {
    DA_removeMeasurement(node, &filterData->usage, &filterData->measHead);
    DA_decreaseCounterSignalUsage(kUsageNone, node, &measEpoch->sat[node->satBlock].usage[filterIdx],
                                  &filterData->usage);
    DA_countSignalUsage(measEpoch, filterIdx, filterData);
}

void ZdRover_dropDoppler(FilterMeas* node, FilterData* filterData, SatFilterUsage*) {
    if (node->dopplerUsed == 0) return;
    node->dopplerUsed = 0;
    FilterUsageCounters& u = filterData->usage;
    if (u.nrDoppler > 0) --u.nrDoppler;
    if (node->sigType < 0 || node->sigType >= SIGNAL_TYPE_COUNT) return;
    const int slot = kSigIndexTable[node->sigType].slot;
    if (slot >= 0 && slot < kPosFilterSignalSlots && u.dopplerPerSlot[slot] > 0) --u.dopplerPerSlot[slot];
}

SignalData ZdRover_variancesOf(const FilterMeas& node) {
    SignalData s{};
    s.code.var = node.codePost.var;
    s.phase.var = node.phasePost.var;
    s.doppler.var = node.dopplerPost.var;
    return s;
}

void ZdRover_tallyResidual(const FilterMeas& node, ZdRoverTally* tally) {
    const float r = static_cast<float>(std::fabs(node.codeRes.residual));
    if (r > tally->maxResidual) tally->maxResidual = r;
    const int c = node.constellation;
    if (c < kFilterConstellations) ++(r >= kLargeCodeResidual ? tally->large[c] : tally->small[c]);
}

void ZdRover_sumResiduals(const FilterMeas& node, ZdRoverTally* tally) {
    if (node.codeUsed != 0) {
        tally->codeSum += node.codeRes.residual;
        ++tally->codeCount;
    }
    if (node.dopplerUsed != 0) {
        tally->dopplerSum += node.dopplerRes.residual;
        ++tally->dopplerCount;
    }
}

void ZdRover_countProcessed(FilterMeas* node, const SignalData& sig, ZdRoverTally* tally) {
    node->processed = 1;
    ++tally->l;
    if (sig.phaseUnknown != 0)
        ++tally->k;
    else if (node->constellation < kFilterConstellations)
        ++tally->codeOnly[node->constellation];
}

bool ZdRover_checkResiduals(int g, std::uint8_t boot, std::int32_t positionType, FilterData* fd,
                            PosFilterMeasEpoch* measEpochs, const SatFilterData* satFilterData,
                            const PosFilterSolution& position, const ZdRoverTally& tally,
                            bool layoutChanged) {
    if (position.reference.previousSolType == positionType && tally.k > 0 && tally.k <= tally.l)
        genKF_inflateCodeOnlyVariance(fd, satFilterData, tally.l, tally.k, tally.codeOnly);
    if ((g == kGenKfMainSa || g == kGenKfMainZd) && genKF_getFilterKind(g) == 0 &&
        tally.maxResidual > kCodeOutlierResidual && boot == 0)
        return genKF_removeCodeOutliers(g, fd, measEpochs, tally.small, tally.large);
    return layoutChanged;
}

std::int32_t ZdRover_layoutAndDimension(int g, const ZdRoverTally& tally, bool layoutChanged, int maxRows,
                                        PosFilterConfig* config, FilterData* fd,
                                        PosFilterMeasEpoch* measEpochs, PosFilterState* state,
                                        PosFilterSolution* position, PosFilterSolution* solution) {
    if (tally.codeCount > 0 || tally.dopplerCount > 0)
        genKF_absorbClockJump(tally.codeCount > 0 ? tally.codeSum / tally.codeCount : 0.0,
                              tally.dopplerCount > 0 ? tally.dopplerSum / tally.dopplerCount : 0.0, fd,
                              position);
    if (limitRows(g, maxRows, fd, measEpochs)) layoutChanged = true;
    if (layoutChanged) {
        const std::int32_t status = genKF_setupStateLayout(g, state, solution, config);
        if (status != 0) return status;
    }
    return genKF_determineSolutionDimension(fd->solType, *fd, position, position->dimensionWords,
                                            (config->selFlags & kSelFlagRelaxGate) != 0);
}

int ZdRover_clockColumn(const PosFilterSolution& position, const FilterMeas& node) {
    const int c = node.constellation;
    if (c >= kFilterConstellations) return kZdNoState;
    const PosFilterOffsetIndex& o = position.stateIndex[0].offsets[c];
    return o.used != kFilterMeasNone && o.state >= 1 && o.state <= position.nrStates ? o.state : kZdNoState;
}

std::uint8_t ZdRover_coarseDopplerOfVelocity(const PosFilterSolution& position,
                                             const PosFilterConfig& config) {
    return genKF_positionIsAvailable(kCoarseDopplerSpeed2, position.velocityEnu, 0) || config.fineDoppler == 0
               ? 1
               : 0;
}

void ZdRover_clearRow(FilterMeas* node) {
    node->processed = 0;
    node->row = 0;
    node->clockColumn = node->secondColumn = kFilterMeasNone;
}

void ZdRover_markRow(FilterMeas* node, int row, int clockColumn, int secondColumn) {
    node->row = row;
    node->clockColumn = static_cast<std::uint8_t>(clockColumn);
    node->secondColumn = static_cast<std::uint8_t>(secondColumn);
}
