// Main window of tavrix_gui: the creation and listing tasks on a worker
// thread, their progress, the results they leave, and the station table's
// selection.
//
// One task at a time. Before a task the GUI thread sets what the task reads
// (listingTask, the reset input-file values, the output path); it reads
// lastResult and stationList only in finishCreateQbn, after the task.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegExp>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>

#include "engine/runtime/kel_error.h"
#include "engine/sdk/kelqbnstream.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/interval_widget.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix_gui/base_station_map.h"
#include "tavrix_gui/shared/navkit_error_box.h"
#include "tavrix_gui/station_model.h"
#include "tavrix_gui/tavrix_gui.h"

namespace {

constexpr int kProgressIntervalMs = 500;
constexpr int kListDialogMinimumMs = 100;
constexpr std::int32_t kWriteProgressMask = 4;
constexpr int kMaxDots = 4;

// Grows the "Processing" text from one to four dots across updates and tasks.
int dotCounter = 0;

bool isKnown(double v) { return v != UNKNOWN_VALUE; }

}  // namespace

bool TavrixGui::taskRunning() const { return taskActive || runWatcher.isRunning(); }

void TavrixGui::setCancelFlag(bool on) {
    std::atomic_ref<bool>(cancelFlag).store(on, std::memory_order_relaxed);
}

bool TavrixGui::isCancelRequested() const {
    return std::atomic_ref<bool>(const_cast<bool&>(cancelFlag)).load(std::memory_order_relaxed);
}

void TavrixGui::startCancelCreateQbn() {
    if (startCancelButton->text() == tr("Process")) {
        if (taskRunning()) return;  // one task at a time
        setOutputLogStatus(true);
        progressValue = 0;
        pageSelector->setCurrentIndex(resultPageIndex);
        setCancelFlag(false);
        if (!checkSettings(false, false)) return;
        taskOutputPath = QFile::encodeName(outputFileChooser->getFile(true));
        listingTask = false;
        readInputFileTask = false;
        taskActive = true;
        startProgressTimer();
        updateProgress();
        startCancelButton->setText(tr("Cancel"));
        setBusy(true);
        runWatcher.setFuture(QtConcurrent::run([this] { createQbnTask(); }));
    } else {
        setOutputLogStatus(true);
        progressValue = 0;
        setCancelFlag(true);
        startCancelButton->setText(tr("Process"));
        // Enabled again when the cancelled task has ended.
        startCancelButton->setEnabled(false);
        setBusy(false);
    }
}

void TavrixGui::startGetStationList(bool readInputFile) {
    if (taskRunning()) {
        pendingListRequest = true;
        return;
    }
    if (settingsLoading) return;
    stationMap->setRadius(radiusSpin->value() * 1000.0);
    checkSettings(readInputFile, true);  // the listing runs in any case
    readInputFileTask = readInputFile;
    if (readInputFile) {
        inputFileX = inputFileY = inputFileZ = UNKNOWN_VALUE;
        inputFileBegin = inputFileEnd = UNKNOWN_VALUE;
    }
    listingTask = true;
    setCancelFlag(false);
    progressValue = 0;
    taskActive = true;
    startCancelButton->setEnabled(false);
    if (listProgressDialog != nullptr)
        listProgressDialog->setLabelText(readInputFile
                                             ? tr("Parsing \"%1\" to read the location and time interval.")
                                                   .arg(inputFileChooser->getFile(true))
                                             : tr("Searching for reference stations."));
    runWatcher.setFuture(QtConcurrent::run([this] { listStationsTask(); }));
    startProgressTimer();
}

void TavrixGui::startProgressTimer() {
    if (progressTimer == nullptr) {
        progressTimer = new QTimer(this);
        progressTimer->setInterval(kProgressIntervalMs);
        connect(progressTimer, &QTimer::timeout, this, &TavrixGui::updateProgress);
    }
    progressTimer->start();
}

void TavrixGui::createQbnTask() {
    kel_handle_t stream{};
    lastResult = KELTavrix_process(finderHandle, &stream, nullptr);
    if (Kel::Error::isFailureWord(lastResult)) return;  // no stream
    KELQBNStream_setProgressCallbackWithUserData(stream, &TavrixGui::progressCallback,
                                                 reinterpret_cast<std::intptr_t>(this));
    KELQBNStream_setProgressMask(stream, kWriteProgressMask);
    lastResult = KELQBNStream_writeToFile(stream, taskOutputPath.constData());
    KELQBNStream_close(stream);
}

void TavrixGui::listStationsTask() {
    lastResult = KELTavrix_freeStationList(finderHandle, &stationList);
    if (Kel::Error::isFailureWord(lastResult)) return;
    const kel_error_t rc = KELTavrix_listStations(finderHandle, &stationList);
    const kel_error_t code = rc & Kel::Error::kCodeMask;
    // No station for the settings is an empty list, not an error.
    lastResult = code != 0 && code != Kel::Error::kCodeTavrixNoRinexFiles ? rc : 0;
}

void TavrixGui::progressCallback(std::int32_t, float percent, std::intptr_t user) {
    reinterpret_cast<TavrixGui*>(user)->progressValue.store(static_cast<int>(percent));
}

void TavrixGui::updateProgress() {
    const int value = progressValue.load();
    if (readInputFileTask || listingTask) {
        if (listProgressDialog == nullptr) {
            listProgressDialog = new QProgressDialog(QString(), tr("Cancel"), 0, 100, this);
            listProgressDialog->setWindowTitle(PROGRAM_NAME);
            listProgressDialog->setWindowFlags(listProgressDialog->windowFlags() &
                                               ~Qt::WindowContextHelpButtonHint);
            listProgressDialog->setMinimumDuration(kListDialogMinimumMs);
            connect(listProgressDialog, &QProgressDialog::canceled, this, &TavrixGui::cancelSlot);
            listProgressDialog->setLabelText(
                readInputFileTask ? tr("Parsing \"%1\" to read the location and time interval.")
                                        .arg(inputFileChooser->getFile(true))
                                  : tr("Searching for reference stations."));
        }
        if (value >= 100)
            listProgressDialog->reset();
        else
            listProgressDialog->setValue(value);
        return;
    }
    outputLog->setPlainText(tr("Processing") + QString(".").leftJustified(dotCounter, '.'));
    dotCounter = (dotCounter + 1) % (kMaxDots + 1);
    progressBar->setValue(value);
    taskBarProgress->setProgress(value);
}

void TavrixGui::cancelSlot() { setCancelFlag(true); }

void TavrixGui::finishCreateQbn() {
    if (progressTimer != nullptr) progressTimer->stop();
    setBusy(false);
    progressValue = 100;
    updateProgress();
    startCancelButton->setText(tr("Process"));
    taskActive = false;
    startCancelButton->setEnabled(lastCheckResult);
    if (!listingTask) outputLog->setPlainText(QString());

    if (isCancelRequested()) {
        outputLog->setPlainText("Canceled");
        setOutputLogStatus(true);
    } else {
        const bool failed = reportEngineError(lastResult);
        char* report = nullptr;
        const bool reportFailed = reportEngineError(KELTavrix_getReport(finderHandle, &report));
        const QByteArray reportBytes = report != nullptr ? QByteArray(report) : QByteArray();
        if (readInputFileTask && !failed) {
            takeInputFileValues(QString::fromUtf8(reportBytes));
        } else if (!listingTask) {
            setOutputLogStatus(!failed && !reportFailed);
            if (!reportFailed && report != nullptr) {
                const QString text = QString::fromUtf8(reportBytes);
                outputLog->setPlainText(text);
                if (writeLogFile) writeReportLog(reportBytes);
                KELCommon::addEvent(EVENT_INFO, text, false);
            } else {
                outputLog->setPlainText(errorBox->text());
            }
        }
        std::free(report);
        if (listingTask) updateStationsTable();
    }
    readInputFileTask = false;
    listingTask = false;

    if (engineSettingsDue) {
        engineSettingsDue = false;
        applyEngineSettings();
    }
    if (checkDue) {
        checkDue = false;
        checkSettings(false, false);
    }
    if (pendingListRequest) {
        pendingListRequest = false;
        QTimer::singleShot(0, this, [this] { startGetStationList(false); });
    }
}

void TavrixGui::takeInputFileValues(const QString& report) {
    static const QHash<QString, double TavrixGui::*> patterns = {
        {R"(\* X\s*=\s*([^\sm]*))", &TavrixGui::inputFileX},
        {R"(\* Y\s*=\s*([^\sm]*))", &TavrixGui::inputFileY},
        {R"(\* Z\s*=\s*([^\sm]*))", &TavrixGui::inputFileZ},
        {R"(\* begin\s*=\s*([^\s]*))", &TavrixGui::inputFileBegin},
        {R"(\* end\s*=\s*([^\s]*))", &TavrixGui::inputFileEnd},
    };
    for (auto it = patterns.cbegin(); it != patterns.cend(); ++it) {
        QRegExp pattern(it.key(), Qt::CaseSensitive, QRegExp::RegExp);
        if (pattern.indexIn(report) != -1) this->*it.value() = pattern.cap(1).toDouble();
    }
    if (copyPosFromFile) {
        if (isKnown(inputFileX) && isKnown(inputFileY) && isKnown(inputFileZ)) {
            positionInput->setCoord(new GeodPoint(inputFileX, inputFileY, inputFileZ, nullptr,
                                                  GeodPoint::kFrameXyz, GeodPoint::kEllipsoidWgs84, true));
            locationChangedSlot();
        }
        resetPositionButton->setEnabled(false);
        checkSettings(false, false);
    }
    if (copyIntervalFromFile) {
        if (isKnown(inputFileBegin) && isKnown(inputFileEnd))
            intervalInput->setInterval(inputFileBegin, inputFileEnd);
        resetIntervalButton->setEnabled(false);
        checkSettings(false, false);
    }
}

void TavrixGui::writeReportLog(const QByteArray& report) {
    if (taskOutputPath.isEmpty()) return;  // no creation wrote a file
    // Beside the file the task wrote, whatever the chooser shows now.
    const QString path = QFile::decodeName(taskOutputPath) + ".log";
    // Written under a temporary name and renamed, so a failure keeps the old file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(report) == report.size() && file.commit()) return;
    file.cancelWriting();
    KELCommon::addEvent(EVENT_WARNING, tr("The report could not be written to \"%1\".").arg(path), false);
}

void TavrixGui::updateStationsTable() {
    // A running listing frees and refills the list: the table follows at its end.
    if (taskActive) return;
    stationModel->setStations(stationList.stations, stationList.count);
    if (settingsLoading) return;
    if (stationModel->rowCount() == 0) {
        QTimer::singleShot(0, noStationsLabel, &QWidget::show);
        QTimer::singleShot(0, manualStationCheck, &QWidget::hide);
        return;
    }
    QTimer::singleShot(0, noStationsLabel, &QWidget::hide);
    QTimer::singleShot(0, manualStationCheck, &QWidget::show);

    stationTable->clearSelection();
    bool selected = false;
    for (int row = 0; row < stationModel->rowCount(); ++row) {
        if (stationText(row) == selectedStation) {
            stationTable->selectRow(row);
            selected = true;
            break;
        }
    }
    if (!selected && stationTable->currentIndex().row() == -1) stationTable->selectRow(0);
    if (manualStationCheck->isChecked())
        stationModel->selectStation(stationTable->currentIndex().row(), false);
    stationTable->scrollTo(stationTable->currentIndex(), QAbstractItemView::EnsureVisible);
    for (int column = 0; column < stationModel->columnCount(); ++column)
        stationTable->setColumnHidden(column, !stationModel->isColumnVisible(column));
    stationTable->resizeColumnsToContents();
    stationTable->resizeRowsToContents();
}

void TavrixGui::stationSelectionChangedSlot() {
    const int row = stationTable->currentIndex().row();
    if (row < 0) return;
    selectedStation = stationText(row);
    stationModel->selectStation(row, sender() == stationTable->horizontalHeader());
}

void TavrixGui::baseStationMapClickedSlot(QString station) {
    if (!manualStationCheck->isChecked()) return;
    for (int row = 0; row < stationModel->rowCount(); ++row) {
        if (stationModel->data(stationModel->index(row, 0), StationModel::NameColumn).toString() == station) {
            stationTable->selectRow(row);
            stationModel->selectStation(row, false);
            return;
        }
    }
}
