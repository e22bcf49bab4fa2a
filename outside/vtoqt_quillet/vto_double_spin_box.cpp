// C-locale spin box.
#include "outside/vtoqt_quillet/vto_double_spin_box.h"

// Turns group separators off in a C locale copy: 1234.5 shows as 1234.50.
VtoDoubleSpinBox::VtoDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(c);
    setGroupSeparatorShown(false);
}
