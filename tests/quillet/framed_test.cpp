// The geotagging window on a desktop whose window manager frames it and
// whose panel reserves the bottom strip (scripts/with_window_manager.sh):
// the frame and the GeoTag button open inside the manager's work area, on a
// first start with a reference source that makes the form taller than the
// screen and with a geometry stored larger than the screen, and stay there
// when that source is chosen at run time; on a wide screen the form cut in
// height only scrolls up and down.
#include <QScrollArea>
#include <QScrollBar>
#include <string>

#include "tests/quillet/quillet_fixture.h"
#include "tests/support/x11_desktop.h"

namespace kel::test {
namespace {

constexpr int kStarts = 5;  // the manager does not place a window the same way every time

// 1024 x 768, a panel 30 pixels high at the bottom.
class QuilletFramed : public QuilletTest {
protected:
    // The window started as main does, the settings file holding keys and,
    // when not empty, a stored geometry; true once it is framed and settled.
    bool startFramed(const StoredKeys& keys, const QByteArray& storedGeometry, int start) {
        writeSettingsFile(keys);
        if (!storedGeometry.isEmpty())
            QSettings(settingsGlobalFile, QSettings::IniFormat)
                .setValue(QStringLiteral("Geometry/geometry"), storedGeometry);
        return expectFramed(openWindow(), "start " + std::to_string(start));
    }
    // kStarts starts; in each, once the window is framed (and, when asked,
    // RINEX chosen as the reference source), its frame and GeoTag button lie
    // inside the work area.
    void checkStarts(const StoredKeys& keys, const QByteArray& storedGeometry, bool rinexAtRunTime = false) {
        for (int start = 1; start <= kStarts; ++start) {
            ASSERT_TRUE(startFramed(keys, storedGeometry, start));
            if (rinexAtRunTime) {
                referenceBox()->setChecked(true);
                radio("refRinexRadio")->setChecked(true);
                ASSERT_TRUE(expectFramed(window(), "start " + std::to_string(start) + ", RINEX chosen"));
            }
            EXPECT_TRUE(framedInsideWorkArea(window(), {button()})) << "start " << start;
            closeWindow();
        }
    }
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

// 1366 x 768, a panel 30 pixels high at the bottom: the form with a RINEX
// reference is narrower than the work area and taller.
using QuilletFramedWide = QuilletFramed;

TEST_F(QuilletFramedWide, FormCutInHeightScrollsOnlyUpAndDown) {
    for (int start = 1; start <= kStarts; ++start) {
        ASSERT_TRUE(startFramed(kStoredRinexReference, QByteArray(), start));
        EXPECT_TRUE(framedInsideWorkArea(window(), {button()})) << "start " << start;
        const auto* area = widget<QScrollArea>("formScrollArea");
        ASSERT_NE(area, nullptr);
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "start " << start;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "start " << start;
        closeWindow();
    }
}

}  // namespace
}  // namespace kel::test
