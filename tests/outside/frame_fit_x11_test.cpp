// The refit of a window placed before its window manager framed it, on a
// bare X server with a stand-in manager of the test's own (ICCCM 4.1.4-4.1.5,
// EWMH _NET_SUPPORTED, _NET_WORKAREA, _NET_FRAME_EXTENTS,
// _NET_REQUEST_FRAME_EXTENTS): the window ends at
// the rectangle the fit chose with the frame the manager reports, whichever
// comes first, its show or its placement, also when the manager's first
// word carries the place and size the window was mapped with, and also when
// the manager publishes the frame extents only after the window is exposed,
// with a frame window of its own or none; placed before the manager set its
// extents, it never holds the size it was shown at once the manager has
// spoken; the form of a first window that grows before the manager has
// placed it grows the window in place; and a window placed before it shows,
// under a manager that answers the request for its frame extents, is mapped
// at the fit with its frame, while under one that names the request but
// never answers it is fitted once framed. A window asks for its frame
// extents once, and under a manager that framed an earlier window before it
// answered that window's request, later windows do not ask (counted by the
// stand-in manager).
//
// The toolkit reads which hints the manager supports once, when it
// connects: each test starts the stand-in manager, then runs itself again
// in a child process (KEL_STAND_IN_CHILD set), whose windows it serves.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMoveEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/gui_test_support.h"
#include "tests/support/x11_desktop.h"

namespace {

using kel::test::GuiTest;
using kel::test::waitFor;
using kel::test::x11Placement;

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    return std::unique_ptr<Reply, decltype(&std::free)>(reply, &std::free);
}

xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
    const auto reply = owned(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Client messages to the stand-in manager, each naming a window.
const char kFirstWordSeen[] = "KEL_STAND_IN_FIRST_WORD_SEEN";   // its client got the manager's first word
const char kPublishExtents[] = "KEL_STAND_IN_PUBLISH_EXTENTS";  // the manager sets its extents now
const char kPlaceNow[] = "KEL_STAND_IN_PLACE_NOW";              // the manager places the window now
const char kApplyHeld[] = "KEL_STAND_IN_APPLY_HELD";            // and applies its requests now
const char kAnswerNow[] = "KEL_STAND_IN_ANSWER_NOW";            // sends its first word now
const char kMapNow[] = "KEL_STAND_IN_MAP_NOW";                  // takes up the window's map request now
// A property of each window the manager maps, of a kind that takes the
// window where it asked to be: its client rectangle (x, y, width, height) at
// the map request, where the manager then shows it.
const char kMappedAt[] = "KEL_STAND_IN_MAPPED_AT";
// A property of each window that the manager sends its first word: the
// client rectangles (x, y, width, height) the X server held for the window
// after each configure request of a place or size the manager applied since
// its client saw that word.
const char kHeldSinceTheFirstWord[] = "KEL_STAND_IN_HELD";
// A property of each window named by a _NET_REQUEST_FRAME_EXTENTS message
// that the manager received: one value for each such message.
const char kExtentsRequests[] = "KEL_STAND_IN_EXTENTS_REQUESTS";

// A window manager of the test's own, on a connection of its own served by
// a thread of its own, as a manager is a client of its own. It takes the
// root's map and configure requests (SubstructureRedirect), names itself a
// manager that supports _NET_FRAME_EXTENTS and publishes a work area
// without a bottom strip of kPanelHeight. Unless its kind says otherwise,
// each window mapped it first places at kPlace itself (as a manager that
// places new windows does, whatever place they ask for), then maps; unless
// it reparents, the frame it reports is only the extents. Client messages
// to its check window (_NET_SUPPORTING_WM_CHECK) tell it what a window's
// client has seen. It counts the _NET_REQUEST_FRAME_EXTENTS messages naming
// each window (kExtentsRequests).
class StandInManager {
public:
    static constexpr int kPanelHeight = 48;
    static constexpr QPoint kPlace{37, 41};

    enum class Kind {
        // Sets the extents before it maps a window, and its first word to
        // the window (a synthetic ConfigureNotify, ICCCM 4.1.5) tells where
        // the window is as mapped, at the size it was mapped with. The
        // window's configure requests sent before that word reached the
        // client (kFirstWordSeen) it forgets; later ones it applies. So did
        // openbox in a start that ended at the size shown at.
        AnswersTheMapFirst,
        // As AnswersTheMapFirst, but it takes up a window's map request
        // only when asked (kMapNow), and forgets the window's configure
        // requests from the map request on: the window is shown and placed
        // before the manager sets its extents.
        MapsWhenTold,
        // As AnswersTheMapFirst, but it sends its first word only when
        // asked (kAnswerNow), after the client saw the expose, and forgets
        // the requests that came before it; as a manager did on a busy
        // machine.
        AnswersTheMapLate,
        // Maps a window where it is, so that the client hears of nothing
        // but the expose, and applies its configure requests as they come;
        // sets its extents only when asked (kPublishExtents).
        PublishesExtentsLate,
        // As PublishesExtentsLate, in a frame window of its own that holds
        // the client with the extents and an invisible border to resize by
        // around it (parentMargins), as metacity does.
        ReparentsAndPublishesExtentsLate,
        // Sets its extents and maps a window where it is, but places it only
        // when asked (kPlaceNow): it moves it to kPlace at the size it has
        // and tells it so; it applies the configure requests the window sent
        // until then, in order, when asked (kApplyHeld). So did openbox when
        // a first window opened off the centre.
        PlacesWhenTold,
        // Names _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED and answers it
        // (EWMH 1.5): sets the extents on the window named. Maps a window
        // where it asks to be (its position user-specified, ICCCM 4.1.2.3),
        // with the extents, tells it so, and applies its configure requests
        // as they come; as openbox, icewm and metacity do.
        AnswersTheExtentsRequest,
        // As AnswersTheExtentsRequest, but it answers the request, before
        // it sets the extents, with a synthetic ConfigureNotify that puts
        // the window in a frame at the root's corner at the size the window
        // has then, as openbox does; and it takes up the window's map
        // request only when asked (kMapNow), applying the window's configure
        // requests from its answer on only then, as a manager on a busy
        // machine takes them up late.
        AnswersTheExtentsRequestWithAWord,
        // As AnswersTheExtentsRequest, but it never answers the request it
        // names: it puts the window in a frame window of its own (as
        // ReparentsAndPublishesExtentsLate does) where the window asks to
        // be, and only then sets the extents, and maps the window; as
        // fluxbox 1.3 does.
        NeverAnswersTheExtentsRequest,
        // As NeverAnswersTheExtentsRequest, but it answers the request (sets
        // the extents) 400 ms after it came, longer than a window waits for
        // the answer, and takes up nothing else meanwhile: the answer comes
        // before the window's map request is taken up.
        AnswersTheExtentsRequestLate,
    };
    static constexpr QMargins kInvisibleBorder{20, 20, 20, 20};

    StandInManager(Kind kind, const QMargins& extents) : kind_(kind), extents_(extents) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        screenSize_ = QSize(screen->width_in_pixels, screen->height_in_pixels);
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        const auto error =
            owned(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                     connection_, root_, XCB_CW_EVENT_MASK, &redirect)));
        if (error) return;  // another manager runs
        check_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        for (const xcb_window_t on : {check_, root_})
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, atom("_NET_SUPPORTING_WM_CHECK"),
                                XCB_ATOM_WINDOW, 32, 1, &check_);
        requestExtents_ = atom("_NET_REQUEST_FRAME_EXTENTS");
        const bool namesTheRequest =
            kind_ == Kind::AnswersTheExtentsRequest || kind_ == Kind::AnswersTheExtentsRequestWithAWord ||
            kind_ == Kind::NeverAnswersTheExtentsRequest || kind_ == Kind::AnswersTheExtentsRequestLate;
        const std::uint32_t supported[] = {atom("_NET_SUPPORTED"), atom("_NET_SUPPORTING_WM_CHECK"),
                                           atom("_NET_FRAME_EXTENTS"), atom("_NET_WORKAREA"),
                                           requestExtents_};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                            32, namesTheRequest ? 5 : 4, supported);
        const std::uint32_t workArea[] = {0, 0, std::uint32_t(screenSize_.width()),
                                          std::uint32_t(screenSize_.height() - kPanelHeight)};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_WORKAREA"),
                            XCB_ATOM_CARDINAL, 32, 4, workArea);
        xcb_flush(connection_);
        stop_ = atom("KEL_STAND_IN_STOP");
        firstWordSeen_ = atom(kFirstWordSeen);
        publishExtents_ = atom(kPublishExtents);
        placeNow_ = atom(kPlaceNow);
        applyHeld_ = atom(kApplyHeld);
        answerNow_ = atom(kAnswerNow);
        mapNow_ = atom(kMapNow);
        thread_ = std::thread([this] { serve(); });
    }

    ~StandInManager() {
        if (thread_.joinable()) {
            sendMessage(connection_, check_, stop_, XCB_WINDOW_NONE);
            thread_.join();
            for (const char* name : {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"})
                xcb_delete_property(connection_, root_, atom(name));
            xcb_destroy_window(connection_, check_);
            xcb_flush(connection_);
        }
        xcb_disconnect(connection_);  // gives the root's requests back
    }

    StandInManager(const StandInManager&) = delete;
    StandInManager& operator=(const StandInManager&) = delete;

    bool running() const { return thread_.joinable(); }

    // A client message of the type naming window, to the client that made
    // to (its creator), over the connection c.
    static void sendMessage(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, xcb_window_t window) {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = to;
        message.type = type;
        message.data.data32[0] = window;
        xcb_send_event(c, 0, to, 0, reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

private:
    xcb_atom_t atom(const char* name) const { return atomOf(connection_, name); }

    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    void setExtents(xcb_window_t window) const {
        const std::uint32_t values[] = {std::uint32_t(extents_.left()), std::uint32_t(extents_.right()),
                                        std::uint32_t(extents_.top()), std::uint32_t(extents_.bottom())};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, values);
    }

    void serve() {
        bool stop = false;
        while (!stop) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            if (event == nullptr) return;  // the connection broke
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_REQUEST)
                manage(reinterpret_cast<xcb_map_request_event_t*>(event)->window);
            else if (type == XCB_CONFIGURE_REQUEST)
                configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
            else if (type == XCB_CLIENT_MESSAGE)
                stop = message(*reinterpret_cast<xcb_client_message_event_t*>(event));
            std::free(event);
            xcb_flush(connection_);
        }
    }

    void manage(xcb_window_t window) {
        if (kind_ == Kind::AnswersTheExtentsRequestWithAWord) return;  // until kMapNow
        if (kind_ == Kind::AnswersTheExtentsRequest || kind_ == Kind::NeverAnswersTheExtentsRequest ||
            kind_ == Kind::AnswersTheExtentsRequestLate)
            return mapWhereAsked(window);
        if (kind_ == Kind::ReparentsAndPublishesExtentsLate) {
            const auto geometry =
                owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
            if (!geometry) return;
            frame(window, QRect(kPlace, QSize(geometry->width, geometry->height)));
            xcb_map_window(connection_, window);
            xcb_map_window(connection_, frames_[window]);
            return;
        }
        if (kind_ == Kind::PlacesWhenTold) {
            setExtents(window);
            held_[window];
        }
        if (kind_ == Kind::PlacesWhenTold || kind_ == Kind::PublishesExtentsLate) {
            xcb_map_window(connection_, window);
            return;
        }
        if (kind_ == Kind::MapsWhenTold) {
            heard_[window] = false;
            return;
        }
        if (kind_ == Kind::AnswersTheMapFirst || kind_ == Kind::AnswersTheMapLate) {
            setExtents(window);
            heard_[window] = false;
        }
        placeAndMap(window);
    }

    // Records where window asks to be (kMappedAt), maps it there with the
    // extents (in a frame window first, for the kinds that never answer the
    // request or answer it late), and tells it so.
    void mapWhereAsked(xcb_window_t window) {
        applyHeld(window);
        const auto geometry =
            owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        if (!geometry) return;
        const QRect asked(geometry->x, geometry->y, geometry->width, geometry->height);
        const std::uint32_t values[] = {std::uint32_t(asked.x()), std::uint32_t(asked.y()),
                                        std::uint32_t(asked.width()), std::uint32_t(asked.height())};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(kMappedAt), XCB_ATOM_CARDINAL,
                            32, 4, values);
        const bool framed =
            kind_ == Kind::NeverAnswersTheExtentsRequest || kind_ == Kind::AnswersTheExtentsRequestLate;
        if (framed) frame(window, asked);
        setExtents(window);
        xcb_map_window(connection_, window);
        if (framed) xcb_map_window(connection_, frames_[window]);
        tellAt(window, asked);
    }

    // Places window at kPlace and maps it, then tells it so unless the
    // manager answers late.
    void placeAndMap(xcb_window_t window) {
        const std::uint32_t place[] = {std::uint32_t(kPlace.x()), std::uint32_t(kPlace.y())};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        xcb_map_window(connection_, window);
        if (kind_ != Kind::AnswersTheMapLate) tellAtPlace(window);
    }

    // Tells window that it is at kPlace, at the size it has (a synthetic
    // ConfigureNotify, ICCCM 4.1.5).
    void tellAtPlace(xcb_window_t window) const {
        const auto geometry =
            owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        if (geometry) tellAt(window, QRect(kPlace, QSize(geometry->width, geometry->height)));
    }

    // Tells window its client rectangle in root coordinates (a synthetic
    // ConfigureNotify, ICCCM 4.1.5).
    void tellAt(xcb_window_t window, const QRect& client) const {
        xcb_configure_notify_event_t notify;
        std::memset(&notify, 0, sizeof notify);
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = window;
        notify.window = window;
        notify.above_sibling = XCB_WINDOW_NONE;
        notify.x = std::int16_t(client.x());
        notify.y = std::int16_t(client.y());
        notify.width = std::uint16_t(client.width());
        notify.height = std::uint16_t(client.height());
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&notify));
    }

    // The frame window's margins around the client.
    QMargins parentMargins() const { return extents_ + kInvisibleBorder; }

    // Puts window in a frame window, not mapped, that has its client area at
    // client. The frame takes the configure requests of the window.
    void frame(xcb_window_t window, const QRect& client) {
        const QRect outer = client.marginsAdded(parentMargins());
        const xcb_window_t frame = xcb_generate_id(connection_);
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, frame, root_, std::int16_t(outer.x()),
                          std::int16_t(outer.y()), std::uint16_t(outer.width()),
                          std::uint16_t(outer.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &redirect);
        xcb_reparent_window(connection_, window, frame, std::int16_t(parentMargins().left()),
                            std::int16_t(parentMargins().top()));
        frames_[window] = frame;
    }

    // A configure request of a framed window, its place on the root: the
    // frame moves and takes the new size with its margins, and the client
    // is told where it is now (a move of the frame alone sends it nothing).
    void configureFramed(xcb_window_t frame, const xcb_configure_request_event_t& request) {
        const auto client = owned(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, request.window), nullptr));
        const auto outer =
            owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, frame), nullptr));
        if (!client || !outer) return;
        QRect wanted(outer->x + parentMargins().left(), outer->y + parentMargins().top(), client->width,
                     client->height);
        if (request.value_mask & XCB_CONFIG_WINDOW_X) wanted.moveLeft(request.x);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y) wanted.moveTop(request.y);
        if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH) wanted.setWidth(request.width);
        if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT) wanted.setHeight(request.height);
        const QRect around = wanted.marginsAdded(parentMargins());
        const std::uint32_t outerValues[] = {std::uint32_t(around.x()), std::uint32_t(around.y()),
                                             std::uint32_t(around.width()), std::uint32_t(around.height())};
        xcb_configure_window(
            connection_, frame,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
            outerValues);
        const std::uint32_t size[] = {std::uint32_t(wanted.width()), std::uint32_t(wanted.height())};
        xcb_configure_window(connection_, request.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             size);
        tellAt(request.window, wanted);
    }

    // True for the message to stop.
    bool message(const xcb_client_message_event_t& message) {
        if (message.type == requestExtents_) {
            const std::uint32_t one = 1;
            xcb_change_property(connection_, XCB_PROP_MODE_APPEND, message.window, atom(kExtentsRequests),
                                XCB_ATOM_CARDINAL, 32, 1, &one);
        }
        if (message.type == requestExtents_ && kind_ == Kind::AnswersTheExtentsRequestLate) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            setExtents(message.window);
        }
        if (message.type == firstWordSeen_) heard_[message.data.data32[0]] = true;
        if (message.type == publishExtents_) setExtents(message.data.data32[0]);
        if (message.type == placeNow_) placeNow(message.data.data32[0]);
        if (message.type == applyHeld_) applyHeld(message.data.data32[0]);
        if (message.type == requestExtents_ && kind_ == Kind::AnswersTheExtentsRequestWithAWord) {
            const auto geometry = owned(
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, message.window), nullptr));
            if (geometry)
                tellAt(message.window, QRect(QPoint(extents_.left(), extents_.top()),
                                             QSize(geometry->width, geometry->height)));
            held_[message.window];
        }
        if (message.type == requestExtents_ &&
            (kind_ == Kind::AnswersTheExtentsRequest || kind_ == Kind::AnswersTheExtentsRequestWithAWord))
            setExtents(message.window);
        if (message.type == mapNow_ && kind_ == Kind::AnswersTheExtentsRequestWithAWord) {
            mapWhereAsked(message.data.data32[0]);
        } else if (message.type == mapNow_) {
            setExtents(message.data.data32[0]);
            placeAndMap(message.data.data32[0]);
        }
        if (message.type == answerNow_) {
            tellAtPlace(message.data.data32[0]);
            heard_[message.data.data32[0]] = true;
        }
        return message.type == stop_;
    }

    // Moves window to kPlace and tells it so (ICCCM 4.1.5).
    void placeNow(xcb_window_t window) {
        const std::uint32_t place[] = {std::uint32_t(kPlace.x()), std::uint32_t(kPlace.y())};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        tellAtPlace(window);
    }

    // Applies what window asked for until now, and later requests as they
    // come.
    void applyHeld(xcb_window_t window) {
        const auto held = held_.find(window);
        if (held == held_.end()) return;
        const std::vector<xcb_configure_request_event_t> requests = std::move(held->second);
        held_.erase(held);
        for (const xcb_configure_request_event_t& request : requests) apply(request);
    }

    // Applies the place and size asked for, unless the request crossed the
    // manager's first word or comes before the manager placed the window.
    void configure(const xcb_configure_request_event_t& request) {
        if (const auto framed = frames_.find(request.window); framed != frames_.end())
            return configureFramed(framed->second, request);
        if (const auto held = held_.find(request.window); held != held_.end())
            return held->second.push_back(request);
        const auto heard = heard_.find(request.window);
        if (heard != heard_.end() && !heard->second) return;
        if (heard != heard_.end()) recordHeld(request);
        apply(request);
    }

    // Appends the client rectangle the X server holds for the window once
    // it applies request to the window's kHeldSinceTheFirstWord, before it
    // applies it: whoever sees the window there finds the rectangle
    // recorded.
    void recordHeld(const xcb_configure_request_event_t& request) const {
        if ((request.value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                   XCB_CONFIG_WINDOW_HEIGHT)) == 0)
            return;  // a restack
        const auto geometry = owned(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, request.window), nullptr));
        if (!geometry) return;
        std::uint32_t values[] = {std::uint32_t(geometry->x), std::uint32_t(geometry->y), geometry->width,
                                  geometry->height};
        if (request.value_mask & XCB_CONFIG_WINDOW_X) values[0] = std::uint32_t(request.x);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y) values[1] = std::uint32_t(request.y);
        if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH) values[2] = request.width;
        if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT) values[3] = request.height;
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, request.window, atom(kHeldSinceTheFirstWord),
                            XCB_ATOM_CARDINAL, 32, 4, values);
    }

    void apply(const xcb_configure_request_event_t& request) {
        const std::uint16_t asked = request.value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                                          XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
        std::vector<std::uint32_t> values;  // in the order of the mask's bits
        if (asked & XCB_CONFIG_WINDOW_X) values.push_back(std::uint32_t(request.x));
        if (asked & XCB_CONFIG_WINDOW_Y) values.push_back(std::uint32_t(request.y));
        if (asked & XCB_CONFIG_WINDOW_WIDTH) values.push_back(request.width);
        if (asked & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(request.height);
        if (asked != 0) xcb_configure_window(connection_, request.window, asked, values.data());
    }

    const Kind kind_;
    const QMargins extents_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t check_ = XCB_WINDOW_NONE;
    xcb_atom_t stop_ = XCB_ATOM_NONE;
    xcb_atom_t firstWordSeen_ = XCB_ATOM_NONE;
    xcb_atom_t publishExtents_ = XCB_ATOM_NONE;
    xcb_atom_t placeNow_ = XCB_ATOM_NONE;
    xcb_atom_t applyHeld_ = XCB_ATOM_NONE;
    xcb_atom_t answerNow_ = XCB_ATOM_NONE;
    xcb_atom_t mapNow_ = XCB_ATOM_NONE;
    xcb_atom_t requestExtents_ = XCB_ATOM_NONE;
    QSize screenSize_;
    std::map<xcb_window_t, bool> heard_;  // windows that got the first word, and whether their client saw it
    std::map<xcb_window_t, xcb_window_t> frames_;  // the frame window of each window framed
    std::map<xcb_window_t, std::vector<xcb_configure_request_event_t>>
        held_;  // requests of windows not placed yet
    std::thread thread_;
};

// A title bar of 37 px and borders of 5 px, the largest frame seen.
const QMargins kExtents(5, 37, 5, 5);

// Tells the stand-in manager, over a connection of the test's own, that
// the window's client has seen what type says, in order with the toolkit's
// requests: those sent before reach the manager first (the pointer's place
// read first makes a round trip on the toolkit's own connection), those
// sent after reach it later (a round trip after the message).
void tellManager(const QWidget* window, const char* type) {
    QCursor::pos();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto check = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atomOf(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (check && xcb_get_property_value_length(check.get()) == 4)
        StandInManager::sendMessage(c, *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get())),
                                    atomOf(c, type), static_cast<xcb_window_t>(window->winId()));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The client rectangles the X server held for the window after each of its
// configure requests since its client saw the manager's first word, in
// order (kHeldSinceTheFirstWord).
std::vector<QRect> heldSinceTheFirstWord(const QWidget* window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto held = owned(xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), atomOf(c, kHeldSinceTheFirstWord),
                         XCB_ATOM_CARDINAL, 0, 1024),
        nullptr));
    std::vector<QRect> rects;
    if (held && held->format == 32) {
        const auto* values = static_cast<const std::int32_t*>(xcb_get_property_value(held.get()));
        for (int i = 0; i + 4 <= xcb_get_property_value_length(held.get()) / 4; i += 4)
            rects.emplace_back(values[i], values[i + 1], values[i + 2], values[i + 3]);
    }
    xcb_disconnect(c);
    return rects;
}

// The number of _NET_REQUEST_FRAME_EXTENTS messages naming the window that
// the stand-in manager has received (kExtentsRequests).
int extentsRequestsOf(const QWidget* window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto requests = owned(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()),
                                                atomOf(c, kExtentsRequests), XCB_ATOM_CARDINAL, 0, 1024),
                               nullptr));
    const int count =
        requests && requests->format == 32 ? xcb_get_property_value_length(requests.get()) / 4 : 0;
    xcb_disconnect(c);
    return count;
}

// The client rectangle at which the stand-in manager mapped the window
// (kMappedAt); empty when it has not.
QRect mappedAt(const QWidget* window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto mapped =
        owned(xcb_get_property_reply(c,
                                     xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()),
                                                      atomOf(c, kMappedAt), XCB_ATOM_CARDINAL, 0, 4),
                                     nullptr));
    QRect rect;
    if (mapped && mapped->format == 32 && xcb_get_property_value_length(mapped.get()) == 16) {
        const auto* values = static_cast<const std::int32_t*>(xcb_get_property_value(mapped.get()));
        rect = QRect(values[0], values[1], values[2], values[3]);
    }
    xcb_disconnect(c);
    return rect;
}

// Watches a window's QWindow, installed after the window steps' own filter
// so that it sees each event first: at the first Move, Resize or Expose
// from the window system that brings the frame's margins, it tells the
// manager that the window's client got its first word.
class FirstWordWatch : public QObject {
public:
    explicit FirstWordWatch(const QWidget* window) : window_(window) {
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (told_ || !event->spontaneous() ||
            (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Expose) ||
            static_cast<QWindow*>(watched)->frameMargins().isNull())
            return false;
        told_ = true;
        tellManager(window_, kFirstWordSeen);
        return false;
    }

private:
    const QWidget* window_;
    bool told_ = false;
};

// Shows a hidden row of a window's form once the window system reports the
// window at the place the manager gives new windows: the manager's word from
// before it saw the window's placement.
class RowShownAtThePlace : public QObject {
public:
    RowShownAtThePlace(const QWidget* window, QWidget* row) : row_(row) {
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move && event->spontaneous() &&
            static_cast<QMoveEvent*>(event)->pos() == StandInManager::kPlace)
            row_->show();
        return false;
    }

private:
    QWidget* row_;
};

// Each test runs twice: first with the stand-in manager of the given kind,
// which runs the test again in a child process (inChild()) that shows a
// window of minimum 300 x 200 at 400 x 300 where the manager puts it, with
// a stored geometry that asks for 800 x 600 with its lower right part off
// the work area.
class FrameFitX11 : public GuiTest {
protected:
    // How long the child's run may take: a hang guard only (a run takes
    // seconds, the longest over 10 s: it waits out a placement's wait).
    static constexpr int kChildRunWaitMs = 120000;

    static bool inChild() { return qEnvironmentVariableIsSet("KEL_STAND_IN_CHILD"); }

    // In the test process: the manager, and the test again in a child
    // process under it, which must pass.
    static void runUnder(StandInManager::Kind kind) {
        StandInManager manager(kind, kExtents);
        ASSERT_TRUE(manager.running()) << "the X server has a window manager already";
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KEL_STAND_IN_CHILD", "1");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--kel-x11", QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(child.waitForStarted());
        const bool finished = child.waitForFinished(kChildRunWaitMs);
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        const std::string output = QString::fromUtf8(child.readAll()).toStdString();
        ASSERT_TRUE(finished) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }

    // In the child: the window, before it shows.
    void prepare() {
        area_ = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(area_.height(), QGuiApplication::primaryScreen()->geometry().height() -
                                      StandInManager::kPanelHeight);  // the manager's work area
        window_.setMinimumSize(300, 200);
        window_.resize(400, 300);
        stored_ = kel::test::geometryStoredAt(QRect(area_.right() - 400, area_.bottom() - 300, 800, 600));
    }
    // Placed as a main window's settings place it.
    void place(const QByteArray& stored) { place(&window_, stored); }
    static void place(QWidget* window, const QByteArray& stored) {
        KELCommon::applyWindowGeometry(window, stored, QSize(600, 400));
    }
    // The client rectangle whose frame (kExtents) ends at the work area's
    // lower right corner.
    QRect fittedIntoTheCorner() const {
        return QRect(area_.right() + 1 - kExtents.right() - 800, area_.bottom() + 1 - kExtents.bottom() - 600,
                     800, 600);
    }
    // The client rectangle of the size client whose frame (kExtents) is
    // centred on the work area, give or take a pixel.
    QRect centredOnTheArea(const QSize& client) const {
        const QSize frame = client.grownBy(kExtents);
        return QRect(area_.x() + (area_.width() - frame.width()) / 2 + kExtents.left(),
                     area_.y() + (area_.height() - frame.height()) / 2 + kExtents.top(), client.width(),
                     client.height());
    }
    // True when the X server has the window's client at expected, give or
    // take slack pixels in place, and the window has taken that rectangle.
    bool isAt(const QRect& expected, int slack) const { return isAt(&window_, expected, slack); }
    static bool isAt(const QWidget* window, const QRect& expected, int slack) {
        for (const QRect& at : {x11Placement(window).client, window->geometry()})
            if (at.size() != expected.size() || std::abs(at.x() - expected.x()) > slack ||
                std::abs(at.y() - expected.y()) > slack)
                return false;
        return true;
    }
    // Waits until the window is at expected (isAt), and stays there.
    ::testing::AssertionResult endsAt(const QRect& expected, int slack = 0) {
        return endsAt(&window_, expected, slack);
    }
    static ::testing::AssertionResult endsAt(QWidget* window, const QRect& expected, int slack = 0) {
        const bool stayed = waitFor([&] { return isAt(window, expected, slack); }) &&
                            kel::test::waitForSettledWindow(window) && isAt(window, expected, slack);
        return (stayed ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
               << "expected " << ::testing::PrintToString(expected) << "; the X server has "
               << ::testing::PrintToString(x11Placement(window).client) << ", the window "
               << ::testing::PrintToString(window->geometry());
    }
    // Which comes first, the window's show or its placement; or the window
    // shown once and hidden before it is placed and shown again.
    enum class Order { ShownThenPlaced, PlacedThenShown, PlacedThenShownAgain };
    // Shown and placed before the manager publishes its frame extents, then,
    // once the placement has looked at the expose and found no frame, told
    // to publish them: the window ends at the fit with them, the size that
    // closing it would store. The toolkit sends a window a Resize from the
    // window system just before its first expose, and the placement's own
    // Move and Resize come from the window system too; shown again after it
    // was placed hidden, the window hears of nothing but its expose.
    void expectRefitOnceTheExtentsCome(Order order) {
        prepare();
        const QRect withoutFrame(area_.right() + 1 - 800, area_.bottom() + 1 - 600, 800, 600);
        if (order == Order::PlacedThenShownAgain) {
            window_.setGeometry(withoutFrame);
            window_.show();
            ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed(); }));
            window_.hide();
            ASSERT_TRUE(waitFor([&] { return !window_.windowHandle()->isExposed(); }));
        }
        if (order == Order::ShownThenPlaced) window_.show();
        place(stored_);
        if (order != Order::ShownThenPlaced) {
            QTest::qWait(200);  // the window system's answer to the placement
            window_.show();
        }
        ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed() && isAt(withoutFrame, 0); }))
            << ::testing::PrintToString(x11Placement(&window_).client);
        // The look at the expose is posted: it runs in a later pass of the
        // event loop than the one that delivered the expose.
        QTest::qWait(200);
        ASSERT_TRUE(isAt(withoutFrame, 0)) << ::testing::PrintToString(x11Placement(&window_).client);
        tellManager(&window_, kPublishExtents);
        EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
        EXPECT_EQ(storedSize(), QSize(800, 600));
    }
    // The size that closing the window now would store.
    QSize storedSize() const {
        QWidget other;
        other.restoreGeometry(window_.saveGeometry());
        return other.size();
    }

    QRect area_;
    QByteArray stored_;
    QWidget window_;
};

// The manager's first word carries the place where it put the window and
// the size it was shown at, and the requests of the placement are lost:
// the window ends at the fit with the frame, at the fitted size.
TEST_F(FrameFitX11, ShownThenPlacedKeepsTheFittedSize) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheMapFirst);
    prepare();
    window_.show();
    place(stored_);
    FirstWordWatch watch(&window_);
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(storedSize(), QSize(800, 600));
}

TEST_F(FrameFitX11, PlacedThenShownKeepsTheFittedSize) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheMapFirst);
    prepare();
    place(stored_);
    window_.show();
    FirstWordWatch watch(&window_);
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(storedSize(), QSize(800, 600));
}

// The manager frames and exposes the window, and the placement's look at
// the expose refits it, before the manager's first word, which carries the
// place where it put the window and the size it was shown at: the refit,
// lost, is asked for again, and the window ends at the fit with the frame.
TEST_F(FrameFitX11, FirstWordAfterTheRefitAtTheExposeKeepsTheFittedRectangle) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheMapLate);
    prepare();
    window_.show();
    place(stored_);
    ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed(); }));
    QTest::qWait(200);  // the placement's look at the expose
    ASSERT_EQ(x11Placement(&window_).client.topLeft(), StandInManager::kPlace);
    tellManager(&window_, kAnswerNow);
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(storedSize(), QSize(800, 600));
}

// Shown and placed before the manager has set its extents, so placed
// without a frame: once the window's client has seen the manager's first
// word, which carries the place where it put the window and the size it was
// shown at, the X server holds the window only at the fit with the frame,
// never at the size it was shown at (as it does when the refit at that word
// is sent before the window has taken the word's size: as a move only).
TEST_F(FrameFitX11, ShownThenPlacedBeforeTheFrameNeverHoldsTheShownSize) {
    if (!inChild()) return runUnder(StandInManager::Kind::MapsWhenTold);
    prepare();
    window_.show();
    place(stored_);
    FirstWordWatch watch(&window_);
    tellManager(&window_, kMapNow);
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    const std::vector<QRect> held = heldSinceTheFirstWord(&window_);
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(held, std::vector<QRect>(held.size(), fittedIntoTheCorner()))
        << "the X server held the window elsewhere after its client saw the manager's first word";
}

// Placed while hidden, and shown only after the ten seconds a placement
// waits for the manager: that time counts from the show, so the window is
// still fitted again once the manager has framed it.
TEST_F(FrameFitX11, PlacedLongBeforeItShowsIsFittedOnceFramed) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheMapFirst);
    prepare();
    place(stored_);
    QTest::qWait(10500);
    window_.show();
    FirstWordWatch watch(&window_);
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
}

// No stored geometry: the initial 600 x 400, its frame centred on the work
// area, not where the manager put the window at the size it was shown at.
TEST_F(FrameFitX11, FirstStartShownThenPlacedOpensCentred) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheMapFirst);
    prepare();
    window_.show();
    place(QByteArray());
    FirstWordWatch watch(&window_);
    EXPECT_TRUE(endsAt(centredOnTheArea(QSize(600, 400)), 1));
}

// The manager exposes the window, then publishes its frame: the fit, made
// without a frame, is made again with it.
TEST_F(FrameFitX11, ExtentsPublishedAfterTheExposeRefitTheWindow) {
    if (!inChild()) return runUnder(StandInManager::Kind::PublishesExtentsLate);
    expectRefitOnceTheExtentsCome(Order::ShownThenPlaced);
}

TEST_F(FrameFitX11, ExtentsPublishedAfterTheExposeRefitAWindowPlacedBeforeItShowed) {
    if (!inChild()) return runUnder(StandInManager::Kind::PublishesExtentsLate);
    expectRefitOnceTheExtentsCome(Order::PlacedThenShown);
}

TEST_F(FrameFitX11, ExtentsPublishedAfterTheExposeRefitAWindowPlacedHiddenAndShownAgain) {
    if (!inChild()) return runUnder(StandInManager::Kind::PublishesExtentsLate);
    expectRefitOnceTheExtentsCome(Order::PlacedThenShownAgain);
}

// The same in a frame window that also holds an invisible border: until
// the extents come, the window's parent is no frame to fit by.
TEST_F(FrameFitX11, ExtentsPublishedAfterTheReparentRefitTheWindow) {
    if (!inChild()) return runUnder(StandInManager::Kind::ReparentsAndPublishesExtentsLate);
    expectRefitOnceTheExtentsCome(Order::ShownThenPlaced);
}

// Placed before it shows, as a main window reads its settings: the window
// asks the manager for its frame first, once, so it is mapped at the fit
// with the frame and stays there, with a stored geometry and on a first
// start (its frame centred).
TEST_F(FrameFitX11, PlacedBeforeTheShowWithTheFrameAskedForIsMappedWhereItStays) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheExtentsRequest);
    prepare();
    place(stored_);
    window_.show();
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(mappedAt(&window_), fittedIntoTheCorner());
    EXPECT_EQ(extentsRequestsOf(&window_), 1);
}

TEST_F(FrameFitX11, FirstStartPlacedBeforeTheShowWithTheFrameAskedForIsMappedCentred) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheExtentsRequest);
    prepare();
    place(QByteArray());
    window_.show();
    const QRect centred = centredOnTheArea(QSize(600, 400));
    EXPECT_TRUE(endsAt(centred, 1));
    const QRect mapped = mappedAt(&window_);
    EXPECT_TRUE(mapped.size() == centred.size() &&
                (mapped.topLeft() - centred.topLeft()).manhattanLength() <= 2)
        << ::testing::PrintToString(mapped);
}

// Records the sizes a widget is given once shown.
class ShownSizes : public QObject {
public:
    explicit ShownSizes(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QSize> sizes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && static_cast<QWidget*>(watched)->isVisible())
            sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }
};

// The manager answers the request with a word that puts the window at the
// root's corner at the size it had when it asked (as openbox does): that
// word, older than the placement, is not the window's; the window never
// takes another size than the fit's once shown.
TEST_F(FrameFitX11, PlacedBeforeTheShowTakesNoSizeFromTheManagersAnswerToTheRequest) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheExtentsRequestWithAWord);
    prepare();
    ShownSizes shown(&window_);
    place(stored_);
    window_.show();
    QTest::qWait(200);  // the toolkit reads what came before the manager takes up the map
    tellManager(&window_, kMapNow);
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(mappedAt(&window_), fittedIntoTheCorner());
    EXPECT_EQ(shown.sizes, std::vector<QSize>(shown.sizes.size(), QSize(800, 600)))
        << shown.sizes.size() << " sizes once shown";
}

// A manager that names the request but never answers it, and frames a
// window before it sets the extents: the first window asks once, however
// many placements come before its show (its settings place it twice), and
// ends at the fit with the frame it shows with (the refit). A later window
// of the program does not ask that manager again (so it shows without
// waiting for an answer): placed over the first, as an event viewer is, it
// ends with its frame centred on the first window's frame.
TEST_F(FrameFitX11, UnderAManagerThatNeverAnswersOnlyTheFirstWindowAsksForItsFrame) {
    if (!inChild()) return runUnder(StandInManager::Kind::NeverAnswersTheExtentsRequest);
    prepare();
    place(stored_);
    window_.show();
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(extentsRequestsOf(&window_), 1);
    QWidget later;
    later.resize(300, 200);
    KELCommon::placeWindowOver(&later, &window_);
    later.show();
    QRect centred(QPoint(0, 0), later.size().grownBy(kExtents));
    centred.moveCenter(fittedIntoTheCorner().marginsAdded(kExtents).center());
    EXPECT_TRUE(endsAt(&later, centred.marginsRemoved(kExtents), 1));
    EXPECT_EQ(extentsRequestsOf(&later), 0);
}

// A manager that answers the request later than a window waits for it, but
// before it frames the window: that is an answer, and the next window of
// the program asks again. Each window asks once and ends at the fit with
// its frame.
TEST_F(FrameFitX11, UnderAManagerThatAnswersLateEachWindowAsksForItsFrameOnce) {
    if (!inChild()) return runUnder(StandInManager::Kind::AnswersTheExtentsRequestLate);
    prepare();
    place(stored_);
    window_.show();
    EXPECT_TRUE(endsAt(fittedIntoTheCorner()));
    EXPECT_EQ(extentsRequestsOf(&window_), 1);
    QWidget next;
    next.setMinimumSize(300, 200);
    place(&next, QByteArray());
    next.show();
    EXPECT_TRUE(endsAt(&next, centredOnTheArea(QSize(600, 400)), 1));
    EXPECT_EQ(extentsRequestsOf(&next), 1);
}

// A first window whose form gains a row after the manager reported the
// place it chose before it saw the placement: the window grows in place,
// from where the placement put it (its frame centred for the size it had
// before the row), not from the place reported, and is not centred again;
// grown past the work area's bottom, it then moves up as far as its frame
// must, and no further.
TEST_F(FrameFitX11, GrowthBeforeTheManagerPlacedTheFirstWindowGrowsItInPlace) {
    if (!inChild()) return runUnder(StandInManager::Kind::PlacesWhenTold);
    prepare();
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* contents = new QWidget;
    auto* rows = new QVBoxLayout(contents);
    auto* first = new QWidget;
    first->setMinimumSize(500, 300);
    rows->addWidget(first);
    auto* row = new QWidget;
    row->setMinimumHeight(400);
    row->hide();
    rows->addWidget(row);
    area->setWidget(contents);
    (new QVBoxLayout(&window_))->addWidget(area);
    KELCommon::growWindowWithContents(&window_, area);
    window_.show();
    place(QByteArray());
    ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed(); }));
    QTest::qWait(200);  // the placement's look at the expose
    const QRect placed = window_.geometry();
    const QRect frame = placed.marginsAdded(kExtents);
    ASSERT_LE(std::abs(frame.center().x() - area_.center().x()), 1) << ::testing::PrintToString(placed);
    ASSERT_LE(std::abs(frame.center().y() - area_.center().y()), 1) << ::testing::PrintToString(placed);
    RowShownAtThePlace shown(&window_, row);
    tellManager(&window_, kPlaceNow);
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    QTest::qWait(200);  // the growth
    tellManager(&window_, kApplyHeld);
    QRect grown;
    const auto grownInPlace = [&] {
        grown = x11Placement(&window_).client;
        return grown == window_.geometry() && grown.width() == placed.width() &&
               grown.height() > placed.height() &&
               grown == kel::test::fittedClient(QRect(placed.topLeft(), grown.size()), kExtents,
                                                window_.minimumSize(), area_);
    };
    EXPECT_TRUE(waitFor(grownInPlace) && kel::test::waitForSettledWindow(&window_) && grownInPlace())
        << "the X server has " << ::testing::PrintToString(x11Placement(&window_).client) << ", the window "
        << ::testing::PrintToString(window_.geometry()) << ", placed at " << ::testing::PrintToString(placed);
    EXPECT_FALSE(area_.contains(QRect(placed.topLeft(), grown.size()).marginsAdded(kExtents)))
        << "grown in place, the frame would stay inside the work area";
}

}  // namespace
