// RTCM 3 observation store on small decoded records: epoch times, the
// legacy and MSM values by the units of RTCM 10403.3 (DF011 0.02 m, DF012
// 0.0005 m, DF014 299,792.458 m; DF398 2^-10 ms, DF400 2^-24 ms, DF401
// 2^-29 ms, DF405 2^-29 ms, DF406 2^-31 ms, DF408 0.0625 dB-Hz), the
// satellites skipped, the GLONASS channel check and the full sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/corrections/aiding_records.h"
#include "engine/corrections/rtcm3_observation_store.h"
#include "tests/corrections/rtcm3_store_checks.h"
#include "tests/corrections/rtcm3_store_fixture.h"
#include "tests/support/ext_errors.h"

namespace {

using namespace rtcm3test;

constexpr double kC = 299792458.0;
constexpr double kGpsL1Wavelength = kC / 1575.42e6;
constexpr double kGpsL2Wavelength = kC / 1227.60e6;
constexpr int kStationId = 77;
// Time of week of the fixture's rover in ms.
constexpr std::uint32_t kRoverTowMs = 43200000;

struct LegacySat {
    int id;
    int frequencyNumber;  // DF040 (channel + 7), GLONASS only
    std::int32_t phaseMinusRange;
};

// A decoded 1001-1004 / 1009-1012 record; the L2 data (if any) is
// PR - PR1 of 50 (1 m) and phase - PR1 of 4000 (2 m), code indicator 1.
RTCM3_ObservationMessage legacy(std::uint16_t number, std::initializer_list<LegacySat> sats,
                                std::uint32_t pseudorange = 1000000, std::uint8_t sync = 1) {
    RTCM3_ObservationMessage m;
    std::memset(&m, 0, sizeof m);
    m.header.kind = number <= 1004 ? RTCM3_MESSAGE_TYPE_1001 + (number - 1001u)
                                   : RTCM3_MESSAGE_TYPE_1009 + (number - 1009u);
    m.MESSAGE_NUMBER = number;
    m.REFERENCE_STATION_ID = kStationId;
    m.EPOCH_TIME = number <= 1004 ? kRoverTowMs : 43218000u - 18000u + 10800000u;  // the same instant
    m.SYNC_FLAG = sync;
    m.NR_OF_SATELLITES = static_cast<std::uint8_t>(sats.size());
    unsigned i = 0;
    for (const LegacySat& s : sats) {
        RTCM3_Extended2& e = m.L1_L2_EXTENDED[i];
        RTCM3_RefSigBasic* l1 = &e.REFSIG_BASIC;
        RTCM3_DeltaSigBasic* l2 = &e.DELTASIG_BASIC;
        switch ((number - 1) % 4) {
            case 0:
                l1 = &m.L1_BASIC[i].REFSIG_BASIC;
                break;
            case 1:
                l1 = &m.L1_EXTENDED[i].REFSIG_BASIC;
                m.L1_EXTENDED[i].REFSIG_EXTENDED.MODULUS_AMBIGUITY = 70;
                break;
            case 2:
                l1 = &m.L1_L2_BASIC[i].REFSIG_BASIC;
                l2 = &m.L1_L2_BASIC[i].DELTASIG_BASIC;
                break;
            default:
                e.REFSIG_EXTENDED.MODULUS_AMBIGUITY = 70;
                break;
        }
        l1->SATELLITE_ID = static_cast<std::uint8_t>(s.id);
        l1->FREQUENCY_NUMBER = static_cast<std::uint8_t>(s.frequencyNumber);
        l1->PSEUDORANGE = pseudorange;
        l1->PHASERANGE_MIN_PSEUDORANGE = s.phaseMinusRange;
        l1->LOCK_TIME_INDICATOR = 33;
        if ((number - 1) % 4 >= 2) {
            l2->CODE_INDICATOR = 1;
            l2->PSEUDORANGE_MIN_PSEUDORANGE = 50;
            l2->PHASERANGE_MIN_PSEUDORANGE = 4000;
            l2->LOCK_TIME_INDICATOR = 44;
        }
        ++i;
    }
    return m;
}

using Store = std::int32_t (*)(DiffCorrContext*, const std::uint8_t*, const DiffCorrStoreArgs&);

struct ObservationStoreTest : StoreFixture {
    const BaseMeasSet& assembling() {
        BaseStation* b = station(kStationId);
        EXPECT_NE(b, nullptr);
        return b->assembly.set;
    }
};

TEST_F(ObservationStoreTest, Legacy1004Values) {
    const RTCM3_ObservationMessage m = legacy(1004, {{5, 0, 2000}});
    EXPECT_EQ(RTCM3StoreMT1004(ctx.get(), bytesOf(m), args()), 1);
    const BaseSatMeas* sat = satOf(assembling(), 5);
    ASSERT_NE(sat, nullptr);
    const double d = 1000000 * 0.02 + 70 * 299792.458;
    const BaseSignalMeas* l1 = slotOf(sat, 0);
    ASSERT_NE(l1, nullptr);
    EXPECT_DOUBLE_EQ(l1->pseudorange, d);
    EXPECT_DOUBLE_EQ(l1->phaseMinusRange, 1.0);
    EXPECT_DOUBLE_EQ(l1->phaseRange, d + 1.0);
    EXPECT_NEAR(l1->phase, (d + 1.0) / kGpsL1Wavelength, 1e-6);
    EXPECT_EQ(l1->lockTime, 33);
    EXPECT_EQ(l1->rangeKind, 0);
    EXPECT_EQ(l1->flags, kBaseSignalPseudorange | kBaseSignalPhase);
    EXPECT_FLOAT_EQ(l1->rangeSigma, 0.1f);
    EXPECT_FLOAT_EQ(l1->phaseSigma, 0.02f);
    const BaseSignalMeas* l2 = slotOf(sat, 2);  // code indicator 1: L2 P
    ASSERT_NE(l2, nullptr);
    EXPECT_DOUBLE_EQ(l2->pseudorange, d + 1.0);
    EXPECT_DOUBLE_EQ(l2->phaseRange, d + 2.0);
    EXPECT_NEAR(l2->phase, (d + 2.0) / kGpsL2Wavelength, 1e-6);
    EXPECT_EQ(l2->lockTime, 44);
    EXPECT_EQ(station(kStationId)->assembly.time, kFixtureWeek * 604800.0 + 43200.0);
    EXPECT_EQ(station(kStationId)->assembly.closed, 0);
}

// Satellites a legacy message skips, and the record changed in place.
TEST_F(ObservationStoreTest, LegacySatellitesSkippedAndRecordChangedInPlace) {
    struct Case {
        const char* what;
        std::uint16_t number;
        LegacySat sat;
        int svid;  // 0: skipped
        int freqIndex;
    };
    const Case cases[] = {
        {"1001 id 45 (SBAS range)", 1001, {45, 0, 0}, 0, 0},
        {"1001 id 0", 1001, {0, 0, 0}, 0, 0},
        {"1001 id 33", 1001, {33, 0, 0}, 0, 0},
        {"1001 id 39", 1001, {39, 0, 0}, 0, 0},
        {"1001 id 59", 1001, {59, 0, 0}, 0, 0},
        {"1001 id 32", 1001, {32, 9, 0}, 32, 0},
        {"1004 invalid L1 phase", 1004, {7, 0, -524288}, 0, 0},
        {"1009 id 0", 1009, {0, 7, 0}, 0, 0},
        {"1009 id 32", 1009, {32, 7, 0}, 0, 0},
        {"1009 channel field 14", 1009, {3, 14, 0}, 0, 0},
        {"1009 id 31 channel +6", 1009, {31, 13, 0}, 68, 14},
        {"1012 id 1 channel -7", 1012, {1, 0, 0}, 38, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        RTCM3_ObservationMessage m = legacy(c.number, {c.sat});
        const Store store = c.number == 1001   ? RTCM3StoreMT1001
                            : c.number == 1004 ? RTCM3StoreMT1004
                            : c.number == 1009 ? RTCM3StoreMT1009
                                               : RTCM3StoreMT1012;
        EXPECT_EQ(store(ctx.get(), bytesOf(m), args()), c.svid != 0 ? 1 : 0) << c.what;
        const BaseMeasSet& set = assembling();
        EXPECT_EQ(set.satCount, c.svid != 0 ? 1 : 0) << c.what;
        if (c.svid == 0) continue;
        EXPECT_EQ(set.sats[0].svid, c.svid) << c.what;
        EXPECT_EQ(set.sats[0].freqNr, c.freqIndex) << c.what;
        EXPECT_EQ(m.L1_BASIC[0].REFSIG_BASIC.SATELLITE_ID, c.number == 1001 ? c.sat.id : c.svid) << c.what;
        EXPECT_EQ(m.L1_L2_EXTENDED[0].REFSIG_BASIC.FREQUENCY_NUMBER, c.freqIndex) << c.what;
    }
}

TEST_F(ObservationStoreTest, Legacy1001AfterThe1002OfTheSameEpochKeepsTheFullRange) {
    const RTCM3_ObservationMessage full = legacy(1002, {{5, 0, 0}}, 1000000);
    const RTCM3_ObservationMessage ambiguous = legacy(1001, {{5, 0, 0}, {6, 0, 0}}, 2000000);
    EXPECT_EQ(RTCM3StoreMT1002(ctx.get(), bytesOf(full), args()), 1);
    EXPECT_EQ(RTCM3StoreMT1001(ctx.get(), bytesOf(ambiguous), args()), 1);  // satellite 6 only
    const BaseSignalMeas* s5 = slotOf(satOf(assembling(), 5), 0);
    ASSERT_NE(s5, nullptr);
    EXPECT_DOUBLE_EQ(s5->pseudorange, 1000000 * 0.02 + 70 * 299792.458);
    EXPECT_EQ(s5->rangeKind, 0);
    const BaseSignalMeas* s6 = slotOf(satOf(assembling(), 6), 0);
    ASSERT_NE(s6, nullptr);
    EXPECT_DOUBLE_EQ(s6->pseudorange, 2000000 * 0.02);
    EXPECT_EQ(s6->rangeKind, 1);
}

TEST_F(ObservationStoreTest, GlonassWithoutLeapSecondsStoresNothing) {
    const RTCM3_ObservationMessage m = legacy(1009, {{3, 7, 0}});
    EXPECT_EQ(RTCM3StoreMT1009(ctx.get(), bytesOf(m), args(kFixtureRover, -128)), 0);
    EXPECT_EQ(station(kStationId), nullptr);
    EXPECT_EQ(RTCM3StoreMT1009(ctx.get(), bytesOf(m), args()), 1);
    EXPECT_EQ(assembling().sats[0].signals[0].rangeKind, 2);
}

// The epoch time rules: the GPS week and the GLONASS day nearest the rover.
TEST_F(ObservationStoreTest, EpochTimeRules) {
    const double w = kFixtureWeek * 604800.0;
    struct Case {
        const char* what;
        double rover;
        double fieldMs;
        bool glonass;
        std::int8_t leap;
        double expected;
    };
    const Case cases[] = {
        {"GPS same week", w + 100.0, 99000.0, false, 0, w + 99.0},
        {"GPS field of the last week", w + 10.0, 604790000.0, false, 0, w - 10.0},
        {"GPS field of the next week", w + 604795.0, 5000.0, false, 0, w + 604805.0},
        {"GLONASS 3 h ahead, 18 s leap", w + 3600.0, (3600.0 + 10800.0 - 18.0) * 1000.0, true, 18,
         w + 3600.0},
        {"GLONASS day before", w + 86400.0 + 100.0, (86400.0 - 50.0) * 1000.0, true, 18,
         w + 86400.0 - 50.0 + 18.0 - 10800.0},
    };
    for (const Case& c : cases) {
        const auto roverMs = static_cast<std::uint64_t>(c.rover * 1000.0);
        double t = 0.0;
        if (c.glonass) {
            ASSERT_TRUE(RTCM3_glonassEpochTime(roverMs, c.fieldMs, c.leap, &t)) << c.what;
        } else {
            t = RTCM3_weekEpochTime(roverMs, c.fieldMs, 0.0);
        }
        EXPECT_DOUBLE_EQ(t, c.expected) << c.what;
    }
    double t = 0.0;
    EXPECT_FALSE(RTCM3_glonassEpochTime(1000, 0.0, -128, &t));
}

TEST_F(ObservationStoreTest, MsmSystemsAndSubtypes) {
    struct Case {
        std::uint16_t number;
        Constellation constellation;
        int offset;
    };
    const Case cases[] = {{1071, 0, 0},   {1077, 0, 0},   {1081, 3, 37},  {1097, 1, 70},
                          {1101, 2, 119}, {1117, 5, 200}, {1121, 4, 160}, {1127, 4, 160},
                          {1070, 7, 225}, {1078, 7, 225}, {1131, 7, 225}, {1005, 7, 225}};
    for (const Case& c : cases) {
        const Rtcm3MsmSystem s = RTCM3_msmSystem(c.number);
        EXPECT_EQ(s.constellation, c.constellation) << c.number;
        EXPECT_EQ(s.svidOffset, c.offset) << c.number;
    }
    EXPECT_TRUE(RTCM3_msmSubtypeEquals(1077, 7));
    EXPECT_FALSE(RTCM3_msmSubtypeEquals(1077, 6));
    EXPECT_TRUE(RTCM3_msmSubtypeInRange(1124, 4, 7));
    EXPECT_FALSE(RTCM3_msmSubtypeInRange(1123, 4, 7));
}

// A decoded MSM record: satellites by id, every signal in every satellite.
struct MsmSat {
    int id;
    std::uint8_t integerMs;
    std::uint16_t mod1ms;
    std::uint8_t channelField;  // DF419 (MSM5 / MSM7 of GLONASS)
};

RTCM3_MsmMessage msm(std::uint16_t number, std::initializer_list<MsmSat> sats,
                     std::initializer_list<int> signalIds, std::uint32_t epochMs = kRoverTowMs) {
    RTCM3_MsmMessage m;
    std::memset(&m, 0, sizeof m);
    const unsigned group = (number - 1071u) / 10u;
    m.header.kind = RTCM3_MESSAGE_TYPE_1071 + group * 7u + number % 10u - 1u;
    m.MESSAGE_NUMBER = number;
    m.REFERENCE_STATION_ID = kStationId;
    m.EPOCH_TIME = epochMs;
    m.MULTIPLE_MESSAGE_FLAG = 1;
    unsigned i = 0;
    for (const MsmSat& s : sats) {
        m.SATELLITE_MASK |= 1ull << (64 - s.id);
        m.MSM_SATELLITE_DATA.SATELLITE_ROUGH_RANGE_INTEGER_MS[i] = s.integerMs;
        m.MSM_SATELLITE_DATA.SATELLITE_ROUGH_RANGE_MOD_1MS[i] = s.mod1ms;
        m.MSM_SATELLITE_DATA.GLONASS_SATELLITE_FREQUENCY_CHANNEL_NUMBER[i] = s.channelField;
        ++i;
    }
    for (int id : signalIds) m.SIGNAL_MASK |= 1u << (32 - id);
    m.NR_OF_SATELLITES = static_cast<std::uint8_t>(sats.size());
    m.NR_OF_SIGNALS = static_cast<std::uint8_t>(signalIds.size());
    m.NR_OF_CELL_MASK_BITS = static_cast<std::uint8_t>(m.NR_OF_SATELLITES * m.NR_OF_SIGNALS);
    m.NR_OF_CELLS = m.NR_OF_CELL_MASK_BITS;
    RTCM3_MsmSignalData& d = m.MSM_SIGNAL_DATA;
    for (unsigned c = 0; c < m.NR_OF_CELLS; ++c) {
        m.CELL_MASK[c] = 1;
        d.FINE_PSEUDORANGE[c] = static_cast<std::int16_t>(1000 + c);
        d.FINE_PHASERANGE[c] = static_cast<std::int32_t>(20000 + c);
        d.PHASERANGE_LOCK_TIME_INDICATOR[c] = 9;
        d.FINE_PSEUDORANGE_EXTENDED_RESOLUTION[c] = static_cast<std::int32_t>(30000 + c);
        d.FINE_PHASERANGE_EXTENDED_RESOLUTION[c] = static_cast<std::int32_t>(-40000 - static_cast<int>(c));
        d.PHASERANGE_LOCK_TIME_INDICATOR_EXTENDED_RESOLUTION[c] = 700;
        d.HALFCYCLE_AMBIGUITY_INDICATOR[c] = c == 0 ? 1 : 0;
        d.CNR[c] = 45;
        d.CNR_EXTENDED_RESOLUTION[c] = 721;
    }
    return m;
}

// Cell values of each subtype for one GPS satellite with L1 C/A (MSM id 2)
// and L2C (id 16): rough range 70 + 512/1024 ms (70 ms from MSM4 on).
TEST_F(ObservationStoreTest, MsmCellValuesBySubtype) {
    struct Case {
        std::uint16_t number;
        bool range, phase, cn0;
        double rangeMs, phaseMs;  // fine values of cell 0
        int lock;
        float cn0Value;
        int rangeKind;
    };
    const double p24 = 1.0 / 16777216.0, p29 = 1.0 / 536870912.0, p31 = 1.0 / 2147483648.0;
    const Case cases[] = {
        {1071, true, false, false, 1000 * p24, 0, -1, 0, 1},
        {1072, false, true, false, 0, 20000 * p29, 9, 0, 1},
        {1073, true, true, false, 1000 * p24, 20000 * p29, 9, 0, 1},
        {1074, true, true, true, 1000 * p24, 20000 * p29, 9, 45.0f, 0},
        {1075, true, true, true, 1000 * p24, 20000 * p29, 9, 45.0f, 0},
        {1076, true, true, true, 30000 * p29, -40000 * p31, 700, 721 * 0.0625f, 0},
        {1077, true, true, true, 30000 * p29, -40000 * p31, 700, 721 * 0.0625f, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        const RTCM3_MsmMessage m = msm(c.number, {{5, 70, 512, 0}}, {2, 16});
        EXPECT_EQ(RTCM3StoreMSM(ctx.get(), bytesOf(m), args()), 1) << c.number;
        const BaseSatMeas* sat = satOf(assembling(), 5);
        ASSERT_NE(sat, nullptr) << c.number;
        const BaseSignalMeas* s = slotOf(sat, 0);
        ASSERT_NE(s, nullptr) << c.number;
        EXPECT_NE(slotOf(sat, 3), nullptr) << c.number;  // MSM id 16: L2C
        const double rough = (c.number % 10 >= 4 ? 70.0 : 0.0) + 0.5;
        EXPECT_EQ(s->rangeKind, c.rangeKind) << c.number;
        EXPECT_EQ((s->flags & kBaseSignalPseudorange) != 0, c.range) << c.number;
        EXPECT_EQ((s->flags & kBaseSignalPhase) != 0, c.phase) << c.number;
        if (c.range) {
            EXPECT_NEAR(s->pseudorange, (c.rangeMs + rough) * 299792.458, 1e-6) << c.number;
        }
        if (c.phase) {
            EXPECT_NEAR(s->phaseRange, (c.phaseMs + rough) * 299792.458, 1e-6) << c.number;
            EXPECT_NEAR(s->phase, s->phaseRange / kGpsL1Wavelength, 1e-6) << c.number;
            EXPECT_EQ(s->lockTime, c.lock) << c.number;
            EXPECT_NE(s->flags & kBaseSignalFromMsm, 0) << c.number;
            EXPECT_NE(s->flags & kBaseSignalHalfCycle, 0) << c.number;
        }
        if (c.range && c.phase) {
            EXPECT_NEAR(s->phaseMinusRange, s->phaseRange - s->pseudorange, 1e-9) << c.number;
        }
        if (c.cn0) {
            EXPECT_FLOAT_EQ(s->cn0, c.cn0Value) << c.number;
        } else {
            EXPECT_EQ(s->cn0, UNKNOWN_VALUE_F) << c.number;
        }
    }
}

TEST_F(ObservationStoreTest, MsmInvalidFieldsAndSatelliteLimits) {
    RTCM3_MsmMessage m = msm(1077, {{5, 255, 0, 0}, {33, 70, 0, 0}}, {2});
    m.MSM_SIGNAL_DATA.FINE_PSEUDORANGE_EXTENDED_RESOLUTION[0] = -524288;
    EXPECT_EQ(RTCM3StoreMSM(ctx.get(), bytesOf(m), args()), 1);  // GPS id 33 is beyond 32
    const BaseSignalMeas* s = slotOf(satOf(assembling(), 5), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags & kBaseSignalPseudorange, 0);
    EXPECT_NE(s->flags & kBaseSignalPhase, 0);
    EXPECT_EQ(s->rangeKind, 1);  // integer ms 255
    EXPECT_EQ(satOf(assembling(), 33), nullptr);
}

TEST_F(ObservationStoreTest, BeiDouMsm4TimeAddsFourteenSeconds) {
    const RTCM3_MsmMessage m = msm(1124, {{6, 70, 0, 0}}, {2}, 100000);
    EXPECT_EQ(RTCM3StoreMSM(ctx.get(), bytesOf(m), args(kFixtureWeek * 604800.0 + 200.0)), 1);
    EXPECT_DOUBLE_EQ(station(kStationId)->assembly.time, kFixtureWeek * 604800.0 + 114.0);
    EXPECT_NE(satOf(assembling(), 166), nullptr);  // C06
}

TEST_F(ObservationStoreTest, GlonassMsmChannelAgainstTheNavigationStore) {
    setGlonassFrequency(5, 11);  // channel +3
    setGlonassFrequency(7, 9);   // channel +1
    // R05 message channel +2 (field 9): rejected; R06 unknown in the store,
    // channel -1 from the message; R07 field 14 (none): the store's; R08
    // nowhere: skipped.
    const RTCM3_MsmMessage m = msm(1087, {{5, 70, 0, 9}, {6, 70, 0, 6}, {7, 70, 0, 14}, {8, 70, 0, 14}}, {2});
    EXPECT_EQ(RTCM3StoreMSMGLO(ctx.get(), bytesOf(m), args()), 2);
    EXPECT_EQ(satOf(assembling(), 42), nullptr);
    ASSERT_NE(satOf(assembling(), 43), nullptr);
    EXPECT_EQ(satOf(assembling(), 43)->freqNr, 7);
    ASSERT_NE(satOf(assembling(), 44), nullptr);
    EXPECT_EQ(satOf(assembling(), 44)->freqNr, 9);
    EXPECT_EQ(satOf(assembling(), 45), nullptr);
    const auto errors = kel::test::extErrors(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 2);
    EXPECT_STREQ(
        errors[0].text,
        "Rejected RTCM1087 diffcorr for 1 out of 3 sats (GLONASS frequency number does not match between "
        "ephemeris and message)");
    // MSM4 carries no channel: only the store's.
    SetUp();
    setGlonassFrequency(5, 11);
    EXPECT_EQ(RTCM3StoreMSMGLO(ctx.get(), bytesOf(msm(1084, {{5, 70, 0, 9}, {6, 70, 0, 6}}, {2})), args()),
              1);
    EXPECT_TRUE(kel::test::extErrors(1).empty());
}

// Full sets: the 51st satellite and the 8th signal are skipped.
TEST_F(ObservationStoreTest, FullSetsSkipTheSatelliteOrCell) {
    RTCM3_ObservationMessage first = legacy(1002, {{1, 0, 0}});
    EXPECT_EQ(RTCM3StoreMT1002(ctx.get(), bytesOf(first), args()), 1);
    BaseMeasSet& set = station(kStationId)->assembly.set;
    for (int svid = 100; set.satCount < kBaseMaxSats; ++svid)
        getBaseSatMeas(&set, static_cast<SVID>(svid), 0, 1);
    BaseSatMeas* one = &set.sats[0];
    for (SignalType t = 1; t < 7; ++t) getBaseSignalMeas(one, static_cast<SignalType>(t + 20), 1)->flags = 1;
    RTCM3_ObservationMessage more = legacy(1004, {{1, 0, 0}, {2, 0, 0}});
    EXPECT_EQ(RTCM3StoreMT1004(ctx.get(), bytesOf(more), args()), 1);  // satellite 1 L1 only
    EXPECT_EQ(set.satCount, kBaseMaxSats);
    EXPECT_EQ(slotOf(one, 2), nullptr);
    const RTCM3_MsmMessage m = msm(1077, {{1, 70, 0, 0}, {3, 70, 0, 0}}, {2, 16});
    EXPECT_EQ(RTCM3StoreMSM(ctx.get(), bytesOf(m), args()), 2);
    EXPECT_EQ(slotOf(one, 3), nullptr);
}

TEST_F(ObservationStoreTest, DisabledTypeStoresNothingButKeepsTheEpoch) {
    disable(RTCM3_MESSAGE_TYPE_1004);
    disable(RTCM3_MESSAGE_TYPE_1077);
    const RTCM3_ObservationMessage m = legacy(1004, {{5, 0, 0}});
    EXPECT_EQ(RTCM3StoreMT1004(ctx.get(), bytesOf(m), args()), 0);
    EXPECT_EQ(RTCM3StoreMSM(ctx.get(), bytesOf(msm(1077, {{5, 70, 0, 0}}, {2})), args()), 0);
    ASSERT_NE(station(kStationId), nullptr);
    EXPECT_EQ(assembling().satCount, 0);
    EXPECT_EQ(station(kStationId)->assembly.time, kFixtureWeek * 604800.0 + 43200.0);
    EXPECT_EQ(station(kStationId)->assembly.lastMultipleMessage, 1);
}

}  // namespace
