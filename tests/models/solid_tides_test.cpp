// Solid Earth tides against tests/models/tide_reference.py, written from the
// IERS Conventions (2010) chapter 7 with the frequency-dependent rows of
// ../shared/data/tides/iers2010_step2.txt: first the reference against the
// published test cases of the Conventions' solid-tide routine, then the model
// against the reference's step-1 displacement with low-precision Sun and
// Moon at stations over 1990-2030; the edge cases of the model.
#include "engine/models/solid_tides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/gnss_constants.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

constexpr const char* kScript = "tests/models/tide_reference.py";

// The published cases: station (m), UTC date and hour, Sun and Moon (m,
// Earth-fixed), displacement (m, geocentric).
struct ConventionsCase {
    double station[3];
    int year, month, day, hour;
    double sun[3];
    double moon[3];
    double expected[3];
};

TEST(TideReference, ReproducesThePublishedCasesOfTheConventionsRoutine) {
    const ConventionsCase cases[] = {
        {{4075578.385, 931852.890, 4801570.154},
         2009,
         4,
         13,
         0,
         {137859926952.015, 54228127881.4350, 23509422341.6960},
         {-179996231.920342, -312468450.131567, -169288918.592160},
         {0.07700420357, 0.06304056322, 0.05516568153}},
        {{1112189.660, -4842955.026, 3985352.284},
         2012,
         7,
         13,
         0,
         {-54537460436.2357, 130244288385.279, 56463429031.5996},
         {300396716.912, 243238281.451, 120548075.939},
         {-0.02036831480, 0.05658254776, -0.07597679677}},
    };
    const std::string step2 = kel::test::sharedData("tides/iers2010_step2.txt");
    for (const ConventionsCase& c : cases) {
        std::ostringstream args;
        args.precision(17);
        args << "conventions '" << step2 << "'";
        for (double v : c.station) args << ' ' << v;
        args << ' ' << c.year << ' ' << c.month << ' ' << c.day << ' ' << c.hour;
        for (double v : c.sun) args << ' ' << v;
        for (double v : c.moon) args << ' ' << v;
        const auto rows = kel::test::runPythonRows(kScript, args.str());
        ASSERT_EQ(rows.size(), 2u) << c.year;
        ASSERT_EQ(rows[0].size(), 3u);
        double stepOneOff = 0.0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rows[0][k], c.expected[k], 1e-3) << c.year << " component " << k;
            stepOneOff = std::max(stepOneOff, std::fabs(rows[1][k] - c.expected[k]));
        }
        // The file's rows matter: step 1 alone misses by several millimetres.
        EXPECT_GT(stepOneOff, 3e-3) << c.year;
    }
}

// Eight stations (geodetic degrees) of every latitude band, forty times
// from 1990 to 2029 at varying times of day.
struct Station {
    const char* name;
    double latitudeDeg;
    double longitudeDeg;
};

constexpr Station kStations[] = {
    {"equator, Greenwich", 0.0, 0.0},      {"mid-latitude north", 46.95, 7.45},
    {"mid-latitude south", -33.93, 18.42}, {"subarctic", 60.17, 24.94},
    {"antarctic", -77.85, 166.67},         {"tropical Pacific", 19.80, -155.46},
    {"east Asia", 35.71, 139.76},          {"near the pole", 88.5, -45.0},
};

constexpr double kFirstTime = 315187200.0 + 12345.6;  // GPS s: 1990-01-01 03:25:45.6
constexpr double kTimeStep = 31564987.3;              // s: one year and a few hours
constexpr int kTimes = 40;

TEST(SolidTides, AgreesWithTheReferenceWithin8MillimetresHorizontallyAnd15Up) {
    kel::test::TempDir dir;
    const std::string input = dir.file("points.txt");
    std::ostringstream points;
    points.precision(17);
    struct Point {
        const Station* station;
        double time;
    };
    std::vector<Point> list;
    for (const Station& s : kStations) {
        for (int i = 0; i < kTimes; ++i) {
            const double t = kFirstTime + i * kTimeStep;
            list.push_back({&s, t});
            points << t << ' ' << s.latitudeDeg << ' ' << s.longitudeDeg << '\n';
        }
    }
    ASSERT_TRUE(kel::test::writeFile(input, points.str()));
    const auto rows = kel::test::runPythonRows(kScript, "model '" + input + "'");
    ASSERT_EQ(rows.size(), list.size());
    double worst[3] = {};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Point& p = list[i];
        const Llh position(p.station->latitudeDeg * kDegreesToRadians,
                           p.station->longitudeDeg * kDegreesToRadians, 0.0);
        float e = 0;
        float n = 0;
        float u = 0;
        SolidTides_computeDisplacement(position, p.time, &e, &n, &u);
        const double diff[3] = {e - rows[i][0], n - rows[i][1], u - rows[i][2]};
        EXPECT_LE(std::fabs(diff[0]), 8e-3) << p.station->name << " at " << p.time;
        EXPECT_LE(std::fabs(diff[1]), 8e-3) << p.station->name << " at " << p.time;
        EXPECT_LE(std::fabs(diff[2]), 15e-3) << p.station->name << " at " << p.time;
        for (int k = 0; k < 3; ++k) worst[k] = std::max(worst[k], std::fabs(diff[k]));
    }
    std::printf("model against reference: worst east %.1f mm, north %.1f mm, up %.1f mm\n", worst[0] * 1e3,
                worst[1] * 1e3, worst[2] * 1e3);
}

TEST(SolidTides, HeightHasNoEffect) {
    const double times[] = {0.0, 1234567890.25, kFirstTime + 17 * kTimeStep};
    for (const Station& s : kStations) {
        for (const double t : times) {
            const double lat = s.latitudeDeg * kDegreesToRadians;
            const double lon = s.longitudeDeg * kDegreesToRadians;
            float e0 = 0, n0 = 0, u0 = 0;
            SolidTides_computeDisplacement(Llh(lat, lon, 0.0), t, &e0, &n0, &u0);
            for (const double h : {-420.0, 1500.0, 8848.0, 35786000.0}) {
                float e = 1, n = 1, u = 1;
                SolidTides_computeDisplacement(Llh(lat, lon, h), t, &e, &n, &u);
                EXPECT_EQ(e, e0) << s.name << " h " << h;
                EXPECT_EQ(n, n0) << s.name << " h " << h;
                EXPECT_EQ(u, u0) << s.name << " h " << h;
            }
        }
    }
}

// T counts Julian centuries from 1900 January 0.5 (JD 2415020.0): 0.80012...
// at the GPS epoch (JD 2444244.5), exactly 1 at J2000 (JD 2451545.0, GPS
// second 7300.5 x 86400).
TEST(SolidTides, CenturiesSince1900) {
    EXPECT_EQ(SolidTides_centuriesSince1900(0.0), 0.8001232032854233);
    EXPECT_NEAR(SolidTides_centuriesSince1900(7300.5 * 86400.0), 1.0, 1e-14);
}

// The east factor replaces (cos L - c cos x) / sin x: at x = 0 (Sun) and
// A = pi (Moon) it is finite and continues the quotient from both sides.
TEST(SolidTides, EastFactorIsFiniteWhereTheQuotientIsSingular) {
    const double cosObliquity = 0.917482069783094;
    const double cosI = 0.9137849115285734 - 0.035674022836652344 * std::cos(1.2);
    const struct {
        double lon;
        double angle;
        double cosInclination;
    } cases[] = {
        {0.3, 0.0, cosObliquity},
        {-2.1, 0.0, cosObliquity},
        {1.1, kPi, cosI},
        {4.0, kPi, cosI},
    };
    const auto quotient = [](double lon, double angle, double cosInclination) {
        const double c = std::sin(lon) * std::sin(angle) * cosInclination + std::cos(lon) * std::cos(angle);
        return (std::cos(lon) - c * std::cos(angle)) / std::sin(angle);
    };
    for (const auto& c : cases) {
        const double f = SolidTides_eastFactor(c.lon, c.angle, c.cosInclination);
        EXPECT_TRUE(std::isfinite(f));
        for (const double step : {-1e-5, 1e-5})
            EXPECT_NEAR(f, quotient(c.lon, c.angle + step, c.cosInclination), 1e-4) << c.lon << " " << step;
        // Away from the zeros the two forms agree.
        EXPECT_NEAR(SolidTides_eastFactor(c.lon, c.angle + 0.7, c.cosInclination),
                    quotient(c.lon, c.angle + 0.7, c.cosInclination), 1e-14);
    }
}

}  // namespace
