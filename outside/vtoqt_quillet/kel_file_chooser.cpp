// File chooser widget.
#include "outside/vtoqt_quillet/kel_file_chooser.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

const char kFileKey[] = "file";
const char kRecentKey[] = "recentFiles";

// Opens the group for the lifetime of the object when it is not empty.
class GroupScope {
public:
    GroupScope(QSettings* settings, const QString& group) : settings_(group.isEmpty() ? nullptr : settings) {
        if (settings_) settings_->beginGroup(group);
    }
    ~GroupScope() {
        if (settings_) settings_->endGroup();
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    QSettings* settings_;
};

}  // namespace

KelFileChooser::KelFileChooser(const QString& label, const QString& filter, const QString& caption,
                               const QString& startFolder, QWidget* parent)
    : QWidget(parent),
      combo_(new QComboBox(this)),
      browse_(new QToolButton(this)),
      filter_(filter),
      caption_(caption),
      startFolder_(startFolder) {
    auto* layout = new QHBoxLayout(this);
    if (!label.isEmpty()) layout->addWidget(new QLabel(label, this));
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setCompleter(nullptr);  // typed paths stay as typed
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo_->setMinimumContentsLength(20);
    layout->addWidget(combo_, 1);
    browse_->setText(QStringLiteral("..."));
    browse_->setToolTip(tr("Browse"));
    layout->addWidget(browse_);
    connect(browse_, &QToolButton::clicked, this, &KelFileChooser::browse);
    connect(combo_->lineEdit(), &QLineEdit::editingFinished, this, &KelFileChooser::entryConfirmed);
    connect(combo_, QOverload<int>::of(&QComboBox::activated), this, &KelFileChooser::recentActivated);
}

// The entry loses the focus while the base class closes the widget: its
// editingFinished must not reach a chooser that is no longer one.
KelFileChooser::~KelFileChooser() { combo_->lineEdit()->disconnect(this); }

void KelFileChooser::setAllowNotExistingFiles(bool allow) { allowNotExisting_ = allow; }

void KelFileChooser::setDirectoryMode(bool directories) { directories_ = directories; }

void KelFileChooser::setFile(const QString& path) { makeCurrent(path, true); }

QString KelFileChooser::getFile(bool nativeSeparators) const {
    return nativeSeparators ? QDir::toNativeSeparators(current_) : current_;
}

void KelFileChooser::readSettings(QSettings* settings, const QString& group, const QString& prefix,
                                  bool withRecent, const QString& defaultPath) {
    if (settings == nullptr) return;
    const GroupScope scope(settings, group);
    if (withRecent && settings->contains(prefix + kRecentKey)) {
        recent_ = settings->value(prefix + kRecentKey).toStringList();
        recent_.removeAll(QString());
        while (recent_.size() > kMaxRecent) recent_.removeLast();
    }
    current_ = settings->value(prefix + kFileKey, defaultPath).toString();
    showState();
}

void KelFileChooser::writeSettings(QSettings* settings, const QString& group, const QString& prefix,
                                   bool withRecent) const {
    if (settings == nullptr) return;
    const GroupScope scope(settings, group);
    settings->setValue(prefix + kFileKey, current_);
    if (withRecent) settings->setValue(prefix + kRecentKey, recent_);
}

void KelFileChooser::browse() {
    QString folder = startFolder_;
    if (!current_.isEmpty()) folder = directories_ ? current_ : QFileInfo(current_).absolutePath();
    const QString title =
        !caption_.isNull() ? caption_ : (directories_ ? tr("Select a Folder") : tr("Select a File"));
    QFileDialog dialog(this, title, folder, filter_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (directories_) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(allowNotExisting_ ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    choose(dialog.selectedFiles().first(), true);
}

void KelFileChooser::entryConfirmed() {
    const QString typed = combo_->currentText();
    if (typed != current_) choose(typed, true);
}

// A recent entry picked from the list or stepped to with the wheel keeps its
// place in the list, so that the next step goes on from there.
void KelFileChooser::recentActivated(int index) {
    if (index < 0 || index >= recent_.size() || recent_.at(index) == current_) return;
    const QString path = recent_.at(index);  // a copy: the list may change
    choose(path, false);
}

void KelFileChooser::choose(const QString& path, bool newest) {
    makeCurrent(path, newest);
    if (path.isEmpty()) {
        emit fileCleared();
        return;
    }
    const QFileInfo info(path);
    emit newFileChosen(info.exists(), path, info.absolutePath(), info.fileName());
}

void KelFileChooser::makeCurrent(const QString& path, bool newest) {
    current_ = path;
    if (!path.isEmpty() && (newest || !recent_.contains(path))) {
        recent_.removeAll(path);
        recent_.prepend(path);
        while (recent_.size() > kMaxRecent) recent_.removeLast();
    }
    showState();
}

void KelFileChooser::showState() {
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->addItems(recent_);
    // The current path's entry is the combo box's current one (none for a
    // path not in the list), so that the wheel steps on from it.
    combo_->setCurrentIndex(recent_.indexOf(current_));
    combo_->setEditText(current_);
}
