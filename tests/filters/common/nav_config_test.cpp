// Navigation configuration from the settings. Expected values: the setting
// defaults and scalings of the settings table, normal quantiles from Python's
// statistics.NormalDist, chi-square quantiles from an independent Python
// bisection on the regularised incomplete gamma function, and ECEF/geodetic
// pairs recorded once with PROJ 9.1 cct (Debian proj-bin):
//   echo "5.25 50.5 120.5" | cct -d 6 +proj=cart +ellps=WGS84
//   echo "5.25 50.5 120.5" | cct -d 6 +proj=cart +a=6378206.4 +rf=294.978698214
//   echo "4027893.5 307045.25 4919475.125" | cct -d 12 -I +proj=cart +ellps=WGS84
//   echo "-71.125 42.375 35.25" | cct -d 6 +proj=cart +ellps=WGS84
#include "engine/filters/common/nav_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/test_env.h"

namespace {

// Angles enter the settings as scaled degrees and leave the configuration in radians, so expected
// angles are written as degrees times this factor.
constexpr double kDeg = M_PI / 180.0;

// File-scope because the hook is a plain function with no access to the fixture. SetUp sets it
// back to 0, so a count never carries over from one test to the next.
int g_assertions = 0;
void countingHook(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_assertions;
}

using kel::test::setBit;

// Each test writes the global settings variables, calls run() and reads the resulting records. The
// records live as long as the test, so a second run() sees what the first one stored; the checks
// on change detection, kept flags and consumed requests depend on that. A test that needs a
// first-pass result must therefore read it before calling run() again.
class NavConfigTest : public ::testing::Test {
protected:
    // The order matters: the records are zeroed first, then the time system is read into refSys.
    // Without that priming the record would hold time system 0 against the default code 1, and the
    // first run() would start from a difference that no test asked for. refPosIdx starts at -2,
    // the value pmRefPos takes for the automatic position.
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countingHook);
        g_assertions = 0;
        config_ = std::make_unique<PosFilterConfig>();
        std::memset(config_.get(), 0, sizeof(PosFilterConfig));
        config_->refPosIdx = -2;
        Kel::App::Mib::NavCfg::readRefSysTime(&config_->refSys);
        area1_ = std::make_unique<NavCfgArea1>();
        std::memset(area1_.get(), 0, sizeof(NavCfgArea1));
        std::memset(&area2_, 0, sizeof area2_);
    }
    // The default test finds the leading 0 and 1 again in callerFlags[0] and callerFlags[1].
    // area1_ receives the antenna results, area2_ the datum and time system, and config_ is both
    // input and output because earlier values in it are compared with the new ones.
    void run() { Kel::App::Mib::NavCfg::storeNetworkRTKConfig(0, 1, area1_.get(), &area2_, config_.get()); }

    kel::test::ScopedUserEnv env_;
    std::unique_ptr<PosFilterConfig> config_;
    std::unique_ptr<NavCfgArea1> area1_;
    NavCfgArea2 area2_;
};

// The settings are powers of ten: -4 gives a probability of 1e-4, and reliability -3 gives a
// confidence of 1 - 1e-3 = 0.999. The false alarm is split over two tails, so alpha is the normal
// quantile at 1 - 0.00005 (3.8906), while beta is one-sided at 1 - 0.0001 (3.7190).
TEST_F(NavConfigTest, DefaultsGiveTheDocumentedRaimValues) {
    run();
    const PosFilterConfig& c = *config_;
    EXPECT_EQ(c.integrityMonitoring, 1);
    EXPECT_DOUBLE_EQ(c.probFalseAlarm, 1e-4);
    EXPECT_DOUBLE_EQ(c.probMissedDetection, 1e-4);
    EXPECT_NEAR(c.criticalAlpha, 3.8905918864, 1e-6);
    EXPECT_NEAR(c.criticalBeta, 3.7190164855, 1e-6);
    // The sum of the two critical values, 3.8906 + 3.7190, so its tolerance is the sum of theirs.
    EXPECT_NEAR(c.criticalSum, 7.6096083719, 2e-6);
    EXPECT_DOUBLE_EQ(c.omConfidence, 0.999);
    EXPECT_EQ(c.lastRlPfa, -4);
    EXPECT_EQ(c.lastRlPmd, -4);
    EXPECT_EQ(c.lastRlReliability, -3);
    // chi-square quantile (0.999, k) / k
    const struct {
        int k;
        double value;
    } table[] = {{1, 10.82756617}, {2, 6.90775528},   {3, 5.42207873},   {4, 4.61670674},  {5, 4.10300113},
                 {10, 2.95882984}, {100, 1.49449253}, {500, 1.20689201}, {872, 1.15455362}};
    // Entry k - 1 holds the value for k degrees of freedom. For k = 2 the quantile is -2 ln(0.001)
    // = 13.8155, and divided by 2 this gives 6.9078. The tolerance is relative because the values
    // fall from about 10.8 to 1.15 along the table.
    for (const auto& t : table) EXPECT_NEAR(c.omTable[t.k - 1], t.value, 1e-5 * t.value) << "k " << t.k;

    // A missed-detection probability of 0.5 puts beta at the middle of the normal distribution,
    // which is 0. The fixed sum is therefore alpha alone, 3.8906, and its square is 15.1367.
    EXPECT_EQ(c.fixedBeta, 0.5);
    EXPECT_EQ(c.fixedAlpha, 1e-4);
    EXPECT_NEAR(c.fixedCriticalBeta, 0.0, 1e-12);
    EXPECT_NEAR(c.fixedCriticalAlpha, 3.8905918864, 1e-6);
    EXPECT_NEAR(c.fixedCriticalSum, 3.8905918864, 1e-6);
    EXPECT_NEAR(c.fixedCriticalSumSquared, 15.1367052266, 1e-5);
}

TEST_F(NavConfigTest, DefaultsGiveTheDocumentedNavigationValues) {
    run();
    const PosFilterConfig& c = *config_;
    // Troposphere: MOPS zenith and mapping; 15 degC, 1013.25 hPa, 50 %.
    EXPECT_EQ(c.zenithModel, 1);
    EXPECT_EQ(c.mappingModel, 1);
    EXPECT_FLOAT_EQ(c.temperatureK, 288.15f);
    EXPECT_FLOAT_EQ(c.pressureHPa, 1013.25f);
    EXPECT_FLOAT_EQ(c.relativeHumidity, 0.5f);
    // Cut-off: mask 0, raised to 5 degrees for the MOPS mapping.
    EXPECT_FLOAT_EQ(c.elevationMask, 0.0f);
    EXPECT_FLOAT_EQ(c.tropoCutoff, static_cast<float>(5 * kDeg));
    EXPECT_EQ(c.healthMaskOn, 1);
    // Datum: target Default with the network datum "NETWORK" = no transformation.
    EXPECT_EQ(c.refSys.targetDatum, 256);
    EXPECT_EQ(area2_.refSysDatum, 256);
    EXPECT_EQ(area2_.reserved, 0);
    EXPECT_EQ(area2_.timeSystem, 1);
    EXPECT_EQ(c.refSys.timeSystem, 1);
    EXPECT_EQ(c.refSys.timeFrame, 0);
    // Maximum ages (s): DGPS 400, RTK 20, PPP 360, ionosphere 600, cap 3600.
    EXPECT_FLOAT_EQ(c.maxCorrAge[0], 400.0f);
    EXPECT_FLOAT_EQ(c.maxCorrAge[1], 20.0f);
    EXPECT_FLOAT_EQ(c.maxCorrAge[2], 360.0f);
    EXPECT_FLOAT_EQ(c.maxCorrAge[3], 600.0f);
    // Dynamics Moderate, Automotive.
    EXPECT_EQ(c.dynamicsLevel, 2);
    EXPECT_EQ(c.motionCode, 4);
    EXPECT_EQ(c.unconstrainedMotion, 0);
    // Rover with every mode, multi-antenna attitude fixed only.
    EXPECT_EQ(c.standAlone, 1);
    EXPECT_EQ(c.sbas, 1);
    EXPECT_EQ(c.dgps, 1);
    EXPECT_EQ(c.fixedBaseDifferential, 1);
    EXPECT_EQ(c.movingBaseDifferential, 0);
    EXPECT_EQ(c.ppp, 1);
    EXPECT_EQ(c.rtk, 1);
    EXPECT_EQ(c.multiAntennaAttitude[0], 1);
    EXPECT_EQ(c.multiAntennaAttitude[1], 1);
    EXPECT_EQ(c.modeFlags, kModePpp | kModeAttitudeFixedOnly);
    EXPECT_EQ(c.staticPosition, 0);
    // This is the rover pattern with a fixed base. Other tests show how it shifts: a moving base
    // turns entry 1 on and entries 0 and 5 off, and a static position turns entry 2 on and entry 9
    // off.
    const std::uint8_t enabled[15] = {1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(c.solTypeEnabled[i], enabled[i]) << "SOLTYPE " << i;
    // SBAS automatic, mixed systems (precision approach bit too), DO-229 version 3.
    EXPECT_EQ(c.sbasProviderCfg, -2);
    EXPECT_EQ(c.sbasFlags, 0x03);
    EXPECT_EQ(c.do229Version, 3);
    EXPECT_EQ(c.networkRtkType, 0);
    EXPECT_FLOAT_EQ(c.fixRatio[0], 4.4f);
    EXPECT_FLOAT_EQ(c.fixSearchVolume[1], 0.2f);
    EXPECT_EQ(c.singleFrequency, 0);
    // Both signal masks must equal the six bytes of the nuPVT setting bit for bit.
    EXPECT_EQ(std::memcmp(c.signalMask, nuPVT, 6), 0);
    EXPECT_EQ(std::memcmp(c.signalMaskFilter, nuPVT, 6), 0);
    EXPECT_EQ(c.dgpsBaseSelection, -2);
    EXPECT_EQ(c.dgpsMaxBases, 5);
    EXPECT_FLOAT_EQ(c.dgpsMaxBaseline, 2500000.0f);
    EXPECT_EQ(c.sensorMode, -1);
    EXPECT_EQ(c.callerFlags[0], 0);
    EXPECT_EQ(c.callerFlags[1], 1);
    EXPECT_EQ(c.rtcm2StandardPrc, 1);
    EXPECT_EQ(c.rtcm2GloTodTb, 0);
    EXPECT_EQ(c.pppCorrSource, 1);
    EXPECT_EQ(c.pppFastReConvergence, 0);  // forced off for ULTRA
    EXPECT_EQ(c.pppBaseFix, 0);            // off for correction type 1
    EXPECT_EQ(c.fixedValue15, 15);
    EXPECT_EQ(c.fixedValue500, 500);
    EXPECT_EQ(c.unoffered.one, 1);
    EXPECT_FLOAT_EQ(c.rtkNormLimit[0], 0.2f);
    EXPECT_FLOAT_EQ(c.rtkAdopScale[1], 4.4f);
    // The first pass over default settings must not ask for a reset, which also relies on the
    // starting values given in SetUp.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(c.resetRequest[i], 0);
    EXPECT_EQ(c.timeSystemResetRequest, 0);
    // PPP seed: both enables, no sources, manual datum offset of 0.
    EXPECT_EQ(c.pppSeed.enabled[0], 1);
    EXPECT_EQ(c.pppSeed.seedFromDgps, 0);
    EXPECT_EQ(c.pppSeed.valid, 0);
    EXPECT_EQ(c.pppSeed.datumOffsetMode, 1);
    // Antennas: nothing found, flag consumed.
    EXPECT_STREQ(area1_->antenna[0].name, "UNKNOWN");
    EXPECT_STREQ(area1_->antenna[1].name, "UNKNOWN");
    EXPECT_EQ(area1_->antenna[0].found, 0);
    EXPECT_EQ(mibAntennaChanged, 0);
    EXPECT_EQ(c.antennaModelClass, 0);
    EXPECT_EQ(g_assertions, 0);
}

// The bit number in the setting is also the index in satEnabled. The ranges have gaps: 1 to 32 is
// followed by unused entries 33 to 37, R01 starts at 38 (so R24 is 38 + 23 = 61), and E01 starts
// at 71 (so E36 is 71 + 35 = 106).
TEST_F(NavConfigTest, SatelliteListFollowsTheSatelliteBits) {
    setBit(suSatellite, 5, false);
    run();
    const std::uint8_t* s = config_->satEnabled;
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(s[32], 1);
    for (int n = 33; n <= 37; ++n) EXPECT_EQ(s[n], 0) << n;
    EXPECT_EQ(s[38], 1);   // R01
    EXPECT_EQ(s[61], 1);   // R24
    EXPECT_EQ(s[62], 0);   // R25 off by default
    EXPECT_EQ(s[71], 1);   // E01
    EXPECT_EQ(s[106], 1);  // E36
    EXPECT_EQ(s[120], 0);  // SBAS off by default
    EXPECT_EQ(s[161], 1);
    EXPECT_EQ(s[197], 1);
    EXPECT_EQ(s[198], 0);
    EXPECT_EQ(s[211], 0);
    // A set bit outside the numbering ranges does not enable anything.
    setBit(suSatellite, 35, true);
    run();
    EXPECT_EQ(config_->satEnabled[35], 0);
}

// pmRefPos 2 selects the second geodetic row, index 1. Latitude and longitude are in units of 1e-9
// degree and altitude in 1e-4 m, so 50500000000 is 50.5 degrees and 1205000 is 120.5 m.
TEST_F(NavConfigTest, StaticGeodeticPositionsAndTheirDatums) {
    pmMode = 1;
    pmRefPos = 2;  // Geodetic2
    spgLatitude[1] = 50500000000;
    spgLongitude[1] = 5250000000;
    spgAltitude[1] = 1205000;
    const struct {
        std::int32_t setting;
        std::uint16_t code;
    } datums[] = {{35, 35}, {30, 30}, {256, 255}, {1, 0}, {251, 250}, {252, 251}};
    for (const auto& d : datums) {
        spgDatum[1] = d.setting;
        run();
        EXPECT_EQ(config_->staticDatum, d.code) << d.setting;
    }
    // The loop above ends on a user datum, so the datum is set back to 35 before the coordinates
    // are compared with the WGS84 values.
    spgDatum[1] = 35;
    run();
    const PosFilterConfig& c = *config_;
    EXPECT_EQ(c.staticPosition, 1);
    EXPECT_EQ(c.staticPosState, 0);
    EXPECT_EQ(c.refPosIdx, 2);
    EXPECT_EQ(c.refSys.targetDatum, 256);  // static position from the settings
    EXPECT_DOUBLE_EQ(c.staticLlh[0], 50.5 * kDeg);
    EXPECT_DOUBLE_EQ(c.staticLlh[1], 5.25 * kDeg);
    EXPECT_DOUBLE_EQ(c.staticLlh[2], 120.5);
    EXPECT_NEAR(c.staticXyz[0], 4048126.517453, 1e-4);
    EXPECT_NEAR(c.staticXyz[1], 371970.572392, 1e-4);
    EXPECT_NEAR(c.staticXyz[2], 4898445.542741, 1e-4);
    EXPECT_EQ(c.solTypeEnabled[2], 1);
    EXPECT_EQ(c.solTypeEnabled[9], 0);
}

TEST_F(NavConfigTest, StaticPositionOnTheUserEllipsoid) {
    // Clarke 1866 in the User2 row (the row loaded for every target but User1).
    ueA[1] = 6378206400;
    ueInvf[1] = 294978698214;
    pmMode = 1;
    pmRefPos = 1;
    spgLatitude[0] = 50500000000;
    spgLongitude[0] = 5250000000;
    spgAltitude[0] = 1205000;
    spgDatum[0] = 252;  // User2 -> code 251
    run();
    const PosFilterConfig& c = *config_;
    EXPECT_EQ(c.staticDatum, 251);
    // The same latitude, longitude and height on WGS84 give X = 4048126.517, about 134 m less, so
    // this check fails if the conversion ignores the user ellipsoid.
    EXPECT_NEAR(c.staticXyz[0], 4048260.439592, 1e-4);
    EXPECT_NEAR(c.staticXyz[1], 371982.878108, 1e-4);
    EXPECT_NEAR(c.staticXyz[2], 4898241.291454, 1e-4);
    EXPECT_DOUBLE_EQ(c.refSys.ellipsoid.a, 6378206.4);
    EXPECT_DOUBLE_EQ(c.refSys.ellipsoid.inverseFlattening, 294.978698214);
}

// Covers the reverse conversion, from Cartesian settings in 1e-4 m to latitude, longitude and
// height: 40278935000 is 4027893.5 m. The reset request comes from comparing the new position and
// datum with those left in config_ by the previous run, so the zeroed record makes the first run
// count as a change.
TEST_F(NavConfigTest, StaticCartesianPositionAndChangeDetection) {
    pmMode = 1;
    pmRefPos = 8;  // Cartesian3
    spcX[2] = 40278935000;
    spcY[2] = 3070452500;
    spcZ[2] = 49194751250;
    spcDatum[2] = 30;
    run();
    const PosFilterConfig& c = *config_;
    EXPECT_EQ(c.staticDatum, 30);
    // 1e-10 rad is below 1 mm on the ground, which matches the accuracy asked of the height to
    // within a factor of ten.
    EXPECT_NEAR(c.staticLlh[0], 50.797820078301 * kDeg, 1e-10);
    EXPECT_NEAR(c.staticLlh[1], 4.359211322946 * kDeg, 1e-10);
    EXPECT_NEAR(c.staticLlh[2], 149.497283716686, 1e-4);
    EXPECT_EQ(c.resetRequest[2], 1);  // the position changed
    run();
    EXPECT_EQ(config_->resetRequest[2], 0);  // the same position again
    spcDatum[2] = 31;
    run();
    EXPECT_EQ(config_->resetRequest[2], 1);  // only the datum changed
}

// With the automatic position the first run sets state 1 and keeps stand-alone positioning on,
// since a solution is needed to take the position from. Once the state is 2, the static position
// is on and stand-alone is off.
TEST_F(NavConfigTest, StaticAutoPositionStates) {
    pmMode = 1;
    pmRefPos = -2;
    run();
    EXPECT_EQ(config_->staticPosState, 1);
    EXPECT_EQ(config_->standAlone, 1);
    EXPECT_EQ(config_->staticPosition, 0);
    config_->staticPosState = 2;  // the filters took the first solution
    // A marker value that no conversion would give. Finding it unchanged after run() shows that a
    // position taken by the filters is not overwritten from the settings, and no reset is
    // requested for it.
    config_->staticXyz[0] = 1.0;
    run();
    EXPECT_EQ(config_->staticPosition, 1);
    EXPECT_EQ(config_->standAlone, 0);
    EXPECT_EQ(config_->staticXyz[0], 1.0);
    EXPECT_EQ(config_->resetRequest[2], 0);
    EXPECT_EQ(config_->refSys.targetDatum, 256);  // Default target, not the static rule
}

TEST_F(NavConfigTest, RoverModesWithAndWithoutMovingBase) {
    std::memset(pmRoverMode, 0, 1);
    setBit(pmRoverMode, 2, true);  // DGPS
    setBit(pmRoverMode, 4, true);  // RTKFloat
    // Turns the attitude source off before the first run. Attitude flags stay in modeFlags once
    // set, so the exact comparisons below hold only because no earlier run in this test had an
    // attitude source.
    gaSource = -1;
    run();
    EXPECT_EQ(config_->dgps, 1);
    EXPECT_EQ(config_->fixedBaseDifferential, 1);
    EXPECT_EQ(config_->rtk, 1);
    EXPECT_EQ(config_->modeFlags, kModeRtkFloatOnly);
    EXPECT_EQ(config_->multiAntennaAttitude[0], 0);
    // The same rover mode bits now lead to differential positioning against a moving base, which
    // replaces plain DGPS and the fixed-base differential mode.
    dcuMovingBase = 1;
    run();
    EXPECT_EQ(config_->dgps, 0);
    EXPECT_EQ(config_->fixedBaseDifferential, 0);
    EXPECT_EQ(config_->movingBaseDifferential, 1);
    EXPECT_EQ(config_->modeFlags, kModeRtkFloatOnly | kModeMovingBase);
    EXPECT_EQ(config_->solTypeEnabled[1], 1);
    EXPECT_EQ(config_->solTypeEnabled[0], 0);
    EXPECT_EQ(config_->solTypeEnabled[5], 0);
    // Attitude float only; the bits stay when the source changes away.
    gaSource = 2;
    std::memset(gaMultiAntennaMode, 0, 1);
    setBit(gaMultiAntennaMode, 0, true);
    run();
    EXPECT_TRUE(config_->modeFlags & kModeAttitudeFloatOnly);
    gaSource = -1;
    run();
    EXPECT_TRUE(config_->modeFlags & kModeAttitudeFloatOnly);
}

// Settings 30, 33 and 35 pass through unchanged, while 1, 251 and 252 drop by one. Setting 250
// becomes 256, the same code as the Default target, so it must not follow the minus-one rule. The
// code has to appear in both config_ and area2_.
TEST_F(NavConfigTest, TargetDatumMapping) {
    const struct {
        std::int32_t setting;
        std::uint16_t code;
    } cases[] = {{1, 0}, {30, 30}, {33, 33}, {35, 35}, {250, 256}, {251, 250}, {252, 251}};
    for (const auto& t : cases) {
        gdTargetDatum = t.setting;
        run();
        EXPECT_EQ(config_->refSys.targetDatum, t.code) << t.setting;
        EXPECT_EQ(area2_.refSysDatum, t.code);
    }
}

// Translations are stored in 1e-5 m, rotations in 1e-4 mas, the scale in 1e-5 ppb and the
// reference year in hundredths. Rotations and their rates also change sign: 50000 is 5 mas and
// becomes -0.005 arc seconds. The scale ends up in ppm, so 12.34567 ppb becomes 0.01234567.
TEST_F(NavConfigTest, UserDatumRowAndEllipsoidScaling) {
    udTx[0] = 123456;    // 1234.56 mm
    udRx[0] = 50000;     // 5 mas
    udD[0] = 1234567;    // 12.34567 ppb
    udvRxVel[0] = 2000;  // 0.2 mas/yr
    udvRefYear[0] = 201050;
    udTx[1] = -700;       // -7 mm
    gdTargetDatum = 251;  // User1: row 1
    run();
    const UserDatumParams& u = config_->refSys.userDatum;
    EXPECT_FLOAT_EQ(u.tx, 1.23456f);
    EXPECT_FLOAT_EQ(u.rx, -0.005f);
    EXPECT_FLOAT_EQ(u.scale, 0.01234567f);
    EXPECT_FLOAT_EQ(u.rxRate, -0.0002f);
    EXPECT_FLOAT_EQ(u.epoch, 2010.5f);
    gdTargetDatum = 30;  // every other target: row 2
    run();
    EXPECT_FLOAT_EQ(config_->refSys.userDatum.tx, -0.007f);
    // WGS84 in the rows by default (NIMA TR8350.2 table 3.3).
    const GT_Ellipsoid& e = config_->refSys.ellipsoid;
    EXPECT_DOUBLE_EQ(e.a, 6378137.0);
    EXPECT_NEAR(e.b, 6356752.3142, 1e-4);
    EXPECT_NEAR(e.e2, 6.69437999014e-3, 1e-14);
    EXPECT_NEAR(e.ep2, 6.739496742276e-3, 1e-14);
    EXPECT_NEAR(e.oneMinusE2, 1.0 - 6.69437999014e-3, 1e-14);
}

// The loop calls readRefSysTime on a fresh record, so it checks the mapping without any stored
// state. The part after it goes through run(), where the new code is compared with the one primed
// in SetUp: going from 1 to 2 raises the reset request.
TEST_F(NavConfigTest, TimeSystems) {
    const struct {
        std::int32_t setting;
        std::int32_t code;
        std::uint8_t frame;
    } cases[] = {{1, 0, 1}, {2, 1, 0}, {4, 2, 4}};
    for (const auto& t : cases) {
        tsSystem = t.setting;
        RefSysRecord r{};
        Kel::App::Mib::NavCfg::readRefSysTime(&r);
        EXPECT_EQ(r.timeSystem, t.code);
        EXPECT_EQ(r.timeFrame, t.frame);
        EXPECT_EQ(r.keepTimeSystem, 0);
    }
    tsSystem = 4;
    run();
    EXPECT_EQ(config_->timeSystemResetRequest, 1);
    EXPECT_EQ(area2_.timeSystem, 2);
    // The test clears the request by hand, so a 0 after the next run shows that an unchanged time
    // system does not raise it again.
    config_->timeSystemResetRequest = 0;
    run();
    EXPECT_EQ(config_->timeSystemResetRequest, 0);
    EXPECT_EQ(g_assertions, 0);
}

// Motion settings are not consecutive and map to small codes, for example 21 to 3 and 51 to 10.
// The unconstrained flag is tied to particular motions, not to a range: 31 and 33 leave it at 0,
// while 21 and 35 set it.
TEST_F(NavConfigTest, DynamicsCodes) {
    const struct {
        std::int32_t setting;
        std::uint8_t code;
        std::uint8_t bit;
    } motions[] = {{1, 1, 0},  {11, 2, 0}, {21, 3, 1}, {31, 4, 0},
                   {33, 5, 0}, {35, 6, 1}, {45, 8, 1}, {51, 10, 1}};
    for (const auto& m : motions) {
        rdMotion = m.setting;
        run();
        EXPECT_EQ(config_->motionCode, m.code) << m.setting;
        EXPECT_EQ(config_->unconstrainedMotion, m.bit) << m.setting;
    }
    // Level -1 maps to 0, whereas 3 is copied as it is.
    rdLevel = -1;
    run();
    EXPECT_EQ(config_->dynamicsLevel, 0);
    rdLevel = 3;
    run();
    EXPECT_EQ(config_->dynamicsLevel, 3);
}

// The cut-off is the larger of the mask and a minimum set by the mapping model: mask 2 with Niell
// gives 3, mask 10 gives 10. Switching the zenith model off also overrides the mapping code, and
// mask 2 then stays 2. The elevation mask itself is never raised, so -5 is kept beside a cut-off
// of 5.
TEST_F(NavConfigTest, ElevationMaskAndTroposphereCutoff) {
    const struct {
        std::int32_t zenith, mapping, mask;
        std::uint8_t zenithCode, mappingCode;
        double cutoffDeg;
    } cases[] = {
        {2, 2, 2, 1, 1, 5},   // MOPS mapping: at least 5 degrees
        {-1, 2, 2, 3, 2, 2},  // zenith model off: the mask
        {1, 1, 2, 0, 0, 3},   // Niell mapping: at least 3 degrees
        {1, 1, 10, 0, 0, 10}, {1, 2, -5, 0, 1, 5},
    };
    for (const auto& t : cases) {
        tmZenithModel = t.zenith;
        tmMappingModel = t.mapping;
        emMask[0] = t.mask;
        run();
        EXPECT_EQ(config_->zenithModel, t.zenithCode);
        EXPECT_EQ(config_->mappingModel, t.mappingCode);
        EXPECT_FLOAT_EQ(config_->elevationMask, static_cast<float>(t.mask * kDeg));
        EXPECT_FLOAT_EQ(config_->tropoCutoff, static_cast<float>(t.cutoffDeg * kDeg));
    }
}

// Ages are stored in tenths of a second and each is limited by dcuMaxAge. An RTK age of 20 is 2 s
// and passes under the 3600 s cap; with the cap at 10, which is 1 s, the four ages all come down
// to 1 s.
TEST_F(NavConfigTest, MaximumAgesAreCapped) {
    dcaRTKCorr = 20;
    dcuMaxAge = 36000;
    run();
    EXPECT_FLOAT_EQ(config_->maxCorrAge[1], 2.0f);
    dcuMaxAge = 10;
    run();
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(config_->maxCorrAge[i], 1.0f);
}

// Angle offsets are in thousandths of a degree. A negative heading is wrapped to a full turn, so
// -90 degrees becomes 270, or 1.5 pi. Antenna offsets are in 1e-4 m, and equal X and Z components
// of 1 m give a first angle of -45 degrees with no heading.
TEST_F(NavConfigTest, AttitudeOffsetsAndBaselines) {
    toHeading = -90000;
    toPitch = 45000;
    alMode[0] = 1;  // Aux1 manual: (1, 0, 1) m
    alDeltaX[0] = 10000;
    alDeltaZ[0] = 10000;
    run();
    EXPECT_DOUBLE_EQ(config_->attitudeOffset[0], 1.5 * M_PI);
    EXPECT_DOUBLE_EQ(config_->attitudeOffset[1], M_PI / 4);
    EXPECT_EQ(config_->attitudeOffset[2], 0.0);
    EXPECT_EQ(config_->attitudeMultiAntenna, 1);
    EXPECT_DOUBLE_EQ(config_->baselineMultiAntenna.angles[0], -M_PI / 4);
    EXPECT_DOUBLE_EQ(config_->baselineMultiAntenna.angles[2], 0.0);
    EXPECT_EQ(config_->baselineMovingBase.angles[2], 0.0);

    // The moving-base vector is reversed before its angles are taken; without that the heading
    // would point the opposite way, at -pi/2. Changing the source also returns the multi-antenna
    // angles to 0, so values from the previous source do not linger.
    gaSource = 1;  // moving base: Base row (0, 1, 0) m, negated
    alMode[1] = 1;
    alDeltaY[1] = 10000;
    run();
    EXPECT_EQ(config_->attitudeMultiAntenna, 0);
    EXPECT_EQ(config_->attitudeMovingBase, 1);
    EXPECT_DOUBLE_EQ(config_->baselineMovingBase.angles[2], M_PI / 2);
    EXPECT_EQ(config_->baselineMultiAntenna.angles[0], 0.0);
    // Leaving manual mode must drop the manual baseline even though alDeltaY still holds 1 m.
    alMode[1] = -2;
    run();
    EXPECT_EQ(config_->baselineMovingBase.angles[2], 0.0);
}

// Each reset level expands to a set of the 14 requests, and the sets overlap: entry 9 belongs to
// bits 0 and 1, entry 13 to bits 2 and 3.
TEST_F(NavConfigTest, ResetRequestsAreConsumed) {
    const struct {
        int bit;
        std::uint8_t entries[14];
    } cases[] = {
        {0, {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0}},
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& t : cases) {
        std::memset(rnfLevel, 0, 1);
        setBit(rnfLevel, t.bit, true);
        mibResetNavFilterPending = 1;
        run();
        for (int i = 0; i < 14; ++i) EXPECT_EQ(config_->resetRequest[i], t.entries[i]) << t.bit << " " << i;
        EXPECT_EQ(mibResetNavFilterPending, 0);
        // The level bit is still set here, but the pending flag is gone. The requests must
        // therefore last for one pass and depend on the flag, not on the level alone.
        run();
        for (int i = 0; i < 14; ++i) EXPECT_EQ(config_->resetRequest[i], 0);
    }
}

// Here datum 256 becomes 0, unlike a static position, where the same setting gives 255. The seed
// altitude is in 1e-4 m (352500 is 35.25 m), while the datum offsets are in millimetres (1500 is
// 1.5 m).
TEST_F(NavConfigTest, PppSeedAndDatumOffset) {
    setBit(pasMode, 1, true);  // RTKFixed
    pssLatitude = 42375000000;
    pssLongitude = -71125000000;
    pssAltitude = 352500;
    pssDatum = 256;  // Other: taken as WGS84
    mibPppSeedPending = 1;
    pdoMode = -2;
    run();
    const PppSeedRecord& s = config_->pppSeed;
    EXPECT_EQ(s.seedFromDgps, 0);
    EXPECT_EQ(s.seedFromRtkFixed, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.datum, 0);
    EXPECT_DOUBLE_EQ(s.latitude, 42.375 * kDeg);
    EXPECT_NEAR(s.position[0], 1526634.948328, 1e-4);
    EXPECT_NEAR(s.position[1], -4465292.591430, 1e-4);
    EXPECT_NEAR(s.position[2], 4276491.002872, 1e-4);
    EXPECT_EQ(mibPppSeedPending, 0);
    EXPECT_EQ(s.datumOffsetMode, 0);
    pdoMode = 1;
    pdoDX = 1500;
    pdoDZ = -250;
    run();
    EXPECT_EQ(config_->pppSeed.datumOffsetMode, 1);
    EXPECT_DOUBLE_EQ(config_->pppSeed.offsetX, 1.5);
    EXPECT_DOUBLE_EQ(config_->pppSeed.offsetZ, -0.25);
}

// The number of signals does not decide the flag: bits 0 and 17 together, or 2, 3 and 20, still
// count as single frequency, while 0 with 4 or 17 with 19 do not. A -1 marks an unused slot in the
// table.
TEST_F(NavConfigTest, SingleFrequencyFlag) {
    const struct {
        int bits[3];
        std::uint8_t single;
    } cases[] = {{{0, -1, -1}, 1}, {{0, 4, -1}, 0}, {{0, 17, -1}, 1}, {{17, 19, -1}, 0}, {{2, 3, 20}, 1}};
    for (const auto& t : cases) {
        std::memset(nuPVT, 0, 6);
        for (int b : t.bits)
            if (b >= 0) setBit(nuPVT, b, true);
        run();
        EXPECT_EQ(config_->singleFrequency, t.single);
    }
}

TEST_F(NavConfigTest, RaimValuesAreRecomputedOnlyForChangedSettings) {
    run();
    // The zeros are markers: a value that is recomputed loses its zero, and a value that is kept
    // shows it. Only the missed-detection setting changes, so beta alone is renewed, to the
    // quantile at 0.99.
    config_->omTable[0] = 0.0;
    config_->criticalAlpha = 0.0;
    rlPmd = -2;
    run();
    EXPECT_EQ(config_->omTable[0], 0.0);     // reliability unchanged: table kept
    EXPECT_EQ(config_->criticalAlpha, 0.0);  // alpha unchanged: kept
    EXPECT_NEAR(config_->criticalBeta, 2.3263478740, 1e-6);
    EXPECT_EQ(config_->criticalSum, 0.0);  // one critical value is 0
    // Now the other two settings change, so alpha and the table are renewed. Index 49 is the entry
    // for 50 degrees of freedom. The values are computed even though the same run switches
    // integrity monitoring off.
    rlPfa = -6;
    rlReliability = -6;
    rlMode = -1;
    run();
    EXPECT_NEAR(config_->criticalAlpha, 4.8916384757, 1e-6);
    EXPECT_NEAR(config_->omTable[49], 2.25216185, 1e-5 * 2.25216185);
    EXPECT_EQ(config_->integrityMonitoring, 0);
}

TEST_F(NavConfigTest, ScalarSettingsAndTheirCodes) {
    // SBAS navigation mode -> flags (bit 0 precision approach = not EnRoute, bit 1 mixed systems).
    const struct {
        std::int32_t navMode;
        std::uint8_t flags;
    } sbas[] = {{1, 0x00}, {2, 0x01}, {3, 0x03}};
    for (const auto& t : sbas) {
        sbcNavMode = t.navMode;
        run();
        EXPECT_EQ(config_->sbasFlags, t.flags) << t.navMode;
    }
    // These settings feed separate fields, so one run covers them together. The codes need care:
    // network type 2 and GLONASS time 2 both become 1, but correction type 2 becomes 0 because the
    // field flags the standard type.
    sbcSatellite = 124;
    sbcDO229Version = 3;
    nrcNetworkType = 2;   // VRS
    r2cPRCType = 2;       // GroupDelay
    r2cGLOToD = 2;        // Tb
    aoDeltaE[0] = 12345;  // 1.2345 m
    aoDeltaN[1] = 7;      // 0.0007 m
    aoDeltaU[1] = -5000;  // -0.5 m
    frRatio[1] = 250;
    frSearchVolume[0] = 1500;
    dcuBaseSelection = 1;
    dcuBaseID = 77;
    dcuMaxBase = 3;
    dcuMaxBaseline = 1000;
    pmVIREO = 2;
    lpcSource = 2;  // APEX: the fast re-convergence option (1 at start) is copied
    run();
    const PosFilterConfig& c = *config_;
    EXPECT_EQ(c.sbasProviderCfg, 124);
    EXPECT_EQ(c.do229Version, 3);
    EXPECT_EQ(c.networkRtkType, 1);
    EXPECT_EQ(c.rtcm2StandardPrc, 0);
    EXPECT_EQ(c.rtcm2GloTodTb, 1);
    EXPECT_DOUBLE_EQ(c.antennaOffset[0][0], 1.2345);
    EXPECT_DOUBLE_EQ(c.antennaOffset[1][1], 0.0007);
    EXPECT_DOUBLE_EQ(c.antennaOffset[1][2], -0.5);
    EXPECT_FLOAT_EQ(c.fixRatio[1], 2.5f);
    EXPECT_FLOAT_EQ(c.fixSearchVolume[0], 1.5f);
    EXPECT_EQ(c.dgpsBaseSelection, 1);
    EXPECT_EQ(c.dgpsBaseId, 77);
    EXPECT_EQ(c.dgpsMaxBases, 3);
    EXPECT_FLOAT_EQ(c.dgpsMaxBaseline, 1000.0f);
    EXPECT_EQ(c.sensorMode, 2);
    EXPECT_EQ(c.pppCorrSource, 2);
    EXPECT_EQ(c.pppFastReConvergence, 1);
    EXPECT_EQ(c.pppBaseFix, 1);  // on for every other correction type
}

// Calls the mapping directly, without run(). Settings 30 to 35 keep their number and 1, 251, 252
// and 256 drop by one, the same codes the static position test reads from staticDatum.
TEST_F(NavConfigTest, MapDatumOfStaticPositions) {
    const struct {
        std::int32_t setting;
        std::uint16_t code;
    } cases[] = {{1, 0},   {30, 30}, {31, 31},   {32, 32},   {33, 33},
                 {34, 34}, {35, 35}, {251, 250}, {252, 251}, {256, 255}};
    for (const auto& t : cases) EXPECT_EQ(NavCfg_mapDatum(t.setting), t.code) << t.setting;
}

}  // namespace
