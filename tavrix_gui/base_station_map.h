// Station map of the Station page: a Qt Quick view of the rover position, the
// search radius and the candidate stations of the station model.
#pragma once

#include <QQuickView>
#include <QWidget>

class QHBoxLayout;
class QQuickItem;
class StationModel;

class BaseStationMap : public QWidget {
    Q_OBJECT
    friend class BaseStationMapTestAccess;

public:
    BaseStationMap(StationModel* model, QWidget* parent);
    ~BaseStationMap() override;

    // Degrees; reach the map once its view exists.
    void setCenter(double latitude, double longitude);
    // Metres.
    void setRadius(double radius);

public slots:
    void init();
    void mapStatusChanged(QQuickView::Status status);

signals:
    void stationClicked(QString station);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pushCenterAndRadius();

    QQuickView* view = nullptr;
    QQuickItem* root = nullptr;
    bool initialised = false;
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double radius = 0;     // m
    StationModel* model;
    QHBoxLayout* layout;
};
