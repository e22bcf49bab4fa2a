// File chooser: settings round trip, the last path given, the user's choices
// and their signals, the wheel over the recent files, and the red frame of a
// rejected entry.
#include "outside/vtoqt_quillet/kel_file_chooser.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "tests/support/gui_test_support.h"

namespace {

using kel::test::GuiTest;

// The style sheet the Tavrix GUI gives a rejected file entry.
const char kRedFrame[] = "QComboBox { border: 1px solid red; } QFrame { border: 1px solid red; }";

class FileChooser : public GuiTest {
protected:
    QString iniPath() const { return home() + "/chooser.conf"; }
};

TEST_F(FileChooser, PathAndRecentListRoundTripUnderGroupAndPrefix) {
    {
        KelFileChooser input("", "*.*", QString(), QString());
        KelFileChooser output("", "*.*", QString(), QString());
        input.setFile("/data/first.qbn");
        input.setFile(QString::fromUtf8("/data/zweite Datei ü.qbn"));
        output.setFile("/out/ref.qbn");
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.beginGroup("parameters");
        input.writeSettings(&settings, QString(), "input_", true);
        output.writeSettings(&settings, QString(), "output_", true);
        settings.endGroup();
        input.writeSettings(&settings, "logfile", QString(), true);
    }
    QSettings settings(iniPath(), QSettings::IniFormat);
    KelFileChooser input("", "*.*", QString(), QString());
    KelFileChooser output("", "*.*", QString(), QString());
    KelFileChooser grouped("", "*.*", QString(), QString());
    settings.beginGroup("parameters");
    input.readSettings(&settings, QString(), "input_", true, "/default");
    output.readSettings(&settings, QString(), "output_", true, QString());
    settings.endGroup();
    grouped.readSettings(&settings, "logfile", QString(), true, QString());
    EXPECT_EQ(input.getFile(true), QString::fromUtf8("/data/zweite Datei ü.qbn"));
    EXPECT_EQ(input.getRecentFiles(),
              QStringList({QString::fromUtf8("/data/zweite Datei ü.qbn"), "/data/first.qbn"}));
    EXPECT_EQ(output.getFile(true), "/out/ref.qbn");
    EXPECT_EQ(output.getRecentFiles(), QStringList({"/out/ref.qbn"}));
    EXPECT_EQ(grouped.getFile(false), input.getFile(false));
    EXPECT_EQ(grouped.getRecentFiles(), input.getRecentFiles());
    EXPECT_EQ(input.comboBox()->currentText(), input.getFile(true));
    // Keys that are not there give the default path.
    KelFileChooser absent("", "*.*", QString(), QString());
    absent.readSettings(&settings, "nothing", "x_", true, "/default/path");
    EXPECT_EQ(absent.getFile(true), "/default/path");
}

TEST_F(FileChooser, LastPathGivenWinsAndNothingIsSignalled) {
    KelFileChooser chooser("Log File:", "*.*", QString(), QString());
    QSignalSpy chosen(&chooser, &KelFileChooser::newFileChosen);
    QSignalSpy cleared(&chooser, &KelFileChooser::fileCleared);
    chooser.setFile("/opt/libdata/quillet.antinfo");
    chooser.setFile("/home/user/my.antinfo");
    EXPECT_EQ(chooser.getFile(true), "/home/user/my.antinfo");
    EXPECT_EQ(chooser.comboBox()->currentText(), "/home/user/my.antinfo");
    chooser.setFile("");
    EXPECT_EQ(chooser.getFile(true), "");
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(cleared.count(), 0);
    // The path keeps its blanks; getFile never trims.
    chooser.setFile("/tmp/name with blank ");
    EXPECT_EQ(chooser.getFile(true), "/tmp/name with blank ");
}

TEST_F(FileChooser, RecentListKeepsTheNewestTen) {
    KelFileChooser chooser("", "*.*", QString(), QString());
    for (int i = 0; i < 12; ++i) chooser.setFile(QStringLiteral("/f%1").arg(i));
    chooser.setFile("/f5");  // moves to the front, no duplicate
    const QStringList recent = chooser.getRecentFiles();
    ASSERT_EQ(recent.size(), KelFileChooser::kMaxRecent);
    EXPECT_EQ(recent.first(), "/f5");
    EXPECT_EQ(recent.count("/f5"), 1);
    EXPECT_EQ(recent.last(), "/f2");
}

TEST_F(FileChooser, UserChoicesSignal) {
    const QString existing = home() + "/in.qbn";
    ASSERT_TRUE(kel::test::writeFile(existing.toStdString(), "q"));
    KelFileChooser chooser("", "QBN Files (*.qbn)", QString(), QString());
    chooser.show();
    QSignalSpy chosen(&chooser, &KelFileChooser::newFileChosen);
    QSignalSpy cleared(&chooser, &KelFileChooser::fileCleared);

    // Through the file dialog.
    {
        kel::test::FileDialogHook hook(existing);
        QTest::mouseClick(chooser.browseButton(), Qt::LeftButton);
        EXPECT_EQ(hook.dialogsAnswered(), 1);
        EXPECT_EQ(hook.lastFileMode(), QFileDialog::ExistingFile);
    }
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0], QVariantList({true, existing, home(), "in.qbn"}));
    EXPECT_EQ(chooser.getFile(true), existing);

    // A cancelled dialog changes nothing.
    {
        kel::test::FileDialogHook hook;
        QTest::mouseClick(chooser.browseButton(), Qt::LeftButton);
        EXPECT_EQ(hook.dialogsAnswered(), 1);
    }
    EXPECT_EQ(chosen.count(), 1);

    // Typed and confirmed with Enter.
    QLineEdit* edit = chooser.comboBox()->lineEdit();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, home() + "/new.qbn");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[1], QVariantList({false, home() + "/new.qbn", home(), "new.qbn"}));

    // Emptied.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(chooser.getFile(true), "");

    // A recent entry picked from the list.
    chooser.comboBox()->setCurrentIndex(1);
    emit chooser.comboBox()->activated(1);
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_EQ(chosen[2][1].toString(), existing);
}

// Three recent files, the newest current: each notch down over the field
// shows the next file, each notch up the one before, one file a notch to
// either end; each step is the user's choice, and the list keeps its order.
TEST_F(FileChooser, WheelStepsThroughTheRecentFilesInOrder) {
    KelFileChooser chooser("", "*.*", QString(), QString());
    for (const char* path : {"/data/rover-c.qbn", "/data/rover-b.qbn", "/data/rover-a.qbn"})
        chooser.setFile(path);
    const QStringList recent{"/data/rover-a.qbn", "/data/rover-b.qbn", "/data/rover-c.qbn"};
    ASSERT_EQ(chooser.getRecentFiles(), recent);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser, kel::test::kGuiWaitMs));
    QSignalSpy chosen(&chooser, &KelFileChooser::newFileChosen);
    QComboBox* combo = chooser.comboBox();
    const struct {
        int notches;  // negative: down
        const char* shown;
    } steps[] = {{-1, "/data/rover-b.qbn"}, {-1, "/data/rover-c.qbn"}, {-1, "/data/rover-c.qbn"},
                 {1, "/data/rover-b.qbn"},  {1, "/data/rover-a.qbn"},  {1, "/data/rover-a.qbn"}};
    QStringList shown;
    for (const auto& step : steps) {
        kel::test::turnWheel(combo, combo->rect().center(), step.notches);
        shown << combo->currentText();
        EXPECT_EQ(chooser.getFile(false), combo->currentText());
    }
    QStringList expected;
    for (const auto& step : steps) expected << step.shown;
    EXPECT_EQ(shown.join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_EQ(chooser.getRecentFiles().join(' ').toStdString(), recent.join(' ').toStdString());
    QStringList signalled;
    for (const QList<QVariant>& arguments : chosen) signalled << arguments.at(1).toString();
    EXPECT_EQ(signalled.join(' ').toStdString(),
              "/data/rover-b.qbn /data/rover-c.qbn /data/rover-b.qbn /data/rover-a.qbn");
}

TEST_F(FileChooser, DirectoryModeAndFilesThatDoNotExistYet) {
    const QString folder = home() + "/pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    KelFileChooser directories("", "", QString(), QString());
    directories.setDirectoryMode(true);
    QSignalSpy chosen(&directories, &KelFileChooser::newFileChosen);
    {
        kel::test::FileDialogHook hook(folder);
        QTest::mouseClick(directories.browseButton(), Qt::LeftButton);
        EXPECT_EQ(hook.lastFileMode(), QFileDialog::Directory);
    }
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(QDir::cleanPath(directories.getFile(true)), folder);

    KelFileChooser output("", "*.*", QString(), QString());
    output.setAllowNotExistingFiles(true);
    {
        kel::test::FileDialogHook hook(home() + "/not-yet.qbn");
        QTest::mouseClick(output.browseButton(), Qt::LeftButton);
        EXPECT_EQ(hook.lastFileMode(), QFileDialog::AnyFile);
    }
    EXPECT_EQ(output.getFile(true), home() + "/not-yet.qbn");
}

// The rejected entry's red frame shows on the chooser's combo box.
void expectRedFrame(KelFileChooser* chooser, const QString& screenshot) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    chooser->setParent(&window);
    layout->addWidget(chooser);
    chooser->show();  // a chooser hidden before stays hidden in its new parent otherwise
    window.resize(400, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kel::test::kGuiWaitMs));
    QComboBox* combo = chooser->comboBox();
    const QPoint leftEdgeMiddle(0, combo->height() / 2);
    const QColor plain = kel::test::colourAt(kel::test::saveScreenshot(&window, screenshot + "_plain"),
                                             &window, combo, leftEdgeMiddle);
    chooser->setStyleSheet(kRedFrame);
    const QColor red = kel::test::colourAt(kel::test::saveScreenshot(&window, screenshot + "_red"), &window,
                                           combo, leftEdgeMiddle);
    EXPECT_NE(plain, QColor(Qt::red));
    EXPECT_EQ(red, QColor(Qt::red)) << red.name().toStdString();
    chooser->setParent(nullptr);
}

TEST_F(FileChooser, RejectedEntryShowsARedFrame) {
    KelFileChooser chooser("", "*.*", QString(), QString());
    chooser.setFile("/missing/input.qbn");
    expectRedFrame(&chooser, "file_chooser_offscreen");
}

// The same on a real X server: the dialog, the signal and the frame.
class FileChooserX11 : public GuiTest {};

TEST_F(FileChooserX11, DialogAndRedFrame) {
    const QString existing = home() + "/in.qbn";
    ASSERT_TRUE(kel::test::writeFile(existing.toStdString(), "q"));
    KelFileChooser chooser("Input:", "*.*", QString(), QString());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser, kel::test::kGuiWaitMs));
    QSignalSpy chosen(&chooser, &KelFileChooser::newFileChosen);
    {
        kel::test::FileDialogHook hook(existing);
        QTest::mouseClick(chooser.browseButton(), Qt::LeftButton);
    }
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][1].toString(), existing);
    chooser.hide();
    expectRedFrame(&chooser, "file_chooser_x11");
}

}  // namespace
