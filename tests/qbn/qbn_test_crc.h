// Block CRC of the Qbn tests, written out bit by bit from the definition of
// CRC-16/XMODEM (polynomial 0x1021, initial value 0, most significant bit
// first, no final XOR) and independent of the engine's table-driven one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qbn_test {

inline std::uint16_t referenceCrc(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// CRC of `count` bytes of `bytes` from offset `from`.
inline std::uint16_t referenceCrc(const std::string& bytes, std::size_t from, std::size_t count) {
    return referenceCrc(reinterpret_cast<const std::uint8_t*>(bytes.data()) + from, count);
}

}  // namespace qbn_test
