// Navigation blocks as the stream merge feeds them: a fresh decoding-driver
// state per input (both modes), then every block QbnRead_nextBlock finds in
// the input, in a buffer of exactly its Length, through
// PPECompute_handleNavBlock. The input runs twice: as it is, and with the
// CRC of every block candidate made valid and the receiver's parity flag of
// every raw page set, so the page decoders behind both checks are reached.
// The block feed passes only SBAS messages of types 9 and 17 on; every
// GEORawL1 block also goes straight through PPECompute_decodeNavMessage, so
// the SBAS decoder and the DO-229 store see every message type.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/qbn_block.h"
#include "engine/qbn/qbn_block_numbers.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/runtime/gnss_defs.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/qbn_fuzz_blocks.h"

namespace {

void decodeAll(std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    QbnReader reader;
    QbnRead_open(nullptr, &reader);
    reader.file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (reader.file == nullptr) return;
    PPEComputeState* state = nullptr;
    const std::uint32_t mode = kPPEComputeModeRawFrames | kPPEComputeModeDecodedEphemerides;
    if (PPECompute_InitQBNBlockProcessing(UNKNOWN_VALUE, UNKNOWN_VALUE, mode, &state) == kPPEComputeSuccess) {
        static std::vector<std::uint8_t> buffer(QBN_MAX_BLOCK_LENGTH + 1);
        while (QbnRead_nextBlockNoCancel(&reader, buffer.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0) == 0) {
            const std::vector<std::uint8_t> block(buffer.begin(),
                                                  buffer.begin() + QbnBlock_getLength(buffer.data()));
            PPECompute_handleNavBlock(block.data(), state);
            if (QbnBlock_getNumber(block.data()) == QbnBlockNumber::GEORawL1)
                PPECompute_decodeNavMessage(PPECompute_getEngine(state), block.data(), state->tow,
                                            state->week, state->leapSeconds, nullptr, nullptr, nullptr);
        }
    }
    PPECompute_FreeQBNBlockProcessing(&state);
    std::fclose(reader.file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::decodeAsIsAndFixed(data, size, decodeAll,
                                  QbnNavLayout::kHeaderSize + QbnNavLayout::RawPage::kCrcPassed);
    return 0;
}
