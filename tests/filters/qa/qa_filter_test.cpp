// QA filter: the week-aware time difference, the band table and link check,
// the elevation models and thermal noise against the model formulas
// evaluated by hand (python3, double), the rate filter against a
// covariance-form Kalman update written here, the satellite filter pass, the
// elevation upkeep from a MAIN DD measurement set, and the getters.
#include "engine/filters/qa/qa_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "engine/filters/qa/qa_statistics.h"
#include "engine/runtime/trace.h"
#include "tests/filters/qa/qa_test_support.h"
#include "tests/support/kel_arena_fixture.h"
#include "tests/support/trace_history.h"

namespace {

using kel::test::freshQaState;
constexpr double kNa = kel::test::kQaNa;
constexpr std::uint32_t kNoTime = 0xFFFFFFFFu;
const double kL1 = kel::test::kGpsL1Wavelength;
const double kL2 = kel::test::kGpsL2Wavelength;

// A tracked band entry.
void setBand(QABandEntry& b, int type, std::uint32_t time, double wavelength) {
    b.time = time;
    b.signalType = type;
    b.lockStatus = 0;
    b.wavelength = wavelength;
}

// A satellite at one receiver slot with a first-frequency signal in band 0
// and a second-frequency signal in its band, both linked.
QAReceiverBlock& setDualFrequency(QAFilterState& qa, int svid, int slot, int firstType, int secondType,
                                  std::uint32_t time, double elevation) {
    QASatEntry& s = qa.sat[qaSatIndexFromSvid(svid)];
    s.svid = static_cast<std::uint8_t>(svid);
    QAReceiverBlock& r = s.slot[slot];
    QABandEntry& second = r.band[qaBandFromSignalType(secondType)];
    setBand(r.band[0], firstType, time, kL1);
    setBand(second, secondType, time, kL2);
    r.linkL1 = &r.band[0];
    r.linkL2 = &second;
    r.elevation = elevation;
    return r;
}

TEST(QaFilterHelpers, TowDifferenceAcrossTheWeekBoundary) {
    const struct {
        std::uint32_t a, b;
        std::int64_t expected;
    } rows[] = {
        {1000, 604799000, 2000},            // 1 s after the week start, 1 s before its end
        {604799000, 1000, -2000},           // swapped
        {5000, 3000, 2000},                 // plain
        {3000, 5000, -2000},                //
        {86400000, 518400001, -432000001},  // a not within the first day: plain
        {86399999, 518400000, -432000001},  // b not within the last day: plain
        {86399999, 518400001, 172799998},   // both inside: one week added
        {0, 0, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(qaTowDiffMs(r.a, r.b), r.expected) << r.a << " " << r.b;
}

TEST(QaFilterHelpers, BandTableAndLinks) {
    // Bands of the published table; every other type has none.
    const int band0[] = {0, 8, 17, 28}, band1[] = {2, 10, 20, 29}, band2[] = {3, 11, 21, 30};
    int expected[SIGNAL_TYPE_COUNT];
    for (int& e : expected) e = -1;
    for (int t : band0) expected[t] = 0;
    for (int t : band1) expected[t] = 1;
    for (int t : band2) expected[t] = 2;
    for (int t = 0; t < SIGNAL_TYPE_COUNT; ++t) EXPECT_EQ(qaBandFromSignalType(t), expected[t]) << t;
    EXPECT_EQ(qaBandFromSignalType(-1), -1);
    EXPECT_EQ(qaBandFromSignalType(34), -1);
    EXPECT_EQ(qaBandFromSignalType(255), -1);

    auto qa = freshQaState();
    QAReceiverBlock& r = setDualFrequency(*qa, 5, 1, 0, 3, 7000, 30.0);
    EXPECT_TRUE(qaLinksCurrent(r, 7000));
    EXPECT_FALSE(qaLinksCurrent(r, 8000));
    r.linkL2->lockStatus = 1;
    EXPECT_FALSE(qaLinksCurrent(r, 7000));
    r.linkL2->lockStatus = 0;
    r.linkL1->time = 6000;
    EXPECT_FALSE(qaLinksCurrent(r, 7000));
    r.linkL1->time = 7000;
    r.linkL1 = nullptr;
    EXPECT_FALSE(qaLinksCurrent(r, 7000));
}

// Models A and B, the scale, r and the correlation of each type group at the
// elevations 0..90 (the Part's formulas evaluated in python3, double).
TEST(QaFilterModels, ElevationModelsEqualHandValues) {
    const struct {
        int type;
        double el, a, b, scale, r, corr;
    } rows[] = {
        {2, 0, 12.156449292100001, 27.6727550401, 0.35060000000000002, 1.19384, 0.34216999999999997},
        {2, 10, 4.6634834401000003, 7.7033447401000004, 0.39830000000000004, 0.60143999999999997,
         0.46216999999999997},
        {2, 20, 0.69290640810000048, 0.084384440100000083, 0.44600000000000001, 0.009039999999999937,
         0.58216999999999997},
        {2, 30, 0.34282196009999999, 0.043534822500000001, 0.49370000000000003, 0.0081799999999999998,
         0.70216999999999996},
        {2, 40, 0.11465673209999998, 0.016090922499999997, 0.54139999999999999, 0.0072799999999999991,
         0.75000999999999995},
        {2, 60, 0.083214940900000006, 0.0081342361000000044, 0.63680000000000003, 0.0054799999999999988,
         0.84560999999999997},
        {2, 90, 0.045441448900000014, 0.0012453841000000011, 0.77990000000000004, 0.0027799999999999995,
         0.84560000000000002},
        {3, 0, 17.041374734400002, 555.04768430249987, 1, 1.4504699999999999, 0.087650000000000006},
        {3, 10, 9.4489841664000007, 207.9868730625, 1, 0.79386999999999996, 0.087650000000000006},
        {3, 20, 4.0792688783999997, 27.921184402500007, 1, 0.13727, 0.087650000000000006},
        {3, 30, 2.5894924560999995, 12.873313443599997, 1, 0.10718999999999999, 0.087650000000000006},
        {3, 40, 1.4366179881000001, 3.579058585599999, 1, 0.077089999999999992, 0.11305000000000001},
        {3, 60, 0.95558445159999972, 1.6389120399999995, 1, 0.047409999999999994, 0.16385},
        {3, 90, 0.41736768159999993, 0.13162384000000002, 1, 0.0030099999999999988, 0.24005000000000001},
        {10, 0, 10.377289104399999, 344.00048256249994, 1, 0.98506000000000005, 0.12157},
        {10, 10, 6.0519936063999982, 138.17649852249994, 1, 0.58946000000000009, 0.13907},
        {10, 20, 2.8858534883999991, 24.625910002499985, 1, 0.19386000000000014, 0.15656999999999999},
        {10, 30, 1.9904130724, 12.105110977599999, 1, 0.13336999999999999, 0.17407},
        {10, 40, 1.2607247523999998, 3.9841756815999991, 1, 0.07286999999999999, 0.19157000000000002},
        {10, 60, 0.89959534090000004, 2.0960958840999999, 1, 0.050000000000000003, 0.22656999999999999},
        {10, 90, 0.47179039690000013, 0.39123774009999984, 1, 0.015800000000000008, 0.27906999999999998},
    };
    // Members of each group share its row; types 19 and 22 have models A and
    // the correlation only.
    const struct {
        int representative;
        int members[6];
        int count;
        bool full;
    } groups[] = {
        {2, {2}, 1, true},
        {3, {3, 20, 21, 29, 30}, 5, true},
        {3, {19, 22}, 2, false},
        {10, {10, 11}, 2, true},
    };
    for (const auto& g : groups) {
        for (int m = 0; m < g.count; ++m) {
            const int t = g.members[m];
            for (const auto& r : rows) {
                if (r.type != g.representative) continue;
                SCOPED_TRACE(testing::Message() << "type " << t << " El " << r.el);
                EXPECT_DOUBLE_EQ(SatFilter_elevModelA(t, r.el), r.a);
                EXPECT_DOUBLE_EQ(QAThermalNoise_correlation(t, r.el), r.corr);
                if (g.full) {
                    EXPECT_DOUBLE_EQ(SatFilter_elevModelB(t, r.el), r.b);
                    EXPECT_DOUBLE_EQ(SatFilter_elevModelScale(t, r.el), r.scale);
                    EXPECT_DOUBLE_EQ(SatFilter_growthRate(t, r.el), r.r);
                } else {
                    EXPECT_EQ(SatFilter_elevModelB(t, r.el), 4e20);
                    EXPECT_EQ(SatFilter_elevModelScale(t, r.el), kNa);
                    EXPECT_EQ(SatFilter_growthRate(t, r.el), kNa);
                }
            }
        }
    }
    // Types without a model.
    for (int t : {0, 1, 8, 17, 28, 23, 33, -1, 34}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(SatFilter_elevModelA(t, 30.0), 4e20);
        EXPECT_EQ(SatFilter_elevModelB(t, 30.0), 4e20);
        EXPECT_EQ(SatFilter_elevModelScale(t, 30.0), kNa);
        EXPECT_EQ(SatFilter_growthRate(t, 30.0), kNa);
        EXPECT_EQ(QAThermalNoise_correlation(t, 30.0), kNa);
    }
}

// ---------------------------------------------------------------------------
// Rate filter.

struct RateCase {
    double x0, x1, P00, P01, P11;
};

// Covariance-form Kalman update: K = P H^T / S^2, x += K nu, P = (I - K H) P.
RateCase covarianceUpdate(const RateCase& s, double h2, double h1, double y, double r) {
    const double s2 = s.P00 * h2 * h2 + 2.0 * s.P01 * h1 * h2 + s.P11 * h1 * h1 + r;
    const double nu = y - (s.x0 * h2 + s.x1 * h1);
    const double k0 = (s.P00 * h2 + s.P01 * h1) / s2;
    const double k1 = (s.P01 * h2 + s.P11 * h1) / s2;
    RateCase o;
    o.x0 = s.x0 + k0 * nu;
    o.x1 = s.x1 + k1 * nu;
    o.P00 = s.P00 - k0 * (h2 * s.P00 + h1 * s.P01);
    o.P01 = s.P01 - k0 * (h2 * s.P01 + h1 * s.P11);
    o.P11 = s.P11 - k1 * (h2 * s.P01 + h1 * s.P11);
    return o;
}

// Obliquity factor and its scaled time derivative.
void obliquity(double el, double rate, double* h1, double* h2) {
    const double x = 0.53 - el / 180.0;
    *h1 = 1.0 + 16.0 * x * x * x;
    *h2 = -0.26666666666666666 * x * x * rate * 1000.0;
}

QARateFilter rateOf(const RateCase& c) {
    QARateFilter f{};
    f.valid = 1;
    f.x0 = c.x0;
    f.x1 = c.x1;
    f.P00 = c.P00;
    f.P01 = c.P01;
    f.P11 = c.P11;
    f.predObs = 0.5;
    return f;
}

void expectReset(const QARateFilter& f) {
    EXPECT_EQ(f.valid, 0);
    EXPECT_EQ(f.x0, 3.0);
    EXPECT_EQ(f.x1, 0.0);
    EXPECT_EQ(f.P00, 100.0);
    EXPECT_EQ(f.P01, 0.0);
    EXPECT_EQ(f.P11, 100.0);
    EXPECT_EQ(f.lastObs, -2e10f);
}

TEST(QaRateFilter, UpdateEqualsCovarianceFormOnRandomCases) {
    std::mt19937 rng(6001);
    std::uniform_real_distribution<double> var(0.05, 100.0), corr(-0.9, 0.9), state(-5.0, 5.0),
        el(10.0, 90.0), elRate(-0.02, 0.02), noise(0.01, 10.0), sigmas(-4.8, 4.8);
    for (int n = 0; n < 500; ++n) {
        RateCase c{state(rng), state(rng), var(rng), 0.0, var(rng)};
        c.P01 = corr(rng) * std::sqrt(c.P00 * c.P11);
        const double e = el(rng), er = elRate(rng), r = noise(rng);
        double h1, h2;
        obliquity(e, er, &h1, &h2);
        const double s = std::sqrt(c.P00 * h2 * h2 + 2.0 * c.P01 * h1 * h2 + c.P11 * h1 * h1 + r);
        const double y = c.x0 * h2 + c.x1 * h1 + sigmas(rng) * s;
        QARateFilter f = rateOf(c);
        f.valid = static_cast<std::uint8_t>(n % 2);  // the update sets it either way
        SatFilter_updateRateFilter(&f, e, er, y, r);
        const RateCase want = covarianceUpdate(c, h2, h1, y, r);
        SCOPED_TRACE(n);
        const auto near = [](double got, double expected) {
            EXPECT_NEAR(got, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
        };
        near(f.x0, want.x0);
        near(f.x1, want.x1);
        near(f.P00, want.P00);
        near(f.P01, want.P01);
        near(f.P11, want.P11);
        EXPECT_EQ(f.valid, 1);
        near(f.predObs, std::clamp(want.x0 * h2 + want.x1 * h1, -12.0, 12.0));
        EXPECT_EQ(f.lastObs, static_cast<float>(y));
    }
}

TEST(QaRateFilter, GateAndClamp) {
    const RateCase c{1.0, 2.0, 4.0, 0.5, 9.0};
    const double el = 40.0, er = 0.01, r = 0.25;
    double h1, h2;
    obliquity(el, er, &h1, &h2);
    const double s = std::sqrt(c.P00 * h2 * h2 + 2.0 * c.P01 * h1 * h2 + c.P11 * h1 * h1 + r);
    const double model = c.x0 * h2 + c.x1 * h1;
    // 5 sigma or more leaves the state and keeps predObs.
    for (double k : {5.0, -5.0, 7.5}) {
        QARateFilter f = rateOf(c);
        f.valid = 0;
        SatFilter_updateRateFilter(&f, el, er, model + k * s * (1.0 + 1e-12), r);
        EXPECT_EQ(f.valid, 0);
        EXPECT_EQ(f.x0, c.x0);
        EXPECT_EQ(f.x1, c.x1);
        EXPECT_EQ(f.P00, c.P00);
        EXPECT_EQ(f.P01, c.P01);
        EXPECT_EQ(f.P11, c.P11);
        EXPECT_EQ(f.predObs, 0.5);
    }
    // predObs within [-12, 12], also when the gate holds an older value.
    for (double sign : {1.0, -1.0}) {
        QARateFilter f = rateOf({0.0, sign * 100.0, 1e-6, 0.0, 1e-6});
        obliquity(el, er, &h1, &h2);
        SatFilter_updateRateFilter(&f, el, er, sign * 100.0 * h1, r);
        EXPECT_EQ(f.predObs, sign * 12.0);
        f.predObs = sign * 20.0;
        SatFilter_updateRateFilter(&f, el, er, -sign * 1e9, r);
        EXPECT_EQ(f.predObs, sign * 12.0);
    }
}

TEST(QaRateFilter, OnePropagationAndResets) {
    QARateFilter f = rateOf({1.0, 2.0, 4.0, 0.5, 9.0});
    EXPECT_TRUE(SatFilter_propagateRateFilter(&f));
    // By hand: x0 = 1 + 0.001 * 2; P00 = 4 + 0.0005 + 0.001 * (0.5 + 0.009) +
    // 1/3e-10; P11 = 9.0001; P01 = 0.5 + 0.001 * 9.0001 + 5e-8 (the new P11).
    EXPECT_DOUBLE_EQ(f.x0, 1.002);
    EXPECT_DOUBLE_EQ(f.x1, 2.0);
    EXPECT_DOUBLE_EQ(f.P00, 4.001009000033333);
    EXPECT_DOUBLE_EQ(f.P11, 9.0001);
    EXPECT_DOUBLE_EQ(f.P01, 0.50900015);

    QARateFilter g = rateOf({1.0, 2.0, 4.0, 0.5, 99.99995});
    EXPECT_FALSE(SatFilter_propagateRateFilter(&g));
    expectReset(g);
}

// ---------------------------------------------------------------------------
// Satellite filter pass.

class SatFilterTest : public kel::test::KelArenaTest {
protected:
    SatFilterTest() { setenv("KEL_TRACELEVEL", "all", 1); }
    void SetUp() override {
        KelArenaTest::SetUp();
        qa_ = freshQaState();
        qa_->epochTime[1] = kT;
    }
    // GPS 5 at slot 1: L1 C/A and L2C, El 35, elevation rate 0.005 deg/s, a
    // carrier difference of 4 mm over the last second.
    QAReceiverBlock& gps5() {
        QAReceiverBlock& r = setDualFrequency(*qa_, 5, 1, 0, 3, kT, 35.0);
        r.elevRate = 0.005;
        r.carrierDiff = 0.004;
        r.obsTime = kT;
        return r;
    }
    static constexpr std::uint32_t kT = 345600000;
    std::unique_ptr<QAFilterState> qa_;
};

// A first pass, checked against the Part's steps evaluated in python3.
TEST_F(SatFilterTest, FirstPassEqualsHandValues) {
    QAReceiverBlock& r = gps5();
    EXPECT_TRUE(SatFilter_run(qa_.get()));
    EXPECT_DOUBLE_EQ(r.modelVar, 1.9709070920944214);
    EXPECT_EQ(r.varInit, 1);
    EXPECT_NEAR(r.noiseVar, 7.7681118112344008, 1e-12);
    EXPECT_NEAR(r.noiseVarP, 7.2182665500961543, 1e-12);
    EXPECT_EQ(r.normSq, 8.0f);
    EXPECT_NEAR(r.noiseRatio, 0.794117272f, 1e-6f);
    EXPECT_EQ(r.varTime, kT);
    EXPECT_EQ(r.rateTime, kT);
    EXPECT_EQ(r.rate.valid, 1);
    EXPECT_NEAR(r.rate.x0, 2.6299599008912962, 1e-9);
    EXPECT_NEAR(r.rate.x1, 3.9548252927169303, 1e-9);
    EXPECT_NEAR(r.rate.P00, 99.162496421272721, 1e-9);
    EXPECT_NEAR(r.rate.P01, 8.9508686865814049, 1e-9);
    EXPECT_NEAR(r.rate.P11, 4.3370652025439824, 1e-9);
    EXPECT_NEAR(r.rate.predObs, 5.9507746559216201, 1e-9);
    EXPECT_NEAR(r.rate.lastObs, 6.1829111206526308f, 1e-5f);
    // Nothing new: no change.
    EXPECT_FALSE(SatFilter_run(qa_.get()));
}

TEST_F(SatFilterTest, SkippedEntries) {
    const struct {
        const char* name;
        void (*spoil)(QASatEntry&, QAReceiverBlock&);
    } rows[] = {
        {"svid 255", [](QASatEntry& s, QAReceiverBlock&) { s.svid = 255; }},
        {"Galileo", [](QASatEntry& s, QAReceiverBlock&) { s.svid = 71; }},
        {"null linkL2", [](QASatEntry&, QAReceiverBlock& r) { r.linkL2 = nullptr; }},
        {"linkL2 type 255", [](QASatEntry&, QAReceiverBlock& r) { r.linkL2->signalType = 255; }},
        {"null linkL1", [](QASatEntry&, QAReceiverBlock& r) { r.linkL1 = nullptr; }},
        {"no elevation", [](QASatEntry&, QAReceiverBlock& r) { r.elevation = kNa; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qa_ = freshQaState();
        qa_->epochTime[1] = kT;
        QAReceiverBlock& r = gps5();
        row.spoil(qa_->sat[4], r);
        EXPECT_FALSE(SatFilter_run(qa_.get()));
        EXPECT_EQ(r.varInit, 0);
        EXPECT_EQ(r.varTime, kNoTime);
        EXPECT_EQ(r.rateTime, kNoTime);
    }
}

TEST_F(SatFilterTest, NoiseRatioIsCappedAtFive) {
    QAReceiverBlock& r = gps5();
    r.carrierDiff = 1.0;  // z = 5e5 mm^2, far above the limit
    SatFilter_run(qa_.get());
    EXPECT_EQ(r.noiseVar, 2.5 * 2.5 * 25.0 * static_cast<double>(r.modelVar));
    EXPECT_EQ(r.noiseRatio, 5.0f);
}

TEST_F(SatFilterTest, BadElevationRateGivesNoUpdateAndATraceLine) {
    for (double rate : {0.0, 0.02, -0.02}) {
        SCOPED_TRACE(rate);
        qa_ = freshQaState();
        qa_->epochTime[1] = kT;
        QAReceiverBlock& r = gps5();
        r.elevRate = rate;
        const kel::test::TraceCapture capture;
        EXPECT_TRUE(SatFilter_run(qa_.get()));
        expectReset(r.rate);  // not updated
        EXPECT_EQ(r.rateTime, kT);
        char text[64];
        std::snprintf(text, sizeof text, "ANT1 PRN05 bad elevRate %.5g", rate);
        bool found = false;
        for (const std::string& line : capture.lines()) found = found || line.find(text) != std::string::npos;
        EXPECT_TRUE(found) << text;
    }
    EXPECT_TRUE(kel::test::historyContains("ANT1 PRN05 bad elevRate 0\n"));
    EXPECT_TRUE(kel::test::historyContains("ANT1 PRN05 bad elevRate 0.02\n"));
}

TEST_F(SatFilterTest, RateFilterResetsAfterLongGapOrLargeVariance) {
    const struct {
        std::uint32_t gapMs;
        double P11;
        bool reset;
    } rows[] = {
        {301000, 1.0, true},     // dt > 300 s
        {300000, 1.0, false},    // 300 propagations
        {2000, 99.99995, true},  // P11 passes 100 at the first propagation
        {2000, 99.9998, false},  // and not at the second
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.gapMs << " " << row.P11);
        qa_ = freshQaState();
        qa_->epochTime[1] = kT;
        QAReceiverBlock& r = gps5();
        r.carrierDiff = kNa;  // no measurement update
        r.varTime = r.rateTime = kT - row.gapMs;
        r.varInit = 1;
        r.rate = rateOf({1.0, 2.0, 4.0, 0.5, row.P11});
        SatFilter_run(qa_.get());
        if (row.reset) {
            expectReset(r.rate);
        } else {
            const double n = row.gapMs / 1000.0;
            EXPECT_EQ(r.rate.valid, 1);
            EXPECT_NEAR(r.rate.x0, 1.0 + 0.001 * 2.0 * n, 1e-12);
            EXPECT_NEAR(r.rate.P11, row.P11 + 1e-4 * n, 1e-9);
        }
    }
}

// ---------------------------------------------------------------------------
// Thermal noise.

TEST(QaThermalNoise, TypeGroupsAtThreeElevationsOnEachSlot) {
    // first type, second type, El, first codeVar, first phaseVar (after the
    // second's share), second phaseVar, second phaseCov: the Part's formulas
    // evaluated in python3.
    const struct {
        int first, second;
        double el, code, firstPhase, secondPhase, cov;
    } rows[] = {
        {0, 2, 10, 0.050850249999999993, 1.2666920635515969e-06, 5.9301755036515972e-06,
         1.2666920635515969e-06},
        {0, 2, 30, 0.013947609999999999, 3.3341244094025753e-07, 6.7623440104025751e-07,
         3.3341244094025753e-07},
        {0, 2, 50, 0.0076177983999999995, 1.7217278286945361e-07, 2.7049892776945364e-07,
         1.7217278286945361e-07},
        {0, 3, 10, 0.050850249999999993, 8.2820346218496005e-07, 8.6207807042150396e-06, 0},
        {0, 3, 30, 0.013947609999999999, 2.2696901377716498e-07, 2.3625234423228347e-06, 0},
        {0, 3, 50, 0.0076177983999999995, 1.6390140770951998e-07, 1.0199296338904798e-06, 0},
        {8, 10, 10, 0.07661823999999999, 8.4165075084204773e-07, 5.2103428555579508e-06, 0},
        {8, 10, 30, 0.025424302499999992, 3.4647120351266799e-07, 1.6439418688873321e-06, 0},
        {8, 10, 50, 0.015830672399999995, 2.2425106378452301e-07, 8.4836128511547702e-07, 0},
        {8, 11, 10, 0.07661823999999999, 8.4165075084204773e-07, 5.2103428555579508e-06, 0},
        {8, 11, 30, 0.025424302499999992, 3.4647120351266799e-07, 1.6439418688873321e-06, 0},
        {8, 11, 50, 0.015830672399999995, 2.2425106378452301e-07, 8.4836128511547702e-07, 0},
        {17, 20, 30, 0.013947609999999999, 2.2696901377716498e-07, 2.3625234423228347e-06, 0},
        {28, 30, 50, 0.0076177983999999995, 1.6390140770951998e-07, 1.0199296338904798e-06, 0},
    };
    const std::uint32_t t = 1000;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << "/" << row.second << " El " << row.el);
        const int svid = row.first == 8 ? 40 : (row.first == 17 ? 75 : (row.first == 28 ? 170 : 5));
        // The same signals at the three slots, the row's elevation at one
        // slot at a time, the others 20 deg.
        for (int slot = 0; slot < 3; ++slot) {
            auto qa = freshQaState();
            for (int k = 0; k < 3; ++k)
                setDualFrequency(*qa, svid, k, row.first, row.second, t, k == slot ? row.el : 20.0);
            QAThermalNoise_run(qa.get());
            double code, firstPhase, secondPhase, cov;
            QAThermalNoise_getVariances(*qa, slot, static_cast<std::uint8_t>(svid), row.first, row.second,
                                        &code, &firstPhase, &secondPhase, &cov);
            EXPECT_NEAR(code, row.code, 1e-15);
            EXPECT_NEAR(firstPhase, row.firstPhase, 1e-20);
            EXPECT_NEAR(secondPhase, row.secondPhase, 1e-20);
            EXPECT_NEAR(cov, row.cov, 1e-20);
            QAThermalNoise_getVariances(*qa, (slot + 1) % 3, static_cast<std::uint8_t>(svid), row.first,
                                        row.second, &code, &firstPhase, &secondPhase, &cov);
            EXPECT_NE(code, row.code);
        }
    }
}

TEST(QaThermalNoise, MissingInputs) {
    auto qa = freshQaState();
    // Slot 2 without elevation keeps its start values; slots 0 and 1 are
    // computed.
    for (int k = 0; k < 3; ++k) setDualFrequency(*qa, 5, k, 0, 2, 1000, k == 2 ? kNa : 30.0);
    // GPS 7: the L2P entry of another time: no covariance.
    QAReceiverBlock& other = setDualFrequency(*qa, 7, 1, 0, 2, 1000, 30.0);
    other.linkL2->time = 2000;
    // GPS 9 without a second-frequency link; GPS 11 with a band entry of a
    // type without a model.
    QAReceiverBlock& single = setDualFrequency(*qa, 9, 1, 0, 3, 1000, 30.0);
    single.linkL2 = nullptr;
    QAReceiverBlock& odd = setDualFrequency(*qa, 11, 1, 0, 3, 1000, 30.0);
    odd.band[1].time = 1000;
    odd.band[1].signalType = 1;
    odd.band[1].codeVar = 5.0;
    QAThermalNoise_run(qa.get());

    double code, p1, p2, cov;
    for (int k = 0; k < 2; ++k) {
        QAThermalNoise_getVariances(*qa, k, 5, 0, 2, &code, &p1, &p2, &cov);
        EXPECT_DOUBLE_EQ(code, 0.013947609999999999);
    }
    QAThermalNoise_getVariances(*qa, 2, 5, 0, 2, &code, &p1, &p2, &cov);
    EXPECT_EQ(code, kNa);
    EXPECT_EQ(p1, kNa);
    EXPECT_EQ(p2, kNa);
    EXPECT_EQ(cov, kNa);

    QAThermalNoise_getVariances(*qa, 1, 7, 0, 2, &code, &p1, &p2, &cov);
    EXPECT_NEAR(p2, 6.7623440104025751e-07, 1e-20);
    EXPECT_EQ(cov, kNa);

    QAThermalNoise_getVariances(*qa, 1, 9, 0, 3, &code, &p1, &p2, &cov);
    EXPECT_EQ(code, kNa);

    EXPECT_EQ(odd.band[1].codeVar, kNa);
    EXPECT_EQ(odd.band[1].phaseVar, kNa);
    EXPECT_EQ(odd.band[1].phaseCov, kNa);
}

// ---------------------------------------------------------------------------
// Getters.

TEST(QaFilterGetters, ValidAndFailingKeys) {
    auto qa = freshQaState();
    QAReceiverBlock& r = setDualFrequency(*qa, 40, 2, 8, 11, 1000, 30.0);
    r.band[0].noiseVar = 0.25;
    r.band[2].noiseVar = 0.5;
    r.band[0].codeVar = 1.0;
    r.band[0].phaseVar = 2.0;
    r.band[2].phaseVar = 3.0;
    r.band[2].phaseCov = 4.0;
    double a, b, c, d;
    QAFilter_getNoiseVariances(*qa, 2, 40, 8, 11, &a, &b);
    EXPECT_EQ(a, 0.25);
    EXPECT_EQ(b, 0.5);
    QAThermalNoise_getVariances(*qa, 2, 40, 8, 11, &a, &b, &c, &d);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(c, 3.0);
    EXPECT_EQ(d, 4.0);
    // An entry never fed keeps the start value 1e-6.
    QAFilter_getNoiseVariances(*qa, 0, 40, 8, 11, &a, &b);
    EXPECT_EQ(a, 1e-6);

    const struct {
        int slot, svid, typeA, typeB;
        bool aFails, bFails;
    } rows[] = {
        {3, 40, 8, 11, true, true},   // slot above 2
        {-1, 40, 8, 11, true, true},  //
        {2, 68, 8, 11, true, true},   // GLONASS 68: no QA index
        {2, 120, 8, 11, true, true},  // SBAS: no QA index
        {2, 40, 9, 11, true, false},  // GLONASS L1P: no band
        {2, 40, 8, 12, false, true},  // GLONASS L3: no band
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.slot << " " << row.svid << " " << row.typeA << " " << row.typeB);
        const auto svid = static_cast<std::uint8_t>(row.svid);
        QAFilter_getNoiseVariances(*qa, row.slot, svid, row.typeA, row.typeB, &a, &b);
        EXPECT_EQ(a == kNa, row.aFails);
        EXPECT_EQ(b == kNa, row.bFails);
        QAThermalNoise_getVariances(*qa, row.slot, svid, row.typeA, row.typeB, &a, &b, &c, &d);
        EXPECT_EQ(a == kNa && b == kNa, row.aFails);
        EXPECT_EQ(c == kNa && d == kNa, row.bFails);
    }
}

// ---------------------------------------------------------------------------
// Elevation upkeep from the MAIN DD measurement set.

TEST(QaStateUpdate, ElevationsRatesAndAgeing) {
    auto qa = freshQaState();
    auto ps = std::make_unique<PosFilterState>();
    FilterData& f = ps->filterData[kGenKfMainDd];
    f.solType = 9;
    // GPS 5 on L1 and L2 (one satellite, two nodes), GLONASS 68 (no index).
    FilterMeas* nodes = f.meas;
    const std::uint8_t svids[] = {5, 5, 68};
    for (int k = 0; k < 3; ++k) {
        FilterMeas& m = nodes[k];
        m.svid = svids[k];
        m.satFilterSlot = 2;
        m.ephSlot = 1;
        m.satFilterSlot2 = 170;
        m.ephSlot2 = 0;
        m.next = k < 2 ? &nodes[k + 1] : nullptr;
    }
    f.measHead = &nodes[0];
    ps->satFilterData[2].geometry[1].elevation = 0.5;
    ps->satFilterData[170].geometry[0].elevation = 0.4;
    const int i = qaSatIndexFromSvid(5);
    QAReceiverBlock& rover = qa->sat[i].slot[0];
    QAReceiverBlock& base = qa->sat[i].slot[1];

    qa->epochTime[0] = qa->epochTime[1] = 10000;
    QAState_update(qa.get(), *ps, kGenKfMainDd);
    EXPECT_DOUBLE_EQ(rover.elevation, 0.5 * 180.0 / M_PI);
    EXPECT_DOUBLE_EQ(base.elevation, 0.4 * 180.0 / M_PI);
    EXPECT_EQ(rover.elevTime, 10000u);
    EXPECT_EQ(rover.elevRate, kNa);

    // 2 s later, 1 mrad higher at the rover: 0.001 * 180 / pi / 2 deg/s.
    qa->epochTime[0] = qa->epochTime[1] = 12000;
    ps->satFilterData[2].geometry[1].elevation = 0.501;
    QAState_update(qa.get(), *ps, kGenKfMainDd);
    EXPECT_NEAR(rover.elevRate, 0.028647889756541161, 1e-12);
    EXPECT_NEAR(base.elevRate, 0.0, 1e-15);

    // SOLTYPE 16: no upkeep.
    f.solType = 16;
    qa->epochTime[0] = 13000;
    QAState_update(qa.get(), *ps, kGenKfMainDd);
    EXPECT_EQ(rover.elevTime, 12000u);

    // Samples older than 600 s are dropped, slot by slot.
    qa->epochTime[0] = 12000 + 600000;
    qa->epochTime[1] = 12000 + 600001;
    QAState_update(qa.get(), *ps, kGenKfMainDd);
    EXPECT_EQ(rover.elevTime, 12000u);
    EXPECT_EQ(base.elevTime, kNoTime);
    EXPECT_EQ(base.elevation, kNa);
    EXPECT_EQ(base.elevRate, kNa);
}

}  // namespace
