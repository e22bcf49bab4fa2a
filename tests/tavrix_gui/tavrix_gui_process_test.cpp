// tavrix_gui as a process: the real program starts, creates the settings
// folder and ends on SIGTERM (after a question while confirmOnQuit is set); without OpenGL the Station page
// reports the map's scene-graph error once (the view tries again on each expose) and the window goes on
// working.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include "tests/support/gui_test_support.h"
#include "tests/tavrix_gui/station_db_fixture.h"

namespace {

// True when the process has a handler for SIGTERM (bit 15 of SigCgt).
bool catchesSigterm(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

class TavrixGuiProcess : public kel::test::GuiTest {
protected:
    QProcessEnvironment environment(const QString& platform) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        // The start lists stations: the database folder must exist.
        QDir().mkpath(home() + "/stationdb");
        env.insert("TAVRIX_ALT_DB_LOCATION", home() + "/stationdb");
        env.insert("TAVRIX_URL",
                   QString::fromStdString(kel::test::serveStationDatabase(home().toStdString() + "/served")));
        for (const char* name : {"KEL_TRACELEVEL", "KEL_TRACEINFO", "KEL_MODULES", "KEL_SUBMODULES",
                                 "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                 "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.remove(name);
        return env;
    }
    // Writes the program's settings file.
    bool writeSettings(const QByteArray& text) const {
        QDir().mkpath(home() + "/.vantoria");
        QFile file(home() + "/.vantoria/tavrixgui.conf");
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    // Error entries of the program's event log.
    QStringList errorEvents() const {
        QFile file(home() + "/.vantoria/tavrix_gui.log");
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList result;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            if (line.section('\t', 1, 1) == "Error") result << line.section('\t', 2);
        return result;
    }
};

TEST_F(TavrixGuiProcess, StartsCreatesSettingsFolderAndEndsOnSigterm) {
    ASSERT_FALSE(QDir(home() + "/.vantoria").exists());
    {
        // confirmOnQuit starts set: SIGTERM closes the window, which asks
        // first, so the program goes on.
        QProcess program;
        program.setProcessEnvironment(environment("offscreen"));
        program.start(KEL_TAVRIX_GUI_PROGRAM, QStringList());
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(kel::test::waitFor([&] { return QDir(home() + "/.vantoria").exists(); }));
        ASSERT_TRUE(kel::test::waitFor([&] { return catchesSigterm(program.processId()); }));
        QTest::qWait(1500);  // the window is up and the start-up check has run
        ASSERT_EQ(program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        EXPECT_FALSE(program.waitForFinished(1500));
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(writeSettings("[Preferences]\nconfirmOnQuit=false\n"));
    QProcess program;
    program.setProcessEnvironment(environment("offscreen"));
    program.start(KEL_TAVRIX_GUI_PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForStarted());
    // The program's SIGTERM handler is in place (its caught-signals mask in /proc).
    ASSERT_TRUE(kel::test::waitFor([&] { return catchesSigterm(program.processId()); }));
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kel::test::kGuiWaitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QString::fromUtf8(program.readAllStandardError()).contains("C: "));
    EXPECT_TRUE(errorEvents().isEmpty()) << errorEvents().join('\n').toStdString();  // no box, no failure
}

TEST_F(TavrixGuiProcess, StationPageWithoutOpenGlReportsAndGoesOn) {
    QProcess child;
    QProcessEnvironment env = environment("offscreen");
    env.insert("DISPLAY", "");
    child.setProcessEnvironment(env);
    ASSERT_TRUE(writeSettings("[Preferences]\nconfirmOnQuit=false\n"));  // the child's close asks nothing
    child.start(KEL_TAVRIX_GUI_CHILD, {"station"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(kel::test::kGuiWaitMs));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(err.count("\nC: ") + (err.startsWith("C: ") ? 1 : 0), 1) << err.toStdString();
    EXPECT_EQ(errorEvents().size(), 1) << errorEvents().join('\n').toStdString();
}

}  // namespace
