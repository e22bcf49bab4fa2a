// Registry of the sibling programs a GUI program offers, and their launcher.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include "outside/vtoqt_quillet/kel_common.h"

class QAction;
class QMenu;

class ExternalPrograms : public QObject {
    Q_OBJECT

public:
    ExternalPrograms(EProgram self, QObject* parent);

    // Adds a program to the offered list (once; in the order added).
    void addAvailableProgram(EProgram program);
    // The programs added, in the order added (0 included when added).
    QList<EProgram> getAvailableProgramsList() const { return available_; }
    // Adds the entry "Start <display name>" to the menu; it launches the
    // program without arguments and reports a failure in a warning box.
    // Null (nothing added) for an id without a program, 0 among them.
    QAction* addLaunchProgramAction(EProgram program, QMenu* menu);

    // Display name, the executable's name: "quilletsettingsmanager",
    // "quillet", "tavrix_gui"; "" for any other id.
    static QString getProgramName(EProgram program);

    // Starts pathApp/<display name> with the arguments, detached, in pathApp.
    // False when the id has no program or it could not be started.
    bool launchProgram(EProgram program, const QStringList& arguments);

private:
    EProgram self_;
    QList<EProgram> available_;
};
