// Settings of the geotagging window (quilletgui.conf), the CSV columns, the
// preferences dialog and closing.
#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QScreen>

#include "outside/comms_quillet/proxy_config.h"
#include "outside/geod_quillet/geod_point.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/multi_file_selector.h"
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"
#include "outside/vtoqt_quillet/select_and_order_widget.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/quillet/quillet_fixture.h"
#include "tests/tavrix_gui/dialog_test_helpers.h"

namespace kel::test {
namespace {

// The tests either write quilletgui.conf before openWindow reads it, or change the window and then
// look at the file's raw text through conf().
class QuilletSettingsTest : public QuilletTest {
protected:
    VtoDoubleSpinBox* spin(const char* name) const { return widget<VtoDoubleSpinBox>(name); }
    // Unlike widget(), it records no failure for a missing child and simply gives null.
    QbnFileTimeInterval* interval() const {
        return window()->findChild<QbnFileTimeInterval*>(QStringLiteral("cropInterval"));
    }
    QString conf() const { return QString::fromUtf8(readBytes(settingsGlobalFile)); }
};

// Fills the form, closes the window, checks the written text, then opens a second window and
// compares. Checking the text as well as the values catches a key that is renamed the same way in
// reading and writing, which a round trip alone would let through.
TEST_F(QuilletSettingsTest, EveryKeyRoundTrips) {
    // The 250 ms show that the crop times keep their milliseconds.
    const QDateTime begin(QDate(2020, 5, 1), QTime(10, 0, 0, 250), Qt::UTC);
    const QDateTime end(QDate(2020, 5, 1), QTime(11, 30, 0), Qt::UTC);
    openWindow();
    chooser("roverFileChooser")->setFile(QStringLiteral("/d/rover.qbn"));
    check("cropCheckBox")->setChecked(true);
    // The limits reach a day beyond each end, so both chosen times lie inside them.
    interval()->setLimits(begin.addDays(-1), end.addDays(1));
    interval()->setBeginEnd(begin, end);
    chooser("picturesDirChooser")->setFile(QStringLiteral("/d/pics"));
    chooser("outputDirChooser")->setFile(QStringLiteral("/d/out"));
    referenceBox()->setChecked(true);
    radio("refRinexRadio")->setChecked(true);
    chooser("refQbnChooser")->setFile(QStringLiteral("/d/ref.qbn"));
    widget<MultiFileSelector>("refRinexSelector")
        ->setFiles({QStringLiteral("/d/a.20o"), QStringLiteral("/d/b.20n")});
    // The fractions .5, .25 and .125 are exact in binary, so the values read back can be compared
    // with EXPECT_EQ. The antenna offsets below are chosen the same way.
    widget<CoordInputWidget>("refPositionInput")
        ->setCoord(new GeodPoint(4075580.5, 931853.25, -4801568.125, nullptr, GeodPoint::kFrameXyz,
                                 GeodPoint::kEllipsoidWgs84, true));
    check("refPositionCheckBox")->setChecked(true);
    ProxyConfig::getInstance().setApplicationProxyHost(QStringLiteral("proxy.example"));
    // A stored setting that differs from the fixture's true, and also what lets the close below go
    // through without a question.
    confirmOnQuit = false;
    check("roverOffsetCheckBox")->setChecked(true);
    spin("roverUpSpin")->setValue(1.25);
    check("roverTypeCheckBox")->setChecked(true);
    // Index 2 of the fixture's list is "ANT TWO". The file keeps the name, not the index.
    combo("roverAntennaCombo")->setCurrentIndex(2);
    check("refOffsetCheckBox")->setChecked(true);
    spin("refEastSpin")->setValue(0.5);
    spin("refNorthSpin")->setValue(-0.75);
    spin("refUpSpin")->setValue(2.0);
    check("refTypeCheckBox")->setChecked(true);
    combo("refAntennaCombo")->setCurrentIndex(0);
    check("csvOnlyCheckBox")->setChecked(true);
    check("noOverwriteCheckBox")->setChecked(true);
    check("noPostProcessCheckBox")->setChecked(true);
    // The form needs more than the offscreen screen gives: the one place the
    // window keeps has its frame's top-left corner at the screen's.
    window()->move(window()->screen()->availableGeometry().topLeft());
    // Taken after the move and before the close, as the place the second window has to return to.
    const QRect geometry = window()->geometry();
    // Closing is what writes the settings file.
    EXPECT_TRUE(window()->close());

    // The text Qt's INI writer made.
    const QString text = conf();
    // These are Qt's INI spellings: a list is joined with a comma and a space, a slash inside a
    // group becomes a backslash, the space in a group name becomes %20, and 2.0 is written as 2.
    // Each piece is searched in the whole text, so it does not prove its section; the last three
    // carry their header for that reason. For geometry, begin and the last folder just the start
    // of the line is checked.
    for (const char* line : {"[Geometry]",
                             "geometry=@ByteArray(",
                             "[inputQbn]",
                             "file=/d/rover.qbn",
                             "cropping=true",
                             "begin=",
                             "[pictureDir]",
                             "file=/d/pics",
                             "[outputDir]",
                             "file=/d/out",
                             "[Reference]",
                             "useReference=true",
                             "useReferenceQBN=false",
                             "useReferenceRinex=true",
                             "useReferenceAuto=false",
                             "refQbnfile=/d/ref.qbn",
                             "refRinex\\files=/d/a.20o, /d/b.20n",
                             "lastRinexFolder=",
                             "refX=4075580.5",
                             "refY=931853.25",
                             "refZ=-4801568.125",
                             "refPosavailable=true",
                             "[Preferences]",
                             "proxyHost=proxy.example",
                             "confirmOnQuit=false",
                             "[antenna]",
                             "upEnabled=true",
                             "up=1.25",
                             "typeEnabled=true",
                             "type=ANT TWO",
                             "[Ref%20antenna]",
                             "offsetEnabled=true",
                             "east=0.5",
                             "north=-0.75",
                             "up=2",
                             "type=ANT ONE",
                             "[csvOnly]\ncsvOnly=true",
                             "[noOverWrite]\nnoOverWrite=true",
                             "[noPostProcessing]\nnoPostProcessing=true"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
    // The test changes no columns, so their group must not appear.
    EXPECT_FALSE(text.contains(QStringLiteral("[CsvColumns]")));
    EXPECT_FALSE(text.contains(QStringLiteral("fileNameBase")));

    closeWindow();
    // Both process-wide values are set to differ from the stored ones while no window is open.
    // Without this the checks below would pass even if the second window read nothing.
    confirmOnQuit = true;
    ProxyConfig::getInstance().setApplicationProxyHost(QString());
    openWindow();
    EXPECT_EQ(window()->geometry(), geometry);
    EXPECT_EQ(chooser("roverFileChooser")->getFile(false), QStringLiteral("/d/rover.qbn"));
    EXPECT_TRUE(check("cropCheckBox")->isChecked());
    EXPECT_EQ(interval()->getBegin(), begin);
    EXPECT_EQ(interval()->getEnd(), end);
    EXPECT_EQ(chooser("picturesDirChooser")->getFile(false), QStringLiteral("/d/pics"));
    EXPECT_EQ(chooser("outputDirChooser")->getFile(false), QStringLiteral("/d/out"));
    EXPECT_TRUE(referenceBox()->isChecked());
    EXPECT_TRUE(radio("refRinexRadio")->isChecked());
    EXPECT_EQ(chooser("refQbnChooser")->getFile(false), QStringLiteral("/d/ref.qbn"));
    // The order of the files counts, not just their names.
    EXPECT_EQ(widget<MultiFileSelector>("refRinexSelector")->getFiles(),
              (QStringList{QStringLiteral("/d/a.20o"), QStringLiteral("/d/b.20n")}));
    const KELTriplet xyz =
        widget<CoordInputWidget>("refPositionInput")->getCoord()->getCoord(GeodPoint::kFrameXyz);
    EXPECT_EQ(xyz[0], 4075580.5);
    EXPECT_EQ(xyz[1], 931853.25);
    EXPECT_EQ(xyz[2], -4801568.125);
    EXPECT_TRUE(check("refPositionCheckBox")->isChecked());
    EXPECT_EQ(ProxyConfig::getInstance().getApplicationProxyHost(), QStringLiteral("proxy.example"));
    EXPECT_FALSE(confirmOnQuit);
    EXPECT_TRUE(check("roverOffsetCheckBox")->isChecked());
    EXPECT_EQ(spin("roverUpSpin")->value(), 1.25);
    EXPECT_TRUE(check("roverTypeCheckBox")->isChecked());
    // Found again by name in the list the new window filled.
    EXPECT_EQ(combo("roverAntennaCombo")->currentText(), QStringLiteral("ANT TWO"));
    EXPECT_TRUE(check("refOffsetCheckBox")->isChecked());
    EXPECT_EQ(spin("refEastSpin")->value(), 0.5);
    EXPECT_EQ(spin("refNorthSpin")->value(), -0.75);
    EXPECT_EQ(spin("refUpSpin")->value(), 2.0);
    EXPECT_TRUE(check("refTypeCheckBox")->isChecked());
    EXPECT_EQ(combo("refAntennaCombo")->currentText(), QStringLiteral("ANT ONE"));
    EXPECT_TRUE(check("csvOnlyCheckBox")->isChecked());
    EXPECT_TRUE(check("noOverwriteCheckBox")->isChecked());
    EXPECT_TRUE(check("noPostProcessCheckBox")->isChecked());
    // The box keeps its stored check mark but is disabled in this state, with "CSV only" among the
    // restored options.
    EXPECT_FALSE(referenceBox()->isEnabled());
    // The proxy object outlives the test, so its host is cleared for the next one. confirmOnQuit
    // needs no such step, as the fixture's constructor sets it.
    ProxyConfig::getInstance().setApplicationProxyHost(QString());
}

// An unknown name is ignored for its own antenna and does not stop the other one from being read.
TEST_F(QuilletSettingsTest, StoredAntennaTypeNotInTheListLeavesTheComboBox) {
    writeBytes(settingsGlobalFile, "[antenna]\ntype=GONE\n[Ref%20antenna]\ntype=ANT TWO\n");
    openWindow();
    // "NONE X" is the window's own starting choice and stands second in the list, so the combo box
    // has not fallen back to the first entry.
    EXPECT_EQ(combo("roverAntennaCombo")->currentText(), QStringLiteral("NONE X"));
    EXPECT_EQ(combo("refAntennaCombo")->currentText(), QStringLiteral("ANT TWO"));
}

TEST_F(QuilletSettingsTest, SelectionEqualToTheDefaultsPassesNoColumns) {
    // The stored items differ from the engine's defaults Name, Lat, Lon on purpose: the flag has
    // to win over the list. The engine then gets no -C and uses its own defaults.
    writeBytes(settingsGlobalFile, "[CsvColumns]\nselectedItems=Time, Name\nequalToDefault=true\n");
    openWindow();
    EXPECT_TRUE(window()->csvColumnsForTests().isEmpty());
    EXPECT_FALSE(engineArguments().contains(QStringLiteral("-C")));
}

TEST_F(QuilletSettingsTest, UnknownStoredColumnIsReportedOnceAndDropped) {
    writeBytes(settingsGlobalFile, "[CsvColumns]\nselectedItems=Time, Bogus, Lat\nequalToDefault=false\n");
    QString title;
    QString text;
    int boxes = 0;
    // Armed before the window is made, because the box comes from reading the settings.
    answerModal([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(box, nullptr);
        ++boxes;
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    openWindow();
    // Gives a second box 300 ms to show. Running into the time limit is the good case, so the
    // result is not checked here.
    waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, QStringLiteral("Settings error"));
    // The line breaks on both sides show that the name stands on a line of its own in the list.
    EXPECT_TRUE(text.contains(QStringLiteral("\n- Bogus\n"))) << text.toStdString();
    EXPECT_EQ(window()->csvColumnsForTests(), (QStringList{QStringLiteral("Time"), QStringLiteral("Lat")}));
    // If -C were missing, indexOf would give -1 and the lookup would take entry 0, which is not
    // the column list, so the check would fail. The engine gets the names joined by a bare comma,
    // while the file has a comma and a space.
    const QStringList args = engineArguments();
    EXPECT_EQ(args.value(static_cast<int>(args.indexOf(QStringLiteral("-C"))) + 1),
              QStringLiteral("Time,Lat"));
}

// The same dialog is opened twice on one window: first changed and rejected, then changed and
// accepted.
TEST_F(QuilletSettingsTest, PreferencesCancelChangesNothingAndAcceptStoresTheColumns) {
    writeBytes(settingsGlobalFile, "[CsvColumns]\nselectedItems=Lon, Name\nequalToDefault=false\n");
    openWindow();
    // Read after the window has opened, so the comparison covers the dialog alone.
    const QByteArray before = readBytes(settingsGlobalFile);
    const QStringList columns = window()->csvColumnsForTests();
    ASSERT_EQ(columns, (QStringList{QStringLiteral("Lon"), QStringLiteral("Name")}));

    answerModal([](QWidget* m) {
        auto* selector = m->findChild<SelectAndOrderWidget*>();
        ASSERT_NE(selector, nullptr);
        // The dialog starts from the stored order, Lon before Name, although the engine lists Name
        // first.
        EXPECT_EQ(selector->getSelectedItems(), (QStringList{QStringLiteral("Lon"), QStringLiteral("Name")}));
        // A real change before the reject; without it an unchanged file would prove nothing.
        selector->setSelectedItems({QStringLiteral("Height")});
        qobject_cast<QDialog*>(m)->reject();
    });
    invoke("setPreferences");
    EXPECT_EQ(readBytes(settingsGlobalFile), before);
    EXPECT_EQ(window()->csvColumnsForTests(), columns);

    // Height stands before Time here and after it in the engine's list, so the checks below also
    // show that the user's order is kept.
    answerModal([](QWidget* m) {
        m->findChild<SelectAndOrderWidget*>()->setSelectedItems(
            {QStringLiteral("Height"), QStringLiteral("Time")});
        qobject_cast<QDialog*>(m)->accept();
    });
    invoke("setPreferences");
    EXPECT_EQ(window()->csvColumnsForTests(),
              (QStringList{QStringLiteral("Height"), QStringLiteral("Time")}));
    // The file the test wrote held no geometry, so finding that group below means accepting the
    // dialog stored it.
    EXPECT_TRUE(conf().contains(QStringLiteral("[CsvColumns]")));
    EXPECT_TRUE(conf().contains(QStringLiteral("selectedItems=Height, Time"))) << conf().toStdString();
    EXPECT_TRUE(conf().contains(QStringLiteral("[Geometry]")));  // the window's settings too
}

// The Preferences dialog's pages scroll where a 768-line screen with a
// 48-px panel cannot hold them; the buttons stay in reach.
TEST_F(QuilletSettingsTest, PreferencesFitAScreenOf768LinesWithTheButtonsInReach) {
    openWindow();
    // The size is checked inside the handler. If the dialog did not show, the handler would not
    // run and the test would pass unnoticed without this flag.
    bool ran = false;
    answerModal([&](QWidget* m) {
        ran = true;
        expectFitsAScreenOf768Lines(m);
        qobject_cast<QDialog*>(m)->reject();
    });
    invoke("setPreferences");
    EXPECT_TRUE(ran);
}

// The fixture starts from a fresh user folder and this test writes no settings file, so its mere
// existence would mean that the cancelled close had stored something.
TEST_F(QuilletSettingsTest, CancelledCloseKeepsTheWindowAndWritesNothing) {
    openWindow();
    // Without the question there would be nothing to cancel and the close would succeed.
    ASSERT_TRUE(confirmOnQuit);
    answerMessageBox(QMessageBox::Cancel);
    // QWidget::close gives false when the window refuses the close event.
    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(QFile::exists(settingsGlobalFile));
}

}  // namespace
}  // namespace kel::test
