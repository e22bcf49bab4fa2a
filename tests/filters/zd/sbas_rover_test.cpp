// SBAS rover: corrected code against the DO-229 scale factors of the fast
// (MT 2, 0.125 m) and long-term (MT 25, 0.125 m and 2^-31 s) corrections
// written by the message writer; the GEO form of the long-term degradation
// (DO-229 A.4.5.1.3, table A-18 resolutions); delta-UDRE against a python3
// evaluation of the MT 28 definition (reference/delta_udre_reference.py);
// the code variance of uncorrected measurements; the row limit of H.
#include "engine/filters/zd/sbas_rover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/navdecode/do229_query.h"
#include "engine/navdecode/sbas_decoder.h"
#include "engine/navdecode/sbas_nav_records.h"
#include "engine/runtime/nav_matrix.h"
#include "tests/filters/zd/zd_rover_fixture.h"
#include "tests/navdecode/sbas_message_writer.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

using namespace sbastest;

constexpr std::uint8_t kGeoPrn = 126;
// Turns the MT 25 clock step into metres: 2^-31 s times this speed is about 0.1396 m.
constexpr double kC = 299792458.0;

// A DO-229 store fed with written messages of provider kGeoPrn.
struct SbasFeed {
    SbasFeed() {
        // A plain new leaves fields without an initialiser indeterminate, so the store is zeroed
        // before DO229_initStore sets it up.
        std::memset(static_cast<void*>(store.get()), 0, sizeof *store);
        DO229_initStore(store.get());
    }
    // Wraps one written message in a raw frame stamped t, decodes it and hands the payload to
    // storeFn. The ASSERTs return from this helper only; a failure is recorded, but the calling
    // test runs on. Send the PRN mask first, because fast, long-term and covariance data address
    // satellites by their place in it.
    void receive(const Message& m, std::uint32_t t, bool (*storeFn)(DO229Store*, const std::uint8_t*)) {
        const SatNavRawFrame f = frame(m, t, kGeoPrn);
        std::int32_t length = 0;
        ASSERT_TRUE(SatNav_SBASDecode(&f, message.get(), &length));
        ASSERT_TRUE(storeFn(store.get(), message->payload));
    }
    DO229Provider* provider() { return DO229_getProvider(store.get(), kGeoPrn); }

    std::unique_ptr<DO229Store> store{new DO229Store};
    // One decode buffer shared by successive receive() calls; each decode writes its payload here
    // before the store function reads it.
    std::unique_ptr<Kel::Nav::Message> message = navtest::freshMessage();
};

// Degrees, indexed by satellite block. There are eight entries, so a test with more satellites has
// to compute its own angles.
const double kAz[] = {0, 60, 120, 180, 240, 300, 30, 200};
const double kEl[] = {70, 45, 30, 55, 25, 40, 35, 50};

// Five flagged GPS satellites (PRN 1-5) whose corrections are already
// evaluated (zero), for tests that vary one further measurement.
void addCorrectedBase(RoverFixture& f, DO229FastCorrSlot* dummy) {
    for (int b = 0; b < 5; ++b) {
        f.addSatellite(b, b + 1, kAz[b], kEl[b]);
        PosFilterSatMeasEpoch& s = f.block(b);
        s.sbasSource[kCorrSourceSbas].fastEntry = dummy;
        // Marked as already evaluated and valid, so the contents of dummy do not matter for these
        // five.
        s.sbasSource[kCorrSourceSbas].fastEvaluated = 1;
        s.rangeCorr[kCorrSourceSbas].valid = 1;
        s.sbasEval.corr.valid = 1;
        s.sbasEval.corr.sigma2Udre = 1.0;
        f.addNode(b, kCorrSourceSbas, true);
    }
}

// ---- corrections fed through the DO-229 store ------------------------------------

TEST(SbasRover, FastAndLongTermCorrectionsRemoveTheInjectedClockErrors) {
    RoverFixture f(kSolTypeSbas);
    f.config.sbasFlags = kSbasMixedSystems;
    f.state->sbasProvider() = kGeoPrn;
    // Satellite clock errors (m, mixed sign): code = range - error. The
    // provider carries 70 % in the fast and 30 % in the long-term correction.
    const double errors[] = {3.5, -4.25, 7.0, -9.75, 5.5, -6.0};
    const int nSat = 6;
    SbasFeed feed;
    // The corrections are two seconds old at the rover epoch, and the mask is stamped ten seconds
    // before them.
    const auto t0 = static_cast<std::uint32_t>(kRoverTime) - 2;
    feed.receive(prnMask(0, {1, 2, 3, 4, 5, 6}), t0 - 10, DO229_storePRNMask);
    FastCorrections fast;
    LongTermHalf halves[3] = {};
    int prcRaw[nSat];
    int af0Raw[nSat];
    for (int i = 0; i < nSat; ++i) {
        // Both parts are rounded to whole message steps. For the 3.5 m error the fast part is 0.7
        // x 3.5 x 8 = 19.6, sent as 20 (2.5 m); the long-term part is 1.05 m / 0.1396 m = 7.5,
        // sent as 8 (1.117 m). The sum of 3.617 m leaves a residual of 0.117 m.
        prcRaw[i] = static_cast<int>(std::lround(0.7 * errors[i] * 8.0));
        af0Raw[i] = static_cast<int>(std::lround(0.3 * errors[i] / kC * 2147483648.0));
        fast.prc[i] = prcRaw[i];
        fast.udrei[i] = 5;
        // With velocity code 0 each half message holds two satellites, so i = 0..5 fills halves 0,
        // 0, 1, 1, 2, 2.
        LongTermHalf& h = halves[i / 2];
        h.velocityCode = 0;
        // The first value is the one-based place in the mask, which equals the PRN here because
        // the mask holds 1 to 6. Only the clock offset is non-zero besides it, so the long-term
        // correction moves no satellite.
        h.entries[i % 2] = {static_cast<unsigned>(i + 1), 0, 0, 0, 0, af0Raw[i], 0, 0, 0, 0};
    }
    feed.receive(fastCorrections(2, fast), t0, DO229_storeFastCorrections);
    feed.receive(longTerm(halves[0], halves[1]), t0, DO229_storeLongTermCorrections);
    // An MT 25 message carries two halves; the third half is sent twice to fill the second
    // message.
    feed.receive(longTerm(halves[2], halves[2]), t0, DO229_storeLongTermCorrections);
    f.stores.sbas = feed.store.get();
    f.state->corrSource[kCorrSourceSbas] = {nullptr, kGeoPrn};

    // One satellite more than the provider corrects: PRN 7 is not in the mask and has a code error
    // of 4 m.
    for (int b = 0; b < nSat + 1; ++b) {
        f.addSatellite(b, b + 1, kAz[b], kEl[b]);
        const double error = b < nSat ? errors[b] : 4.0;
        // The code is short by the error, so the expected residual is the applied corrections
        // minus the error.
        f.signal(b).code.value = f.geometry(b).range - error;
        PosFilterSatMeasEpoch& s = f.block(b);
        float age = 0.0f;
        std::uint16_t iode = 0;
        if (b < nSat) {
            // The block receives a pointer into the feed's store, so feed has to stay alive until
            // the rover has run.
            ASSERT_TRUE(DO229_getFastCorr(feed.store.get(), kGeoPrn, static_cast<std::uint8_t>(b + 1),
                                          kRoverTime, false, &s.sbasSource[kCorrSourceSbas].fastEntry, &age));
            ASSERT_TRUE(DO229_getLongTermCorr(feed.store.get(), kGeoPrn, static_cast<std::uint8_t>(b + 1),
                                              kRoverTime, false, &iode,
                                              &s.sbasSource[kCorrSourceSbas].longTermEntry, &age));
        }
        f.addNode(b, kCorrSourceSbas, b < nSat);  // PRN 7 without the SBAS flag
    }
    f.finish();
    // The result is 1 although PRN 7 has no long-term entry; the call returns 0 in the test below
    // where its only satellite has no usable one.
    EXPECT_EQ(SBASRover_computeLongTermCorrections(&f.stores, f.sol.get(), &f.fd(), f.state->measEpoch[0].sat,
                                                   0, f.config.sbasFlags),
              1);
    ASSERT_EQ(f.run(PosKF_determineErrorComputeResSBASRover), 0);
    EXPECT_EQ(f.rows, nSat + 1);
    EXPECT_EQ(f.fd().sbasIonoUsed[0], nSat + 1);
    EXPECT_EQ(f.fd().sbasIonoUsed[1], nSat + 1);
    for (int b = 0; b < nSat; ++b) {
        const FilterMeas* n = f.nodeOf(b);
        ASSERT_NE(n, nullptr);
        const double prc = prcRaw[b] * 0.125;
        const double lt = af0Raw[b] * std::ldexp(1.0, -31) * kC;
        // Exact comparison is possible because multiples of 0.125 of this size have an exact float
        // value; the clock term below needs a tolerance.
        EXPECT_EQ(f.block(b).rangeCorr[kCorrSourceSbas].correction, static_cast<float>(prc)) << b;
        EXPECT_NEAR(f.block(b).clockCorr[0].longTermClock, lt, 1e-6) << b;
        EXPECT_NEAR(n->codeRes.residual, prc + lt - errors[b], 1e-6) << b;
        // Half a fast step is 0.0625 m and half a clock step 0.0698 m, together 0.1323 m, just
        // under the bound.
        EXPECT_LT(std::fabs(n->codeRes.residual), 0.135) << b;  // half a step of each
        // Far below the 1e8 that an unusable correction adds, so the corrections counted as
        // usable.
        EXPECT_LT(n->codePost.var, 1e3f) << b;
    }
    // Without the flag: neither correction, the mixed-systems variance.
    EXPECT_NEAR(f.nodeOf(nSat)->codeRes.residual, -4.0, 1e-6);
    EXPECT_EQ(f.nodeOf(nSat)->codePost.var, 16.0f);
}

// ---- long-term corrections ----------------------------------------------------------

TEST(SbasRover, LongTermCorrectionOfAGeoUsesTheGeoDegradation) {
    RoverFixture f(kSolTypeSbas);
    // Velocity code 1, t0 50 s after the epoch (outside [0, I]): the
    // degradation is C_lsb + C_v x 50 s with the GEO or the GPS terms.
    DO229DegradationFactors mt10{};
    mt10.PRN = kGeoPrn;
    mt10.Cltc_lsb = 100;  // 0.2 m
    mt10.Cltc_v1 = 200;   // 0.01 m/s
    // Same interval as Igeo below, so the two satellites can differ only through the C terms.
    mt10.Iltc_v1 = 300;
    mt10.Cgeo_lsb = 300;  // 0.15 m
    mt10.Cgeo_v = 60;     // 0.003 m/s
    mt10.Igeo = 300;
    DO229SatRecord record{};
    record.longTermTime = static_cast<std::uint32_t>(kRoverTime) - 10;
    record.longTerm.velocityCode = 1;
    // t_oe is a time of day in seconds, hence the remainder by 86400.
    record.longTerm.t_oe = static_cast<std::uint32_t>(std::fmod(kRoverTime, 86400.0)) + 50;
    record.longTerm.dx = 16;  // 2 m
    record.longTerm.da_f0 = 100;
    record.mt10 = &mt10;
    // Both blocks point to the same record; only the kind of satellite, a GEO here and GPS PRN 9
    // next, selects the degradation terms.
    f.addSatellite(0, 130, 180.0, 35.0, SIGNAL_SBAS_L1);
    f.addSatellite(1, 9, 90.0, 50.0);
    for (int b = 0; b < 2; ++b) {
        f.block(b).sbasSource[kCorrSourceSbas].longTermEntry = &record;
        f.addNode(b, kCorrSourceSbas, true);
    }
    f.finish();
    EXPECT_EQ(SBASRover_computeLongTermCorrections(&f.stores, f.sol.get(), &f.fd(), f.state->measEpoch[0].sat,
                                                   0, 0),
              1);
    // GEO terms: 0.15 + 0.15 = 0.30 m. The GPS terms on the next line give 0.2 + 0.5 = 0.70 m, so
    // a mix-up of the two sets cannot pass.
    EXPECT_NEAR(f.block(0).clockCorr[0].longTermThird, 0.15 + 0.003 * 50.0, 1e-6);
    EXPECT_NEAR(f.block(1).clockCorr[0].longTermThird, 0.2 + 0.01 * 50.0, 1e-6);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(f.block(b).sbasLongTerm[0].evaluated, 1);
        EXPECT_EQ(f.block(b).clockCorr[0].longTermValid, 1);
        EXPECT_EQ(f.block(b).sbasLongTerm[0].position[0], 2.0);
        EXPECT_NEAR(f.block(b).clockCorr[0].longTermClock, 100 * std::ldexp(1.0, -31) * kC, 1e-6);
    }
}

// A satellite without a usable long-term entry must not keep values of an earlier epoch. The
// fields are seeded with 9.0, and the call has to return 0 and clear them.
TEST(SbasRover, LongTermCorrectionMissingOrStaleLeavesZeros) {
    DO229SatRecord stale{};
    stale.longTermTime = static_cast<std::uint32_t>(kRoverTime) - 1000;  // beyond 360 s
    stale.longTerm.dx = 80;
    stale.longTerm.da_f0 = 300;
    struct Case {
        const char* what;
        const DO229SatRecord* entry;
    };
    for (const Case& c : {Case{"no entry", nullptr}, Case{"stale entry", &stale}}) {
        RoverFixture f(kSolTypeSbas);
        f.addSatellite(0, 4, 0.0, 60.0);
        PosFilterSatMeasEpoch& s = f.block(0);
        // The cast only fits the non-const pointer field of the block to the const table entry.
        s.sbasSource[kCorrSourceSbas].longTermEntry = const_cast<DO229SatRecord*>(c.entry);
        s.sbasLongTerm[0].position[1] = 9.0;  // left from an earlier epoch
        s.clockCorr[0].longTermClock = 9.0f;
        s.sbasEval.corr.valid = 1;
        f.addNode(0, kCorrSourceSbas, true);
        f.finish();
        EXPECT_EQ(SBASRover_computeLongTermCorrections(&f.stores, f.sol.get(), &f.fd(),
                                                       f.state->measEpoch[0].sat, 0, 0),
                  0)
            << c.what;
        EXPECT_EQ(s.sbasLongTerm[0].evaluated, 0) << c.what;
        EXPECT_EQ(s.clockCorr[0].longTermValid, 0) << c.what;
        EXPECT_EQ(s.sbasLongTerm[0].position[1], 0.0) << c.what;
        EXPECT_EQ(s.clockCorr[0].longTermClock, 0.0f) << c.what;
        EXPECT_EQ(s.clockCorr[0].longTermThird, 0.0f) << c.what;
    }
}

// ---- delta-UDRE (MT 28) -----------------------------------------------------------------

struct DeltaUdreCase {
    unsigned scale;
    unsigned diag[4];
    int off[6];
    // Raw C_covariance of MT 10. When no MT 10 is sent the covariance term is zero: the second
    // case expects 4 x 335.16 = 1340.64, the matrix part alone.
    int ccov;  // -1: no MT 10
    double sat[3];
    double rx[3];
    double expected;  // reference/delta_udre_reference.py
};
// The last case can be checked by hand. Scale 0 gives the factor 2^(0-5) = 0.03125, and the line
// of sight is (1, 0, 0, 1). With diagonal 1, 2, 3, 4 the matrix part is sqrt(1 + 16) x 0.03125 =
// 0.12885; the covariance term is 12.7 x 0.03125 = 0.39688. Their sum is 0.52572.
const DeltaUdreCase kDeltaUdreCases[] = {
    {4,
     {100, 101, 102, 103},
     {-5, 6, 7, 8, 9, 10},
     5,
     {15600e3, 7540e3, 20140e3},
     {4027881.0, 307045.6, 4919474.9},
     79.24640602289351},
    {7,
     {511, 3, 250, 17},
     {-512, 511, -1, 300, -300, 0},
     -1,
     {-11200e3, 13300e3, 19800e3},
     {4027881.0, 307045.6, 4919474.9},
     1340.6441615070794},
    {0,
     {1, 2, 3, 4},
     {0, 0, 0, 0, 0, 0},
     127,
     {26560e3, 0.0, 0.0},
     {6378137.0, 0.0, 0.0},
     0.5257220508005519},
};

// Puts the case's matrix at mask position 0 and a filler at position 1, since MT 28 describes two
// satellites. Position 2 (PRN 3) is in the mask but gets no matrix, which the tests use for the
// fallback to 1.
void feedCovariance(SbasFeed& feed, const DeltaUdreCase& c, std::uint32_t t) {
    feed.receive(prnMask(0, {1, 2, 3}), t - 20, DO229_storePRNMask);
    if (c.ccov >= 0) {
        DegradationFactors d{};
        d.Ccovariance = static_cast<unsigned>(c.ccov);
        feed.receive(degradationFactors(d), t - 5, DO229_storeDegradationFactors);
    }
    const Covariance first{1,        c.scale,  c.diag[0], c.diag[1], c.diag[2], c.diag[3],
                           c.off[0], c.off[1], c.off[2],  c.off[3],  c.off[4],  c.off[5]};
    const Covariance second{2, 5, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    feed.receive(covariance(0, first, second), t - 5, DO229_storeCovariance);
}

// Sets only the satellite position and the plain geometric range, with no Earth rotation term; the
// other fields stay zero.
SatFilterGeometry geometryOf(const double sat[3], const double rx[3]) {
    SatFilterGeometry g{};
    double r2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        g.satPos[k] = sat[k];
        r2 += (sat[k] - rx[k]) * (sat[k] - rx[k]);
    }
    g.range = std::sqrt(r2);
    return g;
}

TEST(SbasRover, DeltaUdreFromMt28MatchesTheDo229Definition) {
    for (const DeltaUdreCase& c : kDeltaUdreCases) {
        SbasFeed feed;
        feedCovariance(feed, c, 100000);
        const SatFilterGeometry g = geometryOf(c.sat, c.rx);
        SbasEvalRecord sbas{};
        SBASRover_deltaUDREFromMT28(feed.provider(), 0, &g, c.rx, &sbas);
        // The tolerance is relative, because the expected values run from about 0.5 to 1340.
        EXPECT_NEAR(sbas.corr.dUdre, c.expected, 1e-12 * c.expected) << c.scale;
        // Mask position 2 holds no MT 28 entry; a zero range keeps 1 too.
        sbas.corr.dUdre = 7.0;
        SBASRover_deltaUDREFromMT28(feed.provider(), 2, &g, c.rx, &sbas);
        EXPECT_EQ(sbas.corr.dUdre, 1.0);
        SatFilterGeometry none = g;
        // A zero range gives no unit vector to the satellite, so the matrix at position 0 cannot
        // be applied and the factor stays 1.
        none.range = 0.0;
        SBASRover_deltaUDREFromMT28(feed.provider(), 0, &none, c.rx, &sbas);
        EXPECT_EQ(sbas.corr.dUdre, 1.0);
    }
}

TEST(SbasRover, DeltaUdreOfTheMainZdSetFollowsRequestsAndProvider) {
    RoverFixture f(kSolTypeSbas);
    SbasFeed feed;
    const DeltaUdreCase& c = kDeltaUdreCases[0];
    feedCovariance(feed, c, static_cast<std::uint32_t>(kRoverTime));
    f.stores.sbas = feed.store.get();
    // PRN 1 (mask position 0, the case's entry), PRN 3 (position 2, no
    // entry), PRN 2 not requested, PRN 9 not in the mask.
    const int prns[] = {1, 3, 2, 9};
    for (int b = 0; b < 4; ++b) {
        f.addSatellite(b, prns[b], kAz[b], kEl[b]);
        // 7.0 is neither the fallback 1.0 nor a computed result, so it shows which records the
        // call left alone.
        f.block(b).sbasEval.corr.dUdre = 7.0;
        f.block(b).sbasEval.dUdreRequested = prns[b] == 2 ? 0 : 1;
        f.addNode(b, kCorrSourceSbas, true);
    }
    f.finish();
    const double rx[3] = {f.rx.x, f.rx.y, f.rx.z};

    f.state->sbasProvider() = 119;  // outside 120-158: nothing changes
    SBASRover_computeDeltaUDRE(&f.stores, f.state.get(), rx, 0);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(f.block(b).sbasEval.corr.dUdre, 7.0) << b;

    f.state->sbasProvider() = kGeoPrn;
    SBASRover_computeDeltaUDRE(&f.stores, f.state.get(), rx, 0);
    // The fixture's geometry and receiver position differ from the case's, so its tabulated result
    // does not apply. The expected value comes from the single-satellite function that the test
    // above checks against the reference.
    SbasEvalRecord expected{};
    SBASRover_deltaUDREFromMT28(feed.provider(), 0, &f.geometry(0), rx, &expected);
    // Guards the comparison below: a value of 1.0 would mean both paths had merely fallen back.
    EXPECT_GT(expected.corr.dUdre, 1.0);
    EXPECT_EQ(f.block(0).sbasEval.corr.dUdre, expected.corr.dUdre);
    // PRN 3 is in the mask without a matrix and is reset to 1; the unrequested PRN 2 and the
    // unmasked PRN 9 keep their old value.
    EXPECT_EQ(f.block(1).sbasEval.corr.dUdre, 1.0);
    EXPECT_EQ(f.block(2).sbasEval.corr.dUdre, 7.0);
    EXPECT_EQ(f.block(3).sbasEval.corr.dUdre, 7.0);
}

// ---- the code variance of a measurement without a usable correction -------------

TEST(SbasRover, UncorrectedMeasurementVarianceAndRemoval) {
    struct Case {
        const char* what;
        SignalType sigType;
        int svid;
        bool flag;
        bool fastEntry;
        bool mixed;
        double elevationDeg;
        bool kept;
        // A negative value skips the exact comparison and leaves only the check that a removed
        // measurement is above 1e8.
        float variance;
        bool asserted;
    };
    // The mixed-systems setting decides between keeping the measurement with a fixed variance (16
    // for GPS, 36 for Galileo) and removing it. The assertion depends on something else: it is
    // expected when the flag is set but the fast entry is missing, not when the entry exists and
    // is unusable.
    const Case cases[] = {
        {"GPS, flag clear, mixed systems", SIGNAL_GPS_L1CA, 12, false, false, true, 40.0, true, 16.0f, false},
        {"Galileo, flag clear, mixed systems", SIGNAL_GALILEO_E1BC, 71, false, false, true, 40.0, true, 36.0f,
         false},
        {"GPS, flag clear, SBAS only", SIGNAL_GPS_L1CA, 12, false, false, false, 40.0, false, 2e8f, false},
        {"flag without a fast correction, mixed", SIGNAL_GPS_L1CA, 12, true, false, true, 40.0, true, 16.0f,
         true},
        {"flag without a fast correction, SBAS only", SIGNAL_GPS_L1CA, 12, true, false, false, 40.0, false,
         2e8f, true},
        // 1e8 for the unusable correction and 1e8 below 2 degrees: above 1e8.
        {"flag, correction not valid, 1.5 degrees", SIGNAL_GPS_L1CA, 12, true, true, false, 1.5, false, -1.0f,
         false},
    };
    DO229FastCorrSlot dummy{};
    for (const Case& c : cases) {
        RoverFixture f(kSolTypeSbas);
        f.config.sbasFlags = c.mixed ? kSbasMixedSystems : 0;
        addCorrectedBase(f, &dummy);
        f.addSatellite(5, c.svid, 150.0, c.elevationDeg, c.sigType);
        PosFilterSatMeasEpoch& s = f.block(5);
        s.rangeCorr[kCorrSourceSbas].correction = 5.0f;  // a stale PRC
        if (c.fastEntry) {
            // Unlike the base satellites, block 5 is not marked as evaluated, so the rover
            // evaluates the zeroed slot itself.
            s.sbasSource[kCorrSourceSbas].fastEntry = &dummy;  // evaluates as not usable
            s.sbasEval.corr.valid = 1;
        }
        // The code is 2 m long, so the residual is 2 m; adding the stale 5 m correction would make
        // it 7 m.
        f.signal(5).code.value = f.geometry(5).range + 2.0;
        // Kept because nodeOf(5) returns null once the measurement is removed, while its variance
        // is still checked through this pointer.
        FilterMeas* node = f.addNode(5, kCorrSourceSbas, c.flag);
        f.finish();
        // Has to exist before the run to catch the trace lines; a new one per case keeps the cases
        // apart.
        TraceCapture capture;
        ASSERT_EQ(f.run(PosKF_determineErrorComputeResSBASRover), 0) << c.what;
        bool asserted = false;
        for (const std::string& line : capture.lines())
            asserted = asserted || line.find("SBAS corrections not available!") != std::string::npos;
        EXPECT_EQ(asserted, c.asserted) << c.what;
        EXPECT_EQ(f.nodeOf(5) != nullptr, c.kept) << c.what;
        // The five base satellites keep their rows in each case, so removing the sixth costs one
        // row only.
        EXPECT_EQ(f.rows, c.kept ? 6 : 5) << c.what;
        if (c.variance > 0.0f) {
            EXPECT_EQ(node->codePost.var, c.variance) << c.what;
        }
        EXPECT_GT(node->codePost.var, c.kept ? 0.0f : 1e8f) << c.what;
        if (c.kept) {
            EXPECT_EQ(node->sbasCorrected, 0) << c.what;
            EXPECT_EQ(s.rangeCorr[kCorrSourceSbas].valid, 0) << c.what;
            EXPECT_NEAR(node->codeRes.residual, 2.0, 1e-6) << c.what;  // the stale PRC is not applied
        }
    }
}

// ---- row limit of H ------------------------------------------------------------------

TEST(SbasRover, MoreMeasurementsThanRowsKeepEightyAndWriteNothingPastH) {
    RoverFixture f(kSolTypeSbas);
    f.config.sbasFlags = kSbasMixedSystems;
    // 41 satellites with L1 C/A and L2C: 82 code measurements.
    for (int b = 0; b < 41; ++b) {
        // Elevations run from 20 to 60 degrees, clear of the extra variance below 2 degrees, so
        // the row limit is what removes measurements.
        f.addSatellite(b, b + 1, 9.0 * b, 20.0 + b);
        f.addSignal(b, SIGNAL_GPS_L2C);
        f.addNode(b, kCorrSourceSbas, false);
        f.addNode(b, kCorrSourceSbas, false, SIGNAL_GPS_L2C);
    }
    f.finish();
    struct Guarded {
        NavMatrixBlock80x80 block;
        // Lies behind the matrix block to catch rows written past its end. Two surplus rows of 80
        // doubles would take 160, which fits in 256.
        double guard[256];
    };
    auto h = RoverFixture::zeroed<Guarded>();
    // A non-zero pattern, because a stray zero written over zeroed memory would go unnoticed.
    for (double& g : h->guard) g = 123.0;
    const NavMatrix H = NavMatrix_init80x80(&h->block);
    TraceCapture capture;
    // Called directly rather than through f.run so that the guarded H takes the place of the
    // fixture's design matrix.
    ASSERT_EQ(PosKF_determineErrorComputeResSBASRover(
                  f.filter, 0, &f.stores, &f.config, f.aux.get(), &f.fd(), f.state->measEpoch,
                  f.state->satFilterData, f.state->corrSource, &f.sol->reference, f.sol.get(), f.sol.get(), H,
                  0, 0, &f.rows, f.work->normal, f.work->rhs, f.state.get(), f.work.get(), f.sol.get(), 0),
              0);
    EXPECT_EQ(f.rows, 80);
    // The two surplus measurements also leave the list, so nodes, rows and the code count agree at
    // 80.
    EXPECT_EQ(f.nodeCount(), 80);
    EXPECT_EQ(f.fd().usage.nrCode, 80);
    bool asserted = false;
    for (const std::string& line : capture.lines())
        asserted = asserted || line.find("surplus measurements removed") != std::string::npos;
    EXPECT_TRUE(asserted);
    // ASSERT stops at the first damaged value instead of reporting up to 256 failures.
    for (double g : h->guard) ASSERT_EQ(g, 123.0);
}

}  // namespace
}  // namespace kel::test
