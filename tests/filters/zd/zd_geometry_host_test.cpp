// Geometry preprocessing of a zero-difference filter through the epoch host:
// after the selection on simulated GPS epochs, with MAIN SA started at the
// true position through the a-priori record, the preprocessing of MAIN SA
// against the simulator's truth; masks, missing geometry, the SBAS
// long-term correction and the reuse within an epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/filters/zd/zd_geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr int kSa = kGenKfMainSa;
constexpr double kWeek = 604800.0;

class GeometryHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        sim_.week = 1865;
        sim_.firstTow = 259200.0 + 23.75 * 3600.0;
        sim_.interval = 1.0;
        sim_.count = 1;
        sim_.rover.present = true;
        sim_.rover.xyz[0] = -1882182.8402;
        sim_.rover.xyz[1] = -4464343.6597;
        sim_.rover.xyz[2] = 4136557.1040;
        const Xyz truth(sim_.rover.xyz[0], sim_.rover.xyz[1], sim_.rover.xyz[2]);
        Llh llh;
        GT_convertXyzToLlh(&truth, &llh);
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x80;
        };
        s.apriori = HostApriori{llh.x, llh.y, llh.z};
        s.simulation = sim_;
        host_ = std::make_unique<EpochHost>(s);
        ASSERT_TRUE(host_->ok());
        GnssSimulator simulator(sim_);
        rover_ = std::make_unique<MeasEpochRecord>();
        simulator.epoch(0, rover_.get(), nullptr, &truth_);
        HostEpochRecord record{};
        host_->selectEpoch(*rover_, nullptr, &record);
        time_ = sim_.week * kWeek + truth_.time;
        ASSERT_EQ(fd().solType, 3);
        sol().solType = fd().solType;
        sol().time = time_;
        config().elevationMask = 0.0f;
        config().activeElevationMask = 0.0f;
    }
    NavEngineContext& e() { return host_->engine(); }
    PosFilterState& state() { return e().posFilterState; }
    FilterData& fd() { return state().filterData[kSa]; }
    PosFilterSolution& sol() { return e().posFilterOutput.solution[kSa]; }
    PosFilterConfig& config() { return e().posFilterConfig; }
    std::int32_t run(GenKfGeometryRemovals* removals, std::int32_t mode = 0) {
        dims_[0] = dims_[1] = 1;
        return genKF_preprocessGeometryGNSSmeas(kSa, 0, &config(), mode, time_, false, true, &state(), &sol(),
                                                e().posFilterWork.normal, dims_, removals);
    }
    std::vector<int> svids() {
        std::vector<int> v;
        for (const FilterMeas* m = fd().measHead; m != nullptr; m = m->next) v.push_back(m->svid);
        return v;
    }
    const SatFilterGeometry& geometryOf(int svid) {
        for (const FilterMeas* m = fd().measHead; m != nullptr; m = m->next)
            if (m->svid == svid) return state().satFilterData[m->satFilterSlot].filterGeometry[kSa];
        static SatFilterGeometry none{};
        ADD_FAILURE() << "svid " << svid << " not in the set";
        return none;
    }
    const SimSatTruth* truthOf(int svid) {
        for (const SimSatTruth& t : truth_.rover.sats[0])
            if (t.svid == svid) return &t;
        return nullptr;
    }

    ScopedUserEnv env_;
    SimConfig sim_;
    std::unique_ptr<EpochHost> host_;
    std::unique_ptr<MeasEpochRecord> rover_;
    SimTruth truth_;
    double time_ = 0.0;
    std::int32_t dims_[2] = {1, 1};
};

TEST_F(GeometryHostTest, MainSaGeometryMatchesTheSimulator) {
    const std::vector<int> before = svids();
    ASSERT_GE(before.size(), 6u);
    GenKfGeometryRemovals removals{};
    EXPECT_EQ(run(&removals), 0);
    EXPECT_EQ(removals.validGeometry, 0);
    EXPECT_EQ(removals.invalidGeometry, 0);
    EXPECT_EQ(svids(), before);
    EXPECT_EQ(dims_[0], 3);
    for (int svid : before) {
        const SatFilterGeometry& g = geometryOf(svid);
        const SimSatTruth* t = truthOf(svid);
        ASSERT_NE(t, nullptr) << svid;
        // Range within 1 cm. The transmission time within the light-time
        // iteration's stop tolerance of 1e-6 s (full GPS seconds near 1.1e9
        // resolve only 2.4e-7 s).
        EXPECT_NEAR(g.range, t->range, 0.01) << svid;
        EXPECT_NEAR(g.txTime - sim_.week * kWeek, t->transmitTime, 1e-6) << svid;
        EXPECT_NEAR(g.elevation, t->elevation, 1e-8) << svid;
        EXPECT_NEAR(g.azimuth, t->azimuth, 1e-8) << svid;
        EXPECT_EQ(g.done, 1) << svid;
    }
    EXPECT_GT(sol().posDop.pdop2, 0.0f);
    EXPECT_EQ(sol().codeRedundancy, static_cast<std::int32_t>(before.size()) - 4);
}

TEST_F(GeometryHostTest, ElevationAndSectorMasksRemoveWithValidGeometry) {
    ASSERT_EQ(run(nullptr), 0);
    // The elevation mask between the two lowest satellites, and a sector
    // around the highest one's azimuth (heading 0 from a fresh estimate).
    std::vector<std::pair<double, int>> byElevation;
    for (int svid : svids()) byElevation.emplace_back(geometryOf(svid).elevation, svid);
    std::sort(byElevation.begin(), byElevation.end());
    ASSERT_GE(byElevation.size(), 7u);
    const int low = byElevation[0].second;
    const int high = byElevation.back().second;
    const double highAz = geometryOf(high).azimuth;
    config().elevationMask = static_cast<float>((byElevation[0].first + byElevation[1].first) / 2.0);
    SectorMaskEntry& m = config().sectorMask[0];
    m = SectorMaskEntry{1,    0, static_cast<float>(highAz - 0.01), static_cast<float>(highAz + 0.01), 0.0f,
                        1.6f, 0};
    config().heading = HeadingRecord{0.0, 0.0, 0.01, time_ - 1.0};
    time_ += 1e-3;  // a new epoch for the filter's geometry
    GenKfGeometryRemovals removals{};
    EXPECT_EQ(run(&removals), 0);
    EXPECT_EQ(removals.validGeometry, 2);
    EXPECT_EQ(removals.invalidGeometry, 0);
    const std::vector<int> left = svids();
    EXPECT_EQ(std::count(left.begin(), left.end(), low), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), high), 0);
    EXPECT_EQ(left.size() + 2, byElevation.size());
    EXPECT_EQ(fd().usage.nrSats, left.size());
    // Mode 1 skips the sector mask. SetUp makes a new host, so the entry is
    // copied out of the old one first.
    const SectorMaskEntry mask = m;
    SetUp();
    config().sectorMask[0] = mask;
    config().heading = HeadingRecord{0.0, 0.0, 0.01, time_ - 1.0};
    EXPECT_EQ(run(&removals, 1), 0);
    EXPECT_EQ(removals.validGeometry, 0);
}

TEST_F(GeometryHostTest, MissingGeometryCountsAsInvalid) {
    // Code is used on the first five satellites only; three of them lose
    // their ephemeris. Two codes are too few, and more removals had no
    // geometry than a valid one: status 2.
    const std::vector<int> all = svids();
    int n = 0;
    for (FilterMeas* m = fd().measHead; m != nullptr; m = m->next, ++n)
        if (n >= 5) m->codeUsed = 0;
    int broken = 0;
    for (FilterMeas* m = fd().measHead; m != nullptr && broken < 3; m = m->next, ++broken)
        state().measEpoch[0].sat[m->satBlock].ephSet[m->ephSlot].eph = nullptr;
    GenKfGeometryRemovals removals{};
    const std::int32_t status = run(&removals);
    EXPECT_EQ(removals.invalidGeometry, 3);
    EXPECT_EQ(removals.validGeometry, 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(svids().size(), all.size() - 3);
}

TEST_F(GeometryHostTest, SbasLongTermCorrectionOnlyForSbasFlagged) {
    ASSERT_EQ(run(nullptr), 0);
    std::map<int, SatFilterGeometry> plain;
    for (int svid : svids()) plain[svid] = geometryOf(svid);
    FilterMeas* a = fd().measHead;
    FilterMeas* b = a->next;
    a->sbasCorrected = 1;
    b->sbasCorrected = 0;
    for (FilterMeas* m : {a, b}) {
        SbasLongTermCorr& lt = state().measEpoch[0].sat[m->satBlock].sbasLongTerm[m->ephSlot];
        lt.evaluated = 1;
        lt.age = 1.0f;
        lt.position[0] = 10.0;
        lt.position[1] = -5.0;
        lt.position[2] = 2.0;
    }
    sol().solType = 4;
    time_ += 1e-3;
    run(nullptr);
    const SatFilterGeometry& ga = geometryOf(a->svid);
    const SatFilterGeometry& gb = geometryOf(b->svid);
    // 1 ms later the satellites moved by about 4 m: compare against that.
    const double dt = 1e-3;
    for (int k = 0; k < 3; ++k) {
        const double moved = plain[a->svid].satVel[k] * dt;
        EXPECT_NEAR(ga.satPos[k] - plain[a->svid].satPos[k] - moved, k == 0 ? 10.0 : (k == 1 ? -5.0 : 2.0),
                    0.01);
        EXPECT_NEAR(gb.satPos[k] - plain[b->svid].satPos[k] - plain[b->svid].satVel[k] * dt, 0.0, 0.01);
    }
}

TEST_F(GeometryHostTest, SecondCallInTheEpochReusesTheSatellite) {
    ASSERT_EQ(run(nullptr), 0);
    FilterMeas* a = fd().measHead;
    const SatFilterGeometry first = geometryOf(a->svid);
    // Without the ephemeris a new computation would fail: the second call
    // keeps the satellite with the same geometry.
    state().measEpoch[0].sat[a->satBlock].ephSet[a->ephSlot].eph = nullptr;
    state().measEpoch[0].sat[a->satBlock].clockCorr[a->ephSlot].bias = 123.0;
    GenKfGeometryRemovals removals{};
    EXPECT_EQ(run(&removals), 0);
    EXPECT_EQ(removals.invalidGeometry, 0);
    EXPECT_EQ(geometryOf(a->svid).range, first.range);
    EXPECT_EQ(geometryOf(a->svid).txTime, first.txTime);
    EXPECT_EQ(state().measEpoch[0].sat[a->satBlock].clockCorr[a->ephSlot].bias, 123.0);
}

}  // namespace
}  // namespace kel::test
