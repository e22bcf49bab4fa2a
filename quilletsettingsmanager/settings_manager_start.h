// Start of quilletsettingsmanager after the shared set-up of main: the
// keywords of the command line, the splash screen, the settings window and
// the program registry, up to the shown window.
#pragma once

class KelSplashScreen;
class NavkitSettingsManager;

struct SettingsManagerStart {
    KelSplashScreen* splash = nullptr;        // null with "nosplash"; finished, deleted by the caller
    NavkitSettingsManager* window = nullptr;  // shown; deleted by the caller
};

// Reads the keywords "nosplash", "advanced" and "installer" among argv[1] to
// argv[argc-1] (whole and case-sensitive; other arguments are ignored), shows
// the splash screen unless "nosplash", creates the window ("advanced":
// settings group expanded), installs the SIGTERM handler and sets
// globalMainWindow, reads the window's settings ("installer": the default
// antenna file wins), registers the window, fills extProgs and shows the
// window. Needs the QApplication and the paths main sets.
SettingsManagerStart startSettingsManager(int argc, const char* const* argv);
