// Diagnostic report, the Help and Tools menu helpers (web-site entry, about
// box, launcher entries, mnemonic check), the output log, the task-bar
// progress and the update check.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <cstdlib>

#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/check_update.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/report_widget.h"
#include "tests/support/gui_test_support.h"

namespace {

using kel::test::GuiTest;

// Sets the global paths and program identity that the report reads. They are process-wide, so they
// have to be in place before a ReportWidget is made.
class Report : public GuiTest {
protected:
    void SetUp() override {
        // Makes the next lookup read this test's receiver.conf, which the test body writes only
        // after SetUp has run.
        QUILLET_resetInitialized();
        QDir().mkpath(home() + "/.vantoria");
        // Ends with a slash because the file names are appended directly.
        settingsPath = home() + "/.vantoria/";
        settingsGlobalFile = settingsPath + "tavrix_gui.conf";
        eventLogFile = settingsPath + "tavrix_gui.log";
        KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, "4.6.2", "local (0000000042)", "t");
    }
    void TearDown() override {
        QUILLET_resetInitialized();
        eventLogFile.clear();
    }
};

TEST_F(Report, HoldsIdentityPathsAndConfiguration) {
    ASSERT_TRUE(
        kel::test::writeFile(env_.home() + "/.vantoria/receiver.conf",
                             "[General]\nKEL_QUILLET_LOGFILE=/data/geotag run.log\nKEL_TRACELEVEL=3\n"));
    ReportWidget report("tavrix_gui Diagnostic Report", 0, QString(), nullptr, nullptr, nullptr, nullptr,
                        Qt::Window);
    const QString text = report.reportText();
    EXPECT_EQ(report.windowTitle(), "tavrix_gui Diagnostic Report");
    // The last entry is a key that the file leaves out: it has to be listed as "(not set)" and not
    // dropped.
    for (const QString& part :
         {QString("tavrix_gui 4.6.2 local (0000000042)"), settingsPath, settingsGlobalFile, eventLogFile,
          QString::fromLatin1(qVersion()), QSysInfo::kernelVersion(),
          QString("KEL_QUILLET_LOGFILE=/data/geotag run.log"), QString("KEL_TRACELEVEL=3"),
          QString("KEL_QUILLET_ANTINFO_FILE=(not set)")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(report.textView()->isReadOnly());
    EXPECT_TRUE(report.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A caller's text comes last.
    ReportWidget withText("r", 0, "receiver data: none", nullptr, nullptr, nullptr, nullptr, Qt::Window);
    EXPECT_TRUE(withText.reportText().endsWith("receiver data: none"));
}

TEST_F(Report, RunsModallyAndCloses) {
    ReportWidget report("r", 0, QString(), nullptr, nullptr, nullptr, nullptr, Qt::Window);
    QImage shot;
    // Arranged before exec(), which does not return until the dialog is closed. The handler takes
    // the picture while the dialog is visible and then rejects it, which gives the result 0.
    kel::test::answerModal([&shot](QWidget* modal) {
        shot = kel::test::saveScreenshot(modal, "report_widget");
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(report.exec(), 0);
    EXPECT_FALSE(shot.isNull());
}

class HelpAndTools : public GuiTest {
protected:
    void SetUp() override {
        KELCommon::programIdentification(PROGRAM_QUILLET, "4.6.2", "local (1)", "Title");
    }
};

TEST_F(HelpAndTools, WebSiteEntryShowsTheAddressOnly) {
    QWidget window;
    KELCommon common(&window);
    QAction* action = common.getCompanyWebsiteAction(&window);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->parent(), &window);
    EXPECT_TRUE(action->text().startsWith("Trevolt"));
    QString text;
    // The answer has to be waiting before the trigger, because the message box blocks the call
    // that opens it. The same holds for the other boxes in these tests.
    kel::test::answerMessageBox(QMessageBox::Ok, &text);
    action->trigger();
    EXPECT_TRUE(text.contains(TrevoltRebranding::getCompanyWebsite())) << text.toStdString();
}

TEST_F(HelpAndTools, AboutBoxNamesTheProgram) {
    QWidget window;
    KELCommon common(&window);
    QString text;
    kel::test::answerMessageBox(QMessageBox::Ok, &text);
    common.showAbout();
    for (const char* part : {"quillet", "4.6.2", "local (1)", "Title"})
        EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();
}

TEST_F(HelpAndTools, LaunchEntriesOfTheToolsMenu) {
    ExternalPrograms programs(PROGRAM_TAVRIX_GUI, nullptr);
    // PROGRAM_NONE is kept in the list like a program but leads to no action:
    // addLaunchProgramAction returns null for it and adds nothing to the menu, so three list
    // entries give two actions.
    programs.addAvailableProgram(PROGRAM_NONE);
    programs.addAvailableProgram(PROGRAM_SETTINGS_MANAGER);
    programs.addAvailableProgram(PROGRAM_QUILLET);
    programs.addAvailableProgram(PROGRAM_SETTINGS_MANAGER);  // once
    EXPECT_EQ(programs.getAvailableProgramsList(),
              (QList<EProgram>{PROGRAM_NONE, PROGRAM_SETTINGS_MANAGER, PROGRAM_QUILLET}));
    QMenu menu("&Tools");
    for (EProgram program : programs.getAvailableProgramsList()) {
        if (program != PROGRAM_NONE) {
            EXPECT_NE(programs.addLaunchProgramAction(program, &menu), nullptr);
        }
    }
    EXPECT_EQ(programs.addLaunchProgramAction(PROGRAM_NONE, &menu), nullptr);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions()[0]->text().contains("quilletsettingsmanager"));
    menu.actions()[1]->trigger();
    // Exactly one run, with an empty argument list: adding the entries starts nothing, and the
    // trigger passes no arguments.
    const QList<QStringList> runs = recordedRuns("quillet");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].isEmpty());
    // A program that cannot start is reported in a box.
    QFile::remove(QDir(pathApp).filePath("quilletsettingsmanager"));
    QString text;
    kel::test::answerMessageBox(QMessageBox::Ok, &text);
    menu.actions()[0]->trigger();
    EXPECT_TRUE(text.contains("quilletsettingsmanager")) << text.toStdString();
}

TEST(MenuMnemonics, ClashesAreFoundOnEachLevel) {
    const struct {
        const char* name;
        QStringList bar;
        QStringList file;  // entries of the first menu
        bool unique;
    } cases[] = {
        {"distinct", {"&File", "&Help"}, {"&Open", "E&xit", "&Save && close"}, true},
        {"menu bar clash, case ignored", {"&File", "&find"}, {"&Open"}, false},
        {"clash inside a menu", {"&File", "&Help"}, {"&Open", "Pr&eferences", "&Exit"}, false},
        {"a literal ampersand is no mnemonic", {"&File", "&Help"}, {"A && B", "A && C", "&Open"}, true},
        {"entries without mnemonics", {"&File"}, {"Open", "Open"}, true},
    };
    // A clash means two entries on the same level with the same letter after a single '&', in
    // either case. "Pr&eferences" and "&Exit" both give E, while "A && B" shows a plain ampersand
    // and gives none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMenuBar bar;
        QMenu* first = nullptr;
        for (const QString& title : c.bar) {
            QMenu* menu = bar.addMenu(title);
            if (first == nullptr) first = menu;
        }
        for (const QString& entry : c.file) first->addAction(entry);
        // A separator has no text and must not count as an entry that clashes.
        first->addSeparator();
        EXPECT_EQ(KELCommon::checkMenuMnemonics(&bar, "Test"), c.unique);
    }
    // A clash in a sub-menu.
    QMenuBar bar;
    QMenu* file = bar.addMenu("&File");
    // The menu bar and the File menu have no clash here, so only a check that goes down into
    // sub-menus finds the two entries with 1.
    QMenu* recent = file->addMenu("&Recent");
    recent->addAction("&1 a.qbn");
    recent->addAction("&1 b.qbn");
    EXPECT_FALSE(KELCommon::checkMenuMnemonics(&bar, "Test"));
    // No menu bar at all counts as free of clashes.
    EXPECT_TRUE(KELCommon::checkMenuMnemonics(nullptr, "Test"));
}

TEST(OutputLog, KeepsTheNewestLinesPastTheLimit) {
    // In order: minimum width 100, at most 10 lines, 8 kept after trimming, no parent, minimum
    // height 200.
    LogTextEdit log(100, 10, 8, nullptr, 200);
    EXPECT_TRUE(log.isReadOnly());
    EXPECT_EQ(log.minimumSize(), QSize(100, 200));
    for (int i = 1; i <= 10; ++i) log.appendLine(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(log.document()->blockCount(), 10);
    log.appendLine("line 11");  // past 10: the oldest go, 8 remain
    ASSERT_EQ(log.document()->blockCount(), 8);
    EXPECT_EQ(log.document()->firstBlock().text(), "line 4");
    EXPECT_EQ(log.document()->lastBlock().text(), "line 11");
    log.setFont(FixedPitchFont(log.font().pointSize()));
    EXPECT_TRUE(QFontInfo(log.font()).fixedPitch());
    // The widget's own point size was passed to the font, so only the family changes and the size
    // stays the default.
    EXPECT_EQ(log.font().pointSize(), QFont().pointSize());
}

// Names the font configuration a child run of the next test checks under.
constexpr char kFontCaseVariable[] = "KEL_TEST_FONT_CASE";

// Font configurations whose "monospace" is a proportional font: alone, and
// with the fixed-pitch family renamed to one no list would know.
TEST(OutputLog, FixedPitchWhenMonospaceIsNot) {
    // The test starts its own program again with this variable set, and the child takes this
    // branch. A new process is needed because the font configuration is loaded once per process.
    if (const char* name = std::getenv(kFontCaseVariable)) {
        SCOPED_TRACE(name);
        QFont generic(QStringLiteral("monospace"));
        generic.setStyleHint(QFont::TypeWriter);
        // Checks the set-up first: if "monospace" were fixed-pitch here after all, the checks on
        // FixedPitchFont would prove nothing.
        ASSERT_FALSE(QFontInfo(generic).fixedPitch()) << QFontInfo(generic).family().toStdString();
        const FixedPitchFont font(17);
        EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
        EXPECT_EQ(font.pointSize(), 17);
        // The child has to stop here, or it would start children of its own.
        return;
    }
    const QString proportionalMonospace = QStringLiteral(
        "<alias binding=\"strong\"><family>monospace</family>"
        "<prefer><family>DejaVu Sans</family></prefer></alias>");
    // Renames the family while the fonts are scanned, so the fixed-pitch font can be found by its
    // properties but not by its usual name.
    const QString renamedMono = QStringLiteral(
        "<match target=\"scan\"><test name=\"family\"><string>DejaVu Sans Mono</string></test>"
        "<edit name=\"family\" mode=\"assign\" binding=\"same\"><string>Kel Type</string></edit>"
        "</match>");
    const struct {
        const char* name;
        QString rules;
    } cases[] = {{"proportional monospace", proportionalMonospace},
                 {"proportional monospace, unknown fixed family", proportionalMonospace + renamedMono}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString config = kel::test::writeFontConfig(folder.path(), c.rules);
        ASSERT_FALSE(config.isEmpty());
        // Starts from the full environment of the parent, so the child keeps its display and
        // library settings and differs only in the two variables added.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        env.insert(QLatin1String(kFontCaseVariable), QLatin1String(c.name));
        QProcess child;
        child.setProcessEnvironment(env);
        // Joins the error output to the standard output, so one read gets both for the failure
        // message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=OutputLog.FixedPitchWhenMonospaceIsNot")});
        ASSERT_TRUE(child.waitForFinished(kel::test::kGuiWaitMs));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // The exit code alone is not enough: a filter that matches no test also ends with 0. This
        // line shows that the one test did run.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}

TEST(TaskBarProgress, RemembersItsState) {
    QWidget window;
    KelTaskBarProgress progress(&window);
    progress.bindWindowsHandle(&window);
    EXPECT_EQ(progress.boundWindow(), &window);
    // Percentages are limited to 0 to 100: 130 is kept as 100 and -5 as 0. The error counter below
    // has no such limit and keeps -1.
    const struct { int given, kept; } percents[] = {{0, 0}, {42, 42}, {100, 100}, {130, 100}, {-5, 0}};
    for (const auto& p : percents) {
        progress.setProgress(p.given);
        EXPECT_EQ(progress.progress(), p.kept) << p.given;
    }
    progress.setErrorCounter(-1);
    EXPECT_EQ(progress.errorCounter(), -1);
    progress.setErrorCounter(0);
    EXPECT_EQ(progress.errorCounter(), 0);
    progress.pauseProgress();
    EXPECT_TRUE(progress.isPaused());
    progress.resumeProgress();
    EXPECT_FALSE(progress.isPaused());
}

TEST(UpdateCheck, KeepsItsArgumentsAndOpensNothing) {
    QWidget window;
    // Never deleted here: the window is its parent, and a QObject deletes its children when it is
    // destroyed at the end of the test.
    auto* check = new CheckUpdate(TrevoltRebranding::getUpdatesAtomUrl(), &window, &window, 86399, false);
    EXPECT_EQ(check->parent(), &window);
    EXPECT_EQ(check->feedUrl(), TrevoltRebranding::getUpdatesAtomUrl());
    EXPECT_EQ(check->dialogParent(), &window);
    EXPECT_EQ(check->intervalSeconds(), 86399);
    EXPECT_FALSE(check->flag());
}

}  // namespace
