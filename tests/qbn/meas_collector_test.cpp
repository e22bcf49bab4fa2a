// Epoch collector: streams of MeasEpoch + MeasExtra + MeasFullRange epochs
// and of compact epochs, fed block by block without a file and read from a
// Qbn file; which calls complete which epoch follows from the completion
// rules (same kinds of blocks as the previous epoch without a file, a
// look-ahead at the next block with one).
#include "engine/qbn/meas_collector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/qbn/qbn_reader.h"
#include "meas3_test_blocks.h"
#include "meas_test_util.h"
#include "tests/support/test_env.h"

using namespace meas_test;
using namespace meas3_test;

namespace {

using Block = std::vector<std::uint8_t>;

constexpr std::uint32_t kAll = MEAS_DECODE_COMPACT | MEAS_DECODE_MEAS_EPOCH;

// MeasEpoch (4027 or 5944) with one GPS satellite on channel 1; its C/N0 byte
// tells the epochs apart.
Block measEpoch(std::uint32_t tow, std::uint8_t cn0 = 100, std::uint16_t number = 4027) {
    Block b = makeBlock(number, 1, 40, tow, kWeek);
    b[14] = 1;
    b[15] = 20;
    b[16] = 12;
    std::uint8_t* s = b.data() + 20;
    s[0] = 2;
    s[1] = 0;
    s[2] = 7;
    Le_putU32(s + 4, 21000000);
    s[15] = cn0;
    Le_putU16(s + 16, 9);
    seal(b);
    return b;
}

// MeasExtra without sub-blocks: only its Doppler variance factor shows.
Block measExtra(std::uint32_t tow, float factor) {
    Block b = makeBlock(4000, 2, 20, tow, kWeek);
    b[15] = 16;
    Le_putF32(b.data() + 16, factor);
    seal(b);
    return b;
}

// MeasFullRange (revision 1) setting the C/N0 of the GPS satellite.
Block measFullRange(std::uint32_t tow, std::int16_t cn0x100) {
    Block b = makeBlock(4098, 1, 40, tow, kWeek);
    b[14] = 1;
    b[15] = 20;
    std::uint8_t* s = b.data() + 20;
    s[0] = 2;
    s[1] = 0;
    s[3] = 8;
    Le_putF64(s + 4, 21000.0);
    Le_putI16(s + 16, cn0x100);
    seal(b);
    return b;
}

Block otherBlock(std::uint16_t number, std::uint32_t tow) {
    Block b = makeBlock(number, 0, 88, tow, kWeek);
    seal(b);
    return b;
}

struct Result {
    bool complete;
    std::uint32_t tow;
};

// Feeds blocks without a file; per call: completed?, record TOW when so.
std::vector<Result> feed(const std::vector<Block>& blocks, std::uint32_t flags,
                         MeasEpochRecord* last = nullptr) {
    QbnReader reader;
    QbnRead_open(nullptr, &reader);
    auto record = newRecord();
    std::vector<Result> out;
    for (const Block& b : blocks) {
        const bool done = QbnRead_addMeasBlock(&reader, b.data(), record.get(), flags);
        out.push_back({done, done ? record->tow : 0});
        if (done && last) std::memcpy(last, record.get(), sizeof *record);
    }
    return out;
}

// Writes the blocks to a file and reads them back through the reader; the
// TOWs of the completed epochs in order.
std::vector<std::uint32_t> readFromFile(const std::vector<Block>& blocks, std::uint32_t flags,
                                        std::vector<std::pair<std::uint32_t, float>>* cn0s = nullptr) {
    kel::test::TempDir dir;
    std::string bytes;
    for (const Block& b : blocks) bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    const std::string path = dir.file("epochs.qbn");
    EXPECT_TRUE(kel::test::writeFile(path, bytes));
    QbnReader reader;
    EXPECT_EQ(QbnRead_open(path.c_str(), &reader), 0);
    auto record = newRecord();
    std::vector<std::uint8_t> buffer(65536);
    std::vector<std::uint32_t> tows;
    while (QbnRead_nextBlock(&reader, buffer.data(), QBN_ANY_BLOCK, QBN_ANY_BLOCK, 0, nullptr) == 0) {
        if (QbnRead_addMeasBlock(&reader, buffer.data(), record.get(), flags)) {
            tows.push_back(record->tow);
            if (cn0s && record->satCount > 0) cn0s->push_back({record->tow, record->sats[0].signals[0].cn0});
        }
    }
    std::fclose(reader.file);
    return tows;
}

void expectResults(const std::vector<Result>& got, const std::vector<Result>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].complete, want[i].complete) << "block " << i;
        EXPECT_EQ(got[i].tow, want[i].tow) << "block " << i;
    }
}

}  // namespace

TEST(MeasCollector, MeasEpochFamilyWithoutAFile) {
    const std::vector<Block> blocks = {
        measEpoch(1000), measExtra(1000, 11.0f), measFullRange(1000, 4111),
        measEpoch(2000), measExtra(2000, 22.0f), measFullRange(2000, 4222),
        measEpoch(3000), measExtra(3000, 33.0f), measFullRange(3000, 4333),
    };
    auto last = newRecord();
    const auto results = feed(blocks, kAll, last.get());
    // The first epoch completes on the first block of the second; later epochs
    // on the block that gives them the kinds of blocks of the epoch before.
    expectResults(results, {{false, 0},
                            {false, 0},
                            {false, 0},
                            {true, 1000},
                            {false, 0},
                            {true, 2000},
                            {false, 0},
                            {false, 0},
                            {true, 3000}});
    EXPECT_FLOAT_EQ(last->dopplerVarFactor, 33.0f);
    EXPECT_FLOAT_EQ(last->sats[0].signals[0].cn0, 43.33f);
    EXPECT_NEAR(last->sats[0].signals[0].pseudorange, 21000.0, 1e-9);
}

TEST(MeasCollector, EpochsOfOneBlockCompleteTwiceOnTheSecondBlock) {
    auto last = newRecord();
    const auto results =
        feed({measEpoch(1000, 10), measEpoch(2000, 20), measEpoch(3000, 30)}, kAll, last.get());
    expectResults(results, {{false, 0}, {true, 2000}, {true, 3000}});
    EXPECT_FLOAT_EQ(last->sats[0].signals[0].cn0, 30 * 0.25f + 10.0f);
}

TEST(MeasCollector, SecondEpochWithTheSameTowIsNotDecoded) {
    const auto results = feed({measEpoch(1000), measEpoch(2000), measEpoch(2000), measEpoch(3000)}, kAll);
    expectResults(results, {{false, 0}, {true, 2000}, {false, 0}, {true, 3000}});
}

TEST(MeasCollector, OtherBlockFinishesTheEpoch) {
    const auto results =
        feed({measEpoch(1000), measExtra(1000, 2.0f), otherBlock(4006, 1000), measEpoch(2000)}, kAll);
    expectResults(results, {{false, 0}, {false, 0}, {true, 1000}, {false, 0}});
}

TEST(MeasCollector, DecodeFlagsChooseTheBlockFamily) {
    // An epoch with a MeasEpoch and a Meas3Ranges block, then another epoch.
    const Block ranges = gpsReferenceEpoch(0x28, 1000);
    const std::vector<Block> blocks = {measEpoch(1000), ranges, measEpoch(2000)};
    for (auto [flags, satCount, complete] :
         {std::tuple{kAll, 2, true}, std::tuple{MEAS_DECODE_MEAS_EPOCH, 1, true},
          std::tuple{MEAS_DECODE_COMPACT, 2, true}, std::tuple{0u, 0, false}}) {
        SCOPED_TRACE(flags);
        auto last = newRecord();
        const auto results = feed(blocks, flags, last.get());
        EXPECT_EQ(results[2].complete, complete);
        EXPECT_EQ(last->satCount, satCount);
    }
    // Only a MeasEpoch and compact decoding allowed: nothing is decoded.
    const auto results = feed({measEpoch(1000), measEpoch(2000)}, MEAS_DECODE_COMPACT);
    EXPECT_FALSE(results[1].complete);
}

TEST(MeasCollector, CompactEpochsWithoutAFile) {
    const std::vector<Block> blocks = {
        gpsReferenceEpoch(), gpsDopplerBlock(), gpsCn0HiResBlock(), gpsPPBlock(),
        gpsMPBlock(),        gpsDeltaEpochB(),  gpsDeltaEpochC(),
    };
    auto last = newRecord();
    const auto results = feed(blocks, kAll, last.get());
    expectResults(
        results,
        {{false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {true, kRefTow}, {true, kRefTow + 400}});
    // Epoch C was decoded after B: the lock time B raised shows.
    ASSERT_EQ(last->satCount, 2);
    EXPECT_EQ(last->sats[0].signals[2].lockTime, 30000);
}

TEST(MeasCollector, CompactBlocksOfAThirdAntennaCountButAreNotStored) {
    Block third = gpsReferenceEpoch(0x28 | 0x02, kRefTow);
    const std::vector<Block> blocks = {gpsReferenceEpoch(), third, gpsDeltaEpochB(), gpsDeltaEpochC()};
    auto last = newRecord();
    const auto results = feed(blocks, kAll, last.get());
    // The delta epoch B finishes the reference epoch and, having the same kinds
    // of blocks (the third antenna's counted), itself.
    expectResults(results, {{false, 0}, {false, 0}, {true, kRefTow + 200}, {true, kRefTow + 400}});
    EXPECT_EQ(last->satCount, 2);
    EXPECT_EQ(filledSignals(last->sats[0]), 3);
}

TEST(MeasCollector, MixedStreamFromAFile) {
    // clang-format off
    std::vector<Block> blocks = {
        measEpoch(1000, 10), measExtra(1000, 3.0f), measFullRange(1000, 4000), otherBlock(4006, 1000),
        measEpoch(2000, 20), measExtra(2000, 3.0f),
        measEpoch(2000, 21),  // same TOW right after: the look-ahead keeps the epoch open, this block replaces the first
        otherBlock(5902, 2500), gpsReferenceEpoch(), gpsDopplerBlock(), gpsCn0HiResBlock(), gpsPPBlock(), gpsMPBlock(),
        gpsDeltaEpochB(), gpsDeltaEpochC(), measEpoch(kRefTow + 600, 40),
    };
    // clang-format on
    std::vector<std::pair<std::uint32_t, float>> cn0s;
    const auto tows = readFromFile(blocks, kAll, &cn0s);
    EXPECT_EQ(tows,
              (std::vector<std::uint32_t>{1000, 2000, kRefTow, kRefTow + 200, kRefTow + 400, kRefTow + 600}));
    ASSERT_EQ(cn0s.size(), 6u);
    EXPECT_FLOAT_EQ(cn0s[0].second, 40.0f);  // MeasFullRange applied
    EXPECT_FLOAT_EQ(cn0s[1].second, 15.25f);
    EXPECT_FLOAT_EQ(cn0s[5].second, 20.0f);
}

TEST(MeasCollector, FileWithASingleEpochCompletesAtItsEnd) {
    const auto tows = readFromFile({measEpoch(5000), measExtra(5000, 1.0f)}, kAll);
    EXPECT_EQ(tows, (std::vector<std::uint32_t>{5000}));
}

TEST(MeasCollector, LongBlocksAreKeptWhole) {
    // A MeasFullRange block of 255 sub-blocks of 255 bytes (65,045 bytes),
    // longer than any fixed slot of the format's own reader.
    Block full = makeBlock(4098, 1, 20, 1000, kWeek);
    full[14] = 255;
    full[15] = 255;
    full.resize(20 + 255 * 255, 0);
    for (int i = 0; i < 255; ++i) {
        std::uint8_t* s = full.data() + 20 + i * 255;
        s[0] = 2;
        s[3] = 8;
        Le_putF64(s + 4, 21000.0 + i);
        Le_putI16(s + 16, static_cast<std::int16_t>(5000 + i));
    }
    while (full.size() % 4 != 0) full.push_back(0);
    seal(full);
    auto last = newRecord();
    const auto results = feed({measEpoch(1000), full, measEpoch(2000)}, kAll, last.get());
    ASSERT_TRUE(results[2].complete);
    // The last sub-block matching the signal wins: the block was read to its end.
    EXPECT_NEAR(last->sats[0].signals[0].pseudorange, 21000.0 + 254, 1e-9);
    EXPECT_FLOAT_EQ(last->sats[0].signals[0].cn0, 52.54f);
}

// Measurement blocks with valid sync and CRC whose Length ends inside their
// fixed 20-byte part, each in a buffer of exactly Length bytes (found by
// fuzzing: the antenna lookup of a Meas3Ranges block of Length 16 to 18 read
// byte 18 past its end): the collector drops them with a detail-0 line,
// stores nothing and decodes nothing.
TEST(MeasCollector, BlocksEndingInsideTheirFixedPartAreDropped) {
    struct Case {
        std::uint16_t number;
        std::uint32_t length;
    };
    const Case cases[] = {{4109, 16}, {4109, 17}, {4109, 18}, {4109, 19}, {4027, 16},
                          {4027, 19}, {5944, 18}, {4000, 16}, {4000, 19}, {4098, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.number << " of length " << c.length);
        startTrace();
        Block b = makeBlock(c.number, 1, c.length, 1000, kWeek);
        for (std::size_t i = 14; i < b.size(); ++i) b[i] = 0x01;
        seal(b);
        QbnReader reader;
        QbnRead_open(nullptr, &reader);
        auto record = newRecord();
        EXPECT_FALSE(QbnRead_addMeasBlock(&reader, b.data(), record.get(), kAll));
        EXPECT_EQ(reader.collector.epochFlags, 0);
        EXPECT_FALSE(QbnRead_finishEpoch(&reader, record.get(), kAll));
        EXPECT_TRUE(historyContains("ignored"));
        EXPECT_EQ(g_errorLines, 0);
    }
    // A compact extension block needs 16 bytes only: it is kept.
    Block doppler = makeBlock(4111, 0, 16, 1000, kWeek);
    seal(doppler);
    QbnReader reader;
    QbnRead_open(nullptr, &reader);
    auto record = newRecord();
    QbnRead_addMeasBlock(&reader, doppler.data(), record.get(), kAll);
    EXPECT_EQ(reader.collector.epochFlags, MEAS_BLOCK_MEAS3_DOPPLER);
}

TEST(MeasCollector, AntennaOfCompactBlocks) {
    Block ranges = gpsReferenceEpoch(0x28 | 0x05);
    EXPECT_EQ(QbnRead_meas3Antenna(ranges.data()), 5);
    Block ext = extensionBlock(4113, 0, 0xF9, 0, {});
    EXPECT_EQ(QbnRead_meas3Antenna(ext.data()), 1);
    EXPECT_EQ(QbnRead_meas3Antenna(measEpoch(0).data()), 0);
    // A Meas3Ranges block that ends before its Misc byte (offset 18) has no antenna.
    Block shortRanges = makeBlock(4109, 0, 18, 0, kWeek);
    seal(shortRanges);
    EXPECT_EQ(QbnRead_meas3Antenna(shortRanges.data()), -1);
    EXPECT_TRUE(QbnRead_isMeasBlock(measExtra(0, 1).data()));
    EXPECT_FALSE(QbnRead_isMeasBlock(otherBlock(4006, 0).data()));
    for (std::uint16_t n : {4000, 4027, 4098, 4109, 4110, 4111, 4112, 4113, 5944})
        EXPECT_TRUE(QbnRead_isMeasBlock(otherBlock(n, 0).data())) << n;
    for (std::uint16_t n : {3999, 4001, 4108, 4114, 5943, 5945})
        EXPECT_FALSE(QbnRead_isMeasBlock(otherBlock(n, 0).data())) << n;
}
