// A counting replacement of the global operator new, for the tests that show
// an operation takes nothing from the heap. It defines the replacement
// functions, so exactly one source file of a test program includes it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/support/heap_count.h"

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
// The nothrow forms too: the engine allocates with new (std::nothrow), and
// every such block must come from the malloc that the delete above frees.
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    kel::test::g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
