// Test environment helpers: a fresh per-test folder used as HOME, USERPROFILE
// and TMP, and the paths of the shared real-data fixtures.
#pragma once

#include <string>

namespace kel::test {

// Creates a new empty folder under the system temporary folder and removes it
// (with its content) on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// A TempDir that also becomes HOME, USERPROFILE and TMP for the lifetime of
// the object (the previous values come back on destruction). Create it before
// the first engine call of a test: the engine reads these variables once.
class ScopedUserEnv {
public:
    ScopedUserEnv();
    ~ScopedUserEnv();
    ScopedUserEnv(const ScopedUserEnv&) = delete;
    ScopedUserEnv& operator=(const ScopedUserEnv&) = delete;

    const TempDir& dir() const { return dir_; }
    const std::string& home() const { return dir_.path(); }

private:
    TempDir dir_;
    struct Saved {
        const char* name;
        bool wasSet;
        std::string value;
    };
    Saved saved_[3];
};

// The repository root: KEL_SOURCE_DIR when set, else the folder the build was
// configured from, so tests and benchmarks find their files from any working
// folder.
std::string sourceDir();

// Path of a file of the shared real-data folder beside the repository root,
// e.g. sharedData("rinex/demo.10o").
std::string sharedData(const std::string& relative);

// Whole content of a file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes bytes to a file (replacing it); false on failure.
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace kel::test
