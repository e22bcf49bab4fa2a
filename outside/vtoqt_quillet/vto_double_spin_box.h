// Spin box for decimal numbers shown and typed in the C locale ("."
// decimal point, no group separators) whatever the default locale.
#pragma once

#include <QDoubleSpinBox>

class VtoDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit VtoDoubleSpinBox(QWidget* parent = nullptr);
};
