// Critical values and statistical tests of fault detection. Normal quantiles
// from Python's statistics.NormalDist().inv_cdf; chi-square quantiles from
// the usual statistical tables (and an independent Python bisection on the
// regularised incomplete gamma function: quantile(0.999, k) / k is 10.82756617
// for k = 1, 5.42207873 for k = 3 and 1.15455362 for k = 872).
#include "engine/filters/common/fault_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/common/nav_config.h"
#include "engine/runtime/trace.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// Each test starts with fresh trace settings and an assertion count of zero, so tests do not
// depend on the order in which they run.
class FaultDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg_Init(nullptr, 1, 0, 256);
        // The hook makes assertions raised by the tested functions countable, so a test can expect
        // them.
        dbg_SetErrorHook(kel::test::countKelAssertions);
        kel::test::g_kelAssertions = 0;
    }
    // As a member it is constructed before SetUp runs and destroyed after the test body, so it
    // already exists when dbg_Init is called.
    kel::test::ScopedUserEnv env_;
};

TEST_F(FaultDetectionTest, CriticalValues) {
    double k = 0;
    const struct {
        double p, alpha, beta;
    } cases[] = {
        // p, inv_cdf(1 - p / 2), inv_cdf(1 - p)
        {1e-4, 3.8905918864, 3.7190164855},
        {1e-2, 2.5758293035, 2.3263478740},
        {0.1, 1.6448536270, 1.2815515655},
        {1e-6, 4.8916384757, 4.7534243088},
    };
    for (const auto& t : cases) {
        // Alpha splits p over both tails, Beta puts it in one, so for p = 0.1 they give 1.645 and
        // 1.282.
        FDE_computeCriticalValueAlpha(t.p, &k);
        EXPECT_NEAR(k, t.alpha, 1e-6) << t.p;
        FDE_computeCriticalValueBeta(t.p, &k);
        EXPECT_NEAR(k, t.beta, 1e-6) << t.p;
    }
    // With half the probability in one tail the quantile is the median of the normal distribution,
    // zero.
    FDE_computeCriticalValueBeta(0.5, &k);
    EXPECT_NEAR(k, 0.0, 1e-12);
    // Probabilities outside the open interval from 0 to 1, both ends included, must give 0.
    // Presetting k to 9 proves that the call wrote the zero.
    for (double p : {0.0, 1.0, -0.1, 1.5}) {
        k = 9;
        FDE_computeCriticalValueAlpha(p, &k);
        EXPECT_EQ(k, 0.0);
        k = 9;
        FDE_computeCriticalValueBeta(p, &k);
        EXPECT_EQ(k, 0.0);
    }
}

TEST_F(FaultDetectionTest, SumOfCriticalValues) {
    double s = 0;
    FDE_sumCriticalValues(3.89, 3.72, &s);
    EXPECT_DOUBLE_EQ(s, 3.89 + 3.72);
    // A critical value of zero, which is what a rejected probability yields, makes the whole sum
    // zero instead of passing on the other term.
    FDE_sumCriticalValues(3.89, 0.0, &s);
    EXPECT_EQ(s, 0.0);
    // 5e-8 already counts as zero, while the -2.0 below is added normally: the check concerns
    // closeness to zero, not sign.
    FDE_sumCriticalValues(5e-8, 3.0, &s);
    EXPECT_EQ(s, 0.0);
    FDE_sumCriticalValues(-2.0, 3.0, &s);
    EXPECT_DOUBLE_EQ(s, 1.0);
}

TEST_F(FaultDetectionTest, ChiSquareQuantiles) {
    const struct {
        double p;
        unsigned n;
        double q;
    } cases[] = {{0.95, 1, 3.8415},
                 {0.95, 10, 18.307},
                 {0.99, 2, 9.2103},
                 {0.999, 1, 10.8276},
                 {0.999, 872, 1006.7707}};
    for (const auto& t : cases) {
        double q = 0;
        FDE_chiSquareQuantile(t.p, t.n, &q);
        // The tolerance is relative because the quantiles range from about 4 to 1007; the last one
        // may differ by about 0.1.
        EXPECT_NEAR(q, t.q, 1e-4 * t.q) << t.p << " " << t.n;
    }
}

// The OM table of the configuration with default settings (rlReliability -3).
std::unique_ptr<PosFilterConfig> defaultConfig() {
    auto config = std::make_unique<PosFilterConfig>();
    // Clearing comes first, since it would wipe the reference index and system set below.
    std::memset(config.get(), 0, sizeof(PosFilterConfig));
    config->refPosIdx = -2;
    Kel::App::Mib::NavCfg::readRefSysTime(&config->refSys);
    NavCfgArea1 area1;
    NavCfgArea2 area2;
    std::memset(&area1, 0, sizeof area1);
    std::memset(&area2, 0, sizeof area2);
    // Zeroed areas stand for default settings here; the call fills the OM table that
    // HypothesisTests reads.
    Kel::App::Mib::NavCfg::storeNetworkRTKConfig(0, 1, &area1, &area2, config.get());
    return config;
}

constexpr const char* kPosteriori = "Std of a posteriori residual is close to zero";
constexpr const char* kPriori = "Std of a priori residual is close to zero";

}  // namespace

TEST_F(FaultDetectionTest, HypothesisTests) {
    const std::unique_ptr<PosFilterConfig> config = defaultConfig();
    const double inf = std::numeric_limits<double>::infinity();
    enum Kind { OverallModel, Wtest, Mdb };
    // The kind decides which function runs and how a, b and c are read. OM value is a / b: 30 / 3
    // = 10 exceeds 5.42 and fails. The w value is |a| / b, so a negative sigma gives a negative,
    // accepted w, and equality with the critical value is rejected. MDB is a / b * c: 2 / 0.5 *
    // 7.60961 = 30.43844.
    const struct {
        const char* name;
        Kind kind;
        double a, b, c;    // OM: sum of squares, redundancy, factor; w-test: residual, sigma,
                           // critical; MDB: sigma prior, sigma post, sqrt(lambda)
        double value;      // OM value, w or MDB
        // Table entry for the redundancy times the factor; redundancies above 872 use the last
        // entry, 1.15455362.
        double threshold;  // OM threshold
        // Not checked for MDB cases, where the 0 is only a filler.
        int flag;          // OM pass or w-test accepted
        // Expected messages in the order they are raised, oldest first.
        std::vector<const char*> assertions;
    } cases[] = {
        {"OM without redundancy", OverallModel, 30.0, 0, 1.0, 0.0, 0.0, 0, {}},
        {"OM negative redundancy", OverallModel, 30.0, -2, 1.0, 0.0, 0.0, 0, {}},
        {"OM fails", OverallModel, 30.0, 3, 1.0, 10.0, 5.42207873, 0, {}},
        {"OM factor 1e8", OverallModel, 30.0, 3, 1e8, 10.0, 5.42207873e8, 1, {}},
        {"OM one degree of freedom", OverallModel, 10.0, 1, 1.0, 10.0, 10.82756617, 1, {}},
        {"OM last entry", OverallModel, 872.0, 872, 1.0, 1.0, 1.15455362, 1, {}},
        {"OM redundancy 873", OverallModel, 873.0 * 1.2, 873, 1.0, 1.2, 1.15455362, 0, {}},
        {"OM redundancy 10000", OverallModel, 10000.0, 10000, 1.0, 1.0, 1.15455362, 1, {}},
        {"w accepted", Wtest, -3.0, 1.0, 3.89, 3.0, 0, 1, {}},
        {"w of a zero residual", Wtest, 0.0, 2.0, 3.89, 0.0, 0, 1, {}},
        {"w rejected", Wtest, 10.0, 2.0, 3.89, 5.0, 0, 0, {}},
        {"w at the critical value", Wtest, 3.89, 1.0, 3.89, 3.89, 0, 0, {}},
        {"w zero sigma", Wtest, 1.0, 0.0, 3.89, inf, 0, 0, {kPosteriori}},
        {"w zero sigma, zero residual", Wtest, 0.0, 0.0, 3.89, 0.0, 0, 1, {kPosteriori}},
        {"w negative sigma", Wtest, 4.0, -2.0, 3.89, -2.0, 0, 1, {kPosteriori}},
        {"MDB", Mdb, 2.0, 0.5, 7.60961, 30.43844, 0, 0, {}},
        {"MDB zero prior", Mdb, 0.0, 0.5, 7.60961, 0.0, 0, 0, {kPriori}},
        {"MDB zero post", Mdb, 2.0, 0.0, 7.60961, inf, 0, 0, {kPosteriori}},
        {"MDB both negative", Mdb, -1.0, -2.0, 7.60961, 3.804805, 0, 0, {kPriori, kPosteriori}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is reset only in SetUp and all cases share one test, so each case compares
        // against its own starting count.
        const int assertions = kel::test::g_kelAssertions;
        const kel::test::TraceCapture capture;
        // None of the expected results equals these presets, so an output left unwritten fails the
        // case.
        float value = -7.0f;
        float threshold = -7.0f;
        std::uint8_t flag = 7;
        switch (c.kind) {
            case OverallModel:
                FDE_evaluateOverallModelTest(c.c, c.a, static_cast<std::int32_t>(c.b), config->omTable,
                                             &value, &threshold, &flag);
                // For the cases without redundancy the tolerance is zero too, so the threshold
                // must be exactly 0.
                EXPECT_NEAR(threshold, c.threshold, 1e-6 * c.threshold);
                EXPECT_EQ(flag, c.flag);
                break;
            case Wtest: {
                const bool outlier = FDE_evaluateWtest(c.a, c.b, c.c, &value, &flag);
                EXPECT_EQ(flag, c.flag);
                // The return value reports an outlier, the opposite of the accepted flag.
                EXPECT_EQ(outlier, c.flag == 0);
                break;
            }
            case Mdb:
                FDE_determineMDB(c.a, c.b, c.c, &value);
                break;
        }
        // Infinity is compared exactly because EXPECT_FLOAT_EQ works in units of the last place
        // and would also accept the largest finite float.
        if (std::isinf(c.value)) {
            EXPECT_EQ(value, static_cast<float>(c.value));
        } else {
            EXPECT_FLOAT_EQ(value, static_cast<float>(c.value));
        }
        EXPECT_EQ(kel::test::g_kelAssertions - assertions, static_cast<int>(c.assertions.size()));
        const std::vector<std::string> lines = capture.lines();  // newest first
        // This must stop the test on a mismatch, as the loop below indexes the expected messages
        // by the number of captured lines.
        ASSERT_EQ(lines.size(), c.assertions.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Reading from the back restores the order of raising: with two lines, i = 0 takes
            // lines[1], the a priori message.
            const std::string& line = lines[lines.size() - 1 - i];
            // The appended newline requires the message to end its line, so extra text after it
            // would fail.
            EXPECT_NE(line.find(std::string(c.assertions[i]) + "\n"), std::string::npos) << line;
            EXPECT_NE(line.find("ASSERT"), std::string::npos) << line;
            EXPECT_NE(line.find("FDE_HypothesisTest"), std::string::npos) << line;
        }
    }
}
