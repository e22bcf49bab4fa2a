// Qbn stream storage through the flat interface: the stream's own file,
// loading in place and by copy, copying between streams, writing out,
// reset, close, the wrapper's handle and pointer checks, and the engine
// version banner.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/runtime/platform.h"
#include "engine/runtime/sys_env.h"
#include "tests/sdk/qbn_stream_test_util.h"

namespace {

using namespace qbnstream_test;
using kel::test::g_calls;

constexpr kel_error_t kOpenFailed = 0x8000009D;
constexpr kel_error_t kReadOnly = 0x800000A3;
constexpr kel_error_t kNotEmpty = 0x800302BC;
constexpr kel_error_t kNullPointer = 0x8003028E;
constexpr kel_error_t kReadError = 0x8003029F;
constexpr kel_error_t kAppendReadOnly = 0x800302A3;
constexpr kel_error_t kInvalidBlock = 0x00030285;

// Names of the temporary folder that start with "qbnstr".
std::vector<std::string> streamFiles(const std::string& dir) {
    std::vector<std::string> names;
    const std::string listing = dir + "/";
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("qbnstr", 0) == 0) names.push_back(listing + name);
        }
        closedir(d);
    }
    return names;
}

bool linkExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A few kilobytes of blocks.
std::string someBlocks(int count = 20) {
    std::vector<Bytes> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(
            block(static_cast<std::uint16_t>(4006 + i % 3), 88, 345600000u + 1000u * i, 2100, i));
    return bytesOf(blocks);
}

// Reports under one mask rise and come at most once per whole percent.
void expectWholePercentSteps(const std::vector<kel::test::ProgressCall>& calls, std::int32_t mask) {
    double lastFloor = -1.0;
    int seen = 0;
    for (const auto& c : calls) {
        if (c.mask != mask || c.form != 1) continue;
        const double f = std::floor(c.percent);
        EXPECT_GT(f, lastFloor) << "mask " << mask << " percent " << c.percent;
        lastFloor = f;
        ++seen;
    }
    EXPECT_GE(seen, 2) << "mask " << mask;
    EXPECT_EQ(lastFloor, 100.0) << "mask " << mask;
}

using QbnStreamStorage = StreamTest;

// The engine's UTC clock stopped at a moment the test moves on by hand.
std::atomic<std::uint64_t> g_nowNs{1700000000ull * 1000000000ull};

class StoppedClock {
public:
    StoppedClock() {
        Platform_setClockSource([] { return g_nowNs.load(); });
    }
    ~StoppedClock() { Platform_setClockSource(nullptr); }
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;

    static void advanceMs(std::uint64_t ms) { g_nowNs += ms * 1000000ull; }
};

TEST_F(QbnStreamStorage, NewStreamFileLivesInTheSdkFolderUntilClose) {
    const StoppedClock clock;
    const kel_handle_t h = newStream();
    const std::string path = object(h).path();
    EXPECT_EQ(Platform_dirName(path), env.home());
    const std::string name = Platform_baseName(path);
    const std::string prefix = "qbnstr" + std::to_string(getpid());
    ASSERT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(Platform_exists(path));
    EXPECT_TRUE(object(h).isOwned());
    // The engine clock counts from the creation of the newest stream.
    EXPECT_EQ(getSystemTimeMs(), 0u);
    StoppedClock::advanceMs(20000);
    EXPECT_EQ(getSystemTimeMs(), 20000u);
    const kel_handle_t newer = newStream();
    EXPECT_EQ(getSystemTimeMs(), 0u);
    StoppedClock::advanceMs(1500);
    EXPECT_EQ(getSystemTimeMs(), 1500u);
    EXPECT_EQ(KELQBNStream_close(newer), kOk);

    EXPECT_EQ(KELQBNStream_close(h), kOk);
    EXPECT_FALSE(Platform_exists(path));
    EXPECT_EQ(KELQBNStream_close(h), kInvalidHandle);
}

TEST_F(QbnStreamStorage, CreateChecksTheSdkBeforeTheOutput) {
    kel_handle_t out{};
    EXPECT_EQ(KELQBNStream_create(sdk, nullptr), kNullPointer);
    EXPECT_EQ(KELQBNStream_create(kel_handle_t{nullptr, 0}, &out), kInvalidHandle);
    kel_handle_t stream = newStream();
    EXPECT_EQ(KELQBNStream_create(stream, &out), kInvalidHandle) << "a stream handle is no SDK";

    // An SDK without temporary directory fails its state check first.
    ASSERT_EQ(deinitSdk(), 0x000B0F80u);
    Kel::AbstractSdkHandler* bare = createSdkHandler();
    ASSERT_NE(bare, nullptr);
    Kel::KelHandle slot(KEL_HANDLE_SDK);
    kel_handle_t bareSdk{};
    slot.registerObject(bare, &bareSdk);
    EXPECT_EQ(KELQBNStream_create(bareSdk, nullptr), 0x800B0F9Bu);
    EXPECT_EQ(KELQBNStream_create(bareSdk, &out), 0x800B0F9Bu);
}

TEST_F(QbnStreamStorage, LoadByCopyThenWriteGivesTheSameBytesWithProgress) {
    // 1 MiB of blocks: 16 chunks of the copy.
    std::vector<Bytes> blocks;
    for (std::uint32_t i = 0; i < 1024; ++i) blocks.push_back(block(4027, 1024, 1000u * i, 2100, i));
    const std::string input = fileWith("in.qbn", bytesOf(blocks));
    const std::string output = env.dir().file("out.qbn");

    const kel_handle_t h = newStream();
    g_calls.clear();
    ASSERT_EQ(KELQBNStream_setProgressCallback(h, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressCallbackWithUserData(h, kel::test::userCallback, 77), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 1), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(h, 4), kOk);
    ASSERT_EQ(KELQBNStream_loadFile(h, input.c_str(), 1), kOk);
    EXPECT_NE(object(h).path(), input);
    EXPECT_TRUE(object(h).isOwned());
    ASSERT_EQ(KELQBNStream_writeToFile(h, output.c_str()), kOk);

    EXPECT_EQ(std::system(("cmp -s '" + input + "' '" + output + "'").c_str()), 0);
    expectWholePercentSteps(g_calls, 1);
    expectWholePercentSteps(g_calls, 4);
    for (const auto& c : g_calls) {
        if (c.form == 2) {
            EXPECT_EQ(c.user, 77);
        }
    }
    // No partial file is left beside the output.
    EXPECT_EQ(Platform_countDirectoryEntries(env.home(), 100), 2 + 3)
        << "in.qbn, out.qbn and the stream's file";
}

TEST_F(QbnStreamStorage, LoadInPlaceKeepsTheFileAndRefusesChanges) {
    const std::string content = someBlocks();
    const std::string input = fileWith("in.qbn", content);
    const kel_handle_t h = newStream();
    const std::string own = object(h).path();
    ASSERT_EQ(KELQBNStream_loadFile(h, input.c_str(), 0), kOk);
    EXPECT_FALSE(Platform_exists(own)) << "the stream's empty file is removed";
    EXPECT_EQ(object(h).path(), input);
    EXPECT_FALSE(object(h).isOwned());

    EXPECT_EQ(KELQBNStream_reset(h), kReadOnly);
    EXPECT_EQ(KELQBNStream_appendBlock(h, block(4006, 88, 0, 2100).data()), kAppendReadOnly);
    const kel_handle_t empty = newStream();
    const kel_handle_t inPlaceEmpty = newStream();
    ASSERT_EQ(KELQBNStream_loadFile(inPlaceEmpty, fileWith("empty.qbn", "").c_str(), 0), kOk);
    EXPECT_EQ(KELQBNStream_copy(empty, inPlaceEmpty), kReadOnly) << "copy into a stream loaded in place";

    EXPECT_EQ(KELQBNStream_close(h), kOk);
    EXPECT_EQ(kel::test::readFile(input), content);
}

TEST_F(QbnStreamStorage, FailedLoadRegistersItsTextAndNeverOwnsTheUsersPath) {
    const kel_handle_t h = newStream();
    const std::string own = object(h).path();
    // A symbolic link to itself exists but cannot be opened.
    const std::string loop = env.dir().file("loop.qbn");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const kel_error_t word = KELQBNStream_loadFile(h, loop.c_str(), 0);
    EXPECT_EQ(word, kOpenFailed);
    EXPECT_STREQ(Kel::Error::getMessage(word), ("Error opening QBN file \"" + loop + "\"").c_str());
    EXPECT_FALSE(Platform_exists(own));
    EXPECT_EQ(KELQBNStream_close(h), kOk);
    EXPECT_TRUE(linkExists(loop)) << "close removed a file the stream did not create";

    const kel_handle_t missing = newStream();
    const std::string path = env.dir().file("none.qbn");
    EXPECT_EQ(KELQBNStream_loadFile(missing, path.c_str(), 1), kOpenFailed);
    EXPECT_STREQ(Kel::Error::getMessage(kOpenFailed), ("Error opening QBN file \"" + path + "\"").c_str());
    EXPECT_EQ(streamFiles(env.home()).size(), 1u) << "the copy's own file waits for close";
    EXPECT_EQ(KELQBNStream_close(missing), kOk);
    EXPECT_TRUE(streamFiles(env.home()).empty());
}

TEST_F(QbnStreamStorage, SecondLoadRemovesTheFileOfTheFirst) {
    const std::string input = fileWith("in.qbn", someBlocks());
    const kel_handle_t h = newStream();
    ASSERT_EQ(KELQBNStream_loadFile(h, input.c_str(), 1), kOk);
    const std::string first = object(h).path();
    ASSERT_EQ(KELQBNStream_loadFile(h, input.c_str(), 1), kOk);
    EXPECT_FALSE(Platform_exists(first));
    EXPECT_EQ(streamFiles(env.home()), std::vector<std::string>{object(h).path()});
    EXPECT_EQ(contentOf(h), someBlocks());
}

TEST_F(QbnStreamStorage, WriteFailuresKeepTheTargetAndRegisterTheirText) {
    const kel_handle_t h = streamWith(someBlocks());
    const char* successText = Kel::Error::getMessage(kOk);
    const std::string noFolder = env.dir().file("missing/out.qbn");
    EXPECT_EQ(KELQBNStream_writeToFile(h, noFolder.c_str()), kOpenFailed);
    EXPECT_STREQ(Kel::Error::getMessage(kOpenFailed),
                 ("Error writing QBN file \"" + noFolder + "\"").c_str());
    EXPECT_STREQ(Kel::Error::getMessage(kOk), successText);

    // A read error of the stream and a cancelled copy leave an existing
    // target as it was, with no partial file beside it.
    const std::string target = fileWith("target.qbn", "precious");
    const kel_handle_t unreadable = newStream();
    ASSERT_EQ(KELQBNStream_loadFile(unreadable, env.home().c_str(), 0), kOk) << "a folder opens, reads fail";
    EXPECT_EQ(KELQBNStream_writeToFile(unreadable, target.c_str()), kReadError);
    EXPECT_STREQ(Kel::Error::getMessage(kReadError), ("Error writing QBN file \"" + target + "\"").c_str());
    bool cancel = true;
    KELQBNStream_setCancelFlag(h, &cancel);
    EXPECT_EQ(KELQBNStream_writeToFile(h, target.c_str()), kEnd);
    EXPECT_EQ(kel::test::readFile(target), "precious");
    EXPECT_EQ(Platform_countDirectoryEntries(env.home(), 100), 2 + 3) << "input, target and one stream file";
}

TEST_F(QbnStreamStorage, WritingOntoTheInPlaceSourceKeepsIt) {
    const std::string content = someBlocks();
    const std::string input = fileWith("in.qbn", content);
    const kel_handle_t h = newStream();
    ASSERT_EQ(KELQBNStream_loadFile(h, input.c_str(), 0), kOk);
    EXPECT_EQ(KELQBNStream_writeToFile(h, input.c_str()), kOk);
    EXPECT_EQ(kel::test::readFile(input), content);
    std::uint32_t size = 0;
    EXPECT_EQ(KELQBNStream_getSize(h, &size), kOk);
    EXPECT_EQ(size, content.size());
}

TEST_F(QbnStreamStorage, CopyIntoEmptyStreamsOnly) {
    const std::string content = someBlocks();
    const kel_handle_t source = streamWith(content);
    const kel_handle_t destination = newStream();
    g_calls.clear();
    ASSERT_EQ(KELQBNStream_setProgressCallback(source, kel::test::plainCallback), kOk);
    ASSERT_EQ(KELQBNStream_setProgressMask(source, 2), kOk);

    // The destination counted its (empty) content before the copy.
    std::int32_t count = -1;
    ASSERT_EQ(player(destination).countBlocks(0xFFFF, 1, &count), kOk);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(KELQBNStream_copy(source, destination), kOk);
    EXPECT_EQ(contentOf(destination), content);
    ASSERT_EQ(player(destination).countBlocks(0xFFFF, 1, &count), kOk);
    EXPECT_EQ(count, 20) << "the copy makes the destination's index stale";
    EXPECT_EQ(object(destination).getProgressCallback(), kel::test::plainCallback);
    EXPECT_EQ(object(destination).getProgressMask(), 2);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().mask, 2);
    EXPECT_FLOAT_EQ(g_calls.back().percent, 100.0f);

    EXPECT_EQ(KELQBNStream_copy(source, destination), kNotEmpty);
    EXPECT_EQ(contentOf(destination), content);
    EXPECT_EQ(KELQBNStream_copy(source, kel_handle_t{nullptr, 4}), kInvalidHandle);
}

TEST_F(QbnStreamStorage, ResetEmptiesAnOwnedStream) {
    const kel_handle_t h = streamWith(someBlocks());
    const std::string path = object(h).path();
    ASSERT_EQ(KELQBNStream_reset(h), kOk);
    EXPECT_EQ(object(h).path(), path);
    EXPECT_EQ(contentOf(h), "");
    const Bytes b = block(4006, 88, 1000, 2100);
    ASSERT_EQ(KELQBNStream_appendBlock(h, b.data()), kOk);
    EXPECT_EQ(contentOf(h), bytesOf({b}));
}

TEST_F(QbnStreamStorage, AppendRefusesABlockThatFailsItsCrc) {
    const kel_handle_t h = newStream();
    Bytes good = block(4006, 88, 1000, 2100);
    ASSERT_EQ(KELQBNStream_appendBlock(h, good.data()), kOk);
    Bytes bad = good;
    bad[40] ^= 1;
    EXPECT_EQ(KELQBNStream_appendBlock(h, bad.data()), kInvalidBlock);
    EXPECT_EQ(KELQBNStream_appendBlock(h, nullptr), kNullPointer);
    EXPECT_EQ(contentOf(h), bytesOf({good}));
}

TEST_F(QbnStreamStorage, WrapperChecksHandlesAndPointersInOrder) {
    const kel_handle_t bad{nullptr, 0};
    const kel_handle_t h = newStream();
    std::uint32_t size = 0;
    double a = 0;
    double b = 0;
    struct Case {
        const char* what;
        kel_error_t got;
        kel_error_t want;
    };
    const Case cases[] = {
        {"loadFile null path, bad handle", KELQBNStream_loadFile(bad, nullptr, 0), kNullPointer},
        {"writeToFile null path, bad handle", KELQBNStream_writeToFile(bad, nullptr), kInvalidHandle},
        {"writeToFile null path", KELQBNStream_writeToFile(h, nullptr), kNullPointer},
        {"SDK handle as stream", KELQBNStream_reset(sdk), kInvalidHandle},
        {"getSize bad handle", KELQBNStream_getSize(bad, &size), kInvalidHandle},
        {"getSize null", KELQBNStream_getSize(h, nullptr), kNullPointer},
        {"getTimeSpan null", KELQBNStream_getTimeSpan(h, nullptr, &b), kNullPointer},
        {"getTimeSpan empty", KELQBNStream_getTimeSpan(h, &a, &b), kEnd},
        {"getBlockInterval null", KELQBNStream_getBlockInterval(h, 4027, nullptr), kNullPointer},
        {"setProgressMask bad handle", KELQBNStream_setProgressMask(bad, 1), kInvalidHandle},
        {"merge bad output", KELQBNStream_merge(h, h, 1, 1, bad), kInvalidHandle},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    bool flag = true;
    KELQBNStream_setCancelFlag(bad, &flag);  // ignored without a trace of failure
    EXPECT_EQ(object(h).getCancelFlag(), nullptr);

    // The two functions of the engine's own classes let a bad handle through.
    std::uint8_t types[34];
    Xyz position;
    EXPECT_EQ(kel::test::thrownWord([&] { KELQBNStream_getSignalTypes(bad, 0, types); }), kInvalidHandle);
    EXPECT_EQ(kel::test::thrownWord([&] { KELQBNStream_getRoverPosition(bad, 0, &position); }),
              kInvalidHandle);
}

TEST_F(QbnStreamStorage, SizesBeyond32BitsAreRefusedNotWrapped) {
    // A sparse file of 4 GiB + 16 bytes.
    const std::string path = env.dir().file("big.qbn");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), (static_cast<off_t>(1) << 32) + 16), 0);
    std::fclose(f);
    const kel_handle_t h = newStream();
    ASSERT_EQ(KELQBNStream_loadFile(h, path.c_str(), 0), kOk);
    std::uint32_t size = 7;
    EXPECT_EQ(KELQBNStream_getSize(h, &size), 0x800302A1u);
    EXPECT_EQ(size, 7u);
    std::int64_t wide = 0;
    EXPECT_EQ(player(h).getEndPosition64(true, &wide), kOk);
    EXPECT_EQ(wide, (std::int64_t{1} << 32) + 16);
    EXPECT_EQ(KELQBNStream_getEndPosition(h, 0, &size), 0x800302A1u);
    std::int64_t at = 0;
    EXPECT_EQ(player(h).tell64(&at), kOk);
    EXPECT_EQ(at, wide) << "restore 0 leaves the position at the end";
    std::uint32_t narrow = 0;
    EXPECT_EQ(player(h).tell(&narrow), 0x800302A1u);
}

TEST(KelPPEngine, VersionBannerIsAFreshTextEndingInALineBreak) {
    char* text = KELPPEngine_getVersion();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Post Processing Quillet - v4.6.2-r78193\n");
    char* second = KELPPEngine_getVersion();
    EXPECT_NE(second, text);
    std::free(text);
    std::free(second);
}

}  // namespace
