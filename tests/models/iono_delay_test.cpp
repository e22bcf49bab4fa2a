// Broadcast ionosphere models against tests/models/iono_reference.py (python3
// written from IS-GPS-200 20.3.3.5.2.5 and BDS-SIS-ICD B1I 5.2.4.7).
#include "engine/models/iono_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/runtime/gnss_constants.h"
#include "tests/support/python_runner.h"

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
