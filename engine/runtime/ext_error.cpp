// External-error buffers: the last ten errors of each of four categories
// (0 broadcast navigation messages, 1 differential corrections, 2 unused,
// 3 set-up), newest first for the internal-status display.
//
// Invariant: writeIndex is always 0..9, the slot the next entry goes to. A
// category outside 0..3 is reported as an assertion and the call returns
// without touching any buffer.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/runtime/trace.h"
#include "engine/runtime/trace_internal.h"

static dbg_module_t s_dbg = {"exterror", "exterror", -1};

namespace {

constexpr int kCategories = 4;
constexpr int kEntries = 10;

struct ExtErrorBuffer {
    std::int32_t initialised;
    std::uint8_t empty;
    std::uint8_t written;
    std::int32_t writeIndex;
    ExtErrorEntry entries[kEntries];
};

ExtErrorBuffer g_buffers[kCategories];

bool validCategory(int category) {
    const bool ok = category >= 0 && category < kCategories;
    KEL_ASSERT(s_dbg, ok, "extErrBuffer (%d) must exist!", category);
    return ok;
}

}  // namespace

void ExtError_init() {
    for (ExtErrorBuffer& b : g_buffers) {
        std::memset(&b, 0, sizeof b);
        b.empty = 1;
        b.initialised = 1;
    }
}

void ExtError_deinit() {
    for (ExtErrorBuffer& b : g_buffers) b.initialised = 0;
}

int ExtError_trace(int category, int code, const char* format, ...) {
    if (!validCategory(category)) return -1;
    ExtErrorBuffer& b = g_buffers[category];
    ExtErrorEntry& e = b.entries[b.writeIndex];
    e.timeMs = dbg_GetTimeMs();
    e.code = code;
    va_list ap;
    va_start(ap, format);
    if (format != nullptr)
        std::vsnprintf(e.text, sizeof e.text, format, ap);
    else
        e.text[0] = '\0';
    va_end(ap);
    b.empty = 0;
    b.written = 1;
    if (b.writeIndex < kEntries - 1) return ++b.writeIndex;
    b.writeIndex = 0;
    return kEntries - 1;
}

bool ExtError_isEmpty(int category) {
    if (!validCategory(category)) return true;
    return g_buffers[category].empty != 0;
}

int ExtError_dumpNextError(int category, int* cursor, ExtErrorEntry* out) {
    if (!validCategory(category)) return 0;
    const ExtErrorBuffer& b = g_buffers[category];
    if (b.empty) return 0;
    if (cursor == nullptr) return 0;
    if (*cursor < b.writeIndex) *cursor = b.writeIndex + kEntries;
    if (out == nullptr) return 0;
    --*cursor;
    const int slot = ((*cursor % kEntries) + kEntries) % kEntries;
    *out = b.entries[slot];
    return out->code != 0 ? *cursor - b.writeIndex : 0;
}

void ExtError_resetForTests() { std::memset(g_buffers, 0, sizeof g_buffers); }
