// Carrier branch of the zero-difference measurement pass (PPP): which
// carriers are tested, the residual limits of a carrier outlier, the reset
// of its ambiguity against a dense re-accumulation (N = H^T W H,
// b = H^T W y written out here) and the hand-over of a held satellite to
// the ambiguity supervision.
//
// The pass is given dx = 0 and P = 0, so that each a-posteriori residual is
// its a-priori residual (less the troposphere term where dx has one) and
// w = |residual| / sigma.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/filters/common/data_admin.h"
#include "engine/filters/zd/ppp_base_fix.h"
#include "engine/filters/zd/zd_measurement_pass.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/runtime/trace.h"
#include "tests/filters/zd/zd_pass_test_support.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kSats = 8;
constexpr int kTropo = 9;
constexpr int kStates = kTropo + kSats;  // one ambiguity per row after the troposphere
constexpr double kMap = 1.5;
constexpr double kCodeVar = 1.0;
constexpr double kPhaseVar = 1.0 / 1024.0;  // sigma 3.125 cm: w = 32 |residual|
constexpr double kTime = 500000.0;
constexpr int kFilter = 4;  // MAIN PPP

using Obs = kel::test::DenseObs<kStates>;
using kel::test::kPassLos;

Obs rangeObs(int s, double y, double w, bool carrier) {
    Obs o = kel::test::denseRow<kStates>(kel::test::kDenseRange, s, y, w);
    o.h[kTropo] = kMap;
    if (carrier) o.h[kTropo + 1 + s] = 1.0;
    return o;
}

class CarrierPass : public ::testing::Test {
public:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        work = std::make_unique<PosFilterWorkArea>();
        PosFilter_initWorkMatrices(work.get());
        state = std::make_unique<PosFilterState>();
        sol = std::make_unique<PosFilterSolution>();
        amb = std::make_unique<PppAmbiguitySet>();
    }

    // Eight GPS satellites (SVID s + 1) with code and carrier; the carrier
    // residual of satellite 0 is `outlier`, the others 0.
    void build(double outlier) {
        config = kel::test::passConfig();
        FilterData& fd = state->filterData[kFilter];
        fd.rxIdx = 0;
        fd.solType = 6;
        fd.measHead = &fd.meas[0];
        PosFilterMeasEpoch& ep = state->measEpoch[0];
        ep.timing.time = kTime;
        NavMatrix N = work->normal;
        Math_zeroMatrix(N, kStates, kStates);
        Math_zeroVector(work->rhs, kStates);
        *amb = PppAmbiguitySet{};
        amb->resetTime = kTime - 100.0;
        for (int s = 0; s < kSats; ++s) {
            FilterMeas& m = kel::test::passNode(fd, s, kSats);
            m.codeUsed = m.phaseUsed = m.dopplerUsed = 1;
            m.codeRes.residual = 0.0;
            m.phaseRes.residual = s == 0 ? outlier : 0.0;
            // The rover's a-priori variances, on the node.
            m.codePost.var = static_cast<float>(kCodeVar);
            m.phasePost.var = static_cast<float>(kPhaseVar);
            m.dopplerPost.var = 1.0f;
            ep.sat[s].svid = m.svid;
            DA_increaseCounterSignalUsage(&m, &ep.sat[s].usage[kFilter], &fd.usage);
            MeasUp_addPPPObservation(kPassLos[s], kMap, kCodeVar, kPhaseVar, 1.0, true, true, true,
                                     kZdNoState, kTropo, kTropo, m, N, work->rhs, work->design, s + 1);
            sol->ambSlot[s] = static_cast<std::uint8_t>(s);
            amb->rec[s].hasValue = 1;
            amb->rec[s].value = 3.0 + s;
            state->pppSat[s].supervision = kPppSatFree;
        }
        for (int s = kSats; s < kPosFilterPppSatellites; ++s) sol->ambSlot[s] = 255;
        ep.nrSats = kSats;
        fd.nrMeas = kSats;
        DA_countSignalUsage(&ep, kFilter, &fd);
        sol->solType = 6;
        sol->nrStates = kStates;
        sol->codeRedundancy = kSats - 5;
        sol->dopplerRedundancy = kSats - 4;
        sol->tropoIndex = kTropo;
        kel::test::clearExtraStates(sol.get());
        Math_zeroMatrix(work->covariance, kStates, kStates);
        Math_zeroVector(work->correction, kStates);
    }

    ZdPassResult run(bool withRecords = true) {
        ZdPassArgs a = kel::test::passArgs(&config, 0, 0, kFilter, state.get(), sol.get(), work.get());
        if (withRecords) {
            a.ambiguities = amb.get();
            a.ambOffset = kTropo;
        }
        return zdKF_measurementUpdatePass(a);
    }

    FilterMeas& meas(int s) { return state->filterData[kFilter].meas[s]; }

    kel::test::ScopedUserEnv env_;
    std::unique_ptr<PosFilterWorkArea> work;
    std::unique_ptr<PosFilterState> state;
    std::unique_ptr<PosFilterSolution> sol;
    std::unique_ptr<PppAmbiguitySet> amb;
    PosFilterConfig config{};
};

// The residual limits of a carrier outlier (w is far above the critical
// value in every case) and the troposphere term of the a-posteriori residual.
TEST_F(CarrierPass, OutlierLimits) {
    struct Case {
        const char* name;
        double residual;
        bool baseFixMode;
        double tropoCorrection;  // dx of the troposphere state, m
        bool outlier;
    };
    const Case cases[] = {
        {"0.14 m is never an outlier", 0.14, false, 0.0, false},
        {"0.16 m", 0.16, false, 0.0, true},
        {"0.13 m without the base fix", 0.13, false, 0.0, false},
        {"0.13 m with the base fix in force", 0.13, true, 0.0, true},
        {"0.44 m less 1.5 x 0.2 m of troposphere", 0.44, false, 0.2, false},
        {"-0.40 m less 1.5 x 0.2 m of troposphere", -0.40, false, 0.2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.residual);
        config.pppBaseFix = c.baseFixMode ? 1 : 0;
        state->pppTrailer.baseFixMode = c.baseFixMode ? 1 : 0;
        work->correction[kTropo] = c.tropoCorrection;
        for (int s = 1; s < kSats; ++s) meas(s).phaseRes.residual = kMap * c.tropoCorrection;
        const ZdPassResult r = run();
        const double post = c.residual - kMap * c.tropoCorrection;
        EXPECT_NEAR(meas(0).phasePost.residual, post, 1e-12);
        EXPECT_NEAR(meas(0).phasePost.w, std::fabs(post) / std::sqrt(kPhaseVar), 1e-3);
        EXPECT_EQ(meas(0).phasePost.rejected, 1);
        EXPECT_EQ(r.kindsRemoved, c.outlier ? 1 : 0);
        EXPECT_EQ(r.worstSvid[1], c.outlier ? 1 : 255);
        EXPECT_EQ(meas(0).removed[1], c.outlier ? 1 : 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.onlyDoppler);
    }
}

// A carrier is tested only with code redundancy, a settled ambiguity record
// after the last reset and an ambiguity slot.
TEST_F(CarrierPass, UntestedCarriers) {
    struct Case {
        const char* name;
        void (*spoil)(CarrierPass&);
    };
    const Case cases[] = {
        {"no code redundancy", [](CarrierPass& t) { t.sol->codeRedundancy = 0; }},
        {"new ambiguity", [](CarrierPass& t) { t.amb->rec[0].isNew = 1; }},
        {"restarting ambiguity", [](CarrierPass& t) { t.amb->rec[0].restart = 1; }},
        {"epoch at the reset time", [](CarrierPass& t) { t.amb->resetTime = kTime; }},
        {"no ambiguity slot", [](CarrierPass& t) { t.sol->ambSlot[0] = 255; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(1.0);
        c.spoil(*this);
        const ZdPassResult r = run();
        EXPECT_EQ(r.kindsRemoved, 0);
        EXPECT_EQ(meas(0).phasePost.w, 0.0f);
        EXPECT_EQ(meas(0).phasePost.rejected, 0);
        EXPECT_EQ(meas(0).phasePost.residual, 1.0);
        EXPECT_EQ(state->filterData[kFilter].residualSums[kZdSumCarrier], 0.0);
    }
    // Without ambiguity records (the filters other than PPP) the carrier is
    // left alone.
    build(1.0);
    meas(0).phasePost.w = 7.0f;
    const ZdPassResult r = run(false);
    EXPECT_EQ(r.kindsRemoved, 0);
    EXPECT_EQ(meas(0).phasePost.w, 7.0f);
}

// Resetting the ambiguity of a free satellite leaves N and b as if its
// carrier had never been added, with the ambiguity's row and column cleared
// and 10000 on its diagonal; the ambiguity record starts again.
TEST_F(CarrierPass, ResetEqualsReaccumulationWithoutTheCarrier) {
    build(0.5);
    const ZdPassResult r = run();
    ASSERT_EQ(r.kindsRemoved, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.worstSvid[1], 1);

    std::vector<Obs> all;
    for (int s = 0; s < kSats; ++s) {
        all.push_back(rangeObs(s, 0.0, 1.0 / kCodeVar, false));
        if (s != 0) all.push_back(rangeObs(s, 0.0, 1.0 / kPhaseVar, true));
        all.push_back(kel::test::denseRow<kStates>(kel::test::kDenseDoppler, s, 0.0, 1.0));
    }
    kel::test::DenseNormals<kStates> expected = kel::test::denseNormals(all);
    auto& N = expected.N;
    const auto& b = expected.b;
    N[kTropo + 1][kTropo + 1] = 10000.0;
    for (int i = 1; i <= kStates; ++i) {
        EXPECT_NEAR(work->rhs[i], b[i], 1e-6) << i;
        for (int j = i; j <= kStates; ++j)
            EXPECT_NEAR(work->normal[i][j], N[i][j], 1e-6 * (1.0 + std::fabs(N[i][j]))) << i << "," << j;
    }
    const PppAmbiguityRecord& rec = amb->rec[0];
    EXPECT_EQ(rec.hasValue, 0);
    EXPECT_EQ(rec.value, 0.0);
    EXPECT_EQ(rec.isNew, 1);
    EXPECT_EQ(rec.startTime, kTime);
    EXPECT_EQ(sol->ambSlot[0], 0);  // the slot (and so the row's state) stays
    EXPECT_EQ(amb->rec[1].value, 4.0);
    EXPECT_EQ(state->pppSat[0].revise, 0);
    // The carrier sum keeps only the others' (zero) residuals.
    EXPECT_NEAR(state->filterData[kFilter].residualSums[kZdSumCarrier], 0.0, 1e-12);
}

// The largest w among the carrier outliers is the one treated.
TEST_F(CarrierPass, WorstCarrierIsTreated) {
    build(0.3);
    meas(3).phaseRes.residual = -0.6;
    const ZdPassResult r = run();
    EXPECT_EQ(r.kindsRemoved, 1);
    EXPECT_EQ(r.worstSvid[1], 4);
    EXPECT_EQ(meas(3).removed[1], 1);
    EXPECT_EQ(meas(0).removed[1], 0);
}

// A held satellite's carrier outlier goes to the supervision: only its
// revise flag is set, N and b stay as they were.
TEST_F(CarrierPass, HeldSatelliteIsFlaggedForTheSupervision) {
    build(0.5);
    state->pppSat[0].supervision = kPppSatHeld;
    const double n11 = work->normal[kTropo + 1][kTropo + 1];
    const double b1 = work->rhs[kTropo + 1];
    const ZdPassResult r = run();
    EXPECT_EQ(r.kindsRemoved, 0);
    EXPECT_EQ(r.worstSvid[1], 1);
    EXPECT_EQ(state->pppSat[0].revise, 1);
    EXPECT_EQ(meas(0).removed[1], 0);
    EXPECT_EQ(work->normal[kTropo + 1][kTropo + 1], n11);
    EXPECT_EQ(work->rhs[kTropo + 1], b1);
    EXPECT_EQ(amb->rec[0].value, 3.0);
}

}  // namespace
