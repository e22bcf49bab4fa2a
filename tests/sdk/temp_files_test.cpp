// Temporary names and files, and the chunked file copy with progress.
#include "engine/sdk/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/platform.h"
#include "tests/sdk/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::g_calls;
using kel::test::plainCallback;
using kel::test::thrownWord;
using kel::test::userCallback;

// True when name is dir + "/" + prefix + process id + 6 characters of
// [0-9A-Za-z] + suffix, with the process id as the OS reports it to the test.
bool isTempName(const std::string& name, const std::string& dir, const std::string& prefix,
                const std::string& suffix) {
    const std::string head = dir + "/" + prefix + std::to_string(getpid());
    if (name.size() != head.size() + 6 + suffix.size()) return false;
    if (name.compare(0, head.size(), head) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = head.size(); i < head.size() + 6; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

std::string randomBytes(std::size_t n) {
    std::mt19937 gen(12345);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }

    std::FILE* open(const std::string& name, const char* mode) {
        std::FILE* f = std::fopen(env_.dir().file(name).c_str(), mode);
        EXPECT_NE(f, nullptr) << name;
        files_.push_back(f);
        return f;
    }
    void TearDown() override {
        for (std::FILE* f : files_) std::fclose(f);
    }

    kel::test::ScopedUserEnv env_;
    std::vector<std::FILE*> files_;
};

TEST_F(TempFilesTest, NamesAreDirectoryPrefixPidAndSixAlphabetCharacters) {
    const std::string dir = env_.dir().file("streams");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string name = makeUniqueTempFileName(dir, "qbnstr");
        EXPECT_TRUE(isTempName(name, dir, "qbnstr", "")) << name;
        EXPECT_FALSE(Platform_exists(name));
        seen.insert(name);
    }
    EXPECT_GT(seen.size(), 190u);
}

TEST_F(TempFilesTest, MissingOrEmptyDirectoryGivesANameInTmp) {
    for (const std::string& dir : {std::string(), env_.dir().file("does-not-exist")}) {
        const std::string name = makeUniqueTempFileName(dir, "qbnstr");
        EXPECT_TRUE(isTempName(name, env_.home(), "qbnstr", "")) << "'" << dir << "' -> " << name;
    }
}

TEST_F(TempFilesTest, CreatedFileIsNewPrivateAndOpenForReadAndWrite) {
    std::string path;
    std::FILE* f = SdkTemp_createUniqueFile(env_.home(), "rnx", ".17d", path);
    ASSERT_NE(f, nullptr);
    files_.push_back(f);
    EXPECT_TRUE(isTempName(path, env_.home(), "rnx", ".17d")) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    ASSERT_GE(std::fputs("payload", f), 0);
    std::rewind(f);
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, 7, f), 7u);
    EXPECT_STREQ(back, "payload");

    std::string second;
    std::FILE* g = SdkTemp_createUniqueFile(env_.home(), "rnx", ".17d", second);
    ASSERT_NE(g, nullptr);
    files_.push_back(g);
    EXPECT_NE(second, path);
}

TEST_F(TempFilesTest, CreationFailsCleanlyWhenNoFolderIsUsable) {
    setenv("TMP", env_.dir().file("no-such-tmp").c_str(), 1);
    std::string path = "stale";
    EXPECT_EQ(SdkTemp_createUniqueFile(env_.dir().file("no-such-dir"), "qbnstr", "", path), nullptr);
    EXPECT_EQ(path, "");
}

// The names drawn in a fresh process with the clock fixed: a Mersenne Twister
// (standard seeding) seeded with the clock's whole seconds and a uniform
// choice of 0..61 in the base-62 alphabet, replayed here with the standard
// library. Names already taken (a file or a directory of that name) are
// skipped, an exclusive creation moves on to the next name, and 500 taken
// names in a row give up. Runs in a re-executed child so that no earlier
// call has seeded the process-wide generator.
TEST_F(TempFilesTest, NameSequenceSkipsTakenNamesAndGivesUpAfter500) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto body = [this] {
        // The child ends by std::exit, which runs no destructor: its
        // fixture's folder is removed at the exit instead.
        static std::string childFolder;
        childFolder = env_.home();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(childFolder, ignored);
        });
        constexpr std::uint32_t kSeconds = 1700000000u;
        Platform_setClockSource(
            []() -> std::uint64_t { return 1700000000ull * 1000000000ull + 999999999ull; });
        const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::mt19937 generator(kSeconds);
        std::uniform_int_distribution<int> pick(0, 61);
        const std::string dir = env_.home();
        const auto next = [&](const std::string& prefix, const std::string& suffix) {
            std::string name = dir + "/" + prefix + std::to_string(getpid());
            for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
            return name + suffix;
        };
        const auto fail = [](const char* step, const std::string& got, const std::string& want) {
            std::fprintf(stderr, "%s: got '%s', expected '%s'\n", step, got.c_str(), want.c_str());
            std::exit(1);
        };

        // A taken file and a taken directory are skipped.
        const std::string takenFile = next("qbnstr", "");
        const std::string takenDir = next("qbnstr", "");
        const std::string free1 = next("qbnstr", "");
        if (!kel::test::writeFile(takenFile, "x") || !std::filesystem::create_directory(takenDir))
            fail("set-up", "", "");
        std::string got = makeUniqueTempFileName(dir, "qbnstr");
        if (got != free1) fail("skip taken names", got, free1);

        // Exclusive creation: a name placed beforehand is never opened.
        const std::string placed = next("rnx", ".17d");
        const std::string free2 = next("rnx", ".17d");
        if (!kel::test::writeFile(placed, "keep")) fail("set-up", "", "");
        std::string path;
        std::FILE* f = SdkTemp_createUniqueFile(dir, "rnx", ".17d", path);
        if (f == nullptr || path != free2) fail("exclusive creation", path, free2);
        std::fclose(f);
        if (kel::test::readFile(placed) != "keep")
            fail("placed file untouched", kel::test::readFile(placed), "keep");

        // 500 taken names in a row: no name, no file.
        for (int i = 0; i < 500; ++i)
            if (!kel::test::writeFile(next("qbnstr", ""), "")) fail("set-up", "", "");
        got = makeUniqueTempFileName(dir, "qbnstr");
        if (!got.empty()) fail("500 taken names", got, "");
        for (int i = 0; i < 500; ++i)
            if (!kel::test::writeFile(next("rnx", ".17d"), "")) fail("set-up", "", "");
        path = "stale";
        if (SdkTemp_createUniqueFile(dir, "rnx", ".17d", path) != nullptr || !path.empty())
            fail("500 taken files", path, "");

        // The 501st draw is free again.
        const std::string free3 = next("qbnstr", "");
        got = makeUniqueTempFileName(dir, "qbnstr");
        if (got != free3) fail("after giving up", got, free3);
        std::exit(0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TempFilesTest, CopyReportsOncePerWholePercentWithBothForms) {
    // 10,000,000 bytes in chunks of 65,536: a chunk advances 0.65536 percent.
    // Expected reports worked out independently (python3, float32 of
    // position * 100 / size, next threshold floor(p + 1)): 101 reports.
    const std::string data = randomBytes(10'000'000);
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("src"), data));
    std::FILE* src = open("src", "rb");
    std::FILE* dst = open("dst", "w+b");
    int window = 0;
    const CopyProgressInfo info{plainCallback, userCallback, reinterpret_cast<std::intptr_t>(&window)};
    copyFileWithProgress(src, dst, nullptr, &info, KEL_PROGRESS_LOAD);
    std::fflush(dst);
    EXPECT_TRUE(kel::test::readFile(env_.dir().file("dst")) == data);

    ASSERT_EQ(g_calls.size(), 2u * 101u);
    const float expectedHead[] = {0.655359983f, 1.31071997f, 2.62143993f, 3.27679992f, 4.58752012f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_calls[2 * i].form, 1);
        EXPECT_EQ(g_calls[2 * i].percent, expectedHead[i]) << i;
        EXPECT_EQ(g_calls[2 * i + 1].form, 2);
        EXPECT_EQ(g_calls[2 * i + 1].percent, expectedHead[i]) << i;
        EXPECT_EQ(reinterpret_cast<int*>(g_calls[2 * i + 1].user), &window);
        EXPECT_EQ(g_calls[2 * i + 1].mask, KEL_PROGRESS_LOAD);
    }
    EXPECT_EQ(g_calls[2 * 99].percent, 99.6147232f);
    EXPECT_EQ(g_calls[2 * 100].percent, 100.0f);
}

TEST_F(TempFilesTest, CopyWithoutMaskOrInfoReportsNothing) {
    const std::string data = randomBytes(200'000);
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("src"), data));
    const CopyProgressInfo info{plainCallback, userCallback, 0};
    copyFileWithProgress(open("src", "rb"), open("dst1", "wb"), nullptr, &info, 0);
    copyFileWithProgress(open("src", "rb"), open("dst2", "wb"), nullptr, nullptr, KEL_PROGRESS_LOAD);
    for (std::FILE* f : files_) std::fflush(f);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(kel::test::readFile(env_.dir().file("dst1")) == data);
    EXPECT_TRUE(kel::test::readFile(env_.dir().file("dst2")) == data);
}

TEST_F(TempFilesTest, EmptySourceWritesAndReportsNothing) {
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("src"), ""));
    const CopyProgressInfo info{plainCallback, userCallback, 0};
    bool cancel = true;  // never looked at: there is no chunk
    EXPECT_EQ(
        thrownWord([&] { copyFileWithProgress(open("src", "rb"), open("dst", "wb"), &cancel, &info, 1); }),
        0u);
    std::fflush(files_.back());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(kel::test::readFile(env_.dir().file("dst")), "");
}

TEST_F(TempFilesTest, CancelBeforeTheFirstChunkLeavesTheDestinationEmpty) {
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("src"), randomBytes(100'000)));
    const CopyProgressInfo info{plainCallback, nullptr, 0};
    bool cancel = true;
    EXPECT_EQ(
        thrownWord([&] { copyFileWithProgress(open("src", "rb"), open("dst", "wb"), &cancel, &info, 1); }),
        0x00030283u);
    std::fflush(files_.back());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(kel::test::readFile(env_.dir().file("dst")), "");
}

TEST_F(TempFilesTest, CopyFailuresGiveStreamStatusWords) {
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("src"), randomBytes(1000)));
    const CopyProgressInfo info{plainCallback, nullptr, 0};

    EXPECT_EQ(thrownWord([&] { copyFileWithProgress(nullptr, open("d0", "wb"), nullptr, nullptr, 0); }),
              0x8003028Eu);
    EXPECT_EQ(thrownWord([&] { copyFileWithProgress(open("src", "rb"), nullptr, nullptr, nullptr, 0); }),
              0x8003028Eu);
    // Destination open for reading only: the write fails.
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("readonly"), ""));
    EXPECT_EQ(thrownWord([&] {
                  copyFileWithProgress(open("src", "rb"), open("readonly", "rb"), nullptr, nullptr, 0);
              }),
              0x800302A0u);
    // Source open for writing only: the read fails, which is not a success.
    EXPECT_EQ(
        thrownWord([&] { copyFileWithProgress(open("src", "ab"), open("d1", "wb"), nullptr, nullptr, 0); }),
        0x8003029Fu);
    // A pipe cannot be sized by seeking to its end.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);
    std::FILE* pipeSource = fdopen(fds[0], "rb");
    files_.push_back(pipeSource);
    EXPECT_EQ(thrownWord([&] { copyFileWithProgress(pipeSource, open("d2", "wb"), nullptr, &info, 1); }),
              0x800302A1u);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
