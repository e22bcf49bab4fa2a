// Ionospheric delay by model: the dispatch table (secondary models, model 7,
// unknown models, GEO PRNs, the SBAS grid and its fallback), NeQuick G on
// the published validation rays through the dispatcher, and its failures.
// Grid delays come from tests/navdecode/reference/sbas_iono_grid.py (python3
// written from RTCA DO-229), the NeQuick STEC from the published file; the
// broadcast models have their own reference tests.
#include "engine/navdecode/iono_delay_compute.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/models/iono_delay.h"
#include "engine/navdecode/do229_iono.h"
#include "engine/runtime/gnss_constants.h"
#include "engine/runtime/gnss_defs.h"
#include "tests/models/nequick_validation.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/navdecode/sbas_iono_grid_fixture.h"

namespace {

// The reference grid is loaded under this PRN. Other PRNs in the tests stand for satellites
// without a grid or outside the accepted range.
constexpr std::uint8_t kGeo = 126;
// Square of the L1 carrier, 1575.42 MHz. It turns electron content into metres as 40.3 * TEC /
// f^2, so 1e16 electrons per square metre make about 0.162 m.
constexpr double kL1SquaredHz2 = 2.4819482132217856e18;

// Azimuth and elevation (rad) of the satellite seen from the receiver.
void lookAngles(const Llh& receiver, const Xyz& satellite, float* azimuth, float* elevation) {
    // The frame has to be computed first: both the position conversion and the rotation below read
    // it.
    GT_LocalFrame frame{};
    GT_computeLocalFrame(receiver.x, receiver.y, &frame);
    Xyz position;
    GT_convertLlhToXyz(&frame, &receiver, &position);
    const double los[3] = {satellite.x - position.x, satellite.y - position.y, satellite.z - position.z};
    // East, north, up. Azimuth is taken as atan2(east, north), so it is 0 towards north and pi/2
    // towards east; using the horizontal length for the elevation keeps it defined at the zenith.
    double enu[3];
    GT_rotateXyzToEnu(los, &frame, enu);
    *azimuth = static_cast<float>(std::atan2(enu[0], enu[1]));
    *elevation = static_cast<float>(std::atan2(enu[2], std::hypot(enu[0], enu[1])));
}

// Fills the result with marker values that no finished computation in these tests should give, so
// a field the dispatcher leaves alone can be told from one it sets. The 77 in disturbed is even
// expected to survive for all models but NeQuick.
IonoDelayResult prefilled() {
    IonoDelayResult r{};
    r.valid = 9;
    r.disturbed = 77;
    r.age = 99.0F;
    r.modelUsed = 99;
    r.index1 = r.index2 = 0;
    r.delay = r.variance = -1.0F;
    r.pierceLatitude = r.pierceLongitude = 1.0F;
    return r;
}

// Fills each store with a usable record before every test, so a test changes just the part it is
// about: it clears a PRN, swaps coefficients or asks for a GEO that has no grid.
class IonoDelayCompute : public ::testing::Test {
protected:
    void SetUp() override {
        grid = sbastest::loadReferenceGrid(eng.sbas.get(), kGeo);
        SatNavGPSIono& gps = eng.gps->iono;
        gps = SatNavGPSIono{};
        // Any PRN but 0 marks the record as received; BroadcastModelsWithoutRecords sets it to 0
        // to take that away.
        gps.PRN = 5;  // brdc2800.15n header
        gps.alpha_0 = 0.1490e-07F;
        gps.alpha_1 = 0.7451e-08F;
        gps.alpha_2 = -0.1192e-06F;
        gps.alpha_3 = -0.5960e-07F;
        gps.beta_0 = 0.1065e+06F;
        gps.beta_1 = 0.3277e+05F;
        gps.beta_2 = -0.2621e+06F;
        gps.beta_3 = -0.6554e+05F;
        SatNavBDSIono& bds = eng.bds->iono;
        bds = SatNavBDSIono{};
        bds.PRN = 163;
        // The coefficients not set here stay 0 from the value initialisation above.
        bds.alpha_0 = 1.2e-8F;
        bds.alpha_1 = 2.0e-8F;
        bds.beta_0 = 90000.0F;
        bds.beta_1 = 10000.0F;
        SatNavGALIono& gal = eng.gal->iono;
        gal = SatNavGALIono{};
        gal.a_i0 = 236.831641F;
        gal.a_i1 = -0.39362878F;
        gal.a_i2 = 0.00402826613F;
        // All five region bits set, which is why the dispatch table expects disturbed to be 1 for
        // NeQuick; the published rays use 0 and expect 0.
        gal.regionFlags = 0x1F;
    }
    navtest::Engine eng;
    sbastest::GridReference grid;
};

TEST_F(IonoDelayCompute, DispatchTable) {
    ASSERT_TRUE(grid.loaded);
    // The first ray of the grid reference pierces at 52.3 N 12.7 E.
    const sbastest::GridRay& ray = grid.rays.front();
    ASSERT_TRUE(ray.found);
    // Position and angles come from the grid ray, so its reference delay applies. The satellite
    // below does not have to match these angles: of the reference computations in this test, only
    // NeQuick takes its position.
    const Llh receiver(ray.latitude, ray.longitude, 120.0);
    const auto az = static_cast<float>(ray.azimuth);
    const auto el = static_cast<float>(ray.elevation);
    const double t = grid.time;
    const Xyz satellite = nequicktest::toEcef(55.0, 20.0, 20200000.0);
    double pierceLat = 0, pierceLon = 0;
    DO229_piercePoint(receiver.x, receiver.y, az, el, &pierceLat, &pierceLon);
    const double shell = kDO229ShellRatio * std::cos(el);
    // Square of the slant factor at the ionospheric shell. It is 1 at the zenith; at 30 degrees
    // elevation, with a shell ratio of about 0.948, it is 1 / (1 - 0.821^2), about 3.07.
    const double f2 = 1.0 / (1.0 - shell * shell);

    // Chooses which reference the result is held against in the switch below; it is separate from
    // modelUsed because a missing grid can end in two ways.
    enum Expect { kGps, kBds, kGrid, kNeQuick, kNone, kNoGrid };
    struct Case {
        const char* what;
        IonoModelSelection selection;
        std::uint8_t prn;
        std::uint8_t modelUsed;
        std::uint8_t valid;
        Expect expect;
    };
    // The selection holds model, secondary and a third number that forbids the GPS fallback when
    // it is 1. Models 4 and 5 hand over to the secondary, which may not be 4 or 5 itself. Model 7
    // is a valid choice of no correction, while an unknown model also reports 7 but with valid 0.
    // For example, {4, 2, 0} with PRN 158 goes to the grid, finds none and ends as GPS broadcast:
    // modelUsed 0, valid 1.
    const Case cases[] = {
        {"GPS broadcast", {0, 0, 0}, kGeo, 0, 1, kGps},
        {"BeiDou broadcast", {1, 0, 0}, kGeo, 1, 1, kBds},
        {"SBAS grid", {2, 0, 0}, kGeo, 2, 1, kGrid},
        {"SBAS grid, no fallback", {2, 0, 1}, kGeo, 2, 1, kGrid},
        {"NeQuick G", {3, 0, 0}, kGeo, 3, 1, kNeQuick},
        {"4 with secondary 1", {4, 1, 0}, kGeo, 1, 1, kBds},
        {"5 with secondary 0", {5, 0, 0}, kGeo, 0, 1, kGps},
        {"4 with secondary 2", {4, 2, 0}, kGeo, 2, 1, kGrid},
        {"5 with secondary 3", {5, 3, 0}, kGeo, 3, 1, kNeQuick},
        {"4 with secondary 7", {4, 7, 0}, kGeo, 7, 1, kNone},
        {"none", {7, 0, 0}, kGeo, 7, 1, kNone},
        {"model 6", {6, 0, 0}, kGeo, 7, 0, kNone},
        {"model 200", {200, 2, 0}, kGeo, 7, 0, kNone},
        {"4 with secondary 4", {4, 4, 0}, kGeo, 7, 0, kNone},
        {"4 with secondary 5", {4, 5, 0}, kGeo, 7, 0, kNone},
        {"GEO PRN 119", {2, 0, 0}, 119, 7, 0, kNone},
        {"GEO PRN 159", {2, 0, 0}, 159, 7, 0, kNone},
        {"5 with secondary 2, GEO PRN 0", {5, 2, 0}, 0, 7, 0, kNone},
        {"GEO without a grid: GPS broadcast", {2, 0, 0}, 127, 0, 1, kGps},
        {"GEO without a grid, no fallback", {2, 0, 1}, 127, 2, 0, kNoGrid},
        {"GEO PRN 158 without a grid", {4, 2, 0}, 158, 0, 1, kGps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IonoDelayResult r = prefilled();
        IonoDelay_compute(&c.selection, &eng.stores, c.prn, t, &receiver, az, el, &satellite, &r);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.modelUsed, c.modelUsed);
        // Expected in every case, the grid ones included, although prefilled sets 0.
        EXPECT_EQ(r.index1, 255);
        EXPECT_EQ(r.index2, 255);
        EXPECT_EQ(r.disturbed, c.expect == kNeQuick ? 1 : 77);  // every region flagged
        // The pierce point is set as soon as the grid model accepts the PRN, even if the delay
        // then comes from the GPS fallback: PRN 127 gives modelUsed 0 together with a pierce
        // point. PRNs 0, 119 and 159 are turned down before that.
        const bool gridPath = c.selection.model == 2 || (c.selection.model >= 4 && c.selection.model <= 5 &&
                                                         c.selection.secondary == 2);
        if (gridPath && c.expect != kNone) {
            EXPECT_EQ(r.pierceLatitude, static_cast<float>(pierceLat));
            EXPECT_EQ(r.pierceLongitude, static_cast<float>(pierceLon));
        } else {
            EXPECT_EQ(r.pierceLatitude, UNKNOWN_VALUE_F);
            EXPECT_EQ(r.pierceLongitude, UNKNOWN_VALUE_F);
        }
        double delay = 0.0, variance = 0.0;
        switch (c.expect) {
            case kGps:
                // Called directly with the same inputs, so the results must agree to the last bit
                // after the cast to float. This checks the routing, not the model itself.
                IonoDelay_klobucharGPS(&eng.gps->iono, receiver.x, receiver.y, az, el, t, &delay, &variance);
                EXPECT_EQ(r.delay, static_cast<float>(delay));
                EXPECT_EQ(r.variance, static_cast<float>(variance));
                EXPECT_EQ(r.age, 0.0F);
                break;
            case kBds:
                IonoDelay_klobucharBDS(&eng.bds->iono, receiver.x, receiver.y, az, el, t, &delay, &variance);
                EXPECT_EQ(r.delay, static_cast<float>(delay));
                EXPECT_EQ(r.variance, static_cast<float>(variance));
                EXPECT_EQ(r.age, 0.0F);
                break;
            case kGrid:
                // These numbers come from a separate computation, hence a tolerance instead of
                // equality.
                EXPECT_NEAR(r.delay, ray.delay, 1e-4);
                EXPECT_NEAR(r.variance, ray.variance, 1e-4);
                EXPECT_NEAR(r.age, ray.age, 1e-4);
                break;
            case kNeQuick: {
                float stec = 0.0F;
                std::uint8_t disturbed = 0;
                ASSERT_TRUE(IonoDelay_neQuickG(&eng.gal->iono, &receiver, &satellite, t, &stec, &disturbed));
                const double d = stec * 40.3 / kL1SquaredHz2;
                // Guards against a match between two zero delays.
                EXPECT_GT(d, 1.0);
                EXPECT_EQ(r.delay, static_cast<float>(d));
                // One fifth of the delay as standard deviation, plus 5 m, both squared: a delay of
                // 10 m gives 4 + 25 = 29.
                EXPECT_EQ(r.variance, static_cast<float>(d * d / 25.0 + 25.0));
                EXPECT_EQ(r.age, 0.0F);
                break;
            }
            case kNone:
                EXPECT_EQ(r.delay, 0.0F);
                EXPECT_EQ(r.variance, 1.0F);
                EXPECT_EQ(r.age, 0.0F);
                break;
            case kNoGrid:
                EXPECT_EQ(r.delay, 0.0F);
                // A unit variance scaled to the slant path, unlike the plain 1 of the cases
                // without a model.
                EXPECT_NEAR(r.variance, f2, 1e-6);
                EXPECT_EQ(r.age, 0.0F);
                break;
        }
    }
}

// The broadcast models without their records: the night constant with the
// variance inflated 36 times (record never received: PRN 0).
TEST_F(IonoDelayCompute, BroadcastModelsWithoutRecords) {
    const Llh receiver(0.7, 0.2, 0.0);
    const Xyz satellite;
    // The coefficients from SetUp stay in place, so the test fails if they are used in spite of
    // PRN 0.
    eng.gps->iono.PRN = 0;
    eng.bds->iono.PRN = 0;
    for (const std::uint8_t model : {0, 1}) {
        const IonoModelSelection selection{model, 0, 0};
        IonoDelayResult with = prefilled();
        IonoDelay_compute(&selection, &eng.stores, kGeo, 1000.0, &receiver, 0.5F, 0.4F, &satellite, &with);
        // A copy, so clearing its pointers leaves the engine's own stores whole for the next
        // round.
        SatNavStore withoutStores = eng.stores;
        withoutStores.gps = nullptr;
        withoutStores.bds = nullptr;
        IonoDelayResult without = prefilled();
        IonoDelay_compute(&selection, &withoutStores, kGeo, 1000.0, &receiver, 0.5F, 0.4F, &satellite,
                          &without);
        double delay = 0, variance = 0;
        if (model == 0) {
            // A null record is the reference for both situations, PRN 0 and no store at all.
            IonoDelay_klobucharGPS(nullptr, receiver.x, receiver.y, 0.5F, 0.4F, 1000.0, &delay, &variance);
        } else {
            IonoDelay_klobucharBDS(nullptr, receiver.x, receiver.y, 0.5F, 0.4F, 1000.0, &delay, &variance);
        }
        for (const IonoDelayResult& r : {with, without}) {
            EXPECT_EQ(r.valid, 1) << int(model);
            EXPECT_EQ(r.delay, static_cast<float>(delay)) << int(model);
            EXPECT_EQ(r.variance, static_cast<float>(variance)) << int(model);
        }
    }
}

TEST_F(IonoDelayCompute, NeQuickGOnThePublishedRays) {
    double ai[3];
    std::vector<nequicktest::ValidationRow> rows;
    ASSERT_TRUE(nequicktest::readValidation(ai, &rows));
    SatNavGALIono& gal = eng.gal->iono;
    // Replaces the coefficients from SetUp with those the published rays were computed for.
    gal.a_i0 = static_cast<float>(ai[0]);
    gal.a_i1 = static_cast<float>(ai[1]);
    gal.a_i2 = static_cast<float>(ai[2]);
    gal.regionFlags = 0;
    const IonoModelSelection selection{3, 0, 0};
    for (const nequicktest::ValidationRow& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.ut << " " << row.rxLon << " " << row.satLon << " " << row.satLat);
        // Brings the longitude into the range -180 to 180: 300 becomes -60.
        const double rxLon = row.rxLon > 180.0 ? row.rxLon - 360.0 : row.rxLon;
        const Llh receiver(row.rxLat * kDegreesToRadians, rxLon * kDegreesToRadians, row.rxHeight);
        const Xyz satellite = nequicktest::toEcef(row.satLat, row.satLon, row.satHeight);
        float az = 0, el = 0;
        // The angles must follow from the real geometry here, since an elevation of 0 or less
        // makes the dispatcher report a zero delay. The assertion below makes sure that no ray
        // takes that path.
        lookAngles(receiver, satellite, &az, &el);
        ASSERT_GT(el, 0.0F);
        IonoDelayResult r = prefilled();
        IonoDelay_compute(&selection, &eng.stores, kGeo, nequicktest::gpsSecondsOf(row.month, row.ut),
                          &receiver, az, el, &satellite, &r);
        // The file gives the content in units of 1e16 electrons per square metre: 100 units become
        // about 16.24 m.
        const double expected = 40.3 * row.stec * 1e16 / kL1SquaredHz2;
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(r.modelUsed, 3);
        EXPECT_EQ(r.disturbed, 0);
        EXPECT_NEAR(r.delay, expected, 1e-5);
        // Rebuilt from the delay already rounded to float, so it can differ in the last bits from
        // a variance computed in double; the comparison allows a few float steps.
        EXPECT_FLOAT_EQ(r.variance, static_cast<float>(static_cast<double>(r.delay) * r.delay / 25.0 + 25.0));
        EXPECT_EQ(r.pierceLatitude, UNKNOWN_VALUE_F);
    }
}

TEST_F(IonoDelayCompute, NeQuickGBelowTheHorizonOrFailing) {
    const IonoModelSelection selection{3, 0, 0};
    const Llh receiver(0.5, 0.2, 100.0);
    const double t = nequicktest::gpsSecondsOf(4, 12.0);
    const Xyz above = nequicktest::toEcef(30.0, 15.0, 20200000.0);
    // The satellite position stays high in the sky while the angle says otherwise, so the zero
    // delay must come from the elevation argument. The result is still valid, and the variance is
    // the formula's constant part, 0 / 25 + 25.
    for (const float el : {0.0F, -0.2F}) {
        IonoDelayResult r = prefilled();
        IonoDelay_compute(&selection, &eng.stores, kGeo, t, &receiver, 1.0F, el, &above, &r);
        EXPECT_EQ(r.valid, 1) << el;
        EXPECT_EQ(r.modelUsed, 3);
        EXPECT_EQ(r.delay, 0.0F);
        EXPECT_EQ(r.variance, 25.0F);
    }
    // A satellite beyond the Earth: the model fails; no delay is reported as valid.
    const Xyz below =
        nequicktest::toEcef(-0.5 * kRadiansToDegrees, 0.2 * kRadiansToDegrees + 180.0, 20000000.0);
    IonoDelayResult r = prefilled();
    // The elevation of 0.3 is positive on purpose: it gets past the horizon check, so the model
    // runs with the satellite on the far side of the Earth.
    IonoDelay_compute(&selection, &eng.stores, kGeo, t, &receiver, 1.0F, 0.3F, &below, &r);
    EXPECT_EQ(r.valid, 0);
    // A failed model still reports its own number, unlike an unknown one, which reports 7; valid
    // is what tells the caller not to use the delay.
    EXPECT_EQ(r.modelUsed, 3);
    EXPECT_EQ(r.delay, 0.0F);
    EXPECT_EQ(r.variance, 25.0F);
}

}  // namespace
