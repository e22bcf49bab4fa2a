// The DGPS rover through the epoch host: simulated epochs with satellite
// clock errors and stations at 5, 30 and 70 km whose code corrections
// (RTCM 2 type 1 entries, UDRE 1) come from the simulator's truth at each
// station, and a start 10 km off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr std::uint8_t kStandAlone = 0x80;  // pmRoverMode bits
constexpr std::uint8_t kDgps = 0x20;

Llh geodetic(const double xyz[3]) {
    const Xyz x(xyz[0], xyz[1], xyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&x, &llh);
    return llh;
}

// ECEF of the point a distance (m) east of the rover along its parallel.
Xyz eastPoint(double metres) {
    const HostApriori p = eastOf(kZdRover, metres);
    const Llh llh(p.latitude, p.longitude, p.height);
    GT_LocalFrame frame;
    GT_computeLocalFrame(llh.x, llh.y, &frame);
    Xyz xyz;
    GT_convertLlhToXyz(&frame, &llh, &xyz);
    return xyz;
}

class DgpsHostTest : public ::testing::Test {
protected:
    void SetUp() override { sim_ = zdScenarioSimulationWithClockErrors(20); }

    struct Station {
        BaseStation* record = nullptr;
        std::unique_ptr<GnssSimulator> sim;
    };

    // A run: stations at the given distances (m) with their kind words
    // (kCorrTypeRtcmv when not given), the rover modes, least squares each
    // epoch, a change of the rover record and a look after each epoch.
    struct Options {
        std::vector<double> distances;
        std::vector<std::int32_t> kinds;
        std::uint8_t roverMode = kStandAlone | kDgps;
        bool leastSquares = false;
        std::function<void(int, MeasEpochRecord&)> rover;
        std::function<void(int, EpochHost&)> after;
    };

    std::vector<HostEpochRecord> run(const std::vector<double>& distances, std::vector<SimTruth>* truths) {
        Options o;
        o.distances = distances;
        return run(o, truths);
    }

    std::vector<HostEpochRecord> run(const Options& o, std::vector<SimTruth>* truths) {
        const std::vector<double>& distances = o.distances;
        HostScenario s;
        s.settings = [o] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = o.roverMode;
            tmZenithModel = 2;  // MOPS, as the simulator
            tmMappingModel = 2;
            if (o.leastSquares) rdLevel = -1;
        };
        const Llh r = geodetic(kZdRover);
        double perLon = 0.0, perLat = 0.0;
        GT_computeMetersPerRadian(&r, &perLon, &perLat);
        s.apriori = {r.x, r.y + 10000.0 / perLon, r.z};
        s.simulation = sim_;
        EpochHost host(s);
        EXPECT_TRUE(host.ok());
        std::vector<Station> stations(distances.size());
        for (std::size_t k = 0; k < distances.size(); ++k) {
            Station& st = stations[k];
            // The general table of the correction store, as the RTCM 2
            // store fills it.
            st.record = &host.engine().diffCorrContext.bases[k];
            BaseStation& b = *st.record;
            b.stationId = 100 + static_cast<std::int32_t>(k);
            b.corrType = k < o.kinds.size() ? o.kinds[k] : kCorrTypeRtcmv;
            const Xyz p = eastPoint(distances[k]);
            SimConfig c = sim_;
            c.base.present = true;
            c.base.xyz[0] = p.x;
            c.base.xyz[1] = p.y;
            c.base.xyz[2] = p.z;
            st.sim = std::make_unique<GnssSimulator>(c);
        }
        GnssSimulator sim(*s.simulation);
        std::map<int, std::uint16_t> iode;
        for (const SimEphemeris& e : sim.ephemerides()) iode[e.prn] = static_cast<std::uint16_t>(e.iode);
        auto rover = std::make_unique<MeasEpochRecord>();
        auto scratch = std::make_unique<MeasEpochRecord>();
        auto baseScratch = std::make_unique<MeasEpochRecord>();
        std::vector<HostEpochRecord> records(static_cast<std::size_t>(sim_.count));
        for (int k = 0; k < sim_.count; ++k) {
            SimTruth truth;
            sim.epoch(k, rover.get(), nullptr, &truth);
            if (o.rover) o.rover(k, *rover);
            const double t = rover->wnc * 604800.0 + rover->tow / 1000.0;
            for (std::size_t j = 0; j < stations.size(); ++j) {
                Station& st = stations[j];
                st.record->codeCorrectionTime = t;
                BaseReferenceBlock block{};
                block.l1.point = block.l2.point = eastPoint(distances[j]);
                setBasePosition(st.record, &block, 0);
                // The truth is the L1 phase centre (no antenna model).
                st.record->reference.l1.phaseCentre = block.l1.point;
                SimTruth at;
                st.sim->epoch(k, scratch.get(), baseScratch.get(), &at);
                // PRC = range - (code after the broadcast clock): the
                // satellite clock error and the station's atmosphere.
                for (const SimSatTruth& sat : at.base.sats[0]) {
                    if (sat.svid < 1 || sat.svid > 32) continue;
                    const double code = sat.range - sat.clock + sat.troposphere + sat.ionosphereL1 + sat.tgd;
                    const double broadcast = sat.clock - sim_.satClockOffset[sat.svid];
                    Rtcm2CodeCorrection& e = st.record->codeCorrections[sat.svid];
                    e = Rtcm2CodeCorrection{};
                    e.time = t;
                    e.pseudorangeCorrection = static_cast<float>(sat.range - code - broadcast);
                    e.udre = 1;
                    e.iod = iode[sat.svid];
                    e.svid = sat.svid;
                    e.signalType = 0;
                    e.factor = 0.03621168190709115;
                }
            }
            host.runEpoch(*rover, nullptr, &records[static_cast<std::size_t>(k)]);
            if (o.after) o.after(k, host);
            truths->push_back(truth);
        }
        return records;
    }
    ScopedUserEnv env_;
    SimConfig sim_;
};

TEST_F(DgpsHostTest, StationCorrectionsRemoveTheSatelliteClockErrors) {
    for (const std::vector<double>& distances :
         {std::vector<double>{5000.0}, std::vector<double>{5000.0, 30000.0, 70000.0}}) {
        SCOPED_TRACE(distances.size());
        std::vector<SimTruth> truths;
        const std::vector<HostEpochRecord> records = run(distances, &truths);
        int ok = 0;
        for (std::size_t k = 0; k < records.size(); ++k) {
            const HostFilterRecord& r = records[k].filter[kGenKfMainZd];
            ASSERT_EQ(r.solType, 5) << k;
            if (r.status != 0) continue;
            ++ok;
            EXPECT_LT(distance3(r.xyz, truths[k].rover.position[0]), 0.5) << "epoch " << k;
            // MAIN SA on the same epochs keeps the clock errors.
            const HostFilterRecord& sa = records[k].filter[kGenKfMainSa];
            if (sa.status == 0) {
                EXPECT_GT(distance3(sa.xyz, truths[k].rover.position[0]), 1.0) << "epoch " << k;
            }
        }
        EXPECT_GE(ok, 15);
    }
}

// Three stations: one clock state each, every state a station's, and the
// solution within 0.5 m.
TEST_F(DgpsHostTest, ThreeStationsOneClockStateEach) {
    Options o;
    o.distances = {5000.0, 30000.0, 70000.0};
    int checked = 0;
    o.after = [&checked](int k, EpochHost& host) {
        const PosFilterSolution& s = host.engine().posFilterOutput.solution[kGenKfMainZd];
        if (k < 2 || s.status != 0) return;
        ++checked;
        std::vector<std::int32_t> states;
        for (const PosFilterBaseClockIndex& b : s.stateIndex[0].baseClocks)
            if (b.used != kFilterMeasNone) states.push_back(b.state);
        std::vector<std::int32_t> ids;
        for (const PosFilterBaseClock& b : s.baseClock)
            if (b.stationId != -1) ids.push_back(b.stationId);
        std::sort(states.begin(), states.end());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::int32_t>{100, 101, 102})) << k;
        ASSERT_EQ(states.size(), 3u) << k;
        EXPECT_TRUE(std::adjacent_find(states.begin(), states.end()) == states.end()) << k;
        for (const std::int32_t st : states) {
            EXPECT_GE(st, 1);
            EXPECT_LE(st, s.nrStates);
        }
    };
    std::vector<SimTruth> truths;
    const std::vector<HostEpochRecord> records = run(o, &truths);
    EXPECT_GE(checked, 15);
    for (std::size_t k = 2; k < records.size(); ++k) {
        const HostFilterRecord& r = records[k].filter[kGenKfMainZd];
        if (r.status == 0) {
            EXPECT_LT(distance3(r.xyz, truths[k].rover.position[0]), 0.5) << k;
        }
    }
}

// The base-mode flag of the driver's first step: 1 only when every used
// station has kind word 1.
TEST_F(DgpsHostTest, BaseModeOnlyWhenEveryUsedStationIsOfKindOne) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> kinds;
        std::uint8_t flag;
    };
    const Row rows[] = {
        {"three of kind 1", {kCorrTypeRtcmv, kCorrTypeRtcmv, kCorrTypeRtcmv}, 1},
        {"one of kind 0", {kCorrTypeRtcmv, kCorrTypeRtcm2, kCorrTypeRtcmv}, 0},
        {"all of kind 0", {kCorrTypeRtcm2, kCorrTypeRtcm2, kCorrTypeRtcm2}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim_.count = 5;
        Options o;
        o.distances = {5000.0, 30000.0, 70000.0};
        o.kinds = row.kinds;
        std::vector<std::uint8_t> flags;
        o.after = [&flags](int, EpochHost& host) {
            flags.push_back(host.engine().posFilterOutput.solution[kGenKfMainZd].dgpsBaseMode);
        };
        std::vector<SimTruth> truths;
        const std::vector<HostEpochRecord> records = run(o, &truths);
        ASSERT_EQ(flags.size(), 5u);
        // From the second epoch on the stations of the last epoch's set count.
        for (std::size_t k = 1; k < flags.size(); ++k) {
            EXPECT_EQ(records[k].filter[kGenKfMainZd].solType, 5);
            EXPECT_EQ(flags[k], row.flag) << k;
        }
    }
}

// End check of a DGPS solution: position variances above 4, 4 and 9 m^2.
// The rover's code variances of the checked epoch are scaled (least
// squares each epoch, so the covariance follows them) until the up variance of the checked epoch is
// 9.5 m^2 while east and north stay below 4.
TEST_F(DgpsHostTest, UpVarianceAboveNineFailsOrFallsBackToStandalone) {
    // Least squares from the solution of the earlier epochs.
    constexpr int kChecked = 3;
    sim_.count = kChecked + 1;
    struct Seen {
        double cov[3] = {};
        std::int32_t status = -1;
        std::uint8_t fallback = 0xFF;
    };
    const auto runScaled = [this](std::uint8_t mode, double factor) {
        Seen seen;
        Options o;
        o.distances = {5000.0};
        o.roverMode = mode;
        o.leastSquares = true;
        o.rover = [factor](int k, MeasEpochRecord& r) {
            if (k != kChecked) return;
            for (int i = 0; i < r.satCount; ++i)
                for (SignalMeasRecord& sig : r.sats[i].signals)
                    sig.codeVariance *= static_cast<float>(factor);
        };
        o.after = [&seen](int k, EpochHost& host) {
            if (k != kChecked) return;
            const PosFilterSolution& s = host.engine().posFilterOutput.solution[kGenKfMainZd];
            std::copy(s.positionCov, s.positionCov + 3, seen.cov);
            seen.status = s.status;
            seen.fallback = s.fallbackToSA;
        };
        std::vector<SimTruth> truths;
        run(o, &truths);
        return seen;
    };
    // The up variance grows with the code variances: the secant method on
    // the scale factor finds the one that gives the target.
    const auto factorFor = [&runScaled](double target) {
        double f0 = 1.0, f1 = 2.0;
        double c0 = runScaled(kDgps, f0).cov[2], c1 = runScaled(kDgps, f1).cov[2];
        for (int step = 0; step < 8 && std::fabs(c1 - target) > 0.02; ++step) {
            const double f2 = std::max(1e-3, f1 + (target - c1) * (f1 - f0) / (c1 - c0));
            f0 = f1;
            c0 = c1;
            f1 = f2;
            c1 = runScaled(kDgps, f1).cov[2];
        }
        return f1;
    };
    const double factor = factorFor(9.5);
    struct Row {
        const char* name;
        std::uint8_t mode;
        std::int32_t status;
        std::uint8_t fallback;
    };
    const Row rows[] = {{"DGPS alone", kDgps, 4, 0}, {"DGPS and StandAlone", kStandAlone | kDgps, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Seen seen = runScaled(row.mode, factor);
        EXPECT_LT(seen.cov[0], 4.0);
        EXPECT_LT(seen.cov[1], 4.0);
        EXPECT_NEAR(seen.cov[2], 9.5, 0.1);
        EXPECT_EQ(seen.status, row.status);
        EXPECT_EQ(seen.fallback, row.fallback);
    }
    // Below the limit the same epoch passes without the fallback.
    const Seen below = runScaled(kDgps, factorFor(8.5));
    EXPECT_NEAR(below.cov[2], 8.5, 0.1);
    EXPECT_EQ(below.status, 0);
    EXPECT_EQ(below.fallback, 0);
}

}  // namespace
}  // namespace kel::test
