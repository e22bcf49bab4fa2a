// A reference-station stream packed by the python3 encoder
// (reference/rtcm3_encode_rinex.py --station --only ... --observations) from
// a real RINEX observation file: the station frames of its header, then per
// epoch the file's observations and the frames, each with the integers it
// packed and the whole cycles taken out of its phases.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/corrections/rtcm3_encoded_epochs.h"

namespace rtcm3test {

struct StreamFrame {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::int64_t> packed;
    std::map<std::pair<std::string, int>, int> cycles;  // (satellite, signal type) -> whole cycles taken out
};

// One observed cell of the file: pseudorange (m), phase (cycles), strength
// (dB-Hz), NaN when absent.
struct ObservedCell {
    std::string satellite;  // "G05", "R12", "E11"
    int signalType = 0;
    double code = NAN;
    double phase = NAN;
    double strength = NAN;
    int lli = 0;
};

struct StreamEpoch {
    double time = 0.0;  // GPS s
    std::vector<ObservedCell> cells;
    std::vector<StreamFrame> frames;
};

struct StationStream {
    std::map<int, int> glonassChannels;  // slot -> frequency channel
    std::vector<StreamFrame> station;    // 1013, 1005-1008, 1033
    std::vector<StreamEpoch> epochs;
};

inline double numberOrNan(const std::string& word) { return word == "nan" ? NAN : std::stod(word); }

// The encoder's stream for its arguments ("@rinex/..." names a shared-data
// file); no epochs when it could not run.
inline StationStream stationStream(const std::string& arguments) {
    bool ok = false;
    const std::string text = encoderOutput(arguments, &ok);
    StationStream out;
    if (!ok) return out;
    std::istringstream lines(text);
    std::string line;
    std::vector<StreamFrame>* frames = &out.station;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string tag;
        if (line.rfind("# CHANNEL R", 0) == 0) {
            out.glonassChannels[std::stoi(line.substr(11, 2))] = std::stoi(line.substr(14));
        } else if (line.rfind("# EPOCH ", 0) == 0) {
            out.epochs.emplace_back();
            out.epochs.back().time = std::stod(line.substr(8));
            frames = &out.epochs.back().frames;
        } else if (line.rfind("# OBS ", 0) == 0) {
            ObservedCell c;
            std::string hash, obs, code, phase, strength;
            in >> hash >> obs >> c.satellite >> c.signalType >> code >> phase >> strength >> c.lli;
            c.code = numberOrNan(code);
            c.phase = numberOrNan(phase);
            c.strength = numberOrNan(strength);
            out.epochs.back().cells.push_back(c);
        } else if (line.rfind("# CYCLES ", 0) == 0) {
            std::string hash, word, satellite;
            int type = 0;
            int k = 0;
            in >> hash >> word >> satellite >> type >> k;
            frames->back().cycles[{satellite, type}] = k;
        } else if (line.rfind("FRAME=", 0) == 0) {
            frames->emplace_back();
            for (std::size_t i = 6; i + 1 < line.size(); i += 2)
                frames->back().bytes.push_back(
                    static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        } else if (line != "--" && !frames->empty()) {
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                frames->back().packed[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
        }
    }
    return out;
}

// The whole cycles taken out of a cell's phase by any frame of an epoch.
inline int cyclesTakenOut(const StreamEpoch& epoch, const std::string& satellite, int signalType) {
    for (const StreamFrame& f : epoch.frames) {
        const auto it = f.cycles.find({satellite, signalType});
        if (it != f.cycles.end()) return it->second;
    }
    return 0;
}

}  // namespace rtcm3test
