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
#include "engine/filters/zd/zd_covariance_store.h"
#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

class ZdDriverHostTest : public ::testing::Test {
protected:
    void SetUp() override { sim_ = zdScenarioSimulation(30); }
    HostScenario standalone() const { return zdStandaloneScenario(sim_); }
    ScopedUserEnv env_;
    SimConfig sim_;
};

TEST_F(ZdDriverHostTest, StandaloneStaticAndMovingWithinAMetre) {
    for (const double speed : {0.0, 10.0}) {
        SCOPED_TRACE(speed);
        sim_.rover.velocityEnu[0] = speed;
        std::vector<SimTruth> truths;
        const std::vector<HostEpochRecord> records = runScenario(standalone(), &truths);
        ASSERT_EQ(records.size(), truths.size());
        int ok[kPosFilterFilterCount] = {};
        for (std::size_t k = 0; k < records.size(); ++k) {
            for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
                const HostFilterRecord& r = records[k].filter[f];
                ASSERT_EQ(r.solType, 3) << k;
                if (r.status != 0) continue;
                ++ok[f];
                EXPECT_LT(distance3(r.xyz, truths[k].rover.position[0]), 1.0)
                    << "epoch " << k << " filter " << f;
            }
        }
        EXPECT_GE(ok[kGenKfMainSa], 25);
        EXPECT_GE(ok[kGenKfMainZd], 25);
    }
}

// Per-epoch hooks of a run: on the rover record and the base record before
// the selection, on the engine between the selection and the filters, and
// after the filters.
struct Hooks {
    std::function<void(int, MeasEpochRecord&)> rover;
    std::function<void(int, BaseStation*)> base;
    std::function<void(int, EpochHost&)> beforeFilters;
    std::function<void(int, EpochHost&, BaseStation*)> after;
};

struct HostRun {
    std::vector<HostEpochRecord> records;
    std::vector<SimTruth> truths;
    std::vector<std::int32_t> selectionStatus0;
};

HostRun runWithHooks(const HostScenario& scenario, const Hooks& hooks) {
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
        if (hooks.rover) hooks.rover(k, *rover);
        BaseStation* base = config.base.present ? sim.writeBaseStation(k, &host.engine().diffCorrContext,
                                                                       false, 0.0, &truth.base)
                                                : nullptr;
        if (hooks.base) hooks.base(k, base);
        HostEpochRecord& r = run.records[static_cast<std::size_t>(k)];
        host.selectEpoch(*rover, base, &r);
        run.selectionStatus0.push_back(r.status[0]);
        if (hooks.beforeFilters) hooks.beforeFilters(k, host);
        host.computeEpoch(&r);
        if (hooks.after) hooks.after(k, host, base);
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
        spcX[0] = std::llround(kZdRover[0] * 1e4);
        spcY[0] = std::llround(kZdRover[1] * 1e4);
        spcZ[0] = std::llround(kZdRover[2] * 1e4);
        tmZenithModel = 2;
        tmMappingModel = 2;
        rlMode = 1;
    };
    sim_.count = 10;
    s.simulation = sim_;
    const HostRun run = runWithHooks(s, {});
    ASSERT_EQ(run.records.size(), 10u);
    int ok = 0;
    for (std::size_t k = 0; k < run.records.size(); ++k)
        for (const HostFilterRecord& f : run.records[k].filter) {
            if (f.solType != 2 || f.status != 0) continue;
            ++ok;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(f.xyz[i], std::llround(kZdRover[i] * 1e4) * 1e-4, 1e-3) << k;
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
    sim_.rover.antennaOffsetEnu[0] = 1.5;
    sim_.rover.antennaOffsetEnu[1] = 0.5;
    s.simulation = sim_;
    const HostRun run = runWithHooks(s, {});
    ASSERT_EQ(run.records.size(), 10u);
    int ok = 0;
    for (std::size_t k = 0; k < run.records.size(); ++k) {
        const HostFilterRecord& f = run.records[k].filter[kGenKfAux1Zd];
        ASSERT_EQ(f.solType, 7) << k;
        if (f.status != 0) continue;
        ++ok;
        EXPECT_LT(distance3(f.xyz, run.truths[k].rover.position[1]), 1.0) << k;
        EXPECT_GT(distance3(f.xyz, run.truths[k].rover.position[0]), 1.0) << k;  // not the first antenna
    }
    EXPECT_GE(ok, 9);
}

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
    s.apriori = eastOf(kZdRover, 10000.0);
    s.simulation = sim;
    return s;
}

// SOLTYPE 0: BASE ZD at the known base position. The selection reads the
// previous epoch's active base, so its status is 9 at the first epoch; the
// PRC set is that of the base epoch: -(troposphere + ionosphere + TGD) of
// each used GPS satellite, as the simulator made them.
TEST_F(ZdDriverHostTest, BaseAtAKnownPositionAndItsPrcSet) {
    sim_.count = 8;
    sim_.base = sim_.rover;
    sim_.base.xyz[0] += 2000.0;
    sim_.base.stationId = 12;
    sim_.base.clockBias = -700.0;
    const HostScenario s = baseScenario(sim_, false);
    std::vector<BasePrcSet> prc;
    Hooks hooks;
    hooks.base = [](int, BaseStation* base) { base->prcSet.outputEnabled = 1; };
    hooks.after = [&prc](int, EpochHost&, BaseStation* base) { prc.push_back(base->prcSet); };
    const HostRun run = runWithHooks(s, hooks);
    ASSERT_EQ(run.records.size(), 8u);
    EXPECT_EQ(run.selectionStatus0[0], 9);
    for (std::size_t k = 1; k < run.records.size(); ++k) {
        SCOPED_TRACE(k);
        const HostFilterRecord& f = run.records[k].filter[kGenKfBaseZd];
        ASSERT_EQ(f.solType, 0);
        EXPECT_EQ(f.status, 0);
        const SimTruth& t = run.truths[k];
        EXPECT_LT(distance3(f.xyz, t.base.position[0]), 1e-3);
        EXPECT_NEAR(f.clockBias, t.base.clockBias, 0.05);
        const BasePrcSet& set = prc[k];
        EXPECT_EQ(set.valid, 1);
        EXPECT_EQ(set.time, sim_.week * 604800.0 + t.time);
        int entries = 0;
        for (const SimSatTruth& sat : t.base.sats[0]) {
            const BasePrcEntry& e = set.gps[sat.svid - 1];
            if (e.svid == 0) continue;
            ++entries;
            EXPECT_EQ(e.svid, sat.svid);
            EXPECT_EQ(e.sigType, 0);
            EXPECT_NEAR(e.prc, -(sat.troposphere + sat.ionosphereL1 + sat.tgd), 0.05) << int(sat.svid);
        }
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
    Hooks hooks;
    hooks.base = [](int, BaseStation* base) {
        base->reference.l1.phaseCentre.x += 100.0;
        base->l1CacheValid = 0;
    };
    const HostRun run = runWithHooks(s, hooks);
    ASSERT_EQ(run.records.size(), 10u);
    int ok = 0;
    for (std::size_t k = 0; k < run.records.size(); ++k) {
        const HostFilterRecord& f = run.records[k].filter[kGenKfBaseZd];
        if (f.solType != 1 || f.status != 0) continue;
        ++ok;
        EXPECT_LT(distance3(f.xyz, run.truths[k].base.position[0]), 1.0) << k;
    }
    // The selection starts BASE ZD once the moving-base rings hold history.
    EXPECT_GE(ok, 5);
}

// A cold start (no a-priori position) far from latitude 0, longitude 0.
TEST_F(ZdDriverHostTest, ColdStart) {
    HostScenario s = standalone();
    s.apriori.reset();
    sim_.count = 300;
    s.simulation = sim_;
    const HostRun run = runWithHooks(s, {});
    ASSERT_EQ(run.records.size(), 300u);
    const double origin[3] = {6378137.0, 0.0, 0.0};
    ASSERT_GT(distance3(kZdRover, origin), 5.0e6);
    int first = -1;
    for (std::size_t k = 0; k < run.records.size(); ++k)
        for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
            const HostFilterRecord& r = run.records[k].filter[f];
            EXPECT_GE(r.status, 0) << k;
            EXPECT_LE(r.status, 7) << k;
            if (r.status != 0) continue;
            if (first < 0) first = static_cast<int>(k);
            EXPECT_LT(distance3(r.xyz, run.truths[k].rover.position[0]), 1.0) << k << " " << f;
        }
    std::printf("cold start: first status-0 epoch %d of 300\n", first);
}

// The driver's edge cases through the host, on MAIN SA (SOLTYPE 3) unless a
// row says otherwise.
struct EdgeCase {
    const char* name;
    std::function<void(SimConfig&)> sim;
    std::function<void()> settings;  // after the defaults of the standalone scenario
    Hooks hooks;
    int epoch;  // the epoch checked
    std::int32_t status;
    std::int32_t lastStatus;  // -1 not checked
    std::int32_t storedStatus;
    bool accurate = true;   // a status-0 position within 1 m
    int leastSquares = -1;  // 1: the epoch restarted least squares, 0: it did not; -1 not checked
};

// Removes all but the first n satellites of a rover record.
void keepFirst(MeasEpochRecord& r, int n) { r.satCount = std::min(r.satCount, n); }

TEST_F(ZdDriverHostTest, EdgeCases) {
    constexpr double kJump = kZdClockJumpLimit + 1.0;  // 2 ms + 1 m
    const auto clockShift = [](double shift, std::uint8_t integrity) {
        return [shift, integrity](int k, EpochHost& host) {
            host.engine().posFilterConfig.integrityMonitoring = integrity;
            if (k != 4) return;
            host.engine().posFilterState.measEpoch[0].timing.clockJumps = 2;
            host.engine().posFilterOutput.solution[kGenKfMainSa].reference.clockBias -= shift;
        };
    };
    const auto leastSquares = [] { rdLevel = -1; };
    std::vector<EdgeCase> cases;
    cases.push_back({"interval 30.001 s keeps the filter",
                     [](SimConfig& c) { c.interval = 30.001; },
                     nullptr,
                     {},
                     3,
                     0,
                     -1,
                     0});
    // The Boot epoch has no velocity; the first Kalman epoch determines it.
    cases.push_back(
        {"speed 600.1 m/s", [](SimConfig& c) { c.rover.velocityEnu[0] = 600.1; }, nullptr, {}, 1, 7, -1, 7});
    cases.push_back(
        {"speed 599.9 m/s", [](SimConfig& c) { c.rover.velocityEnu[0] = 599.9; }, nullptr, {}, 1, 0, -1, 0});
    cases.push_back({"speed 599.9 m/s, later",
                     [](SimConfig& c) { c.rover.velocityEnu[0] = 599.9; },
                     nullptr,
                     {},
                     5,
                     0,
                     -1,
                     0});
    {
        Hooks h;
        h.beforeFilters = clockShift(kJump, 1);
        cases.push_back({"clock change 2 ms + 1 m", nullptr, leastSquares, h, 4, 6, -1, 6});
    }
    {
        Hooks h;
        h.beforeFilters = clockShift(kJump, 0);
        cases.push_back({"clock change 2 ms + 1 m, integrity off", nullptr, leastSquares, h, 4, 0, -1, 6});
    }
    {
        Hooks h;
        h.beforeFilters = clockShift(kJump - 2.0, 1);
        cases.push_back({"clock change 2 ms - 1 m", nullptr, leastSquares, h, 4, 0, -1, 0});
    }
    {
        // Every satellite but five from epoch 3 on, one Doppler 50 m/s off.
        Hooks h;
        h.rover = [](int k, MeasEpochRecord& r) {
            if (k < 3) return;
            keepFirst(r, 5);
            r.sats[0].signals[0].doppler += 250.0f;
        };
        // The overall-model test, which the remaining outlier fails, passes.
        h.beforeFilters = [](int, EpochHost& host) {
            for (double& v : host.engine().posFilterConfig.omTable) v = 1e12;
        };
        // The velocity keeps the outlier and moves the position with it.
        cases.push_back({"Doppler outlier without redundancy", nullptr, nullptr, h, 4, 0, 6, 0, false});
    }
    // Code errors below the rover's 500 m screen on six satellites.
    const auto sixOutliers = [](int epoch) {
        Hooks h;
        h.rover = [epoch](int k, MeasEpochRecord& r) {
            if (k != epoch) return;
            for (int i = 0; i < 6 && i < r.satCount; ++i) r.sats[i].signals[0].pseudorange += 60.0 * (i + 1);
        };
        return h;
    };
    cases.push_back({"six passes of outliers", nullptr, nullptr, sixOutliers(4), 4, 6, 6, 6});
    // On the Boot epoch the sixth pass gives 0; the restarts that follow
    // run further passes (lastStatus then is theirs) and the contaminated
    // solution stands.
    cases.push_back(
        {"six passes of outliers on the Boot epoch", nullptr, nullptr, sixOutliers(0), 0, 0, -1, 0, false});
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.count = c.epoch + 1;
        sim_.interval = 1.0;
        sim_.rover.velocityEnu[0] = 0.0;
        sim_.codeOutliers.clear();
        if (c.sim) c.sim(sim_);
        HostScenario s = standalone();
        if (c.settings) {
            const auto base = s.settings;
            const auto extra = c.settings;
            s.settings = [base, extra] {
                base();
                extra();
            };
        }
        std::int32_t lastStatus = -1, stored = -1;
        std::uint8_t restarts = 0;
        Hooks hooks = c.hooks;
        const int checked = c.epoch;
        hooks.after = [&](int k, EpochHost& host, BaseStation*) {
            if (k != checked) return;
            const PosFilterSolution& sol = host.engine().posFilterOutput.solution[kGenKfMainSa];
            lastStatus = sol.lastStatus;
            stored = sol.status;
            restarts = sol.lsqRestarts;
        };
        const HostRun run = runWithHooks(s, hooks);
        ASSERT_EQ(run.records.size(), static_cast<std::size_t>(c.epoch + 1));
        const HostFilterRecord& f = run.records[static_cast<std::size_t>(c.epoch)].filter[kGenKfMainSa];
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(stored, c.storedStatus);
        if (c.lastStatus >= 0) {
            EXPECT_EQ(lastStatus, c.lastStatus);
        }
        if (c.status == 0 && c.storedStatus == 0 && c.accurate) {
            EXPECT_LT(distance3(f.xyz, run.truths[static_cast<std::size_t>(c.epoch)].rover.position[0]), 1.0);
        }
        if (c.leastSquares >= 0) {
            EXPECT_EQ(restarts > 0, c.leastSquares == 1);
        }
    }
}

// A code error of 100 m on one satellite: removed with integrity
// monitoring on (and the position stays within 1 m), kept without.
TEST_F(ZdDriverHostTest, InjectedCodeOutlier) {
    for (const int rl : {1, -1}) {
        SCOPED_TRACE(rl);
        sim_.count = 6;
        HostScenario s = standalone();
        const auto base = s.settings;
        s.settings = [base, rl] {
            base();
            rlMode = rl;
        };
        int svid = -1;
        bool stillUsed = true;
        Hooks hooks;
        hooks.rover = [&svid](int k, MeasEpochRecord& r) {
            if (k != 5) return;
            r.sats[0].signals[0].pseudorange += 100.0;
            svid = r.sats[0].svid;
        };
        hooks.after = [&](int k, EpochHost& host, BaseStation*) {
            if (k != 5) return;
            stillUsed = false;
            for (const FilterMeas* m = host.engine().posFilterState.filterData[kGenKfMainSa].measHead;
                 m != nullptr; m = m->next)
                if (m->svid == svid && m->codeUsed != 0) stillUsed = true;
        };
        const HostRun run = runWithHooks(s, hooks);
        ASSERT_EQ(run.records.size(), 6u);
        const HostFilterRecord& f = run.records[5].filter[kGenKfMainSa];
        const double error = distance3(f.xyz, run.truths[5].rover.position[0]);
        if (rl == 1) {
            EXPECT_EQ(f.status, 0);
            EXPECT_FALSE(stillUsed);
            EXPECT_LT(error, 1.0);
        } else {
            EXPECT_TRUE(stillUsed);
            EXPECT_GT(error, 1.0);
        }
    }
}

// After a failed epoch the reference block still holds the solution of the
// last status-0 epoch.
TEST_F(ZdDriverHostTest, FailedEpochKeepsTheReferenceBlock) {
    sim_.count = 6;
    std::vector<PosFilterReference> refs;
    Hooks hooks;
    hooks.rover = [](int k, MeasEpochRecord& r) {
        if (k == 5) keepFirst(r, 3);
    };
    hooks.after = [&refs](int, EpochHost& host, BaseStation*) {
        refs.push_back(host.engine().posFilterOutput.solution[kGenKfMainSa].reference);
    };
    const HostRun run = runWithHooks(standalone(), hooks);
    ASSERT_EQ(refs.size(), 6u);
    EXPECT_EQ(run.records[4].filter[kGenKfMainSa].status, 0);
    EXPECT_NE(run.records[5].filter[kGenKfMainSa].status, 0);
    const PosFilterReference& a = refs[4];
    const PosFilterReference& b = refs[5];
    EXPECT_EQ(b.previousSolType, a.previousSolType);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.refXyz[k], a.refXyz[k]);
        EXPECT_EQ(b.refLlh[k], a.refLlh[k]);
        EXPECT_EQ(b.velocityEnu[k], a.velocityEnu[k]);
        EXPECT_EQ(b.velocityXyz[k], a.velocityXyz[k]);
    }
    EXPECT_EQ(b.clockBias, a.clockBias);
    EXPECT_EQ(b.clockDrift, a.clockDrift);
    for (int c = 0; c < kPosFilterOffsetIndices; ++c) EXPECT_EQ(b.systemOffset[c], a.systemOffset[c]);
    for (int k = 0; k < kPosFilterDgpsBases; ++k) EXPECT_EQ(b.baseClock[k].clock, a.baseClock[k].clock);
    EXPECT_EQ(b.troposphere, a.troposphere);
    // And the status-0 epoch's solution is what it holds.
    EXPECT_LT(distance3(a.refXyz, run.truths[4].rover.position[0]), 1.0);
}

// BASE ZD (SOLTYPE 0): a clock change above 2967.9453342 m against the
// prediction only marks the base epoch's clock jump.
TEST_F(ZdDriverHostTest, BaseClockJumpOnlySetsTheFlag) {
    struct Case {
        const char* name;
        double shift;
        std::uint8_t flag;
    };
    const Case cases[] = {{"2967.9453342 m + 1 m", kZdBaseClockJump + 1.0, 1},
                          {"2967.9453342 m - 1 m", kZdBaseClockJump - 1.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.count = 6;
        sim_.base = sim_.rover;
        sim_.base.xyz[0] += 2000.0;
        sim_.base.stationId = 12;
        HostScenario s = baseScenario(sim_, false);
        const auto base = s.settings;
        s.settings = [base] {
            base();
            rdLevel = -1;  // least squares: the new clock does not depend on the prediction
        };
        std::uint8_t flag = 0xFF;
        std::int32_t stored = -1;
        Hooks hooks;
        hooks.beforeFilters = [&c](int k, EpochHost& host) {
            if (k != 5) return;
            host.engine().posFilterState.measEpoch[1].timing.clockJumps = 2;
            host.engine().posFilterOutput.solution[kGenKfBaseZd].reference.clockBias -= c.shift;
        };
        hooks.after = [&](int k, EpochHost& host, BaseStation*) {
            if (k != 5) return;
            flag = host.engine().posFilterState.measEpoch[1].clockJumpFlag;
            stored = host.engine().posFilterOutput.solution[kGenKfBaseZd].status;
        };
        const HostRun run = runWithHooks(s, hooks);
        ASSERT_EQ(run.records.size(), 6u);
        EXPECT_EQ(run.records[5].filter[kGenKfBaseZd].status, 0);
        EXPECT_EQ(stored, 0);
        EXPECT_EQ(flag, c.flag);
    }
}

// The reference position of MAIN ZD changes datum when the SOLTYPE changes
// between DGPS and the others. A user datum of translations only (so the
// expected positions are the input plus or minus the translation, whatever
// the rotation convention) and an epoch without satellites (which fails, so
// the reference block keeps what the start of the epoch made of it).
TEST_F(ZdDriverHostTest, ReferencePositionChangesDatumBetweenDgpsAndTheOthers) {
    constexpr double kShift[3] = {100.5, -50.25, 20.0};  // m
    struct Row {
        const char* name;
        std::int32_t solType;   // forced on MAIN ZD in the checked epoch
        std::int32_t previous;  // SOLTYPE of the reference block
        std::uint8_t applied;   // datum-applied flag
        int sign;               // +1 into the datum, -1 back to WGS84, 0 unchanged
    };
    const Row rows[] = {
        {"standalone after DGPS", 3, 5, 0, +1},
        {"standalone after DGPS, datum applied", 3, 5, 1, 0},
        {"DGPS after standalone", 5, 3, 0, -1},
        {"DGPS after DGPS, datum applied", 5, 5, 1, -1},
        {"DGPS after DGPS", 5, 5, 0, 0},  // no base of kind 1: base mode clear
        {"standalone after standalone", 3, 3, 0, 0},
    };
    constexpr int kChecked = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim_.count = kChecked + 1;
        double before[3] = {}, after[3] = {};
        std::int32_t status = -1;
        Hooks hooks;
        hooks.rover = [](int k, MeasEpochRecord& r) {
            if (k == kChecked) keepFirst(r, 0);
        };
        hooks.beforeFilters = [&](int k, EpochHost& host) {
            if (k != kChecked) return;
            NavEngineContext& e = host.engine();
            e.posFilterOutput.datumCode = static_cast<std::int16_t>(kDatumCodeUser1);
            e.posFilterConfig.refSys.userDatum = UserDatumParams{};
            e.posFilterConfig.refSys.userDatum.tx = static_cast<float>(kShift[0]);
            e.posFilterConfig.refSys.userDatum.ty = static_cast<float>(kShift[1]);
            e.posFilterConfig.refSys.userDatum.tz = static_cast<float>(kShift[2]);
            e.posFilterConfig.refSys.userDatum.epoch = 2015.0f;
            e.posFilterState.filterData[kGenKfMainZd].solType = row.solType;
            PosFilterReference& ref = e.posFilterOutput.solution[kGenKfMainZd].reference;
            ref.previousSolType = row.previous;
            ref.datumApplied = row.applied;
            std::copy(ref.refXyz, ref.refXyz + 3, before);
        };
        hooks.after = [&](int k, EpochHost& host, BaseStation*) {
            if (k != kChecked) return;
            const PosFilterSolution& s = host.engine().posFilterOutput.solution[kGenKfMainZd];
            std::copy(s.reference.refXyz, s.reference.refXyz + 3, after);
            status = s.status;
        };
        const HostRun run = runWithHooks(standalone(), hooks);
        ASSERT_EQ(run.records.size(), static_cast<std::size_t>(kChecked + 1));
        ASSERT_EQ(run.records[kChecked - 1].filter[kGenKfMainZd].status, 0);
        EXPECT_NE(status, 0);
        ASSERT_LT(distance3(before, run.truths[kChecked - 1].rover.position[0]), 1.0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i] + row.sign * kShift[i], 1e-3) << i;
    }
}

// The standalone rover's variances are its nodes': the signals keep the
// receiver's variances through the LSQ restarts of the Boot epoch and
// through MAIN SA and MAIN ZD.
TEST_F(ZdDriverHostTest, StandaloneVariancesStayOnTheNodes) {
    sim_.count = 4;
    struct Seen {
        std::vector<float> before, after;  // code, Doppler variance of each signal of MAIN ZD's set
        std::uint8_t restarts = 0;
    };
    std::vector<Seen> seen(4);
    const auto signalsOf = [](const PosFilterState& st) {
        std::vector<float> v;
        for (const FilterMeas* m = st.filterData[kGenKfMainZd].measHead; m != nullptr; m = m->next) {
            const SignalData& sig = st.satFilterData[m->satFilterSlot].sig[m->sigIdx];
            v.push_back(sig.code.var);
            v.push_back(sig.doppler.var);
        }
        return v;
    };
    Hooks hooks;
    hooks.beforeFilters = [&](int k, EpochHost& host) {
        seen[k].before = signalsOf(host.engine().posFilterState);
    };
    hooks.after = [&](int k, EpochHost& host, BaseStation*) {
        const PosFilterState& st = host.engine().posFilterState;
        Seen& e = seen[k];
        e.after = signalsOf(st);
        e.restarts = host.engine().posFilterOutput.solution[kGenKfMainSa].lsqRestarts;
    };
    const HostRun run = runWithHooks(standalone(), hooks);
    ASSERT_EQ(run.records.size(), 4u);
    EXPECT_GT(seen[0].restarts, 0);  // the Boot epoch restarted least squares
    for (std::size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(run.records[k].filter[kGenKfMainSa].status, 0);
        EXPECT_EQ(run.records[k].filter[kGenKfMainZd].status, 0);
        ASSERT_FALSE(seen[k].before.empty());
        EXPECT_EQ(seen[k].after, seen[k].before);
    }
}

// Least squares from far away: 10 km converges within the four restarts,
// 3000 km does not (status 5).
TEST_F(ZdDriverHostTest, LeastSquaresStartThatNeedsAFifthPass) {
    struct Case {
        double offset;  // m east of the truth
        std::int32_t status;
    };
    for (const Case& c : {Case{10000.0, 0}, Case{3000000.0, 5}}) {
        SCOPED_TRACE(c.offset);
        sim_.count = 1;
        HostScenario s = standalone();
        s.apriori = eastOf(kZdRover, c.offset);
        const HostRun run = runWithHooks(s, {});
        ASSERT_EQ(run.records.size(), 1u);
        EXPECT_EQ(run.records[0].filter[kGenKfMainSa].status, c.status);
    }
}

// BASE ZD (SOLTYPE 0) as a Kalman filter at 10 Hz, its predicted clock
// 249 m off (below what the rover absorbs as a jump): the clock and drift
// states take most of it, but every code keeps the same residual, so the pass
// marks a clock jump. An overall model test that cannot pass (threshold
// table of 1e-9) fails the epoch with 4, which the filter reports with or
// without the jump; with it the filter restarts without a drift.
TEST_F(ZdDriverHostTest, FailedBaseEpochWithAClockJumpReportsItsStatus) {
    struct Case {
        const char* name;
        double clockError;  // m, added to the reference clock
        std::uint8_t flag;
        std::uint8_t kfInit;  // after the epoch
    };
    const Case cases[] = {{"clock 249 m off", 249.0, 1, 0}, {"clock as predicted", 0.0, 0, 1}};
    constexpr int kChecked = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.count = kChecked + 1;
        sim_.interval = 0.1;
        sim_.base = sim_.rover;
        sim_.base.xyz[0] += 2000.0;
        sim_.base.stationId = 12;
        std::uint8_t flag = 0xFF, kfInitBefore = 0, kfInitAfter = 0xFF;
        std::int32_t stored = -1;
        double drift = -1.0;
        Hooks hooks;
        hooks.beforeFilters = [&](int k, EpochHost& host) {
            if (k != kChecked) return;
            NavEngineContext& e = host.engine();
            PosFilterSolution& b = e.posFilterOutput.solution[kGenKfBaseZd];
            kfInitBefore = b.kfInit;
            b.reference.clockBias += c.clockError;
            for (double& q : e.posFilterConfig.omTable) q = 1e-9;
        };
        hooks.after = [&](int k, EpochHost& host, BaseStation*) {
            if (k != kChecked) return;
            const PosFilterSolution& b = host.engine().posFilterOutput.solution[kGenKfBaseZd];
            flag = host.engine().posFilterState.measEpoch[1].clockJumpFlag;
            stored = b.status;
            kfInitAfter = b.kfInit;
            drift = b.clockDrift;
        };
        const HostRun run = runWithHooks(baseScenario(sim_, false), hooks);
        ASSERT_EQ(run.records.size(), static_cast<std::size_t>(kChecked + 1));
        ASSERT_EQ(run.records[kChecked - 1].filter[kGenKfBaseZd].status, 0);
        ASSERT_EQ(kfInitBefore, 1);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(stored, kZdStatusIntegrity);
        EXPECT_EQ(run.records[kChecked].filter[kGenKfBaseZd].status, kZdStatusIntegrity);
        EXPECT_EQ(kfInitAfter, c.kfInit);
        if (c.flag != 0) {
            EXPECT_EQ(drift, 0.0);
        }
    }
}

// A running MAIN SA whose prediction lies 110 km north and 1.5 km up, with a
// position covariance that trusts the measurements and no outlier removal
// (rlMode 0): the state correction is too large for a running filter and is
// rejected. The epoch ends with 3 and the filter restarts: the next epoch
// solves by least squares from the kept reference block.
TEST_F(ZdDriverHostTest, RejectedStateCorrectionEndsTheEpochWithThree) {
    constexpr int kChecked = 5;
    sim_.count = kChecked + 3;
    std::uint8_t kfInitBefore = 0, kfInitAfter = 0xFF;
    Hooks hooks;
    hooks.beforeFilters = [&](int k, EpochHost& host) {
        if (k != kChecked) return;
        PosFilterSolution& s = host.engine().posFilterOutput.solution[kGenKfMainSa];
        kfInitBefore = s.kfInit;
        s.reference.refLlh[0] += 110000.0 / 6.36e6;  // rad, about 110 km north
        s.reference.refLlh[2] += 1500.0;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 4; ++j) s.cov.posClock[zdCov_packed4(i, j)] = i == j ? 1e12 : 0.0;
    };
    hooks.after = [&](int k, EpochHost& host, BaseStation*) {
        if (k == kChecked) kfInitAfter = host.engine().posFilterOutput.solution[kGenKfMainSa].kfInit;
    };
    HostScenario scenario = standalone();
    const auto settings = scenario.settings;
    scenario.settings = [settings] {
        settings();
        rlMode = 0;
    };
    const HostRun run = runWithHooks(scenario, hooks);
    ASSERT_EQ(run.records.size(), static_cast<std::size_t>(kChecked + 3));
    ASSERT_EQ(run.records[kChecked - 1].filter[kGenKfMainSa].status, 0);
    ASSERT_EQ(kfInitBefore, 1);
    EXPECT_EQ(run.records[kChecked].filter[kGenKfMainSa].status, kZdStatusSingular);
    EXPECT_EQ(kfInitAfter, 0);
    for (int k = kChecked + 1; k < kChecked + 3; ++k) {
        const HostFilterRecord& r = run.records[k].filter[kGenKfMainSa];
        EXPECT_EQ(r.status, 0) << k;
        EXPECT_EQ(r.kfInit, 1) << k;
        EXPECT_LT(distance3(r.xyz, run.truths[k].rover.position[0]), 5.0) << k;
    }
}

// A moving receiver after a failed Kalman epoch: the kept reference block is
// an epoch behind, so the next epoch restarts by least squares from it
// rather than propagating it over one interval. At 10 m/s the propagation
// put the next status-0 positions 7.6, 5.8, 4.5 ... m off; from 100 m/s on,
// and at 600.1 m/s (the speed test fails every epoch), every later epoch
// failed with 6.
TEST_F(ZdDriverHostTest, MovingReceiverRecoversAfterAFailedEpoch) {
    struct Case {
        double speed;        // m/s east
        int failed;          // epoch whose overall model test cannot pass; -1 none
        std::int32_t after;  // status of every later epoch
    };
    const Case cases[] = {{10.0, 5, 0}, {100.0, 5, 0}, {600.1, -1, kZdStatusSpeed}};
    constexpr int kEpochs = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        sim_.count = kEpochs;
        sim_.rover.velocityEnu[0] = c.speed;
        Hooks hooks;
        std::vector<double> table;
        hooks.beforeFilters = [&](int k, EpochHost& host) {
            double* q = host.engine().posFilterConfig.omTable;
            if (k == c.failed) {
                table.assign(q, q + kPosFilterOmTableSize);
                std::fill(q, q + kPosFilterOmTableSize, -1.0);
            } else if (k == c.failed + 1) {
                std::copy(table.begin(), table.end(), q);
            }
        };
        const HostRun run = runWithHooks(standalone(), hooks);
        ASSERT_EQ(run.records.size(), static_cast<std::size_t>(kEpochs));
        const int first = c.failed >= 0 ? c.failed : 1;
        for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
            if (c.failed >= 0) {
                EXPECT_EQ(run.records[c.failed - 1].filter[f].status, 0) << f;
                EXPECT_EQ(run.records[c.failed].filter[f].status, kZdStatusIntegrity) << f;
            }
            for (int k = first + 1; k < kEpochs; ++k) {
                const HostFilterRecord& r = run.records[k].filter[f];
                EXPECT_EQ(r.status, c.after) << "filter " << f << " epoch " << k;
                if (c.after == 0) {
                    EXPECT_LT(distance3(r.xyz, run.truths[k].rover.position[0]), 1.0)
                        << "filter " << f << " epoch " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kel::test
