// CMR observables frames packed by the python3 encoder
// (reference/cmr_encode_rinex.py) from the epochs of the real RINEX file
// ac660270.18o.Z, with the GLONASS channels of p1462100.18g, the header's
// position and, per signal slot, the file's code and phase, the whole
// cycles the encoder took out of the phase and the SNR and slip fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace cmrtest {

struct EncodedSignal {
    int svid = 0;
    int signalType = 0;
    double code = NAN;   // m, the file's; NaN when not packed
    double phase = NAN;  // cycles, the file's; NaN when not packed
    long cyclesTakenOut = 0;
    int snrField = 0;
    int slips = 0;
};

struct EncodedFrame {
    std::vector<std::uint8_t> bytes;
    std::vector<EncodedSignal> signals;
};

struct EncodedEpoch {
    double gpsSeconds = 0;  // s since the GPS epoch
    std::vector<EncodedFrame> frames;
};

struct EncodedFile {
    double position[4] = {};           // header X, Y, Z and antenna height, m
    std::map<int, int> channels;       // GLONASS slot -> channel
    std::vector<EncodedEpoch> epochs;  // empty when the encoder could not run
};

inline constexpr int kEncodedStation = 5;

// The encoder's output for the first `epochs` epochs (all when 0).
inline EncodedFile encodedAc66(int epochs = 0) {
    std::string args = kel::test::sharedData("rinex/ac660270.18o.Z") + " --nav " +
                       kel::test::sharedData("rinex/p1462100.18g");
    if (epochs > 0) args += " --epochs " + std::to_string(epochs);
    bool ok = false;
    const std::string text =
        kel::test::runPython("tests/corrections/reference/cmr_encode_rinex.py", args, &ok);
    EncodedFile out;
    if (!ok) return out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "POSITION") {
            in >> out.position[0] >> out.position[1] >> out.position[2] >> out.position[3];
        } else if (word == "CHANNEL") {
            int slot = 0, channel = 0;
            in >> slot >> channel;
            out.channels[slot] = channel;
        } else if (word == "EPOCH") {
            out.epochs.emplace_back();
            in >> out.epochs.back().gpsSeconds;
        } else if (word.rfind("FRAME=", 0) == 0 && !out.epochs.empty()) {
            EncodedFrame f;
            for (std::size_t i = 6; i + 1 < word.size(); i += 2)
                f.bytes.push_back(static_cast<std::uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
            out.epochs.back().frames.push_back(f);
        } else if (word == "SIG" && !out.epochs.empty() && !out.epochs.back().frames.empty()) {
            EncodedSignal s;
            std::string code, phase;
            in >> s.svid >> s.signalType >> code >> phase >> s.cyclesTakenOut >> s.snrField >> s.slips;
            s.code = code == "nan" ? NAN : std::stod(code);
            s.phase = phase == "nan" ? NAN : std::stod(phase);
            out.epochs.back().frames.back().signals.push_back(s);
        }
    }
    return out;
}

}  // namespace cmrtest
