// A geotagging run: progress, the prompts asked through real dialogs and
// their answers as the engine received them, cancel, and the run's outcome.
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <functional>

#include "quillet/quillet_run.h"
#include "tests/quillet/quillet_fixture.h"

namespace kel::test {
namespace {

// Runs start through the window's own button. A test calls prepare, arms answerModal where a
// dialog is expected, clicks button(), waits for the end and then reads report() or the widgets.
// The answer is armed before the click because the dialog shows while the test is already waiting.
class QuilletRunTest : public QuilletTest {
protected:
    // A form the engine accepts: a rover file, two pictures, the end steps of
    // the script, and "do not overwrite" so that no CSV question comes.
    void prepare(const QString& script, int pictures = 2) {
        writeBytes(path(QStringLiteral("rover.qbn")), QByteArray("rover"));
        // By default this makes p0.jpg and p1.jpg. A second call in the same test overwrites the
        // files of the same names and removes none.
        for (int i = 0; i < pictures; ++i)
            writeBytes(path(QStringLiteral("pics/p%1.jpg").arg(i)), QByteArray("jpg"));
        writeBytes(path(QStringLiteral("script.txt")), script.toUtf8());
        // The variable holds the script's path, not its text, so it is set once and later calls
        // just rewrite the file. It is a member because its destructor unsets the variable, which
        // has to stay set after prepare returns.
        if (!script_)
            script_ =
                std::make_unique<TestVariable>("KEL_QUILLET_TEST_SCRIPT", path(QStringLiteral("script.txt")));
        // A window already open is kept, so one test can make several runs in it.
        if (window() == nullptr) openWindow();
        chooser("roverFileChooser")->setFile(path(QStringLiteral("rover.qbn")));
        chooser("picturesDirChooser")->setFile(path(QStringLiteral("pics")));
        check("noOverwriteCheckBox")->setChecked(true);
        // This is the overload without arguments, which runs the window's checkSettings slot. A
        // failed assertion here leaves prepare but does not stop the test that called it.
        ASSERT_TRUE(check());
    }
    // Waits on the run's own flag, not on the button: after a cancel the button reads "GeoTag"
    // while the run is still going.
    void waitForEnd() {
        ASSERT_TRUE(waitFor([&] { return !window()->runInProgressForTests(); }));
        EXPECT_EQ(button()->text(), QStringLiteral("GeoTag"));
    }
    QString report() const { return QString::fromStdString(window()->engineForTests()->getLastReport()); }
    // Gives for example: Answer to "Your name?": "Ann". Both values go into one arg call, so a
    // percent sign followed by a digit in the question is not taken as a place for the answer.
    QString answerLine(const QString& firstLine, const QString& answer) const {
        return QStringLiteral("Answer to \"%1\": \"%2\"").arg(firstLine, answer);
    }
    QString eventLog() const { return QString::fromUtf8(readBytes(eventLogFile)); }

    // Null until the first prepare.
    std::unique_ptr<TestVariable> script_;
};

// Records the offered entries before choosing one. The index is the position in the combo box from
// 0, not the number printed in the prompt.
void chooseItem(QWidget* modal, int index, QStringList* items) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->count(); ++i) items->append(combo->itemText(i));
    combo->setCurrentIndex(index);
    dialog->accept();
}

// The callback is called directly, without a run. A message is dropped when it equals the one just
// before it, not when it was seen earlier: A, A, B, A leaves A, B, A.
TEST_F(QuilletRunTest, ProgressDropsRepeatedMessagesAndFollowsTheValue) {
    openWindow();
    quilletResetRunState();
    geoTagProgressCallback(10.0f, "A");
    geoTagProgressCallback(20.0f, "A");
    geoTagProgressCallback(30.0f, "B");
    // The last value also fixes the rounding: 99.9 shows as 99, so the bar does not reach 100
    // early.
    geoTagProgressCallback(99.9f, "A");
    // The callback's messages and value are looked for in the widgets after this slot has run.
    invoke("updateProgress");
    EXPECT_EQ(output()->toPlainText(), QStringLiteral("A\nB\nA"));
    EXPECT_EQ(widget<QProgressBar>("progressBar")->value(), 99);
}

// The prompt's wording decides the dialog: lines starting with a number give a combo box, a Press
// "y" line gives Yes and No buttons, and other text gives an entry field. Cancel, an empty entry
// and No all reach the engine as "0".
TEST_F(QuilletRunTest, PromptsAreAnsweredByTheirForm) {
    struct Case {
        const char* name;
        QString prompt;  // as the script writes it ("\n" a line feed)
        std::function<void(QWidget*, QStringList*)> answer;
        // For the other two forms it holds one entry, the text the dialog showed.
        QStringList items;  // offered, for a numbered choice
        QString expected;
    };
    auto pick = [](int index) {
        return [index](QWidget* m, QStringList* items) { chooseItem(m, index, items); };
    };
    // Reads the entries first, so a cancelled choice is still checked for what it offered.
    auto reject = [](QWidget* m, QStringList* items) {
        if (auto* combo = m->findChild<QComboBox*>())
            for (int i = 0; i < combo->count(); ++i) items->append(combo->itemText(i));
        qobject_cast<QDialog*>(m)->reject();
    };
    // A choice and a free question are both QInputDialog; the missing combo box tells them apart.
    auto type = [](const QString& text) {
        return [text](QWidget* m, QStringList* items) {
            auto* dialog = qobject_cast<QInputDialog*>(m);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->findChild<QComboBox*>(), nullptr);
            items->append(dialog->labelText());
            dialog->setTextValue(text);
            dialog->accept();
        };
    };
    auto press = [](QMessageBox::StandardButton which) {
        return [which](QWidget* m, QStringList* items) {
            auto* box = qobject_cast<QMessageBox*>(m);
            ASSERT_NE(box, nullptr);
            items->append(box->text());
            box->button(which)->click();
        };
    };
    // The doubled backslash writes a backslash and an n into the script, which keeps a prompt of
    // several lines on one script line.
    const QString source = QStringLiteral("Select the source:\\n1) Alpha\\n2) Beta");
    const QString yesNo = QStringLiteral("Keep it?\\nPress \"y\" if you want to go on.");
    // The number sent back is the printed one: choosing index 1 of "1) a", "12) x" answers 12, not
    // 2. The indented "3) gamma" is not offered, and "Dial 1) now" is no choice because its number
    // does not start the line. With two equal items the answer 2 shows that the position counts,
    // not the text. The Yes/No box shows "Yes" where the prompt says "y".
    const Case cases[] = {
        {"choice", source, pick(1), {"Alpha", "Beta"}, "2"},
        {"choice cancelled", source, reject, {"Alpha", "Beta"}, "0"},
        {"indented and two-digit lines", "Pick:\\n1) a\\n  3) gamma\\n12) x", pick(1), {"a", "x"}, "12"},
        {"equal items", "Pick:\\n1) same\\n2) same", pick(1), {"same", "same"}, "2"},
        {"no numbered line", "Dial 1) now", type("hello"), {"Dial 1) now"}, "hello"},
        {"free question", "Your name?", type("Ann"), {"Your name?"}, "Ann"},
        {"free question left empty", "Your name?", type(QString()), {"Your name?"}, "0"},
        {"yes", yesNo, press(QMessageBox::Yes), {"Keep it?\nPress \"Yes\" if you want to go on."}, "y"},
        {"no", yesNo, press(QMessageBox::No), {"Keep it?\nPress \"Yes\" if you want to go on."}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(QStringLiteral("ask ") + c.prompt + QLatin1Char('\n'));
        QStringList offered;
        // The handler refers to offered and c, so the run has to end within this pass of the loop.
        answerModal([&](QWidget* m) { c.answer(m, &offered); });
        button()->click();
        waitForEnd();
        EXPECT_EQ(offered, c.items);
        // The report quotes a prompt by its first line, here "Select the source:" without the
        // choices.
        const QString firstLine = QString(c.prompt)
                                      .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                                      .section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(report().contains(answerLine(firstLine, c.expected))) << report().toStdString();
    }
}

TEST_F(QuilletRunTest, TwoPromptsOfOneRunAreAnsweredInTurn) {
    prepare(QStringLiteral("ask First?\nask Second?\n"));
    answerModal([](QWidget* m) {
        auto* dialog = qobject_cast<QInputDialog*>(m);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(), QStringLiteral("First?"));
        dialog->setTextValue(QStringLiteral("one"));
        dialog->accept();
        // Armed from inside the first answer, after that dialog is accepted, so that each handler
        // meets its own prompt.
        answerModal([](QWidget* second) {
            auto* d = qobject_cast<QInputDialog*>(second);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->labelText(), QStringLiteral("Second?"));
            d->setTextValue(QStringLiteral("two"));
            d->accept();
        });
    });
    button()->click();
    waitForEnd();
    EXPECT_TRUE(
        report().contains(answerLine("First?", "one") + QLatin1Char('\n') + answerLine("Second?", "two")))
        << report().toStdString();
}

TEST_F(QuilletRunTest, CancelShowsTheStartTextAtOnceAndRefusesANewRunUntilTheEnd) {
    // The delay and the six pictures keep the run going long enough to be cancelled.
    prepare(QStringLiteral("delay 300\n"), 6);
    button()->click();
    EXPECT_EQ(button()->text(), QStringLiteral("Cancel"));
    // Waits until the run has begun its work, so that the cancel meets a run under way.
    ASSERT_TRUE(
        waitFor([&] { return output()->toPlainText().contains(QStringLiteral("Geotagging pictures")); }));
    button()->click();
    EXPECT_EQ(button()->text(), QStringLiteral("GeoTag"));
    EXPECT_TRUE(window()->runInProgressForTests());
    button()->click();  // the cancelled run has not ended: starts nothing
    EXPECT_EQ(button()->text(), QStringLiteral("GeoTag"));
    waitForEnd();
    // Matches the word with a capital or a small c.
    EXPECT_TRUE(report().contains(QStringLiteral("ancel"))) << report().toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pics/quillet.csv"))));
}

TEST_F(QuilletRunTest, CleanRunEndsInTheNormalColourWithTheReportAsEvent) {
    // An empty script asks nothing and raises no error.
    prepare(QString());
    button()->click();
    waitForEnd();
    // At the end the log holds the report alone; the progress messages are gone.
    EXPECT_EQ(output()->toPlainText(), report());
    EXPECT_NE(outputColour(), QColor(Qt::red));
    EXPECT_EQ(widget<QProgressBar>("progressBar")->value(), 100);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("pics/quillet.csv"))));
    // The event is looked up by the report's first line, after the tab-separated level.
    const QString firstReportLine = report().section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(eventLog().contains(QStringLiteral("\tInfo\t") + firstReportLine))
        << eventLog().toStdString();
}

TEST_F(QuilletRunTest, ErrorTextOpensTheCriticalBox) {
    prepare(QStringLiteral("error Broken thing\n"));
    QString title;
    QString text;
    // Title and text are copied inside the handler because the box closes with the click.
    answerModal([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    button()->click();
    waitForEnd();
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("Broken thing"));
    EXPECT_EQ(outputColour(), QColor(Qt::red));
    EXPECT_TRUE(eventLog().contains(QStringLiteral("\tError\tBroken thing"))) << eventLog().toStdString();
}

TEST_F(QuilletRunTest, StatusWordOpensTheErrorBoxWithLogAdvice) {
    prepare(QString());
    // The folder does not exist, so no log file can be created at this path. With an empty script,
    // that is what sets this run apart from the clean one.
    const QString logFile = path(QStringLiteral("no-such-folder/engine.log"));
    TestVariable log("KEL_QUILLET_LOGFILE", logFile);
    QString text;
    QStringList buttons;
    answerModal([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(box, nullptr);
        text = box->text();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        box->button(QMessageBox::Ok)->click();
    });
    button()->click();
    waitForEnd();
    EXPECT_TRUE(text.contains(logFile)) << text.toStdString();
    // The labels are joined so that "Open" is found on whichever button carries it.
    EXPECT_TRUE(buttons.join(QLatin1Char('|')).contains(QStringLiteral("Open")))
        << buttons.join('|').toStdString();
    EXPECT_EQ(outputColour(), QColor(Qt::red));
}

TEST_F(QuilletRunTest, ClosingDuringAPromptAnswersZeroAndWaitsForTheRun) {
    prepare(QStringLiteral("ask Your name?\nask Again?\n"));
    // Otherwise closing would ask its own question on top of the prompt.
    confirmOnQuit = false;
    // The prompt is left unanswered; closing the window has to release it.
    answerModal([&](QWidget*) { window()->close(); });
    button()->click();
    // Waits for the worker itself, since the window is already closed and its button is not looked
    // at.
    ASSERT_TRUE(waitFor([&] { return window()->runWorkerFinishedForTests(); }));
    EXPECT_TRUE(report().contains(answerLine("Your name?", "0"))) << report().toStdString();
    // No handler is armed for the second prompt: after the close it has to be answered without a
    // dialog, or the worker would wait on it.
    EXPECT_TRUE(report().contains(answerLine("Again?", "0"))) << report().toStdString();
    closeWindow();  // no hang: the worker has been released
}

}  // namespace
}  // namespace kel::test
