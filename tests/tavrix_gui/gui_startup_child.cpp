// Test program on the shared start-up code: main as the GUI programs have
// it, in small, then what the first argument asks for.
//   trace      a detail trace line from the main thread and one from a QThread named "tracer"
//   messages   critical messages (with and without a file name, one from another thread),
//              then debug, info and warning messages
//   fatal      a fatal message
//   window     a main window until SIGTERM closes it ("ready" on standard output once shown)
//   early      SIGTERM before the main window is set, then a window that ends the loop with 7
//   constants  the separators of the shared constants
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/gui_startup.h"

namespace {

dbg_module_t g_mainRecord = {"tavrixgui", "main", -1};

int runWindow(QApplication& app, bool early) {
    installSigtermHandler();
    if (early) {
        std::raise(SIGTERM);  // no main window yet: nothing to close
        QCoreApplication::processEvents();
    }
    auto* window = new QWidget;
    MemLeakTracer::allocateObject("ChildWindow");
    window->setWindowTitle(PROGRAM_NAME);
    globalMainWindow = window;
    window->show();
    if (early) QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    std::printf("ready\n");
    std::fflush(stdout);
    const int result = app.exec();
    globalMainWindow = nullptr;
    delete window;
    MemLeakTracer::deallocateObject("ChildWindow");
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    dbg_ResolveModule(g_mainRecord);
    qInstallMessageHandler(guiMessageHandler);
    QApplication app(argc, argv);
    pathApp = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    settingsPath =
        QDir::toNativeSeparators(QDir::homePath()) + QDir::separator() + ".vantoria" + QDir::separator();
    QDir().mkpath(QDir(settingsPath).absolutePath());
    KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, GUI_VERSION, GUI_BUILD_LABEL, "start-up test");
    eventLogFile = settingsPath + PROGRAM_NAME + ".log";

    const char* mode = argc > 1 ? argv[1] : "";
    int result = 0;
    if (std::strcmp(mode, "trace") == 0) {
        KEL_TRACE(g_mainRecord, KEL_LEVEL_DETAIL0, "start-up trace line %d", 1);
        QThread* worker =
            QThread::create([] { KEL_TRACE(g_mainRecord, KEL_LEVEL_DETAIL0, "from the worker"); });
        worker->setObjectName("tracer");
        worker->start();
        worker->wait();
        delete worker;
    } else if (std::strcmp(mode, "messages") == 0) {
        qCritical("critical %s text ", "\xC3\xA9");  // U+00E9 in UTF-8, then a blank the event loses
        QMessageLogger(nullptr, 0, nullptr).critical("without a file name");
        std::thread([] { qCritical("from another thread"); }).join();
        qDebug("debug");
        qInfo("info");
        qWarning("warning");
    } else if (std::strcmp(mode, "fatal") == 0) {
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        qFatal("fatal text");
    } else if (std::strcmp(mode, "window") == 0 || std::strcmp(mode, "early") == 0) {
        result = runWindow(app, std::strcmp(mode, "early") == 0);
    } else if (std::strcmp(mode, "constants") == 0) {
        std::printf("%s%s\n", QString(GUI_DECIMAL_SEPARATOR).toUtf8().constData(),
                    QString(GUI_GROUP_SEPARATOR).toUtf8().constData());
    }
    KELCommon::cleanupExternalsAtExit();
    MemLeakTracer::printReport(true);
    return result;
}
