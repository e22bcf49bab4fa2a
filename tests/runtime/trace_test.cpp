// Trace and assertion framework: prefixes, filters, output, history ring,
// assertions, external-error buffers and the SDK glue. Expected prefix texts
// were produced with python3's printf-style formatting of the field formats.
#include "engine/runtime/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/sys_env.h"
#include "tests/support/test_env.h"

namespace {

// One call to the output callback. The kind is 1 for errors and assertions and 2 for the other
// levels, as the expectations below spell out.
struct Line {
    std::string text;
    int kind;
};

// Capture state lives in globals because the output and time entries of the callback table are
// plain function pointers without a context argument. SetUp clears it before each test.
std::vector<Line> g_lines;
// Milliseconds handed to the framework as the current time. Trace prefixes show whole seconds, so
// 25000 appears as 25.
std::uint64_t g_timeMs = 0;
// Has two uses: its value is the current nesting depth, and its address is the user pointer that
// both lock callbacks must receive.
int g_lockDepth = 0;
int g_lockCount = 0;
// Sticky flag: once a callback sees a wrong pointer or depth it stays true, and TearDown turns it
// into a test failure.
bool g_lockUnbalanced = false;

// Expects depth 0 on entry. A nested call would hang on a non-recursive mutex; here it only sets
// the flag, so the test can still finish and report.
void fakeLock(void* user) {
    if (user != &g_lockDepth || g_lockDepth != 0) g_lockUnbalanced = true;
    ++g_lockDepth;
    ++g_lockCount;
}
// Expects depth 1 on entry, so an unlock without a matching lock is caught as well.
void fakeUnlock(void* user) {
    if (user != &g_lockDepth || g_lockDepth != 1) g_lockUnbalanced = true;
    --g_lockDepth;
}
void fakeThreadName(char* buf, int size) { std::snprintf(buf, static_cast<std::size_t>(size), "worker"); }
std::uint64_t fakeTime() { return g_timeMs; }
// Prints to stderr because death tests run the failing code in a child process: the parent can
// match stderr text but cannot see changes to the child's globals.
void fakeFatal(int code) { std::fprintf(stderr, "fatal hook %d\n", code); }
// Stores the text as a std::string, so a captured line does not depend on how long the framework
// keeps its line buffer.
void fakeOutput(const char* line, int kind) {
    if (g_lockDepth != 1) g_lockUnbalanced = true;  // output only under the lock
    g_lines.push_back({line, kind});
}

// Filled by position, so the order must match the members of dbg_callback_fn_t. The getenv and
// logFileOpened entries are null here; the tests that need one copy the table and set that member.
dbg_callback_fn_t g_table = {fakeLock, fakeUnlock, &g_lockDepth, fakeThreadName, nullptr,    nullptr,
                             nullptr,  fakeTime,   fakeFatal,    nullptr,        fakeOutput, nullptr};
// Same table without a thread name entry and without a fatal entry. The prefix must then leave out
// the whole Thd field, even when all fields are requested.
dbg_callback_fn_t g_tableNoThread = {fakeLock, fakeUnlock, &g_lockDepth, nullptr, nullptr,    nullptr,
                                     nullptr,  fakeTime,   nullptr,      nullptr, fakeOutput, nullptr};

// Variables that SetUp clears and TearDown restores. One that is read by the framework but not
// listed here would let the caller's shell settings change test results.
const char* const kTraceVars[] = {"KEL_MODULES",   "KEL_SUBMODULES", "KEL_STARTTIME", "KEL_STOPTIME",
                                  "KEL_TRACEINFO", "KEL_TRACELEVEL", "KEL_LOGFILE",   "KEL_QUILLET_LOGFILE"};

// Fresh framework and a clean trace environment for each test.
class Trace : public ::testing::Test {
protected:
    // Saves and clears the environment, then resets the framework and the capture globals. Tests
    // set their variables after this and before init(), since dbg_Init is where the settings are
    // read.
    void SetUp() override {
        for (const char* n : kTraceVars) {
            const char* v = std::getenv(n);
            // The flag separates a variable that was unset from one that was set to an empty
            // string; both are stored with an empty value.
            saved_.push_back({n, v != nullptr, v ? v : ""});
            unsetenv(n);
        }
        dbg_ResetForTests();
        Sys_resetForTests();
        g_lines.clear();
        g_timeMs = 0;
        g_lockDepth = 0;
        g_lockCount = 0;
        g_lockUnbalanced = false;
    }
    // Resets the framework first, then puts back the caller's environment exactly, including
    // variables that were unset.
    void TearDown() override {
        dbg_ResetForTests();
        Sys_resetForTests();
        for (const Saved& s : saved_) {
            if (s.wasSet)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        // Checks lock discipline for every test of the fixture, whatever the test itself is about.
        // Violations inside a death test's child process do not reach this flag.
        EXPECT_FALSE(g_lockUnbalanced);
    }

    // Registers the callbacks before dbg_Init, because initialisation already looks up variables
    // through the table's getenv entry if it has one. The defaults let assertions return, use
    // fatal code 0 and ask for a message length of 128.
    static void init(int continueOnAssert = 1, int maxLength = 128, dbg_callback_fn_t* table = &g_table) {
        dbg_SetCallbacks(table);
        dbg_Init(nullptr, continueOnAssert, 0, maxLength);
    }

    // Gives every prefix field a distinct value, so a missing or swapped field shows in the text.
    // The value 0.5 with %.2f becomes 0.50, which proves that the arguments are formatted too.
    static void traceExample(unsigned level = KEL_LEVEL_ERROR) {
        dbg_Trace(level, "NavModule", "PosFiltToolsGeometry", "GT_convertOrbCorrsToRangeCorr",
                  "engine/models/geometry_tools.cpp", 659, "invalid range %.2f", 0.5);
    }

    // State of one variable before the test. The name pointer refers to a literal in kTraceVars,
    // so it needs no copy.
    struct Saved {
        const char* name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// ---------------------------------------------------------------- prefixes

struct PrefixCase {
    // Becomes the last part of the test name, so it must be unique and consist of letters and
    // digits.
    const char* name;
    const char* traceInfo;  // null = unset
    // Selects g_table or g_tableNoThread, that is, whether the framework can ask for a thread
    // name.
    bool threadNameEntry;
    const char* line;
};

// Field words are found as substrings: SUBMODULE also contains MODULE and switches on both names.
// The output order does not follow the variable: FILE LINE still prints the line number before the
// file. Unset gives level, submodule, line and function, while an empty value gives no field at
// all, only the separating space.
const PrefixCase kPrefixCases[] = {
    {"Unset", nullptr, true,
     " Lv: Err PosFiltToolsGeometry Ln: 659 GT_convertOrbCorrsToRangeCorr invalid range 0.50\n"},
    {"AllWithThread", "all", true,
     "    123456 Lv: Err Thd:          worker  NavModule PosFiltToolsGeometry Ln: 659 "
     "GT_convertOrbCorrsToRangeCorr "
     "engine/models/geometry_tools.cpp invalid range 0.50\n"},
    {"AllWithoutThreadEntry", "all", false,
     "    123456 Lv: Err  NavModule PosFiltToolsGeometry Ln: 659 GT_convertOrbCorrsToRangeCorr "
     "engine/models/geometry_tools.cpp invalid range 0.50\n"},
    {"Module", "MODULE", true, "  NavModule invalid range 0.50\n"},
    {"SubmoduleWordHoldsTwo", "SUBMODULE", true, "  NavModule PosFiltToolsGeometry invalid range 0.50\n"},
    {"TimeLevel", "TIME,LEVEL", true, "    123456 Lv: Err invalid range 0.50\n"},
    {"FileLine", "FILE LINE", true, " Ln: 659 engine/models/geometry_tools.cpp invalid range 0.50\n"},
    {"ThreadWithoutEntry", "THREAD", false, " invalid range 0.50\n"},
    {"Thread", "THREAD", true, " Thd:          worker invalid range 0.50\n"},
    {"NoKnownWord", "nothing known", true, " invalid range 0.50\n"},
    {"Empty", "", true, " invalid range 0.50\n"},
    {"UpperCaseAll", "ALL", true, " invalid range 0.50\n"},  // words are case-sensitive
    {"AllWins", "LEVEL FUNC all", true,
     "    123456 Lv: Err Thd:          worker  NavModule PosFiltToolsGeometry Ln: 659 "
     "GT_convertOrbCorrsToRangeCorr "
     "engine/models/geometry_tools.cpp invalid range 0.50\n"},
};

// Joins the fixture with the parameter interface, so each prefix case gets its own SetUp and
// TearDown.
class TracePrefix : public Trace, public ::testing::WithParamInterface<PrefixCase> {};

// Compares whole lines, including padding and the final newline, because column widths are part of
// the format.
TEST_P(TracePrefix, ByteExact) {
    const PrefixCase& c = GetParam();
    if (c.traceInfo) setenv("KEL_TRACEINFO", c.traceInfo, 1);
    // 123456789 ms is cut, not rounded, to 123456 seconds and right-aligned in ten columns, hence
    // the four leading spaces in the expected lines.
    g_timeMs = 123456789;
    init(1, 256, c.threadNameEntry ? &g_table : &g_tableNoThread);
    traceExample();
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, c.line);
    EXPECT_EQ(g_lines[0].kind, 1);
}

// Names each test after its case instead of its index, so adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Info, TracePrefix, ::testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the text of each level and the kind passed to the output callback. Level 64 has no text
// of its own and prints Unk.
TEST_F(Trace, LevelFieldTexts) {
    setenv("KEL_TRACEINFO", "LEVEL", 1);
    // Needed because the default mask lets only errors through. The mask for all is 255, which
    // also contains the bit 64 of the unknown level.
    setenv("KEL_TRACELEVEL", "all", 1);
    init();
    struct Case {
        unsigned level;
        const char* line;
        int kind;
    } const cases[] = {
        {KEL_LEVEL_ERROR, " Lv: Err m\n", 1},   {KEL_LEVEL_FUNC, " Lv:Func m\n", 2},
        {KEL_LEVEL_DETAIL0, " Lv:   0 m\n", 2}, {KEL_LEVEL_DETAIL1, " Lv:   1 m\n", 2},
        {KEL_LEVEL_DETAIL2, " Lv:   2 m\n", 2}, {64, " Lv: Unk m\n", 2},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        dbg_Trace(c.level, "M", "S", "f", "x.cpp", 1, "m");
        ASSERT_EQ(g_lines.size(), 1u) << c.level;
        EXPECT_EQ(g_lines[0].text, c.line);
        EXPECT_EQ(g_lines[0].kind, c.kind);
    }
    g_lines.clear();
    // An assertion replaces the Lv field with the word ASSERT and has kind 1 like an error. It
    // returns here because init() asked to continue on assertions.
    dbg_Assert("M", "S", "f", "x.cpp", 1, "bad %d", 3);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, " ASSERT: bad 3\n");
    EXPECT_EQ(g_lines[0].kind, 1);
}

TEST_F(Trace, ShortNamesArePaddedNotCut) {
    // SUBMOD selects the submodule alone. The longer SUBMODULE would contain MODULE and add the
    // module name.
    setenv("KEL_TRACEINFO", "SUBMOD LINE FUNC", 1);
    init();
    dbg_Trace(KEL_LEVEL_ERROR, "M", "Geo", "f", "x.cpp", 7, "%s", "msg");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "        Geo Ln:   7                    f msg\n");
}

// ---------------------------------------------------------------- filters

TEST_F(Trace, ModuleAndSubmoduleFilters) {
    // The filter text is searched for the name, not the other way round: Nav passes with the
    // filter NavModule Geometry because it occurs in it, but Geometry fails with the filter Geo.
    // Both filters must pass. An unset filter or exactly the word all lets every name through;
    // with a leading space, all is ordinary text to search.
    struct Case {
        const char* modules;
        const char* submodules;
        const char* module;
        const char* submodule;
        int enabled;
    } const cases[] = {
        {nullptr, nullptr, "NavModule", "Geometry", 1},
        {"all", "all", "NavModule", "Geometry", 1},
        {"none", nullptr, "NavModule", "Geometry", 0},
        {nullptr, "none", "NavModule", "Geometry", 0},
        {"NavModule Geometry", nullptr, "NavModule", "x", 1},
        {"NavModule Geometry", nullptr, "Nav", "x", 1},
        {"NavModule Geometry", nullptr, "Geometry", "x", 1},
        {"NavModule Geometry", nullptr, "QbnReader", "x", 0},
        {"navmodule", nullptr, "NavModule", "x", 0},  // case-sensitive substring
        {"ALL", nullptr, "NavModule", "x", 0},        // only the exact word all passes everything
        {"None", nullptr, "None", "x", 1},
        {" all", nullptr, "all", "x", 1},
        {" all", nullptr, "NavModule", "x", 0},
        {"NavModule", "Geo", "NavModule", "Geometry", 0},
        {"NavModule", "PosFiltToolsGeometry", "NavModule", "Geometry", 1},
    };
    for (const Case& c : cases) {
        // The filters are taken over at initialisation, so each row needs a fresh framework before
        // its variables can take effect.
        dbg_ResetForTests();
        // A null row value has to remove the variable, because unset and empty are different
        // inputs.
        c.modules ? (void)setenv("KEL_MODULES", c.modules, 1) : (void)unsetenv("KEL_MODULES");
        c.submodules ? (void)setenv("KEL_SUBMODULES", c.submodules, 1) : (void)unsetenv("KEL_SUBMODULES");
        // Before initialisation the answer is -1, undecided, which callers must not take for
        // enabled although it is non-zero.
        EXPECT_EQ(moduleEnabled(c.module, c.submodule), -1);
        init();
        EXPECT_EQ(moduleEnabled(c.module, c.submodule), c.enabled)
            << (c.modules ? c.modules : "(unset)") << " / " << (c.submodules ? c.submodules : "(unset)")
            << " : " << c.module << " / " << c.submodule;
    }
}

// A lookup that answers every name from one buffer it overwrites on each call.
const char* reusedBufferGetenv(const char* name) {
    // Shared by all calls, so a pointer returned earlier shows the newest value. Values beyond 63
    // characters would be cut.
    static char buffer[64];
    const char* v = std::getenv(name);
    if (v == nullptr) return nullptr;
    std::snprintf(buffer, sizeof buffer, "%s", v);
    return buffer;
}

// Proves that the filter texts are copied. If only the pointers were kept, both filters would read
// all after the extra lookup below, and the Orbit and QbnReader checks would wrongly give 1.
TEST_F(Trace, FiltersKeepTheValuesReadAtInit) {
    dbg_callback_fn_t table = g_table;
    // Routes the framework's variable lookups through the reused buffer. The change is made to a
    // copy, so g_table stays as it is for other tests.
    table.getenv = reusedBufferGetenv;
    setenv("KEL_SUBMODULES", "Geometry", 1);
    setenv("KEL_MODULES", "NavModule", 1);
    setenv("KEL_TRACELEVEL", "all", 1);
    init(1, 128, &table);
    (void)reusedBufferGetenv("KEL_TRACELEVEL");  // a later lookup reuses the buffer
    EXPECT_EQ(moduleEnabled("NavModule", "Geometry"), 1);
    EXPECT_EQ(moduleEnabled("NavModule", "Orbit"), 0);
    EXPECT_EQ(moduleEnabled("QbnReader", "Geometry"), 0);
    // The table is a local of this test, so it is unregistered before it goes out of scope.
    dbg_SetCallbacks(nullptr);
}

// The trace macros store the filter answer in the record. While the answer is -1 they leave the
// record open, so code that traces too early still gets a proper decision after initialisation.
TEST_F(Trace, RecordStaysUnresolvedUntilInit) {
    dbg_module_t rec = {"NavModule", "Geometry", -1};
    setenv("KEL_TRACELEVEL", "all", 1);
    // Even an error yields no line before dbg_Init, and the attempt must not settle the record as
    // disabled.
    KEL_TRACE_ERROR(rec, "before %d", 1);
    EXPECT_EQ(rec.enabled, -1);
    EXPECT_TRUE(g_lines.empty());
    init();
    KEL_TRACE(rec, KEL_LEVEL_DETAIL0, "after %d", 2);
    EXPECT_EQ(rec.enabled, 1);
    ASSERT_EQ(g_lines.size(), 1u);
    // A later change of the filter variables does not reach a resolved record.
    setenv("KEL_MODULES", "none", 1);
    // The record already holds 1, so the new filter is not consulted and a second line appears.
    KEL_TRACE(rec, KEL_LEVEL_DETAIL0, "again");
    EXPECT_EQ(g_lines.size(), 2u);
}

// The module filter affects only the detail and function levels. Errors and failed assertions pass
// although the record resolves to 0.
TEST_F(Trace, ModulesNoneStillPrintsErrorsAndAssertions) {
    // Each test has its own static record: a resolved answer lasts as long as the process, so a
    // shared one would carry one test's filter into the next.
    static dbg_module_t rec = {"NavModule", "Geometry", -1};
    setenv("KEL_MODULES", "none", 1);
    setenv("KEL_TRACELEVEL", "all", 1);
    setenv("KEL_TRACEINFO", "LEVEL", 1);
    init(1);
    KEL_TRACE(rec, KEL_LEVEL_DETAIL0, "detail");
    KEL_TRACE(rec, KEL_LEVEL_FUNC, "func");
    EXPECT_EQ(rec.enabled, 0);
    EXPECT_TRUE(g_lines.empty());
    KEL_TRACE_ERROR(rec, "error %d", 7);
    KEL_ASSERT(rec, 1 == 2, "assert %d", 8);
    // The condition holds, so nothing may be printed; the line count of two below covers this.
    KEL_ASSERT(rec, 1 == 1, "not traced");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].text, " Lv: Err error 7\n");
    EXPECT_EQ(g_lines[1].text, " ASSERT: assert 8\n");
}

// The mask starts with the error bit 1. FUNC adds 2, and the characters 0, 1 and 2 add 4, 8 and
// 16, so "0 1" gives 1 + 4 + 8 = 13. The characters are searched separately, so "10" gives 13 too.
// The word all wins over none, and none wins over the digits.
TEST_F(Trace, LevelMaskFromTraceLevel) {
    struct Case {
        const char* value;
        unsigned mask;
    } const cases[] = {
        {nullptr, 1}, {"", 1},      {"0", 5},          {"1", 9},        {"2", 17},
        {"FUNC", 3},  {"0 1", 13},  {"10", 13},        {"012FUNC", 31}, {"func", 1},
        {"none", 0},  {"all", 255}, {"all none", 255}, {"none,2", 0},   {"xyz", 1},
    };
    for (const Case& c : cases) {
        dbg_ResetForTests();
        // After a reset the mask is 0, so no level passes until dbg_Init computes a new one.
        EXPECT_EQ(g_dbgLevelMask, 0u);
        c.value ? (void)setenv("KEL_TRACELEVEL", c.value, 1) : (void)unsetenv("KEL_TRACELEVEL");
        init();
        EXPECT_EQ(g_dbgLevelMask, c.mask) << (c.value ? c.value : "(unset)");
    }
}

// The value 1 gives mask 1 + 8 = 9. DETAIL0 (4), DETAIL2 (16) and FUNC (2) have no bit in it, so
// of five calls only d1 is printed.
TEST_F(Trace, LevelMaskDropsDetailLines) {
    static dbg_module_t rec = {"M", "S", -1};
    setenv("KEL_TRACELEVEL", "1", 1);
    setenv("KEL_TRACEINFO", "LEVEL", 1);
    init();
    KEL_TRACE(rec, KEL_LEVEL_DETAIL0, "d0");
    KEL_TRACE(rec, KEL_LEVEL_DETAIL1, "d1");
    KEL_TRACE(rec, KEL_LEVEL_DETAIL2, "d2");
    KEL_TRACE(rec, KEL_LEVEL_FUNC, "fn");
    dbg_Trace(KEL_LEVEL_DETAIL2, "M", "S", "f", "x.cpp", 1, "direct");  // the mask holds in dbg_Trace too
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, " Lv:   1 d1\n");
}

// The mask controls printing, not reporting: with mask 0 the error hook is still called and the
// error is counted.
TEST_F(Trace, TraceLevelNoneSilencesErrorsButStillCountsThem) {
    static dbg_module_t rec = {"M", "S", -1};
    setenv("KEL_TRACELEVEL", "none", 1);
    init();
    SdkHal_installErrorHook();
    KEL_TRACE_ERROR(rec, "failure");
    EXPECT_TRUE(g_lines.empty());
    // Starting at -1 shows that both counters are written, including the one whose result is 0.
    int errors = -1, asserts = -1;
    // The return value tells whether assertions were counted, not errors, so it is false here with
    // one error.
    EXPECT_FALSE(SdkHal_getErrorCounts(&errors, &asserts));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(asserts, 0);
    EXPECT_TRUE(SdkHal_errorOccurred());
}

// The variables hold seconds, but the comparison is made in milliseconds and includes both ends:
// 30000 is inside and 30001 is outside, although both are 30 whole seconds.
TEST_F(Trace, TimeWindow) {
    static dbg_module_t rec = {"M", "S", -1};
    setenv("KEL_STARTTIME", "20", 1);
    setenv("KEL_STOPTIME", "30", 1);
    setenv("KEL_TRACELEVEL", "all", 1);
    setenv("KEL_TRACEINFO", "TIME", 1);
    init();
    struct Case {
        std::uint64_t ms;
        int inside;
    } const cases[] = {{0, 0}, {19999, 0}, {20000, 1}, {25000, 1}, {30000, 1}, {30001, 0}, {~0ull, 0}};
    for (const Case& c : cases) {
        g_timeMs = c.ms;
        EXPECT_EQ(inTimeWindow(), c.inside) << c.ms;
        g_lines.clear();
        KEL_TRACE(rec, KEL_LEVEL_DETAIL1, "detail");
        // The inside flag doubles as the expected number of lines: 1 within the window, 0 outside.
        EXPECT_EQ(g_lines.size(), static_cast<std::size_t>(c.inside)) << c.ms;
        g_lines.clear();
        KEL_TRACE_ERROR(rec, "error");  // errors ignore the window
        EXPECT_EQ(g_lines.size(), 1u) << c.ms;
    }
    g_timeMs = 25000;
    g_lines.clear();
    KEL_TRACE(rec, KEL_LEVEL_DETAIL1, "x");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "        25 x\n");
}

// Without start and stop times no moment is excluded, not even 0 or the largest 64-bit value.
TEST_F(Trace, TimeWindowUnsetIsEverything) {
    init();
    for (std::uint64_t ms : {0ull, 17000ull, ~0ull}) {
        g_timeMs = ms;
        EXPECT_EQ(inTimeWindow(), 1) << ms;
    }
}

// ---------------------------------------------------------------- lines and history

std::vector<std::string> walkHistory(int size = 400) {
    std::vector<std::string> out;
    int cursor = -1;
    std::vector<char> buf(static_cast<std::size_t>(size));
    while (int n = dbg_GetHistoryLine(&cursor, size, buf.data())) {
        out.emplace_back(buf.data(), static_cast<std::size_t>(n));
        // The ring holds 1024 lines, so a walk past 2000 means that the cursor does not stop.
        // Leaving the loop makes the size check fail instead of hanging the test.
        if (out.size() > 2000) break;
    }
    return out;
}

TEST_F(Trace, LongMessageCutToBufferWithNewline) {
    // The word none contains no field word, so the prefix shrinks to the single separating space.
    setenv("KEL_TRACEINFO", "none", 1);
    // A requested length of 128 still yields 255 characters: the space, 253 of the 300 x
    // characters and the newline. The cut must leave room for that newline.
    init(1, 128);
    const std::string msg(300, 'x');
    dbg_Trace(KEL_LEVEL_ERROR, "M", "S", "f", "x.cpp", 1, "%s", msg.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    const std::string expected = " " + std::string(253, 'x') + "\n";  // 255 characters
    EXPECT_EQ(g_lines[0].text, expected);
    const auto history = walkHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], "  0 " + expected);  // the whole line fits a slot
}

// The output line and the history slot have separate limits. All 2002 characters reach the output,
// while the slot keeps the space, 254 y characters and a newline, 256 in total.
TEST_F(Trace, HistorySlotKeeps256Characters) {
    setenv("KEL_TRACEINFO", "none", 1);
    init(1, 3072);  // line buffer on the heap
    const std::string msg(2000, 'y');
    dbg_Trace(KEL_LEVEL_ERROR, "M", "S", "f", "x.cpp", 1, "%s", msg.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, " " + msg + "\n");
    const auto history = walkHistory();
    ASSERT_EQ(history.size(), 1u);
    // "%3d %s" of the 256 kept characters, the last one replaced by a newline.
    EXPECT_EQ(history[0], "  0  " + std::string(254, 'y') + "\n");
}

TEST_F(Trace, RingKeepsLast1024Lines) {
    setenv("KEL_TRACEINFO", "none", 1);
    init();
    for (int i = 1; i <= 1025; ++i) dbg_Trace(KEL_LEVEL_ERROR, "M", "S", "f", "x.cpp", 1, "line %d", i);
    // One lock per traced line and none during initialisation. Checked before the walk, so that
    // reading the history cannot affect the number.
    EXPECT_EQ(g_lockCount, 1025);
    const auto history = walkHistory();
    ASSERT_EQ(history.size(), 1024u);
    for (int age = 0; age < 1024; ++age) {
        char expected[64];
        // The width of three is a minimum: ages from 1000 on take four digits.
        std::snprintf(expected, sizeof expected, "%3d  line %d\n", age, 1025 - age);
        ASSERT_EQ(history[static_cast<std::size_t>(age)], expected);
    }
}

TEST_F(Trace, HistoryWalkEdges) {
    setenv("KEL_TRACEINFO", "none", 1);
    init();
    int cursor = -1;
    char buf[64];
    EXPECT_EQ(dbg_GetHistoryLine(&cursor, sizeof buf, buf), 0);  // empty ring
    // Equal lines are not merged; each call takes its own slot.
    for (int i = 0; i < 3; ++i) dbg_Trace(KEL_LEVEL_ERROR, "M", "S", "f", "x.cpp", 1, "abc");
    EXPECT_EQ(walkHistory().size(), 3u);
    cursor = -1;
    // A zero size, a null buffer and a null cursor each end the walk with 0, although the ring now
    // has lines to give.
    EXPECT_EQ(dbg_GetHistoryLine(&cursor, 0, buf), 0);
    EXPECT_EQ(dbg_GetHistoryLine(&cursor, sizeof buf, nullptr), 0);
    EXPECT_EQ(dbg_GetHistoryLine(nullptr, sizeof buf, buf), 0);
    cursor = -1;
    // "  0  abc\n" has 9 characters: a buffer of 10 ends the walk, 11 is enough.
    EXPECT_EQ(dbg_GetHistoryLine(&cursor, 10, buf), 0);
    cursor = -1;
    EXPECT_EQ(dbg_GetHistoryLine(&cursor, 11, buf), 9);
    EXPECT_STREQ(buf, "  0  abc\n");
}

// A framework without any callbacks still reads its variables and records lines, so the history
// can be read later.
TEST_F(Trace, WithoutOutputEntryLinesReachOnlyHistory) {
    setenv("KEL_TRACEINFO", "none", 1);
    dbg_SetCallbacks(nullptr);
    dbg_Init(nullptr, 1, 0, 128);
    dbg_Trace(KEL_LEVEL_ERROR, "M", "S", "f", "x.cpp", 1, "quiet");
    EXPECT_TRUE(g_lines.empty());
    const auto history = walkHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], "  0  quiet\n");
}

// The second dbg_Init changes only the assertion mode and the message length. The file and the
// prefix fields stay: both lines land in first.log without an Lv field, and the message is cut to
// 253 characters although the first call allowed 3072.
TEST_F(Trace, SecondInitKeepsOutputChangesAssertModeAndLength) {
    kel::test::ScopedUserEnv env;  // the SDK table reads receiver.conf of this fresh HOME
    kel::test::TempDir dir;
    const std::string first = dir.file("first.log");
    const std::string second = dir.file("second.log");
    setenv("KEL_TRACEINFO", "none", 1);
    setenv("KEL_LOGFILE", first.c_str(), 1);
    SdkHal_installTraceCallbacks();
    // Assertion mode 0 would abort the process. With a null first argument the log path comes from
    // KEL_LOGFILE.
    dbg_Init(nullptr, 0, 0, 3072);
    setenv("KEL_LOGFILE", second.c_str(), 1);
    setenv("KEL_TRACEINFO", "LEVEL", 1);
    EXPECT_EQ(dbg_Init(nullptr, 1, 0, 128), 0);
    dbg_Trace(KEL_LEVEL_ERROR, "M", "S", "f", "x.cpp", 1, "%s", std::string(300, 'z').c_str());
    dbg_Assert("M", "S", "f", "x.cpp", 1, "continues");  // would abort with the first call's mode
    EXPECT_EQ(kel::test::readFile(first), " " + std::string(253, 'z') + "\n" + " continues\n");
    EXPECT_FALSE(kel::test::readFile(second).size() > 0);
}

std::FILE* g_openedLog = nullptr;
// Used as the logFileOpened entry; it records which stream the framework decided to write to.
void rememberLog(std::FILE* stream) { g_openedLog = stream; }

TEST_F(Trace, UnopenableLogFileFallsBackToStandardOutput) {
    kel::test::TempDir dir;
    dbg_callback_fn_t table = g_table;
    table.logFileOpened = rememberLog;
    g_openedLog = nullptr;
    // The parent directories do not exist, so the file cannot be opened or created.
    setenv("KEL_LOGFILE", dir.file("missing/dir/engine.log").c_str(), 1);
    init(1, 128, &table);
    EXPECT_EQ(g_openedLog, stdout);

    // A named file that can be opened is handed over instead, and lines append to it.
    dbg_ResetForTests();
    // Existing content tells appending from truncating: "kept" has to survive the opening.
    const std::string log = dir.file("engine.log");
    ASSERT_TRUE(kel::test::writeFile(log, "kept\n"));
    // KEL_LOGFILE still names the path that cannot be opened, so getting a stream other than
    // stdout proves that the variable named in dbg_Init is used instead.
    setenv("CUSTOM_LOG_VAR", log.c_str(), 1);
    g_openedLog = nullptr;
    dbg_SetCallbacks(&table);
    dbg_Init("CUSTOM_LOG_VAR", 1, 0, 128);
    ASSERT_NE(g_openedLog, nullptr);
    EXPECT_NE(g_openedLog, stdout);
    std::fputs("added\n", g_openedLog);
    // The file is read back by path, so text buffered in the stream has to be written out first.
    std::fflush(g_openedLog);
    EXPECT_EQ(kel::test::readFile(log), "kept\nadded\n");
    // Not listed in kTraceVars, so TearDown would leave it set for later tests.
    unsetenv("CUSTOM_LOG_VAR");
    dbg_SetCallbacks(nullptr);
}

// ---------------------------------------------------------------- assertions

TEST_F(Trace, FatalAssertionWritesAssertLogAndAborts) {
    // The log has a set path and outlasts the process. The process id makes the text differ from
    // what an earlier run may have left there.
    const std::string token = "fatal-token-" + std::to_string(getpid());
    setenv("KEL_TRACEINFO", "LEVEL", 1);
    // Runs in the child process of the death test. Only its stderr text, its exit status and the
    // files it writes can be checked afterwards.
    const auto failFatally = [&token] {
        dbg_SetCallbacks(&g_table);
        // Mode 0 makes assertions fatal, and code 7 is the value that the fatal entry has to
        // receive.
        dbg_Init(nullptr, 0, 7, 128);
        static dbg_module_t rec = {"M", "S", -1};
        KEL_ASSERT(rec, false, "%s", token.c_str());
    };
    EXPECT_DEATH(failFatally(), "fatal hook 7");
    EXPECT_EQ(kel::test::readFile("/tmp/assert.log"), " ASSERT: " + token + "\n");

    // Fatal code 0: the table's fatal entry is not called, the log is still replaced.
    // (Kept in this test: both cases share the one /tmp/assert.log.)
    const std::string quiet = "nohook-token-" + std::to_string(getpid());
    setenv("KEL_TRACEINFO", "none", 1);
    const auto failWithoutCode = [&quiet] {
        dbg_SetCallbacks(&g_table);
        dbg_Init(nullptr, 0, 0, 128);
        dbg_Assert("M", "S", "f", "x.cpp", 1, "%s", quiet.c_str());
    };
    // The pattern requires empty stderr. fakeFatal is registered and would print there, so this
    // shows that code 0 skips it, while the process still ends with SIGABRT.
    EXPECT_EXIT(failWithoutCode(), ::testing::KilledBySignal(SIGABRT), "^$");
    // Comparing the whole file shows that the earlier fatal line was replaced, not added to.
    EXPECT_EQ(kel::test::readFile("/tmp/assert.log"), " " + quiet + "\n");
}

// With no dbg_Init call the assertion mode is still the aborting one. The process ends without a
// message and without calling the fatal entry.
TEST_F(Trace, AssertionBeforeInitAbortsSilently) {
    const auto failEarly = [] {
        dbg_SetCallbacks(&g_table);
        dbg_Assert("M", "S", "f", "x.cpp", 1, "early");
    };
    EXPECT_EXIT(failEarly(), ::testing::KilledBySignal(SIGABRT), "^$");
}

// Clearing the flag resets only the flag. The counters go on, so getErrorCounts still reports the
// two assertions afterwards.
TEST_F(Trace, NonFatalAssertionsAreCountedForever) {
    static dbg_module_t rec = {"M", "S", -1};
    init(1);
    SdkHal_installErrorHook();
    // Both output pointers may be null when only the yes or no answer is wanted.
    EXPECT_FALSE(SdkHal_getErrorCounts(nullptr, nullptr));
    KEL_ASSERT(rec, false, "one");
    KEL_ASSERT(rec, false, "two");
    int errors = -1, asserts = -1;
    EXPECT_TRUE(SdkHal_getErrorCounts(&errors, &asserts));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(asserts, 2);
    SdkHal_clearErrorFlag();
    EXPECT_FALSE(SdkHal_errorOccurred());
    EXPECT_TRUE(SdkHal_getErrorCounts(&errors, &asserts));
    EXPECT_EQ(asserts, 2);
    EXPECT_EQ(g_lines.size(), 2u);
}

// ---------------------------------------------------------------- SDK glue

TEST_F(Trace, SdkErrorFlagLifecycle) {
    EXPECT_FALSE(SdkHal_errorOccurred());  // starts "not raised"
    SdkHal_errorHook(KEL_LEVEL_DETAIL0);
    EXPECT_FALSE(SdkHal_errorOccurred());
    SdkHal_errorHook(KEL_LEVEL_ERROR);
    EXPECT_TRUE(SdkHal_errorOccurred());
    SdkHal_clearErrorFlag();
    EXPECT_FALSE(SdkHal_errorOccurred());
    SdkHal_errorHook(KEL_LEVEL_ASSERT);
    EXPECT_TRUE(SdkHal_errorOccurred());
    int errors = 0, asserts = 0;
    EXPECT_TRUE(SdkHal_getErrorCounts(&errors, &asserts));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(asserts, 1);
    EXPECT_FALSE(SdkHal_stubFalse());
    EXPECT_EQ(returnZeroStub(), 0);
}

// The error hook runs outside the trace lock: hooks of several threads at once
// lose no count, and the flag is raised.
TEST_F(Trace, SdkErrorHookCountsConcurrentCallers) {
    // Four threads with 100000 calls each, alternating between the two levels, must give exactly
    // 200000 errors and 200000 assertions. A plain, non-atomic increment could lose some of them.
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                SdkHal_errorHook(i % 2 == 0 ? KEL_LEVEL_ERROR : KEL_LEVEL_ASSERT);
                // Mixes clearing with raising from other threads; the counters must not be
                // disturbed by it.
                if (i % 1000 == 0) SdkHal_clearErrorFlag();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    int errors = 0, asserts = 0;
    EXPECT_TRUE(SdkHal_getErrorCounts(&errors, &asserts));
    EXPECT_EQ(errors, kThreads * kCallsPerThread / 2);
    EXPECT_EQ(asserts, kThreads * kCallsPerThread / 2);
    // Made after all threads have been joined, so no clear can run between this call and the
    // check.
    SdkHal_errorHook(KEL_LEVEL_ERROR);
    EXPECT_TRUE(SdkHal_errorOccurred());
}

// Uses the SDK's own callbacks instead of the fakes. SetUp has unset the variables, so both the
// prefix fields and the log path have to come from receiver.conf.
TEST_F(Trace, SdkTableLogsToFileWithEngineClockAndReceiverConf) {
    kel::test::ScopedUserEnv env;
    const std::string log = env.dir().file("engine.log");
    ASSERT_TRUE(kel::test::writeFile(log, "old\n"));
    // The directory must exist before receiver.conf can be written, and the file must be complete
    // before dbg_Init looks for its values.
    ASSERT_EQ(system(("mkdir -p '" + env.home() + "/.vantoria'").c_str()), 0);
    ASSERT_TRUE(
        kel::test::writeFile(env.home() + "/.vantoria/receiver.conf",
                             "[General]\nKEL_TRACEINFO=TIME LEVEL\nKEL_QUILLET_LOGFILE=" + log + "\n"));
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init("KEL_QUILLET_LOGFILE", 1, 0, 128);
    static dbg_module_t rec = {"M", "S", -1};
    KEL_TRACE_ERROR(rec, "disk %s", "full");
    // The engine clock reads 17,000 ms until set: 17 whole seconds.
    EXPECT_EQ(kel::test::readFile(log), "old\n        17 Lv: Err disk full\n");
    EXPECT_TRUE(SdkHal_errorOccurred());
    SdkHal_mutexLock(nullptr);  // tolerated
    SdkHal_mutexUnlock(nullptr);
}

// The text is printed as it stands, not used as a format, so the percent sign survives. It is read
// back while the stream is still open, which would fail without the flush.
TEST_F(Trace, SdkPrintFlushesToRememberedStream) {
    kel::test::TempDir dir;
    const std::string path = dir.file("out.txt");
    std::FILE* f = std::fopen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    SdkHal_setOutputFile(f);
    SdkHal_print("100% done\n", 2);
    EXPECT_EQ(kel::test::readFile(path), "100% done\n");  // flushed at once
    std::fclose(f);
    // The stream has been closed, so the remembered pointer must be dropped before anything prints
    // again.
    SdkHal_setOutputFile(nullptr);
}

// ---------------------------------------------------------------- external errors

TEST_F(Trace, ExtErrorNewestFirstAndStopsAtUnwrittenSlot) {
    g_timeMs = 4242;
    init();
    ExtError_init();
    EXPECT_TRUE(ExtError_isEmpty(0));
    EXPECT_EQ(ExtError_trace(0, 11, "first %d", 1), 1);
    EXPECT_EQ(ExtError_trace(0, 12, "second"), 2);
    EXPECT_EQ(ExtError_trace(0, 13, "third"), 3);
    EXPECT_FALSE(ExtError_isEmpty(0));
    EXPECT_TRUE(ExtError_isEmpty(1));
    int cursor = -1;
    ExtErrorEntry e{};
    const struct {
        int result, code;
        const char* text;
    } expected[] = {{9, 13, "third"}, {8, 12, "second"}, {7, 11, "first 1"}};
    for (const auto& x : expected) {
        EXPECT_EQ(ExtError_dumpNextError(0, &cursor, &e), x.result);
        EXPECT_EQ(e.code, x.code);
        EXPECT_STREQ(e.text, x.text);
        // The time is taken from the callback clock when the error is recorded.
        EXPECT_EQ(e.timeMs, 4242u);
    }
    EXPECT_EQ(ExtError_dumpNextError(0, &cursor, &e), 0);
    cursor = -1;
    EXPECT_EQ(ExtError_dumpNextError(1, &cursor, &e), 0);  // empty category
}

// A category has ten slots, so the eleventh entry overwrites the first.
TEST_F(Trace, ExtErrorWrapsAfterTen) {
    init();
    ExtError_init();
    std::vector<int> results;
    for (int i = 1; i <= 11; ++i) results.push_back(ExtError_trace(1, i, "e%d", i));
    // The tenth call wraps the write index to 0 but reports 9; the eleventh writes slot 0 and
    // reports 1.
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 1}));
    int cursor = -1;
    ExtErrorEntry e{};
    std::vector<int> codes;
    while (ExtError_dumpNextError(1, &cursor, &e) > 0) codes.push_back(e.code);
    // Ten entries are stored, but a walk gives at most nine. Entry 2 is still in its slot and is
    // not reported.
    EXPECT_EQ(codes, (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3}));
    // A cursor that starts at the write index itself must not index before the buffer.
    cursor = 1;
    // The newest entry is still filled in, but the result is -1, so a loop that tests for a value
    // above 0 stops here.
    EXPECT_EQ(ExtError_dumpNextError(1, &cursor, &e), -1);
    EXPECT_EQ(e.code, 11);
}

// The text field keeps 255 characters and the terminator; the rest of the 400 is dropped.
TEST_F(Trace, ExtErrorTextCutTo255) {
    init();
    ExtError_init();
    ExtError_trace(3, 1, "%s", std::string(400, 'q').c_str());
    int cursor = -1;
    ExtErrorEntry e{};
    EXPECT_EQ(ExtError_dumpNextError(3, &cursor, &e), 9);
    EXPECT_EQ(std::string(e.text), std::string(255, 'q'));
}

// Valid categories are 0 to 3. Each of the four bad calls raises one assertion and then returns
// its neutral value: -1, 0 or true.
TEST_F(Trace, ExtErrorBadCategoryAssertsAndReturns) {
    setenv("KEL_TRACEINFO", "SUBMOD LEVEL", 1);
    // Assertions must be allowed to return here, otherwise the first bad category would end the
    // process.
    init(1);
    SdkHal_installErrorHook();
    ExtError_init();
    int cursor = -1;
    ExtErrorEntry e{};
    EXPECT_EQ(ExtError_trace(4, 1, "x"), -1);
    EXPECT_EQ(ExtError_trace(-1, 1, "x"), -1);
    EXPECT_EQ(ExtError_dumpNextError(7, &cursor, &e), 0);
    EXPECT_TRUE(ExtError_isEmpty(-3));
    int errors = 0, asserts = 0;
    EXPECT_TRUE(SdkHal_getErrorCounts(&errors, &asserts));
    EXPECT_EQ(asserts, 4);
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines[0].text, " ASSERT:   exterror extErrBuffer (4) must exist!\n");
    // Stores an entry first, so that the two zeros below come from the null arguments and not from
    // an empty category.
    ExtError_trace(0, 1, "ok");
    EXPECT_EQ(ExtError_dumpNextError(0, nullptr, &e), 0);
    EXPECT_EQ(ExtError_dumpNextError(0, &cursor, nullptr), 0);
}

// Deinitialising does not clear the buffers, so errors can still be dumped after shutdown.
TEST_F(Trace, ExtErrorDeinitKeepsEntries) {
    init();
    ExtError_init();
    ExtError_trace(0, 5, "kept");
    ExtError_deinit();
    int cursor = -1;
    ExtErrorEntry e{};
    EXPECT_EQ(ExtError_dumpNextError(0, &cursor, &e), 9);
    EXPECT_EQ(e.code, 5);
}

}  // namespace
