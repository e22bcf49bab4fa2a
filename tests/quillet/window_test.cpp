// The geotagging window: its state after start, the antenna defaults, the
// toggles between its widgets, its menus, and its place and size on the
// screen as rows of the form appear.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QVariant>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // Placed before it showed, without the frame the platform gives it once
    // shown: fitted again with that frame.
    ASSERT_TRUE(waitForSettledWindow(w));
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
    // The initial 600 x 400, widened to what the form asks for, up to the
    // screen. The form asks for more than the offscreen screen gives both
    // ways: the window fills the screen and the form scrolls. The window's
    // minimum, its menu bar and button row and a few rows of the form, fits.
    const QRect area = w->screen()->availableGeometry();
    const auto* scroll = widget<QScrollArea>("formScrollArea");
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    ASSERT_GT(scroll->widget()->minimumSizeHint().height(), scroll->viewport()->height());
    EXPECT_LT(w->minimumWidth(), area.width());
    EXPECT_LT(w->minimumHeight(), area.height());
    EXPECT_EQ(w->minimumSize(), w->minimumSizeHint());  // that of the window's layout
    EXPECT_EQ(w->frameGeometry(), area);
    EXPECT_TRUE(confirmOnQuit);
    EXPECT_TRUE(widget<QLineEdit>("fileNameBaseEdit")->text().isEmpty());
    EXPECT_EQ(button()->text(), QStringLiteral("GeoTag"));
}

// One start of the window: what the settings file holds, and whether the
// user then ticks the reference group and chooses RINEX.
struct StartCase {
    const char* what;
    StoredKeys stored;
    bool rinexAtRunTime;
    const char* sourceShown;  // the reference chooser that shows, or null
};

// The offscreen screen (800 x 600) is smaller than the form with any
// reference source: the window's frame and the GeoTag button stay on it.
TEST_F(QuilletWindowTest, WindowAndGeoTagButtonStayOnTheScreen) {
    const StartCase cases[] = {
        {"empty settings file", {}, false, nullptr},
        {"stored RINEX reference", kStoredRinexReference, false, "refRinexSelector"},
        {"stored QBN reference", kStoredQbnReference, false, "refQbnChooser"},
        {"RINEX chosen at run time", {}, true, "refRinexSelector"},
    };
    for (const StartCase& c : cases) {
        writeSettingsFile(c.stored);
        QuilletGui* w = openWindow();
        const QSize minimum = w->minimumSize();
        if (c.rinexAtRunTime) {
            referenceBox()->setChecked(true);
            radio("refRinexRadio")->setChecked(true);
        }
        // The layout requests of the rows shown, and the window's answer to them.
        ASSERT_TRUE(waitForSettledWindow(w)) << c.what;
        EXPECT_EQ(w->minimumSize(), minimum) << c.what << ": the minimum does not follow the rows";
        if (c.sourceShown != nullptr) {
            EXPECT_TRUE(isShown(widget<QWidget>(c.sourceShown))) << c.what;
        }
        const QRect area = w->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(w->frameGeometry()))
            << c.what << ": frame " << ::testing::PrintToString(w->frameGeometry()) << ", screen "
            << ::testing::PrintToString(area);
        EXPECT_TRUE(area.contains(globalRect(button())))
            << c.what << ": startCancelButton " << ::testing::PrintToString(globalRect(button()));
        EXPECT_TRUE(isShown(button())) << c.what;
        closeWindow();
    }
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

    QWidget* crop = widget<QWidget>("cropContainer");
    EXPECT_FALSE(crop->isEnabled());
    check("cropCheckBox")->setChecked(true);
    EXPECT_TRUE(crop->isEnabled());
    check("cropCheckBox")->setChecked(false);
    EXPECT_FALSE(crop->isEnabled());
}

// The antenna rows follow their ticks at every moment: the reference
// antenna field is enabled exactly when the reference group and its "Type"
// box are ticked, each of its offset labels and fields exactly when the
// group and "Offset" are, also while Auto hides them; the rover's field and
// offset exactly when their own boxes are ticked. So does the reference
// position with its box. Nothing else disables them but the whole group
// while "Do not Post Process" is ticked.
class QuilletAntennaTicksTest : public QuilletTest {
protected:
    // The reference offset labels and fields, by their text or name.
    QList<const QWidget*> referenceOffsetWidgets() const {
        QList<const QWidget*> found;
        for (const QLabel* label : referenceBox()->findChildren<QLabel*>())
            for (const char* text : {"East", "North", "Up"})
                if (label->text() == QLatin1String(text)) found << label;
        for (const char* name : {"refEastSpin", "refNorthSpin", "refUpSpin"}) found << widget<QWidget>(name);
        return found;
    }
    void expectRowsFollowTheirTicks(const std::string& moment) const {
        const bool group = referenceBox()->isChecked() && referenceBox()->isEnabled();
        EXPECT_EQ(combo("refAntennaCombo")->isEnabled(), group && check("refTypeCheckBox")->isChecked())
            << moment;
        const QList<const QWidget*> offsets = referenceOffsetWidgets();
        EXPECT_EQ(offsets.size(), 6) << moment;
        for (const QWidget* offset : offsets)
            EXPECT_EQ(offset->isEnabled(), group && check("refOffsetCheckBox")->isChecked())
                << moment << ": " << offset->metaObject()->className() << " "
                << offset->objectName().toStdString();
        EXPECT_EQ(widget<QWidget>("refPositionInput")->isEnabled(),
                  group && check("refPositionCheckBox")->isChecked())
            << moment;
        EXPECT_EQ(combo("roverAntennaCombo")->isEnabled(), check("roverTypeCheckBox")->isChecked()) << moment;
        EXPECT_EQ(widget<QWidget>("roverUpSpin")->isEnabled(), check("roverOffsetCheckBox")->isChecked())
            << moment;
    }
};

TEST_F(QuilletAntennaTicksTest, AfterTheConstruction) {
    window_ = std::make_unique<QuilletGui>();
    expectRowsFollowTheirTicks("constructed");
}

// Every combination of the stored reference ticks (group, Type, Offset)
// with each stored source, the reference position's box and the rover's two
// ticked in turn.
TEST_F(QuilletAntennaTicksTest, AfterEveryStoredStart) {
    const struct {
        const char* name;
        const StoredKeys& keys;
    } sources[] = {{"QBN", kStoredQbnReference}, {"RINEX", kStoredRinexReference}, {"Auto", {}}};
    for (const auto& source : sources)
        for (int ticks = 0; ticks < 8; ++ticks) {
            StoredKeys keys = source.keys;
            keys.emplace_back("Reference/useReference", (ticks & 1) != 0);
            keys.emplace_back("Ref antenna/typeEnabled", (ticks & 2) != 0);
            keys.emplace_back("Ref antenna/offsetEnabled", (ticks & 4) != 0);
            keys.emplace_back("Reference/refPosavailable", (ticks & 2) == 0);
            keys.emplace_back("antenna/typeEnabled", (ticks & 1) != 0);
            keys.emplace_back("antenna/upEnabled", (ticks & 2) != 0);
            writeSettingsFile(keys);
            openWindow(false);
            expectRowsFollowTheirTicks(std::string(source.name) + ", stored ticks " + std::to_string(ticks));
            closeWindow();
        }
}

// From a stored start with both reference boxes ticked, Auto chosen and the
// group unticked, the user's steps one after the other.
TEST_F(QuilletAntennaTicksTest, AfterEachStepOfTheUser) {
    writeSettingsFile({{"Reference/useReference", false},
                       {"Ref antenna/typeEnabled", true},
                       {"Ref antenna/offsetEnabled", true}});
    openWindow();
    ASSERT_TRUE(radio("refAutoRadio")->isChecked());
    expectRowsFollowTheirTicks("stored");
    const struct {
        const char* step;
        std::function<void()> take;
    } steps[] = {
        {"group ticked", [&] { referenceBox()->setChecked(true); }},
        {"QBN chosen", [&] { radio("refQbnRadio")->setChecked(true); }},
        {"RINEX chosen", [&] { radio("refRinexRadio")->setChecked(true); }},
        {"Type unticked", [&] { check("refTypeCheckBox")->setChecked(false); }},
        {"Auto chosen", [&] { radio("refAutoRadio")->setChecked(true); }},
        {"group unticked", [&] { referenceBox()->setChecked(false); }},
        {"group ticked again", [&] { referenceBox()->setChecked(true); }},
        {"QBN chosen again", [&] { radio("refQbnRadio")->setChecked(true); }},
        {"Offset unticked", [&] { check("refOffsetCheckBox")->setChecked(false); }},
        {"Type ticked", [&] { check("refTypeCheckBox")->setChecked(true); }},
        {"Do not Post Process ticked", [&] { check("noPostProcessCheckBox")->setChecked(true); }},
        {"Do not Post Process unticked", [&] { check("noPostProcessCheckBox")->setChecked(false); }},
        {"group unticked again", [&] { referenceBox()->setChecked(false); }},
        {"Offset ticked in the unticked group", [&] { check("refOffsetCheckBox")->setChecked(true); }},
        {"group ticked once more", [&] { referenceBox()->setChecked(true); }},
        {"position ticked", [&] { check("refPositionCheckBox")->setChecked(true); }},
        {"group unticked with the position", [&] { referenceBox()->setChecked(false); }},
        {"position unticked in the unticked group", [&] { check("refPositionCheckBox")->setChecked(false); }},
        {"position ticked in the unticked group", [&] { check("refPositionCheckBox")->setChecked(true); }},
        {"group ticked with the position", [&] { referenceBox()->setChecked(true); }},
        {"rover Type ticked", [&] { check("roverTypeCheckBox")->setChecked(true); }},
        {"rover Offset ticked", [&] { check("roverOffsetCheckBox")->setChecked(true); }},
        {"rover Type unticked", [&] { check("roverTypeCheckBox")->setChecked(false); }},
    };
    for (const auto& s : steps) {
        s.take();
        expectRowsFollowTheirTicks(s.step);
    }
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
// itself). The window shows once its settings are read, as main does it.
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

// Long antenna names (kLongAntennas), with a reference of either kind: the
// window that shows the form at its minimum width without scrolling
// sideways (with the vertical scroll bar, as on a screen 768 px high: the
// window made 600 px high) and the frame of a window manager (icewm's 5 px
// each side) fit a screen 1024 px wide. Each offset field shows its value
// whole, also one of four digits.
TEST_F(QuilletShownX11, FormWithAReferenceFitsAScreen1024PxWide) {
    constexpr int kScreenWidth = 1024;
    constexpr int kFrameWidth = 10;
    TestVariable names("KEL_QUILLET_TEST_ANTENNAS", kLongAntennas);
    const StartCase cases[] = {
        {"stored RINEX reference", kStoredRinexReference, false, "refRinexSelector"},
        {"stored QBN reference", kStoredQbnReference, false, "refQbnChooser"},
    };
    for (const StartCase& c : cases) {
        writeSettingsFile(c.stored);
        QuilletGui* w = openWindow();
        check("refOffsetCheckBox")->setChecked(true);
        widget<VtoDoubleSpinBox>("refEastSpin")->setValue(-1000.0);
        widget<VtoDoubleSpinBox>("refNorthSpin")->setValue(12.5);
        ASSERT_TRUE(waitForSettledWindow(w)) << c.what;
        w->resize(w->width(), 600);
        ASSERT_TRUE(waitForSettledWindow(w)) << c.what;
        ASSERT_TRUE(isShown(widget<QWidget>(c.sourceShown))) << c.what;
        const auto* area = widget<QScrollArea>("formScrollArea");
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0)
            << c.what << " " << w->height() << " " << area->viewport()->height() << " "
            << area->widget()->minimumSizeHint().height();
        const int needed = w->width() - area->viewport()->width() + area->widget()->minimumSizeHint().width();
        EXPECT_LE(needed + kFrameWidth, kScreenWidth) << c.what;
        for (const char* name : {"roverUpSpin", "refEastSpin", "refNorthSpin", "refUpSpin"}) {
            const auto* spin = widget<VtoDoubleSpinBox>(name);
            const QLineEdit* edit = spin->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // The line edit's text margins: 2 px each side.
            EXPECT_GE(edit->width() - 4, edit->fontMetrics().horizontalAdvance(spin->text()))
                << c.what << ": " << name << " shows " << spin->text().toStdString() << " in "
                << edit->width() << " px";
        }
        closeWindow();
    }
}

// Nothing to scroll: the contents of the form's scroll area, at their
// minimum size, fit its viewport, and neither scroll bar has a range.
::testing::AssertionResult formFitsItsViewport(const QWidget* window) {
    const auto* area = window->findChild<const QScrollArea*>(QStringLiteral("formScrollArea"));
    if (area == nullptr || area->widget() == nullptr)
        return ::testing::AssertionFailure() << "no scroll area formScrollArea with contents";
    const QSize needed = area->widget()->minimumSizeHint().expandedTo(area->widget()->minimumSize());
    const QSize viewport = area->viewport()->size();
    const int horizontal = area->horizontalScrollBar()->maximum();
    const int vertical = area->verticalScrollBar()->maximum();
    const bool fits = needed.width() <= viewport.width() && needed.height() <= viewport.height() &&
                      horizontal == 0 && vertical == 0;
    return (fits ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << "contents need " << ::testing::PrintToString(needed) << ", viewport "
           << ::testing::PrintToString(viewport) << ", scroll ranges " << horizontal << " and " << vertical;
}

// The display of scripts/test.sh (1280 x 1024) holds the whole form with
// any reference source: the window shows it without scrolling.
TEST_F(QuilletShownX11, FormFitsTheScreenWithoutScrolling) {
    const StartCase cases[] = {
        {"empty settings file", {}, false, nullptr},
        {"stored RINEX reference", kStoredRinexReference, false, "refRinexSelector"},
        {"RINEX chosen at run time", {}, true, "refRinexSelector"},
    };
    for (const StartCase& c : cases) {
        writeSettingsFile(c.stored);
        QuilletGui* w = openWindow();
        ASSERT_TRUE(waitForSettledWindow(w)) << c.what;
        if (c.rinexAtRunTime) {
            referenceBox()->setChecked(true);
            radio("refRinexRadio")->setChecked(true);
            ASSERT_TRUE(waitForSettledWindow(w)) << c.what;
            saveScreenGrab(QStringLiteral("quillet_rinex_at_run_time_screen"));
        }
        if (c.sourceShown != nullptr) {
            EXPECT_TRUE(isShown(widget<QWidget>(c.sourceShown))) << c.what;
        }
        EXPECT_TRUE(formFitsItsViewport(w)) << c.what;
        EXPECT_TRUE(shownInsideScreen(w, {button()})) << c.what;
        closeWindow();
    }
}

}  // namespace
}  // namespace kel::test
