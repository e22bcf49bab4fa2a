// Measurement passes of the zero-difference driver: the removal of one
// measurement from the normal equations against a dense re-accumulation
// (N = H^T W H, b = H^T W y written out in the test), the removal rules of a
// pass on a small code-only set, the clock-state reset and the PRC set.
#include "engine/filters/zd/zd_measurement_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/common/data_admin.h"
#include "engine/filters/zd/zd_measurement_update.h"
#include "engine/runtime/trace.h"
#include "tests/filters/zd/zd_pass_test_support.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kStates = 9;  // 8 basic states and one constellation offset
// The offset and the troposphere share column 9. That works because no case below uses both at
// once, and it keeps the reference at nine states.
constexpr int kOffset = 9;
constexpr int kTropo = 9;

using Obs = kel::test::DenseObs<kStates>;
using kel::test::kPassLos;

// Builds the reference row of a code measurement for the dense accumulation. The offset enters
// with -1 and the troposphere with its mapping factor m. State numbers are 1-based, and kZdNoState
// leaves the column out, so the same helper serves all the cases.
Obs codeObs(int s, double y, double w, int offset, int tropo, double m) {
    Obs o = kel::test::denseRow<kStates>(kel::test::kDenseRange, s, y, w);
    if (offset != kZdNoState) o.h[offset] = -1.0;
    if (tropo != kZdNoState) o.h[tropo] = m;
    return o;
}

class ZdMeasurementPass : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        work = std::make_unique<PosFilterWorkArea>();
        PosFilter_initWorkMatrices(work.get());
    }
    kel::test::ScopedUserEnv env_;
    std::unique_ptr<PosFilterWorkArea> work;
};

// Removing a code measurement (with an offset or a troposphere column) and a
// Doppler measurement leaves N and b as if they had never been added.
TEST_F(ZdMeasurementPass, RemovalEqualsReaccumulationWithoutTheMeasurement) {
    struct Case {
        const char* name;
        // Column of each optional state, or kZdNoState. The Doppler case sets an offset on
        // purpose: the reference Doppler row has no offset column, so taking the Doppler out must
        // leave that column as the code rows built it.
        int offset;
        int tropo;
        double map;
        bool code;  // else Doppler
    };
    const Case cases[] = {
        {"code with an offset", kOffset, kZdNoState, 0.0, true},
        {"code with a troposphere", kZdNoState, kTropo, 1.7, true},
        {"code alone", kZdNoState, kZdNoState, 0.0, true},
        {"Doppler", kOffset, kZdNoState, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // N is a handle to the matrix in the work area, so it has to be cleared for each case;
        // otherwise the sums of the previous case would still be in it.
        NavMatrix N = work->normal;
        double* rhs = work->rhs;
        Math_zeroMatrix(N, kStates, kStates);
        Math_zeroVector(rhs, kStates);
        std::vector<Obs> all;
        FilterMeas meas[6]{};
        const int removed = 3;
        // All six satellites add a code and a Doppler measurement to the engine's matrix. The
        // reference list gets the same rows except the one that will be removed, so the two agree
        // only if the removal subtracts exactly what was added.
        for (int s = 0; s < 6; ++s) {
            const double y = 1.5 * s - 2.0, yd = 0.1 * s - 0.2;
            // The weights differ per satellite, so subtracting with another satellite's weight
            // would show. The engine takes variances, hence the 1.0 / w in the calls below. For
            // satellite 3 the variances are 3.5 for code and 0.016 for Doppler.
            const double w = 1.0 / (0.5 + s), wd = 1.0 / (0.01 + 0.002 * s);
            meas[s].codeRes.residual = y;
            meas[s].dopplerRes.residual = yd;
            meas[s].codeUsed = meas[s].dopplerUsed = 1;
            // The a-posteriori residuals are set by hand because no solve runs here. The removed
            // satellite gets 0.25 * 3 = 0.75 for code and 0.01 * 3 = 0.03 for Doppler, the values
            // the residual sums are checked with at the end.
            meas[s].codePost.residual = 0.25 * s;
            meas[s].dopplerPost.residual = 0.01 * s;
            meas[s].sigType = 0;
            const Obs co = codeObs(s, y, w, c.offset, c.tropo, c.map);
            // The troposphere column exists only in the PPP accumulation. Its carrier flag is
            // false, so the carrier variance of 1.0 has no effect and no ambiguity state is
            // needed.
            if (c.tropo != kZdNoState)
                MeasUp_addPPPObservation(kPassLos[s], c.map, 1.0 / w, 1.0, 1.0 / wd, true, false, true,
                                         kZdNoState, c.tropo, kZdNoState, meas[s], N, rhs, work->design,
                                         s + 1);
            else
                MeasUp_addCodeDopplerObservation(kPassLos[s], 1.0 / w, 1.0 / wd, true, true, c.offset,
                                                 kZdNoState, meas[s], N, rhs, work->design, s + 1);
            // Skips the code row of the removed satellite in a code case, and below its Doppler
            // row in a Doppler case. The other kind of the same satellite stays in the reference.
            if (!(c.code && s == removed)) all.push_back(co);
            if (!(!c.code && s == removed))
                all.push_back(kel::test::denseRow<kStates>(kel::test::kDenseDoppler, s, yd, wd));
        }
        const kel::test::DenseNormals<kStates> expected = kel::test::denseNormals(all);

        FilterUsageCounters counters{};
        // Start values for the bookkeeping that the removal must update along with N and b: counts
        // of 6, redundancies of 2 and residual sums of 10 for code, 1 for Doppler and 20 in total.
        counters.nrCode = counters.nrDoppler = 6;
        std::int32_t red[2] = {2, 2};
        double sums[4] = {10.0, 0.0, 1.0, 20.0};
        std::uint8_t svid = 0;
        meas[removed].svid = 17;
        const double w = c.code ? 1.0 / (0.5 + removed) : 1.0 / (0.01 + 0.002 * removed);
        const ZdOutlierTarget t{c.code, !c.code, c.offset, kZdNoState, c.tropo, c.map};
        // Design rows are 1-based while meas is 0-based, so satellite 3 has row 4. The row must be
        // the one the accumulation wrote for this satellite, and the variance the one it was added
        // with.
        removeOutlier(t, N, rhs, work->design[removed + 1], nullptr, 1, nullptr, &meas[removed], 1.0 / w,
                      sums, &counters, red, &svid, nullptr);
        // Only the upper triangle is compared. The tolerance allows for the rounding left by
        // adding a term and subtracting it again.
        for (int i = 1; i <= kStates; ++i) {
            EXPECT_NEAR(rhs[i], expected.b[i], 1e-9) << i;
            for (int j = i; j <= kStates; ++j) EXPECT_NEAR(N[i][j], expected.N[i][j], 1e-9) << i << "," << j;
        }
        EXPECT_EQ(svid, 17);
        const double r = c.code ? 0.75 : 0.03;
        EXPECT_EQ(red[c.code ? 0 : 1], 1);
        EXPECT_EQ(red[c.code ? 1 : 0], 2);
        EXPECT_EQ(c.code ? counters.nrCode : counters.nrDoppler, 5);
        EXPECT_EQ(c.code ? meas[removed].codeUsed : meas[removed].dopplerUsed, 0);
        // The sum of the kind loses r * r and the total loses r * r * w. For code that is 10 -
        // 0.5625 = 9.4375 and 20 - 0.5625 / 3.5 = 19.8393; for Doppler 0.9991 and 20 - 0.0009 /
        // 0.016 = 19.94375.
        EXPECT_NEAR(sums[c.code ? kZdSumCode : kZdSumDoppler], (c.code ? 10.0 : 1.0) - r * r, 1e-12);
        EXPECT_NEAR(sums[kZdSumTotal], 20.0 - r * r * w, 1e-12);
    }
}

// A code-only set of n satellites in MAIN SA with one gross error: the pass
// removes it unless a rule forbids the removal.
class CodePass : public ZdMeasurementPass {
protected:
    // Prepares everything a pass expects to find: linked measurements, usage counts, normal
    // equations, redundancy and a first solution. It replaces state, solution and config, so
    // changes to config must come after it. It has to return void because ASSERT_TRUE is used
    // inside.
    void build(int n, double outlier) {
        state = std::make_unique<PosFilterState>();
        sol = std::make_unique<PosFilterSolution>();
        config = kel::test::passConfig();
        FilterData& fd = state->filterData[kGenKfMainSa];
        fd.rxIdx = 0;
        fd.solType = 3;
        fd.measHead = &fd.meas[0];
        PosFilterMeasEpoch& ep = state->measEpoch[0];
        NavMatrix N = work->normal;
        Math_zeroMatrix(N, 8, 8);
        Math_zeroVector(work->rhs, 8);
        for (int s = 0; s < n; ++s) {
            FilterMeas& m = kel::test::passNode(fd, s, n);
            m.codeUsed = 1;
            // A tenth of a metre of spread, the outlier on the first.
            m.codeRes.residual = 0.1 * ((s % 3) - 1) + (s == 0 ? outlier : 0.0);
            // Same variance as in the accumulation below, a sigma of 0.1 m. The regular residuals
            // of -0.1, 0 and 0.1 m are therefore within one sigma, while an outlier of 100 gives
            // 99.9 m.
            m.codePost.var = 0.01f;
            ep.sat[s].svid = m.svid;
            DA_increaseCounterSignalUsage(&m, &ep.sat[s].usage[kGenKfMainSa], &fd.usage);
            MeasUp_addCodeDopplerObservation(kPassLos[s], 0.01, 1.0, true, false, kZdNoState, kZdNoState, m,
                                             N, work->rhs, work->design, s + 1);
        }
        ep.nrSats = static_cast<std::uint8_t>(n);
        fd.nrMeas = static_cast<std::uint16_t>(n);
        DA_countSignalUsage(&ep, kGenKfMainSa, &fd);
        sol->solType = 3;
        sol->nrStates = 8;
        // Four unknowns are determined by code, three of position and the receiver clock. Eight
        // satellites leave a redundancy of 4, and five leave 1.
        sol->codeRedundancy = n - 4;
        sol->dopplerRedundancy = 0;
        sol->tropoIndex = kZdNoState;
        kel::test::clearExtraStates(sol.get());
        NavMatrix_copySquare(8, N, work->saved);
        // Without Doppler the velocity and drift states 5 to 8 have no information, and the solve
        // would fail on a singular matrix. The small diagonal terms go into the copy, so the
        // normal matrix that the pass takes measurements out of stays as accumulated.
        MeasUp_regulariseVelocityDrift(work->saved);
        // Zero means that no prediction is combined with the measurements, so work->predicted does
        // not need any content here.
        std::uint8_t kfInit = 0;
        ASSERT_TRUE(MeasUp_estimateStateCorrection(&kfInit, work->saved, work->predicted, work->scratch,
                                                   work->rhs, 8, work->covariance, work->correction));
    }
    ZdPassResult run(std::uint8_t boot, std::int32_t restarts) {
        const ZdPassArgs a =
            kel::test::passArgs(&config, boot, restarts, kGenKfMainSa, state.get(), sol.get(), work.get());
        return zdKF_measurementUpdatePass(a);
    }
    std::unique_ptr<PosFilterState> state;
    std::unique_ptr<PosFilterSolution> sol;
    PosFilterConfig config{};
};

TEST_F(CodePass, RemovalRules) {
    struct Case {
        const char* name;
        int n;
        std::uint8_t integrity;
        std::uint8_t boot;
        std::int32_t restarts;
        std::int32_t kinds;
        std::int32_t status;
    };
    // The same gross error is met by different rules. With monitoring off, in the first restart
    // pass of a Boot epoch, or with a redundancy of 1, the measurement must stay; the last case
    // also reports a status. The second restart pass of a Boot epoch may remove it again.
    const Case cases[] = {
        {"removed", 8, 1, 0, 0, 1, 0},
        {"integrity monitoring off", 8, 0, 0, 0, 0, 0},
        {"Boot epoch, first restart pass", 8, 1, 1, 0, 0, 0},
        {"Boot epoch, second restart pass", 8, 1, 1, 1, 1, 0},
        {"code redundancy 1", 5, 1, 0, 0, 0, kZdStatusNoRedundancy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.n, 100.0);
        config.integrityMonitoring = c.integrity;
        const ZdPassResult r = run(c.boot, c.restarts);
        EXPECT_EQ(r.kindsRemoved, c.kinds);
        EXPECT_EQ(r.status, c.status);
        FilterData& fd = state->filterData[kGenKfMainSa];
        EXPECT_EQ(fd.meas[0].codeUsed, c.kinds == 1 ? 0 : 1);
        // The worst measurement is reported even when a rule keeps it in the set. The set has no
        // Doppler, so the third entry stays at 255.
        EXPECT_EQ(r.worstSvid[0], 1);  // the worst code measurement is the outlier's
        EXPECT_EQ(r.worstSvid[2], 255);
        EXPECT_FALSE(r.onlyDoppler);
        if (c.kinds == 1) {
            // Unlinked and uncounted; the redundancy of the reduced set.
            EXPECT_NE(fd.measHead, &fd.meas[0]);
            EXPECT_EQ(fd.usage.nrCode, c.n - 1);
            EXPECT_EQ(sol->codeRedundancy, c.n - 5);
        }
    }
}

TEST_F(CodePass, CleanSetRemovesNothing) {
    build(8, 0.0);
    const ZdPassResult r = run(0, 0);
    EXPECT_EQ(r.kindsRemoved, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(state->filterData[kGenKfMainSa].usage.nrCode, 8);
    // A positive sum shows that the pass did evaluate the residuals and did not merely return
    // early with nothing removed.
    EXPECT_GT(state->filterData[kGenKfMainSa].residualSums[kZdSumCode], 0.0);
}

TEST_F(ZdMeasurementPass, ClockResetFreesTheClockStates) {
    NavMatrix N = work->normal;
    // Nearly every element gets its own value and none is zero, so a cleared or misplaced element
    // is visible. N[1][2], for example, is 2.2 and N[2][1] is 3.1.
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) N[i][j] = 1.0 + i + 0.1 * j;
    auto s = std::make_unique<PosFilterSolution>();
    s->nrStates = 10;
    s->solType = 3;
    // Marks all offsets and base clocks as absent, then gives one offset the state 10. The reset
    // should therefore touch two states, the receiver clock at 4 and this offset.
    for (PosFilterOffsetIndex& o : s->stateIndex[0].offsets) o = {0xFF, 0xFFFF};
    for (PosFilterBaseClockIndex& b : s->stateIndex[0].baseClocks) b = {0xFF, -1};
    s->stateIndex[0].offsets[4] = {1, 10};
    PosFilterConfig config{};
    zdKF_resetClockStates(N, s.get(), &config);
    EXPECT_EQ(N[4][4], 1.0 + 4 + 0.4);  // no request: unchanged
    config.clockResetRequest = 1;
    zdKF_resetClockStates(N, s.get(), &config);
    // The request is cleared by the reset, so it acts once and the next call leaves the matrix
    // alone.
    EXPECT_EQ(config.clockResetRequest, 0);
    for (const int state : {4, 10}) {
        EXPECT_EQ(N[state][state], 1000.0);
        for (int i = 1; i <= 10; ++i) {
            if (i == state) continue;
            // Looks at the upper triangle: for state 4 that is column 4 above the diagonal and row
            // 4 to the right of it. Zeros there remove the correlation with the other states.
            EXPECT_EQ(i < state ? N[i][state] : N[state][i], 0.0) << state << " " << i;
        }
    }
    EXPECT_EQ(N[1][2], 1.0 + 1 + 0.2);  // others untouched
    EXPECT_EQ(N[5][9], 1.0 + 5 + 0.9);
}

// A state with an enabled base and one code measurement of the base filter
// (satellite slot 160, first signal, ephemeris issue 42) with the given
// identity, correction kind and code.
struct PrcScene {
    static constexpr int kSlot = 160;
    std::unique_ptr<PosFilterState> state = std::make_unique<PosFilterState>();
    std::unique_ptr<BaseStation> base = std::make_unique<BaseStation>();

    PrcScene(std::uint8_t constellation, std::uint8_t svid, std::int32_t corrKind, double code) {
        // The state holds a plain pointer while the scene owns the base, so both must live as long
        // as the scene is used.
        state->activeBase() = base.get();
        base->prcSet.outputEnabled = 1;
        FilterData& fd = state->filterData[kGenKfBaseZd];
        fd.rxIdx = 1;
        fd.measHead = &fd.meas[0];
        FilterMeas& m = fd.meas[0];
        m.codeUsed = 1;
        m.constellation = constellation;
        m.svid = svid;
        m.satFilterSlot = kSlot;
        m.satBlock = 0;
        m.ephSlot = 0;
        // The accessors below must agree with the indices stored in the measurement: rxIdx 1
        // selects measEpoch[1], satBlock 0 its first satellite, and ephSlot 0 the ephemeris set
        // whose issue is written here.
        signal().corrKind = corrKind;
        signal().code.value = code;
        satBlock().ephSet[0].iode = 42;
    }
    SignalData& signal() { return state->satFilterData[kSlot].sig[0]; }
    PosFilterSatMeasEpoch& satBlock() { return state->measEpoch[1].sat[0]; }
};

// PRC of one GPS measurement: range + clock - satellite clock - orbit clock +
// offset - code, reduced into +-half a millisecond for a 1-ms signal.
TEST_F(ZdMeasurementPass, PrcSet) {
    struct Case {
        const char* name;
        std::int32_t kind;
        double code;
        double expected;
    };
    const double range = 21000000.0;
    // With 100 for the clock, 7 and 2 for the satellite terms and 3 for the offset, the plain case
    // gives 94 - 50 = 44. At 200094 the value exceeds half a millisecond, 149896.229 m, and one
    // millisecond is taken off, giving -99698.458; 100094 stays. Kind 3 leaves out the range and
    // both satellite terms: 100 + 3 - 40 = 63.
    const Case cases[] = {
        {"plain", 0, range + 50.0, 100.0 - 7.0 - 2.0 + 3.0 - 50.0},
        {"1 ms, above half", 1, range - 200000.0, 200000.0 + 100.0 - 7.0 - 2.0 + 3.0 - 299792.458},
        {"1 ms, below half", 1, range - 100000.0, 100000.0 + 100.0 - 7.0 - 2.0 + 3.0},
        {"correction kind", 3, 40.0, 100.0 + 3.0 - 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrcScene scene(0, 5, c.kind, c.code);
        PosFilterState* state = scene.state.get();
        scene.signal().sigType = 0;
        scene.signal().phaseCopy = 123.5;
        SatFilterGeometry& g = state->satFilterData[PrcScene::kSlot].filterGeometry[kGenKfBaseZd];
        g.range = range;
        g.clockTerm = 2.0;
        scene.satBlock().clockCorr[0].bias = 7.0;
        state->measEpoch[1].timing.time = 1.2e9;
        const double offsets[7] = {3.0, 0, 0, 0, 0, 0, 0};
        zdKF_computePRCset(kGenKfBaseZd, state, offsets, 100.0);
        const BasePrcSet& set = scene.base->prcSet;
        EXPECT_EQ(set.valid, 1);
        EXPECT_EQ(set.time, 1.2e9);
        // SVID 5 belongs at index 4, as the GPS table starts at SVID 1.
        const BasePrcEntry& e = set.gps[4];
        EXPECT_NEAR(e.prc, c.expected, 0.01);
        EXPECT_EQ(e.svid, 5);
        EXPECT_EQ(e.issueOfData, 42);
        EXPECT_EQ(e.sigType, 0);
        EXPECT_EQ(e.value, 123.5);
    }
}

// Each constellation's measurement lands in its own table at SVID minus the
// table's first SVID (GPS 1, Galileo 71, GLONASS 38, BeiDou 161), with that
// constellation's clock offset; other constellations (QZSS) in none.
TEST_F(ZdMeasurementPass, PrcSetFillsTheTableOfTheConstellation) {
    struct Case {
        const char* name;
        std::uint8_t constellation;  // constellation code of the measurement
        std::uint8_t svid;
        int table;  // 0 GPS, 1 Galileo, 2 GLONASS, 3 BeiDou, -1 none
        int index;
    };
    const Case cases[] = {
        {"GPS G05", 0, 5, 0, 4},      {"Galileo E05", 1, 75, 1, 4}, {"GLONASS R03", 3, 40, 2, 2},
        {"BeiDou C05", 4, 165, 3, 4}, {"QZSS J03", 5, 203, -1, 0},
    };
    // The offsets of the tabulated constellations differ, so using the wrong one changes the PRC:
    // GPS gives 63, Galileo 71, GLONASS 93 and BeiDou 104.
    const double offsets[7] = {3.0, 11.0, 0.0, 33.0, 44.0, 55.0, 0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrcScene scene(c.constellation, c.svid, 3, 40.0);
        zdKF_computePRCset(kGenKfBaseZd, scene.state.get(), offsets, 100.0);
        const BasePrcSet& set = scene.base->prcSet;
        const BasePrcEntry* tables[4] = {set.gps, set.galileo, set.glonass, set.beidou};
        const int sizes[4] = {kBasePrcGps, kBasePrcGalileo, kBasePrcGlonass, kBasePrcBeiDou};
        // Walks through all four tables, so an entry written to a wrong place is found as well as
        // a missing one. For QZSS the table is -1, nothing matches, and all entries must still
        // have SVID 0.
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < sizes[k]; ++i) {
                const BasePrcEntry& e = tables[k][i];
                if (k == c.table && i == c.index) {
                    EXPECT_EQ(e.svid, c.svid);
                    EXPECT_NEAR(e.prc, 100.0 + offsets[c.constellation] - 40.0, 0.01);
                    EXPECT_EQ(e.issueOfData, 42);
                } else {
                    EXPECT_EQ(e.svid, 0) << "table " << k << " entry " << i;
                }
            }
        }
    }
}

TEST_F(ZdMeasurementPass, PrcSetNeedsAnEnabledBase) {
    auto state = std::make_unique<PosFilterState>();
    const double offsets[7] = {};
    zdKF_computePRCset(kGenKfBaseZd, state.get(), offsets, 0.0);  // no base: assertion, nothing
    auto base = std::make_unique<BaseStation>();
    state->activeBase() = base.get();
    // Now a base exists, but the test has not enabled its output, so the set must not become
    // valid.
    zdKF_computePRCset(kGenKfBaseZd, state.get(), offsets, 0.0);
    EXPECT_EQ(base->prcSet.valid, 0);
}

}  // namespace
