// NeQuick G slant TEC: the published validation rays, the python3
// reproduction of tests/models/nequick_reference.py, the ray geometry and the
// split of the integral (seen through the test counters), the failure values,
// and the G7-K15 rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/models/nequick.h"
#include "engine/models/nequick_tables.h"
#include "engine/runtime/gnss_constants.h"
#include "tests/models/nequick_test_util.h"

namespace {

using kel::test::driverContext;
using kel::test::readValidationSet;
using kel::test::ValidationSet;

constexpr double kTecu = 1e16;  // electrons/m^2
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Slant TEC (TECU) of every validation ray as the Galileo driver computes it.
std::vector<double> engineValidationTec(const ValidationSet& set) {
    std::vector<double> tec;
    for (const auto& ray : set.rays) {
        const NeQuickContext c = driverContext(set, ray);
        double stec = 0;
        EXPECT_EQ(NeQuick_computeSTEC(&c, &g_neQuickCoefficientCache, &stec), 0);
        tec.push_back(stec / kTecu);
    }
    return tec;
}

TEST(NeQuickStecTest, ProcessWideStateStartsZero) {
    const NeQuickContext context{};
    static const NeQuickCoefficientCache cache{};
    EXPECT_EQ(std::memcmp(&g_neQuickContext, &context, sizeof context), 0);
    EXPECT_EQ(std::memcmp(&g_neQuickCoefficientCache, &cache, sizeof cache), 0);
    EXPECT_EQ(g_neQuickCoefficientCache.month, 0);
}

// Every published ray within 2e-5 TECU (the single-precision tables leave
// about 1.5e-5 TECU; with double coefficients the algorithm gives 4.8e-6).
TEST(NeQuickStecTest, PublishedValidationRays) {
    const ValidationSet set = readValidationSet();
    ASSERT_EQ(set.rays.size(), 36u);
    const std::vector<double> tec = engineValidationTec(set);
    double worst = 0;
    double worstRelative = 0;
    std::size_t worstRow = 0;
    for (std::size_t i = 0; i < set.rays.size(); ++i) {
        const double error = std::fabs(tec[i] - set.rays[i].stecTecu);
        EXPECT_LE(error, 2e-5) << "ray " << i << ": " << tec[i] << " TECU, published "
                               << set.rays[i].stecTecu;
        if (error > worst) {
            worst = error;
            worstRow = i;
        }
        worstRelative = std::max(worstRelative, error / set.rays[i].stecTecu);
    }
    char figures[128];
    std::snprintf(figures, sizeof figures, "%.3e TECU (ray %zu), %.3e relative", worst, worstRow,
                  worstRelative);
    RecordProperty("worstError", figures);
}

// The reference program reproduces the published rays: with the
// single-precision tables within the same bound and with its per-ray values
// next to the engine's; with double coefficients within 5e-6 TECU.
TEST(NeQuickStecTest, ReferenceReproductionOfTheValidationRays) {
    const ValidationSet set = readValidationSet();
    ASSERT_EQ(set.rays.size(), 36u);
    const std::vector<double> tec = engineValidationTec(set);
    const auto single = kel::test::referenceRows("validation");
    const auto doubled = kel::test::referenceRows("validation --double");
    ASSERT_EQ(single.size(), 36u);
    ASSERT_EQ(doubled.size(), 36u);
    double worstDouble = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        ASSERT_EQ(single[i].size(), 11u);
        EXPECT_LE(std::fabs(single[i][8] - single[i][9]), 2e-5) << i;
        EXPECT_TRUE(kel::test::relativelyClose(tec[i], single[i][8], 1e-9))
            << i << ": " << tec[i] << " vs " << single[i][8];
        worstDouble = std::max(worstDouble, std::fabs(doubled[i][8] - doubled[i][9]));
    }
    EXPECT_LT(worstDouble, 5e-6);
}

// --- geometry and split --------------------------------------------------------

// A context with every input in range: receiver and satellite in degrees and
// km; Az 100.
NeQuickContext rayContext(double rxLat, double rxLon, double rxHeightKm, double satLat, double satLon,
                          double satHeightKm) {
    NeQuickContext c{};
    c.modipGrid = NeQuick_modipGridData();
    c.ccirTable = NeQuick_ccirTableData();
    c.tolerance1 = 0.001;
    c.tolerance2 = 0.01;
    c.maxDepth = 50;
    c.receiverLatitude = rxLat * kDegreesToRadians;
    c.receiverLongitude = rxLon * kDegreesToRadians;
    c.receiverHeight = rxHeightKm * 1000.0;
    c.satelliteLatitude = satLat * kDegreesToRadians;
    c.satelliteLongitude = satLon * kDegreesToRadians;
    c.satelliteHeight = satHeightKm * 1000.0;
    c.month = 10;
    c.universalTime = 9.0;
    c.azCount = 1;
    c.azCoefficients[0] = 100.0;
    return c;
}

NeQuickRayPoint rayPoint(double latDeg, double lonDeg, double heightKm) {
    NeQuickRayPoint p{};
    p.latitude = latDeg;
    p.longitude = lonDeg;
    p.height = heightKm;
    p.radius = heightKm + 6371.2;
    p.sinLatitude = std::sin(latDeg * kDegreesToRadians);
    p.cosLatitude = std::cos(latDeg * kDegreesToRadians);
    return p;
}

struct StecRun {
    int result;
    double stec;
    long profiles;
};

StecRun runStec(const NeQuickContext& c) {
    const long before = g_neQuickTestCounters.profileComputations;
    StecRun r{};
    r.result = NeQuick_computeSTEC(&c, &g_neQuickCoefficientCache, &r.stec);
    r.profiles = g_neQuickTestCounters.profileComputations - before;
    return r;
}

TEST(NeQuickStecTest, SatelliteStraightAboveIsAVerticalRay) {
    NeQuickRayPoint rx = rayPoint(46.5, 6.6, 0.4);
    NeQuickRayPoint sat = rayPoint(46.5 + 0.9e-5, 6.6 - 0.9e-5, 20200.0);
    NeQuickRayPoint perigee{};
    double zenith = 1;
    double sinAz = 7;
    double cosAz = 7;
    EXPECT_EQ(NeQuick_rayGeometry(&rx, &sat, &perigee, &zenith, &sinAz, &cosAz), 0);
    EXPECT_EQ(perigee.radius, 0.0);
    EXPECT_EQ(zenith, 0.0);
    EXPECT_EQ(sat.longitude, rx.longitude);
    EXPECT_EQ(perigee.latitude, rx.latitude);

    const StecRun r = runStec(rayContext(46.5, 6.6, 0.4, 46.5 + 0.9e-5, 6.6 - 0.9e-5, 20200.0));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.profiles, 1);  // one profile, at the receiver
    EXPECT_GT(r.stec / kTecu, 1.0);
    EXPECT_LT(r.stec / kTecu, 200.0);
}

// Satellite latitude (deg) north of a receiver at (0, 0, 0 km) that puts the
// perigee of the ray at rp km, for a satellite at 20,200 km (bisection on
// the zenith angle atan2(sin d, cos d - r1/r2) and rp = r1 sin(zenith)).
double latitudeForPerigee(double rp) {
    const double r1 = 6371.2;
    const double r2 = 6371.2 + 20200.0;
    double low = 0.0;
    double high = 0.01;
    for (int k = 0; k < 200; ++k) {
        const double mid = (low + high) / 2;
        const double d = mid * kDegreesToRadians;
        const double radius = r1 * std::sin(std::atan2(std::sin(d), std::cos(d) - r1 / r2));
        (radius < rp ? low : high) = mid;
    }
    return low;
}

TEST(NeQuickStecTest, PerigeeRadiusOf0Point1KmSeparatesVerticalAndSlantRays) {
    const struct {
        double rp;
        bool vertical;
    } cases[] = {{0.0999, true}, {0.1001, false}};
    for (const auto& t : cases) {
        const double lat = latitudeForPerigee(t.rp);
        ASSERT_GT(lat, 1e-4);  // not the straight-above case
        NeQuickRayPoint rx = rayPoint(0, 0, 0);
        NeQuickRayPoint sat = rayPoint(lat, 0, 20200.0);
        NeQuickRayPoint perigee{};
        double zenith = 0, sinAz = 0, cosAz = 0;
        ASSERT_EQ(NeQuick_rayGeometry(&rx, &sat, &perigee, &zenith, &sinAz, &cosAz), 0);
        EXPECT_NEAR(perigee.radius, t.rp, 1e-7);
        const StecRun r = runStec(rayContext(0, 0, 0, lat, 0, 20200.0));
        EXPECT_EQ(r.result, 0) << r.stec;
        if (t.vertical) {
            EXPECT_EQ(r.profiles, 1) << t.rp;
        } else {
            EXPECT_GE(r.profiles, 45) << t.rp;  // a profile per node, three segments
        }
    }
}

// Rays a little off the vertical along a meridian have their perigee next to
// a pole, where rounding may put it on the pole itself: every such ray is
// integrated and gives about the vertical TEC.
TEST(NeQuickStecTest, NearVerticalRaysAlongAMeridian) {
    for (double rxLat : {0.0, 35.0, -60.0}) {
        const StecRun vertical = runStec(rayContext(rxLat, 30.0, 0.0, rxLat, 30.0, 20200.0));
        ASSERT_EQ(vertical.result, 0);
        for (int k = 1; k <= 40; ++k) {
            const double offset = 5e-5 * k;  // deg, rp from about 0.007 to 0.3 km
            for (double sign : {1.0, -1.0}) {
                const StecRun r = runStec(rayContext(rxLat, 30.0, 0.0, rxLat + sign * offset, 30.0, 20200.0));
                EXPECT_EQ(r.result, 0) << rxLat << " " << sign * offset;
                EXPECT_NEAR(r.stec / vertical.stec, 1.0, 0.01) << rxLat << " " << sign * offset;
            }
        }
    }
}

// Split of the integral: (receiver km, satellite km) -> segments (lower,
// upper, tolerance) on vertical rays, where the coordinate is the height.
TEST(NeQuickStecTest, SplitOfTheIntegral) {
    const double t1 = 0.001;
    const double t2 = 0.01;
    const struct {
        double rx, sat;
        int count;
        NeQuickSegment segments[3];
    } cases[] = {
        {0.0, 900.0, 1, {{0, 900, t1}}},
        {0.0, 1000.0, 1, {{0, 1000, t1}}},
        {-0.05, 900.0, 1, {{0, 900, t1}}},  // a receiver below the ellipsoid starts at 0
        {100.0, 1500.0, 2, {{100, 1000, t1}, {1000, 1500, t2}}},
        {0.0, 2000.0, 2, {{0, 1000, t1}, {1000, 2000, t2}}},
        {1000.0, 1800.0, 1, {{1000, 1800, t1}}},
        {-0.05, 20200.0, 3, {{0, 1000, t1}, {1000, 2000, t2}, {2000, 20200, t2}}},
        {300.0, 20000.0, 3, {{300, 1000, t1}, {1000, 2000, t2}, {2000, 20000, t2}}},
        {1000.0, 20000.0, 2, {{1000, 2000, t1}, {2000, 20000, t1}}},
        {1500.0, 20000.0, 2, {{1500, 2000, t1}, {2000, 20000, t1}}},
        {2000.0, 20000.0, 1, {{2000, 20000, t1}}},
        {2500.0, 20000.0, 1, {{2500, 20000, t1}}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.rx << " km to " << t.sat << " km");
        const StecRun r = runStec(rayContext(-12.0, 250.0, t.rx, -12.0, 250.0, t.sat));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.profiles, 1);
        EXPECT_GT(r.stec, 0.0);
        ASSERT_EQ(g_neQuickTestCounters.segmentCount, t.count);
        for (int k = 0; k < t.count; ++k) {
            EXPECT_NEAR(g_neQuickTestCounters.segments[k].lower, t.segments[k].lower, 1e-9) << k;
            EXPECT_NEAR(g_neQuickTestCounters.segments[k].upper, t.segments[k].upper, 1e-9) << k;
            EXPECT_EQ(g_neQuickTestCounters.segments[k].tolerance, t.segments[k].tolerance) << k;
        }
    }
}

// On a slant ray the coordinates are distances from the perigee: the split
// points lie at heights 1000 and 2000 km, the ends at the receiver (from
// height 0) and the satellite.
TEST(NeQuickStecTest, SlantRaySplitsAtHeights1000And2000) {
    for (double rxHeight : {-0.05, 0.3}) {
        const NeQuickContext c = rayContext(40.0, 15.0, rxHeight, 10.0, 60.0, 20200.0);
        NeQuickRayPoint rx = rayPoint(40.0, 15.0, rxHeight);
        NeQuickRayPoint sat = rayPoint(10.0, 60.0, 20200.0);
        NeQuickRayPoint perigee{};
        double zenith = 0, sinAz = 0, cosAz = 0;
        ASSERT_EQ(NeQuick_rayGeometry(&rx, &sat, &perigee, &zenith, &sinAz, &cosAz), 0);
        const double rp = perigee.radius;
        ASSERT_GT(rp, 1000.0);
        const StecRun r = runStec(c);
        EXPECT_EQ(r.result, 0);
        ASSERT_EQ(g_neQuickTestCounters.segmentCount, 3);
        const auto height = [rp](double s) { return std::sqrt(s * s + rp * rp) - 6371.2; };
        const NeQuickSegment* s = g_neQuickTestCounters.segments;
        EXPECT_NEAR(height(s[0].lower), std::max(rxHeight, 0.0), 1e-8);
        EXPECT_NEAR(height(s[0].upper), 1000.0, 1e-8);
        EXPECT_EQ(s[1].lower, s[0].upper);
        EXPECT_NEAR(height(s[1].upper), 2000.0, 1e-8);
        EXPECT_EQ(s[2].lower, s[1].upper);
        EXPECT_NEAR(height(s[2].upper), 20200.0, 1e-7);
        EXPECT_EQ(s[0].tolerance, 0.001);
        EXPECT_EQ(s[1].tolerance, 0.01);
        EXPECT_EQ(s[2].tolerance, 0.01);
    }
}

// --- failures --------------------------------------------------------------------

TEST(NeQuickStecTest, InputsOutOfRangeGiveMinus2000AndReadNothing) {
    const struct {
        const char* what;
        void (*spoil)(NeQuickContext*);
    } cases[] = {
        {"month 0", [](NeQuickContext* c) { c->month = 0; }},
        {"month 13", [](NeQuickContext* c) { c->month = 13; }},
        {"UT 24.5", [](NeQuickContext* c) { c->universalTime = 24.5; }},
        {"UT -0.1", [](NeQuickContext* c) { c->universalTime = -0.1; }},
        {"azCount 0", [](NeQuickContext* c) { c->azCount = 0; }},
        {"azCount 4", [](NeQuickContext* c) { c->azCount = 4; }},
        {"receiver latitude 1.6 rad", [](NeQuickContext* c) { c->receiverLatitude = 1.6; }},
        {"satellite latitude -1.6 rad", [](NeQuickContext* c) { c->satelliteLatitude = -1.6; }},
        {"receiver latitude NaN", [](NeQuickContext* c) { c->receiverLatitude = kNaN; }},
        {"satellite longitude NaN", [](NeQuickContext* c) { c->satelliteLongitude = kNaN; }},
        {"receiver longitude infinite", [](NeQuickContext* c) { c->receiverLongitude = kInf; }},
        {"receiver height NaN", [](NeQuickContext* c) { c->receiverHeight = kNaN; }},
        {"satellite height infinite", [](NeQuickContext* c) { c->satelliteHeight = kInf; }},
        {"UT NaN", [](NeQuickContext* c) { c->universalTime = kNaN; }},
        {"Az NaN", [](NeQuickContext* c) { c->azCoefficients[0] = kNaN; }},
        {"third Az coefficient infinite",
         [](NeQuickContext* c) {
             c->azCount = 3;
             c->azCoefficients[2] = -kInf;
         }},
    };
    static NeQuickCoefficientCache cache;
    cache.month = 7;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        NeQuickContext c = rayContext(40.0, 15.0, 0.3, 10.0, 60.0, 20200.0);
        t.spoil(&c);
        c.ccirTable = nullptr;  // nothing may be read
        c.modipGrid = nullptr;
        const NeQuickTestCounters before = g_neQuickTestCounters;
        double stec = 0;
        EXPECT_EQ(NeQuick_computeSTEC(&c, &cache, &stec), 1);
        EXPECT_EQ(stec, -2000.0);
        EXPECT_EQ(g_neQuickTestCounters.profileComputations, before.profileComputations);
        EXPECT_EQ(cache.month, 7);
    }
    // An unused coefficient does not matter.
    NeQuickContext c = rayContext(40.0, 15.0, 0.3, 10.0, 60.0, 20200.0);
    c.azCoefficients[2] = kNaN;
    EXPECT_EQ(runStec(c).result, 0);
}

// An Az polynomial with no effective sunspot number makes every density NaN:
// each interval is taken at once (15 nodes per segment) and the result is
// the out-of-range failure.
TEST(NeQuickStecTest, NonFiniteDensitiesEndTheIntegrationAtOnce) {
    NeQuickContext c = rayContext(40.0, 15.0, 0.3, 10.0, 60.0, 20200.0);
    c.azCoefficients[0] = -1000.0;
    const StecRun r = runStec(c);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.stec, -2000.0);
    EXPECT_EQ(r.profiles, 3 * 15);
    // The cache then serves a sound Az again.
    c.azCoefficients[0] = 100.0;
    const StecRun again = runStec(c);
    EXPECT_EQ(again.result, 0);
    EXPECT_GT(again.stec, 0.0);
}

TEST(NeQuickStecTest, RayBelowTheEarthGivesMinus1000) {
    NeQuickRayPoint rx = rayPoint(0, 0, 0.1);
    NeQuickRayPoint sat = rayPoint(0, 120, 20200.0);
    NeQuickRayPoint perigee{};
    double zenith = 0, sinAz = 0, cosAz = 0;
    EXPECT_EQ(NeQuick_rayGeometry(&rx, &sat, &perigee, &zenith, &sinAz, &cosAz), 1);
    EXPECT_GT(zenith, 90.0);
    const StecRun r = runStec(rayContext(0, 0, 0.1, 0, 120, 20200.0));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.stec, -1000.0);
    EXPECT_EQ(r.profiles, 0);
    // A satellite just above the horizon is integrated.
    EXPECT_EQ(runStec(rayContext(0, 0, 0.1, 0, 75, 20200.0)).result, 0);
}

// The same ray gives the same STEC again from a warm cache, and the cache
// does no work for it: no interpolation and no Fourier series.
TEST(NeQuickStecTest, WarmCacheRepeatsTheResult) {
    const ValidationSet set = readValidationSet();
    ASSERT_FALSE(set.rays.empty());
    const NeQuickContext c = driverContext(set, set.rays[5]);
    const StecRun first = runStec(c);
    const NeQuickTestCounters before = g_neQuickTestCounters;
    const StecRun second = runStec(c);
    EXPECT_EQ(second.stec, first.stec);
    EXPECT_EQ(second.profiles, first.profiles);
    EXPECT_EQ(g_neQuickTestCounters.coefficientInterpolations, before.coefficientInterpolations);
    EXPECT_EQ(g_neQuickTestCounters.fourierEvaluations, before.fourierEvaluations);
}

// --- quadrature ------------------------------------------------------------------

// Legendre polynomial P_n(x) by the three-term recurrence.
double legendre(int n, double x) {
    double p0 = 1.0;
    double p1 = x;
    for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
    }
    return n == 0 ? p0 : p1;
}

TEST(NeQuickQuadratureTest, StandardGaussKronrod7And15Values) {
    const NeQuickQuadratureRule& rule = NeQuick_quadratureRule();
    // Published 15-point values (positive half; the rule is symmetric).
    const double nodes[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                             0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                             0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                             0.207784955007898467600689403773245, 0.0};
    const double kronrod[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                               0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                               0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                               0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
    const double gauss[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                             0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rule.nodes[i], -nodes[i]) << i;
        EXPECT_EQ(rule.nodes[14 - i], nodes[i]) << i;
        EXPECT_EQ(rule.kronrodWeights[i], kronrod[i]) << i;
        EXPECT_EQ(rule.kronrodWeights[14 - i], kronrod[i]) << i;
    }
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(rule.gaussWeights[j], gauss[j]) << j;
        EXPECT_EQ(rule.gaussWeights[6 - j], gauss[j]) << j;
    }
    // Ascending, and the Gauss nodes (every second one from the second) are the
    // roots of P7.
    for (int i = 1; i < 15; ++i) EXPECT_LT(rule.nodes[i - 1], rule.nodes[i]);
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(legendre(7, rule.nodes[2 * j + 1]), 0.0, 1e-15) << j;
}

// Kronrod integrates x^k exactly up to k = 23, Gauss up to k = 13.
TEST(NeQuickQuadratureTest, DegreesOfExactness) {
    const NeQuickQuadratureRule& rule = NeQuick_quadratureRule();
    const auto exact = [](int k) { return k % 2 == 1 ? 0.0 : 2.0 / (k + 1); };
    for (int k = 0; k <= 24; ++k) {
        double kronrod = 0;
        double gauss = 0;
        for (int i = 0; i < 15; ++i) kronrod += rule.kronrodWeights[i] * std::pow(rule.nodes[i], k);
        for (int j = 0; j < 7; ++j) gauss += rule.gaussWeights[j] * std::pow(rule.nodes[2 * j + 1], k);
        SCOPED_TRACE(k);
        const double kronrodError = std::fabs(kronrod - exact(k));
        const double gaussError = std::fabs(gauss - exact(k));
        EXPECT_TRUE(k <= 23 ? kronrodError <= 1e-15 : kronrodError > 1e-12) << kronrodError;
        if (k <= 14) {
            EXPECT_TRUE(k <= 13 ? gaussError <= 1e-15 : gaussError > 1e-6) << gaussError;
        }
    }
}

}  // namespace
