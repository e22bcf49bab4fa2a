// Helpers of the station-map tests: test tiles served from files, the
// screen point of a coordinate on the map, colour comparison, and whether
// the map's view can be grabbed.
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGeoCoordinate>
#include <QImage>
#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <cstdlib>

namespace kel::test {

// Writes the seven provider files and a grey tile for every tile
// address up to zoom 8 around CEDA into folder; returns the repository URL.
inline QString writeTestTiles(const QString& folder) {
    QDir().mkpath(folder + "/tiles");
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(90, 90, 90));
    const QString tilePath = folder + "/tiles/tile.png";
    tile.save(tilePath);
    // One tile file for every address: the template ignores x, y and z.
    const QString provider = QString(
                                 "{\"UrlTemplate\":\"%1?%z/%x/%y\",\"ImageFormat\":\"png\","
                                 "\"QImageFormat\":\"Indexed8\",\"ID\":\"test\",\"MaximumZoomLevel\":19,"
                                 "\"MapCopyRight\":\"\",\"DataCopyRight\":\"\"}")
                                 .arg(QUrl::fromLocalFile(tilePath).toString());
    for (const char* name :
         {"street", "satellite", "cycle", "transit", "night-transit", "terrain", "hiking"}) {
        QFile f(folder + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(provider.toUtf8());
    }
    return QUrl::fromLocalFile(folder + "/").toString();
}

// Pixel of the map's view at the screen point of a coordinate.
inline QPointF pointOf(QQuickItem* root, double lat, double lon) {
    auto* map = root->findChild<QQuickItem*>("map");
    QPointF p;
    QMetaObject::invokeMethod(map, "fromCoordinate", Q_RETURN_ARG(QPointF, p),
                              Q_ARG(QGeoCoordinate, QGeoCoordinate(lat, lon)), Q_ARG(bool, false));
    return map->mapToItem(root, p);
}

// True when the view can be grabbed: exposed, with its scene graph made (a
// grab before that crashes in the toolkit).
inline bool grabbable(QQuickWindow* view) { return view->isExposed() && view->isSceneGraphInitialized(); }

inline bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace kel::test
