// Geometry, DOP and the modelled terms of the zero-difference filters on
// simulated epochs through the epoch host: the host stops each epoch after
// the selection and runs one step on MAIN SA (started at the true position
// through the a-priori record), whose results are compared with the
// simulator's truth per satellite (IS-GPS-200 orbit, clock and Klobuchar;
// the GLONASS ICD integration; DO-229 troposphere) and, for the DOP, with a
// dense inverse of the truth's lines of sight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/common/error_models.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/models/troposphere.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/selection_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/sim_geometry.h"
#include "tests/support/dense_matrix.h"

namespace kel::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWeek = 604800.0;
constexpr double kGamma = (77.0 / 60.0) * (77.0 / 60.0);  // IS-GPS-200 20.3.3.3.3.2
constexpr int kMainSa = 1;
constexpr const double* kRoverXyz = kSelectionRoverXyz;

// The rover's WGS84 geodetic coordinates (the simulator's conversion) and
// its local frame.
struct RoverFrame {
    HostApriori apriori;
    Llh llh;
    GT_LocalFrame frame;
};

RoverFrame roverFrame() {
    RoverFrame r{};
    simToGeodetic(kRoverXyz, &r.apriori.latitude, &r.apriori.longitude, &r.apriori.height);
    r.llh = Llh(r.apriori.latitude, r.apriori.longitude, r.apriori.height);
    GT_computeLocalFrame(r.apriori.latitude, r.apriori.longitude, &r.frame);
    return r;
}

// The geometry a filter step makes for one node of MAIN SA's set: the orbit
// of the node's ephemeris slot at the reception time, moved back by the
// light time, and the line of sight from the a-priori position.
struct NodeModel {
    const FilterMeas* node = nullptr;
    PosFilterSatMeasEpoch* sat = nullptr;
    bool ok = false;
    double txTime = 0.0;
    PreProcGeometry geometry{};
    PreProcSatState state{};
    double orbitClock = 0.0;  // relativistic term at the transmission time, m
};

NodeModel modelNode(const HostStepArgs& a, const FilterMeas& m, const Xyz& rx, const GT_LocalFrame& frame) {
    NodeModel r;
    r.node = &m;
    r.sat = &a.engine->posFilterState.measEpoch[m.rxIdx].sat[m.satBlock];
    const EphSet& es = r.sat->ephSet[m.ephSlot];
    const double zero[3] = {0.0, 0.0, 0.0};
    double clockRate = 0.0, rotation = 0.0, rangeCorr = 0.0;
    r.ok = PreProc_getSatOrbit(m.svid, &es, a.time, r.state.pos, r.state.vel, r.state.acc, &r.orbitClock,
                               &clockRate) &&
           PreProc_correctLightTime(a.time, &rx, zero, &r.txTime, &r.geometry, &r.state, &rotation) &&
           PreProc_computeLineOfSight(&frame, &rx, zero, &r.geometry, &r.state, &rangeCorr);
    PreProcSatState atTx{};
    r.ok = r.ok && PreProc_getSatOrbit(m.svid, &es, r.txTime, atTx.pos, atTx.vel, atTx.acc, &r.orbitClock,
                                       &clockRate);
    return r;
}

const SimSatTruth* truthOf(const SimTruth& t, int svid) {
    for (const SimSatTruth& s : t.rover.sats[0])
        if (s.svid == svid) return &s;
    return nullptr;
}

class ZdModelsHostTest : public SelectionTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SelectionTest::SetUp());
        sim_ = selectionSimulation(env_.file(), 2);
        sim_.ionosphere = true;
        sim_.troposphere = true;
    }
    HostScenario scenario() const {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x80;  // StandAlone
            tmZenithModel = 2;      // MOPS
            tmMappingModel = 2;     // MOPS
        };
        s.apriori = roverFrame().apriori;
        s.simulation = sim_;
        return s;
    }
    // Runs MAIN SA's nodes through modelNode after the selection of one epoch.
    std::vector<NodeModel> modelEpoch(EpochHost& host, const MeasEpochRecord& rover) {
        HostEpochRecord record{};
        host.selectEpoch(rover, nullptr, &record);
        const GT_LocalFrame frame = roverFrame().frame;
        const double* ref = host.engine().posFilterOutput.solution[kMainSa].reference.refXyz;
        const Xyz rx(ref[0], ref[1], ref[2]);
        std::vector<NodeModel> out;
        host.runStep(kMainSa, [&](const HostStepArgs& a) {
            for (const FilterMeas* m = a.data->measHead; m != nullptr; m = m->next)
                out.push_back(modelNode(a, *m, rx, frame));
            return 0;
        });
        return out;
    }
    // A host, the simulator's first epoch with its truth, and MAIN SA's
    // models of that epoch.
    void modelFirstEpoch() {
        host_ = std::make_unique<EpochHost>(scenario());
        ASSERT_TRUE(host_->ok());
        simulator_ = std::make_unique<GnssSimulator>(sim_);
        rover_ = std::make_unique<MeasEpochRecord>();
        simulator_->epoch(0, rover_.get(), nullptr, &truth_);
        models_ = modelEpoch(*host_, *rover_);
    }
    SimConfig sim_;
    std::unique_ptr<EpochHost> host_;
    std::unique_ptr<GnssSimulator> simulator_;
    std::unique_ptr<MeasEpochRecord> rover_;
    SimTruth truth_;
    std::vector<NodeModel> models_;
};

TEST_F(ZdModelsHostTest, GeometryMatchesTheSimulatorTruth) {
    ASSERT_NO_FATAL_FAILURE(modelFirstEpoch());
    // MAIN SA starts at the a-priori position.
    const double* ref = host_->engine().posFilterOutput.solution[kMainSa].reference.refXyz;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ref[k], kRoverXyz[k], 1e-3);
    ASSERT_EQ(static_cast<int>(models_.size()), rover_->satCount);

    std::map<int, int> iodeBySvid;
    for (const SimEphemeris& e : simulator_->ephemerides()) iodeBySvid[e.prn] = static_cast<int>(e.iode);
    int counted[2] = {0, 0};
    for (const NodeModel& r : models_) {
        const int svid = r.node->svid;
        const bool glonass = svid > 32;
        SCOPED_TRACE(svid);
        const SimSatTruth* t = truthOf(truth_, svid);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(r.ok);
        // The simulator's record is the slot's: GPS by IODE.
        if (!glonass) {
            EXPECT_EQ(r.sat->ephSet[r.node->ephSlot].iode, iodeBySvid[svid]);
        }
        EXPECT_NEAR(r.geometry.range, t->range, glonass ? 0.05 : 0.01);
        // 1e-9 s beyond the resolution of a double holding GPS seconds
        // (2^-22 s at 1.1e9 s), in which the transmission time is kept.
        const double expectedTx = sim_.week * kWeek + t->transmitTime;
        const double resolution = std::nextafter(expectedTx, 2.0 * expectedTx) - expectedTx;
        EXPECT_NEAR(r.txTime, expectedTx, 1e-9 + resolution);
        EXPECT_NEAR(r.geometry.elevation, t->elevation, 1e-6);
        EXPECT_NEAR(r.geometry.azimuth, t->azimuth, 1e-6);
        EXPECT_NEAR(r.geometry.sinElevation, std::sin(t->elevation), 1e-6);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.geometry.satPos[k], t->position[k], glonass ? 0.05 : 0.01);
        ++counted[glonass ? 1 : 0];
    }
    EXPECT_GE(counted[0], 8);
    EXPECT_GE(counted[1], 5);
}

// DOP of MAIN SA's geometry rows against a dense inverse of the normal
// matrix of the truth_'s lines of sight.
TEST_F(ZdModelsHostTest, DopOfSimulatedEpochsEqualsADenseInverse) {
    ASSERT_NO_FATAL_FAILURE(modelFirstEpoch());
    ASSERT_GE(models_.size(), 6u);

    NavMatrixBlock<8, 8> block;
    for (int i = 0; i < block.kPointerSlots; ++i) block.rows[i] = nullptr;
    for (int i = 1; i <= 8; ++i) block.rows[i] = &block.data[(i - 1) * 8];
    NavMatrix n = block.rows;
    Math_zeroMatrix(n, 8, 8);
    Dense dense = denseZeros(4, 4);
    for (const NodeModel& r : models_) {
        ASSERT_TRUE(r.ok);
        PreProc_addGeometryRow(r.geometry.row, true, true, n);
        const SimSatTruth* t = truthOf(truth_, r.node->svid);
        ASSERT_NE(t, nullptr);
        const double row[4] = {std::cos(t->elevation) * std::sin(t->azimuth),
                               std::cos(t->elevation) * std::cos(t->azimuth), std::sin(t->elevation), -1.0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) dense[i][j] += row[i] * row[j];
    }
    const Dense q = denseInverse(dense);
    const double h = q[0][0] + q[1][1], v = q[2][2], tdop = q[3][3];
    const std::int32_t dims[2] = {3, 3};
    const std::int32_t count = static_cast<std::int32_t>(models_.size());
    const PreProcMeasCounts counts{count, 0, count, count};
    DopBlock pos{}, vel{};
    ASSERT_EQ(PreProc_computeAndValidateDOP(false, 3, dims, n, false, &pos, &vel, &counts), 0);
    for (const DopBlock& b : {pos, vel}) {
        EXPECT_NEAR(b.hdop2, h, 1e-5 * h);
        EXPECT_NEAR(b.vdop2, v, 1e-5 * v);
        EXPECT_NEAR(b.pdop2, h + v, 1e-5 * (h + v));
        EXPECT_NEAR(b.tdop2, tdop, 1e-5 * tdop);
    }
}

TEST_F(ZdModelsHostTest, ModelledTermsOnSimulatedEpochs) {
    ASSERT_NO_FATAL_FAILURE(modelFirstEpoch());
    const PosFilterConfig& config = host_->engine().posFilterConfig;
    ASSERT_EQ(config.zenithModel, 1);
    ASSERT_EQ(config.mappingModel, 1);
    ASSERT_FALSE(models_.empty());
    const Llh llh = roverFrame().llh;
    const double time = host_->engine().posFilterState.measEpoch[0].timing.time;

    // The troposphere model's own outputs at the receiver.
    int year = 0;
    float doy = 0.0f;
    CT_gpsSecondsToYearFracDoy(time, &year, &doy);
    float factor = 0, zh = 0, zhv = 0, zw = 0, zwv = 0;
    TropoDelay_saastamoinenFactor(&llh, &factor);
    TropoDelay_computeZenithDelays(config.zenithModel, &llh, doy, factor, config.temperatureK,
                                   config.pressureHPa, config.relativeHumidity, &zh, &zhv, &zw, &zwv);
    TropoZenithCache cache{};
    updateTropoZenithDelay(true, 5.0, time, &config, &llh, &cache);

    int above15 = 0, gpsClocks = 0;
    for (const NodeModel& r : models_) {
        const int svid = r.node->svid;
        SCOPED_TRACE(svid);
        const SimSatTruth* t = truthOf(truth_, svid);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(r.ok);
        // Ionosphere: Klobuchar from the broadcast coefficients, on GPS L1.
        const IonoModelSelection klobuchar{kIonoModelKlobucharGPS, 0, 0};
        const Xyz satXyz(r.geometry.satPos[0], r.geometry.satPos[1], r.geometry.satPos[2]);
        std::uint8_t sbasCount = 0;
        IonoCorr iono{};
        computeIonoCorr(static_cast<SVID>(svid), &klobuchar, time, host_->stores(), 0, &llh,
                        r.geometry.elevation, r.geometry.azimuth, &satXyz, &sbasCount, &iono);
        EXPECT_EQ(iono.valid, 1);
        EXPECT_NEAR(iono.delay, t->ionosphereL1, 1e-3);

        // Troposphere: Z_h m_h + Z_w m_w in float; near DO-229 above 15 degrees.
        TropoCorr tropo{};
        computeTropoCorr(static_cast<SVID>(svid), &config, time, r.geometry.sinElevation, 0.0, &llh, &cache,
                         &tropo);
        float mh = 0, mhd = 0, mw = 0, mwd = 0;
        TropoDelay_niellMapping(config.mappingModel, &llh, doy, static_cast<float>(r.geometry.sinElevation),
                                &mh, &mhd, &mw, &mwd);
        EXPECT_EQ(tropo.delay, zh * mh + zw * mw);
        if (t->elevation > 15.0 * kPi / 180.0) {
            EXPECT_NEAR(tropo.delay, t->troposphere, 0.2);
            ++above15;
        }

        // Clock: polynomial plus the orbit's clock term; GPS group delays.
        SatClockCorr clock{};
        computeSatClockCorr(static_cast<SVID>(svid), r.sat->ephSet[r.node->ephSlot].eph,
                            svid > 32 ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA, r.txTime, &clock);
        ASSERT_EQ(clock.valid, 1);
        EXPECT_NEAR(clock.bias + r.orbitClock, t->clock, 0.03);
        if (svid > 32) continue;
        EXPECT_NEAR(clock.groupDelay, t->tgd, 1e-3);
        SatClockCorr l2{};
        computeSatClockCorr(static_cast<SVID>(svid), r.sat->ephSet[r.node->ephSlot].eph, SIGNAL_GPS_L2P,
                            r.txTime, &l2);
        EXPECT_NEAR(l2.groupDelay, kGamma * t->tgd, 1e-3);
        EXPECT_NE(t->tgd, 0.0);
        ++gpsClocks;
    }
    EXPECT_GE(above15, 8);
    EXPECT_GE(gpsClocks, 8);
}

// The storage's clock record of a satellite: kept for the same signal type,
// remade for another.
TEST_F(ZdModelsHostTest, ClockRecordIsRemadeOnlyForANewSignalType) {
    ASSERT_NO_FATAL_FAILURE(modelFirstEpoch());
    int checked = 0;
    for (const NodeModel& r : models_) {
        if (r.node->svid > 32) continue;
        SCOPED_TRACE(int(r.node->svid));
        const SimSatTruth* t = truthOf(truth_, r.node->svid);
        ASSERT_NE(t, nullptr);
        SatClockCorr& clock = r.sat->clockCorr[r.node->ephSlot];
        const void* eph = r.sat->ephSet[r.node->ephSlot].eph;
        EXPECT_EQ(clock.valid, 0);  // nothing computed it in this epoch yet
        computeSatClockCorr(r.node->svid, eph, SIGNAL_GPS_L1CA, r.txTime, &clock);
        const SatClockCorr first = clock;
        // Another transmission time, same signal type: the record stands.
        computeSatClockCorr(r.node->svid, eph, SIGNAL_GPS_L1CA, r.txTime + 100.0, &clock);
        EXPECT_EQ(clock.bias, first.bias);
        EXPECT_EQ(clock.groupDelay, first.groupDelay);
        // L2P: remade at the new time, with gamma T_GD.
        computeSatClockCorr(r.node->svid, eph, SIGNAL_GPS_L2P, r.txTime + 100.0, &clock);
        EXPECT_EQ(clock.sigType, SIGNAL_GPS_L2P);
        EXPECT_NEAR(clock.bias - first.bias, 100.0 * first.drift, 1e-6);
        EXPECT_NE(clock.bias, first.bias);
        EXPECT_NEAR(clock.groupDelay, kGamma * t->tgd, 1e-3);
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// Model records of one epoch, by SVID.
struct EpochRecords {
    SatClockCorr clock;
    TropoCorr tropo;
    IonoCorr iono;
};

// The step of the fresh-records test: each record is computed by the
// functions that keep a valid one, into the storage's records.
std::map<int, EpochRecords> computeRecords(EpochHost& host, const MeasEpochRecord& rover) {
    HostEpochRecord record{};
    host.selectEpoch(rover, nullptr, &record);
    const RoverFrame rf = roverFrame();
    const Llh& llh = rf.llh;
    const GT_LocalFrame& frame = rf.frame;
    const Xyz rx(kRoverXyz[0], kRoverXyz[1], kRoverXyz[2]);
    std::map<int, EpochRecords> out;
    host.runStep(kMainSa, [&](const HostStepArgs& a) {
        const PosFilterConfig& config = a.engine->posFilterConfig;
        TropoZenithCache cache{};
        updateTropoZenithDelay(true, 5.0, a.time, &config, &llh, &cache);
        const IonoModelSelection klobuchar{kIonoModelKlobucharGPS, 0, 0};
        for (const FilterMeas* m = a.data->measHead; m != nullptr; m = m->next) {
            const NodeModel r = modelNode(a, *m, rx, frame);
            if (!r.ok) continue;
            SatClockCorr& clock = r.sat->clockCorr[m->ephSlot];
            computeSatClockCorr(m->svid, r.sat->ephSet[m->ephSlot].eph, m->sigType, r.txTime, &clock);
            TropoCorr& tropo = r.sat->tropoCorr;
            if (!tropo.valid)
                computeTropoCorr(m->svid, &config, a.time, r.geometry.sinElevation, 0.0, &llh, &cache,
                                 &tropo);
            IonoCorr& iono = r.sat->usage[a.filter].ionoA;
            const Xyz satXyz(r.geometry.satPos[0], r.geometry.satPos[1], r.geometry.satPos[2]);
            std::uint8_t sbasCount = 0;
            if (!iono.valid)
                computeIonoCorr(m->svid, &klobuchar, a.time, &a.engine->stores, 0, &llh, r.geometry.elevation,
                                r.geometry.azimuth, &satXyz, &sbasCount, &iono);
            out[m->svid] = {clock, tropo, iono};
        }
        return 0;
    });
    return out;
}

void reverseSatellites(MeasEpochRecord* r) { std::reverse(r->sats, r->sats + r->satCount); }

TEST_F(ZdModelsHostTest, RecordsAreComputedAfreshWhenSatellitesArriveInAnotherOrder) {
    GnssSimulator simulator(sim_);
    auto first = std::make_unique<MeasEpochRecord>();
    auto second = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, first.get(), nullptr, nullptr);
    simulator.epoch(1, second.get(), nullptr, nullptr);
    reverseSatellites(second.get());

    EpochHost both(scenario());
    ASSERT_TRUE(both.ok());
    computeRecords(both, *first);
    const std::map<int, EpochRecords> afterTwo = computeRecords(both, *second);
    EpochHost fresh(scenario());
    ASSERT_TRUE(fresh.ok());
    const std::map<int, EpochRecords> alone = computeRecords(fresh, *second);

    ASSERT_EQ(afterTwo.size(), alone.size());
    ASSERT_GE(alone.size(), 10u);
    for (const auto& [svid, a] : afterTwo) {
        SCOPED_TRACE(svid);
        ASSERT_EQ(alone.count(svid), 1u);
        const EpochRecords& b = alone.at(svid);
        EXPECT_EQ(a.clock.valid, b.clock.valid);
        EXPECT_EQ(a.clock.sigType, b.clock.sigType);
        EXPECT_EQ(a.clock.bias, b.clock.bias);
        EXPECT_EQ(a.clock.drift, b.clock.drift);
        EXPECT_EQ(a.clock.groupDelay, b.clock.groupDelay);
        EXPECT_EQ(a.tropo.valid, 1);
        EXPECT_EQ(a.tropo.delay, b.tropo.delay);
        EXPECT_EQ(a.tropo.variance, b.tropo.variance);
        EXPECT_EQ(a.tropo.time, b.tropo.time);
        EXPECT_EQ(a.iono.valid, 1);
        EXPECT_EQ(a.iono.delay, b.iono.delay);
        EXPECT_EQ(a.iono.variance, b.iono.variance);
        EXPECT_EQ(a.iono.time, b.iono.time);
    }
}

}  // namespace
}  // namespace kel::test
