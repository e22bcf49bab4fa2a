// The X server's view of the desktop (EWMH 1.5: _NET_WORKAREA,
// _NET_CURRENT_DESKTOP, _NET_FRAME_EXTENTS, _NET_MOVERESIZE_WINDOW).
#include "tests/support/x11_desktop.h"

#include <xcb/xcb.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace kel::test {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// The tests' own connection to the X server of DISPLAY and the root window
// of its screen; opened at the first use and kept for the process.
struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

const Display& display() {
    static const Display opened = [] {
        Display d;
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return d;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        d.connection = c;
        d.root = screens.data->root;
        return d;
    }();
    return opened;
}

// The atom of the name, XCB_ATOM_NONE while no client has made it.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The values of a CARDINAL property of 32-bit items; empty when the window
// has none.
std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* name) {
    const Display& d = display();
    const xcb_atom_t property = atom(d.connection, name);
    if (property == XCB_ATOM_NONE) return {};
    const auto reply = owned(xcb_get_property_reply(
        d.connection, xcb_get_property(d.connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1024),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t idOf(const QWidget* window) { return static_cast<xcb_window_t>(window->winId()); }

}  // namespace

X11Placement x11Placement(const QWidget* window) {
    const Display& d = display();
    if (d.connection == nullptr) return {};
    const xcb_window_t id = idOf(window);
    const auto size =
        owned(xcb_get_geometry_reply(d.connection, xcb_get_geometry(d.connection, id), nullptr));
    const auto origin = owned(xcb_translate_coordinates_reply(
        d.connection, xcb_translate_coordinates(d.connection, id, d.root, 0, 0), nullptr));
    if (!size || !origin) return {};
    X11Placement placed;
    placed.client = QRect(origin->dst_x, origin->dst_y, size->width, size->height);
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> extents = cardinals(id, "_NET_FRAME_EXTENTS");
    if (extents.size() == 4)
        placed.extents = QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                                  static_cast<int>(extents[1]), static_cast<int>(extents[3]));
    return placed;
}

QRect x11WorkArea() {
    const Display& d = display();
    if (d.connection == nullptr) return {};
    // x, y, width, height for each desktop.
    const std::vector<std::uint32_t> areas = cardinals(d.root, "_NET_WORKAREA");
    const std::vector<std::uint32_t> current = cardinals(d.root, "_NET_CURRENT_DESKTOP");
    const std::size_t desktop = current.empty() ? 0 : current[0];
    if (areas.size() < 4 * (desktop + 1)) return {};
    const std::uint32_t* area = areas.data() + 4 * desktop;
    return QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                 static_cast<int>(area[3]));
}

bool waitForFramedWindow(const QWidget* window, QList<QRect>* framesSeen, int settleMs, int timeoutMs) {
    QElapsedTimer still;
    still.start();
    QRect last;
    return waitFor(
        [&] {
            const X11Placement placed = x11Placement(window);
            const QRect frame = placed.frame();
            if (frame != last) {
                last = frame;
                still.restart();
                if (framesSeen != nullptr && !frame.isEmpty()) framesSeen->append(frame);
            }
            const QWindow* handle = window->windowHandle();
            return !placed.extents.isNull() && handle != nullptr && handle->isExposed() &&
                   still.elapsed() >= settleMs;
        },
        timeoutMs);
}

::testing::AssertionResult framedInsideWorkArea(const QWidget* window, const QList<const QWidget*>& widgets) {
    const QRect area = x11WorkArea();
    const X11Placement placed = x11Placement(window);
    bool inside = !area.isEmpty() && !placed.extents.isNull() && area.contains(placed.frame());
    QString text;
    QDebug(&text).nospace() << "work area " << area << ", frame " << placed.frame() << " (client "
                            << placed.client << ", extents " << placed.extents << ")";
    for (const QWidget* widget : widgets) {
        const QRect rect(placed.client.topLeft() + widget->mapTo(window, QPoint(0, 0)), widget->size());
        inside = inside && widget->isVisible() && area.contains(rect);
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        QDebug(&text).nospace() << "; " << name << " at " << rect;
    }
    return (inside ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << text.toStdString();
}

bool expectFramed(const QWidget* window, const std::string& label) {
    QList<QRect> frames;
    const bool framed = waitForFramedWindow(window, &frames);
    std::string seen;
    for (const QRect& frame : frames) {
        if (!seen.empty()) seen += " -> ";
        seen += ::testing::PrintToString(frame);
    }
    std::cout << label << ": frames seen " << (seen.empty() ? "none" : seen) << std::endl;
    EXPECT_TRUE(framed) << label << ": never framed";
    return framed;
}

QByteArray geometryStoredAt(const QRect& client) {
    QWidget window;
    window.setGeometry(client);
    return window.saveGeometry();
}

void moveFrameByManager(const QWidget* window, const QPoint& topLeft) {
    const Display& d = display();
    if (d.connection == nullptr) return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = idOf(window);
    message.type = atom(d.connection, "_NET_MOVERESIZE_WINDOW");
    // Gravity NorthWest (1: x and y place the frame's top-left corner), x and
    // y given (bits 8 and 9), sent by a pager or for the user (2, bits 12-15).
    message.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
    message.data.data32[1] = static_cast<std::uint32_t>(topLeft.x());
    message.data.data32[2] = static_cast<std::uint32_t>(topLeft.y());
    xcb_send_event(d.connection, 0, d.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(d.connection);
}

}  // namespace kel::test
