// A GUI program run as a process of its own on the desktop of the tests
// that run under a window manager, as a user starts it: its main window
// found in the X server's view (a window the manager manages, made by the
// process, of the normal type, no dialog), and closed through the manager
// with each question it asks answered from the keyboard (Return, the
// question's default button), as a user answers it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/gui_test_support.h"
#include "tests/support/x11_frame_tracker.h"

namespace kel::test {

// Cap of each wait for a program of its own: its start, its first window
// framed and placed, its end; every wait ends once its condition holds.
inline constexpr int kProgramWaitMs = kGuiWaitMs;

class ProgramOnDesktop {
public:
    // Starts program with the arguments, in the test's environment, its
    // windows followed from their creation on (FrameTracker).
    ProgramOnDesktop(const QString& program, const QStringList& arguments);
    // Kills the process when it still runs.
    ~ProgramOnDesktop();
    ProgramOnDesktop(const ProgramOnDesktop&) = delete;
    ProgramOnDesktop& operator=(const ProgramOnDesktop&) = delete;

    // The main window once the manager manages it (at most kProgramWaitMs
    // after the start); 0 when it never does, with a test failure.
    unsigned mainWindow();
    // What followed the program's windows from their creation on.
    const FrameTracker& tracker() const { return tracker_; }
    // Asks the manager to close the main window (closeByManager); each
    // dialog of the process that shows meanwhile gets Return once it is the
    // active window. True when the process has then ended with status 0
    // (within kProgramWaitMs). *questions, when not null, gets the number of
    // dialogs answered.
    bool closeThroughManager(int* questions = nullptr);

private:
    FrameTracker tracker_;  // made before the process starts
    QProcess process_;
    unsigned main_ = 0;
};

// The program started as a user starts it, starts times, without a settings
// file: each time its main window opens centred on the work area
// (centredOnWorkArea), its frame inside it, and the first frame it showed
// was that one (settledFromTheFirstFrame).
void expectFirstStartsCentred(const QString& program, const QStringList& arguments,
                              const QString& settingsFile, int starts);

}  // namespace kel::test
