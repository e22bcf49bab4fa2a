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
#include <QMargins>
#include <QMenuBar>
#include <QPushButton>
#include <QRect>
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

// A dialog on a screen 768 lines high (1024 or 1366 wide) whose panel of
// 48 px leaves a work area 720 px high, in a frame of a 37-px title bar and
// 5-px borders: its smallest client rectangle fits inside that frame, and
// at the height the frame leaves (678 px) its OK and Cancel buttons show
// whole inside the dialog.
inline void expectFitsAScreenOf768Lines(QWidget* dialog) {
    const QMargins frame(5, 37, 5, 5);
    const QSize room = QSize(1024, 768 - 48).shrunkBy(frame);
    EXPECT_LE(dialog->minimumSize().width(), room.width());
    EXPECT_LE(dialog->minimumSize().height(), room.height());
    dialog->resize(dialog->width(), room.height());
    const auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    for (const QDialogButtonBox::StandardButton which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        const QPushButton* button = box->button(which);
        ASSERT_NE(button, nullptr);
        const QRect rect(button->mapTo(dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible() &&
                    QRect(QPoint(0, 0), QSize(dialog->width(), room.height())).contains(rect))
            << button->text().toStdString() << " at " << ::testing::PrintToString(rect) << " in "
            << ::testing::PrintToString(dialog->size());
    }
}

}  // namespace kel::test
