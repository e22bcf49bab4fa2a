// The settings window of quilletsettingsmanager: one row per per-user engine
// setting (the trace log file KEL_QUILLET_LOGFILE and the antenna-information
// file KEL_QUILLET_ANTINFO_FILE of receiver.conf), each a file chooser and a
// status line, checked again 500 ms after each check, saved on Apply, and
// asked about when the window closes with unsaved changes.
//
// Threads: every widget and member belongs to the GUI thread. One check at a
// time runs on Qt's global thread pool; it works on the chooser paths read on
// the GUI thread before it starts and hands its outcome back with a queued
// call, so it never waits for the GUI thread (closeEvent waits for it there).
#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMutex>
#include <QPalette>
#include <QString>
#include <QVector>
#include <atomic>

class CollapseGroupBox;
class KelFileChooser;
class QCloseEvent;
class QLabel;
class QPushButton;
class QTimer;

class NavkitSettingsManager : public QMainWindow {
    Q_OBJECT

public:
    // advanced: the settings group starts expanded.
    NavkitSettingsManager(bool advanced, QWidget* parent);
    ~NavkitSettingsManager() override;

    // Restores the window's own settings, presets both rows from the
    // configuration and starts the first check; writes receiver.conf at once
    // when it does not exist. installerMode: the default antenna file wins
    // over the configured one whenever it exists.
    void readSettings(bool installerMode);
    // Stores the geometry and the choosers' state in settingsGlobalFile.
    void writeSettings();

    // Test access: a delay that makes every check slow, and when each check
    // was started and when it ended, in ms of one monotonic clock. The
    // widgets carry their member names as object names.
    struct CheckSpan {
        qint64 startMs;
        qint64 endMs;
    };
    void setCheckDelayForTests(int ms) { checkDelayMs_.store(ms); }
    QVector<CheckSpan> checkSpansForTests() const;
    qint64 checkClockMsForTests() const { return checkClock_.elapsed(); }

protected:
    // Asks before closing with unsaved changes (Cancel refuses the close),
    // waits for a running check with the window hidden, then stores the
    // window's settings.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // Writes the rows that differ from the configuration (all rows with
    // forceUpdate), unless dryRun; then makes the library read its
    // configuration again and starts a check. True when a row differs or
    // forceUpdate is set.
    bool saveChanges(bool dryRun = false, bool forceUpdate = false);
    // Starts a check on the thread pool unless one is running.
    void startCheckSettings();
    // The check itself, on the worker thread: works out both rows from the
    // paths startCheckSettings took and posts the outcome to the GUI thread.
    void checkSettings();

private:
    // Outcome of one row of a check.
    enum class Look { Error, Warning, Ok };
    struct RowOutcome {
        QString text;
        Look look = Look::Ok;
        bool changed = false;
        bool attention = false;
    };

    // True when the path equals the library's value for the key after
    // QDir::cleanPath (case-sensitive; a null value counts as empty).
    static bool isUnchanged(const QString& path, const char* key);
    // Sets the key of receiver.conf to the value through Qt's INI writer;
    // false (and a critical message) when the file could not be written.
    bool writeConfigValue(const QString& key, const QString& value);
    // On the GUI thread: shows the outcome of a check.
    void showCheckOutcome(const RowOutcome& logRow, const RowOutcome& antInfoRow);
    const QPalette& paletteOf(Look look) const;

    KelFileChooser* logFileChooser;
    KelFileChooser* antInfoChooser;
    QTimer* checkTimer;
    QFutureWatcher<void> checkWatcher;
    QLabel* logFileStatus;
    QLabel* antInfoStatus;
    QPushButton* applyButton;
    QPalette errorPalette;
    QPalette warningPalette;
    QPalette okPalette;
    CollapseGroupBox* advancedBox;
    QString storedLogFile;
    QString configFile;

    // Input of the running check, written on the GUI thread only while no
    // check runs (the start of the worker orders it before the worker's reads).
    QString checkLogPath_;
    QString checkAntInfoPath_;
    QString checkStoredLogFile_;
    qint64 checkStartMs_ = 0;  // when it was started, in ms of checkClock_

    // Test access (see above); the spans are appended by the worker.
    std::atomic<int> checkDelayMs_{0};
    QElapsedTimer checkClock_;
    mutable QMutex checkSpansMutex_;
    QVector<CheckSpan> checkSpans_;
};
