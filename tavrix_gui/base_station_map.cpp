// Station map: hosts qrc:/basestationmap.qml in a window container, gives it
// the station model and the offline map set-up, and forwards station clicks.
#include "tavrix_gui/base_station_map.h"

#include <QApplication>
#include <QFile>
#include <QGeoCoordinate>
#include <QGeoPath>
#include <QHBoxLayout>
#include <QQmlContext>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "outside/vtoqt_quillet/kel_common.h"
#include "tavrix_gui/station_model.h"

static dbg_module_t s_dbg = {"TavrixGui", "BaseStationMap", -1};

void initTavrixGuiResources();  // tavrix_gui.cpp

namespace {

const char kClassName[] = "BaseStationMap";
constexpr int kInitDelayMs = 500;

// Provider repository of the map plugin: TAVRIX_MAP_PROVIDERS, else the
// program's own (a tile template without tiles).
QString providersRepository() {
    const QString fromEnv = qEnvironmentVariable("TAVRIX_MAP_PROVIDERS");
    return fromEnv.isEmpty() ? QStringLiteral("qrc:/osm/") : fromEnv;
}

// Polylines (QGeoPath) of the offline outline, read once from the resources:
// '#' comment lines, then one polyline per line of "lat lon" pairs.
const QVariantList& outlinePaths() {
    static const QVariantList paths = [] {
        QVariantList result;
        QFile file(QStringLiteral(":/outline/outline.txt"));
        if (!file.open(QIODevice::ReadOnly)) return result;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty() || line.startsWith('#')) continue;
            const QList<QByteArray> values = line.split(' ');
            QList<QGeoCoordinate> points;
            points.reserve(values.size() / 2);
            for (int i = 0; i + 1 < values.size(); i += 2)
                points.append(QGeoCoordinate(values[i].toDouble(), values[i + 1].toDouble()));
            result.append(QVariant::fromValue(QGeoPath(points)));
        }
        return result;
    }();
    return paths;
}

}  // namespace

BaseStationMap::BaseStationMap(StationModel* model, QWidget* parent)
    : QWidget(parent), model(model), layout(new QHBoxLayout(this)) {
    dbg_ResolveModule(s_dbg);
    MemLeakTracer::allocateObject(kClassName);
    initTavrixGuiResources();
}

BaseStationMap::~BaseStationMap() { MemLeakTracer::deallocateObject(kClassName); }

void BaseStationMap::setCenter(double lat, double lon) {
    latitude = lat;
    longitude = lon;
    if (view && root) {
        root->setProperty("latFromC", latitude);
        root->setProperty("lonFromC", longitude);
    }
}

void BaseStationMap::setRadius(double r) {
    radius = r;
    if (view && root) root->setProperty("radiusFromC", radius);
}

void BaseStationMap::showEvent(QShowEvent* event) {
    QTimer::singleShot(kInitDelayMs, this, &BaseStationMap::init);
    QWidget::showEvent(event);
}

void BaseStationMap::pushCenterAndRadius() {
    setCenter(latitude, longitude);
    setRadius(radius);
}

void BaseStationMap::mapStatusChanged(QQuickView::Status status) {
    if (status == QQuickView::Ready) pushCenterAndRadius();
}

void BaseStationMap::init() {
    dbg_ResolveModule(s_dbg);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!initialised) {
        initialised = true;
        view = new QQuickView();
        // Without OpenGL the scene graph cannot start; Qt makes that fatal
        // unless the error is handled, so it is reported and the map stays
        // empty. Each expose of the view tries again: one report is enough.
        connect(view, &QQuickWindow::sceneGraphError, this,
                [reported = false](QQuickWindow::SceneGraphError, const QString& message) mutable {
                    if (reported) return;
                    reported = true;
                    qCritical("%s", qUtf8Printable(tr("Station map not available: %1").arg(message)));
                });
        connect(view, &QQuickView::statusChanged, this, &BaseStationMap::mapStatusChanged);
        QWidget* container = QWidget::createWindowContainer(view, this);
        container->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        QQmlContext* context = view->rootContext();
        context->setContextProperty("stationsModel", model);
        context->setContextProperty("mapProvidersRepository", providersRepository());
        // Tiles of a repository in TAVRIX_MAP_PROVIDERS replace the outline.
        context->setContextProperty("mapOutline", qEnvironmentVariableIsEmpty("TAVRIX_MAP_PROVIDERS")
                                                      ? outlinePaths()
                                                      : QVariantList());
        context->setContextProperty("mapCacheDirectory",
                                    settingsPath + QStringLiteral("tavrix_gui_map_cache"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl("qrc:/basestationmap.qml"));
        root = view->rootObject();
        if (root) connect(root, SIGNAL(stationClicked(QString)), this, SIGNAL(stationClicked(QString)));
        layout->addWidget(container);
        pushCenterAndRadius();
    }
    QApplication::restoreOverrideCursor();
}
