// receiver.conf reader, environment lookup through it, directory creation and removal,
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

}  // namespace

std::string Sys_receiverConfPath() {
    const std::string profile = Platform_userProfileDir();
    // No per-user folder: no file (never a path relative to the working directory).
    if (profile.empty()) return {};
    return Platform_joinPath(Platform_joinPath(profile, ".vantoria"), "receiver.conf");
}

std::vector<std::pair<std::string, std::string>> Sys_readReceiverConf(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (path.empty()) return pairs;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return pairs;
    std::string name;
    std::string value;
    bool inValue = false;
    for (int c = std::fgetc(f);; c = std::fgetc(f)) {
        if (c == EOF || c == '\r' || c == '\n') {
            // Lines without '=' (the INI section heading) give nothing.
            if (inValue && !name.empty()) pairs.emplace_back(std::move(name), std::move(value));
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
    return pairs;
}

const char* Sys_getenv(const char* name) {
    if (!g_confLoaded) {
        g_confLoaded = true;
        for (const auto& [confName, confValue] : Sys_readReceiverConf(Sys_receiverConfPath())) {
            if (confValue.empty())
                unsetenv(confName.c_str());
            else
                setenv(confName.c_str(), confValue.c_str(), 1);
        }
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
