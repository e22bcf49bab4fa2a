// Dispatch tables of the position filters: the selection steps of an epoch
// and the compute entry of each SOLTYPE.
#include "engine/filters/dispatch/filter_tables.h"

#include "engine/filters/common/filter_codes.h"
#include "engine/filters/rtk/rtk2_app.h"
#include "engine/filters/select/dd_selection.h"
#include "engine/filters/select/iono_estimate.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/filters/select/sat_usability.h"
#include "engine/filters/select/zd_selection.h"
#include "engine/filters/zd/zd_filter_driver.h"

namespace {

std::int32_t storeRover(DataSelectArgs& a) {
    a.slotCounter = 0;
    return storeRoverMeasurements(a.config, a.rover, &a.state->measEpoch[kRover], a.state->satFilterData,
                                  &a.slotCounter, a.presence);
}

std::int32_t storeBase(DataSelectArgs& a) {
    return storeBaseMeasurements(a.config, a.base, &a.state->measEpoch[kBase], a.state->satFilterData,
                                 &a.slotCounter, a.presence);
}

std::int32_t estimateIono(DataSelectArgs& a) {
    estimateRoverIonoDelays(a.config, &a.aux->receiver[kRover], &a.state->measEpoch[kRover],
                            a.state->satFilterData, a.presence);
    return 0;
}

std::int32_t extrapolateBase(DataSelectArgs& a) {
    extrapolateBaseMeasurements(a.config, a.satNavData, a.roverDoppler, a.baseHistory, a.roverTime,
                                a.roverClockBias, &a.state->measEpoch[kBase], a.state->satFilterData);
    return 0;
}

template <FilterSelectFn select, int filterIdx>
std::int32_t selectStep(DataSelectArgs& a) {
    return select(a.config, a.context, a.satNavData, a.diffCorr, a.state, nullptr, a.presence,
                  &a.state->filterData[filterIdx])
               ? 1
               : 0;
}

}  // namespace

const DataSelectStep dataSelectTable[kDataSelectSteps] = {
    storeRover,
    storeBase,
    estimateIono,
    extrapolateBase,
    selectStep<selectFilterDataBaseZD, 0>,
    selectStep<selectFilterDataMainSA, 1>,
    selectStep<selectFilterDataMainZD, 2>,
    selectStep<selectFilterDataMainDD, 3>,
    selectStep<selectFilterDataMainPPP, 4>,
    selectStep<selectFilterDataAux1ZD, 5>,
    selectStep<selectFilterDataAux1DD, 6>,
};

// SOLTYPE 8 and 11 (the second auxiliary antenna) have no entry.
const SolTypeComputeFn solTypeComputeTable[kSolTypeComputeEntries] = {
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    PosKF_computePositionZDFilter,
    nullptr,
    rtk2ComputeEntry,
    rtk2ComputeEntry,
    nullptr,
};
