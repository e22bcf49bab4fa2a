// A start without an a-priori position: the epoch host's first fix from
// the code of one simulated epoch, compared with the simulator's truth, and
// the standalone filters started from it at three places.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/driver/first_fix.h"
#include "engine/filters/common/filter_epoch.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

struct Place {
    const char* name;
    double latDeg, lonDeg, height;
};

constexpr Place kPlaces[] = {
    {"52 N 13 E", 52.0, 13.0, 100.0},
    {"40 N 112 W", 40.0, -112.0, 1500.0},
    {"45 S 170 E", -45.0, 170.0, 50.0},
};

// WGS 84 geodetic to ECEF.
void toEcef(const Place& p, double xyz[3]) {
    constexpr double a = 6378137.0, f = 1.0 / 298.257223563;
    constexpr double e2 = f * (2.0 - f);
    const double lat = p.latDeg * M_PI / 180.0, lon = p.lonDeg * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + p.height) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + p.height) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1.0 - e2) + p.height) * std::sin(lat);
}

SimConfig simulationAt(const Place& p, int count) {
    SimConfig sim = zdScenarioSimulation(count);
    toEcef(p, sim.rover.xyz);
    return sim;
}

HostScenario coldStart(const SimConfig& sim) { return zdStandaloneScenario(sim, true, std::nullopt); }

// The fix of one epoch straight from the host's stores.
struct FixCase {
    const char* name;
    bool atmosphere;
    double outlier;        // m on the first satellite's codes, 0 none
    double maxError;       // m, position against the truth
    double maxClockError;  // m
};

TEST(ZdColdStart, FirstFixMatchesTheSimulatedTruth) {
    ScopedUserEnv env;
    const FixCase cases[] = {
        // Without atmosphere the code is range and clocks alone.
        {"no atmosphere", false, 0.0, 0.05, 0.05},
        // The host leaves the atmosphere to the filters.
        {"atmosphere", true, 0.0, 60.0, 60.0},
        {"a 500 m outlier", false, 500.0, 0.05, 0.05},
    };
    for (const Place& place : kPlaces) {
        int clean = -1;  // satellites of the first case
        for (const FixCase& c : cases) {
            SCOPED_TRACE(std::string(place.name) + ", " + c.name);
            SimConfig sim = simulationAt(place, 1);
            sim.ionosphere = sim.troposphere = c.atmosphere;
            sim.elevationMaskDeg = 0.0;
            GnssSimulator simulator(sim);
            auto rover = std::make_unique<MeasEpochRecord>();
            SimTruth truth;
            simulator.epoch(0, rover.get(), nullptr, &truth);
            if (c.outlier != 0.0)
                for (int s = 0; s < MEAS_SLOTS_PER_SATELLITE; ++s)
                    rover->sats[0].signals[s].pseudorange += c.outlier;
            EpochHost host(coldStart(sim));
            ASSERT_TRUE(host.ok());
            FirstFix fix{};
            ASSERT_TRUE(computeFirstFix(*rover, host.stores(), &fix));
            const double error = distance3(fix.xyz, truth.rover.position[0]);
            std::printf(
                "[ FIRST FIX ] %s, %s: %d satellites, error %.3f m, clock error %.3f m, %d iterations\n",
                place.name, c.name, fix.satellites, error, fix.clockBias - truth.rover.clockBias,
                fix.iterations);
            EXPECT_LT(error, c.maxError);
            EXPECT_LT(std::fabs(fix.clockBias - truth.rover.clockBias), c.maxClockError);
            // Every satellite with a record, less the outlier.
            if (clean < 0) clean = fix.satellites;
            EXPECT_GE(clean, rover->satCount - 1);
            EXPECT_EQ(fix.satellites, clean - (c.outlier != 0.0 ? 1 : 0));
        }
    }
}

TEST(ZdColdStart, TooFewSatellitesGiveNoFix) {
    ScopedUserEnv env;
    const SimConfig sim = simulationAt(kPlaces[0], 1);
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, rover.get(), nullptr, nullptr);
    EpochHost host(coldStart(sim));
    ASSERT_TRUE(host.ok());
    rover->satCount = 3;
    FirstFix fix{};
    EXPECT_FALSE(computeFirstFix(*rover, host.stores(), &fix));
}

// MAIN SA and MAIN ZD from no position: status 0 by the third epoch, and
// every status-0 epoch within a metre of the truth.
TEST(ZdColdStart, StandaloneFiltersStartAtThreePlaces) {
    ScopedUserEnv env;
    constexpr int kEpochs = 20;
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        const SimConfig sim = simulationAt(place, kEpochs);
        EpochHost host(coldStart(sim));
        ASSERT_TRUE(host.ok());
        GnssSimulator simulator(sim);
        auto rover = std::make_unique<MeasEpochRecord>();
        int first[2] = {-1, -1}, good[2] = {0, 0};
        double worst = 0.0;
        for (int k = 0; k < kEpochs; ++k) {
            SimTruth truth;
            simulator.epoch(k, rover.get(), nullptr, &truth);
            HostEpochRecord record{};
            host.runEpoch(*rover, nullptr, &record);
            for (int i = 0; i < 2; ++i) {
                const HostFilterRecord& f = record.filter[i == 0 ? kGenKfMainSa : kGenKfMainZd];
                if (f.status != 0) continue;
                if (first[i] < 0) first[i] = k;
                ++good[i];
                const double error = distance3(f.xyz, truth.rover.position[0]);
                worst = std::max(worst, error);
                EXPECT_LT(error, 1.0) << "epoch " << k << " filter " << i;
            }
        }
        ASSERT_TRUE(host.firstFix().has_value());
        std::printf(
            "[ COLD START ] %s: first fix from %d satellites; first status 0 MAIN SA %d, MAIN ZD %d; "
            "status 0 in %d / %d of %d epochs, worst error %.3f m\n",
            place.name, host.firstFix()->satellites, first[0], first[1], good[0], good[1], kEpochs, worst);
        for (int i = 0; i < 2; ++i) {
            EXPECT_GE(first[i], 0);
            EXPECT_LE(first[i], 2);
            EXPECT_EQ(good[i], kEpochs - first[i]);
        }
    }
}

}  // namespace
}  // namespace kel::test
