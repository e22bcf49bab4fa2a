// Configuration lookup of the geotagging library: receiver.conf over the
// environment, reset, lasting texts, the PUBLIC fallback, and lookups racing
// resets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "outside/quillet/quillet.h"
#include "tests/support/test_env.h"

namespace {

// Looks values up in a receiver.conf in a temporary home. The library reads that file once and
// keeps the result for the process, so each test has to begin and end with a reset.
class QuilletGetEnv : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops what an earlier test loaded from its own home; otherwise the lookups here would
        // answer from that file.
        QUILLET_resetInitialized();
        for (const char* name :
             {"PUBLIC", "ALLUSERSPROFILE", "APPDATA", "KEL_T_BOTH", "KEL_T_FILE", "KEL_T_ENV"})
            unsetenv(name);
        // Only the folder is made. Until a test writes the file, lookups run without one and have
        // just the environment to go by.
        ASSERT_EQ(mkdir((env_.home() + "/.vantoria").c_str(), 0777), 0);
    }
    void TearDown() override {
        for (const char* name : {"KEL_T_BOTH", "KEL_T_ENV"}) unsetenv(name);
        QUILLET_resetInitialized();
    }
    std::string confPath() const { return env_.home() + "/.vantoria/receiver.conf"; }
    void writeConf(const std::string& bytes) { ASSERT_TRUE(kel::test::writeFile(confPath(), bytes)); }

    kel::test::ScopedUserEnv env_;
};

// The text, or "(null)".
std::string text(const char* value) { return value ? value : "(null)"; }

TEST_F(QuilletGetEnv, FileWinsAndTheEnvironmentIsNeverWritten) {
    writeConf("[General]\nKEL_T_BOTH=from file\nKEL_T_FILE=only file\nKEL_T_EMPTY=\n");
    setenv("KEL_T_BOTH", "from environment", 1);
    setenv("KEL_T_ENV", "environment only", 1);
    setenv("KEL_T_EMPTY", "set in the environment", 1);
    EXPECT_EQ(text(QUILLET_getEnv("KEL_T_BOTH")), "from file");
    EXPECT_EQ(text(QUILLET_getEnv("KEL_T_FILE")), "only file");
    EXPECT_EQ(text(QUILLET_getEnv("KEL_T_ENV")), "environment only");
    // An empty value in the file means unset, whatever the environment holds.
    EXPECT_EQ(QUILLET_getEnv("KEL_T_EMPTY"), nullptr);
    EXPECT_EQ(QUILLET_getEnv("KEL_T_NOWHERE"), nullptr);
    // The section line is not taken for a key.
    EXPECT_EQ(QUILLET_getEnv("[General]"), nullptr);
    EXPECT_EQ(QUILLET_getEnv(nullptr), nullptr);
    // The process environment is as it was.
    EXPECT_EQ(std::getenv("KEL_T_FILE"), nullptr);
    EXPECT_STREQ(std::getenv("KEL_T_BOTH"), "from environment");
    EXPECT_STREQ(std::getenv("KEL_T_EMPTY"), "set in the environment");
    // TearDown does not clear this variable, so the test removes it itself.
    unsetenv("KEL_T_EMPTY");
}

TEST_F(QuilletGetEnv, PathWrittenByQtsIniWriterAfterReset) {
    // No section header here: keys at the top of the file are found as well as those under
    // [General], the form Qt writes.
    writeConf("KEL_QUILLET_LOGFILE=/old/quillet.log\n");
    EXPECT_EQ(text(QUILLET_getEnv("KEL_QUILLET_LOGFILE")), "/old/quillet.log");

    const QString path = QString::fromUtf8("/home/geräte/Messungen 2024/quillet.log");
    {
        // The inner block matters: QSettings writes its pending changes when it is destroyed, so
        // the file is complete before it is read back.
        QSettings settings(QString::fromStdString(confPath()), QSettings::IniFormat);
        // Without a codec Qt 5 writes characters outside ASCII as escape sequences; with it the
        // path is stored as UTF-8.
        settings.setIniCodec("UTF-8");
        settings.setValue("KEL_QUILLET_LOGFILE", path);
        settings.setValue("KEL_QUILLET_ANTINFO_FILE", QString());
    }
    ASSERT_EQ(kel::test::readFile(confPath()).substr(0, 10), "[General]\n");
    // Read once until reset.
    EXPECT_EQ(text(QUILLET_getEnv("KEL_QUILLET_LOGFILE")), "/old/quillet.log");
    QUILLET_resetInitialized();
    EXPECT_EQ(text(QUILLET_getEnv("KEL_QUILLET_LOGFILE")), path.toStdString());
    EXPECT_EQ(QUILLET_getEnv("KEL_QUILLET_ANTINFO_FILE"), nullptr);
}

TEST_F(QuilletGetEnv, WindowsFoldersWithoutValues) {
    // PUBLIC set nowhere: the per-user folder; the other two have no fallback.
    EXPECT_EQ(text(QUILLET_getEnv("PUBLIC")), env_.home());
    EXPECT_EQ(QUILLET_getEnv("ALLUSERSPROFILE"), nullptr);
    EXPECT_EQ(QUILLET_getEnv("APPDATA"), nullptr);
    // A value from the environment or the file comes first.
    setenv("PUBLIC", "/srv/public", 1);
    setenv("APPDATA", "/srv/appdata", 1);
    EXPECT_EQ(text(QUILLET_getEnv("PUBLIC")), "/srv/public");
    EXPECT_EQ(text(QUILLET_getEnv("APPDATA")), "/srv/appdata");
    // PUBLIC is still set in the environment, so the file has to win over it, and only after the
    // reset that makes the library read the file again.
    writeConf("PUBLIC=/from/file\n");
    QUILLET_resetInitialized();
    EXPECT_EQ(text(QUILLET_getEnv("PUBLIC")), "/from/file");
    unsetenv("PUBLIC");
    unsetenv("APPDATA");
}

TEST_F(QuilletGetEnv, TextsLastForTheProcessOneCopyPerValue) {
    writeConf("KEL_T_A=same\nKEL_T_B=same\nKEL_T_C=first\n");
    const char* a = QUILLET_getEnv("KEL_T_A");
    const char* c = QUILLET_getEnv("KEL_T_C");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    // Compares addresses, not texts: two keys with the same value share one copy.
    EXPECT_EQ(QUILLET_getEnv("KEL_T_B"), a);
    EXPECT_EQ(QUILLET_getEnv("KEL_T_A"), a);

    writeConf("KEL_T_A=same\nKEL_T_C=second\n");
    QUILLET_resetInitialized();
    // The address is the same even after a reset and a new read, so callers may keep the pointer.
    // The copies for values no longer in the file stay too, as the check on c shows.
    EXPECT_EQ(QUILLET_getEnv("KEL_T_A"), a);
    EXPECT_EQ(text(QUILLET_getEnv("KEL_T_C")), "second");
    EXPECT_STREQ(c, "first");  // the earlier text is still readable
    EXPECT_EQ(QUILLET_getEnv("KEL_T_B"), nullptr);
}

TEST_F(QuilletGetEnv, LookupsAndResetsFromTwoThreadsAlwaysReadTheFile) {
    writeConf("KEL_T_BOTH=file value\n");
    // The two values differ so that a lookup caught between a reset and the next read shows
    // itself: falling through to the environment would give the wrong text and be counted.
    setenv("KEL_T_BOTH", "environment value", 1);
    constexpr int kRounds = 10000;
    std::atomic<int> wrong{0};
    auto work = [&wrong] {
        for (int i = 0; i < kRounds; ++i) {
            QUILLET_resetInitialized();
            const char* v = QUILLET_getEnv("KEL_T_BOTH");
            // Failures are counted and checked once after both threads have joined, instead of
            // reporting up to 20000 of them from the workers.
            if (v == nullptr || std::strcmp(v, "file value") != 0) wrong.fetch_add(1);
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(QuilletErrorText, StatusWordTextIsTheEngines) {
    // Code 29 of a word is the engine's "Error opening file."
    EXPECT_STREQ(QUILLET_SDK_Error_getMessage(0x800B0F9Du), "Error opening file.");
    EXPECT_STREQ(QUILLET_SDK_Error_getMessage(0x800B0F9Du), Kel::Error::getMessage(0x800B0F9Du));
}

}  // namespace
