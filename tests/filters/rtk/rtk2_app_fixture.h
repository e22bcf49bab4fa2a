// Fixture of the RTK2 driver tests: a simulated rover and a base about 3 km
// away (GPS L1 C/A + L2C, 1 Hz) run through the epoch host's selection and
// compute entries with the QA feed. Header only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/rtk/rtk2_sim_setup.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/qa_feed.h"
#include "tests/filters/sim/sim_receiver_effects.h"
#include "tests/support/test_env.h"

namespace kel::test {

inline constexpr double kSimC = 299792458.0;
inline constexpr double kSimL1 = kSimC / 1575.42e6;  // m, IS-GPS-200
inline constexpr double kSimL2 = kSimC / 1227.60e6;

struct Scenario : Rtk2SimSetup {
    std::vector<SimEvent> slips;  // detected slips (the loss-of-continuity counter steps)
    bool secondAntenna = false;   // rover antenna 1 (AUX1) at antennaOffsetEnu
    double antennaOffsetEnu[3] = {1.5, 0.5, 0.0};
};

class Rtk2AppFixture : public ::testing::Test {
protected:
    SimConfig simConfig(const Scenario& sc) {
        SimConfig sim = rtk2Simulation(sc);
        sim.rover.secondAntenna = sc.secondAntenna;
        for (int k = 0; k < 3; ++k) sim.rover.antennaOffsetEnu[k] = sc.antennaOffsetEnu[k];
        sim.slips = sc.slips;
        return sim;
    }

    void start(const Scenario& sc) {
        const bool atmosphere = sc.atmosphere;
        const bool multiAntenna = sc.secondAntenna;
        host_.reset();  // the arena is process-wide: one engine at a time
        qa_ = QaFeed();
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        const HostScenario s = rtk2HostScenario(simConfig(sc), [atmosphere, multiAntenna] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x8C;  // StandAlone, RTKFloat, RTKFixed
            dcaRTKCorr = 10;
            if (multiAntenna) gaSource = 2;  // MultiAntenna attitude: AUX1 ZD and AUX1 DD
            if (!atmosphere) tmZenithModel = -1;
        });
        host_ = std::make_unique<EpochHost>(s);
        ASSERT_TRUE(host_->ok());
        sim_ = std::make_unique<GnssSimulator>(simConfig(sc));
        ASSERT_TRUE(sim_->ok());
        rover_ = std::make_unique<MeasEpochRecord>();
        base_ = std::make_unique<MeasEpochRecord>();
    }

    HostEpochRecord epoch(int k) {
        HostEpochRecord r{};
        simulateEpochWithEffects(*sim_, effects_, k, rover_.get(), base_.get(), &truth_);
        BaseStation* base =
            sim_->writeBaseStation(k, &host_->engine().diffCorrContext, false, 0.0, &truth_.base);
        if (qaFeed_)
            host_->runEpoch(*rover_, base, &r, qa_, base_.get(), truth_);
        else
            host_->runEpoch(*rover_, base, &r);
        return r;
    }

    RtkState& main() { return host_->engine().posFilterWork.rtkMain; }

public:
    // For helpers outside the test classes.
    HostEpochRecord epochPublic(int k) { return epoch(k); }
    RtkState& mainPublic() { return main(); }
    NavEngineContext& enginePublic() { return host_->engine(); }
    const SimTruth& truthPublic() const { return truth_; }

protected:
    NavEngineContext& engine() { return host_->engine(); }

    // Epoch k with a hook between the selection (and QA feed) and the compute
    // entries.
    template <typename Hook>
    HostEpochRecord epochWith(int k, Hook hook) {
        HostEpochRecord r{};
        sim_->epoch(k, rover_.get(), base_.get(), &truth_);
        BaseStation* base =
            sim_->writeBaseStation(k, &host_->engine().diffCorrContext, false, 0.0, &truth_.base);
        host_->selectEpoch(*rover_, base, &r);
        qa_.writeMainDdElevations = false;
        qa_.feed(*rover_, base_.get(), truth_, &host_->engine().posFilterState);
        hook();
        host_->computeEpoch(&r);
        return r;
    }

    ScopedUserEnv env_;
    std::unique_ptr<EpochHost> host_;
    std::unique_ptr<GnssSimulator> sim_;
    std::unique_ptr<MeasEpochRecord> rover_;
    std::unique_ptr<MeasEpochRecord> base_;
    SimTruth truth_;
    QaFeed qa_;
    bool qaFeed_ = true;
    SimReceiverEffects effects_;  // applied to the rover's records (the base comes from the simulator)  //
                                  // false: the QA inputs stay unfilled
};

}  // namespace kel::test
