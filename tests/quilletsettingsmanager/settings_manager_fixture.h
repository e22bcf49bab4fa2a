// Fixture of the settings manager's tests: a fresh user folder (HOME only:
// USERPROFILE, PUBLIC, APPDATA, ALLUSERSPROFILE and the two settings removed
// from the environment unless a case sets them), the paths main sets, and
// helpers to start the program in process, wait for checks and read files.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/collapse_group_box.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/kel_splash_screen.h"
#include "quilletsettingsmanager/navkit_settings_manager.h"
#include "quilletsettingsmanager/settings_manager_start.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/gui_startup.h"
#include "tests/support/gui_test_support.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kel::test {

// An environment variable set or removed for the lifetime of the object.
class ScopedVariable {
public:
    explicit ScopedVariable(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    void set(const QString& value) { setenv(name_, value.toUtf8().constData(), 1); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SettingsManagerTest : public GuiTest {
protected:
    SettingsManagerTest() {
        QUILLET_resetInitialized();
        QDir().mkpath(settingsPath);
        settingsGlobalFile = settingsPath + QStringLiteral("quilletsettingsmanager.conf");
        KELCommon::programIdentification(PROGRAM_SETTINGS_MANAGER, GUI_VERSION, GUI_BUILD_LABEL,
                                         QStringLiteral("Quillet Settings manager for Trevolt"));
    }
    ~SettingsManagerTest() override { finish(); }

    // Runs the program's start with these arguments (after the program name).
    void start(const QStringList& arguments = {QStringLiteral("nosplash")}) {
        std::vector<QByteArray> bytes{QByteArray("quilletsettingsmanager")};
        for (const QString& a : arguments) bytes.push_back(a.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes) argv.push_back(b.constData());
        start_ = startSettingsManager(static_cast<int>(argv.size()), argv.data());
    }
    // Shut-down as main does it, and a fresh library lookup for a next start.
    void finish() {
        delete start_.splash;
        globalMainWindow = nullptr;
        KELCommon::unregisterApplication(nullptr);
        delete start_.window;  // waits for a running check
        KELCommon::cleanupExternalsAtExit();
        start_ = {};
        QUILLET_resetInitialized();
    }
    NavkitSettingsManager* window() const { return start_.window; }

    QString path(const QString& relative) const { return home() + QLatin1Char('/') + relative; }
    QString confPath() const { return path(QStringLiteral(".vantoria/receiver.conf")); }
    static QByteArray readBytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeBytes(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Makes the folders of the path and an empty file at the path.
    void makeFile(const QString& relative) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        writeBytes(path(relative), QByteArray());
    }
    // receiver.conf as Qt's INI writer writes the two keys.
    static QByteArray confText(const QString& antInfoFile, const QString& logFile) {
        return ("[General]\nKEL_QUILLET_ANTINFO_FILE=" + antInfoFile + "\nKEL_QUILLET_LOGFILE=" + logFile +
                "\n")
            .toUtf8();
    }

    KelFileChooser* chooser(const char* name) const { return window()->findChild<KelFileChooser*>(name); }
    QLabel* status(const char* name) const { return window()->findChild<QLabel*>(name); }
    CollapseGroupBox* box() const { return window()->findChild<CollapseGroupBox*>("advancedBox"); }
    QString logStatus() const { return status("logFileStatus")->text(); }
    QString antInfoStatus() const { return status("antInfoStatus")->text(); }

    // Waits until a check that started after this call has finished and its
    // outcome is shown and laid out.
    void waitForFreshCheck() {
        const qint64 now = window()->checkClockMsForTests();
        ASSERT_TRUE(waitFor([&] {
            for (const auto& span : window()->checkSpansForTests())
                if (span.startMs > now) return true;
            return false;
        }));
        QCoreApplication::processEvents();  // the outcome was posted before the check ended
        QCoreApplication::processEvents();  // the layout follows the new texts
    }

    ScopedVariable userProfile_{"USERPROFILE"};
    ScopedVariable public_{"PUBLIC"};
    ScopedVariable appData_{"APPDATA"};
    ScopedVariable allUsersProfile_{"ALLUSERSPROFILE"};
    ScopedVariable logFileVariable_{"KEL_QUILLET_LOGFILE"};
    ScopedVariable antInfoVariable_{"KEL_QUILLET_ANTINFO_FILE"};
    SettingsManagerStart start_;
};

// Runs action once, right after the window's check timer (its one timer: it
// starts a check 500 ms after the last one ended) has started the next
// check: the check then runs on the worker until it ends.
inline void atTheNextTimedCheck(NavkitSettingsManager* window, const std::function<void()>& action) {
    const QList<QTimer*> timers = window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 1) << "the window's check timer";
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(timers.front(), &QTimer::timeout, window, [connection, action] {
        QObject::disconnect(*connection);
        action();
    });
}

// The engine's value in a process of its own: the bytes, or null when unset.
inline std::optional<QByteArray> engineValue(const char* name) {
    QProcess child;
    child.start(KEL_RECEIVER_CONF_LOOKUP, {name});
    if (!child.waitForFinished(kGuiWaitMs) || child.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "the lookup program failed";
        return std::nullopt;
    }
    if (child.exitCode() != 0) return std::nullopt;
    return child.readAllStandardOutput();
}

// Texts of the rows.
inline const QString kOkLog =
    QStringLiteral("OK (Please make sure that all users have write access to the file).");
inline const QString kOkAntInfo =
    QStringLiteral("OK (Please make sure that all users have read access to the file).");
inline const QString kApplyToSave = QStringLiteral("OK, but apply to save changes.");

}  // namespace kel::test
