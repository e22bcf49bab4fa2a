// Error box: what it records in the event log, what it shows (offscreen), the
// engine log lines it takes, its advice and the settings-manager button.
#include "tavrix_gui/shared/navkit_error_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/quillet/quillet.h"
#include "outside/vtoqt_quillet/external_programs.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/gui_test_support.h"

namespace {

using kel::test::readFile;
using kel::test::writeFile;

// Status words (error flag 31, module 11, submodule 15, general flag 7, code)
// and their texts in the engine's message tables.
constexpr kel_error_t kWarningSeen = 0x000B0F8A;  // code 10
const QString kWarningSeenText = "One or more warnings were seen during calculation.";
constexpr kel_error_t kErrorOpeningFile = 0x800B0F9D;  // code 29
// The low byte 0x9D is the general flag 0x80 plus code 29, and the leading 8 is the error flag.
// The warning above has the same module and submodule without that flag.
const QString kErrorOpeningFileText = "Error opening file.";
constexpr kel_error_t kErrorWritingFile = 0x800B0FA0;  // code 32
const QString kErrorWritingFileText = "Error writing file.";

const QString kManager = "quilletsettingsmanager";
// Expected after a new log line that contains antinfo_file. It must match the box's wording letter
// by letter.
const QString kAntennaAdvice =
    "Possible there is something wrong with the Antenna Info file, please check the Antenna Info file "
    "setting with quilletsettingsmanager.";
const QString kNeQuickAdvice =
    "Possible there is something wrong with the Nequick path, please check the Nequick path setting with "
    "quilletsettingsmanager.";

// The box's "Open" button: its help-role button, or null.
QAbstractButton* openButtonOf(const QMessageBox& box) {
    // Looked up afresh on each call, since a report can remove the button or bring it back; a kept
    // pointer could name a button no longer in the box.
    for (QAbstractButton* b : box.buttons())
        if (box.buttonRole(b) == QMessageBox::HelpRole) return b;
    return nullptr;
}

// What one report showed.
struct Shown {
    // Stays false, with the other fields at their defaults, when no box came up. The silent case
    // relies on that.
    bool shown = false;
    QString title, text, detailed;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool openVisible = false;
    int width = 0;
};

// Gives each test an empty home with its own event log and engine log. The event log path, the
// external programs object and the log variable are global to the process, so SetUp sets them and
// TearDown puts them back for the next test.
class ErrorBox : public kel::test::GuiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(home() + "/.vantoria"));
        eventLogFile = home() + "/.vantoria/events.log";
        engineLog_ = home().toStdString() + "/engine.log";
        useEngineLog(engineLog_);
        extProgs = new ExternalPrograms(PROGRAM_TAVRIX_GUI, nullptr);
    }
    // Clears the pointer after the delete so that nothing later in the process finds a dead
    // object.
    void TearDown() override {
        delete extProgs;
        extProgs = nullptr;
        eventLogFile.clear();
        unsetenv("KEL_QUILLET_LOGFILE");
        QUILLET_resetInitialized();
    }

    // The variable is set first and the engine's state reset after it, so the new path is in place
    // when the engine initialises again.
    static void useEngineLog(const std::string& path) {
        setenv("KEL_QUILLET_LOGFILE", path.c_str(), 1);
        QUILLET_resetInitialized();
    }
    // Writes the old content back with the bytes behind it, so the file only grows and what a box
    // has already read keeps its place.
    void appendToEngineLog(const std::string& bytes) const {
        ASSERT_TRUE(writeFile(engineLog_, readFile(engineLog_) + bytes));
    }

    // The event log's lines as "<severity word>\t<text>".
    QStringList events() const {
        QStringList result;
        // Drops the first tab-separated field of each line, so the expected texts start at the
        // severity word.
        for (const QString& line : QString::fromStdString(readFile(eventLogFile.toStdString())).split('\n'))
            if (!line.isEmpty()) result << line.section('\t', 1);
        return result;
    }

    // Reports the words. When the box shows, notes what it shows, runs
    // whileShown, then closes it with Open (clickOpen) or OK.
    Shown report(NavkitErrorBox& box, const QList<kel_error_t>& words, bool clickOpen = false,
                 const std::function<void()>& whileShown = {}) {
        Shown seen;
        bool probed = false;
        // Queued before showErrors because that call does not return while the box is open. The
        // timer fires inside the box's own event loop, or in the wait below when no box is shown.
        QTimer::singleShot(0, [&] {
            probed = true;
            if (QApplication::activeModalWidget() != &box) return;
            seen.shown = true;
            seen.title = box.windowTitle();
            seen.text = box.text();
            seen.detailed = box.detailedText();
            seen.icon = box.icon();
            seen.openVisible = openButtonOf(box) != nullptr && kel::test::isShown(openButtonOf(box));
            seen.width = box.width();
            if (whileShown) whileShown();
            QAbstractButton* close = clickOpen ? openButtonOf(box) : box.button(QMessageBox::Ok);
            // Without a button to click the box is closed directly; otherwise its modal loop would
            // hold the test for ever.
            if (close == nullptr) {
                ADD_FAILURE() << "the box has no button to close it with";
                box.done(0);
                return;
            }
            close->click();
        });
        box.showErrors(words);
        // The timer's function refers to local variables, so report must not return before it has
        // run.
        EXPECT_TRUE(kel::test::waitFor([&] { return probed; }));
        return seen;
    }

    // Path of the log that SetUp names to the engine. A test that switches to another path returns
    // with useEngineLog(engineLog_).
    std::string engineLog_;
};

TEST_F(ErrorBox, SuccessWordsRecordNothingAndShowNothing) {
    NavkitErrorBox box(false, nullptr);
    // In each word the code, the low seven bits, is 0. That alone makes it a success: 0x80000000
    // has the error flag set and still counts as one.
    const QList<kel_error_t> lists[] = {{}, {0}, {0x000B0F80}, {0x000B0F00, 0x80000000, 0x000B0F80}};
    for (const QList<kel_error_t>& words : lists) {
        SCOPED_TRACE(words.size());
        EXPECT_FALSE(report(box, words).shown);
    }
    EXPECT_TRUE(events().isEmpty()) << events().join('\n').toStdString();
}

TEST_F(ErrorBox, WarningsAndErrorsInEventsTitleIconAndText) {
    // A single text is shown plain, two or more become an HTML list, and repeated words are listed
    // again. Success words drop out first, so an error beside one still counts as single. One
    // error is enough for the Error title and icon, even after a warning.
    const struct {
        const char* what;
        bool silent;
        QList<kel_error_t> words;
        QString title;
        QMessageBox::Icon icon;
        QString text;
        QStringList events;
    } cases[] = {
        {"one warning",
         false,
         {kWarningSeen},
         "Warning",
         QMessageBox::Warning,
         kWarningSeenText,
         {"Warning\tWarning: " + kWarningSeenText}},
        {"one error after a success word",
         false,
         {0x000B0F80, kErrorWritingFile},
         "Error",
         QMessageBox::Critical,
         kErrorWritingFileText,
         {"Error\tError: " + kErrorWritingFileText}},
        {"a warning and an error",
         false,
         {kWarningSeen, 0x000B0F80, kErrorWritingFile},
         "Error",
         QMessageBox::Critical,
         "<html><ul><li>" + kWarningSeenText + "</li><li>" + kErrorWritingFileText + "</li></ul></html>",
         {"Warning\tWarning: " + kWarningSeenText, "Error\tError: " + kErrorWritingFileText}},
        {"two warnings",
         false,
         {kWarningSeen, kWarningSeen},
         "Warning",
         QMessageBox::Warning,
         "<html><ul><li>" + kWarningSeenText + "</li><li>" + kWarningSeenText + "</li></ul></html>",
         {"Warning\tWarning: " + kWarningSeenText, "Warning\tWarning: " + kWarningSeenText}},
        {"silent: recorded, not shown",
         true,
         {kErrorWritingFile},
         "",
         QMessageBox::NoIcon,
         "",
         {"Error\tError: " + kErrorWritingFileText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no event log, so events() returns the lines of that case alone.
        QFile::remove(eventLogFile);
        NavkitErrorBox box(c.silent, nullptr);
        const Shown seen = report(box, c.words);
        EXPECT_EQ(seen.shown, !c.silent);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_FALSE(seen.openVisible);
        EXPECT_EQ(events(), c.events);
    }
}

TEST_F(ErrorBox, OpeningFileAdviceWhenTheLogFolderCannotBeWritten) {
    ASSERT_TRUE(writeFile(home().toStdString() + "/plain.txt", "a file, not a folder"));
    // A regular file stands where the folder should be, so this path cannot be created even by
    // root, for whom a write-protected folder would be no obstacle.
    const std::string unwritable = home().toStdString() + "/plain.txt/engine.log";
    const QString advice = "The Log file \"" + QString::fromStdString(unwritable) +
                           "\" is not writable, please check the Log file settings with " + kManager + ".";
    appendToEngineLog("antinfo_file missing\n");  // log advice never applies to code 29

    NavkitErrorBox box(false, nullptr);
    // The constructor already adds the button; a report then keeps it, removes it or adds it
    // again.
    ASSERT_NE(openButtonOf(box), nullptr);
    EXPECT_EQ(openButtonOf(box)->text(), "Open " + kManager);

    // Writable folder: no advice, and the constructor's button goes.
    Shown seen = report(box, {kErrorOpeningFile});
    EXPECT_EQ(seen.text, kErrorOpeningFileText);
    EXPECT_FALSE(seen.openVisible);
    EXPECT_EQ(openButtonOf(box), nullptr);

    // A log path under a regular file: advice under an empty line, and Open.
    useEngineLog(unwritable);
    QImage shot;
    QRect openRect;
    // The picture and the button's place are taken while the box is open, in coordinates of the
    // box, because the click on OK follows directly.
    seen = report(box, {kErrorOpeningFile}, false, [&] {
        shot = kel::test::saveScreenshot(&box, "navkit_error_box_open");
        openRect = QRect(openButtonOf(box)->mapTo(&box, QPoint(0, 0)), openButtonOf(box)->size());
    });
    EXPECT_EQ(seen.text, kErrorOpeningFileText + "\n\n" + advice);
    EXPECT_EQ(seen.title, "Error");
    EXPECT_TRUE(seen.openVisible);
    // The screenshot shows the button's label: several colours in its area.
    QSet<QRgb> colours;
    // Both ends are included, since bottom() and right() of a QRect are the last row and column
    // inside it.
    for (int y = openRect.top(); y <= openRect.bottom(); ++y)
        for (int x = openRect.left(); x <= openRect.right(); ++x)
            colours.insert(kel::test::colourAt(shot, &box, &box, QPoint(x, y)).rgb());
    // A button drawn without its label would show only a few flat colours; the smoothed edges of
    // letters add more.
    EXPECT_GT(colours.size(), 3);

    // Writable again: the button left from the last report goes.
    useEngineLog(engineLog_);
    seen = report(box, {kErrorOpeningFile});
    EXPECT_EQ(seen.text, kErrorOpeningFileText);
    EXPECT_FALSE(seen.openVisible);

    // No log file named: no advice.
    unsetenv("KEL_QUILLET_LOGFILE");
    QUILLET_resetInitialized();
    EXPECT_EQ(report(box, {kErrorOpeningFile}).text, kErrorOpeningFileText);
}

TEST_F(ErrorBox, AdviceFromNewLogLines) {
    // The third case has both hints, and the antenna advice wins although its line comes second.
    // The fourth has them in the wrong letter case, so neither is found.
    const struct {
        const char* newLines;
        QString advice;  // empty: none
    } cases[] = {
        {"E: antinfo_file: cannot read\n", kAntennaAdvice},
        {"E: Could not initialize NeQuick data\n", kNeQuickAdvice},
        {"Could not initialize NeQuick data\nantinfo_file\n", kAntennaAdvice},
        {"ANTINFO_FILE could not initialize nequick data\n", ""},
        {"", ""},  // the earlier lines are no longer new
    };
    // One box serves all the cases because it remembers how far it has read the log. That is why
    // the last case, which adds nothing, gets no advice from the lines before it.
    NavkitErrorBox box(false, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newLines);
        appendToEngineLog(c.newLines);
        const Shown seen = report(box, {kErrorWritingFile});
        EXPECT_EQ(seen.text,
                  c.advice.isEmpty() ? kErrorWritingFileText : kErrorWritingFileText + "\n\n" + c.advice);
        EXPECT_EQ(seen.openVisible, !c.advice.isEmpty());
    }
    // A later word's advice replaces an earlier one; a warning asks for Open too.
    appendToEngineLog("antinfo_file\n");
    // The opening error takes no advice from the log and its folder is writable, so the advice
    // here comes from the warning, the second word.
    const Shown seen = report(box, {kErrorOpeningFile, kWarningSeen});
    EXPECT_TRUE(seen.text.endsWith("</ul></html>\n\n" + kAntennaAdvice)) << seen.text.toStdString();
    EXPECT_TRUE(seen.openVisible);
}

TEST_F(ErrorBox, DetailedTextIsTheLogWrittenSinceTheLastReport) {
    // The reading position lives across reports of the same box, so the cases build on each other
    // and their order matters.
    NavkitErrorBox box(false, nullptr);
    const struct {
        const char* what;
        bool rewrite;  // replace the log instead of appending
        std::string bytes;
        std::string detailed;  // UTF-8
    } cases[] = {
        {"first lines, non-ASCII", false, "Größe äöü €\nzweite Zeile ß\n", "Größe äöü €\nzweite Zeile ß\n"},
        {"only the new line", false, "third\n", "third\n"},
        {"nothing new: no detailed text", false, "", ""},
        {"the log shrank: read from its start", true, "short\n", "short\n"},
        {"the log emptied", true, "", ""},
        {"written again after emptying", false, "again\n", "again\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rewrite cuts the log from 41 bytes to 6, below the position already read. After the
        // log is emptied, the next 6 bytes are as long as the earlier "short", so they show up
        // only if the position went back to 0 in between.
        if (c.rewrite)
            ASSERT_TRUE(writeFile(engineLog_, c.bytes));
        else
            appendToEngineLog(c.bytes);
        const Shown seen = report(box, {kErrorWritingFile});
        // Compared as UTF-8 bytes, so a log read in another encoding would fail on the umlauts and
        // the euro sign.
        EXPECT_EQ(seen.detailed.toStdString(), c.detailed);
        EXPECT_EQ(seen.text, kErrorWritingFileText);
    }
}

TEST_F(ErrorBox, BoxIsAsWideAsTheWidestDetailedLine) {
    NavkitErrorBox box(false, nullptr);
    // Measured while the log is empty, so this is the width without any detailed text.
    const int narrow = report(box, {kErrorWritingFile}).width;
    // A line wider than the box without it, and narrower than the screen
    // less the margin; lines end in CR LF, LF or nothing.
    const QFontMetrics metrics(box.font());
    QString wide = "W:";
    while (metrics.horizontalAdvance(wide) < narrow + 50) wide += 'M';
    // With a box 300 pixels wide, for example, the line grows to at least 350, and the box must
    // then be at least 100 wider than the line, 450 or more.
    const int wideWidth = metrics.horizontalAdvance(wide);
    ASSERT_LT(wideWidth + 100, QApplication::primaryScreen()->availableGeometry().width());
    appendToEngineLog("a\r\n" + wide.toStdString() + "\r\nb\nc");
    const Shown seen = report(box, {kErrorWritingFile});
    // The CR of each line end is gone from the text, and the last line needs no line end to be
    // shown.
    EXPECT_EQ(seen.detailed, "a\n" + wide + "\nb\nc");
    EXPECT_GE(seen.width, wideWidth + 100);
}

TEST_F(ErrorBox, ReportWhileShownOnlyChangesTheContents) {
    NavkitErrorBox box(false, nullptr);
    appendToEngineLog("first\n");
    // True only while the inner showErrors call is running. The queued function below reads it to
    // tell a nested modal loop from the first one.
    bool insideSecondReport = false;
    bool secondRunModal = false;
    bool secondProbed = false;
    Shown during;
    const Shown first = report(box, {kErrorWritingFile}, false, [&] {
        appendToEngineLog("second\n");
        // Closes a box that a second modal run would show, and notes it.
        QTimer::singleShot(0, [&] {
            secondProbed = true;
            // With the flag down the function is running in the outer loop or after it, which is
            // the expected case, so the box is left alone.
            if (!insideSecondReport) return;
            secondRunModal = true;
            box.done(0);
        });
        insideSecondReport = true;
        box.showErrors({kWarningSeen});
        insideSecondReport = false;
        // Noted at once, because report closes the box as soon as this function returns.
        during.shown = box.isVisible();
        during.title = box.windowTitle();
        during.text = box.text();
        during.detailed = box.detailedText();
    });
    // The queued function refers to variables of this test, so it has to run before they go out of
    // scope.
    EXPECT_TRUE(kel::test::waitFor([&] { return secondProbed; }));
    EXPECT_TRUE(first.shown);
    // Still the first text, as report copied the contents before the second report changed them.
    EXPECT_EQ(first.detailed, "first\n");
    EXPECT_FALSE(secondRunModal);
    EXPECT_TRUE(during.shown);
    EXPECT_EQ(during.title, "Warning");
    EXPECT_EQ(during.text, kWarningSeenText);
    EXPECT_EQ(during.detailed, "second\n");
    EXPECT_EQ(events(), QStringList({"Error\tError: " + kErrorWritingFileText,
                                     "Warning\tWarning: " + kWarningSeenText}));
}

TEST_F(ErrorBox, OpenStartsTheSettingsManagerAdvancedOkStartsNothing) {
    NavkitErrorBox box(false, nullptr);
    appendToEngineLog("antinfo_file\n");
    EXPECT_TRUE(report(box, {kErrorWritingFile}, false).openVisible);  // OK
    // A fresh line is needed before the second report, since the first one has used up the earlier
    // line and the Open button shows only with advice.
    appendToEngineLog("antinfo_file\n");
    EXPECT_TRUE(report(box, {kErrorWritingFile}, true).openVisible);  // Open
    const QList<QStringList> runs = recordedRuns(kManager, 1);
    // Two reports showed the button but only one click went to it, so one run is expected, with
    // "advanced" as its single argument.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0], QStringList{"advanced"});
    QTest::qWait(300);  // a late start by the OK click would show now
    EXPECT_EQ(recordedRuns(kManager, 0, 0).size(), 1);
}

TEST_F(ErrorBox, ConstructionAndDestructionAreCounted) {
    // The report goes to standard error, so it is captured there. A class without living objects
    // has no line in it.
    auto countLine = [] {
        testing::internal::CaptureStderr();
        MemLeakTracer::printReport(false);
        return testing::internal::GetCapturedStderr();
    };
    const std::string before = countLine();
    // Makes sure no box from an earlier test is still counted, which would spoil the count of one
    // below.
    EXPECT_EQ(before.find("NavkitErrorBox"), std::string::npos) << before;
    {
        // The inner block destroys the box before the last count is taken.
        NavkitErrorBox box(false, nullptr);
        report(box, {kErrorWritingFile});  // removes the Open button, which the box still owns
        const std::string alive = countLine();
        EXPECT_NE(alive.find("NavkitErrorBox: 1 object(s)"), std::string::npos) << alive;
    }
    const std::string after = countLine();
    EXPECT_EQ(after.find("NavkitErrorBox"), std::string::npos) << after;
}

}  // namespace
