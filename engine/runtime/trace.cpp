// Trace and assertion framework: module/submodule, level and time-window
// filters read once from the environment, the configurable line prefix,
// output through the platform callback table, the 1,024-line history ring and
// assertions that are counted and then either continue or abort.
//
// Invariants: the framework is set up once by dbg_Init; the history ring is
// written only under the table's lock; every line is formatted in a buffer of
// the calling thread before the lock is taken.
#include "engine/runtime/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/runtime/trace_internal.h"

// Turns trace and assert calls into finished text lines and hands them to the registered callback
// table. A line passes the level mask, is formatted into a LineBuffer with its prefix, goes to the
// output callback and the ring under the lock, and last of all reaches the error hook if it is an
// error or assertion. All settings live in one TraceState. dbg_SetCallbacks has to come before
// dbg_Init, because dbg_Init already reads the environment and reports the log stream through the
// table.
unsigned g_dbgLevelMask = 0;

namespace {

constexpr int kHistorySlots = 1024;
constexpr int kHistorySlotBytes = 257;  // 256 characters and a terminator
constexpr int kPrefixReserve = 128;     // added to maxMessageLength for the line buffer
constexpr int kStackLineBytes = 1024;
// LineBuffer clamps the configured length to this, so adding kPrefixReserve cannot overflow an
// int.
constexpr int kMaxMessageLengthLimit = 1 << 20;  // keeps the buffer size arithmetic in range

// Bits that choose the prefix fields. The default 0x6A is 0x40 + 0x20 + 0x08 + 0x02: level, line,
// function and submodule.
enum PrefixFlag : int {
    kPrefixModule = 0x1,
    kPrefixSubmod = 0x2,
    kPrefixFunc = 0x8,
    kPrefixFile = 0x10,
    kPrefixLine = 0x20,
    kPrefixLevel = 0x40,
    kPrefixTime = 0x80,
    kPrefixThread = 0x100,
    kPrefixAll = 0x1FF,
    kPrefixDefault = 0x6A,
};

struct TraceState {
    // Borrowed, not copied: the table must stay valid for as long as anything traces.
    dbg_callback_fn_t* table = nullptr;
    bool initialised = false;
    // Filter values copied at set-up: a lookup may hand out a buffer it reuses.
    std::optional<std::string> moduleFilter;
    std::optional<std::string> submoduleFilter;
    std::uint64_t windowStartMs = 0;
    // All bits set means the window has no end.
    std::uint64_t windowStopMs = ~std::uint64_t{0};
    int continueOnAssert = 0;
    int fatalCode = 0;
    int maxMessageLength = 0;
    int prefixFlags = 0;
    void (*errorHook)(int level) = nullptr;
    std::FILE* logFile = nullptr;  // opened by dbg_Init; null when standard output is used
    // Slot of the newest line. writeLine advances it before writing, so the first line lands in
    // slot 1.
    int historyIndex = 0;
    // Cleared by dbg_Assert before the fatal callback; from then on dbg_GetHistoryLine gives
    // nothing.
    bool historyAvailable = true;
    // The ring's kHistorySlots lines (257 KiB) from calloc, whose fresh
    // memory reads as zero unwritten: its pages are touched only as lines
    // arrive. Null when the memory cannot be had: no history then.
    char (*history)[kHistorySlotBytes] =
        static_cast<char (*)[kHistorySlotBytes]>(std::calloc(kHistorySlots, kHistorySlotBytes));

    TraceState() = default;
    TraceState(const TraceState&) = delete;
    TraceState& operator=(const TraceState&) = delete;
    ~TraceState() { std::free(history); }
};

// The object is created on first use and not destroyed at exit, so destructors of static objects
// can still trace.
TraceState& state() {
    static TraceState* s = new TraceState();
    return *s;
}

// When the table has a getenv entry its answer is final: a null from it does not fall back to the
// process environment.
const char* dbg_Getenv(const char* name) {
    const TraceState& s = state();
    if (s.table && s.table->getenv) return s.table->getenv(name);
    return std::getenv(name);
}

// Without a table or a lock entry this does nothing, and lines are then written unserialised.
void dbg_Lock() {
    const TraceState& s = state();
    if (s.table && s.table->lock) s.table->lock(s.table->user);
}

void dbg_Unlock() {
    const TraceState& s = state();
    if (s.table && s.table->unlock) s.table->unlock(s.table->user);
}

// Appends formatted text at *len, keeping *len <= size - 1.
void appendV(char* buf, int size, int* len, const char* fmt, va_list ap) {
    if (*len >= size - 1) return;
    const int n = std::vsnprintf(buf + *len, static_cast<std::size_t>(size - *len), fmt, ap);
    // vsnprintf returns the length the whole text would have had, so it is capped here. With size
    // 10 and *len 6, an 8-character text stores 3 characters and a terminator, and *len becomes
    // min(14, 9) = 9. A negative result leaves *len as it was.
    if (n > 0) *len = std::min(*len + n, size - 1);
}

void append(char* buf, int size, int* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void append(char* buf, int size, int* len, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    appendV(buf, size, len, fmt, ap);
    va_end(ap);
}

const char* levelText(unsigned level) {
    switch (level) {
        case KEL_LEVEL_ERROR:
            return "Err";
        case KEL_LEVEL_FUNC:
            return "Func";
        case KEL_LEVEL_DETAIL0:
            return "0";
        case KEL_LEVEL_DETAIL1:
            return "1";
        case KEL_LEVEL_DETAIL2:
            return "2";
        default:
            return "Unk";
    }
}

const char* orEmpty(const char* s) { return s ? s : ""; }

// The test asks whether the name occurs anywhere inside the filter text, not whether it equals a
// list item: the name "NAV" passes the filter "NAVIO,TRK". "none" and "all" count only as the
// whole filter. A null name is searched as "", which every other filter contains.
int dbg_MatchFilter(const char* name, const char* filter) {
    if (filter == nullptr) return 1;
    if (std::strcmp(filter, "none") == 0) return 0;
    if (std::strcmp(filter, "all") == 0) return 1;
    return std::strstr(filter, orEmpty(name)) != nullptr ? 1 : 0;
}

// Words add bits to the error level, so "FUNC,1" gives 1 + 8 + 2 = 11. "none" and "all" are tested
// last and replace whatever was collected; if both appear, "all" wins. An unset variable leaves
// errors only.
void dbg_ParseTraceLevel() {
    unsigned mask = KEL_LEVEL_ERROR;
    if (const char* v = dbg_Getenv("KEL_TRACELEVEL")) {
        if (std::strstr(v, "2")) mask |= KEL_LEVEL_DETAIL2;
        if (std::strstr(v, "1")) mask |= KEL_LEVEL_DETAIL1;
        if (std::strstr(v, "0")) mask |= KEL_LEVEL_DETAIL0;
        if (std::strstr(v, "FUNC")) mask |= KEL_LEVEL_FUNC;
        if (std::strstr(v, "none")) mask = 0;
        if (std::strstr(v, "all")) mask = 255;
    }
    g_dbgLevelMask = mask;
}

void dbg_ParseTraceInfo() {
    const char* v = dbg_Getenv("KEL_TRACEINFO");
    if (v == nullptr) {
        state().prefixFlags = kPrefixDefault;
        return;
    }
    static const struct {
        const char* word;
        int flag;
    } kWords[] = {{"MODULE", kPrefixModule}, {"SUBMOD", kPrefixSubmod}, {"FUNC", kPrefixFunc},
                  {"FILE", kPrefixFile},     {"LINE", kPrefixLine},     {"LEVEL", kPrefixLevel},
                  {"TIME", kPrefixTime},     {"THREAD", kPrefixThread}};
    // A variable that is set but names no known word leaves 0, which means no prefix fields at
    // all, unlike the unset case. Matching is by substring, so "SUBMODULE" turns on both the
    // SUBMOD and the MODULE field.
    int flags = 0;
    for (const auto& w : kWords)
        if (std::strstr(v, w.word)) flags |= w.flag;
    if (std::strstr(v, "all")) flags = kPrefixAll;
    state().prefixFlags = flags;
}

// Fields appear in the order of these tests, whatever the order of words in KEL_TRACEINFO. Each
// append stops at the buffer end, so a long name shortens what follows but cannot overrun.
void dbg_FormatPrefix(char* buf, int size, int* len, unsigned level, const char* module,
                      const char* submodule, const char* function, const char* file, int line) {
    const TraceState& s = state();
    const int f = s.prefixFlags;
    if (f & kPrefixTime)
        append(buf, size, len, "%10llu", static_cast<unsigned long long>(dbg_GetTimeMs() / 1000));
    if (f & kPrefixLevel) {
        if (level == KEL_LEVEL_ASSERT)
            append(buf, size, len, " %s:", "ASSERT");
        else
            append(buf, size, len, " Lv:%4s", levelText(level));
    }
    if ((f & kPrefixThread) && s.table && s.table->threadName) {
        char name[16] = {};
        s.table->threadName(name, 16);
        // Forces an end to the name even if the callback fills all 16 bytes.
        name[15] = '\0';
        append(buf, size, len, " Thd:%16s", name);
    }
    if (f & kPrefixModule) append(buf, size, len, " %10s", orEmpty(module));
    if (f & kPrefixSubmod) append(buf, size, len, " %10s", orEmpty(submodule));
    if (f & kPrefixLine) append(buf, size, len, " Ln:%4d", line);
    if (f & kPrefixFunc) append(buf, size, len, " %20s", orEmpty(function));
    if (f & kPrefixFile) append(buf, size, len, " %20s", orEmpty(file));
}

// Line buffer of maxMessageLength + 128 bytes: on the stack when it fits in
// 1,024 bytes (with the prefix reserve), else on the heap.
class LineBuffer {
public:
    LineBuffer() {
        const int length = std::clamp(state().maxMessageLength, 0, kMaxMessageLengthLimit);
        size_ = std::max(length + kPrefixReserve, 2);
        // Lengths up to 888 stay on the stack (888 + 128 + 8 = 1024); 889 goes to the heap.
        if (size_ + 8 <= kStackLineBytes) {
            data_ = stack_;
        } else {
            heap_.reset(new char[static_cast<std::size_t>(size_)]);
            data_ = heap_.get();
        }
        data_[0] = '\0';
    }
    char* data() { return data_; }
    int size() const { return size_; }

private:
    char stack_[kStackLineBytes];
    std::unique_ptr<char[]> heap_;
    // May point into this object's own stack_, so a LineBuffer must not be moved; it is passed by
    // reference.
    char* data_;
    int size_;
};

// Prefix, " ", message, "\n"; a line cut at the buffer end still ends in "\n".
void formatLine(LineBuffer& lb, unsigned level, const char* module, const char* submodule,
                const char* function, const char* file, int line, const char* format, va_list ap) {
    char* buf = lb.data();
    const int size = lb.size();
    int len = 0;
    dbg_FormatPrefix(buf, size, &len, level, module, submodule, function, file, line);
    append(buf, size, &len, " ");
    appendV(buf, size, &len, format ? format : "", ap);
    append(buf, size, &len, "\n");
    // A full buffer leaves no room for the newline append, so the last character is overwritten.
    // With a size of 228, len stops at 227 and buf[226] becomes the newline before the terminator.
    if (len == size - 1) buf[len - 1] = '\n';
}

// Output and history write under the lock; the hook runs after the unlock.
void writeLine(const char* line, unsigned level) {
    TraceState& s = state();
    // The output callback receives 1 for errors and assertions and 2 for other lines.
    const int kind = (level == KEL_LEVEL_ERROR || level == KEL_LEVEL_ASSERT) ? 1 : 2;
    dbg_Lock();
    if (s.table && s.table->output) s.table->output(line, kind);
    if (s.history != nullptr) {
        s.historyIndex = (s.historyIndex + 1) % kHistorySlots;
        // Copies at most 256 characters. A longer line loses its newline here, and
        // dbg_GetHistoryLine puts one back.
        std::strncpy(s.history[s.historyIndex], line, kHistorySlotBytes - 1);
        s.history[s.historyIndex][kHistorySlotBytes - 1] = '\0';
    }
    dbg_Unlock();
}

void dbg_Output(const char* line, unsigned level) {
    writeLine(line, level);
    const TraceState& s = state();
    // Since writeLine has released the lock by now, a hook that traces does not meet a lock its
    // own thread still holds.
    if ((level == KEL_LEVEL_ERROR || level == KEL_LEVEL_ASSERT) && s.errorHook)
        s.errorHook(static_cast<int>(level));
}

}  // namespace

std::uint64_t dbg_GetTimeMs() {
    const TraceState& s = state();
    // Without a clock the time is 0, so a nonzero KEL_STARTTIME keeps inTimeWindow false.
    return (s.table && s.table->timeMs) ? s.table->timeMs() : 0;
}

void dbg_SetCallbacks(dbg_callback_fn_t* table) { state().table = table; }

void dbg_SetErrorHook(void (*hook)(int level)) { state().errorHook = hook; }

int dbg_Init(const char* logVarName, int continueOnAssert, int fatalCode, int maxMessageLength) {
    TraceState& s = state();
    // These three settings are taken from every call, even after set-up; the environment, filters
    // and log file are handled only the first time.
    s.continueOnAssert = continueOnAssert;
    s.fatalCode = fatalCode;
    s.maxMessageLength = maxMessageLength;
    if (s.initialised) return 0;

    (void)returnZeroStub();
    if (const char* v = dbg_Getenv("KEL_SUBMODULES")) s.submoduleFilter = v;
    if (const char* v = dbg_Getenv("KEL_MODULES")) s.moduleFilter = v;
    // Each looked-up string is converted, copied or used before the next dbg_Getenv call, which
    // may reuse the same buffer.
    const char* start = dbg_Getenv("KEL_STARTTIME");
    // Seconds as a signed number, widened and scaled with wrap-around (no overflow).
    s.windowStartMs = start ? static_cast<std::uint64_t>(std::atol(start)) * 1000u : 0;
    const char* stop = dbg_Getenv("KEL_STOPTIME");
    // Text that does not start with a number reads as 0, which closes the window after time 0.
    s.windowStopMs = stop ? static_cast<std::uint64_t>(std::atol(stop)) * 1000u : ~std::uint64_t{0};

    const char* logName = dbg_Getenv(logVarName ? logVarName : "KEL_LOGFILE");
    std::FILE* stream = logName ? std::fopen(logName, "a+") : nullptr;
    // Stored before the fallback to stdout, so dbg_ResetForTests closes only a file opened here.
    s.logFile = stream;
    if (stream == nullptr) stream = stdout;
    if (s.table && s.table->logFileOpened) s.table->logFileOpened(stream);

    dbg_ParseTraceLevel();
    dbg_ParseTraceInfo();
    // Set last: until then dbg_Trace prints nothing and moduleEnabled gives no final answer.
    s.initialised = true;
    return 0;
}

int moduleEnabled(const char* module, const char* submodule) {
    const TraceState& s = state();
    // dbg_ResolveModule caches the result, and -1 makes it ask again later. A 0 or 1 given here
    // would fix the answer before the filters were read.
    if (!s.initialised) return -1;
    const char* modules = s.moduleFilter ? s.moduleFilter->c_str() : nullptr;
    const char* submodules = s.submoduleFilter ? s.submoduleFilter->c_str() : nullptr;
    return (dbg_MatchFilter(module, modules) && dbg_MatchFilter(submodule, submodules)) ? 1 : 0;
}

int inTimeWindow() {
    const TraceState& s = state();
    const std::uint64_t now = dbg_GetTimeMs();
    // Both ends are inclusive: with a start of 20 and a stop of 30, times from 20000 to 30000 ms
    // pass.
    return (now >= s.windowStartMs && now <= s.windowStopMs) ? 1 : 0;
}

void dbg_Trace(unsigned level, const char* module, const char* submodule, const char* function,
               const char* file, int line, const char* format, ...) {
    const TraceState& s = state();
    // Only the mask and set-up are checked here. Module filters and the time window are applied by
    // the KEL_TRACE macros, so a direct call bypasses them.
    const bool printed = (level & g_dbgLevelMask) != 0 && s.initialised;
    if (!printed) {
        // Error lines are counted even when the mask drops them, so silencing
        // the trace never hides a failure from the error hook.
        if (level == KEL_LEVEL_ERROR && s.errorHook) s.errorHook(KEL_LEVEL_ERROR);
        return;
    }
    LineBuffer lb;
    va_list ap;
    va_start(ap, format);
    formatLine(lb, level, module, submodule, function, file, line, format, ap);
    va_end(ap);
    dbg_Output(lb.data(), level);
}

void dbg_Assert(const char* module, const char* submodule, const char* function, const char* file, int line,
                const char* format, ...) {
    TraceState& s = state();
    // Before dbg_Init no line is written, but continueOnAssert is still 0, so a failed assertion
    // aborts all the same.
    if (s.initialised) {
        LineBuffer lb;
        va_list ap;
        va_start(ap, format);
        formatLine(lb, KEL_LEVEL_ASSERT, module, submodule, function, file, line, format, ap);
        va_end(ap);
        dbg_Output(lb.data(), KEL_LEVEL_ASSERT);
        if (s.continueOnAssert == 0) {
            if (s.fatalCode != 0 && s.table && s.table->fatal) {
                s.historyAvailable = false;
                s.table->fatal(s.fatalCode);
            }
            // Reached when the fatal callback returns or was not called. Mode "w" replaces the
            // file, so it holds just this assertion's line.
            if (std::FILE* f = std::fopen("/tmp/assert.log", "w")) {
                std::fprintf(f, "%s", lb.data());
                std::fclose(f);
            }
        }
    }
    if (s.continueOnAssert == 0) std::abort();
}

int dbg_GetHistoryLine(int* cursor, int size, char* out) {
    const TraceState& s = state();
    if (!s.historyAvailable || s.history == nullptr || cursor == nullptr) return 0;
    // Starts a walk from newest to oldest. With historyIndex 5, a cursor of -1 becomes 1029, which
    // is slot 5 at age 0; then 1028 is slot 4 at age 1, and so on down to 6, the oldest at age
    // 1023. The walk is over once the cursor equals historyIndex.
    if (*cursor < s.historyIndex) *cursor = s.historyIndex + kHistorySlots;
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    if (*cursor <= s.historyIndex) return 0;
    const int age = s.historyIndex - *cursor + kHistorySlots;
    const int n =
        std::snprintf(out, static_cast<std::size_t>(size), "%3d %s", age, s.history[*cursor % kHistorySlots]);
    // Four characters or fewer means an unused slot, just the age and a space. An output buffer
    // that is too small ends the walk as well: the longest result is 5 + 256 = 261 characters, so
    // a size of 263 fits every line.
    if (n <= 4 || n >= size - 1) {
        *cursor = s.historyIndex;
        return 0;
    }
    out[n - 1] = '\n';
    --*cursor;
    return n;
}

void dbg_ResetForTests() {
    TraceState& s = state();
    // Closed before the state is rebuilt, since the pointer is lost with it. A stream passed to
    // logFileOpened is invalid after this.
    if (s.logFile) std::fclose(s.logFile);
    s.~TraceState();
    // Rebuilding in the same storage keeps the pointer inside state() valid. The destructor has
    // freed the old ring, and the constructor allocates an empty one.
    new (&s) TraceState();
    g_dbgLevelMask = 0;
    ExtError_resetForTests();
    SdkHal_resetForTests();
}
