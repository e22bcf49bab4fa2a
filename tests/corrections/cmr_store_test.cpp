// CMR and CMR+ store end to end: frames through the CMR parser (slot 3) and
// the message store, results read back from the station record of the
// correction context. The epochs of a real RINEX file packed by the python3
// encoder come back as published epochs; the epoch time (240-s roll-over,
// GLONASS leap seconds, clock offset), epoch hand-over, signal slots, the
// skipped blocks and the location records are table tests on frames of
// the test writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/cmr_parser.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/navdecode/glo_decoder.h"
#include "engine/navdecode/nav_store.h"
#include "tests/corrections/cmr_encoded_epochs.h"
#include "tests/corrections/cmr_writer.h"
#include "tests/corrections/rtcm3_feeder.h"

namespace {

using rtcm3test::Fed;
using rtcm3test::RoverTime;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCmrSlot = 3;
constexpr double kC = 299792458.0;         // m/s
constexpr double kLightMs = 299792.458;    // m
constexpr double kGpsL1 = kC / 1575.42e6;  // IS-GPS-200 carriers
constexpr double kGpsL2 = kC / 1227.60e6;
constexpr double kWeekS = 604800.0;
constexpr std::uint16_t kWeek = 2000;
constexpr std::uint32_t kDayFour = 345600000;  // ms of week, a multiple of 240 s
constexpr std::int8_t kNoLeap = -128;
constexpr std::uint8_t kStation = 9;

// GLONASS ICD carriers of frequency number n.
double gloL1(int n) { return kC / (1602e6 + n * 562.5e3); }
double gloL2(int n) { return kC / (1246e6 + n * 437.5e3); }

// Frequency numbers of the GLONASS slots the tables use.
struct SlotChannel {
    int slot;
    int channel;
};
constexpr SlotChannel kTableChannels[] = {{1, 1}, {2, -4}, {3, 5}, {4, 6}};

RoverTime roverAt(double gpsSeconds) {
    const double week = std::floor(gpsSeconds / kWeekS);
    return {static_cast<std::uint32_t>(std::llround((gpsSeconds - week * kWeekS) * 1000.0)),
            static_cast<std::uint16_t>(week)};
}

// Distance of a to b modulo m, in [0, m/2].
double moduloDistance(double a, double b, double m) {
    const double d = std::fmod(std::fabs(a - b), m);
    return std::min(d, m - d);
}

class CmrStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
        ctx = feeder.engine().diffCorr;
        ASSERT_NE(ctx, nullptr);
        CMR_initState(&ctx->settings.cmrState);
        ctx->settings.codePhaseBiasMode = 0;  // published phases as stored
        ctx->settings.movingBase = 0;
    }

    Fed feed(const Bytes& frame, RoverTime time, std::int8_t leap = kNoLeap) {
        return feeder.feed(frame, time, leap, false, kCmrSlot);
    }
    Fed feed(const cmrtest::Frame& frame, RoverTime time, std::int8_t leap = kNoLeap) {
        return feed(frame.bytes, time, leap);
    }

    // A GLONASS ephemeris of the slot giving its frequency number.
    void addChannel(int slot, int channel) {
        SatNavGLOEph e{};
        e.TOW = 100000;
        e.WNc = kWeek;
        e.SVID = static_cast<std::uint8_t>(37 + slot);
        e.freqNr = static_cast<std::uint8_t>(channel + 8);
        e.t_oe = 100800;
        e.WNt_oe = kWeek;
        e.P1 = 30;
        e.tb = 600;
        SatNav_StoreNavRecord(&feeder.engine().stores, &e, kSatNavGLO);
        ASSERT_EQ(SatNav_GLOGetFrequencyNr(&feeder.engine().stores, e.SVID, -1, nullptr), channel + 8);
    }
    void addTableChannels() {
        for (const SlotChannel& c : kTableChannels) addChannel(c.slot, c.channel);
    }

    // Every station record free and empty, no station serving RTK.
    void clearStations() {
        for (BaseStation& b : ctx->bases) {
            resetBaseStation(&b);
            b.stationId = -1;
        }
        ctx->rtkBase = nullptr;
        ctx->lastBase = nullptr;
    }

    BaseStation* station(int id) const {
        for (BaseStation& b : ctx->bases)
            if (b.stationId == id) return &b;
        return nullptr;
    }

    rtcm3test::Feeder feeder;
    DiffCorrContext* ctx = nullptr;
};

// Satellites of a message: PRNs first.. with made-up ranges.
std::vector<cmrtest::Satellite> satellites(int first, int count) {
    std::vector<cmrtest::Satellite> out;
    for (int i = 0; i < count; ++i) {
        cmrtest::Satellite s;
        s.prn = static_cast<std::uint8_t>(first + i);
        s.pseudorange = static_cast<std::uint32_t>(9'000'000 + 77'777 * i);
        s.carrier = 300 * i - 900;
        s.snr = 9;
        s.cycleSlips = 2;
        out.push_back(s);
    }
    return out;
}

cmrtest::Observables observables(std::uint8_t messageType, std::uint32_t epochMs, int first = 1,
                                 int count = 4) {
    cmrtest::Observables o;
    o.station = kStation;
    o.messageType = messageType;
    o.epochMs = epochMs;
    o.clockValidity = 0;
    o.satellites = satellites(first, count);
    return o;
}

// --- the real file ---------------------------------------------------------------

TEST_F(CmrStoreTest, EpochsOfTheRinexFileArePublishedWithTheFilesObservations) {
    const cmrtest::EncodedFile file = cmrtest::encodedAc66();
    ASSERT_GT(file.epochs.size(), 10u) << "python3 encoder did not run";
    for (const auto& [slot, channel] : file.channels) addChannel(slot, channel);
    ASSERT_FALSE(file.channels.empty());

    int checkedSignals = 0;
    int gloSignals = 0;
    for (std::size_t e = 0; e < file.epochs.size(); ++e) {
        const cmrtest::EncodedEpoch& epoch = file.epochs[e];
        const RoverTime rover = roverAt(epoch.gpsSeconds + 0.2);
        for (const cmrtest::EncodedFrame& f : epoch.frames) {
            const Fed fed = feed(f.bytes, rover, 18);
            ASSERT_TRUE(fed.produced);
            EXPECT_EQ(fed.id, kCmrObservablesId);
            std::set<int> sats;
            for (const cmrtest::EncodedSignal& s : f.signals) sats.insert(s.svid);
            EXPECT_EQ(fed.result, sats.size()) << "epoch " << e;
        }
        if (e == 0) continue;
        // The new epoch handed the previous one over: it is the published one.
        const BaseStation* base = station(cmrtest::kEncodedStation);
        ASSERT_NE(base, nullptr);
        const BaseMeasSet& published = base->epoch;
        const cmrtest::EncodedEpoch& previous = file.epochs[e - 1];
        SCOPED_TRACE("published epoch " + std::to_string(e - 1));
        EXPECT_NEAR(published.time, previous.gpsSeconds, 1e-6);
        EXPECT_EQ(published.clockRange, 0.0);
        EXPECT_EQ(published.complete, 1);
        std::set<int> sats;
        for (const cmrtest::EncodedFrame& f : previous.frames)
            for (const cmrtest::EncodedSignal& s : f.signals) {
                sats.insert(s.svid);
                const bool glonass = s.svid > 37;
                const int channel = glonass ? file.channels.at(s.svid - 37) : 0;
                const bool l1 = s.signalType == 0 || s.signalType == 8;
                const double lambda =
                    glonass ? (l1 ? gloL1(channel) : gloL2(channel)) : (l1 ? kGpsL1 : kGpsL2);
                // Casts: the set is const, the lookups do not create.
                BaseSatMeas* sat = getBaseSatMeas(const_cast<BaseMeasSet*>(&published), s.svid, 0, 0);
                ASSERT_NE(sat, nullptr) << s.svid;
                EXPECT_EQ(sat->freqNr, glonass ? channel + 8 : 0);
                const BaseSignalMeas* slot = getBaseSignalMeas(sat, static_cast<SignalType>(s.signalType), 0);
                ASSERT_NE(slot, nullptr) << s.svid << " type " << s.signalType;
                EXPECT_EQ(slot->rangeKind, 1);
                if (!std::isnan(s.code)) {
                    EXPECT_TRUE(slot->flags & kBaseSignalPseudorange);
                    EXPECT_LE(moduloDistance(slot->pseudorange, s.code, kLightMs), lambda / 16)
                        << s.svid << " type " << s.signalType;
                }
                if (!std::isnan(s.phase)) {
                    EXPECT_TRUE(slot->flags & kBaseSignalPhase);
                    EXPECT_NEAR(slot->phase, s.phase - static_cast<double>(s.cyclesTakenOut), 1.0 / 256)
                        << s.svid << " type " << s.signalType;
                    EXPECT_NEAR(slot->phaseRange, slot->phase * lambda, 1e-6);
                }
                EXPECT_FLOAT_EQ(slot->cn0,
                                l1 ? (s.snrField != 0 ? 2.0f * s.snrField + 28 : 0.0f) : 4.0f * s.snrField);
                EXPECT_EQ(slot->lossOfContinuity, s.slips);
                ++checkedSignals;
                if (glonass) ++gloSignals;
            }
        EXPECT_EQ(published.satCount, static_cast<int>(sats.size()));
    }
    EXPECT_GT(checkedSignals, 300);
    EXPECT_GT(gloSignals, 50);
}

// --- epoch time --------------------------------------------------------------------

struct EpochTimeCase {
    const char* what;
    std::uint8_t messageType;
    std::uint8_t version;
    std::uint32_t epochMs;
    std::uint8_t validity;
    std::int16_t clockOffset;  // 0.5 us
    std::uint32_t roverTow;    // ms
    std::int8_t leap;
    bool enabled;
    bool stored;
    double time;        // s of week
    double clockRange;  // m
};

TEST_F(CmrStoreTest, EpochTime) {
    const EpochTimeCase cases[] = {
        {"1 ms before the 240-s roll-over, rover 100 ms into the next period", 0, 3, 239999, 0, 0,
         kDayFour + 100, kNoLeap, true, true, 345599.999, 0.0},
        {"GPS epoch within the rover's period", 0, 3, 50000, 0, 0, kDayFour + 50100, kNoLeap, true, true,
         345650.0, 0.0},
        {"GLONASS epoch time plus the leap seconds", 3, 3, 32000, 0, 0, kDayFour + 50100, 18, true, true,
         345650.0, 0.0},
        {"GLONASS leap seconds past the roll-over", 3, 3, 235000, 0, 0, kDayFour + 13100, 18, true, true,
         345613.0, 0.0},
        {"GLONASS without leap seconds stores nothing", 3, 3, 227000, 0, 0, kDayFour + 5100, kNoLeap, true,
         false, 0, 0},
        {"valid clock bias: the offset moves the epoch", 0, 3, 50000, 3, -200, kDayFour + 50100, kNoLeap,
         true, true, 345650.0001, -29979.2458},
        {"GPS version 2 counts the offset from -1000", 0, 2, 50000, 3, 100, kDayFour + 50100, kNoLeap, true,
         true, 345649.99945, 164885.8519},
        {"GLONASS version 2: offset as sent", 3, 2, 32000, 3, 100, kDayFour + 50100, 18, true, true,
         345649.99995, 14989.6229},
        {"invalid clock bias: offset kept, epoch not moved", 0, 3, 50000, 0, 100, kDayFour + 50100, kNoLeap,
         true, true, 345650.0, 14989.6229},
        {"observables disabled", 0, 3, 50000, 0, 0, kDayFour + 50100, kNoLeap, false, false, 0, 0},
    };
    addTableChannels();
    for (const EpochTimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMR_initState(&ctx->settings.cmrState);
        clearStations();
        if (!c.enabled) ctx->settings.cmrState.enable[1] = 0;
        cmrtest::Observables o = observables(c.messageType, c.epochMs);
        o.version = c.version;
        o.clockValidity = c.validity;
        o.clockOffset = c.clockOffset;
        const Fed fed = feed(cmrtest::writeObservables(o), {c.roverTow, kWeek}, c.leap);
        ASSERT_TRUE(fed.produced);
        EXPECT_EQ(fed.result, c.stored ? 4u : 0u);
        const BaseStation* base = station(kStation);
        if (!c.stored) {
            if (base != nullptr) {
                EXPECT_EQ(base->assembly.time, UNKNOWN_VALUE);
                EXPECT_EQ(base->assembly.set.satCount, 0);
            }
            continue;
        }
        ASSERT_NE(base, nullptr);
        EXPECT_NEAR(base->assembly.time - kWeek * kWeekS, c.time, 1e-6);
        EXPECT_EQ(base->assembly.set.time, base->assembly.time);
        EXPECT_EQ(base->assembly.closed, 0);
        EXPECT_NEAR(base->assembly.set.clockRange, c.clockRange, 1e-6);
        EXPECT_EQ(base->assembly.set.satCount, 4);
        EXPECT_EQ(base->corrType, kCorrTypeCmr);
    }
}

// --- hand-over ---------------------------------------------------------------------

struct SequenceCase {
    const char* what;
    int laterMs;               // second message's epoch time after the first's
    std::int16_t clockOffset;  // second message, 0.5 us, valid clock bias
    std::uint32_t result;
    int published;   // satellites of the published epoch
    int assembling;  // satellites being assembled
};

TEST_F(CmrStoreTest, SecondMessageJoinsOrHandsOverTheOpenEpoch) {
    const SequenceCase cases[] = {
        {"same epoch time: its satellites join the open epoch", 0, 0, 4, 0, 8},
        {"5 us earlier is still the same epoch", 0, 10, 4, 0, 8},
        {"20 us earlier is an older epoch: dropped", 0, 40, 0, 0, 4},
        {"1 ms earlier: dropped", -1, 0, 0, 0, 4},
        {"2 ms later hands the open epoch over first", 2, 0, 4, 4, 4},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        clearStations();
        cmrtest::Observables first = observables(0, 50000, 1);
        first.clockValidity = 3;
        ASSERT_EQ(feed(cmrtest::writeObservables(first), {kDayFour + 50100, kWeek}).result, 4u);
        cmrtest::Observables second = observables(0, static_cast<std::uint32_t>(50000 + c.laterMs), 11);
        second.clockValidity = 3;
        second.clockOffset = c.clockOffset;
        EXPECT_EQ(feed(cmrtest::writeObservables(second), {kDayFour + 50200, kWeek}).result, c.result);
        const BaseStation* base = station(kStation);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->epoch.satCount, c.published);
        EXPECT_EQ(base->assembly.set.satCount, c.assembling);
        if (c.published > 0) {
            EXPECT_NEAR(base->epoch.time - kWeek * kWeekS, 345650.0, 1e-6);
            EXPECT_NEAR(base->assembly.time - kWeek * kWeekS, 345650.0 + c.laterMs * 1e-3, 1e-6);
            EXPECT_NE(getBaseSatMeas(const_cast<BaseMeasSet*>(&base->epoch), 1, 0, 0), nullptr);
            EXPECT_EQ(getBaseSatMeas(const_cast<BaseMeasSet*>(&base->epoch), 11, 0, 0), nullptr);
        }
    }
}

// --- signal slots --------------------------------------------------------------------

struct SlotCase {
    const char* what;
    std::uint8_t messageType;
    std::uint8_t prn;
    bool pCode;
    bool l1Phase;
    std::optional<cmrtest::L2Data> l2;
    int svid;
    int channel;  // GLONASS frequency number
    SignalType l1Type;
    SignalType l2Type;  // SIGNAL_TYPE_NONE: no L2 slot
};

cmrtest::L2Data l2Data(bool phaseFull, bool crossCorrelation, bool codeValid, bool phaseValid) {
    cmrtest::L2Data l;
    l.pCodeXCorrelation = crossCorrelation;
    l.codeValid = codeValid;
    l.phaseValid = phaseValid;
    l.phaseFull = phaseFull;
    l.rangeMinusL1Cm = -1234;     // -12.34 m
    l.carrierMinusL1Code = -512;  // -2 cycles
    l.snr = 9;                    // 36 dB-Hz
    l.cycleSlips = 3;
    return l;
}

TEST_F(CmrStoreTest, SignalSlotsOfTheBlocks) {
    const SlotCase cases[] = {
        {"GPS C/A with full-cycle L2", 0, 5, false, true, l2Data(true, false, true, true), 5, 0,
         SIGNAL_GPS_L1CA, SIGNAL_GPS_L2P},
        {"GPS L2 without PHASE_FULL stores no L2", 0, 5, false, true, l2Data(false, false, true, true), 5, 0,
         SIGNAL_GPS_L1CA, SIGNAL_TYPE_NONE},
        {"GPS P code on L1, L2 code not valid", 0, 6, true, true, l2Data(true, false, false, true), 6, 0,
         SIGNAL_GPS_L1P, SIGNAL_GPS_L2P},
        {"GPS L2 phase not valid", 0, 7, false, true, l2Data(true, false, true, false), 7, 0, SIGNAL_GPS_L1CA,
         SIGNAL_GPS_L2P},
        {"GPS PRN 0 is PRN 32, L1 phase not valid, no L2", 0, 0, false, false, std::nullopt, 32, 0,
         SIGNAL_GPS_L1CA, SIGNAL_TYPE_NONE},
        {"GLONASS L2 P code", 3, 1, false, true, l2Data(false, false, true, true), 38, 1, SIGNAL_GLONASS_L1CA,
         SIGNAL_GLONASS_L2P},
        {"GLONASS cross-correlated L2 is L2 C/A", 3, 2, false, true, l2Data(false, true, true, true), 39, -4,
         SIGNAL_GLONASS_L1CA, SIGNAL_GLONASS_L2CA},
        {"GLONASS P code on L1", 3, 4, true, true, std::nullopt, 41, 6, SIGNAL_GLONASS_L1P, SIGNAL_TYPE_NONE},
    };
    addTableChannels();
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        clearStations();
        cmrtest::Satellite s;
        s.prn = c.prn;
        s.pCode = c.pCode;
        s.l1PhaseValid = c.l1Phase;
        s.pseudorange = 8'000'000;  // 1,000,000 cycles
        s.carrier = 2560;           // 10 cycles
        s.snr = 15;
        s.cycleSlips = 7;
        s.l2 = c.l2;
        cmrtest::Observables o = observables(c.messageType, 32000, 1, 0);
        o.satellites = {s};
        ASSERT_EQ(feed(cmrtest::writeObservables(o), {kDayFour + 50100, kWeek}, 18).result, 1u);
        const BaseStation* base = station(kStation);
        ASSERT_NE(base, nullptr);
        BaseSatMeas* sat = getBaseSatMeas(const_cast<BaseMeasSet*>(&base->assembly.set), c.svid, 0, 0);
        ASSERT_NE(sat, nullptr);
        const bool glonass = c.messageType == 3;
        EXPECT_EQ(sat->freqNr, glonass ? c.channel + 8 : 0);
        const double lambda1 = glonass ? gloL1(c.channel) : kGpsL1;
        const double lambda2 = glonass ? gloL2(c.channel) : kGpsL2;

        const BaseSignalMeas* l1 = getBaseSignalMeas(sat, c.l1Type, 0);
        ASSERT_NE(l1, nullptr);
        EXPECT_EQ(l1->flags, c.l1Phase ? kBaseSignalPseudorange | kBaseSignalPhase : kBaseSignalPseudorange);
        EXPECT_EQ(l1->rangeKind, 1);
        EXPECT_DOUBLE_EQ(l1->pseudorange, 1e6 * lambda1);
        EXPECT_FLOAT_EQ(l1->rangeSigma, 0.1f);
        if (c.l1Phase) {
            EXPECT_DOUBLE_EQ(l1->phase, 999990.0);
            EXPECT_DOUBLE_EQ(l1->phaseRange, 999990.0 * lambda1);
            EXPECT_FLOAT_EQ(l1->phaseSigma, 0.02f);
        } else {
            EXPECT_EQ(l1->phase, UNKNOWN_VALUE);
        }
        EXPECT_EQ(l1->lossOfContinuity, 7);
        EXPECT_FLOAT_EQ(l1->cn0, 58.0f);

        int slots = 0;
        for (const BaseSignalMeas& m : sat->signals) slots += m.flags != 0 ? 1 : 0;
        if (c.l2Type == SIGNAL_TYPE_NONE) {
            EXPECT_EQ(slots, 1);
            continue;
        }
        const BaseSignalMeas* l2 = getBaseSignalMeas(sat, c.l2Type, 0);
        ASSERT_NE(l2, nullptr);
        EXPECT_EQ(l2->rangeKind, 1);
        EXPECT_EQ(l2->flags,
                  (c.l2->codeValid ? kBaseSignalPseudorange : 0) | (c.l2->phaseValid ? kBaseSignalPhase : 0));
        if (c.l2->codeValid)
            EXPECT_NEAR(l2->pseudorange, 1e6 * lambda1 - 12.34, 1e-9);
        else
            EXPECT_EQ(l2->pseudorange, UNKNOWN_VALUE);
        if (c.l2->phaseValid) {
            EXPECT_NEAR(l2->phase, 1e6 * lambda1 / lambda2 + 2.0, 1e-6);
            EXPECT_NEAR(l2->phaseRange, l2->phase * lambda2, 1e-6);
        } else {
            EXPECT_EQ(l2->phase, UNKNOWN_VALUE);
        }
        EXPECT_EQ(l2->lossOfContinuity, 3);
        EXPECT_FLOAT_EQ(l2->cn0, 36.0f);
    }
}

TEST_F(CmrStoreTest, SnrZeroGivesNoCarrierToNoise) {
    cmrtest::Observables o = observables(0, 50000, 1, 1);
    o.satellites[0].snr = 0;
    o.satellites[0].l2 = l2Data(true, false, true, true);
    o.satellites[0].l2->snr = 0;
    ASSERT_EQ(feed(cmrtest::writeObservables(o), {kDayFour + 50100, kWeek}).result, 1u);
    BaseSatMeas* sat = getBaseSatMeas(&station(kStation)->assembly.set, 1, 0, 0);
    ASSERT_NE(sat, nullptr);
    EXPECT_EQ(getBaseSignalMeas(sat, SIGNAL_GPS_L1CA, 0)->cn0, 0.0f);
    EXPECT_EQ(getBaseSignalMeas(sat, SIGNAL_GPS_L2P, 0)->cn0, 0.0f);
}

// GLONASS blocks without a frequency number or outside slots 1-30 are
// skipped; the other blocks of the message are stored.
TEST_F(CmrStoreTest, GlonassBlocksWithoutAChannelOrSlotAreSkipped) {
    addTableChannels();
    cmrtest::Observables o = observables(3, 32000, 1, 0);
    for (std::uint8_t prn : {1, 0, 31, 9, 2}) {  // slot 9 has no navigation record
        cmrtest::Satellite s = satellites(prn, 1)[0];
        o.satellites.push_back(s);
    }
    ASSERT_EQ(feed(cmrtest::writeObservables(o), {kDayFour + 50100, kWeek}, 18).result, 5u);
    BaseMeasSet& set = station(kStation)->assembly.set;
    EXPECT_EQ(set.satCount, 2);
    EXPECT_NE(getBaseSatMeas(&set, 38, 0, 0), nullptr);
    EXPECT_NE(getBaseSatMeas(&set, 39, 0, 0), nullptr);
}

// 50 satellites fill the assembling set and 7 signals a satellite: a
// further block is skipped, the rest of the message is stored.
TEST_F(CmrStoreTest, FullSetOrSatelliteSkipsTheBlock) {
    for (int slot = 1; slot <= 19; ++slot) addChannel(slot, slot % 14 - 7);
    const RoverTime rover{kDayFour + 50100, kWeek};
    cmrtest::Observables gps = observables(0, 50000, 1, 31);
    ASSERT_EQ(feed(cmrtest::writeObservables(gps), rover).result, 31u);
    gps.satellites = satellites(0, 1);  // PRN 32
    ASSERT_EQ(feed(cmrtest::writeObservables(gps), rover).result, 1u);
    cmrtest::Observables glo = observables(3, 32000, 1, 19);
    ASSERT_EQ(feed(cmrtest::writeObservables(glo), rover, 18).result, 19u);
    BaseMeasSet& set = station(kStation)->assembly.set;
    EXPECT_EQ(set.satCount, 50);
    EXPECT_NE(getBaseSatMeas(&set, 37 + 18, 0, 0), nullptr);
    EXPECT_EQ(getBaseSatMeas(&set, 37 + 19, 0, 0), nullptr);

    // PRN 1 holds L1 C/A; six more signals fill its slots.
    BaseSatMeas* sat = getBaseSatMeas(&set, 1, 0, 0);
    ASSERT_NE(sat, nullptr);
    for (SignalType t :
         {SIGNAL_GPS_L2C, SIGNAL_GPS_L5, SIGNAL_GPS_L1C, SIGNAL_QZSS_L1CA, SIGNAL_QZSS_L2C, SIGNAL_QZSS_L5})
        getBaseSignalMeas(sat, t, 1)->flags = kBaseSignalPseudorange;
    ASSERT_EQ(getBaseSignalMeas(sat, SIGNAL_GPS_L1P, 1), nullptr);
    cmrtest::Observables again = observables(0, 50000, 1, 2);
    again.satellites[0].pCode = true;  // PRN 1, L1 P: no slot left
    again.satellites[1].pseudorange = 123456;
    ASSERT_EQ(feed(cmrtest::writeObservables(again), rover).result, 2u);
    EXPECT_EQ(getBaseSignalMeas(sat, SIGNAL_GPS_L1P, 0), nullptr);
    EXPECT_DOUBLE_EQ(getBaseSignalMeas(getBaseSatMeas(&set, 2, 0, 0), SIGNAL_GPS_L1CA, 0)->pseudorange,
                     123456 * 0.125 * kGpsL1);
}

// --- locations ---------------------------------------------------------------------

std::int64_t millimetres(double m) { return std::llround(m * 1000.0); }

TEST_F(CmrStoreTest, LocationsFromTheFileHeaderAreReadBack) {
    const cmrtest::EncodedFile file = cmrtest::encodedAc66(2);
    ASSERT_EQ(file.epochs.size(), 2u) << "python3 encoder did not run";
    // An open epoch first: its time becomes the position time.
    const RoverTime rover = roverAt(file.epochs[0].gpsSeconds + 0.2);
    ASSERT_TRUE(feed(file.epochs[0].frames[0].bytes, rover, 18).produced);
    const double x = file.position[0], y = file.position[1], z = file.position[2], h = file.position[3];

    struct Case {
        const char* what;
        bool plus;
        bool locationEnabled;
        std::int32_t source;  // 0: not stored
    };
    const Case cases[] = {
        {"CMR location", false, true, kBasePositionCmr},
        {"CMR location while its kind is disabled", false, false, 0},
        {"CMR+ page set while the CMR location kind is disabled", true, false, kBasePositionCmrPlus},
        {"CMR+ page set", true, true, kBasePositionCmrPlus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseStation* base = station(cmrtest::kEncodedStation);
        ASSERT_NE(base, nullptr);
        base->positionValid = 0;
        base->positionSource = 0;
        base->reference.l1.point = Xyz(0.0, 0.0, 0.0);
        base->reference.l2.point = Xyz(0.0, 0.0, 0.0);
        base->cmrAntennaId = 0;
        if (c.locationEnabled)
            CMR_initState(&ctx->settings.cmrState);
        else
            ctx->settings.cmrState.enable[0] =
                static_cast<std::uint8_t>(ctx->settings.cmrState.enable[0] & ~0x10);
        // Both records carry the header position, its antenna height and
        // made-up east and north offsets.
        const auto position = [&](auto& l) {
            l.x = millimetres(x);
            l.y = millimetres(y);
            l.z = millimetres(z);
            l.antennaHeight = static_cast<std::int16_t>(millimetres(h));
            l.eastOffset = -21;
            l.northOffset = 35;
        };
        Fed fed;
        if (c.plus) {
            cmrtest::PlusLocation l;
            position(l);
            const auto records =
                cmrtest::joinRecords({cmrtest::writePlusFlags({}), cmrtest::writePlusLocation(l)});
            for (const cmrtest::Page& p : cmrtest::splitIntoPages(cmrtest::kEncodedStation, records))
                fed = feed(cmrtest::writePage(p), rover);
            EXPECT_EQ(fed.id, kCmrPlusLocationId);
        } else {
            cmrtest::Location l;
            l.head.station = cmrtest::kEncodedStation;
            l.head.antennaType = 12;  // the CMR antenna-id cache knows no antenna
            position(l);
            fed = feed(cmrtest::writeLocation(l), rover);
            EXPECT_EQ(fed.id, kCmrLocationId);
        }
        ASSERT_TRUE(fed.produced);
        if (c.source == 0) {
            EXPECT_EQ(base->positionValid, 0);
            EXPECT_EQ(base->cmrAntennaId, 0);
            continue;
        }
        EXPECT_EQ(base->positionValid, 1);
        EXPECT_EQ(base->positionSource, c.source);
        EXPECT_EQ(base->reference.l1.point.x, millimetres(x) * 0.001);
        EXPECT_EQ(base->reference.l1.point.y, millimetres(y) * 0.001);
        EXPECT_EQ(base->reference.l1.point.z, millimetres(z) * 0.001);
        EXPECT_NEAR(base->reference.l1.point.x, x, 0.0005);
        EXPECT_NEAR(base->reference.l1.point.y, y, 0.0005);
        EXPECT_NEAR(base->reference.l1.point.z, z, 0.0005);
        EXPECT_EQ(base->reference.l2.point.z, base->reference.l1.point.z);
        EXPECT_EQ(base->reference.l1.phaseCentre.x, base->reference.l1.point.x);  // offsets 0
        EXPECT_NEAR(base->antennaHeight, h, 0.0005);
        EXPECT_EQ(base->locationAntennaHeight, base->antennaHeight);
        EXPECT_DOUBLE_EQ(base->locationEastOffset, -0.021);
        EXPECT_DOUBLE_EQ(base->locationNorthOffset, 0.035);
        EXPECT_EQ(base->positionTime, base->assembly.time);
        EXPECT_NEAR(base->positionTime, file.epochs[0].gpsSeconds, 1e-6);
        EXPECT_EQ(base->nonPhysicalStation, 0);
        // No antenna found: the reference point is the antenna reference point.
        EXPECT_EQ(base->arp.x, base->reference.l1.point.x);
        EXPECT_EQ(base->arp.y, base->reference.l1.point.y);
        EXPECT_EQ(base->arp.z, base->reference.l1.point.z);
        if (!c.plus) {
            EXPECT_EQ(base->cmrAntennaId, 12);
            EXPECT_STREQ(base->antennaRecord.name, "UNKNOWN");
        } else {
            EXPECT_EQ(base->cmrAntennaId, 0);
        }
    }
}

// Description and wrapped frames store nothing; neither does a description
// message handed to the store.
TEST_F(CmrStoreTest, DescriptionAndWrappedFramesLeaveTheContextUnchanged) {
    const RoverTime rover{kDayFour + 50100, kWeek};
    ASSERT_EQ(feed(cmrtest::writeObservables(observables(0, 50000)), rover).result, 4u);
    cmrtest::Location l;
    l.head.station = kStation;
    l.x = 1'000'000;
    ASSERT_TRUE(feed(cmrtest::writeLocation(l), rover).produced);
    std::vector<std::uint8_t> before(sizeof(DiffCorrContext));
    std::memcpy(before.data(), ctx, before.size());

    cmrtest::Description d;
    d.head.station = kStation;
    d.shortId = "AC66";
    d.cogo = "COGO";
    EXPECT_FALSE(feed(cmrtest::writeDescription(d), rover).produced);
    EXPECT_FALSE(feed(cmrtest::writeCmrw0(4, {1, 2, 3}), rover).produced);
    Kel::Nav::Message message{};
    message.id = kCmrDescriptionId;
    std::uint32_t result = 0xFFFFFFFFu;
    store(rover.towMs, rover.week, 18, feeder.state()->storePosition, &message, &feeder.engine().stores,
          &feeder.engine(), &result);
    EXPECT_EQ(result, 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(before.data(), ctx, before.size()), 0);
}

}  // namespace
