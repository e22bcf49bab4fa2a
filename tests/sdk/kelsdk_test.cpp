// Flat interface of the SDK: create, init, temporary directory, state check
// and de-initialisation through handles.
#include "engine/sdk/kelsdk.h"

#include <gtest/gtest.h>

#include "engine/runtime/platform.h"
#include "engine/sdk/sdk_handler.h"
#include "engine/sdk/stream_handle_base.h"
#include "tests/support/test_env.h"

namespace {

constexpr kel_error_t kOk = 0x000B0F80;
constexpr kel_error_t kNull = 0x800B0F8E;
constexpr kel_error_t kInvalidHandle = 0x800B0F9A;

// A live object registered under a type other than the SDK's, so the handle test can tell a handle
// of the wrong type from one that does not exist.
class StreamStandIn : public Kel::StreamHandleBase {
public:
    explicit StreamStandIn(kel_handle_t sdk) : StreamHandleBase(KEL_HANDLE_QBN_STREAM, sdk) {}
    kel_error_t close() override { return 0x00030280; }
};

class KelSdkTest : public ::testing::Test {
protected:
    // The handler is process-wide, so one left behind would be seen by the next test. The guard
    // covers tests that have already de-initialised it. TearDown runs before env_ is destroyed, so
    // the SDK goes while its user environment is still there.
    void TearDown() override {
        if (currentSdkHandler() != nullptr) deinitSdk();
    }
    kel::test::ScopedUserEnv env_;
};

TEST_F(KelSdkTest, InitRegistersTheSingletonUnderTypeOne) {
    kel_handle_t sdk{nullptr, 0};
    ASSERT_EQ(KELSDK_init(&sdk), kOk);
    EXPECT_EQ(sdk.object, currentSdkHandler());
    Kel::KelHandle access(sdk);
    EXPECT_EQ(access.get(KEL_HANDLE_SDK), currentSdkHandler());
    EXPECT_EQ(KELSDK_checkState(sdk), kOk);
    EXPECT_EQ(currentSdkHandler()->getTempDir(), env_.home());
}

TEST_F(KelSdkTest, SdkCreatedFirstSkipsOneIdForItsParentAccessor) {
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_create(&sdk), kOk);
    // Building an empty KelHandle draws the next id. The create call used one for the SDK and one
    // for the parent accessor, so 1000 is followed by 1002. Ids run up to 9999 and go on at 1000:
    // after 9999 the accessor takes 1000 and this handle 1001; after 9998 the accessor takes 9999
    // and this one 1000.
    const std::int32_t next = Kel::KelHandle(KEL_HANDLE_EMPTY).publicHandle().id;
    EXPECT_EQ(next, sdk.id == 9999 ? 1001 : (sdk.id == 9998 ? 1000 : sdk.id + 2));
}

TEST_F(KelSdkTest, SecondCreateGivesTheSameObjectUnderANewHandle) {
    kel_handle_t first{};
    kel_handle_t second{};
    ASSERT_EQ(KELSDK_create(&first), kOk);
    ASSERT_EQ(KELSDK_create(&second), kOk);
    EXPECT_EQ(first.object, second.object);
    EXPECT_NE(first.id, second.id);
}

TEST_F(KelSdkTest, DeinitFreesEveryHandleOfTheSdk) {
    kel_handle_t first{};
    kel_handle_t second{};
    ASSERT_EQ(KELSDK_create(&first), kOk);
    ASSERT_EQ(KELSDK_create(&second), kOk);
    // One de-initialisation ends the object for both handles, however many creates came before it;
    // there is no count to run down.
    EXPECT_EQ(KELSDK_deinit(first), kOk);
    EXPECT_EQ(currentSdkHandler(), nullptr);
    EXPECT_EQ(KELSDK_checkState(first), kInvalidHandle);
    EXPECT_EQ(KELSDK_checkState(second), kInvalidHandle);
    EXPECT_EQ(KELSDK_setTempDir(second, "x"), kInvalidHandle);
    EXPECT_EQ(KELSDK_deinit(second), kInvalidHandle);
}

TEST_F(KelSdkTest, DeinitWithOneHandleReleasesItsSlotAndRemovesTheCreatedDirectory) {
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_init(&sdk), kOk);
    const std::string dir = env_.dir().file("run/tmp");
    // The path does not exist yet: setting it creates the directory, and de-initialisation removes
    // it again.
    ASSERT_EQ(KELSDK_setTempDir(sdk, dir.c_str()), kOk);
    EXPECT_TRUE(Platform_isDirectory(dir));
    EXPECT_EQ(KELSDK_deinit(sdk), kOk);
    EXPECT_FALSE(Platform_exists(dir));
    EXPECT_EQ(KELSDK_deinit(sdk), kInvalidHandle);

    // A new run in the same process gets a fresh object.
    kel_handle_t again{};
    EXPECT_EQ(KELSDK_init(&again), kOk);
    EXPECT_EQ(KELSDK_checkState(again), kOk);
}

TEST_F(KelSdkTest, NullPointersAndInvalidHandles) {
    EXPECT_EQ(KELSDK_create(nullptr), kNull);
    EXPECT_EQ(currentSdkHandler(), nullptr);  // nothing was created
    // Both arguments are bad here, and the null path is reported first. The next line has the same
    // handle with a usable path and gets the handle error.
    EXPECT_EQ(KELSDK_setTempDir(kel_handle_t{nullptr, 4711}, nullptr), kNull);
    EXPECT_EQ(KELSDK_setTempDir(kel_handle_t{nullptr, 4711}, "dir"), kInvalidHandle);
    EXPECT_EQ(KELSDK_checkState(kel_handle_t{nullptr, 0}), kInvalidHandle);
    EXPECT_EQ(KELSDK_deinit(kel_handle_t{nullptr, 0}), kInvalidHandle);

    // A stream handle is not an SDK handle.
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_create(&sdk), kOk);
    Kel::KelHandle slot(KEL_HANDLE_QBN_STREAM);
    kel_handle_t stream{};
    slot.registerObject(new StreamStandIn(sdk), &stream);
    EXPECT_EQ(KELSDK_checkState(stream), kInvalidHandle);
    EXPECT_EQ(KELSDK_deinit(stream), kInvalidHandle);
    // The refused call on the stream must leave the SDK in place.
    EXPECT_NE(currentSdkHandler(), nullptr);
    slot.release();
}

TEST_F(KelSdkTest, SetTempDirStatusWordsPassThrough) {
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_create(&sdk), kOk);
    const std::string tooLong(256, 'a');
    EXPECT_EQ(KELSDK_setTempDir(sdk, tooLong.c_str()), 0x800B0F90u);
    ASSERT_TRUE(kel::test::writeFile(env_.dir().file("file"), "x"));
    // The parent is a regular file, so no directory can be made below it.
    EXPECT_EQ(KELSDK_setTempDir(sdk, env_.dir().file("file/sub").c_str()), 0x800B0FBDu);
    EXPECT_EQ(KELSDK_setTempDir(sdk, ""), kOk);
    EXPECT_EQ(currentSdkHandler()->getTempDir(), env_.home());
}

}  // namespace
