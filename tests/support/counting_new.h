// A counting replacement of the global operator new, for the tests that show
// an operation takes nothing from the heap. It defines the replacement
// functions, so exactly one source file of a test program includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kel::test {

inline std::atomic<long> g_heapAllocations{0};

// Calls of operator new (any form) since process start.
inline long heapAllocations() { return g_heapAllocations.load(std::memory_order_relaxed); }

}  // namespace kel::test

// Out of line, so that GCC does not pair the malloc inside with the free of
// the matching delete at inlined call sites (-Wmismatched-new-delete).
__attribute__((noinline)) void* operator new(std::size_t size) {
    kel::test::g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
