#include "engine/runtime/platform.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/test_env.h"

namespace {

// Sets or clears an environment variable for the scope of one test.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(PlatformFolders, UserProfileFallsBackToHome) {
    struct Case {
        const char* userProfile;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/u/profile", "/u/home", "/u/profile"},
        {nullptr, "/u/home", "/u/home"},
        {"", "/u/home", "/u/home"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EnvVar up("USERPROFILE", c.userProfile);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(Platform_userProfileDir(), c.expected) << (c.userProfile ? c.userProfile : "(unset)");
    }
}

TEST(PlatformFolders, TempFolderFallsBackToTmpdirThenSlashTmp) {
    struct Case {
        const char* tmp;
        const char* tmpdir;
        const char* expected;
    } cases[] = {
        {"/t/a", "/t/b", "/t/a"},   {nullptr, "/t/b", "/t/b"}, {"", "/t/b", "/t/b"},
        {nullptr, nullptr, "/tmp"}, {"", "", "/tmp"},
    };
    for (const Case& c : cases) {
        EnvVar tmp("TMP", c.tmp);
        EnvVar tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(Platform_tempDir(), c.expected);
    }
}

TEST(PlatformPaths, DirNameBaseNameAndJoin) {
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    } cases[] = {
        {"/a/b/c.qbn", "/a/b", "c.qbn"}, {"c.qbn", ".", "c.qbn"}, {"/c.qbn", "/", "c.qbn"},
        {"rel/c.qbn", "rel", "c.qbn"},   {"a/b/", "a/b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform_dirName(c.path), c.dir) << c.path;
        EXPECT_EQ(Platform_baseName(c.path), c.base) << c.path;
    }
    EXPECT_EQ(Platform_joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(Platform_joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(Platform_joinPath("", "b"), "b");
    EXPECT_TRUE(Platform_isAbsolutePath("/x"));
    EXPECT_FALSE(Platform_isAbsolutePath("x/y"));
    EXPECT_FALSE(Platform_isAbsolutePath(""));
}

TEST(PlatformFiles, AccessChecksSizeAndModificationTime) {
    kel::test::TempDir dir;
    const std::string file = dir.file("f.txt");
    EXPECT_FALSE(Platform_exists(file));
    ASSERT_TRUE(kel::test::writeFile(file, "12345"));
    EXPECT_TRUE(Platform_exists(file));
    EXPECT_TRUE(Platform_isReadable(file));
    EXPECT_TRUE(Platform_isWritable(file));
    EXPECT_FALSE(Platform_isDirectory(file));
    EXPECT_TRUE(Platform_isDirectory(dir.path()));

    std::uint64_t size = 0;
    ASSERT_TRUE(Platform_fileSize(file, &size));
    EXPECT_EQ(size, 5u);

    std::int64_t mtime = 0;
    ASSERT_TRUE(Platform_modificationTime(file, &mtime));
    EXPECT_LE(std::llabs(mtime - static_cast<std::int64_t>(time(nullptr))), 5);
    EXPECT_FALSE(Platform_modificationTime(dir.file("missing"), &mtime));
}

TEST(PlatformFiles, DirectoriesAndExclusiveCreation) {
    kel::test::TempDir dir;
    const std::string sub = dir.file("sub");
    EXPECT_EQ(Platform_countDirectoryEntries(sub, 3), -1);
    ASSERT_TRUE(Platform_makeDirectory(sub));
    EXPECT_TRUE(Platform_makeDirectory(sub));              // already there
    EXPECT_EQ(Platform_countDirectoryEntries(sub, 3), 2);  // "." and ".."

    std::FILE* file = nullptr;
    const std::string path = sub + "/f";
    ASSERT_EQ(Platform_createFileExclusive(path, &file), PlatformCreateResult::Created);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fputs("x", file), 1);
    std::fclose(file);
    EXPECT_EQ(Platform_createFileExclusive(path, &file), PlatformCreateResult::AlreadyExists);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(Platform_createFileExclusive(dir.file("missing/f"), &file), PlatformCreateResult::Failed);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Platform_countDirectoryEntries(sub, 3), 3);
    EXPECT_FALSE(Platform_removeDirectory(sub));  // not empty
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_TRUE(Platform_removeDirectory(sub));
    EXPECT_FALSE(Platform_exists(sub));
}

std::uint64_t fixedClock() { return 1234567890123ull; }

TEST(PlatformClock, SourceCanBeInjectedAndRestored) {
    Platform_setClockSource(&fixedClock);
    EXPECT_EQ(Platform_nowUtcNanoseconds(), 1234567890123ull);
    Platform_setClockSource(nullptr);
    const std::uint64_t now = Platform_nowUtcNanoseconds();
    EXPECT_GT(now, 1700000000ull * 1000000000ull);  // later than November 2023
}

TEST(PlatformProcess, ProcessIdAndRandomBytes) {
    EXPECT_EQ(Platform_processId(), static_cast<int>(getpid()));
    unsigned char a[44] = {}, b[44] = {};
    Platform_randomBytes(a, sizeof a);
    Platform_randomBytes(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

// Pages written and others never touched: only the written ones are cleared
// and counted, within the range's bounds; the untouched pages are still not
// resident afterwards.
TEST(PlatformMemory, ZeroWrittenPagesClearsOnlyWhatHoldsData) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 16;
    void* mapped = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    base[50] = 0x11;                // page 0, before the range
    base[120] = 0x12;               // page 0, in it
    base[page + 7] = 0x22;          // page 1
    base[5 * page + page - 1] = 3;  // page 5, its last byte
    std::memset(base + 9 * page, 0x44, page);
    base[kPages * page - 150] = 0x54;  // page 15, in the range
    base[kPages * page - 10] = 0x55;   // page 15, after it

    unsigned char* from = base + 100;
    const std::size_t size = kPages * page - 200;
    EXPECT_EQ(Platform_zeroWrittenPages(from, size), 5);  // pages 0, 1, 5, 9 and 15
    std::vector<unsigned char> resident(kPages);
    ASSERT_EQ(mincore(mapped, kPages * page, resident.data()), 0);
    for (std::size_t p : {2u, 3u, 4u, 6u, 7u, 8u, 10u, 14u}) EXPECT_EQ(resident[p] & 1, 0) << "page " << p;
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(from[i], 0) << "offset " << (100 + i);
    EXPECT_EQ(base[50], 0x11) << "outside the range";
    EXPECT_EQ(base[kPages * page - 10], 0x55) << "outside the range";

    EXPECT_EQ(Platform_zeroWrittenPages(from, 0), 0);
    munmap(mapped, kPages * page);
}

}  // namespace
