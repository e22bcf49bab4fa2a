// PPP rover: the clock continuity of the precise corrections, the carrier
// wraps, the broadcast-IODE continuity, the variances and the normal
// equations, on crafted epochs. Expected values follow from the formulas of
// the DO-229 mapping and of the clock folding by hand (noted per case).
#include "engine/filters/zd/ppp_rover.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/corrections/rtcmv_records.h"
#include "engine/filters/common/geometry_preproc.h"
#include "engine/filters/common/sol_type.h"
#include "engine/models/orbit_module.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/trace.h"
#include "engine/settings/expert_options.h"
#include "tests/filters/zd/ppp_epoch_fixture.h"

namespace {

int g_asserts = 0;
void countAsserts(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_asserts;
}

constexpr double kLambda1 = kel::test::kPppEpochLambda1;
constexpr double kLambda2 = kel::test::kPppEpochLambda2;
constexpr double kTime = kel::test::kPppEpochTime;
constexpr double kRange = kel::test::kPppEpochRange;

TEST(PppRoverFormulas, RoverEdgeCases) {
    // Mapping at the zenith: 1.001 / sqrt(1 + 0.002001) and 1.001^2 = 1.002001.
    EXPECT_NEAR(PPPRover_mapping(1.0), 1.0, 5e-5);
    // At 30 degrees: 1.001 / sqrt(0.25 + 0.002001) (python3: 1.994022...).
    EXPECT_NEAR(PPPRover_mapping(0.5), 1.001 / std::sqrt(0.252001), 1e-15);

    struct Fold {
        double x, v;
        std::int32_t kind;
        double offset;  // by hand: y = floor(x/P) P + v, moved toward x
    };
    const Fold folds[] = {
        {65.5, 0.1, 3, 0.135},             // crosses the wrap upwards: y = 65.635
        {0.05, 65.5, 3, -0.085},           // and downwards: y = -0.035
        {1000.3, 17.0, 3, -0.275},         // floor(1000.3 / 65.535) = 15: 983.025 + 17 = 1000.025
        {-10.0, 60.0, 3, 4.465},           // floor = -1: -65.535 + 60 = -5.535
        {262.0, 0.5, 4, 0.643},            // kind 4 period 262.143
        {100.0, 100.0 + 131.0, 4, 131.0},  // just inside half a period
    };
    for (const Fold& f : folds) {
        const double o = PPPRover_foldedClockOffset(f.x, f.v, f.kind);
        EXPECT_NEAR(o, f.offset, 1e-9) << f.x << " " << f.v;
    }
    // Whatever the values, the continuous clock stays within half a period
    // of the broadcast clock.
    for (double x = -200.0; x < 200.0; x += 3.7)
        for (double v = 0.0; v < 65.535; v += 1.3) {
            EXPECT_LE(std::fabs(PPPRover_foldedClockOffset(x, v, 3)), 32.7675 + 1e-9);
            EXPECT_LE(std::fabs(PPPRover_foldedClockOffset(x, v * 4.0, 4)), 131.0715 + 1e-9);
        }

    struct Wrap {
        std::int32_t kind;
        double residual, expected, offset;
    };
    const Wrap wraps[] = {
        {3, 65.0, 65.0 - 65.535, 65.535},
        {3, -65.0, -65.0 + 65.535, -65.535},
        {3, 62.9, 62.9, 0.0},
        {3, 67.1, 67.1, 0.0},
        {4, 262.0, 262.0 - 262.143, 262.143},
        {4, 65.0, 65.0, 0.0},
        {2, 65.0, 65.0, 0.0},
    };
    for (const Wrap& w : wraps) {
        double r = w.residual, offset = 0.0;
        EXPECT_EQ(PPPRover_unwrapPhaseResidual(w.kind, &r, &offset), w.offset != 0.0) << w.residual;
        EXPECT_NEAR(r, w.expected, 1e-12) << w.residual;
        EXPECT_EQ(offset, w.offset) << w.residual;
    }
}

// Code variance 1 m^2, carrier 0 at the zenith, interval 1 s.
double gpsCodeVariance(double time, bool groupDelay, bool biasTable, bool preciseMode) {
    PppVarianceTerms t{};
    t.gps = true;
    t.preciseMode = preciseMode;
    t.preciseRecord = false;
    t.time = time;
    t.groupDelayFlag = groupDelay;
    t.biasTableFlag = biasTable;
    t.elevation = M_PI / 2;
    t.wavelength = kLambda1;
    t.interval = 1.0f;
    t.secondTime = UNKNOWN_VALUE;
    t.mainZdCodeVar = UNKNOWN_VALUE;
    double c = 1.0, p = 0.0;
    PPPRover_scaleVariances(t, &c, &p);
    return c;
}

TEST(PppRoverFormulas, GpsCodeVarianceAroundTheSwitchDate) {
    struct Row {
        double time;
        bool groupDelay, biasTable, precise;
        double expected;
    };
    const Row rows[] = {
        {kPppSwitchTime - 1.0, false, false, true, 8.87 + 100.0},  // before 28 November 2013
        {kPppSwitchTime - 1.0, true, false, true, 8.87 + 100.0},   // the group delay does not help before
        {kPppSwitchTime, false, false, true, 8.87 + 25.0},
        {kPppSwitchTime, true, false, true, 8.87 + 4.0},
        {kPppSwitchTime - 1.0, false, true, true, 8.87 + 4.0},      // the code-bias table
        {kPppSwitchTime - 1.0, false, false, false, 8.87 + 100.0},  // broadcast PPP
        {kPppSwitchTime, false, false, false, 8.87},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(gpsCodeVariance(r.time, r.groupDelay, r.biasTable, r.precise), r.expected, 1e-12)
            << r.time;
}

TEST(PppRoverFormulas, CarrierVarianceAndAgeTerms) {
    PppVarianceTerms t{};
    t.glonass = true;
    t.preciseMode = true;
    t.preciseRecord = true;
    t.clockKind = kPppClockGlonass;
    t.isbFlag = true;
    t.elevation = 10.0 * M_PI / 180.0;  // z = 80: w = 10
    t.wavelength = 0.2;
    t.time = kTime;
    t.txTime = kTime - 0.07;
    t.refTime = t.txTime - 100.0;
    t.secondTime = t.txTime - 6400.0 * 6400.0 * 0.01;  // sqrt(dt) / 6400 = 0.1
    t.interval = 2.0f;
    t.mainZdCodeVar = UNKNOWN_VALUE;
    double c = 1.0, p = 0.5;
    PPPRover_scaleVariances(t, &c, &p);
    const double e = 80.0 * 0.26 + 6.2 + 10.0 * 0.94;
    const double sa = 2.56e-4 * 10.0;
    const double expectP = ((0.5 + e * e * 1.5e-6 * 0.04) * 8.75 + sa + 0.1) / 2.0;
    const double expectC = (8.75 + 100.0 + sa + 0.1) / 2.0;
    EXPECT_NEAR(p, expectP, 1e-9);
    EXPECT_NEAR(c, expectC, 1e-9);
    // GLONASS without a system offset: 250000 m^2 more, and the clock-model-9
    // flag keeps the carrier unscaled by the interval.
    t.isbFlag = false;
    t.clockModel9 = true;
    c = 1.0;
    p = 0.5;
    PPPRover_scaleVariances(t, &c, &p);
    EXPECT_NEAR(c, (8.75 + 250000.0 + sa + 0.1) / 2.0, 1e-6);
    EXPECT_NEAR(p, expectP * 2.0, 1e-9);
}

// One crafted epoch for filter 4 (satellites added by each test).
class PppRoverEpoch : public ::testing::Test, protected kel::test::PppCraftedEpoch {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        dbg_SetErrorHook(countAsserts);
        g_asserts = 0;
        reset();
    }
    void addGps(int svid, double codeOffset, double phaseOffset, std::int32_t kind) {
        addSat(svid, codeOffset, phaseOffset, kind);
    }
};

// Kind 2 is a correction to the broadcast clock of its issue of data: the
// continuous offset is that correction, and an unknown one leaves the clock
// broadcast (no -2e10 in the computed range).
TEST_F(PppRoverEpoch, KindTwoTakesTheCorrectionOfItsIssueOfData) {
    struct Row {
        double withIod;
        double offset;   // continuous offset formed
        double precise;  // into the computed range
    };
    const Row rows[] = {{1.25, 1.25, 1.25},
                        {-3.5, -3.5, -3.5},
                        {UNKNOWN_VALUE, UNKNOWN_VALUE, 0.0},
                        {0.0, 0.0, 0.0},
                        {12.0, 12.0, 12.0}};
    for (int s = 1; s <= 5; ++s) addGps(s, 10.0, 4.0, kPppClockWithIod);
    for (int i = 0; i < 5; ++i) entries_[i].clockCorrectionWithIod = rows[i].withIod;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rows_, 5);
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(entries_[i].continuousOffset, r.offset) << i;
        EXPECT_EQ(entries_[i].continuousIod, 20) << i;
        const FilterMeas& m = fd_->meas[i];
        // Code: P - (rho - precise) - c with c the mean GPS precise clock (0
        // before the first epoch); carrier likewise without c.
        EXPECT_NEAR(m.codeRes.residual, 10.0 + r.precise, 1e-6) << i;
        EXPECT_NEAR(m.phaseRes.residual, 4.0 + r.precise, 1e-6) << i;
        EXPECT_TRUE(std::isfinite(m.codeRes.residual));
        EXPECT_EQ(m.row, i + 1);
        sum += r.precise;
    }
    // The mean of the GPS precise clocks for the next epoch.
    EXPECT_FLOAT_EQ(diffCorr_->meanGpsPreciseClock, static_cast<float>(sum / 5.0));
    // Precise mode with kind 2: code += 16 (then x 1 for the 1-s interval).
    // The nodes carry the a-priori variances into the measurement passes.
    for (int i = 0; i < 5; ++i) EXPECT_GT(fd_->meas[i].codePost.var, 16.0f) << i;
    EXPECT_EQ(g_asserts, 0);
}

TEST_F(PppRoverEpoch, UnsupportedClockKindAssertsAndKeepsTheOffset) {
    for (int s = 1; s <= 5; ++s) addGps(s, 1.0, 1.0, s == 3 ? 7 : kPppClockWithIod);
    for (RTCMVEntry& e : entries_) e.clockCorrectionWithIod = 0.5;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(g_asserts, 1);
    EXPECT_EQ(entries_[2].continuousOffset, UNKNOWN_VALUE);
    EXPECT_NEAR(fd_->meas[2].codeRes.residual, 1.0,
                1e-6);  // no precise clock; c = the mean of the last epoch, 0
    EXPECT_NEAR(fd_->meas[0].codeRes.residual, 1.5, 1e-6);
}

// Broadcast PPP: an IODE change within 10 s adds the clock change to the
// accumulated jump; 11 s after the last epoch nothing accumulates.
TEST_F(PppRoverEpoch, IodeChangeAccumulatesOnlyWithinTenSeconds) {
    config_->broadcastPpp = 1;
    struct Row {
        double age;
        float jump;
    };
    const Row rows[] = {{11.0, 0.0f}, {9.0, 3.0f}};
    for (const Row& r : rows) {
        SetUp();
        config_->broadcastPpp = 1;
        for (int s = 1; s <= 5; ++s) addGps(s, 0.0, 0.0, kPppClockWithIod);
        eph_[0].a_f0 = 3.0 / 299792458.0;  // broadcast clock of the new issue: 3 m
        PppIodeContinuity& rec = state_->pppIode[1];
        rec.lastIode = 19;
        rec.lastTime = kTime - r.age;
        rec.clockBias = 0.0;
        ASSERT_EQ(run(), 0);
        EXPECT_FLOAT_EQ(rec.clockJump, r.jump) << r.age;
        EXPECT_EQ(rec.lastIode, 20);
        EXPECT_EQ(rec.lastTime, kTime);
        EXPECT_NEAR(rec.clockBias, 3.0, 1e-9);
        // The jump moves the computed range and leaves the code residual.
        EXPECT_NEAR(fd_->meas[0].codeRes.residual, 3.0, 1e-6) << r.age;
        EXPECT_NEAR(fd_->meas[0].phaseRes.residual, 3.0 - r.jump, 1e-6) << r.age;
    }
}

// GLONASS clock kind 4: the folded clock 262.0 m anchored to a broadcast
// clock of 0 gives the continuous offset 262.0 - 262.143; the carrier
// residual that the anchoring moved by one period goes back by 262.143 m
// into the ambiguity offset and stays there in the next epoch, when the
// clock is not anchored again.
TEST_F(PppRoverEpoch, GlonassWrapMovesIntoTheAmbiguityOffset) {
    for (int s = 38; s < 43; ++s) addSat(s, 2.0, s == 38 ? 262.043 : 0.5, kPppClockGlonass);
    for (RTCMVEntry& e : entries_) e.clockCorrection = 262.0;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(state_->measEpoch[0].sat[0].clockCorr[0].bias, 0.0);
    const double offset = 262.0 - 262.143;
    EXPECT_NEAR(entries_[0].continuousOffset, offset, 1e-9);
    EXPECT_NEAR(fd_->meas[0].phaseRes.residual, 262.043 + offset - 262.143, 1e-6);
    EXPECT_NEAR(work_->aux.pppAmbOffset[38], 262.143, 1e-12);
    EXPECT_NEAR(fd_->meas[1].phaseRes.residual, 0.5 + offset, 1e-6);  // not in the window
    EXPECT_EQ(work_->aux.pppAmbOffset[39], 0.0);
    // Code: c = the precise clock itself; no system offset: +250000 m^2.
    EXPECT_NEAR(fd_->meas[0].codeRes.residual, 2.0, 1e-6);
    EXPECT_GT(fd_->meas[0].codePost.var, 250000.0f);
    // GLONASS signals marked: slot 3 used.
    EXPECT_EQ(state_->measEpoch[0].sat[0].usage[4].sig[3].state, 2);

    for (int i = 0; i < 5; ++i)
        for (SatClockCorr& c : state_->measEpoch[0].sat[i].clockCorr) c = SatClockCorr{};
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(fd_->meas[0].phaseRes.residual, 262.043 + offset - 262.143, 1e-6);
    EXPECT_NEAR(work_->aux.pppAmbOffset[38], 262.143, 1e-12);
}

// GPS clock kind 3 on a broadcast orbit with e = 0.01: the broadcast clock
// at the reference time is a_f0 c plus the orbit's relativistic term, the
// folded value 10 m is placed within half of 65.535 m of it, and a carrier
// residual of 65.0 m after this anchoring becomes -0.535 m with 65.535 m in
// the ambiguity offset.
TEST_F(PppRoverEpoch, GpsKindThreeAnchorsAndUnwraps) {
    OM_init(nullptr);
    const double week = std::floor(kTime / 604800.0);
    for (int s = 1; s <= 5; ++s) addGps(s, 1.0, 0.0, kPppClockGps);
    SatNavGPSEph& e = eph_[0];
    e.IODE = 42;
    e.IODC = 42;
    e.WNt_oe = e.WNt_oc = static_cast<std::uint16_t>(week);
    e.t_oe = e.t_oc = static_cast<std::uint32_t>(kTime - week * 604800.0);
    e.SQRT_A = 5153.6;
    e.e = 0.01;
    e.i_0 = 0.3;
    e.OMEGA_0 = -0.4;
    e.M_0 = 0.25;
    e.a_f0 = 1e-4;
    e.T_gd = UNKNOWN_VALUE_F;
    EphSet& set = state_->measEpoch[0].sat[0].ephSet[0];
    set.iode = 42;
    for (RTCMVEntry& c : entries_) c.clockCorrection = 10.0;
    // The anchoring, by hand: x = a_f0 c + relativistic term at the reference time.
    double p[3], v[3], a[3], term = 0.0, rate = 0.0;
    ASSERT_TRUE(PreProc_getSatOrbit(1, &set, entries_[0].clockTime, p, v, a, &term, &rate));
    ASSERT_NE(term, 0.0);
    const double x = 1e-4 * 299792458.0 + term;
    double y = std::floor(x / 65.535) * 65.535 + 10.0;
    while (y - x > 32.7675) y -= 65.535;
    while (y - x < -32.7675) y += 65.535;
    const float precise = static_cast<float>(y - x);
    // Carrier offset chosen so that the residual before the unwrap is 65.0 m.
    const double cSat = 1e-4 * 299792458.0;
    const double phaseOffset = 65.0 - precise - cSat;
    for (SignalData* sig : {&state_->satFilterData[0].sig[0], &state_->satFilterData[0].sig[2]})
        sig->phase.value = (kRange + phaseOffset) / sig->wavelength;
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(entries_[0].continuousOffset, y - x, 1e-9);
    EXPECT_LE(std::fabs(entries_[0].continuousOffset), 32.7675);
    EXPECT_EQ(entries_[0].continuousIod, 42);
    EXPECT_NEAR(fd_->meas[0].phaseRes.residual, -0.535, 1e-6);
    EXPECT_NEAR(work_->aux.pppAmbOffset[1], 65.535, 1e-12);
    // Code: c is the mean GPS precise clock (0 before the first epoch) from
    // the switch date on.
    EXPECT_NEAR(fd_->meas[0].codeRes.residual, 1.0 + precise + cSat, 1e-6);
}

// GPS clock kind 3 with anchored entries (no new anchoring): the code term
// is the mean GPS precise clock, less the group delay of the two code
// biases, plus the satellite's code-bias table entry unless the group delay
// is used; the phase biases go into the carriers when their mode is on.
TEST_F(PppRoverEpoch, GpsCodeTermsOfKindThree) {
    for (int s = 1; s <= 5; ++s) addGps(s, 2.0, 1.0, kPppClockGps);
    for (RTCMVEntry& e : entries_) {
        e.clockCorrection = 30.0;
        e.continuousOffset = 0.5;
        e.continuousIod = 20;
    }
    diffCorr_->meanGpsPreciseClock = 0.2f;
    auto groupDelay = [](RTCMVEntry& e) {
        e.codeBiasTime[0] = e.codeBiasTime[1] = kTime - 10.0;
        e.codeBias[0] = 0.3f;
        e.codeBias[1] = 0.1f;
    };
    groupDelay(entries_[1]);
    groupDelay(entries_[3]);
    for (int svid : {3, 4}) {
        PosFilterCodeBias& cb = state_->codeBias[svid];
        cb.enable = 1;
        cb.sampleCount = 601;
        cb.time = kTime - 100.0;
        cb.bias = 0.7f;
    }
    RTCMVEntry& pb = entries_[4];
    pb.phaseBiasTime[0] = pb.phaseBiasTime[1] = kTime - 10.0;
    pb.phaseBias[0] = 0.05f;
    pb.phaseBias[1] = 0.02f;
    const std::int32_t savedMode = advTcPhaseBiasMode;
    advTcPhaseBiasMode = 1;
    ASSERT_EQ(run(), 0);
    advTcPhaseBiasMode = savedMode;

    const double gd = (1.647 * static_cast<double>(0.3f) - static_cast<double>(0.1f)) / 0.647;
    const double mean = static_cast<double>(0.2f);
    const double expected[5] = {2.5 - mean, 2.5 - (mean - gd), 2.5 - (mean + static_cast<double>(0.7f)),
                                2.5 - (mean - gd), 2.5 - mean};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(fd_->meas[i].codeRes.residual, expected[i], 1e-6) << i;
        EXPECT_EQ(entries_[i].continuousOffset, 0.5) << i;  // not anchored again
    }
    const double w1 = 1.0 / (kLambda1 * kLambda1), w2 = 1.0 / (kLambda2 * kLambda2);
    const double phaseBias = (static_cast<double>(0.05f) * w1 - static_cast<double>(0.02f) * w2) / (w1 - w2);
    EXPECT_NEAR(fd_->meas[4].phaseRes.residual, 1.5 + phaseBias, 1e-6);
    EXPECT_NEAR(fd_->meas[0].phaseRes.residual, 1.5, 1e-6);
    // From the switch date: +25 m^2 without the group delay, +4 with it or
    // with the bias table (same model variance for all five).
    const double c0 = fd_->meas[0].codePost.var;
    EXPECT_NEAR(c0 - fd_->meas[1].codePost.var, 21.0, 1e-3);
    EXPECT_NEAR(c0 - fd_->meas[2].codePost.var, 21.0, 1e-3);
    EXPECT_NEAR(c0 - fd_->meas[4].codePost.var, 0.0, 1e-3);
}

// SBAS-aided PPP (switch on, MAIN ZD at SOLTYPE 4): a GPS code takes MAIN
// ZD's variance of the same satellite times 5 when it exceeds 1e-4.
TEST_F(PppRoverEpoch, SbasAidingTakesMainZdCodeVariance) {
    const auto codeVariances = [&](bool aiding, float zdVariance) {
        reset();
        for (int s = 1; s <= 5; ++s) addGps(s, 2.0, 1.0, kPppClockGps);
        FilterData& zd = state_->filterData[2];
        zd.solType = 4;
        zd.measHead = nullptr;
        const int svids[2] = {1, 2};
        const float vars[2] = {zdVariance, 5e-5f};
        for (int k = 1; k >= 0; --k) {
            FilterMeas& m = zd.meas[k];
            m = FilterMeas{};
            m.svid = static_cast<std::uint8_t>(svids[k]);
            m.processed = 1;
            m.codePost.var = vars[k];
            m.next = zd.measHead;
            zd.measHead = &m;
        }
        const std::uint8_t saved = advSbasAidedPpp;
        advSbasAidedPpp = aiding ? 1 : 0;
        EXPECT_EQ(run(), 0);
        advSbasAidedPpp = saved;
        std::array<double, 5> v{};
        for (int i = 0; i < 5; ++i) v[static_cast<std::size_t>(i)] = fd_->meas[i].codePost.var;
        return v;
    };
    const std::array<double, 5> off = codeVariances(false, 2.0f);
    const std::array<double, 5> two = codeVariances(true, 2.0f);
    const std::array<double, 5> four = codeVariances(true, 4.0f);
    EXPECT_NE(two[0], off[0]);
    EXPECT_NEAR(four[0] - two[0], (4.0 - 2.0) * 5.0, 1e-3);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(two[i], off[i]) << i;  // below 1e-4, or no MAIN ZD measurement
        EXPECT_EQ(four[i], off[i]) << i;
    }
}

// The coarse-Doppler flag is the DGPS rover's, not the standalone rover's:
// the east/north/up velocity of the position block with a squared norm above
// 0.001 (m/s)^2 (the up part counted only above 0.1 m/s), or the
// fine-Doppler byte 0; the moving flag plays no part. The two reference
// variances come from settings every reading of the flag agrees on: the
// fine-Doppler byte 0 (coarse), and a standing receiver without the moving
// flag (fine). The velocity in ECEF is the east/north/up one rotated at the
// position (lat 0.9, lon 0.1 rad).
TEST_F(PppRoverEpoch, CoarseDopplerTakesTheVelocityNotTheMovingFlag) {
    for (int s = 1; s <= 5; ++s) addGps(s, 0.5, 0.25, kPppClockWithIod);
    for (RTCMVEntry& e : entries_) e.clockCorrectionWithIod = 0.0;
    // Receiver Doppler variance (m/s)^2: x 1 fine, x 25 coarse.
    for (int i = 0; i < 5; ++i) state_->satFilterData[i].sig[0].doppler.var = 0.01f;
    const auto dopplerVariances = [&](std::uint8_t fineDoppler, std::uint8_t moving,
                                      const std::array<double, 3>& enu) {
        config_->fineDoppler = fineDoppler;
        sol_->moving = moving;
        const double sf = std::sin(sol_->llh[0]), cf = std::cos(sol_->llh[0]);
        const double sl = std::sin(sol_->llh[1]), cl = std::cos(sol_->llh[1]);
        const double e = enu[0], n = enu[1], u = enu[2];
        const double xyz[3] = {-sl * e - sf * cl * n + cf * cl * u, cl * e - sf * sl * n + cf * sl * u,
                               cf * n + sf * u};
        for (int k = 0; k < 3; ++k) {
            sol_->velocityEnu[k] = enu[static_cast<std::size_t>(k)];
            sol_->velocityXyz[k] = xyz[k];
        }
        EXPECT_EQ(run(), 0);
        std::array<float, 5> v{};
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = fd_->meas[i].dopplerPost.var;
        return v;
    };
    const std::array<float, 5> coarse = dopplerVariances(0, 0, {0.0, 0.0, 0.0});
    const std::array<float, 5> fine = dopplerVariances(1, 0, {0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < 5; ++i) ASSERT_NE(coarse[i], fine[i]) << i;

    struct Row {
        const char* what;
        std::uint8_t moving;
        std::array<double, 3> enu;  // m/s
        bool coarse;
    };
    const Row rows[] = {
        {"standing with the moving flag", 1, {0.0, 0.0, 0.0}, false},
        {"east 0.03: 0.0009, not above", 1, {0.03, 0.0, 0.0}, false},
        {"east 0.032: 0.001024", 0, {0.032, 0.0, 0.0}, true},
        {"east 0.03, north 0.02: 0.0013", 0, {0.03, 0.02, 0.0}, true},
        {"up 0.05: not counted", 0, {0.0, 0.0, 0.05}, false},
        {"up 0.11: 0.0121", 0, {0.0, 0.0, 0.11}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(dopplerVariances(1, r.moving, r.enu), r.coarse ? coarse : fine);
    }
}

// A least-squares restart calls the rover again within the epoch: the
// second call weights every row as the first did. The signal keeps the
// receiver's variances, the node takes the scaled ones; a new receiver
// variance is scaled anew.
TEST_F(PppRoverEpoch, RestartWeightsTheRowsAsTheFirstCall) {
    constexpr int kSats = 6;
    for (int s = 1; s <= kSats; ++s) addGps(s, 2.0, 1.0, kPppClockGps);
    for (int i = 0; i < kSats; ++i) {
        state_->satFilterData[i].sig[0].code.var = 0.09f;
        state_->satFilterData[i].sig[0].doppler.var = 0.01f;
    }
    const int n = 9 + kSats;
    const auto call = [&] {
        EXPECT_EQ(run(), 0);
        std::vector<double> v;
        for (int i = 0; i < kSats; ++i) {
            const FilterMeas& m = fd_->meas[i];
            v.insert(v.end(), {m.codePost.var, m.phasePost.var, m.dopplerPost.var});
        }
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) v.push_back(work_->normal[i][j]);
        return v;
    };
    const std::vector<double> first = call();
    const std::vector<double> second = call();
    EXPECT_EQ(first, second);
    for (int i = 0; i < kSats; ++i) {
        const SignalData& sig = state_->satFilterData[i].sig[0];
        EXPECT_EQ(sig.code.var, 0.09f) << i;
        EXPECT_EQ(sig.doppler.var, 0.01f) << i;
        EXPECT_EQ(sig.phase.var, 1e-4f) << i;
        // (1e-4 + elevation term) x 8.87 at least.
        EXPECT_GT(fd_->meas[i].phasePost.var, 8.87e-4f) << i;
    }
    // The next epoch's receiver variance, twice the first: about 8.87e-4 more.
    for (int i = 0; i < kSats; ++i) state_->satFilterData[i].sig[0].phase.var = 2e-4f;
    const std::vector<double> next = call();
    for (int i = 0; i < kSats; ++i)
        EXPECT_NEAR(next[static_cast<std::size_t>(3 * i + 1)] - first[static_cast<std::size_t>(3 * i + 1)],
                    1e-4 * 8.87, 1e-6)
            << i;
}

// The ambiguity column of row r is the troposphere state + r: a set of 27
// used measurements keeps 26 rows (states 10..35) and removes the last
// measurement instead of writing past the 35 x 35 work matrices.
TEST_F(PppRoverEpoch, TwentySevenMeasurementsKeepTwentySixRows) {
    for (int s = 1; s <= 27; ++s) addGps(s, 0.5, 0.25, kPppClockWithIod);
    for (RTCMVEntry& e : entries_) e.clockCorrectionWithIod = 0.0;
    std::vector<unsigned char> guard(sizeof work_->covarianceBlock);
    std::memcpy(guard.data(), &work_->covarianceBlock, guard.size());
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rows_, 26);
    EXPECT_EQ(g_asserts, 1);
    int kept = 0;
    for (const FilterMeas* m = fd_->measHead; m != nullptr; m = m->next) ++kept;
    EXPECT_EQ(kept, 26);
    EXPECT_EQ(fd_->usage.nrPhase, 26);
    EXPECT_EQ(std::memcmp(guard.data(), &work_->covarianceBlock, guard.size()), 0);
    // The last row's ambiguity: N[35][35] = 1 / phase variance; H row 27 empty.
    EXPECT_NEAR(work_->normal[35][35], 1.0 / fd_->meas[25].phasePost.var, 1e-6);
    for (int j = 1; j <= kPosFilterWorkStates; ++j) EXPECT_EQ(work_->design[27][j], 0.0);
    EXPECT_EQ(work_->design[26][9], 1.0);  // troposphere mapping at the zenith
}

// Every index of a measurement addresses a table (the correction source
// reaches the satellite's range-correction record): a measurement whose
// source lies beyond the fourteen sources is left alone, no residual and no
// row, while the others keep theirs.
TEST_F(PppRoverEpoch, MeasurementWithASourceBeyondTheTableGetsNoRow) {
    for (int s = 1; s <= 5; ++s) addGps(s, 0.5, 0.25, kPppClockWithIod);
    for (RTCMVEntry& e : entries_) e.clockCorrectionWithIod = 0.0;
    fd_->meas[2].srcIdx = kPosFilterCorrSources;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rows_, 4);
    EXPECT_EQ(fd_->meas[2].processed, 0);
    EXPECT_EQ(fd_->meas[2].row, 0);
    EXPECT_EQ(fd_->meas[4].row, 4);
    EXPECT_NEAR(fd_->meas[4].codeRes.residual, 0.5, 1e-6);
}

}  // namespace
