// Event viewer: the entries of an event log (see KELCommon::addEvent) in a
// table of time (UTC), severity and text, oldest first, following the
// entries added while the window exists.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>

class QTreeWidget;

class EventWindow : public QWidget {
    Q_OBJECT

public:
    struct Entry {
        QDateTime time;  // UTC; invalid for a line that is not an entry
        int severity;    // EVENT_INFO, EVENT_WARNING, EVENT_ERROR or another number
        QString text;    // unescaped; a line that is not an entry as it stands
    };

    // Reads logFile and its rotated copies logFile.1 .. logFile.(keptFiles - 1),
    // at most the last maxBytes of each. The flag is accepted for the callers.
    EventWindow(const QString& logFile, qint64 maxBytes, int keptFiles, bool flag, QWidget* parent,
                Qt::WindowFlags flags);
    ~EventWindow() override;

    // Window geometry and column widths, group "EventWindow" of the INI file.
    // A stored geometry that reads is restored at once and taken again when
    // the window next shows, then fitted into the screen
    // (KELCommon::applyWindowGeometry).
    void readSettings(const QString& settingsFile);
    // The main window that the viewer's first show centres it over when no
    // stored geometry was read (KELCommon::placeWindowOver); without one,
    // the window of its parent, else the screen. Later shows keep the
    // place the user left the viewer at.
    void setMainWindow(const QWidget* window);
    void writeSettings(const QString& settingsFile) const;

    QList<Entry> entries() const { return entries_; }
    QTreeWidget* view() const { return view_; }

    // Called by KELCommon::addEvent from any thread: every event window
    // reads its log again soon, on its own thread.
    static void notifyLogChanged();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void readNewEntries();

private:
    void reloadAll();
    void readFrom(const QString& path, qint64 from, qint64* end);
    void appendLine(const QByteArray& line);

    QString logFile_;
    qint64 maxBytes_;
    int keptFiles_;
    QTreeWidget* view_;
    QList<Entry> entries_;
    QPointer<const QWidget> mainWindow_;  // see setMainWindow
    bool shownBefore_ = false;
    QByteArray geometryToFit_;  // read by readSettings, fitted at the next show
    QByteArray firstLine_;      // first line of logFile_ when last read: a new one means it was rotated
    qint64 offset_ = 0;         // bytes of logFile_ read (whole lines)
    std::atomic<bool> readPending_{false};  // a read is posted; set by any thread
};
