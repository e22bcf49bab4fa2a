// Time span of a Qbn file: a block time is 1980-01-06 00:00:00 + week x
// 604800 s + TOW, counted here in ms since 1970 with no leap seconds.
#include "outside/vtoqt_quillet/qbn_file_span.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_catalogue.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/runtime/gnss_time.h"

namespace {

// Reads a file block by block, turns the week and time of week of the wanted blocks into Unix
// milliseconds and keeps the smallest and largest. The span counts only if the reader ran out of
// blocks without a cancel.
constexpr std::int64_t kGpsEpochMs = GnssTime::kGpsEpochUnixSeconds * 1000;

bool isCancelled(const std::uint8_t* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

}  // namespace

QbnFileSpan QbnFile_timeSpan(const char* path, bool onlyMeasurements, const std::uint8_t* cancel) {
    QbnFileSpan span{false, 0, 0};
    QbnReader reader{};
    if (path == nullptr || *path == '\0' || QbnRead_open(path, &reader) != 0) return span;
    std::vector<std::uint8_t> block(QBN_MAX_BLOCK_LENGTH);
    bool found = false;
    std::int32_t code = 0;
    while ((code = QbnRead_nextBlock(&reader, block.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0, cancel)) == 0) {
        if (onlyMeasurements && !QbnBlock_isMeasurement(QbnBlock_getId(block.data()))) continue;
        const std::uint32_t tow = QbnBlock_getTow(block.data());
        const std::uint16_t week = QbnBlock_getWnc(block.data());
        if (week == QBN_WNC_NOT_AVAILABLE || tow >= GnssTime::kMillisecondsPerWeek) continue;
        // The week is widened first because the product outgrows 32 bits: week 2000 alone gives
        // 1,209,600,000,000 ms.
        const std::int64_t ms = kGpsEpochMs + std::int64_t{week} * GnssTime::kMillisecondsPerWeek + tow;
        // Blocks may be out of time order, so both ends are compared for each one.
        span.firstMs = found ? std::min(span.firstMs, ms) : ms;
        span.lastMs = found ? std::max(span.lastMs, ms) : ms;
        found = true;
    }
    std::fclose(reader.file);
    // A read that broke off may already have found times, so found alone is not enough.
    span.ok = found && code == QBN_NEXT_NOT_FOUND && !isCancelled(cancel);
    return span;
}
