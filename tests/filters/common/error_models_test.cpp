// Error models of the zero-difference filters. Expected values come from the
// closed forms of the tables, the published accuracy tables (IS-GPS-200
// 20.3.3.3.1.3 URA and 30.3.3.1.1 CNAV URA_ED/NED, Galileo OS SIS ICD 5.1.12
// SISA, RTCA DO-229 J.2.4 airborne multipath), the IS-GPS-200 clock and
// Klobuchar algorithms written out here, and the troposphere model's own
// zenith delays and mapping functions.
#include "engine/filters/common/error_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "engine/models/troposphere.h"
#include "engine/navdecode/do229_iono.h"
#include "engine/navdecode/nav_store.h"
#include "engine/qbn/bds_nav_payloads.h"
#include "engine/qbn/gal_nav_payloads.h"
#include "engine/qbn/glo_nav_payloads.h"
#include "engine/qbn/nav_store_records.h"
#include "engine/runtime/trace.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/navdecode/sbas_iono_grid_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// The tests call the variance and correction functions directly on small hand-built records and
// compare the results with formulas evaluated here. ephemerisVariance, doppler and
// MeasFixture::code each start a sum at zero and return it, so an expectation can be written as a
// sum of its terms. The order runs from tables through ephemeris and SBAS terms to the combined
// code, carrier and Doppler variances, then to clock, troposphere, ionosphere and correction age.
// Cases within a test often share one record, so fields changed for one case are put back before
// the next and the order of lines matters.
constexpr double kC = 299792458.0;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kWeek = 604800.0;

// Computed in double and rounded once to float, so tests can compare table entries with exact
// equality. Degree 0 gives 100.25 and degree 30 gives 0.25 + 100 exp(-10) = 0.25454.
float codeMpClosed(int k) { return static_cast<float>(0.25 + 100.0 * std::exp(-k / 3.0)); }
float phaseFactorClosed(int k) { return static_cast<float>(0.0007 + 0.07 * std::exp(-k / 3.0)); }
// The exponential describes a sigma in metres and the table holds its square. At 40 degrees s =
// 0.13 + 0.53 exp(-4) = 0.139707, which squares to 0.019518.
float sbasMpClosed(int k) {
    const double s = 0.13 + 0.53 * std::exp(-k / 10.0);
    return static_cast<float>(s * s);
}

class ErrorModelsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and constructs env_ before SetUp runs, so the
    // trace set-up here already happens inside the scoped environment.
    void SetUp() override { dbg_Init(nullptr, 1, 0, 256); }
    kel::test::ScopedUserEnv env_;
};

// --- tables --------------------------------------------------------------------

TEST_F(ErrorModelsTest, TablesEqualTheirClosedForms) {
    // The bounds in this test are the last valid index, not a count, hence the <= in each loop.
    for (int k = 0; k <= kCodeMultipathLastDeg; ++k) {
        EXPECT_EQ(kCodeMultipathVar[k], codeMpClosed(k)) << k;
        // Every constellation index from 0 to CONSTELLATION_NAVIC has to carry the same curve. A
        // system given its own multipath table would need its own expectation here.
        for (int system = 0; system <= CONSTELLATION_NAVIC; ++system)
            EXPECT_EQ(kCodeMultipathTables[system][k], codeMpClosed(k)) << system << " " << k;
    }
    for (int k = 0; k <= kRtkPhaseFactorLastDeg; ++k)
        EXPECT_EQ(kRtkPhaseFactor[k], phaseFactorClosed(k)) << k;
    for (int k = 0; k <= kSbasMultipathLastDeg; ++k) EXPECT_EQ(kSbasMultipathVar[k], sbasMpClosed(k)) << k;
    for (int i = 0; i <= kDgpsBaselineLastEntry; ++i)
        EXPECT_DOUBLE_EQ(kDgpsBaselineVar[i], 0.2 * std::exp(i / 8.0)) << i;
    // The values the error-model description quotes for the last entries.
    EXPECT_NEAR(kCodeMultipathVar[30], 0.25454, 5e-6);
    // Widening the float to double is exact, so this literal pins the stored bits of the entry and
    // not just its rounded decimal value.
    EXPECT_EQ(static_cast<double>(kRtkPhaseFactor[30]), 0.0007031779969111085);
    EXPECT_EQ(static_cast<double>(kSbasMultipathVar[40]), 0.01951812580227852);
    EXPECT_NEAR(kDgpsBaselineVar[1], 0.22663, 5e-6);
    EXPECT_NEAR(kDgpsBaselineVar[25], 4.55198, 5e-6);
}

TEST_F(ErrorModelsTest, ClockModuleTableHoldsTheModelAliases) {
    // Rows stand in table index order. The loop bound comes from kClockModuleCount and not from
    // this array, so a new clock module needs a new row here or the loop reads past the end.
    const ClockModelPair expected[] = {
        {ClockAlm_generic, ClockEph_GPS}, {ClockAlm_generic, ClockEph_GAL}, {ClockAlm_SBAS, ClockEph_SBAS},
        {ClockAlm_GLO, ClockEph_GLO},     {ClockAlm_BDS, ClockEph_BDS},     {ClockAlm_generic, ClockEph_QZS},
    };
    for (int c = 0; c < kClockModuleCount; ++c) {
        EXPECT_EQ(clockModuleTable[c].almanac, expected[c].almanac) << c;
        EXPECT_EQ(clockModuleTable[c].ephemeris, expected[c].ephemeris) << c;
    }
}

TEST_F(ErrorModelsTest, InterpolationAtAndBelowTheLastDegree) {
    // 29.99 degrees interpolates entries 29 and 30; 30 and above give entry 30.
    double v = 0;
    // v is not cleared between the calls of this test, yet each result equals a plain table value.
    // The function therefore stores its result in v and does not add to it, unlike the
    // accumulating variance functions tested further down.
    addRtkCodeMultipathVar(29.99, &v);
    // The weight 0.99 is the fraction above entry 29. One operand is cast to double before the
    // subtraction, because a difference taken in float would already be rounded by more than the
    // 1e-12 tolerance.
    EXPECT_NEAR(v, codeMpClosed(29) + 0.99 * (static_cast<double>(codeMpClosed(30)) - codeMpClosed(29)),
                1e-12);
    addRtkCodeMultipathVar(30.0, &v);
    EXPECT_EQ(v, static_cast<double>(codeMpClosed(30)));
    addRtkCodeMultipathVar(75.0, &v);
    EXPECT_EQ(v, static_cast<double>(codeMpClosed(30)));
    // A quarter of the way from entry 0 (100.25) to entry 1 (about 71.903) gives about 93.163, so
    // the first interval is interpolated like the others.
    addRtkCodeMultipathVar(0.25, &v);
    EXPECT_NEAR(v, codeMpClosed(0) + 0.25 * (static_cast<double>(codeMpClosed(1)) - codeMpClosed(0)), 1e-12);
    EXPECT_NEAR(
        getRtkPhaseElevationFactor(29.99),
        phaseFactorClosed(29) + 0.99 * (static_cast<double>(phaseFactorClosed(30)) - phaseFactorClosed(29)),
        1e-15);
    EXPECT_EQ(getRtkPhaseElevationFactor(30.0), 0.0007031779969111085);
    // Elevation in degrees: absolute value; not finite counts as 0.
    EXPECT_NEAR(errElevationDegrees(-30.0 * kDeg), 30.0, 1e-12);
    EXPECT_EQ(errElevationDegrees(std::nan("")), 0.0);
    EXPECT_EQ(errElevationDegrees(INFINITY), 0.0);
}

TEST_F(ErrorModelsTest, MultipathOfAnUnsupportedSystem) {
    // Both outputs start at 9, a value no expectation uses, so an output left unwritten shows up
    // as a failure.
    float upper = 9, lower = 9;
    getMultipathVar(1, 12, &upper, &lower);
    // The lower output is the entry at the degree passed in and the upper one is the next entry.
    // The arguments are passed upper first, which is easy to swap at a call.
    EXPECT_EQ(lower, codeMpClosed(12));
    EXPECT_EQ(upper, codeMpClosed(13));
    // The capture has to exist before the call with system 7, since the trace line is emitted
    // during that call.
    kel::test::TraceCapture capture;
    upper = lower = 9;
    getMultipathVar(7, 12, &upper, &lower);
    EXPECT_EQ(upper, 0.0f);
    EXPECT_EQ(lower, 0.0f);
    bool traced = false;
    for (const std::string& line : capture.lines())
        traced |= line.find("Unsupported system 7") != std::string::npos;
    EXPECT_TRUE(traced);
}

// --- ephemeris accuracy --------------------------------------------------------

double ephemerisVariance(SVID svid, const void* eph, std::int32_t sigType = 0, double elevation = 0.5,
                         double time = 0.0) {
    // Starting at zero makes the return value the ephemeris term alone. eph is untyped, so the
    // caller must pass the record type that belongs to svid, for example SatNavGALEph with 80.
    double v = 0.0;
    addEphemerisVariance(svid, eph, sigType, elevation, time, &v);
    return v;
}

// The same index runs through a GPS record (SVID 5) and a BeiDou record (SVID 170), which share
// the scale for 1 to 14. Index 6 is the last on the first branch, 2^4 = 16 m or 256 m^2, and index
// 7 the first on the second, 2^5 = 32 m or 1024 m^2.
TEST_F(ErrorModelsTest, GpsUraVarianceIsThePublishedUra) {
    SatNavGPSEph eph{};
    eph.kind = kListGPSLnav;
    SatNavBDSEph bds{};
    for (int n = 1; n <= 14; ++n) {
        // IS-GPS-200 20.3.3.3.1.3: URA = 2^(1 + N/2) for N <= 6, 2^(N - 2) above.
        const double ura = n <= 6 ? std::pow(2.0, 1.0 + n / 2.0) : std::pow(2.0, n - 2.0);
        eph.URA = static_cast<std::uint8_t>(n);
        bds.URA = static_cast<std::uint8_t>(n);
        EXPECT_DOUBLE_EQ(ephemerisVariance(5, &eph), ura * ura) << n;
        EXPECT_DOUBLE_EQ(ephemerisVariance(170, &bds), ura * ura) << n;
    }
    // Index 0 stays out of the loop because the two systems differ there: the variance is 2 for
    // GPS and 4 for BeiDou.
    eph.URA = 0;
    EXPECT_EQ(ephemerisVariance(5, &eph), 2.0);
    bds.URA = 0;
    EXPECT_EQ(ephemerisVariance(170, &bds), 4.0);
    // 15: no accuracy prediction; beyond 15 the index is bad.
    for (int n : {15, 16, 200}) {
        eph.URA = static_cast<std::uint8_t>(n);
        bds.URA = static_cast<std::uint8_t>(n);
        EXPECT_EQ(ephemerisVariance(5, &eph), 1e8) << n;
        EXPECT_EQ(ephemerisVariance(170, &bds), 1e8) << n;
    }
    // URA 3 would be a valid index giving 32 m^2, so the 1e8 can come only from the record kind,
    // which is not one that SVID 5 accepts.
    eph.kind = kListGALInav;
    eph.URA = 3;
    EXPECT_EQ(ephemerisVariance(5, &eph), 1e8);
}

TEST_F(ErrorModelsTest, CnavUraTableIsWithinItsRoundingOfTheNominalValues) {
    // CNAV indices are signed, and entry n + 16 holds index n. The tolerance is relative because
    // the table stores rounded metres: index -15 is nominally 2^-6.5 = 0.01105 m and is stored as
    // 0.011 m.
    for (int n = -15; n <= 14; ++n) {
        const double nominal = n <= 6 ? std::pow(2.0, 1.0 + n / 2.0) : std::pow(2.0, n - 2.0);
        EXPECT_NEAR(kCnavUraMetres[n + 16], nominal, 0.011 * nominal) << n;
    }
    // The two end entries belong to indices -16 and 15, which carry no accuracy. Their 10,000 m
    // squares to 1e8, the same variance the other tests expect for an unknown accuracy.
    EXPECT_EQ(kCnavUraMetres[0], 10000.0f);
    EXPECT_EQ(kCnavUraMetres[31], 10000.0f);
    EXPECT_EQ(kCnavUraMetres[16], 2.0f);
}

// URA_ED and URA_NED0 are signed indices kept in unsigned bytes. Casting through int8_t stores the
// two's complement pattern, so -15 becomes 241, while URA_NED1 and URA_NED2 are plain unsigned
// indices. top is in seconds of the week.
SatNavGPSEph cnavRecord(int ed, int ned0, int ned1, int ned2, std::uint32_t top) {
    SatNavGPSEph eph{};
    eph.kind = kListGPSCnav;
    eph.URA_ED = static_cast<std::uint8_t>(static_cast<std::int8_t>(ed));
    eph.URA_NED0 = static_cast<std::uint8_t>(static_cast<std::int8_t>(ned0));
    eph.URA_NED1 = static_cast<std::uint8_t>(ned1);
    eph.URA_NED2 = static_cast<std::uint8_t>(ned2);
    eph.t_op = top;
    return eph;
}

// The variance is ED^2 + NED^2. ED shrinks with the cosine of the elevation, and NED is a constant
// part plus a rate times the age since t_op, with a quadratic part once the age passes 93,600 s.
// From the indices used here, the rate is 2^-(14 + URA_NED1) m/s and the quadratic factor 2^-(28 +
// URA_NED2) m/s^2.
TEST_F(ErrorModelsTest, CnavAccuracyGrowsFromThePredictionTime) {
    const double weekStart = 2100 * kWeek;
    const double t = weekStart + 200000.0;
    const double ned0 = kCnavUraMetres[-15 + 16];  // 0.011 m
    // Elevation 60 degrees: sigma_ED = URA_ED cos(60) = 4 m x 0.5 for index 2.
    {
        // t_op lies 1000 s before t, so ned = 0.011 + 0.01526 = 0.02626 m and the variance comes
        // to about 4.0007 m^2.
        const SatNavGPSEph eph = cnavRecord(2, -15, 2, 0, 199000);
        const double ned = ned0 + 1000.0 / 65536.0;  // URA_NED1 index 2 = 2^-16 m/s
        EXPECT_NEAR(ephemerisVariance(5, &eph, 0, 60.0 * kDeg, t), 2.0 * 2.0 + ned * ned, 1e-12);
    }
    // dt = 93,600 s + 3,600 s: URA_NED2 index 3 = 2^-31 m/s^2 on (dt - 93,600)^2.
    {
        // The age of 97,200 s gives 0.011 + 5.9326 + 0.0060 = 5.950 m for NED. The quadratic part
        // is tiny here, which is why the tolerance is as tight as 1e-9.
        const SatNavGPSEph eph = cnavRecord(-16 + 1, -15, 0, 3, 200000 - 97200);
        const double ned = ned0 + 97200.0 / 16384.0 + 3600.0 * 3600.0 / 2147483648.0;
        const double ed = kCnavUraMetres[1] * std::cos(10.0 * kDeg);
        EXPECT_NEAR(ephemerisVariance(5, &eph, 0, 10.0 * kDeg, t), ed * ed + ned * ned, 1e-9);
    }
    // Up to 93,600 s no quadratic term.
    {
        // The age is exactly 93,600 s, the limit itself, where NED is the constant and the rate
        // part only, about 5.724 m. Elevation 0 makes the cosine 1, so ED is the table value.
        const SatNavGPSEph eph = cnavRecord(-15, -15, 0, 3, 200000 - 93600);
        const double ned = ned0 + 93600.0 / 16384.0;
        const double ed = kCnavUraMetres[1];
        EXPECT_NEAR(ephemerisVariance(5, &eph, 0, 0.0, t), ed * ed + ned * ned, 1e-9);
    }
    // A t_op later in the week than T lies in the week before.
    {
        const SatNavGPSEph eph = cnavRecord(-15, -15, 7, 0, 300000);
        // 200,000 + 604,800 - 300,000 = 504,800 s. Without the week step the age would be
        // negative. The quadratic part then dominates with 411,200^2 / 2^28 = 629.89 m.
        const double dt = 200000.0 + kWeek - 300000.0;
        const double ned = ned0 + dt / 2097152.0 + std::pow(dt - 93600.0, 2) / 268435456.0;
        const double ed = kCnavUraMetres[1];
        // The variance is near 397,000 m^2 here, so the absolute tolerance is wider than in the
        // cases above to leave room for double rounding.
        EXPECT_NEAR(ephemerisVariance(5, &eph, 0, 0.0, t), ed * ed + ned * ned, 1e-6);
    }
    // Bad indices and a t_op beyond the week give an unknown accuracy.
    for (const SatNavGPSEph& eph :
         {cnavRecord(16, 0, 0, 0, 0), cnavRecord(-17, 0, 0, 0, 0), cnavRecord(0, 20, 0, 0, 0),
          cnavRecord(0, 0, 8, 0, 0), cnavRecord(0, 0, 0, 9, 0), cnavRecord(0, 0, 0, 0, 604800)})
        EXPECT_EQ(ephemerisVariance(5, &eph, 0, 0.0, t), 1e8);
}

TEST_F(ErrorModelsTest, GalileoSisaBySignalAndSource) {
    // Galileo OS SIS ICD 5.1.12: SISA index -> metres.
    const struct {
        // The rows sit at both ends of each linear piece, where an off-by-one would show. The
        // steps are 0.01 m up to 50, 0.02 m up to 75, 0.04 m up to 100 and 0.16 m after that, so
        // index 125 gives 2 + 25 x 0.16 = 6 m.
        int index;
        double metres;
    } sisa[] = {{0, 0.0},  {1, 0.01},  {49, 0.49}, {50, 0.5},  {51, 0.52},  {74, 0.98},
                {75, 1.0}, {76, 1.04}, {99, 1.96}, {100, 2.0}, {101, 2.16}, {125, 6.0}};
    SatNavGALEph eph{};
    eph.Source = 2;  // I/NAV
    for (const auto& s : sisa) {
        // All three bytes get the same index, so this loop tests the scale alone and does not
        // depend on which byte the signal reads.
        eph.SISA_L1E5a = eph.SISA_L1E5b = eph.SISA_L1AE6A = static_cast<std::uint8_t>(s.index);
        EXPECT_NEAR(ephemerisVariance(80, &eph, SIGNAL_GALILEO_E1BC), s.metres * s.metres,
                    1e-6 * (1 + s.metres * s.metres))
            << s.index;
    }
    for (int index : {126, 254, 255}) {
        eph.SISA_L1E5b = static_cast<std::uint8_t>(index);
        EXPECT_EQ(ephemerisVariance(80, &eph, SIGNAL_GALILEO_E1BC), 1e8) << index;
    }
    // Which SISA byte each signal reads: E5a the first, E5b the second,
    // E1-A / E6-A the third, E1-BC and AltBOC the first for F/NAV, else the second.
    eph.SISA_L1E5a = 10;   // 0.1 m
    // The three bytes now differ, giving variances of 0.01, 0.04 and 0.09 m^2, so each result
    // tells which byte was read.
    eph.SISA_L1E5b = 20;   // 0.2 m
    eph.SISA_L1AE6A = 30;  // 0.3 m
    const struct {
        std::uint8_t source;
        int sigType;
        double metres;
    } rows[] = {
        {2, SIGNAL_GALILEO_E1A, 0.3},   {2, SIGNAL_GALILEO_E6A, 0.3},       {2, SIGNAL_GALILEO_E5A, 0.1},
        {2, SIGNAL_GALILEO_E5B, 0.2},   {2, SIGNAL_GALILEO_E1BC, 0.2},      {2, SIGNAL_GALILEO_E5ALTBOC, 0.2},
        {16, SIGNAL_GALILEO_E1BC, 0.1}, {16, SIGNAL_GALILEO_E5ALTBOC, 0.1}, {16, SIGNAL_GALILEO_E5B, 0.2},
    };
    for (const auto& r : rows) {
        eph.Source = r.source;
        EXPECT_NEAR(ephemerisVariance(80, &eph, r.sigType), r.metres * r.metres, 1e-8)
            << int(r.source) << " " << r.sigType;
    }
    // A signal type without an assigned SISA byte gives the unknown accuracy even though the three
    // bytes hold valid indices.
    for (int sigType : {int{SIGNAL_GALILEO_E6BC}, int{SIGNAL_GPS_L1CA}, 40})
        EXPECT_EQ(ephemerisVariance(80, &eph, sigType), 1e8);
}

TEST_F(ErrorModelsTest, OtherConstellations) {
    SatNavGLOEph glo{};
    glo.F_T = 250;  // cm
    SatNavGPSEph qzs{};
    qzs.kind = kListGPSLnav;
    qzs.URA = 1;
    // A lone int stands in for the ephemeris of SVIDs 130 and 215. Their variances must be
    // constants that do not depend on the record, since anything read beyond this int would be out
    // of bounds.
    const int anything = 0;
    // F_T is in centimetres, so 250 becomes 2.5 m, and a fixed 100 m^2 is added: 6.25 + 100 =
    // 106.25.
    EXPECT_DOUBLE_EQ(ephemerisVariance(40, &glo), 2.5 * 2.5 + 100.0);
    EXPECT_EQ(ephemerisVariance(130, &anything), 2500.0);
    // The record has a valid kind and index, yet the result is unknown: SVID 203 does not take its
    // accuracy from the URA here.
    EXPECT_EQ(ephemerisVariance(203, &qzs), 1e8);
    EXPECT_EQ(ephemerisVariance(215, &anything), 1e8);
    EXPECT_EQ(ephemerisVariance(5, nullptr), 1e8);
}

// --- SBAS ------------------------------------------------------------------------

TEST_F(ErrorModelsTest, SbasMultipathAtFortyDegreesIsDo229) {
    SbasEvalRecord sbas{};
    double v = 0;
    // The record is zeroed, so its corrections count as not evaluated. The mixed-systems flag
    // keeps the 1e8 penalty for that out of v, which leaves the multipath term alone to compare.
    computeSBASVariance(40.0, &sbas, kSbasMixedSystems, &v);
    // DO-229 J.2.4: sigma_mp = 0.13 + 0.53 exp(-theta / 10 deg).
    EXPECT_EQ(sbas.multipathVar, static_cast<float>(std::pow(0.13 + 0.53 * std::exp(-4.0), 2)));
    EXPECT_EQ(static_cast<double>(sbas.multipathVar), 0.01951812580227852);
    EXPECT_EQ(v, 0.01951812580227852);
    v = 0;
    // Above 40 degrees the last table entry is used, so 62.5 degrees gives exactly the 40 degree
    // value.
    computeSBASVariance(62.5, &sbas, kSbasMixedSystems, &v);
    EXPECT_EQ(v, 0.01951812580227852);
    v = 0;
    computeSBASVariance(12.5, &sbas, kSbasMixedSystems, &v);
    EXPECT_NEAR(v, 0.5 * (static_cast<double>(sbasMpClosed(12)) + sbasMpClosed(13)), 1e-12);
    // The record keeps a float copy of the multipath term, which equals the rounded sum here
    // because nothing else was added.
    EXPECT_EQ(sbas.multipathVar, static_cast<float>(v));
}

TEST_F(ErrorModelsTest, SbasSigmaFlt) {
    const double mp = sbasMpClosed(40);
    struct Row {
        const char* name;
        double theta;
        std::uint8_t flags;
        std::uint8_t evaluated, degradation, rss;
        // With sigma = sqrt(4) x 1.5 = 3, the three ways to degrade it are (3 + 8)^2 = 121 without
        // message type 10 data, (3 + 0.1 + 0.2 + 0.3 + 0.4)^2 = 16 for the linear sum and 9 + 0.01
        // + 0.04 + 0.09 + 0.16 = 9.3 for the root-sum-square.
        double expectedFlt;  // -1: not written
        double expectedV;
    };
    // sigma^2_UDRE 4 with delta-UDRE 1.5: sigma = 3; eps 0.1, 0.2, 0.3, 0.4.
    const Row rows[] = {
        {"no MT10", 45, 0, 1, 0, 0, 121.0, mp + 121.0},
        {"MT10 linear", 45, 0, 1, 1, 0, 16.0, mp + 16.0},
        {"MT10 root-sum-square", 45, 0, 1, 1, 1, 9.3, mp + 9.3},
        {"below 2 degrees", 1.9, 0, 1, 0, 0, 121.0, 1e8 + 121.0},
        {"not evaluated", 45, 0, 0, 0, 0, -1, mp + 1e8},
        {"not evaluated, mixed systems", 45, kSbasMixedSystems, 0, 0, 0, -1, mp},
    };
    for (const Row& r : rows) {
        SbasEvalRecord sbas{};
        // The value -1 cannot result from a squared sigma, so finding it afterwards proves that
        // sigma2Flt was not written for corrections that were not evaluated.
        sbas.sigma2Flt = -1;
        sbas.corr.valid = r.evaluated;
        sbas.corr.degradationData = r.degradation;
        sbas.corr.rssUdre = r.rss;
        sbas.corr.sigma2Udre = 4.0;
        sbas.corr.dUdreData = 1;
        sbas.corr.dUdre = 1.5;
        sbas.corr.epsFc = 0.1;
        sbas.corr.epsRrc = 0.2;
        sbas.corr.epsLtc = 0.3;
        sbas.corr.epsEr = 0.4;
        double v = 0;
        computeSBASVariance(r.theta, &sbas, r.flags, &v);
        EXPECT_NEAR(sbas.sigma2Flt, r.expectedFlt, 1e-12) << r.name;
        EXPECT_NEAR(v, r.expectedV, 1e-9) << r.name;
    }
    // Without the delta-UDRE flag the factor is 1: (2 + 8)^2.
    SbasEvalRecord sbas{};
    // dUdreData stays 0 while dUdre is 1.5. If the factor were applied regardless of the flag, the
    // result would be 121 and not 100.
    sbas.corr.valid = 1;
    sbas.corr.sigma2Udre = 4.0;
    sbas.corr.dUdre = 1.5;
    double v = 0;
    computeSBASVariance(45, &sbas, 0, &v);
    EXPECT_DOUBLE_EQ(sbas.sigma2Flt, 100.0);
}

// --- code, carrier and Doppler variances ---------------------------------------

struct MeasFixture {
    // Each member is value-initialised, so whatever the constructor leaves alone is zero: no SBAS
    // correction, no configuration flags, and iono record B not selected.
    SignalData sig{};
    FilterMeas meas{};
    PosFilterConfig config{};
    TropoCorr tropo{};
    IonoCorr ionoA{};
    IonoCorr ionoB{};
    RangeCorr rangeCorr{};
    SbasEvalRecord sbas{};
    SatNavGPSEph gps{};
    SatNavBDSEph bds{};
    SatNavGALEph gal{};

    // The variances are chosen to differ from one another, so a term missing from a sum or counted
    // twice changes the result visibly. Tests alter single fields from this baseline and restore
    // them.
    MeasFixture() {
        sig.code.value = 2.2e7;
        sig.code.var = 0.5f;
        sig.phase.value = 1.1e8;
        sig.phase.var = 0.0004f;
        sig.doppler.value = -1200.0;
        sig.doppler.var = 0.01f;
        sig.cn0 = 45.0f;
        sig.usable = 1;
        sig.wavelength = 0.19029367279836487;
        // The RTK carrier variance is checked against wavelength2, so it has to follow wavelength
        // if that is ever changed.
        sig.wavelength2 = sig.wavelength * sig.wavelength;
        meas.constellation = CONSTELLATION_GPS;
        meas.sigType = SIGNAL_GPS_L1CA;
        tropo.variance = 0.1f;
        tropo.rateVariance = 0.0003f;
        ionoA.variance = 0.3f;
        ionoB.variance = 0.05f;
        rangeCorr.variance = 2.0f;
        gps.kind = kListGPSLnav;
        gps.URA = 2;  // 16 m^2
        bds.URA = 0;  // 4 m^2
        // Index 255 carries no accuracy and would add 1e8. A Galileo expectation without that
        // amount therefore shows that the ephemeris term was left out.
        gal.SISA_L1E5b = 255;
    }
    double code(std::int32_t solType, SVID svid, const void* eph, double elevation,
                double distance = UNKNOWN_VALUE) {
        // v restarts at zero on each call, but sbas is the shared member and its multipathVar is
        // rewritten, which some tests read after the call. With the default distance no baseline
        // term enters.
        double v = 0;
        computeCodeVariance(solType, svid, eph, &sig, &sbas, &ionoA, &ionoB, &tropo, &rangeCorr, elevation,
                            0.0, distance, &config, &meas, &v);
        return v;
    }
};

// Solution types choose which terms enter the sum and how the receiver variance is scaled. An
// elevation of 45 degrees lies beyond the last table degree, so most cases use the constant entry
// 30 and differ only in the other terms.
TEST_F(ErrorModelsTest, CodeVarianceBySolutionType) {
    const double mp30 = codeMpClosed(30);
    const double el = 45.0 * kDeg;
    MeasFixture f;
    // Type 3 takes the receiver variance 25 times: 0.2545 + 16 + 12.5 + 0.1 + 0.3 = 29.15. Types 1
    // and 7 below take it once. The double(0.1f) form is needed because the fixture stores floats,
    // and the literal 0.1 would differ beyond what EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(f.code(3, 5, &f.gps, el), mp30 + 16.0 + 0.5 * 25 + double(0.1f) + double(0.3f));
    EXPECT_EQ(f.sbas.multipathVar, static_cast<float>(mp30));
    EXPECT_DOUBLE_EQ(f.code(1, 5, &f.gps, el), mp30 + 16.0 + 0.5 + double(0.1f) + double(0.3f));
    EXPECT_DOUBLE_EQ(f.code(7, 5, &f.gps, el), mp30 + 16.0 + 0.5 + double(0.1f) + double(0.3f));
    // The selected B record replaces A.
    f.ionoB.selected = 1;
    EXPECT_DOUBLE_EQ(f.code(3, 5, &f.gps, el), mp30 + 16.0 + 0.5 * 25 + double(0.1f) + double(0.05f));
    f.ionoB.selected = 0;
    // PPP: no ephemeris, troposphere or ionosphere term.
    EXPECT_DOUBLE_EQ(f.code(6, 5, &f.gps, el), mp30 + 0.5);
    // DGPS: correction variance and the baseline at 150 km (entries 1 and 2 at half).
    const double base150 =
        0.2 * std::exp(1 / 8.0) + 0.5 * (0.2 * std::exp(2 / 8.0) - 0.2 * std::exp(1 / 8.0));
    // The baseline table steps by 100 km, so 150 km lies midway between 0.22663 and 0.25681, at
    // 0.24172. The total is about 52.496. Ephemeris, troposphere and ionosphere terms do not
    // enter.
    EXPECT_NEAR(f.code(5, 5, &f.gps, el, 150000.0), mp30 + 2.0 + base150 + 50.0, 1e-9);
    EXPECT_DOUBLE_EQ(f.code(5, 5, &f.gps, el), mp30 + 2.0 + 50.0);
    // 3000 km lies beyond the table and takes its last entry, 4.55198. An unknown or NaN distance
    // adds nothing instead, as the neighbouring lines check.
    EXPECT_DOUBLE_EQ(f.code(5, 5, &f.gps, el, 3.0e6), mp30 + 2.0 + 0.2 * std::exp(25 / 8.0) + 50.0);
    EXPECT_DOUBLE_EQ(f.code(5, 5, &f.gps, el, std::nan("")), mp30 + 2.0 + 50.0);
    // RTK: the multipath table alone, interpolated.
    const double el105 = 10.5 * kDeg;
    // Entries 10 and 11 are about 3.8174 and 2.8062, so the mean is about 3.312. The receiver
    // variance of 0.5 is not part of the RTK sum.
    EXPECT_NEAR(f.code(9, 5, &f.gps, el105), 0.5 * (double(codeMpClosed(10)) + codeMpClosed(11)), 1e-9);
    // A non-finite elevation counts as 0 degrees.
    EXPECT_EQ(f.code(9, 5, &f.gps, std::nan("")), double(codeMpClosed(0)));
    EXPECT_DOUBLE_EQ(f.code(6, 5, &f.gps, -INFINITY), codeMpClosed(0) + 0.5);
    // Carrier known with C/N0: no 90,000 outside PPP; PPP without carrier gets it.
    f.sig.phaseUnknown = 1;
    EXPECT_DOUBLE_EQ(f.code(6, 5, &f.gps, el), mp30 + 90000.0 + 0.5);
    EXPECT_DOUBLE_EQ(f.code(3, 5, &f.gps, el), mp30 + 16.0 + 0.5 * 25 + double(0.1f) + double(0.3f));
    f.sig.cn0 = UNKNOWN_VALUE_F;
    // The 90,000 needs both conditions, a carrier marked unknown and a known C/N0. Removing the
    // C/N0 takes the sum back to the multipath and receiver terms.
    EXPECT_DOUBLE_EQ(f.code(6, 5, &f.gps, el), mp30 + 0.5);
    f.sig.cn0 = 45.0f;
    f.sig.phaseUnknown = 0;
    // No code value.
    f.sig.code.value = UNKNOWN_VALUE;
    // The 1000 replaces the scaled receiver variance of 12.5, while the other terms stay as they
    // were.
    EXPECT_DOUBLE_EQ(f.code(3, 5, &f.gps, el), mp30 + 16.0 + 1000.0 + double(0.1f) + double(0.3f));
    f.sig.code.value = 2.2e7;
    // BeiDou starts at 36 outside DGPS.
    f.meas.constellation = CONSTELLATION_BEIDOU;
    EXPECT_DOUBLE_EQ(f.code(3, 170, &f.bds, el), 36.0 + mp30 + 4.0 + 12.5 + double(0.1f) + double(0.3f));
    // The BeiDou base of 36 is counted as part of the multipath value stored in the SBAS record,
    // not just in the total.
    EXPECT_EQ(f.sbas.multipathVar, static_cast<float>(36.0 + mp30));
    EXPECT_DOUBLE_EQ(f.code(5, 170, &f.bds, el), mp30 + 2.0 + 50.0);
    // QZSS outside SOLTYPEs 4-6 and 9-11: unknown accuracy.
    f.meas.constellation = CONSTELLATION_QZSS;
    EXPECT_DOUBLE_EQ(f.code(3, 203, &f.gps, el), mp30 + 1e8 + 12.5 + double(0.1f) + double(0.3f));
}

TEST_F(ErrorModelsTest, CodeVarianceOfTheSbasRover) {
    const double el = 45.0 * kDeg;
    const double mpSbas = sbasMpClosed(40);
    // Solution type 4 takes the receiver variance once, so this common remainder of receiver,
    // troposphere and ionosphere terms is about 0.9.
    const double rest = 0.5 + double(0.1f) + double(0.3f);
    MeasFixture f;
    // Without SBAS corrections: 2e8, or 16 (GPS) / 36 with mixed systems.
    EXPECT_DOUBLE_EQ(f.code(4, 5, &f.gps, el), 2e8 + rest);
    f.config.sbasFlags = kSbasMixedSystems;
    EXPECT_DOUBLE_EQ(f.code(4, 5, &f.gps, el), 16.0 + rest);
    f.meas.constellation = CONSTELLATION_GALILEO;
    // The fixed 36 stands in for the multipath and ephemeris terms. The Galileo record in the
    // fixture would otherwise have added 1e8.
    EXPECT_DOUBLE_EQ(f.code(4, 80, &f.gal, el), 36.0 + rest);
    f.meas.constellation = CONSTELLATION_GPS;
    // With SBAS corrections: the SBAS budget, a quarter of it with mixed systems.
    f.meas.sbasCorrected = 1;
    f.sbas.corr.valid = 1;
    // No degradation data and no delta-UDRE flag are set, so sigma_flt^2 is (2 + 8)^2 = 100. The
    // mixed-systems flag is still on from above, giving 0.25 x (0.0195 + 100 + 0.9), about 25.23.
    f.sbas.corr.sigma2Udre = 4.0;
    EXPECT_DOUBLE_EQ(f.code(4, 5, &f.gps, el), 0.25 * (mpSbas + 100.0 + rest));
    f.config.sbasFlags = 0;
    EXPECT_DOUBLE_EQ(f.code(4, 5, &f.gps, el), mpSbas + 100.0 + rest);
    // At 1e7 or more the quarter is not taken.
    f.config.sbasFlags = kSbasMixedSystems;
    // At 1 degree the multipath term is 1e8, the value used below 2 degrees. That lifts the sum
    // over the limit, so it stays whole and is not cut to about 2.5e7.
    EXPECT_DOUBLE_EQ(f.code(4, 5, &f.gps, 1.0 * kDeg), 1e8 + 100.0 + rest);
}

// theta is in degrees here, unlike the radians passed to MeasFixture::code. The fixed 0.0003f must
// equal the fixture's tropo.rateVariance, because MeasVariancesCombineTheParts compares this
// result with one computed from the fixture.
double doppler(std::int32_t solType, SVID svid, const SignalData& sig, double theta, int coarse) {
    double v = 0;
    computeDopplerVariance(solType, svid, &sig, 0.0003f, theta, static_cast<std::uint8_t>(coarse), &v);
    return v;
}

TEST_F(ErrorModelsTest, DopplerVariance) {
    MeasFixture f;
    const double rate = double(0.0003f);
    const double rx = double(0.01f);
    // The elevation sigma has two branches. At 45 degrees it is 0.5 x 0.0128 + 0.01 = 0.0164, and
    // at 10 degrees the steeper line gives 0.05 - 0.015 = 0.035. Near 20 degrees the two almost
    // meet, at 0.01996 and 0.02.
    const double se45 = (1.0 - 45.0 / 90.0) * 0.0128 + 0.01;
    const double se10 = 0.05 - (10.0 / 20.0) * 0.03;
    EXPECT_DOUBLE_EQ(doppler(3, 5, f.sig, 45, 0), rate + rx + se45 * se45);
    EXPECT_DOUBLE_EQ(doppler(3, 5, f.sig, 10, 0), rate + rx + se10 * se10);
    EXPECT_DOUBLE_EQ(doppler(1, 5, f.sig, 45, 0), rate + rx);
    EXPECT_DOUBLE_EQ(doppler(3, 5, f.sig, 45, 1), rate + 25 * rx + se45 * se45);
    // Type 1 scales the receiver variance by 20 under the coarse flag, where type 3 uses 25, and
    // has no elevation term. The expected sum is rounded to float, since the result carries only
    // float precision in this case.
    EXPECT_DOUBLE_EQ(doppler(1, 5, f.sig, 45, 1), double(static_cast<float>(rate + 20 * rx)));
    // For type 9 the Doppler variance is the constant 100, whatever the signal holds.
    EXPECT_EQ(doppler(9, 5, f.sig, 45, 1), 100.0);
    // Base terms: SBAS satellites outside SOLTYPEs 4-6, BeiDou GEO and others.
    EXPECT_DOUBLE_EQ(doppler(3, 130, f.sig, 45, 0), rate + 0.0025 + rx + se45 * se45);
    EXPECT_DOUBLE_EQ(doppler(4, 130, f.sig, 45, 0), rate + rx + se45 * se45);
    EXPECT_DOUBLE_EQ(doppler(3, 161, f.sig, 45, 0), rate + 0.0036 + rx + se45 * se45);
    // The coarse flag replaces the satellite base term by 1e-4, for SVID 161 (0.0036) and for SVID
    // 170 below (0.0009) alike.
    EXPECT_DOUBLE_EQ(doppler(3, 161, f.sig, 45, 1), rate + 1e-4 + 25 * rx + se45 * se45);
    EXPECT_DOUBLE_EQ(doppler(3, 170, f.sig, 45, 0), rate + 0.0009 + rx + se45 * se45);
    EXPECT_DOUBLE_EQ(doppler(3, 170, f.sig, 45, 1), rate + 1e-4 + 25 * rx + se45 * se45);
    // Without carrier (or C/N0): 6,400 sigma_e^2 + 400 sigma_rx^2 under the coarse flag.
    SignalData noPhase = f.sig;
    noPhase.phaseUnknown = 1;
    noPhase.phase.value = UNKNOWN_VALUE;
    // 6400 x 0.0164^2 + 400 x 0.01 is about 1.721 + 4, so with the rate variance the result is
    // near 5.72. Without the coarse flag the factors drop to 25 and 6.25.
    EXPECT_DOUBLE_EQ(doppler(3, 5, noPhase, 45, 1), rate + 6400 * se45 * se45 + 400 * rx);
    EXPECT_DOUBLE_EQ(doppler(3, 5, noPhase, 45, 0), rate + 25 * se45 * se45 + 6.25 * rx);
    SignalData noCn0 = f.sig;
    noCn0.cn0 = UNKNOWN_VALUE_F;
    EXPECT_DOUBLE_EQ(doppler(3, 5, noCn0, 10, 1), rate + 6400 * se10 * se10 + 400 * rx);
    // No Doppler value.
    SignalData none = f.sig;
    none.doppler.value = UNKNOWN_VALUE;
    // A missing Doppler value adds 1000 in place of the receiver and elevation terms, but the
    // troposphere rate and the satellite base term remain.
    EXPECT_DOUBLE_EQ(doppler(3, 161, none, 45, 0), rate + 0.0036 + 1000.0);
}

TEST_F(ErrorModelsTest, MeasVariancesCombineTheParts) {
    MeasFixture f;
    const double el = 20.0 * kDeg;
    const double theta = 20.0;
    float code = 0, phase = 0, dop = 0;
    computeMeasVariances(3, 5, &f.gps, &f.sig, &f.sbas, &f.ionoA, &f.ionoB, nullptr, &f.tropo, &f.rangeCorr,
                         el, 0.0, UNKNOWN_VALUE, 0, nullptr, &f.config, &f.meas, &code, &phase, &dop);
    // The combined function returns floats while the helpers return doubles, so the helper result
    // is rounded before the exact comparison. Types 3 and 9 are used because they take different
    // paths for the carrier.
    EXPECT_EQ(code, static_cast<float>(f.code(3, 5, &f.gps, el)));
    EXPECT_EQ(phase, 0.0004f);
    EXPECT_EQ(dop, static_cast<float>(doppler(3, 5, f.sig, errElevationDegrees(el), 0)));
    EXPECT_NEAR(dop, 0.0003 + 0.01 + std::pow((1 - theta / 90) * 0.0128 + 0.01, 2), 1e-7);
    // RTK carrier: lambda^2 x the phase factor.
    computeMeasVariances(9, 5, &f.gps, &f.sig, &f.sbas, &f.ionoA, &f.ionoB, nullptr, &f.tropo, &f.rangeCorr,
                         el, 0.0, UNKNOWN_VALUE, 0, nullptr, &f.config, &f.meas, &code, &phase, &dop);
    // At 20 degrees the phase factor is 0.0007 + 0.07 exp(-20/3) = 0.000789. Times 0.036212 m^2
    // this gives about 2.86e-5 m^2.
    EXPECT_NEAR(phase, f.sig.wavelength2 * phaseFactorClosed(20), 1e-9);
    EXPECT_EQ(dop, 100.0f);
    // Unusable signal or no carrier: 1000.
    f.sig.usable = 0;
    computeMeasVariances(3, 5, &f.gps, &f.sig, &f.sbas, &f.ionoA, &f.ionoB, nullptr, &f.tropo, &f.rangeCorr,
                         el, 0.0, UNKNOWN_VALUE, 0, nullptr, &f.config, &f.meas, &code, &phase, &dop);
    EXPECT_EQ(phase, 1000.0f);
    // The signal is made usable again so that the missing phase value is the sole cause of the
    // 1000 in the last case. phaseUnknown stays 0, so the value alone is enough.
    f.sig.usable = 1;
    f.sig.phase.value = UNKNOWN_VALUE;
    computeMeasVariances(3, 5, &f.gps, &f.sig, &f.sbas, &f.ionoA, &f.ionoB, nullptr, &f.tropo, &f.rangeCorr,
                         el, 0.0, UNKNOWN_VALUE, 0, nullptr, &f.config, &f.meas, &code, &phase, &dop);
    EXPECT_EQ(phase, 1000.0f);
}

// --- model terms -------------------------------------------------------------------

TEST_F(ErrorModelsTest, SatelliteClockFollowsIsGps200) {
    SatNavGPSEph eph{};
    eph.kind = kListGPSLnav;
    eph.WNt_oc = 2100;
    eph.t_oc = 100000;
    eph.a_f0 = 1.2e-4;
    // a_f1, a_f2 and T_gd are floats, so the expectations widen the same float literals. Decimal
    // doubles would not match the stored coefficients exactly.
    eph.a_f1 = 2.5e-11f;
    eph.a_f2 = 1e-18f;
    eph.T_gd = -1.1e-8f;
    const double dt = 3600.0;
    const double t = 2100 * kWeek + 100000 + dt;
    SatClockCorr clock{};
    // For dt = 3600 s the bias in metres is 35,975.095 + 26.981 + 0.004, about 36,002.08. The
    // group delay is kept in its own field and is not part of the bias.
    computeSatClockCorr(5, &eph, SIGNAL_GPS_L1CA, t, &clock);
    ASSERT_EQ(clock.valid, 1);
    EXPECT_EQ(clock.sigType, SIGNAL_GPS_L1CA);
    // IS-GPS-200 20.3.3.3.3.1 polynomial; 20.3.3.3.3.2: L1 T_GD, L2 gamma T_GD, gamma = (77/60)^2.
    EXPECT_NEAR(clock.bias, kC * (1.2e-4 + double(2.5e-11f) * dt + double(1e-18f) * dt * dt), 1e-6);
    EXPECT_NEAR(clock.drift, kC * (double(2.5e-11f) + 2 * double(1e-18f) * dt), 1e-9);
    EXPECT_NEAR(clock.groupDelay, kC * double(-1.1e-8f), 1e-3);
    // The record is kept for the same signal type and remade for another.
    eph.a_f0 = 2.0e-4;
    // a_f0 has just changed, so an unchanged bias proves the second call reused the record. A new
    // ephemeris for the same signal type is not noticed by this function.
    const double firstBias = clock.bias;
    computeSatClockCorr(5, &eph, SIGNAL_GPS_L1CA, t, &clock);
    EXPECT_EQ(clock.bias, firstBias);
    computeSatClockCorr(5, &eph, SIGNAL_GPS_L2P, t, &clock);
    EXPECT_NEAR(clock.bias, kC * (2.0e-4 + double(2.5e-11f) * dt + double(1e-18f) * dt * dt), 1e-6);
    // The L2 group delay is 1.64694 x -3.2977 = -5.431 m.
    EXPECT_NEAR(clock.groupDelay, (77.0 * 77.0) / (60.0 * 60.0) * kC * double(-1.1e-8f), 1e-3);
    EXPECT_EQ(clock.sigType, SIGNAL_GPS_L2P);
    // No clock function (NavIC, no constellation), no ephemeris, bad signal type.
    for (const auto& [svid, ephPtr, sigType] :
         {std::tuple<SVID, const void*, int>{215, &eph, SIGNAL_NAVIC_L5},
          {0, &eph, 0},
          {5, nullptr, 0},
          {5, &eph, 40}}) {
        // The record starts out valid with a signal type that none of the cases uses, so it cannot
        // be kept as a match. The call has to clear valid itself.
        SatClockCorr c{};
        c.valid = 1;
        c.sigType = 99;
        computeSatClockCorr(svid, ephPtr, sigType, t, &c);
        EXPECT_EQ(c.valid, 0) << int(svid) << " " << sigType;
    }
}

TEST_F(ErrorModelsTest, TroposphereFromTheModelsOwnOutputs) {
    PosFilterConfig config{};
    config.zenithModel = kTropoZenithSaastamoinen;
    config.mappingModel = kTropoMappingNiell;
    config.temperatureK = 288.15f;
    config.pressureHPa = 1013.25f;
    config.relativeHumidity = 0.5f;
    const Llh pos(47.4 * kDeg, 8.5 * kDeg, 450.0);
    const double t = 2100 * kWeek + 3 * 86400.0 + 43200.0;
    // The cache is zeroed and so must be filled by the next call, although that call passes the
    // reuse flag as true.
    TropoZenithCache cache{};
    updateTropoZenithDelay(true, 5.0, t, &config, &pos, &cache);
    ASSERT_EQ(cache.valid, 1);
    int year = 0;
    float doy = 0;
    CT_gpsSecondsToYearFracDoy(t, &year, &doy);
    float factor = 0, zh = 0, zhv = 0, zw = 0, zwv = 0;
    // The hydrostatic factor comes first because the zenith delays take it as an input. Calling
    // the models with the same float arguments as the code under test allows exact comparisons
    // below.
    TropoDelay_saastamoinenFactor(&pos, &factor);
    TropoDelay_computeZenithDelays(0, &pos, doy, factor, 288.15f, 1013.25f, 0.5f, &zh, &zhv, &zw, &zwv);
    EXPECT_EQ(cache.hydrostaticFactor, factor);
    EXPECT_EQ(cache.hydrostatic, zh);
    EXPECT_EQ(cache.wet, zw);
    EXPECT_GT(zh, 2.0f);

    const double es = std::sin(12.0 * kDeg);
    // This is the rate of the sine of the elevation, not of the angle. The mapping function
    // derivatives are taken with respect to that sine, so the product gives the delay rate.
    const double esRate = 1.1e-4;
    TropoCorr tropo{};
    computeTropoCorr(5, &config, t, es, esRate, &pos, &cache, &tropo);
    float mh = 0, mhd = 0, mw = 0, mwd = 0;
    TropoDelay_niellMapping(0, &pos, doy, static_cast<float>(es), &mh, &mhd, &mw, &mwd);
    EXPECT_EQ(tropo.valid, 1);
    // The expectations repeat the arithmetic in float and in this order. Regrouping the terms
    // could change the last bit and break the exact comparison.
    EXPECT_EQ(tropo.delay, zh * mh + zw * mw);
    EXPECT_EQ(tropo.variance, zhv * mh * mh + zwv * mw * mw);
    EXPECT_EQ(tropo.rate, (zh * mhd + zw * mwd) * static_cast<float>(esRate));
    // With sin(12 degrees) = 0.2079 the factor is 0.7921, and the rate variance is 0.6274 x 0.0002
    // + 0.000025 = 1.505e-4.
    const float oneMinus = 1.0f - static_cast<float>(es);
    EXPECT_EQ(tropo.rateVariance, oneMinus * oneMinus * 0.0002f + 2.5e-5f);
    EXPECT_EQ(tropo.time, t);
    EXPECT_EQ(tropo.rateTime, t);
    EXPECT_NEAR(tropo.delay, 2.3 / std::sin(12.0 * kDeg), 1.0);  // plausibility: metres, not mm

    // Troposphere off.
    config.zenithModel = 3;
    // With the troposphere off the delay and rate are zero, but the variances stay positive at 5
    // and 0.0005. The later time shows that the record is stamped again.
    computeTropoCorr(5, &config, t + 1, es, esRate, &pos, &cache, &tropo);
    EXPECT_EQ(tropo.delay, 0.0f);
    EXPECT_EQ(tropo.variance, 5.0f);
    EXPECT_EQ(tropo.rate, 0.0f);
    EXPECT_EQ(tropo.rateVariance, 0.0005f);
    EXPECT_EQ(tropo.time, t + 1);
}

// Rows come in pairs just inside and just outside each limit: between 0.9 and 1.1 degrees of
// latitude, 4.9 and 5.1 m of height, and 0.09 and 0.11 day. Longitude has no limit, as the move of
// 30 degrees shows.
TEST_F(ErrorModelsTest, ZenithCacheIsRemadeOnlyWhenNeeded) {
    PosFilterConfig config{};
    const Llh pos(47.4 * kDeg, 8.5 * kDeg, 450.0);
    const double t = 2100 * kWeek + 3 * 86400.0 + 43200.0;
    const struct {
        const char* name;
        bool reuse;
        // Offsets from the first position and time, with angles in radians, height in metres and
        // time in seconds.
        double dLat, dLon, dH, dT;
        bool remade;
    } rows[] = {
        {"same place", true, 0, 0, 0, 0, false},
        {"0.9 degrees north", true, 0.9 * kDeg, 0, 0, 0, false},
        {"1.1 degrees south", true, -1.1 * kDeg, 0, 0, 0, true},
        {"far east", true, 0, 30 * kDeg, 0, 0, false},
        {"4.9 m up", true, 0, 0, 4.9, 0, false},
        {"5.1 m down", true, 0, 0, -5.1, 0, true},
        {"0.09 day later", true, 0, 0, 0, 0.09 * 86400, false},
        {"0.11 day later", true, 0, 0, 0, 0.11 * 86400, true},
        {"reuse flag clear", false, 0, 0, 0, 0, true},
        {"latitude not finite", true, std::nan(""), 0, 0, 0, true},
    };
    for (const auto& r : rows) {
        // Each row gets a cache of its own, filled at the reference position first, so no row
        // depends on what an earlier one left behind.
        TropoZenithCache cache{};
        updateTropoZenithDelay(true, 5.0, t, &config, &pos, &cache);
        const Llh moved(pos.x + r.dLat, pos.y + r.dLon, pos.z + r.dH);
        updateTropoZenithDelay(r.reuse, 5.0, t + r.dT, &config, &moved, &cache);
        EXPECT_EQ(cache.valid, 1) << r.name;
        // A remade cache carries the position of the second call. NaN never compares equal, so a
        // non-finite latitude is left out of the comparison and the other two coordinates decide.
        const bool remade = cache.longitude == moved.y && cache.height == moved.z &&
                            (cache.latitude == moved.x || std::isnan(moved.x));
        if (r.remade)
            EXPECT_TRUE(remade) << r.name;
        else
            EXPECT_EQ(cache.longitude, pos.y) << r.name;
    }
    // A cache never made is made even with the reuse flag.
    TropoZenithCache cache{};
    // This position equals the zeros of an empty cache, so the distance checks alone could not
    // tell that it was never filled.
    const Llh equator(0.0, 0.0, 0.0);
    updateTropoZenithDelay(true, 5.0, 2100 * kWeek, &config, &equator, &cache);
    EXPECT_GT(cache.hydrostaticFactor, 0.0f);
}

// IS-GPS-200 20.3.3.5.2.5 (figure 20-4), in semicircles; delay in metres on L1.
double klobuchar(const SatNavGPSIono& p, double lat, double lon, double az, double el, double gpsTime) {
    // Inputs are radians and GPS seconds. The algorithm works in semicircles, so angles are
    // divided by this pi, and latitudes and longitudes are multiplied by it again before a cosine
    // is taken.
    const double pi = 3.1415926535898;
    const double e = el / pi;
    const double psi = 0.0137 / (e + 0.11) - 0.022;
    double phiI = lat / pi + psi * std::cos(az);
    // The limit of 0.416 semicircle, about 75 degrees, also keeps the cosine in the next line's
    // divisor well away from zero.
    phiI = std::fmax(-0.416, std::fmin(0.416, phiI));
    const double lamI = lon / pi + psi * std::sin(az) / std::cos(phiI * pi);
    const double phiM = phiI + 0.064 * std::cos((lamI - 1.617) * pi);
    // One semicircle of longitude is 43,200 s of local time. fmod keeps the sign of its argument,
    // so western longitudes can leave t negative and the day is added back below.
    double t = 4.32e4 * lamI + std::fmod(gpsTime, 86400.0);
    t = std::fmod(t, 86400.0);
    if (t < 0) t += 86400.0;
    // The factor turns the vertical delay into a slant delay. At 20 degrees e is 0.1111, so f = 1
    // + 16 x 0.41889^3, about 2.18.
    const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3);
    double per = p.beta_0 + p.beta_1 * phiM + p.beta_2 * phiM * phiM + p.beta_3 * phiM * phiM * phiM;
    if (per < 72000) per = 72000;
    double amp = p.alpha_0 + p.alpha_1 * phiM + p.alpha_2 * phiM * phiM + p.alpha_3 * phiM * phiM * phiM;
    if (amp < 0) amp = 0;
    const double x = 2 * pi * (t - 50400) / per;
    // Around the peak at 50,400 s local time the cosine is replaced by its series up to x^4.
    // Outside |x| < 1.57 the delay is the constant 5 ns times the slant factor.
    const double tIono =
        std::fabs(x) < 1.57 ? f * (5e-9 + amp * (1 - x * x / 2 + x * x * x * x / 24)) : f * 5e-9;
    return tIono * kC;
}

TEST_F(ErrorModelsTest, IonosphereByModelMode) {
    // stores holds a plain pointer to this object, so the unique_ptr has to stay alive through the
    // whole test.
    auto gps = std::make_unique<SatNavGPSStore>();
    gps->iono.PRN = 1;
    gps->iono.alpha_0 = 1.118e-8f;
    gps->iono.alpha_1 = 7.451e-9f;
    gps->iono.alpha_2 = -5.96e-8f;
    gps->iono.alpha_3 = -5.96e-8f;
    gps->iono.beta_0 = 90112.0f;
    gps->iono.beta_1 = 0.0f;
    gps->iono.beta_2 = -196608.0f;
    gps->iono.beta_3 = -65536.0f;
    SatNavStore stores{};
    stores.gps = gps.get();
    const Llh pos(40.0 * kDeg, -100.0 * kDeg, 300.0);
    const Xyz sat(1.5e7, -1.5e7, 1.5e7);
    // This is 72,000 s into the day. At the pierce point, slightly west of 100 degrees west, local
    // time is about 46,960 s, close to the peak, so the test exercises the cosine branch of the
    // model.
    const double t = 2100 * kWeek + 2 * 86400.0 + 72000.0;
    const double el = 20.0 * kDeg;
    const double az = 210.0 * kDeg;

    std::uint8_t sbasCount = 0;
    IonoCorr iono{};
    // The selected mark belongs to the caller. It is set beforehand to show that filling the
    // record leaves it in place.
    iono.selected = 1;
    const IonoModelSelection klobucharMode{kIonoModelKlobucharGPS, 0, 0};
    computeIonoCorr(5, &klobucharMode, t, &stores, 0, &pos, el, az, &sat, &sbasCount, &iono);
    EXPECT_EQ(iono.valid, 1);
    EXPECT_EQ(iono.selected, 1);
    EXPECT_EQ(iono.model, kIonoModelKlobucharGPS);
    EXPECT_NEAR(iono.delay, klobuchar(gps->iono, pos.x, pos.y, az, el, t), 1e-3);
    EXPECT_GT(iono.delay, 1.0f);
    EXPECT_EQ(iono.sigType1, 255);
    EXPECT_EQ(iono.sigType2, 255);
    EXPECT_EQ(iono.time, t);
    EXPECT_EQ(iono.pierce[0], UNKNOWN_VALUE_F);
    EXPECT_EQ(sbasCount, 0);

    // SBAS grid without a grid (no SBAS store) falls back to Klobuchar: not counted.
    const IonoModelSelection gridMode{kIonoModelSbasGrid, 0, 0};
    IonoCorr grid{};
    computeIonoCorr(5, &gridMode, t, &stores, 120, &pos, el, az, &sat, &sbasCount, &grid);
    EXPECT_EQ(grid.model, kIonoModelKlobucharGPS);
    EXPECT_NEAR(grid.delay, iono.delay, 1e-6);
    EXPECT_EQ(sbasCount, 0);

    // Mode 7: no ionosphere; mode 6: no model.
    const IonoModelSelection none{7, 0, 0};
    IonoCorr r{};
    // A non-zero time is planted so that the reset to 0 in the mode without ionosphere can be
    // seen.
    r.time = 5;
    computeIonoCorr(5, &none, t, &stores, 0, &pos, el, az, &sat, &sbasCount, &r);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.model, 7);
    EXPECT_EQ(r.delay, 0.0f);
    EXPECT_EQ(r.variance, 2.0f);
    EXPECT_EQ(r.aux, 0.0f);
    EXPECT_EQ(r.time, 0.0);
    EXPECT_EQ(r.pierce[0], UNKNOWN_VALUE_F);
    EXPECT_EQ(r.pierce[1], UNKNOWN_VALUE_F);
    const IonoModelSelection noModel{6, 0, 0};
    // valid is set again so that the next call must clear it. That failed result still fills the
    // record, with an unknown delay and a variance of 100.
    r.valid = 1;
    computeIonoCorr(5, &noModel, t, &stores, 0, &pos, el, az, &sat, &sbasCount, &r);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.delay, UNKNOWN_VALUE_F);
    EXPECT_EQ(r.variance, 100.0f);
}

TEST_F(ErrorModelsTest, SbasGridDelayIsCopiedAndCounted) {
    // The grid of tests/navdecode/reference/sbas_iono_grid.py (python3 from
    // RTCA DO-229 A.4.4.10) for GEO 126.
    navtest::Engine eng;
    const sbastest::GridReference grid = sbastest::loadReferenceGrid(eng.sbas.get(), 126);
    ASSERT_TRUE(grid.loaded);
    // front() needs at least one ray, and the assertion on grid.loaded above ends the test before
    // this line if the reference could not be read.
    const sbastest::GridRay& ray = grid.rays.front();
    ASSERT_TRUE(ray.found);
    const Llh receiver(ray.latitude, ray.longitude, 120.0);
    const Xyz sat(1.5e7, 1.0e7, 1.8e7);
    // With the fallback disabled, a grid that could not be used cannot be hidden by a Klobuchar
    // delay.
    const IonoModelSelection gridMode{kIonoModelSbasGrid, 0, kIonoOptionNoGridFallback};
    IonoCorr iono{};
    // Starting from 4 shows that the counter is incremented and not set to 1.
    std::uint8_t sbasCount = 4;
    computeIonoCorr(5, &gridMode, grid.time + ray.dt, &eng.stores, 126, &receiver,
                    static_cast<float>(ray.elevation), static_cast<float>(ray.azimuth), &sat, &sbasCount,
                    &iono);
    EXPECT_EQ(iono.valid, 1);
    EXPECT_EQ(iono.model, kIonoModelSbasGrid);
    EXPECT_EQ(sbasCount, 5);
    EXPECT_NEAR(iono.delay, ray.delay, 1e-3);
    EXPECT_NEAR(iono.variance, ray.variance, 1e-3 * ray.variance);
    EXPECT_NEAR(iono.aux, ray.age, 1e-3);
    double pierceLat = 0, pierceLon = 0;
    // The angles go through the same float casts as in the call above. Without them the pierce
    // point could differ in its last bits and the exact comparisons would fail.
    DO229_piercePoint(receiver.x, receiver.y, static_cast<float>(ray.azimuth),
                      static_cast<float>(ray.elevation), &pierceLat, &pierceLon);
    EXPECT_EQ(iono.pierce[0], static_cast<float>(pierceLat));
    EXPECT_EQ(iono.pierce[1], static_cast<float>(pierceLon));
    // The pierce point must lie more than 0.001 rad from the receiver's latitude, which rules out
    // a record that merely copied the receiver position.
    EXPECT_GT(std::fabs(iono.pierce[0] - receiver.x), 1e-3);
}

// The table steps by 0.1 s, with entry k equal to 0.05 exp(0.1 k) rounded to four decimals. The
// factor times the wavelength-like first argument is a sigma, and the function returns its square.
TEST(AgeVariance, TableAndFactorBeyondFiveSeconds) {
    for (int k = 0; k < kDiffCorrAgeEntries; ++k)
        EXPECT_EQ(kDiffCorrAgeTable[k], static_cast<float>(std::round(0.05 * std::exp(0.1 * k) * 1e4) / 1e4))
            << k;
    EXPECT_EQ(kDiffCorrAgeTable[1], 0.0553f);
    EXPECT_EQ(kDiffCorrAgeTable[50], 7.4207f);
    EXPECT_EQ(static_cast<double>(7.4207f), kDiffCorrAgeLimitFactor);
    struct Case {
        // The sign of the age is dropped and the index is truncated, not rounded or interpolated:
        // -0.35 s reads entry 3 (0.0675) and 4.99 s reads entry 49 (6.7145). From 5 s on the last
        // factor, 7.4207, holds.
        float age;
        float factor;
    } cases[] = {{0.0f, 0.05f},   {-0.35f, 0.0675f}, {4.99f, 6.7145f},
                 {5.0f, 7.4207f}, {5.001f, 7.4207f}, {-60.0f, 7.4207f}};
    for (const Case& c : cases) {
        float v = 0.0f;
        getDiffCorrAgeVariance(0.19, c.age, &v);
        // The product is formed in float so that its square matches exactly. For age 0 it is 0.05
        // x 0.19 = 0.0095, which squares to about 9.0e-5.
        const float s = c.factor * 0.19f;
        EXPECT_EQ(v, s * s) << c.age;
    }
}

}  // namespace
