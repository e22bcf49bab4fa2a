// Checksum fixing for the Qbn targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/qbn/qbn_block.h"

namespace kel::fuzz {

// Rewrites the CRC of every "$@" candidate whose Length fits the bytes, last
// first, so a block inside another one is fixed before its container. With
// flagOffset > 0, the byte at that block offset (when inside the block) is
// set to 1 first: the receiver's parity flag of a raw navigation page.
inline void fixQbnCrcs(std::vector<std::uint8_t>& bytes, std::size_t flagOffset = 0) {
    for (std::size_t i = bytes.size(); i-- > 0;) {
        if (i + QBN_HEADER_SIZE > bytes.size() || bytes[i] != QBN_SYNC_CHAR1 ||
            bytes[i + 1] != QBN_SYNC_CHAR2)
            continue;
        const std::uint32_t length = QbnBlock_getLength(&bytes[i]);
        if (length < QBN_MIN_BLOCK_LENGTH || i + length > bytes.size()) continue;
        if (flagOffset > 0 && flagOffset < length) bytes[i + flagOffset] = 1;
        const std::uint16_t crc = QbnBlock_computeCRC(&bytes[i + QBN_OFFSET_ID], length - QBN_OFFSET_ID);
        bytes[i + QBN_OFFSET_CRC] = static_cast<std::uint8_t>(crc);
        bytes[i + QBN_OFFSET_CRC + 1] = static_cast<std::uint8_t>(crc >> 8);
    }
}

// Runs decode on a copy of the input as it is, then on the same copy with
// every CRC fixed (and the flag byte set) by fixQbnCrcs.
template <class Decode>
void decodeAsIsAndFixed(const std::uint8_t* data, std::size_t size, Decode decode,
                        std::size_t flagOffset = 0) {
    std::vector<std::uint8_t> bytes(data, data + size);
    decode(bytes);
    fixQbnCrcs(bytes, flagOffset);
    decode(bytes);
}

}  // namespace kel::fuzz
