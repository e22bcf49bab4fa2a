// The X server's view of the desktop (EWMH 1.5: _NET_SUPPORTING_WM_CHECK,
// _NET_WM_NAME, _NET_WORKAREA, _NET_CURRENT_DESKTOP, _NET_FRAME_EXTENTS,
// _NET_MOVERESIZE_WINDOW, _NET_ACTIVE_WINDOW, _NET_CLOSE_WINDOW).
#include "tests/support/x11_desktop.h"

#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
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

// The bytes of a property of any type; empty when the window has none.
std::string propertyBytes(xcb_window_t window, const char* name) {
    const Display& d = display();
    const xcb_atom_t property = atom(d.connection, name);
    if (property == XCB_ATOM_NONE) return {};
    const auto reply = owned(xcb_get_property_reply(
        d.connection, xcb_get_property(d.connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply || reply->format != 8) return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The values of a property of 32-bit items of the type; empty when the
// window has none.
std::vector<std::uint32_t> cardinalsOfType(xcb_window_t window, const char* name, xcb_atom_t type) {
    const Display& d = display();
    const xcb_atom_t property = atom(d.connection, name);
    if (property == XCB_ATOM_NONE) return {};
    const auto reply = owned(xcb_get_property_reply(
        d.connection, xcb_get_property(d.connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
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

// The WINDOW property's first value (XCB_WINDOW_NONE when there is none).
xcb_window_t windowProperty(xcb_window_t window, const char* name) {
    const Display& d = display();
    const xcb_atom_t property = atom(d.connection, name);
    if (property == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    const auto reply = owned(xcb_get_property_reply(
        d.connection, xcb_get_property(d.connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t idOf(const QWidget* window) { return static_cast<xcb_window_t>(window->winId()); }

// A client message about window sent to the root window, as EWMH asks of a
// pager's requests to the manager.
void sendToManager(xcb_window_t window, const char* type, const std::uint32_t (&data)[5]) {
    const Display& d = display();
    if (d.connection == nullptr) return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(d.connection, type);
    for (int i = 0; i < 5; ++i) message.data.data32[i] = data[i];
    xcb_send_event(d.connection, 0, d.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(d.connection);
}

// Source indication of a request from a pager or for the user (EWMH 1.5,
// "Source indication in requests").
constexpr std::uint32_t kFromPager = 2;
// _NET_MOVERESIZE_WINDOW's first item: gravity NorthWest (1: x and y place
// the frame's top-left corner), which of x, y, width and height are given
// (bits 8 to 11), the source (bits 12 to 15).
constexpr std::uint32_t kNorthWest = 1;
constexpr std::uint32_t kXGiven = 1u << 8, kYGiven = 1u << 9, kWidthGiven = 1u << 10, kHeightGiven = 1u << 11;
constexpr std::uint32_t kMoveResizeFromPager = kFromPager << 12;

// True once the window is exposed. Sends the events posted meanwhile first:
// on a busy machine one pass of the test's waits can spend longer than the
// settle time painting the window, while a step posted by the window's own
// code (a look at its frame, say) waits for a later pass.
bool exposedWithPostedEventsSent(const QWidget* window) {
    QCoreApplication::sendPostedEvents();
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed();
}

// The connection of the answer rounds, of its own: its events are the
// answers. The probe is an unmapped top-level window whose configure
// requests ask the manager; the pongs of the programs come to the root
// (their toolkit sends them with StructureNotify). The latest answers seen
// are kept here, so that rounds inside rounds (a wait in a timer of an outer
// wait) read each other's answers.
struct Prober {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t probe = XCB_WINDOW_NONE;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t ping = XCB_ATOM_NONE;
    std::uint32_t serial = 0;                               // of the latest question
    std::uint32_t managerAnswered = 0;                      // the serial of the manager's latest answer
    std::map<xcb_window_t, std::uint32_t> programAnswered;  // of each window's latest pong
};

// The probe's width for a question of the serial. An answer of a width
// answers the latest question of that width, at most kProbeWidths before
// the latest question.
constexpr std::uint32_t kProbeWidths = 30000;
std::uint32_t probeWidth(std::uint32_t serial) { return 1 + serial % kProbeWidths; }

Prober& prober() {
    static Prober opened = [] {
        Prober p;
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return p;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        p.connection = c;
        p.root = screens.data->root;
        p.protocols = atom(c, "WM_PROTOCOLS");
        p.ping = atom(c, "_NET_WM_PING");
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, p.root, XCB_CW_EVENT_MASK, &events);
        p.probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, p.probe, p.root, -100, -100, std::uint16_t(probeWidth(0)),
                          1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_flush(c);
        return p;
    }();
    return opened;
}

// Takes in every answer that came to the prober.
void readAnswers(Prober& p) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(p.connection)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (e->window == p.probe)
                p.managerAnswered =
                    p.serial - (probeWidth(p.serial) + kProbeWidths - e->width) % kProbeWidths;
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (e->type == p.protocols && e->format == 32 && e->data.data32[0] == p.ping &&
                e->window == p.root)
                p.programAnswered[e->data.data32[2]] = e->data.data32[3];
        }
        std::free(event);
    }
}

// True when the answer of serial answered is that of asked or of a later
// question.
bool answeredSince(std::uint32_t answered, std::uint32_t asked) {
    return std::int32_t(answered - asked) >= 0;
}

// waitForFramedWindow; ownState, where given, adds the window's geometry as
// its own program holds it to what must come through the rounds unchanged.
bool waitForFramed(xcb_window_t window, const std::function<bool()>& shown, QList<QRect>* framesSeen,
                   int stillForMs, int timeoutMs, const std::function<QList<QRect>()>& ownState) {
    AnswerRounds rounds(window);
    QElapsedTimer still;
    still.start();
    QRect last;
    QList<QRect> lastState;
    int quietRounds = -1;  // rounds that ended with the state the round before ended with
    return waitFor(
        [&] {
            const X11Placement placed = x11Placement(window);
            const QRect frame = placed.frame();
            if (frame != last) {
                last = frame;
                still.restart();
                if (framesSeen != nullptr && !frame.isEmpty()) framesSeen->append(frame);
            }
            // The frame must come through the rounds while the window is
            // shown: what came before counts nothing.
            if (!shown()) {
                still.restart();
                quietRounds = -1;
                return false;
            }
            if (!rounds.roundEnded()) return false;
            QList<QRect> state{placed.client, QRect(placed.extents.left(), placed.extents.top(),
                                                    placed.extents.right(), placed.extents.bottom())};
            if (ownState) state += ownState();
            quietRounds = state == lastState ? quietRounds + 1 : 0;
            lastState = state;
            return !placed.extents.isNull() && quietRounds >= 2 && still.elapsed() >= stillForMs;
        },
        timeoutMs);
}

}  // namespace

AnswerRounds::AnswerRounds(unsigned window) : window_(window) { askTheManager(); }

void AnswerRounds::askTheManager() {
    Prober& p = prober();
    askedTheProgram_ = false;
    if (p.connection == nullptr) return;
    asked_ = ++p.serial;
    const std::uint32_t width = probeWidth(asked_);
    xcb_configure_window(p.connection, p.probe, XCB_CONFIG_WINDOW_WIDTH, &width);
    xcb_flush(p.connection);
}

void AnswerRounds::askTheProgram() {
    Prober& p = prober();
    askedTheProgram_ = true;
    if (p.connection == nullptr) return;
    asked_ = ++p.serial;
    // WM_PROTOCOLS _NET_WM_PING: the protocol, a time stamp (none), the
    // window; the serial goes in the first free item, which the pong keeps.
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window_;
    message.type = p.protocols;
    message.data.data32[0] = p.ping;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window_;
    message.data.data32[3] = asked_;
    xcb_send_event(p.connection, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(p.connection);
}

bool AnswerRounds::roundEnded() {
    Prober& p = prober();
    if (p.connection == nullptr) return true;
    readAnswers(p);
    if (!askedTheProgram_) {
        if (answeredSince(p.managerAnswered, asked_)) askTheProgram();
        return false;
    }
    const auto answered = p.programAnswered.find(window_);
    if (answered == p.programAnswered.end() || !answeredSince(answered->second, asked_)) return false;
    askTheManager();
    return true;
}

xcb_connection_t* x11Connection() { return display().connection; }

unsigned x11Root() { return display().root; }

void x11Sync() {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr) return;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::string windowManagerName() {
    const Display& d = display();
    if (d.connection == nullptr) return {};
    const xcb_window_t check = windowProperty(d.root, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_WINDOW_NONE) return {};
    return propertyBytes(check, "_NET_WM_NAME");
}

bool windowManagerIs(const char* name) {
    return QString::fromStdString(windowManagerName()).startsWith(QLatin1String(name), Qt::CaseInsensitive);
}

X11Placement x11Placement(const QWidget* window) { return x11Placement(idOf(window)); }

X11Placement x11Placement(unsigned window) {
    const Display& d = display();
    if (d.connection == nullptr) return {};
    const xcb_window_t id = window;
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

bool waitForFramedWindow(const QWidget* window, QList<QRect>* framesSeen, int stillForMs, int timeoutMs) {
    return waitForFramed(
        idOf(window), [window] { return exposedWithPostedEventsSent(window); }, framesSeen, stillForMs,
        timeoutMs,
        [window] {
            return QList<QRect>{window->geometry(), window->frameGeometry()};
        });
}

bool x11Viewable(unsigned window) {
    const Display& d = display();
    if (d.connection == nullptr) return false;
    const auto attributes = owned(xcb_get_window_attributes_reply(
        d.connection, xcb_get_window_attributes(d.connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool waitForFramedWindow(unsigned window, const std::function<bool()>& shown, QList<QRect>* framesSeen,
                         int stillForMs, int timeoutMs) {
    return waitForFramed(window, shown, framesSeen, stillForMs, timeoutMs, {});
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
        QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                      : widget->objectName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            name += QStringLiteral(" \"%1\"").arg(button->text());
        QDebug(&text).nospace() << "; " << name << " at " << rect;
    }
    return (inside ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << text.toStdString();
}

::testing::AssertionResult framedInsideWorkArea(unsigned window) {
    const QRect area = x11WorkArea();
    const X11Placement placed = x11Placement(window);
    const bool inside = !area.isEmpty() && !placed.extents.isNull() && area.contains(placed.frame());
    QString text;
    QDebug(&text).nospace() << "work area " << area << ", frame " << placed.frame() << " (client "
                            << placed.client << ", extents " << placed.extents << ")";
    return (inside ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << text.toStdString();
}

bool expectFramed(const QWidget* window, const std::string& label) {
    return expectFramed(idOf(window), label, [window] { return exposedWithPostedEventsSent(window); });
}

bool expectFramed(unsigned window, const std::string& label, const std::function<bool()>& shown,
                  int timeoutMs) {
    QList<QRect> frames;
    const bool framed = waitForFramedWindow(
        window, shown ? shown : std::function<bool()>([window] { return x11Viewable(window); }), &frames, 0,
        timeoutMs);
    std::string seen;
    for (const QRect& frame : frames) {
        if (!seen.empty()) seen += " -> ";
        seen += ::testing::PrintToString(frame);
    }
    std::cout << label << ": frames seen " << (seen.empty() ? "none" : seen) << std::endl;
    EXPECT_TRUE(framed) << label << ": never framed";
    return framed;
}

::testing::AssertionResult settledFromTheFirstFrame(const FrameTracker& tracker, unsigned window) {
    const QList<TrackedFrame> frames = tracker.framesOf(window);
    const FirstAndSettled seen = firstAndSettled(frames, kFirstFrameSlackPx);
    const bool followed = tracker.followedBeforeItsMap(window);
    ::testing::AssertionResult result = followed && seen.seen && seen.settledFromTheFirst
                                            ? ::testing::AssertionSuccess()
                                            : ::testing::AssertionFailure();
    if (!followed) result << "the tracker followed the window only once it was mapped; ";
    if (seen.seen)
        result << "first viewable frame " << ::testing::PrintToString(seen.first.frame()) << " at "
               << seen.first.atMs << " ms, settled " << ::testing::PrintToString(seen.settled.frame())
               << "; ";
    return result << "frames from the window's creation: "
                  << (frames.isEmpty() ? std::string("none") : describeFrames(frames).toStdString());
}

QByteArray geometryStoredAt(const QRect& client) {
    QWidget window;
    window.setGeometry(client);
    return window.saveGeometry();
}

void moveFrameByManager(const QWidget* window, const QPoint& topLeft) {
    sendToManager(idOf(window), "_NET_MOVERESIZE_WINDOW",
                  {kNorthWest | kXGiven | kYGiven | kMoveResizeFromPager,
                   static_cast<std::uint32_t>(topLeft.x()), static_cast<std::uint32_t>(topLeft.y()), 0, 0});
}

void resizeByManager(const QWidget* window, const QSize& client) {
    sendToManager(idOf(window), "_NET_MOVERESIZE_WINDOW",
                  {kNorthWest | kWidthGiven | kHeightGiven | kMoveResizeFromPager, 0, 0,
                   static_cast<std::uint32_t>(client.width()), static_cast<std::uint32_t>(client.height())});
}

void activateByManager(const QWidget* window) { activateByManager(idOf(window)); }

void activateByManager(unsigned window) {
    // Source, timestamp (none), the requestor's active window (none).
    sendToManager(window, "_NET_ACTIVE_WINDOW", {kFromPager, 0, 0, 0, 0});
}

void closeByManager(const QWidget* window) { closeByManager(idOf(window)); }

void closeByManager(unsigned window) {
    // Timestamp (none), source.
    sendToManager(window, "_NET_CLOSE_WINDOW", {0, kFromPager, 0, 0, 0});
}

unsigned x11ActiveWindow() { return windowProperty(display().root, "_NET_ACTIVE_WINDOW"); }

QList<unsigned> x11ClientsOf(qint64 pid) {
    const Display& d = display();
    QList<unsigned> clients;
    if (d.connection == nullptr) return clients;
    for (const std::uint32_t window : cardinalsOfType(d.root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        const std::vector<std::uint32_t> owner = cardinals(window, "_NET_WM_PID");
        if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid)) clients.append(window);
    }
    return clients;
}

bool x11IsTransient(unsigned window) { return windowProperty(window, "WM_TRANSIENT_FOR") != XCB_WINDOW_NONE; }

bool x11IsNormalWindow(unsigned window) {
    const std::vector<std::uint32_t> types = cardinalsOfType(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    const xcb_atom_t normal = atom(display().connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    return normal != XCB_ATOM_NONE && std::find(types.begin(), types.end(), normal) != types.end();
}

bool closeThroughManager(QWidget* window, int* questions) {
    int answered = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&answered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->button(QMessageBox::Yes) == nullptr) return;
        ++answered;
        box->button(QMessageBox::Yes)->click();
    });
    answer.start();
    closeByManager(window);
    const bool closed = waitFor([window] { return !window->isVisible(); });
    if (questions != nullptr) *questions = answered;
    // A program's close step may have asked the event loop to exit, which
    // would end every later modal loop at once; a short exec clears that.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return closed;
}

QMargins managerFrameExtents() {
    QWidget probe;
    probe.setGeometry(100, 100, 200, 100);
    probe.show();
    QMargins extents;
    waitFor([&] {
        extents = x11Placement(&probe).extents;
        return !extents.isNull();
    });
    return extents;
}

QRect fittedClient(const QRect& wanted, const QMargins& extents, const QSize& minimum, const QRect& area) {
    // One axis: start and length of the client, the frame's parts before and
    // after it, the area's start and length.
    const auto fit = [](int start, int length, int before, int after, int least, int areaStart,
                        int areaLength) {
        length = std::max(std::min(length, areaLength - before - after), least);
        start = std::min(start, areaStart + areaLength - after - length);
        start = std::max(start, areaStart + before);
        return std::pair<int, int>(start, length);
    };
    const auto [x, width] = fit(wanted.x(), wanted.width(), extents.left(), extents.right(), minimum.width(),
                                area.x(), area.width());
    const auto [y, height] = fit(wanted.y(), wanted.height(), extents.top(), extents.bottom(),
                                 minimum.height(), area.y(), area.height());
    return QRect(x, y, width, height);
}

::testing::AssertionResult centredOnWorkArea(const QWidget* window) {
    return centredOnWorkArea(idOf(window));
}

::testing::AssertionResult centredOnWorkArea(unsigned window) {
    const QRect area = x11WorkArea();
    const X11Placement placed = x11Placement(window);
    // Centres in doubled coordinates, so that half pixels stay whole.
    const auto centredWithin2 = [&area](const QRect& r) {
        return std::abs((2 * r.x() + r.width()) - (2 * area.x() + area.width())) <= 4 &&
               std::abs((2 * r.y() + r.height()) - (2 * area.y() + area.height())) <= 4;
    };
    const bool centred = !area.isEmpty() && !placed.client.isEmpty() &&
                         (centredWithin2(placed.client) || centredWithin2(placed.frame()));
    QString text;
    QDebug(&text).nospace() << "work area " << area << ", client " << placed.client << ", frame "
                            << placed.frame();
    return (centred ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << text.toStdString();
}

QList<const QWidget*> dialogButtons(const QWidget* dialog) {
    QList<const QWidget*> buttons;
    for (const QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
        for (const QAbstractButton* button : box->buttons()) buttons.append(button);
    return buttons;
}

}  // namespace kel::test
