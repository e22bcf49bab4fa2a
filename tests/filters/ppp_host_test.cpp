// The PPP rover through the epoch host: simulated GPS and GLONASS epochs,
// dual frequency, with satellite clock errors, precise clock entries of
// kinds 3 and 4 made from the simulator's clocks, and a start 10 km off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/filters/generic_filter_helpers.h"
#include "engine/filters/ppp_base_fix.h"
#include "engine/filters/zd_filter_driver.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/filters/host/ppp_support.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/host/zd_scenario_support.h"

namespace kel::test {
namespace {

constexpr std::uint8_t kStandAlone = 0x80;  // pmRoverMode bits
constexpr std::uint8_t kPpp = 0x10;
constexpr std::int32_t kWaiting = 5;

struct PppRun {
    std::vector<HostEpochRecord> records;
    std::vector<SimTruth> truths;
    int gpsSatellites = 0;  // MAIN PPP's satellites at the last epoch
    int glonassSatellites = 0;
};

// 23:15 to 23:45 of the simulated day, when the dated GLONASS records
// cover the sky.
class PppHostTest : public SelectionTest {
protected:
    SimConfig simulation(int count) const {
        SimConfig sim = selectionSimulation(env_.file(), count);
        sim.firstTow = 259200.0 + 23.25 * 3600.0;
        sim.ionosphere = true;
        sim.troposphere = true;
        sim.rover.clockBias = 3000.0;
        sim.rover.clockDrift = 0.5;
        for (int prn = 1; prn <= 32; ++prn) sim.satClockOffset[prn] = injectedClockError(prn);
        // GLONASS slots 1-24 the errors of numbers 9-32 with the other sign.
        for (int slot = 1; slot <= 24; ++slot) sim.glonassClockOffset[slot] = -injectedClockError(slot + 8);
        return sim;
    }
    HostScenario scenario(int count) const {
        HostScenario s;
        s.settings = roverSettings(kStandAlone | kPpp, [] {
            tmZenithModel = 2;  // MOPS, as the simulator
            tmMappingModel = 2;
        });
        s.apriori = eastOf(kSelectionRoverXyz, 10000.0);
        s.simulation = simulation(count);
        return s;
    }
    // Runs the scenario: before each epoch the precise clocks of the
    // epoch's truth go into the correction sets.
    // The first `few` epochs keep 4 GPS and 1 GLONASS satellites: MAIN ZD
    // (with its GLONASS offset) has no redundancy and, with integrity
    // monitoring, no KFinit.
    PppRun run(int count, int few = 0) {
        HostScenario s = scenario(count);
        if (few > 0) {
            const auto base = s.settings;
            s.settings = [base] {
                base();
                rlMode = 1;
            };
        }
        EpochHost host(s);
        EXPECT_TRUE(host.ok());
        GnssSimulator sim(*s.simulation);
        auto rover = std::make_unique<MeasEpochRecord>();
        PppRun out;
        out.records.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            SimTruth truth;
            sim.epoch(k, rover.get(), nullptr, &truth);
            if (k < few) keepSatellites(rover.get(), 4, 1);
            NavEngineContext& e = host.engine();
            EXPECT_GT(
                writePppClockEntries(&e.diffCorrContext, host.stores(), s.simulation->week, truth.rover), 0);
            host.runEpoch(*rover, nullptr, &out.records[static_cast<std::size_t>(k)]);
            out.truths.push_back(std::move(truth));
        }
        const FilterUsageCounters& u = host.engine().posFilterState.filterData[kGenKfPpp].usage;
        out.gpsSatellites = u.satsPerConst[CONSTELLATION_GPS];
        out.glonassSatellites = u.satsPerConst[CONSTELLATION_GLONASS];
        return out;
    }
};

// Status 5 while MAIN ZD has no KFinit (the first three epochs), 0 from
// then on; within 1 m of the truth over the last 10 minutes, where MAIN ZD
// keeps metres of the clock errors. Prints the error of each of those
// epochs.
TEST_F(PppHostTest, FloatSolutionWithinAMetreOverTheLastTenMinutes) {
    constexpr int kCount = 1800;
    constexpr int kLast = 600;
    constexpr int kFew = 3;
    const PppRun run = this->run(kCount, kFew);
    EXPECT_GT(run.gpsSatellites, 4);
    EXPECT_GT(run.glonassSatellites, 2);
    int waiting = 0;
    double worst = 0.0;
    for (int k = 0; k < kCount; ++k) {
        const HostEpochRecord& record = run.records[static_cast<std::size_t>(k)];
        const HostFilterRecord& r = record.filter[kGenKfPpp];
        const HostFilterRecord& zd = record.filter[kGenKfMainZd];
        ASSERT_EQ(r.solType, 6) << k;
        ASSERT_EQ(r.status, zd.kfInit != 0 ? 0 : kWaiting) << k;
        if (r.status == kWaiting) ++waiting;
        if (k < kCount - kLast) continue;
        const double* truth = run.truths[static_cast<std::size_t>(k)].rover.position[0];
        const double error = distance3(r.xyz, truth);
        std::printf("PPP epoch %4d error %.3f m (MAIN ZD %.3f m)\n", k, error, distance3(zd.xyz, truth));
        worst = std::max(worst, error);
        EXPECT_LT(error, 1.0) << k;
        EXPECT_GT(distance3(zd.xyz, truth), 1.0) << k;
    }
    EXPECT_EQ(waiting, kFew);
    std::printf("PPP last %d epochs: worst error %.3f m\n", kLast, worst);
}

// Two runs in one process, with the process-wide caches reset between
// them, give bit-identical solutions.
TEST_F(PppHostTest, TwoRunsAfterTheResetsAreBitIdentical) {
    constexpr int kCount = 40;
    std::vector<std::vector<double>> solutions;
    for (int pass = 0; pass < 2; ++pass) {
        zdKF_resetTideCache();
        zdKF_resetBaseFixTideCache();
        const PppRun run = this->run(kCount);
        std::vector<double> v;
        for (const HostEpochRecord& r : run.records) {
            ASSERT_EQ(r.filter[kGenKfPpp].status, 0);
            v.insert(v.end(), r.filter[kGenKfPpp].xyz, r.filter[kGenKfPpp].xyz + 3);
            v.push_back(r.filter[kGenKfPpp].clockBias);
        }
        solutions.push_back(std::move(v));
    }
    ASSERT_EQ(solutions[0].size(), solutions[1].size());
    EXPECT_EQ(std::memcmp(solutions[0].data(), solutions[1].data(), solutions[0].size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace kel::test
