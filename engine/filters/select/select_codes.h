// Codes of the selection stage: the status word it reports per SOLTYPE
// (DataSelectContext::status) for the zero-difference and the
// double-difference filters.
#pragma once

#include <cstdint>

// Status word of one SOLTYPE.
inline constexpr std::int32_t kStatusUsed = 0;         // used this epoch, or usable (more than 3 satellites)
inline constexpr std::int32_t kStatusFew = 1;          // too few code measurements or corrected satellites
inline constexpr std::int32_t kStatusNoEph = 2;        // satellites without an ephemeris failed the gate
inline constexpr std::int32_t kStatusNoData = 5;       // no measurements of the receiver and antenna
inline constexpr std::int32_t kStatusUnusable = 8;     // at most 3 usable satellites, or stale base data
inline constexpr std::int32_t kStatusNoBase = 9;       // no base station with a known position
inline constexpr std::int32_t kStatusNotEnabled = 20;  // SOLTYPE disabled, or not the base mode's one
