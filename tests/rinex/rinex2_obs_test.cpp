// RINEX 2 observation decoder, record by record: header type lists, signal
// roles, C/N0, GLONASS channels, phase alignment, lock times, Doppler modes,
// event flags and the limits of an epoch.
#include "engine/rinex/rinex2_obs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "tests/rinex/rinex_obs_fixture.h"

namespace {

using kel::test::makeContext;
using kel::test::Obs;
using kel::test::rinex2Epoch;
using kel::test::rinex2Header;
using kel::test::rinex2Observations;
using kel::test::TextFile;

constexpr kel_error_t kOk = 0x00040580;
constexpr kel_error_t kEnd = 0x00040584;
constexpr double kC = 299792458.0;
constexpr double kL1 = kC / 1575.42e6;  // m, IS-GPS-200
constexpr double kL2 = kC / 1227.60e6;

// One file through the RINEX 2 readers.
struct Rinex2 {
    std::unique_ptr<RinexObs2State> state = std::make_unique<RinexObs2State>();
    std::unique_ptr<RinexDecodeContext> context;
    std::unique_ptr<TextFile> file;

    explicit Rinex2(const std::string& text, std::int32_t dopplerMode = 0, std::uint8_t builtIn = 1)
        : context(makeContext(dopplerMode, builtIn)), file(std::make_unique<TextFile>(text)) {
        std::memset(state.get(), 0, sizeof *state);
    }
    kel_error_t header() { return RNX210_Obs_readHeader(file->file, state.get()); }
    kel_error_t next() { return RNX210_Obs_readEpoch(file->file, state.get(), context.get()); }
    const MeasEpochRecord& record() const { return state->output.record; }
    const SatMeasRecord& sat(int i) const { return state->output.record.sats[i]; }
    // The entry of a signal type (slot of GetSignalIndexInConstellation).
    const SignalMeasRecord& signal(int satIndex, int type) const {
        return sat(satIndex).signals[GetSignalIndexInConstellation(static_cast<SignalType>(type))];
    }
};

const std::vector<std::string> kFiveTypes = {"C1", "L1", "L2", "P2", "P1"};

TEST(Rinex2Obs, SignalsOfAGpsSatelliteWithFiveTypes) {
    const double c1 = 20000000.0, p1 = 20000000.5, p2 = 20000001.25;
    // Phases of whole cycles plus binary fractions print exactly with three decimals.
    const double l1 = std::round(c1 / kL1) + 0.125, l2 = std::round(p2 / kL2) - 0.375;
    Rinex2 r(
        rinex2Header(kFiveTypes) + rinex2Epoch(19, 1, 1, 0, 0, 30.0, 0, {"G13"}) +
        rinex2Observations({{c1, ' ', '7'}, {l1, ' ', '8'}, {l2, ' ', '6'}, {p2, ' ', '5'}, {p1, ' ', '9'}}));
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.record().satCount, 1);
    EXPECT_EQ(r.record().weekKnown, 1);
    EXPECT_EQ(r.record().wnc, 2034);        // 2019-01-01 is Tuesday of GPS week 2034
    EXPECT_EQ(r.record().tow, 172830000u);  // 2 days + 30 s
    EXPECT_EQ(r.sat(0).svid, 13);
    EXPECT_EQ(r.sat(0).gloFreqCode, 0);

    const SignalMeasRecord& ca = r.signal(0, 0);
    EXPECT_EQ(ca.signalType, 0);
    EXPECT_EQ(ca.flags, MEAS_FLAG_PRESENT);
    EXPECT_EQ(ca.pseudorange, c1);
    EXPECT_EQ(ca.carrierPhase, l1);
    EXPECT_EQ(ca.cn0, 42.0f);  // SSI 7 of C1 x 6
    const SignalMeasRecord& p = r.signal(0, 1);
    EXPECT_EQ(p.signalType, 1);
    EXPECT_EQ(p.pseudorange, p1);
    EXPECT_EQ(p.carrierPhase, -2e10);
    EXPECT_EQ(p.cn0, 54.0f);
    const SignalMeasRecord& l2p = r.signal(0, 2);
    EXPECT_EQ(l2p.signalType, 2);
    EXPECT_EQ(l2p.pseudorange, p2);
    EXPECT_EQ(l2p.carrierPhase, l2);
    EXPECT_EQ(l2p.cn0, 30.0f);
    // The L2C entry holds the L2 phase but no pseudorange, so it is not present.
    const SignalMeasRecord& l2c = r.signal(0, 3);
    EXPECT_EQ(l2c.flags, 0);
    EXPECT_EQ(l2c.signalType, 255);
    EXPECT_EQ(l2c.carrierPhase, l2);
    // The other entries stay in the unknown state.
    const SignalMeasRecord& unused = r.sat(0).signals[4];
    EXPECT_EQ(unused.signalType, 255);
    EXPECT_EQ(unused.pseudorange, -2e10);
    EXPECT_EQ(unused.mpCorrection, static_cast<std::int16_t>(0x8000));
    EXPECT_EQ(unused.cumLossCont, 255);
    EXPECT_EQ(unused.codeVariance, -2e10f);
    EXPECT_EQ(r.sat(1).svid, 255);
    EXPECT_EQ(r.sat(1).channel, 255);
    EXPECT_EQ(r.next(), kEnd);
}

TEST(Rinex2Obs, TypeListLinesAndObservationLines) {
    // Nine types fit one line; ten need a continuation with the same label.
    const std::vector<std::string> ten = {"C1", "L1", "L2", "P2", "P1", "S1", "S2", "D1", "D2", "C5"};
    Rinex2 missing(
        kel::test::headerLine("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
        kel::test::headerLine("    10    C1    L1    L2    P2    P1    S1    S2    D1    D2",
                              "# / TYPES OF OBSERV") +
        kel::test::headerLine("", "END OF HEADER"));
    EXPECT_EQ(missing.header(), 0x800405A6u);
    Rinex2 ok(rinex2Header(ten));
    EXPECT_EQ(ok.header(), kOk);
    EXPECT_EQ(ok.state->typeCount, 10);
    EXPECT_EQ(ok.state->types[9], RINEX_OBS_C5);

    // Twelve types: three observation lines per satellite; the twelfth field
    // is on the third line.
    const std::vector<std::string> twelve = {"L1", "L2", "C1", "P1", "P2", "D1",
                                             "D2", "S1", "S2", "L5", "C5", "S5"};
    std::vector<Obs> fields(12);
    fields[2] = {20000000.0, ' ', '8'};
    fields[1] = {};
    fields[9] = {21000000.0 / (kC / 1176.45e6), ' ', ' '};
    fields[10] = {21000000.0, ' ', '5'};
    fields[11] = {47.5, ' ', ' '};
    Rinex2 r(rinex2Header(twelve) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G01", "G02"}) +
             rinex2Observations(fields) + rinex2Observations(fields));
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.record().satCount, 2);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(r.signal(s, 4).pseudorange, 21000000.0);  // L5 from C5
        EXPECT_EQ(r.signal(s, 4).cn0, 47.5f);               // S5
        EXPECT_EQ(r.signal(s, 0).pseudorange, 20000000.0);
    }
    EXPECT_EQ(r.next(), kEnd);

    // More than 27 types cannot be held: refused.
    std::vector<std::string> many(28, "C1");
    Rinex2 tooMany(rinex2Header(many));
    EXPECT_EQ(tooMany.header(), 0x800405A5u);
}

TEST(Rinex2Obs, SignalStrengthsGiveCn0) {
    struct Case {
        char ssi;
        std::optional<double> s1;
        float cn0;
    };
    const Case cases[] = {{'6', {}, 36.0f}, {' ', {}, 42.0f}, {'9', 45.25, 45.25f}, {'1', {}, 6.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SSI '" << c.ssi << "'");
        std::vector<Obs> fields = {{20000000.0, ' ', c.ssi}, {}};
        if (c.s1) fields[1] = {*c.s1, ' ', ' '};
        Rinex2 r(rinex2Header({"C1", "S1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G05"}) +
                 rinex2Observations(fields));
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.signal(0, 0).cn0, c.cn0);
    }
}

TEST(Rinex2Obs, GlonassChannels) {
    struct Case {
        std::uint8_t builtIn;
        std::int32_t contextChannel;  // slot 1 in the context
        int svid;
        int freqCode;
    };
    const Case cases[] = {
        {1, -8, 38, 9},                    // built-in channel +1 of slot 1
        {0, -8, 255, 255},                 // no channel: dropped
        {0, -3, 38, 5},                    // the context's channel wins
        {1, -3, 38, 5},    {1, 9, 38, 9},  // a channel outside -7..6 counts as unknown
        {0, 9, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << int(c.builtIn) << " channel " << c.contextChannel);
        const double pr = 21000000.0;
        const double lambda = kC / (1602e6 + (c.freqCode - 8) * 562.5e3);
        const double phase = std::round(pr / lambda);
        Rinex2 r(rinex2Header({"C1", "L1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"R01", "G02"}) +
                     rinex2Observations({{pr, ' ', '8'}, {phase, ' ', ' '}}) +
                     rinex2Observations({{pr, ' ', '8'}, {}}),
                 0, c.builtIn);
        r.context->glonassChannel[0] = c.contextChannel;
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.record().satCount, 2);  // a dropped satellite still counts
        EXPECT_EQ(r.sat(0).svid, c.svid);
        EXPECT_EQ(r.sat(0).gloFreqCode, c.freqCode);
        if (c.svid == 38) {
            EXPECT_EQ(r.signal(0, 8).pseudorange, pr);
            EXPECT_EQ(r.signal(0, 8).carrierPhase, phase);  // within 4000 cycles: unchanged
        } else {
            for (const SignalMeasRecord& sig : r.sat(0).signals) EXPECT_EQ(sig.flags, 0);
        }
        EXPECT_EQ(r.sat(1).svid, 2);
    }
}

// Two epochs 30 s apart of one GPS satellite (C1 L1).
std::string twoEpochs(double pr1, double l1a, char lliA, double pr2, double l1b, char lliB, int flag2 = 0) {
    return rinex2Header({"C1", "L1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G13"}) +
           rinex2Observations({{pr1, ' ', '8'}, {l1a, lliA, ' '}}) +
           rinex2Epoch(19, 1, 1, 0, 0, 30.0, flag2, {"G13"}) +
           rinex2Observations({{pr2, ' ', '8'}, {l1b, lliB, ' '}});
}

TEST(Rinex2Obs, PhaseAlignmentAndLockTime) {
    const double pr1 = 20000000.0, pr2 = 20000300.0;
    // 10,000 cycles away: shifted by whole cycles onto the code, lock restarts.
    const double l1a = std::round(pr1 / kL1) + 10000.25, l1b = std::round(pr2 / kL1) + 10000.75;
    Rinex2 r(twoEpochs(pr1, l1a, ' ', pr2, l1b, ' '));
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.signal(0, 0).carrierPhase, l1a - 10000.0);
    EXPECT_EQ(r.signal(0, 0).lockTime, 0);
    ASSERT_EQ(r.next(), kOk);
    // Same offset: the shift is kept, the lock grows by the epoch interval.
    EXPECT_EQ(r.signal(0, 0).carrierPhase, l1b - 10000.0);
    EXPECT_EQ(r.signal(0, 0).lockTime, 30000);
}

TEST(Rinex2Obs, LossOfLockIndicator) {
    struct Case {
        char lli;
        std::int32_t lockMs;
    };
    const Case cases[] = {{' ', 30000}, {'0', 30000}, {'1', 0}, {'5', 0},
                          {'4', 30000}, {'2', 30000}, {'3', 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "LLI '" << c.lli << "'");
        const double pr = 20000000.0;
        Rinex2 r(twoEpochs(pr, pr / kL1, ' ', pr, pr / kL1 + 1.0, c.lli));
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.signal(0, 0).lockTime, c.lockMs);
    }
}

TEST(Rinex2Obs, FlagSixClearsPhaseOffsets) {
    const double pr = 20000000.0;
    const double cycles = std::round(pr / kL1);
    Rinex2 r(twoEpochs(pr, cycles + 10000.0, ' ', pr, cycles + 10000.0, ' ', 6));
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.state->output.phaseOffset[13][0], -10000.0);
    ASSERT_EQ(r.next(), kOk);
    // The offset was cleared and found again: the phase realigned, lock 0.
    EXPECT_EQ(r.state->output.phaseOffset[13][0], -10000.0);
    EXPECT_EQ(r.signal(0, 0).lockTime, 0);
    EXPECT_EQ(r.signal(0, 0).carrierPhase, cycles);
}

TEST(Rinex2Obs, DopplerModes) {
    struct Case {
        std::int32_t mode;
        float doppler;  // of the second epoch
    };
    // The phase drops by 30,000 cycles in 30 s: a derived Doppler of +1000 Hz;
    // the file's D1 says 999.5 Hz.
    const Case cases[] = {{0, 999.5f}, {1, 1000.0f}, {2, 999.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        const double pr = 20000000.0;
        const double cycles = std::round(pr / kL1);
        const double pr2 = 20000000.0 - std::round(30000.0 * kL1);  // the range shrinks with the phase
        const std::string text =
            rinex2Header({"C1", "L1", "D1", "P1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G13"}) +
            rinex2Observations({{pr, ' ', '8'}, {cycles, ' ', ' '}, {}, {pr, ' ', ' '}}) +
            rinex2Epoch(19, 1, 1, 0, 0, 30.0, 0, {"G13"}) +
            rinex2Observations(
                {{pr2, ' ', '8'}, {cycles - 30000.0, ' ', ' '}, {999.5, ' ', ' '}, {pr2, ' ', ' '}});
        Rinex2 r(text, c.mode);
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.signal(0, 0).doppler, -2e10f);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_FLOAT_EQ(r.signal(0, 0).doppler, c.doppler);
        // D1 also goes to the L1 P signal (not in mode 1).
        EXPECT_EQ(r.signal(0, 1).doppler, c.mode == 1 ? -2e10f : 999.5f);
    }
}

TEST(Rinex2Obs, EventFlags) {
    const std::string header = rinex2Header({"C1"});
    const std::string epoch =
        rinex2Epoch(19, 1, 1, 0, 1, 0.0, 0, {"G01"}) + rinex2Observations({{2.0e7, ' ', '8'}});
    {
        // Flag 3 with five header lines: an epoch without satellites at its date.
        std::string text = header + rinex2Epoch(19, 1, 1, 0, 0, 30.0, 3, {}, 5);
        for (int i = 0; i < 5; ++i) text += kel::test::headerLine("X", "COMMENT");
        Rinex2 r(text + epoch);
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_TRUE(r.state->output.recordHasDate);
        EXPECT_EQ(r.record().satCount, 0);
        EXPECT_EQ(r.record().tow, 172830000u);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.record().satCount, 1);
        EXPECT_EQ(r.record().tow, 172860000u);
    }
    {
        // Flag 1: the epoch (13 satellites: a continuation line) is passed over whole.
        std::vector<std::string> sats;
        std::string observations;
        for (int i = 1; i <= 13; ++i) {
            char s[16];  // room for any int
            std::snprintf(s, sizeof s, "G%02d", i);
            sats.push_back(s);
            observations += rinex2Observations({{2.0e7, ' ', '8'}});
        }
        Rinex2 r(header + rinex2Epoch(19, 1, 1, 0, 0, 30.0, 1, sats) + observations + epoch);
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.record().satCount, 0);
        ASSERT_EQ(r.next(), kOk);
        EXPECT_EQ(r.record().satCount, 1);
        EXPECT_EQ(r.sat(0).svid, 1);
    }
    {
        // Flag 4 with two comments: each a Comment block stamped with the last epoch.
        Rinex2 r(header + epoch + rinex2Epoch(19, 1, 1, 0, 1, 30.0, 4, {}, 2) +
                 kel::test::headerLine("FIRST COMMENT", "COMMENT") +
                 kel::test::headerLine("    18", "LEAP SECONDS"));
        ASSERT_EQ(r.header(), kOk);
        ASSERT_EQ(r.next(), kOk);
        r.state->output.lastTow = r.record().tow;  // the driver's bookkeeping
        r.state->output.lastWnc = r.record().wnc;
        ASSERT_EQ(r.next(), kOk);  // the event line and its first record
        ASSERT_TRUE(r.state->output.commentPending);
        const std::uint8_t* c = r.state->output.comment;
        EXPECT_EQ(c[14] | (c[15] << 8), 13);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 16)), "FIRST COMMENT");
        std::uint32_t tow;
        std::memcpy(&tow, c + 8, 4);
        EXPECT_EQ(tow, 172860000u);  // the time of the last epoch
        r.state->output.commentPending = false;
        ASSERT_EQ(r.next(), kOk);  // the second record
        ASSERT_TRUE(r.state->output.commentPending);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 16)),
                  "LEAP SECONDS EVENT (discarded):    18");
        std::memcpy(&tow, c + 8, 4);
        EXPECT_EQ(tow, 172860000u);  // a later LEAP SECONDS record: the last epoch too
        EXPECT_EQ(r.next(), kEnd);
    }
}

TEST(Rinex2Obs, EventTypeListReplacesTheListFromTheNextEpoch) {
    const std::string text =
        rinex2Header({"C1", "L1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G01"}) +
        rinex2Observations({{2.0e7, ' ', '8'}, {2.0e7 / kL1, ' ', ' '}}) +
        rinex2Epoch(19, 1, 1, 0, 0, 15.0, 4, {}, 1) + kel::test::rinex2Types({"P1", "C1", "S1"}) +
        rinex2Epoch(19, 1, 1, 0, 0, 30.0, 0, {"G01"}) +
        rinex2Observations({{2.0e7 + 1.0, ' ', ' '}, {2.0e7, ' ', '8'}, {50.0, ' ', ' '}});
    Rinex2 r(text);
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    ASSERT_EQ(r.next(), kOk);  // the event and its type list
    EXPECT_EQ(r.state->typeCount, 3);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.signal(0, 1).pseudorange, 2.0e7 + 1.0);
    EXPECT_EQ(r.signal(0, 0).pseudorange, 2.0e7);
    EXPECT_EQ(r.signal(0, 0).cn0, 50.0f);
    EXPECT_EQ(r.next(), kEnd);
}

TEST(Rinex2Obs, EventWithoutRecordsReadsNothingMore) {
    Rinex2 r(rinex2Header({"C1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 4, {}, 0) +
             rinex2Epoch(19, 1, 1, 0, 0, 30.0, 0, {"G07"}) + rinex2Observations({{2.0e7, ' ', '8'}}));
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.record().satCount, 1);
    EXPECT_EQ(r.sat(0).svid, 7);
}

TEST(Rinex2Obs, SatelliteListsAndNumbers) {
    // Fourteen satellites: the continuation line starts at column 33, or at
    // column 1 when its columns 2-3 hold a number.
    std::vector<std::string> names = {"G01", "G02", "G33", "X04", "R05", "E06", "S20",
                                      "S19", "G09", "J01", "G11", "G12", "G13", " 14"};
    std::string observations;
    for (std::size_t i = 0; i < names.size(); ++i)
        observations += rinex2Observations({{2.0e7 + i, ' ', '8'}});
    const int expected[] = {1, 2, 255, 255, 42, 76, 120, 255, 9, 201, 11, 12, 13, 14};
    Rinex2 r(rinex2Header({"C1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, names) + observations);
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.record().satCount, 14);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(r.sat(i).svid, expected[i]) << names[i];
    EXPECT_EQ(r.signal(12, 0).pseudorange, 2.0e7 + 12);
    EXPECT_EQ(r.signal(13, 0).pseudorange, 2.0e7 + 13);
    EXPECT_EQ(r.signal(6, 24).pseudorange, 2.0e7 + 6);  // SBAS L1
    EXPECT_EQ(r.signal(5, 17).pseudorange, 2.0e7 + 5);  // Galileo E1
    EXPECT_EQ(r.sat(9).signals[0].flags, 0);            // QZSS in RINEX 2: counted, no signal

    std::string atColumnOne = rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, std::vector<std::string>(12, "G01"), 13);
    atColumnOne += "G13\n";
    std::string obs13;
    for (int i = 0; i < 13; ++i) obs13 += rinex2Observations({{2.0e7 + i, ' ', '8'}});
    Rinex2 first(rinex2Header({"C1"}) + atColumnOne + obs13);
    ASSERT_EQ(first.header(), kOk);
    ASSERT_EQ(first.next(), kOk);
    EXPECT_EQ(first.sat(12).svid, 13);
}

TEST(Rinex2Obs, EpochSizeLimits) {
    // 81 satellites: the first 80 are kept, the 81st read and passed over.
    std::vector<std::string> names(81, "G01");
    names[80] = "G02";
    std::string observations;
    for (int i = 0; i < 81; ++i) observations += rinex2Observations({{2.0e7 + i, ' ', '8'}});
    Rinex2 r(rinex2Header({"C1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, names) + observations +
             rinex2Epoch(19, 1, 1, 0, 0, 30.0, 0, {"G03"}) + rinex2Observations({{2.0e7, ' ', '8'}}));
    ASSERT_EQ(r.header(), kOk);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.record().satCount, 80);
    EXPECT_EQ(r.signal(79, 0).pseudorange, 2.0e7 + 79);
    ASSERT_EQ(r.next(), kOk);
    EXPECT_EQ(r.sat(0).svid, 3);

    Rinex2 tooMany(rinex2Header({"C1"}) + rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G01"}, 225) +
                   rinex2Observations({{2.0e7, ' ', '8'}}));
    ASSERT_EQ(tooMany.header(), kOk);
    EXPECT_EQ(tooMany.next(), 0x800405A7u);
}

TEST(Rinex2Obs, EndOfFileAndInvalidLines) {
    const std::string header = rinex2Header({"C1", "L1", "P1", "P2", "C2", "S1"});
    const std::string epoch = rinex2Epoch(19, 1, 1, 0, 0, 0.0, 0, {"G01", "G02"});
    const std::string sat = rinex2Observations({{2.0e7, ' ', '8'}, {}, {}, {}, {}, {}});
    // Cut inside the second satellite's lines: the end of the file.
    Rinex2 cut(header + epoch + sat + sat.substr(0, 81));
    ASSERT_EQ(cut.header(), kOk);
    EXPECT_EQ(cut.next(), kEnd);
    // A line that is not an epoch line, with more after it: code 39.
    Rinex2 junk(header + "junk line\n" + epoch + sat + sat);
    ASSERT_EQ(junk.header(), kOk);
    EXPECT_EQ(junk.next(), 0x800405A7u);
    // The same as the file's last line: its end.
    Rinex2 last(header + epoch + sat + sat + " \r\n");
    ASSERT_EQ(last.header(), kOk);
    EXPECT_EQ(last.next(), kOk);
    EXPECT_EQ(last.next(), kEnd);
    // A header without its end.
    Rinex2 noEnd(kel::test::headerLine("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE"));
    EXPECT_EQ(noEnd.header(), 0x800405A6u);
}

TEST(Rinex2Obs, HeaderBlocks) {
    const std::string extra =
        kel::test::headerLine("MRKR", "MARKER NAME") + kel::test::headerLine("9080.1.34", "MARKER NUMBER") +
        kel::test::headerLine("gAGE                UPC", "OBSERVER / AGENCY") +
        kel::test::headerLine("IR2200716006        ASHTECH UZ-12       CQ00", "REC # / TYPE / VERS") +
        kel::test::headerLine("482                 AOAD/M_T        NONE", "ANT # / TYPE") +
        kel::test::headerLine("   4789028.4701    176610.0133   4195017.0310", "APPROX POSITION XYZ") +
        kel::test::headerLine("         0.9030         0.1000        -0.2500", "ANTENNA: DELTA H/E/N");
    Rinex2 r(rinex2Header({"C1"}, extra));
    ASSERT_EQ(r.header(), kOk);
    const std::uint8_t* setup = r.state->output.receiverSetup;
    auto text = [&](int offset, int width) {
        return std::string(reinterpret_cast<const char*>(setup + offset),
                           strnlen(reinterpret_cast<const char*>(setup + offset), width));
    };
    EXPECT_EQ(text(16, 60), "MRKR");
    EXPECT_EQ(setup[20], 0);  // a short text ends in zero bytes
    EXPECT_EQ(text(76, 20), "9080.1.34");
    EXPECT_EQ(text(96, 20), "gAGE");
    EXPECT_EQ(text(116, 40), "UPC");
    EXPECT_EQ(text(156, 20), "IR2200716006");
    EXPECT_EQ(text(176, 20), "ASHTECH UZ-12");
    EXPECT_EQ(text(196, 20), "CQ00");
    EXPECT_EQ(text(216, 20), "482");
    EXPECT_EQ(text(236, 20), "AOAD/M_T        NONE");
    float f[3];
    std::memcpy(f, setup + 256, sizeof f);
    EXPECT_EQ(f[0], 0.9030f);
    EXPECT_EQ(f[1], 0.1f);
    EXPECT_EQ(f[2], -0.25f);
    double xyz[3];
    std::memcpy(xyz, r.state->output.pvtCartesian + 16, sizeof xyz);
    EXPECT_EQ(xyz[0], 4789028.4701);
    EXPECT_EQ(xyz[1], 176610.0133);
    EXPECT_EQ(xyz[2], 4195017.0310);
}

}  // namespace
