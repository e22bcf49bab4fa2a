// LIFO work-space arenas (see stack_arena.h for the block layout).
#include "engine/runtime/stack_arena.h"

#include <cstring>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"kelmatrix", "kelmem", -1};

// Zero-initialised process-wide table; arena 0 is set up by the position
// filters, arena 1 stays unused.
static KelStackArena s_arenas[KEL_STACK_ARENA_COUNT];
// Requests each arena refused since its set-up, kept beside the arena record.
static std::uint32_t s_refused[KEL_STACK_ARENA_COUNT];

// Test-only failure hook: requests counted since arming, and the request
// number that fails (0: none).
static std::uint32_t s_requestCount = 0;
static std::uint32_t s_failingRequest = 0;

static std::uint32_t readU32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian host (x86-64)
}

static void writeU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Refusal counter of an arena of the table; null for any other record.
static std::uint32_t* refusedCounter(const KelStackArena* arena) {
    for (int i = 0; i < KEL_STACK_ARENA_COUNT; ++i)
        if (arena == &s_arenas[i]) return &s_refused[i];
    return nullptr;
}

static void* refuse(const KelStackArena* arena) {
    if (std::uint32_t* counter = refusedCounter(arena)) ++*counter;
    return nullptr;
}

static std::uint32_t callingThreadIdentity() { return static_cast<std::uint32_t>(returnZeroStub()); }

KelStackArena* kelstGetArena(int index) {
    if (index < 0) return nullptr;
    if (index < KEL_STACK_ARENA_COUNT) return &s_arenas[index];
    const std::uint32_t self = callingThreadIdentity();
    for (KelStackArena& arena : s_arenas) {
        if (arena.owner == self) return &arena;
    }
    return &s_arenas[0];
}

void kelstInit(KelStackArena* arena, std::uint32_t capacity, void* buffer) {
    if (arena == nullptr) return;
    arena->used = 0;
    arena->highWater = 0;
    arena->base = static_cast<std::uint8_t*>(buffer);
    arena->top = arena->base;
    arena->capacity = capacity;
    arena->owner = callingThreadIdentity();
    arena->initialised = 1;
    if (std::uint32_t* counter = refusedCounter(arena)) *counter = 0;
}

void* kelstalloc(KelStackArena* arena, std::uint32_t len) {
    if (arena == nullptr) return nullptr;
    if (arena->initialised == 0 || arena->base == nullptr) return refuse(arena);
    if (++s_requestCount == s_failingRequest && s_failingRequest != 0) return refuse(arena);
    const std::uint64_t size = kelstBlockSize(len);
    if (size > static_cast<std::uint64_t>(arena->capacity - arena->used)) return refuse(arena);
    std::uint8_t* start = arena->top;
    std::uint8_t* trailer = start + size - KEL_STACK_TRAILER_BYTES;
    writeU32(trailer, static_cast<std::uint32_t>(size));
    writeU32(trailer + 4, static_cast<std::uint32_t>(start - arena->base));
    arena->top = start + size;
    arena->used += static_cast<std::uint32_t>(size);
    if (arena->used > arena->highWater) arena->highWater = arena->used;
    return start;
}

void* kelstallocCopy(KelStackArena* arena, const void* source, std::uint32_t len) {
    void* block = kelstalloc(arena, len);
    if (block != nullptr && source != nullptr && len > 0) std::memcpy(block, source, len);
    return block;
}

void kelstfree(KelStackArena* arena, void* block) {
    if (arena == nullptr || block == nullptr || arena->initialised == 0 || arena->top == arena->base) return;
    const std::uint8_t* trailer = arena->top - KEL_STACK_TRAILER_BYTES;
    const std::uint32_t size = readU32(trailer);
    const std::uint32_t startOffset = readU32(trailer + 4);
    // A trailer that does not describe the block ending at top was overwritten
    // by its block's user; trusting it would move top anywhere.
    if (size < KEL_STACK_TRAILER_BYTES || size > arena->used || startOffset != arena->used - size) {
        KEL_ASSERT(s_dbg, false, "damaged block trailer");
        return;
    }
    std::uint8_t* newest = arena->base + startOffset;
    // Releasing anything but the newest block would hand out live memory again.
    if (static_cast<std::uint8_t*>(block) != newest) {
        KEL_ASSERT(s_dbg, false, "release of a block that is not the newest");
        return;
    }
    arena->top = newest;
    arena->used -= size;
}

std::uint32_t kelstRefusedCount(const KelStackArena* arena) {
    const std::uint32_t* counter = refusedCounter(arena);
    return counter != nullptr ? *counter : 0;
}

void kelstFailAllocationForTests(std::uint32_t k) {
    s_requestCount = 0;
    s_failingRequest = k;
}

std::uint32_t kelstAllocationCountForTests() { return s_requestCount; }

void kelstResetForTests() {
    std::memset(s_arenas, 0, sizeof s_arenas);
    std::memset(s_refused, 0, sizeof s_refused);
    s_requestCount = 0;
    s_failingRequest = 0;
}

void* kelmemcpy(void* destination, const void* source, std::size_t count) {
    if (count == 0) return destination;
    return std::memcpy(destination, source, count);
}

void* kelmemset(void* destination, int value, std::size_t count) {
    if (count == 0) return destination;
    return std::memset(destination, value, count);
}
