// Values shared by every engine subsystem.
#pragma once

// Marks every unset coordinate, time and navigation or filter quantity.
inline constexpr double UNKNOWN_VALUE = -2e10;
inline constexpr float UNKNOWN_VALUE_F = -2e10f;
