// List of files chosen by the user: "Add..." opens a file dialog (several
// existing files), "Remove" drops the selected entries, "Clear" all.
// fileSelectionChanged() is emitted when the user changes the list;
// setFiles and readSettings change it silently. A path is listed once.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;
class QSettings;

class MultiFileSelector : public QWidget {
    Q_OBJECT

public:
    // caption: the dialog's title; filter: its name filters; name: what the
    // files are, shown on the add button; lastFolder: where the dialog
    // opens, updated to the folder of the files chosen (may be null).
    MultiFileSelector(const QString& caption, const QString& filter, const QString& name, QString* lastFolder,
                      QWidget* parent = nullptr);

    QStringList getFiles() const { return files_; }
    void setFiles(const QStringList& files);

    // The list under the settings group key: key + "/files".
    void readSettings(QSettings* settings, const QString& key);
    void writeSettings(QSettings* settings, const QString& key) const;

    QListWidget* listWidget() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* clearButton() const { return clear_; }

signals:
    void fileSelectionChanged();

private:
    void addFiles();
    void removeSelected();
    void clearAll();
    void showFiles();

    QString caption_;
    QString filter_;
    QString* lastFolder_;
    QStringList files_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* clear_;
};
