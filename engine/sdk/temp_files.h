// Temporary files of the streams and decoders: unique names in the SDK's
// temporary directory and the chunked file copy with progress.
//
// Names are <dir>/<prefix><process id><6 characters of [0-9A-Za-z]> (plus a
// suffix where asked); when dir is empty or does not exist the name is made in
// the SDK's default temporary folder. The name generator is process-wide and
// unlocked (one engine run at a time).
//
// Files are created through SdkTemp_createUniqueFile, which creates the name
// atomically (exclusive create, owner-only access), so no other process can
// take or pre-place the name between the choice and the creation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/sdk/stream_handle_base.h"

// Progress target of copyFileWithProgress.
struct CopyProgressInfo {
    kel_progress_cb_t callback;
    kel_progress_user_cb_t callbackWithUser;
    std::intptr_t user;
};

// A full path that names no existing file or directory, or "" when 500
// attempts all hit existing names.
std::string makeUniqueTempFileName(const std::string& dir, const std::string& prefix);

// Creates a new file named like makeUniqueTempFileName followed by suffix,
// exclusively and readable and writable by the owner only; a name that
// appears meanwhile is replaced by a new one within the 500 attempts. Returns
// the file opened for binary reading and writing and sets path to its name;
// null with an empty path when no file could be created.
std::FILE* SdkTemp_createUniqueFile(const std::string& dir, const std::string& prefix,
                                    const std::string& suffix, std::string& path);

// Copies source into destination (both rewound first) in chunks of 64 KiB.
// With info and a non-zero mask, reports the unrounded percentage of the
// source read, at most once per whole percent and always after the first
// chunk. Throws Kel::Error::ErrorCode (module 3, submodule 2): 14 for a null
// file, 33 when the source cannot be sized, 31 on a read error, 32 on a write
// error, and code 3 with the error flag clear (0x00030283) when the cancel
// flag is found set before a chunk is written.
void copyFileWithProgress(std::FILE* source, std::FILE* destination, const bool* cancel,
                          const CopyProgressInfo* info, std::int32_t mask);
