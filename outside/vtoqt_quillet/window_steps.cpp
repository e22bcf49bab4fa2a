// The window steps of KELCommon: where a window opens, with the frame its
// window manager says it will give it before the window first shows
// (_NET_REQUEST_FRAME_EXTENTS), and where once the manager has framed it (on
// X11 by the manager's _NET_FRAME_EXTENTS inside its _NET_WORKAREA, EWMH
// 1.5); how a main window grows in place with
// the rows of its form (on X11 by a configure request of its size alone,
// ICCCM 4.1.5); and how the wheel scrolls that form, turning a field only
// once the user chose it.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMoveEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "outside/vtoqt_quillet/kel_common.h"

namespace {

// One axis of a window: its client rectangle from start, length long, with
// the frame's margins before and after it.
struct WindowSpan {
    int start;
    int length;
};

// The span moved until its frame lies inside [areaStart, areaStart +
// areaLength), shrunk toward minimum where moving is not enough; when even
// minimum does not fit, the frame starts at areaStart.
WindowSpan fitSpan(WindowSpan span, int before, int after, int minimum, int areaStart, int areaLength) {
    const int room = areaLength - before - after;  // the longest client span the area holds
    span.length = std::max({std::min(span.length, room), minimum, 1});
    const int areaEnd = areaStart + areaLength;
    if (span.start + span.length + after > areaEnd) span.start = areaEnd - after - span.length;
    if (span.start - before < areaStart) span.start = areaStart + before;
    return span;
}

// The atom of name, made where the X server has none yet.
xcb_atom_t internedAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The 32-bit values of a window's property of the given type, at most
// count of them; none where the window has no such property.
std::vector<std::uint32_t> propertyValues(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type, std::uint32_t count) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr);
    std::vector<std::uint32_t> values;
    if (reply != nullptr && reply->type == type && reply->format == 32) {
        const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(first, first + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// True when the running window manager names hint in the root's
// _NET_SUPPORTED; the list is read once, at the first call: the hints a
// manager supports do not change while it runs.
bool managerSupports(xcb_connection_t* connection, xcb_atom_t hint) {
    static const std::vector<std::uint32_t> hints =
        propertyValues(connection, QX11Info::appRootWindow(), internedAtom(connection, "_NET_SUPPORTED"),
                       XCB_ATOM_ATOM, 1024);
    return std::find(hints.begin(), hints.end(), hint) != hints.end();
}

// The margins a window's frame adds around its client rectangle: none until
// a window manager has framed the window. On X11 those the manager sets in
// the window's _NET_FRAME_EXTENTS (left, right, top, bottom), and none while
// a manager that names that hint in _NET_SUPPORTED has not set it yet: the
// toolkit's own margins then measure the parent the manager put the window
// in, which may also hold invisible borders to resize by, against the
// client size from before the manager's first word, and they are no frame.
// Only under a manager without the hint are the toolkit's margins taken.
QMargins frameMarginsOf(const QWindow* handle) {
    if (handle->handle() == nullptr || !QX11Info::isPlatformX11()) return handle->frameMargins();
    xcb_connection_t* connection = QX11Info::connection();
    static const xcb_atom_t frameExtents = internedAtom(connection, "_NET_FRAME_EXTENTS");
    const std::vector<std::uint32_t> extents =
        propertyValues(connection, xcb_window_t(handle->winId()), frameExtents, XCB_ATOM_CARDINAL, 4);
    if (extents.size() == 4)
        return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
    if (managerSupports(connection, frameExtents)) return QMargins();
    return handle->frameMargins();
}

// How long a window not yet shown waits for its manager to answer
// _NET_REQUEST_FRAME_EXTENTS, and how often it looks for the answer. openbox
// and icewm answer within 2 ms, metacity within 30 ms; fluxbox 1.3 names the
// request but never answers it: it sets the extents only once it has put
// the window in its frame.
constexpr int kExtentsAnswerMs = 300;
constexpr int kExtentsLookMs = 1;

// The window the running manager names in the root's
// _NET_SUPPORTING_WM_CHECK (EWMH 1.5), which tells one manager's run from
// another's; none without one.
xcb_window_t managerCheckWindow(xcb_connection_t* connection) {
    static const xcb_atom_t check = internedAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> windows =
        propertyValues(connection, QX11Info::appRootWindow(), check, XCB_ATOM_WINDOW, 1);
    return windows.empty() ? xcb_window_t(XCB_WINDOW_NONE) : xcb_window_t(windows.front());
}

// The managers of this run (their check windows) that put a window in its
// frame before they set its _NET_FRAME_EXTENTS while the window waited for
// their answer to _NET_REQUEST_FRAME_EXTENTS: they name the request but
// never answer it, so later windows do not ask them.
std::vector<xcb_window_t>& managersThatNeverAnswer() {
    static std::vector<xcb_window_t> managers;
    return managers;
}

// A top-level window's request for its frame extents: made once before the
// window first shows, whichever placements come before the show. A child of
// the window, kept for the window's life as the sign that it asked. Until
// the manager's answer (_NET_FRAME_EXTENTS set on the window) it watches the
// window's events:
//   - it takes away from the toolkit every synthetic ConfigureNotify of the
//     window (ICCCM 4.1.5) until the answer or the window's map. openbox
//     answers with one that places the window in a frame at the root's
//     corner at the size the window had then; the toolkit, which reads it
//     only once the window shows, would take that place and size for the
//     window's own;
//   - the manager putting the window in its frame (a ReparentNotify) before
//     the answer marks the manager as one that never answers
//     (managersThatNeverAnswer). An answer later than the window's wait
//     but before the frame is an answer: the next window still asks.
// It stops watching at the answer or at the window's map (a manager frames
// a window before it maps it).
class FrameExtentsRequest : public QObject, public QAbstractNativeEventFilter {
public:
    FrameExtentsRequest(QWidget* window, xcb_window_t id, xcb_atom_t frameExtents, xcb_window_t manager)
        : QObject(window), id_(id), frameExtents_(frameExtents), manager_(manager) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameExtentsRequest() override { stopWatching(); }

    // True when the request was made for the native window id.
    bool madeFor(xcb_window_t id) const { return id_ == id; }

    bool nativeEventFilter(const QByteArray& type, void* message, long* /*result*/) override {
        if (!watching_ || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY:
                return (event->response_type & 0x80) != 0 &&
                       reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == id_;
            case XCB_PROPERTY_NOTIFY: {
                const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (property->window == id_ && property->atom == frameExtents_ &&
                    property->state == XCB_PROPERTY_NEW_VALUE)
                    stopWatching();
                return false;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                if (reparent->window == id_ && reparent->parent != QX11Info::appRootWindow() &&
                    manager_ != XCB_WINDOW_NONE) {
                    std::vector<xcb_window_t>& managers = managersThatNeverAnswer();
                    if (std::find(managers.begin(), managers.end(), manager_) == managers.end())
                        managers.push_back(manager_);
                    stopWatching();
                }
                return false;
            }
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id_) stopWatching();
                return false;
            default:
                return false;
        }
    }

private:
    void stopWatching() {
        if (!std::exchange(watching_, false)) return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    const xcb_window_t id_;
    const xcb_atom_t frameExtents_;
    const xcb_window_t manager_;  // its check window; none without one
    bool watching_ = true;
};

// The window steps' object of type T that is a child of window; null for none.
template <typename T>
T* stepOf(const QWidget* window) {
    for (QObject* child : window->children())
        if (auto* step = dynamic_cast<T*>(child)) return step;
    return nullptr;
}

// Before a top-level window is first mapped on X11: asks its manager for the
// frame it will give the window (_NET_REQUEST_FRAME_EXTENTS, EWMH 1.5), so
// that the window is placed with its frame before anyone sees it. Makes the
// window's native window (not mapped) where it has none. Asks only where the
// window has not asked yet (FrameExtentsRequest) and has no
// _NET_FRAME_EXTENTS yet, and the manager names the request in
// _NET_SUPPORTED and is not known never to answer it; waits for the answer
// at most kExtentsAnswerMs. Without it, the window's refit (FrameRefit) fits
// it once the manager has framed it.
void askForFrameExtents(QWidget* window) {
    if (!QX11Info::isPlatformX11() || !window->isWindow()) return;
    const QWindow* shown = window->windowHandle();
    if (shown != nullptr && shown->isExposed()) return;  // framed already
    const auto id = xcb_window_t(window->winId());
    if (const FrameExtentsRequest* made = stepOf<FrameExtentsRequest>(window); made && made->madeFor(id))
        return;
    xcb_connection_t* connection = QX11Info::connection();
    static const xcb_atom_t frameExtents = internedAtom(connection, "_NET_FRAME_EXTENTS");
    static const xcb_atom_t request = internedAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const auto answered = [&] {
        return propertyValues(connection, id, frameExtents, XCB_ATOM_CARDINAL, 4).size() == 4;
    };
    if (answered() || !managerSupports(connection, request)) return;
    const xcb_window_t manager = managerCheckWindow(connection);
    const std::vector<xcb_window_t>& silent = managersThatNeverAnswer();
    if (manager != XCB_WINDOW_NONE && std::find(silent.begin(), silent.end(), manager) != silent.end())
        return;
    delete stepOf<FrameExtentsRequest>(window);  // made for a native window the window no longer has
    new FrameExtentsRequest(window, id, frameExtents, manager);
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, QX11Info::appRootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    QElapsedTimer waited;
    waited.start();
    while (!answered() && waited.elapsed() < kExtentsAnswerMs) QThread::msleep(kExtentsLookMs);
}

QMargins frameMarginsOf(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle()) return frameMarginsOf(handle);
    const QRect client = window->geometry();
    const QRect frame = window->frameGeometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The available area (on X11 the manager's work area) of the screen at the
// centre of the client rectangle, else of the window's screen; empty without
// a screen.
QRect availableAreaAt(const QWidget* window, const QRect& client) {
    const QScreen* screen = QGuiApplication::screenAt(client.center());
    if (screen == nullptr) screen = window->screen();
    return screen == nullptr ? QRect() : screen->availableGeometry();
}

// The largest client size whose frame the area holds.
QSize clientRoomIn(const QRect& area, const QMargins& frameMargins) {
    return area.size().shrunkBy(frameMargins);
}

bool maximisedOrFullScreen(const QWidget* window) {
    return (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

// The frame of a window as the window steps see it: its client rectangle
// with the margins of frameMarginsOf.
QRect frameOf(const QWidget* window) { return window->geometry().marginsAdded(frameMarginsOf(window)); }

// Where a placement puts a window: where it is, moved in only as far as its
// frame needs (fitWindowIntoArea); or with its frame centred, on the frame
// of the window over (the main window, for its event viewer) or else on the
// available area (a first start), then moved in as far as needed.
struct Placement {
    enum Kind { Kept, Centred } kind = Kept;
    QPointer<const QWidget> over;  // centred over this window's frame; none: on the area
};

// The client rectangle of a window at client, of minimum size minimum,
// placed as how says in area with the frame's margins. Centred: cut to the
// area as fitWindowIntoArea cuts it, then its frame centred; a minimum too
// large for the area keeps the frame's top-left corner inside.
QRect placedInArea(const Placement& how, const QRect& client, const QMargins& margins, const QSize& minimum,
                   const QRect& area) {
    const QRect fitted = KELCommon::fitWindowIntoArea(client, margins, minimum, area);
    if (how.kind == Placement::Kept || area.isEmpty()) return fitted;
    QRect frame = fitted.marginsAdded(margins);
    frame.moveCenter(how.over != nullptr ? frameOf(how.over).center() : area.center());
    return KELCommon::fitWindowIntoArea(frame.marginsRemoved(margins), margins, minimum, area);
}

// Every limit in time of the window steps counts from a window's show: how
// long a placement waits for the manager's frame (kFrameWaitMs), and how
// long the manager's reports may still be from before it saw what the
// window asked (GrowthTarget).
constexpr int kFramePollMs = 25;  // how often a window exposed without a frame looks for one
// From the show: a manager that frames a window does so sooner, also on a
// busy machine, where it may take several seconds.
constexpr int kFrameWaitMs = 10000;
// How often a refit asks again for its rectangle when the window system
// reports the window elsewhere: a manager's first word from before the
// refit, and the answers to the requests that came before it.
constexpr int kRefitAgainAtMost = 5;

// When a top-level window last showed (QWidget::show), the clock of every
// limit of the window steps: a child of the window, made by the first step
// that needs it. Made for a window already shown, it starts at once: the
// steps run as the window shows or right after.
class ShownClock : public QObject {
public:
    static ShownClock* of(QWidget* window) {
        if (ShownClock* clock = stepOf<ShownClock>(window)) return clock;
        return new ShownClock(window);
    }

    // Milliseconds since the show; 0 before the first.
    qint64 sinceShown() const { return shown_.isValid() ? shown_.elapsed() : 0; }
    // True until kFrameWaitMs after the show.
    bool waiting() const { return sinceShown() < kFrameWaitMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous()) shown_.start();
        return false;
    }

private:
    explicit ShownClock(QWidget* window) : QObject(window) {
        if (window->isVisible()) shown_.start();
        window->installEventFilter(this);
    }

    QElapsedTimer shown_;
};

// The second half of a placement made before the window manager framed the
// window. Until then the window has no frame margins, so the fit counted the
// frame as nothing and a title bar can end above the work area, or a border
// under a panel; and a manager may drop the fit's requests sent before its
// first word. This filter keeps the client rectangle the fit chose and
// looks at the frame after each Move, Resize or Expose that the window
// system sends the window's QWindow: only those, as the manager's first
// word may still undo a refit made before it.
//   - It looks once the widget has taken the geometry of that event (a
//     posted look). While the QWindow's filters run, the widget still holds
//     the fit's size while the QWindow holds the manager's, and a geometry
//     set then is sent as a move only, which keeps the manager's size.
//   - The first look that finds other margins than the fit used fits the
//     chosen rectangle again with them (not the geometry of that event,
//     which may carry the place or the size from before the fit), sets it
//     on the window where it is not there, and ends: the window and the
//     manager never trade moves, and a window the user moves later stays
//     there. With the margins the fit used, the same on X11, where that
//     event is the manager's first word to the mapped window and the
//     manager may have dropped the fit's requests sent before it; elsewhere
//     it ends with no change (the window system took them, and the event
//     may be a move the user made since).
//   - On X11 the look may come before the manager's first word: an Expose
//     can come first, and a manager forgets the requests that crossed its
//     word. So it ends only once the window system reports the window at
//     the refit's rectangle; a report of another one asks for that
//     rectangle again, at most kRefitAgainAtMost times, and a growth ends
//     the wait (the growth grows the window from where it is then).
//   - Exposed without a frame, it looks again every kFramePollMs (a manager
//     may publish its frame extents after exposing the window, which sends
//     the window no event).
//   - It ends with no change kFrameWaitMs after the window's show
//     (ShownClock): no manager, or one that never frames. A newer placement
//     ends it too.
// A child of the window, at most one, deleted when it ends; it watches the
// window (for its show) and its QWindow.
class FrameRefit : public QObject {
public:
    FrameRefit(QWidget* window, const Placement& how, const QRect& chosen, const QMargins& margins)
        : QObject(window),
          window_(window),
          clock_(ShownClock::of(window)),
          how_(how),
          chosen_(chosen),
          margins_(margins) {
        window->installEventFilter(this);
        watchHandle();
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, this, [this] { end(); });
        if (window->isVisible()) startDeadline(clock_->sinceShown());
        poll_.setInterval(kFramePollMs);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { look(); });
    }

    // A growth of the window's contents before the refit: the refit places
    // the chosen rectangle at that size.
    void grow(const QSize& size) {
        if (placed_.isValid()) return end();  // the growth takes the window from where it is
        chosen_.setSize(chosen_.size().expandedTo(size));
    }

    // Stops watching, for good.
    void end() {
        if (ended_) return;
        ended_ = true;
        poll_.stop();
        deadline_.stop();
        window_->removeEventFilter(this);
        if (handle_ != nullptr) handle_->removeEventFilter(this);
        setParent(nullptr);  // no longer the window's
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            if (event->type() == QEvent::Show) {  // the QWindow exists by then
                watchHandle();
                startDeadline(0);
            }
            return false;
        }
        const QEvent::Type type = event->type();
        if (watched == handle_ && event->spontaneous() && (type == QEvent::Move || type == QEvent::Resize)) {
            reported_ = handle_->geometry();  // the window system's report
            newReport_ = true;
        }
        if (watched == handle_ && event->spontaneous() &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose) && !lookPosted_) {
            lookPosted_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    lookPosted_ = false;
                    look();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void watchHandle() {
        if (handle_ != nullptr || window_->windowHandle() == nullptr) return;
        handle_ = window_->windowHandle();
        handle_->installEventFilter(this);
    }

    // The deadline, kFrameWaitMs after the show, sinceShown ms ago.
    void startDeadline(qint64 sinceShown) {
        deadline_.start(int(std::max<qint64>(0, kFrameWaitMs - sinceShown)));
    }

    void look() {
        if (ended_ || handle_ == nullptr) return;
        if (placed_.isValid()) return lookAtTheAnswer();
        const QMargins frame = frameMarginsOf(handle_.data());
        if (frame.isNull()) {
            if (handle_->isExposed() && !poll_.isActive()) poll_.start();  // shown without a frame so far
            return;
        }
        if ((frame != margins_ || QX11Info::isPlatformX11()) && !maximisedOrFullScreen(window_))
            placeWith(frame);
        if (!placed_.isValid() || reported_ == placed_) end();
    }

    // After the refit on X11: ends once the window system reports the
    // window at the refit's rectangle; asks for it again on a report of
    // another one (the manager's first word, from before it saw the refit).
    void lookAtTheAnswer() {
        if (!std::exchange(newReport_, false)) return;
        if (reported_ == placed_ || refitsAgain_ >= kRefitAgainAtMost || maximisedOrFullScreen(window_))
            return end();
        ++refitsAgain_;
        if (placed_ != window_->geometry()) window_->setGeometry(placed_);
        asked(placed_);
    }

    // Sets the chosen rectangle, fitted with the frame's margins, on the
    // window where it is not there.
    void placeWith(const QMargins& frame) {
        const QRect fitted =
            placedInArea(how_, chosen_, frame, window_->minimumSize(), availableAreaAt(window_, chosen_));
        if (fitted != window_->geometry()) window_->setGeometry(fitted);
        asked(fitted);
        if (!QX11Info::isPlatformX11()) return;
        placed_ = fitted;
        newReport_ = false;
        poll_.stop();
    }

    // Tells the window's growth target, if any, what was asked of the window.
    void asked(const QRect& rect);

    QWidget* window_;    // the parent
    ShownClock* clock_;  // the window's
    QPointer<QWindow> handle_;
    Placement how_;
    QRect chosen_;      // client rectangle
    QMargins margins_;  // those the fit used
    QTimer poll_;       // while exposed without a frame
    QTimer deadline_;   // kFrameWaitMs after the show
    QRect reported_;    // the client rectangle the window system last reported
    QRect placed_;      // the refit's, while it waits for its answer on X11
    int refitsAgain_ = 0;
    bool newReport_ = false;  // since the refit
    bool lookPosted_ = false;
    bool ended_ = false;
};

// The client size a growing window grows from, and its growth. On X11 the
// window steps ask a window for a place and size (a placement, its refit)
// or for a size alone (a growth), and the manager answers later. Until the
// window system reports the window at what was asked, and at most until
// kFrameWaitMs after the show (ShownClock), the window's own geometry may
// still be one from before the manager saw the request (the place and size
// it was mapped at): the size asked counts, and the window's place is not
// its own yet. After that the window's geometry is its own: where the
// manager put it or the user moved it, at the size the user may have given
// it. Elsewhere the window system takes a rectangle at once.
//
// The window grows in place, from wherever it is, and moves only as far as
// its frame must to stay inside the work area. With no request of the steps
// unanswered, that is from its own place, in one request. Otherwise on X11
// the growth asks the manager for the new size alone, with no position at
// all (the toolkit sends the place it last knows with every resize, which
// may still be the manager's from before the placement); once the window
// system reports the window at that size, and only then, the window moves
// as far as its frame must, from where it is then. A child of the window,
// made by growWindowWithContents.
class GrowthTarget : public QObject {
public:
    static GrowthTarget* of(QWidget* window) {
        if (GrowthTarget* target = stepOf<GrowthTarget>(window)) return target;
        return new GrowthTarget(window);
    }

    // A placement or a refit asked the window for the client rectangle
    // asked.
    void asked(const QRect& asked) { ask(asked.size(), asked.topLeft()); }

    // The size the window grows from.
    QSize size() const { return unanswered() ? asked_ : window_->size(); }

    // Grows the window to atLeast where that is larger, up to what the
    // available area holds, in place.
    void grow(const QSize& atLeast) {
        const QSize from = size();
        const QMargins margins = frameMarginsOf(window_);
        const QRect area = availableAreaAt(window_, window_->geometry());
        const QSize minimum = window_->minimumSize();
        const QSize to =
            KELCommon::fitWindowIntoArea(QRect(window_->geometry().topLeft(), from.expandedTo(atLeast)),
                                         margins, minimum, area)
                .size();
        if (to == from) return;
        if (FrameRefit* refit = stepOf<FrameRefit>(window_)) refit->grow(to);
        const QWindow* handle = window_->windowHandle();
        if (!unanswered() || handle == nullptr || handle->handle() == nullptr) {
            const QRect fitted = KELCommon::fitWindowIntoArea(QRect(window_->geometry().topLeft(), to),
                                                              margins, minimum, area);
            asked(fitted);
            if (fitted != window_->geometry()) window_->setGeometry(fitted);
            return;
        }
        ask(to, std::nullopt);
        // ICCCM 4.1.5: a configure request of the width and height only.
        const qreal ratio = handle->devicePixelRatio();
        const std::uint32_t values[] = {std::uint32_t(qRound(to.width() * ratio)),
                                        std::uint32_t(qRound(to.height() * ratio))};
        xcb_configure_window(QX11Info::connection(), xcb_window_t(handle->winId()),
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(QX11Info::connection());
        fitWhenReported_ = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            if (event->type() == QEvent::Show) watchHandle();
            return false;
        }
        // The toolkit sends the window's QWindow a Move or a Resize from the
        // window system when the place or size it reports changes.
        if (watched != handle_ || !event->spontaneous()) return false;
        if (event->type() == QEvent::Move)
            reportedAt_ = static_cast<QMoveEvent*>(event)->pos();
        else if (event->type() == QEvent::Resize)
            reportedSize_ = static_cast<QResizeEvent*>(event)->size();
        else
            return false;
        if (reported_ || reportedSize_ != asked_ || (askedAt_ && reportedAt_ != *askedAt_)) return false;
        reported_ = true;
        if (std::exchange(fitWhenReported_, false))
            QMetaObject::invokeMethod(this, &GrowthTarget::fitInPlace, Qt::QueuedConnection);
        return false;
    }

private:
    explicit GrowthTarget(QWidget* window)
        : QObject(window), window_(window), clock_(ShownClock::of(window)) {
        window->installEventFilter(this);
        watchHandle();
    }

    void watchHandle() {
        if (handle_ != nullptr || window_->windowHandle() == nullptr) return;
        handle_ = window_->windowHandle();
        handle_->installEventFilter(this);
    }

    // A request of size, and of the place at where given; one the window
    // system has reported the window at already is answered.
    void ask(const QSize& size, std::optional<QPoint> at) {
        asked_ = size;
        askedAt_ = at;
        reported_ = reportedSize_ == size && (!at || reportedAt_ == *at);
    }

    // True while the window system may not have answered the steps' last
    // request (on X11 only).
    bool unanswered() const {
        return asked_.isValid() && !reported_ && clock_->waiting() && QX11Info::isPlatformX11();
    }

    // Moves the window, once the widget has taken the size reported, as far
    // as its frame must to lie inside the available area; not while a later
    // growth waits for its own report.
    void fitInPlace() {
        if (window_->size() != asked_ || maximisedOrFullScreen(window_)) return;
        const QRect client = window_->geometry();
        const QRect fitted = KELCommon::fitWindowIntoArea(
            client, frameMarginsOf(window_), window_->minimumSize(), availableAreaAt(window_, client));
        if (fitted != client) window_->setGeometry(fitted);
    }

    QWidget* window_;    // the parent
    ShownClock* clock_;  // the window's
    QPointer<QWindow> handle_;
    QSize asked_;                    // the client size last asked; invalid before the first
    std::optional<QPoint> askedAt_;  // and the place asked with it, if any
    QSize reportedSize_;             // what the window system last reported
    QPoint reportedAt_;
    bool reported_ = false;         // it has reported what was asked, since it was
    bool fitWhenReported_ = false;  // a growth asked for a size alone
};

void FrameRefit::asked(const QRect& rect) {
    if (GrowthTarget* target = stepOf<GrowthTarget>(window_)) target->asked(rect);
}

// Moves the window so that its frame lies inside the available area of the
// screen it is on, placed as how says (placedInArea). A window not yet
// exposed is placed with the frame its manager says it will give it, where
// the manager answers in time (askForFrameExtents), and placed again so
// once the manager has framed it (FrameRefit): that mends only what the
// manager did otherwise.
void placeInItsScreen(QWidget* window, const Placement& how) {
    askForFrameExtents(window);
    const QRect client = window->geometry();
    const QMargins margins = frameMarginsOf(window);
    const QRect fitted =
        placedInArea(how, client, margins, window->minimumSize(), availableAreaAt(window, client));
    if (fitted != client) window->setGeometry(fitted);
    if (GrowthTarget* target = stepOf<GrowthTarget>(window)) target->asked(fitted);
    if (FrameRefit* earlier = stepOf<FrameRefit>(window)) earlier->end();
    const QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed()) new FrameRefit(window, how, fitted, margins);
}

// The event filter of KELCommon::growWindowWithContents, a child of the
// scroll area. Its contents post a layout request whenever rows show or
// hide in them; by the time the filter sees it, their layouts have run.
class ContentsGrowth : public QObject {
public:
    ContentsGrowth(QWidget* window, QScrollArea* area)
        : QObject(area), window_(window), area_(area), seen_(contentsMinimum()) {
        GrowthTarget::of(window);
        if (area->widget() != nullptr) area->widget()->installEventFilter(this);
    }

    bool grows(const QWidget* window) const { return window_ == window; }

    // The window's client size, grown from from along the sides along, at
    // which the contents, at their minimum size, fit the viewport, where
    // room (the largest client size) allows: a side longer than room
    // scrolls, and so does one kept shorter than its contents, and its
    // scroll bar then takes room across the other side. Valid while the
    // window's layouts are up to date.
    QSize askedWindowSize(const QSize& from, const QSize& room, Qt::Orientations along) const {
        const QSize whole = window_->size() - area_->maximumViewportSize() + contentsMinimum();
        QSize asked(along & Qt::Horizontal ? whole.width() : from.width(),
                    along & Qt::Vertical ? whole.height() : from.height());
        if (std::min(asked.height(), room.height()) < whole.height() &&
            area_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
            asked.setWidth(
                std::max(asked.width(), whole.width() + area_->verticalScrollBar()->sizeHint().width()));
        if ((along & Qt::Vertical) && asked.width() > room.width() &&
            area_->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
            asked.rheight() += area_->horizontalScrollBar()->sizeHint().height();
        return asked;
    }

    void takeContentsAsSeen() { seen_ = contentsMinimum(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest && watched == area_->widget()) growWithContents();
        return false;
    }

private:
    // The smallest size the scroll area gives its contents before it scrolls.
    QSize contentsMinimum() const {
        const QWidget* contents = area_->widget();
        if (contents == nullptr) return QSize(0, 0);
        return contents->minimumSizeHint().expandedTo(contents->minimumSize()).expandedTo(QSize(0, 0));
    }

    // The window grows along the sides its contents grew: a height the user
    // gave it stays while only the width of its contents grows.
    void growWithContents() {
        const QSize now = contentsMinimum();
        Qt::Orientations grew;
        if (now.width() > seen_.width()) grew |= Qt::Horizontal;
        if (now.height() > seen_.height()) grew |= Qt::Vertical;
        seen_ = now;
        if (!grew || window_ == nullptr || !window_->isVisible() || maximisedOrFullScreen(window_)) return;
        const QSize room =
            clientRoomIn(availableAreaAt(window_, window_->geometry()), frameMarginsOf(window_));
        GrowthTarget* target = GrowthTarget::of(window_);
        target->grow(askedWindowSize(target->size(), room, grew));
    }

    QPointer<QWidget> window_;
    QScrollArea* area_;  // the parent
    QSize seen_;         // the contents' minimum size when last seen
};

// The event filter of KELCommon::scrollFormWithWheel, a child of the scroll
// area. It watches every widget of the contents (down to windows of their
// own, such as a field's list), and each widget polished there later, so
// that fields added after the call are found before they first show.
//
// A field (combo box or spin box) takes the wheel only while it has the
// focus and the user chose it. Each time the focus comes to a field, its
// reason decides: a click, Tab, Backtab or a mnemonic chooses it; the
// window's activation or the program does not; the focus coming back from
// a popup (the field's list, a menu) keeps what the field was. A click on a
// field that has the focus already chooses it too. So the focus leaving a
// field ends its choice: only a popup gives it back as it was. Over a field
// without the focus or not chosen, the filter takes the wheel event but
// leaves it unaccepted, so the toolkit passes it on to the field's parents,
// up to the scroll area.
class WheelFollowsChoice : public QObject {
public:
    explicit WheelFollowsChoice(QScrollArea* area) : QObject(area) {
        if (area->widget() != nullptr) watch(area->widget());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildPolished:
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                    watch(child);
                return false;
            case QEvent::FocusIn:
                focusCameIn(watched, static_cast<QFocusEvent*>(event)->reason());
                return false;
            case QEvent::MouseButtonPress:
                // By now the press has given the field the focus.
                if (QWidget* field = fieldAt(watched); field != nullptr && field->hasFocus())
                    chosen_.insert(field);
                return false;
            case QEvent::Wheel:
                if (!fields_.contains(watched) ||
                    (chosen_.contains(watched) && static_cast<QWidget*>(watched)->hasFocus()))
                    return false;
                event->ignore();
                return true;
            default:
                return false;
        }
    }

private:
    static bool isField(const QObject* widget) {
        return qobject_cast<const QComboBox*>(widget) != nullptr ||
               qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
    }

    // Watches widget and the widgets inside it, down to other windows.
    void watch(QWidget* widget) {
        if (widget->isWindow()) return;
        widget->installEventFilter(this);  // installing it again replaces it
        if (isField(widget) && !fields_.contains(widget)) {
            widget->setFocusPolicy(Qt::StrongFocus);  // the wheel gives no focus
            fields_.insert(widget);
            connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
                fields_.remove(gone);
                chosen_.remove(gone);
            });
        }
        for (QObject* child : widget->children())
            if (auto* inner = qobject_cast<QWidget*>(child)) watch(inner);
    }

    // The field that is widget or holds it (its text box, for one); null
    // for none.
    QWidget* fieldAt(QObject* widget) const {
        for (QObject* at = widget; at != nullptr && at != parent(); at = at->parent())
            if (fields_.contains(at)) return static_cast<QWidget*>(at);
        return nullptr;
    }

    void focusCameIn(QObject* field, Qt::FocusReason reason) {
        if (!fields_.contains(field)) return;
        switch (reason) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                chosen_.insert(field);
                break;
            case Qt::PopupFocusReason:
                break;
            default:  // the window's activation, or set by the program
                chosen_.remove(field);
                break;
        }
    }

    QSet<const QObject*> fields_;  // the fields found, while they live
    QSet<const QObject*> chosen_;  // those the user chose
};

// The growth filters that grow window.
QList<ContentsGrowth*> growthsOf(const QWidget* window) {
    QList<ContentsGrowth*> growths;
    for (QObject* object : window->findChildren<QObject*>()) {
        auto* growth = dynamic_cast<ContentsGrowth*>(object);
        if (growth != nullptr && growth->grows(window)) growths.append(growth);
    }
    return growths;
}

// Sends widget, and the widgets inside it down to other windows, parents
// first, the move and resize events the toolkit keeps for a hidden widget
// until it shows: a layout lays out its widgets again only when its own
// widget hears of its new size.
void sendPendingMovesAndResizes(QWidget* widget) {
    if (widget->testAttribute(Qt::WA_PendingMoveEvent)) {
        QMoveEvent move(widget->pos(), widget->pos());
        QCoreApplication::sendEvent(widget, &move);
        widget->setAttribute(Qt::WA_PendingMoveEvent, false);
    }
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    for (QObject* child : widget->children()) {
        auto* inner = qobject_cast<QWidget*>(child);
        if (inner != nullptr && !inner->isWindow()) sendPendingMovesAndResizes(inner);
    }
}

// Brings a window's minimum size and the sizes inside it up to its contents
// as they are now and as they will show: a window not shown yet is polished
// first (its style and fonts), and its widgets laid out at the sizes its
// layouts give them, as its show would.
void layOutAsShown(QWidget* window) {
    window->ensurePolished();
    KELCommon::activateLayouts(window);
    if (!window->isVisible()) sendPendingMovesAndResizes(window);
}

// The size a window's contents ask for on a first start (on the primary
// screen): its minimum size, and also the size at which the contents of its
// growing scroll areas fit, shown or not.
QSize askedSize(QWidget* window) {
    const QList<ContentsGrowth*> growths = growthsOf(window);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (growths.isEmpty() || screen == nullptr) return window->minimumSize();
    layOutAsShown(window);
    QSize asked = window->minimumSize();
    const QSize room = clientRoomIn(screen->availableGeometry(), frameMarginsOf(window));
    for (const ContentsGrowth* growth : growths)
        asked =
            asked.expandedTo(growth->askedWindowSize(window->size(), room, Qt::Horizontal | Qt::Vertical));
    return asked;
}

// KELCommon::restoreWindowGeometry; true when the stored geometry was taken.
bool restoreStoredGeometry(QWidget* window, const QByteArray& storedGeometry, const QSize& initialSize) {
    if (!storedGeometry.isEmpty() && window->restoreGeometry(storedGeometry)) return true;
    window->setGeometry(KELCommon::getInitGeometry(initialSize.expandedTo(askedSize(window))));
    return false;
}

}  // namespace

QRect KELCommon::getInitGeometry(const QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return QRect(QPoint(0, 0), size);
    const QRect area = screen->availableGeometry();
    QRect rect(QPoint(0, 0), size.boundedTo(area.size()));
    rect.moveCenter(area.center());
    return rect;
}

QRect KELCommon::fitWindowIntoArea(const QRect& geometry, const QMargins& frameMargins,
                                   const QSize& minimumSize, const QRect& area) {
    if (area.isEmpty()) return geometry;
    const WindowSpan x = fitSpan({geometry.x(), geometry.width()}, frameMargins.left(), frameMargins.right(),
                                 minimumSize.width(), area.x(), area.width());
    const WindowSpan y = fitSpan({geometry.y(), geometry.height()}, frameMargins.top(), frameMargins.bottom(),
                                 minimumSize.height(), area.y(), area.height());
    return QRect(x.start, y.start, x.length, y.length);
}

void KELCommon::restoreWindowGeometry(QWidget* window, const QByteArray& storedGeometry,
                                      const QSize& initialSize) {
    if (window != nullptr) restoreStoredGeometry(window, storedGeometry, initialSize);
}

void KELCommon::applyWindowGeometry(QWidget* window, const QByteArray& storedGeometry,
                                    const QSize& initialSize) {
    if (window == nullptr) return;
    // The room its contents may take on a first start is the area less the
    // frame its manager will give it.
    askForFrameExtents(window);
    // The window may still have the minimum of the contents as they were
    // when its layouts last ran (Qt grew it to that and never shrinks it
    // back), or none yet when it has not shown.
    layOutAsShown(window);
    const bool restored = restoreStoredGeometry(window, storedGeometry, initialSize);
    for (ContentsGrowth* growth : growthsOf(window)) growth->takeContentsAsSeen();
    if (!maximisedOrFullScreen(window))
        placeInItsScreen(window, {restored ? Placement::Kept : Placement::Centred, nullptr});
}

void KELCommon::placeWindowOver(QWidget* window, const QWidget* over) {
    if (window == nullptr || maximisedOrFullScreen(window)) return;
    placeInItsScreen(window, {Placement::Centred, over});
}

void KELCommon::activateLayouts(QWidget* widget) {
    for (QObject* child : widget->children()) {
        auto* inner = qobject_cast<QWidget*>(child);
        if (inner != nullptr && !inner->isWindow()) activateLayouts(inner);
    }
    if (QLayout* layout = widget->layout()) layout->activate();
}

void KELCommon::fitWindowIntoItsScreen(QWidget* window) {
    if (window == nullptr || maximisedOrFullScreen(window)) return;
    placeInItsScreen(window, {});
}

void KELCommon::growWindowWithContents(QWidget* window, QScrollArea* area) {
    if (window == nullptr || area == nullptr) return;
    new ContentsGrowth(window, area);
}

void KELCommon::scrollFormWithWheel(QScrollArea* area) {
    if (area != nullptr) new WheelFollowsChoice(area);
}
