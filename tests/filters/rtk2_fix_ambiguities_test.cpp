// Integer fixing of the RTK2 ambiguities on a converged float filter written
// by the test (rtk_fix_fixtures.h): the fixed values against the simulated
// integers, the other states against the dense double-precision conditional
// mean given the constraints applied, the refusal that leaves the filter
// untouched, the triple completion table, the ionosphere check, the band fix
// states and the fixed-solution rules.
#include "engine/filters/rtk2_fix_ambiguities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/filters/estimate.h"
#include "engine/filters/rtk_state.h"
#include "engine/runtime/kel_matrix.h"
#include "tests/filters/rtk_fix_fixtures.h"
#include "tests/support/dense_matrix.h"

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
