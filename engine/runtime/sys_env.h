// Small system services of the engine: the environment lookup that first loads
// the per-user receiver.conf (KEY=VALUE lines) into the process environment,
// the directory helpers, and the engine's millisecond clock.
//
// The clock reads 17,000 ms until setSystemTimeMs is first called; afterwards
// it reads the value set at the moment of setting and advances with the
// system UTC clock.
#pragma once

#include <cstdint>

// Value of an environment variable (null when unset). The first call of the
// process loads $HOME/.vantoria/receiver.conf (USERPROFILE when set) into the
// environment; the file is read at most once, also when it is missing.
const char* Sys_getenv(const char* name);

// Creates the directory and every missing parent ('\' and '/' both separate
// levels; a leading '/' keeps the path absolute). True when every level
// exists or was created; false at the first level that cannot be created.
bool Sys_createDirectoryPath(const char* path);

// Removes the directory when it is empty (or cannot be listed) and writable.
// True when the path does not exist afterwards.
bool Sys_removeDirectoryIfEmpty(const char* path);

// Engine clock in milliseconds.
std::uint64_t getSystemTimeMs();
// Makes the engine clock read ms now.
void setSystemTimeMs(std::uint64_t ms);
// True once setSystemTimeMs has run.
bool isSystemTimeSet();

// Suspends the calling thread.
void sleepMs(std::uint32_t ms);

// Test-only: forgets that receiver.conf was loaded and that the clock was set.
void Sys_resetForTests();
