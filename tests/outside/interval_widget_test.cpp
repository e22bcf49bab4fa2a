// Time span entry: UTC texts against GPS seconds (values from `date -u`),
// the rules of getValidInterval on each side, and the change signal.
#include "outside/vtoqt_quillet/interval_widget.h"

#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

#include "tests/support/gui_test_support.h"

namespace {

constexpr double kGpsEpochUnix = 315964800;  // date -u -d '1980-01-06' +%s

// GPS seconds of the present, from the C library's clock.
double nowGps() { return static_cast<double>(std::time(nullptr)) - kGpsEpochUnix; }

TEST(IntervalWidget, UtcTextsAndGpsSeconds) {
    const struct {
        double gps;
        const char* text;  // date -u -d @$((gps + 315964800)) '+%F %T'
    } cases[] = {
        {0, "1980-01-06 00:00:00"},
        {1, "1980-01-06 00:00:01"},
        {630763200, "2000-01-01 12:00:00"},
        {1481135415, "2026-12-12 18:30:15"},
    };
    IntervalWidget widget(24);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        widget.setInterval(c.gps, c.gps + 3600);
        EXPECT_EQ(widget.startEdit()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(widget.getIntervalStart(), c.gps);
        EXPECT_EQ(widget.getIntervalEnd(), c.gps + 3600);
    }
}

TEST(IntervalWidget, TypedTextGivesGpsSecondsAndSignals) {
    IntervalWidget widget(24);
    widget.setInterval(0, 60);
    QSignalSpy changed(&widget, &IntervalWidget::intervalChanged);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, kel::test::kGuiWaitMs));
    QLineEdit* line = widget.startEdit()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    widget.startEdit()->setFocus();
    // Typed from the year on, section by section.
    widget.startEdit()->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(widget.startEdit(), "20261212183015");  // each full section moves on
    QTest::keyClick(widget.startEdit(), Qt::Key_Return);
    EXPECT_EQ(widget.startEdit()->text(), "2026-12-12 18:30:15");
    EXPECT_EQ(widget.getIntervalStart(), 1481135415.0);
    EXPECT_GE(changed.count(), 1);
    // setInterval changes the edits silently.
    changed.clear();
    widget.setInterval(100, 200);
    EXPECT_EQ(changed.count(), 0);
}

TEST(IntervalWidget, MillisecondsGivenAreKept) {
    IntervalWidget widget(24);
    widget.setInterval(1481135415.25, 1481139015.5);
    EXPECT_EQ(widget.startEdit()->text(), "2026-12-12 18:30:15");
    EXPECT_EQ(widget.getIntervalStart(), 1481135415.25);
    EXPECT_EQ(widget.getIntervalEnd(), 1481139015.5);
}

TEST(IntervalWidget, NoTimeBeforeTheGpsEpoch) {
    IntervalWidget widget(24);
    widget.setInterval(-3600, 10);
    EXPECT_EQ(widget.getIntervalStart(), 0.0);
    EXPECT_EQ(widget.getIntervalEnd(), 10.0);
}

TEST(IntervalWidget, ValidIntervalRulesOnEachSide) {
    const double now = nowGps();
    const double past = 1481135415;  // 2026-12-12 18:30:15
    const struct {
        const char* name;
        int hours;
        bool futureAllowed;
        double begin, end;
        bool valid;
    } cases[] = {
        {"begin equal to end", 24, true, past, past, false},
        {"begin after end", 24, true, past + 1, past, false},
        {"begin one second before end", 24, true, past, past + 1, true},
        {"span of exactly the hours", 24, true, past, past + 24 * 3600, true},
        {"span one second longer", 24, true, past, past + 24 * 3600 + 1, false},
        {"span of 1 hour", 1, true, past, past + 3600, true},
        {"span of 1 hour and 1 second", 1, true, past, past + 3601, false},
        {"end in the past, future not allowed", 24, false, now - 7200, now - 60, true},
        {"end in the future, future not allowed", 24, false, now - 3600, now + 3600, false},
        {"end in the future, future allowed", 24, true, now - 3600, now + 3600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalWidget widget(c.hours);
        widget.setFutureAllowed(c.futureAllowed);
        widget.setInterval(c.begin, c.end);
        EXPECT_EQ(widget.getValidInterval(), c.valid);
        EXPECT_EQ(widget.problemText().isEmpty(), c.valid) << widget.problemText().toStdString();
    }
}

TEST(IntervalWidget, ProblemLabelFollowsTheRuleThatFails) {
    IntervalWidget widget(24);
    widget.setInterval(1000, 100);
    widget.show();
    const QImage shot = kel::test::saveScreenshot(&widget, "interval_widget_invalid");
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(widget.problemText().contains("after")) << widget.problemText().toStdString();
    widget.setInterval(100, 1000);
    EXPECT_TRUE(widget.problemText().isEmpty());
    widget.setFutureAllowed(false);
    widget.setInterval(nowGps(), nowGps() + 7200);
    EXPECT_TRUE(widget.problemText().contains("future")) << widget.problemText().toStdString();
}

}  // namespace
