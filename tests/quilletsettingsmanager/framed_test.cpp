// The settings manager on a desktop whose window manager frames its window
// and whose panel reserves the bottom strip (scripts/with_window_manager.sh,
// 1024 x 768): with a geometry stored larger than the screen, its frame and
// buttons open inside the manager's work area. Started as a user starts it,
// the program opens centred without settings. The program places its
// window before showing it, so it learns its frame only when the window is
// exposed.
#include <QPushButton>
#include <QSettings>
#include <string>

#include "tests/quilletsettingsmanager/settings_manager_fixture.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_program.h"

namespace kel::test {
namespace {

constexpr int kStarts = 5;  // the manager does not place a window the same way every time

using SettingsWindowFramed = SettingsManagerTest;

TEST_F(SettingsWindowFramed, GeometryStoredLargerThanTheScreenComesBackInsideTheWorkArea) {
    for (int n = 1; n <= kStarts; ++n) {
        writeBytes(settingsGlobalFile, QByteArray());
        QSettings(settingsGlobalFile, QSettings::IniFormat)
            .setValue(QStringLiteral("Geometry/geometry"), geometryStoredAt(QRect(0, 0, 1100, 900)));
        start();
        ASSERT_TRUE(expectFramed(window(), "start " + std::to_string(n)));
        const QWidget* apply = window()->findChild<QPushButton*>(QStringLiteral("applyButton"));
        const QWidget* exit = window()->findChild<QPushButton*>(QStringLiteral("exitButton"));
        ASSERT_NE(apply, nullptr);
        ASSERT_NE(exit, nullptr);
        EXPECT_TRUE(framedInsideWorkArea(window(), {apply, exit})) << "start " << n;
        finish();
    }
}

// The program itself, started as a user starts it: ten first starts, in
// five tests of two, each well inside its time-out on a busy machine.
class SettingsWindowFirstStartFramed : public SettingsWindowFramed,
                                       public ::testing::WithParamInterface<int> {};

TEST_P(SettingsWindowFirstStartFramed, WithoutSettingsOpensCentredOnTheWorkArea) {
    expectFirstStartsCentred(KEL_SETTINGS_MANAGER_PROGRAM, {"nosplash"}, settingsGlobalFile, 2);
}

INSTANTIATE_TEST_SUITE_P(TwoStarts, SettingsWindowFirstStartFramed, ::testing::Range(0, 5));

}  // namespace
}  // namespace kel::test
