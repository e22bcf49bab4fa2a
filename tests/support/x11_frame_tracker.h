// The frames a top-level window goes through from its creation on, as the
// X server makes them: a connection and a thread of the tracker's own hear
// every window made on the root (SubstructureNotify), then each one's map,
// unmap, configure and reparent events and its _NET_FRAME_EXTENTS (EWMH
// 1.5), and those of the windows its manager puts it in, so that no state
// between two looks is missed and none comes from a poll. The tracker can
// hear a window's own events only once it has asked for them, a round trip
// after the window's creation: it tells whether the window was mapped by
// then (its first frames missed). For the GUI tests that start programs of
// their own on a desktop, and for checks by hand.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

namespace kel::test {

// One state of a window, from one of its events (or of a window it is in)
// to the next.
struct TrackedFrame {
    qint64 atMs = 0;        // since the tracker started
    bool viewable = false;  // mapped, and every window it is in too
    QRect client;           // in root coordinates
    QMargins extents;       // _NET_FRAME_EXTENTS; none while the manager has set none
    QRect frame() const { return client.marginsAdded(extents); }
    bool sameState(const TrackedFrame& other) const {
        return viewable == other.viewable && client == other.client && extents == other.extents;
    }
};

class FrameTracker {
public:
    // Starts hearing the root window of DISPLAY's first screen: windows
    // made from now on are followed, until the tracker is deleted.
    FrameTracker();
    ~FrameTracker();
    FrameTracker(const FrameTracker&) = delete;
    FrameTracker& operator=(const FrameTracker&) = delete;

    // False without an X server.
    bool connected() const { return thread_.joinable(); }
    // The states of window, a top-level window made since the start, in
    // order, each different from the one before; empty for any other window.
    QList<TrackedFrame> framesOf(unsigned window) const;
    // True when the tracker followed window, a top-level window made since
    // the start, before it was first mapped: its frames are all there.
    bool followedBeforeItsMap(unsigned window) const;
    // Waits until the tracker follows window (made on the root since the
    // start), at most timeoutMs; true when it does. A test that makes the
    // window itself waits so before it maps it.
    bool waitUntilFollowed(unsigned window, int timeoutMs) const;

private:
    struct Window;
    void serve();
    void take(const void* xcbEvent);  // an xcb_generic_event_t
    Window* known(unsigned window);
    const Window* known(unsigned window) const;
    Window* follow(unsigned window, bool properties);
    void followTopLevel(unsigned window);
    void readExtents(unsigned window);
    void recordAll();

    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    unsigned wakeWindow_ = 0;  // the tracker's own; a message to it ends the thread
    unsigned extentsAtom_ = 0;
    unsigned stopAtom_ = 0;
    std::thread thread_;
    // The thread's; read through framesOf.
    mutable std::mutex mutex_;
    mutable std::condition_variable followed_;             // a top-level window followed
    std::map<unsigned, std::unique_ptr<Window>> windows_;  // those made on the root, and the ones between
    std::map<unsigned, QList<TrackedFrame>> frames_;       // of each top-level window
    qint64 startNs_ = 0;
};

// The frames in order, "W x H at (X, Y)" each with the time it came, and
// "hidden" for one not viewable; for messages.
QString describeFrames(const QList<TrackedFrame>& frames);

// The first viewable frame of frames and the last one: the window as a
// user first sees it and as it settled.
struct FirstAndSettled {
    bool seen = false;  // a viewable frame came
    TrackedFrame first;
    TrackedFrame settled;
    // True when every viewable frame up to the settled one lies within
    // slack pixels of it on each side.
    bool settledFromTheFirst = false;
};
FirstAndSettled firstAndSettled(const QList<TrackedFrame>& frames, int slack);

}  // namespace kel::test
