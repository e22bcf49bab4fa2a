// XTest input (XTEST 2.2: FakeInput with KeyPress, KeyRelease, MotionNotify,
// ButtonPress and ButtonRelease; buttons 4 and 5 are the wheel's notches up
// and down).
#include "tests/support/x11_input.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/support/gui_test_support.h"
#include "tests/support/x11_desktop.h"

namespace kel::test {

namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kWheelUp = 4;
constexpr std::uint8_t kWheelDown = 5;

// One fake event at the root point (absolute motion: detail 0).
void fake(std::uint8_t type, std::uint8_t detail, const QPoint& global) {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr) return;
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, static_cast<xcb_window_t>(x11Root()),
                        static_cast<std::int16_t>(global.x()), static_cast<std::int16_t>(global.y()),
                        XCB_NONE);
}

void press(std::uint8_t button, const QPoint& global) {
    fake(XCB_BUTTON_PRESS, button, global);
    fake(XCB_BUTTON_RELEASE, button, global);
}

}  // namespace

bool xtestAvailable() {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
    return extension != nullptr && extension->present != 0;
}

bool pressKey(unsigned keysym, std::initializer_list<unsigned> held) {
    xcb_connection_t* c = x11Connection();
    if (c == nullptr) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (mapping == nullptr) return false;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const auto keycodeOf = [&](unsigned wanted) {
        for (int key = 0; key < count; ++key)
            if (keysyms[key * mapping->keysyms_per_keycode] == wanted)
                return static_cast<std::uint8_t>(setup->min_keycode + key);
        return std::uint8_t{0};
    };
    std::vector<std::uint8_t> heldKeys;
    for (const unsigned h : held) heldKeys.push_back(keycodeOf(h));
    const std::uint8_t keycode = keycodeOf(keysym);
    std::free(mapping);
    if (keycode == 0 || std::count(heldKeys.begin(), heldKeys.end(), 0) > 0) return false;
    for (const std::uint8_t h : heldKeys) fake(XCB_KEY_PRESS, h, QPoint());
    fake(XCB_KEY_PRESS, keycode, QPoint());
    fake(XCB_KEY_RELEASE, keycode, QPoint());
    for (auto h = heldKeys.rbegin(); h != heldKeys.rend(); ++h) fake(XCB_KEY_RELEASE, *h, QPoint());
    x11Sync();
    return true;
}

bool typeKeys(const QString& text) {
    for (const QChar c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) || !pressKey(c.unicode())) return false;
    return true;
}

void expectTypingAndEditingKeys(const QLineEdit* edit) {
    const auto expectKey = [edit](unsigned keysym, std::initializer_list<unsigned> held, const char* what,
                                  const std::function<bool()>& done) {
        ASSERT_TRUE(pressKey(keysym, held)) << what << ": no such key";
        EXPECT_TRUE(waitFor(done)) << what << ": the field holds \"" << edit->text().toStdString()
                                   << "\", cursor at " << edit->cursorPosition() << ", \""
                                   << edit->selectedText().toStdString() << "\" selected";
    };
    ASSERT_TRUE(typeKeys(QStringLiteral("ab")));
    ASSERT_TRUE(waitFor([edit] { return edit->text() == QLatin1String("ab"); }))
        << "typed ab, the field holds \"" << edit->text().toStdString() << "\"";
    expectKey(kHomeKeysym, {}, "Home", [edit] { return edit->cursorPosition() == 0; });
    expectKey(kEndKeysym, {}, "End", [edit] { return edit->cursorPosition() == 2; });
    expectKey('a', {kControlKeysym}, "Ctrl+A",
              [edit] { return edit->selectedText() == QLatin1String("ab"); });
    expectKey('c', {kControlKeysym}, "Ctrl+C",
              [] { return QGuiApplication::clipboard()->text() == QLatin1String("ab"); });
    expectKey(kEndKeysym, {}, "End", [edit] { return !edit->hasSelectedText(); });
    expectKey('v', {kControlKeysym}, "Ctrl+V", [edit] { return edit->text() == QLatin1String("abab"); });
}

void movePointerTo(const QPoint& global) {
    fake(XCB_MOTION_NOTIFY, 0, global);
    x11Sync();
}

void clickAt(const QWidget* widget, const QPoint& point) {
    const QPoint global = widget->mapToGlobal(point);
    fake(XCB_MOTION_NOTIFY, 0, global);
    press(kLeftButton, global);
    x11Sync();
}

void dragPointer(const QPoint& from, const QPoint& to) {
    constexpr int kStepPx = 20;
    constexpr int kStepMs = 10;
    const auto then = [](std::uint8_t type, std::uint8_t detail, const QPoint& global) {
        fake(type, detail, global);
        x11Sync();
        QTest::qWait(kStepMs);
    };
    then(XCB_MOTION_NOTIFY, 0, from);
    then(XCB_BUTTON_PRESS, kLeftButton, from);
    const QPoint way = to - from;
    const int steps = std::max(1, (std::max(std::abs(way.x()), std::abs(way.y())) + kStepPx - 1) / kStepPx);
    for (int step = 1; step <= steps; ++step) then(XCB_MOTION_NOTIFY, 0, from + way * step / steps);
    then(XCB_BUTTON_RELEASE, kLeftButton, to);
}

void wheelAt(const QWidget* widget, const QPoint& point, int notches) {
    const QPoint global = widget->mapToGlobal(point);
    fake(XCB_MOTION_NOTIFY, 0, global);
    for (int notch = 0; notch < std::abs(notches); ++notch)
        press(notches < 0 ? kWheelDown : kWheelUp, global);
    x11Sync();
}

DeliveredInput::DeliveredInput(const QWidget* window) : window_(window->windowHandle()) {
    if (window_ != nullptr) window_->installEventFilter(this);
}

DeliveredInput::~DeliveredInput() {
    if (window_ != nullptr) window_->removeEventFilter(this);
}

bool DeliveredInput::waitFor(int wheels, int releases) const {
    return kel::test::waitFor([&] { return wheels_ >= wheels && releases_ >= releases; });
}

bool DeliveredInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Wheel) ++wheels_;
        if (event->type() == QEvent::MouseButtonRelease) ++releases_;
    }
    return false;
}

}  // namespace kel::test
