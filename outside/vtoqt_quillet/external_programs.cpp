// Sibling programs: display names and the detached launcher.
#include "outside/vtoqt_quillet/external_programs.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>

// Keeps an ordered list of programs and starts sibling executables as detached processes. The menu
// entry and the launcher both go through the name lookup, so an id with an empty name gets
// neither. pathApp is read at each launch and not stored, so it must be filled before the first
// one.
ExternalPrograms::ExternalPrograms(EProgram self, QObject* parent) : QObject(parent), self_(self) {}

void ExternalPrograms::addAvailableProgram(EProgram program) {
    if (!available_.contains(program)) available_.append(program);
}

QString ExternalPrograms::getProgramName(EProgram program) {
    switch (program) {
        case PROGRAM_SETTINGS_MANAGER:
            return QStringLiteral("quilletsettingsmanager");
        case PROGRAM_QUILLET:
            return QStringLiteral("quillet");
        case PROGRAM_TAVRIX_GUI:
            return QStringLiteral("tavrix_gui");
        default:
            return QString();
    }
}

bool ExternalPrograms::launchProgram(EProgram program, const QStringList& arguments) {
    const QString name = getProgramName(program);
    if (name.isEmpty()) return false;
    return QProcess::startDetached(QDir(pathApp).filePath(name), arguments, pathApp);
}

QAction* ExternalPrograms::addLaunchProgramAction(EProgram program, QMenu* menu) {
    const QString name = getProgramName(program);
    if (name.isEmpty() || menu == nullptr) return nullptr;
    QAction* action = menu->addAction(tr("Start %1").arg(name));
    action->setStatusTip(tr("Starts %1").arg(name));
    // This object is the context of the connection: once it is deleted, as cleanupExternalsAtExit
    // does with extProgs, the entry stays in the menu but no longer calls into it.
    connect(action, &QAction::triggered, this, [this, program, name, menu] {
        if (!launchProgram(program, {}))
            QMessageBox::warning(menu->window(), tr("Start %1").arg(name),
                                 tr("%1 could not be started.").arg(name));
    });
    return action;
}
