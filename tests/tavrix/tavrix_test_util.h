// Helpers shared by the station-finder tests: the python3 interpreter and the
// repository root that the helper scripts are run with, and hex text of bytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kel::test {

// Debian's interpreter carries the python3-* packages the scripts use.
inline std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Repository root (KEL_SOURCE_DIR, else the working directory).
inline std::string sourceDir() {
    const char* dir = std::getenv("KEL_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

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

}  // namespace kel::test
