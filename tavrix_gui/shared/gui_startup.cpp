// Start-up code of the GUI programs: trace set-up before main, Qt message
// handler, SIGTERM through a self-pipe.
#include "tavrix_gui/shared/gui_startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/kel_common.h"

QWidget* globalMainWindow = nullptr;

namespace {

// Trace set-up of the GUI programs: lines to standard output (the log
// variable below is never set), fatal assertions, lines of up to 3,072 characters.
const char kNoFileLoggingVariable[] = "TREVOLT_NO_FILE_LOGGING_IMPLEMENTED";
constexpr int kTraceLineLength = 3072;

[[maybe_unused]] const bool g_traceSetUp = (guiTraceSetup(), true);

int g_sigtermPipe[2] = {-1, -1};              // read end, write end; made once per process
QPointer<QSocketNotifier> g_sigtermNotifier;  // one per QApplication

// On the GUI thread: drains the pipe and closes the main window.
void closeMainWindowOnSigterm() {
    char bytes[64];
    while (read(g_sigtermPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (globalMainWindow != nullptr) globalMainWindow->close();
}

}  // namespace

void guiTraceSetup() {
    dbg_SetCallbacks(getCallBackFunctions());
    if (dbg_Init(kNoFileLoggingVariable, 0, 0, kTraceLineLength) != 0) {
        std::printf("dbg_Init failed :%s\n", kNoFileLoggingVariable);
        std::exit(1);
    }
}

void guiMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    QString text = message;
    if (context.file != nullptr && context.file[0] != '\0')
        text += QStringLiteral(" (%1:%2, %3)")
                    .arg(QString::fromUtf8(context.file))
                    .arg(context.line)
                    .arg(QString::fromUtf8(context.function ? context.function : ""));
    const QByteArray line = (type == QtCriticalMsg ? "C: " : "F: ") + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    KELCommon::addEvent(EVENT_ERROR, message.trimmed(), false);
    if (type == QtFatalMsg) std::abort();
}

extern "C" void sigtermHandler(int /*signal*/) {
    const int savedErrno = errno;
    const char byte = 1;
    if (g_sigtermPipe[1] >= 0) (void)!write(g_sigtermPipe[1], &byte, 1);
    errno = savedErrno;
}

void installSigtermHandler() {
    if (g_sigtermPipe[0] < 0 && pipe2(g_sigtermPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCritical("SIGTERM pipe could not be created");
        return;
    }
    if (g_sigtermNotifier.isNull()) {
        g_sigtermNotifier =
            new QSocketNotifier(g_sigtermPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(g_sigtermNotifier.data(), &QSocketNotifier::activated, g_sigtermNotifier.data(),
                         closeMainWindowOnSigterm);
    }
    std::signal(SIGTERM, sigtermHandler);
}
