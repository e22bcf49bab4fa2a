// GPS and QZSS navigation frames of real broadcast records through the
// decoding driver (mode 3) into the navigation store: every LNAV record of a
// day (brdc2800.15n) as GPSRawCA subframes 1-3, subframe 4 page 18 from the
// file header, CNAV types 10, 11 and 30 as GPSRawL5 frames, and the QZSS
// record of qzss_nav3.14n as QZSRawL1CA subframes. Stored values must equal
// the file's within half the interface document's least significant bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/gps_frame_writers.h"
#include "tests/support/test_env.h"

namespace {

using navtest::p2;

// The store keeps angles in semicircles and the file in radians, so file angles are divided by
// this value before they are compared.
constexpr double kGpsPi = navtest::kGpsPi;

// Parsed on the first call and kept until the process ends. The tests share this one constant
// copy, so pointers and references to its records stay valid in every test body.
const navtest::RinexGpsFile& brdc() {
    static const navtest::RinexGpsFile file =
        navtest::readRinexGpsNav(kel::test::sharedData("rinex/brdc2800.15n"));
    return file;
}

// Gives each test its own driver state, fed with hand-built blocks the way a receiver would send
// them. Blocks go in through feed or one of its wrappers, and results are read from the navigation
// store that belongs to the same state, so lookups must come before TearDown frees it.
class GpsNavDriver : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        // This buffer is a global that outlives the fixture; filling it gives each test the same
        // starting bytes, whatever an earlier test left there.
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        // Creates the state through the out pointer. 0x000C1080 is the success code the driver
        // calls in this file are checked against. A fatal failure in SetUp makes gtest skip the
        // test body, so no test feeds a state that was not set up.
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
    }
    void TearDown() override {
        PPECompute_FreeQBNBlockProcessing(&state);
        unsetenv("KEL_TRACELEVEL");
    }

    // A failed ASSERT here returns from this helper alone; the calling test goes on with its next
    // block, and the failure is still recorded.
    void feed(const std::vector<std::uint8_t>& block) {
        ASSERT_EQ(PPECompute_handleNavBlock(block.data(), state), 0x000C1080u);
    }
    void feedLnav(std::uint8_t qbnSvid, std::uint32_t seconds, std::uint16_t week,
                  const navtest::LnavSubframe& s, std::uint16_t number = 4017, std::uint8_t source = 0) {
        // The block's time stamp is in milliseconds. The last second of a week, 604,799, gives
        // 604,799,000, which fits 32 bits.
        feed(navtest::rawPageBlock(number, seconds * 1000, week, qbnSvid, source, s.words, 10));
    }
    // Subframes 1-3 of a record at its transmission time + 0, 6 and 12 s.
    void feedDataSet(const navtest::RinexGpsRecord& r) {
        const navtest::LnavRaw x = navtest::lnavRawOf(r);
        const auto tx = static_cast<std::uint32_t>(r.txTime);
        const auto week = static_cast<std::uint16_t>(r.week);
        // The count a subframe carries names the start of the next subframe, in units of 6 s. With
        // tx = 7200, subframe 1 is sent at 7200 s and carries 1201 (7206 s), subframe 2 carries
        // 1202 and subframe 3 carries 1203.
        feedLnav(static_cast<std::uint8_t>(r.prn), tx, week, navtest::lnavSubframe1(x, tx / 6 + 1));
        feedLnav(static_cast<std::uint8_t>(r.prn), tx + 6, week, navtest::lnavSubframe2(x, tx / 6 + 2));
        feedLnav(static_cast<std::uint8_t>(r.prn), tx + 12, week, navtest::lnavSubframe3(x, tx / 6 + 3));
    }
    SatNavStore* stores() { return PPECompute_getNavStores(state); }

    kel::test::ScopedUserEnv env;
    PPEComputeState* state = nullptr;
};

// |stored - file| within half of the least significant bit 2^lsbExponent.
#define EXPECT_WITHIN_HALF_LSB(stored, file, lsbExponent) \
    EXPECT_LE(std::fabs(static_cast<double>(stored) - (file)), p2(lsbExponent) / 2 * (1 + 1e-9)) << #stored

// LNAV orbit and clock terms of a stored record (SatNavGPSEph or the QZSS
// LNAV body) against the file (IS-GPS-200 tables 20-I and 20-III).
template <class Stored>
void expectLnavTerms(const Stored& e, const navtest::RinexGpsRecord& r) {
    // The last argument is the power of two of the term's broadcast step. For -19 the step is
    // about 1.9e-6 and the stored root may differ from the file by half of that, about 9.5e-7; the
    // macro's factor 1 + 1e-9 leaves room for rounding when a value sits right on the limit.
    EXPECT_WITHIN_HALF_LSB(e.SQRT_A, r.sqrtA, -19);
    EXPECT_WITHIN_HALF_LSB(e.e, r.e, -33);
    EXPECT_WITHIN_HALF_LSB(e.M_0, r.m0 / kGpsPi, -31);
    EXPECT_WITHIN_HALF_LSB(e.omega, r.omega / kGpsPi, -31);
    EXPECT_WITHIN_HALF_LSB(e.OMEGA_0, r.omega0 / kGpsPi, -31);
    EXPECT_WITHIN_HALF_LSB(e.i_0, r.i0 / kGpsPi, -31);
    EXPECT_WITHIN_HALF_LSB(e.DEL_N, r.deltaN / kGpsPi, -43);
    EXPECT_WITHIN_HALF_LSB(e.OMEGADOT, r.omegaDot / kGpsPi, -43);
    EXPECT_WITHIN_HALF_LSB(e.IDOT, r.idot / kGpsPi, -43);
    // Metres in both places; the step of 2^-5 m allows a difference of 1/64 m.
    EXPECT_WITHIN_HALF_LSB(e.C_rs, r.crs, -5);
    EXPECT_WITHIN_HALF_LSB(e.C_rc, r.crc, -5);
    // These harmonic terms are in radians in the store as well as in the file, unlike the angles
    // above, so there is no division by pi.
    EXPECT_WITHIN_HALF_LSB(e.C_us, r.cus, -29);
    EXPECT_WITHIN_HALF_LSB(e.C_uc, r.cuc, -29);
    EXPECT_WITHIN_HALF_LSB(e.C_is, r.cis, -29);
    EXPECT_WITHIN_HALF_LSB(e.C_ic, r.cic, -29);
    EXPECT_WITHIN_HALF_LSB(e.a_f0, r.af0, -31);
    EXPECT_WITHIN_HALF_LSB(e.a_f1, r.af1, -43);
    EXPECT_WITHIN_HALF_LSB(e.a_f2, r.af2, -55);
    EXPECT_WITHIN_HALF_LSB(e.T_gd, r.tgd, -31);
    // The unary plus turns small integer members into int, so a failure message shows a number
    // instead of a character.
    EXPECT_EQ(+e.t_oe, static_cast<std::uint32_t>(r.toe));
    EXPECT_EQ(+e.t_oc, r.tocSeconds);
    EXPECT_EQ(+e.IODC, static_cast<std::uint16_t>(r.iodc));
    EXPECT_EQ(+e.health, static_cast<std::uint8_t>(r.health));
    EXPECT_EQ(+e.URA, navtest::uraIndex(r.accuracy));
    EXPECT_EQ(+e.CAorPonL2, static_cast<std::uint8_t>(r.codesOnL2));
    EXPECT_EQ(+e.L2DataFlag, static_cast<std::uint8_t>(r.l2pFlag));
    // The subframe has ten bits for the week, while WNt_oe must be the full week, which the block
    // header also carries. Week 1865 gives WN 841 and WNt_oe 1865.
    EXPECT_EQ(+e.WN, static_cast<std::uint16_t>(r.week) % 1024);
    EXPECT_EQ(+e.WNt_oe, static_cast<std::uint16_t>(r.week));
}

TEST_F(GpsNavDriver, EveryLnavRecordOfADayComesBackFromTheStore) {
    const auto& records = brdc().records;
    ASSERT_EQ(records.size(), 420u);
    // Every subframe of the day in transmission order.
    std::vector<const navtest::RinexGpsRecord*> order;
    for (const auto& r : records) order.push_back(&r);
    // Pointers are sorted, so the records keep their file order for the checks below. The stable
    // sort also keeps file order among records with equal times; these go in as whole sets one
    // after another, so block times step back from tx + 12 to tx between them.
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->txTime < b->txTime; });
    for (const auto* r : order) feedDataSet(*r);

    // Lookups start after the whole day has been fed, so the store has to keep the earlier sets of
    // a satellite and not just its latest one.
    for (const auto& r : records) {
        SCOPED_TRACE(::testing::Message() << "G" << r.prn << " IODE " << static_cast<int>(r.iode));
        std::uint16_t iod = static_cast<std::uint16_t>(r.iode);
        const void* found = nullptr;
        // The time is in seconds counted over all weeks: week 1865 with t_oe 259,200 gives
        // 1,128,211,200. The issue number in iod picks the set among those of the same satellite,
        // and the full mask admits every signal.
        ASSERT_TRUE(SatNav_GetBestEphemeris(stores(), static_cast<std::uint8_t>(r.prn),
                                            r.week * 604800.0 + r.toe, 0xFFFFFFFFu, &iod, 0, nullptr,
                                            &found));
        const auto& e = *static_cast<const SatNavGPSEph*>(found);
        // The lookup hands back an untyped pointer; kind tells an LNAV record (5) from a CNAV one
        // (7).
        EXPECT_EQ(+e.kind, 5);
        EXPECT_EQ(+e.IODE, static_cast<std::uint8_t>(r.iode));
        EXPECT_EQ(+e.FitIntFlg, r.fitInterval > 4.0 ? 1 : 0);
        expectLnavTerms(e, r);
    }
    EXPECT_FALSE(navtest::historyContains("left pending word"));
}

TEST_F(GpsNavDriver, Page18StoresIonosphereAndUtcThroughTheReRouting) {
    const navtest::RinexGpsFile& file = brdc();
    const navtest::RinexGpsRecord& r = file.records.at(0);  // G01, healthy
    feedDataSet(r);
    navtest::IonoUtcRaw x{};
    // Broadcast scale exponents, used both to build the page and as tolerances. A beta_0 of
    // 106,500 with a step of 2^11 becomes 52 counts, or 106,496, well inside the half step of
    // 1024.
    const int alphaScale[4] = {-30, -27, -24, -24};
    const int betaScale[4] = {11, 14, 16, 16};
    for (int k = 0; k < 4; ++k) {
        x.alpha[k] = navtest::rawOf(file.ionAlpha[k], alphaScale[k]);
        x.beta[k] = navtest::rawOf(file.ionBeta[k], betaScale[k]);
    }
    x.a0 = navtest::rawOf(file.utcA0, -30);
    x.a1 = navtest::rawOf(file.utcA1, -50);
    // Sent in units of 4096 s, so 319,488 becomes 78. The check below expects the full file value
    // back, which holds only for a multiple of 4096.
    x.tot = std::llround(file.utcTot) / 4096;
    // The page has eight bits for this week: 1865 becomes 73.
    x.wnt = std::llround(file.utcWeek) % 256;
    x.deltaTls = file.leapSeconds;
    // Not in a RINEX 2 header: the test's choice (the store takes DN 1-7 only).
    x.wnlsf = x.wnt;
    x.dn = 7;
    // One more than the current value, so that a swap of the two leap second fields would show.
    x.deltaTlsf = file.leapSeconds + 1;
    // The slot after subframes 1-3. This tx is already shifted, so the pages below add 6, 12 and
    // 18 s to it and count on from tx / 6 + 1.
    const auto tx = static_cast<std::uint32_t>(r.txTime) + 18;
    feedLnav(1, tx, static_cast<std::uint16_t>(r.week), navtest::lnavPage18(x, tx / 6 + 1));

    const SatNavGPSIono& iono = stores()->gps->iono;
    const SatNavGPSUtc& utc = stores()->gps->utc;
    EXPECT_EQ(+iono.PRN, 1);
    // The block's time stamp is kept, not the subframe's own count, which already names the next
    // subframe.
    EXPECT_EQ(+iono.TOW, tx * 1000);
    const float alpha[4] = {iono.alpha_0, iono.alpha_1, iono.alpha_2, iono.alpha_3};
    const float beta[4] = {iono.beta_0, iono.beta_1, iono.beta_2, iono.beta_3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_WITHIN_HALF_LSB(alpha[k], file.ionAlpha[k], alphaScale[k]);
        EXPECT_WITHIN_HALF_LSB(beta[k], file.ionBeta[k], betaScale[k]);
    }
    EXPECT_EQ(+utc.PRN, 1);
    EXPECT_WITHIN_HALF_LSB(utc.A_0, file.utcA0, -30);
    EXPECT_WITHIN_HALF_LSB(utc.A_1, file.utcA1, -50);
    EXPECT_EQ(+utc.t_ot, static_cast<std::uint32_t>(file.utcTot));
    EXPECT_EQ(+utc.WN_t, static_cast<int>(file.utcWeek) % 256);
    EXPECT_EQ(+utc.DEL_t_LS, file.leapSeconds);
    EXPECT_EQ(+utc.WN_LSF, x.wnlsf);
    EXPECT_EQ(+utc.DN, 7);
    EXPECT_EQ(+utc.DEL_t_LSF, file.leapSeconds + 1);

    // Almanac pages and their reference page leave the word at 0 as well.
    navtest::AlmanacRaw a{2000, 147, -1200, -600, 0, 10554000, 100000, -50000, 3000, -10, 2};
    feedLnav(1, tx + 6, static_cast<std::uint16_t>(r.week), navtest::lnavAlmanacPage(5, 2, a, tx / 6 + 2));
    const std::uint8_t health[24] = {};
    // Carries the same 147 as the almanac page, which is fed once before and once after it, so
    // both orders pass through the decoder.
    feedLnav(1, tx + 12, static_cast<std::uint16_t>(r.week),
             navtest::lnavPage51(147, 41, health, tx / 6 + 3));
    feedLnav(1, tx + 18, static_cast<std::uint16_t>(r.week), navtest::lnavAlmanacPage(5, 2, a, tx / 6 + 4));
    // The array starts at PRN 1, so PRN 2 is at index 1. The raw 147 stands for 602,112 s.
    EXPECT_EQ(stores()->gps->almanacs[1].t_oa, 147 * 4096);
    EXPECT_FALSE(navtest::historyContains("left pending word"));
}

TEST_F(GpsNavDriver, CnavEphemerisMatchesTheLnavOne) {
    const navtest::RinexGpsRecord& r = brdc().records.at(0);  // t_oe = t_oc = 259,200 s
    ASSERT_EQ(r.tocSeconds, static_cast<std::uint32_t>(r.toe));
    // CNAV sends its reference times in steps of 300 s (259,200 / 300 = 864). A time between two
    // steps could not come back equal to the LNAV one at the end of the test.
    ASSERT_EQ(static_cast<std::int64_t>(r.toe) % 300, 0);
    // Puts the LNAV set of the same satellite and time in the store first, so the signal mask
    // alone has to separate the two kinds in the lookups.
    feedDataSet(r);
    const navtest::CnavRaw x = navtest::cnavRawOf(r);
    const auto tx = static_cast<std::uint32_t>(r.txTime);
    const auto week = static_cast<std::uint16_t>(r.week);
    // The counts rise by 2 because the three messages are fed 12 s apart.
    const navtest::CnavMessage messages[3] = {navtest::cnavType10(x, tx / 6),
                                              navtest::cnavType11(x, tx / 6 + 2),
                                              navtest::cnavType30(x, tx / 6 + 4)};
    for (int k = 0; k < 3; ++k) {
        const auto words = navtest::cnavWords(messages[k].bytes, sizeof messages[k].bytes);
        feed(navtest::rawPageBlock(4019, (tx + 12 * k) * 1000, week, 1, 4, words.data(), 10));
    }
    const double t = r.week * 604800.0 + r.toe;
    // CNAV has no IODE to ask for; 0xFFFF accepts any set and must come back unchanged.
    std::uint16_t any = 0xFFFF;
    const void* found = nullptr;
    ASSERT_TRUE(SatNav_GetBestEphemeris(stores(), 1, t, 1u << 4, &any, 0, nullptr, &found));  // L5 only
    EXPECT_EQ(any, 0xFFFF);
    const auto& c = *static_cast<const SatNavGPSEph*>(found);
    EXPECT_EQ(+c.kind, 7);
    std::uint16_t iode = static_cast<std::uint16_t>(r.iode);
    // Reusing found is fine: c refers to the record itself, not to this pointer, and nothing is
    // fed in between that could replace it.
    ASSERT_TRUE(SatNav_GetBestEphemeris(stores(), 1, t, 1u << 0, &iode, 0, nullptr, &found));
    const auto& l = *static_cast<const SatNavGPSEph*>(found);
    EXPECT_EQ(+l.kind, 5);
    // Within the two resolutions (LNAV 2^-n1, CNAV 2^-n2) together.
    auto within = [](double a, double b, int n1, int n2) {
        // Each stored value may be half a step of its own message away from the file, so the two
        // may differ by the sum of both halves. For e that is (2^-33 + 2^-34) / 2, about 8.7e-11.
        return std::fabs(a - b) <= (p2(n1) + p2(n2)) / 2;
    };
    // CNAV sends the semi-major axis in steps of 2^-9 m, which near a root of 5153.6 is about
    // 1.9e-7 in the root, so the second -19 is wider than the real step.
    EXPECT_TRUE(within(c.SQRT_A, l.SQRT_A, -19, -19)) << c.SQRT_A - l.SQRT_A;
    EXPECT_TRUE(within(c.e, l.e, -33, -34));
    EXPECT_TRUE(within(c.M_0, l.M_0, -31, -32));
    EXPECT_TRUE(within(c.omega, l.omega, -31, -32));
    EXPECT_TRUE(within(c.OMEGA_0, l.OMEGA_0, -31, -32));
    EXPECT_TRUE(within(c.i_0, l.i_0, -31, -32));
    EXPECT_TRUE(within(c.DEL_N, l.DEL_N, -43, -44));
    EXPECT_TRUE(within(c.OMEGADOT, l.OMEGADOT, -43, -44));
    EXPECT_TRUE(within(c.IDOT, l.IDOT, -43, -44));
    EXPECT_TRUE(within(c.C_rs, l.C_rs, -5, -8));
    EXPECT_TRUE(within(c.C_rc, l.C_rc, -5, -8));
    EXPECT_TRUE(within(c.C_us, l.C_us, -29, -30));
    EXPECT_TRUE(within(c.C_uc, l.C_uc, -29, -30));
    EXPECT_TRUE(within(c.C_is, l.C_is, -29, -30));
    EXPECT_TRUE(within(c.C_ic, l.C_ic, -29, -30));
    EXPECT_TRUE(within(c.a_f0, l.a_f0, -31, -35));
    EXPECT_TRUE(within(c.a_f1, l.a_f1, -43, -48));
    EXPECT_TRUE(within(c.T_gd, l.T_gd, -31, -35));
    EXPECT_EQ(+c.t_oe, l.t_oe);
    EXPECT_EQ(+c.t_oc, l.t_oc);
    EXPECT_EQ(+c.WNt_oe, l.WNt_oe);
}

TEST_F(GpsNavDriver, QzssRecordComesBackFromTheStore) {
    const navtest::RinexGpsFile file = navtest::readRinexGpsNav(kel::test::sharedData("rinex/qzss_nav3.14n"));
    ASSERT_EQ(file.records.size(), 1u);
    const navtest::RinexGpsRecord& r = file.records[0];
    const navtest::LnavRaw x = navtest::lnavRawOf(r);
    // Pins the raw count on which the exact T_gd check below relies.
    ASSERT_EQ(x.tgd, -10);
    const auto tx = static_cast<std::uint32_t>(r.txTime);
    const auto week = static_cast<std::uint16_t>(r.week);
    const navtest::LnavSubframe subframes[3] = {navtest::lnavSubframe1(x, tx / 6 + 1),
                                                navtest::lnavSubframe2(x, tx / 6 + 2),
                                                navtest::lnavSubframe3(x, tx / 6 + 3)};
    std::vector<std::uint32_t> ids;
    std::int32_t total = 0;
    auto message = std::make_unique<Kel::Nav::Message>();
    for (int k = 0; k < 3; ++k) {
        // QZSRawL1CA of J01 (Qbn SVID 181), signal type QZSS L1 C/A.
        const auto block =
            navtest::rawPageBlock(4066, (tx + 6 * k) * 1000, week, 181, 6, subframes[k].words, 10);
        std::int32_t produced = 0;
        // Calls the decoder directly, because handleNavBlock does not return the byte count and
        // message checked here.
        ASSERT_EQ(PPECompute_decodeNavMessage(PPECompute_getEngine(state), block.data(), 0, 0, -128,
                                              &produced, nullptr, message.get()),
                  0x000C1080u);
        total += produced;
        // The one message object is reused by all three calls, so its id has to be read before the
        // next one.
        if (produced > 0) ids.push_back(message->id);
    }
    EXPECT_EQ(total, 140);
    // A single entry means that just one of the three subframes led to an output message.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x07000001u}));

    std::uint16_t iod = static_cast<std::uint16_t>(r.iode);
    const void* found = nullptr;
    // J01 is fed under SVID 181 but stored and looked up as PRN 201.
    ASSERT_TRUE(SatNav_GetBestEphemeris(stores(), 201, r.week * 604800.0 + r.toe, 0xFFFFFFFFu, &iod, 0,
                                        nullptr, &found));
    const auto& e = *static_cast<const SatNavGPSLnavEph*>(found);
    EXPECT_EQ(+e.PRN, 201);
    EXPECT_EQ(+e.IODE2, static_cast<std::uint8_t>(r.iode));
    // Compared exactly: -10 * 2^-31 needs few mantissa bits, so a float holds it without rounding.
    EXPECT_EQ(+e.T_gd, static_cast<float>(-10 * p2(-31)));
    // The template works for this record type too because its orbit and clock members have the
    // same names as those of SatNavGPSEph; the issue number differs (IODE2) and is checked above.
    expectLnavTerms(e, r);
}

}  // namespace
