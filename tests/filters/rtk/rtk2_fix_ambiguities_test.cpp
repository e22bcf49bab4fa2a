// Integer fixing of the RTK2 ambiguities on a converged float filter written
// by the test (rtk_fix_fixtures.h): the fixed values against the simulated
// integers, the other states against the dense double-precision conditional
// mean given the constraints applied, the refusal that leaves the filter
// untouched, the triple completion table, the ionosphere check, the band fix
// states and the fixed-solution rules.
#include "engine/filters/rtk/rtk2_fix_ambiguities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/filters/common/estimate.h"
#include "engine/filters/common/rtk_state.h"
#include "engine/filters/rtk/rtk_state_access.h"
#include "engine/runtime/kel_matrix.h"
#include "tests/filters/rtk/rtk_fix_fixtures.h"
#include "tests/support/dense_matrix.h"
#include "tests/support/kel_objects.h"

using namespace Kel::Nav;
using namespace kel::test;

namespace {

constexpr float kNormLimit = 10.0f;
constexpr float kAdopScale = 4.4f;
constexpr float kInf = std::numeric_limits<float>::infinity();

// A constraint row of the dense reference: coefficients over filter states
// and its target.
struct Constraint {
    std::vector<std::pair<int, double>> row;
    double target;
};

// x - P C^T (C P C^T)^-1 (C x - y) and P - P C^T (C P C^T)^-1 C P.
void conditionOn(const Dense& p, const std::vector<double>& x, const std::vector<Constraint>& cs,
                 std::vector<double>* xc, Dense* pc) {
    const int n = static_cast<int>(x.size());
    const int m = static_cast<int>(cs.size());
    Dense pct = denseZeros(n, m);  // P C^T
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
            for (const auto& [k, c] : cs[static_cast<std::size_t>(j)].row) pct[i][j] += p[i][k] * c;
    Dense cpc = denseZeros(m, m);
    std::vector<double> r(static_cast<std::size_t>(m), 0.0);
    for (int j = 0; j < m; ++j) {
        for (const auto& [k, c] : cs[static_cast<std::size_t>(j)].row) {
            for (int l = 0; l < m; ++l) cpc[j][l] += c * pct[k][l];
            r[static_cast<std::size_t>(j)] += c * x[static_cast<std::size_t>(k)];
        }
        r[static_cast<std::size_t>(j)] -= cs[static_cast<std::size_t>(j)].target;
    }
    const Dense inv = denseInverse(cpc);
    const Dense gain = denseMultiply(pct, inv);  // n x m
    *xc = x;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            (*xc)[static_cast<std::size_t>(i)] -= gain[i][j] * r[static_cast<std::size_t>(j)];
    *pc = denseAdd(p, denseMultiply(gain, denseTranspose(pct)), -1.0);
}

// The ambiguity block of the filter's D as the consistency check reads it.
Estimate ambiguityView(const RtkState& s) {
    Estimate e = s.estimate;
    e.DQ.data = s.dqBuf + s.startAmb2;
    e.DQ.length = s.nrAmb2;
    return e;
}

class Rtk2FixModeTest : public RtkFixFixture, public ::testing::WithParamInterface<std::int32_t> {};

std::string modeName(const ::testing::TestParamInfo<std::int32_t>& info) {
    return info.param == kRtkModeLight ? "Light" : "G2";
}

}  // namespace

// ---------------------------------------------------------------------------
// Resolution with known integers

TEST_P(Rtk2FixModeTest, FixesTheSimulatedIntegersAndConditionsTheOtherStates) {
    const std::int32_t mode = GetParam();
    RtkState& s = floatFilter(mode, FixSpec{});
    RtkState& backup = state(mode);
    rtkStateCopy(backup, s);
    const Dense p = filterCovariance(s);
    const std::vector<double> x = filterValues(s);

    bool validation = false;
    ASSERT_TRUE(fixAmbiguities(s, *pf_, filterOf(mode), backup, kNormLimit, kAdopScale, &validation));
    EXPECT_TRUE(validation);

    std::vector<Constraint> cs;
    std::vector<bool> fixedState(static_cast<std::size_t>(s.nrStates), false);
    for (std::size_t i = 1; i < sats_.size(); ++i) {
        SCOPED_TRACE("PRN " + std::to_string(sats_[i].svid));
        for (const auto& [entry, integer] :
             {std::pair{n1(s, i), sats_[i].n1}, std::pair{n2(s, i), sats_[i].n2}}) {
            const int state = s.startAmb2 + entry;
            EXPECT_EQ(s.ambFixedFlag[entry], 1);
            EXPECT_EQ(s.valueBuf[state], static_cast<float>(integer));
            EXPECT_EQ(s.dqBuf[state], 0.0f);
            EXPECT_EQ(s.skipAll[state + 1], kSkipReduced);
            EXPECT_EQ(s.skipAmb2[entry + 1], kSkipReduced);
            cs.push_back({{{state, 1.0}}, static_cast<double>(integer)});
            fixedState[static_cast<std::size_t>(state)] = true;
        }
        EXPECT_EQ(s.ambFixedFlag[wl(s, i)], 1);
    }
    EXPECT_EQ(s.ambFixedFlag[n1(s, 0)], 0);
    EXPECT_EQ(s.ambFixedFlag[n2(s, 0)], 0);
    EXPECT_EQ(s.ambFixedFlag[wl(s, 0)], 0);
    for (int b = 0; b < kRtkCarrierBands; ++b)
        EXPECT_EQ(s.refSat[b].hasFixedAmb, b < 2 ? 1 : 0) << "band " << b;

    std::vector<double> xc;
    Dense pc;
    conditionOn(p, x, cs, &xc, &pc);
    const Dense after = filterCovariance(s);
    for (int i : used_) {
        if (fixedState[static_cast<std::size_t>(i)]) continue;
        const double sigma = std::sqrt(p[i][i]);
        EXPECT_NEAR(s.valueBuf[i], xc[static_cast<std::size_t>(i)], 1e-4 * sigma) << "state " << i;
        for (int j : used_) {
            if (fixedState[static_cast<std::size_t>(j)]) continue;
            EXPECT_NEAR(after[i][j], pc[i][j], 1e-4 * sigma * std::sqrt(p[j][j])) << "P " << i << "," << j;
        }
    }
    EXPECT_TRUE(estimateIsConsistent(&s.estimate));
    const Estimate view = ambiguityView(s);
    EXPECT_TRUE(ambiguitiesAreConsistentWithFixes(s, &view));
}

INSTANTIATE_TEST_SUITE_P(Modes, Rtk2FixModeTest, ::testing::Values(kRtkModeLight, kRtkModeG2), modeName);

class Rtk2FixTest : public RtkFixFixture {
protected:
    // The constraints a fixed filter carries by its flags: each fixed
    // ambiguity at its simulated integer, and the wide-lane N2 - N1 of a
    // satellite whose wide-lane is fixed while N1 or N2 is not.
    std::vector<Constraint> constraintsOfFlags(const RtkState& s) const {
        std::vector<Constraint> cs;
        for (std::size_t i = 1; i < sats_.size(); ++i) {
            const int a = n1(s, i);
            const int b = n2(s, i);
            const bool f1 = s.ambFixedFlag[a] != 0;
            const bool f2 = s.ambFixedFlag[b] != 0;
            if (f1) cs.push_back({{{s.startAmb2 + a, 1.0}}, static_cast<double>(sats_[i].n1)});
            if (f2) cs.push_back({{{s.startAmb2 + b, 1.0}}, static_cast<double>(sats_[i].n2)});
            if (s.ambFixedFlag[wl(s, i)] != 0 && !(f1 && f2))
                cs.push_back({{{s.startAmb2 + a, -1.0}, {s.startAmb2 + b, 1.0}},
                              static_cast<double>(sats_[i].n2 - sats_[i].n1)});
        }
        return cs;
    }
    // Every state but the constrained ones against the dense conditional
    // mean of (p, x) given the flags' constraints.
    void expectConditionalMean(const RtkState& s, const Dense& p, const std::vector<double>& x) {
        const std::vector<Constraint> cs = constraintsOfFlags(s);
        std::vector<bool> fixedState(static_cast<std::size_t>(s.nrStates), false);
        for (const Constraint& c : cs)
            if (c.row.size() == 1) fixedState[static_cast<std::size_t>(c.row[0].first)] = true;
        std::vector<double> xc = x;
        Dense pc = p;
        if (!cs.empty()) conditionOn(p, x, cs, &xc, &pc);
        for (int i : used_) {
            if (fixedState[static_cast<std::size_t>(i)]) continue;
            EXPECT_NEAR(s.valueBuf[i], xc[static_cast<std::size_t>(i)], 1e-4 * std::sqrt(p[i][i]))
                << "state " << i;
        }
    }
    bool fix(RtkState& s, const RtkState& backup, bool* validation) {
        return fixAmbiguities(s, *pf_, filterOf(s.rtk2Mode), backup, kNormLimit, kAdopScale, validation);
    }
};

// A refused validation leaves estimate, flags and skip arrays bit for bit;
// only the band fix states advance.
TEST_F(Rtk2FixTest, RefusedValidationChangesNothingButTheBandStates) {
    FixSpec weak;
    weak.epochs = 1;  // one epoch with 5 m code: the float ambiguities are far too loose
    weak.codeSigma = 5.0;
    weak.errorScale = 1.0;
    RtkState& s = floatFilter(kRtkModeLight, weak);
    s.bandFixState[0] = 3;
    s.bandFixState[2] = 4;
    RtkState& backup = state(kRtkModeLight);
    rtkStateCopy(backup, s);
    const int n = s.nrStates;
    const std::vector<float> values(s.valueBuf, s.valueBuf + n);
    const std::vector<float> d(s.dqBuf, s.dqBuf + n);
    const std::vector<float> u(s.uqBuf, s.uqBuf + n * n);
    const std::vector<int> skipAll(s.skipAll, s.skipAll + n + 2);
    const std::vector<int> skipAmb2(s.skipAmb2, s.skipAmb2 + s.nrAmb2 + 2);
    const std::vector<std::uint8_t> flags(s.ambFixedFlag, s.ambFixedFlag + s.nrAmb2 + s.nrPairStates);

    bool validation = true;
    EXPECT_FALSE(fix(s, backup, &validation));
    EXPECT_EQ(std::memcmp(values.data(), s.valueBuf, values.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(d.data(), s.dqBuf, d.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(u.data(), s.uqBuf, u.size() * sizeof(float)), 0);
    EXPECT_EQ(std::vector<int>(s.skipAll, s.skipAll + n + 2), skipAll);
    EXPECT_EQ(std::vector<int>(s.skipAmb2, s.skipAmb2 + s.nrAmb2 + 2), skipAmb2);
    EXPECT_EQ(std::vector<std::uint8_t>(s.ambFixedFlag, s.ambFixedFlag + flags.size()), flags);
    for (const RtkRefSat& r : s.refSat) EXPECT_EQ(r.hasFixedAmb, 0);
    EXPECT_EQ(s.bandFixState[0], 4);
    EXPECT_EQ(s.bandFixState[2], 0);
}

// Band fix states over calls without a used ambiguity: 3 -> 4 -> 0, 4 -> 0.
TEST_F(Rtk2FixTest, BandStatesAdvanceOnEveryCallWithoutUsedAmbiguities) {
    RtkState& s = registered(kRtkModeG2, simulatedFixGeometry(5, 1, 60.0));
    RtkState& backup = state(kRtkModeG2);
    const std::int32_t start[kRtkCarrierBands] = {3, 4, 0, 3, 4, 1, 2, 0};
    const std::int32_t first[kRtkCarrierBands] = {4, 0, 0, 4, 0, 1, 2, 0};
    const std::int32_t second[kRtkCarrierBands] = {0, 0, 0, 0, 0, 1, 2, 0};
    std::memcpy(s.bandFixState, start, sizeof start);
    rtkStateCopy(backup, s);
    bool validation = false;
    EXPECT_FALSE(fix(s, backup, &validation));
    EXPECT_TRUE(validation);
    EXPECT_EQ(std::vector<std::int32_t>(s.bandFixState, s.bandFixState + kRtkCarrierBands),
              std::vector<std::int32_t>(first, first + kRtkCarrierBands));
    EXPECT_FALSE(fix(s, backup, &validation));
    EXPECT_EQ(std::vector<std::int32_t>(s.bandFixState, s.bandFixState + kRtkCarrierBands),
              std::vector<std::int32_t>(second, second + kRtkCarrierBands));
}

// Wide-lanes first (ionosphere HIGH fixes wide-lanes only), then a normal
// attempt: each satellite is searched on N2 with N1 = N2 - WL, and both
// reach the simulated integers.
TEST_F(Rtk2FixTest, WideLaneFixedSatellitesAreSearchedOnN2) {
    RtkState& s = floatFilter(kRtkModeG2, FixSpec{});
    RtkState& backup = state(kRtkModeG2);
    const Dense p = filterCovariance(s);
    const std::vector<double> x = filterValues(s);
    s.ionoMode = 2;
    rtkStateCopy(backup, s);
    bool validation = false;
    ASSERT_TRUE(fix(s, backup, &validation));
    for (std::size_t i = 1; i < sats_.size(); ++i) {
        EXPECT_EQ(s.ambFixedFlag[wl(s, i)], 1) << i;
        EXPECT_EQ(s.ambFixedFlag[n1(s, i)], 0) << i;
        EXPECT_EQ(s.ambFixedFlag[n2(s, i)], 0) << i;
        // With the wide-lane fixed N1 is determined by N2.
        EXPECT_EQ(s.dqBuf[s.startAmb2 + n1(s, i)], 0.0f) << i;
    }
    expectConditionalMean(s, p, x);
    const Estimate view = ambiguityView(s);
    EXPECT_TRUE(ambiguitiesAreConsistentWithFixes(s, &view));

    s.ionoMode = 0;
    for (std::int32_t& b : s.bandFixState) b = 0;
    rtkStateCopy(backup, s);
    ASSERT_TRUE(fix(s, backup, &validation));
    for (std::size_t i = 1; i < sats_.size(); ++i) {
        EXPECT_EQ(s.ambFixedFlag[n1(s, i)], 1) << i;
        EXPECT_EQ(s.ambFixedFlag[n2(s, i)], 1) << i;
        // N1 follows from the N2 constraint through the factor: single-precision rounding.
        EXPECT_NEAR(s.valueBuf[s.startAmb2 + n1(s, i)], sats_[i].n1, 1e-5) << i;
        EXPECT_EQ(s.valueBuf[s.startAmb2 + n2(s, i)], static_cast<float>(sats_[i].n2)) << i;
    }
    expectConditionalMean(s, p, x);
    EXPECT_TRUE(estimateIsConsistent(&s.estimate));
}

// LIGHT mode with a loose ionosphere: fixes whose update moves a satellite's
// ionosphere state by more than 0.05 are withdrawn and the update repeated
// from the backup; the result is the conditional mean given the fixes kept.
TEST_F(Rtk2FixTest, IonosphereMovingFixesAreWithdrawn) {
    FixSpec loose;
    loose.ionoSigma = 0.5;
    loose.errorScale = 1.0;
    RtkState& s = floatFilter(kRtkModeLight, loose);
    RtkState& backup = state(kRtkModeLight);
    rtkStateCopy(backup, s);
    const Dense p = filterCovariance(s);
    const std::vector<double> x = filterValues(s);
    bool validation = false;
    fix(s, backup, &validation);
    int kept = 0;
    int withdrawn = 0;
    for (std::size_t i = 1; i < sats_.size(); ++i) {
        const bool fixed = s.ambFixedFlag[n1(s, i)] != 0 || s.ambFixedFlag[n2(s, i)] != 0;
        const int iono = ionoState(s, i);
        const float change = std::fabs(s.valueBuf[iono] - backup.valueBuf[iono]);
        if (fixed) {
            ++kept;
            EXPECT_LE(change, 0.05f) << i;
        } else {
            ++withdrawn;
        }
    }
    // The seed gives both outcomes.
    EXPECT_GT(kept, 0);
    EXPECT_GT(withdrawn, 0);
    expectConditionalMean(s, p, x);
}

namespace {

// A fix set of nE entries as the validation leaves it: entries with a value
// used with D 0, the others reduced with D +infinity; its design holds +1 at
// an ambiguity's state and -1/+1 at N1/N2 of a pair.
struct FixSetUnderTest {
    FixSetUnderTest(const RtkState& s, const std::vector<std::pair<int, float>>& entries)
        : est(s.nrAmb2 + s.nrPairStates, true), design(s.nrStates, s.nrAmb2 + s.nrPairStates) {
        const int nE = s.nrAmb2 + s.nrPairStates;
        for (int e = 0; e < nE; ++e) est.use[e] = Use::Reduced;
        for (const auto& [e, v] : entries) est.use[e] = Use::Used;
        est.attach();
        for (int e = 0; e < nE; ++e) {
            est.D[e] = est.use[e] == Use::Used ? 0.0f : kInf;
            est.x[e] = 0.0f;
            for (int j = 0; j < nE; ++j) est.U.at(e, j) = 0.0f;
        }
        for (const auto& [e, v] : entries) est.x[e] = v;
        matrixAttachSkipVectors(&design.m, s.skipAll, est.skip.data());
        buildFixDesignMatrix(s, &est.D.v, &design.m);
    }
    TestEstimate est;
    TestMatrix design;
};

}  // namespace

// The ten cases of a satellite's triple: previous flags F, newly fixable
// entries (D 0) with their values, and the outcome. WL = N2 - N1.
TEST_F(Rtk2FixTest, CompleteFixTriplesTable) {
    enum : unsigned { N1 = 1, N2 = 2, WL = 4 };
    constexpr float kN1 = 3.0f, kN2 = -2.0f, kWl = -5.0f;
    struct Row {
        const char* name;
        unsigned previous;   // fixed flags before
        unsigned fixable;    // D 0 in the fix set
        unsigned flags;      // fixed flags after
        unsigned observed;   // D 0 after (pseudo-observations)
        unsigned withdrawn;  // D +infinity and deficient after
        bool wideLaneDropped;
    };
    const Row rows[] = {
        {"N1 fixed, new WL: N2 = N1 + WL, WL dropped", N1, WL, N1 | N2 | WL, N2, 0, true},
        {"N1 fixed, new N2: WL implied", N1, N2, N1 | N2 | WL, N2, 0, false},
        {"N2 fixed, new WL: N1 = N2 - WL, WL dropped", N2, WL, N1 | N2 | WL, N1, 0, true},
        {"N2 fixed, new N1", N2, N1, N1 | N2 | WL, N1, 0, false},
        {"WL fixed, new N1 and N2", WL, N1 | N2, N1 | N2 | WL, N1 | N2, 0, false},
        {"WL fixed, new N1 alone: withdrawn", WL, N1, WL, 0, N1, false},
        {"WL fixed, new N2 alone: withdrawn", WL, N2, WL, 0, N2, false},
        {"none, new N1 and WL: N2 = N1 + WL, WL dropped", 0, N1 | WL, N1 | N2 | WL, N1 | N2, 0, true},
        {"none, new N1, N2 and WL: WL dropped", 0, N1 | N2 | WL, N1 | N2 | WL, N1 | N2, 0, true},
        {"none, new N1 and N2", 0, N1 | N2, N1 | N2 | WL, N1 | N2, 0, false},
        {"none, new N1", 0, N1, N1, N1, 0, false},
        {"none, new N2 and WL: N1 = N2 - WL, WL dropped", 0, N2 | WL, N1 | N2 | WL, N1 | N2, 0, true},
        {"none, new N2", 0, N2, N2, N2, 0, false},
        {"none, new WL: its pseudo-observation stays", 0, WL, WL, WL, 0, false},
        {"nothing fixable: nothing changes", N1, 0, N1, 0, 0, false},
    };
    RtkState& s = registered(kRtkModeG2, simulatedFixGeometry(2, 1, 60.0));
    const int a = n1(s, 1), b = n2(s, 1), w = s.nrAmb2 + wl(s, 1) - s.pairFlagStart;
    const int f = s.startAmb2;
    const int entry[3] = {a, b, w};
    const float value[3] = {kN1, kN2, kWl};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        std::vector<std::pair<int, float>> entries;
        for (int k = 0; k < 3; ++k) {
            if ((row.previous >> k & 1u) != 0) s.ambFixedFlag[entry[k]] = 1;
            if ((row.fixable >> k & 1u) != 0) entries.push_back({entry[k], value[k]});
        }
        // Earlier fixes sit in the filter as reduced states at their integers.
        s.valueBuf[f + a] = (row.previous & N1) != 0 ? kN1 : 0.25f;
        s.valueBuf[f + b] = (row.previous & N2) != 0 ? kN2 : 0.25f;
        FixSetUnderTest fs(s, entries);
        completeFixTriples(s, *pf_, filterOf(kRtkModeG2), &fs.est.est, &fs.design.m);

        const int* skip = fs.est.skip.data() + 1;
        for (int k = 0; k < 3; ++k) {
            const unsigned bit = 1u << k;
            SCOPED_TRACE("entry " + std::to_string(k));
            EXPECT_EQ(s.ambFixedFlag[entry[k]], (row.flags & bit) != 0 ? 1 : 0);
            const bool dropped = k == 2 && row.wideLaneDropped;
            if ((row.observed & bit) != 0) {
                EXPECT_EQ(fs.est.D[entry[k]], 0.0f);
                EXPECT_TRUE(skipIsUsed(skip[entry[k]]));
                EXPECT_EQ(fs.est.x[entry[k]], value[k]);
            } else if ((row.withdrawn & bit) != 0 || dropped) {
                EXPECT_EQ(fs.est.D[entry[k]], kInf);
                EXPECT_EQ(skip[entry[k]], kSkipDeficient);
            } else {
                EXPECT_FALSE(skipIsUsed(skip[entry[k]]));
            }
            if (k < 2) {
                // An ambiguity observed has its +1 in the design; a withdrawn
                // one keeps it, unlinked.
                EXPECT_EQ(fs.design.at(f + entry[k], entry[k]),
                          ((row.observed | row.withdrawn) & bit) != 0 ? 1.0f : 0.0f);
            }
        }
        const bool wlObserved = (row.observed & WL) != 0;
        EXPECT_EQ(fs.design.at(f + a, w), wlObserved ? -1.0f : 0.0f);
        EXPECT_EQ(fs.design.at(f + b, w), wlObserved ? 1.0f : 0.0f);
        if (row.wideLaneDropped) {
            EXPECT_EQ(fs.est.x[w], 0.0f);
        }
        EXPECT_TRUE(skipBackIsValid(fs.est.skip.data(), s.nrAmb2 + s.nrPairStates));
    }
}

// LIGHT mode ionosphere check: strict limits 0.05 (N1 or N2 fixed) and 0.2
// (wide-lane fixed), compared in single precision.
TEST_F(Rtk2FixTest, IonosphereChangeLimits) {
    struct Row {
        const char* name;
        bool ambiguity;  // N1 in the fix set, else the wide-lane
        float change;
        bool kept;
    };
    const Row rows[] = {
        {"N1, 0.05", true, 0.05f, true},    {"N1, 0.06", true, 0.06f, false},
        {"N1, -0.06", true, -0.06f, false}, {"WL, 0.2", false, 0.2f, true},
        {"WL, 0.21", false, 0.21f, false},  {"WL, 0.06", false, 0.06f, true},
    };
    RtkState& s = registered(kRtkModeLight, simulatedFixGeometry(3, 1, 60.0));
    RtkState& backup = state(kRtkModeLight);
    rtkStateCopy(backup, s);
    const int iono = ionoState(s, 1);
    ASSERT_GE(iono, 0);
    const int a = n1(s, 1), b = n2(s, 1), w = s.nrAmb2 + wl(s, 1) - s.pairFlagStart;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backup.valueBuf[iono] = 0.0f;
        s.valueBuf[iono] = row.change;
        std::vector<std::pair<int, float>> entries = {{row.ambiguity ? a : w, 1.0f}};
        if (row.ambiguity) entries.push_back({b, 2.0f});
        FixSetUnderTest fs(s, entries);
        EXPECT_EQ(checkFixIonoChange(s, backup, &fs.est.est), row.kept);
        for (const auto& [e, v] : entries) EXPECT_EQ(fs.est.D[e], row.kept ? 0.0f : kInf);
    }
    // Other modes have no ionosphere states: always kept.
    RtkState& g2 = registered(kRtkModeG2, simulatedFixGeometry(3, 1, 60.0));
    FixSetUnderTest fs(g2, {{n1(g2, 1), 1.0f}});
    EXPECT_TRUE(checkFixIonoChange(g2, g2, &fs.est.est));
}

// Satellites counted as fixed, and the fixed-solution flag.
TEST_F(Rtk2FixTest, EnoughFixedSatellitesAndFixedSolutionFlag) {
    RtkState& s = registered(kRtkModeG2, simulatedFixGeometry(8, 1, 60.0));
    const auto fixSats = [&](int count, bool ambiguities, bool pairs) {
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        for (int i = 1; i <= count; ++i) {
            if (ambiguities) s.ambFixedFlag[n1(s, i)] = s.ambFixedFlag[n2(s, i)] = 1;
            if (pairs) s.ambFixedFlag[wl(s, i)] = 1;
        }
    };
    struct Count {
        const char* name;
        int satellites;
        bool ambiguities;
        bool pairs;
        std::int32_t ionoMode;
        bool enough;
    };
    const Count counts[] = {
        {"3 fully fixed", 3, true, true, 0, false},
        {"4 fully fixed", 4, true, true, 0, true},
        {"4 without pairs", 4, true, false, 0, false},
        {"4 pairs only", 4, false, true, 0, false},
        {"5 in HIGH", 5, true, true, 2, false},
        {"6 in HIGH", 6, true, true, 2, true},
        {"6 pairs only in HIGH", 6, false, true, 2, true},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.name);
        fixSats(c.satellites, c.ambiguities, c.pairs);
        s.ionoMode = c.ionoMode;
        EXPECT_EQ(hasEnoughFixedSatellites(s), c.enough);
    }

    TestMatrix cov(3, 3);
    struct Flag {
        const char* name;
        float variance;  // of the first position state, the others 0
        std::uint8_t fixedBefore;
        double statistic;
        std::int32_t ionoMode;
        std::int32_t pendingReset, reason;
        bool fixed;
    };
    const Flag flags[] = {
        {"sigma 0.07", 0.0049f, 0, 1.0, 0, 0, 0, true},
        {"sigma exactly 0.08", 0.0064f, 0, 1.0, 0, 0, 0, false},
        {"sigma 0.08 in HIGH", 0.0064f, 0, 1.0, 2, 0, 0, true},
        {"sigma exactly 0.12 in HIGH", 0.0144f, 0, 1.0, 2, 0, 0, false},
        {"statistic 0, not fixed before", 0.0049f, 0, 0.0, 0, 0, 0, false},
        {"statistic 0, fixed before", 0.0049f, 1, 0.0, 0, 0, 0, true},
        {"full reset for reason 3 pending", 0.0049f, 1, 1.0, 0, 2, 3, false},
        {"full reset for reason 4 pending", 0.0049f, 1, 1.0, 0, 2, 4, true},
        {"ambiguity reset for reason 3 pending", 0.0049f, 1, 1.0, 0, 1, 3, true},
    };
    fixSats(6, true, true);
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.name);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cov.at(i, j) = 0.0f;
        cov.at(0, 0) = f.variance;
        s.fixed = f.fixedBefore;
        s.ionoMode = f.ionoMode;
        s.pendingReset = f.pendingReset;
        s.pendingResetReason = f.reason;
        updateFixedSolutionFlag(s, &cov.m, f.statistic);
        EXPECT_EQ(s.fixed, f.fixed ? 1 : 0);
    }
}

// Without block shapes the attempt raises "need shapeparams" and writes
// nothing further; the band states still advance.
TEST_F(Rtk2FixTest, MissingShapeParametersStopTheAttempt) {
    RtkState& s = floatFilter(kRtkModeG2, FixSpec{});
    RtkState& backup = state(kRtkModeG2);
    s.shapeParams.nrBlockKinds = 0;
    s.bandFixState[0] = 3;
    rtkStateCopy(backup, s);
    const std::vector<float> values(s.valueBuf, s.valueBuf + s.nrStates);
    bool validation = false;
    expectedAssertions_ = 1;
    EXPECT_FALSE(fix(s, backup, &validation));
    EXPECT_EQ(std::memcmp(values.data(), s.valueBuf, values.size() * sizeof(float)), 0);
    for (int k = 0; k < s.nrAmb2 + s.nrPairStates; ++k) EXPECT_EQ(s.ambFixedFlag[k], 0) << k;
    EXPECT_EQ(s.bandFixState[0], 4);
}

// A fixed N1 or N2, or the N1 of a fixed wide-lane, needs D exactly 0.
TEST_F(Rtk2FixTest, ConsistencyOfFixesWithD) {
    struct Row {
        const char* name;
        bool f1, f2, fw;
        float d1, d2;
        bool consistent;
    };
    const Row rows[] = {
        {"nothing fixed", false, false, false, 0.5f, 0.5f, true},
        {"N1 fixed, D 0", true, false, false, 0.0f, 0.5f, true},
        {"N1 fixed, D 1e-7", true, false, false, 1e-7f, 0.5f, false},
        {"N2 fixed, D 0.5", false, true, false, 0.0f, 0.5f, false},
        {"wide-lane fixed, D(N1) 0", false, false, true, 0.0f, 0.5f, true},
        {"wide-lane fixed, D(N1) 0.5", false, false, true, 0.5f, 0.0f, false},
    };
    RtkState& s = registered(kRtkModeG2, simulatedFixGeometry(3, 1, 60.0));
    std::vector<float> d(static_cast<std::size_t>(s.nrAmb2), kInf);
    Estimate view = s.estimate;
    view.DQ.data = d.data();
    view.DQ.length = s.nrAmb2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(s.ambFixedFlag, 0, static_cast<std::size_t>(s.nrAmb2 + s.nrPairStates));
        s.ambFixedFlag[n1(s, 1)] = row.f1;
        s.ambFixedFlag[n2(s, 1)] = row.f2;
        s.ambFixedFlag[wl(s, 1)] = row.fw;
        d[static_cast<std::size_t>(n1(s, 1))] = row.d1;
        d[static_cast<std::size_t>(n2(s, 1))] = row.d2;
        EXPECT_EQ(ambiguitiesAreConsistentWithFixes(s, &view), row.consistent);
    }
}

// A satellite with one signal takes its flag from its own entry; a second
// record of a satellite is not walked again.
TEST_F(Rtk2FixTest, SingleSignalSatellites) {
    RtkState& s = state(kRtkModeG2);
    reuse(s);
    addSatellite(s, CONSTELLATION_GPS, 3, kFixL1, kFixL2, 1.0, 0);
    addSatellite(s, CONSTELLATION_GPS, 5, kFixL1, kRtkNone, 0.8, 0);
    addSatellite(s, CONSTELLATION_GPS, 6, kFixL1, kRtkNone, 0.7, 0);
    const int f5 = rtkStateGetAmbIndex(s, 0, 5, kFixL1) - s.startAmb2;
    const int f6 = rtkStateGetAmbIndex(s, 0, 6, kFixL1) - s.startAmb2;
    FixSetUnderTest fs(s, {{f5, 2.0f}});
    completeFixTriples(s, *pf_, filterOf(kRtkModeG2), &fs.est.est, &fs.design.m);
    EXPECT_EQ(s.ambFixedFlag[f5], 1);
    EXPECT_EQ(s.ambFixedFlag[f6], 0);
    EXPECT_EQ(fs.est.D[f5], 0.0f);
}
