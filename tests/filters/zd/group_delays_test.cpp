// Group delays and system time offsets of the zero-difference filters.
#include "engine/filters/zd/group_delays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// ---- group delays and system-time offsets -------------------------------------

int g_asserts = 0;
// Counts assertions only and ignores other trace levels. Tests set the counter to zero just before
// the call they check.
void countAsserts(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_asserts;
}

// Expected values: python3 with the inputs rounded to single precision, the
// table's f^2 (checked there to be float(float(f) * float(f))) and c.
TEST(GenKfGroupDelay, GpsPairs) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAsserts);
    SatNavGPSEph e{};
    e.SVID = 7;
    e.kind = kListGPSCnav;
    e.T_gd = -1.1175871e-08f;
    e.ISC_L1CA = 2.0e-9f;
    e.ISC_L2C = -3.0e-9f;
    e.ISC_L5Q5 = 4.0e-9f;
    struct Row {
        std::int32_t t1, t2;
        double expected;
    };
    // The result is c (TGD - (ISC2 - g ISC1) / (1 - g)) with g = (f1 / f2)^2. For (0, 3), g =
    // 1.64694 and the quotient is 9.7286e-9 s, or 2.9166 m, so the value is -3.3504 - 2.9166 =
    // -6.2670 m. Pairs with a type the function does not handle give 0.
    const Row rows[] = {
        {0, 4, -3.194187259993676},
        {0, 2, -1.5263802165245344},
        {0, 3, -6.267014294057336},
        {1, 2, -3.0246237715413767e-07},  // P(Y) pair: TGD itself cancels
        {3, 4, 21.168777739452306},
        {0, 255, 0.0},
        {0, 5, 0.0},
        {9, 0, 0.0},
    };
    for (const Row& r : rows) {
        // Starting from 99 shows that the rows expecting 0 are really written and not just left
        // alone.
        double out = 99.0;
        genKF_computeGPSGroupDelay(&e, r.t1, r.t2, &out);
        EXPECT_NEAR(out, r.expected, 1e-9) << r.t1 << "," << r.t2;
    }
    // Zero ISCs: the (0, 3) pair is TGD c.
    SatNavGPSEph z = e;
    z.ISC_L1CA = z.ISC_L2C = 0.0f;
    double out = 0.0;
    genKF_computeGPSGroupDelay(&z, 0, 3, &out);
    EXPECT_NEAR(out, -3.3504418060183525, 1e-9);
    // Missing terms give 0.
    for (auto miss : {&SatNavGPSEph::T_gd, &SatNavGPSEph::ISC_L5Q5}) {
        // The pair (0, 4) needs both terms, so either one missing has to give 0 and not a partly
        // corrected value.
        SatNavGPSEph m = e;
        m.*miss = -2e10f;
        out = 5.0;
        genKF_computeGPSGroupDelay(&m, 0, 4, &out);
        EXPECT_EQ(out, 0.0);
    }
    SatNavGPSEph noTgd = e;
    noTgd.T_gd = -2e10f;
    out = 5.0;
    // The pair (1, 2) uses no ISC, so this shows that TGD is checked for it as well.
    genKF_computeGPSGroupDelay(&noTgd, 1, 2, &out);
    EXPECT_EQ(out, 0.0);
    // LNAV: untouched.
    SatNavGPSEph lnav = e;
    lnav.kind = kListGPSLnav;
    out = 123.0;
    genKF_computeGPSGroupDelay(&lnav, 0, 3, &out);
    EXPECT_EQ(out, 123.0);
    // Equal types: assertion and 0 (not a division by 1 - 1).
    g_asserts = 0;
    out = 5.0;
    genKF_computeGPSGroupDelay(&e, 3, 3, &out);
    EXPECT_EQ(out, 0.0);
    EXPECT_EQ(g_asserts, 1);
    // The hook is global, so it is removed here to keep later tests from counting into g_asserts.
    dbg_SetErrorHook(nullptr);
}

TEST(GenKfGroupDelay, BeiDouPairs) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAsserts);
    SatNavBDSEph e{};
    e.PRN = 3;
    e.T_GD1 = 5e-9f;
    e.T_GD2 = -3e-9f;
    struct Row {
        std::int32_t t1, t2;
        double expected;
    };
    // The result is c (g d1 - d2) / (g - 1) with g = (f1 / f2)^2, where d is T_GD1 for type 28,
    // T_GD2 for 29 and 0 for 30. For (28, 29), g = 1.67242 gives 1.68973e-8 s, or 5.0657 m.
    // Swapping the types changes only the last digit.
    const Row rows[] = {
        {28, 29, 5.065696900768537},
        {28, 30, 4.412467504648447},
        {29, 28, 5.065696900768538},
        {29, 30, 8.624611178855032},
        {28, 0, 1.4989622808901002},  // other second type: g = f1^2, d2 = 0
        {28, 255, 0.0},
        {27, 28, 0.0},
        {31, 28, 0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(genKF_computeBeiDouGroupDelay(&e, r.t1, r.t2), r.expected, 1e-9) << r.t1 << "," << r.t2;
    g_asserts = 0;
    EXPECT_EQ(genKF_computeBeiDouGroupDelay(&e, 29, 29), 0.0);
    EXPECT_EQ(g_asserts, 1);
    dbg_SetErrorHook(nullptr);
}

// Supplies empty Galileo and GLONASS stores, so no offset is broadcast until a test calls ggto()
// or tau(). Every constellation starts in mode 2, which takes the broadcast offset.
class GenKfTimeOffsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        gal_ = std::make_unique<SatNavGALStore>();
        glo_ = std::make_unique<SatNavGLOStore>();
        std::memset(static_cast<void*>(gal_.get()), 0, sizeof *gal_);
        std::memset(static_cast<void*>(glo_.get()), 0, sizeof *glo_);
        nav_.gal = gal_.get();
        nav_.glo = glo_.get();
        std::memset(static_cast<void*>(&config_), 0, sizeof config_);
        for (ConstOffsetMode& m : config_.constOffsetMode) m.mode = 2;
    }
    void ggto(std::uint8_t wn0, std::uint32_t t0) {
        SatNavGALGstGps& g = gal_->gstGps;
        // A non-zero SVID marks the offset as received; a test sets it back to 0 to take the
        // offset away.
        g.SVID = 71;
        g.A_1G = 1e-12f;
        g.A_0G = 2e-9f;
        g.t_0G = t0;
        g.WN_0G = wn0;
    }
    void tau() {
        glo_->time.SVID = 38;
        glo_->time.tau_GPS = 1e-7f;
    }
    std::unique_ptr<SatNavGALStore> gal_;
    std::unique_ptr<SatNavGLOStore> glo_;
    // Holds plain pointers to the two stores, so SetUp() has to set them again each time it
    // replaces the stores.
    SatNavStore nav_{};
    PosFilterConfig config_{};
};

// d c for A1 1e-12, A0 2e-9 (single precision) and tau c for 1e-7, by
// python3: one hour after t0 in the same week, and 8400 s after t0 across
// the modulo-64 roll-over of the week.
constexpr double kGgto1h = 1.678837743530099;
constexpr double kGgtoRollover = 3.1178415361801237;
constexpr double kTauC = 29.979246150340387;

TEST_F(GenKfTimeOffsetTest, GgtoAcrossTheWeekModulo64) {
    config_.refSys.timeFrame = 1;  // Galileo: GPS offset d c
    double off[7] = {};
    ggto(2100 % 64, 345600);
    genKF_computeSystemTimeOffsets(&nav_, &config_, 2100 * 604800.0 + 349200.0, off);
    EXPECT_NEAR(off[0], kGgto1h, 1e-9);
    // The 8400 s are the 4800 s left in week 2111 after second 600000 plus 3600 s of the next
    // week. Taking 0 - 63 as the week difference would put the reference time 63 weeks off.
    ggto(63, 600000);  // week 2111 = 63 mod 64; the epoch is in week 2112 = 0 mod 64
    genKF_computeSystemTimeOffsets(&nav_, &config_, 2112 * 604800.0 + 3600.0, off);
    EXPECT_NEAR(off[0], kGgtoRollover, 1e-9);
}

TEST_F(GenKfTimeOffsetTest, BlockByTimeReferenceAndMode) {
    ggto(2100 % 64, 345600);
    tau();
    const double t = 2100 * 604800.0 + 349200.0;
    struct Row {
        int ref;
        double gps, gal, glo;
    };
    // The broadcast offsets each link one system to GPS. In frame 0 they therefore serve Galileo
    // and GLONASS, while in frames 1 and 3 only GPS gets one, with the sign turned round. Frame 4
    // uses none.
    const Row rows[] = {
        {0, 0.0, -kGgto1h, kTauC},
        {1, kGgto1h, 0.0, 0.0},
        {3, -kTauC, 0.0, 0.0},
        {4, 0.0, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        config_.refSys.timeFrame = static_cast<std::uint8_t>(r.ref);
        // Mode 2 takes the broadcast offset, mode 3 the configured value 17 and mode 4 zero,
        // whatever the time frame.
        for (const std::int32_t mode : {2, 3, 4}) {
            for (int c : {0, 1, 3}) {
                config_.constOffsetMode[c].mode = mode;
                config_.constOffsetMode[c].value = 17;
            }
            double off[7];
            // Filling with 99 shows that entries without an offset are set to 0 and not skipped.
            for (double& v : off) v = 99.0;
            genKF_computeSystemTimeOffsets(&nav_, &config_, t, off);
            const double pick[3] = {r.gps, r.gal, r.glo};
            const int cons[3] = {0, 1, 3};
            for (int k = 0; k < 3; ++k) {
                const double expected = mode == 2 ? pick[k] : (mode == 3 ? 17.0 : 0.0);
                EXPECT_NEAR(off[cons[k]], expected, 1e-9)
                    << "ref " << r.ref << " mode " << mode << " const " << cons[k];
            }
            EXPECT_EQ(off[2], 0.0);
            EXPECT_EQ(off[6], 0.0);
        }
    }
    // Without broadcast offsets the terms are 0.
    gal_->gstGps.SVID = 0;
    glo_->time.SVID = 0;
    config_.refSys.timeFrame = 0;
    for (ConstOffsetMode& m : config_.constOffsetMode) m.mode = 2;
    double off[7];
    genKF_computeSystemTimeOffsets(&nav_, &config_, t, off);
    EXPECT_EQ(off[1], 0.0);
    EXPECT_EQ(off[3], 0.0);
}

TEST_F(GenKfTimeOffsetTest, Flags) {
    auto sol = std::make_unique<PosFilterSolution>();
    std::memset(static_cast<void*>(sol.get()), 0, sizeof *sol);
    struct Row {
        int ref;
        bool ggtoValid, tauValid;
        std::int32_t modeGps, modeGal, modeGlo;
        std::uint8_t gps, gal, glo;
    };
    // In frames 1 and 3 the GPS flag stays 1 only in mode 1 and without the broadcast offset of
    // that frame. A constellation in mode 2 ends at 0 in every row.
    const Row rows[] = {
        {1, false, false, 1, 1, 1, 1, 0, 0}, {1, true, false, 1, 1, 1, 0, 0, 0},
        {1, false, false, 2, 1, 1, 0, 0, 0}, {3, false, false, 1, 1, 1, 1, 0, 0},
        {3, false, true, 1, 1, 1, 0, 0, 0},  {0, true, true, 1, 1, 1, 0, 1, 1},
        {0, true, false, 1, 1, 2, 0, 1, 0},  {0, false, true, 1, 2, 1, 0, 0, 1},
        {4, true, true, 1, 1, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // Called by hand because the framework runs it once per test only; without it the offsets
        // of one row would still be there in the next.
        SetUp();
        if (r.ggtoValid) ggto(1, 0);
        if (r.tauValid) tau();
        config_.refSys.timeFrame = static_cast<std::uint8_t>(r.ref);
        config_.constOffsetMode[0].mode = r.modeGps;
        config_.constOffsetMode[1].mode = r.modeGal;
        config_.constOffsetMode[3].mode = r.modeGlo;
        // The flags start at 1, so each expected 0 proves that the function cleared it. GLONASS is
        // flag 2 here but entry 3 in constOffsetMode.
        std::memset(sol->timeOffsetFlag, 1, 3);
        genKF_checkTimeOffsetFlags(&config_, &nav_, sol.get());
        EXPECT_EQ(sol->timeOffsetFlag[0], r.gps) << r.ref;
        EXPECT_EQ(sol->timeOffsetFlag[1], r.gal) << r.ref;
        EXPECT_EQ(sol->timeOffsetFlag[2], r.glo) << r.ref;
    }
}

}  // namespace
}  // namespace kel::test
