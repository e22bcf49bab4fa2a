// GUI-base library: the trace callback table that every GUI program installs
// before main, its Qt side, and the construction counts of the GUI classes.
#pragma once

#include <QString>

#include "engine/runtime/trace.h"

// The table for dbg_SetCallbacks: a mutex of its own, the engine clock, lines
// written to the stream the framework opened (standard output until then),
// and the process environment as the lookup (it is installed before main, so
// it reads no receiver.conf). Made of function-local statics: any static
// initialiser may call it.
dbg_callback_fn_t* getCallBackFunctions();

// The Qt side of the table: thread names for the THREAD prefix come from the
// QThread object name. First call of each main, before any Qt object exists.
void qtDbgCallbackSetup();

// Live objects per GUI class: constructors and destructors report their class
// name. Safe from any thread.
class MemLeakTracer {
public:
    static void allocateObject(const QString& className);
    static void deallocateObject(const QString& className);
    // One standard-error line per class whose count is not 0, by class name;
    // nothing when every count is 0. The flag is accepted for the callers and
    // changes nothing.
    static void printReport(bool atExit);
};
