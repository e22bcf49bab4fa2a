// The zero-difference data selection through the epoch host on simulated
// epochs: a table of scenarios (enabled SOLTYPEs through the settings,
// satellites kept, ionosphere model) and, per filter, the SOLTYPE, the
// alternative SOLTYPE, the status words and the measurement set as (SVID,
// signal type, source, ephemeris slot) tuples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

using Tuple = std::tuple<int, int, int, int>;  // SVID, signal type, srcIdx, ephSlot

struct SelectionCase {
    const char* name;
    std::uint8_t roverMode;  // pmRoverMode bits: 0x80 StandAlone, 0x40 SBAS, 0x20 DGPS, 0x10 PPP
    std::int32_t ionoModel;  // imModel
    int gps;                 // GPS satellites kept (-1 all)
    int glonass;             // GLONASS satellites kept (-1 all)
    // Expected, MAIN SA and MAIN ZD (filterIdx 1, 2).
    std::int32_t saSolType;
    std::int32_t zdSolType;
    std::int32_t zdAltSolType;
    std::int32_t status3;  // status word of SOLTYPE 3
    bool zdSetFilled;      // MAIN ZD's set holds one L1 C/A node per kept satellite
};

std::vector<Tuple> setOf(const FilterData& d) {
    std::vector<Tuple> out;
    for (const FilterMeas* m = d.measHead; m != nullptr && out.size() <= kFilterMeasNodes; m = m->next)
        out.emplace_back(m->svid, m->sigType, m->srcIdx, m->ephSlot);
    return out;
}

// Keeps the first gps GPS and glonass GLONASS satellites of a record.
void keep(MeasEpochRecord* r, int gps, int glonass) {
    int out = 0;
    int nGps = 0, nGlo = 0;
    for (int i = 0; i < r->satCount; ++i) {
        const bool isGps = r->sats[i].svid <= 32;
        int& n = isGps ? nGps : nGlo;
        const int limit = isGps ? gps : glonass;
        if (limit >= 0 && n >= limit) continue;
        ++n;
        r->sats[out++] = r->sats[i];
    }
    r->satCount = out;
}

class SelectionHostTest : public ::testing::TestWithParam<SelectionCase> {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        glonass_ = env_.dir().file("glonass.15g");
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
    }
    ScopedUserEnv env_;
    std::string glonass_;
};

TEST_P(SelectionHostTest, ChoosesSolTypeAndSet) {
    const SelectionCase& c = GetParam();
    HostScenario s;
    s.settings = [&c] {
        Conf_resetToDefaults(mibRoot);
        pmMode = 2;
        pmRoverMode[0] = c.roverMode;
        imModel = c.ionoModel;
    };
    SimConfig sim;
    sim.week = 1865;
    sim.firstTow = 259200.0 + 23.75 * 3600.0;
    sim.interval = 1.0;
    sim.count = 2;
    sim.rover.present = true;
    sim.rover.xyz[0] = -1882182.8402;
    sim.rover.xyz[1] = -4464343.6597;
    sim.rover.xyz[2] = 4136557.1040;
    sim.glonassNavigationFile = glonass_;
    s.simulation = sim;
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    // Read by the selection itself: set again after the host's conversions,
    // which start the SDK with default settings.
    imModel = c.ionoModel;
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    HostEpochRecord record{};
    for (int k = 0; k < sim.count; ++k) {
        simulator.epoch(k, rover.get(), nullptr, nullptr);
        keep(rover.get(), c.gps, c.glonass);
        host.selectEpoch(*rover, nullptr, &record);
    }
    const PosFilterState& state = host.engine().posFilterState;
    const FilterData& sa = state.filterData[1];
    const FilterData& zd = state.filterData[2];
    EXPECT_EQ(sa.solType, c.saSolType);
    EXPECT_EQ(zd.solType, c.zdSolType);
    EXPECT_EQ(zd.altSolType, c.zdAltSolType);
    EXPECT_EQ(record.status[3], c.status3);
    EXPECT_EQ(record.stepResult[6], c.zdSolType != 16 ? 1 : 0);
    // MAIN PPP is not enabled; AUX1 ZD without the two-antenna mode is not run.
    EXPECT_EQ(state.filterData[4].solType, 16);

    // The set as built, also when the gate failed (only the usage is
    // cleared then).
    std::vector<Tuple> expected;
    if (c.zdSetFilled)
        for (int i = 0; i < rover->satCount; ++i) {
            const int svid = rover->sats[i].svid;
            expected.emplace_back(svid, svid <= 32 ? 0 : 8, 0, 0);
        }
    std::vector<Tuple> got = setOf(zd);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(zd.nrMeas, expected.size());
    // Carriers are not used by the zero-difference filters that run.
    if (zd.solType != 16) {
        for (const FilterMeas* m = zd.measHead; m != nullptr; m = m->next) EXPECT_EQ(m->phaseUsed, 0);
    }
    if (zd.solType == 16) {
        EXPECT_EQ(zd.usage.nrCode, 0);
        for (int b = 0; b < state.measEpoch[0].nrSats; ++b)
            EXPECT_EQ(state.measEpoch[0].sat[b].usage[2].state, 0);
    }
    if (c.ionoModel == 4 && c.zdSolType == 3) {
        EXPECT_EQ(host.engine().posFilterConfig.ionoSel[2].modelCode, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectionHostTest,
    ::testing::Values(SelectionCase{"standalone_gps_glonass", 0x80, -2, -1, -1, 3, 3, 3, 0, true},
                      SelectionCase{"standalone_gps_only", 0x80, -2, -1, 0, 3, 3, 3, 0, true},
                      // Gate mode 2 (measurements available): one constellation needs 3 codes.
                      SelectionCase{"gate_gps_3", 0x80, -2, 3, 0, 3, 3, 3, 0, true},
                      SelectionCase{"gate_gps_2", 0x80, -2, 2, 0, 16, 16, 3, 1, true},
                      // Two constellations need one code more.
                      SelectionCase{"gate_gps2_glonass1", 0x80, -2, 2, 1, 16, 16, 3, 1, true},
                      SelectionCase{"gate_gps2_glonass2", 0x80, -2, 2, 2, 3, 3, 3, 0, true},
                      // MultiFreq: MAIN SA has no estimate and no satellites; MAIN ZD has
                      // the dual-frequency estimates.
                      SelectionCase{"multifreq", 0x80, 4, -1, -1, 16, 3, 3, 0, true}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel::test
