// DGPS rover: code corrected with RTCM 2 pseudorange corrections (corrected
// range = measured + PRC, RTCM 10402.3 section 4.3.1) of one to ten
// stations with a clock column each; the far-station atmosphere (the
// troposphere difference against the station's own slant delay); the
// variance terms of the age of a correction, of GLONASS and of several
// stations; the null-entry mend, the kind test of the stations and the
// rows of H.
#include "engine/filters/zd/dgps_rover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/filters/common/error_models.h"
#include "engine/models/orbit_module.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/nav_matrix.h"
#include "tests/filters/zd/zd_rover_fixture.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

// Azimuth and elevation in degrees are paired by index, so entry b places the satellite of block
// b. Changing kEl[4] (25 degrees) also moves the expected age term, which is computed from the
// same entry.
const double kAz[] = {0, 60, 120, 180, 240, 300, 30, 200, 90, 270};
const double kEl[] = {70, 45, 30, 55, 25, 40, 35, 50, 65, 20};

// DGPS stations and their code-correction entries by station and block.
struct Stations {
    // Each station starts as an all-zero record on the heap; place() then fills in what the tests
    // need.
    Stations() {
        for (auto& s : station) s = RoverFixture::zeroed<BaseStation>();
    }
    // Station k (source 3 + k) at a chord distance (m) east of the rover
    // along its parallel, dh metres above it.
    void place(RoverFixture& f, int k, double distance, double dh = 0.0, std::int32_t id = -1) {
        BaseStation& s = *station[k];
        // A negative id selects the default 100 + k, so station 0 gets 100, the id the far-station
        // test looks up in its slot.
        s.stationId = id >= 0 ? id : 100 + k;
        // Kind 1 is only the default. Tests of the other kinds overwrite corrType after place()
        // and before the run.
        s.corrType = 1;
        // Bisection on the longitude offset (rad), since the chord grows steadily with it. The
        // wanted distance has to lie between |dh| and the chord at 0.05 rad; outside that range
        // the search ends at a bound without any error.
        double lo = 0.0;
        double hi = 0.05;
        Xyz xyz;
        // 200 halvings are far more than a double can resolve, so the loop needs no convergence
        // test.
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            const Llh llh(kRoverLat, kRoverLon + mid, kRoverHeight + dh);
            GT_LocalFrame fr;
            GT_computeLocalFrame(llh.x, llh.y, &fr);
            GT_convertLlhToXyz(&fr, &llh, &xyz);
            double d = 0.0;
            GT_computeDistance(&f.rx, &xyz, &d);
            (d < distance ? lo : hi) = mid;
        }
        BaseReferenceBlock block{};
        // L1 and L2 share one point with zero offsets, so the phase centre read back by the
        // simulator test is the point found by the bisection.
        block.l1.point = block.l2.point = xyz;
        block.l1.offset = block.l2.offset = Xyz(0.0, 0.0, 0.0);
        setBasePosition(&s, &block, 0);
        // The source table keeps a raw pointer to the station, so the Stations object has to stay
        // alive until the fixture's last run.
        f.state->corrSource[kCorrSourceFirstDgps + k] = {&s, s.stationId};
        // Columns are handed out in the order of the calls, not by k: the first station placed
        // gets 9, the next 10. Tests that expect column 9 + k therefore have to place stations 0,
        // 1, 2 in order.
        const int state = 9 + used;
        f.sol->stateIndex[0].baseClocks[k] = {1, state};
        f.sol->baseClock[k].stationId = s.stationId;
        // The state count grows with each station, so that the newest clock column is the last
        // state.
        f.sol->nrStates = state;
        ++used;
    }
    // Block b's correction of station k: PRC (m), UDRE index, age (s).
    void correct(RoverFixture& f, int k, int b, float prc, std::uint8_t udre = 1, float age = 1.0f) {
        Rtcm2CodeCorrection& e = entry[k][b];
        // Clears what an earlier call may have left, so a correction can be set twice.
        e = Rtcm2CodeCorrection{};
        e.pseudorangeCorrection = prc;
        e.udre = udre;
        // The satellite number and the signal type are read from the block, so the satellite has
        // to be added before correct() is called.
        e.svid = f.block(b).svid;
        e.signalType =
            f.block(b).constellation == CONSTELLATION_GLONASS ? SIGNAL_GLONASS_L1CA : SIGNAL_GPS_L1CA;
        RangeCorr& rc = f.block(b).rangeCorr[kCorrSourceFirstDgps + k];
        // The block points into this object's own table. A null pointer here means that the
        // station has no correction for the satellite, which the null-entry test uses.
        rc.dgpsEntry = &e;
        rc.age = age;
    }

    std::unique_ptr<BaseStation> station[kFilterDgpsSources];
    // Held by value, so the addresses given to the blocks stay good only while the Stations object
    // stays where it is; moving it would leave them pointing at the old one.
    Rtcm2CodeCorrection entry[kFilterDgpsSources][kPosFilterEpochSatellites] = {};
    int used = 0;
};

// The a-priori code variance of block b's node of station k.
double codeVar(RoverFixture& f, int b, int k = 0) {
    for (FilterMeas* n = f.fd().measHead; n != nullptr; n = n->next)
        if (n->satBlock == b && n->srcIdx == kCorrSourceFirstDgps + k) return n->codePost.var;
    // No variance can be negative, so -1 stands out when the run has removed the node.
    return -1.0;
}

// ---- corrections of one and of three stations -----------------------------------

TEST(DgpsRover, StationCorrectionsRemoveSatelliteClockErrors) {
    // Satellite clock errors (m, mixed sign) in the rover's code; each
    // station's PRC carries them and its own clock gamma_k. The residual
    // against the station's clock state (0) is gamma_k.
    const double errors[] = {3.2, -7.5, 9.9, -4.4, 6.1, -3.0};
    const double gammas[] = {1.5, -2.0, 0.7};
    // All three lie below the 50 km limit that FarStationsGetTheirOwnTroposphere brackets, so no
    // station atmosphere is applied and the residual is the clock alone.
    const double distances[] = {5000.0, 30000.0, 45000.0};
    double singleVar[6] = {};
    // The order matters: the pass with one station fills singleVar, and the pass with three
    // compares against it.
    for (int nStations : {1, 3}) {
        RoverFixture f(kSolTypeDgps);
        f.config.ionoSel[2].modelCode = 7;
        Stations st;
        for (int k = 0; k < nStations; ++k) st.place(f, k, distances[k]);
        for (int b = 0; b < 6; ++b) {
            f.addSatellite(b, b + 1, kAz[b], kEl[b]);
            f.signal(b).code.value = f.geometry(b).range - errors[b];
            for (int k = 0; k < nStations; ++k) {
                // The satellite error cancels and the station clock is left. For block 0 and
                // station 0 the code is range - 3.2 and the PRC is 3.2 + 1.5, so the corrected
                // code is range + 1.5 and the residual is 1.5 m.
                st.correct(f, k, b, static_cast<float>(errors[b] + gammas[k]));
                f.addNode(b, kCorrSourceFirstDgps + k);
            }
        }
        f.finish();
        ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0) << nStations;
        ASSERT_EQ(f.rows, 6 * nStations);
        int r = 0;
        for (FilterMeas* n = f.fd().measHead; n != nullptr; n = n->next) {
            const int k = n->srcIdx - kCorrSourceFirstDgps;
            // Rows count from 1, so r is raised before it is used. The list order has to match the
            // row order for the checks below to hold.
            ++r;
            // The tolerance leaves room for the PRC being single precision: near 11 m its rounding
            // error is about 5e-7 m.
            EXPECT_NEAR(n->codeRes.residual, gammas[k], 2e-6) << nStations << " " << r;
            EXPECT_EQ(f.block(n->satBlock).rangeCorr[n->srcIdx].valid, 1);
            EXPECT_EQ(f.block(n->satBlock).rangeCorr[n->srcIdx].applied, 0);
            // H: the receiver clock and the station's clock column.
            EXPECT_EQ(f.work->design[r][4], -1.0);
            // A row touches the clock column of its own station only; a -1 in a neighbour's column
            // would mix the station clocks.
            for (int j = 0; j < nStations; ++j) EXPECT_EQ(f.work->design[r][9 + j], j == k ? -1.0 : 0.0);
            EXPECT_EQ(n->secondColumn, 9 + k);
            EXPECT_EQ(n->row, r);
            EXPECT_EQ(n->processed, 1);
        }
        // More than one station: + 0.2 m^2 (no station atmosphere applied).
        for (int b = 0; b < 6; ++b) {
            // codeVar defaults to station 0, so both passes compare the same station at the same
            // distance, and the number of stations is the only change.
            if (nStations == 1)
                singleVar[b] = codeVar(f, b);
            else
                EXPECT_NEAR(codeVar(f, b) - singleVar[b], 0.2, 1e-4) << b;
        }
    }
}

// ---- stations from the simulator ---------------------------------------------------

// The simulator's rover (atmosphere on, satellite clock errors of 3-10 m of
// mixed sign) and three stations at 5, 30 and 70 km, each simulated as a
// base at its position; a station's PRC is its range minus its code after
// the broadcast clock (RTCM 2 type 1). The near stations leave exactly the
// atmosphere difference of the two ends; the far one (70 km) gets the
// model troposphere and Klobuchar differences applied, which match the
// simulator's (DO-229 troposphere, IS-GPS-200 Klobuchar).
TEST(DgpsRover, SimulatedStationsRemoveClockErrorsAndAtmosphere) {
    OM_init(nullptr);
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 0;  // GPS Klobuchar
    SimConfig sim;
    sim.week = 1865;
    sim.firstTow = 302400.0;
    sim.elevationMaskDeg = 10.0;
    sim.ionosphere = sim.troposphere = true;
    // Even PRNs get a positive offset and odd ones a negative one: PRN 1 has -3.23 m and PRN 32
    // has +10.36 m. With mixed signs the receiver clock cannot absorb the errors.
    for (int prn = 1; prn <= 32; ++prn)
        sim.satClockOffset[prn] = (prn % 2 == 0 ? 1.0 : -1.0) * (3.0 + 0.23 * prn);
    sim.rover.present = true;
    sim.rover.xyz[0] = f.rx.x;
    sim.rover.xyz[1] = f.rx.y;
    sim.rover.xyz[2] = f.rx.z;
    auto gpsStore = RoverFixture::zeroed<SatNavGPSStore>();
    Stations st;
    const double distances[] = {5000.0, 30000.0, 70000.0};
    std::vector<SimTruth> stationTruth(3);
    std::vector<std::unique_ptr<SatNavGPSEph>> eph;
    SimTruth roverTruth;
    for (int k = 0; k < 3; ++k) {
        st.place(f, k, distances[k]);
        const Xyz& p = st.station[k]->reference.l1.phaseCentre;
        SimConfig withBase = sim;
        // Each station is the base of a simulator of its own, while the rover and the epoch are
        // the same in all three. That makes the rover truth of the first run valid for the other
        // stations too.
        withBase.base.present = true;
        withBase.base.xyz[0] = p.x;
        withBase.base.xyz[1] = p.y;
        withBase.base.xyz[2] = p.z;
        GnssSimulator simulator(withBase);
        ASSERT_TRUE(simulator.ok());
        auto rover = std::make_unique<MeasEpochRecord>();
        auto base = std::make_unique<MeasEpochRecord>();
        simulator.epoch(0, rover.get(), base.get(), &stationTruth[k]);
        // The rover truth, the ionosphere coefficients and the ephemerides are taken from the
        // first run only. Collecting them again would append the ephemerides three times and break
        // the pairing of eph[b] with sats[b].
        if (k > 0) continue;
        roverTruth = stationTruth[0];
        SatNavGPSIono& iono = gpsStore->iono;
        iono.PRN = 1;
        iono.WNc = 1865;
        // The four alpha pointers come first and the four beta pointers after them, which is why
        // the loop writes beta i to entry 4 + i.
        float* coefficients[] = {&iono.alpha_0, &iono.alpha_1, &iono.alpha_2, &iono.alpha_3,
                                 &iono.beta_0,  &iono.beta_1,  &iono.beta_2,  &iono.beta_3};
        for (int i = 0; i < 4; ++i) {
            *coefficients[i] = static_cast<float>(simulator.ionoAlpha()[i]);
            *coefficients[4 + i] = static_cast<float>(simulator.ionoBeta()[i]);
        }
        // Walking the rover's satellites in the outer loop puts the ephemerides in the same order
        // as sats, so one index b serves both. The size check after the loop expects one ephemeris
        // for each satellite.
        for (const SimSatTruth& s : roverTruth.rover.sats[0])
            for (const SimEphemeris& e : simulator.ephemerides())
                if (e.prn == s.svid) eph.push_back(std::make_unique<SatNavGPSEph>(toLnav(e)));
    }
    f.stores.gps = gpsStore.get();
    const std::vector<SimSatTruth>& sats = roverTruth.rover.sats[0];
    ASSERT_GE(sats.size(), 6u);
    ASSERT_EQ(eph.size(), sats.size());
    // Looks a satellite up by number, because a station's list need not have the rover's order. It
    // returns null if the station does not see the satellite, for instance below its elevation
    // mask.
    auto truthAt = [](const SimTruth& t, int svid) -> const SimSatTruth* {
        for (const SimSatTruth& s : t.base.sats[0])
            if (s.svid == svid) return &s;
        return nullptr;
    };
    for (std::size_t b = 0; b < sats.size(); ++b) {
        const SimSatTruth& r = sats[b];
        const int blk = static_cast<int>(b);
        f.addSatelliteAt(blk, r.svid, r.position);
        // With the true range as the geometry, code minus range holds only the clock, the
        // atmosphere and the group delay.
        f.geometry(blk).range = r.range;
        PosFilterSatMeasEpoch& block = f.block(blk);
        block.ephSet[0].eph = eph[b].get();
        block.ephSet[0].iode = eph[b]->IODE;
        block.tropoCorr.valid = 0;  // the rover's models
        block.usage[f.filter].ionoA.valid = 0;
        // The broadcast clock is the simulated clock without the injected offset. The offset is
        // thus unknown to the rover and can only be removed by the PRC.
        const double broadcast = r.clock - sim.satClockOffset[r.svid];
        block.clockCorr[0].bias = broadcast;
        f.signal(blk).code.value = r.range - r.clock + r.troposphere + r.ionosphereL1 + r.tgd;
        for (int k = 0; k < 3; ++k) {
            const SimSatTruth* s = truthAt(stationTruth[k], r.svid);
            ASSERT_NE(s, nullptr);
            const double code = s->range - s->clock + s->troposphere + s->ionosphereL1 + s->tgd;
            const double broadcastAtStation = s->clock - sim.satClockOffset[r.svid];
            // The PRC reduces to offset - T - I - TGD with the station's troposphere T and
            // ionosphere I. The rover's code after its broadcast clock holds -offset + T + I + TGD
            // with its own delays, so the sum is the difference of the two atmospheres.
            st.correct(f, k, blk, static_cast<float>(s->range - code - broadcastAtStation));
            f.addNode(blk, kCorrSourceFirstDgps + k);
        }
    }
    f.finish();
    ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
    EXPECT_EQ(f.rows, static_cast<int>(3 * sats.size()));
    double farAtmosphere = 0.0;  // largest difference the far station's corrections removed
    for (FilterMeas* n = f.fd().measHead; n != nullptr; n = n->next) {
        const int k = n->srcIdx - kCorrSourceFirstDgps;
        const SimSatTruth& r = sats[n->satBlock];
        const SimSatTruth* s = truthAt(stationTruth[k], r.svid);
        const double atmosphere = (r.troposphere - s->troposphere) + (r.ionosphereL1 - s->ionosphereL1);
        const RangeCorr& rc = f.block(n->satBlock).rangeCorr[n->srcIdx];
        // Stations at 5 and 30 km are near ones, so nothing is applied and the residual has to
        // show the full atmosphere difference.
        if (k < 2) {
            EXPECT_EQ(rc.applied, 0) << k;
            EXPECT_NEAR(n->codeRes.residual, atmosphere, 1e-4) << k << " PRN " << int{r.svid};
        } else {
            EXPECT_EQ(rc.applied, 1);
            farAtmosphere = std::max(farAtmosphere, std::fabs(atmosphere));
            // The 2 cm allow for small differences between the engine's models and the
            // simulator's; the check on farAtmosphere makes sure that the difference removed was
            // much larger.
            EXPECT_NEAR(n->codeRes.residual, 0.0, 0.02)
                << "PRN " << int{r.svid} << " atmosphere " << atmosphere;
        }
    }
    // Without this check the far station could pass merely because both ends happened to have the
    // same atmosphere.
    EXPECT_GT(farAtmosphere, 0.3);
}

// ---- far stations -------------------------------------------------------------------

// Circular broadcast orbits (IS-GPS-200 20.3.3.4.3 with e = 0) of
// satellites above 20 degrees at the rover at kRoverTime.
struct Orbits {
    explicit Orbits(RoverFixture& f) {
        OM_init(nullptr);
        // A coarse search over the node longitude and the mean anomaly that stops at four accepted
        // satellites. Tests check the count, because the grid could also run out earlier.
        for (double omega = -1.0; omega < 1.0 && eph.size() < 4; omega += 0.25)
            for (double m0 = 0.0; m0 < 2.0 && eph.size() < 4; m0 += 0.1) {
                SatNavGPSEph e{};
                e.kind = kListGPSLnav;
                // The number is the count accepted so far plus one, so a rejected candidate's
                // number is used again and the satellites end up as 1 to 4, as attach() expects.
                e.SVID = static_cast<std::uint8_t>(eph.size() + 1);
                e.IODE = e.IODC = 7;
                e.WNt_oe = e.WNt_oc = 1865;
                e.t_oe = e.t_oc = 302400;
                e.SQRT_A = 5153.6;
                e.i_0 = 0.3;
                e.OMEGA_0 = static_cast<float>(omega);
                e.M_0 = m0;
                e.T_gd = UNKNOWN_VALUE_F;
                EphSet set{};
                // The set points at the loop's local record, which is enough for this one orbit
                // call; an accepted ephemeris is copied to the heap further down.
                set.eph = &e;
                double p[3], v[3], a[3], ct = 0, cr = 0;
                if (!PreProc_getSatOrbit(e.SVID, &set, kRoverTime, p, v, a, &ct, &cr)) continue;
                double enu[3];
                const double d[3] = {p[0] - f.rx.x, p[1] - f.rx.y, p[2] - f.rx.z};
                GT_rotateXyzToEnu(d, &f.frame, enu);
                const double el = std::atan2(enu[2], std::hypot(enu[0], enu[1]));
                bool apart = true;
                // Satellites less than 5000 km apart in x and y are refused, as nearly equal
                // directions would give a weak geometry.
                for (const auto& q : pos) apart = apart && std::hypot(q[0] - p[0], q[1] - p[1]) > 5e6;
                if (el > 20.0 * kDegToRad && apart) {
                    eph.push_back(std::make_unique<SatNavGPSEph>(e));
                    pos.push_back({p[0], p[1], p[2]});
                }
            }
    }
    // Attaches satellite b to block b. The block keeps a pointer into eph, so the Orbits object
    // has to outlive the run, and the issue number 7 repeats the IODE given to the ephemerides.
    void attach(RoverFixture& f, int b) {
        f.addSatelliteAt(b, b + 1, pos[b].data());
        f.block(b).ephSet[0].eph = eph[b].get();
        f.block(b).ephSet[0].iode = 7;
    }
    std::vector<std::unique_ptr<SatNavGPSEph>> eph;
    std::vector<std::array<double, 3>> pos;
};

TEST(DgpsRover, FarStationsGetTheirOwnTroposphere) {
    struct Case {
        double distance;
        double dh;
        bool own;
    };
    // The cases sit just below and just above two limits, 50 km of distance and 10 m of height
    // difference. Passing either one is enough: at 1000 m, a height difference of 10.1 m already
    // brings in the station's own troposphere.
    const Case cases[] = {
        {49900.0, 0.0, false}, {50100.0, 0.0, true}, {1000.0, 9.9, false}, {1000.0, 10.1, true}};
    for (const Case& c : cases) {
        RoverFixture f(kSolTypeDgps);
        f.config.ionoSel[2].modelCode = 7;
        Orbits orbits(f);
        ASSERT_EQ(orbits.eph.size(), 4u);
        Stations st;
        st.place(f, 0, c.distance, c.dh);
        for (int b = 0; b < 4; ++b) {
            orbits.attach(f, b);
            st.correct(f, 0, b, 2.5f);
            f.addNode(b, kCorrSourceFirstDgps);
        }
        f.finish();
        ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0) << c.distance << " " << c.dh;
        EXPECT_NEAR(st.station[0]->roverDistance, c.distance, 1e-3);
        const DgpsStationSlot* slot = nullptr;
        for (const DgpsStationSlot& s : f.aux->dgpsStations)
            if (s.inUse != 0) slot = &s;
        // A slot is taken for near stations as well, so finding one says nothing about whether its
        // atmosphere was applied; that is what the applied flag tells.
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->stationId, 100);
        for (int b = 0; b < 4; ++b) {
            const RangeCorr& rc = f.block(b).rangeCorr[kCorrSourceFirstDgps];
            EXPECT_EQ(rc.applied, c.own ? 1 : 0) << c.distance << " " << b;
            if (!c.own) {
                // Exact comparison is possible because 2.5 has an exact single-precision value and
                // a near station's PRC is passed on unchanged.
                EXPECT_EQ(rc.correction, 2.5f);
                continue;
            }
            // The station's slant troposphere (the rover's is 0 here), as the
            // troposphere model gives it at the station.
            const TropoCorr& tropo = slot->tropo[b];
            // The troposphere delays a signal by roughly 2.3 m at the zenith near sea level and by
            // about 7 m at 20 degrees, the lowest elevation Orbits accepts, so these limits
            // enclose any plausible value.
            EXPECT_GT(tropo.delay, 2.0f);
            EXPECT_LT(tropo.delay, 8.0f);
            // The PRC already has the station's delay taken out, so adding that delay gives a
            // correction free of the station's troposphere. A delay of 3.0 m, for example, turns
            // 2.5 into 5.5.
            EXPECT_NEAR(rc.correction, 2.5f + tropo.delay, 1e-5);
        }
    }
}

TEST(DgpsRover, FarStationWithMeasuredIonosphereUsesTheDualFrequencyDelay) {
    // Filter model 6: the rover's dual-frequency delay B (4.0 m on L1) and
    // the station's RTCM 2 type 15 delay (4.3 m) give the ionosphere
    // difference; B is selected, its L2C is marked used, and every row
    // carries the dual-frequency 10 m^2.
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 6;
    Orbits orbits(f);
    ASSERT_EQ(orbits.eph.size(), 4u);
    Stations st;
    // At 60 km the station counts as far, which is needed for its atmosphere to be applied at all.
    st.place(f, 0, 60000.0);
    Rtcm2IonoCorrection stationIono[4] = {};
    for (int b = 0; b < 4; ++b) {
        orbits.attach(f, b);
        st.correct(f, 0, b, 2.5f);
        stationIono[b] = {kRoverTime - 1.0, 4.3, 0.0};
        f.block(b).rangeCorr[kCorrSourceFirstDgps].ionoEntry = &stationIono[b];
        IonoCorr& B = f.block(b).usage[f.filter].ionoB;
        B.valid = 1;
        B.model = 6;
        B.delay = 4.0f;
        B.variance = 0.5f;
        B.sigType1 = SIGNAL_GPS_L1CA;
        B.sigType2 = SIGNAL_GPS_L2C;
        f.block(b).usage[f.filter].ionoA.valid = 0;
        f.addNode(b, kCorrSourceFirstDgps);
    }
    f.finish();
    ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
    ASSERT_EQ(f.rows, 4);
    const DgpsStationSlot* slot = nullptr;
    for (const DgpsStationSlot& s : f.aux->dgpsStations)
        if (s.inUse != 0) slot = &s;
    ASSERT_NE(slot, nullptr);
    const int l2c = kSigIndexTable[SIGNAL_GPS_L2C].index;
    for (int b = 0; b < 4; ++b) {
        const SatFilterUsage& u = f.block(b).usage[f.filter];
        const RangeCorr& rc = f.block(b).rangeCorr[kCorrSourceFirstDgps];
        EXPECT_EQ(rc.applied, 1);
        // The ionosphere enters as station minus rover, 4.3 - 4.0 = 0.3 m, and the troposphere
        // likewise, with the rover's part being zero. With swapped signs the result would be off
        // by 0.6 m.
        EXPECT_NEAR(rc.correction, 2.5 + slot->tropo[b].delay + (4.3 - 4.0), 1e-5) << b;
        EXPECT_EQ(u.ionoB.selected, 1);
        EXPECT_EQ(u.ionoA.selected, 0);
        EXPECT_EQ(u.sig[l2c].state, 2);
        EXPECT_GE(f.nodeOf(b)->codePost.var, 10.0f);
    }
    // One L2C signal is counted for each of the four satellites, because their dual-frequency
    // delays made use of it.
    EXPECT_EQ(f.fd().usage.measPerSlot[kSigIndexTable[SIGNAL_GPS_L2C].slot], 4);
}

// ---- variance terms -----------------------------------------------------------------

// Code variance of one GPS (or GLONASS) node of one station at 5 km.
struct OneNode {
    explicit OneNode(SignalType sigType = SIGNAL_GPS_L1CA, std::uint8_t gloFreqCode = 0) : f(kSolTypeDgps) {
        f.config.ionoSel[2].modelCode = 7;
        st.place(f, 0, 5000.0);
        for (int b = 0; b < 5; ++b) {
            // Only block 4 can become GLONASS; the other four stay GPS in either case, so the rest
            // of the measurement set is the same in all variants.
            const bool glonass = b == 4 && sigType == SIGNAL_GLONASS_L1CA;
            f.addSatellite(b, glonass ? 45 : b + 1, kAz[b], kEl[b], glonass ? sigType : SIGNAL_GPS_L1CA,
                           glonass ? gloFreqCode : 0);
            // All corrections are 25 s old, which is what makes x = 0.8 m in the age test.
            st.correct(f, 0, b, 1.0f, 1, 25.0f);
            f.addNode(b, kCorrSourceFirstDgps);
        }
        f.finish();
    }
    double run() {
        EXPECT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
        return codeVar(f, 4);
    }
    // f has to be declared before st: members are built in this order, and the constructor sets up
    // f first and then places the station in it.
    RoverFixture f;
    Stations st;
};

TEST(DgpsRover, AgeOfTheCorrectionAfterSixtyEpochs) {
    // 25 s: x = 0.12 x 25 - 2.2 = 0.8 m, added as (x / sin(elevation))^2.
    const double sinEl = std::sin(kEl[4] * kDegToRad);
    // With sin(25 degrees) = 0.4226 this is (0.8 / 0.4226)^2, about 3.58 m^2.
    const double ageTerm = (0.8 / sinEl) * (0.8 / sinEl);
    OneNode young;
    // 60 is the last count without the age term and 61 the first with it, so the two runs pin the
    // limit from both sides.
    young.f.sol->reference.epochCounter = 60;
    const double base = young.run();
    // The age is reported even while it does not yet add to the variance.
    EXPECT_EQ(young.f.sol->baseAge[0], 25.0f);
    OneNode old;
    old.f.sol->reference.epochCounter = 61;
    EXPECT_NEAR(old.run() - base, ageTerm, 1e-4);
    OneNode fixedBase;  // a base fix of position type 9 instead
    // The epoch counter is not set here, so the base fix alone has to bring in the age term.
    fixedBase.f.sol->baseFixActive = 1;
    fixedBase.f.sol->baseFixType = 9;
    EXPECT_NEAR(fixedBase.run() - base, ageTerm, 1e-4);
}

TEST(DgpsRover, GlonassVarianceByStationKind) {
    struct Case {
        std::int32_t corrType;
        std::uint8_t bias1230;
        double added;
    };
    // Kind 0 without the bias flag costs 900 m^2, a sigma of 30 m. A non-zero kind or the bias
    // flag alone is enough to bring it down to 25 m^2, a sigma of 5 m.
    const Case cases[] = {{0, 0, 900.0}, {1, 0, 25.0}, {0, 1, 25.0}, {2, 0, 25.0}};
    double reference = 0.0;
    for (const Case& c : cases) {
        OneNode one(SIGNAL_GLONASS_L1CA, 9);
        one.st.station[0]->corrType = c.corrType;
        one.st.station[0]->biases1230Apply = c.bias1230;
        const double v = one.run();
        // The first case gives the baseline by taking its own 900 off, so it has to stay first in
        // the table. The later cases are measured against it.
        if (&c == &cases[0]) {
            reference = v - 900.0;
            EXPECT_GT(reference, 0.0);
        }
        EXPECT_NEAR(v - reference, c.added, 1e-3) << c.corrType << " " << int{c.bias1230};
    }
}

TEST(DgpsRover, ModelIonosphereVarianceIsScaledOncePerSatellite) {
    // Model 7 (no ionosphere) gives variance 2 m^2; a filter model of 3 or
    // more scales it by 0.025 once, however many stations use the satellite.
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 7;
    Stations st;
    for (int k = 0; k < 3; ++k) st.place(f, k, 1000.0 * (k + 1));
    for (int b = 0; b < 5; ++b) {
        f.addSatellite(b, b + 1, kAz[b], kEl[b]);
        // With no valid model delay on entry, the run has to compute it, and the three stations
        // then share the one record of the satellite.
        f.block(b).usage[f.filter].ionoA.valid = 0;
        for (int k = 0; k < 3; ++k) {
            st.correct(f, k, b, 0.0f);
            f.addNode(b, kCorrSourceFirstDgps + k);
        }
    }
    f.finish();
    ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
    for (int b = 0; b < 5; ++b) {
        const IonoCorr& a = f.block(b).usage[f.filter].ionoA;
        EXPECT_EQ(a.valid, 1);
        EXPECT_EQ(a.varianceScaled, 1);
        // One scaling gives 0.05 m^2; a second one for another station would give 0.00125. The
        // expected value repeats the same arithmetic, so it can be compared exactly.
        EXPECT_EQ(a.variance, static_cast<float>(2.0f * 0.025));
        EXPECT_EQ(a.selected, 1);
    }
}

// ---- sources, null entries and kinds ----------------------------------------------

TEST(DgpsRover, NullCorrectionEntryKeepsOnlyAValidCorrection) {
    for (bool validBefore : {false, true}) {
        RoverFixture f(kSolTypeDgps);
        f.config.ionoSel[2].modelCode = 7;
        Stations st;
        st.place(f, 0, 5000.0);
        for (int b = 0; b < 6; ++b) {
            f.addSatellite(b, b + 1, kAz[b], kEl[b]);
            st.correct(f, 0, b, 0.0f);
            f.addNode(b, kCorrSourceFirstDgps);
        }
        RangeCorr& rc = f.block(5).rangeCorr[kCorrSourceFirstDgps];
        // The entry is taken away after correct() has set it, so block 5 is the only one without a
        // correction entry.
        rc.dgpsEntry = nullptr;
        // 3.0 differs from the zero corrections of the other blocks, so it shows whether the old
        // value was kept, overwritten or used.
        rc.correction = 3.0f;
        rc.valid = validBefore ? 1 : 0;
        f.finish();
        // The capture has to exist before the run, or the message would be missed.
        TraceCapture capture;
        ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
        bool asserted = false;
        for (const std::string& line : capture.lines())
            asserted = asserted || line.find("DGPS corrections not available") != std::string::npos;
        EXPECT_TRUE(asserted);
        EXPECT_EQ(rc.correction, 3.0f);  // getDGPSCorrection not called
        // The valid flag alone decides: with it the node stays and uses the old correction,
        // without it the node is removed and only five rows remain.
        EXPECT_EQ(f.nodeOf(5) != nullptr, validBefore);
        EXPECT_EQ(f.rows, validBefore ? 6 : 5);
        if (validBefore) {
            EXPECT_NEAR(f.nodeOf(5)->codeRes.residual, 3.0, 1e-6);
        }
    }
}

TEST(DgpsRover, OnlyTheTenStationSourcesAreUsable) {
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 7;
    Stations st;
    for (int k = 0; k < kFilterDgpsSources; ++k) st.place(f, k, 1000.0 * (k + 1));
    for (int b = 0; b < 5; ++b) {
        f.addSatellite(b, b + 1, kAz[b], kEl[b]);
        for (int k = 0; k < kFilterDgpsSources; ++k) {
            st.correct(f, k, b, 0.0f);
            f.addNode(b, kCorrSourceFirstDgps + k);
        }
    }
    // The source after the tenth station (an eleventh) corrects nothing.
    f.addSatellite(5, 6, kAz[5], kEl[5]);
    // The correction is marked valid so that the removal can only come from the source index.
    f.block(5).rangeCorr[kCorrSourcePpp].valid = 1;
    f.addNode(5, kCorrSourcePpp);
    f.finish();
    ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
    EXPECT_EQ(f.rows, 50);
    EXPECT_EQ(f.nodeOf(5), nullptr);
    // The usage counters are indexed by station, from 0, and not by source, where the stations
    // start at kCorrSourceFirstDgps.
    for (int k = 0; k < kFilterDgpsSources; ++k) EXPECT_EQ(f.fd().usage.perSource[k], 5);
}

// A source index beyond the source table addresses no range-correction
// record: the measurement is left alone (kept, no residual, no row) like a
// measurement with any other index outside its table.
TEST(DgpsRover, SourceBeyondTheTableIsLeftAloneWithoutARow) {
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 7;
    Stations st;
    st.place(f, 0, 1000.0);
    for (int b = 0; b < 5; ++b) {
        f.addSatellite(b, b + 1, kAz[b], kEl[b]);
        st.correct(f, 0, b, 0.0f);
        f.addNode(b, kCorrSourceFirstDgps);
    }
    f.finish();
    FilterMeas* odd = f.nodeOf(4);
    // This is the first index past the table, the smallest one that is out of range.
    odd->srcIdx = kPosFilterCorrSources;
    ASSERT_EQ(f.run(PosKF_determineErrorComputeResDGPSRover), 0);
    EXPECT_EQ(f.rows, 4);
    // The node is still in the list, unlike one without a valid correction, which is removed.
    EXPECT_EQ(f.nodeOf(4), odd);
    EXPECT_EQ(odd->processed, 0);
    EXPECT_EQ(odd->row, 0);
}

TEST(DgpsRover, CheckBaseKinds) {
    struct Case {
        const char* what;
        std::int32_t kinds[3];
        std::uint16_t used[3];
        std::uint8_t flag;
    };
    // The flag is 1 only if at least one station is in use and every station in use is of kind 1.
    // A station without measurements does not count, whatever its kind.
    const Case cases[] = {
        {"all kind 1", {1, 1, 1}, {4, 5, 6}, 1},   {"one kind 0", {1, 0, 1}, {4, 5, 6}, 0},
        {"first kind 2", {2, 1, 1}, {4, 5, 6}, 0}, {"unused kind 0 ignored", {1, 0, 1}, {4, 0, 6}, 1},
        {"none used", {1, 1, 1}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        RoverFixture f(kSolTypeDgps);
        Stations st;
        for (int k = 0; k < 3; ++k) {
            st.place(f, k, 1000.0);
            st.station[k]->corrType = c.kinds[k];
            f.fd().usage.perSource[k] = c.used[k];
        }
        // Neither result is 7, so the function has to write the flag in both cases.
        std::uint8_t flag = 7;
        DGPSRover_checkBaseKinds(&f.fd(), f.state->corrSource, &flag);
        EXPECT_EQ(flag, c.flag) << c.what;
    }
}

// ---- rows of H ---------------------------------------------------------------------

TEST(DgpsRover, FullSetOfEightHundredRowsStaysInsideH) {
    RoverFixture f(kSolTypeDgps);
    f.config.ionoSel[2].modelCode = 7;
    Stations st;
    for (int k = 0; k < kFilterDgpsSources; ++k) st.place(f, k, 1000.0 * (k + 1));
    for (int b = 0; b < kPosFilterEpochSatellites; ++b) {
        // Each satellite gets a direction of its own. For 800 rows from ten stations there are 80
        // satellites, and the last one, b = 79, is at azimuth 355.5 and elevation 86.1 degrees,
        // still below the zenith.
        f.addSatellite(b, b + 1, 4.5 * b, 15.0 + 0.9 * b);
        for (int k = 0; k < kFilterDgpsSources; ++k) {
            st.correct(f, k, b, 0.0f);
            f.addNode(b, kCorrSourceFirstDgps + k);
        }
    }
    f.finish();
    ASSERT_EQ(f.nodeCount(), kFilterMeasNodes);
    // The guard lies directly behind the matrix, so a row written past its end changes the guard
    // values instead of unrelated memory.
    struct Guarded {
        NavMatrixBlock800x35 block;
        double guard[256];
    };
    auto h = RoverFixture::zeroed<Guarded>();
    for (double& g : h->guard) g = 123.0;
    const NavMatrix H = NavMatrix_init800x35(&h->block);
    TraceCapture capture;
    // The call is written out in place of f.run() so that H is the guarded matrix and not the
    // fixture's own.
    ASSERT_EQ(PosKF_determineErrorComputeResDGPSRover(
                  f.filter, 0, &f.stores, &f.config, f.aux.get(), &f.fd(), f.state->measEpoch,
                  f.state->satFilterData, f.state->corrSource, &f.sol->reference, f.sol.get(), f.sol.get(), H,
                  0, 0, &f.rows, f.work->normal, f.work->rhs, f.state.get(), f.work.get(), f.sol.get(), 0),
              0);
    EXPECT_EQ(f.rows, kFilterMeasNodes);
    // The full count has to fit as it is; a message about removed measurements would mean that the
    // limit was set too low.
    for (const std::string& line : capture.lines())
        EXPECT_EQ(line.find("surplus measurements removed"), std::string::npos);
    for (double g : h->guard) ASSERT_EQ(g, 123.0);
}

}  // namespace
}  // namespace kel::test
