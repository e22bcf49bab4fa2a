// LIFO work-space arenas of the matrix and Kalman code: blocks cut from a
// buffer that the arena's owner supplies once, released in reverse order of
// allocation. No heap allocation on these paths.
//
// Invariants of an arena that is set up:
//   base <= top = base + used <= base + capacity; highWater >= used.
//   Blocks lie back to back from base. Each block is its payload rounded up
//   to a multiple of 4 bytes followed by an 8-byte trailer: the block size
//   (32-bit) and the block start as a 32-bit offset from base (little-endian).
//   A request for len bytes takes (len + 11) & ~3 bytes.
// The arenas are process-wide and take no lock: one engine computation at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

struct KelStackArena {
    std::uint32_t initialised;  // 1 once kelstInit has run
    std::uint32_t owner;        // identity of the thread that set the arena up
    std::uint32_t capacity;     // bytes in the buffer
    std::uint32_t used;         // bytes handed out and not yet released
    std::uint32_t highWater;    // largest value of used since set-up
    std::uint8_t* base;         // start of the buffer
    std::uint8_t* top;          // first free byte
};

inline constexpr int KEL_STACK_ARENA_COUNT = 2;
inline constexpr std::uint32_t KEL_STACK_TRAILER_BYTES = 8;

// Size in bytes of the block that a request for len bytes takes.
constexpr std::uint64_t kelstBlockSize(std::uint64_t len) { return (len + 11u) & ~std::uint64_t{3}; }

// Arena 0 or 1 by index; 2 or more: the arena set up by the calling thread,
// arena 0 when none was. Null for a negative index.
KelStackArena* kelstGetArena(int index);

// Sets the arena up over buffer (capacity bytes), forgetting every block.
void kelstInit(KelStackArena* arena, std::uint32_t capacity, void* buffer);

// A block of len bytes, or null (arena null, not set up, no buffer, or too
// little space left; the arena is then unchanged).
void* kelstalloc(KelStackArena* arena, std::uint32_t len);
void* kelstallocCopy(KelStackArena* arena, const void* source, std::uint32_t len);

// Releases the newest block. Nothing happens for a null arena or block, an
// arena not set up, or an empty arena. A block that is not the newest one
// (or a newest block whose trailer was overwritten) raises an engine
// assertion and leaves the arena unchanged.
void kelstfree(KelStackArena* arena, void* block);

// Requests that the arena refused since its last kelstInit (since process
// start before the first), those the test hook failed included; 0 for a null
// arena. Callers that hand the arena to
// code which does not report a refusal compare it before and after.
std::uint32_t kelstRefusedCount(const KelStackArena* arena);

void* kelmemcpy(void* destination, const void* source, std::size_t count);
void* kelmemset(void* destination, int value, std::size_t count);

// Test-only allocation-failure hook: counting starts at this call; the k-th
// allocation request from now on (k >= 1) to an arena that is set up fails as
// if the arena were full. k = 0 only restarts the count.
void kelstFailAllocationForTests(std::uint32_t k);
// Test-only: allocation requests to arenas that are set up since the last
// kelstFailAllocationForTests (since process start before the first).
std::uint32_t kelstAllocationCountForTests();
// Test-only: every arena back to not set up, the counters and the hook cleared.
void kelstResetForTests();
