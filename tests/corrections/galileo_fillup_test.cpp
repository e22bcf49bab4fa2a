// Galileo signal fill-up: which signals are synthesised for an epoch, and
// their values against a python3 computation (reference/galileo_fillup.py)
// with the Galileo carrier frequencies and the broadcast group delays.
#include "engine/corrections/galileo_fillup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/aiding_records.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "tests/corrections/rtcm3_store_checks.h"
#include "tests/support/python_runner.h"

namespace {

using rtcm3test::satOf;
using rtcm3test::slotOf;

constexpr SignalType kE1 = SIGNAL_GALILEO_E1BC;
constexpr SignalType kE5a = SIGNAL_GALILEO_E5A;
constexpr SignalType kE5b = SIGNAL_GALILEO_E5B;
constexpr SignalType kAltBoc = SIGNAL_GALILEO_E5ALTBOC;

const char* nameOf(SignalType t) { return t == kE5a ? "E5a" : t == kE5b ? "E5b" : "AltBOC"; }

struct FillUpTest : ::testing::Test {
    void SetUp() override {
        std::memset(set.get(), 0, sizeof *set);
        SatNav_InitStores(nullptr, gal.get(), nullptr, nullptr, nullptr, nullptr, &stores);
    }

    // A slot with a pseudorange (m) and, unless NaN, a phase (cycles).
    BaseSignalMeas* add(int svid, SignalType type, double pseudorange, double phase = NAN) {
        BaseSignalMeas* s =
            getBaseSignalMeas(getBaseSatMeas(set.get(), static_cast<SVID>(svid), 0, 1), type, 1);
        s->pseudorange = pseudorange;
        s->flags = kBaseSignalPseudorange;
        s->lockTime = 17;
        s->cn0 = 44.0f;
        if (!std::isnan(phase)) {
            s->phase = phase;
            s->phaseRange = phase * GetSignalWavelength(type, 0);
            s->flags |= kBaseSignalPhase | kBaseSignalFromMsm;
        }
        return s;
    }

    // The python3 values {pseudorange, phase, phase range} for a source slot.
    std::vector<double> expected(SignalType source, SignalType target, int svid, const char* bgd = "") {
        const BaseSatMeas* sat = satOf(*set, svid);
        const BaseSignalMeas* s = slotOf(sat, source);
        const BaseSignalMeas* e1 = slotOf(sat, kE1);
        char args[256];
        std::snprintf(args, sizeof args, "%s %s %.17g %.17g %.17g %s", nameOf(source), nameOf(target),
                      s->pseudorange, e1->pseudorange, s->phase, bgd);
        const auto rows = kel::test::runPythonRows("tests/corrections/reference/galileo_fillup.py", args);
        EXPECT_EQ(rows.size(), 1u) << "python3 did not run";
        return rows.empty() ? std::vector<double>{0, 0, 0} : rows[0];
    }

    void expectFilled(int svid, SignalType target, SignalType source, const std::vector<double>& values) {
        const BaseSignalMeas* t = slotOf(satOf(*set, svid), target);
        ASSERT_NE(t, nullptr) << svid << " " << nameOf(target);
        EXPECT_NEAR(t->pseudorange, values[0], 1e-6);
        EXPECT_NEAR(t->phase, values[1], 1e-6);
        EXPECT_NEAR(t->phaseRange, values[2], 1e-6);
        EXPECT_EQ(t->signalType, target);
        EXPECT_EQ(t->flags,
                  kBaseSignalPseudorange | kBaseSignalPhase | kBaseSignalFromMsm | kBaseSignalSynthesised);
        const BaseSignalMeas* s = slotOf(satOf(*set, svid), source);
        EXPECT_EQ(t->lockTime, s->lockTime);
        EXPECT_EQ(t->cn0, s->cn0);
    }

    std::unique_ptr<BaseMeasSet> set = std::make_unique<BaseMeasSet>();
    std::unique_ptr<SatNavGALStore> gal = std::make_unique<SatNavGALStore>();
    SatNavStore stores{};
};

TEST_F(FillUpTest, E5aOnlyGivesE5bFromE5a) {
    add(71, kE1, 23000000.0, 120866000.25);
    add(71, kE5a, 23000007.5, 90250000.5);
    add(72, kE1, 24000000.0);  // no E5: not filled
    const auto values = expected(kE5a, kE5b, 71);
    fillUpGalileoSignals(&stores, set.get());
    expectFilled(71, kE5b, kE5a, values);
    EXPECT_EQ(slotOf(satOf(*set, 72), kE5b), nullptr);
    EXPECT_EQ(slotOf(satOf(*set, 72), kE5a), nullptr);
}

TEST_F(FillUpTest, OneSatelliteWithE5bLeavesTheOthersAsTheyAre) {
    add(71, kE1, 23000000.0);
    add(71, kE5b, 23000006.0, 92000000.5);
    add(73, kE1, 25000000.0);
    add(73, kE5a, 25000008.0, 98000000.5);
    fillUpGalileoSignals(&stores, set.get());
    EXPECT_EQ(slotOf(satOf(*set, 73), kE5b), nullptr);
    EXPECT_EQ(slotOf(satOf(*set, 71), kE5a), nullptr);
}

TEST_F(FillUpTest, AltBocOnlyGivesE5bThenE5aFromAltBoc) {
    add(80, kE1, 21000000.0, 110000000.75);
    add(80, kAltBoc, 21000005.0, 83000000.25);
    const auto e5b = expected(kAltBoc, kE5b, 80);
    const auto e5a = expected(kAltBoc, kE5a, 80);
    fillUpGalileoSignals(&stores, set.get());
    expectFilled(80, kE5b, kAltBoc, e5b);
    expectFilled(80, kE5a, kAltBoc, e5a);
    // E5b was made first: it takes the earlier free slot.
    const BaseSatMeas* sat = satOf(*set, 80);
    EXPECT_EQ(sat->signals[2].signalType, kE5b);
    EXPECT_EQ(sat->signals[3].signalType, kE5a);
}

TEST_F(FillUpTest, SatelliteWithoutE1PseudorangeOrSourcePhaseIsNotFilled) {
    BaseSignalMeas* e1 = add(74, kE1, 22000000.0, 115000000.0);
    e1->flags = kBaseSignalPhase;  // phase only
    add(74, kE5a, 22000007.0, 86000000.5);
    add(75, kE1, 22000000.0);
    add(75, kE5a, 22000007.0);  // pseudorange only
    fillUpGalileoSignals(&stores, set.get());
    EXPECT_EQ(slotOf(satOf(*set, 74), kE5b), nullptr);
    EXPECT_EQ(slotOf(satOf(*set, 75), kE5b), nullptr);
}

TEST_F(FillUpTest, GroupDelayOfTheNavigationRecord) {
    add(76, kE1, 23000000.0, 120866000.25);
    add(76, kE5a, 23000007.5, 90250000.5);
    add(77, kE1, 23500000.0, 123000000.25);
    add(77, kE5a, 23500006.5, 92000000.5);
    SatNavGALEph eph;
    std::memset(&eph, 0, sizeof eph);
    eph.TOW = 345600000;
    eph.WNc = 2000;
    eph.SVID = 76;
    eph.Source = 2;  // I/NAV
    eph.IODnav = 10;
    eph.health = 0;
    eph.BGD_L1E5a = 4.5e-9f;
    eph.BGD_L1E5b = -2e10f;
    eph.BGD_L1AE6A = -2e10f;
    SatNav_StoreNavRecord(&stores, &eph, CONSTELLATION_GALILEO);
    ASSERT_NE(SatNav_GetLatestNavRecord(&stores, kListGALInav, 76), nullptr);
    char bgd[32];
    std::snprintf(bgd, sizeof bgd, "%.9g", static_cast<double>(eph.BGD_L1E5a));
    const auto with = expected(kE5a, kE5b, 76, bgd);
    const auto without = expected(kE5a, kE5b, 77);
    fillUpGalileoSignals(&stores, set.get());
    expectFilled(76, kE5b, kE5a, with);
    expectFilled(77, kE5b, kE5a, without);
    // The delay matters: 4.5 ns is 1.35 m on E1.
    const auto ignored = expected(kE5a, kE5b, 76);
    EXPECT_GT(std::abs(ignored[0] - with[0]), 0.1);
}

}  // namespace
