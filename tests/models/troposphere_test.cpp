// Troposphere model: the Saastamoinen factor (formula 0.002277309 / (1 -
// 0.00266 cos 2 lat - 2.8e-7 h), values from a Python evaluation), the
// published edge cases, tables of zenith delays and mapping functions
// against tests/models/troposphere_reference.py (DO-229 A.4.2.4, Niell 1996,
// Saastamoinen), the coefficient tables against the published values, the
// geoid's part through H and the delays the engine start-up stores.
#include "engine/models/troposphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/models/geoid.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/trace.h"
#include "tests/models/geoid_test_util.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using kel::test::ScopedGeoidFile;
using kel::test::writeConstantGeoid;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUndulation = 7.25;  // m, the constant geoid of the reference tables

// The members stand in the order of the output pointers of TropoDelay_computeZenithDelays, so the
// brace initialiser and the call in zenith() read alike. All values are in metres, the variances
// in square metres.
struct Delays {
    float hydrostatic, hydrostaticVariance, wet, wetVariance;
};

// The engine takes angles in radians and the height in metres above the ellipsoid. The models work
// with H = h - undulation, so under the fixture's geoid a test that wants H passes H +
// kUndulation.
Llh degrees(double latDeg, double lonDeg, double h) {
    return Llh(latDeg * kDegreesToRadians, lonDeg * kDegreesToRadians, h);
}

// The defaults are the surface values of the Saastamoinen model, and the MOPS tests leave them
// alone. The factor is an input because the engine computes it separately, in
// TropoDelay_saastamoinenFactor.
Delays zenith(std::uint8_t model, const Llh& p, float day, float factor = 0.0023f, float t0 = 288.15f,
              float p0 = 1013.25f, float rh = 0.5f) {
    // The outputs start at -1, a value no test expects, so an output that the model leaves
    // unwritten cannot pass for one of the zeros expected outside its limits.
    Delays d{-1, -1, -1, -1};
    TropoDelay_computeZenithDelays(model, &p, day, factor, t0, p0, rh, &d.hydrostatic, &d.hydrostaticVariance,
                                   &d.wet, &d.wetVariance);
    return d;
}

struct Mapping {
    float hydrostatic, hydrostaticDerivative, wet, wetDerivative;
};

// s is the sine of the elevation, not the angle. The -1 start again separates an unwritten output
// from a zero.
Mapping mapping(std::uint8_t model, const Llh& p, float day, float s) {
    Mapping m{-1, -1, -1, -1};
    TropoDelay_niellMapping(model, &p, day, s, &m.hydrostatic, &m.hydrostaticDerivative, &m.wet,
                            &m.wetDerivative);
    return m;
}

// Reference rows, printed for the constant geoid of kUndulation.
std::vector<std::vector<double>> reference(const std::string& mode) {
    // The argument is the undulation with which the script turns its H into the h column. It has
    // to equal kUndulation: the tests feed h back through the constant geoid, and a difference
    // would move every row to another H.
    return kel::test::runPythonRows("tests/models/troposphere_reference.py", mode + " 7.25");
}

// |a - b| within `relative` of |b|.
::testing::AssertionResult relativelyNear(double a, double b, double relative) {
    // The bound is inclusive, so a reference of exactly 0 demands an exact 0. A NaN on either side
    // makes the comparison false and counts as a failure.
    if (std::fabs(a - b) <= relative * std::fabs(b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << a << " vs " << b << ": " << std::fabs(a - b) / std::fabs(b) << " relative";
}

// Fresh HOME; the geoid is the constant kUndulation unless a test names
// another file or none.
class TroposphereTest : public ::testing::Test {
protected:
    void SetUp() override { useGeoid(writeConstantGeoid(env_.dir(), kUndulation)); }
    void useGeoid(const std::string& path) {
        // The old scope has to end first. With the assignment alone, the new ScopedGeoidFile would
        // be built while the old one still exists, and the old destructor would run last, after
        // the new file was set.
        geoid_.reset();
        geoid_ = std::make_unique<ScopedGeoidFile>(path);
    }
    // Ends the scope without starting another, which leaves the engine with the geoid it has when
    // no file is named.
    void useBuiltInGeoid() { geoid_.reset(); }

    // Declared before geoid_ and so destroyed after it: the directory that holds the geoid file
    // outlives the scope that uses the file.
    kel::test::ScopedUserEnv env_;
    std::unique_ptr<ScopedGeoidFile> geoid_;
};

TEST(TroposphereFactorTest, SaastamoinenFactor) {
    const struct {
        double latDeg, h, factor;
    } cases[] = {{0, 0, 0.0022833828},
                 {45, 1000, 0.00227794683},
                 {-60, -200, 0.00227415702},
                 {90, 8848, 0.00227689333}};
    // The rows take both signs of cos 2 lat and of h. At 45 degrees the cosine vanishes and the
    // height stands alone: 0.002277309 / (1 - 0.00028) = 0.00227794683. At 90 degrees and 8848 m
    // the two terms nearly cancel, 1 + 0.00266 - 0.00247744 = 1.00018256.
    for (const auto& t : cases) {
        const Llh p(t.latDeg * M_PI / 180.0, 1.0, t.h);
        float f = 0;
        TropoDelay_saastamoinenFactor(&p, &f);
        EXPECT_FLOAT_EQ(f, static_cast<float>(t.factor)) << t.latDeg;
    }
}

// ---------------------------------------------------------------------------
// Published edge cases

TEST_F(TroposphereTest, MopsAtTheEquatorAtSeaLevel) {
    // The four days have to give one result, since at the equator the model has no seasonal part.
    // The height kUndulation makes H = 0, so the delays are the sea-level ones, without any
    // reduction for height.
    for (float day : {0.0f, 28.0f, 180.5f, 365.0f}) {
        const Delays d = zenith(kTropoZenithMops, degrees(0, 10, kUndulation), day);
        EXPECT_NEAR(d.hydrostatic, 1013.25 * 0.00227683346443173, 2e-6);  // 2.3070 m
        // The terms are e k / (g (lambda + 1) - beta R) / T with the equatorial averages e = 26.31
        // hPa, lambda + 1 = 3.77, beta = 0.0063 K/m and T = 299.65 K: 2885.01 / 35.0772 / 299.65 =
        // 0.2745 m.
        EXPECT_NEAR(d.wet, 26.31 * 109.654625 / (3.77 * 9.784 - 0.0063 * 287.054) / 299.65,
                    2e-6);  // 0.2745 m
        EXPECT_NEAR(d.hydrostatic, 2.3070, 5e-5);
        EXPECT_NEAR(d.wet, 0.2745, 5e-5);
        // The variance of the whole delay, (0.12 m)^2, is carried by the hydrostatic output, and
        // the wet one stays 0. Adding the two therefore counts it once.
        EXPECT_EQ(d.hydrostaticVariance, 0.0144f);
        EXPECT_EQ(d.wetVariance, 0.0f);
    }
}

// 45 N on day 28 and 45 S on day 211: seasonal cosine 1 in both.
TEST_F(TroposphereTest, MopsSeasonsOfBothHemispheres) {
    float north[4], south[4];
    // This function takes the latitude in radians and H itself, with no geoid lookup. Its outputs
    // are the height ratio, beta, lambda + 1 and the wet zenith delay at sea level.
    TropoDelay_mopsMeteo(float(45 * kDegreesToRadians), 0.0f, 28.0f, &north[0], &north[1], &north[2],
                         &north[3]);
    TropoDelay_mopsMeteo(float(-45 * kDegreesToRadians), 0.0f, 211.0f, &south[0], &south[1], &south[2],
                         &south[3]);
    // Exact equality holds because both calls subtract the same full amplitude from the same
    // averages. A seasonal phase that ignored the sign of the latitude would put the south half a
    // year off and add the amplitude instead.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(north[k], south[k]) << k;
    EXPECT_EQ(north[0], 1.0f);                       // ratio at H = 0
    EXPECT_NEAR(north[1], 5.58e-3 - 0.32e-3, 1e-9);  // beta
    EXPECT_NEAR(north[2], 2.57 - 0.46 + 1, 1e-6);    // lambda + 1
    const double t = 283.15 - 11.0;                  // 272.15 K
    EXPECT_NEAR(north[3], (11.66 - 7.24) * 109.654625 / (3.11 * 9.784 - 5.26e-3 * 287.054) / t, 1e-6);
    const Delays dn = zenith(kTropoZenithMops, degrees(45, 0, kUndulation), 28.0f);
    const Delays ds = zenith(kTropoZenithMops, degrees(-45, 0, kUndulation), 211.0f);
    EXPECT_EQ(dn.hydrostatic, ds.hydrostatic);
    EXPECT_EQ(dn.wet, ds.wet);
    // The pressure amplitude at 45 degrees is negative, -2.25 hPa, so subtracting it raises the
    // pressure while temperature and vapour pressure fall.
    EXPECT_NEAR(dn.hydrostatic, (1015.75 + 2.25) * 0.00227683346443173, 2e-6);  // P = 1018.00 hPa
}

TEST_F(TroposphereTest, HeightLimitsOfBothZenithModels) {
    for (std::uint8_t model : {kTropoZenithSaastamoinen, kTropoZenithMops}) {
        SCOPED_TRACE(int(model));
        // Both limits, 11000 m and -1000 m above the geoid, belong to the valid range. The bounds
        // on the delays are loose; they show that the formula ran, not how accurate it is.
        const Delays top = zenith(model, degrees(30, 0, 11000 + kUndulation), 100.0f);
        EXPECT_GT(top.hydrostatic, 0.4f);
        EXPECT_GT(top.wet, 0.0f);
        const Delays bottom = zenith(model, degrees(30, 0, -1000 + kUndulation), 100.0f);
        EXPECT_GT(bottom.hydrostatic, 2.5f);
        // Half a metre beyond either limit the delays drop to 0 at once instead of being held at
        // the limit's value. The variance stays, so a zero delay does not come with a claim of
        // zero error.
        for (double h : {11000.5, -1000.5, 20000.0}) {
            const Delays d = zenith(model, degrees(30, 0, h + kUndulation), 100.0f);
            EXPECT_EQ(d.hydrostatic, 0.0f) << h;
            EXPECT_EQ(d.wet, 0.0f) << h;
            EXPECT_EQ(d.hydrostaticVariance, 0.0144f);
            EXPECT_EQ(d.wetVariance, 0.0f);
        }
    }
    float v[4];
    // Outside the limits the first three outputs are 1 and the wet delay is 0, neutral values
    // rather than leftovers of the caller's array.
    TropoDelay_mopsMeteo(0.5f, 11000.5f, 10.0f, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], 1.0f);
    EXPECT_EQ(v[3], 0.0f);
}

// The saturation constants follow the sea-level temperature: below 273.16 K
// 21.3195 and 5327.1157, from it on 24.3702 and 6162.3496.
TEST_F(TroposphereTest, SaastamoinenConstantsByTemperature) {
    const Llh p = degrees(0, 0, kUndulation);  // H = 0
    const float factor = 0.0022833828f;
    // One step of 0.01 K changes the constant set: the saturation pressure is about 6.15 hPa just
    // below the limit and 6.11 hPa at it. The wet delays then differ by some 0.3 mm, far more than
    // the tolerance of 1e-7, so the wrong set cannot pass.
    const Delays below = zenith(kTropoZenithSaastamoinen, p, 1.0f, factor, 273.15f, 1000.0f, 0.8f);
    const Delays at = zenith(kTropoZenithSaastamoinen, p, 1.0f, factor, 273.16f, 1000.0f, 0.8f);
    // The expected values use the temperature as the model receives it, rounded to float and
    // widened again, since the exponential would carry the rounding into the comparison.
    const double tBelow = double(273.15f);
    const double tAt = double(273.16f);
    EXPECT_NEAR(below.wet,
                std::exp(21.3195 - 5327.1157 / tBelow) * 0.8 * factor * (1254.82 / tBelow + 0.0529), 1e-7);
    EXPECT_NEAR(at.wet, std::exp(24.3702 - 6162.3496 / tAt) * 0.8 * factor * (1254.82 / tAt + 0.0529), 1e-7);
    // At H = 0 the pressure is not reduced, which leaves the plain product of pressure and factor.
    EXPECT_NEAR(below.hydrostatic, 1000.0 * factor, 1e-6);
}

TEST_F(TroposphereTest, MappingAtZenithAndBelowTheHorizon) {
    for (double lat : {0.0, 45.0, -70.0}) {
        for (double h : {0.0, 3000.0, 11000.0}) {
            // At s = 1 the normalised fractions are 1, and the height term, a difference between
            // 1/s and such a fraction, vanishes. The result is therefore 1 at any latitude and
            // height.
            const Mapping m = mapping(kTropoMappingNiell, degrees(lat, 20, h + kUndulation), 150.0f, 1.0f);
            EXPECT_NEAR(m.hydrostatic, 1.0, 1e-6) << lat << " " << h;
            EXPECT_NEAR(m.wet, 1.0, 1e-6);
        }
    }
    const Llh p = degrees(30, 0, 500 + kUndulation);
    // A satellite slightly below the horizon is still mapped. The cut-off lies between s = -0.01,
    // about -0.6 degrees, and s = -0.02, about -1.1 degrees, where all four outputs are 0.
    const Mapping low = mapping(kTropoMappingNiell, p, 10.0f, -0.01f);
    EXPECT_GT(low.hydrostatic, 50.0f);
    EXPECT_NE(low.wet, 0.0f);
    EXPECT_NE(low.hydrostaticDerivative, 0.0f);
    for (std::uint8_t model : {kTropoMappingNiell, kTropoMappingMops}) {
        const Mapping none = mapping(model, p, 10.0f, -0.02f);
        EXPECT_EQ(none.hydrostatic, 0.0f);
        EXPECT_EQ(none.hydrostaticDerivative, 0.0f);
        EXPECT_EQ(none.wet, 0.0f);
        EXPECT_EQ(none.wetDerivative, 0.0f);
    }
    const Mapping mops = mapping(kTropoMappingMops, p, 10.0f, 1.0f);
    // Since 1.001 squared is 1.002001, the quotient is 1 at the zenith. The derivative is 0 there
    // because it is taken by elevation, which brings in the cosine; by s it would be close to -1.
    EXPECT_NEAR(mops.hydrostatic, 1.001 / std::sqrt(1.002001), 1e-6);
    EXPECT_NEAR(mops.hydrostatic, 1.0, 1e-6);
    EXPECT_NEAR(mops.hydrostaticDerivative, 0.0, 1e-6);
    // The MOPS model has one mapping function for both parts, so the wet outputs equal the
    // hydrostatic ones bit for bit.
    EXPECT_EQ(mops.wet, mops.hydrostatic);
    EXPECT_EQ(mops.wetDerivative, mops.hydrostaticDerivative);
}

// Below 15 degrees of latitude the 15-degree coefficients hold, without
// seasonal amplitude.
TEST_F(TroposphereTest, NiellBelowFifteenDegrees) {
    for (float s : {0.05f, 0.3f, 0.8f}) {
        // Day 28 is where a northern seasonal term would be largest. Exact agreement with days 120
        // and 211 shows that the amplitude is 0, and agreement across latitudes of both signs
        // shows that the coefficients are held, not extrapolated.
        const Mapping at15 = mapping(kTropoMappingNiell, degrees(15, 0, 2000 + kUndulation), 28.0f, s);
        for (double lat : {10.0, -10.0, 0.0, 14.9}) {
            for (float day : {28.0f, 120.0f, 211.0f}) {
                const Mapping m = mapping(kTropoMappingNiell, degrees(lat, 50, 2000 + kUndulation), day, s);
                EXPECT_EQ(m.hydrostatic, at15.hydrostatic) << lat << " " << day;
                EXPECT_EQ(m.hydrostaticDerivative, at15.hydrostaticDerivative);
                EXPECT_EQ(m.wet, at15.wet);
                EXPECT_EQ(m.wetDerivative, at15.wetDerivative);
            }
        }
    }
}

// Other model codes, non-finite positions, and Niell at the horizon, where
// the height term's 1/s is infinite and left out.
TEST_F(TroposphereTest, UnknownModelsNonFinitePositionsAndTheHorizon) {
    const Llh p = degrees(30, 0, 100);
    // The code 3 names no zenith model and 2 no mapping. The delays and mappings become 0 while
    // the hydrostatic variance keeps its usual value, as it does outside the height limits.
    const Delays none = zenith(3, p, 10.0f);
    EXPECT_EQ(none.hydrostatic, 0.0f);
    EXPECT_EQ(none.wet, 0.0f);
    EXPECT_EQ(none.hydrostaticVariance, 0.0144f);
    EXPECT_EQ(none.wetVariance, 0.0f);
    const Mapping noMapping = mapping(2, p, 10.0f, 0.5f);
    EXPECT_EQ(noMapping.hydrostatic, 0.0f);
    EXPECT_EQ(noMapping.wet, 0.0f);

    // Latitude (x) and height (z) are tried separately. NaN needs its own case because every
    // ordering comparison with it is false, so a check for "above or below the limit" would let it
    // through.
    const Llh bad[] = {Llh(kNaN, 0.0, 100.0), Llh(kInf, 0.0, 100.0), Llh(0.5, 0.0, kNaN),
                       Llh(0.5, 0.0, -kInf)};
    for (const Llh& b : bad) {
        for (std::uint8_t model : {kTropoZenithSaastamoinen, kTropoZenithMops}) {
            const Delays d = zenith(model, b, 10.0f);
            EXPECT_EQ(d.hydrostatic, 0.0f) << b.x << " " << b.z;
            EXPECT_EQ(d.wet, 0.0f);
        }
        const Mapping m = mapping(kTropoMappingNiell, b, 10.0f, 0.5f);
        EXPECT_EQ(m.hydrostatic, 0.0f);
        EXPECT_EQ(m.hydrostaticDerivative, 0.0f);
        EXPECT_EQ(m.wet, 0.0f);
        EXPECT_EQ(m.wetDerivative, 0.0f);
    }
    float v[4];
    // The same neutral values have to come back when this function is called directly, without a
    // position check by the zenith delay function.
    TropoDelay_mopsMeteo(float(kNaN), 100.0f, 10.0f, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[3], 0.0f);
    TropoDelay_mopsMeteo(0.5f, float(kNaN), 10.0f, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[3], 0.0f);

    // At s = 0 the mapping stays finite and does not depend on the height.
    const Mapping low = mapping(kTropoMappingNiell, degrees(30, 0, kUndulation), 10.0f, 0.0f);
    const Mapping high = mapping(kTropoMappingNiell, degrees(30, 0, 5000 + kUndulation), 10.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(low.hydrostatic));
    EXPECT_EQ(low.hydrostatic, high.hydrostatic);
}

// ---------------------------------------------------------------------------
// Reference tables

TEST_F(TroposphereTest, MopsDelaysAgainstReference) {
    const auto rows = reference("mops");
    // The count is fixed because an empty or shortened table would let the loop below pass without
    // testing anything.
    ASSERT_EQ(rows.size(), 840u);
    double worst = 0;
    for (const auto& r : rows) {  // lat H day h zh zw
        // h, column 3, goes in and not H, so the geoid lookup takes part in the comparison. The
        // longitude is arbitrary, as the geoid is constant.
        const Delays d = zenith(kTropoZenithMops, degrees(r[0], 123, r[3]), float(r[2]));
        worst = std::max({worst, std::fabs(d.hydrostatic - r[4]), std::fabs(d.wet - r[5])});
        EXPECT_NEAR(d.hydrostatic, r[4], 1e-4) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_NEAR(d.wet, r[5], 1e-4) << r[0] << " " << r[1] << " " << r[2];
    }
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.2e m", worst);
    // The worst error goes into the test report as a property and does not decide the result.
    RecordProperty("worst", figure);
}

TEST_F(TroposphereTest, NiellMappingAgainstReference) {
    const auto rows = reference("niell");
    ASSERT_EQ(rows.size(), 3000u);
    double worstHigh = 0, worstLow = 0;
    for (const auto& r : rows) {  // lat H day elevation h mh dmh mw dmw
        const double elevation = r[3];
        // At the zenith s is set to exactly 1 so that rounding of the angle cannot leave a tiny
        // cosine: with a derivative of 0 expected, a relative tolerance leaves no room at all.
        const float s = elevation == 90 ? 1.0f : float(std::sin(elevation * kDegreesToRadians));
        const Mapping m = mapping(kTropoMappingNiell, degrees(r[0], -40, r[4]), float(r[2]), s);
        // Below 5 degrees the tolerance is ten times wider, and the worst error is kept apart so
        // that the low elevations do not hide the figure for the others.
        const double tolerance = elevation >= 5 ? 2e-6 : 2e-5;
        // The order matches columns 5 to 8 of the row, so output k is compared with r[5 + k].
        const float values[] = {m.hydrostatic, m.hydrostaticDerivative, m.wet, m.wetDerivative};
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(relativelyNear(values[k], r[5 + k], tolerance))
                << "output " << k << " at " << r[0] << " " << r[1] << " " << r[2] << " " << elevation;
            double& worst = elevation >= 5 ? worstHigh : worstLow;
            // If the reference is 0 and the value matches, the quotient is 0/0. The comparison
            // inside std::max is then false, and the maximum so far is kept because it is the
            // first argument.
            worst = std::max(worst, std::fabs(values[k] - r[5 + k]) / std::fabs(r[5 + k]));
        }
    }
    char figures[96];
    std::snprintf(figures, sizeof figures, "%.2e (5 deg and above), %.2e (below)", worstHigh, worstLow);
    RecordProperty("worstRelative", figures);
}

TEST_F(TroposphereTest, MopsMappingAgainstReference) {
    const auto rows = reference("mopsmapping");
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& r : rows) {  // elevation m dm
        const Mapping m =
            mapping(kTropoMappingMops, degrees(10, 0, 0), 1.0f, float(std::sin(r[0] * kDegreesToRadians)));
        EXPECT_TRUE(relativelyNear(m.hydrostatic, r[1], 2e-6)) << r[0];
        // The tolerance is relative for derivatives beyond 1 and absolute below: 2e-4 for a
        // derivative of -100, 2e-6 near the zenith, where the derivative goes to 0 and a relative
        // bound could not be met.
        EXPECT_NEAR(m.hydrostaticDerivative, r[2], 2e-6 * std::max(1.0, std::fabs(r[2]))) << r[0];
    }
}

TEST_F(TroposphereTest, SaastamoinenAgainstReference) {
    const auto rows = reference("saastamoinen");
    ASSERT_EQ(rows.size(), 150u);
    for (const auto& r : rows) {  // lat H h T0 P0 RH factor zh zw
        const Llh p = degrees(r[0], 77, r[2]);
        float factor = 0;
        TropoDelay_saastamoinenFactor(&p, &factor);
        EXPECT_NEAR(factor, r[6], 1e-9);
        // The zenith delay gets the reference's factor, not the one just computed, so an error in
        // the factor function does not show up here as an error of the delays.
        const Delays d =
            zenith(kTropoZenithSaastamoinen, p, 200.0f, float(r[6]), float(r[3]), float(r[4]), float(r[5]));
        EXPECT_NEAR(d.hydrostatic, r[7], 1e-4) << r[0] << " " << r[1] << " " << r[3];
        EXPECT_NEAR(d.wet, r[8], 1e-4) << r[0] << " " << r[1] << " " << r[3];
    }
}

TEST(TroposphereTablesTest, CoefficientTablesArePublishedValues) {
    const auto rows = kel::test::runPythonRows("tests/models/troposphere_reference.py", "tables");
    ASSERT_EQ(rows.size(), 20u);
    // The order has to follow the rows the script prints: ten MOPS rows, then nine Niell rows,
    // each with one value for each of the five tabulated latitudes.
    const float* tables[] = {
        kTropoMopsAverage.pressure,
        kTropoMopsAverage.temperature,
        kTropoMopsAverage.waterVapour,
        kTropoMopsAverage.lapseRate,
        kTropoMopsAverage.lambda,
        kTropoMopsSeasonalAmplitude.pressure,
        kTropoMopsSeasonalAmplitude.temperature,
        kTropoMopsSeasonalAmplitude.waterVapour,
        kTropoMopsSeasonalAmplitude.lapseRate,
        kTropoMopsSeasonalAmplitude.lambda,
        kTropoNiellHydrostaticAverage.a,
        kTropoNiellHydrostaticAverage.b,
        kTropoNiellHydrostaticAverage.c,
        kTropoNiellHydrostaticAmplitude.a,
        kTropoNiellHydrostaticAmplitude.b,
        kTropoNiellHydrostaticAmplitude.c,
        kTropoNiellWet.a,
        kTropoNiellWet.b,
        kTropoNiellWet.c,
    };
    for (std::size_t t = 0; t < 19; ++t) {
        ASSERT_EQ(rows[t].size(), 5u);
        // The script's value is narrowed to float before the exact comparison. A decimal such as
        // 299.65 differs between float and double, so comparing it unrounded would fail even for a
        // correct table.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(tables[t][k], float(rows[t][std::size_t(k)])) << "row " << t << " " << k;
    }
    ASSERT_EQ(rows[19].size(), 3u);
    // The last row stands apart because the height correction has three coefficients that do not
    // depend on latitude.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kTropoNiellHeight[k], float(rows[19][std::size_t(k)]));
}

// ---------------------------------------------------------------------------
// The geoid's part

// With the EGM96 grid the delays and mappings are those of the constant
// geoid at the same height above the geoid.
TEST_F(TroposphereTest, Egm96GeoidChangesOnlyTheHeightAboveTheGeoid) {
    const std::string egm96 = kel::test::egm96Grid("egm96_15_float.bin");
    ASSERT_TRUE(kel::test::egm96Gtx().ok())
        << "egm96_15.gtx of proj-data not found: run scripts/install-deps.sh";
    const struct {
        double lat, lon, h;
    } places[] = {{-10, 25, 150}, {47.3, 8.5, 600}, {64.1, -21.9, 40}, {-33.9, 151.2, 5}, {4.6, -74.1, 2600}};
    for (const auto& pl : places) {
        SCOPED_TRACE(pl.lat);
        useGeoid(egm96);
        const Llh onEgm96 = degrees(pl.lat, pl.lon, pl.h);
        float n = 0;
        getGeoidUndulation(&onEgm96, &n);
        // The engine's undulation is checked first against an independent reading of the grid,
        // because the rest of the loop uses n to build the equivalent position.
        EXPECT_NEAR(n, kel::test::egm96Gtx().bilinear(pl.lat, pl.lon), 1e-4);
        const Delays de = zenith(kTropoZenithMops, onEgm96, 150.0f);
        const Delays se = zenith(kTropoZenithSaastamoinen, onEgm96, 150.0f);
        const Mapping me = mapping(kTropoMappingNiell, onEgm96, 150.0f, 0.2f);

        useGeoid(writeConstantGeoid(env_.dir(), kUndulation));
        // This keeps H and changes h. With h = 600 m and n = 48 m, H is 552 m and the constant
        // geoid needs h = 559.25 m.
        const Llh same = degrees(pl.lat, pl.lon, pl.h - n + kUndulation);
        const Delays dc = zenith(kTropoZenithMops, same, 150.0f);
        const Delays sc = zenith(kTropoZenithSaastamoinen, same, 150.0f);
        const Mapping mc = mapping(kTropoMappingNiell, same, 150.0f, 0.2f);
        EXPECT_NEAR(de.hydrostatic, dc.hydrostatic, 1e-6);
        EXPECT_NEAR(de.wet, dc.wet, 1e-6);
        EXPECT_NEAR(se.hydrostatic, sc.hydrostatic, 1e-6);
        EXPECT_NEAR(se.wet, sc.wet, 1e-6);
        EXPECT_NEAR(me.hydrostatic, mc.hydrostatic, 1e-6);
        // The wet mapping has no height term and the latitude is the same, so it is equal to the
        // last bit. The other results pass through H, where the rounding of n allows only a
        // tolerance.
        EXPECT_EQ(me.wet, mc.wet);
        // And H matters: the same ellipsoidal height on the constant geoid differs.
        const Delays other = zenith(kTropoZenithMops, degrees(pl.lat, pl.lon, pl.h), 150.0f);
        // This guards the check below: were n close to 7.25 m, the two heights would hardly
        // differ. Near sea level 5 m is about 0.6 hPa, or 1.4 mm of hydrostatic delay, which
        // exceeds the 1 mm asked for.
        EXPECT_GT(std::fabs(n - kUndulation), 5.0);
        EXPECT_GT(std::fabs(other.hydrostatic - de.hydrostatic), 1e-3);
    }
}

// The engine start-up evaluates the settings' defaults (DO-229 zenith
// model) at the zeroed troposphere records: 0 N 0 E, h 0, day 0, where the
// built-in geoid gives 18 m and so H = -18 m.
TEST_F(TroposphereTest, EngineStartUpStoresTheDefaultDelays) {
    // The fixture has already set the constant geoid. It has to go before the engine starts,
    // because the delays are computed and stored during the start-up.
    useBuiltInGeoid();
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    // The script is called directly, since reference() is tied to 7.25 m. With 18 m its row for H
    // = -18 m belongs to h = 0, the height of the zeroed records.
    const auto rows = kel::test::runPythonRows("tests/models/troposphere_reference.py", "mops 18");
    const std::vector<double>* expected = nullptr;
    for (const auto& r : rows)
        if (r[0] == 0 && r[1] == -18 && r[2] == 0) expected = &r;
    ASSERT_NE(expected, nullptr);  // the row of lat 0, H -18, day 0

    PPEComputeState* state = nullptr;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
    ASSERT_NE(state, nullptr);
    for (const NavCfgTropoRecord& r : PPECompute_getEngine(state)->navCfgArea1.tropo) {
        EXPECT_NEAR(r.zenithHydrostatic, (*expected)[4], 1e-4);
        EXPECT_NEAR(r.zenithWet, (*expected)[5], 1e-4);
        // These fixed figures back up the script's row. They exceed the sea-level delays of 2.3070
        // m and 0.2745 m because the point lies 18 m below the geoid, under more air.
        EXPECT_NEAR(r.zenithHydrostatic, 2.3118, 1e-4);
        EXPECT_NEAR(r.zenithWet, 0.2765, 1e-4);
        EXPECT_EQ(r.zenithHydrostaticVariance, 0.0144f);
        EXPECT_EQ(r.zenithWetVariance, 0.0f);
    }
    // Freed after the loop, whose references point into the engine's own configuration.
    PPECompute_FreeQBNBlockProcessing(&state);
}

}  // namespace
