// Network use of the Station page: its test (TavrixGuiShownX11.StationPageShowsMap,
// with the file:// station database) runs again under strace, and every
// connect goes to a UNIX socket or a loopback address.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include "tests/support/gui_test_support.h"

namespace {

// Why a connect line of strace goes beyond the machine; empty when it
// does not (UNIX socket, loopback address, or AF_UNSPEC, which only
// dissolves an association).
QString nonLocal(const QString& line) {
    static const QRegularExpression family("sa_family=(AF_[A-Z0-9]+)");
    const QRegularExpressionMatch f = family.match(line);
    if (!f.hasMatch()) return QString();  // resumed or unfinished line without the address
    const QString name = f.captured(1);
    if (name == "AF_UNIX" || name == "AF_UNSPEC") return QString();
    if (name == "AF_INET") {
        static const QRegularExpression v4("inet_addr\\(\"([0-9.]+)\"\\)");
        const QString address = v4.match(line).captured(1);
        return address.startsWith("127.") ? QString() : address;
    }
    if (name == "AF_INET6") {
        static const QRegularExpression v6("inet_pton\\(AF_INET6, \"([^\"]+)\"");
        const QString address = v6.match(line).captured(1);
        return address == "::1" || address.startsWith("::ffff:127.") ? QString() : address;
    }
    return name;
}

TEST(StationPageConnectParse, LocalAndRemoteAddresses) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"812 connect(3, {sa_family=AF_UNIX, sun_path=@\"/tmp/.X11-unix/X99\"}, 20) = 0", ""},
        {"812 connect(7, {sa_family=AF_INET, sin_port=htons(8080), sin_addr=inet_addr(\"127.0.0.1\")}, 16) = "
         "0",
         ""},
        {"812 connect(7, {sa_family=AF_INET6, sin6_port=htons(80), sin6_flowinfo=htonl(0), "
         "inet_pton(AF_INET6, \"::1\", &sin6_addr), sin6_scope_id=0}, 28) = 0",
         ""},
        {"812 connect(7, {sa_family=AF_UNSPEC, sa_data=\"\"}, 16) = 0", ""},
        {"812 connect(5, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr(\"192.168.1.1\")}, 16) = "
         "0",
         "192.168.1.1"},
        {"812 connect(7, {sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=htonl(0), "
         "inet_pton(AF_INET6, \"2001:db8::1\", &sin6_addr), sin6_scope_id=0}, 28 <unfinished ...>",
         "2001:db8::1"},
        {"812 connect(4, {sa_family=AF_NETLINK, nl_pid=0, nl_groups=00000000}, 12) = 0", "AF_NETLINK"},
        {"812 <... connect resumed>) = 0", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nonLocal(c.line), c.expected) << c.line;
}

class StationPageConnectX11 : public kel::test::GuiTest {};

// Cap of the traced run of the map's test: a hang guard, far beyond its
// time on a slow machine.
constexpr int kRunWaitMs = 120000;

TEST_F(StationPageConnectX11, OnlyUnixSocketsAndLoopback) {
    const QString strace = QStandardPaths::findExecutable("strace");
    ASSERT_FALSE(strace.isEmpty()) << "strace is a test dependency (scripts/install-deps.sh)";
    const QString log = home() + "/connect.log";
    QProcess test;
    test.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    test.setProcessChannelMode(QProcess::MergedChannels);
    // --seccomp-bpf: only connect stops the traced processes.
    test.start(strace, {"-f", "--seccomp-bpf", "-e", "trace=connect", "-o", log,
                        QCoreApplication::applicationFilePath(), "--kel-x11",
                        "--gtest_filter=TavrixGuiShownX11.StationPageShowsMap"});
    ASSERT_TRUE(test.waitForStarted());
    const bool finished = test.waitForFinished(kRunWaitMs);
    if (!finished) {
        // A killed strace leaves its tracee running: end the test program
        // (the first process of the log) too.
        QFile partial(log);
        if (partial.open(QIODevice::ReadOnly)) {
            const qint64 pid = QString::fromUtf8(partial.readLine()).section(' ', 0, 0).toLongLong();
            if (pid > 0) ::kill(pid_t(pid), SIGKILL);
        }
        test.kill();
        test.waitForFinished(5000);
    }
    ASSERT_TRUE(finished);
    const QString output = QString::fromUtf8(test.readAll());
    EXPECT_EQ(test.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int connects = 0;
    QStringList beyond;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (!line.contains("connect(")) continue;
        ++connects;
        if (!nonLocal(line).isEmpty()) beyond << line;
    }
    EXPECT_GT(connects, 0);  // at least the X server's socket
    EXPECT_TRUE(beyond.isEmpty()) << beyond.join('\n').toStdString();
}

}  // namespace
