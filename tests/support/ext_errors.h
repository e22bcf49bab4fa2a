// Reading the engine's external-error buffers from a test. Header only; the
// test program links the engine.
#pragma once

#include <cstring>
#include <vector>

#include "engine/runtime/trace.h"

namespace kel::test {

// Entries of an external-error category, newest first.
inline std::vector<ExtErrorEntry> extErrors(int category) {
    std::vector<ExtErrorEntry> out;
    if (ExtError_isEmpty(category)) return out;
    int cursor = 0;
    ExtErrorEntry e{};
    ExtError_dumpNextError(category, &cursor, nullptr);
    for (int i = 0; i < 10; ++i) {
        std::memset(&e, 0, sizeof e);
        ExtError_dumpNextError(category, &cursor, &e);
        if (e.code == 0) break;
        out.push_back(e);
    }
    return out;
}

}  // namespace kel::test
