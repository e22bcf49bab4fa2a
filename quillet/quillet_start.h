// quillet after its QApplication exists: paths, identification, launcher
// registry, the window and its settings, the event loop and the shut-down.
#pragma once

// Returns the exit code of the event loop.
int runQuillet(int argc, char** argv);
