// Geodetic points on WGS84 through the engine's conversions (NIMA TR8350.2).
#include "outside/geod_quillet/geod_point.h"

#include <cmath>

#include "engine/runtime/geometry.h"

namespace {

// Stores a coordinate triple together with the frame it was given in and converts when it is read.
// The constructors and setCoord reduce an unrecognised frame to kFrameInvalid, so validity can be
// judged from the stored members alone. getCoord asks isValidPoint first, which keeps the unknown
// marker out of the engine's conversions.
constexpr KELTriplet kUnknownTriplet = {{UNKNOWN_VALUE, UNKNOWN_VALUE, UNKNOWN_VALUE}};
constexpr int kFrameInvalid = 0;

bool isKnownFrame(int frame) { return frame == GeodPoint::kFrameXyz || frame == GeodPoint::kFrameLlh; }

}  // namespace

GeodPoint::GeodPoint(QObject* parent, bool /*projected*/, const GeodProjection* /*projection*/)
    : QObject(parent), coord_(kUnknownTriplet), frame_(kFrameXyz) {}

GeodPoint::GeodPoint(double c0, double c1, double c2, QObject* parent, int frame, int ellipsoid,
                     bool /*checked*/)
    : QObject(parent), coord_{{c0, c1, c2}}, frame_(frame) {
    // The ellipsoid is not stored; a code other than WGS84 is folded into the frame, which makes
    // the point invalid.
    if (ellipsoid != kEllipsoidWgs84) frame_ = kFrameInvalid;
    if (!isKnownFrame(frame_)) frame_ = kFrameInvalid;
}

void GeodPoint::setCoord(const KELTriplet& coord, int frame) {
    coord_ = coord;
    frame_ = isKnownFrame(frame) ? frame : kFrameInvalid;
}

bool GeodPoint::isValidPoint() const {
    if (!isKnownFrame(frame_)) return false;
    for (double c : coord_.v)
        if (c == UNKNOWN_VALUE || !std::isfinite(c)) return false;
    return true;
}

KELTriplet GeodPoint::getCoord(int frame) const {
    if (!isKnownFrame(frame) || !isValidPoint()) return kUnknownTriplet;
    // Returning the stored triple avoids the rounding of a conversion.
    if (frame == frame_) return coord_;
    if (frame == kFrameLlh) {
        const Xyz xyz(coord_[0], coord_[1], coord_[2]);
        Llh llh;
        GT_convertXyzToLlh(&xyz, &llh);
        return {{llh.x, llh.y, llh.z}};
    }
    const Llh llh(coord_[0], coord_[1], coord_[2]);
    GT_LocalFrame local;
    // The local frame depends on latitude and longitude and must be computed before
    // GT_convertLlhToXyz, which takes it as input.
    GT_computeLocalFrame(llh.x, llh.y, &local);
    Xyz xyz;
    GT_convertLlhToXyz(&local, &llh, &xyz);
    return {{xyz.x, xyz.y, xyz.z}};
}
