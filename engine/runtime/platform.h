// Platform layer: the only code of the engine that talks to the operating
// system directly (environment folders, paths, file checks, clock, random
// bytes, process id). Linux implementation of the services the engine expects
// from its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Per-user folder: USERPROFILE when set and not empty, else HOME, else "".
std::string Platform_userProfileDir();

// Temporary folder: TMP when set and not empty, else TMPDIR, else "/tmp".
std::string Platform_tempDir();

inline constexpr char kPlatformPathSeparator = '/';

// Folder part of a path ("drive and directory part"): the text before the last
// '/', "/" for a file in the root, "." when the path has no '/'.
std::string Platform_dirName(const std::string& path);

// Last component of a path (text after the last '/').
std::string Platform_baseName(const std::string& path);

// Joins a folder and a name with exactly one '/' between them; an empty folder
// gives the name alone.
std::string Platform_joinPath(const std::string& dir, const std::string& name);

// True when the path is absolute (starts with '/').
bool Platform_isAbsolutePath(const std::string& path);

// access(2) checks.
bool Platform_exists(const std::string& path);
bool Platform_isReadable(const std::string& path);
bool Platform_isWritable(const std::string& path);
bool Platform_isDirectory(const std::string& path);

// Last modification time as Unix seconds; false when the path cannot be stat'ed.
bool Platform_modificationTime(const std::string& path, std::int64_t* unixSeconds);

// Size in bytes of a regular file; false when it cannot be stat'ed.
bool Platform_fileSize(const std::string& path, std::uint64_t* bytes);

// Creates one directory level (mode 0777 before the umask); true when it was
// created or already exists as a directory.
bool Platform_makeDirectory(const std::string& path);

// Removes an empty directory; false when it could not be removed.
bool Platform_removeDirectory(const std::string& path);

// Number of entries of a directory listing, "." and ".." included, counting
// no further than limit; -1 when the directory cannot be listed.
int Platform_countDirectoryEntries(const std::string& path, int limit);

// Result of an exclusive file creation.
enum class PlatformCreateResult { Created, AlreadyExists, Failed };

// Creates a new file that must not exist yet (O_CREAT|O_EXCL, mode 0600) and
// opens it for reading and writing as a binary stream in *file.
PlatformCreateResult Platform_createFileExclusive(const std::string& path, std::FILE** file);

int Platform_processId();

// Fills buf with n bytes from the kernel's random source; aborts the process
// when the source fails (a weak key must never be used).
void Platform_randomBytes(void* buf, std::size_t n);

// System UTC clock in nanoseconds since the Unix epoch. Tests may replace the
// source; a null function restores the real clock.
using PlatformClockFn = std::uint64_t (*)();
std::uint64_t Platform_nowUtcNanoseconds();
void Platform_setClockSource(PlatformClockFn fn);

// Suspends the calling thread.
void Platform_sleepMs(std::uint32_t ms);

// Zero-filled memory of whole pages that the process maps for itself alone
// (size rounded up to whole pages), for large state that is cleared and used
// again (see Platform_zeroWrittenPages); null when the system refuses it.
void* Platform_mapZeroedPages(std::size_t size);

// Gives back memory of Platform_mapZeroedPages (the same size).
void Platform_unmapPages(void* memory, std::size_t size);

// Returns memory of Platform_mapZeroedPages to all zeros at a cost set by the
// pages this process wrote, whatever has read the others. A page held by
// this process alone is cleared in place and stays resident for the next
// user; any other page with a frame behind it (one only read, which maps the
// shared zero page; one shared with a forked child; one swapped out) is given
// back to the kernel, so it reads as zero and is no longer resident; a page
// never touched stays so. Gives the number of pages to clear in place; when it
// is above maxClearedPages nothing is changed. -1 when the system cannot tell
// which pages hold data (nothing is changed then).
long Platform_zeroWrittenPages(void* memory, std::size_t size, long maxClearedPages);

// Under a leak checker, memory of Platform_mapZeroedPages is searched for
// pointers to heap blocks only while it is registered: register it while it
// holds live data, unregister it before it is cleared or given back. No
// effect in other builds.
void Platform_registerLeakScanRegion(const void* memory, std::size_t size);
void Platform_unregisterLeakScanRegion(const void* memory, std::size_t size);
