// SBAS ionospheric grid delay against tests/navdecode/reference/
// sbas_iono_grid.py (python3 written from RTCA DO-229 A.4.4.9-A.4.4.10):
// pierce points, IGP bit numbers, the GIVE table, cell corners, the weights
// of a missing corner, and the slant delays of rays over a grid stored from
// MT 18 and MT 26 messages (missing, unmonitored, old and do-not-use IGPs,
// an old band mask, the 10x10 fallback, polar cells, no delay beyond 75 deg).
#include "engine/navdecode/do229_iono.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"
#include "tests/navdecode/sbas_iono_grid_fixture.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

constexpr std::uint8_t kPrn = 126;
const char* const kScript = "tests/navdecode/reference/sbas_iono_grid.py";

double wrapped(double angle) { return std::remainder(angle, 2.0 * kPi); }

TEST(Do229Iono, PiercePointsAgreeWithReference) {
    const auto rows = kel::test::runPythonRows(kScript, "pierce");
    ASSERT_FALSE(rows.empty()) << "python3 reference did not run";
    int acrossThePole = 0;
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 6U);
        double latitude = 0.0;
        double longitude = 0.0;
        DO229_piercePoint(r[0], r[1], r[2], r[3], &latitude, &longitude);
        SCOPED_TRACE(testing::Message()
                     << "receiver " << r[0] * kRadiansToDegrees << " " << r[1] * kRadiansToDegrees << " az "
                     << r[2] * kRadiansToDegrees << " el " << r[3] * kRadiansToDegrees);
        ASSERT_NEAR(latitude, r[4], 1e-12);
        ASSERT_NEAR(wrapped(longitude - r[5]), 0.0, 1e-12);
        ASSERT_LE(std::fabs(longitude), kPi);
        if (std::fabs(r[0]) > 70.0 * kDegreesToRadians && std::fabs(wrapped(r[5] - r[1])) > kPi / 2)
            ++acrossThePole;
    }
    EXPECT_GT(acrossThePole, 20);
    // At 89.99 deg and above the pierce point is the receiver.
    double latitude = 0.0;
    double longitude = 0.0;
    DO229_piercePoint(0.8, -0.3, 1.0, 1.5706217938696971, &latitude, &longitude);
    EXPECT_EQ(latitude, 0.8);
    EXPECT_EQ(longitude, -0.3);
}

TEST(Do229Iono, GiveTableIsTheDo229SigmaSquared) {
    const auto rows = kel::test::runPythonRows(kScript, "give");
    ASSERT_EQ(rows.size(), 15U);
    for (const auto& r : rows)
        EXPECT_EQ(kDO229GiveVariance[static_cast<int>(r[0])], static_cast<float>(r[1])) << r[0];
}

TEST(Do229Iono, IgpBitsInvertTheBandDefinitions) {
    const auto rows = kel::test::runPythonRows("tests/navdecode/reference/igp_bands.py", "");
    ASSERT_EQ(rows.size(), 8U * 201U + 200U);
    for (const auto& r : rows) {
        const int band = static_cast<int>(r[0]);
        EXPECT_EQ(DO229_igpBit(static_cast<int>(r[3]), static_cast<int>(r[2]), band), r[1])
            << band << " " << r[2] << " " << r[3];
        std::int16_t lon = 0;
        std::int8_t lat = 0;
        DO229_igpLocation(static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(r[1]), &lon, &lat);
        EXPECT_EQ(DO229_igpBit(lat, lon, band), r[1]);
    }
    // No IGP there: 60 N, 65 N off the 10-degree columns, 85 N off its four
    // columns, a longitude of another band, band 9.
    struct Outside {
        int latitude, longitude, band;
    };
    for (const Outside o : {Outside{60, 0, 4}, Outside{65, 5, 4}, Outside{85, 10, 4}, Outside{-85, 0, 4},
                            Outside{50, 20, 4}, Outside{50, -25, 4}, Outside{60, 0, 9}, Outside{0, 0, -1}})
        EXPECT_EQ(DO229_igpBit(o.latitude, o.longitude, o.band), 0) << o.latitude << " " << o.longitude;
}

TEST(Do229Iono, PolarBitsFollowBands9And10) {
    const auto rows = kel::test::runPythonRows(kScript, "polar");
    ASSERT_EQ(rows.size(), 2U * 192U);
    for (const auto& r : rows)
        EXPECT_EQ(DO229_polarIgpBit(static_cast<int>(r[2]), static_cast<int>(r[3])), r[1])
            << r[0] << " " << r[2] << " " << r[3];
    for (const int lat : {55, 80, 90, -62}) EXPECT_EQ(DO229_polarIgpBit(lat, 0), 0) << lat;
    EXPECT_EQ(DO229_polarIgpBit(65, 5), 0);
    EXPECT_EQ(DO229_polarIgpBit(85, -170), 0);   // band 9's 85 N row starts at 180 W
    EXPECT_EQ(DO229_polarIgpBit(-85, -180), 0);  // band 10's at 170 W
}

// Barycentric check of the weights: they sum to 1 and reproduce the point.
TEST(Do229Iono, WeightsOfFourAndOfThreeCorners) {
    DO229Cell cell{};
    cell.lat1 = 50;
    cell.lat2 = 55;
    cell.lon1 = 10;
    cell.lon2 = 15;
    const double cornerX[4] = {1, 0, 0, 1};
    const double cornerY[4] = {1, 1, 0, 0};
    struct Case {
        double x, y;  // in the unit cell
        std::uint8_t missing;
        bool inside;
    };
    const Case cases[] = {
        {0.3, 0.6, kDO229NoMissingCorner, true},
        {0.2, 0.3, 0, true},
        {0.7, 0.6, 0, false},
        {0.8, 0.3, 1, true},
        {0.2, 0.7, 1, false},
        {0.8, 0.9, 2, true},
        {0.2, 0.3, 2, false},
        {0.1, 0.8, 3, true},
        {0.9, 0.2, 3, false},
        {0.5, 0.5, 0, true},  // on the triangle's edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " missing " << int(c.missing));
        double w[4] = {};
        const bool ok = DO229_getBBoxWeightFactors(50.0 + 5.0 * c.y, 10.0 + 5.0 * c.x, &cell, w, c.missing);
        EXPECT_EQ(ok, c.inside);
        if (!c.inside) continue;
        double sum = 0, x = 0, y = 0;
        for (int i = 0; i < 4; ++i) {
            sum += w[i];
            x += w[i] * cornerX[i];
            y += w[i] * cornerY[i];
            EXPECT_GE(w[i], -1e-12);
        }
        if (c.missing < 4) {
            EXPECT_EQ(w[c.missing], 0.0);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_NEAR(x, c.x, 1e-12);
        EXPECT_NEAR(y, c.y, 1e-12);
    }
}

TEST(Do229Iono, PointOutsideTheCellIsAnAssertionAndTheWeightsFollow) {
    kel::test::ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    DO229Cell cell{};
    cell.lat1 = 50;
    cell.lat2 = 55;
    cell.lon1 = 10;
    cell.lon2 = 15;
    double w[4] = {};
    EXPECT_TRUE(DO229_getBBoxWeightFactors(56.0, 16.0, &cell, w, kDO229NoMissingCorner));
    int errors = 0, asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    EXPECT_EQ(asserts, 2);
    EXPECT_NEAR(w[0], 1.2 * 1.2, 1e-12);  // x = y = 1.2
}

class Do229IonoGrid : public ::testing::Test {
protected:
    void SetUp() override { ref = sbastest::loadReferenceGrid(store.get(), kPrn); }
    std::unique_ptr<DO229Store> store{new DO229Store};
    sbastest::GridReference ref;
};

TEST_F(Do229IonoGrid, SlantDelaysAgreeWithReference) {
    ASSERT_TRUE(ref.loaded) << "python3 reference did not run or its grid did not go into the store";
    int found = 0;
    int missed = 0;
    for (const sbastest::GridRay& r : ref.rays) {
        double lat = 0.0, lon = 0.0;
        DO229_piercePoint(r.latitude, r.longitude, r.azimuth, r.elevation, &lat, &lon);
        SCOPED_TRACE(testing::Message()
                     << "pierce point " << lat * kRadiansToDegrees << " " << lon * kRadiansToDegrees << " el "
                     << r.elevation * kRadiansToDegrees << " dt " << r.dt);
        double delay = -1.0, variance = -1.0, age = -1.0;
        const bool ok = DO229_getSlantDelay(store.get(), kPrn, ref.time + r.dt, r.elevation, lat, lon, &delay,
                                            &variance, &age);
        ASSERT_EQ(ok, r.found);
        EXPECT_NEAR(delay, r.delay, 1e-5);
        EXPECT_NEAR(variance, r.variance, 1e-5);
        EXPECT_NEAR(age, r.age, 1e-9);
        ++(ok ? found : missed);
    }
    EXPECT_GT(found, 100);
    EXPECT_GT(missed, 15);
}

TEST_F(Do229IonoGrid, CellsAroundThePiercePoint) {
    ASSERT_TRUE(ref.loaded);
    const DO229IGPSet& set = store->providers[0].igpSets[store->providers[0].currentIgpSet];
    const double t = ref.time;
    struct Case {
        double lat, lon;
        bool accepted;
        std::uint8_t kind;
        int lat1, lat2, lon1, lon2, count;
    };
    const Case cases[] = {
        {52.3, 12.7, true, 1, 50, 55, 10, 15, 4},
        {44.0, -1.0, true, 1, 40, 45, -5, 0, 3},  // 45 N 0 E not in the mask
        {32.0, 7.0, true, 1, 25, 35, 0, 10, 4},   // 30 N 5 and 10 E not in the mask: 10x10
        {57.0, 7.0, true, 1, 55, 60, 5, 10, 4},   // 60 N from band 9
        {62.0, 5.0, true, 1, 60, 65, 0, 10, 4},   // 5x10
        {-37.5, -172.0, false, 1, -45, -35, -180, -170, 0},
        {78.0, 5.0, false, 11, 75, 85, 0, 10, 0},  // 85 N not in band 9's mask: corners 2, 3 not tried
        {87.0, 40.0, false, 9, 85, 85, 0, 90, 0},
        {-87.0, 40.0, false, 10, -85, -85, 40, 130, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        DO229Cell cell{};
        EXPECT_EQ(DO229_selectCell(&set, t, c.lat, c.lon, &cell), c.accepted);
        EXPECT_EQ(cell.kind, c.kind);
        EXPECT_EQ(cell.lat1, c.lat1);
        EXPECT_EQ(cell.lat2, c.lat2);
        EXPECT_EQ(cell.lon1, c.lon1);
        EXPECT_EQ(cell.lon2, c.lon2);
        EXPECT_EQ(cell.count, c.count);
    }
    // Corner bits: 55 N 15 E is IGP 201 of band 4, 50 N 10 E IGP 175; 60 N 10 E
    // bit 39 of band 9.
    DO229Cell cell{};
    ASSERT_TRUE(DO229_selectCell(&set, t, 57.0, 7.0, &cell));
    EXPECT_EQ(cell.bit[0], 39);
    EXPECT_EQ(cell.polar[0], 1);
    ASSERT_TRUE(DO229_selectCell(&set, t, 52.3, 12.7, &cell));
    EXPECT_EQ(cell.bit[0], 201);
    EXPECT_EQ(cell.bit[2], 175);
    EXPECT_EQ(cell.polar[2], 0);
}

TEST_F(Do229IonoGrid, NoGridWithoutProviderOrIgpSet) {
    ASSERT_TRUE(ref.loaded);
    const double el = 0.6;
    const double shell = 0.9479796507689655 * std::cos(el);
    const double f2 = 1.0 / (1.0 - shell * shell);
    const double lat = 52.3 * kDegreesToRadians;
    const double lon = 12.7 * kDegreesToRadians;
    double delay = -1, variance = -1, age = -1;
    ASSERT_TRUE(DO229_getSlantDelay(store.get(), kPrn, ref.time, el, lat, lon, &delay, &variance, &age));
    EXPECT_FALSE(DO229_getSlantDelay(store.get(), 127, ref.time, el, lat, lon, &delay, &variance, &age));
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(age, 0.0);
    EXPECT_NEAR(variance, f2, 1e-12);
    EXPECT_FALSE(DO229_getSlantDelay(store.get(), 119, ref.time, el, lat, lon, &delay, &variance, &age));
    DO229_getProvider(store.get(), kPrn)->currentIgpSet = 255;
    EXPECT_FALSE(DO229_getSlantDelay(store.get(), kPrn, ref.time, el, lat, lon, &delay, &variance, &age));
    EXPECT_FALSE(DO229_getSlantDelay(nullptr, kPrn, ref.time, el, lat, lon, &delay, &variance, &age));
}

// The polar table holds the band of the reference point's hemisphere: with
// the reference moved south, band 9 delays are not read for band 10's IGPs
// nor for band 9's own.
TEST_F(Do229IonoGrid, PolarDelaysOnlyInTheReferenceHemisphere) {
    ASSERT_TRUE(ref.loaded);
    const double lat = 62.0 * kDegreesToRadians;
    const double lon = 5.0 * kDegreesToRadians;
    double delay = 0, variance = 0, age = 0;
    ASSERT_TRUE(DO229_getSlantDelay(store.get(), kPrn, ref.time, 1.0, lat, lon, &delay, &variance, &age));
    DO229Provider* p = DO229_getProvider(store.get(), kPrn);
    p->referenceLatitude = -45;
    EXPECT_FALSE(DO229_getSlantDelay(store.get(), kPrn, ref.time, 1.0, lat, lon, &delay, &variance, &age));
    // A band 10 mask with the same bits: southern IGPs are in the mask but the
    // polar table holds northern delays.
    p->referenceLatitude = 45;
    DO229IGPSet& set = p->igpSets[p->currentIgpSet];
    set.receivedFlags[10] = 1;
    set.bands[10] = set.bands[9];
    EXPECT_FALSE(DO229_getSlantDelay(store.get(), kPrn, ref.time, 1.0, -lat, lon, &delay, &variance, &age));
}

}  // namespace
