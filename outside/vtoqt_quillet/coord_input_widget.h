// Position entry: three fields over a GeodPoint. Frame 1 shows ECEF X, Y, Z
// in metres, frame 2 latitude and longitude in degrees and the height in
// metres. Numbers are read and shown in the C locale ("." decimal point,
// shortest text that reads back to the same double); an empty field, or one
// that does not hold a whole finite number, is unknown (-2e10, never NaN).
//
// The point is kept up to date at every keystroke; locationChanged() is
// emitted when the user ends an edit (Enter or leaving the field) that
// changed the point. setCoord changes the point silently.
#pragma once

#include <QWidget>

#include "outside/geod_quillet/geod_point.h"

class QLineEdit;

class CoordInputWidget : public QWidget {
    Q_OBJECT

public:
    // Edits point in frame 1 or 2 (any other frame is taken as 1); the point's
    // owner stays its owner, and a null point gives one of the widget's own.
    // The flag is accepted for the callers.
    CoordInputWidget(GeodPoint* point, int frame, bool flag, QWidget* parent = nullptr);
    ~CoordInputWidget() override;

    // The edited point, never null.
    GeodPoint* getCoord() const { return point_; }
    // Copies the coordinates of point (in the widget's frame; all unknown for
    // a point that is not valid) into the edited point and shows them; then
    // deletes point when it has no parent. No signal.
    void setCoord(GeodPoint* point);

    // True when the point is valid and finite and lies 6,300 km to 6,500 km
    // from the centre of the Earth.
    bool checkCartCoordGlobal() const;

    QLineEdit* field(int index) const { return fields_[index]; }

signals:
    void locationChanged();

private slots:
    void editFinished();

private:
    // Reads the field the user changed into the point.
    void fieldEdited(int index);
    void showValues();

    GeodPoint* point_;
    int frame_;
    KELTriplet values_;    // in frame_, latitude and longitude in radians
    KELTriplet reported_;  // values_ at the last signal or setCoord
    QLineEdit* fields_[3];
};
