// Event viewer: the log's entries oldest first (rotated files included),
// entries added from a worker thread while it is open, lines that are not
// entries, rotation while open, its settings, and where it first opens.
#include "outside/vtoqt_quillet/event_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <thread>

#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/gui_test_support.h"

namespace {

// KELCommon::addEvent writes to the global eventLogFile, while an EventWindow reads the path given
// to its constructor. Passing the same path to both joins writer and viewer through the file
// alone. entries() gives the parsed log and view() the rows drawn from it.
class EventViewer : public kel::test::GuiTest {
protected:
    void SetUp() override {
        QDir().mkpath(home() + "/.vantoria");
        eventLogFile = home() + "/.vantoria/tavrix_gui.log";
    }
    // The name is global and would outlive the test, so it is cleared to keep later events out of
    // this log.
    void TearDown() override { eventLogFile.clear(); }
    static QStringList texts(const EventWindow& window) {
        QStringList out;
        for (const EventWindow::Entry& e : window.entries()) out << e.text;
        return out;
    }
    // Text of a row of the view, its three columns joined by " | ".
    static QString row(const EventWindow& window, int index) {
        // topLevelItem gives null for an index out of range; row then returns an empty string,
        // which fails a comparison instead of crashing.
        const QTreeWidgetItem* item = window.view()->topLevelItem(index);
        return item ? item->text(0) + " | " + item->text(1) + " | " + item->text(2) : QString();
    }
};

TEST_F(EventViewer, ListsTheLogOldestFirstWithRotatedFiles) {
    // log.1 holds the older entries, the log the newer ones; written as the
    // log's format says (time, tab, severity, tab, escaped text).
    ASSERT_TRUE(kel::test::writeFile(env_.home() + "/.vantoria/tavrix_gui.log.1",
                                     "2026-12-10T08:00:00.125Z\tInfo\tstarted\n"
                                     "2026-12-10T08:00:01.000Z\tWarning\tline 1\\nline 2\\ttab \\\\ end\n"));
    // Besides two regular entries, the log holds a line without the format, a severity that has no
    // name, and a last line that lacks its line feed.
    ASSERT_TRUE(kel::test::writeFile(env_.home() + "/.vantoria/tavrix_gui.log",
                                     "2026-12-11T09:30:00.000Z\tError\tdownload failed\n"
                                     "not an entry\n"
                                     "2026-12-11T09:31:00.000Z\t7\tseverity seven\n"
                                     "2026-12-11T09:32:00.000Z\tInfo\tunfinished line without line feed"));
    // 512000 and 3 match the file size and the number of files that the event log test checks for
    // rotation.
    EventWindow window(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    // The rotated file comes first, and the escapes are turned back into line feed, tab and a
    // single backslash. The unterminated last line is not listed, while the line without the
    // format is.
    ASSERT_EQ(texts(window), (QStringList{"started", "line 1\nline 2\ttab \\ end", "download failed",
                                          "not an entry", "severity seven"}));
    const QList<EventWindow::Entry> entries = window.entries();
    EXPECT_EQ(entries[0].time, QDateTime(QDate(2026, 12, 10), QTime(8, 0, 0, 125), Qt::UTC));
    EXPECT_EQ(entries[1].severity, EVENT_WARNING);
    EXPECT_EQ(entries[2].severity, EVENT_ERROR);
    // A line that is not an entry keeps its whole text but gets an invalid time, so its first two
    // columns stay empty in the view.
    EXPECT_FALSE(entries[3].time.isValid());
    EXPECT_EQ(entries[4].severity, 7);
    EXPECT_EQ(window.view()->topLevelItemCount(), 5);
    EXPECT_EQ(row(window, 0), "2026-12-10 08:00:00.125 | Info | started");
    EXPECT_EQ(row(window, 2), "2026-12-11 09:30:00.000 | Error | download failed");
    EXPECT_EQ(row(window, 3), " |  | not an entry");
    EXPECT_EQ(row(window, 4), "2026-12-11 09:31:00.000 | 7 | severity seven");
}

// Adds events while the window is open, first from another thread and then from this one, and
// follows them into entries, view and drawn pixels.
TEST_F(EventViewer, EventOfAWorkerThreadIsTheNewestEntry) {
    KELCommon::addEvent(EVENT_INFO, "before the window", false);
    EventWindow window(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    window.show();
    ASSERT_EQ(texts(window), QStringList{"before the window"});
    // The log keeps milliseconds only, so the bracket around the event is widened by one on each
    // side.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    std::thread worker([] { KELCommon::addEvent(EVENT_ERROR, "Station list download failed", false); });
    worker.join();
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    // The window takes up new lines some time after they are written, so the test waits for the
    // count instead of reading at once.
    ASSERT_TRUE(kel::test::waitFor([&] { return window.entries().size() == 2; }));
    const EventWindow::Entry newest = window.entries().last();
    EXPECT_EQ(newest.text, "Station list download failed");
    EXPECT_EQ(newest.severity, EVENT_ERROR);
    EXPECT_GE(newest.time, before);
    EXPECT_LE(newest.time, after);
    ASSERT_EQ(window.view()->topLevelItemCount(), 2);
    const QTreeWidgetItem* item = window.view()->topLevelItem(1);
    // The column shows the entry's own time as stored, which is UTC, without converting it to
    // local time.
    EXPECT_EQ(item->text(0), newest.time.toString("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_EQ(item->text(1), "Error");
    EXPECT_EQ(item->text(2), "Station list download failed");
    KELCommon::addEvent(EVENT_WARNING, "Proxy not reachable", false);
    ASSERT_TRUE(kel::test::waitFor([&] { return window.entries().size() == 3; }));
    EXPECT_EQ(window.entries().last().severity, EVENT_WARNING);
    const QImage shot = kel::test::saveScreenshot(&window, "event_window");
    EXPECT_FALSE(shot.isNull());
    // Errors are drawn in red.
    const QRect errorRow = window.view()->visualItemRect(window.view()->topLevelItem(1));
    bool red = false;
    // Glyph strokes cover few pixels at places that depend on the font, so the row is searched
    // until one clearly red pixel turns up. The thresholds leave room for smoothed edges.
    for (int x = errorRow.left(); x < errorRow.right() && !red; ++x)
        for (int y = errorRow.top(); y <= errorRow.bottom() && !red; ++y) {
            const QColor c = kel::test::colourAt(shot, &window, window.view()->viewport(), QPoint(x, y));
            red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(red);
}

// Writes 600 numbered events past the size limit while the window follows. The entries must
// continue over the change of file, with none lost at the border and none read twice.
TEST_F(EventViewer, FollowsTheLogThroughARotation) {
    EventWindow window(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    const QString text(990, QLatin1Char('x'));  // lines of about 1,024 bytes: a rotation after 500
    for (int i = 0; i < 600; ++i) {
        KELCommon::addEvent(EVENT_INFO, QStringLiteral("%1 %2").arg(i, 3).arg(text), false);
        // Lets the window read the first 250 entries before the rest is written without a pause.
        // The rotation then happens with part of the old file still unread, and the window has to
        // find that part under its new name.
        if (i == 249) {
            ASSERT_TRUE(kel::test::waitFor([&] { return window.entries().size() == 250; }));
        }
    }
    // Makes sure that a rotation took place; otherwise the test would pass without exercising it.
    ASSERT_TRUE(QFile::exists(eventLogFile + ".1"));
    ASSERT_TRUE(kel::test::waitFor(
        [&] { return !window.entries().isEmpty() && window.entries().last().text.startsWith("599 "); }));
    // The condition is never true, so this waits the full 100 ms and gives a second reading of the
    // same lines time to show up in the count.
    kel::test::waitFor([] { return false; }, 100);
    // Every event once, in order.
    const QList<EventWindow::Entry> entries = window.entries();
    ASSERT_EQ(entries.size(), 600);
    for (int i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(entries[i].text.startsWith(QStringLiteral("%1 ").arg(i, 3))) << i;
}

// Writes the geometry from one window and reads it into another. The settings must stay in a group
// of their own, because the file name is that of the program's settings.
TEST_F(EventViewer, SettingsKeepTheGeometry) {
    const QString ini = home() + "/.vantoria/tavrix_gui.conf";
    {
        EventWindow window(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
        window.resize(530, 310);
        window.show();
        window.writeSettings(ini);
    }
    // Opened independently of the window to see what was really stored.
    QSettings settings(ini, QSettings::IniFormat);
    EXPECT_EQ(settings.childGroups(), QStringList{"EventWindow"});
    EventWindow restored(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    restored.readSettings(ini);
    EXPECT_EQ(restored.size(), QSize(530, 310));
    // No stored settings: the window keeps its own size.
    EventWindow fresh(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    const QSize size = fresh.size();
    // Reading from a file that does not exist must leave the window as it was.
    fresh.readSettings(home() + "/none.conf");
    EXPECT_EQ(fresh.size(), size);
}

TEST_F(EventViewer, GeometryStoredPartlyOffTheScreenComesBackOnIt) {
    const QString ini = home() + "/.vantoria/tavrix_gui.conf";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On an 800 x 600 screen this rectangle would end at 1220 across and 800 down, past the right
    // and the lower edge.
    const QRect stored(area.x() + 500, area.y() + 400, 720, 400);
    // Guards the precondition: on a larger screen the rectangle would fit and the test would show
    // nothing.
    ASSERT_FALSE(area.contains(stored));  // the offscreen screen is 800 x 600
    {
        EventWindow window(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
        window.show();
        window.setGeometry(stored);
        // Confirms that the window really stood partly off the screen when its geometry was
        // written.
        ASSERT_EQ(window.geometry(), stored);
        window.writeSettings(ini);
    }
    EventWindow restored(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    restored.readSettings(ini);
    restored.show();
    // Compares the frame and not just the client area, so a title bar must be on the screen as
    // well.
    EXPECT_TRUE(area.contains(restored.frameGeometry()))
        << "frame " << ::testing::PrintToString(restored.frameGeometry()) << ", screen "
        << ::testing::PrintToString(area);
    EXPECT_EQ(restored.size(), QSize(720, 400));  // the screen holds it: moved, not cut
}

// The viewer's first show without a stored geometry centres its frame on
// the main window's, the one named or its parent's window, moved in as far
// as the screen needs; a later show keeps where the user put it, and a
// stored geometry wins.
TEST_F(EventViewer, FirstShowCentresTheViewerOverTheMainWindow) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(area.x() + 60, area.y() + 50, 500, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kel::test::kGuiWaitMs));
    // Distance between the two frame centres; (0, 0) means centred. Frames are compared because
    // the decoration shifts the centre of the client area.
    const auto offCentre = [&main](const QWidget& viewer) {
        return viewer.frameGeometry().center() - main.frameGeometry().center();
    };
    {
        EventWindow named(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
        named.resize(300, 200);
        named.setMainWindow(&main);
        named.show();
        EXPECT_EQ(offCentre(named), QPoint(0, 0));
        const QPoint moved = area.topLeft() + QPoint(20, 30);
        named.move(moved);
        // Hiding and showing again makes a second show, where centring once more would undo the
        // user's move.
        named.hide();
        named.show();
        EXPECT_EQ(named.pos(), moved);
    }
    {
        // No main window is named here, so the parent's window serves as the one to centre on.
        EventWindow child(eventLogFile, 512000, 3, false, &main, Qt::Window);
        child.resize(300, 200);
        child.show();
        EXPECT_EQ(offCentre(child), QPoint(0, 0));
    }
    {
        EventWindow wide(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
        // The main window's centre is about 310 from the left edge of the screen and half of 720
        // is 360, so exact centring would start near -50. The viewer moves right until it fits.
        // Its height of 300 fits around the centre, so the vertical position stays.
        wide.resize(720, 300);
        wide.setMainWindow(&main);
        wide.show();
        EXPECT_TRUE(area.contains(wide.frameGeometry())) << ::testing::PrintToString(wide.frameGeometry());
        EXPECT_EQ(wide.frameGeometry().center().y(), main.frameGeometry().center().y());
    }
    const QString ini = home() + "/.vantoria/tavrix_gui.conf";
    // Its centre is well away from the main window's, so a viewer that was centred after all could
    // not pass by chance.
    const QRect stored(area.x() + 10, area.y() + 20, 300, 200);
    {
        EventWindow window(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
        window.show();
        window.setGeometry(stored);
        window.writeSettings(ini);
    }
    EventWindow restored(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
    restored.readSettings(ini);
    // Set after the settings are read and before the first show, so both sources of a position are
    // present and the stored one has to win.
    restored.setMainWindow(&main);
    restored.show();
    EXPECT_EQ(restored.geometry(), stored);
}

TEST_F(EventViewer, WithoutALogTheWindowIsEmpty) {
    // With no name the event below is written nowhere, and the window's own path leads to a file
    // that does not exist.
    eventLogFile.clear();
    EventWindow window(home() + "/.vantoria/missing.log", 512000, 3, false, nullptr, Qt::Window);
    EXPECT_TRUE(window.entries().isEmpty());
    KELCommon::addEvent(EVENT_ERROR, "not logged", false);
    // Gives the window 50 ms to pick something up, so that an entry arriving late would still be
    // noticed.
    kel::test::waitFor([] { return false; }, 50);
    EXPECT_TRUE(window.entries().isEmpty());
}

}  // namespace
