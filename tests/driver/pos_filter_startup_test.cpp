// Start-up of the position filters through the decoding driver with default
// settings: no assertion, and every field group the start-up writes holds
// its start value; a second start-up with an a-priori position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/filters/common/feb_storage.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/support/test_env.h"

namespace {

// Marks a double field that holds no value yet. It is -(2^11 * 5^10), and 5^10 = 9765625 fits the
// 24-bit significand of a float, so this constant and the float one below are exactly the same
// number and the rows can compare with == and != without a tolerance.
constexpr double kNotSet = -2e10;
constexpr float kNotSetF = -2e10f;
constexpr std::uint32_t kNoTime = 0xFFFFFFFFu;

// QA satellite index -> SVID: GPS 1-32, GLONASS 38-67, Galileo 71-106,
// BeiDou 161-197.
int svidOfQaIndex(int i) {
    // The offsets skip the SVID gaps between constellations: index 31 gives 32, 32 gives 38, 61
    // gives 67, 62 gives 71, 98 gives 161 and 134 gives 197. The index is not range-checked; the
    // callers loop over 0 to 134.
    if (i < 32) return i + 1;
    if (i < 62) return i + 6;
    if (i < 98) return i + 9;
    return i + 63;
}

// Returns the assertion count and drops the error count. It is a total, not a yes or no, so a test
// takes one reading before the step under test and compares a second one with it.
int assertions() {
    int errors = 0;
    int asserts = 0;
    SdkHal_getErrorCounts(&errors, &asserts);
    return asserts;
}

// Exact comparison, meant for start values that are stored and not computed. A NaN element makes
// it false, and n = 0 makes it true.
bool allDoubles(const double* v, std::size_t n, double want) {
    return std::all_of(v, v + n, [want](double x) { return x == want; });
}

// True when elements (1..rows, 1..cols) of m lie in the block's own storage
// and are all zero.
template <class Block>
bool setUpOver(NavMatrix m, Block& block, bool cleared) {
    // Matrices are indexed from 1, so element (1, 1) must be data[1] and the last one data[kRows *
    // kCols]; for 80 x 80 that is data[6400]. Comparing both corners catches a wrong base as well
    // as a wrong row length. The null test has to come first because m[1] already reads the row
    // table.
    if (m == nullptr || &m[1][1] != &block.data[1] ||
        &m[Block::kRows][Block::kCols] != &block.data[Block::kRows * Block::kCols])
        return false;
    // With cleared false just the placement is checked and the contents may be anything.
    if (!cleared) return true;
    for (int i = 1; i <= Block::kRows; ++i)
        for (int j = 1; j <= Block::kCols; ++j)
            if (m[i][j] != 0.0) return false;
    return true;
}

// One field group of the start-up: the predicate returns false at its first mismatch, and the text
// is what the failure message shows, so it has to identify the group by itself.
struct Row {
    const char* group;
    std::function<bool(NavEngineContext&)> holds;
};

// Owns the driver state of one test. env_ is constructed before SetUp and destroyed after
// TearDown, so the state is both created and freed while the user environment is in place.
class PosFilterStartup : public ::testing::Test {
protected:
    void SetUp() override {
        // The callbacks and the error hook go in before the test body creates a state, so they are
        // already installed while the creation runs.
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
    }
    // Runs after a failed ASSERT too, so a test that stops early still gives its state back.
    void TearDown() override { PPECompute_FreeQBNBlockProcessing(&state_); }

    kel::test::ScopedUserEnv env_;
    // Filled by the creation call through its address; null until then.
    PPEComputeState* state_ = nullptr;
};

TEST_F(PosFilterStartup, DefaultStartValuesOfEveryFieldGroup) {
    // Assertions counted earlier in the same process are part of this reading, so the check after
    // the creation sees the new ones alone.
    const int before = assertions();
    // A fatal check, because the rest of the test dereferences the engine of this state.
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &state_), 0x000C1080u);
    EXPECT_EQ(assertions(), before);
    NavEngineContext& e = *PPECompute_getEngine(state_);

    // Each predicate takes the engine as a parameter and captures nothing, so the table can be
    // built before any field is read.
    const std::vector<Row> rows = {
        {"measurement epochs: invalid, ages of every correction source unset",
         [](NavEngineContext& c) {
             for (const PosFilterMeasEpoch& m : c.posFilterState.measEpoch) {
                 if (m.valid != 0 || m.nrSats != 0) return false;
                 for (const PosFilterSatMeasEpoch& s : m.sat)
                     for (const RangeCorr& r : s.rangeCorr)
                         if (r.age != kNotSetF || r.valid != 0) return false;
             }
             return true;
         }},
        {"IonoCorr B of every satellite and filter: both signal types 0xFF; A zero",
         [](NavEngineContext& c) {
             // A and B of one usage record start differently: the signal types of B are 0xFF while
             // those of A are 0, and the valid flag of B is 0. Filling the whole record with a
             // single byte value would therefore fail this row.
             for (const PosFilterMeasEpoch& m : c.posFilterState.measEpoch)
                 for (const PosFilterSatMeasEpoch& s : m.sat)
                     for (const SatFilterUsage& u : s.usage)
                         if (u.ionoB.sigType1 != 0xFF || u.ionoB.sigType2 != 0xFF || u.ionoB.valid != 0 ||
                             u.ionoA.sigType1 != 0 || u.ionoA.sigType2 != 0)
                             return false;
             return true;
         }},
        {"IonoEstState of both receivers: signal types 34",
         [](NavEngineContext& c) {
             for (const PosFilterAuxReceiver& r : c.posFilterWork.aux.receiver)
                 for (const IonoEstState& i : r.ionoEst)
                     if (i.sigType1 != 34 || i.sigType2 != 34 || i.count != 0 || i.prevType1 != 0)
                         return false;
             return true;
         }},
        {"PPP supervision: four floats unset, mode 1, trailer zero",
         [](NavEngineContext& c) {
             for (const PosFilterPppSat& p : c.posFilterState.pppSat)
                 if (p.value != kNotSetF || p.startValue != kNotSetF || p.startVariance != kNotSetF ||
                     p.heldInteger != kNotSetF || p.mode != 1 || p.started != 0 || p.firstTime != 0.0)
                     return false;
             return c.posFilterState.pppTrailer.resetDone == 0 &&
                    c.posFilterState.pppTrailer.eventTime == 0.0;
         }},
        {"correction sources empty, station table of the correction context",
         [](NavEngineContext& c) {
             for (const CorrSourceRef& r : c.posFilterState.corrSource)
                 if (r.station != nullptr || r.id != 0) return false;
             // Compares addresses, not contents: the filter state must refer to the station table
             // inside the correction context of this same engine, so both see one set of stations.
             return c.posFilterState.baseTable == c.diffCorrContext.rtcmvBases;
         }},
        {"status by SOLTYPE: 1, SOLTYPE 13 24",
         [](NavEngineContext& c) {
             // The index is the SOLTYPE itself; entry 13 must hold 24 and the other fourteen 1.
             for (int t = 0; t < 15; ++t)
                 if (c.posFilterOutput.statusBySolType[t] != (t == 13 ? 24 : 1)) return false;
             return true;
         }},
        {"output tail: flag records, mapped code 0, word 1, three references",
         [](NavEngineContext& c) {
             const PosFilterOutput& o = c.posFilterOutput;
             // One line of seven words per flag record, in record order. The lines differ in their
             // leading words, so exchanged records are detected.
             const std::int32_t want[3][7] = {
                 {2, 11, 8, 11, 11, 11, 11}, {5, 11, 11, 11, 11, 11, 11}, {11, 11, 11, 11, 11, 11, 11}};
             for (int r = 0; r < 3; ++r) {
                 if (o.flagRecords[r].flag != 0) return false;
                 if (!std::equal(want[r], want[r] + 7, o.flagRecords[r].words)) return false;
             }
             // The three references must point into this engine. Note that corrState refers to the
             // external-sensor context, not to the correction context.
             return o.mappedDatumCode == 0 && o.datumCode == 0 && o.errorWord == 1 &&
                    o.diffCorr == &c.diffCorrContext && o.state == &c.posFilterState &&
                    o.corrState == &c.extSensorContext;
         }},
        {"solutions: SOLTYPE words 16, Boot 1, KFinit 0, reference (6378137, 0, 0) and (0, 0, 0)",
         [](NavEngineContext& c) {
             for (const PosFilterSolution& s : c.posFilterOutput.solution) {
                 if (s.solType != 16 || s.reference.previousSolType != 16 || s.boot != 1 || s.kfInit != 0)
                     return false;
                 // The two forms of the reference agree with each other: latitude, longitude and
                 // height of zero lie on the equator at the prime meridian, where x is the
                 // semi-major axis 6378137 m and y and z are 0.
                 if (s.reference.refXyz[0] != 6378137.0 || s.reference.refXyz[1] != 0.0 ||
                     s.reference.refXyz[2] != 0.0 || !allDoubles(s.reference.refLlh, 3, 0.0))
                     return false;
             }
             return true;
         }},
        {"solutions: both state-index tables unset",
         [](NavEngineContext& c) {
             for (const PosFilterSolution& s : c.posFilterOutput.solution)
                 for (const PosFilterStateIndexTable& t : s.stateIndex) {
                     // The unset state number is compared as 0xFFFF here and as -1 for the base
                     // clocks. The two are not interchangeable: a signed 16-bit field holding -1
                     // is promoted to int and does not equal 0xFFFF.
                     for (const PosFilterOffsetIndex& o : t.offsets)
                         if (o.used != 0xFF || o.state != 0xFFFF) return false;
                     for (const PosFilterBaseClockIndex& b : t.baseClocks)
                         if (b.used != 0xFF || b.state != -1) return false;
                 }
             return true;
         }},
        {"solutions: the 80 x 80 matrix over the record, both members",
         [](NavEngineContext& c) {
             // matrixCopy must be the same pointer as matrix, not a second matrix, so a write
             // through either member shows in both.
             for (PosFilterSolution& s : c.posFilterOutput.solution)
                 if (!setUpOver(s.matrix, s.matrixBlock, true) || s.matrixCopy != s.matrix) return false;
             return true;
         }},
        {"work matrices set up and cleared, two vectors zero",
         [](NavEngineContext& c) {
             PosFilterWorkArea& w = c.posFilterWork;
             // The large matrix is the exception in this chain: its placement is checked but not
             // its contents. The other blocks must also be zero in each element.
             bool ok = setUpOver(w.normal, w.normalBlock, true) &&
                       setUpOver(w.covariance, w.covarianceBlock, true) &&
                       setUpOver(w.predicted, w.predictedBlock, true) &&
                       setUpOver(w.transition, w.transitionBlock, true) &&
                       setUpOver(w.scratch, w.scratchBlock, true) && setUpOver(w.saved, w.savedBlock, true) &&
                       setUpOver(w.design, w.designBlock, true) && setUpOver(w.large, w.largeBlock, false);
             for (int k = 0; k < kPosFilterWorkSmall; ++k)
                 ok = ok && setUpOver(w.small[k], w.smallBlock[k], true);
             for (int k = 0; k < 3; ++k) ok = ok && setUpOver(w.matrices.m[k], w.matrices.block[k], true);
             // These two are plain vectors counted from 0, unlike the matrices, so the check
             // starts at the first element.
             return ok && allDoubles(w.rhs, 36, 0.0) && allDoubles(w.correction, 36, 0.0);
         }},
        {"QA filter: epoch times none, satellites empty, band entries unset",
         [](NavEngineContext& c) {
             const QAFilterState& q = c.posFilterState.qaFilter;
             for (std::uint32_t t : q.epochTime)
                 if (t != kNoTime) return false;
             for (const QASatEntry& s : q.sat) {
                 if (s.svid != 255) return false;
                 for (const QAReceiverBlock& r : s.slot) {
                     if (r.elevTime != kNoTime || r.rateTime != kNoTime || r.varTime != kNoTime ||
                         r.obsTime != kNoTime || r.elevation != kNotSet || r.elevRate != kNotSet ||
                         r.linkL1 != nullptr || r.linkL2 != nullptr || r.linkL3 != nullptr ||
                         !allDoubles(r.unused, 10, kNotSet) || r.carrierDiff != kNotSet ||
                         r.marker != 0x80000000u || r.markerByte != 0 || r.varInit != 0 ||
                         r.noiseVar != 0.0 || r.rate.x0 != 0.0)
                         return false;
                     // Not every band field starts unset: lockStatus is 3 and noiseVar 1e-6,
                     // whereas the noiseVar of the enclosing receiver block is 0.
                     for (const QABandEntry& b : r.band)
                         if (b.time != kNoTime || b.signalType != 255 || b.spare != 255 ||
                             b.lockStatus != 3 || b.wavelength != kNotSet || b.spare1 != kNotSet ||
                             b.codeVar != kNotSet || b.spare2 != kNotSet || b.phaseVar != kNotSet ||
                             b.phaseCov != kNotSet || b.noiseVar != 1e-6)
                             return false;
                 }
             }
             return true;
         }},
        {"pem: SVID of the index, times none, doubles unset",
         [](NavEngineContext& c) {
             for (int i = 0; i < 135; ++i) {
                 const QAPemEntry& p = c.posFilterState.qaFilter.pem[i];
                 if (p.svid != svidOfQaIndex(i)) return false;
                 // k runs over the three elements of each array; for group1, group2 and group3 one
                 // fixed outer index is sampled.
                 for (int k = 0; k < 3; ++k)
                     if (p.time[k] != kNoTime || p.time2[k] != kNoTime || p.time3[k] != kNoTime ||
                         p.value[k] != kNotSet || p.group1[1][k] != kNotSet || p.group2[2][k] != kNotSet ||
                         p.group3[1][k] != kNotSet || p.counters[k].value != 0 || p.counters[k].flag != 0)
                         return false;
             }
             return true;
         }},
        {"iono statistic: doubles unset, words and count -1, references 255",
         [](NavEngineContext& c) {
             const QAFilterState& q = c.posFilterState.qaFilter;
             for (int i = 0; i < 135; ++i) {
                 const QAIonoEntry& n = q.iono[i];
                 // Doubles use the -2e10 mark, while the integer fields use -1, so a count of 0
                 // would not pass as unset. Of the small arrays single elements are sampled.
                 if (n.svid != svidOfQaIndex(i) || n.ionoValue != kNotSet || n.singleDiff != kNotSet ||
                     n.ionoRef != kNotSet || n.firstDiff != kNotSet || n.count != -1 || n.spare != -1 ||
                     n.words[1] != -1 || n.spare2[1] != -1 || n.first[1] != kNotSet ||
                     n.second[0] != kNotSet || n.continuous[0] != 0 || n.continuous[1] != 0)
                     return false;
             }
             return q.ionoRefGps == 255 && q.ionoRefGlo == 255;
         }},
        {"sdi: varMean and varMeanSq +infinity, the rest zero",
         [](NavEngineContext& c) {
             const double inf = std::numeric_limits<double>::infinity();
             for (int i = 0; i < 135; ++i) {
                 const QASdiEntry& s = c.posFilterState.qaFilter.sdi[i];
                 // Infinity compares equal to itself, so the two variances can be tested with !=
                 // like the finite fields.
                 if (s.svid != svidOfQaIndex(i) || s.varMean != inf || s.varMeanSq != inf || s.mean != 0.0 ||
                     s.meanSq != 0.0 || s.offset != 0.0 || s.active != 0 || s.restart != 0 ||
                     s.epochCount != 0)
                     return false;
             }
             return c.posFilterState.qaFilter.sdiMedian == 0.0;
         }},
        {"PPP satellite extension of the QA state",
         [](NavEngineContext& c) {
             for (const QAPppSatExt& x : c.posFilterState.qaFilter.pppSatExt)
                 if (x.words[0] != 0 || x.time != 0.0 || x.count != 0 || x.ratio != kNotSetF ||
                     x.flags != 0 || x.state != 0 || x.value != kNotSetF || x.floats[4] != kNotSetF ||
                     !allDoubles(x.doubles, 5, kNotSet) || x.tail[1] != kNotSetF)
                     return false;
             return true;
         }},
        {"front-end bias storage and image zero",
         [](NavEngineContext&) {
             // This storage is reached through its own accessor and not through the engine, which
             // is why the predicate leaves its parameter unnamed. The image is viewed as bytes, so
             // its first 1024 bytes are checked whatever fields they belong to.
             const FEBiasStorage& f = febStorage();
             const auto* image = reinterpret_cast<const std::uint8_t*>(&f.image);
             return f.quality == 0 && f.windowCount == 0 && f.storedValid == 0 &&
                    std::all_of(image, image + 1024, [](std::uint8_t b) { return b == 0; });
         }},
    };
    // EXPECT and not ASSERT, so one wrong group does not hide the others.
    for (const Row& row : rows) EXPECT_TRUE(row.holds(e)) << row.group;
}

TEST_F(PosFilterStartup, SecondStartUpBeginsAtTheAprioriPosition) {
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &state_), 0x000C1080u);
    NavEngineContext& e = *PPECompute_getEngine(state_);
    const double lat = -0.5917919785190826;  // -33.907 deg
    const double lon = 2.6411660612614104;   // 151.328 deg
    const double h = 43.125;
    // Angles in radians and height in metres. The record must be filled before the call below,
    // which takes its address; the 42 is looked for again in refExtra.
    e.posFilterApriori = {lat, lon, h, 42};
    // Runs the filter start-up alone, on the engine members that the creation has already set up,
    // so values left by the first start-up have to be overwritten.
    PosFilter_init(&e.diffCorrContext, &e.extSensorContext, &e.posFilterState, &e.posFilterSpare,
                   &e.posFilterApriori, &e.posFilterWork, &e.posFilterOutput);

    // WGS84: a = 6378137 m, 1/f = 298.257223563.
    const double a = 6378137.0;
    const double f = 1.0 / 298.257223563;
    // Square of the first eccentricity, about 0.00669438.
    const double e2 = f * (2.0 - f);
    // Radius of curvature in the prime vertical, about 6384.8 km at this latitude. The z component
    // further down scales it by 1 - e2, which x and y do not. With a southern latitude and a
    // longitude past 90 degrees, x and z come out negative and y positive, so a lost sign or
    // swapped angles would show.
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    const double want[3] = {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
                            (n * (1.0 - e2) + h) * std::sin(lat)};
    for (int filterIdx = 0; filterIdx < 7; ++filterIdx) {
        const PosFilterReference& r = e.posFilterOutput.solution[filterIdx].reference;
        // Solution 0 does not take the a-priori position: it keeps the default reference, while 1
        // to 6 must hold the new one.
        if (filterIdx == 0) {
            EXPECT_EQ(r.refXyz[0], 6378137.0);
            EXPECT_EQ(r.refXyz[1], 0.0);
            EXPECT_EQ(r.refXyz[2], 0.0);
            continue;
        }
        // Neighbouring doubles at this size are less than 1e-9 m apart, so 1e-6 m leaves room for
        // another order of operations in the conversion but not for a different ellipsoid.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.refXyz[k], want[k], 1e-6) << filterIdx << " " << k;
        // Compared exactly: the latitude must arrive unchanged, without a round trip through x, y
        // and z.
        EXPECT_EQ(r.refLlh[0], lat);
        EXPECT_EQ(r.refExtra, 42u);
    }
    // The arena is set up again and holds the same blocks.
    EXPECT_EQ(kelstGetArena(0)->used, 621672u);
}

}  // namespace
