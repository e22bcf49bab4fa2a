// Main window of tavrix_gui: the station finder's job on five pages (Files,
// Location, Time, Station, Result), a progress bar and one start/cancel
// button. Owns the engine's SDK object and one station finder.
#pragma once

#include <QDateTime>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>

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
class QLabel;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class SlidingStackedSelectorWidget;
class StationModel;
class TavrixGuiTestAccess;

class TavrixGui : public QMainWindow {
    Q_OBJECT
    friend class TavrixGuiTestAccess;

public:
    TavrixGui();
    ~TavrixGui() override;

    // Restores the stored window geometry and ends the start-up state.
    void readSettings();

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
    // True when the word's code is not 0; the error is then shown and logged.
    bool reportEngineError(kel_error_t err);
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
    int progressValue = 0;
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
};
