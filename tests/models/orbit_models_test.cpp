// Broadcast orbit models against tests/models/orbit_reference.py (the
// interface documents' formulas over the real RINEX navigation files and
// typed BeiDou, CNAV and almanac records), successive real ephemerides
// against each other, the GLONASS integration against 1-s steps, and the
// edge cases of the almanac weeks, Kepler's equation, the GLONASS
// integration range, SBAS almanacs and the BeiDou GEO rotation.
#include "engine/models/orbit_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "tests/models/orbit_reference_table.h"

namespace {

using kel::test::orbitModelOf;
using kel::test::orbitReference;
using kel::test::ReferencePosition;
using kel::test::ReferenceRecord;

double distance(const Xyz& p, const double xyz[3]) {
    return std::sqrt((p.x - xyz[0]) * (p.x - xyz[0]) + (p.y - xyz[1]) * (p.y - xyz[1]) +
                     (p.z - xyz[2]) * (p.z - xyz[2]));
}

class OrbitModels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(orbitReference().error, ""); }
};

TEST_F(OrbitModels, TableHoldsTheModelOfEachConstellationAndSource) {
    const struct {
        Constellation constellation;
        OrbitModelFunction almanac;
        OrbitModelFunction ephemeris;
    } rows[] = {
        {CONSTELLATION_GPS, GPSOrbit_almanacPosition, GPSOrbit_ephemerisPosition},
        {CONSTELLATION_GALILEO, GALOrbit_almanacPosition, GALOrbit_ephemerisPosition},
        {CONSTELLATION_SBAS, GEOOrbit_almanacPosition, GEOOrbit_ephemerisPosition},
        {CONSTELLATION_GLONASS, GPSOrbit_almanacPosition, GLOOrbit_ephemerisPosition},
        {CONSTELLATION_BEIDOU, CMPOrbit_almanacPosition, CMPOrbit_ephemerisPosition},
        {CONSTELLATION_QZSS, QZSOrbit_almanacPosition, QZSOrbit_ephemerisPosition},
        {CONSTELLATION_NAVIC, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(orbitModelTable[r.constellation * 2 + kOrbitModelSourceAlmanac], r.almanac)
            << +r.constellation;
        EXPECT_EQ(orbitModelTable[r.constellation * 2 + kOrbitModelSourceEphemeris], r.ephemeris)
            << +r.constellation;
    }
}

// Every record over its span (GPS, QZSS, BeiDou toe +-2 h, Galileo +-3 h,
// GLONASS tb +-1,900 s and beyond, SBAS t0 +-1 h, almanacs toa +-3 days),
// through orbitModelTable; GLONASS fails exactly where the reference does.
TEST_F(OrbitModels, EveryModelAgreesWithTheReferenceWithinATenthOfAMillimetre) {
    const auto& table = orbitReference();
    std::map<int, double> worst;  // by table index
    std::set<int> entriesSeen;
    for (const ReferencePosition& ref : table.positions) {
        const ReferenceRecord* rec = table.find(ref.id);
        ASSERT_NE(rec, nullptr) << ref.id;
        const int entry = rec->constellation * 2 + rec->source;
        entriesSeen.insert(entry);
        Xyz p(1.0, 2.0, 3.0);
        const bool ok = orbitModelOf(*rec)(rec->data(), ref.time, &p);
        ASSERT_EQ(ok, ref.available) << ref.id << " at " << ref.time;
        if (!ok) {
            EXPECT_EQ(p.x, 1.0) << "no position written on failure";
            continue;
        }
        const double d = distance(p, ref.xyz);
        worst[entry] = std::max(worst[entry], d);
        EXPECT_LE(d, 1e-4) << ref.id << " at " << ref.time;
    }
    // The twelve models of the table, each with real or typed records.
    EXPECT_EQ(entriesSeen.size(), 12u);
    for (const auto& [entry, d] : worst) std::printf("orbitModelTable[%2d]: worst %.3g m\n", entry, d);
}

// Successive broadcast ephemerides of a satellite describe the same orbit:
// at the middle of their reference times they agree within a few metres
// (real data, independent of the reference program). brdc2800.15n#171
// repeats the elements of the G09 record before it under G10.
TEST_F(OrbitModels, SuccessiveEphemeridesOfASatelliteAgreeWithinFiveMetres) {
    const auto pairs = kel::test::successiveEphemerides({"brdc2800.15n#171"});
    std::map<std::string, int> counts;
    for (const auto& pair : pairs) {
        Xyz a;
        Xyz b;
        ASSERT_TRUE(orbitModelOf(*pair.first)(pair.first->data(), pair.middle, &a));
        ASSERT_TRUE(orbitModelOf(*pair.second)(pair.second->data(), pair.middle, &b));
        const double bxyz[3] = {b.x, b.y, b.z};
        EXPECT_LE(distance(a, bxyz), 5.0) << pair.first->id << " " << pair.second->id;
        ++counts[pair.first->type];
    }
    EXPECT_GT(counts["GPSEph"], 300);
    EXPECT_GT(counts["GALEph"], 30);
    EXPECT_GT(counts["GLOEph"], 100);
}

// The 80-s schedule against 1-s steps over p1462100.18g's records.
TEST_F(OrbitModels, GlonassIsWithinOneCentimetreOfOneSecondSteps) {
    const auto& table = orbitReference();
    ASSERT_GT(table.oneSecondGlo.size(), 1000u);
    double worst = 0.0;
    std::string worstAt;
    for (const ReferencePosition& ref : table.oneSecondGlo) {
        const ReferenceRecord* rec = table.find(ref.id);
        ASSERT_NE(rec, nullptr) << ref.id;
        Xyz p;
        ASSERT_TRUE(GLOOrbit_ephemerisPosition(rec->data(), ref.time, &p)) << ref.id << " at " << ref.time;
        const double d = distance(p, ref.xyz);
        EXPECT_LE(d, 0.01) << ref.id << " at " << ref.time;
        if (d > worst) {
            worst = d;
            worstAt = ref.id;
        }
    }
    std::printf("GLONASS 80-s against 1-s steps: worst %.2f mm (%s)\n", worst * 1000.0, worstAt.c_str());
}

TEST(OrbitKepler, CircularOrbitGivesTheMeanAnomaly) {
    for (const double m : {0.0, 0.5, -2.75, 3.1415926535898, 1234.5}) {
        double e = -1.0;
        OM_solveKepler(m, &e, 0.0);
        EXPECT_EQ(e, m);
    }
}

TEST(OrbitKepler, NewtonSolutionSatisfiesKeplersEquation) {
    for (const double ecc : {0.001, 0.02, 0.075, 0.3}) {
        for (const double m : {-3.0, -0.1, 0.7, 2.9}) {
            double e = 0.0;
            OM_solveKepler(m, &e, ecc);
            EXPECT_NEAR(e - ecc * std::sin(e), m, 1e-14) << ecc << " " << m;
        }
    }
}

TEST(OrbitGlonass, DerivativesAreTheStepTimesTheRates) {
    // On the x axis at 25,500 km with v = (0, 3.9, 0.1) km/s.
    const double state[9] = {25500.0, 0.0, 0.0, 0.0, 3.9, 0.1, 1e-9, -2e-9, 3e-9};
    double d[6];
    GLOOrbit_derivatives(2.0, state, d);
    const double r = 25500.0;
    const double j2 = 1.5 * 1082625.7e-9 * 398600.44 * 6378.136 * 6378.136;  // ICD A.3.1.2, km^5/s^2
    const double omega = 7.292115e-5;
    EXPECT_EQ(d[0], 0.0);
    EXPECT_DOUBLE_EQ(d[1], 7.8);
    EXPECT_DOUBLE_EQ(d[2], 0.2);
    EXPECT_NEAR(
        d[3],
        2.0 * (-398600.44 / (r * r) - j2 / (r * r * r * r) + 1e-9 + omega * omega * r + 2.0 * omega * 3.9),
        1e-14);
    EXPECT_NEAR(d[4], 2.0 * -2e-9, 1e-18);
    EXPECT_NEAR(d[5], 2.0 * 3e-9, 1e-18);
}

// The edge cases of the models, each a record of the reference table at a
// time: the position agrees with the reference (or the model fails where the
// reference does), the almanac week the reference resolves is the expected
// one, and a record given as farFrom lies far away at the same time.
TEST_F(OrbitModels, EdgeCases) {
    const double gpsWeek = 604800.0;
    const struct {
        const char* what;
        const char* id;
        double time;  // GPS s; with `fromReference` s from the record's toe, tb, t0 or toa
        bool fromReference;
        bool integrates;
        int fullWeek;         // almanac week resolved at the time; -1 none
        const char* farFrom;  // a record over 1,000 km away at the time; null none
    } cases[] = {
        {"8-bit week 200 in week 2200 is 2248", "typed:gps-alm-w200", 2200 * gpsWeek + 1000, false, true,
         2248, nullptr},
        {"8-bit week 24 in week 2200 is 2328 (upper bound included)", "typed:gps-alm-w24",
         2200 * gpsWeek + 1000, false, true, 2328, nullptr},
        {"Galileo 2-bit week 1 in week 1000 is 1001", "typed:gal-alm-w1", 1000 * gpsWeek + 1000, false, true,
         1001, nullptr},
        {"BeiDou week 200 in BeiDou week 1000 is 968", "typed:bds-alm-w200", 2356 * gpsWeek + 1000, false,
         true, 968, nullptr},
        {"GLONASS 1919 s: 23 steps of 80 s and one of 79 s", "p1462100.18g#1", 1919.0, true, true, -1,
         nullptr},
        {"GLONASS 1920 s: beyond the state vector", "p1462100.18g#1", 1920.0, true, false, -1, nullptr},
        {"GLONASS -1000 s: backwards in steps of -80 s", "p1462100.18g#1", -1000.0, true, true, -1, nullptr},
        {"SBAS almanac 1800 s after t0 extrapolates", "typed:geo-alm", 1800.0, true, true, -1, nullptr},
        {"SBAS almanac 1801 s after t0 gives the reference position", "typed:geo-alm", 1801.0, true, true, -1,
         nullptr},
        {"BeiDou GEO C01: -5 degree and Earth rotation", "typed:bds-geo", 3600.0, true, true, -1, nullptr},
        {"the same elements as MEO C11: no GEO rotation", "typed:bds-geo-as-meo", 3600.0, true, true, -1,
         "typed:bds-geo"},
    };
    const auto& table = orbitReference();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReferenceRecord* rec = table.find(c.id);
        ASSERT_NE(rec, nullptr) << c.id;
        const double t = c.fromReference ? kel::test::referenceTimeOf(*rec) + c.time : c.time;
        Xyz p;
        EXPECT_EQ(orbitModelOf(*rec)(rec->data(), t, &p), c.integrates);
        const auto ref =
            std::find_if(table.positions.begin(), table.positions.end(),
                         [&](const ReferencePosition& r) { return r.id == rec->id && r.time == t; });
        ASSERT_NE(ref, table.positions.end()) << "no reference at " << t;
        EXPECT_EQ(ref->available, c.integrates);
        if (c.integrates) {
            EXPECT_LE(distance(p, ref->xyz), 1e-4);
        }
        if (c.fullWeek >= 0) {
            const auto week = std::find_if(table.weeks.begin(), table.weeks.end(),
                                           [&](const auto& w) { return w.id == rec->id && w.time == t; });
            ASSERT_NE(week, table.weeks.end());
            EXPECT_EQ(week->week, c.fullWeek);
        }
        if (c.farFrom != nullptr) {
            const ReferenceRecord* other = table.find(c.farFrom);
            ASSERT_NE(other, nullptr);
            Xyz q;
            ASSERT_TRUE(orbitModelOf(*other)(other->data(), t, &q));
            const double qxyz[3] = {q.x, q.y, q.z};
            EXPECT_GT(distance(p, qxyz), 1.0e6);
        }
    }
}

// The reference time of an almanac from its week field, for the full week
// resolved as the edge cases above expect.
TEST(OrbitAlmanacWeeks, ReferenceTimeHelpersResolveTheNearestCongruentWeek) {
    const double week = 604800.0;
    const double toa = 61440.0;
    const struct {
        double (*referenceTime)(double, unsigned, double);
        unsigned low;
        int currentWeek;  // GPS week of the time
        double expected;  // GPS s, without toa
    } cases[] = {
        {OM_almanacReferenceTimeGPS, 200, 2200, 2248 * week},
        {OM_almanacReferenceTimeGPS, 24, 2200, 2328 * week},
        {OM_almanacReferenceTimeGPS, (2200 - 127) % 256, 2200, 2073 * week},  // lowest week of the window
        {OM_almanacReferenceTimeGAL, 1, 1000, 1001 * week},
        {OM_almanacReferenceTimeGAL, 3, 1000, 999 * week},
        {OM_almanacReferenceTimeBDS, 200, 2356, (968 + 1356) * week + 14.0},
    };
    for (const auto& c : cases) {
        for (const double intoWeek : {0.0, 1000.0, 604799.5}) {
            EXPECT_EQ(c.referenceTime(c.currentWeek * week + intoWeek, c.low, toa), c.expected + toa)
                << c.low << " in week " << c.currentWeek;
        }
    }
}

}  // namespace
