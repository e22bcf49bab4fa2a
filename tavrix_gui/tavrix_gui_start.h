// tavrix_gui after its QApplication exists: identity, settings folder,
// splash screen, launcher registry, main window and the event loop.
#pragma once

// Runs the program in the current QApplication; returns the event loop's
// result once the main window has been closed and deleted.
int runTavrixGui();
