// Integrity of the standalone filters at low redundancy: the simulated sky
// above 15 degrees cut to four, five or six satellites, one of them with a
// code bias of 50 to 100 m from the first epoch or from a later one. Each
// epoch prints, for MAIN SA and MAIN ZD, the status, the position error
// against the simulator's truth, the overall-model statistic, its threshold,
// the code plus Doppler redundancy, the protection levels and the biased
// satellite's code variance and minimal detectable bias.
//
// A bias that appears while the filters hold a good position is seen by the
// w-test: with six satellites it is removed and the position stays within a
// metre; with five the removal has no redundancy and the epoch ends with
// status 6. A bias present from the first epoch at code redundancy 1 lies
// mostly in the position: its share in the residuals keeps the statistic far
// below the threshold, the epoch keeps status 0 and the error shows in the
// printed minimal detectable bias, which exceeds the bias. Without code
// redundancy the test is not computed: both values read -2e10. A receiver
// clock that is not steered (tags and codes carrying an offset of +-5 ms,
// its drift and a 1-ms jump) changes none of this at five satellites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/common/filter_epoch.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr int kFilters[2] = {kGenKfMainSa, kGenKfMainZd};
constexpr float kNotComputed = -2e10f;

struct EpochFigures {
    std::int32_t status;
    double error;  // m, against the truth
    float statistic;
    float threshold;
    std::int32_t redundancy;  // code plus Doppler
    std::int32_t codeRedundancy;
    float hpl, vpl;
    float biasedVar;  // m^2, a-priori code variance of the biased satellite; -1 not in use
    float biasedMdb;  // m
};

struct Scenario {
    const char* name;
    int satellites;
    double bias;    // m added to every code of the last kept satellite
    int biasFrom;   // first epoch with the bias
    int later = 0;  // satellites kept from biasFrom on (the first of those above); 0 the same
    // An unsteered receiver clock: the tags carry the offset (s), its drift
    // (s/s) and a jump (s) before epoch kJumpEpoch; 0 a steered clock.
    double clockOffset = 0.0;
    double clockDrift = 0.0;
    double clockJump = 0.0;
};

struct LowRun {
    std::vector<std::vector<EpochFigures>> epochs;  // [epoch][MAIN SA, MAIN ZD]
    std::vector<int> prns;                          // the satellites kept
};

constexpr int kEpochs = 20;
constexpr int kJumpEpoch = 10;
constexpr double kC = 299792458.0;

LowRun run(const Scenario& c) {
    SimConfig sim = zdScenarioSimulation(kEpochs);
    sim.elevationMaskDeg = 15.0;
    if (c.clockOffset != 0.0) {
        sim.rover.unsteeredTags = true;
        sim.rover.clockBias = c.clockOffset * kC;
        sim.rover.clockDrift = c.clockDrift * kC;
        sim.rover.clockJumps = {{sim.firstTow + (kJumpEpoch - 0.5) * sim.interval, c.clockJump * kC}};
    }
    LowRun out;
    {
        GnssSimulator probe(sim);
        auto record = std::make_unique<MeasEpochRecord>();
        probe.epoch(0, record.get(), nullptr, nullptr);
        for (int i = 0; i < record->satCount && static_cast<int>(out.prns.size()) < c.satellites; ++i)
            out.prns.push_back(record->sats[i].svid);
    }
    const int later = c.later > 0 ? c.later : c.satellites;
    const int biased = out.prns[static_cast<std::size_t>(later - 1)];
    for (int k = c.biasFrom; k < kEpochs && c.bias != 0.0; ++k)
        for (int signal = 0; signal < 3; ++signal)
            sim.codeOutliers.push_back({k, 0, static_cast<std::uint8_t>(biased), signal, c.bias});
    EpochHost host(zdStandaloneScenario(sim));
    if (!host.ok()) return out;
    GnssSimulator simulator(sim);
    auto rover = std::make_unique<MeasEpochRecord>();
    for (int k = 0; k < kEpochs; ++k) {
        SimTruth truth;
        simulator.epoch(k, rover.get(), nullptr, &truth);
        int kept = 0;
        const auto last = out.prns.begin() + (k >= c.biasFrom ? later : c.satellites);
        for (int i = 0; i < rover->satCount; ++i)
            if (std::find(out.prns.begin(), last, rover->sats[i].svid) != last)
                rover->sats[kept++] = rover->sats[i];
        rover->satCount = kept;
        HostEpochRecord record{};
        host.runEpoch(*rover, nullptr, &record);
        std::vector<EpochFigures> figures;
        for (const int f : kFilters) {
            const PosFilterSolution& s = host.engine().posFilterOutput.solution[f];
            EpochFigures e{record.filter[f].status,
                           distance3(record.filter[f].xyz, truth.rover.position[0]),
                           s.overallModel,
                           s.overallThreshold,
                           s.codeRedundancy + s.dopplerRedundancy,
                           s.codeRedundancy,
                           s.hpl,
                           s.vpl,
                           -1.0f,
                           -1.0f};
            for (const FilterMeas* m = host.engine().posFilterState.filterData[f].measHead; m != nullptr;
                 m = m->next)
                if (m->svid == biased && m->codeUsed != 0) {
                    e.biasedVar = m->codePost.var;
                    e.biasedMdb = m->codePost.mdb;
                }
            figures.push_back(e);
        }
        out.epochs.push_back(figures);
    }
    return out;
}

void print(const Scenario& c, const LowRun& r) {
    std::printf(
        "[ INTEGRITY ] %s: %d satellites, bias %.0f m on PRN %d from epoch %d", c.name, c.satellites, c.bias,
        r.prns.empty() ? 0 : r.prns[static_cast<std::size_t>((c.later > 0 ? c.later : c.satellites) - 1)],
        c.biasFrom);
    if (c.clockOffset != 0.0)
        std::printf(", unsteered receiver clock %+.0f ms, %+.0f us/s, %+.0f ms at epoch %d",
                    c.clockOffset * 1e3, c.clockDrift * 1e6, c.clockJump * 1e3, kJumpEpoch);
    std::printf("\n");
    std::printf(
        "[ INTEGRITY ] epoch | MAIN SA, MAIN ZD: status, error (m), OM statistic, threshold, "
        "redundancy (code), HPL, VPL (m), biased code sigma, MDB (m)\n");
    for (std::size_t k = 0; k < r.epochs.size(); ++k) {
        std::printf("[ INTEGRITY ] %3zu", k);
        for (const EpochFigures& f : r.epochs[k])
            std::printf(" | %d %7.2f %9.3g %9.3g %d (%d) %8.3g %8.3g %5.2f %7.1f", f.status, f.error,
                        f.statistic, f.threshold, f.redundancy, f.codeRedundancy, f.hpl, f.vpl,
                        f.biasedVar > 0.0f ? std::sqrt(f.biasedVar) : -1.0f, f.biasedMdb);
        std::printf("\n");
    }
}

TEST(ZdIntegrityLowRedundancy, BiasedSatelliteAtFiveAndSixSatellites) {
    ScopedUserEnv env;
    const Scenario scenarios[] = {
        {"no bias", 5, 0.0, 0},
        {"no bias", 6, 0.0, 0},
        {"bias appears", 5, 50.0, 10},
        {"bias appears", 5, 100.0, 10},
        {"bias appears", 6, 50.0, 10},
        {"bias appears", 6, 100.0, 10},
        {"bias from the start", 5, 75.0, 0},
        {"bias from the start", 6, 75.0, 0},
        {"bias with four satellites left", 6, 75.0, 10, 4},
        // The unsteered clock: tags and codes carry the same offset.
        {"unsteered clock", 5, 0.0, 0, 0, 5e-3, 1e-6, 1e-3},
        {"unsteered clock", 5, 0.0, 0, 0, -5e-3, -1e-6, -1e-3},
        {"unsteered clock, bias appears", 5, 75.0, 10, 0, 5e-3, 1e-6, 1e-3},
    };
    for (const Scenario& c : scenarios) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.satellites) + " satellites, bias " +
                     std::to_string(c.bias) + ", clock " + std::to_string(c.clockOffset));
        const LowRun r = run(c);
        ASSERT_EQ(r.epochs.size(), static_cast<std::size_t>(kEpochs));
        ASSERT_EQ(r.prns.size(), static_cast<std::size_t>(c.satellites));
        print(c, r);
        for (int k = 0; k < kEpochs; ++k)
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE("epoch " + std::to_string(k) + " filter " + std::to_string(kFilters[i]));
                const EpochFigures& f = r.epochs[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
                const bool biased = c.bias != 0.0 && k >= c.biasFrom;
                const int n = k >= c.biasFrom && c.later > 0 ? c.later : c.satellites;
                // The test's inputs: code and Doppler redundancy of the
                // satellites in use (one less after a removal).
                if (f.status == 0) {
                    EXPECT_EQ(f.codeRedundancy, f.redundancy / 2) << "code and Doppler count alike";
                    EXPECT_GE(f.codeRedundancy, std::max(n - 5, 0));
                    EXPECT_LE(f.codeRedundancy, n - 4);
                }
                if (!biased || n >= 6) {
                    // Nothing to find, or the outlier removed: the truth within a metre.
                    EXPECT_EQ(f.status, 0);
                    EXPECT_LT(f.error, 1.0);
                    if (biased) {
                        EXPECT_EQ(f.codeRedundancy, n - 5);
                    }
                    continue;
                }
                if (f.status != 0) {
                    // A failed epoch: no protection levels.
                    EXPECT_EQ(f.hpl, kNotComputed);
                    EXPECT_EQ(f.vpl, kNotComputed);
                    continue;
                }
                if (f.redundancy < 1) {
                    // No redundancy: the test is not computed and the status kept.
                    EXPECT_EQ(f.statistic, kNotComputed);
                    EXPECT_EQ(f.threshold, kNotComputed);
                } else if (f.error > 30.0) {
                    // An error the test cannot see at this redundancy: the
                    // statistic stays below its threshold.
                    EXPECT_LT(f.statistic, f.threshold);
                    // On the epoch the bias enters, least squares at code
                    // redundancy 1: smaller than the smallest bias the w-test
                    // detects. Later the state carries it and the innovations
                    // no longer show it.
                    if (k == c.biasFrom) {
                        EXPECT_GT(f.biasedMdb, c.bias);
                    }
                }
                EXPECT_GT(f.hpl, 0.0f);
                EXPECT_GT(f.vpl, 0.0f);
            }
        // A bias that appears against a held position at five satellites
        // leaves no redundancy for its removal: status 6 from then on.
        if (c.satellites == 5 && c.later == 0 && c.biasFrom > 0) {
            for (int k = c.biasFrom; k < kEpochs; ++k)
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(r.epochs[static_cast<std::size_t>(k)][i].status, 6) << k;
                }
        }
    }
}

}  // namespace
}  // namespace kel::test
