// tavrix_gui run by the tests in a process of its own. Mode "station" shows
// the Station page one second after start, then the Files page, then closes
// the window; mode "process" clicks Process once the button is enabled (the
// job comes from the settings file), its downloads without a low-speed
// limit (a stalled one ends only when the program or the server ends it);
// any other mode runs the program unchanged.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix/download_manager.h"
#include "tavrix_gui/shared/gui_startup.h"
#include "tavrix_gui/tavrix_gui_start.h"

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    qInstallMessageHandler(guiMessageHandler);
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "station") == 0) {
        auto page = [](int index) {
            if (!globalMainWindow) return;
            auto* selector = globalMainWindow->findChild<SlidingStackedSelectorWidget*>("pageSelector");
            if (selector) selector->setCurrentIndex(index);
        };
        QTimer::singleShot(1000, [page] { page(3); });
        QTimer::singleShot(2500, [page] { page(0); });
        QTimer::singleShot(3000, [] {
            if (globalMainWindow) globalMainWindow->close();
        });
    }
    if (argc > 1 && std::strcmp(argv[1], "process") == 0) {
        Kel::DownloadManager::setTransferLimits(
            {Kel::kDefaultDownloadTransferLimits.connectTimeoutSeconds, 0, 0});
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            auto* button =
                globalMainWindow ? globalMainWindow->findChild<QPushButton*>("startCancelButton") : nullptr;
            if (button == nullptr || !button->isEnabled() || button->text() != "Process") return;
            poll->stop();
            button->click();
        });
        poll->start(200);
    }
    return runTavrixGui();
}
