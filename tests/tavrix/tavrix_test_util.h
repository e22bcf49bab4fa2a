// Helpers shared by the station-finder tests: the python3 runner (python()
// and sourceDir() of tests/support/python_runner.h), hex text of bytes and
// the demo script's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/python_runner.h"
#include "tests/tavrix/program_run.h"

namespace kel::test {

// Lower-case hex digits of the bytes.
inline std::string toHex(const std::uint8_t* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string toHex(const std::vector<std::uint8_t>& v) { return toHex(v.data(), v.size()); }

// Runs scripts/demo.sh on this build with a fresh HOME, writing into the
// folder out; the script's result (its exit status checked by the caller).
inline ProgramResult runDemoScript(const std::string& out) {
    TempDir home;
    ProgramEnv env;
    env.set("HOME", home.path()).set("USERPROFILE", home.path()).set("TMP", home.path());
    return runProgram({"/bin/bash", sourceDir() + "/scripts/demo.sh", buildDir(), out}, env);
}

}  // namespace kel::test
