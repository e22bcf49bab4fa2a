// Ambiguity validation of the RTK2 filter: the selection rules on crafted
// wrong-fix probabilities, the candidate probabilities against their
// definition, the norm tests against dense double-precision references (the
// wide-lane design built here from the pair keys, its covariance G Q G^T, the
// determinant and a dense solve), the whole validation on crafted and
// searched pools with the fix set and its design, and the saving and
// restoring of wide-lane-only fixes. Each fixture is an RTK2 state from
// rtk2AppInit with a few satellites in its registry. Layout: registry groups
// GPS 0, Galileo 1, GLONASS 2, BeiDou 3; ambiguity of group g, signal slot s,
// satellite slot i at 24 g + 12 s + i; pair at 12 g + i; satellite slots
// handed out from 0.
#include "engine/filters/rtk/rtk2_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk2_print_filter.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/kel_ils.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/ils_reference.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/kel_objects.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

// Number of candidates in a pool: the column count of the candidate matrices and the length of the
// norm vectors. Entry c of the norms belongs to column c of the candidates.
constexpr int kPool = 50;
// Used in two roles: as D of an entry that takes no part, and as the norm of an unfilled
// candidate, whose probability exp(-inf) comes out as 0.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Means no second signal in Sat and, in makeState, no reference satellite in refSat.
constexpr std::uint8_t kNoEntry = 0xFF;
constexpr double kFifteenDegrees = 0.2617993877991494;

// The constellation here is the signal's constellation code, not the registry group: GLONASS has
// code 3 but group 2, BeiDou code 4 but group 3. A wide-lane pair needs both signals, so a
// satellite with signal2 at kNoEntry adds one ambiguity and no pair.
struct Sat {
    std::uint8_t constellation;
    std::uint8_t svid;
    std::uint8_t signal1;
    std::uint8_t signal2;  // kNoEntry: one signal
};

// GPS 5 (L1 C/A, L2C), GPS 9 (L1 C/A, L2 P(Y)), Galileo 75 (E1, E5a),
// GLONASS 40 (L1 C/A, L2 P), BeiDou 170 (B1I, B2I).
const std::vector<Sat> kFiveSats = {
    {0, 5, 0, 3}, {0, 9, 0, 2}, {1, 75, 17, 20}, {3, 40, 8, 10}, {4, 170, 28, 29}};

// Holds one RTK2 state and its float ambiguities, both rebuilt by makeState. Selection works on
// one combined list, the ambiguities first and the pairs from nrAmb2 on. With kFiveSats the layout
// puts GPS 5 at ambiguities 0 and 12 and pair 0, GPS 9 at 1, 13 and pair 1, Galileo 75 at 24, 36
// and pair 12, GLONASS 40 at 48, 60 and pair 24, BeiDou 170 at 72, 84 and pair 36.
class Rtk2ValidationTest : public KelArenaTest {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "0", 1);  // detail level 0 shown
        KelArenaTest::SetUp();
        // The front-end-bias quality is read through getFEBQuality() without a state argument, so
        // it is not part of RtkState and has to be set up anew for each test.
        initFEBStorage(3);
    }
    void TearDown() override {
        // The state is absent when a test looping over rows has already freed and reset it. Its
        // buffers are released explicitly, before the RtkState object goes and before the base
        // fixture is torn down.
        if (state_) rtkStateFreeBuffers(*state_);
        state_.reset();
        KelArenaTest::TearDown();
    }

public:
    // Front-end-bias quality of MAIN DD as the filter initialisation seeds
    // it without a stored calibration: 4 for a base of receiver-type code 2,
    // 3 for code 3.
    void seedFebQuality(std::int32_t receiverTypeCode) {
        // Starts the storage afresh so that a second call within a test, as in the quality rows of
        // SelectionRules, does not build on the first one's result. Needs makeState before it,
        // since state_ is dereferenced.
        initFEBStorage(3);
        BaseStation base{};
        base.receiverTypeCode = receiverTypeCode;
        const CorrSourceRef ref{&base, 17};
        initFromNVRAM(*state_, 3, &ref);
    }

    // MAIN DD (LIGHT, front-end biases) or AUX1 DD (G2) with the satellites
    // in the registry, nothing fixed, no reference satellites, every
    // satellite high; ambFloat used on the assigned ambiguities, U = I,
    // D = 1e-4, values 0.
    RtkState& makeState(std::int32_t mode, const std::vector<Sat>& sats) {
        state_ = std::make_unique<RtkState>();
        rtk2AppInit(mode, mode == kRtkModeLight, *state_);
        RtkState& s = *state_;
        // The flags cover the ambiguities and then the pairs, nrAmb2 + nrPairStates of them, in
        // the same order as the selection marks.
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        // 1 rad is about 57 degrees, well above the 15 degree limit, so a satellite is low only
        // where a test lowers it with setElevation.
        for (int i = 0; i < s.nrSats; ++i) s.satElevation[i] = 1.0;
        for (RtkRefSat& r : s.refSat) r = {kNoEntry, kNoEntry, 0};
        for (const Sat& sat : sats) {
            // The order of the list decides the satellite slots: the first satellite of a
            // constellation gets slot 0, the next one slot 1. The second signal reuses the
            // satellite's slot and lands 12 ambiguities further on.
            EXPECT_TRUE(genericStateAdd(&s.genState, sat.constellation, sat.svid, sat.signal1));
            if (sat.signal2 != kNoEntry) {
                EXPECT_TRUE(genericStateAdd(&s.genState, sat.constellation, sat.svid, sat.signal2));
            }
        }
        sats_ = sats;
        amb_ = std::make_unique<TestEstimate>(s.nrAmb2, true);
        for (int k = 0; k < s.nrAmb2; ++k) {
            std::uint8_t c, svid, signal;
            // An index without a key in the registry has no ambiguity behind it and is marked
            // deficient. The use flags are filled before attach(), an order also kept where the
            // tests below change them.
            amb_->use[k] =
                rtkStateGetKeyOfIndex(s, s.startAmb2 + k, &c, &svid, &signal) ? Use::Used : Use::Deficient;
        }
        amb_->attach();
        for (int k = 0; k < s.nrAmb2; ++k) {
            // With U the identity on the used indices the ambiguities are uncorrelated, each with
            // variance 1e-4 (0.01 cycle standard deviation). Tests needing correlation overwrite
            // single elements afterwards.
            for (int j = 0; j < s.nrAmb2; ++j)
                amb_->U.at(k, j) = (k == j && amb_->use[k] == Use::Used) ? 1.0f : 0.0f;
            amb_->D[k] = amb_->use[k] == Use::Used ? 1e-4f : kInf;
            amb_->x[k] = 0.0f;
        }
        return s;
    }
    RtkState& state() { return *state_; }
    // Index relative to startAmb2, as used by the marks, the flags and the candidate rows; add
    // startAmb2 to address the state vector. A key that is not registered gives -1, which must not
    // be used as an index.
    int amb(std::uint8_t c, std::uint8_t svid, std::uint8_t signal) {
        const int index = rtkStateGetAmbIndex(*state_, c, svid, signal);
        return index < 0 ? -1 : index - state_->startAmb2;
    }
    int pair(const Sat& sat) {
        const int index =
            rtkStateGetPairIndex(*state_, sat.constellation, sat.svid, sat.signal1, sat.signal2);
        return index < 0 ? -1 : index - state_->pairFlagStart;
    }
    // Only for a satellite with two registered signals. For a missing pair, pair() returns -1 and
    // this would yield nrAmb2 - 1, which is an ambiguity's entry and not an error value.
    int entryOfPair(const Sat& sat) { return state_->nrAmb2 + pair(sat); }
    int n1(const Sat& sat) { return amb(sat.constellation, sat.svid, sat.signal1); }
    int n2(const Sat& sat) { return amb(sat.constellation, sat.svid, sat.signal2); }
    RtkStateSlot* slot(std::uint8_t c, std::uint8_t svid, std::uint8_t signal) {
        return rtkStateFindSlot(*state_, c, svid, signal);
    }
    // Takes radians, and the satellite must already be in the registry, because the index found
    // for it is not checked.
    void setElevation(const Sat& sat, double rad) {
        state_->satElevation[genericStateGetSatIndex(&state_->genState, sat.constellation, sat.svid)] = rad;
    }
    // Every assigned ambiguity and every pair.
    std::vector<int> allEntries() {
        std::vector<int> e;
        for (const Sat& sat : sats_) {
            e.push_back(n1(sat));
            if (sat.signal2 == kNoEntry) continue;
            e.push_back(n2(sat));
            e.push_back(entryOfPair(sat));
        }
        // Sorted because the expectations are compared element by element with markedEntries,
        // which lists indices in ascending order. GPS 5 alone would give 0, 12, 96 when nrAmb2 is
        // 96.
        std::sort(e.begin(), e.end());
        return e;
    }
    std::vector<int> pairEntries() {
        std::vector<int> e;
        for (const Sat& sat : sats_)
            if (sat.signal2 != kNoEntry) e.push_back(entryOfPair(sat));
        std::sort(e.begin(), e.end());
        return e;
    }

    std::unique_ptr<RtkState> state_;
    std::unique_ptr<TestEstimate> amb_;
    std::vector<Sat> sats_;
};

// Counts any nonzero mark as set; SelectionRules checks separately that the marks are exactly 0 or
// 1.
std::vector<int> markedEntries(const TestVector& marks, int n) {
    std::vector<int> e;
    for (int i = 0; i < n; ++i)
        if (marks[i] != 0.0f) e.push_back(i);
    return e;
}

std::vector<int> without(std::vector<int> all, std::vector<int> removed) {
    // Erasing keeps the remaining order, so a sorted list stays sorted. An entry that is not in
    // the list is ignored without notice.
    for (int r : removed) all.erase(std::remove(all.begin(), all.end(), r), all.end());
    return all;
}

}  // namespace

// ---------------------------------------------------------------------------
// Selection

TEST_F(Rtk2ValidationTest, SelectionRules) {
    const Sat gps5 = kFiveSats[0], gps9 = kFiveSats[1], gal75 = kFiveSats[2], glo40 = kFiveSats[3];
    const Sat bds170 = kFiveSats[4];
    // Each row starts from the same inputs: wrong-fix probabilities 0, filter 3, ratio 1, single
    // ambiguities allowed, bias quality 4. Its setUp changes only what the rule under test needs
    // and returns the entries expected to be marked. It runs after makeState, so the index helpers
    // already refer to the row's own state.
    struct Row {
        const char* name;
        // Adjusts the inputs; returns the expected marked entries.
        std::function<std::vector<int>(Rtk2ValidationTest&, std::vector<double>&, int&, float&, bool&)> setUp;
        bool selected = true;
    };
    const std::vector<Row> rows = {
        {"ratio 1.5 fixes every eligible entry",
         [](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 1.5f;
             return t.allEntries();
         }},
        {"ratio 1.49 fixes no ambiguity; the wide-lanes do not need it",
         [](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             // The largest float below 1.5, so together with the row above it pins the limit as
             // inclusive. The pairs remain because the ratio governs only the single ambiguities.
             ratio = std::nextafter(1.5f, 0.0f);
             return t.pairEntries();
         }},
        {"ratio 1.49, no wide-lane fixable: nothing",
         [](Rtk2ValidationTest& t, auto& wrong, int&, float& ratio, bool&) {
             ratio = 1.49f;
             // A wrong-fix probability of 1 refuses the wide-lanes, and the ratio refuses the
             // ambiguities, so no mark is left and the function returns false.
             for (int e : t.pairEntries()) wrong[e] = 1.0;
             return std::vector<int>{};
         },
         false},
        {"one refused ambiguity: the others fixed whatever the ratio",
         [gps9](Rtk2ValidationTest& t, auto& wrong, int&, float& ratio, bool&) {
             // The ratio is asked for only when no eligible ambiguity was refused, that is for a
             // full fix. Here one refusal turns it into a partial fix, and ratio 1 no longer
             // clears the others. The pair of GPS 9 stays, since a pair is judged by its own
             // probability and not by that of its N2.
             ratio = 1.0f;
             wrong[t.n2(gps9)] = 1e-9;
             return without(t.allEntries(), {t.n2(gps9)});
         }},
        {"exactly 1e-10 is refused",
         [gal75](Rtk2ValidationTest& t, auto& wrong, int&, float& ratio, bool&) {
             ratio = 1.0f;
             // The comparison is strict: a probability must be below 1e-10. The refused N1 also
             // makes this a partial fix, which is why ratio 1 suffices for the rest.
             wrong[t.n1(gal75)] = 1e-10;
             wrong[t.entryOfPair(gal75)] = 1e-10;
             return without(t.allEntries(), {t.n1(gal75), t.entryOfPair(gal75)});
         }},
        {"just below 1e-10 is selected",
         [gal75](Rtk2ValidationTest& t, auto& wrong, int&, float& ratio, bool&) {
             ratio = 2.0f;
             wrong[t.n1(gal75)] = std::nextafter(1e-10, 0.0);
             return t.allEntries();
         }},
        {"single-ambiguity flag clear: wide-lanes only",
         [](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool& single) {
             ratio = 3.0f;
             single = false;
             return t.pairEntries();
         }},
        {"iono HIGH: wide-lanes only, GLONASS wide-lane of filter 3 allowed",
         [](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             t.state().ionoMode = 2;
             return t.pairEntries();
         }},
        {"elevation exactly 15 degrees accepted with many GPS L1",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             // Ten GPS L1 signals switch the elevation rule on. The satellite sits exactly on the
             // limit and is kept, so only elevations strictly below 15 degrees are refused.
             t.state().measUsage[0] = 10;
             t.setElevation(gps5, kFifteenDegrees);
             return t.allEntries();
         }},
        {"below 15 degrees refused with GPS L1 alone at 10",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 1.0f;  // the refusal makes it a partial fix
             t.state().measUsage[0] = 10;
             // Both ambiguities of the low satellite are refused, but its wide-lane stays in the
             // expected list: the elevation rule applies to single ambiguities only.
             t.setElevation(gps5, std::nextafter(kFifteenDegrees, 0.0));
             return without(t.allEntries(), {t.n1(gps5), t.n2(gps5)});
         }},
        {"low satellite kept with GPS L1 at 9",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             t.state().measUsage[0] = 9;
             t.setElevation(gps5, 0.1);
             return t.allEntries();
         }},
        {"GPS L1 plus GLONASS L1 at 20 refuses the low one",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 1.0f;
             t.state().measUsage[0] = 10;
             // With GLONASS L1 in use the sum of both counts decides, and the threshold is 20: 10
             // + 10 reaches it.
             t.state().measUsage[2] = 10;
             t.setElevation(gps5, 0.1);
             return without(t.allEntries(), {t.n1(gps5), t.n2(gps5)});
         }},
        {"GPS L1 plus GLONASS L1 at 19 keeps it (GPS alone would be 10)",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             t.state().measUsage[0] = 10;
             // 10 + 9 = 19 stays below 20. The ten GPS signals would be enough without GLONASS, so
             // this row shows that the GPS threshold no longer applies once GLONASS L1 is counted.
             t.state().measUsage[2] = 9;
             t.setElevation(gps5, 0.1);
             return t.allEntries();
         }},
        {"occluded signal: neither its ambiguity nor its pair",
         [bds170](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             // Only the second signal is occluded, so N1 remains eligible. The pair goes because
             // it needs both signals.
             t.slot(4, 170, 29)->occluded = 1;
             return without(t.allEntries(), {t.n2(bds170), t.entryOfPair(bds170)});
         }},
        {"reference satellite: neither its band's ambiguity nor its pair",
         [gps9](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             // refSat is indexed by band, two per constellation, so index 1 is the second GPS
             // band. The satellite's L1 ambiguity stays eligible, because it is not the reference
             // there.
             t.state().refSat[1] = {9, 2, 0};  // GPS L2
             return without(t.allEntries(), {t.n2(gps9), t.entryOfPair(gps9)});
         }},
        {"already fixed: not again, nor the pair of a fixed N1",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             // A fixed N1 takes the pair out too, while N2 can still be fixed on its own. Compare
             // the next row, where a fixed pair leaves both of its ambiguities eligible.
             t.state().ambFixedFlag[t.n1(gps5)] = 1;
             return without(t.allEntries(), {t.n1(gps5), t.entryOfPair(gps5)});
         }},
        {"fixed pair not again",
         [gps5](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             t.state().ambFixedFlag[t.entryOfPair(gps5)] = 1;
             return without(t.allEntries(), {t.entryOfPair(gps5)});
         }},
        {"band of the first signal not in state 0: no wide-lane",
         [gal75](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             // Bands run GPS 0 and 1, GLONASS 2 and 3, Galileo 4 and 5, BeiDou 6 and 7. This
             // differs from the registry groups, where Galileo comes before GLONASS, so a band
             // index must not be derived from an ambiguity index.
             t.state().bandFixState[4] = 2;  // Galileo E1
             return without(t.allEntries(), {t.entryOfPair(gal75)});
         }},
        {"GLONASS wide-lane of filter 3 at front-end-bias quality 3 refused",
         [glo40](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             // Replaces the quality 4 that the loop seeds before each setUp. At 3 the GLONASS
             // wide-lane is refused, while the GLONASS single ambiguities stay in the list.
             t.seedFebQuality(3);
             EXPECT_EQ(getFEBQuality(), 3);
             return without(t.allEntries(), {t.entryOfPair(glo40)});
         }},
        {"GLONASS wide-lane of filter 3 at quality 4 selected",
         [](Rtk2ValidationTest& t, auto&, int&, float& ratio, bool&) {
             ratio = 3.0f;
             t.seedFebQuality(2);
             EXPECT_EQ(getFEBQuality(), 4);
             return t.allEntries();
         }},
        {"GLONASS wide-lane of filter 6 needs no quality",
         [](Rtk2ValidationTest& t, auto&, int& filterIdx, float& ratio, bool&) {
             ratio = 3.0f;
             filterIdx = 6;
             return t.allEntries();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RtkState& s = makeState(kRtkModeLight, kFiveSats);
        std::vector<double> wrong(s.nrAmb2 + s.nrPairStates, 0.0);
        int filterIdx = 3;
        float ratio = 1.0f;
        bool single = true;
        // Has to come after makeState, which provides the state it initialises from, and before
        // setUp, so that a row can seed another quality.
        seedFebQuality(2);
        const std::vector<int> want = row.setUp(*this, wrong, filterIdx, ratio, single);
        TestVector marks(s.nrAmb2 + s.nrPairStates);
        EXPECT_EQ(selectFixableAmbiguities(s, filterIdx, single, wrong.data(), &marks.v, ratio),
                  row.selected);
        EXPECT_EQ(markedEntries(marks, s.nrAmb2 + s.nrPairStates), want);
        for (int i = 0; i < s.nrAmb2 + s.nrPairStates; ++i) EXPECT_TRUE(marks[i] == 0.0f || marks[i] == 1.0f);
        // makeState would replace the state object without releasing its buffers, so each round
        // frees them itself. The reset leaves state_ null for TearDown.
        rtkStateFreeBuffers(*state_);
        state_.reset();
    }
}

// The low satellite would be refused in LIGHT mode with 30 GPS L1 signals. That refusal would make
// a partial fix and let the other ambiguities through at ratio 1. Seeing only the pairs marked
// therefore proves that in G2 mode nothing was refused and the ratio test was applied.
TEST_F(Rtk2ValidationTest, LowSatellitesCountOnlyInLightMode) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    s.measUsage[0] = 30;
    setElevation(kFiveSats[0], 0.05);
    std::vector<double> wrong(s.nrAmb2 + s.nrPairStates, 0.0);
    TestVector marks(s.nrAmb2 + s.nrPairStates);
    EXPECT_TRUE(selectFixableAmbiguities(s, 6, true, wrong.data(), &marks.v, 1.0f));
    // Nothing refused and ratio 1: the ambiguities are cleared again.
    EXPECT_EQ(markedEntries(marks, s.nrAmb2 + s.nrPairStates), pairEntries());
}

// ---------------------------------------------------------------------------
// Candidate probabilities

TEST_F(Rtk2ValidationTest, CandidateProbabilitiesFollowTheirDefinition) {
    // GPS 5 contributes two ambiguities and GPS 9 one. The count matters because the tail limit
    // depends on the number of float ambiguities, and amb_ supplies it in the calls below while
    // the norms come from elsewhere.
    RtkState& s = makeState(kRtkModeG2, {{0, 5, 0, 3}, {0, 9, 0, kNoEntry}});  // 3 float ambiguities
    TestVector norms(kPool);
    std::vector<double> prob(kPool);

    // The 3-D example's pool (searched here): its worst, 3.816, leaves too
    // much probability outside.
    const Dense q = {{6.290, 5.978, 0.544}, {5.978, 6.292, 2.340}, {0.544, 2.340, 6.288}};
    {
        TestEstimate e(3, true);
        Dense u;
        std::vector<double> d;
        upperUdFactor(q, u, d);
        const double ahat[3] = {5.45, 3.10, 2.97};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) e.U.at(i, j) = static_cast<float>(u[i][j]);
            e.D[i] = static_cast<float>(d[i]);
            e.x[i] = static_cast<float>(ahat[i]);
        }
        TestMatrix zb(3, 3);
        // The reduction accumulates its transformation in this matrix, so it starts as the
        // identity.
        matrixSetIdentity(&zb.m);
        estimateLambdaReduction(&e.est, &zb.m, false);
        TestMatrix cand(3, kPool);
        // The reduction has changed the factors of the estimate; the sync comes before the search
        // so that the search works on the reduced ones.
        e.syncFromParts();
        estimateSchnorrEuchner(&e.est, 1000000, &cand.m, &norms.v);
    }
    const int worst = static_cast<int>(std::max_element(norms.buffer.data(), norms.buffer.data() + kPool) -
                                       norms.buffer.data());
    const int best = static_cast<int>(std::min_element(norms.buffer.data(), norms.buffer.data() + kPool) -
                                      norms.buffer.data());
    EXPECT_NEAR(norms[worst], 3.81644, 1e-4);
    // Exp(-3.816 / 2) is about 0.15, far above the limit of 1.57e-4 for three ambiguities.
    // Candidates outside the pool could still carry noticeable probability, so the function
    // declines to give any.
    EXPECT_FALSE(computeCandidateProbabilities(s, &amb_->est, &norms.v, best, worst, prob.data()));

    // A pool reaching far enough: p_c = exp(-(R_c - R_best) / 2) normalised.
    for (int c = 0; c < kPool; ++c) norms[c] = 0.7f + 0.5f * static_cast<float>((c * 7) % kPool);
    norms[13] = 0.25f;
    // The infinite norm doubles as the worst one: its exp is 0, so the pool passes the tail test
    // whatever the limit.
    norms[20] = kInf;  // unfilled
    std::vector<double> want(kPool);
    double sum = 0.0;
    for (int c = 0; c < kPool; ++c) sum += want[c] = std::exp(-0.5 * (static_cast<double>(norms[c]) - 0.25));
    ASSERT_TRUE(computeCandidateProbabilities(s, &amb_->est, &norms.v, 13, 20, prob.data()));
    double total = 0.0;
    for (int c = 0; c < kPool; ++c) {
        EXPECT_NEAR(prob[c], want[c] / sum, 1e-7 * want[c] / sum) << c;
        total += prob[c];
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_EQ(prob[20], 0.0);
    EXPECT_EQ(getNumberOfFloatAmbiguities(&amb_->est), 3);

    // The tail limit sqrt(2 pi)^n 1e-5 with n = 3: a worst norm of 17.0 is
    // far enough (exp(-8.5) = 2.0e-4 > 1.57e-4 is not).
    norms[20] = 17.0f;
    EXPECT_FALSE(computeCandidateProbabilities(s, &amb_->est, &norms.v, 13, 20, prob.data()));
    // Exp(-8.8) is 1.51e-4, just under 1.57e-4; the switch lies at a norm of about 17.51. The
    // worst norm itself is tested, not its distance to the best: with 17.6 - 0.25 the value would
    // be 1.71e-4 and fail. The worst candidate is also the one named by the caller, since entry 7
    // of this pool still holds 25.2.
    norms[20] = 17.6f;
    EXPECT_TRUE(computeCandidateProbabilities(s, &amb_->est, &norms.v, 13, 20, prob.data()));

    // Without a skip vector: the assertion, and no probabilities.
    expectedAssertions_ = 2;
    amb_->est.DQ.skip = nullptr;
    EXPECT_EQ(getNumberOfFloatAmbiguities(&amb_->est), -1);
    EXPECT_FALSE(computeCandidateProbabilities(s, &amb_->est, &norms.v, 13, 20, prob.data()));
}

// ---------------------------------------------------------------------------
// Norm tests

namespace {

// The message of a trace line: the text after the prefix, with its '\n'.
bool lineEndsWith(const std::string& line, const std::string& message) {
    // The blank demanded in front of the message keeps "FIX QUALITY" from matching the tail of
    // "WLFIX QUALITY". The strict size comparison guarantees that this preceding character exists.
    return line.size() > message.size() &&
           line.compare(line.size() - message.size(), message.size(), message) == 0 &&
           line[line.size() - message.size() - 1] == ' ';
}

// Plain substring search, so callers that mean the float line pass " FIX QUALITY" with its leading
// blank; without it the wide-lane lines would be counted too.
int countLinesWith(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

}  // namespace

// Recomputes each quantity of the norm tests in double precision from the full covariance and then
// places the limits 0.1 percent above and below it. Both outcomes are seen for each value, so an
// error in the scaling or in the exponent would show.
TEST_F(Rtk2ValidationTest, NormTestsAgainstDenseReferences) {
    // GPS, Galileo and GLONASS pairs and a GPS satellite with one signal
    // whose D is exactly 0 (left out of the float ADOP).
    const std::vector<Sat> sats = {{0, 5, 0, 3}, {1, 75, 17, 20}, {3, 40, 8, 10}, {0, 9, 0, kNoEntry}};
    RtkState& s = makeState(kRtkModeG2, sats);
    std::mt19937 rng(6210);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::vector<int> used = usedOf(amb_->use);
    for (int k : used) {
        for (int j : used)
            if (j > k) amb_->U.at(k, j) = static_cast<float>(0.5 * unit(rng));
        // D lies between 1e-3 and 5e-3, and U gets random elements above the diagonal, so the
        // wide-lanes are correlated and their covariance is not diagonal. Each float value is
        // within 0.05 cycle of an integer.
        amb_->D[k] = static_cast<float>(2e-3 * (1.5 + unit(rng)));
        amb_->x[k] = static_cast<float>(std::round(20 * unit(rng)) + 0.05 * unit(rng));
    }
    const int zeroD = amb(0, 9, 0);
    // A zero D would make the product of the D values 0 and with it the ADOP, so the reference
    // below skips this ambiguity and counts 6 instead of 7.
    amb_->D[zeroD] = 0.0f;
    const int n = s.nrAmb2;
    const int pairs = s.nrPairStates;

    // G from the pair keys: +1 at N1, -1 at N2.
    TestMatrix g(pairs, n);
    std::vector<int> usedPairs;
    for (int p = 0; p < pairs; ++p) {
        GenericStatePairKey key{};
        if (!rtkStateGetPairKey(s, s.pairFlagStart + p, &key)) continue;
        usedPairs.push_back(p);
        g.at(p, rtkStateGetAmbIndex(s, key.constellation, key.svid, key.signal1) - s.startAmb2) = 1.0f;
        g.at(p, rtkStateGetAmbIndex(s, key.constellation, key.svid, key.signal2) - s.startAmb2) = -1.0f;
    }
    ASSERT_EQ(usedPairs.size(), 3u);

    std::vector<int> ambSkip = amb_->skip;
    // Filled with -7 so that an element the function does not write shows up in the comparison
    // with the expected skip vector.
    std::vector<int> wlSkip(pairs + 2, -7);
    TestVector marks(pairs);
    prepareSkipVectors(s, ambSkip.data(), wlSkip.data(), &marks.v);
    std::vector<Use> pairUse(pairs, Use::Reduced);
    for (int p : usedPairs) pairUse[p] = Use::Used;
    EXPECT_EQ(wlSkip, makeSkip(pairUse, true));
    EXPECT_EQ(ambSkip, amb_->skip);

    TestMatrix qwl(pairs, pairs);
    TestVector w(pairs);
    wideLaneCovariance(s, &g.m, &amb_->est, ambSkip.data(), wlSkip.data(), &qwl.m, &w.v);
    const Dense q = amb_->covariance();
    const Dense gd = g.array();
    const Dense qwlWant = denseMultiply(denseMultiply(gd, q), denseTranspose(gd));
    Dense qwlUsed = denseZeros(3, 3);
    std::vector<double> y(3);
    TestMatrix wlCand(pairs, kPool);
    for (int a = 0; a < 3; ++a) {
        double wa = 0.0;
        for (int k = 0; k < n; ++k) wa += gd[usedPairs[a]][k] * amb_->x[k];
        EXPECT_NEAR(w[usedPairs[a]], wa, 1e-6 * 40);
        // Integer wide-lane candidate N2 - N1 nearest the float one.
        wlCand.at(usedPairs[a], 0) = static_cast<float>(std::round(-wa));
        y[a] = wa + wlCand.at(usedPairs[a], 0);
        for (int b = 0; b < 3; ++b) {
            qwlUsed[a][b] = qwlWant[usedPairs[a]][usedPairs[b]];
            // The tolerance is relative to the standard deviations of the two pairs, so it stays
            // meaningful for small covariances. For the values above, 40 is the largest difference
            // of two integers within 20 of zero.
            EXPECT_NEAR(
                qwl.at(usedPairs[a], usedPairs[b]), qwlUsed[a][b],
                1e-5 * std::sqrt(qwlWant[usedPairs[a]][usedPairs[a]] * qwlWant[usedPairs[b]][usedPairs[b]]));
        }
    }
    Dense uw;
    std::vector<double> dw;
    upperUdFactor(qwlUsed, uw, dw);
    // ADOP is the determinant to the power 1 / (2n); the determinant is the product of the three D
    // factors, so the exponent is 1/6. The norm is the root of the quadratic form per wide-lane,
    // multiplied by this ADOP.
    const double wlAdop = std::pow(dw[0] * dw[1] * dw[2], 1.0 / 6.0);
    const double wlNorm =
        std::sqrt(quadraticForm(denseInverse(qwlUsed), y, std::vector<double>(3, 0.0)) / 3) * wlAdop;

    double product = 1.0;
    int floatCount = 0;
    for (int k : used)
        if (amb_->D[k] != 0.0f) {
            product *= amb_->D[k];
            ++floatCount;
        }
    EXPECT_EQ(floatCount, 6);
    const double floatAdop = std::pow(product, 1.0 / (2 * floatCount));
    TestVector norms(kPool);
    norms[0] = 0.8f;
    const double floatNorm = std::sqrt(0.8 / floatCount) * floatAdop;

    // Limits just above and just below each value; dt 0, 4 s and capped 10 s.
    for (double since : {0.0, 96.0, 50.0}) {
        s.epochTime = 100.0;
        s.floatSinceFixQuality = since;
        // A start time of 0 means that no float period is running and gives dt 0, not 100. A start
        // at 96 gives 4 s and the factor sqrt(5) = 2.236; a start at 50 is capped to 10 s and
        // gives sqrt(11) = 3.317. Only the ADOP is scaled with time; the norm limit is used
        // without the factor.
        const double scale = std::sqrt((since == 0.0 ? 0.0 : std::min(100.0 - since, 10.0)) + 1.0);
        for (double f : {1.001, 0.999}) {
            bool normOk = false, adopOk = false;
            const TraceCapture capture;
            wideLaneNormTest(s, &amb_->est, &wlCand.m, 0, static_cast<float>(wlNorm * f),
                             static_cast<float>(scale * wlAdop * f), &normOk, &adopOk);
            EXPECT_EQ(normOk, f > 1) << since;
            EXPECT_EQ(adopOk, f > 1) << since;
            EXPECT_EQ(countLinesWith(capture.lines(), " WLFIX QUALITY: time in float"), 1);
            floatAmbiguityNormTest(s, &amb_->est, &norms.v, 0, static_cast<float>(floatNorm * f),
                                   static_cast<float>(scale * floatAdop * f), &normOk, &adopOk);
            EXPECT_EQ(normOk, f > 1) << since;
            EXPECT_EQ(adopOk, f > 1) << since;
            EXPECT_EQ(countLinesWith(capture.lines(), " FIX QUALITY: time in float"), 1);
        }
    }
    // A value equal to its limit passes (ADOP 1 from unit D, dt 0).
    s.floatSinceFixQuality = 0.0;
    // This also lifts the zero D set above, so all 7 ambiguities count now. The norm is then
    // sqrt(0.04 * 7 / 7) = 0.2 times ADOP 1, equal to the limit.
    for (int k : used) amb_->D[k] = 1.0f;
    norms[0] = 0.04f * 7.0f;
    bool normOk = false, adopOk = false;
    floatAmbiguityNormTest(s, &amb_->est, &norms.v, 0, std::sqrt(0.04f), 1.0f, &normOk, &adopOk);
    EXPECT_TRUE(normOk);
    EXPECT_TRUE(adopOk);
}

TEST_F(Rtk2ValidationTest, PrepareSkipVectorsHandlesFixedAndReferencePairs) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    const Sat gps5 = kFiveSats[0], gps9 = kFiveSats[1], gal75 = kFiveSats[2];
    // GPS 5's pair fixed; Galileo 75's N1 reduced; GPS 9 a reference
    // satellite; a pair flagged fixed without a key.
    s.ambFixedFlag[entryOfPair(gps5)] = 1;
    // A reduced ambiguity is expected back as used in the skip vector for the covariance, so the
    // pair of Galileo 75 can still be formed.
    amb_->use[n1(gal75)] = Use::Reduced;
    amb_->attach();
    s.refSat[0] = {9, 0, 0};
    // Pair 47 is BeiDou's satellite slot 11, which is empty. A set flag there cannot be turned
    // into two ambiguities, so it is reported as a trace line and otherwise passed over.
    s.ambFixedFlag[s.nrAmb2 + 47] = 1;
    std::vector<int> ambSkip = amb_->skip;
    std::vector<int> wlSkip(s.nrPairStates + 2);
    TestVector marks(s.nrPairStates);
    const TraceCapture capture;
    prepareSkipVectors(s, ambSkip.data(), wlSkip.data(), &marks.v);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lineEndsWith(lines[0], "invalid WL index\n")) << lines[0];
    EXPECT_NE(lines[0].find("Lv: Err "), std::string::npos) << lines[0];

    std::vector<Use> want = amb_->use;
    // The two ambiguities of a fixed pair leave the ambiguity skip vector. Those of the reference
    // satellite GPS 9 stay used; only its pair is left out of the marks.
    want[n1(gps5)] = want[n2(gps5)] = Use::Deficient;
    want[n1(gal75)] = Use::Used;
    EXPECT_EQ(ambSkip, makeSkip(want, true));
    std::vector<int> marked = markedEntries(marks, s.nrPairStates);
    EXPECT_EQ(marked, (std::vector<int>{pair(gal75), pair(kFiveSats[3]), pair(kFiveSats[4])}));
    EXPECT_EQ(marks[pair(gps9)], 0.0f);
}

// ---------------------------------------------------------------------------
// Print

TEST_F(Rtk2ValidationTest, FixQualityLinesAreByteExact) {
    // The scaled ADOP is passed in ready-made, so the printer does no scaling: in the first row
    // 0.0141421 * sqrt(5) = 0.0316228 for dt 4. The last row has a norm too wide for its field,
    // which shifts the rest of the line.
    const struct {
        int kind;
        double values[6];  // dt, ADOP, scaled ADOP, ADOP limit, norm, norm limit
        const char* lines[3];
    } rows[] = {
        {1,
         {4.0, 0.0141421, 0.0316228, 0.35, 0.125, 0.2},
         {"WLFIX QUALITY: time in float  4.00\n",
          "             ADOP   0.014   ADOP scaled   0.032 thres 0.350   pass 1\n",
          "             norm   0.125                       thres 0.200   pass 1\n"}},
        // Equal to its limit: pass 0 (the tests count it as passed).
        {0,
         {0.0, 0.35, 0.35, 0.35, 0.2, 0.2},
         {"FIX QUALITY: time in float  0.00\n",
          "             ADOP   0.350   ADOP scaled   0.350 thres 0.350   pass 0\n",
          "             norm   0.200                       thres 0.200   pass 0\n"}},
        {0,
         {10.0, 12.5, 41.4578, 0.35, 1234.5678, 0.2},
         {"FIX QUALITY: time in float 10.00\n",
          "             ADOP  12.500   ADOP scaled  41.458 thres 0.350   pass 0\n",
          "             norm 1234.568                       thres 0.200   pass 0\n"}},
    };
    for (const auto& row : rows) {
        const TraceCapture capture;
        const double* v = row.values;
        rtk2PrintFixQuality(row.kind, v[0], v[1], v[2], v[3], v[4], v[5]);
        const std::vector<std::string> lines = capture.lines();  // newest first
        ASSERT_EQ(lines.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // The capture returns the newest line first, so the line printed as number i is found
            // at 2 - i.
            EXPECT_TRUE(lineEndsWith(lines[2 - i], row.lines[i])) << lines[2 - i];
            EXPECT_NE(lines[2 - i].find(" fixquality "), std::string::npos) << lines[2 - i];
        }
    }
}

// ---------------------------------------------------------------------------
// The whole validation

namespace {

// Outputs of one validation: the pool, the fix set and its design.
struct ValidationRun {
    // Sized from the state, so it must be built after makeState. The fix set covers ambiguities
    // and pairs together; the design has a row for each filter state and a column for each of
    // these entries.
    ValidationRun(const RtkState& s)
        : cand(s.nrAmb2, kPool),
          norms(kPool),
          fixSet(s.nrAmb2 + s.nrPairStates, true),
          design(s.nrStates, s.nrAmb2 + s.nrPairStates) {}
    // Every column the integer vector truth; the norms as given.
    void craft(const std::vector<float>& truth, const std::vector<float>& poolNorms) {
        for (int c = 0; c < kPool; ++c) {
            for (int k = 0; k < cand.m.rows; ++k) cand.at(k, c) = truth[k];
            norms[c] = poolNorms[c];
        }
    }
    bool run(RtkState& s, const Estimate* ambFloat, int filterIdx, float normLimit = 0.2f) {
        // Preset to true, so a false seen afterwards was written by appValidation. The return
        // value is a separate result: with restored wide-lanes it is true although this flag is
        // false.
        validation = true;
        return appValidation(s, filterIdx, ambFloat, &cand.m, &norms.v, &fixSet.est, &design.m, normLimit,
                             4.4f, &validation);
    }
    std::vector<int> fixedEntries() const {
        std::vector<int> e;
        for (int i = 0; i < fixSet.n; ++i)
            if (fixSet.D[i] == 0.0f) e.push_back(i);
        return e;
    }

    TestMatrix cand;
    TestVector norms;
    TestEstimate fixSet;
    TestMatrix design;
    bool validation = false;
};

// Norms 100 + c apart from the ones given.
std::vector<float> poolNorms(std::initializer_list<std::pair<int, float>> given) {
    std::vector<float> n(kPool);
    // The fill values are far above the ones given, so they do not disturb best and second, and
    // the worst, normally 149, leaves practically no probability outside the pool.
    for (int c = 0; c < kPool; ++c) n[c] = 100.0f + static_cast<float>(c);
    for (const auto& [c, v] : given) n[c] = v;
    return n;
}

}  // namespace

TEST_F(Rtk2ValidationTest, SearchedPoolFixesEverythingWithItsDesign) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    std::mt19937 rng(6211);
    std::uniform_int_distribution<int> integer(-50, 50);
    std::uniform_real_distribution<double> offset(-0.005, 0.005);
    const std::vector<int> used = usedOf(amb_->use);
    std::vector<float> truth(s.nrAmb2, 0.0f);
    for (int k : used) {
        truth[k] = static_cast<float>(integer(rng));
        // Offsets up to 0.005 cycle are small against the 0.01 standard deviation, so the search
        // should return the true integers as its best candidate and both norm tests pass.
        amb_->x[k] = truth[k] + static_cast<float>(offset(rng));
    }
    // Decorrelation and search on a copy, candidates mapped back through Zb.
    ValidationRun v(s);
    {
        // The reduction changes the estimate it works on, while appValidation needs the original
        // float ambiguities together with candidates in their own space; hence the copy.
        TestEstimate search(s.nrAmb2, true);
        search.use = amb_->use;
        search.attach();
        search.U.buffer.load(amb_->U.buffer.payload());
        search.D.buffer.load(amb_->D.buffer.payload());
        search.x.buffer.load(amb_->x.buffer.payload());
        TestMatrix zb(s.nrAmb2, s.nrAmb2);
        matrixSetIdentity(&zb.m);
        ASSERT_TRUE(estimateLambdaReduction(&search.est, &zb.m, false));
        search.syncFromParts();
        TestMatrix z(s.nrAmb2, kPool);
        estimateSchnorrEuchner(&search.est, 1000000, &z.m, &v.norms.v);
        for (int c = 0; c < kPool; ++c)
            for (int i : used) {
                double a = 0.0;
                // The candidates found belong to the reduced ambiguities; multiplying by Zb gives
                // them in the original ones. The sum is taken in double and stored as float, which
                // is exact for integers of this size.
                for (int k : used) a += zb.at(i, k) * z.at(k, c);
                v.cand.at(i, c) = static_cast<float>(a);
            }
    }
    const TraceCapture capture;
    EXPECT_TRUE(v.run(s, &amb_->est, 6));
    EXPECT_TRUE(v.validation);
    EXPECT_EQ(countLinesWith(capture.lines(), " WLFIX QUALITY"), 1);
    EXPECT_EQ(countLinesWith(capture.lines(), " FIX QUALITY"), 1);

    const std::vector<int> fixed = allEntries();
    EXPECT_EQ(v.fixedEntries(), fixed);
    std::vector<Use> fixUse(s.nrAmb2 + s.nrPairStates, Use::Reduced);
    for (int e : fixed) fixUse[e] = Use::Used;
    EXPECT_EQ(v.fixSet.skip, makeSkip(fixUse, true));
    Dense designWant = denseZeros(s.nrStates, s.nrAmb2 + s.nrPairStates);
    for (int e = 0; e < s.nrAmb2 + s.nrPairStates; ++e) {
        const bool isFixed = std::find(fixed.begin(), fixed.end(), e) != fixed.end();
        EXPECT_EQ(v.fixSet.D[e], isFixed ? 0.0f : kInf) << e;
        if (!isFixed) {
            EXPECT_EQ(v.fixSet.x[e], 0.0f);
            continue;
        }
        if (e < s.nrAmb2) {
            EXPECT_EQ(v.fixSet.x[e], truth[e]) << e;
            designWant[s.startAmb2 + e][e] = 1.0;
        }
    }
    for (const Sat& sat : kFiveSats) {
        // The fixed wide-lane is N2 - N1, so its design column has -1 at N1 and +1 at N2. With N1
        // = 7 and N2 = 4 the value is -3.
        EXPECT_EQ(v.fixSet.x[entryOfPair(sat)], truth[n2(sat)] - truth[n1(sat)]);
        designWant[s.startAmb2 + n1(sat)][entryOfPair(sat)] = -1.0;
        designWant[s.startAmb2 + n2(sat)][entryOfPair(sat)] = 1.0;
    }
    EXPECT_EQ(v.design.array(), designWant);
    // The matrix carries the transposed flag: rows are filter states and columns are fixed
    // entries.
    EXPECT_EQ(v.design.m.transposed, 1);
    for (float u : v.fixSet.U.buffer.payload()) EXPECT_EQ(u, 0.0f);
    // N1 and N2 fixed with their wide-lanes: nothing saved.
    EXPECT_EQ(s.nrSavedWideLanes, 0);
    for (std::int32_t b : s.bandFixState) EXPECT_EQ(b, 0);
}

TEST_F(Rtk2ValidationTest, BestSecondAndRatioFromThePool) {
    // The ratio is the square root of second over best norm: sqrt(2.25 / 1.0) is exactly 1.5 and
    // fixes the ambiguities, sqrt(2.2) = 1.483 and sqrt(2.0) = 1.414 do not. For a best norm of 0
    // the ratio is infinite, or 1 if the second is 0 as well.
    const struct {
        const char* name;
        std::initializer_list<std::pair<int, float>> norms;
        bool ambiguitiesFixed;
    } rows[] = {
        {"ratio exactly 1.5", {{0, 1.0f}, {1, 2.25f}}, true},
        {"best second: entry 1 best, entry 0 second", {{0, 2.25f}, {1, 1.0f}}, true},
        {"a later norm equal to the best changes nothing", {{0, 1.0f}, {1, 2.25f}, {7, 1.0f}}, true},
        {"a later norm equal to the second changes nothing", {{0, 1.0f}, {1, 2.25f}, {8, 2.25f}}, true},
        {"a later norm between best and second becomes second", {{0, 1.0f}, {1, 2.25f}, {9, 2.2f}}, false},
        {"a later smaller norm: the former best becomes second", {{0, 2.0f}, {1, 9.0f}, {5, 1.0f}}, false},
        {"tied best and second: ratio 1", {{0, 1.0f}, {1, 1.0f}}, false},
        {"best norm 0, second above: ratio infinite", {{0, 0.0f}, {1, 1e-3f}}, true},
        {"best and second 0: ratio 1", {{0, 0.0f}, {1, 0.0f}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RtkState& s = makeState(kRtkModeG2, kFiveSats);
        std::vector<float> truth(s.nrAmb2, 0.0f);
        // The float values equal the candidates, so both norm tests see no wide-lane error and the
        // ratio alone decides the outcome.
        for (int k : usedOf(amb_->use)) amb_->x[k] = truth[k] = static_cast<float>(3 * k - 40);
        {
            ValidationRun v(s);
            v.craft(truth, poolNorms(row.norms));
            EXPECT_TRUE(v.run(s, &amb_->est, 6));  // the wide-lanes are fixable either way
            EXPECT_TRUE(v.validation);
            EXPECT_EQ(v.fixedEntries(), row.ambiguitiesFixed ? allEntries() : pairEntries());
        }
        rtkStateFreeBuffers(*state_);
        state_.reset();
    }
}

TEST_F(Rtk2ValidationTest, FailedWideLaneNormSkipsTheFloatChecks) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    std::vector<float> truth(s.nrAmb2, 0.0f);
    for (int k : usedOf(amb_->use)) amb_->x[k] = truth[k] = static_cast<float>(k);
    ValidationRun v(s);
    v.craft(truth, poolNorms({{0, 0.5f}}));
    // Each candidate is shifted, so the best one is off as well. The wide-lanes have variance 2e-4
    // each: the norm is sqrt(1 / 2e-4 / 5) * sqrt(2e-4) = 0.447, above the limit of 0.2. The float
    // checks are then not reached, as their missing print shows.
    for (int c = 0; c < kPool; ++c) v.cand.at(n2(kFiveSats[2]), c) += 1.0f;  // a wide-lane one cycle off
    const TraceCapture capture;
    EXPECT_FALSE(v.run(s, &amb_->est, 6));
    EXPECT_FALSE(v.validation);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(countLinesWith(lines, " WLFIX QUALITY"), 1);
    EXPECT_EQ(countLinesWith(lines, " FIX QUALITY"), 0);
}

// Four satellites with one signal each give no pair at all. The wide-lane test then counts as
// passed and prints nothing, and the float test decides alone.
TEST_F(Rtk2ValidationTest, NoUsableWideLanePassesWithoutAPrint) {
    RtkState& s = makeState(
        kRtkModeG2, {{0, 5, 0, kNoEntry}, {0, 9, 3, kNoEntry}, {1, 75, 17, kNoEntry}, {3, 40, 8, kNoEntry}});
    std::vector<float> truth(s.nrAmb2, 0.0f);
    for (int k : usedOf(amb_->use)) amb_->x[k] = truth[k] = 2.0f;
    ValidationRun v(s);
    v.craft(truth, poolNorms({{0, 0.5f}}));
    const TraceCapture capture;
    EXPECT_TRUE(v.run(s, &amb_->est, 6));
    EXPECT_TRUE(v.validation);
    EXPECT_EQ(countLinesWith(capture.lines(), "WLFIX QUALITY"), 0);
    EXPECT_EQ(countLinesWith(capture.lines(), " FIX QUALITY"), 1);
    EXPECT_EQ(v.fixedEntries(), allEntries());
}

TEST_F(Rtk2ValidationTest, SavedWideLanesAreRestoredInBandState4) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    std::vector<float> truth(s.nrAmb2, 0.0f);
    ValidationRun v(s);
    std::vector<float> large(kPool);
    // With ten ambiguities and an ADOP of 0.01 the float norm is sqrt(1e6 / 10) * 0.01 = 3.16,
    // above the limit of 0.2. The wide-lane norm is 0 because floats and candidates are all zero.
    for (int c = 0; c < kPool; ++c) large[c] = 1e6f + static_cast<float>(c);
    v.craft(truth, large);  // the float norm fails
    s.bandFixState[0] = 4;
    s.savedWideLanes[0] = {5, 7.0f};
    s.savedWideLanes[1] = {9, -3.0f};
    s.nrSavedWideLanes = 2;
    s.refSat[0] = {9, 0, 0};  // GPS 9 is GPS L1's reference: not restored
    // A band in state 4 lets the call succeed on restored wide-lanes alone, although the
    // validation flag reports the failed norm. The fixed value is the saved 7 and not the
    // candidate's 0.
    EXPECT_TRUE(v.run(s, &amb_->est, 6));
    EXPECT_FALSE(v.validation);
    EXPECT_EQ(v.fixedEntries(), (std::vector<int>{entryOfPair(kFiveSats[0])}));
    EXPECT_EQ(v.fixSet.x[entryOfPair(kFiveSats[0])], 7.0f);
    EXPECT_EQ(s.nrSavedWideLanes, 2);  // a band not in state 0: nothing saved anew

    // Without a band in state 4 the same pool ends the validation.
    s.bandFixState[0] = 3;
    EXPECT_FALSE(v.run(s, &amb_->est, 6));
}

TEST_F(Rtk2ValidationTest, RestoreRules) {
    const Sat gps5 = kFiveSats[0];
    // The first row is the base case in which the pair of GPS 5 is restored; each other row breaks
    // one condition and expects no change of marks, values or flags.
    const struct {
        const char* name;
        std::function<void(Rtk2ValidationTest&, TestVector&)> setUp;
        bool restored;
    } rows[] = {
        {"restored", [](Rtk2ValidationTest&, TestVector&) {}, true},
        {"no saved value", [](Rtk2ValidationTest& t, TestVector&) { t.state().savedWideLanes[0].svid = 6; },
         false},
        {"band of the first signal not in state 4",
         [](Rtk2ValidationTest& t, TestVector&) {
             t.state().bandFixState[0] = 3;
             // Keeps one band in state 4, so the refusal must come from the state of GPS L1 itself
             // and not from there being no such band at all.
             t.state().bandFixState[5] = 4;
         },
         false},
        {"reference satellite of the band",
         [](Rtk2ValidationTest& t, TestVector&) { t.state().refSat[0].svid = 5; }, false},
        {"occluded signal", [](Rtk2ValidationTest& t, TestVector&) { t.slot(0, 5, 3)->occluded = 1; }, false},
        {"N2 fixed", [gps5](Rtk2ValidationTest& t, TestVector&) { t.state().ambFixedFlag[t.n2(gps5)] = 1; },
         false},
        {"N1 marked", [gps5](Rtk2ValidationTest& t, TestVector& marks) { marks[t.n1(gps5)] = 1.0f; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RtkState& s = makeState(kRtkModeG2, kFiveSats);
        s.bandFixState[0] = 4;
        s.savedWideLanes[0] = {5, 7.0f};
        s.nrSavedWideLanes = 1;
        TestVector marks(s.nrAmb2 + s.nrPairStates);
        TestMatrix wl(s.nrPairStates, kPool);
        // Filled with 9 so that the count of zeros below proves that each flag is written, also
        // for pairs that are not restored.
        std::vector<std::uint8_t> restored(s.nrPairStates, 9);
        row.setUp(*this, marks);
        const std::vector<int> marked = markedEntries(marks, s.nrAmb2 + s.nrPairStates);
        // Column 3 stands for the best candidate here; the saved value is written into that column
        // of the wide-lane candidates, and the pair's mark is set.
        EXPECT_EQ(restoreSavedWideLanes(s, &marks.v, &wl.m, 3, restored.data()), row.restored);
        const int p = pair(gps5);
        EXPECT_EQ(restored[p], row.restored ? 1 : 0);
        EXPECT_EQ(std::count(restored.begin(), restored.end(), 0), s.nrPairStates - (row.restored ? 1 : 0));
        EXPECT_EQ(wl.at(p, 3), row.restored ? 7.0f : 0.0f);
        std::vector<int> want = marked;
        if (row.restored) want.push_back(s.nrAmb2 + p);
        EXPECT_EQ(markedEntries(marks, s.nrAmb2 + s.nrPairStates), want);
        rtkStateFreeBuffers(*state_);
        state_.reset();
    }
}

TEST_F(Rtk2ValidationTest, WideLaneOnlyFixesAreSavedWhenEveryBandIsInState0) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    std::vector<float> truth(s.nrAmb2, 0.0f);
    // GPS 5 has N1 = 0 % 7 = 0 and N2 = 12 % 7 = 5, so the saved wide-lane is 5; for Galileo 75 it
    // is 36 % 7 - 24 % 7 = 1 - 3 = -2.
    for (int k : usedOf(amb_->use)) amb_->x[k] = truth[k] = static_cast<float>(k % 7);
    ValidationRun v(s);
    v.craft(truth, poolNorms({{0, 1.0f}, {1, 1.0f}}));  // ratio 1: wide-lanes only
    s.nrSavedWideLanes = 3;                             // an old list is emptied first
    EXPECT_TRUE(v.run(s, &amb_->est, 6));
    EXPECT_EQ(v.fixedEntries(), pairEntries());
    // Sorted keys: GPS 5, GPS 9, Galileo 75, GLONASS 40, BeiDou 170.
    const std::vector<Sat> order = {kFiveSats[0], kFiveSats[1], kFiveSats[2], kFiveSats[3], kFiveSats[4]};
    ASSERT_EQ(s.nrSavedWideLanes, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.savedWideLanes[i].svid, order[i].svid);
        EXPECT_EQ(s.savedWideLanes[i].value, truth[n2(order[i])] - truth[n1(order[i])]);
    }
    // Saving moves the band of the first signal of each saved pair from state 0 to 2; the bands of
    // the second signals stay at 0.
    EXPECT_EQ(std::vector<std::int32_t>(s.bandFixState, s.bandFixState + 8),
              (std::vector<std::int32_t>{2, 0, 2, 0, 2, 0, 2, 0}));

    // Bands no longer in state 0: no wide-lane selected, the list stays.
    s.savedWideLanes[0].value = 99.0f;
    // With its band in state 2 a wide-lane is no longer eligible, and ratio 1 clears the
    // ambiguities, so the call finds nothing to fix. The changed value 99 would be overwritten if
    // the list were rebuilt.
    EXPECT_FALSE(v.run(s, &amb_->est, 6));
    EXPECT_EQ(s.nrSavedWideLanes, 5);
    EXPECT_EQ(s.savedWideLanes[0].value, 99.0f);

    // A restored pair is not saved again; a pair with a marked N1 is not
    // wide-lane-only.
    for (std::int32_t& b : s.bandFixState) b = 0;
    TestVector marks(s.nrAmb2 + s.nrPairStates);
    TestMatrix wl(s.nrPairStates, kPool);
    std::vector<std::uint8_t> restored(s.nrPairStates, 0);
    for (int e : pairEntries()) marks[e] = 1.0f;
    restored[pair(kFiveSats[0])] = 1;
    marks[n1(kFiveSats[2])] = 1.0f;
    // GPS 5 is skipped as restored and Galileo 75 because its N1 is being fixed too, which leaves
    // GPS 9, GLONASS 40 and BeiDou 170 in key order.
    saveWideLaneOnlyFixes(s, &marks.v, &wl.m, 0, restored.data());
    ASSERT_EQ(s.nrSavedWideLanes, 3);
    EXPECT_EQ(s.savedWideLanes[0].svid, 9);
    EXPECT_EQ(s.savedWideLanes[1].svid, 40);
    EXPECT_EQ(s.savedWideLanes[2].svid, 170);
}

// Fails the first allocation of a run, then the second, and so on. A run without a refusal means k
// has passed the last allocation, and the loop ends. The runs can be repeated on the same state
// because all ambiguities are fixed along with their pairs: nothing is saved, and the bands stay
// in state 0.
TEST_F(Rtk2ValidationTest, RefusedWorkSpaceNeverPassesTheValidation) {
    RtkState& s = makeState(kRtkModeG2, kFiveSats);
    std::vector<float> truth(s.nrAmb2, 0.0f);
    for (int k : usedOf(amb_->use)) amb_->x[k] = truth[k] = static_cast<float>(k);
    ValidationRun v(s);
    v.craft(truth, poolNorms({{0, 0.5f}}));
    ASSERT_TRUE(v.run(s, &amb_->est, 6));
    int failures = 0;
    for (std::uint32_t k = 1;; ++k) {
        const std::uint32_t usedBefore = arena()->used;
        const std::uint32_t refused = kelstRefusedCount(arena());
        kelstFailAllocationForTests(k);
        const bool result = v.run(s, &amb_->est, 6);
        kelstFailAllocationForTests(0);
        // The arena must be back at its old level after a refused allocation too, so the error
        // paths release what they had taken.
        EXPECT_EQ(arena()->used, usedBefore);
        if (kelstRefusedCount(arena()) == refused) {
            EXPECT_TRUE(result);
            break;
        }
        ++failures;
        EXPECT_FALSE(result) << k;
        EXPECT_FALSE(v.validation) << k;
    }
    EXPECT_GE(failures, 5);
    expectedAssertions_ = g_kelAssertions;  // the covariance extraction asserts on its own refusals
}

TEST(Rtk2WrongProbabilities, EqualADenseSumOverTheDifferingCandidates) {
    std::mt19937 rng(6212);
    std::uniform_int_distribution<int> small(-1, 1);
    constexpr int kAmb = 7;
    constexpr int kPairs = 3;
    TestMatrix cand(kAmb, kPool);
    TestMatrix wl(kPairs, kPool);
    std::vector<double> prob(kPool);
    double sum = 0.0;
    for (int c = 0; c < kPool; ++c) {
        for (int k = 0; k < kAmb; ++k)
            cand.at(k, c) = static_cast<float>(10 + small(rng) * (c % 3 == 0 ? 1 : 0));
        for (int p = 0; p < kPairs; ++p) wl.at(p, c) = static_cast<float>(small(rng));
        sum += prob[c] = std::exp(-0.1 * c);
    }
    for (double& p : prob) p /= sum;
    const int best = 4;
    // The initial -1 is no possible probability, so an entry left unwritten fails the comparison.
    std::vector<double> wrong(kAmb + kPairs, -1.0);
    computeWrongProbabilities(&cand.m, &wl.m, prob.data(), best, wrong.data());
    for (int e = 0; e < kAmb + kPairs; ++e) {
        double want = 0.0;
        for (int c = 0; c < kPool; ++c) {
            const bool differs =
                e < kAmb ? cand.at(e, c) != cand.at(e, best) : wl.at(e - kAmb, c) != wl.at(e - kAmb, best);
            if (differs) want += prob[c];
        }
        EXPECT_NEAR(wrong[e], want, 1e-15) << e;
    }
}

// The expected ADOP is (1e-6 * 4e-3)^(1/4) = 0.00795 with the floor in place. With the raw 1e-9 it
// would be 0.00141 and pass under both limits, so the second round, which expects a failure, is
// the one that shows the clamping.
TEST_F(Rtk2ValidationTest, WideLaneAdopClampsTinyFactors) {
    // GPS 5: N1 = e1 + N2, so its wide-lane variance is D(N1) = 1e-9 (below
    // the floor 1e-6); Galileo 75 independent, wide-lane variance 4e-3.
    RtkState& s = makeState(kRtkModeG2, {{0, 5, 0, 3}, {1, 75, 17, 20}});
    // This element puts the whole of N2 into N1, so in N1 - N2 it cancels and only the part with D
    // = 1e-9 is left.
    amb_->U.at(amb(0, 5, 0), amb(0, 5, 3)) = 1.0f;
    amb_->D[amb(0, 5, 0)] = 1e-9f;
    amb_->D[amb(0, 5, 3)] = 1e-3f;
    amb_->D[amb(1, 75, 17)] = 2e-3f;
    amb_->D[amb(1, 75, 20)] = 2e-3f;
    TestMatrix wlCand(s.nrPairStates, kPool);
    const double adop = std::pow(1e-6 * 4e-3, 1.0 / 4.0);
    for (double f : {1.0001, 0.9999}) {
        bool normOk = false, adopOk = false;
        wideLaneNormTest(s, &amb_->est, &wlCand.m, 0, 1.0f, static_cast<float>(adop * f), &normOk, &adopOk);
        EXPECT_TRUE(normOk);
        EXPECT_EQ(adopOk, f > 1);
    }
}
