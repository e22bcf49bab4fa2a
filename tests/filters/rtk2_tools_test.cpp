// Work-space wrappers over arena 0, the block holder and the float-to-double
// conversion. Block sizes from the arena's rule: (len + 11) rounded down to
// a multiple of 4, trailer included.
#include "engine/filters/rtk2_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/test_env.h"

namespace {

class Rtk2ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(kel::test::countKelAssertions);
        kel::test::g_kelAssertions = 0;
    }
    static KelStackArena* arena() { return kelstGetArena(0); }

    kel::test::ScopedUserEnv env_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64);
};

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace

TEST_F(Rtk2ToolsTest, AllocGivesNullBeforeSetUpAndWhenFull) {
    EXPECT_EQ(rtk2ToolsAlloc(4), nullptr);  // each test runs in a fresh process: arena 0 not set up
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    EXPECT_EQ(arena()->capacity, 64u);
    EXPECT_EQ(arena()->base, buffer_.data());
    void* a = rtk2ToolsAlloc(20);  // 28 bytes
    EXPECT_EQ(a, buffer_.data());
    EXPECT_EQ(rtk2ToolsAlloc(29), nullptr);  // 40 bytes, 36 left
    EXPECT_EQ(arena()->used, 28u);
    void* b = rtk2ToolsAlloc(28);  // exactly the 36 bytes left
    EXPECT_EQ(b, buffer_.data() + 28);
    EXPECT_EQ(rtk2ToolsAlloc(0), nullptr);  // 8 bytes, none left
    rtk2ToolsFree(b);
    rtk2ToolsFree(a);
    EXPECT_EQ(arena()->used, 0u);
    // A second set-up forgets every block.
    EXPECT_NE(rtk2ToolsAlloc(4), nullptr);
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    EXPECT_EQ(arena()->used, 0u);
    EXPECT_EQ(kel::test::g_kelAssertions, 0);
}

TEST_F(Rtk2ToolsTest, FreeingAnOlderBlockIsRefused) {
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    void* a = rtk2ToolsAlloc(8);
    void* b = rtk2ToolsAlloc(8);
    const std::uint32_t used = arena()->used;
    rtk2ToolsFree(a);
    EXPECT_EQ(kel::test::g_kelAssertions, 1);
    EXPECT_EQ(arena()->used, used);
    rtk2ToolsFree(nullptr);  // nothing
    EXPECT_EQ(arena()->used, used);
    rtk2ToolsFree(b);
    rtk2ToolsFree(a);
    EXPECT_EQ(arena()->used, 0u);
    EXPECT_EQ(kel::test::g_kelAssertions, 1);
}

TEST_F(Rtk2ToolsTest, NestedHoldersReleaseInReverseOrder) {
    rtk2ToolsInitMemory(static_cast<std::uint32_t>(buffer_.size()), buffer_.data());
    {
        ArenaBlockHolder outer(16);  // 24 bytes
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer.get(), buffer_.data());
        {
            ArenaBlockHolder middle(4);   // 12 bytes
            ArenaBlockHolder inner(12);   // 20 bytes
            ArenaBlockHolder refused(4);  // 12 bytes, 8 left
            EXPECT_TRUE(middle && inner);
            EXPECT_FALSE(refused);
            EXPECT_EQ(refused.get(), nullptr);
            EXPECT_EQ(arena()->used, 56u);
        }
        EXPECT_EQ(arena()->used, 24u);
    }
    EXPECT_EQ(arena()->used, 0u);
    EXPECT_EQ(kel::test::g_kelAssertions, 0);
}

TEST_F(Rtk2ToolsTest, FloatToDouble) {
    const struct {
        std::uint32_t in;
        double out;
    } cases[] = {
        {0x00000001u, 1.401298464324817e-45},  // smallest denormal
        {0x80000001u, 1.401298464324817e-45},  // its negative: positive as well
        {0x00000002u, 2.802596928649634e-45},  // the next one widens as it is
        {0x80000002u, -2.802596928649634e-45}, {0x3FC00000u, 1.5},
        {0xC0490FDBu, -3.1415927410125732},    {0x7F800000u, HUGE_VAL},
    };
    for (const auto& c : cases) EXPECT_EQ(rtk2ToolsFloatToDouble(floatOf(c.in)), c.out) << std::hex << c.in;
    EXPECT_EQ(bitsOf(rtk2ToolsFloatToDouble(floatOf(0x80000000u))), 0x8000000000000000u);  // -0.0 stays
    EXPECT_EQ(bitsOf(rtk2ToolsFloatToDouble(0.0f)), 0u);
}
