// Time span of the blocks of a Qbn file, read with the engine's block
// reader. Plain C++: the engine's headers stay out of Qt's translation
// units (Qt's keyword macros clash with their names).
#pragma once

#include <cstdint>

struct QbnFileSpan {
    bool ok;               // a span was found, the file was read to its end and not cancelled
    std::int64_t firstMs;  // earliest block time, ms since 1970-01-01 (GPS time labelled as UTC)
    std::int64_t lastMs;   // latest block time, likewise
};

// Span of the measurement blocks (onlyMeasurements) or of every block,
// skipping blocks whose week or time of week is not available. cancel may be
// null; a non-zero byte (set by another thread) stops the scan.
QbnFileSpan QbnFile_timeSpan(const char* path, bool onlyMeasurements, const std::uint8_t* cancel);
