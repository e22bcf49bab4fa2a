// The rover error functions by SOLTYPE (see rover_error_table.h).
#include "engine/filters/zd/rover_error_table.h"

#include "engine/filters/zd/dgps_rover.h"
#include "engine/filters/zd/ppp_rover.h"
#include "engine/filters/zd/sbas_rover.h"
#include "engine/filters/zd/standalone_rover.h"

const RoverErrorFn roverErrorTable[kRoverErrorEntries] = {
    PosKF_determineErrorComputeResStandaloneRover, PosKF_determineErrorComputeResStandaloneRover,
    PosKF_determineErrorComputeResStandaloneRover, PosKF_determineErrorComputeResStandaloneRover,
    PosKF_determineErrorComputeResSBASRover,       PosKF_determineErrorComputeResDGPSRover,
    PosKF_determineErrorComputeResPPPRover,        PosKF_determineErrorComputeResStandaloneRover,
};
