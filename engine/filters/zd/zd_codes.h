// Codes and tuning values that several files of the zero-difference filters
// share.
#pragma once

#include <cstdint>

// State index of the receiver clock drift in the zero-difference layout
// (1-based, see common/filter_epoch.h; the clock is common/filter_codes.h's).
inline constexpr std::int32_t kDriftState = 8;

// m: a vertical position correction above it is large. A pass that makes one
// has not converged; with a horizontal one beyond the divergence limit, a
// running filter has diverged. Exact in float and double alike.
inline constexpr float kMaxVerticalCorr = 1000.0f;

inline constexpr double kTideInterval = 5.0;              // s between two solid-tide evaluations
inline constexpr std::int32_t kCodeBiasMinSamples = 600;  // samples a code bias needs before it is used
