// Reference satellites of the RTK2 filter: the choice rules as tables
// (elevation score, the GLONASS channel rule of MAIN DD, state requirements),
// the epoch check with its band fix states, and the switch against a dense
// double-precision re-referencing of the converged float (and fixed) filter
// of rtk_fix_fixtures.h, including the saved wide-lanes (N2 - N1).
#include "engine/filters/rtk2_ref_sats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/filters/estimate.h"
#include "engine/filters/rtk2_fix_ambiguities.h"
#include "engine/filters/rtk_state.h"
#include "engine/filters/rtk_state_bookkeeping.h"
#include "engine/runtime/kel_matrix.h"
#include "tests/filters/rtk_fix_fixtures.h"
#include "tests/support/dense_matrix.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr std::uint8_t kNone = 0xFF;
constexpr std::uint8_t kGlo = CONSTELLATION_GLONASS;
constexpr std::uint8_t kGloL1 = SIGNAL_GLONASS_L1CA;
constexpr std::uint8_t kGloL2 = SIGNAL_GLONASS_L2P;
constexpr int kGloBand = 2;  // GLONASS L1, partner band 3
constexpr double kThirtyDegrees = 0.5235987755982988;
constexpr float kNormLimit = 10.0f;
constexpr float kAdopScale = 4.4f;

class Rtk2RefSatTest : public RtkFixFixture {
protected:
    bool fix(RtkState& s, RtkState& backup) {
        rtkStateCopy(backup, s);
        bool validation = false;
        return fixAmbiguities(s, *pf_, filterOf(s.rtk2Mode), backup, kNormLimit, kAdopScale, &validation);
    }
    // Every band proposed as refSat holds it.
    static void expectProposalIsRefSat(const RtkState& s, const RefSatProposal* proposal) {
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
        s.refSat[0] = {3, kFixL1, 0};
        s.refSat[1] = {3, kFixL2, 0};
        RefSatProposal proposal[kRtkCarrierBands];
        copyReferenceSatellites(s, proposal, kRtkCarrierBands);
        ASSERT_TRUE(chooseReferencePair(s, *pf_, 6, 0, 1, true, false, false, proposal));
        EXPECT_EQ(proposal[0].svid, row.chosen);
        EXPECT_EQ(proposal[1].svid, row.chosen);
        EXPECT_EQ(proposal[0].signal, kFixL1);
        EXPECT_EQ(proposal[1].signal, kFixL2);
        EXPECT_EQ(proposal[0].elevation, row.chosen == 3 ? row.current : row.other);
        for (int b = 2; b < kRtkCarrierBands; ++b) EXPECT_EQ(proposal[b].svid, kNone);
    }
}

// GLONASS on MAIN DD: sorted by |k|, then elevation; the current reference
// among the candidates within base + gap is kept at 30 degrees or more,
// otherwise the first candidate of 30 degrees or more, else candidate 0.
TEST_F(Rtk2RefSatTest, GlonassChannelRule) {
    struct Sat {
        std::uint8_t svid;
        int k;  // frequency number
        double elevation;
    };
    struct Row {
        const char* name;
        std::vector<Sat> sats;
        std::uint8_t current;
        int filterIdx;
        std::uint8_t chosen;
    };
    const double high = kThirtyDegrees;
    const double low = std::nextafter(kThirtyDegrees, 0.0);
    const std::vector<Sat> five = {{40, 0, 0.9}, {41, 1, 0.8}, {42, -1, high}, {43, 2, 1.2}, {44, 3, 1.3}};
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
        for (const Sat& sat : row.sats)
            addSatellite(s, kGlo, sat.svid, kGloL1, kGloL2, sat.elevation,
                         static_cast<std::uint8_t>(sat.k + 8));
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
