// Seams of the per-epoch filter functions (see filter_seams.h).
#include "engine/filters/filter_seams.h"

namespace {

bool selectNothing(FilterData* filterData) {
    filterData->solType = kPosFilterNoSolType;
    filterData->altSolType = kPosFilterNoSolType;
    return false;
}

}  // namespace

#define KEL_SELECT_SEAM(name)                                                                              \
    bool name(PosFilterConfig*, DataSelectContext*, const SatNavStore*, DiffCorrContext*, PosFilterState*, \
              void*, SignalPresence*, FilterData* filterData) {                                            \
        return selectNothing(filterData);                                                                  \
    }
KEL_SELECT_SEAM(seamSelectFilterDataBaseZD)
KEL_SELECT_SEAM(seamSelectFilterDataMainSA)
KEL_SELECT_SEAM(seamSelectFilterDataMainZD)
KEL_SELECT_SEAM(seamSelectFilterDataMainDD)
KEL_SELECT_SEAM(seamSelectFilterDataMainPPP)
KEL_SELECT_SEAM(seamSelectFilterDataAux1ZD)
KEL_SELECT_SEAM(seamSelectFilterDataAux1DD)
#undef KEL_SELECT_SEAM

std::int32_t seamPosKF_computePositionZDFilter(int, const SatNavStore*, PosFilterConfig*, double, float,
                                               PosFilterAux*, PosFilterState*, PosFilterOutput*,
                                               PosFilterWorkArea*) {
    return kFilterSeamStatus;
}

std::int32_t seamRtk2ComputeEntry(int, const SatNavStore*, PosFilterConfig*, double, float, PosFilterAux*,
                                  PosFilterState*, PosFilterOutput*, PosFilterWorkArea*) {
    return kFilterSeamStatus;
}

#define KEL_ROVER_ERROR_SEAM(name)                                                                         \
    std::int32_t name(int, std::uint8_t, const SatNavStore*, PosFilterConfig*, PosFilterAux*, FilterData*, \
                      PosFilterMeasEpoch*, SatFilterData*, CorrSourceRef*, PosFilterReference*,            \
                      PosFilterSolution*, PosFilterSolution*, NavMatrix, std::int32_t, std::int32_t,       \
                      std::int32_t*, NavMatrix, double*, PosFilterState*, PosFilterWorkArea*,              \
                      PosFilterSolution*, std::int32_t) {                                                  \
        return kFilterSeamStatus;                                                                          \
    }
KEL_ROVER_ERROR_SEAM(seamPosKF_determineErrorComputeResStandaloneRover)
KEL_ROVER_ERROR_SEAM(seamPosKF_determineErrorComputeResSBASRover)
KEL_ROVER_ERROR_SEAM(seamPosKF_determineErrorComputeResDGPSRover)
KEL_ROVER_ERROR_SEAM(seamPosKF_determineErrorComputeResPPPRover)
#undef KEL_ROVER_ERROR_SEAM
