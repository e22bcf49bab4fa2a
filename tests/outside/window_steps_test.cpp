// Where a window opens: the initial geometry, the fit of a window into its
// screen's available area, the geometry step of a main window, and how a
// window grows with the rows of its scroll area.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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

}  // namespace
