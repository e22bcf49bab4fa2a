// Flat interface of the SDK object. Every function returns a status word and
// lets no exception through: SDK success 0x000B0F80, null pointer 0x800B0F8E,
// allocation 0x800B0F92, invalid handle 0x800B0F9A; other words come unchanged
// from the SDK object.
#pragma once

#include "engine/runtime/kel_error.h"
#include "engine/sdk/kel_handle.h"

// Takes a slot of type 1, creates (or reuses) the SDK singleton, registers it,
// writes the handle and initialises the SDK; returns the initialisation status.
kel_error_t KELSDK_create(kel_handle_t* out);
// The console program's entry point: KELSDK_create.
kel_error_t KELSDK_init(kel_handle_t* out);
// De-initialises the SDK and frees every handle of the SDK object (the object
// is gone whatever the status; the handles must not be used again).
kel_error_t KELSDK_deinit(kel_handle_t sdk);
// Null dir gives 0x800B0F8E before the handle is looked at.
kel_error_t KELSDK_setTempDir(kel_handle_t sdk, const char* dir);
kel_error_t KELSDK_checkState(kel_handle_t sdk);
