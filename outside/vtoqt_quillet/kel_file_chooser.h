// File chooser: an editable combo box holding the current path and the
// recent paths, and a button opening a file dialog.
//
// Only the user's choices (the dialog, a recent entry, a typed path
// confirmed with Enter or by leaving the entry) emit signals; setFile and
// readSettings change the path silently. A path chosen in the dialog or
// typed becomes the newest recent entry; a recent entry chosen from the
// list (or with the wheel, one entry a notch) keeps its place.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QSettings;
class QToolButton;

class KelFileChooser : public QWidget {
    Q_OBJECT

public:
    // label: shown before the entry when not empty; filter: the dialog's name
    // filter; caption: the dialog's title (a default when null); startFolder:
    // where the dialog opens when there is no current path.
    KelFileChooser(const QString& label, const QString& filter, const QString& caption,
                   const QString& startFolder, QWidget* parent = nullptr);
    ~KelFileChooser() override;

    // Lets the dialog name files (or folders) that do not exist yet.
    void setAllowNotExistingFiles(bool allow);
    // Chooses folders instead of files.
    void setDirectoryMode(bool directories);

    // Makes the path the current one and the newest recent entry.
    void setFile(const QString& path);
    // The current path, in native separators when asked.
    QString getFile(bool nativeSeparators) const;
    // Recent paths, newest first, at most kMaxRecent.
    QStringList getRecentFiles() const { return recent_; }

    // Keys under the group (none when the group is empty) of settings:
    // prefix + "file", the current path, and, when withRecent is set,
    // prefix + "recentFiles", the recent list. An absent path reads as
    // defaultPath; an absent list leaves the recent list as it is.
    void readSettings(QSettings* settings, const QString& group, const QString& prefix, bool withRecent,
                      const QString& defaultPath);
    void writeSettings(QSettings* settings, const QString& group, const QString& prefix,
                       bool withRecent) const;

    QComboBox* comboBox() const { return combo_; }
    QToolButton* browseButton() const { return browse_; }

    static constexpr int kMaxRecent = 10;

signals:
    // A path the user chose: whether it exists, the path, its absolute folder
    // and its file name.
    void newFileChosen(bool exists, QString path, QString folder, QString fileName);
    // The user emptied the entry.
    void fileCleared();

private slots:
    void browse();
    void entryConfirmed();
    void recentActivated(int index);

private:
    // newest: the path becomes the newest recent entry even when it is one
    // already.
    void choose(const QString& path, bool newest);
    void makeCurrent(const QString& path, bool newest);
    void showState();

    QComboBox* combo_;
    QToolButton* browse_;
    QString filter_;
    QString caption_;
    QString startFolder_;
    bool allowNotExisting_ = false;
    bool directories_ = false;
    QString current_;
    QStringList recent_;
};
