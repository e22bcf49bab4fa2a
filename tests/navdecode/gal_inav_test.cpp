// Galileo I/NAV page decoding: words 1-6 into the work record and the shared
// records, the page checks, dummy pages, broadcast-time checks, the almanac
// chains of words 7-10 and the search-and-rescue return link. Words are laid
// out by the test-side writer from the ICD's bits-allocation tables; expected
// values are the raw fields times the ICD scale factors written here.
#include <gtest/gtest.h>

#include <string>

#include "tests/navdecode/gal_decoder_harness.h"

namespace {

using namespace galtest;
namespace Id = Kel::Nav::MessageId;

// Satellite number as the frames carry it, which is the Galileo SVID plus 70. Two index forms
// follow from it below: kSat - 71 = 4 for per-satellite arrays and 1u << 4 for satellite masks.
constexpr std::uint8_t kSat = 75;      // E05
constexpr std::uint32_t kT0 = 345600;  // start of a 30-s subframe, s of week

// Raw ephemeris fields before scaling. Signs are mixed and several values sit at or near the limit
// of their field (cuc -32768, cus 32767, bgdE5b 511), so lost sign extension or a short field
// changes a result. t_oe and t_oc differ by one count so that swapping them shows. svid must stay
// 5 to agree with kSat, because word 4 is checked against the tracked satellite.
EphRaw sampleEph() {
    EphRaw r;
    r.svid = 5;
    r.iodnav = 17;
    r.toe = 5760;  // 345,600 s
    r.toc = 5761;  // 345,660 s
    r.m0 = -1234567890;
    r.e = 1717986918;
    // 5,440 x 2^19 = 2,852,126,720 is above the signed 32-bit maximum, hence the unsigned literal;
    // read as signed, the root would come out negative.
    r.sqrtA = 2852126720u;  // 5,440 m^1/2
    r.omega0 = 987654321;
    r.i0 = 666666666;
    r.omega = -2000000000;
    r.idot = -5000;
    r.omegaDot = -5555555;
    r.deltaN = 12345;
    r.cuc = -32768;
    r.cus = 32767;
    r.crc = 4567;
    r.crs = -321;
    r.cic = -77;
    r.cis = 88;
    r.af0 = -987654321;
    r.af1 = -1000000;
    r.af2 = -31;
    r.bgdE5a = -28;
    r.bgdE5b = 511;
    r.sisaE5b = 107;
    r.spare = 2;  // first reserved bit 1, second 0
    return r;
}

IonoRaw sampleIono() { return {197, -300, 4000, 0x15}; }

// Words 1-5 on E5b at their broadcast seconds; the ephemeris messages produced.
std::vector<Produced> sendE5bSubframe(Decoder& d, const EphRaw& r, std::uint32_t t0 = kT0) {
    std::vector<Produced> out;
    // Listed in time order, 1, 3, 5, 2, 4, so word 4 at second 24 is the page that completes the
    // record. The TOW check of the first test depends on that order.
    const std::pair<unsigned, Fields> words[] = {{2, inavWord1(r)},
                                                 {4, inavWord3(r)},
                                                 {6, inavWord5(r, sampleIono())},
                                                 {22, inavWord2(r)},
                                                 {24, inavWord4(r)}};
    // feedFor hands back just the messages with the given id, so the ionosphere message that word
    // 5 also raises does not count here.
    for (const auto& [second, word] : words)
        for (Produced& p : d.feedFor(inavFrameAt(kSat, kE5b, (t0 + second) * 1000, word), Id::kGalEphemeris))
            out.push_back(std::move(p));
    return out;
}

TEST(GalileoInav, WordsOneToFiveGiveTheEphemerisWithIcdScales) {
    Decoder d;
    const EphRaw r = sampleEph();
    const auto ephs = sendE5bSubframe(d, r);
    ASSERT_EQ(ephs.size(), 1u);
    EXPECT_EQ(ephs[0].length, 152);
    EXPECT_EQ(ephs[0].payload[0], 1);
    // The ephemeris record starts 4 bytes into the payload, unlike the ionosphere, UTC and return
    // link records, which are read with the default offset.
    const auto e = ephs[0].record<SatNavGALEph>(4);
    EXPECT_EQ(e.TOW, (kT0 + 24) * 1000);  // the frame that completed it (word 4)
    EXPECT_EQ(e.WNc, kWeek);
    EXPECT_EQ(e.SVID, kSat);
    EXPECT_EQ(e.Source, 2);
    EXPECT_EQ(e.IODnav, 17);
    EXPECT_EQ(e.t_oe, 5760u * 60);
    EXPECT_EQ(e.t_oc, 5761u * 60);
    EXPECT_EQ(e.WNt_oe, kWeek);
    EXPECT_EQ(e.WNt_oc, kWeek);
    // Exact comparison is sound for the doubles: a 32-bit integer times a power of two fits a
    // double without rounding. The float members are compared after the same cast, and their raw
    // values stay below 2^24, so that cast loses nothing either.
    EXPECT_EQ(e.M_0, -1234567890 * 0x1p-31);
    EXPECT_EQ(e.e, 1717986918 * 0x1p-33);
    EXPECT_EQ(e.SQRT_A, 5440.0);
    EXPECT_EQ(e.OMEGA_0, 987654321 * 0x1p-31);
    EXPECT_EQ(e.i_0, 666666666 * 0x1p-31);
    EXPECT_EQ(e.omega, -2000000000 * 0x1p-31);
    EXPECT_EQ(e.IDOT, static_cast<float>(-5000 * 0x1p-43));
    EXPECT_EQ(e.OMEGADOT, static_cast<float>(-5555555 * 0x1p-43));
    EXPECT_EQ(e.DEL_N, static_cast<float>(12345 * 0x1p-43));
    EXPECT_EQ(e.C_uc, static_cast<float>(-32768 * 0x1p-29));
    EXPECT_EQ(e.C_us, static_cast<float>(32767 * 0x1p-29));
    EXPECT_EQ(e.C_rc, static_cast<float>(4567 * 0x1p-5));
    EXPECT_EQ(e.C_rs, static_cast<float>(-321 * 0x1p-5));
    EXPECT_EQ(e.C_ic, static_cast<float>(-77 * 0x1p-29));
    EXPECT_EQ(e.C_is, static_cast<float>(88 * 0x1p-29));
    // Unary plus makes a temporary copy of the value, so EXPECT_EQ binds its reference to the copy
    // and not to the record member itself. A_0 of the UTC record is read the same way.
    EXPECT_EQ(+e.a_f0, -987654321 * 0x1p-34);
    EXPECT_EQ(e.a_f1, static_cast<float>(-1000000 * 0x1p-46));
    EXPECT_EQ(e.a_f2, static_cast<float>(-31 * 0x1p-59));
    EXPECT_EQ(e.BGD_L1E5a, static_cast<float>(-28 * 0x1p-32));
    EXPECT_EQ(e.BGD_L1E5b, static_cast<float>(511 * 0x1p-32));
    // Words 1-5 carry no value for this delay, so it keeps the -2e10 that marks an unknown value;
    // SISA_L1E5a below likewise stays at 255.
    EXPECT_EQ(e.BGD_L1AE6A, -2e10f);
    EXPECT_EQ(e.SISA_L1E5b, 107);
    EXPECT_EQ(e.SISA_L1E5a, 255);
    EXPECT_EQ(e.health, 0x0011);
    // Raw 2 is binary 10: the first reserved bit, sent as 1, ends up in bit 0 of the record, and
    // the second, sent as 0, in bit 1.
    EXPECT_EQ(e.inavSpareBits, 1);
}

TEST(GalileoInav, WordFiveHealthBitsAndIonosphere) {
    struct Case {
        unsigned e1bHs, e1bDvs, e5bHs, e5bDvs;
        std::uint16_t health;
    };
    // Bits 0 and 4 are set in each row, as word 5 covers both E1-B and E5b. E1-B puts DVS in bit 1
    // and HS from bit 2; E5b puts DVS in bit 5 and HS from bit 6. For HS 2 and DVS 1 on E5b: 0x11
    // + (1 << 5) + (2 << 6) = 0xB1.
    const Case cases[] = {{0, 0, 0, 0, 0x0011},
                          {0, 1, 0, 0, 0x0013},
                          {3, 0, 0, 0, 0x001D},
                          {0, 0, 2, 1, 0x00B1},
                          {1, 1, 3, 1, 0x00F7}};
    for (const Case& c : cases) {
        Decoder d;
        EphRaw r = sampleEph();
        r.e1bHs = c.e1bHs;
        r.e1bDvs = c.e1bDvs;
        r.e5bHs = c.e5bHs;
        r.e5bDvs = c.e5bDvs;
        // Word 5 alone is enough: the health goes into the work record at once, without waiting
        // for a complete ephemeris.
        d.feed(inavFrameAt(kSat, kE5b, (kT0 + 6) * 1000, inavWord5(r, sampleIono())));
        EXPECT_EQ(d.inav(kSat).health, c.health) << c.e1bHs << c.e1bDvs << c.e5bHs << c.e5bDvs;
    }
    // The ionosphere of word 5 (a_i0 2^-2 sfu, a_i1 2^-8, a_i2 2^-15, flags region 1 first).
    Decoder d;
    const auto iono = d.feedFor(
        inavFrameAt(kSat, kE5b, (kT0 + 6) * 1000, inavWord5(sampleEph(), sampleIono())), Id::kGalIonosphere);
    ASSERT_EQ(iono.size(), 1u);
    EXPECT_EQ(iono[0].length, 28);
    const auto i = iono[0].record<SatNavGALIono>();
    EXPECT_EQ(i.TOW, (kT0 + 6) * 1000);
    EXPECT_EQ(i.SVID, kSat);
    EXPECT_EQ(i.Source, 2);
    EXPECT_EQ(i.a_i0, 197 * 0.25f);
    EXPECT_EQ(i.a_i1, static_cast<float>(-300 * 0x1p-8));
    EXPECT_EQ(i.a_i2, static_cast<float>(4000 * 0x1p-15));
    EXPECT_EQ(i.regionFlags, 0x15);
}

TEST(GalileoInav, EphemerisCompletesWithTheLastOfWordsOneToFive) {
    // The orders end in words 5, 1, 3, 4 and 1, so completion must depend on the set of words held
    // and not on one particular word arriving last.
    const std::vector<std::vector<unsigned>> orders = {
        {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {2, 5, 1, 4, 3}, {3, 1, 5, 2, 4}, {4, 3, 2, 5, 1}};
    for (const auto& order : orders) {
        Decoder d;
        const EphRaw r = sampleEph();
        std::uint32_t t = kT0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            Fields w;
            switch (order[k]) {
                case 1:
                    w = inavWord1(r);
                    break;
                case 2:
                    w = inavWord2(r);
                    break;
                case 3:
                    w = inavWord3(r);
                    break;
                case 4:
                    w = inavWord4(r);
                    break;
                default:
                    w = inavWord5(r, sampleIono());
                    break;
            }
            // Pages go out every 2 s whatever the word, so many are off their broadcast second.
            // That may log a line but does not stop decoding, so the count of ephemerides is
            // unaffected.
            t += 2;
            const auto ephs = d.feedFor(inavFrameAt(kSat, kE5b, t * 1000, w), Id::kGalEphemeris);
            EXPECT_EQ(ephs.size(), k + 1 == order.size() ? 1u : 0u) << "word " << order[k] << " at " << k;
        }
    }
}

// A full subframe with IODnav 17 is followed by words of IODnav 18. The first of these clears the
// orbit and clock part of the work record but keeps what word 5 gave, since word 5 carries no
// issue of data. Words 2, 1, 3 and 4 therefore complete the new record without another word 5.
TEST(GalileoInav, NewIssueOfDataKeepsGroupDelaysAndNeedsWordsOneThreeFourAgain) {
    Decoder d;
    EphRaw r = sampleEph();
    ASSERT_EQ(sendE5bSubframe(d, r).size(), 1u);
    r.iodnav = 18;
    std::uint32_t t = kT0 + 30;
    // Steps the time before sending, so the first page goes out at kT0 + 32, and returns how many
    // ephemeris messages that page produced.
    auto send = [&](const Fields& w) {
        t += 2;
        return d.feedFor(inavFrameAt(kSat, kE5b, t * 1000, w), Id::kGalEphemeris).size();
    };
    EXPECT_EQ(send(inavWord2(r)), 0u);
    EXPECT_EQ(d.inav(kSat).IODnav, 18);
    EXPECT_EQ(d.inav(kSat).BGD_L1E5b, static_cast<float>(511 * 0x1p-32));
    // The accuracy index comes with word 3 and so belongs to the old issue; it goes back to 255
    // until the new word 3 arrives, whereas the group delay above survives.
    EXPECT_EQ(d.inav(kSat).SISA_L1E5b, 255);  // light reset
    EXPECT_EQ(send(inavWord1(r)), 0u);
    EXPECT_EQ(send(inavWord3(r)), 0u);
    EXPECT_EQ(send(inavWord4(r)), 1u);
}

TEST(GalileoInav, SameWordFiveRaisesIonosphereButNotEphemeris) {
    Decoder d;
    EphRaw r = sampleEph();
    ASSERT_EQ(sendE5bSubframe(d, r).size(), 1u);
    // Returns the ids of all messages from one word 5 in the order produced. The comparisons below
    // therefore also fix that the ephemeris comes before the ionosphere and that nothing else is
    // raised.
    auto kinds = [&](std::uint32_t second, const EphRaw& raw) {
        std::vector<std::uint32_t> ids;
        for (const Produced& p :
             d.feed(inavFrameAt(kSat, kE5b, (kT0 + second) * 1000, inavWord5(raw, sampleIono()))))
            ids.push_back(p.id);
        return ids;
    };
    // The repeated word changes nothing in the complete record, so no second ephemeris goes out;
    // the ionosphere is raised for each word 5 regardless.
    EXPECT_EQ(kinds(36, r), std::vector<std::uint32_t>{Id::kGalIonosphere});
    r.e1bDvs = 1;  // health changed: the complete record goes out again
    EXPECT_EQ(kinds(56, r), (std::vector<std::uint32_t>{Id::kGalEphemeris, Id::kGalIonosphere}));
}

TEST(GalileoInav, InconsistentPagePartsAreDroppedWithOneLine) {
    struct Case {
        InavFrameOptions options;
        const char* text;
    };
    // The options are, in order, the return link field, the even/odd bits of the two page parts
    // and their page type bits. A good page has even/odd 0 1 and equal types. The first two rows
    // break the even/odd pair, the third the types.
    const Case cases[] = {
        {{0, 1, 1, 0, 0}, "TOW 345606 WNc 2100 E05 INAV NavPage contains incorrect Even/Odd combination 1 1"},
        {{0, 0, 0, 0, 0}, "TOW 345606 WNc 2100 E05 INAV NavPage contains incorrect Even/Odd combination 0 0"},
        {{0, 0, 1, 0, 1}, "TOW 345606 WNc 2100 E05 INAV NavPage contains incorrect type combination 0 1"},
    };
    for (const Case& c : cases) {
        Decoder d;
        // A dummy word: decoded it would flag the satellite and emit a message.
        const auto out = d.feed(inavFrameAt(kSat, kE1B, (kT0 + 6) * 1000, inavTypeOnly(63), c.options));
        EXPECT_TRUE(out.empty()) << c.text;
        EXPECT_EQ(lines(8), std::vector<std::string>{c.text});
        EXPECT_EQ(d.state->dummyMasks[1], 0u);
    }
}

TEST(GalileoInav, DummyPagesFlagTheSatelliteOnTheirSignal) {
    Decoder d;
    // Sends one page and returns the flag byte of the dummy message, 1 for set and 0 for cleared,
    // or -1 if no message was raised. A message marks a change of state, not each dummy page.
    auto dummy = [&](std::uint8_t signal, std::uint32_t second, unsigned type) {
        const auto m = d.feedFor(inavFrameAt(kSat, signal, (kT0 + second) * 1000, inavTypeOnly(type)),
                                 Id::kGalDummyFlag);
        if (m.empty()) return -1;
        EXPECT_EQ(m[0].length, 7);
        EXPECT_EQ(m[0].payload[0], kSat);
        EXPECT_EQ(m[0].payload[1], signal);
        return static_cast<int>(m[0].payload[2]);
    };
    EXPECT_EQ(dummy(kE1B, 1, 63), 1);
    EXPECT_EQ(dummy(kE1B, 3, 63), -1);  // still dummy: nothing new
    EXPECT_EQ(dummy(kE5b, 2, 0), -1);   // the E5b flag was never set
    // dummyMasks has one mask per signal, index 1 for E1-B and 2 for E5b, with bit SVID - 1 per
    // satellite: E05 is bit 4. A dummy page on E1-B must leave the E5b mask alone.
    EXPECT_EQ(d.state->dummyMasks[1], 1u << 4);
    EXPECT_EQ(d.state->dummyMasks[2], 0u);
    EXPECT_EQ(dummy(kE1B, 5, 0), 0);
    EXPECT_EQ(d.state->dummyMasks[1], 0u);
}

// An alert page takes the place of a nominal one, so the next return link part comes one 2-s page
// later and the deadline moves from 100000 to 102000 ms. This applies to E1-B with side 0; side 1
// and E5b leave it as it was.
TEST(GalileoInav, AlertPageOnE1BDelaysTheSearchAndRescueDeadline) {
    struct Case {
        std::uint8_t signal;
        std::uint8_t side;
        std::uint32_t deadline;
    };
    const Case cases[] = {{kE1B, 0, 102000}, {kE1B, 1, 100000}, {kE5b, 0, 100000}};
    for (const Case& c : cases) {
        Decoder d;
        d.state->sar[kSat - 71].deadlineMs = 100000;
        // Page types 1 and 1 make this an alert page. The parts agree with each other, so it
        // passes the page checks and takes the alert path instead of being dropped with a log
        // line.
        SatNavRawFrame f = inavFrameAt(kSat, c.signal, (kT0 + 1) * 1000, inavTypeOnly(0), {0, 0, 1, 1, 1});
        f.galSide = c.side;
        EXPECT_TRUE(d.feed(f).empty());
        EXPECT_EQ(d.state->sar[kSat - 71].deadlineMs, c.deadline) << int(c.signal) << " side " << int(c.side);
        EXPECT_EQ(d.inav(kSat).TOW, 0u);  // nothing else happened
    }
}

TEST(GalileoInav, WordFourOfAnotherSatelliteIsDropped) {
    Decoder d;
    EphRaw r = sampleEph();
    r.svid = 6;
    d.feed(inavFrameAt(kSat, kE5b, (kT0 + 24) * 1000, inavWord4(r)));
    EXPECT_EQ(lines(8), std::vector<std::string>{
                            "TOW 345624 WNc 2100 SVID 6 in INAV Word4 inconsistent with tracker PRN E05"});
    // 1024 is the mark for no issue of data yet: the field has 10 bits, so a broadcast value ends
    // at 1023. The SVID check has to come before any write, or a word of E06 would start a record
    // for E05.
    EXPECT_EQ(d.inav(kSat).IODnav, 1024);
    EXPECT_EQ(d.state->partMasks[3], 0u);
}

TEST(GalileoInav, WordsAreCheckedAgainstTheirBroadcastSecond) {
    struct Case {
        unsigned type;
        std::uint8_t signal;
        std::uint32_t second;
        bool line;
    };
    // Seconds count modulo 30, so 32 is as good as 2 for word 1 on E5b. The slots differ by
    // signal: word 1 belongs at 23 on E1-B, and second 23 on E5b gives a line. Word 0 and signal
    // 19 are not checked against a second.
    const Case cases[] = {
        {1, kE5b, 2, false}, {1, kE5b, 32, false}, {1, kE1B, 23, false}, {1, kE5b, 23, true},
        {2, kE1B, 3, false}, {4, kE5b, 24, false}, {6, kE1B, 37, false}, {6, kE1B, 36, true},
        {0, kE5b, 1, false}, {5, 19, 1, false},    {3, kE1B, 4, true},
    };
    const EphRaw r = sampleEph();
    for (const Case& c : cases) {
        Decoder d;
        const Fields w = c.type == 1   ? inavWord1(r)
                         : c.type == 2 ? inavWord2(r)
                         : c.type == 3 ? inavWord3(r)
                         : c.type == 4 ? inavWord4(r)
                         : c.type == 5 ? inavWord5(r, sampleIono())
                         : c.type == 6 ? inavWord6(UtcRaw{})
                                       : inavTypeOnly(0);
        d.feed(inavFrameAt(kSat, c.signal, (kT0 + c.second) * 1000, w));
        std::vector<std::string> expected;
        if (c.line)
            expected.push_back("TOW " + std::to_string(kT0 + c.second) + " WNc 2100 E05 Sig " +
                               std::to_string(c.signal) + " INAV Word" + std::to_string(c.type) +
                               " incorrect time");
        EXPECT_EQ(lines(8), expected)
            << "word " << c.type << " signal " << int(c.signal) << " at " << c.second;
    }
    // A word at the wrong second is decoded all the same.
    Decoder d;
    d.feed(inavFrameAt(kSat, kE5b, (kT0 + 3) * 1000, inavWord1(r)));
    EXPECT_EQ(d.inav(kSat).IODnav, 17);
}

TEST(GalileoInav, WordSixGivesTheUtcRecord) {
    struct Case {
        UtcRaw raw;
        double a0;
        float a1;
    };
    // A_0 2^-30 s, A_1 2^-50 s/s, t_ot 3,600 s; all ones in A_0 and A_1 mean unknown.
    const Case cases[] = {{{-4, 6, 18, 17, 40, 57, 137, 7}, -4 * 0x1p-30, static_cast<float>(6 * 0x1p-50)},
                          {{-1, -1, 18, 18, 0, 0, 0, 1}, -2e10, -2e10f}};
    for (const Case& c : cases) {
        Decoder d;
        EphRaw r = sampleEph();
        d.feed(inavFrameAt(kSat, kE5b, (kT0 + 6) * 1000, inavWord5(r, sampleIono())));  // data source
        const auto utc = d.feedFor(inavFrameAt(kSat, kE5b, (kT0 + 26) * 1000, inavWord6(c.raw)), Id::kGalUtc);
        ASSERT_EQ(utc.size(), 1u);
        EXPECT_EQ(utc[0].length, 36);
        const auto u = utc[0].record<SatNavGALUtc>();
        EXPECT_EQ(u.TOW, (kT0 + 26) * 1000);
        EXPECT_EQ(u.SVID, kSat);
        EXPECT_EQ(u.Source, 2);
        EXPECT_EQ(+u.A_0, c.a0);
        EXPECT_EQ(u.A_1, c.a1);
        EXPECT_EQ(u.DEL_t_LS, c.raw.dtLs);
        EXPECT_EQ(u.t_ot, c.raw.tot * 3600);
        EXPECT_EQ(u.WN_t, c.raw.wnot);
        EXPECT_EQ(u.WN_LSF, c.raw.wnlsf);
        EXPECT_EQ(u.DN, c.raw.dn);
        EXPECT_EQ(u.DEL_t_LSF, c.raw.dtLsf);
    }
}

TEST(GalileoInav, RecordAgesOutAfterSixHoursWithoutAPage) {
    struct Case {
        std::uint32_t secondsLater;
        bool reset;
    };
    // The limit is inclusive: 21,600 s is exactly six hours and resets the record, one second less
    // keeps it.
    for (const Case c : {Case{21599, false}, Case{21600, true}}) {
        Decoder d;
        EphRaw r = sampleEph();
        d.feed(inavFrameAt(kSat, kE5b, 0, inavWord1(r)));  // week 2100, second 0
        EXPECT_EQ(d.inav(kSat).IODnav, 17);
        // The issue of data has to equal that of word 1. With another value, word 3 would clear
        // the record for that reason and the age would no longer be what is tested.
        r.iodnav = 17;
        d.feed(inavFrameAt(kSat, kE5b, c.secondsLater * 1000, inavWord3(r)));
        // A reset record forgot word 1: the part bit is gone, the IODnav came back with word 3.
        EXPECT_EQ((d.state->partMasks[0] >> 4) & 1u, c.reset ? 0u : 1u) << c.secondsLater;
        EXPECT_EQ(d.inav(kSat).IODnav, 17);
    }
}

// --- almanacs ---------------------------------------------------------------

constexpr std::uint32_t kMinute = 346080;  // second 0 of a minute, 480 s into the 720-s cycle

// Makes kSat the data source of a signal with a healthy word 5, sent at its
// broadcast second (27 on E1-B, 6 on E5b, modulo 30) at or before `second`.
void takeDataSource(Decoder& d, std::uint8_t signal, std::uint32_t second) {
    // Example for E5b: second 346,086 is already at phase 6, the remainder is 0 and word 5 goes
    // out at that second. For E1-B, 345,967 has remainder 10 and gives 345,957, which is 27 modulo
    // 30. `second` must not be smaller than the phase, or the unsigned subtraction wraps.
    const std::uint32_t phase = signal == kE1B ? 27 : 6;
    const std::uint32_t at = second - (second + 30 - phase) % 30;
    d.feed(inavFrameAt(kSat, signal, at * 1000, inavWord5(sampleEph(), sampleIono())));
}

// Three almanacs are spread over four words: the first in words 7 and 8, the second in 8 and 9,
// the third in 9 and 10. Each completes with its second half, so words 8, 9 and 10 yield one
// almanac apiece and word 7 none.
TEST(GalileoInav, AlmanacSubframeOnE5bGivesThreeAlmanacsAndGstGps) {
    Decoder d;
    takeDataSource(d, kE5b, kMinute + 6);
    // h = (346,088 mod 720) / 60 = 8: SVIDs 25, 26, 27 expected on E5b.
    const AlmanacCase a = almanacCase(25, 1), b = almanacCase(26, 2), c = almanacCase(27, 3);
    const GstGpsRaw g{78, -29, 120, 57};
    auto at = [&](std::uint32_t second, const Fields& w) {
        return d.feed(inavFrameAt(kSat, kE5b, (kMinute + second) * 1000, w));
    };
    EXPECT_TRUE(almanacsOf(at(8, inavWord7(5, 2, 100, a.raw))).empty());
    const auto first = almanacsOf(at(10, inavWord8(5, a.raw, b.raw)));
    const auto second = almanacsOf(at(38, inavWord9(5, 2, 100, b.raw, c.raw)));
    // The whole output is kept because this page yields two things, the third almanac and the
    // GST-GPS record looked up further down.
    const auto lastPage = at(40, inavWord10(5, c.raw, g));
    const auto third = almanacsOf(lastPage);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    // almHealth: E5b HS x 16 + 8 + E1-B HS x 2 + 1.
    expectAlmanac(first[0], a, static_cast<std::uint16_t>(1 * 16 + 8 + 2 * 2 + 1));
    expectAlmanac(second[0], b, static_cast<std::uint16_t>(2 * 16 + 8 + 3 * 2 + 1));
    expectAlmanac(third[0], c, static_cast<std::uint16_t>(3 * 16 + 8 + 0 * 2 + 1));
    for (const SatNavGALAlm& alm : {first[0], second[0], third[0]}) {
        EXPECT_EQ(alm.IODa, 5);
        EXPECT_EQ(alm.WNa, 2);
        // t_oa counts in steps of 600 s: raw 100 gives 60,000 s.
        EXPECT_EQ(alm.t_oa, 60000);
        EXPECT_EQ(alm.SVID, kSat);
        EXPECT_EQ(alm.Source, 2);
    }
    EXPECT_EQ(first[0].TOW, (kMinute + 8) * 1000);  // the word that started it
    EXPECT_EQ(third[0].TOW, (kMinute + 38) * 1000);
    EXPECT_TRUE(lines(8).empty());
    // GST-GPS of word 10: A_0G 2^-35 s, A_1G 2^-51 s/s, t_0G 3,600 s.
    const Produced* gst = nullptr;
    // The loop variable has to be a reference: gst then points into lastPage and stays valid after
    // the loop, where a copy would be gone.
    for (const Produced& p : lastPage)
        if (p.id == Id::kGalGstGps) gst = &p;
    ASSERT_NE(gst, nullptr);
    EXPECT_EQ(gst->length, 28);
    const auto gg = gst->record<SatNavGALGstGps>();
    EXPECT_EQ(gg.A_0G, static_cast<float>(78 * 0x1p-35));
    EXPECT_EQ(gg.A_1G, static_cast<float>(-29 * 0x1p-51));
    EXPECT_EQ(gg.t_0G, 432000u);
    EXPECT_EQ(gg.WN_0G, 57);
    EXPECT_EQ(gg.SVID, kSat);
}

TEST(GalileoInav, AlmanacWordsNeedTheirExactGaps) {
    struct Case {
        const char* what;
        std::uint32_t word8, word9, word10;
        unsigned wna9;
        std::size_t almanacs;  // complete almanacs produced
    };
    // Seconds count from kMinute, with word 7 at 8. A wrong gap costs just the almanac split
    // across it: word 8 at 12 loses the first, but word 9 at 40 is again 28 s later and word 10 at
    // 42 is 2 s after that, so two still complete. A word 9 with another WNa loses the second
    // almanac in the same way.
    const Case cases[] = {
        {"2 s, 28 s, 2 s", 10, 38, 40, 2, 3},        {"word 8 after 4 s", 12, 40, 42, 2, 2},
        {"word 9 after 27 s", 10, 37, 39, 2, 2},     {"word 10 after 3 s", 10, 38, 41, 2, 2},
        {"word 9 of another WNa", 10, 38, 40, 3, 2},
    };
    for (const Case& c : cases) {
        Decoder d;
        takeDataSource(d, kE5b, kMinute + 6);
        const AlmanacCase a = almanacCase(25, 1), b = almanacCase(26, 2), t = almanacCase(27, 3);
        auto at = [&](std::uint32_t second, const Fields& w) {
            return almanacsOf(d.feed(inavFrameAt(kSat, kE5b, (kMinute + second) * 1000, w)));
        };
        std::vector<SatNavGALAlm> all;
        // The pages must reach the decoder in the order 7, 8, 9, 10. A braced list is evaluated
        // left to right, which guarantees this; the arguments of a function call would not.
        for (const auto& batch : {at(8, inavWord7(5, 2, 100, a.raw)), at(c.word8, inavWord8(5, a.raw, b.raw)),
                                  at(c.word9, inavWord9(5, c.wna9, 100, b.raw, t.raw)),
                                  at(c.word10, inavWord10(5, t.raw, GstGpsRaw{}))})
            all.insert(all.end(), batch.begin(), batch.end());
        EXPECT_EQ(all.size(), c.almanacs) << c.what;
        if (c.wna9 == 3) {
            // The third satellite's record was started with the word's own WNa.
            EXPECT_EQ(d.state->inavAlm[26].WNa, 3) << c.what;
            // E26 was begun by word 8, and this word 9 must not finish it. Had its second half
            // been taken, the health would be 47 as in the test above.
            EXPECT_EQ(d.state->inavAlm[25].almHealth, 0) << c.what;
        }
    }
}

TEST(GalileoInav, ExpectedAlmanacSatellitesAreOnlyChecked) {
    struct Case {
        std::uint8_t signal;
        std::uint32_t secondOfCycle;  // word 7
        unsigned svid1;
        const char* line;
    };
    // E1-B at second 369 of the cycle: h = 6, 3 x 6 + 1 + 18 = 37, minus 36 = 1; E5b at 368: 19.
    const Case cases[] = {
        {kE1B, 369, 1, nullptr},
        {kE1B, 369, 2, "TOW 345969 WNc 2100 E05 INAV Word7 unexpected SVID1 2"},
        {kE5b, 368, 19, nullptr},
        {kE5b, 368, 0, nullptr},
        {kE5b, 368, 20, "TOW 345968 WNc 2100 E05 INAV Word7 unexpected SVID1 20"},
    };
    constexpr std::uint32_t kCycleStart = 345600;  // 345,600 mod 720 = 0
    for (const Case& c : cases) {
        Decoder d;
        // Word 5 goes out before word 7, since an almanac word is used just from the satellite
        // that is the data source of its signal.
        takeDataSource(d, c.signal, kCycleStart + c.secondOfCycle - 2);
        AlmanacCase a = almanacCase(c.svid1, 1);
        d.feed(
            inavFrameAt(kSat, c.signal, (kCycleStart + c.secondOfCycle) * 1000, inavWord7(1, 0, 0, a.raw)));
        std::vector<std::string> expected;
        if (c.line != nullptr) expected.push_back(c.line);
        EXPECT_EQ(lines(8), expected) << int(c.signal) << " " << c.svid1;
        // The word is used all the same.
        if (c.svid1 != 0) {
            EXPECT_EQ(d.state->inavAlm[c.svid1 - 1].almSVID, 70 + c.svid1);
        }
    }
}

TEST(GalileoInav, AlmanacWordsNeedTheDataSource) {
    Decoder d;
    // No usable word 5 yet: the signal's slot stays empty and the word is not used.
    const AlmanacCase a = almanacCase(25, 1);
    d.feed(inavFrameAt(kSat, kE5b, (kMinute + 8) * 1000, inavWord7(5, 2, 100, a.raw)));
    // 255 marks an empty entry, both in the almanac of E25 (index 24) and in the source slot of
    // E5b (index 2).
    EXPECT_EQ(d.state->inavAlm[24].almSVID, 255);
    EXPECT_EQ(d.state->sources[2].svid, 255);
}

TEST(GalileoInav, GstGpsOfAllOnesIsNotTaken) {
    Decoder d;
    takeDataSource(d, kE5b, kMinute + 6);
    const auto out = d.feed(
        inavFrameAt(kSat, kE5b, (kMinute + 40) * 1000, inavWord10(0, AlmRaw{}, GstGpsRaw{-1, -1, 255, 63})));
    for (const Produced& p : out) EXPECT_NE(p.id, Id::kGalGstGps);
}

// --- search and rescue --------------------------------------------------------

// One 22-bit field: start bit, long flag, 20 data bits.
unsigned sarPart(bool start, bool longMessage, unsigned data) {
    return (start ? 1u << 21 : 0) | (longMessage ? 1u << 20 : 0) | (data & 0xFFFFF);
}

// Sends one part in an E1-B page whose word is type 0, so nothing but the return link field
// matters, and returns the return link messages the page produced.
std::vector<Produced> sendSar(Decoder& d, std::uint8_t svid, std::uint32_t towMs, unsigned part) {
    InavFrameOptions o;
    o.sar = part;
    return d.feedFor(inavFrameAt(svid, kE1B, towMs, inavTypeOnly(0), o), Id::kGalSarReturnLink);
}

TEST(GalileoInav, ShortAndLongReturnLinkMessages) {
    struct Case {
        bool longMessage;
        unsigned parts;
    };
    // A short message has 4 parts of 20 bits, 80 in all; a long one has 8 parts, 160 bits.
    for (const Case c : {Case{false, 4}, Case{true, 8}}) {
        Decoder d;
        std::vector<unsigned> data;
        for (unsigned k = 0; k < c.parts; ++k) data.push_back(0xA5A50u + k * 0x1111u);
        std::uint32_t t = 1000000;
        // E05 and E09 broadcast the same message, E09 one second later.
        for (unsigned k = 0; k < c.parts; ++k, t += 2000) {
            EXPECT_TRUE(sendSar(d, 79, t + 1000, sarPart(k == 0, c.longMessage, data[k])).empty());
            EXPECT_TRUE(sendSar(d, kSat, t, sarPart(k == 0, c.longMessage, data[k])).empty());
        }
        // The message is complete but held. It goes out when the next start part arrives, which
        // leaves time for other satellites with the same content to be merged into one record.
        EXPECT_EQ(d.state->sar[kSat - 71].partCount, c.parts);
        const auto rlm = sendSar(d, kSat, t, sarPart(true, false, 0x12345));
        ASSERT_EQ(rlm.size(), 1u) << c.parts;
        EXPECT_EQ(rlm[0].length, 44);
        const auto m = rlm[0].record<SatNavGALSarRlm>();
        // The record carries the time of the start part that released it, not that of the last
        // data part: 1008000 ms for the short message.
        EXPECT_EQ(m.TOW, t);
        EXPECT_EQ(m.SVID, kSat);
        EXPECT_EQ(m.Source, 2);
        EXPECT_EQ(m.lengthBits, c.parts * 20);
        // 20 data bits of each part, most significant first.
        std::uint8_t expected[20] = {};
        for (unsigned k = 0; k < c.parts; ++k)
            for (unsigned b = 0; b < 20; ++b)
                if ((data[k] >> (19 - b)) & 1u) expected[(k * 20 + b) / 8] |= 0x80u >> ((k * 20 + b) % 8);
        EXPECT_EQ(std::memcmp(m.bits, expected, 20), 0);
        // Bits 4 and 8 are E05 and E09: one message names both satellites that sent the same data,
        // although E05 alone triggered it.
        EXPECT_EQ(m.satMask[0], (1u << 4) | (1u << 8));
        EXPECT_EQ(m.satMask[1], 0u);
        // Both entries released: the emitter keeps the new start part, E09 starts over.
        EXPECT_EQ(d.state->sar[kSat - 71].partCount, 1);
        EXPECT_EQ(d.state->sar[kSat - 71].parts[0], sarPart(true, false, 0x12345));
        EXPECT_EQ(d.state->sar[79 - 71].partCount, 0);
    }
}

TEST(GalileoInav, ReturnLinkPartsOutOfTurnRestartOrDropTheEntry) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, unsigned>> parts;  // ms after the start, field
        int count;
    };
    // The count is what the entry holds after the last part. A part that cannot continue the
    // message empties it, while a start part begins a new one and leaves 1. The deadline is 2,500
    // ms after the previous part and inclusive: a part at 2500 is taken, one at 2501 is not.
    const Case cases[] = {
        {"short part after four held",
         {{0, sarPart(true, false, 1)},
          {2000, sarPart(false, false, 2)},
          {4000, sarPart(false, false, 3)},
          {6000, sarPart(false, false, 4)},
          {8000, sarPart(false, false, 5)}},
         0},
        {"long flag changes", {{0, sarPart(true, false, 1)}, {2000, sarPart(false, true, 2)}}, 0},
        {"part after the deadline", {{0, sarPart(true, false, 1)}, {2501, sarPart(false, false, 2)}}, 0},
        {"part at the deadline", {{0, sarPart(true, false, 1)}, {2500, sarPart(false, false, 2)}}, 2},
        {"new start part early", {{0, sarPart(true, false, 1)}, {2000, sarPart(true, false, 7)}}, 1},
        {"part without start", {{0, sarPart(false, false, 1)}}, 0},
    };
    for (const Case& c : cases) {
        Decoder d;
        for (const auto& [ms, part] : c.parts) sendSar(d, kSat, 2000000 + ms, part);
        EXPECT_EQ(d.state->sar[kSat - 71].partCount, c.count) << c.what;
    }
}

TEST(GalileoInav, ReturnLinkPartsAcrossTheWeekChange) {
    Decoder d;
    sendSar(d, kSat, 604799000, sarPart(true, false, 1));
    // A week has 604,800,000 ms, so from 604799000 to 1000 of the next week is 2,000 ms, inside
    // the deadline. Comparing the times of week alone would not show this, so the week number has
    // to enter the calculation.
    SatNavRawFrame f = inavFrameAt(kSat, kE1B, 1000, inavTypeOnly(0), {sarPart(false, false, 2)}, kWeek + 1);
    d.feed(f);
    EXPECT_EQ(d.state->sar[kSat - 71].partCount, 2);
}

}  // namespace
