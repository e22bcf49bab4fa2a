// Correction queries on station records and correction sets filled by the
// test: hand-worked cases of the ambiguity, variance, age, position, station
// selection, code, FKP, ionospheric and variant lookups, and the network
// gradient against a python3 least-squares plane
// (reference/network_gradient.py, exact rationals).
#include "engine/corrections/diffcorr_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/corrections/diffcorr_store.h"
#include "tests/corrections/network_gradient_reference.h"
#include "tests/corrections/rtcm3_store_fixture.h"

namespace {

using namespace querytest;
using rtcm3test::StoreFixture;

constexpr double kB = 299792.458;  // m, one light-millisecond
// Equals 2000 weeks of 604800 s. At this size neighbouring doubles lie about 2.4e-7 s apart, so
// time offsets finer than that vanish when added to kT; the 0.00001 s margins used around the
// decision time further down still survive.
constexpr double kT = 1.2096e9;    // s, a rover time
// The marker for an unknown value: the tests expect it in positions, in the rover distance and, as
// a float, in ages that were not computed. Being a large negative number, it would pass as smaller
// than any real distance in a plain comparison.
constexpr double kU = -2e10;

// --- single values --------------------------------------------------------------

TEST(ResolveMsAmbiguity, OneStepTowardsTheReference) {
    // Whole ambiguities of k light-milliseconds are removed first, then at most one more is added
    // or subtracted to come within half an ambiguity of the reference. First case: 3 kB + 150000
    // leaves 150000, which lies 149900 above the reference; half of kB is 149896.229, so one kB
    // comes off and -149792.458 remains. In the fifth case the result is still almost two kB short
    // of the reference, because there is no second step.
    const struct {
        const char* what;
        std::uint8_t k;
        double reference;
        double value;
        double expected;
    } cases[] = {
        {"3 ms too far and half a millisecond above", 1, 100.0, 3 * kB + 150000.0, 150000.0 - kB},
        {"within half of one of the reference", 1, 200000.0, 3 * kB + 150000.0, 150000.0},
        {"more than half below the reference", 1, 250000.0, 10000.0, 10000.0 + kB},
        {"two light-milliseconds, negative value", 2, -10.0, -(2 * 2 * kB + 100000.0), -100000.0},
        {"only one step", 1, 3 * kB, 1000.0, 1000.0 + kB},
        {"no ambiguity leaves the value", 0, 0.0, 123456789.0, 123456789.0},
    };
    for (const auto& c : cases) {
        // The function rewrites its argument in place, so the value goes through a copy and the
        // table stays const.
        double v = c.value;
        resolveMsAmbiguity(c.k, c.reference, &v);
        EXPECT_NEAR(v, c.expected, 1e-6) << c.what;
    }
}

TEST(GetDGPSCorrection, CorrectionsAndUdreVariance) {
    // Worked from the formula: udre 2 gives 4 x 1.1 + 0.1 = 4.5 and udre 3 gives 9 x 1.1 + 0.1 =
    // 10.0. Even udre 0 leaves 0.1, so the variance does not reach zero.
    const struct {
        std::uint8_t udre;
        float variance;  // udre^2 x 1.1 + 0.1
    } cases[] = {{0, 0.1f}, {1, 1.2f}, {2, 4.5f}, {3, 10.0f}};
    for (const auto& c : cases) {
        Rtcm2CodeCorrection e{};
        e.pseudorangeCorrection = -24.68f;
        e.rangeRateCorrection = 0.034f;
        e.udre = c.udre;
        float prc = 0, rrc = 0, variance = 0;
        getDGPSCorrection(&e, &prc, &rrc, &variance);
        // Both corrections must come through bit for bit, without scaling or a sign change, hence
        // the exact comparison; the variance is computed and gets a float tolerance.
        EXPECT_EQ(prc, -24.68f);
        EXPECT_EQ(rrc, 0.034f);
        EXPECT_FLOAT_EQ(variance, c.variance) << int{c.udre};
    }
}

// The age is |t - reference| in single precision; the maximum is outside.
TEST(IsWithinAge, BoundsInSinglePrecision) {
    // Floats just below 10 are 2^-20, about 9.5e-7, apart. An age of 9.99999999 therefore rounds
    // to 10.0f and fails the strict comparison, while 9.999999 rounds to the float one step lower
    // and passes. With a maximum of zero even an age of zero fails, since 0 < 0 is false.
    const struct {
        const char* what;
        double reference;  // s before kT (negative: after)
        float maxAge;
        bool within;
        float age;
    } cases[] = {
        {"equal to the maximum", 10.0, 10.0f, false, 10.0f},
        {"equal to the maximum, reference later", -10.0, 10.0f, false, 10.0f},
        {"below the maximum in double, equal in single", 9.99999999, 10.0f, false, 10.0f},
        {"one single step below the maximum", 9.999999, 10.0f, true, 9.999999f},
        {"half the maximum", 5.0, 10.0f, true, 5.0f},
        {"same time", 0.0, 10.0f, true, 0.0f},
        {"zero maximum", 0.0, 0.0f, false, 0.0f},
    };
    // A small time keeps the 1e-8 s of the third case alive in double precision; at kT it would be
    // lost in the subtraction and the case would no longer differ from the first.
    const double t = 1000.0;
    for (const auto& c : cases) {
        float age = -1;
        EXPECT_EQ(isWithinAge(t, t - c.reference, c.maxAge, &age), c.within) << c.what;
        // The age is expected in the rejected cases too, so it has to be written whatever the
        // result is.
        EXPECT_EQ(age, static_cast<float>(std::fabs(c.reference))) << c.what;
        EXPECT_NEAR(age, c.age, 1e-6) << c.what;
    }
}

// --- station records ------------------------------------------------------------

struct QueryTest : StoreFixture {
    // Two separate tables hold the same record type: general stations here, variant stations in
    // the one below. A station id is looked up in one or the other, not in both.
    BaseStation& general(int i) { return ctx->bases[i]; }
    BaseStation& network(int i) { return ctx->rtcmvBases[i]; }

    // A station id and a phase centre (reference point + offset).
    static void place(BaseStation& b, std::int32_t id, const Xyz& point,
                      std::int32_t corrType = kCorrTypeRtcm3) {
        b.stationId = id;
        b.corrType = corrType;
        // Starts from the record's own reference block, so whatever else it holds, including the
        // cached geodetic position, is handed back to setBasePosition along with the new point.
        BaseReferenceBlock block = b.reference;
        block.l1.point = point;
        block.l1.offset = Xyz(0.0, 0.0, 0.0);
        // Both frequencies get the same phase centre, and with a zero offset that centre is the
        // point itself, so expected distances can be worked out directly from the coordinates.
        block.l2 = block.l1;
        // The position source stays kBasePositionRtcm3 even when corrType marks a variant station.
        setBasePosition(&b, &block, kBasePositionRtcm3);
    }
};

// ac660270.18o APPROX POSITION XYZ.
const Xyz kAc66(-3989020.8480, 48645.1764, 4959993.9990);

TEST_F(QueryTest, BasePositionAndItsCaches) {
    BaseStation& b = general(0);
    Xyz p;
    Llh g;
    // No position: both outputs unknown.
    EXPECT_FALSE(getBasePosition(false, &b, &p, &g));
    EXPECT_EQ(p.x, kU);
    EXPECT_EQ(p.z, kU);
    EXPECT_EQ(g.x, kU);
    EXPECT_EQ(g.z, kU);

    place(b, 7, kAc66);
    ASSERT_TRUE(getBasePosition(false, &b, &p, &g));
    EXPECT_EQ(p.x, kAc66.x);
    EXPECT_EQ(p.y, kAc66.y);
    Llh direct;
    // The expected geodetic values come from the same conversion routine, which allows exact
    // equality. What is tested is which point is converted and when, not the accuracy of the
    // conversion.
    GT_convertXyzToLlh(&kAc66, &direct);
    EXPECT_EQ(g.x, direct.x);
    EXPECT_EQ(g.y, direct.y);
    EXPECT_EQ(g.z, direct.z);
    EXPECT_EQ(b.l1CacheValid, 1);
    // The cache answers from now on.
    b.reference.l1.cache.z = 1234.5;
    // No conversion of this point yields the planted height of 1234.5, so getting it back proves
    // that the cached value was returned rather than computed again.
    ASSERT_TRUE(getBasePosition(false, &b, &p, &g));
    EXPECT_EQ(g.z, 1234.5);

    // The second point: unknown after the reset until the filters store it, own cache.
    EXPECT_FALSE(getBasePosition(true, &b, &p, &g));
    EXPECT_EQ(p.x, kU);
    EXPECT_EQ(g.y, kU);
    const Xyz moved(kAc66.x + 100.0, kAc66.y, kAc66.z);
    // Written straight into the record, without setBasePosition. The lookup takes the point as
    // known as soon as it differs from the unknown marker and fills the second cache on first use.
    b.currentPosition = moved;
    ASSERT_TRUE(getBasePosition(true, &b, &p, &g));
    EXPECT_EQ(p.x, moved.x);
    GT_convertXyzToLlh(&moved, &direct);
    EXPECT_EQ(g.y, direct.y);
    EXPECT_EQ(b.currentCacheValid, 1);
    EXPECT_EQ(b.currentCache.y, direct.y);
    // Filling the second cache must leave the first one alone; the planted height would be gone if
    // the two shared storage or a valid flag.
    EXPECT_EQ(b.reference.l1.cache.z, 1234.5);
    ASSERT_TRUE(getBasePosition(false, &b, &p, &g));
    EXPECT_EQ(g.z, 1234.5);

    // A new position makes the L1 cache stale.
    place(b, 7, moved);
    // The block passed by place still carries the planted 1234.5 in its cache, so the old height
    // would come back if storing a position left the L1 cache marked valid.
    ASSERT_TRUE(getBasePosition(false, &b, &p, &g));
    EXPECT_EQ(g.y, direct.y);
    EXPECT_NE(g.z, 1234.5);
}

TEST_F(QueryTest, FindBaseStation) {
    place(general(1), 12, kAc66);
    place(network(4), 300, kAc66, kCorrTypeRtcmv);
    // Starts on a real record so that a failed search has to clear it visibly.
    BaseStation* found = &general(0);
    std::int32_t id = 12;
    // No RTK station: false with id -1.
    EXPECT_FALSE(findBaseStation(ctx.get(), false, true, &id, &found));
    // The id is both input and output. Station 12 exists in the general table, but a request for
    // the RTK station ignores the incoming 12 and overwrites it with -1 when ctx->rtkBase is not
    // set.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(found, nullptr);
    // Id -1 asks for nothing.
    EXPECT_FALSE(findBaseStation(ctx.get(), false, false, &id, &found));

    const struct {
        const char* what;
        bool rtcmv;
        std::int32_t id;
        BaseStation* expected;
    } cases[] = {
        {"general station", false, 12, &general(1)},
        {"variant station", true, 300, &network(4)},
        {"general id in the variant table", true, 12, nullptr},
        {"unknown id", false, 13, nullptr},
    };
    for (const auto& c : cases) {
        // Set again for each case, because a failed search leaves -1 in it.
        id = c.id;
        EXPECT_EQ(findBaseStation(ctx.get(), c.rtcmv, false, &id, &found), c.expected != nullptr) << c.what;
        EXPECT_EQ(found, c.expected) << c.what;
        EXPECT_EQ(id, c.expected != nullptr ? c.id : -1) << c.what;
    }
    // With the RTK station its id is asked for.
    ctx->rtkBase = &general(1);
    // No record carries 99, so success shows that the id was taken from rtkBase and the incoming
    // value was replaced by 12.
    id = 99;
    EXPECT_TRUE(findBaseStation(ctx.get(), false, true, &id, &found));
    EXPECT_EQ(id, 12);
    EXPECT_EQ(found, &general(1));
}

// Rover and three stations 10 km, without position and 5 km away.
struct SelectTest : QueryTest {
    void SetUp() override {
        QueryTest::SetUp();
        // Offsets that give round distances: 10000 m along one axis for station 10, and
        // sqrt(3000^2 + 4000^2) = 5000 m for station 5. Station 20 receives an id and a type but
        // no position, so its distance stays unknown.
        place(general(0), 10, Xyz(rover.x + 10000.0, rover.y, rover.z));
        general(1).stationId = 20;
        general(1).corrType = kCorrTypeRtcm3;
        place(general(2), 5, Xyz(rover.x, rover.y - 3000.0, rover.z + 4000.0));
        // An epoch 1 s old on every record lets the age test pass, so distance alone decides until
        // a test changes the times.
        for (BaseStation& b : ctx->bases) b.epoch.time = kT - 1.0;
    }
    // Runs one selection and returns the chosen ids in output order. On the way it checks that
    // null pointers come only after the selected stations and that the return value says whether
    // there are any.
    std::vector<std::int32_t> select(double maxDistance, bool useEpochTime = true, float maxAge = 10.0f,
                                     int count = 3, bool rtcmv = false) {
        // Prefilled with a valid pointer, so an output slot the function fails to clear would show
        // up as an extra station 10.
        std::vector<BaseStation*> out(static_cast<std::size_t>(count), &general(0));
        const bool any = selectBaseStations(&rover, rtcmv, useEpochTime, ctx.get(), maxDistance, kT, maxAge,
                                            out.data(), count);
        std::vector<std::int32_t> ids;
        bool ended = false;
        for (BaseStation* b : out) {
            if (b == nullptr) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "selected stations fill the output from the start";
            ids.push_back(b->stationId);
        }
        EXPECT_EQ(any, !ids.empty());
        return ids;
    }
    Xyz rover = kAc66;
};

TEST_F(SelectTest, NearestFirstUnknownDistanceLast) {
    // The unknown distance is -2e10, which an ordinary ascending sort would put first; the
    // expected order needs it handled as farther than any known one.
    EXPECT_EQ(select(1e9), (std::vector<std::int32_t>{5, 10, 20}));
    // The distance is left behind in the station record, so callers can read it after the
    // selection.
    EXPECT_NEAR(general(0).roverDistance, 10000.0, 1e-6);
    EXPECT_NEAR(general(2).roverDistance, 5000.0, 1e-6);
    EXPECT_EQ(general(1).roverDistance, kU);
    // Below the maximum distance; an unknown distance passes.
    EXPECT_EQ(select(8000.0), (std::vector<std::int32_t>{5, 20}));
    // Reuses the stored distance to probe the limit exactly: a maximum equal to it excludes
    // station 5, and the next larger double lets it in.
    const double five = general(2).roverDistance;
    EXPECT_EQ(select(five), (std::vector<std::int32_t>{20}));
    EXPECT_EQ(select(std::nextafter(five, 1e9)), (std::vector<std::int32_t>{5, 20}));
    // A free record is never selected.
    general(1).stationId = -1;
    EXPECT_EQ(select(1e9), (std::vector<std::int32_t>{5, 10}));
}

TEST_F(SelectTest, CountLimitsTheRecordsWalked) {
    // Only the first two records are looked at.
    EXPECT_EQ(select(1e9, true, 10.0f, 2), (std::vector<std::int32_t>{10, 20}));
    // More room than the table has: the three records, the rest cleared.
    EXPECT_EQ(select(1e9, true, 10.0f, 12), (std::vector<std::int32_t>{5, 10, 20}));
    // No context: cleared output, false.
    BaseStation* out[2] = {&general(0), &general(0)};
    EXPECT_FALSE(selectBaseStations(&rover, false, true, nullptr, 1e9, kT, 10.0f, out, 2));
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
}

TEST_F(SelectTest, TimeSources) {
    general(0).epoch.time = kT - 10.0;  // exactly maxAge old: not after t - maxAge
    general(2).epoch.time = kT - 20.0;
    // Station 5 has a stale epoch but fresh code corrections, and station 20 the reverse with a 1
    // s epoch and 30 s old corrections, so switching the time source swaps which of them is
    // accepted.
    general(2).codeCorrectionTime = kT - 2.0;
    general(1).codeCorrectionTime = kT - 30.0;
    EXPECT_EQ(select(1e9, true), (std::vector<std::int32_t>{20}));
    // Code-correction times; station 10 has none and falls back to its epoch.
    general(0).epoch.time = kT - 9.5;
    // Station 20 stays out although its epoch is only 1 s old: the epoch replaces a
    // code-correction time that is absent, not one that is too old. Station 10 passes through the
    // fall-back with 9.5 s.
    EXPECT_EQ(select(1e9, false), (std::vector<std::int32_t>{5, 10}));

    // The variant table has no fall-back to the epoch.
    place(network(0), 300, Xyz(rover.x + 1000.0, rover.y, rover.z), kCorrTypeRtcmv);
    place(network(3), 301, Xyz(rover.x + 2000.0, rover.y, rover.z), kCorrTypeRtcmv);
    // Each variant station gets just one of the two times, so each setting of useEpochTime can
    // accept exactly one of them.
    network(0).epoch.time = kT;
    network(3).codeCorrectionTime = kT - 1.0;
    EXPECT_EQ(select(1e9, false, 10.0f, 10, true), (std::vector<std::int32_t>{301}));
    EXPECT_EQ(select(1e9, true, 10.0f, 10, true), (std::vector<std::int32_t>{300}));
    EXPECT_DOUBLE_EQ(network(3).roverDistance, 2000.0);
}

// --- code, FKP and ionospheric corrections ----------------------------------------------

// A general station with a position and a published epoch of five
// satellites; G05 holds L1 P in its first slot and L1 C/A in its third.
struct CodeTest : QueryTest {
    // At kT the epoch is new while the correction entry is 100 s old, far beyond the default
    // maxAge of 10 s. In this state an answer for G05 can come only through the epoch, until a
    // test refreshes the entry.
    void SetUp() override {
        QueryTest::SetUp();
        place(base(), 33, kAc66);
        BaseMeasSet& e = base().epoch;
        e.time = kT;
        e.satCount = 5;
        for (int i = 0; i < 5; ++i) e.sats[i].svid = static_cast<SVID>(i + 2);  // G02-G06
        // The numbers start at 2, so index 3 holds satellite 5.
        BaseSatMeas& g05 = e.sats[3];
        setSignal(g05.signals[0], SIGNAL_GPS_L1P, 2.1e7);
        setSignal(g05.signals[2], SIGNAL_GPS_L1CA, 2.1e7);
        // The slot has its signal type and pseudorange flag set but an unknown value, which must
        // count as no measurement.
        setSignal(g05.signals[1], SIGNAL_GPS_L2P, kU);
        entry().time = kT - 100.0;
        entry().iod = 7;
        base().derivedCorrections = 1;
    }
    static void setSignal(BaseSignalMeas& s, SignalType type, double pseudorange) {
        s.signalType = type;
        s.flags = kBaseSignalPseudorange;
        s.pseudorange = pseudorange;
    }
    BaseStation& base() { return general(0); }
    // For GPS the index into codeCorrections is the satellite number itself; index 0 is not used
    // for a satellite.
    Rtcm2CodeCorrection& entry() { return base().codeCorrections[5]; }

    struct Answer {
        bool found;
        const Rtcm2CodeCorrection* entry;
        std::uint16_t iod;
        float age;
    };
    // Gathers all outputs of one lookup. They start at zero or null, so the expected 0xFFFF and
    // -2e10 of a failed lookup must have been written by the function.
    Answer find(SVID svid, SignalType signal, double t, float maxAge = 10.0f) {
        Answer a{};
        a.found = findSatCorrection(&base(), svid, signal, t, maxAge, &a.iod, &a.entry, &a.age);
        return a;
    }
};

TEST_F(CodeTest, EntriesOfTheSatelliteNumbers) {
    // Both ends of each accepted range and their neighbours. The index is the number itself for 1
    // to 32, then the number minus 4 from 38 to 68, minus 6 from 71 to 106 and minus 59 from 161
    // to 197; for example 161 - 59 = 102.
    const struct {
        SVID svid;
        int entry;  // 0: none
    } cases[] = {{1, 1},   {32, 32},   {33, 0},  {37, 0},  {38, 34},   {68, 64},   {69, 0},  {70, 0},
                 {71, 65}, {106, 100}, {107, 0}, {160, 0}, {161, 102}, {197, 138}, {198, 0}, {0, 0}};
    // With derived corrections on, an entry 1 s old would be older than the epoch at kT and the
    // decision would turn to the epoch, which lacks these satellites. Off, the entries answer for
    // themselves.
    base().derivedCorrections = 0;
    for (const auto& c : cases) {
        if (c.entry != 0) {
            base().codeCorrections[c.entry].time = kT - 1.0;
            // The issue of data repeats the index, so a wrong entry shows in the iod as well as in
            // the pointer.
            base().codeCorrections[c.entry].iod = static_cast<std::uint16_t>(c.entry);
        }
        const Answer a = find(c.svid, SIGNAL_GPS_L1CA, kT);
        EXPECT_EQ(a.found, c.entry != 0) << int{c.svid};
        EXPECT_EQ(a.entry, c.entry != 0 ? &base().codeCorrections[c.entry] : nullptr) << int{c.svid};
        EXPECT_EQ(a.iod, c.entry != 0 ? c.entry : 0xFFFF) << int{c.svid};
        EXPECT_FLOAT_EQ(a.age, c.entry != 0 ? 1.0f : -2e10f) << int{c.svid};
    }
}

// The decision: position, more than 4 satellites, the epoch within maxAge,
// and the entry too old or older than an epoch the filters derived from.
TEST_F(CodeTest, NetworkDecision) {
    // The limit for the epoch is inclusive: exactly 10 s still gives a true decision, unlike the
    // strict limit on an entry's age. The last three cases keep the entry fresh, so only its order
    // against the epoch and the derived flag matter; ages 2 s and 1 s make the entry the older
    // one.
    const struct {
        const char* what;
        std::uint8_t positionValid;
        int satCount;
        double epochAge;  // s before t
        double entryAge;
        std::uint8_t derived;
        bool decision;
    } cases[] = {
        {"old entry", 1, 5, 0.0, 100.0, 1, true},
        {"old entry, no derived corrections", 1, 5, 0.0, 100.0, 0, true},
        {"no position", 0, 5, 0.0, 100.0, 1, false},
        {"four satellites", 1, 4, 0.0, 100.0, 1, false},
        {"epoch exactly maxAge old", 1, 5, 10.0, 100.0, 1, true},
        {"epoch too old", 1, 5, 10.5, 100.0, 1, false},
        {"fresh entry older than the epoch, derived", 1, 5, 1.0, 2.0, 1, true},
        {"fresh entry older than the epoch, not derived", 1, 5, 1.0, 2.0, 0, false},
        {"fresh entry newer than the epoch", 1, 5, 2.0, 1.0, 1, false},
    };
    double t = kT;
    for (const auto& c : cases) {
        t += 1.0;  // each case a new time: the decision is made again
        base().positionValid = c.positionValid;
        base().epoch.satCount = c.satCount;
        base().epoch.time = t - c.epochAge;
        entry().time = t - c.entryAge;
        base().derivedCorrections = c.derived;
        // The answer is ignored here; the lookup is called for the decision it stores in the
        // station record.
        find(5, SIGNAL_GPS_L1CA, t);
        EXPECT_EQ(base().networkDecision, c.decision ? 1 : 0) << c.what;
        // The time is recorded for a negative decision as well, so that one is held in the same
        // way.
        EXPECT_EQ(base().networkDecisionTime, t) << c.what;
    }
}

TEST_F(CodeTest, EpochServesWhileTheDecisionHolds) {
    // Decision true, derived corrections: the entry by the epoch's L1 C/A
    // (third slot), issue of data unknown.
    Answer a = find(5, SIGNAL_GPS_L1CA, kT + 1.0);
    EXPECT_TRUE(a.found);
    // The epoch only vouches for the satellite and signal. The pointer still leads to the 101 s
    // old entry, while the reported age of 1 s is the epoch's.
    EXPECT_EQ(a.entry, &entry());
    EXPECT_EQ(a.iod, 0xFFFF);
    EXPECT_FLOAT_EQ(a.age, 1.0f);
    EXPECT_EQ(base().networkDecision, 1);
    // L1 P is in the epoch too; L2 P holds no pseudorange; L2C no slot.
    EXPECT_TRUE(find(5, SIGNAL_GPS_L1P, kT + 1.0).found);
    EXPECT_FALSE(find(5, SIGNAL_GPS_L2P, kT + 1.0).found);
    EXPECT_FALSE(find(5, SIGNAL_GPS_L2C, kT + 1.0).found);
    // An entry without issue of data, or no derived corrections: the entry's own age.
    entry().iod = 0xFFFF;
    EXPECT_FALSE(find(5, SIGNAL_GPS_L1CA, kT + 1.0).found);
    entry().iod = 7;
    // The time is still kT + 1, so the stored decision remains true. The refusal shows that the
    // flag is read again in each lookup, beyond its part in the decision.
    base().derivedCorrections = 0;
    EXPECT_FALSE(find(5, SIGNAL_GPS_L1CA, kT + 1.0).found);
    base().derivedCorrections = 1;

    // The decision holds for 0.0001 s: a station without position still
    // answers from the epoch just after, not later.
    base().positionValid = 0;
    EXPECT_TRUE(find(5, SIGNAL_GPS_L1CA, kT + 1.00009).found);
    // Reusing the decision does not move its time, so a series of close lookups cannot stretch the
    // 0.0001 s window.
    EXPECT_EQ(base().networkDecisionTime, kT + 1.0);
    // At 0.00011 s the decision is made again, now without a position, and turns false. The entry,
    // about 101 s old, is then judged by its own age and refused.
    a = find(5, SIGNAL_GPS_L1CA, kT + 1.00011);
    EXPECT_FALSE(a.found);
    EXPECT_EQ(base().networkDecision, 0);
    EXPECT_EQ(a.entry, nullptr);
    EXPECT_EQ(a.iod, 0xFFFF);
    // The entry itself when fresh, with its issue of data.
    entry().time = kT - 3.0;
    // The position is still invalid, so the decision is false and the entry answers directly. Its
    // age is 2 - (-3) = 5 s, and the issue of data is its real one instead of 0xFFFF.
    a = find(5, SIGNAL_GPS_L1CA, kT + 2.0);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.iod, 7);
    EXPECT_FLOAT_EQ(a.age, 5.0f);
}

TEST_F(CodeTest, GlonassEpochSatellitesNeedAChannel) {
    BaseSatMeas& r05 = base().epoch.sats[4];
    r05.svid = 42;
    r05.freqNr = 255;
    setSignal(r05.signals[0], SIGNAL_GLONASS_L1CA, 2.2e7);
    // Satellite 42 uses entry 42 - 4 = 38. At 100 s it is too old to answer by itself, so the
    // result depends on the epoch alone; the issue of data is set because the epoch path refuses
    // an entry with 0xFFFF.
    base().codeCorrections[38].time = kT - 100.0;
    base().codeCorrections[38].iod = 3;
    EXPECT_FALSE(find(42, SIGNAL_GLONASS_L1CA, kT).found);
    // 255 stands for no known channel, and with it the satellite's epoch measurements are not
    // used. Any lookup a second later makes a new decision, so nothing is carried over from the
    // refusal.
    r05.freqNr = 9;
    EXPECT_TRUE(find(42, SIGNAL_GLONASS_L1CA, kT + 1.0).found);
}

TEST_F(CodeTest, VariantStationsKeepTheirDecision) {
    base().corrType = kCorrTypeRtcmv;
    base().networkDecisionTime = 5.0;
    EXPECT_FALSE(find(5, SIGNAL_GPS_L1CA, kT).found);
    // The same data would give a true decision for a general station. For a variant station
    // neither the decision nor its time is touched, and the 100 s old entry is refused on its own
    // age.
    EXPECT_EQ(base().networkDecision, 0);
    EXPECT_EQ(base().networkDecisionTime, 5.0);
    base().networkDecision = 1;
    // A decision set by hand is followed even though its recorded time of 5.0 is far outside the
    // 0.0001 s window, since that window is not applied to variant stations.
    EXPECT_TRUE(find(5, SIGNAL_GPS_L1CA, kT).found);
}

TEST_F(CodeTest, IonosphericEntriesAndTheDecision) {
    // GPS entries are indexed by satellite number and GLONASS entries by number minus 38, so 67
    // reaches index 29. Number 68 has a code-correction entry but no ionospheric one.
    const struct {
        SVID svid;
        Rtcm2IonoCorrection* entry;  // null: none
    } cases[] = {
        {1, &base().ionoGps[1]},
        {5, &base().ionoGps[5]},
        {32, &base().ionoGps[32]},
        {33, nullptr},
        {0, nullptr},
        {38, &base().ionoGlonass[0]},
        {67, &base().ionoGlonass[29]},
        {68, nullptr},
        {71, nullptr},
    };
    for (Rtcm2IonoCorrection& e : base().ionoGps) e.time = kT - 2.0;
    for (Rtcm2IonoCorrection& e : base().ionoGlonass) e.time = kT - 2.0;
    for (const auto& c : cases) {
        const Rtcm2IonoCorrection* e = nullptr;
        float age = 0;
        EXPECT_EQ(findBaseIonoCorrection(&base(), c.svid, kT, 10.0f, &e, &age), c.entry != nullptr)
            << int{c.svid};
        EXPECT_EQ(e, c.entry) << int{c.svid};
        EXPECT_FLOAT_EQ(age, c.entry != nullptr ? 2.0f : -2e10f) << int{c.svid};
    }
    const Rtcm2IonoCorrection* e = nullptr;
    float age = 0;
    EXPECT_FALSE(findBaseIonoCorrection(&base(), 5, kT + 10.0, 12.0f, &e, &age));  // 12 s old
    EXPECT_FALSE(findBaseIonoCorrection(nullptr, 5, kT, 10.0f, &e, &age));

    // A network decision for t hides the ionospheric entries of a general station.
    find(5, SIGNAL_GPS_L1CA, kT);
    ASSERT_EQ(base().networkDecision, 1);
    // The entry is only 2 s old and was found in the loop above, so the stored decision is the
    // sole reason for the refusal.
    EXPECT_FALSE(findBaseIonoCorrection(&base(), 5, kT, 10.0f, &e, &age));
    entry().time = kT - 1.0;
    // Clearing the flag and asking one second later forces a new decision: the entry is 2 s old
    // and within maxAge, and without derived corrections being older than the epoch no longer
    // counts.
    base().derivedCorrections = 0;
    find(5, SIGNAL_GPS_L1CA, kT + 1.0);
    ASSERT_EQ(base().networkDecision, 0);
    EXPECT_TRUE(findBaseIonoCorrection(&base(), 5, kT, 10.0f, &e, &age));
    // A variant station ignores it.
    base().networkDecision = 1;
    base().corrType = kCorrTypeRtcmv;
    EXPECT_TRUE(findBaseIonoCorrection(&base(), 5, kT, 10.0f, &e, &age));
}

TEST_F(QueryTest, FkpRecords) {
    place(general(2), 44, kAc66);
    // The record index is the PRN. The station sits in the third record, so the search has to go
    // by id rather than by position in the table.
    general(2).fkp[5].time = kT - 3.0;
    general(2).fkp[32].time = kT - 3.0;
    // An entry found but too old still reports its age, as in the third case with exactly 10 s,
    // while its pointer is null. The age stays unknown only when there is no entry to measure.
    const struct {
        const char* what;
        std::int32_t id;
        int prn;
        double t;
        FkpCorrection* entry;
        float age;  // -2e10: none computed
    } cases[] = {
        {"PRN 5", 44, 5, kT, &general(2).fkp[5], 3.0f},
        {"PRN 32", 44, 32, kT, &general(2).fkp[32], 3.0f},
        {"too old", 44, 5, kT + 7.0, nullptr, 10.0f},
        {"PRN 33", 44, 33, kT, nullptr, -2e10f},
        {"PRN 0", 44, 0, kT, nullptr, -2e10f},
        {"station no record holds", 45, 5, kT, nullptr, -2e10f},
    };
    for (const auto& c : cases) {
        // Points at a real record beforehand, so a failed lookup must reset it to null.
        const FkpCorrection* e = &general(0).fkp[0];
        float age = 0;
        EXPECT_EQ(findBaseSatRecord(ctx.get(), c.id, c.prn, c.t, 10.0f, &e, &age), c.entry != nullptr)
            << c.what;
        EXPECT_EQ(e, c.entry) << c.what;
        EXPECT_FLOAT_EQ(age, c.age) << c.what;
    }
}

// --- network data -------------------------------------------------------------------

struct NetworkTest : QueryTest {
    void SetUp() override {
        QueryTest::SetUp();
        for (int i = 0; i < kBaseNetworkAuxStations; ++i) {
            // Zeroing alone would leave station id 0, so the id is set to -1 afterwards to mark
            // the slot as free.
            std::memset(&table[i], 0, sizeof table[i]);
            table[i].auxStationId = -1;
        }
        for (int i = 0; i < 4; ++i) {
            // The four stations take slots 5, 8, 11 and 14 with free slots between them, so code
            // that stops at the first free slot would find none.
            NetworkAuxStation& a = table[5 + 3 * i];  // spread over the table
            a.auxStationId = static_cast<std::int16_t>(100 + i);
            a.longitudeDiff = kAuxPoints[i].longitude * kAuxLatLonScale;
            a.latitudeDiff = kAuxPoints[i].latitude * kAuxLatLonScale;
            a.time = kT - 1.0;
            a.count = 3;
            a.sats[0] = {0.1, 9.0, 4, 1, 0, 1};                                           // another satellite
            a.sats[1] = {0.2, kAuxPoints[i].ionosphere * kAuxIonoScale, kSvid, 1, 0, 1};  // the satellite
            // Carries the same satellite with a different ionospheric value. A search that took
            // the last match instead of the first would feed 77.0 into the fit and miss the
            // reference gradient.
            a.sats[2] = {0.3, 77.0, kSvid, 1, 0, 1};                                      // not the first
        }
    }
    NetworkAuxStation& aux(int i) { return table[5 + 3 * i]; }
    bool fit(double* gx, double* gy, float maxAge = 10.0f) {
        return fitNetworkGradient(table, kT, maxAge, kSvid, gx, gy);
    }
    static constexpr SVID kSvid = 12;
    // Taken once, when the fixture object is constructed. The context must exist before SetUp runs
    // and must stay in place when a test calls SetUp again, or the pointer would no longer refer
    // to the table under test.
    NetworkAuxStation* table = general(0).networkAux;
};

TEST_F(NetworkTest, RecentAuxiliaryStations) {
    const NetworkAuxStation* t = nullptr;
    EXPECT_TRUE(baseHasRecentData(&general(0), kT, 10.0f, &t));
    // The output is the start of the table, not the recent station, whose slot is 5 or higher; the
    // caller has to walk the table itself.
    EXPECT_EQ(t, general(0).networkAux);
    aux(0).time = kT - 10.0;  // exactly maxAge: not recent
    aux(1).time = kT + 10.0;
    t = nullptr;
    EXPECT_FALSE(baseHasRecentData(&general(0), kT, 10.0f, &t));
    EXPECT_EQ(t, nullptr);
    aux(1).time = kT + 9.5;
    EXPECT_TRUE(baseHasRecentData(&general(0), kT, 10.0f, &t));
    EXPECT_FALSE(baseHasRecentData(nullptr, kT, 10.0f, &t));
}

TEST_F(NetworkTest, GradientAgainstTheLeastSquaresPlane) {
    double gx = 1, gy = 1;
    ASSERT_TRUE(fit(&gx, &gy));
    EXPECT_NEAR(gx, kGradientOfFour[0], 1e-14);
    EXPECT_NEAR(gy, kGradientOfFour[1], 1e-14);
    // A station out of age, or whose entry of the satellite is not fixed, drops out.
    for (int way = 0; way < 2; ++way) {
        // Restores the table so that the exclusion made in the first pass does not add to the
        // second and leave only two stations. Both ways must end in the same fit of three.
        SetUp();
        if (way == 0)
            aux(3).time = kT - 10.0;
        else
            aux(3).sats[1].ambiguityStatus = aux(3).sats[2].ambiguityStatus = 2;
        // In the second way both entries of the satellite get status 2, so the duplicate cannot
        // step in for the first. In the first way the age is exactly maxAge, which already counts
        // as too old.
        ASSERT_TRUE(fit(&gx, &gy)) << way;
        EXPECT_NEAR(gx, kGradientOfThree[0], 1e-14) << way;
        EXPECT_NEAR(gy, kGradientOfThree[1], 1e-14) << way;
    }
}

TEST_F(NetworkTest, TooFewPointsOrSingular) {
    double gx = 1, gy = 1;
    // Two usable stations.
    aux(2).sats[1].ionosphericDiff = aux(2).sats[2].ionosphericDiff = kU;
    aux(3).count = 1;  // the satellite's entries lie beyond the count
    EXPECT_FALSE(fit(&gx, &gy));
    // Both outputs started at 1, so a failed fit has to write zeros rather than leave them alone.
    EXPECT_EQ(gx, 0.0);
    EXPECT_EQ(gy, 0.0);
    // Three stations on one line through the origin: D = 0.
    SetUp();
    aux(3).time = 0.0;
    for (int i = 0; i < 3; ++i) {
        // The points are (0.5, -0.25), (1, -0.5) and (1.5, -0.75). Their sums of squares are 3.5
        // and 0.875 and the sum of products is -1.75, so D = 3.5 x 0.875 - 1.75^2 = 0: three
        // points are enough in number but do not fix a plane.
        aux(i).longitudeDiff = 0.5 * (i + 1);
        aux(i).latitudeDiff = -0.25 * (i + 1);
    }
    gx = gy = 1;
    EXPECT_FALSE(fit(&gx, &gy));
    EXPECT_EQ(gx, 0.0);
    EXPECT_EQ(gy, 0.0);
    EXPECT_FALSE(fitNetworkGradient(nullptr, kT, 10.0f, kSvid, &gx, &gy));
}

// --- variant correction sets -----------------------------------------------------------

struct RtcmvEntryTest : ::testing::Test {
    // An entry with orbit and clock of the given ages (s before kT).
    static RTCMVEntry entry(std::int32_t clockState, std::uint16_t orbitIod, std::uint16_t clockIod,
                            double orbitAge = 1.0, double clockAge = 1.0) {
        RTCMVEntry e{};
        // The orbit state is the same for all entries built here, so the cases vary only the clock
        // state, the issues of data and the ages.
        e.orbitState = 2;
        e.orbitTime = kT - orbitAge;
        e.orbitIod = orbitIod;
        e.clockState = clockState;
        e.clockTime = kT - clockAge;
        e.clockIod = clockIod;
        e.dX = orbitIod;  // marks the entry
        return e;
    }
};

// maxAge 10 s: m = 25 s for clocks, 2m = 50 s for orbits.
TEST_F(RtcmvEntryTest, CandidateTest) {
    enum Taken { kNone, kFirst, kSecond };
    // Clock states 1, 3 and 4 take the first entry without comparing issues of data. State 2 needs
    // them equal; if they differ by exactly 2, counted modulo 96 so that 95 steps to 1, the second
    // entry is taken instead, provided both its issues equal the older one. For orbit 3 and clock
    // 5 that means a second entry with 3 and 3.
    const struct {
        const char* what;
        RTCMVEntry first;
        bool withSecond;
        RTCMVEntry second;
        // The age limits are strict and hold on both sides of t, and they apply to the first entry
        // before the second is considered: a first clock 26 s old is refused even when the second
        // is fresh. The second must then meet the same limits of 25 s and 50 s.
        Taken taken;
    } cases[] = {
        {"clock state 1", entry(1, 5, 9), true, entry(2, 1, 1), kFirst},
        {"clock state 3 (GPS clock)", entry(3, 5, 0xFFFF), false, {}, kFirst},
        {"clock state 4 (GLONASS clock)", entry(4, 5, 0xFFFF), true, entry(2, 1, 1), kFirst},
        {"clock state 0", entry(0, 5, 5), true, entry(2, 5, 5), kNone},
        {"state 2, equal issues of data", entry(2, 5, 5), true, entry(2, 3, 3), kFirst},
        {"state 2, equal, no second entry", entry(2, 5, 5), false, {}, kFirst},
        {"state 2, clock stepped 95 -> 1", entry(2, 95, 1), true, entry(2, 95, 95), kSecond},
        {"state 2, clock stepped by 2", entry(2, 3, 5), true, entry(2, 3, 3), kSecond},
        {"state 2, orbit stepped by 2", entry(2, 7, 5), true, entry(2, 5, 5), kSecond},
        {"state 2, orbit stepped 95 -> 1", entry(2, 1, 95), true, entry(2, 95, 95), kSecond},
        {"state 2, stepped by 4", entry(2, 3, 7), true, entry(2, 3, 3), kNone},
        {"state 2, stepped by 1", entry(2, 3, 4), true, entry(2, 3, 3), kNone},
        {"state 2, second holds the newer issue", entry(2, 3, 5), true, entry(2, 5, 5), kNone},
        {"state 2, second mixed", entry(2, 3, 5), true, entry(2, 3, 5), kNone},
        {"state 2, stepped, no second entry", entry(2, 3, 5), false, {}, kNone},
        {"clock just inside m", entry(3, 5, 0, 1.0, 24.99), false, {}, kFirst},
        {"clock at m", entry(3, 5, 0, 1.0, 25.0), false, {}, kNone},
        {"clock just outside m", entry(3, 5, 0, 1.0, 25.01), false, {}, kNone},
        {"clock just inside m, later than t", entry(3, 5, 0, 1.0, -24.99), false, {}, kFirst},
        {"orbit just inside 2m", entry(3, 5, 0, 49.99, 1.0), false, {}, kFirst},
        {"orbit just outside 2m", entry(3, 5, 0, 50.01, 1.0), false, {}, kNone},
        {"orbit at m, first entry", entry(2, 5, 5, 30.0, 1.0), false, {}, kFirst},
        {"second's clock just inside m", entry(2, 3, 5), true, entry(2, 3, 3, 1.0, 24.99), kSecond},
        {"second's clock just outside m", entry(2, 3, 5), true, entry(2, 3, 3, 1.0, 25.01), kNone},
        {"second's orbit just inside 2m", entry(2, 3, 5), true, entry(2, 3, 3, 49.99, 1.0), kSecond},
        {"second's orbit just outside 2m", entry(2, 3, 5), true, entry(2, 3, 3, 50.01, 1.0), kNone},
        {"first too old, second fresh", entry(2, 3, 5, 1.0, 26.0), true, entry(2, 3, 3), kNone},
    };
    for (const auto& c : cases) {
        RTCMVEntry first = c.first;
        // The check can overwrite the second entry, so each case works on copies.
        RTCMVEntry second = c.second;
        // Preset to the first entry, so a refusal must set it to null to pass.
        const RTCMVEntry* accepted = &first;
        const bool ok = checkRTCMVEntry(&first, c.withSecond ? &second : nullptr, kT, 10.0f, &accepted);
        EXPECT_EQ(ok, c.taken != kNone) << c.what;
        EXPECT_EQ(accepted, c.taken == kFirst ? &first : c.taken == kSecond ? &second : nullptr) << c.what;
    }
    // Equal issues of data copy the first entry over the second.
    RTCMVEntry first = entry(2, 5, 5);
    RTCMVEntry second = entry(2, 3, 3);
    const RTCMVEntry* accepted = nullptr;
    ASSERT_TRUE(checkRTCMVEntry(&first, &second, kT, 10.0f, &accepted));
    // The entries differ beforehand in dX and both issues of data, so equality byte for byte shows
    // that the whole entry was copied.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST_F(QueryTest, RtcmvSatelliteNumbersAndOutputs) {
    RTCMVCorrectionSet* gps = &ctx->pairs[0][0];
    RTCMVCorrectionSet* glo = &ctx->pairs[1][0];
    // Equal issues of data make each entry acceptable on its own. The orbit is 2 s and the clock 3
    // s old, so the expected age of 3 s below shows that the clock's age is the one reported.
    auto fresh = [](RTCMVEntry& e, std::uint16_t iod) { e = RtcmvEntryTest::entry(2, iod, iod, 2.0, 3.0); };
    fresh(gps->gps[0], 1);
    fresh(gps->gps[31], 32);
    // Entries beyond the accepted numbers are filled too. GPS uses number minus 1 up to 32 and
    // GLONASS number minus 38 up to 67, so 33 and 68 must be refused by number although fresh data
    // lies in the slot.
    fresh(gps->gps[32], 33);
    fresh(glo->glonassA[0], 38);
    fresh(glo->glonassA[29], 67);
    fresh(glo->glonassA[30], 68);
    fresh(glo->gps[4], 5);  // the GLONASS set's GPS entries are not asked
    fresh(gps->glonassA[1], 39);
    const struct {
        SVID svid;
        const RTCMVEntry* entry;
    } cases[] = {
        {1, &gps->gps[0]},       {32, &gps->gps[31]},      {33, nullptr}, {0, nullptr},  {5, nullptr},
        {38, &glo->glonassA[0]}, {67, &glo->glonassA[29]}, {68, nullptr}, {39, nullptr}, {71, nullptr},
    };
    for (const auto& c : cases) {
        std::uint16_t iod = 0;
        const RTCMVEntry* e = &gps->gps[1];
        float age = 0;
        EXPECT_EQ(findRTCMVSatCorrection(glo, gps, c.svid, kT, 10.0f, &iod, &e, &age), c.entry != nullptr)
            << int{c.svid};
        EXPECT_EQ(e, c.entry) << int{c.svid};
        // Each entry was given its satellite number as issue of data, so this also confirms that
        // the right slot was read.
        EXPECT_EQ(iod, c.entry != nullptr ? c.svid : 0xFFFF) << int{c.svid};
        EXPECT_FLOAT_EQ(age, c.entry != nullptr ? 3.0f : -2e10f) << int{c.svid};
    }
    // Block B of GLONASS keeps the entry whose issues of data agreed.
    EXPECT_EQ(glo->glonassB[0].orbitIod, 38);
    std::uint16_t iod = 0;
    const RTCMVEntry* e = nullptr;
    float age = 0;
    EXPECT_FALSE(findRTCMVSatCorrection(nullptr, nullptr, 1, kT, 10.0f, &iod, &e, &age));
}

// The first entry's clock went from 95 to 1; the second entry still holds 95.
TEST_F(QueryTest, RtcmvGlonassDayChangeTakesTheSecondEntry) {
    RTCMVCorrectionSet* glo = &ctx->pairs[2][0];
    // Satellite 44 uses index 44 - 38 = 6. The clock moved from 95 to 1, two steps modulo 96,
    // while the orbit stayed at 95, so the first entry's parts do not belong together.
    glo->glonassA[6] = RtcmvEntryTest::entry(2, 95, 1, 2.0, 1.0);
    // Both parts hold 95, the older issue. The clock is 16 s old, more than maxAge but within the
    // 25 s limit, and the orbit's 20 s is within 50 s, so this entry is accepted.
    glo->glonassB[6] = RtcmvEntryTest::entry(2, 95, 95, 20.0, 16.0);
    std::uint16_t iod = 0;
    const RTCMVEntry* e = nullptr;
    float age = 0;
    ASSERT_TRUE(findRTCMVSatCorrection(glo, nullptr, 44, kT, 10.0f, &iod, &e, &age));
    EXPECT_EQ(e, &glo->glonassB[6]);
    EXPECT_EQ(iod, 95);
    // The age belongs to the clock of the entry taken, not to the newer clock of the first entry,
    // which is 1 s old.
    EXPECT_FLOAT_EQ(age, 16.0f);
}

}  // namespace
