// Measurement filtering of the RTK filters on crafted sets: the scenario
// table of signal choices, C/N0, single-frequency satellites, too few
// satellites, satellite limits and sector masks; the satellite limit against
// hand-computed scores; the azimuth distance and the satellite counts.
#include "engine/filters/rtk/rtk2_meas_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/signals.h"
#include "tests/filters/rtk/rtk2_dd_fixtures.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr double kDeg = M_PI / 180.0;

struct SatSpec {
    std::uint8_t svid;
    std::vector<std::int32_t> types;
    float cn0 = 45.0f;           // first end of the first signal
    double elevationDeg = 45.0;  // first end
    double azimuthDeg = 0.0;
};

using Kept = std::set<std::pair<int, int>>;  // {svid, signal type}

class Rtk2MeasFilterTest : public RtkDdFixture {
protected:
    // The satellites in list order, signals in the order given.
    void build(RtkState& s, int filterIdx, const std::vector<SatSpec>& sats) {
        resetRegistry(s);
        startList(filterIdx);
        for (const SatSpec& spec : sats) {
            const std::uint8_t gfc = rtkStateConstellationOfSvid(spec.svid) == CONSTELLATION_GLONASS ? 9 : 0;
            const int b = addSatellite(spec.svid, gfc);
            bool first = true;
            for (std::int32_t t : spec.types) {
                FilterMeas& m = addSignal(s, b, t, {2e7, 0.0, 2e7}, {2e7, 0.0, 2e7});
                if (first) roverSig(m).cn0 = spec.cn0;
                first = false;
                PreProcGeometry& g = pf_->satFilterData[m.satFilterSlot].geometry[0].record[filterIdx];
                // 0.3 degrees above the whole degree, so the truncation to
                // whole degrees is not at the mercy of rounding.
                g.elevation = (spec.elevationDeg + 0.3) * kDeg;
                g.azimuth = (spec.azimuthDeg + 0.3) * kDeg;
            }
        }
        DA_countSignalUsage(&pf_->measEpoch[0], filterIdx, &pf_->filterData[filterIdx]);
    }
    Kept kept(int filterIdx) const {
        Kept out;
        for (const FilterMeas* m = pf_->filterData[filterIdx].measHead; m != nullptr; m = m->next)
            out.insert({m->svid, m->sigType});
        return out;
    }
};

std::vector<SatSpec> gpsDual(int first, int count) {
    std::vector<SatSpec> out;
    for (int k = 0; k < count; ++k)
        out.push_back({static_cast<std::uint8_t>(first + k), {SIGNAL_GPS_L1CA, SIGNAL_GPS_L2C}});
    return out;
}

Kept keptDual(int first, int count) {
    Kept out;
    for (int k = 0; k < count; ++k) {
        out.insert({first + k, SIGNAL_GPS_L1CA});
        out.insert({first + k, SIGNAL_GPS_L2C});
    }
    return out;
}

}  // namespace

TEST(Rtk2AzimuthDistance, Table) {
    struct Row {
        std::int32_t a, b, expected;
    };
    const Row rows[] = {{0, 0, 0},      {10, 350, 20},   {350, 10, 20}, {0, 180, 180}, {90, 270, 180},
                        {45, 300, 105}, {200, -120, 40}, {30, 390, 0},  {359, 0, 1},   {0, 359, 1}};
    for (const Row& r : rows) EXPECT_EQ(azimuthDistance(r.a, r.b), r.expected) << r.a << " " << r.b;
}

TEST(Rtk2CountSatellite, DualFirstSecondAndOtherConstellations) {
    Rtk2SatCounts c[kRtk2CountRecords] = {};
    FilterMeas l1{};
    l1.constellation = CONSTELLATION_GPS;
    l1.sigType = SIGNAL_GPS_L1CA;
    FilterMeas l2 = l1;
    l2.sigType = SIGNAL_GPS_L2C;
    FilterMeas l1b = l1;
    countSatellite(&l1, &l2, c);   // dual
    countSatellite(&l1, &l1b, c);  // same frequency: first only
    countSatellite(&l2, nullptr, c);
    FilterMeas e5 = l1;
    e5.constellation = CONSTELLATION_GALILEO;
    e5.sigType = SIGNAL_GALILEO_E5B;
    countSatellite(&e5, nullptr, c);
    FilterMeas sbas = l1;
    sbas.constellation = CONSTELLATION_SBAS;
    sbas.sigType = SIGNAL_SBAS_L1;
    countSatellite(&sbas, nullptr, c);
    EXPECT_EQ(c[kRtk2CountGps].nSats, 3);
    EXPECT_EQ(c[kRtk2CountGps].nDual, 1);
    EXPECT_EQ(c[kRtk2CountGps].nFirst, 1);
    EXPECT_EQ(c[kRtk2CountGps].nSecond, 1);
    EXPECT_EQ(c[kRtk2CountGal].nSecond, 1);
    EXPECT_EQ(c[kRtk2CountGal].nSats, 1);
    EXPECT_EQ(c[kRtk2CountGlo].nSats + c[kRtk2CountBds].nSats, 0);
}

// The Part's filtering cases as one scenario table.
TEST_F(Rtk2MeasFilterTest, ScenarioTable) {
    struct Row {
        const char* name;
        int filterIdx;
        std::vector<SatSpec> sats;
        std::uint16_t satLimit;
        bool sectorAnt0;  // a sector of antenna 0 masks elevations 0.6..0.7 rad at every azimuth
        bool sectorAnt1;  // the same sector on antenna 1
        Kept expected;
        std::int32_t result;
        std::int32_t gpsUsage;  // measUsage[0] on success
    };
    auto with = [](std::vector<SatSpec> a, const std::vector<SatSpec>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto plus = [](Kept a, const Kept& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const double masked = 0.65 / kDeg;  // degrees inside the sector
    const std::vector<Row> rows = {
        {"L2P and L2C keep L2C",
         3,
         {{1, {0, 2, 3}}, {2, {0, 2, 3}}, {3, {0, 2, 3}}, {4, {0, 2, 3}}},
         0,
         false,
         false,
         keptDual(1, 4),
         0,
         8},
        {"GLONASS L2P and L2 C/A keep L2 C/A", 3, with(gpsDual(1, 4), {{40, {8, 10, 11}}, {41, {8, 10, 11}}}),
         0, false, false, plus(keptDual(1, 4), {{40, 8}, {40, 11}, {41, 8}, {41, 11}}), 0, 8},
        {"Galileo E5a and E5b keep E5b", 3, with(gpsDual(1, 4), {{71, {17, 20, 21}}, {72, {17, 20, 21}}}), 0,
         false, false, plus(keptDual(1, 4), {{71, 17}, {71, 21}, {72, 17}, {72, 21}}), 0, 8},
        {"C/N0 34.999 drops the pair", 3, with(gpsDual(1, 4), {{5, {0, 3}, 34.999f}}), 0, false, false,
         keptDual(1, 4), 0, 8},
        {"C/N0 35.0 keeps it", 3, with(gpsDual(1, 4), {{5, {0, 3}, 35.0f}}), 0, false, false, keptDual(1, 5),
         0, 10},
        {"single-frequency GPS is dropped", 3, with(gpsDual(1, 4), {{5, {0}}}), 0, false, false,
         keptDual(1, 4), 0, 8},
        {"2 GPS, 1 GLONASS, 1 Galileo: too few",
         3,
         with(gpsDual(1, 2), {{40, {8, 11}}, {71, {17, 21}}}),
         0,
         false,
         false,
         {},
         1,
         0},
        // The satellites left after the limit are counted again on top of
        // the first count: 6 + 4 dual satellites.
        {"limit 2 becomes 4", 3, gpsDual(1, 6), 2, false, false, {}, 0, 20},
        {"limit 0 keeps all", 3, gpsDual(1, 6), 0, false, false, keptDual(1, 6), 0, 12},
        {"limit 80 keeps all", 3, gpsDual(1, 6), 80, false, false, keptDual(1, 6), 0, 12},
        {"antenna-0 sector masks MAIN DD", 3, with(gpsDual(1, 4), {{5, {0, 3}, 45.0f, masked}}), 0, true,
         false, keptDual(1, 4), 0, 8},
        {"antenna-0 sector masks AUX1 DD", 6, with(gpsDual(1, 4), {{5, {0, 3}, 45.0f, masked}}), 0, true,
         false, keptDual(1, 4), 0, 8},
        {"antenna-1 sector leaves MAIN DD", 3, with(gpsDual(1, 4), {{5, {0, 3}, 45.0f, masked}}), 0, false,
         true, keptDual(1, 5), 0, 10},
        {"antenna-1 sector masks AUX1 DD", 6, with(gpsDual(1, 4), {{5, {0, 3}, 45.0f, masked}}), 0, false,
         true, keptDual(1, 4), 0, 8},
    };
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RtkState& s = r.filterIdx == 3 ? light : g2;
        s.roverFilterIdx = r.filterIdx == 3 ? 2 : 5;
        s.baseFilterIdx = r.filterIdx == 3 ? 0 : 1;
        for (std::int32_t& u : s.measUsage) u = -1;
        build(s, r.filterIdx, r.sats);
        pf_->filterData[r.filterIdx].usage.satLimit = r.satLimit;
        config_.elevationMask = static_cast<float>(10.0 * kDeg);
        for (SectorMaskEntry& e : config_.sectorMask) e = SectorMaskEntry{};
        if (r.sectorAnt0) config_.sectorMask[0] = {1, 0, 0.0f, 0.0f, 0.6f, 0.7f, 1};
        if (r.sectorAnt1) config_.sectorMask[1] = {1, 1, 0.0f, 0.0f, 0.6f, 0.7f, 1};
        const PosFilterOutput output{};
        const std::int32_t result = filterMeasurements(s, *pf_, output, r.filterIdx, 1000.0, config_);
        EXPECT_EQ(result, r.result);
        const Kept got = kept(r.filterIdx);
        if (r.satLimit == 2) {
            std::set<int> sats;
            for (const auto& k : got) sats.insert(k.first);
            EXPECT_EQ(sats.size(), 4u);
            EXPECT_EQ(got.size(), 8u);
            EXPECT_EQ(pf_->filterData[r.filterIdx].usage.satLimit, 4);
        } else if (r.result == 0) {
            EXPECT_EQ(got, r.expected);
        }
        if (r.result == 0) {
            EXPECT_EQ(s.measUsage[0], r.gpsUsage);
            EXPECT_EQ(s.measUsage[1], -1);
        } else {
            EXPECT_EQ(s.measUsage[0], -1);
        }
        // Code stays used exactly on the first-frequency signals.
        for (const FilterMeas* m = pf_->filterData[r.filterIdx].measHead; m != nullptr; m = m->next)
            EXPECT_EQ(m->codeUsed, m->sigType == 0 || m->sigType == 8 || m->sigType == 17 ? 1 : 0);
        // The usage counters were recounted from what is left.
        std::set<int> sats;
        for (const auto& k : got) sats.insert(k.first);
        EXPECT_EQ(pf_->filterData[r.filterIdx].usage.nrSats, sats.size());
    }
}

// limitSatellites on 14 crafted satellites against hand-computed scores:
// score = base - |el - 30| + 90 + constellation bonus, +300/+200 for the
// highest / lowest fixed GPS satellite, +100 each for the two spread picks.
TEST_F(Rtk2MeasFilterTest, LimitSatellitesAgainstHandScores) {
    RtkState& s = state(kRtkModeLight);
    // svid, elevation, azimuth (degrees)
    const std::vector<SatSpec> sats = {
        {2, {0, 3}, 45.0f, 60.0, 10.0},     // reference of bands 0 and 1
        {5, {0, 3}, 45.0f, 75.0, 100.0},    // fixed on both: fix state 2
        {7, {0, 3}, 45.0f, 20.0, 200.0},    // fixed on L1: fix state 1
        {9, {0, 3}, 45.0f, 31.0, 300.0},    // unfixed
        {12, {0, 3}, 45.0f, 12.0, 50.0},    // unfixed, low
        {40, {8, 11}, 45.0f, 40.0, 130.0},  // GLONASS
        {41, {8, 11}, 45.0f, 25.0, 250.0},   {42, {8, 11}, 45.0f, 55.0, 20.0},
        {71, {17, 21}, 45.0f, 30.0, 132.0},  // Galileo
        {72, {17, 21}, 45.0f, 65.0, 330.0},  {73, {17, 21}, 45.0f, 15.0, 180.0},
        {161, {28, 29}, 45.0f, 50.0, 90.0},  // BeiDou
        {162, {28, 29}, 45.0f, 35.0, 270.0}, {163, {28, 29}, 45.0f, 80.0, 0.0},
    };
    s.roverFilterIdx = 2;
    s.baseFilterIdx = 0;
    build(s, 3, sats);
    s.refSat[0] = {2, SIGNAL_GPS_L1CA, 0};
    s.refSat[1] = {2, SIGNAL_GPS_L2C, 0};
    auto fix = [&](std::uint8_t svid, std::uint8_t sig) {
        const int k = rtkStateGetAmbIndex(s, CONSTELLATION_GPS, svid, sig) - s.startAmb2;
        ASSERT_GE(k, 0);
        s.ambFixedFlag[k] = 1;
    };
    fix(5, SIGNAL_GPS_L1CA);
    fix(5, SIGNAL_GPS_L2C);
    fix(7, SIGNAL_GPS_L1CA);
    // Hand scores (before the selection):
    //  2: 30000 - 30 + 90 + 5000 = 35060 (as highest fixed it counts
    //     60 + 10 = 70 < 75: no bonus).
    //  5: 20000 - 45 + 90 + 5000 = 25045, highest fixed (75) +300 = 25345.
    //  7: 10000 - 10 + 90 + 5000 = 15080, lowest fixed non-reference (20)
    //     +200 = 15280; its azimuth 200 anchors the spread: A+120 = 320,
    //     A-120 = 80.
    //  9: 0 - 1 + 90 + 5000 = 5089; 12: -18 + 90 + 5000 = 5072.
    //  40: -10 + 90 + 3000 = 3080; 41: -5 + 3090 = 3085; 42: -25 + 3090 = 3065.
    //  71: 0 + 90 + 4000 = 4090; 72: -35 + 4090 = 4055; 73: -15 + 4090 = 4075.
    //  161: -20 + 4090 = 4070; 162: -5 + 4090 = 4085; 163: -50 + 4090 = 4040.
    // Spread d1 = el + dist(az, 320) (+75 beyond GPS): 9: 31 + 20 = 51
    // (smallest); d2 = el + dist(az, 80): 12: 12 + 30 = 42 (smallest). Both +100.
    //  9: 5189, 12: 5172.
    // Limit 6: 2, 5, 7, 9, 12, then the best other: 71 (4090).
    pf_->filterData[3].usage.satLimit = 6;
    EXPECT_TRUE(limitSatellites(s, *pf_, 3));
    std::set<int> left;
    for (const FilterMeas* m = pf_->filterData[3].measHead; m != nullptr; m = m->next) left.insert(m->svid);
    EXPECT_EQ(left, (std::set<int>{2, 5, 7, 9, 12, 71}));
    // Limit 8 adds BeiDou 162 (4085) and Galileo 73 (4075).
    build(s, 3, sats);
    fix(5, SIGNAL_GPS_L1CA);
    fix(5, SIGNAL_GPS_L2C);
    fix(7, SIGNAL_GPS_L1CA);
    pf_->filterData[3].usage.satLimit = 8;
    s.refSat[0] = {2, SIGNAL_GPS_L1CA, 0};
    EXPECT_TRUE(limitSatellites(s, *pf_, 3));
    left.clear();
    for (const FilterMeas* m = pf_->filterData[3].measHead; m != nullptr; m = m->next) left.insert(m->svid);
    EXPECT_EQ(left, (std::set<int>{2, 5, 7, 9, 12, 71, 162, 73}));
    // Limit 14 keeps all.
    build(s, 3, sats);
    pf_->filterData[3].usage.satLimit = 14;
    EXPECT_FALSE(limitSatellites(s, *pf_, 3));
}

// A reference at a low elevation outranks every unfixed satellite.
TEST_F(Rtk2MeasFilterTest, ReferenceIsKeptBeforeUnfixedSatellites) {
    RtkState& s = state(kRtkModeLight);
    std::vector<SatSpec> sats = gpsDual(1, 6);
    sats[5].elevationDeg = 11.0;  // PRN 6, the reference, lowest of all
    build(s, 3, sats);
    s.refSat[0] = {6, SIGNAL_GPS_L1CA, 0};
    pf_->filterData[3].usage.satLimit = 4;
    EXPECT_TRUE(limitSatellites(s, *pf_, 3));
    bool refKept = false;
    for (const FilterMeas* m = pf_->filterData[3].measHead; m != nullptr; m = m->next)
        refKept |= m->svid == 6;
    EXPECT_TRUE(refKept);
}
