// The test-side RTCM 3 frames, checked apart from the codec: the CRC-24Q
// against its check value and against Debian's python3-crcmod, hand-worked
// frames, and every sample frame read back by the python3 reader typed from
// RTCM 10403.
#include "tests/corrections/rtcm3_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_samples.h"

namespace {

using namespace rtcm3test;

std::vector<std::uint8_t> fromHex(const std::string& h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(Rtcm3Frames, Crc24qCheckValue) {
    const std::string check = "123456789";
    EXPECT_EQ(crc24q(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCDE703u);
    EXPECT_EQ(crc24q(nullptr, 0), 0u);
}

// Frames worked out by hand from the RTCM 10403 layouts (CRC bytes from
// python3-crcmod).
TEST(Rtcm3Frames, HandWorkedFrames) {
    const struct {
        const char* what;
        Frame frame;
        const char* hex;
    } cases[] = {
        // The 1005 example of RTCM 10403.3 (section 4).
        {"1005 example", write1005(exampleArp()), "D300133ED7D30202980EDEEF34B4BD62AC0941986F33360B98"},
        // 4CE 000 | 1 000 1010 | FFFF (L1 C/A -1) | 0102 (L2 C/A 258): 64 bits, no padding.
        {"1230 mask 10", write1230(exampleBiases()), "D300084CE0008AFFFF0102F0C40F"},
        // 3F5 001 | E3A5 | 0A8C0 (17) 00011 (5) 00010010 | 3 x (12 + 1 + 16), 3 padding bits.
        {"1013 three announcements", write1013(exampleSystem()),
         "D300143F5001E3A554600C48FB4006486B000A4CE00320219AC9"},
        // 409 000 and six empty counters: a 9-byte body.
        {"1033 empty texts", write1033(Descriptors{}), "D300094090000000000000000116BE"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame.bytes, fromHex(c.hex)) << c.what;
}

// Frame sizes of RTCM 10403: 1005 a 19-byte body, 1006 21, 1033 with empty
// texts 9, 1013 with three announcements 157 bits padded to 20 bytes.
TEST(Rtcm3Frames, MessageSizes) {
    const struct {
        const char* what;
        Frame frame;
        unsigned bodyBits;
        std::size_t bits;
    } cases[] = {
        {"1005", write1005(exampleArp()), 152, 200},
        {"1006", write1006(exampleArp()), 168, 216},
        {"1033 empty", write1033(Descriptors{}), 72, 120},
        {"1013 three announcements", write1013(exampleSystem()), 157, 208},
        {"1230 mask 10", write1230(exampleBiases()), 64, 112},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.frame.bodyBits, c.bodyBits) << c.what;
        EXPECT_EQ(8 * c.frame.bytes.size(), c.bits) << c.what;
    }
}

// Every sample frame as the python3 reader reads it: the fields written,
// the CRC-24Q of python3-crcmod in the last three bytes, and the whole frame
// up to the CRC.
TEST(Rtcm3Frames, SamplesReadBackByTheReferenceReader) {
    const auto all = samples();
    std::vector<std::vector<std::uint8_t>> frames;
    for (const Sample& s : all) frames.push_back(s.frame.bytes);
    const auto back = readBack(frames);
    ASSERT_EQ(back.size(), all.size()) << "python3 reader did not run";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Frame& f = all[i].frame;
        Fields read = back[i];
        const std::size_t n = f.bytes.size();
        EXPECT_EQ(read["BITS"], static_cast<std::int64_t>(8 * n)) << all[i].name;
        EXPECT_EQ(read["CRC24Q"], crc24q(f.bytes.data(), n - 3)) << all[i].name;
        EXPECT_EQ(read["CRC24Q"], f.bytes[n - 3] << 16 | f.bytes[n - 2] << 8 | f.bytes[n - 1]) << all[i].name;
        read.erase("BITS");
        read.erase("CRC24Q");
        EXPECT_EQ(read, written(f)) << all[i].name;
    }
}

}  // namespace
