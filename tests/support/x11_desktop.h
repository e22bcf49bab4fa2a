// The X server's own view of the desktop, for the GUI tests that run under a
// window manager (suites named *Framed): which manager runs, its work area,
// where a top-level window and its frame are, and what the manager does for
// a user: a move as a drag makes it, an activation, a close as the title
// bar's close button asks it. Read and sent over an X connection of the
// tests' own, so nothing comes from what Qt has cached.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/gui_test_support.h"
#include "tests/support/x11_frame_tracker.h"

class QWidget;
struct xcb_connection_t;

namespace kel::test {

// The tests' own connection to the X server of DISPLAY (opened at the first
// use, kept for the process; null without a server) and its root window.
xcb_connection_t* x11Connection();
unsigned x11Root();
// Waits until the server has handled every request sent on the connection.
void x11Sync();

// _NET_WM_NAME of the window that _NET_SUPPORTING_WM_CHECK names: the
// running manager ("Openbox", "IceWM 3.3.1 (...)"); empty without one.
std::string windowManagerName();
// True when the running manager's name begins with name (case ignored).
bool windowManagerIs(const char* name);

// A top-level window as the X server has it.
struct X11Placement {
    QRect client;      // the window's own rectangle, in root coordinates
    QMargins extents;  // _NET_FRAME_EXTENTS of the manager; none when it set none
    QRect frame() const { return client.marginsAdded(extents); }
};

// The placement of the window's X window (or of the X window of that id);
// an empty client rectangle when there is none (or no X server).
X11Placement x11Placement(const QWidget* window);
X11Placement x11Placement(unsigned window);
// True when the X window is mapped and its parents too.
bool x11Viewable(unsigned window);
// _NET_ACTIVE_WINDOW of the root; 0 when there is none.
unsigned x11ActiveWindow();
// The windows the manager manages (_NET_CLIENT_LIST) that the process pid
// made (_NET_WM_PID).
QList<unsigned> x11ClientsOf(qint64 pid);
// True when the window is a transient window (WM_TRANSIENT_FOR: a dialog).
bool x11IsTransient(unsigned window);
// True when the window's type (_NET_WM_WINDOW_TYPE) is NORMAL (not a
// splash screen, a dialog...).
bool x11IsNormalWindow(unsigned window);

// _NET_WORKAREA of the current desktop (_NET_CURRENT_DESKTOP); empty when
// the root window has none.
QRect x11WorkArea();

// The rounds that tell when everyone who may still move or frame a
// top-level window has answered: no time, an order. A round asks the window
// manager first, then the window's program, for an answer each gives only
// once it has handled what came to it before:
//   - the manager: a configure request of an unmapped window of the tests'
//     own, which a manager passes on to the X server as asked (a window it
//     does not manage) and the server answers with a ConfigureNotify
//     (ICCCM 4.1.5); without a manager the server answers it at once;
//   - the program: _NET_WM_PING (EWMH 1.5), which its toolkit answers from
//     its event loop, after every event that came before, and sends after
//     every request it made before.
// So a round orders what the program asked before the previous round's
// answer before the manager's answer, and what the manager did by then
// before the program's answer. A state of the window seen at the end of two
// rounds in a row, and the same at the end of the round before, holds every
// answer to what was asked before those rounds began; only a timer of the
// program can still move it. Without an X server every round ends at once.
class AnswerRounds {
public:
    explicit AnswerRounds(unsigned window);
    // Reads the answers that came, without waiting; true when the round
    // under way has ended (the next one is then asked).
    bool roundEnded();

private:
    void askTheManager();
    void askTheProgram();

    unsigned window_;
    bool askedTheProgram_ = false;
    std::uint32_t asked_ = 0;  // the serial of the question under way
};

// Waits until the manager has framed the window (non-zero extents), the
// window is exposed and its frame and its geometry (for a window of this
// process, with the events it posted sent) have come through two answer
// rounds (AnswerRounds) unchanged; and, where stillForMs is given, the frame
// has also stayed unchanged that long while shown, as a user's look at it.
// True when that happened within timeoutMs. Every distinct frame rectangle
// seen meanwhile goes to *framesSeen (when not null), in order: the places
// the start went through.
bool waitForFramedWindow(const QWidget* window, QList<QRect>* framesSeen = nullptr, int stillForMs = 0,
                         int timeoutMs = kGuiWaitMs);
// The same for an X window of any process, shown once shown() holds.
bool waitForFramedWindow(unsigned window, const std::function<bool()>& shown,
                         QList<QRect>* framesSeen = nullptr, int stillForMs = 0, int timeoutMs = kGuiWaitMs);

// Success when the window's frame lies inside the work area and so does
// each of the widgets (inside the window), placed on the window's client
// rectangle as the X server has it. No tolerance. The message gives every
// rectangle.
::testing::AssertionResult framedInsideWorkArea(const QWidget* window,
                                                const QList<const QWidget*>& widgets = {});
::testing::AssertionResult framedInsideWorkArea(unsigned window);

// waitForFramedWindow with the defaults, the frames seen printed after label
// (the places a start went through); a test failure when the window is never
// framed. True when it was.
bool expectFramed(const QWidget* window, const std::string& label);
// The same for an X window of any process, shown once shown() holds (by
// default once it is viewable), framed and settled within timeoutMs.
bool expectFramed(unsigned window, const std::string& label, const std::function<bool()>& shown = {},
                  int timeoutMs = kGuiWaitMs);

// How far, on each side, a frame a window showed may lie from its settled
// frame for a user to see no jump.
inline constexpr int kFirstFrameSlackPx = 4;

// Success when the tracker followed the window before its first map and
// every frame of the window from its first viewable one on (up to now) lies
// within kFirstFrameSlackPx of the last one: the first frame a user saw was
// the settled window. The message gives the first viewable frame, the
// settled one and every frame seen from the window's creation.
::testing::AssertionResult settledFromTheFirstFrame(const FrameTracker& tracker, unsigned window);

// What saveGeometry stores for a window of this display at the client
// rectangle (a window never shown, so without a frame).
QByteArray geometryStoredAt(const QRect& client);

// Asks the manager to move the window's frame to topLeft
// (_NET_MOVERESIZE_WINDOW from a pager, as a user's drag is made).
void moveFrameByManager(const QWidget* window, const QPoint& topLeft);
// Asks the manager to give the window the size of client, its frame's
// top-left corner staying where it is (_NET_MOVERESIZE_WINDOW, as a user's
// drag of the lower right corner).
void resizeByManager(const QWidget* window, const QSize& client);
// Asks the manager to activate the window (_NET_ACTIVE_WINDOW from a pager,
// as a click on its task-bar entry).
void activateByManager(const QWidget* window);
void activateByManager(unsigned window);
// Asks the manager to close the window (_NET_CLOSE_WINDOW from a pager, as
// wmctrl -c and the title bar's close button): the manager then asks the
// program (WM_DELETE_WINDOW), which may ask the user first.
void closeByManager(const QWidget* window);
void closeByManager(unsigned window);

// Asks the manager to close the window (closeByManager) and answers each
// question the program asks meanwhile (a modal message box) with Yes; true
// once the window has closed (hidden) within kGuiWaitMs. *questions, when
// not null, gets the number of questions answered. An exit of the event
// loop that the program's close step asked is cleared.
bool closeThroughManager(QWidget* window, int* questions = nullptr);

// The extents the running manager gives a plain top-level window (one of
// the test's own, shown until it is framed, then closed); none when it is
// never framed.
QMargins managerFrameExtents();

// Where a fit into the work area puts a window whose client rectangle was
// asked at wanted, each axis on its own: the length the wanted one, no
// shorter than minimum, no longer than the area holds with the frame's
// extents (unless minimum is longer); then moved as little as puts the
// frame inside the area, or, where it cannot be, its top-left corner.
QRect fittedClient(const QRect& wanted, const QMargins& extents, const QSize& minimum, const QRect& area);

// Success when the centre of the window's client rectangle, or of its
// frame, lies within 2 px of the work area's centre on each axis. The
// message gives the rectangles.
::testing::AssertionResult centredOnWorkArea(const QWidget* window);
::testing::AssertionResult centredOnWorkArea(unsigned window);

// The buttons of the dialog's button boxes (OK, Cancel, Close...).
QList<const QWidget*> dialogButtons(const QWidget* dialog);

}  // namespace kel::test
