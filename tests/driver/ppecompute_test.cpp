// Decoding driver: the stream-merge call pattern (create with mode 3, feed a
// navigation Qbn file in file order, ask for the best ephemeris of every
// satellite at a table of times, re-encode, free), the initialisation order
// and its failure on assertions, a state after a freed one, the
// dispatch of blocks by mode, and the re-routing of raw frames until the
// frame decoder's pending word is empty.
#include "engine/driver/ppecompute.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/models/orbit_module.h"
#include "engine/qbn/nav_block_layout.h"
#include "engine/qbn/nav_encoder.h"
#include "engine/qbn/qbn_reader.h"
#include "engine/runtime/stack_arena.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/nav_block_fixtures.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

// Leak checker builds: the test of what it sees in a state in use.
#if defined(__SANITIZE_ADDRESS__)
#define KEL_TEST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_TEST_LEAK_CHECKER 1
#endif
#endif
#ifdef KEL_TEST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using navtest::Block;
using navtest::galNav;
using navtest::geoNav;
using navtest::gloNav;
using navtest::gpsNav;
using navtest::kWeek;
using navtest::kWeekStart;
using Bytes = std::vector<std::uint8_t>;

constexpr double kNotSet = -2e10;

// ---------------------------------------------------------------------------
// Block builders (body offsets of the Qbn navigation block layouts); the
// GPS, Galileo, GLONASS and GEO ephemeris blocks are in nav_block_fixtures.h.

// BDSNav of Qbn SVID 150 (C10), weeks in BeiDou weeks; valid from t_oe + 14 s for 10,800 s.
Block bdsNav() {
    Block b(4081, 132);
    b.time(345700000, kWeek).u8(6, 150).u8(12, 3).u8(13, 3).f32(16, 1.1e-9f).u32(24, 345600).f64(48, 0.5);
    b.f64(60, 0.0021).f64(72, 5282.62).u32(80, 345600).f64(100, 0.3);
    b.u16(128, kWeek - 1356).u16(130, kWeek - 1356);
    return b;
}

// 250-bit SBAS message, MSB first in eight 32-bit words (RTCA DO-229).
struct SbasBits {
    std::uint32_t w[8] = {};
    void put(unsigned first, unsigned len, std::int64_t v) { navtest::putBits(w, first, len, v); }
};

// GEO navigation message (type 9): IODN 12, t0 in units of 16 s, URA 1,
// XG 1e8 x 0.08 m, aGf0 5 x 2^-31 s.
SbasBits sbasType(unsigned type, std::uint32_t rxSeconds) {
    SbasBits m;
    m.put(0, 8, 0x9A);
    m.put(8, 6, type);
    if (type == 9) {
        m.put(14, 8, 12);
        m.put(22, 13, (rxSeconds % 86400) / 16);
        m.put(35, 4, 1);
        m.put(39, 30, 100000000);
        m.put(206, 12, 5);
    }
    return m;
}

// GEORawL1 (4020) page; revision in the top three bits of the identifier.
Block geoRawL1(unsigned type, std::uint32_t rxSeconds, std::uint8_t prn = 127, unsigned revision = 0) {
    const SbasBits m = sbasType(type, rxSeconds);
    Block b(static_cast<std::uint16_t>(4020 | (revision << 13)), 44);
    b.time(rxSeconds * 1000, kWeek).u8(6, prn).u8(7, 1).u8(9, 24).u8(11, 1);
    for (int i = 0; i < 8; ++i) b.u32(12 + 4 * i, m.w[i]);
    return b;
}

// GEORaw (5898): TOW, WNc, PRN, reserved, eight words.
Block geoRaw(std::uint32_t rxSeconds) {
    const SbasBits m = sbasType(9, rxSeconds);
    Block b(5898, 40);
    b.time(rxSeconds * 1000, kWeek).u8(6, 127);
    for (int i = 0; i < 8; ++i) b.u32(8 + 4 * i, m.w[i]);
    return b;
}

// A raw navigation page of the given block number (GPS, Galileo, QZSS ...).
Block rawPage(std::uint16_t number, std::size_t bodySize, std::uint8_t svid, std::uint8_t source) {
    Block b(number, bodySize);
    b.time(345600000, kWeek).u8(6, svid).u8(7, 1).u8(9, source).u8(11, 3).u32(12, 0x8B000000u);
    return b;
}

// ---------------------------------------------------------------------------
// Environment: fresh HOME/TMP, non-fatal counted assertions, every signal
// enabled for navigation decoding.

class PPEComputeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        assertionsBefore_ = assertionTotal();
    }
    void TearDown() override { PPECompute_setTestHooks(nullptr); }

    // Assertions counted since the test began; the count is process-wide.
    int assertions() const { return assertionTotal() - assertionsBefore_; }

    static int assertionTotal() {
        int errors = 0;
        int asserts = 0;
        SdkHal_getErrorCounts(&errors, &asserts);
        return asserts;
    }

    int assertionsBefore_ = 0;

    kel::test::ScopedUserEnv env;
};

// Frees the state at the end of a test whatever its outcome.
struct StateGuard {
    PPEComputeState* state = nullptr;
    ~StateGuard() { PPECompute_FreeQBNBlockProcessing(&state); }
};

// ---------------------------------------------------------------------------
// The stream-merge call pattern.

class DriverRoundTrip : public PPEComputeTest {
protected:
    void SetUp() override {
        PPEComputeTest::SetUp();
        const std::pair<const char*, Block> blocks[] = {
            {"gps10", gpsNav(5891, 5, 345600, 10, 352800)},
            {"gpsRaw", rawPage(4017, 52, 5, 0)},
            {"gps11", gpsNav(5891, 5, 352800, 11, 360000)},
            {"gal", galNav(75, 2, 40, 352000, 352800)},
            {"glo", gloNav()},
            {"bds", bdsNav()},
            {"qzs", gpsNav(4095, 181, 345600, 22, 352800)},
            {"geo", geoNav(126, 354000)},
            {"geoRaw", geoRawL1(9, 354100)},
            {"pvt", Block(4006, 80).time(354100000, kWeek)},
        };
        std::string file;
        for (const auto& [name, b] : blocks) {
            const Bytes bytes = b.finish();
            sources[name] = bytes;
            file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        path = env.dir().file("nav.qbn");
        ASSERT_TRUE(kel::test::writeFile(path, file));
    }

    std::map<std::string, Bytes> sources;
    std::string path;
};

// The navigation block of a stored record, as the stream merge writes it.
Bytes encodeRecord(std::uint8_t svid, const void* record) {
    Bytes out(160, 0);
    std::uint16_t n = 0;
    switch (SatNav_SvidToConstellation(svid)) {
        case kSatNavGPS: {
            const auto* eph = static_cast<const SatNavGPSEph*>(record);
            if (eph->kind != kListGPSLnav) return {};
            SatNavGPSLnavEph body{};
            SatNav_GPSEphToQbnNav(eph, &body);
            n = QbnEncoder_gpsNav(0xFFFFFFFFu, 0xFFFF, &body, out.data());
            break;
        }
        case kSatNavGAL:
            n = QbnEncoder_galNav(0xFFFFFFFFu, 0xFFFF, static_cast<const SatNavGALEph*>(record), out.data());
            break;
        case kSatNavSBAS:
            n = QbnEncoder_GeoNav(static_cast<const SatNavGEOEph*>(record), out.data());
            break;
        case kSatNavGLO:
            n = QbnEncoder_gloNav(0xFFFFFFFFu, 0xFFFF, static_cast<const SatNavGLOEph*>(record), out.data());
            break;
        case kSatNavBDS:
            n = QbnEncoder_cmpNav(static_cast<const SatNavBDSEph*>(record), out.data());
            break;
        case kSatNavQZS:
            n = QbnEncoder_qzsNav(0xFFFFFFFFu, 0xFFFF, static_cast<const SatNavGPSLnavEph*>(record),
                                  out.data());
            break;
        default:
            return {};
    }
    out.resize(n);
    return out;
}

bool isSatelliteNumber(int s) {
    return (s >= 1 && s <= 32) || (s >= 38 && s <= 68) || (s >= 71 && s <= 106) || (s >= 107 && s <= 119) ||
           (s >= 120 && s <= 158) || (s >= 161 && s <= 197) || (s >= 201 && s <= 207) ||
           (s >= 211 && s <= 224);
}

template <class T>
T at(const Bytes& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

TEST_F(DriverRoundTrip, FeedsAFileAndRegeneratesItsEphemerides) {
    StateGuard g;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &g.state), 0x000C1080u);
    ASSERT_NE(g.state, nullptr);

    auto reader = std::make_unique<QbnReader>();
    ASSERT_EQ(QbnRead_open(path.c_str(), reader.get()), 0);
    Bytes buffer(65536);
    int blocks = 0;
    while (QbnRead_nextBlockNoCancel(reader.get(), buffer.data(), 0xFFFF, 0xFFFF, 0) == 0) {
        EXPECT_EQ(PPECompute_handleNavBlock(buffer.data(), g.state), 0x000C1080u) << "block " << blocks;
        ++blocks;
    }
    std::fclose(reader->file);
    ASSERT_EQ(blocks, 10);

    // Seconds of week -> the source block each satellite's best ephemeris must
    // give back (validity windows of the navigation store).
    struct Expect {
        double secondsOfWeek;
        std::map<int, const char*> bySvid;
    };
    const Expect table[] = {
        {346000, {{5, "gps10"}, {201, "qzs"}, {170, "bds"}}},
        {354200, {{5, "gps11"}, {75, "gal"}, {170, "bds"}, {201, "qzs"}, {126, "geo"}, {127, "geoRaw"}}},
        {358000, {{5, "gps11"}, {75, "gal"}, {201, "qzs"}}},
        {370000, {{40, "glo"}}},
        {380000, {}},
    };
    SatNavStore* stores = PPECompute_getNavStores(g.state);
    ASSERT_EQ(stores, &PPECompute_getEngine(g.state)->stores);
    std::map<int, const void*> last;
    std::map<std::string, Bytes> regenerated;
    for (const Expect& e : table) {
        std::map<int, const char*> seen;
        for (int s = 1; s <= 224; ++s) {
            if (!isSatelliteNumber(s)) continue;
            // As the stream merge asks: any signal (-1), no IOD, GLONASS flag 1, no tk output.
            std::uint16_t iod = 0xFFFF;
            const void* rec = nullptr;
            if (!SatNav_GetBestEphemeris(stores, static_cast<std::uint8_t>(s), kWeekStart + e.secondsOfWeek,
                                         0xFFFFFFFFu, &iod, 1, nullptr, &rec))
                continue;
            ASSERT_NE(rec, nullptr);
            EXPECT_TRUE(PPECompute_mayHoldEphemerides(g.state, static_cast<std::uint8_t>(s))) << s;
            auto expected = e.bySvid.find(s);
            ASSERT_NE(expected, e.bySvid.end())
                << "unexpected ephemeris of SVID " << s << " at " << e.secondsOfWeek;
            seen[s] = expected->second;
            if (last[s] == rec) continue;
            last[s] = rec;
            regenerated[expected->second] = encodeRecord(static_cast<std::uint8_t>(s), rec);
        }
        EXPECT_EQ(seen.size(), e.bySvid.size()) << "at " << e.secondsOfWeek;
    }
    EXPECT_EQ(PPECompute_FreeQBNBlockProcessing(&g.state), 0x000C1080u);
    EXPECT_EQ(g.state, nullptr);

    // Ephemeris blocks come back field for field: weeks stay ten-bit or
    // BeiDou weeks, GEONav t0 stays seconds of the day. The GPS record
    // conversion writes the two reserved bytes of GPSNav as 255.
    for (const char* name : {"gps10", "gps11", "gal", "glo", "bds", "qzs", "geo"}) {
        ASSERT_EQ(regenerated.count(name), 1u) << name;
        const Bytes& got = regenerated[name];
        Bytes want = sources[name];
        if (std::strncmp(name, "gps", 3) == 0) {
            want[8 + 7] = 255;
            want[8 + 19] = 255;
        }
        ASSERT_EQ(got.size(), want.size()) << name;
        EXPECT_EQ(Bytes(got.begin() + 4, got.end()), Bytes(want.begin() + 4, want.end())) << name;
        EXPECT_EQ(got[0], '$');
        EXPECT_EQ(got[1], '@');
    }
    // The GEONav block made from the type 9 page carries the page's fields
    // at the DO-229 scales.
    const Bytes& geo = regenerated["geoRaw"];
    ASSERT_EQ(geo.size(), 104u);
    EXPECT_EQ(at<std::uint16_t>(geo, 4) & 0x1FFF, 5896);
    EXPECT_EQ(geo[8 + 6], 127);
    EXPECT_EQ(at<std::uint16_t>(geo, 8 + 8), 12);                                           // IODN
    EXPECT_EQ(at<std::uint32_t>(geo, 8 + 12), (354100u % 86400u) / 16u * 16u);              // t0, s of day
    EXPECT_DOUBLE_EQ(at<double>(geo, 8 + 16), 100000000 * 0.08);                            // XG, m
    EXPECT_FLOAT_EQ(at<float>(geo, 8 + 88), static_cast<float>(5 * std::ldexp(1.0, -31)));  // aGf0, s
}

// ---------------------------------------------------------------------------
// Creation, initialisation and release.

const std::vector<std::string> kInitSteps = {
    "SatNav_InitDecoderStates",
    "SatNav_InitStores",
    "initDiffCorrProcess",
    "PosFilter_initConfig",
    "PosFilter_init",
    "PPEComputeState_getLinkRecord",
    "OM_init",
    "storeNetworkRTKConfig",
    "initDiffCorrConfig",
    "OutMux_init",
    "CMRParser_init",
    "RTCM2Parser_init",
    "RTCM2Parser_init variant",
    "RTCM3Parser_init",
    "DiffCorrEphDecoder_init",
    "DiffCorrDecoder_init",
    "DiffCorrDecoder_setParser 3",
    "DiffCorrDecoder_setParser 0",
    "DiffCorrDecoder_setParser 1",
    "DiffCorrDecoder_setParser 2",
    "DiffCorrDecoder_resetParsers",
    "Datum_initTransforms",
};

std::vector<std::string> g_steps;
std::string g_failAt;

void recordStep(const char* step) {
    g_steps.emplace_back(step);
    if (g_failAt == step) {
        static dbg_module_t rec = {"Test", "Test", -1};
        KEL_ASSERT(rec, false, "injected assertion in %s", step);
    }
}

TEST_F(PPEComputeTest, InitialisesInOrderAndTwiceInARow) {
    PPEComputeTestHooks hooks{};
    hooks.afterInitStep = recordStep;
    PPECompute_setTestHooks(&hooks);
    for (int round = 0; round < 2; ++round) {
        g_steps.clear();
        mibAntennaChanged = 0;
        ExtError_trace(0, 5, "left from before");
        StateGuard g;
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(1.5, kNotSet, 2, &g.state), 0x000C1080u) << round;
        EXPECT_EQ(g_steps, kInitSteps) << round;
        EXPECT_TRUE(ExtError_isEmpty(0)) << "the error buffers are set up last";
        // The navigation configuration ran after the filter defaults (the SBAS
        // provider keeps its setting, -2 automatic) and with the antenna flag
        // raised by the driver (no antenna file: "UNKNOWN").
        EXPECT_EQ(PPECompute_getEngine(g.state)->posFilterConfig.sbasProviderCfg, -2);
        EXPECT_STREQ(PPECompute_getEngine(g.state)->navCfgArea1.antenna[0].name, "UNKNOWN");
        EXPECT_STREQ(PPECompute_getEngine(g.state)->navCfgArea1.antenna[1].name, "UNKNOWN");
        EXPECT_EQ(mibAntennaChanged, 0);
        PPEComputeState* s = g.state;
        EXPECT_EQ(s->callerValueA, 1.5);
        EXPECT_EQ(s->callerValueB, kNotSet);
        EXPECT_EQ(s->mode, 2u);
        EXPECT_EQ(s->leapSeconds, -128);
        EXPECT_EQ(s->tow, 0u);
        EXPECT_EQ(s->week, 0u);

        NavEngineContext& e = *PPECompute_getEngine(s);
        EXPECT_EQ(e.diffCorr, &e.diffCorrContext);
        EXPECT_EQ(e.extSensor, &e.extSensorContext);
        EXPECT_EQ(e.diffCorrContext.leapSeconds, -128);
        for (const BaseStation& b : e.diffCorrContext.bases) EXPECT_EQ(b.stationId, -1);
        for (const BaseStation& b : e.diffCorrContext.rtcmvBases) {
            EXPECT_EQ(b.stationId, -1);
            EXPECT_EQ(b.corrType, 1);
        }
        for (const IMUStatusRecord& st : e.extSensorContext.status) EXPECT_EQ(st.model, 11);
        EXPECT_EQ(e.extSensorContext.imu[4][3].model, 11);
        EXPECT_EQ(e.posFilterState.baseTable, e.diffCorrContext.rtcmvBases);
        EXPECT_EQ(e.posFilterConfig.refPosIdx, -2);
        for (const PosFilterSolution& sol : e.posFilterOutput.solution) {
            EXPECT_EQ(sol.solType, 16);
            EXPECT_EQ(sol.boot, 1);
        }
        EXPECT_EQ(e.posFilterOutput.statusBySolType[13], 24);
        EXPECT_EQ(e.posFilterOutput.statusBySolType[12], 1);

        // Filter link record after the holder's two 32-bit words.
        PosFilterLinkRecord* link = PPEComputeState_getLinkRecord(&e.posFilterLinkHolder);
        ASSERT_EQ(reinterpret_cast<std::uint8_t*>(link),
                  reinterpret_cast<std::uint8_t*>(&e.posFilterLinkHolder) + 8);
        EXPECT_EQ(link->output, &e.posFilterOutput);
        EXPECT_EQ(link->state, &e.posFilterState);
        EXPECT_EQ(link->aux, &e.posFilterWork.aux);
        EXPECT_EQ(link->navCfgArea1, &e.navCfgArea1);
        EXPECT_EQ(PPEComputeState_getLinkRecord(nullptr), nullptr);

        // Work-space arena 0 over the filter work area, both RTK filters taken
        // from it (the block list is written out in pos_filter_init_test).
        const KelStackArena* arena = kelstGetArena(0);
        EXPECT_EQ(arena->initialised, 1u);
        EXPECT_EQ(arena->capacity, 1904640u);
        EXPECT_EQ(arena->base, e.posFilterWork.arenaBuffer);
        EXPECT_EQ(arena->used, 621672u);
        EXPECT_EQ(arena->highWater, arena->used);
        EXPECT_EQ(e.posFilterWork.rtkMain.nrStates, 200);
        EXPECT_EQ(e.posFilterWork.covarianceMain.rows, 200);
        EXPECT_EQ(e.posFilterWork.lightMatrixMain.rows, 96);
        EXPECT_EQ(e.posFilterWork.rtkAux1.nrStates, 102);
        EXPECT_EQ(e.posFilterWork.covarianceAux1.rows, 102);

        // Parser table: slot 0 RTCM 2, 1 variant, 2 RTCM 3, 3 CMR.
        EXPECT_EQ(e.parserTable.parsers[0], &e.rtcm2Parser.head);
        EXPECT_EQ(e.parserTable.parsers[1], &e.rtcmvParser.head);
        EXPECT_EQ(e.parserTable.parsers[2], &e.rtcm3Parser.head);
        EXPECT_EQ(e.parserTable.parsers[3], &e.cmrParser.head);
        EXPECT_EQ(e.rtcmvParser.variant, 1);
        EXPECT_EQ(e.cmrParser.buffers[2].station, 255);
        EXPECT_EQ(e.corrEphDecoder.gal[35].issue, 1024);

        // Orbit-fit store emptied.
        const OrbitFitStore* om = OM_getFitStore();
        EXPECT_EQ(om->slotCount, 0);
        EXPECT_EQ(om->slots[299].state, 2);
        EXPECT_EQ(om->normalFactorised, 1);

        EXPECT_EQ(PPECompute_getNavStores(s), &e.stores);
        EXPECT_EQ(e.stores.gps, &e.gpsStore);
        EXPECT_EQ(e.stores.sbas, &e.sbasStore);
        EXPECT_EQ(e.decoderStates.glo, &e.gloDecoder);
    }
    EXPECT_EQ(assertions(), 0);
}

// An assertion raised after any one step fails the initialisation at once;
// a state created afterwards initialises again.
TEST_F(PPEComputeTest, AssertionDuringInitialisationFailsOnlyThatState) {
    PPEComputeTestHooks hooks{};
    hooks.afterInitStep = recordStep;
    PPECompute_setTestHooks(&hooks);
    for (std::size_t k : {std::size_t{0}, std::size_t{4}, std::size_t{12}, kInitSteps.size() - 1}) {
        g_steps.clear();
        ExtError_trace(0, 5, "left from before");
        g_failAt = kInitSteps[k];
        StateGuard failed;
        EXPECT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &failed.state), 0x800C10C0u)
            << g_failAt;
        EXPECT_NE(failed.state, nullptr) << "a failed initialisation leaves the state to the caller";
        EXPECT_EQ(g_steps, std::vector<std::string>(kInitSteps.begin(), kInitSteps.begin() + k + 1))
            << g_failAt;
        EXPECT_FALSE(ExtError_isEmpty(0)) << "a failed initialisation never reaches the error buffers";
        // The failed state keeps failing its blocks.
        const Bytes gps = gpsNav(5891, 5, 345600, 10, 352800).finish();
        EXPECT_EQ(PPECompute_handleNavBlock(gps.data(), failed.state), 0x800C10C2u);

        g_failAt.clear();
        StateGuard next;
        EXPECT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &next.state), 0x000C1080u)
            << g_failAt;
        EXPECT_EQ(PPECompute_handleNavBlock(gps.data(), next.state), 0x000C1080u);
    }
    EXPECT_EQ(assertions(), 4);
}

TEST_F(PPEComputeTest, FailedAllocationGivesNullStateAndLaterStatesWork) {
    PPEComputeTestHooks hooks{};
    hooks.allocate = [](std::size_t) -> void* { return nullptr; };
    PPECompute_setTestHooks(&hooks);
    PPEComputeState* state = reinterpret_cast<PPEComputeState*>(std::uintptr_t{1});
    EXPECT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &state), 0x800C10C0u);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(assertions(), 1);
    std::string line(300, '\0');
    int cursor = -1;
    bool found = false;
    while (dbg_GetHistoryLine(&cursor, static_cast<int>(line.size()), line.data()) > 0)
        found = found || std::strstr(line.c_str(), "Not Enough memory for QBN processing") != nullptr;
    EXPECT_TRUE(found);

    PPECompute_setTestHooks(nullptr);
    StateGuard g;
    EXPECT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &g.state), 0x000C1080u);
    EXPECT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, nullptr), 0x800C108Eu);
}

// A state made after a freed, dirtied one reads like one made from fresh
// zeroed memory, whatever memory the allocation hands back: outside the
// engine context every byte is equal; inside it a word may differ only as a
// pointer into the state itself (by the distance between the two states),
// never by a byte left over from the freed state (padding included). The
// freed state is dirtied whole (its memory is released) or in a few places
// across it (its memory is kept and given to the later state), and its kept
// memory may be read whole before the next use, as a leak checker's scan or a
// debugger reads it. The kernel backs a page only read with a frame of this
// process alone or with its shared zero page; either way, after the later
// state's release every page of that memory still resident is one the release
// cleared in place and counted (held by this process alone before it): a page
// that merely reads as zero is given back, not kept mapped for every later
// release to look at.
struct DirtCase {
    const char* name;
    bool whole;
    bool memoryKept;
    bool spareRead;
};

class StateAfterFreedOne : public PPEComputeTest, public ::testing::WithParamInterface<DirtCase> {};

// The /proc/self/pagemap entries of the pages of a state (the kernel's
// admin-guide/mm/pagemap: bit 63 page present, bit 56 page mapped by this
// process only); empty when they cannot be read.
std::vector<std::uint64_t> pagemapOfState(const void* state) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<std::uint64_t> entries((sizeof(PPEComputeState) + page - 1) / page);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const std::size_t bytes = entries.size() * sizeof(std::uint64_t);
    const off_t at =
        static_cast<off_t>(reinterpret_cast<std::uintptr_t>(state) / page * sizeof(std::uint64_t));
    const ssize_t got = pread(fd, entries.data(), bytes, at);
    close(fd);
    if (got != static_cast<ssize_t>(bytes)) return {};
    return entries;
}

constexpr std::uint64_t kPagePresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kPageExclusive = std::uint64_t{1} << 56;

TEST_P(StateAfterFreedOne, ReadsLikeAFreshState) {
    constexpr std::uint8_t kDirt = 0xCD;
    PPEComputeState* first = nullptr;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &first), 0x000C1080u);
    const Bytes gps = gpsNav(5891, 5, 345600, 10, 352800).finish();
    ASSERT_EQ(PPECompute_handleNavBlock(gps.data(), first), 0x000C1080u);
    auto* bytes = reinterpret_cast<std::uint8_t*>(first);
    if (GetParam().whole) {
        std::memset(bytes, kDirt, sizeof *first);
    } else {
        // The first and last bytes, a stretch across page boundaries in the
        // SBAS store, the last message, and bytes of never-touched pages.
        bytes[0] = kDirt;
        bytes[sizeof *first - 1] = kDirt;
        std::memset(reinterpret_cast<std::uint8_t*>(&PPECompute_getEngine(first)->sbasStore) + 10000, kDirt,
                    3 * 4096);
        std::memset(static_cast<void*>(&first->lastMessage), kDirt, sizeof first->lastMessage);
        for (std::size_t at = 4096 * 7 + 3; at < sizeof *first; at += 4096 * 997) bytes[at] = kDirt;
    }
    const PPEComputeState* freed = first;
    ASSERT_EQ(PPECompute_FreeQBNBlockProcessing(&first), 0x000C1080u);
    if (GetParam().spareRead) {
        const auto* spare = reinterpret_cast<const volatile std::uint8_t*>(freed);
        std::uint8_t sum = 0;
        for (std::size_t at = 0; at < sizeof *freed; at += 512) sum ^= spare[at];
        EXPECT_EQ(sum, 0);
    }

    PPEComputeTestHooks hooks{};
    hooks.allocate = [](std::size_t size) { return std::calloc(1, size); };
    PPECompute_setTestHooks(&hooks);
    StateGuard fresh;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, 7.25, 3, &fresh.state), 0x000C1080u);
    PPECompute_setTestHooks(nullptr);
    StateGuard later;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, 7.25, 3, &later.state), 0x000C1080u);
    ASSERT_NE(later.state, fresh.state);
    if (GetParam().memoryKept) {
        EXPECT_EQ(later.state, freed) << "the freed memory is taken again";
    }

    const auto* a = reinterpret_cast<const std::uint8_t*>(fresh.state);
    const auto* b = reinterpret_cast<const std::uint8_t*>(later.state);
    const auto engineBegin = static_cast<std::size_t>(
        reinterpret_cast<const std::uint8_t*>(PPECompute_getEngine(fresh.state)) - a);
    const std::size_t engineEnd = engineBegin + sizeof(NavEngineContext);
    EXPECT_EQ(std::memcmp(a, b, engineBegin), 0);
    EXPECT_EQ(std::memcmp(a + engineEnd, b + engineEnd, sizeof(PPEComputeState) - engineEnd), 0);
    ASSERT_EQ(engineBegin % 8, 0u);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t delta = reinterpret_cast<std::uintptr_t>(b) - start;
    std::size_t leftovers = 0;
    std::size_t selfPointers = 0;
    for (std::size_t off = engineBegin; off + 8 <= engineEnd; off += 8) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, a + off, 8);
        std::memcpy(&wb, b + off, 8);
        if (wa == wb) continue;
        if (wb - wa == delta && wa >= start && wa < start + sizeof(PPEComputeState)) {
            ++selfPointers;
            continue;
        }
        if (++leftovers <= 5)
            ADD_FAILURE() << "byte offset " << off << " differs: " << std::hex << wa << " vs " << wb;
    }
    EXPECT_EQ(leftovers, 0u);
    EXPECT_GT(selfPointers, 0u);
    EXPECT_EQ(later.state->storeResult, 0u);
    EXPECT_EQ(later.state->lastMessage.id, 0u);

    // The later state decodes like the fresh one.
    EXPECT_EQ(PPECompute_handleNavBlock(gps.data(), later.state), 0x000C1080u);
    std::uint16_t iod = 0xFFFF;
    EXPECT_TRUE(SatNav_GetBestEphemeris(PPECompute_getNavStores(later.state), 5, kWeekStart + 350000,
                                        0xFFFFFFFFu, &iod, 1, nullptr, nullptr));
    EXPECT_EQ(iod, 10);
    EXPECT_EQ(assertions(), 0);

    if (GetParam().spareRead) {
        const std::vector<std::uint64_t> before = pagemapOfState(later.state);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(PPECompute_FreeQBNBlockProcessing(&later.state), 0x000C1080u);
        const std::vector<std::uint64_t> after = pagemapOfState(freed);
        ASSERT_EQ(after.size(), before.size());
        std::size_t uncounted = 0;
        for (std::size_t p = 0; p < after.size(); ++p) {
            const bool heldAlone = (before[p] & kPagePresent) != 0 && (before[p] & kPageExclusive) != 0;
            if ((after[p] & kPagePresent) != 0 && !heldAlone) ++uncounted;
        }
        EXPECT_EQ(uncounted, 0u) << "pages resident after the release that it did not clear";
    }
}

INSTANTIATE_TEST_SUITE_P(Dirt, StateAfterFreedOne,
                         ::testing::Values(DirtCase{"Whole", true, false, false},
                                           DirtCase{"InPlaces", false, true, false},
                                           DirtCase{"InPlacesSpareRead", false, true, true}),
                         [](const ::testing::TestParamInfo<DirtCase>& info) { return info.param.name; });

#ifdef KEL_TEST_LEAK_CHECKER
// Leaves the only pointer to a fresh heap block in the state (an aligned word).
__attribute__((noinline)) void hideHeapBlockIn(PPEComputeState* state) {
    void* block = std::malloc(48);
    std::memcpy(&state->storePosition[0], &block, sizeof block);
}

// A heap block that only a state in use points to is reachable, not a leak.
TEST_F(PPEComputeTest, HeapBlocksHeldByAStateInUseAreNoLeaks) {
    StateGuard g;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &g.state), 0x000C1080u);
    hideHeapBlockIn(g.state);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    void* block = nullptr;
    std::memcpy(&block, &g.state->storePosition[0], sizeof block);
    std::free(block);
}
#endif

// Only constellations whose messages reached the store may hold ephemerides;
// a GPS message counts for QZSS too.
TEST_F(PPEComputeTest, TellsConstellationsWithoutMessages) {
    const std::uint8_t gps = 5, qzss = 201, galileo = 75, glonass = 40, beidou = 170, sbas = 126;
    StateGuard g;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &g.state), 0x000C1080u);
    for (std::uint8_t s : {gps, qzss, galileo, glonass, beidou, sbas})
        EXPECT_FALSE(PPECompute_mayHoldEphemerides(g.state, s)) << int(s);
    const Bytes raw = rawPage(4023, 44, galileo, 17).finish();
    ASSERT_EQ(PPECompute_handleNavBlock(raw.data(), g.state), 0x000C1080u);
    EXPECT_FALSE(PPECompute_mayHoldEphemerides(g.state, galileo)) << "one page is no message";
    const Bytes nav = gpsNav(5891, gps, 345600, 10, 352800).finish();
    ASSERT_EQ(PPECompute_handleNavBlock(nav.data(), g.state), 0x000C1080u);
    for (std::uint8_t s : {gps, qzss}) EXPECT_TRUE(PPECompute_mayHoldEphemerides(g.state, s)) << int(s);
    for (std::uint8_t s : {galileo, glonass, beidou, sbas})
        EXPECT_FALSE(PPECompute_mayHoldEphemerides(g.state, s)) << int(s);
    EXPECT_TRUE(PPECompute_mayHoldEphemerides(nullptr, galileo));
    EXPECT_EQ(assertions(), 0);
}

TEST_F(PPEComputeTest, FreeingNullSucceeds) {
    PPEComputeState* state = nullptr;
    EXPECT_EQ(PPECompute_FreeQBNBlockProcessing(&state), 0x000C1080u);
    EXPECT_EQ(PPECompute_FreeQBNBlockProcessing(nullptr), 0x000C1080u);
    EXPECT_EQ(PPECompute_getNavStores(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Dispatch by block and mode.

TEST_F(PPEComputeTest, DispatchOfBlocksByMode) {
    enum Seen { kNothing, kFrame, kMessage };
    struct Case {
        const char* what;
        Bytes block;
        Seen mode1, mode2, mode3;
    };
    const Case cases[] = {
        {"GPSRawCA", rawPage(4017, 52, 5, 0).finish(), kFrame, kNothing, kFrame},
        {"GALRawINAV", rawPage(4023, 44, 75, 17).finish(), kFrame, kNothing, kFrame},
        {"QZSRawL1CA", rawPage(4066, 52, 181, 6).finish(), kFrame, kNothing, kFrame},
        {"GEORawL1 type 9", geoRawL1(9, 354100).finish(), kFrame, kNothing, kFrame},
        {"GEORawL1 type 17", geoRawL1(17, 354100).finish(), kFrame, kNothing, kFrame},
        {"GEORawL1 type 12", geoRawL1(12, 354100).finish(), kNothing, kNothing, kNothing},
        {"GEORawL1 revision 1", geoRawL1(9, 354100, 127, 1).finish(), kNothing, kNothing, kNothing},
        {"GALRawCNAV", rawPage(4024, 76, 75, 2).finish(), kNothing, kNothing, kNothing},
        {"GEORaw", geoRaw(354100).finish(), kNothing, kNothing, kNothing},
        {"GPSNav", gpsNav(5891, 5, 345600, 10, 352800).finish(), kNothing, kMessage, kMessage},
        {"GALNav", galNav(75, 2, 40, 352000, 352800).finish(), kNothing, kMessage, kMessage},
        {"GEONav", geoNav(126, 354000).finish(), kNothing, kMessage, kMessage},
        {"GPSAlm", Block(5892, 52).time(345600000, kWeek).u8(6, 5).finish(), kNothing, kNothing, kNothing},
        {"PVTCartesian", Block(4006, 80).time(345600000, kWeek).finish(), kNothing, kNothing, kNothing},
    };
    for (std::uint32_t mode : {1u, 2u, 3u}) {
        StateGuard g;
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, mode, &g.state), 0x000C1080u);
        for (const Case& c : cases) {
            std::memset(&g.state->lastRawFrame, 0, sizeof g.state->lastRawFrame);
            std::memset(&g.state->lastMessage, 0, sizeof g.state->lastMessage);
            EXPECT_EQ(PPECompute_handleNavBlock(c.block.data(), g.state), 0x000C1080u)
                << c.what << " mode " << mode;
            const Seen want = mode == 1 ? c.mode1 : mode == 2 ? c.mode2 : c.mode3;
            const bool frame = g.state->lastRawFrame.bitCount != 0;
            const bool message = g.state->lastMessage.id != 0;
            EXPECT_EQ(frame, want == kFrame) << c.what << " mode " << mode;
            EXPECT_EQ(message, want == kMessage) << c.what << " mode " << mode;
        }
        // Ephemerides reached the store only where decoded-ephemeris blocks are taken.
        std::uint16_t iod = 0xFFFF;
        const bool gpsStored = SatNav_GetBestEphemeris(
            PPECompute_getNavStores(g.state), 5, kWeekStart + 350000, 0xFFFFFFFFu, &iod, 0, nullptr, nullptr);
        EXPECT_EQ(gpsStored, mode != 1) << mode;
    }
    EXPECT_EQ(assertions(), 0);
}

TEST_F(PPEComputeTest, DecodeNavMessageTakesBlocksTheDispatchLeaves) {
    StateGuard g;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &g.state), 0x000C1080u);
    NavEngineContext* e = PPECompute_getEngine(g.state);
    auto frame = std::make_unique<SatNavRawFrame>();
    auto message = std::make_unique<Kel::Nav::Message>();

    // Frame kinds and bit counts of the raw-page blocks (Galileo C/NAV 2, 492; SBAS 9, 250).
    const Bytes cnav = rawPage(4024, 76, 75, 2).finish();
    std::int32_t produced = -1;
    EXPECT_EQ(PPECompute_decodeNavMessage(e, cnav.data(), 0, 0, -128, &produced, frame.get(), message.get()),
              0x000C1080u);
    EXPECT_EQ(frame->frameKind, 2);
    EXPECT_EQ(frame->bitCount, 492);
    EXPECT_EQ(frame->SVID, 75);

    const Bytes sbas = geoRaw(354100).finish();
    EXPECT_EQ(PPECompute_decodeNavMessage(e, sbas.data(), 0, 0, -128, &produced, frame.get(), message.get()),
              0x000C1080u);
    EXPECT_EQ(frame->frameKind, 9);
    EXPECT_EQ(frame->bitCount, 250);
    EXPECT_EQ(message->id, 0x02000006u);  // GEO navigation message stored
    std::uint16_t iod = 0xFFFF;
    EXPECT_TRUE(SatNav_GetBestEphemeris(&e->stores, 127, kWeekStart + 354150, 0xFFFFFFFFu, &iod, 0, nullptr,
                                        nullptr));
    EXPECT_EQ(iod, 12);

    // A decoded block reports its produced count (GPSNav: 140).
    const Bytes gps = gpsNav(5891, 5, 345600, 10, 352800).finish();
    EXPECT_EQ(PPECompute_decodeNavMessage(e, gps.data(), 0, 0, -128, &produced, nullptr, message.get()),
              0x000C1080u);
    EXPECT_EQ(produced, 140);
    EXPECT_EQ(message->id, 0x01000001u);

    // An unknown block: error trace, success, nothing produced.
    const Bytes pvt = Block(4006, 80).time(345600000, kWeek).finish();
    EXPECT_EQ(PPECompute_decodeNavMessage(e, pvt.data(), 0, 0, -128, &produced, frame.get(), message.get()),
              0x000C1080u);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(message->id, 0u);
    std::string line(300, '\0');
    int cursor = -1;
    bool traced = false;
    while (dbg_GetHistoryLine(&cursor, static_cast<int>(line.size()), line.data()) > 0)
        traced = traced || std::strstr(line.c_str(), "Unexpected QBN block: 4006") != nullptr;
    EXPECT_TRUE(traced);

    EXPECT_EQ(PPECompute_decodeNavMessage(nullptr, gps.data(), 0, 0, -128, nullptr, nullptr, nullptr),
              0x800C108Eu);
    EXPECT_EQ(PPECompute_decodeNavMessage(e, nullptr, 0, 0, -128, nullptr, nullptr, nullptr), 0x800C108Eu);
    EXPECT_EQ(PPECompute_handleNavBlock(nullptr, g.state), 0x800C108Eu);
    EXPECT_EQ(assertions(), 0);
}

// ---------------------------------------------------------------------------
// Assertions while blocks are handled, and the pending word of frame decoders.

// Router stand-ins.
int g_routeCalls = 0;
std::vector<std::uint8_t> g_routedSvids;

bool routeAndAssert(SatNavDecoderStates*, SatNavRawFrame*, Kel::Nav::Message*, std::int32_t* count,
                    std::uint32_t*) {
    static dbg_module_t rec = {"Test", "Test", -1};
    KEL_ASSERT(rec, false, "injected assertion in a frame decoder");
    *count = 0;
    return false;
}

// A frame that completes three ephemerides: the first call (pending 0)
// marks three products, every call hands out the lowest pending one.
bool routeThreeProducts(SatNavDecoderStates*, SatNavRawFrame* frame, Kel::Nav::Message* message,
                        std::int32_t* count, std::uint32_t* pending) {
    ++g_routeCalls;
    g_routedSvids.push_back(frame->SVID);
    if (*pending == 0) *pending = 0x7;
    int bit = 0;
    while (((*pending >> bit) & 1u) == 0) ++bit;
    *pending &= ~(1u << bit);
    const std::uint8_t prn = static_cast<std::uint8_t>(10 + bit);
    const Bytes block = gpsNav(5891, prn, 345600, static_cast<std::uint16_t>(20 + bit), 352800).finish();
    message->id = 0x01000001;
    message->payload[0] = 1;
    std::memcpy(message->payload + 4, block.data() + 8, 132);
    // The block decoder hands on full weeks (WNt_oc, WNt_oe).
    const std::uint16_t fullWeek = kWeek;
    std::memcpy(message->payload + 4 + 128, &fullWeek, 2);
    std::memcpy(message->payload + 4 + 130, &fullWeek, 2);
    *count = 140;
    return true;
}

// A decoder that never clears its word.
bool routeNeverClears(SatNavDecoderStates*, SatNavRawFrame*, Kel::Nav::Message*, std::int32_t* count,
                      std::uint32_t* pending) {
    ++g_routeCalls;
    *pending = 1;
    *count = 0;
    return false;
}

TEST_F(PPEComputeTest, AssertionWhileHandlingBlocksFailsOnlyThatState) {
    const Bytes raw = rawPage(4017, 52, 5, 0).finish();
    const Bytes gps = gpsNav(5891, 5, 345600, 10, 352800).finish();
    StateGuard first;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &first.state), 0x000C1080u);
    EXPECT_EQ(PPECompute_handleNavBlock(gps.data(), first.state), 0x000C1080u);

    PPEComputeTestHooks hooks{};
    hooks.routeRawFrame = routeAndAssert;
    PPECompute_setTestHooks(&hooks);
    EXPECT_EQ(PPECompute_handleNavBlock(raw.data(), first.state), 0x800C10C2u);
    PPECompute_setTestHooks(nullptr);
    EXPECT_EQ(PPECompute_handleNavBlock(gps.data(), first.state), 0x800C10C2u);
    EXPECT_EQ(PPECompute_handleNavBlock(raw.data(), first.state), 0x800C10C2u);
    // Blocks the mode does not take still succeed: nothing is decoded.
    const Bytes pvt = Block(4006, 80).time(345600000, kWeek).finish();
    EXPECT_EQ(PPECompute_handleNavBlock(pvt.data(), first.state), 0x000C1080u);

    StateGuard second;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &second.state), 0x000C1080u);
    EXPECT_EQ(PPECompute_handleNavBlock(gps.data(), second.state), 0x000C1080u);
    EXPECT_EQ(PPECompute_handleNavBlock(raw.data(), second.state), 0x000C1080u);
    std::uint16_t iod = 0xFFFF;
    EXPECT_TRUE(SatNav_GetBestEphemeris(PPECompute_getNavStores(second.state), 5, kWeekStart + 350000,
                                        0xFFFFFFFFu, &iod, 0, nullptr, nullptr));
    EXPECT_EQ(assertions(), 1);
}

TEST_F(PPEComputeTest, RawFrameIsRoutedAgainUntilNothingIsPending) {
    PPEComputeTestHooks hooks{};
    hooks.routeRawFrame = routeThreeProducts;
    PPECompute_setTestHooks(&hooks);
    StateGuard g;
    ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 1, &g.state), 0x000C1080u);
    g_routeCalls = 0;
    g_routedSvids.clear();
    const Bytes raw = rawPage(4017, 52, 5, 0).finish();
    std::int32_t produced = 0;
    auto message = std::make_unique<Kel::Nav::Message>();
    EXPECT_EQ(PPECompute_decodeNavMessage(PPECompute_getEngine(g.state), raw.data(), 0, 0, -128, &produced,
                                          nullptr, message.get()),
              0x000C1080u);
    EXPECT_EQ(g_routeCalls, 3);
    EXPECT_EQ(g_routedSvids, (std::vector<std::uint8_t>{5, 5, 5}));
    EXPECT_EQ(produced, 3 * 140);
    EXPECT_EQ(message->payload[4 + 6], 12);  // the last product
    for (int prn : {10, 11, 12}) {
        std::uint16_t iod = 0xFFFF;
        EXPECT_TRUE(SatNav_GetBestEphemeris(PPECompute_getNavStores(g.state), static_cast<std::uint8_t>(prn),
                                            kWeekStart + 350000, 0xFFFFFFFFu, &iod, 0, nullptr, nullptr))
            << prn;
        EXPECT_EQ(iod, 20 + (prn - 10)) << prn;
    }

    // A decoder that keeps its word set ends after a bounded number of calls.
    hooks.routeRawFrame = routeNeverClears;
    PPECompute_setTestHooks(&hooks);
    g_routeCalls = 0;
    EXPECT_EQ(PPECompute_handleNavBlock(raw.data(), g.state), 0x000C1080u);
    EXPECT_EQ(g_routeCalls, 33);
}

}  // namespace
