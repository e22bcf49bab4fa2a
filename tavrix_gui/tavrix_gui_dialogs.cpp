// Main window of tavrix_gui: the report saved as PDF, the diagnostic report,
// the preferences dialog, the event viewer, and showing and closing the
// window.
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>
#include <QShowEvent>
#include <QTimer>
#include <memory>

#include "engine/runtime/trace.h"
#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_message_box.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/preferences_widget.h"
#include "outside/vtoqt_quillet/report_widget.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix/tavrix_station.h"
#include "tavrix_gui/tavrix_gui.h"

static dbg_module_t s_dbg = {"TavrixGuiDialogs", "TavrixGuiDialogs", -1};

namespace {

const char kConstellationProperty[] = "type";

}  // namespace

void TavrixGui::saveReportToPdfSlot() {
    dbg_ResolveModule(s_dbg);
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Report As..."), QDir::homePath(),
                                                      tr("PDF files (*.pdf)"));
    if (path.isEmpty()) return;

    // A file that is there but cannot be written keeps its old bytes: the
    // printer does not say so, the check before does.
    const QFileInfo before(path);
    bool failed = before.exists() && !before.isWritable();
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(path);
        printer.setCreator(PROGRAM_NAME);
        printer.setDocName(tr("%1 Report").arg(PROGRAM_NAME));
        outputLog->print(&printer);
        failed = failed || printer.printerState() == QPrinter::Error;
    }  // the printer's end finishes the file
    const QFileInfo after(path);
    failed = failed || !after.isFile() || after.size() == 0;
    if (failed)
        QMessageBox::warning(
            this, tr("PDF Error"),
            tr("The report could not be written to \"%1\".").arg(QDir::toNativeSeparators(path)),
            QMessageBox::Ok);
}

void TavrixGui::showReport() {
    dbg_ResolveModule(s_dbg);
    auto* report = new ReportWidget(tr("%1 Diagnostic Report").arg(PROGRAM_NAME), 0, QString(), nullptr,
                                    nullptr, nullptr, this, Qt::Window);
    report->setObjectName("reportWidget");
    report->exec();
    report->deleteLater();
}

void TavrixGui::setPreferences() {
    dbg_ResolveModule(s_dbg);
    auto* dialog = new PreferencesWidget(tr("Preferences"), this);
    dialog->setObjectName("preferencesDialog");
    dialog->addPage(tr("Preferences"), QIcon(":/pic/preferences.png"));

    const QString general = tr("General");
    dialog->addDefaultPref(PreferencesWidget::kPrefConfirmOnQuit, general);
    dialog->addGlobalPref(PreferencesWidget::kGlobalPrefColourScheme, general);

    const QString tavrix = tr("Tavrix");
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(new QLabel(tr("Constellations:")));
    QList<QCheckBox*> constellationBoxes;
    for (const ConstellationInfo& info : constellationTable) {
        auto* box = new QCheckBox(QString::fromLatin1(info.name));
        box->setProperty(kConstellationProperty, info.mask);
        box->setChecked((constellationMask & info.mask) > 0);
        rowLayout->addWidget(box);
        constellationBoxes << box;
    }
    rowLayout->addStretch();
    dialog->addWidget(row, tavrix);

    dialog->addCheckBox(tr("Automatically set the position to the one of the QBN input file"),
                        &copyPosFromFile, tavrix,
                        tr("If checked the position from the input QBN file is copied to the position input "
                           "whenever the input QBN changes."));
    dialog->addCheckBox(tr("Automatically set the interval to the one of the QBN input file"),
                        &copyIntervalFromFile, tavrix,
                        tr("If checked the interval from the input QBN file is copied to the interval input "
                           "whenever the input QBN changes."));
    dialog->addCheckBox(tr("Compute Doppler from carrier phase"), &computeDoppler, tavrix,
                        tr("If checked, the doppler is forced to be computed from the carrier phase."));
    dialog->addCheckBox(tr("Do not use the signals from the QBN input file for the station search algorithm"),
                        &noAutoSignals, tavrix,
                        tr("If checked, the search algorithm to find the best stations does not take the "
                           "signals found in the input QBN file into account."));
    dialog->addCheckBox(
        tr("Write log file"), &writeLogFile, tavrix,
        tr("If checked, a log file containing info about the process is created (<output_QBN>.log)."));
    dialog->addCheckBox(
        tr("Keep downloaded RINEX files"), &keepRinex, tavrix,
        tr("If checked the downloaded RINEX files are stored in the same folder as the output "
           "QBN file, else they are deleted."));
    dialog->addLineEdit(tr("Station Blacklist:"), &blackList, tavrix, 0, PreferencesWidget::kLineEditText,
                        QString(), tr("e.g.: provider1:station1a,station1b;provider2:station2a;station3"));
    dialog->addLineEdit(tr("Temp Folder:"), &tempDir, tavrix, 0, PreferencesWidget::kLineEditFolder,
                        QString(), tr("Leave empty to use the default temporary folder."));

    const QString proxy = tr("Proxy Settings");
    dialog->addDefaultPref(PreferencesWidget::kPrefProxy, proxy);
    dialog->addStretch(proxy);

    if (dialog->exec() == QDialog::Accepted) {
        int mask = 0;
        for (const QCheckBox* box : constellationBoxes)
            if (box->isChecked()) mask |= box->property(kConstellationProperty).toInt();
        constellationMask = mask;
        writeSettings();
        // The finder belongs to a running task: it gets the preferences after it.
        if (taskActive)
            engineSettingsDue = true;
        else
            applyEngineSettings();
        if (pageSelector->currentIndex() == stationPageIndex) startGetStationList(false);
    }
    dialog->deleteLater();
}

void TavrixGui::showEventWidget() {
    dbg_ResolveModule(s_dbg);
    if (globalEventWindow == nullptr) return;
    globalEventWindow->setWindowState((globalEventWindow->windowState() & ~Qt::WindowMinimized) |
                                      Qt::WindowActive);
    globalEventWindow->show();
    globalEventWindow->activateWindow();
}

void TavrixGui::showEvent(QShowEvent* event) {
    taskBarProgress->bindWindowsHandle(this);
    QMainWindow::showEvent(event);
}

void TavrixGui::closeEvent(QCloseEvent* event) {
    dbg_ResolveModule(s_dbg);
    if (confirmOnQuit) {
        const QMessageBox::StandardButton answer =
            KelMessageBox::question(this, tr("Exit %1").arg(PROGRAM_NAME),
                                    tr("Are you sure you'd like to exit %1?").arg(PROGRAM_NAME),
                                    &confirmOnQuit, QMessageBox::Yes, QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
    }
    try {
        settingsLoading = true;
        // Nothing of a task may reach the pages once they are torn down.
        if (progressTimer != nullptr) progressTimer->stop();
        disconnect(&runWatcher, nullptr, this, nullptr);
        // A running task ends before anything is torn down under it.
        if (runWatcher.isRunning()) {
            setCancelFlag(true);
            hide();
            runWatcher.waitForFinished();
        }
        writeSettings();
        KELCommon::unregisterApplication(nullptr);
        if (centralWidget() != nullptr) {
            centralWidget()->close();
            centralWidget()->deleteLater();
        }
        if (globalEventWindow != nullptr) {
            globalEventWindow->close();
            delete globalEventWindow;
            globalEventWindow = nullptr;
        }
        QCoreApplication::exit(0);
        event->accept();
    } catch (...) {
        qWarning("catched error when closing");
        QCoreApplication::exit(1);
        event->accept();
    }
}
