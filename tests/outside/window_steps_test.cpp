// Where a window opens: the initial geometry, the fit of a window into its
// screen's available area, the geometry step of a main window, how a window
// grows with the rows of its scroll area, and the wheel over a form in a
// scroll area.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "outside/vtoqt_quillet/kel_common.h"
#include "tests/support/gui_test_support.h"

namespace {

using kel::test::GuiTest;

TEST(InitialGeometry, CentredOnTheScreenAndCutToIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect r = KELCommon::getInitGeometry(QSize(600, 400));
    EXPECT_EQ(r.size(), QSize(600, 400).boundedTo(area.size()));
    EXPECT_LE(std::abs(r.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(r.center().y() - area.center().y()), 1);
    const QRect big = KELCommon::getInitGeometry(area.size() * 2);
    EXPECT_EQ(big, area);
}

// Rectangles are client rectangles (x, y, width, height); the frame adds the
// margins around one.
TEST(WindowFit, MovedThenShrunkTowardTheMinimum) {
    const QMargins none;
    const QMargins decorated(4, 28, 4, 4);  // a window manager's border and title bar
    const QMargins thin(2, 2, 2, 2);
    const QSize autoRows(693, 682);        // the geotagging form with the reference rows hidden
    const QSize referenceRows(1075, 809);  // and with them shown
    const QRect screen1024(0, 0, 1024, 768), screen1366(0, 0, 1366, 768), screen1280(0, 0, 1280, 1024);
    const QRect screen2560(0, 0, 2560, 1440);
    const QRect grown(340, 312, 1075, 879);     // the form grown past a 1280 x 1024 screen's bottom
    const QRect stored(1800, 1000, 1200, 850);  // stored on a 2560 x 1440 screen, reaching past it
    const struct {
        const char* what;
        QRect geometry;
        QMargins margins;
        QSize minimum;
        QRect area;
        QRect expected;
    } cases[] = {
        {"1024 x 768: cut to the screen on both axes", grown, none, autoRows, screen1024, {0, 0, 1024, 768}},
        {"1024 x 768: a minimum larger than the screen stays, top-left at the screen's",
         grown,
         none,
         referenceRows,
         screen1024,
         {0, 0, 1075, 809}},
        {"1024 x 768: the same with a frame", grown, thin, referenceRows, screen1024, {2, 2, 1075, 809}},
        {"1366 x 768: moved left 49, cut to the screen's height",
         grown,
         none,
         autoRows,
         screen1366,
         {291, 0, 1075, 768}},
        {"1366 x 768: moved left, the minimum taller than the screen",
         grown,
         none,
         referenceRows,
         screen1366,
         {291, 0, 1075, 809}},
        {"1280 x 1024: moved left 135 and up 167", grown, none, autoRows, screen1280, {205, 145, 1075, 879}},
        {"1280 x 1024: inside already",
         {293, 171, 693, 682},
         none,
         autoRows,
         screen1280,
         {293, 171, 693, 682}},
        {"stored window back on its 2560 x 1440 screen: moved",
         stored,
         none,
         autoRows,
         screen2560,
         {1360, 590, 1200, 850}},
        {"stored window on 1280 x 1024: moved", stored, none, autoRows, screen1280, {80, 174, 1200, 850}},
        {"stored window on 1366 x 768: moved, cut to the height",
         stored,
         none,
         autoRows,
         screen1366,
         {166, 0, 1200, 768}},
        {"stored window on 1024 x 768: cut to the screen",
         stored,
         none,
         autoRows,
         screen1024,
         {0, 0, 1024, 768}},
        {"stored window on 1366 x 768, minimum taller than the screen",
         stored,
         none,
         referenceRows,
         screen1366,
         {166, 0, 1200, 809}},
        {"frame: a full-screen client shrinks by the border and title bar",
         {0, 0, 1275, 1000},
         decorated,
         {500, 400},
         screen1280,
         {4, 28, 1272, 992}},
        {"frame: its right and bottom border inside",
         {900, 800, 600, 400},
         decorated,
         {500, 400},
         screen1280,
         {676, 620, 600, 400}},
        {"frame: its left border and title bar inside",
         {-100, 10, 600, 400},
         decorated,
         {500, 400},
         screen1280,
         {4, 28, 600, 400}},
        {"second screen right of the first, panel on top: moved in from below right",
         {3000, 700, 800, 600},
         none,
         {500, 400},
         {1366, 40, 1920, 1040},
         {2486, 480, 800, 600}},
        {"second screen: moved in from the left",
         {100, 10, 800, 600},
         none,
         {500, 400},
         {1366, 40, 1920, 1040},
         {1366, 40, 800, 600}},
        {"below the minimum: grown to it",
         {100, 100, 300, 200},
         none,
         autoRows,
         screen1280,
         {100, 100, 693, 682}},
        {"no screen: as given", grown, none, autoRows, QRect(), grown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KELCommon::fitWindowIntoArea(c.geometry, c.margins, c.minimum, c.area), c.expected)
            << c.what;
}

// The geometry step on windows of the offscreen screen, shown before it runs
// as the geotagging window is.
class WindowGeometry : public GuiTest {
protected:
    // A window whose layout holds a form of minimum 300 x 200 and, hidden, a
    // panel of minimum 300 x 250, all without margins or spacing.
    WindowGeometry() : window_(std::make_unique<QWidget>()) {
        QVBoxLayout* layout = tightLayout(window_.get());
        auto* form = new QWidget;
        form->setMinimumSize(300, 200);
        layout->addWidget(form);
        panel_ = new QWidget;
        panel_->setMinimumSize(300, 250);
        panel_->hide();
        layout->addWidget(panel_);
    }
    // A vertical layout of widget without margins or spacing.
    static QVBoxLayout* tightLayout(QWidget* widget) {
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return layout;
    }
    // The window's frame margins, once shown.
    QMargins margins() const {
        const QRect client = window_->geometry(), frame = window_->frameGeometry();
        return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                        frame.right() - client.right(), frame.bottom() - client.bottom());
    }
    // A window's saveGeometry at the given client rectangle.
    static QByteArray storedAt(const QRect& geometry) {
        QWidget other;
        other.setMinimumSize(300, 200);
        other.show();
        other.setGeometry(geometry);
        return other.saveGeometry();
    }

    const QRect area_ = QGuiApplication::primaryScreen()->availableGeometry();
    std::unique_ptr<QWidget> window_;
    QWidget* panel_;
};

TEST_F(WindowGeometry, FirstStartCentresTheLargerOfSizeAndMinimum) {
    window_->show();
    KELCommon::applyWindowGeometry(window_.get(), QByteArray(), QSize(360, 100));
    EXPECT_EQ(window_->geometry(),
              QRect(area_.x() + (area_.width() - 360) / 2, area_.y() + (area_.height() - 200) / 2, 360, 200));
}

TEST_F(WindowGeometry, ShownWindowLosesTheGrowthOfAPanelHiddenAgain) {
    window_->show();
    window_->setGeometry(KELCommon::getInitGeometry(QSize(300, 200)));
    panel_->show();
    QCoreApplication::processEvents();  // the layout runs: the window grows to 300 x 450
    ASSERT_EQ(window_->size(), QSize(300, 450));
    panel_->hide();  // the layout has not run again
    KELCommon::applyWindowGeometry(window_.get(), QByteArray(), QSize(300, 100));
    const QRect centred(area_.x() + (area_.width() - 300) / 2, area_.y() + (area_.height() - 200) / 2, 300,
                        200);
    EXPECT_EQ(window_->geometry(), centred);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->geometry(), centred);
    EXPECT_EQ(window_->minimumSize(), QSize(300, 200));
}

TEST_F(WindowGeometry, StoredGeometryInsideTheScreenComesBackAsStored) {
    window_->show();
    const QRect place(area_.x() + 40, area_.y() + 30, 320, 210);
    KELCommon::applyWindowGeometry(window_.get(), storedAt(place), QSize(600, 400));
    EXPECT_EQ(window_->geometry(), place);
}

TEST_F(WindowGeometry, StoredGeometryOfALargerScreenComesBackInsideThisOne) {
    window_->show();
    // 1200 x 850 at (1800, 1000), stored on a 2560 x 1440 screen: wider and
    // taller than the offscreen screen, so cut to it with the frame inside.
    KELCommon::applyWindowGeometry(window_.get(), storedAt(QRect(1800, 1000, 1200, 850)), QSize(600, 400));
    EXPECT_EQ(window_->frameGeometry(), area_);
    EXPECT_EQ(window_->geometry(), area_ - margins());
    // Moved in only, where it fits.
    KELCommon::applyWindowGeometry(
        window_.get(), storedAt(QRect(area_.right() - 100, area_.bottom() - 50, 400, 300)), QSize(600, 400));
    EXPECT_EQ(window_->frameGeometry().bottomRight(), area_.bottomRight());
    EXPECT_EQ(window_->size(), QSize(400, 300));
}

TEST_F(WindowGeometry, MinimumLargerThanTheScreenKeepsTheTopLeftInside) {
    panel_->setMinimumSize(area_.width() + 100,
                           area_.height());  // with the form: taller and wider than the screen
    panel_->show();
    window_->show();
    KELCommon::applyWindowGeometry(window_.get(), storedAt(QRect(area_.x() + 200, area_.y() + 100, 400, 300)),
                                   QSize(600, 400));
    EXPECT_EQ(window_->size(), QSize(area_.width() + 100, area_.height() + 200));
    EXPECT_EQ(window_->frameGeometry().topLeft(), area_.topLeft());
}

TEST_F(WindowGeometry, UnreadableStoredGeometryGivesTheInitialOne) {
    window_->show();
    KELCommon::applyWindowGeometry(window_.get(), QByteArray("not a geometry"), QSize(400, 300));
    EXPECT_EQ(window_->geometry(),
              QRect(area_.x() + (area_.width() - 400) / 2, area_.y() + (area_.height() - 300) / 2, 400, 300));
}

// The same window with its form and panel in a scroll area that grows it,
// and below that a row 30 pixels high outside the scroll area.
class GrowingWindowGeometry : public WindowGeometry {
protected:
    GrowingWindowGeometry() {
        // The base's window becomes the contents of the scroll area.
        auto* contents = window_.release();
        window_ = std::make_unique<QWidget>();
        QVBoxLayout* layout = tightLayout(window_.get());
        scroll_ = new QScrollArea;
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setWidget(contents);
        layout->addWidget(scroll_);
        auto* row = new QWidget;
        row->setFixedHeight(30);
        layout->addWidget(row);
        KELCommon::growWindowWithContents(window_.get(), scroll_);
    }
    // Lets the posted layout requests of rows shown or hidden run.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    QScrollArea* scroll_;
};

TEST_F(GrowingWindowGeometry, FirstStartTakesTheSizeTheContentsAskFor) {
    window_->show();
    KELCommon::applyWindowGeometry(window_.get(), QByteArray(), QSize(250, 100));
    // The form's 300 x 200 and the row below: wider and taller than 250 x 100.
    EXPECT_EQ(window_->geometry(),
              QRect(area_.x() + (area_.width() - 300) / 2, area_.y() + (area_.height() - 230) / 2, 300, 230));
    EXPECT_EQ(scroll_->verticalScrollBar()->maximum(), 0);
}

// Placed before it first shows, as a main window reads its settings, with
// the panel's rows shown meanwhile: the size the contents ask for then,
// though the toolkit lays a window out only when it shows, centred, and
// kept once shown.
TEST_F(GrowingWindowGeometry, FirstStartPlacedBeforeTheShowTakesTheSizeTheContentsAskFor) {
    panel_->show();
    KELCommon::applyWindowGeometry(window_.get(), QByteArray(), QSize(250, 100));
    const QRect centred(area_.x() + (area_.width() - 300) / 2, area_.y() + (area_.height() - 480) / 2, 300,
                        480);
    EXPECT_EQ(window_->geometry(), centred);
    window_->show();
    ASSERT_TRUE(kel::test::waitForSettledWindow(window_.get()));
    EXPECT_EQ(window_->geometry(), centred);
    EXPECT_EQ(scroll_->verticalScrollBar()->maximum(), 0);
}

TEST_F(GrowingWindowGeometry, RowsThatAppearGrowTheWindowUpToTheScreen) {
    window_->show();
    KELCommon::applyWindowGeometry(window_.get(), QByteArray(), QSize(300, 100));
    const QRect first = window_->geometry();
    panel_->show();
    settle();
    // 300 x 450 of contents and the row: moved up so that the frame stays
    // inside the screen, nothing to scroll.
    EXPECT_EQ(window_->size(), QSize(300, 480));
    EXPECT_EQ(window_->geometry().x(), first.x());
    EXPECT_TRUE(area_.contains(window_->frameGeometry()))
        << ::testing::PrintToString(window_->frameGeometry());
    EXPECT_EQ(scroll_->verticalScrollBar()->maximum(), 0);
    // Rows that hide leave the size.
    panel_->hide();
    settle();
    EXPECT_EQ(window_->size(), QSize(300, 480));
    // Taller than the screen: as tall as it, the rest scrolls, and the width
    // makes room for the vertical scroll bar so that nothing scrolls across.
    panel_->setMinimumSize(300, area_.height());
    panel_->show();
    settle();
    const QMargins frame = margins();
    EXPECT_EQ(window_->frameGeometry().top(), area_.top());
    EXPECT_EQ(window_->frameGeometry().bottom(), area_.bottom());
    EXPECT_EQ(window_->width(), 300 + scroll_->verticalScrollBar()->sizeHint().width());
    EXPECT_EQ(window_->height(), area_.height() - frame.top() - frame.bottom());
    EXPECT_GT(scroll_->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll_->horizontalScrollBar()->maximum(), 0);
}

TEST_F(GrowingWindowGeometry, StoredGeometryStaysUntilRowsAppearLater) {
    panel_->show();
    window_->show();
    const QRect place(area_.x() + 40, area_.y() + 30, 320, 210);
    KELCommon::applyWindowGeometry(window_.get(), storedAt(place), QSize(600, 400));
    settle();
    EXPECT_EQ(window_->geometry(), place);  // the contents scroll
    EXPECT_GT(scroll_->verticalScrollBar()->maximum(), 0);
    panel_->hide();
    settle();
    panel_->show();
    settle();
    EXPECT_EQ(window_->geometry(), QRect(place.topLeft(), QSize(320, 480)));
    EXPECT_EQ(scroll_->verticalScrollBar()->maximum(), 0);
}

// The user made the window shorter, so that its form scrolls; then the
// contents grow in width only: the window widens, with room for the
// vertical scroll bar, and keeps the height the user gave it.
TEST_F(GrowingWindowGeometry, ContentsThatGrowInWidthOnlyKeepTheHeightTheUserGave) {
    panel_->show();
    window_->show();
    KELCommon::applyWindowGeometry(window_.get(), QByteArray(), QSize(300, 100));
    settle();
    ASSERT_EQ(window_->size(), QSize(300, 480));
    window_->resize(300, 300);
    settle();
    ASSERT_EQ(window_->size(), QSize(300, 300));
    ASSERT_GT(scroll_->verticalScrollBar()->maximum(), 0);
    panel_->setMinimumWidth(350);
    settle();
    EXPECT_EQ(window_->size(), QSize(350 + scroll_->verticalScrollBar()->sizeHint().width(), 300));
    EXPECT_EQ(scroll_->horizontalScrollBar()->maximum(), 0);
}

// A form in a scroll area 200 px high, scrolled to the middle before each
// turn of the wheel: a text field, an editable combo box, a spin box, a
// combo box that is not editable and another text field, in that tab order,
// each beside a label with a mnemonic (Alt+T, E, S, F, A), between spacers
// taller than the area; the area itself takes no focus. The wheel step is
// taken once the form is built.
class WheelOverForm : public GuiTest {
protected:
    WheelOverForm() {
        auto* layout = new QVBoxLayout(&window_);
        area_ = new QScrollArea;
        area_->setWidgetResizable(true);
        area_->setFixedSize(320, 200);
        area_->setFocusPolicy(Qt::NoFocus);  // as a form's area: the first field gets the focus
        layout->addWidget(area_);
        auto* contents = new QWidget;
        form_ = new QFormLayout(contents);
        form_->addRow(spacer());
        before_ = new QLineEdit;
        editable_ = combo(true);
        spin_ = new QSpinBox;
        spin_->setRange(0, 100);
        spin_->setValue(50);
        fixed_ = combo(false);
        after_ = new QLineEdit;
        form_->addRow("&Text", before_);
        form_->addRow("&Editable", editable_);
        form_->addRow("&Spin", spin_);
        form_->addRow("&Fixed", fixed_);
        form_->addRow("&After", after_);
        form_->addRow(spacer());
        area_->setWidget(contents);
        KELCommon::scrollFormWithWheel(area_);
        window_.show();
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_, kel::test::kGuiWaitMs));
    }
    static QWidget* spacer() {
        auto* w = new QWidget;
        w->setFixedHeight(400);
        return w;
    }
    static QComboBox* combo(bool editable) {
        auto* c = new QComboBox;
        c->setEditable(editable);
        c->addItems({"one", "two", "three"});
        c->setCurrentIndex(1);
        return c;
    }
    // A field's value: a combo box's index, a spin box's value.
    static int valueOf(const QWidget* field) {
        if (const auto* c = qobject_cast<const QComboBox*>(field)) return c->currentIndex();
        return static_cast<const QSpinBox*>(field)->value();
    }
    // The value one notch down turns field to, from the value it starts at:
    // a combo box to its next entry, a spin box one step lower.
    static int turnedDown(const QWidget* field) {
        return qobject_cast<const QComboBox*>(field) != nullptr ? 2 : 49;
    }
    QScrollBar* bar() const { return area_->verticalScrollBar(); }
    // Scrolls the form so that field shows with room to scroll either way.
    void centre(QWidget* field) {
        area_->ensureWidgetVisible(field, 0, 80);
        ASSERT_GT(bar()->value(), 0);
        ASSERT_LT(bar()->value(), bar()->maximum());
    }
    // Activates another window, then this one again: the focus widget loses
    // the focus and gets it back by activation.
    void deactivateAndActivate() {
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kel::test::kGuiWaitMs));
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, kel::test::kGuiWaitMs));
    }
    // Gives field the focus as a user or the program does for reason.
    void focus(QWidget* field, Qt::FocusReason reason) {
        const QList<QWidget*> order{before_, editable_, spin_, fixed_, after_};
        const int at = order.indexOf(field);
        switch (reason) {
            case Qt::MouseFocusReason:
                // A click on a combo box that is not editable opens its list:
                // Escape closes it.
                QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(field->width() / 4, field->height() / 2));
                if (QApplication::activePopupWidget() != nullptr) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    ASSERT_TRUE(
                        kel::test::waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
                }
                break;
            case Qt::TabFocusReason:
                order.at(at - 1)->setFocus();
                QTest::keyClick(order.at(at - 1), Qt::Key_Tab);
                break;
            case Qt::BacktabFocusReason:
                order.at(at + 1)->setFocus();
                QTest::keyClick(order.at(at + 1), Qt::Key_Backtab);
                break;
            case Qt::ShortcutFocusReason:
                QTest::keyClick(&window_, field == spin_ ? Qt::Key_S : Qt::Key_E, Qt::AltModifier);
                break;
            case Qt::ActiveWindowFocusReason:
                field->setFocus();
                deactivateAndActivate();
                break;
            default:
                field->setFocus(reason);
                break;
        }
        ASSERT_TRUE(field->hasFocus()) << "focus now on "
                                       << (QApplication::focusWidget() != nullptr
                                               ? QApplication::focusWidget()->metaObject()->className()
                                               : "nothing");
    }
    // One notch down over field: it turns and the form stays, when turns;
    // else the form scrolls down and the field keeps its value.
    void expectWheel(QWidget* field, bool turns) {
        centre(field);
        const int scrolled = bar()->value();
        const int value = valueOf(field);
        kel::test::turnWheel(field, field->rect().center());
        if (turns) {
            EXPECT_EQ(valueOf(field), turnedDown(field));
            EXPECT_EQ(bar()->value(), scrolled);
        } else {
            EXPECT_EQ(valueOf(field), value);
            EXPECT_GT(bar()->value(), scrolled);
        }
    }

    QWidget window_;
    QScrollArea* area_;
    QFormLayout* form_;
    QLineEdit* before_;
    QComboBox* editable_;
    QSpinBox* spin_;
    QComboBox* fixed_;
    QLineEdit* after_;
};

TEST_F(WheelOverForm, TheFocusReasonDecidesWhetherTheWheelTurnsAField) {
    const struct {
        Qt::FocusReason reason;
        const char* what;
        bool turns;
    } reasons[] = {
        {Qt::MouseFocusReason, "a click", true},
        {Qt::TabFocusReason, "Tab", true},
        {Qt::BacktabFocusReason, "Backtab", true},
        {Qt::ShortcutFocusReason, "a mnemonic", true},
        {Qt::ActiveWindowFocusReason, "the window's activation", false},
        {Qt::OtherFocusReason, "the program", false},
    };
    for (QWidget* field : {static_cast<QWidget*>(editable_), static_cast<QWidget*>(spin_)}) {
        for (const auto& r : reasons) {
            SCOPED_TRACE(std::string(field->metaObject()->className()) + " focused by " + r.what);
            editable_->setCurrentIndex(1);
            spin_->setValue(50);
            after_->setFocus();
            focus(field, r.reason);
            expectWheel(field, r.turns);
        }
    }
}

// As when a program starts: the window's first activation gives the focus
// to the first field; it takes the wheel once the user clicks it.
TEST_F(WheelOverForm, TheFieldFocusedAtTheStartTakesTheWheelOnceClicked) {
    before_->setFocusPolicy(Qt::NoFocus);  // the combo box becomes the first field
    before_->clearFocus();
    deactivateAndActivate();
    ASSERT_TRUE(editable_->hasFocus());
    expectWheel(editable_, false);
    QTest::mouseClick(editable_, Qt::LeftButton, Qt::NoModifier, editable_->rect().center());
    ASSERT_TRUE(editable_->hasFocus());
    expectWheel(editable_, true);
}

// The field's own list opens and closes: the focus goes to it and comes back
// with the popup reason, which keeps what the field was.
TEST_F(WheelOverForm, APopupOfTheFieldKeepsItsChoice) {
    // Chosen by a click, which also opens the list; closed with Escape.
    centre(fixed_);
    QTest::mouseClick(fixed_, Qt::LeftButton, Qt::NoModifier, fixed_->rect().center());
    ASSERT_TRUE(kel::test::waitFor([&] { return fixed_->view()->isVisible(); }));
    QTest::keyClick(fixed_->view(), Qt::Key_Escape);
    ASSERT_TRUE(kel::test::waitFor([&] { return !fixed_->view()->isVisible() && fixed_->hasFocus(); }));
    expectWheel(fixed_, true);
    // Not chosen (the program's focus), its list opened and closed.
    fixed_->setCurrentIndex(1);
    after_->setFocus();
    fixed_->setFocus();
    fixed_->showPopup();
    ASSERT_TRUE(kel::test::waitFor([&] { return fixed_->view()->isVisible(); }));
    fixed_->hidePopup();
    ASSERT_TRUE(kel::test::waitFor([&] { return !fixed_->view()->isVisible() && fixed_->hasFocus(); }));
    expectWheel(fixed_, false);
}

TEST_F(WheelOverForm, TheChoiceEndsWhenTheFieldLosesTheFocus) {
    // Left by Tab; then given back by the program.
    focus(spin_, Qt::MouseFocusReason);
    QTest::keyClick(spin_, Qt::Key_Tab);
    ASSERT_TRUE(fixed_->hasFocus());
    expectWheel(spin_, false);
    spin_->setFocus();
    expectWheel(spin_, false);
    // The window deactivated and activated again.
    focus(spin_, Qt::MouseFocusReason);
    deactivateAndActivate();
    ASSERT_TRUE(spin_->hasFocus());
    expectWheel(spin_, false);
}

// Fields added after the wheel step, where they may be: a row of the form,
// inside a new group box, inside a widget already there.
TEST_F(WheelOverForm, FieldsAddedLaterFollowTheSameRule) {
    auto* row = new QSpinBox;
    row->setRange(0, 100);
    row->setValue(50);
    form_->insertRow(2, "&Row", row);
    auto* group = new QGroupBox("Group");
    auto* inGroup = combo(false);
    (new QVBoxLayout(group))->addWidget(inGroup);
    form_->insertRow(2, group);
    auto* inside = combo(true);
    inside->setParent(before_->parentWidget());
    form_->insertRow(2, "&Inside", inside);
    for (QWidget* field :
         {static_cast<QWidget*>(row), static_cast<QWidget*>(inGroup), static_cast<QWidget*>(inside)}) {
        SCOPED_TRACE(field->metaObject()->className());
        ASSERT_TRUE(kel::test::waitFor([&] { return kel::test::isShown(field); }));
        expectWheel(field, false);
        EXPECT_FALSE(field->hasFocus());
        focus(field, Qt::MouseFocusReason);
        expectWheel(field, true);
    }
}

}  // namespace
