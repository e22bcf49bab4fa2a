// LNAV decoder of GPS and QZSS L1 C/A: data sets and their issue of data,
// ageing, the times of an emitted ephemeris, almanac and parameter pages, the
// satellite that supplies broadcast parameters; and the tests' own subframe
// encoder, checked apart from the decoder against a python3 reader written
// from the IS-GPS-200 bit tables and against words worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/navdecode/gps_nav_decoder.h"
#include "engine/navdecode/qzs_decoder.h"
#include "engine/qbn/nav_message.h"
#include "tests/navdecode/gps_frame_reader.h"
#include "tests/navdecode/gps_frame_writers.h"
#include "tests/support/test_env.h"

namespace {

using navtest::Emitted;
using navtest::LnavRaw;
using navtest::LnavSubframe;

constexpr std::uint16_t kWeek = 1865;
constexpr std::uint32_t kT0 = 259200;  // s of week of the first frames

const navtest::RinexGpsFile& brdc() {
    static const navtest::RinexGpsFile file =
        navtest::readRinexGpsNav(kel::test::sharedData("rinex/brdc2800.15n"));
    return file;
}

// The first record of the file (G01, IODC 70) with another issue of data.
LnavRaw record(std::int64_t iodc = 70, std::int64_t iode = 70) {
    LnavRaw x = navtest::lnavRawOf(brdc().records.at(0));
    x.iodc = iodc;
    x.iode = iode;
    return x;
}

LnavSubframe subframe(int id, const LnavRaw& x, std::uint32_t towCount = kT0 / 6) {
    if (id == 1) return navtest::lnavSubframe1(x, towCount);
    if (id == 2) return navtest::lnavSubframe2(x, towCount);
    return navtest::lnavSubframe3(x, towCount);
}

std::vector<Emitted> gps(navtest::Engine& eng, std::uint8_t svid, std::uint32_t towMs, const LnavSubframe& s,
                         std::uint16_t week = kWeek, int* calls = nullptr) {
    return navtest::decodeFrame(&SatNav_GPSDecode, eng.gpsState.get(),
                                navtest::lnavRawFrame(svid, towMs, week, s), calls);
}

// Subframes 1-3 of one data set, 6 s apart from `seconds`; messages per frame.
std::vector<std::size_t> sendDataSet(navtest::Engine& eng, std::uint8_t svid, std::uint32_t seconds,
                                     const LnavRaw& x, const int order[3] = nullptr) {
    static const int kInOrder[3] = {1, 2, 3};
    if (order == nullptr) order = kInOrder;
    std::vector<std::size_t> counts;
    for (int k = 0; k < 3; ++k)
        counts.push_back(gps(eng, svid, (seconds + 6 * k) * 1000, subframe(order[k], x)).size());
    return counts;
}

TEST(LnavDecoder, DataSetInAnyOrderIsEmittedOnceOnItsThirdSubframe) {
    const int orders[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& order : orders) {
        navtest::Engine eng;
        EXPECT_EQ(sendDataSet(eng, 1, kT0, record(90, 90), order), (std::vector<std::size_t>{0, 0, 1}))
            << order[0] << order[1] << order[2];
        EXPECT_EQ(sendDataSet(eng, 1, kT0 + 30, record(90, 90), order), (std::vector<std::size_t>{0, 0, 0}));
    }
}

TEST(LnavDecoder, EmittedRecordHoldsTheScaledFields) {
    navtest::Engine eng;
    const LnavRaw x = record();
    gps(eng, 1, kT0 * 1000, subframe(1, x));
    gps(eng, 1, (kT0 + 6) * 1000, subframe(2, x));
    const auto out = gps(eng, 1, (kT0 + 12) * 1000 + 250, subframe(3, x));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 0x01000001u);
    EXPECT_EQ(out[0].length, 140);
    EXPECT_EQ(out[0].payload[0], 1);
    const auto e = out[0].record<SatNavGPSLnavEph>(4);
    EXPECT_EQ(+e.PRN, 1);
    EXPECT_EQ(+e.TOW, (kT0 + 12) * 1000);  // whole seconds
    EXPECT_EQ(+e.WNc, kWeek);
    EXPECT_EQ(+e.WN, kWeek % 1024);
    EXPECT_EQ(+e.IODC, 70);
    EXPECT_EQ(+e.IODE2, 70);
    EXPECT_EQ(+e.IODE3, 70);
    EXPECT_EQ(+e.t_oe, static_cast<std::uint32_t>(x.toe * 16));
    EXPECT_EQ(+e.WNt_oe, kWeek);
    EXPECT_EQ(+e.WNt_oc, kWeek);
    EXPECT_EQ(+e.M_0, x.m0 * navtest::p2(-31));
    EXPECT_EQ(+e.e, x.e * navtest::p2(-33));
    EXPECT_EQ(+e.SQRT_A, x.sqrtA * navtest::p2(-19));
    EXPECT_EQ(+e.OMEGADOT, static_cast<float>(x.omegaDot * navtest::p2(-43)));
    EXPECT_EQ(+e.IDOT, static_cast<float>(x.idot * navtest::p2(-43)));
    EXPECT_EQ(+e.a_f0, static_cast<float>(x.af0 * navtest::p2(-31)));
    EXPECT_EQ(+e.T_gd, static_cast<float>(x.tgd * navtest::p2(-31)));
}

TEST(LnavDecoder, IssueOfDataMustAgree) {
    const struct {
        std::int64_t iodc, iode;
        std::size_t emitted;
    } cases[] = {{346, 90, 1}, {347, 90, 0}, {90, 90, 1}, {90, 91, 0}};
    for (const auto& c : cases) {
        navtest::Engine eng;
        const auto counts = sendDataSet(eng, 1, kT0, record(c.iodc, c.iode));
        EXPECT_EQ(counts[2], c.emitted) << c.iodc << " " << c.iode;
    }
}

TEST(LnavDecoder, NewIssueOfDataNeedsAllThreeSubframes) {
    navtest::Engine eng;
    sendDataSet(eng, 1, kT0, record(90, 90));
    const LnavRaw next = record(91, 91);
    EXPECT_EQ(gps(eng, 1, (kT0 + 30) * 1000, subframe(2, next)).size(), 0u);
    EXPECT_EQ(gps(eng, 1, (kT0 + 36) * 1000, subframe(1, next)).size(), 0u);
    EXPECT_EQ(gps(eng, 1, (kT0 + 42) * 1000, subframe(3, next)).size(), 1u);
}

TEST(LnavDecoder, SixHoursWithoutASubframeRestartTheDataSet) {
    const struct {
        std::uint32_t gapMs;
        std::size_t emittedOnThird;
    } cases[] = {{21600000, 0}, {21599999, 1}};
    for (const auto& c : cases) {
        navtest::Engine eng;
        const LnavRaw x = record();
        gps(eng, 1, kT0 * 1000, subframe(1, x));
        gps(eng, 1, (kT0 + 6) * 1000, subframe(2, x));
        const std::uint32_t late = (kT0 + 6) * 1000 + c.gapMs;
        EXPECT_EQ(gps(eng, 1, late, subframe(3, x)).size(), c.emittedOnThird) << c.gapMs;
        if (c.emittedOnThird == 0) {
            // Subframes 1 and 2 are needed again.
            EXPECT_EQ(gps(eng, 1, late + 6000, subframe(1, x)).size(), 0u);
            EXPECT_EQ(gps(eng, 1, late + 12000, subframe(2, x)).size(), 1u);
        }
    }
}

TEST(LnavDecoder, TimeOfAnEmittedRecordWhenTheFrameTimeIsUnknown) {
    const struct {
        std::uint32_t towMs;
        std::uint16_t week;
        std::int64_t broadcastWeek;
        std::uint32_t towCount;
        std::uint32_t expectedTowMs;
        std::uint16_t expectedWeek;
    } cases[] = {
        {0xFFFFFFFFu, kWeek, kWeek % 1024, 43212, 43212u * 6000u, kWeek},
        {kT0 * 1000, 0xFFFF, 900, kT0 / 6, kT0 * 1000, 1924},
        {kT0 * 1000, 0xFFFF, 800, kT0 / 6, kT0 * 1000, 2848},
        {kT0 * 1000, 0xFFFF, 853, kT0 / 6, kT0 * 1000, 1877},
        {kT0 * 1000, 0xFFFF, 852, kT0 / 6, kT0 * 1000, 2900},
    };
    for (const auto& c : cases) {
        navtest::Engine eng;
        LnavRaw x = record();
        x.wn = c.broadcastWeek;
        std::vector<Emitted> out;
        for (int id = 1; id <= 3; ++id) {
            const auto frame = navtest::lnavRawFrame(1, c.towMs, c.week, subframe(id, x, c.towCount));
            out = navtest::decodeFrame(&SatNav_GPSDecode, eng.gpsState.get(), frame);
        }
        ASSERT_EQ(out.size(), 1u) << c.broadcastWeek;
        const auto e = out[0].record<SatNavGPSLnavEph>(4);
        EXPECT_EQ(+e.TOW, c.expectedTowMs) << c.broadcastWeek;
        EXPECT_EQ(+e.WNc, c.expectedWeek) << c.broadcastWeek;
    }
}

TEST(LnavDecoder, QzssMarksAMissingGroupDelayWithTheSignBitAlone) {
    LnavRaw x = record();
    x.tgd = -128;
    const struct {
        bool qzss;
        float expected;
    } cases[] = {{true, -2e10f}, {false, static_cast<float>(-128 * navtest::p2(-31))}};
    for (const auto& c : cases) {
        navtest::Engine eng;
        std::vector<Emitted> out;
        for (int id = 1; id <= 3; ++id) {
            const auto frame = navtest::lnavRawFrame(c.qzss ? 201 : 1, (kT0 + 6 * id) * 1000, kWeek,
                                                     subframe(id, x), c.qzss);
            out = c.qzss ? navtest::decodeFrame(&SatNav_QZSDecode, eng.qzsState.get(), frame)
                         : navtest::decodeFrame(&SatNav_GPSDecode, eng.gpsState.get(), frame);
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].id, c.qzss ? 0x07000001u : 0x01000001u);
        EXPECT_EQ(+out[0].record<SatNavGPSLnavEph>(4).T_gd, c.expected);
    }
}

// --- almanac and parameter pages ------------------------------------------------

navtest::AlmanacRaw almanacOf(int sv) {
    return {2000 + sv, 147, -1200 + sv, -600, 0, 10554000 + sv, 100000 * sv, -50000, 3000 * sv, -10, 2};
}

// A supplying satellite needs a subframe 1 with a healthy data summary.
void makeHealthy(navtest::Engine& eng, std::uint8_t svid, std::uint32_t seconds) {
    gps(eng, svid, seconds * 1000, subframe(1, record()));
}

TEST(LnavDecoder, AlmanacPagesAreEmittedWithTheReferencePage) {
    navtest::Engine eng;
    std::uint32_t t = kT0;
    makeHealthy(eng, 5, t);
    // Almanacs of SV 1-32 before the reference page: nothing due yet.
    for (int sv = 1; sv <= 32; ++sv) {
        t += 6;
        const int subframeId = sv <= 24 ? 5 : 4;
        EXPECT_TRUE(
            gps(eng, 5, t * 1000, navtest::lnavAlmanacPage(subframeId, sv, almanacOf(sv), t / 6)).empty());
    }
    // Subframe 4 page 25: health of SV 25-32, no output.
    LnavSubframe page63 = navtest::lnavFrame(t / 6, 4);
    page63.put(61, 2, 1).put(63, 6, 63);
    t += 6;
    EXPECT_TRUE(gps(eng, 5, t * 1000, page63).empty());
    // Subframe 5 page 25 with the almanacs' t_oa: all 32 in one message, and
    // the pending word is served in one call.
    const std::uint8_t health[24] = {};
    t += 6;
    int calls = 0;
    auto out = gps(eng, 5, t * 1000, navtest::lnavPage51(147, 41, health, t / 6), kWeek, &calls);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out[0].id, 0x01000003u);
    EXPECT_EQ(out[0].length, 1672);
    EXPECT_EQ(out[0].payload[0], 32);
    for (int sv = 1; sv <= 32; sv += 31) {
        const auto a = out[0].record<SatNavGPSAlm>(4 + 52 * (sv - 1));
        EXPECT_EQ(+a.PRN, sv);
        EXPECT_EQ(+a.t_oa, 147 * 4096);
        EXPECT_EQ(+a.WN_a, 41);
        EXPECT_EQ(+a.TOW, t * 1000);
        EXPECT_EQ(+a.SQRT_A, static_cast<float>((10554000 + sv) * navtest::p2(-11)));
        EXPECT_EQ(+a.a_f0, static_cast<float>(-10 * navtest::p2(-20)));
        EXPECT_EQ(+a.a_f1, static_cast<float>(2 * navtest::p2(-38)));
    }
    // A page repeating the held t_oa gives nothing; one of its own with a new
    // t_oa neither (it does not match the reference).
    t += 6;
    EXPECT_TRUE(gps(eng, 5, t * 1000, navtest::lnavAlmanacPage(5, 3, almanacOf(3), t / 6)).empty());
    navtest::AlmanacRaw changed = almanacOf(3);
    changed.toa = 148;
    t += 6;
    EXPECT_TRUE(gps(eng, 5, t * 1000, navtest::lnavAlmanacPage(5, 3, changed, t / 6)).empty());
    // Back at the reference t_oa, the page of SV 3 is emitted on its own.
    t += 6;
    out = gps(eng, 5, t * 1000, navtest::lnavAlmanacPage(5, 3, almanacOf(3), t / 6), kWeek, &calls);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out[0].length, 60);
    EXPECT_EQ(+out[0].record<SatNavGPSAlm>(4).PRN, 3);
}

navtest::IonoUtcRaw ionoUtc() { return {{16, 1, -2, -1}, {52, 2, -4, -1}, -5, -1, 99, 73, 17, 73, 7, 18}; }

TEST(LnavDecoder, Page18GivesIonosphereThenUtc) {
    navtest::Engine eng;
    makeHealthy(eng, 7, kT0);
    const auto out = gps(eng, 7, (kT0 + 6) * 1000, navtest::lnavPage18(ionoUtc(), kT0 / 6 + 1));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 0x01000004u);
    EXPECT_EQ(out[0].length, 44);
    EXPECT_EQ(out[1].id, 0x01000005u);
    EXPECT_EQ(out[1].length, 36);
    const auto iono = out[0].record<SatNavGPSIono>(0);
    EXPECT_EQ(+iono.PRN, 7);
    EXPECT_EQ(+iono.alpha_0, static_cast<float>(16 * navtest::p2(-30)));
    EXPECT_EQ(+iono.beta_2, static_cast<float>(-4 * navtest::p2(16)));
    const auto utc = out[1].record<SatNavGPSUtc>(0);
    EXPECT_EQ(+utc.A_0, static_cast<double>(static_cast<float>(-1 * navtest::p2(-30))));
    EXPECT_EQ(+utc.A_1, static_cast<float>(-5 * navtest::p2(-50)));
    EXPECT_EQ(+utc.t_ot, 99u * 4096u);
    EXPECT_EQ(+utc.WN_t, 73);
    EXPECT_EQ(+utc.DEL_t_LS, 17);
    EXPECT_EQ(+utc.DN, 7);
    EXPECT_EQ(+utc.DEL_t_LSF, 18);
}

TEST(LnavDecoder, OneSatelliteSuppliesTheParameters) {
    navtest::Engine eng;
    makeHealthy(eng, 7, kT0);
    makeHealthy(eng, 9, kT0);
    const std::uint32_t t = kT0 + 6;
    const struct {
        std::uint8_t svid;
        std::uint32_t at;
        std::size_t messages;
    } steps[] = {
        {7, t, 2},                       // takes the empty tracker
        {9, t + 10, 0},                  // 10 s after the holder's last page
        {9, t + 29, 0}, {9, t + 30, 2},  // 30 s without an accepted page of the holder
        {7, t + 40, 0},
    };
    for (const auto& s : steps)
        EXPECT_EQ(gps(eng, s.svid, s.at * 1000, navtest::lnavPage18(ionoUtc(), s.at / 6)).size(), s.messages)
            << int(s.svid) << " at " << s.at;
}

TEST(LnavDecoder, UnhealthySatelliteCannotTakeTheEmptyTracker) {
    navtest::Engine eng;
    LnavRaw bad = record();
    bad.health = 0x20;  // navigation data flagged
    gps(eng, 7, kT0 * 1000, subframe(1, bad));
    EXPECT_TRUE(gps(eng, 7, (kT0 + 6) * 1000, navtest::lnavPage18(ionoUtc(), kT0 / 6 + 1)).empty());
    // Without any subframe 1 the initial health counts as unhealthy too.
    EXPECT_TRUE(gps(eng, 8, (kT0 + 6) * 1000, navtest::lnavPage18(ionoUtc(), kT0 / 6 + 1)).empty());
}

TEST(ParamSource, WindowsAndHealthBySignal) {
    navtest::Engine eng;
    GPSDecoderState* s = eng.gpsState.get();
    s->lnav[0].health = 0;    // G01 healthy on L1 C/A
    s->lnav[1].health = 0;    // G02
    s->cnav[0].health = 0x4;  // G01: L5 flagged, L2 fine
    s->cnav[1].health = 0;
    const std::uint32_t t = 1000;
    auto frame = [](std::uint8_t svid, std::uint8_t signal, std::uint32_t seconds) {
        SatNavRawFrame f{};
        f.SVID = svid;
        f.signalType = signal;
        f.TOW = seconds * 1000;
        f.WNc = kWeek;
        return f;
    };
    const struct {
        std::uint8_t svid, signal;
        std::uint32_t at;
        bool accepted;
    } steps[] = {
        {1, 0, t, true},        {2, 0, t + 29, false},  {1, 0, t + 29, true},   {2, 0, t + 58, false},
        {2, 0, t + 59, true},   {1, 4, t, false},       {1, 3, t, true},        {2, 4, t + 149, false},
        {1, 4, t + 200, false},  // the holder's window has passed: the tracker is emptied
        {2, 4, t + 201, true},  {2, 3, t + 501, false}, {2, 5, t + 900, false},
    };
    for (const auto& st : steps) {
        const SatNavRawFrame f = frame(st.svid, st.signal, st.at);
        EXPECT_EQ(SatNav_GPSAcceptParamSource(s, &f), st.accepted)
            << int(st.svid) << "/" << int(st.signal) << " at " << st.at;
    }
    SatNavRawFrame unknown = frame(1, 0, t);
    unknown.TOW = 0xFFFFFFFFu;
    EXPECT_FALSE(SatNav_GPSAcceptParamSource(s, &unknown));
}

// --- QZSS frame decoder and its supplying satellite --------------------------------

TEST(QzssDecoder, OnlyL1CaFramesAreDecoded) {
    navtest::Engine eng;
    for (std::uint8_t kind : {18, 19}) {
        SatNavRawFrame f = navtest::lnavRawFrame(201, kT0 * 1000, kWeek, subframe(1, record()), true);
        f.frameKind = kind;
        auto m = navtest::freshMessage();
        std::int32_t length = -1;
        std::uint32_t pending = 5;
        EXPECT_FALSE(SatNav_QZSDecode(eng.qzsState.get(), &f, m.get(), &length, &pending));
        EXPECT_EQ(pending, 5u);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(m->id, 1u);
    }
}

TEST(QzssDecoder, OneSatelliteSuppliesTheParameters) {
    navtest::Engine eng;
    QZSDecoderState* s = eng.qzsState.get();
    s->lnav[0].health = 0;  // J01
    s->lnav[1].health = 0;  // J02
    auto frame = [](std::uint8_t svid, std::uint32_t seconds, std::uint8_t signal = 6) {
        SatNavRawFrame f{};
        f.SVID = svid;
        f.signalType = signal;
        f.TOW = seconds * 1000;
        f.WNc = kWeek;
        return f;
    };
    const struct {
        std::uint8_t svid;
        std::uint32_t at;
        std::uint8_t healthBefore;  // J01's health before the frame
        bool accepted;
        std::uint8_t source;
    } steps[] = {
        {201, 100, 0, true, 201},   {202, 110, 0, false, 201}, {202, 129, 0, false, 201},
        {202, 130, 0, true, 202},   {201, 131, 0, false, 202}, {201, 160, 0, true, 201},
        {201, 170, 32, false, 255},  // the holder's health reaches 32: dropped, frame refused
        {201, 171, 31, true, 201},
    };
    for (const auto& st : steps) {
        s->lnav[0].health = st.healthBefore;
        const SatNavRawFrame f = frame(st.svid, st.at);
        EXPECT_EQ(SatNav_QZSAcceptParamSource(s, &f), st.accepted) << int(st.svid) << " at " << st.at;
        EXPECT_EQ(s->source.svid, st.source) << int(st.svid) << " at " << st.at;
    }
    const SatNavRawFrame l2 = frame(201, 172, 7);
    EXPECT_FALSE(SatNav_QZSAcceptParamSource(s, &l2));
}

// --- the tests' encoder, checked apart from the decoder ---------------------------

TEST(LnavEncoder, ReadBackByAnIndependentReader) {
    std::string input;
    std::vector<LnavRaw> raws;
    for (const auto& r : brdc().records) {
        raws.push_back(navtest::lnavRawOf(r));
        for (int id = 1; id <= 3; ++id)
            input += "lnav sf" + std::to_string(id) +
                     navtest::hexWords(subframe(id, raws.back(), 1000 + id)) + "\n";
    }
    input += "lnav page18" + navtest::hexWords(navtest::lnavPage18(ionoUtc(), 5)) + "\n";
    input += "lnav almanac" + navtest::hexWords(navtest::lnavAlmanacPage(5, 17, almanacOf(17), 6)) + "\n";
    const auto frames = navtest::readFramesBack(input);
    ASSERT_EQ(frames.size(), 3 * raws.size() + 2);
    for (std::size_t i = 0; i < raws.size(); ++i) {
        const LnavRaw& x = raws[i];
        const std::map<std::string, std::int64_t> expected[3] = {
            {{"TOW", 1001},
             {"SUBFRAME_ID", 1},
             {"WN", x.wn},
             {"CODE_ON_L2", x.codesOnL2},
             {"URA", x.ura},
             {"HEALTH", x.health},
             {"IODC", x.iodc},
             {"L2P_FLAG", x.l2p},
             {"TGD", x.tgd},
             {"TOC", x.toc},
             {"AF2", x.af2},
             {"AF1", x.af1},
             {"AF0", x.af0}},
            {{"TOW", 1002},
             {"SUBFRAME_ID", 2},
             {"IODE", x.iode},
             {"CRS", x.crs},
             {"DELTA_N", x.deltaN},
             {"M0", x.m0},
             {"CUC", x.cuc},
             {"E", x.e},
             {"CUS", x.cus},
             {"SQRT_A", x.sqrtA},
             {"TOE", x.toe},
             {"FIT", x.fit}},
            {{"TOW", 1003},
             {"SUBFRAME_ID", 3},
             {"CIC", x.cic},
             {"OMEGA0", x.omega0},
             {"CIS", x.cis},
             {"I0", x.i0},
             {"CRC", x.crc},
             {"OMEGA", x.omega},
             {"OMEGA_DOT", x.omegaDot},
             {"IODE", x.iode},
             {"IDOT", x.idot}},
        };
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(frames[3 * i + k], expected[k]) << "record " << i << " subframe " << k + 1;
    }
    const auto& page18 = frames[3 * raws.size()];
    EXPECT_EQ(page18.at("SV_ID"), 56);
    EXPECT_EQ(page18.at("ALPHA0"), 16);
    EXPECT_EQ(page18.at("BETA2"), -4);
    EXPECT_EQ(page18.at("A0"), -1);
    EXPECT_EQ(page18.at("A1"), -5);
    EXPECT_EQ(page18.at("WNLSF"), 73);
    EXPECT_EQ(page18.at("DELTA_TLSF"), 18);
    const auto& almanac = frames.back();
    EXPECT_EQ(almanac.at("SV_ID"), 17);
    EXPECT_EQ(almanac.at("AF0"), -10);
    EXPECT_EQ(almanac.at("AF1"), 2);
    EXPECT_EQ(almanac.at("SQRT_A"), 10554017);
}

TEST(LnavEncoder, WordsWorkedOutByHand) {
    // G01 of 2015-10-07 00:00 (IODC = IODE = 70, week 1865), parity left 0.
    const LnavRaw x = navtest::lnavRawOf(brdc().records.at(0));
    const struct {
        int subframe, word;
        std::uint32_t expected;
    } words[] = {
        // WN 841 = 1101001001, L2 codes 01, URA 0, health 0, IODC MSBs 00.
        {1, 3, 0x34940000u},
        // IODE 70 = 01000110, C_rs -67.34375 m / 2^-5 = -2155 = 0xF795.
        {2, 3, 0x11BDE540u},
        // IODE 70, IDOT 2.78583e-11 rad/s / pi / 2^-43 = 78 (14 bits), 2 bits 0.
        {3, 10, 0x11804E00u},
    };
    for (const auto& w : words)
        EXPECT_EQ(subframe(w.subframe, x).words[w.word - 1], w.expected) << w.subframe << "/" << w.word;
}

}  // namespace
