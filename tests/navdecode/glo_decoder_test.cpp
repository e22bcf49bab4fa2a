// GLONASS string decoder: the second offset from a string's place in the
// frame, strings 1-4 into the ephemeris (sign-magnitude fields and scales of
// the GLONASS ICD 5.1 written here), the checks of t_k and t_b, the
// confirmation of an unchanged ephemeris, the time record of strings 5 and 14,
// the almanac strings with their slot numbers and frequency numbers, the
// data-source satellite and the frequency-number query. Strings are laid out
// by the test-side writer from the ICD's tables, with their check bits.
#include "engine/navdecode/glo_decoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/navdecode/glo_string_writer.h"
#include "tests/navdecode/nav_test_support.h"

namespace {

namespace Id = Kel::Nav::MessageId;
using glotest::String;
using navtest::readAt;

constexpr std::uint16_t kWeek = 2012;
constexpr std::uint8_t kSvid = 42;   // R05
constexpr std::uint8_t kFreqNr = 9;  // frequency number +1
constexpr std::uint8_t kL1CA = 8;    // signal type GLONASS L1 C/A
// GPS time = Moscow time - 3 h + 18 s (GPS - UTC in 2018): a Moscow second g
// of the week (from Sunday 00:00 Moscow time) is GPS second g - 10,782.
constexpr std::uint32_t kMoscowToGps = 10782;
// Tuesday 10:00:00 Moscow time, the start of frame 1 of a superframe.
constexpr std::uint32_t kG0 = 2 * 86400 + 10 * 3600;

struct Produced {
    std::uint32_t id;
    std::int32_t length;
    std::vector<std::uint8_t> payload;
};

struct Decoder {
    std::unique_ptr<SatNavGLODecoderState> state{new SatNavGLODecoderState};
    SatNavDecoderStates states{};

    Decoder() {
        SatNav_InitDecoderStates(nullptr, nullptr, state.get(), nullptr, nullptr, &states);
        ExtError_init();
    }

    std::vector<Produced> feed(const SatNavRawFrame& f) {
        std::vector<Produced> out;
        std::uint32_t pending = 0;
        auto m = navtest::freshMessage();
        for (int round = 0; round < 32; ++round) {
            std::memset(m.get(), 0, sizeof *m);
            std::int32_t length = -1;
            if (SatNav_GLODecode(state.get(), &f, m.get(), &length, &pending))
                out.push_back(
                    {m->id, length, std::vector<std::uint8_t>(m->payload, m->payload + length - 4)});
            if (pending == 0) break;
        }
        return out;
    }

    // String m of the frame starting at Moscow second g0, tagged at its end.
    std::vector<Produced> send(std::uint32_t g0, unsigned m, const String& s, std::uint8_t svid = kSvid,
                               std::uint8_t freqNr = kFreqNr, std::uint16_t week = kWeek) {
        return feed(frameAt((g0 + 2 * m - kMoscowToGps) * 1000, s, svid, freqNr, week));
    }

    static SatNavRawFrame frameAt(std::uint32_t towMs, const String& s, std::uint8_t svid = kSvid,
                                  std::uint8_t freqNr = kFreqNr, std::uint16_t week = kWeek) {
        EXPECT_TRUE(s.complete());
        SatNavRawFrame f{};
        f.TOW = towMs;
        f.WNc = week;
        f.SVID = svid;
        f.frameKind = 11;
        f.crcPassed = 1;
        f.bitCount = 85;
        f.signalType = kL1CA;
        f.freqNr = freqNr;
        const auto words = s.frame();
        std::memcpy(f.navBits, words.data(), sizeof words);
        return f;
    }

    SatNavGLOEphWork& work(std::uint8_t svid = kSvid) { return state->work[svid - 38]; }
};

std::vector<Produced> only(const std::vector<Produced>& all, std::uint32_t id) {
    std::vector<Produced> out;
    for (const Produced& p : all)
        if (p.id == id) out.push_back(p);
    return out;
}

std::vector<std::string> lines(int code) {
    std::vector<std::string> out;
    for (const ExtErrorEntry& e : navtest::extErrors(0))
        if (e.code == code) out.insert(out.begin(), e.text);
    return out;
}

// Raw fields of an ephemeris; t_k is set from the frame start.
glotest::EphRaw sampleEph(std::uint32_t g0) {
    glotest::EphRaw r;
    r.p1 = 1;  // 30 min
    r.tkHours = (g0 % 86400) / 3600;
    r.tkMinutes = (g0 % 3600) / 60;
    r.tkHalf = g0 % 60 == 30 ? 1 : 0;
    r.dx = -1234567;
    r.ddx = -15;
    r.x = 50000000;
    r.p2 = 1;
    r.tb = 40;  // 10:00 Moscow time
    r.dy = 2345678;
    r.ddy = 7;
    r.y = -30000000;
    r.p3 = 1;
    r.gamma = -1023;
    r.p = 3;
    r.dz = -333333;
    r.ddz = -1;
    r.z = 12345678;
    r.tau = -2097151;
    r.dtau = 13;
    r.e = 3;
    r.p4 = 1;
    r.ft = 7;
    r.nt = 1234;
    r.n = 5;
    r.m = 1;  // GLONASS-M
    return r;
}

// Strings 1-4 of one frame; the messages they produce.
std::vector<Produced> sendEphemeris(Decoder& d, std::uint32_t g0, const glotest::EphRaw& r,
                                    std::uint16_t week = kWeek) {
    std::vector<Produced> out;
    const String strings[] = {glotest::string1(r), glotest::string2(r), glotest::string3(r),
                              glotest::string4(r)};
    for (unsigned m = 1; m <= 4; ++m)
        for (Produced& p : d.send(g0, m, strings[m - 1], kSvid, kFreqNr, week)) out.push_back(std::move(p));
    return out;
}

TEST(GlonassDecoder, SecondOffsetFromTheStringsPlaceInTheFrame) {
    Decoder d;
    String s(3);
    s.add(36, 0).add(36, 0);
    // m = 3 at TOW 100,000 ms: r = (100 + 10,800 - 6) mod 30 = 4, L = 34.
    d.feed(Decoder::frameAt(100000, s));
    EXPECT_EQ(d.state->secondOffset, 34);
    EXPECT_EQ(d.state->secondOffsetCount, 0);
}

TEST(GlonassDecoder, SecondOffsetIsAnnouncedOnTheSixthAgreeingString) {
    Decoder d;
    const glotest::EphRaw r = sampleEph(kG0);
    std::vector<std::int32_t> announced;
    unsigned strings = 0;
    for (std::uint32_t g = kG0; g < kG0 + 90; g += 30) {
        for (unsigned m : {1u, 2u, 3u, 4u}) {
            const String s = m == 1   ? glotest::string1(sampleEph(g))
                             : m == 2 ? glotest::string2(r)
                             : m == 3 ? glotest::string3(r)
                                      : glotest::string4(r);
            ++strings;
            for (const Produced& p : only(d.send(g, m, s), Id::kGloIntegerSecondOffset)) {
                EXPECT_EQ(p.length, 8);
                announced.push_back(readAt<std::int32_t>(p.payload.data()));
                EXPECT_EQ(strings, 6u);
            }
        }
        d.send(g, 0, String(0).add(36, 0).add(36, 0));  // m = 0 does not count
    }
    EXPECT_EQ(announced, std::vector<std::int32_t>{18});
}

TEST(GlonassDecoder, StringsOneToFourGiveTheEphemerisWithIcdScales) {
    Decoder d;
    const auto out = only(sendEphemeris(d, kG0, sampleEph(kG0)), Id::kGloEphemeris);
    ASSERT_EQ(out.size(), 1u);
    const Produced& p = out[0];
    EXPECT_EQ(p.length, 156);
    EXPECT_EQ(p.payload[0], 1);
    EXPECT_EQ(readAt<std::uint16_t>(&p.payload[2]), (10u << 7) | (0u << 1));  // t_k 10:00:00
    SatNavGLOEph e;
    std::memcpy(&e, &p.payload[64], sizeof e);
    const std::uint32_t string4Tow = (kG0 + 8 - kMoscowToGps) * 1000;
    EXPECT_EQ(e.TOW, string4Tow);
    EXPECT_EQ(e.WNc, kWeek);
    EXPECT_EQ(e.SVID, kSvid);
    EXPECT_EQ(e.freqNr, kFreqNr);
    // x, y, z 2^-11 km; velocities 2^-20 km/s; accelerations 2^-30 km/s^2.
    EXPECT_EQ(e.x, 50000000 * 0x1p-11);
    EXPECT_EQ(e.y, -30000000 * 0x1p-11);
    EXPECT_EQ(e.z, 12345678 * 0x1p-11);
    EXPECT_EQ(e.dx, static_cast<float>(-1234567 * 0x1p-20));
    EXPECT_EQ(e.dy, static_cast<float>(2345678 * 0x1p-20));
    EXPECT_EQ(e.dz, static_cast<float>(-333333 * 0x1p-20));
    EXPECT_EQ(e.ddx, static_cast<float>(-15 * 0x1p-30));
    EXPECT_EQ(e.ddy, static_cast<float>(7 * 0x1p-30));
    EXPECT_EQ(e.ddz, static_cast<float>(-1 * 0x1p-30));
    EXPECT_EQ(e.gamma, static_cast<float>(-1023 * 0x1p-40));
    EXPECT_EQ(e.tau, static_cast<float>(-2097151 * 0x1p-30));
    EXPECT_EQ(e.dtau, static_cast<float>(13 * 0x1p-30));
    // t_b 10:00 Moscow time of Tuesday = 07:00:18 GPS time.
    EXPECT_EQ(e.tb, 600);
    EXPECT_EQ(e.t_oe, 2u * 86400 + 7 * 3600 + 18);
    EXPECT_EQ(e.WNt_oe, kWeek);
    EXPECT_EQ(e.P1, 30);
    EXPECT_EQ(e.P2, 1);
    EXPECT_EQ(e.E, 3);
    EXPECT_EQ(e.B, 0);
    EXPECT_EQ(e.M, 1);
    EXPECT_EQ(e.P, 3);
    EXPECT_EQ(e.l, 0);
    EXPECT_EQ(e.P4, 1);
    EXPECT_EQ(e.N_T, 1234);
    EXPECT_EQ(e.F_T, 1200);
    EXPECT_TRUE(lines(3).empty());
    EXPECT_TRUE(lines(4).empty());
}

TEST(GlonassDecoder, SameEphemerisAFrameLaterIsConfirmed) {
    Decoder d;
    ASSERT_EQ(only(sendEphemeris(d, kG0, sampleEph(kG0)), Id::kGloEphemeris).size(), 1u);
    glotest::EphRaw again = sampleEph(kG0 + 30);
    again.p1 = 0;
    again.x = 1;  // not taken: the record is complete and P1 code 0
    const auto out = sendEphemeris(d, kG0 + 30, again);
    EXPECT_TRUE(only(out, Id::kGloEphemeris).empty());
    const auto confirmations = only(out, Id::kGloTkReport);
    ASSERT_EQ(confirmations.size(), 1u);
    const Produced& c = confirmations[0];
    EXPECT_EQ(c.length, 16);
    EXPECT_EQ(c.payload[0], kSvid);
    EXPECT_EQ(readAt<std::uint16_t>(&c.payload[2]), (10u << 7) | 1u);  // t_k 10:00:30
    EXPECT_EQ(readAt<std::uint16_t>(&c.payload[4]), 600);
    EXPECT_EQ(readAt<std::uint16_t>(&c.payload[6]), kWeek);
    EXPECT_EQ(readAt<std::uint32_t>(&c.payload[8]), 2u * 86400 + 7 * 3600 + 18);
    EXPECT_EQ(d.work().eph.x, 50000000 * 0x1p-11);
    // A non-zero P1 code a frame later renews the whole ephemeris.
    const auto renewed = sendEphemeris(d, kG0 + 60, sampleEph(kG0 + 60));
    EXPECT_EQ(only(renewed, Id::kGloEphemeris).size(), 1u);
}

TEST(GlonassDecoder, StringTwoFourSecondsAfterStringOneKeepsItsOrbitTerms) {
    Decoder d;
    const glotest::EphRaw r = sampleEph(kG0);
    d.send(kG0, 1, glotest::string1(r));
    d.feed(Decoder::frameAt((kG0 + 6 - kMoscowToGps) * 1000, glotest::string2(r)));
    EXPECT_EQ(d.work().eph.tb, 600);
    EXPECT_NE(d.work().eph.t_oe, 0u);
    EXPECT_EQ(d.work().eph.y, 0.0);
    EXPECT_EQ(d.work().eph.P2, 0);
}

TEST(GlonassDecoder, TbOutsideItsRangeOrFarFromTheReceptionTime) {
    struct Case {
        unsigned tb;
        unsigned bn;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, "GLONASS t_b out of bounds for R05 Fn 9 Sig 8: 0"},
        {0, 4, nullptr},
        {96, 0, "GLONASS t_b out of bounds for R05 Fn 9 Sig 8: 1440"},
        {95, 4, nullptr},
        {44, 0, "GLONASS invalid t_b for R05 Fn 9 Sig 8: 660 (P1 30 t_oe 201618 TOW 198022)"},
        {44, 4, nullptr},
        {41, 0, nullptr},  // 10:15, 896 s after the reception
    };
    for (const Case& c : cases) {
        Decoder d;
        glotest::EphRaw r = sampleEph(kG0);
        r.tb = c.tb;
        r.bn = c.bn;
        d.send(kG0, 1, glotest::string1(r));
        d.send(kG0, 2, glotest::string2(r));
        std::vector<std::string> expected;
        if (c.line != nullptr) expected.push_back(c.line);
        EXPECT_EQ(lines(3), expected) << c.tb << " " << c.bn;
        EXPECT_EQ(d.work().eph.tb, c.line == nullptr && c.bn == 0 ? c.tb * 15 : 0xFFFF) << c.tb;
    }
}

TEST(GlonassDecoder, TkMustBeTheStartOfTheStringsFrame) {
    struct Case {
        unsigned hours, minutes, half;
        bool valid;
    };
    const Case cases[] = {{10, 0, 0, true}, {10, 0, 1, false}, {10, 1, 0, false}, {11, 0, 0, false}};
    for (const Case& c : cases) {
        Decoder d;
        glotest::EphRaw r = sampleEph(kG0);
        r.tkHours = c.hours;
        r.tkMinutes = c.minutes;
        r.tkHalf = c.half;
        d.send(kG0, 1, glotest::string1(r));
        const unsigned tk = c.hours << 7 | c.minutes << 1 | c.half;
        std::vector<std::string> expected;
        if (!c.valid) expected.push_back("GLONASS invalid t_k for R05 Fn 9 Sig 8: " + std::to_string(tk));
        EXPECT_EQ(lines(4), expected);
        EXPECT_EQ(d.work().tk, c.valid ? tk : 0xFFFF);
        EXPECT_EQ(d.work().eph.x, c.valid ? 50000000 * 0x1p-11 : 0.0);
    }
}

TEST(GlonassDecoder, StringNumberZeroIsReported) {
    Decoder d;
    d.send(kG0, 0, String(0).add(36, 0).add(36, 0));
    EXPECT_EQ(lines(2), std::vector<std::string>{"unexpected GLONASS StrID from R05 Fn 9 Sig 8: 0"});
}

TEST(GlonassDecoder, StringThreeAcrossTheWeekChange) {
    Decoder d;
    d.work().eph.TOW = 604799000;
    String s = glotest::string3(sampleEph(kG0));
    d.feed(Decoder::frameAt(1000, s, kSvid, kFreqNr, kWeek + 1));
    EXPECT_EQ(d.work().eph.TOW, 1000u);
    EXPECT_EQ(d.work().eph.z, 12345678 * 0x1p-11);
}

TEST(GlonassDecoder, EphemerisWhoseTbLiesInTheNextGpsWeek) {
    // P1 45 min; t_b 03:00 Moscow time on Sunday is 00:00:18 GPS time of the
    // next week; the strings come at 02:45 Moscow time, 882 s before the week
    // change.
    Decoder d;
    constexpr std::uint32_t g0 = 7 * 86400 + 2 * 3600 + 45 * 60;
    glotest::EphRaw r = sampleEph(g0);
    r.p1 = 2;
    r.tb = 12;
    const auto out = only(sendEphemeris(d, g0, r, kWeek), Id::kGloEphemeris);
    EXPECT_TRUE(lines(3).empty());
    ASSERT_EQ(out.size(), 1u);
    SatNavGLOEph e;
    std::memcpy(&e, &out[0].payload[64], sizeof e);
    EXPECT_EQ(e.TOW, (g0 + 8 - kMoscowToGps) * 1000);
    EXPECT_EQ(e.WNc, kWeek);
    EXPECT_EQ(e.P1, 45);
    EXPECT_EQ(e.tb, 180);
    EXPECT_EQ(e.t_oe, 18u);
    EXPECT_EQ(e.WNt_oe, kWeek + 1);
}

TEST(GlonassDecoder, StringFourAccuracyCodes) {
    // GLONASS ICD 5.1 table of FT: 1, 2, 2.5, 4, 5, 7, 10, 12, 14, 16, 32, 64,
    // 128, 256, 512 m; 15 not used.
    const std::uint16_t expectedCm[16] = {100,  200,  250,  400,  500,   700,   1000,  1200,
                                          1400, 1600, 3200, 6400, 12800, 25600, 51200, 0};
    for (unsigned ft = 0; ft < 16; ++ft) {
        Decoder d;
        glotest::EphRaw r = sampleEph(kG0);
        r.ft = ft;
        const auto out = only(sendEphemeris(d, kG0, r), Id::kGloEphemeris);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(readAt<std::uint16_t>(&out[0].payload[64 + 86]), expectedCm[ft]) << ft;
    }
}

// --- strings 5-15 -----------------------------------------------------------

// An almanac of slot nA with hand-chosen fields and their ICD-scaled values.
glotest::AlmRaw sampleAlmanac(unsigned nA, unsigned h) {
    glotest::AlmRaw a;
    a.c = 1;
    a.m = 1;
    a.nA = nA;
    a.tau = -511;         // 2^-18 s
    a.lambda = -1048575;  // 2^-20 semicircles
    a.deltaI = 131071;    // 2^-20 semicircles
    a.epsilon = 32767;    // 2^-20
    a.omega = -32767;     // 2^-15 semicircles
    a.tLambda = 1409024;  // 2^-5 s: 44,032 s
    a.deltaT = -1478656;  // 2^-9 s: -2,888 s
    a.deltaTDot = -63;    // 2^-14 s
    a.h = h;
    return a;
}

// Strings 5-15 from R05, which supplies them once its GLONASS-M ephemeris is
// complete and healthy. Each frame sent carries string 5 and ends with string
// 15, so the satellite keeps the data-source slot (30-s window).
struct Superframe {
    Decoder d;
    std::vector<Produced> out;
    unsigned na;

    explicit Superframe(unsigned day = 1000) : na(day) {
        sendEphemeris(d, kG0, sampleEph(kG0));
        add(d.send(kG0, 5, glotest::string5(na, -2147483647, 7, 1234567)));
    }
    void add(std::vector<Produced> more) {
        for (Produced& p : more) out.push_back(std::move(p));
    }
    // Frame F (0-4) of the superframe starting at `start`: string 5, the
    // almanac pairs (even string m, odd string m + 1), string 15.
    void frame(std::uint32_t start, unsigned f,
               std::initializer_list<std::pair<unsigned, glotest::AlmRaw>> pairs) {
        const std::uint32_t g0 = start + 30 * f;
        add(d.send(g0, 5, glotest::string5(na, -2147483647, 7, 1234567)));
        for (const auto& [m, a] : pairs) {
            add(d.send(g0, m, glotest::almanacEven(m, a)));
            add(d.send(g0, m + 1, glotest::almanacOdd(m + 1, a)));
        }
        add(d.send(g0, 15, glotest::almanacOdd(15, glotest::AlmRaw{})));
    }
    std::vector<SatNavGLOAlm> almanacs() const {
        std::vector<SatNavGLOAlm> alms;
        for (const Produced& p : only(out, Id::kGloAlmanac)) {
            EXPECT_EQ(p.length, 60);
            EXPECT_EQ(p.payload[0], 1);
            SatNavGLOAlm a;
            std::memcpy(&a, &p.payload[4], sizeof a);
            alms.push_back(a);
        }
        return alms;
    }
};

TEST(GlonassDecoder, AlmanacStringsGiveTheAlmanacWithIcdScales) {
    Superframe s;
    s.frame(kG0, 0, {{6, sampleAlmanac(1, 25)}});
    const auto alms = s.almanacs();
    ASSERT_EQ(alms.size(), 1u);
    const SatNavGLOAlm& a = alms[0];
    EXPECT_EQ(a.TOW, (kG0 + 14 - kMoscowToGps) * 1000);
    EXPECT_EQ(a.WNc, kWeek);
    EXPECT_EQ(a.SVID, 38);
    EXPECT_EQ(a.freqNr, 1);  // HnA 25 is -7
    EXPECT_EQ(a.C, 1);
    EXPECT_EQ(a.M, 1);
    EXPECT_EQ(a.tau, static_cast<float>(-511 * 0x1p-18));
    EXPECT_EQ(a.lambda, static_cast<float>(-1048575 * 0x1p-20));
    EXPECT_EQ(a.Delta_i, static_cast<float>(131071 * 0x1p-20));
    EXPECT_EQ(a.epsilon, static_cast<float>(32767 * 0x1p-20));
    EXPECT_EQ(a.omega, static_cast<float>(-32767 * 0x1p-15));
    EXPECT_EQ(a.t_ln, 44032.0f);
    EXPECT_EQ(a.Delta_T, -2888.0f);
    EXPECT_EQ(a.dDelta_T, static_cast<float>(-63 * 0x1p-14));
    EXPECT_EQ(a.N, 1000);
    EXPECT_EQ(a.N_4, 7);
    EXPECT_EQ(a.t_oa, 1000u * 86400 % 604800);
    EXPECT_EQ(a.WN_a, kWeek % 256);
}

TEST(GlonassDecoder, AlmanacFrequencyNumbers) {
    // HnA 25-31 mean -7 to -1, 0-6 mean 0 to +6 (carried + 8); 7-24 are refused.
    struct Case {
        unsigned h;
        int freqNr;  // -1: refused
    };
    const Case cases[] = {{25, 1}, {31, 7}, {0, 8}, {6, 14}, {7, -1}, {24, -1}};
    for (const Case& c : cases) {
        Superframe s;
        s.frame(kG0, 0, {{6, sampleAlmanac(1, c.h)}});
        const auto alms = s.almanacs();
        if (c.freqNr < 0) {
            EXPECT_TRUE(alms.empty()) << c.h;
            EXPECT_EQ(lines(5),
                      std::vector<std::string>{"unexpected GLONASS FN in almanac from R05 Fn 9 Sig 8: " +
                                               std::to_string(c.h)});
        } else {
            ASSERT_EQ(alms.size(), 1u) << c.h;
            EXPECT_EQ(alms[0].freqNr, c.freqNr) << c.h;
        }
    }
}

TEST(GlonassDecoder, AlmanacSlotFollowsTheStringsPlaceInTheSuperframe) {
    // Strings 8 and 9 of frame 2 (F = 1) carry slot (8 - 6) / 2 + 5 + 1 = 7.
    Superframe s;
    s.frame(kG0, 1, {{8, sampleAlmanac(7, 1)}});
    ASSERT_EQ(s.almanacs().size(), 1u);
    EXPECT_EQ(s.almanacs()[0].SVID, 44);
    EXPECT_TRUE(lines(1).empty());
    EXPECT_EQ(s.d.state->almanacDoneMask, 1u << 7);
    // Once done for this N_A, the slot is not taken again; a new N_A starts over.
    s.frame(kG0, 2, {});
    s.frame(kG0, 3, {});
    s.frame(kG0, 4, {});
    s.frame(kG0 + 150, 0, {});
    s.frame(kG0 + 150, 1, {{8, sampleAlmanac(7, 1)}});
    EXPECT_EQ(s.almanacs().size(), 1u);
    s.na = 1001;
    s.frame(kG0 + 150, 2, {});
    EXPECT_EQ(s.d.state->almanacDoneMask, 0u);
    s.frame(kG0 + 150, 3, {});
    s.frame(kG0 + 150, 4, {});
    s.frame(kG0 + 300, 0, {});
    s.frame(kG0 + 300, 1, {{8, sampleAlmanac(7, 1)}});
    ASSERT_EQ(s.almanacs().size(), 2u);
    EXPECT_EQ(s.almanacs()[1].N, 1001);
}

TEST(GlonassDecoder, AlmanacSentInAnotherSlotsPlaceMarksItsOwnSlotDone) {
    Superframe s;
    // Slot 10 sent where slot 7 belongs is taken as sent; slot 10's own place
    // (strings 14 and 15 of frame 2) then finds it done.
    s.frame(kG0, 1, {{8, sampleAlmanac(10, 1)}, {14, sampleAlmanac(10, 1)}});
    EXPECT_EQ(lines(1),
              std::vector<std::string>{"unexpected ALMSlotNR: R05 Fn 9 Sig 8 sends 10 instead of  7"});
    ASSERT_EQ(s.almanacs().size(), 1u);
    EXPECT_EQ(s.almanacs()[0].SVID, 47);
    EXPECT_EQ(s.d.state->almanacDoneMask, 1u << 10);
    // Slot 7 in its own place a superframe later is still taken.
    for (unsigned f = 2; f < 5; ++f) s.frame(kG0, f, {});
    s.frame(kG0 + 150, 0, {});
    s.frame(kG0 + 150, 1, {{8, sampleAlmanac(7, 1)}});
    const auto alms = s.almanacs();
    ASSERT_EQ(alms.size(), 2u);
    EXPECT_EQ(alms[1].SVID, 44);
    EXPECT_EQ(s.d.state->almanacDoneMask, (1u << 7) | (1u << 10));
}

TEST(GlonassDecoder, OddAlmanacStringWithoutItsEvenStringChangesNothing) {
    Superframe s;
    // The odd string alone: no slot held, nothing checked (HnA 12 would be refused) or stored.
    s.add(s.d.send(kG0, 7, glotest::almanacOdd(7, sampleAlmanac(1, 12))));
    EXPECT_TRUE(lines(5).empty());
    EXPECT_EQ(s.d.state->almanac.SVID, 255);
    // An even string, then the odd string 4 s later: the pair is broken.
    s.add(s.d.send(kG0 + 30, 6, glotest::almanacEven(6, sampleAlmanac(6, 1))));
    EXPECT_EQ(s.d.state->almanac.SVID, 43);
    s.add(s.d.send(kG0 + 32, 7, glotest::almanacOdd(7, sampleAlmanac(6, 1))));
    EXPECT_EQ(s.d.state->almanac.SVID, 255);
    EXPECT_TRUE(s.almanacs().empty());
    EXPECT_EQ(s.d.state->almanacDoneMask, 0u);
}

TEST(GlonassDecoder, TimeRecordFromStringsFiveAndFourteen) {
    Superframe s;
    for (unsigned f = 1; f < 4; ++f) s.frame(kG0, f, {});
    const std::uint32_t frame5 = kG0 + 120;
    s.add(s.d.send(frame5, 5, glotest::string5(1000, -2147483647, 7, 1234567)));
    EXPECT_TRUE(only(s.out, Id::kGloTime).empty());
    s.add(s.d.send(frame5, 14, glotest::string14Frame5(-1023, 511, 2)));
    const auto times = only(s.out, Id::kGloTime);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].length, 36);
    SatNavGLOTime t;
    std::memcpy(&t, times[0].payload.data(), sizeof t);
    EXPECT_EQ(t.TOW, (frame5 + 10 - kMoscowToGps) * 1000);
    EXPECT_EQ(t.SVID, kSvid);
    EXPECT_EQ(t.freqNr, kFreqNr);
    EXPECT_EQ(t.N_A, 1000);
    EXPECT_EQ(t.N_4, 7);
    EXPECT_EQ(t.tau_c, -2147483647 * 0x1p-31);
    EXPECT_EQ(t.tau_GPS, static_cast<float>(1234567 * 0x1p-30));
    EXPECT_EQ(t.B1, static_cast<float>(-1023 * 0x1p-10));
    EXPECT_EQ(t.B2, static_cast<float>(511 * 0x1p-16));
    EXPECT_EQ(t.KP, 2);
    // String 14 of frame 5 that does not follow string 5 by 18 s: nothing.
    s.add(s.d.feed(Decoder::frameAt(t.TOW + 20000, glotest::string14Frame5(1, 1, 1))));
    EXPECT_EQ(only(s.out, Id::kGloTime).size(), 1u);
}

TEST(GlonassDecoder, DataSourceSatelliteOfStringsFiveToFifteen) {
    struct Step {
        std::uint8_t freqNr;
        std::uint32_t second;
        int health, type;
        bool taken;
        std::uint8_t holder;
    };
    const Step steps[] = {
        {3, 1000, 2, 4, false, 255}, {3, 1000, 0, 4, false, 255}, {3, 1000, 0, 1, true, 3},
        {4, 1030, 0, 1, false, 3},   {3, 1029, 2, 4, true, 3},    {3, 1040, 1, 1, false, 255},
        {4, 1041, 0, 1, true, 4},    {5, 1072, 2, 4, false, 255},
    };
    Decoder d;
    for (const Step& s : steps) {
        const SatNavRawFrame f =
            Decoder::frameAt(s.second * 1000, String(5).add(36, 0).add(36, 0), kSvid, s.freqNr);
        EXPECT_EQ(SatNav_GLOSelectDataSource(d.state.get(), &f, s.health, s.type), s.taken)
            << int(s.freqNr) << " at " << s.second;
        EXPECT_EQ(d.state->sourceFreqNr, s.holder) << int(s.freqNr) << " at " << s.second;
    }
}

TEST(GlonassDecoder, FrequencyNumberFromEphemerisOrAlmanac) {
    navtest::Engine eng;
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, kSvid, -1, nullptr), 255);
    // An almanac counts once its day N is set.
    SatNavGLOAlm& alm = eng.glo->almanacs[kSvid - 38];
    alm.freqNr = 6;
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, kSvid, -1, nullptr), 255);
    alm.N = 12;
    std::uint8_t out = 0;
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, kSvid, -1, &out), 6);
    EXPECT_EQ(out, 6);
    // An ephemeris comes first.
    SatNavGLOEph e{};
    e.TOW = 100000;
    e.WNc = kWeek;
    e.SVID = kSvid;
    e.freqNr = 9;
    e.t_oe = 100800;
    e.WNt_oe = kWeek;
    e.P1 = 30;
    e.tb = 600;
    SatNav_StoreNavRecord(&eng.stores, &e, kSatNavGLO);
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, kSvid, -1, nullptr), 9);
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, kSvid, kWeek * 604800.0 + 100800, nullptr), 9);
    // At a time no ephemeris covers: the almanac.
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, kSvid, kWeek * 604800.0 + 300000, nullptr), 6);
    EXPECT_EQ(SatNav_GLOGetFrequencyNr(&eng.stores, 68, -1, nullptr), 255);
}

TEST(GlonassDecoder, FieldReaders) {
    const std::uint32_t words[3] = {0x80000001u, 0xC0000000u, 0xFFFFFFFFu};
    EXPECT_EQ(SatNav_GLOGetBits(words, 0, 1), 1u);
    EXPECT_EQ(SatNav_GLOGetBits(words, 31, 3), 0b111u);
    EXPECT_EQ(SatNav_GLOGetBits(words, 64, 32), 0xFFFFFFFFu);
    // Sign-magnitude: first bit the sign.
    EXPECT_EQ(SatNav_GLOGetSignMagnitude(words, 31, 3), -3.0);
    EXPECT_EQ(SatNav_GLOGetSignMagnitude(words, 30, 3), 3.0);
    EXPECT_EQ(SatNav_GLOGetSignMagnitude(words, 34, 30), 0.0);
}

TEST(GlonassDecoder, RandomStringsStayInsideTheState) {
    // Any bits, satellite, frequency number and time: slot numbers, string
    // numbers and SVIDs from a frame never index outside the state (the
    // sanitizer build sees any access outside it).
    Decoder d;
    std::uint64_t x = 777;
    auto next = [&x] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(x >> 32);
    };
    for (int i = 0; i < 20000; ++i) {
        SatNavRawFrame f{};
        f.TOW = 1000 * (next() % 604800u);
        f.WNc = kWeek;
        f.SVID = static_cast<std::uint8_t>(30 + next() % 45);
        f.frameKind = 11;
        f.crcPassed = 1;
        f.signalType = kL1CA;
        f.freqNr = static_cast<std::uint8_t>(next() % 16);
        for (std::uint32_t& w : f.navBits) w = next();
        for (const Produced& p : d.feed(f)) {
            EXPECT_GE(p.length, 8);
            EXPECT_LE(p.length, 156);
        }
    }
    // A healthy GLONASS-M satellite as data source, then random almanac strings from it.
    sendEphemeris(d, kG0, sampleEph(kG0));
    d.send(kG0, 5, glotest::string5(1000, 0, 7, 0));
    for (int i = 0; i < 2000; ++i) {
        SatNavRawFrame f =
            Decoder::frameAt((kG0 + 12 + 2 * i - kMoscowToGps) * 1000, String(5).add(36, 0).add(36, 0));
        for (std::uint32_t& w : f.navBits) w = next();
        f.navBits[0] = (f.navBits[0] & 0x87FFFFFFu) | ((6u + next() % 10) << 27);  // bits 1-4: m 6-15
        for (const Produced& p : only(d.feed(f), Id::kGloAlmanac)) {
            SatNavGLOAlm a;
            std::memcpy(&a, &p.payload[4], sizeof a);
            EXPECT_GE(a.SVID, 37);
            EXPECT_LE(a.SVID, 68);
            EXPECT_LE(a.freqNr, 14);
        }
    }
}

}  // namespace
