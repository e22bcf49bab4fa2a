// Geodetic points: frame 1 (ECEF) and frame 2 (latitude, longitude, height)
// against python3 values from the published WGS84 formulas.
#include "outside/geod_quillet/geod_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "tests/support/python_runner.h"

namespace {

// Serves both as an input that makes a point invalid and as the value every component reads back
// from an invalid point. It is compared exactly, so it must match the class's own marker bit for
// bit.
constexpr double kUnknown = -2e10;

struct ReferencePoint {
    double llh[3];  // rad, rad, m
    double xyz[3];  // m
};

// Equator, pole, 45 degrees north at 1 km.
std::vector<ReferencePoint> referencePoints() {
    bool ok = false;
    // Each argument triple is latitude, longitude and height with angles in degrees, while the
    // output is read as radians: longitude 30 comes back as about 0.5236.
    const std::string out = kel::test::runPython("tests/outside/geodetic_reference.py",
                                                 "0 30 0  90 0 0  45 -112.860457615 1000", &ok);
    // The ASSERT macros need a function returning void, so a failure here is recorded and parsing
    // still goes on.
    EXPECT_TRUE(ok) << out;
    std::vector<ReferencePoint> points;
    std::istringstream in(out);
    ReferencePoint p{};
    while (in >> p.llh[0] >> p.llh[1] >> p.llh[2] >> p.xyz[0] >> p.xyz[1] >> p.xyz[2]) points.push_back(p);
    // Without this count, empty output would let the callers' loops run zero times and pass.
    EXPECT_EQ(points.size(), 3u);
    return points;
}

TEST(GeodPoint, EcefToGeodeticAndBack) {
    for (const ReferencePoint& ref : referencePoints()) {
        SCOPED_TRACE(testing::Message() << "latitude " << ref.llh[0]);
        const GeodPoint ecef(ref.xyz[0], ref.xyz[1], ref.xyz[2], nullptr, 1, 0, true);
        ASSERT_TRUE(ecef.isValidPoint());
        const KELTriplet llh = ecef.getCoord(2);
        EXPECT_NEAR(llh[0], ref.llh[0], 1e-10);  // 0.6 mm on the ground
        EXPECT_NEAR(llh[1], ref.llh[1], 1e-10);
        EXPECT_NEAR(llh[2], ref.llh[2], 1e-4);
        // The frame a point was given in reads back unchanged.
        const KELTriplet same = ecef.getCoord(1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(same[i], ref.xyz[i]);

        const GeodPoint geodetic(llh[0], llh[1], llh[2], nullptr, 2, 0, true);
        const KELTriplet xyz = geodetic.getCoord(1);
        // The input is the computed llh, not the reference, so errors of both conversions add up.
        // An angle error of 1e-10 rad alone moves the point about 0.64 mm, hence a limit of 1 mm.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], ref.xyz[i], 1e-3);
    }
}

TEST(GeodPoint, GeodeticToEcefMatchesReference) {
    for (const ReferencePoint& ref : referencePoints()) {
        const GeodPoint geodetic(ref.llh[0], ref.llh[1], ref.llh[2], nullptr, 2, 0, false);
        const KELTriplet xyz = geodetic.getCoord(1);
        // Only one conversion from exact reference input is involved, so the limit is a thousand
        // times tighter than for the round trip.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], ref.xyz[i], 1e-6) << "component " << i;
    }
}

TEST(GeodPoint, NotValidPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks one thing. The last uses coordinates that are valid with ellipsoid 0, as the
    // point after the loop shows, so only the ellipsoid can cause the rejection.
    struct Case {
        const char* what;
        double c[3];
        int frame;
        int ellipsoid;
    } cases[] = {
        {"unknown x", {kUnknown, 1, 2}, 1, 0},
        {"unknown height", {0.1, 0.2, kUnknown}, 2, 0},
        {"NaN", {1, nan, 2}, 1, 0},
        {"infinite", {1, 2, -inf}, 1, 0},
        {"frame 3", {1, 2, 3}, 3, 0},
        {"ellipsoid 1", {6378137, 0, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GeodPoint p(c.c[0], c.c[1], c.c[2], nullptr, c.frame, c.ellipsoid, true);
        EXPECT_FALSE(p.isValidPoint());
        // The point's own frame is asked for too: "unknown x" must not give back its 1 and 2 for y
        // and z.
        for (int frame : {1, 2}) {
            const KELTriplet t = p.getCoord(frame);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i], kUnknown);
        }
    }
    const GeodPoint valid(6378137, 0, 0, nullptr, 1, 0, true);
    // A valid point still yields the unknown value when the requested frame is unsupported, so
    // validity alone does not guarantee usable coordinates.
    EXPECT_EQ(valid.getCoord(3)[0], kUnknown);
}

TEST(GeodPoint, NewPointIsUnknownUntilSet) {
    QObject owner;
    // The QObject parent deletes the point when owner leaves scope, so there is no delete here.
    auto* point = new GeodPoint(&owner, false, nullptr);
    EXPECT_EQ(point->parent(), &owner);
    EXPECT_FALSE(point->isValidPoint());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(point->getCoord(1)[i], kUnknown);

    point->setCoord(KELTriplet{{0.5, -1.0, 250.0}}, 2);
    EXPECT_TRUE(point->isValidPoint());
    EXPECT_EQ(point->getCoord(2)[2], 250.0);
    // An unsupported frame must invalidate a point that was valid, not leave the earlier
    // coordinates in force.
    point->setCoord(KELTriplet{{1, 2, 3}}, 5);
    EXPECT_FALSE(point->isValidPoint());
}

}  // namespace
