// A GUI program as a process of its own on the desktop (EWMH 1.5:
// _NET_CLIENT_LIST, _NET_WM_PID, _NET_WM_WINDOW_TYPE, _NET_ACTIVE_WINDOW;
// ICCCM 4.1.2.6 WM_TRANSIENT_FOR).
#include "tests/support/x11_program.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <string>

#include "tests/support/gui_test_support.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_input.h"

namespace kel::test {

namespace {

constexpr int kAnswerAgainMs = 1000;  // a dialog still there this long after Return gets it again

}  // namespace

ProgramOnDesktop::ProgramOnDesktop(const QString& program, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(program, arguments);
    if (!process_.waitForStarted(kProgramWaitMs)) ADD_FAILURE() << "cannot start " << program.toStdString();
}

ProgramOnDesktop::~ProgramOnDesktop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(kProgramWaitMs);
}

unsigned ProgramOnDesktop::mainWindow() {
    if (main_ != 0) return main_;
    waitFor(
        [&] {
            for (const unsigned window : x11ClientsOf(process_.processId()))
                if (x11IsNormalWindow(window) && !x11IsTransient(window)) {
                    main_ = window;
                    return true;
                }
            return process_.state() == QProcess::NotRunning;
        },
        kProgramWaitMs);
    EXPECT_NE(main_, 0u) << process_.program().toStdString() << ": no main window";
    return main_;
}

bool ProgramOnDesktop::closeThroughManager(int* questions) {
    QHash<unsigned, QElapsedTimer> answered;  // when each dialog last got Return
    if (mainWindow() != 0) closeByManager(main_);
    const bool ended = waitFor(
        [&] {
            if (process_.state() == QProcess::NotRunning) return true;
            const unsigned active = x11ActiveWindow();
            for (const unsigned window : x11ClientsOf(process_.processId())) {
                if (window == main_ || !x11IsTransient(window) || !x11Viewable(window)) continue;
                if (answered.contains(window) && answered[window].elapsed() < kAnswerAgainMs) continue;
                if (window != active) {
                    activateByManager(window);
                    continue;
                }
                answered[window].start();
                pressKey(kReturnKeysym);
            }
            return false;
        },
        kProgramWaitMs);
    if (questions != nullptr) *questions = answered.size();
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

void expectFirstStartsCentred(const QString& program, const QStringList& arguments,
                              const QString& settingsFile, int starts) {
    for (int start = 1; start <= starts; ++start) {
        const std::string label = "start " + std::to_string(start);
        QFile::remove(settingsFile);
        ProgramOnDesktop running(program, arguments);
        const unsigned window = running.mainWindow();
        ASSERT_NE(window, 0u) << label;
        ASSERT_TRUE(expectFramed(window, label, {}, kProgramWaitMs));
        // The answer rounds order what the program does on events, not on
        // timers of its own: wait for the centred frame, then through the
        // rounds again.
        if (waitFor([&] { return centredOnWorkArea(window) && framedInsideWorkArea(window); },
                    kProgramWaitMs)) {
            ASSERT_TRUE(expectFramed(window, label + ", centred", {}, kProgramWaitMs));
        }
        EXPECT_TRUE(centredOnWorkArea(window)) << label;
        EXPECT_TRUE(framedInsideWorkArea(window)) << label;
        EXPECT_TRUE(settledFromTheFirstFrame(running.tracker(), window)) << label;
        ASSERT_TRUE(running.closeThroughManager()) << label;
    }
}

}  // namespace kel::test
