// The python3 reader of GPS navigation frames written from the IS-GPS-200
// bit tables (reference/gps_nav_frames.py), run on the frames of the tests'
// own writers, so that the writers are checked apart from the decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/navdecode/gps_frame_writers.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace navtest {

using FrameFields = std::map<std::string, std::int64_t>;

// " w1 ... w10" of an LNAV subframe, as the reader takes it.
inline std::string hexWords(const LnavSubframe& s) {
    std::string out;
    char buffer[16];
    for (std::uint32_t w : s.words) {
        std::snprintf(buffer, sizeof buffer, " %08X", w);
        out += buffer;
    }
    return out;
}

// "cnav <hex>" of a CNAV message.
inline std::string cnavLine(const CnavMessage& m) {
    std::string out = "cnav ";
    char buffer[4];
    for (std::uint8_t b : m.bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        out += buffer;
    }
    return out + "\n";
}

// The fields the reader finds in each frame of `input` (its input lines);
// empty when the reader could not run.
inline std::vector<FrameFields> readFramesBack(const std::string& input) {
    kel::test::TempDir dir;
    const std::string path = dir.file("frames.txt");
    std::ofstream(path) << input;
    bool ok = false;
    const std::string text = kel::test::runPython("tests/navdecode/reference/gps_nav_frames.py", path, &ok);
    if (!ok) return {};
    std::vector<FrameFields> frames(1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "--") {
            frames.emplace_back();
            continue;
        }
        const auto eq = line.find('=');
        frames.back()[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
    }
    frames.pop_back();
    return frames;
}

}  // namespace navtest
