// The frames of top-level windows from their creation on (X11 protocol:
// CreateNotify, ConfigureNotify, MapNotify, UnmapNotify, ReparentNotify,
// DestroyNotify, PropertyNotify; EWMH 1.5 _NET_FRAME_EXTENTS).
//
// Every window made on the root is heard from its CreateNotify on through
// the root's SubstructureNotify: a manager's frame windows are children of
// the root, so their place and map state are known from the start. A
// top-level window of a client (not override-redirect) also gets
// StructureNotify and PropertyChange selected at once, then its state read
// (its manager may have put it in a frame and mapped it before the
// selection took), so its events still come once it is in a frame. A
// window between the two (a manager's inner frame) is followed from the
// ReparentNotify that shows it: its events selected, then its state read.
// A window's events older than the read of its state (by their sequence
// numbers) are left out.
#include "tests/support/x11_frame_tracker.h"

#include <xcb/xcb.h>

#include <QDebug>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kel::test {

namespace {

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace

struct FrameTracker::Window {
    unsigned parent = 0;
    QRect geometry;  // the outer corner relative to the parent's inside, and the inside size
    int border = 0;
    bool mapped = false;
    bool destroyed = false;
    bool top = false;                 // made on the root by a client: its frames are recorded
    bool mappedWhenFollowed = false;  // of a top-level window: mapped before its events were heard
    QMargins extents;                 // of a top-level window
    std::uint32_t readAt = 0;         // events with an older sequence number are left out
};

FrameTracker::FrameTracker() : startNs_(nowNs()) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    connection_ = c;
    root_ = screens.data->root;
    extentsAtom_ = atomNamed(c, "_NET_FRAME_EXTENTS");
    stopAtom_ = atomNamed(c, "KEL_FRAME_TRACKER_STOP");
    wakeWindow_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, wakeWindow_, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootEvents);
    // Once the server has taken the selection, every later window is heard.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    thread_ = std::thread([this] { serve(); });
}

FrameTracker::~FrameTracker() {
    if (thread_.joinable()) {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = wakeWindow_;
        message.type = stopAtom_;
        xcb_send_event(connection_, 0, wakeWindow_, 0, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        thread_.join();
    }
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

QList<TrackedFrame> FrameTracker::framesOf(unsigned window) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = frames_.find(window);
    return found == frames_.end() ? QList<TrackedFrame>() : found->second;
}

bool FrameTracker::followedBeforeItsMap(unsigned window) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const Window* w = known(window);
    return w != nullptr && w->top && !w->mappedWhenFollowed;
}

bool FrameTracker::waitUntilFollowed(unsigned window, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return followed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const Window* w = known(window);
        return w != nullptr && w->top;
    });
}

void FrameTracker::serve() {
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection_);
        if (event == nullptr) return;  // the connection broke
        const bool stop = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                          reinterpret_cast<xcb_client_message_event_t*>(event)->type == stopAtom_;
        if (!stop) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                take(event);
                recordAll();
            }
            followed_.notify_all();
        }
        std::free(event);
        if (stop) return;
    }
}

FrameTracker::Window* FrameTracker::known(unsigned window) {
    const auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.get();
}

const FrameTracker::Window* FrameTracker::known(unsigned window) const {
    const auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.get();
}

// Selects the window's events (StructureNotify, and PropertyChange where
// asked), then reads its state, and that of the windows it is in up to the
// root.
FrameTracker::Window* FrameTracker::follow(unsigned window, bool properties) {
    if (Window* w = known(window)) return w;
    const std::uint32_t events =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | (properties ? std::uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE) : 0u);
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, window);
    const xcb_get_window_attributes_cookie_t attributesCookie =
        xcb_get_window_attributes(connection_, window);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection_, window);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, treeCookie, nullptr);
    Window* followed = nullptr;
    if (geometry != nullptr && attributes != nullptr && tree != nullptr) {
        auto w = std::make_unique<Window>();
        w->parent = tree->parent;
        w->geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        w->border = geometry->border_width;
        w->mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        w->readAt = treeCookie.sequence;
        followed = w.get();
        windows_[window] = std::move(w);
        if (tree->parent != root_) follow(tree->parent, false);
    }
    std::free(geometry);
    std::free(attributes);
    std::free(tree);
    return followed;
}

// A client's top-level window, just made: followed, its extents read.
void FrameTracker::followTopLevel(unsigned window) {
    Window* w = follow(window, true);
    if (w == nullptr) return;  // gone already
    w->top = true;
    w->mappedWhenFollowed = w->mapped;
    frames_[window];
    readExtents(window);
}

void FrameTracker::readExtents(unsigned window) {
    Window* w = known(window);
    if (w == nullptr) return;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, extentsAtom_, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    w->extents = QMargins();
    if (reply != nullptr && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        w->extents = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));  // left, right, top, bottom
    }
    std::free(reply);
}

void FrameTracker::take(const void* xcbEvent) {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // Synthetic events (a manager's ConfigureNotify, ICCCM 4.1.5) tell a
    // client its place in root coordinates: the real ones say the same.
    if ((event->response_type & 0x80) != 0) return;
    // Older than the read of the window's state.
    const auto stale = [event](const Window* w) {
        return std::int32_t(event->full_sequence - w->readAt) < 0;
    };
    switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (e->parent != root_ || e->window == wakeWindow_) break;
            if (e->override_redirect == 0) {
                followTopLevel(e->window);
                break;
            }
            auto w = std::make_unique<Window>();  // heard through the root alone
            w->parent = root_;
            w->geometry = QRect(e->x, e->y, e->width, e->height);
            w->border = e->border_width;
            w->readAt = event->full_sequence;
            windows_[e->window] = std::move(w);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            Window* w = known(e->window);
            if (w == nullptr || stale(w)) break;
            w->geometry = QRect(e->x, e->y, e->width, e->height);
            w->border = e->border_width;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (Window* w = known(e->window); w != nullptr && !stale(w)) w->mapped = true;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (Window* w = known(e->window); w != nullptr && !stale(w)) w->mapped = false;
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            Window* w = known(e->window);
            if (w == nullptr || stale(w)) break;
            w->parent = e->parent;
            w->geometry.moveTopLeft(QPoint(e->x, e->y));
            if (e->parent != root_) follow(e->parent, false);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (Window* w = known(e->window)) w->destroyed = true;
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (e->atom == extentsAtom_) readExtents(e->window);
            break;
        }
        default:
            break;
    }
}

void FrameTracker::recordAll() {
    const qint64 atMs = (nowNs() - startNs_) / 1000000;
    for (auto& [id, frames] : frames_) {
        const Window* top = known(id);
        if (top == nullptr) continue;
        TrackedFrame now;
        now.atMs = atMs;
        now.extents = top->extents;
        now.viewable = !top->destroyed;
        QPoint origin;
        const Window* at = top;
        for (int depth = 0; at != nullptr && depth < 32; ++depth) {
            now.viewable = now.viewable && at->mapped && !at->destroyed;
            origin += at->geometry.topLeft() + QPoint(at->border, at->border);
            if (at->parent == root_) break;
            at = known(at->parent);
        }
        if (at == nullptr) now.viewable = false;  // somewhere not followed
        now.client = QRect(origin, top->geometry.size());
        if (frames.isEmpty() || !frames.last().sameState(now)) frames.append(now);
    }
}

QString describeFrames(const QList<TrackedFrame>& frames) {
    QString text;
    for (const TrackedFrame& f : frames) {
        if (!text.isEmpty()) text += QStringLiteral(" -> ");
        const QRect r = f.frame();
        text += QStringLiteral("%1 ms: %2 x %3 at (%4, %5)%6")
                    .arg(f.atMs)
                    .arg(r.width())
                    .arg(r.height())
                    .arg(r.x())
                    .arg(r.y())
                    .arg(f.viewable ? QString() : QStringLiteral(" hidden"));
    }
    return text;
}

FirstAndSettled firstAndSettled(const QList<TrackedFrame>& frames, int slack) {
    FirstAndSettled result;
    for (const TrackedFrame& f : frames)
        if (f.viewable) {
            if (!result.seen) result.first = f;
            result.seen = true;
            result.settled = f;
        }
    if (!result.seen) return result;
    const QRect settled = result.settled.frame();
    const auto near = [&](const QRect& r) {
        return std::abs(r.left() - settled.left()) <= slack && std::abs(r.top() - settled.top()) <= slack &&
               std::abs(r.right() - settled.right()) <= slack &&
               std::abs(r.bottom() - settled.bottom()) <= slack;
    };
    result.settledFromTheFirst = true;
    for (const TrackedFrame& f : frames)
        if (f.viewable && !near(f.frame())) result.settledFromTheFirst = false;
    return result;
}

}  // namespace kel::test
