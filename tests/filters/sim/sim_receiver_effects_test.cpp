// Receiver effects of the RTK scenarios against the plain simulation of GPS
// and GLONASS (the real GLONASS navigation file dated onto the simulated
// day): the carrier of each receiver moves by exactly its bias at the
// signal's carrier frequency (IS-GPS-200 and the GLONASS ICD give the
// frequencies here), slips move the carrier from their epoch on and step the
// loss-of-continuity counter (and restart the lock time, which the QA feed
// turns into a lock status) only when they are meant to; the same description
// gives the same records.
#include "tests/filters/sim/sim_receiver_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/common/pos_filter_state.h"
#include "engine/filters/qa/qa_filter.h"
#include "tests/filters/sim/glonass_sim.h"
#include "tests/filters/sim/gnss_simulator.h"
#include "tests/filters/sim/qa_feed.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

constexpr double kC = 299792458.0;
// IS-GPS-200 3.3.1.1; GLONASS ICD 3.3.1.4: 1602 + n 0.5625, 1246 + n 0.4375 MHz.
constexpr double kGpsL1 = 1575.42e6;
constexpr double kGpsL2 = 1227.60e6;
double gloL1(int n) { return 1602.0e6 + n * 0.5625e6; }
double gloL2(int n) { return 1246.0e6 + n * 0.4375e6; }

constexpr std::uint8_t kL1ca = 0;
constexpr std::uint8_t kL2p = 2;
constexpr std::uint8_t kL2c = 3;
constexpr std::uint8_t kGloL1ca = 8;
constexpr std::uint8_t kGloL2p = 10;
constexpr std::uint8_t kGloL2ca = 11;

bool isGlonass(int svid) { return svid >= 38 && svid <= 68; }

// 23:45 on the simulated day, when the GLONASS file holds most records.
SimConfig simConfig(const std::string& glonassNav, int count) {
    SimConfig c;
    c.firstTow = 259200.0 + 23.75 * 3600.0;
    c.glonassNavigationFile = glonassNav;
    c.count = count;
    c.noise = true;
    c.seed = 67;
    c.rover.present = true;
    c.rover.xyz[0] = -1882182.8402;
    c.rover.xyz[1] = -4464343.6597;
    c.rover.xyz[2] = 4136557.1040;
    c.base = c.rover;
    c.base.xyz[2] += 1000.0;
    return c;
}

struct Records {
    std::unique_ptr<MeasEpochRecord> rover = std::make_unique<MeasEpochRecord>();
    std::unique_ptr<MeasEpochRecord> base = std::make_unique<MeasEpochRecord>();
};

class SimReceiverEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        glonass_ = env_.dir().file("glonass.15g");
        ASSERT_TRUE(writeDatedGlonassNavigation("../shared/data/rinex/p1462100.18g", glonass_, 2015, 10, 7));
    }
    SimConfig config(int count) const { return simConfig(glonass_, count); }

    ScopedUserEnv env_;
    std::string glonass_;
};

// The first satellite of a record from index `from` on that is (not) GLONASS.
std::uint8_t pick(const MeasEpochRecord& r, bool glonass, int from = 0) {
    for (int i = from; i < r.satCount; ++i)
        if (isGlonass(r.sats[i].svid) == glonass) return r.sats[i].svid;
    return 0;
}

double frequencyOf(std::uint8_t type, int freqNumber) {
    switch (type) {
        case kL1ca:
            return kGpsL1;
        case kL2p:
        case kL2c:
            return kGpsL2;
        case kGloL1ca:
            return gloL1(freqNumber);
        case kGloL2p:
        case kGloL2ca:
            return gloL2(freqNumber);
        default:
            return 0.0;
    }
}

TEST_F(SimReceiverEffectsTest, CarrierMovesByTheBiasAtItsFrequency) {
    SimReceiverEffects effects;
    effects.bias[0] = {0.12, 0.004};
    effects.bias[1] = {-0.03, -0.0025, 0.006};  // a slope of its own in the L2 band
    GnssSimulator plain(config(2));
    GnssSimulator biased(config(2));
    ASSERT_TRUE(plain.ok());
    for (int k = 0; k < 2; ++k) {
        Records a;
        Records b;
        plain.epoch(k, a.rover.get(), a.base.get(), nullptr);
        biased.epoch(k, b.rover.get(), b.base.get(), nullptr);
        applyReceiverEffects(effects, 0, k, 1.0, b.rover.get());
        applyReceiverEffects(effects, 1, k, 1.0, b.base.get());
        int checked[2] = {0, 0};
        for (int rx = 0; rx < 2; ++rx) {
            const MeasEpochRecord& p = rx == 0 ? *a.rover : *a.base;
            const MeasEpochRecord& q = rx == 0 ? *b.rover : *b.base;
            ASSERT_EQ(p.satCount, q.satCount);
            for (int n = 0; n < p.satCount; ++n)
                for (int s = 0; s < MEAS_SLOTS_PER_SATELLITE; ++s) {
                    const SignalMeasRecord& x = p.sats[n].signals[s];
                    const SignalMeasRecord& y = q.sats[n].signals[s];
                    if ((x.flags & MEAS_FLAG_PRESENT) == 0) continue;
                    const double f = frequencyOf(x.signalType, p.sats[n].gloFreqCode - 8);
                    ASSERT_GT(f, 0.0) << static_cast<int>(x.signalType);
                    const bool ownL2 = rx == 1 && f < 1.3e9;
                    const double biasM =
                        ownL2 ? -0.03 + 0.006 * (f - 1246.0e6) / 1e6
                              : effects.bias[rx].metres + effects.bias[rx].metresPerMHz * (f - kGpsL1) / 1e6;
                    EXPECT_NEAR(y.carrierPhase - x.carrierPhase, biasM * f / kC, 1e-6);
                    EXPECT_EQ(y.pseudorange, x.pseudorange);
                    EXPECT_EQ(y.doppler, x.doppler);
                    EXPECT_EQ(y.cumLossCont, x.cumLossCont);
                    EXPECT_EQ(y.lockTime, x.lockTime);
                    ++checked[isGlonass(p.sats[n].svid) ? 1 : 0];
                }
        }
        // Both receivers: GPS L1 C/A, L2P, L2C; GLONASS L1 C/A, L2P, L2 C/A of
        // at least four satellites.
        EXPECT_GT(checked[0], 20);
        EXPECT_GE(checked[1], 2 * 3 * 4);
    }
}

TEST_F(SimReceiverEffectsTest, SlipsWithAndWithoutCounterChange) {
    GnssSimulator probe(config(1));
    Records first;
    probe.epoch(0, first.rover.get(), first.base.get(), nullptr);
    const std::uint8_t s1 = pick(*first.rover, false);
    const std::uint8_t s2 = pick(*first.rover, false, 1);
    const std::uint8_t s3 = pick(*first.rover, false, 2);
    const std::uint8_t r1 = pick(*first.rover, true);
    std::uint8_t r2 = 0;
    for (int i = 0; i < first.rover->satCount && r2 == 0; ++i)
        if (isGlonass(first.rover->sats[i].svid) && first.rover->sats[i].svid != r1)
            r2 = first.rover->sats[i].svid;
    ASSERT_TRUE(s1 != 0 && s2 != 0 && s3 != 0 && s1 != s2 && s2 != s3 && s1 != s3);
    ASSERT_TRUE(r1 != 0 && r2 != 0);
    SimReceiverEffects effects;
    effects.slips = {
        {3, 0, s1, kL1ca, 5.0, true},       // rover, counted
        {3, 0, s2, kL2c, -7.0, false},      // rover, missed by the receiver
        {4, 1, s3, kL2p, 2.0, true},        // base, counted
        {4, 1, s1, kL1ca, -1.0, false},     // base, missed
        {2, 0, r1, kGloL2ca, 3.0, true},    // GLONASS rover, counted
        {5, 0, r2, kGloL1ca, -4.0, false},  // GLONASS rover, missed
        {3, 1, r2, kGloL2p, 6.0, true},     // GLONASS base, counted
        {2, 1, r1, kGloL1ca, 2.0, false},   // GLONASS base, missed
    };
    const int epochs = 7;
    GnssSimulator plain(config(epochs));
    GnssSimulator slipped(config(epochs));
    auto state = std::make_unique<PosFilterState>();
    QAFilter_init(&state->qaFilter);
    QaFeed feed;
    for (int k = 0; k < epochs; ++k) {
        SCOPED_TRACE(k);
        Records a;
        Records b;
        SimTruth truth;
        plain.epoch(k, a.rover.get(), a.base.get(), nullptr);
        simulateEpochWithEffects(slipped, effects, k, b.rover.get(), b.base.get(), &truth);
        feed.feed(*b.rover, b.base.get(), truth, state.get());
        for (int rx = 0; rx < 2; ++rx) {
            const MeasEpochRecord& p = rx == 0 ? *a.rover : *a.base;
            const MeasEpochRecord& q = rx == 0 ? *b.rover : *b.base;
            ASSERT_EQ(p.satCount, q.satCount);
            for (int n = 0; n < p.satCount; ++n)
                for (int s = 0; s < MEAS_SLOTS_PER_SATELLITE; ++s) {
                    const SignalMeasRecord& x = p.sats[n].signals[s];
                    const SignalMeasRecord& y = q.sats[n].signals[s];
                    if ((x.flags & MEAS_FLAG_PRESENT) == 0) continue;
                    double cycles = 0.0;
                    int counted = -1;  // epoch of a counted slip
                    for (const SimCarrierSlip& sl : effects.slips)
                        if (sl.receiver == rx && sl.svid == p.sats[n].svid && sl.signalType == x.signalType &&
                            sl.epoch <= k) {
                            cycles += sl.cycles;
                            if (sl.counterChange) counted = sl.epoch;
                        }
                    EXPECT_NEAR(y.carrierPhase - x.carrierPhase, cycles, 1e-6);
                    EXPECT_EQ(y.cumLossCont,
                              static_cast<std::uint8_t>(x.cumLossCont + (counted >= 0 ? 1 : 0)));
                    EXPECT_EQ(y.lockTime, counted >= 0 ? std::max(10, (k - counted) * 1000) : x.lockTime);
                }
        }
        // The QA feed sees a loss of lock only where the counter moved.
        const auto lockStatus = [&state](std::uint8_t svid, int slot, int band) {
            return state->qaFilter.sat[qaSatIndexFromSvid(svid)].slot[slot].band[band].lockStatus;
        };
        EXPECT_EQ(lockStatus(s1, 0, 0), k == 3 ? 1 : 0);
        EXPECT_EQ(lockStatus(s2, 0, 2), 0);
        EXPECT_EQ(lockStatus(s3, 1, 1), k == 4 ? 1 : 0);
        EXPECT_EQ(lockStatus(s1, 1, 0), 0);
        EXPECT_EQ(lockStatus(r1, 0, 2), k == 2 ? 1 : 0);
        EXPECT_EQ(lockStatus(r2, 0, 0), 0);
        EXPECT_EQ(lockStatus(r2, 1, 1), k == 3 ? 1 : 0);
        EXPECT_EQ(lockStatus(r1, 1, 0), 0);
    }
}

TEST_F(SimReceiverEffectsTest, SameDescriptionGivesTheSameRecords) {
    SimReceiverEffects effects;
    effects.bias[0] = {0.2, 0.001};
    effects.bias[1] = {0.05, -0.002};
    GnssSimulator probe(config(1));
    Records first;
    probe.epoch(0, first.rover.get(), first.base.get(), nullptr);
    effects.slips = {{1, 0, pick(*first.rover, false), kL1ca, 3.0, true},
                     {2, 1, pick(*first.rover, false, 1), kL2c, -2.0, false},
                     {1, 1, pick(*first.rover, true), kGloL2ca, 1.0, true}};
    GnssSimulator one(config(4));
    GnssSimulator two(config(4));
    for (int k = 0; k < 4; ++k) {
        Records a;
        Records b;
        simulateEpochWithEffects(one, effects, k, a.rover.get(), a.base.get(), nullptr);
        simulateEpochWithEffects(two, effects, k, b.rover.get(), b.base.get(), nullptr);
        EXPECT_EQ(std::memcmp(a.rover.get(), b.rover.get(), sizeof(MeasEpochRecord)), 0) << k;
        EXPECT_EQ(std::memcmp(a.base.get(), b.base.get(), sizeof(MeasEpochRecord)), 0) << k;
    }
}

}  // namespace
}  // namespace kel::test
