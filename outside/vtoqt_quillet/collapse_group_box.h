// Group box whose title check box shows and hides its contents.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QPointer>

class CollapseGroupBox : public QGroupBox {
    Q_OBJECT

public:
    // Starts collapsed when collapsed is set.
    CollapseGroupBox(const QString& title, QWidget* parent, bool collapsed);

    // Shows (expand) or hides the contents. Widgets the caller hid stay
    // hidden. The flag is accepted for the callers (there is no animation).
    void expandAll(bool expand, bool animate);
    bool isExpanded() const { return isChecked(); }

protected:
    void childEvent(QChildEvent* event) override;

private:
    void showContents(bool visible);

    QList<QPointer<QWidget>> hiddenByCollapse_;
};
