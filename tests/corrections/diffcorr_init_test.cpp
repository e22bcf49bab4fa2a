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

// The RTCM 2 and CMR parsers keep their bodies and produce nothing yet.
TEST(DiffCorrParsers, BuildTheirObjects) {
    auto rtcm2 = std::make_unique<RTCM2Parser>();
    RTCM2Parser_init(rtcm2.get(), 1);
    EXPECT_EQ(rtcm2->variant, 1);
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
    // Ages in tenths of a second: DGPS 10 s, RTK 5 s, overall 8 s.
    dcaDGPSCorr = 100;
    dcaRTKCorr = 50;
    dcuMaxAge = 80;
    dcuBaseSelection = 1;
    dcuBaseID = 1234;
    dcuMovingBase = 1;
    r2cRTKVersion = 21;
    nrcNetworkType = 2;
    std::memset(r3tTargetName, 0, sizeof r3tTargetName);
    std::strcpy(r3tTargetName, "ETRS89");
    const std::uint8_t r3[15] = {0xF0, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::memcpy(r3uMsgUsage, r3, sizeof r3);
    initDiffCorrConfig(c.get());
    EXPECT_DOUBLE_EQ(c->settings.maxCorrAge, 8.0);
    EXPECT_DOUBLE_EQ(c->settings.maxRtkAge, 5.0);
    EXPECT_EQ(c->settings.baseSelection, 1);
    EXPECT_EQ(c->settings.manualReferenceId, 1234);
    EXPECT_EQ(c->settings.movingBase, 1);
    EXPECT_EQ(c->settings.rtkMessageVersion, 21);
    EXPECT_EQ(c->settings.networkRtkMode, 2);
    EXPECT_STREQ(c->settings.targetCrsName, "ETRS89");
    // RTCM 3 enable bits from the mask: byte 0 bit 7 is 1001 (kind 97), bit 3 1005 (kind 15).
    EXPECT_TRUE(RTCM3_isEnabled(&c->settings.rtcm3State, 97));
    EXPECT_FALSE(RTCM3_isEnabled(&c->settings.rtcm3State, 15));

    // A locked target system keeps its name.
    c->settings.targetCrsLocked = 1;
    std::strcpy(r3tTargetName, "NAD83");
    dcuMovingBase = -1;
    initDiffCorrConfig(c.get());
    EXPECT_STREQ(c->settings.targetCrsName, "ETRS89");
    EXPECT_EQ(c->settings.movingBase, 0);
}

}  // namespace
