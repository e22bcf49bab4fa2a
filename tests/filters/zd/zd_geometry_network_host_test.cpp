// Geometry preprocessing of BASE ZD with the base's network pair, through
// the epoch host on simulated rover and base epochs: the satellite orbits at
// the base epoch and at the two network stations' times against the
// simulator's truth of the base at those times, and the seven network
// signals interpolated linearly in time to the base epoch (expected values
// by python3: a + (t - early) / (late - early) (b - a)).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/filters/zd/zd_geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/sim_geometry.h"

namespace kel::test {
namespace {

constexpr int kBaseZd = 0;
constexpr int kBaseRx = 1;
constexpr double kWeek = 604800.0;
constexpr double kNa = -2e10;

class NetworkPairHostTest : public SelectionTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SelectionTest::SetUp());
        HostScenario s;
        s.settings = roverSettings(0x88, [] { dcaRTKCorr = 10; });  // StandAlone, RTKFloat
        sim_ = selectionSimulation(env_.file(), 2);
        sim_.base = sim_.rover;
        sim_.base.xyz[0] += 2000.0;
        sim_.base.stationId = 12;
        s.simulation = sim_;
        host_ = std::make_unique<EpochHost>(s);
        ASSERT_TRUE(host_->ok());
        simulator_ = std::make_unique<GnssSimulator>(sim_);
    }

    // Epoch 0 without the pair, so that BASE ZD sees its base as active;
    // epoch 1 with the two network stations at the base epoch time minus the
    // ages (s), their measurements those of the base at those times.
    void selectWithNetwork(double earlyAge, double lateAge) {
        auto rover = std::make_unique<MeasEpochRecord>();
        HostEpochRecord record{};
        DiffCorrContext* context = &host_->engine().diffCorrContext;
        simulator_->epoch(0, rover.get(), nullptr, nullptr);
        host_->selectEpoch(*rover, simulator_->writeBaseStation(0, context, false, 0.0, nullptr), &record);
        simulator_->epoch(1, rover.get(), nullptr, nullptr);
        const double ages[2] = {earlyAge, lateAge};
        std::vector<BaseMeasSet> sets(2);
        for (int n = 0; n < 2; ++n) {
            BaseStation* b = simulator_->writeBaseStation(1, context, false, ages[n], &networkTruth_[n]);
            ASSERT_NE(b, nullptr);
            sets[n] = b->epoch;
        }
        BaseStation* base = simulator_->writeBaseStation(1, context, false, 0.0, &baseTruth_);
        ASSERT_NE(base, nullptr);
        base->networkFlag = 1;
        for (int n = 0; n < 2; ++n) base->furtherSets[n] = sets[n];
        host_->selectEpoch(*rover, base, &record);
        ASSERT_EQ(epoch().netValid, 1);
        baseTime_ = base->epoch.time;
        ASSERT_EQ(fd().solType, 0);
        // BASE ZD at the simulated base position.
        PosFilterSolution& s = sol();
        s.solType = fd().solType;
        s.time = baseTime_;
        for (int k = 0; k < 3; ++k) s.reference.refXyz[k] = baseTruth_.position[0][k];
        simToGeodetic(s.reference.refXyz, &s.reference.refLlh[0], &s.reference.refLlh[1],
                      &s.reference.refLlh[2]);
        for (double& v : s.velocityXyz) v = 0.0;
        config().elevationMask = 0.0f;
        config().activeElevationMask = 0.0f;
    }

    NavEngineContext& e() { return host_->engine(); }
    PosFilterState& state() { return e().posFilterState; }
    PosFilterMeasEpoch& epoch() { return state().measEpoch[kBaseRx]; }
    FilterData& fd() { return state().filterData[kBaseZd]; }
    PosFilterSolution& sol() { return e().posFilterOutput.solution[kBaseZd]; }
    PosFilterConfig& config() { return e().posFilterConfig; }
    std::int32_t run(double time) {
        std::int32_t dims[2] = {1, 1};
        return genKF_preprocessGeometryGNSSmeas(kBaseZd, kBaseRx, &config(), 1, time, false, true, &state(),
                                                &sol(), e().posFilterWork.normal, dims, nullptr);
    }
    static const SimSatTruth* truthOf(const SimReceiverTruth& t, int svid) {
        for (const SimSatTruth& s : t.sats[0])
            if (s.svid == svid) return &s;
        return nullptr;
    }

    SimConfig sim_;
    std::unique_ptr<EpochHost> host_;
    std::unique_ptr<GnssSimulator> simulator_;
    SimReceiverTruth baseTruth_;
    SimReceiverTruth networkTruth_[2];
    double baseTime_ = 0.0;
};

// The rover epoch (the time argument) lies 0.4 s after the base epoch: the
// main orbit is the base's at the base epoch, the network copies are the
// base's at the early (1.5 s) and late (0.5 s) station times.
TEST_F(NetworkPairHostTest, OrbitsAtTheBaseEpochAndAtBothStationTimes) {
    ASSERT_NO_FATAL_FAILURE(selectWithNetwork(1.5, 0.5));
    config().maxCorrAge[1] = 2.0f;
    ASSERT_EQ(run(baseTime_ + 0.4), 0);
    int gps = 0;
    for (const FilterMeas* m = fd().measHead; m != nullptr; m = m->next) {
        if (m->svid > 32) continue;
        SCOPED_TRACE(int(m->svid));
        const SatFilterData& sd = state().satFilterData[m->satFilterSlot];
        const SatFilterGeometry& g = sd.filterGeometry[kBaseZd];
        const SimSatTruth* t = truthOf(baseTruth_, m->svid);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(g.losValid, 1);
        EXPECT_NEAR(g.range, t->range, 0.01);
        EXPECT_NEAR(g.txTime - sim_.week * kWeek, t->transmitTime, 1e-6);
        for (int n = 0; n < 2; ++n) {
            const SatFilterGeometry& c = sd.networkGeometry[n];
            const SimSatTruth* tn = truthOf(networkTruth_[n], m->svid);
            ASSERT_NE(tn, nullptr) << n;
            ASSERT_EQ(c.orbitValid, 1) << n;
            EXPECT_NEAR(c.txTime - sim_.week * kWeek, tn->transmitTime, 1e-6) << n;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.satPos[k], tn->position[k], 0.01) << n;
        }
        ++gps;
    }
    EXPECT_GE(gps, 6);
    // The early station's orbit differs from the base epoch's by the
    // satellite's motion over 1.5 s (some km).
    const FilterMeas* first = fd().measHead;
    ASSERT_NE(first, nullptr);
    const SatFilterData& sd = state().satFilterData[first->satFilterSlot];
    double moved = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = sd.networkGeometry[0].satPos[k] - sd.filterGeometry[kBaseZd].satPos[k];
        moved += d * d;
    }
    EXPECT_GT(moved, 1000.0 * 1000.0);

    // A second call in the same epoch reuses the geometry and keeps the
    // network copies.
    const SatFilterGeometry early = sd.networkGeometry[0];
    ASSERT_EQ(run(baseTime_ + 0.4), 0);
    EXPECT_EQ(sd.networkGeometry[0].txTime, early.txTime);
    EXPECT_EQ(sd.networkGeometry[0].satPos[0], early.satPos[0]);
}

// One signal of the pair with crafted station times (relative to the base
// epoch) and values.
struct InterpolationCase {
    const char* name;
    double early, late;  // s relative to the base epoch
    double earlyCode, lateCode, earlyPhase, latePhase;
    bool earlyPresent;
    double code, phase;  // expected
    bool asserts;
};

TEST_F(NetworkPairHostTest, SignalsInterpolatedLinearlyToTheBaseEpoch) {
    ASSERT_NO_FATAL_FAILURE(selectWithNetwork(0.75, 0.25));
    config().maxCorrAge[1] = 1.0f;
    constexpr double kC0 = 2.2e7, kP0 = 1.15e8;
    const InterpolationCase cases[] = {
        {"between", -0.5, 0.5, kC0 + 10, kC0 + 30, kP0 + 0.25, kP0 + 4.75, true, 22000020.0, 115000002.5,
         false},
        {"after both", -0.75, -0.25, kC0 + 10, kC0 + 30, kP0 + 0.25, kP0 + 4.75, true, 22000040.0,
         115000007.0, false},
        {"late carrier missing", -0.5, 0.5, kC0 + 10, kC0 + 30, kP0, kNa, true, 22000020.0, kNa, false},
        {"early signal absent", -0.5, 0.5, kC0 + 10, kC0 + 30, kP0, kP0, false, kNa, kNa, false},
        // maxCorrAge[1] is 1 s.
        {"early station too old", -1.25, -0.25, kC0 + 10, kC0 + 30, kP0, kP0, true, kNa, kNa, false},
        {"early station at the age limit", -1.0, 0.0, kC0 + 10, kC0 + 30, kP0, kP0 + 2, true, kC0 + 30,
         kP0 + 2, false},
        {"same time", -0.5, -0.5, kC0, kC0, kP0, kP0, true, kNa, kNa, true},
        {"late before early", -0.25, -0.75, kC0, kC0, kP0, kP0, true, kNa, kNa, true},
    };
    const FilterMeas* node = fd().measHead;
    ASSERT_NE(node, nullptr);
    SatFilterData& sd = state().satFilterData[node->satFilterSlot];
    const int k = node->sigIdx;
    double time = baseTime_;
    for (const InterpolationCase& c : cases) {
        SCOPED_TRACE(c.name);
        epoch().netTiming[0].time = baseTime_ + c.early;
        epoch().netTiming[1].time = baseTime_ + c.late;
        sd.networkSig[0][k].present = c.earlyPresent ? 1 : 0;
        sd.networkSig[1][k].present = 1;
        sd.networkSig[0][k].code.value = c.earlyCode;
        sd.networkSig[1][k].code.value = c.lateCode;
        sd.networkSig[0][k].phase.value = c.earlyPhase;
        sd.networkSig[1][k].phase.value = c.latePhase;
        int errors = 0, before = 0, after = 0;
        SdkHal_getErrorCounts(&errors, &before);
        time += 1.0;  // a new epoch for the filter: the geometry is made again
        run(time);
        SdkHal_getErrorCounts(&errors, &after);
        EXPECT_EQ(after > before, c.asserts);
        EXPECT_EQ(sd.networkCorr[k].code, c.code);
        EXPECT_EQ(sd.networkCorr[k].phase, c.phase);
        // Signals the stations do not both hold stay cleared.
        for (int other = 0; other < kPosFilterSignalIndices; ++other) {
            if (sd.networkSig[0][other].present == 0 || sd.networkSig[1][other].present == 0) {
                EXPECT_EQ(sd.networkCorr[other].code, kNa) << other;
            }
        }
    }
}

}  // namespace
}  // namespace kel::test
