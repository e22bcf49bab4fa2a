// The zero-difference driver through the epoch host on simulated epochs:
// SOLTYPE 0 to 3 and 7 from a start 10 km off, compared with the simulator's
// truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/generic_filter_helpers.h"
#include "engine/filters/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// Earth-centred, earth-fixed metres, about 6370 km from the Earth's centre. The simulated truth,
// the offset start position and the configured static position all derive from it, so changing it
// moves them together.
constexpr double kRover[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Geodetic position east of a point by a distance (m).
HostApriori eastOf(const double xyz[3], double metres) {
    const Xyz x(xyz[0], xyz[1], xyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&x, &llh);
    double perLon = 0.0, perLat = 0.0;
    GT_computeMetersPerRadian(&llh, &perLon, &perLat);
    // Only the longitude changes: metres divided by metres per radian give the angle. Here 10000 m
    // over roughly 4.84e6 m per radian is about 0.0021 rad, while latitude and height stay those
    // of the input point.
    return {llh.x, llh.y + metres / perLon, llh.z};
}

// Each test starts from this simulator setup, changes sim_ as needed, and hands a copy of it to a
// scenario. The engine settings are not applied here but carried in the scenario as a function.
class ZdDriverHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        sim_.week = 1865;
        // 262800 s is three full days plus one hour into the GPS week.
        sim_.firstTow = 262800.0;
        sim_.interval = 1.0;
        sim_.count = 30;
        sim_.ionosphere = true;
        sim_.troposphere = true;
        sim_.rover.present = true;
        std::copy(kRover, kRover + 3, sim_.rover.xyz);
        sim_.rover.clockBias = 3000.0;
        sim_.rover.clockDrift = 0.5;
    }
    // Copies sim_ as it stands at the call. A test that changes sim_ afterwards must assign
    // s.simulation again, or the host runs with the older setup.
    HostScenario standalone() const {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x80;  // StandAlone
            tmZenithModel = 2;      // MOPS, as the simulator
            tmMappingModel = 2;
            rlMode = 1;
        };
        s.apriori = eastOf(kRover, 10000.0);
        s.simulation = sim_;
        return s;
    }
    ScopedUserEnv env_;
    SimConfig sim_;
};

// Runs the same scenario at rest and at 10 m/s. The start lies 10 km off, so the filters have to
// leave it before any position can pass the 1 m limit.
TEST_F(ZdDriverHostTest, StandaloneStaticAndMovingWithinAMetre) {
    for (const double speed : {0.0, 10.0}) {
        SCOPED_TRACE(speed);
        // Index 0 is the east component. It is set before standalone() is called below, because
        // that call takes the copy of sim_.
        sim_.rover.velocityEnu[0] = speed;
        std::vector<SimTruth> truths;
        const std::vector<HostEpochRecord> records = runScenario(standalone(), &truths);
        ASSERT_EQ(records.size(), truths.size());
        // Indexed by filter number and declared inside the speed loop, so each run counts from
        // zero.
        int ok[kPosFilterFilterCount] = {};
        for (std::size_t k = 0; k < records.size(); ++k) {
            for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
                const HostFilterRecord& r = records[k].filter[f];
                ASSERT_EQ(r.solType, 3) << k;
                // Epochs without a solution are passed over here, and the counts after the loop
                // limit how many there may be: at most 5 of the 30 for each filter.
                if (r.status != 0) continue;
                ++ok[f];
                EXPECT_LT(distance(r.xyz, truths[k].rover.position[0]), 1.0)
                    << "epoch " << k << " filter " << f;
            }
        }
        EXPECT_GE(ok[kGenKfMainSa], 25);
        EXPECT_GE(ok[kGenKfMainZd], 25);
    }
}

// One run through the host with per-epoch hooks on the base record before
// the selection and on the engine between the selection and the filters.
struct HostRun {
    // Index k means the same epoch in all three vectors. They are all empty when the host failed
    // to start, which the callers catch by asserting the expected number of records.
    std::vector<HostEpochRecord> records;
    std::vector<SimTruth> truths;
    std::vector<std::int32_t> selectionStatus0;
};

// Drives the host epoch by epoch in a fixed order: simulate, baseHook, selection, beforeFilters,
// filters, after. An empty function skips its hook. The scenario must carry a simulation, since it
// is dereferenced here.
HostRun runWithHooks(const HostScenario& scenario, const std::function<void(int, BaseStation*)>& baseHook,
                     const std::function<void(int, EpochHost&)>& beforeFilters,
                     const std::function<void(int, EpochHost&, BaseStation*)>& after) {
    HostRun run;
    EpochHost host(scenario);
    if (!host.ok()) return run;
    const SimConfig& config = *scenario.simulation;
    GnssSimulator sim(config);
    auto rover = std::make_unique<MeasEpochRecord>();
    run.records.resize(static_cast<std::size_t>(config.count));
    for (int k = 0; k < config.count; ++k) {
        SimTruth truth;
        sim.epoch(k, rover.get(), nullptr, &truth);
        // The simulator writes the base record into the engine's own correction context, so a hook
        // that edits it edits what the engine reads. Without a configured base the pointer is
        // null, and hooks that dereference it need a scenario with a base.
        BaseStation* base = config.base.present ? sim.writeBaseStation(k, &host.engine().diffCorrContext,
                                                                       false, 0.0, &truth.base)
                                                : nullptr;
        if (baseHook) baseHook(k, base);
        HostEpochRecord& r = run.records[static_cast<std::size_t>(k)];
        host.selectEpoch(*rover, base, &r);
        // Taken between selection and filters, because computeEpoch is given the same record.
        run.selectionStatus0.push_back(r.status[0]);
        if (beforeFilters) beforeFilters(k, host);
        host.computeEpoch(&r);
        if (after) after(k, host, base);
        // Moved last, when nothing in this iteration needs the truth any more.
        run.truths.push_back(std::move(truth));
    }
    return run;
}

// SOLTYPE 2: the configured position is the output; the clock is solved.
TEST_F(ZdDriverHostTest, StaticReferencePositionKeepsTheConfiguredPosition) {
    HostScenario s = standalone();
    s.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 1;    // static
        pmRefPos = 6;  // Cartesian row 1
        // The coordinates are stored as integers of 0.1 mm: -1882182.8402 m becomes -18821828402.
        // Rounding matters because the product may land just beside the whole number, and
        // truncation would then lose a unit.
        spcX[0] = std::llround(kRover[0] * 1e4);
        spcY[0] = std::llround(kRover[1] * 1e4);
        spcZ[0] = std::llround(kRover[2] * 1e4);
        tmZenithModel = 2;
        tmMappingModel = 2;
        rlMode = 1;
    };
    sim_.count = 10;
    // The shorter run takes effect only through this second assignment, as standalone() copied
    // sim_ while its count was still 30.
    s.simulation = sim_;
    const HostRun run = runWithHooks(s, nullptr, nullptr, nullptr);
    ASSERT_EQ(run.records.size(), 10u);
    int ok = 0;
    for (std::size_t k = 0; k < run.records.size(); ++k)
        for (const HostFilterRecord& f : run.records[k].filter) {
            // Counts filter records, not epochs, so one epoch can add more than one when several
            // filters report this solution type.
            if (f.solType != 2 || f.status != 0) continue;
            ++ok;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(f.xyz[i], std::llround(kRover[i] * 1e4) * 1e-4, 1e-3) << k;
            EXPECT_NEAR(f.clockBias, run.truths[k].rover.clockBias, 1.0) << k;
        }
    EXPECT_GE(ok, 9);
}

// SOLTYPE 7: AUX1 ZD on the second antenna.
TEST_F(ZdDriverHostTest, SecondAntennaWithinAMetre) {
    HostScenario s = standalone();
    s.settings = [] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x80;
        gaSource = 2;  // MultiAntenna attitude
        tmZenithModel = 2;
        tmMappingModel = 2;
        rlMode = 1;
    };
    sim_.count = 10;
    sim_.rover.secondAntenna = true;
    // The antennas are sqrt(1.5² + 0.5²) = 1.58 m apart. A solution sitting on the first antenna
    // would therefore miss the second by more than the 1 m limit.
    sim_.rover.antennaOffsetEnu[0] = 1.5;
    sim_.rover.antennaOffsetEnu[1] = 0.5;
    s.simulation = sim_;
    const HostRun run = runWithHooks(s, nullptr, nullptr, nullptr);
    ASSERT_EQ(run.records.size(), 10u);
    int ok = 0;
    for (std::size_t k = 0; k < run.records.size(); ++k) {
        const HostFilterRecord& f = run.records[k].filter[kGenKfAux1Zd];
        ASSERT_EQ(f.solType, 7) << k;
        if (f.status != 0) continue;
        ++ok;
        EXPECT_LT(distance(f.xyz, run.truths[k].rover.position[1]), 1.0) << k;
        EXPECT_GT(distance(f.xyz, run.truths[k].rover.position[0]), 1.0) << k;  // not the first antenna
    }
    EXPECT_GE(ok, 9);
}

// Both base tests use this; they differ in the moving-base setting. The flag is captured by value
// because the settings function outlives this call's arguments.
HostScenario baseScenario(const SimConfig& sim, bool moving) {
    HostScenario s;
    s.settings = [moving] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = 0x88;  // StandAlone, RTKFloat
        dcaRTKCorr = 10;
        if (moving) dcuMovingBase = 1;
        tmZenithModel = 2;
        tmMappingModel = 2;
        rlMode = 1;
    };
    s.apriori = eastOf(kRover, 10000.0);
    s.simulation = sim;
    return s;
}

// SOLTYPE 0: BASE ZD at the known base position. The selection reads the
// previous epoch's active base, so its status is 9 at the first epoch; the
// PRC set is that of the base epoch: -(troposphere + ionosphere + TGD) of
// each used GPS satellite, as the simulator made them.
TEST_F(ZdDriverHostTest, BaseAtAKnownPositionAndItsPrcSet) {
    sim_.count = 8;
    // The base inherits the rover's whole setup, including its presence flag, and is then shifted
    // 2 km along the X axis. Its clock bias of -700 differs from the rover's 3000, so a mix-up of
    // the two receivers would show in the clock check.
    sim_.base = sim_.rover;
    sim_.base.xyz[0] += 2000.0;
    sim_.base.stationId = 12;
    sim_.base.clockBias = -700.0;
    const HostScenario s = baseScenario(sim_, false);
    std::vector<BasePrcSet> prc;
    // Output is enabled before every selection, and the set is copied after the filters have run.
    // The copy keeps each epoch's set once the next epoch writes the base again, and prc[k]
    // belongs to records[k].
    const HostRun run = runWithHooks(
        s, [](int, BaseStation* base) { base->prcSet.outputEnabled = 1; }, nullptr,
        [&prc](int, EpochHost&, BaseStation* base) { prc.push_back(base->prcSet); });
    ASSERT_EQ(run.records.size(), 8u);
    EXPECT_EQ(run.selectionStatus0[0], 9);
    for (std::size_t k = 1; k < run.records.size(); ++k) {
        SCOPED_TRACE(k);
        const HostFilterRecord& f = run.records[k].filter[kGenKfBaseZd];
        ASSERT_EQ(f.solType, 0);
        EXPECT_EQ(f.status, 0);
        const SimTruth& t = run.truths[k];
        EXPECT_LT(distance(f.xyz, t.base.position[0]), 1e-3);
        EXPECT_NEAR(f.clockBias, t.base.clockBias, 0.05);
        const BasePrcSet& set = prc[k];
        EXPECT_EQ(set.valid, 1);
        // The set holds seconds since the start of GPS time and the truth seconds of week; week
        // 1865 contributes 1127952000 s.
        EXPECT_EQ(set.time, sim_.week * 604800.0 + t.time);
        int entries = 0;
        for (const SimSatTruth& sat : t.base.sats[0]) {
            // Entries sit at SVID minus one, so satellite 12 is at index 11, and SVID 0 marks an
            // unused entry.
            const BasePrcEntry& e = set.gps[sat.svid - 1];
            if (e.svid == 0) continue;
            ++entries;
            EXPECT_EQ(e.svid, sat.svid);
            EXPECT_EQ(e.sigType, 0);
            // With 5 m troposphere, 4 m ionosphere and a TGD of -2 m, the expected correction is
            // -7 m.
            EXPECT_NEAR(e.prc, -(sat.troposphere + sat.ionosphereL1 + sat.tgd), 0.05) << int(sat.svid);
        }
        // Closes the gap left by skipping unused entries: every satellite in the truth must have
        // one.
        EXPECT_EQ(entries, static_cast<int>(t.base.sats[0].size()));
    }
}

// SOLTYPE 1: a moving base whose record lies 100 m off solves its own
// position.
TEST_F(ZdDriverHostTest, MovingBaseSolvesItsPosition) {
    sim_.count = 10;
    sim_.base = sim_.rover;
    sim_.base.xyz[0] += 2000.0;
    sim_.base.stationId = 12;
    const HostScenario s = baseScenario(sim_, true);
    // The truth keeps the unshifted position, so a filter that merely repeated the record would be
    // 100 m off. The cache flag is cleared along with the move, so that a position cached before
    // it does not stand.
    const HostRun run = runWithHooks(
        s, [](int, BaseStation* base) { base->reference.l1.phaseCentre.x += 100.0, base->l1CacheValid = 0; },
        nullptr, nullptr);
    ASSERT_EQ(run.records.size(), 10u);
    int ok = 0;
    for (std::size_t k = 0; k < run.records.size(); ++k) {
        const HostFilterRecord& f = run.records[k].filter[kGenKfBaseZd];
        if (f.solType != 1 || f.status != 0) continue;
        ++ok;
        EXPECT_LT(distance(f.xyz, run.truths[k].base.position[0]), 1.0) << k;
    }
    // The selection starts BASE ZD once the moving-base rings hold history.
    EXPECT_GE(ok, 5);
}

// A cold start (no a-priori position) far from latitude 0, longitude 0.
TEST_F(ZdDriverHostTest, ColdStart) {
    HostScenario s = standalone();
    // Without this the scenario would still start 10 km from the rover.
    s.apriori.reset();
    sim_.count = 300;
    s.simulation = sim_;
    const HostRun run = runWithHooks(s, nullptr, nullptr, nullptr);
    ASSERT_EQ(run.records.size(), 300u);
    const double origin[3] = {6378137.0, 0.0, 0.0};
    // Confirms the premise: the rover is about 10260 km from the equatorial point, so a solution
    // within 1 m cannot be a leftover of a start there.
    ASSERT_GT(distance(kRover, origin), 5.0e6);
    int first = -1;
    for (std::size_t k = 0; k < run.records.size(); ++k)
        for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
            const HostFilterRecord& r = run.records[k].filter[f];
            EXPECT_GE(r.status, 0) << k;
            EXPECT_LE(r.status, 7) << k;
            if (r.status != 0) continue;
            // Keeps the earliest epoch at which either filter reported status 0; -1 remains if
            // there was none.
            if (first < 0) first = static_cast<int>(k);
            EXPECT_LT(distance(r.xyz, run.truths[k].rover.position[0]), 1.0) << k << " " << f;
        }
    std::printf("cold start: first status-0 epoch %d of 300\n", first);
}

}  // namespace
}  // namespace kel::test
