// SBAS rover steps of the geometry preprocessing (RTCA DO-229 A.4.4.7: the
// long-term satellite error corrections).
#pragma once

#include "engine/filters/geometry_preproc.h"
#include "engine/filters/pos_filter_state.h"

// The satellite position of the geometry record becomes position + the
// long-term orbit position correction; nothing else changes.
void SBASRover_applyOrbitCorrection(PreProcGeometry* geometry, const SbasLongTermCorr* longTerm);
