// Work-space wrappers over arena 0 and the float-to-double conversion.
#include "engine/filters/rtk2_tools.h"

#include <cstring>

#include "engine/runtime/stack_arena.h"

namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kSmallestDenormalBits = 0x00000001u;
constexpr double kSmallestDenormal = 1.401298464324817e-45;  // 2^-149

KelStackArena* workArena() { return kelstGetArena(0); }

}  // namespace

void rtk2ToolsInitMemory(std::uint32_t capacity, void* buffer) { kelstInit(workArena(), capacity, buffer); }

void* rtk2ToolsAlloc(std::uint32_t len) { return kelstalloc(workArena(), len); }

void rtk2ToolsFree(void* p) {
    if (p != nullptr) kelstfree(workArena(), p);
}

double rtk2ToolsFloatToDouble(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if ((bits & ~kSignBit) == kSmallestDenormalBits) return kSmallestDenormal;
    return static_cast<double>(f);
}
