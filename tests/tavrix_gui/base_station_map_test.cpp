// Station map on an X server (the map draws only with OpenGL): loading, the
// stored centre and radius, station dots and labels, clicks, and the offline
// outline; without OpenGL the scene-graph error is reported, not fatal.
#include "tavrix_gui/base_station_map.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGeoCoordinate>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <memory>
#include <vector>

#include "outside/vtoqt_quillet/kel_common.h"
#include "tavrix/keltavrix.h"
#include "tavrix_gui/station_model.h"
#include "tests/support/gui_test_support.h"
#include "tests/tavrix_gui/base_station_map_access.h"
#include "tests/tavrix_gui/map_test_helpers.h"

namespace {

using kel::test::near;
using kel::test::pointOf;
using kel::test::writeTestTiles;
using MapAccess = BaseStationMapTestAccess;

// CEDA of the demo network (degrees).
constexpr double kCedaLat = 40.680721533;
constexpr double kCedaLon = -112.860457615;

// Latitude of a point north of CEDA at the given distance (km) on a sphere of
// the mean radius; good enough to land on either side of a 0.1 km limit.
double northOf(double km) { return kCedaLat + km / 6371.0088 * 180.0 / M_PI; }

class BaseStationMapX11 : public kel::test::GuiTest {
protected:
    void SetUp() override {
        QDir().mkpath(settingsPath);
        setenv("TAVRIX_MAP_PROVIDERS", qPrintable(writeTestTiles(home() + "/maptiles")), 1);
    }
    void TearDown() override { unsetenv("TAVRIX_MAP_PROVIDERS"); }

    // Three stations 50.0, 50.1 and 100.1 km north of CEDA.
    void fillModel(StationModel& model) {
        names = {"LIME", "ORNG", "REDD"};
        const double km[] = {50.0, 50.1, 100.1};
        std::vector<tavrix_station_t> list;
        for (int i = 0; i < 3; ++i) {
            tavrix_station_t s{};
            s.name = names[i].data();
            s.provider = const_cast<char*>("DEMO");
            s.receiverType = const_cast<char*>("");
            s.latitude = northOf(km[i]);
            s.longitude = kCedaLon + (i - 1) * 0.4;
            s.distance = km[i];
            s.constellations = 1;
            list.push_back(s);
        }
        model.setStations(list.data(), 3);
    }

    std::vector<std::string> names;
};

// Shows a map centred on CEDA with radius 100 km until its root is there.
struct ShownMap {
    StationModel model{nullptr};
    std::unique_ptr<BaseStationMap> map;

    ShownMap() {
        map = std::make_unique<BaseStationMap>(&model, nullptr);
        map->setCenter(kCedaLat, kCedaLon);
        map->setRadius(100000);
        map->resize(600, 500);
        map->show();
    }
    bool waitReady() {
        return kel::test::waitFor([&] {
            QQuickView* v = MapAccess::view(*map);
            return v && v->status() == QQuickView::Ready && MapAccess::root(*map);
        });
    }
};

TEST_F(BaseStationMapX11, LoadsWithStoredCentreAndRadius) {
    QElapsedTimer sinceShown;
    sinceShown.start();
    ShownMap shown;
    QTest::qWait(100);
    // Built 500 ms after showing; a busy machine may wait longer than asked.
    if (sinceShown.elapsed() < 400) {
        EXPECT_EQ(MapAccess::view(*shown.map), nullptr);
    }
    ASSERT_TRUE(shown.waitReady());
    QQuickItem* root = MapAccess::root(*shown.map);
    EXPECT_DOUBLE_EQ(root->property("latFromC").toDouble(), kCedaLat);
    EXPECT_DOUBLE_EQ(root->property("lonFromC").toDouble(), kCedaLon);
    EXPECT_DOUBLE_EQ(root->property("radiusFromC").toDouble(), 100000);

    // Showing again builds no second view.
    QQuickView* first = MapAccess::view(*shown.map);
    shown.map->hide();
    shown.map->show();
    QTest::qWait(700);
    EXPECT_EQ(MapAccess::view(*shown.map), first);
    EXPECT_EQ(shown.map->findChildren<QWidget*>().size(), 1);
}

// A visual item by object name below item (delegates are not QObject children).
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

TEST_F(BaseStationMapX11, DotsCircleLegendAndClicks) {
    ShownMap shown;
    fillModel(shown.model);
    shown.model.selectStation(2, false);
    ASSERT_TRUE(shown.waitReady());
    QQuickView* view = MapAccess::view(*shown.map);
    QQuickItem* root = MapAccess::root(*shown.map);
    const struct {
        const char* name;
        double km;
        double lonOffset;
        QColor colour;
    } dots[] = {{"LIME", 50.0, -0.4, QColor(0, 255, 0)},
                {"ORNG", 50.1, 0.0, QColor(255, 165, 0)},
                {"REDD", 100.1, 0.4, QColor(255, 0, 0)}};
    // Tiles and items drawn: the tile's grey, the dots and the legend show.
    QImage shot;
    kel::test::waitFor([&] {
        if (!kel::test::grabbable(view)) return false;
        shot = view->grabWindow();
        bool drawn = near(shot.pixelColor(20, shot.height() - 20), QColor(90, 90, 90), 20) &&
                     shot.pixelColor(shot.width() - 3, 3) == QColor(Qt::white);
        for (const auto& d : dots)
            drawn =
                drawn && near(shot.pixelColor(pointOf(root, northOf(d.km), kCedaLon + d.lonOffset).toPoint()),
                              d.colour);
        return drawn;
    });
    // The window container grabs without the OpenGL content: keep the view's picture.
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../screenshots");
    shot.save(QCoreApplication::applicationDirPath() + "/../screenshots/base_station_map.png");

    // Tiles show (the test tile's grey) away from the circles and items, and
    // the offline outline does not.
    EXPECT_TRUE(near(shot.pixelColor(20, shot.height() - 20), QColor(90, 90, 90), 20))
        << shot.pixelColor(20, shot.height() - 20).name().toStdString();
    EXPECT_EQ(findItem(view->contentItem(), "outline"), nullptr);

    for (const auto& d : dots) {
        const QPointF p = pointOf(root, northOf(d.km), kCedaLon + d.lonOffset);
        const QColor c = shot.pixelColor(p.toPoint());
        EXPECT_TRUE(near(c, d.colour)) << d.name << " " << c.name().toStdString();
    }

    // The search circle (blue, 15 %): its diameter is the shorter side / 1.2.
    const QPointF centre = pointOf(root, kCedaLat, kCedaLon);
    const int y = qRound(centre.y()) + 30;  // below the marker
    int left = -1, right = -1;
    for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > c.red() + 15) {
            if (left < 0) left = x;
            right = x;
        }
    }
    const double expected = std::min(shot.width(), shot.height()) / 1.2;
    const double chord = 2 * std::sqrt(std::pow(expected / 2, 2) - std::pow(30.0, 2));
    EXPECT_NEAR(right - left, chord, 0.15 * chord);

    // Legend: white box at the top right.
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, 3), QColor(Qt::white));
    auto* legend = root->findChild<QQuickItem*>("legend");
    ASSERT_NE(legend, nullptr);
    EXPECT_NEAR(legend->x() + legend->width(), root->width(), 1);
    EXPECT_NEAR(legend->y(), 0, 1);

    // The selected station's label box is yellow, the others white.
    auto labelColour = [&](const char* name) {
        QQuickItem* box = findItem(view->contentItem(), QString("label_") + name);
        return box ? box->property("color").value<QColor>() : QColor();
    };
    EXPECT_EQ(labelColour("REDD"), QColor("yellow"));
    EXPECT_EQ(labelColour("LIME"), QColor("white"));

    // Clicks on a dot and on a label.
    QSignalSpy clicked(shown.map.get(), &BaseStationMap::stationClicked);
    const QPointF dot = pointOf(root, northOf(50.1), kCedaLon);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, dot.toPoint());
    QQuickItem* label = findItem(view->contentItem(), "label_LIME");
    ASSERT_NE(label, nullptr);
    const QPointF labelCentre = label->mapToItem(root, QPointF(label->width() / 2, label->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, labelCentre.toPoint());
    ASSERT_TRUE(kel::test::waitFor([&] { return clicked.count() >= 2; }));
    EXPECT_EQ(clicked.at(0).at(0).toString(), "ORNG");
    EXPECT_EQ(clicked.at(1).at(0).toString(), "LIME");
}

// The program's own map (TAVRIX_MAP_PROVIDERS unset): no tiles, the offline
// outline on the land colour, and the rover pin.
class BaseStationMapDefaultX11 : public kel::test::GuiTest {
protected:
    void SetUp() override {
        QDir().mkpath(settingsPath);
        unsetenv("TAVRIX_MAP_PROVIDERS");
    }
};

// A dark neutral pixel (outline grey) within distance pixels of p.
bool outlineNear(const QImage& shot, const QPointF& p, int distance) {
    for (int dy = -distance; dy <= distance; ++dy)
        for (int dx = -distance; dx <= distance; ++dx) {
            const QPoint q = p.toPoint() + QPoint(dx, dy);
            if (!shot.rect().contains(q)) continue;
            const QColor c = shot.pixelColor(q);
            if (c.red() < 170 && std::abs(c.red() - c.green()) < 25 && std::abs(c.green() - c.blue()) < 25)
                return true;
        }
    return false;
}

TEST_F(BaseStationMapDefaultX11, OutlineOnLandAndRoverPin) {
    ShownMap shown;
    ASSERT_TRUE(shown.waitReady());
    QQuickView* view = MapAccess::view(*shown.map);
    QQuickItem* root = MapAccess::root(*shown.map);
    // The red of the pin standing on the centre, dy pixels below it (where
    // the map puts the centre once it has settled).
    auto red = [&](const QImage& shot, int dy) {
        const QPoint p = pointOf(root, kCedaLat, kCedaLon).toPoint() + QPoint(0, dy);
        if (!shot.rect().contains(p)) return false;
        const QColor c = shot.pixelColor(p);
        return c.red() > 150 && c.green() < 90 && c.blue() < 90;
    };
    // Drawn: the land colour, the outline and the pin show.
    QImage shot;
    kel::test::waitFor([&] {
        if (!kel::test::grabbable(view)) return false;
        shot = view->grabWindow();
        return near(shot.pixelColor(20, shot.height() - 20), QColor(0xf2, 0xef, 0xe6), 12) &&
               outlineNear(shot, pointOf(root, 41.5, -114.042), 3) && red(shot, -8) && red(shot, -18);
    });
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../screenshots");
    shot.save(QCoreApplication::applicationDirPath() + "/../screenshots/base_station_map_default.png");

    // Land colour where there are no tiles.
    EXPECT_TRUE(near(shot.pixelColor(20, shot.height() - 20), QColor(0xf2, 0xef, 0xe6), 12))
        << shot.pixelColor(20, shot.height() - 20).name().toStdString();

    // The Utah-Nevada border (114.042 W at 41.5 N, 135 km from CEDA, outside
    // the rings); no outline in western Utah 45 km off any border.
    EXPECT_TRUE(outlineNear(shot, pointOf(root, 41.5, -114.042), 3));
    EXPECT_FALSE(outlineNear(shot, pointOf(root, 40.0, -113.5), 3));

    // The pin stands on the centre: red above it, none below.
    EXPECT_TRUE(red(shot, -8));
    EXPECT_TRUE(red(shot, -18));
    EXPECT_FALSE(red(shot, 8));
    EXPECT_FALSE(red(shot, -45));
}

}  // namespace
