// quillet as a child of the closing tests: the program's start after its
// QApplication, plus a click on the start button once the window shows, and
// a line "prompt open" on standard output when a modal dialog shows.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "outside/kelguibase_quillet/kelguibase.h"
#include "quillet/quillet_start.h"
#include "tavrix_gui/shared/gui_startup.h"

int main(int argc, char** argv) {
    qtDbgCallbackSetup();
    qInstallMessageHandler(guiMessageHandler);
    QApplication app(argc, argv);
    QTimer clicker;
    clicker.setInterval(50);
    QObject::connect(&clicker, &QTimer::timeout, [&clicker] {
        if (globalMainWindow == nullptr) return;
        auto* button = globalMainWindow->findChild<QPushButton*>(QStringLiteral("startCancelButton"));
        if (button == nullptr || !button->isEnabled()) return;
        clicker.stop();
        button->click();
    });
    clicker.start();
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&watcher] {
        if (QApplication::activeModalWidget() == nullptr) return;
        watcher.stop();
        std::puts("prompt open");
        std::fflush(stdout);
    });
    watcher.start();
    return runQuillet(argc, argv);
}
