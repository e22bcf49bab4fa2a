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
#include "engine/settings/settings_values.h"
#include "tests/corrections/rtcm3_store_checks.h"

namespace {

using namespace rtcm3test;

constexpr int kStation = 2003;  // the encoder's station id

// Half the resolution of the fields a value went through (m).
struct Resolution {
    double code;
    double phase;
};
constexpr Resolution kMsm4Half{0.5 * kLightMsM / 16777216.0, 0.5 * kLightMsM / 536870912.0};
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

// How a run's frames carry the file's values: MSM subtype (0 legacy).
struct Expectations {
    int subtype;
    bool glonassClass3Bias;
    std::int64_t lockL1;
    std::int64_t lockL2;

    bool msm() const { return subtype != 0; }
    bool sendsCode() const { return subtype != 2; }
    bool sendsPhase() const { return subtype != 1; }
    bool fullRange() const { return subtype == 0 || subtype >= 4; }
    Resolution half() const { return subtype == 0 ? kLegacyHalf : subtype >= 6 ? kMsm7Half : kMsm4Half; }
    // Half the C/N0 resolution; negative when the message carries none.
    double cn0Half() const { return subtype >= 6 ? 0.03125 : subtype >= 4 ? 0.5 : -1.0; }
};

// Compares the published epoch with the file's cells of GPS, GLONASS and
// Galileo; returns the number of values compared.
int expectEpoch(const BaseMeasSet& set, const StreamEpoch& e, const Expectations& x) {
    int compared = 0;
    const Resolution half = x.half();
    for (const ObservedCell& c : e.cells) {
        const int svid = svidOf(c.satellite);
        if (svid == 0) continue;
        const bool l2 = c.signalType == 2 || c.signalType == 3 || c.signalType == 10 || c.signalType == 11;
        bool sendsCode = x.sendsCode();
        bool sendsPhase = x.sendsPhase();
        if (!x.msm()) {
            const LegacyChoice ch = legacyChoice(e, c.satellite);
            if (ch.l1 < 0) continue;
            sendsCode = c.signalType == ch.l1 || c.signalType == ch.l2Code;
            sendsPhase = c.signalType == ch.l1 || c.signalType == ch.l2Phase;
        }
        const BaseSatMeas* sat = satOf(set, svid);
        const std::string where = c.satellite + " type " + std::to_string(c.signalType);
        const int rangeKind = x.fullRange() ? 0 : 1;
        if (sendsCode && !std::isnan(c.code)) {
            const BaseSignalMeas* s = holderOf(sat, c.signalType, kBaseSignalPseudorange);
            EXPECT_NE(s, nullptr) << where;
            if (s == nullptr) continue;
            double error = s->pseudorange - c.code;
            if (!x.fullRange()) error -= std::round(error / kLightMsM) * kLightMsM;
            EXPECT_NEAR(error, 0.0, half.code + 1e-6) << where;
            EXPECT_EQ(s->rangeKind, rangeKind) << where;
            ++compared;
            const BaseSignalMeas* own = slotOf(sat, c.signalType);
            if (x.cn0Half() > 0 && own == s) {
                const double cn0 = std::isnan(c.strength) ? 0.0 : c.strength;
                EXPECT_NEAR(s->cn0, cn0, x.cn0Half() + 1e-6) << where;
            } else if (x.cn0Half() < 0) {
                EXPECT_EQ(s->cn0, UNKNOWN_VALUE_F) << where;
            }
        }
        if (sendsPhase && !std::isnan(c.phase)) {
            const BaseSignalMeas* s = holderOf(sat, c.signalType, kBaseSignalPhase);
            EXPECT_NE(s, nullptr) << where;
            if (s == nullptr) continue;
            EXPECT_EQ(s->rangeKind, rangeKind) << where;
            EXPECT_EQ(s->lockTime, l2 && !x.msm() ? x.lockL2 : x.lockL1) << where;
            const BaseSignalMeas* own = slotOf(sat, c.signalType);
            if (x.msm() && own == s) {
                EXPECT_NE(s->flags & kBaseSignalFromMsm, 0) << where;
                EXPECT_EQ((s->flags & kBaseSignalHalfCycle) != 0, (c.lli & 2) != 0) << where;
            }
            ++compared;
            if (!x.fullRange()) continue;  // the phase range lacks its whole milliseconds
            double expected = c.phase - cyclesTakenOut(e, c.satellite, c.signalType);
            if (x.glonassClass3Bias) expected += class3GlonassBias(s->signalType, sat->freqNr);
            EXPECT_NEAR(s->phase, expected, half.phase / kShortestWavelength + 1e-6) << where;
        }
    }
    return compared;
}

// Feeds a station stream; checks every frame decodes, every epoch is
// published with the file's values, and no engine assertion is counted.
void runStream(Feeder& f, const StationStream& stream, int subtype, bool glonassClass3Bias, int minCompared) {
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
        Expectations x{subtype, glonassClass3Bias, -1, -1};
        if (subtype >= 6) {
            x.lockL1 = x.lockL2 = p.at("PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION[0]");
        } else if (subtype >= 2) {
            x.lockL1 = x.lockL2 = p.at("PHASERANGE_LOCK_TIME_INDICATOR[0]");
        } else if (subtype == 0) {
            x.lockL1 = p.at("SAT[0].REFSIG_BASIC.LOCK_TIME_INDICATOR");
            x.lockL2 = p.at("SAT[0].DELTASIG_BASIC.LOCK_TIME_INDICATOR");
        }
        EXPECT_GT(expectEpoch(base->epoch, e, x), minCompared) << "epoch " << n;
    }
    EXPECT_EQ(Feeder::assertions(), assertionsBefore);
}

struct StationHeader {
    double x, y, z, antennaHeight;
    const char* antenna;
    const char* antennaSerial;
    const char* receiver;
    const char* firmware;
    std::int32_t receiverClass;
    std::int32_t quarterCycle;
};

// ac660270.18o (APPROX POSITION XYZ, ANTENNA: DELTA H/E/N, ANT # / TYPE,
// REC # / TYPE / VERS): "TRIMBLE " gives class 3 and aligned phases.
constexpr StationHeader kAc66{-3989020.8480, 48645.1764,      4959993.9990, 0.0083, "TRM59800.80     SCIT",
                              "0220335603",  "TRIMBLE NETR9", "5.22",       3,      2};
// CEDA00USA_R_20182100000_23H_15S_MO.rnx: "GNSS RECEIVER" is of class 1.
constexpr StationHeader kCeda{-1882182.8402, -4464343.6597,   4136557.1040, 0.0083, "TRM59800.80     SCIS",
                              "220062103",   "GNSS RECEIVER", "5.1.0",      1,      0};

void expectStation(DiffCorrContext* dc, const StationHeader& h) {
    const BaseStation* base = stationOf(dc, kStation);
    ASSERT_NE(base, nullptr);
    EXPECT_NEAR(base->arp.x, h.x, 0.00005);
    EXPECT_NEAR(base->arp.y, h.y, 0.00005);
    EXPECT_NEAR(base->arp.z, h.z, 0.00005);
    EXPECT_NEAR(base->reference.l1.point.x, h.x, 0.00005);
    EXPECT_EQ(base->positionSource, kBasePositionRtcm3);
    EXPECT_EQ(base->positionValid, 1);
    EXPECT_NEAR(base->antennaHeight, h.antennaHeight, 0.00005);
    EXPECT_STREQ(base->antennaDescriptor, h.antenna);
    EXPECT_STREQ(base->antennaSerial, h.antennaSerial);
    EXPECT_STREQ(base->receiverType, h.receiver);
    EXPECT_STREQ(base->receiverFirmware, h.firmware);
    EXPECT_EQ(base->receiverTypeCode, h.receiverClass);
    EXPECT_EQ(base->quarterCycle, h.quarterCycle);
}

struct RealRun {
    const char* what;
    const char* only;
    int subtype;          // 0 legacy
    bool glonassInStore;  // GLONASS channels as navigation records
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
    runStream(f, stream, run.subtype, true, 40);
    expectStation(f.engine().diffCorr, kAc66);
}

INSTANTIATE_TEST_SUITE_P(Runs, Ac66Stream,
                         ::testing::Values(RealRun{"Msm7", "1077,1087", 7, false},
                                           RealRun{"Legacy", "1004,1012", 0, false}),
                         [](const ::testing::TestParamInfo<RealRun>& i) {
                             return std::string(i.param.what);
                         });

// The CEDA stream has no GPS satellite: RTK data may be at most 10 s old so
// that each 15-s epoch is published.
class CedaStream : public ::testing::TestWithParam<RealRun> {
protected:
    void SetUp() override { saved_ = dcaRTKCorr; }
    void TearDown() override { dcaRTKCorr = saved_; }
    std::int32_t saved_ = 0;
};

TEST_P(CedaStream, PublishesEveryEpochWithTheFileObservations) {
    const RealRun& run = GetParam();
    const StationStream stream = stationStream(
        std::string("@rinex/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz --start 09:34:15 --epochs 4 "
                    "--station --observations --only ") +
        run.only);
    ASSERT_FALSE(stream.glonassChannels.empty());
    Feeder f;
    ASSERT_EQ(f.initStatus(), kPPEComputeSuccess);
    dcaRTKCorr = 100;  // 0.1 s
    initDiffCorrConfig(f.engine().diffCorr);
    ASSERT_EQ(f.engine().diffCorr->settings.maxRtkAge, 10.0);
    if (run.glonassInStore) {
        // Test-built GLONASS almanac records of the GLONASS SLOT / FRQ # line.
        SatNavGLOStore* glo = f.engine().stores.glo;
        ASSERT_NE(glo, nullptr);
        for (const auto& [slot, channel] : stream.glonassChannels) {
            SatNavGLOAlm& alm = glo->almanacs[slot - 1];
            alm.N = 1;
            alm.SVID = static_cast<std::uint8_t>(37 + slot);
            alm.freqNr = static_cast<std::uint8_t>(channel + 8);
        }
    }
    runStream(f, stream, run.subtype, false, 10);
    expectStation(f.engine().diffCorr, kCeda);
    // The GLONASS satellites carry the header's channels.
    const BaseMeasSet& epoch = stationOf(f.engine().diffCorr, kStation)->epoch;
    int glonass = 0;
    for (const auto& [slot, channel] : stream.glonassChannels) {
        const BaseSatMeas* sat = satOf(epoch, 37 + slot);
        if (sat == nullptr) continue;
        EXPECT_EQ(sat->freqNr, channel + 8) << "R" << slot;
        ++glonass;
    }
    if (std::string(run.only).find("108") != std::string::npos) {
        EXPECT_GT(glonass, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CedaStream,
    ::testing::Values(RealRun{"Msm1", "1091,1081", 1, true}, RealRun{"Msm2", "1092,1082", 2, true},
                      RealRun{"Msm3", "1093,1083", 3, true}, RealRun{"Msm4", "1094,1084", 4, true},
                      RealRun{"Msm5", "1095,1085", 5, false}, RealRun{"Msm6", "1096,1086", 6, true},
                      RealRun{"Msm7", "1097,1087", 7, false}),
    [](const ::testing::TestParamInfo<RealRun>& i) { return std::string(i.param.what); });

}  // namespace
