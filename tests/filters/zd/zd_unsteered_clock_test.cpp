// MAIN SA and MAIN ZD on a receiver whose clock is not steered: the epoch
// tags carry a clock offset of +-5 ms that drifts by 1 us/s and jumps by
// 1 ms once, the pseudoranges the same offset (simulator, noise-free, static
// rover). The positions equal those of the same sky with a steered clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/settings/mib.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/host/zd_scenario_support.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/filters/sim/sim_geometry.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kC = 299792458.0;
constexpr int kEpochs = 60;
constexpr int kJumpEpoch = 30;

struct ClockCase {
    const char* name;
    double offset;  // s at the first epoch
    double drift;   // s/s
    double jump;    // s, at kJumpEpoch
};

// East/north/up of b - a at a.
void enuDifference(const double a[3], const double b[3], double enu[3]) {
    double lat = 0.0, lon = 0.0, h = 0.0, e[3], n[3], u[3];
    simToGeodetic(a, &lat, &lon, &h);
    simEnuAxes(lat, lon, e, n, u);
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    enu[0] = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
    enu[1] = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    enu[2] = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
}

class ZdUnsteeredClock : public ::testing::TestWithParam<ClockCase> {
protected:
    ScopedUserEnv env_;
};

TEST_P(ZdUnsteeredClock, PositionsEqualThoseOfASteeredClock) {
    const ClockCase& c = GetParam();
    const SimConfig steered = zdScenarioSimulation(kEpochs);
    SimConfig unsteered = steered;
    unsteered.rover.unsteeredTags = true;
    unsteered.rover.clockBias = c.offset * kC;
    unsteered.rover.clockDrift = c.drift * kC;
    // Between two epochs, in receiver time.
    unsteered.rover.clockJumps = {{steered.firstTow + (kJumpEpoch - 0.5) * steered.interval, c.jump * kC}};

    std::vector<SimTruth> steeredTruth, unsteeredTruth;
    const std::vector<HostEpochRecord> a = runScenario(zdStandaloneScenario(steered), &steeredTruth);
    const std::vector<HostEpochRecord> b = runScenario(zdStandaloneScenario(unsteered), &unsteeredTruth);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kEpochs));
    ASSERT_EQ(b.size(), a.size());

    // The tags carry the offset: about 5 ms off the second, 1 ms more or
    // less after the jump.
    for (int k = 0; k < kEpochs; ++k) {
        const double grid = steered.firstTow + k * steered.interval;
        const double offset = c.offset + c.drift * k * steered.interval + (k >= kJumpEpoch ? c.jump : 0.0);
        EXPECT_EQ(a[k].t, steered.week * 604800.0 + grid) << k;
        EXPECT_NEAR(b[k].t - (steered.week * 604800.0 + grid), offset, 0.6e-3) << k;
    }

    for (const int f : {kGenKfMainSa, kGenKfMainZd}) {
        SCOPED_TRACE(f == kGenKfMainSa ? "MAIN SA" : "MAIN ZD");
        int both = 0;
        double maxH = 0.0, maxV = 0.0, jumpH = -1.0, jumpV = -1.0;
        for (int k = 0; k < kEpochs; ++k) {
            const HostFilterRecord& s = a[k].filter[f];
            const HostFilterRecord& u = b[k].filter[f];
            ASSERT_EQ(s.solType, 3) << k;
            ASSERT_EQ(u.solType, 3) << k;
            EXPECT_EQ(u.status, s.status) << "epoch " << k;
            if (s.status != 0 || u.status != 0) continue;
            double enu[3];
            enuDifference(s.xyz, u.xyz, enu);
            const double h = std::hypot(enu[0], enu[1]);
            const double v = std::fabs(enu[2]);
            if (k == kJumpEpoch) {
                jumpH = h;
                jumpV = v;
                continue;
            }
            ++both;
            maxH = std::max(maxH, h);
            maxV = std::max(maxV, v);
            EXPECT_LE(h, 0.05) << "epoch " << k;
            EXPECT_LE(v, 0.10) << "epoch " << k;
        }
        std::printf(
            "[ UNSTEER  ] %s %s: %d status-0 epochs in both runs, steered minus unsteered at most "
            "%.4f m horizontally, %.4f m vertically; jump epoch %.4f / %.4f m\n",
            c.name, f == kGenKfMainSa ? "MAIN SA" : "MAIN ZD", both, maxH, maxV, jumpH, jumpV);
        EXPECT_GE(both, kEpochs - 5);
        // The 1-ms jump lies below the 2-ms clock-jump limit: the epoch succeeds.
        EXPECT_EQ(b[kJumpEpoch].filter[f].status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, ZdUnsteeredClock,
                         ::testing::Values(ClockCase{"plus5ms", 5e-3, 1e-6, -1e-3},
                                           ClockCase{"minus5ms", -5e-3, -1e-6, 1e-3}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kel::test
