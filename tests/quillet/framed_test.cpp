// The geotagging window on a desktop whose window manager frames it and
// whose panel reserves the bottom strip (scripts/with_window_manager.sh):
// the frame and the GeoTag button open inside the manager's work area, on a
// first start with a reference source that makes the form taller than the
// screen and with a geometry stored larger than the screen, the first frame
// the window shows (followed from its creation) being the one it settles
// at, and stay there when that source is chosen at run time; the reference
// antenna row is live as its ticks say once the user ticks "Use Reference
// File" and clicks a source; with a reference and the values
// at the ends of their ranges the form fits the width of a 1024-px screen,
// every button, field and label whole; Ctrl+E on the keyboard opens the
// Event Viewer while a text field has the focus; a window the user
// moved just after the show grows in place when its form grows; on a wide
// screen the form cut in height only scrolls up and down. Started as a
// user starts it, the program opens centred without settings, where its
// first frame was; the
// Preferences and file dialogs open inside the work area with their
// buttons. The wheel, turned as a mouse turns it, scrolls the form over the
// first field, which has the focus from the window's activation only, and
// once a click has chosen it steps it one recent file a notch.
#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "outside/vtoqt_quillet/coord_input_widget.h"
#include "outside/vtoqt_quillet/event_window.h"
#include "outside/vtoqt_quillet/qbn_file_time_interval.h"
#include "outside/vtoqt_quillet/vto_double_spin_box.h"
#include "tests/quillet/quillet_fixture.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_input.h"
#include "tests/support/x11_program.h"

namespace kel::test {
namespace {

constexpr int kStarts = 5;  // the manager does not place a window the same way every time

// 1024 x 768, a panel at the bottom.
class QuilletFramed : public QuilletTest {
protected:
    // The window started as main does, the settings file holding keys and,
    // when not empty, a stored geometry, its frames followed from its
    // creation on (its native window made first, and followed before the
    // settings place it); true once it is framed and settled.
    bool startFramed(const StoredKeys& keys, const QByteArray& storedGeometry, int start) {
        writeSettingsFile(keys);
        if (!storedGeometry.isEmpty())
            QSettings(settingsGlobalFile, QSettings::IniFormat)
                .setValue(QStringLiteral("Geometry/geometry"), storedGeometry);
        tracker_ = std::make_unique<FrameTracker>();
        const auto followed = [this](QuilletGui* made) {
            EXPECT_TRUE(tracker_->waitUntilFollowed(unsigned(made->winId()), kGuiWaitMs));
        };
        return expectFramed(openWindow(true, nullptr, followed), "start " + std::to_string(start));
    }
    // Whether the window's first frame was the one it settled at.
    ::testing::AssertionResult settledFromItsFirstFrame() const {
        return settledFromTheFirstFrame(*tracker_, unsigned(window()->winId()));
    }
    // kStarts starts; in each, once the window is framed (and, when asked,
    // RINEX chosen as the reference source), its frame and GeoTag button lie
    // inside the work area, and the first frame it showed was the one it
    // settled at.
    void checkStarts(const StoredKeys& keys, const QByteArray& storedGeometry, bool rinexAtRunTime = false) {
        for (int start = 1; start <= kStarts; ++start) {
            ASSERT_TRUE(startFramed(keys, storedGeometry, start));
            EXPECT_TRUE(settledFromItsFirstFrame()) << "start " << start;
            if (rinexAtRunTime) {
                referenceBox()->setChecked(true);
                radio("refRinexRadio")->setChecked(true);
                ASSERT_TRUE(expectFramed(window(), "start " + std::to_string(start) + ", RINEX chosen"));
            }
            EXPECT_TRUE(framedInsideWorkArea(window(), {button()})) << "start " << start;
            closeWindow();
        }
    }
    // The value the settings file holds for key.
    QVariant stored(const char* key) const {
        return QSettings(settingsGlobalFile, QSettings::IniFormat).value(QLatin1String(key));
    }

    std::unique_ptr<FrameTracker> tracker_;
};

TEST_F(QuilletFramed, FirstStartWithAStoredRinexReferenceOpensInsideTheWorkArea) {
    checkStarts(kStoredRinexReference, QByteArray());
}

TEST_F(QuilletFramed, GeometryStoredLargerThanTheScreenComesBackInsideTheWorkArea) {
    checkStarts(kStoredRinexReference, geometryStoredAt(QRect(0, 0, 1100, 900)));
}

// Rows that appear on a framed window grow it by the frame it has.
TEST_F(QuilletFramed, RinexChosenAtRunTimeGrowsTheWindowInsideTheWorkArea) {
    checkStarts({}, QByteArray(), true);
}

// The program itself, started as a user starts it: ten first starts, in
// five tests of two, each well inside its time-out on a busy machine.
class QuilletFirstStartFramed : public QuilletFramed, public ::testing::WithParamInterface<int> {};

TEST_P(QuilletFirstStartFramed, WithoutSettingsOpensCentredOnTheWorkArea) {
    expectFirstStartsCentred(KEL_QUILLET_PROGRAM, {"nosplash"}, settingsGlobalFile, 2);
}

INSTANTIATE_TEST_SUITE_P(TwoStarts, QuilletFirstStartFramed, ::testing::Range(0, 5));

TEST_F(QuilletFramed, PreferencesAndFileDialogsOpenInsideTheWorkArea) {
    ASSERT_TRUE(startFramed(kStoredRinexReference, QByteArray(), 0));
    for (int start = 1; start <= kStarts; ++start) {
        bool ran = false;
        answerModal([&](QWidget* modal) {
            ran = true;
            if (expectFramed(modal, "Preferences, start " + std::to_string(start))) {
                EXPECT_TRUE(framedInsideWorkArea(modal, dialogButtons(modal))) << "start " << start;
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        for (QAction* action : window()->menuBar()->findChildren<QAction*>())
            if (action->text().remove('&') == QLatin1String("Preferences")) action->trigger();
        EXPECT_TRUE(ran) << "Preferences, start " << start;
    }
    for (int start = 1; start <= kStarts; ++start) {
        bool ran = false;
        answerModal([&](QWidget* modal) {
            ran = true;
            EXPECT_NE(qobject_cast<QFileDialog*>(modal), nullptr) << modal->metaObject()->className();
            if (expectFramed(modal, "file dialog, start " + std::to_string(start))) {
                EXPECT_TRUE(framedInsideWorkArea(modal, dialogButtons(modal))) << "start " << start;
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        chooser("roverFileChooser")->browseButton()->click();
        EXPECT_TRUE(ran) << "file dialog, start " << start;
    }
}

// With a QBN or a RINEX reference, the values at the ends of their ranges
// (every offset at -1000 m) and the built-in antenna name of an antenna
// type's 20 characters in both antenna fields, shown whole, the form fits
// the width of the 1024-px work area: no horizontal scroll bar, the form's
// minimum width within the viewport, every widget of the form within the
// viewport's width, and each button and field at the right end of a row or
// in the antenna rows, once the form is scrolled to it, whole inside the
// viewport.
TEST_F(QuilletFramed, FormWithAReferenceAndValuesAtTheEndsOfTheirRangesFitsTheWidthOfTheWorkArea) {
    unsetenv("KEL_QUILLET_TEST_ANTENNAS");  // the engine's own list
    const QString widestName = QStringLiteral("NONE Unknown antenna");
    StoredKeys extremes{{"antenna/typeEnabled", true},      {"antenna/type", widestName},
                        {"antenna/upEnabled", true},        {"antenna/up", -1000.0},
                        {"Ref antenna/typeEnabled", true},  {"Ref antenna/type", widestName},
                        {"Ref antenna/offsetEnabled", true}};
    for (const char* key : {"Ref antenna/east", "Ref antenna/north", "Ref antenna/up"})
        extremes.emplace_back(key, -1000.0);
    const struct {
        const char* what;
        const StoredKeys& keys;
    } cases[] = {{"QBN reference", kStoredQbnReference}, {"RINEX reference", kStoredRinexReference}};
    for (const auto& c : cases) {
        StoredKeys keys = c.keys;
        keys.insert(keys.end(), extremes.begin(), extremes.end());
        ASSERT_TRUE(startFramed(keys, QByteArray(), 1)) << c.what;
        for (const char* name : {"roverAntennaCombo", "refAntennaCombo"}) {
            ASSERT_EQ(combo(name)->currentText(), widestName) << c.what << ": " << name;
            EXPECT_EQ(drawnEntry(combo(name)).text, widestName) << c.what << ": " << name;
        }
        QList<QWidget*> named{chooser("roverFileChooser")->comboBox(),
                              chooser("roverFileChooser")->browseButton(),
                              widget<QbnFileTimeInterval>("cropInterval")->endEdit(),
                              chooser("picturesDirChooser")->browseButton(),
                              chooser("outputDirChooser")->browseButton(),
                              combo("roverAntennaCombo"),
                              combo("refAntennaCombo")};
        for (const char* name : {"roverUpSpin", "refEastSpin", "refNorthSpin", "refUpSpin"}) {
            auto* spin = widget<VtoDoubleSpinBox>(name);
            ASSERT_EQ(spin->text(), "-1000.0000m") << c.what << ": " << name;
            named << spin;
        }
        for (int i = 0; i < 3; ++i) named << widget<CoordInputWidget>("refPositionInput")->field(i);
        if (radio("refQbnRadio")->isChecked())
            named << chooser("refQbnChooser")->browseButton();
        else
            for (QPushButton* rinexButton : widget<QWidget>("refRinexSelector")->findChildren<QPushButton*>())
                named << rinexButton;
        ASSERT_EQ(named.size(), radio("refQbnRadio")->isChecked() ? 15 : 17) << c.what;
        auto* area = widget<QScrollArea>("formScrollArea");
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << c.what;
        EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width()) << c.what;
        const QRect viewport = area->viewport()->rect();
        const auto describe = [](const QWidget* shown, const QRect& at) {
            QString name = shown->metaObject()->className();
            if (const auto* b = qobject_cast<const QAbstractButton*>(shown)) name += " \"" + b->text() + "\"";
            if (const auto* l = qobject_cast<const QLabel*>(shown)) name += " \"" + l->text() + "\"";
            return name.toStdString() + " " + shown->objectName().toStdString() + " of " +
                   shown->parentWidget()->objectName().toStdString() + " at " + ::testing::PrintToString(at);
        };
        for (const QWidget* shown : area->widget()->findChildren<QWidget*>()) {
            if (!isShown(shown)) continue;
            const QRect at(shown->mapTo(area->viewport(), QPoint(0, 0)), shown->size());
            EXPECT_TRUE(at.left() >= viewport.left() && at.right() <= viewport.right())
                << c.what << ": " << describe(shown, at) << " in the viewport "
                << ::testing::PrintToString(viewport);
        }
        for (QWidget* shown : named) {
            area->ensureWidgetVisible(shown, 0, 0);
            QCoreApplication::processEvents();
            const QRect at(shown->mapTo(area->viewport(), QPoint(0, 0)), shown->size());
            EXPECT_TRUE(isShown(shown) && viewport.contains(at))
                << c.what << ": " << describe(shown, at) << " in the viewport "
                << ::testing::PrintToString(viewport);
        }
        EXPECT_TRUE(framedInsideWorkArea(window(), {button()})) << c.what;
        closeWindow();
    }
}

// Where a click of the mouse ticks or unticks a checkable group box: its
// title's check box, as the style draws it.
QPoint checkBoxOf(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return box->style()
        ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box)
        .center();
}

// The reference antenna's row as a user finds it: stored with its "Type"
// and "Offset" ticked, Auto the source and "Use Reference File" unticked,
// the user ticks the group and clicks QBN or RINEX (the mouse's clicks
// through the X server): the antenna field and the offset fields are live,
// as their ticks say. Stored with "Type" unticked, the antenna field is
// greyed, whether the group was stored ticked or the user ticks it.
TEST_F(QuilletFramed, ReferenceAntennaRowFollowsItsTicksOnceTheGroupIsTicked) {
    ASSERT_TRUE(xtestAvailable()) << "the X server has no XTest";
    const StoredKeys autoUnticked{{"Reference/useReference", false}};
    const struct {
        const char* what;
        StoredKeys keys;
        const char* clicked;  // the source the user clicks after ticking the group; null: no clicks
        bool type;
    } cases[] = {
        {"Type and Offset stored, group ticked, QBN clicked", autoUnticked, "refQbnRadio", true},
        {"Type and Offset stored, group ticked, RINEX clicked", autoUnticked, "refRinexRadio", true},
        {"Offset stored, group ticked, QBN clicked", autoUnticked, "refQbnRadio", false},
        {"Offset stored with a QBN reference", kStoredQbnReference, nullptr, false},
    };
    int shot = 0;
    for (const auto& c : cases) {
        StoredKeys keys = c.keys;
        keys.emplace_back("Ref antenna/typeEnabled", c.type);
        keys.emplace_back("Ref antenna/offsetEnabled", true);
        ASSERT_TRUE(startFramed(keys, QByteArray(), 1)) << c.what;
        if (c.clicked != nullptr) {
            QGroupBox* group = referenceBox();
            ASSERT_FALSE(group->isChecked()) << c.what;
            widget<QScrollArea>("formScrollArea")->ensureWidgetVisible(group);
            clickAt(group, checkBoxOf(group));
            ASSERT_TRUE(waitFor([&] { return group->isChecked(); })) << c.what << ": the group not ticked";
            QRadioButton* source = radio(c.clicked);
            widget<QScrollArea>("formScrollArea")->ensureWidgetVisible(source);
            clickAt(source, source->rect().center());
            ASSERT_TRUE(waitFor([&] { return source->isChecked() && isShown(combo("refAntennaCombo")); }))
                << c.what << ": the source not chosen";
            ASSERT_TRUE(expectFramed(window(), c.what));  // grown with the rows shown
        }
        saveScreenGrab(QStringLiteral("quillet_reference_row_%1").arg(++shot));
        EXPECT_EQ(combo("refAntennaCombo")->isEnabled(), c.type) << c.what;
        for (const char* name : {"refEastSpin", "refNorthSpin", "refUpSpin"})
            EXPECT_TRUE(widget<QWidget>(name)->isEnabled()) << c.what << ": " << name;
        closeWindow();
    }
}

// Ctrl+E, the Event Viewer's shortcut in the Help menu, pressed on the
// keyboard, where a line edit of the toolkit on X11 binds it to the end of
// the line: it opens the viewer right after the start, with the focus in the
// Input QBN field, and once the user has typed into the file name base
// field, which keeps its own editing keys.
TEST_F(QuilletFramed, CtrlEOpensTheEventViewerWhileATextFieldHasTheFocus) {
    ASSERT_TRUE(xtestAvailable()) << "the X server has no XTest";
    ASSERT_TRUE(startFramed({}, QByteArray(), 1));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kel::test::kGuiWaitMs));
    QLineEdit* rover = chooser("roverFileChooser")->comboBox()->lineEdit();
    ASSERT_NE(rover, nullptr);
    ASSERT_TRUE(waitFor([&] { return rover->hasFocus(); })) << "the first field has no focus at start";
    ASSERT_NE(globalEventWindow, nullptr);
    ASSERT_FALSE(globalEventWindow->isVisible());
    ASSERT_TRUE(pressKey('e', {kControlKeysym}));
    if (waitFor([] { return globalEventWindow->isVisible(); })) {
        // The user closes the viewer once it is there, and goes back to the form.
        ASSERT_TRUE(expectFramed(globalEventWindow, "Event Viewer"));
        closeByManager(globalEventWindow);
        ASSERT_TRUE(waitFor([] { return !globalEventWindow->isVisible(); }));
    } else {
        ADD_FAILURE() << "Ctrl+E right after the start opened no Event Viewer";
    }
    activateByManager(window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kel::test::kGuiWaitMs));

    auto* name = widget<QLineEdit>("fileNameBaseEdit");
    clickAt(name, name->rect().center());
    ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }));
    expectTypingAndEditingKeys(name);
    ASSERT_TRUE(pressKey('e', {kControlKeysym}));
    EXPECT_TRUE(waitFor([] { return globalEventWindow->isVisible(); }))
        << "Ctrl+E in the file name base field after typing";
}

// A first start (no settings): the user moves the window as soon as the
// manager has framed and placed it, aiming within 0.5 s of the show; then
// the form grows (Use Reference File ticked and RINEX chosen) 1 s after the
// show, or once the move is done when that is later (on a busy machine),
// while the window's placement is still fresh: the window grows in place
// and moves only as far as its frame must to stay inside the work area,
// never back to the centred place it opened at.
class QuilletMovedThenGrownFramed : public QuilletFramed {
protected:
    static constexpr int kPlacedForMs = 100;  // the frame unchanged this long: placed, as a user sees it
    static constexpr int kMoveWithinMs = 500;
    static constexpr int kGrowAtMs = 1000;

    // Starts the window, waits until the manager has framed and placed it,
    // has move move its frame's top-left corner toward kMovedTo, grows its
    // form once the move is done, and checks where the window ends.
    void expectGrownInPlace(const std::function<void(const X11Placement& opened)>& move) {
        writeSettingsFile({});
        QElapsedTimer sinceShow;
        QuilletGui* w = openWindow(true, &sinceShow);
        ASSERT_TRUE(waitForFramedWindow(w, nullptr, kPlacedForMs));
        const X11Placement opened = x11Placement(w);
        const qint64 placedAt = sinceShow.elapsed();
        move(opened);
        QList<QRect> frames;
        ASSERT_TRUE(waitForFramedWindow(w, &frames, kPlacedForMs));
        const qint64 movedAt = sinceShow.elapsed() - kPlacedForMs;
        const QRect moved = x11Placement(w).client;
        std::cout << "placed at " << ::testing::PrintToString(opened.frame()) << " " << placedAt
                  << " ms after the show, moved to "
                  << ::testing::PrintToString(moved.marginsAdded(opened.extents)) << " by " << movedAt
                  << " ms" << (movedAt > kMoveWithinMs ? " (later than aimed)" : "") << std::endl;
        ASSERT_GT(std::abs(moved.x() - opened.client.x()), 100) << "not moved";
        QTest::qWait(int(std::max<qint64>(0, kGrowAtMs - sinceShow.elapsed())));
        referenceBox()->setChecked(true);
        radio("refRinexRadio")->setChecked(true);
        const qint64 grownAt = sinceShow.elapsed();
        ASSERT_TRUE(expectFramed(w, "RINEX chosen " + std::to_string(grownAt) + " ms after the show"));
        const X11Placement grown = x11Placement(w);
        EXPECT_GT(grown.client.height(), moved.height());
        EXPECT_EQ(grown.client, fittedClient(QRect(moved.topLeft(), grown.client.size()), grown.extents,
                                             w->minimumSize(), x11WorkArea()))
            << "moved to " << ::testing::PrintToString(moved);
        EXPECT_TRUE(framedInsideWorkArea(w, {button()}));
    }

    // Where the user moves the frame's top-left corner: left of where the
    // grown window would be centred, low enough that the grown form does not
    // fit below it, and far enough from the screen's edges that the manager
    // does not snap the frame to one.
    static constexpr QPoint kMovedTo{30, 40};
};

TEST_F(QuilletMovedThenGrownFramed, ByADragOfTheTitleBar) {
    ASSERT_TRUE(xtestAvailable()) << "the X server has no XTest";
    expectGrownInPlace([](const X11Placement& opened) {
        const QRect frame = opened.frame();
        // In the title bar, a third of the frame's width in.
        const QPoint grip(frame.x() + frame.width() / 3, frame.y() + opened.extents.top() / 2);
        dragPointer(grip, grip + (kMovedTo - frame.topLeft()));
    });
}

TEST_F(QuilletMovedThenGrownFramed, ByAMoveRequestToTheManager) {
    expectGrownInPlace([this](const X11Placement&) { moveFrameByManager(window(), kMovedTo); });
}

// Three recent rover files and a RINEX reference (the form taller than the
// work area), the first file chosen.
const QStringList kRoverFiles{"/data/rover-a.qbn", "/data/rover-b.qbn", "/data/rover-c.qbn"};

class QuilletWheelFramed : public QuilletFramed {
protected:
    // The window started on the rover files, framed and active; the rover
    // file's field (an editable combo box) has the keyboard focus, as at
    // every start, and the form scrolls.
    void SetUp() override {
        ASSERT_TRUE(xtestAvailable()) << "the X server has no XTest";
        StoredKeys keys = kStoredRinexReference;
        keys.emplace_back("inputQbn/file", kRoverFiles.front());
        keys.emplace_back("inputQbn/recentFiles", kRoverFiles);
        ASSERT_TRUE(startFramed(keys, QByteArray(), 1));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kel::test::kGuiWaitMs));
        rover_ = chooser("roverFileChooser")->findChild<QComboBox*>();
        ASSERT_NE(rover_, nullptr);
        ASSERT_EQ(rover_->currentText(), kRoverFiles.front());
        ASSERT_TRUE(waitFor([&] { return rover_->hasFocus(); })) << "the first field has no focus at start";
        ASSERT_GT(vertical()->maximum(), 0);
        ASSERT_EQ(vertical()->value(), 0);
    }
    QScrollBar* vertical() const { return widget<QScrollArea>("formScrollArea")->verticalScrollBar(); }
    // Turns the wheel by notches over the rover field as a mouse does and
    // waits until the window has taken them.
    void wheelOverRover(int notches) {
        DeliveredInput input(window());
        wheelAt(rover_, rover_->rect().center(), notches);
        ASSERT_TRUE(input.waitFor(std::abs(notches), 0)) << input.wheels() << " notches delivered";
    }
    // The rover file the settings file holds after a close through the
    // manager.
    QString savedRoverAfterClose() {
        EXPECT_TRUE(closeThroughManager(window()));
        return stored("inputQbn/file").toString();
    }

    QComboBox* rover_ = nullptr;
};

TEST_F(QuilletWheelFramed, WheelOverTheFirstFieldBeforeAnyClickScrollsTheForm) {
    wheelOverRover(-2);
    EXPECT_GT(vertical()->value(), 0);
    EXPECT_EQ(rover_->currentText(), kRoverFiles.front());
    EXPECT_EQ(savedRoverAfterClose(), kRoverFiles.front());
}

// Chosen by a click, the field steps one recent file a notch: three notches
// reach the third file, one at a time, and the form stays.
TEST_F(QuilletWheelFramed, ThreeNotchesOverTheFieldChosenByAClickReachTheThirdFile) {
    DeliveredInput input(window());
    clickAt(rover_->lineEdit(), rover_->lineEdit()->rect().center());
    ASSERT_TRUE(input.waitFor(0, 1));
    ASSERT_TRUE(rover_->hasFocus());
    QStringList shown;
    for (int notch = 1; notch <= 3; ++notch) {
        wheelOverRover(-1);
        shown << rover_->currentText();
    }
    EXPECT_EQ(shown.join(' ').toStdString(),
              (QStringList{kRoverFiles.at(1), kRoverFiles.at(2), kRoverFiles.at(2)}.join(' ').toStdString()));
    EXPECT_EQ(vertical()->value(), 0);
    EXPECT_EQ(savedRoverAfterClose(), kRoverFiles.at(2));
}

// Another window activated and closed: the field has the focus again from
// the window's activation, and the wheel scrolls the form.
TEST_F(QuilletWheelFramed, WheelOverTheFirstFieldAfterAnotherWindowClosedScrollsTheForm) {
    {
        QWidget other;
        other.setWindowTitle(QStringLiteral("another window"));
        other.setGeometry(200, 200, 300, 200);
        other.show();
        ASSERT_TRUE(expectFramed(&other, "another window"));
        activateByManager(&other);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kel::test::kGuiWaitMs));
        ASSERT_FALSE(rover_->hasFocus());
    }
    activateByManager(window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kel::test::kGuiWaitMs));
    ASSERT_TRUE(waitFor([&] { return rover_->hasFocus(); }));
    wheelOverRover(-2);
    EXPECT_GT(vertical()->value(), 0);
    EXPECT_EQ(rover_->currentText(), kRoverFiles.front());
    EXPECT_EQ(savedRoverAfterClose(), kRoverFiles.front());
}

// 1366 x 768, a panel at the bottom: the form with a RINEX reference (and
// long antenna names) is narrower than the work area and taller; the
// window is no wider than the form needs.
using QuilletFramedWide = QuilletFramed;

TEST_F(QuilletFramedWide, FormCutInHeightScrollsOnlyUpAndDown) {
    TestVariable names("KEL_QUILLET_TEST_ANTENNAS", kLongAntennas);
    for (int start = 1; start <= kStarts; ++start) {
        ASSERT_TRUE(startFramed(kStoredRinexReference, QByteArray(), start));
        EXPECT_TRUE(framedInsideWorkArea(window(), {button()})) << "start " << start;
        const auto* area = widget<QScrollArea>("formScrollArea");
        ASSERT_NE(area, nullptr);
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "start " << start;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "start " << start;
        EXPECT_EQ(area->widget()->width(), area->widget()->minimumSizeHint().width()) << "start " << start;
        closeWindow();
    }
}

}  // namespace
}  // namespace kel::test
