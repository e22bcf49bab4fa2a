// The program ends cleanly on SIGTERM during a run and while a prompt
// dialog is open: exit code 0, and the engine's run has ended first.
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

#include "tests/quillet/quillet_fixture.h"

namespace kel::test {
namespace {

class QuilletClosingTest : public QuilletTest {
protected:
    // A stored form the engine accepts, confirmOnQuit false, and the script.
    void prepare(const QString& script, int pictures) {
        writeBytes(path(QStringLiteral("rover.qbn")), QByteArray("rover"));
        for (int i = 0; i < pictures; ++i)
            writeBytes(path(QStringLiteral("pics/p%1.jpg").arg(i)), QByteArray("jpg"));
        writeBytes(path(QStringLiteral("script.txt")), script.toUtf8());
        writeBytes(settingsGlobalFile,
                   ("[inputQbn]\nfile=" + path(QStringLiteral("rover.qbn")) +
                    "\n[pictureDir]\nfile=" + path(QStringLiteral("pics")) +
                    "\n[Preferences]\nconfirmOnQuit=false\n[noOverWrite]\nnoOverWrite=true\n")
                       .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KEL_QUILLET_TEST_SCRIPT"), path(QStringLiteral("script.txt")));
        env.insert(QStringLiteral("KEL_QUILLET_LOGFILE"), logFile());
        child_.setProcessEnvironment(env);
    }
    QString logFile() const { return path(QStringLiteral("engine.log")); }
    QString log() const { return QString::fromUtf8(readBytes(logFile())); }
    // Sends SIGTERM and expects the program to end with exit code 0.
    void terminateAndExpectCleanExit() {
        ASSERT_EQ(::kill(static_cast<pid_t>(child_.processId()), SIGTERM), 0);
        ASSERT_TRUE(child_.waitForFinished(kGuiWaitMs));
        EXPECT_EQ(child_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child_.exitCode(), 0) << child_.readAllStandardError().toStdString();
    }

    QProcess child_;
};

TEST_F(QuilletClosingTest, SigtermDuringARunEndsTheRunThenExitsWithZero) {
    prepare(QStringLiteral("delay 300\nlog run ended\n"), 20);
    child_.start(QStringLiteral(KEL_QUILLET_CHILD), {QStringLiteral("nosplash")});
    ASSERT_TRUE(child_.waitForStarted(kGuiWaitMs));
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("Picture 1 of 20")); }));
    terminateAndExpectCleanExit();
    // The run was cancelled: it stopped within the pictures and never reached its end steps.
    EXPECT_FALSE(log().contains(QStringLiteral("Picture 20 of 20")));
    EXPECT_FALSE(log().contains(QStringLiteral("run ended")));
}

TEST_F(QuilletClosingTest, SigtermWhileAPromptIsOpenExitsWithZero) {
    prepare(QStringLiteral("ask Your name?\nlog after the question\n"), 1);
    child_.start(QStringLiteral(KEL_QUILLET_CHILD), {QStringLiteral("nosplash")});
    ASSERT_TRUE(child_.waitForStarted(kGuiWaitMs));
    ASSERT_TRUE(waitFor([&] { return child_.readAllStandardOutput().contains("prompt open"); }));
    terminateAndExpectCleanExit();
    // The worker got its answer and the run ended before the program did.
    EXPECT_TRUE(log().endsWith(QStringLiteral("after the question\n"))) << log().toStdString();
}

}  // namespace
}  // namespace kel::test
