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

#include "engine/filters/error_models.h"
#include "engine/filters/geometry_preproc.h"
#include "engine/models/troposphere.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWeek = 604800.0;
// The squared ratio of the L1 and L2 frequencies, about 1.6469. It scales the broadcast group
// delay from L1 to L2.
constexpr double kGamma = (77.0 / 60.0) * (77.0 / 60.0);  // IS-GPS-200 20.3.3.3.3.2
// Index of MAIN SA both in the engine's solution array and in the host's runStep.
constexpr int kMainSa = 1;
constexpr double kRover[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

// WGS84 geodetic coordinates (rad, rad, m) of an ECEF point.
HostApriori geodetic(const double xyz[3]) {
    // Worked out here without the engine's conversion, so the start position does not depend on
    // the code under test.
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double p = std::hypot(xyz[0], xyz[1]);
    // The first guess is exact for a point on the ellipsoid, where the height is zero. The loop
    // then refines it for the real height.
    double phi = std::atan2(xyz[2], p * (1.0 - e2));
    double h = 0.0;
    // Each pass takes the height from the current latitude and then the latitude from that height.
    // Ten passes are ample for a point near the surface. The division by cos(phi) rules out the
    // poles; the rover lies at about 41 degrees.
    for (int i = 0; i < 10; ++i) {
        const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
        h = p / std::cos(phi) - n;
        phi = std::atan2(xyz[2], p * (1.0 - e2 * n / (n + h)));
    }
    return {phi, std::atan2(xyz[1], xyz[0]), h};
}

// The geometry a filter step makes for one node of MAIN SA's set: the orbit
// of the node's ephemeris slot at the reception time, moved back by the
// light time, and the line of sight from the a-priori position.
struct NodeModel {
    // Both pointers lead into the host's engine rather than to copies. They are usable only while
    // that host lives and has not moved on to another epoch, and writing through sat changes the
    // engine's stored records.
    const FilterMeas* node = nullptr;
    PosFilterSatMeasEpoch* sat = nullptr;
    // False if any step failed; the remaining fields may then be only partly filled, so callers
    // check it first.
    bool ok = false;
    double txTime = 0.0;
    PreProcGeometry geometry{};
    PreProcSatState state{};
    double orbitClock = 0.0;  // relativistic term at the transmission time, m
};

// Chains orbit, light time and line of sight with &&, so the first failure stops the rest. The
// orbit is evaluated at the reception time first, because the transmission time comes out of the
// light-time step.
NodeModel modelNode(const HostStepArgs& a, const FilterMeas& m, const Xyz& rx, const GT_LocalFrame& frame) {
    NodeModel r;
    r.node = &m;
    r.sat = &a.engine->posFilterState.measEpoch[m.rxIdx].sat[m.satBlock];
    // The node names its ephemeris by slot, so the model uses the very record chosen for this
    // measurement.
    const EphSet& es = r.sat->ephSet[m.ephSlot];
    const double zero[3] = {0.0, 0.0, 0.0};
    double clockRate = 0.0, rotation = 0.0, rangeCorr = 0.0;
    r.ok = PreProc_getSatOrbit(m.svid, &es, a.time, r.state.pos, r.state.vel, r.state.acc, &r.orbitClock,
                               &clockRate) &&
           PreProc_correctLightTime(a.time, &rx, zero, &r.txTime, &r.geometry, &r.state, &rotation) &&
           PreProc_computeLineOfSight(&frame, &rx, zero, &r.geometry, &r.state, &rangeCorr);
    // A second evaluation at the transmission time, wanted only for the clock term. The scratch
    // state keeps it from overwriting the light-time corrected position in r.state, and the r.ok
    // test keeps it from running on a transmission time that was never set.
    PreProcSatState atTx{};
    r.ok = r.ok && PreProc_getSatOrbit(m.svid, &es, r.txTime, atTx.pos, atTx.vel, atTx.acc, &r.orbitClock,
                                       &clockRate);
    return r;
}

// Searches the first antenna's satellites. The result points into the given truth and must not
// outlive it; null means the simulator has no such satellite, which callers assert against.
const SimSatTruth* truthOf(const SimTruth& t, int svid) {
    for (const SimSatTruth& s : t.rover.sats[0])
        if (s.svid == svid) return &s;
    return nullptr;
}

class ZdModelsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        glonass_ = env_.dir().file("glonass.15g");
        // Rewrites the GLONASS navigation data for the day on which firstTow falls, so that its
        // ephemerides fit the simulated time. The source path is relative, so the test depends on
        // its working directory. A failure here ends the test before its body runs.
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
        sim_.week = 1865;
        // 344700 s of the week, which is 23:45 on its fourth day. The two epochs one second apart
        // stay within that day.
        sim_.firstTow = 259200.0 + 23.75 * 3600.0;
        sim_.interval = 1.0;
        sim_.count = 2;
        sim_.ionosphere = true;
        sim_.troposphere = true;
        sim_.rover.present = true;
        std::copy(kRover, kRover + 3, sim_.rover.xyz);
        sim_.glonassNavigationFile = glonass_;
    }
    // Starts at the true position, so that the geometry computed from the filter's reference can
    // be compared directly with the truth. It copies sim_ at the call.
    HostScenario scenario() const {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x80;  // StandAlone
            tmZenithModel = 2;      // MOPS
            tmMappingModel = 2;     // MOPS
        };
        s.apriori = geodetic(kRover);
        s.simulation = sim_;
        return s;
    }
    // Runs MAIN SA's nodes through modelNode after the selection of one epoch.
    std::vector<NodeModel> modelEpoch(EpochHost& host, const MeasEpochRecord& rover) {
        HostEpochRecord record{};
        // The selection has to come first: it prepares the measurement list that the step below
        // walks.
        host.selectEpoch(rover, nullptr, &record);
        const HostApriori ap = geodetic(kRover);
        GT_LocalFrame frame{};
        GT_computeLocalFrame(ap.latitude, ap.longitude, &frame);
        // The line of sight starts from the filter's own reference position instead of the
        // constant, so an error in how the a-priori record was taken over would show in the
        // geometry. It is copied into rx before the step.
        const double* ref = host.engine().posFilterOutput.solution[kMainSa].reference.refXyz;
        const Xyz rx(ref[0], ref[1], ref[2]);
        std::vector<NodeModel> out;
        // The step fills out while runStep is running, which is why capturing locals by reference
        // works. The returned models still point into the host, so the caller must keep it alive.
        host.runStep(kMainSa, [&](const HostStepArgs& a) {
            for (const FilterMeas* m = a.data->measHead; m != nullptr; m = m->next)
                out.push_back(modelNode(a, *m, rx, frame));
            return 0;
        });
        return out;
    }
    ScopedUserEnv env_;
    std::string glonass_;
    SimConfig sim_;
};

TEST_F(ZdModelsHostTest, GeometryMatchesTheSimulatorTruth) {
    EpochHost host(scenario());
    ASSERT_TRUE(host.ok());
    GnssSimulator simulator(sim_);
    auto rover = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
    simulator.epoch(0, rover.get(), nullptr, &truth);
    const std::vector<NodeModel> models = modelEpoch(host, *rover);
    // MAIN SA starts at the a-priori position.
    const double* ref = host.engine().posFilterOutput.solution[kMainSa].reference.refXyz;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ref[k], kRover[k], 1e-3);
    // Each satellite the simulator wrote must have produced exactly one node; a dropped satellite
    // or a second node would break the equality.
    ASSERT_EQ(static_cast<int>(models.size()), rover->satCount);

    std::map<int, int> iodeBySvid;
    for (const SimEphemeris& e : simulator.ephemerides()) iodeBySvid[e.prn] = static_cast<int>(e.iode);
    int counted[2] = {0, 0};
    for (const NodeModel& r : models) {
        const int svid = r.node->svid;
        // GPS occupies SVID 1 to 32 and the only other system simulated here is GLONASS, so this
        // one comparison separates them.
        const bool glonass = svid > 32;
        SCOPED_TRACE(svid);
        const SimSatTruth* t = truthOf(truth, svid);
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
        // nextafter returns the neighbouring double, so the difference is the spacing at this
        // value; the second argument only sets the direction. Near 1.128e9, between 2^30 and 2^31,
        // it is about 2.4e-7 s and far outweighs the 1e-9 s.
        const double resolution = std::nextafter(expectedTx, 2.0 * expectedTx) - expectedTx;
        // A satellite moving at about 4 km/s covers roughly 1 mm in that spacing, well inside the
        // position limits below.
        EXPECT_NEAR(r.txTime, expectedTx, 1e-9 + resolution);
        EXPECT_NEAR(r.geometry.elevation, t->elevation, 1e-6);
        EXPECT_NEAR(r.geometry.azimuth, t->azimuth, 1e-6);
        EXPECT_NEAR(r.geometry.sinElevation, std::sin(t->elevation), 1e-6);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.geometry.satPos[k], t->position[k], glonass ? 0.05 : 0.01);
        ++counted[glonass ? 1 : 0];
    }
    // Keeps the loop from passing on too few satellites, separately for each system.
    EXPECT_GE(counted[0], 8);
    EXPECT_GE(counted[1], 5);
}

// DOP of MAIN SA's geometry rows against a dense inverse of the normal
// matrix of the truth's lines of sight.
TEST_F(ZdModelsHostTest, DopOfSimulatedEpochsEqualsADenseInverse) {
    EpochHost host(scenario());
    ASSERT_TRUE(host.ok());
    GnssSimulator simulator(sim_);
    auto rover = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
    simulator.epoch(0, rover.get(), nullptr, &truth);
    const std::vector<NodeModel> models = modelEpoch(host, *rover);
    ASSERT_GE(models.size(), 6u);

    NavMatrixBlock<8, 8> block;
    // The row table is indexed from 1: rows[1] points at data[0], rows[2] at data[8] and rows[8]
    // at data[56]. Slots outside 1 to 8, such as rows[0], stay null.
    for (int i = 0; i < block.kPointerSlots; ++i) block.rows[i] = nullptr;
    for (int i = 1; i <= 8; ++i) block.rows[i] = &block.data[(i - 1) * 8];
    NavMatrix n = block.rows;
    // Rows are summed into this matrix, so it has to start at zero.
    Math_zeroMatrix(n, 8, 8);
    Dense dense = denseZeros(4, 4);
    for (const NodeModel& r : models) {
        ASSERT_TRUE(r.ok);
        PreProc_addGeometryRow(r.geometry.row, true, true, n);
        const SimSatTruth* t = truthOf(truth, r.node->svid);
        ASSERT_NE(t, nullptr);
        // East, north and up components of the unit vector, then the clock. A satellite at the
        // zenith gives (0, 0, 1, -1). The sign chosen for the clock column affects only the cross
        // terms, not the diagonal of the inverse that is compared.
        const double row[4] = {std::cos(t->elevation) * std::sin(t->azimuth),
                               std::cos(t->elevation) * std::cos(t->azimuth), std::sin(t->elevation), -1.0};
        // Adds the outer product of the row with itself, so every satellite counts with unit
        // weight.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) dense[i][j] += row[i] * row[j];
    }
    const Dense q = denseInverse(dense);
    // The inverse's diagonal holds the squared DOP values: east plus north is horizontal, the
    // third vertical, the fourth time. No square root is taken, since the engine's block holds
    // squares too.
    const double h = q[0][0] + q[1][1], v = q[2][2], tdop = q[3][3];
    const std::int32_t dims[2] = {3, 3};
    const std::int32_t count = static_cast<std::int32_t>(models.size());
    const PreProcMeasCounts counts{count, 0, count, count};
    DopBlock pos{}, vel{};
    ASSERT_EQ(PreProc_computeAndValidateDOP(false, 3, dims, n, false, &pos, &vel, &counts), 0);
    // Position and velocity blocks must both match the same dense result, because each satellite
    // row went into the matrix with both flags set.
    for (const DopBlock& b : {pos, vel}) {
        EXPECT_NEAR(b.hdop2, h, 1e-5 * h);
        EXPECT_NEAR(b.vdop2, v, 1e-5 * v);
        EXPECT_NEAR(b.pdop2, h + v, 1e-5 * (h + v));
        EXPECT_NEAR(b.tdop2, tdop, 1e-5 * tdop);
    }
}

TEST_F(ZdModelsHostTest, ModelledTermsOnSimulatedEpochs) {
    EpochHost host(scenario());
    ASSERT_TRUE(host.ok());
    const PosFilterConfig& config = host.engine().posFilterConfig;
    // The value 2 given in the settings arrives as 1 in the filter configuration, so the two
    // numberings must not be mixed.
    ASSERT_EQ(config.zenithModel, 1);
    ASSERT_EQ(config.mappingModel, 1);
    GnssSimulator simulator(sim_);
    auto rover = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
    simulator.epoch(0, rover.get(), nullptr, &truth);
    const std::vector<NodeModel> models = modelEpoch(host, *rover);
    ASSERT_FALSE(models.empty());
    const HostApriori ap = geodetic(kRover);
    const Llh llh(ap.latitude, ap.longitude, ap.height);
    const double time = host.engine().posFilterState.measEpoch[0].timing.time;

    // The troposphere model's own outputs at the receiver.
    int year = 0;
    float doy = 0.0f;
    CT_gpsSecondsToYearFracDoy(time, &year, &doy);
    float factor = 0, zh = 0, zhv = 0, zw = 0, zwv = 0;
    // These calls rebuild the zenith delays from the model's basic functions with the same inputs.
    // They give the loop its own figures to hold computeTropoCorr against.
    TropoDelay_saastamoinenFactor(&llh, &factor);
    TropoDelay_computeZenithDelays(config.zenithModel, &llh, doy, factor, config.temperatureK,
                                   config.pressureHPa, config.relativeHumidity, &zh, &zhv, &zw, &zwv);
    TropoZenithCache cache{};
    // The cache is filled once for the receiver and then serves all satellites, since a zenith
    // delay does not depend on the direction to the satellite.
    updateTropoZenithDelay(true, 5.0, time, &config, &llh, &cache);

    int above15 = 0, gpsClocks = 0;
    for (const NodeModel& r : models) {
        const int svid = r.node->svid;
        SCOPED_TRACE(svid);
        const SimSatTruth* t = truthOf(truth, svid);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(r.ok);
        // Ionosphere: Klobuchar from the broadcast coefficients, on GPS L1.
        const IonoModelSelection klobuchar{kIonoModelKlobucharGPS, 0, 0};
        const Xyz satXyz(r.geometry.satPos[0], r.geometry.satPos[1], r.geometry.satPos[2]);
        std::uint8_t sbasCount = 0;
        IonoCorr iono{};
        computeIonoCorr(static_cast<SVID>(svid), &klobuchar, time, host.stores(), 0, &llh,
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
        // Exact equality of floats: it holds only while computeTropoCorr forms the same products
        // and adds them in float. A change there to double or to another grouping can fail this
        // check without being wrong by any meaningful amount.
        EXPECT_EQ(tropo.delay, zh * mh + zw * mw);
        // At 15 degrees the zenith delay is already stretched almost fourfold (1/sin 15° = 3.86).
        // Lower down, small differences between mapping functions grow too large for the 0.2 m
        // limit, so those satellites get only the equality check.
        if (t->elevation > 15.0 * kPi / 180.0) {
            EXPECT_NEAR(tropo.delay, t->troposphere, 0.2);
            ++above15;
        }

        // Clock: polynomial plus the orbit's clock term; GPS group delays.
        SatClockCorr clock{};
        computeSatClockCorr(static_cast<SVID>(svid), r.sat->ephSet[r.node->ephSlot].eph,
                            svid > 32 ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA, r.txTime, &clock);
        ASSERT_EQ(clock.valid, 1);
        // The polynomial and the relativistic term are kept apart in the engine but combined in
        // the truth. The limit of 0.03 m corresponds to about 0.1 ns.
        EXPECT_NEAR(clock.bias + r.orbitClock, t->clock, 0.03);
        // The group delay checks below rely on the GPS broadcast TGD, so GLONASS satellites stop
        // here and are not counted in gpsClocks.
        if (svid > 32) continue;
        EXPECT_NEAR(clock.groupDelay, t->tgd, 1e-3);
        SatClockCorr l2{};
        computeSatClockCorr(static_cast<SVID>(svid), r.sat->ephSet[r.node->ephSlot].eph, SIGNAL_GPS_L2P,
                            r.txTime, &l2);
        // A group delay of 3 m on L1 must become about 4.94 m on L2.
        EXPECT_NEAR(l2.groupDelay, kGamma * t->tgd, 1e-3);
        // With a zero TGD the L2 check would hold for whatever factor the engine used.
        EXPECT_NE(t->tgd, 0.0);
        ++gpsClocks;
    }
    EXPECT_GE(above15, 8);
    EXPECT_GE(gpsClocks, 8);
}

// The storage's clock record of a satellite: kept for the same signal type,
// remade for another.
TEST_F(ZdModelsHostTest, ClockRecordIsRemadeOnlyForANewSignalType) {
    EpochHost host(scenario());
    ASSERT_TRUE(host.ok());
    GnssSimulator simulator(sim_);
    auto rover = std::make_unique<MeasEpochRecord>();
    SimTruth truth;
    simulator.epoch(0, rover.get(), nullptr, &truth);
    const std::vector<NodeModel> models = modelEpoch(host, *rover);
    int checked = 0;
    for (const NodeModel& r : models) {
        if (r.node->svid > 32) continue;
        SCOPED_TRACE(int(r.node->svid));
        const SimSatTruth* t = truthOf(truth, r.node->svid);
        ASSERT_NE(t, nullptr);
        // A reference into the engine's storage, so the calls below work on the stored record and
        // not on a copy.
        SatClockCorr& clock = r.sat->clockCorr[r.node->ephSlot];
        const void* eph = r.sat->ephSet[r.node->ephSlot].eph;
        EXPECT_EQ(clock.valid, 0);  // nothing computed it in this epoch yet
        computeSatClockCorr(r.node->svid, eph, SIGNAL_GPS_L1CA, r.txTime, &clock);
        // This must be a copy, because the next calls may change the record behind the reference.
        const SatClockCorr first = clock;
        // Another transmission time, same signal type: the record stands.
        computeSatClockCorr(r.node->svid, eph, SIGNAL_GPS_L1CA, r.txTime + 100.0, &clock);
        // A recomputation 100 s later would shift the bias by 100 times the drift, so exact
        // equality shows that the record was left alone.
        EXPECT_EQ(clock.bias, first.bias);
        EXPECT_EQ(clock.groupDelay, first.groupDelay);
        // L2P: remade at the new time, with gamma T_GD.
        computeSatClockCorr(r.node->svid, eph, SIGNAL_GPS_L2P, r.txTime + 100.0, &clock);
        EXPECT_EQ(clock.sigType, SIGNAL_GPS_L2P);
        // With a drift of 0.001 m/s the bias must move by 0.1 m. The tight limit leaves no room
        // for a clock polynomial taken at another time.
        EXPECT_NEAR(clock.bias - first.bias, 100.0 * first.drift, 1e-6);
        // Needed beside the check above, which an unchanged record would also pass if the drift
        // were close to zero.
        EXPECT_NE(clock.bias, first.bias);
        EXPECT_NEAR(clock.groupDelay, kGamma * t->tgd, 1e-3);
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// Model records of one epoch, by SVID.
struct EpochRecords {
    // Held by value, so the results stay as they were when a later epoch reuses the engine's
    // storage.
    SatClockCorr clock;
    TropoCorr tropo;
    IonoCorr iono;
};

// The step of the fresh-records test: each record is computed by the
// functions that keep a valid one, into the storage's records.
std::map<int, EpochRecords> computeRecords(EpochHost& host, const MeasEpochRecord& rover) {
    // Unlike the other tests, this leaves its results in the engine's storage, so a second call on
    // the same host meets whatever the first one left behind unless the selection has cleared it.
    HostEpochRecord record{};
    host.selectEpoch(rover, nullptr, &record);
    const HostApriori ap = geodetic(kRover);
    const Llh llh(ap.latitude, ap.longitude, ap.height);
    GT_LocalFrame frame{};
    GT_computeLocalFrame(ap.latitude, ap.longitude, &frame);
    const Xyz rx(kRover[0], kRover[1], kRover[2]);
    std::map<int, EpochRecords> out;
    host.runStep(kMainSa, [&](const HostStepArgs& a) {
        const PosFilterConfig& config = a.engine->posFilterConfig;
        // Local to the call, so the zenith delays are made anew each time and only the
        // per-satellite records can carry something over.
        TropoZenithCache cache{};
        updateTropoZenithDelay(true, 5.0, a.time, &config, &llh, &cache);
        const IonoModelSelection klobuchar{kIonoModelKlobucharGPS, 0, 0};
        for (const FilterMeas* m = a.data->measHead; m != nullptr; m = m->next) {
            const NodeModel r = modelNode(a, *m, rx, frame);
            if (!r.ok) continue;
            // No validity test is needed here, as computeSatClockCorr itself keeps a record of the
            // same signal type.
            SatClockCorr& clock = r.sat->clockCorr[m->ephSlot];
            computeSatClockCorr(m->svid, r.sat->ephSet[m->ephSlot].eph, m->sigType, r.txTime, &clock);
            TropoCorr& tropo = r.sat->tropoCorr;
            // A record still marked valid is used as it stands. If one survived from the previous
            // epoch, its old values would end up in the returned map.
            if (!tropo.valid)
                computeTropoCorr(m->svid, &config, a.time, r.geometry.sinElevation, 0.0, &llh, &cache,
                                 &tropo);
            // The ionosphere record is kept per filter, while the clock and troposphere records
            // belong to the satellite entry.
            IonoCorr& iono = r.sat->usage[a.filter].ionoA;
            const Xyz satXyz(r.geometry.satPos[0], r.geometry.satPos[1], r.geometry.satPos[2]);
            std::uint8_t sbasCount = 0;
            if (!iono.valid)
                computeIonoCorr(m->svid, &klobuchar, a.time, &a.engine->stores, 0, &llh, r.geometry.elevation,
                                r.geometry.azimuth, &satXyz, &sbasCount, &iono);
            // Keyed by SVID, so two runs can be compared whatever order their satellites arrived
            // in.
            out[m->svid] = {clock, tropo, iono};
        }
        return 0;
    });
    return out;
}

// Swaps the used entries end for end and leaves the rest of the array alone. With 20 satellites
// index 0 goes to 19; with an odd count the middle one keeps its place.
void reverseSatellites(MeasEpochRecord* r) { std::reverse(r->sats, r->sats + r->satCount); }

TEST_F(ZdModelsHostTest, RecordsAreComputedAfreshWhenSatellitesArriveInAnotherOrder) {
    GnssSimulator simulator(sim_);
    auto first = std::make_unique<MeasEpochRecord>();
    auto second = std::make_unique<MeasEpochRecord>();
    simulator.epoch(0, first.get(), nullptr, nullptr);
    simulator.epoch(1, second.get(), nullptr, nullptr);
    // Only the second epoch is reversed, so a record left at a given position by the first epoch
    // would now meet a different satellite.
    reverseSatellites(second.get());

    EpochHost both(scenario());
    ASSERT_TRUE(both.ok());
    // The result is dropped; the call matters for the records it leaves in this host before the
    // second epoch.
    computeRecords(both, *first);
    const std::map<int, EpochRecords> afterTwo = computeRecords(both, *second);
    // The yardstick: a host that has seen only the second epoch and so cannot hold anything older.
    EpochHost fresh(scenario());
    ASSERT_TRUE(fresh.ok());
    const std::map<int, EpochRecords> alone = computeRecords(fresh, *second);

    ASSERT_EQ(afterTwo.size(), alone.size());
    ASSERT_GE(alone.size(), 10u);
    for (const auto& [svid, a] : afterTwo) {
        SCOPED_TRACE(svid);
        // Must come before at(), which throws for a missing key.
        ASSERT_EQ(alone.count(svid), 1u);
        const EpochRecords& b = alone.at(svid);
        EXPECT_EQ(a.clock.valid, b.clock.valid);
        EXPECT_EQ(a.clock.sigType, b.clock.sigType);
        // Exact comparison is right here, since both hosts run the same code on the same input.
        EXPECT_EQ(a.clock.bias, b.clock.bias);
        EXPECT_EQ(a.clock.drift, b.clock.drift);
        EXPECT_EQ(a.clock.groupDelay, b.clock.groupDelay);
        EXPECT_EQ(a.tropo.valid, 1);
        EXPECT_EQ(a.tropo.delay, b.tropo.delay);
        EXPECT_EQ(a.tropo.variance, b.tropo.variance);
        // A record kept from the first epoch would carry a time one second earlier, so this
        // catches it even where the delay has barely changed.
        EXPECT_EQ(a.tropo.time, b.tropo.time);
        EXPECT_EQ(a.iono.valid, 1);
        EXPECT_EQ(a.iono.delay, b.iono.delay);
        EXPECT_EQ(a.iono.variance, b.iono.variance);
        EXPECT_EQ(a.iono.time, b.iono.time);
    }
}

}  // namespace
}  // namespace kel::test
