// Small system services of the engine: the reader of the per-user
// receiver.conf (KEY=VALUE lines), the environment lookup that first loads
// that file into the process environment, the directory helpers, and the
// engine's millisecond clock.
//
// The clock reads 17,000 ms until setSystemTimeMs is first called; afterwards
// it reads the value set at the moment of setting and advances with the
// system UTC clock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Value of an environment variable (null when unset). The first call of the
// process loads $HOME/.vantoria/receiver.conf (USERPROFILE when set) into the
// environment; the file is read at most once, also when it is missing. A
// name with an empty value in the file is removed from the environment.
const char* Sys_getenv(const char* name);

// Path of the per-user receiver.conf: the per-user folder (Platform_userProfileDir)
// + "/.vantoria/receiver.conf"; "" when there is no per-user folder.
std::string Sys_receiverConfPath();

// The NAME=VALUE lines of a receiver.conf, in file order (a later line for
// the same name follows an earlier one). CR or LF ends a line; the name ends
// at the first '='; names and values are cut at 259 characters of the raw
// text; lines without '=', with an empty name or beginning with '[' (section
// headings) are skipped. Values are read in the form Qt's INI writer gives
// them: double quotes are dropped, its backslash escapes are undone (\x and
// octal escapes give a character in UTF-8) and a leading "@@" reads as "@".
// A missing or unreadable file gives no pairs.
std::vector<std::pair<std::string, std::string>> Sys_readReceiverConf(const std::string& path);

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
