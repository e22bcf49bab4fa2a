// The DGPS rover through the epoch host: simulated epochs with satellite
// clock errors and stations at 5, 30 and 70 km whose code corrections
// (RTCM 2 type 1 entries, UDRE 1) come from the simulator's truth at each
// station, and a start 10 km off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/filters/generic_filter_helpers.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/filters/host/zd_scenario_support.h"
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

    // Runs the scenario with stations at the given distances (m).
    std::vector<HostEpochRecord> run(const std::vector<double>& distances, std::vector<SimTruth>* truths) {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = kStandAlone | kDgps;
            tmZenithModel = 2;  // MOPS, as the simulator
            tmMappingModel = 2;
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
            b.corrType = kCorrTypeRtcmv;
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

}  // namespace
}  // namespace kel::test
