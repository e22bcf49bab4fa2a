// The X server's own view of the desktop, for the GUI tests that run under a
// window manager (suites named *Framed): the manager's work area, where a
// top-level window and its frame are, and a move made by the manager as a
// user's drag would make it. Read over an X connection of the tests' own, so
// nothing comes from what Qt has cached.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <string>

#include "tests/support/gui_test_support.h"

class QWidget;

namespace kel::test {

// A top-level window as the X server has it.
struct X11Placement {
    QRect client;      // the window's own rectangle, in root coordinates
    QMargins extents;  // _NET_FRAME_EXTENTS of the manager; none when it set none
    QRect frame() const { return client.marginsAdded(extents); }
};

// The placement of the window's X window; an empty client rectangle when
// there is none (or no X server).
X11Placement x11Placement(const QWidget* window);

// _NET_WORKAREA of the current desktop (_NET_CURRENT_DESKTOP); empty when
// the root window has none.
QRect x11WorkArea();

// Waits until the manager has framed the window (non-zero extents), the
// window is exposed and its frame has stayed unchanged for settleMs; true
// when that happened within timeoutMs. Every distinct frame rectangle seen
// meanwhile goes to *framesSeen (when not null), in order: the places the
// start went through.
bool waitForFramedWindow(const QWidget* window, QList<QRect>* framesSeen = nullptr, int settleMs = 500,
                         int timeoutMs = kGuiWaitMs);

// Success when the window's frame lies inside the work area and so does
// each of the widgets (inside the window), placed on the window's client
// rectangle as the X server has it. No tolerance. The message gives every
// rectangle.
::testing::AssertionResult framedInsideWorkArea(const QWidget* window,
                                                const QList<const QWidget*>& widgets = {});

// waitForFramedWindow with the defaults, the frames seen printed after label
// (the places a start went through); a test failure when the window is never
// framed. True when it was.
bool expectFramed(const QWidget* window, const std::string& label);

// What saveGeometry stores for a window of this display at the client
// rectangle (a window never shown, so without a frame).
QByteArray geometryStoredAt(const QRect& client);

// Asks the manager to move the window's frame to topLeft
// (_NET_MOVERESIZE_WINDOW from a pager, as a user's drag is made).
void moveFrameByManager(const QWidget* window, const QPoint& topLeft);

}  // namespace kel::test
