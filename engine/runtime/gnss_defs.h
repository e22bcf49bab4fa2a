// Values shared by every engine subsystem.
#pragma once

// Marks every unset coordinate, time and navigation or filter quantity.
inline constexpr double UNKNOWN_VALUE = -2e10;
inline constexpr float UNKNOWN_VALUE_F = -2e10f;
// Bound of the tests that take every value at or below it for unknown:
// UNKNOWN_VALUE and any other large negative marker.
inline constexpr double kKnownAbove = -1e10;

// The engine's two tests of "known". They differ for NaN and for a value
// between the marker and the bound (-1.5e10): the first takes both for
// known, the second neither.
// True unless the value is exactly UNKNOWN_VALUE (NaN counts as known).
constexpr bool isKnownValue(double v) { return v != UNKNOWN_VALUE; }
// True unless the value is exactly UNKNOWN_VALUE_F (NaN counts as known).
constexpr bool isKnownValue(float v) { return v != UNKNOWN_VALUE_F; }
// True when the value lies above kKnownAbove (NaN is not known).
constexpr bool isKnownAboveBound(double v) { return v > kKnownAbove; }
// The float marker is the double one exactly, so both overloads of
// isKnownValue agree on every float.
static_assert(static_cast<double>(UNKNOWN_VALUE_F) == UNKNOWN_VALUE);
