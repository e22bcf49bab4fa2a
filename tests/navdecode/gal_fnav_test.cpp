// Galileo F/NAV page decoding: pages 1-4 into the F/NAV work record, the
// ionosphere, GST-UTC and GST-GPS records, page 1 of another satellite, the
// broadcast-time check and the almanac chain of pages 5 and 6 with the
// OMEGA_0 split across them. Pages are laid out by the test-side writer from
// the ICD's bits-allocation tables; expected values are the raw fields times
// the ICD scale factors written here.
#include <gtest/gtest.h>

#include <string>

#include "tests/navdecode/gal_decoder_harness.h"

namespace {

using namespace galtest;
namespace Id = Kel::Nav::MessageId;

// The number must agree with the svid of 13 in sampleEph (83 - 70), or page 1 is dropped as
// belonging to another satellite.
constexpr std::uint8_t kSat = 83;      // E13
// 345600 is a multiple of both 50 and 100, so the offsets added to it below are directly the
// seconds within a subframe.
constexpr std::uint32_t kT0 = 345600;  // start of a 50-s subframe, s of week

// Several fields sit at the end of their range or are -1, which has all bits set, so a lost sign
// or a cut bit changes the result. Examples are idot at 2^13 - 1, omegaDot at -2^23 and bgdE5a at
// -2^9. A toe of 5770 means 346200 s, 600 s after kT0.
EphRaw sampleEph() {
    EphRaw r;
    r.svid = 13;
    r.iodnav = 301;
    r.toe = 5770;
    r.toc = 5770;
    r.m0 = 2000000001;
    r.e = 4000000;
    r.sqrtA = 2852200000u;
    r.omega0 = -1;
    r.i0 = 670000000;
    r.omega = 123;
    r.idot = 8191;
    r.omegaDot = -8388608;
    r.deltaN = -1;
    r.cuc = 1;
    r.cus = -2;
    r.crc = 3;
    r.crs = -4;
    r.cic = 5;
    r.cis = -6;
    r.af0 = 1073741823;
    r.af1 = -1048576;
    r.af2 = 1;
    r.bgdE5a = -512;
    r.sisaE5a = 93;
    return r;
}

IonoRaw sampleIono() { return {2047, 1023, -8192, 0x1F}; }
UtcRaw sampleUtc() { return {5, -7, 18, 18, 48, 220, 137, 7}; }
GstGpsRaw sampleGstGps() { return {-32768, 2047, 24, 28}; }

// Pages 1 to 4 go out at seconds 10, 20, 30 and 40 after t0, their broadcast times. The messages
// are gathered in the order they were produced, so callers can check which page released which
// record.
std::vector<Produced> sendSubframe(Decoder& d, const EphRaw& r, std::uint32_t t0 = kT0) {
    std::vector<Produced> out;
    const std::pair<unsigned, Fields> pages[] = {{10, fnavPage1(r, sampleIono())},
                                                 {20, fnavPage2(r)},
                                                 {30, fnavPage3(r)},
                                                 {40, fnavPage4(r, sampleUtc(), sampleGstGps())}};
    for (const auto& [second, page] : pages)
        for (Produced& p : d.feed(fnavFrameAt(kSat, (t0 + second) * 1000, page))) out.push_back(std::move(p));
    return out;
}

// Gives the first match, or null if there is none. The pointer refers into the vector, so it must
// not outlive it or be kept across changes to it.
const Produced* find(const std::vector<Produced>& out, std::uint32_t id) {
    for (const Produced& p : out)
        if (p.id == id) return &p;
    return nullptr;
}

TEST(GalileoFnav, PagesOneToFourGiveTheEphemerisAndTheSharedRecords) {
    Decoder d;
    const auto out = sendSubframe(d, sampleEph());
    std::vector<std::uint32_t> ids;
    for (const Produced& p : out) ids.push_back(p.id);
    // Page 1 releases the ionosphere at once. The ephemeris waits for page 4, the last missing
    // part, and then leaves ahead of the UTC and GST-GPS records of that same page.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{Id::kGalIonosphere, Id::kGalEphemeris, Id::kGalUtc,
                                               Id::kGalGstGps}));
    EXPECT_TRUE(lines(9).empty());

    // The ephemeris record starts 4 bytes into the payload, whereas the ionosphere, UTC and
    // GST-GPS records below start at byte 0.
    const auto e = find(out, Id::kGalEphemeris)->record<SatNavGALEph>(4);
    // The record carries the time of the page that completed it, page 4 at 40 s, in milliseconds.
    EXPECT_EQ(e.TOW, (kT0 + 40) * 1000);
    EXPECT_EQ(e.SVID, kSat);
    EXPECT_EQ(e.Source, 16);
    EXPECT_EQ(e.IODnav, 301);
    EXPECT_EQ(e.t_oe, 5770u * 60);
    EXPECT_EQ(e.t_oc, 5770u * 60);
    EXPECT_EQ(e.M_0, 2000000001 * 0x1p-31);
    EXPECT_EQ(e.e, 4000000 * 0x1p-33);
    EXPECT_EQ(e.SQRT_A, 2852200000.0 * 0x1p-19);
    EXPECT_EQ(e.OMEGA_0, -1 * 0x1p-31);
    EXPECT_EQ(e.i_0, 670000000 * 0x1p-31);
    EXPECT_EQ(e.omega, 123 * 0x1p-31);
    // Expected values for float fields are narrowed the same way, so that exact equality can be
    // asked for without a tolerance.
    EXPECT_EQ(e.IDOT, static_cast<float>(8191 * 0x1p-43));
    EXPECT_EQ(e.OMEGADOT, static_cast<float>(-8388608 * 0x1p-43));
    EXPECT_EQ(e.DEL_N, static_cast<float>(-1 * 0x1p-43));
    EXPECT_EQ(e.C_uc, static_cast<float>(0x1p-29));
    EXPECT_EQ(e.C_us, static_cast<float>(-2 * 0x1p-29));
    EXPECT_EQ(e.C_rc, static_cast<float>(3 * 0x1p-5));
    EXPECT_EQ(e.C_rs, static_cast<float>(-4 * 0x1p-5));
    EXPECT_EQ(e.C_ic, static_cast<float>(5 * 0x1p-29));
    EXPECT_EQ(e.C_is, static_cast<float>(-6 * 0x1p-29));
    // The unary plus hands the macro a copy of the value instead of a reference to the record's
    // field. A_0 below is read the same way.
    EXPECT_EQ(+e.a_f0, 1073741823 * 0x1p-34);
    EXPECT_EQ(e.a_f1, static_cast<float>(-1048576 * 0x1p-46));
    EXPECT_EQ(e.a_f2, static_cast<float>(0x1p-59));
    EXPECT_EQ(e.BGD_L1E5a, static_cast<float>(-512 * 0x1p-32));
    EXPECT_EQ(e.BGD_L1E5b, -2e10f);  // F/NAV carries no E5b group delay
    EXPECT_EQ(e.SISA_L1E5a, 93);
    EXPECT_EQ(e.SISA_L1E5b, 255);
    EXPECT_EQ(e.health, 0x0100);
    EXPECT_EQ(e.inavSpareBits, 255);

    const auto i = find(out, Id::kGalIonosphere)->record<SatNavGALIono>();
    EXPECT_EQ(i.Source, 16);
    EXPECT_EQ(i.a_i0, 2047 * 0.25f);
    EXPECT_EQ(i.a_i1, static_cast<float>(1023 * 0x1p-8));
    EXPECT_EQ(i.a_i2, static_cast<float>(-8192 * 0x1p-15));
    EXPECT_EQ(i.regionFlags, 0x1F);

    const auto u = find(out, Id::kGalUtc)->record<SatNavGALUtc>();
    EXPECT_EQ(u.Source, 16);
    EXPECT_EQ(+u.A_0, 5 * 0x1p-30);
    EXPECT_EQ(u.A_1, static_cast<float>(-7 * 0x1p-50));
    EXPECT_EQ(u.DEL_t_LS, 18);
    EXPECT_EQ(u.t_ot, 48u * 3600);
    // WN_t and WN_LSF are expected as broadcast; they are not extended to full week numbers.
    EXPECT_EQ(u.WN_t, 220);
    EXPECT_EQ(u.WN_LSF, 137);
    EXPECT_EQ(u.DN, 7);
    EXPECT_EQ(u.DEL_t_LSF, 18);

    const auto g = find(out, Id::kGalGstGps)->record<SatNavGALGstGps>();
    EXPECT_EQ(g.Source, 16);
    EXPECT_EQ(g.A_0G, static_cast<float>(-32768 * 0x1p-35));
    EXPECT_EQ(g.A_1G, static_cast<float>(2047 * 0x1p-51));
    EXPECT_EQ(g.t_0G, 24u * 3600);
    EXPECT_EQ(g.WN_0G, 28);
}

TEST(GalileoFnav, PageOneHealthBits) {
    struct Case {
        unsigned hs, dvs;
        std::uint16_t health;
    };
    // A received status sets 0x0100, the data validity bit adds 0x0200 and the health status is
    // shifted left by 10. A status of 2 with valid data gives 0x0100 + 0x0800 = 0x0900, and 3 with
    // the validity bit set gives 0x0F00.
    for (const Case c : {Case{0, 0, 0x0100}, Case{0, 1, 0x0300}, Case{2, 0, 0x0900}, Case{3, 1, 0x0F00}}) {
        Decoder d;
        EphRaw r = sampleEph();
        r.e5aHs = c.hs;
        r.e5aDvs = c.dvs;
        d.feed(fnavFrameAt(kSat, (kT0 + 10) * 1000, fnavPage1(r, sampleIono())));
        EXPECT_EQ(d.fnav(kSat).health, c.health) << c.hs << c.dvs;
    }
}

TEST(GalileoFnav, PageOneOfAnotherSatelliteIsDroppedWhole) {
    Decoder d;
    sendSubframe(d, sampleEph());  // data source on E5a, complete record
    const SatNavGALIono ionoBefore = d.state->iono;
    EphRaw other = sampleEph();
    // The page names E14 while the frame comes from the channel tracking E13. The group delay,
    // IODnav and ionosphere also differ from the stored ones, so that any part of the page that
    // slipped through would show.
    other.svid = 14;
    other.bgdE5a = 7;
    other.iodnav = 302;
    const auto out = d.feed(fnavFrameAt(kSat, (kT0 + 60) * 1000, fnavPage1(other, IonoRaw{1, 2, 3, 4})));
    EXPECT_TRUE(out.empty());
    // The line gives the time in seconds, 345600 + 60. That is a correct second for page 1, so no
    // complaint about the time is expected beside it.
    EXPECT_EQ(lines(9), std::vector<std::string>{
                            "TOW 345660 WNc 2100 SVID 14 in FNAV Page1 inconsistent with tracker PRN E13"});
    EXPECT_EQ(d.fnav(kSat).IODnav, 301);
    EXPECT_EQ(d.fnav(kSat).BGD_L1E5a, static_cast<float>(-512 * 0x1p-32));
    EXPECT_EQ(std::memcmp(&d.state->iono, &ionoBefore, sizeof ionoBefore), 0);
}

TEST(GalileoFnav, PageOneGroupDelayChangeSendsTheRecordAgain) {
    Decoder d;
    EphRaw r = sampleEph();
    sendSubframe(d, r);
    // A repeat of page 1 with the same content must not send the ephemeris again.
    EXPECT_TRUE(d.feedFor(fnavFrameAt(kSat, (kT0 + 60) * 1000, fnavPage1(r, sampleIono())), Id::kGalEphemeris)
                    .empty());
    // IODnav stays the same and pages 2 to 4 are not sent again, so the new group delay alone
    // causes the one message.
    r.bgdE5a = 9;
    EXPECT_EQ(d.feedFor(fnavFrameAt(kSat, (kT0 + 110) * 1000, fnavPage1(r, sampleIono())), Id::kGalEphemeris)
                  .size(),
              1u);
}

TEST(GalileoFnav, UtcAndGstGpsOfAllOnes) {
    Decoder d;
    EphRaw r = sampleEph();
    // Page 1 puts a healthy E5a status into the work record before page 4 arrives.
    d.feed(fnavFrameAt(kSat, (kT0 + 10) * 1000, fnavPage1(r, sampleIono())));
    UtcRaw utc = sampleUtc();
    // With both A_0 and A_1 at all ones the UTC record is still sent, but each holds -2e10 in
    // place of a scaled -1. The GST-GPS fields are all ones throughout, and then no message is
    // made and the stored record stays untouched.
    utc.a0 = -1;
    utc.a1 = -1;
    const auto out =
        d.feed(fnavFrameAt(kSat, (kT0 + 40) * 1000, fnavPage4(r, utc, GstGpsRaw{-1, -1, 255, 63})));
    ASSERT_NE(find(out, Id::kGalUtc), nullptr);
    const auto u = find(out, Id::kGalUtc)->record<SatNavGALUtc>();
    EXPECT_EQ(+u.A_0, -2e10);
    EXPECT_EQ(u.A_1, -2e10f);
    EXPECT_EQ(find(out, Id::kGalGstGps), nullptr);
    EXPECT_EQ(d.state->gstGps.Source, 0);  // never written
}

TEST(GalileoFnav, PagesAreCheckedAgainstTheirBroadcastSecond) {
    struct Case {
        unsigned page;
        std::uint32_t second;
        bool line;
    };
    // Page 1 fits at 10 s and again 50 s later, and page 3 at 30 s; one second off gives the line.
    // Pages 5 and 6 pass at 50 and 100 s. Types 0 and 63 have no fixed second and draw no line at
    // 7 s.
    const Case cases[] = {{1, 10, false}, {1, 60, false},  {1, 11, true}, {3, 30, false}, {3, 31, true},
                          {5, 50, false}, {6, 100, false}, {6, 10, true}, {0, 7, false},  {63, 7, false}};
    for (const Case& c : cases) {
        // Constructing a Decoder also calls ExtError_init. The exact comparison below relies on no
        // line being left from the previous case.
        Decoder d;
        const EphRaw r = sampleEph();
        const Fields p = c.page == 1   ? fnavPage1(r, sampleIono())
                         : c.page == 3 ? fnavPage3(r)
                         : c.page == 5 ? fnavPage5(1, 0, 0, AlmRaw{}, AlmRaw{})
                         : c.page == 6 ? fnavPage6(1, AlmRaw{}, AlmRaw{})
                                       : fnavTypeOnly(c.page);
        d.feed(fnavFrameAt(kSat, (kT0 + c.second) * 1000, p));
        std::vector<std::string> expected;
        if (c.line)
            expected.push_back("TOW " + std::to_string(kT0 + c.second) + " WNc 2100 E13 FNAV Page" +
                               std::to_string(c.page) + " incorrect time");
        EXPECT_EQ(lines(9), expected) << "page " << c.page << " at " << c.second;
    }
}

TEST(GalileoFnav, DummyPagesFlagE5a) {
    Decoder d;
    const auto set = d.feedFor(fnavFrameAt(kSat, (kT0 + 10) * 1000, fnavTypeOnly(63)), Id::kGalDummyFlag);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].payload[1], kE5a);
    EXPECT_EQ(set[0].payload[2], 1);
    // The satellite's bit is 83 - 71 = 12, in the E5a mask at index 0.
    EXPECT_EQ(d.state->dummyMasks[0], 1u << 12);
    // A page of an ordinary type ends the dummy state, and the change is reported by a message
    // with 0 in the flag byte.
    const auto cleared = d.feedFor(fnavFrameAt(kSat, (kT0 + 20) * 1000, fnavTypeOnly(2)), Id::kGalDummyFlag);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].payload[2], 0);
}

TEST(GalileoFnav, AlmanacPagesFiftySecondsApartJoinTheSplitOmega0) {
    struct Case {
        const char* what;
        std::uint32_t page6Second;
        unsigned page6Ioda;
        std::size_t atPage6;  // almanacs completed by page 6
    };
    // Page 5 holds almanac a whole and the first part of b; page 6 holds the rest of b and t. At
    // 49 s the halves of b are not joined, but t still comes out. With another IODa neither does,
    // as page 6 has no week or reference time of its own and depends on those from page 5.
    const Case cases[] = {
        {"exactly 50 s", 50, 4, 2},
        {"49 s", 49, 4, 1},
        {"another IODa", 50, 5, 0},
    };
    for (const Case& c : cases) {
        Decoder d;
        d.feed(fnavFrameAt(kSat, (kT0 - 40) * 1000, fnavPage1(sampleEph(), sampleIono())));  // E5a usable
        // With k of 4, 5 and 6 the E5a health statuses are 2, 3 and 0, so almHealth becomes 320,
        // 448 and 64. The added 64 keeps the value non-zero for a healthy satellite, so that t
        // still counts as complete.
        const AlmanacCase a = almanacCase(1, 4), b = almanacCase(2, 5), t = almanacCase(3, 6);
        const auto first =
            almanacsOf(d.feed(fnavFrameAt(kSat, kT0 * 1000, fnavPage5(4, 3, 1023, a.raw, b.raw))));
        ASSERT_EQ(first.size(), 1u) << c.what;
        // almHealth: E5a HS x 128 + 64.
        expectAlmanac(first[0], a, static_cast<std::uint16_t>(a.raw.e5aHs * 128 + 64));
        EXPECT_EQ(first[0].Source, 16);
        // 1023 x 600 is 613800 s, beyond the 604800 s of a week; the value is kept as it is and
        // not wrapped.
        EXPECT_EQ(first[0].t_oa, 1023 * 600);
        EXPECT_EQ(first[0].WNa, 3);
        const auto rest = almanacsOf(
            d.feed(fnavFrameAt(kSat, (kT0 + c.page6Second) * 1000, fnavPage6(c.page6Ioda, b.raw, t.raw))));
        ASSERT_EQ(rest.size(), c.atPage6) << c.what;
        if (c.atPage6 == 2) {
            expectAlmanac(rest[0], b, static_cast<std::uint16_t>(b.raw.e5aHs * 128 + 64));
            expectAlmanac(rest[1], t, static_cast<std::uint16_t>(t.raw.e5aHs * 128 + 64));
            // The week and reference time were sent in page 5, so finding them here shows that
            // they were carried over to an almanac found wholly in page 6.
            EXPECT_EQ(rest[1].WNa, 3);
            EXPECT_EQ(rest[1].t_oa, 1023 * 600);
        } else if (c.atPage6 == 1) {
            expectAlmanac(rest[0], t, static_cast<std::uint16_t>(t.raw.e5aHs * 128 + 64));
        }
    }
}

TEST(GalileoFnav, AlmanacPagesNeedAUsableE5a) {
    struct Case {
        bool page1;
        unsigned hs;
        std::size_t almanacs;
    };
    // Without page 1 the E5a status is unknown, and with a health status of 1 it is bad; both
    // block the almanac. The good case gives one record, not two, because b still waits for page
    // 6.
    for (const Case c : {Case{false, 0, 0}, Case{true, 1, 0}, Case{true, 0, 1}}) {
        Decoder d;
        EphRaw r = sampleEph();
        r.e5aHs = c.hs;
        if (c.page1) d.feed(fnavFrameAt(kSat, (kT0 - 40) * 1000, fnavPage1(r, sampleIono())));
        const AlmanacCase a = almanacCase(1, 4), b = almanacCase(2, 5);
        EXPECT_EQ(
            almanacsOf(d.feed(fnavFrameAt(kSat, kT0 * 1000, fnavPage5(4, 3, 1023, a.raw, b.raw)))).size(),
            c.almanacs)
            << c.page1 << " " << c.hs;
    }
}

TEST(GalileoFnav, AlmanacSvidFieldsOutsideOneToThirtySixMakeNoRecord) {
    Decoder d;
    // E5a is made usable first, so the satellite numbers are what keeps the almanacs out.
    d.feed(fnavFrameAt(kSat, (kT0 - 40) * 1000, fnavPage1(sampleEph(), sampleIono())));
    // 0 and 37 lie just outside 1 to 36 and would become SVIDs 70 and 107.
    AlmanacCase a = almanacCase(0, 1), b = almanacCase(37, 2);
    EXPECT_TRUE(
        almanacsOf(d.feed(fnavFrameAt(kSat, kT0 * 1000, fnavPage5(4, 3, 1023, a.raw, b.raw)))).empty());
    // 255 marks a slot that holds no satellite, so the whole array must still be unused.
    for (const SatNavGALAlm& alm : d.state->fnavAlm) EXPECT_EQ(alm.almSVID, 255);
}

}  // namespace
