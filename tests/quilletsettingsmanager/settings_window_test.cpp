// The settings window in process: keywords of the start, the presets of both
// rows, the periodic check and its look.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QSplashScreen>

#include "tests/quilletsettingsmanager/settings_manager_fixture.h"

namespace kel::test {
namespace {

int splashScreens() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QSplashScreen*>(w) != nullptr) ++n;
    return n;
}

// Colours of the pixels of a label in a screenshot of its window.
QSet<QRgb> labelColours(const QImage& shot, const QWidget* window, const QLabel* label) {
    QSet<QRgb> colours;
    for (int y = 0; y < label->height(); ++y)
        for (int x = 0; x < label->width(); ++x)
            colours.insert(colourAt(shot, window, label, QPoint(x, y)).rgb());
    return colours;
}

const QColor kRed(255, 0, 0);
const QColor kOrange(225, 106, 0);

using SettingsWindow = SettingsManagerTest;

TEST_F(SettingsWindow, Keywords) {
    struct Case {
        QStringList arguments;
        bool splash;
        bool expanded;
    } cases[] = {
        {{}, true, false},
        {{"advanced"}, true, true},
        {{"nosplash", "installer"}, false, false},
        {{"NoSplash", "Advanced", "-advanced", "unknown"}, true, false},
        {{"advanced", "nosplash", "advanced", "nosplash"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        start(c.arguments);
        EXPECT_EQ(start_.splash != nullptr, c.splash);
        EXPECT_EQ(splashScreens(), c.splash ? 1 : 0);
        if (c.splash) {
            EXPECT_FALSE(start_.splash->isVisible());  // finished once the window shows
        }
        EXPECT_TRUE(isShown(window()));
        EXPECT_EQ(globalMainWindow, window());
        EXPECT_EQ(box()->isExpanded(), c.expanded);
        EXPECT_EQ(isShown(chooser("logFileChooser")), c.expanded);
        EXPECT_EQ(window()->windowTitle(), "quilletsettingsmanager");
        finish();
    }
}

TEST_F(SettingsWindow, DefaultGeometryWithoutStoredOneAndNoLogFileVariable) {
    setenv("KEL_LOGFILE", "/somewhere/trace.log", 1);
    start();
    EXPECT_TRUE(qEnvironmentVariableIsSet("KEL_LOGFILE"));
    EXPECT_EQ(qgetenv("KEL_LOGFILE"), "");
    EXPECT_EQ(window()->geometry(), KELCommon::getInitGeometry(QSize(600, 400)));
    EXPECT_EQ(window()->size(), QSize(600, 400));
}

TEST_F(SettingsWindow, ReceiverConfIsTheOneTheEngineReads) {
    // With USERPROFILE set, the engine's per-user folder is USERPROFILE's.
    userProfile_.set(path("profile"));
    start();
    const QString conf = path("profile/.vantoria/receiver.conf");
    const QString logFile = path("profile/Documents/quillet.log");  // PUBLIC unset: the per-user folder
    EXPECT_EQ(readBytes(conf), confText("", logFile));
    EXPECT_FALSE(QFileInfo::exists(confPath()));
    EXPECT_EQ(engineValue("KEL_QUILLET_LOGFILE"), logFile.toUtf8());
    bool named = false;
    for (const QLabel* label : window()->findChildren<QLabel*>())
        named = named || label->text().contains(conf);
    EXPECT_TRUE(named);
}

TEST_F(SettingsWindow, BothRowsReadCheckingUntilTheFirstCheckEnds) {
    constexpr int kCheckMs = 1500;
    NavkitSettingsManager window(false, nullptr);
    window.setCheckDelayForTests(kCheckMs);
    window.readSettings(false);
    window.show();
    // No event handled since the first check started: it has reported nothing.
    EXPECT_EQ(window.findChild<QLabel*>("logFileStatus")->text(), "Checking...");
    EXPECT_EQ(window.findChild<QLabel*>("antInfoStatus")->text(), "Checking...");
    // A look later in the check, with the window shown and its timer run.
    ASSERT_TRUE(waitFor([&] { return window.checkClockMsForTests() > 1000; }));
    const qint64 lookedAtMs = window.checkClockMsForTests();
    const QString logLater = window.findChild<QLabel*>("logFileStatus")->text();
    const QString antInfoLater = window.findChild<QLabel*>("antInfoStatus")->text();
    ASSERT_TRUE(waitFor([&] { return !window.checkSpansForTests().isEmpty(); }));
    // The check reports only after its kCheckMs from its start: a look
    // before then saw it running (on a busy machine the look may come after).
    if (lookedAtMs < window.checkSpansForTests().first().startMs + kCheckMs) {
        EXPECT_EQ(logLater, "Checking...");
        EXPECT_EQ(antInfoLater, "Checking...");
    }
    QCoreApplication::processEvents();
    EXPECT_NE(window.findChild<QLabel*>("logFileStatus")->text(), "Checking...");
    EXPECT_EQ(window.findChild<QLabel*>("antInfoStatus")->text(), "No Antenna Info file set.");
}

TEST_F(SettingsWindow, LogFilePreset) {
    // <h> is the user folder; the former defaults live under <h>/all and <h>/app.
    struct Case {
        const char* configured;  // null: no key in receiver.conf
        bool publicSet;
        bool allUsersSet;
        const char* shown;
    } cases[] = {
        {nullptr, true, true, "<h>/public/Documents/quillet.log"},
        {"", true, true, "<h>/public/Documents/quillet.log"},
        {nullptr, false, true, "<h>/Documents/quillet.log"},  // PUBLIC unset: the per-user folder
        {"<h>/all/Vantoria/Navkit/debug.log", true, true, "<h>/public/Documents/quillet.log"},
        {"<h>/all//Vantoria/Navkit/debug.log", true, true, "<h>/public/Documents/quillet.log"},
        {"<h>/all/./Vantoria/Navkit/debug.log", true, true, "<h>/public/Documents/quillet.log"},
        {"<h>/app/.Vantoria/Navkit/debug.log", true, true, "<h>/public/Documents/quillet.log"},
        {"<h>/app//.Vantoria/./Navkit/debug.log", true, true, "<h>/public/Documents/quillet.log"},
        {"/Vantoria/Navkit/debug.log", true, false, "<h>/public/Documents/quillet.log"},  // unset: "/..."
        {"<h>/all/vantoria/Navkit/debug.log", true, true, "<h>/all/vantoria/Navkit/debug.log"},
        {"<h>/APP/.Vantoria/Navkit/debug.log", true, true, "<h>/APP/.Vantoria/Navkit/debug.log"},
        {"<h>/logs/trace.log", true, true, "<h>/logs/trace.log"},
    };
    for (const char* folder :
         {"public/Documents", "Documents", "all/vantoria/Navkit", "APP/.Vantoria/Navkit", "logs"})
        ASSERT_TRUE(QDir().mkpath(path(folder)));
    for (const Case& c : cases) {
        const auto expand = [&](const char* text) { return QString::fromUtf8(text).replace("<h>", home()); };
        SCOPED_TRACE(c.configured ? c.configured : "(no key)");
        writeBytes(confPath(), c.configured ? "KEL_QUILLET_LOGFILE=" + expand(c.configured).toUtf8() + "\n"
                                            : QByteArray());
        if (c.publicSet)
            public_.set(path("public"));
        else
            unsetenv("PUBLIC");
        if (c.allUsersSet)
            allUsersProfile_.set(path("all"));
        else
            unsetenv("ALLUSERSPROFILE");
        appData_.set(path("app"));
        QUILLET_resetInitialized();
        start();
        const QString shown = expand(c.shown);
        EXPECT_EQ(chooser("logFileChooser")->getFile(true), shown);
        // The value read stays the stored one: a replaced path is a change.
        waitForFreshCheck();
        EXPECT_EQ(logStatus(), shown == expand(c.configured ? c.configured : "") ? kOkLog : kApplyToSave);
        finish();
    }
}

TEST_F(SettingsWindow, CheckOfBothRows) {
    makeFile("logs/keep");
    for (const char* file : {"ant/quillet.antinfo", "ant/other.antinfo", "ant/Quillet.antinfo"})
        makeFile(file);
    const QString logFile = path("logs/trace.log");
    const QString antInfoFile = path("ant/quillet.antinfo");
    writeBytes(confPath(), confText(antInfoFile, logFile));
    start();
    waitForFreshCheck();

    enum Look { Ok, Warning, Error };
    struct Case {
        const char* log;  // <h>: the user folder
        const char* antInfo;
        QString logText;
        Look logLook;
        QString antInfoText;
        Look antInfoLook;
        bool changedMark;
        bool expanded;  // only ever grows
    } cases[] = {
        {"<h>/logs/trace.log", "<h>/ant/quillet.antinfo", kOkLog, Ok, kOkAntInfo, Ok, false, false},
        {"<h>/logs//./trace.log", "<h>/ant/./quillet.antinfo", kOkLog, Ok, kOkAntInfo, Ok, false, false},
        {"<h>/logs/new.log", "<h>/ant/quillet.antinfo", kApplyToSave, Warning, kOkAntInfo, Ok, true, true},
        {"<h>/logs/Trace.log", "<h>/ant/quillet.antinfo", kApplyToSave, Warning, kOkAntInfo, Ok, true, true},
        {"", "<h>/ant/quillet.antinfo", "No Log file set.", Warning, kOkAntInfo, Ok, false, true},
        {"<h>/nofolder/trace.log", "<h>/ant/quillet.antinfo", "The selected folder does not exist.", Error,
         kOkAntInfo, Ok, false, true},
        {"<h>/logs/trace.log", "", kOkLog, Ok, "No Antenna Info file set.", Error, false, true},
        {"<h>/logs/trace.log", "<h>/ant/none.antinfo", kOkLog, Ok, "The selected file does not exist.", Error,
         false, true},
        {"<h>/logs/trace.log", "<h>/ant", kOkLog, Ok, "The selected file does not exist.", Error, false,
         true},
        {"<h>/logs/trace.log", "<h>/ant/other.antinfo", kOkLog, Ok, kApplyToSave, Warning, true, true},
        {"<h>/logs/trace.log", "<h>/ant/Quillet.antinfo", kOkLog, Ok, kApplyToSave, Warning, true, true},
        {"<h>/logs/trace.log", "<h>/ant/quillet.antinfo", kOkLog, Ok, kOkAntInfo, Ok, false, true},
    };
    const QColor okColour = status("logFileStatus")->palette().color(QPalette::WindowText);
    int shotNumber = 0;
    for (const Case& c : cases) {
        const QString log = QString::fromUtf8(c.log).replace("<h>", home());
        const QString antInfo = QString::fromUtf8(c.antInfo).replace("<h>", home());
        SCOPED_TRACE((log + " | " + antInfo).toStdString());
        chooser("logFileChooser")->setFile(log);
        chooser("antInfoChooser")->setFile(antInfo);
        waitForFreshCheck();
        EXPECT_EQ(logStatus(), c.logText);
        EXPECT_EQ(antInfoStatus(), c.antInfoText);
        EXPECT_EQ(box()->title(), c.changedMark ? "Advanced Settings: [Changed]" : "Advanced Settings");
        EXPECT_EQ(box()->isExpanded(), c.expanded);

        // The colour of each status text, sampled from the window.
        if (!c.expanded) box()->expandAll(true, false);
        const QImage shot = saveScreenshot(window(), QStringLiteral("settings_check_%1").arg(++shotNumber));
        if (!c.expanded) box()->expandAll(false, false);
        const std::pair<const QLabel*, Look> rows[] = {{status("logFileStatus"), c.logLook},
                                                       {status("antInfoStatus"), c.antInfoLook}};
        for (const auto& [label, look] : rows) {
            const QSet<QRgb> colours = labelColours(shot, window(), label);
            EXPECT_EQ(colours.contains(kRed.rgb()), look == Error) << label->objectName().toStdString();
            EXPECT_EQ(colours.contains(kOrange.rgb()), look == Warning) << label->objectName().toStdString();
            EXPECT_EQ(colours.contains(okColour.rgb()), look == Ok) << label->objectName().toStdString();
        }
    }
}

// Each check starts at the one run of the check timer that the end of the one
// before started, 500 ms after that end; a check asked for while one runs
// (Apply) starts none.
TEST_F(SettingsWindow, NextCheckFollowsTheFinishedOneAndChecksNeverOverlap) {
    writeBytes(confPath(), confText("", ""));  // no first-start save, which starts a check of its own
    start();
    ASSERT_TRUE(waitFor([&] { return window()->checkSpansForTests().size() >= 4; }));
    window()->setCheckDelayForTests(1500);
    const int fast = window()->checkSpansForTests().size();
    // When the check timer ran, from here on (right after it started its check).
    const QList<QTimer*> timers = window()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 1) << "the window's check timer";
    QList<qint64> timerRunsMs;
    const QMetaObject::Connection recorder = QObject::connect(
        timers.front(), &QTimer::timeout, window(), [&] { timerRunsMs << window()->checkClockMsForTests(); });
    // Apply asks for a check while a slow one runs.
    ASSERT_TRUE(waitFor([&] { return window()->checkSpansForTests().size() > fast; }));
    atTheNextTimedCheck(window(), [this] { window()->findChild<QPushButton*>("applyButton")->click(); });
    ASSERT_TRUE(waitFor([&] { return window()->checkSpansForTests().size() >= fast + 3; }));
    QObject::disconnect(recorder);
    const auto spans = window()->checkSpansForTests();
    for (int i = 1; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(spans[i].startMs - spans[i - 1].endMs, 500);
    }
    for (int i = fast + 1; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(spans[i].endMs - spans[i].startMs, 1500);
        int runs = 0;
        for (qint64 runMs : timerRunsMs) runs += runMs >= spans[i - 1].endMs && runMs <= spans[i].endMs;
        EXPECT_EQ(runs, 1)
            << "runs of the check timer between the end of the check before and the end of this one";
    }
}

// On the X display (no window manager: a window's frame is the window
// itself), with an empty settings file, folded and unfolded.
using SettingsWindowX11 = SettingsManagerTest;

TEST_F(SettingsWindowX11, FirstStartOpensInsideTheScreen) {
    for (const QStringList& arguments : {QStringList{"nosplash"}, QStringList{"nosplash", "advanced"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        writeBytes(settingsGlobalFile, QByteArray());
        start(arguments);
        ASSERT_TRUE(waitForSettledWindow(window()));
        auto* apply = window()->findChild<QPushButton*>("applyButton");
        auto* exit = window()->findChild<QPushButton*>("exitButton");
        ASSERT_NE(apply, nullptr);
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(apply->text(), "Apply");
        EXPECT_EQ(exit->text(), "Exit");
        EXPECT_TRUE(shownInsideScreen(window(), {apply, exit}));
        finish();
    }
}

}  // namespace
}  // namespace kel::test
