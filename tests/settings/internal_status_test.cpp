// Internal-status display: reader counter, chunked reads and clearing.
#include "engine/settings/internal_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/trace.h"

namespace {

// Drives the internal-status display through its shared state: a test fills or opens it, calls the
// open, close, read or clear function, and checks the reader count, the copied bytes or the error
// counts. SetUp resets the debug layer and clears the display, and TearDown clears it again, so no
// test inherits an open reader. A read gives data just while a reader is open, which is why the
// chunk test opens the display first.
class InternalStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_ResetForTests();
        // Non-fatal assertions, lines to standard output.
        dbg_Init(nullptr, 1, 0, 128);
        InternalStatus_clearDisplayState();
    }
    void TearDown() override { InternalStatus_clearDisplayState(); }

    // Puts `length` bytes of a known pattern into the display.
    static void fill(std::uint16_t length) {
        InternalStatusDisplay& d = InternalStatus_displayState();
        // The pattern fills the whole buffer, past `length` too, so a read that ignored the length
        // would put letters where the chunk test expects its '#' mark.
        for (std::size_t i = 0; i < kInternalStatusDisplaySize; ++i)
            d.text[i] = static_cast<char>('a' + i % 26);
        d.length = length;
    }
};

TEST_F(InternalStatusTest, OpenAndCloseCountReadersNeverBelowZero) {
    InternalStatus_AsciiDisplayClose();
    EXPECT_EQ(InternalStatus_displayState().openCount, 0);
    InternalStatus_AsciiDisplayOpen();
    InternalStatus_AsciiDisplayOpen();
    EXPECT_EQ(InternalStatus_displayState().openCount, 2);
    InternalStatus_AsciiDisplayClose();
    InternalStatus_AsciiDisplayClose();
    InternalStatus_AsciiDisplayClose();
    EXPECT_EQ(InternalStatus_displayState().openCount, 0);
}

TEST_F(InternalStatusTest, ChunksAreCutAtTheDisplayLength) {
    struct Case {
        std::uint16_t length;
        std::uint32_t index;
        std::uint32_t size;
        std::size_t copied;
    };
    // A chunk starts at index times size: with 10000 bytes, index 2 of size 4000 starts at 8000
    // and gets the last 2000, while index 3 starts past the end and gets none.
    const Case cases[] = {
        {10000, 0, 4000, 4000}, {10000, 1, 4000, 4000}, {10000, 2, 4000, 2000},
        {10000, 3, 4000, 0},    {0, 0, 4000, 0},        {20000, 0, 50000, 20000},
        {20000, 1, 50000, 0},   {5, 0, 3, 3},           {5, 1, 3, 2},
    };
    InternalStatus_AsciiDisplayOpen();
    for (const Case& c : cases) {
        fill(c.length);
        std::vector<char> out(kInternalStatusDisplaySize + 16, '#');
        EXPECT_EQ(InternalStatus_getAsciiDisplay(c.index, c.size, out.data()), c.copied)
            << c.length << "/" << c.index << "/" << c.size;
        // A size above the buffer is cut to the buffer size before the index multiplies it, so
        // 50000 with index 1 starts at the end.
        const std::size_t chunk = c.size > kInternalStatusDisplaySize ? kInternalStatusDisplaySize : c.size;
        const std::size_t start = c.index * chunk;
        for (std::size_t i = 0; i < c.copied; ++i)
            ASSERT_EQ(out[i], static_cast<char>('a' + (start + i) % 26));
        EXPECT_EQ(out[c.copied], '#');
    }
    InternalStatus_AsciiDisplayClose();
}

TEST_F(InternalStatusTest, ClosedDisplayOrNullBufferCopiesNothingAndAsserts) {
    fill(100);
    char out[16] = {};
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    SdkHal_installErrorHook();
    EXPECT_EQ(InternalStatus_getAsciiDisplay(0, 10, out), 0u);
    // Opened first so that the next refusal comes from the null buffer alone.
    InternalStatus_AsciiDisplayOpen();
    EXPECT_EQ(InternalStatus_getAsciiDisplay(0, 10, nullptr), 0u);
    int assertsAfter = 0;
    SdkHal_getErrorCounts(nullptr, &assertsAfter);
    EXPECT_EQ(assertsAfter, asserts + 2);
    EXPECT_EQ(out[0], '\0');
}

TEST_F(InternalStatusTest, ClearZeroesTheWholeState) {
    fill(300);
    InternalStatus_AsciiDisplayOpen();
    InternalStatus_clearDisplayState();
    const InternalStatusDisplay& d = InternalStatus_displayState();
    EXPECT_EQ(d.openCount, 0);
    EXPECT_EQ(d.length, 0);
    const std::vector<char> zeros(kInternalStatusDisplaySize, '\0');
    EXPECT_EQ(std::memcmp(d.text, zeros.data(), zeros.size()), 0);
}

}  // namespace
