// Environment lookup through receiver.conf, directory creation and removal,
// and the engine's millisecond clock.
#include "engine/runtime/sys_env.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/platform.h"

namespace {

// Longest name and longest value kept from one receiver.conf line.
constexpr std::size_t kMaxConfFieldLength = 259;
// The clock reads this many milliseconds until it is set.
constexpr std::uint64_t kClockOffsetMs = 17000;
constexpr std::uint64_t kNsPerMs = 1000000;

bool g_confLoaded = false;
bool g_clockSet = false;
std::uint64_t g_clockOriginNs = 0;

void applyConfLine(const std::string& name, const std::string& value, bool sawEquals) {
    // Lines without '=' (the INI section heading) change nothing.
    if (name.empty() || !sawEquals) return;
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

// Reads KEY=VALUE lines; CR or LF ends a line, a name ends at the first '='.
void loadReceiverConf() {
    const std::string profile = Platform_userProfileDir();
    if (profile.empty()) return;  // no per-user folder: nothing to load (never a path relative to the cwd)
    const std::string path = Platform_joinPath(Platform_joinPath(profile, ".vantoria"), "receiver.conf");
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    std::string name;
    std::string value;
    bool inValue = false;
    for (int c = std::fgetc(f);; c = std::fgetc(f)) {
        if (c == EOF || c == '\r' || c == '\n') {
            applyConfLine(name, value, inValue);
            name.clear();
            value.clear();
            inValue = false;
            if (c == EOF) break;
            continue;
        }
        if (!inValue && c == '=') {
            inValue = true;
        } else if (!inValue) {
            if (name.size() < kMaxConfFieldLength) name.push_back(static_cast<char>(c));
        } else if (value.size() < kMaxConfFieldLength) {
            value.push_back(static_cast<char>(c));
        }
    }
    std::fclose(f);
}

}  // namespace

const char* Sys_getenv(const char* name) {
    if (!g_confLoaded) {
        g_confLoaded = true;
        loadReceiverConf();
    }
    if (name == nullptr) return nullptr;
    return std::getenv(name);
}

bool Sys_createDirectoryPath(const char* path) {
    if (path == nullptr) return false;
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string prefix = (!p.empty() && p[0] == '/') ? "/" : "";
    std::size_t pos = 0;
    while (pos < p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        if (end > pos) {
            prefix.append(p, pos, end - pos);
            prefix.push_back('/');
            if (!Platform_exists(prefix) && !Platform_makeDirectory(prefix)) return false;
        }
        pos = end + 1;
    }
    return true;
}

bool Sys_removeDirectoryIfEmpty(const char* path) {
    if (path == nullptr) return false;
    // Only "." and ".." (or a folder that cannot be listed) count as empty.
    const int entries = Platform_countDirectoryEntries(path, 3);
    if (entries <= 2 && Platform_isWritable(path)) Platform_removeDirectory(path);
    return !Platform_exists(path);
}

std::uint64_t getSystemTimeMs() {
    const std::uint64_t elapsed = g_clockSet ? Platform_nowUtcNanoseconds() - g_clockOriginNs : 0;
    return (elapsed + kClockOffsetMs * kNsPerMs) / kNsPerMs;
}

void setSystemTimeMs(std::uint64_t ms) {
    // Unsigned arithmetic wraps consistently, so values below the offset work too.
    g_clockOriginNs = Platform_nowUtcNanoseconds() - (ms - kClockOffsetMs) * kNsPerMs;
    g_clockSet = true;
}

bool isSystemTimeSet() { return g_clockSet; }

void sleepMs(std::uint32_t ms) { Platform_sleepMs(ms); }

void Sys_resetForTests() {
    g_confLoaded = false;
    g_clockSet = false;
    g_clockOriginNs = 0;
}
