// The double-difference selection of MAIN DD through the epoch host on
// simulated rover and base epochs: the pairs of signals with carrier at both
// ends, the age of the base data and the GLONASS pairs that
// DA_checkConstellationSatCount removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/sim/epoch_feed.h"

namespace kel::test {
namespace {

// SVID, rover signal type, base signal type, srcIdx, ephSlot.
using Pair = std::tuple<int, int, int, int, int>;

struct DdCase {
    const char* name;
    int gps;               // GPS satellites kept (-1 all)
    int glonass;           // GLONASS satellites kept (-1 all)
    double baseAge;        // s
    bool dropBaseCarrier;  // the first GPS satellite's base L1 carrier removed
    std::int32_t solType;  // MAIN DD
    std::int32_t status9;
    bool glonassRemoved;  // the GLONASS pairs are removed from the set
};

using DdSelectionHostTest = SelectionParamTest<DdCase>;

TEST_P(DdSelectionHostTest, PairsSignalsWithCarrierAtBothEnds) {
    const DdCase& c = GetParam();
    HostScenario s;
    s.settings = roverSettings(0x88, [] { dcaRTKCorr = 10; });  // StandAlone, RTKFloat; 1 s
    SimConfig sim = selectionSimulation(env_.file(), 1);
    sim.base = sim.rover;
    sim.base.xyz[0] += 2000.0;
    sim.base.stationId = 12;
    s.simulation = sim;
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.engine().posFilterConfig.maxCorrAge[1], 1.0f);
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, rover.get(), nullptr, nullptr);
    keepSatellites(rover.get(), c.gps, c.glonass);
    BaseStation* base =
        simulator.writeBaseStation(0, &host.engine().diffCorrContext, false, c.baseAge, nullptr);
    ASSERT_NE(base, nullptr);
    int dropped = -1;
    if (c.dropBaseCarrier)
        for (int i = 0; i < base->epoch.satCount && dropped < 0; ++i)
            if (base->epoch.sats[i].svid == rover->sats[0].svid)
                for (BaseSignalMeas& m : base->epoch.sats[i].signals)
                    if (m.signalType == SIGNAL_GPS_L1CA) {
                        m.flags = kBaseSignalPseudorange;
                        m.phase = -2e10;
                        dropped = rover->sats[0].svid;
                    }
    HostEpochRecord record{};
    host.selectEpoch(*rover, base, &record);

    const PosFilterState& state = host.engine().posFilterState;
    const FilterData& dd = state.filterData[3];
    EXPECT_EQ(dd.solType, c.solType);
    EXPECT_EQ(record.status[9], c.status9);
    if (c.solType == 16) return;
    EXPECT_EQ(state.corrSource[kCorrSourceBase].station, base);
    EXPECT_EQ(state.corrSource[kCorrSourceBase].id, 12);

    // Every kept satellite: L1 with L1, L2P with L2P, L2C with the base's
    // L2P, GLONASS L2P and L2 C/A with the base's L2 C/A.
    std::vector<Pair> expected;
    for (int i = 0; i < rover->satCount; ++i) {
        const int svid = rover->sats[i].svid;
        if (svid <= 32) {
            if (svid != dropped) expected.emplace_back(svid, 0, 0, 1, 0);
            expected.emplace_back(svid, 2, 2, 1, 0);
            expected.emplace_back(svid, 3, 2, 1, 0);
        } else if (!c.glonassRemoved) {
            expected.emplace_back(svid, 8, 8, 1, 0);
            expected.emplace_back(svid, 10, 11, 1, 0);
            expected.emplace_back(svid, 11, 11, 1, 0);
        }
    }
    std::vector<Pair> got;
    for (const FilterMeas* m = dd.measHead; m != nullptr; m = m->next) {
        const SignalData& second = state.satFilterData[m->satFilterSlot2].sig[m->sigIdx2];
        got.emplace_back(m->svid, m->sigType, second.sigType, m->srcIdx, m->ephSlot);
        EXPECT_EQ(m->rxIdx, 0);
        EXPECT_EQ(m->rxIdx2, 1);
        EXPECT_EQ(m->phaseUsed, 1);
        EXPECT_EQ(m->codeUsed, 1);
        EXPECT_EQ(m->srcIdx2, 1);
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DdSelectionHostTest,
                         ::testing::Values(DdCase{"gps_glonass", -1, -1, 0.0, false, 9, 0, false},
                                           DdCase{"base_age_0_9", -1, -1, 0.9, false, 9, 0, false},
                                           // Base data 1.5 s old with maxCorrAge[1] = 1 s.
                                           DdCase{"base_age_1_5", -1, -1, 1.5, false, 16, 8, false},
                                           // Code at both ends but carrier only at the rover: no pair.
                                           DdCase{"carrier_one_end", -1, 0, 0.0, true, 9, 0, false},
                                           // One GLONASS satellite: its L1 pair alone does not stay.
                                           DdCase{"glonass_pairs_removed", 2, 1, 0.0, false, 9, 0, true},
                                           // One GPS satellite: 3 pairs are too few.
                                           DdCase{"too_few", 1, 0, 0.0, false, 16, 1, false}),
                         RowName());

}  // namespace
}  // namespace kel::test
