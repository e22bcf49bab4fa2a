// Reference-station store: the start values of the station records, the
// restore and save of network stations, station lookup and take-over,
// positions, antennas, stations of interest and the leap seconds of 1013.
#include "engine/corrections/diffcorr_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/corrections_seams.h"
#include "engine/settings/settings_values.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace {

// A station record as a reset leaves it (station id apart).
void expectEmptyRecord(const BaseStation& b, std::int32_t corrType, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(b.lastUpdate, 0u);
    EXPECT_EQ(b.corrType, corrType);
    EXPECT_EQ(b.epoch.satCount, 0);
    EXPECT_EQ(b.epoch.time, 0.0);
    EXPECT_EQ(b.epoch.valid, 0);
    EXPECT_EQ(b.furtherSets[0].time, 0.0);
    EXPECT_EQ(b.furtherSets[1].time, 0.0);
    EXPECT_EQ(b.assembly.closed, 1);
    EXPECT_EQ(b.assembly.messageCount, 0);
    EXPECT_EQ(b.assembly.mbitAnomaly, 0);
    EXPECT_EQ(b.assembly.time, -2e10);
    EXPECT_EQ(b.assembly.set.satCount, 0);
    EXPECT_EQ(b.fkp[5].time, 0.0);
    EXPECT_EQ(b.fkp[5].n0, 0.0f);
    EXPECT_EQ(b.codeCorrectionTime, 0.0);
    EXPECT_EQ(b.codeCorrections[12].pseudorangeCorrection, 0.0f);
    EXPECT_EQ(b.derivedCorrections, 0);
    for (const NetworkAuxStation& aux : b.networkAux) {
        EXPECT_EQ(aux.auxStationId, -1);
        EXPECT_EQ(aux.count, 0);
    }
    for (const Rtcm2IonoCorrection& c : b.ionoGps) EXPECT_EQ(c.delay, -2e10);
    for (const Rtcm2IonoCorrection& c : b.ionoGlonass) EXPECT_EQ(c.delay, -2e10);
    EXPECT_EQ(b.positionValid, 0);
    EXPECT_EQ(b.positionSource, 0);
    EXPECT_EQ(b.reference.l1.point.x, 0.0);
    EXPECT_EQ(b.arp.z, 0.0);
    EXPECT_EQ(b.currentPosition.x, -2e10);  // second position unknown, not the Earth's centre
    EXPECT_EQ(b.currentCacheValid, 0);
    EXPECT_EQ(b.antennaDescriptor[0], 0);
    EXPECT_EQ(b.antennaRecord.name[0], 0);
    EXPECT_EQ(b.receiverTypeCode, 0);
    EXPECT_EQ(b.biases1230Apply, 0);
    EXPECT_EQ(b.glonassBias1230[3], 0.0f);
    EXPECT_EQ(b.roverDistance, -2e10);
    EXPECT_EQ(b.networkDecisionTime, 0.0);
}

// The store as initDiffCorrProcess leaves it; configured: initDiffCorrConfig
// has run since, with the settings' defaults.
void expectInitialStore(const DiffCorrContext& c, bool configured = false) {
    EXPECT_EQ(c.lastBase, nullptr);
    EXPECT_EQ(c.rtkBase, nullptr);
    EXPECT_EQ(c.leapSeconds, -128);
    for (int i = 0; i < kDiffCorrGeneralBases; ++i) {
        EXPECT_EQ(c.bases[i].stationId, -1);
        expectEmptyRecord(c.bases[i], 4, "bases " + std::to_string(i));
    }
    for (int i = 0; i < kDiffCorrNetworkBases; ++i) {
        EXPECT_EQ(c.rtcmvBases[i].stationId, -1);
        expectEmptyRecord(c.rtcmvBases[i], 1, "rtcmvBases " + std::to_string(i));
    }
    EXPECT_EQ(c.lastType44Time, 0u);
    EXPECT_EQ(c.lastType54Time, 0u);
    for (int pair = 0; pair < 3; ++pair) {
        EXPECT_EQ(c.pairInUse[pair], &c.pairs[pair][0]);
        for (int i = 0; i < 2; ++i) {
            const RTCMVCorrectionSet& set = c.pairs[pair][i];
            EXPECT_EQ(set.key, 0);
            EXPECT_EQ(set.messageCount, 0);
            EXPECT_EQ(set.gpsStationId, -1);
            EXPECT_EQ(set.glonassStationId, -1);
            EXPECT_EQ(set.partner, &c.pairs[pair][1 - i]);
            EXPECT_EQ(set.gps[31].clockCorrection, -2e10);
            EXPECT_EQ(set.glonassB[30].clockCorrection, -2e10);
            EXPECT_EQ(set.gpsState.orbitEpoch, -2e10);
            EXPECT_EQ(set.glonassAState.clockEpoch, -2e10);
            EXPECT_EQ(set.glonassBState.lastClockEntry, nullptr);
        }
    }
    EXPECT_EQ(c.settings.targetCrsLocked, 0);
    if (configured) {
        // PPP correction type 1: GLONASS from pair 2, GPS from pair 1; target CRS selection 1.
        EXPECT_EQ(c.settings.pppCorrectionType, 1);
        EXPECT_EQ(c.gloPair, &c.pairInUse[1]);
        EXPECT_EQ(c.gpsPair, &c.pairInUse[0]);
        EXPECT_EQ(c.settings.targetCrsSelection, 1);
        EXPECT_EQ(c.settings.codePhaseBiasMode, 0);
        EXPECT_EQ(c.settings.maxCorrAge, 400.0);
        EXPECT_EQ(c.settings.maxRtkAge, 20.0);
        return;
    }
    EXPECT_EQ(c.settings.pppCorrectionType, static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(c.settings.targetCrsSelection, 2);
    EXPECT_EQ(c.gloPair, nullptr);
    EXPECT_EQ(c.gpsPair, nullptr);
    EXPECT_EQ(c.transformation.systemId, -1);
}

struct StoreTest : ::testing::Test {
    void SetUp() override {
        setenv("KEL_TRACELEVEL", "all", 1);
        dbg_Init(nullptr, 1, 0, 256);
        SdkHal_installErrorHook();
        std::memset(static_cast<void*>(ctx.get()), 0xA5, sizeof *ctx);
        initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
        ctx->settings.maxCorrAge = 10.0;
        ctx->settings.maxRtkAge = 20.0;
        ctx->settings.baseSelection = 0;
        ctx->settings.manualReferenceId = -1;
    }
    void TearDown() override {
        setBaseNVReader(nullptr);
        setBaseNVWriter(nullptr);
    }
    kel::test::ScopedUserEnv env;
    std::unique_ptr<DiffCorrContext> ctx = std::make_unique<DiffCorrContext>();
};

TEST_F(StoreTest, StartValuesOfEveryRecord) {
    expectInitialStore(*ctx);
    EXPECT_EQ(ctx->transformation.internalNumber, 21);
    // The transformation record starts at 25 for a "KEL_" target in manual mode.
    r3tMode = 2;
    std::strcpy(r3tTargetName, "KEL_GRID");
    initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(ctx->transformation.internalNumber, 25);
    r3tMode = 1;
    initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(ctx->transformation.internalNumber, 21);
}

// The engine initialisation counts no assertion and leaves the 3 + 10
// records at their start values, the settings copied with their defaults.
TEST(DiffCorrEngineInit, LeavesTheStoreAtItsStartValues) {
    rtcm3test::Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    EXPECT_EQ(rtcm3test::Feeder::assertions(), 0);
    expectInitialStore(feeder.engine().diffCorrContext, true);
    EXPECT_EQ(feeder.engine().diffCorr, &feeder.engine().diffCorrContext);
}

// Restored stations: at most 10, into rtcmvBases in order, with both
// reference points, the message position and the ARP at the stored point.
std::vector<BaseNVRecord> g_nvStations;
int readStations(BaseNVRecord* records, int capacity) {
    const int n = std::min<int>(capacity, static_cast<int>(g_nvStations.size()));
    for (int i = 0; i < n; ++i) records[i] = g_nvStations[static_cast<std::size_t>(i)];
    return static_cast<int>(g_nvStations.size());
}

TEST_F(StoreTest, RestoresNetworkStations) {
    g_nvStations.clear();
    for (int i = 0; i < 12; ++i)
        g_nvStations.push_back({static_cast<std::uint16_t>(100 + i), 4000000.0 + i, 300000.0, 4900000.5});
    setBaseNVReader(readStations);
    initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
    for (int i = 0; i < kDiffCorrNetworkBases; ++i) {
        const BaseStation& b = ctx->rtcmvBases[i];
        EXPECT_EQ(b.stationId, 100 + i);
        EXPECT_EQ(b.positionValid, 1);
        EXPECT_EQ(b.positionSource, 7);
        EXPECT_EQ(b.lastUpdate, 0u);
        EXPECT_EQ(b.corrType, 1);
        EXPECT_EQ(b.reference.l1.point.x, 4000000.0 + i);
        EXPECT_EQ(b.reference.l2.point.z, 4900000.5);
        EXPECT_EQ(b.reference.l1.phaseCentre.y, 300000.0);
        EXPECT_EQ(b.messagePosition.x, 4000000.0 + i);
        EXPECT_EQ(b.arp.z, 4900000.5);
    }
    for (const BaseStation& b : ctx->bases) EXPECT_EQ(b.stationId, -1);

    // A restored station starts aging with the first message the lookup passes.
    BaseStation* b = getBaseStation(ctx.get(), 105, 7000, nullptr, nullptr, 1);
    ASSERT_EQ(b, &ctx->rtcmvBases[5]);
    EXPECT_EQ(ctx->rtcmvBases[0].lastUpdate, 7000u);
    EXPECT_EQ(ctx->rtcmvBases[4].lastUpdate, 7000u);
    EXPECT_EQ(ctx->rtcmvBases[6].lastUpdate, 0u);
}

// Saving: every network station with an id and a valid position gives one
// record {id, ARP}; a shortfall of the platform write is an error line.
std::vector<BaseNVRecord> g_written;
int g_writeLimit = 100;
int writeStations(const BaseNVRecord* records, int count) {
    g_written.assign(records, records + count);
    return std::min(count, g_writeLimit);
}

TEST_F(StoreTest, SavesNetworkStations) {
    EXPECT_EQ(writeBasesToNVData(ctx.get()), 0);  // nothing to save
    for (int i : {1, 4, 6}) {
        BaseStation& b = ctx->rtcmvBases[i];
        b.stationId = 200 + i;
        b.positionValid = i != 4 ? 1 : 0;
        b.arp = Xyz(1.0 * i, 2.0 * i, 3.0 * i);
    }
    EXPECT_EQ(writeBasesToNVData(ctx.get()), 2);  // the platform write reports all
    setBaseNVWriter(writeStations);
    g_writeLimit = 100;
    EXPECT_EQ(writeBasesToNVData(ctx.get()), 2);
    ASSERT_EQ(g_written.size(), 2u);
    EXPECT_EQ(g_written[0].stationId, 201);
    EXPECT_EQ(g_written[0].z, 3.0);
    EXPECT_EQ(g_written[1].stationId, 206);
    EXPECT_EQ(g_written[1].x, 6.0);
    EXPECT_FALSE(kel::test::historyContains("Failed to write"));
    g_writeLimit = 1;
    EXPECT_EQ(writeBasesToNVData(ctx.get()), 1);
    EXPECT_TRUE(kel::test::historyContains("Failed to write 2 basestations (success=1)."));
}

// Take-over with three stations held and none free: the rover on the x axis,
// stations 1, 2, 3 at 1,000 m, 5,000 m and 3,000 m from it.
TEST_F(StoreTest, TakesOverTheOldestOrTheFarthestStation) {
    constexpr double kR = 6378137.0;
    constexpr std::uint64_t kNow = 1000000000;
    const Xyz rover(kR, 0.0, 0.0);
    struct Case {
        const char* what;
        double newDistance;  // m from the rover; < 0: no station position
        std::int32_t manualId;
        int rtkBaseIndex;     // -1 none
        int noPositionIndex;  // record without a valid position, -1 none
        int oldIndex;         // record last updated oldAge s ago, -1 none
        double oldAge;
        bool roverKnown;
        int expected;  // record taken, -1 none
    };
    const Case cases[] = {
        {"nearer new station takes the farthest", 2000.0, -1, -1, -1, -1, 0, true, 1},
        {"farther new station is dropped", 6000.0, -1, -1, -1, -1, 0, true, -1},
        {"equal distance is dropped", 5000.0, -1, -1, -1, -1, 0, true, -1},
        {"manual station is kept", 2000.0, 2, -1, -1, -1, 0, true, 2},
        {"rtkBase is kept", 2000.0, -1, 1, -1, -1, 0, true, 2},
        {"manual and rtkBase kept, the next is too near", 3500.0, 2, 2, -1, -1, 0, true, -1},
        {"station without position counts as 10,000,000,001 m", 9000000.0, -1, -1, 0, -1, 0, true, 0},
        {"oldest at maxCorrAge is taken", 6000.0, -1, -1, -1, 2, 10.0, true, 2},
        {"oldest below maxCorrAge is not", 6000.0, -1, -1, -1, 2, 9.999, true, -1},
        {"oldest is taken even when manual", 6000.0, 2, -1, -1, 1, 11.0, true, 1},
        {"no station position, not of interest", -1.0, -1, -1, -1, -1, 0, true, -1},
        {"no station position, manual id of interest", -1.0, 4, -1, -1, -1, 0, true, 1},
        {"no rover position: no candidate", 2000.0, -1, -1, -1, -1, 0, false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        initDiffCorrProcess(ctx.get(), nullptr, nullptr, nullptr);
        ctx->settings.maxCorrAge = 10.0;
        ctx->settings.baseSelection = k.manualId >= 0 ? 1 : 0;
        ctx->settings.manualReferenceId = k.manualId;
        const double distances[3] = {1000.0, 5000.0, 3000.0};
        for (int i = 0; i < 3; ++i) {
            BaseStation* b = getBaseStation(ctx.get(), i + 1, kNow - 1000, nullptr, nullptr, 2);
            ASSERT_EQ(b, &ctx->bases[i]);
            BaseReferenceBlock block = b->reference;
            block.l1.point = Xyz(kR + distances[i], 0.0, 0.0);
            if (i != k.noPositionIndex) setBasePosition(b, &block, 4);
        }
        if (k.oldIndex >= 0)
            ctx->bases[k.oldIndex].lastUpdate =
                kNow - static_cast<std::uint64_t>(std::llround(k.oldAge * 1000));
        if (k.rtkBaseIndex >= 0) ctx->rtkBase = &ctx->bases[k.rtkBaseIndex];
        const Xyz station(kR - k.newDistance, 0.0, 0.0);
        BaseStation* b = getBaseStation(ctx.get(), 4, kNow, k.roverKnown ? &rover : nullptr,
                                        k.newDistance >= 0 ? &station : nullptr, 2);
        if (k.expected < 0) {
            EXPECT_EQ(b, nullptr);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->bases[i].stationId, i + 1);
            continue;
        }
        ASSERT_EQ(b, &ctx->bases[k.expected]);
        EXPECT_EQ(b->stationId, 4);
        EXPECT_EQ(b->lastUpdate, kNow);
        EXPECT_EQ(b->corrType, 2);
        EXPECT_EQ(b->positionValid, 0);  // reset before use
        EXPECT_EQ(ctx->lastBase, b);
    }
}

// A free record is taken before any take-over; corrType 1 uses the ten
// network records; an id found keeps its record and data.
TEST_F(StoreTest, FindsAndAllocatesRecords) {
    BaseStation* a = getBaseStation(ctx.get(), 17, 5000, nullptr, nullptr, 2);
    ASSERT_EQ(a, &ctx->bases[0]);
    a->positionValid = 1;
    BaseStation* n = getBaseStation(ctx.get(), 17, 5000, nullptr, nullptr, 1);
    EXPECT_EQ(n, &ctx->rtcmvBases[0]);
    EXPECT_EQ(ctx->lastBase, n);
    EXPECT_EQ(getBaseStation(ctx.get(), 18, 6000, nullptr, nullptr, 2), &ctx->bases[1]);
    BaseStation* again = getBaseStation(ctx.get(), 17, 7000, nullptr, nullptr, 2);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->positionValid, 1);
    EXPECT_EQ(again->lastUpdate, 7000u);
    // An id behind a free record is still found.
    ctx->bases[0].stationId = -1;
    ctx->bases[2].stationId = 99;
    ctx->bases[2].corrType = 2;
    EXPECT_EQ(getBaseStation(ctx.get(), 99, 8000, nullptr, nullptr, 2), &ctx->bases[2]);
}

// A message of another correction type for a stored id empties the record.
TEST_F(StoreTest, AnotherCorrectionTypeResetsTheRecord) {
    BaseStation* b = getBaseStation(ctx.get(), 33, 5000, nullptr, nullptr, 2);
    ASSERT_NE(b, nullptr);
    BaseReferenceBlock block = b->reference;
    block.l1.point = Xyz(1.0, 2.0, 3.0);
    setBasePosition(b, &block, 4);
    b->epoch.satCount = 7;
    b->epoch.time = 12.0;
    b->assembly.closed = 0;
    b->assembly.time = 12.0;
    b->fkp[5].n0 = 1.5f;
    b->codeCorrections[12].pseudorangeCorrection = 3.0f;
    b->codeCorrectionTime = 4.0;
    b->derivedCorrections = 1;
    b->networkAux[3].auxStationId = 12;
    b->networkAux[3].count = 4;
    b->ionoGps[2].delay = 1.0;
    b->roverDistance = 10.0;
    b->biases1230Apply = 1;
    b->glonassBias1230[3] = 2.0f;
    b->networkDecisionTime = 3.0;
    std::strcpy(b->antennaDescriptor, "ANT");
    BaseStation* again = getBaseStation(ctx.get(), 33, 9000, nullptr, nullptr, 0);
    ASSERT_EQ(again, b);
    EXPECT_EQ(b->stationId, 33);
    b->lastUpdate = 0;  // set by the lookup after the reset
    expectEmptyRecord(*b, 0, "after another correction type");
}

// An RTCM 2 type 24 position (source 3) is overwritten only by another one.
TEST_F(StoreTest, BasePositionAndType24Precedence) {
    struct Case {
        std::int32_t current;  // 0: no position yet
        std::int32_t source;
        bool stored;
    };
    const Case cases[] = {{0, 4, true},  {4, 5, true},  {1, 3, true}, {3, 4, false},
                          {3, 1, false}, {3, 7, false}, {3, 3, true}, {7, 6, true}};
    for (const Case& k : cases) {
        BaseStation& b = ctx->bases[0];
        resetBaseStation(&b);
        if (k.current != 0) {
            BaseReferenceBlock first = b.reference;
            first.l1.point = Xyz(10.0, 20.0, 30.0);
            setBasePosition(&b, &first, k.current);
        }
        b.l1CacheValid = 1;
        b.secondFlag = 1;
        b.currentCacheValid = 1;
        BaseReferenceBlock block = b.reference;
        block.l1.point = Xyz(100.0, 200.0, 300.0);
        block.l1.offset = Xyz(0.5, -0.25, 1.0);
        block.l2.point = Xyz(100.0, 200.0, 300.0);
        block.l2.offset = Xyz(0.0, 0.0, 2.0);
        setBasePosition(&b, &block, k.source);
        const std::string what = std::to_string(k.current) + " then " + std::to_string(k.source);
        if (!k.stored) {
            EXPECT_EQ(b.positionSource, 3) << what;
            EXPECT_EQ(b.reference.l1.point.x, 10.0) << what;
            EXPECT_EQ(b.l1CacheValid, 1) << what;
            continue;
        }
        EXPECT_EQ(b.positionSource, k.source) << what;
        EXPECT_EQ(b.positionValid, 1) << what;
        EXPECT_EQ(b.reference.l1.phaseCentre.x, 100.5) << what;
        EXPECT_EQ(b.reference.l1.phaseCentre.y, 199.75) << what;
        EXPECT_EQ(b.reference.l1.phaseCentre.z, 301.0) << what;
        EXPECT_EQ(b.reference.l2.phaseCentre.z, 302.0) << what;
        EXPECT_EQ(b.l1CacheValid, 0) << what;
        EXPECT_EQ(b.secondFlag, 0) << what;
        EXPECT_EQ(b.currentCacheValid, 1) << what;
    }
}

// The antenna is looked up (here no antenna file: the "UNKNOWN" record) only
// when the descriptor or setup id changes or a new non-empty serial arrives.
TEST_F(StoreTest, BaseAntennaLookup) {
    unsetenv("KEL_QUILLET_ANTINFO_FILE");
    struct Case {
        const char* what;
        const char* descriptor;
        std::uint8_t setupId;
        const char* serial;
        bool lookedUp;
        const char* storedSerial;
    };
    const Case cases[] = {
        {"unchanged, empty serial", "ANT1 NONE", 3, "", false, ""},
        {"unchanged, same serial", "ANT1 NONE", 3, "SN1", false, "SN1"},
        {"unchanged, null serial", "ANT1 NONE", 3, nullptr, false, ""},
        {"descriptor changed", "ANT2 NONE", 3, "SN1", true, "SN1"},
        {"setup id changed", "ANT1 NONE", 4, "SN1", true, "SN1"},
        {"new serial", "ANT1 NONE", 3, "SN2", true, "SN2"},
    };
    for (const Case& k : cases) {
        BaseStation& b = ctx->bases[0];
        std::strcpy(b.antennaDescriptor, "ANT1 NONE");
        b.setupId = 3;
        std::strcpy(b.antennaSerial, "SN1");
        std::memset(&b.antennaRecord, 0, sizeof b.antennaRecord);
        std::strcpy(b.antennaRecord.name, "MARKED");
        setBaseAntenna(&b, k.descriptor, k.setupId, k.serial);
        EXPECT_STREQ(b.antennaRecord.name, k.lookedUp ? "UNKNOWN" : "MARKED") << k.what;
        EXPECT_STREQ(b.antennaDescriptor, k.descriptor) << k.what;
        EXPECT_EQ(b.setupId, k.setupId) << k.what;
        EXPECT_STREQ(b.antennaSerial, k.storedSerial) << k.what;
    }
    // Texts keep 31 characters and the terminating zero.
    const std::string longName(40, 'A');
    setBaseAntenna(&ctx->bases[1], longName.c_str(), 0, longName.c_str());
    EXPECT_EQ(std::string(ctx->bases[1].antennaDescriptor), std::string(31, 'A'));
    EXPECT_EQ(std::string(ctx->bases[1].antennaSerial), std::string(31, 'A'));
}

TEST_F(StoreTest, StationsOfInterest) {
    struct Case {
        std::int32_t baseSelection, manualId;
        int rtkBaseId;  // -1: no rtkBase
        std::int32_t id;
        bool interest;
    };
    const Case cases[] = {
        {1, 7, -1, 7, true}, {1, 7, -1, 8, false}, {0, 7, -1, 7, false},
        {2, 7, 8, 8, true},  {0, 0, 9, 8, false},  {1, 7, 8, 8, true},
    };
    for (const Case& k : cases) {
        ctx->settings.baseSelection = k.baseSelection;
        ctx->settings.manualReferenceId = k.manualId;
        ctx->bases[0].stationId = k.rtkBaseId;
        ctx->rtkBase = k.rtkBaseId >= 0 ? &ctx->bases[0] : nullptr;
        EXPECT_EQ(isBaseOfInterest(ctx.get(), k.id), k.interest) << k.baseSelection << " " << k.id;
    }
}

// 1013 through the parser table and `store`: leap seconds are taken when the
// caller has none (0 or unknown) and the field is not 255; the settings'
// defaults clear 1013's enable bit, which its store does not test.
TEST(Rtcm3Store1013, KeepsTheLeapSeconds) {
    using namespace rtcm3test;
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    const DiffCorrContext& c = feeder.engine().diffCorrContext;
    EXPECT_FALSE(RTCM3_isEnabled(&c.settings.rtcm3State, RTCM3_MESSAGE_TYPE_1013));
    SystemParameters p = exampleSystem();
    p.leapSeconds = 255;
    EXPECT_EQ(feeder.feed(write1013(p).bytes, kKnownTime, -128).result, 0u);
    EXPECT_EQ(c.leapSeconds, -128);
    p.leapSeconds = 18;
    EXPECT_EQ(feeder.feed(write1013(p).bytes, kUnknownTime, -128).result, 0u);
    EXPECT_EQ(c.leapSeconds, 18);
    // Once known, `store` hands the known value over: another one is not taken.
    p.leapSeconds = 19;
    feeder.feed(write1013(p).bytes, kKnownTime, -128);
    EXPECT_EQ(c.leapSeconds, 18);
    EXPECT_EQ(Feeder::assertions(), 0);
}

TEST_F(StoreTest, LeapSecondsByTheCallersValue) {
    struct Case {
        std::int8_t caller;
        std::uint8_t field;
        std::int8_t expected;
    };
    const Case cases[] = {
        {-128, 18, 18}, {0, 17, 17},      {18, 19, -128},    {-128, 255, -128},
        {0, 0, 0},      {-128, 127, 127}, {-128, 128, -128}, {-128, 200, -128},  // beyond int8: not taken
    };
    RTCM3_MT1013 record{};
    for (const Case& k : cases) {
        ctx->leapSeconds = -128;
        record.LEAP_SECONDS = k.field;
        DiffCorrStoreArgs args{};
        args.leapSeconds = k.caller;
        std::uint8_t payload[sizeof record];
        std::memcpy(payload, &record, sizeof record);
        EXPECT_EQ(RTCM3StoreMT1013(ctx.get(), payload, args), 0);
        EXPECT_EQ(ctx->leapSeconds, k.expected) << int(k.caller) << " " << int(k.field);
    }
}

}  // namespace
