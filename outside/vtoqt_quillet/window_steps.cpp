// The window steps of KELCommon: where a window opens, and where once its
// window manager has framed it (on X11 by the manager's _NET_FRAME_EXTENTS
// inside its _NET_WORKAREA, EWMH 1.5); how a main window grows with the rows
// of its form; and how the wheel scrolls that form, turning a field only
// once the user chose it.
#include <xcb/xcb.h>

#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    static const xcb_atom_t supported = internedAtom(connection, "_NET_SUPPORTED");
    const std::vector<std::uint32_t> extents =
        propertyValues(connection, xcb_window_t(handle->winId()), frameExtents, XCB_ATOM_CARDINAL, 4);
    if (extents.size() == 4)
        return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
    const std::vector<std::uint32_t> hints =
        propertyValues(connection, QX11Info::appRootWindow(), supported, XCB_ATOM_ATOM, 1024);
    if (std::find(hints.begin(), hints.end(), frameExtents) != hints.end()) return QMargins();
    return handle->frameMargins();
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

// Where a placement puts a window: where it is, moved in only as far as its
// frame needs (fitWindowIntoArea), or, on a first start, with its frame
// centred on the available area.
enum class Placement { Kept, Centred };

// The client rectangle of a window at client, of minimum size minimum,
// placed as how says in area with the frame's margins. Centred: cut to the
// area as fitWindowIntoArea cuts it, then its frame centred; a minimum too
// large for the area keeps the frame's top-left corner inside.
QRect placedInArea(Placement how, const QRect& client, const QMargins& margins, const QSize& minimum,
                   const QRect& area) {
    const QRect fitted = KELCommon::fitWindowIntoArea(client, margins, minimum, area);
    if (how == Placement::Kept || area.isEmpty()) return fitted;
    QRect frame = fitted.marginsAdded(margins);
    frame.moveCenter(area.center());
    return KELCommon::fitWindowIntoArea(frame.marginsRemoved(margins), margins, minimum, area);
}

constexpr int kFramePollMs = 25;    // how often a window exposed without a frame looks for one
constexpr int kFrameWaitMs = 2000;  // how long it looks: a manager that never frames it

// The second half of a placement made before the window manager framed the
// window. Until then the window has no frame margins, so the fit counted the
// frame as nothing and a title bar can end above the work area, or a border
// under a panel; and a manager may drop the fit's requests sent before its
// first word. This filter keeps the client rectangle the fit chose and
// looks at the frame after each Move, Resize or Expose that the window
// system sends the window's QWindow: only those, as the manager's first
// word may still undo a refit made before it.
//   - It looks once the widget has taken the geometry of that event (a
//     posted check). While the QWindow's filters run, the widget still holds
//     the fit's size while the QWindow holds the manager's, and a geometry
//     set then is sent as a move only, which keeps the manager's size.
//   - The first look that finds other margins than the fit used fits the
//     chosen rectangle again with them (not the geometry of that event,
//     which may carry the place or the size from before the fit), sets it
//     whole on the widget and on its QWindow where they differ from it, and
//     ends: the window and the manager never trade moves, and a window the
//     user moves later stays there. With the margins the fit used, the same
//     on X11, where that event is the manager's first word to the mapped
//     window and the manager may have dropped the fit's requests sent
//     before it; elsewhere it ends with no change (the window system took
//     them, and the event may be a move the user made since).
//   - Exposed without a frame, it looks again every kFramePollMs (a manager
//     may publish its frame extents after exposing the window, which sends
//     the window no event) and ends with no change after kFrameWaitMs (no
//     manager, or one that never frames).
//   - For kFrameWaitMs from the placement, the window's growth with its
//     contents grows the chosen rectangle (grow), not the window's geometry:
//     that may still be a place the manager reported before it saw the
//     placement or the refit, whose requests it applies after that report.
// A child of the window, at most one; it watches the window's QWindow (the
// widget until that exists) and ends early when a newer placement replaces
// it.
class FrameFit : public QObject {
public:
    FrameFit(QWidget* window, Placement how, const QRect& chosen, const QMargins& margins)
        : QObject(window), window_(window), how_(how), chosen_(chosen), margins_(margins) {
        QTimer::singleShot(kFrameWaitMs, this, [this] {
            end();
            deleteLater();
        });
        window->installEventFilter(this);
        watchHandle();
        poll_.setInterval(kFramePollMs);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] {
            if (waited_.elapsed() >= kFrameWaitMs)
                end();
            else
                check();
        });
    }

    // Stops watching; the placement stays for the growth (grow) until
    // kFrameWaitMs after it was made.
    void end() {
        ended_ = true;
        poll_.stop();
        window_->removeEventFilter(this);
        if (handle_ != nullptr) handle_->removeEventFilter(this);
    }

    // Grows the chosen rectangle to atLeast and places it so, with the
    // frame the window has now (or, without one, the margins the fit used).
    void grow(const QSize& atLeast) {
        chosen_.setSize(chosen_.size().expandedTo(atLeast));
        const QMargins frame = handle_ != nullptr ? frameMarginsOf(handle_.data()) : QMargins();
        placeWith(frame.isNull() ? margins_ : frame);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            if (event->type() == QEvent::Show) watchHandle();  // the QWindow exists by then
            return false;
        }
        const QEvent::Type type = event->type();
        if (watched == handle_ && event->spontaneous() &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose) && !checkPosted_) {
            checkPosted_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    checkPosted_ = false;
                    check();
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

    void check() {
        if (ended_ || handle_ == nullptr) return;
        const QMargins frame = frameMarginsOf(handle_.data());
        if (frame.isNull()) {
            if (handle_->isExposed() && !poll_.isActive()) {  // shown without a frame so far
                waited_.start();
                poll_.start();
            }
            return;
        }
        if ((frame != margins_ || QX11Info::isPlatformX11()) && !maximisedOrFullScreen(window_))
            placeWith(frame);
        end();
    }

    // Sets the chosen rectangle, fitted with the frame's margins, on the
    // widget and on its QWindow. The widget sends the window system only
    // what differs from its own geometry; the QWindow's, which the manager's
    // word set, may differ still.
    void placeWith(const QMargins& frame) {
        const QRect fitted =
            placedInArea(how_, chosen_, frame, window_->minimumSize(), availableAreaAt(window_, chosen_));
        if (fitted != window_->geometry()) window_->setGeometry(fitted);
        if (handle_ != nullptr && fitted != handle_->geometry()) handle_->setGeometry(fitted);
    }

    QWidget* window_;  // the parent
    QPointer<QWindow> handle_;
    Placement how_;
    QRect chosen_;      // client rectangle
    QMargins margins_;  // those the fit used
    QTimer poll_;       // while exposed without a frame
    QElapsedTimer waited_;
    bool checkPosted_ = false;
    bool ended_ = false;
};

// The window's placement of the last kFrameWaitMs, if any.
FrameFit* placementOf(const QWidget* window) {
    for (QObject* child : window->children())
        if (auto* placement = dynamic_cast<FrameFit*>(child)) return placement;
    return nullptr;
}

// Moves the window, its client rectangle first grown to atLeast where that
// is larger, so that its frame lies inside the available area of the screen
// it is on, placed as how says (placedInArea). A window not yet exposed is
// placed again so once the window manager has framed it (FrameFit).
void fitIntoItsScreen(QWidget* window, const QSize& atLeast, Placement how = Placement::Kept) {
    const QRect client = window->geometry();
    const QRect asked(client.topLeft(), client.size().expandedTo(atLeast));
    const QMargins margins = frameMarginsOf(window);
    const QRect fitted =
        placedInArea(how, asked, margins, window->minimumSize(), availableAreaAt(window, client));
    if (fitted != client) window->setGeometry(fitted);
    for (QObject* child : window->children())
        if (auto* earlier = dynamic_cast<FrameFit*>(child)) {
            earlier->end();
            earlier->setParent(nullptr);  // no longer the window's placement
            earlier->deleteLater();
        }
    const QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed()) new FrameFit(window, how, fitted, margins);
}

// The event filter of KELCommon::growWindowWithContents, a child of the
// scroll area. Its contents post a layout request whenever rows show or
// hide in them; by the time the filter sees it, their layouts have run.
class ContentsGrowth : public QObject {
public:
    ContentsGrowth(QWidget* window, QScrollArea* area)
        : QObject(area), window_(window), area_(area), seen_(contentsMinimum()) {
        if (area->widget() != nullptr) area->widget()->installEventFilter(this);
    }

    bool grows(const QWidget* window) const { return window_ == window; }

    // The window's client size at which the contents, at their minimum size,
    // fit the viewport, where room (the largest client size) allows: a side
    // longer than room scrolls, and its scroll bar then takes room across
    // the other side. Valid while the window's layouts are up to date.
    QSize askedWindowSize(const QSize& room) const {
        QSize asked = window_->size() - area_->maximumViewportSize() + contentsMinimum();
        if (asked.height() > room.height() && area_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
            asked.rwidth() += area_->verticalScrollBar()->sizeHint().width();
        if (asked.width() > room.width() && area_->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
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

    void growWithContents() {
        const QSize now = contentsMinimum();
        const bool grew = now.width() > seen_.width() || now.height() > seen_.height();
        seen_ = now;
        if (!grew || window_ == nullptr || !window_->isVisible() || maximisedOrFullScreen(window_)) return;
        const QSize room =
            clientRoomIn(availableAreaAt(window_, window_->geometry()), frameMarginsOf(window_));
        if (FrameFit* placement = placementOf(window_))
            placement->grow(askedWindowSize(room));
        else
            fitIntoItsScreen(window_, askedWindowSize(room));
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

// The size a window's contents ask for on a first start (on the primary
// screen): its minimum size, and for a shown window also the size at which
// the contents of its growing scroll areas fit.
QSize askedSize(QWidget* window) {
    const QList<ContentsGrowth*> growths = growthsOf(window);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (growths.isEmpty() || !window->isVisible() || screen == nullptr) return window->minimumSize();
    KELCommon::activateLayouts(window);
    QSize asked = window->minimumSize();
    const QSize room = clientRoomIn(screen->availableGeometry(), frameMarginsOf(window));
    for (const ContentsGrowth* growth : growths) asked = asked.expandedTo(growth->askedWindowSize(room));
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
    // A shown window still has the minimum of the contents as they were when
    // its layouts last ran (Qt grew it to that and never shrinks it back); a
    // hidden one takes its contents' minimum when it shows.
    if (window->isVisible()) KELCommon::activateLayouts(window);
    const bool restored = restoreStoredGeometry(window, storedGeometry, initialSize);
    for (ContentsGrowth* growth : growthsOf(window)) growth->takeContentsAsSeen();
    if (!maximisedOrFullScreen(window))
        fitIntoItsScreen(window, QSize(), restored ? Placement::Kept : Placement::Centred);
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
    fitIntoItsScreen(window, QSize());
}

void KELCommon::growWindowWithContents(QWidget* window, QScrollArea* area) {
    if (window == nullptr || area == nullptr) return;
    new ContentsGrowth(window, area);
}

void KELCommon::scrollFormWithWheel(QScrollArea* area) {
    if (area != nullptr) new WheelFollowsChoice(area);
}
