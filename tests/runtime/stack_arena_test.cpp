// LIFO work-space arenas: block sizes, capacity limits, release order and the
// high-water mark.
#include "engine/runtime/stack_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/trace.h"

namespace {

// Builds the value byte by byte, lowest byte first, so the result depends neither on the host's
// byte order nor on alignment.
std::uint32_t u32At(const std::vector<std::uint8_t>& buf, std::size_t offset) {
    return static_cast<std::uint32_t>(buf[offset]) | (static_cast<std::uint32_t>(buf[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(buf[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(buf[offset + 3]) << 24);
}

struct ArenaFixture : ::testing::Test {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(256, 0xEE);
    KelStackArena* arena = kelstGetArena(0);
    // Not googletest's SetUp hook: the name differs in case, so each test calls it with the
    // capacity it needs. That capacity must not exceed the 256 bytes of buffer, because kelstInit
    // gets a bare pointer and cannot check it. The buffer is new for every test, so a test has to
    // set up before it allocates.
    void setUp(std::uint32_t capacity) { kelstInit(arena, capacity, buffer.data()); }
};

}  // namespace

// The payload is rounded up to a multiple of 4 and 8 bytes are added: 5 becomes 8 + 8 = 16, 9
// becomes 12 + 8 = 20. Setting up inside the loop restarts used at 0, so each figure covers one
// block.
TEST_F(ArenaFixture, BlockSizeIsPayloadRoundedUpPlusEightByteTrailer) {
    struct Case {
        std::uint32_t len;
        std::uint32_t block;
    } cases[] = {{0, 8}, {1, 12}, {3, 12}, {4, 12}, {5, 16}, {8, 16}, {9, 20}, {12, 20}, {100, 108}};
    for (const Case& c : cases) {
        setUp(256);
        ASSERT_NE(kelstalloc(arena, c.len), nullptr) << c.len;
        EXPECT_EQ(arena->used, c.block) << "len " << c.len;
        EXPECT_EQ(arena->top, arena->base + c.block) << "len " << c.len;
    }
}

// The trailer follows the rounded payload. The second block starts at 12 and its 9 bytes take 12,
// so its size sits at 24 and its start offset, counted from the buffer's beginning, at 28.
TEST_F(ArenaFixture, TrailerHoldsBlockSizeAndStartOffsetLittleEndian) {
    setUp(256);
    std::uint8_t* first = static_cast<std::uint8_t*>(kelstalloc(arena, 4));   // block 12 at 0
    std::uint8_t* second = static_cast<std::uint8_t*>(kelstalloc(arena, 9));  // block 20 at 12
    ASSERT_EQ(first, buffer.data());
    ASSERT_EQ(second, buffer.data() + 12);
    EXPECT_EQ(u32At(buffer, 4), 12u);
    EXPECT_EQ(u32At(buffer, 8), 0u);
    EXPECT_EQ(u32At(buffer, 24), 20u);
    EXPECT_EQ(u32At(buffer, 28), 12u);
}

// 12 + 8 fills the 20 bytes exactly, which is allowed. A request for 0 bytes still needs 8 for its
// trailer and is refused.
TEST_F(ArenaFixture, CapacityTwentyTakesTwelveBytesThenRefusesZero) {
    setUp(20);
    void* block = kelstalloc(arena, 12);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(arena->used, 20u);
    EXPECT_EQ(kelstalloc(arena, 0), nullptr);
    EXPECT_EQ(arena->used, 20u);
    EXPECT_EQ(arena->top, arena->base + 20);
    EXPECT_EQ(arena->highWater, 20u);
}

TEST_F(ArenaFixture, RefusedRequestLeavesArenaUnchanged) {
    setUp(40);
    ASSERT_NE(kelstalloc(arena, 20), nullptr);  // block 28
    const KelStackArena before = *arena;
    // With 28 of 40 bytes used, 12 are left, and length 5 needs 16. The two largest lengths would
    // wrap in 32 bits: 0xFFFFFFF5 rounds up to 0xFFFFFFF8 and adding 8 gives 0, while 0xFFFFFFFF
    // ends at 8. Both sums would seem to fit, so the refusal cannot rest on the wrapped sum.
    for (std::uint32_t len : {5u, 100u, 0xFFFFFFF5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(kelstalloc(arena, len), nullptr) << len;
        EXPECT_EQ(kelstallocCopy(arena, buffer.data(), len), nullptr) << len;
    }
    // Compares the whole struct, so a refusal may not touch any field. The tally read by
    // kelstRefusedCount therefore has to be kept outside KelStackArena.
    EXPECT_EQ(std::memcmp(&before, arena, sizeof before), 0);
    EXPECT_NE(kelstalloc(arena, 4), nullptr);  // exactly the 12 bytes left
    EXPECT_EQ(arena->used, 40u);
}

TEST_F(ArenaFixture, BlocksAreHandedOutBackToBackAndReleasedInReverseOrder) {
    setUp(256);
    auto* a = static_cast<std::uint8_t*>(kelstalloc(arena, 10));  // 20
    auto* b = static_cast<std::uint8_t*>(kelstalloc(arena, 0));   // 8
    auto* c = static_cast<std::uint8_t*>(kelstalloc(arena, 30));  // 40
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b, a + 20);
    EXPECT_EQ(c, b + 8);
    EXPECT_EQ(arena->used, 68u);

    kelstfree(arena, c);
    EXPECT_EQ(arena->used, 28u);
    EXPECT_EQ(arena->top, c);
    // The space of a released block is handed out again.
    EXPECT_EQ(kelstalloc(arena, 1), c);
    // c now names the one-byte block at the old address. It raised used to 28 + 12 = 40, below the
    // earlier 68, so the high-water mark stays.
    kelstfree(arena, c);
    kelstfree(arena, b);
    EXPECT_EQ(arena->used, 20u);
    kelstfree(arena, a);
    EXPECT_EQ(arena->used, 0u);
    EXPECT_EQ(arena->top, arena->base);
    EXPECT_EQ(arena->highWater, 68u);
}

TEST_F(ArenaFixture, HighWaterKeepsLargestUseUntilNextSetUp) {
    setUp(256);
    void* a = kelstalloc(arena, 40);  // 48
    void* b = kelstalloc(arena, 40);  // 96
    kelstfree(arena, b);
    kelstfree(arena, a);
    void* c = kelstalloc(arena, 8);  // 16
    EXPECT_EQ(arena->used, 16u);
    EXPECT_EQ(arena->highWater, 96u);
    kelstfree(arena, c);

    kelstalloc(arena, 4);
    setUp(128);  // set-up again forgets every block
    EXPECT_EQ(arena->used, 0u);
    EXPECT_EQ(arena->highWater, 0u);
    EXPECT_EQ(arena->top, arena->base);
    EXPECT_EQ(arena->capacity, 128u);
    EXPECT_EQ(arena->initialised, 1u);
}

TEST_F(ArenaFixture, ReleaseWithoutBlocksOrWithNullChangesNothing) {
    setUp(64);
    // The address equals base, but with used at 0 there is no trailer to read: the 8 bytes below
    // top would lie before the buffer.
    kelstfree(arena, buffer.data());
    EXPECT_EQ(arena->used, 0u);
    EXPECT_EQ(arena->top, arena->base);

    void* a = kelstalloc(arena, 4);
    kelstfree(arena, nullptr);  // a failed allocation's release
    kelstfree(nullptr, a);
    EXPECT_EQ(arena->used, 12u);
}

TEST_F(ArenaFixture, CopyAllocationCopiesTheSource) {
    setUp(64);
    const char text[] = "work space";
    auto* block = static_cast<char*>(kelstallocCopy(arena, text, sizeof text));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "work space");
    EXPECT_EQ(arena->used, kelstBlockSize(sizeof text));
}

TEST(StackArena, ArenaNotSetUpOrWithoutBufferHandsOutNothing) {
    KelStackArena* arena = kelstGetArena(1);
    EXPECT_EQ(arena->initialised, 0u);
    EXPECT_EQ(kelstalloc(arena, 4), nullptr);
    kelstfree(arena, arena);  // nothing to release
    EXPECT_EQ(arena->used, 0u);
    EXPECT_EQ(kelstalloc(nullptr, 4), nullptr);
    kelstInit(nullptr, 10, nullptr);  // no effect, no crash

    kelstInit(arena, 64, nullptr);
    EXPECT_EQ(kelstalloc(arena, 4), nullptr);
}

TEST(StackArena, IndexTwoOrMoreGivesArenaZeroEvenBeforeSetUp) {
    KelStackArena* zero = kelstGetArena(0);
    KelStackArena* one = kelstGetArena(1);
    EXPECT_NE(zero, one);
    EXPECT_EQ(kelstGetArena(2), zero);
    EXPECT_EQ(kelstGetArena(7), zero);
    // Needs a process in which arena 0 has not been set up yet; the fixture's setUp works on the
    // same arena.
    EXPECT_EQ(zero->initialised, 0u);
    EXPECT_EQ(kelstGetArena(-1), nullptr);
}

TEST(StackArena, MemoryHelpersActLikeTheStandardOnes) {
    char dst[8] = "abcdefg";
    EXPECT_EQ(kelmemset(dst, 'x', 3), dst);
    EXPECT_STREQ(dst, "xxxdefg");
    EXPECT_EQ(kelmemcpy(dst + 3, "123", 3), dst + 3);
    EXPECT_STREQ(dst, "xxx123g");
}

using StackArenaDeathTest = ArenaFixture;

// The alias gives this suite a name ending in DeathTest, and googletest runs such suites first.
// That matters because tests that call dbg_Init change what an assertion does afterwards.
// EXPECT_DEATH runs the release in a child process, so the abort does not end the test run.
TEST_F(StackArenaDeathTest, ReleasingAnOlderBlockIsAnAssertion) {
    setUp(64);
    void* a = kelstalloc(arena, 4);
    kelstalloc(arena, 4);
    // Before the trace set-up an engine assertion aborts.
    EXPECT_DEATH(kelstfree(arena, a), "");
}

TEST_F(ArenaFixture, ReleasingAnOlderBlockLeavesArenaIntactWhenAssertionsContinue) {
    dbg_Init(nullptr, 1, 0, 128);
    setUp(64);
    void* a = kelstalloc(arena, 4);
    void* b = kelstalloc(arena, 8);
    // b lies above a, and used is 12 + 16 = 28. Moving top back to a would drop b as well, so the
    // call must change nothing.
    kelstfree(arena, a);
    EXPECT_EQ(arena->used, 28u);
    EXPECT_EQ(arena->top, static_cast<std::uint8_t*>(b) + 16);
    kelstfree(arena, b);
    kelstfree(arena, a);
    EXPECT_EQ(arena->used, 0u);
}

TEST_F(ArenaFixture, OverwrittenTrailerIsAnAssertionAndLeavesArenaIntact) {
    dbg_Init(nullptr, 1, 0, 128);
    setUp(64);
    void* a = kelstalloc(arena, 4);                              // block 12 at 0
    auto* b = static_cast<std::uint8_t*>(kelstalloc(arena, 4));  // block 12 at 12, trailer at 16
    // Block b covers offsets 12 to 23, with its size (12) at 16 and its start (12) at 20. Each
    // case changes the low byte of one field: size 255 exceeds the 24 bytes in use, size 4 is less
    // than the trailer's 8, and starts 0 and 16 no longer match the pointer being released.
    struct {
        const char* label;
        std::size_t offset;  // trailer byte overwritten
        std::uint8_t value;
    } cases[] = {{"size grown past used", 16, 0xFF},
                 {"size shrunk below a trailer", 16, 4},
                 {"start moved back", 20, 0},
                 {"start moved forward", 20, 16}};
    for (const auto& c : cases) {
        const std::uint8_t saved = buffer[c.offset];
        buffer[c.offset] = c.value;
        kelstfree(arena, b);
        EXPECT_EQ(arena->used, 24u) << c.label;
        EXPECT_EQ(arena->top, b + 12) << c.label;
        // Restored so that each case has one wrong field and the release after the loop finds an
        // intact trailer.
        buffer[c.offset] = saved;
    }
    kelstfree(arena, b);
    kelstfree(arena, a);
    EXPECT_EQ(arena->used, 0u);
}

TEST_F(ArenaFixture, TestHookFailsTheKthRequestFromNowOn) {
    setUp(256);
    // Counting starts anew here and both allocation functions share it. kelstallocCopy counts as
    // one request; otherwise the third would fall inside it.
    kelstFailAllocationForTests(3);
    EXPECT_NE(kelstalloc(arena, 4), nullptr);
    EXPECT_NE(kelstallocCopy(arena, buffer.data(), 4), nullptr);
    const std::uint32_t used = arena->used;
    EXPECT_EQ(kelstalloc(arena, 4), nullptr);
    EXPECT_EQ(arena->used, used);
    EXPECT_NE(kelstalloc(arena, 4), nullptr);  // only the third request fails
    EXPECT_EQ(kelstAllocationCountForTests(), 4u);
    kelstFailAllocationForTests(0);
    EXPECT_EQ(kelstAllocationCountForTests(), 0u);
    EXPECT_NE(kelstalloc(arena, 4), nullptr);
    EXPECT_EQ(kelstalloc(kelstGetArena(1), 4), nullptr);  // not set up: not counted
    EXPECT_EQ(kelstAllocationCountForTests(), 1u);
}

TEST_F(ArenaFixture, RefusedCountCountsEveryRefusalSinceSetUp) {
    setUp(40);
    EXPECT_EQ(kelstRefusedCount(arena), 0u);
    void* a = kelstalloc(arena, 20);  // block 28
    EXPECT_EQ(kelstalloc(arena, 100), nullptr);
    // The hook refuses a request that would fit, 12 bytes of the 12 left, and this counts like a
    // refusal for lack of space. Turning the hook off clears its own count but leaves the refusals
    // at 2.
    kelstFailAllocationForTests(1);
    EXPECT_EQ(kelstalloc(arena, 4), nullptr);
    kelstFailAllocationForTests(0);
    EXPECT_EQ(kelstRefusedCount(arena), 2u);
    void* b = kelstalloc(arena, 4);  // exactly the 12 bytes left: granted, not counted
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(kelstRefusedCount(arena), 2u);
    kelstfree(arena, b);
    kelstfree(arena, a);
    EXPECT_EQ(kelstRefusedCount(kelstGetArena(2)), 2u);  // the same arena by the thread's index
    EXPECT_EQ(kelstRefusedCount(nullptr), 0u);
    setUp(40);
    EXPECT_EQ(kelstRefusedCount(arena), 0u);
}
