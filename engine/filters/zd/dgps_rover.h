// DGPS rover of the zero-difference filters (SOLTYPE 5): every code
// measurement corrected by the pseudorange correction of a reference station
// (RTCM 2 message types 1, 9 and 31), up to ten stations at once with a
// clock state each; a station far from the rover (more than 50 km, or more
// than 10 m in height) gets its own troposphere and ionosphere so that
// their differences to the rover are applied.
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"
#include "engine/filters/common/pos_filter_state.h"

// Far station: height difference (m) and distance (m) beyond which the
// station's own atmosphere is evaluated.
inline constexpr double kDgpsOwnTropoHeight = 10.0;
inline constexpr double kDgpsOwnTropoDistance = 50000.0;

// The roverErrorTable entry of SOLTYPE 5 (the rover signature; it reads the
// reference block's epoch counter and the base-fix record too). H has 800
// rows. Returns 0, or the status of the state layout or of the solution
// dimension (with *nrRows 0); 1 without a record it reads, as the
// standalone rover, or without the base-station selection.
std::int32_t PosKF_determineErrorComputeResDGPSRover(
    int filterIdx, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config,
    PosFilterAux* aux, FilterData* filterData, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
    CorrSourceRef* bases, PosFilterReference* reference, PosFilterSolution* position,
    PosFilterSolution* baseFix, NavMatrix design, std::int32_t unused1, std::int32_t unused2,
    std::int32_t* nrRows, NavMatrix normal, double* rhs, PosFilterState* state, PosFilterWorkArea* work,
    PosFilterSolution* solution, std::int32_t unused3);

// The atmosphere differences between a far station and the rover, added
// to the correction of the range-correction record (its applied flag set):
// the station's troposphere (at the station, from its zenith cache) minus
// the rover's, and the ionosphere difference: with the MAIN ZD model 5 or
// 6, a valid B and a known station ionospheric correction, the station's
// delay minus B's scaled delay (variance 0.1 m^2, B used); otherwise the
// station's model delay scaled by q minus A's scaled by s (variance 0.025
// of the station's model variance). Returns whether B is used; B's
// selected flag is set to it.
bool DGPSRover_baseCorrections(SVID svid, const PosFilterConfig* config, const SatNavStore* satNavData,
                               std::uint8_t stationIdByte, double time, const Llh* stationLlh,
                               const PreProcGeometry* stationGeometry, double ionoScale, double corrScale,
                               IonoCorr* stationIono, const Rtcm2IonoCorrection* stationIonoCorr,
                               IonoCorr* ionoA, IonoCorr* ionoB, const TropoZenithCache* stationZenith,
                               TropoCorr* stationTropo, const TropoCorr* roverTropo, RangeCorr* rangeCorr,
                               float* ionoVariance, float* tropoVariance);

// *flag = 1 when every station the filter uses (by its usage counts) has
// kind word 1, else 0.
void DGPSRover_checkBaseKinds(const FilterData* filterData, const CorrSourceRef* bases, std::uint8_t* flag);
