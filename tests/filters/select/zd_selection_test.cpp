// Helpers of the zero-difference data selection on written entries: the
// code gate, the ionosphere model choice and the DGPS base pruning.
#include "engine/filters/select/zd_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/corrections/base_station.h"
#include "engine/corrections/diffcorr_query.h"
#include "engine/runtime/trace.h"

namespace kel::test {
namespace {

// Table and fixture tests for three helpers of the data selection. Gate cases hand a filled count
// array to hasEnoughCodeMeasurements and compare the verdict. Ionosphere cases run
// selectIonosphereModel on an output prefilled with values the helper has to replace, so a field
// left unwritten shows up. The pruning tests build a candidate set through PruneFixture, whose
// add() keeps pair lists, source masks and totals in agreement, then check those same totals after
// pruneDgpsBases.
struct GateCase {
    const char* name;
    int mode;
    std::uint16_t counts[30];  // code measurements by signal slot
    bool passes;
};

// Counts start at zero, so a case lists just the slots it needs; a slot listed twice keeps the
// last number. Slots index the array directly and must lie in 0 to 29.
GateCase gate(const char* name, int mode, std::initializer_list<std::pair<int, int>> slots, bool passes) {
    GateCase c{name, mode, {}, passes};
    for (auto [slot, n] : slots) c.counts[slot] = static_cast<std::uint16_t>(n);
    return c;
}

class CodeGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(CodeGateTest, Passes) {
    const GateCase& c = GetParam();
    EXPECT_EQ(hasEnoughCodeMeasurements(c.counts, c.mode), c.passes);
}

// The expected verdicts follow count > mode + (constellations - 1). Four constellations in mode 3
// need more than 6: 2 + 2 + 1 + 1 = 6 fails and 3 + 2 + 1 + 1 = 7 passes. In galileo_max_e1 a
// plain sum would give 4 and pass, while the maximum gives 2 and fails, so the case tells the two
// rules apart.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeGateTest,
    ::testing::Values(gate("empty", 0, {}, false),
                      // Two constellations with 4 codes do not pass mode 3 (4 > 3 + 1 is false); 5 do.
                      gate("gps_glonass_4_mode3", 3, {{0, 2}, {8, 2}}, false),
                      gate("gps_glonass_5_mode3", 3, {{0, 3}, {8, 2}}, true),
                      gate("gps_4_mode3", 3, {{0, 4}}, true), gate("gps_3_mode3", 3, {{0, 3}}, false),
                      // L1 C/A with L2P and L2C counts the larger of L2P and L2C.
                      gate("gps_l2p_l2c_max", 3, {{0, 1}, {2, 1}, {3, 1}}, false),
                      gate("gps_l2p_l2c_max_more", 2, {{0, 1}, {2, 1}, {3, 2}}, true),
                      // A single code passes the static gate.
                      gate("static_single", 0, {{0, 1}}, true), gate("mode2_three", 2, {{0, 3}}, true),
                      // Galileo: max(E1A, E1BC) + max(E5a + E5b, AltBOC) + max(E6A, E6BC).
                      gate("galileo_slots", 3, {{16, 1}, {17, 2}, {20, 1}, {21, 1}, {22, 1}}, true),
                      gate("galileo_max_e1", 3, {{16, 2}, {17, 2}}, false),
                      // BeiDou counts slots 27, 28, 29; QZSS and SBAS slots do not count.
                      gate("beidou", 3, {{27, 2}, {28, 1}, {29, 1}}, true),
                      gate("qzss_sbas_ignored", 0, {{6, 5}, {23, 5}, {25, 5}}, false),
                      gate("four_constellations_mode3", 3, {{0, 2}, {8, 2}, {17, 1}, {27, 1}}, false),
                      gate("four_constellations_mode3_pass", 3, {{0, 3}, {8, 2}, {17, 1}, {27, 1}}, true)),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Cases are written as positional aggregates, so reordering these fields silently changes the
// table. The last three fields are the expected output; those between the name and them are the
// arguments in call order.
struct IonoCase {
    const char* name;
    int filterIdx;
    std::int32_t solType;
    std::int32_t setting;
    std::uint8_t sbasFlags;
    std::uint8_t refSysSecond;
    std::uint8_t model;
    std::uint8_t flagBit;
    std::uint8_t beidou;
};

class IonoModelTest : public ::testing::TestWithParam<IonoCase> {};

TEST_P(IonoModelTest, Chooses) {
    const IonoCase& c = GetParam();
    // Bit 0 starts as the opposite of the expected value, so the check passes only if the helper
    // writes it. The 99s do the same for the other two fields.
    IonoSelection out{99, 99, static_cast<std::uint8_t>(c.flagBit ? 0xF0 : 0xF1)};
    selectIonosphereModel(c.filterIdx, c.solType, c.setting, c.sbasFlags, c.refSysSecond, &out);
    EXPECT_EQ(out.modelCode, c.model);
    EXPECT_EQ(out.flags & 1, c.flagBit);
    EXPECT_EQ(out.flags & 0xF0, 0xF0);  // other flag bits kept
    EXPECT_EQ(out.refSysBeiDou, c.beidou);
}

// The filter index outranks the setting: -1 gives model 4 for filter 5 but 7 for filter 2. With
// setting -2 the solution type decides: 4 gives model 2, 2 gives 0, and 3 or 5 gives 5. For
// solution type 4 the expected flag follows bit 0 of sbasFlags.
INSTANTIATE_TEST_SUITE_P(
    Table, IonoModelTest,
    ::testing::Values(
        IonoCase{"main_sa_any_setting", 1, 3, 2, 0, 0, 4, 1, 0}, IonoCase{"aux1_zd", 5, 7, -1, 0, 4, 4, 1, 1},
        IonoCase{"base_fixed", 0, 0, 1, 0, 0, 4, 1, 0}, IonoCase{"base_standalone", 0, 1, 3, 0, 0, 4, 1, 0},
        IonoCase{"off", 2, 3, -1, 0, 0, 7, 1, 0}, IonoCase{"klobuchar", 2, 5, 1, 0, 0, 0, 1, 0},
        IonoCase{"nequick", 2, 3, 2, 0, 0, 3, 1, 0}, IonoCase{"multifreq", 2, 3, 4, 0, 0, 6, 1, 0},
        IonoCase{"klobuchar_beidou", 2, 3, 5, 0, 0, 1, 1, 0},
        IonoCase{"sbas_setting_sbas_soltype", 2, 4, 3, 1, 0, 2, 1, 0},
        IonoCase{"sbas_setting_sbas_soltype_en_route", 2, 4, 3, 0, 0, 2, 0, 0},
        IonoCase{"sbas_setting_other_soltype", 2, 3, 3, 0, 0, 0, 1, 0},
        IonoCase{"auto_sbas", 2, 4, -2, 1, 0, 2, 1, 0}, IonoCase{"auto_static", 2, 2, -2, 0, 0, 0, 1, 0},
        IonoCase{"auto_dgps", 2, 5, -2, 0, 0, 5, 0, 0},
        IonoCase{"auto_standalone_beidou_time", 2, 3, -2, 0, 4, 5, 0, 1},
        IonoCase{"ppp_filter_klobuchar", 4, 6, 1, 0, 0, 0, 1, 0}),
    [](const ::testing::TestParamInfo<IonoCase>& info) { return std::string(info.param.name); });

// File-wide because the hook is handed just a level and has no other place to leave its count.
int g_assertions = 0;
void countAssertions(int level) {
    if (level == KEL_LEVEL_ASSERT) ++g_assertions;
}

TEST(IonoModel, ImpossibleSettingIsAnAssertionAndChangesNothing) {
    dbg_Init(nullptr, 1, 0, 256);
    dbg_SetErrorHook(countAssertions);
    // Zeroed after the trace start-up, so the count of 1 belongs to the call under test.
    g_assertions = 0;
    IonoSelection out{42, 0, 0x01};
    // Filter 2 with solution type 3 is valid in the table above, so setting 9 is the one
    // impossible input here.
    selectIonosphereModel(2, 3, 9, 0, 4, &out);
    EXPECT_EQ(out.modelCode, 42);
    EXPECT_EQ(out.flags, 0x01);
    EXPECT_EQ(g_assertions, 1);
}

// DGPS candidate set of written satellites: per source s the satellites
// (all GPS) that carry a pair of it.
struct PruneFixture {
    std::unique_ptr<SatCandidateSet> set = std::make_unique<SatCandidateSet>();
    std::unique_ptr<BaseStation[]> stations = std::make_unique<BaseStation[]>(kFilterDgpsSources);
    CorrSourceRef sources[kCorrSourceFirstDgps + kFilterDgpsSources] = {};
    PruneFixture() {
        // Clearing must come before the assignments below, which it would erase. The cast to void*
        // keeps compilers from warning about clearing a class type bytewise.
        std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
        for (int i = 0; i < kFilterDgpsSources; ++i) {
            std::memset(static_cast<void*>(&stations[i]), 0, sizeof(BaseStation));
            sources[kCorrSourceFirstDgps + i] = {&stations[i], 100 + i};
            stations[i].positionValid = 1;
            // Each base gets the same point on the equator, so position cannot favour one over
            // another; the tests vary satellite counts and positionValid instead.
            stations[i].reference.l1.phaseCentre = Xyz(6378137.0, 0.0, 0.0);
        }
    }
    // Adds one pair and updates each total that pruning must later reduce. usable is read before
    // it is set, so a satellite counts once however many sources it has: add(0, 3) then add(0, 4)
    // gives nrUsable 1, nrPairs 2 and srcMask 0x18. Repeating the same satellite and source would
    // count the pair twice.
    void add(int sat, int source) {
        SatCandidate& c = set->cand[sat];
        if (c.usable == 0) ++set->nrUsable;
        c.usable = 1;
        c.pairs[c.nrPairs++] = {0, static_cast<std::uint8_t>(source)};
        c.srcMask |= 1u << source;
        ++set->nrPairs;
        ++set->perSource[source];
        set->gpsFromSource[source] = 1;
    }
};

// The 14 pairs drop to 11 when base 2 goes. All 6 satellites stay usable because satellites 0 to 2
// still have pairs from bases 0 and 1.
TEST(PruneDgpsBases, KeepsTheBasesWithEnoughSatellites) {
    PruneFixture f;
    for (int sat = 0; sat < 6; ++sat) f.add(sat, 3);  // base 0: 6 satellites
    for (int sat = 0; sat < 5; ++sat) f.add(sat, 4);  // base 1: 5
    for (int sat = 0; sat < 3; ++sat) f.add(sat, 5);  // base 2: 3 (too few)
    Xyz p;
    Llh g;
    // Confirms that the fixture's stations yield a position, so a dropped base cannot be blamed on
    // a missing one.
    ASSERT_TRUE(getBasePosition(false, &f.stations[0], &p, &g));
    pruneDgpsBases(f.set.get(), f.sources, 2);
    EXPECT_EQ(f.set->perSource[3], 6);
    EXPECT_EQ(f.set->perSource[4], 5);
    EXPECT_EQ(f.set->perSource[5], 0);
    EXPECT_EQ(f.set->nrPairs, 11);
    EXPECT_EQ(f.set->nrUsable, 6);
    for (int sat = 0; sat < 3; ++sat) {
        EXPECT_EQ(f.set->cand[sat].nrPairs, 2);
        EXPECT_EQ(f.set->cand[sat].srcMask, (1u << 3) | (1u << 4));
    }
}

// The two sources share no satellite, so dropping source 6 leaves satellites 3 and 4 without pairs
// and nrUsable falls from 5 to 3. The limit of 10 plays no part.
TEST(PruneDgpsBases, FewerThanTwoRetainedKeepsOnlyTheLargest) {
    PruneFixture f;
    for (int sat = 0; sat < 3; ++sat) f.add(sat, 3);  // 3 satellites: not retained
    for (int sat = 3; sat < 5; ++sat) f.add(sat, 6);  // 2
    f.stations[0].positionValid = 0;                  // base 0 without position
    pruneDgpsBases(f.set.get(), f.sources, 10);
    // Nothing passed step 1, so the largest source stays, even without a position.
    EXPECT_EQ(f.set->perSource[3], 3);
    EXPECT_EQ(f.set->perSource[6], 0);
    EXPECT_EQ(f.set->nrUsable, 3);
    EXPECT_EQ(f.set->nrPairs, 3);
    EXPECT_EQ(f.set->cand[3].usable, 0);
    EXPECT_EQ(f.set->cand[3].nrPairs, 0);
    EXPECT_EQ(f.set->cand[3].srcMask, 0u);
}

// All three sources tie at 5 satellites, so the limit of 2 alone removes one. The lower source
// numbers win the tie, and 15 pairs become 10.
TEST(PruneDgpsBases, MaxBasesLimitsTheRetainedSources) {
    PruneFixture f;
    for (int s = 3; s < 6; ++s)
        for (int sat = 0; sat < 5; ++sat) f.add(sat, s);
    pruneDgpsBases(f.set.get(), f.sources, 2);
    EXPECT_EQ(f.set->perSource[3], 5);
    EXPECT_EQ(f.set->perSource[4], 5);
    EXPECT_EQ(f.set->perSource[5], 0);
    EXPECT_EQ(f.set->nrPairs, 10);
}

}  // namespace
}  // namespace kel::test
