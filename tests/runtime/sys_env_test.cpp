// Environment lookup through receiver.conf, directory helpers and the engine clock.
#include "engine/runtime/sys_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/platform.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::ScopedUserEnv;
using kel::test::TempDir;

// Also false when stat fails, as it does for a missing path.
bool isDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sys_getenv reads the file on its first call and keeps that result, so each test writes its file
// before the first lookup. The reset on both sides makes the next lookup read again, whichever
// test ran before. Loaded entries land in the process environment, which is why the tests unset
// their own variables.
class ReceiverConf : public ::testing::Test {
protected:
    void SetUp() override { Sys_resetForTests(); }
    void TearDown() override { Sys_resetForTests(); }

    void writeConf(const std::string& bytes) {
        // mkdir must create the folder itself, so a test can call this once; a later rewrite goes
        // straight to writeFile.
        ASSERT_EQ(mkdir((env_.home() + "/.vantoria").c_str(), 0777), 0);
        ASSERT_TRUE(kel::test::writeFile(confPath(), bytes));
    }
    std::string confPath() const { return env_.home() + "/.vantoria/receiver.conf"; }

    ScopedUserEnv env_;
};

// The file wins over a variable already set: the empty KEL_MODULES entry removes it from the
// process environment itself, so plain std::getenv no longer finds it either.
TEST_F(ReceiverConf, LinesBecomeVariablesAndEmptyValueRemoves) {
    setenv("KEL_MODULES", "NavModule", 1);
    writeConf("[General]\nKEL_TRACELEVEL=all\nKEL_MODULES=\n");
    EXPECT_STREQ(Sys_getenv("KEL_TRACELEVEL"), "all");
    EXPECT_EQ(Sys_getenv("KEL_MODULES"), nullptr);
    EXPECT_EQ(std::getenv("KEL_MODULES"), nullptr);
    EXPECT_EQ(Sys_getenv("[General]"), nullptr);
    unsetenv("KEL_TRACELEVEL");
}

TEST_F(ReceiverConf, LineEndsAndSeparators) {
    // CR LF ends a line (the empty line between is ignored); a lone CR ends one
    // too; the first '=' ends the name, later ones stay in the value; the last
    // line needs no line end.
    writeConf("KEL_T_A=one\r\nKEL_T_B=x=y\rKEL_T_C=3 4\n\n=orphan\nKEL_T_D=last");
    EXPECT_STREQ(Sys_getenv("KEL_T_A"), "one");
    EXPECT_STREQ(Sys_getenv("KEL_T_B"), "x=y");
    EXPECT_STREQ(Sys_getenv("KEL_T_C"), "3 4");
    EXPECT_STREQ(Sys_getenv("KEL_T_D"), "last");
    for (const char* n : {"KEL_T_A", "KEL_T_B", "KEL_T_C", "KEL_T_D"}) unsetenv(n);
}

TEST_F(ReceiverConf, NamesAndValuesCutAt259Characters) {
    const std::string longName = "KEL_T_" + std::string(294, 'N');  // 300 characters
    std::string value300;
    // The letters cycle, so a shifted or wrongly placed cut shows up; the last one kept, at index
    // 258, is 'y' (258 % 26 = 24).
    for (int i = 0; i < 300; ++i) value300.push_back(static_cast<char>('a' + i % 26));
    writeConf("KEL_T_LONG=" + value300 + "\n" + longName + "=v\n");
    const char* v = Sys_getenv("KEL_T_LONG");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v), value300.substr(0, 259));
    EXPECT_STREQ(Sys_getenv(longName.substr(0, 259).c_str()), "v");
    // The name is cut when the file is read, not when it is looked up, so asking for all 300
    // characters finds nothing.
    EXPECT_EQ(Sys_getenv(longName.c_str()), nullptr);
    unsetenv("KEL_T_LONG");
    unsetenv(longName.substr(0, 259).c_str());
}

TEST_F(ReceiverConf, ValuesInTheFormOfQtsIniWriter) {
    // Left: a value as Qt's INI writer (UTF-8 codec) writes it, or as a user
    // may write it by hand; right: the value read (null: unset).
    struct Case {
        // Some cases traced: \xe9 is U+00E9, stored as the UTF-8 bytes C3 A9. The pair D83D DE00
        // joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and a lone half becomes U+FFFD.
        // \x10041 keeps 0x0041, 'A'. Hex digits after \x run on as far as they can, so a literal
        // "1f" behind \x1 has to be escaped itself.
        const char* raw;
        const char* value;
    } cases[] = {
        {"\"trail \"", "trail "},
        {"\" lead\"", " lead"},
        {"\"a,b\"", "a,b"},
        {"\"a;b\"", "a;b"},
        {"\"a=b\"", "a=b"},
        {"C:\\\\path\\\\x", "C:\\path\\x"},
        {"a\\\"b", "a\"b"},
        {"@@at", "@at"},
        {"@@@two", "@@two"},
        {"\"@@q,r\"", "@q,r"},
        {"@single", "@single"},
        {"\xC3\xA9/\xC3\xBC", "\xC3\xA9/\xC3\xBC"},  // written as UTF-8 bytes
        {"\\xe9\\x20AC", "\xC3\xA9\xE2\x82\xAC"},    // U+00E9, U+20AC
        {"\\xd83d\\xde00!", "\xF0\x9F\x98\x80!"},    // a surrogate pair: U+1F600
        {"\\xD83Dx", "\xEF\xBF\xBDx"},               // a lone surrogate
        {"\\x10041", "A"},                           // the low 16 bits
        {"\\x1\\x31\\x66",
         "\x01"
         "1f"},  // digits after \x escaped too
        {"t\\tx\\a\\b\\f\\n\\r\\v", "t\tx\a\b\f\n\r\v"},
        {"\\101\\?\\'", "A?'"},  // octal, '?' and '\''
        {"C:\\path", "C:ath"},   // unknown escape dropped
        {"a\\xg", "ag"},         // "\x" without digits
        {"x\\", "x"},            // trailing backslash
        {"a\"b\"c", "abc"},
        {"\"\"", nullptr},  // empty after the quotes
    };
    // The second heading contains '='; split like an entry, it would define a variable named
    // "[Other", which the last check rules out.
    std::string conf = "[General]\n[Other=x]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        conf += "KEL_T_Q" + std::to_string(i) + "=" + cases[i].raw + "\n";
    writeConf(conf);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "KEL_T_Q" + std::to_string(i);
        SCOPED_TRACE(cases[i].raw);
        const char* v = Sys_getenv(name.c_str());
        if (cases[i].value == nullptr)
            EXPECT_EQ(v, nullptr);
        else
            EXPECT_STREQ(v, cases[i].value);
        unsetenv(name.c_str());
    }
    EXPECT_EQ(Sys_getenv("[Other"), nullptr);  // a section heading, whatever it holds
}

TEST_F(ReceiverConf, CutAppliesToTheRawText) {
    // 259 raw characters: the opening quote and 258 letters, the closing quote
    // lost; 258 letters and the backslash of an escape, which is dropped.
    const std::string letters(258, 'a');
    // The raw escape value is 258 + 4 = 262 characters long, so the cut at 259 keeps only its
    // backslash. Decoding before cutting would give 259 characters in both cases: 259 letters for
    // the first value, and 258 letters plus 'A' for the second.
    writeConf("KEL_T_QUOTED=\"" + std::string(300, 'a') + "\"\nKEL_T_ESCAPE=" + letters + "\\x41\n");
    EXPECT_STREQ(Sys_getenv("KEL_T_QUOTED"), letters.c_str());
    EXPECT_STREQ(Sys_getenv("KEL_T_ESCAPE"), letters.c_str());
    unsetenv("KEL_T_QUOTED");
    unsetenv("KEL_T_ESCAPE");
}

TEST_F(ReceiverConf, ReadOnceEvenWhenChangedOrDeleted) {
    writeConf("KEL_T_ONCE=first\n");
    EXPECT_STREQ(Sys_getenv("KEL_T_ONCE"), "first");
    ASSERT_TRUE(kel::test::writeFile(confPath(), "KEL_T_ONCE=second\nKEL_T_NEW=1\n"));
    EXPECT_STREQ(Sys_getenv("KEL_T_ONCE"), "first");
    EXPECT_EQ(Sys_getenv("KEL_T_NEW"), nullptr);
    ASSERT_EQ(std::remove(confPath().c_str()), 0);
    EXPECT_STREQ(Sys_getenv("KEL_T_ONCE"), "first");
    unsetenv("KEL_T_ONCE");
}

TEST_F(ReceiverConf, MissingFileIsAlsoReadOnlyOnce) {
    // This lookup finds no file, and that result is kept too, so the file written next is not
    // read.
    EXPECT_EQ(Sys_getenv("KEL_T_LATE"), nullptr);
    writeConf("KEL_T_LATE=1\n");
    EXPECT_EQ(Sys_getenv("KEL_T_LATE"), nullptr);
    EXPECT_EQ(Sys_getenv(nullptr), nullptr);
}

TEST_F(ReceiverConf, NoUserFolderLoadsNothingFromWorkingDirectory) {
    writeConf("KEL_T_CWD=1\n");
    char oldCwd[4096];
    ASSERT_EQ(getcwd(oldCwd, sizeof oldCwd), oldCwd);
    ASSERT_EQ(chdir(env_.home().c_str()), 0);  // ./.vantoria/receiver.conf exists here
    // Both variables must be empty before the first Sys_getenv, which settles the lookup for good.
    // A valid file lies below the working directory, so a path built relative to it would make the
    // variable appear.
    setenv("HOME", "", 1);
    setenv("USERPROFILE", "", 1);
    EXPECT_EQ(Sys_getenv("KEL_T_CWD"), nullptr);
    ASSERT_EQ(chdir(oldCwd), 0);
}

TEST_F(ReceiverConf, EnvironmentStillAnswersWithoutFile) {
    setenv("KEL_T_PLAIN", "env", 1);
    EXPECT_STREQ(Sys_getenv("KEL_T_PLAIN"), "env");
    unsetenv("KEL_T_PLAIN");
}

class DirectoryHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Leaves the temporary directory before dir_ is destroyed, since members outlive TearDown. The
    // working directory belongs to the whole process, so later tests depend on this too.
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }

    TempDir dir_;
    char oldCwd_[4096] = {};
};

// The literal is a\b\\c once C++ has read it: backslashes separate levels, and the doubled one
// adds no empty or repeated level.
TEST_F(DirectoryHelpers, BackslashesAndDoubledSeparatorsMakeLevels) {
    EXPECT_TRUE(Sys_createDirectoryPath("a\\b\\\\c"));
    EXPECT_TRUE(isDir(dir_.file("a")));
    EXPECT_TRUE(isDir(dir_.file("a/b")));
    EXPECT_TRUE(isDir(dir_.file("a/b/c")));
    EXPECT_FALSE(Platform_exists(dir_.file("a/b/c/c")));
    EXPECT_TRUE(Sys_createDirectoryPath("a/b/c/"));  // existing levels are fine
}

TEST_F(DirectoryHelpers, AbsolutePathStaysAbsolute) {
    TempDir other;
    const std::string target = other.path() + "/x//y/z";
    EXPECT_TRUE(Sys_createDirectoryPath(target.c_str()));
    EXPECT_TRUE(isDir(other.path() + "/x/y/z"));
    // Nothing was created relative to the working directory.
    EXPECT_FALSE(Platform_exists(dir_.file(other.path().substr(1))));
    // For a path such as /tmp/abc this is "tmp". It is checked on its own because a run that lost
    // the leading slash and stopped early could leave just that level behind.
    const std::string firstLevel = other.path().substr(1, other.path().find('/', 1) - 1);
    EXPECT_FALSE(Platform_exists(dir_.file(firstLevel)));
}

TEST_F(DirectoryHelpers, FailedLevelStopsAndKeepsEarlierLevels) {
    ASSERT_TRUE(kel::test::writeFile(dir_.file("file"), "x"));
    // "made/" is created, "made/../file/" exists as a file, "sub" cannot be made below it.
    EXPECT_FALSE(Sys_createDirectoryPath("made/../file/sub/deeper"));
    EXPECT_TRUE(isDir(dir_.file("made")));
    EXPECT_FALSE(Sys_createDirectoryPath("file/sub"));
    EXPECT_FALSE(Platform_exists(dir_.file("file/sub")));
    EXPECT_FALSE(Sys_createDirectoryPath(nullptr));
}

TEST_F(DirectoryHelpers, RemoveOnlyWhenEmpty) {
    ASSERT_EQ(mkdir("full", 0777), 0);
    ASSERT_TRUE(kel::test::writeFile(dir_.file("full/one"), "1"));
    EXPECT_FALSE(Sys_removeDirectoryIfEmpty("full"));
    EXPECT_TRUE(isDir(dir_.file("full")));
    EXPECT_TRUE(Platform_exists(dir_.file("full/one")));

    ASSERT_EQ(mkdir("empty", 0777), 0);
    EXPECT_TRUE(Sys_removeDirectoryIfEmpty("empty"));
    EXPECT_FALSE(Platform_exists(dir_.file("empty")));

    // Success means that nothing is left at the path, not that something was removed, so a missing
    // directory counts.
    EXPECT_TRUE(Sys_removeDirectoryIfEmpty("missing"));
    // A regular file is not a directory to remove.
    EXPECT_FALSE(Sys_removeDirectoryIfEmpty("full/one"));
    EXPECT_TRUE(Platform_exists(dir_.file("full/one")));
}

// Injected system clock in nanoseconds.
std::uint64_t g_fakeNowNs = 0;
// Time moves only when a test adds to g_fakeNowNs, so the millisecond results can be compared
// exactly.
std::uint64_t fakeClock() { return g_fakeNowNs; }

class EngineClock : public ::testing::Test {
protected:
    void SetUp() override {
        Sys_resetForTests();
        // The start lies 456789 ns past a whole millisecond. Adding 999999 ns crosses a
        // millisecond boundary of the raw clock although less than one has elapsed, so the engine
        // clock has to subtract nanoseconds first and divide afterwards; subtracting rounded
        // milliseconds would give 1 too early.
        g_fakeNowNs = 1765500000123456789ull;
        Platform_setClockSource(fakeClock);
    }
    void TearDown() override {
        Platform_setClockSource(nullptr);
        Sys_resetForTests();
    }
};

TEST_F(EngineClock, Reads17000UntilSet) {
    EXPECT_FALSE(isSystemTimeSet());
    EXPECT_EQ(getSystemTimeMs(), 17000u);
    // Until it is set, the clock stands still at 17000 instead of counting from there.
    g_fakeNowNs += 5'000'000'000ull;
    EXPECT_EQ(getSystemTimeMs(), 17000u);
}

TEST_F(EngineClock, SetToZeroThenCountsUp) {
    setSystemTimeMs(0);
    EXPECT_TRUE(isSystemTimeSet());
    EXPECT_EQ(getSystemTimeMs(), 0u);
    g_fakeNowNs += 999'999ull;  // not yet a whole millisecond
    EXPECT_EQ(getSystemTimeMs(), 0u);
    g_fakeNowNs += 1ull;
    EXPECT_EQ(getSystemTimeMs(), 1u);
    g_fakeNowNs += 2'500'000'000ull;
    EXPECT_EQ(getSystemTimeMs(), 2501u);
}

TEST_F(EngineClock, SetValueAboveAndBelowOffset) {
    for (std::uint64_t ms : {std::uint64_t{5000}, std::uint64_t{17000}, std::uint64_t{1234567890123}}) {
        // Each set replaces the earlier base: after the second one the clock reads 17250, without
        // the 250 ms of the round before.
        setSystemTimeMs(ms);
        EXPECT_EQ(getSystemTimeMs(), ms);
        g_fakeNowNs += 250'000'000ull;
        EXPECT_EQ(getSystemTimeMs(), ms + 250);
    }
}

// Runs on the real clock, so the bounds are loose: 15 ms instead of 20 leaves room for coarse
// timing, and the upper limits for a slow machine. Without a fixture, the test has to reset the
// clock state itself before and after.
TEST(EngineClockReal, AdvancesWithRealTime) {
    Sys_resetForTests();
    setSystemTimeMs(0);
    const std::uint64_t first = getSystemTimeMs();
    EXPECT_LT(first, 1000u);
    sleepMs(20);
    const std::uint64_t second = getSystemTimeMs();
    EXPECT_GE(second, first + 15);
    EXPECT_LT(second, 5000u);
    Sys_resetForTests();
}

}  // namespace
