// Main window of tavrix_gui: the station finder's job on five pages (Files,
// Location, Time, Station, Result), a progress bar and one start/cancel
// button. Owns the engine's SDK object and one station finder.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>

#include "engine/runtime/gnss_defs.h"
#include "tavrix/keltavrix.h"

class BaseStationMap;
class CheckUpdate;
class CoordInputWidget;
class IntervalWidget;
class KelFileChooser;
class KelTaskBarProgress;
class LogTextEdit;
class NavkitErrorBox;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTableView;
class QTimer;
class SlidingStackedSelectorWidget;
class StationModel;
class TavrixGuiTestAccess;

class TavrixGui : public QMainWindow {
    Q_OBJECT
    friend class TavrixGuiTestAccess;
    friend class TavrixGuiTaskTestAccess;

public:
    TavrixGui();
    ~TavrixGui() override;

    // Restores pages and preferences from settingsGlobalFile, hands them to
    // the finder, ends the start-up state, checks and lists the stations.
    void readSettings();
    // Stores pages and preferences in settingsGlobalFile.
    void writeSettings();
    // Hands the preferences (proxy, temporary folder, blacklist,
    // constellations, Doppler, signal matching) to the SDK and the finder.
    void applyEngineSettings();

protected:
    // Asks (confirmOnQuit), ends a running task, stores the settings and
    // ends the event loop.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public slots:
    bool checkSettings(bool useQbnInputFile = false, bool forCsvFile = false);

private slots:
    void startCancelCreateQbn();
    void startGetStationList(bool readInputFile = false);
    void finishCreateQbn();
    void setOutputLogStatus(bool ok);
    void updateProgress();
    void setPreferences();
    void showReport();
    void showEventWidget();
    void changePageSlot();
    void cancelSlot();
    void copyQbnPos();
    void copyQbnInterval();
    void locationChangedSlot();
    void intervalChangedSlot();
    void stationSelectionChangedSlot();
    void updateStationsTable();
    void saveReportToPdfSlot();
    void baseStationMapClickedSlot(QString station);
    void readInputAndCheckSettingsSlot();
    void finishCheckErrorStartup();

private:
    // True when the word's code is not 0; the error is then logged and shown,
    // in the box only when the box has not shown it since the last check
    // whose engine calls all succeeded.
    bool reportEngineError(kel_error_t err);
    // Blacklist text to the finder; true when the finder took it.
    bool applyBlacklist();
    // Worker-thread bodies of the two tasks.
    void createQbnTask();
    void listStationsTask();
    // The finder's and the output stream's progress; user is the window.
    static void progressCallback(std::int32_t mask, float percent, std::intptr_t user);
    void startProgressTimer();
    // Position and interval of the input file from a listing's report, and
    // the pages updated from them as the copy preferences say.
    void takeInputFileValues(const QString& report);
    // The report beside the output file (output path + ".log").
    void writeReportLog(const QByteArray& report);
    bool taskRunning() const;
    void setCancelFlag(bool on);
    bool isCancelRequested() const;
    // Collects a failed start-up word (true) and logs it; with show, shows
    // every collected word in one box.
    bool recordStartupError(kel_error_t err, bool show);
    void setBusy(bool busy);
    // "provider:name" of a model row; empty outside the model.
    QString stationText(int row) const;
    // Wall-clock date and time counted as GPS seconds (no leap seconds, no
    // time-zone offset).
    static double toGpsSeconds(const QDateTime& dt);
    QWidget* createFilesPage();
    QWidget* createLocationPage();
    QWidget* createTimePage();
    QWidget* createStationPage();
    QWidget* createResultPage();
    void createMenus();

    NavkitErrorBox* errorBox = nullptr;
    kel_handle_t sdkHandle{};
    kel_handle_t finderHandle{};
    SlidingStackedSelectorWidget* pageSelector = nullptr;
    KelFileChooser* inputFileChooser = nullptr;
    KelFileChooser* outputFileChooser = nullptr;
    CoordInputWidget* positionInput = nullptr;
    QPushButton* resetPositionButton = nullptr;
    QPushButton* resetIntervalButton = nullptr;
    IntervalWidget* intervalInput = nullptr;
    int constellationMask = 0;
    bool computeDoppler = false;
    bool noAutoSignals = false;
    QSpinBox* radiusSpin = nullptr;
    QLabel* noStationsLabel = nullptr;
    QCheckBox* manualStationCheck = nullptr;
    QString selectedStation;
    QProgressBar* progressBar = nullptr;
    QPushButton* startCancelButton = nullptr;
    LogTextEdit* outputLog = nullptr;
    bool keepRinex = false;
    QFutureWatcher<void> runWatcher;
    QTimer* progressTimer = nullptr;
    CheckUpdate* updateCheck = nullptr;
    bool cancelFlag = false;
    QString tempDir;
    QString blackList;
    bool settingsLoading = true;
    kel_error_t lastResult = 0;
    std::atomic<int> progressValue{0};
    bool writeLogFile = false;
    bool copyPosFromFile = false;
    bool copyIntervalFromFile = false;
    bool readInputFileTask = false;
    bool listingTask = false;
    double inputFileX = UNKNOWN_VALUE, inputFileY = UNKNOWN_VALUE, inputFileZ = UNKNOWN_VALUE;  // m, ECEF
    double inputFileBegin = UNKNOWN_VALUE, inputFileEnd = UNKNOWN_VALUE;                        // GPS seconds
    QProgressDialog* listProgressDialog = nullptr;
    tavrix_station_list_t stationList{nullptr, 0};
    StationModel* stationModel = nullptr;
    QTableView* stationTable = nullptr;
    BaseStationMap* stationMap = nullptr;
    bool pendingListRequest = false;
    int filesPageIndex = 0, locationPageIndex = 0, timePageIndex = 0, stationPageIndex = 0,
        resultPageIndex = 0;
    KelTaskBarProgress* taskBarProgress = nullptr;

    NavkitErrorBox* quietErrorBox = nullptr;  // logs a word the box showed before
    QSet<kel_error_t> shownErrors;            // words the box showed since the last clean check
    QString unwritableFolder;                 // output folder of the last "Output File Error"
    bool taskActive = false;                  // from a task's start until finishCreateQbn
    bool checkDue = false;                    // a check was asked for during a task
    bool lastCheckResult = false;
    bool engineSettingsDue = false;  // preferences were accepted during a task
    QByteArray taskOutputPath;       // output path of the running creation, for the engine
};
