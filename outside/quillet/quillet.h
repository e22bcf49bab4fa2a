// Geotagging engine library: the configuration lookup and the texts of
// status words. Texts cross as UTF-8.
#pragma once

#include "engine/runtime/kel_error.h"

// Value of a configuration variable, or null when it is not set. The
// library's own table is read from the per-user receiver.conf at the first
// lookup after start or reset; the file wins over the process environment,
// and an empty value there gives null. PUBLIC, when set nowhere, is the
// per-user folder; ALLUSERSPROFILE and APPDATA have no fallback. The process
// environment is never written. A text handed out stays valid for the life
// of the process (one copy per distinct value); the caller neither changes
// nor frees it. Safe from any thread, also against a reset.
char* QUILLET_getEnv(const char* name);

// The next lookup reads receiver.conf again.
void QUILLET_resetInitialized();

// Message text of a status word (Kel::Error::getMessage).
const char* QUILLET_SDK_Error_getMessage(kel_error_t word);
