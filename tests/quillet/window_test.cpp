// The geotagging window: its state after start, the antenna defaults, the
// toggles between its widgets, and its menus.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "outside/geod_quillet/geod_point.h"
#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/multi_file_selector.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/quillet/quillet_fixture.h"

namespace kel::test {
namespace {

using QuilletWindowTest = QuilletTest;

TEST_F(QuilletWindowTest, EmptySettingsFileGivesTheDefaultForm) {
    writeBytes(settingsGlobalFile, QByteArray());
    QuilletGui* w = openWindow();
    saveScreenshot(w, QStringLiteral("quillet_empty_settings"));

    EXPECT_TRUE(radio("refAutoRadio")->isChecked());
    EXPECT_FALSE(referenceBox()->isChecked());
    for (const char* name : {"refPositionCheckBox", "refPositionInput", "refAntennaLabel", "refTypeCheckBox",
                             "refAntennaCombo", "refOffsetCheckBox"})
        EXPECT_TRUE(widget<QWidget>(name)->isHidden()) << name;
    for (const char* name :
         {"csvOnlyCheckBox", "noOverwriteCheckBox", "noPostProcessCheckBox", "cropCheckBox",
          "roverTypeCheckBox", "roverOffsetCheckBox", "refPositionCheckBox"})
        EXPECT_FALSE(check(name)->isChecked()) << name;
    for (const char* name : {"roverUpSpin", "refEastSpin", "refNorthSpin", "refUpSpin"})
        EXPECT_EQ(widget<VtoDoubleSpinBox>(name)->value(), 0.0) << name;
    const KELTriplet xyz =
        widget<CoordInputWidget>("refPositionInput")->getCoord()->getCoord(GeodPoint::kFrameXyz);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(xyz[i], -2e10);
    // The initial 600 x 400, widened to what the form needs at least. The
    // form needs more than the offscreen screen gives: the window keeps that
    // minimum with its frame's top-left corner at the screen's.
    const QRect area = w->screen()->availableGeometry();
    ASSERT_GT(w->minimumWidth(), area.width());
    ASSERT_GT(w->minimumHeight(), area.height());
    EXPECT_EQ(w->minimumSize(), w->minimumSizeHint());  // that of the rows shown now
    EXPECT_EQ(w->size(), QSize(600, 400).expandedTo(w->minimumSize()));
    EXPECT_EQ(w->frameGeometry().topLeft(), area.topLeft());
    EXPECT_TRUE(confirmOnQuit);
    EXPECT_TRUE(widget<QLineEdit>("fileNameBaseEdit")->text().isEmpty());
    EXPECT_EQ(button()->text(), QStringLiteral("GeoTag"));
}

TEST_F(QuilletWindowTest, NameBaseIsEmptyAfterEveryStart) {
    openWindow();
    widget<QLineEdit>("fileNameBaseEdit")->setText(QStringLiteral("mine"));
    confirmOnQuit = false;
    EXPECT_TRUE(window()->close());
    closeWindow();
    openWindow();
    EXPECT_TRUE(widget<QLineEdit>("fileNameBaseEdit")->text().isEmpty());
    EXPECT_FALSE(readBytes(settingsGlobalFile).contains("mine"));
}

TEST_F(QuilletWindowTest, AntennaDefaultIndexIsTheLastNoneEntry) {
    struct Case {
        const char* antennas;
        int index;
    };
    const Case cases[] = {
        {"ANT A|ANT B", 0},                      // no "NONE " name
        {"ANT A|NONE 1|ANT B|none 2|ANT C", 3},  // the later of two, case ignored
        {"ANT A|NONE|ANT B", 0},                 // no trailing blank: does not count
        {"NONE|NONE X", 1},
    };
    for (const Case& c : cases) {
        TestVariable list("KEL_QUILLET_TEST_ANTENNAS", QString::fromLatin1(c.antennas));
        openWindow(false);
        EXPECT_EQ(combo("roverAntennaCombo")->currentIndex(), c.index) << c.antennas;
        EXPECT_EQ(combo("refAntennaCombo")->currentIndex(), c.index) << c.antennas;
        closeWindow();
    }
}

TEST_F(QuilletWindowTest, TogglesFollowTheirBoxes) {
    openWindow();
    QGroupBox* group = referenceBox();
    group->setChecked(true);

    check("noPostProcessCheckBox")->setChecked(true);
    EXPECT_FALSE(group->isEnabled());
    check("noPostProcessCheckBox")->setChecked(false);
    EXPECT_TRUE(group->isEnabled());

    const QList<QWidget*> autoHidden{widget<QWidget>("refPositionCheckBox"),
                                     widget<QWidget>("refPositionInput"),
                                     widget<QWidget>("refAntennaLabel"),
                                     widget<QWidget>("refTypeCheckBox"),
                                     widget<QWidget>("refAntennaCombo"),
                                     widget<QWidget>("refOffsetCheckBox"),
                                     widget<QWidget>("refEastSpin"),
                                     widget<QWidget>("refNorthSpin"),
                                     widget<QWidget>("refUpSpin")};
    radio("refQbnRadio")->setChecked(true);
    for (QWidget* w : autoHidden) EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(chooser("refQbnChooser")->isHidden());
    EXPECT_TRUE(widget<MultiFileSelector>("refRinexSelector")->isHidden());
    radio("refAutoRadio")->setChecked(true);
    for (QWidget* w : autoHidden) EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_TRUE(chooser("refQbnChooser")->isHidden());
    EXPECT_FALSE(chooser("roverFileChooser")->isHidden());
    EXPECT_FALSE(check("roverTypeCheckBox")->isHidden());
    radio("refQbnRadio")->setChecked(true);

    // The reference combo box starts enabled; the first toggle brings it in line.
    EXPECT_TRUE(combo("refAntennaCombo")->isEnabled());
    check("refOffsetCheckBox")->setChecked(true);
    EXPECT_FALSE(combo("refAntennaCombo")->isEnabled());
    EXPECT_TRUE(widget<QWidget>("refEastSpin")->isEnabled());
    check("refTypeCheckBox")->setChecked(true);
    EXPECT_TRUE(combo("refAntennaCombo")->isEnabled());

    check("roverTypeCheckBox")->setChecked(true);
    EXPECT_TRUE(combo("roverAntennaCombo")->isEnabled());
    check("roverOffsetCheckBox")->setChecked(true);
    EXPECT_TRUE(widget<QWidget>("roverUpSpin")->isEnabled());

    QWidget* crop = widget<QWidget>("cropContainer");
    EXPECT_FALSE(crop->isEnabled());
    check("cropCheckBox")->setChecked(true);
    EXPECT_TRUE(crop->isEnabled());
    check("cropCheckBox")->setChecked(false);
    EXPECT_FALSE(crop->isEnabled());
}

TEST_F(QuilletWindowTest, MenusOfferTheSiblingProgramsAndTheAboutText) {
    openWindow();
    auto* tools = window()->findChild<QMenu*>(QStringLiteral("toolsMenu"));
    ASSERT_NE(tools, nullptr);
    QStringList texts;
    for (QAction* a : tools->actions()) texts << a->text();
    EXPECT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(ExternalPrograms::getProgramName(PROGRAM_TAVRIX_GUI)));
    EXPECT_TRUE(
        texts.join(QLatin1Char('|')).contains(ExternalPrograms::getProgramName(PROGRAM_SETTINGS_MANAGER)));
    EXPECT_TRUE(RELEASE_DESC.endsWith(QStringLiteral("Quillet library v4.6.2-r78193")))
        << RELEASE_DESC.toStdString();
    EXPECT_TRUE(RELEASE_DESC.startsWith(QStringLiteral("Graphical Interface for ")))
        << RELEASE_DESC.toStdString();
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("quillet"));
    EXPECT_FALSE(window()->windowIcon().isNull());
}

// On the X display (no window manager: a window's frame is the window
// itself). The window shows before its settings are read, as main does it.
using QuilletShownX11 = QuilletTest;

TEST_F(QuilletShownX11, FirstStartOpensInsideTheScreen) {
    writeBytes(settingsGlobalFile, QByteArray());
    QuilletGui* w = openWindow();
    ASSERT_TRUE(waitForSettledWindow(w));
    saveScreenGrab(QStringLiteral("quillet_first_start_screen"));
    EXPECT_EQ(button()->text(), QStringLiteral("GeoTag"));
    EXPECT_TRUE(shownInsideScreen(w, {button()}));
}

TEST_F(QuilletShownX11, ComesBackAtTheSizeItClosedAt) {
    openWindow();
    ASSERT_TRUE(waitForSettledWindow(window()));
    ASSERT_EQ(window()->minimumSize().expandedTo(QSize(700, 690)), QSize(700, 690));  // 700 x 690 allowed
    window()->resize(700, 690);
    ASSERT_TRUE(waitForSettledWindow(window()));
    ASSERT_EQ(window()->size(), QSize(700, 690));
    const QPoint place = window()->pos();
    confirmOnQuit = false;
    EXPECT_TRUE(window()->close());
    closeWindow();

    openWindow();
    ASSERT_TRUE(waitForSettledWindow(window()));
    EXPECT_EQ(window()->size(), QSize(700, 690));
    EXPECT_EQ(window()->pos(), place);
    EXPECT_TRUE(shownInsideScreen(window(), {button()}));
}

}  // namespace
}  // namespace kel::test
