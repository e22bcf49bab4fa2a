// Start-up code of the three GUI programs: the trace set-up before main, the
// Qt message handler, and SIGTERM handling.
//
// A program's main calls, in this order: qtDbgCallbackSetup();
// qInstallMessageHandler(guiMessageHandler); creates the QApplication and its
// main window; installSigtermHandler(); sets globalMainWindow. After the
// event loop it sets globalMainWindow to null before deleting the window.
#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

// Static initialiser (runs before main): installs the GUI-base library's
// trace callback table and sets the trace framework up with fatal
// assertions and lines of up to 3,072 characters, writing to standard output.
void guiTraceSetup();

// Qt message handler. Critical and fatal messages write "C: " or "F: ", the
// message and, when the context names a file, " (file:line, function)" to
// standard error as UTF-8, and add the trimmed message (without the suffix)
// to the event log as an error; a fatal message then aborts the process.
// Debug, info and warning messages are dropped. Safe from any thread.
void guiMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The program's main window; null until main sets it and again before main
// deletes it. Read and written on the GUI thread only.
extern QWidget* globalMainWindow;

// SIGTERM handler: only writes a byte to a pipe; the GUI thread then closes
// globalMainWindow (when set), as a user's close would.
extern "C" void sigtermHandler(int signal);

// Creates the pipe and its notifier on the GUI thread (once; needs the
// QApplication) and installs sigtermHandler for SIGTERM.
void installSigtermHandler();
