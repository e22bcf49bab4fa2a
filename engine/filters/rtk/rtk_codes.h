// Codes that several files of the RTK engine share.
#pragma once

#include <cstdint>

// Band fix state (RtkState::bandFixState, one per carrier band). The
// reference-satellite switch, the state-set maintenance, the validation and
// the fixing move it; engine/driver/epoch_host.h draws the moves.
inline constexpr std::int32_t kBandNormal = 0;
inline constexpr std::int32_t kBandWideLanesSaved = 1;  // new reference, its wide-lanes saved
inline constexpr std::int32_t kBandFixSaved = 2;        // holds saved wide-lane-only fixes
inline constexpr std::int32_t kBandWaiting = 3;         // waits one fixing for the restore
inline constexpr std::int32_t kBandRestoring = 4;       // saved wide-lanes restored in this fixing
