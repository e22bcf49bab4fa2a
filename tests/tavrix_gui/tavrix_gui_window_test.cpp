// Main window in process: title and menus, the error operations, the slots
// that follow the input file's position and interval, the station texts and
// the GPS-seconds conversion.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "outside/geod_quillet/geod_point.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/interval_widget.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix_gui/base_station_map.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/station_model.h"
#include "tavrix_gui/tavrix_gui.h"
#include "tests/support/gui_test_support.h"
#include "tests/support/x11_desktop.h"
#include "tests/tavrix_gui/base_station_map_access.h"
#include "tests/tavrix_gui/map_test_helpers.h"
#include "tests/tavrix_gui/station_db_fixture.h"

// Tests the main window inside the test process and, at the end, the real program on an X display.
// This access class forwards straight to members of the window, so a test can set input-file
// values, call a slot and read the widget it changed without any user input. The fixtures prepare
// the environment, settings paths and external programs before they construct the window, because
// its start-up already uses them. The display tests locate texts in the window of this process and
// look for their pixels in screenshots, which for the real program are taken from the screen.
class TavrixGuiTestAccess {
public:
    // Writes the values as if an input file had been read, but tells no one: the reset button
    // changes when locationChangedSlot runs afterwards.
    static void setInputFilePosition(TavrixGui& w, double x, double y, double z) {
        w.inputFileX = x;
        w.inputFileY = y;
        w.inputFileZ = z;
    }
    static void setInputFileInterval(TavrixGui& w, double begin, double end) {
        w.inputFileBegin = begin;
        w.inputFileEnd = end;
    }
    static QString stationText(TavrixGui& w, int row) { return w.stationText(row); }
    // A static method of the window class, so the time zone test needs no window and no fixture.
    static double toGpsSeconds(const QDateTime& dt) { return TavrixGui::toGpsSeconds(dt); }
    static bool reportEngineError(TavrixGui& w, kel_error_t e) { return w.reportEngineError(e); }
    static bool recordStartupError(TavrixGui& w, kel_error_t e) { return w.recordStartupError(e, false); }
    static void setOutputLogStatus(TavrixGui& w, bool ok) { w.setOutputLogStatus(ok); }
    static void copyQbnPos(TavrixGui& w) { w.copyQbnPos(); }
    static void copyQbnInterval(TavrixGui& w) { w.copyQbnInterval(); }
    static void locationChangedSlot(TavrixGui& w) { w.locationChangedSlot(); }
    static void intervalChangedSlot(TavrixGui& w) { w.intervalChangedSlot(); }
    static StationModel* model(TavrixGui& w) { return w.stationModel; }
    static LogTextEdit* outputLog(TavrixGui& w) { return w.outputLog; }
    static KelTaskBarProgress* taskBar(TavrixGui& w) { return w.taskBarProgress; }
    static CoordInputWidget* positionInput(TavrixGui& w) { return w.positionInput; }
    static IntervalWidget* intervalInput(TavrixGui& w) { return w.intervalInput; }
    static BaseStationMap* map(TavrixGui& w) { return w.stationMap; }
};

namespace {

using Access = TavrixGuiTestAccess;

// Fixture with a window of its own per test and a station database served from the test's home
// folder.
class TavrixGuiWindowTest : public kel::test::GuiTest {
protected:
    void SetUp() override {
        // Proxy variables from the caller's shell could divert the requests that the tests make.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                 "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        const std::string db = env_.home() + "/stationdb";
        setenv("TAVRIX_ALT_DB_LOCATION", db.c_str(), 1);
        const std::string url = kel::test::serveStationDatabase(env_.home() + "/served");
        // An assertion that fails here skips the test body, but TearDown still runs; it copes with
        // a window that was not made, as resetting an empty pointer does nothing.
        ASSERT_FALSE(url.empty());
        setenv("TAVRIX_URL", url.c_str(), 1);
        KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, GUI_VERSION, GUI_BUILD_LABEL,
                                         "Graphical Interface");
        settingsGlobalFile = settingsPath + "tavrixgui.conf";
        eventLogFile = settingsPath + PROGRAM_NAME + ".log";
        extProgs = new ExternalPrograms(PROGRAM_TAVRIX_GUI, nullptr);
        // The order of these calls is the order in which TitleAndMenus expects the Tools entries.
        // PROGRAM_NONE adds no entry with a text there.
        extProgs->addAvailableProgram(PROGRAM_NONE);
        extProgs->addAvailableProgram(PROGRAM_SETTINGS_MANAGER);
        extProgs->addAvailableProgram(PROGRAM_QUILLET);
        window = std::make_unique<TavrixGui>();
    }
    void TearDown() override {
        // The window goes before the clean-up of the externals it was constructed with.
        window.reset();
        KELCommon::cleanupExternalsAtExit();
        unsetenv("TAVRIX_ALT_DB_LOCATION");
        unsetenv("TAVRIX_URL");
    }

    // Compares the full title including the "&" of the shortcut letter, so "File" would not find
    // "&File". Gives null if no menu has the title.
    QMenu* menu(const QString& title) {
        for (QAction* a : window->menuBar()->actions())
            if (a->text() == title) return a->menu();
        return nullptr;
    }

    std::unique_ptr<TavrixGui> window;
};

TEST_F(TavrixGuiWindowTest, TitleAndMenus) {
    EXPECT_EQ(window->windowTitle(), "tavrix_gui");
    // An empty text means that the entry's text is not checked, as for the second Help entry; its
    // shortcut is still compared.
    struct Entry {
        QString text, shortcut;
    };
    const struct {
        QString menu;
        std::vector<Entry> entries;
    } menus[] = {
        {"&File", {{"&Preferences", "Ctrl+P"}, {"&Display Diagnostic Report...", ""}, {"E&xit", "Ctrl+W"}}},
        {"&Tools", {{"quilletsettingsmanager", ""}, {"quillet", ""}}},
        {"&Help", {{"&Event Viewer", "Ctrl+E"}, {"", ""}, {"&About tavrix_gui", ""}}},
    };
    ASSERT_EQ(window->menuBar()->actions().size(), 3);
    for (const auto& m : menus) {
        QMenu* found = menu(m.menu);
        ASSERT_NE(found, nullptr) << m.menu.toStdString();
        std::vector<QAction*> actions;
        // Separators are actions too and would shift the positions against the expected entries.
        for (QAction* a : found->actions())
            if (!a->isSeparator()) actions.push_back(a);
        // Equal sizes are required before the loop below uses one index for both lists.
        ASSERT_EQ(actions.size(), m.entries.size()) << m.menu.toStdString();
        for (size_t i = 0; i < actions.size(); ++i) {
            if (!m.entries[i].text.isEmpty()) {
                // Looks for the expected words inside the text, so an entry may carry more than
                // the table names.
                EXPECT_TRUE(actions[i]->text().contains(m.entries[i].text))
                    << actions[i]->text().toStdString();
            }
            EXPECT_EQ(actions[i]->shortcut().toString(), m.entries[i].shortcut)
                << actions[i]->text().toStdString();
        }
    }
    // No input file has been read yet, so there is no position or interval to go back to.
    EXPECT_FALSE(window->findChild<QPushButton*>("resetPositionButton")->isEnabled());
    EXPECT_FALSE(window->findChild<QPushButton*>("resetIntervalButton")->isEnabled());
    EXPECT_EQ(window->findChild<QPushButton*>("startCancelButton")->text(), "Process");
}

TEST_F(TavrixGuiWindowTest, StationTextOfModelRows) {
    // All fields start as zero or null, and three are then filled. The casts are needed because
    // the structure has plain char pointers while literals are constant.
    tavrix_station_t s{};
    s.name = const_cast<char*>("CEDA");
    s.provider = const_cast<char*>("DEMO");
    s.receiverType = const_cast<char*>("");
    Access::model(*window)->setStations(&s, 1);
    // With one station, row 0 is the one valid row; the rows just below and above it give an empty
    // text instead of reading outside the model.
    EXPECT_EQ(Access::stationText(*window, -1), "");
    EXPECT_EQ(Access::stationText(*window, 1), "");
    EXPECT_EQ(Access::stationText(*window, 0), "DEMO:CEDA");
}

TEST_F(TavrixGuiWindowTest, PositionFromInputFileCopiedAndMapCentred) {
    auto* button = window->findChild<QPushButton*>("resetPositionButton");
    // Without input-file values only the checks run.
    Access::copyQbnPos(*window);
    EXPECT_FALSE(button->isEnabled());
    // The call above had nothing to copy, so the position input still holds no valid point.
    EXPECT_FALSE(Access::positionInput(*window)->getCoord()->isValidPoint());

    Access::setInputFilePosition(*window, -1882182.8402, -4464343.6597, 4136557.1040);
    // Setting the values does not touch the button; this slot compares the page with them and
    // enables it because they differ.
    Access::locationChangedSlot(*window);
    EXPECT_TRUE(button->isEnabled());
    Access::copyQbnPos(*window);
    EXPECT_FALSE(button->isEnabled());
    const KELTriplet xyz = Access::positionInput(*window)->getCoord()->getCoord(GeodPoint::kFrameXyz);
    // A tolerance of a micrometre leaves room for rounding in coordinate conversions.
    EXPECT_NEAR(xyz[0], -1882182.8402, 1e-6);
    EXPECT_NEAR(xyz[1], -4464343.6597, 1e-6);
    EXPECT_NEAR(xyz[2], 4136557.1040, 1e-6);
    // Geodetic latitude and longitude on WGS84 (python3 iteration).
    EXPECT_NEAR(BaseStationMapTestAccess::latitude(*Access::map(*window)), 40.680721533, 1e-8);
    EXPECT_NEAR(BaseStationMapTestAccess::longitude(*Access::map(*window)), -112.860457615, 1e-8);
}

TEST_F(TavrixGuiWindowTest, IntervalFromInputFileCopied) {
    auto* button = window->findChild<QPushButton*>("resetIntervalButton");
    // Without interval values from a file the slot leaves the button disabled.
    Access::intervalChangedSlot(*window);
    EXPECT_FALSE(button->isEnabled());
    const double begin = 1373459405.0, end = 1373463005.0;  // 2023-07-15 12:30:05 for one hour
    Access::setInputFileInterval(*window, begin, end);
    Access::intervalChangedSlot(*window);
    EXPECT_TRUE(button->isEnabled());
    Access::copyQbnInterval(*window);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalStart(), begin);
    EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalEnd(), end);
}

// Code 0x80 is the general flag with no error bits beside it. Both error functions must answer
// false for it, as they do for 0, and the task bar must show no error.
TEST_F(TavrixGuiWindowTest, GeneralFlagAloneIsSuccess) {
    EXPECT_FALSE(Access::reportEngineError(*window, 0x80));
    EXPECT_FALSE(Access::recordStartupError(*window, 0x80));
    EXPECT_FALSE(Access::reportEngineError(*window, 0));
    EXPECT_EQ(Access::taskBar(*window)->errorCounter(), 0);
}

TEST_F(TavrixGuiWindowTest, OutputLogStatus) {
    LogTextEdit* log = Access::outputLog(*window);
    // The usual text colour is taken first, so that the test can tell whether it comes back after
    // the failure.
    const QColor normal = log->palette().color(QPalette::Text);
    // If the usual colour were red, the checks below could not tell the two states apart.
    ASSERT_NE(normal, QColor(Qt::red));
    Access::setOutputLogStatus(*window, false);
    EXPECT_EQ(log->palette().color(QPalette::Text), QColor(Qt::red));
    // A failure sets the counter to -1, and the next success sets it back to 0.
    EXPECT_EQ(Access::taskBar(*window)->errorCounter(), -1);
    Access::setOutputLogStatus(*window, true);
    EXPECT_EQ(log->palette().color(QPalette::Text), normal);
    EXPECT_EQ(Access::taskBar(*window)->errorCounter(), 0);
}

// Wall-clock seconds since 1980-01-06 00:00 (python3 datetime, naive).
TEST(TavrixGuiGpsSeconds, WallClockInEveryZone) {
    // The second row is one week: 7 * 86400 = 604800. The two dates in 2023 lie 181 days apart,
    // and their values differ by exactly 181 * 86400 = 15638400, so no hour of summer time may
    // slip in.
    const struct {
        QDate date;
        QTime time;
        double seconds;
    } cases[] = {
        {QDate(1980, 1, 6), QTime(0, 0), 0},
        {QDate(1980, 1, 13), QTime(0, 0), 604800},
        {QDate(2023, 7, 15), QTime(12, 30, 5), 1373459405},
        {QDate(2023, 1, 15), QTime(12, 30, 5), 1357821005},
    };
    // In July summer time holds in Berlin, in January in Sydney, so between them both dates are
    // tried with a shifted clock.
    for (const char* tz : {"UTC", "Europe/Berlin", "Australia/Sydney"}) {
        // Lasts for one pass of the loop, so each zone is set afresh.
        kel::test::ScopedTimeZone zone(tz);
        for (const auto& c : cases)
            EXPECT_EQ(Access::toGpsSeconds(QDateTime(c.date, c.time, Qt::LocalTime)), c.seconds)
                << tz << " " << c.date.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace

namespace {

// Start-up failures: a temporary folder whose path is too long makes the SDK
// creation fail, and the finder steps then fail on the empty handles.
class TavrixGuiStartupErrorTest : public kel::test::GuiTest {};

// Constructs the window itself instead of using the fixture above, because the bad temporary
// folder has to be in the environment before start-up.
TEST_F(TavrixGuiStartupErrorTest, FailuresShownTogetherAndLogged) {
    std::string tmp = env_.home();
    while (tmp.size() < 300) tmp += "/" + std::string(50, 't');
    // The loop stops at 300 characters or somewhat more; cutting to exactly 300 makes the length
    // the same whatever the home folder's path is.
    tmp.resize(300);
    setenv("TMP", tmp.c_str(), 1);
    setenv("TAVRIX_ALT_DB_LOCATION", (env_.home() + "/stationdb").c_str(), 1);
    KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, GUI_VERSION, GUI_BUILD_LABEL, "Graphical Interface");
    settingsGlobalFile = settingsPath + "tavrixgui.conf";
    eventLogFile = settingsPath + PROGRAM_NAME + ".log";
    // The folder must exist for the event log to be written into it.
    QDir().mkpath(settingsPath);

    QString title, text;
    int boxes = 0;
    auto window = std::make_unique<TavrixGui>();
    window->show();
    // The answer is arranged before the event loop runs in the wait below, because the box is
    // modal and would otherwise keep the test waiting.
    kel::test::answerModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        ++boxes;
        title = box->windowTitle();
        text = box->text();
        // Closes the box so that its own event loop ends and the test can go on.
        box->accept();
    });
    ASSERT_TRUE(kel::test::waitFor([&] { return boxes > 0; })) << "no box";
    // Three failures are gathered in a single box.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, "Error");
    // SDK creation, then the finder steps on the empty handles.
    const QString invalidPath = QUILLET_SDK_Error_getMessage(0x800B0F9B);
    const QString invalidHandle = QUILLET_SDK_Error_getMessage(0x800B0F9A);
    // Empty messages would make the comparison of the box text meaningless.
    ASSERT_FALSE(invalidPath.isEmpty());
    ASSERT_FALSE(invalidHandle.isEmpty());
    EXPECT_EQ(text, "<html><ul><li>" + invalidPath + "</li><li>" + invalidHandle + "</li><li>" +
                        invalidHandle + "</li></ul></html>");
    EXPECT_EQ(Access::outputLog(*window)->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(Access::taskBar(*window)->errorCounter(), -1);

    // One entry per word with its own text, then the box's entries.
    QStringList logged;
    // section('\t', 1) drops the field before the first tab and keeps the rest, so that leading
    // field is not compared.
    for (const QString& line :
         QString::fromStdString(kel::test::readFile(eventLogFile.toStdString())).split('\n'))
        if (!line.isEmpty()) logged << line.section('\t', 1);
    // The log writes a line break inside a message as a backslash and "n", which keeps each entry
    // on one line.
    auto entry = [](const QString& t) { return "Error\t" + QString(t).replace("\n", "\\n"); };
    // Six entries are expected: the three failures as they happened, then the same three from the
    // box with "Error: " in front.
    EXPECT_EQ(logged, QStringList({entry(invalidPath), entry(invalidHandle), entry(invalidHandle),
                                   entry("Error: " + invalidPath), entry("Error: " + invalidHandle),
                                   entry("Error: " + invalidHandle)}));
    window.reset();
    unsetenv("TAVRIX_ALT_DB_LOCATION");
}

}  // namespace

namespace {

// Text pixels of a screenshot inside a rectangle: those far brighter or
// darker than the rectangle's background (its centre-right edge pixel).
int textPixels(const QImage& shot, const QRect& area, int contrast = 100) {
    // Takes the background from a pixel two left of the right edge at half height, where a
    // left-aligned or centred text does not normally reach. With a background of 240 and a
    // contrast of 100, pixels darker than 140 count as text.
    const int background = qGray(shot.pixel(area.right() - 2, area.center().y()));
    int text = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.rect().contains(x, y) && std::abs(qGray(shot.pixel(x, y)) - background) > contrast)
                ++text;
    return text;
}

// Where the X server shows a viewable top-level window of the process pid
// (_NET_WM_PID, which the toolkit sets) of the given size: its main window,
// not its splash screen. Empty while there is none (or no X server).
QRect shownWindowOf(qint64 pid, const QSize& size) {
    xcb_connection_t* c = kel::test::x11Connection();
    // An empty rectangle is the answer for "not found", so callers can simply ask again.
    if (c == nullptr) return QRect();
    // The atom is looked up once per process and kept. The 11 is the length of the name, and a
    // failed reply leaves XCB_ATOM_NONE, which matches no window.
    static const xcb_atom_t pidAtom = [c] {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }();
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, kel::test::x11Root()), nullptr);
    if (tree == nullptr) return QRect();
    QRect found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found.isEmpty(); ++i) {
        // Asks for a single 32-bit item, so a valid answer is exactly 4 bytes long; a window
        // without the property gives length 0 and is passed over.
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ofThePid =
            property != nullptr && xcb_get_property_value_length(property) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) == std::uint32_t(pid);
        // Replies from xcb belong to the caller. The comparison above is finished by now, so the
        // memory can go before the loop moves on.
        std::free(property);
        if (!ofThePid || !kel::test::x11Viewable(children[i])) continue;
        const QRect client = kel::test::x11Placement(children[i]).client;
        // The size tells the main window from other windows of the same process.
        if (client.size() == size) found = client;
    }
    // The list of children lies inside this reply, so it is released after the loop.
    std::free(tree);
    return found;
}

// Where the start page shows its texts, in window coordinates: the five page
// titles right of their icons, and the face of the "Process" button.
struct StartPageTexts {
    // titles and titleRects run in parallel: the same index means the same page.
    QStringList titles;
    QList<QRect> titleRects;
    QString buttonText;
    QRect buttonFace;
};

StartPageTexts startPageTexts(QWidget* window) {
    StartPageTexts t;
    auto* selector = window->findChild<SlidingStackedSelectorWidget*>("pageSelector");
    // Without a selector the result stays empty, which the callers notice when they compare the
    // titles.
    if (selector == nullptr) return t;
    QListWidget* list = selector->selector();
    for (int i = 0; i < list->count(); ++i) {
        t.titles << list->item(i)->text();
        const QRect r = list->visualItemRect(list->item(i));
        // The icon's width plus 8 pixels of margin is left out, so that the icon's own pixels are
        // not counted as text. A 32 pixel icon gives 40.
        const int textLeft = list->iconSize().width() + 8;
        // Item rectangles are relative to the list's viewport; the screenshots need them relative
        // to the window.
        t.titleRects << QRect(list->viewport()->mapTo(window, r.topLeft() + QPoint(textLeft, 0)),
                              QSize(r.width() - textLeft, r.height()));
    }
    auto* button = window->findChild<QPushButton*>("startCancelButton");
    if (button != nullptr) {
        t.buttonText = button->text();
        // Four pixels are taken off on each side to keep the button's frame out of the count.
        t.buttonFace = QRect(button->mapTo(window, QPoint(0, 0)), button->size()).adjusted(4, 4, -4, -4);
    }
    return t;
}

// The order is that of the pages, so index 3, which the map test selects, is "Station".
const QStringList kPageTitles = {"Files", "Location", "Time", "Station", "Result"};

using TavrixGuiShownX11 = TavrixGuiWindowTest;

// The Station page on a display: the map of the program's own repository
// centred on the input file's position, with the offline outline. The connect
// check runs this test under strace.
TEST_F(TavrixGuiShownX11, StationPageShowsMap) {
    Access::setInputFilePosition(*window, -1882182.8402, -4464343.6597, 4136557.1040);  // CEDA
    Access::copyQbnPos(*window);
    window->resize(900, 650);
    window->show();
    auto* selector = window->findChild<SlidingStackedSelectorWidget*>("pageSelector");
    ASSERT_NE(selector, nullptr);
    selector->setCurrentIndex(3);
    // Changing the page takes time, so the test waits until the map is really on the screen.
    ASSERT_TRUE(kel::test::waitFor([&] { return kel::test::isShown(Access::map(*window)); }));
    QQuickView* view = nullptr;
    // The view appears and loads by degrees; its status and root object are awaited before its
    // items are searched.
    ASSERT_TRUE(kel::test::waitFor([&] {
        view = BaseStationMapTestAccess::view(*Access::map(*window));
        return view != nullptr && view->status() == QQuickView::Ready && view->rootObject() != nullptr;
    }));
    // The program's own repository: the outline's polylines are there.
    std::function<int(QQuickItem*)> outlines = [&](QQuickItem* item) {
        // Counts this item and then its children recursively. std::function is needed because a
        // plain lambda cannot call itself by name.
        int n = item->objectName() == "outline" ? 1 : 0;
        for (QQuickItem* child : item->childItems()) n += outlines(child);
        return n;
    };
    // The result is not used: the two checks that follow repeat the conditions, so a failure shows
    // which one was not met.
    kel::test::waitFor([&] { return outlines(view->contentItem()) > 1000 && kel::test::grabbable(view); });
    EXPECT_GT(outlines(view->contentItem()), 1000);
    ASSERT_TRUE(kel::test::grabbable(view));
    const QImage shot = view->grabWindow();
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../screenshots");
    shot.save(QCoreApplication::applicationDirPath() + "/../screenshots/tavrix_gui_station_page.png");
    selector->setCurrentIndex(0);
    // Leaves time for the change of page and for a box that it might bring up.
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TavrixGuiShownX11, SelectorAndProcessButtonShow) {
    window->resize(900, 650);
    window->show();
    ASSERT_TRUE(kel::test::waitFor([&] { return kel::test::isShown(window.get()); }));
    // Being shown is not enough for a screenshot; the window also has to have settled.
    ASSERT_TRUE(kel::test::waitForSettledWindow(window.get()));
    const QImage shot = kel::test::saveScreenshot(window.get(), "tavrix_gui_start");
    const StartPageTexts texts = startPageTexts(window.get());
    // Stops on a wrong or empty list before the loop uses the index on the rectangles.
    ASSERT_EQ(texts.titles, kPageTitles);
    for (int i = 0; i < texts.titles.size(); ++i)
        EXPECT_GT(textPixels(shot, texts.titleRects[i]), 10) << texts.titles[i].toStdString();
    EXPECT_EQ(texts.buttonText, "Process");
    EXPECT_GT(textPixels(shot, texts.buttonFace), 10);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no box at a sound start
}

// The real program on the display, in a user folder of its own: its window
// shows the selector's titles and "Process" like the
// window of this process, no box covers it, and SIGTERM ends it with 0.
TEST_F(TavrixGuiShownX11, ProgramStartsShowsSelectorAndEndsOnSigterm) {
    // This process's window of the same size gives where the texts are; it
    // is hidden again before the program shows.
    window->move(0, 0);
    window->resize(900, 650);
    window->show();
    ASSERT_TRUE(kel::test::waitFor([&] { return kel::test::isShown(window.get()); }));
    ASSERT_TRUE(kel::test::waitForSettledWindow(window.get()));
    // Serves twice: its size picks out the program's window, and its pixels are compared with the
    // program's at the end.
    const QImage reference = window->grab().toImage();
    const StartPageTexts texts = startPageTexts(window.get());
    ASSERT_EQ(texts.titles, kPageTitles);
    ASSERT_EQ(texts.buttonText, "Process");
    // Saved while the window is still shown in the wanted place and size.
    const QByteArray geometry = window->saveGeometry();
    window->hide();
    // The screen is grabbed later, so this window must be gone from the X server before the
    // program's window appears.
    ASSERT_TRUE(kel::test::waitFor([&] { return !kel::test::x11Viewable(unsigned(window->winId())); }));

    // The program restores its stored geometry over -qwindowgeometry: it gets
    // this window's. (tavrix_gui_process_test shows that a start creates
    // ".vantoria".)
    const QString childHome = home() + "/child";
    ASSERT_TRUE(QDir().mkpath(childHome + "/tmp"));
    {
        // Written in a block of its own, so the settings object is gone before the program reads
        // the file.
        QSettings conf(childHome + "/.vantoria/tavrixgui.conf", QSettings::IniFormat);
        conf.beginGroup("Geometry");
        conf.setValue("geometry", geometry);
        conf.endGroup();
        conf.setValue("Preferences/confirmOnQuit", false);  // SIGTERM closes without a question
        conf.sync();
        ASSERT_EQ(conf.status(), QSettings::NoError);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", childHome);
    env.insert("USERPROFILE", childHome);
    env.insert("TMP", childHome + "/tmp");
    QDir().mkpath(childHome + "/stationdb");  // the start lists stations
    env.insert("TAVRIX_ALT_DB_LOCATION", childHome + "/stationdb");
    env.insert("TAVRIX_URL",
               QString::fromStdString(kel::test::serveStationDatabase(childHome.toStdString() + "/served")));
    // Trace settings from the caller's shell are kept from the program.
    for (const char* name : {"KEL_TRACELEVEL", "KEL_TRACEINFO", "KEL_MODULES", "KEL_SUBMODULES"})
        env.remove(name);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(KEL_TAVRIX_GUI_PROGRAM, {"-qwindowgeometry", "900x650+0+0"});
    ASSERT_TRUE(program.waitForStarted());
    // The window may sit a little off the stored place: it is grabbed where
    // the X server shows it. With no output file the start-up check disables
    // the button, so its text is fainter.
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    // Gives false until the window is found and its button has text. The contrast is lowered from
    // 100 to 40 because the text of a disabled button is fainter.
    const auto grab = [&] {
        const QRect shown = shownWindowOf(program.processId(), reference.size());
        if (shown.isEmpty()) return false;
        shot = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
        return textPixels(shot, texts.buttonFace, 40) > 10;
    };
    const bool painted = kel::test::waitFor(grab);
    QTest::qWait(1500);  // the start-up check has run; a box would show now
    // Takes a fresh picture after the pause; if the window is not found now, the earlier one stays
    // in shot.
    grab();
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../screenshots");
    shot.save(QCoreApplication::applicationDirPath() + "/../screenshots/tavrix_gui_program_start.png");
    // Must hold before the signal is sent: processId is 0 once the process has ended, and kill
    // with 0 would signal the test's own process group.
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool finished = program.waitForFinished(kel::test::kGuiWaitMs);
    // A program that ignores the signal is ended by force; the results are checked after this, so
    // a failure leaves no process behind.
    if (!finished) program.kill();
    EXPECT_TRUE(painted);
    EXPECT_TRUE(finished);
    // The program has to handle the signal and leave by itself, as a process ended by an unhandled
    // signal is reported as crashed.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Every box records its words in the event log: there are none.
    const QString events =
        QString::fromStdString(kel::test::readFile((childHome + "/.vantoria/tavrix_gui.log").toStdString()));
    EXPECT_FALSE(events.contains("\tError\t") || events.contains("\tWarning\t")) << events.toStdString();

    for (int i = 0; i < texts.titles.size(); ++i)
        EXPECT_GT(textPixels(shot, texts.titleRects[i]), 10) << texts.titles[i].toStdString();
    EXPECT_GT(textPixels(shot, texts.buttonFace, 40), 10);
    // No box: the program's window looks like this one nearly everywhere.
    ASSERT_EQ(reference.size(), shot.size());
    // Counts pixels whose grey value is more than 40 away from the reference, which lets small
    // differences in drawing pass.
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (std::abs(qGray(shot.pixel(x, y)) - qGray(reference.pixel(x, y))) > 40) ++differing;
    // Up to a fiftieth of the pixels may differ. At 900 by 650 these are 585000 / 50 = 11700, room
    // for the fainter button text but little for a box.
    EXPECT_LT(differing, shot.width() * shot.height() / 50) << differing;
}

}  // namespace
