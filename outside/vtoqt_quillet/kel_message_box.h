// Question box with a "Do not ask again" check box.
#pragma once

#include <QMessageBox>

class KelMessageBox {
public:
    // Asks with the buttons of buttons plus escapeButton (the answer when
    // the box is closed otherwise) and defaultButton (the default), and
    // returns the answer. With askAgain not null the box offers "Do not ask
    // again"; when it is ticked and the answer is not Cancel, *askAgain
    // becomes false.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                bool* askAgain, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton escapeButton,
                                                QMessageBox::StandardButton defaultButton);
};
