// RTK2 solution output and residual tests: the overall-model test on crafted
// residual sets whose statistic is known by construction (v = U y over the
// tested rows, so T = sum y^2 / D) against chi-square quantiles recorded from
// scipy.stats.chi2.ppf; the w-test and RAIM rules as tables on states from
// rtk2AppInit with GPS and Galileo satellites; the fixed marks; the solution
// record at the start and at the end of an epoch against dense rotations
// written here; the DOP of crafted geometries against a python3 inversion.
#include "engine/filters/rtk/rtk2_solution_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/pos_filter_init.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/filters/rtk/rtk_state_bookkeeping.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/kel_matrix.h"
#include "engine/runtime/signals.h"
#include "engine/runtime/stack_arena.h"
#include "tests/filters/rtk/rtk_fix_fixtures.h"
#include "tests/support/trace_history.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

// scipy.stats.chi2.ppf(0.999, k) (scipy 1.10.1).
constexpr double kChi2_999_4 = 18.46682695290317;
// Quantile for nine tested rows. The recorded limit follows from it by hand: 1.2 * 27.87716 / 9 =
// 3.71696, and a fixed scale of 3 makes that 11.15087.
constexpr double kChi2_999_9 = 27.877164871256568;
// Used both in the direct calls of estimateOMTest and as config_.omConfidence, so limits from the
// two paths can be compared exactly. The chi-square constants above belong to this probability,
// and a change here needs new quantiles too.
constexpr double kOmProbability = 0.999;
// Two-sided normal quantile of 1e-4 (scipy.stats.norm.ppf(1 - 0.5e-4)).
constexpr double kAlphaCritical = 3.8905918864131204;

constexpr std::uint8_t kGps = CONSTELLATION_GPS;
constexpr std::uint8_t kGal = CONSTELLATION_GALILEO;
constexpr std::uint8_t kGalE1 = SIGNAL_GALILEO_E1BC;
constexpr std::uint8_t kGalE5a = SIGNAL_GALILEO_E5A;
constexpr std::uint8_t kGalSvid = 75;

// A residual set over n rows with its own buffers. U is the identity unless
// a test writes it (not transposed, upper triangle).
struct Residuals {
    // The vectors own the memory and set only points into it. They therefore get their full size
    // here and must not be resized later, and a copied Residuals would still have its set pointing
    // at the buffers of the original. D starts at 1 and the values at 0, so a test writes only the
    // rows it is about.
    explicit Residuals(int n)
        : n(n),
          value(n, 0.0f),
          d(n, 1.0f),
          u(static_cast<std::size_t>(n) * n, 0.0f),
          skip(n + 2, 0),
          both(n, 0),
          own(n, 0),
          wl(n, 0),
          usable(n, 7),
          w(n, -1.0f),
          mdb(n, -1.0f),
          limit(n, -1.0f) {
        for (int i = 0; i < n; ++i) u[static_cast<std::size_t>(i) * n + i] = 1.0f;
        vectorInit(&set.residual.value, kVectorSkip, n, value.data());
        vectorInit(&set.residual.DQ, kVectorSkip, n, d.data());
        matrixInit(&set.residual.UQ, kMatrixUnitUpperSkip, n, n, u.data());
        // The skip array has n + 2 entries: the entry of row i is skip[i + 1], with one more in
        // front of row 0 and one behind the last row. The values, D and both directions of U share
        // this array, so one call of use() changes the used rows for all of them together.
        set.residual.skipBack = skip.data();
        set.residual.value.skip = set.residual.DQ.skip = skip.data() + 1;
        set.residual.UQ.rowSkip = set.residual.UQ.colSkip = skip.data() + 1;
        set.bothFixed = both.data();
        set.fixedOwn = own.data();
        set.wlFixed = wl.data();
        // w, MDB and limit start at -1 and usable at 7, values that the tests do not expect as
        // results. A row that a test function left alone can thus be told from one it wrote.
        vectorInit(&set.wValue, kVectorPlain, n, w.data());
        vectorInit(&set.mdbValue, kVectorPlain, n, mdb.data());
        vectorInit(&set.wLimit, kVectorPlain, n, limit.data());
        set.usable = usable.data();
        // Starts with no used row. A test has to name its rows before it calls the library,
        // otherwise its residuals take no part.
        use({});
    }
    // The used rows: rows, through the library's skip builder.
    void use(const std::vector<int>& rows) {
        // Rows outside the list are marked infinite, which the skip builder takes as not used, and
        // listed rows get 1. The order of the list does not matter and a duplicate changes
        // nothing, but each row must lie in 0..n-1. Each call replaces the earlier selection
        // completely. The mark vector is needed only during the call.
        std::vector<float> mark(static_cast<std::size_t>(n), std::numeric_limits<float>::infinity());
        for (int r : rows) mark[static_cast<std::size_t>(r)] = 1.0f;
        KelVector m{};
        vectorInit(&m, kVectorPlain, n, mark.data());
        int count = 0;
        skipBackFromVector(&m, skip.data(), &count);
    }
    // Column by column storage: with n = 20, U(1, 2) is element 2 * 20 + 1 = 41. The accessor
    // ignores the transposed flag of set.residual.UQ, so a test with a transposed factor has to
    // swap the indices itself.
    float& U(int row, int col) { return u[static_cast<std::size_t>(col) * n + row]; }

    int n;
    std::vector<float> value, d, u;
    std::vector<int> skip;
    std::vector<std::uint8_t> both, own, wl, usable;
    std::vector<float> w, mdb, limit;
    Rtk2ResidualSet set{};
};

// Supplies a filter state with known satellites, together with the output, auxiliary and
// configuration records that the tested functions read and write. A test takes a state from
// gpsState, sizes its Residuals with s.nrAmbStates and finds the row of a satellite through
// codeRow or phaseRow, so the tests depend on no fixed row numbers. The state and its measurement
// list are shared within a test: a second gpsState call for the same mode rebuilds the state
// returned by the first.
class Rtk2SolutionOutputTest : public RtkFixFixture {
protected:
    // The GPS satellites 5, 7, 9, 11, 13, 15 (L1 C/A, L2C; 5 the reference of
    // bands 0 and 1) and, with galileo, satellite 75 (E1, E5a).
    RtkState& gpsState(std::int32_t mode, bool galileo = false) {
        // One state per mode, created at the first request and reused by later cases of the same
        // test. References from an earlier call for the same mode still refer to this object, but
        // see its new content.
        RtkState*& s = cache_[mode == kRtkModeLight ? 1 : 0];
        if (s == nullptr) {
            s = &state(mode);
            startList(mode);
        } else {
            reuse(*s);
        }
        // The flags of the single ambiguities and of the wide-lane pairs lie in one array, hence
        // the summed length. Without the clearing, a fix set by an earlier case would show up in
        // the next one.
        std::memset(s->ambFixedFlag, 0, static_cast<std::size_t>(s->nrAmb2 + s->nrPairStates));
        for (std::uint8_t svid : {5, 7, 9, 11, 13, 15}) addSatellite(*s, kGps, svid, kFixL1, kFixL2, 0.5, 0);
        // Satellite 5 as reference is what ties the solution record to the epoch: the reference
        // entry of GPS is expected to hold satIdxBySvid[5].
        s->refSat[0] = {5, kFixL1, 0};
        s->refSat[1] = {5, kFixL2, 0};
        if (galileo) addSatellite(*s, kGal, kGalSvid, kGalE1, kGalE5a, 0.9, 0);
        // Every node starts as used for code and carrier. A test that needs an unused measurement
        // switches off that one node afterwards.
        for (FilterMeas* m = list_->head(); m != nullptr; m = m->next) m->codeUsed = m->phaseUsed = 1;
        // These indices select the entries of output_->solution from which the rover's motion and
        // the base solution are taken. Tests that check velocity or clock have to fill exactly
        // these entries before the call, and the numbers differ between the modes.
        s->roverFilterIdx = mode == kRtkModeLight ? 2 : 5;
        s->baseFilterIdx = mode == kRtkModeLight ? 0 : 1;
        return *s;
    }
    // Only the first signal of a satellite has a code row here. For the second one the lookup
    // returns -1, which must not be used as an index.
    static int codeRow(const RtkState& s, std::uint8_t svid, std::uint8_t c = kGps,
                       std::uint8_t sig = kFixL1) {
        return rtkStateGetAmbVecIndex1(s, c, svid, sig);
    }
    // The signal comes before the constellation here, the reverse of codeRow. Both are
    // std::uint8_t, so swapped arguments compile without a warning and look up a different
    // satellite.
    static int phaseRow(const RtkState& s, std::uint8_t svid, std::uint8_t sig, std::uint8_t c = kGps) {
        return rtkStateGetAmbVecIndex2(s, c, svid, sig);
    }
    RtkState* cache_[2] = {nullptr, nullptr};  // G2, LIGHT
    std::unique_ptr<PosFilterOutput> output_ = std::make_unique<PosFilterOutput>();
    std::unique_ptr<PosFilterAux> aux_ = std::make_unique<PosFilterAux>();
    // Both critical values are 3.8906, so the w limit in the RAIM tests is the same whichever of
    // the two is read. The remaining fields are zero, among them modeFlags, which means no moving
    // base until a test sets the flag.
    PosFilterConfig config_ = [] {
        PosFilterConfig c{};
        c.fixedCriticalAlpha = kAlphaCritical;
        c.fixedCriticalSum = kAlphaCritical;
        c.omConfidence = kOmProbability;
        return c;
    }();
};

// ---------------------------------------------------------------------------
// Overall-model test

// Rows 0..count-1 tested with y_i = (i + 1) / 10, D_i = 0.01 (i + 1) and a
// coupled U; v = U y over the tested rows. Rows count.. (float, huge
// residuals, coupled to the tested rows) take no part.
struct OmCase {
    // Rows that get a y and the marks below; this is also the k that divides the statistic and the
    // limit. It differs from the degrees of freedom that decide whether the test runs: by the
    // notes in the table, nine rows fixed on both signals give 9, while four rows fixed only on
    // their own signal give 8.
    int count;
    std::uint8_t both, own, wl;  // marks of the tested rows
    int floatRows;               // further used rows without marks
    float scale;
    // When false, the call is expected to pass with value and limit both 0, and quantile is not
    // read.
    bool runs;
    double quantile;  // chi2(0.999, count) when runs
};

// The residuals are built backwards from chosen independent values y, so the expected statistic
// needs no matrix inversion. Each tested row adds y^2 / D = 0.01 (i + 1)^2 / (0.01 (i + 1)) = i +
// 1. Nine rows give T = 45 and a value of 5, four rows give T = 10 and 2.5. Against the limits
// 3.717 (scale 1), 11.151 (scale 3) and 5.540 (four rows), the cases that run cover both a failed
// and a passed test.
TEST_F(Rtk2SolutionOutputTest, OverallModelStatisticAndLimit) {
    const OmCase cases[] = {
        {9, 1, 1, 0, 0, 1.0f, true, kChi2_999_9},  // dof 9, rounded to 8: runs
        {9, 1, 1, 0, 0, 3.0f, true, kChi2_999_9},  // fixed scale 3
        {9, 0, 0, 1, 2, 1.0f, true, kChi2_999_9},  // wide-lane only rows count in k
        {7, 1, 1, 0, 0, 1.0f, false, 0.0},         // dof 7: not run
        {4, 0, 1, 0, 0, 1.0f, true, kChi2_999_4},  // own fixed, not both: 2 each, dof 8
        {0, 0, 0, 0, 8, 1.0f, false, 0.0},         // float, dof 16, k = 0: not run
        {9, 1, 1, 0, 4, 1.0f, true, kChi2_999_9},  // float rows coupled through U stay out
    };
    for (const OmCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "count " << c.count << " float " << c.floatRows << " scale " << c.scale);
        const int n = 20;
        Residuals r(n);
        std::vector<int> rows;
        std::vector<double> y(n, 0.0);
        double T = 0.0;
        for (int i = 0; i < c.count + c.floatRows; ++i) rows.push_back(i);
        for (int i = 0; i < c.count; ++i) {
            y[i] = 0.1 * (i + 1);
            r.d[i] = 0.01f * static_cast<float>(i + 1);
            r.both[i] = c.both;
            r.own[i] = c.own;
            r.wl[i] = c.wl;
            T += y[i] * y[i] / r.d[i];
        }
        // Coefficients between -0.1 and 0.1: U(0, 1) is 0, U(0, 2) is 0.1 and U(0, 3) is -0.05.
        // All 20 rows are filled, also those not used, so that a function which reads a row it
        // should leave out gets a different statistic.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) r.U(i, j) = 0.05f * static_cast<float>((i + 2 * j) % 5) - 0.1f;
        // Multiplies by the unit upper triangle: the diagonal contributes y[i] itself and only
        // later rows are added. The sum ends at c.count because the expected statistic is that of
        // the tested rows alone. The coupling to the float rows is present in U but not in these
        // residuals.
        for (int i = 0; i < c.count; ++i) {
            double v = y[i];
            for (int j = i + 1; j < c.count; ++j) v += r.U(i, j) * y[j];
            r.value[i] = static_cast<float>(v);
        }
        // With residuals of 50 m, a float row that entered the statistic would raise it far beyond
        // the tolerance of the comparison below.
        for (int i = c.count; i < c.count + c.floatRows; ++i) r.value[i] = 50.0f;
        r.value[n - 1] = 1000.0f;  // not used
        r.use(rows);
        // Copied after use(), which rewrites the skip array. The test function has to leave the
        // float rows out, but the caller's skips and residuals must be the same afterwards because
        // the next tests work on the same set.
        const std::vector<int> skipBefore = r.skip;
        const std::vector<float> valueBefore = r.value;
        // Starts at -1, so that the zeros expected of a test that does not run prove that the
        // outputs were written.
        float value = -1.0f;
        float limit = -1.0f;
        const bool pass = estimateOMTest(r.set.residual, r.both.data(), r.own.data(), r.wl.data(),
                                         kOmProbability, c.scale, &value, &limit);
        if (!c.runs) {
            EXPECT_TRUE(pass);
            EXPECT_EQ(value, 0.0f);
            EXPECT_EQ(limit, 0.0f);
        } else {
            EXPECT_NEAR(value, T / c.count, 1e-5 * T / c.count);
            const double wantLimit = c.quantile * 1.2 * c.scale / c.count;
            EXPECT_NEAR(limit, wantLimit, 1e-6 * wantLimit);
            // The comparison is strict, and it uses the two returned floats instead of the
            // expected doubles, so rounding cannot make the flag and the numbers disagree.
            EXPECT_EQ(pass, limit > value);
        }
        EXPECT_EQ(r.skip, skipBefore);
        EXPECT_EQ(r.value, valueBefore);
    }
}

// With U the identity and D = 1 the statistic is the plain sum of squares: 9 * 0.01 = 0.09, over
// nine rows 0.01. The fixed scale changes the limit only, from 3.71696 to 11.15087.
TEST_F(Rtk2SolutionOutputTest, OverallModelRecordedLimits) {
    // The limits of the issue: 1.2 chi2(0.999, 9) / 9, and times 3.
    Residuals r(12);
    std::vector<int> rows;
    for (int i = 0; i < 9; ++i) {
        rows.push_back(i);
        r.both[i] = r.own[i] = 1;
        r.value[i] = 0.1f;
    }
    r.use(rows);
    float value = 0.0f;
    float limit = 0.0f;
    EXPECT_TRUE(estimateOMTest(r.set.residual, r.both.data(), r.own.data(), r.wl.data(), kOmProbability, 1.0f,
                               &value, &limit));
    EXPECT_NEAR(limit, 3.71696, 1e-5);
    EXPECT_NEAR(value, 0.01, 1e-7);
    estimateOMTest(r.set.residual, r.both.data(), r.own.data(), r.wl.data(), kOmProbability, 3.0f, &value,
                   &limit);
    EXPECT_NEAR(limit, 11.15087, 1e-5);
    // A large residual fails the test.
    r.value[4] = 6.0f;
    // One residual of 6 makes the sum 36 + 8 * 0.01 = 36.08, over nine rows 4.009. That lies only
    // a little above 3.717, and with the scale of 3 used just before it would still pass.
    EXPECT_FALSE(estimateOMTest(r.set.residual, r.both.data(), r.own.data(), r.wl.data(), kOmProbability,
                                1.0f, &value, &limit));
    EXPECT_GT(value, limit);
    // Without work space the test fails with value and limit 0.
    for (std::uint32_t k : {1u, 2u}) {
        // Makes the first and then the second allocation fail, so both exits of the function are
        // taken. The arena check afterwards matters most for the second, where one block has
        // already been obtained and has to be given back.
        kelstFailAllocationForTests(k);
        EXPECT_FALSE(estimateOMTest(r.set.residual, r.both.data(), r.own.data(), r.wl.data(), kOmProbability,
                                    1.0f, &value, &limit));
        EXPECT_EQ(value, 0.0f);
        EXPECT_EQ(limit, 0.0f);
        expectArenaAtEntry();
    }
    // Turns the forced failure off again, so that it cannot hit an allocation made later.
    kelstFailAllocationForTests(0);
    // One report for each of the two failed calls. The fixture has to be told of them, as they are
    // intended here.
    expectedAssertions_ = 2;
    EXPECT_TRUE(historyContains("out of memory"));
}

// The same factor is stored once directly and once transposed with the flag set. Reading the
// flagged array as if it were not transposed would find only zeros above the diagonal and give a
// different statistic.
TEST_F(Rtk2SolutionOutputTest, OverallModelTransposedFactorGivesTheSameValue) {
    Residuals a(10);
    Residuals b(10);
    std::vector<int> rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back(i);
        a.both[i] = a.own[i] = b.both[i] = b.own[i] = 1;
        a.value[i] = b.value[i] = 0.3f * static_cast<float>(i % 4) - 0.4f;
        a.d[i] = b.d[i] = 0.02f + 0.01f * static_cast<float>(i);
        // The coefficients run from -0.3 to 0.3 in steps of 0.1. The accessor of b knows nothing
        // of the flag, so the element that belongs at (i, j) is written to (j, i).
        for (int j = i + 1; j < 10; ++j) {
            a.U(i, j) = 0.1f * static_cast<float>((3 * i + j) % 7) - 0.3f;
            b.U(j, i) = a.U(i, j);  // the array holds the transpose
        }
    }
    a.use(rows);
    b.use(rows);
    matrixSetTransposed(&b.set.residual.UQ, 1);
    float va = 0.0f, la = 0.0f, vb = 0.0f, lb = 0.0f;
    estimateOMTest(a.set.residual, a.both.data(), a.own.data(), a.wl.data(), kOmProbability, 1.0f, &va, &la);
    estimateOMTest(b.set.residual, b.both.data(), b.own.data(), b.wl.data(), kOmProbability, 1.0f, &vb, &lb);
    // Rules out that the comparison succeeds only because neither test ran, since both values
    // would then be 0.
    EXPECT_GT(va, 0.0f);
    EXPECT_FLOAT_EQ(va, vb);
    EXPECT_FLOAT_EQ(la, lb);
}

// Computes the verdict directly and then through the wrapper that stores it in the solution. The
// single residual of 8 gives (64 + 8 * 0.01) / 9 = 7.12, above the limit of 3.717, and the wrapper
// must store the identical floats.
TEST_F(Rtk2SolutionOutputTest, OverallModelIntoTheSolution) {
    Residuals r(12);
    std::vector<int> rows;
    for (int i = 0; i < 9; ++i) {
        rows.push_back(i);
        r.both[i] = r.own[i] = 1;
        r.value[i] = i == 3 ? 8.0f : 0.1f;
    }
    r.use(rows);
    float value = 0.0f;
    float limit = 0.0f;
    const bool want = estimateOMTest(r.set.residual, r.both.data(), r.own.data(), r.wl.data(), kOmProbability,
                                     1.0f, &value, &limit);
    // The data have to fail the test. If they passed, switching the test off would make no visible
    // difference in the loop below.
    ASSERT_FALSE(want);
    PosFilterSolution& sol = output_->solution[kGenKfMainDd];
    for (std::uint8_t enable : {1, 0}) {
        // With the test disabled, the statistic and the limit are still recorded; only the verdict
        // becomes a pass. The 7 written to overallPassed shows that the flag is set in both cases.
        sol.rtk.testEnable = enable;
        sol.overallPassed = 7;
        const bool pass = runOverallModelTest(r.set, config_, *output_, kGenKfMainDd, 1.0f);
        EXPECT_EQ(sol.overallModel, value);
        EXPECT_EQ(sol.overallThreshold, limit);
        EXPECT_EQ(pass, enable == 0);
        EXPECT_EQ(sol.overallPassed, enable == 0 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// w-test

TEST_F(Rtk2SolutionOutputTest, WTestCodeCandidatesAndLimits) {
    // One GPS code row gets a chosen w, with a Galileo code row as control. With D = 0.25 the
    // standard deviation is 0.5, so a residual of -w / 2 gives |v| / 0.5 = w: for w = 4 the
    // residual is -2. The negative sign checks that the magnitude is used.
    struct Case {
        std::int32_t mode;
        double w;       // of the GPS code row
        bool both;      // satellite fixed on both signals
        bool rejected;  // expected
    };
    const Case cases[] = {
        {kRtkModeLight, 4.0, false, true},   // above k
        {kRtkModeG2, 4.0, false, false},     // below 1.2 k = 4.6687
        {kRtkModeG2, 4.7, false, true},      // above 1.2 k
        {kRtkModeLight, 20.0, true, false},  // both fixed: never a candidate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " w " << c.w << " both " << c.both);
        RtkState& s = gpsState(c.mode, true);
        Residuals r(s.nrAmbStates);
        const int gps = codeRow(s, 9);
        const int gal = codeRow(s, kGalSvid, kGal, kGalE1);
        ASSERT_GE(gps, 0);
        ASSERT_GE(gal, 0);
        r.d[gps] = 0.25f;
        r.value[gps] = static_cast<float>(-c.w * 0.5);
        r.both[gps] = c.both ? 1 : 0;
        r.d[gal] = 0.25f;
        r.value[gal] = 50.0f;  // Galileo code is never rejected
        r.use({gps, gal});
        float phaseLimit = 0.0f;
        // Starts at -2 because -1 is a real answer, namely that no row was rejected.
        int worstCode = -2;
        int worstPhase = -2;
        const bool pass = estimateWTest(s, r.set.residual, s.ambVecStart2, r.both.data(), r.own.data(),
                                        3.89059, 7.0, &r.set.wValue, &r.set.mdbValue, &r.set.wLimit,
                                        r.usable.data(), false, &phaseLimit, &worstCode, &worstPhase);
        // In G2 the limit for code is wider: 1.2 * 3.89059 = 4.668708, which is why 4.0 passes
        // there and is rejected in LIGHT. The product is formed in double and rounded once, as the
        // comparison is exact. The carrier limit has no such factor.
        const float codeLimit = static_cast<float>(c.mode == kRtkModeLight ? 3.89059 : 1.2 * 3.89059);
        EXPECT_EQ(r.limit[gps], codeLimit);
        EXPECT_EQ(r.limit[gal], codeLimit);
        EXPECT_EQ(phaseLimit, 3.89059f);
        EXPECT_FLOAT_EQ(r.w[gps], static_cast<float>(c.w));
        EXPECT_FLOAT_EQ(r.w[gal], 100.0f);
        EXPECT_FLOAT_EQ(r.mdb[gps], 14.0f);
        EXPECT_EQ(pass, !c.rejected);
        EXPECT_EQ(worstCode, c.rejected ? gps : -1);
        EXPECT_EQ(worstPhase, -1);
        EXPECT_EQ(r.usable[gps], c.rejected ? 0 : 1);
        // A w of 100 is far above the limit and still leaves the row usable, so the constellation
        // rule is decided apart from the size of w.
        EXPECT_EQ(r.usable[gal], 1);
        // Rows not used keep their w.
        EXPECT_EQ(r.w[s.nrAmbStates - 1], -1.0f);
    }
}

// Several rows exceed the limit at once, to show which one is reported and which lose their usable
// mark. Code and carrier differ: without keep, every rejected code row becomes unusable and with
// keep only the worst, whereas among the carriers only the worst is marked in both runs.
TEST_F(Rtk2SolutionOutputTest, WTestKeepFlagAndTies) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep" : "no keep");
        RtkState& s = gpsState(kRtkModeLight);
        Residuals r(s.nrAmbStates);
        // Code: satellites 7 and 11 with equal w 6, satellite 13 with w 5.
        const int c7 = codeRow(s, 7);
        const int c11 = codeRow(s, 11);
        const int c13 = codeRow(s, 13);
        // Carrier: own-fixed rows of satellites 9 and 13 with equal w 8, an
        // unfixed row of 15 with w 30.
        const int p9 = phaseRow(s, 9, kFixL1);
        const int p13 = phaseRow(s, 13, kFixL2);
        const int p15 = phaseRow(s, 15, kFixL1);
        // With D = 1 each residual equals its w up to the sign. The opposite signs within the tied
        // pairs ensure that the magnitudes are compared.
        for (int e : {c7, c11, c13, p9, p13, p15}) r.d[e] = 1.0f;
        r.value[c7] = 6.0f;
        r.value[c11] = -6.0f;
        r.value[c13] = 5.0f;
        r.value[p9] = 8.0f;
        r.value[p13] = -8.0f;
        r.value[p15] = 30.0f;
        // Only these two carriers are candidates. The row of satellite 15 has the largest w of
        // all, 30, but without the mark of its own fixed ambiguity it must be neither reported nor
        // marked.
        r.own[p9] = r.own[p13] = 1;
        r.use({c7, c11, c13, p9, p13, p15});
        // The expected result of a tie depends on the order of the rows, so that order is checked
        // first. Another arrangement of the state would otherwise look like a fault of the tie
        // rule.
        ASSERT_LT(c7, c11);
        ASSERT_LT(p9, p13);
        float phaseLimit = 0.0f;
        int worstCode = -2;
        int worstPhase = -2;
        EXPECT_FALSE(estimateWTest(s, r.set.residual, s.ambVecStart2, r.both.data(), r.own.data(), 3.89059,
                                   7.0, &r.set.wValue, &r.set.mdbValue, &r.set.wLimit, r.usable.data(), keep,
                                   &phaseLimit, &worstCode, &worstPhase));
        // Walking back, the later row is met first and kept on a tie.
        EXPECT_EQ(worstCode, c11);
        EXPECT_EQ(worstPhase, p13);
        EXPECT_EQ(r.usable[c11], 0);
        EXPECT_EQ(r.usable[c7], keep ? 1 : 0);
        EXPECT_EQ(r.usable[c13], keep ? 1 : 0);
        EXPECT_EQ(r.usable[p13], 0);
        // Its w of 8 exceeds the limit just as that of p13 does. It stays usable because one
        // carrier at most is taken out in a call.
        EXPECT_EQ(r.usable[p9], 1);
        EXPECT_EQ(r.usable[p15], 1);
    }
}

// Checks the guard in front of the division by the standard deviation. Zero and negative variances
// must give w = 0, not infinity or NaN, so such a row is never rejected even with a residual of
// 100. The smallest positive float still counts as a valid variance.
TEST_F(Rtk2SolutionOutputTest, WTestTinyVarianceGivesZero) {
    RtkState& s = gpsState(kRtkModeLight);
    Residuals r(s.nrAmbStates);
    const int zero = codeRow(s, 7);
    const int denormal = codeRow(s, 9);
    const int negative = codeRow(s, 11);
    r.d[zero] = 0.0f;
    r.d[denormal] = std::numeric_limits<float>::denorm_min();  // 1.401e-45: not below the floor
    r.d[negative] = -1.0f;
    r.value[zero] = r.value[negative] = 100.0f;
    r.value[denormal] = 1e-20f;
    r.use({zero, denormal, negative});
    float phaseLimit = 0.0f;
    int worstCode = -2;
    int worstPhase = -2;
    estimateWTest(s, r.set.residual, s.ambVecStart2, r.both.data(), r.own.data(), 3.89059, 7.0, &r.set.wValue,
                  &r.set.mdbValue, &r.set.wLimit, r.usable.data(), false, &phaseLimit, &worstCode,
                  &worstPhase);
    EXPECT_EQ(r.w[zero], 0.0f);
    EXPECT_EQ(r.mdb[zero], 0.0f);
    EXPECT_EQ(r.w[negative], 0.0f);
    EXPECT_EQ(r.usable[zero], 1);
    // The square root of the variance is about 3.74e-23, so w is about 267. This only comes out if
    // denormal floats are not flushed to zero. The row is therefore the worst one.
    EXPECT_NEAR(r.w[denormal], 1e-20 / std::sqrt(1.401298464324817e-45), 1e-3 * r.w[denormal]);
    EXPECT_EQ(worstCode, denormal);
}

// ---------------------------------------------------------------------------
// RAIM

TEST_F(Rtk2SolutionOutputTest, RaimCancellationRules) {
    // Each case rejects the L1 carrier of satellite 11 and asks whether the rejection is
    // cancelled. By the table, a residual of 0.5 m is never forgiven. One of 0.05 m is forgiven on
    // a repetition or with a base fix. On a first attempt without a base fix it is forgiven only
    // for G2 MAIN, and only if both carriers carry the mark of a satellite fixed on both signals
    // and the other carrier's w is below a third of the limit.
    struct Case {
        const char* name;
        std::int32_t mode;
        int filterIdx;
        float residual;  // of the rejected L1 carrier (variance set for w 5)
        int repetition;
        std::uint8_t baseFix;
        bool bothHere, bothOther;
        float otherW;  // w of the satellite's L2C carrier
        bool codeOutlier;
        bool cancelled;
    };
    // About 1.2969. The case with exactly this w expects no cancellation, so the comparison is
    // strict. The value is rounded to float first and then divided, and another order could move
    // it by one bit to the wrong side.
    const float third = static_cast<float>(kAlphaCritical) / 3.0f;
    const Case cases[] = {
        {"large residual kept", kRtkModeLight, 3, 0.5f, 1, 0, true, true, 0.1f, false, false},
        {"small residual, repetition", kRtkModeLight, 3, 0.05f, 1, 0, false, false, 0.1f, false, true},
        {"small residual, base fix", kRtkModeLight, 3, 0.05f, 0, 1, false, false, 0.1f, false, true},
        {"small, first attempt, LIGHT", kRtkModeLight, 3, 0.05f, 0, 0, true, true, 0.1f, false, false},
        {"small, first attempt, G2 MAIN", kRtkModeG2, 3, 0.05f, 0, 0, true, true, 0.1f, false, true},
        {"G2 AUX1", kRtkModeG2, 6, 0.05f, 0, 0, true, true, 0.1f, false, false},
        {"other w at a third of the limit", kRtkModeG2, 3, 0.05f, 0, 0, true, true, third, false, false},
        {"other not both fixed", kRtkModeG2, 3, 0.05f, 0, 0, true, false, 0.1f, false, false},
        {"rejected entry not both fixed", kRtkModeG2, 3, 0.05f, 0, 0, false, true, 0.1f, false, false},
        {"cancelled with a code outlier", kRtkModeLight, 3, 0.05f, 1, 0, false, false, 0.1f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtkState& s = gpsState(c.mode);
        // The list of the filter under test.
        if (c.filterIdx != filterOf(c.mode)) {
            // A plain copy leaves the head and the links pointing into the source list. They are
            // moved over by their offset, so a link to src.meas + 2 becomes fd.meas + 2. Without
            // this, the outcome would be written to the nodes of the other filter and the checks
            // below would see the old list.
            pf_->filterData[c.filterIdx] = pf_->filterData[filterOf(c.mode)];
            FilterData& fd = pf_->filterData[c.filterIdx];
            const FilterData& src = pf_->filterData[filterOf(c.mode)];
            fd.measHead = fd.meas + (src.measHead - src.meas);
            for (int i = 0; i < fd.nrMeas; ++i) {
                if (src.meas[i].next != nullptr) fd.meas[i].next = fd.meas + (src.meas[i].next - src.meas);
                if (src.meas[i].prev != nullptr) fd.meas[i].prev = fd.meas + (src.meas[i].prev - src.meas);
            }
        }
        Residuals r(s.nrAmbStates);
        const int p1 = phaseRow(s, 11, kFixL1);
        const int p2 = phaseRow(s, 11, kFixL2);
        const int code = codeRow(s, 13);
        r.value[p1] = c.residual;
        // Keeps w at 5 whatever the residual: 0.5 m gets the variance 0.01 and 0.05 m gets 0.0001.
        // Every case therefore starts from the same rejection, above 3.8906, and the size of the
        // residual alone decides the first rule.
        r.d[p1] = (c.residual / 5.0f) * (c.residual / 5.0f);
        r.own[p1] = 1;
        r.both[p1] = c.bothHere ? 1 : 0;
        r.both[p2] = c.bothOther ? 1 : 0;
        r.value[p2] = c.otherW;
        r.d[p2] = 1.0f;
        r.d[code] = 1.0f;
        r.value[code] = c.codeOutlier ? 10.0f : 0.5f;
        r.use({code, p1, p2});
        // Needed for a real verdict, since with testEnable 0 the function passes whatever it
        // finds.
        output_->solution[c.filterIdx].rtk.testEnable = 1;
        bool phasePass = false;
        bool codePass = false;
        const bool pass = runRaim(r.set, s, config_, *output_, *pf_, c.filterIdx, true, c.repetition,
                                  c.baseFix, &phasePass, &codePass);
        // The satellite is recorded even when its rejection is cancelled. Cancelling changes the
        // verdict, not the marks.
        EXPECT_EQ(r.set.excludedPhase, 11);
        EXPECT_EQ(phasePass, c.cancelled);
        EXPECT_EQ(codePass, !c.codeOutlier);
        // 0xFF stands for no satellite. Code and carrier are judged separately: in the last case
        // the carrier is forgiven, but the outlier of 10 in the code of satellite 13 still makes
        // the whole check fail.
        EXPECT_EQ(r.set.excludedCode, c.codeOutlier ? 13 : 0xFF);
        EXPECT_EQ(pass, c.cancelled && !c.codeOutlier);
        // The outcome in the measurement nodes.
        for (FilterMeas* m = pf_->filterData[c.filterIdx].measHead; m != nullptr; m = m->next) {
            // Entry 1 of rtkTest belongs to the carrier and entry 0 to the code. The two marks
            // differ in reach: usable falls only on the node with the rejected signal, while
            // excluded is set on both nodes of the satellite.
            const FilterMeasRtkTest& ph = m->rtkTest[1];
            if (m->svid == 11 && m->sigType == kFixL1) {
                EXPECT_EQ(ph.usable, 0);
                EXPECT_FLOAT_EQ(ph.wValue, 5.0f);
                EXPECT_EQ(ph.wLimit, static_cast<float>(kAlphaCritical));
            } else {
                EXPECT_EQ(ph.usable, 1);
            }
            EXPECT_EQ(ph.excluded, m->svid == 11 ? 1 : 0);
            if (m->sigType == kFixL1) {
                // Looked at only on the L1 nodes, because the second signal has no code row in
                // this state.
                EXPECT_EQ(m->rtkTest[0].excluded, c.codeOutlier && m->svid == 13 ? 1 : 0);
                EXPECT_EQ(m->rtkTest[0].usable, c.codeOutlier && m->svid == 13 ? 0 : 1);
            }
        }
    }
}

// Both residuals are clear outliers: the carrier has w = 1 / 0.1 = 10 and the code w = 20. Neither
// a repetition nor a base fix could forgive them, so the pass can come only from the disabled
// test.
TEST_F(Rtk2SolutionOutputTest, RaimPassesWhenTestsAreOff) {
    RtkState& s = gpsState(kRtkModeLight);
    Residuals r(s.nrAmbStates);
    const int p = phaseRow(s, 9, kFixL1);
    const int code = codeRow(s, 13);
    r.value[p] = 1.0f;
    r.d[p] = 0.01f;
    r.own[p] = 1;
    r.value[code] = 20.0f;
    r.use({code, p});
    output_->solution[kGenKfMainDd].rtk.testEnable = 0;
    bool phasePass = false;
    bool codePass = false;
    EXPECT_TRUE(runRaim(r.set, s, config_, *output_, *pf_, kGenKfMainDd, false, 0, 0, &phasePass, &codePass));
    EXPECT_TRUE(phasePass);
    EXPECT_TRUE(codePass);
    // The test still ran: the rows are marked.
    EXPECT_EQ(r.usable[p], 0);
    EXPECT_EQ(r.set.excludedPhase, 9);
    EXPECT_EQ(r.set.excludedCode, 13);
}

// ---------------------------------------------------------------------------
// Fixed marks

TEST_F(Rtk2SolutionOutputTest, MarksOfFixedWideLaneAndFloatSatellites) {
    RtkState& s = gpsState(kRtkModeLight, true);
    // 7 fixed, 9 wide-lane only, 11 float, 13 L1 only fixed, Galileo fixed.
    const auto flag = [&s](std::uint8_t c, std::uint8_t svid, std::uint8_t sig) -> std::uint8_t& {
        // Ambiguity indices count from the start of the state vector but the flags from the first
        // ambiguity, hence the subtraction. The pair index below is already an index into the flag
        // array and is used as it is.
        return s.ambFixedFlag[rtkStateGetAmbIndex(s, c, svid, sig) - s.startAmb2];
    };
    const auto pairFlag = [&s](std::uint8_t c, std::uint8_t svid, std::uint8_t a,
                               std::uint8_t b) -> std::uint8_t& {
        return s.ambFixedFlag[rtkStateGetPairIndex(s, c, svid, a, b)];
    };
    flag(kGps, 7, kFixL1) = flag(kGps, 7, kFixL2) = pairFlag(kGps, 7, kFixL1, kFixL2) = 1;
    pairFlag(kGps, 9, kFixL1, kFixL2) = 1;
    flag(kGps, 13, kFixL1) = 1;
    flag(kGal, kGalSvid, kGalE1) = flag(kGal, kGalSvid, kGalE5a) = 1;
    // A single-signal satellite keeps 0 (its ambiguity fixed).
    addSatellite(s, kGps, 17, kFixL1, kRtkNone, 0.5, 0);
    flag(kGps, 17, kFixL1) = 1;
    const int n = s.nrAmbStates;
    // Filled with 9 so that a row the function does not write fails the comparison. It has to
    // write zeros too, not only the marks.
    std::vector<std::uint8_t> both(n, 9), own(n, 9), wl(n, 9);
    markFixedMeasurements(*pf_, filterOf(kRtkModeLight), s, both.data(), own.data(), wl.data());
    struct Want {
        std::uint8_t c, svid;
        std::uint8_t sig1, sig2;
        std::uint8_t both, own1, own2, wl;
    };
    const Want wants[] = {
        {kGps, 7, kFixL1, kFixL2, 1, 1, 1, 1},         {kGps, 9, kFixL1, kFixL2, 0, 0, 0, 1},
        {kGps, 11, kFixL1, kFixL2, 0, 0, 0, 0},        {kGps, 13, kFixL1, kFixL2, 0, 1, 0, 0},
        {kGal, kGalSvid, kGalE1, kGalE5a, 1, 1, 1, 0},  // no pair in the mask
    };
    // The expectation covers the whole vectors, not just the satellites in the table. Satellites
    // 5, 15 and 17 are not listed and must therefore have 0 in every row, for 17 in spite of its
    // fixed ambiguity.
    std::vector<std::uint8_t> wantBoth(n, 0), wantOwn(n, 0), wantWl(n, 0);
    for (const Want& w : wants) {
        SCOPED_TRACE(static_cast<int>(w.svid));
        const int code = rtkStateGetAmbVecIndex1(s, w.c, w.svid, w.sig1);
        ASSERT_GE(code, 0);
        EXPECT_EQ(rtkStateGetAmbVecIndex1(s, w.c, w.svid, w.sig2), -1);  // no code state of the second signal
        // The code row receives only the mark for both signals. Its entries in own and wl stay 0,
        // even for a satellite that is fully fixed.
        wantBoth[code] = w.both;
        const int p1 = rtkStateGetAmbVecIndex2(s, w.c, w.svid, w.sig1);
        const int p2 = rtkStateGetAmbVecIndex2(s, w.c, w.svid, w.sig2);
        wantBoth[p1] = wantBoth[p2] = w.both;
        // The own mark goes by signal, the wide-lane mark by satellite: satellite 13 has 1 and 0
        // on its two carriers, while satellite 9 has the wide-lane mark on both.
        wantOwn[p1] = w.own1;
        wantOwn[p2] = w.own2;
        wantWl[p1] = wantWl[p2] = w.wl;
    }
    EXPECT_EQ(both, wantBoth);
    EXPECT_EQ(own, wantOwn);
    EXPECT_EQ(wl, wantWl);
}

// ---------------------------------------------------------------------------
// Solution record

// Rotation of ECEF into east, north, up at (lat, lon), written out here.
void enuRows(double lat, double lon, double R[3][3]) {
    // Angles are in radians. The rows are the east, north and up directions in ECEF, so R turns an
    // ECEF vector into ENU, its transpose turns it back, and a covariance becomes R P R^T.
    const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
    const double rows[3][3] = {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
    std::memcpy(R, rows, sizeof rows);
}

// The solution first gets leftovers of an earlier epoch, so each check shows that a field was
// reset or newly derived and not simply zero from the start. Two further calls then vary the base
// station and the moving base flag on the same record.
TEST_F(Rtk2SolutionOutputTest, BeginningOfEpochPreparesTheSolution) {
    RtkState& s = gpsState(kRtkModeLight);
    PosFilterSolution& rover = output_->solution[s.roverFilterIdx];
    rover.llh[0] = 0.0;
    rover.llh[1] = 0.0;
    rover.velocityEnu[0] = 1.0;
    rover.velocityEnu[1] = 2.0;
    rover.velocityEnu[2] = 3.0;
    rover.clockBias = 299792.458;  // 1 ms
    for (auto& set : aux_->ambiguitySet)
        for (AmbiguitySetRecord& a : set) a.entry[0].status = a.entry[1].status = 4;
    PosFilterSolution& sol = output_->solution[kGenKfMainDd];
    sol.boot = 1;
    sol.overallModel = 5.0f;
    sol.codeRedundancy = 9;
    sol.baseId = 17;
    BaseStation station{};
    station.stationId = 1234;
    // The pointer refers to a local variable, while pf_ belongs to the fixture and outlives it. It
    // is therefore set back to null at the end of the test.
    pf_->corrSource[kCorrSourceBase].station = &station;
    config_.modeFlags = kModeMovingBase;
    fillPositionDataBeginningOfEpoch(s, *pf_, kGenKfMainDd, *output_, *aux_, config_, 1000.0, 0.5f, 3);
    // At latitude and longitude 0: east is +y, north +z, up +x.
    EXPECT_NEAR(s.roverVel[0], 3.0, 1e-12);
    EXPECT_NEAR(s.roverVel[1], 1.0, 1e-12);
    EXPECT_NEAR(s.roverVel[2], 2.0, 1e-12);
    // Only the set of the filter's own antenna is cleared. The set of the other antenna keeps its
    // 4, as another filter may still need it.
    for (const AmbiguitySetRecord& a : aux_->ambiguitySet[kAmbSetAntMain]) EXPECT_EQ(a.entry[1].status, 0);
    for (const AmbiguitySetRecord& a : aux_->ambiguitySet[kAmbSetAntAux1]) EXPECT_EQ(a.entry[0].status, 4);
    EXPECT_EQ(sol.statusFirst, 3);
    EXPECT_EQ(sol.boot, 0);
    EXPECT_EQ(sol.kfInit, 1);
    EXPECT_EQ(sol.interval, 0.5f);
    EXPECT_EQ(sol.time, 1000.0);
    // The clock bias is in metres: 299792.458 m over the speed of light is 1 ms, which is
    // subtracted from the time 1000 s.
    EXPECT_DOUBLE_EQ(sol.receiverTime, 999.999);
    EXPECT_EQ(sol.overallModel, 0.0f);
    EXPECT_EQ(sol.rtk.integrityWord, 0xFFFF);
    EXPECT_EQ(sol.rtk.integrityByte, 0xFF);
    EXPECT_EQ(sol.codeRedundancy, 0);
    // 0xFF marks an entry that nobody has filled yet. fillPositionData later replaces it for the
    // constellations it handles, so an entry still at 0xFF was not touched in this epoch.
    for (const SolutionRefEntry& e : sol.rtk.refEntry) {
        EXPECT_EQ(e.flag, 0xFF);
        EXPECT_EQ(e.satIdx, 0xFF);
    }
    EXPECT_EQ(sol.baseId, 1234);
    EXPECT_EQ(sol.rtk.movingBase, 1);
    EXPECT_EQ(output_->solution[s.baseFilterIdx].rtk.movingBase, 1);

    // Without an active base the identity stays; without the flag 0.
    pf_->corrSource[kCorrSourceBase].station = nullptr;
    fillPositionDataBeginningOfEpoch(s, *pf_, kGenKfMainDd, *output_, *aux_, config_, 1001.0, 0.5f, 0);
    EXPECT_EQ(sol.baseId, 1234);
    pf_->corrSource[kCorrSourceBase].station = &station;
    config_.modeFlags = 0;
    fillPositionDataBeginningOfEpoch(s, *pf_, kGenKfMainDd, *output_, *aux_, config_, 1002.0, 0.5f, 0);
    EXPECT_EQ(sol.rtk.movingBase, 0);
    EXPECT_EQ(output_->solution[s.baseFilterIdx].rtk.movingBase, 0);
    pf_->corrSource[kCorrSourceBase].station = nullptr;
}

// AUX1 has no base station, so the 5 left in baseId becomes -1, and its base counts as moving
// although modeFlags is 0. An index without an ambiguity set must be refused before anything is
// written.
TEST_F(Rtk2SolutionOutputTest, BeginningOfEpochOfOtherFilters) {
    RtkState& s = gpsState(kRtkModeG2);
    output_->solution[kGenKfAux1Dd].baseId = 5;
    fillPositionDataBeginningOfEpoch(s, *pf_, kGenKfAux1Dd, *output_, *aux_, config_, 10.0, 1.0f, 0);
    EXPECT_EQ(output_->solution[kGenKfAux1Dd].baseId, -1);
    EXPECT_EQ(output_->solution[kGenKfAux1Dd].rtk.movingBase, 1);

    // filterIdx 10 (antenna AUX2): the assertion, nothing written.
    for (auto& set : aux_->ambiguitySet)
        for (AmbiguitySetRecord& a : set) a.entry[0].status = 4;
    s.roverVel[0] = 7.0;
    // Snapshots of both records, compared byte by byte, so a write to any field is noticed. The
    // velocity in the state is not part of them and is checked through the value 7.
    auto before = std::make_unique<PosFilterOutput>(*output_);
    auto auxBefore = std::make_unique<PosFilterAux>(*aux_);
    fillPositionDataBeginningOfEpoch(s, *pf_, 10, *output_, *aux_, config_, 10.0, 1.0f, 0);
    expectedAssertions_ = 1;
    EXPECT_TRUE(historyContains("out of bounds: ambiguitySet[ANT_AUX2]"));
    EXPECT_EQ(std::memcmp(before.get(), output_.get(), sizeof(PosFilterOutput)), 0);
    EXPECT_EQ(std::memcmp(auxBefore.get(), aux_.get(), sizeof(PosFilterAux)), 0);
    EXPECT_EQ(s.roverVel[0], 7.0);
}

// In LIGHT the factor grows with the baseline: 1.36 + 0.00026 * 10000 = 3.96, and 1.36 at length
// zero. In G2 it is fixed, 2 for AUX1 and 1 for MAIN, even at 10 km.
TEST_F(Rtk2SolutionOutputTest, FillPositionDataScaleFactor) {
    struct Case {
        std::int32_t mode;
        int filterIdx;
        double baseline;  // m, along ECEF x
        float scale;
    };
    const Case cases[] = {
        {kRtkModeLight, 3, 10000.0, 3.96f},
        {kRtkModeLight, 3, 0.0, 1.36f},
        {kRtkModeG2, 6, 10000.0, 2.0f},
        {kRtkModeG2, 3, 10000.0, 1.0f},
    };
    float cov[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    KelMatrix C{};
    matrixInit(&C, kMatrixGeneral, 3, 3, cov);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.filterIdx << " " << c.baseline);
        RtkState& s = gpsState(c.mode);
        for (int k = 0; k < 3; ++k) s.roverXyz[k] = s.baseXyz[k] + (k == 0 ? c.baseline : 0.0);
        const float f = fillPositionData(s, *pf_, c.filterIdx, *output_, &C, &C, nullptr);
        EXPECT_NEAR(f, c.scale, 1e-6);
        EXPECT_EQ(output_->solution[c.filterIdx].rtk.scaleFactor, f);
        EXPECT_NEAR(output_->solution[c.filterIdx].rtk.baselineLength, c.baseline, 1e-6);
    }
}

// Runs the two fill functions in their order within an epoch and checks the complete record. Base,
// rover and filter get different numbers, so a value taken from the wrong source is noticed. The
// last part changes one input at a time to reach the failed base and the other two solution modes.
TEST_F(Rtk2SolutionOutputTest, FillPositionDataWritesTheSolution) {
    RtkState& s = gpsState(kRtkModeLight);
    const int fi = kGenKfMainDd;
    const Xyz baseXyz(s.baseXyz[0], s.baseXyz[1], s.baseXyz[2]);
    Llh baseLlh;
    GT_convertXyzToLlh(&baseXyz, &baseLlh);
    s.baseLlh[0] = baseLlh.x;
    s.baseLlh[1] = baseLlh.y;
    s.baseLlh[2] = baseLlh.z;
    PosFilterSolution& rover = output_->solution[s.roverFilterIdx];
    PosFilterSolution& base = output_->solution[s.baseFilterIdx];
    for (int k = 0; k < 3; ++k) {
        rover.velocityXyz[k] = 0.1 * (k + 1);
        rover.velocityEnu[k] = 0.2 * (k + 1);
        base.velocityEnu[k] = 0.05 * (k + 1);
        s.roverVel[k] = 0.0;
        // Has to be set before the call for the beginning of the epoch, which uses this position
        // to turn the rover's ENU velocity into ECEF. The zeros in s.roverVel are replaced by that
        // call.
        rover.llh[k] = s.roverLlh[k];
    }
    rover.clockBias = 12.5;
    rover.clockDrift = -0.25;
    rover.rtk.posCov.clock = 4.5f;
    rover.rtk.velCov.drift = 0.125f;
    rover.rtk.velCov.enu[3] = 0.5f;
    // roverVel as the beginning of the epoch sets it.
    fillPositionDataBeginningOfEpoch(s, *pf_, fi, *output_, *aux_, config_, 100.0, 1.0f, 0);
    PosFilterSolution& sol = output_->solution[fi];
    // The solution type is an index into statusBySolType, so the 3 stored there must become 0 when
    // the solution is written.
    sol.solType = 9;
    output_->statusBySolType[9] = 3;
    sol.systemOffset[2] = 1.0;
    // Satellite 7 fixed on both signals with its pair; 9 block 4 of the epoch.
    const auto reduce = [&s](std::uint8_t svid, std::uint8_t sig) {
        // A variance of zero stands for a fixed ambiguity. The eight ambiguities first get
        // variance 1, then the two of satellite 7 are set to 0, so 7 reports status 4 and the
        // others status 1.
        const int i = rtkStateGetAmbIndex(s, kGps, svid, sig);
        s.dqBuf[i] = 0.0f;
    };
    for (std::uint8_t svid : {7, 9, 11, 13})
        for (std::uint8_t sig : {kFixL1, kFixL2}) {
            const int i = rtkStateGetAmbIndex(s, kGps, svid, sig);
            s.dqBuf[i] = 1.0f;
        }
    reduce(7, kFixL1);
    reduce(7, kFixL2);
    // Needed after writing variances directly into the buffer, because the skip arrays have to
    // agree with them before the state is used again.
    rtkStateRebuildSkips(s);
    // Satellite 5 is the GPS reference, so this block number must appear in the reference entry of
    // GPS.
    pf_->measEpoch[0].satIdxBySvid[5] = 4;
    // Satellite 11's L2C carrier not used: its status stays.
    aux_->ambiguitySet[kAmbSetAntMain][10].entry[1].status = 77;
    for (FilterMeas* m = list_->head(); m != nullptr; m = m->next)
        if (m->svid == 11 && m->sigType == kFixL2) m->phaseUsed = 0;
    s.fixed = 0;

    // A symmetric ECEF covariance.
    const double P[3][3] = {{2.0, 0.3, -0.4}, {0.3, 1.5, 0.2}, {-0.4, 0.2, 3.0}};
    float pos[9];
    float vel[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Stored column by column. The matrix is symmetric, so the order cannot falsify the
            // result.
            pos[i + 3 * j] = static_cast<float>(P[i][j]);
            vel[i + 3 * j] = static_cast<float>(0.01 * P[i][j]);
        }
    KelMatrix posC{};
    KelMatrix velC{};
    matrixInit(&posC, kMatrixGeneral, 3, 3, pos);
    matrixInit(&velC, kMatrixGeneral, 3, 3, vel);
    const float f = fillPositionData(s, *pf_, fi, *output_, &posC, &velC, aux_->ambiguitySet[kAmbSetAntMain]);

    EXPECT_EQ(output_->statusBySolType[9], 0);
    // Reference entries: GPS from block 4, the other constellations without a reference.
    EXPECT_EQ(sol.rtk.refEntry[CONSTELLATION_GPS].flag, 0);
    EXPECT_EQ(sol.rtk.refEntry[CONSTELLATION_GPS].satIdx, 4);
    // An entry without a reference has flag 0 but the satellite index 0xFF. SBAS is not handled at
    // all and keeps the 0xFF in its flag from the beginning of the epoch.
    for (int c : {CONSTELLATION_GALILEO, CONSTELLATION_GLONASS, CONSTELLATION_BEIDOU}) {
        EXPECT_EQ(sol.rtk.refEntry[c].flag, 0);
        EXPECT_EQ(sol.rtk.refEntry[c].satIdx, 0xFF);
    }
    EXPECT_EQ(sol.rtk.refEntry[CONSTELLATION_SBAS].flag, 0xFF);
    // Ambiguity status: 4 fixed, 1 float.
    const auto& set = aux_->ambiguitySet[kAmbSetAntMain];
    // The index is the satellite number minus 1: 6 is satellite 7, 8 is satellite 9, 10 is
    // satellite 11. The entry number selects the signal.
    EXPECT_EQ(set[6].entry[0].status, 4);
    EXPECT_EQ(set[6].entry[1].status, 4);
    EXPECT_EQ(set[8].entry[0].status, 1);
    EXPECT_EQ(set[8].entry[1].status, 1);
    EXPECT_EQ(set[10].entry[1].status, 77);
    EXPECT_EQ(set[20].entry[0].status, 0);
    EXPECT_EQ(sol.rtk.solutionMode, 2);

    // Position, motion, baseline: the rover 3 m east and 4 m north of the base.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sol.xyz[k], s.roverXyz[k]);
        EXPECT_EQ(sol.llh[k], s.roverLlh[k]);
        EXPECT_EQ(sol.velocityXyz[k], rover.velocityXyz[k]);
        EXPECT_EQ(sol.velocityEnu[k], rover.velocityEnu[k]);
        EXPECT_EQ(sol.rtk.baselineXyz[k], s.roverXyz[k] - s.baseXyz[k]);
    }
    EXPECT_EQ(sol.clockBias, 12.5);
    EXPECT_EQ(sol.clockDrift, -0.25);
    EXPECT_EQ(sol.systemOffset[2], 0.0);
    EXPECT_EQ(sol.rtk.baselineValid, 1);
    EXPECT_NEAR(sol.rtk.baselineEnu[0], 3.0, 2e-3);
    EXPECT_NEAR(sol.rtk.baselineEnu[1], 4.0, 2e-3);
    EXPECT_NEAR(sol.rtk.baselineEnu[2], 0.0, 2e-3);
    EXPECT_NEAR(sol.rtk.baselineLength, 5.0, 2e-3);
    // Relative velocity: rover minus base, in the rover's frame (base 5 m away).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sol.rtk.relVelEnu[k], 0.15 * (k + 1), 1e-6);

    // Covariance: R P R^T times f, f = 1.36 + 0.00026 * 5.
    EXPECT_NEAR(f, 1.36 + 0.00026 * 5.0, 1e-6);
    double R[3][3];
    enuRows(s.roverLlh[0], s.roverLlh[1], R);
    double E[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) E[i][j] += R[i][a] * P[a][b] * R[j][b];
    // The upper triangle row by row: EE, EN, EU, NN, NU, UU. Index 3 is therefore the north
    // variance, also in the velocity covariance checked below.
    const double want[6] = {E[0][0], E[0][1], E[0][2], E[1][1], E[1][2], E[2][2]};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(sol.rtk.posCov.enu[k], want[k] * f, 1e-5) << k;
    EXPECT_EQ(sol.rtk.posCov.clock, 4.5f);
    for (float v : sol.rtk.posCov.enuClock) EXPECT_EQ(v, -2e10f);
    EXPECT_EQ(std::memcmp(&sol.rtk.posCov2, &sol.rtk.posCov, sizeof sol.rtk.posCov), 0);
    // The second velocity covariance comes from the rover's own solution, not from velC, and is
    // not scaled.
    EXPECT_EQ(sol.rtk.velCov2.drift, 0.125f);
    EXPECT_EQ(sol.rtk.velCov2.enu[3], 0.5f);
    EXPECT_EQ(sol.dimensionWords[0], 3);
    EXPECT_EQ(sol.rtk.velDimension, 3);

    // A failed base: relative velocity unknown.
    base.statusFirst = 4;
    fillPositionData(s, *pf_, fi, *output_, &posC, &velC, aux_->ambiguitySet[kAmbSetAntMain]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sol.rtk.relVelXyz[k], -2e10);
        EXPECT_EQ(sol.rtk.relVelEnu[k], -2e10);
    }
    // Solution mode: fixed 1; float with four satellites fixed on both signals and their pairs 3.
    s.fixed = 1;
    // Without an ambiguity set the function skips the status records but still determines the
    // solution mode.
    fillPositionData(s, *pf_, fi, *output_, &posC, &velC, nullptr);
    EXPECT_EQ(sol.rtk.solutionMode, 1);
    s.fixed = 0;
    // Four satellites, each with both ambiguities and the pair flagged, lift a float solution from
    // mode 2 to 3. The decision follows the fixed flags: the variances of 9, 11 and 13 are still
    // 1.
    for (std::uint8_t svid : {7, 9, 11, 13}) {
        for (std::uint8_t sig : {kFixL1, kFixL2})
            s.ambFixedFlag[rtkStateGetAmbIndex(s, kGps, svid, sig) - s.startAmb2] = 1;
        s.ambFixedFlag[rtkStateGetPairIndex(s, kGps, svid, kFixL1, kFixL2)] = 1;
    }
    fillPositionData(s, *pf_, fi, *output_, &posC, &velC, nullptr);
    EXPECT_EQ(sol.rtk.solutionMode, 3);
}

// ---------------------------------------------------------------------------
// DOP

// Squared DOP values from tests/filters/reference/dop_reference.py (rows
// cos el sin az, cos el cos az, sin el, -1 of a code solution with a clock).
// Zenith and three on the horizon at 0, 120, 240 degrees: N = diag(1.5, 1.5)
// beside [[1, -1], [-1, 4]] for up and clock, so HDOP^2 = VDOP^2 = 4/3.
// Zenith and three at elevation e: VDOP^2 = 4 / (3 (1 - sin e)^2).
struct DopSat {
    double azimuth, elevation;  // degrees
};
struct DopCase {
    const char* name;
    int filterIdx;
    std::int32_t solType;
    std::vector<DopSat> sats;
    // The same geometry with one and with two nodes per satellite must give the same DOP. A second
    // signal adds no direction, and counting it would halve the squared values.
    int signals;  // nodes per satellite
    // Return value of computeRtkDOP. The cases lie in pairs around the limits: 0 for VDOP^2 211
    // and 3 for 230, 0 for HDOP^2 187 and 3 for 518, and 1 with too few satellites.
    std::int32_t status;
    std::int32_t dimension;
    double pdop2, hdop2, vdop2, tdop2;  // NaN: not compared
};

// Builds a measurement list by hand for each geometry and compares the status, the dimension and
// the squared DOPs. For the star, N gives HDOP^2 = 2 / 1.5 = 4/3 and, from the determinant 3 of
// the other block, VDOP^2 = 4/3 and TDOP^2 = 1/3, so PDOP^2 = 8/3.
TEST(Rtk2ComputeDop, StatusAndDopOfTheMeasurementSet) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<DopSat> star = {{0, 90}, {0, 0}, {120, 0}, {240, 0}};
    const DopCase cases[] = {
        {"zenith and three on the horizon", 3, 9, star, 1, 0, 3, 8.0 / 3, 4.0 / 3, 4.0 / 3, 1.0 / 3},
        {"two signals per satellite", 3, 10, star, 2, 0, 3, 8.0 / 3, 4.0 / 3, 4.0 / 3, 1.0 / 3},
        {"AUX1 DD", 6, 11, star, 2, 0, 3, 8.0 / 3, 4.0 / 3, 4.0 / 3, 1.0 / 3},
        {"VDOP^2 211",
         3,
         9,
         {{0, 90}, {0, 67}, {120, 67}, {240, 67}},
         1,
         0,
         3,
         219.721267,
         8.73338716,
         210.98788,
         186.829111},
        {"VDOP^2 230",
         3,
         9,
         {{0, 90}, {0, 67.5}, {120, 67.5}, {240, 67.5}},
         1,
         3,
         3,
         239.214755,
         9.1045695,
         230.110186,
         204.836043},
        {"HDOP^2 187",
         3,
         9,
         {{0, 90}, {0, 20}, {180, 20}, {5, 40}, {185, 40}},
         2,
         0,
         3,
         190.082915,
         186.711191,
         3.37172459,
         1.38935781},
        {"HDOP^2 518",
         3,
         9,
         {{0, 90}, {0, 20}, {180, 20}, {3, 40}, {183, 40}},
         2,
         3,
         3,
         521.171714,
         517.79999,
         3.37172459,
         1.38935781},
        {"three satellites", 3, 9, {{0, 90}, {0, 0}, {120, 0}}, 2, 1, 1, nan, nan, nan, nan},
    };
    constexpr double kDeg = M_PI / 180.0;
    for (const DopCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pf = std::make_unique<PosFilterState>();
        auto output = std::make_unique<PosFilterOutput>();
        auto work = std::make_unique<PosFilterWorkArea>();
        // The matrix only refers to memory in normalBlock of the same work area, so it has to be
        // set up for each new area before the call.
        work->normal = NavMatrix_init35x35(&work->normalBlock);
        FilterData& list = pf->filterData[c.filterIdx];
        FilterMeas* last = nullptr;
        for (std::size_t i = 0; i < c.sats.size(); ++i) {
            const double az = c.sats[i].azimuth * kDeg, el = c.sats[i].elevation * kDeg;
            SatFilterGeometry& g = pf->satFilterData[i].filterGeometry[c.filterIdx];
            // Column 0 stays zero. East, north and up follow in columns 1 to 3 and the clock in
            // column 4.
            const double row[5] = {0.0, std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                                   std::sin(el), -1.0};
            std::memcpy(g.row, row, sizeof row);
            g.done = 1;  // left over from an earlier epoch
            for (int k = 0; k < c.signals; ++k) {
                // Takes the next free slot. nrMeas is raised only where measIdx is set, so the
                // reference and the stored index mean the same node.
                FilterMeas& node = list.meas[list.nrMeas];
                node.svid = static_cast<std::uint8_t>(1 + i);
                node.satFilterSlot = static_cast<std::uint8_t>(i);
                node.codeUsed = node.dopplerUsed = node.phaseUsed = 1;
                node.measIdx = list.nrMeas++;
                node.prev = last;
                (last != nullptr ? last->next : list.measHead) = &node;
                last = &node;
            }
        }
        // The counters are per node except nrSats, which is per satellite. In the last case six
        // nodes from three satellites must therefore still count as too few.
        list.usage.nrCode = list.usage.nrPhase = list.usage.nrDoppler = list.nrMeas;
        list.usage.nrSats = static_cast<std::uint16_t>(c.sats.size());
        PosFilterSolution& sol = output->solution[c.filterIdx];
        sol.solType = c.solType;
        // Set to 3 beforehand, so that the reduction to 1 with three satellites can be seen. The
        // velocity dimension is not part of this decision and must stay 3 in every case.
        sol.dimensionWords[0] = 3;
        sol.rtk.velDimension = 3;

        EXPECT_EQ(computeRtkDOP(c.filterIdx, *output, *pf, *work), c.status);
        EXPECT_EQ(sol.dimensionWords[0], c.dimension);
        EXPECT_EQ(sol.rtk.velDimension, 3);
        const struct {
            float got;
            double want;
        } dops[] = {{sol.posDop.pdop2, c.pdop2},
                    {sol.posDop.hdop2, c.hdop2},
                    {sol.posDop.vdop2, c.vdop2},
                    {sol.posDop.tdop2, c.tdop2}};
        // With three satellites there is no DOP to compare, and a comparison with NaN would always
        // fail.
        for (const auto& d : dops)
            if (!std::isnan(d.want)) {
                EXPECT_NEAR(d.got, d.want, 1e-5 * d.want);
            }
    }
}

TEST(Rtk2ComputeDop, BadFilterIndexWritesNothing) {
    auto pf = std::make_unique<PosFilterState>();
    auto output = std::make_unique<PosFilterOutput>();
    auto work = std::make_unique<PosFilterWorkArea>();
    work->normal = NavMatrix_init35x35(&work->normalBlock);
    const auto before = std::make_unique<PosFilterOutput>(*output);
    // The first index below and the first above the valid range. Both must return 3, the status of
    // a refused DOP, and leave every byte of the output as it was.
    for (int f : {-1, kPosFilterFilterCount}) EXPECT_EQ(computeRtkDOP(f, *output, *pf, *work), 3) << f;
    EXPECT_EQ(std::memcmp(before.get(), output.get(), sizeof *output), 0);
}

}  // namespace
