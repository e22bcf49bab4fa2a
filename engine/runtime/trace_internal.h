// Pieces of the trace framework shared by its own source files
// (trace.cpp, ext_error.cpp, sdk_hal.cpp); not for other modules.
#pragma once

#include <cstdint>

// Trace clock: the callback table's timeMs entry, 0 without one.
std::uint64_t dbg_GetTimeMs();

// Test-only resets of the external-error buffers and the SDK glue state.
void ExtError_resetForTests();
void SdkHal_resetForTests();
