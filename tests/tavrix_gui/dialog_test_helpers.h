// Helpers of the tests that drive tavrix_gui's menus and dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>
#include <QTest>

namespace kel::test {

// Runs a menu entry of the window by its text (mnemonic markers removed).
inline void triggerMenu(QMainWindow* window, const QString& text) {
    for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
        if (action->text().remove('&') == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
}

// The line edit on the row of the label text, in layout or below it.
inline QLineEdit* editAfterLabel(QLayout* layout, const QString& label) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        auto* l = qobject_cast<QLabel*>(item->widget());
        if (l != nullptr && l->text() == label && i + 1 < layout->count())
            return qobject_cast<QLineEdit*>(layout->itemAt(i + 1)->widget());
        if (item->layout() != nullptr)
            if (QLineEdit* found = editAfterLabel(item->layout(), label)) return found;
    }
    return nullptr;
}

inline QLineEdit* lineEdit(QWidget* dialog, const QString& label) {
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->text() == label && l->parentWidget()->layout() != nullptr)
            if (QLineEdit* edit = editAfterLabel(l->parentWidget()->layout(), label)) return edit;
    return nullptr;
}

inline QCheckBox* checkBox(QWidget* dialog, const QString& text) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        if (box->text() == text) return box;
    return nullptr;
}

// Clicks a check box on its indicator (the middle of a wide box is past its label).
inline void clickCheckBox(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

inline const QStringList kConstellations = {"GPS", "GLONASS", "Galileo", "BeiDou", "SBAS", "QZSS", "IRNSS"};

// Ticks exactly the constellations named in keep (the others cleared) by clicks.
inline void keepConstellations(QWidget* dialog, const QStringList& keep) {
    for (const QString& name : kConstellations) {
        QCheckBox* box = checkBox(dialog, name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        if (box->isChecked() != keep.contains(name)) clickCheckBox(box);
        ASSERT_EQ(box->isChecked(), keep.contains(name)) << name.toStdString();
    }
}

inline void clickButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
}

}  // namespace kel::test
