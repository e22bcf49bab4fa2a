// Main window: listing and creation tasks on the demo station database, the
// values taken from a listing's report, progress texts, cancel, and the
// report file beside the output.
#include <QLabel>
#include <QSignalSpy>
#include <regex>

#include "outside/comms_quillet/proxy_config.h"
#include "tests/tavrix/server_process.h"
#include "tests/tavrix_gui/tavrix_gui_task_fixture.h"

namespace {

using kel::test::BoxRecorder;
using kel::test::TavrixGuiTaskTest;
using Access = TavrixGuiTaskTestAccess;

// Runs listing and creation tasks of the main window on demo station data and checks what reaches
// the table, the input pages, the report and the output folder. A test prepares a job, starts the
// task through Access, waits with waitForTasks and then reads the widgets, because the results
// come from a background task. Preferences go back to their defaults before each test, and a spy
// on the run watcher counts the tasks, so an unwanted start shows up as a wrong count. The cancel
// and proxy tests reuse the fixture but set TAVRIX_URL to a location of their own before starting
// a task.
const std::string kMo = "CEDA00USA_R_20182100000_23H_15S_MO.rnx";
const std::string kMn = "CEDA00USA_R_20182100000_01D_MN.rnx";
const std::string kGlo = "p1462100.18g";

// Fixture for the tests below: a loaded window with default preferences and a task counter that
// begins at zero.
class TavrixGuiTasksTest : public TavrixGuiTaskTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the lines after it already use the window.
        TavrixGuiTaskTest::SetUp();
        endLoading();
        Access::setPreferences(*window, Access::Preferences());  // the defaults of the settings file
        // The spy is attached after loading has ended, so the counts in the tests hold just the
        // tasks that the tests cause.
        started = std::make_unique<QSignalSpy>(&Access::runWatcher(*window), &QFutureWatcher<void>::started);
    }
    // The demo creation into out; true when it ended.
    bool create(const QString& out) {
        // Needs an idle window: startCancel is one slot for both actions, and during a creation
        // the same call cancels it, as the cancel test shows.
        setDemoJob(out);
        Access::startCancel(*window);
        return waitForTasks();
    }
    // Folders are listed along with files, so a folder that carries a log file's name appears too.
    // The order by name lets callers compare with a fixed list.
    QStringList filesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    std::unique_ptr<QSignalSpy> started;  // one signal per task
};

TEST_F(TavrixGuiTasksTest, ListingFillsTheTableOrShowsTheLabel) {
    // Declared before the first task so that a message box from either listing is counted; the
    // check near the end expects none.
    BoxRecorder boxes;
    setDemoJob(home() + "/out.qbn");
    Access::startList(*window);
    ASSERT_TRUE(waitForTasks());
    // The event loop runs on for 20 ms, so that events still queued when the task ended are
    // handled before the widgets are read.
    QTest::qWait(20);
    auto* label = window->findChild<QLabel*>("noStationsLabel");
    // An assertion rather than an expectation, because the next check reads row 0 of the model.
    ASSERT_EQ(Access::model(*window)->rowCount(), 1);
    EXPECT_EQ(Access::model(*window)->data(Access::model(*window)->index(0, 0), StationModel::NameColumn),
              "CEDA");
    // isHidden tells whether the widget itself was hidden, so the answer does not depend on its
    // page or window being on the screen.
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(Access::manualCheck(*window)->isHidden());
    // A listing with a result makes its first row current; ManualStationOnlyForCreations relies on
    // this when it ticks the check box.
    EXPECT_EQ(Access::table(*window)->currentIndex().row(), 0);

    // The default position: no station near, code 80 is no error.
    setPosition(6378137.0, 0.0, 0.0);
    // The point set above lies on the equator at longitude 0, as X is the WGS84 equatorial radius
    // and Y and Z are zero. That is far from CEDA, so the row of the first listing has to
    // disappear.
    Access::startList(*window);
    ASSERT_TRUE(waitForTasks());
    QTest::qWait(20);
    EXPECT_EQ(Access::model(*window)->rowCount(), 0);
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(Access::manualCheck(*window)->isHidden());
    EXPECT_EQ(boxes.count(), 0) << boxes.texts.join("\n").toStdString();
    EXPECT_NE(Access::outputLog(*window)->palette().color(QPalette::Text), QColor(Qt::red));
    // Two calls of startList gave two tasks, so neither the job set-up nor the new position
    // started one by itself.
    EXPECT_EQ(started->count(), 2);
}

// Numbers of the report's settings lines, read with std::regex.
double reportNumber(const std::string& report, const std::string& key) {
    // The pattern allows for padding around the equals sign and stops at the first character that
    // is no digit or dot. From "* end   =  1216897500.000 (2018-07-29" it takes 1216897500.000,
    // and from a coordinate line it drops the "m". A missing line gives UNKNOWN_VALUE.
    std::smatch m;
    const std::regex line("\\* " + key + " *= *(-?[0-9.]+)");
    return std::regex_search(report, m, line) ? std::stod(m[1]) : UNKNOWN_VALUE;
}

// Creates a file, then lists with that file as input, so the position and interval on the pages
// can be compared with the numbers in the listing's own report.
TEST_F(TavrixGuiTasksTest, CreationThenListingOfItsFile) {
    const QString ref = home() + "/ref.qbn";
    ASSERT_TRUE(create(ref));
    ASSERT_TRUE(QFile::exists(ref));
    const QString report = Access::report(*window);
    EXPECT_TRUE(report.contains("- Using station: DEMO:CEDA")) << report.toStdString();
    EXPECT_EQ(Access::outputLog(*window)->toPlainText(), report);
    // writeLogFile (default on): the report beside the output.
    EXPECT_EQ(QString::fromStdString(kel::test::readFile((ref + ".log").toStdString())), report);
    // keepRinex off: nothing else beside it.
    EXPECT_EQ(filesIn(home()).filter("ref"), QStringList({"ref.qbn", "ref.qbn.log"}));

    // The listing reads position and interval from the file.
    setPosition(kel::test::kCedaX + 1000, kel::test::kCedaY, kel::test::kCedaZ);
    // The page starts one day (86400 s) early and the position above is 1000 m off in X. Without
    // these offsets the later checks would pass even if nothing were copied from the file.
    Access::intervalInput(*window)->setInterval(kel::test::kDemoBegin - 86400, kel::test::kDemoEnd - 86400);
    Access::inputChooser(*window)->setFile(ref);
    // With true the listing reads the input file as well; the call with false further down leaves
    // it out.
    Access::startList(*window, true);
    ASSERT_TRUE(waitForTasks());
    const std::string listing = Access::report(*window).toStdString();
    // Stops here with the whole listing as message, since the numbers read next come from the
    // lines under this heading.
    ASSERT_NE(listing.find("- Position read from"), std::string::npos) << listing;
    const double x = reportNumber(listing, "X"), y = reportNumber(listing, "Y"),
                 z = reportNumber(listing, "Z");
    const double begin = reportNumber(listing, "begin"), end = reportNumber(listing, "end");
    ASSERT_NE(begin, UNKNOWN_VALUE);
    // The window keeps the values as the report prints them, so they are compared with the parsed
    // text and not with the station's constants.
    EXPECT_DOUBLE_EQ(Access::inputFileX(*window), x);
    EXPECT_DOUBLE_EQ(Access::inputFileEnd(*window), end);
    const KELTriplet xyz = Access::positionInput(*window)->getCoord()->getCoord(GeodPoint::kFrameXyz);
    EXPECT_DOUBLE_EQ(xyz[0], x);
    EXPECT_DOUBLE_EQ(xyz[1], y);
    EXPECT_DOUBLE_EQ(xyz[2], z);
    EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalStart(), begin);
    EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalEnd(), end);
    // The pages now hold the file's own values, so there is nothing to reset.
    EXPECT_FALSE(Access::resetPositionButton(*window)->isEnabled());
    EXPECT_FALSE(Access::resetIntervalButton(*window)->isEnabled());
    // The dialog closed and showed this listing's label.
    ASSERT_NE(Access::listDialog(*window), nullptr);
    EXPECT_FALSE(Access::listDialog(*window)->isVisible());
    EXPECT_EQ(Access::listDialog(*window)->labelText(),
              "Parsing \"" + ref + "\" to read the location and time interval.");
    // A listing without the file has a label of its own.
    Access::startList(*window, false);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(Access::listDialog(*window)->labelText(), "Searching for reference stations.");
}

// Report texts of a listing that read an input file.
const char* const kFullReport =
    "Settings\n========\n- Position read from in.qbn\n"
    "  * X =  -1882182.840m\n  * Y =  -4464343.660m\n  * Z =   4136557.104m\n"
    "- Search radius: 100km\n- Interval read from in.qbn\n"
    "  * begin =  1216893300.000 (2018-07-29 09:55:00 GNSS)\n"
    "  * end   =  1216897500.000 (2018-07-29 11:05:00 GNSS)\n";

// Hands report texts straight to takeInputFileValues, so incomplete reports can be tried without
// making a file for each. A value reaches its page if its preference is on and none of its lines
// is missing.
TEST_F(TavrixGuiTasksTest, ReportValuesAndCopyPreferences) {
    const double pageBegin = kel::test::kDemoBegin - 86400, pageEnd = kel::test::kDemoEnd - 86400;
    const QString full = kFullReport;
    // copyPos and copyInterval are the preferences to set; positionCopied and intervalCopied are
    // the results expected on the pages. Removing the begin line loses the interval but leaves the
    // position, and removing Y does the reverse.
    const struct {
        const char* name;
        QString report;
        bool copyPos, copyInterval;
        bool positionCopied, intervalCopied;
    } cases[] = {
        {"full", full, true, true, true, true},
        {"no begin line", QString(full).remove(QRegExp("  \\* begin[^\n]*\n")), true, true, true, false},
        {"no Y line", QString(full).remove(QRegExp("  \\* Y[^\n]*\n")), true, true, false, true},
        {"copy off", full, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Each case starts from page values that differ from the report's, so a copy made by the
        // case before cannot count for this one.
        setPosition(kel::test::kCedaX + 1000, kel::test::kCedaY, kel::test::kCedaZ);
        Access::intervalInput(*window)->setInterval(pageBegin, pageEnd);
        Access::Preferences p;
        p.copyPos = c.copyPos;
        p.copyInterval = c.copyInterval;
        Access::setPreferences(*window, p);
        // Clears what the previous case stored. Without it the "no begin line" case would still
        // find 1216893300 from the "full" case instead of UNKNOWN_VALUE.
        Access::resetInputFileValues(*window);
        Access::takeInputFileValues(*window, c.report);
        ASSERT_TRUE(waitForTasks());  // a copied position starts a listing

        const KELTriplet xyz = Access::positionInput(*window)->getCoord()->getCoord(GeodPoint::kFrameXyz);
        EXPECT_DOUBLE_EQ(xyz[0], c.positionCopied ? -1882182.840 : kel::test::kCedaX + 1000) << c.name;
        EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalStart(),
                         c.intervalCopied ? 1216893300.0 : pageBegin)
            << c.name;
        EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalEnd(),
                         c.intervalCopied ? 1216897500.0 : pageEnd)
            << c.name;
        // Storing does not depend on the copy preferences: in the "copy off" case the begin value
        // is kept in the window while the page stays at pageBegin.
        const bool hasBegin = c.report.contains("* begin");
        EXPECT_EQ(Access::inputFileBegin(*window), hasBegin ? 1216893300.0 : UNKNOWN_VALUE) << c.name;
        EXPECT_EQ(Access::inputFileY(*window), c.report.contains("* Y") ? -4464343.660 : UNKNOWN_VALUE)
            << c.name;
        // The "no Y line" case comes through here as well: no position was copied, and the button
        // stays disabled because the file's position is incomplete.
        if (c.copyPos) {
            EXPECT_FALSE(Access::resetPositionButton(*window)->isEnabled()) << c.name;
        }
        if (c.copyInterval) {
            EXPECT_FALSE(Access::resetIntervalButton(*window)->isEnabled()) << c.name;
        }
        if (!c.copyPos) {
            // The next change enables the reset buttons.
            Access::locationChangedSlot(*window);
            EXPECT_TRUE(Access::resetPositionButton(*window)->isEnabled()) << c.name;
            // Emitting the signal stands for an edit of the interval by the user; the window's
            // connected slot then enables the button.
            emit Access::intervalInput(*window)->intervalChanged();
            EXPECT_TRUE(Access::resetIntervalButton(*window)->isEnabled()) << c.name;
            ASSERT_TRUE(waitForTasks());
        }
    }
}

// Samples the progress text six times before and six times after a creation and looks for the
// repeating pattern of dot counts.
TEST_F(TavrixGuiTasksTest, ProcessingDotsCycle) {
    // The counter is process-wide: the texts follow 1, 1, 2, 3, 4 from
    // wherever it stands.
    const int cycle[] = {1, 1, 2, 3, 4};
    QList<int> dots;
    // Six samples are one more than the cycle has steps, so the step from 4 back to 1 is seen
    // wherever the sampling begins.
    for (int i = 0; i < 6; ++i) {
        Access::updateProgress(*window);
        const QString text = Access::outputLog(*window)->toPlainText();
        ASSERT_TRUE(text.startsWith("Processing")) << text.toStdString();
        // The number of dots is the text's length beyond the word: "Processing..." has 13
        // characters and gives 3.
        dots << text.size() - QString("Processing").size();
    }
    ASSERT_TRUE(create(home() + "/ref.qbn"));  // a task in between
    for (int i = 0; i < 6; ++i) {
        Access::updateProgress(*window);
        dots << Access::outputLog(*window)->toPlainText().size() - QString("Processing").size();
    }
    bool matches = false;
    // Tries each of the five places where the cycle may stand. Counts of 3, 4, 1, 1, 2, 3 match
    // with start 3, as the index wraps from 4 to 0 after the second sample.
    for (int start = 0; start < 5 && !matches; ++start) {
        bool all = true;
        for (int i = 0; i < 6; ++i) all = all && dots[i] == cycle[(start + i) % 5];
        matches = all;
    }
    // The lambda is called on the spot and turns the counts into a list such as "3,4,1,1,2,3" for
    // the failure message.
    EXPECT_TRUE(matches) << QStringList([&] {
                                QStringList l;
                                for (int d : dots) l << QString::number(d);
                                return l;
                            }())
                                .join(",")
                                .toStdString();
    // After the task the cycle goes on where it stood.
    bool continued = false;
    for (int start = 0; start < 5 && !continued; ++start) {
        bool all = true;
        for (int i = 6; i < 12; ++i) all = all && dots[i] == cycle[(start + i) % 5];
        continued = all;
    }
    EXPECT_TRUE(continued);
}

// Checks how requests made while a task runs are handled: those during a creation are put off and
// merged, those during a listing are dropped.
TEST_F(TavrixGuiTasksTest, RequestsDuringACreation) {
    setDemoJob(home() + "/ref.qbn");
    // An input file is chosen on purpose, so that the missing "read from" lines below show that
    // the later listing left it out.
    Access::inputChooser(*window)->setFile(home() + "/in.qbn");
    Access::startCancel(*window);
    // The radius changes below must fall into the running creation, so the test stops if it is not
    // running.
    ASSERT_TRUE(Access::taskRunning(*window));
    EXPECT_EQ(Access::startButton(*window)->text(), "Cancel");
    // Radius changes: one listing after the creation, without the input file.
    Access::radiusSpin(*window)->setValue(90);
    // Two changes in a row lead to one listing, and it uses the last value, 80.
    Access::radiusSpin(*window)->setValue(80);
    ASSERT_TRUE(waitForTasks());
    // The first wait may return between the end of the creation and the start of the put-off
    // listing, so the second start is awaited before waiting for its end.
    ASSERT_TRUE(kel::test::waitFor([&] { return started->count() == 2; }));
    ASSERT_TRUE(waitForTasks());
    // Gives a surplus third task time to start before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(started->count(), 2);
    const QString listing = Access::report(*window);
    EXPECT_TRUE(listing.contains("- Search radius: 80km")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("read from")) << listing.toStdString();

    // During a listing: a click and a position change start nothing.
    Access::startList(*window);
    ASSERT_TRUE(Access::listingTask(*window));
    EXPECT_FALSE(Access::startButton(*window)->isEnabled());
    // The button is disabled, so a user could not click it now; calling the slot directly shows
    // that the slot itself ignores the request.
    Access::startCancel(*window);
    Access::locationChangedSlot(*window);
    ASSERT_TRUE(waitForTasks());
    QTest::qWait(100);
    // One creation, the put-off listing and the listing just started make three.
    EXPECT_EQ(started->count(), 3);
    EXPECT_EQ(Access::startButton(*window)->text(), "Process");
}

TEST_F(TavrixGuiTasksTest, ManualStationOnlyForCreations) {
    setDemoJob(home() + "/out.qbn");
    // The listing comes first because the manual station is the table's current row, and the table
    // needs a row for that.
    Access::startList(*window);
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(Access::table(*window)->currentIndex().row(), 0);
    Access::manualCheck(*window)->setChecked(true);
    ASSERT_TRUE(create(home() + "/ref.qbn"));
    // The line end in the expected text makes sure that the station's name stops after "CEDA".
    EXPECT_TRUE(Access::report(*window).contains("- Manual specified station: DEMO:CEDA\n"));
    // A listing's check clears it.
    Access::startList(*window);
    ASSERT_TRUE(waitForTasks());
    EXPECT_FALSE(Access::report(*window).contains("- Manual specified station:"));
    // So does a check without a current row.
    Access::table(*window)->setCurrentIndex(QModelIndex());
    ASSERT_EQ(Access::table(*window)->currentIndex().row(), -1);
    ASSERT_TRUE(create(home() + "/ref2.qbn"));
    EXPECT_FALSE(Access::report(*window).contains("- Manual specified station:"));
    // The creation still produces its file without a manual station.
    EXPECT_TRUE(QFile::exists(home() + "/ref2.qbn"));
}

TEST_F(TavrixGuiTasksTest, KeptDownloadsBesideTheOutput) {
    // A folder of its own keeps the downloads apart from what else is in the home folder.
    const QString folder = home() + "/keep";
    ASSERT_TRUE(QDir().mkpath(folder));
    Access::Preferences p;
    p.keepRinex = true;
    p.constellations = 6;  // GLONASS and Galileo: the GLONASS file too
    Access::setPreferences(*window, p);
    ASSERT_TRUE(create(folder + "/ref.qbn"));
    const std::string dir = folder.toStdString() + "/";
    const std::string data = kel::test::demoDataFolder() + "/";
    // The demo data holds this file compressed, while the kept copy is unpacked. It is therefore
    // unpacked into cmp, and "same" is printed if cmp finds no difference.
    EXPECT_EQ(
        kel::test::commandOutput("gzip -dc " + data + kMo + ".gz | cmp - " + dir + kMo + " && echo same"),
        "same\n");
    EXPECT_EQ(kel::test::readFile(dir + kGlo), kel::test::readFile(data + kGlo));
    EXPECT_TRUE(QFile::exists(folder + "/ref.qbn.log"));
}

// A folder that already has the log file's name makes writing the report fail. The creation must
// still succeed and leave a warning in the event log.
TEST_F(TavrixGuiTasksTest, LogFolderInTheWayGivesAWarning) {
    const QString ref = home() + "/ref.qbn";
    ASSERT_TRUE(QDir().mkpath(ref + ".log"));
    ASSERT_TRUE(create(ref));
    EXPECT_TRUE(QFile::exists(ref));
    EXPECT_TRUE(QFileInfo(ref + ".log").isDir());
    const std::string events = kel::test::readFile(eventLogFile.toStdString());
    EXPECT_NE(events.find("Warning\tThe report could not be written to \"" + ref.toStdString() + ".log\"."),
              std::string::npos)
        << events;
    // No temporary file is left beside it.
    EXPECT_EQ(filesIn(home()).filter("ref"), QStringList({"ref.qbn", "ref.qbn.log"}));
}

// The demo database with every download template naming the server's /stall.
class TavrixGuiCancelTest : public TavrixGuiTasksTest {};

// The cancel ends the stalled download (no low-speed limit, so only the
// program or the server can end it) while the server still holds the
// request.
TEST_F(TavrixGuiCancelTest, CancelEndsAStalledDownload) {
    const kel::test::NoLowSpeedLimit noLimit;
    kel::test::TempDir served;
    kel::test::ServerProcess server("tests/tavrix/servers/http_server.py", {served.path()});
    ASSERT_TRUE(server.running());
    kel::test::TempDir db;
    // Built after the server has started, because its port goes into the download templates.
    ASSERT_TRUE(
        kel::test::buildStationDatabase(db.path() + "/tavrix.db", kel::test::stallingDemoSql(server.port())));
    ASSERT_TRUE(kel::test::writeFile(db.path() + "/version.txt", "1\n"));
    // The database itself comes from a local folder, so the station download is what gets stuck at
    // the server.
    setenv("TAVRIX_URL", kel::test::fileUrl(db.path()).c_str(), 1);

    const QString temp = home() + "/finder_tmp";
    // The folder is new and empty, so the first entry in it shows that the download is under way.
    ASSERT_TRUE(QDir().mkpath(temp));
    Access::Preferences p;
    p.tempDir = temp;
    Access::setPreferences(*window, p);
    BoxRecorder boxes;
    const QString ref = home() + "/ref.qbn";
    setDemoJob(ref);
    Access::startCancel(*window);
    // The download has begun in the temporary folder.
    ASSERT_TRUE(kel::test::waitFor([&] { return !filesIn(temp).isEmpty(); }));
    const unsigned long stalled = kel::test::heldRequest(server.port());
    // Zero means that the server holds no request; then there would be nothing to cancel.
    ASSERT_NE(stalled, 0u);
    // The second call during the creation is the cancel.
    Access::startCancel(*window);
    EXPECT_EQ(Access::startButton(*window)->text(), "Process");
    // The text changes back at once, but the button stays disabled until the task has really
    // ended, so no new start can overlap with it.
    EXPECT_FALSE(Access::startButton(*window)->isEnabled());
    ASSERT_TRUE(waitForTasks());
    // Shows that the connection was closed from the program's side and the task did not end
    // because the server let go.
    EXPECT_TRUE(kel::test::clientEndedHeldRequest(server.port(), stalled));
    EXPECT_EQ(Access::outputLog(*window)->toPlainText(), "Canceled");
    EXPECT_NE(Access::outputLog(*window)->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(Access::startButton(*window)->isEnabled());
    EXPECT_FALSE(QFile::exists(ref));
    EXPECT_FALSE(QFile::exists(ref + ".log"));
    // The partly downloaded files are gone from the temporary folder too.
    EXPECT_EQ(filesIn(temp), QStringList());
    EXPECT_EQ(boxes.count(), 0) << boxes.texts.join("\n").toStdString();
}

}  // namespace

namespace {

// The test HTTP server as proxy; the station database on 127.0.0.2, where
// nothing listens, so only a proxied request reaches a server.
class TavrixGuiProxyTest : public TavrixGuiTasksTest {
protected:
    // ProxyConfig is a single instance for the whole process, so its settings would outlast the
    // window and reach later tests.
    void TearDown() override {
        ProxyConfig& config = ProxyConfig::getInstance();
        config.setApplicationProxyConfig(ProxyConfig::kNoProxy);
        config.setApplicationProxyHost(QString());
        config.setApplicationProxyPort(0);
        config.setApplicationNoProxyFor({});
        TavrixGuiTasksTest::TearDown();
    }
};

TEST_F(TavrixGuiProxyTest, DatabaseRequestGoesThroughTheManualProxyOnly) {
    kel::test::TempDir served;
    kel::test::ServerProcess proxy("tests/tavrix/servers/http_server.py", {served.path()}, true);
    ASSERT_TRUE(proxy.running());
    // A port on 127.0.0.2 that no one listens on: the proxy's port number.
    const std::string dbUrl = "http://127.0.0.2:" + std::to_string(proxy.port()) + "/db/";
    setenv("TAVRIX_URL", dbUrl.c_str(), 1);
    setDemoJob(home() + "/out.qbn");
    BoxRecorder boxes;  // the database cannot be had
    // Proxy host and port are set in each case, so the mode and the no-proxy list alone decide the
    // outcome.
    const struct {
        const char* name;
        int mode;
        QStringList noProxy;
        bool proxied;
    } cases[] = {
        {"no proxy (mode 0)", ProxyConfig::kNoProxy, {}, false},
        {"manual, host in the no-proxy list",
         ProxyConfig::kManualProxy,
         {"other.invalid", "127.0.0.2"},
         false},
        {"manual", ProxyConfig::kManualProxy, {"other.invalid"}, true},
    };
    for (const auto& c : cases) {
        ProxyConfig& config = ProxyConfig::getInstance();
        config.setApplicationProxyConfig(c.mode);
        config.setApplicationProxyHost("127.0.0.1");
        config.setApplicationProxyPort(proxy.port());
        config.setApplicationNoProxyFor(c.noProxy);
        // Forgets the requests of the case before, so that a hit belongs to the current one.
        proxy.clearRequests();
        // Hands the changed proxy settings to the engine before the listing asks for the database.
        window->applyEngineSettings();
        Access::startList(*window);
        ASSERT_TRUE(waitForTasks()) << c.name;
        bool asked = false;
        for (const std::string& r : proxy.requests()) asked = asked || r.find(dbUrl) != std::string::npos;
        EXPECT_EQ(asked, c.proxied) << c.name;
    }
}

}  // namespace
