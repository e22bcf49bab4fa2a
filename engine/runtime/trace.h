// Trace and assertion framework of the engine: filtered, prefixed trace lines
// through a platform callback table, a 1,024-line history ring, assertions
// that are counted and either continue or abort, and the external-error
// buffers. Every engine source file owns one dbg_module_t record and traces
// through the KEL_TRACE* / KEL_ASSERT macros below.
#pragma once

#include <cstdint>
#include <cstdio>

// Trace levels: each line carries exactly one.
enum : unsigned {
    KEL_LEVEL_ERROR = 1,
    KEL_LEVEL_FUNC = 2,
    KEL_LEVEL_DETAIL0 = 4,
    KEL_LEVEL_DETAIL1 = 8,
    KEL_LEVEL_DETAIL2 = 16,
    KEL_LEVEL_ASSERT = 32,
};

// One static record per engine source file; enabled is -1 until the module
// and submodule filters have answered.
struct dbg_module_t {
    const char* module;
    const char* submodule;
    std::int32_t enabled;
};

// Platform callback table; any entry may be null.
struct dbg_callback_fn_t {
    void (*lock)(void* user);
    void (*unlock)(void* user);
    void* user;
    void (*threadName)(char* buffer, int size);
    void* unused4;
    void* unused5;
    void* unused6;
    std::uint64_t (*timeMs)();
    void (*fatal)(int code);
    void (*logFileOpened)(std::FILE* stream);
    void (*output)(const char* line, int kind);
    const char* (*getenv)(const char* name);
};

void dbg_SetCallbacks(dbg_callback_fn_t* table);
int dbg_Init(const char* logVarName, int continueOnAssert, int fatalCode, int maxMessageLength);
void dbg_SetErrorHook(void (*hook)(int level));
int moduleEnabled(const char* module, const char* submodule);
int inTimeWindow();
void dbg_Trace(unsigned level, const char* module, const char* submodule, const char* function,
               const char* file, int line, const char* format, ...) __attribute__((format(printf, 7, 8)));
void dbg_Assert(const char* module, const char* submodule, const char* function, const char* file, int line,
                const char* format, ...) __attribute__((format(printf, 6, 7)));
int dbg_GetHistoryLine(int* cursor, int size, char* out);

// Level mask of the framework (0 before dbg_Init); read by the macros so a
// dropped line costs one load and a test.
extern unsigned g_dbgLevelMask;

// Resolves a record's cached filter answer (-1 while the framework is not set up).
inline int dbg_ResolveModule(dbg_module_t& rec) {
    if (rec.enabled == -1) rec.enabled = moduleEnabled(rec.module, rec.submodule);
    return rec.enabled;
}

// Error line: filtered by the level mask alone.
#define KEL_TRACE_ERROR(rec, ...)                                                               \
    do {                                                                                        \
        dbg_ResolveModule(rec);                                                                 \
        dbg_Trace(KEL_LEVEL_ERROR, (rec).module, (rec).submodule, __func__, __FILE__, __LINE__, \
                  __VA_ARGS__);                                                                 \
    } while (0)

// Line of level 2..16: only when the record passes the filters, the level is
// in the mask and the clock lies in the time window.
#define KEL_TRACE(rec, level, ...)                                                                        \
    do {                                                                                                  \
        if ((g_dbgLevelMask & (level)) != 0 && dbg_ResolveModule(rec) == 1 && inTimeWindow())             \
            dbg_Trace((level), (rec).module, (rec).submodule, __func__, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

// As KEL_TRACE, for code that traces under the name of another function than
// the enclosing one (shared helpers of a family of decoders).
#define KEL_TRACE_AS(rec, level, function, ...)                                                             \
    do {                                                                                                    \
        if ((g_dbgLevelMask & (level)) != 0 && dbg_ResolveModule(rec) == 1 && inTimeWindow())               \
            dbg_Trace((level), (rec).module, (rec).submodule, (function), __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

// Assertion: when cond is false, traces (never filtered), counts and either
// returns or aborts as dbg_Init chose. Callers that go on must not use the
// value that failed the check.
#define KEL_ASSERT(rec, cond, ...)                                                                \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            dbg_ResolveModule(rec);                                                               \
            dbg_Assert((rec).module, (rec).submodule, __func__, __FILE__, __LINE__, __VA_ARGS__); \
        }                                                                                         \
    } while (0)

// External-error buffers: the last ten errors of each of four categories.
// Categories 0..3; the engine reports in the navigation and correction
// categories.
enum ExtErrorCategory : int {
    kExtErrorCategoryNavigation = 0,
    kExtErrorCategoryDiffCorr = 1,  // rejected or inconsistent correction data
};
// Report codes of the correction category.
enum ExtErrorDiffCorrCode : int {
    kExtErrorDiffCorrMBitAnomaly = 1,  // multiple-message flag inconsistent with the epochs
    kExtErrorDiffCorrRejected = 2,     // rejected frame or data
};
// Report codes of the navigation category.
enum ExtErrorCode : int {
    kExtErrorGloAlmanacSlot = 1,       // GLONASS almanac slot other than expected
    kExtErrorGloStringNumber = 2,      // GLONASS string number 0
    kExtErrorGloTb = 3,                // GLONASS t_b out of bounds or far from the reception time
    kExtErrorGloTk = 4,                // GLONASS t_k not the string's start
    kExtErrorGloAlmanacFrequency = 5,  // GLONASS almanac frequency number out of range
    kExtErrorGalileoUtc = 6,
    kExtErrorGalileoGstGps = 7,
    kExtErrorGalileoInav = 8,  // I/NAV page diagnostics
    kExtErrorGalileoFnav = 9,  // F/NAV page diagnostics
    kExtErrorUtc = 11,
    kExtErrorPrnMismatch = 12,  // decoded PRN differs from the tracking channel's
    kExtErrorEphemeris = 14,
    kExtErrorAlmanac = 15,
    kExtErrorSbasPrnMask = 16,  // SBAS PRN mask with more than 51 satellites
};
struct ExtErrorEntry {
    std::uint64_t timeMs;
    std::int32_t code;
    char text[256];
};

void ExtError_init();
void ExtError_deinit();
int ExtError_trace(int category, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool ExtError_isEmpty(int category);
int ExtError_dumpNextError(int category, int* cursor, ExtErrorEntry* out);

// SDK platform glue.
void SdkHal_installTraceCallbacks();
void SdkHal_mutexLock(void* mutex);
void SdkHal_mutexUnlock(void* mutex);
std::uint64_t SdkHal_getTimeMs();
void SdkHal_setOutputFile(std::FILE* stream);
void SdkHal_print(const char* line, int kind);
void SdkHal_installErrorHook();
void SdkHal_errorHook(int level);
bool SdkHal_errorOccurred();
void SdkHal_clearErrorFlag();
bool SdkHal_getErrorCounts(int* errors, int* asserts);
bool SdkHal_stubFalse();
int returnZeroStub();

// Test-only: puts the framework, the SDK glue counters and the external-error
// buffers back to their state at process start.
void dbg_ResetForTests();
