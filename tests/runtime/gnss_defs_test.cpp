// The engine's two tests of "known": the exact marker test and the bound
// test. The cases are the values where they part: NaN, a value between the
// marker (-2e10) and the bound (-1e10), the bound itself and the values
// around them.
#include "engine/runtime/gnss_defs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct KnownCase {
    const char* name;
    double value;
    bool knownValue;       // isKnownValue: anything but the marker itself
    bool knownAboveBound;  // isKnownAboveBound: above -1e10 only
};

TEST(KnownValueTest, MarkerAndBoundTestsPartWhereTheyShould) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const KnownCase cases[] = {
        {"the marker -2e10", -2e10, false, false},
        {"between marker and bound", -1.5e10, true, false},
        {"NaN", nan, true, false},
        {"the bound -1e10", -1e10, true, false},
        {"just above the bound", std::nextafter(-1e10, 0.0), true, true},
        {"just below the marker", std::nextafter(-2e10, -inf), true, false},
        {"minus infinity", -inf, true, false},
        {"zero", 0.0, true, true},
        {"a large negative range", -9.9e9, true, true},
    };
    for (const KnownCase& c : cases) {
        EXPECT_EQ(isKnownValue(c.value), c.knownValue) << c.name;
        EXPECT_EQ(isKnownAboveBound(c.value), c.knownAboveBound) << c.name;
    }
}

TEST(KnownValueTest, FloatMarkerTestAgreesWithTheDoubleOne) {
    const float values[] = {-2e10f,
                            std::nextafter(-2e10f, 0.0f),
                            std::nextafter(-2e10f, -std::numeric_limits<float>::infinity()),
                            -1.5e10f,
                            std::numeric_limits<float>::quiet_NaN(),
                            0.0f};
    for (float v : values) EXPECT_EQ(isKnownValue(v), isKnownValue(static_cast<double>(v))) << v;
    EXPECT_FALSE(isKnownValue(-2e10f));
    EXPECT_TRUE(isKnownValue(std::numeric_limits<float>::quiet_NaN()));
}

}  // namespace
