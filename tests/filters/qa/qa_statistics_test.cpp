// QA statistics: the pem getter, the ionosphere single differences against
// the reference satellites of the RTK state, and the sdi statistic (restart,
// recursive update against the Part's steps evaluated in python3, loss of
// lock, arc restart, median), with the whole-second gate of QAFilter_run.
#include "engine/filters/qa/qa_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/filters/qa/qa_filter.h"
#include "tests/filters/qa/qa_test_support.h"

namespace {

using kel::test::freshQaState;
// Not-available marker of the double fields. The tests compare it with EXPECT_EQ, so the code has
// to store this exact value, not something near it.
constexpr double kNa = kel::test::kQaNa;
const double kL1 = kel::test::kGpsL1Wavelength;
const double kL2 = kel::test::kGpsL2Wavelength;

// The result goes straight into array subscripts without a check, so pass only SVIDs that have a
// QA index. 68 and 255 have none and are handed to the code under test as raw SVIDs instead.
int idx(int svid) { return qaSatIndexFromSvid(svid); }

// ---------------------------------------------------------------------------
// Pem.

TEST(QaPem, ValueWithinOneSecondOfTheSlotTime) {
    auto qa = freshQaState();
    qa->epochTime[1] = 50000;
    QAPemEntry& gps = qa->pem[idx(5)];
    gps.value[1] = 0.09;
    QAPemEntry& glo = qa->pem[idx(40)];
    glo.value[1] = 0.16;
    // Each row sets one PEM time and asks for one satellite, signal type and slot at epoch 50000.
    // The limit is open on both sides: 49001 and 50999 are 999 ms away and pass, while 49000 and
    // 51000 are 1000 ms away and give kNa.
    const struct {
        int svid, type, slot;
        std::uint32_t pemTime;
        double expected;
    } rows[] = {
        {5, 0, 1, 50000, 0.09},  {5, 0, 1, 49001, 0.09},  {5, 0, 1, 50999, 0.09},
        {5, 0, 1, 49000, kNa},   {5, 0, 1, 51000, kNa},    // 1,000 ms or more away
        {5, 2, 1, 50000, kNa},   {5, 3, 1, 50000, kNa},    // not a first-frequency type
        {40, 8, 1, 50000, 0.16}, {40, 9, 1, 50000, kNa},   //
        {5, 0, 3, 50000, kNa},   {68, 8, 1, 50000, kNa},   // slot above 2, SVID without index
        {5, 17, 1, 50000, 0.09}, {5, 28, 1, 50000, 0.09},  // any first-frequency type of the table
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.svid << " " << r.type << " " << r.slot << " " << r.pemTime);
        // Both entries get the row's time, so a kNa for a row at 50000 can only come from the
        // type, the slot or the SVID, not from age.
        gps.time[1] = glo.time[1] = r.pemTime;
        EXPECT_EQ(QAPem_getSatValue(*qa, static_cast<std::uint8_t>(r.svid), r.type, r.slot), r.expected);
    }
}

// ---------------------------------------------------------------------------
// Ionosphere single differences.

class QaIonoTest : public ::testing::Test {
protected:
    void SetUp() override {
        qa_ = freshQaState();
        rtk_ = std::make_unique<RtkState>();
        // SVID 0xFF marks an empty reference slot. Without this fill the zeros of a new RtkState
        // would stand in the slots that a test does not set.
        for (RtkRefSat& r : rtk_->refSat) r = {0xFF, 0xFF, 0};
        for (int svid : {5, 7, 9, 40, 45}) {
            qa_->sat[idx(svid)].svid = static_cast<std::uint8_t>(svid);
            // With ionoRef at 0 the expected single differences follow from the ionoValue fields
            // alone.
            qa_->iono[idx(svid)].ionoRef = 0.0;
        }
        setValues(1.0);
    }
    // Ionosphere values of the epoch: GPS 5, 7, 9 and GLONASS 40, 45.
    void setValues(double scale) {
        // These values and their multiples by 1, 2 and 3 are exact in binary, which is why the
        // tests can compare differences with EXPECT_EQ. Keep to such fractions when changing them.
        const int svids[] = {5, 7, 9, 40, 45};
        const double values[] = {0.5, 0.75, 1.25, 2.0, 3.5};
        for (int k = 0; k < 5; ++k) qa_->iono[idx(svids[k])].ionoValue = scale * values[k];
    }
    QAIonoEntry& iono(int svid) { return qa_->iono[idx(svid)]; }

    std::unique_ptr<QAFilterState> qa_;
    std::unique_ptr<RtkState> rtk_;
};

// Slots 0 and 1 both offer a GPS satellite and slots 2 and 3 both a GLONASS one. The later slot
// wins, giving 7 and 45. The run for filter 6 comes first to show that it leaves both references
// at 255.
TEST_F(QaIonoTest, ReferencesFromTheRtkStateHighestBandWins) {
    rtk_->refSat[0].svid = 5;
    rtk_->refSat[1].svid = 7;
    rtk_->refSat[2].svid = 40;
    rtk_->refSat[3].svid = 45;
    rtk_->refSat[4].svid = 80;  // Galileo: no reference of the statistic
    QAFilter_runIono(qa_.get(), 6, *rtk_, 1000.0);
    EXPECT_EQ(qa_->ionoRefGps, 255);
    EXPECT_EQ(qa_->ionoRefGlo, 255);
    QAFilter_runIono(qa_.get(), kGenKfMainDd, *rtk_, 1000.0);
    EXPECT_EQ(qa_->ionoRefGps, 7);
    EXPECT_EQ(qa_->ionoRefGlo, 45);
    // Single differences against the references, the references' own 0.
    EXPECT_EQ(iono(7).singleDiff, 0.0);
    EXPECT_EQ(iono(45).singleDiff, 0.0);
    EXPECT_EQ(iono(5).singleDiff, 0.5 - 0.75);
    EXPECT_EQ(iono(9).singleDiff, 1.25 - 0.75);
    EXPECT_EQ(iono(40).singleDiff, 2.0 - 3.5);
    // On the first epoch of an arc firstDiff takes the single difference itself, here 1.25 - 0.75,
    // and the count becomes 1. A count of 1 also shows that the earlier run for filter 6 added
    // nothing.
    EXPECT_EQ(iono(9).firstDiff, 0.5);
    EXPECT_EQ(iono(9).count, 1);
}

TEST_F(QaIonoTest, GpsReferenceChangeClearsOnlyGpsEntries) {
    QAIono_run(qa_.get(), 5, 40, 100.0);
    setValues(2.0);
    QAIono_run(qa_.get(), 5, 40, 101.0);
    EXPECT_EQ(iono(9).count, 2);
    // firstDiff keeps the value of the first epoch, 1.25 - 0.5 = 0.75, while singleDiff follows
    // the doubled values to 1.5.
    EXPECT_EQ(iono(9).firstDiff, 0.75);
    EXPECT_EQ(iono(9).singleDiff, 1.5);
    EXPECT_EQ(iono(45).count, 2);

    setValues(3.0);
    QAIono_run(qa_.get(), 7, 40, 102.0);
    EXPECT_EQ(qa_->ionoRefGps, 7);
    // GPS: a new arc against 7.
    EXPECT_EQ(iono(9).count, 1);
    // This is 1.5, the same number as before the reference change, so it cannot reveal the new arc
    // by itself. The count of 1 and the firstDiff equal to singleDiff do that.
    EXPECT_EQ(iono(9).singleDiff, 3.0 * (1.25 - 0.75));
    EXPECT_EQ(iono(9).firstDiff, iono(9).singleDiff);
    EXPECT_EQ(iono(5).count, 1);
    EXPECT_EQ(iono(7).singleDiff, 0.0);
    // GLONASS: the arc goes on.
    EXPECT_EQ(iono(45).count, 3);
    EXPECT_EQ(iono(45).firstDiff, 1.5);
    EXPECT_EQ(iono(45).singleDiff, 3.0 * 1.5);
}

TEST_F(QaIonoTest, UnusableReferences) {
    QAIono_run(qa_.get(), 5, 40, 100.0);
    ASSERT_EQ(iono(9).count, 1);
    // A reference without a value makes its constellation's entries not
    // available; the other constellation goes on.
    iono(5).ionoValue = kNa;
    QAIono_run(qa_.get(), 5, 40, 101.0);
    EXPECT_EQ(iono(9).singleDiff, kNa);
    EXPECT_EQ(iono(9).firstDiff, kNa);
    // A count of -1 is the cleared state, distinct from 0.
    EXPECT_EQ(iono(9).count, -1);
    EXPECT_EQ(iono(45).count, 2);
    // An entry without a value of its own is cleared.
    iono(45).ionoValue = kNa;
    QAIono_run(qa_.get(), 5, 40, 102.0);
    EXPECT_EQ(iono(45).count, -1);
    // GLONASS 68 has no QA index: not usable, like none at all.
    setValues(1.0);
    // With neither reference usable the entries of both constellations are cleared, but the stored
    // reference SVIDs stay as the earlier runs left them.
    QAIono_run(qa_.get(), 255, 68, 103.0);
    EXPECT_EQ(qa_->ionoRefGlo, 40);  // unchanged: no reference was usable
    for (int svid : {5, 7, 9, 40, 45}) {
        EXPECT_EQ(iono(svid).singleDiff, kNa) << svid;
        EXPECT_EQ(iono(svid).count, -1) << svid;
    }
    // These direct calls rely on the run above having cleared all five entries. For a usable
    // reference each call sets its differences to 0 and adds one to the count, so 40 goes from -1
    // to 0 and then to 1.
    EXPECT_FALSE(QAIono_checkRef(qa_.get(), 68));
    EXPECT_FALSE(QAIono_checkRef(qa_.get(), 255));
    EXPECT_TRUE(QAIono_checkRef(qa_.get(), 40));
    EXPECT_EQ(iono(40).singleDiff, 0.0);
    EXPECT_EQ(iono(40).firstDiff, 0.0);
    EXPECT_EQ(iono(40).count, 0);
    EXPECT_TRUE(QAIono_checkRef(qa_.get(), 40));
    EXPECT_EQ(iono(40).count, 1);
}

// ---------------------------------------------------------------------------
// Sdi.

TEST(QaSdi, RestartCorrelationOfTheBaseline) {
    // Non-zero start values, so that the reset has something to clear.
    QASdiEntry e{};
    e.mean = 5.0;
    e.active = 1;
    e.epochCount = 9;
    // th(30) and th(30) / (1 - rho^2) for 5 km, evaluated in python3.
    const struct {
        // At 0 and 0.1 the result is th(30) itself, so rho counts as 0 there. At 5000 the factor
        // is 16.2124 / 2.0437, about 7.93, which means rho^2 is about 0.874.
        double baseline, varMean;
    } rows[] = {{0.0, 2.0437307466863217}, {0.1, 2.0437307466863217}, {5000.0, 16.212354480511046}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.baseline);
        QASdi_resetEntry(&e, 30.0, r.baseline);
        EXPECT_NEAR(e.varMean, r.varMean, 1e-12);
        EXPECT_NEAR(e.varMeanSq, 4.0 * r.varMean, 4e-12);
        EXPECT_EQ(e.mean, 0.0);
        EXPECT_EQ(e.active, 0);
        EXPECT_EQ(e.epochCount, 0);
    }
}

TEST(QaSdi, MedianOfThePositiveCoefficients) {
    // The median is the element of zero-based rank n / 2, with no averaging. For four values that
    // is rank 2, the upper of the middle pair, so 1, 2, 3, 4 gives 3.
    const struct {
        std::vector<double> values;
        double median;
    } rows[] = {
        {{1, 2, 3}, 2}, {{1, 2, 3, 4}, 3}, {{3, 1, 2}, 2}, {{4, 3, 2, 1}, 3}, {{7}, 7}, {{2, 2, 1, 2}, 2},
    };
    for (const auto& r : rows) {
        // qaSelectRank works through a mutable pointer, so it gets a copy.
        std::vector<double> v = r.values;
        EXPECT_EQ(qaSelectRank(v.data(), static_cast<int>(v.size()), static_cast<int>(v.size()) / 2),
                  r.median);
        // Through the statistic: entries that do not pass the link checks
        // keep their coefficients; non-positive ones do not count.
        auto qa = freshQaState();
        // The values are spread with gaps, so the statistic has to gather them from the whole
        // array. If the -1 at index 0 were counted, the row 1, 2, 3, 4 would give 2 instead of 3.
        for (std::size_t k = 0; k < r.values.size(); ++k) qa->sdi[3 * k + 1].coefficient = r.values[k];
        qa->sdi[0].coefficient = -1.0;
        QASdi_run(qa.get(), 5000.0);
        EXPECT_EQ(qa->sdiMedian, r.median);
    }
    auto qa = freshQaState();
    QASdi_run(qa.get(), 5000.0);
    EXPECT_EQ(qa->sdiMedian, kNa);  // no positive coefficient

    // The fixed seed makes a failure repeatable. Drawing from only 20 values forces duplicates in
    // every array longer than 20.
    std::mt19937 rng(60);
    std::uniform_int_distribution<int> size(1, 135), value(1, 20);
    for (int n = 0; n < 300; ++n) {
        std::vector<double> v(static_cast<std::size_t>(size(rng)));
        for (double& x : v) x = value(rng);
        const int k = std::uniform_int_distribution<int>(0, static_cast<int>(v.size()) - 1)(rng);
        // Sort a copy taken before the call, since the selection may reorder v.
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(qaSelectRank(v.data(), static_cast<int>(v.size()), k), sorted[static_cast<std::size_t>(k)]);
    }
}

// GPS 5 tracked on L1 C/A and L2P at slots 0 and 1, El 40, phase variances
// 1e-6 (L1) and 2e-6 (L2) m^2 without covariance, both continuity bytes set.
class QaSdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        qa_ = freshQaState();
        QASatEntry& s = qa_->sat[idx(5)];
        s.svid = 5;
        for (int k = 0; k < 2; ++k) {
            QAReceiverBlock& r = s.slot[k];
            // The links point into the same block's own bands, so a test that edits a band changes
            // what the statistic sees through the link. They hold only while the state stays in
            // place.
            r.linkL1 = &r.band[0];
            r.linkL2 = &r.band[1];
            r.band[0].signalType = 0;
            r.band[1].signalType = 2;
            r.band[0].wavelength = kL1;
            r.band[1].wavelength = kL2;
            r.band[0].phaseVar = 1e-6;
            r.band[1].phaseVar = 2e-6;
            r.band[1].phaseCov = 0.0;
            r.band[0].lockStatus = r.band[1].lockStatus = 0;
            r.elevation = 40.0;
        }
        qa_->iono[idx(5)].continuous[0] = qa_->iono[idx(5)].continuous[1] = 1;
    }
    // One whole second at time t with the ionosphere value v (m); linked
    // entries current when fed.
    void second(std::uint32_t t, double v, bool fed = true) {
        qa_->epochTime[0] = qa_->epochTime[1] = t;
        // When not fed, the bands carry the time of the previous second. The entry then fails the
        // link checks, yet the second is still counted.
        for (QAReceiverBlock& r : qa_->sat[idx(5)].slot)
            for (QABandEntry& b : r.band) b.time = fed ? t : t - 1000;
        qa_->iono[idx(5)].ionoValue = v;
        QASdi_run(qa_.get(), 5000.0);
    }
    // Refers into the current state. SetUp replaces that state, so do not keep the reference
    // across a repeated SetUp.
    QASdiEntry& sdi() { return qa_->sdi[idx(5)]; }
    QABandEntry& baseL2() { return qa_->sat[idx(5)].slot[1].band[1]; }
    std::unique_ptr<QAFilterState> qa_;
};

TEST_F(QaSdiTest, UpdatesEqualHandValues) {
    second(1000, 0.010);
    EXPECT_EQ(sdi().active, 1);
    // The ionosphere value is in metres and the statistic in millimetres: 0.010 becomes an offset
    // of 10.0, which makes the first z equal to 0.
    EXPECT_NEAR(sdi().offset, 10.0, 1e-12);
    EXPECT_EQ(sdi().mean, 0.0);
    EXPECT_NEAR(sdi().varMean, 6.6166156505581881, 1e-9);
    EXPECT_NEAR(sdi().varMeanSq, 26.466462602232752, 1e-9);
    EXPECT_EQ(sdi().tau, 0.0);
    second(2000, 0.0135);
    EXPECT_EQ(sdi().epochCount, 1);
    // z is 13.5 - 10 = 3.5. Mean and mean square move with one gain, about 0.2138: 0.2138 * 3.5 =
    // 0.748 and 0.2138 * 12.25 = 2.619.
    EXPECT_NEAR(sdi().mean, 0.74823541470272836, 1e-9);
    EXPECT_NEAR(sdi().meanSq, 2.6188239514595493, 1e-9);
    EXPECT_NEAR(sdi().varMean, 5.2025120980380759, 1e-9);
    // Mean square minus squared mean: 2.6188 - 0.7482^2 = 2.0590.
    EXPECT_NEAR(sdi().variance, 2.0589677156441852, 1e-9);
    EXPECT_NEAR(sdi().tau, 2.7245898013318235, 1e-8);
    EXPECT_NEAR(sdi().coefficient, -0.34308203973363527, 1e-9);
    second(3000, 0.0085);
    // z is 8.5 - 10 = -1.5 and the gain has dropped to about 0.1761, so the mean goes from 0.7482
    // to 0.7482 - 0.1761 * 2.2482 = 0.3522.
    EXPECT_NEAR(sdi().mean, 0.35222459607222828, 1e-9);
    EXPECT_NEAR(sdi().meanSq, 2.5538582125547804, 1e-9);
    EXPECT_NEAR(sdi().varMeanSq, 17.146210079843268, 1e-9);
    EXPECT_NEAR(sdi().tau, 3.4422034324727986, 1e-8);
    EXPECT_NEAR(sdi().coefficient, -0.19955931350544032, 1e-9);
    // The only updated entry has a negative coefficient, and those do not count for the median.
    EXPECT_EQ(qa_->sdiMedian, kNa);
}

TEST_F(QaSdiTest, LossOfLockRelevelsTheArc) {
    second(1000, 0.010);
    second(2000, 0.0135);
    const double mean = sdi().mean;
    baseL2().lockStatus = 1;
    second(3000, 0.050);
    EXPECT_EQ(sdi().restart, 0);
    // The new offset is chosen so that z = 50 - offset equals the old mean. The jump from 13.5 to
    // 50 mm therefore does not reach the mean.
    EXPECT_NEAR(sdi().offset, 50.0 - mean, 1e-12);
    EXPECT_NEAR(sdi().mean, mean, 1e-12);  // z equals the mean after re-levelling
    EXPECT_EQ(sdi().epochCount, 2);        // not restarted
    // A cleared continuity byte does the same.
    baseL2().lockStatus = 0;
    // The lock status is back at 0, so the continuity byte is the only trigger left.
    qa_->iono[idx(5)].continuous[1] = 0;
    second(4000, 0.080);
    EXPECT_NEAR(sdi().offset, 80.0 - mean, 1e-9);
    EXPECT_EQ(sdi().epochCount, 3);
}

// The starting second has count 0 and each unfed second adds one. After 299 of them the next fed
// second still updates the old arc and brings the count to 300. After 300 it finds the limit
// reached and starts a new arc from its own value.
TEST_F(QaSdiTest, ArcRestartsAfter300CountedSeconds) {
    for (int skipped : {299, 300}) {
        SCOPED_TRACE(skipped);
        // Both rows share one fixture object, so the state has to be rebuilt for each.
        SetUp();
        second(1000, 0.010);
        std::uint32_t t = 1000;
        for (int k = 0; k < skipped; ++k) second(t += 1000, 0.020, false);
        EXPECT_EQ(sdi().epochCount, skipped);
        second(t += 1000, 0.030);
        if (skipped == 300) {
            EXPECT_EQ(sdi().epochCount, 0);
            EXPECT_NEAR(sdi().offset, 30.0, 1e-12);
            EXPECT_EQ(sdi().mean, 0.0);
        } else {
            EXPECT_EQ(sdi().epochCount, 300);
            EXPECT_NEAR(sdi().offset, 10.0, 1e-12);
            // The old offset of 10 still applies, so z is 30 - 10 = 20 and pulls the mean above 0.
            EXPECT_GT(sdi().mean, 0.0);
        }
    }
}

TEST_F(QaSdiTest, NoUpdateWithoutAnIonosphereValue) {
    second(1000, 0.010);
    second(2000, 0.0135);
    // A copy by value, because sdi() returns a reference that would follow the next update.
    const QASdiEntry before = sdi();
    second(3000, kNa);
    EXPECT_EQ(sdi().mean, before.mean);
    EXPECT_EQ(sdi().meanSq, before.meanSq);
    EXPECT_EQ(sdi().updateCount, before.updateCount);
    // The second counts towards the arc length even though nothing was updated.
    EXPECT_EQ(sdi().epochCount, 2);
    // Never started: stays inactive.
    SetUp();
    second(1000, kNa);
    EXPECT_EQ(sdi().active, 0);
}

TEST_F(QaSdiTest, RunsOnlyOnWholeSecondsOfSlotZero) {
    auto ps = std::make_unique<PosFilterState>();
    ps->filterData[kGenKfMainDd].solType = 16;
    // 0xFFFFFFFF leaves a remainder of 295 ms and so is no whole second. Time 0 is one and must
    // run, not be taken for an unset time.
    const struct {
        std::uint32_t t;
        bool runs;
    } rows[] = {{5000, true}, {5500, false}, {0xFFFFFFFFu, false}, {0, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.t);
        SetUp();
        // The inputs are set by hand because second() calls QASdi_run directly and would bypass
        // the gate in QAFilter_run.
        qa_->epochTime[0] = qa_->epochTime[1] = r.t;
        for (QAReceiverBlock& b : qa_->sat[idx(5)].slot)
            for (QABandEntry& e : b.band) e.time = r.t;
        qa_->iono[idx(5)].ionoValue = 0.01;
        QAFilter_run(qa_.get(), *ps, kGenKfMainDd, 5000.0);
        EXPECT_EQ(sdi().active, r.runs ? 1 : 0);
        // Another filter: nothing at all.
        SetUp();
        QAFilter_run(qa_.get(), *ps, 6, 5000.0);
        EXPECT_EQ(sdi().active, 0);
    }
}

}  // namespace
