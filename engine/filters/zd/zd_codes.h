// Codes and tuning values that several files of the zero-difference filters
// share.
#pragma once

#include <cstdint>

// State index of the receiver clock drift in the zero-difference layout
// (1-based, see common/filter_epoch.h; the clock is common/filter_codes.h's).
inline constexpr std::int32_t kDriftState = 8;

inline constexpr double kTideInterval = 5.0;              // s between two solid-tide evaluations
inline constexpr std::int32_t kCodeBiasMinSamples = 600;  // samples a code bias needs before it is used
