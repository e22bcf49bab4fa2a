// The geotagging window on a desktop whose window manager frames it and
// whose panel reserves the bottom strip (scripts/with_window_manager.sh):
// the frame and the GeoTag button open inside the manager's work area, on a
// first start with a reference source that makes the form taller than the
// screen and with a geometry stored larger than the screen, and stay there
// when that source is chosen at run time; on a wide screen the form cut in
// height only scrolls up and down.
#include <QScrollArea>
#include <QScrollBar>
#include <iostream>

#include "tests/quillet/quillet_fixture.h"
#include "tests/support/x11_desktop.h"

namespace kel::test {
namespace {

constexpr int kStarts = 5;  // the manager does not place a window the same way every time

// 1024 x 768, a panel 30 pixels high at the bottom.
class QuilletFramed : public QuilletTest {
protected:
    // Starts the window as main does, kStarts times, with the settings file
    // holding keys and, when not empty, a stored geometry; each start's frame
    // and GeoTag button lie inside the work area once it is framed.
    void checkStarts(const StoredKeys& keys, const QByteArray& storedGeometry) {
        for (int start = 1; start <= kStarts; ++start) {
            writeSettingsFile(keys);
            if (!storedGeometry.isEmpty()) {
                QSettings settings(settingsGlobalFile, QSettings::IniFormat);
                settings.setValue(QStringLiteral("Geometry/geometry"), storedGeometry);
            }
            QuilletGui* w = openWindow();
            QList<QRect> frames;
            ASSERT_TRUE(waitForFramedWindow(w, &frames))
                << "start " << start << ": never framed; frames seen " << framesText(frames);
            std::cout << "start " << start << ": frames seen " << framesText(frames) << std::endl;
            EXPECT_TRUE(framedInsideWorkArea(w, {button()})) << "start " << start;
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
    for (int start = 1; start <= kStarts; ++start) {
        writeSettingsFile({});
        QuilletGui* w = openWindow();
        ASSERT_TRUE(waitForFramedWindow(w)) << "start " << start << ": never framed";
        referenceBox()->setChecked(true);
        radio("refRinexRadio")->setChecked(true);
        QList<QRect> frames;
        ASSERT_TRUE(waitForFramedWindow(w, &frames)) << "start " << start;
        std::cout << "start " << start << ": frames seen " << framesText(frames) << std::endl;
        EXPECT_TRUE(framedInsideWorkArea(w, {button()})) << "start " << start;
        closeWindow();
    }
}

// 1366 x 768, a panel 30 pixels high at the bottom: the form with a RINEX
// reference is wider than it needs and taller than the work area.
using QuilletFramedWide = QuilletTest;

TEST_F(QuilletFramedWide, FormCutInHeightScrollsOnlyUpAndDown) {
    for (int start = 1; start <= kStarts; ++start) {
        writeSettingsFile(kStoredRinexReference);
        QuilletGui* w = openWindow();
        QList<QRect> frames;
        ASSERT_TRUE(waitForFramedWindow(w, &frames))
            << "start " << start << ": never framed; frames seen " << framesText(frames);
        std::cout << "start " << start << ": frames seen " << framesText(frames) << std::endl;
        EXPECT_TRUE(framedInsideWorkArea(w, {button()})) << "start " << start;
        const auto* area = widget<QScrollArea>("formScrollArea");
        ASSERT_NE(area, nullptr);
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "start " << start;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "start " << start;
        closeWindow();
    }
}

}  // namespace
}  // namespace kel::test
