// tavrix_gui run by the tests in a process of its own. Mode "station" shows
// the Station page once the window shows, the Files page once the program
// has reported an error (a critical message: the station map's, where it
// cannot show), then closes the window; mode "process" clicks Process once the button is enabled (the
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

namespace {

QtMessageHandler programHandler = nullptr;
bool criticalReported = false;

// The program's own handler, after noting a critical message.
void noteCritical(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg) criticalReported = true;
    programHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    qInstallMessageHandler(guiMessageHandler);
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "station") == 0) {
        programHandler = qInstallMessageHandler(noteCritical);
        // Each step once the one before has come: the window shown, the
        // Station page shown, the report, the Files page shown.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [poll, step = 0]() mutable {
            auto* selector = globalMainWindow
                                 ? globalMainWindow->findChild<SlidingStackedSelectorWidget*>("pageSelector")
                                 : nullptr;
            if (selector == nullptr || !globalMainWindow->isVisible()) return;
            if (step == 0) {
                criticalReported = false;
                selector->setCurrentIndex(3);
                ++step;
            } else if (step == 1 && criticalReported) {
                selector->setCurrentIndex(0);
                ++step;
            } else if (step == 2) {
                poll->stop();
                globalMainWindow->close();
            }
        });
        poll->start(20);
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
