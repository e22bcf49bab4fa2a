// GoogleTest fixture of the matrix and Kalman tests: arena 0 over a buffer of
// its own with one block held (so that "used" is not 0 on entry), the trace
// set up with assertions that continue and are counted. Releasing a block
// that is not the newest is an assertion, so a count of 0 at the end shows
// that every operation released its work space in reverse order. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"

namespace kel::test {

inline int g_kelAssertions = 0;

inline void countKelAssertions(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_kelAssertions;
}

class KelArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countKelAssertions);
        g_kelAssertions = 0;
        kelstFailAllocationForTests(0);
        kelstInit(arena(), static_cast<std::uint32_t>(arenaBuffer_.size()), arenaBuffer_.data());
        held_ = kelstalloc(arena(), 20);
        entryUsed_ = arena()->used;
    }
    void TearDown() override {
        kelstFailAllocationForTests(0);
        EXPECT_EQ(arena()->used, entryUsed_);
        kelstfree(arena(), held_);
        EXPECT_EQ(g_kelAssertions, expectedAssertions_);
    }
    static KelStackArena* arena() { return kelstGetArena(0); }
    void expectArenaAtEntry() { EXPECT_EQ(arena()->used, entryUsed_); }

    ScopedUserEnv env_;
    std::vector<std::uint8_t> arenaBuffer_ = std::vector<std::uint8_t>(1 << 20);
    void* held_ = nullptr;
    std::uint32_t entryUsed_ = 0;
    int expectedAssertions_ = 0;  // a test that provokes assertions sets it
};

}  // namespace kel::test
