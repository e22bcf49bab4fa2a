// The zero-difference driver through the epoch host on simulated epochs:
// SOLTYPE 0 to 3 and 7 from a start 10 km off, compared with the simulator's
// truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/filters/generic_filter_helpers.h"
#include "engine/filters/zd_filter_driver.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/epoch_host.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kRover[3] = {-1882182.8402, -4464343.6597, 4136557.1040};

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Geodetic position east of a point by a distance (m).
HostApriori eastOf(const double xyz[3], double metres) {
    const Xyz x(xyz[0], xyz[1], xyz[2]);
    Llh llh;
    GT_convertXyzToLlh(&x, &llh);
    double perLon = 0.0, perLat = 0.0;
    GT_computeMetersPerRadian(&llh, &perLon, &perLat);
    return {llh.x, llh.y + metres / perLon, llh.z};
}

class ZdDriverHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        sim_.week = 1865;
        sim_.firstTow = 262800.0;
        sim_.interval = 1.0;
        sim_.count = 30;
        sim_.ionosphere = true;
        sim_.troposphere = true;
        sim_.rover.present = true;
        std::copy(kRover, kRover + 3, sim_.rover.xyz);
        sim_.rover.clockBias = 3000.0;
        sim_.rover.clockDrift = 0.5;
    }
    HostScenario standalone() const {
        HostScenario s;
        s.settings = [] {
            Conf_resetToDefaults(mibRoot);
            pmMode = 2;
            pmRoverMode[0] = 0x80;  // StandAlone
            tmZenithModel = 2;      // MOPS, as the simulator
            tmMappingModel = 2;
            rlMode = 1;
        };
        s.apriori = eastOf(kRover, 10000.0);
        s.simulation = sim_;
        return s;
    }
    ScopedUserEnv env_;
    SimConfig sim_;
};

TEST_F(ZdDriverHostTest, StandaloneStaticAndMovingWithinAMetre) {
    for (const double speed : {0.0, 10.0}) {
        SCOPED_TRACE(speed);
        sim_.rover.velocityEnu[0] = speed;
        std::vector<SimTruth> truths;
        const std::vector<HostEpochRecord> records = runScenario(standalone(), &truths);
        ASSERT_EQ(records.size(), truths.size());
        int ok[kPosFilterFilterCount] = {};
        for (std::size_t k = 0; k < records.size(); ++k) {
            for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
                const HostFilterRecord& r = records[k].filter[f];
                ASSERT_EQ(r.solType, 3) << k;
                if (r.status != 0) continue;
                ++ok[f];
                EXPECT_LT(distance(r.xyz, truths[k].rover.position[0]), 1.0)
                    << "epoch " << k << " filter " << f;
            }
        }
        EXPECT_GE(ok[kGenKfMainSa], 25);
        EXPECT_GE(ok[kGenKfMainZd], 25);
    }
}

}  // namespace
}  // namespace kel::test
