// The shortcuts of a main window's menus before the keys its fields bind,
// but for the fields' standard editing keys.
//
// Before the toolkit gives a key press to an action's shortcut, it offers
// the key to the focus widget and its parents as a ShortcutOverride event;
// a widget that accepts it gets the key as a plain key press instead. A
// line edit accepts the keys of its editing commands, and on X11 these
// include emacs-like ones (Ctrl+E: end of line), so a menu's Ctrl+E would
// never fire from a line edit, nor from a spin box or an editable combo box
// around one. The keys every text field answers the same way (copy, paste,
// the arrows...) stay the field's whatever a menu holds.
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

// Editing commands a text field keeps on every key the toolkit binds them
// to: the clipboard, undo and redo, select all.
constexpr QKeySequence::StandardKey kClipboardCommands[] = {
    QKeySequence::Copy, QKeySequence::Cut,  QKeySequence::Paste,
    QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
};

// True for a standard editing key of a text field: a key of the clipboard
// commands, or the arrow, Home, End, Delete, Backspace and Return keys with
// any modifiers (moves, selections, deletions and new lines, which a field
// takes or leaves as it would without the menus). The letters the toolkit
// also binds on X11, emacs-like (Ctrl+E to the end of the line, Ctrl+K,
// Ctrl+U, Ctrl+D), are no such key.
bool isFieldEditingKey(const QKeyEvent* key) {
    for (const QKeySequence::StandardKey command : kClipboardCommands)
        if (key->matches(command)) return true;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        default:
            return false;
    }
}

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
// shortcut and the toolkit gives the key to the action; a field's standard
// editing key (isFieldEditingKey) it leaves to the widgets.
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
        if (isFieldEditingKey(key)) return false;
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
