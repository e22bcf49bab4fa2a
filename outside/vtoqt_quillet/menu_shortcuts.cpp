// The shortcuts of a main window's menus before the keys its fields bind.
//
// Before the toolkit gives a key press to an action's shortcut, it offers
// the key to the focus widget and its parents as a ShortcutOverride event;
// a widget that accepts it gets the key as a plain key press instead. A
// line edit accepts the keys of its editing commands, and on X11 these
// include emacs-like ones (Ctrl+E: end of line), so a menu's Ctrl+E would
// never fire from a line edit, nor from a spin box or an editable combo box
// around one.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "outside/vtoqt_quillet/kel_common.h"

namespace {

// True when a shortcut of an enabled action of the menu, or of a menu
// inside it, is the key sequence.
bool menuHasShortcut(const QMenu* menu, const QKeySequence& keys) {
    for (const QAction* action : menu->actions()) {
        if (!action->isEnabled()) continue;
        if (action->menu() != nullptr && menuHasShortcut(action->menu(), keys)) return true;
        if (action->shortcuts().contains(keys)) return true;
    }
    return false;
}

// The application event filter of KELCommon::letMenuShortcutsOverrideFields,
// a child of the window. It sees the ShortcutOverride event before each
// widget of the window that the toolkit offers it to (the focus widget,
// then its parents up to the window): for a key sequence of a menu action
// it takes the event and leaves it unaccepted, so no widget overrides the
// shortcut and the toolkit gives the key to the action.
class MenuShortcutsFirst : public QObject {
public:
    explicit MenuShortcutsFirst(QMainWindow* window) : QObject(window), window_(window) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() || window_ == nullptr ||
            static_cast<QWidget*>(watched)->window() != window_.data())
            return false;
        const auto* menuBar = qobject_cast<const QMenuBar*>(window_->menuWidget());
        if (menuBar == nullptr) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const QKeySequence keys(static_cast<int>(key->modifiers() & ~Qt::KeypadModifier) | key->key());
        for (const QAction* entry : menuBar->actions())
            if (entry->menu() != nullptr && entry->isEnabled() && menuHasShortcut(entry->menu(), keys)) {
                event->ignore();
                return true;
            }
        return false;
    }

private:
    QPointer<QMainWindow> window_;
};

}  // namespace

void KELCommon::letMenuShortcutsOverrideFields(QMainWindow* window) {
    if (window != nullptr) new MenuShortcutsFirst(window);
}
