// Troposphere factor (formula 0.002277309 / (1 - 0.00266 cos 2 lat -
// 2.8e-7 h), values from a Python evaluation) and the present answers of the
// zenith delays.
#include "engine/models/troposphere.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TroposphereTest, SaastamoinenFactor) {
    const struct {
        double latDeg, h, factor;
    } cases[] = {{0, 0, 0.0022833828},
                 {45, 1000, 0.00227794683},
                 {-60, -200, 0.00227415702},
                 {90, 8848, 0.00227689333}};
    for (const auto& t : cases) {
        const Llh p(t.latDeg * M_PI / 180.0, 1.0, t.h);
        float f = 0;
        TropoDelay_saastamoinenFactor(&p, &f);
        EXPECT_FLOAT_EQ(f, static_cast<float>(t.factor)) << t.latDeg;
    }
}

TEST(TroposphereTest, ZenithDelaysAreZeroForNow) {
    const Llh p(0.8, 0.1, 100.0);
    float v[4] = {1, 1, 1, 1};
    TropoDelay_computeZenithDelays(1, &p, 28.0f, 0.00228f, 288.15f, 1013.25f, 0.5f, &v[0], &v[1], &v[2],
                                   &v[3]);
    for (float x : v) EXPECT_EQ(x, 0.0f);
}

}  // namespace
