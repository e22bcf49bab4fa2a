// Splash screen of the GUI programs: the program name and version on a
// picture of the library's own.
#pragma once

#include <QSplashScreen>

class KelSplashScreen : public QSplashScreen {
    Q_OBJECT

public:
    // Shows at once when showNow is set.
    explicit KelSplashScreen(bool showNow);
    // Closes the splash screen. The flag is accepted for the callers.
    void finish(bool waitForWindow);
};
