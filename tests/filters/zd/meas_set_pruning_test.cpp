// Measurement-set pruning of the zero-difference filters: code-only variance
// inflation, code outliers, huge variances, the satellite limit and the
// geometry subset.
#include "engine/filters/zd/meas_set_pruning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/trace.h"
#include "tests/filters/common/gen_kf_set_fixture.h"
#include "tests/support/test_env.h"

namespace kel::test {
namespace {

// Each row calls the inflation once on three single-signal satellites and compares the variances
// exactly. The values are whole numbers small enough for a float to hold, so no tolerance is
// needed.
TEST_F(GenKfSetTest, CodeOnlyVarianceInflation) {
    struct Row {
        std::int32_t l, k;
        int constellations;  // with a positive code-only count
        // Rise of the variance, the square of a deviation: 100, 120, 120 and 150 in the first four
        // rows, 80 and 90 in the two whose l - k - constellations is below 3.
        float added;
    };
    const Row rows[] = {
        {10, 2, 1, 10000.0f}, {10, 3, 1, 14400.0f}, {10, 4, 2, 14400.0f},
        {12, 5, 1, 22500.0f}, {6, 3, 1, 6400.0f},  // 6 - 3 - 1 < 3: (10 * 3 + 50)^2
        {6, 2, 2, 8100.0f},                        // (10 * 4 + 50)^2
    };
    for (const Row& r : rows) {
        // GoogleTest runs SetUp once per test, so each row calls it again before building its own
        // list.
        SetUp();
        start(2);
        for (int b = 0; b < 3; ++b) {
            addSig(b, 0, true, false);
            state_->satFilterData[b].sig[0].code.var = 4.0f;
            // Block 1 keeps a known phase and must come out at 9; blocks 0 and 2 are code-only and
            // get the added term.
            state_->satFilterData[b].sig[0].phaseUnknown = b != 1;
        }
        finish();
        // Differs from the signal's 4 so that the result shows which variance was raised: 9 +
        // 10000 gives 10009, not 10004.
        for (FilterMeas* m = fd(2).measHead; m != nullptr; m = m->next) m->codePost.var = 9.0f;
        std::int32_t counts[7] = {};
        // One constellation fills index 0, two fill 0 and 3, so the count has to come from the
        // positive entries and not from their sum or a leading run.
        for (int c = 0; c < r.constellations; ++c) counts[c * 3] = 2;
        genKF_inflateCodeOnlyVariance(&fd(2), state_->satFilterData, r.l, r.k, counts);
        // The nodes' variances are raised; the signals' stay the measurement's.
        int seen = 0;
        for (const FilterMeas* m = fd(2).measHead; m != nullptr; m = m->next, ++seen) {
            const float expected = m->satFilterSlot == 1 ? 9.0f : 9.0f + r.added;
            EXPECT_EQ(m->codePost.var, expected) << r.l << " " << r.k << " slot " << int{m->satFilterSlot};
            EXPECT_EQ(state_->satFilterData[m->satFilterSlot].sig[0].code.var, 4.0f);
        }
        // Without this count an empty or cut list would pass, as the checks above would simply not
        // run.
        EXPECT_EQ(seen, 3);
    }
}

// Removal needs a single constellation with entries and a large count below the small one. The
// second row meets the comparison in both constellations and still keeps all four satellites.
TEST_F(GenKfSetTest, CodeOutlierRemoval) {
    struct Row {
        const char* name;
        std::int32_t small[7], large[7];
        std::vector<int> kept;
    };
    const Row rows[] = {
        {"one constellation, 2 < 5", {0, 5, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0}, {2, 3, 4}},
        {"two constellations", {5, 5, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, {1, 2, 3, 4}},
        {"large not below small", {0, 2, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 0}, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        SetUp();
        start(2);
        // Block b is svid b + 1. The residual of 500.5 is removed and -499 stays, so the bound
        // lies between these magnitudes.
        const double res[4] = {500.5, 600.0, -499.0, 0.0};
        for (int b = 0; b < 4; ++b) addSig(b, 0, true, false)->codeRes = {1, res[b]};
        finish();
        // Has to follow the loop above, which marks each residual valid. Svid 2 then survives in
        // the first row despite the largest residual.
        fd(2).meas[1].codeRes.valid = 0;  // 600 m, but not valid
        EXPECT_EQ(genKF_removeCodeOutliers(2, &fd(2), state_->measEpoch, r.small, r.large),
                  r.kept.size() != 4)
            << r.name;
        EXPECT_EQ(svids(2), r.kept) << r.name;
        EXPECT_EQ(fd(2).usage.nrSats, r.kept.size()) << r.name;
    }
}

TEST(GenKfSetHelpers, HugeVariances) {
    struct Row {
        float codeVar, dopVar;
        std::uint8_t codeUsed, dopUsed;
    };
    // The next float above 1e8 is 100000008, and above 150000 it is 150000.015625. With the rows
    // at the exact limits this pins the comparison: a variance equal to the limit is still used.
    const float above = std::nextafter(1e8f, 2e8f);
    const float dAbove = std::nextafter(150000.0f, 2e5f);
    const Row rows[] = {
        {1e8f, 150000.0f, 1, 1},
        {above, dAbove, 0, 0},
        {std::nextafter(1e8f, 0.0f), std::nextafter(150000.0f, 0.0f), 1, 1},
    };
    for (const Row& r : rows) {
        SignalData sig{};
        sig.code.var = r.codeVar;
        sig.doppler.var = r.dopVar;
        FilterMeas node{};
        // The flags start at 1 so that a drop is visible, and the phase flag must outlast both
        // calls.
        node.codeUsed = node.dopplerUsed = node.phaseUsed = 1;
        genKF_dropHugeCodeVariance(&sig, &node);
        genKF_dropHugeDopplerVariance(&sig, &node);
        EXPECT_EQ(node.codeUsed, r.codeUsed) << r.codeVar;
        EXPECT_EQ(node.dopplerUsed, r.dopUsed) << r.dopVar;
        EXPECT_EQ(node.phaseUsed, 1);
    }
}

// The limit is 16, so 18 satellites leave a surplus of 2. With a single weak one just that one
// goes and 17 remain: satellites at 45 are not given up to reach the limit.
TEST_F(GenKfSetTest, SatelliteLimit) {
    struct Row {
        const char* name;
        int sats;
        std::vector<std::pair<int, float>> weak;  // svid, C/N0
        std::vector<int> removed;
    };
    const Row rows[] = {
        {"surplus 2 of 3 weak: lowest C/N0, ties by slot",
         18,
         {{5, 30.0f}, {9, 33.0f}, {3, 30.0f}, {7, 34.999f}},
         {3, 5}},
        {"surplus 2 of 1 weak", 18, {{9, 20.0f}}, {9}},
        {"16 satellites", 16, {{4, 20.0f}}, {}},
        {"15 satellites", 15, {{4, 20.0f}}, {}},
    };
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (int b = 0; b < r.sats; ++b) {
            addSig(b, 0, true, false);
            state_->satFilterData[b].sig[0].cn0 = 45.0f;
        }
        finish();
        // Svid n sits in block n - 1. The values overwrite the 45 given to all blocks above.
        for (const auto& [svid, cn0] : r.weak) state_->satFilterData[svid - 1].sig[0].cn0 = cn0;
        const std::uint16_t before = fd(2).usage.nrSats;
        const bool removed = genKF_limitSatelliteCount(state_.get(), 2);
        EXPECT_EQ(removed, !r.removed.empty()) << r.name;
        EXPECT_EQ(fd(2).usage.nrSats, before - r.removed.size()) << r.name;
        const std::vector<int> left = svids(2);
        // The count above fixes how many went and this loop which ones, so together they rule out
        // an extra removal.
        for (int svid : r.removed)
            EXPECT_EQ(std::count(left.begin(), left.end(), svid), 0) << r.name << " svid " << svid;
    }
}

TEST_F(GenKfSetTest, GeometrySubset) {
    // svid: elevation, azimuth (deg). Lowest 2 at 200: targets 320 (svid 3)
    // and 80 (svid 4); highest 1.
    const double sky[8][2] = {{80, 10},  {10, 200}, {30, 320}, {20, 80},
                              {45, 330}, {50, 75},  {60, 150}, {40, 0}};
    struct Row {
        std::uint16_t limit;
        std::vector<int> kept;
    };
    // A limit of 2 still keeps the four geometry picks. With 5 the next one is svid 5, the first
    // left in list order, though svid 8 is lower and svid 7 higher. Limits of 0, 80 and 8 remove
    // nothing from the eight satellites.
    const Row rows[] = {
        {4, {1, 2, 3, 4}},
        {2, {1, 2, 3, 4}},
        {5, {1, 2, 3, 4, 5}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {80, {1, 2, 3, 4, 5, 6, 7, 8}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // The table is in degrees, the filter geometry in radians.
    const double d = 3.141592653589793 / 180.0;
    for (const Row& r : rows) {
        SetUp();
        start(2);
        for (int b = 0; b < 8; ++b) {
            addSig(b, 0, true, false);
            // Index 2 is the filter under test; the geometry is stored per filter, so another
            // index would leave the selection without these angles.
            state_->satFilterData[b].filterGeometry[2].elevation = sky[b][0] * d;
            state_->satFilterData[b].filterGeometry[2].azimuth = sky[b][1] * d;
        }
        finish();
        fd(2).usage.satLimit = r.limit;
        // The return value reports whether a satellite was removed, hence the comparison with the
        // full eight.
        EXPECT_EQ(genKF_selectGeometrySubset(state_.get(), 2), r.kept.size() != 8) << r.limit;
        EXPECT_EQ(svids(2), r.kept) << r.limit;
        EXPECT_EQ(fd(2).usage.nrSats, r.kept.size()) << r.limit;
    }
}

}  // namespace
}  // namespace kel::test
