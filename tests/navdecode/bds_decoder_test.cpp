// BeiDou decoder through the decoding driver: a MEO (D1) and a GEO (D2)
// data set written as raw integers (BDS SIS ICD B1I field tables), packed
// into BDSRaw blocks in both word orders, give the ephemerides scaled by the
// ICD's factors (GPS weeks = BDT + 1,356), the ionosphere, the almanac and
// UTC messages; the chain rules, the almanac week and the SVID range.
#include "engine/navdecode/bds_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/bds_frame_writer.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using namespace beidoutest;
using namespace bdstest;

// The decoder reports both counts: WN is checked against the BDT week 900, WNt_oc and WNt_oe
// against this GPS week, 900 + 1,356 = 2,256.
constexpr std::uint16_t kGpsWeek = 2256;  // BDT week 900
// Also the reference time of the data sets: the raw TOC 43200 in units of 8 s is 345,600 s, so
// t_oc and t_oe equal the second at which the first subframe is sent.
constexpr std::uint32_t kSow = 345600;    // BDT s of week of the first subframe
constexpr std::uint32_t kBdtToGpsMs = 14000;
// A 32-bit integer times a power of two is exact in a double, which is why the tests can compare
// it with EXPECT_EQ instead of a tolerance.
constexpr double kSqrtAMeo = 2769605427.0 * 0x1p-19;  // 5,282.6 m^1/2

// Built once and kept for the whole run, because the page writer is handed the address of the
// table. The argument is the name under which a test sets the page's AMEPID field; the expanded
// almanac test builds its own table with AMID instead.
const std::vector<Spec>& almanacPageTable() {
    static const std::vector<Spec> table = almanac("AMEPID");
    return table;
}

// Runs each test against a freshly initialised engine. A test sends subframes one at a time,
// checks the number of bytes produced, and reads the message only after a send that produced some.
// Decoder state builds up from one send to the next, so the order of sends within a test is part
// of what is tested.
class BdsDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // nuNavData is not part of the engine state that TearDown frees, so it is overwritten
        // here; otherwise navigation data stored by one test could be found by the next.
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
    }
    // Some tests call TearDown and SetUp themselves to restart the engine between passes. Keep
    // them in that order: SetUp overwrites the state pointer, so a state that was not freed first
    // would be lost.
    void TearDown() override { PPECompute_FreeQBNBlockProcessing(&state); }

    // A subframe sent at BDT second sow (GPS ms = (sow + 14) x 1,000).
    std::int32_t send(const Frame& f, std::uint32_t sow, unsigned satellite, bool deinterleaved = true) {
        // The block carries GPS time while the subframe's own SOW field stays in BDT: second
        // 345,600 becomes 345,614,000 ms. The week is fixed, so sow + 14 has to stay below
        // 604,800.
        const auto block =
            bdstest::bdsRawBlock(f, deinterleaved, sow * 1000 + kBdtToGpsMs, kGpsWeek, satellite);
        // Starts at -1 so that a call which never writes the length cannot be mistaken for one
        // that reports 0 bytes.
        std::int32_t produced = -1;
        EXPECT_EQ(PPECompute_decodeNavMessage(PPECompute_getEngine(state), block.data(), 0, 0, -128,
                                              &produced, nullptr, message.get()),
                  0x000C1080u);
        return produced;
    }
    // Ephemeris messages start with a count in byte 0, and the record follows at byte 4. This is a
    // view into the shared message, not a copy, so the next send may change what it refers to.
    const SatNavBDSEph& ephemerisPayload() const {
        return *reinterpret_cast<const SatNavBDSEph*>(message->payload + 4);
    }

    PPEComputeState* state = nullptr;
    // Created once per test and not replaced when a test restarts the engine by hand, so the
    // passes of a loop share this buffer.
    std::unique_ptr<Kel::Nav::Message> message = navtest::freshMessage();
};

TEST_F(BdsDriver, D1SubframesGiveIonosphereThenTheEphemerisInBothWordOrders) {
    // The engine is restarted for each word order. Without that, the second pass would repeat a
    // data set already delivered, and subframe 3 would give 0 bytes, as the end of this loop
    // shows.
    for (const bool deinterleaved : {true, false}) {
        TearDown();
        SetUp();
        // Subframe 1 (healthy, new TOC): only the ionosphere.
        EXPECT_EQ(send(d1Subframe1(kSow, 43200), kSow, 11, deinterleaved), 44);
        EXPECT_EQ(message->id, 0x06000003u);
        SatNavBDSIono iono;
        // The ionosphere and UTC messages have no leading count, so their record is copied from
        // the start of the payload, unlike the ephemeris and almanac records at byte 4.
        std::memcpy(&iono, message->payload, sizeof iono);
        // PRN is the satellite number plus 160, here 160 + 11. The unary + hands EXPECT_EQ a
        // promoted copy, so 8-bit fields print as numbers and no reference to a field is taken.
        EXPECT_EQ(+iono.PRN, 171);
        // The product is computed in double and then narrowed, so the expected value is rounded to
        // float once, and exact equality can be asked for. The same holds for the other float
        // fields.
        EXPECT_EQ(+iono.alpha_0, static_cast<float>(12 * 0x1p-30));
        EXPECT_EQ(+iono.alpha_1, static_cast<float>(-3 * 0x1p-27));
        EXPECT_EQ(+iono.beta_0, static_cast<float>(80 * 0x1p11));
        EXPECT_EQ(+iono.beta_3, static_cast<float>(-3 * 0x1p16));
        EXPECT_EQ(send(d1Subframe2(kSow + 6), kSow + 6, 11, deinterleaved), 0);
        // Subframe 3 completes the set begun 12 s earlier. The assertion is fatal because the
        // checks below read the payload as an ephemeris.
        ASSERT_EQ(send(d1Subframe3(kSow + 12), kSow + 12, 11, deinterleaved), 140);
        EXPECT_EQ(message->id, 0x06000001u);
        EXPECT_EQ(message->payload[0], 1);
        const SatNavBDSEph& e = ephemerisPayload();
        EXPECT_EQ(+e.PRN, 171);
        // The time is that of the last subframe, not the first: (345,600 + 12) x 1,000 + 14,000 =
        // 345,626,000 ms.
        EXPECT_EQ(+e.TOW, (kSow + 12) * 1000 + kBdtToGpsMs);
        EXPECT_EQ(+e.WN, 900);
        EXPECT_EQ(+e.SatH1, 0);
        EXPECT_EQ(+e.IODC, 1);
        EXPECT_EQ(+e.IODE, 3);
        EXPECT_EQ(+e.URA, 2);
        EXPECT_EQ(+e.t_oc, 345600u);
        EXPECT_EQ(+e.t_oe, 345600u);
        // The group delay is the one field here with a decimal scale, 0.1 ns per unit, so -17 is
        // -1.7 ns; the neighbouring fields use powers of two.
        EXPECT_EQ(+e.T_GD1, static_cast<float>(-17 * 0.1e-9));
        EXPECT_EQ(+e.a_f0, static_cast<float>(-1234567 * 0x1p-33));
        EXPECT_EQ(+e.a_f1, static_cast<float>(12345 * 0x1p-50));
        EXPECT_EQ(+e.a_f2, static_cast<float>(5 * 0x1p-66));
        EXPECT_EQ(+e.SQRT_A, kSqrtAMeo);
        EXPECT_EQ(+e.e, 4294967 * 0x1p-33);
        EXPECT_EQ(+e.M_0, 123456789 * 0x1p-31);
        // Angles stay in semicircles: 644245094 x 2^-31 is about 0.3, or 54 degrees. A conversion
        // to radians in the decoder would fail here.
        EXPECT_EQ(+e.i_0, 644245094 * 0x1p-31);
        EXPECT_EQ(+e.OMEGA_0, -1000000000 * 0x1p-31);
        EXPECT_EQ(+e.omega, 500000000 * 0x1p-31);
        EXPECT_EQ(+e.C_rc, static_cast<float>(-6000 * 0x1p-6));
        EXPECT_EQ(+e.C_uc, static_cast<float>(-5000 * 0x1p-31));
        EXPECT_EQ(+e.OMEGADOT, static_cast<float>(-20000 * 0x1p-43));
        EXPECT_EQ(+e.IDOT, static_cast<float>(300 * 0x1p-43));
        EXPECT_EQ(+e.WNt_oc, kGpsWeek);
        EXPECT_EQ(+e.WNt_oe, kGpsWeek);
        // The store took it (inside its MEO windows).
        std::uint16_t iod = 0xFFFF;
        EXPECT_TRUE(SatNav_GetBestEphemeris(PPECompute_getNavStores(state), 171,
                                            kGpsWeek * 604800.0 + kSow + 60, 0xFFFFFFFFu, &iod, 0, nullptr,
                                            nullptr));
        // The same data set 30 s later: no second ephemeris; each new
        // subframe 1 of the healthy satellite refreshes the ionosphere.
        EXPECT_EQ(send(d1Subframe1(kSow + 30, 43200), kSow + 30, 11, deinterleaved), 44);
        EXPECT_EQ(send(d1Subframe2(kSow + 36), kSow + 36, 11, deinterleaved), 0);
        EXPECT_EQ(send(d1Subframe3(kSow + 42), kSow + 42, 11, deinterleaved), 0);
    }
}

// Subframes 1, 2 and 3 all arrive, but subframe 2 comes 36 s after subframe 1 instead of 6 s, so
// subframe 3 must not complete an ephemeris from the mixed frames.
TEST_F(BdsDriver, D1ChainBrokenByAMissedSubframe) {
    EXPECT_EQ(send(d1Subframe1(kSow, 43200), kSow, 12), 44);
    EXPECT_EQ(send(d1Subframe2(kSow + 36), kSow + 36, 12), 0);  // one subframe 2 lost
    EXPECT_EQ(send(d1Subframe3(kSow + 42), kSow + 42, 12), 0);
    // A new TOC restarts the chain.
    EXPECT_EQ(send(d1Subframe1(kSow + 60, 43201), kSow + 60, 12), 44);
    EXPECT_EQ(send(d1Subframe2(kSow + 66), kSow + 66, 12), 0);
    EXPECT_EQ(send(d1Subframe3(kSow + 72), kSow + 72, 12), 140);
    // 43201 x 8 = 345,608 s, which shows that the ephemeris comes from the restarted chain and not
    // from the first subframe 1 with TOC 43200.
    EXPECT_EQ(+ephemerisPayload().t_oc, 43201u * 8u);
}

TEST_F(BdsDriver, D2PagesGiveTheGeoEphemerisOnPage10) {
    for (const bool deinterleaved : {true, false}) {
        TearDown();
        SetUp();
        // One page is sent per 3 s D2 frame, so page 10 goes out at kSow + 27. The GEO ephemeris
        // is spread over these pages and appears with the last one.
        for (unsigned n = 1; n <= 10; ++n) {
            const std::uint32_t sow = kSow + 3 * (n - 1);
            const std::int32_t produced = send(d2Page(n, sow), sow, 3, deinterleaved);
            if (n == 2) {
                EXPECT_EQ(produced, 44) << n;  // ionosphere of a healthy GEO
            } else if (n < 10) {
                EXPECT_EQ(produced, 0) << n;
            } else {
                ASSERT_EQ(produced, 140);
            }
        }
        const SatNavBDSEph& e = ephemerisPayload();
        EXPECT_EQ(+e.PRN, 163);
        EXPECT_EQ(+e.t_oc, 345600u);
        EXPECT_EQ(+e.t_oe, 345600u);
        EXPECT_EQ(+e.IODC, 2);
        EXPECT_EQ(+e.IODE, 4);
        EXPECT_EQ(+e.a_f0, static_cast<float>(-777 * 0x1p-33));
        // Fields split between two pages are written here as high part x 2^(low bits) + low part.
        // The sign belongs to the high part and the low part is unsigned: -2 x 262,144 + 5,000 =
        // -519,288. Sign-extending the low part, or dropping the high one, would fail these
        // checks.
        EXPECT_EQ(+e.a_f1, static_cast<float>((-2 * 262144 + 5000) * 0x1p-50));
        // Same pattern with 4 low bits: -7 x 16 + 9 = -103.
        EXPECT_EQ(+e.C_uc, static_cast<float>((-7 * 16 + 9) * 0x1p-31));
        // Unsigned, with 22 low bits: a high part of 1 and a low part of 1,000 give 4,195,304.
        EXPECT_EQ(+e.e, ((1u << 22) + 1000) * 0x1p-33);
        // About 6,493.4 m^1/2, a semi-major axis near 42,164 km, as expected of a geostationary
        // orbit. The raw value exceeds 2^31, so reading it as a signed 32-bit number would turn it
        // negative.
        EXPECT_EQ(+e.SQRT_A, 3404414566.0 * 0x1p-19);
        EXPECT_EQ(+e.C_ic, static_cast<float>((-256 + 200) * 0x1p-31));
        EXPECT_EQ(+e.i_0, 20000000 * 0x1p-31);
        EXPECT_EQ(+e.OMEGADOT, static_cast<float>(-40001 * 0x1p-43));
        EXPECT_EQ(+e.omega, -987654321 * 0x1p-31);
        EXPECT_EQ(+e.IDOT, static_cast<float>(-44 * 0x1p-43));
        EXPECT_EQ(+e.WNt_oe, kGpsWeek);
    }
    // Page 2 of a healthy GEO gives the ionosphere even outside a chain.
    EXPECT_EQ(send(d2Page(2, kSow + 100), kSow + 100, 3), 44);
}

// The order matters: an almanac page is turned into a message once the sender is known healthy and
// its pages 8 and 7 have supplied the reference week, the reference time and the health.
TEST_F(BdsDriver, AlmanacAfterReferenceTimeAndHealthAndUtc) {
    // A healthy MEO (subframe 1) sends page 8 (WNA 132, TOA 10), page 7
    // (health of satellites 1-19), then subframe 4 page 5 (satellite 5).
    EXPECT_EQ(send(d1Subframe1(kSow, 43200), kSow, 11), 44);
    const Frame almanacBefore =
        write({{&kPageHeader, ""}, {&almanacPageTable(), ""}}, Fixed{{"PRE", 0x712},
                                                                     {"FRAID", 4},
                                                                     {"SOW", kSow + 1},
                                                                     {"PNUM", 5},
                                                                     {"SQRTA", 10818707},
                                                                     {"TOA", 10},
                                                                     {"AMEPID", 0}});
    EXPECT_EQ(send(almanacBefore, kSow + 1, 11), 0);  // no reference time yet
    Fixed page8{{"PRE", 0x712}, {"REVH", 0},        {"FRAID", 5}, {"SOW", kSow + 2},
                {"PNUM", 8},    {"WNA", 900 % 256}, {"TOA", 10}};
    // Page 8 holds the health of satellites 20 to 30, hence eleven entries, and page 7 that of
    // satellites 1 to 19, hence nineteen.
    for (int i = 0; i < 11; ++i) page8.push_back({"HEAX", 0});
    EXPECT_EQ(send(write({{&kPageHeader, ""}, {&kD1Page8, ""}}, page8), kSow + 2, 11), 0);
    Fixed page7{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 5}, {"SOW", kSow + 3}, {"PNUM", 7}};
    for (int i = 0; i < 19; ++i) page7.push_back({"HEAX", 0});
    EXPECT_EQ(send(write({{&kPageHeader, ""}, {&kD1Page7, ""}}, page7), kSow + 3, 11),
              0);  // health 0 (written)
    // The identical frame is sent again, its SOW field still kSow + 1 while the block says kSow +
    // 4. What differs from the first attempt is the state left by pages 8 and 7.
    ASSERT_EQ(send(almanacBefore, kSow + 4, 11), 8 + 52);
    EXPECT_EQ(message->id, 0x06000002u);
    EXPECT_EQ(message->payload[0], 1);
    SatNavBDSAlm a;
    std::memcpy(&a, message->payload + 4, sizeof a);
    EXPECT_EQ(+a.PRN, 165);
    // TOA counts units of 4,096 s: 10 gives 40,960 s.
    EXPECT_EQ(+a.t_oa, 10u * 4096u);
    // The week stays in its transmitted 8-bit form: 900 - 3 x 256 = 132.
    EXPECT_EQ(+a.WN_a, 900 % 256);
    // The raw value is below 2^24, so the float holds it exactly; it is about 5,282.6 m^1/2, the
    // same orbit size as kSqrtAMeo.
    EXPECT_EQ(+a.SQRT_A, static_cast<float>(10818707 * 0x1p-11));
    EXPECT_EQ(+a.Health, 0);
    // UTC (page 10).
    const Frame utc = write({{&kPageHeader, ""}, {&kD1Page10, ""}}, Fixed{{"PRE", 0x712},
                                                                          {"FRAID", 5},
                                                                          {"SOW", kSow + 5},
                                                                          {"PNUM", 10},
                                                                          {"DTLS", 4},
                                                                          {"DTLSF", 5},
                                                                          {"WNLSF", 77},
                                                                          {"A0UTC", -1000},
                                                                          {"A1UTC", 20},
                                                                          {"DN", 3}});
    ASSERT_EQ(send(utc, kSow + 5, 11), 28);
    SatNavBDSUtc u;
    std::memcpy(&u, message->payload, sizeof u);
    EXPECT_EQ(message->id, 0x06000004u);
    EXPECT_EQ(+u.A_0, -1000 * 0x1p-30);
    EXPECT_EQ(+u.A_1, static_cast<float>(20 * 0x1p-50));
    EXPECT_EQ(+u.DEL_t_LS, 4);
    EXPECT_EQ(+u.WN_LSF, 77);
}

TEST_F(BdsDriver, ExpandedAlmanacOfAmid1IsKeptAndOfAmid2Not) {
    // Static for the same reason as almanacPageTable: the writer takes the table by address.
    static const std::vector<Spec> expanded = almanac("AMID");
    EXPECT_EQ(send(d1Subframe1(kSow, 43200), kSow, 11), 44);
    // An almanac page with AMEPID 3 marks the sender; page 8 makes it the
    // expanded source; page 24 (AMID 1) gives the health of 31-37.
    EXPECT_EQ(
        send(beidoutest::write({{&kPageHeader, ""}, {&almanacPageTable(), ""}}, Fixed{{"PRE", 0x712},
                                                                                      {"REVH", 0},
                                                                                      {"FRAID", 4},
                                                                                      {"SOW", kSow + 1},
                                                                                      {"PNUM", 1},
                                                                                      {"SQRTA", 10818707},
                                                                                      {"TOA", 10},
                                                                                      {"AMEPID", 3}}),
             kSow + 1, 11),
        0);
    EXPECT_EQ(send(beidoutest::write({{&kPageHeader, ""}, {&kD1Page8, ""}}, Fixed{{"PRE", 0x712},
                                                                                  {"REVH", 0},
                                                                                  {"FRAID", 5},
                                                                                  {"SOW", kSow + 2},
                                                                                  {"PNUM", 8},
                                                                                  {"WNA", 132},
                                                                                  {"TOA", 10}}),
                   kSow + 2, 11),
              0);
    Fixed page24{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 5}, {"SOW", kSow + 3}, {"PNUM", 24}};
    for (int i = 0; i < 13; ++i) page24.push_back({"HEAX", 0});
    page24.push_back({"AMID", 1});
    EXPECT_EQ(send(beidoutest::write({{&kPageHeader, ""}, {&kD1Page24, ""}}, page24), kSow + 3, 11), 0);
    struct Case {
        unsigned pnum, amid;
        std::int32_t produced;
        std::uint8_t prn;
    };
    // The satellite is PNUM + 20. Page 11 with AMID 1 is satellite 31, PRN 191. Page 18 would be
    // satellite 38, beyond the last one, 37, so it gives nothing even with AMID 1. AMID 2 and 3
    // give nothing either.
    const Case cases[] = {{11, 1, 60, 191}, {12, 2, 0, 0}, {18, 1, 0, 0}, {11, 3, 0, 0}};
    // The cases share one engine, and the accepted page comes first, so the later zeros are due to
    // the pages themselves and not to missing reference data.
    for (const Case& c : cases) {
        const Frame page = beidoutest::write({{&kPageHeader, ""}, {&expanded, ""}}, Fixed{{"PRE", 0x712},
                                                                                          {"REVH", 0},
                                                                                          {"FRAID", 5},
                                                                                          {"SOW", kSow + 4},
                                                                                          {"PNUM", c.pnum},
                                                                                          {"SQRTA", 10818707},
                                                                                          {"TOA", 10},
                                                                                          {"AMID", c.amid}});
        EXPECT_EQ(send(page, kSow + 4, 11), c.produced) << c.pnum << " " << c.amid;
        if (c.produced > 0) {
            // Byte 4 starts the almanac record, and the PRN is at byte 6 within it.
            EXPECT_EQ(message->payload[4 + 6], c.prn);
        }
    }
}

TEST_F(BdsDriver, D2Subframe5OfAHealthyGeoGivesAlmanacsAndUtc) {
    EXPECT_EQ(send(d2Page(1, kSow), kSow, 3), 0);  // SATH1 0: the GEO is healthy
    // Puts the header fields common to subframe 5 pages in front of the page's own fields. The
    // layouts of D1 pages 7, 8 and 10 are reused for D2 pages 35, 36 and 102.
    auto page = [](unsigned pnum, std::uint32_t sow, const std::vector<Spec>& table, Fixed fields) {
        Fixed fixed{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 5}, {"SOW", sow}, {"PNUM", pnum}};
        fixed.insert(fixed.end(), fields.begin(), fields.end());
        return beidoutest::write({{&kPageHeader, ""}, {&table, ""}}, fixed);
    };
    Fixed healthZero;
    for (int i = 0; i < 19; ++i) healthZero.push_back({"HEAX", 0});
    Fixed page36 = healthZero;
    // Page 36 covers eleven satellites, 20 to 30, so the nineteen entries are cut to eleven before
    // the week and time are appended.
    page36.resize(11);
    page36.push_back({"WNA", 132});
    page36.push_back({"TOA", 10});
    EXPECT_EQ(send(page(36, kSow + 1, kD1Page8, page36), kSow + 1, 3), 0);  // reference time, health 20-30
    EXPECT_EQ(send(page(35, kSow + 2, kD1Page7, healthZero), kSow + 2, 3), 0);  // health 1-19
    struct Case {
        unsigned pnum;
        std::uint8_t prn;
    };
    // The two cases cover the two page ranges, which need different offsets: 41 - 36 = 5 gives PRN
    // 165, and 100 - 70 = 30 gives PRN 190.
    for (const Case c : {Case{41, 165}, Case{100, 190}}) {  // satellites 5 (PNUM - 36) and 30 (PNUM - 70)
        const Frame almanacPage = page(c.pnum, kSow + 3, almanacPageTable(),
                                       Fixed{{"SQRTA", 10818707}, {"TOA", 10}, {"AMEPID", 0}});
        ASSERT_EQ(send(almanacPage, kSow + 3, 3), 60) << c.pnum;
        EXPECT_EQ(message->id, 0x06000002u);
        EXPECT_EQ(message->payload[4 + 6], c.prn);
    }
    const Frame utc = page(102, kSow + 4, kD1Page10, Fixed{{"DTLS", 4}, {"WNLSF", 77}, {"A0UTC", 9}});
    ASSERT_EQ(send(utc, kSow + 4, 3), 28);
    EXPECT_EQ(message->id, 0x06000004u);
    // A page from an unhealthy GEO (no page 1 yet) is ignored.
    EXPECT_EQ(send(utc, kSow + 5, 4), 0);
}

TEST(BdsDecoder, AlmanacWeekAndSatelliteRange) {
    // Frame week 2300 (BDT 944): WNA 176 -> 944, 175 -> 943, 177 -> 945.
    EXPECT_EQ(SatNav_BDSWeekOfAlmanacWeek(2300, 176), 944);
    // The result is the full BDT week near the frame's week: 2,300 - 1,356 = 944 and 944 mod 256 =
    // 176, so one less or one more in the 8-bit value must move the result by one week, not by a
    // 256-week cycle.
    EXPECT_EQ(SatNav_BDSWeekOfAlmanacWeek(2300, 175), 943);
    EXPECT_EQ(SatNav_BDSWeekOfAlmanacWeek(2300, 177), 945);
    navtest::Engine eng;
    auto message = navtest::freshMessage();
    // The first values outside 161 to 197, the SVIDs of satellites 1 to 37. The decoder is called
    // directly here, without the driver.
    for (std::uint8_t svid : {160, 198}) {
        SatNavRawFrame f{};
        f.SVID = svid;
        f.TOW = 1000;
        f.WNc = 2300;
        // A rejected frame must still set the length to 0; the -1 makes a missing write visible.
        std::int32_t length = -1;
        EXPECT_FALSE(SatNav_BDSDecode(eng.bdsState.get(), &f, message.get(), &length)) << +svid;
        EXPECT_EQ(length, 0);
    }
}

TEST(BdsDecoder, PackedBitsMatchInBothWordOrders) {
    // A subframe 2 packs to the same information bits from both orders, and
    // words 1 and 2 match the layout worked out by hand: word 1 = PRE
    // 11100010010, Rev 0000, FraID 010, SOW MSBs; in transmitted order word 2
    // interleaves info bits 0-10 and 11-21 bit by bit.
    const Frame f = d1Subframe2(kSow);
    for (const bool deinterleaved : {true, false}) {
        SatNavRawFrame frame{};
        bdstest::subframeWords(f, deinterleaved, frame.navBits);
        std::uint8_t packed[kBDSPackedBytes];
        SatNav_BDSPackSubframe(&frame, packed);
        // 28 bytes hold exactly the information bits: 26 in word 1 and 22 in each of the other
        // nine words, 26 + 198 = 224 bits.
        EXPECT_EQ(std::memcmp(packed, f.bytes, 28), 0) << deinterleaved;
    }
    SatNavRawFrame frame{};
    bdstest::subframeWords(f, true, frame.navBits);
    // SOW 345600 = 0x54600: 8 MSBs 0x54; word 1 = the 26 bits, 4 parity bits 0.
    EXPECT_EQ(frame.navBits[0] >> 2, ((0x712u << 15) | (2u << 8) | 0x54u) << 4)
        << std::hex << frame.navBits[0];
}

// The 30-bit word k (0-9) of a frame's 320 bits.
std::uint32_t word30(const std::uint32_t* bits, unsigned k) {
    // The 30-bit words are packed without gaps, most significant bit first, so they straddle the
    // 32-bit elements: word 1 takes the last 2 bits of bits[0] and the first 28 of bits[1]. Word 9
    // ends at bit 299, inside the 320.
    std::uint32_t w = 0;
    for (unsigned i = 0; i < 30; ++i) {
        const unsigned b = 30 * k + i;
        w = (w << 1) | ((bits[b / 32] >> (31 - b % 32)) & 1u);
    }
    return w;
}

// Checks the frame writer against a separate Python reader, so that a mistake in the writer cannot
// hide behind a matching one in the decoder. Each frame becomes two text lines, one per word
// order, and the reader's integers are compared with those the frame was built from.
TEST(BdsFrameWriter, SubframesReadBackToTheirIntegers) {
    struct Case {
        const char* message;
        Frame frame;
    };
    std::vector<Case> cases = {
        {"meo", d1Subframe1(kSow, 43200)}, {"meo", d1Subframe2(kSow + 6)}, {"meo", d1Subframe3(kSow + 12)}};
    for (unsigned n = 1; n <= 10; ++n) cases.push_back({"geo", d2Page(n, kSow + 3 * (n - 1))});
    const kel::test::TempDir dir;
    const std::string input = dir.file("subframes.txt");
    std::string text;
    for (const Case& c : cases) {
        for (const bool deinterleaved : {true, false}) {
            SatNavRawFrame raw{};
            bdstest::subframeWords(c.frame, deinterleaved, raw.navBits);
            text += std::string(c.message) + (deinterleaved ? " d" : " i");
            // Room for a space, eight hex digits and the terminating zero.
            char word[12];
            for (unsigned k = 0; k < 10; ++k) {
                std::snprintf(word, sizeof word, " %08x", word30(raw.navBits, k));
                text += word;
            }
            text += "\n";
        }
    }
    ASSERT_TRUE(kel::test::writeFile(input, text));
    bool ok = false;
    const std::string out =
        kel::test::runPython("tests/navdecode/reference/bds_subframes.py", "< " + input, &ok);
    ASSERT_TRUE(ok);
    std::istringstream lines(out);
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line)) {
        const Case& c = cases[index / 2];
        std::istringstream fields(line);
        std::string field;
        std::size_t k = 0;
        while (fields >> field) {
            ASSERT_LT(k, c.frame.values.size()) << line;
            // Values are matched by position; the name before the equals sign serves only the
            // failure message.
            EXPECT_EQ(std::stoll(field.substr(field.find('=') + 1)), c.frame.values[k])
                << field << " " << index;
            ++k;
        }
        // The loop above would accept an empty line without a single comparison, so a minimum
        // number of fields is required.
        EXPECT_GE(k, 5u) << index;
        ++index;
    }
    // 13 frames in two word orders make 26 lines; a script that stopped early would otherwise go
    // unnoticed.
    EXPECT_EQ(index, 2 * cases.size());
}

TEST(BdsFrameWriter, WordsWorkedOutByHand) {
    // D1 subframe 2, word 2: SOW LSBs 0x600 then the 10 MSBs of DN 1234
    // (0000010011): information 0110000000000000010011, parity 0.
    SatNavRawFrame raw{};
    bdstest::subframeWords(d1Subframe2(kSow), true, raw.navBits);
    // The 22 information bits are 0x180013; shifted left by the 8 parity bits they give
    // 0x18001300.
    EXPECT_EQ(word30(raw.navBits, 1), 0x18001300u);
    // As transmitted: codewords 01100000000 0000 and 00000010011 0000
    // interleaved bit by bit.
    std::memset(raw.navBits, 0, sizeof raw.navBits);
    // Cleared so that no bits of the first layout can remain in the second result.
    bdstest::subframeWords(d1Subframe2(kSow), false, raw.navBits);
    // Taking one bit from each codeword in turn gives the pairs 00 10 10 00 00 00 01 00 00 01 01
    // 00 00 00 00, which read as 30 bits are 0x0A010500.
    EXPECT_EQ(word30(raw.navBits, 1), 0x0A010500u);
}

TEST_F(BdsDriver, UnhealthyOrForeignSatellitesContributeNothing) {
    // A subframe 1 with SATH1 1: no ionosphere; its UTC page is ignored.
    const Frame unhealthy =
        beidoutest::write({{&kHeader, ""}, {&kD1Subframe1, ""}},
                          Fixed{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 1}, {"SOW", kSow}, {"SATH1", 1}});
    EXPECT_EQ(send(unhealthy, kSow, 13), 0);
    const Frame utc =
        beidoutest::write({{&kPageHeader, ""}, {&kD1Page10, ""}},
                          Fixed{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 5}, {"SOW", kSow + 1}, {"PNUM", 10}});
    EXPECT_EQ(send(utc, kSow + 1, 13), 0);
    // A healthy satellite that is not the almanac source: its page 7 sets no health.
    EXPECT_EQ(send(d1Subframe1(kSow, 43200), kSow, 11), 44);
    // Satellite 12 is made healthy too, so that its page 7 can be refused only for not coming from
    // the almanac source.
    EXPECT_EQ(send(d1Subframe1(kSow, 43200), kSow, 12), 44);
    Fixed page8{{"PRE", 0x712}, {"REVH", 0},  {"FRAID", 5}, {"SOW", kSow + 2},
                {"PNUM", 8},    {"WNA", 132}, {"TOA", 10}};
    // Page 8 from satellite 11 makes it the source, so it must precede satellite 12's page 7.
    EXPECT_EQ(send(beidoutest::write({{&kPageHeader, ""}, {&kD1Page8, ""}}, page8), kSow + 2, 11), 0);
    Fixed page7{{"PRE", 0x712}, {"REVH", 0}, {"FRAID", 5}, {"SOW", kSow + 3}, {"PNUM", 7}};
    EXPECT_EQ(send(beidoutest::write({{&kPageHeader, ""}, {&kD1Page7, ""}}, page7), kSow + 3, 12), 0);
    // No message reveals which satellite is the source or which health words were written, so the
    // test reads the decoder's state. The almanacs are indexed by satellite number minus 1, and
    // 0xFFFF marks a health not yet received.
    const SatNavBDSDecoderState& s = *PPECompute_getEngine(state)->decoderStates.bds;
    EXPECT_EQ(s.almanacSourceSvid, 171);
    EXPECT_EQ(+s.almanacs[0].Health, 0xFFFF);   // satellite 1 untouched by satellite 12's page 7
    EXPECT_NE(+s.almanacs[19].Health, 0xFFFF);  // satellite 20 from the source's page 8
}

}  // namespace
