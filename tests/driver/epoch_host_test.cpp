// The epoch host: the engine it makes, the navigation data it loads, the
// selection steps and compute entries it runs, and no heap use per epoch.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/filters/rtk/rtk2_app.h"
#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/navdecode/nav_store.h"
#include "engine/runtime/trace.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/heap_count.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// The tests hand one config to the host and to a simulator of their own, so the navigation data in
// the host and the observations fed to it belong together.
SimConfig simulation(int count) {
    SimConfig config;
    // 262800 = 3 * 86400 + 3600, one hour into the fourth day of the GPS week, so even 12 epochs
    // of 30 s stay far from a week change.
    config.firstTow = 262800.0;  // 2015-10-07 01:00
    config.interval = 30.0;
    config.count = count;
    config.rover.present = true;
    // Earth-centred metres: the vector is about 6370 km long, which puts the rover near the
    // Earth's surface.
    config.rover.xyz[0] = -1882182.8402;
    config.rover.xyz[1] = -4464343.6597;
    config.rover.xyz[2] = 4136557.1040;
    return config;
}

// The caller compares a reading from before its run with one from after, so counts left by earlier
// tests do not matter.
int assertions() {
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    return asserts;
}

class EpochHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
    }
    // Built before SetUp and destroyed after the test body, so the RINEX files unpacked into
    // env_.dir() have their directory for the whole test.
    ScopedUserEnv env_;
};

TEST_F(EpochHostTest, SimulatedRunServesTheSimulatorsRecords) {
    HostScenario scenario;
    scenario.simulation = simulation(12);
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(*scenario.simulation);
    auto rover = std::make_unique<MeasEpochRecord>();
    HostEpochRecord record{};
    for (int k = 0; k < scenario.simulation->count; ++k) {
        sim.epoch(k, rover.get(), nullptr, nullptr);
        // tow is in milliseconds: a tow of 262800000 adds 262800 s to the start of week wnc.
        const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
        ASSERT_GT(rover->satCount, 5);
        for (int i = 0; i < rover->satCount; ++i) {
            const std::uint8_t svid = rover->sats[i].svid;
            double iode = -1.0;
            for (const SimEphemeris& e : sim.ephemerides())
                if (e.prn == svid) iode = e.iode;
            // iod goes in as 0xFFFF and is read back after the call, so a match with the
            // simulator's IODE shows that the store reported the issue of the record it picked.
            std::uint16_t iod = 0xFFFF;
            const void* rec = nullptr;
            ASSERT_TRUE(SatNav_GetBestEphemeris(host.stores(), svid, t, 0xFFFFFFFFu, &iod, 1, nullptr, &rec))
                << "epoch " << k << " SVID " << int(svid);
            EXPECT_EQ(iod, static_cast<std::uint16_t>(iode)) << "epoch " << k << " SVID " << int(svid);
        }
        // The lookups above come before the epoch runs, so even at k = 0 the host must have filled
        // its stores while it was being built.
        host.runEpoch(*rover, nullptr, &record);
        // Exact comparison works because these epochs fall on whole seconds, which a double holds
        // without rounding.
        EXPECT_EQ(record.t, t);
    }
}

TEST_F(EpochHostTest, SolTypeSelectsTheComputeEntry) {
    HostScenario scenario;
    scenario.simulation = simulation(1);
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(*scenario.simulation);
    auto rover = std::make_unique<MeasEpochRecord>();
    sim.epoch(0, rover.get(), nullptr, nullptr);
    // 0 to 7 lead to the ZD filter, 9 and 10 to RTK; 8 is a gap between them, and -1 and the
    // values from 11 up probe both outer edges.
    const struct {
        std::int32_t solType;
        SolTypeComputeFn entry;
    } rows[] = {
        {-1, nullptr},
        {0, PosKF_computePositionZDFilter},
        {1, PosKF_computePositionZDFilter},
        {2, PosKF_computePositionZDFilter},
        {3, PosKF_computePositionZDFilter},
        {4, PosKF_computePositionZDFilter},
        {5, PosKF_computePositionZDFilter},
        {6, PosKF_computePositionZDFilter},
        {7, PosKF_computePositionZDFilter},
        {8, nullptr},
        {9, rtk2ComputeEntry},
        {10, rtk2ComputeEntry},
        {11, nullptr},
        {12, nullptr},
        {16, nullptr},
        {17, nullptr},
    };
    for (const auto& row : rows) {
        HostEpochRecord record{};
        host.selectEpoch(*rover, nullptr, &record);
        // Overwriting solType between selection and computation makes the entry depend on the row,
        // not on what selection chose for this epoch.
        for (FilterData& d : host.engine().posFilterState.filterData) d.solType = row.solType;
        host.computeEpoch(&record);
        for (int fi = 0; fi < kPosFilterFilterCount; ++fi) {
            const HostFilterRecord& f = record.filter[fi];
            EXPECT_EQ(f.solType, row.solType);
            EXPECT_EQ(f.entry, row.entry) << row.solType;
            if (row.entry == nullptr) {
                // Without an entry the status must be 0, the value the zero-initialised record
                // started with.
                EXPECT_EQ(f.status, 0) << row.solType;
            } else if (row.entry == rtk2ComputeEntry) {
                // Only the two DD filters have an RTK state.
                if (fi != kGenKfMainDd && fi != kGenKfAux1Dd) {
                    EXPECT_EQ(f.status, kRtk2StatusBadFilter);
                }
            }
        }
    }
}

// Epoch lines (">") of a RINEX 3 observation file.
int epochLines(const std::string& gzPath) {
    const std::string command = "gzip -dc " + gzPath;
    FILE* pipe = popen(command.c_str(), "r");
    // -1 cannot equal the expected count, so a failed popen shows up as a failed test in the
    // caller.
    if (pipe == nullptr) return -1;
    int count = 0;
    char line[512];
    // fgets hands over at most 511 characters, so a 600-character line arrives in two pieces. A
    // '>' that happens to open the second piece must not count as an epoch.
    bool lineStart = true;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (lineStart && line[0] == '>') ++count;
        // A piece without a newline was cut short, so the next piece continues the same line.
        lineStart = std::strchr(line, '\n') != nullptr;
    }
    pclose(pipe);
    return count;
}

TEST_F(EpochHostTest, RealRinexDayRunsEveryEpoch) {
    const std::string obsGz = "../shared/data/rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz";
    const std::string obs = env_.dir().file("CEDA00USA_R_20182100000_23H_15S_MO.rnx");
    const std::string nav = env_.dir().file("CEDA00USA_R_20182100000_01D_MN.rnx");
    // The shell command uses a relative path, so the test has to run from a directory that has
    // ../shared beside it.
    ASSERT_EQ(std::system(("gzip -dc " + obsGz + " > " + obs).c_str()), 0);
    ASSERT_EQ(
        std::system(("gzip -dc ../shared/data/rinex/CEDA00USA_R_20182100000_01D_MN.rnx.gz > " + nav).c_str()),
        0);
    const int expected = epochLines(obsGz);
    // Pinning the number keeps the later size check meaningful: if the count and the host's reader
    // both came out empty, they would still agree with each other.
    ASSERT_EQ(expected, 4675);

    // Read before the host exists, so assertions raised while it loads the files count as well as
    // those from the epochs.
    const int before = assertions();
    HostScenario scenario;
    scenario.rinexObservation = obs;
    scenario.rinexNavigation = {nav, "../shared/data/rinex/p1462100.18g"};
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.rinexEpochs().size(), static_cast<std::size_t>(expected));
    HostEpochRecord record{};
    long allocationsAfterFirst = 0;
    for (std::size_t k = 0; k < host.rinexEpochs().size(); ++k) {
        host.runEpoch(*host.rinexEpochs()[k], nullptr, &record);
        // The first epoch may still allocate; the reading after it is the level that the remaining
        // 4674 epochs must not raise.
        if (k == 0) allocationsAfterFirst = heapAllocations();
        // Without a base MAIN DD does not run.
        ASSERT_EQ(record.filter[3].solType, 16) << k;
        ASSERT_EQ(record.filter[3].entry, nullptr) << k;
    }
    EXPECT_EQ(heapAllocations(), allocationsAfterFirst) << "runEpoch takes nothing from the heap";
    EXPECT_EQ(assertions(), before);
}

TEST_F(EpochHostTest, SimulatedEpochsTakeNothingFromTheHeap) {
    HostScenario scenario;
    scenario.simulation = simulation(3);
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    GnssSimulator sim(*scenario.simulation);
    // All three records are built up front, so that make_unique, the growing vector and the
    // simulator do not allocate between the two heap readings.
    std::vector<std::unique_ptr<MeasEpochRecord>> epochs;
    for (int k = 0; k < 3; ++k) {
        epochs.push_back(std::make_unique<MeasEpochRecord>());
        sim.epoch(k, epochs.back().get(), nullptr, nullptr);
    }
    HostEpochRecord record{};
    host.runEpoch(*epochs[0], nullptr, &record);
    const long after = heapAllocations();
    host.runEpoch(*epochs[1], nullptr, &record);
    host.runEpoch(*epochs[2], nullptr, &record);
    EXPECT_EQ(heapAllocations(), after);
}

}  // namespace
}  // namespace kel::test
