// Program identity, the launcher, folder checks and the library's pictures
// (the window steps are tested in window_steps_test.cpp).
#include "outside/vtoqt_quillet/kel_common.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>

#include "outside/vtoqt_quillet/external_programs.h"
#include "tests/support/gui_test_support.h"

namespace {

using kel::test::GuiTest;

TEST(ProgramIdentity, DisplayNamesAreTheExecutableNames) {
    const struct {
        EProgram program;
        const char* name;
    } cases[] = {{PROGRAM_SETTINGS_MANAGER, "quilletsettingsmanager"},
                 {PROGRAM_QUILLET, "quillet"},
                 {PROGRAM_TAVRIX_GUI, "tavrix_gui"},
                 {PROGRAM_NONE, ""},
                 {EProgram(0x23), ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExternalPrograms::getProgramName(c.program), QString(c.name)) << int(c.program);
    }
    EXPECT_EQ(PROGRAM_SETTINGS_MANAGER, 0x21);
    EXPECT_EQ(PROGRAM_QUILLET, 0x22);
    EXPECT_EQ(PROGRAM_TAVRIX_GUI, 0x26);
}

TEST(ProgramIdentity, IdentificationSetsTheGlobalsAndLaterCallsReplaceThem) {
    KELCommon::programIdentification(PROGRAM_QUILLET, "4.6.2", "local (0000000000)", "Title");
    EXPECT_EQ(PROGRAM_NAME, "quillet");
    EXPECT_EQ(VERSIONSTRING, "4.6.2");
    EXPECT_EQ(TAGSTRING, "local (0000000000)");
    EXPECT_EQ(RELEASE_DESC, "Title");
    EXPECT_EQ(QCoreApplication::applicationName(), "quillet");
    // The geotagging GUI identifies itself again with the about text.
    KELCommon::programIdentification(PROGRAM_QUILLET, VERSIONSTRING, TAGSTRING,
                                     RELEASE_DESC + "<br><br>Quillet library v4.6.2-r78193");
    EXPECT_EQ(RELEASE_DESC, "Title<br><br>Quillet library v4.6.2-r78193");
    EXPECT_EQ(VERSIONSTRING, "4.6.2");
}

TEST(ProgramIdentity, PicturesAreInTheResources) {
    KELCommon::programIdentification(PROGRAM_SETTINGS_MANAGER, "4.6.2", "b", "t");
    const QImage branch(":/pic/listlastelement.png");
    ASSERT_FALSE(branch.isNull());
    EXPECT_EQ(branch.size(), QSize(16, 16));
    const QImage icon(":/pic/quilletsettingsmanager.svg");
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(icon.width(), 0);
}

TEST(ProgramIdentity, ShortCompanyNameAndUpdateFeed) {
    EXPECT_EQ(TrevoltRebranding::getShortCompanyName(), "Trevolt");
    const QString url = TrevoltRebranding::getUpdatesAtomUrl();
    EXPECT_TRUE(url.startsWith("http://")) << url.toStdString();
    EXPECT_TRUE(url.endsWith(".invalid/updates.atom")) << url.toStdString();
}

class Launcher : public GuiTest {};

TEST_F(Launcher, StartsTheRecordingScriptWithItsArguments) {
    ExternalPrograms programs(PROGRAM_TAVRIX_GUI, nullptr);
    programs.addAvailableProgram(PROGRAM_NONE);
    programs.addAvailableProgram(PROGRAM_SETTINGS_MANAGER);
    const QStringList arguments{"advanced", "two words", QString::fromUtf8("Straße"), ""};
    EXPECT_TRUE(programs.launchProgram(PROGRAM_SETTINGS_MANAGER, arguments));
    EXPECT_TRUE(programs.launchProgram(PROGRAM_QUILLET, {}));
    const QList<QStringList> runs = recordedRuns("quilletsettingsmanager");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0], arguments);
    const QList<QStringList> quilletRuns = recordedRuns("quillet");
    ASSERT_EQ(quilletRuns.size(), 1);
    EXPECT_TRUE(quilletRuns[0].isEmpty());
    // An id without a program starts nothing.
    EXPECT_FALSE(programs.launchProgram(PROGRAM_NONE, {"x"}));
    EXPECT_TRUE(recordedRuns("tavrix_gui", 0, 0).isEmpty());
}

TEST_F(Launcher, MissingProgramIsReported) {
    QFile::remove(QDir(pathApp).filePath("quillet"));
    ExternalPrograms programs(PROGRAM_TAVRIX_GUI, nullptr);
    EXPECT_FALSE(programs.launchProgram(PROGRAM_QUILLET, {}));
}

TEST_F(Launcher, CleanupDeletesTheRegistry) {
    extProgs = new ExternalPrograms(PROGRAM_SETTINGS_MANAGER, nullptr);
    QPointer<ExternalPrograms> watch(extProgs);
    KELCommon::cleanupExternalsAtExit();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(extProgs, nullptr);
    KELCommon::cleanupExternalsAtExit();  // nothing left to delete
}

// Whether a file can really be created in the folder, found without the code under test.
bool canCreateFileIn(const QString& folder) {
    const QByteArray probe = QFile::encodeName(folder + "/probe_by_test");
    const int fd = open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.constData());
    return true;
}

class FolderCheck : public GuiTest {};

TEST_F(FolderCheck, WritableFoldersAsTheProcessFindsThem) {
    const QString fresh = home() + "/fresh";
    const QString readOnly = home() + "/read-only";
    ASSERT_TRUE(QDir().mkpath(fresh));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_EQ(chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    ASSERT_TRUE(kel::test::writeFile(env_.home() + "/regular", "x"));
    EXPECT_TRUE(KELCommon::checkDirWritable(fresh));
    EXPECT_TRUE(QDir(fresh).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(KELCommon::checkDirWritable(home() + "/missing"));
    EXPECT_FALSE(KELCommon::checkDirWritable(home() + "/regular"));
    EXPECT_FALSE(KELCommon::checkDirWritable(home() + "/regular/sub"));
    EXPECT_FALSE(KELCommon::checkDirWritable(QString()));
    // Root may write a read-only folder, other users may not: the check tries.
    EXPECT_EQ(KELCommon::checkDirWritable(readOnly), canCreateFileIn(readOnly)) << "uid " << getuid();
    chmod(QFile::encodeName(readOnly).constData(), 0755);
}

}  // namespace
