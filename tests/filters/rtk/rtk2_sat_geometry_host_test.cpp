// RTK geometry and double differences of MAIN DD on simulated GPS and
// GLONASS epochs through the epoch host's eleven selection steps, with
// receiver clock biases of about 1 ms at both ends. The truth (light-time
// and Earth-rotation corrected ranges, integers) is the simulator's; the
// zero-difference solutions are set by the test from the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/workspace_ud_frames.h"
#include "engine/filters/rtk/rtk2_sat_geometry.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/support/test_env.h"

using namespace Kel::Nav;

namespace kel::test {
namespace {

// Checks three engine calls that build on one another: computeFilterGeometry gives the ranges,
// satellite positions and elevations of both ends, computeMeasurementVector forms the
// double-difference code and phase rows, and computeDesignMatrix fills the matching matrix. The
// fixture keeps one host and one simulator of the same configuration. select() comes first in
// every test: it runs an epoch through the host, then overwrites the filter state, signal
// registry, reference satellites and end clocks. After computeFilterGeometry the tests walk the
// linked list of selected measurements and find rows and columns through the state's index
// functions. The truth members always belong to the latest select().
constexpr double kC = 299792458.0;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kDd = 3;
// Satellite ranges change by up to several hundred m/s, so a clock bias ignored in the receive
// time shows up clearly: 1 ms at 500 m/s is 0.5 m, against a tolerance of 1 cm for GPS ranges.
constexpr double kRoverClock = 1.0e-3 * kC;  // m
constexpr double kBaseClock = -0.8e-3 * kC;  // m
const double kPosition[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

// Simulator signal index of a signal type: 0 L1, 1 L2P, 2 L2C / L2 C/A.
int simSignal(std::int32_t sigType) {
    switch (sigType) {
        case SIGNAL_GPS_L1CA:
        case SIGNAL_GLONASS_L1CA:
            return 0;
        case SIGNAL_GPS_L2P:
        case SIGNAL_GLONASS_L2P:
            return 1;
        // Anything not listed above lands here, not only the two L2 civil signals, so a new signal
        // type needs its own case.
        default:
            return 2;
    }
}

// Returns a pointer into the caller's vector, valid only while that vector is left unchanged, or
// null for a satellite the simulator has no truth for.
const SimSatTruth* truthOf(const std::vector<SimSatTruth>& sats, int svid) {
    for (const SimSatTruth& s : sats)
        if (s.svid == svid) return &s;
    return nullptr;
}

SimConfig simConfig(const std::string& glonass, const double roverDelta[3] = nullptr) {
    SimConfig sim;
    sim.week = 1865;
    // Day 3 of the week (259200 s = 3 * 86400) at 23:45, which is 7 October 2015 in GPS week 1865.
    // It has to agree with the date SetUp() gives the GLONASS navigation file.
    sim.firstTow = 259200.0 + 23.75 * 3600.0;
    sim.count = 4;
    sim.rover.present = true;
    for (int k = 0; k < 3; ++k) sim.rover.xyz[k] = kPosition[k];
    // The base starts as a copy of the rover, so everything set on the rover up to here is shared.
    // The clock biases differ and are therefore set after the copy.
    sim.base = sim.rover;
    sim.base.xyz[0] += 2000.0;
    sim.base.xyz[2] -= 700.0;
    sim.base.stationId = 12;
    sim.rover.clockBias = kRoverClock;
    sim.base.clockBias = kBaseClock;
    // Applied after the base was derived from the rover: the delta moves the rover alone. The
    // numerical derivatives in DesignMatrixColumns depend on this.
    if (roverDelta != nullptr)
        for (int k = 0; k < 3; ++k) sim.rover.xyz[k] += roverDelta[k];
    sim.glonassNavigationFile = glonass;
    return sim;
}

class Rtk2GeometryHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        glonass_ = env_.dir().file("glonass.15g");
        // The file must exist before simConfig(glonass_) is used, because both the host and the
        // simulator are given its path.
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x88;  // StandAlone, RTKFloat
            dcaRTKCorr = 10;        // 1 s
        };
        s.simulation = simConfig(glonass_);
        // The RTK state is set below, before the first selection: no restart at a first fix.
        s.firstFix = false;
        host_ = std::make_unique<EpochHost>(s);
        ASSERT_TRUE(host_->ok());
        // Built from the same configuration as the host's scenario, so both work with the same
        // stations, clocks and navigation file.
        sim_ = std::make_unique<GnssSimulator>(simConfig(glonass_));
        ASSERT_TRUE(sim_->ok());
        RtkState& st = state();
        ASSERT_EQ(st.rtk2Mode, kRtkModeLight);
        // Names the filters whose geometry the DD filter may take over: 2 for the rover end, 0 for
        // the base end. CopyRulesOfTheTwoEnds uses the same two numbers as its sources.
        st.roverFilterIdx = 2;
        st.baseFilterIdx = 0;
        // A copy: switching the troposphere off below affects the calls made through
        // measurementVector() and leaves the engine's own configuration as it is.
        config_ = host_->engine().posFilterConfig;
        config_.zenithModel = 3;  // troposphere off, as in the simulator
    }

    PosFilterState& pfs() { return host_->engine().posFilterState; }
    PosFilterOutput& output() { return host_->engine().posFilterOutput; }
    PosFilterAux& aux() { return host_->engine().posFilterWork.aux; }
    RtkState& state() { return host_->engine().posFilterWork.rtkMain; }

    // Selection of epoch k (the rover's satellites reversed on request),
    // then the solutions, positions and registry of MAIN DD from the truth:
    // states for L1 C/A, L2C and GLONASS L1 C/A, L2 C/A; references the first
    // GPS and the first GLONASS satellite of the set.
    void select(int k, bool reversed = false) {
        auto rover = std::make_unique<MeasEpochRecord>();
        sim_->epoch(k, rover.get(), nullptr, &truth_);
        // Only the rover's record is turned round. truth_ is searched by svid, so its order does
        // not matter.
        if (reversed) std::reverse(rover->sats, rover->sats + rover->satCount);
        base_ = sim_->writeBaseStation(k, &host_->engine().diffCorrContext, false, 0.0, &baseTruth_);
        ASSERT_NE(base_, nullptr);
        HostEpochRecord record{};
        host_->selectEpoch(*rover, base_, &record);
        ASSERT_EQ(pfs().filterData[kDd].solType, 9);

        RtkState& s = state();
        for (int i = 0; i < 3; ++i) {
            s.roverXyz[i] = truth_.rover.position[0][i];
            s.baseXyz[i] = baseTruth_.position[0][i];
            s.roverVel[i] = 0.0;
        }
        Llh llh;
        const Xyz rx(s.roverXyz[0], s.roverXyz[1], s.roverXyz[2]);
        GT_convertXyzToLlh(&rx, &llh);
        s.roverLlh[0] = llh.x, s.roverLlh[1] = llh.y, s.roverLlh[2] = llh.z;
        const Xyz bx(s.baseXyz[0], s.baseXyz[1], s.baseXyz[2]);
        GT_convertXyzToLlh(&bx, &llh);
        s.baseLlh[0] = llh.x, s.baseLlh[1] = llh.y, s.baseLlh[2] = llh.z;

        // Solution 3 supplies the rover's clock and solution 0 the base's. Their times come from
        // measurement epochs 0 and 1, which are the rover and the base.
        PosFilterSolution& dd = output().solution[kDd];
        PosFilterSolution& bz = output().solution[0];
        dd.time = pfs().measEpoch[0].timing.time;
        dd.clockBias = truth_.rover.clockBias;
        bz.time = pfs().measEpoch[1].timing.time;
        bz.clockBias = baseTruth_.clockBias;
        for (double& v : bz.velocityXyz) v = 0.0;
        // The DD filter and its two source filters all get zero system offsets, so that none left
        // by the host's run enters the ranges.
        for (int f : {0, 2, 3})
            for (double& o : output().solution[f].systemOffset) o = 0.0;

        // Registry and references are emptied together. A reference kept from the previous epoch
        // might name a satellite that is no longer in the set.
        genericStateReset(&s.genState);
        for (RtkRefSat& r : s.refSat) r = {kRtkNone, kRtkNone, 0};
        for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
            // Other signals, such as L2P, stay in the measurement list but get no state. Their
            // phase row index is negative and the tests skip them.
            const std::int32_t t = m->sigType;
            if (t != SIGNAL_GPS_L1CA && t != SIGNAL_GPS_L2C && t != SIGNAL_GLONASS_L1CA &&
                t != SIGNAL_GLONASS_L2CA)
                continue;
            EXPECT_TRUE(
                genericStateAdd(&s.genState, m->constellation, m->svid, static_cast<std::uint8_t>(t)));
            const int band = kSigToBandTable[t];
            // The first signal met in a band wins, so the references follow the order of the list.
            // The band needs no check for a negative value here, as only the four types above get
            // this far.
            if (s.refSat[band].svid == kRtkNone) s.refSat[band] = {m->svid, static_cast<std::uint8_t>(t), 0};
        }
        // Sorted once, after the last addition and before any test asks for a row or column index.
        genericStateSortActive(&s.genState);
        // Receive time is the epoch time less the clock bias in seconds. A bias of 299792.458 m
        // gives 1 ms earlier, the base's negative bias of 0.8 ms gives 0.8 ms later.
        roverClock_ = {dd.time - dd.clockBias / kC, dd.clockBias, 0.0, 0.0, 0.0};
        baseClock_ = {bz.time - bz.clockBias / kC, bz.clockBias, 0.0, 0.0, 0.0};
    }

    // Fetched anew for each walk, because computeFilterGeometry can take measurements out of the
    // list.
    FilterMeas* head() { return pfs().filterData[kDd].measHead; }

    // Geometry is stored per satellite slot and ephemeris slot with one record per filter, so all
    // signals sharing both slots read the same record. The default is the DD filter's.
    const PreProcGeometry& firstEnd(const FilterMeas& m, int filterIdx = kDd) {
        return pfs().satFilterData[m.satFilterSlot].geometry[m.ephSlot].record[filterIdx];
    }
    // The base end of the same measurement, reached through its second set of slot indexes.
    const PreProcGeometry& secondEnd(const FilterMeas& m, int filterIdx = kDd) {
        return pfs().satFilterData[m.satFilterSlot2].geometry[m.ephSlot2].record[filterIdx];
    }

    // Ranges of both ends against the truth: 1 cm, GLONASS 5 cm.
    void expectRangesMatchTruth() {
        int n = 0;
        for (const FilterMeas* m = head(); m != nullptr; m = m->next, ++n) {
            SCOPED_TRACE(::testing::Message() << "svid " << int(m->svid) << " type " << m->sigType);
            const double tol = m->constellation == CONSTELLATION_GLONASS ? 0.05 : 0.01;
            const SimSatTruth* tr = truthOf(truth_.rover.sats[0], m->svid);
            const SimSatTruth* tb = truthOf(baseTruth_.sats[0], m->svid);
            // Stops before the null truth is dereferenced. It leaves only this helper, and the
            // calling test carries on.
            ASSERT_TRUE(tr != nullptr && tb != nullptr);
            EXPECT_NEAR(firstEnd(*m).range, tr->range, tol);
            EXPECT_NEAR(secondEnd(*m).range, tb->range, tol);
            EXPECT_NEAR(firstEnd(*m).elevation, tr->elevation, 1e-6);
        }
        // Keeps the check from passing on an empty or nearly empty list.
        EXPECT_GT(n, 20);
    }

    // Resets the flag of every filter in every block, so that a case in CopyRulesOfTheTwoEnds does
    // not start with geometry marked as done by the case before it.
    void clearComputed() {
        for (SatFilterData& d : pfs().satFilterData)
            for (SatGeometry& g : d.geometry)
                for (std::uint8_t& c : g.computed) c = 0;
    }

    // Storage for one measurement vector. Both arrays start at -1, which is neither of the marks
    // the tests expect (1 for a formed row, infinity for one not formed), so a row that was never
    // written is noticed. rec refers to the two arrays; a copied Meas would still write into the
    // original's.
    struct Meas {
        std::vector<float> y, mark;
        Rtk2MeasRecord rec{};
        explicit Meas(int n)
            : y(static_cast<std::size_t>(n), -1.0f), mark(static_cast<std::size_t>(n), -1.0f) {
            vectorInit(&rec.y, 0, n, y.data());
            vectorInit(&rec.mark, 0, n, mark.data());
        }
    };

    // Uses the clocks and position of the latest select() and the ranges of the latest
    // computeFilterGeometry, so both must have run for the current epoch.
    void measurementVector(Meas& meas) {
        const Llh rover(state().roverLlh[0], state().roverLlh[1], state().roverLlh[2]);
        computeMeasurementVector(pfs(), aux(), config_, kDd, false, false, rover, roverClock_, baseClock_,
                                 state(), meas.rec);
    }

    // Negative if the signal has no code row. A signal can have a phase row without one, which is
    // why the tests check the two indexes separately.
    int codeRow(const FilterMeas& m) {
        return rtkStateGetAmbVecIndex1(state(), m.constellation, m.svid,
                                       static_cast<std::uint8_t>(m.sigType));
    }
    int phaseRow(const FilterMeas& m) {
        return rtkStateGetAmbVecIndex2(state(), m.constellation, m.svid,
                                       static_cast<std::uint8_t>(m.sigType));
    }
    // Compares satellite and band only. Each band has its own reference, so a satellite can be the
    // reference for one of its signals and not for another.
    bool isReference(const FilterMeas& m) {
        const int band = kSigToBandTable[m.sigType];
        return band >= 0 && state().refSat[band].svid == m.svid;
    }

    // Simulated single-difference integer (base minus rover) of a signal.
    // The base end of a rover L2C is the base's L2P (the selection's pair).
    double sdInteger(int svid, std::int32_t sigType) {
        const int s = simSignal(sigType);
        const int sb = sigType == SIGNAL_GPS_L2C ? simSignal(SIGNAL_GPS_L2P) : s;
        return static_cast<double>(truthOf(baseTruth_.sats[0], svid)->ambiguity[sb] -
                                   truthOf(truth_.rover.sats[0], svid)->ambiguity[s]);
    }

    // Declared first and so destroyed last: host_ and sim_ are gone before the environment whose
    // directory holds the navigation file.
    ScopedUserEnv env_;
    std::string glonass_;
    std::unique_ptr<EpochHost> host_;
    std::unique_ptr<GnssSimulator> sim_;
    PosFilterConfig config_{};
    SimTruth truth_;
    SimReceiverTruth baseTruth_;
    // Set by select() and not freed by the fixture.
    BaseStation* base_ = nullptr;
    Rtk2EndClock roverClock_{};
    Rtk2EndClock baseClock_{};
};

}  // namespace

// The second half runs on the same engine without clearComputed(). With the satellites reversed, a
// range left from epoch 0 would meet the truth of another satellite or another time and miss it by
// far more than the tolerance.
TEST_F(Rtk2GeometryHostTest, RangesOfBothEndsMatchTheSimulator) {
    ASSERT_NO_FATAL_FAILURE(select(0));
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    expectRangesMatchTruth();
    // A second epoch with the satellites in another order: every block
    // computed afresh.
    ASSERT_NO_FATAL_FAILURE(select(1, true));
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    expectRangesMatchTruth();
}

// A base satellite without ephemeris leaves the set with all its signals;
// the usage is recounted.
TEST_F(Rtk2GeometryHostTest, BaseSatelliteWithoutEphemerisLeavesTheSet) {
    ASSERT_NO_FATAL_FAILURE(select(0));
    const FilterMeas* victim = head()->next->next->next;  // some GPS satellite's signal
    // Copied now, since the measurement behind victim is expected to leave the list below.
    const int svid = victim->svid;
    int before = 0;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) before += 1;
    int ofVictim = 0;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) ofVictim += m->svid == svid ? 1 : 0;
    // Only the base's ephemeris is taken away. The rover still has its own, so the satellite has
    // to go because of one end alone.
    pfs().measEpoch[1].sat[victim->satBlock2].ephSet[victim->ephSlot2].eph = nullptr;
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    int after = 0;
    std::set<int> sats;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
        EXPECT_NE(m->svid, svid);
        ++after;
        sats.insert(m->svid);
    }
    EXPECT_EQ(after, before - ofVictim);
    // With a single signal the count above could not show that the whole satellite is removed and
    // not just the one measurement.
    EXPECT_GE(ofVictim, 2);
    // Recounted: a DD filter counts each satellite with a used carrier once.
    EXPECT_EQ(pfs().filterData[kDd].usage.nrSats, sats.size());
    const std::uint8_t block = pfs().measEpoch[0].satIdxBySvid[svid];
    // The rover's satellite block must show the satellite as unused by the DD filter too, even
    // though the ephemeris was missing at the base.
    EXPECT_EQ(pfs().measEpoch[0].sat[block].usage[kDd].state, 0);
    expectRangesMatchTruth();
}

// The copy rules of one end.
TEST_F(Rtk2GeometryHostTest, CopyRulesOfTheTwoEnds) {
    ASSERT_NO_FATAL_FAILURE(select(0));
    struct Row {
        const char* name;
        bool base;  // the base end (else the rover end)
        bool clockJump;
        std::int32_t sourceSolType;
        bool sameIssue;  // base end: the ephemeris-issue words agree
        bool copied;
    };
    // The rover end is copied only without a clock jump and with the source on solution type 6.
    // The base cases keep both of these fixed and vary only the issue words.
    const Row rows[] = {
        {"rover copies MAIN ZD", false, false, 6, true, true},
        {"rover after a clock jump", false, true, 6, true, false},
        {"rover with MAIN ZD on SOLTYPE 4", false, false, 4, true, false},
        {"base with equal issue words", true, false, 6, true, true},
        {"base with other issue words", true, false, 6, false, false},
    };
    const FilterMeas& m = *head();
    const SimSatTruth* truth = truthOf(truth_.rover.sats[0], m.svid);
    const SimSatTruth* baseTruth = truthOf(baseTruth_.sats[0], m.svid);
    ASSERT_TRUE(truth != nullptr && baseTruth != nullptr);
    // Large enough to be seen in the range: it changes by about 40 m times the X component of the
    // line of sight, so a component of 0.1 gives 4 m. The copied cases require more than 1 m.
    const double marker = 40.0;  // m moved on the source's satellite position
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Must come before the source is computed, as it clears the flags of all filters, the
        // source's included.
        clearComputed();
        pfs().measEpoch[0].clockJumpFlag = r.clockJump ? 1 : 0;
        const int source = r.base ? 0 : 2;
        pfs().filterData[source].solType = r.sourceSolType;
        const std::uint8_t rx = r.base ? m.rxIdx2 : m.rxIdx;
        const std::uint8_t slot = r.base ? m.satFilterSlot2 : m.satFilterSlot;
        const std::uint8_t block = r.base ? m.satBlock2 : m.satBlock;
        const std::uint8_t eph = r.base ? m.ephSlot2 : m.ephSlot;
        const double* xyz = r.base ? state().baseXyz : state().roverXyz;
        const Xyz pos(xyz[0], xyz[1], xyz[2]);
        const double zero[3] = {0.0, 0.0, 0.0};
        const double offsets[kFilterConstellations] = {};
        GT_LocalFrame frame{};
        const double* llh = r.base ? state().baseLlh : state().roverLlh;
        GT_computeLocalFrame(llh[0], llh[1], &frame);
        // Fills the source's own record. The changes below have to follow this call, or it would
        // overwrite them.
        ASSERT_TRUE(computeSatelliteReceiverGeometry(
            pfs(), source, source, rx, slot, block, eph, false, pos, zero, CONSTELLATION_GPS,
            r.base ? baseClock_.receiveTime : roverClock_.receiveTime, frame, offsets));
        SatGeometry& g = pfs().satFilterData[slot].geometry[eph];
        g.record[source].satPos[0] += marker;
        // An easily recognised value: a copied elevation must equal it exactly.
        g.record[source].elevation = 1.25;
        if (r.base) {
            SatGeometry& first = pfs().satFilterData[m.satFilterSlot].geometry[m.ephSlot];
            // The base block's word 0 is compared with word 2 of the rover block. Writing the same
            // value makes them agree, adding 1 makes them differ whatever the ephemeris holds.
            first.ephIssue[2] = static_cast<std::uint16_t>(g.ephIssue[0] + (r.sameIssue ? 0 : 1));
        }
        computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
        const PreProcGeometry& got = g.record[kDd];
        const double expectedRange = (r.base ? baseTruth : truth)->range;
        if (r.copied) {
            EXPECT_EQ(got.satPos[0], g.record[source].satPos[0]);
            EXPECT_EQ(got.elevation, 1.25);
            // The satellite position is copied but the range is not: it must be the plain distance
            // from the copied position to the receiver of this end.
            const double dx[3] = {got.satPos[0] - xyz[0], got.satPos[1] - xyz[1], got.satPos[2] - xyz[2]};
            EXPECT_NEAR(got.range, std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]), 1e-6);
            EXPECT_GT(std::fabs(got.range - expectedRange), 1.0);
        } else {
            // Neither the marker nor the set elevation may have any influence here; the range is
            // back on the truth.
            EXPECT_NEAR(got.range, expectedRange, 0.01);
        }
    }
    pfs().measEpoch[0].clockJumpFlag = 0;
}

// Noise-free double differences at the true position: code rows 0, GPS phase
// rows the simulated integers with the stored offsets, reference rows 0.
TEST_F(Rtk2GeometryHostTest, DoubleDifferencesAtTheTruePosition) {
    ASSERT_NO_FATAL_FAILURE(select(0));
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    RtkState& s = state();
    // Sized after select(), because the number of rows follows from the registry built there.
    Meas meas(s.nrAmbStates);
    measurementVector(meas);
    int codeRows = 0;
    int gpsPhaseRows = 0;
    int gloPhaseRows = 0;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
        const int p = phaseRow(*m);
        if (p < 0) continue;
        SCOPED_TRACE(::testing::Message() << "svid " << int(m->svid) << " type " << m->sigType);
        const int c = codeRow(*m);
        if (isReference(*m)) {
            // The reference differenced with itself carries no information: its value is 0 and its
            // mark infinity, the same mark as a row that could not be formed.
            EXPECT_EQ(meas.y[static_cast<std::size_t>(p)], 0.0f);
            EXPECT_EQ(meas.mark[static_cast<std::size_t>(p)], kInf);
            if (c >= 0) {
                EXPECT_EQ(meas.mark[static_cast<std::size_t>(c)], kInf);
            }
            continue;
        }
        ASSERT_EQ(meas.mark[static_cast<std::size_t>(p)], 1.0f);
        if (c >= 0) {
            EXPECT_EQ(meas.mark[static_cast<std::size_t>(c)], 1.0f);
            // Ranges and clocks cancel in the double difference and code has no integer, so
            // nothing but the orbit difference remains.
            EXPECT_NEAR(meas.y[static_cast<std::size_t>(c)], 0.0, 1e-3);
            ++codeRows;
        }
        const int band = kSigToBandTable[m->sigType];
        const RtkRefSat& ref = s.refSat[band];
        const std::uint8_t cst = m->constellation;
        const double lambda = GetSignalWavelength(static_cast<SignalType>(m->sigType), m->gloFreqCode);
        const double oRef = rtkStateGetSdOffset(s, cst, ref.svid, ref.signal);
        const double oM = rtkStateGetSdOffset(s, cst, m->svid, static_cast<std::uint8_t>(m->sigType));
        // The code row of the satellite's first signal carries the same
        // geometric error as its phase rows (below 0.2 mm here: the orbit
        // evaluation against the simulator's); without it the phase row is
        // the integers and offsets alone.
        const int firstCode =
            rtkStateGetAmbVecIndex1(s, cst, m->svid, rtkStateFirstSignalOfConstellation(cst));
        ASSERT_GE(firstCode, 0);
        const double geometric = meas.y[static_cast<std::size_t>(firstCode)];
        const double y = meas.y[static_cast<std::size_t>(p)];
        if (cst == CONSTELLATION_GPS) {
            // Reference minus satellite, in cycles. With single-difference integers 5 and 3 and
            // offsets of 0 the row is +2 cycles. The offsets are stored in metres, hence the
            // division by the wavelength.
            const double expected = (sdInteger(ref.svid, ref.signal) + oRef / lambda) -
                                    (sdInteger(m->svid, m->sigType) + oM / lambda);
            EXPECT_NEAR((y - geometric) / lambda, expected, 1e-4);
            // Looser than the line above because the geometric error is still included: 0.2 mm on
            // the L1 wavelength of 0.19 m is about 1.05e-3 cycles.
            EXPECT_NEAR(y / lambda, expected, 1.5e-3);
            ++gpsPhaseRows;
        } else {
            // GLONASS in metres: each satellite on its own wavelength.
            const FilterMeas* rm = rtk2ToolsFindMeas(head(), ref.svid, ref.signal);
            ASSERT_NE(rm, nullptr);
            const double lambdaRef =
                GetSignalWavelength(static_cast<SignalType>(ref.signal), rm->gloFreqCode);
            // One common wavelength would not do: neighbouring L1 channels differ by about 0.066
            // mm per cycle, which is 6.6 cm for an integer of 1000 and far above the tolerance.
            const double expected = (lambdaRef * sdInteger(ref.svid, ref.signal) + oRef) -
                                    (lambda * sdInteger(m->svid, m->sigType) + oM);
            EXPECT_NEAR(y - geometric, expected, 2e-5);
            EXPECT_NEAR(y, expected, 5e-3);
            ++gloPhaseRows;
        }
    }
    // Lower limits, so that the loop cannot pass by skipping nearly everything.
    EXPECT_GE(codeRows, 8);
    EXPECT_GE(gpsPhaseRows, 8);
    EXPECT_GE(gloPhaseRows, 4);
}

// Clearing the base L1 signal of a non-reference and of the reference
// satellite: their rows (the reference's whole band) are not formed, and no
// offset changes; the next epoch forms every row again.
TEST_F(Rtk2GeometryHostTest, InactiveBaseSignalsFormNoRowsAndKeepTheOffsets) {
    ASSERT_NO_FATAL_FAILURE(select(0));
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    RtkState& s = state();
    {
        Meas meas(s.nrAmbStates);
        // The vector is dropped at the end of the block. What matters is the state after the call,
        // whose offsets are read next.
        measurementVector(meas);
    }
    auto offsets = [&] {
        std::map<std::tuple<int, int>, double> out;
        for (const FilterMeas* m = head(); m != nullptr; m = m->next)
            out[{m->svid, m->sigType}] =
                rtkStateGetSdOffset(s, m->constellation, m->svid, static_cast<std::uint8_t>(m->sigType));
        return out;
    };
    const auto first = offsets();

    // Epoch 1 with both cleared after the selection (the registry of epoch 0
    // is kept: select() rebuilds it only from the set).
    ASSERT_NO_FATAL_FAILURE(select(1));
    // select() has rebuilt the registry, so the offsets of epoch 0 are written back by satellite
    // and signal. They are the values that must survive the calls below.
    for (const auto& [key, value] : first) {
        const auto [svid, type] = key;
        rtkStateSetSdOffset(s, rtkStateConstellationOfSvid(svid), static_cast<std::uint8_t>(svid),
                            static_cast<std::uint8_t>(type), value);
    }
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    const std::uint8_t refSvid = s.refSat[0].svid;
    const FilterMeas* other = nullptr;
    for (FilterMeas* m = head(); m != nullptr; m = m->next)
        if (m->constellation == CONSTELLATION_GPS && m->svid != refSvid && m->sigType == SIGNAL_GPS_L1CA &&
            other == nullptr)
            other = m;
    ASSERT_NE(other, nullptr);
    const FilterMeas* ref = rtk2ToolsFindMeas(head(), refSvid, SIGNAL_GPS_L1CA);
    ASSERT_NE(ref, nullptr);
    Meas meas(s.nrAmbStates);
    // The non-reference alone first, then the reference too.
    pfs().satFilterData[other->satFilterSlot2].sig[other->sigIdx2].present = 0;
    // With only the one base signal missing, the loss must stay within that satellite's two L1
    // rows.
    measurementVector(meas);
    EXPECT_EQ(meas.mark[static_cast<std::size_t>(phaseRow(*other))], kInf);
    EXPECT_EQ(meas.mark[static_cast<std::size_t>(codeRow(*other))], kInf);
    int band0 = 0;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next)
        if (m->sigType == SIGNAL_GPS_L1CA && m != other && m->svid != refSvid)
            band0 += meas.mark[static_cast<std::size_t>(phaseRow(*m))] == 1.0f ? 1 : 0;
    // Other satellites still form L1 rows, so the infinite marks further down are due to the
    // reference alone.
    EXPECT_GE(band0, 3);
    pfs().satFilterData[ref->satFilterSlot2].sig[ref->sigIdx2].present = 0;
    // Uses the same Meas again. The L1 rows that were marked 1 a moment ago must now be set to
    // infinity, so leaving old rows untouched would fail.
    measurementVector(meas);
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
        if (phaseRow(*m) < 0) continue;
        const bool band0Row = m->sigType == SIGNAL_GPS_L1CA;
        // Missing L1 at the base must not affect L2C, not even for the satellite chosen as other.
        // Leaving out refSvid is enough only while it is the L2C reference as well, since a
        // reference row is always marked infinite.
        const bool l2c = m->sigType == SIGNAL_GPS_L2C && m->svid != refSvid;
        if (band0Row) {
            EXPECT_EQ(meas.mark[static_cast<std::size_t>(phaseRow(*m))], kInf) << int(m->svid);
        }
        if (l2c) {
            EXPECT_EQ(meas.mark[static_cast<std::size_t>(phaseRow(*m))], 1.0f) << int(m->svid);
        }
    }
    // Exact comparison: the offsets may not change even by rounding, in formed or unformed rows.
    EXPECT_EQ(offsets(), first);
}

// H against central differences (1 m steps) of the simulator's ranges, and
// its other columns.
TEST_F(Rtk2GeometryHostTest, DesignMatrixColumns) {
    ASSERT_NO_FATAL_FAILURE(select(0));
    computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, state());
    RtkState& s = state();
    // Transposed layout: the array is nrStates x nrAmbStates.
    std::vector<float> data(static_cast<std::size_t>(s.nrStates * s.nrAmbStates), 99.0f);
    KelMatrix H{};
    matrixInit(&H, 0, s.nrStates, s.nrAmbStates, data.data());
    computeDesignMatrix(pfs(), kDd, s.roverXyz, s, true, &H);
    // Hides the swapped indexes of the transposed layout, so the checks below can speak of rows
    // and columns of H.
    auto h = [&](int row, int col) { return matrixAt(&H, col, row); };

    // Steps of 1 m; 10 m for GLONASS, whose integrated orbit carries about
    // 0.1 mm of numerical noise between runs.
    const double steps[2] = {1.0, 10.0};
    // Index 3 * j + i: entries 0 to 2 are the GPS steps along X, Y and Z, entries 3 to 5 the
    // GLONASS steps.
    std::vector<SimTruth> plus(6), minus(6);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            double d[3] = {0.0, 0.0, 0.0};
            const auto k = static_cast<std::size_t>(3 * j + i);
            d[i] = steps[j];
            GnssSimulator(simConfig(glonass_, d)).epoch(0, nullptr, nullptr, &plus[k]);
            d[i] = -steps[j];
            GnssSimulator(simConfig(glonass_, d)).epoch(0, nullptr, nullptr, &minus[k]);
        }
    const double f1 = 1602.0;  // GLONASS ICD: 1602 + 0.5625 k, 1246 + 0.4375 k MHz
    const double f2 = 1246.0;
    int checked = 0;
    int written = 0;
    for (const FilterMeas* m = head(); m != nullptr; m = m->next) {
        const int p = phaseRow(*m);
        if (p < 0) continue;
        SCOPED_TRACE(::testing::Message() << "svid " << int(m->svid) << " type " << m->sigType);
        const int c = codeRow(*m);
        const std::uint8_t t = static_cast<std::uint8_t>(m->sigType);
        if (isReference(*m)) {
            // A reference row must be zero in every column, which also shows that the 99s were
            // cleared there.
            for (int col = 0; col < s.nrStates; ++col) EXPECT_EQ(h(p, col), 0.0f);
            continue;
        }
        const RtkRefSat& ref = s.refSat[kSigToBandTable[m->sigType]];
        for (int i = 0; i < 3; ++i) {
            auto diff = [&](const SimTruth& tr) {
                // Satellite minus reference at the rover only. The base does not move with the
                // step, so its ranges have no part in the derivative.
                return truthOf(tr.rover.sats[0], m->svid)->range - truthOf(tr.rover.sats[0], ref.svid)->range;
            };
            const int j = m->constellation == CONSTELLATION_GLONASS ? 1 : 0;
            const auto k = static_cast<std::size_t>(3 * j + i);
            // The noise is divided by twice the step: 0.1 mm over 20 m is 5e-6, within the 2e-5
            // allowed, while over 2 m it would be 5e-5 and fail.
            const double central = (diff(plus[k]) - diff(minus[k])) / (2.0 * steps[j]);
            EXPECT_NEAR(h(p, s.posIdx[i]), central, 2e-5);
            if (c >= 0) {
                EXPECT_EQ(h(c, s.posIdx[i]), h(p, s.posIdx[i]));
            }
        }
        ++checked;
        const double lambda = GetSignalWavelength(static_cast<SignalType>(m->sigType), m->gloFreqCode);
        // The ambiguity state is in cycles and the row in metres, so the coefficient is the
        // satellite's own wavelength.
        EXPECT_FLOAT_EQ(h(p, rtkStateGetAmbIndex(s, m->constellation, m->svid, t)),
                        static_cast<float>(lambda));
        if (c >= 0) {
            // A code row has its own code state with coefficient 1 in place of the ambiguity.
            EXPECT_EQ(h(c, rtkStateGetCodeIndex(s, m->constellation, m->svid, t)), 1.0f);
            EXPECT_EQ(h(c, rtkStateGetAmbIndex(s, m->constellation, m->svid, t)), 0.0f);
        }
        const int iono = rtkStateGetIonoIndex(s, m->constellation, m->svid);
        const bool first = m->sigType == SIGNAL_GPS_L1CA || m->sigType == SIGNAL_GLONASS_L1CA;
        if (m->constellation == CONSTELLATION_GPS) {
            // The ionospheric state is referred to L1 and grows with the inverse square of the
            // frequency: (154 / 120) squared is about 1.647 on L2. The sign is negative because
            // the ionosphere advances the phase.
            const double g = (1575.42 / 1227.60) * (1575.42 / 1227.60);
            EXPECT_NEAR(h(p, iono), first ? -1.0 : -g, 1e-6);
        } else {
            // The frequency code is the channel number plus 8, so code 1 stands for channel -7.
            const int kRef = rtk2ToolsFindMeas(head(), ref.svid, ref.signal)->gloFreqCode - 8;
            const int k = m->gloFreqCode - 8;
            // Both bands have the ratio 9 / 7 in base frequency and in channel spacing, so this is
            // 81 / 49, about 1.653, for every channel.
            const double g =
                ((f1 + 0.5625 * k) / (f2 + 0.4375 * k)) * ((f1 + 0.5625 * k) / (f2 + 0.4375 * k));
            EXPECT_NEAR(h(p, iono), first ? -1.0 : -g, 1e-5);
            const int feb1 = rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L1CA);
            const int feb2 = rtkStateGetFEBiasIndex(s, SIGNAL_GLONASS_L2CA);
            ASSERT_GE(feb1, 0);
            ASSERT_GE(feb2, 0);
            // The first bias state enters the L1 and the L2 phase rows alike, the second only the
            // L2 rows. For kRef = 1 and k = -4 the coefficients are 2.8125 and 2.1875; two
            // satellites on the same channel give 0.
            EXPECT_NEAR(h(p, feb1), 0.5625 * (kRef - k), 1e-5);
            EXPECT_NEAR(h(p, feb2), first ? 0.0 : 0.4375 * (kRef - k), 1e-5);
            if (c >= 0) {
                EXPECT_EQ(h(c, feb1), 0.0f);
            }
        }
    }
    for (float v : data) written += v != 0.0f ? 1 : 0;
    EXPECT_GE(checked, 12);
    // Nothing left of the 99s: H was zeroed first.
    EXPECT_EQ(std::count(data.begin(), data.end(), 99.0f), 0);
    // Each checked phase row has three position columns, an ambiguity and an ionosphere column, so
    // a matrix left mostly empty would fall short.
    EXPECT_GT(written, checked * 4);

    // The plain layout holds the same elements.
    std::vector<float> plain(data.size(), 0.0f);
    KelMatrix P{};
    // Same number of elements with the dimensions exchanged, matching the false passed for the
    // transposed layout below.
    matrixInit(&P, 0, s.nrAmbStates, s.nrStates, plain.data());
    computeDesignMatrix(pfs(), kDd, s.roverXyz, s, false, &P);
    for (int r = 0; r < s.nrAmbStates; ++r)
        for (int col = 0; col < s.nrStates; ++col)
            ASSERT_EQ(matrixAt(&P, r, col), h(r, col)) << r << " " << col;
}

}  // namespace kel::test
