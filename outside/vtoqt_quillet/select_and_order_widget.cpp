// Choice and order of items.
#include "outside/vtoqt_quillet/select_and_order_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

// Lets the user pick items from a fixed set and put them in order. selected_ holds the choice; the
// buttons, double clicks and readSettings() change it and then call showItems(), which refills
// both lists from it. The list widgets are thus only a view, and their selection tells the next
// action what to work on. writeSettings() stores the choice with a flag saying whether it equals
// the defaults.
const QString SelectAndOrderWidget::SelectedItemsKey = QStringLiteral("selectedItems");
const QString SelectAndOrderWidget::EqualToDefaultKey = QStringLiteral("equalToDefault");

SelectAndOrderWidget::SelectAndOrderWidget(const QStringList& available, const QStringList& defaults,
                                           QWidget* parent)
    : QWidget(parent),
      available_(available),
      availableList_(new QListWidget(this)),
      selectedList_(new QListWidget(this)),
      add_(new QPushButton(tr("Add >"), this)),
      remove_(new QPushButton(tr("< Remove"), this)),
      up_(new QPushButton(tr("Up"), this)),
      down_(new QPushButton(tr("Down"), this)),
      defaultsButton_(new QPushButton(tr("Defaults"), this)) {
    available_.removeDuplicates();
    // Defaults that are unknown or repeated are dropped, so defaults_ can be used as a selection
    // as it stands.
    for (const QString& item : defaults)
        if (available_.contains(item) && !defaults_.contains(item)) defaults_.append(item);
    selected_ = defaults_;
    availableList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    selectedList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {add_, remove_, up_, down_, defaultsButton_}) buttons->addWidget(button);
    buttons->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Available:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Selected, in order:"), this), 0, 2);
    grid->addWidget(availableList_, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(selectedList_, 1, 2);
    connect(add_, &QPushButton::clicked, this, &SelectAndOrderWidget::addChosen);
    connect(remove_, &QPushButton::clicked, this, &SelectAndOrderWidget::removeChosen);
    connect(up_, &QPushButton::clicked, this, [this] { move(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { move(1); });
    connect(defaultsButton_, &QPushButton::clicked, this, [this] { setSelectedItems(defaults_); });
    connect(availableList_, &QListWidget::itemDoubleClicked, this, &SelectAndOrderWidget::addChosen);
    connect(selectedList_, &QListWidget::itemDoubleClicked, this, &SelectAndOrderWidget::removeChosen);
    showItems(QString());
}

void SelectAndOrderWidget::readSettings(const QString& settingsFile, const QString& group) {
    const QSettings settings(settingsFile, QSettings::IniFormat);
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    // A missing flag counts as true, so a new file gives the defaults. With the flag set the
    // stored list is ignored, and the choice follows the defaults if a later program changes them.
    if (settings.value(prefix + EqualToDefaultKey, true).toBool())
        setSelectedItems(defaults_);
    else
        setSelectedItems(settings.value(prefix + SelectedItemsKey).toStringList());
}

bool SelectAndOrderWidget::writeSettings(const QString& settingsFile, const QString& group) const {
    QSettings settings(settingsFile, QSettings::IniFormat);
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    settings.setValue(prefix + SelectedItemsKey, selected_);
    settings.setValue(prefix + EqualToDefaultKey, getEqualToDefaultItems());
    // status() reports a failed write only after the data has gone to the file, hence the sync
    // first.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void SelectAndOrderWidget::setSelectedItems(const QStringList& items) {
    selected_.clear();
    // Keeps the given order and the first of repeated items: with A, B and C available, the list
    // C, X, A, C gives C, A.
    for (const QString& item : items)
        if (available_.contains(item) && !selected_.contains(item)) selected_.append(item);
    showItems(QString());
}

void SelectAndOrderWidget::addChosen() {
    QString last;
    // Walks available_, so several items chosen together are appended in that order and not in the
    // order of the clicks.
    for (const QString& item : available_) {
        const QList<QListWidgetItem*> found = availableList_->findItems(item, Qt::MatchExactly);
        if (!found.isEmpty() && found.first()->isSelected()) {
            selected_.append(item);
            last = item;
        }
    }
    // The last item added becomes current, ready for Up and Down.
    showItems(last);
}

void SelectAndOrderWidget::removeChosen() {
    // The items are read before showItems() clears the list, which deletes them.
    for (const QListWidgetItem* item : selectedList_->selectedItems()) selected_.removeAll(item->text());
    showItems(QString());
}

void SelectAndOrderWidget::move(int step) {
    const int row = selectedList_->currentRow();
    const int target = row + step;
    // Without a current row the index is -1. Up on row 0 gives -1 and Down on the last row gives
    // the size, and both do nothing.
    if (row < 0 || target < 0 || target >= selected_.size()) return;
    selected_.move(row, target);
    // The moved item stays current, so repeated clicks carry the same item further.
    showItems(selected_.at(target));
}

// Fills both lists; current (when not empty) is made the chosen list's current item.
void SelectAndOrderWidget::showItems(const QString& current) {
    availableList_->clear();
    // Follows available_, so a removed item returns to its old place.
    for (const QString& item : available_)
        if (!selected_.contains(item)) availableList_->addItem(item);
    selectedList_->clear();
    selectedList_->addItems(selected_);
    const int row = selected_.indexOf(current);
    if (row >= 0) selectedList_->setCurrentRow(row);
}
