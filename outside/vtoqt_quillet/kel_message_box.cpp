// Question box with a "Do not ask again" check box.
#include "outside/vtoqt_quillet/kel_message_box.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>

// Runs a modal question box and turns the way it was closed into a standard button. The caller's
// askAgain flag is touched only after the box has closed, and only ever set to false.
QMessageBox::StandardButton KelMessageBox::question(QWidget* parent, const QString& title,
                                                    const QString& text, bool* askAgain,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton escapeButton,
                                                    QMessageBox::StandardButton defaultButton) {
    // The escape and default buttons are merged in because the two setters below need them in the
    // box: Yes and No with Cancel as escapeButton shows three buttons. NoButton is zero and adds
    // none.
    QMessageBox box(QMessageBox::Question, title, text, buttons | escapeButton | defaultButton, parent);
    if (escapeButton != QMessageBox::NoButton) box.setEscapeButton(escapeButton);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    QCheckBox* doNotAsk = nullptr;
    if (askAgain != nullptr) {
        doNotAsk = new QCheckBox(QCoreApplication::translate("KelMessageBox", "Do not ask again"), &box);
        box.setCheckBox(doNotAsk);
    }
    box.exec();
    // A box closed without a button (reject) gives the escape button.
    QAbstractButton* clicked = box.clickedButton();
    const auto answer = clicked != nullptr ? box.standardButton(clicked) : escapeButton;
    // A ticked box that ends in Cancel leaves *askAgain as it was.
    if (doNotAsk != nullptr && doNotAsk->isChecked() && answer != QMessageBox::Cancel &&
        answer != QMessageBox::NoButton)
        *askAgain = false;
    return answer;
}
