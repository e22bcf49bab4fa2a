// Broadcast ionosphere models against tests/models/iono_reference.py (python3
// written from IS-GPS-200 20.3.3.5.2.5 and BDS-SIS-ICD B1I 5.2.4.7).
#include "engine/models/iono_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "engine/models/nequick.h"
#include "engine/models/nequick_tables.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_time.h"
#include "tests/models/nequick_validation.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

template <typename Params>
Params paramsOf(const std::vector<double>& row) {
    Params p{};
    p.PRN = 7;
    p.alpha_0 = static_cast<float>(row[2]);
    p.alpha_1 = static_cast<float>(row[3]);
    p.alpha_2 = static_cast<float>(row[4]);
    p.alpha_3 = static_cast<float>(row[5]);
    p.beta_0 = static_cast<float>(row[6]);
    p.beta_1 = static_cast<float>(row[7]);
    p.beta_2 = static_cast<float>(row[8]);
    p.beta_3 = static_cast<float>(row[9]);
    return p;
}

TEST(IonoDelayKlobuchar, GpsAndBeiDouAgreeWithReferenceOverTheGlobeAndTheDay) {
    const auto rows = kel::test::runPythonRows("tests/models/iono_reference.py", "klobuchar");
    ASSERT_FALSE(rows.empty()) << "python3 reference did not run";
    int checked[2] = {0, 0};
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 17U);
        const bool hasParams = row[1] != 0.0;
        double delay = 0.0;
        double variance = 0.0;
        if (row[0] == 0.0) {
            const SatNavGPSIono p = paramsOf<SatNavGPSIono>(row);
            IonoDelay_klobucharGPS(hasParams ? &p : nullptr, row[10], row[11], row[12], row[13], row[14],
                                   &delay, &variance);
        } else {
            const SatNavBDSIono p = paramsOf<SatNavBDSIono>(row);
            IonoDelay_klobucharBDS(hasParams ? &p : nullptr, row[10], row[11], row[12], row[13], row[14],
                                   &delay, &variance);
        }
        const int model = static_cast<int>(row[0]);
        SCOPED_TRACE(testing::Message() << "model " << model << " lat " << row[10] << " lon " << row[11]
                                        << " az " << row[12] << " el " << row[13] << " t " << row[14]);
        ASSERT_NEAR(delay, row[15], 1e-3);
        ASSERT_NEAR(variance, row[16], 1e-6 * row[16]);
        ++checked[model];
    }
    EXPECT_GT(checked[0], 0);
    EXPECT_GT(checked[1], 0);
}

TEST(IonoDelayKlobuchar, RecordNeverReceivedCountsAsNoParameters) {
    SatNavGPSIono gps{};
    gps.alpha_0 = 1e-8F;
    gps.beta_0 = 100000.0F;
    SatNavBDSIono bds{};
    bds.alpha_0 = 1e-8F;
    bds.beta_0 = 100000.0F;
    const double lat = 0.7;
    const double lon = 0.2;
    const double az = 1.0;
    const double el = 0.5;
    const double t = 1865 * 604800.0 + 50400.0;
    double d0 = 0, v0 = 0, d1 = 0, v1 = 0;
    IonoDelay_klobucharGPS(&gps, lat, lon, az, el, t, &d0, &v0);
    IonoDelay_klobucharGPS(nullptr, lat, lon, az, el, t, &d1, &v1);
    EXPECT_EQ(d0, d1);
    EXPECT_EQ(v0, v1);
    IonoDelay_klobucharBDS(&bds, lat, lon, az, el, t, &d0, &v0);
    IonoDelay_klobucharBDS(nullptr, lat, lon, az, el, t, &d1, &v1);
    EXPECT_EQ(d0, d1);
    EXPECT_EQ(v0, v1);
    // Night constant at the zenith: F = 1 + 16 (0.53 - 0.5)^3.
    IonoDelay_klobucharGPS(nullptr, lat, lon, az, kPi / 2, t, &d1, &v1);
    EXPECT_NEAR(d1, static_cast<double>(5e-9F) * (1.0 + 16.0 * std::pow(0.03, 3)) * kSpeedOfLightMps, 1e-12);
}

TEST(IonoDelayKlobuchar, PierceLatitudeIsLimitedToTheModelRange) {
    // Without parameters the delay does not depend on latitude; the variance
    // follows the limited pierce latitude (0.416 semicircles = 74.9 deg: 36 m^2).
    double d = 0, v = 0;
    const double el = kPi / 2;  // psi = 0.0137 / 0.61 - 0.022
    const double f = 1.0 + 16.0 * std::pow(0.03, 3);
    IonoDelay_klobucharGPS(nullptr, 89.0 * kDegreesToRadians, 0.0, 0.0, el, 0.0, &d, &v);
    EXPECT_FLOAT_EQ(v, static_cast<float>(36.0 * f * f * 36.0));
    IonoDelay_klobucharGPS(nullptr, -89.0 * kDegreesToRadians, 0.0, 0.0, el, 0.0, &d, &v);
    EXPECT_FLOAT_EQ(v, static_cast<float>(36.0 * f * f * 36.0));
}

TEST(IonoDelayKlobuchar, VarianceBoundariesUseWholeDegreesByTruncation) {
    struct Case {
        double degrees;
        double verticalVariance;
    };
    const Case cases[] = {{0.0, 81.0},   {20.9, 81.0},   {-20.9, 81.0}, {21.0, 20.25}, {-21.5, 20.25},
                          {55.9, 20.25}, {-55.9, 20.25}, {56.0, 36.0},  {-80.0, 36.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const double f = 1.7;
        EXPECT_EQ(IonoDelay_klobucharVariance(1.0, c.degrees / 180.0, f, true),
                  static_cast<float>(c.verticalVariance * f * f));
        EXPECT_EQ(IonoDelay_klobucharVariance(1.0, c.degrees / 180.0, f, false),
                  static_cast<float>(c.verticalVariance * f * f * 36.0));
    }
    // A large delay: delay^2 / 25 wins over the table.
    EXPECT_EQ(IonoDelay_klobucharVariance(100.0, 0.0, 1.0, true), 400.0F);
}

}  // namespace

namespace {

using namespace nequicktest;

TEST(IonoDelayNeQuick, SlantTecOfThePublishedRaysGivesTheirDelay) {
    double ai[3];
    std::vector<ValidationRow> rows;
    ASSERT_TRUE(readValidation(ai, &rows));
    SatNavGALIono params{};
    params.a_i0 = static_cast<float>(ai[0]);
    params.a_i1 = static_cast<float>(ai[1]);
    params.a_i2 = static_cast<float>(ai[2]);
    for (const ValidationRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ut << " " << r.rxLon << " " << r.satLon << " " << r.satLat);
        const double rxLon = r.rxLon > 180.0 ? r.rxLon - 360.0 : r.rxLon;
        const Llh receiver(r.rxLat * kDegreesToRadians, rxLon * kDegreesToRadians, r.rxHeight);
        const Xyz satellite = toEcef(r.satLat, r.satLon, r.satHeight);
        float stec = 0.0F;
        std::uint8_t disturbed = 7;
        ASSERT_TRUE(IonoDelay_neQuickG(&params, &receiver, &satellite, gpsSecondsOf(r.month, r.ut), &stec,
                                       &disturbed));
        EXPECT_EQ(disturbed, 0);
        EXPECT_NEAR(stec * 40.3 / kL1SquaredHz2, 40.3 * r.stec * 1e16 / kL1SquaredHz2, 1e-5);
    }
}

TEST(IonoDelayNeQuick, IonisationLevelDefaultsAndLimits) {
    // Sets that must give the same Az: all zero and 63.7; -5 and 0 (via -100);
    // 450 and 400.
    struct Pair {
        float a[3], b[3];
    };
    const Pair pairs[] = {{{0.0F, 0.0F, 0.0F}, {63.7F, 0.0F, 0.0F}},
                          {{-5.0F, 0.0F, 0.0F}, {-100.0F, 0.0F, 0.0F}},
                          {{450.0F, 0.0F, 0.0F}, {400.0F, 0.0F, 0.0F}}};
    const Llh receiver(40.0 * kDegreesToRadians, 10.0 * kDegreesToRadians, 0.0);
    const Xyz satellite = toEcef(30.0, 20.0, 20200000.0);
    const double time = gpsSecondsOf(4, 12.0);
    float previous = 0.0F;
    for (const Pair& p : pairs) {
        float stec[2];
        for (int k = 0; k < 2; ++k) {
            SatNavGALIono params{};
            const float* a = k == 0 ? p.a : p.b;
            params.a_i0 = a[0];
            params.a_i1 = a[1];
            params.a_i2 = a[2];
            std::uint8_t disturbed = 0;
            ASSERT_TRUE(IonoDelay_neQuickG(&params, &receiver, &satellite, time, &stec[k], &disturbed));
        }
        EXPECT_EQ(stec[0], stec[1]) << p.a[0];
        EXPECT_NE(stec[0], previous);
        previous = stec[0];
    }
}

TEST(IonoDelayNeQuick, DisturbedFlagFollowsTheReceiversModipRegion) {
    // Receivers well inside regions 1 to 5 (MODIP above 60, 30-60, -30-30,
    // -60--30, below -60).
    const double latitudes[5] = {80.0, 40.0, 0.0, -42.0, -80.0};
    const double modipBounds[5][2] = {
        {60.0, 90.0}, {30.0, 60.0}, {-30.0, 30.0}, {-60.0, -30.0}, {-90.0, -60.0}};
    const Xyz satellite = toEcef(0.0, 0.0, 20200000.0);
    for (int region = 0; region < 5; ++region) {
        const Llh receiver(latitudes[region] * kDegreesToRadians, 0.0, 0.0);
        double modip = 0.0;
        NeQuick_computeMODIP(NeQuick_modipGridData(), receiver.x, receiver.y, &modip);
        ASSERT_GT(modip, modipBounds[region][0]);
        ASSERT_LT(modip, modipBounds[region][1]);
        for (int bit = 0; bit < 5; ++bit) {
            SatNavGALIono params{};
            params.regionFlags = static_cast<std::uint8_t>(0x10 >> bit);
            float stec = 0.0F;
            std::uint8_t disturbed = 7;
            IonoDelay_neQuickG(&params, &receiver, &satellite, gpsSecondsOf(4, 12.0), &stec, &disturbed);
            EXPECT_EQ(disturbed, bit == region ? 1 : 0) << region << " " << bit;
        }
    }
}

TEST(IonoDelayNeQuick, RayBelowTheEarthFailsWithoutATec) {
    SatNavGALIono params{};
    const Llh receiver(0.5, 0.2, 100.0);
    const Xyz satellite = toEcef(-0.5 * kRadiansToDegrees, 0.2 * kRadiansToDegrees + 180.0, 20000000.0);
    float stec = 1.0F;
    std::uint8_t disturbed = 0;
    EXPECT_FALSE(
        IonoDelay_neQuickG(&params, &receiver, &satellite, gpsSecondsOf(4, 12.0), &stec, &disturbed));
    EXPECT_EQ(stec, 0.0F);
}

}  // namespace
