// Stream handle base: progress rounding and filtering, both callback forms,
// progress mask, cancel flag, temporary-file clean-up and the parent accessor.
#include "engine/sdk/stream_handle_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/runtime/platform.h"
#include "engine/sdk/kelsdk.h"
#include "engine/sdk/sdk_handler.h"
#include "tests/sdk/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::g_calls;
using kel::test::plainCallback;
using kel::test::userCallback;

// Exercises the stream handle base through a minimal concrete subclass whose close() does nothing
// and answers 0. Progress reports travel from reportProgress through rounding, the repeat filter
// and the mask check into the registered callbacks, which append to the global g_calls; the
// progress tests therefore clear that list before they report. The remaining tests cover the mask,
// the cancel pointer, removal of listed files by the destructor, and the path from a child handle
// to its parent SDK's temporary directory. Tests needing a parent use a fixture that shuts the SDK
// down afterwards if one is still registered.
class Probe : public Kel::StreamHandleBase {
public:
    explicit Probe(KelHandleType type = KEL_HANDLE_QBN_STREAM) : StreamHandleBase(type) {}
    // The base constructor validates the parent and throws an ErrorCode when the handle is
    // invalid, so constructing a Probe this way can fail.
    Probe(KelHandleType type, kel_handle_t parent) : StreamHandleBase(type, parent) {}
    kel_error_t close() override { return 0; }
};

// One call of reportProgress: percent is the raw value before rounding, and force asks for a
// repeated value to be passed on too.
struct Report {
    std::int32_t mask;
    float percent;
    bool force;
};

// A call that must reach the callback, with the percent already rounded to one decimal.
struct Passed {
    std::int32_t mask;
    float percent;
};

// storedMask is set once, then the reports are made in order on the same object. Order matters
// because each report that is passed on becomes the value the next one is compared with.
struct ProgressCase {
    const char* name;
    std::int32_t storedMask;
    std::vector<Report> reports;
    std::vector<Passed> expected;
};

// Expected rounded values: float32 arithmetic of roundf(p * 10) / 10 worked
// out independently (python3 with struct-packed float32).
const ProgressCase kProgressCases[] = {
    {"repeat after rounding is dropped",
     0x10000,
     {{0x10000, 12.34f, false}, {0x10000, 12.31f, false}},
     {{0x10000, 12.3f}}},
    {"mask not stored is dropped",
     4,
     {{2, 10.0f, false}, {6, 11.0f, false}, {4, 12.0f, false}},
     {{4, 12.0f}}},
    {"forced repeat is passed on",
     4,
     {{4, 50.0f, false}, {4, 50.0f, false}, {4, 50.0f, true}},
     {{4, 50.0f}, {4, 50.0f}}},
    {"first report of -1 needs force",
     1,
     {{1, -1.0f, false}, {1, -1.0f, true}, {1, -1.04f, false}},
     {{1, -1.0f}}},
    {"last value is shared by all masks",
     6,
     {{2, 10.0f, false}, {4, 10.0f, false}, {4, 10.04f, false}, {4, 10.06f, false}},
     {{2, 10.0f}, {4, 10.1f}}},
    {"mask 0 passes any stored mask", 0, {{0, 5.0f, false}, {1, 6.0f, false}}, {{0, 5.0f}}},
    {"halves round away from zero",
     1,
     {{1, 0.25f, false}, {1, -0.25f, false}, {1, 0.05f, false}},
     {{1, 0.3f}, {1, -0.3f}, {1, 0.1f}}},
    {"rounding in single precision",
     1,
     {{1, 99.95f, false}, {1, 99.94f, false}, {1, 0.04999f, false}, {1, 66.65f, false}, {1, 33.333f, false}},
     {{1, 100.0f}, {1, 99.9f}, {1, 0.0f}, {1, 66.7f}, {1, 33.3f}}},
};

TEST(StreamHandleBaseProgress, ReportsGiveExactlyTheExpectedCalls) {
    for (const ProgressCase& c : kProgressCases) {
        g_calls.clear();
        // A fresh object per case, since the mask is ORed and the last value is remembered; a
        // shared one would carry both into the next case.
        Probe probe;
        probe.setProgressCallback(plainCallback);
        probe.setProgressMask(c.storedMask);
        // Traced for the shared last value with stored mask 6: 10.0 under mask 2 is passed on,
        // 10.0 and 10.04 under mask 4 both round to 10.0 and are dropped, and 10.06 rounds to 10.1
        // and is passed on. Under stored mask 4 a report with 6 is dropped, because every bit of
        // the report has to be stored.
        for (const Report& r : c.reports) probe.reportProgress(r.mask, r.percent, r.force);
        // Fatal on purpose: the loop below indexes g_calls by the expected count.
        ASSERT_EQ(g_calls.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(g_calls[i].mask, c.expected[i].mask) << c.name << " #" << i;
            EXPECT_EQ(g_calls[i].percent, c.expected[i].percent) << c.name << " #" << i;
        }
    }
}

// NaN compares unequal to everything, itself included, so the repeat filter cannot recognise the
// second report as a repeat. Mask 0 lets both reports past the mask check.
TEST(StreamHandleBaseProgress, NanIsAlwaysPassedOn) {
    g_calls.clear();
    Probe probe;
    probe.setProgressCallback(plainCallback);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    probe.reportProgress(0, nan, false);
    probe.reportProgress(0, nan, false);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(std::isnan(g_calls[1].percent));
}

TEST(StreamHandleBaseProgress, BothFormsAreCalledPlainFirstWithThePointerUserWord) {
    g_calls.clear();
    Probe probe;
    int window = 0;  // stands for the caller's window object
    const auto user = reinterpret_cast<std::intptr_t>(&window);
    probe.setProgressCallback(plainCallback);
    probe.setProgressCallbackWithUserData(userCallback, user);
    probe.setProgressMask(KEL_PROGRESS_WRITE);
    EXPECT_EQ(probe.getProgressUserData(), user);
    EXPECT_EQ(probe.getProgressCallbackWithUserData(), &userCallback);
    // One report yields two recorded calls: 42.06 times 10 is 420.6, rounded to 421, so both forms
    // receive 42.1.
    probe.reportProgress(KEL_PROGRESS_WRITE, 42.06f, false);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].form, 1);
    EXPECT_EQ(g_calls[1].form, 2);
    EXPECT_EQ(g_calls[1].mask, KEL_PROGRESS_WRITE);
    EXPECT_EQ(g_calls[1].percent, 42.1f);
    EXPECT_EQ(reinterpret_cast<int*>(g_calls[1].user), &window);

    // Only the user-word form set.
    g_calls.clear();
    probe.setProgressCallback(nullptr);
    // 43.0 differs from the 42.1 reported before; the same value again would be dropped as a
    // repeat and prove nothing about the callback.
    probe.reportProgress(KEL_PROGRESS_WRITE, 43.0f, false);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].form, 2);
}

// Had the first report been remembered although nobody received it, the second 10.0 would count as
// a repeat and g_calls would stay empty.
TEST(StreamHandleBaseProgress, ReportWithoutCallbackLeavesTheLastValueUntouched) {
    g_calls.clear();
    Probe probe;
    probe.reportProgress(0, 10.0f, false);
    probe.setProgressCallback(plainCallback);
    probe.reportProgress(0, 10.0f, false);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].percent, 10.0f);
}

TEST(StreamHandleBase, ProgressMaskIsOredAndClearedByZero) {
    Probe probe;
    EXPECT_EQ(probe.getProgressMask(), 0);
    probe.setProgressMask(4);
    probe.setProgressMask(2);
    EXPECT_EQ(probe.getProgressMask(), 6);
    EXPECT_TRUE(probe.hasProgressMask(2));
    EXPECT_TRUE(probe.hasProgressMask(6));
    // 7 contains bit 1, which was never stored (4 | 2 = 6), and hasProgressMask wants all bits
    // present.
    EXPECT_FALSE(probe.hasProgressMask(7));
    probe.setProgressMask(0);
    EXPECT_EQ(probe.getProgressMask(), 0);
}

TEST(StreamHandleBase, CancelFlagIsReadAtEachCheck) {
    Probe probe;
    EXPECT_FALSE(probe.isCancelled());
    bool cancel = false;
    // The object keeps the pointer, not the value, so the bool has to live as long as it is
    // registered. Null means not cancelled.
    probe.setCancelFlag(&cancel);
    EXPECT_EQ(probe.getCancelFlag(), &cancel);
    EXPECT_FALSE(probe.isCancelled());
    cancel = true;
    EXPECT_TRUE(probe.isCancelled());
    probe.setCancelFlag(nullptr);
    EXPECT_FALSE(probe.isCancelled());
}

TEST(StreamHandleBase, DestructorRemovesListedFilesAndToleratesMissingOnes) {
    kel::test::TempDir dir;
    const std::string kept = dir.file("kept.bin");
    const std::string first = dir.file("first.bin");
    const std::string gone = dir.file("gone.bin");
    for (const std::string& p : {kept, first, gone}) ASSERT_TRUE(kel::test::writeFile(p, "abc"));
    {
        // The inner scope makes the destructor run before the checks below.
        Probe probe;
        probe.addTempFile(first);
        probe.addTempFile(gone);
        probe.addTempFile(dir.file("never-created.bin"));
        std::remove(gone.c_str());  // removed by someone else meanwhile
    }
    EXPECT_FALSE(Platform_exists(first));
    EXPECT_FALSE(Platform_exists(gone));
    EXPECT_TRUE(Platform_exists(kept));
}

TEST(StreamHandleBase, ConstructionUnderAnInvalidParentFails) {
    try {
        Probe probe(KEL_HANDLE_QBN_STREAM, kel_handle_t{nullptr, 77});
        FAIL() << "constructed under an invalid parent";
    } catch (const Kel::Error::ErrorCode& e) {
        EXPECT_EQ(e.getCode(), 0x800B0F9Au);
    }
}

class StreamHandleBaseUnderSdk : public ::testing::Test {
protected:
    void TearDown() override {
        // A test may already have shut the SDK down itself; in that case nothing is left to
        // release here.
        if (currentSdkHandler() != nullptr) deinitSdk();
    }
    kel::test::ScopedUserEnv env_;
};

TEST_F(StreamHandleBaseUnderSdk, ChildSeesTheSdkTemporaryDirectory) {
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_create(&sdk), 0x000B0F80u);
    Probe child(KEL_HANDLE_QBN_STREAM, sdk);
    EXPECT_EQ(child.getParentHandle().id, sdk.id);
    EXPECT_EQ(child.getSdkTempDir(), env_.home());

    const std::string other = env_.dir().file("work");
    ASSERT_EQ(KELSDK_setTempDir(sdk, other.c_str()), 0x000B0F80u);
    // The directory is asked of the parent at each call, so a change made after the child was
    // constructed is visible.
    EXPECT_EQ(child.getSdkTempDir(), other);
}

TEST_F(StreamHandleBaseUnderSdk, ChildGetsAnEmptyDirectoryWhenTheSdkStateCheckFails) {
    const std::string longDir = "/" + std::string(300, 'd');
    // TMP has to be set before the SDK is created. Creation still succeeds with this 301-character
    // path, and the child then answers an empty text instead of throwing.
    setenv("TMP", longDir.c_str(), 1);
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_create(&sdk), 0x000B0F80u);
    Probe child(KEL_HANDLE_QBN_STREAM, sdk);
    EXPECT_EQ(child.getSdkTempDir(), "");
}

TEST_F(StreamHandleBaseUnderSdk, ChildOfAnSdkWithoutTemporaryDirectoryGetsAnEmptyText) {
    // An SDK object registered without initialisation has no directory yet.
    Kel::AbstractSdkHandler* object = createSdkHandler();
    ASSERT_NE(object, nullptr);
    Kel::KelHandle slot(KEL_HANDLE_SDK);
    kel_handle_t sdk{};
    slot.registerObject(object, &sdk);
    ASSERT_EQ(KELSDK_checkState(sdk), 0x800B0F9Bu);
    Probe child(KEL_HANDLE_QBN_STREAM, sdk);
    EXPECT_EQ(child.getSdkTempDir(), "");
}

TEST_F(StreamHandleBaseUnderSdk, ChildOutlivingTheSdkGetsAnEmptyDirectory) {
    kel_handle_t sdk{};
    ASSERT_EQ(KELSDK_create(&sdk), 0x000B0F80u);
    Probe child(KEL_HANDLE_QBN_STREAM, sdk);
    // The child is still alive here and is destroyed after its parent; both the query and the
    // later destructor have to cope with a parent handle that no longer resolves.
    ASSERT_EQ(KELSDK_deinit(sdk), 0x000B0F80u);
    EXPECT_EQ(child.getSdkTempDir(), "");
}

}  // namespace
