// quillet: the geotagging window of the rover's pictures.
//
//   quillet [nosplash]
#include <QApplication>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "quillet/quillet_start.h"
#include "tavrix_gui/shared/gui_startup.h"

namespace {

dbg_module_t g_mainRecord = {"quilletgui", "main", -1};

}  // namespace

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    dbg_ResolveModule(g_mainRecord);
    qInstallMessageHandler(guiMessageHandler);
    QApplication app(argc, argv);
    return runQuillet(argc, argv);
}
