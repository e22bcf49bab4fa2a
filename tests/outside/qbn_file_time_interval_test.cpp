// Crop span of a Qbn file: the span of the measurement blocks of a file the
// test writes (qbn_epoch_file.h), garbage, restarts, cancelling, and deleting
// the object while its task runs. Expected times from `date -u`.
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"

#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>
#include <string>

#include "tests/outside/qbn_epoch_file.h"
#include "tests/support/gui_test_support.h"

namespace {

// date -u -d @$((2345 * 604800 + seconds + 315964800))
QDateTime utc(const char* text) {
    // The trailing Z makes the result UTC. Text that does not fit the format gives an invalid
    // QDateTime.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}
// Week 2345 begins at 2024-12-15 00:00:00, so 100.25 s into it is 00:01:40.250 and 102.25 s is
// 00:01:42.250.
const QDateTime kFirstEpoch = utc("2024-12-15T00:01:40.250Z");
const QDateTime kLastEpoch = utc("2024-12-15T00:01:42.250Z");

// Threads of this process.
int threadCount() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

class CropSpan : public kel::test::GuiTest {
protected:
    // Writes below the test's own home directory and returns the path in the form that the widget
    // code takes.
    QString write(const char* name, const std::string& bytes) {
        const std::string path = env_.home() + "/" + name;
        EXPECT_TRUE(kel::test::writeFile(path, bytes));
        return QString::fromStdString(path);
    }
    // Many epochs: a scan that takes a while.
    QString bigFile() { return write("big.qbn", kel::test::repeatedEpochFile(200000)); }
};

TEST_F(CropSpan, SpanOfTheMeasurementEpochs) {
    const QString path = write("rover.qbn", kel::test::smallEpochFile());
    QbnFileTimeInterval interval;
    // The spy is connected before the scan starts, so that no signal can be missed.
    QSignalSpy done(&interval, &QbnFileTimeInterval::initializeFromQbnFileComplete);
    interval.initializeFromQbnFile(path);
    // The call returns at once with the work still running. The result is reported through the
    // event loop, which first runs in done.wait(), so this check does not race with a fast scan.
    EXPECT_TRUE(interval.isCalculationOngoing());
    ASSERT_TRUE(done.wait(kel::test::kGuiWaitMs));
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_FALSE(interval.isCalculationOngoing());
    EXPECT_TRUE(interval.isInitializedFromQbnFileOk());
    EXPECT_EQ(interval.getBegin(), kFirstEpoch);
    EXPECT_EQ(interval.getEnd(), kLastEpoch);
    // The span also becomes the range of the edits, so the user cannot pick a time outside the
    // file.
    EXPECT_EQ(interval.beginEdit()->minimumDateTime(), kFirstEpoch);
    EXPECT_EQ(interval.endEdit()->maximumDateTime(), kLastEpoch);

    // Every block: the position blocks widen the span.
    interval.setUseOnlyMeasurements(false);
    // The same object can be started again after a finished scan. The position blocks at 99 s and
    // 105 s now set the limits, 00:01:39 and 00:01:45.
    interval.initializeFromQbnFile(path);
    ASSERT_TRUE(done.wait(kel::test::kGuiWaitMs));
    EXPECT_TRUE(interval.isInitializedFromQbnFileOk());
    EXPECT_EQ(interval.beginEdit()->minimumDateTime(), utc("2024-12-15T00:01:39Z"));
    EXPECT_EQ(interval.endEdit()->maximumDateTime(), utc("2024-12-15T00:01:45Z"));
}

TEST_F(CropSpan, EditsShowTheSpanWithMilliseconds) {
    const QString path = write("rover.qbn", kel::test::smallEpochFile());
    QWidget container;
    QbnFileTimeInterval interval(&container);
    interval.setShowMSecs(true);
    // The edits become children of the given widget, so they are shown, and destroyed, with it.
    interval.addEditsToIntervalWidget(&container, true);
    EXPECT_EQ(interval.beginEdit()->parentWidget(), &container);
    QSignalSpy done(&interval, &QbnFileTimeInterval::initializeFromQbnFileComplete);
    interval.initializeFromQbnFile(path);
    ASSERT_TRUE(done.wait(kel::test::kGuiWaitMs));
    EXPECT_EQ(interval.beginEdit()->text(), "2024-12-15 00:01:40.250");
    EXPECT_EQ(interval.endEdit()->text(), "2024-12-15 00:01:42.250");
    container.show();
    EXPECT_FALSE(kel::test::saveScreenshot(&container, "qbn_file_time_interval").isNull());
    // The user's edit is the crop end.
    interval.endEdit()->setDateTime(utc("2024-12-15T00:01:41.500Z"));
    // 00:01:41.500 lies between the limits set by the scan, so it is taken as entered and not cut.
    EXPECT_EQ(interval.getEnd(), utc("2024-12-15T00:01:41.500Z"));
}

TEST_F(CropSpan, BeginAndEndInsideTheSpanAreKept) {
    const QString path = write("rover.qbn", kel::test::smallEpochFile());
    // Begin and end are judged separately: one inside the file's span stays, one outside moves to
    // the nearest end of the span. A begin of 00:00:00, for example, becomes 00:01:40.250 while an
    // end of 00:01:41 is kept.
    const struct {
        const char* name;
        const char* begin;
        const char* end;
        QDateTime wantBegin, wantEnd;
    } cases[] = {
        {"both inside", "2024-12-15T00:01:41Z", "2024-12-15T00:01:42Z", utc("2024-12-15T00:01:41Z"),
         utc("2024-12-15T00:01:42Z")},
        {"begin before the span", "2024-12-15T00:00:00Z", "2024-12-15T00:01:41Z", kFirstEpoch,
         utc("2024-12-15T00:01:41Z")},
        {"end after the span", "2024-12-15T00:01:41Z", "2024-12-16T00:00:00Z", utc("2024-12-15T00:01:41Z"),
         kLastEpoch},
        {"both outside", "2020-01-01T00:00:00Z", "2030-01-01T00:00:00Z", kFirstEpoch, kLastEpoch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QbnFileTimeInterval interval;
        // Set before the scan, as the scan is what compares these times with the file.
        interval.setBeginEnd(utc(c.begin), utc(c.end));
        QSignalSpy done(&interval, &QbnFileTimeInterval::initializeFromQbnFileComplete);
        interval.initializeFromQbnFile(path);
        ASSERT_TRUE(done.wait(kel::test::kGuiWaitMs));
        EXPECT_EQ(interval.getBegin(), c.wantBegin);
        EXPECT_EQ(interval.getEnd(), c.wantEnd);
    }
}

TEST_F(CropSpan, FilesWithoutEpochsGiveFalse) {
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    // In each of these cases the completion signal still arrives, carrying false, so a caller
    // waiting for it is not left hanging.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"garbage", write("garbage.qbn", garbage)},
        {"empty", write("empty.qbn", "")},
        {"no measurement block", write("positions.qbn", kel::test::positionOnlyFile())},
        {"no week", write("noweek.qbn", kel::test::epochWithoutWeekFile())},
        {"missing file", home() + "/missing.qbn"},
        {"empty path", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QbnFileTimeInterval interval;
        const QDateTime begin = utc("2024-12-15T00:01:41Z");
        // Known times are set first, to show that a failed scan does not overwrite them.
        interval.setBeginEnd(begin, begin.addSecs(1));
        QSignalSpy done(&interval, &QbnFileTimeInterval::initializeFromQbnFileComplete);
        interval.initializeFromQbnFile(c.path);
        ASSERT_TRUE(done.wait(kel::test::kGuiWaitMs));
        EXPECT_FALSE(done.at(0).at(0).toBool());
        EXPECT_FALSE(interval.isInitializedFromQbnFileOk());
        EXPECT_FALSE(interval.isCalculationOngoing());
        EXPECT_EQ(interval.getBegin(), begin);  // left as it was
    }
}

TEST_F(CropSpan, OfTwoQuickCallsOnlyTheSecondReports) {
    const QString big = bigFile();
    const QString small = write("rover.qbn", kel::test::smallEpochFile());
    QbnFileTimeInterval interval;
    QSignalSpy done(&interval, &QbnFileTimeInterval::initializeFromQbnFileComplete);
    interval.initializeFromQbnFile(big);
    // Starting again replaces the scan still running on the big file, whose result must not be
    // reported any more.
    interval.initializeFromQbnFile(small);
    ASSERT_TRUE(done.wait(kel::test::kGuiWaitMs));
    // Give a late report of the first call the time to arrive.
    kel::test::waitFor([] { return false; }, 300);
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.at(0).at(0).toBool());
    // The big file's only time is 1 s into the week, so a begin of 00:00:01 would reveal that the
    // first scan's result had been used.
    EXPECT_EQ(interval.getBegin(), kFirstEpoch);
    EXPECT_EQ(interval.getEnd(), kLastEpoch);
}

TEST_F(CropSpan, DeletingDuringATaskWaitsForItAndReportsNothing) {
    const QString big = bigFile();
    // Counted before the object exists, so its threads are not included. The count comes from the
    // process's task directory in /proc, which has one entry for each thread.
    const int threadsBefore = threadCount();
    bool reported = false;
    // Created on the heap so that the test can choose the moment of destruction, in the middle of
    // a scan.
    auto* interval = new QbnFileTimeInterval;
    QObject::connect(interval, &QbnFileTimeInterval::initializeFromQbnFileComplete,
                     [&reported] { reported = true; });
    interval->initializeFromQbnFile(big);
    interval->initializeFromQbnFile(big);  // two tasks, the first cancelled
    EXPECT_TRUE(interval->isCalculationOngoing());
    // The destructor has to wait for both tasks. Otherwise a thread could go on working with an
    // object that is gone.
    delete interval;
    // Fewer threads than before are accepted too, since unrelated ones may have ended in the
    // meantime.
    EXPECT_LE(threadCount(), threadsBefore);  // the tasks' threads have ended
    kel::test::waitFor([] { return false; }, 300);
    // The wait before this runs the event loop, giving a report that was already queued the chance
    // to show itself.
    EXPECT_FALSE(reported);
}

// No file is involved here: the limits are set directly and cut the range 00:00 to 02:00 down to
// 00:30 to 01:00.
TEST_F(CropSpan, LimitsCutBeginAndEnd) {
    QbnFileTimeInterval interval;
    interval.setBeginEnd(utc("2024-12-15T00:00:00Z"), utc("2024-12-15T02:00:00Z"));
    interval.setLimits(utc("2024-12-15T00:30:00Z"), utc("2024-12-15T01:00:00Z"));
    EXPECT_EQ(interval.getBegin(), utc("2024-12-15T00:30:00Z"));
    EXPECT_EQ(interval.getEnd(), utc("2024-12-15T01:00:00Z"));
    // Limits the wrong way round, or invalid, are ignored.
    interval.setLimits(utc("2024-12-15T01:00:00Z"), utc("2024-12-15T00:00:00Z"));
    interval.setLimits(QDateTime(), utc("2024-12-15T00:00:00Z"));
    // The earlier limits must still be in force after both refused calls, and begin must not have
    // moved to 00:00.
    EXPECT_EQ(interval.beginEdit()->minimumDateTime(), utc("2024-12-15T00:30:00Z"));
    EXPECT_EQ(interval.getBegin(), utc("2024-12-15T00:30:00Z"));
}

}  // namespace
