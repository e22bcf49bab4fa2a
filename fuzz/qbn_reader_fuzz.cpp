// Qbn file reading as the streams read it: every block QbnRead_nextBlock finds
// goes, in a buffer of exactly its Length, to QbnRead_addMeasBlock of the
// reader (which peeks at the file) and of a collector without a file; the
// last epoch is finished at the end. Both collectors start every input from
// their initial state. The input runs twice: as it is, and with
// the CRC of every block candidate made valid so the checks behind it are
// reached.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/qbn/meas_collector.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/qbn_fuzz_blocks.h"

namespace {

constexpr std::uint32_t kDecodeFlags = MEAS_DECODE_COMPACT | MEAS_DECODE_MEAS_EPOCH;

// Both readers live as long as the process: a collector reset to its start
// keeps the storage of its blocks (1.6 MB), which would otherwise be
// allocated afresh for every input.
QbnReader g_reader;
QbnReader g_collectorOnly;

void readAll(std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    QbnReader& reader = g_reader;
    QbnReader& collectorOnly = g_collectorOnly;
    QbnMeasCollector_reset(&reader.collector);
    QbnMeasCollector_reset(&collectorOnly.collector);
    reader.file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (reader.file == nullptr) return;

    static std::vector<std::uint8_t> buffer(QBN_MAX_BLOCK_LENGTH + 1);
    static const auto record = std::make_unique<MeasEpochRecord>();
    while (QbnRead_nextBlockNoCancel(&reader, buffer.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0) == 0) {
        const std::vector<std::uint8_t> block(buffer.begin(),
                                              buffer.begin() + QbnBlock_getLength(buffer.data()));
        QbnRead_addMeasBlock(&reader, block.data(), record.get(), kDecodeFlags);
        QbnRead_addMeasBlock(&collectorOnly, block.data(), record.get(), kDecodeFlags);
    }
    QbnRead_finishEpoch(&reader, record.get(), kDecodeFlags);
    QbnRead_finishEpoch(&collectorOnly, record.get(), kDecodeFlags);
    std::fclose(reader.file);
    reader.file = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::decodeAsIsAndFixed(data, size, readAll);
    return 0;
}
