// Geodetic points: three coordinates in one of two frames, read back in
// either. Frame 1 is ECEF X, Y, Z (m); frame 2 is geodetic latitude and
// longitude (rad) and height above the ellipsoid (m), on WGS84.
//
// A coordinate that is not known holds -2e10 (UNKNOWN_VALUE); a point is
// valid when every component is known and finite.
#pragma once

#include <QObject>

// Three doubles indexed 0 to 2.
struct KELTriplet {
    double v[3];

    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
};

// Map projection of a point; no conversion of this library uses one, so the
// type is only named.
class GeodProjection;

class GeodPoint : public QObject {
    Q_OBJECT

public:
    // Coordinate frames.
    enum : int { kFrameXyz = 1, kFrameLlh = 2 };
    // Ellipsoid codes: WGS84 is the only one.
    enum : int { kEllipsoidWgs84 = 0 };

    // A point not known yet: -2e10 in every component. The flag and the
    // projection are accepted for the callers; no conversion depends on them.
    explicit GeodPoint(QObject* parent = nullptr, bool projected = false,
                       const GeodProjection* projection = nullptr);
    // The point (c0, c1, c2) in the given frame on the given ellipsoid. An
    // unknown frame or ellipsoid gives a point that is not valid. The flag is
    // accepted for the callers.
    GeodPoint(double c0, double c1, double c2, QObject* parent, int frame, int ellipsoid, bool checked);

    // The coordinates in frame 1 or 2; -2e10 in every component when the point
    // is not valid or the frame unknown. The frame the point was given in
    // reads back unchanged.
    KELTriplet getCoord(int frame) const;
    // Replaces the coordinates (WGS84); an unknown frame makes the point not valid.
    void setCoord(const KELTriplet& coord, int frame);

    // False when a component is -2e10 or not finite (or the frame was unknown).
    bool isValidPoint() const;

private:
    KELTriplet coord_;  // in frame_
    int frame_;
};
