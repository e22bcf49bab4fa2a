// The settings window: construction and presets, the periodic check, saving
// into receiver.conf and the close sequence.
#include "quilletsettingsmanager/navkit_settings_manager.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSize>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "engine/runtime/sys_env.h"
#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/collapse_group_box.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"

namespace {

dbg_module_t g_record = {"navkitSettingsManager", "NavkitSettingsManager", -1};

const char kLogFileKey[] = "KEL_QUILLET_LOGFILE";
const char kAntInfoKey[] = "KEL_QUILLET_ANTINFO_FILE";
const char kAntInfoFileName[] = "quillet.antinfo";
constexpr int kCheckIntervalMs = 500;
const QSize kInitialSize(600, 400);  // the window's size on a first start, at least its minimum
const QColor kWarningColour(225, 106, 0, 255);

// The group title, translated once.
const QString& advancedSettingsTitle() {
    static const QString title = QObject::tr("Advanced Settings");
    return title;
}

// Text of a configuration value (UTF-8; null gives the empty text).
QString configValue(const char* name) { return QString::fromUtf8(QUILLET_getEnv(name)); }

bool samePath(const QString& a, const QString& b) { return QDir::cleanPath(a) == QDir::cleanPath(b); }

// A row of the grid, spanning both columns: the picture that leads a status
// line, the status label and a stretch.
void addStatusRow(QGridLayout* grid, int row, QLabel* status) {
    auto* line = new QHBoxLayout;
    auto* mark = new QLabel;
    mark->setPixmap(QPixmap(QStringLiteral(":/pic/listlastelement.png")));
    line->addWidget(mark);
    line->addWidget(status);
    line->addStretch();
    grid->addLayout(line, row, 0, 1, 2);
}

}  // namespace

NavkitSettingsManager::NavkitSettingsManager(bool advanced, QWidget* parent) : QMainWindow(parent) {
    dbg_ResolveModule(g_record);
    MemLeakTracer::allocateObject(QStringLiteral("NavkitSettingsManager"));
    checkClock_.start();

    setWindowTitle(PROGRAM_NAME);
    setWindowIcon(QIcon(QStringLiteral(":/pic/quilletsettingsmanager.svg")));
    storedLogFile = configValue(kLogFileKey);
    qputenv("KEL_LOGFILE", QByteArray());
    // The file the engine and the library read.
    configFile = QDir::toNativeSeparators(QString::fromStdString(Sys_receiverConfPath()));

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    {
        const QLabel label(central);
        errorPalette = warningPalette = okPalette = label.palette();
    }
    errorPalette.setBrush(QPalette::WindowText, QBrush(Qt::red));
    warningPalette.setBrush(QPalette::WindowText, QBrush(kWarningColour));

    advancedBox = new CollapseGroupBox(advancedSettingsTitle(), nullptr, true);
    advancedBox->setObjectName(QStringLiteral("advancedBox"));
    logFileChooser =
        new KelFileChooser(QStringLiteral(""), QStringLiteral("*.*"), QString(), QString(), nullptr);
    logFileChooser->setObjectName(QStringLiteral("logFileChooser"));
    logFileChooser->setAllowNotExistingFiles(true);
    antInfoChooser = new KelFileChooser(QStringLiteral(""), QString::fromLatin1(kAntInfoFileName), QString(),
                                        QString(), nullptr);
    antInfoChooser->setObjectName(QStringLiteral("antInfoChooser"));
    for (KelFileChooser* chooser : {logFileChooser, antInfoChooser})
        if (chooser->layout() != nullptr) chooser->layout()->setContentsMargins(0, 0, 0, 0);
    logFileStatus = new QLabel(tr("Checking..."));
    logFileStatus->setObjectName(QStringLiteral("logFileStatus"));
    antInfoStatus = new QLabel(tr("Checking..."));
    antInfoStatus->setObjectName(QStringLiteral("antInfoStatus"));

    auto* grid = new QGridLayout(advancedBox);
    grid->addWidget(new QLabel(tr("Log File:")), 0, 0);
    grid->addWidget(logFileChooser, 0, 1);
    addStatusRow(grid, 1, logFileStatus);
    grid->addWidget(new QLabel(tr("Antenna Info file:")), 2, 0);
    grid->addWidget(antInfoChooser, 2, 1);
    addStatusRow(grid, 3, antInfoStatus);
    advancedBox->expandAll(advanced, false);

    layout->addWidget(advancedBox);
    layout->addStretch();
    auto* information =
        new QLabel(tr("Configuration file: \"%1\".\nNote that changed settings are only applied "
                      "after restarting the application that uses them.")
                       .arg(configFile));
    information->setWordWrap(true);  // long paths do not widen the window
    layout->addWidget(information);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    applyButton = new QPushButton(tr("Apply"));
    applyButton->setObjectName(QStringLiteral("applyButton"));
    buttons->addWidget(applyButton);
    auto* exitButton = new QPushButton(tr("Exit"));
    exitButton->setObjectName(QStringLiteral("exitButton"));
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);
    setCentralWidget(central);

    checkTimer = new QTimer(this);
    checkTimer->setSingleShot(true);
    checkTimer->setTimerType(Qt::PreciseTimer);  // never before the 500 ms are up
    checkTimer->setInterval(kCheckIntervalMs);
    connect(applyButton, &QPushButton::clicked, this, [this] { saveChanges(); });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(checkTimer, &QTimer::timeout, this, &NavkitSettingsManager::startCheckSettings);
    connect(&checkWatcher, &QFutureWatcher<void>::finished, checkTimer, QOverload<>::of(&QTimer::start));
    checkTimer->start();
}

NavkitSettingsManager::~NavkitSettingsManager() {
    dbg_ResolveModule(g_record);
    MemLeakTracer::deallocateObject(QStringLiteral("NavkitSettingsManager"));
    // A check still running uses this window.
    checkWatcher.waitForFinished();
}

void NavkitSettingsManager::readSettings(bool installerMode) {
    dbg_ResolveModule(g_record);
    QByteArray storedGeometry;
    {
        QSettings settings(settingsGlobalFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Geometry"));
        storedGeometry = settings.value(QStringLiteral("geometry")).toByteArray();
        settings.endGroup();
        KELCommon::restoreWindowGeometry(this, storedGeometry, kInitialSize);
        settings.beginGroup(QStringLiteral("logfile"));
        logFileChooser->readSettings(&settings, QString(), QStringLiteral(""), true, QStringLiteral(""));
        settings.endGroup();
        settings.beginGroup(QStringLiteral("antinfo"));
        antInfoChooser->readSettings(&settings, QString(), QStringLiteral(""), true, QStringLiteral(""));
        settings.endGroup();
    }

    // The log file: an unset value and the two former defaults give the present default.
    QString logFile = storedLogFile;
    if (logFile.isEmpty() ||
        samePath(logFile,
                 QStringLiteral("%1/Vantoria/Navkit/debug.log").arg(configValue("ALLUSERSPROFILE"))) ||
        samePath(logFile, QStringLiteral("%1/.Vantoria/Navkit/debug.log").arg(configValue("APPDATA"))))
        logFile = QStringLiteral("%1/Documents/%2").arg(configValue("PUBLIC"), QStringLiteral("quillet.log"));
    logFileChooser->setFile(logFile);

    // The antenna file: the default beside the program replaces a missing configured file.
    QString antInfoFile = configValue(kAntInfoKey);
    const QString defaultAntInfoFile =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../libdata/") +
                  QString::fromLatin1(kAntInfoFileName))
            .absoluteFilePath();
    if (QFileInfo::exists(defaultAntInfoFile)) {
        if (!antInfoFile.isEmpty() && QFileInfo::exists(antInfoFile) && !installerMode) {
            antInfoChooser->setFile(defaultAntInfoFile);
            antInfoChooser->setFile(antInfoFile);
        } else {
            antInfoFile = defaultAntInfoFile;
            antInfoChooser->setFile(antInfoFile);
        }
    } else {
        antInfoChooser->setFile(antInfoFile);
    }

    startCheckSettings();
    if (!QFileInfo::exists(configFile)) saveChanges(false, true);
    // Once more for the rows as they are now, inside the screen.
    KELCommon::applyWindowGeometry(this, storedGeometry, kInitialSize);
}

void NavkitSettingsManager::writeSettings() {
    dbg_ResolveModule(g_record);
    QSettings settings(settingsGlobalFile, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Geometry"));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.endGroup();
    settings.beginGroup(QStringLiteral("logfile"));
    logFileChooser->writeSettings(&settings, QString(), QStringLiteral(""), true);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("antinfo"));
    antInfoChooser->writeSettings(&settings, QString(), QStringLiteral(""), true);
    settings.endGroup();
}

QVector<NavkitSettingsManager::CheckSpan> NavkitSettingsManager::checkSpansForTests() const {
    const QMutexLocker lock(&checkSpansMutex_);
    return checkSpans_;
}

bool NavkitSettingsManager::saveChanges(bool dryRun, bool forceUpdate) {
    dbg_ResolveModule(g_record);
    bool differs = false;
    const QString logFile = logFileChooser->getFile(true);
    if (!samePath(logFile, storedLogFile) || forceUpdate) {
        differs = true;
        // A failed write leaves the row changed.
        if (!dryRun && writeConfigValue(QString::fromLatin1(kLogFileKey), logFile)) storedLogFile = logFile;
    }
    const QString antInfoFile = antInfoChooser->getFile(true);
    if (!isUnchanged(antInfoFile, kAntInfoKey) || forceUpdate) {
        differs = true;
        if (!dryRun) writeConfigValue(QString::fromLatin1(kAntInfoKey), antInfoFile);
    }
    QUILLET_resetInitialized();
    startCheckSettings();
    return differs;
}

void NavkitSettingsManager::startCheckSettings() {
    dbg_ResolveModule(g_record);
    if (checkWatcher.isRunning()) return;
    checkLogPath_ = logFileChooser->getFile(true);
    checkAntInfoPath_ = antInfoChooser->getFile(true);
    checkStoredLogFile_ = storedLogFile;
    checkStartMs_ = checkClock_.elapsed();
    checkWatcher.setFuture(QtConcurrent::run(this, &NavkitSettingsManager::checkSettings));
}

void NavkitSettingsManager::checkSettings() {
    dbg_ResolveModule(g_record);
    if (const int delayMs = checkDelayMs_.load(); delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(delayMs));

    RowOutcome logRow;
    const QString& logFile = checkLogPath_;
    if (logFile.isEmpty())
        logRow = {tr("No Log file set."), Look::Warning, false, true};
    else if (!QFileInfo(logFile).absoluteDir().exists())
        logRow = {tr("The selected folder does not exist."), Look::Error, false, true};
    else if (!samePath(logFile, checkStoredLogFile_))
        logRow = {tr("OK, but apply to save changes."), Look::Warning, true, true};
    else
        logRow = {tr("OK (Please make sure that all users have write access to the file)."), Look::Ok, false,
                  false};

    RowOutcome antInfoRow;
    const QString& antInfoFile = checkAntInfoPath_;
    if (antInfoFile.isEmpty())
        antInfoRow = {tr("No Antenna Info file set."), Look::Error, false, true};
    else if (!QFileInfo(antInfoFile).isFile())  // a folder is no antenna-information file
        antInfoRow = {tr("The selected file does not exist."), Look::Error, false, true};
    else if (!isUnchanged(antInfoFile, kAntInfoKey))
        antInfoRow = {tr("OK, but apply to save changes."), Look::Warning, true, true};
    else
        antInfoRow = {tr("OK (Please make sure that all users have read access to the file)."), Look::Ok,
                      false, false};

    QMetaObject::invokeMethod(
        this, [this, logRow, antInfoRow] { showCheckOutcome(logRow, antInfoRow); }, Qt::QueuedConnection);
    const QMutexLocker lock(&checkSpansMutex_);
    checkSpans_.append({checkStartMs_, checkClock_.elapsed()});
}

void NavkitSettingsManager::showCheckOutcome(const RowOutcome& logRow, const RowOutcome& antInfoRow) {
    dbg_ResolveModule(g_record);
    logFileStatus->setText(logRow.text);
    logFileStatus->setPalette(paletteOf(logRow.look));
    antInfoStatus->setText(antInfoRow.text);
    antInfoStatus->setPalette(paletteOf(antInfoRow.look));
    if (logRow.changed || antInfoRow.changed)
        advancedBox->setTitle(tr("%1: [Changed]").arg(advancedSettingsTitle()));
    else
        advancedBox->setTitle(advancedSettingsTitle());
    // The group only ever opens.
    if (logRow.attention || antInfoRow.attention) advancedBox->expandAll(true, false);
}

const QPalette& NavkitSettingsManager::paletteOf(Look look) const {
    dbg_ResolveModule(g_record);
    switch (look) {
        case Look::Error:
            return errorPalette;
        case Look::Warning:
            return warningPalette;
        case Look::Ok:
            break;
    }
    return okPalette;
}

bool NavkitSettingsManager::isUnchanged(const QString& path, const char* key) {
    dbg_ResolveModule(g_record);
    return samePath(path, configValue(key));
}

bool NavkitSettingsManager::writeConfigValue(const QString& key, const QString& value) {
    dbg_ResolveModule(g_record);
    QSettings settings(configFile, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");  // letters beyond ASCII as UTF-8 bytes, not \x escapes
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    qCritical("%s could not be written to %s", qUtf8Printable(key), qUtf8Printable(configFile));
    return false;
}

void NavkitSettingsManager::closeEvent(QCloseEvent* event) {
    dbg_ResolveModule(g_record);
    checkTimer->stop();
    if (saveChanges(true, false)) {
        QMessageBox question(QMessageBox::Question, tr("Exit %1").arg(PROGRAM_NAME),
                             tr("Do you want to save the changes before closing %1?").arg(PROGRAM_NAME),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        question.setDefaultButton(QMessageBox::Yes);
        const int answer = question.exec();
        if (answer == QMessageBox::Cancel) {
            // The check started by the dry run restarts the timer when it ends.
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes) saveChanges(false, false);
    }
    if (checkWatcher.isRunning()) {
        hide();
        checkWatcher.waitForFinished();
    }
    writeSettings();
    event->accept();
}
