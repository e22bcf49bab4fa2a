// Reference satellites of the RTK2 filter: the choice rules as tables
// (elevation score, the GLONASS channel rule of MAIN DD, state requirements),
// the epoch check with its band fix states, and the switch against a dense
// double-precision re-referencing of the converged float (and fixed) filter
// of rtk_fix_fixtures.h, including the saved wide-lanes (N2 - N1).
#include "engine/filters/rtk/rtk2_ref_sats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/filter_names.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/kel_matrix.h"
#include "tests/filters/rtk/rtk_fix_fixtures.h"
#include "tests/support/dense_matrix.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

// Satellite number of a band that has no reference, both in refSat and in a proposal.
constexpr std::uint8_t kNoSatellite = 0xFF;
constexpr std::uint8_t kGlo = CONSTELLATION_GLONASS;
constexpr std::uint8_t kGloL1 = SIGNAL_GLONASS_L1CA;
constexpr std::uint8_t kGloL2 = SIGNAL_GLONASS_L2P;
constexpr int kGloBand = 2;  // GLONASS L1, partner band 3
// The elevation limit of the GLONASS rule in radians, pi / 6.
constexpr double kThirtyDegrees = 0.5235987755982988;
constexpr float kNormLimit = 10.0f;
constexpr float kAdopScale = 4.4f;

// Shared by the tests of choice, epoch check and switch. The functions under test work in two
// steps: a choice fills a proposal per carrier band and leaves refSat alone, and
// applyReferenceSatellites then moves the filter to it.
class Rtk2RefSatTest : public RtkFixFixture {
protected:
    // s reused with the GPS satellites of the tables: kRef (0.7 rad, the
    // reference of bands 0 and 1), kOther (1.2 rad) and, unless two,
    // kWideLane (0.5 rad).
    void gpsSatellites(RtkState& s, bool two = false);
    // Runs one fixing attempt. The backup has to be a copy of s taken just before, so it is
    // refreshed here on each call; callers only provide a second state of the same mode. The
    // validation result is not passed on.
    bool fix(RtkState& s, RtkState& backup) {
        rtkStateCopy(backup, s);
        bool validation = false;
        return fixAmbiguities(s, *pf_, filterOf(s.rtk2Mode), backup, kNormLimit, kAdopScale, &validation);
    }
    // Every band proposed as refSat holds it.
    static void expectProposalIsRefSat(const RtkState& s, const RefSatProposal* proposal) {
        // Satellite and signal are compared for all bands, so a band that the switch should have
        // left alone is checked as well.
        for (int b = 0; b < kRtkCarrierBands; ++b) {
            EXPECT_EQ(proposal[b].svid, s.refSat[b].svid) << "band " << b;
            EXPECT_EQ(proposal[b].signal, s.refSat[b].signal) << "band " << b;
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Choice

// GPS: the largest elevation, the current reference with 0.04 more.
TEST_F(Rtk2RefSatTest, ElevationScoreKeepsTheCurrentReference) {
    // The bonus of 0.04 prevents a change of reference for a small gain. From 0.6 the current
    // satellite scores 0.64: it beats 0.62, wins the tie at 0.64 and loses to 0.65. PRN 3 is added
    // first, which decides the tie.
    struct Row {
        const char* name;
        double current, other;  // elevations (rad) of the current reference (PRN 3) and PRN 7
        std::uint8_t chosen;
    };
    const Row rows[] = {
        {"0.6 and 0.62: 0.64 beats 0.62", 0.6, 0.62, 3},
        {"0.6 and 0.64: equal scores, the first wins", 0.6, 0.64, 3},
        {"0.6 and 0.65: the other", 0.6, 0.65, 7},
    };
    RtkState& s = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reuse(s);
        addSatellite(s, CONSTELLATION_GPS, 3, kFixL1, kFixL2, row.current, 0);
        addSatellite(s, CONSTELLATION_GPS, 7, kFixL1, kFixL2, row.other, 0);
        // Both bands start with PRN 3, so it is the one that gets the bonus.
        s.refSat[0] = {3, kFixL1, 0};
        s.refSat[1] = {3, kFixL2, 0};
        RefSatProposal proposal[kRtkCarrierBands];
        // The proposal starts as a copy of the present references. The choice below is asked about
        // bands 0 and 1 only, so the others must come back as they were, without a satellite.
        copyReferenceSatellites(s, proposal, kRtkCarrierBands);
        ASSERT_TRUE(chooseReferencePair(s, *pf_, 6, 0, 1, true, false, false, proposal));
        EXPECT_EQ(proposal[0].svid, row.chosen);
        EXPECT_EQ(proposal[1].svid, row.chosen);
        EXPECT_EQ(proposal[0].signal, kFixL1);
        EXPECT_EQ(proposal[1].signal, kFixL2);
        // The proposal holds the plain elevation. The bonus counts in the comparison only: 0.6 is
        // expected when PRN 3 wins with a score of 0.64.
        EXPECT_EQ(proposal[0].elevation, row.chosen == 3 ? row.current : row.other);
        for (int b = 2; b < kRtkCarrierBands; ++b) EXPECT_EQ(proposal[b].svid, kNoSatellite);
    }
}

// GLONASS on MAIN DD: sorted by |k|, then elevation; the current reference
// among the candidates within base + gap is kept at 30 degrees or more,
// otherwise the first candidate of 30 degrees or more, else candidate 0.
TEST_F(Rtk2RefSatTest, GlonassChannelRule) {
    struct Sat {
        std::uint8_t svid;
        // Candidates are ordered by the absolute value, so -1 and 1 rank equally and the higher
        // elevation goes first. In the list of five the order is 40, 41, 42, 43, 44.
        int k;  // frequency number
        double elevation;
    };
    struct Row {
        const char* name;
        std::vector<Sat> sats;
        std::uint8_t current;
        // 3 (MAIN DD) uses the channel rule and 6 (AUX1 DD) the elevation score. The last row
        // shows the difference on the same satellites: 42 scores about 0.56 and loses to 44 at
        // 1.3.
        int filterIdx;
        std::uint8_t chosen;
    };
    const double high = kThirtyDegrees;
    // The largest double below the limit. Together with the exact limit in the list of five it
    // pins down that 30 degrees itself still qualifies.
    const double low = std::nextafter(kThirtyDegrees, 0.0);
    const std::vector<Sat> five = {{40, 0, 0.9}, {41, 1, 0.8}, {42, -1, high}, {43, 2, 1.2}, {44, 3, 1.3}};
    // Worked example, second row: reference 42 is just below the limit and is not kept, candidate
    // 40 is too low at 0.2, and 41 is the next in order with 0.8. With only three candidates the
    // current reference gets no preference: 41 would qualify, yet 40 is chosen.
    const Row rows[] = {
        {"current |k| = 1 at 30 degrees is kept", five, 42, 3, 42},
        {"current |k| = 1 below 30 degrees: first of 30 degrees",
         {{40, 0, 0.2}, {41, 1, 0.8}, {42, -1, low}, {43, 2, 1.2}, {44, 3, 1.3}},
         42,
         3,
         41},
        {"current |k| = 2 lies beyond the gap", five, 43, 3, 40},
        {"current |k| = 0 is kept", five, 40, 3, 40},
        {"no candidate of 30 degrees: candidate 0",
         {{40, 0, 0.2}, {41, 1, 0.3}, {42, -1, 0.1}, {43, 2, 0.4}, {44, 3, 0.45}},
         44,
         3,
         40},
        {"three candidates: no keep step", {{40, 0, 0.9}, {41, 1, 0.8}, {42, -1, 0.7}}, 41, 3, 40},
        {"three candidates, candidate 0 low", {{40, 0, 0.2}, {41, 1, 0.8}, {42, -1, 0.7}}, 42, 3, 41},
        {"AUX1 DD: elevation score", five, 42, 6, 44},
    };
    RtkState& light = state(kRtkModeLight);
    RtkState& g2 = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtkState& s = row.filterIdx == 3 ? light : g2;
        reuse(s);
        // The frequency number is handed over as a code shifted by 8, so -1 becomes 7 and 3
        // becomes 11; the unsigned type could not hold a negative number.
        for (const Sat& sat : row.sats)
            addSatellite(s, kGlo, sat.svid, kGloL1, kGloL2, sat.elevation,
                         static_cast<std::uint8_t>(sat.k + 8));
        // Both GLONASS bands name the same satellite, as the pair is chosen together and the
        // checks expect one satellite for both.
        s.refSat[kGloBand] = {row.current, kGloL1, 0};
        s.refSat[kGloBand + 1] = {row.current, kGloL2, 0};
        RefSatProposal proposal[kRtkCarrierBands];
        copyReferenceSatellites(s, proposal, kRtkCarrierBands);
        ASSERT_TRUE(chooseReferencePair(s, *pf_, row.filterIdx, kGloBand, kGloBand + 1, false, false, false,
                                        proposal));
        EXPECT_EQ(proposal[kGloBand].svid, row.chosen);
        EXPECT_EQ(proposal[kGloBand + 1].svid, row.chosen);
    }
}

// ---------------------------------------------------------------------------
// The epoch check

namespace {
// GPS satellites of the tables: the reference, a higher one, a low one.
constexpr std::uint8_t kRef = 3, kOther = 7, kWideLane = 9;
}  // namespace

// The elevations are set so that kOther wins an unrestricted choice: 1.2 against 0.7 + 0.04 for
// the reference. A test that expects another satellite thereby proves that a requirement was at
// work. With two set, kWideLane has no states at all.
void Rtk2RefSatTest::gpsSatellites(RtkState& s, bool two) {
    reuse(s);
    addSatellite(s, CONSTELLATION_GPS, kRef, kFixL1, kFixL2, 0.7, 0);
    addSatellite(s, CONSTELLATION_GPS, kOther, kFixL1, kFixL2, 1.2, 0);
    if (!two) addSatellite(s, CONSTELLATION_GPS, kWideLane, kFixL1, kFixL2, 0.5, 0);
    s.refSat[0] = {kRef, kFixL1, 0};
    s.refSat[1] = {kRef, kFixL2, 0};
}

// The return value does not tell whether the proposal differs from the present reference: the
// first row proposes kOther and returns false. It is true in the rows where the reference is lost
// or where its ambiguity has to restart.
TEST_F(Rtk2RefSatTest, CheckReferenceSatellitesTable) {
    struct Row {
        const char* name;
        // Changes the prepared state before the check is called; the matching check function looks
        // at side effects on the state and may be null when the proposal says enough.
        std::function<void(Rtk2RefSatTest&, RtkState&)> setUp;
        bool result;
        std::uint8_t proposed;  // band 0 and 1
        std::function<void(Rtk2RefSatTest&, RtkState&)> check;
    };
    const auto slot = [](RtkState& s, std::uint8_t svid, std::uint8_t sig) {
        return rtkStateFindSlot(s, CONSTELLATION_GPS, svid, sig);
    };
    // Sets the flags of both ambiguities but not the one of the pair; the state index needs
    // startAmb2 subtracted to address the flags.
    const auto fixBoth = [](RtkState& s, std::uint8_t svid) {
        for (std::uint8_t sig : {kFixL1, kFixL2})
            s.ambFixedFlag[rtkStateGetAmbIndex(s, CONSTELLATION_GPS, svid, sig) - s.startAmb2] = 1;
    };
    // Sets only the flag of the pair, whose index already counts within ambFixedFlag. This makes a
    // wide-lane-only satellite: N2 - N1 is known, N1 and N2 are not.
    const auto fixWideLane = [](RtkState& s, std::uint8_t svid) {
        s.ambFixedFlag[rtkStateGetPairIndex(s, CONSTELLATION_GPS, svid, kFixL1, kFixL2)] = 1;
    };
    const std::vector<Row> rows = {
        {"better candidate: proposed", [](Rtk2RefSatTest&, RtkState&) {}, false, kOther, nullptr},
        {"band in state 3: left alone", [](Rtk2RefSatTest&, RtkState& s) { s.bandFixState[0] = 3; }, false,
         kRef, [](Rtk2RefSatTest&, RtkState& s) { EXPECT_EQ(s.bandFixState[0], 3); }},
        {"requireFixed: the float candidate does not qualify, the reference stays",
         [](Rtk2RefSatTest&, RtkState& s) { s.refSat[0].hasFixedAmb = 1; }, false, kRef, nullptr},
        {"occluded reference, successor chosen, fixed ambiguities reset",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // An occluded reference cannot stay, so the float satellite kOther is accepted
             // although hasFixedAmb is set. The price is that fixed ambiguities start again:
             // kWideLane loses its flag and is marked as new, while kOther, which had nothing
             // fixed, is left as it is.
             for (std::uint8_t sig : {kFixL1, kFixL2}) slot(s, kRef, sig)->occluded = 1;
             fixBoth(s, kWideLane);
             s.refSat[0].hasFixedAmb = 1;
         },
         true, kOther,
         [&](Rtk2RefSatTest&, RtkState& s) {
             EXPECT_EQ(slot(s, kWideLane, kFixL1)->newAmb, 1);
             EXPECT_EQ(
                 s.ambFixedFlag[rtkStateGetAmbIndex(s, CONSTELLATION_GPS, kWideLane, kFixL1) - s.startAmb2],
                 0);
             EXPECT_EQ(slot(s, kOther, kFixL1)->newAmb, 0);
         }},
        {"occluded reference without successor: none",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // One unusable signal is enough to drop a candidate: L1 of both others is fine, but
             // L2 waits for a reset. The proposal becomes empty while refSat still names kRef,
             // because the check itself does not switch.
             for (std::uint8_t sig : {kFixL1, kFixL2}) slot(s, kRef, sig)->occluded = 1;
             for (std::uint8_t svid : {kOther, kWideLane}) slot(s, svid, kFixL2)->ambReset = 1;
         },
         true, kNoSatellite, [](Rtk2RefSatTest&, const RtkState& s) { EXPECT_EQ(s.refSat[0].svid, kRef); }},
        {"reference marked for removal without successor: none",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // Removal of one signal costs the reference its place in both bands.
             slot(s, kRef, kFixL1)->base.markedForRemoval = 1;
             for (std::uint8_t svid : {kOther, kWideLane}) slot(s, svid, kFixL1)->occluded = 1;
         },
         true, kNoSatellite, nullptr},
        {"reference with ambReset, no candidate: the constellation restarts",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // Only L1 of the reference asks for a reset and no other satellite can take over. The
             // reference is kept, its L2 is reset too, the band state falls from 2 to 0 and the
             // stored offsets are forgotten.
             slot(s, kRef, kFixL1)->ambReset = 1;
             for (std::uint8_t svid : {kOther, kWideLane}) slot(s, svid, kFixL1)->occluded = 1;
             s.bandFixState[0] = 2;
             // A normal offset for all three satellites, so that the check below can see each of
             // them replaced by the large negative "not known" value.
             for (std::uint8_t svid : {kRef, kOther, kWideLane}) rtkStateSetSdOffset(s, 0, svid, kFixL1, 1.5);
         },
         true, kRef,
         [&](Rtk2RefSatTest&, RtkState& s) {
             EXPECT_EQ(s.bandFixState[0], 0);
             EXPECT_EQ(slot(s, kRef, kFixL2)->ambReset, 1);
             EXPECT_EQ(slot(s, kOther, kFixL1)->ambReset, 0);  // occluded
             for (std::uint8_t svid : {kRef, kOther, kWideLane})
                 EXPECT_LT(rtkStateGetSdOffset(s, 0, svid, kFixL1), -1e10);
         }},
        {"no candidate, reference sound: kept without resets",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // The opposite case of the row above: again no candidate, but the reference needs no
             // reset, so nothing restarts and the result is false.
             for (std::uint8_t svid : {kOther, kWideLane}) slot(s, svid, kFixL1)->occluded = 1;
         },
         false, kRef, nullptr},
        {"wide-lane-only satellite and a better candidate: band 1, wide-lanes saved as N2 - N1",
         [&](Rtk2RefSatTest&, RtkState& s) { fixWideLane(s, kWideLane); }, false, kRef,
         [&](Rtk2RefSatTest&, RtkState& s) {
             EXPECT_EQ(s.bandFixState[0], 1);
             ASSERT_EQ(s.nrSavedWideLanes, 1);
             EXPECT_EQ(s.savedWideLanes[0].svid, kWideLane);
             // Values of the fixture: N1 = 1.25, N2 = 4.75.
             EXPECT_EQ(s.savedWideLanes[0].value, 3.5f);
         }},
        {"wide-lane-only satellite, band not in state 0: nothing",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // Saving starts from state 0 only. In state 4 the band keeps its state, nothing is
             // saved and the reference stays.
             fixWideLane(s, kWideLane);
             s.bandFixState[0] = 4;
         },
         false, kRef,
         [](Rtk2RefSatTest&, RtkState& s) {
             EXPECT_EQ(s.bandFixState[0], 4);
             EXPECT_EQ(s.nrSavedWideLanes, 0);
         }},
        {"wide-lane with N1 fixed is no wide-lane-only satellite",
         [&](Rtk2RefSatTest&, RtkState& s) {
             // With N1 and N2 fixed as well there is no wide-lane that needs saving, so the better
             // candidate is proposed at once.
             fixWideLane(s, kWideLane);
             fixBoth(s, kWideLane);
         },
         false, kOther, [](Rtk2RefSatTest&, RtkState& s) { EXPECT_EQ(s.bandFixState[0], 0); }},
    };
    RtkState& s = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gpsSatellites(s);
        for (std::uint8_t svid : {kRef, kOther, kWideLane})
            for (std::uint8_t sig : {kFixL1, kFixL2}) {
                // The states are presented as established ones instead of newly added, and get
                // values whose difference N2 - N1 is exact in a float. This comes before setUp, so
                // a row can still change it.
                slot(s, svid, sig)->base.isNew = 0;
                s.valueBuf[rtkStateGetAmbIndex(s, CONSTELLATION_GPS, svid, sig)] =
                    sig == kFixL1 ? 1.25f : 4.75f;
            }
        row.setUp(*this, s);
        RefSatProposal proposal[kRtkCarrierBands];
        EXPECT_EQ(checkReferenceSatellites(s, *pf_, 6, proposal), row.result);
        EXPECT_EQ(proposal[0].svid, row.proposed);
        EXPECT_EQ(proposal[1].svid, row.proposed);
        for (int b = 2; b < kRtkCarrierBands; ++b) EXPECT_EQ(proposal[b].svid, kNoSatellite);
        // An empty std::function would throw when called, hence the test for rows without a check.
        if (row.check) row.check(*this, s);
    }
}

// ---------------------------------------------------------------------------
// The switch

namespace {

// Runs the switch once per filter mode, since LIGHT has code and ionosphere states that must be
// re-referenced along with the ambiguities.
class Rtk2SwitchTest : public Rtk2RefSatTest, public ::testing::WithParamInterface<std::int32_t> {};

// Supplies the suffix of the test name; GoogleTest wants unique names made of letters, digits and
// underscores.
std::string modeName(const ::testing::TestParamInfo<std::int32_t>& info) {
    return info.param == kRtkModeLight ? "Light" : "G2";
}

}  // namespace

// A converged and fixed filter switches the reference of bands 0 and 1 from
// the first satellite to the third. Every recorded block (L1 and L2
// ambiguities; in LIGHT the L1 and L2 code states and the ionosphere
// states) against the dense re-referencing T: x'_s = x_s - x_new for the
// states of the block in the estimate, x'_old = -x_new; P' = T P T^T; the new
// reference's states unknown. Fixed ambiguities hold the integers relative
// to the new reference; the flags move.
TEST_P(Rtk2SwitchTest, RereferencesEveryRecordedBlock) {
    const std::int32_t mode = GetParam();
    RtkState& s = floatFilter(mode, FixSpec{});
    RtkState& backup = state(mode);
    ASSERT_TRUE(fix(s, backup));
    // Values, covariance and membership are copied before the switch, which works on the state in
    // place; afterwards the old figures could not be obtained any more.
    const int n = s.nrStates;
    const Dense p = filterCovariance(s);
    const std::vector<double> x = filterValues(s);
    std::vector<bool> inEstimate(static_cast<std::size_t>(n));
    // Entry i + 1 of the skip vector belongs to state i. A deficient state is not part of the
    // estimate, so the switch has nothing to subtract from it.
    for (int i = 0; i < n; ++i) inEstimate[static_cast<std::size_t>(i)] = s.skipAll[i + 1] != kSkipDeficient;

    constexpr std::size_t kNew = 2;
    // Each block lists its states in the order of sats_, so entry 0 is the state of the old
    // reference and entry kNew that of the new one in all blocks.
    std::vector<std::vector<int>> blocks = {{}, {}};  // one state per satellite
    for (std::size_t i = 0; i < sats_.size(); ++i) {
        blocks[0].push_back(ambState(s, i, kFixL1));
        blocks[1].push_back(ambState(s, i, kFixL2));
    }
    if (mode == kRtkModeLight) {
        blocks.resize(5);
        for (std::size_t i = 0; i < sats_.size(); ++i) {
            blocks[2].push_back(codeState(s, i, kFixL1));
            blocks[3].push_back(codeState(s, i, kFixL2));
            blocks[4].push_back(ionoState(s, i));
        }
        // Signals without code states (selector 1) have no block.
        std::erase_if(blocks, [](const std::vector<int>& b) { return b[0] < 0; });
        // The two ambiguity blocks, the ionosphere block and at least one code block have to
        // remain, otherwise the test would pass without covering code states.
        EXPECT_GE(blocks.size(), 4u);
    }
    // T starts as the identity and gets -1 in the column of the new reference. Example: with x_new
    // = 5 and x_s = 8 the satellite becomes 3, and the old reference, which counted as 0, becomes
    // -5.
    Dense t = denseIdentity(n);
    std::vector<bool> unknownAfter(static_cast<std::size_t>(n), false);
    for (const std::vector<int>& block : blocks) {
        const int oldRef = block[0];
        const int newRef = block[kNew];
        ASSERT_GE(oldRef, 0);
        ASSERT_GE(newRef, 0);
        // The old reference is named separately because it is not in the estimate before the
        // switch but enters it now. The row of the new reference stays untouched, as its states
        // are expected to be unknown afterwards.
        for (int state : block)
            if (state == oldRef || (state != newRef && inEstimate[static_cast<std::size_t>(state)]))
                t[state][newRef] -= 1.0;
        unknownAfter[static_cast<std::size_t>(newRef)] = true;
    }
    std::vector<double> xr(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
            xr[static_cast<std::size_t>(i)] += t[i][k] * x[static_cast<std::size_t>(k)];
    // Computed in double precision over the full matrix, so correlations between blocks, for
    // example L1 with L2 ambiguities, are part of the expectation.
    const Dense pr = denseMultiply(denseMultiply(t, p), denseTranspose(t));

    RefSatProposal proposal[kRtkCarrierBands];
    // The other bands keep their present reference; only bands 0 and 1 ask for a switch.
    copyReferenceSatellites(s, proposal, kRtkCarrierBands);
    proposal[0] = {sats_[kNew].svid, kFixL1, 1.0, 0};
    proposal[1] = {sats_[kNew].svid, kFixL2, 1.0, 0};
    ASSERT_TRUE(applyReferenceSatellites(s, proposal));
    expectProposalIsRefSat(s, proposal);

    const Dense after = filterCovariance(s);
    for (const std::vector<int>& block : blocks)
        for (int i : block) {
            SCOPED_TRACE("state " + std::to_string(i));
            if (unknownAfter[static_cast<std::size_t>(i)]) {
                // Unknown means two things that have to agree: the skip vector marks the state as
                // deficient and its variance is infinite.
                EXPECT_EQ(s.skipAll[i + 1], kSkipDeficient);
                EXPECT_EQ(s.dqBuf[i], std::numeric_limits<float>::infinity());
                continue;
            }
            // The filter stores floats, so the tolerance follows the standard deviation. The
            // constant part keeps it above zero for fixed ambiguities, whose variance is zero.
            const double tol = 1e-4 * std::sqrt(pr[i][i]) + 1e-6;
            EXPECT_NEAR(s.valueBuf[i], xr[static_cast<std::size_t>(i)], tol);
            // Runs over all blocks and not only the block of i, so covariances between different
            // kinds of state are compared too.
            for (const std::vector<int>& other : blocks)
                for (int j : other) {
                    if (unknownAfter[static_cast<std::size_t>(j)]) continue;
                    EXPECT_NEAR(after[i][j], pr[i][j], 1e-4 * std::sqrt(pr[i][i] * pr[j][j]) + 1e-8)
                        << "P " << i << "," << j;
                }
        }

    // Fixed ambiguities: the integers relative to the new reference.
    for (std::size_t i = 0; i < sats_.size(); ++i) {
        if (i == kNew) continue;
        SCOPED_TRACE("PRN " + std::to_string(sats_[i].svid));
        EXPECT_EQ(s.ambFixedFlag[n1(s, i)], 1);
        EXPECT_EQ(s.ambFixedFlag[n2(s, i)], 1);
        EXPECT_EQ(s.ambFixedFlag[wl(s, i)], 1);
        EXPECT_EQ(s.valueBuf[ambState(s, i, kFixL1)], static_cast<float>(sats_[i].n1 - sats_[kNew].n1));
        EXPECT_EQ(s.valueBuf[ambState(s, i, kFixL2)], static_cast<float>(sats_[i].n2 - sats_[kNew].n2));
        // A fixed ambiguity has to be marked as reduced in the skip vector of all states and in
        // the one of the ambiguities; the two are separate and must stay in step.
        EXPECT_EQ(s.skipAll[ambState(s, i, kFixL1) + 1], kSkipReduced);
        EXPECT_EQ(s.skipAmb2[n1(s, i) + 1], kSkipReduced);
    }
    // The new reference has no ambiguity relative to itself, so its flags are cleared and its
    // entry is deficient.
    EXPECT_EQ(s.ambFixedFlag[n1(s, kNew)], 0);
    EXPECT_EQ(s.ambFixedFlag[n2(s, kNew)], 0);
    EXPECT_EQ(s.ambFixedFlag[wl(s, kNew)], 0);
    EXPECT_EQ(s.skipAmb2[n1(s, kNew) + 1], kSkipDeficient);
    EXPECT_TRUE(estimateIsConsistent(&s.estimate));
    EXPECT_TRUE(skipBackIsValid(s.skipAmb2, s.nrAmb2));
}

INSTANTIATE_TEST_SUITE_P(Modes, Rtk2SwitchTest, ::testing::Values(kRtkModeLight, kRtkModeG2), modeName);

// ---------------------------------------------------------------------------
// Band fix states and the saved wide-lanes

// One band walks 0 -> 1 -> 3 -> 4 -> switch -> 0. Wide-lanes are fixed
// first (ionosphere HIGH fixes wide-lanes only); a higher satellite then
// makes checkReferenceSatellites save them (N2 - N1) and move the band to 1;
// the test plays the state-set maintenance (wide-lane-only ambiguities
// reset, band 3); the next attempt moves it to 4; the switch re-references
// the saved wide-lanes to the new reference, whose entry becomes the old
// reference's; the attempt after moves the band to 0.
TEST_F(Rtk2RefSatTest, BandPathAndWideLaneSign) {
    RtkState& s = floatFilter(kRtkModeG2, FixSpec{});
    RtkState& backup = state(kRtkModeG2);
    constexpr std::size_t kNew = 2;
    // High ionosphere is set for this one attempt and taken back below, so that later attempts may
    // fix N1 and N2 again.
    s.ionoMode = 2;
    ASSERT_TRUE(fix(s, backup));
    s.ionoMode = 0;
    for (std::size_t i = 1; i < sats_.size(); ++i) ASSERT_EQ(s.ambFixedFlag[wl(s, i)], 1) << i;
    s.bandFixState[0] = 0;  // the state-set maintenance found nothing to reset
    // Clears the mark of newly added states, so the satellites count as established when the check
    // looks for a successor.
    for (std::size_t i = 0; i < sats_.size(); ++i)
        for (std::uint8_t sig : {kFixL1, kFixL2}) rtkStateFindSlot(s, 0, sats_[i].svid, sig)->base.isNew = 0;
    pf_->satFilterData[kNew].geometry[0].elevation = 1.5;  // above the reference

    RefSatProposal proposal[kRtkCarrierBands];
    // False and still the old reference, although the third satellite is now higher: the
    // wide-lanes are saved first and the switch has to wait.
    EXPECT_FALSE(checkReferenceSatellites(s, *pf_, 6, proposal));
    EXPECT_EQ(s.bandFixState[0], 1);
    EXPECT_EQ(proposal[0].svid, sats_[0].svid);
    ASSERT_EQ(s.nrSavedWideLanes, static_cast<int>(sats_.size()) - 1);
    for (std::size_t i = 1; i < sats_.size(); ++i) {
        EXPECT_EQ(s.savedWideLanes[i - 1].svid, sats_[i].svid);
        // Saved in the order of sats_ without the reference, so entry i - 1 belongs to satellite
        // i. The sign matters: it is N2 - N1.
        EXPECT_NEAR(s.savedWideLanes[i - 1].value, sats_[i].n2 - sats_[i].n1, 1e-3) << i;
    }

    // The state-set maintenance: the wide-lane-only ambiguities restart, the
    // band waits; their new states are inserted later.
    for (std::size_t i = 1; i < sats_.size(); ++i)
        for (std::uint8_t sig : {kFixL1, kFixL2}) rtkStateRequestAmbReset(s, 0, sats_[i].svid, sig);
    // Carries out the resets requested in the loop above. The marks are cleared afterwards by
    // hand, since with ambReset still set the satellites would not qualify as reference.
    rtkStateResetAmbiguities(s);
    for (std::size_t i = 1; i < sats_.size(); ++i)
        for (std::uint8_t sig : {kFixL1, kFixL2}) {
            RtkStateSlot* slot = rtkStateFindSlot(s, 0, sats_[i].svid, sig);
            slot->ambReset = 0;
            slot->newAmb = 0;
        }
    s.bandFixState[0] = 3;
    EXPECT_FALSE(checkReferenceSatellites(s, *pf_, 6, proposal));
    EXPECT_EQ(proposal[0].svid, sats_[0].svid) << "a waiting band keeps its reference";
    // The attempt fixes nothing, as the ambiguities have just restarted, but it is what moves the
    // band from 3 to 4. Only then does the next check propose the higher satellite.
    EXPECT_FALSE(fix(s, backup));
    EXPECT_EQ(s.bandFixState[0], 4);

    EXPECT_FALSE(checkReferenceSatellites(s, *pf_, 6, proposal));
    ASSERT_EQ(proposal[0].svid, sats_[kNew].svid);
    ASSERT_TRUE(applyReferenceSatellites(s, proposal));
    // The switch itself keeps state 4, so the following attempt still knows that saved wide-lanes
    // are waiting to be used.
    EXPECT_EQ(s.bandFixState[0], 4);
    ASSERT_EQ(s.nrSavedWideLanes, static_cast<int>(sats_.size()) - 1);
    // The saved wide-lane of the new reference, subtracted from all others. With X = 5 an entry of
    // 3 becomes -2, and the entry of the new reference is handed to the old one with the value -5.
    const int x = sats_[kNew].n2 - sats_[kNew].n1;
    for (std::size_t i = 1; i < sats_.size(); ++i) {
        // Relative to the new reference; its own entry becomes the old
        // reference's, at -X.
        const RtkSavedWideLane& w = s.savedWideLanes[i - 1];
        const std::size_t sat = i == kNew ? 0 : i;
        EXPECT_EQ(w.svid, sats_[sat].svid) << i;
        EXPECT_NEAR(w.value, (sats_[sat].n2 - sats_[sat].n1) - x, 1e-3) << i;
    }
    // The result is not checked; what counts is that the band leaves state 4 in this attempt.
    fix(s, backup);  // the validation restores the saved wide-lanes in this attempt
    EXPECT_EQ(s.bandFixState[0], 0);
}

// Each way a band returns to 0.
TEST_F(Rtk2RefSatTest, BandFixStatesReturnToZero) {
    enum Path { kCheckStep4, kResetFilter, kForgetAll, kForgetGps, kSwitchWithoutSavedWideLane };
    struct Row {
        const char* name;
        Path path;
        std::int32_t start;
        std::int32_t after;
    };
    std::vector<Row> rows;
    // Each path is tried from all four states. The epoch check is the exception to the return to
    // 0: it leaves a band in state 3 alone, so that row expects 3.
    for (std::int32_t start : {1, 2, 3, 4}) {
        rows.push_back({"check step 4", kCheckStep4, start, start == 3 ? 3 : 0});
        rows.push_back({"filter reset", kResetFilter, start, 0});
        rows.push_back({"forget all sdOffsets", kForgetAll, start, 0});
        rows.push_back({"forget the GPS sdOffsets", kForgetGps, start, 0});
    }
    rows.push_back(
        {"switch in state 4, new reference without saved wide-lane", kSwitchWithoutSavedWideLane, 4, 0});
    RtkState& s = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " from " + std::to_string(row.start));
        // Only kRef and kOther get states. The saved entry below belongs to kWideLane, so a switch
        // to kOther finds no saved wide-lane for its new reference.
        gpsSatellites(s, true);
        s.bandFixState[0] = row.start;
        s.savedWideLanes[0] = {kWideLane, 2.0f};
        s.nrSavedWideLanes = 1;
        RefSatProposal proposal[kRtkCarrierBands];
        switch (row.path) {
            case kCheckStep4:
                // A reference that needs a reset and no usable successor: this brings the check to
                // the restart of the constellation, which resets the band state.
                rtkStateFindSlot(s, 0, kRef, kFixL1)->ambReset = 1;
                rtkStateFindSlot(s, 0, kOther, kFixL1)->occluded = 1;
                checkReferenceSatellites(s, *pf_, 6, proposal);
                break;
            case kResetFilter:
                rtkStateResetFilter(s, 6, kResetReasonNormTestFailed, true, 100.0, false);
                break;
            case kForgetAll:
                rtkStateForgetSdOffsets(s);
                break;
            case kForgetGps:
                rtkStateForgetSdOffsetsOfConstellation(s, CONSTELLATION_GPS);
                break;
            case kSwitchWithoutSavedWideLane:
                // Both bands switch to kOther. Without its wide-lane the saved ones cannot be made
                // relative to it, so the band gives up state 4.
                copyReferenceSatellites(s, proposal, kRtkCarrierBands);
                proposal[0] = {kOther, kFixL1, 1.2, 0};
                proposal[1] = {kOther, kFixL2, 1.2, 0};
                EXPECT_TRUE(applyReferenceSatellites(s, proposal));
                break;
        }
        EXPECT_EQ(s.bandFixState[0], row.after);
    }
}

// Without block shapes a switch raises "need shapeparams" and changes
// nothing; a band without a reference still takes its proposal.
TEST_F(Rtk2RefSatTest, SwitchWithoutShapeParametersChangesNothing) {
    RtkState& s = state(kRtkModeG2);
    gpsSatellites(s, true);
    // With no block kinds the switch does not know which states belong together and cannot
    // re-reference them.
    s.shapeParams.nrBlockKinds = 0;
    // A copy of the values from before, compared byte for byte at the end; even a rounding change
    // would be found.
    const std::vector<float> values(s.valueBuf, s.valueBuf + s.nrStates);
    RefSatProposal proposal[kRtkCarrierBands];
    copyReferenceSatellites(s, proposal, kRtkCarrierBands);
    proposal[0] = {kOther, kFixL1, 1.2, 0};
    proposal[1] = {kOther, kFixL2, 1.2, 0};
    // Band 4 has no reference yet, so nothing needs re-referencing and its proposal is taken even
    // though the GPS bands are refused.
    proposal[4] = {75, SIGNAL_GALILEO_E1BC, 1.0, 0};
    expectedAssertions_ = 1;
    // False tells that nothing was re-referenced, not that refSat is unchanged: band 4 now has its
    // satellite.
    EXPECT_FALSE(applyReferenceSatellites(s, proposal));
    EXPECT_EQ(s.refSat[0].svid, kRef);
    EXPECT_EQ(s.refSat[1].svid, kRef);
    EXPECT_EQ(s.refSat[4].svid, 75);
    EXPECT_EQ(std::memcmp(values.data(), s.valueBuf, values.size() * sizeof(float)), 0);
}

// Candidate collection: state requirements, fixed requirements and the room
// of the list (12, further satellites dropped in list order).
TEST_F(Rtk2RefSatTest, CandidateRequirements) {
    struct Row {
        const char* name;
        std::function<void(Rtk2RefSatTest&, RtkState&)> setUp;
        bool requireStates, requireFixed1, requireFixed2;
        std::uint8_t chosen;  // kNoSatellite: no choice
    };
    const auto slot = [](RtkState& s, std::uint8_t svid, std::uint8_t sig) {
        return rtkStateFindSlot(s, CONSTELLATION_GPS, svid, sig);
    };
    // Marks an ambiguity as fixed the way the estimate shows it: the state leaves the chain of
    // active entries and its own entry reads reduced. ambFixedFlag is not touched, so the fixed
    // requirement has to be judged by the skip vector.
    const auto reduce = [](RtkState& s, std::uint8_t svid, std::uint8_t sig) {
        const int i = rtkStateGetAmbIndex(s, CONSTELLATION_GPS, svid, sig);
        skipBackRemoveIndex(s.skipAll, s.nrStates, i);
        s.skipAll[i + 1] = kSkipReduced;
    };
    const std::vector<Row> rows = {
        {"highest", [](Rtk2RefSatTest&, RtkState&) {}, true, false, false, kOther},
        {"occluded L1 with requireStates",
         [&](Rtk2RefSatTest&, RtkState& s) { slot(s, kOther, kFixL1)->occluded = 1; }, true, false, false,
         kRef},
        {"occluded L1 without requireStates",
         [&](Rtk2RefSatTest&, RtkState& s) { slot(s, kOther, kFixL1)->occluded = 1; }, false, false, false,
         kOther},
        {"L2 with ambReset", [&](Rtk2RefSatTest&, RtkState& s) { slot(s, kOther, kFixL2)->ambReset = 1; },
         true, false, false, kRef},
        {"marked for removal, even without requireStates",
         [&](Rtk2RefSatTest&, RtkState& s) { slot(s, kOther, kFixL2)->base.markedForRemoval = 1; }, false,
         false, false, kRef},
        {"requireFixed1: the reduced one",
         [&](Rtk2RefSatTest&, RtkState& s) { reduce(s, kWideLane, kFixL1); }, true, true, false, kWideLane},
        {"requireFixed1: reduced but ambReset does not count",
         [&](Rtk2RefSatTest&, RtkState& s) {
             reduce(s, kWideLane, kFixL1);
             // States are not required in this row, but a fixed ambiguity that is about to be
             // reset is worth nothing as a fixed one, so no candidate remains.
             slot(s, kWideLane, kFixL1)->ambReset = 1;
         },
         false, true, false, kNoSatellite},
        {"requireFixed2 from the reference's hasFixedAmb",
         [](Rtk2RefSatTest&, RtkState& s) { s.refSat[1].hasFixedAmb = 1; }, true, false, true, kRef},
        {"no candidate qualifies", [](Rtk2RefSatTest&, RtkState&) {}, true, true, true, kNoSatellite},
        {"beyond 12 candidates: dropped in list order",
         [](Rtk2RefSatTest& t, RtkState& s) {
             // Nine more with states, then two without (collected when states are not required).
             for (std::uint8_t svid = 10; svid < 19; ++svid)
                 t.addSatellite(s, CONSTELLATION_GPS, svid, kFixL1, kFixL2, 0.3, 0);
             MeasListBuilder& list = *t.list_;
             for (std::uint8_t svid : {30, 31}) {
                 for (std::uint8_t sig : {kFixL1, kFixL2}) {
                     FilterMeas& node = list.add(svid, sig);
                     // Both nodes of a satellite point to the same slot, so the slot number may
                     // only advance after the inner loop.
                     node.satFilterSlot = static_cast<std::uint8_t>(t.nextSatSlot_);
                 }
                 t.pf_->satFilterData[t.nextSatSlot_++].geometry[0].elevation = 1.5;
             }
         },
         false, false, false, kOther},
    };
    RtkState& s = state(kRtkModeG2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gpsSatellites(s);
        row.setUp(*this, s);
        RefSatProposal proposal[kRtkCarrierBands];
        copyReferenceSatellites(s, proposal, kRtkCarrierBands);
        // Without a choice the call returns false and the proposal must stay as it was copied,
        // which is why kRef is expected in that case.
        EXPECT_EQ(chooseReferencePair(s, *pf_, 6, 0, 1, row.requireStates, row.requireFixed1,
                                      row.requireFixed2, proposal),
                  row.chosen != kNoSatellite);
        EXPECT_EQ(proposal[0].svid, row.chosen != kNoSatellite ? row.chosen : kRef);
    }
}

// Bands without a reference get one; occluded references are replaced.
TEST_F(Rtk2RefSatTest, MissingAndOccludedReferences) {
    RtkState& s = state(kRtkModeG2);
    reuse(s);
    addSatellite(s, CONSTELLATION_GPS, kRef, kFixL1, kFixL2, 0.7, 0);
    addSatellite(s, CONSTELLATION_GPS, kOther, kFixL1, kFixL2, 1.2, 0);
    addSatellite(s, CONSTELLATION_GALILEO, 75, SIGNAL_GALILEO_E1BC, SIGNAL_GALILEO_E5A, 0.9, 0);
    RefSatProposal proposal[kRtkCarrierBands];
    ASSERT_TRUE(chooseMissingReferenceSatellites(s, *pf_, 6, proposal));
    // No band has a reference yet, so no satellite gets the bonus and the highest one wins: kOther
    // for GPS at 1.2, and 75 for Galileo as the only one. Bands of constellations without
    // satellites stay empty.
    const std::uint8_t expected[kRtkCarrierBands] = {kOther, kOther, kNoSatellite, kNoSatellite,
                                                     75,     75,     kNoSatellite, kNoSatellite};
    for (int b = 0; b < kRtkCarrierBands; ++b) EXPECT_EQ(proposal[b].svid, expected[b]) << b;
    EXPECT_EQ(proposal[5].signal, SIGNAL_GALILEO_E5A);
    EXPECT_FALSE(applyReferenceSatellites(s, proposal));  // nothing to re-reference
    expectProposalIsRefSat(s, proposal);
    // After the proposal was applied no band with candidates lacks a reference, so the second call
    // reports nothing to do.
    EXPECT_FALSE(chooseMissingReferenceSatellites(s, *pf_, 6, proposal));

    // False as long as no reference is occluded. Occluding L1 alone is then enough to have the GPS
    // pair chosen again, and the result is true even though the same satellite comes out.
    EXPECT_FALSE(replaceOccludedReferenceSatellites(s, *pf_, 6, proposal));
    rtkStateFindSlot(s, CONSTELLATION_GPS, kOther, kFixL1)->occluded = 1;
    ASSERT_TRUE(replaceOccludedReferenceSatellites(s, *pf_, 6, proposal));
    // Without state requirements the occluded one still scores; only the
    // GPS bands are re-chosen.
    EXPECT_EQ(proposal[0].svid, kOther);
    EXPECT_EQ(proposal[4].svid, 75);
}
