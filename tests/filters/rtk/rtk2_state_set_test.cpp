// State-set maintenance of the RTK2 filters over crafted epoch sequences:
// each epoch's measurement list is written by the test (both ends, their
// geometry and continuity counters) and addRemoveStates runs on it with the
// reference-satellite operations and the bookkeeping of the engine. Per
// sequence: the result is true exactly when the state set or a reference
// changed, and the estimate is consistent after every epoch. The initial
// covariance of a rising satellite is checked against the closed forms.
#include "engine/filters/rtk/rtk2_state_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/common/estimate.h"
#include "engine/filters/common/qa_filter_state.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/generic_state.h"
#include "engine/runtime/signals.h"
#include "tests/filters/rtk/rtk2_dd_fixtures.h"
#include "tests/filters/rtk/rtk2_noise_reference.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr std::uint8_t kGps = CONSTELLATION_GPS;
constexpr std::uint8_t kL1 = SIGNAL_GPS_L1CA;
constexpr std::uint8_t kL2 = SIGNAL_GPS_L2C;

// One satellite of an epoch: its signals with the continuity counters of
// both ends.
struct Sat {
    std::uint8_t svid;
    double elevation;  // deg, both ends
    std::vector<std::int32_t> types = {kL1, kL2};
    std::uint8_t cont[2][2] = {{0, 0}, {0, 0}};  // [signal][end]
    std::uint8_t freq = 8;
};

class Rtk2StateSetTest : public RtkDdFixture {
protected:
    Rtk2StateSetTest() : qa_(std::make_unique<QAFilterState>()) { QAFilter_init(qa_.get()); }

    // The epoch's list of filter 3.
    void epoch(const std::vector<Sat>& sats) {
        startList(3);
        for (const Sat& x : sats) {
            const int b = addSatellite(x.svid, x.freq);
            for (std::size_t k = 0; k < x.types.size(); ++k) node(b, x, x.types[k], x.cont[k]);
        }
    }
    // addRemoveStates at the next second; the estimate is checked after it.
    bool run(RtkState& s, bool fullReset = false) {
        s.epochTime += 1.0;
        const bool r = addRemoveStates(*pf_, *qa_, 3, fullReset ? 1 : 0, s);
        EXPECT_TRUE(estimateIsConsistent(&s.estimate));
        EXPECT_EQ(arena()->used, entryUsed_ + usedByStates_);
        return r;
    }
    // The state of mode (made once, then started afresh: registry empty, no
    // references, the estimate of the fixture's start position).
    RtkState& fresh(std::int32_t mode) {
        RtkState*& held = mode == kRtkModeLight ? light_ : g2_;
        if (held == nullptr) {
            const std::uint32_t before = arena()->used;
            held = &state(mode);
            usedByStates_ += arena()->used - before;
        }
        RtkState& s = *held;
        resetRegistry(s);
        std::vector<float> values(static_cast<std::size_t>(s.nrNonAmbStates), 0.0f);
        std::vector<float> variances(static_cast<std::size_t>(s.nrNonAmbStates), kRtkFebVariance);
        for (int k = 0; k < 3; ++k) {
            variances[static_cast<std::size_t>(s.posIdx[k])] = kRtkPosVariance;
            variances[static_cast<std::size_t>(s.velIdx[k])] = kRtkVelVariance;
        }
        rtkStateInitFromPosition(s, kRtkRoverXyz, values.data(), variances.data());
        for (std::int32_t& b : s.bandFixState) b = 0;
        s.nrSavedWideLanes = 0;
        for (std::int32_t& c : s.noSlotCount) c = 0;
        s.epochTime = 1000.0;
        s.baselineLength = 3000.0;
        s.ionoMode = 1;
        return s;
    }

    static bool has(const RtkState& s, std::uint8_t svid, std::uint8_t sig, std::uint8_t c = kGps) {
        return rtkStateFindSlot(s, c, svid, sig) != nullptr;
    }
    static const RtkStateSlot& slot(const RtkState& s, std::uint8_t svid, std::uint8_t sig,
                                    std::uint8_t c = kGps) {
        const RtkStateSlot* p = rtkStateFindSlot(s, c, svid, sig);
        EXPECT_NE(p, nullptr) << int(svid) << "/" << int(sig);
        static RtkStateSlot none{};
        return p != nullptr ? *p : none;
    }
    FilterMeas* head() { return pf_->filterData[3].measHead; }
    static int countStates(const RtkState& s) { return s.genState.activeCount; }
    // D of the key's ambiguity in the estimate.
    static float ambD(const RtkState& s, std::uint8_t svid, std::uint8_t sig, std::uint8_t c = kGps) {
        const int i = rtkStateGetAmbIndex(s, c, svid, sig);
        return i < 0 ? -1.0f : s.estimate.DQ.data[i];
    }
    // Every present state's sdOffset set to v.
    static void setOffsets(RtkState& s, double v) {
        for (int i = 0; i < s.genState.activeCount; ++i) {
            auto* slot = reinterpret_cast<RtkStateSlot*>(s.genState.slots[s.genState.active[i]]);
            slot->sdOffset = v;
        }
    }

    std::unique_ptr<QAFilterState> qa_;
    std::uint32_t usedByStates_ = 0;
    RtkState* light_ = nullptr;
    RtkState* g2_ = nullptr;

private:
    void node(int block, const Sat& x, std::int32_t type, const std::uint8_t cont[2]) {
        const int idx = kSigIndexTable[type].index;
        FilterMeas& m = list_->add(x.svid, type);
        m.gloFreqCode = x.freq;
        m.rxIdx = 0;
        m.satFilterSlot = static_cast<std::uint8_t>(block);
        m.satBlock = static_cast<std::uint8_t>(block);
        m.sigIdx = static_cast<std::uint8_t>(idx);
        m.rxIdx2 = 1;
        m.satFilterSlot2 = static_cast<std::uint8_t>(kDdBaseSlot0 + block);
        m.satBlock2 = static_cast<std::uint8_t>(block);
        m.sigIdx2 = static_cast<std::uint8_t>(idx);
        m.codeUsed = 1;
        m.phaseUsed = 1;
        const int slots[2] = {m.satFilterSlot, m.satFilterSlot2};
        for (int k = 0; k < 2; ++k) {
            SatFilterData& d = pf_->satFilterData[slots[k]];
            SignalData& sd = d.sig[idx];
            sd.present = 1;
            sd.usable = 1;
            sd.sigType = type;
            sd.wavelength = GetSignalWavelength(static_cast<SignalType>(type), x.freq);
            sd.phase.aux = cont[k];
            d.geometry[0].elevation = x.elevation * kDeg;
            d.geometry[0].record[3].elevation = x.elevation * kDeg;
        }
        DA_increaseCounterSignalUsage(&m, &pf_->measEpoch[0].sat[block].usage[3], &pf_->filterData[3].usage);
    }
};

const std::vector<Sat> kThree = {{5, 60.0}, {9, 40.0}, {17, 30.0}};

}  // namespace

// ---------------------------------------------------------------------------
// Sequences

TEST_F(Rtk2StateSetTest, AddThenNothingChanges) {
    for (const std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        SCOPED_TRACE(mode);
        RtkState& s = fresh(mode);
        epoch(kThree);
        EXPECT_TRUE(run(s));
        EXPECT_EQ(countStates(s), 6);
        EXPECT_EQ(s.refSat[0].svid, 5);
        EXPECT_EQ(s.refSat[1].svid, 5);
        EXPECT_EQ(slot(s, 9, kL1).contCounter[0], 0);
        for (int k = 0; k < 2; ++k) {
            epoch(kThree);
            EXPECT_FALSE(run(s)) << "epoch " << k;
            EXPECT_EQ(countStates(s), 6);
        }
    }
}

// A continuity change at either end resets that ambiguity (GPS L1 C/A takes
// L2C along) and forgets its offset; the counters are taken up, so the next
// epoch is quiet.
TEST_F(Rtk2StateSetTest, ContinuityChangeResetsTheAmbiguity) {
    struct Row {
        const char* name;
        int signal;  // 0 L1 C/A, 1 L2C
        int end;
        std::vector<std::uint8_t> reset;  // signal types reset on PRN 9
    };
    const Row rows[] = {
        {"L1 at the rover", 0, 0, {kL1, kL2}},
        {"L1 at the base", 0, 1, {kL1, kL2}},
        {"L2C at the base", 1, 1, {kL2}},
        {"L2C at the rover", 1, 0, {kL2}},
    };
    for (const std::int32_t mode : {kRtkModeLight, kRtkModeG2})
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << r.name << " mode " << mode);
            RtkState& s = fresh(mode);
            epoch(kThree);
            ASSERT_TRUE(run(s));
            setOffsets(s, 0.19);
            std::vector<Sat> sats = kThree;
            sats[1].cont[r.signal][r.end] = 1;
            epoch(sats);
            EXPECT_TRUE(run(s));
            for (std::uint8_t t : {kL1, kL2}) {
                const bool reset = std::find(r.reset.begin(), r.reset.end(), t) != r.reset.end();
                EXPECT_EQ(slot(s, 9, t).newAmb, reset ? 1 : 0) << int(t);
                EXPECT_EQ(slot(s, 9, t).sdOffset, reset ? -2e10 : 0.19) << int(t);
                EXPECT_EQ(slot(s, 17, t).newAmb, 0);
                EXPECT_EQ(slot(s, 17, t).sdOffset, 0.19);
            }
            EXPECT_EQ(slot(s, 9, sats[1].types[r.signal]).contCounter[r.end], 1);
            epoch(sats);
            EXPECT_FALSE(run(s));
        }
}

// The full-reset flag resets every ambiguity and forgets every offset; the
// states stay.
TEST_F(Rtk2StateSetTest, FullResetKeepsTheStates) {
    for (const std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        SCOPED_TRACE(mode);
        RtkState& s = fresh(mode);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        setOffsets(s, 0.19);
        s.bandFixState[0] = 5;
        epoch(kThree);
        EXPECT_TRUE(run(s, true));
        EXPECT_EQ(countStates(s), 6);
        for (std::uint8_t svid : {9, 17})
            for (std::uint8_t t : {kL1, kL2}) {
                EXPECT_EQ(slot(s, svid, t).newAmb, 1);
                EXPECT_EQ(slot(s, svid, t).base.isNew, 0);
            }
        for (std::uint8_t svid : {5, 9, 17}) EXPECT_EQ(slot(s, svid, kL1).sdOffset, -2e10);
        EXPECT_EQ(s.bandFixState[0], 0);
        EXPECT_EQ(s.refSat[0].svid, 5);
    }
}

// A fixed wide-lane whose two float ambiguities are 0.15 cycle off an
// integer (neither fixed) is dropped: both states leave and come back new;
// at 0.05 cycle they stay.
TEST_F(Rtk2StateSetTest, InconsistentWideLaneIsDropped) {
    struct Row {
        double offset;
        bool dropped;
    };
    for (const Row& r : {Row{0.15, true}, Row{0.05, false}, Row{-0.85, true}, Row{2.95, false}}) {
        SCOPED_TRACE(r.offset);
        RtkState& s = fresh(kRtkModeG2);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        const int n1 = rtkStateGetAmbIndex(s, kGps, 9, kL1);
        const int n2 = rtkStateGetAmbIndex(s, kGps, 9, kL2);
        const int pair = rtkStateGetPairIndex(s, kGps, 9, kL1, kL2);
        ASSERT_GE(pair, 0);
        s.estimate.value.data[n1] = 7.0f;
        s.estimate.value.data[n2] = static_cast<float>(7.0 - 3.0 - r.offset);
        s.ambFixedFlag[pair] = 1;
        EXPECT_EQ(dropInconsistentWideLanes(s), r.dropped);
        EXPECT_EQ(rtkStateIsMarkedForRemoval(s, kGps, 9, kL1), r.dropped);
        EXPECT_EQ(rtkStateIsMarkedForRemoval(s, kGps, 9, kL2), r.dropped);
        EXPECT_FALSE(rtkStateIsMarkedForRemoval(s, kGps, 17, kL1));
        epoch(kThree);
        EXPECT_EQ(run(s), r.dropped);
        EXPECT_EQ(slot(s, 9, kL1).base.isNew, r.dropped ? 1 : 0);
        EXPECT_EQ(slot(s, 9, kL2).base.isNew, r.dropped ? 1 : 0);
        EXPECT_EQ(countStates(s), 6);
    }
}

// A setting satellite: LIGHT keeps it occluded (no change), then removes it
// after 300 s; G2 removes it at once. A rising one is added with the initial
// covariance of the noise model.
TEST_F(Rtk2StateSetTest, SettingAndRisingSatellites) {
    {
        SCOPED_TRACE("LIGHT");
        RtkState& s = fresh(kRtkModeLight);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        const std::vector<Sat> two = {kThree[0], kThree[1]};
        epoch(two);
        EXPECT_FALSE(run(s));
        EXPECT_TRUE(rtkStateIsOccluded(s, kGps, 17, kL1));
        EXPECT_EQ(countStates(s), 6);
        s.epochTime += 298.0;
        epoch(two);
        EXPECT_FALSE(run(s));  // 299 s
        epoch(two);
        EXPECT_TRUE(run(s));  // 300 s
        EXPECT_FALSE(has(s, 17, kL1));
        EXPECT_EQ(countStates(s), 4);
    }
    {
        SCOPED_TRACE("G2");
        RtkState& s = fresh(kRtkModeG2);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        epoch({kThree[0], kThree[1]});
        EXPECT_TRUE(run(s));
        EXPECT_FALSE(has(s, 17, kL1));
        EXPECT_EQ(countStates(s), 4);
    }
    // Rising: the ambiguities' D is the satellite's 20000 plus the
    // reference's 20000; LIGHT's code state f(e) at both ends plus the
    // reference's, its ionosphere state likewise (T = 3 km).
    for (const std::int32_t mode : {kRtkModeLight, kRtkModeG2}) {
        SCOPED_TRACE(::testing::Message() << "rising, mode " << mode);
        RtkState& s = fresh(mode);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        std::vector<Sat> four = kThree;
        four.push_back({23, 20.0});
        epoch(four);
        EXPECT_TRUE(run(s));
        EXPECT_EQ(countStates(s), 8);
        EXPECT_FLOAT_EQ(ambD(s, 23, kL1), 40000.0f);
        EXPECT_FLOAT_EQ(ambD(s, 23, kL2), 40000.0f);
        if (mode != kRtkModeLight) continue;
        const int c = rtkStateGetCodeIndex(s, kGps, 23, kL1);
        const int i = rtkStateGetIonoIndex(s, kGps, 23);
        const double code = 2.0 * (refCodeVariance(20.0) + refCodeVariance(60.0));
        const auto iono = [](double e) {
            const double v = std::pow(std::sin(e * kDeg), -1.1812) * std::sqrt(3.0) * 7.8968e-4;
            return v * v;
        };
        EXPECT_NEAR(s.estimate.DQ.data[c], code, 1e-6 * code);
        EXPECT_NEAR(s.estimate.DQ.data[i], iono(20.0) + iono(60.0), 1e-6 * iono(20.0));
    }
}

// G2: a band whose reference has no successor with usable states (the other
// satellite slipped) restarts its constellation; the states come back new
// and a reference is chosen again.
TEST_F(Rtk2StateSetTest, G2BandWithoutReferenceRestartsItsConstellation) {
    RtkState& s = fresh(kRtkModeG2);
    const std::vector<Sat> two = {{5, 60.0}, {9, 40.0}};
    epoch(two);
    ASSERT_TRUE(run(s));
    ASSERT_EQ(s.refSat[0].svid, 5);
    Sat slipped = two[1];
    slipped.cont[0][0] = slipped.cont[1][0] = 1;
    epoch({slipped, {12, 35.0}});
    EXPECT_TRUE(run(s));
    EXPECT_FALSE(has(s, 5, kL1));
    for (std::uint8_t svid : {9, 12})
        for (std::uint8_t t : {kL1, kL2}) EXPECT_EQ(slot(s, svid, t).base.isNew, 1) << int(svid);
    EXPECT_EQ(s.refSat[0].svid, 9);
    EXPECT_EQ(s.refSat[1].svid, 9);
}

// LIGHT: all twelve GPS slots taken; the next epoch has none of those
// satellites but two new ones, which find no slot (noSlotCount 2, no free
// slot) and no candidate with states, so the band's proposal is empty: their
// 4 measurements leave the set, the ambiguities are reset and the band keeps
// its (now occluded) reference.
TEST_F(Rtk2StateSetTest, LightExcessOfSatellitesWithoutSlots) {
    RtkState& s = fresh(kRtkModeLight);
    std::vector<Sat> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({static_cast<std::uint8_t>(1 + i), 70.0 - 4.0 * i});
    epoch(twelve);
    ASSERT_TRUE(run(s));
    ASSERT_EQ(countStates(s), 24);
    ASSERT_EQ(s.refSat[0].svid, 1);
    epoch({{20, 50.0}, {21, 45.0}});
    EXPECT_TRUE(run(s));
    EXPECT_EQ(head(), nullptr);
    EXPECT_EQ(pf_->filterData[3].usage.nrPhase, 0);
    EXPECT_EQ(s.noSlotCount[rtkStateGetSatSlot(s, kGps)], 0);
    EXPECT_EQ(countStates(s), 24);
    EXPECT_EQ(s.refSat[0].svid, 1);
    EXPECT_EQ(s.refSat[1].svid, 1);
    EXPECT_EQ(s.refSat[0].hasFixedAmb, 0);
    EXPECT_TRUE(rtkStateIsOccluded(s, kGps, 1, kL1));
}

// ---------------------------------------------------------------------------
// Reference pairs and saved wide-lanes

TEST_F(Rtk2StateSetTest, CheckReferencePairs) {
    struct Row {
        const char* name;
        bool dropRefL1;
        bool slipRefL2;
        std::int32_t bandState;
        bool wideLane;  // PRN 9 has a fixed wide-lane, both ambiguities float
        bool result;
        std::int32_t bandAfter;
        bool reset9;
    };
    const Row rows[] = {
        {"reference L1 missing", true, false, 2, false, false, 0, false},
        {"reference L2C slipped", false, true, 4, false, false, 0, false},
        {"slipped, a float wide-lane: reset", false, true, 2, true, true, 0, true},
        {"intact, state 1, wide-lane: reset and 1 -> 3", false, false, 1, true, true, 3, true},
        {"intact, state 1, no wide-lane", false, false, 1, false, false, 1, false},
        {"intact, state 3: nothing", false, false, 3, true, false, 3, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RtkState& s = fresh(kRtkModeG2);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        rtkStateBeginEpoch(s);
        for (int i = 0; i < s.genState.activeCount; ++i)
            s.genState.slots[s.genState.active[i]]->markedForRemoval = 0;
        std::vector<Sat> sats = kThree;
        if (r.dropRefL1) sats[0].types = {kL2};
        if (r.slipRefL2) sats[0].cont[1][0] = 1;
        epoch(sats);
        s.bandFixState[0] = r.bandState;
        s.bandFixState[2] = 1;  // GLONASS, no reference: moves with the result
        if (r.wideLane) s.ambFixedFlag[rtkStateGetPairIndex(s, kGps, 9, kL1, kL2)] = 1;
        EXPECT_EQ(checkReferencePairs(*pf_, 3, s), r.result);
        EXPECT_EQ(s.bandFixState[0], r.bandAfter);
        EXPECT_EQ(s.bandFixState[2], r.result ? 3 : 1);
        EXPECT_EQ(slot(s, 9, kL1).newAmb, r.reset9 ? 1 : 0);
        EXPECT_EQ(slot(s, 9, kL2).newAmb, r.reset9 ? 1 : 0);
        EXPECT_EQ(slot(s, 17, kL1).newAmb, 0);
    }
}

// Step 9: with band fix state 2, a measured SVID of the saved wide-lanes is
// reset and the band goes to 4; with none measured, to 0.
TEST_F(Rtk2StateSetTest, SavedWideLanesOfStateTwo) {
    struct Row {
        std::uint8_t savedSvid;
        bool result;
        std::int32_t after;
    };
    for (const Row& r : {Row{9, true, 4}, Row{30, false, 0}}) {
        SCOPED_TRACE(int(r.savedSvid));
        RtkState& s = fresh(kRtkModeLight);
        epoch(kThree);
        ASSERT_TRUE(run(s));
        s.bandFixState[0] = 2;
        s.savedWideLanes[0] = {r.savedSvid, 2.0f};
        s.nrSavedWideLanes = 1;
        epoch(kThree);
        EXPECT_EQ(run(s), r.result);
        EXPECT_EQ(s.bandFixState[0], r.after);
        EXPECT_EQ(slot(s, 9, kL1).newAmb, r.result ? 1 : 0);
        EXPECT_EQ(slot(s, 9, kL2).newAmb, r.result ? 1 : 0);
        EXPECT_EQ(slot(s, 17, kL1).newAmb, 0);
    }
}

TEST_F(Rtk2StateSetTest, ContinuityCounterHelpers) {
    RtkState& s = fresh(kRtkModeLight);
    epoch(kThree);
    ASSERT_TRUE(run(s));
    FilterMeas* m = head()->next->next;  // PRN 9 L1
    ASSERT_EQ(m->svid, 9);
    EXPECT_FALSE(hasContCounterChanged(*pf_, *m, s));
    pf_->satFilterData[m->satFilterSlot2].sig[m->sigIdx2].phase.aux = 7;
    EXPECT_EQ(getSignalContCounter(*pf_, m->satFilterSlot2, m->sigIdx2), 7);
    EXPECT_TRUE(hasContCounterChanged(*pf_, *m, s));
    rtkStateFindSlot(s, kGps, 9, kL1)->occluded = 1;
    EXPECT_FALSE(hasContCounterChanged(*pf_, *m, s));
    rtkStateFindSlot(s, kGps, 9, kL1)->occluded = 0;
    EXPECT_TRUE(resetStatesOnContChange(*pf_, 3, s));
    EXPECT_EQ(slot(s, 9, kL1).ambReset, 1);
    EXPECT_EQ(slot(s, 9, kL2).ambReset, 1);
    EXPECT_EQ(getSignalContCounter(*pf_, 250, 0), 0xFF);
}

// Galileo E1/E5a and BeiDou B1I/B2I: states, references and a slip at the
// base of a Galileo E5a signal.
TEST_F(Rtk2StateSetTest, GalileoAndBeiDou) {
    RtkState& s = fresh(kRtkModeG2);
    const std::vector<Sat> sats = {
        {71, 55.0, {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A}},
        {75, 35.0, {SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A}},
        {161, 45.0, {SIGNAL_BEIDOU_B1I, SIGNAL_BEIDOU_B2I}},
        {165, 65.0, {SIGNAL_BEIDOU_B1I, SIGNAL_BEIDOU_B2I}},
    };
    epoch(sats);
    EXPECT_TRUE(run(s));
    EXPECT_EQ(countStates(s), 8);
    EXPECT_EQ(s.refSat[4].svid, 71);
    EXPECT_EQ(s.refSat[6].svid, 165);
    std::vector<Sat> next = sats;
    next[1].cont[1][1] = 3;
    epoch(next);
    EXPECT_TRUE(run(s));
    const std::uint8_t gal = CONSTELLATION_GALILEO;
    EXPECT_EQ(slot(s, 75, SIGNAL_GALILEO_E5A, gal).newAmb, 1);
    EXPECT_EQ(slot(s, 75, SIGNAL_GALILEO_E1BC, gal).newAmb, 0);
    epoch(next);
    EXPECT_FALSE(run(s));
}
