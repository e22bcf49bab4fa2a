// Whole-file replacement of the station finder's text outputs (the report
// beside the output file, the CSV station list). The text goes to a new file
// ".tavrix-<12 random hex digits>.tmp" in the target's folder, created with
// fopen mode "wx" (ISO C11 7.21.5.3: fails when the name exists, so no file
// or link already there is written through), trying up to kNameAttempts
// names. Only a file written and closed whole is renamed onto the target
// (POSIX.1-2017 rename(): the target names the old file or the new one
// throughout); on any failure the temporary file is removed and the target
// stays as it was.
#include "tavrix/replace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "engine/runtime/platform.h"

namespace {

constexpr int kNameAttempts = 8;

// A new file in the folder, opened for writing; null when none can be made.
std::FILE* createTemporaryIn(const std::string& folder, std::string* temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::uint8_t random[6];
        Platform_randomBytes(random, sizeof random);
        char name[32];
        std::snprintf(name, sizeof name, ".tavrix-%02x%02x%02x%02x%02x%02x.tmp", random[0], random[1],
                      random[2], random[3], random[4], random[5]);
        *temporary = Platform_joinPath(folder, name);
        std::FILE* f = std::fopen(temporary->c_str(), "wx");
        if (f != nullptr || errno != EEXIST) return f;
    }
    return nullptr;
}

}  // namespace

bool TavrixFile_writeReplacing(const std::string& path, const std::string& text) {
    std::string temporary;
    std::FILE* f = createTemporaryIn(Platform_dirName(path), &temporary);
    if (f == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
