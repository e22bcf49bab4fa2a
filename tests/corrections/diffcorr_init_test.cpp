// Correction context start-up: station records, settings copy, parser
// objects and the table of four parser slots.
#include "engine/corrections/diffcorr_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/nav_engine_context.h"
#include "engine/models/ext_sensor.h"
#include "engine/settings/settings_values.h"
#include "tests/support/test_env.h"

namespace {

// A parser object of the test: the head, then an id the reset records.
struct CountingParser {
    CorrParser head;
    int id;
};
std::vector<int> g_resets;

void recordReset(CorrParser* parser) { g_resets.push_back(reinterpret_cast<CountingParser*>(parser)->id); }

TEST(DiffCorrDecoderTable, ResetsSlotsInOrderAndSkipsEmptyOnes) {
    CountingParser parsers[4] = {};
    for (int i = 0; i < 4; ++i) {
        parsers[i].id = 10 + i;
        parsers[i].head.reset = recordReset;
    }
    DiffCorrDecoder table;
    std::memset(&table, 0xA5, sizeof table);
    EXPECT_EQ(DiffCorrDecoder_init(&table), &table);
    for (CorrParser* p : table.parsers) EXPECT_EQ(p, nullptr);

    EXPECT_EQ(DiffCorrDecoder_setParser(&table, 3, &parsers[3].head), &table);
    DiffCorrDecoder_setParser(&table, 0, &parsers[0].head);
    DiffCorrDecoder_setParser(&table, 2, &parsers[2].head);
    DiffCorrDecoder_setParser(&table, 4, &parsers[1].head);   // no such slot
    DiffCorrDecoder_setParser(&table, -1, &parsers[1].head);  // no such slot
    g_resets.clear();
    DiffCorrDecoder_resetParsers(&table);
    EXPECT_EQ(g_resets, (std::vector<int>{10, 12, 13}));

    DiffCorrDecoder_init(&table);
    g_resets.clear();
    DiffCorrDecoder_resetParsers(&table);
    EXPECT_TRUE(g_resets.empty());
}

// The RTCM 2 and CMR parsers build their objects; neither takes a frame
// that is not one of its format.
TEST(DiffCorrParsers, BuildTheirObjects) {
    auto rtcm2 = std::make_unique<RTCM2Parser>();
    EXPECT_EQ(RTCM2Parser_init(rtcm2.get(), 1), &rtcm2->state);
    EXPECT_EQ(rtcm2->variant, 1);
    EXPECT_EQ(rtcm2->state.enable[2], 0x02);
    EXPECT_NE(rtcm2->head.decode, nullptr);
    EXPECT_NE(rtcm2->head.reset, nullptr);
    RTCM2Parser_init(rtcm2.get(), 0);
    EXPECT_EQ(rtcm2->variant, 0);
    auto cmr = std::make_unique<CMRParser>();
    CMRParser_init(cmr.get());
    for (const CMRPlusPageBuffer& b : cmr->buffers) EXPECT_EQ(b.station, 255);
    EXPECT_EQ(cmr->pageCounter, 0u);

    const std::uint8_t frame[6] = {0xD3, 0, 0, 0, 0, 0};
    auto message = std::make_unique<Kel::Nav::Message>();
    message->id = 0x12345678;
    std::int32_t size = -7;
    for (CorrParser* p : {&rtcm2->head, &cmr->head}) {
        EXPECT_FALSE(p->decode(p, frame, sizeof frame, message.get(), &size));
        EXPECT_EQ(message->id, 0x12345678u);
        EXPECT_EQ(size, -7);
    }
}

TEST(DiffCorrProcess, InitialisesStationsAndTheSensorStore) {
    kel::test::ScopedUserEnv env;
    auto engine = std::make_unique<NavEngineContext>();
    std::memset(static_cast<void*>(engine.get()), 0xFF, sizeof *engine);
    initDiffCorrProcess(&engine->diffCorrContext, &engine->extSensorContext, &engine->diffCorr,
                        &engine->extSensor);
    const DiffCorrContext& c = engine->diffCorrContext;
    EXPECT_EQ(engine->diffCorr, &c);
    EXPECT_EQ(engine->extSensor, &engine->extSensorContext);
    EXPECT_EQ(c.lastBase, nullptr);
    EXPECT_EQ(c.rtkBase, nullptr);
    EXPECT_EQ(c.leapSeconds, -128);
    for (const BaseStation& b : c.bases) EXPECT_EQ(b.stationId, -1);
    for (const BaseStation& b : c.rtcmvBases) {
        EXPECT_EQ(b.stationId, -1);
        EXPECT_EQ(b.corrType, 1);
    }
    EXPECT_EQ(c.settings.pppCorrectionType, static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(c.settings.targetCrsSelection, 2);
    EXPECT_EQ(c.transformation.systemId, -1);
    for (int pair = 0; pair < 3; ++pair) EXPECT_EQ(c.pairInUse[pair], &c.pairs[pair][0]);
    // External-sensor store: cleared, every slot marked empty (model 11).
    const ExtSensorContext& x = engine->extSensorContext;
    for (int s = 0; s < kExtSensorCount; ++s) {
        EXPECT_EQ(x.status[s].model, 11);
        for (int k = 0; k < kExtSensorMeasKinds; ++k) {
            EXPECT_EQ(x.imu[s][k].model, 11);
            EXPECT_EQ(x.imu[s][k].kind, 0);
        }
    }
    EXPECT_EQ(x.meas[109].tow, 0.0);
    EXPECT_EQ(x.measWriteIndex, 0);

    // Without a correction context only the sensor store is set up.
    std::memset(static_cast<void*>(engine.get()), 0xFF, sizeof *engine);
    initDiffCorrProcess(nullptr, &engine->extSensorContext, &engine->diffCorr, &engine->extSensor);
    EXPECT_EQ(engine->diffCorr, nullptr);
    EXPECT_EQ(engine->extSensor, &engine->extSensorContext);
    EXPECT_EQ(engine->extSensorContext.status[0].model, 11);
}

TEST(DiffCorrConfig, CopiesTheCorrectionSettings) {
    kel::test::ScopedUserEnv env;
    auto c = std::make_unique<DiffCorrContext>();
    std::memset(static_cast<void*>(c.get()), 0, sizeof *c);
    dcuBaseSelection = 1;
    dcuBaseID = 1234;
    dcuMovingBase = 1;
    r2cRTKVersion = 21;
    nrcNetworkType = 2;
    r3tMode = 2;
    std::memset(r3tTargetName, 0, sizeof r3tTargetName);
    std::strcpy(r3tTargetName, "ETRS89");
    const std::uint8_t r3[15] = {0xF0, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::memcpy(r3uMsgUsage, r3, sizeof r3);
    initDiffCorrConfig(c.get());
    EXPECT_EQ(c->settings.baseSelection, 1);
    EXPECT_EQ(c->settings.manualReferenceId, 1234);
    EXPECT_EQ(c->settings.movingBase, 1);
    EXPECT_EQ(c->settings.rtkMessageVersion, 21);
    EXPECT_EQ(c->settings.networkRtkMode, 2);
    EXPECT_EQ(c->settings.targetCrsSelection, 2);
    EXPECT_STREQ(c->settings.targetCrsName, "ETRS89");
    // RTCM 3 enable bits from the mask: byte 0 bit 7 is 1001 (kind 97), bit 3 1005 (kind 15).
    EXPECT_TRUE(RTCM3_isEnabled(&c->settings.rtcm3State, 97));
    EXPECT_FALSE(RTCM3_isEnabled(&c->settings.rtcm3State, 15));

    // A locked target system keeps its selection and name.
    c->settings.targetCrsLocked = 1;
    r3tMode = 1;
    std::strcpy(r3tTargetName, "NAD83");
    dcuMovingBase = -1;
    initDiffCorrConfig(c.get());
    EXPECT_EQ(c->settings.targetCrsSelection, 2);
    EXPECT_STREQ(c->settings.targetCrsName, "ETRS89");
    EXPECT_EQ(c->settings.movingBase, 0);
    // A 40-character name keeps 39 characters and its terminating zero.
    c->settings.targetCrsLocked = 0;
    std::memset(r3tTargetName, 'N', 32);
    r3tTargetName[32] = 0;
    initDiffCorrConfig(c.get());
    EXPECT_EQ(std::string(c->settings.targetCrsName), std::string(32, 'N'));
    EXPECT_EQ(c->settings.targetCrsSelection, 1);
}

// Ages in tenths of a second: maxCorrAge = min(max(DGPS, RTK), overall),
// maxRtkAge = min(RTK, overall), both in seconds.
TEST(DiffCorrConfig, AgeLimits) {
    kel::test::ScopedUserEnv env;
    auto c = std::make_unique<DiffCorrContext>();
    struct Case {
        std::int32_t dgps, rtk, overall;
        double maxCorrAge, maxRtkAge;
    };
    const Case cases[] = {
        {100, 50, 80, 8.0, 5.0},          // overall limits the DGPS age
        {40, 200, 36000, 20.0, 20.0},     // RTK above DGPS
        {4000, 200, 36000, 400.0, 20.0},  // the settings' defaults
        {100, 300, 250, 25.0, 25.0},      // overall limits both
        {0, 0, 0, 0.0, 0.0},
    };
    for (const Case& k : cases) {
        dcaDGPSCorr = k.dgps;
        dcaRTKCorr = k.rtk;
        dcuMaxAge = k.overall;
        initDiffCorrConfig(c.get());
        EXPECT_DOUBLE_EQ(c->settings.maxCorrAge, k.maxCorrAge) << k.dgps << " " << k.rtk << " " << k.overall;
        EXPECT_DOUBLE_EQ(c->settings.maxRtkAge, k.maxRtkAge) << k.dgps << " " << k.rtk << " " << k.overall;
    }
}

// Each cell of the RTCM 2 mask enables the message kinds of its types, at
// the enable bits of the RTCM 2 decoder state (byte, mask per type: 1 3/0x04,
// 3 2/0x02, 9 3/0x02, 15 4/0x01, 18 4/0x40, 19 4/0x20, 20 4/0x10, 21 4/0x08,
// 22 3/0x80, 23 3/0x40, 24 3/0x20, 31 4/0x04, 32 3/0x10, 59 3/0x08).
TEST(DiffCorrConfig, Rtcm2MaskCells) {
    kel::test::ScopedUserEnv env;
    auto c = std::make_unique<DiffCorrContext>();
    struct Case {
        const char* types;
        int maskByte;
        std::uint8_t maskBit;
        std::uint8_t bitmap[7];
    };
    const Case cases[] = {
        {"1", 0, 0x80, {0, 0, 0, 0x04, 0, 0, 0}},
        {"3", 0, 0x20, {0, 0, 0x02, 0, 0, 0, 0}},
        {"9", 0, 0x02, {0, 0, 0, 0x02, 0, 0, 0}},
        {"15", 0, 0x01, {0, 0, 0, 0, 0x01, 0, 0}},
        {"18 19", 1, 0x80, {0, 0, 0, 0, 0x60, 0, 0}},
        {"20 21", 1, 0x40, {0, 0, 0, 0, 0x18, 0, 0}},
        {"22", 1, 0x20, {0, 0, 0, 0x80, 0, 0, 0}},
        {"23 24", 1, 0x10, {0, 0, 0, 0x60, 0, 0, 0}},
        {"31", 1, 0x08, {0, 0, 0, 0, 0x04, 0, 0}},
        {"32", 1, 0x04, {0, 0, 0, 0x10, 0, 0, 0}},
        {"59", 3, 0x40, {0, 0, 0, 0x08, 0, 0, 0}},
        {"none: byte 0 bit 6", 0, 0x40, {0, 0, 0, 0, 0, 0, 0}},
        {"none: byte 2", 2, 0xFF, {0, 0, 0, 0, 0, 0, 0}},
        {"none: byte 3 bit 7", 3, 0x80, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        std::memset(r2uMsgUsage, 0, 4);
        r2uMsgUsage[k.maskByte] = k.maskBit;
        std::memset(&c->settings.rtcm2State, 0xFF, sizeof c->settings.rtcm2State);
        initDiffCorrConfig(c.get());
        EXPECT_EQ(std::memcmp(c->settings.rtcm2State.enable, k.bitmap, 7), 0) << k.types;
        EXPECT_EQ(c->settings.rtcm2State.spare, 0) << k.types;
        EXPECT_EQ(c->settings.rtcm2State.lastRejected, 0) << k.types;
    }
}

// CMR mask byte 0: bit 7 observables (state byte 1 0x01), bit 6 location
// (byte 0 0x10), bit 5 description (0x08), bit 3 CMR+ pages (0x40), bit 2
// wrapped frames (0x04); bits 4, 1 and 0 enable nothing.
TEST(DiffCorrConfig, CmrMaskCells) {
    kel::test::ScopedUserEnv env;
    auto c = std::make_unique<DiffCorrContext>();
    struct Case {
        std::uint8_t mask;
        std::uint8_t enable0, enable1;
    };
    const Case cases[] = {
        {0x80, 0x00, 0x01}, {0x40, 0x10, 0x00}, {0x20, 0x08, 0x00}, {0x08, 0x40, 0x00},
        {0x04, 0x04, 0x00}, {0x13, 0x00, 0x00}, {0xFF, 0x5C, 0x01},
    };
    for (const Case& k : cases) {
        c2uMsgUsage[0] = k.mask;
        std::memset(&c->settings.cmrState, 0xFF, sizeof c->settings.cmrState);
        initDiffCorrConfig(c.get());
        EXPECT_EQ(c->settings.cmrState.enable[0], k.enable0) << int(k.mask);
        EXPECT_EQ(c->settings.cmrState.enable[1], k.enable1) << int(k.mask);
        EXPECT_EQ(c->settings.cmrState.lastUnmatchedType, 0) << int(k.mask);
    }
}

// With the settings' defaults (tests/corrections/reference/
// diffcorr_mask_defaults.py applies the mask cells to them) the RTCM 2
// state reads 00 00 02 FE 7C 00 00 00 00 and the CMR state 5C 01 00.
TEST(DiffCorrConfig, DefaultEnableBits) {
    kel::test::ScopedUserEnv env;
    const std::uint8_t r2Default[4] = {0xA2, 0xFC, 0x00, 0x40};
    EXPECT_EQ(std::memcmp(r2uMsgUsage, r2Default, 4), 0);
    EXPECT_EQ(c2uMsgUsage[0], 0xFC);
    auto c = std::make_unique<DiffCorrContext>();
    initDiffCorrConfig(c.get());
    const std::uint8_t rtcm2[9] = {0x00, 0x00, 0x02, 0xFE, 0x7C, 0x00, 0x00, 0x00, 0x00};
    const std::uint8_t cmr[3] = {0x5C, 0x01, 0x00};
    EXPECT_EQ(std::memcmp(&c->settings.rtcm2State, rtcm2, 9), 0);
    EXPECT_EQ(std::memcmp(&c->settings.cmrState, cmr, 3), 0);
}

// "PPP correction type" 2 serves GLONASS and GPS from pair 3, any other value
// GLONASS from pair 2 and GPS from pair 1; the sets pointed at become in use.
// An unchanged setting leaves the pointers and flags alone.
TEST(DiffCorrConfig, PppCorrectionPairs) {
    kel::test::ScopedUserEnv env;
    auto engine = std::make_unique<NavEngineContext>();
    DiffCorrContext& c = engine->diffCorrContext;
    struct Case {
        std::int32_t setting;
        int gloPair, gpsPair;
    };
    const Case cases[] = {{2, 2, 2}, {1, 1, 0}, {0, 1, 0}, {-5, 1, 0}};
    for (const Case& k : cases) {
        initDiffCorrProcess(&c, nullptr, nullptr, nullptr);
        EXPECT_EQ(c.gloPair, nullptr);
        lpcSource = k.setting;
        initDiffCorrConfig(&c);
        EXPECT_EQ(c.settings.pppCorrectionType, k.setting);
        ASSERT_EQ(c.gloPair, &c.pairInUse[k.gloPair]) << k.setting;
        ASSERT_EQ(c.gpsPair, &c.pairInUse[k.gpsPair]) << k.setting;
        for (int pair = 0; pair < 3; ++pair) {
            const bool used = pair == k.gloPair || pair == k.gpsPair;
            EXPECT_EQ(c.pairs[pair][0].inUse, used ? 1 : 0) << k.setting << " pair " << pair;
            EXPECT_EQ(c.pairs[pair][1].inUse, 0) << k.setting << " pair " << pair;
        }
        c.pairs[k.gloPair][0].inUse = 0;
        c.gpsPair = nullptr;
        initDiffCorrConfig(&c);
        EXPECT_EQ(c.pairs[k.gloPair][0].inUse, 0) << k.setting;
        EXPECT_EQ(c.gpsPair, nullptr) << k.setting;
    }
}

// "Base Station Code Phase Bias": 2 gives mode 1 with the user values x
// 3.511236e-6 m; 3, 4 and 5 modes 2, 3 and 4; anything else mode 0; the
// biases are -2e10 unless mode 1.
TEST(DiffCorrConfig, CodePhaseBiasModes) {
    kel::test::ScopedUserEnv env;
    auto c = std::make_unique<DiffCorrContext>();
    struct Case {
        std::int32_t setting, l1, l2;
        std::int32_t mode;
        float l1Bias, l2Bias;
    };
    const Case cases[] = {
        {2, 100000, -2500, 1, 0.3511236f, -0.00877809f},
        {2, 0, 1, 1, 0.0f, 3.511236e-6f},
        {3, 100, 100, 2, -2e10f, -2e10f},
        {4, 100, 100, 3, -2e10f, -2e10f},
        {5, 100, 100, 4, -2e10f, -2e10f},
        {1, 100, 100, 0, -2e10f, -2e10f},
        {6, 100, 100, 0, -2e10f, -2e10f},
        {0, 100, 100, 0, -2e10f, -2e10f},
    };
    for (const Case& k : cases) {
        bcpMode = k.setting;
        bcpL1CPB = k.l1;
        bcpL2CPB = k.l2;
        initDiffCorrConfig(c.get());
        EXPECT_EQ(c->settings.codePhaseBiasMode, k.mode) << k.setting;
        EXPECT_FLOAT_EQ(c->settings.l1CodePhaseBias, k.l1Bias) << k.setting;
        EXPECT_FLOAT_EQ(c->settings.l2CodePhaseBias, k.l2Bias) << k.setting;
    }
}

}  // namespace
