// Steps the rovers of the zero-difference filters share: the node check,
// the ionosphere record a measurement uses and its scale, the removal of a
// measurement from the set, the residual tally, the residual checks after
// the loop, the solution dimension with a bounded number of rows.
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_init.h"
#include "engine/navdecode/iono_delay_compute.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/nav_matrix.h"
#include "engine/runtime/signals.h"

// Height change (m) beyond which a zenith troposphere cache is renewed.
inline constexpr double kRoverZenithHeightThreshold = 5.0;
// Rows of the design matrix H: 80, and 800 in the DGPS rover.
inline constexpr int kRoverDesignRows = 80;
inline constexpr int kRoverDgpsDesignRows = 800;

// Counts and sums of the a-priori residuals of one rover call.
struct ZdRoverTally {
    std::int32_t large[kFilterConstellations];     // |code residual| >= 50 m
    std::int32_t small[kFilterConstellations];     // < 50 m
    std::int32_t codeOnly[kFilterConstellations];  // phase known
    float maxResidual;                             // m
    double codeSum;
    double dopplerSum;
    std::int32_t codeCount;
    std::int32_t dopplerCount;
    std::int32_t k;  // phase unknown
    std::int32_t l;  // processed
};

// The filter index lies in the table and every record a rover reads is
// given (the base-station selection is checked by the rovers that read it).
inline bool ZdRover_callable(int filterIdx, const PosFilterConfig* config, const PosFilterAux* aux,
                             const FilterData* filterData, const PosFilterMeasEpoch* measEpochs,
                             const SatFilterData* satFilterData, const PosFilterSolution* position) {
    return filterIdx >= 0 && filterIdx < kPosFilterFilterCount && config != nullptr && aux != nullptr &&
           filterData != nullptr && measEpochs != nullptr && satFilterData != nullptr && position != nullptr;
}

// Every index of the node (receiver, satellite block, satellite-filter
// slot, signal, ephemeris, correction source) lies inside its table.
inline bool ZdRover_nodeIndexable(const FilterMeas& m) {
    return m.rxIdx < kPosFilterReceivers && m.satBlock < kPosFilterEpochSatellites &&
           m.satFilterSlot < kPosFilterSatFilterSlots && m.sigIdx < kPosFilterSignalIndices &&
           m.ephSlot < kPosFilterEphSlots && m.srcIdx < kPosFilterCorrSources;
}
// The code, Doppler or carrier of the node is used.
inline bool ZdRover_usesMeasurement(const FilterMeas& m) {
    return m.codeUsed != 0 || m.dopplerUsed != 0 || m.phaseUsed != 0;
}

// Ionosphere scale of a signal: lambda^2 / lambda^2(GPS L1), exactly 1 for
// a signal of the GPS L1 wavelength.
inline double ZdRover_ionoScale(const SignalData& sig) {
    return sig.wavelength2 != kGpsL1WavelengthSquaredM2 ? sig.wavelength2 / kGpsL1WavelengthSquaredM2 : 1.0;
}

// The ionosphere model bytes of a filter as the model dispatcher takes them.
IonoModelSelection ZdRover_ionoMode(const PosFilterConfig& config, int filterIdx);
// Models 5 and 6: the ionosphere of the dual-frequency estimate.
bool ZdRover_measuredIono(int model);

// Rate of the sine of the elevation (1/s) from the receiver's up direction,
// the satellite velocity against the receiver's and the range rate.
double ZdRover_sinElevationRate(const SatFilterGeometry& g, const GT_LocalFrame& frame,
                                const double receiverVel[3]);

// Takes B when it is valid and the filter's model is 5 or 6, else A; sets
// the chosen record's selected flag and clears the other's.
IonoCorr* ZdRover_selectIono(SatFilterUsage* usage, std::uint8_t modelCode);

// The signals of a measured ionosphere record other than the node's own:
// used (state 2) in the satellite's usage record and counted by slot.
void ZdRover_markIonoSignals(const IonoCorr& iono, const FilterMeas& node, SatFilterUsage* usage,
                             FilterData* filterData);

// Removes a node from the set with its usage bookkeeping.
void ZdRover_removeNode(int filterIdx, FilterMeas* node, FilterData* filterData,
                        PosFilterMeasEpoch* measEpoch);

// Clears the Doppler-used flag of a kept node and uncounts it.
void ZdRover_dropDoppler(FilterMeas* node, FilterData* filterData, SatFilterUsage* usage);

// The a-priori code, carrier and Doppler variances of a node are its
// codePost, phasePost and dopplerPost variances: the signal's own variances
// stay the measurement's (several nodes, one per station, share a signal).

// A signal record holding a node's a-priori variances, for the variance
// guards.
SignalData ZdRover_variancesOf(const FilterMeas& node);

// Maximum and large/small counts of a node's code residual.
void ZdRover_tallyResidual(const FilterMeas& node, ZdRoverTally* tally);
// Adds the used code and Doppler residuals to the sums.
void ZdRover_sumResiduals(const FilterMeas& node, ZdRoverTally* tally);
// Marks the node processed; counts l, and k or the constellation's
// code-only count.
void ZdRover_countProcessed(FilterMeas* node, const SignalData& sig, ZdRoverTally* tally);

// The residual checks after the loop: the code-only inflation when the
// last solution's position type is positionType and 0 < k <= l, then the
// outlier removal of MAIN SA / MAIN ZD. Returns the outlier removal's
// result, or layoutChanged when it does not run.
bool ZdRover_checkResiduals(int filterIdx, std::uint8_t boot, std::int32_t positionType,
                            FilterData* filterData, PosFilterMeasEpoch* measEpochs,
                            const SatFilterData* satFilterData, const PosFilterSolution& position,
                            const ZdRoverTally& tally, bool layoutChanged);

// Clock-jump absorption, the row limit of H (surplus nodes removed with an
// assertion), the state layout when it changed, and the solution
// dimension. 0, or the status that ends the rover call.
std::int32_t ZdRover_layoutAndDimension(int filterIdx, const ZdRoverTally& tally, bool layoutChanged,
                                        int maxRows, PosFilterConfig* config, FilterData* filterData,
                                        PosFilterMeasEpoch* measEpochs, PosFilterState* state,
                                        PosFilterSolution* position, PosFilterSolution* solution);

// Column of a node's constellation clock (kZdNoState for the time reference).
int ZdRover_clockColumn(const PosFilterSolution& position, const FilterMeas& node);

// Coarse-Doppler flag of the DGPS and PPP rovers: 1 when the position
// block's east/north/up velocity has a squared norm above 0.001 (m/s)^2 by
// genKF_positionIsAvailable, or the configuration's fine-Doppler byte is 0.
// The standalone and SBAS rovers take the moving flag instead.
std::uint8_t ZdRover_coarseDopplerOfVelocity(const PosFilterSolution& position,
                                             const PosFilterConfig& config);

// Clears a node's processed flag, row and state columns.
void ZdRover_clearRow(FilterMeas* node);
// Writes a node's row and state columns.
void ZdRover_markRow(FilterMeas* node, int row, int clockColumn, int secondColumn);
