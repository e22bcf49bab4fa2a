// Settings of the geotagging window (quilletgui.conf), the preferences
// dialog with the CSV columns, the diagnostic report and the event viewer.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSettings>

#include "engine/runtime/trace.h"
#include "outside/comms_quillet/proxy_config.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/check_update.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/multi_file_selector.h"
#include "outside/vtoqt_quillet/preferences_widget.h"
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"
#include "outside/vtoqt_quillet/report_widget.h"
#include "outside/vtoqt_quillet/select_and_order_widget.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "quillet/quillet_gui.h"

extern dbg_module_t g_quilletGuiRecord;

namespace {

constexpr double kUnknownValue = -2e10;  // a coordinate not known
const QSize kInitialSize(600, 400);      // the window's size on a first start, widened to what the form asks

QStringList fromUtf8List(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list.append(QString::fromUtf8(name.c_str()));
    return list;
}

// Selects the stored text when the combo box holds it.
void restoreComboText(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

QStringList QuilletGui::defaultCsvColumns() { return fromUtf8List(Kel::Quillet::getDefaultCsvColumnNames()); }

QStringList QuilletGui::possibleCsvColumns() {
    return fromUtf8List(Kel::Quillet::getPossibleCsvColumnNames());
}

void QuilletGui::readSettings() {
    dbg_ResolveModule(g_quilletGuiRecord);
    QByteArray storedGeometry;
    {
        QSettings settings(settingsGlobalFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Geometry"));
        storedGeometry = settings.value(QStringLiteral("geometry")).toByteArray();
        settings.endGroup();
        KELCommon::restoreWindowGeometry(this, storedGeometry, kInitialSize);

        settings.beginGroup(QStringLiteral("inputQbn"));
        roverFileChooser->readSettings(&settings, QString(), QString(), true, QString());
        cropCheckBox->setChecked(settings.value(QStringLiteral("cropping"), false).toBool());
        const QDateTime begin = settings.value(QStringLiteral("begin")).toDateTime();
        const QDateTime end = settings.value(QStringLiteral("end")).toDateTime();
        cropInterval->setBeginEnd(begin, end);
        cropInterval->setLimits(begin.addSecs(-1), end.addMSecs(1));
        settings.endGroup();

        settings.beginGroup(QStringLiteral("pictureDir"));
        picturesDirChooser->readSettings(&settings, QString(), QString(), true, QString());
        settings.endGroup();
        settings.beginGroup(QStringLiteral("outputDir"));
        outputDirChooser->readSettings(&settings, QString(), QString(), true, QString());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("Reference"));
        referenceGroupBox->setChecked(settings.value(QStringLiteral("useReference"), false).toBool());
        refQbnRadio->setChecked(settings.value(QStringLiteral("useReferenceQBN"), true).toBool());
        refRinexRadio->setChecked(settings.value(QStringLiteral("useReferenceRinex"), true).toBool());
        refAutoRadio->setChecked(settings.value(QStringLiteral("useReferenceAuto"), true).toBool());
        refQbnChooser->readSettings(&settings, QString(), QStringLiteral("refQbn"), true, QString());
        refRinexSelector->readSettings(&settings, QStringLiteral("refRinex"));
        lastRinexFolder = settings.value(QStringLiteral("lastRinexFolder"), QDir::homePath()).toString();
        refPositionInput->setCoord(
            new GeodPoint(settings.value(QStringLiteral("refX"), kUnknownValue).toDouble(),
                          settings.value(QStringLiteral("refY"), kUnknownValue).toDouble(),
                          settings.value(QStringLiteral("refZ"), kUnknownValue).toDouble(), nullptr,
                          GeodPoint::kFrameXyz, GeodPoint::kEllipsoidWgs84, true));
        refPositionCheckBox->setChecked(settings.value(QStringLiteral("refPosavailable"), false).toBool());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("Preferences"));
        ProxyConfig::getInstance().readProxySettings(&settings);
        confirmOnQuit = settings.value(QStringLiteral("confirmOnQuit"), QStringLiteral("true")).toBool();
        settings.endGroup();

        settings.beginGroup(QStringLiteral("antenna"));
        roverOffsetCheckBox->setChecked(settings.value(QStringLiteral("upEnabled"), false).toBool());
        roverUpSpin->setValue(settings.value(QStringLiteral("up"), 0.0).toDouble());
        roverTypeCheckBox->setChecked(settings.value(QStringLiteral("typeEnabled"), false).toBool());
        restoreComboText(roverAntennaCombo, settings.value(QStringLiteral("type")).toString());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("Ref antenna"));
        refOffsetCheckBox->setChecked(settings.value(QStringLiteral("offsetEnabled"), false).toBool());
        refEastSpin->setValue(settings.value(QStringLiteral("east"), 0.0).toDouble());
        refNorthSpin->setValue(settings.value(QStringLiteral("north"), 0.0).toDouble());
        refUpSpin->setValue(settings.value(QStringLiteral("up"), 0.0).toDouble());
        refTypeCheckBox->setChecked(settings.value(QStringLiteral("typeEnabled"), false).toBool());
        restoreComboText(refAntennaCombo, settings.value(QStringLiteral("type")).toString());
        settings.endGroup();

        csvOnlyCheckBox->setChecked(settings.value(QStringLiteral("csvOnly/csvOnly"), false).toBool());
        noOverwriteCheckBox->setChecked(
            settings.value(QStringLiteral("noOverWrite/noOverWrite"), false).toBool());
        noPostProcessCheckBox->setChecked(
            settings.value(QStringLiteral("noPostProcessing/noPostProcessing"), false).toBool());

        settings.beginGroup(QStringLiteral("CsvColumns"));
        const QStringList selected = settings.value(SelectAndOrderWidget::SelectedItemsKey).toStringList();
        const bool equal = settings.value(SelectAndOrderWidget::EqualToDefaultKey, true).toBool();
        settings.endGroup();
        setCsvColumns(selected, equal);
    }
    checkSettings();
    KELCommon::readTrevoltGlobalSetting(0x0FFFFFFF);
    if (updateCheck == nullptr)
        updateCheck = new CheckUpdate(TrevoltRebranding::getUpdatesAtomUrl(), this, this, 86399, false);
    // The restored radios showed and hid rows: place the window again for
    // the rows shown now (on a first start, the size they ask for, up to the
    // screen); only rows that appear later grow it.
    KELCommon::applyWindowGeometry(this, storedGeometry, kInitialSize);
}

void QuilletGui::writeSettings() {
    dbg_ResolveModule(g_quilletGuiRecord);
    {
        QSettings settings(settingsGlobalFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Geometry"));
        settings.setValue(QStringLiteral("geometry"), saveGeometry());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("inputQbn"));
        roverFileChooser->writeSettings(&settings, QString(), QString(), true);
        settings.setValue(QStringLiteral("cropping"), cropCheckBox->isChecked());
        settings.setValue(QStringLiteral("begin"), cropInterval->getBegin());
        settings.setValue(QStringLiteral("end"), cropInterval->getEnd());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("pictureDir"));
        picturesDirChooser->writeSettings(&settings, QString(), QString(), true);
        settings.endGroup();
        settings.beginGroup(QStringLiteral("outputDir"));
        outputDirChooser->writeSettings(&settings, QString(), QString(), true);
        settings.endGroup();

        settings.beginGroup(QStringLiteral("Reference"));
        settings.setValue(QStringLiteral("useReference"), referenceGroupBox->isChecked());
        settings.setValue(QStringLiteral("useReferenceQBN"), refQbnRadio->isChecked());
        settings.setValue(QStringLiteral("useReferenceRinex"), refRinexRadio->isChecked());
        settings.setValue(QStringLiteral("useReferenceAuto"), refAutoRadio->isChecked());
        refQbnChooser->writeSettings(&settings, QString(), QStringLiteral("refQbn"), true);
        refRinexSelector->writeSettings(&settings, QStringLiteral("refRinex"));
        settings.setValue(QStringLiteral("lastRinexFolder"), lastRinexFolder);
        const KELTriplet xyz = refPositionInput->getCoord()->getCoord(GeodPoint::kFrameXyz);
        settings.setValue(QStringLiteral("refX"), xyz[0]);
        settings.setValue(QStringLiteral("refY"), xyz[1]);
        settings.setValue(QStringLiteral("refZ"), xyz[2]);
        settings.setValue(QStringLiteral("refPosavailable"), refPositionCheckBox->isChecked());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("Preferences"));
        ProxyConfig::getInstance().writeProxySettings(&settings);
        settings.setValue(QStringLiteral("confirmOnQuit"), confirmOnQuit);
        settings.endGroup();

        settings.beginGroup(QStringLiteral("antenna"));
        settings.setValue(QStringLiteral("upEnabled"), roverOffsetCheckBox->isChecked());
        settings.setValue(QStringLiteral("up"), roverUpSpin->value());
        settings.setValue(QStringLiteral("typeEnabled"), roverTypeCheckBox->isChecked());
        settings.setValue(QStringLiteral("type"), roverAntennaCombo->currentText());
        settings.endGroup();

        settings.beginGroup(QStringLiteral("Ref antenna"));
        settings.setValue(QStringLiteral("offsetEnabled"), refOffsetCheckBox->isChecked());
        settings.setValue(QStringLiteral("east"), refEastSpin->value());
        settings.setValue(QStringLiteral("north"), refNorthSpin->value());
        settings.setValue(QStringLiteral("up"), refUpSpin->value());
        settings.setValue(QStringLiteral("typeEnabled"), refTypeCheckBox->isChecked());
        settings.setValue(QStringLiteral("type"), refAntennaCombo->currentText());
        settings.endGroup();

        settings.setValue(QStringLiteral("csvOnly/csvOnly"), csvOnlyCheckBox->isChecked());
        settings.setValue(QStringLiteral("noOverWrite/noOverWrite"), noOverwriteCheckBox->isChecked());
        settings.setValue(QStringLiteral("noPostProcessing/noPostProcessing"),
                          noPostProcessCheckBox->isChecked());
    }
    if (globalEventWindow != nullptr) globalEventWindow->writeSettings(settingsGlobalFile);
}

void QuilletGui::setCsvColumns(const QStringList& selected, bool equalToDefaults) {
    dbg_ResolveModule(g_quilletGuiRecord);
    csvColumns.clear();
    if (equalToDefaults) return;
    const QStringList possible = possibleCsvColumns();
    QStringList unsupported;
    for (const QString& column : selected) {
        if (possible.contains(column, Qt::CaseSensitive))
            csvColumns.append(column);
        else
            unsupported.append(column);
    }
    if (!unsupported.isEmpty())
        QMessageBox::warning(
            this, tr("Settings error"),
            tr("Please check the \"CSV column\" settings under \"File | Preferences\" since the "
               "selected columns contain the column(s):\n- %1\nwhich are no longer supported.")
                .arg(unsupported.join(QStringLiteral("\n- "))),
            QMessageBox::Ok);
}

void QuilletGui::setPreferences() {
    dbg_ResolveModule(g_quilletGuiRecord);
    auto* dialog = new PreferencesWidget(tr("Preferences"), this);
    dialog->setObjectName(QStringLiteral("preferencesDialog"));
    dialog->addPage(tr("Preferences"), QIcon(QStringLiteral(":/pic/preferences.png")));
    const QString general = tr("General");
    dialog->addDefaultPref(PreferencesWidget::kPrefConfirmOnQuit, general);
    dialog->addGlobalPref(PreferencesWidget::kGlobalPrefColourScheme, general);
    const QString proxy = tr("Proxy Settings");
    dialog->addDefaultPref(PreferencesWidget::kPrefProxy, proxy);
    dialog->addStretch(proxy);
    auto* columns = new SelectAndOrderWidget(possibleCsvColumns(), defaultCsvColumns(), nullptr);
    columns->setObjectName(QStringLiteral("csvColumnsSelector"));
    columns->readSettings(settingsGlobalFile, QStringLiteral("CsvColumns"));
    dialog->addWidget(columns, tr("CSV Columns"));
    if (dialog->exec() == QDialog::Accepted) {
        columns->writeSettings(settingsGlobalFile, QStringLiteral("CsvColumns"));
        writeSettings();
        setCsvColumns(columns->getSelectedItems(), columns->getEqualToDefaultItems());
    }
    dialog->deleteLater();
}

void QuilletGui::showReport() {
    dbg_ResolveModule(g_quilletGuiRecord);
    auto* report = new ReportWidget(tr("%1 Diagnostic Report").arg(PROGRAM_NAME), 0, QString(), nullptr,
                                    nullptr, nullptr, this, Qt::Window);
    report->exec();
    report->deleteLater();
}

void QuilletGui::showEventWidget() {
    dbg_ResolveModule(g_quilletGuiRecord);
    if (globalEventWindow == nullptr) return;
    globalEventWindow->setWindowState((globalEventWindow->windowState() & ~Qt::WindowMinimized) |
                                      Qt::WindowActive);
    globalEventWindow->show();
    globalEventWindow->activateWindow();
}
