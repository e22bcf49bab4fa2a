#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "engine/runtime/trace.h"

extern char** environ;

namespace kel::fuzz {

namespace {

// Variable the SDK names for its trace file.
constexpr const char* kTraceFileVariable = "KEL_QUILLET_LOGFILE";
constexpr int kTraceLineLength = 128;

std::string& home() {
    static std::string path;
    return path;
}

std::map<std::string, std::string>& savedEnvironment() {
    static std::map<std::string, std::string> saved;
    return saved;
}

void removeHome() {
    std::error_code ignored;
    if (!home().empty()) std::filesystem::remove_all(home(), ignored);
}

}  // namespace

void initProcess() {
    if (!home().empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string((tmp != nullptr && *tmp != '\0') ? tmp : "/tmp") + "/kel_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    home() = pattern;
    std::atexit(removeHome);
    setenv("HOME", pattern.c_str(), 1);
    setenv("USERPROFILE", pattern.c_str(), 1);
    setenv("TMP", pattern.c_str(), 1);
    setenv(kTraceFileVariable, "/dev/null", 0);
    // Detail-0 lines are formatted too, so their arguments are exercised.
    setenv("KEL_TRACELEVEL", "0", 0);
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) savedEnvironment()[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    SdkHal_installTraceCallbacks();
    dbg_Init(kTraceFileVariable, 1, 0, kTraceLineLength);
    SdkHal_installErrorHook();
}

const std::string& homeFolder() { return home(); }

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    return writeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void clearHomeFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

void restoreEnvironment() {
    std::vector<std::string> added;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr) continue;
        const std::string name(*e, static_cast<std::size_t>(eq - *e));
        if (savedEnvironment().count(name) == 0) added.push_back(name);
    }
    for (const std::string& name : added) unsetenv(name.c_str());
    for (const auto& [name, value] : savedEnvironment()) {
        const char* now = std::getenv(name.c_str());
        if (now == nullptr || value != now) setenv(name.c_str(), value.c_str(), 1);
    }
}

std::vector<std::uint8_t> InputCursor::bytes(std::size_t n) {
    const std::size_t take = n < remaining() ? n : remaining();
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + take);
    pos_ += take;
    return out;
}

std::string InputCursor::textUntil(char end) {
    std::string out;
    while (pos_ < size_) {
        const char c = static_cast<char>(data_[pos_++]);
        if (c == end) break;
        out.push_back(c);
    }
    return out;
}

std::vector<std::uint8_t> InputCursor::rest() { return bytes(remaining()); }

}  // namespace kel::fuzz
