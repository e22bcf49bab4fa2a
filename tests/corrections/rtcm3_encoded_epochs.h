// Frames packed by the python3 encoder (reference/rtcm3_encode_rinex.py)
// from epochs of the real RINEX observation files, with the integers it
// packed into each, by the names of the python3 reader.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace rtcm3test {

struct EncodedFrame {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::int64_t> packed;
    int cyclesTakenOut = 0;  // phases moved by whole cycles to fit their field
};

// The encoder's output for its arguments (shared-data files named relative
// to the shared folder, "@rinex/..."); *ok tells whether it ran.
inline std::string encoderOutput(const std::string& arguments, bool* ok) {
    std::string args;
    std::istringstream words(arguments);
    std::string w;
    while (words >> w) args += (w[0] == '@' ? kel::test::sharedData(w.substr(1)) : w) + " ";
    return kel::test::runPython("tests/corrections/reference/rtcm3_encode_rinex.py", args, ok);
}

// The encoder's frames for its arguments; empty when it could not run.
inline std::vector<EncodedFrame> encodedFrames(const std::string& arguments) {
    bool ok = false;
    const std::string text = encoderOutput(arguments, &ok);
    if (!ok) return {};
    std::vector<EncodedFrame> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("FRAME=", 0) == 0) {
            out.emplace_back();
            for (std::size_t i = 6; i + 1 < line.size(); i += 2)
                out.back().bytes.push_back(
                    static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        } else if (line.rfind("# CYCLES", 0) == 0) {
            ++out.back().cyclesTakenOut;
        } else if (line != "--" && !out.empty()) {
            const auto eq = line.find('=');
            out.back().packed[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
        }
    }
    return out;
}

// The example epochs: the files, the encoder's arguments and the message
// numbers they give.
struct EncodedSource {
    const char* what;
    const char* arguments;
};
inline const EncodedSource kEncodedSources[] = {
    {"ac66 GPS and GLONASS, channels from the GLONASS navigation file",
     "@rinex/ac660270.18o.Z --nav @rinex/p1462100.18g"},
    {"CEDA Galileo and GLONASS, every signal, channels from the header",
     "@rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz --start 09:34:15 --epochs 3"},
    {"demo3 GPS, GLONASS and its SBAS satellite", "@rinex/demo3.10o"},
    {"BeiDou and QZSS from made-up values", "--synthetic"},
};

}  // namespace rtcm3test
