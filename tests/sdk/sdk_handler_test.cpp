// SDK object: initialisation (log file, trace set-up, temporary folder),
// temporary directory changes, state check and de-initialisation.
#include "engine/sdk/sdk_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/runtime/platform.h"
#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "engine/settings/internal_status.h"
#include "engine/settings/settings_values.h"
#include "tests/support/test_env.h"

namespace {

constexpr kel_error_t kOk = 0x000B0F80;

class SdkHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("KEL_QUILLET_LOGFILE");
        dbg_ResetForTests();
    }
    void TearDown() override {
        if (currentSdkHandler() != nullptr) deinitSdk();
        unsetenv("KEL_QUILLET_LOGFILE");
    }

    Kel::AbstractSdkHandler* initSdk() {
        Kel::AbstractSdkHandler* sdk = createSdkHandler();
        EXPECT_NE(sdk, nullptr);
        EXPECT_EQ(sdk->init(), kOk);
        return sdk;
    }

    // A path of exactly n characters below the test folder, made of nested
    // components of at most 200 characters.
    std::string pathOfLength(std::size_t n) const {
        std::string path = env_.home();
        while (path.size() < n) {
            const std::size_t room = n - path.size() - 1;
            if (room == 0) {  // one character left: lengthen the last component instead
                path += "x";
                break;
            }
            path += '/';
            path.append(std::min<std::size_t>(room, 200), 'p');
        }
        return path;
    }

    kel::test::ScopedUserEnv env_;
};

TEST_F(SdkHandlerTest, InitTakesTmpAsTheTemporaryDirectory) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    EXPECT_EQ(sdk->getTempDir(), env_.home());
    EXPECT_EQ(sdk->checkState(), kOk);
}

TEST_F(SdkHandlerTest, InitWithoutTmpFallsBackToTmpdirThenSlashTmp) {
    unsetenv("TMP");
    setenv("TMPDIR", env_.home().c_str(), 1);
    Kel::AbstractSdkHandler* sdk = initSdk();
    EXPECT_EQ(sdk->getTempDir(), env_.home());

    unsetenv("TMPDIR");
    EXPECT_EQ(sdk->init(), kOk);
    EXPECT_EQ(sdk->getTempDir(), "/tmp");
    EXPECT_EQ(sdk->checkState(), kOk);
}

TEST_F(SdkHandlerTest, CheckStateRejectsAnEmptyOrTooLongDirectory) {
    Kel::AbstractSdkHandler* sdk = createSdkHandler();
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getTempDir(), "");
    EXPECT_EQ(sdk->checkState(), 0x800B0F9Bu);

    const std::string longDir = "/" + std::string(255, 'q');  // 256 characters
    setenv("TMP", longDir.c_str(), 1);
    EXPECT_EQ(sdk->init(), kOk);
    EXPECT_EQ(sdk->checkState(), 0x800B0F9Bu);
}

TEST_F(SdkHandlerTest, CheckStateClearsTheEngineErrorFlag) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    static dbg_module_t rec = {"SdkTest", "SdkTest", -1};
    KEL_TRACE_ERROR(rec, "raise the error flag");
    EXPECT_TRUE(SdkHal_errorOccurred());
    EXPECT_EQ(sdk->checkState(), kOk);
    EXPECT_FALSE(SdkHal_errorOccurred());
}

TEST_F(SdkHandlerTest, SetTempDirAcceptsAtMost255Characters) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    const std::string accepted = pathOfLength(255);
    ASSERT_EQ(accepted.size(), 255u);
    EXPECT_EQ(sdk->setTempDir(accepted), kOk);
    EXPECT_EQ(sdk->getTempDir(), accepted);
    EXPECT_TRUE(Platform_isDirectory(accepted));

    const std::string refused = pathOfLength(256);
    ASSERT_EQ(refused.size(), 256u);
    EXPECT_EQ(sdk->setTempDir(refused), 0x800B0F90u);
    EXPECT_EQ(sdk->getTempDir(), accepted);
    EXPECT_FALSE(Platform_exists(refused));
    EXPECT_EQ(sdk->checkState(), kOk);
}

TEST_F(SdkHandlerTest, CreatedNestedDirectoryIsRemovedByDeinitWhenEmpty) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    const std::string parent = env_.dir().file("a");
    const std::string nested = parent + "/b/c";
    EXPECT_EQ(sdk->setTempDir(nested), kOk);
    EXPECT_TRUE(Platform_isDirectory(nested));
    EXPECT_TRUE(sdk->hasCreatedTempDir());

    EXPECT_EQ(deinitSdk(), kOk);
    EXPECT_EQ(currentSdkHandler(), nullptr);
    EXPECT_FALSE(Platform_exists(nested));
    EXPECT_TRUE(Platform_isDirectory(parent + "/b"));
    EXPECT_TRUE(Platform_isDirectory(env_.home()));
}

TEST_F(SdkHandlerTest, DeinitKeepsADirectoryItDidNotCreateOrThatIsNotEmpty) {
    const std::string existing = env_.dir().file("existing");
    ASSERT_TRUE(Sys_createDirectoryPath(existing.c_str()));
    Kel::AbstractSdkHandler* sdk = initSdk();
    EXPECT_EQ(sdk->setTempDir(existing), kOk);
    EXPECT_FALSE(sdk->hasCreatedTempDir());
    EXPECT_EQ(deinitSdk(), kOk);
    EXPECT_TRUE(Platform_isDirectory(existing));

    sdk = initSdk();
    const std::string created = env_.dir().file("created");
    EXPECT_EQ(sdk->setTempDir(created), kOk);
    ASSERT_TRUE(kel::test::writeFile(created + "/left-over", "x"));
    EXPECT_EQ(deinitSdk(), kOk);
    EXPECT_TRUE(Platform_exists(created + "/left-over"));
}

TEST_F(SdkHandlerTest, SetTempDirRemovesTheDirectoryItCreatedBefore) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    const std::string first = env_.dir().file("first");
    const std::string second = env_.dir().file("second");
    EXPECT_EQ(sdk->setTempDir(first), kOk);
    EXPECT_EQ(sdk->setTempDir(second), kOk);
    EXPECT_FALSE(Platform_exists(first));
    EXPECT_TRUE(Platform_isDirectory(second));

    // An empty text takes TMP again; the created directory goes.
    EXPECT_EQ(sdk->setTempDir(""), kOk);
    EXPECT_EQ(sdk->getTempDir(), env_.home());
    EXPECT_FALSE(Platform_exists(second));
    EXPECT_FALSE(sdk->hasCreatedTempDir());
}

TEST_F(SdkHandlerTest, InitForgetsThatItCreatedTheDirectory) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    const std::string created = env_.dir().file("made-by-sdk");
    EXPECT_EQ(sdk->setTempDir(created), kOk);
    EXPECT_TRUE(sdk->hasCreatedTempDir());
    EXPECT_EQ(sdk->init(), kOk);
    EXPECT_FALSE(sdk->hasCreatedTempDir());
    EXPECT_EQ(sdk->getTempDir(), env_.home());
    EXPECT_EQ(deinitSdk(), kOk);
    EXPECT_TRUE(Platform_isDirectory(created));
}

TEST_F(SdkHandlerTest, SetTempDirFailsWhenTheDirectoryCannotBeCreated) {
    Kel::AbstractSdkHandler* sdk = initSdk();
    const std::string file = env_.dir().file("plain-file");
    ASSERT_TRUE(kel::test::writeFile(file, "x"));
    const std::string impossible = file + "/sub";
    EXPECT_EQ(sdk->setTempDir(impossible), 0x800B0FBDu);
    // The unusable value stays (later file creation under it fails).
    EXPECT_EQ(sdk->getTempDir(), impossible);
    EXPECT_FALSE(sdk->hasCreatedTempDir());
}

TEST_F(SdkHandlerTest, DeinitTwiceFailsTheSecondTime) {
    initSdk();
    EXPECT_EQ(deinitSdk(), kOk);
    EXPECT_EQ(deinitSdk(), 0x800B0F8Eu);
}

TEST_F(SdkHandlerTest, DeinitPutsReceiverSettingsBackToTheirDefaults) {
    initSdk();
    r3tMode = 2;
    r2cRTKVersion = 21;
    std::strcpy(r3tTargetName, "KEL_X");
    EXPECT_EQ(deinitSdk(), kOk);
    // Defaults of the settings table: auto (1), v2.2orLater (22), empty name.
    EXPECT_EQ(r3tMode, 1);
    EXPECT_EQ(r2cRTKVersion, 22);
    EXPECT_STREQ(r3tTargetName, "");
}

TEST_F(SdkHandlerTest, CreateReturnsTheSameObjectUntilDeinit) {
    Kel::AbstractSdkHandler* first = createSdkHandler();
    EXPECT_EQ(createSdkHandler(), first);
    EXPECT_EQ(currentSdkHandler(), first);
    EXPECT_EQ(first->getType(), KEL_HANDLE_SDK);
    EXPECT_EQ(first->close(), kOk);
    EXPECT_EQ(deinitSdk(), kOk);
    EXPECT_EQ(currentSdkHandler(), nullptr);
}

TEST_F(SdkHandlerTest, InitClearsTheInternalStatusDisplay) {
    InternalStatusDisplay& display = InternalStatus_displayState();
    display.openCount = 3;
    display.length = 5;
    display.text[0] = 'A';
    display.text[kInternalStatusDisplaySize - 1] = 'Z';
    initSdk();
    EXPECT_EQ(display.openCount, 0);
    EXPECT_EQ(display.length, 0);
    EXPECT_EQ(display.text[0], '\0');
    EXPECT_EQ(display.text[kInternalStatusDisplaySize - 1], '\0');
}

TEST_F(SdkHandlerTest, FirstInitEmptiesTheLogFileWhichThenReceivesTraceLines) {
    const std::string log = env_.dir().file("engine.log");
    ASSERT_TRUE(kel::test::writeFile(log, "line of an earlier run\n"));
    setenv("KEL_QUILLET_LOGFILE", log.c_str(), 1);

    Kel::AbstractSdkHandler* sdk = initSdk();
    EXPECT_EQ(kel::test::readFile(log), "");

    static dbg_module_t rec = {"SdkTest", "SdkTest", -1};
    KEL_TRACE_ERROR(rec, "first marker");
    // A later init of the same object neither empties the file nor moves the output.
    EXPECT_EQ(sdk->init(), kOk);
    KEL_TRACE_ERROR(rec, "second marker");
    const std::string text = kel::test::readFile(log);
    EXPECT_EQ(text.find("earlier run"), std::string::npos);
    EXPECT_NE(text.find("first marker"), std::string::npos);
    EXPECT_NE(text.find("second marker"), std::string::npos);
}

TEST_F(SdkHandlerTest, TraceLinesAreCutAndAssertionsDoNotEndTheRun) {
    const std::string log = env_.dir().file("engine.log");
    setenv("KEL_QUILLET_LOGFILE", log.c_str(), 1);
    initSdk();
    static dbg_module_t rec = {"SdkTest", "SdkTest", -1};
    const std::string longMessage(1000, 'x');
    KEL_TRACE_ERROR(rec, "%s", longMessage.c_str());
    KEL_ASSERT(rec, 1 == 2, "assertion that continues");
    EXPECT_TRUE(SdkHal_errorOccurred());

    std::istringstream lines(kel::test::readFile(log));
    std::string line;
    bool sawLongLine = false;
    bool sawAssertion = false;
    while (std::getline(lines, line)) {
        if (line.find("xxxxxxxxxx") != std::string::npos) {
            sawLongLine = true;
            // A line buffer of 128 + 128 bytes: the line is cut to 255
            // characters, the last of them the line break.
            EXPECT_EQ(line.size() + 1, 255u) << line;
        }
        if (line.find("assertion that continues") != std::string::npos) sawAssertion = true;
    }
    EXPECT_TRUE(sawLongLine);
    EXPECT_TRUE(sawAssertion);
}

}  // namespace
