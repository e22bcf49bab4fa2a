// The PPP float-ambiguity calls of the zero-difference driver through the
// epoch host on simulated epochs: the ambiguity rows of the predicted
// covariance, the restart check of an epoch with forced geometry with the
// restart of the base-fix supervision, and the supervision's own restart.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/filters/zd/ppp_base_fix.h"
#include "engine/filters/zd/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr int kTropoState = 9;  // the PPP troposphere; the float ambiguities follow it
constexpr double kInterval = 2.0;

// Per-epoch hooks: on the rover record before the selection, and on the
// engine between the selection and the filters.
struct Hooks {
    std::function<void(int, MeasEpochRecord&)> rover;
    std::function<void(int, EpochHost&)> beforeFilters;
};

class ZdDriverPppAmbiguity : public ::testing::Test {
protected:
    void SetUp() override {
        zdKF_resetTideCache();
        sim_ = zdScenarioSimulation(0);
        sim_.interval = kInterval;
        // Carriers start at the code's range: new ambiguities near 0.
        sim_.carrierFromCode = true;
    }
    void TearDown() override { zdKF_resetTideCache(); }
    // Stand-alone and PPP on broadcast orbits (the PPP option), at the true
    // position.
    HostScenario ppp(std::uint8_t pppBaseFix = 1) const {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x90;  // StandAlone and PPP
            tmZenithModel = 2;
            tmMappingModel = 2;
            rlMode = 1;
        };
        s.configure = [pppBaseFix](PosFilterConfig& c) {
            c.pppOption = 1;
            c.pppBaseFix = pppBaseFix;
        };
        const Xyz x(kZdRover[0], kZdRover[1], kZdRover[2]);
        Llh llh;
        GT_convertXyzToLlh(&x, &llh);
        s.apriori = HostApriori{llh.x, llh.y, llh.z};
        s.simulation = sim_;
        return s;
    }
    // Runs the epochs; MAIN PPP through the driver. Returns MAIN PPP's status
    // of each epoch.
    std::vector<std::int32_t> run(const HostScenario& s, int count, const Hooks& hooks) {
        std::vector<std::int32_t> status;
        host_ = std::make_unique<EpochHost>(s);
        if (!host_->ok()) return status;
        GnssSimulator sim(*s.simulation);
        auto rover = std::make_unique<MeasEpochRecord>();
        for (int k = 0; k < count; ++k) {
            SimTruth truth;
            sim.epoch(k, rover.get(), nullptr, &truth);
            if (hooks.rover) hooks.rover(k, *rover);
            HostEpochRecord r{};
            host_->selectEpoch(*rover, nullptr, &r);
            if (hooks.beforeFilters) hooks.beforeFilters(k, *host_);
            // Forced geometry for the filters only: the selection keeps its
            // own motion code (with the new-geometry flag it would drop the
            // satellites it has no elevation for yet).
            PosFilterConfig& config = engine().posFilterConfig;
            const std::uint8_t motion = config.motionCode;
            if (forced_) {
                config.motionCode = 9;
                engine().posFilterState.measEpoch[0].commonFlag = 1;
            }
            host_->computeEpoch(&r);
            std::int32_t st = r.filter[kGenKfPpp].status;
            // While SOLTYPE 6 has no compute entry of its own, the driver is
            // called here.
            if (r.filter[kGenKfPpp].entry != PosKF_computePositionZDFilter)
                st = host_->runStep(kGenKfPpp, [](const HostStepArgs& a) {
                    NavEngineContext& e = *a.engine;
                    return PosKF_computePositionZDFilter(
                        kGenKfPpp, &e.stores, &e.posFilterConfig, a.time, static_cast<float>(kInterval),
                        &e.posFilterWork.aux, &e.posFilterState, &e.posFilterOutput, &e.posFilterWork);
                });
            config.motionCode = motion;
            status.push_back(st);
        }
        return status;
    }
    NavEngineContext& engine() { return host_->engine(); }
    PppAmbiguitySet& ambiguities() { return engine().posFilterWork.aux.receiver[0].pppAmb; }
    PosFilterSolution& solution() { return engine().posFilterOutput.solution[kGenKfPpp]; }
    FilterData& pppData() { return engine().posFilterState.filterData[kGenKfPpp]; }
    std::vector<int> listSvids() {
        std::vector<int> svids;
        for (const FilterMeas* m = pppData().measHead; m != nullptr; m = m->next) svids.push_back(m->svid);
        return svids;
    }
    // GPS time of epoch k.
    double epochTime(int k) const { return sim_.week * 604800.0 + sim_.firstTow + k * kInterval; }
    // A hook before the filters of epoch 3: MAIN PPP's satellites (at least
    // five) into *svids, then edit.
    std::function<void(int, EpochHost&)> atEpoch3(std::vector<int>* svids,
                                                  const std::function<void()>& edit) {
        return [this, svids, edit](int k, EpochHost&) {
            if (k != 3) return;
            *svids = listSvids();
            ASSERT_GE(svids->size(), 5u);
            edit();
        };
    }

    ScopedUserEnv env_;
    SimConfig sim_;
    std::unique_ptr<EpochHost> host_;
    // Forced geometry in every epoch: the new-geometry flag and the motion
    // code that asks for it.
    bool forced_ = false;
};

// The rows of the float ambiguities in the predicted covariance come from
// the stored covariance of the last update, in list order, moved on by the
// interval; a satellite without one starts free.
TEST_F(ZdDriverPppAmbiguity, AmbiguityRowsFromTheStoredCovariance) {
    std::vector<int> svids;
    const double t3 = epochTime(3);
    const Hooks hooks{nullptr, atEpoch3(&svids, [&] {
                          // The first two satellites of the list hold float
                          // ambiguities stored as the update's second and first.
                          ZdCovarianceOutput& c = solution().cov;
                          c.nrAmbiguities = 2;
                          for (int j = 0; j < 2; ++j) {
                              for (int b = 0; b < 8; ++b) c.ambBasic[j][b] = 0.0;
                              c.ambBasic[j][0] = 0.5 + j;   // east
                              c.ambBasic[j][3] = 2.0 + j;   // clock
                              c.ambBasic[j][7] = 0.25 + j;  // drift
                              c.ambTropo[j] = 0.75;
                          }
                          c.ambAmb[0][0] = 3.0;
                          c.ambAmb[1][0] = 0.125;
                          c.ambAmb[1][1] = 4.0;
                          for (int j = 0; j < 2; ++j) {
                              PppAmbiguityRecord& r = ambiguities().rec[svids[j] - 1];
                              r.hasValue = 1;
                              r.value = 1.5;
                              r.storedSlot = static_cast<std::uint8_t>(2 - j);
                              r.startTime = t3 - 500.0;  // maturity 0.5
                          }
                      })};
    const std::vector<std::int32_t> status = run(ppp(), 4, hooks);
    ASSERT_EQ(status.size(), 4u);
    ASSERT_EQ(solution().tropoIndex, kTropoState);
    ASSERT_EQ(listSvids(), svids);
    // Slots in list order.
    for (std::size_t i = 0; i < svids.size(); ++i) EXPECT_EQ(solution().ambSlot[svids[i] - 1], i) << i;
    EXPECT_EQ(engine().posFilterState.pppFloatAmbiguities, 2);

    NavMatrix P = engine().posFilterWork.predicted;
    // By hand: stored index 1 for the first, 0 for the second satellite; the
    // clock moved on by the drift over the interval; the troposphere term
    // dropped with the PPP option; on the diagonal the GPS term at maturity
    // 0.5 (0.5 1e-7 + 0.5 1e-8) times the interval.
    const double o = 5.5e-8 * kInterval;
    const int a0 = kTropoState + 1, a1 = kTropoState + 2;
    EXPECT_DOUBLE_EQ(P[a0][1], 1.5);
    EXPECT_DOUBLE_EQ(P[a0][4], 3.0 + 1.25 * kInterval);
    EXPECT_DOUBLE_EQ(P[a0][8], 1.25);
    EXPECT_DOUBLE_EQ(P[a1][1], 0.5);
    EXPECT_DOUBLE_EQ(P[a1][4], 2.0 + 0.25 * kInterval);
    EXPECT_DOUBLE_EQ(P[4][a1], P[a1][4]);
    EXPECT_EQ(P[a0][kTropoState], 0.0);
    EXPECT_DOUBLE_EQ(P[a0][a0], 4.0 + o);
    EXPECT_DOUBLE_EQ(P[a1][a1], 3.0 + o);
    EXPECT_DOUBLE_EQ(P[a0][a1], 0.125);
    // The others start free.
    for (std::size_t i = 2; i < svids.size(); ++i) {
        const int a = kTropoState + 1 + static_cast<int>(i);
        EXPECT_EQ(P[a][a], 10000.0) << i;
        for (int j = 1; j < a; ++j) EXPECT_EQ(P[a][j], 0.0) << i << " " << j;
    }
}

// A carrier slip (lock time reported as 0 s, loss-of-continuity count up)
// restarts the satellite's float ambiguity in the ambiguity check of an
// epoch with forced geometry; the check does not run without it.
TEST_F(ZdDriverPppAmbiguity, SlipRestartsTheAmbiguityWithForcedGeometry) {
    for (const bool forced : {true, false}) {
        SCOPED_TRACE(forced);
        forced_ = forced;
        const double t4 = epochTime(4);
        std::vector<int> svids;
        int slipped = 0;
        bool checked = false;
        const Hooks hooks{[&](int k, MeasEpochRecord& rover) {
                              if (k != 4) return;
                              for (int n = 0; n < rover.satCount; ++n) {
                                  if (rover.sats[n].svid != slipped) continue;
                                  for (SignalMeasRecord& m : rover.sats[n].signals) {
                                      if ((m.flags & MEAS_FLAG_PRESENT) == 0) continue;
                                      m.lockTime = 10;
                                      ++m.cumLossCont;
                                  }
                              }
                          },
                          [&](int k, EpochHost&) {
                              if (k == 3) {
                                  svids = listSvids();
                                  ASSERT_GE(svids.size(), 5u);
                                  slipped = svids[2];
                                  for (int svid : svids) {
                                      PppAmbiguityRecord& r = ambiguities().rec[svid - 1];
                                      r.hasValue = 1;
                                      r.value = 1000.0;
                                      r.startTime = 5.0;
                                  }
                              }
                              if (k != 5) return;
                              // After epoch 4.
                              checked = true;
                              for (int svid : svids) {
                                  const PppAmbiguityRecord& r = ambiguities().rec[svid - 1];
                                  const bool restarted = forced && svid == slipped;
                                  EXPECT_EQ(r.restart, restarted ? 1 : 0) << svid;
                                  EXPECT_EQ(r.startTime, restarted ? t4 : 5.0) << svid;
                                  if (restarted) {
                                      EXPECT_NE(r.value, 1000.0);
                                  }
                              }
                          }};
        run(ppp(), 6, hooks);
        EXPECT_TRUE(checked);
        // The next epoch tracks on: no restart.
        for (int svid : svids) EXPECT_EQ(ambiguities().rec[svid - 1].restart, 0) << svid;
    }
}

// With the PPP base fix, the ambiguity check restarts the supervision when
// no kept float ambiguity has a lock above 500 s and the supervision is
// not on hold.
TEST_F(ZdDriverPppAmbiguity, AmbiguityCheckRestartsTheSupervision) {
    struct Row {
        const char* name;
        std::uint8_t pppBaseFix;
        bool oldLock;
        bool reset;
    };
    const Row rows[] = {
        {"young ambiguities", 1, false, true},
        {"an old lock", 1, true, false},
        {"no base fix", 0, false, false},
    };
    forced_ = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> svids;
        const double t3 = epochTime(3);
        const Hooks hooks{[&](int k, MeasEpochRecord& rover) {
                              if (k != 3 || !row.oldLock) return;
                              for (int n = 0; n < rover.satCount; ++n)
                                  if (rover.sats[n].svid == svids[1])
                                      for (SignalMeasRecord& m : rover.sats[n].signals) m.lockTime = 600000;
                          },
                          [&](int k, EpochHost&) {
                              if (k == 2) svids = listSvids();
                              if (k != 3) return;
                              ASSERT_GE(svids.size(), 5u);
                              PosFilterState& st = engine().posFilterState;
                              st.pppTrailer.hold = 0;
                              st.pppTrailer.eventTime = 1.0;
                              st.pppSat[svids[0]].supervision = 3;
                              st.pppSat[svids[0]].heldInteger = 2.0f;
                              for (int svid : svids) ambiguities().rec[svid - 1].hasValue = 1;
                          }};
        run(ppp(row.pppBaseFix), 4, hooks);
        const PosFilterState& st = engine().posFilterState;
        EXPECT_EQ(st.pppTrailer.hold, row.reset ? 1 : 0);
        EXPECT_EQ(st.pppTrailer.eventTime, row.reset ? t3 : 1.0);
        EXPECT_EQ(st.pppSat[svids[0]].supervision, row.reset ? 1 : 3);
        EXPECT_EQ(st.pppSat[svids[0]].heldInteger, row.reset ? -2e10f : 2.0f);
    }
}

// Before the supervision of an epoch, a supervision mode of 1 to 3 without
// hold starts it afresh; the supervision runs only with the PPP base fix.
TEST_F(ZdDriverPppAmbiguity, SupervisionModeRestartsTheSupervision) {
    struct Row {
        const char* name;
        std::uint8_t pppBaseFix;
        std::int32_t mode;
        std::uint8_t hold;
        bool reset;
    };
    const Row rows[] = {
        {"mode 2", 1, 2, 0, true},       {"mode 1", 1, 1, 0, true},  {"mode 3", 1, 3, 0, true},
        {"mode 0", 1, 0, 0, false},      {"mode 4", 1, 4, 0, false}, {"on hold", 1, 2, 1, false},
        {"no base fix", 0, 2, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> svids;
        const double t3 = epochTime(3);
        const Hooks hooks{nullptr, atEpoch3(&svids, [&] {
                              PosFilterState& st = engine().posFilterState;
                              st.pppTrailer.supervisionMode = row.mode;
                              st.pppTrailer.hold = row.hold;
                              st.pppTrailer.eventTime = 1.0;
                              st.pppSat[svids[0]].supervision = 3;
                              st.pppSat[svids[0]].heldInteger = 2.0f;
                          })};
        run(ppp(row.pppBaseFix), 4, hooks);
        const PosFilterState& st = engine().posFilterState;
        EXPECT_EQ(st.pppTrailer.eventTime, row.reset ? t3 : 1.0);
        EXPECT_EQ(st.pppSat[svids[0]].supervision, row.reset ? 1 : 3);
        EXPECT_EQ(st.pppSat[svids[0]].heldInteger, row.reset ? -2e10f : 2.0f);
        // The reset holds the supervision below mode 2.
        EXPECT_EQ(st.pppTrailer.hold, row.reset ? (row.mode < 2 ? 1 : 0) : row.hold);
    }
}

// A float ambiguity the supervision holds goes back into the satellite's
// record: statistics of mean 3.1 and spread 0.01 about a start value 0 hold
// it at 3, the value becoming (3.1 - 3) x the wavelength term (1 unset).
TEST_F(ZdDriverPppAmbiguity, HeldAmbiguityGoesBackIntoItsRecord) {
    const double t3 = epochTime(3);
    std::vector<int> svids;
    int held = 0;
    // Locks of 600 s: an ambiguity check after an outlier pass leaves the
    // supervision alone.
    const auto oldLocks = [](int k, MeasEpochRecord& rover) {
        if (k != 3) return;
        for (int n = 0; n < rover.satCount; ++n)
            for (SignalMeasRecord& m : rover.sats[n].signals) m.lockTime = 600000;
    };
    const Hooks hooks{oldLocks, atEpoch3(&svids, [&] {
                          held = svids[0];
                          ZdCovarianceOutput& c = solution().cov;
                          c.nrAmbiguities = 1;
                          c.ambAmb[0][0] = 0.05;
                          PppAmbiguityRecord& r = ambiguities().rec[held - 1];
                          r.hasValue = 1;
                          r.value = 3.05;
                          r.storedSlot = 1;
                          r.startTime = t3 - 500.0;
                          PosFilterState& st = engine().posFilterState;
                          PosFilterPppTrailer& h = st.pppTrailer;
                          h.previousEventTime = t3 - 1200.0;
                          h.eventTime = t3 - 100.0;
                          h.holdTime = t3 - 100.0;
                          h.hold = 0;
                          h.supervisionMode = 0;
                          PosFilterPppSat& e = st.pppSat[held];
                          e.supervision = 1;
                          e.firstTime = t3 - 2200.0;
                          e.lastTime = t3 - 200.0;
                          e.value = 3.1f;
                          e.startValue = 0.0f;
                          e.startVariance = 0.04f;
                          e.heldInteger = -2e10f;
                          e.mode = engine().posFilterConfig.pppCorrSource;
                          QAPppSatExt& x = st.qaFilter.pppSatExt[held];
                          for (double& d : x.doubles) d = -2e10;
                          for (float& f : x.floats) f = -2e10f;
                          for (float& f : x.tail) f = -2e10f;
                          pppExtSample(x, 0) = 3.0f;
                          pppExtSample(x, 1) = 3.1f;
                          pppExtSampleTime(x, 0) = t3 - 300.0;
                          pppExtSampleTime(x, 1) = t3 - 200.0;
                          x.time = t3 - 50.0;
                          x.count = 10;
                          pppExtSum(x) = 10.0 * 3.1;
                          pppExtSumSq(x) = 10.0 * (3.1 * 3.1 + 0.01);
                          pppExtDrift(x) = 0.01f;
                          x.ratio = 0.8f;
                          x.value = 1.0f;
                      })};
    const std::vector<std::int32_t> status = run(ppp(), 4, hooks);
    ASSERT_EQ(status.size(), 4u);
    const PosFilterPppSat& e = engine().posFilterState.pppSat[held];
    EXPECT_EQ(e.supervision, 3);
    EXPECT_EQ(e.heldInteger, 3.0f);
    // Before a state update of the epoch adds to it.
    if (status[3] != 0) {
        EXPECT_NEAR(ambiguities().rec[held - 1].value, 0.1, 1e-6);
    }
}

}  // namespace
}  // namespace kel::test
