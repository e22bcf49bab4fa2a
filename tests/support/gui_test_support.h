// Harness of the GUI tests (kel_gui_test_support, with its own GoogleTest
// main that makes the QApplication: offscreen unless the test asks for X11).
//
// Waiting is bounded (waitFor); modal boxes are answered from a zero-delay
// timer through QApplication::activeModalWidget(); one hook answers every
// file dialog; screenshots are PNG files in the build tree. GuiTest gives
// every test a fresh user folder, TZ=UTC and a pathApp folder whose
// recording scripts, named after the GUI programs, record how they were
// started.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>

#include "tests/support/test_env.h"

class QWidget;

// Rectangles, sizes and points in GoogleTest's messages.
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.width() << " x " << r.height() << " at (" << r.x() << ", " << r.y() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* out) { *out << s.width() << " x " << s.height(); }
inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }

namespace kel::test {

// Cap of every wait: each ends once what it waits for holds, so the cap is
// only a guard against what never comes, far beyond a slow machine's time
// (a sanitized program's first window on two cores in two thirds of one
// core, beside other tests, shows within seconds).
inline constexpr int kGuiWaitMs = 60000;

// Processes events until cond holds or timeoutMs passes; true when it held.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = kGuiWaitMs);

// Runs action on the active modal widget as soon as there is one (also
// inside the modal box's own event loop). A test failure when none shows
// within timeoutMs.
void answerModal(std::function<void(QWidget*)> action, int timeoutMs = kGuiWaitMs);
// Answers the next modal message box with the given button; *text receives
// its text when not null.
void answerMessageBox(QMessageBox::StandardButton button, QString* text = nullptr);

// While alive, answers every file dialog that shows: selects the answer and
// accepts, or rejects the dialog when the answer is empty.
class FileDialogHook : public QObject {
public:
    explicit FileDialogHook(const QString& answer = QString());
    ~FileDialogHook() override;
    FileDialogHook(const FileDialogHook&) = delete;
    FileDialogHook& operator=(const FileDialogHook&) = delete;

    void setAnswer(const QString& answer) { answer_ = answer; }
    int dialogsAnswered() const { return answered_; }
    QFileDialog::FileMode lastFileMode() const { return lastFileMode_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString answer_;
    int answered_ = 0;
    QFileDialog::FileMode lastFileMode_ = QFileDialog::AnyFile;
};

// Grabs the widget (shown or not) into <build>/screenshots/<name>.png and
// returns the picture.
QImage saveScreenshot(QWidget* widget, const QString& name);
// Colour of a screenshot of root at a point given in the coordinates of
// child (a widget inside root, or root itself).
QColor colourAt(const QImage& shot, const QWidget* root, const QWidget* child, const QPoint& pointInChild);
// True when the widget is visible up to its window and has a non-empty size.
bool isShown(const QWidget* widget);

// Turns the mouse wheel by notches (negative: down, toward the end of a
// form) at point (in widget's coordinates): one event of angle delta 120 a
// notch, each delivered as the window system delivers it, to the deepest
// widget there as a spontaneous event, so the toolkit also gives the focus
// a wheel gives.
void turnWheel(QWidget* widget, const QPoint& point, int notches = -1);

// The widget's rectangle in global (screen) coordinates.
QRect globalRect(const QWidget* widget);
// Waits until the window is exposed and the window system has answered its
// last move or resize, and what the window's own code did on those answers
// has been answered too: on X11, its geometry, its frame geometry and its
// place on the X server unchanged through two answer rounds of the window
// manager and this program (AnswerRounds, x11_desktop.h); on another
// platform, unchanged through two passes of the event loop with the posted
// events sent. True when that happened within timeoutMs.
bool waitForSettledWindow(QWidget* window, int timeoutMs = kGuiWaitMs);
// Success when the window's frame lies inside the available area of its
// screen and each of the widgets (inside the window) shows there: its global
// rectangle inside that area, and the screen's pixels there those the window
// draws, so the display really shows it at that place. (On a display without
// a window manager a window has no frame: its frame geometry is its own.) The
// message gives every rectangle.
::testing::AssertionResult shownInsideScreen(QWidget* window, const QList<const QWidget*>& widgets);
// Grabs the whole primary screen into <build>/screenshots/<name>.png and
// returns the picture.
QImage saveScreenGrab(const QString& name);

// Writes <folder>/fonts.conf, a font configuration for FONTCONFIG_FILE that
// shows only the fonts of fonts-dejavu-core (linked into <folder>/fonts),
// with DejaVu Sans, Serif and Sans Mono as sans-serif, serif and monospace,
// keeps its cache in <folder>/cache and puts rules (fontconfig elements,
// taking precedence) before those defaults;
// returns its path, or an empty string (with a test failure) when it cannot.
// The configuration is read once per process: give it to a child process.
QString writeFontConfig(const QString& folder, const QString& rules = QString());

// TZ for the lifetime of the object (tzset on both ends).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool wasSet_;
    std::string old_;
};

// Fixture of the GUI tests: fresh HOME, USERPROFILE and TMP (ScopedUserEnv),
// TZ=UTC, settingsPath = <home>/.vantoria/ (not created), and pathApp =
// <home>/bin holding a recording script per GUI program. Each run of a
// script leaves one record of its arguments.
class GuiTest : public ::testing::Test {
protected:
    GuiTest();
    ~GuiTest() override;

    // Argument lists of the runs of the recording script named program, in
    // start order, after waiting until there are at least atLeast of them
    // (at most timeoutMs).
    QList<QStringList> recordedRuns(const QString& program, int atLeast = 1,
                                    int timeoutMs = kGuiWaitMs) const;
    QString home() const { return QString::fromStdString(env_.home()); }

    ScopedUserEnv env_;
    ScopedTimeZone tz_{"UTC"};
};

}  // namespace kel::test
