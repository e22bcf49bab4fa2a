// Event log: line format, writers on two threads, rotation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <thread>

#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/gui_test_support.h"

namespace {

// Points the global eventLogFile, which KELCommon::addEvent writes to, at a log below home().
// Tests add events and then read the file back as plain lines.
class EventLog : public kel::test::GuiTest {
protected:
    void SetUp() override {
        // The folder must exist beforehand: an event for a log in a missing folder is dropped, as
        // NothingWithoutAFileName checks.
        QDir().mkpath(home() + "/.vantoria");
        eventLogFile = home() + "/.vantoria/program.log";
    }
    static QStringList lines(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList result = QString::fromUtf8(file.readAll()).split('\n');
        // Splitting text that ends in a line feed leaves an empty last piece, which is no line. A
        // file that cannot be opened gives an empty list.
        if (!result.isEmpty() && result.last().isEmpty()) result.removeLast();
        return result;
    }
};

// Line feed, tab, carriage return and backslash inside a text are escaped, so an event stays on
// one line and its tabs cannot be taken for separators. Severities 0 to 2 are written as words, 5
// as its number.
TEST_F(EventLog, OneLinePerEventWithTimeSeverityAndEscapedText) {
    KELCommon::addEvent(0, "Report line 1\nline 2\twith tab", false);
    KELCommon::addEvent(1, "Warning: a\\b", false);
    KELCommon::addEvent(2, QString::fromUtf8("Fehler: Datei »ä« fehlt\r"), false);
    KELCommon::addEvent(5, "other", false);
    const QStringList written = lines(eventLogFile);
    ASSERT_EQ(written.size(), 4) << written.join('\n').toStdString();
    const QRegularExpression time("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\\t");
    for (const QString& line : written) EXPECT_TRUE(time.match(line).hasMatch()) << line.toStdString();
    // section from index 1 drops the time, which differs on each run, and keeps severity and text.
    EXPECT_EQ(written[0].section('\t', 1), "Info\tReport line 1\\nline 2\\twith tab");
    EXPECT_EQ(written[1].section('\t', 1), "Warning\tWarning: a\\\\b");
    EXPECT_EQ(written[2].section('\t', 1), QString::fromUtf8("Error\tFehler: Datei »ä« fehlt\\r"));
    EXPECT_EQ(written[3].section('\t', 1), "5\tother");
}

TEST_F(EventLog, NothingWithoutAFileName) {
    eventLogFile.clear();
    KELCommon::addEvent(2, "lost", false);
    // The fixture created this folder, so an empty listing means that no file was written under
    // some default name.
    EXPECT_TRUE(QDir(home() + "/.vantoria").entryList(QDir::Files).isEmpty());
    // A folder that does not exist: nothing either, and no failure.
    eventLogFile = home() + "/missing/program.log";
    KELCommon::addEvent(2, "lost", false);
    EXPECT_FALSE(QFileInfo::exists(eventLogFile));
}

// Lines here have at most 24 + 1 + 7 + 1 + 6 + 1 = 40 bytes, so 4,000 of them take no more than
// 160,000 bytes. No rotation occurs and one file must hold them all.
TEST_F(EventLog, TwoThreadsEveryLineOnce) {
    constexpr int kEvents = 2000;
    auto work = [](char thread) {
        for (int i = 0; i < kEvents; ++i)
            KELCommon::addEvent(1, QStringLiteral("%1-%2").arg(thread).arg(i), false);
    };
    std::thread a(work, 'a');
    std::thread b(work, 'b');
    a.join();
    b.join();
    const QStringList written = lines(eventLogFile);
    // The exact count, the check for duplicates and the search for each name together rule out
    // lost, doubled and torn lines.
    ASSERT_EQ(written.size(), 2 * kEvents);
    QSet<QString> seen;
    for (const QString& line : written) {
        const QString text = line.section('\t', 2);
        EXPECT_FALSE(seen.contains(text)) << text.toStdString();
        seen.insert(text);
    }
    for (char t : {'a', 'b'})
        for (int i = 0; i < kEvents; ++i) EXPECT_TRUE(seen.contains(QStringLiteral("%1-%2").arg(t).arg(i)));
}

TEST_F(EventLog, RotatesPast512000BytesKeepingThreeFiles) {
    // Lines of 1,000 bytes: the time (24), a tab, "Info" (4), a tab, text, LF.
    const QString text(1000 - 24 - 1 - 4 - 1 - 1, QLatin1Char('x'));
    constexpr int kEvents = 2000;  // four files' worth
    // The number padded to five places and a space replace the first six characters of the text,
    // so the line stays at 1,000 bytes.
    for (int i = 0; i < kEvents; ++i)
        KELCommon::addEvent(0, QStringLiteral("%1 ").arg(i, 5) + text.mid(6), false);
    const QStringList files = QDir(home() + "/.vantoria").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"program.log", "program.log.1", "program.log.2"}));
    int previousLast = -1;
    // Read from the oldest file to the newest, so the event numbers must rise without a gap across
    // the file borders.
    for (const char* name : {"program.log.2", "program.log.1", "program.log"}) {
        const QString path = home() + "/.vantoria/" + name;
        EXPECT_LE(QFileInfo(path).size(), 512000) << name;
        const QStringList written = lines(path);
        ASSERT_FALSE(written.isEmpty());
        // Events follow on from one file to the next.
        const int first = written.first().section('\t', 2).left(5).trimmed().toInt();
        // Skipped for the oldest file: the events before it went with the file that rotation
        // dropped, so its first number is not 0.
        if (previousLast >= 0) {
            EXPECT_EQ(first, previousLast + 1) << name;
        }
        previousLast = written.last().section('\t', 2).left(5).trimmed().toInt();
    }
    EXPECT_EQ(previousLast, kEvents - 1);
    // 512 lines of 1,000 bytes make exactly 512,000, so a file may reach the limit but not pass
    // it. Events 0-511 are gone, .2 holds 512-1023, .1 holds 1024-1535 and the log the remaining
    // 464.
    EXPECT_EQ(lines(home() + "/.vantoria/program.log.1").size(), 512);
}

}  // namespace
