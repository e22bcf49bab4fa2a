// quilletsettingsmanager: views, checks and changes the per-user log file and
// antenna-information file of receiver.conf in one window.
//
//   quilletsettingsmanager [nosplash] [advanced] [installer]
#include <QApplication>
#include <QDir>
#include <QObject>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_splash_screen.h"
#include "quilletsettingsmanager/navkit_settings_manager.h"
#include "quilletsettingsmanager/settings_manager_start.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/gui_startup.h"

namespace {

dbg_module_t g_mainRecord = {"navkitsettingsmanager", "main", -1};

}  // namespace

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    dbg_ResolveModule(g_mainRecord);
    qInstallMessageHandler(guiMessageHandler);
    int result = 0;
    {
        QApplication app(argc, argv);
        pathApp = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        settingsPath = QDir::toNativeSeparators(QDir::homePath()) + QDir::separator() +
                       QStringLiteral(".vantoria") + QDir::separator();
        QDir().mkpath(settingsPath);  // a failure shows later as settings not saved
        KELCommon::programIdentification(
            PROGRAM_SETTINGS_MANAGER, GUI_VERSION, GUI_BUILD_LABEL,
            QObject::tr("Quillet Settings manager for %1").arg(TrevoltRebranding::getShortCompanyName()));
        settingsGlobalFile = settingsPath + QStringLiteral("quilletsettingsmanager.conf");

        const SettingsManagerStart start = startSettingsManager(argc, argv);
        result = app.exec();

        delete start.splash;
        KELCommon::unregisterApplication(nullptr);
        globalMainWindow = nullptr;
        delete start.window;
        KELCommon::cleanupExternalsAtExit();
        MemLeakTracer::printReport(true);
    }
    return result;
}
