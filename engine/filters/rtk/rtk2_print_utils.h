// Helpers of the RTK2 filter's trace lines: searches over a filter's
// measurement list and the local east-north-up standard deviations of an
// RTK2 state (work space from arena 0, given back).
#pragma once

#include <cstdint>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/kel_matrix.h"

// Searches over a measurement list linked by next; null when none.
FilterMeas* rtk2UtilsFindMeas(FilterMeas* list, std::uint8_t svid, std::int32_t signalType);
FilterMeas* rtk2UtilsFindSatMeas(FilterMeas* list, std::uint8_t svid);
FilterMeas* rtk2UtilsNextSatMeas(FilterMeas* node);
// True when exactly one node has the SVID.
bool rtk2UtilsIsSingleMeasSat(FilterMeas* list, std::uint8_t svid);

// stdDevs (nrStates doubles) = sqrt(P_ii) of the state's covariance, the
// three position and three velocity entries replaced by the square roots of
// the diagonal of R P R^T (R: ECEF to east-north-up at the rover's latitude
// and longitude); position and velocity (3 floats each) = R times the
// position and velocity state values. Work space from arena 0 (n x n floats
// and the covariance's own); when it is refused, the assertion "NULL
// pointer" and nothing is written.
void rtk2UtilsGetLocalStdDevs(const RtkState& state, Kel::Nav::KelVector* position,
                              Kel::Nav::KelVector* velocity, double* stdDevs);
