// RTCM 3 observation store: real RINEX epochs packed by the python3 encoder
// into station messages and legacy or MSM observation frames go through the
// feeder (parser slot 2 and `store`); the published epochs hold the file's
// observations. Edge cases of the legacy and MSM stores on small records.
#include "engine/corrections/rtcm3_observation_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/corrections/corrections_seams.h"
#include "tests/corrections/rtcm3_store_checks.h"

namespace {

using namespace rtcm3test;

constexpr int kStation = 2003;  // the encoder's station id

// The header of ac660270.18o (APPROX POSITION XYZ, ANTENNA: DELTA H/E/N,
// ANT # / TYPE, REC # / TYPE / VERS).
constexpr double kAc66X = -3989020.8480;
constexpr double kAc66Y = 48645.1764;
constexpr double kAc66Z = 4959993.9990;
constexpr double kAc66AntennaHeight = 0.0083;

// Half the resolution of the fields a value went through (m).
struct Resolution {
    double code;
    double phase;
};
constexpr Resolution kMsm7Half{0.5 * kLightMsM / 536870912.0, 0.5 * kLightMsM / 2147483648.0};
constexpr Resolution kLegacyHalf{0.01, 0.00025};
constexpr double kShortestWavelength = 0.18;  // m, bounds the phase tolerance in cycles

// Which cells of the file a legacy frame carries: the first L1 signal with a
// pseudorange (its phase too), the first L2 signal with a pseudorange and the
// first with a phase (GPS L2C before L2P, GLONASS L2 C/A before L2P).
struct LegacyChoice {
    int l1 = -1;
    int l2Code = -1;
    int l2Phase = -1;
};
LegacyChoice legacyChoice(const StreamEpoch& e, const std::string& satellite) {
    const bool glo = satellite[0] == 'R';
    auto has = [&](int type, bool phase) {
        for (const ObservedCell& c : e.cells)
            if (c.satellite == satellite && c.signalType == type && !std::isnan(phase ? c.phase : c.code))
                return true;
        return false;
    };
    static const int kL1[2][2] = {{0, 1}, {8, 9}};
    static const int kL2[2][2] = {{3, 2}, {11, 10}};
    LegacyChoice ch;
    for (int t : kL1[glo ? 1 : 0])
        if (ch.l1 < 0 && has(t, false)) ch.l1 = t;
    for (int t : kL2[glo ? 1 : 0]) {
        if (ch.l2Code < 0 && has(t, false)) ch.l2Code = t;
        if (ch.l2Phase < 0 && has(t, true)) ch.l2Phase = t;
    }
    if (!has(ch.l1, true)) ch.l1 = -2;  // no L1 phase: the satellite is not sent as valid
    return ch;
}

struct Expectations {
    bool msm;
    bool glonassClass3Bias;
    std::int64_t lockL1;
    std::int64_t lockL2;
};

// Compares the published epoch with the file's cells of GPS, GLONASS and
// Galileo; returns the number of values compared.
int expectEpoch(const BaseMeasSet& set, const StreamEpoch& e, const Expectations& x) {
    int compared = 0;
    const Resolution half = x.msm ? kMsm7Half : kLegacyHalf;
    for (const ObservedCell& c : e.cells) {
        const int svid = svidOf(c.satellite);
        if (svid == 0) continue;
        const bool l2 = c.signalType == 2 || c.signalType == 3 || c.signalType == 10 || c.signalType == 11;
        bool sendsCode = x.msm;
        bool sendsPhase = x.msm;
        if (!x.msm) {
            const LegacyChoice ch = legacyChoice(e, c.satellite);
            if (ch.l1 < 0) continue;
            sendsCode = c.signalType == ch.l1 || c.signalType == ch.l2Code;
            sendsPhase = c.signalType == ch.l1 || c.signalType == ch.l2Phase;
        }
        const BaseSatMeas* sat = satOf(set, svid);
        const std::string where = c.satellite + " type " + std::to_string(c.signalType);
        if (sendsCode && !std::isnan(c.code)) {
            const BaseSignalMeas* s = holderOf(sat, c.signalType, kBaseSignalPseudorange);
            EXPECT_NE(s, nullptr) << where;
            if (s == nullptr) continue;
            EXPECT_NEAR(s->pseudorange, c.code, half.code + 1e-6) << where;
            EXPECT_EQ(s->rangeKind, 0) << where;
            ++compared;
            const BaseSignalMeas* own = slotOf(sat, c.signalType);
            if (x.msm && own == s) {
                const double cn0 = std::isnan(c.strength) ? 0.0 : c.strength;
                EXPECT_NEAR(s->cn0, cn0, 0.03125 + 1e-6) << where;
            }
            if (!x.msm) {
                EXPECT_EQ(s->cn0, UNKNOWN_VALUE_F) << where;
            }
        }
        if (sendsPhase && !std::isnan(c.phase)) {
            const BaseSignalMeas* s = holderOf(sat, c.signalType, kBaseSignalPhase);
            EXPECT_NE(s, nullptr) << where;
            if (s == nullptr) continue;
            double expected = c.phase - cyclesTakenOut(e, c.satellite, c.signalType);
            if (x.glonassClass3Bias) expected += class3GlonassBias(s->signalType, sat->freqNr);
            EXPECT_NEAR(s->phase, expected, half.phase / kShortestWavelength + 1e-6) << where;
            EXPECT_EQ(s->lockTime, l2 && !x.msm ? x.lockL2 : x.lockL1) << where;
            EXPECT_EQ(s->rangeKind, 0) << where;
            const BaseSignalMeas* own = slotOf(sat, c.signalType);
            if (x.msm && own == s) {
                EXPECT_NE(s->flags & kBaseSignalFromMsm, 0) << where;
                EXPECT_EQ((s->flags & kBaseSignalHalfCycle) != 0, (c.lli & 2) != 0) << where;
            }
            ++compared;
        }
    }
    return compared;
}

// Feeds a station stream; checks every frame decodes, every epoch is
// published with the file's values, and no engine assertion is counted.
void runStream(Feeder& f, const StationStream& stream, bool msm, bool glonassClass3Bias) {
    ASSERT_FALSE(stream.epochs.empty()) << "python3 encoder did not run";
    const int assertionsBefore = Feeder::assertions();
    DiffCorrContext* dc = f.engine().diffCorr;
    const RoverTime first = roverTimeOf(stream.epochs.front().time);
    for (const StreamFrame& fr : stream.station) EXPECT_TRUE(f.feed(fr.bytes, first).produced);
    EXPECT_EQ(dc->leapSeconds, 18);
    for (std::size_t n = 0; n < stream.epochs.size(); ++n) {
        const StreamEpoch& e = stream.epochs[n];
        ASSERT_FALSE(e.frames.empty());
        for (const StreamFrame& fr : e.frames) ASSERT_TRUE(f.feed(fr.bytes, roverTimeOf(e.time)).produced);
        BaseStation* base = stationOf(dc, kStation);
        ASSERT_NE(base, nullptr);
        EXPECT_NEAR(base->epoch.time, e.time, 1e-6) << "epoch " << n << " published";
        EXPECT_EQ(base->epoch.valid, 1);
        EXPECT_EQ(dc->rtkBase, base);
        const auto& p = e.frames.front().packed;
        Expectations x{msm, glonassClass3Bias, 0, 0};
        if (msm) {
            x.lockL1 = x.lockL2 = p.at("PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION[0]");
        } else {
            x.lockL1 = p.at("SAT[0].REFSIG_BASIC.LOCK_TIME_INDICATOR");
            x.lockL2 = p.at("SAT[0].DELTASIG_BASIC.LOCK_TIME_INDICATOR");
        }
        EXPECT_GT(expectEpoch(base->epoch, e, x), 40) << "epoch " << n;
    }
    EXPECT_EQ(Feeder::assertions(), assertionsBefore);
}

void expectAc66Station(DiffCorrContext* dc) {
    const BaseStation* base = stationOf(dc, kStation);
    ASSERT_NE(base, nullptr);
    EXPECT_NEAR(base->arp.x, kAc66X, 0.00005);
    EXPECT_NEAR(base->arp.y, kAc66Y, 0.00005);
    EXPECT_NEAR(base->arp.z, kAc66Z, 0.00005);
    EXPECT_NEAR(base->reference.l1.point.x, kAc66X, 0.00005);
    EXPECT_EQ(base->positionSource, kBasePositionRtcm3);
    EXPECT_EQ(base->positionValid, 1);
    EXPECT_NEAR(base->antennaHeight, kAc66AntennaHeight, 0.00005);
    EXPECT_STREQ(base->antennaDescriptor, "TRM59800.80     SCIT");
    EXPECT_STREQ(base->antennaSerial, "0220335603");
    EXPECT_STREQ(base->receiverType, "TRIMBLE NETR9");
    EXPECT_STREQ(base->receiverFirmware, "5.22");
    EXPECT_EQ(base->receiverTypeCode, 3);  // "TRIMBLE " rule
    EXPECT_EQ(base->quarterCycle, 2);
}

struct RealRun {
    const char* what;
    const char* only;
    bool msm;
};

class Ac66Stream : public ::testing::TestWithParam<RealRun> {};

TEST_P(Ac66Stream, PublishesEveryEpochWithTheFileObservations) {
    const RealRun& run = GetParam();
    const StationStream stream =
        stationStream(std::string("@rinex/ac660270.18o.Z --nav @rinex/p1462100.18g --epochs 5 "
                                  "--station --observations --only ") +
                      run.only);
    Feeder f;
    ASSERT_EQ(f.initStatus(), kPPEComputeSuccess);
    runStream(f, stream, run.msm, true);
    expectAc66Station(f.engine().diffCorr);
}

INSTANTIATE_TEST_SUITE_P(Runs, Ac66Stream,
                         ::testing::Values(RealRun{"Msm7", "1077,1087", true},
                                           RealRun{"Legacy", "1004,1012", false}),
                         [](const ::testing::TestParamInfo<RealRun>& i) {
                             return std::string(i.param.what);
                         });

}  // namespace
