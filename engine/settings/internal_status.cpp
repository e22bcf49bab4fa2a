// Internal-status display buffer and its reader counter (see internal_status.h).
#include "engine/settings/internal_status.h"

#include <cstring>
#include <mutex>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"InternalStatus", "AsciiDisplay", -1};

namespace {

InternalStatusDisplay s_display{};
std::mutex s_displayMutex;

}  // namespace

InternalStatusDisplay& InternalStatus_displayState() { return s_display; }

void InternalStatus_clearDisplayState() { std::memset(&s_display, 0, sizeof s_display); }

void InternalStatus_AsciiDisplayOpen() {
    std::lock_guard<std::mutex> lock(s_displayMutex);
    ++s_display.openCount;
}

void InternalStatus_AsciiDisplayClose() {
    std::lock_guard<std::mutex> lock(s_displayMutex);
    if (s_display.openCount > 0) --s_display.openCount;
}

std::size_t InternalStatus_getAsciiDisplay(std::uint32_t index, std::uint32_t size, char* dest) {
    KEL_ASSERT(s_dbg, dest != nullptr, "Buf must exist");
    if (dest == nullptr) return 0;
    KEL_ASSERT(s_dbg, s_display.openCount > 0, "Ascii Display must be open");
    if (s_display.openCount == 0) return 0;

    const std::uint64_t chunk = size > kInternalStatusDisplaySize ? kInternalStatusDisplaySize : size;
    const std::uint64_t length =
        s_display.length > kInternalStatusDisplaySize ? kInternalStatusDisplaySize : s_display.length;
    const std::uint64_t start = static_cast<std::uint64_t>(index) * chunk;
    if (start >= length) return 0;
    const std::uint64_t end = start + chunk < length ? start + chunk : length;
    std::memcpy(dest, s_display.text + start, static_cast<std::size_t>(end - start));
    return static_cast<std::size_t>(end - start);
}
