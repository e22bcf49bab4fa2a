// Splash screen and collapsible group box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSplashScreen>
#include <QTest>

#include "outside/vtoqt_quillet/collapse_group_box.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "outside/vtoqt_quillet/kel_splash_screen.h"
#include "tests/support/gui_test_support.h"

namespace {

// Checks when a splash screen is on show and which contents of a collapsible group box are
// visible. The splash test counts visible splash screens among the application's top-level
// widgets, so it sees what is displayed and not what the object reports. The group box tests build
// a small window, wait until it is exposed, then switch the box by expandAll or its check box and
// look at the labels inside.
int visibleSplashScreens() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QSplashScreen*>(w) && w->isVisible()) ++n;
    return n;
}

TEST(SplashScreen, ShowsUntilFinished) {
    KELCommon::programIdentification(PROGRAM_SETTINGS_MANAGER, "4.6.2", "local (0000000000)", "t");
    {
        // Its own block destroys this one before the next is built, so the later count of 1
        // belongs to the second alone.
        KelSplashScreen hidden(false);
        EXPECT_EQ(visibleSplashScreens(), 0);
    }
    KelSplashScreen splash(true);
    EXPECT_EQ(visibleSplashScreens(), 1);
    const QImage picture = kel::test::saveScreenshot(&splash, "splash_screen");
    EXPECT_FALSE(picture.isNull());
    splash.finish(false);
    // The object still exists here, so the zero means it was hidden, not destroyed.
    EXPECT_EQ(visibleSplashScreens(), 0);
}

// The labels and the box end up as children of window, which deletes them; the pointers own
// nothing.
struct GroupBoxWindow {
    QWidget window;
    CollapseGroupBox* box;
    QLabel* first;
    QLabel* second;
    QLabel* keptHidden;

    explicit GroupBoxWindow(bool collapsed) {
        // The collapsed state is given before the box has any contents, so it must also apply to
        // widgets added afterwards.
        box = new CollapseGroupBox("Advanced Settings", nullptr, collapsed);
        auto* grid = new QGridLayout(box);
        first = new QLabel("Log File:");
        second = new QLabel("Checking...");
        keptHidden = new QLabel("hidden by the caller");
        grid->addWidget(first, 0, 0);
        grid->addWidget(second, 1, 0);
        grid->addWidget(keptHidden, 2, 0);
        // Hidden explicitly before the window shows: expanding the box must not reveal what the
        // caller hid.
        keptHidden->hide();
        auto* outer = new QGridLayout(&window);
        outer->addWidget(box);
        window.show();
    }
};

TEST(CollapseGroupBox, CollapsedHidesTheContentsAndExpandShowsThem) {
    GroupBoxWindow w(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window, kel::test::kGuiWaitMs));
    EXPECT_FALSE(w.box->isExpanded());
    EXPECT_TRUE(w.box->isVisible());
    EXPECT_FALSE(w.first->isVisible());
    EXPECT_FALSE(w.second->isVisible());

    w.box->expandAll(true, false);
    EXPECT_TRUE(w.box->isExpanded());
    EXPECT_TRUE(kel::test::isShown(w.first));
    EXPECT_TRUE(kel::test::isShown(w.second));
    EXPECT_FALSE(w.keptHidden->isVisible());
    w.box->expandAll(true, false);  // again: no change
    EXPECT_TRUE(w.first->isVisible());

    // The title's check box collapses it, as a user's click would.
    w.box->setChecked(false);
    EXPECT_FALSE(w.first->isVisible());
    w.box->setChecked(true);
    EXPECT_TRUE(w.second->isVisible());
    // A collapse and expand by the check box must remember the caller's hidden label too.
    EXPECT_FALSE(w.keptHidden->isVisible());
}

TEST(CollapseGroupBox, StartsExpandedWithoutTheFlag) {
    GroupBoxWindow w(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window, kel::test::kGuiWaitMs));
    EXPECT_TRUE(w.box->isExpanded());
    EXPECT_TRUE(kel::test::isShown(w.first));
    // The first argument is the wanted state: false collapses the box.
    w.box->expandAll(false, false);
    EXPECT_FALSE(w.first->isVisible());
    EXPECT_FALSE(w.box->isExpanded());
}

}  // namespace
