// Page selector.
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>

namespace {

// Keeps a list of titles and a stack of pages in step by index: row, page and the entries of
// icons_ and errors_ at one index belong together, and addPage appends to all four. A change of
// page goes through the list, whose signal switches the stack and then emits pageChanged. An error
// mark changes the look of the list row alone.
const QColor kErrorColour(255, 0, 0);

}  // namespace

SlidingStackedSelectorWidget::SlidingStackedSelectorWidget(QWidget* parent)
    : QWidget(parent), list_(new QListWidget(this)), stack_(new QStackedWidget(this)) {
    list_->setViewMode(QListView::ListMode);
    list_->setIconSize(QSize(32, 32));
    list_->setSpacing(2);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    list_->setFixedWidth(150);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(stack_, 1);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item; a row the stack already shows is no
        // change of page, so nothing is emitted.
        if (row < 0 || row == stack_->currentIndex()) return;
        stack_->setCurrentIndex(row);
        emit pageChanged(row);
    });
}

int SlidingStackedSelectorWidget::addPage(const QString& title, const QIcon& icon, QWidget* page) {
    const int index = stack_->addWidget(page);
    icons_.append(icon);
    errors_.append(false);
    auto* item = new QListWidgetItem(icon, title);
    item->setSizeHint(QSize(0, 44));
    list_->addItem(item);
    if (index == 0) {
        // The stack makes its first page current by itself, so the list only catches up, without a
        // signal.
        const QSignalBlocker blocker(list_);
        list_->setCurrentRow(0);
    }
    return index;
}

void SlidingStackedSelectorWidget::setCurrentIndex(int index) {
    if (index < 0 || index >= count()) return;
    list_->setCurrentRow(index);  // the list's signal switches the stack
}

int SlidingStackedSelectorWidget::currentIndex() const { return stack_->currentIndex(); }

int SlidingStackedSelectorWidget::count() const { return stack_->count(); }

QWidget* SlidingStackedSelectorWidget::page(int index) const { return stack_->widget(index); }

void SlidingStackedSelectorWidget::setPageError(int index, bool error) {
    // The range test must come first, as errors_.at() needs a valid index.
    if (index < 0 || index >= count() || errors_.at(index) == error) return;
    errors_[index] = error;
    showMark(index);
}

bool SlidingStackedSelectorWidget::hasPageError(int index) const {
    return index >= 0 && index < errors_.size() && errors_.at(index);
}

// Sets each part of the look for both states, so clearing undoes marking. The page's own icon
// comes from icons_ because setIcon replaces the one in the row.
void SlidingStackedSelectorWidget::showMark(int index) {
    QListWidgetItem* item = list_->item(index);
    const bool error = errors_.at(index);
    QFont font = item->font();
    font.setBold(error);
    item->setFont(font);
    item->setForeground(error ? QBrush(kErrorColour) : QBrush());
    item->setIcon(error ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : icons_.at(index));
    item->setToolTip(error ? tr("This page holds an entry that is missing or wrong.") : QString());
}
