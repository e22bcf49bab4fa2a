// Start of quilletsettingsmanager: keywords, splash screen, window, registry.
#include "quilletsettingsmanager/settings_manager_start.h"

#include <cstring>

#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_splash_screen.h"
#include "quilletsettingsmanager/navkit_settings_manager.h"
#include "tavrix_gui/shared/gui_startup.h"

SettingsManagerStart startSettingsManager(int argc, const char* const* argv) {
    bool noSplash = false;
    bool advanced = false;
    bool installerMode = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "nosplash") == 0)
            noSplash = true;
        else if (std::strcmp(argv[i], "advanced") == 0)
            advanced = true;
        else if (std::strcmp(argv[i], "installer") == 0)
            installerMode = true;
    }

    SettingsManagerStart start;
    if (!noSplash) start.splash = new KelSplashScreen(true);
    start.window = new NavkitSettingsManager(advanced, nullptr);
    installSigtermHandler();
    globalMainWindow = start.window;
    start.window->readSettings(installerMode);
    KELCommon::registerApplication(start.window);
    extProgs = new ExternalPrograms(PROGRAM_SETTINGS_MANAGER, nullptr);
    extProgs->addAvailableProgram(PROGRAM_SETTINGS_MANAGER);
    extProgs->addAvailableProgram(PROGRAM_NONE);
    start.window->show();
    if (start.splash != nullptr) start.splash->finish(false);
    return start;
}
