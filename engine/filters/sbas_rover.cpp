// SBAS rover steps (see sbas_rover.h).
#include "engine/filters/sbas_rover.h"

void SBASRover_applyOrbitCorrection(PreProcGeometry* geometry, const SbasLongTermCorr* longTerm) {
    for (int i = 0; i < 3; ++i) geometry->satPos[i] += longTerm->position[i];
}
