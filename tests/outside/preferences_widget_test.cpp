// Preferences dialog: bound members and the shared settings file written on
// accept only; the proxy row; the shared colour scheme applied at start-up;
// the question box's ask-again flag.
#include "outside/vtoqt_quillet/preferences_widget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "outside/comms_quillet/proxy_config.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_message_box.h"
#include "outside/vtoqt_quillet/select_and_order_widget.h"
#include "tests/support/gui_test_support.h"

namespace {

using kel::test::GuiTest;

// A file that cannot be opened gives an empty string, the same result as an empty file. The
// function reads plain paths and ":/" resource paths alike.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The caller's members and a dialog built over them as the main windows build theirs.
struct Members {
    // The start values are the counterparts of what PreferencesDialog::changeEverything() enters,
    // so a field that was written can be told from one that was left alone.
    bool copyPos = false;
    bool keepRinex = true;
    QString blackList = "igs:abcd";
    QString tempDir;
};

// The rows are bound to the fields of a Members object by pointer and write to them when the
// dialog is accepted, so that object has to outlive this one. The tests declare it first, which
// makes it the last to be destroyed.
struct PreferencesDialog {
    PreferencesWidget dialog{"Preferences", nullptr};
    QCheckBox* copyPosBox;
    QCheckBox* keepRinexBox;
    QLineEdit* blackListEdit;
    QLineEdit* tempDirEdit;
    SelectAndOrderWidget* columns;

    explicit PreferencesDialog(Members* m) {
        dialog.addPage("Preferences", QIcon());
        // Both calls report whether the number names a known row. The rows they add are not handed
        // back, which is why the tests look them up later by check box text, combo box item or
        // group title.
        EXPECT_TRUE(dialog.addDefaultPref(0, "General"));
        EXPECT_TRUE(dialog.addGlobalPref(1, "General"));
        // The row starts with the current value behind the pointer, so the members must be filled
        // before the dialog is built.
        copyPosBox = dialog.addCheckBox("Automatically set the position", &m->copyPos, "Tavrix", "tip 1");
        keepRinexBox = dialog.addCheckBox("Keep downloaded RINEX files", &m->keepRinex, "Tavrix", "tip 2");
        blackListEdit = dialog.addLineEdit("Station Blacklist:", &m->blackList, "Tavrix", 0, 0, "",
                                           "e.g.: provider1:station1a,station1b");
        tempDirEdit = dialog.addLineEdit("Temp Folder:", &m->tempDir, "Tavrix", 0, 3, "",
                                         "Leave empty to use the default temporary folder.");
        EXPECT_TRUE(dialog.addDefaultPref(13, "Proxy Settings"));
        dialog.addStretch("Proxy Settings");
        columns = new SelectAndOrderWidget({"Time", "Height", "Picture"}, {"Time", "Picture"});
        dialog.addWidget(columns, "CSV Columns");
    }

    // Gives the first check box, at any depth, whose text begins with the given words, or null if
    // there is none. The callers use the result at once, so the words must match a row that
    // exists.
    QCheckBox* checkBox(const QString& startOfText) const {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            if (box->text().startsWith(startOfText)) return box;
        return nullptr;
    }
    // The combo box whose items include the text.
    QComboBox* comboWith(const QString& item) const {
        // findText() compares the whole item text and gives -1 when it is absent. Index 0 is a
        // hit, hence the comparison with >= 0.
        for (QComboBox* combo : dialog.findChildren<QComboBox*>())
            if (combo->findText(item) >= 0) return combo;
        return nullptr;
    }
    // Changes every row away from its start value.
    void changeEverything() {
        // Only the widgets change here. The bound members, the proxy configuration and the shared
        // file must stay as they are until the dialog is accepted, which the reject test relies
        // on.
        copyPosBox->setChecked(true);
        keepRinexBox->setChecked(false);
        blackListEdit->setText("igs:efgh;euref");
        tempDirEdit->setText("/tmp/tavrix work");
        checkBox("Ask for confirmation")->setChecked(false);
        QComboBox* scheme = comboWith("Blue");
        // The index is looked up by text, so the order of the items in the list does not matter.
        // comboWith() has already made sure that the item exists.
        scheme->setCurrentIndex(scheme->findText("Blue"));
        QComboBox* proxy = comboWith("Manual proxy");
        proxy->setCurrentIndex(proxy->findText("Manual proxy"));
        const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits) {
            // This field is recognised by its placeholder. The odd spacing and the trailing comma
            // are deliberate input: after accepting, the list must hold just "localhost" and
            // "intranet.example", trimmed and without an empty third entry.
            if (edit->placeholderText().contains("host names"))
                edit->setText("localhost, intranet.example ,");
        }
        // The host field is the proxy group's first line edit.
        QGroupBox* proxyGroup = nullptr;
        for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
            if (g->title() == "Proxy Settings") proxyGroup = g;
        // A failed ASSERT leaves only this method and not the test that called it; it also needs a
        // function that returns void.
        ASSERT_NE(proxyGroup, nullptr);
        proxyGroup->findChildren<QLineEdit*>().first()->setText("proxy.example");
        // The port differs from the 0 set in SetUp(), so the accept test can tell a written port
        // from the old one.
        proxyGroup->findChild<QSpinBox*>()->setValue(3128);
    }
};

// The quit flag, the proxy configuration and the application's style sheet are global to the
// process and survive a test. The fixture therefore puts them into a known state around each one.
class Preferences : public GuiTest {
protected:
    void SetUp() override {
        confirmOnQuit = true;
        // The dialog takes its proxy rows from this single instance, so it has to be reset before
        // a test builds a PreferencesDialog.
        ProxyConfig& proxy = ProxyConfig::getInstance();
        proxy.setApplicationProxyConfig(ProxyConfig::kNoProxy);
        proxy.setApplicationProxyHost("");
        proxy.setApplicationProxyPort(0);
        proxy.setApplicationNoProxyFor({});
        // The directory is made before the file is written into it. The stored scheme 2 is the one
        // the dialog shows as "Grey", which differs from the "Blue" that changeEverything() picks.
        QDir().mkpath(home() + "/.vantoria");
        ASSERT_TRUE(kel::test::writeFile(env_.home() + "/.vantoria/trevoltshared.conf",
                                         "[Shared]\ncolourScheme=2\n"));
        KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, "4.6.2", "b", "t");
    }
    void TearDown() override {
        // An accepted dialog or a start-up read leaves its style sheet on the application, where
        // it would also apply to the widgets of later tests.
        qApp->setStyleSheet(QString());
        confirmOnQuit = true;
    }
    QString sharedFile() const { return home() + "/.vantoria/trevoltshared.conf"; }
};

TEST_F(Preferences, StartsWithTheMembersValues) {
    Members m;
    PreferencesDialog p(&m);
    EXPECT_FALSE(p.copyPosBox->isChecked());
    EXPECT_TRUE(p.keepRinexBox->isChecked());
    EXPECT_EQ(p.keepRinexBox->toolTip(), "tip 2");
    EXPECT_EQ(p.blackListEdit->text(), "igs:abcd");
    EXPECT_TRUE(p.checkBox("Ask for confirmation")->isChecked());
    EXPECT_EQ(p.comboWith("Blue")->currentText(), "Grey");  // colour scheme 2 of the shared file
    // Comes from the kNoProxy mode that SetUp() put into the configuration, not from a file.
    EXPECT_EQ(p.comboWith("Manual proxy")->currentText(), "No proxy");
    // Unknown standard rows and shared settings add nothing.
    EXPECT_FALSE(p.dialog.addDefaultPref(5, "General"));
    EXPECT_FALSE(p.dialog.addGlobalPref(2, "General"));
}

TEST_F(Preferences, RejectChangesNeitherMembersNorFiles) {
    Members m;
    // Read before the dialog exists, so that a write made while it is built would show up in the
    // comparison as well.
    const QString sharedBefore = readText(sharedFile());
    PreferencesDialog p(&m);
    p.changeEverything();
    // The answer has to be arranged before exec(), because exec() does not return until the dialog
    // is closed.
    kel::test::answerModal([](QWidget* modal) {
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // 0 is QDialog::Rejected; the accept test expects 1, QDialog::Accepted.
    EXPECT_EQ(p.dialog.exec(), 0);
    EXPECT_FALSE(m.copyPos);
    EXPECT_TRUE(m.keepRinex);
    EXPECT_EQ(m.blackList, "igs:abcd");
    EXPECT_TRUE(m.tempDir.isEmpty());
    EXPECT_TRUE(confirmOnQuit);
    EXPECT_EQ(ProxyConfig::getInstance().getApplicationProxyConfig(), ProxyConfig::kNoProxy);
    EXPECT_TRUE(ProxyConfig::getInstance().getApplicationProxyHost().isEmpty());
    EXPECT_EQ(readText(sharedFile()), sharedBefore);
    // Picking "Blue" in the combo box must not restyle the application by itself; the sheet
    // changes on accept.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(Preferences, AcceptWritesMembersProxyAndTheSharedFile) {
    Members m;
    PreferencesDialog p(&m);
    p.changeEverything();
    // A set size keeps the screenshot from depending on the layout's own choice.
    p.dialog.resize(640, 720);
    QImage shot;
    // The picture is taken before the click, since the click ends the dialog. Capturing shot by
    // reference is sound because the lambda runs inside exec(), while shot is still alive.
    kel::test::answerModal([&shot](QWidget* modal) {
        shot = kel::test::saveScreenshot(modal, "preferences_dialog");
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(p.dialog.exec(), 1);
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(m.copyPos);
    EXPECT_FALSE(m.keepRinex);
    EXPECT_EQ(m.blackList, "igs:efgh;euref");
    EXPECT_EQ(m.tempDir, "/tmp/tavrix work");
    // Although the quit flag is no field of Members, its row follows the same rule: it is written
    // on accept and left alone on reject.
    EXPECT_FALSE(confirmOnQuit);
    const ProxyConfig& proxy = ProxyConfig::getInstance();
    EXPECT_EQ(proxy.getApplicationProxyConfig(), ProxyConfig::kManualProxy);
    EXPECT_EQ(proxy.getApplicationProxyHost(), "proxy.example");
    EXPECT_EQ(proxy.getApplicationProxyPort(), 3128);
    // The entered text "localhost, intranet.example ," is split at the commas, each part is
    // trimmed, and the empty part after the last comma is dropped.
    EXPECT_EQ(proxy.getApplicationNoProxyFor(), (QStringList{"localhost", "intranet.example"}));
    // Blue is colour scheme 6; its style sheet is the application's now.
    EXPECT_TRUE(readText(sharedFile()).contains("colourScheme=6")) << readText(sharedFile()).toStdString();
    EXPECT_EQ(qApp->styleSheet(), readText(":/styles/blue.qss"));
}

// Rows taller than the screen: the dialog opens inside the screen, its
// pages scroll up and down above the buttons, which stay in reach, and the
// wheel over a field the user has not chosen scrolls the pages.
TEST_F(Preferences, PagesTallerThanTheScreenScrollAboveTheButtons) {
    Members m;
    PreferencesDialog p(&m);
    // A null member pointer makes a row that is bound to nothing. Thirty of them serve to make the
    // pages taller than the screen.
    for (int row = 0; row < 30; ++row) p.dialog.addCheckBox(QString("Row %1").arg(row), nullptr, "More", "");
    p.dialog.show();
    // Position and frame size are settled only once the window system has shown the window, so the
    // geometry checks have to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.dialog, kel::test::kGuiWaitMs));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(p.dialog.frameGeometry()))
        << ::testing::PrintToString(p.dialog.frameGeometry());
    auto* pages = p.dialog.findChild<QScrollArea*>("pagesScrollArea");
    ASSERT_NE(pages, nullptr);
    // A scroll bar's maximum is above 0 only if the content exceeds the viewport. The pages must
    // therefore overflow downwards but fit in width.
    EXPECT_GT(pages->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(pages->horizontalScrollBar()->maximum(), 0);
    const QList<QAbstractButton*> buttons = p.dialog.findChild<QDialogButtonBox*>()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    for (const QAbstractButton* button : buttons) {
        EXPECT_TRUE(kel::test::isShown(button));
        // mapTo() turns the button's own corner into dialog coordinates, so the test is that the
        // whole button lies within the dialog's client area, not just that it is visible.
        EXPECT_TRUE(p.dialog.rect().contains(QRect(button->mapTo(&p.dialog, QPoint(0, 0)), button->size())))
            << button->text().toStdString();
    }
    QComboBox* scheme = p.comboWith("Blue");
    // Starting from the top, the area scrolls only as far as the combo box needs. That brings the
    // box under the wheel and leaves a known value to compare with.
    pages->verticalScrollBar()->setValue(0);
    pages->ensureWidgetVisible(scheme);
    const int index = scheme->currentIndex();
    const int scrolled = pages->verticalScrollBar()->value();
    kel::test::turnWheel(scheme, scheme->rect().center());
    // Both halves matter: the pages must have moved, and the combo box must not have taken the
    // wheel step as a change of scheme.
    EXPECT_GT(pages->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(scheme->currentIndex(), index);
}

// Counts the spontaneous Show events a widget gets.
class SpontaneousShows : public QObject {
public:
    // The filter sees the widget's events before the widget does. Qt drops a filter when its
    // object is destroyed, so a counter may go before the widget it watches.
    explicit SpontaneousShows(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Spontaneous events come from the window system. A show() call in the program sends one
        // that is not spontaneous and is not counted. Returning false lets the event go on to the
        // widget.
        if (event->type() == QEvent::Show && event->spontaneous()) ++count;
        return false;
    }
};

// The dialog's own show fits it into the screen; the show of a restore from
// the minimised state leaves it where the user put it, partly off the
// screen.
TEST_F(Preferences, ARestoredDialogStaysWhereTheUserPutIt) {
    Members m;
    PreferencesDialog p(&m);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Leaves only 101 columns and 81 rows of the work area to the right of and below the corner,
    // as right() and bottom() are the last pixels inside. The dialog must move itself back in when
    // it is shown.
    p.dialog.move(area.right() - 100, area.bottom() - 80);
    p.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.dialog, kel::test::kGuiWaitMs));
    EXPECT_TRUE(area.contains(p.dialog.frameGeometry()))
        << ::testing::PrintToString(p.dialog.frameGeometry());
    // A different point from the first move, so the final check cannot be met by a position
    // remembered from before the show.
    const QPoint put(area.right() - 120, area.bottom() - 90);
    p.dialog.move(put);
    // Installed after the first show, so that the count covers the restore.
    SpontaneousShows shows(&p.dialog);
    p.dialog.setWindowState(Qt::WindowMinimized);
    p.dialog.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(kel::test::waitFor([&] { return p.dialog.isVisible() && !p.dialog.isMinimized(); }));
    QCoreApplication::processEvents();
    // Without a Show event from the window system the position check below would prove nothing
    // about the restore, so the test stops here.
    ASSERT_GT(shows.count, 0);  // the restore showed it again
    EXPECT_EQ(p.dialog.pos(), put);
}

// Each case stores a scheme number, runs the start-up read and compares the application's style
// sheet with a resource. An unknown number and a missing entry both lead to the default sheet.
TEST_F(Preferences, SharedColourSchemeIsAppliedAtStartUp) {
    const struct {
        const char* stored;
        const char* styleSheet;
    } cases[] = {
        {"[Shared]\ncolourScheme=6\n", ":/styles/blue.qss"},
        {"[Shared]\ncolourScheme=7\n", ":/styles/yellow.qss"},
        {"[Shared]\ncolourScheme=99\n", ":/styles/default.qss"},  // unknown: the system colours
        {"", ":/styles/default.qss"},
    };
    // Each write gets its own modification time: a settings cache may reuse a
    // file of the same size and time stamp, as two writes within a millisecond are.
    const QDateTime start = QDateTime::currentDateTime();
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The red sheet is a marker that no scheme uses. It shows that the read replaced the
        // sheet, even where the expected one is the default.
        qApp->setStyleSheet("QWidget { color: red; }");
        ASSERT_TRUE(kel::test::writeFile(sharedFile().toStdString(), c.stored));
        QFile file(sharedFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // setFileTime() needs an open file. The stamps run from one second after the start to four
        // seconds after it, one per case.
        ASSERT_TRUE(file.setFileTime(start.addSecs(++written), QFileDevice::FileModificationTime));
        file.close();
        KELCommon::readTrevoltGlobalSetting(0x0FFFFFFF);
        const QString expected = readText(c.styleSheet);
        EXPECT_EQ(qApp->styleSheet(), expected);
    }
    // Without flag 1 the colour scheme is left alone.
    qApp->setStyleSheet("QWidget { color: red; }");
    // This mask is the one above without its lowest bit. The file still holds the last case, an
    // empty one, so a read that ignored the missing bit would replace the red sheet by the
    // default.
    KELCommon::readTrevoltGlobalSetting(0x0FFFFFFE);
    EXPECT_EQ(qApp->styleSheet(), "QWidget { color: red; }");
}

TEST(StyleSheets, EverySchemeIsInTheResources) {
    KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, "4.6.2", "b", "t");
    // The names must match the file names in the resources. Grey, blue and yellow stand at
    // positions 2, 6 and 7, counted from 0, which are their scheme numbers in the tests above.
    for (const char* name : {"default", "white", "grey", "purple", "pink", "green", "blue", "yellow"}) {
        QFile file(QStringLiteral(":/styles/%1.qss").arg(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    }
}

TEST(Pictures, MarkerIsAPinWithItsTipAtTheBottomCentre) {
    KELCommon::programIdentification(PROGRAM_TAVRIX_GUI, "4.6.2", "b", "t");
    const QImage marker = QImage(":/pic/marker.svg").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(marker.isNull());
    // The coordinates below hold for this size only: columns run from 0 to 23 and rows from 0 to
    // 39.
    ASSERT_EQ(marker.size(), QSize(24, 40));
    // The bottom row is painted only around its centre; the head is wider.
    auto painted = [&marker](int x, int y) { return qAlpha(marker.pixel(x, y)) > 128; };
    // With an even width the middle falls between columns 11 and 12, so either may carry the tip.
    // A pixel counts as painted when it is more than half opaque, which leaves out faint smoothed
    // edges.
    EXPECT_TRUE(painted(11, 38) || painted(12, 38));
    for (int x : {0, 1, 2, 3, 4, 5, 18, 19, 20, 21, 22, 23}) EXPECT_FALSE(painted(x, 39)) << x;
    // Columns 2 and 21 mirror each other (2 + 21 = 23). They are painted at the height of the head
    // but bare in the bottom row, which gives the pin its shape.
    EXPECT_TRUE(painted(2, 12));
    EXPECT_TRUE(painted(21, 12));
    EXPECT_FALSE(painted(0, 0));
    EXPECT_FALSE(painted(23, 0));
}

class QuestionBox : public GuiTest {};

TEST_F(QuestionBox, TickAndAnswer) {
    // The six rows are all pairs of tick and answer. The flag is cleared only when the box is
    // ticked and the answer is not Cancel: a cancelled question must be asked again.
    const struct {
        bool tick;
        QMessageBox::StandardButton answer;
        bool askAgainAfter;
    } cases[] = {
        {false, QMessageBox::Yes, true}, {false, QMessageBox::Cancel, true},
        {true, QMessageBox::Yes, false}, {true, QMessageBox::Cancel, true},
        {true, QMessageBox::No, false},  {false, QMessageBox::No, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << " answer " << c.answer);
        bool askAgain = true;
        QString text;
        // The callback runs while question() is waiting, so it can read the text and set the tick
        // before it presses the button that ends the wait.
        kel::test::answerModal([&c, &text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->checkBox(), nullptr);
            text = box->text();
            box->checkBox()->setChecked(c.tick);
            box->button(c.answer)->click();
        });
        // Yes and No are passed together as the answers, Cancel separately as the escape button,
        // and the last argument is the preset button.
        const QMessageBox::StandardButton got = KelMessageBox::question(
            nullptr, "Exit tavrix_gui", "Are you sure you'd like to exit tavrix_gui?", &askAgain,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Cancel, QMessageBox::Yes);
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(askAgain, c.askAgainAfter);
        EXPECT_EQ(text, "Are you sure you'd like to exit tavrix_gui?");
    }
}

TEST_F(QuestionBox, ClosingIsTheEscapeButtonAndDefaultIsPreset) {
    // Three ways to leave the box without pressing a button. Each must count as the escape button,
    // Cancel.
    const std::function<void(QMessageBox*)> closings[] = {
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { box->close(); },  // the title bar's close button
        [](QMessageBox* box) { box->reject(); },
    };
    for (const auto& close : closings) {
        bool askAgain = true;
        kel::test::answerModal([&close](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            // The tick is set on purpose: closing the box must discard it, so askAgain stays true.
            box->checkBox()->setChecked(true);
            close(box);
        });
        EXPECT_EQ(KelMessageBox::question(nullptr, "t", "q", &askAgain, QMessageBox::Yes, QMessageBox::Cancel,
                                          QMessageBox::Yes),
                  QMessageBox::Cancel);
        EXPECT_TRUE(askAgain);
    }
    // Without a flag there is no check box.
    kel::test::answerModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->checkBox(), nullptr);
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(KelMessageBox::question(nullptr, "t", "q", nullptr, QMessageBox::Yes, QMessageBox::Cancel,
                                      QMessageBox::Yes),
              QMessageBox::Yes);
}

}  // namespace
