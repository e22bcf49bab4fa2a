// Reading the trace framework from a test: the history ring's lines, newest
// first, a search for a text in them, and the error lines and assertions the
// SDK platform glue has counted. Header only; the test program links the
// engine.
#pragma once

#include <string>
#include <vector>

#include "engine/runtime/trace.h"

namespace kel::test {

// Every line of the history ring, newest first, each with its "age " prefix
// and final '\n'.
inline std::vector<std::string> historyLines() {
    std::vector<std::string> lines;
    int cursor = -1;
    char buf[400];
    while (int n = dbg_GetHistoryLine(&cursor, sizeof buf, buf))
        lines.emplace_back(buf, static_cast<std::size_t>(n));
    return lines;
}

// True when a line of the history ring contains text.
inline bool historyContains(const std::string& text) {
    for (const std::string& line : historyLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Error lines and assertions counted by the SDK platform glue.
inline int errorLineCount() {
    int errors = 0;
    SdkHal_getErrorCounts(&errors, nullptr);
    return errors;
}
inline int assertionCount() {
    int asserts = 0;
    SdkHal_getErrorCounts(nullptr, &asserts);
    return asserts;
}

// Lines traced after construction, newest first: the constructor writes a
// marker line (level 4, module "test", shown even when level 4 is masked) and
// lines() returns the newer lines of the ring.
class TraceCapture {
public:
    TraceCapture() : marker_("trace capture " + std::to_string(++counter())) {
        const unsigned mask = g_dbgLevelMask;
        g_dbgLevelMask |= KEL_LEVEL_DETAIL0;
        dbg_Trace(KEL_LEVEL_DETAIL0, "test", "test", "TraceCapture", __FILE__, __LINE__, "%s",
                  marker_.c_str());
        g_dbgLevelMask = mask;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> newer;
        for (const std::string& line : historyLines()) {
            if (line.find(marker_ + "\n") != std::string::npos) return newer;
            newer.push_back(line);
        }
        return newer;  // the marker left the ring
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string marker_;
};

}  // namespace kel::test
