// RTCM 3 station, receiver and network store on small decoded records: the
// antenna reference point and quarter-cycle indicator (1005, 1006), the
// antenna and receiver descriptors with the receiver classes and the
// firmware rule (1007, 1008, 1033), the GLONASS code-phase biases (1230),
// the auxiliary-station data and correction differences (1014-1017,
// 1037-1039; DF062/DF063 0.000025 degrees, DF064 0.001 m, DF069/DF070
// 0.0005 m), the residuals and text messages, and the disabled types.
#include "engine/corrections/rtcm3_station_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/settings/settings_values.h"
#include "tests/corrections/rtcm3_store_fixture.h"

namespace {

using namespace rtcm3test;

constexpr int kStationId = 300;

RTCM3_MT1006 arp(std::uint16_t number, std::uint8_t quarterCycle, std::uint8_t nonPhysical = 0) {
    RTCM3_MT1006 m;
    std::memset(&m, 0, sizeof m);
    m.header.kind = number == 1005 ? RTCM3_MESSAGE_TYPE_1005 : RTCM3_MESSAGE_TYPE_1006;
    m.MESSAGE_NUMBER = number;
    m.REFERENCE_STATION_ID = kStationId;
    m.REFERENCE_STATION_INDICATOR = nonPhysical;
    m.ECEF_X = -39890208480;
    m.ECEF_Y = 486451764;
    m.ECEF_Z = 49599939990;
    m.QUARTER_CYCLE_INDICATOR = quarterCycle;
    m.HEIGHT = 12345;
    return m;
}

// Copies a text into a character field, at most its 32 characters.
void setText(char (&field)[32], const char* text) {
    std::memcpy(field, text, std::min<std::size_t>(32, std::strlen(text)));
}

RTCM3_MT1033 descriptors(const char* receiver, const char* firmware,
                         const char* antenna = "TRM59800.80     SCIT") {
    RTCM3_MT1033 m;
    std::memset(&m, 0, sizeof m);
    m.header.kind = RTCM3_MESSAGE_TYPE_1033;
    m.MESSAGE_NUMBER = 1033;
    m.REFERENCE_STATION_ID = kStationId;
    setText(m.ANTENNA_DESCRIPTOR, antenna);
    m.N = static_cast<std::uint8_t>(std::strlen(m.ANTENNA_DESCRIPTOR));
    m.ANTENNA_SETUP_ID = 3;
    setText(m.ANTENNA_SERIAL_NUMBER, "A1");
    setText(m.RECEIVER_DESCRIPTOR, receiver);
    setText(m.RECEIVER_FIRMWARE_VERSION, firmware);
    return m;
}

using StationStoreTest = StoreFixture;

TEST_F(StationStoreTest, AntennaReferencePointAndHeight) {
    const RTCM3_MT1006 m = arp(1006, 0, 1);
    RTCM3StoreMT1006(ctx.get(), bytesOf(m), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(b->arp.x, -3989020.8480);
    EXPECT_DOUBLE_EQ(b->arp.y, 48645.1764);
    EXPECT_DOUBLE_EQ(b->arp.z, 4959993.9990);
    EXPECT_DOUBLE_EQ(b->reference.l1.point.z, 4959993.9990);
    EXPECT_DOUBLE_EQ(b->reference.l2.point.x, -3989020.8480);
    EXPECT_EQ(b->positionSource, kBasePositionRtcm3);
    EXPECT_EQ(b->positionValid, 1);
    EXPECT_EQ(b->nonPhysicalStation, 1);
    EXPECT_DOUBLE_EQ(b->antennaHeight, 1.2345);
    EXPECT_DOUBLE_EQ(b->locationAntennaHeight, 1.2345);
    EXPECT_EQ(b->corrType, kCorrTypeRtcm3);
    const RTCM3_MT1006 later = arp(1005, 0, 0);
    RTCM3StoreMT1005(ctx.get(), bytesOf(later), args());
    EXPECT_EQ(b->nonPhysicalStation, 0);
    EXPECT_DOUBLE_EQ(b->antennaHeight, 1.2345);
}

TEST_F(StationStoreTest, QuarterCycleIndicatorOf1005) {
    struct Case {
        std::uint8_t indicator;
        std::int32_t before;
        std::int32_t after;
    };
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 2}, {2, 2, 1}, {3, 2, 2}};
    for (const Case& c : cases) {
        SetUp();
        const RTCM3_MT1006 m = arp(1005, c.indicator);
        RTCM3StoreMT1005(ctx.get(), bytesOf(m), args());
        BaseStation* b = station(kStationId);
        ASSERT_NE(b, nullptr);
        b->quarterCycle = c.before;
        RTCM3StoreQuarterCycleIndicator(b, bytesOf(m));
        EXPECT_EQ(b->quarterCycle, c.after) << int(c.indicator) << " " << c.before;
    }
}

TEST_F(StationStoreTest, AntennaDescriptors) {
    RTCM3_MT1033 m = descriptors("X", "1");
    m.header.kind = RTCM3_MESSAGE_TYPE_1007;
    m.MESSAGE_NUMBER = 1007;
    RTCM3StoreMT1007(ctx.get(), bytesOf(m), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->antennaDescriptor, "TRM59800.80     SCIT");
    EXPECT_EQ(b->setupId, 3);
    EXPECT_STREQ(b->antennaSerial, "");
    m.header.kind = RTCM3_MESSAGE_TYPE_1008;
    m.MESSAGE_NUMBER = 1008;
    RTCM3StoreMT1008(ctx.get(), bytesOf(reinterpret_cast<const RTCM3_MT1008&>(m)), args());
    EXPECT_STREQ(b->antennaSerial, "A1");
    // A descriptor of all 32 characters (no terminator in the record).
    std::memset(m.ANTENNA_DESCRIPTOR, 'Q', 32);
    RTCM3StoreMT1008(ctx.get(), bytesOf(m), args());
    EXPECT_EQ(std::string(b->antennaDescriptor), std::string(31, 'Q'));
}

// The receiver classes of 1033 and their quarter-cycle values.
TEST_F(StationStoreTest, ReceiverClassTable) {
    struct Case {
        const char* receiver;
        const char* antenna;
        std::int32_t receiverClass;
        std::int32_t quarterCycle;  // from 0
    };
    const Case cases[] = {
        {"MAGELLAN PM", "A", 8, 2},
        {"ASHTECH UZ-12", "A", 7, 2},
        {"TRIMBLE NETR9", "A", 3, 2},
        {"TRIMBLE", "A", 1, 0},  // no blank after the name
        {"OTHER", "SPP EPOCH 50", 3, 2},
        {"Geo++ GNSMART (GLO=TRM)", "A", 3, 2},
        {"NOVATEL OEM7", "A", 4, 1},
        {"NOV", "A", 4, 1},
        {"TOPCON NET-G5", "A", 5, 1},
        {"TPS NETG3", "A", 5, 1},
        {"Geo++ GNSMART (GLO=TPS)", "A", 5, 1},
        {"JAVAD TRE_G3TH", "A", 6, 1},
        {"LEICA GR50", "A", 9, 1},
        {"Geo++ GNSMART (GLO=LEI)", "A", 9, 1},
        {"GNSS RECEIVER", "A", 1, 0},
        {"", "", 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        const RTCM3_MT1033 m = descriptors(c.receiver, "5.22", c.antenna);
        RTCM3StoreMT1033(ctx.get(), bytesOf(m), args());
        BaseStation* b = station(kStationId);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->receiverTypeCode, c.receiverClass) << c.receiver;
        EXPECT_EQ(b->quarterCycle, c.quarterCycle) << c.receiver;
        EXPECT_STREQ(b->receiverType, c.receiver);
        EXPECT_STREQ(b->receiverFirmware, "5.22");
        // A known quarter-cycle value stays; class 11 (biases applied) stays.
        b->quarterCycle = 1;
        b->receiverTypeCode = kRtcm3ReceiverClassBiasesApplied;
        RTCM3StoreMT1033(ctx.get(), bytesOf(m), args());
        EXPECT_EQ(b->quarterCycle, 1) << c.receiver;
        EXPECT_EQ(b->receiverTypeCode, kRtcm3ReceiverClassBiasesApplied) << c.receiver;
    }
}

// The firmware rule of the first receiver class, texts read up to their end.
TEST_F(StationStoreTest, FirmwareRule) {
    struct Case {
        const char* firmware;
        std::int32_t receiverClass;
    };
    const Case cases[] = {
        {"2.3.3", 2},      {"2.3.2", 1},       {"1.9.0", 1},      {"0.0 r33000", 2}, {"0.0 r32943", 2},
        {"0.0 r32942", 1}, {"0.0-r033000", 2}, {"0.0-x33000", 1}, {"0.1 r33000", 1}, {"3.0", 2},
        {"2.4", 2},        {"2.3", 1},         {"2.3.10", 2},     {"10.1.1", 1},     {"", 1},
        {"0.0", 1},        {"0", 1},           {"0.", 1},         {"r3", 1},
    };
    for (const Case& c : cases) {
        SetUp();
        const RTCM3_MT1033 m = descriptors("VNTR 1", c.firmware);
        RTCM3StoreMT1033(ctx.get(), bytesOf(m), args());
        BaseStation* b = station(kStationId);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->receiverTypeCode, c.receiverClass) << '"' << c.firmware << '"';
        EXPECT_EQ(b->quarterCycle, 0) << c.firmware;
        EXPECT_EQ(RTCM3_firmwareClass(c.firmware), c.receiverClass) << c.firmware;
    }
    // Bytes after the terminator are never read: a short text whose record
    // holds an old revision after its end.
    RTCM3_MT1033 m = descriptors("VNTR 1", "0.0");
    std::memcpy(m.RECEIVER_FIRMWARE_VERSION + 4, "r33000", 6);
    RTCM3StoreMT1033(ctx.get(), bytesOf(m), args());
    EXPECT_EQ(station(kStationId)->receiverTypeCode, 1);
}

TEST_F(StationStoreTest, NovatelClassThenAPhaseAlignedArp) {
    const RTCM3_MT1033 m = descriptors("NOV", "1");
    RTCM3StoreMT1033(ctx.get(), bytesOf(m), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->receiverTypeCode, 4);
    EXPECT_EQ(b->quarterCycle, 1);
    const RTCM3_MT1006 later = arp(1005, 1);
    RTCM3StoreMT1005(ctx.get(), bytesOf(later), args());
    EXPECT_EQ(b->quarterCycle, 2);
}

RTCM3_MT1230 biases(std::uint8_t indicator, std::uint8_t mask, std::int16_t l1ca, std::int16_t l1p,
                    std::int16_t l2ca, std::int16_t l2p) {
    RTCM3_MT1230 m;
    std::memset(&m, 0x5A, sizeof m);  // what a decoder never wrote
    m.header.kind = RTCM3_MESSAGE_TYPE_1230;
    m.MESSAGE_NUMBER = 1230;
    m.REFERENCE_STATION_ID = kStationId;
    m.GLONASS_CODE_PHASE_BIAS_INDICATOR = indicator;
    m.GLONASS_FDMA_SIGNALS_MASK = mask;
    if ((mask & 8) != 0) m.GLONASS_L1_C_A_CODE_PHASE_BIAS = l1ca;
    if ((mask & 4) != 0) m.GLONASS_L1_P_CODE_PHASE_BIAS = l1p;
    if ((mask & 2) != 0) m.GLONASS_L2_C_A_CODE_PHASE_BIAS = l2ca;
    if ((mask & 1) != 0) m.GLONASS_L2_P_CODE_PHASE_BIAS = l2p;
    return m;
}

TEST_F(StationStoreTest, GlonassCodePhaseBiases) {
    struct Case {
        const char* what;
        RTCM3_MT1230 m;
        std::uint8_t flag;
        std::uint8_t mask;
        float values[4];  // L1 C/A, L1 P, L2 C/A, L2 P (m)
    };
    const float kept[4] = {9, 9, 9, 9};
    const Case cases[] = {
        {"indicator 1", biases(1, 0, 0, 0, 0, 0), 1, 15, {0, 0, 0, 0}},
        {"all four", biases(0, 15, 100, -50, 25, 2), 1, 15, {2.0f, -1.0f, 0.5f, 0.04f}},
        {"L1 P and L2 P fall back to L1 C/A",
         biases(0, 15, 100, -32768, 25, -32768),
         1,
         15,
         {2.0f, 2.0f, 0.5f, 2.0f}},
        {"mask 8: L1 C/A only", biases(0, 8, 100, 0, 0, 0), 0, 0, {9, 9, 9, 9}},
        {"L2 C/A bit clear counts as missing", biases(0, 13, 100, 1, 0, 2), 0, 0, {9, 9, 9, 9}},
        {"L1 C/A bit clear counts as missing", biases(0, 7, 0, 1, 25, 2), 0, 0, {9, 9, 9, 9}},
        {"L1 C/A invalid", biases(0, 15, -32768, 1, 25, 2), 0, 0, {9, 9, 9, 9}},
        {"no L2 P bit", biases(0, 14, 100, 1, 25, 0), 0, 0, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SetUp();
        const RTCM3_MT1006 a = arp(1005, 0);
        RTCM3StoreMT1005(ctx.get(), bytesOf(a), args());
        BaseStation* b = station(kStationId);
        ASSERT_NE(b, nullptr);
        b->biases1230Apply = 1;
        for (int i = 0; i < 4; ++i) b->glonassBias1230[i] = kept[i];
        RTCM3StoreMT1230(ctx.get(), bytesOf(c.m), args());
        EXPECT_EQ(b->biases1230Apply, c.flag) << c.what;
        if (c.flag != 0) {
            EXPECT_EQ(b->biases1230Mask, c.mask) << c.what;
        }
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b->glonassBias1230[i], c.values[i]) << c.what << " " << i;
    }
}

// Types disabled by the RTCM 3 "Enabled Input Messages" mask store nothing;
// a disabled 1230 still clears the station's 1230 flag.
TEST_F(StationStoreTest, TypesDisabledByTheSettingsMask) {
    struct SavedMask {
        std::uint8_t bytes[sizeof r3uMsgUsage];
        SavedMask() { std::memcpy(bytes, r3uMsgUsage, sizeof bytes); }
        ~SavedMask() { std::memcpy(r3uMsgUsage, bytes, sizeof bytes); }
    } saved;
    std::memset(r3uMsgUsage, 0xFF, sizeof r3uMsgUsage);
    r3uMsgUsage[0] &= static_cast<std::uint8_t>(~0x04u);   // 1006
    r3uMsgUsage[4] &= static_cast<std::uint8_t>(~0x80u);   // 1033
    r3uMsgUsage[13] &= static_cast<std::uint8_t>(~0x01u);  // 1230
    initDiffCorrConfig(ctx.get());
    const RTCM3_MT1006 a = arp(1006, 1);
    RTCM3StoreMT1006(ctx.get(), bytesOf(a), args());
    EXPECT_EQ(station(kStationId), nullptr);
    const RTCM3_MT1006 a5 = arp(1005, 1);
    RTCM3StoreMT1005(ctx.get(), bytesOf(a5), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->quarterCycle, 2);
    const RTCM3_MT1033 d = descriptors("NOVATEL", "1");
    RTCM3StoreMT1033(ctx.get(), bytesOf(d), args());
    EXPECT_EQ(b->receiverTypeCode, 0);
    EXPECT_STREQ(b->receiverType, "");
    b->biases1230Apply = 1;
    const RTCM3_MT1230 m = biases(1, 0, 0, 0, 0, 0);
    RTCM3StoreMT1230(ctx.get(), bytesOf(m), args());
    EXPECT_EQ(b->biases1230Apply, 0);
    EXPECT_EQ(b->biases1230Mask, 0);
    // 1230 looks its station up even when disabled.
    RTCM3_MT1230 other = m;
    other.REFERENCE_STATION_ID = kStationId + 1;
    RTCM3StoreMT1230(ctx.get(), bytesOf(other), args());
    EXPECT_NE(station(kStationId + 1), nullptr);
}

RTCM3_NetworkAuxStationMessage auxStation(std::uint16_t aux) {
    RTCM3_NetworkAuxStationMessage m;
    std::memset(&m, 0, sizeof m);
    m.header.kind = RTCM3_MESSAGE_TYPE_1014;
    m.MESSAGE_NUMBER = 1014;
    m.MASTER_ID = kStationId;
    m.AUXILIARY_ID = aux;
    m.DELTA_LATITUDE = -40000;
    m.DELTA_LONGITUDE = 123456;
    m.DELTA_HEIGHT = -2500;
    return m;
}

TEST_F(StationStoreTest, AuxiliaryStationData) {
    const RTCM3_NetworkAuxStationMessage m = auxStation(12);
    RTCM3StoreMT1014(ctx.get(), bytesOf(m), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    const NetworkAuxStation& aux = b->networkAux[0];
    EXPECT_EQ(aux.auxStationId, 12);
    EXPECT_DOUBLE_EQ(aux.latitudeDiff, -40000 * 0.000025);
    EXPECT_DOUBLE_EQ(aux.longitudeDiff, 123456 * 0.000025);
    EXPECT_DOUBLE_EQ(aux.heightDiff, -2.5);
    EXPECT_EQ(aux.count, 0);
    EXPECT_EQ(aux.sats[55].iod, 255);
    EXPECT_EQ(aux.sats[55].geometricDiff, -2e10);
    EXPECT_EQ(aux.sats[0].ionosphericDiff, -2e10);
    // The same auxiliary station again, then 30 more: the 32nd finds no record.
    for (int id = 12; id < 12 + 32; ++id) {
        const RTCM3_NetworkAuxStationMessage more = auxStation(static_cast<std::uint16_t>(id));
        RTCM3StoreMT1014(ctx.get(), bytesOf(more), args());
    }
    EXPECT_EQ(b->networkAux[30].auxStationId, 42);
    for (const NetworkAuxStation& a : b->networkAux) EXPECT_NE(a.auxStationId, 43);
}

// A 1015-1017 / 1037-1039 record of satellites by id; epoch field in 0.1 s.
RTCM3_CombinedCorrectionMessage corrections(std::uint16_t number, std::uint32_t epoch,
                                            std::initializer_list<int> ids) {
    RTCM3_CombinedCorrectionMessage m;
    std::memset(&m, 0, sizeof m);
    const bool glo = number >= 1037;
    m.header.kind =
        (glo ? RTCM3_MESSAGE_TYPE_1037 : RTCM3_MESSAGE_TYPE_1015) + (number - (glo ? 1037u : 1015u));
    m.MESSAGE_NUMBER = number;
    m.EPOCH_TIME = epoch;
    m.MASTER_ID = kStationId;
    m.AUXILIARY_ID = 7;
    m.NR_OF_SATS = static_cast<std::uint8_t>(ids.size());
    return m;
}

// The header of corrections() in the record of another entry layout.
template <typename Message>
Message correctionsOf(std::uint16_t number, std::uint32_t epoch) {
    Message m;
    std::memset(&m, 0, sizeof m);
    const RTCM3_CombinedCorrectionMessage h = corrections(number, epoch, {});
    std::memcpy(&m, &h, offsetof(Message, CORRECTIONS));
    return m;
}

// Fills the entries of the message layout of its number.
template <typename Message, typename Entry>
void fillEntries(Message& m, std::initializer_list<int> ids, Entry pattern) {
    unsigned i = 0;
    for (int id : ids) {
        Entry e = pattern;
        e.SATELLITE_ID = static_cast<std::uint8_t>(id);
        m.CORRECTIONS[i++] = e;
    }
}

TEST_F(StationStoreTest, CorrectionDifferences) {
    const double w = kFixtureWeek * 604800.0;
    // 1016 with satellite ids 0, 5 and 33: only 5 is stored.
    auto geo = correctionsOf<RTCM3_GeometricCorrectionMessage>(1016, 432000);
    geo.NR_OF_SATS = 3;
    RTCM3_GeometricCorrectionDifference g{};
    g.AMBIGUITY_STATUS_FLAG = 2;
    g.NON_SYNC_COUNT = 5;
    g.GEOMETRIC_CORRECTION_DIFFERENCE = -300;
    g.IODE = 77;
    fillEntries(geo, {0, 5, 33}, g);
    RTCM3StoreNetworkCorr(ctx.get(), bytesOf(geo), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    NetworkAuxStation& aux = b->networkAux[0];
    EXPECT_EQ(aux.auxStationId, 7);
    EXPECT_DOUBLE_EQ(aux.time, w + 43200.0);
    ASSERT_EQ(aux.count, 1);
    EXPECT_EQ(aux.sats[0].svid, 5);
    EXPECT_EQ(aux.sats[0].ambiguityStatus, 2);
    EXPECT_EQ(aux.sats[0].nonSyncCount, 5);
    EXPECT_DOUBLE_EQ(aux.sats[0].geometricDiff, -0.15);
    EXPECT_EQ(aux.sats[0].iod, 77);
    EXPECT_EQ(aux.sats[0].ionosphericDiff, -2e10);

    // 1015 of the same satellite: the ionospheric difference joins it.
    auto iono = correctionsOf<RTCM3_IonosphericCorrectionMessage>(1015, 432010);
    iono.NR_OF_SATS = 1;
    RTCM3_IonosphericCorrectionDifference io{};
    io.IONOSPHERIC_CORRECTION_DIFFERENCE = 1001;
    fillEntries(iono, {5}, io);
    RTCM3StoreNetworkCorr(ctx.get(), bytesOf(iono), args());
    EXPECT_EQ(aux.count, 1);
    EXPECT_DOUBLE_EQ(aux.sats[0].ionosphericDiff, 0.5005);
    EXPECT_DOUBLE_EQ(aux.sats[0].geometricDiff, -0.15);
    EXPECT_DOUBLE_EQ(aux.time, w + 43201.0);

    // 1039 (GLONASS, combined): SVID id + 37, time by the GLONASS day with 18 s.
    RTCM3_CombinedCorrectionMessage glo = corrections(1039, (43200 + 10800 - 18) * 10, {3});
    RTCM3_CombinedCorrectionDifference cd{};
    cd.GEOMETRIC_CORRECTION_DIFFERENCE = 20;
    cd.IONOSPHERIC_CORRECTION_DIFFERENCE = -20;
    cd.IODE = 9;
    fillEntries(glo, {3}, cd);
    RTCM3StoreNetworkCorrGLO(ctx.get(), bytesOf(glo), args());
    EXPECT_DOUBLE_EQ(aux.time, w + 43200.0);
    ASSERT_EQ(aux.count, 2);
    EXPECT_EQ(aux.sats[1].svid, 40);
    EXPECT_DOUBLE_EQ(aux.sats[1].geometricDiff, 0.01);
    EXPECT_DOUBLE_EQ(aux.sats[1].ionosphericDiff, -0.01);
    EXPECT_EQ(aux.sats[1].iod, 9);
    // Without leap seconds the GLONASS time is unknown: nothing more is stored.
    glo.EPOCH_TIME = 1;
    fillEntries(glo, {4}, cd);
    RTCM3StoreNetworkCorrGLO(ctx.get(), bytesOf(glo), args(kFixtureRover, -128));
    EXPECT_EQ(aux.count, 2);
    EXPECT_DOUBLE_EQ(aux.time, w + 43200.0);
}

TEST_F(StationStoreTest, FiftySeventhSatelliteOfAnAuxiliaryStationIsNotStored) {
    auto m = correctionsOf<RTCM3_IonosphericCorrectionMessage>(1015, 432000);
    RTCM3_IonosphericCorrectionDifference e{};
    e.IONOSPHERIC_CORRECTION_DIFFERENCE = 2;
    m.NR_OF_SATS = 1;
    fillEntries(m, {1}, e);
    RTCM3StoreNetworkCorr(ctx.get(), bytesOf(m), args());
    BaseStation* b = station(kStationId);
    ASSERT_NE(b, nullptr);
    NetworkAuxStation& aux = b->networkAux[0];
    // 55 more entries held (SVIDs the message cannot name), then satellite 2.
    for (int i = 1; i < 56; ++i) aux.sats[i].svid = static_cast<std::uint8_t>(100 + i);
    aux.count = 56;
    fillEntries(m, {2}, e);
    RTCM3StoreNetworkCorr(ctx.get(), bytesOf(m), args());
    EXPECT_EQ(aux.count, 56);
    for (const NetworkAuxSat& s : aux.sats) EXPECT_NE(s.svid, 2);
    // Satellite 1 is still found and updated.
    e.IONOSPHERIC_CORRECTION_DIFFERENCE = 4;
    fillEntries(m, {1}, e);
    RTCM3StoreNetworkCorr(ctx.get(), bytesOf(m), args());
    EXPECT_DOUBLE_EQ(aux.sats[0].ionosphericDiff, 0.002);
}

TEST_F(StationStoreTest, ResidualsLookTheStationUpAndTextStoresNothing) {
    RTCM3_NetworkResidualMessage r;
    std::memset(&r, 0, sizeof r);
    r.header.kind = RTCM3_MESSAGE_TYPE_1031;
    r.MESSAGE_NUMBER = 1031;
    r.REFERENCE_STATION_ID = 41;
    EXPECT_EQ(RTCM3StoreNetworkResiduals(ctx.get(), bytesOf(r), args()), 0);
    BaseStation* b = station(41);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->positionValid, 0);
    EXPECT_EQ(b->assembly.set.satCount, 0);
    RTCM3_MT1029 t;
    std::memset(&t, 0, sizeof t);
    t.header.kind = RTCM3_MESSAGE_TYPE_1029;
    t.REFERENCE_STATION_ID = 42;
    EXPECT_EQ(RTCM3StoreMT1029(ctx.get(), bytesOf(t), args()), 0);
    EXPECT_EQ(station(42), nullptr);
}

}  // namespace
