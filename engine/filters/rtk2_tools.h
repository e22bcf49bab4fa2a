// Small helpers the position filters and the RTK engine share: the work-space
// wrappers over arena 0 (the LIFO arena of engine/runtime/stack_arena.h; blocks
// are released in reverse order of their allocation), a holder that releases
// one block at scope exit, and the float-to-double conversion of the filters.
#pragma once

#include <cstdint>

// Sets arena 0 up over buffer (capacity bytes), forgetting every block.
void rtk2ToolsInitMemory(std::uint32_t capacity, void* buffer);
// A block of len bytes from arena 0; null when the arena is not set up or has
// too little space left.
void* rtk2ToolsAlloc(std::uint32_t len);
// Releases block p of arena 0, which must be the newest; nothing for null. An
// older block raises the arena's assertion and is not released.
void rtk2ToolsFree(void* p);
// f widened to double, except that both signs of the smallest denormal (bit
// patterns 0x00000001 and 0x80000001) give +1.401298464324817e-45.
double rtk2ToolsFloatToDouble(float f);

// One block of arena 0 taken at construction and released through
// rtk2ToolsFree when the scope ends; holders of one scope release in reverse
// order of their construction. get() is null when the arena refused it.
class ArenaBlockHolder {
public:
    explicit ArenaBlockHolder(std::uint32_t len) : block_(rtk2ToolsAlloc(len)) {}
    ~ArenaBlockHolder() { rtk2ToolsFree(block_); }
    ArenaBlockHolder(const ArenaBlockHolder&) = delete;
    ArenaBlockHolder& operator=(const ArenaBlockHolder&) = delete;

    void* get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    void* block_;
};
