// RTCM 3 observation messages 1001-1004, 1009-1012 and MSM1-MSM7: the
// writers' frames decoded and compared field by field with what was written
// and with the python3 reader typed from RTCM 10403, frame sizes worked out
// by hand, the edge cases of the two message families, cuts at every
// length, dispatch with enable bits, the names of the codes, the father
// assertions, the real capture, and the frames through the parser and the
// message store.
#include "engine/corrections/rtcm3_observation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/corrections/rtcm3_msm.h"
#include "engine/corrections/rtcm3_parser.h"
#include "tests/corrections/rtcm3_encoded_epochs.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_observation_samples.h"
#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_sample_check.h"
#include "tests/corrections/rtcm3_truncation.h"
#include "tests/support/ext_errors.h"
#include "tests/support/regex_literal.h"
#include "tests/support/test_env.h"

namespace {

using namespace rtcm3test;
using Bytes = std::vector<std::uint8_t>;

// Kinds of the catalogue: 1001-1004 97-100, 1009-1012 101-104, MSM 55 + k.
std::uint32_t kindOf(unsigned number) {
    if (number >= 1071) return 55 + static_cast<std::uint32_t>(msmIndex(number));
    return 97 + static_cast<std::uint32_t>(legacyPosition(number));
}

// Every sample decodes to the bits of its whole frame, each field as written
// and as the python3 reader reads it.
TEST(Rtcm3Observation, SamplesDecodeToTheWrittenIntegers) {
    expectSamplesDecodeAsWritten(observationSamples(), [](const Sample& s, const Decoded& d) {
        EXPECT_EQ(d.record.header.kind, kindOf(static_cast<unsigned>(written(s.frame).at("MESSAGE_NUMBER"))))
            << s.name;
    });
}

// Frame sizes from the stated widths: legacy 64 (GLONASS 61, its epoch
// 27 bits) + count x (58, 74, 101, 125 GPS; 64, 79, 107, 130 GLONASS) body
// bits; MSM 169 + Ns x Nsig + Ns x
// (10, 10, 10, 18, 36, 18, 36) + Nc x (15, 27, 42, 48, 63, 65, 80).
TEST(Rtcm3Observation, FrameSizesWorkedOutByHand) {
    const unsigned legacyEntry[8] = {58, 74, 101, 125, 64, 79, 107, 130};
    for (int j = 0; j < 8; ++j) {
        LegacyMessage m = legacyExample(kLegacyNumbers[j]);
        const Frame f = writeLegacy(m);
        const unsigned body = (j < 4 ? 64 : 61) + 3 * legacyEntry[j];
        EXPECT_EQ(f.bodyBits, body) << kLegacyNumbers[j];
        EXPECT_EQ(decode(f.bytes).result, static_cast<std::int32_t>(48 + (body + 7) / 8 * 8))
            << kLegacyNumbers[j];
    }
    const unsigned perSatellite[7] = {10, 10, 10, 18, 36, 18, 36};
    const unsigned perCell[7] = {15, 27, 42, 48, 63, 65, 80};
    for (unsigned n : msmNumbers()) {
        const Frame f = writeMsm(msmExample(n));
        const unsigned s = n % 10 - 1;
        const unsigned body = 169 + 2 * 2 + 2 * perSatellite[s] + 3 * perCell[s];
        EXPECT_EQ(f.bodyBits, body) << n;
        EXPECT_EQ(decode(f.bytes).result, static_cast<std::int32_t>(48 + (body + 7) / 8 * 8)) << n;
    }

    // 1001 with no satellite: 14 bytes, no padding; with three: 238 bits
    // padded to 240, and the CRC is the frame's last three bytes.
    LegacyMessage empty;
    const Frame f0 = writeLegacy(empty);
    EXPECT_EQ(f0.length(), 14);
    EXPECT_EQ(decode(f0.bytes).result, 112);
    LegacyMessage three = legacyExample(1001);
    const Frame f3 = writeLegacy(three);
    const Decoded d3 = decode(f3.bytes);
    EXPECT_EQ(d3.result, 288);
    EXPECT_EQ(d3.record.observation.CRC[0], f3.bytes[33]);
    EXPECT_EQ(d3.record.observation.CRC[2], f3.bytes[35]);
    // 1074 with 2 x 2 and 3 cells: 353 bits padded to 360, length 45, 408 bits.
    const Frame f1074 = writeMsm(msmExample(1074));
    EXPECT_EQ(f1074.bodyBits, 353u);
    const Decoded d1074 = decode(f1074.bytes);
    EXPECT_EQ(d1074.result, 408);
    EXPECT_EQ(d1074.record.msm.MESSAGE_LENGTH, 45);
    EXPECT_EQ(d1074.record.msm.CRC[2], f1074.bytes[50]);
}

struct EdgeCase {
    const char* what;
    Bytes frame;
    std::int32_t result;
    std::function<void(const RTCM3_Record&)> check;
};

TEST(Rtcm3Observation, LegacyEdgeCases) {
    LegacyMessage m1009 = legacyExample(1009);
    m1009.epoch = (1u << 27) - 1;
    m1009.satellites[0].range = (1 << 25) - 1;
    LegacyMessage m1012(legacyPattern(1012, Pattern::kMaximum));
    const Frame f1004 = writeLegacy(legacyExample(1004));
    // Second satellite's L2 pseudorange difference: 64 + 125 + 58 + 16 + 2
    // bits into the body, 14 wide; the cut keeps 24 + 265 + 7 bits.
    const std::size_t cut = (24 + 64 + 125 + 58 + 16 + 2 + 7) / 8;
    const EdgeCase cases[] = {
        {"1009: 27-bit epoch, 25-bit pseudorange, frequency number", writeLegacy(m1009).bytes,
         8 * writeLegacy(m1009).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.observation.EPOCH_TIME, (1u << 27) - 1);
             EXPECT_EQ(r.observation.L1_BASIC[0].REFSIG_BASIC.PSEUDORANGE, (1u << 25) - 1);
             EXPECT_EQ(r.observation.L1_BASIC[0].REFSIG_BASIC.FREQUENCY_NUMBER, 3);
             EXPECT_EQ(r.observation.L1_BASIC[2].REFSIG_BASIC.FREQUENCY_NUMBER, 7);
         }},
        {"1001 leaves FREQUENCY_NUMBER as the buffer held it", writeLegacy(legacyExample(1001)).bytes, 288,
         [](const RTCM3_Record& r) {
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(r.observation.L1_BASIC[i].REFSIG_BASIC.FREQUENCY_NUMBER, 0x5A);
             EXPECT_EQ(r.observation.L1_BASIC[1].REFSIG_BASIC.SATELLITE_ID, 12);
             EXPECT_EQ(r.observation.L1_BASIC[1].header.kind, 40u);
             EXPECT_EQ(r.observation.L1_BASIC[1].header.consumedBits, 58u);
             EXPECT_EQ(r.observation.L1_BASIC[1].REFSIG_BASIC.header.kind, 1u);
         }},
        {"1010 reads a 7-bit ambiguity", writeLegacy(legacyPattern(1010, Pattern::kMaximum)).bytes,
         8 * writeLegacy(legacyPattern(1010, Pattern::kMaximum)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.observation.L1_EXTENDED[30].REFSIG_EXTENDED.MODULUS_AMBIGUITY, 127);
             EXPECT_EQ(r.observation.L1_EXTENDED[30].header.consumedBits, 79u);
         }},
        {"1002 reads an 8-bit ambiguity", writeLegacy(legacyPattern(1002, Pattern::kMaximum)).bytes,
         8 * writeLegacy(legacyPattern(1002, Pattern::kMaximum)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.observation.L1_EXTENDED[30].REFSIG_EXTENDED.MODULUS_AMBIGUITY, 255);
         }},
        {"1004 cut in the second L2 pseudorange difference",
         Bytes(f1004.bytes.begin(), f1004.bytes.begin() + cut), -15,
         [](const RTCM3_Record& r) {
             const RTCM3_Extended2& e = r.observation.L1_L2_EXTENDED[0];
             EXPECT_EQ(e.header.consumedBits, 125u);
             EXPECT_EQ(e.DELTASIG_EXTENDED.CNR, 150);
             EXPECT_EQ(e.DELTASIG_BASIC.PHASERANGE_MIN_PSEUDORANGE, 91000);
             EXPECT_EQ(e.DELTASIG_EXTENDED.header.kind, 4u);
         }},
        {"1012 with 31 satellites", writeLegacy(m1012).bytes, 8 * writeLegacy(m1012).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.observation.NR_OF_SATELLITES, 31);
             EXPECT_EQ(r.observation.L1_L2_EXTENDED[30].header.consumedBits, 130u);
             EXPECT_EQ(r.observation.L1_L2_EXTENDED[30].DELTASIG_BASIC.PSEUDORANGE_MIN_PSEUDORANGE, 8191);
         }},
        {"signed fields at their most negative value",
         writeLegacy(legacyPattern(1003, Pattern::kTopBit)).bytes,
         8 * writeLegacy(legacyPattern(1003, Pattern::kTopBit)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.observation.L1_L2_BASIC[0].REFSIG_BASIC.PHASERANGE_MIN_PSEUDORANGE, -524288);
             EXPECT_EQ(r.observation.L1_L2_BASIC[0].DELTASIG_BASIC.PSEUDORANGE_MIN_PSEUDORANGE, -8192);
             EXPECT_EQ(r.observation.L1_L2_BASIC[0].DELTASIG_BASIC.PHASERANGE_MIN_PSEUDORANGE, -524288);
         }},
    };
    for (const EdgeCase& c : cases) {
        const Decoded d = decode(c.frame, c.frame.size(), nullptr, 0x5A);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (c.check) c.check(d.record);
    }
}

// A frame of the example's header with the masks given and `extra` zero
// bytes after the signal mask (room for the cell mask and the data).
Bytes msmWithMasks(unsigned number, std::uint64_t satellites, std::uint32_t signals, std::size_t extra) {
    MsmMessage m = msmExample(number);
    m.satelliteMask = satellites;
    m.signalMask = signals;
    m.cellMask.clear();
    m.satellites.clear();
    m.cells.clear();
    Bytes f = writeMsm(m).bytes;
    f.resize(f.size() + extra, 0);
    return f;
}

std::uint64_t topBits(unsigned n) { return n == 0 ? 0 : ~std::uint64_t{0} << (64 - n); }

TEST(Rtcm3Observation, MsmEdgeCases) {
    MsmMessage m8x8 = msmPattern(1077, Pattern::kMaximum);
    m8x8.satelliteMask = topBits(8);
    m8x8.signalMask = 0xFF000000u;
    m8x8.satellites.resize(8);
    m8x8.cellMask.assign(64, 1);
    MsmMessage noSignals = msmExample(1075);
    noSignals.signalMask = 0;
    noSignals.cellMask.clear();
    noSignals.cells.clear();
    MsmMessage noSatellites = msmExample(1071);
    noSatellites.satelliteMask = 0;
    noSatellites.cellMask.clear();
    noSatellites.satellites.clear();
    noSatellites.cells.clear();
    const Frame fNone = writeMsm(noSatellites);
    const Frame f1074 = writeMsm(msmExample(1074));
    const Frame f1071 = writeMsm(msmExample(1071));
    Bytes withTail = f1074.bytes;
    withTail.insert(withTail.end(), {1, 2, 3});
    const EdgeCase cases[] = {
        {"8 x 8: 64 cell-mask bits decode", writeMsm(m8x8).bytes, 8 * writeMsm(m8x8).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.NR_OF_CELL_MASK_BITS, 64);
             EXPECT_EQ(r.msm.NR_OF_CELLS, 64);
             EXPECT_EQ(r.msm.MSM_SIGNAL_DATA.FINE_PHASERANGERATE[63], 16383);
         }},
        {"5 x 13: 64 bits read, then CELL_MASK_INT_BUFFER_OVERFLOW",
         msmWithMasks(1071, topBits(5), 0xFFF80000u, 40), -907 - 17,
         [](const RTCM3_Record& r) { EXPECT_EQ(r.msm.NR_OF_CELL_MASK_BITS, 65); }},
        {"16 x 16 does not wrap to 0 cell-mask bits", msmWithMasks(1074, topBits(16), 0xFFFF0000u, 40),
         -976 - 17, [](const RTCM3_Record& r) { EXPECT_EQ(r.msm.NR_OF_CELL_MASK_BITS, 0); }},
        {"64 x 32 in a short frame: the frame ends in the cell mask",
         msmWithMasks(1127, ~std::uint64_t{0}, 0xFFFFFFFFu, 4), -1850 - 16, nullptr},
        {"no signal: satellite data for every satellite, no signal data", writeMsm(noSignals).bytes,
         8 * writeMsm(noSignals).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.NR_OF_SATELLITES, 2);
             EXPECT_EQ(r.msm.NR_OF_CELLS, 0);
             EXPECT_EQ(r.msm.MSM_SATELLITE_DATA.SATELLITE_ROUGH_PHASERANGERATE[1], 6543);
             EXPECT_EQ(r.msm.MSM_SIGNAL_DATA.FINE_PSEUDORANGE[0], 0x5A5A);
             EXPECT_EQ(r.msm.MSM_SIGNAL_DATA.header.consumedBits, 0u);
         }},
        {"no satellite: the CRC at bit 200", fNone.bytes, 224,
         [&fNone](const RTCM3_Record& r) {
             EXPECT_EQ(fNone.fields.back().first, 200u + 16u);
             EXPECT_EQ(r.msm.CRC[0], fNone.bytes[25]);
             EXPECT_EQ(r.msm.MSM_SATELLITE_DATA.header.consumedBits, 0u);
         }},
        {"a cut in the fine pseudoranges of 1074: the shared code",
         Bytes(f1074.bytes.begin(), f1074.bytes.begin() + (24 + 169 + 4 + 36 + 10) / 8), -83, nullptr},
        {"a cut in the CRC of 1071: its own code", Bytes(f1071.bytes.begin(), f1071.bytes.end() - 1), -926,
         nullptr},
        {"1087: the channel number, not the extended information", writeMsm(msmExample(1087)).bytes,
         8 * writeMsm(msmExample(1087)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.MSM_SATELLITE_DATA.GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER[1], 12);
             EXPECT_EQ(r.msm.MSM_SATELLITE_DATA.EXTENDED_SATELLITE_INFORMATION[1], 0x5A);
             EXPECT_EQ(r.msm.DAY_OF_WEEK, 2);
         }},
        {"1077: the extended information, not the channel number", writeMsm(msmExample(1077)).bytes,
         8 * writeMsm(msmExample(1077)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.MSM_SATELLITE_DATA.EXTENDED_SATELLITE_INFORMATION[1], 12);
             EXPECT_EQ(r.msm.MSM_SATELLITE_DATA.GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER[1], 0x5A);
         }},
        {"1081: day of week and a 27-bit epoch", writeMsm(msmPattern(1081, Pattern::kMaximum)).bytes,
         8 * writeMsm(msmPattern(1081, Pattern::kMaximum)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.DAY_OF_WEEK, 7);
             EXPECT_EQ(r.msm.EPOCH_TIME, (1u << 27) - 1);
         }},
        {"1071: a 30-bit epoch, the day of week untouched",
         writeMsm(msmPattern(1071, Pattern::kMaximum)).bytes,
         8 * writeMsm(msmPattern(1071, Pattern::kMaximum)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.DAY_OF_WEEK, 0x5A);
             EXPECT_EQ(r.msm.EPOCH_TIME, (1u << 30) - 1);
             EXPECT_EQ(r.msm.SATELLITE_MASK, ~std::uint64_t{0});
         }},
        {"the example's masks and indexing", writeMsm(msmExample(1074)).bytes, 408,
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.SATELLITE_MASK, 0x0810000000000000u);
             EXPECT_EQ(r.msm.SIGNAL_MASK, 0x40800000u);
             EXPECT_EQ(r.msm.NR_OF_SATELLITES, 2);
             EXPECT_EQ(r.msm.NR_OF_SIGNALS, 2);
             EXPECT_EQ(r.msm.NR_OF_CELL_MASK_BITS, 4);
             EXPECT_EQ(r.msm.NR_OF_CELLS, 3);
             EXPECT_EQ(r.msm.CELL_MASK[2], 0);
             EXPECT_EQ(r.msm.MSM_SIGNAL_DATA.CNR[2], 63);
         }},
        {"bytes after the CRC are ignored", withTail, 408, nullptr},
        {"most negative fine ranges pass unchanged", writeMsm(msmPattern(1075, Pattern::kTopBit)).bytes,
         8 * writeMsm(msmPattern(1075, Pattern::kTopBit)).length(),
         [](const RTCM3_Record& r) { EXPECT_EQ(r.msm.MSM_SIGNAL_DATA.FINE_PSEUDORANGE[0], -16384); }},
        {"most negative extended fine phase range", writeMsm(msmPattern(1076, Pattern::kTopBit)).bytes,
         8 * writeMsm(msmPattern(1076, Pattern::kTopBit)).length(),
         [](const RTCM3_Record& r) {
             EXPECT_EQ(r.msm.MSM_SIGNAL_DATA.FINE_PHASERANGE_EXTENDED_RESOLUTION[0], -8388608);
         }},
    };
    for (const EdgeCase& c : cases) {
        const Decoded d = decode(c.frame, c.frame.size(), nullptr, 0x5A);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (c.check) c.check(d.record);
    }
}

// Called directly: a frame of 0 bytes gives the PREAMBLE code with the
// presets written; the sub-records' headers point at the message.
TEST(Rtcm3Observation, DirectCallsAndPresets) {
    alignas(8) static RTCM3_MsmMessage msm;
    std::memset(&msm, 0x5A, sizeof msm);
    std::uint32_t offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1093(nullptr, nullptr, 0, &offset, nullptr, 0, &msm), -1275);
    EXPECT_EQ(msm.header.kind, 71u);
    EXPECT_EQ(msm.PREAMBLE, 0xD3);
    EXPECT_EQ(msm.MESSAGE_NUMBER, 1093);
    EXPECT_EQ(msm.RESERVED1, 0);
    EXPECT_EQ(msm.NR_OF_SATELLITES + msm.NR_OF_SIGNALS + msm.NR_OF_CELLS + msm.NR_OF_CELL_MASK_BITS, 0);
    EXPECT_EQ(msm.MSM_SATELLITE_DATA.header.kind, 13u);
    EXPECT_EQ(msm.MSM_SIGNAL_DATA.header.kind, 14u);
    EXPECT_EQ(msm.MSM_SIGNAL_DATA.header.kelcg_father, static_cast<void*>(&msm));

    // Every MSM decoder takes the field choices of the number it reads: the
    // GPS decoder on a GLONASS frame reads the day of week.
    const Bytes f1085 = writeMsm(msmExample(1085)).bytes;
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1071(nullptr, f1085.data(), static_cast<std::uint16_t>(f1085.size()), &offset,
                                 nullptr, 0, &msm),
              8 * static_cast<std::int32_t>(f1085.size()));
    EXPECT_EQ(msm.header.kind, 55u);
    EXPECT_EQ(msm.DAY_OF_WEEK, 2);
    EXPECT_EQ(msm.MSM_SATELLITE_DATA.GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER[0], 3);

    alignas(8) static RTCM3_ObservationMessage obs;
    std::memset(&obs, 0x5A, sizeof obs);
    offset = 0;
    EXPECT_EQ(RTCM3_decodeMT1011(nullptr, nullptr, 0, &offset, nullptr, 0, &obs), -1969);
    EXPECT_EQ(obs.header.kind, 103u);
    EXPECT_EQ(obs.MESSAGE_NUMBER, 1011);
    EXPECT_EQ(obs.NR_OF_SATELLITES, 0);

    RTCM3_Extended2 entry;
    std::memset(&entry, 0x5A, sizeof entry);
    EXPECT_EQ(RTCM3_initExtended2(&entry), 0);
    EXPECT_EQ(entry.header.kind, 43u);
    EXPECT_EQ(entry.header.kelcg_father, nullptr);
    EXPECT_EQ(entry.DELTASIG_EXTENDED.header.kind, 4u);
    EXPECT_EQ(entry.DELTASIG_BASIC.header.consumedBits, 0u);
    EXPECT_EQ(entry.REFSIG_EXTENDED.header.kelcg_father, static_cast<void*>(&entry));

    // One EXTENDED_2 entry decoded by hand from the second satellite of a
    // 1012 frame: the message record as father.
    const Frame f1012 = writeLegacy(legacyExample(1012));
    offset = 0;
    ASSERT_GT(RTCM3_decodeMT1012(nullptr, f1012.bytes.data(), static_cast<std::uint16_t>(f1012.length()),
                                 &offset, nullptr, 0, &obs),
              0);
    offset = 24 + 61 + 130;
    EXPECT_EQ(RTCM3_decodeExtended2(nullptr, f1012.bytes.data(), static_cast<std::uint16_t>(f1012.length()),
                                    &offset, &obs, 0, &entry),
              130);
    EXPECT_EQ(entry.header.kelcg_father, static_cast<void*>(&obs));
    EXPECT_EQ(entry.REFSIG_BASIC.SATELLITE_ID, 9);
    EXPECT_EQ(entry.REFSIG_BASIC.FREQUENCY_NUMBER, 9);
    EXPECT_EQ(entry.DELTASIG_EXTENDED.CNR, 151);
}

// A sub-record decoder called by hand without the records above it ends the
// process with the assertion's expression.
TEST(Rtcm3Observation, FatherAssertions) {
    const Bytes frame(64, 0xFF);
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expression;
    };
    static RTCM3_MsmSatelliteData satellites;
    static RTCM3_MsmSignalData signals;
    static RTCM3_RefSigBasic basic;
    static RTCM3_RefSigExtended extended;
    static RTCM3_Basic1 entry;
    static RTCM3_MT1005 station;
    const Case cases[] = {
        {"MSM satellite data, null father",
         [&] {
             std::uint32_t o = 0;
             RTCM3_decodeMsmSatelliteData(nullptr, frame.data(), 64, &o, nullptr, 0, &satellites);
         },
         "RTCM3_AS_KELCG_HEADER(p)->kelcg_father != NULL"},
        {"MSM signal data under a 1005 record",
         [&] {
             station.header = {15, 0, nullptr};
             station.MESSAGE_NUMBER = 1074;
             std::uint32_t o = 0;
             RTCM3_decodeMsmSignalData(nullptr, frame.data(), 64, &o, &station, 0, &signals);
         },
         "RTCM3_IS_MSM_HEADER(RTCM3_AS_KELCG_HEADER(p)->kelcg_father)"},
        {"L1 data, null father",
         [&] {
             std::uint32_t o = 0;
             RTCM3_decodeRefSigBasic(nullptr, frame.data(), 64, &o, nullptr, 0, &basic);
         },
         "RTCM3_AS_KELCG_HEADER(p)->kelcg_father != NULL"},
        {"extended L1 data, null grandfather",
         [&] {
             entry.header = {40, 0, nullptr};
             std::uint32_t o = 0;
             RTCM3_decodeRefSigExtended(nullptr, frame.data(), 64, &o, &entry, 0, &extended);
         },
         "RTCM3_AS_KELCG_HEADER(RTCM3_AS_KELCG_HEADER(p)->kelcg_father)->kelcg_father != NULL"},
        {"L1 data under a grandfather of a non-simple kind",
         [&] {
             station.header = {24, 0, nullptr};
             entry.header = {40, 0, &station};
             std::uint32_t o = 0;
             RTCM3_decodeRefSigBasic(nullptr, frame.data(), 64, &o, &entry, 0, &basic);
         },
         "RTCM3_IS_SIMPLE_HEADER(RTCM3_AS_KELCG_HEADER(RTCM3_AS_KELCG_HEADER(p)->kelcg_father)->kelcg_"
         "father)"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                c.call();
            },
            ::testing::ExitedWithCode(1),
            ":[0-9]+: " + kel::test::regexLiteral(std::string("Assertion failed '") + c.expression + "'"))
            << c.what;
}

// Each frame cut at every shorter length gives the code of the field the
// cut falls in.
TEST(Rtcm3Observation, CutsAtEveryLength) {
    for (const Sample& s : observationSamples())
        for (const Cut& c : cutEverywhere(s.frame))
            ASSERT_EQ(c.result, c.expected) << s.name << " cut to " << c.length << " bytes";
}

// With only one kind's bit cleared, its frames give its DISABLED code
// (-2034 - k for MSM, -2076 to -2083 for 1001-1012) and the others decode.
TEST(Rtcm3Observation, DispatchAndEnableBits) {
    struct Type {
        unsigned number;
        Bytes frame;
        std::int32_t disabled;
    };
    std::vector<Type> types;
    for (int j = 0; j < 8; ++j)
        types.push_back({kLegacyNumbers[j], writeLegacy(legacyExample(kLegacyNumbers[j])).bytes, -2076 - j});
    for (unsigned n : msmNumbers()) types.push_back({n, writeMsm(msmExample(n)).bytes, -2034 - msmIndex(n)});
    for (const Type& cleared : types) {
        RTCM3State state;
        RTCM3_initState(&state);
        const std::uint32_t kind = kindOf(cleared.number);
        state.enable[(kind + 1) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (kind % 8)));
        for (const Type& t : types) {
            const Decoded d = decode(t.frame, &state);
            if (&t == &cleared)
                EXPECT_EQ(d.result, t.disabled) << t.number;
            else
                ASSERT_EQ(d.result, 8 * static_cast<std::int32_t>(t.frame.size()))
                    << t.number << " with " << cleared.number << " disabled";
        }
        EXPECT_EQ(state.lastRejected, 0);
    }
}

// The names of every code of the records here, typed from the code tables.
TEST(Rtcm3Observation, NamesOfTheCodes) {
    std::map<std::int32_t, std::string> expected;
    auto range = [&expected](std::int32_t first, const std::string& prefix,
                             const std::vector<std::string>& s) {
        for (std::size_t i = 0; i < s.size(); ++i)
            expected[first - static_cast<std::int32_t>(i)] = "RTCM3_ERR_" + prefix + s[i];
    };
    range(-2, "REFSIG_BASIC_",
          {"SATELLITE_ID_EXT_BUFFER_OVERFLOW", "CODE_INDICATOR_EXT_BUFFER_OVERFLOW",
           "FREQUENCY_NUMBER_EXT_BUFFER_OVERFLOW", "PSEUDORANGE_EXT_BUFFER_OVERFLOW",
           "PHASERANGE_MIN_PSEUDORANGE_EXT_BUFFER_OVERFLOW", "LOCK_TIME_INDICATOR_EXT_BUFFER_OVERFLOW",
           "LOCK_TIME_INDICATOR_SIZE_UNDERFLOW", "INTERNAL"});
    range(-10, "REFSIG_EXTENDED_",
          {"MODULUS_AMBIGUITY_EXT_BUFFER_OVERFLOW", "CNR_EXT_BUFFER_OVERFLOW", "CNR_SIZE_UNDERFLOW",
           "INTERNAL"});
    range(-14, "DELTASIG_BASIC_",
          {"CODE_INDICATOR_EXT_BUFFER_OVERFLOW", "PSEUDORANGE_MIN_PSEUDORANGE_EXT_BUFFER_OVERFLOW",
           "PHASERANGE_MIN_PSEUDORANGE_EXT_BUFFER_OVERFLOW", "LOCK_TIME_INDICATOR_EXT_BUFFER_OVERFLOW",
           "LOCK_TIME_INDICATOR_SIZE_UNDERFLOW", "INTERNAL"});
    range(-20, "DELTASIG_EXTENDED_", {"CNR_EXT_BUFFER_OVERFLOW", "CNR_SIZE_UNDERFLOW", "INTERNAL"});
    std::vector<std::string> sat;
    for (const char* f : {"SATELLITE_ROUGH_RANGE_INTEGER_MS", "EXTENDED_SATELLITE_INFORMATION",
                          "GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER", "SATELLITE_ROUGH_RANGE_MOD_1MS",
                          "SATELLITE_ROUGH_PHASERANGERATE"}) {
        sat.push_back(std::string(f) + "_EXT_BUFFER_OVERFLOW");
        sat.push_back(std::string(f) + "_INT_BUFFER_OVERFLOW");
    }
    sat.push_back("SATELLITE_ROUGH_PHASERANGERATE_SIZE_UNDERFLOW");
    sat.push_back("INTERNAL");
    range(-71, "MSM_SATELLITE_DATA_", sat);
    std::vector<std::string> sig;
    for (const char* f :
         {"FINE_PSEUDORANGE", "FINE_PHASERANGE", "PHASERANGE_LOCK_TIME_INDICATOR",
          "FINE_PSEUDORANGE_EXTENDED_RESOLUTION", "FINE_PHASERANGE_EXTENDED_RESOLUTION",
          "PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION", "HALFCYCLE_AMBIGUITY_INDICATOR", "CNR",
          "CNR_EXTENDED_RESOLUTION", "FINE_PHASERANGERATE"}) {
        sig.push_back(std::string(f) + "_EXT_BUFFER_OVERFLOW");
        sig.push_back(std::string(f) + "_INT_BUFFER_OVERFLOW");
    }
    sig.push_back("FINE_PHASERANGERATE_SIZE_UNDERFLOW");
    sig.push_back("INTERNAL");
    range(-83, "MSM_SIGNAL_DATA_", sig);
    range(-702, "BASIC_1_", {"REFSIG_BASIC_SIZE_UNDERFLOW", "INTERNAL"});
    range(-704, "EXTENDED_1_", {"REFSIG_BASIC_SIZE_UNDERFLOW", "REFSIG_EXTENDED_SIZE_UNDERFLOW", "INTERNAL"});
    range(-707, "BASIC_2_", {"REFSIG_BASIC_SIZE_UNDERFLOW", "DELTASIG_BASIC_SIZE_UNDERFLOW", "INTERNAL"});
    range(-710, "EXTENDED_2_",
          {"REFSIG_BASIC_SIZE_UNDERFLOW", "DELTASIG_EXTENDED_SIZE_UNDERFLOW", "INTERNAL"});
    const char* const arrays[4] = {"L1_BASIC", "L1_EXTENDED", "L1_L2_BASIC", "L1_L2_EXTENDED"};
    for (int j = 0; j < 8; ++j) {
        std::vector<std::string> s;
        for (const char* f :
             {"PREAMBLE", "RESERVED", "MESSAGE_LENGTH", "MESSAGE_NUMBER", "REFERENCE_STATION_ID",
              "EPOCH_TIME", "SYNC_FLAG", "NR_OF_SATELLITES", "SMOOTHING_INDICATOR", "SMOOTHING_INTERVAL"})
            s.push_back(std::string(f) + "_EXT_BUFFER_OVERFLOW");
        s.push_back(std::string(arrays[j % 4]) + "_SIZE_UNDERFLOW");
        s.push_back(std::string(arrays[j % 4]) + "_INT_BUFFER_OVERFLOW");
        for (const char* f : {"CRC_EXT_BUFFER_OVERFLOW", "CRC_SIZE_UNDERFLOW", "INTERNAL", "CRC_CHECKSUM"})
            s.push_back(f);
        range(-1873 - 16 * j, "MESSAGE_TYPE_" + std::to_string(kLegacyNumbers[j]) + "_", s);
    }
    for (unsigned n : msmNumbers()) {
        std::vector<std::string> s;
        for (const char* f :
             {"PREAMBLE", "RESERVED", "MESSAGE_LENGTH", "MESSAGE_NUMBER", "REFERENCE_STATION_ID",
              "DAY_OF_WEEK", "EPOCH_TIME", "MULTIPLE_MESSAGE_FLAG", "IODS", "RESERVED1",
              "CLOCK_STEERING_INDICATOR", "EXTERNAL_CLOCK_INDICATOR", "SMOOTHING_INDICATOR",
              "SMOOTHING_INTERVAL", "SATELLITE_MASK", "SIGNAL_MASK", "CELL_MASK"})
            s.push_back(std::string(f) + "_EXT_BUFFER_OVERFLOW");
        for (const char* f : {"CELL_MASK_INT_BUFFER_OVERFLOW", "MSM_SATELLITE_DATA_SIZE_UNDERFLOW",
                              "CRC_EXT_BUFFER_OVERFLOW", "CRC_SIZE_UNDERFLOW", "INTERNAL", "CRC_CHECKSUM"})
            s.push_back(f);
        range(-907 - 23 * msmIndex(n), "MESSAGE_TYPE_" + std::to_string(n) + "_", s);
        expected[-2034 - msmIndex(n)] = "RTCM3_ERR_MESSAGE_TYPE_" + std::to_string(n) + "_DISABLED";
    }
    for (int j = 0; j < 8; ++j)
        expected[-2076 - j] = "RTCM3_ERR_MESSAGE_TYPE_" + std::to_string(kLegacyNumbers[j]) + "_DISABLED";
    // 4 + 2 + 6 + 3 + 12 + 22 + 2 + 3 + 3 + 3 + 8 x 16 + 42 x 23 + 50 codes.
    EXPECT_EQ(expected.size(), 8u + 4 + 6 + 3 + 12 + 22 + 11 + 128 + 966 + 50);
    for (const auto& [code, name] : expected) EXPECT_STREQ(RTCM3_errorName(code), name.c_str()) << code;
    // The names the issue lists.
    EXPECT_STREQ(RTCM3_errorName(-2), "RTCM3_ERR_REFSIG_BASIC_SATELLITE_ID_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(RTCM3_errorName(-81),
                 "RTCM3_ERR_MSM_SATELLITE_DATA_SATELLITE_ROUGH_PHASERANGERATE_SIZE_UNDERFLOW");
    EXPECT_STREQ(RTCM3_errorName(-104), "RTCM3_ERR_MSM_SIGNAL_DATA_INTERNAL");
    EXPECT_STREQ(RTCM3_errorName(-921), "RTCM3_ERR_MESSAGE_TYPE_1071_SATELLITE_MASK_EXT_BUFFER_OVERFLOW");
    EXPECT_STREQ(RTCM3_errorName(-1883), "RTCM3_ERR_MESSAGE_TYPE_1001_L1_BASIC_SIZE_UNDERFLOW");
    EXPECT_STREQ(RTCM3_errorName(-1933), "RTCM3_ERR_MESSAGE_TYPE_1004_CRC_EXT_BUFFER_OVERFLOW");
}

// The frames of these types in the real capture: each decodes to its whole
// length, every field as the python3 reader reads it.
TEST(Rtcm3Observation, RealCaptureFrames) {
    const std::string data = kel::test::readFile(kel::test::sharedData("rtcm3/USCL00CHL0.rtcm3"));
    ASSERT_FALSE(data.empty());
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 6 <= data.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data()) + at;
        ASSERT_EQ(p[0], 0xD3) << at;
        const std::size_t n = ((p[1] & 0x03u) << 8 | p[2]) + 6;
        const unsigned number = static_cast<unsigned>(p[3]) << 4 | p[4] >> 4;
        if ((number >= 1001 && number <= 1004) || (number >= 1009 && number <= 1012) ||
            (number >= 1071 && number <= 1127 && number % 10 >= 1 && number % 10 <= 7))
            frames.emplace_back(p, p + n);
        at += n;
    }
    ASSERT_EQ(frames.size(), 8u + 12u);  // 1001-1004, 1009-1012, MSM6 and MSM7 of six constellations
    expectCaptureFramesReadAsPython(frames, recordFields);
}

// --- parser and message store ----------------------------------------------------

struct ParserCase {
    unsigned number;
    Bytes frame;
    std::uint32_t id;
    std::int32_t size;
};
std::vector<ParserCase> parserCases() {
    const std::int32_t legacySizes[4] = {1276, 1772, 2020, 3012};
    std::vector<ParserCase> out;
    for (int j = 0; j < 8; ++j) {
        const unsigned n = kLegacyNumbers[j];
        out.push_back({n, writeLegacy(legacyExample(n)).bytes, 0x0B000000u + (n - 1000), legacySizes[j % 4]});
    }
    for (unsigned n : msmNumbers())
        out.push_back(
            {n, writeMsm(msmExample(n)).bytes, 0x0B00002Eu + static_cast<std::uint32_t>(msmIndex(n)), 2076});
    return out;
}

TEST(Rtcm3ObservationParser, IdentifierAndSizePerType) {
    kel::test::ScopedUserEnv env;
    RTCM3Parser parser{};
    RTCM3Parser_init(&parser);
    auto message = std::make_unique<Kel::Nav::Message>();
    for (const ParserCase& c : parserCases()) {
        std::int32_t size = -1;
        ASSERT_TRUE(parser.head.decode(&parser.head, c.frame.data(),
                                       static_cast<std::int32_t>(c.frame.size()), message.get(), &size))
            << c.number;
        EXPECT_EQ(message->id, c.id) << c.number;
        EXPECT_EQ(size, c.size) << c.number;
        RTCM3_Record record;
        std::memcpy(&record, message->payload, sizeof record);
        EXPECT_EQ(recordFields(record), recordFields(rtcm3test::decode(c.frame).record)) << c.number;
    }
    // 1127: 0x0B000057, 2076 bytes.
    EXPECT_EQ(parserCases().back().id, 0x0B000057u);
    EXPECT_TRUE(kel::test::extErrors(1).empty());

    // A 1004 cut inside its CRC: false, and the category-1 entry with code 2.
    const Bytes f1004 = writeLegacy(legacyExample(1004)).bytes;
    message->id = 0x77;
    EXPECT_FALSE(parser.head.decode(&parser.head, f1004.data(), static_cast<std::int32_t>(f1004.size()) - 1,
                                    message.get(), nullptr));
    EXPECT_EQ(message->id, 0x77u);
    const auto errors = kel::test::extErrors(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 2);
    EXPECT_STREQ(errors[0].text,
                 "RTCM3_decode returned -1933: RTCM3_ERR_MESSAGE_TYPE_1004_CRC_EXT_BUFFER_OVERFLOW");
}

// Each type reaches its store with a known rover time (the store writes its
// count of satellites stored); with the rover time unknown the result word
// stays.
TEST(Rtcm3ObservationParser, EachTypeReachesItsStore) {
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    for (const ParserCase& c : parserCases()) {
        const Fed known = feeder.feed(c.frame, kKnownTime, 18);
        EXPECT_TRUE(known.produced) << c.number;
        EXPECT_EQ(known.id, c.id) << c.number;
        EXPECT_LE(known.result, 64u) << c.number;
        const Fed unknown = feeder.feed(c.frame, kUnknownTime);
        EXPECT_TRUE(unknown.produced) << c.number;
        EXPECT_EQ(unknown.result, 0xFFFFFFFFu) << c.number;
    }
    EXPECT_EQ(Feeder::assertions(), 0);
}

}  // namespace

namespace {

using rtcm3test::EncodedFrame;

// Epochs of the real observation files (BeiDou and QZSS made up) packed by
// the python3 encoder: every frame decodes whole, every field of every
// satellite and cell as the encoder packed it; together they carry every
// type here.
TEST(Rtcm3ObservationRealData, EncodedEpochsDecodeToThePackedIntegers) {
    std::set<std::int64_t> numbers;
    int cycles = 0;
    std::size_t cells = 0;
    for (const rtcm3test::EncodedSource& source : rtcm3test::kEncodedSources) {
        const std::vector<EncodedFrame> frames = rtcm3test::encodedFrames(source.arguments);
        ASSERT_FALSE(frames.empty()) << source.what << ": the python3 encoder did not run";
        for (const EncodedFrame& f : frames) {
            const rtcm3test::Decoded d = rtcm3test::decode(f.bytes);
            const std::int64_t number = f.packed.at("MESSAGE_NUMBER");
            ASSERT_EQ(d.result, static_cast<std::int32_t>(8 * f.bytes.size()))
                << source.what << " " << number;
            EXPECT_EQ(rtcm3test::recordFields(d.record), f.packed) << source.what << " " << number;
            numbers.insert(number);
            cycles += f.cyclesTakenOut;
            if (number >= 1071) cells += d.record.msm.NR_OF_CELLS;
        }
    }
    for (unsigned n : rtcm3test::kLegacyNumbers) EXPECT_EQ(numbers.count(n), 1u) << n;
    for (unsigned n : rtcm3test::msmNumbers()) EXPECT_EQ(numbers.count(n), 1u) << n;
    EXPECT_GT(cycles, 0);
    EXPECT_GT(cells, 500u);
}

}  // namespace
