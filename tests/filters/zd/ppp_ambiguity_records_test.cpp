// The PPP float-ambiguity records of the zero-difference filters: slots,
// values and reset, and the diagonal term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/filters/zd/ppp_ambiguities.h"
#include "engine/runtime/trace.h"
#include "tests/filters/common/gen_kf_set_fixture.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

int g_asserts = 0;
void countAsserts(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_asserts;
}

// ---- PPP float ambiguities --------------------------------------------------------

TEST_F(GenKfSetTest, AmbiguitySlotsValuesAndReset) {
    auto set = std::make_unique<PppAmbiguitySet>();
    std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
    std::uint8_t slots[68];
    std::uint8_t flag = 1;
    set->rec[4].value = 9.0;
    set->rec[4].hasValue = 1;
    set->resetFlag = 1;
    genKF_resetAmbiguityRecords(&flag, set.get(), slots, 777.0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(set->resetFlag, 0);
    EXPECT_EQ(set->resetTime, 777.0);
    for (std::uint8_t b : slots) EXPECT_EQ(b, 255);
    EXPECT_EQ(set->rec[4].hasValue, 0);
    EXPECT_EQ(set->rec[4].value, 0.0);

    // SVIDs 1..5 at blocks 0..4; satellite 3 already holds slot 0.
    start(4);
    for (int b = 0; b < 5; ++b) addSig(b, 0, true, false);
    finish();
    set->rec[30].storedSlot = 4;  // a satellite gone from the list
    slots[2] = 0;
    set->rec[2].value = 1.5;
    set->rec[2].hasValue = 1;
    set->rec[2].startTime = 100.0;
    set->rec[1].hasValue = 1;  // kept from the last epoch; the epoch start cleared the slots
    set->rec[1].startTime = 200.0;
    EXPECT_EQ(genKF_assignAmbiguitySlots(&fd(4), set.get(), slots, 800.0), 4);
    const std::uint8_t expected[5] = {1, 2, 0, 3, 4};  // lowest free slot, list order
    for (int k = 0; k < 5; ++k) EXPECT_EQ(slots[k], expected[k]) << k;
    // New: the records without a float ambiguity, which start now.
    EXPECT_EQ(set->rec[0].isNew, 1);
    EXPECT_EQ(set->rec[0].startTime, 800.0);
    EXPECT_EQ(set->rec[2].isNew, 0);
    EXPECT_EQ(set->rec[2].startTime, 100.0);
    EXPECT_EQ(set->rec[1].isNew, 0);
    EXPECT_EQ(set->rec[1].startTime, 200.0);
    EXPECT_EQ(genKF_assignAmbiguitySlots(&fd(4), set.get(), slots, 801.0), 0);
    EXPECT_EQ(set->rec[0].startTime, 800.0);

    // Accumulation: the i-th measurement of the list takes state value i.
    slots[3] = 255;  // satellite 4 has none: its value is passed over
    const double values[5] = {0.25, -1.0, 2.0, 0.5, 9.0};
    genKF_accumulateAmbiguityValues(&fd(4), set.get(), slots, state_->satFilterData, values);
    EXPECT_EQ(set->rec[0].value, 0.25);
    EXPECT_EQ(set->rec[1].value, -1.0);
    EXPECT_EQ(set->rec[2].value, 3.5);
    EXPECT_EQ(set->rec[3].hasValue, 0);
    EXPECT_EQ(set->rec[4].value, 9.0);
    EXPECT_EQ(state_->satFilterData[2].sig[0].ambiguityTerm, 3.5);
    EXPECT_EQ(set->rec[0].isNew, 0);
    // The stored covariance of this update holds the ambiguities in list
    // order: the record's stored slot is 1 + its position.
    const std::uint8_t storedSlots[5] = {1, 2, 3, 0, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(set->rec[k].storedSlot, storedSlots[k]) << k;
    EXPECT_EQ(set->rec[30].storedSlot, 0);

    // Copy: the stored value, 0 without one.
    state_->satFilterData[3].sig[0].ambiguityTerm = 8.0;
    state_->satFilterData[4].sig[0].ambiguityTerm = 8.0;
    genKF_clearAmbiguityRecord(&set->rec[4], &slots[4]);
    EXPECT_EQ(slots[4], 255);
    genKF_copyAmbiguityValues(&fd(4), set.get(), state_->satFilterData);
    EXPECT_EQ(state_->satFilterData[1].sig[0].ambiguityTerm, -1.0);
    EXPECT_EQ(state_->satFilterData[3].sig[0].ambiguityTerm, 0.0);
    EXPECT_EQ(state_->satFilterData[4].sig[0].ambiguityTerm, 0.0);
}

TEST(GenKfAmbiguity, DiagonalTerm) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAsserts);
    struct Row {
        int svid;
        std::int32_t solType;
        bool plova;
        double maturity, w;
        double o;
        int asserts;
    };
    // By hand: (1 - E) a + E b below maturity 1, b above.
    const Row rows[] = {
        {5, 6, true, 0.0, 0.0, 1e-7, 0},
        {5, 6, true, 0.5, 0.0, 5.5e-8, 0},
        {5, 6, true, 1.5, 0.0, 1e-8, 0},
        {45, 6, true, 0.0, 0.0, 1e-6, 0},
        {45, 6, true, 0.5, 0.0, 5.5e-7, 0},
        {45, 6, true, 1.5, 0.0, 1e-7, 0},
        {45, 6, true, 0.5, 2.0, 1.1e-6, 0},  // w in (0, 5) scales
        {5, 6, true, 0.5, 5.0, 5.5e-8, 0},   // w = 5 does not
        {5, 6, true, 0.5, -1.0, 5.5e-8, 0},
        {5, 4, true, 3.0, 0.0, 1e-7, 0},  // SOLTYPE 4: fixed values
        {40, 4, true, 3.0, 0.5, 5e-7, 0},
        {33, 4, true, 0.0, 0.0, 0.0, 1},
        {100, 6, true, 0.5, 0.0, 0.0, 1},
        {5, 6, true, -0.001, 0.0, 0.0, 1},
        {5, 6, true, -0.00005, 0.0, 1.000045e-7, 0},
        {5, 6, false, 0.5, 1.0, 0.0, 0},
    };
    for (const Row& r : rows) {
        g_asserts = 0;
        EXPECT_NEAR(genKF_ambiguityDiagonalTerm(r.svid, r.solType, r.plova, r.maturity, r.w), r.o, 1e-20)
            << r.svid << " " << r.maturity << " " << r.w;
        EXPECT_EQ(g_asserts, r.asserts) << r.svid;
    }
    dbg_SetErrorHook(nullptr);
}

}  // namespace
}  // namespace kel::test
