// Start-up code of the GUI programs, seen from outside: a child program on
// it (gui_startup_child) runs each case in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include "tests/support/gui_test_support.h"

namespace {

// Runs the start-up code in child processes and judges it by what leaves them: exit status,
// standard output, standard error and the event log file. A test normally calls run, which starts
// the child with a cleaned environment, waits for it to end and collects the result into this
// struct. The SIGTERM test calls start and collect itself, because it has to act while the child
// is still running. A separate process is needed since some cases abort, get a signal or depend on
// the locale at start-up.
struct ChildRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Each run begins from the tester's environment with the trace and locale variables taken out, so
// settings in the calling shell cannot change a result.
class GuiStartup : public kel::test::GuiTest {
protected:
    // Runs the child with the mode; extra environment variables as NAME=VALUE.
    ChildRun run(const QString& mode, const QStringList& environment = {}) {
        QProcess child;
        start(child, mode, environment);
        ChildRun r;
        // If the child did not start or runs past the limit, finished stays false. Tests check it
        // first, as the other fields mean little then.
        r.finished = child.waitForFinished(kel::test::kGuiWaitMs);
        collect(child, &r);
        return r;
    }
    // Returns void because ASSERT_TRUE needs that. A failed start leaves only this method, and run
    // carries on to its wait.
    void start(QProcess& child, const QString& mode, const QStringList& environment) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name :
             {"KEL_TRACELEVEL", "KEL_TRACEINFO", "KEL_MODULES", "KEL_SUBMODULES", "LC_ALL"})
            env.remove(name);
        // Comes after the removals, so a variable the test passes wins. Only the first = splits
        // the pair: "LC_ALL=C" gives LC_ALL and C, and a value may itself contain =.
        for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        child.setProcessEnvironment(env);
        child.start(KEL_GUI_STARTUP_CHILD, {mode});
        ASSERT_TRUE(child.waitForStarted());
    }
    // Reads only the output not yet taken, so a line the test has already read from the child is
    // missing from out.
    static void collect(QProcess& child, ChildRun* r) {
        r->status = child.exitStatus();
        r->exitCode = child.exitCode();
        r->out = QString::fromUtf8(child.readAllStandardOutput());
        r->err = QString::fromUtf8(child.readAllStandardError());
    }
    // Lines of the child's event log (severity and text of each).
    QStringList events() const {
        QFile file(home() + "/.vantoria/tavrix_gui.log");
        // A log that was never created gives the same empty list as one without events.
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList result;
        // The first tab-separated field is dropped, which leaves for example "Error\tfatal text".
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            result << line.section('\t', 1);
        return result;
    }
};

TEST_F(GuiStartup, TraceLinesGoToStandardOutputWithThreadNames) {
    const ChildRun r = run("trace", {"KEL_TRACELEVEL=0", "KEL_TRACEINFO=THREAD"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The order is fixed because the child traces from its main thread before it starts the
    // worker, and waits for the worker before it ends.
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].endsWith(" start-up trace line 1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("Thd:") && lines[1].contains("tracer")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" from the worker"));
    EXPECT_EQ(r.err, "");
}

TEST_F(GuiStartup, TraceSettingsComeFromTheEnvironmentOnly) {
    // receiver.conf is not read before main: its level does not count.
    ASSERT_TRUE(QDir().mkpath(home() + "/.vantoria"));
    ASSERT_TRUE(kel::test::writeFile(env_.home() + "/.vantoria/receiver.conf", "KEL_TRACELEVEL=all\n"));
    // No level is passed in the environment, so output here could only come from the level in the
    // file.
    const ChildRun quiet = run("trace");
    ASSERT_TRUE(quiet.finished);
    EXPECT_EQ(quiet.out, "");
    // The level lets every line through, but the module list names a module other than the child's
    // own, tavrixgui, so nothing is printed.
    const ChildRun filtered = run("trace", {"KEL_TRACELEVEL=all", "KEL_MODULES=othermodule"});
    EXPECT_EQ(filtered.out, "");
}

TEST_F(GuiStartup, CriticalMessagesGoToStandardErrorAndTheEventLog) {
    // A locale whose 8-bit encoding is not UTF-8 must not garble the text.
    const ChildRun r = run("messages", {"LC_ALL=C"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    // The child sends six messages. The debug, info and warning ones must leave no trace, neither
    // here nor in the event log.
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    // Two blanks stand before the bracket: the one that ends the message and the one that
    // separates the location. The event below has lost the first.
    const QRegularExpression withFile(QString::fromUtf8(
        "^C: critical é text  \\(.*gui_startup_child\\.cpp:\\d+, int main\\(int, char\\*\\*\\)\\)$"));
    EXPECT_TRUE(withFile.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "C: without a file name");
    EXPECT_TRUE(lines[2].startsWith("C: from another thread (")) << lines[2].toStdString();
    // One error event each, trimmed, without the location.
    EXPECT_EQ(events(), QStringList({QString::fromUtf8("Error\tcritical é text"),
                                     "Error\twithout a file name", "Error\tfrom another thread"}));
    EXPECT_EQ(r.out, "");
}

TEST_F(GuiStartup, FatalMessageAborts) {
    const ChildRun r = run("fatal");
    ASSERT_TRUE(r.finished);
    // An abort counts as a crash for QProcess, so the exit code is not looked at.
    EXPECT_EQ(r.status, QProcess::CrashExit);
    EXPECT_TRUE(r.err.startsWith("F: fatal text (")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_EQ(events(), QStringList({"Error\tfatal text"}));
}

TEST_F(GuiStartup, SigtermClosesTheMainWindowAndMainReturnsZero) {
    QProcess child;
    start(child, "window", {});
    // Also stops waiting when the child ends early, so that failure shows at once. The signal must
    // not go out before "ready", as the handler and the main window are in place only by then.
    ASSERT_TRUE(
        kel::test::waitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }));
    ASSERT_EQ(child.readLine(), "ready\n");
    ASSERT_EQ(kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    ChildRun r;
    r.finished = child.waitForFinished(kel::test::kGuiWaitMs);
    collect(child, &r);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");  // the leak report of a balanced tracer is empty
}

TEST_F(GuiStartup, SigtermBeforeTheMainWindowIsSetDoesNothing) {
    // The child raises the signal itself while no main window is set. Had it closed the later
    // window, the loop would have ended with 0 and not with the timer's 7.
    const ChildRun r = run("early");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 7);  // ended by its timer, not by a close
}

TEST_F(GuiStartup, SeparatorsOfTheLocaleAtStartUp) {
    struct Case {
        const char* locale;
        const char* separators;  // decimal, group
    } cases[] = {{"C", ".,"}, {"de_DE.UTF-8", ",."}, {"en_US.UTF-8", ".,"}};
    // One child for each locale, because the separators are fixed when the program starts.
    for (const Case& c : cases) {
        const ChildRun r = run("constants", {QString("LC_ALL=") + c.locale});
        EXPECT_EQ(r.out, QString::fromUtf8(c.separators) + "\n") << c.locale;
    }
}

}  // namespace
