// Diagnostic report window.
#include "outside/vtoqt_quillet/report_widget.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QVBoxLayout>

#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/kel_common.h"

namespace {

// Configuration variables shown: the geotagging library's files, then the
// engine's trace set-up.
const char* const kConfigurationNames[] = {
    "KEL_QUILLET_LOGFILE", "KEL_QUILLET_ANTINFO_FILE", "KEL_LOGFILE",   "KEL_TRACELEVEL", "KEL_TRACEINFO",
    "KEL_MODULES",         "KEL_SUBMODULES",           "KEL_STARTTIME", "KEL_STOPTIME",
};

// Collects the lines in a list and joins them at the end. As a free function it has no tr() of its
// own and borrows the one of ReportWidget.
QString buildReport(const QString& text) {
    QStringList lines;
    lines << QStringLiteral("%1 %2 %3").arg(PROGRAM_NAME, VERSIONSTRING, TAGSTRING);
    // qVersion() is the library loaded at run time, QT_VERSION_STR the one compiled against; the
    // two can differ.
    lines << ReportWidget::tr("Qt: %1 (built with %2)")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    lines << ReportWidget::tr("Operating system: %1, kernel %2 %3, %4")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                      QSysInfo::currentCpuArchitecture());
    lines << ReportWidget::tr("Settings folder: %1").arg(settingsPath);
    lines << ReportWidget::tr("Settings file: %1").arg(settingsGlobalFile);
    lines << ReportWidget::tr("Event log: %1").arg(eventLogFile);
    lines << QString() << ReportWidget::tr("Configuration:");
    for (const char* name : kConfigurationNames) {
        const char* value = QUILLET_getEnv(name);
        // Both arguments go into one arg() call, so a "%1" inside a value is not replaced. A null
        // result prints "(not set)", while an empty value leaves nothing after the equals sign.
        lines << QStringLiteral("  %1=%2").arg(
            QString::fromLatin1(name), value ? QString::fromUtf8(value) : ReportWidget::tr("(not set)"));
    }
    if (!text.isEmpty()) lines << QString() << text;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The unnamed parameters are ignored. The report is built once here, so later changes to the
// settings do not show in an open window.
ReportWidget::ReportWidget(const QString& title, int /*receiverDataKind*/, const QString& text,
                           const void* /*snmpParser*/, const void* /*messageParser*/,
                           const void* /*receiverSetup*/, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), view_(new QPlainTextEdit(this)) {
    setWindowTitle(title);
    view_->setReadOnly(true);
    // Comes after setReadOnly(), which sets interaction flags itself and would replace these.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setPlainText(buildReport(text));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so rejected is the signal it raises.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addWidget(buttons);
    resize(640, 420);
}

QString ReportWidget::reportText() const { return view_->toPlainText(); }
