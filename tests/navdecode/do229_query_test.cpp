// DO-229 queries: the usable window of a fast correction, the fast-
// correction time-outs, sigma^2 UDRE by UDREI, the degradation terms
// epsilon_fc, RRC, epsilon_rrc, epsilon_ltc and epsilon_er against values
// worked out by hand from the DO-229 formulas, the delta-UDRE availability
// and the provider selection.
#include "engine/navdecode/do229_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/navdecode/sbas_decoder.h"
#include "tests/navdecode/sbas_message_writer.h"

namespace {

using namespace sbastest;

// The fixture stores messages from this PRN only, so a query for another one, such as 130, must
// find no provider.
constexpr std::uint8_t kPrn = 126;
constexpr double kC = 299792458.0;

// Messages are written as bits, decoded and passed to the real store functions, so the queries run
// on state that the normal receive path leaves behind rather than on fields set by hand.
class Do229Query : public ::testing::Test {
protected:
    void SetUp() override {
        // Plain new need not initialise the members, so the store is zeroed first. DO229_initStore
        // has to come second, or the memset would wipe whatever it sets.
        std::memset(static_cast<void*>(store.get()), 0, sizeof *store);
        DO229_initStore(store.get());
    }
    // Decodes a written message received at GPS second t and stores it.
    void receive(const Message& m, std::uint32_t t, bool (*storeFn)(DO229Store*, const std::uint8_t*)) {
        const SatNavRawFrame f = frame(m, t, kPrn);
        std::int32_t length = 0;
        // A failed ASSERT here leaves receive() but not the calling test, which then goes on
        // without the stored message. Look at the first failure reported, as later ones may only
        // follow from it.
        ASSERT_TRUE(SatNav_SBASDecode(&f, message.get(), &length));
        ASSERT_TRUE(storeFn(store.get(), message->payload));
    }
    // DO229_getProvider returns null for a PRN without a slot and the result is dereferenced
    // unchecked, so call this only after a message from kPrn has been stored.
    DO229Provider& provider() { return *DO229_getProvider(store.get(), kPrn); }

    std::unique_ptr<DO229Store> store{new DO229Store};
    std::unique_ptr<Kel::Nav::Message> message = navtest::freshMessage();
};

TEST_F(Do229Query, FastCorrectionUsableUntilItsTimeOut) {
    // Mask with GPS PRN 5 at position 0; MT 7 indicator 14 (precision
    // approach time-out 12 s); a correction received at 1,000 s.
    receive(prnMask(0, {5}), 990, DO229_storePRNMask);
    // One indicator for each of the 51 mask positions. Only position 0 matters here, because the
    // mask holds a single satellite.
    unsigned ai[51];
    for (unsigned& a : ai) a = 14;
    // The IODP, the second argument, has to match the 0 of the mask received before it, as a
    // degradation message with another IODP is refused.
    receive(degradation(0, 0, ai), 995, DO229_storeDegradation);
    FastCorrections f;
    f.prc[0] = 24;
    f.udrei[0] = 3;
    receive(fastCorrections(2, f), 1000, DO229_storeFastCorrections);
    struct Case {
        double t;
        bool usable;
        float age;
        int counterGrowth;
    };
    // At 1,011.0 s the correction is still reported usable, but the age comes back as -2e10 and
    // the selection counter stays put. Half a second later the correction is refused as well.
    const Case cases[] = {
        {1010.5, true, 10.5f, 1},
        {1011.0, true, -2e10f, 0},
        {1011.5, false, -2e10f, 0},
        {1012.0, false, -2e10f, 0},
    };
    for (const Case& c : cases) {
        // The counter is not reset between cases, so each case measures its growth from the value
        // just before the query.
        const int before = provider().selectionCounter;
        DO229FastCorrSlot* slot = nullptr;
        float age = 0;
        EXPECT_EQ(DO229_getFastCorr(store.get(), kPrn, 5, c.t, true, &slot, &age), c.usable) << c.t;
        EXPECT_EQ(age, c.age) << c.t;
        EXPECT_EQ(provider().selectionCounter - before, c.counterGrowth) << c.t;
        // The slot is returned even when the correction has timed out, so callers must go by the
        // return value and not by a non-null slot.
        EXPECT_EQ(slot, &provider().fastCorrections[0]) << c.t;
    }
    // En route the same correction lasts 18 s.
    DO229FastCorrSlot* slot = nullptr;
    float age = 0;
    // At 16 s the correction is past the 12 s precision approach limit but within the 18 s
    // en-route limit, so this fails if the flag picks the wrong time-out.
    EXPECT_TRUE(DO229_getFastCorr(store.get(), kPrn, 5, 1016.0, false, &slot, &age));
    EXPECT_FALSE(DO229_getFastCorr(store.get(), kPrn, 5, 1018.0, false, &slot, &age));
    // Refusals: SVID beyond 32, a satellite outside the mask, an unknown provider.
    EXPECT_FALSE(DO229_getFastCorr(store.get(), kPrn, 33, 1001.0, true, &slot, &age));
    EXPECT_FALSE(DO229_getFastCorr(store.get(), kPrn, 6, 1001.0, true, &slot, &age));
    // Outside the mask there is no slot to return, so the pointer is null, unlike for a correction
    // that has merely timed out.
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(DO229_getFastCorr(store.get(), 130, 5, 1001.0, true, &slot, &age));
}

TEST_F(Do229Query, FastCorrectionTimeOuts) {
    struct Case {
        std::uint8_t enRoute, precision;
        bool precisionApproach;
        std::uint16_t timeout;
    };
    // A stored time-out of 0 means that none was received and gives the defaults, 360 s en route
    // and 180 s for precision approach. Other values pass through unchanged.
    const Case cases[] = {{0, 0, false, 360}, {0, 0, true, 180}, {18, 12, false, 18}, {18, 12, true, 12}};
    for (const Case& c : cases) {
        DO229FastCorrSlot slot{};
        slot.timeoutEnRoute = c.enRoute;
        slot.timeoutPrecision = c.precision;
        // The result needs 16 bits because the default of 360 does not fit the 8-bit values used
        // for the slot.
        std::uint16_t timeout = 0;
        DO229_getFastCorrTimeout(c.precisionApproach, &slot, &timeout);
        EXPECT_EQ(timeout, c.timeout);
    }
}

TEST_F(Do229Query, UnusableUdreiAndMt10Freshness) {
    receive(prnMask(0, {5}), 1000, DO229_storePRNMask);
    receive(degradationFactors({250, 125, 625, 300, 375, 120, 500, 625, 200, 5, 0, 0, 0, 1, 0, 0}), 1000,
            DO229_storeDegradationFactors);
    FastCorrections f;
    f.udrei[0] = 14;
    // At the query time of 1,300 s this correction is only 10 s old, so its age cannot be the
    // reason for the refusal; the UDREI is.
    receive(fastCorrections(2, f), 1290, DO229_storeFastCorrections);
    DO229FastCorrSlot* slot = nullptr;
    float age = 0;
    // UDREI 14: not usable, and the evaluation leaves valid 0.
    EXPECT_FALSE(DO229_getFastCorr(store.get(), kPrn, 5, 1300.0, false, &slot, &age));
    // Although the query refused the correction, it must still hand back the slot, which is
    // dereferenced from here on.
    ASSERT_NE(slot, nullptr);
    DO229SatCorrection c{};
    // The outputs start at 1 so that the 0 expected for prc proves that the evaluation wrote it.
    float prc = 1, rrc = 1, sigma2 = 1;
    DO229_evaluateFastCorr(slot, 1300.0, false, &c, &prc, &rrc, &sigma2);
    EXPECT_EQ(c.valid, 0);
    EXPECT_EQ(prc, 0.0f);
    // The MT 10 record, 300 s old: fresh en route, stale for precision approach.
    EXPECT_EQ(slot->mt10, &provider().mt10);
    // The query itself sets or clears slot->mt10 for the flight phase asked for, so each check
    // must directly follow its own call. The return value does not matter here.
    DO229_getFastCorr(store.get(), kPrn, 5, 1300.0, true, &slot, &age);
    EXPECT_EQ(slot->mt10, nullptr);
    DO229SatRecord* record = nullptr;
    std::uint16_t iode = 0;
    // No long-term correction has been stored, yet the record is needed for its mt10 link. It is
    // read without a null check, which relies on PRN 5 being in the mask.
    DO229_getLongTermCorr(store.get(), kPrn, 5, 1300.0, false, &iode, &record, &age);
    EXPECT_EQ(record->mt10, &provider().mt10);
    DO229_getLongTermCorr(store.get(), kPrn, 5, 1300.0, true, &iode, &record, &age);
    EXPECT_EQ(record->mt10, nullptr);
}

TEST_F(Do229Query, Sigma2UdreByUdrei) {
    // (UDRE / 3.290527)^2 for UDRE 0.75 m to 150 m, as float32.
    const double expected[14] = {0.0519507, 0.0923569, 0.144308, 0.282843, 0.467557, 0.831212, 1.29877,
                                 1.87023,   2.54559,   3.32485,  5.19507,  20.7803,  230.892,  2078.03};
    for (unsigned udrei = 0; udrei < 14; ++udrei) {
        DO229FastCorrSlot slot{};
        // ringPosition is the index of the newest entry, so it has to name the entry filled in
        // below.
        slot.ringPosition = 1;
        // The fields are time, sender PRN, message type, IODF, PRC and UDREI. PRC counts in steps
        // of 0.125 m, so 16 gives the 2 m expected below.
        slot.ring[1] = {1000, kPrn, 2, 0, 16, static_cast<std::uint8_t>(udrei)};
        DO229SatCorrection c{};
        float prc = 0, rrc = 0, sigma2 = 0;
        // The slot's time-outs are 0, yet a correction 1 s old must count as valid: a zero
        // time-out does not mean already expired.
        DO229_evaluateFastCorr(&slot, 1001.0, false, &c, &prc, &rrc, &sigma2);
        // Six significant digits, as the table gives them.
        EXPECT_NEAR(sigma2, expected[udrei], expected[udrei] * 5e-6) << udrei;
        EXPECT_EQ(c.sigma2Udre, sigma2) << udrei;
        EXPECT_EQ(c.valid, 1);
        EXPECT_EQ(prc, 2.0f);
        EXPECT_EQ(c.degradationData, 0);  // no MT 7, no MT 10
    }
}

// A fast-correction slot with its MT 7 block and MT 10 record: newest
// correction at 10,000 s (PRC 10 m, IODF 1, MT 2); ring entries 6 s and 50 s
// before it (9 m, IODF 0; 5 m, IODF 2); degradation rate 0.0002 m/s^2,
// t_lat 2 s, time-outs 117 s en route and 78 s precision approach, the
// smallest en-route time-out of the MT 2 block 99 s; Brrc 0.5 m, Cer 2.5 m.
struct FastFixture {
    DO229FastCorrSlot slot{};
    DO229Mt7Block mt7{};
    DO229DegradationFactors mt10{};

    FastFixture() {
        mt7.time = 9990;
        mt7.t_lat = 2;
        // This rate and the time-outs 117 s and 78 s form one row of DO-229 table A-8, that of
        // indicator 5.
        mt7.rate[0] = 0.0002f;
        for (int i = 0; i < 13; ++i) {
            mt7.timeoutEnRoute[i] = 117;
            mt7.timeoutPrecision[i] = 78;
        }
        // The window w is the smallest en-route time-out of the block, not the satellite's own 117
        // s. This one entry makes w = 99 s and so sets which ring entry the range rate is formed
        // with.
        mt7.timeoutEnRoute[3] = 99;
        // Raw units: Brrc counts in 0.002 m, so 250 is 0.5 m, and Cer in 0.5 m, so 5 is 2.5 m.
        mt10.Brrc = 250;
        mt10.Cer = 5;
        slot.timeoutEnRoute = 117;
        slot.timeoutPrecision = 78;
        slot.ringPosition = 3;
        slot.ring[3] = {10000, kPrn, 2, 1, 80, 4};
        slot.ring[2] = {9994, kPrn, 2, 0, 72, 4};
        slot.ring[1] = {9950, kPrn, 2, 2, 40, 4};
        // These pointers refer to members of the same object, so a copied FastFixture would still
        // point into the original. Pass it by reference.
        slot.mt7 = &mt7;
        slot.mt10 = &mt10;
    }
};

TEST(Do229FastEvaluation, DegradationTermsWorkedOutByHand) {
    constexpr double a = 0.0002;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; all they may
        // change is the fixture passed in.
        void (*change)(FastFixture&);
        double t;
        // epsFc is a (diff + t_lat + 1)^2 / 2. At 10,020 s that is 20 + 2 + 1 = 23, hence 0.0002 x
        // 529 / 2 = 0.0529 m. An MT 6 at 10,010 s restarts this count, giving 13, but leaves the
        // factor diff + 1 = 21 of epsRrc alone.
        double rrc, epsFc, epsRrc, epsEr;
    };
    // D = 50 s is closest to w / 2 = 49.5 s: RRC = (10 - 5) / 50 = 0.1 m/s.
    // IODF 1 after 2: (1 - 2) mod 3 = 2, so eps_rrc = (a w / 4 + Brrc / D)(diff + 1).
    const Case cases[] = {
        {"plain, diff 20", [](FastFixture&) {}, 10020.0, 0.1, a * 23 * 23 / 2, (a * 99 / 4 + 0.5 / 50) * 21,
         0.0},
        {"diff 80 beyond the precision time-out: eps_er", [](FastFixture&) {}, 10080.0, 0.1, a * 83 * 83 / 2,
         (a * 99 / 4 + 0.5 / 50) * 81, 2.5},
        {"MT 6 update at 10,010 s shortens the age", [](FastFixture& f) { f.slot.mt6Time = 10010; }, 10020.0,
         0.1, a * 13 * 13 / 2, (a * 99 / 4 + 0.5 / 50) * 21, 0.0},
        {"IODF 0 after 2: (0 - 2) mod 3 = 1", [](FastFixture& f) { f.slot.ring[3].IODF = 0; }, 10020.0, 0.1,
         a * 23 * 23 / 2, 0.0, 0.0},
        {"IODF 3: c = |D - w / 2| = 0.5", [](FastFixture& f) { f.slot.ring[3].IODF = 3; }, 10020.0, 0.1,
         a * 23 * 23 / 2, (a * 0.5 / 2 + 0.5 / 50) * 21, 0.0},
        {"previous entry UDREI 14: RRC 0", [](FastFixture& f) { f.slot.ring[2].UDREI = 14; }, 10020.0, 0.0,
         a * 23 * 23 / 2, (a * 99 / 4 + 0.5 / 50) * 21, 0.0},
        {"no ring entry near w / 2",
         [](FastFixture& f) {
             // Entries 2,000 s and 1,500 s older than the newest are no partners for a range rate,
             // so RRC and eps_rrc are both 0, while prc and eps_fc, which need only the newest
             // entry, are unaffected.
             f.slot.ring[1].time = 8000;
             f.slot.ring[2].time = 8500;
         },
         10020.0, 0.0, a * 23 * 23 / 2, 0.0, 0.0},
        {"entries at the newest time (D = 0) are never chosen",
         [](FastFixture& f) {
             // With D = 0 both (PRC difference) / D and Brrc / D would divide by zero; the
             // isfinite check below covers this case.
             f.slot.ring[1].time = 10000;
             f.slot.ring[2].time = 10000;
         },
         10020.0, 0.0, a * 23 * 23 / 2, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps one case's change from leaking into the next.
        FastFixture f;
        c.change(f);
        DO229SatCorrection out{};
        float prc = 0, rrc = 0, sigma2 = 0;
        DO229_evaluateFastCorr(&f.slot, c.t, false, &out, &prc, &rrc, &sigma2);
        EXPECT_EQ(out.valid, 1) << c.what;
        EXPECT_EQ(out.degradationData, 1) << c.what;
        // prc is the broadcast value and is not carried forward with the rate: at 20 s and 0.1 m/s
        // that would be 12 m. The rate is returned separately.
        EXPECT_EQ(prc, 10.0f) << c.what;
        EXPECT_NEAR(rrc, c.rrc, 1e-7) << c.what;
        EXPECT_NEAR(out.epsFc, c.epsFc, c.epsFc * 1e-6) << c.what;  // the rate is a float32
        // In the plain case a w / 4 = 0.00495 and Brrc / D = 0.01, so eps_rrc = 0.01495 x 21 =
        // 0.31395 m.
        EXPECT_NEAR(out.epsRrc, c.epsRrc, 1e-7) << c.what;
        EXPECT_TRUE(std::isfinite(out.epsRrc)) << c.what;
        EXPECT_EQ(out.epsEr, c.epsEr) << c.what;
    }
    // Without MT 7 and MT 10: no degradation terms; beyond the time-out not valid.
    FastFixture f;
    f.slot.mt7 = nullptr;
    f.slot.mt10 = nullptr;
    DO229SatCorrection out{};
    float prc = 0, rrc = 0, sigma2 = 0;
    DO229_evaluateFastCorr(&f.slot, 10020.0, false, &out, &prc, &rrc, &sigma2);
    EXPECT_EQ(out.degradationData, 0);
    EXPECT_EQ(out.epsFc, 0.0);
    // The older ring entries are still there, but without an MT 7 no rate is formed from them.
    EXPECT_EQ(rrc, 0.0f);
    // The age is exactly the en-route time-out of 117 s, so the limit itself already counts as
    // expired.
    DO229_evaluateFastCorr(&f.slot, 10117.0, false, &out, &prc, &rrc, &sigma2);
    EXPECT_EQ(out.valid, 0);
}

TEST(Do229LongTermEvaluation, CorrectionsAndEpsLtcWorkedOutByHand) {
    // Received at 86,399,850 s; evaluated 250 s later, 100 s into a day:
    // dt = 100 - 86,000 + 86,400 = 500 s.
    constexpr std::uint32_t kReceived = 86399850;
    // This is 1,000 days plus 100 s, so the time of day has passed midnight while t_oe still
    // belongs to the day before. The raw difference of -85,900 s needs a day added to give 500 s.
    constexpr double kT = 86400100.0;
    DO229DegradationFactors mt10{};
    mt10.Cltc_lsb = 125;  // 0.25 m
    mt10.Cltc_v1 = 625;   // 0.03125 m/s
    mt10.Iltc_v1 = 300;
    mt10.Cltc_v0 = 375;  // 0.75 m
    mt10.Iltc_v0 = 120;
    mt10.Cgeo_lsb = 500;  // 0.25 m
    mt10.Cgeo_v = 625;    // 0.03125 m/s
    mt10.Igeo = 600;
    mt10.Cer = 5;  // 2.5 m
    DO229SatRecord r{};
    r.longTermTime = kReceived;
    r.longTerm.velocityCode = 1;
    r.longTerm.t_oe = 86000;
    r.longTerm.dx = 8;       // 1 m
    r.longTerm.dxRate = 64;  // 0.03125 m/s
    r.longTerm.da_f0 = -4;   // -4 x 2^-31 s
    r.longTerm.da_f1 = 2;    // 2 x 2^-39 s/s
    // The record keeps the address, so the later edits to mt10 take effect at the next evaluation
    // without being linked again.
    r.mt10 = &mt10;
    double pos[3], vel[3];
    float clock = 0, clockRate = 0, epsLtc = 0;
    DO229SatCorrection c{};
    c.valid = 1;
    // The first flag selects the GEO form of eps_ltc, the second precision approach.
    DO229_evaluateLongTermCorr(&r, false, &c, false, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_DOUBLE_EQ(pos[0], 1.0 + 0.03125 * 500);
    EXPECT_DOUBLE_EQ(vel[0], 0.03125);
    EXPECT_FLOAT_EQ(clockRate, static_cast<float>(2 * 0x1p-39 * kC));
    // The offset gives about -0.558 m and the drift over 500 s about +0.545 m. They nearly cancel,
    // so a wrong sign or a wrong dt shows clearly.
    EXPECT_FLOAT_EQ(clock, static_cast<float>(-4 * 0x1p-31 * kC + 2 * 0x1p-39 * kC * 500));
    // 6.5 m in all. The excess is counted from t_oe (500 - 300), not from the 250 s since
    // reception.
    EXPECT_FLOAT_EQ(epsLtc, 0.25f + 0.03125f * 200);  // dt beyond I = 300 by 200 s
    EXPECT_DOUBLE_EQ(c.epsLtc, 0.25 + 0.03125 * 200);
    EXPECT_EQ(c.epsEr, 2.5);  // en route, more than 240 s old
    EXPECT_EQ(c.degradationData, 1);
    // GEO: within I_geo = 600 s: 0; beyond I_geo = 300 s by 200 s: C_geo_lsb
    // (raw 500 at DO-229's 0.0005 m, as the Qbn blocks scale it) + C_geo_v x 200.
    DO229_evaluateLongTermCorr(&r, true, &c, false, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_EQ(epsLtc, 0.0f);
    mt10.Igeo = 300;
    DO229_evaluateLongTermCorr(&r, true, &c, false, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_FLOAT_EQ(epsLtc, 0.25f + 0.03125f * 200);
    // Velocity code 0: floor(250 / 120) x 0.75 m; without I_ltc_v0 0.5 m.
    r.longTerm.velocityCode = 0;
    DO229_evaluateLongTermCorr(&r, false, &c, false, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_FLOAT_EQ(epsLtc, 1.5f);
    // With velocity code 0 the rates still present in the record are ignored, so only the 1 m
    // offset remains.
    EXPECT_DOUBLE_EQ(pos[0], 1.0);
    EXPECT_EQ(clockRate, 0.0f);
    // An interval of 0 cannot be divided by, so the fixed 0.5 m takes the place of the step
    // formula.
    mt10.Iltc_v0 = 0;
    DO229_evaluateLongTermCorr(&r, false, &c, false, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_EQ(epsLtc, 0.5f);
    // For this fallback the two outputs differ: the 0.5 m comes back only through the float
    // argument, while the field in c is 0.
    EXPECT_EQ(c.epsLtc, 0.0);
    // No MT 10: 0.5 m and no degradation data.
    r.mt10 = nullptr;
    DO229_evaluateLongTermCorr(&r, false, &c, false, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_EQ(epsLtc, 0.5f);
    EXPECT_EQ(c.degradationData, 0);
    // 250 s is stale for precision approach, 360 s en route.
    DO229_evaluateLongTermCorr(&r, false, &c, true, kT, pos, vel, &clock, &clockRate, &epsLtc);
    EXPECT_EQ(c.valid, 0);
    // A stale record clears the position correction instead of leaving the 1 m of the call before.
    EXPECT_EQ(pos[0], 0.0);
    // The previous call left valid at 0. Without this reset the last check would pass even if the
    // function did nothing.
    c.valid = 1;
    DO229_evaluateLongTermCorr(&r, false, &c, false, kReceived + 360.0, pos, vel, &clock, &clockRate,
                               &epsLtc);
    EXPECT_EQ(c.valid, 0);
}

TEST_F(Do229Query, DeltaUdreAvailability) {
    receive(prnMask(0, {5}), 1000, DO229_storePRNMask);
    struct Case {
        const char* what;
        // Reception times, where 0 means never received: in the first case an MT 27 at time 0
        // would be only 2,000 s old, yet no data is reported.
        std::uint32_t mt27, covariance;
        double t;
        bool precisionApproach;
        bool result;
        std::uint8_t valid, dUdreData;
    };
    const Case cases[] = {
        {"neither", 0, 0, 2000, false, true, 1, 0},
        {"MT 28 100 s old", 0, 1900, 2000, false, true, 1, 1},
        {"MT 28 400 s old en route", 0, 1600, 2000, false, true, 1, 0},
        {"MT 28 300 s old, precision approach", 0, 1700, 2000, true, true, 1, 0},
        {"MT 27 80,000 s old", 1000, 0, 81000, false, true, 1, 1},
        {"MT 27 90,000 s old", 1000, 0, 91000, false, true, 1, 0},
        {"MT 27 and MT 28", 1000, 1900, 2000, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The times are written straight into the store. Index 0 is the mask position of PRN 5,
        // the only satellite in the mask.
        provider().mt27Time = c.mt27;
        provider().satellites[0].covarianceTime = c.covariance;
        DO229SatCorrection out{};
        // 7 is neither of the values expected below, so a field the function leaves untouched
        // makes the check fail.
        out.valid = 7;
        out.dUdreData = 7;
        EXPECT_EQ(DO229_evaluatedUDREAvl(store.get(), kPrn, 5, c.t, c.precisionApproach, &out), c.result)
            << c.what;
        EXPECT_EQ(out.valid, c.valid) << c.what;
        EXPECT_EQ(out.dUdreData, c.dUdreData) << c.what;
        if (c.result) {
            EXPECT_EQ(out.dUdre, 1.0) << c.what;
        }
    }
    DO229SatCorrection out{};
    EXPECT_FALSE(DO229_evaluatedUDREAvl(store.get(), kPrn, 0, 2000, false, &out));
    EXPECT_FALSE(DO229_evaluatedUDREAvl(store.get(), kPrn, 33, 2000, false, &out));
    // PRN 6 is a valid number but not in the mask, whereas 0 and 33 lie outside the range 1 to 32.
    EXPECT_FALSE(DO229_evaluatedUDREAvl(store.get(), kPrn, 6, 2000, false, &out));
}

// Providers in slots 0-2 (PRN 120, 121, 122), each with a current mask.
struct SelectionFixture {
    std::unique_ptr<DO229Store> store{new DO229Store};
    static constexpr std::uint32_t kT = 5000;

    SelectionFixture() {
        std::memset(static_cast<void*>(store.get()), 0, sizeof *store);
        DO229_initStore(store.get());
        for (std::uint8_t i = 0; i < 3; ++i) {
            store->providerSlots[i] = i;
            DO229Provider& p = store->providers[i];
            p.prn = static_cast<std::uint8_t>(120 + i);
            // 0 is the index of a real mask buffer; 255 is the value for no current mask.
            p.currentMask = 0;
            p.serviceProviderId = i;
            // Deadlines 0 to 3 are for en route and 4 to 7 for precision approach. Within a set
            // they are the next fast correction, the fast-correction time-out, the long-term
            // corrections and the ionosphere. All providers get the same values, so a case changes
            // only what it tests.
            for (int set = 0; set < 8; set += 4) {
                p.deadlines[set + 0] = kT + 10;
                p.deadlines[set + 1] = kT + 100;
                p.deadlines[set + 2] = kT + 200;
                p.deadlines[set + 3] = kT + 300;
            }
        }
        store->providerCount = 3;
    }
    DO229Provider& slot(int i) { return store->providers[i]; }
};

TEST(Do229Selection, ChoosesTheProviderToFollow) {
    // Latitude and longitude are in radians, the height in metres. The longitude of 0.1 rad, about
    // 5.7 degrees, lies below the 36 degree limit, so service 4 would be skipped here unless it is
    // the one wanted.
    const Llh known(0.8, 0.1, 100.0);
    const Llh unknown(-2e10, -2e10, -2e10);
    struct Case {
        const char* what;
        void (*change)(SelectionFixture&);
        // 15 accepts any service; another value has to equal the provider's service ID.
        std::uint8_t wanted;
        Llh position;
        // output is the provider found, selected the one returned and recorded in the store.
        // Without a usable position or service ID the first is still reported while the second
        // stays 0.
        std::uint8_t output, selected;
    };
    const Case cases[] = {
        {"equal deadlines: the lower slot", [](SelectionFixture&) {}, 15, known, 120, 120},
        {"the latest fast-correction deadline",
         [](SelectionFixture& f) { f.slot(2).deadlines[0] = SelectionFixture::kT + 11; }, 15, known, 122,
         122},
        {"best without fresh ionosphere: the first with it",
         [](SelectionFixture& f) {
             f.slot(2).deadlines[0] = SelectionFixture::kT + 11;
             // A deadline equal to the current time already counts as passed. That rules out slot
             // 2, which has the best fast-correction deadline, and slot 0, leaving slot 1.
             f.slot(2).deadlines[3] = SelectionFixture::kT;
             f.slot(0).deadlines[3] = SelectionFixture::kT;
         },
         15, known, 121, 121},
        {"no fresh ionosphere anywhere: the first candidate",
         [](SelectionFixture& f) {
             f.slot(2).deadlines[0] = SelectionFixture::kT + 11;
             // The fallback is the lowest slot among the candidates, not slot 2, although its
             // fast-correction deadline is the latest.
             for (int i = 0; i < 3; ++i) f.slot(i).deadlines[3] = SelectionFixture::kT;
         },
         15, known, 120, 120},
        {"a timed-out fast correction is no candidate",
         [](SelectionFixture& f) { f.slot(0).deadlines[1] = SelectionFixture::kT; }, 15, known, 121, 121},
        {"no current mask is no candidate", [](SelectionFixture& f) { f.slot(0).currentMask = 255; }, 15,
         known, 121, 121},
        {"the wanted service", [](SelectionFixture&) {}, 2, known, 122, 122},
        {"an unknown service is never met", [](SelectionFixture&) {}, 7, known, 0, 0},
        {"selected with counter 4 is kept",
         [](SelectionFixture& f) {
             f.store->selectedPrn = 122;
             f.slot(2).selectionCounter = 4;
             f.slot(2).deadlines[0] = SelectionFixture::kT;  // even when no longer a candidate
         },
         15, known, 122, 122},
        {"selected with counter 3 is dropped and skipped",
         [](SelectionFixture& f) {
             f.store->selectedPrn = 120;
             // With equal deadlines PRN 120 would win again as the lower slot, so dropping it is
             // not enough; it must also be left out of this choice.
             f.slot(0).selectionCounter = 3;
         },
         15, known, 121, 121},
        {"service 4 skipped below 36 degrees of longitude",
         [](SelectionFixture& f) { f.slot(0).serviceProviderId = 4; }, 15, Llh(0.8, -0.6283, 100.0), 121,
         121},
        {"service 4 kept at 36 degrees of longitude",
         [](SelectionFixture& f) { f.slot(0).serviceProviderId = 4; }, 15,
         Llh(0.8, 0.6283185307179586, 100.0), 120, 120},
        {"service 4 kept when wanted", [](SelectionFixture& f) { f.slot(0).serviceProviderId = 4; }, 4, known,
         120, 120},
        {"service 4 kept with the position unknown",
         [](SelectionFixture& f) { f.slot(0).serviceProviderId = 4; }, 15, unknown, 120, 0},
        {"position unknown: output only", [](SelectionFixture&) {}, 15, unknown, 120, 0},
        {"height -5,000 m counts as unknown", [](SelectionFixture&) {}, 15, Llh(0.8, 0.1, -5000.0), 120, 0},
        {"service ID 255: output only", [](SelectionFixture& f) { f.slot(0).serviceProviderId = 255; }, 15,
         known, 120, 0},
    };
    for (const Case& c : cases) {
        SelectionFixture f;
        c.change(f);
        // 99 is no provider of the fixture, so the expected 0 shows that the function wrote the
        // output.
        std::uint8_t output = 99;
        EXPECT_EQ(
            DO229_selectProvider(f.store.get(), c.wanted, false, SelectionFixture::kT, c.position, &output),
            c.selected)
            << c.what;
        EXPECT_EQ(output, c.output) << c.what;
        EXPECT_EQ(f.store->selectedPrn, c.selected) << c.what;
    }
    // Keeping resets the counter; a new choice clears every counter.
    SelectionFixture f;
    f.store->selectedPrn = 121;
    // 9 is above the keeping threshold of 4, so PRN 121 stays although slot 0 would win a new
    // choice. Only its own counter is reset; the 5 in slot 2 survives.
    f.slot(1).selectionCounter = 9;
    f.slot(2).selectionCounter = 5;
    std::uint8_t output = 0;
    DO229_selectProvider(f.store.get(), 15, true, SelectionFixture::kT, known, &output);
    EXPECT_EQ(output, 121);
    EXPECT_EQ(f.slot(1).selectionCounter, 0);
    EXPECT_EQ(f.slot(2).selectionCounter, 5);
    // 2 is below the threshold, so PRN 121 is dropped and a new choice falls on slot 0. This time
    // the 5 in slot 2 is cleared too.
    f.slot(1).selectionCounter = 2;
    DO229_selectProvider(f.store.get(), 15, true, SelectionFixture::kT, known, &output);
    EXPECT_EQ(output, 120);
    EXPECT_EQ(f.slot(2).selectionCounter, 0);
    // The provider counter is cleared on request.
    f.slot(0).selectionCounter = 6;
    DO229_resetProviderCounter(f.store.get(), 120);
    EXPECT_EQ(f.slot(0).selectionCounter, 0);
}

}  // namespace
