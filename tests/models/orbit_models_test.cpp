// Broadcast orbit models against tests/models/orbit_reference.py (the
// interface documents' formulas over the real RINEX navigation files and
// typed BeiDou, CNAV and almanac records), the GLONASS integration against
// 1-s steps, and the week, Kepler, integration-range, SBAS and BeiDou GEO
// edge cases.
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

// The full almanac week of each week rule, in the reference and in the
// engine's reference-time helpers; the positions follow (see above).
TEST_F(OrbitModels, AlmanacWeeksResolveToTheNearestCongruentWeek) {
    const struct {
        const char* id;
        double (*referenceTime)(double, unsigned, double);
        unsigned low;
        int currentWeek;
        int fullWeek;     // on the week count of the record
        double weekZero;  // GPS s of week 0 of that count
    } cases[] = {
        {"typed:gps-alm-w200", OM_almanacReferenceTimeGPS, 200, 2200, 2248, 0.0},
        {"typed:gps-alm-w24", OM_almanacReferenceTimeGPS, 24, 2200, 2328, 0.0},  // upper bound inclusive
        {"typed:gal-alm-w1", OM_almanacReferenceTimeGAL, 1, 1000, 1001, 0.0},
        {"typed:bds-alm-w200", OM_almanacReferenceTimeBDS, 200, 2356, 968, 1356 * 604800.0 + 14.0},
    };
    for (const auto& c : cases) {
        const double toa = 61440.0;
        for (const double intoWeek : {0.0, 1000.0, 604799.5}) {
            const double t = c.currentWeek * 604800.0 + intoWeek;
            EXPECT_EQ(c.referenceTime(t, c.low, toa), c.weekZero + c.fullWeek * 604800.0 + toa) << c.id;
        }
        int seen = 0;
        for (const auto& w : orbitReference().weeks) {
            if (w.id != c.id) continue;
            ++seen;
            EXPECT_EQ(w.week, c.fullWeek) << c.id;
        }
        EXPECT_GT(seen, 0) << c.id;
    }
    // The lowest week of the GPS window.
    EXPECT_EQ(OM_almanacReferenceTimeGPS(2200 * 604800.0, (2200 - 127) % 256, 0.0), 2073 * 604800.0);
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

// Integration range: 23 steps of 80 s and one of 79 s still integrate,
// 1,920 s does not; backwards in steps of -80 s. The reference table holds
// the positions and the failures.
TEST_F(OrbitModels, GlonassIntegratesUpTo1919SecondsEitherWay) {
    const ReferenceRecord* rec = orbitReference().find("p1462100.18g#1");
    ASSERT_NE(rec, nullptr);
    const auto eph = rec->as<SatNavGLOEph>();
    const double tb = eph.WNt_oe * 604800.0 + eph.t_oe;
    const struct {
        double dt;
        bool integrates;
    } cases[] = {{1919.0, true}, {1920.0, false}, {-1000.0, true}, {-1919.0, true}, {-1920.0, false}};
    for (const auto& c : cases) {
        Xyz p;
        EXPECT_EQ(GLOOrbit_ephemerisPosition(rec->data(), tb + c.dt, &p), c.integrates) << c.dt;
        bool inTable = false;
        for (const ReferencePosition& ref : orbitReference().positions) {
            if (ref.id != rec->id || ref.time != tb + c.dt) continue;
            inTable = true;
            EXPECT_EQ(ref.available, c.integrates) << c.dt;
            if (ref.available) {
                EXPECT_LE(distance(p, ref.xyz), 1e-4) << c.dt;
            }
        }
        EXPECT_TRUE(inTable) << c.dt;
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

// Up to 1,800 s after t0 the almanac extrapolates with its velocity, later
// it gives the reference position; before t0 it extrapolates.
TEST_F(OrbitModels, SbasAlmanacExtrapolatesFor1800Seconds) {
    const ReferenceRecord* rec = orbitReference().find("typed:geo-alm");
    ASSERT_NE(rec, nullptr);
    const auto alm = rec->as<SatNavGEOAlm>();
    const struct {
        double dt;
        double factor;  // velocity x factor added
    } cases[] = {{1800.0, 1800.0}, {1801.0, 0.0}, {86400.0, 0.0}, {-5000.0, -5000.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        Xyz p;
        ASSERT_TRUE(GEOOrbit_almanacPosition(rec->data(), alm.t_oa + c.dt, &p));
        EXPECT_EQ(p.x, alm.XG + alm.XGdot * c.factor) << c.dt;
        EXPECT_EQ(p.y, alm.YG + alm.YGdot * c.factor) << c.dt;
        EXPECT_EQ(p.z, alm.ZG + alm.ZGdot * c.factor) << c.dt;
    }
}

// The same elements as a geostationary (C01) and as a medium-orbit satellite
// (C11): each agrees with the reference, and the GEO rotation moves the
// position by thousands of kilometres.
TEST_F(OrbitModels, BeiDouGeoRotationAppliesToGeostationarySatellitesOnly) {
    const ReferenceRecord* geo = orbitReference().find("typed:bds-geo");
    const ReferenceRecord* meo = orbitReference().find("typed:bds-geo-as-meo");
    ASSERT_NE(geo, nullptr);
    ASSERT_NE(meo, nullptr);
    ASSERT_TRUE(Svid_isBeiDouGeo(geo->as<SatNavBDSEph>().PRN));
    ASSERT_FALSE(Svid_isBeiDouGeo(meo->as<SatNavBDSEph>().PRN));
    int compared = 0;
    for (const ReferencePosition& ref : orbitReference().positions) {
        if (ref.id != geo->id) continue;
        Xyz g;
        Xyz m;
        ASSERT_TRUE(CMPOrbit_ephemerisPosition(geo->data(), ref.time, &g));
        ASSERT_TRUE(CMPOrbit_ephemerisPosition(meo->data(), ref.time, &m));
        EXPECT_LE(distance(g, ref.xyz), 1e-4);
        const double gm[3] = {g.x, g.y, g.z};
        EXPECT_GT(distance(m, gm), 1.0e6) << ref.time;
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

}  // namespace
