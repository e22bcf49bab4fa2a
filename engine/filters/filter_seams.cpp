// Seams of the per-epoch filter functions (see filter_seams.h).
#include "engine/filters/filter_seams.h"

// Stubs for three per-epoch filter entry points: they ignore their arguments and return
// kFilterSeamStatus, so solution, state and work area stay exactly as the caller passed them.
std::int32_t seamPosKF_computePositionZDFilter(int, const SatNavStore*, PosFilterConfig*, double, float,
                                               PosFilterAux*, PosFilterState*, PosFilterOutput*,
                                               PosFilterWorkArea*) {
    return kFilterSeamStatus;
}

std::int32_t seamRtk2ComputeEntry(int, const SatNavStore*, PosFilterConfig*, double, float, PosFilterAux*,
                                  PosFilterState*, PosFilterOutput*, PosFilterWorkArea*) {
    return kFilterSeamStatus;
}

// Spells out the long rover-error signature in one place, so a stub needs just its name. The
// parameter list must match the declaration in filter_seams.h; a differing list would define an
// unrelated overload and leave the declared function without a body.
#define KEL_ROVER_ERROR_SEAM(name)                                                                         \
    std::int32_t name(int, std::uint8_t, const SatNavStore*, PosFilterConfig*, PosFilterAux*, FilterData*, \
                      PosFilterMeasEpoch*, SatFilterData*, CorrSourceRef*, PosFilterReference*,            \
                      PosFilterSolution*, PosFilterSolution*, NavMatrix, std::int32_t, std::int32_t,       \
                      std::int32_t*, NavMatrix, double*, PosFilterState*, PosFilterWorkArea*,              \
                      PosFilterSolution*, std::int32_t) {                                                  \
        return kFilterSeamStatus;                                                                          \
    }
KEL_ROVER_ERROR_SEAM(seamPosKF_determineErrorComputeResPPPRover)
#undef KEL_ROVER_ERROR_SEAM
