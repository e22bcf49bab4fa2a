// KELCommon::letMenuShortcutsOverrideFields, offscreen: a main window whose
// focused field binds every key with a modifier (as a line edit binds Ctrl+E
// on X11, which the offscreen platform does not). The shortcut of an enabled
// menu action, also in a sub-menu, reaches its action; a key of a disabled
// action, of no action, or in another window stays with the field. A menu
// shortcut planted on a standard editing key of a line edit (Ctrl+C with
// text selected, and the other keys of its editing commands) leaves the key
// to the line edit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <memory>

#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/gui_test_support.h"

namespace {

// A line edit that takes every key with a modifier before a shortcut can
// (accepts its ShortcutOverride) and counts the key presses it gets, the
// modifier keys' own left out.
class BindingField : public QLineEdit {
public:
    int presses = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control) ++presses;
        QLineEdit::keyPressEvent(event);
    }
};

// A main window with a Help menu ("Event Viewer" Ctrl+E, a disabled entry
// Ctrl+D, a sub-menu with "Report" Ctrl+R) and a field, shown and active,
// the field focused.
struct WindowWithField {
    explicit WindowWithField(bool menuShortcutsFirst) {
        QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
        viewer = help->addAction(QStringLiteral("&Event Viewer"));
        viewer->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
        QAction* disabled = help->addAction(QStringLiteral("&Disabled"));
        disabled->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
        disabled->setEnabled(false);
        report = help->addMenu(QStringLiteral("&More"))->addAction(QStringLiteral("&Report"));
        report->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        field = new BindingField;
        window.setCentralWidget(field);
        if (menuShortcutsFirst) KELCommon::letMenuShortcutsOverrideFields(&window);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kel::test::kGuiWaitMs));
        field->setFocus();
    }
    QMainWindow window;
    QAction* viewer = nullptr;
    QAction* report = nullptr;
    BindingField* field = nullptr;
};

TEST(MenuShortcutsOverFields, EnabledMenuShortcutsReachTheirActionsOtherKeysTheField) {
    WindowWithField w(true);
    int viewerTriggered = 0;
    int reportTriggered = 0;
    QObject::connect(w.viewer, &QAction::triggered, [&] { ++viewerTriggered; });
    QObject::connect(w.report, &QAction::triggered, [&] { ++reportTriggered; });
    const struct {
        Qt::Key key;
        int viewer;
        int report;
        int field;
    } cases[] = {
        {Qt::Key_E, 1, 0, 0},  // the Event Viewer's shortcut
        {Qt::Key_R, 1, 1, 0},  // a shortcut in the sub-menu
        {Qt::Key_D, 1, 1, 1},  // the disabled entry's: the field's key
        {Qt::Key_K, 1, 1, 2},  // no action's: the field's key
    };
    for (const auto& c : cases) {
        QTest::keyClick(w.field, c.key, Qt::ControlModifier);
        EXPECT_EQ(viewerTriggered, c.viewer) << "Ctrl+" << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(reportTriggered, c.report) << "Ctrl+" << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(w.field->presses, c.field) << "Ctrl+" << QKeySequence(c.key).toString().toStdString();
    }
    // Typing and the keys without a modifier stay with the field.
    QTest::keyClicks(w.field, QStringLiteral("ab"));
    QTest::keyClick(w.field, Qt::Key_Home);
    EXPECT_EQ(w.field->text(), QStringLiteral("ab"));
    EXPECT_EQ(w.field->cursorPosition(), 0);
}

// A line edit holding "abc def" with "def" selected (the cursor at the
// end), focused, in a main window whose Edit menu has an action on the key
// a case plants; each case in a window of its own.
struct WindowWithPlantedShortcut {
    explicit WindowWithPlantedShortcut(const QKeySequence& planted) {
        QMenu* edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
        action = edit->addAction(QStringLiteral("&Planted"));
        action->setShortcut(planted);
        QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
        field = new QLineEdit(QStringLiteral("abc def"));
        window.setCentralWidget(field);
        KELCommon::letMenuShortcutsOverrideFields(&window);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kel::test::kGuiWaitMs));
        field->setFocus();
        field->setSelection(4, 3);
    }
    QMainWindow window;
    QAction* action = nullptr;
    QLineEdit* field = nullptr;
    int triggered = 0;
};

TEST(MenuShortcutsOverFields, AShortcutPlantedOnAFieldsEditingKeyLeavesTheKeyToTheField) {
    const struct {
        const char* key;   // planted, then pressed
        const char* text;  // the field's text afterwards
        const char* selected;
        const char* clipboard;  // afterwards, from "clip" before
    } cases[] = {
        {"Ctrl+C", "abc def", "def", "def"},       // copies
        {"Ctrl+X", "abc ", "", "def"},             // cuts
        {"Ctrl+V", "abc clip", "", "clip"},        // pastes over the selection
        {"Ctrl+A", "abc def", "abc def", "clip"},  // selects all
        {"Shift+Left", "abc def", "de", "clip"},   // a selection one step shorter
        {"Home", "abc def", "", "clip"},           // moves
        {"Delete", "abc ", "", "clip"},            // deletes the selection
        {"Backspace", "abc ", "", "clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QApplication::clipboard()->setText(QStringLiteral("clip"));
        const QKeySequence key(QString::fromLatin1(c.key));
        WindowWithPlantedShortcut w(key);
        QTest::keySequence(w.field, key);
        EXPECT_EQ(w.triggered, 0);
        EXPECT_EQ(w.field->text().toStdString(), c.text);
        EXPECT_EQ(w.field->selectedText().toStdString(), c.selected);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.clipboard);
    }
}

// A planted key that is no editing key of the field still reaches the menu.
TEST(MenuShortcutsOverFields, AShortcutPlantedOnAnotherKeyReachesItsAction) {
    WindowWithPlantedShortcut w(QKeySequence(QStringLiteral("Ctrl+E")));
    QTest::keyClick(w.field, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(w.triggered, 1);
    EXPECT_EQ(w.field->text().toStdString(), "abc def");
}

// Without the call, and in another window of the process, the field keeps
// the key of a menu's shortcut.
TEST(MenuShortcutsOverFields, AWindowWithoutTheCallLeavesTheKeysToItsField) {
    auto first = std::make_unique<WindowWithField>(true);
    WindowWithField other(false);
    int triggered = 0;
    QObject::connect(other.viewer, &QAction::triggered, [&] { ++triggered; });
    QTest::keyClick(other.field, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(triggered, 0);
    EXPECT_EQ(other.field->presses, 1);
}

}  // namespace
