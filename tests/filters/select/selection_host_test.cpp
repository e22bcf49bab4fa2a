// The zero-difference data selection through the epoch host on simulated
// epochs: a table of scenarios (enabled SOLTYPEs through the settings,
// satellites kept, ionosphere model) and, per filter, the SOLTYPE, the
// alternative SOLTYPE, the status words and the measurement set as (SVID,
// signal type, source, ephemeris slot) tuples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/sim/epoch_feed.h"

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

using SelectionHostTest = SelectionParamTest<SelectionCase>;

TEST_P(SelectionHostTest, ChoosesSolTypeAndSet) {
    const SelectionCase& c = GetParam();
    HostScenario s;
    s.settings = roverSettings(c.roverMode, [&c] { imModel = c.ionoModel; });
    SimConfig sim = selectionSimulation(env_.file(), 2);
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
        keepSatellites(rover.get(), c.gps, c.glonass);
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
    RowName());

// BASE ZD always gates with mode 3: GPS and GLONASS need more than 3 + 1
// codes. The base epoch's satellites are limited; the rover keeps all, so
// MAIN DD finds the base in the first epoch and BASE ZD sees it as active
// in the second.
struct BaseGateCase {
    const char* name;
    int gps, glonass;  // base satellites kept
    bool passes;
};

using BaseZdGateTest = SelectionParamTest<BaseGateCase>;

TEST_P(BaseZdGateTest, GateModeThreeOnTheBaseEpoch) {
    const BaseGateCase& c = GetParam();
    HostScenario s;
    s.settings = roverSettings(0x88, [] { dcaRTKCorr = 10; });  // StandAlone, RTKFloat
    SimConfig sim = selectionSimulation(env_.file(), 2);
    sim.base = sim.rover;
    sim.base.xyz[0] += 2000.0;
    sim.base.stationId = 12;
    s.simulation = sim;
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    const PosFilterConfig& config = host.engine().posFilterConfig;
    ASSERT_EQ(config.solTypeEnabled[0], 1);  // static base with RTK
    ASSERT_EQ(config.solTypeEnabled[1], 0);
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    HostEpochRecord record{};
    for (int k = 0; k < sim.count; ++k) {
        simulator.epoch(k, rover.get(), nullptr, nullptr);
        BaseStation* base =
            simulator.writeBaseStation(k, &host.engine().diffCorrContext, false, 0.0, nullptr);
        ASSERT_NE(base, nullptr);
        keepSatellites(&base->epoch, c.gps, c.glonass);
        host.selectEpoch(*rover, base, &record);
    }
    const PosFilterState& state = host.engine().posFilterState;
    const FilterData& baseZd = state.filterData[0];
    EXPECT_EQ(record.stepResult[4], c.passes ? 1 : 0);
    // One code node per base satellite, GPS L1 C/A and GLONASS L1 C/A, from the base.
    std::vector<Tuple> expected;
    for (int i = 0; i < c.gps + c.glonass; ++i) {
        const int svid = state.measEpoch[1].sat[i].svid;
        expected.emplace_back(svid, svid <= 32 ? 0 : 8, 1, 0);
    }
    std::vector<Tuple> got = setOf(baseZd);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(state.measEpoch[1].nrSats, c.gps + c.glonass);
    if (c.passes) {
        // The active base has a known position: SOLTYPE 0.
        EXPECT_EQ(baseZd.solType, 0);
        EXPECT_EQ(record.status[0], 0);
        for (const FilterMeas* m = baseZd.measHead; m != nullptr; m = m->next) EXPECT_EQ(m->phaseUsed, 0);
    } else {
        EXPECT_EQ(baseZd.solType, 16);
        EXPECT_EQ(baseZd.altSolType, 0);
        EXPECT_EQ(record.status[0], 1);
        EXPECT_EQ(baseZd.usage.nrCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BaseZdGateTest,
                         ::testing::Values(BaseGateCase{"gps2_glonass2_fails", 2, 2, false},
                                           BaseGateCase{"gps3_glonass2_passes", 3, 2, true},
                                           BaseGateCase{"gps4_passes", 4, 0, true},
                                           BaseGateCase{"gps3_fails", 3, 0, false}),
                         RowName());

// MAIN PPP needs more than 4 satellites with a PPP correction whose orbit
// issue of data names the satellite's ephemeris. Corrections are written
// into the GPS set of the variant pair in use (clock state 3: GPS clock).
struct PppCase {
    const char* name;
    int corrected;  // GPS satellites with a correction, the record's first
    std::int32_t solType;
    std::int32_t status6;
};

using PppSelectionTest = SelectionParamTest<PppCase>;

TEST_P(PppSelectionTest, NeedsFiveCorrectedSatellites) {
    const PppCase& c = GetParam();
    HostScenario s;
    s.settings = roverSettings(0x90);  // StandAlone, PPP
    SimConfig sim = selectionSimulation(env_.file(), 1);
    s.simulation = sim;
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.engine().posFilterConfig.solTypeEnabled[6], 1);
    DiffCorrContext& corr = host.engine().diffCorrContext;
    ASSERT_NE(corr.gpsPair, nullptr);
    ASSERT_NE(*corr.gpsPair, nullptr);
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, rover.get(), nullptr, nullptr);
    keepSatellites(rover.get(), -1, 0);
    ASSERT_GE(rover->satCount, c.corrected + 1);
    const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
    std::map<int, int> iode;
    for (const SimEphemeris& e : simulator.ephemerides()) iode[e.prn] = static_cast<int>(e.iode);
    std::vector<int> corrected;
    for (int i = 0; i < c.corrected; ++i) {
        const int svid = rover->sats[i].svid;
        RTCMVEntry& e = (*corr.gpsPair)->gps[svid - 1];
        e.orbitState = 2;
        e.orbitTime = t - 2.0;
        e.orbitIod = static_cast<std::uint16_t>(iode[svid]);
        e.clockState = 3;
        e.clockTime = t - 2.0;
        e.clockCorrection = 0.0;
        corrected.push_back(svid);
    }
    HostEpochRecord record{};
    host.selectEpoch(*rover, nullptr, &record);
    const PosFilterState& state = host.engine().posFilterState;
    const FilterData& ppp = state.filterData[4];
    EXPECT_EQ(ppp.solType, c.solType);
    EXPECT_EQ(ppp.altSolType, 6);
    EXPECT_EQ(record.status[6], c.status6);
    EXPECT_EQ(record.stepResult[8], 1);  // the gate passes either way
    if (c.solType != 6) return;
    // The corrected satellites stay, their L1 C/A nodes with the PPP source.
    std::vector<Tuple> expected;
    for (int svid : corrected) expected.emplace_back(svid, 0, 13, 0);
    std::vector<Tuple> got = setOf(ppp);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (int b = 0; b < state.measEpoch[0].nrSats; ++b) {
        const PosFilterSatMeasEpoch& sat = state.measEpoch[0].sat[b];
        const bool isCorrected = std::find(corrected.begin(), corrected.end(), sat.svid) != corrected.end();
        EXPECT_EQ(sat.pppCorr != nullptr, isCorrected) << int(sat.svid);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PppSelectionTest,
                         ::testing::Values(PppCase{"five_corrected", 5, 6, 0},
                                           PppCase{"four_corrected", 4, 16, 1},
                                           PppCase{"none_corrected", 0, 16, 1}),
                         RowName());

// MAIN ZD with DGPS, alone or beside SBAS: more than 3 satellites with an
// RTCM 2 code correction of the base choose SOLTYPE 5, even when SBAS
// corrects every satellite; with 3, SBAS (SOLTYPE 4) or the standalone
// SOLTYPE is chosen and status[5] is 1, since more than 3 standalone
// satellites exist. The code corrections are written into the station the
// simulator publishes; the SBAS corrections come as DO-229 messages of GEO
// PRN 126 for every GPS satellite.
struct DgpsCase {
    const char* name;
    int dgpsCorrected;  // GPS satellites with a code correction, the record's first
    bool sbas;          // SBAS enabled and correcting every GPS satellite
    std::int32_t solType;
    std::int32_t status4;  // not checked without SBAS
    std::int32_t status5;
};

using DgpsSelectionTest = SelectionParamTest<DgpsCase>;

TEST_P(DgpsSelectionTest, ChoosesDgpsWithFourCorrectedSatellites) {
    const DgpsCase& c = GetParam();
    constexpr std::uint8_t kGeo = 126;
    HostScenario s;
    // StandAlone and DGPS, with SBAS of a configured GEO.
    s.settings = roverSettings(c.sbas ? 0xE0 : 0xA0, [] { sbcSatellite = kGeo; });
    s.apriori = selectionApriori();  // the bases are chosen by distance
    SimConfig sim = selectionSimulation(env_.file(), 1);
    sim.firstTow = 259200.0 + 1.5 * 3600.0;  // 01:30: 13 GPS satellites in view
    sim.base = sim.rover;
    sim.base.xyz[0] += 2000.0;
    sim.base.stationId = 12;
    s.simulation = sim;
    EpochHost host(s);
    ASSERT_TRUE(host.ok());
    sbcSatellite = kGeo;  // read by the selection; the host's conversions reset it
    ASSERT_EQ(host.engine().posFilterConfig.solTypeEnabled[5], 1);
    ASSERT_EQ(host.engine().posFilterConfig.solTypeEnabled[4], c.sbas ? 1 : 0);
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, rover.get(), nullptr, nullptr);
    keepSatellites(rover.get(), -1, 0);
    ASSERT_GE(rover->satCount, 10);
    BaseStation* base = simulator.writeBaseStation(0, &host.engine().diffCorrContext, false, 0.0, nullptr);
    ASSERT_NE(base, nullptr);
    const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
    const double lambda1 = 299792458.0 / 1575.42e6;
    std::map<int, int> iode;
    for (const SimEphemeris& e : simulator.ephemerides()) iode[e.prn] = static_cast<int>(e.iode);
    std::vector<int> corrected;
    for (int i = 0; i < c.dgpsCorrected; ++i) {
        const int svid = rover->sats[i].svid;
        Rtcm2CodeCorrection& e = base->codeCorrections[svid];
        e.time = t - 1.0;
        e.pseudorangeCorrection = 0.0f;
        e.rangeRateCorrection = 0.0f;
        e.udre = 0;
        e.iod = static_cast<std::uint16_t>(iode[svid]);
        e.svid = static_cast<std::uint8_t>(svid);
        e.signalType = 0;
        e.factor = lambda1 * lambda1;
        corrected.push_back(svid);
    }
    base->codeCorrectionTime = t - 1.0;
    if (c.sbas) {
        std::vector<SbasSatellite> sats;
        for (int i = 0; i < rover->satCount; ++i)
            sats.push_back({rover->sats[i].svid, iode[rover->sats[i].svid]});
        ASSERT_TRUE(feedSbasCorrections(host, kGeo, t - 2.0, sats));
    }
    HostEpochRecord record{};
    host.selectEpoch(*rover, base, &record);
    const PosFilterState& state = host.engine().posFilterState;
    const FilterData& zd = state.filterData[2];
    EXPECT_EQ(zd.solType, c.solType);
    EXPECT_EQ(zd.altSolType, 3);
    EXPECT_EQ(record.status[5], c.status5);
    if (c.sbas) {
        EXPECT_EQ(record.status[4], c.status4);
        EXPECT_EQ(state.corrSource[kCorrSourceSbas].id, kGeo);
    }
    EXPECT_EQ(record.status[3], 0);  // chosen, or more than 3 standalone satellites
    std::vector<Tuple> expected;
    if (c.solType == 5) {
        // The corrected satellites, their L1 C/A with the first DGPS source.
        for (int svid : corrected) expected.emplace_back(svid, 0, 3, 0);
    } else {
        // Every satellite: SBAS corrected (source 2) or standalone (0).
        for (int i = 0; i < rover->satCount; ++i)
            expected.emplace_back(rover->sats[i].svid, 0, c.solType == 4 ? 2 : 0, 0);
    }
    std::vector<Tuple> got = setOf(zd);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    if (c.solType == 4) {
        for (const FilterMeas* m = zd.measHead; m != nullptr; m = m->next) EXPECT_EQ(m->sbasCorrected, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DgpsSelectionTest,
                         ::testing::Values(DgpsCase{"dgps_four", 4, false, 5, 0, 0},
                                           DgpsCase{"dgps_three", 3, false, 3, 0, 1},
                                           DgpsCase{"dgps_four_over_sbas_all", 4, true, 5, 0, 0},
                                           DgpsCase{"dgps_three_sbas_all", 3, true, 4, 0, 1}),
                         RowName());

// The two-antenna mode: AUX1 ZD on the rover's second antenna and AUX1 DD
// between the two antennas, when both report data.
using Aux1SelectionTest = SelectionTest;

TEST_F(Aux1SelectionTest, SecondAntennaFiltersSelectBothAntennas) {
    for (const bool secondAntenna : {true, false}) {
        SCOPED_TRACE(secondAntenna);
        HostScenario s;
        s.settings = roverSettings(0x80, [] { gaSource = 2; });  // StandAlone; MultiAntenna attitude
        SimConfig sim = selectionSimulation(env_.file(), 1);
        sim.rover.secondAntenna = secondAntenna;
        sim.rover.antennaOffsetEnu[0] = 1.5;
        sim.rover.antennaOffsetEnu[1] = 0.5;
        s.simulation = sim;
        EpochHost host(s);
        ASSERT_TRUE(host.ok());
        const PosFilterConfig& config = host.engine().posFilterConfig;
        ASSERT_EQ(config.solTypeEnabled[7], 1);
        ASSERT_EQ(config.solTypeEnabled[10], 1);
        GnssSimulator simulator(sim);
        auto rover = std::make_unique<MeasEpochRecord>();
        simulator.epoch(0, rover.get(), nullptr, nullptr);
        HostEpochRecord record{};
        host.selectEpoch(*rover, nullptr, &record);
        const PosFilterState& state = host.engine().posFilterState;
        const FilterData& sa = state.filterData[1];
        const FilterData& auxZd = state.filterData[5];
        const FilterData& auxDd = state.filterData[6];
        if (!secondAntenna) {
            // AUX1 ZD finds no code on antenna 1; AUX1 DD does not run.
            EXPECT_EQ(auxZd.solType, 16);
            EXPECT_EQ(auxZd.altSolType, 7);
            EXPECT_EQ(record.stepResult[9], 0);
            EXPECT_EQ(record.stepResult[10], 0);
            EXPECT_EQ(auxDd.measHead, nullptr);
            continue;
        }
        // AUX1 ZD: one L1 C/A node per satellite from antenna 1, with MAIN
        // SA's ephemeris slot.
        EXPECT_EQ(record.stepResult[9], 1);
        EXPECT_EQ(auxZd.solType, 7);
        EXPECT_EQ(record.status[7], 0);
        std::map<int, int> saSlot;
        for (const FilterMeas* m = sa.measHead; m != nullptr; m = m->next) saSlot[m->svid] = m->ephSlot;
        std::vector<Tuple> expected;
        for (int i = 0; i < rover->satCount; ++i) {
            const int svid = rover->sats[i].svid;
            ASSERT_EQ(saSlot.count(svid), 1u) << svid;
            expected.emplace_back(svid, svid <= 32 ? 0 : 8, 0, saSlot[svid]);
        }
        std::vector<Tuple> got = setOf(auxZd);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        for (const FilterMeas* m = auxZd.measHead; m != nullptr; m = m->next) {
            EXPECT_EQ(state.satFilterData[m->satFilterSlot].antIdx, 1);
            EXPECT_EQ(m->phaseUsed, 0);
        }

        // AUX1 DD: every signal of antenna 1 with the same signal of antenna 0.
        EXPECT_EQ(record.stepResult[10], 1);
        EXPECT_EQ(auxDd.solType, 10);
        EXPECT_EQ(record.status[10], 0);
        std::vector<std::tuple<int, int, int>> pairs, expectedPairs;
        for (int i = 0; i < rover->satCount; ++i)
            for (int k = 0; k < MEAS_SLOTS_PER_ANTENNA; ++k) {
                const SignalMeasRecord& m = rover->sats[i].signals[k];
                if ((m.flags & MEAS_FLAG_PRESENT) != 0)
                    expectedPairs.emplace_back(rover->sats[i].svid, m.signalType, m.signalType);
            }
        for (const FilterMeas* m = auxDd.measHead; m != nullptr; m = m->next) {
            const SignalData& second = state.satFilterData[m->satFilterSlot2].sig[m->sigIdx2];
            pairs.emplace_back(m->svid, m->sigType, second.sigType);
            EXPECT_EQ(m->rxIdx, 0);
            EXPECT_EQ(m->rxIdx2, 0);
            EXPECT_EQ(m->srcIdx, 0);
            EXPECT_EQ(m->srcIdx2, 0);
            EXPECT_EQ(m->phaseUsed, 1);
            EXPECT_EQ(state.satFilterData[m->satFilterSlot].antIdx, 1);
            EXPECT_EQ(state.satFilterData[m->satFilterSlot2].antIdx, 0);
        }
        std::sort(pairs.begin(), pairs.end());
        std::sort(expectedPairs.begin(), expectedPairs.end());
        EXPECT_EQ(pairs, expectedPairs);
    }
}

}  // namespace
}  // namespace kel::test
