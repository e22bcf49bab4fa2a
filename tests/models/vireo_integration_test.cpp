// VIREO position-delta integration: the backward walks over the sample and
// covariance rings, the bridge over a misaligned sample, the covariance
// inflation, the reactions to short, equal or long intervals, and the
// covariance test. Expected values are the walks worked by hand; times are
// offsets in seconds from the start of the interval, T0 = week 2300,
// 345,600 s.
#include "engine/models/vireo_integration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/gnss_time.h"
#include "engine/runtime/trace.h"
#include "tests/support/ext_errors.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

using kel::test::errorLineCount;
using kel::test::extErrors;
using kel::test::historyContains;

constexpr std::uint16_t kWnc = 2300;
constexpr double kTow0 = 345600.0;
constexpr double kT0 = kWnc * static_cast<double>(GnssTime::kSecondsPerWeek) + kTow0;  // 1,391,385,600 s

// Sample sums use differences of times near 1.4e9 s (resolution 2.4e-7 s).
constexpr double kSumTolerance = 1e-5;

struct Sample {
    double offset;  // s after T0
    double dx = 0.01, dy = 0.0, dz = 0.0;
    std::uint8_t deltaValid = 1;
    std::uint8_t velValid = 0;
    double vx = 0.0, vy = 0.0, vz = 0.0;
    double dtow = 0.1;
};

void push(ExtSensorContext& c, const Sample& s) {
    VIREOSample& m = c.meas[c.measWriteIndex];
    m = VIREOSample{};
    m.wnc = kWnc;
    m.tow = kTow0 + s.offset;
    m.dx = s.dx;
    m.dy = s.dy;
    m.dz = s.dz;
    m.deltaValid = s.deltaValid;
    m.velValid = s.velValid;
    m.vx = s.vx;
    m.vy = s.vy;
    m.vz = s.vz;
    m.dtow = s.dtow;
    c.measWriteIndex = (c.measWriteIndex + 1) % kExtSensorMeasRing;
}

void pushCov(ExtSensorContext& c, double offset, const double cov[6], std::uint8_t valid = 1) {
    VIREOCovSample& s = c.cov[c.covWriteIndex];
    s = VIREOCovSample{};
    s.wnc = kWnc;
    s.tow = kTow0 + offset;
    for (int k = 0; k < 6; ++k) s.deltaCov[k] = cov[k];
    s.deltaCovValid = valid;
    c.covWriteIndex = (c.covWriteIndex + 1) % kExtSensorCovRing;
}

// Samples at first, first + step, ..., last (oldest written first).
std::vector<Sample> evenSamples(int first, int last, double step = 0.1, double dx = 0.01) {
    std::vector<Sample> out;
    for (int k = first; k <= last; ++k) {
        Sample s{k * step};
        s.dx = dx;
        s.dtow = step;
        out.push_back(s);
    }
    return out;
}

class VireoIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        setenv("KEL_TRACEINFO", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        ExtError_init();
        initExtSensorStore(ctx.get());
    }

    kel::test::ScopedUserEnv env_;
    std::unique_ptr<ExtSensorContext> ctx{new ExtSensorContext};
};

// Positive-definite delta covariances (m^2) and one that is not.
const double kCovA[6] = {4e-6, 1e-6, 0.0, 9e-6, 0.0, 1e-6};
const double kCovB[6] = {1e-6, 0.0, 2e-7, 1e-6, 0.0, 1e-6};
const double kCovIndefinite[6] = {1e-6, 2e-6, 0.0, 1e-6, 0.0, 1e-6};

// ---------------------------------------------------------------------------
// Position deltas

TEST_F(VireoIntegrationTest, PositionWalks) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;  // oldest first
        double a, b;                  // the interval
        std::uint8_t valid;
        double sum[3];
        const char* trace;
    };
    auto tenWithNewestAt = [](double newest) {
        std::vector<Sample> s = evenSamples(1, 9);
        s.push_back(Sample{newest});
        return s;
    };
    // The worked bridge: the newest sample at 0.92 s (v 1.0, 2.0, 0 m/s),
    // its predecessor at 0.82 s (v 0.5, 0, 0), samples every 0.1 s down to
    // 0.12 s with dx 0.01 m. t = 1.0: tau = 0.08, w = 0.5 x 0.08 / 0.1 = 0.4,
    // x += ((1.0 - 0.5) 0.4 + 1.0) 0.08 = 0.096, y += ((2.0 - 0) 0.4 + 2.0)
    // 0.08 = 0.224; then t = 0.9 ... 0.1 meets 0.92 ... 0.12 aligned: 9 x 0.01.
    std::vector<Sample> bridge;
    for (int k = 1; k <= 9; ++k) bridge.push_back(Sample{0.02 + 0.1 * k});
    bridge[7].velValid = 1;
    bridge[7].vx = 0.5;
    bridge[8].velValid = 1;
    bridge[8].vx = 1.0;
    bridge[8].vy = 2.0;
    std::vector<Sample> farPredecessor = bridge;
    farPredecessor[7].offset = 0.62;  // 0.38 s from t = 1.0
    std::vector<Sample> noVelocity = bridge;
    noVelocity[7].velValid = 0;
    std::vector<Sample> zeroInterval = bridge;
    zeroInterval[8].dtow = 0.0;
    zeroInterval[8].deltaValid = 0;  // bridged, without the interval's error line
    std::vector<Sample> zeroIntervalAligned = evenSamples(1, 10);
    zeroIntervalAligned[9].dtow = 0.0;
    std::vector<Sample> axes = evenSamples(1, 10);
    for (Sample& s : axes) {
        s.dy = -0.02;
        s.dz = 0.005;
    }
    std::vector<Sample> invalidDelta = evenSamples(1, 10);
    invalidDelta[4].deltaValid = 0;  // aligned, no delta, no velocities

    const Case cases[] = {
        {"ten deltas of 1 cm", evenSamples(1, 10), 0.0, 1.0, 1, {0.10, 0, 0}, nullptr},
        {"deltas on every axis", axes, 0.0, 1.0, 1, {0.10, -0.20, 0.05}, nullptr},
        {"newest sample at 1.03 s is aligned", tenWithNewestAt(1.03), 0.0, 1.0, 1, {0.10, 0, 0}, nullptr},
        {"newest sample at 1.06 s is bridged without velocities",
         tenWithNewestAt(1.06),
         0.0,
         1.0,
         0,
         {0, 0, 0},
         nullptr},
        {"worked bridge", bridge, 0.0, 1.0, 1, {0.186, 0.224, 0}, nullptr},
        {"predecessor more than 0.25 s away", farPredecessor, 0.0, 1.0, 0, {0, 0, 0}, nullptr},
        {"predecessor without velocity", noVelocity, 0.0, 1.0, 0, {0, 0, 0}, nullptr},
        {"aligned sample without a delta and without velocities",
         invalidDelta,
         0.0,
         1.0,
         0,
         {0.05, 0, 0},
         nullptr},
        {"fewer than ten samples ever stored", evenSamples(5, 10), 0.0, 1.0, 0, {0.06, 0, 0}, nullptr},
        // t runs 1.0, 0.95, ... 0.1 and stops at 0.05 < 0.02 + 0.05: 19 samples.
        {"20 Hz deltas are used with an error line",
         evenSamples(2, 20, 0.05, 0.005),
         0.02,
         1.0,
         1,
         {0.095, 0, 0},
         "unexpected vireo deltatime (0.050): must be @10Hz"},
        // 110 samples 0.1 ... 11.0 s: 11.0 down to 0.2 s, then the oldest slot.
        {"exhausted ring", evenSamples(1, 110), 0.0, 11.0, 0, {1.09, 0, 0}, nullptr},
        {"interval ending before the oldest slot", evenSamples(1, 110), 0.1, 11.0, 1, {1.09, 0, 0}, nullptr},
        {"misaligned sample with a zero interval", zeroInterval, 0.0, 1.0, 0, {0, 0, 0}, nullptr},
        {"aligned sample with a zero interval",
         zeroIntervalAligned,
         0.0,
         1.0,
         0,
         {0, 0, 0},
         "unexpected vireo deltatime (0.000): must be @10Hz"},
    };
    for (const Case& c : cases) {
        initExtSensorStore(ctx.get());
        for (const Sample& s : c.samples) push(*ctx, s);
        const int errorsBefore = errorLineCount();
        VIREODeltaResult r{};
        integrateVIREOPos(kT0 + c.a, kT0 + c.b, ctx.get(), &r);
        EXPECT_EQ(r.sumDeltaValid, c.valid) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r.sumDelta[k], c.sum[k], kSumTolerance) << c.what << " axis " << k;
        if (c.trace != nullptr) {
            EXPECT_TRUE(historyContains(c.trace)) << c.what;
            EXPECT_TRUE(historyContains("Kel::Nav::integrateVIREOPos")) << c.what;
            EXPECT_GT(errorLineCount(), errorsBefore) << c.what;
        } else {
            EXPECT_EQ(errorLineCount(), errorsBefore) << c.what;
        }
    }
}

TEST_F(VireoIntegrationTest, WalkUpwardsOverARingInReverseOrder) {
    // a = 1 s > b = 0 s. Written from 1.02 s down to 0.12 s, then a sample
    // at 0.02 s (below b + 0.1 s) that the search skips: had it been used,
    // its 1 m delta or its missing velocities would show. t runs 0.1 ... 1.0,
    // 0.02 s from the samples, and stops at 1.1 > a + 0.05.
    for (int k = 10; k >= 1; --k) push(*ctx, Sample{0.02 + 0.1 * k});
    Sample early{0.02};
    early.dx = 1.0;
    push(*ctx, early);
    // Covariances written at 1.2 s, then 0 s: the search from b + 1 s skips
    // the one at 0 s, the walk takes the one at 1.2 s and stops at 2 s.
    pushCov(*ctx, 1.2, kCovA);
    pushCov(*ctx, 0.0, kCovB);

    VIREODeltaResult r{};
    integrateVIREOPos(kT0 + 1.0, kT0, ctx.get(), &r);
    EXPECT_EQ(r.sumDeltaValid, 1);
    EXPECT_NEAR(r.sumDelta[0], 0.10, kSumTolerance);
    EXPECT_EQ(r.sumCovValid, 1);
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(r.sumCov[k], kCovA[k]) << k;

    // Every sample below b + 0.1 s: the search runs into unwritten slots.
    initExtSensorStore(ctx.get());
    push(*ctx, Sample{0.02});
    push(*ctx, Sample{0.01});
    integrateVIREOPos(kT0 + 1.0, kT0, ctx.get(), &r);
    EXPECT_EQ(r.sumDeltaValid, 0);
    EXPECT_EQ(r.sumCovValid, 0);
}

// ---------------------------------------------------------------------------
// Covariances

TEST_F(VireoIntegrationTest, CovarianceWalks) {
    struct Cov {
        double offset;
        const double* cov;
        std::uint8_t valid;
    };
    struct Case {
        const char* what;
        std::vector<Cov> samples;  // oldest first
        double b;
        std::uint8_t valid;
        double sum[6];
        const char* extError;
    };
    const Case cases[] = {
        {"one aligned sample", {{1.0, kCovA, 1}}, 1.0, 1, {4e-6, 1e-6, 0, 9e-6, 0, 1e-6}, nullptr},
        {"sample 0.7 s off is multiplied by 9",
         {{0.3, kCovA, 1}},
         1.0,
         1,
         {3.6e-5, 9e-6, 0, 8.1e-5, 0, 9e-6},
         nullptr},
        {"two seconds, two samples",
         {{1.0, kCovA, 1}, {2.0, kCovB, 1}},
         2.0,
         1,
         {5e-6, 1e-6, 2e-7, 1e-5, 0, 2e-6},
         nullptr},
        {"aligned, not positive definite", {{1.0, kCovIndefinite, 1}}, 1.0, 0, {0, 0, 0, 0, 0, 0}, nullptr},
        {"inflated, not positive definite",
         {{0.3, kCovIndefinite, 1}},
         1.0,
         0,
         {0, 0, 0, 0, 0, 0},
         "T=1391385600 invalid VIREO deltaPos covariance matrix"},
        {"1.6 s away", {{-0.6, kCovA, 1}}, 1.0, 0, {0, 0, 0, 0, 0, 0}, nullptr},
        {"aligned without a valid delta covariance", {{1.0, kCovA, 0}}, 1.0, 0, {0, 0, 0, 0, 0, 0}, nullptr},
        {"0.7 s off without a valid delta covariance",
         {{0.3, kCovA, 0}},
         1.0,
         0,
         {0, 0, 0, 0, 0, 0},
         nullptr},
        {"no covariance ever stored", {}, 1.0, 0, {0, 0, 0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        initExtSensorStore(ctx.get());
        ExtError_init();
        for (const Cov& s : c.samples) pushCov(*ctx, s.offset, s.cov, s.valid);
        VIREODeltaResult r{};
        integrateVIREOPos(kT0, kT0 + c.b, ctx.get(), &r);
        EXPECT_EQ(r.sumCovValid, c.valid) << c.what;
        EXPECT_EQ(r.sumDeltaValid, 0) << c.what;  // no position sample: the parts are independent
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(r.sumCov[k], c.sum[k]) << c.what << " element " << k;
        const auto errors = extErrors(kExtErrorCategoryDiffCorr);
        if (c.extError != nullptr) {
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_EQ(errors[0].code, 2) << c.what;
            EXPECT_EQ(std::string(errors[0].text), c.extError) << c.what;
        } else {
            EXPECT_TRUE(errors.empty()) << c.what;
        }
    }
}

TEST(VireoCovariance, PositiveDefiniteAndConditioned) {
    struct Case {
        const char* what;
        double cov[6];
        bool valid;
    };
    const Case cases[] = {
        {"diagonal", {1e-6, 0, 0, 1e-6, 0, 1e-6}, true},
        {"correlated", {4e-6, 1e-6, 0, 9e-6, 0, 1e-6}, true},
        {"correlation above 1", {1e-6, 2e-6, 0, 1e-6, 0, 1e-6}, false},
        {"singular", {1, 1, 0, 1, 0, 1}, false},
        {"negative variance", {1e-6, 0, 0, -1e-6, 0, 1e-6}, false},
        {"pivot of 1e-12", {1e-12, 0, 0, 1, 0, 1}, false},
        {"pivots 1e14 apart", {1e3, 0, 0, 1e-11, 0, 1}, true},
        {"pivots 1e17 apart", {1e6, 0, 0, 1e-11, 0, 1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isVIREOCovarianceValid(c.cov), c.valid) << c.what;
}

// ---------------------------------------------------------------------------
// The entry of the RTK engine

TEST_F(VireoIntegrationTest, IntervalReactions) {
    for (const Sample& s : evenSamples(1, 10)) push(*ctx, s);
    pushCov(*ctx, 1.0, kCovA);
    struct Case {
        const char* what;
        double a, b;
        bool integrated;
        std::uint8_t deltaValid, covValid;
        const char* trace;
    };
    const Case cases[] = {
        {"one second", 0.0, 1.0, true, 1, 1, nullptr},
        {"half a second: error line, still integrated", 0.5, 1.0, true, 1, 1,
         "Unexpected timeDiff(0.500): PVT must run @1Hz"},
        {"equal times", 1.0, 1.0, false, 0, 0, "Unexpected timeDiff(0.000): PVT must run @1Hz"},
        {"interval above 11 s", -10.5, 1.0, false, 0, 0, nullptr},
        {"interval of 11 s: integrated, the ring runs out", -10.0, 1.0, true, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        dbg_ResetForTests();
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        VIREODeltaResult result{};
        result.sumDelta[0] = 7.0;
        result.sumCov[5] = 7.0;
        result.sumDeltaValid = result.sumCovValid = 1;
        VIREODeltaResult second{};
        second.sumDeltaValid = second.sumCovValid = 1;
        const VIREODeltaResult* returned =
            PreProc_integrateVIREOData(kT0 + c.a, kT0 + c.b, ctx.get(), &result, &second);
        EXPECT_EQ(returned, &second) << c.what;
        EXPECT_EQ(second.sumDeltaValid, 0) << c.what;
        EXPECT_EQ(second.sumCovValid, 0) << c.what;
        EXPECT_EQ(result.sumDeltaValid, c.deltaValid) << c.what;
        EXPECT_EQ(result.sumCovValid, c.covValid) << c.what;
        if (c.integrated) {
            EXPECT_NE(result.sumCov[5], 7.0) << c.what;
        } else {
            EXPECT_EQ(result.sumDelta[0], 7.0) << c.what;  // the sums are not touched
            EXPECT_EQ(result.sumCov[5], 7.0) << c.what;
        }
        if (c.trace != nullptr) {
            EXPECT_TRUE(historyContains(c.trace)) << c.what;
            EXPECT_TRUE(historyContains("Kel::Nav::PreProc_integrateVIREOData")) << c.what;
            EXPECT_EQ(errorLineCount(), 1) << c.what;
        } else {
            EXPECT_EQ(errorLineCount(), 0) << c.what;
        }
    }
}

}  // namespace
