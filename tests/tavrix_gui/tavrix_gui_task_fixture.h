// Main window in process on the demo station database (station CEDA, data
// files of demo/data by file:// URLs): a fresh station-database folder, no
// proxy variables, the window's members through test access, and helpers that
// run a task to its end and read the finder's report.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/runtime/kel_error.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/interval_widget.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_file_chooser.h"
#include "outside/vtoqt_quillet/log_text_edit.h"
#include "outside/vtoqt_quillet/sliding_stacked_selector_widget.h"
#include "tavrix/download_manager.h"
#include "tavrix_gui/shared/gui_constants.h"
#include "tavrix_gui/station_model.h"
#include "tavrix_gui/tavrix_gui.h"
#include "tests/support/gui_test_support.h"
#include "tests/tavrix/program_run.h"
#include "tests/tavrix/server_process.h"

class TavrixGuiTaskTestAccess {
public:
    static KelFileChooser* inputChooser(TavrixGui& w) { return w.inputFileChooser; }
    static KelFileChooser* outputChooser(TavrixGui& w) { return w.outputFileChooser; }
    static CoordInputWidget* positionInput(TavrixGui& w) { return w.positionInput; }
    static IntervalWidget* intervalInput(TavrixGui& w) { return w.intervalInput; }
    static QSpinBox* radiusSpin(TavrixGui& w) { return w.radiusSpin; }
    static QCheckBox* manualCheck(TavrixGui& w) { return w.manualStationCheck; }
    static QTableView* table(TavrixGui& w) { return w.stationTable; }
    static StationModel* model(TavrixGui& w) { return w.stationModel; }
    static BaseStationMap* map(TavrixGui& w) { return w.stationMap; }
    static LogTextEdit* outputLog(TavrixGui& w) { return w.outputLog; }
    static QPushButton* startButton(TavrixGui& w) { return w.startCancelButton; }
    static QPushButton* resetPositionButton(TavrixGui& w) { return w.resetPositionButton; }
    static QPushButton* resetIntervalButton(TavrixGui& w) { return w.resetIntervalButton; }
    static SlidingStackedSelectorWidget* pages(TavrixGui& w) { return w.pageSelector; }
    static QProgressDialog* listDialog(TavrixGui& w) { return w.listProgressDialog; }
    static QFutureWatcher<void>& runWatcher(TavrixGui& w) { return w.runWatcher; }
    static QTimer* progressTimer(TavrixGui& w) { return w.progressTimer; }
    static int filesPage(TavrixGui& w) { return w.filesPageIndex; }
    static bool loading(TavrixGui& w) { return w.settingsLoading; }
    static void setLoading(TavrixGui& w, bool on) { w.settingsLoading = on; }
    static bool taskRunning(TavrixGui& w) { return w.taskRunning(); }
    static bool listingTask(TavrixGui& w) { return w.listingTask; }
    static double inputFileX(TavrixGui& w) { return w.inputFileX; }
    static double inputFileY(TavrixGui& w) { return w.inputFileY; }
    static double inputFileZ(TavrixGui& w) { return w.inputFileZ; }
    static double inputFileBegin(TavrixGui& w) { return w.inputFileBegin; }
    static double inputFileEnd(TavrixGui& w) { return w.inputFileEnd; }
    static void resetInputFileValues(TavrixGui& w) {
        w.inputFileX = w.inputFileY = w.inputFileZ = UNKNOWN_VALUE;
        w.inputFileBegin = w.inputFileEnd = UNKNOWN_VALUE;
    }

    // Preferences that the preferences dialog sets.
    struct Preferences {
        bool keepRinex = false;
        bool writeLogFile = true;
        bool copyPos = true;
        bool copyInterval = true;
        int constellations = 0xFFFF;
        QString blackList;
        QString tempDir;
    };
    static void setPreferences(TavrixGui& w, const Preferences& p) {
        w.keepRinex = p.keepRinex;
        w.writeLogFile = p.writeLogFile;
        w.copyPosFromFile = p.copyPos;
        w.copyIntervalFromFile = p.copyInterval;
        w.constellationMask = p.constellations;
        w.blackList = p.blackList;
        w.tempDir = p.tempDir;
        w.applyEngineSettings();
    }

    static Preferences preferences(TavrixGui& w) {
        return {w.keepRinex,         w.writeLogFile, w.copyPosFromFile, w.copyIntervalFromFile,
                w.constellationMask, w.blackList,    w.tempDir};
    }
    static bool computeDoppler(TavrixGui& w) { return w.computeDoppler; }
    static bool noAutoSignals(TavrixGui& w) { return w.noAutoSignals; }
    static QString selectedStation(TavrixGui& w) { return w.selectedStation; }
    static void setSelectedStation(TavrixGui& w, const QString& s) { w.selectedStation = s; }

    static bool checkSettings(TavrixGui& w, bool useInput = false, bool forList = false) {
        return w.checkSettings(useInput, forList);
    }
    static void startList(TavrixGui& w, bool readInput = false) { w.startGetStationList(readInput); }
    static void startCancel(TavrixGui& w) { w.startCancelCreateQbn(); }
    static void updateProgress(TavrixGui& w) { w.updateProgress(); }
    static void takeInputFileValues(TavrixGui& w, const QString& report) { w.takeInputFileValues(report); }
    static void locationChangedSlot(TavrixGui& w) { w.locationChangedSlot(); }
    static void writeSettings(TavrixGui& w) { w.writeSettings(); }
    static void readSettings(TavrixGui& w) { w.readSettings(); }

    // The finder's report of its last job.
    static QString report(TavrixGui& w) {
        char* text = nullptr;
        if (Kel::Error::isFailureWord(KELTavrix_getReport(w.finderHandle, &text)) || text == nullptr)
            return {};
        const QString r = QString::fromUtf8(text);
        std::free(text);
        return r;
    }
};

namespace kel::test {

// While alive, accepts every modal message box that shows (also inside
// another box's loop) and records its title and text.
class BoxRecorder : public QObject {
public:
    BoxRecorder() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            titles << box->windowTitle();
            texts << box->text();
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }
    int count() const { return titles.size(); }
    void clear() {
        titles.clear();
        texts.clear();
    }
    QStringList titles, texts;

private:
    QTimer timer_;
};

// CEDA of the demo database and the demo job's hour (2018-07-29 10:00 to
// 11:00 GPS time).
inline constexpr double kCedaX = -1882182.8402, kCedaY = -4464343.6597, kCedaZ = 4136557.1040;
inline constexpr double kDemoBegin = 1216893600.0, kDemoEnd = 1216897200.0;

// The demo database with every download template naming /stall of the test
// HTTP server on port.
inline std::string stallingDemoSql(int port) {
    std::string sql = demoSql("http://127.0.0.1:" + std::to_string(port) + "/");
    for (const std::string format : {"<SSSS>00<CCC>_<S>_<yyyy><ddd>0000_23H_<FFF>_MO.rnx.gz",
                                     "p146<ddd>0.<yy><t>", "<SSSS>00<CCC>_<S>_<yyyy><ddd>0000_01D_MN.rnx.gz"})
        sql.replace(sql.find(format), format.size(), "stall");
    return sql;
}

// While alive, a transfer has no low-speed limit: a stalled download ends
// only when the program ends it or its server does.
class NoLowSpeedLimit {
public:
    NoLowSpeedLimit() {
        Kel::DownloadManager::setTransferLimits(
            {Kel::kDefaultDownloadTransferLimits.connectTimeoutSeconds, 0, 0});
    }
    ~NoLowSpeedLimit() { Kel::DownloadManager::setTransferLimits(Kel::kDefaultDownloadTransferLimits); }
    NoLowSpeedLimit(const NoLowSpeedLimit&) = delete;
    NoLowSpeedLimit& operator=(const NoLowSpeedLimit&) = delete;
};

class TavrixGuiTaskTest : public GuiTest {
protected:
    using Access = TavrixGuiTaskTestAccess;

    void SetUp() override {
        removeProxyVariables();
        const std::string alt = env_.home() + "/stationdb";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(alt)));
        setenv("TAVRIX_ALT_DB_LOCATION", alt.c_str(), 1);
        const std::string db = dbFolder_.path();
        ASSERT_TRUE(buildStationDatabase(db + "/tavrix.db", demoSql(fileUrl(demoDataFolder()))));
        ASSERT_TRUE(writeFile(db + "/version.txt", "1\n"));
        setenv("TAVRIX_URL", fileUrl(db).c_str(), 1);
        KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, GUI_VERSION, GUI_BUILD_LABEL,
                                         "Graphical Interface");
        settingsGlobalFile = settingsPath + "tavrixgui.conf";
        eventLogFile = settingsPath + PROGRAM_NAME + ".log";
        QDir().mkpath(settingsPath);
        extProgs = new ExternalPrograms(PROGRAM_TAVRIX_GUI, nullptr);
        window = std::make_unique<TavrixGui>();
    }
    void TearDown() override {
        // Hidden first, as a closed window is: a field losing the focus while
        // the window is destroyed would call the window's slots on what is
        // left of it.
        if (window != nullptr) window->hide();
        window.reset();
        KELCommon::cleanupExternalsAtExit();
        unsetenv("TAVRIX_ALT_DB_LOCATION");
        unsetenv("TAVRIX_URL");
    }

    // Ends the start-up state as readSettings does, without its listing.
    void endLoading() { Access::setLoading(*window, false); }

    void setPosition(double x, double y, double z) {
        Access::positionInput(*window)->setCoord(
            new GeodPoint(x, y, z, nullptr, GeodPoint::kFrameXyz, GeodPoint::kEllipsoidWgs84, true));
    }
    // CEDA's position and the demo hour on the pages, output file out.
    void setDemoJob(const QString& out) {
        setPosition(kCedaX, kCedaY, kCedaZ);
        Access::intervalInput(*window)->setInterval(kDemoBegin, kDemoEnd);
        Access::outputChooser(*window)->setFile(out);
    }
    // Waits until no task runs and finishCreateQbn has run.
    bool waitForTasks(int timeoutMs = 60000) {
        return waitFor([&] { return !Access::taskRunning(*window); }, timeoutMs);
    }

    TempDir dbFolder_;
    std::unique_ptr<TavrixGui> window;
};

}  // namespace kel::test
