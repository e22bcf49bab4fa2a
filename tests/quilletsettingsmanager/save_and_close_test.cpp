// Saving into receiver.conf and the close sequence, in process: Apply, the
// question on closing, a close during a slow check, a failed save, and the
// round trip of chooser paths through Qt's INI writer to the engine's reader.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QWidget>

#include "tests/quilletsettingsmanager/settings_manager_fixture.h"

namespace kel::test {
namespace {

// Runs the settings window inside the test process and checks what Apply and closing do to
// receiver.conf, to the window's own settings file and to the row texts. Most tests begin with
// both rows agreeing with receiver.conf, then change a chooser or the file itself, then apply or
// close. Row texts follow the periodic check, so a test waits for a fresh check before it reads
// them. Loops call finish() after each case, because the library caches what it read and the next
// start must look it up again.
class SaveAndClose : public SettingsManagerTest {
protected:
    // receiver.conf names <h>/logs/trace.log and <h>/ant/quillet.antinfo.
    void startWithBothSet() {
        // Only the folder of trace.log is made here, not the log file itself; both antenna files
        // have to exist for their row to read OK.
        makeFile("logs/keep");
        for (const char* file : {"ant/quillet.antinfo", "ant/other.antinfo"}) makeFile(file);
        // Must come before start(): a start that finds no keys stores presets of its own.
        writeBytes(confPath(), confText(antInfoFile(), logFile()));
        start();
        waitForFreshCheck();
        ASSERT_EQ(logStatus(), kOkLog);
        ASSERT_EQ(antInfoStatus(), kOkAntInfo);
    }
    QString logFile() const { return path("logs/trace.log"); }
    QString antInfoFile() const { return path("ant/quillet.antinfo"); }
    void apply() { window()->findChild<QPushButton*>("applyButton")->click(); }
    // A new QFileInfo for each call, since a kept one may return a cached time.
    QDateTime confTime() const { return QFileInfo(confPath()).lastModified(); }
};

TEST_F(SaveAndClose, Apply) {
    struct Case {
        const char* name;
        const char* log;           // <h>: the user folder
        const char* antInfo;       // chooser paths before Apply
        const char* logPutInFile;  // a value the test writes into receiver.conf after the start, or null
        bool written;              // receiver.conf rewritten
        const char* confLog;       // receiver.conf's values after Apply
        const char* confAntInfo;
        QString logText;  // row texts after Apply
        QString antInfoText;
    } cases[] = {
        {"nothing changed", "<h>/logs/trace.log", "<h>/ant/quillet.antinfo", nullptr, false,
         "<h>/logs/trace.log", "<h>/ant/quillet.antinfo", kOkLog, kOkAntInfo},
        {"equal after cleaning", "<h>/logs//./trace.log", "<h>//ant/quillet.antinfo", nullptr, false,
         "<h>/logs/trace.log", "<h>/ant/quillet.antinfo", kOkLog, kOkAntInfo},
        {"only the antenna row", "<h>/logs/trace.log", "<h>/ant/other.antinfo", "<h>/logs/put.log", true,
         "<h>/logs/put.log", "<h>/ant/other.antinfo", kOkLog, kOkAntInfo},
        {"both rows", "<h>/logs/new.log", "<h>/ant/other.antinfo", nullptr, true, "<h>/logs/new.log",
         "<h>/ant/other.antinfo", kOkLog, kOkAntInfo},
        {"emptied log path", "", "<h>/ant/quillet.antinfo", nullptr, true, "", "<h>/ant/quillet.antinfo",
         "No Log file set.", kOkAntInfo},
    };
    const auto expand = [this](const char* text) { return QString::fromUtf8(text).replace("<h>", home()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWithBothSet();
        // Written after the start, so the log row still shows trace.log while the file says
        // put.log. In "only the antenna row" put.log must survive Apply, which shows that a row
        // without a change of its own is not written back.
        if (c.logPutInFile) writeBytes(confPath(), confText(antInfoFile(), expand(c.logPutInFile)));
        // Taken after the test's own edit, so that edit does not count as a rewrite by Apply.
        const QByteArray before = readBytes(confPath());
        const QDateTime beforeTime = confTime();
        chooser("logFileChooser")->setFile(expand(c.log));
        chooser("antInfoChooser")->setFile(expand(c.antInfo));
        QThread::msleep(20);  // a rewrite shows in the modification time
        apply();
        EXPECT_EQ(readBytes(confPath()) != before, c.written);
        // The bytes alone would miss a rewrite with equal content; the time catches it. For "equal
        // after cleaning", <h>/logs//./trace.log cleans to <h>/logs/trace.log, so neither may
        // change.
        EXPECT_EQ(confTime() != beforeTime, c.written);
        EXPECT_EQ(readBytes(confPath()), confText(expand(c.confAntInfo), expand(c.confLog)));
        waitForFreshCheck();
        EXPECT_EQ(logStatus(), c.logText);
        EXPECT_EQ(antInfoStatus(), c.antInfoText);
        EXPECT_EQ(box()->title(), "Advanced Settings");
        finish();
    }
}

// Apply finds the row equal to the cached value and leaves the file alone, but drops the cache.
// The next check then reads other.antinfo from the file, while the row still holds
// quillet.antinfo, and so reports a change.
TEST_F(SaveAndClose, ApplyWithNothingChangedStillMakesTheLibraryReadAgain) {
    startWithBothSet();
    // Changed behind the library's back: its cached value still agrees with the row.
    const QByteArray edited = confText(path("ant/other.antinfo"), logFile());
    writeBytes(confPath(), edited);
    const QDateTime editedTime = confTime();
    waitForFreshCheck();
    // The periodic check alone does not notice the edit.
    EXPECT_EQ(antInfoStatus(), kOkAntInfo);
    apply();
    EXPECT_EQ(readBytes(confPath()), edited);
    EXPECT_EQ(confTime(), editedTime);
    waitForFreshCheck();
    EXPECT_EQ(antInfoStatus(), kApplyToSave);
    EXPECT_EQ(box()->title(), "Advanced Settings: [Changed]");
}

TEST_F(SaveAndClose, CloseWithoutDifferencesAsksNothing) {
    startWithBothSet();
    const QByteArray conf = readBytes(confPath());
    bool asked = false;
    // If close() opened a question, its event loop would run this timer, which notes the box and
    // closes it, so the test cannot hang.
    QTimer::singleShot(0, [&asked] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            asked = true;
            modal->close();
        }
    });
    EXPECT_TRUE(window()->close());
    // With no question the timer is still pending; it has to run before asked is read and while
    // that variable exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(readBytes(confPath()), conf);
    QSettings written(settingsGlobalFile, QSettings::IniFormat);
    EXPECT_EQ(written.childGroups(), QStringList({"Geometry", "antinfo", "logfile"}));
    EXPECT_TRUE(written.contains("Geometry/geometry"));
    EXPECT_EQ(written.value("logfile/file").toString(), logFile());
    EXPECT_EQ(written.value("antinfo/file").toString(), antInfoFile());
}

TEST_F(SaveAndClose, CloseWithDifferencesAsks) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool closes;
        bool confWritten;
        bool settingsWritten;
    } cases[] = {
        {QMessageBox::Yes, true, true, true},
        {QMessageBox::No, true, false, true},
        {QMessageBox::Cancel, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Removes what an earlier case left, so that the file's existence further down proves this
        // close wrote it.
        QFile::remove(settingsGlobalFile);
        startWithBothSet();
        chooser("antInfoChooser")->setFile(path("ant/other.antinfo"));
        const QByteArray conf = readBytes(confPath());
        QStringList asked;  // title, text, icon, default button
        // Set up before close(), which does not return until the question has been answered.
        answerModal([&asked, answer = c.answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            asked << box->windowTitle() << box->text() << QString::number(box->icon())
                  << QString::number(box->standardButton(box->defaultButton()));
            box->button(answer)->click();
        });
        EXPECT_EQ(window()->close(), c.closes);
        EXPECT_EQ(asked,
                  QStringList({"Exit quilletsettingsmanager",
                               "Do you want to save the changes before closing quilletsettingsmanager?",
                               QString::number(QMessageBox::Question), QString::number(QMessageBox::Yes)}));
        EXPECT_EQ(window()->isVisible(), !c.closes);
        // Only Yes stores other.antinfo; after No and Cancel the bytes must be the ones read
        // before closing.
        EXPECT_EQ(readBytes(confPath()),
                  c.confWritten ? confText(path("ant/other.antinfo"), logFile()) : conf);
        EXPECT_EQ(QFileInfo::exists(settingsGlobalFile), c.settingsWritten);
        if (!c.closes) {
            // The cycle goes on.
            waitForFreshCheck();
            // A second fresh check can only come if the timer was started again after the first,
            // so Cancel has not stopped the cycle.
            waitForFreshCheck();
            EXPECT_EQ(antInfoStatus(), kApplyToSave);
        }
        finish();
    }
}

// Records when the window is hidden.
class HideRecorder : public QObject {
public:
    explicit HideRecorder(NavkitSettingsManager* window) : window_(window) {
        window->installEventFilter(this);
    }
    // Time of the first hide on the window's check clock, comparable with the check spans; -1
    // until then.
    qint64 hiddenAtMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide && hiddenAtMs < 0)
            hiddenAtMs = window_->checkClockMsForTests();
        // The event is only observed; returning true would keep it from the window.
        return false;
    }

private:
    NavkitSettingsManager* window_;
};

TEST_F(SaveAndClose, CloseDuringASlowCheckHidesTheWindowFirst) {
    startWithBothSet();
    window()->setCheckDelayForTests(1500);
    const int done = window()->checkSpansForTests().size();
    // Every check from the next one on is slow: close right after the check
    // timer started one, while it runs.
    ASSERT_TRUE(waitFor([&] { return window()->checkSpansForTests().size() > done; }));
    HideRecorder recorder(window());
    int before = -1;
    qint64 closedAtMs = -1;
    atTheNextTimedCheck(window(), [&] {
        // Counts finished checks, so the one now running will get index before in the list.
        before = window()->checkSpansForTests().size();
        EXPECT_TRUE(window()->close());
        closedAtMs = window()->checkClockMsForTests();
    });
    ASSERT_TRUE(waitFor([&] { return closedAtMs >= 0; }));
    const auto spans = window()->checkSpansForTests();
    // Exactly one more span: the running check was finished, and no further one ran before the
    // spans were read.
    ASSERT_EQ(spans.size(), before + 1) << "the close waited for the running check";
    EXPECT_GE(recorder.hiddenAtMs, 0);
    // The hide must fall inside the 1500 ms check and the return of close() at or after its end,
    // so the user does not watch a window that is waiting.
    EXPECT_LT(recorder.hiddenAtMs, spans.last().endMs);
    EXPECT_GE(closedAtMs, spans.last().endMs);
    EXPECT_TRUE(QFileInfo::exists(settingsGlobalFile));
}

TEST_F(SaveAndClose, FailedSaveKeepsTheRowsChanged) {
    ASSERT_TRUE(QDir().mkpath(confPath()));  // receiver.conf is a folder
    // Without this folder the log row would report a missing folder instead of an unsaved change.
    ASSERT_TRUE(QDir().mkpath(path("Documents")));
    makeFile("ant/quillet.antinfo");
    // Static because a message handler is a plain function pointer and its lambda cannot capture;
    // cleared because it outlives a run of the test.
    static QStringList criticals;
    criticals.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg) criticals << text;
        });
    start();
    chooser("antInfoChooser")->setFile(antInfoFile());
    apply();
    waitForFreshCheck();
    // Restored before the ASSERT below, which would otherwise leave the test with the handler
    // still installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(logStatus(), kApplyToSave);  // <h>/Documents/quillet.log was not stored
    EXPECT_EQ(antInfoStatus(), kApplyToSave);
    // The handler was in place before start(), so this counts the critical messages of the start
    // as well as those of Apply.
    ASSERT_EQ(criticals.size(), 2) << criticals.join('\n').toStdString();
    EXPECT_TRUE(criticals[0].startsWith("KEL_QUILLET_LOGFILE could not be written"));
    EXPECT_TRUE(criticals[1].startsWith("KEL_QUILLET_ANTINFO_FILE could not be written"));
    EXPECT_TRUE(QFileInfo(confPath()).isDir());
    QString question;
    // No lets the window close without another attempt to save.
    answerMessageBox(QMessageBox::No, &question);
    EXPECT_TRUE(window()->close());
    EXPECT_FALSE(question.isEmpty());  // closing still asks
}

TEST_F(SaveAndClose, ChooserPathsRoundTripToBothReaders) {
    startWithBothSet();
    // Nearly every entry holds something INI syntax treats specially: an outer blank, a list
    // comma, a comment semicolon, a key separator, an escape, a quote, Qt's leading @, or a
    // non-ASCII letter. The empty one clears the key.
    const QString paths[] = {
        path("plain.log"),   path("trailing blank "), path("a,b.log"),      path("a;b.log"), path("a=b.log"),
        path("back\\slash"), path("double\"quote"),   "@" + path("at.log"), path("é.log"),   "",
    };
    for (const QString& chosen : paths) {
        SCOPED_TRACE(chosen.toStdString());
        chooser("logFileChooser")->setFile(chosen);
        apply();
        // After the reset the library reads the file again.
        const char* library = QUILLET_getEnv("KEL_QUILLET_LOGFILE");
        QSettings qt(confPath(), QSettings::IniFormat);
        // Needed before the first value is read: by default Qt 5 takes the bytes as Latin-1, and
        // the two UTF-8 bytes of é would become two characters.
        qt.setIniCodec("UTF-8");
        EXPECT_EQ(qt.value("KEL_QUILLET_LOGFILE").toString(), chosen);
        // Looked up in a separate process, so nothing cached in this one can answer.
        const std::optional<QByteArray> engine = engineValue("KEL_QUILLET_LOGFILE");
        if (chosen.isEmpty()) {
            // An empty path is stored as an empty value: Qt returns an empty string, while the
            // library and the engine both treat the setting as unset.
            EXPECT_EQ(library, nullptr);
            EXPECT_FALSE(engine.has_value());
        } else {
            ASSERT_NE(library, nullptr);
            EXPECT_EQ(QByteArray(library), chosen.toUtf8());
            ASSERT_TRUE(engine.has_value());
            EXPECT_EQ(*engine, chosen.toUtf8());
        }
    }
}

}  // namespace
}  // namespace kel::test
