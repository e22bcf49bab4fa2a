#include "engine/runtime/platform.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    const std::int64_t beforeWrite = static_cast<std::int64_t>(time(nullptr));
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
    // Written between the two readings of the clock (the file system's clock
    // may lag the other by up to a tick: a second less).
    EXPECT_GE(mtime, beforeWrite - 1);
    EXPECT_LE(mtime, static_cast<std::int64_t>(time(nullptr)));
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

// Mapped pages and their residence after a release.
class MappedPages {
public:
    explicit MappedPages(std::size_t pages)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          pages_(pages),
          // A size short of the last page: the mapping still holds it whole.
          base_(static_cast<unsigned char*>(Platform_mapZeroedPages(pages * page_ - 200))) {}
    ~MappedPages() { Platform_unmapPages(base_, size()); }
    unsigned char* base() const { return base_; }
    std::size_t page() const { return page_; }
    std::size_t size() const { return pages_ * page_ - 200; }
    long release(long limit = 1000) { return Platform_zeroWrittenPages(base_, size(), limit); }
    std::vector<std::size_t> resident() const {
        std::vector<unsigned char> in(pages_);
        if (mincore(base_, pages_ * page_, in.data()) != 0) return {999};
        std::vector<std::size_t> listed;
        for (std::size_t p = 0; p < pages_; ++p)
            if (in[p] & 1) listed.push_back(p);
        return listed;
    }
    // Offset of the first non-zero byte of the whole pages, -1 when none.
    long firstDirt() const {
        for (std::size_t i = 0; i < pages_ * page_; ++i)
            if (base_[i] != 0) return static_cast<long>(i);
        return -1;
    }

private:
    std::size_t page_;
    std::size_t pages_;
    unsigned char* base_;
};

// Written pages are cleared in place, counted and kept resident; pages never
// touched stay unmapped. Pages only read either were given back (the kernel
// mapped its shared zero page) or, where the kernel gives a read page a frame
// of its own, were cleared and counted: what stays resident is what was
// counted, and nothing is compared byte by byte.
TEST(PlatformMemory, ZeroWrittenPagesKeepsResidentOnlyWhatItClears) {
    MappedPages m(16);
    ASSERT_NE(m.base(), nullptr);
    const std::size_t page = m.page();
    m.base()[0] = 0x11;
    m.base()[page + 7] = 0x22;
    m.base()[5 * page + page - 1] = 0x33;  // last byte of page 5
    std::memset(m.base() + 9 * page, 0x44, page);
    m.base()[16 * page - 10] = 0x55;  // page 15, past the size but in the mapping
    EXPECT_EQ(m.release(), 5);
    EXPECT_EQ(m.resident(), (std::vector<std::size_t>{0, 1, 5, 9, 15}));
    EXPECT_EQ(m.firstDirt(), -1);

    // The check above read every page; one more is written. The read pages
    // either went back or were counted.
    m.base()[3 * page + 1] = 0x66;
    const long cleared = m.release();
    const std::vector<std::size_t> resident = m.resident();
    EXPECT_EQ(cleared, static_cast<long>(resident.size()));
    for (std::size_t p : {0u, 1u, 3u, 5u, 9u, 15u})
        EXPECT_NE(std::find(resident.begin(), resident.end(), p), resident.end()) << "page " << p;
    EXPECT_EQ(m.firstDirt(), -1);
}

// Pages shared with a forked child are not this process's alone: they are
// given back whatever they hold. Those holding data are never left with it;
// those written with zeros already read as zero, but kept mapped they would
// stay resident and be looked at again by every later release.
TEST(PlatformMemory, ZeroWrittenPagesGivesBackPagesSharedWithAChild) {
    MappedPages m(8);
    ASSERT_NE(m.base(), nullptr);
    const std::size_t page = m.page();
    std::memset(m.base(), 0x5A, 4 * page);
    std::memset(m.base() + 4 * page, 0, 4 * page);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds its copy of the pages until the parent closes the pipe.
        char byte;
        close(gate[1]);
        const ssize_t got = read(gate[0], &byte, 1);
        _exit(got == 0 && m.base()[page] == 0x5A ? 0 : 1);
    }
    close(gate[0]);
    const long cleared = m.release();
    const std::vector<std::size_t> resident = m.resident();
    const long dirt = m.firstDirt();
    close(gate[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's copy is its own";
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(resident.empty()) << resident.size() << " pages resident";
    EXPECT_EQ(dirt, -1);
}

// Above the limit nothing changes; memory that does not start a page cannot
// be told; an empty range has nothing to clear.
TEST(PlatformMemory, ZeroWrittenPagesLeavesMemoryWhenItCannotClear) {
    MappedPages m(8);
    ASSERT_NE(m.base(), nullptr);
    const std::size_t page = m.page();
    for (std::size_t p = 0; p < 5; ++p) m.base()[p * page + 3] = static_cast<unsigned char>(p + 1);
    EXPECT_EQ(m.release(4), 5);
    for (std::size_t p = 0; p < 5; ++p) EXPECT_EQ(m.base()[p * page + 3], p + 1) << "page " << p;
    EXPECT_EQ(Platform_zeroWrittenPages(m.base() + 8, m.size() - 8, 1000), -1);
    EXPECT_EQ(m.base()[3], 1);
    EXPECT_EQ(Platform_zeroWrittenPages(m.base(), 0, 1000), 0);
    EXPECT_EQ(m.release(5), 5);
    EXPECT_EQ(m.firstDirt(), -1);
}

}  // namespace
