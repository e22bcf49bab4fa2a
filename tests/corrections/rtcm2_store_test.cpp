// RTCM 2 and FKP store: messages of the test-side RTCM 10402.3 writer fed
// through slot 0 or 1 of the decoding driver's parser table and its message
// store, then read back from the station records. Expected values are the
// fields times the units of RTCM 10402.3 (PRC 0.02/0.32 m, coordinates 0.01
// and 0.0001 m, carrier phase 1/256 cycle, pseudorange 0.02 m).
#include "engine/corrections/rtcm2_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/diffcorr_store.h"
#include "engine/navdecode/nav_store.h"
#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/support/ext_errors.h"
#include "tests/support/trace_history.h"

namespace {

using namespace rtcm2test;
using rtcm3test::Fed;
using rtcm3test::Feeder;
using rtcm3test::RoverTime;

constexpr int kStandardSlot = 0;
constexpr int kVariantSlot = 1;
constexpr int kCorrectionCategory = 1;
constexpr std::uint16_t kWeek = 2000;
constexpr std::uint32_t kHourTowMs = 345600000;  // a whole hour of the week
constexpr double kHourS = 2000.0 * 604800 + 345600;
constexpr unsigned kStation = 0x2A5;

std::vector<std::uint8_t> frameOf(const Message& m) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.words.data());
    return std::vector<std::uint8_t>(b, b + 4 * m.words.size());
}

std::vector<std::string> correctionErrors() {
    std::vector<std::string> out;
    for (const ExtErrorEntry& e : kel::test::extErrors(kCorrectionCategory)) out.emplace_back(e.text);
    return out;
}

std::string format(const char* f, double a, double b = 0) {
    char text[256];
    std::snprintf(text, sizeof text, f, a, b);
    return text;
}

// A message builder with a chosen station and Z-count.
MessageBuilder headerBuilder(unsigned type, unsigned station, unsigned zCount, int dataWords = -1) {
    Header h;
    h.type = type;
    h.stationId = station;
    h.zCount = zCount;
    h.dataWords = dataWords;
    return MessageBuilder(h, messageFirstCode(type));
}

Message correctionMessage(unsigned type, unsigned zCount, const std::vector<Dgnss>& entries) {
    MessageBuilder b = headerBuilder(type, kStation, zCount);
    for (const Dgnss& e : entries) put(b, e);
    return b.finish();
}

Message rtkMessage(unsigned type, unsigned station, unsigned zCount, unsigned frequency, unsigned timeUs,
                   const std::vector<Rtk>& entries) {
    const std::int32_t c = messageFirstCode(type) - 7;
    MessageBuilder b = headerBuilder(type, station, zCount);
    b.field("FREQUENCY", 2, frequency, c).field("SMOOTHING_INTERVAL", 2, 0, c - 1);
    b.field("GNSS_TIME_OF_MEASUREMENT", 20, timeUs, c - 2);
    for (const Rtk& e : entries) put(b, type, e);
    return b.finish();
}

// Type 22 (table 4-34) with N = 3: L1 deltas 1/256 cm, phase-centre height, L2 deltas 1/16 cm.
Message type22(int dx, int dy, int dz, unsigned height, int l2x, int l2y, int l2z) {
    MessageBuilder b = builder(22);
    b.field("L1_ECEF_DELTA_X", 8, dx, -201)
        .field("L1_ECEF_DELTA_Y", 8, dy, -202)
        .field("L1_ECEF_DELTA_Z", 8, dz, -203);
    b.field("RESERVED", 2, 0, -204).field("CONSTELLATION", 1, 0, -205).field("AT_INDICATOR", 1, 0, -206);
    b.field("ARP_INDICATOR", 1, 1, -207).field("HEIGHT_INDICATOR", 1, 0, -208);
    b.field("PHASE_CENTER_HEIGHT", 18, height, -209);
    b.field("L2_ECEF_DELTA_X", 8, l2x, -210)
        .field("L2_ECEF_DELTA_Y", 8, l2y, -211)
        .field("L2_ECEF_DELTA_Z", 8, l2z, -212);
    return b.finish();
}

class Rtcm2StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
        ExtError_init();
    }
    DiffCorrContext& context() const { return feeder.engine().diffCorrContext; }
    Fed feed(const Message& m, RoverTime time, std::int8_t leap = -128, int slot = kStandardSlot) {
        return feeder.feed(frameOf(m), time, leap, false, slot);
    }
    // The record of a station id in the general or the network table, or null.
    BaseStation* station(unsigned id, bool network = false) const {
        BaseStation* table = network ? context().rtcmvBases : context().bases;
        const int n = network ? kDiffCorrNetworkBases : kDiffCorrGeneralBases;
        for (int i = 0; i < n; ++i)
            if (table[i].stationId == static_cast<std::int32_t>(id)) return &table[i];
        return nullptr;
    }
    // A test-built GLONASS almanac giving slot its frequency index (number + 8).
    void setGlonassFrequency(int slot, std::uint8_t index) {
        SatNavGLOAlm& a = feeder.engine().stores.glo->almanacs[slot - 1];
        a.N = 1;
        a.SVID = static_cast<std::uint8_t>(slot + 37);
        a.freqNr = index;
    }
    void enableKind(std::uint32_t kind) {
        context().settings.rtcm2State.enable[(kind + 1) / 8] |=
            static_cast<std::uint8_t>(0x80u >> (kind % 8));
    }

    Feeder feeder;
};

// Rover time at `seconds` after the hour.
RoverTime roverAt(double seconds) {
    return {kHourTowMs + static_cast<std::uint32_t>(std::lround(seconds * 1000)), kWeek};
}

// The message time against rover times around the hour, and the UTC types
// 31-36 with and without the leap seconds.
TEST(Rtcm2MessageTime, ZCountAroundTheRoverHour) {
    const std::uint64_t hourMs = static_cast<std::uint64_t>(kWeek) * 604800000 + kHourTowMs;
    const struct {
        const char* what;
        std::uint32_t type;
        std::uint16_t z;
        double roverS;  // after the hour
        std::int8_t leap;
        double expected;  // s after the hour; NAN: unknown
    } cases[] = {
        {"same hour", 1, 1700, 1000, -128, 1020},
        {"previous hour", 1, 5900, 100, -128, -60},
        {"next hour", 9, 100, 3500, -128, 3660},
        {"just inside +30 min", 1, 4666, 1000, -128, 2799.6},
        {"just past +30 min", 1, 4667, 1000, -128, 2800.2 - 3600},
        {"just past -30 min", 15, 1333, 2600, -128, 799.8 + 3600},
        {"GPS type ignores the leap seconds", 1, 1000, 600, 18, 600},
        {"type 31 adds the leap seconds", 31, 1000, 600, 18, 618},
        {"type 36 wraps past the hour", 36, 5990, 10, 18, 12},
        {"negative leap seconds wrap below 0", 32, 2, 3590, -5, 3596.2},
        {"type 34 without leap seconds", 34, 1000, 600, -128, NAN},
        {"type 31 without leap seconds", 31, 1000, 600, -128, NAN},
    };
    for (const auto& c : cases) {
        const auto rover = hourMs + static_cast<std::uint64_t>(std::llround(c.roverS * 1000));
        const double t = RTCM2MessageTime(c.type, c.z, rover, c.leap);
        if (std::isnan(c.expected))
            EXPECT_EQ(t, -2e10) << c.what;
        else
            EXPECT_NEAR(t - kHourS, c.expected, 1e-6) << c.what;
    }
}

// Types 1, 9 and 31: PRC x 0.02 or 0.32 m, RRC x scale / 10, UDRE and IOD
// at the satellite's entry; unusable values and GLONASS id 0 store nothing.
TEST_F(Rtcm2StoreTest, CodeCorrections) {
    const RoverTime rover = roverAt(1030);
    const std::vector<Dgnss> entries = {
        {0, 1, 5, -1234, 17, 99},  // fine scale
        {1, 2, 0, 4321, -5, 200},  // coarse scale, id 0
        {0, 3, 7, -32768, 1, 1},   // PRC not usable
        {0, 3, 8, 100, -128, 1},   // RRC not usable
    };
    const std::vector<Dgnss> glonass = {{0, 1, 3, 50, 2, 200}, {0, 0, 0, 60, 3, 4}};
    ASSERT_TRUE(feed(correctionMessage(1, 1700, entries), rover).produced);
    ASSERT_TRUE(feed(correctionMessage(31, 1670, glonass), rover, 18).produced);
    BaseStation* base = station(kStation);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->corrType, 0);
    const struct {
        int entry;
        float prc;
        float rrc;
        int udre;
        int iod;
        int svid;
        int signal;
        double factor;
    } expected[] = {
        {5, -24.68f, 0.034f, 1, 99, 5, 0, 0.0362116819},
        {32, 1382.72f, -0.16f, 2, 200, 32, 0, 0.0362116819},
        {36, 1.0f, 0.004f, 1, 200 & 0x7F, 40, 8, 0},
    };
    for (const auto& e : expected) {
        const Rtcm2CodeCorrection& c = base->codeCorrections[e.entry];
        EXPECT_NEAR(c.time - kHourS, 1020.0, 1e-6) << e.entry;
        EXPECT_FLOAT_EQ(c.pseudorangeCorrection, e.prc) << e.entry;
        EXPECT_FLOAT_EQ(c.rangeRateCorrection, e.rrc) << e.entry;
        EXPECT_EQ(c.udre, e.udre) << e.entry;
        EXPECT_EQ(c.iod, e.iod) << e.entry;
        EXPECT_EQ(c.svid, e.svid) << e.entry;
        EXPECT_EQ(c.signalType, e.signal) << e.entry;
        EXPECT_NEAR(c.factor, e.factor, 1e-10) << e.entry;
    }
    EXPECT_EQ(base->codeCorrections[7].time, 0);
    EXPECT_EQ(base->codeCorrections[8].time, 0);
    EXPECT_NEAR(base->codeCorrectionTime - kHourS, 1020.0, 1e-6);
    EXPECT_EQ(correctionErrors(), std::vector<std::string>{"Buffer overflow: 32"});

    // Type 9 stores alike and type 1 clears the derived-corrections flag.
    base->derivedCorrections = 1;
    ASSERT_TRUE(feed(correctionMessage(9, 1700, {{1, 0, 9, -2, 3, 4}}), rover).produced);
    EXPECT_FLOAT_EQ(base->codeCorrections[9].pseudorangeCorrection, -0.64f);
    EXPECT_EQ(base->derivedCorrections, 1);
    ASSERT_TRUE(feed(correctionMessage(1, 1700, {{0, 0, 10, 1, 1, 1}}), rover).produced);
    EXPECT_EQ(base->derivedCorrections, 0);
}

// A type 31 later than the rover time plus the leap seconds is refused.
TEST_F(Rtcm2StoreTest, Type31FromTheFutureIsRefused) {
    const std::vector<Dgnss> one = {{0, 1, 3, 50, 2, 9}};
    // UTC Z-count 1000 + 18 s = 618 s after the hour; the rover at 598 s.
    ASSERT_TRUE(feed(correctionMessage(31, 1000, one), roverAt(598), 18).produced);
    EXPECT_EQ(correctionErrors(),
              std::vector<std::string>{
                  format("TimeOfMeas %.3f in future (roverTime=%.3f)", kHourS + 618, kHourS + 598)});
    const BaseStation* base = station(kStation);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->codeCorrections[36].time, 0);
    // 10 s ahead is within the leap seconds; without them nothing is stored.
    ASSERT_TRUE(feed(correctionMessage(31, 1000, one), roverAt(608), -128).produced);
    EXPECT_EQ(base->codeCorrections[36].time, 0);
    ASSERT_TRUE(feed(correctionMessage(31, 1000, one), roverAt(608), 18).produced);
    EXPECT_NEAR(base->codeCorrections[36].time - kHourS, 618, 1e-6);
}

// Type 15: GPS entry n, GLONASS slot n at entry n - 1 (slot 31 at 30); a
// rate of -8192 marks the delay unknown; GLONASS id 0 is refused. Off in the
// settings' default mask, where a type 1 still stores.
TEST_F(Rtcm2StoreTest, IonosphericDelays) {
    const RoverTime rover = roverAt(1000);
    MessageBuilder b = headerBuilder(15, kStation, 1700);
    for (const Iono& e : std::vector<Iono>{{0, 0, 3, 1234, -55},
                                           {0, 1, 31, 10, -8192},
                                           {0, 1, 1, 200, 60},
                                           {0, 1, 0, 5, 5},
                                           {0, 0, 0, 7, 0}})
        put(b, e);
    const Message m15 = b.finish();
    ASSERT_TRUE(feed(m15, rover).produced);
    ASSERT_TRUE(feed(correctionMessage(1, 1700, {{0, 1, 5, 1, 1, 1}}), rover).produced);
    BaseStation* base = station(kStation);
    ASSERT_NE(base, nullptr);
    EXPECT_NEAR(base->codeCorrections[5].time - kHourS, 1020, 1e-6);
    EXPECT_EQ(base->ionoGps[3].time, 0);
    EXPECT_TRUE(correctionErrors().empty());

    enableKind(RTCM2_MESSAGE_TYPE_15);
    ASSERT_TRUE(feed(m15, rover).produced);
    EXPECT_NEAR(base->ionoGps[3].time - kHourS, 1020, 1e-6);
    EXPECT_DOUBLE_EQ(base->ionoGps[3].delay, 12.34);
    EXPECT_DOUBLE_EQ(base->ionoGps[3].rate, -55 * 0.01 / 60);
    EXPECT_EQ(base->ionoGlonass[30].delay, -2e10);
    EXPECT_NEAR(base->ionoGlonass[30].time - kHourS, 1020, 1e-6);
    EXPECT_DOUBLE_EQ(base->ionoGlonass[0].delay, 2.0);
    EXPECT_DOUBLE_EQ(base->ionoGps[32].delay, 0.07);
    EXPECT_EQ(correctionErrors(),
              std::vector<std::string>{format("T=%.f Invalid Satellite Id: 32", kHourS + 1020)});
}

// An FKP block set with SAT_ID bits 0 and 4 fills PRN 1 and PRN 5.
TEST_F(Rtcm2StoreTest, FkpBlocksByTheSatelliteMask) {
    const FkpMessage fkp = fkpMessage(0x11, {{7, 0, 1, 0, -3, 100, -200, 5}, {9, 0, 0, 1, 12, -13, 14, -15}});
    std::vector<std::uint8_t> data = fkp.bytes;
    while (data.size() % 3 != 0) data.push_back(0);
    MessageBuilder b = headerBuilder(59, kStation, 1700);
    for (std::uint8_t v : data) b.field("DATA", 8, v, -272);
    ASSERT_TRUE(feed(b.finish(), roverAt(1000)).produced);
    const BaseStation* base = station(kStation);
    ASSERT_NE(base, nullptr);
    const struct {
        int prn;
        int iod;
        float n0, ni, e0, ei;  // ppm: raw x 0.04 with the flag set, else x 0.01
    } expected[] = {{1, 7, -0.12f, 1.0f, -8.0f, 0.05f}, {5, 9, 0.12f, -0.52f, 0.14f, -0.6f}};
    for (const auto& e : expected) {
        const FkpCorrection& c = base->fkp[e.prn];
        EXPECT_NEAR(c.time - kHourS, 1020, 1e-6) << e.prn;
        EXPECT_EQ(c.iod, e.iod) << e.prn;
        EXPECT_NEAR(c.n0, e.n0, 1e-6) << e.prn;
        EXPECT_NEAR(c.ni, e.ni, 1e-6) << e.prn;
        EXPECT_NEAR(c.e0, e.e0, 1e-6) << e.prn;
        EXPECT_NEAR(c.ei, e.ei, 1e-6) << e.prn;
    }
    for (int prn : {2, 3, 4, 6}) EXPECT_EQ(base->fkp[prn].time, 0) << prn;
}

std::vector<BaseNVRecord> g_saved;
int saveRecords(const BaseNVRecord* records, int count) {
    g_saved.assign(records, records + count);
    return count;
}

// The variant forms of 1, 3, 15 and 31 fill the network records (corrType
// 1) without the enable test, type 3 saving them to non-volatile data; the
// standard table stays untouched.
TEST_F(Rtcm2StoreTest, VariantFormsFillTheNetworkRecords) {
    setBaseNVWriter(saveRecords);
    std::memset(context().settings.rtcm2State.enable, 0, sizeof context().settings.rtcm2State.enable);
    const RoverTime rover = roverAt(1030);
    MessageBuilder b15 = headerBuilder(15, kStation, 1700);
    put(b15, Iono{0, 0, 4, 300, 6});
    const struct {
        const char* what;
        Message m;
        std::uint32_t id;
    } messages[] = {
        {"1", correctionMessage(1, 1700, {{0, 1, 5, -1234, 17, 99}}), 0x0A000001},
        {"3", stationCoordinates(3, -398902085, 4864518, 495999400), 0x0A000002},
        {"15", b15.finish(), 0x0A000003},
        {"31", correctionMessage(31, 1670, {{0, 1, 3, 50, 2, 200}}), 0x0A000004},
    };
    for (const auto& m : messages) {
        const Fed fed = feed(m.m, rover, 18, kVariantSlot);
        ASSERT_TRUE(fed.produced) << m.what;
        EXPECT_EQ(fed.id, m.id) << m.what;
    }
    EXPECT_EQ(station(kStation), nullptr);
    const BaseStation* base = station(kStation, true);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->corrType, 1);
    EXPECT_FLOAT_EQ(base->codeCorrections[5].pseudorangeCorrection, -24.68f);
    EXPECT_FLOAT_EQ(base->codeCorrections[36].pseudorangeCorrection, 1.0f);
    EXPECT_DOUBLE_EQ(base->ionoGps[4].delay, 3.0);
    EXPECT_EQ(base->positionSource, 1);
    EXPECT_DOUBLE_EQ(base->messagePosition.x, -3989020.85);
    EXPECT_DOUBLE_EQ(base->messagePosition.z, 4959994.0);
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0].stationId, kStation);
    EXPECT_DOUBLE_EQ(g_saved[0].y, 48645.18);
    setBaseNVWriter(nullptr);
    // The standard parser's forms are held back by the cleared enable bits.
    ASSERT_TRUE(feed(messages[0].m, rover, 18, kStandardSlot).produced);
    EXPECT_EQ(station(kStation), nullptr);
}

// Types 18-21 into the assembling epoch: slots by frequency, constellation
// and code, the GPS L1 P rule, IODs of 20 and 21, the zero pseudorange of
// 19, skipped satellites and inconsistent constellations.
TEST_F(Rtcm2StoreTest, ObservablesIntoTheAssemblingEpoch) {
    for (std::uint32_t kind = RTCM2_MESSAGE_TYPE_18; kind <= RTCM2_MESSAGE_TYPE_21; ++kind) enableKind(kind);
    setGlonassFrequency(5, 3);  // frequency number -5
    const RoverTime rover = roverAt(1030);
    // GPS Z-count 1700 (1020 s); GLONASS messages carry UTC, 18 s (30 units) less.
    auto gps = [&](unsigned type, unsigned frequency, const std::vector<Rtk>& entries) {
        return feed(rtkMessage(type, 9, 1700, frequency, 250000, entries), rover, 18);
    };
    auto glo = [&](unsigned type, unsigned frequency, const std::vector<Rtk>& entries) {
        return feed(rtkMessage(type, 9, 1670, frequency, 250000, entries), rover, 18);
    };
    Rtk e;
    e.multiple = 1;
    auto entry = [&](unsigned code, unsigned glonass, unsigned sat, std::int64_t value) {
        Rtk r = e;
        r.code = code;
        r.glonass = glonass;
        r.satellite = sat;
        r.value = value;
        r.loss = 3;
        r.iod = 0xC5;
        return r;
    };
    EXPECT_EQ(gps(18, 0, {entry(0, 0, 3, -2560), entry(0, 1, 5, -256)}).result, 1u);  // GLONASS entry skipped
    EXPECT_EQ(gps(19, 0, {entry(0, 0, 3, 1000000), entry(1, 0, 3, 2000000), entry(1, 0, 4, 1500000)}).result,
              2u);
    EXPECT_EQ(gps(19, 2, {entry(1, 0, 3, 1100000), entry(0, 0, 0, 1200000)}).result, 2u);
    Rtk coarse = entry(0, 0, 7, 100);
    coarse.rangeFactor = 1;
    EXPECT_EQ(gps(21, 0, {coarse}).result, 1u);
    // GLONASS: slot 5 has a frequency, slot 6 none, slot 31 is never taken.
    EXPECT_EQ(glo(20, 0, {entry(0, 1, 5, -512), entry(0, 1, 6, -512), entry(0, 1, 31, -512)}).result, 1u);
    EXPECT_EQ(glo(18, 2, {entry(1, 1, 5, 768)}).result, 1u);

    const BaseStation* base = station(9);
    ASSERT_NE(base, nullptr);
    const BaseMeasSet& set = base->assembly.set;
    EXPECT_NEAR(base->assembly.time - kHourS, 1020.25, 1e-6);
    EXPECT_EQ(base->assembly.closed, 0);
    auto slot = [&](int svid, int signal) -> const BaseSignalMeas* {
        for (int i = 0; i < set.satCount; ++i)
            if (set.sats[i].svid == svid)
                for (const BaseSignalMeas& s : set.sats[i].signals)
                    if (s.flags != 0 && s.signalType == signal) return &s;
        return nullptr;
    };
    const double l1 = 299792458.0 / 1575.42e6;
    const double gloL1 = 299792458.0 / (1602e6 - 5 * 0.5625e6);
    const struct {
        const char* what;
        int svid;
        int signal;
        int flags;
        int rangeKind;
        double pseudorange;
        double phase;
        double phaseRange;
        int iod;
    } expected[] = {
        {"G03 L1 C/A", 3, 0, 3, 0, 20000.0, 10.0, 10.0 * l1, 0xFFFF},
        {"G04 L1 P into the free C/A slot", 4, 0, 1, 0, 30000.0, NAN, NAN, 0xFFFF},
        {"G03 L2 P", 3, 2, 1, 0, 22000.0, NAN, NAN, 0xFFFF},
        {"G32 L2 C/A", 32, 3, 1, 0, 24000.0, NAN, NAN, 0xFFFF},
        {"G07 type 21 coarse", 7, 0, 1, 3, -32.0, NAN, NAN, 0xC5},
        {"R05 type 20", 42, 8, 2, 3, NAN, 2.0, 2.0 * gloL1, 0x45},
        {"R05 L2 P", 42, 10, 2, 0, NAN, -3.0, NAN, 0xFFFF},
    };
    for (const auto& x : expected) {
        const BaseSignalMeas* s = slot(x.svid, x.signal);
        ASSERT_NE(s, nullptr) << x.what;
        EXPECT_EQ(s->flags, x.flags) << x.what;
        EXPECT_EQ(s->rangeKind, x.rangeKind) << x.what;
        if (!std::isnan(x.pseudorange)) {
            EXPECT_NEAR(s->pseudorange, x.pseudorange, 1e-9) << x.what;
            EXPECT_FLOAT_EQ(s->rangeSigma, 0.1f) << x.what;
        }
        if (!std::isnan(x.phase)) {
            EXPECT_DOUBLE_EQ(s->phase, x.phase) << x.what;
            EXPECT_FLOAT_EQ(s->phaseSigma, 0.02f) << x.what;
            EXPECT_EQ(s->lossOfContinuity, 3) << x.what;
        }
        if (!std::isnan(x.phaseRange)) {
            EXPECT_NEAR(s->phaseRange, x.phaseRange, 1e-9) << x.what;
        }
        EXPECT_EQ(s->iod, x.iod) << x.what;
    }
    EXPECT_EQ(getBaseSatMeas(const_cast<BaseMeasSet*>(&set), 42, 0, 0)->freqNr, 3);
    EXPECT_EQ(getBaseSatMeas(const_cast<BaseMeasSet*>(&set), 43, 0, 0), nullptr);
    EXPECT_EQ(getBaseSatMeas(const_cast<BaseMeasSet*>(&set), 68, 0, 0), nullptr);
    EXPECT_EQ(slot(3, 1), nullptr);

    // A GLONASS message while the leap seconds are unknown has no time: no station is taken.
    ASSERT_TRUE(feed(rtkMessage(18, 11, 1670, 0, 0, {entry(0, 1, 5, -512)}), rover, -128).produced);
    EXPECT_EQ(station(11), nullptr);
    ASSERT_TRUE(feed(rtkMessage(18, 11, 1700, 0, 0, {entry(0, 0, 5, -512)}), rover, -128).produced);
    EXPECT_NE(station(11), nullptr);

    // A zero pseudorange empties the slot.
    EXPECT_EQ(gps(19, 0, {entry(0, 0, 3, 0)}).result, 0u);
    EXPECT_EQ(slot(3, 0), nullptr);
    // Without the enable bit nothing is stored.
    context().settings.rtcm2State.enable[(RTCM2_MESSAGE_TYPE_19 + 1) / 8] = 0;
    EXPECT_EQ(gps(19, 0, {entry(0, 0, 3, 1000000)}).result, 0u);
    EXPECT_EQ(slot(3, 0), nullptr);
}

// The station header messages: a type 23 before any type 24 is ignored, a
// type 24 position is not replaced by a later type 3.
TEST_F(Rtcm2StoreTest, StationPositionAndAntenna) {
    const RoverTime rover = roverAt(1000);
    ASSERT_TRUE(feed(antennaMessage("TRM59800.80", 0, true, "0220335603", 10), rover).produced);
    BaseStation* base = station(kStation);
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->antennaDescriptor, "");

    // Type 3, then 22 with N = 3.
    ASSERT_TRUE(feed(stationCoordinates(3, -398902085, 4864518, 495999400), rover).produced);
    EXPECT_EQ(base->positionSource, 1);
    EXPECT_EQ(base->positionValid, 1);
    EXPECT_DOUBLE_EQ(base->messagePosition.y, 48645.18);
    ASSERT_TRUE(feed(type22(-5, 127, -128, 2560, 3, -3, 100), rover).produced);
    EXPECT_DOUBLE_EQ(base->messageOffset.y, 127 * 0.0000390625);
    EXPECT_DOUBLE_EQ(base->arp.x, -3989020.85 - 5 * 0.0000390625);
    EXPECT_DOUBLE_EQ(base->reference.l2.offset.z, 100 * 0.000625);
    EXPECT_DOUBLE_EQ(base->reference.l1.phaseCentre.z, 4959994.0 - 128 * 0.0000390625);
    EXPECT_DOUBLE_EQ(base->locationAntennaHeight, 2560 * 0.0000390625);
    EXPECT_DOUBLE_EQ(base->antennaRecord.l2.extra[2], 100 * 0.000625 + 128 * 0.0000390625);

    // Type 24 with the antenna height of the RINEX header (0.0083 m).
    ASSERT_TRUE(feed(arpMessage(-39890208480, 486451764, 49599939990, true, 83), rover).produced);
    EXPECT_EQ(base->positionSource, 3);
    EXPECT_DOUBLE_EQ(base->arp.x, -3989020.848);
    EXPECT_DOUBLE_EQ(base->arp.y, 48645.1764);
    EXPECT_DOUBLE_EQ(base->reference.l1.point.z, 4959993.999);
    EXPECT_DOUBLE_EQ(base->antennaHeight, 0.0083);
    EXPECT_DOUBLE_EQ(base->locationAntennaHeight, 0.0083);
    const BaseReferenceBlock kept = base->reference;
    const Xyz arp = base->arp;

    ASSERT_TRUE(feed(antennaMessage("TRM59800.80", 0, true, "0220335603", 10), rover).produced);
    EXPECT_STREQ(base->antennaDescriptor, "TRM59800.80");
    EXPECT_STREQ(base->antennaSerial, "0220335603");

    ASSERT_TRUE(feed(stationCoordinates(3, -398902185, 4864518, 495999400), rover).produced);
    EXPECT_EQ(base->positionSource, 3);
    EXPECT_EQ(std::memcmp(&base->reference, &kept, sizeof kept), 0);
    EXPECT_DOUBLE_EQ(base->arp.x, arp.x);
    EXPECT_DOUBLE_EQ(base->messagePosition.x, -3989020.85);
}

}  // namespace
