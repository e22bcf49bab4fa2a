// Program identity, paths, application registration and folder checks.
#include "outside/vtoqt_quillet/kel_common.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryFile>
#include <QWidget>

#include "outside/vtoqt_quillet/external_programs.h"

QString pathApp;
QString settingsPath;
QString settingsGlobalFile;
QString eventLogFile;
ExternalPrograms* extProgs = nullptr;

QString PROGRAM_NAME;
QString VERSIONSTRING;
QString TAGSTRING;
QString RELEASE_DESC;

namespace {

QPointer<QWidget>& applicationWindow() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

// At global scope: Q_INIT_RESOURCE declares the resource's global function.
static void initLibraryResources() { Q_INIT_RESOURCE(vtoqt_quillet); }

void KELCommon::programIdentification(EProgram program, const QString& version, const QString& buildLabel,
                                      const QString& title) {
    initLibraryResources();
    PROGRAM_NAME = ExternalPrograms::getProgramName(program);
    VERSIONSTRING = version;
    TAGSTRING = buildLabel;
    RELEASE_DESC = title;
    if (!PROGRAM_NAME.isEmpty()) QCoreApplication::setApplicationName(PROGRAM_NAME);
    QCoreApplication::setApplicationVersion(version);
}

void KELCommon::registerApplication(QWidget* window) { applicationWindow() = window; }

void KELCommon::unregisterApplication(QWidget* /*window*/) { applicationWindow() = nullptr; }

void KELCommon::cleanupExternalsAtExit() {
    delete extProgs;
    extProgs = nullptr;
}

bool KELCommon::checkDirWritable(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write_check_XXXXXX")));
    return probe.open();  // removed again when probe goes
}

QRect KELCommon::getInitGeometry(const QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return QRect(QPoint(0, 0), size);
    const QRect area = screen->availableGeometry();
    QRect rect(QPoint(0, 0), size.boundedTo(area.size()));
    rect.moveCenter(area.center());
    return rect;
}

QString TrevoltRebranding::getShortCompanyName() { return QStringLiteral("Trevolt"); }

QString TrevoltRebranding::getUpdatesAtomUrl() {
    return QStringLiteral("http://updates.trevolt.invalid/updates.atom");
}
