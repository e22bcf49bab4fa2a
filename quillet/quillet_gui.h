// The geotagging window: the form of a run, its command line for the engine,
// the run on a worker thread with progress and prompts, and its settings.
//
// Widgets carry their member names as object names. The engine object
// serves one thread at a time: no check runs while a run is in progress.
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPalette>
#include <QString>
#include <QStringList>

#include "engine/runtime/kel_error.h"

class CheckUpdate;
class CoordInputWidget;
class KelFileChooser;
class KelTaskBarProgress;
class LogTextEdit;
class MultiFileSelector;
class NavkitErrorBox;
class QbnFileTimeInterval;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class VtoDoubleSpinBox;
namespace Kel {
class Quillet;
}

class QuilletGui : public QMainWindow {
    Q_OBJECT
public:
    QuilletGui();
    ~QuilletGui() override;

    void readSettings();
    void writeSettings();
    void setCsvColumns(const QStringList& selected, bool equalToDefaults);
    static QStringList defaultCsvColumns();
    static QStringList possibleCsvColumns();

    // Columns passed with -C (empty: the engine's defaults).
    QStringList csvColumnsForTests() const { return csvColumns; }
    Kel::Quillet* engineForTests() const { return engine; }
    bool runInProgressForTests() const { return runInProgress; }
    bool runWorkerFinishedForTests() const { return runWatcher.isFinished(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    bool checkSettings();
    void startCancelGeoTag();
    void finishGeoTag();
    void setOutputLogStatus(bool ok);
    void updateProgress();
    void setPreferences();
    void showReport();
    void showEventWidget();
    void enableRefAntElements();

private:
    VtoDoubleSpinBox* createOffsetSpinBox(const QString& label, QHBoxLayout* row, QList<QWidget*>* list);
    void createMenus();
    QStringList commandLine(bool restartCropComputation);
    QString askUser(const QString& prompt);
    // Sets cancelRequested, answers every prompt "0" from now on and stops
    // following the run; with wait, also waits for the worker.
    void stopRun(bool wait);

    NavkitErrorBox* errorBox = nullptr;
    Kel::Quillet* engine = nullptr;
    KelFileChooser* roverFileChooser = nullptr;
    QCheckBox* cropCheckBox = nullptr;
    QWidget* cropContainer = nullptr;
    QbnFileTimeInterval* cropInterval = nullptr;
    KelFileChooser* picturesDirChooser = nullptr;
    KelFileChooser* outputDirChooser = nullptr;
    QLineEdit* fileNameBaseEdit = nullptr;
    QGroupBox* referenceGroupBox = nullptr;
    QRadioButton* refQbnRadio = nullptr;
    QRadioButton* refRinexRadio = nullptr;
    QRadioButton* refAutoRadio = nullptr;
    QButtonGroup* refSourceGroup = nullptr;
    KelFileChooser* refQbnChooser = nullptr;
    MultiFileSelector* refRinexSelector = nullptr;
    QCheckBox* refPositionCheckBox = nullptr;
    CoordInputWidget* refPositionInput = nullptr;
    QCheckBox* csvOnlyCheckBox = nullptr;
    QCheckBox* noOverwriteCheckBox = nullptr;
    QCheckBox* noPostProcessCheckBox = nullptr;
    QCheckBox* roverTypeCheckBox = nullptr;
    QComboBox* roverAntennaCombo = nullptr;
    QCheckBox* roverOffsetCheckBox = nullptr;
    VtoDoubleSpinBox* roverUpSpin = nullptr;
    QLabel* refAntennaLabel = nullptr;
    QCheckBox* refTypeCheckBox = nullptr;
    QComboBox* refAntennaCombo = nullptr;
    QCheckBox* refOffsetCheckBox = nullptr;
    VtoDoubleSpinBox* refEastSpin = nullptr;
    VtoDoubleSpinBox* refNorthSpin = nullptr;
    VtoDoubleSpinBox* refUpSpin = nullptr;
    QList<QWidget*> refOffsetWidgets;
    QProgressBar* progressBar = nullptr;
    QPushButton* startCancelButton = nullptr;
    LogTextEdit* outputLog = nullptr;
    QFutureWatcher<void> runWatcher;
    QTimer* progressTimer = nullptr;
    CheckUpdate* updateCheck = nullptr;
    bool cancelRequested = false;  // read by the engine on the worker thread
    QString lastRinexFolder;
    QLabel* statusLabel = nullptr;
    KelTaskBarProgress* taskBarProgress = nullptr;
    QStringList csvColumns;
    QStringList antennaList;

    bool runInProgress = false;  // from the start of a run until finishGeoTag
    bool promptDialogOpen = false;
    bool paletteKept = false;
    QPalette normalPalette;
    QPalette errorPalette;
};

// The worker task of a run, and the two callbacks it hands to the engine.
bool geoTagWorker(Kel::Quillet* engine);
void geoTagProgressCallback(float value, const std::string& message);
void geoTagInputCallback(const std::string& prompt, std::string* answer);

// The answer to a numbered-choice prompt, a yes/no prompt or a free
// question; exposed for the window and its tests.
struct PromptChoice {
    QString label;
    QStringList items;
    QStringList numbers;  // the answer of each item
};
// The numbered lines of a prompt that contains "1) "; empty items when it has none.
PromptChoice parseNumberedPrompt(const QString& prompt);
