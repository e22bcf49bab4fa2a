// The count of the counting operator new (tests/support/counting_new.h),
// for the other source files of a test program whose one file includes it.
#pragma once

#include <atomic>

namespace kel::test {

inline std::atomic<long> g_heapAllocations{0};

// Calls of operator new (any form) since process start.
inline long heapAllocations() { return g_heapAllocations.load(std::memory_order_relaxed); }

}  // namespace kel::test
