// Main window of tavrix_gui: the input checks that keep the station finder in
// step with the pages, the preferences handed to the engine, and the settings
// file.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <vector>

#include "engine/runtime/gnss_constants.h"
#include "engine/sdk/kelsdk.h"
#include "outside/comms_quillet/proxy_config.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/vtoqt_quillet/check_update.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/interval_widget.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix_gui/tavrix_gui.h"

namespace {

const char kRedFrame[] = "QComboBox { border: 1px solid red; } QFrame { border: 1px solid red; }";

// Groups and keys of the settings file.
const char kGeometryGroup[] = "Geometry";
const char kParametersGroup[] = "parameters";
const char kPreferencesGroup[] = "Preferences";
const char kInputPrefix[] = "input_";
const char kOutputPrefix[] = "output_";

constexpr double kDefaultPosX = kWgs84A;  // m, on the equator at 0 degrees longitude
constexpr int kDefaultRadiusKm = 100;
constexpr int kAllConstellations = 0xFFFF;
constexpr double kDefaultIntervalSeconds = 3600.0;
constexpr int kAllTrevoltSettings = 0x0FFFFFFF;
constexpr int kUpdateCheckSeconds = 86399;
const QSize kInitialSize(600, 550);

}  // namespace

bool TavrixGui::checkSettings(bool useQbnInputFile, bool forCsvFile) {
    if (settingsLoading) {
        startCancelButton->setEnabled(true);
        return true;
    }
    // The finder belongs to the running task: the check runs after it.
    if (taskActive) {
        checkDue = true;
        return lastCheckResult;
    }
    bool ok = true;
    bool engineOk = true;
    auto accepted = [&](kel_error_t err) {
        const bool failed = reportEngineError(err);
        engineOk = engineOk && !failed;
        return !failed;
    };

    progressBar->reset();

    const QString inputPath = inputFileChooser->getFile(true);
    const bool inputExists = !inputPath.isEmpty() && QFile::exists(inputPath);
    inputFileChooser->setStyleSheet(inputPath.isEmpty() || inputExists ? QString() : kRedFrame);

    const QString outputPath = outputFileChooser->getFile(true);
    const QString outputFolder =
        outputPath.isEmpty() ? QString() : QFileInfo(outputPath).absoluteDir().path();
    bool outputFolderFailed = false;
    if (outputPath.isEmpty()) {
        ok = false;
        outputFileChooser->setStyleSheet(kRedFrame);
    } else if (!KELCommon::checkDirWritable(outputFolder)) {
        ok = false;
        outputFolderFailed = true;
        outputFileChooser->setStyleSheet(kRedFrame);
        // Once per folder: a check without this failure shows it again.
        if (outputFolder != unwritableFolder) {
            unwritableFolder = outputFolder;
            QMessageBox::warning(this, tr("Output File Error"), tr("The output folder is not writable."),
                                 QMessageBox::Ok);
        }
    } else {
        outputFileChooser->setStyleSheet(QString());
    }
    if (!outputFolderFailed) unwritableFolder.clear();

    const QByteArray keepFolder = keepRinex && !outputPath.isEmpty() ? QFile::encodeName(outputFolder) : "";
    ok = accepted(KELTavrix_setKeepDirectory(finderHandle, keepFolder.constData())) && ok;

    const bool useInput = useQbnInputFile && inputExists;
    const QByteArray finderInput = useInput ? QFile::encodeName(inputPath) : "";
    ok = accepted(KELTavrix_setInputFile(finderHandle, finderInput.constData())) && ok;

    // With an input file the finder reads position and interval from it.
    if (!useInput) {
        const KELTriplet xyz = positionInput->getCoord()->getCoord(GeodPoint::kFrameXyz);
        const bool positionOk = accepted(KELTavrix_setPositionXyz(finderHandle, xyz[0], xyz[1], xyz[2]));
        const bool startOk =
            accepted(KELTavrix_setStartTime(finderHandle, intervalInput->getIntervalStart()));
        const bool endOk = accepted(KELTavrix_setEndTime(finderHandle, intervalInput->getIntervalEnd()));
        ok = ok && positionOk && startOk && endOk;
    }

    ok = accepted(KELTavrix_setRadius(finderHandle, radiusSpin->value())) && ok;

    bool manualOk = true;
    const int row = stationTable->currentIndex().row();
    if (!forCsvFile && manualStationCheck->isChecked() && row != -1) {
        const QString text = stationText(row);
        QByteArray provider = text.section(':', 0, 0).toUtf8();
        QByteArray name = text.section(':', 1, 1).toUtf8();
        tavrix_station_t station{};
        station.name = name.data();
        station.provider = provider.data();
        manualOk = accepted(KELTavrix_setManualStation(finderHandle, &station));
    } else {
        manualOk = accepted(KELTavrix_setManualStation(finderHandle, nullptr));
    }

    const bool positionValid = positionInput->checkCartCoordGlobal();
    const bool intervalValid = intervalInput->getValidInterval();
    const bool result = positionValid && ok && manualOk && intervalValid;

    pageSelector->setPageError(filesPageIndex, !inputFileChooser->styleSheet().isEmpty() ||
                                                   !outputFileChooser->styleSheet().isEmpty());
    pageSelector->setPageError(locationPageIndex, !positionValid);
    pageSelector->setPageError(timePageIndex, !intervalValid);

    startCancelButton->setEnabled(result);
    lastCheckResult = result;
    if (engineOk) shownErrors.clear();
    return result;
}

void TavrixGui::readInputAndCheckSettingsSlot() {
    checkSettings(true, false);
    startGetStationList(true);
}

void TavrixGui::readSettings() {
    settingsLoading = true;
    QSettings settings(settingsGlobalFile, QSettings::IniFormat);

    settings.beginGroup(kGeometryGroup);
    const QByteArray storedGeometry = settings.value("geometry").toByteArray();
    settings.endGroup();
    KELCommon::restoreWindowGeometry(this, storedGeometry, kInitialSize);

    settings.beginGroup(kParametersGroup);
    inputFileChooser->readSettings(&settings, QString(), kInputPrefix, true, QString());
    outputFileChooser->readSettings(&settings, QString(), kOutputPrefix, true, QString());
    positionInput->setCoord(new GeodPoint(settings.value("posX", kDefaultPosX).toDouble(),
                                          settings.value("posY", 0.0).toDouble(),
                                          settings.value("posZ", 0.0).toDouble(), nullptr,
                                          GeodPoint::kFrameXyz, GeodPoint::kEllipsoidWgs84, true));
    locationChangedSlot();
    // Yesterday's full hour of the local clock, one hour long.
    QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    yesterday = yesterday.addSecs(-(yesterday.time().minute() * 60 + yesterday.time().second()));
    const double defaultStart = toGpsSeconds(yesterday);
    intervalInput->setInterval(settings.value("startEpoch", defaultStart).toDouble(),
                               settings.value("endEpoch", defaultStart + kDefaultIntervalSeconds).toDouble());
    manualStationCheck->setChecked(settings.value("manualMode", false).toBool());
    selectedStation = settings.value("manualStation", QString()).toString();
    radiusSpin->setValue(settings.value("searchRadius", kDefaultRadiusKm).toInt());
    settings.endGroup();

    settings.beginGroup(kPreferencesGroup);
    ProxyConfig::getInstance().readProxySettings(&settings);
    confirmOnQuit = settings.value("confirmOnQuit", "true").toBool();
    tempDir = settings.value("tempDir", QString()).toString();
    writeLogFile = settings.value("writeLogFile", true).toBool();
    blackList = settings.value("blackList", QString()).toString();
    constellationMask = settings.value("constellations", kAllConstellations).toInt();
    computeDoppler = settings.value("computeDoppler", false).toBool();
    noAutoSignals = settings.value("noAutoSignals", false).toBool();
    keepRinex = settings.value("keepRinex", false).toBool();
    copyPosFromFile = settings.value("copyPosFromFile", true).toBool();
    copyIntervalFromFile = settings.value("copyIntervalFromFile", true).toBool();
    settings.endGroup();

    applyEngineSettings();
    settingsLoading = false;

    KELCommon::readTrevoltGlobalSetting(kAllTrevoltSettings);
    if (updateCheck == nullptr)
        updateCheck =
            new CheckUpdate(TrevoltRebranding::getUpdatesAtomUrl(), this, this, kUpdateCheckSeconds, false);
    checkSettings(false, false);
    const QString inputPath = inputFileChooser->getFile(true);
    startGetStationList(!inputPath.isEmpty() && QFile::exists(inputPath));
    // Once more for the pages as they are now, inside the screen.
    KELCommon::applyWindowGeometry(this, storedGeometry, kInitialSize);
}

void TavrixGui::writeSettings() {
    QSettings settings(settingsGlobalFile, QSettings::IniFormat);

    settings.beginGroup(kGeometryGroup);
    settings.setValue("geometry", saveGeometry());
    settings.endGroup();

    settings.beginGroup(kParametersGroup);
    inputFileChooser->writeSettings(&settings, QString(), kInputPrefix, true);
    outputFileChooser->writeSettings(&settings, QString(), kOutputPrefix, true);
    const KELTriplet xyz = positionInput->getCoord()->getCoord(GeodPoint::kFrameXyz);
    settings.setValue("posX", xyz[0]);
    settings.setValue("posY", xyz[1]);
    settings.setValue("posZ", xyz[2]);
    settings.setValue("startEpoch", intervalInput->getIntervalStart());
    settings.setValue("endEpoch", intervalInput->getIntervalEnd());
    settings.setValue("searchRadius", radiusSpin->value());
    settings.setValue("manualMode", manualStationCheck->isChecked());
    settings.setValue("manualStation", selectedStation);
    settings.endGroup();

    settings.beginGroup(kPreferencesGroup);
    ProxyConfig::getInstance().writeProxySettings(&settings);
    settings.setValue("confirmOnQuit", confirmOnQuit);
    settings.setValue("tempDir", tempDir);
    settings.setValue("writeLogFile", writeLogFile);
    settings.setValue("blackList", blackList);
    settings.setValue("constellations", constellationMask);
    settings.setValue("computeDoppler", computeDoppler);
    settings.setValue("noAutoSignals", noAutoSignals);
    settings.setValue("keepRinex", keepRinex);
    settings.setValue("copyPosFromFile", copyPosFromFile);
    settings.setValue("copyIntervalFromFile", copyIntervalFromFile);
    settings.endGroup();

    settings.sync();
    if (globalEventWindow != nullptr) globalEventWindow->writeSettings(settingsGlobalFile);
}

void TavrixGui::applyEngineSettings() {
    bool engineOk = true;
    auto accepted = [&](kel_error_t err) {
        const bool failed = reportEngineError(err);
        engineOk = engineOk && !failed;
    };

    const ProxyConfig& config = ProxyConfig::getInstance();
    QByteArray proxy;
    std::vector<QByteArray> hosts;
    if (config.getApplicationProxyConfig() == ProxyConfig::kManualProxy) {
        proxy = (config.getApplicationProxyHost() + ":" + QString::number(config.getApplicationProxyPort()))
                    .toUtf8();
        for (const QString& host : config.getApplicationNoProxyFor()) hosts.push_back(host.toUtf8());
    }
    std::vector<const char*> hostTexts;
    for (const QByteArray& host : hosts) hostTexts.push_back(host.constData());
    accepted(KELTavrix_setProxy(finderHandle, proxy.constData()));
    accepted(
        KELTavrix_setNoProxy(finderHandle, hostTexts.data(), static_cast<std::int32_t>(hostTexts.size())));
    accepted(KELSDK_setTempDir(sdkHandle, QFile::encodeName(tempDir).constData()));
    engineOk = applyBlacklist() && engineOk;
    accepted(KELTavrix_setConstellations(finderHandle, constellationMask));
    accepted(KELTavrix_setComputeDoppler(finderHandle, computeDoppler ? 1 : 0));
    accepted(KELTavrix_setAutoSignals(finderHandle, noAutoSignals ? 0 : 1));
    if (engineOk) shownErrors.clear();
}

bool TavrixGui::applyBlacklist() {
    // Entries "provider:station,station" or "station,station", split by ";".
    std::vector<QByteArray> providers, stations;
    for (const QString& entry : blackList.split(';', Qt::SkipEmptyParts)) {
        const QStringList pieces = entry.split(':');
        const QByteArray provider = pieces.size() >= 2 ? pieces[0].toUtf8() : QByteArray("");
        for (const QString& station : pieces[pieces.size() >= 2 ? 1 : 0].split(',')) {
            providers.push_back(provider);
            stations.push_back(station.toUtf8());
        }
    }
    std::vector<tavrix_station_id_t> pairs;
    for (std::size_t i = 0; i < providers.size(); ++i)
        pairs.push_back({providers[i].constData(), stations[i].constData()});
    return !reportEngineError(
        KELTavrix_setBlacklist(finderHandle, pairs.data(), static_cast<std::int32_t>(pairs.size())));
}
