// SBAS rover of the zero-difference filters (SOLTYPE 4): the code corrected
// by the SBAS fast and long-term corrections (RTCA DO-229 A.4.4.3 and
// A.4.4.7) with the SBAS error budget as its variance; the long-term
// corrections of a filter's satellites, the long-term orbit correction of a
// satellite position, and the MT 28 delta-UDRE (DO-229 A.4.4.16, A.4.5.1).
#pragma once

#include <cstdint>

#include "engine/filters/common/filter_seams.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/pos_filter_state.h"

struct DO229Provider;

// The roverErrorTable entry of SOLTYPE 4 (the rover signature). Returns 0,
// or the status of the state layout or of the solution dimension (with
// *nrRows 0); 1 without a record it reads, as the standalone rover.
std::int32_t PosKF_determineErrorComputeResSBASRover(
    int filterIdx, std::uint8_t boot, const SatNavStore* satNavData, PosFilterConfig* config,
    PosFilterAux* aux, FilterData* filterData, PosFilterMeasEpoch* measEpochs, SatFilterData* satFilterData,
    CorrSourceRef* bases, PosFilterReference* reference, PosFilterSolution* position,
    PosFilterSolution* baseFix, NavMatrix design, std::int32_t unused1, std::int32_t unused2,
    std::int32_t* nrRows, NavMatrix normal, double* rhs, PosFilterState* state, PosFilterWorkArea* work,
    PosFilterSolution* solution, std::int32_t unused3);

// Long-term orbit and clock corrections (at the position block's time t)
// of every satellite of the filter's set whose records are not yet made;
// GEO satellites (SVID 120 to 158) by the GEO form. Records without a
// usable correction hold zeros and are not evaluated. Returns the last
// evaluation result (1 valid).
std::uint8_t SBASRover_computeLongTermCorrections(const SatNavStore* satNavData,
                                                  const PosFilterSolution* position, FilterData* filterData,
                                                  PosFilterSatMeasEpoch* satBlocks, std::int32_t unused,
                                                  std::uint8_t sbasFlags);

// The satellite position of the geometry record becomes position + the
// long-term orbit position correction; nothing else changes.
void SBASRover_applyOrbitCorrection(PreProcGeometry* geometry, const SbasLongTermCorr* longTerm);

// MT 28 delta-UDRE of the MAIN ZD set's GPS satellites whose request flag
// is set, for the provider of the state (PRN 120 to 158; otherwise nothing
// changes).
void SBASRover_computeDeltaUDRE(const SatNavStore* satNavData, PosFilterState* state,
                                const double receiverXyz[3], std::int32_t unused);

// delta-UDRE = 2^(scale - 5) (sqrt(I^T R^T R I) + eps_c) of the MT 28 entry
// at a PRN-mask index, I the unit vector from the receiver to the satellite
// of the geometry with a 1 appended, eps_c 0.1 C_covariance of the MT 10
// record (0 without one); 1.0 without an entry. Written into the record.
void SBASRover_deltaUDREFromMT28(const DO229Provider* provider, std::uint8_t maskIndex,
                                 const SatFilterGeometry* geometry, const double receiverXyz[3],
                                 SbasEvalRecord* sbas);
