// Running the python3 reference programs of the tests: the interpreter, the
// repository root the scripts are found under, the standard output of one
// run, and that output as rows of numbers.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace kel::test {

// Debian's interpreter carries the python3-* packages the scripts use.
inline std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Standard output of `python3 <root>/<script> <arguments>`; *ok tells whether
// the program ran and exited with status 0.
inline std::string runPython(const std::string& script, const std::string& arguments, bool* ok) {
    const std::string command = python() + " " + sourceDir() + "/" + script + " " + arguments;
    std::string out;
    *ok = false;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *ok = pclose(pipe) == 0;
    return out;
}

// Whitespace-separated numbers of each non-empty line (C locale); lines
// beginning with '#' are comments.
inline std::vector<std::vector<double>> parseNumberRows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::vector<double> row;
        const char* p = line.data();
        const char* end = p + line.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
            if (p == end) break;
            double v = 0;
            const auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc()) return {};  // not a number: no rows
            row.push_back(v);
            p = r.ptr;
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// Rows of numbers printed by `python3 <root>/<script> <arguments>`; empty
// when the program fails.
inline std::vector<std::vector<double>> runPythonRows(const std::string& script,
                                                      const std::string& arguments) {
    bool ok = false;
    const std::string out = runPython(script, arguments, &ok);
    return ok ? parseNumberRows(out) : std::vector<std::vector<double>>{};
}

}  // namespace kel::test
