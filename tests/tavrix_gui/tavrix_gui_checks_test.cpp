// Main window: the settings file, the preferences handed to the finder (read
// back from the settings section of its next report), and the input checks
// with their frames, page marks, boxes and start button.
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>

#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/kel_task_bar_progress.h"
#include "tests/tavrix_gui/tavrix_gui_task_fixture.h"

namespace {

using kel::test::BoxRecorder;
using kel::test::TavrixGuiTaskTest;
using Access = TavrixGuiTaskTestAccess;

// Compared with pixels of a screenshot as well as with the text colour in the log's palette.
const QColor kRed(Qt::red);

// The settings section of a report, up to "Result".
QString settingsSection(const QString& report) { return report.section("\nResult\n", 0, 0); }

// ---- settings file ----

using TavrixGuiSettingsTest = TavrixGuiTaskTest;

TEST_F(TavrixGuiSettingsTest, WrittenGroupsAndKeysReadBack) {
    endLoading();
    // Lives to the end of the test, so its count covers the writing of the first window and the
    // reading of the second.
    BoxRecorder noBoxes;
    const QString tempDir = home() + "/tmpdir";
    ASSERT_TRUE(QDir().mkpath(tempDir));
    const QString input = home() + "/in.qbn", output = home() + "/out.qbn";
    Access::inputChooser(*window)->setFile(input);
    Access::outputChooser(*window)->setFile(output);
    setPosition(kel::test::kCedaX, kel::test::kCedaY, kel::test::kCedaZ);
    Access::intervalInput(*window)->setInterval(kel::test::kDemoBegin, kel::test::kDemoEnd);
    Access::radiusSpin(*window)->setValue(57);
    Access::manualCheck(*window)->setChecked(true);
    Access::setSelectedStation(*window, "DEMO:CEDA");
    // As the expected lines show, this turns on keepRinex and copyIntervalFromFile and turns off
    // writeLogFile and copyPosFromFile. All but the interval flag differ from the defaults, so a
    // window that ignored the file would be noticed.
    Access::setPreferences(*window, {true, false, false, true, 5, "A:x;y", tempDir});
    Access::writeSettings(*window);

    const std::string raw = kel::test::readFile(settingsGlobalFile.toStdString());
    // The newlines on both sides make each entry match a whole line, so searchRadius=57 cannot
    // pass as part of 570. Each is searched for on its own, which leaves the order of the keys
    // open. The blacklist is in quotes because QSettings quotes a value that contains a semicolon.
    for (const char* line : {"[Geometry]\ngeometry=", "[parameters]\n", "[Preferences]\n",
                             "\nsearchRadius=57\n", "\nmanualMode=true\n", "\nmanualStation=DEMO:CEDA\n",
                             "\nstartEpoch=1216893600\n", "\nendEpoch=1216897200\n", "\nconfirmOnQuit=true\n",
                             "\nwriteLogFile=false\n", "\nblackList=\"A:x;y\"\n", "\nconstellations=5\n",
                             "\ncomputeDoppler=false\n", "\nnoAutoSignals=false\n", "\nkeepRinex=true\n",
                             "\ncopyPosFromFile=false\n", "\ncopyIntervalFromFile=true\n"})
        EXPECT_NE(raw.find(line), std::string::npos) << line << "\n" << raw;
    EXPECT_NE(raw.find("\ninput_file=" + input.toStdString() + "\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\noutput_file=" + output.toStdString() + "\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\ntempDir=" + tempDir.toStdString() + "\n"), std::string::npos) << raw;

    // The coordinates are compared as numbers, since the digits QSettings writes for a double are
    // not part of the check.
    QSettings ini(settingsGlobalFile, QSettings::IniFormat);
    EXPECT_DOUBLE_EQ(ini.value("parameters/posX").toDouble(), kel::test::kCedaX);
    EXPECT_DOUBLE_EQ(ini.value("parameters/posY").toDouble(), kel::test::kCedaY);
    EXPECT_DOUBLE_EQ(ini.value("parameters/posZ").toDouble(), kel::test::kCedaZ);
    EXPECT_EQ(ini.value("parameters/searchRadius").toInt(), 57);
    EXPECT_EQ(ini.value("Preferences/constellations").toInt(), 5);
    EXPECT_FALSE(ini.value("Geometry/geometry").toByteArray().isEmpty());

    // A second window reads it all back.
    window.reset();
    window = std::make_unique<TavrixGui>();
    Access::readSettings(*window);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(Access::outputChooser(*window)->getFile(true), output);
    EXPECT_EQ(Access::radiusSpin(*window)->value(), 57);
    EXPECT_TRUE(Access::manualCheck(*window)->isChecked());
    EXPECT_EQ(Access::selectedStation(*window), "DEMO:CEDA");
    EXPECT_DOUBLE_EQ(Access::intervalInput(*window)->getIntervalStart(), kel::test::kDemoBegin);
    const Access::Preferences p = Access::preferences(*window);
    EXPECT_TRUE(p.keepRinex);
    EXPECT_FALSE(p.writeLogFile);
    EXPECT_FALSE(p.copyPos);
    EXPECT_EQ(p.constellations, 5);
    EXPECT_EQ(p.blackList, "A:x;y");
    EXPECT_EQ(p.tempDir, tempDir);
    EXPECT_EQ(noBoxes.count(), 0) << noBoxes.texts.join("\n").toStdString();
    const KELTriplet xyz = Access::positionInput(*window)->getCoord()->getCoord(GeodPoint::kFrameXyz);
    EXPECT_DOUBLE_EQ(xyz[0], kel::test::kCedaX);
}

// Yesterday's full hour of the local clock as naive wall-clock seconds since
// 1980-01-06 (python3 datetime), and that + 3600.
std::pair<double, double> pythonDefaultInterval() {
    // Python computes the expected hour independently of the program. Naive datetimes carry no
    // zone and no leap seconds, so the difference is plain wall-clock time. At 10:25 on
    // 2018-07-30, t becomes 10:00 on 2018-07-29, 14084 days and 10 hours after 1980-01-06: 14084 *
    // 86400 + 36000 = 1216893600.
    const std::string out =
        kel::test::commandOutput(kel::test::python() +
                                 " -c 'import datetime as d; t = d.datetime.now() - d.timedelta(days=1); "
                                 "t = t.replace(minute=0, second=0, microsecond=0); "
                                 "s = (t - d.datetime(1980, 1, 6)).total_seconds(); print(int(s))'");
    // Throws if the command printed no number, which fails the test instead of comparing with a
    // made-up hour.
    const double start = std::stod(out);
    return {start, start + 3600};
}

TEST_F(TavrixGuiSettingsTest, DefaultsFromAMissingFile) {
    for (const char* tz : {"UTC", "Australia/Sydney"}) {
        // Set before the window is made and kept until the end of the pass. Sydney is ten or
        // eleven hours ahead of UTC, so a default taken from UTC instead of the local clock passes
        // the first zone and fails the second.
        kel::test::ScopedTimeZone zone(tz);
        window.reset();
        window = std::make_unique<TavrixGui>();
        BoxRecorder boxes;
        // The hour may turn while the settings are read, so it is taken before and after and
        // either value is accepted. A read between 10:59:59 and 11:00:01 may give yesterday's
        // 10:00 or 11:00.
        const auto before = pythonDefaultInterval();
        Access::readSettings(*window);
        const auto after = pythonDefaultInterval();
        ASSERT_TRUE(waitForTasks());
        EXPECT_EQ(boxes.count(), 0) << boxes.texts.join("\n").toStdString();
        EXPECT_FALSE(Access::loading(*window));
        const double start = Access::intervalInput(*window)->getIntervalStart();
        EXPECT_TRUE(start == before.first || start == after.first) << tz << " " << start;
        EXPECT_EQ(Access::intervalInput(*window)->getIntervalEnd(), start + 3600) << tz;
    }
    // From here on the checks look at the window of the last pass.
    EXPECT_EQ(Access::radiusSpin(*window)->value(), 100);
    EXPECT_FALSE(Access::manualCheck(*window)->isChecked());
    const KELTriplet xyz = Access::positionInput(*window)->getCoord()->getCoord(GeodPoint::kFrameXyz);
    EXPECT_EQ(xyz[0], 6378137.0);
    EXPECT_EQ(xyz[1], 0.0);
    EXPECT_EQ(xyz[2], 0.0);
    const Access::Preferences p = Access::preferences(*window);
    // 65535 is 0xFFFF, all sixteen low bits set.
    EXPECT_EQ(p.constellations, 65535);
    EXPECT_TRUE(p.writeLogFile);
    EXPECT_TRUE(p.copyPos);
    EXPECT_TRUE(p.copyInterval);
    EXPECT_FALSE(p.keepRinex);
    EXPECT_TRUE(p.blackList.isEmpty());
    EXPECT_TRUE(p.tempDir.isEmpty());
    EXPECT_FALSE(Access::computeDoppler(*window));
    EXPECT_FALSE(Access::noAutoSignals(*window));
    EXPECT_TRUE(confirmOnQuit);
    // The initial 600 x 550, widened to the least the pages need: placed
    // before it shows, the window has its contents' minimum already.
    EXPECT_EQ(window->size(), QSize(600, 550).expandedTo(window->minimumSizeHint()));

    // An empty file gives the same defaults; written back, they read as such.
    ASSERT_TRUE(kel::test::writeFile(settingsGlobalFile.toStdString(), ""));
    window.reset();
    window = std::make_unique<TavrixGui>();
    Access::readSettings(*window);
    ASSERT_TRUE(waitForTasks());
    Access::writeSettings(*window);
    // A missing key reads as 0 or false here, so the numbers and the true values show that the
    // defaults were really written to the file.
    QSettings ini(settingsGlobalFile, QSettings::IniFormat);
    EXPECT_EQ(ini.value("Preferences/constellations").toInt(), 65535);
    EXPECT_EQ(ini.value("parameters/searchRadius").toInt(), 100);
    EXPECT_TRUE(ini.value("Preferences/writeLogFile").toBool());
    EXPECT_TRUE(ini.value("Preferences/confirmOnQuit").toBool());
    EXPECT_TRUE(ini.value("Preferences/copyPosFromFile").toBool());
    EXPECT_FALSE(ini.value("Preferences/keepRinex").toBool());
}

// ---- preferences and checks, read back from the finder's report ----

using TavrixGuiEngineSettingsTest = TavrixGuiTaskTest;

TEST_F(TavrixGuiEngineSettingsTest, BlacklistEntries) {
    endLoading();
    setDemoJob(home() + "/out.qbn");
    const struct {
        const char* text;
        // Semicolons separate entries and empty ones are dropped, so ";;" adds nothing. In
        // "A:x,,y" the commas split the names of provider A, and the empty middle one stays as
        // "A:". "z" has no provider and goes under <All>. "A:b:c" keeps only its first two parts,
        // and an empty text gives no blacklist section at all.
        const char* lines;
    } cases[] = {
        {";;A:x,,y;z", "- Blacklist:\n  * A:x\n  * A:\n  * A:y\n  * <All>:z\n"},
        {"A:b:c", "- Blacklist:\n  * A:b\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // A new object for each case, so the other preferences keep the struct's own defaults and
        // nothing carries over from the case before.
        Access::Preferences p;
        p.blackList = c.text;
        Access::setPreferences(*window, p);
        Access::startList(*window);
        ASSERT_TRUE(waitForTasks());
        const QString section = settingsSection(Access::report(*window));
        // The blacklist closes the settings section, so everything from its heading to the end is
        // compared, and a surplus entry fails too. Without a heading the null QString equals the
        // expected "".
        const int at = section.indexOf("- Blacklist:");
        EXPECT_EQ(at < 0 ? QString() : section.mid(at), c.lines) << c.text;
    }
}

TEST_F(TavrixGuiEngineSettingsTest, PagesReachTheFinder) {
    endLoading();
    setDemoJob(home() + "/out.qbn");
    // With its signals blocked the spin box tells nobody about the new value. The 42 in the report
    // therefore shows that the start reads the box itself, not a copy kept from an earlier change.
    Access::radiusSpin(*window)->blockSignals(true);
    Access::radiusSpin(*window)->setValue(42);
    Access::radiusSpin(*window)->blockSignals(false);
    Access::startList(*window);
    ASSERT_TRUE(waitForTasks());
    const QString section = settingsSection(Access::report(*window));
    // The report gives metres with three decimals, so the coordinates are compared as rounded
    // text.
    EXPECT_TRUE(
        section.contains("  * X =  -1882182.840m\n  * Y =  -4464343.660m\n  * Z =   4136557.104m\n"
                         "- Search radius: 42km\n"))
        << section.toStdString();
    // The interval appears both as seconds and as a date; the two ends are 3600 seconds apart, one
    // hour.
    EXPECT_TRUE(
        section.contains("  * begin =  1216893600.000 (2018-07-29 10:00:00 GNSS)\n"
                         "  * end   =  1216897200.000 (2018-07-29 11:00:00 GNSS)\n"))
        << section.toStdString();
}

// ---- checks ----

using TavrixGuiChecksTest = TavrixGuiTaskTest;

// Colour of the left border of a chooser's combo box.
QColor frameColour(KelFileChooser* chooser) {
    QComboBox* combo = chooser->comboBox();
    // The colour is taken from the drawn widget, since a style sheet can be set and still not
    // show. The point lies at x = 0, half way down the combo box, on its left border and away from
    // the corners.
    const QImage shot = kel::test::saveScreenshot(chooser, "tavrix_gui_chooser");
    return kel::test::colourAt(shot, chooser, combo, QPoint(0, combo->height() / 2));
}

TEST_F(TavrixGuiChecksTest, LoadingEnablesAndAccepts) {
    // Disabled first, so that the enabled button below is the work of the check.
    Access::startButton(*window)->setEnabled(false);
    ASSERT_TRUE(Access::loading(*window));
    // Position, interval and output file are not set, and the check would refuse the empty output
    // once loading has ended. While loading it accepts everything and puts no frame on the output
    // chooser.
    EXPECT_TRUE(Access::checkSettings(*window));
    EXPECT_TRUE(Access::startButton(*window)->isEnabled());
    EXPECT_TRUE(Access::outputChooser(*window)->styleSheet().isEmpty());
}

TEST_F(TavrixGuiChecksTest, EmptyOutputFramedAlone) {
    endLoading();
    // Position and interval are made valid so that the output file is the only thing left to
    // complain about. The input file is empty as well, but it is optional and gets no frame.
    setPosition(kel::test::kCedaX, kel::test::kCedaY, kel::test::kCedaZ);
    Access::intervalInput(*window)->setInterval(kel::test::kDemoBegin, kel::test::kDemoEnd);
    window->resize(800, 600);
    BoxRecorder boxes;
    EXPECT_FALSE(Access::checkSettings(*window));
    EXPECT_TRUE(Access::inputChooser(*window)->styleSheet().isEmpty());
    EXPECT_FALSE(Access::outputChooser(*window)->styleSheet().isEmpty());
    EXPECT_EQ(frameColour(Access::outputChooser(*window)), kRed);
    EXPECT_NE(frameColour(Access::inputChooser(*window)), kRed);
    EXPECT_TRUE(Access::pages(*window)->hasPageError(Access::filesPage(*window)));
    EXPECT_FALSE(Access::startButton(*window)->isEnabled());
    // An empty output is shown by frame, page mark and disabled button only; the box is kept for a
    // folder that cannot be written.
    EXPECT_EQ(boxes.count(), 0);

    // A writable output folder clears frame and mark.
    Access::outputChooser(*window)->setFile(home() + "/out.qbn");
    EXPECT_TRUE(Access::checkSettings(*window));
    EXPECT_TRUE(Access::outputChooser(*window)->styleSheet().isEmpty());
    EXPECT_NE(frameColour(Access::outputChooser(*window)), kRed);
    EXPECT_FALSE(Access::pages(*window)->hasPageError(Access::filesPage(*window)));
    EXPECT_TRUE(Access::startButton(*window)->isEnabled());
}

TEST_F(TavrixGuiChecksTest, UnwritableOutputFolderWarnsOncePerFolder) {
    endLoading();
    setDemoJob(home() + "/out.qbn");
    // A regular file stands where the output folder should be. Nothing can be created below it,
    // whatever the user's rights, whereas a folder without write permission would not stop root.
    ASSERT_TRUE(kel::test::writeFile(env_.home() + "/plain", "x"));
    ASSERT_TRUE(kel::test::writeFile(env_.home() + "/other", "x"));
    const QString underFile = home() + "/plain/out.qbn", underOther = home() + "/other/out.qbn";
    BoxRecorder boxes;
    // Each step: output path, boxes shown by its check.
    const struct {
        QString output;
        int boxes;
    } steps[] = {
        {underFile, 1}, {underFile, 0},           {underOther, 1},
        {underFile, 1}, {home() + "/out.qbn", 0}, {underFile, 1},
    };
    // The box comes when the bad folder differs from the one last warned about. Plain warns, plain
    // again is silent, other warns, and plain warns once more because other replaced it. The good
    // folder in step five forgets the last one, so plain warns again in step six.
    for (const auto& s : steps) {
        // Cleared before setFile, so a box raised by the change of path itself would be counted
        // with that of the explicit check.
        boxes.clear();
        Access::outputChooser(*window)->setFile(s.output);
        const bool ok = Access::checkSettings(*window);
        // Lets the event loop run, so that a box shown late, or a second one, is in the count.
        QTest::qWait(50);
        // The bad folders are recognised by name, so the path of the test's home must contain
        // neither word.
        const bool writable = !s.output.contains("plain") && !s.output.contains("other");
        EXPECT_EQ(ok, writable) << s.output.toStdString();
        // Stops the test on a wrong count, as titles[0] and texts[0] below need an entry.
        ASSERT_EQ(boxes.count(), s.boxes) << s.output.toStdString();
        if (s.boxes == 1) {
            EXPECT_EQ(boxes.titles[0], "Output File Error");
            EXPECT_EQ(boxes.texts[0], "The output folder is not writable.");
        }
        EXPECT_EQ(Access::pages(*window)->hasPageError(Access::filesPage(*window)), !writable);
        EXPECT_EQ(Access::startButton(*window)->isEnabled(), writable);
        EXPECT_EQ(Access::outputChooser(*window)->styleSheet().isEmpty(), writable);
    }
}

TEST_F(TavrixGuiChecksTest, MissingInputFileMarksWithoutChangingTheResult) {
    endLoading();
    setDemoJob(home() + "/out.qbn");
    Access::inputChooser(*window)->setFile(home() + "/missing.qbn");
    BoxRecorder boxes;
    // A missing input file gets frame and page mark like an error, yet the check still returns
    // true and the button stays enabled.
    EXPECT_TRUE(Access::checkSettings(*window, true, false));
    EXPECT_FALSE(Access::inputChooser(*window)->styleSheet().isEmpty());
    EXPECT_TRUE(Access::pages(*window)->hasPageError(Access::filesPage(*window)));
    EXPECT_TRUE(Access::startButton(*window)->isEnabled());
    EXPECT_EQ(boxes.count(), 0);
    // The finder got no input file: the pages' position and interval.
    Access::startList(*window);
    ASSERT_TRUE(waitForTasks());
    const QString section = settingsSection(Access::report(*window));
    EXPECT_TRUE(section.contains("- Position\n  * X =  -1882182.840m")) << section.toStdString();
}

TEST_F(TavrixGuiChecksTest, EmptiedCoordinateFieldShowsItsErrorOnce) {
    endLoading();
    setDemoJob(home() + "/out.qbn");
    // Passes once first, so the box is armed and the failures below come from the emptied field
    // alone.
    ASSERT_TRUE(Access::checkSettings(*window));
    LogTextEdit* log = Access::outputLog(*window);
    QLineEdit* field = Access::positionInput(*window)->field(0);
    BoxRecorder boxes;
    auto emptyField = [&] {
        // Emptied by key presses as a user would do it, so the field's own editing signals run;
        // the lambda is used again after the position has been restored.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
    };
    emptyField();
    EXPECT_FALSE(Access::checkSettings(*window));
    QTest::qWait(50);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.titles[0], "Error");
    EXPECT_EQ(log->palette().color(QPalette::Text), kRed);
    EXPECT_FALSE(Access::startButton(*window)->isEnabled());
    // Later changes: no further box, still red and false.
    Access::radiusSpin(*window)->blockSignals(true);
    // Signals are blocked so that the change does not set off handlers of its own: the two calls
    // below are the checks being counted.
    Access::radiusSpin(*window)->setValue(50);
    Access::radiusSpin(*window)->blockSignals(false);
    EXPECT_FALSE(Access::checkSettings(*window));
    EXPECT_FALSE(Access::checkSettings(*window));
    QTest::qWait(50);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(log->palette().color(QPalette::Text), kRed);
    // A valid position re-arms the box.
    setPosition(kel::test::kCedaX, kel::test::kCedaY, kel::test::kCedaZ);
    EXPECT_TRUE(Access::checkSettings(*window));
    emptyField();
    EXPECT_FALSE(Access::checkSettings(*window));
    QTest::qWait(50);
    // The recorder was not cleared, so 2 means exactly one more box since the position became
    // valid.
    EXPECT_EQ(boxes.count(), 2);
}

}  // namespace

namespace {

// A temporary folder whose path is too long: the SDK and the finder are not
// created, and every engine call of the start fails with words the start-up
// box lists.
TEST_F(TavrixGuiChecksTest, StartupFailuresShowOneBoxAfterTheSettings) {
    // The fixture's window was started with a usable temporary folder, so it is dropped and a new
    // one is made once TMP has changed.
    window.reset();
    std::string tmp = env_.home();
    while (tmp.size() < 300) tmp += "/" + std::string(50, 't');
    // Pieces of 51 characters are added until the path has at least 300, then it is cut to exactly
    // 300. A home of 40 characters grows to 295, then 346, and is cut back. Each added name has at
    // most 50 characters, so it is the whole path that is too long, not one name in it.
    tmp.resize(300);
    setenv("TMP", tmp.c_str(), 1);
    BoxRecorder boxes;
    window = std::make_unique<TavrixGui>();
    Access::readSettings(*window);  // before the start-up box shows
    window->show();
    ASSERT_TRUE(waitForTasks());
    ASSERT_TRUE(kel::test::waitFor([&] { return boxes.count() > 0; }));
    // Waits on after the first box, so that a second one would still be caught by the count.
    QTest::qWait(200);
    ASSERT_EQ(boxes.count(), 1) << boxes.texts.join("\n").toStdString();
    EXPECT_EQ(boxes.titles[0], "Error");
    // The expected words come from the SDK's own message function, so the test does not depend on
    // their exact text.
    const QString invalidPath = QUILLET_SDK_Error_getMessage(0x800B0F9B);
    const QString invalidHandle = QUILLET_SDK_Error_getMessage(0x800B0F9A);
    // One list entry for each failed call, in order: first the path, then twice the handle that
    // was never created. Equal messages are not merged.
    EXPECT_EQ(boxes.texts[0], "<html><ul><li>" + invalidPath + "</li><li>" + invalidHandle + "</li><li>" +
                                  invalidHandle + "</li></ul></html>");
    EXPECT_EQ(Access::outputLog(*window)->palette().color(QPalette::Text), kRed);
}

// On the X display (no window manager: a window's frame is the window
// itself): a first start with an empty settings file, shown once its
// settings are read as main does it.
using TavrixGuiSettingsX11 = TavrixGuiTaskTest;

TEST_F(TavrixGuiSettingsX11, FirstStartOpensInsideTheScreen) {
    ASSERT_TRUE(kel::test::writeFile(settingsGlobalFile.toStdString(), ""));
    Access::readSettings(*window);
    window->show();
    ASSERT_TRUE(waitForTasks());
    // Position and size are only final once the window has settled on the display; measured
    // earlier, the check could see a passing state.
    ASSERT_TRUE(kel::test::waitForSettledWindow(window.get()));
    QPushButton* button = Access::startButton(*window);
    EXPECT_EQ(button->text(), "Process");
    // The start button is checked along with the window, so it must be visible on the screen
    // without resizing or moving anything.
    EXPECT_TRUE(kel::test::shownInsideScreen(window.get(), {button}));
}

}  // namespace
