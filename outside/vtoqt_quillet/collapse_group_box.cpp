// Collapsible group box: collapsing hides the visible child widgets and
// remembers them; expanding shows those again.
#include "outside/vtoqt_quillet/collapse_group_box.h"

#include <QChildEvent>

CollapseGroupBox::CollapseGroupBox(const QString& title, QWidget* parent, bool collapsed)
    : QGroupBox(title, parent) {
    setCheckable(true);
    setChecked(!collapsed);
    connect(this, &QGroupBox::toggled, this, &CollapseGroupBox::showContents);
}

void CollapseGroupBox::expandAll(bool expand, bool /*animate*/) {
    setChecked(expand);
    showContents(expand);
}

void CollapseGroupBox::childEvent(QChildEvent* event) {
    QGroupBox::childEvent(event);
    // A child polished while collapsed (added to the box, about to show) is hidden too.
    if (event->type() == QEvent::ChildPolished && !isChecked()) {
        auto* widget = qobject_cast<QWidget*>(event->child());
        if (widget && !widget->isWindow() && !widget->isHidden() && !hiddenByCollapse_.contains(widget)) {
            hiddenByCollapse_.append(widget);
            widget->hide();
        }
    }
}

void CollapseGroupBox::showContents(bool visible) {
    if (visible) {
        const QList<QPointer<QWidget>> hidden = hiddenByCollapse_;
        hiddenByCollapse_.clear();
        for (const QPointer<QWidget>& widget : hidden)
            if (widget) widget->show();
        return;
    }
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow() || widget->isHidden()) continue;
        hiddenByCollapse_.append(widget);
        widget->hide();
    }
}
