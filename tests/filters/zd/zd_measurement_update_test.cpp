// Measurement update of the zero-difference filters against dense
// double-precision references written in the test: N = H^T W H and
// b = H^T W y from explicit design rows, (N + P-^-1)^-1 by Gauss-Jordan
// inversion, the a-posteriori variance sigma^2 - h P h^T, the w statistic
// e / sqrt(u), the MDB sigma^2 sqrt(lambda) / sqrt(u) and the external
// reliability of Baarda's theory.
#include "engine/filters/zd/zd_measurement_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/gnss_defs.h"
#include "engine/runtime/trace.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

using kel::test::Dense;
using kel::test::denseInverse;
using kel::test::denseZeros;

namespace {

constexpr int kNoIndex = kZdNoState;

class ZdMeasurementUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests of singular matrices search the captured trace for messages, so the level is
        // put into the environment before the trace is initialised.
        setenv("KEL_TRACELEVEL", "0", 1);  // detail level 0 shown
        dbg_Init(nullptr, 1, 0, 256);
    }
    kel::test::ScopedUserEnv env_;
};

// The blocks are the storage and the NavMatrix members are handles into them. A plain copy of the
// struct would still point into the original's blocks, which is why the tests hold it through a
// unique_ptr and pass the handles on.
struct Matrices {
    NavMatrixBlock35x35 nBlock, pBlock, pmBlock, workBlock;
    NavMatrixBlock800x35 hBlock;
    NavMatrix N, P, Pm, work, H;
    // States are numbered from 1, so 35 states need 36 elements and element 0 is unused.
    double b[36];
    double dx[36];
    Matrices() {
        N = NavMatrix_init35x35(&nBlock);
        P = NavMatrix_init35x35(&pBlock);
        Pm = NavMatrix_init35x35(&pmBlock);
        work = NavMatrix_init35x35(&workBlock);
        H = NavMatrix_init800x35(&hBlock);
        Math_zeroMatrix(N, 35, 35);
        Math_zeroMatrix(P, 35, 35);
        Math_zeroMatrix(Pm, 35, 35);
        Math_zeroMatrix(H, 800, 35);
        std::memset(b, 0, sizeof b);
        std::memset(dx, 0, sizeof dx);
    }
};

std::unique_ptr<Matrices> makeMatrices() { return std::make_unique<Matrices>(); }

// Dense accumulation of one observation row: N += h h^T w, b += h v w
// (0-based, state s at s - 1).
void denseAdd(Dense& n, std::vector<double>& b, const std::vector<double>& h, double v, double w) {
    for (std::size_t i = 0; i < h.size(); ++i) {
        b[i] += h[i] * v * w;
        for (std::size_t j = 0; j < h.size(); ++j) n[i][j] += h[i] * h[j] * w;
    }
}

// Compares the upper triangle, shifting from the 1-based engine matrix to the 0-based reference.
// The tolerance is relative above 1 and absolute below: with tol 1e-12, a value of 400 may differ
// by 4e-10 and a value of 0.01 by 1e-12.
void expectUpperEqual(NavMatrix got, const Dense& want, int n, double tol) {
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            const double scale = std::max(1.0, std::fabs(want[i - 1][j - 1]));
            EXPECT_NEAR(got[i][j], want[i - 1][j - 1], tol * scale) << "(" << i << ", " << j << ")";
        }
}

// Draws a random direction and scales it to unit length. The squared length must be complete
// before the division starts, hence the second loop.
void unitLos(std::mt19937& rng, double los[3]) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        los[i] = u(rng);
        s += los[i] * los[i];
    }
    for (int i = 0; i < 3; ++i) los[i] /= std::sqrt(s);
}

// One node of a crafted set.
struct NodeCase {
    bool code, doppler;
    // State numbers of the constellation offset and the base clock, or kNoIndex. They belong to
    // the code row; the Doppler row of the reference ignores them.
    int clockIdx, baseIdx;
};

TEST_F(ZdMeasurementUpdate, CodeDopplerAccumulationEqualsDenseNormalEquations) {
    const int n = 12;  // offsets at 9 and 10, base clocks at 11 and 12
    // The nodes mix used and unused kinds with present and absent indices. In the last one the
    // base clock (9) comes before the offset (12), so their product has to be stored at N[9][12]
    // and not below the diagonal, where the comparison would miss it.
    const NodeCase nodes[] = {
        {true, true, kNoIndex, kNoIndex},
        {true, false, 9, kNoIndex},
        {false, true, 10, 11},
        {true, true, 10, 11},
        {true, true, 9, 12},
        {true, false, kNoIndex, 12},
        {true, true, 12, 9},  // base before the offset
                              // in the state order
    };
    std::mt19937 rng(56);
    std::uniform_real_distribution<double> res(-30.0, 30.0), var(0.5, 25.0);
    auto m = makeMatrices();
    Dense nd = denseZeros(n, n);
    std::vector<double> bd(n, 0.0);
    int r = 0;
    for (const NodeCase& c : nodes) {
        ++r;
        double los[3];
        unitLos(rng, los);
        FilterMeas meas{};
        meas.codeRes.residual = res(rng);
        meas.dopplerRes.residual = res(rng) * 0.01;
        const double codeVar = var(rng), dopVar = var(rng) * 0.001;
        MeasUp_addCodeDopplerObservation(los, codeVar, dopVar, c.code, c.doppler, c.clockIdx, c.baseIdx, meas,
                                         m->N, m->b, m->H, r);
        // Reference rows, 0-based. Code has the line of sight in states 1 to 3 and -1 for the
        // receiver clock in state 4; Doppler has the same pattern four states later, in 5 to 8.
        std::vector<double> code(n, 0.0), dop(n, 0.0);
        for (int i = 0; i < 3; ++i) {
            code[i] = los[i];
            dop[4 + i] = los[i];
        }
        code[3] = -1.0;
        // An offset or a base clock adds its own -1; the receiver clock keeps its coefficient
        // beside it.
        if (c.clockIdx != kNoIndex) code[c.clockIdx - 1] = -1.0;
        if (c.baseIdx != kNoIndex) code[c.baseIdx - 1] = -1.0;
        dop[7] = -1.0;
        if (c.code) denseAdd(nd, bd, code, meas.codeRes.residual, 1.0 / codeVar);
        if (c.doppler) denseAdd(nd, bd, dop, meas.dopplerRes.residual, 1.0 / dopVar);
        // The design row is the code row even for the node that uses Doppler alone. It is compared
        // exactly, since the coefficients are stored and not computed.
        for (int j = 1; j <= n; ++j) EXPECT_EQ(m->H[r][j], code[j - 1]) << "H row " << r << " col " << j;
    }
    expectUpperEqual(m->N, nd, n, 1e-12);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(m->b[i], bd[i - 1], 1e-12 * std::max(1.0, std::fabs(bd[i - 1])));
}

TEST_F(ZdMeasurementUpdate, DopplerOnlyLeavesPositionAndClockAlone) {
    auto m = makeMatrices();
    const double los[3] = {0.6, 0.0, 0.8};
    FilterMeas meas{};
    meas.codeRes.residual = 12.0;
    meas.dopplerRes.residual = 0.3;
    // Indices 9 and 11 are passed although code is unused. The code residual of 12 and both
    // columns must then leave no trace in N or b.
    MeasUp_addCodeDopplerObservation(los, 4.0, 0.01, false, true, 9, 11, meas, m->N, m->b, m->H, 1);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(m->b[i], 0.0);
        for (int j = i; j <= 12; ++j) EXPECT_EQ(m->N[i][j], 0.0) << i << "," << j;
    }
    EXPECT_EQ(m->N[9][9], 0.0);
    EXPECT_EQ(m->N[11][11], 0.0);
    // The drift coefficient is -1 and the variance 0.01, so the diagonal becomes 1 / 0.01 = 100.
    EXPECT_DOUBLE_EQ(m->N[8][8], 100.0);
}

TEST_F(ZdMeasurementUpdate, PppAccumulationEqualsDenseNormalEquations) {
    // Troposphere at 9, an offset at 10, ambiguities at 10 + r.
    const int tropo = 9, clock = 10, amb = 10;
    // The ambiguity of row r is state 10 + r, so the five rows use states 11 to 15 and n is 15.
    const int rows = 5, n = amb + rows;
    // Use of code, carrier and Doppler per row. Rows 2 to 4 leave out one kind each, so a term
    // added under the wrong flag changes the result.
    const bool used[rows][3] = {{true, true, true},
                                {true, true, false},
                                {false, true, true},
                                {true, false, true},
                                {true, true, true}};
    std::mt19937 rng(65);
    std::uniform_real_distribution<double> res(-5.0, 5.0), map(1.0, 10.0);
    auto m = makeMatrices();
    Dense nd = denseZeros(n, n);
    std::vector<double> bd(n, 0.0);
    for (int r = 1; r <= rows; ++r) {
        double los[3];
        unitLos(rng, los);
        const double tm = map(rng);
        FilterMeas meas{};
        meas.codeRes.residual = res(rng);
        meas.phaseRes.residual = res(rng) * 0.1;
        meas.dopplerRes.residual = res(rng) * 0.01;
        // The three variances are of different size and change with the row. Row 3, for example,
        // has 3.9 for code, 3e-4 for carrier and 0.03 for Doppler, so a swapped weight cannot go
        // unnoticed.
        const double cv = 0.9 + r, pv = 1e-4 * r, dv = 0.01 * r;
        // Row 2 has no clock offset, which checks that the absent index is skipped while the
        // troposphere is still added.
        const int clk = r == 2 ? kNoIndex : clock;
        MeasUp_addPPPObservation(los, tm, cv, pv, dv, used[r - 1][0], used[r - 1][1], used[r - 1][2], clk,
                                 tropo, amb, meas, m->N, m->b, m->H, r);
        std::vector<double> code(n, 0.0), dop(n, 0.0);
        for (int i = 0; i < 3; ++i) {
            code[i] = los[i];
            dop[4 + i] = los[i];
        }
        code[3] = -1.0;
        if (clk != kNoIndex) code[clk - 1] = -1.0;
        code[tropo - 1] = tm;
        dop[7] = -1.0;
        // The carrier row is the code row plus 1 for the ambiguity of this row. The ambiguity is
        // not written to H, as the comparison below shows; it is found through the row number, so
        // the row passed in also decides which state is used.
        std::vector<double> carrier = code;
        carrier[amb + r - 1] = 1.0;
        for (int j = 1; j <= n; ++j) EXPECT_EQ(m->H[r][j], code[j - 1]) << "H row " << r << " col " << j;
        if (used[r - 1][0]) denseAdd(nd, bd, code, meas.codeRes.residual, 1.0 / cv);
        if (used[r - 1][1]) denseAdd(nd, bd, carrier, meas.phaseRes.residual, 1.0 / pv);
        if (used[r - 1][2]) denseAdd(nd, bd, dop, meas.dopplerRes.residual, 1.0 / dv);
    }
    expectUpperEqual(m->N, nd, n, 1e-12);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(m->b[i], bd[i - 1], 1e-12 * std::max(1.0, std::fabs(bd[i - 1])));
}

TEST_F(ZdMeasurementUpdate, DeweightedDopplerEqualsAccumulationAtScaledVariance) {
    const double los[3] = {0.48, -0.6, 0.64};
    FilterMeas meas{};
    meas.codeRes.residual = 7.5;
    meas.dopplerRes.residual = -0.42;
    const double dv = 0.0225;
    auto a = makeMatrices();
    auto ref = makeMatrices();
    // Four sets are compared: a is accumulated at dv and deweighted afterwards, ref is accumulated
    // at 400 * dv from the start, and one and untouched must stay equal to a plain accumulation.
    MeasUp_addCodeDopplerObservation(los, 9.0, dv, true, true, kNoIndex, kNoIndex, meas, a->N, a->b, a->H, 1);
    MeasUp_addCodeDopplerObservation(los, 9.0, dv * 400.0, true, true, kNoIndex, kNoIndex, meas, ref->N,
                                     ref->b, ref->H, 1);
    auto one = makeMatrices();
    MeasUp_addCodeDopplerObservation(los, 9.0, dv, true, true, kNoIndex, kNoIndex, meas, one->N, one->b,
                                     one->H, 1);
    MeasUp_deweightDoppler(los, dv, 1.0, true, meas, one->N, one->b);
    // Factor 400 raises the variance from 0.0225 to 9, so the Doppler weight falls from 44.4 to
    // 0.111. N and b must both change, or the solution would no longer fit the weights.
    MeasUp_deweightDoppler(los, dv, 400.0, true, meas, a->N, a->b);
    auto untouched = makeMatrices();
    MeasUp_addCodeDopplerObservation(los, 9.0, dv, true, true, kNoIndex, kNoIndex, meas, untouched->N,
                                     untouched->b, untouched->H, 1);
    MeasUp_deweightDoppler(los, dv, 400.0, false, meas, untouched->N, untouched->b);
    auto fresh = makeMatrices();
    MeasUp_addCodeDopplerObservation(los, 9.0, dv, true, true, kNoIndex, kNoIndex, meas, fresh->N, fresh->b,
                                     fresh->H, 1);
    // A real change of weight is compared with a tolerance because terms are subtracted from
    // larger sums. Factor 1 and an unused Doppler must change nothing, so those are compared
    // exactly.
    for (int i = 1; i <= 8; ++i) {
        EXPECT_NEAR(a->b[i], ref->b[i], 1e-12 * std::max(1.0, std::fabs(ref->b[i])));
        EXPECT_EQ(one->b[i], fresh->b[i]);
        EXPECT_EQ(untouched->b[i], fresh->b[i]);
        for (int j = i; j <= 8; ++j) {
            EXPECT_NEAR(a->N[i][j], ref->N[i][j], 1e-12 * std::max(1.0, std::fabs(ref->N[i][j])));
            EXPECT_EQ(one->N[i][j], fresh->N[i][j]);
            EXPECT_EQ(untouched->N[i][j], fresh->N[i][j]);
        }
    }
}

TEST_F(ZdMeasurementUpdate, ConstraintTable) {
    struct Case {
        const char* name;
        void (*apply)(NavMatrix);
        std::vector<std::pair<int, double>> diagonal;  // expected diagonal after, from 2.0 everywhere
    };
    // Starting from 2.0 tells the two kinds of constraint apart. Regularisation, receiver clock
    // and fixed position add to the diagonal (2.000001, 4000002), while the solution dimensions
    // and the system offset replace it (4000000). The dimension pair is position first, then
    // velocity, acting on states 3 and 7. Fixed position acts for modes 0 and 2 but not 1, and a
    // system offset is left free when it is the reference's own, when the reference is BeiDou or
    // when it is absent.
    const Case cases[] = {
        {"regularise",
         [](NavMatrix N) { MeasUp_regulariseVelocityDrift(N); },
         {{5, 2.000001}, {6, 2.000001}, {7, 2.000001}, {8, 2.000001}}},
        {"receiver clock", [](NavMatrix N) { MeasUp_constrainReceiverClock(N); }, {{4, 4000002.0}}},
        {"2-D position",
         [](NavMatrix N) {
             const std::int32_t d[2] = {2, 3};
             MeasUp_applySolutionDimensions(d, N);
         },
         {{3, 4000000.0}}},
        {"2-D velocity",
         [](NavMatrix N) {
             const std::int32_t d[2] = {3, 2};
             MeasUp_applySolutionDimensions(d, N);
         },
         {{7, 4000000.0}}},
        {"3-D",
         [](NavMatrix N) {
             const std::int32_t d[2] = {3, 3};
             MeasUp_applySolutionDimensions(d, N);
         },
         {}},
        {"fixed position 0",
         [](NavMatrix N) { MeasUp_constrainFixedPosition(0, N); },
         {{1, 4000002.0}, {2, 4000002.0}, {3, 4000002.0}, {5, 4000002.0}, {6, 4000002.0}, {7, 4000002.0}}},
        {"fixed position 2",
         [](NavMatrix N) { MeasUp_constrainFixedPosition(2, N); },
         {{1, 4000002.0}, {2, 4000002.0}, {3, 4000002.0}, {5, 4000002.0}, {6, 4000002.0}, {7, 4000002.0}}},
        {"fixed position 1", [](NavMatrix N) { MeasUp_constrainFixedPosition(1, N); }, {}},
        {"offset, reference GPS",
         [](NavMatrix N) { MeasUp_constrainSystemOffset(0, 3, 9, N); },
         {{9, 4000000.0}}},
        {"offset, reference Galileo",
         [](NavMatrix N) { MeasUp_constrainSystemOffset(1, 0, 10, N); },
         {{10, 4000000.0}}},
        {"offset of the reference", [](NavMatrix N) { MeasUp_constrainSystemOffset(1, 1, 9, N); }, {}},
        {"reference BeiDou", [](NavMatrix N) { MeasUp_constrainSystemOffset(4, 0, 9, N); }, {}},
        {"absent offset", [](NavMatrix N) { MeasUp_constrainSystemOffset(0, 3, kNoIndex, N); }, {}},
    };
    for (const Case& c : cases) {
        auto m = makeMatrices();
        for (int i = 1; i <= 12; ++i)
            for (int j = i; j <= 12; ++j) m->N[i][j] = i == j ? 2.0 : 0.5;
        c.apply(m->N);
        for (int i = 1; i <= 12; ++i) {
            double want = 2.0;
            // States that a case does not list must still have 2.0, so an empty list means that
            // the call changes nothing.
            for (const auto& [s, v] : c.diagonal)
                if (s == i) want = v;
            EXPECT_DOUBLE_EQ(m->N[i][i], want) << c.name << " state " << i;
            // The constraints act on the diagonal alone; a changed 0.5 would mean that
            // correlations were lost or made up.
            for (int j = i + 1; j <= 12; ++j) EXPECT_EQ(m->N[i][j], 0.5) << c.name;
        }
    }
}

// ---- Solve -------------------------------------------------------------------

void load(NavMatrix m, const Dense& d) {
    // Fills both triangles, shifting from 0-based to 1-based, so the solver gets a full symmetric
    // matrix.
    const int n = static_cast<int>(d.size());
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) m[i][j] = d[i - 1][j - 1];
}

TEST_F(ZdMeasurementUpdate, SolveEqualsDenseInformationFormWithAndWithoutPrior) {
    const int n = 12;
    std::mt19937 rng(5614);
    // Runs the solve without a prediction and then with one. In the second run the reference
    // information matrix is N plus the inverse of the predicted covariance.
    for (std::uint8_t kf : {std::uint8_t{0}, std::uint8_t{1}}) {
        const Dense nd = kel::test::randomSpd(n, rng);
        const Dense pm = kel::test::randomSpd(n, rng);
        std::vector<double> b(n);
        std::uniform_real_distribution<double> u(-3.0, 3.0);
        for (double& v : b) v = u(rng);
        Dense info = nd;
        if (kf != 0) info = kel::test::denseAdd(nd, denseInverse(pm));
        const Dense p = denseInverse(info);
        auto m = makeMatrices();
        load(m->N, nd);
        load(m->Pm, pm);
        for (int i = 1; i <= n; ++i) m->b[i] = b[i - 1];
        std::uint8_t kfInit = kf;
        ASSERT_TRUE(MeasUp_estimateStateCorrection(&kfInit, m->N, m->Pm, m->work, m->b, n, m->P, m->dx));
        EXPECT_EQ(kfInit, kf);
        expectUpperEqual(m->P, p, n, 1e-10);
        for (int i = 1; i <= n; ++i) {
            double want = 0.0;
            // The right-hand side is b alone, also with a prior. The correction is counted from
            // the predicted state, so the prior adds information to the matrix but nothing to b.
            for (int j = 0; j < n; ++j) want += p[i - 1][j] * b[j];
            EXPECT_NEAR(m->dx[i], want, 1e-10 * std::max(1.0, std::fabs(want)));
            for (int j = 1; j <= n; ++j) EXPECT_EQ(m->Pm[i][j], pm[i - 1][j - 1]) << "P- kept";
        }
    }
}

TEST_F(ZdMeasurementUpdate, SingularPredictionSolvesWithoutPriorAndClearsKfInit) {
    const int n = 9;
    std::mt19937 rng(77);
    const Dense nd = kel::test::randomSpd(n, rng);
    Dense pm = kel::test::randomSpd(n, rng);
    // Row and column 5 become zero, so the prediction has no inverse, while the normal matrix
    // stays regular.
    for (int j = 0; j < n; ++j) pm[4][j] = pm[j][4] = 0.0;  // velocity east unknown to the prediction
    auto m = makeMatrices();
    load(m->N, nd);
    load(m->Pm, pm);
    for (int i = 1; i <= n; ++i) m->b[i] = i;
    std::uint8_t kfInit = 1;
    kel::test::TraceCapture trace;
    ASSERT_TRUE(MeasUp_estimateStateCorrection(&kfInit, m->N, m->Pm, m->work, m->b, n, m->P, m->dx));
    // The flag is both input and output. The solve succeeds on the measurements alone and clears
    // it to tell the caller that the prediction was not used.
    EXPECT_EQ(kfInit, 0);
    bool traced = false;
    // The search is for the literal message with the state count, so a change of the wording in
    // the engine has to be made here too.
    for (const std::string& line : trace.lines())
        traced |= line.find("KF reset : Singular Extrapolated State Matrix nbrState 9") != std::string::npos;
    EXPECT_TRUE(traced);
    // The covariance must be the inverse of N without any share of the prediction.
    expectUpperEqual(m->P, denseInverse(nd), n, 1e-10);
}

TEST_F(ZdMeasurementUpdate, SingularNormalMatrixGivesZeroCorrectionAndFalse) {
    const int n = 8;
    for (std::uint8_t kf : {std::uint8_t{0}, std::uint8_t{1}}) {
        std::mt19937 rng(3 + kf);
        Dense nd = kel::test::randomSpd(n, rng);
        for (int j = 0; j < n; ++j) nd[7][j] = nd[j][7] = 0.0;  // no Doppler: drift undetermined
        Dense pm = kel::test::randomSpd(n, rng);
        // The prediction lacks the same state, so it cannot fill the gap in N. With the flag set,
        // the prior is dropped first and then the normal matrix fails; the expected message shows
        // 0 for the flag in both runs.
        for (int j = 0; j < n; ++j) pm[7][j] = pm[j][7] = 0.0;
        auto m = makeMatrices();
        load(m->N, nd);
        load(m->Pm, pm);
        for (int i = 1; i <= n; ++i) {
            m->b[i] = 1.0;
            // Preset to a value other than zero, so the check below proves that a failed solve
            // clears the correction and does not leave an old one behind.
            m->dx[i] = 99.0;
        }
        std::uint8_t kfInit = kf;
        kel::test::TraceCapture trace;
        EXPECT_FALSE(MeasUp_estimateStateCorrection(&kfInit, m->N, m->Pm, m->work, m->b, n, m->P, m->dx));
        EXPECT_EQ(kfInit, 0);
        for (int i = 1; i <= n; ++i) EXPECT_EQ(m->dx[i], 0.0);
        bool traced = false;
        for (const std::string& line : trace.lines())
            traced |= line.find("Singular AtWA matrix nbrState 8 *KFinitialized 0") != std::string::npos;
        EXPECT_TRUE(traced);
    }
}

// ---- A-posteriori residuals ----------------------------------------------------

struct APostFixture {
    std::unique_ptr<Matrices> m = makeMatrices();
    PosFilterConfig config{};
    std::unique_ptr<PosFilterState> state = std::make_unique<PosFilterState>();
    MeasResidual res{};
    MeasPostStats stats{};
    float reliability[3] = {0.0f, 0.0f, 0.0f};
    double sumSq = 0.0, sumWeighted = 0.0;
    // Neither 0 nor 1, so a check for either value also proves that the call has written it.
    std::uint8_t skipped = 9;
    MeasUpAPostInput in{};
    APostFixture() {
        std::memset(static_cast<void*>(state.get()), 0, sizeof *state);
        // The first value is the limit for the w statistic, the second the factor in the MDB, as
        // the checks below use them.
        config.criticalAlpha = 3.29;
        config.criticalSum = 4.13;
        in.dx = m->dx;
        in.H = m->H;
        in.P = m->P;
        in.P0 = m->Pm;
        in.row = 1;
        in.extraIdx = in.extraIdx2 = in.ambOffset = kNoIndex;
        in.solType = 3;
        // Half a second off a whole second, which keeps the code bias statistics out of tests that
        // do not ask for them.
        in.time = 1000.5;
        in.prn = 5;
        in.isCode = true;
    }
    // Returns true if the measurement is rejected. The sums and statistics stay in the fixture, so
    // repeated calls accumulate.
    bool run() {
        return MeasUp_computeAPostResZD(in, config, reliability, res, &stats, &sumSq, &sumWeighted,
                                        state.get(), &skipped);
    }
};

TEST_F(ZdMeasurementUpdate, APosterioriResidualEqualsDenseFormulas) {
    // Code row with an offset (9) and a base clock (11), and a carrier row
    // with an ambiguity; P from a random SPD matrix.
    const int n = 14;
    std::mt19937 rng(11);
    const Dense p = kel::test::randomSpd(n, rng);
    struct Case {
        int idx, extra, extra2, amb, row;
        bool isCode;
    };
    // Offset, offset with base clock, carrier with ambiguity, and Doppler. An idx of 4 applies the
    // first four columns of H to states 5 to 8.
    const Case cases[] = {{0, 9, kNoIndex, kNoIndex, 1, true},
                          {0, 9, 11, kNoIndex, 1, true},
                          {0, kNoIndex, kNoIndex, 10, 2, false},
                          {4, kNoIndex, kNoIndex, kNoIndex, 1, false}};
    for (const Case& c : cases) {
        APostFixture f;
        load(f.m->P, p);
        load(f.m->Pm, p);
        // h is the row as it should act on the states, built separately from H because the two
        // differ: Doppler is shifted by idx, the ambiguity is not in H, and the clock may be left
        // out.
        std::vector<double> h(n + 1, 0.0);  // coefficient of each state
        const double hr[5] = {0.0, 0.3, -0.5, 0.81, -1.0};
        for (int j = 1; j <= 4; ++j) f.m->H[c.row][j] = hr[j];
        for (int j = 1; j <= 3; ++j) h[c.idx + j] = hr[j];
        // With a base clock given, the receiver clock does not enter the row, although H still
        // holds -1 in column 4.
        if (c.extra2 == kNoIndex) h[c.idx + 4] = hr[4];
        if (c.extra != kNoIndex) {
            f.m->H[c.row][c.extra] = -1.0;
            h[c.extra] = -1.0;
        }
        if (c.extra2 != kNoIndex) {
            f.m->H[c.row][c.extra2] = -1.0;
            h[c.extra2] = -1.0;
        }
        // Row 2 with an ambiguity offset of 10 uses state 12.
        if (c.amb != kNoIndex) h[c.row + c.amb] = 1.0;
        for (int i = 1; i <= n; ++i) f.m->dx[i] = 0.01 * i;
        f.in.idx = c.idx;
        f.in.extraIdx = c.extra;
        f.in.extraIdx2 = c.extra2;
        f.in.ambOffset = c.amb;
        f.in.row = c.row;
        f.in.isCode = c.isCode;
        f.res.residual = 0.9;
        f.stats.var = 50.0f;
        // Direct evaluation over all states: e is the residual minus h dx, and m is h P h^T, the
        // variance of the corrected state seen along the row.
        double e = 0.9, m = 0.0;
        for (int i = 1; i <= n; ++i) {
            e -= h[i] * f.m->dx[i];
            for (int j = 1; j <= n; ++j) m += h[i] * p[i - 1][j - 1] * h[j];
        }
        // The a-posteriori variance is stored as float, and w and MDB are derived from it, so the
        // reference is rounded the same way.
        const double u = static_cast<double>(static_cast<float>(50.0 - m));
        const bool rejected = f.run();
        EXPECT_FALSE(rejected);
        EXPECT_NEAR(f.stats.residual, e, 1e-12);
        EXPECT_EQ(f.stats.postVar, static_cast<float>(50.0 - m));
        EXPECT_NEAR(f.stats.w, std::fabs(e) / std::sqrt(u), 1e-6);
        EXPECT_NEAR(f.stats.mdb, 50.0 * 4.13 / std::sqrt(u), 1e-4);
        EXPECT_NEAR(f.sumSq, e * e, 1e-12);
        // In the weighted sum the Doppler residual counts with four times its variance, 200 in
        // place of 50; code and carrier use the variance as it is.
        EXPECT_NEAR(f.sumWeighted, e * e / (c.idx == 0 ? 50.0 : 200.0), 1e-12);
        if (c.isCode) {
            // External reliability: mdb / sigma^2 * P[idx+k][idx+1..4] (-h[1..4]).
            const double cfac = static_cast<double>(f.stats.mdb) / 50.0;
            for (int k = 1; k <= 3; ++k) {
                double eff = 0.0;
                for (int j = 1; j <= 4; ++j) eff += p[c.idx + k - 1][c.idx + j - 1] * -hr[j];
                EXPECT_NEAR(f.reliability[k - 1], std::fabs(cfac * eff), 1e-5) << k;
            }
        } else {
            for (float r : f.reliability) EXPECT_EQ(r, 0.0f);
        }
    }
}

TEST_F(ZdMeasurementUpdate, APosterioriVarianceBoundaries) {
    // Clock-only row: m = P[4][4], u = sigma^2 - m.
    struct Case {
        double delta;
        bool vanishing, negative;
    };
    // The limits lie at 1e-15 on both sides of zero. Between them the variance counts as vanishing
    // and sigma takes the place of its root; above, the root itself is used; below, the statistics
    // are marked as invalid.
    const Case cases[] = {{1.1e-15, false, false},
                          {0.9e-15, true, false},
                          {0.0, true, false},
                          {-0.9e-15, true, false},
                          {-1.1e-15, false, true}};
    for (const Case& c : cases) {
        APostFixture f;
        f.m->H[1][4] = -1.0;
        f.m->P[4][4] = 1e-13;
        f.stats.var = static_cast<float>(1e-13 + c.delta);
        // var is a float, so 1e-13 + delta has been rounded. Setting P again from the rounded
        // value makes the difference equal to delta, which is far smaller than the matrix would
        // otherwise allow.
        f.m->P[4][4] = static_cast<double>(f.stats.var) - c.delta;
        f.res.residual = 1e-8;
        f.reliability[0] = 5.0f;
        // Solution type 6, a whole second and a position trace of 0.003 fulfil the conditions of
        // the code bias statistics checked at the end.
        f.in.solType = 6;
        f.in.time = 2000.0;
        f.m->P[1][1] = f.m->P[2][2] = f.m->P[3][3] = 1e-3;
        const bool rejected = f.run();
        const double sigma2 = static_cast<double>(f.stats.var);
        if (c.negative) {
            // For a negative variance the return value stays false while the rejected flag in the
            // statistics is set, so a caller has to look at both. Nothing is added to the sum, and
            // the preset reliability of 5 is replaced by the marker.
            EXPECT_FALSE(rejected) << c.delta;
            EXPECT_EQ(f.stats.postVar, -2e10f);
            EXPECT_EQ(f.stats.rejected, 1);
            EXPECT_EQ(f.stats.w, 0.0f);
            EXPECT_EQ(f.stats.mdb, 0.0f);
            for (float r : f.reliability) EXPECT_EQ(r, -2e10f);
            EXPECT_EQ(f.sumSq, 0.0);
        } else {
            // The choice matters: for a delta of 1.1e-15 the divisor is 3.3e-8 and w is about
            // 0.30, but with a vanishing variance the divisor is sigma, 3.2e-7, and w is about
            // 0.03.
            const double w =
                c.vanishing ? std::sqrt(sigma2) : std::sqrt(static_cast<double>(f.stats.postVar));
            EXPECT_NEAR(f.stats.w, 1e-8 / w, 1e-6 * (1e-8 / w)) << c.delta;
            EXPECT_NEAR(f.stats.mdb, sigma2 * 4.13 / w, 1e-6 * (sigma2 * 4.13 / w)) << c.delta;
        }
        // The PPP statistics are taken in every case (whole second, SOLTYPE 6, code).
        EXPECT_EQ(f.skipped, 0) << c.delta;
        EXPECT_EQ(f.state->codeBias[5].count, 1);
    }
}

TEST_F(ZdMeasurementUpdate, CriticalValueTable) {
    struct Case {
        const char* name;
        int solType, idx, amb;
        double sinceEvent;  // < 0: no base-fix event
        double factor;
    };
    // Factor on the critical value 3.29. For carrier it depends on the time since the base-fix
    // event: 20 below 25 s, 10 below 50 s, 5 below 100 s and 1.6 from then on, with the limits
    // belonging to the later step. Without an event it is 1.
    const Case cases[] = {
        {"code", 3, 0, kNoIndex, -1, 1.0},       {"PPP Doppler", 6, 4, kNoIndex, -1, 100.0},
        {"PPP code", 6, 0, kNoIndex, -1, 1.0},   {"Doppler", 3, 4, kNoIndex, -1, 1.0},
        {"carrier, no event", 6, 0, 9, -1, 1.0}, {"carrier 24.9 s", 6, 0, 9, 24.9, 20.0},
        {"carrier 25 s", 6, 0, 9, 25.0, 10.0},   {"carrier 49.9 s", 6, 0, 9, 49.9, 10.0},
        {"carrier 50 s", 6, 0, 9, 50.0, 5.0},    {"carrier 99.9 s", 6, 0, 9, 99.9, 5.0},
        {"carrier 100 s", 6, 0, 9, 100.0, 1.6},  {"SOLTYPE 2", 2, 0, kNoIndex, -1, 1000.0},
    };
    for (const Case& c : cases) {
        // Tests just below and just above the limit, so a factor that is slightly off fails on one
        // of the sides.
        for (double side : {0.999, 1.001}) {
            APostFixture f;
            f.in.solType = c.solType;
            f.in.idx = c.idx;
            f.in.ambOffset = c.amb;
            f.in.isCode = false;
            f.in.time = 5000.3;
            f.m->H[1][4] = -1.0;
            f.stats.var = 4.0f;  // P zero: u = 4, w = |e| / 2
            f.config.pppBaseFix = 1;
            // A negative time leaves the event flag at zero, which is the case without an event.
            if (c.sinceEvent >= 0) {
                f.state->pppTrailer.event = 1;
                f.state->pppTrailer.eventTime = f.in.time - c.sinceEvent;
            }
            // Since w = |e| / 2, this gives w = 3.29 * factor * side. For PPP Doppler the limit is
            // 329, and residuals of 657.342 and 658.658 give 328.671 and 329.329.
            f.res.residual = 2.0 * 3.29 * c.factor * side;
            const bool rejected = f.run();
            EXPECT_EQ(rejected, side > 1.0) << c.name << " " << side;
            EXPECT_EQ(f.stats.rejected, side > 1.0 ? 1 : 0) << c.name;
            EXPECT_EQ(f.skipped, 1) << c.name;
        }
    }
}

TEST_F(ZdMeasurementUpdate, CodeBiasStatisticsRestartAndStore) {
    for (int prn : {5, 40}) {
        // The number of samples before the sums restart depends on the satellite: 5000 up to PRN
        // 32 and 3000 above.
        const int limit = prn <= 32 ? 5000 : 3000;
        APostFixture f;
        f.in.solType = 6;
        f.in.prn = prn;
        f.in.time = 86400.0;
        f.m->H[1][4] = -1.0;
        f.stats.var = 1.0f;
        // The time stays the same for all calls; the counter follows the number of calls, not the
        // clock.
        auto feed = [&](double residual, int times) {
            f.res.residual = residual;
            for (int i = 0; i < times; ++i) f.run();
        };
        PosFilterCodeBias& rec = f.state->codeBias[prn];
        // After 600 samples nothing is stored yet; the next one stores the mean for the first
        // time.
        feed(1.5, 600);
        EXPECT_EQ(rec.count, 600);
        EXPECT_EQ(rec.sampleCount, 0);
        EXPECT_EQ(rec.bias, 0.0f);
        feed(1.5, 1);
        EXPECT_EQ(rec.sampleCount, 601);
        EXPECT_FLOAT_EQ(rec.bias, 1.5f);
        EXPECT_EQ(rec.time, 86400.0);
        // 601 samples are in, so limit - 600 more give limit + 1. The restart comes with the
        // sample after that, not on reaching the limit.
        feed(1.5, limit - 600);
        EXPECT_EQ(rec.count, limit + 1);
        EXPECT_EQ(rec.sampleCount, limit + 1);
        // Past the limit the sums restart; the stored mean stays until the
        // new count passes half the limit.
        feed(-2.0, 1);
        EXPECT_EQ(rec.count, 1);
        EXPECT_FLOAT_EQ(rec.sum, -2.0f);
        // With the first sample after the restart this makes limit / 2, 2500 or 1500, and the old
        // mean of 1.5 is still stored. One more sample replaces it by -2.0, with no share of the
        // old sums.
        feed(-2.0, limit / 2 - 1);
        EXPECT_EQ(rec.count, limit / 2);
        EXPECT_FLOAT_EQ(rec.bias, 1.5f);
        feed(-2.0, 1);
        EXPECT_EQ(rec.sampleCount, limit / 2 + 1);
        EXPECT_FLOAT_EQ(rec.bias, -2.0f);
    }
}

TEST_F(ZdMeasurementUpdate, CodeBiasStatisticsSkipped) {
    struct Case {
        const char* name;
        double time;
        int solType, prn;
        bool isCode;
        double posVar;
    };
    // Each case breaks one condition and keeps the others. In the last, three variances of 0.01 /
    // 3 + 1e-9 make a trace just above 0.01.
    const Case cases[] = {
        {"0.011 s past", 100.011, 6, 5, true, 1e-3},
        {"SOLTYPE 3", 100.0, 3, 5, true, 1e-3},
        {"carrier", 100.0, 6, 5, false, 1e-3},
        {"prn 68", 100.0, 6, 68, true, 1e-3},
        {"position trace 0.01", 100.0, 6, 5, true, 0.01 / 3.0 + 1e-9},
    };
    for (const Case& c : cases) {
        APostFixture f;
        f.in.time = c.time;
        f.in.solType = c.solType;
        f.in.prn = c.prn;
        f.in.isCode = c.isCode;
        f.m->P[1][1] = f.m->P[2][2] = f.m->P[3][3] = c.posVar;
        f.m->H[1][4] = -1.0;
        f.stats.var = 1.0f;
        f.res.residual = 0.5;
        f.run();
        EXPECT_EQ(f.skipped, 1) << c.name;
        for (const PosFilterCodeBias& r : f.state->codeBias) EXPECT_EQ(r.count, 0) << c.name;
    }
    // The counterpart: 9 ms past the second is still accepted, while 11 ms above is not.
    APostFixture f;
    f.in.time = 100.009;
    f.in.solType = 6;
    f.m->H[1][4] = -1.0;
    f.stats.var = 1.0f;
    f.run();
    EXPECT_EQ(f.skipped, 0);
}

TEST_F(ZdMeasurementUpdate, ReliabilityKeepsLargerAndMarksZeroDiagonal) {
    auto m = makeMatrices();
    // The second coefficient is left at zero, so north has no direct share in the row.
    m->H[1][1] = 0.6;
    m->H[1][3] = 0.8;
    m->H[1][4] = -1.0;
    m->P[1][1] = 4.0;
    m->P[1][4] = 1.0;
    m->P[2][2] = 0.0;  // north unknown
    m->P[3][3] = 9.0;
    m->P[3][4] = 0.5;
    m->P[4][4] = 2.0;
    // Start values for the three outcomes: 100 is larger than the new east value and stays, 7 is
    // replaced by the marker although it is positive, and 0 is raised to the new up value.
    float rel[3] = {100.0f, 7.0f, 0.0f};
    computeExtReliabilityLevel(m->H, 1, 0, m->P, 10.0, 5.0, rel);
    // c = 2, g = (-0.6, 0, -0.8, 1): east 2 |4 (-0.6) + 1| = 2.8, up 2 |9 (-0.8) + 0.5| = 13.4
    EXPECT_EQ(rel[0], 100.0f);
    EXPECT_EQ(rel[1], -2e10f);
    EXPECT_FLOAT_EQ(rel[2], 13.4f);
}

TEST_F(ZdMeasurementUpdate, AgeWeightFactorTable) {
    struct Case {
        double age;
        int stations;
        int epochs;
        bool baseFix9;
        double want;
    };
    // The base weight 0.0625 is reduced for a single station with more than 60 epochs, or with an
    // active base fix of type 9. The divisor is y = (age - 19.99) * 0.55 and applies once y
    // exceeds 1: at 21.8 s y is 0.9955 and the weight stays, at 100 s y is 44.0055 and it falls to
    // 0.00142. At 199.99 s y is 99; from 200 s a fixed value equal to 0.0625 / 110 is expected.
    const Case cases[] = {
        {100.0, 2, 100, false, 0.0625},
        {100.0, 1, 60, false, 0.0625},
        {19.98, 1, 61, false, 0.0625},
        {19.99, 1, 61, false, 0.0625},  // y = 0
        {21.8, 1, 61, false, 0.0625},   // y = 0.9955
        {100.0, 1, 61, false, 0.0625 / ((100.0 - 19.99) * 0.55)},
        {100.0, 1, 10, true, 0.0625 / ((100.0 - 19.99) * 0.55)},
        {199.99, 1, 61, false, 0.0625 / ((199.99 - 19.99) * 0.55)},
        {200.0, 1, 61, false, 0.0005681818181818182},
    };
    for (const Case& c : cases) {
        PosFilterSolution s{};
        s.baseFixActive = c.baseFix9 ? 1 : 0;
        // The type is 9 in all the cases, so those with an inactive base fix show that the type
        // alone does not count.
        s.baseFixType = 9;
        EXPECT_DOUBLE_EQ(DGPSRover_ageWeightFactor(c.age, c.stations, c.epochs, s), c.want) << c.age;
    }
    // An active base fix of another type does not replace the epoch count: with 10 epochs the
    // weight stays at 0.0625.
    PosFilterSolution s{};
    s.baseFixActive = 1;
    s.baseFixType = 5;
    EXPECT_EQ(DGPSRover_ageWeightFactor(100.0, 1, 10, s), 0.0625);
}

}  // namespace
