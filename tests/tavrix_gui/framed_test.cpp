// tavrix_gui on a desktop whose window manager frames its windows and whose
// panel reserves the bottom strip (scripts/with_window_manager.sh, 1024 x
// 768): the main window with a geometry stored larger than the screen (its
// first frame, followed from its creation, the one it settles at), the
// Preferences dialog, the Diagnostic Report and the Event Viewer stored
// partly off the screen open with their frames and buttons inside the
// manager's work area; a window the user then moves or resizes stays as
// the user left it, each time; without a stored geometry the Event Viewer
// opens centred over the main window; Ctrl+E on the keyboard opens it
// while a text field has the focus. Started as a user starts it, the
// program opens centred without settings, where its first frame was.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/preferences_widget.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_input.h"
#include "tests/support/x11_program.h"
#include "tests/tavrix_gui/dialog_test_helpers.h"
#include "tests/tavrix_gui/tavrix_gui_task_fixture.h"

namespace kel::test {
namespace {

constexpr int kStarts = 5;  // the manager does not place a window the same way every time

class TavrixGuiFramed : public TavrixGuiTaskTest {
protected:
    // A new main window that reads the settings file holding key = value,
    // set up and shown as main does it, its start-up listing done.
    void startWith(const char* key, const QByteArray& value) {
        window.reset();
        ASSERT_TRUE(writeFile(settingsGlobalFile.toStdString(), ""));
        QSettings(settingsGlobalFile, QSettings::IniFormat).setValue(QLatin1String(key), value);
        tracker = std::make_unique<FrameTracker>();
        window = std::make_unique<TavrixGui>();
        // Its native window made and followed before the settings place it.
        ASSERT_TRUE(tracker->waitUntilFollowed(unsigned(window->winId()), kGuiWaitMs));
        Access::readSettings(*window);
        window->show();
        ASSERT_TRUE(waitForTasks());
    }
    // Whether the main window's first frame was the one it settled at.
    ::testing::AssertionResult settledFromItsFirstFrame() const {
        return settledFromTheFirstFrame(*tracker, unsigned(window->winId()));
    }
    // expectFramed, the label naming the window and the start.
    static bool framed(const QWidget* shown, int start) {
        return expectFramed(
            shown, std::string(shown->metaObject()->className()) + ", start " + std::to_string(start));
    }
    // Opens the modal dialog of menuEntry kStarts times: it is the one
    // isExpected names, and opens with its frame and buttons inside the
    // work area.
    void expectModalInsideWorkArea(const char* menuEntry, const std::function<void(QWidget*)>& isExpected) {
        startWith("Preferences/confirmOnQuit", QByteArray("true"));
        ASSERT_TRUE(framed(window.get(), 0));
        for (int start = 1; start <= kStarts; ++start) {
            bool ran = false;
            answerModal([&](QWidget* modal) {
                ran = true;
                isExpected(modal);
                if (framed(modal, start)) {
                    EXPECT_TRUE(framedInsideWorkArea(modal, dialogButtons(modal))) << "start " << start;
                }
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            });
            triggerMenu(window.get(), menuEntry);
            EXPECT_TRUE(ran);
        }
    }

    std::unique_ptr<FrameTracker> tracker;  // of the last start
};

TEST_F(TavrixGuiFramed, GeometryStoredLargerThanTheScreenComesBackInsideTheWorkArea) {
    for (int start = 1; start <= kStarts; ++start) {
        startWith("Geometry/geometry", geometryStoredAt(QRect(0, 0, 1100, 900)));
        ASSERT_TRUE(framed(window.get(), start));
        EXPECT_TRUE(framedInsideWorkArea(window.get(), {Access::startButton(*window)})) << "start " << start;
        EXPECT_TRUE(settledFromItsFirstFrame()) << "start " << start;
    }
}

TEST_F(TavrixGuiFramed, PreferencesDialogOpensInsideTheWorkArea) {
    expectModalInsideWorkArea("Preferences", [](QWidget* modal) {
        EXPECT_NE(qobject_cast<PreferencesWidget*>(modal), nullptr) << modal->metaObject()->className();
    });
}

TEST_F(TavrixGuiFramed, EventViewerStoredPartlyOffTheScreenComesBackInsideTheWorkArea) {
    // Stored as 720 x 400 at (500, 400): its lower right part lies off the
    // 1024 x 768 screen.
    QByteArray stored;
    {
        EventWindow viewer(eventLogFile, 512000, 3, false, nullptr, Qt::Window);
        viewer.setGeometry(500, 400, 720, 400);
        const QString file = home() + "/viewer.conf";
        viewer.writeSettings(file);
        stored = QSettings(file, QSettings::IniFormat).value("EventWindow/geometry").toByteArray();
    }
    for (int start = 1; start <= kStarts; ++start) {
        startWith("EventWindow/geometry", stored);
        triggerMenu(window.get(), "Event Viewer");
        ASSERT_NE(globalEventWindow, nullptr);
        ASSERT_TRUE(framed(globalEventWindow, start));
        EXPECT_TRUE(framedInsideWorkArea(globalEventWindow)) << "start " << start;
    }
    // The user moves it twice, then resizes it: it stays as left each time.
    for (const QPoint place : {QPoint(40, 50), QPoint(60, 70)}) {
        moveFrameByManager(globalEventWindow, place);
        ASSERT_TRUE(waitFor([&] { return x11Placement(globalEventWindow).frame().topLeft() == place; }))
            << "moved to " << ::testing::PrintToString(place);
        ASSERT_TRUE(framed(globalEventWindow, kStarts));
        EXPECT_EQ(x11Placement(globalEventWindow).frame().topLeft(), place);
    }
    const QSize size(600, 350);
    resizeByManager(globalEventWindow, size);
    ASSERT_TRUE(waitFor([&] { return x11Placement(globalEventWindow).client.size() == size; }));
    ASSERT_TRUE(framed(globalEventWindow, kStarts));
    EXPECT_EQ(x11Placement(globalEventWindow).client.size(), size);
    EXPECT_EQ(x11Placement(globalEventWindow).frame().topLeft(), QPoint(60, 70));
}

// Without a stored geometry the Event Viewer, a window without a parent,
// opens with its frame centred on the main window's, wherever the user put
// that, and inside the work area.
TEST_F(TavrixGuiFramed, EventViewerOpensCentredOverTheMainWindow) {
    startWith("Preferences/confirmOnQuit", QByteArray("true"));
    ASSERT_TRUE(framed(window.get(), 0));
    // Left of the work area's centre, so that the viewer, wider than the
    // main window, still fits there centred over it.
    const QPoint place(80, 12);
    moveFrameByManager(window.get(), place);
    ASSERT_TRUE(waitFor([&] { return x11Placement(window.get()).frame().topLeft() == place; }))
        << ::testing::PrintToString(x11Placement(window.get()).frame());
    ASSERT_TRUE(framed(window.get(), 0));
    triggerMenu(window.get(), "Event Viewer");
    ASSERT_NE(globalEventWindow, nullptr);
    ASSERT_TRUE(framed(globalEventWindow, 1));
    const QRect main = x11Placement(window.get()).frame();
    const QRect viewer = x11Placement(globalEventWindow).frame();
    const QPoint off = viewer.center() - main.center();
    EXPECT_TRUE(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
        << "the viewer's frame " << ::testing::PrintToString(viewer) << ", the main window's "
        << ::testing::PrintToString(main);
    EXPECT_TRUE(framedInsideWorkArea(globalEventWindow));
}

// Ctrl+E, the Event Viewer's shortcut in the Help menu, pressed on the
// keyboard once the user has typed into the Input QBN field, where a line
// edit of the toolkit on X11 binds it to the end of the line: the viewer
// opens, and the field keeps its own editing keys.
TEST_F(TavrixGuiFramed, CtrlEOpensTheEventViewerFromATextFieldTheUserTypedInto) {
    ASSERT_TRUE(xtestAvailable()) << "the X server has no XTest";
    startWith("Preferences/confirmOnQuit", QByteArray("true"));
    ASSERT_TRUE(framed(window.get(), 0));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kel::test::kGuiWaitMs));
    QLineEdit* input = Access::inputChooser(*window)->comboBox()->lineEdit();
    ASSERT_NE(input, nullptr);
    clickAt(input, input->rect().center());
    ASSERT_TRUE(waitFor([&] { return input->hasFocus(); }));
    expectTypingAndEditingKeys(input);
    ASSERT_NE(globalEventWindow, nullptr);
    ASSERT_FALSE(globalEventWindow->isVisible());
    ASSERT_TRUE(pressKey('e', {kControlKeysym}));
    EXPECT_TRUE(waitFor([] { return globalEventWindow->isVisible(); }))
        << "Ctrl+E in the Input QBN field after typing";
}

TEST_F(TavrixGuiFramed, DiagnosticReportOpensInsideTheWorkArea) {
    expectModalInsideWorkArea("Display Diagnostic Report...",
                              [](QWidget* modal) { EXPECT_EQ(modal->objectName(), "reportWidget"); });
}

// The program itself, started as a user starts it: ten first starts, one a
// test. Its first window comes latest of the programs: two starts took up to
// 40 s of the time-out on a busy machine.
class TavrixGuiFirstStartFramed : public TavrixGuiFramed, public ::testing::WithParamInterface<int> {};

TEST_P(TavrixGuiFirstStartFramed, WithoutSettingsOpensCentredOnTheWorkArea) {
    expectFirstStartsCentred(KEL_TAVRIX_GUI_PROGRAM, {}, settingsGlobalFile, 1);
}

INSTANTIATE_TEST_SUITE_P(OneStart, TavrixGuiFirstStartFramed, ::testing::Range(0, 10));

}  // namespace
}  // namespace kel::test
