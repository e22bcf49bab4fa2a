// The common checks of RTCM 3 frames: each sample frame decodes to the bits
// of its whole frame, with the bits in its header, its fields as the writer
// wrote them and as the python3 reader reads them; each frame of a capture
// decodes to its whole length, as many bits and its fields as the python3
// reader reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_network_writers.h"
#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_samples.h"

namespace rtcm3test {

// `more` adds the checks of one test to each decoded sample.
inline void expectSamplesDecodeAsWritten(const std::vector<Sample>& all,
                                         const std::function<void(const Sample&, const Decoded&)>& more) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const Sample& s : all) frames.push_back(s.frame.bytes);
    const auto back = readBack(frames);
    ASSERT_EQ(back.size(), all.size()) << "python3 reader did not run";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Frame& f = all[i].frame;
        const Decoded d = decode(f.bytes);
        ASSERT_EQ(d.result, 8 * f.length()) << all[i].name;
        EXPECT_EQ(d.record.header.consumedBits, static_cast<std::uint32_t>(d.result)) << all[i].name;
        if (more) more(all[i], d);
        const Fields decoded = recordFields(d.record);
        EXPECT_EQ(decoded, written(f)) << all[i].name;
        Fields read = back[i];
        EXPECT_EQ(read["BITS"], d.result) << all[i].name;
        read.erase("BITS");
        read.erase("CRC24Q");
        EXPECT_EQ(decoded, read) << all[i].name;
    }
}

// The writer frames of the later message groups: each decodes, over a buffer
// filled with 0xA5, to the bits of its whole frame with no father; `fields`
// gives its decoded fields, which `wire` narrows to what the writer wrote;
// the python3 reader reads the same fields, the same bits and the frame's CRC.
template <typename SampleT>
void expectWriterFramesDecodeAsRead(const std::vector<SampleT>& all,
                                    const std::function<Fields(const RTCM3_Record&)>& fields,
                                    const std::function<Fields(const Fields&)>& wire = nullptr) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const SampleT& s : all) frames.push_back(s.frame.bytes);
    const auto back = readBack(frames);
    ASSERT_EQ(back.size(), all.size()) << "python3 reader did not run";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Frame& f = all[i].frame;
        const Decoded d = decode(f.bytes, f.bytes.size(), nullptr, 0xA5);
        ASSERT_EQ(d.result, 8 * f.length()) << all[i].name;
        EXPECT_EQ(d.record.header.consumedBits, static_cast<std::uint32_t>(d.result)) << all[i].name;
        EXPECT_EQ(d.record.header.kelcg_father, nullptr) << all[i].name;
        const Fields decoded = fields(d.record);
        EXPECT_EQ(wire ? wire(decoded) : decoded, written(f)) << all[i].name;
        Fields read = back[i];
        const std::size_t n = f.bytes.size();
        EXPECT_EQ(read["BITS"], d.result) << all[i].name;
        EXPECT_EQ(read["CRC24Q"], f.bytes[n - 3] << 16 | f.bytes[n - 2] << 8 | f.bytes[n - 1]) << all[i].name;
        read.erase("BITS");
        read.erase("CRC24Q");
        EXPECT_EQ(decoded, read) << all[i].name;
    }
}

// Each field of `layout` with a bit position is written, starting at that bit.
inline void expectFieldsAtLayoutBits(const Frame& f, const Layout& layout, const std::string& what) {
    for (const Slot& s : layout) {
        if (s.bit == kNoBit) continue;
        bool found = false;
        for (const WrittenField& w : f.fields)
            if (w.name == s.name) {
                EXPECT_EQ(w.first, s.bit) << what << " " << s.name;
                found = true;
            }
        EXPECT_TRUE(found) << what << " " << s.name;
    }
}

// `fields` lists the decoded fields compared; `more` adds the checks of one
// test to each frame (its message number and the fields read).
inline void expectCaptureFramesReadAsPython(
    const std::vector<std::vector<std::uint8_t>>& frames,
    const std::function<Fields(const RTCM3_Record&)>& fields,
    const std::function<void(std::int64_t, const Fields&)>& more = nullptr) {
    const auto back = readBack(frames);
    ASSERT_EQ(back.size(), frames.size()) << "python3 reader did not run";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Decoded d = decode(frames[i]);
        const std::int64_t number = back[i].at("MESSAGE_NUMBER");
        ASSERT_EQ(d.result, static_cast<std::int32_t>(8 * frames[i].size())) << number;
        Fields read = back[i];
        EXPECT_EQ(read.at("BITS"), d.result) << number;
        read.erase("BITS");
        read.erase("CRC24Q");
        EXPECT_EQ(fields(d.record), read) << number;
        if (more) more(number, read);
    }
}

}  // namespace rtcm3test
