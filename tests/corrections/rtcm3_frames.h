// Test-side RTCM 3 frames, written apart from the codec: an MSB-first bit
// writer, the CRC-24Q of RTCM 10403 (section 4: generator 0x1864CFB,
// initial value 0, MSB first, no reflection or final XOR, over the preamble
// through the padding) and the transport frame (preamble 0xD3, 6 reserved
// bits, 10-bit message length in bytes, body, zero padding to a byte
// boundary, CRC). Every field written is recorded with its bit span and the
// code a decoder gives for a frame cut inside it, as the message's code
// table lists them, for the truncation driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtcm3test {

// CRC-24Q of n bytes.
inline std::uint32_t crc24q(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 16;
        for (int b = 0; b < 8; ++b) {
            crc <<= 1;
            if ((crc & 0x1000000u) != 0) crc ^= 0x1864CFBu;
        }
    }
    return crc & 0xFFFFFFu;
}

// Bits appended most significant bit first, bit 0 = the top bit of byte 0.
class BitWriter {
public:
    // The low `width` bits of value (two's complement for a negative value).
    BitWriter& put(unsigned width, std::int64_t value) {
        for (unsigned i = width; i-- > 0;) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if (((static_cast<std::uint64_t>(value) >> i) & 1u) != 0)
                bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
            ++bits_;
        }
        return *this;
    }
    unsigned bits() const { return bits_; }
    // The bytes, the last one padded with zero bits.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    unsigned bits_ = 0;
};

// One field of a written frame: frame bits [first, first + width), the raw
// value, and the code of a frame that ends inside it.
struct WrittenField {
    std::string name;
    unsigned first;
    unsigned width;
    std::int64_t value;
    std::int32_t code;
};

struct Frame {
    std::vector<std::uint8_t> bytes;
    std::vector<WrittenField> fields;  // wire order, header first; padding and CRC last
    unsigned bodyBits = 0;             // message bits after the 24-bit header, before the padding

    std::int32_t length() const { return static_cast<std::int32_t>(bytes.size()); }
    // The frame with its last CRC byte changed.
    Frame withBadCrc() const {
        Frame f = *this;
        f.bytes.back() ^= 0x5A;
        return f;
    }
};

// Builds one frame: the header fields take the first three codes of the
// message's table (PREAMBLE, RESERVED, MESSAGE_LENGTH), the body fields
// their own; the padding and the CRC bytes take the CRC code.
class FrameWriter {
public:
    explicit FrameWriter(std::int32_t preambleCode) : preambleCode_(preambleCode) {}

    FrameWriter& field(const std::string& name, unsigned width, std::int64_t value, std::int32_t code) {
        fields_.push_back({name, 24 + body_.bits(), width, value, code});
        body_.put(width, value);
        return *this;
    }

    Frame finish(std::int32_t crcCode) const {
        Frame f;
        f.bodyBits = body_.bits();
        const unsigned bodyBytes = (body_.bits() + 7) / 8;
        BitWriter all;
        all.put(8, 0xD3).put(6, 0).put(10, bodyBytes);
        for (std::uint8_t b : body_.bytes()) all.put(8, b);
        f.bytes = all.bytes();
        const std::uint32_t crc = crc24q(f.bytes.data(), f.bytes.size());
        f.bytes.push_back(static_cast<std::uint8_t>(crc >> 16));
        f.bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        f.bytes.push_back(static_cast<std::uint8_t>(crc));
        f.fields = {{"PREAMBLE", 0, 8, 0xD3, preambleCode_},
                    {"RESERVED", 8, 6, 0, preambleCode_ - 1},
                    {"MESSAGE_LENGTH", 14, 10, bodyBytes, preambleCode_ - 2}};
        f.fields.insert(f.fields.end(), fields_.begin(), fields_.end());
        const unsigned padding = 8 * bodyBytes - body_.bits();
        if (padding != 0) f.fields.push_back({"padding", 24 + body_.bits(), padding, 0, crcCode});
        for (unsigned i = 0; i < 3; ++i)
            f.fields.push_back({"CRC[" + std::to_string(i) + "]", 24 + 8 * bodyBytes + 8 * i, 8,
                                f.bytes[3 + bodyBytes + i], crcCode});
        return f;
    }

private:
    std::int32_t preambleCode_;
    BitWriter body_;
    std::vector<WrittenField> fields_;
};

}  // namespace rtcm3test
