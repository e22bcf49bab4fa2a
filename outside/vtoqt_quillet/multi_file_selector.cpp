// List of chosen files.
#include "outside/vtoqt_quillet/multi_file_selector.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

namespace {

// Keeps an ordered list of file paths and mirrors it in a list widget. The string list files_ is
// the master copy: a change is made there first, then showFiles rebuilds the widget from it. The
// button handlers emit the signal only when the list really changed, while setFiles and the
// settings code go without it.
const char kFilesKey[] = "files";

// The files once each, in order, without empty entries.
QStringList distinct(const QStringList& files) {
    QStringList out;
    // The paths a, b, a and an empty one give a, b. The comparison is exact, so two spellings of
    // one file both stay.
    for (const QString& file : files)
        if (!file.isEmpty() && !out.contains(file)) out.append(file);
    return out;
}

}  // namespace

MultiFileSelector::MultiFileSelector(const QString& caption, const QString& filter, const QString& name,
                                     QString* lastFolder, QWidget* parent)
    : QWidget(parent),
      caption_(caption),
      filter_(filter),
      lastFolder_(lastFolder),
      list_(new QListWidget(this)),
      add_(new QPushButton(name.isEmpty() ? tr("Add...") : tr("Add %1...").arg(name), this)),
      remove_(new QPushButton(tr("Remove"), this)),
      clear_(new QPushButton(tr("Clear"), this)) {
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(list_, 0, 0, 4, 1);
    grid->addWidget(add_, 0, 1);
    grid->addWidget(remove_, 1, 1);
    grid->addWidget(clear_, 2, 1);
    // The list spans four rows but the buttons fill only three; the empty fourth takes the spare
    // height and keeps them at the top.
    grid->setRowStretch(3, 1);
    connect(add_, &QPushButton::clicked, this, &MultiFileSelector::addFiles);
    connect(remove_, &QPushButton::clicked, this, &MultiFileSelector::removeSelected);
    connect(clear_, &QPushButton::clicked, this, &MultiFileSelector::clearAll);
    showFiles();
}

void MultiFileSelector::setFiles(const QStringList& files) {
    files_ = distinct(files);
    showFiles();
}

void MultiFileSelector::readSettings(QSettings* settings, const QString& key) {
    if (settings == nullptr) return;
    settings->beginGroup(key);
    // A missing key reads as an empty list, which clears the files held so far.
    setFiles(settings->value(kFilesKey).toStringList());
    settings->endGroup();
}

void MultiFileSelector::writeSettings(QSettings* settings, const QString& key) const {
    if (settings == nullptr) return;
    settings->beginGroup(key);
    settings->setValue(kFilesKey, files_);
    settings->endGroup();
}

void MultiFileSelector::addFiles() {
    QFileDialog dialog(this, caption_, lastFolder_ ? *lastFolder_ : QString(), filter_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    // Writes through the caller's pointer, so that string must outlive this widget.
    if (lastFolder_) *lastFolder_ = QFileInfo(chosen.first()).absolutePath();
    const QStringList before = files_;
    files_ = distinct(files_ + chosen);
    showFiles();
    // Choosing only files already listed leaves the list equal to the earlier copy, and no signal
    // goes out.
    if (files_ != before) emit fileSelectionChanged();
}

void MultiFileSelector::removeSelected() {
    const QStringList before = files_;
    for (const QListWidgetItem* item : list_->selectedItems())
        files_.removeAll(item->data(Qt::UserRole).toString());
    showFiles();
    if (files_ != before) emit fileSelectionChanged();
}

void MultiFileSelector::clearAll() {
    if (files_.isEmpty()) return;
    files_.clear();
    showFiles();
    emit fileSelectionChanged();
}

void MultiFileSelector::showFiles() {
    list_->clear();
    for (const QString& file : files_) {
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(file), list_);
        // The shown text has native separators, so the path as stored travels with the item for
        // removeSelected to match.
        item->setData(Qt::UserRole, file);
    }
    remove_->setEnabled(!files_.isEmpty());
    clear_->setEnabled(!files_.isEmpty());
}
