// The program as a process: the first start, its files and its end on
// SIGTERM, and the antenna-information preset beside a libdata folder (the
// program is copied into a bin folder of the test's own).
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include "tests/quilletsettingsmanager/settings_manager_fixture.h"

namespace kel::test {
namespace {

struct ChildEnd {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class SettingsManagerProcess : public SettingsManagerTest {
protected:
    // Starts the program (offscreen, the test's environment without trace
    // settings), waits until receiver.conf has both keys and returns its
    // text, then ends the program with SIGTERM.
    QByteArray runUntilConfWritten(const QString& program, const QStringList& arguments,
                                   const QStringList& environment, ChildEnd* end) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"KEL_TRACELEVEL", "KEL_TRACEINFO", "KEL_MODULES", "KEL_SUBMODULES"})
            env.remove(name);
        for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        child.setProcessEnvironment(env);
        child.start(program, arguments);
        if (!child.waitForStarted()) {
            ADD_FAILURE() << "cannot start " << program.toStdString();
            return {};
        }
        QByteArray conf;
        const bool written = waitFor([&] {
            conf = readBytes(confPath());
            return conf.contains("KEL_QUILLET_ANTINFO_FILE=") && conf.contains("KEL_QUILLET_LOGFILE=");
        });
        EXPECT_TRUE(written) << "receiver.conf was not written";
        kill(static_cast<pid_t>(child.processId()), SIGTERM);
        end->finished = child.waitForFinished(kGuiWaitMs);
        if (!end->finished) child.kill();
        end->status = child.exitStatus();
        end->exitCode = child.exitCode();
        end->out = child.readAllStandardOutput();
        end->err = child.readAllStandardError();
        return conf;
    }
};

TEST_F(SettingsManagerProcess, FirstStartWritesReceiverConfAtOnceAndEndsOnSigterm) {
    ASSERT_TRUE(QDir(path(".vantoria")).removeRecursively());
    ChildEnd end;
    // Unknown words change nothing and print nothing.
    const QByteArray conf =
        runUntilConfWritten(KEL_SETTINGS_MANAGER_PROGRAM, {"NoSplash", "bogus"}, {}, &end);
    // Written at once with both presets; the antenna preset is empty (no libdata beside the build).
    EXPECT_EQ(conf, confText("", path("Documents/quillet.log")));
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.status, QProcess::NormalExit);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(readBytes(confPath()), conf);  // nothing differed on closing

    QSettings window(path(".vantoria/quilletsettingsmanager.conf"), QSettings::IniFormat);
    EXPECT_EQ(window.childGroups(), QStringList({"Geometry", "antinfo", "logfile"}));
    EXPECT_FALSE(window.value("Geometry/geometry").toByteArray().isEmpty());
    EXPECT_EQ(window.value("logfile/file").toString(), path("Documents/quillet.log"));
}

TEST_F(SettingsManagerProcess, AntennaInformationPreset) {
    makeFile("ant/quillet.antinfo");
    struct Case {
        bool defaultExists;      // D: <app>/libdata/quillet.antinfo
        const char* configured;  // A, in the environment (receiver.conf is missing)
        bool installer;
        bool presetIsDefault;  // otherwise A as configured
    } cases[] = {
        {true, "<h>/ant/quillet.antinfo", false, false},
        {true, "<h>/ant/quillet.antinfo", true, true},
        {true, "<h>/ant/missing.antinfo", false, true},
        {true, "", false, true},
        {false, "<h>/ant/missing.antinfo", false, false},
        {false, "<h>/ant/missing.antinfo", true, false},
        {false, "", false, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        const QString configured = QString::fromUtf8(c.configured).replace("<h>", home());
        SCOPED_TRACE(configured.toStdString() + (c.defaultExists ? " with D" : " without D") +
                     (c.installer ? ", installer" : ""));
        const QString app = path(QStringLiteral("app%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(app + "/bin"));
        const QString program = app + "/bin/quilletsettingsmanager";
        ASSERT_TRUE(QFile::copy(KEL_SETTINGS_MANAGER_PROGRAM, program));
        const QString defaultFile = app + "/libdata/quillet.antinfo";
        if (c.defaultExists) makeFile(QStringLiteral("app%1/libdata/quillet.antinfo").arg(number));
        QFile::remove(confPath());

        QStringList arguments{"nosplash"};
        if (c.installer) arguments << "installer";
        ChildEnd end;
        const QByteArray conf =
            runUntilConfWritten(program, arguments, {"KEL_QUILLET_ANTINFO_FILE=" + configured}, &end);
        EXPECT_EQ(conf,
                  confText(c.presetIsDefault ? defaultFile : configured, path("Documents/quillet.log")));
        EXPECT_TRUE(end.finished);
        EXPECT_EQ(end.exitCode, 0);
    }
}

}  // namespace
}  // namespace kel::test
