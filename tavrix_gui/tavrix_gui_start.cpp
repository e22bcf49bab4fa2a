// tavrix_gui after its QApplication exists; main and the test children call it.
#include "tavrix_gui/tavrix_gui_start.h"

#include <QApplication>
#include <QDir>
#include <QObject>

#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_splash_screen.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/gui_startup.h"
#include "tavrix_gui/tavrix_gui.h"

int runTavrixGui() {
    pathApp = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    settingsPath = QDir::toNativeSeparators(QDir::homePath()) + QDir::separator() +
                   QStringLiteral(".vantoria") + QDir::separator();
    QDir().mkpath(QDir(settingsPath).absolutePath());  // a failure shows later as settings not saved
    KELCommon::programIdentification(
        PROGRAM_TAVRIX_GUI, GUI_VERSION, GUI_BUILD_LABEL,
        QObject::tr("Graphical Interface for %1 Tavrix").arg(TrevoltRebranding::getShortCompanyName()));
    settingsGlobalFile = settingsPath + QStringLiteral("tavrixgui.conf");
    eventLogFile = settingsPath + PROGRAM_NAME + QStringLiteral(".log");

    auto* splash = new KelSplashScreen(true);
    extProgs = new ExternalPrograms(PROGRAM_TAVRIX_GUI, nullptr);
    extProgs->addAvailableProgram(PROGRAM_NONE);
    extProgs->addAvailableProgram(PROGRAM_SETTINGS_MANAGER);
    extProgs->addAvailableProgram(PROGRAM_QUILLET);

    auto* window = new TavrixGui();
    installSigtermHandler();
    globalMainWindow = window;
    KELCommon::registerApplication(window);

    // Placed and sized by its settings before it shows: the first frame a
    // user sees is the settled window.
    window->readSettings();
    window->show();
    splash->finish(false);

    const int result = QApplication::exec();

    delete splash;
    KELCommon::unregisterApplication(nullptr);
    globalMainWindow = nullptr;
    delete window;
    KELCommon::cleanupExternalsAtExit();
    MemLeakTracer::printReport(true);
    return result;
}
