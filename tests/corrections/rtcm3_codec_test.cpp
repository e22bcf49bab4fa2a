// RTCM 3 codec: the station messages decoded from the test writers' frames
// and the real capture, compared field by field with what was written and
// with the python3 reader typed from RTCM 10403; dispatch, enable bits,
// cuts at every length, the decoder state and the names of the codes.
#include "engine/corrections/rtcm3_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_sample_check.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/corrections/rtcm3_truncation.h"
#include "tests/support/test_env.h"

namespace {

using namespace rtcm3test;
using Bytes = std::vector<std::uint8_t>;

// Record kinds of the catalogue (Part of the decoder).
constexpr std::uint32_t kKind1005 = 15, kKind1006 = 16, kKind1007 = 17, kKind1008 = 18, kKind1029 = 29,
                        kKind1033 = 32, kKind1230 = 37, kKind1013 = 44;

// The bytes of a state.
Bytes bytesOf(const RTCM3State& s) {
    Bytes out(sizeof s);
    std::memcpy(out.data(), &s, sizeof s);
    return out;
}

// A frame of `bytes` bytes whose message number is `number` (the rest zero).
Bytes numbered(unsigned number, std::size_t bytes) {
    BitWriter w;
    w.put(8, 0xD3).put(6, 0).put(10, bytes > 6 ? bytes - 6 : 0).put(12, number);
    Bytes out = w.bytes();
    out.resize(bytes, 0);
    return out;
}

// Every sample decodes to the bits of its whole frame, each field as written
// and as the python3 reader reads it.
TEST(Rtcm3Decode, SamplesDecodeToTheWrittenIntegers) {
    expectSamplesDecodeAsWritten(samples(), [](const Sample& s, const Decoded& d) {
        EXPECT_EQ(d.record.header.kelcg_father, nullptr) << s.name;
    });
}

// The frames of the real capture of the types built here: each decodes to
// its whole length, every field as the python3 reader reads it.
TEST(Rtcm3Decode, RealCaptureFrames) {
    const std::set<unsigned> built = {1005, 1006, 1007, 1008, 1013, 1029, 1033, 1230};
    std::vector<Bytes> frames;
    for (const char* file : {"rtcm3/USCL00CHL0.rtcm3", "rtcm3/msg1230.rtcm3"}) {
        const auto kept = captureFrames(file, [&built](unsigned number) { return built.count(number) != 0; });
        ASSERT_FALSE(kept.empty()) << file;
        frames.insert(frames.end(), kept.begin(), kept.end());
    }
    ASSERT_EQ(frames.size(), 8u + 5u);  // one of each type in the capture, five 1230
    expectCaptureFramesReadAsPython(frames, recordFields);
}

// The edge cases of the decoder and of the station messages.
TEST(Rtcm3Decode, EdgeCases) {
    struct Case {
        const char* what;
        Bytes frame;
        std::int32_t result;
        std::function<void(const RTCM3_Record&)> check;
    };
    const Bytes f1005 = write1005(exampleArp()).bytes;
    Bytes badCrc = f1005;
    badCrc[24] ^= 0xFF;
    StationArp negative = exampleArp();
    negative.x = units(-4850729.7108, kArpResolution);
    Descriptors empty;
    empty.setupId = 77;
    Descriptors full;
    full.antenna = std::string(31, 'A');
    Descriptors tooLong;
    tooLong.antenna = std::string(32, 'A');
    TextMessage longText;
    longText.codeUnits.assign(255, 0xE2);
    const Case cases[] = {
        {"1005: 19-byte body", f1005, 200, nullptr},
        {"1006: 21-byte body", write1006(exampleArp()).bytes, 216, nullptr},
        {"a wrong CRC decodes, its bytes in the record", badCrc, 200,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1005.CRC[0], 0x36);
             EXPECT_EQ(r.mt1005.CRC[1], 0x0B);
             EXPECT_EQ(r.mt1005.CRC[2], 0x98 ^ 0xFF);
         }},
        {"negative ECEF X, 38-bit two's complement", write1005(negative).bytes, 200,
         [](const RTCM3_Record& r) { EXPECT_EQ(r.mt1005.ECEF_X, -48507297108); }},
        {"1005 cut to 10 bytes: ECEF_X", Bytes(f1005.begin(), f1005.begin() + 10), -115, nullptr},
        {"1007 without characters: the setup id follows the counter", write1007(empty).bytes, 88,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1007.ANTENNA_DESCRIPTOR[0], 0);
             EXPECT_EQ(r.mt1007.ANTENNA_SETUP_ID, 77);
         }},
        {"1007 with 31 characters: the 32nd byte 0", write1007(full).bytes, 8 * (3 + 36 + 3),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(std::string(r.mt1007.ANTENNA_DESCRIPTOR), std::string(31, 'A'));
             EXPECT_EQ(r.mt1007.ANTENNA_DESCRIPTOR[31], 0);
         }},
        {"1007 with 32 characters: INT_BUFFER_OVERFLOW", write1007(tooLong).bytes, -153, nullptr},
        {"1033 with empty texts: a 9-byte body", write1033(Descriptors{}).bytes, 120, nullptr},
        {"1013 with three announcements: 157 bits padded by 3", write1013(exampleSystem()).bytes, 208,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1013.NO_OF_ANNOUNCEMENTS, 3);
             EXPECT_EQ(r.mt1013.ANNOUNCEMENTS[2].MESSAGE_ID, 1230);
             EXPECT_EQ(r.mt1013.ANNOUNCEMENTS[2].header.kind, 5u);
             EXPECT_EQ(r.mt1013.ANNOUNCEMENTS[2].header.consumedBits, 29u);
         }},
        {"1029 with 255 code units: the whole array, no terminating zero", write1029(longText).bytes,
         8 * (3 + 9 + 255 + 3),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1029.UTF_8_CHARACTER_CODE_UNITS[0], 0xE2);
             EXPECT_EQ(r.mt1029.UTF_8_CHARACTER_CODE_UNITS[254], 0xE2);
         }},
        {"1230 mask 10: L1 C/A and L2 C/A only", write1230(exampleBiases()).bytes, 112,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.mt1230.GLONASS_L1_C_A_CODE_PHASE_BIAS, -1);
             EXPECT_EQ(r.mt1230.GLONASS_L2_C_A_CODE_PHASE_BIAS, 258);
             EXPECT_EQ(r.mt1230.GLONASS_L1_P_CODE_PHASE_BIAS, 0x5A5A);  // the buffer's bytes
             EXPECT_EQ(r.mt1230.GLONASS_L2_P_CODE_PHASE_BIAS, 0x5A5A);
         }},
        {"a 4-byte frame", Bytes(f1005.begin(), f1005.begin() + 4), -2084, nullptr},
        {"4089 of 6 bytes", numbered(4089, 6), -2084, nullptr},
        {"4089 sub-type 3", numbered(4089, 12), -2084, nullptr},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.frame, c.frame.size(), nullptr, 0x5A);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (d.result > 0) {
            Fields f = recordFields(d.record);
            EXPECT_EQ(f["PREAMBLE"], 0xD3) << c.what;
            EXPECT_EQ(f["CRC[0]"], c.frame[c.frame.size() - 3]) << c.what;
        }
        if (c.check) c.check(d.record);
    }
}

// Presets: what a record holds when its frame ends at once.
TEST(Rtcm3Decode, PresetsOfAnEmptyFrame) {
    alignas(8) RTCM3_MT1033 r;
    std::memset(&r, 0x5A, sizeof r);
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1033(nullptr, nullptr, 0, &offset, nullptr, 0, &r), -460);
    EXPECT_EQ(r.header.kind, kKind1033);
    EXPECT_EQ(r.PREAMBLE, 0xD3);
    EXPECT_EQ(r.RESERVED, 0);
    EXPECT_EQ(r.MESSAGE_LENGTH, 0);
    EXPECT_EQ(r.MESSAGE_NUMBER, 1033);
    for (std::uint8_t counter : {r.N, r.M, r.I, r.J, r.K}) EXPECT_EQ(counter, 0);
    for (const char* text : {r.ANTENNA_DESCRIPTOR, r.ANTENNA_SERIAL_NUMBER, r.RECEIVER_DESCRIPTOR,
                             r.RECEIVER_FIRMWARE_VERSION, r.RECEIVER_SERIAL_NUMBER}) {
        EXPECT_EQ(text[0], 0);
        EXPECT_EQ(text[1], 0x5A);
        EXPECT_EQ(text[31], 0);
    }
    alignas(8) RTCM3_MT1230 b;
    std::memset(&b, 0x5A, sizeof b);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1230(nullptr, nullptr, 0, &offset, nullptr, 0, &b), -633);
    EXPECT_EQ(b.RESERVED1, 0);
    EXPECT_EQ(b.GLONASS_CODE_PHASE_BIAS_INDICATOR, 0x5A);
}

// A size limit (no caller in the system passes one): more bits than the
// limit give the record's SIZE_UNDERFLOW code, else the cursor moves to it.
TEST(Rtcm3Decode, SizeLimit) {
    const Bytes f = write1005(exampleArp()).bytes;
    alignas(8) RTCM3_MT1005 r;
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1005(nullptr, f.data(), static_cast<std::uint16_t>(f.size()), &offset, nullptr,
                                 199, &r),
              -122);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1005(nullptr, f.data(), static_cast<std::uint16_t>(f.size()), &offset, nullptr,
                                 300, &r),
              300);
    EXPECT_EQ(offset, 300u);
}

// Each frame cut at every shorter length gives the code of the field the cut
// falls in.
TEST(Rtcm3Decode, CutsAtEveryLength) {
    for (const Sample& s : samples())
        for (const Cut& c : cutEverywhere(s.frame))
            EXPECT_EQ(c.result, c.expected) << s.name << " cut to " << c.length << " bytes";
}

TEST(Rtcm3Decode, DispatchAndEnableBits) {
    const struct {
        const char* what;
        Bytes frame;
        std::uint32_t kind;
        std::int32_t disabled;
    } types[] = {
        {"1005", write1005(exampleArp()).bytes, kKind1005, -2001},
        {"1006", write1006(exampleArp()).bytes, kKind1006, -2002},
        {"1007", write1007(exampleDescriptors()).bytes, kKind1007, -2003},
        {"1008", write1008(exampleDescriptors()).bytes, kKind1008, -2004},
        {"1029", write1029(exampleText()).bytes, kKind1029, -2013},
        {"1033", write1033(exampleDescriptors()).bytes, kKind1033, -2015},
        {"1230", write1230(exampleBiases()).bytes, kKind1230, -2020},
        {"1013", write1013(exampleSystem()).bytes, kKind1013, -2023},
    };
    for (const auto& cleared : types) {
        RTCM3State state;
        RTCM3_initState(&state);
        state.enable[(cleared.kind + 1) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (cleared.kind % 8)));
        for (const auto& t : types) {
            const Decoded d = decode(t.frame, &state);
            if (&t == &cleared)
                EXPECT_EQ(d.result, t.disabled) << t.what;
            else
                EXPECT_EQ(d.result, 8 * static_cast<std::int32_t>(t.frame.size()))
                    << t.what << " with " << cleared.what << " disabled";
            EXPECT_EQ(state.lastRejected, 0) << t.what;
        }
    }

    // Unsupported numbers leave their number; a frame under 5 bytes leaves 0.
    RTCM3State state;
    RTCM3_initState(&state);
    for (unsigned number : {1018u, 1028u, 1034u, 1043u, 1047u, 1070u, 1128u, 4089u}) {
        EXPECT_EQ(decode(numbered(number, 5), &state).result, -2084) << number;
        EXPECT_EQ(state.lastRejected, number);
    }
    EXPECT_EQ(decode(numbered(1005, 4), &state).result, -2084);
    EXPECT_EQ(state.lastRejected, 0);
    const Bytes f1005 = write1005(exampleArp()).bytes;
    EXPECT_EQ(decode(f1005, &state).result, 200);
    EXPECT_EQ(state.lastRejected, 0);
    // Only the low 16 bits of the length count.
    alignas(8) RTCM3_Record out;
    EXPECT_EQ(RTCM3_decode(nullptr, f1005.data(), 0x10000 + 10, &out), -115);
    EXPECT_EQ(RTCM3_decode(nullptr, f1005.data(), 0x10000 + 25, &out), 200);
}

TEST(Rtcm3State, Defaults) {
    RTCM3State state;
    std::memset(&state, 0xA5, sizeof state);
    EXPECT_EQ(RTCM3_initState(&state), &state);
    EXPECT_EQ(bytesOf(state), (Bytes{0x00, 0x00, 0xFF, 0x3F, 0xFE, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0x81, 0x00, 0x00}));
    // The sub-record kinds are clear, the message kinds set.
    for (std::uint32_t kind : {1u, 14u, 24u, 25u, 31u, 40u, 41u, 42u, 43u})
        EXPECT_FALSE(RTCM3_isEnabled(&state, kind));
    for (std::uint32_t kind : {15u, 23u, 37u, 38u, 39u, 44u, 96u, 104u})
        EXPECT_TRUE(RTCM3_isEnabled(&state, kind));
    EXPECT_FALSE(RTCM3_isEnabled(&state, 105));
    EXPECT_FALSE(RTCM3_isEnabled(nullptr, 15));
}

// The suffixes of every code of each record built here, typed from the code
// tables; kinds 6-9 name fields FIELD_1, FIELD_2, ...
struct NamedRange {
    std::int32_t first;
    const char* prefix;
    std::vector<std::string> suffixes;
};
std::vector<NamedRange> namedRanges() {
    const char* const header[] = {"PREAMBLE", "RESERVED", "MESSAGE_LENGTH", "MESSAGE_NUMBER",
                                  "REFERENCE_STATION_ID"};
    auto ext = [&](std::vector<const char*> fields, std::vector<const char*> tail) {
        std::vector<const char*> out(std::begin(header), std::end(header));
        out.insert(out.end(), fields.begin(), fields.end());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const std::vector<const char*> crc = {"CRC_EXT_BUFFER_OVERFLOW", "CRC_SIZE_UNDERFLOW", "INTERNAL",
                                          "CRC_CHECKSUM"};
    const std::vector<const char*> arp = {"ITRF_REALIZATION_YEAR",
                                          "GPS_INDICATOR",
                                          "GLONASS_INDICATOR",
                                          "GALILEO_INDICATOR",
                                          "REFERENCE_STATION_INDICATOR",
                                          "ECEF_X",
                                          "SINGLE_RECEIVER_OSCILLATOR_INDICATOR",
                                          "RESERVED1",
                                          "ECEF_Y",
                                          "QUARTER_CYCLE_INDICATOR",
                                          "ECEF_Z"};
    std::vector<const char*> arpHeight = arp;
    arpHeight.push_back("HEIGHT");
    const std::vector<const char*> antenna = {"N", "ANTENNA_DESCRIPTOR",
                                              "ANTENNA_DESCRIPTOR_INT_BUFFER_OVERFLOW", "ANTENNA_SETUP_ID"};
    std::vector<const char*> serial = antenna;
    for (const char* s : {"M", "ANTENNA_SERIAL_NUMBER", "ANTENNA_SERIAL_NUMBER_INT_BUFFER_OVERFLOW"})
        serial.push_back(s);
    std::vector<const char*> receiver = serial;
    for (const char* s : {"I", "RECEIVER_DESCRIPTOR", "RECEIVER_DESCRIPTOR_INT_BUFFER_OVERFLOW", "J",
                          "RECEIVER_FIRMWARE_VERSION", "RECEIVER_FIRMWARE_VERSION_INT_BUFFER_OVERFLOW", "K",
                          "RECEIVER_SERIAL_NUMBER", "RECEIVER_SERIAL_NUMBER_INT_BUFFER_OVERFLOW"})
        receiver.push_back(s);
    // Field names alone stand for FIELD_EXT_BUFFER_OVERFLOW.
    auto withExt = [](const std::vector<const char*>& names) {
        std::vector<std::string> out;
        for (const std::string s : names) {
            const bool hasSuffix = s == "INTERNAL" || s.ends_with("_INT_BUFFER_OVERFLOW") ||
                                   s.ends_with("_SIZE_UNDERFLOW") || s.ends_with("_CHECKSUM") ||
                                   s.ends_with("_EXT_BUFFER_OVERFLOW");
            out.push_back(hasSuffix ? s : s + "_EXT_BUFFER_OVERFLOW");
        }
        return out;
    };
    return {
        {-23, "RTCM3_ERR_ANNOUNCEMENT_",
         withExt({"MESSAGE_ID", "SYNC_FLAG", "TRANSMISSION_INTERVAL", "TRANSMISSION_INTERVAL_SIZE_UNDERFLOW",
                  "INTERNAL"})},
        {-28, "RTCM3_ERR_ORBIT_CORRECTION_",
         withExt({"FIELD_1", "FIELD_2", "FIELD_3", "FIELD_4", "FIELD_5", "FIELD_6", "FIELD_7",
                  "FIELD_7_SIZE_UNDERFLOW", "INTERNAL"})},
        {-37, "RTCM3_ERR_CLOCK_CORRECTION_",
         withExt({"FIELD_1", "FIELD_2", "FIELD_3", "FIELD_3_SIZE_UNDERFLOW", "INTERNAL"})},
        {-42, "RTCM3_ERR_SSR_GLONASS_CODE_SPECIFIC_PART_",
         withExt({"FIELD_1", "FIELD_2", "FIELD_2_SIZE_UNDERFLOW", "INTERNAL"})},
        {-46, "RTCM3_ERR_SSR_GPS_CODE_SPECIFIC_PART_",
         withExt({"FIELD_1", "FIELD_2", "FIELD_2_SIZE_UNDERFLOW", "INTERNAL"})},
        {-105, "RTCM3_ERR_MESSAGE_TYPE_1005_", withExt(ext(arp, crc))},
        {-125, "RTCM3_ERR_MESSAGE_TYPE_1006_", withExt(ext(arpHeight, crc))},
        {-146, "RTCM3_ERR_MESSAGE_TYPE_1007_", withExt(ext(antenna, crc))},
        {-159, "RTCM3_ERR_MESSAGE_TYPE_1008_", withExt(ext(serial, crc))},
        {-423, "RTCM3_ERR_MESSAGE_TYPE_1029_",
         withExt(ext(
             {"MJD_NUMBER", "SECONDS_OF_DAY", "NUMBER_OF_CHARACTERS_TO_FOLLOW", "NUMBER_OF_UTF_8_CODE_UNITS",
              "UTF_8_CHARACTER_CODE_UNITS", "UTF_8_CHARACTER_CODE_UNITS_INT_BUFFER_OVERFLOW"},
             crc))},
        {-460, "RTCM3_ERR_MESSAGE_TYPE_1033_", withExt(ext(receiver, crc))},
        {-633, "RTCM3_ERR_MESSAGE_TYPE_1230_",
         withExt(ext({"GLONASS_CODE_PHASE_BIAS_INDICATOR", "RESERVED1", "GLONASS_FDMA_SIGNALS_MASK",
                      "GLONASS_L1_C_A_CODE_PHASE_BIAS", "GLONASS_L1_P_CODE_PHASE_BIAS",
                      "GLONASS_L2_C_A_CODE_PHASE_BIAS", "GLONASS_L2_P_CODE_PHASE_BIAS"},
                     crc))},
        {-713, "RTCM3_ERR_MESSAGE_TYPE_1013_",
         withExt(ext({"MJD_NUMBER", "SECONDS_OF_DAY", "NO_OF_ANNOUNCEMENTS", "LEAP_SECONDS",
                      "ANNOUNCEMENTS_SIZE_UNDERFLOW", "ANNOUNCEMENTS_INT_BUFFER_OVERFLOW"},
                     crc))},
    };
}

// Each record built here names exactly the codes of its catalogue range; the
// codes of the records not built yet are "???"; names are unique.
TEST(Rtcm3Names, RecordRangesAndUniqueness) {
    std::map<std::int32_t, std::string> expected;
    for (const NamedRange& r : namedRanges())
        for (std::size_t i = 0; i < r.suffixes.size(); ++i)
            expected[r.first - static_cast<std::int32_t>(i)] = std::string(r.prefix) + r.suffixes[i];
    // Catalogue ranges of the records here (first, last).
    const std::pair<std::int32_t, std::int32_t> ranges[] = {
        {-23, -27},   {-28, -36},   {-37, -41},   {-42, -45},   {-46, -49},   {-105, -124}, {-125, -145},
        {-146, -158}, {-159, -174}, {-423, -437}, {-460, -484}, {-633, -648}, {-713, -727}};
    std::size_t inRanges = 0;
    for (const auto& [first, last] : ranges) inRanges += static_cast<std::size_t>(first - last + 1);
    EXPECT_EQ(expected.size(), inRanges);
    // Ranges whose names other tests check: the observation messages and MSM
    // (rtcm3_observation_test.cpp), network RTK, ephemeris and 4089 records
    // (rtcm3_network_test.cpp), coordinate transformation
    // (rtcm3_transformation_test.cpp).
    const std::pair<std::int32_t, std::int32_t> checkedElsewhere[] = {
        {-2, -22},    {-50, -70},   {-71, -104},  {-175, -286},  {-438, -459}, {-485, -632}, {-649, -701},
        {-702, -712}, {-728, -778}, {-828, -906}, {-907, -2000}, {-287, -422}, {-779, -827}};
    auto elsewhere = [&checkedElsewhere](std::int32_t code) {
        for (const auto& [first, last] : checkedElsewhere)
            if (code <= first && code >= last) return true;
        return false;
    };
    std::set<std::string> seen;
    for (std::int32_t code = -2; code >= -2000; --code) {
        const char* name = RTCM3_errorName(code);
        if (elsewhere(code)) {
            EXPECT_TRUE(seen.insert(name).second) << name;
            continue;
        }
        const auto it = expected.find(code);
        EXPECT_STREQ(name, it != expected.end() ? it->second.c_str() : "???") << code;
        if (it != expected.end()) {
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
    }
    for (std::int32_t code = -2001; code >= -2085; --code)
        EXPECT_TRUE(seen.insert(RTCM3_errorName(code)).second) << code;
}

TEST(Rtcm3Names, CodesWithTheirOwnMeaning) {
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {-1, "RTCM3_ERR_INVALID_CRC"},
        {-36, "RTCM3_ERR_ORBIT_CORRECTION_INTERNAL"},
        {-109, "RTCM3_ERR_MESSAGE_TYPE_1005_REFERENCE_STATION_ID_EXT_BUFFER_OVERFLOW"},
        {-115, "RTCM3_ERR_MESSAGE_TYPE_1005_ECEF_X_EXT_BUFFER_OVERFLOW"},
        {-2001, "RTCM3_ERR_MESSAGE_TYPE_1005_DISABLED"},
        {-2002, "RTCM3_ERR_MESSAGE_TYPE_1006_DISABLED"},
        {-2021, "RTCM3_ERR_VIREO_1_DISABLED"},
        {-2022, "RTCM3_ERR_VIREO_2_DISABLED"},
        {-2023, "RTCM3_ERR_MESSAGE_TYPE_1013_DISABLED"},
        {-2034, "RTCM3_ERR_MESSAGE_TYPE_1071_DISABLED"},
        {-2075, "RTCM3_ERR_MESSAGE_TYPE_1127_DISABLED"},
        {-2083, "RTCM3_ERR_MESSAGE_TYPE_1012_DISABLED"},
        {-2084, "RTCM3_ERR_INVALID_MESSAGE"},
        {-2085, "RTCM3_ERR_EOF"},
        {0, "???"},
        {5, "???"},
        {-2086, "???"},
        {INT32_MIN, "???"},
    };
    for (const auto& c : cases) EXPECT_STREQ(RTCM3_errorName(c.code), c.name) << c.code;
}

}  // namespace
