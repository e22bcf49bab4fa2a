// Fixture of the geotagging window's tests: a fresh user folder, the
// engine stand-in's antenna and column lists fixed by its test variables,
// the paths main sets, and helpers to build a window as main does, find its
// widgets by their member names and read the engine's view.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "quillet/quillet_gui.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/shared/gui_startup.h"
#include "tests/support/gui_test_support.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kel::test {

// A process variable set for the lifetime of the object (removed afterwards).
class TestVariable {
public:
    TestVariable(const char* name, const QString& value) : name_(name) {
        setenv(name, value.toUtf8().constData(), 1);
    }
    ~TestVariable() { unsetenv(name_); }
    TestVariable(const TestVariable&) = delete;
    TestVariable& operator=(const TestVariable&) = delete;

private:
    const char* name_;
};

inline const QString kAntennas = QStringLiteral("ANT ONE|NONE X|ANT TWO");
// Antenna names as long as the engine's longest (28 characters) and as an
// antenna type (20, IGS ANTEX 1.4).
inline const QString kLongAntennas = QStringLiteral("NONE Antenna reference point|TRM59800.00     SCIS");
inline const QString kPossibleColumns = QStringLiteral("Name|Time|Lat|Lon|Height");
inline const QString kDefaultColumns = QStringLiteral("Name|Lat|Lon");

class QuilletTest : public GuiTest {
protected:
    QuilletTest() {
        QUILLET_resetInitialized();
        QDir().mkpath(settingsPath);
        KELCommon::programIdentification(PROGRAM_QUILLET, GUI_VERSION, GUI_BUILD_LABEL,
                                         QStringLiteral("Graphical Interface for Trevolt Quillet"));
        settingsGlobalFile = settingsPath + QStringLiteral("quilletgui.conf");
        eventLogFile = settingsPath + PROGRAM_NAME + QStringLiteral(".log");
        confirmOnQuit = true;
    }
    ~QuilletTest() override { closeWindow(); }

    // The window as main builds it: registry, window, settings read, shown;
    // *shown, when not null, started as it shows; made, when given, runs
    // on the window before its settings are read.
    QuilletGui* openWindow(bool show = true, QElapsedTimer* shown = nullptr,
                           const std::function<void(QuilletGui*)>& made = {}) {
        if (extProgs == nullptr) {
            extProgs = new ExternalPrograms(PROGRAM_QUILLET, nullptr);
            extProgs->addAvailableProgram(PROGRAM_NONE);
            extProgs->addAvailableProgram(PROGRAM_TAVRIX_GUI);
            extProgs->addAvailableProgram(PROGRAM_SETTINGS_MANAGER);
        }
        window_ = std::make_unique<QuilletGui>();
        globalMainWindow = window_.get();
        if (made) made(window_.get());
        window_->readSettings();
        if (shown != nullptr) shown->start();
        if (show) window_->show();
        return window_.get();
    }
    // Deletes the window as main does (a run still going is cancelled), once
    // it is hidden as a closed window is: a field losing the focus while the
    // window is destroyed would call the window's slots on what is left of it.
    void closeWindow() {
        globalMainWindow = nullptr;
        if (window_ != nullptr) window_->hide();
        window_.reset();
        globalEventWindow = nullptr;
        KELCommon::cleanupExternalsAtExit();
        extProgs = nullptr;
        // A closed window asked the event loop to exit, which would end every
        // later modal loop at once; a short exec clears that request.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    QuilletGui* window() const { return window_.get(); }

    template <typename T>
    T* widget(const char* name) const {
        T* found = window_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QCheckBox* check(const char* name) const { return widget<QCheckBox>(name); }
    QRadioButton* radio(const char* name) const { return widget<QRadioButton>(name); }
    QComboBox* combo(const char* name) const { return widget<QComboBox>(name); }
    KelFileChooser* chooser(const char* name) const { return widget<KelFileChooser>(name); }
    QGroupBox* referenceBox() const { return widget<QGroupBox>("referenceGroupBox"); }
    QPushButton* button() const { return widget<QPushButton>("startCancelButton"); }
    QPlainTextEdit* output() const { return widget<QPlainTextEdit>("outputLog"); }
    QColor outputColour() const { return output()->palette().color(QPalette::Text); }

    // Runs a private slot of the window.
    void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window_.get(), slot)); }
    bool check() {
        bool ok = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(window_.get(), "checkSettings", Q_RETURN_ARG(bool, ok)));
        return ok;
    }
    // The arguments the engine received at its last parse.
    QStringList engineArguments() const {
        QStringList list;
        for (const std::string& a : window_->engineForTests()->getLastArguments())
            list.append(QString::fromUtf8(a.c_str()));
        return list;
    }

    QString path(const QString& relative) const { return home() + QLatin1Char('/') + relative; }
    static void writeBytes(const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray readBytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TestVariable antennas_{"KEL_QUILLET_TEST_ANTENNAS", kAntennas};
    TestVariable possible_{"KEL_QUILLET_TEST_CSV_POSSIBLE", kPossibleColumns};
    TestVariable defaults_{"KEL_QUILLET_TEST_CSV_DEFAULT", kDefaultColumns};
    std::unique_ptr<QuilletGui> window_;
};

// Settings keys and their values.
using StoredKeys = std::vector<std::pair<const char*, QVariant>>;
// A stored reference source.
inline const StoredKeys kStoredRinexReference{{"Reference/useReference", true},
                                              {"Reference/useReferenceQBN", false},
                                              {"Reference/useReferenceRinex", true},
                                              {"Reference/useReferenceAuto", false}};
inline const StoredKeys kStoredQbnReference{{"Reference/useReference", true},
                                            {"Reference/useReferenceQBN", true},
                                            {"Reference/useReferenceRinex", false},
                                            {"Reference/useReferenceAuto", false}};

// Writes the settings file with the keys and nothing else (an empty file
// for none).
inline void writeSettingsFile(const StoredKeys& keys) {
    QFile file(settingsGlobalFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    QSettings settings(settingsGlobalFile, QSettings::IniFormat);
    for (const auto& [key, value] : keys) settings.setValue(QLatin1String(key), value);
}

// The text a combo box draws as its current entry and the rectangle it draws
// it in, as a style that draws like the application's records them (the
// box painted once, its style restored). An empty text when it draws none.
struct DrawnEntry {
    QString text;
    QRect rect;
};
inline DrawnEntry drawnEntry(QComboBox* field) {
    class Recorder : public QProxyStyle {
    public:
        void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                          bool enabled, const QString& text, QPalette::ColorRole role) const override {
            drawn = {text, rect};
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
        }
        mutable DrawnEntry drawn;
    } recorder;
    field->setStyle(&recorder);
    field->grab();
    field->setStyle(nullptr);
    return recorder.drawn;
}

// A Qbn file of MeasEpoch blocks of one week at the given TOWs (ms).
std::string measEpochFile(std::uint16_t week, std::initializer_list<std::uint32_t> towsMs);

}  // namespace kel::test
