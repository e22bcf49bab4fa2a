// Running the independent references of the RINEX input tests: outside
// tools (compress, gzip) and the python3 scripts in tests/rinex/reference.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace kel::test {

struct CommandResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, -1 when the command did not exit normally
};

// Runs a shell command; standard error goes through a file in dir.
inline CommandResult runCommand(const TempDir& dir, const std::string& command) {
    CommandResult result;
    const std::string errPath = dir.file("command_stderr.txt");
    std::FILE* pipe = popen((command + " 2>'" + errPath + "'").c_str(), "r");
    if (pipe == nullptr) return result;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readFile(errPath);
    return result;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Debian's interpreter (python3 scripts use the standard library only).
inline std::string python3() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A script of tests/rinex/reference, from the repository root.
inline std::string referenceScript(const std::string& name) {
    return sourceDir() + "/tests/rinex/reference/" + name;
}

// ncompress's compress (scripts/install-deps.sh installs it).
inline bool haveCompress() { return std::system("compress -V >/dev/null 2>&1") == 0; }

}  // namespace kel::test
