// Input as a mouse and a keyboard send it, for the GUI tests that run under a
// window manager: pointer motion, button clicks, wheel notches and keys made by the X
// server's XTest extension (over the tests' own connection), so they reach
// the program through the server and the toolkit's X event handling, with
// the focus and activation that real input brings. Each call returns once
// the server has handled the input; the toolkit reads it when the test next
// processes events (deliveredCount tells when it has).
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <initializer_list>

class QLineEdit;
class QWidget;
class QWindow;

namespace kel::test {

// True when the X server of DISPLAY offers XTest.
bool xtestAvailable();

// Moves the pointer to the global point.
void movePointerTo(const QPoint& global);
// Moves the pointer to the point (in widget's coordinates) and clicks
// button 1 there.
void clickAt(const QWidget* widget, const QPoint& point);
// Drags with button 1 from the global point from to the global point to,
// as a hand does: a press, the pointer's motion in steps of at most 20 px,
// a release, 10 ms apart, the program handling its events meanwhile.
void dragPointer(const QPoint& from, const QPoint& to);
// Moves the pointer to the point (in widget's coordinates) and turns the
// wheel by notches there: negative down (button 5, toward the end of a
// form), positive up (button 4); one press and release a notch.
void wheelAt(const QWidget* widget, const QPoint& point, int notches);

// Keysyms of X11 keysymdef.h (a lower-case letter or a digit is its own:
// 'e' is XK_e).
inline constexpr unsigned kReturnKeysym = 0xff0d;   // XK_Return
inline constexpr unsigned kControlKeysym = 0xffe3;  // XK_Control_L
inline constexpr unsigned kHomeKeysym = 0xff50;     // XK_Home
inline constexpr unsigned kEndKeysym = 0xff57;      // XK_End

// Presses and releases the key of the keysym on the keyboard's first key
// that carries it, the keys of the held keysyms (kControlKeysym) pressed
// before it and released after it; false when a key is missing.
bool pressKey(unsigned keysym, std::initializer_list<unsigned> held = {});
// Types text of lower-case letters and digits (each its own keysym) key by
// key; false when a key is missing.
bool typeKeys(const QString& text);

// Types "ab" on the keyboard into edit, which has the focus, and checks the
// keys a text field keeps: Home and End move the cursor to the ends, Ctrl+A
// selects the text, Ctrl+C copies it and Ctrl+V, at the end, pastes it
// ("abab").
void expectTypingAndEditingKeys(const QLineEdit* edit);

// Counts the wheel events and button releases that the toolkit takes from
// the window system for one window (at its QWindow, once each, before they
// reach a widget), from its creation on.
class DeliveredInput : public QObject {
public:
    explicit DeliveredInput(const QWidget* window);
    ~DeliveredInput() override;
    DeliveredInput(const DeliveredInput&) = delete;
    DeliveredInput& operator=(const DeliveredInput&) = delete;

    int wheels() const { return wheels_; }
    int releases() const { return releases_; }
    // Processes events until the counts reach these (at most kGuiWaitMs);
    // true when they did.
    bool waitFor(int wheels, int releases) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
    int wheels_ = 0;
    int releases_ = 0;
};

}  // namespace kel::test
