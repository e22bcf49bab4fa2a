// The PPP rover through the epoch host: simulated GPS and GLONASS epochs,
// dual frequency, with satellite clock errors, precise clock entries of
// kinds 3 and 4 made from the simulator's clocks, and a start 10 km off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/zd/ppp_base_fix.h"
#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/ppp_support.h"

namespace kel::test {
namespace {

constexpr std::uint8_t kStandAlone = 0x80;  // pmRoverMode bits
constexpr std::uint8_t kPpp = 0x10;
constexpr std::int32_t kWaiting = 5;

// PDOP of unit lines of sight with a common clock: sqrt of the position
// trace of (A^T A)^-1, A's rows (e, 1); infinite when singular.
double pdop(const std::vector<std::array<double, 3>>& los) {
    double m[4][8] = {};
    for (const auto& e : los) {
        const double row[4] = {e[0], e[1], e[2], 1.0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) m[i][j] += row[i] * row[j];
    }
    for (int i = 0; i < 4; ++i) m[i][4 + i] = 1.0;
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (std::fabs(m[p][c]) < 1e-12) return INFINITY;
        for (int k = 0; k < 8; ++k) std::swap(m[c][k], m[p][k]);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = 0; k < 8; ++k) m[r][k] -= f * m[c][k];
        }
    }
    double trace = 0.0;
    for (int i = 0; i < 3; ++i) trace += m[i][4 + i] / m[i][i];
    return std::sqrt(trace);
}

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
        // The receiver starts its carrier at the code's range: a new
        // ambiguity is near 0 (the filter gives it 10000 m^2).
        sim.carrierFromCode = true;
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
            rlMode = 1;  // integrity monitoring: outliers are removed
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
    // edit (may be empty) changes a rover record before its epoch.
    using Edit = std::function<void(int, MeasEpochRecord*, const SimTruth&)>;
    // engineEdit (may be empty) changes the engine before an epoch.
    using EngineEdit = std::function<void(int, NavEngineContext&)>;
    PppRun run(int count, int few = 0, const Edit& edit = {}, const EngineEdit& engineEdit = {}) {
        const HostScenario s = scenario(count);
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
            if (edit) edit(k, rover.get(), truth);
            NavEngineContext& e = host.engine();
            EXPECT_GT(
                writePppClockEntries(&e.diffCorrContext, host.stores(), s.simulation->week, truth.rover), 0);
            if (engineEdit) engineEdit(k, e);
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
// then on.
TEST_F(PppHostTest, WaitsForMainZdThenComputes) {
    constexpr int kCount = 60;
    constexpr int kFew = 3;
    const PppRun run = this->run(kCount, kFew);
    EXPECT_GT(run.gpsSatellites, 4);
    EXPECT_GT(run.glonassSatellites, 2);
    int waiting = 0;
    for (int k = 0; k < kCount; ++k) {
        const HostEpochRecord& record = run.records[static_cast<std::size_t>(k)];
        const HostFilterRecord& r = record.filter[kGenKfPpp];
        ASSERT_EQ(r.solType, 6) << k;
        ASSERT_EQ(r.status, record.filter[kGenKfMainZd].kfInit != 0 ? 0 : kWaiting) << k;
        if (r.status == kWaiting) ++waiting;
    }
    EXPECT_EQ(waiting, kFew);
}

// Within 1 m of the truth over the last 10 minutes, where MAIN ZD keeps
// metres of the clock errors. Prints the error of each of those epochs.
// Two satellites rise at epoch 917, after the solution has converged to
// centimetres: their ambiguities must not make Pminus singular.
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

// An outlier whose removal leaves a PDOP above 15 ends the PPP epoch with
// the DOP status. At epoch 60 the rover keeps six satellites of PDOP > 20
// and one more that brings the PDOP below 6 (chosen from the truth's lines
// of sight); that satellite's codes are 3 km long (the code variances are of order 1e4 m^2).
TEST_F(PppHostTest, OutlierRemovalLeavingAPoorGeometryEndsWithTheDopStatus) {
    constexpr int kEpoch = 60;
    std::vector<int> kept;
    int outlier = -1;
    const Edit edit = [&](int k, MeasEpochRecord* rover, const SimTruth& truth) {
        if (k != kEpoch) return;
        const std::vector<SimSatTruth>& sats = truth.rover.sats[0];
        const double* rx = truth.rover.position[0];
        std::vector<std::array<double, 3>> los;
        for (const SimSatTruth& t : sats) {
            const double d[3] = {t.position[0] - rx[0], t.position[1] - rx[1], t.position[2] - rx[2]};
            const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            los.push_back({d[0] / r, d[1] / r, d[2] / r});
        }
        // Six satellites of PDOP > 20 and a seventh that brings it below 6.
        const int n = static_cast<int>(los.size());
        std::vector<int> pick = {0, 1, 2, 3, 4, 5};
        while (outlier < 0 && pick.back() < n) {
            std::vector<std::array<double, 3>> six;
            for (int i : pick) six.push_back(los[static_cast<std::size_t>(i)]);
            const double poor = pdop(six);
            for (int x = 0; x < n && outlier < 0 && std::isfinite(poor) && poor > 20.0; ++x) {
                if (std::find(pick.begin(), pick.end(), x) != pick.end()) continue;
                std::vector<std::array<double, 3>> seven = six;
                seven.push_back(los[static_cast<std::size_t>(x)]);
                if (pdop(seven) >= 6.0) continue;
                outlier = sats[static_cast<std::size_t>(x)].svid;
                for (int i : pick) kept.push_back(sats[static_cast<std::size_t>(i)].svid);
            }
            // The next combination in lexicographic order.
            int i = 5;
            while (i > 0 && pick[static_cast<std::size_t>(i)] == n - 6 + i) --i;
            ++pick[static_cast<std::size_t>(i)];
            for (int j = i + 1; j < 6; ++j)
                pick[static_cast<std::size_t>(j)] = pick[static_cast<std::size_t>(j - 1)] + 1;
        }
        kept.push_back(outlier);
        int out = 0;
        for (int i = 0; i < rover->satCount; ++i) {
            SatMeasRecord& sat = rover->sats[i];
            if (std::find(kept.begin(), kept.end(), sat.svid) == kept.end()) continue;
            if (sat.svid == outlier)
                for (SignalMeasRecord& m : sat.signals)
                    if ((m.flags & MEAS_FLAG_PRESENT) != 0) m.pseudorange += 3000.0;
            rover->sats[out++] = sat;
        }
        rover->satCount = out;
    };
    const PppRun run = this->run(kEpoch + 1, 0, edit);
    ASSERT_GT(outlier, 0) << "no such geometry";
    ASSERT_EQ(kept.size(), 7u);
    std::printf("PPP DOP re-check: outlier SVID %d\n", outlier);
    for (int k = 0; k < kEpoch; ++k)
        ASSERT_EQ(run.records[static_cast<std::size_t>(k)].filter[kGenKfPpp].status, 0) << k;
    EXPECT_EQ(run.records[kEpoch].filter[kGenKfPpp].solType, 6);
    EXPECT_EQ(run.records[kEpoch].filter[kGenKfPpp].status, kDopResultInvalid);
}

// A PPP filter that loses KFinit restarts by least squares from the MAIN
// ZD reference and converges again. The troposphere's constraint keeps the
// epoch's start value as its centre, and a restart weights the rows as the
// first pass did: otherwise every restart moves the height by centimetres,
// the code sum never settles and the status stays 5.
TEST_F(PppHostTest, RecoversAfterLosingKfInit) {
    constexpr int kCount = 60;
    constexpr int kLoss = 30;
    constexpr int kWithin = 3;  // epochs
    const PppRun run = this->run(kCount, 0, {}, [](int k, NavEngineContext& e) {
        if (k == kLoss) e.posFilterOutput.solution[kGenKfPpp].kfInit = 0;
    });
    for (int k = 0; k < kCount; ++k) {
        const HostFilterRecord& r = run.records[static_cast<std::size_t>(k)].filter[kGenKfPpp];
        if (k >= kLoss && k < kLoss + kWithin) continue;
        EXPECT_EQ(r.status, 0) << k;
        EXPECT_EQ(r.kfInit, 1) << k;
        EXPECT_LT(distance3(r.xyz, run.truths[static_cast<std::size_t>(k)].rover.position[0]), 10.0) << k;
    }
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
