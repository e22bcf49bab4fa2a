// tavrix_gui: finds a reference station near the rover and builds its Qbn
// reference data, in one window.
#include <QApplication>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "tavrix_gui/shared/gui_startup.h"
#include "tavrix_gui/tavrix_gui_start.h"

namespace {

dbg_module_t g_mainRecord = {"tavrixgui", "main", -1};

}  // namespace

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    dbg_ResolveModule(g_mainRecord);
    qInstallMessageHandler(guiMessageHandler);
    QApplication app(argc, argv);
    return runTavrixGui();
}
