// The engine of a driver state as the driver's own sources reach it, without
// writing what a deferred creation left (ppecompute.h). Every other source
// goes through PPECompute_getEngine or the navigation-only accessors.
#pragma once

#ifndef KEL_DRIVER_SOURCES
#error "the decoding driver's own sources only; elsewhere PPECompute_getEngine"
#endif

#include "engine/driver/ppecompute.h"

struct PPEComputeDriverAccess {
    static NavEngineContext& engine(PPEComputeState& state) { return state.engine; }
    static const NavEngineContext& engine(const PPEComputeState& state) { return state.engine; }
};
