// quillet after its QApplication exists.
#include "quillet/quillet_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>

#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_splash_screen.h"
#include "quillet/quillet_gui.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/gui_startup.h"

int runQuillet(int argc, char** argv) {
    bool noSplash = false;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "nosplash") noSplash = true;
    pathApp = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    settingsPath = QDir::toNativeSeparators(QDir::homePath()) + QDir::separator() +
                   QStringLiteral(".vantoria") + QDir::separator();
    QDir().mkpath(settingsPath);  // a failure shows later as settings not saved
    KELCommon::programIdentification(
        PROGRAM_QUILLET, GUI_VERSION, GUI_BUILD_LABEL,
        QObject::tr("Graphical Interface for %1 Quillet").arg(TrevoltRebranding::getShortCompanyName()));
    settingsGlobalFile = settingsPath + QStringLiteral("quilletgui.conf");
    eventLogFile = settingsPath + PROGRAM_NAME + QStringLiteral(".log");
    extProgs = new ExternalPrograms(PROGRAM_QUILLET, nullptr);
    extProgs->addAvailableProgram(PROGRAM_NONE);
    extProgs->addAvailableProgram(PROGRAM_TAVRIX_GUI);
    extProgs->addAvailableProgram(PROGRAM_SETTINGS_MANAGER);

    KelSplashScreen* splash = noSplash ? nullptr : new KelSplashScreen(true);
    auto* window = new QuilletGui();
    installSigtermHandler();
    globalMainWindow = window;
    KELCommon::registerApplication(window);
    // Placed and sized by its settings before it shows: the first frame a
    // user sees is the settled window.
    window->readSettings();
    window->show();
    if (splash != nullptr) splash->finish(false);

    const int result = QCoreApplication::exec();

    delete splash;
    KELCommon::unregisterApplication(nullptr);
    globalMainWindow = nullptr;
    delete window;  // cancels a run still in progress and waits for it
    KELCommon::cleanupExternalsAtExit();
    MemLeakTracer::printReport(true);
    return result;
}
