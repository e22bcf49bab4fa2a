// Fixture of the RTK2 noise-model and state-set host tests: simulated GPS and
// GLONASS epochs (rover and a base 2.1 km away, receiver clocks of about
// 1 ms) through the epoch host's eleven selection steps into MAIN DD, the
// zero-difference solutions and positions set from the truth, and the
// geometry of both ends computed. The engine's RTK2 states are used: the
// LIGHT state of MAIN DD and the G2 state of AUX1 DD. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/rtk/rtk2_meas_filter.h"
#include "engine/filters/rtk/rtk2_sat_geometry.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/rtk/rtk2_sim_setup.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/filters/sim/qa_feed.h"
#include "tests/filters/sim/sim_receiver_effects.h"
#include "tests/support/test_env.h"

namespace kel::test {

class Rtk2HostFixture : public ::testing::Test {
protected:
    static constexpr int kDd = 3;

    static SimConfig simConfig(const std::string& glonass, int count) {
        Rtk2SimSetup setup;
        setup.epochs = count;
        setup.baseOffset[0] = 2000.0;
        setup.baseOffset[2] = -700.0;
        setup.glonassNavigation = glonass;
        return rtk2Simulation(setup);
    }

    void startHost(int epochs) {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        glonass_ = env_.dir().file("glonass.15g");
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x88;  // StandAlone, RTKFloat
            dcaRTKCorr = 10;        // 1 s
        };
        s.simulation = simConfig(glonass_, epochs);
        host_ = std::make_unique<EpochHost>(s);
        ASSERT_TRUE(host_->ok());
        sim_ = std::make_unique<GnssSimulator>(simConfig(glonass_, epochs));
        ASSERT_TRUE(sim_->ok());
        for (RtkState* st : {&light(), &g2()}) {
            st->roverFilterIdx = 2;
            st->baseFilterIdx = 0;
        }
        ASSERT_EQ(light().rtk2Mode, kRtkModeLight);
        ASSERT_EQ(g2().rtk2Mode, kRtkModeG2);
        rover_ = std::make_unique<MeasEpochRecord>();
        baseRecord_ = std::make_unique<MeasEpochRecord>();
    }

    PosFilterState& pfs() { return host_->engine().posFilterState; }
    PosFilterOutput& output() { return host_->engine().posFilterOutput; }
    RtkState& light() { return host_->engine().posFilterWork.rtkMain; }
    RtkState& g2() { return host_->engine().posFilterWork.rtkAux1; }
    FilterMeas* head() { return pfs().filterData[kDd].measHead; }

    // Selection of epoch k, the solutions and positions of both states from
    // the truth, the geometry of both ends of MAIN DD's set; with qa, the QA
    // feed and QA epoch follow.
    void select(int k, QaFeed* qa = nullptr) {
        sim_->epoch(k, rover_.get(), baseRecord_.get(), &truth_);
        applyReceiverEffects(roverEffects_, 0, k, sim_->config().interval, rover_.get());
        BaseStation* base =
            sim_->writeBaseStation(k, &host_->engine().diffCorrContext, false, 0.0, &baseTruth_);
        ASSERT_NE(base, nullptr);
        HostEpochRecord record{};
        host_->selectEpoch(*rover_, base, &record);
        ASSERT_EQ(pfs().filterData[kDd].solType, 9);
        PosFilterSolution& dd = output().solution[kDd];
        PosFilterSolution& bz = output().solution[0];
        dd.time = pfs().measEpoch[0].timing.time;
        dd.clockBias = truth_.rover.clockBias;
        bz.time = pfs().measEpoch[1].timing.time;
        bz.clockBias = baseTruth_.clockBias;
        for (double& v : bz.velocityXyz) v = 0.0;
        for (int f : {0, 2, 3})
            for (double& o : output().solution[f].systemOffset) o = 0.0;
        for (RtkState* s : {&light(), &g2()}) {
            for (int i = 0; i < 3; ++i) {
                s->roverXyz[i] = truth_.rover.position[0][i];
                s->baseXyz[i] = baseTruth_.position[0][i];
                s->roverVel[i] = 0.0;
            }
            Llh llh;
            const Xyz rx(s->roverXyz[0], s->roverXyz[1], s->roverXyz[2]);
            GT_convertXyzToLlh(&rx, &llh);
            s->roverLlh[0] = llh.x, s->roverLlh[1] = llh.y, s->roverLlh[2] = llh.z;
            const Xyz bx(s->baseXyz[0], s->baseXyz[1], s->baseXyz[2]);
            GT_convertXyzToLlh(&bx, &llh);
            s->baseLlh[0] = llh.x, s->baseLlh[1] = llh.y, s->baseLlh[2] = llh.z;
            s->epochTime = dd.time;
        }
        computeFilterGeometry(pfs(), output(), kDd, CONSTELLATION_GPS, light());
        if (qa != nullptr) host_->runQaEpoch(*qa, *rover_, baseRecord_.get(), truth_, 2118.0);
    }

    // Removes every measurement of MAIN DD's set that keep rejects.
    void keepOnly(const std::function<bool(const FilterMeas&)>& keep) {
        FilterMeas* m = head();
        while (m != nullptr) {
            FilterMeas* next = m->next;
            if (!keep(*m)) removeMeasurement(pfs(), m, kDd);
            m = next;
        }
    }

    // Truth elevation (deg) of a satellite at the rover or the base.
    double truthElevation(int svid, bool base) const {
        for (const SimSatTruth& t : base ? baseTruth_.sats[0] : truth_.rover.sats[0])
            if (t.svid == svid) return t.elevation * 180.0 / M_PI;
        return NAN;
    }

    ScopedUserEnv env_;
    std::string glonass_;
    std::unique_ptr<EpochHost> host_;
    std::unique_ptr<GnssSimulator> sim_;
    std::unique_ptr<MeasEpochRecord> rover_;
    std::unique_ptr<MeasEpochRecord> baseRecord_;
    SimTruth truth_;
    SimReceiverTruth baseTruth_;
    SimReceiverEffects roverEffects_;  // applied to the rover's records
};

}  // namespace kel::test
