// Main window: the report saved as PDF (read back with poppler-utils), the
// diagnostic report, the preferences dialog, the event viewer, and closing.
#include <signal.h>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/preferences_widget.h"
#include "tests/tavrix/server_process.h"
#include "tests/tavrix_gui/dialog_test_helpers.h"
#include "tests/tavrix_gui/tavrix_gui_task_fixture.h"

namespace {

using kel::test::BoxRecorder;
using kel::test::TavrixGuiTaskTest;
using Access = TavrixGuiTaskTestAccess;
using kel::test::checkBox;
using kel::test::clickButton;
using kel::test::expectFitsAScreenOf768Lines;
using kel::test::kConstellations;
using kel::test::keepConstellations;
using kel::test::lineEdit;

// Puts a path in single quotes, so that the shell hands it on as one word even with spaces in it.
// The path must hold no single quote itself, since that would end the quoting early.
std::string quoted(const QString& path) {
    std::string text = "'";
    text += path.toStdString();
    text += '\'';
    return text;
}

// Gives each test a window that has finished loading and holds default preferences, with short
// ways to run a creation and to open a menu entry. The preferences tests below derive from it and
// add their own dialog driver.
class TavrixGuiDialogsTest : public TavrixGuiTaskTest {
protected:
    // The base class comes first, since the later steps work on its window. Setting default
    // preferences after the loading keeps the outcome from depending on what was loaded.
    void SetUp() override {
        TavrixGuiTaskTest::SetUp();
        endLoading();
        Access::setPreferences(*window, Access::Preferences());
    }
    // Starts a creation of the demo job and waits for its end. True says only that the tasks
    // ended, not that the creation succeeded, so a test that needs a good result has to look at
    // the report or the output.
    bool create(const QString& out) {
        setDemoJob(out);
        Access::startCancel(*window);
        return waitForTasks();
    }
    void trigger(const QString& text) { kel::test::triggerMenu(window.get(), text); }
    // Sorted by name, so two listings of an unchanged folder compare equal. Hidden entries are not
    // listed, since the filter does not ask for them.
    QStringList entriesOf(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// ---- report as PDF ----

TEST_F(TavrixGuiDialogsTest, ReportSavedAsPdf) {
    ASSERT_TRUE(create(home() + "/ref.qbn"));
    const QString report = Access::outputLog(*window)->toPlainText();
    // Without this line the report would not come from a finished station choice, and the
    // comparison with the PDF further down would prove little.
    ASSERT_TRUE(report.contains("- Using station: DEMO:CEDA")) << report.toStdString();

    const QString pdf = home() + "/report.pdf";
    BoxRecorder boxes;
    // The hook has to stand before the slot runs, because the slot opens the file dialog and the
    // hook answers it with this path. The slot is called by its name, directly in this thread, so
    // it has returned when the checks begin.
    kel::test::FileDialogHook hook(pdf);
    QMetaObject::invokeMethod(window.get(), "saveReportToPdfSlot");
    EXPECT_EQ(hook.dialogsAnswered(), 1);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts.join("\n").toStdString();
    ASSERT_TRUE(QFileInfo(pdf).isFile());

    // The expected strings carry the exact padding that pdfinfo puts between label and value. The
    // line feed after the page count makes it exactly 1 and not the first digit of a longer
    // number.
    const std::string info = kel::test::commandOutput("pdfinfo " + quoted(pdf));
    EXPECT_NE(info.find("Creator:         tavrix_gui\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           tavrix_gui Report\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;

    // The report's lines in order, white space aside (a long line wraps).
    QString pageText =
        QString::fromStdString(kel::test::commandOutput("pdftotext -layout " + quoted(pdf) + " -"));
    pageText.remove(QRegExp("\\s"));
    // The search for each line starts behind the one found before, which is what proves the order
    // and makes repeated lines count separately. Say "-Usingstation:DEMO:CEDA", 23 characters
    // without its spaces, is found at 100: the next search starts at 123.
    int at = 0, checked = 0;
    for (QString line : report.split('\n')) {
        line.remove(QRegExp("\\s"));
        if (line.isEmpty()) continue;
        const int found = pageText.indexOf(line, at);
        EXPECT_GE(found, 0) << line.toStdString();
        // A missing line leaves the start where it was, so it fails alone and the lines after it
        // are still compared.
        if (found >= 0) at = found + line.size();
        ++checked;
    }
    // Keeps a nearly empty report from passing with hardly a line compared.
    EXPECT_GT(checked, 10);

    // Every font is embedded.
    const QString fonts = QString::fromStdString(kel::test::commandOutput("pdffonts " + quoted(pdf)));
    int listed = 0, embedded = 0;
    for (const QString& line : fonts.split('\n').mid(2)) {  // after the heading and its rule
        // Counted from the end because the type may be one word or two. "Mono TrueType WinAnsi yes
        // yes yes 7 0" has 8 fields and takes index 3, "Mono CID TrueType Identity-H yes yes yes 7
        // 0" has 9 and takes index 4: both are the "emb" column. Blank lines have too few fields
        // and are skipped.
        const QStringList fields = line.simplified().split(' ', Qt::SkipEmptyParts);
        // name type [type2] encoding emb sub uni object ID: "emb" is the fifth field from the end.
        if (fields.size() < 7) continue;
        ++listed;
        if (fields[fields.size() - 5] == "yes") ++embedded;
    }
    // Without a font in the list, the next check would compare 0 with 0 and pass.
    EXPECT_GT(listed, 0) << fonts.toStdString();
    EXPECT_EQ(embedded, listed) << fonts.toStdString();

    // The font is fixed pitch: every word takes the same width per character.
    const QString wordBoxes =
        QString::fromStdString(kel::test::commandOutput("pdftotext -bbox " + quoted(pdf) + " -"));
    // Captures the left edge, the right edge and the text of each word; the vertical edges are
    // matched but not kept.
    const QRegularExpression wordPattern(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
    std::vector<double> advances;
    QStringList wordTexts;
    for (auto match = wordPattern.globalMatch(wordBoxes); match.hasNext();) {
        const QRegularExpressionMatch word = match.next();
        QString text = word.captured(3);
        // The entities become single characters again because the length divides the width:
        // "a&lt;b" is 6 characters in the markup but 3 on the page.
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
        // The ampersand comes last. Earlier, it would turn "&amp;lt;" into "&lt;" and the next
        // replacement would make "<" of it, though the page shows "&lt;".
        text.replace("&amp;", "&");
        // A word of 4 characters from 72.0 to 96.0 gives 6.0 per character. The texts are kept at
        // the same index, to name the word in a failure.
        advances.push_back((word.captured(2).toDouble() - word.captured(1).toDouble()) / text.size());
        wordTexts << text;
    }
    // Enough words for a meaningful median; it also keeps the access to the middle element below
    // within the vector.
    ASSERT_GT(advances.size(), 20u) << wordBoxes.toStdString();
    // nth_element reorders what it works on, so it gets a copy: the original must stay in step
    // with the word texts.
    std::vector<double> sorted = advances;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // The median serves as the reference because a few odd words do not move it, as they would a
    // mean. With a median of 6.0, widths from 5.88 to 6.12 pass.
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.0);
    QStringList uneven;
    for (std::size_t i = 0; i < advances.size(); ++i)
        if (std::abs(advances[i] - median) > median * 0.02)
            uneven << QString("%1 (%2 per character, not %3)")
                          .arg(wordTexts[int(i)])
                          .arg(advances[i])
                          .arg(median);
    EXPECT_TRUE(uneven.isEmpty()) << uneven.mid(0, 10).join('\n').toStdString();

    // Rendered, the top part of the page carries dark text; the picture is kept.
    const QString folder = QString::fromStdString(kel::test::buildDir()) + "/screenshots";
    // Made beforehand, as pdftoppm writes into an existing folder only.
    QDir().mkpath(folder);
    // Without the extension: pdftoppm adds ".png" itself, and with -singlefile no page number.
    const QString png = folder + "/tavrix_gui_report_pdf";
    ASSERT_EQ(std::system(("pdftoppm -r 60 -png -singlefile " + quoted(pdf) + " " + quoted(png)).c_str()), 0);
    const QImage page(png + ".png");
    ASSERT_FALSE(page.isNull());
    // At 60 dots per inch an A4 page is about 496 by 702 pixels, so the loop covers roughly the
    // first 175 rows. A blank page would count 0 dark pixels, and one in another colour than dark
    // text stays low as well.
    int dark = 0;
    for (int y = 0; y < page.height() / 4; ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 96 ? 1 : 0;
    EXPECT_GT(dark, 200);
}

TEST_F(TavrixGuiDialogsTest, PdfNotWrittenGivesNothingOrAWarning) {
    Access::outputLog(*window)->setPlainText("Settings\n========\n");
    // Taken before the first dialog, so that any file the cancelled save left behind shows as a
    // difference.
    const QStringList before = entriesOf(home());

    // Cancelled dialog: nothing written, no box.
    {
        BoxRecorder boxes;
        // The null path stands for a cancelled dialog. Braces are needed here: with parentheses
        // the line would declare a function named hook instead of making an object.
        kel::test::FileDialogHook hook{QString()};
        QMetaObject::invokeMethod(window.get(), "saveReportToPdfSlot");
        EXPECT_EQ(hook.dialogsAnswered(), 1);
        EXPECT_EQ(entriesOf(home()), before);
        EXPECT_EQ(boxes.count(), 0);
    }
    // A path under a regular file cannot be written: our warning, no file.
    const QString plain = home() + "/plain";
    // Written only after the listings were compared, since it adds an entry to the same folder.
    ASSERT_TRUE(kel::test::writeFile(plain.toStdString(), "x"));
    BoxRecorder boxes;
    kel::test::FileDialogHook hook(plain + "/report.pdf");
    QMetaObject::invokeMethod(window.get(), "saveReportToPdfSlot");
    ASSERT_TRUE(kel::test::waitFor([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.titles[0], "PDF Error");
    EXPECT_EQ(boxes.texts[0], "The report could not be written to \"" + plain + "/report.pdf\".");
    EXPECT_FALSE(QFileInfo::exists(plain + "/report.pdf"));
    // Still the single byte written above, so the failed save did not touch the file that stands
    // in the way.
    EXPECT_EQ(QFileInfo(plain).size(), 1);
}

// ---- diagnostic report and event viewer ----

TEST_F(TavrixGuiDialogsTest, DiagnosticReportIsAModalWindow) {
    QString title;
    bool modal = false;
    // The answer is set up before the menu entry is triggered, because the values it collects are
    // read as soon as the trigger returns. They are copied out here, while the dialog still
    // exists.
    kel::test::answerModal([&](QWidget* w) {
        title = w->windowTitle();
        // All three have to hold: the dialog blocks input, belongs to the main window, and is a
        // window of its own rather than a child widget placed inside it.
        modal = w->isModal() && w->parentWidget() == window.get() && w->isWindow();
        static_cast<QDialog*>(w)->done(0);
    });
    trigger("Display Diagnostic Report...");
    EXPECT_EQ(title, "tavrix_gui Diagnostic Report");
    EXPECT_TRUE(modal);
}

}  // namespace

namespace {

// ---- preferences dialog ----

class TavrixGuiPreferencesTest : public TavrixGuiDialogsTest {
protected:
    // Opens the dialog, runs fill on it and clicks OK (or Cancel).
    void runPreferences(const std::function<void(QWidget*)>& fill, bool ok = true) {
        // Shows afterwards that a modal widget came up at all; without it, a menu entry that opens
        // nothing would pass with none of the checks in fill run.
        bool ran = false;
        kel::test::answerModal([&](QWidget* m) {
            ran = true;
            if (qobject_cast<PreferencesWidget*>(m) == nullptr) {
                ADD_FAILURE() << "modal " << m->metaObject()->className();
                return;
            }
            // A failed ASSERT in fill leaves only fill, so the button is still clicked and the
            // dialog does not stay open.
            fill(m);
            clickButton(m, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        trigger("Preferences");
        EXPECT_TRUE(ran);
    }
    // Reads the settings file's value, not the window's member, so the tests can compare the two.
    // A key that is not there gives an invalid QVariant, which toInt() would turn into 0.
    QVariant stored(const QString& key) const {
        QSettings s(settingsGlobalFile, QSettings::IniFormat);
        return s.value("Preferences/" + key);
    }
    // The entries under the report's "- Requested constellations:" line.
    static QStringList requestedConstellations(const QString& report) {
        QStringList names;
        const QStringList lines = report.split('\n');
        // The pattern has to match the whole line, and ".*" lets further words stand before the
        // colon.
        const int at = lines.indexOf(QRegExp("- Requested constellations.*:"));
        // The entries end at the first line without the "  * " prefix; "  * GPS" gives "GPS". The
        // test of at keeps a missing heading, index -1, from starting the search at the top of the
        // report.
        for (int i = at + 1; at >= 0 && i < lines.size() && lines[i].startsWith("  * "); ++i)
            names << lines[i].mid(4);
        // A missing heading gives a text of its own, so it cannot be mistaken for a heading with
        // no entries.
        return at >= 0 ? names : QStringList{"(no line)"};
    }
};

// The dialog's pages scroll where a 768-line screen with a 48-px panel
// cannot hold them; the buttons stay in reach.
TEST_F(TavrixGuiPreferencesTest, FitsAScreenOf768LinesWithItsButtonsInReach) {
    // Left with Cancel, as only the layout is of interest.
    runPreferences([](QWidget* m) { expectFitsAScreenOf768Lines(m); }, false);
}

TEST_F(TavrixGuiPreferencesTest, ControlsReachMembersAndSettingsFile) {
    // Every box starts from its member, and a click turns it over.
    const struct {
        const char* label;
        const char* key;
        // A function and not a value, since the member is read once before the dialog and again
        // after it.
        std::function<bool()> member;
    } boxes[] = {
        {"Automatically set the position to the one of the QBN input file", "copyPosFromFile",
         [&] { return Access::preferences(*window).copyPos; }},
        {"Automatically set the interval to the one of the QBN input file", "copyIntervalFromFile",
         [&] { return Access::preferences(*window).copyInterval; }},
        {"Compute Doppler from carrier phase", "computeDoppler",
         [&] { return Access::computeDoppler(*window); }},
        {"Do not use the signals from the QBN input file for the station search algorithm", "noAutoSignals",
         [&] { return Access::noAutoSignals(*window); }},
        {"Write log file", "writeLogFile", [&] { return Access::preferences(*window).writeLogFile; }},
        {"Keep downloaded RINEX files", "keepRinex", [&] { return Access::preferences(*window).keepRinex; }},
    };
    // The starting values are noted before the dialog opens: they are what the boxes must show,
    // and their opposites are what must be stored.
    std::vector<bool> before;
    for (const auto& b : boxes) before.push_back(b.member());
    const QString temp = home() + "/tmp_finder";
    runPreferences([&](QWidget* m) {
        for (std::size_t i = 0; i < std::size(boxes); ++i) {
            QCheckBox* box = checkBox(m, boxes[i].label);
            ASSERT_NE(box, nullptr) << boxes[i].label;
            EXPECT_EQ(box->isChecked(), before[i]) << boxes[i].label;
            kel::test::clickCheckBox(box);
        }
        QLineEdit* black = lineEdit(m, "Station Blacklist:");
        QLineEdit* tempEdit = lineEdit(m, "Temp Folder:");
        ASSERT_NE(black, nullptr);
        ASSERT_NE(tempEdit, nullptr);
        QTest::keyClicks(black, "DEMO:CEDB;XXXX");
        QTest::keyClicks(tempEdit, temp);
        // The constellation boxes in table order after their label.
        QStringList order;
        // The children come in the order of the object tree, and the name filter drops the other
        // check boxes. Comparing the whole list also finds a constellation that is missing or
        // there twice.
        for (QCheckBox* box : m->findChildren<QCheckBox*>())
            if (kConstellations.contains(box->text())) order << box->text();
        EXPECT_EQ(order, kConstellations);
        keepConstellations(m, {"GPS", "BeiDou", "IRNSS"});
    });
    for (std::size_t i = 0; i < std::size(boxes); ++i) {
        EXPECT_EQ(boxes[i].member(), !before[i]) << boxes[i].label;
        EXPECT_EQ(stored(boxes[i].key).toBool(), !before[i]) << boxes[i].key;
    }
    EXPECT_EQ(Access::preferences(*window).blackList, "DEMO:CEDB;XXXX");
    EXPECT_EQ(stored("blackList").toString(), "DEMO:CEDB;XXXX");
    EXPECT_EQ(Access::preferences(*window).tempDir, temp);
    EXPECT_EQ(stored("tempDir").toString(), temp);
    // The mask has one bit for each constellation, so the three boxes kept give 1 + 8 + 64 = 73,
    // both in the member and in the file.
    EXPECT_EQ(Access::preferences(*window).constellations, 1 + 8 + 64);
    EXPECT_EQ(stored("constellations").toInt(), 1 + 8 + 64);

    // The dialog opens again on the stored values; boxes follow the mask.
    runPreferences(
        [&](QWidget* m) {
            // Goes through all constellations, so a box wrongly ticked is found as well as one
            // wrongly left empty.
            for (const QString& name : kConstellations)
                EXPECT_EQ(checkBox(m, name)->isChecked(),
                          QStringList({"GPS", "BeiDou", "IRNSS"}).contains(name))
                    << name.toStdString();
            EXPECT_EQ(lineEdit(m, "Station Blacklist:")->text(), "DEMO:CEDB;XXXX");
        },
        false);
}

TEST_F(TavrixGuiPreferencesTest, NoConstellationStoresZeroAndTheReportListsNone) {
    runPreferences([&](QWidget* m) { keepConstellations(m, {}); });
    EXPECT_EQ(Access::preferences(*window).constellations, 0);
    // Needed before the comparison with 0, which a key never written would pass too.
    ASSERT_TRUE(stored("constellations").isValid());
    EXPECT_EQ(stored("constellations").toInt(), 0);
    BoxRecorder boxes;  // the finder may find nothing to do
    ASSERT_TRUE(create(home() + "/ref.qbn"));
    const QString report = Access::report(*window);
    // An empty text means that the heading is there with nothing under it; without the heading the
    // helper would return "(no line)" and the check would fail.
    EXPECT_EQ(requestedConstellations(report).join(",").toStdString(), "") << report.toStdString();
}

TEST_F(TavrixGuiPreferencesTest, ListingOnlyWhenTheStationPageShows) {
    setDemoJob(home() + "/out.qbn");
    // Counts the tasks that start on the watcher, which is how a station listing shows itself
    // here.
    QSignalSpy started(&Access::runWatcher(*window), &QFutureWatcher<void>::started);
    const int stationPage = 3;
    const struct {
        int page;
        int listings;
    } cases[] = {{Access::filesPage(*window), 0}, {stationPage, 1}};
    for (const auto& c : cases) {
        Access::pages(*window)->setCurrentIndex(c.page);
        // Changing the page may start a task itself. That one is waited out and the count cleared,
        // so that only what the accepted dialog starts is counted.
        ASSERT_TRUE(waitForTasks());
        QTest::qWait(50);
        started.clear();
        runPreferences([](QWidget*) {});
        ASSERT_TRUE(waitForTasks());
        // Leaves time for a late start to be counted, which matters most for the page where none
        // is expected.
        QTest::qWait(100);
        EXPECT_EQ(started.count(), c.listings) << "page " << c.page;
    }
}

TEST_F(TavrixGuiPreferencesTest, AcceptedDuringACreationReachTheFinderAfterIt) {
    setDemoJob(home() + "/ref.qbn");
    Access::startCancel(*window);
    // The dialog must meet a running creation. This is checked before it opens and again after it
    // closes, as otherwise the test would pass without covering the case it is about.
    ASSERT_TRUE(Access::taskRunning(*window));
    runPreferences([&](QWidget* m) { keepConstellations(m, {"GLONASS", "Galileo"}); });
    // Stored at once, while the creation still runs.
    EXPECT_EQ(stored("constellations").toInt(), 6);
    ASSERT_TRUE(Access::taskRunning(*window)) << "the creation ended before the dialog did";
    ASSERT_TRUE(waitForTasks());
    // The running creation keeps the four constellations it was started with, although the file
    // already holds the new mask. Only the second creation, below, lists the two chosen in the
    // dialog.
    EXPECT_EQ(requestedConstellations(Access::report(*window)).join(",").toStdString(),
              "GPS,GLONASS,Galileo,BeiDou")
        << Access::report(*window).toStdString();
    ASSERT_TRUE(create(home() + "/ref2.qbn"));
    EXPECT_EQ(requestedConstellations(Access::report(*window)).join(",").toStdString(), "GLONASS,Galileo");
}

TEST_F(TavrixGuiPreferencesTest, CancelStoresNothing) {
    // Brings the file into being with the present values, so that there is something to compare
    // with.
    Access::writeSettings(*window);
    const std::string conf = settingsGlobalFile.toStdString();
    // A fixed time in the past shows any rewrite, even one that puts back the same bytes.
    ASSERT_TRUE(kel::test::setModificationTime(conf, 1500000000));
    const std::string bytes = kel::test::readFile(conf);
    // A copy, so a change of the window's preferences cannot change what they are compared with.
    const auto prefs = Access::preferences(*window);
    runPreferences(
        [&](QWidget* m) {
            // Changes a mask, a check box and a text, so that Cancel has one of each kind to drop.
            keepConstellations(m, {"SBAS"});
            kel::test::clickCheckBox(checkBox(m, "Keep downloaded RINEX files"));
            QTest::keyClicks(lineEdit(m, "Station Blacklist:"), "CEDA");
        },
        false);
    EXPECT_EQ(kel::test::readFile(conf), bytes);
    EXPECT_EQ(kel::test::modificationTime(conf), 1500000000);
    EXPECT_EQ(Access::preferences(*window).constellations, prefs.constellations);
    EXPECT_EQ(Access::preferences(*window).keepRinex, prefs.keepRinex);
    EXPECT_EQ(Access::preferences(*window).blackList, prefs.blackList);
}

}  // namespace

namespace {

// ---- event viewer ----

TEST_F(TavrixGuiDialogsTest, EventViewerComesUpActive) {
    window->show();
    ASSERT_NE(globalEventWindow, nullptr);
    // Minimized first, so the menu entry has to restore the window and not merely find it showing.
    globalEventWindow->showMinimized();
    QTest::qWait(50);
    trigger("Event Viewer");
    EXPECT_TRUE(globalEventWindow->isVisible());
    EXPECT_FALSE(globalEventWindow->isMinimized());
    // The window system may activate a window later than the call that asks for it, hence the
    // wait.
    EXPECT_TRUE(kel::test::waitFor([] { return QApplication::activeWindow() == globalEventWindow; }));
}

TEST_F(TavrixGuiDialogsTest, EventLogHoldsReportsAndErrors) {
    ASSERT_TRUE(create(home() + "/ref.qbn"));
    const QString report = Access::report(*window);
    ASSERT_FALSE(report.isEmpty());
    // Far from every station: the creation fails and the box shows why.
    BoxRecorder boxes;
    setPosition(6378137.0, 0.0, 0.0);
    Access::startCancel(*window);
    ASSERT_TRUE(waitForTasks());
    ASSERT_TRUE(kel::test::waitFor([&] { return boxes.count() >= 1; }));
    // Looks for an entry with the same severity and exactly the same text. It reads the entries
    // anew on each call, so the waits below also see those added in the meantime.
    auto holds = [&](int severity, const QString& text) {
        for (const EventWindow::Entry& e : globalEventWindow->entries())
            if (e.severity == severity && e.text == text) return true;
        return false;
    };
    EXPECT_TRUE(kel::test::waitFor([&] { return holds(EVENT_INFO, report); }));
    // The first text may be used here because the wait above has made sure that a box was
    // recorded.
    EXPECT_TRUE(kel::test::waitFor([&] { return holds(EVENT_ERROR, boxes.texts[0]); }))
        << boxes.texts[0].toStdString();
}

// ---- closing ----

TEST_F(TavrixGuiDialogsTest, ClosingAsksAsConfirmOnQuitSays) {
    const struct {
        const char* name;
        bool confirm;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        // Ticked in the Cancel case too: a refused close must not store the tick.
        bool tickDoNotAsk;
        bool closes;
        // Checked only for the cases that close; where the window stays open, the whole file is
        // compared instead.
        bool storedConfirm;
    } cases[] = {
        {"confirmOnQuit off", false, QMessageBox::NoButton, false, true, false},
        {"Cancel", true, QMessageBox::Cancel, true, false, true},
        {"Yes", true, QMessageBox::Yes, false, true, true},
        {"Yes, do not ask again", true, QMessageBox::Yes, true, true, false},
    };
    const std::string conf = settingsGlobalFile.toStdString();
    for (const auto& c : cases) {
        // The old window goes first, while the event viewer it may still use exists.
        window.reset();
        // A window that stayed open leaves its event viewer; the next window makes its own.
        delete globalEventWindow;
        globalEventWindow = nullptr;
        window = std::make_unique<TavrixGui>();
        endLoading();
        window->show();
        // The global and the file are brought to the same value before each case, as the case
        // before may have stored another one.
        confirmOnQuit = c.confirm;
        Access::writeSettings(*window);
        ASSERT_TRUE(kel::test::setModificationTime(conf, 1500000000));
        const std::string bytes = kel::test::readFile(conf);

        int questions = 0;
        QString title, text;
        // The answer is set up only where a question is expected.
        if (c.answer != QMessageBox::NoButton)
            kel::test::answerModal([&](QWidget* m) {
                auto* box = qobject_cast<QMessageBox*>(m);
                ASSERT_NE(box, nullptr);
                ++questions;
                title = box->windowTitle();
                text = box->text();
                ASSERT_NE(box->checkBox(), nullptr);
                box->checkBox()->setChecked(c.tickDoNotAsk);
                QTest::mouseClick(box->button(c.answer), Qt::LeftButton);
            });
        // Closed inside the application's event loop, which a close ends with 0.
        bool closed = false;
        // The timer fires once exec() below is running. Closing the last window ends the loop with
        // 0; a refused close would leave it running forever, so it is ended by hand with 7, which
        // tells the two apart.
        QTimer::singleShot(0, [&] {
            closed = window->close();
            if (!closed) QCoreApplication::exit(7);
        });
        EXPECT_EQ(QCoreApplication::exec(), c.closes ? 0 : 7) << c.name;
        EXPECT_EQ(closed, c.closes) << c.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name;
        EXPECT_EQ(questions, c.answer != QMessageBox::NoButton ? 1 : 0) << c.name;
        if (questions == 1) {
            EXPECT_EQ(title, "Exit tavrix_gui") << c.name;
            EXPECT_EQ(text, "Are you sure you'd like to exit tavrix_gui?") << c.name;
        }
        if (!c.closes) {
            EXPECT_TRUE(window->isVisible()) << c.name;
            // A refused close writes nothing: neither the bytes nor the time set above may change.
            EXPECT_EQ(kel::test::readFile(conf), bytes) << c.name;
            EXPECT_EQ(kel::test::modificationTime(conf), 1500000000) << c.name;
            EXPECT_NE(globalEventWindow, nullptr) << c.name;
            continue;
        }
        EXPECT_FALSE(window->isVisible()) << c.name;
        EXPECT_NE(kel::test::modificationTime(conf), 1500000000) << c.name;
        QSettings s(settingsGlobalFile, QSettings::IniFormat);
        EXPECT_EQ(s.value("Preferences/confirmOnQuit").toBool(), c.storedConfirm) << c.name;
        // A close takes the event viewer along and clears the global pointer to it.
        EXPECT_EQ(globalEventWindow, nullptr) << c.name;
    }
}

// A close during a creation whose download stalls (no low-speed limit, so
// only the program or the server can end it) ends the download itself while
// the server still holds the request, and removes the half-made output.
TEST_F(TavrixGuiDialogsTest, ClosingDuringACreationEndsItFirst) {
    // Lives to the end of the test, so that no low-speed limit ends the stalled download in place
    // of the close.
    const kel::test::NoLowSpeedLimit noLimit;
    kel::test::TempDir served;
    kel::test::ServerProcess server("tests/tavrix/servers/http_server.py", {served.path()}, true);
    ASSERT_TRUE(server.running());
    kel::test::TempDir db;
    ASSERT_TRUE(
        kel::test::buildStationDatabase(db.path() + "/tavrix.db", kel::test::stallingDemoSql(server.port())));
    ASSERT_TRUE(kel::test::writeFile(db.path() + "/version.txt", "1\n"));
    // Set before the creation starts, so that it works with the database built here, whose
    // downloads lead to the stalling server.
    setenv("TAVRIX_URL", kel::test::fileUrl(db.path()).c_str(), 1);
    // Otherwise the close would ask its question, and nothing here answers it.
    confirmOnQuit = false;
    window->show();
    setDemoJob(home() + "/ref.qbn");
    Access::startCancel(*window);
    // Waits until the stalled request has reached the server. A close before that would not meet a
    // download in progress.
    ASSERT_TRUE(kel::test::waitFor([&] {
        for (const std::string& r : server.requests())
            if (r.rfind("GET /stall", 0) == 0) return true;
        return false;
    }));
    const unsigned long stalled = kel::test::heldRequest(server.port());
    ASSERT_NE(stalled, 0u);
    EXPECT_TRUE(window->close());
    // Checked straight after the close, with no wait in between: the close itself has to see the
    // task to its end.
    EXPECT_FALSE(Access::runWatcher(*window).isRunning());
    EXPECT_TRUE(kel::test::clientEndedHeldRequest(server.port(), stalled));
    EXPECT_FALSE(QFile::exists(home() + "/ref.qbn"));
    // The torn-down pages are deleted; the task's end, posted before it
    // ended, and its progress timer, stopped, reach nothing of them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Access::progressTimer(*window) == nullptr || !Access::progressTimer(*window)->isActive());
    EXPECT_EQ(window->centralWidget(), nullptr);
}

// How long the child may take to end after SIGTERM: a hang guard only.
constexpr int kChildEndWaitMs = 60000;

// SIGTERM during a creation whose download stalls (the child has no
// low-speed limit) ends the program with status 0 while the server still
// holds the request, and removes the half-made output.
TEST_F(TavrixGuiDialogsTest, SigtermDuringACreationEndsTheProgramWithZero) {
    kel::test::TempDir served;
    kel::test::ServerProcess server("tests/tavrix/servers/http_server.py", {served.path()}, true);
    ASSERT_TRUE(server.running());
    kel::test::TempDir db;
    ASSERT_TRUE(
        kel::test::buildStationDatabase(db.path() + "/tavrix.db", kel::test::stallingDemoSql(server.port())));
    ASSERT_TRUE(kel::test::writeFile(db.path() + "/version.txt", "1\n"));
    // The child reads the job from the settings file this window writes.
    confirmOnQuit = false;
    setDemoJob(home() + "/ref.qbn");
    // The job and the switched-off question both reach the child through this file, so they are
    // set before it is written, and it is written while the window still exists.
    Access::writeSettings(*window);
    window.reset();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child needs no display this way.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TAVRIX_URL", QString::fromStdString(kel::test::fileUrl(db.path())));
    child.setProcessEnvironment(env);
    // In this mode the child clicks Process by itself once the button is enabled, and sets no
    // low-speed limit.
    child.start(KEL_TAVRIX_GUI_CHILD, {"process"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(kel::test::waitFor([&] {
        for (const std::string& r : server.requests())
            if (r.rfind("GET /stall", 0) == 0) return true;
        // A child that ends early ends the wait as well, so the next check can report its error
        // output at once instead of after a timeout.
        return child.state() != QProcess::Running;
    }));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    const unsigned long stalled = kel::test::heldRequest(server.port());
    ASSERT_NE(stalled, 0u);
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(kChildEndWaitMs));
    EXPECT_TRUE(kel::test::clientEndedHeldRequest(server.port(), stalled));
    // A process killed by the signal itself would count as crashed. A normal exit shows that the
    // program caught SIGTERM and left through its own shutdown.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(home() + "/ref.qbn"));
}

}  // namespace
