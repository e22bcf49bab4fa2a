// The SBAS rover through the epoch host: simulated epochs with satellite
// clock errors, a provider whose fast corrections carry them (DO-229 MT1,
// MT2, MT25 from the message writer), and a start 10 km off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

constexpr std::uint8_t kGeo = 126;
constexpr std::uint8_t kStandAlone = 0x80;  // pmRoverMode bits
constexpr std::uint8_t kSbas = 0x40;

class SbasHostTest : public ::testing::Test {
protected:
    void SetUp() override { sim_ = zdScenarioSimulationWithClockErrors(20); }
    HostScenario scenario(std::uint8_t roverMode) {
        HostScenario s;
        s.settings = [roverMode] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = roverMode;
            tmZenithModel = 2;  // MOPS, as the simulator
            tmMappingModel = 2;
            sbcSatellite = kGeo;
        };
        s.apriori = eastOf(kZdRover, 10000.0);
        s.simulation = sim_;
        return s;
    }
    // Runs the scenario; with a provider its corrections (PRC = the
    // injected clock error) are sent a second before each epoch.
    // beforeFilters runs between the selection and the filters, after once
    // the filters are done.
    std::vector<HostEpochRecord> run(std::uint8_t roverMode, bool provider, std::vector<SimTruth>* truths,
                                     const std::function<void(int, EpochHost&)>& beforeFilters = {},
                                     const std::function<void(int, EpochHost&)>& after = {},
                                     int lastFed = std::numeric_limits<int>::max()) {
        const HostScenario s = scenario(roverMode);
        EpochHost host(s);
        EXPECT_TRUE(host.ok());
        sbcSatellite = kGeo;  // the host's conversions reset it
        GnssSimulator sim(*s.simulation);
        std::map<int, int> iode;
        for (const SimEphemeris& e : sim.ephemerides()) iode[e.prn] = static_cast<int>(e.iode);
        auto rover = std::make_unique<MeasEpochRecord>();
        std::vector<HostEpochRecord> records(static_cast<std::size_t>(sim_.count));
        for (int k = 0; k < sim_.count; ++k) {
            SimTruth truth;
            sim.epoch(k, rover.get(), nullptr, &truth);
            if (provider && k <= lastFed) {
                std::vector<SbasSatellite> gps;
                for (int i = 0; i < rover->satCount; ++i) {
                    const int prn = rover->sats[i].svid;
                    if (prn <= 32) gps.push_back({prn, iode[prn], injectedClockError(prn)});
                }
                const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
                EXPECT_TRUE(feedSbasCorrections(host, kGeo, t - 1.0, gps));
            }
            HostEpochRecord& r = records[static_cast<std::size_t>(k)];
            host.selectEpoch(*rover, nullptr, &r);
            if (beforeFilters) beforeFilters(k, host);
            host.computeEpoch(&r);
            if (after) after(k, host);
            truths->push_back(truth);
        }
        return records;
    }
    ScopedUserEnv env_;
    SimConfig sim_;
};

TEST_F(SbasHostTest, ProviderCorrectionsRemoveTheSatelliteClockErrors) {
    std::vector<SimTruth> truths;
    const std::vector<HostEpochRecord> records = run(kSbas, true, &truths);
    int ok = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const HostFilterRecord& r = records[k].filter[kGenKfMainZd];
        ASSERT_EQ(r.solType, 4) << k;
        if (r.status != 0) continue;
        ++ok;
        EXPECT_LT(distance3(r.xyz, truths[k].rover.position[0]), 1.0);
        // MAIN SA on the same epochs keeps the clock errors.
        const HostFilterRecord& sa = records[k].filter[kGenKfMainSa];
        if (sa.status == 0) {
            EXPECT_GT(distance3(sa.xyz, truths[k].rover.position[0]), 1.0);
        }
    }
    EXPECT_GE(ok, 15);
}

// Without a provider: with StandAlone enabled MAIN ZD falls back to
// SOLTYPE 3 and SBAS's selection status is 1; with SBAS alone it is 8.
TEST_F(SbasHostTest, NoProviderStatusDependsOnTheEnabledSolutions) {
    struct Row {
        std::uint8_t mode;
        std::int32_t mainZdSolType;
        std::int32_t sbasStatus;
    };
    for (const Row& c : {Row{static_cast<std::uint8_t>(kStandAlone | kSbas), 3, 1}, Row{kSbas, -1, 8}}) {
        SCOPED_TRACE(int{c.mode});
        sim_.count = 3;
        std::vector<SimTruth> truths;
        const std::vector<HostEpochRecord> records = run(c.mode, false, &truths);
        for (const HostEpochRecord& r : records) {
            EXPECT_EQ(r.status[4], c.sbasStatus);
            if (c.mainZdSolType >= 0) {
                EXPECT_EQ(r.filter[kGenKfMainZd].solType, c.mainZdSolType);
            }
        }
    }
}

// MAIN ZD chose SOLTYPE 4, then the DO-229 store is gone: the driver traces
// its assertion and the epoch goes on to a status of the table; the next
// epoch, with the store and the corrections sent before, is corrected again.
// (Nothing is sent after the assertion: the decoder's result word then
// carries the engine's error bits.)
TEST_F(SbasHostTest, NullDo229StoreTracesTheAssertionAndContinues) {
    sim_.count = 7;
    constexpr int kWithout = 5;
    DO229Store* saved = nullptr;
    int assertionsBefore = -1, assertionsAfter = -1;
    bool traced = false;
    const auto before = [&](int k, EpochHost& host) {
        if (k != kWithout) return;
        saved = host.engine().stores.sbas;
        host.engine().stores.sbas = nullptr;
        assertionsBefore = assertionCount();
    };
    const auto after = [&](int k, EpochHost& host) {
        if (k != kWithout) return;
        assertionsAfter = assertionCount();
        traced = historyContains("DO229 not available in satNavData");
        host.engine().stores.sbas = saved;
    };
    std::vector<SimTruth> truths;
    const std::vector<HostEpochRecord> records = run(kSbas, true, &truths, before, after, kWithout);
    ASSERT_EQ(records.size(), 7u);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(traced);
    EXPECT_GT(assertionsAfter, assertionsBefore);
    const HostFilterRecord& without = records[kWithout].filter[kGenKfMainZd];
    EXPECT_EQ(without.solType, 4);
    EXPECT_GE(without.status, 0);
    EXPECT_LE(without.status, 8);
    const HostFilterRecord& next = records[kWithout + 1].filter[kGenKfMainZd];
    EXPECT_EQ(next.status, 0);
    EXPECT_LT(distance3(next.xyz, truths[kWithout + 1].rover.position[0]), 1.0);
}

}  // namespace
}  // namespace kel::test
