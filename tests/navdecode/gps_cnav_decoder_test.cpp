// GPS CNAV decoder: a CNAV ephemeris per t_oe from message types 10, 11 and
// 30, its group delays, the ionosphere of type 30 and UTC of type 33, the PRN
// check, the message types it leaves alone, and the GPS kinds a signal mask
// allows. Messages are written at the bit positions of IS-GPS-200 section 30.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/navdecode/gps_nav_decoder.h"
#include "engine/runtime/trace.h"
#include "tests/navdecode/gps_frame_reader.h"
#include "tests/navdecode/gps_frame_writers.h"
#include "tests/support/test_env.h"

namespace {

using navtest::CnavMessage;
using navtest::CnavRaw;
using navtest::Emitted;

constexpr std::uint16_t kWeek = 2100;
constexpr std::uint8_t kPrn = 9;

// Times are raw counts of 300 s: t_oe 1200 is 360000 s, the same instant as kT, and t_op is two
// counts or 600 s earlier. Fields not set here stay zero through the value initialisation. Tests
// that need a variant change single fields of the returned copy.
CnavRaw dataSet(std::int64_t toe = 1200, std::int64_t toc = 1200) {
    CnavRaw x{};
    x.prn = kPrn;
    x.wn = kWeek;
    x.toe = toe;
    x.toc = toc;
    x.top = toe - 2;
    x.deltaA = 268000;
    x.m0 = -1234567890;
    x.e = 163000000;
    x.i0 = 1316000000;
    x.deltaOmegaDot = 700;
    x.af0 = -1000000;
    x.tgd = -176;
    x.isc[0] = 10;
    x.isc[1] = -20;
    x.isc[2] = 30;
    // The decoder turns raw -4096 into -2e10f, its value for a delay that is not available.
    // ISC_L5Q5 therefore starts as missing, which the group delay steps further down rely on.
    x.isc[3] = -4096;
    x.alpha[0] = 16;
    x.beta[0] = 52;
    return x;
}

class CnavDecoder : public ::testing::Test {
protected:
    // Decodes one frame against the state held in eng, so successive calls build on each other.
    // svid is the tracked satellite and may differ from the PRN inside the message. The frame time
    // is given separately, in milliseconds, from the time count the message carries.
    std::vector<Emitted> send(const CnavMessage& m, std::uint32_t seconds, std::uint8_t svid = kPrn,
                              bool l5 = true) {
        return navtest::decodeFrame(&SatNav_GPSDecode, eng.gpsState.get(),
                                    navtest::cnavRawFrame(m, svid, seconds * 1000, kWeek, l5));
    }
    // Ephemeris messages per frame of a sequence of message types (type 30
    // of the supplying satellite brings the ionosphere message as well).
    std::vector<std::size_t> sequence(const CnavRaw& x, std::initializer_list<int> types,
                                      std::uint32_t seconds) {
        std::vector<std::size_t> counts;
        for (int type : types) {
            // Any type other than 10 or 11 is built as type 30. The message time count is in units
            // of 6 s, so 360000 s becomes 60000.
            const CnavMessage m = type == 10   ? navtest::cnavType10(x, seconds / 6)
                                  : type == 11 ? navtest::cnavType11(x, seconds / 6)
                                               : navtest::cnavType30(x, seconds / 6);
            counts.push_back(ephemerides(send(m, seconds)).size());
            // Messages follow each other at 12 s, so three types started at kT arrive at kT, kT +
            // 12 and kT + 24.
            seconds += 12;
        }
        return counts;
    }
    // The state array is indexed by PRN - 1. The reference points into the current engine's state,
    // so it must not be kept across an assignment to eng.
    SatNavGPSCnavEph& record() { return eng.gpsState->cnav[kPrn - 1]; }
    // Keeps only the CNAV ephemeris messages, so an ionosphere message sent along with type 30
    // does not disturb the counts.
    static std::vector<Emitted> ephemerides(const std::vector<Emitted>& all) {
        std::vector<Emitted> out;
        for (const Emitted& e : all)
            if (e.id == Kel::Nav::MessageId::kGpsCnavEphemeris) out.push_back(e);
        return out;
    }

    navtest::Engine eng;
    static constexpr std::uint32_t kT = 360000;
};

TEST_F(CnavDecoder, DataSetIsEmittedOnceWhenTypes10And11PrecedeType30) {
    const struct {
        std::initializer_list<int> order;
        std::vector<std::size_t> counts;
    } cases[] = {
        {{11, 10, 30, 11, 10, 30}, {0, 0, 1, 0, 0, 0}},
        {{10, 11, 30, 30}, {0, 0, 1, 0}},
        // The first message with the new REFERENCE_TOW clears the mark of type 30.
        {{30, 10, 11, 30}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        // A fresh engine drops the marks and the data already emitted. Without it the second order
        // would repeat a data set that the first had sent and would emit nothing.
        eng = navtest::Engine();
        EXPECT_EQ(sequence(dataSet(), c.order, kT), c.counts);
    }
}

TEST_F(CnavDecoder, EmittedRecordHoldsTheScaledFields) {
    sequence(dataSet(), {10, 11}, kT);
    // The message is stamped kT but its frame arrives 30 s later. The record is expected to hold
    // 360030000 ms, which shows that its TOW comes from the frame and not from the message.
    const auto all = send(navtest::cnavType30(dataSet(), kT / 6), kT + 30);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].id, 0x01000004u);  // the ionosphere after the ephemeris
    const auto out = ephemerides(all);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 0x01000002u);
    EXPECT_EQ(out[0].length, 168);
    EXPECT_EQ(out[0].payload[0], 1);
    // The record starts after four leading bytes, the first of which is checked above to be 1.
    // That leaves 164 of the 168 bytes for it.
    const auto r = out[0].record<SatNavGPSCnavEph>(4);
    // The unary plus yields a value, so EXPECT_EQ binds no reference to the field itself, and
    // byte-sized fields print as numbers instead of characters.
    EXPECT_EQ(+r.PRN, kPrn);
    EXPECT_EQ(+r.WN, kWeek);
    EXPECT_EQ(+r.t_oe, 360000u);
    EXPECT_EQ(+r.t_oc, 360000u);
    EXPECT_EQ(+r.t_op, 1198u * 300u);
    EXPECT_EQ(+r.TOW, (kT + 30) * 1000);
    // The message carries only the difference from a reference axis of 26559710 m: 268000 / 512 =
    // 523.4375, giving 26560233.4375 m.
    EXPECT_EQ(+r.A, 26559710.0 + 268000 * navtest::p2(-9));
    EXPECT_EQ(+r.M_0, -1234567890 * navtest::p2(-32));
    EXPECT_EQ(+r.e, 163000000 * navtest::p2(-34));
    EXPECT_EQ(+r.i_0, 1316000000 * navtest::p2(-32));
    // The comparison is exact, so the expected value repeats the rounding steps: the scaled
    // difference is rounded to float first, added to the reference rate in double, then rounded to
    // float again.
    EXPECT_EQ(+r.OMEGADOT,
              static_cast<float>(-2.6e-9 + static_cast<double>(static_cast<float>(700 * navtest::p2(-44)))));
    EXPECT_EQ(+r.a_f0, -1000000 * navtest::p2(-35));
    EXPECT_EQ(+r.T_gd, static_cast<float>(-176 * navtest::p2(-35)));
    EXPECT_EQ(+r.ISC_L2C, static_cast<float>(-20 * navtest::p2(-35)));
    EXPECT_EQ(+r.ISC_L5Q5, -2e10f);
}

// All three types arrive, but t_oc is one count, 300 s, later than t_oe, so the set never counts
// as complete and no ephemeris goes out.
TEST_F(CnavDecoder, ClockTimeOtherThanTheEphemerisTimeEmitsNothing) {
    EXPECT_EQ(sequence(dataSet(1200, 1201), {10, 11, 30}, kT), (std::vector<std::size_t>{0, 0, 0}));
}

TEST_F(CnavDecoder, ChangedGroupDelayEmitsAgain) {
    sequence(dataSet(), {10, 11, 30}, kT);
    const struct {
        int isc;
        std::int64_t raw;
        std::size_t emitted;
    } steps[] = {
        // Compared with the values last emitted (ISC_L2C -20 x 2^-35 s).
        {1, 4075, 0},  // 4,095 x 2^-35 s, below 2^-23 s
        {1, 4076, 1},  // 4,096 x 2^-35 s = 2^-23 s
        {3, 0, 1},     // from not available
        {3, 0, 0},
    };
    std::uint32_t t = kT + 60;
    // x lives outside the loop, so each step keeps the changes of those before it. Step two proves
    // that the reference is the last emitted value: against the last received one, 4076 differs
    // from 4075 by a single count and would not be emitted.
    CnavRaw x = dataSet();
    for (const auto& s : steps) {
        x.isc[s.isc] = s.raw;
        EXPECT_EQ(ephemerides(send(navtest::cnavType30(x, t / 6), t)).size(), s.emitted)
            << s.isc << " " << s.raw;
        t += 12;
    }
}

TEST_F(CnavDecoder, NewReferenceTimeClearsTheMarks) {
    sequence(dataSet(), {10, 11, 30}, kT);
    // 1212 is twelve counts, 3600 s, after the first data set.
    const CnavRaw next = dataSet(1212, 1212);
    EXPECT_EQ(sequence(next, {10}, kT + 60), (std::vector<std::size_t>{0}));
    // After the type 10 of the new time only its own mark, 0x20, is left among the masked bits.
    // The marks of types 11 and 30 are gone, so both must arrive again before anything is emitted.
    EXPECT_EQ(record().receivedTypes & 0x63F60u, 0x20u);
    // A type 11 of the old time clears them once more.
    EXPECT_EQ(sequence(dataSet(), {11}, kT + 72), (std::vector<std::size_t>{0}));
    EXPECT_EQ(record().receivedTypes & 0x63F60u, 0x40u);
    // The old type 11 also wiped the mark of the new type 10, so the whole new set has to be sent
    // again, and the ephemeris comes with its last message.
    EXPECT_EQ(sequence(next, {10, 11, 30}, kT + 84), (std::vector<std::size_t>{0, 0, 1}));
}

// -4096 is the lowest value of a 13-bit signed field and alone stands for a missing delay here;
// its neighbour -4095 is scaled as usual to about -1.19e-7 s. The record is read directly because
// a lone type 30 emits no ephemeris.
TEST_F(CnavDecoder, GroupDelayNotAvailable) {
    const struct {
        std::int64_t raw;
        float expected;
    } cases[] = {{-4096, -2e10f}, {-4095, static_cast<float>(-4095 * navtest::p2(-35))}};
    for (const auto& c : cases) {
        CnavRaw x = dataSet();
        x.tgd = c.raw;
        send(navtest::cnavType30(x, kT / 6), kT);
        EXPECT_EQ(+record().T_gd, c.expected) << c.raw;
    }
}

TEST_F(CnavDecoder, UtcOfTheSupplyingSatellite) {
    // No type 10, the message that carries the health bits, is sent in this test, so the record's
    // health is set by hand.
    record().health = 0;  // healthy on L2 and L5
    const navtest::CnavUtcRaw u{-40, 5, 0, 17, 3600, 2100, 2200, 3, 18};
    const auto out = send(navtest::cnavType33(dataSet(), u, kT / 6), kT);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 0x01000005u);
    EXPECT_EQ(out[0].length, 36);
    // Unlike the ephemeris, the UTC record starts at the first payload byte.
    const auto utc = out[0].record<SatNavGPSUtc>(0);
    EXPECT_EQ(+utc.WN_t, 52);  // 2,100 mod 256
    EXPECT_EQ(+utc.WN_LSF, 2200 % 256);
    // The raw reference time counts units of 16 s: 3600 becomes 57600 s.
    EXPECT_EQ(+utc.t_ot, 3600u * 16u);
    EXPECT_EQ(+utc.A_0, -40 * navtest::p2(-35));
    EXPECT_EQ(+utc.A_1, static_cast<float>(5 * navtest::p2(-51)));
    EXPECT_EQ(+utc.DEL_t_LS, 17);
    EXPECT_EQ(+utc.DN, 3);
    EXPECT_EQ(+utc.DEL_t_LSF, 18);
    EXPECT_EQ(+utc.PRN, kPrn);
    // The clock block of type 33 goes into the record, without a mark of its
    // own that would make the ephemeris due.
    EXPECT_EQ(+record().t_oc, 360000u);
    EXPECT_EQ(record().receivedTypes & 0x400u, 0x400u);
}

TEST_F(CnavDecoder, ParametersAreTakenAndMadeDueByOneAnswer) {
    record().health = 0;
    const CnavRaw x = dataSet();
    const navtest::CnavUtcRaw first{-40, 5, 0, 17, 3600, 2100, 2200, 3, 18};
    navtest::CnavUtcRaw second = first;
    second.a0 = 77;
    ASSERT_EQ(send(navtest::cnavType33(x, first, kT / 6), kT).size(), 1u);
    // On L5 the holder keeps the tracker for 150 s. Past that, the frame is
    // refused: neither taken nor emitted (old values never leave as new ones).
    EXPECT_TRUE(send(navtest::cnavType33(x, second, kT / 6), kT + 150).empty());
    EXPECT_EQ(+eng.gpsState->utc.A_0, -40 * navtest::p2(-35));
    // The message is unchanged, still stamped kT, and only the frame time moves from 150 to 151 s
    // after the first. The limit is thus measured on frame times, and a difference of exactly 150
    // s is still refused.
    const auto out = send(navtest::cnavType33(x, second, kT / 6), kT + 151);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(+out[0].record<SatNavGPSUtc>(0).A_0, 77 * navtest::p2(-35));
    // The same for the ionosphere of type 30.
    CnavRaw y = x;
    y.alpha[0] = -3;
    EXPECT_TRUE(send(navtest::cnavType30(y, kT / 6), kT + 400).empty());
    // This is the test's first type 30, so zero is the untouched starting value; had the raw -3
    // been taken, a negative number would stand here.
    EXPECT_EQ(+eng.gpsState->iono.alpha_0, 0.0f);
}

TEST_F(CnavDecoder, PrnOtherThanTheTrackedSatellite) {
    kel::test::ScopedUserEnv env;
    ExtError_init();
    // PRN 7 owns index 6, the record a decoder trusting the message's PRN would overwrite. It is
    // copied as bytes because the later memcmp also covers padding, which a plain assignment need
    // not preserve.
    SatNavGPSCnavEph before;
    std::memcpy(&before, &eng.gpsState->cnav[6], sizeof before);
    CnavRaw x = dataSet();
    x.prn = 7;
    EXPECT_TRUE(send(navtest::cnavType30(x, kT / 6), kT, 9).empty());
    EXPECT_EQ(std::memcmp(&before, &eng.gpsState->cnav[6], sizeof before), 0);
    const auto errors = navtest::extErrors(0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 12);
    // The PRN is padded to two places, hence the double blank before 7 and 9.
    EXPECT_STREQ(errors[0].text, "TOW 360000 WNc 2100 PRN  7 in CNAV MT 30 inconsistent with tracker PRN  9");
}

TEST_F(CnavDecoder, OtherTypesChangeNothing) {
    kel::test::ScopedUserEnv env;
    // Tracing is turned up fully so that the missing history line at the end means something; with
    // tracing off, the line could be absent for that reason alone.
    setenv("KEL_TRACELEVEL", "all", 1);
    dbg_Init(nullptr, 1, 0, 256);
    // The entire decoder state is compared byte by byte, so a change to any satellite's record or
    // to the shared parameters would show. Type 33 is not in the list because it does update the
    // state.
    std::vector<std::uint8_t> before(sizeof(GPSDecoderState));
    std::memcpy(before.data(), eng.gpsState.get(), before.size());
    for (int type : {0, 12, 13, 14, 15, 31, 32, 34, 35, 36, 37, 5}) {
        CnavMessage m(type, kPrn, kT / 6);
        // Types from 30 upwards carry a clock block. It is filled with real values, so a decoder
        // that took the clock from these types would alter the state and fail the comparison.
        if (type >= 30) m.clock(dataSet());
        EXPECT_TRUE(send(m, kT).empty()) << type;
        EXPECT_EQ(std::memcmp(before.data(), eng.gpsState.get(), before.size()), 0) << type;
    }
    EXPECT_FALSE(navtest::historyContains("GPS_decode returned"));
    unsetenv("KEL_TRACELEVEL");
}

// The writer of types 10, 11 and 30, checked apart from the decoder: every
// record of brdc2800.15n as CNAV raw integers, read back by the python3
// reader written from IS-GPS-200 figures 30-1 to 30-3.
TEST(CnavWriter, ReadBackByAnIndependentReader) {
    const navtest::RinexGpsFile file = navtest::readRinexGpsNav(kel::test::sharedData("rinex/brdc2800.15n"));
    std::string input;
    std::vector<CnavRaw> raws;
    for (const auto& r : file.records) {
        CnavRaw x = navtest::cnavRawOf(r);
        // Health is three bits, L1 first: 5 is binary 101, read back as 1, 0 and 1. The fields set
        // from here on get nonzero values, several of them negative, because a zero would read
        // back correctly even from a wrong position or with lost sign extension.
        x.health = 5;
        x.uraEd = -3;
        x.aDot = -77;
        x.deltaN0Dot = 12345;
        x.uraNed0 = -7;
        x.uraNed1 = 5;
        x.uraNed2 = 6;
        x.alpha[2] = -9;
        x.beta[3] = 100;
        x.wnop = 200;
        raws.push_back(x);
        input += navtest::cnavLine(navtest::cnavType10(x, 1000)) +
                 navtest::cnavLine(navtest::cnavType11(x, 1001)) +
                 navtest::cnavLine(navtest::cnavType30(x, 1002));
    }
    const auto frames = navtest::readFramesBack(input);
    // This must stop the test on a mismatch, since the loop below indexes three frames per record:
    // message k of record i is frame 3 * i + k, in the order 10, 11, 30.
    ASSERT_EQ(frames.size(), 3 * raws.size());
    for (std::size_t i = 0; i < raws.size(); ++i) {
        const CnavRaw& x = raws[i];
        // In type 11 the name CRC belongs to the orbit correction x.crc, so the checksum entry is
        // called CRC24 there; in types 10 and 30 it is plain CRC.
        const navtest::FrameFields expected[3] = {
            {{"PREAMBLE", 0x8B},
             {"PRN", x.prn},
             {"MESSAGE_TYPE", 10},
             {"TOW", 1000},
             {"ALERT", 0},
             {"WN", x.wn},
             {"L1_HEALTH", 1},
             {"L2_HEALTH", 0},
             {"L5_HEALTH", 1},
             {"TOP", x.top},
             {"URA_ED", x.uraEd},
             {"TOE", x.toe},
             {"DELTA_A", x.deltaA},
             {"A_DOT", x.aDot},
             {"DELTA_N0", x.deltaN0},
             {"DELTA_N0_DOT", x.deltaN0Dot},
             {"M0", x.m0},
             {"E", x.e},
             {"OMEGA", x.omega},
             {"INTEGRITY", 0},
             {"L2C_PHASING", 0},
             {"CRC", 0}},
            {{"PREAMBLE", 0x8B},
             {"PRN", x.prn},
             {"MESSAGE_TYPE", 11},
             {"TOW", 1001},
             {"ALERT", 0},
             {"TOE", x.toe},
             {"OMEGA0", x.omega0},
             {"I0", x.i0},
             {"DELTA_OMEGA_DOT", x.deltaOmegaDot},
             {"IDOT", x.idot},
             {"CIS", x.cis},
             {"CIC", x.cic},
             {"CRS", x.crs},
             {"CRC", x.crc},
             {"CUS", x.cus},
             {"CUC", x.cuc},
             {"CRC24", 0}},
            {{"PREAMBLE", 0x8B},
             {"PRN", x.prn},
             {"MESSAGE_TYPE", 30},
             {"TOW", 1002},
             {"ALERT", 0},
             {"TOP", x.top},
             {"URA_NED0", x.uraNed0},
             {"URA_NED1", x.uraNed1},
             {"URA_NED2", x.uraNed2},
             {"TOC", x.toc},
             {"AF0", x.af0},
             {"AF1", x.af1},
             {"AF2", x.af2},
             {"TGD", x.tgd},
             {"ISC_L1CA", x.isc[0]},
             {"ISC_L2C", x.isc[1]},
             {"ISC_L5I5", x.isc[2]},
             {"ISC_L5Q5", x.isc[3]},
             {"ALPHA0", x.alpha[0]},
             {"ALPHA1", x.alpha[1]},
             {"ALPHA2", x.alpha[2]},
             {"ALPHA3", x.alpha[3]},
             {"BETA0", x.beta[0]},
             {"BETA1", x.beta[1]},
             {"BETA2", x.beta[2]},
             {"BETA3", x.beta[3]},
             {"WN_OP", x.wnop},
             {"CRC", 0}},
        };
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(frames[3 * i + k], expected[k]) << "record " << i << " message " << k;
    }
}

// The result is not a simple union over the mask bits: 0x1 alone gives 0xA0, yet adding 0x10 to it
// gives 0x80, while the full mask, which also contains 0x10, keeps 0xA0. Kind bit 0x80 is present
// in all the cases.
TEST(CnavKinds, SignalMaskToGpsKinds) {
    const struct {
        std::uint32_t mask;
        std::uint8_t kinds;
    } cases[] = {{0xFFFFFFFFu, 0xA0}, {0x1u, 0xA0}, {0x8u, 0xA0}, {0x10u, 0x80}, {0x11u, 0x80}};
    for (const auto& c : cases) EXPECT_EQ(SatNav_GPSGetEphKindMask(c.mask), c.kinds) << c.mask;
}

}  // namespace
