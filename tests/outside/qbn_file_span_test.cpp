// Time span of the blocks of a Qbn file (the reader behind the crop-span
// widget), and the test files of the crop-span tests. No Qt here.
#include "outside/vtoqt_quillet/qbn_file_span.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/qbn/meas_encode.h"
#include "tests/outside/qbn_epoch_file.h"
#include "tests/qbn/meas_test_util.h"
#include "tests/support/test_env.h"

namespace kel::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kPvtCartesian = 4006;  // a position block: not a measurement

// Builds one block for a single satellite. The buffer starts at the greatest length a block can
// have, and the encoder's return value then cuts it to the bytes in use, so blocks can be joined
// without gaps.
Bytes measEpoch(std::uint32_t towMs, std::uint16_t week) {
    auto record = meas_test::newRecord();
    record->satCount = 1;
    record->sats[0].svid = 5;
    record->sats[0].signals[0] = meas_test::signal(0, 21.0e6, 21.0e6 / 0.19, 1200.0f, 45.0f, 60000);
    Bytes out(MEAS_EPOCH_BLOCK_MAX_LENGTH, 0);
    out.resize(QbnEncoder_measEpoch(record.get(), towMs, week, out.data()));
    return out;
}

// Sealing comes last, once the block's content is complete.
Bytes positionBlock(std::uint32_t towMs, std::uint16_t week) {
    Bytes b = meas_test::makeBlock(kPvtCartesian, 0, 88, towMs, week);
    meas_test::seal(b);
    return b;
}

// The length is passed explicitly because a block may contain zero bytes, at which a plain C
// string would end.
void append(std::string* file, const Bytes& block) {
    file->append(reinterpret_cast<const char*>(block.data()), block.size());
}

}  // namespace

std::string smallEpochFile() {
    std::string file;
    // The position blocks lie outside the measurement times on both sides, so a scan of all blocks
    // and one of measurements alone differ at either end.
    append(&file, positionBlock(99000, kEpochFileWeek));
    for (std::uint32_t tow : {100250u, 101250u, 102250u}) append(&file, measEpoch(tow, kEpochFileWeek));
    append(&file, positionBlock(105000, kEpochFileWeek));
    return file;
}

std::string repeatedEpochFile(int count) {
    std::string one;
    // The block is encoded once and then copied, which keeps a file of many blocks cheap to build.
    // As the time is the same throughout, its span has no length.
    append(&one, measEpoch(1000, kEpochFileWeek));
    std::string file;
    file.reserve(one.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) file += one;
    return file;
}

std::string positionOnlyFile() {
    std::string file;
    append(&file, positionBlock(99000, kEpochFileWeek));
    return file;
}

std::string epochWithoutWeekFile() {
    std::string file;
    // The time of week is a normal one; the week alone makes the block unusable for a span.
    append(&file, measEpoch(100000, 65535));
    return file;
}

namespace {

// ms since 1970 of TOW ms of week 2345: date -u -d @$((2345 * 604800 + 315964800)) +%s
constexpr std::int64_t kWeekStartMs = 1734220800000;

class FileSpan : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT, since an ASSERT cannot stand in a function that returns a
    // value.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    TempDir dir_;
};

TEST_F(FileSpan, MeasurementBlocksOrEveryBlock) {
    const std::string path = write("rover.qbn", smallEpochFile());
    // The second argument limits the scan to measurement blocks: 100.25 s to 102.25 s here,
    // against 99 s to 105 s for all blocks. The null pointer means that the scan cannot be
    // cancelled.
    const QbnFileSpan epochs = QbnFile_timeSpan(path.c_str(), true, nullptr);
    ASSERT_TRUE(epochs.ok);
    EXPECT_EQ(epochs.firstMs, kWeekStartMs + 100250);
    EXPECT_EQ(epochs.lastMs, kWeekStartMs + 102250);
    const QbnFileSpan all = QbnFile_timeSpan(path.c_str(), false, nullptr);
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.firstMs, kWeekStartMs + 99000);
    EXPECT_EQ(all.lastMs, kWeekStartMs + 105000);
}

TEST_F(FileSpan, NoSpanWithoutTimedMeasurementBlocks) {
    std::string garbage(4096, '\0');
    // A fixed pattern, so that each run sees the same bytes: 11, 48, 85 and so on. As 37 is odd,
    // 256 steps visit each byte value once.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"garbage", write("garbage.qbn", garbage)},
        {"empty", write("empty.qbn", "")},
        {"positions only", write("positions.qbn", positionOnlyFile())},
        {"week not available", write("noweek.qbn", epochWithoutWeekFile())},
        {"missing", dir_.file("missing.qbn")},
        {"empty path", ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(QbnFile_timeSpan(c.path.c_str(), true, nullptr).ok) << c.name;
    // A null path is accepted and gives no span, like the empty path in the table.
    EXPECT_FALSE(QbnFile_timeSpan(nullptr, true, nullptr).ok);
}

TEST_F(FileSpan, CancelByteStopsTheScan) {
    const std::string path = write("rover.qbn", smallEpochFile());
    // The scan goes on while the byte is 0 and gives up with ok false when it is 1, though the
    // file itself is good.
    const std::uint8_t go = 0;
    EXPECT_TRUE(QbnFile_timeSpan(path.c_str(), true, &go).ok);
    const std::uint8_t stop = 1;
    EXPECT_FALSE(QbnFile_timeSpan(path.c_str(), true, &stop).ok);
}

}  // namespace

}  // namespace kel::test
