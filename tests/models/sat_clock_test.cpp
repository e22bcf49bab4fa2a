// Broadcast clocks and group delays against tests/models/orbit_reference.py
// (the interface documents' clock polynomials and group-delay relations over
// the real RINEX navigation files and typed records), the group-delay edge
// cases, the almanac week rules, and the filters' names of the clocks.
#include "engine/models/sat_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "engine/navdecode/glo_nav_records.h"
#include "tests/models/orbit_reference_table.h"

namespace {

using kel::test::orbitReference;
using kel::test::ReferenceRecord;

constexpr double kC = 299792458.0;
// Carrier frequencies (Hz): IS-GPS-200 3.3.1.1, Galileo OS SIS ICD 2.4.
constexpr double kF1 = 1575.42e6;
constexpr double kF2 = 1227.6e6;
constexpr double kE5a = 1176.45e6;
constexpr double kE5b = 1207.14e6;
constexpr double kE6 = 1278.75e6;

ClockModelFunction clockOf(const ReferenceRecord& rec) {
    const ClockModelPair& pair = clockModelTable[rec.constellation];
    return rec.source == 0 ? pair.almanac : pair.ephemeris;
}

struct ClockResult {
    double bias;
    double drift;
    double groupDelay;
};

ClockResult evaluate(const ReferenceRecord& rec, SignalType signal, double time) {
    ClockResult r{-1.0, -1.0, -1.0};
    clockOf(rec)(rec.data(), signal, time, &r.bias, &r.drift, &r.groupDelay);
    return r;
}

class SatClock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(orbitReference().error, ""); }
    static const ReferenceRecord& record(const std::string& id) {
        static const ReferenceRecord kNone;
        const ReferenceRecord* rec = orbitReference().find(id);
        EXPECT_NE(rec, nullptr) << id;
        return rec != nullptr ? *rec : kNone;
    }
};

TEST(SatClockTable, HoldsTheClocksAndTheFiltersNamesAtTheSamePositions) {
    const struct {
        Constellation constellation;
        ClockModelFunction almanac, ephemeris;            // the clocks
        ClockModelFunction almanacAlias, ephemerisAlias;  // the filters' names
    } rows[] = {
        {CONSTELLATION_GPS, GPSClock_almanac, GPSClock_ephemeris, ClockAlm_generic, ClockEph_GPS},
        {CONSTELLATION_GALILEO, GPSClock_almanac, GALClock_ephemeris, ClockAlm_generic, ClockEph_GAL},
        {CONSTELLATION_SBAS, GEOClock_almanac, GEOClock_ephemeris, ClockAlm_SBAS, ClockEph_SBAS},
        {CONSTELLATION_GLONASS, GLOClock_almanac, GLOClock_ephemeris, ClockAlm_GLO, ClockEph_GLO},
        {CONSTELLATION_BEIDOU, CMPClock_almanac, CMPClock_ephemeris, ClockAlm_BDS, ClockEph_BDS},
        {CONSTELLATION_QZSS, GPSClock_almanac, QZSClock_ephemeris, ClockAlm_generic, ClockEph_QZS},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(clockModelTable[r.constellation].almanac, r.almanac) << +r.constellation;
        EXPECT_EQ(clockModelTable[r.constellation].ephemeris, r.ephemeris) << +r.constellation;
        EXPECT_EQ(r.almanacAlias, clockModelTable[r.constellation].almanac) << +r.constellation;
        EXPECT_EQ(r.ephemerisAlias, clockModelTable[r.constellation].ephemeris) << +r.constellation;
    }
    for (const int end : {CONSTELLATION_NAVIC + 0, CONSTELLATION_NAVIC + 1}) {
        EXPECT_EQ(clockModelTable[end].almanac, nullptr);
        EXPECT_EQ(clockModelTable[end].ephemeris, nullptr);
    }
}

// Bias and drift of every record at every reference time: the GPS, QZSS,
// Galileo and BeiDou polynomials without the relativistic term,
// -tau_n + gamma_n (t - tb) for GLONASS, aGf0 + aGf1 (t - t0) for SBAS, and
// the almanac clocks.
TEST_F(SatClock, BiasAndDriftAgreeWithTheReference) {
    std::map<int, std::pair<double, double>> worst;  // by constellation x 2 + source
    std::set<int> entriesSeen;
    for (const auto& ref : orbitReference().clocks) {
        const ReferenceRecord& rec = record(ref.id);
        ASSERT_FALSE(rec.bytes.empty());
        const ClockResult r = evaluate(rec, SIGNAL_TYPE_NONE, ref.time);
        EXPECT_NEAR(r.bias, ref.bias, 1e-4) << ref.id << " at " << ref.time;
        EXPECT_NEAR(r.drift, ref.drift, 1e-7) << ref.id << " at " << ref.time;
        EXPECT_EQ(r.groupDelay, 0.0);
        const int entry = rec.constellation * 2 + rec.source;
        entriesSeen.insert(entry);
        auto& w = worst[entry];
        w.first = std::max(w.first, std::fabs(r.bias - ref.bias));
        w.second = std::max(w.second, std::fabs(r.drift - ref.drift));
    }
    EXPECT_EQ(entriesSeen.size(), 12u);
    for (const auto& [entry, w] : worst)
        std::printf("clockModelTable[%d].%s: worst bias %.3g m, drift %.3g m/s\n", entry / 2,
                    entry % 2 == 0 ? "almanac" : "ephemeris", w.first, w.second);
}

// Successive broadcast clocks of a satellite agree within a few metres at
// the middle of their reference times (real data; see the orbit test for
// the record left out).
TEST_F(SatClock, SuccessiveClocksOfASatelliteAgreeWithinFiveMetres) {
    const auto pairs = kel::test::successiveEphemerides({"brdc2800.15n#171"});
    ASSERT_GT(pairs.size(), 400u);
    for (const auto& pair : pairs) {
        const ClockResult a = evaluate(*pair.first, SIGNAL_TYPE_NONE, pair.middle);
        const ClockResult b = evaluate(*pair.second, SIGNAL_TYPE_NONE, pair.middle);
        EXPECT_NEAR(a.bias, b.bias, 5.0) << pair.first->id << " " << pair.second->id;
    }
}

// The group delay of every signal type of every record.
TEST_F(SatClock, GroupDelaysAgreeWithTheReference) {
    std::size_t nonZero = 0;
    for (const auto& ref : orbitReference().groupDelays) {
        const ReferenceRecord& rec = record(ref.id);
        ASSERT_FALSE(rec.bytes.empty());
        const double t = orbitReference().clocks.empty() ? 0.0 : orbitReference().clocks.front().time;
        const ClockResult r = evaluate(rec, static_cast<SignalType>(ref.signal), t);
        EXPECT_NEAR(r.groupDelay, ref.delay, 1e-4) << ref.id << " signal " << ref.signal;
        if (ref.delay != 0.0) ++nonZero;
    }
    EXPECT_GT(nonZero, 1000u);
}

// Rows of the group-delay table and its edge cases, from the records' fields.
TEST_F(SatClock, GroupDelayRowsAndEdgeCases) {
    const struct {
        const char* id;
        SignalType signal;
        double (*expected)(const ReferenceRecord&);
    } cases[] = {
        // LNAV: L1 TGD, L2 gamma TGD, nothing on L5.
        {"brdc2800.15n#1", 0, [](const ReferenceRecord& r) { return r.as<SatNavGPSEph>().T_gd * kC; }},
        {"brdc2800.15n#1", 3,
         [](const ReferenceRecord& r) { return r.as<SatNavGPSEph>().T_gd * (kF1 / kF2) * (kF1 / kF2) * kC; }},
        {"brdc2800.15n#1", 4, [](const ReferenceRecord&) { return 0.0; }},
        // CNAV: TGD - ISC where both are present.
        {"typed:gps-cnav", 0,
         [](const ReferenceRecord& r) {
             const auto e = r.as<SatNavGPSEph>();
             return (static_cast<double>(e.T_gd) - e.ISC_L1CA) * kC;
         }},
        {"typed:gps-cnav", 3,
         [](const ReferenceRecord& r) {
             const auto e = r.as<SatNavGPSEph>();
             return (static_cast<double>(e.T_gd) - e.ISC_L2C) * kC;
         }},
        {"typed:gps-cnav", 4,
         [](const ReferenceRecord& r) {
             const auto e = r.as<SatNavGPSEph>();
             return (static_cast<double>(e.T_gd) - e.ISC_L5Q5) * kC;
         }},
        {"typed:gps-cnav-no-isc", 0, [](const ReferenceRecord&) { return 0.0; }},
        {"typed:gps-cnav-no-isc", 1, [](const ReferenceRecord& r) { return r.as<SatNavGPSEph>().T_gd * kC; }},
        {"typed:gps-cnav-no-tgd", 0, [](const ReferenceRecord&) { return 0.0; }},
        {"typed:gps-cnav-no-tgd", 2, [](const ReferenceRecord&) { return 0.0; }},
        // Galileo I/NAV: BGD(E1,E5b) for E1, E5b and AltBOC.
        {"ceda2100.18e#1", 17, [](const ReferenceRecord& r) { return r.as<SatNavGALEph>().BGD_L1E5b * kC; }},
        {"ceda2100.18e#1", 22,
         [](const ReferenceRecord& r) {
             return r.as<SatNavGALEph>().BGD_L1E5b * (kF1 / kE5b) * (kF1 / kE5b) * kC;
         }},
        {"ceda2100.18e#1", 20, [](const ReferenceRecord&) { return 0.0; }},
        // Only BGD(E1,E5a): E5b gets nothing, AltBOC the E5a-scaled value.
        {"typed:gal-only-e5a", 21, [](const ReferenceRecord&) { return 0.0; }},
        {"typed:gal-only-e5a", 22,
         [](const ReferenceRecord& r) {
             return r.as<SatNavGALEph>().BGD_L1E5a * (kF1 / kE5a) * (kF1 / kE5a) * kC;
         }},
        {"typed:gal-only-e5a", 17,
         [](const ReferenceRecord& r) { return r.as<SatNavGALEph>().BGD_L1E5a * kC; }},
        // Only the E1-A/E6-A group delay.
        {"typed:gal-only-e1a-e6a", 16,
         [](const ReferenceRecord& r) { return r.as<SatNavGALEph>().BGD_L1AE6A * kC; }},
        {"typed:gal-only-e1a-e6a", 18,
         [](const ReferenceRecord& r) {
             return r.as<SatNavGALEph>().BGD_L1AE6A * (kF1 / kE6) * (kF1 / kE6) * kC;
         }},
        {"typed:gal-only-e1a-e6a", 17, [](const ReferenceRecord&) { return 0.0; }},
        // BeiDou: TGD1 on B1I, TGD2 on B2I, nothing on B3I.
        {"typed:bds-meo", 28, [](const ReferenceRecord& r) { return r.as<SatNavBDSEph>().T_GD1 * kC; }},
        {"typed:bds-meo", 29, [](const ReferenceRecord& r) { return r.as<SatNavBDSEph>().T_GD2 * kC; }},
        {"typed:bds-meo", 30, [](const ReferenceRecord&) { return 0.0; }},
        // QZSS L1 C/A and L2C.
        {"qzss_nav3.14n#1", 6, [](const ReferenceRecord& r) { return r.as<SatNavGPSLnavEph>().T_gd * kC; }},
        {"qzss_nav3.14n#1", 7,
         [](const ReferenceRecord& r) {
             return r.as<SatNavGPSLnavEph>().T_gd * (kF1 / kF2) * (kF1 / kF2) * kC;
         }},
        // GLONASS without delta tau_n.
        {"p1462100.18g#1", 8, [](const ReferenceRecord&) { return 0.0; }},
    };
    for (const auto& c : cases) {
        const ReferenceRecord& rec = record(c.id);
        ASSERT_FALSE(rec.bytes.empty());
        EXPECT_NEAR(evaluate(rec, c.signal, 0.0).groupDelay, c.expected(rec), 1e-4)
            << c.id << " signal " << +c.signal;
    }
}

TEST_F(SatClock, GalileoWithoutGroupDelaysGivesZeroOnEverySignal) {
    const ReferenceRecord& rec = record("typed:gal-no-bgd");
    ASSERT_FALSE(rec.bytes.empty());
    for (int s = 0; s <= SIGNAL_TYPE_NONE; ++s)
        EXPECT_EQ(evaluate(rec, static_cast<SignalType>(s), 0.0).groupDelay, 0.0) << s;
}

// For the same delta tau_n the L2 delay is (f1/f2)^2 = 81/49 times the L1 one.
TEST_F(SatClock, GlonassL2DelayIs81Over49TimesTheL1Delay) {
    const ReferenceRecord& rec = record("typed:glo-dtau");
    ASSERT_FALSE(rec.bytes.empty());
    const double l1 = evaluate(rec, 8, 0.0).groupDelay;
    ASSERT_NE(l1, 0.0);
    EXPECT_EQ(evaluate(rec, 9, 0.0).groupDelay, l1);
    EXPECT_DOUBLE_EQ(evaluate(rec, 10, 0.0).groupDelay / l1, 81.0 / 49.0);
    EXPECT_EQ(evaluate(rec, 11, 0.0).groupDelay, evaluate(rec, 10, 0.0).groupDelay);
    EXPECT_EQ(evaluate(rec, 12, 0.0).groupDelay, 0.0);  // L3: no delta tau
    // dtau / (gamma - 1), gamma = 81/49.
    EXPECT_NEAR(l1, rec.as<SatNavGLOEph>().dtau * kC / (81.0 / 49.0 - 1.0), 1e-9);
}

// Almanac clocks resolve the week of toa as the orbit models do: 8 bits
// for GPS and QZSS, 2 bits for a Galileo almanac read through the GPS
// layout, 8 bits of the BeiDou week.
TEST_F(SatClock, AlmanacClocksFollowTheWeekRules) {
    const struct {
        const char* id;
        int currentWeek;   // GPS week of the time
        double reference;  // GPS s of toa's week, without toa
    } cases[] = {
        {"typed:gps-alm-w200", 2200, 2248 * 604800.0},
        {"typed:gps-alm-w24", 2200, 2328 * 604800.0},
        {"typed:gal-alm-w1", 1000, 1001 * 604800.0},
        {"typed:gal-alm", 2012, 2012 * 604800.0},
        {"typed:bds-alm-w200", 2356, (968 + 1356) * 604800.0 + 14.0},
        {"typed:qzs-alm", 1792, 1792 * 604800.0},
    };
    for (const auto& c : cases) {
        const ReferenceRecord& rec = record(c.id);
        ASSERT_FALSE(rec.bytes.empty());
        const double toa = rec.values.at("t_oa");
        const double af0 = rec.values.at("a_f0");
        const double af1 = rec.values.at("a_f1");
        for (const double intoWeek : {5.0, 302400.5, 604799.0}) {
            const double t = c.currentWeek * 604800.0 + intoWeek;
            const ClockResult r = evaluate(rec, 0, t);
            EXPECT_NEAR(r.bias, (af0 + af1 * (t - (c.reference + toa))) * kC, 1e-4) << c.id << " " << t;
            EXPECT_NEAR(r.drift, af1 * kC, 1e-7) << c.id;
            EXPECT_EQ(r.groupDelay, 0.0);
        }
    }
}

// tau_n(A) of a GLONASS almanac, carried in a_f0 of the GPS layout, is
// GLONASS time minus satellite time: the clock bias is -tau c.
TEST(SatClockGlonass, AlmanacClockIsMinusTau) {
    SatNavGLOAlm glo{};
    SatNav_GLOInitAlm(&glo);
    glo.TOW = 345600000;
    glo.WNc = 2012;
    glo.SVID = 45;
    glo.freqNr = 8;
    glo.tau = -6.0558319091796875e-05f;
    glo.N = 100;
    SatNavGPSAlm alm{};
    SatNav_GLOAlmToGPSAlm(&glo, &alm);
    double bias = 0;
    double drift = -1;
    double delay = -1;
    clockModelTable[CONSTELLATION_GLONASS].almanac(&alm, 8, 2012 * 604800.0 + 1000.0, &bias, &drift, &delay);
    EXPECT_DOUBLE_EQ(bias, 6.0558319091796875e-05 * kC);
    EXPECT_EQ(drift, 0.0);
    EXPECT_EQ(delay, 0.0);
}

}  // namespace
