/*
 * Gives tests scratch folders, a temporary user environment, and fixture paths with whole-file
 * byte access. ScopedUserEnv builds on TempDir: its folder exists before the variables point
 * there, and they are restored before it is removed. The environment is process-wide, so
 * overlapping guards must end in reverse order.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kel::test {

namespace {

// Reads TMPDIR, which ScopedUserEnv leaves alone, so a TempDir made under such a guard does not
// land inside the guard's folder.
std::string systemTempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp) ? tmp : "/tmp";
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = systemTempRoot() + "/kel_test_XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

ScopedUserEnv::ScopedUserEnv() : saved_{{"HOME", false, {}}, {"USERPROFILE", false, {}}, {"TMP", false, {}}} {
    for (Saved& s : saved_) {
        const char* v = std::getenv(s.name);
        // Unset and empty are kept apart, so the destructor can unset rather than assign "".
        s.wasSet = v != nullptr;
        if (v) s.value = v;
    }
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("USERPROFILE", dir_.path().c_str(), 1);
    setenv("TMP", dir_.path().c_str(), 1);
}

ScopedUserEnv::~ScopedUserEnv() {
    for (const Saved& s : saved_) {
        if (s.wasSet)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

std::string sourceDir() {
    const char* root = std::getenv("KEL_SOURCE_DIR");
    return (root != nullptr && *root != '\0') ? std::string(root) : std::string(KEL_CONFIGURED_SOURCE_DIR);
}

std::string sharedData(const std::string& relative) { return sourceDir() + "/../shared/data/" + relative; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace kel::test
