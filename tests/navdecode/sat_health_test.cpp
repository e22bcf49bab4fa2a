// Satellite health of the navigation store: every branch of the store's
// query by constellation, the per-signal health functions of GPS, QZSS,
// Galileo (with its dummy-page masks) and BeiDou, and the best-orbit and
// almanac lookups behind them.
#include "engine/navdecode/sat_health.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/navdecode/best_orbit.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

namespace {

// Records and query share one time base, so the ages the store sees are fixed: most builders put
// t_oe at kToe, which makes the record's age exactly zero at kTime. 2100 weeks of 604800 s plus
// 360000 s gives kTime = 1270440000. Changing kToe or kWeek moves the records and the query
// together.
constexpr std::uint16_t kWeek = 2100;
constexpr std::uint32_t kToe = 360000;
constexpr double kTime = kWeek * 604800.0 + kToe;

// --- stored records ---------------------------------------------------------------

SatNavGPSEph gpsEph(std::uint8_t svid, std::uint8_t kind, std::uint8_t health) {
    // Value initialisation zeroes the fields not set below, so a case depends only on what is
    // written here. The issue numbers match for LNAV (33 and 33); any other kind gets all-ones
    // values instead. TestBestOrbit reads the 33 back as the iod, so the two must change together.
    SatNavGPSEph e{};
    e.SVID = svid;
    e.kind = kind;
    e.health = health;
    e.IODC = kind == kListGPSLnav ? 33 : 0xFFFF;
    e.IODE = kind == kListGPSLnav ? 33 : 255;
    e.t_oe = kToe;
    e.WNt_oe = kWeek;
    // One minute before t_oe, multiplied by 1000: 359940 becomes 359940000, which still fits in 32
    // bits.
    e.TOW = (kToe - 60) * 1000;
    e.WNc = kWeek;
    return e;
}

SatNavGALEph galEph(std::uint8_t svid, std::uint8_t source, std::uint16_t health, std::uint8_t sisa) {
    // Both open-service SISA fields take the same argument, so a case controls E1/E5a and E1/E5b
    // accuracy at once. SISA_L1AE6A starts at 255, the value the cases below call unknown; a test
    // of E1-A or E6-A has to overwrite it.
    SatNavGALEph e{};
    e.SVID = svid;
    e.Source = source;
    e.health = health;
    e.SISA_L1E5a = sisa;
    e.SISA_L1E5b = sisa;
    e.SISA_L1AE6A = 255;
    e.IODnav = 5;
    e.t_oe = kToe;
    e.WNt_oe = kWeek;
    return e;
}

SatNavGLOEph gloEph(std::uint8_t svid, std::uint8_t b, std::uint8_t m, std::uint8_t l) {
    // The three status arguments are passed through unchanged, since the GLONASS verdict depends
    // on their combination and not on a single flag. The other fields are the same for each record
    // built here.
    SatNavGLOEph e{};
    e.SVID = svid;
    e.B = b;
    e.M = m;
    e.l = l;
    e.t_oe = kToe;
    e.WNt_oe = kWeek;
    e.tb = 600;
    e.P1 = 30;
    return e;
}

SatNavBDSEph bdsEph(std::uint8_t svid, std::uint8_t satH1) {
    SatNavBDSEph e{};
    e.PRN = svid;
    e.SatH1 = satH1;
    e.t_oe = kToe - 60;  // valid from t_oe + 14 s for 3 h
    e.WNt_oe = kWeek;
    return e;
}

SatNavGPSLnavEph qzsEph(std::uint8_t svid, std::uint8_t health) {
    // This builder fills PRN, not SVID, as the BeiDou one does. The three issue numbers are equal
    // (12), so the record describes one consistent data set.
    SatNavGPSLnavEph e{};
    e.PRN = svid;
    e.health = health;
    e.IODC = 12;
    e.IODE2 = 12;
    e.IODE3 = 12;
    e.t_oe = kToe;
    e.WNt_oe = kWeek;
    return e;
}

SatNavGPSAlm gpsAlm(std::uint8_t health8, std::uint8_t health6) {
    // Two health fields are set separately because the GPS lookups react to each one. The
    // reference time is 147 units of 4096 s, or 602112 s, which stays below the 604800 s of a
    // week.
    SatNavGPSAlm a{};
    a.t_oa = 147 * 4096;
    a.health8 = health8;
    a.health6 = health6;
    return a;
}

// --- the store's query ----------------------------------------------------------------

struct HealthCase {
    // Expected health is 0 for no statement, 1 for healthy and 3 for unhealthy. Expected source is
    // 1 for an ephemeris, 0 for an almanac and 2 for neither. The two are independent: an almanac
    // may be found (source 0) and still say nothing about the signal (health 0).
    const char* what;
    std::function<void(navtest::Engine&)> setup;
    std::uint8_t svid;
    std::uint8_t signalType;
    std::int32_t health;
    std::int32_t source;
};

void runCases(const HealthCase* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const HealthCase& c = cases[i];
        // A new engine for each case keeps records and dummy masks of one case from changing the
        // result of the next, so the order of a table does not matter.
        navtest::Engine eng;
        // A null setup leaves the engine as constructed, which is how the no-data cases are
        // written.
        if (c.setup) c.setup(eng);
        // Both outputs start at -1, a value no case expects, so a query that returns without
        // writing them fails the comparison.
        std::int32_t health = -1;
        std::int32_t source = -1;
        SatNav_GetSatelliteHealth(&eng.stores, c.svid, c.signalType, kTime, &health, &source);
        EXPECT_EQ(health, c.health) << c.what;
        EXPECT_EQ(source, c.source) << c.what;
    }
}

TEST(SatelliteHealth, Gps) {
    // Each helper returns a setup function that captures its arguments by value. The setup runs
    // later, inside runCases, when the helper's own parameters no longer exist, so a capture by
    // reference would dangle.
    auto lnav = [](std::uint8_t h) {
        return [h](navtest::Engine& e) {
            const SatNavGPSEph eph = gpsEph(5, kListGPSLnav, h);
            SatNav_StoreNavRecord(&e.stores, &eph, kSatNavGPS);
        };
    };
    // For CNAV the health byte holds one flag per signal: 0x1 for L1, 0x2 for L2 and 0x4 for L5.
    // With 0x3 the L5 flag is clear, so L5 is healthy although the two others are flagged.
    auto cnav = [](std::uint8_t flags) {
        return [flags](navtest::Engine& e) {
            const SatNavGPSEph eph = gpsEph(5, kListGPSCnav, flags);
            SatNav_StoreNavRecord(&e.stores, &eph, kSatNavGPS);
        };
    };
    auto alm = [](std::uint8_t h8, std::uint8_t h6) {
        // GPS almanacs are indexed by svid - 1, so entry 4 belongs to svid 5, the satellite the
        // cases ask for.
        return [h8, h6](navtest::Engine& e) { e.gps->almanacs[4] = gpsAlm(h8, h6); };
    };
    // The last almanac rows separate a bad satellite from an unusable entry. health6 of 0x01 gives
    // unhealthy from the almanac (3, 0), but 0x3F, all six bits, gives no data (0, 2), and so does
    // 0xBC, which does not fit in six bits. On L5 the almanac is found but makes no statement,
    // hence (0, 0).
    const HealthCase cases[] = {
        {"no data", nullptr, 5, 0, 0, 2},
        {"LNAV healthy", lnav(0), 5, 0, 1, 1},
        {"LNAV unhealthy", lnav(0x3F), 5, 0, 3, 1},
        {"LNAV, L2C", lnav(0), 5, 3, 1, 1},
        {"CNAV, L5 flag clear", cnav(0x3), 5, 4, 1, 1},
        {"CNAV, L5 flag set", cnav(0x4), 5, 4, 3, 1},
        {"CNAV, L1 flag set", cnav(0x1), 5, 0, 3, 1},
        {"almanac healthy", alm(0, 0), 5, 0, 1, 0},
        {"almanac health8 set", alm(0x20, 0), 5, 0, 3, 0},
        {"almanac health6 set", alm(0, 0x01), 5, 3, 3, 0},
        {"almanac, L5", alm(0, 0), 5, 4, 0, 0},
        {"almanac all six health bits: no data", alm(0, 0x3F), 5, 0, 0, 2},
        {"empty almanac", alm(0, 0xBC), 5, 0, 0, 2},
    };
    runCases(cases, std::size(cases));
}

TEST(SatelliteHealth, Galileo) {
    auto eph = [](std::uint8_t source, std::uint16_t health) {
        return [source, health](navtest::Engine& e) {
            const SatNavGALEph g = galEph(80, source, health, 107);
            SatNav_StoreNavRecord(&e.stores, &g, kSatNavGAL);
        };
    };
    // Sets the dummy-page bit of svid 80 and then runs another setup, so a case can combine the
    // mask with a stored ephemeris. Masks are indexed 0 for E5a, 1 for E1-B and 2 for E5b; the bit
    // is svid - 71, here 9.
    auto dummy = [](int mask, std::function<void(navtest::Engine&)> then) {
        return [mask, then](navtest::Engine& e) {
            e.gal->dummyMasks[mask] |= std::uint64_t{1} << (80 - 71);
            if (then) then(e);
        };
    };
    auto alm = [](std::uint16_t h) {
        return [h](navtest::Engine& e) { e.gal->almanacs[80 - 71].almHealth = h; };
    };
    // A dummy mask of the asked signal forces health 3 but leaves the source as it was: 2 without
    // an ephemeris, 1 with a healthy one. A mask of another signal has no effect, as the E5b mask
    // asked on E1-B shows.
    const HealthCase cases[] = {
        {"no data", nullptr, 80, 17, 0, 2},
        {"no data, dummy pages on E1-B", dummy(1, nullptr), 80, 17, 3, 2},
        {"no data, dummy pages on E5b, asked on E1-B", dummy(2, nullptr), 80, 17, 0, 2},
        {"I/NAV healthy", eph(2, 0x0011), 80, 17, 1, 1},
        {"I/NAV, E1-B signal health 1", eph(2, 0x0015), 80, 17, 3, 1},
        {"I/NAV with dummy pages on E1-B", dummy(1, eph(2, 0x0011)), 80, 17, 3, 1},
        {"F/NAV healthy on E5a", eph(16, 0x0100), 80, 20, 1, 1},
        {"F/NAV, dummy pages on E5a", dummy(0, eph(16, 0x0100)), 80, 20, 3, 1},
        {"almanac healthy on E5b", alm(0x0008), 80, 21, 1, 0},
        {"almanac E5b signal health 1", alm(0x0018), 80, 21, 3, 0},
        {"almanac without E5b", alm(0x0001), 80, 21, 0, 0},
    };
    runCases(cases, std::size(cases));
}

TEST(SatelliteHealth, GlonassBeiDouQzssAndSbas) {
    // The cases use svid 45, whose almanac slot is 45 - 38 = 7. The ephemeris expectations show
    // that l counts only together with M: l = 1 gives 3 when M is 1, but 1 when M is 0.
    auto glo = [](std::uint8_t b, std::uint8_t m, std::uint8_t l) {
        return [b, m, l](navtest::Engine& e) {
            const SatNavGLOEph g = gloEph(45, b, m, l);
            SatNav_StoreNavRecord(&e.stores, &g, kSatNavGLO);
        };
    };
    auto gloAlm = [](std::uint8_t c) {
        return [c](navtest::Engine& e) {
            // Both GLONASS almanac arrays are filled for the same slot, the GPS-style one and the
            // native one. The health expected below follows the native entry's C, whose sense is
            // reversed against the other constellations: 1 is healthy and 0 is unhealthy.
            e.glo->gpsAlmanacs[45 - 38] = gpsAlm(0, 0);
            e.glo->almanacs[45 - 38].N = 100;
            e.glo->almanacs[45 - 38].C = c;
        };
    };
    auto bds = [](std::uint8_t h) {
        return [h](navtest::Engine& e) {
            const SatNavBDSEph b = bdsEph(170, h);
            SatNav_StoreNavRecord(&e.stores, &b, kSatNavBDS);
        };
    };
    // Storing a zero health makes the entry present, but the expected health stays 0: the BeiDou
    // almanac is reported as the source without a verdict on the signal.
    auto bdsAlm = [](navtest::Engine& e) { e.bds->almanacs[170 - 161].Health = 0; };
    auto qzs = [](std::uint8_t h) {
        return [h](navtest::Engine& e) {
            const SatNavGPSLnavEph q = qzsEph(202, h);
            SatNav_StoreNavRecord(&e.stores, &q, kSatNavQZS);
        };
    };
    auto qzsAlm = [](std::uint8_t h8) {
        return [h8](navtest::Engine& e) { e.qzs->almanacs[1] = gpsAlm(h8, 0); };
    };
    // SBAS needs a position as well as a health value. With all coordinates at zero the entry
    // counts as absent, so 0x30 gives (0, 2); with XG set the same health gives (1, 0).
    auto geoAlm = [](std::uint16_t health, double xg) {
        return [health, xg](navtest::Engine& e) {
            e.sbas->almanacs[126 - 120].Health = health;
            e.sbas->almanacs[126 - 120].XG = xg;
        };
    };
    // SBAS health is compared by value here: 0x30 is healthy, 0x37 unhealthy, and 0x32 gives no
    // verdict. For QZSS the same byte reads differently per signal: 0x10 flags L1 C/A (3) but
    // leaves L1C healthy (1). Signal 33 has no health, yet the source is still 1 because the
    // ephemeris was found.
    const HealthCase cases[] = {
        {"GLONASS healthy", glo(0, 1, 0), 45, 8, 1, 1},
        {"GLONASS Bn malfunction", glo(4, 0, 0), 45, 8, 3, 1},
        {"GLONASS-M with ln set", glo(0, 1, 1), 45, 8, 3, 1},
        {"GLONASS ln set, not GLONASS-M", glo(0, 0, 1), 45, 8, 1, 1},
        {"GLONASS almanac Cn 1", gloAlm(1), 45, 8, 1, 0},
        {"GLONASS almanac Cn 0", gloAlm(0), 45, 8, 3, 0},
        {"GLONASS slot unknown", nullptr, 68, 8, 0, 2},
        {"BeiDou SatH1 0 on B1I", bds(0), 170, 28, 1, 1},
        {"BeiDou SatH1 1 on B3I", bds(1), 170, 30, 3, 1},
        {"BeiDou almanac", bdsAlm, 170, 28, 0, 0},
        {"QZSS healthy on L1 C/A", qzs(0), 202, 6, 1, 1},
        {"QZSS L1 C/A flagged", qzs(0x10), 202, 6, 3, 1},
        {"QZSS L1C on the full mask", qzs(0x10), 202, 32, 1, 1},
        {"QZSS L1C flagged", qzs(0x02), 202, 32, 3, 1},
        {"QZSS signal without health", qzs(0), 202, 33, 0, 1},
        {"QZSS almanac", qzsAlm(0x80), 202, 6, 3, 0},
        {"QZSS almanac on L5", qzsAlm(0x80), 202, 26, 1, 0},
        {"SBAS almanac healthy", geoAlm(0x30, 1.0e7), 126, 24, 1, 0},
        {"SBAS almanac unusable", geoAlm(0x37, 1.0e7), 126, 24, 3, 0},
        {"SBAS almanac other health", geoAlm(0x32, 1.0e7), 126, 24, 0, 0},
        {"SBAS almanac without position", geoAlm(0x30, 0.0), 126, 24, 0, 2},
        {"SBAS no almanac", nullptr, 126, 24, 0, 2},
    };
    runCases(cases, std::size(cases));
}

// NavIC satellites have no store: no data, no assertion. A number of no
// constellation is an assertion of the query, which then reports no data.
TEST(SatelliteHealth, SatellitesWithoutAStore) {
    // The hooks and the trace buffer are set up before the first query, because the test reads
    // back both the assertion count and the history text.
    kel::test::ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    const struct {
        std::uint8_t svid;
        int assertions;
    } cases[] = {{211, 0}, {224, 0}, {0, 1}, {33, 1}, {110, 1}, {159, 1}, {225, 1}};
    navtest::Engine eng;
    // The count read back is a running total, not a count per query, so the expectation
    // accumulates too: 0, 0, 1, 2, 3, 4, 5 over the seven numbers.
    int counted = 0;
    for (const auto& c : cases) {
        std::int32_t health = -1;
        std::int32_t source = -1;
        SatNav_GetSatelliteHealth(&eng.stores, c.svid, 0, kTime, &health, &source);
        EXPECT_EQ(health, 0) << int(c.svid);
        EXPECT_EQ(source, 2) << int(c.svid);
        int errors = 0;
        int asserts = 0;
        SdkHal_getErrorCounts(&errors, &asserts);
        counted += c.assertions;
        EXPECT_EQ(asserts, counted) << int(c.svid);
    }
    EXPECT_TRUE(navtest::historyContains("incorrect prn 33"));
}

// --- per-signal functions ------------------------------------------------------------

TEST(SignalHealth, GpsRecords) {
    // The kinds differ in what a signal without a flag yields. Kind 5 gives 0 on signal 4, while
    // kind 7 gives 3 on signal 5 even with a clear health byte. A kind of neither sort, 9, also
    // gives 3. For kind 7, signals 2 and 3 share flag 0x2, so both are unhealthy with health 2.
    const struct {
        std::uint8_t kind, health, signal;
        std::int32_t expected;
    } cases[] = {
        {5, 0, 0, 1}, {5, 0, 4, 0}, {5, 1, 0, 3}, {5, 0, 3, 1}, {7, 2, 0, 1}, {7, 2, 3, 3},
        {7, 2, 2, 3}, {7, 4, 4, 3}, {7, 1, 1, 3}, {7, 0, 5, 3}, {9, 0, 0, 3},
    };
    for (const auto& c : cases) {
        const SatNavGPSEph e = gpsEph(1, c.kind, c.health);
        std::int32_t h = -1;
        // The function hands back the address of its output, so the pointer itself is compared
        // before the value is read.
        EXPECT_EQ(SatNav_GPSGetSignalHealth(&e, c.signal, &h), &h);
        EXPECT_EQ(h, c.expected) << int(c.kind) << "/" << int(c.health) << "/" << int(c.signal);
    }
}

TEST(SignalHealth, QzssRecords) {
    // The same byte goes through the ephemeris and the almanac function, and the columns differ
    // only where the masks do. 0x40 on signal 6 lies in 0xF1 but not in 0x31, so the almanac says
    // 3 and the ephemeris 1.
    const struct {
        std::uint8_t health, signal;
        std::int32_t eph, alm;
    } cases[] = {
        {0x00, 6, 1, 1},  {0x20, 6, 3, 3},  {0x40, 6, 1, 3},  // almanac mask 0xF1, ephemeris 0x31
        {0x08, 7, 3, 3},  {0x02, 7, 1, 1},  {0x04, 26, 3, 3}, {0x02, 26, 1, 1},
        {0x02, 32, 3, 3}, {0x04, 32, 1, 1}, {0x00, 0, 0, 0},  {0x00, 27, 0, 0},
    };
    for (const auto& c : cases) {
        const SatNavGPSLnavEph e = qzsEph(201, c.health);
        const SatNavGPSAlm a = gpsAlm(c.health, 0);
        std::int32_t h = -1;
        SatNav_QZSGetSignalHealth(&e, c.signal, &h);
        EXPECT_EQ(h, c.eph) << int(c.health) << "/" << int(c.signal);
        SatNav_QZSGetAlmanacSignalHealth(&a, c.signal, &h);
        EXPECT_EQ(h, c.alm) << int(c.health) << "/" << int(c.signal);
    }
}

TEST(SignalHealth, GalileoEphemeris) {
    // The health word has one nibble per signal: E1-B at bit 0, E5b at bit 4, E5a at bit 8. Within
    // a nibble bit 0 means status present, bit 1 is data validity and bits 2-3 are signal health.
    // 0x0091 shifted by 4 is 9: present, data valid, signal health 2, so E5b is unhealthy. AltBOC
    // follows E5a for source 16 and E5b for source 2; source 18 gives 0.
    const struct {
        const char* what;
        std::uint8_t source;
        std::uint16_t health;
        std::uint8_t healthPrs, sisa, sisaPrs, signal;
        std::int32_t expected;
    } cases[] = {
        {"E1-B/C on F/NAV", 16, 0x0100, 0, 107, 255, 17, 0},
        {"E1-B/C, SISA unknown", 2, 0x0011, 0, 255, 255, 17, 3},
        {"E1-B/C healthy", 2, 0x0011, 0, 107, 255, 17, 1},
        {"no status yet", 2, 0xF000, 0, 107, 255, 17, 3},
        {"E1-B data not guaranteed", 2, 0x0013, 0, 107, 255, 17, 3},
        {"E5b healthy", 2, 0x0011, 0, 107, 255, 21, 1},
        {"E5b signal health 2", 2, 0x0091, 0, 107, 255, 21, 3},
        {"E5a on I/NAV", 2, 0x0011, 0, 107, 255, 20, 0},
        {"E5a healthy", 16, 0x0100, 0, 107, 255, 20, 1},
        {"AltBOC from F/NAV", 16, 0x0100, 0, 107, 255, 22, 1},
        {"AltBOC from I/NAV", 2, 0x0051, 0, 107, 255, 22, 3},
        {"AltBOC of another source", 18, 0x0111, 0, 107, 255, 22, 0},
        {"E1-A without status", 2, 0x0011, 0x00, 107, 107, 16, 0},
        {"E1-A healthy", 2, 0xF000, 0x01, 107, 107, 16, 1},
        {"E1-A, SISA unknown", 2, 0x0011, 0x01, 107, 255, 16, 3},
        {"E6-A healthy", 16, 0x0100, 0x10, 107, 107, 18, 1},
        {"E6-A signal health 1", 16, 0x0100, 0x50, 107, 107, 18, 3},
        {"E6-B/C", 2, 0x0011, 0x11, 107, 107, 19, 0},
        {"GPS signal", 2, 0x0011, 0, 107, 255, 0, 0},
    };
    for (const auto& c : cases) {
        SatNavGALEph e = galEph(75, c.source, c.health, c.sisa);
        // E1-A and E6-A take their status from healthPRS and their accuracy from SISA_L1AE6A, not
        // from the open-service fields. The E1-A case with health 0xF000 is therefore still
        // healthy. A missing status gives 0 here, but 3 on E1-B.
        e.healthPRS = c.healthPrs;
        e.SISA_L1AE6A = c.sisaPrs;
        std::int32_t status = -1;
        // The status is delivered twice, as return value and through the pointer, and both must
        // agree.
        EXPECT_EQ(SatNav_GALGetSignalHealth(&e, c.signal, &status), c.expected) << c.what;
        EXPECT_EQ(status, c.expected) << c.what;
    }
}

TEST(SignalHealth, GalileoAlmanac) {
    // Almanac groups are three bits wide: a presence bit and a two-bit signal health, starting at
    // bit 0 for E1-B, 3 for E5b, 6 for E5a, 9 for E1-A and 12 for E6-A. Only health 1 is bad in
    // these cases: 0x0018 on E5b is present with health 1, giving 3, while 0x0028 has health 2 and
    // gives 1. Signals of other systems give 3 here, not the 0 of the ephemeris function.
    const struct {
        std::uint16_t almHealth;
        std::uint8_t signal;
        std::int32_t expected;
    } cases[] = {
        {0x0005, 17, 1}, {0x0003, 17, 3}, {0x0040, 17, 0}, {0x0001, 17, 1}, {0x8001, 17, 3},
        {0x0028, 21, 1}, {0x0018, 21, 3}, {0x0140, 20, 1}, {0x00C0, 20, 3}, {0x0048, 22, 1},
        {0x00C8, 22, 3}, {0x0001, 22, 0}, {0x0A00, 16, 1}, {0x0600, 16, 3}, {0x5000, 18, 1},
        {0x3000, 18, 3}, {0x0001, 18, 0}, {0x1001, 19, 0}, {0x0001, 0, 3},  {0x0001, 28, 3},
    };
    for (const auto& c : cases) {
        SatNavGALAlm a{};
        a.almHealth = c.almHealth;
        std::int32_t status = -1;
        EXPECT_EQ(SatNav_GALGetAlmanacSignalHealth(&a, c.signal, &status), c.expected)
            << std::hex << c.almHealth << std::dec << " on " << int(c.signal);
    }
}

TEST(SignalHealth, GalileoDummyMasks) {
    // Svid 100 maps to bit 29. The row with svid 29 checks that the offset of 71 is really
    // applied, since using the svid itself as the bit number would hit this bit; svid 101 checks
    // the neighbouring bit.
    const std::uint64_t bit = std::uint64_t{1} << (100 - 71);
    // AltBOC (22) counts as dummy when either of its halves, E5a or E5b, is masked, but not for
    // the E1-B mask. Signal 16 is not covered by the E1-B mask either.
    const struct {
        int mask;  // 0 E5a, 1 E1-B, 2 E5b
        std::uint8_t svid, signal;
        bool expected;
    } cases[] = {
        {1, 100, 17, true}, {0, 100, 17, false}, {0, 100, 20, true},  {2, 100, 21, true},  {0, 100, 22, true},
        {2, 100, 22, true}, {1, 100, 22, false}, {1, 100, 16, false}, {1, 101, 17, false}, {1, 29, 17, false},
    };
    for (const auto& c : cases) {
        std::uint64_t masks[3] = {0, 0, 0};
        masks[c.mask] = bit;
        EXPECT_EQ(SatNav_GALIsDummy(masks, c.svid, c.signal), c.expected)
            << c.mask << " " << int(c.svid) << " " << int(c.signal);
    }
}

TEST(SignalHealth, BeiDou) {
    // The sweep over the signal numbers 0 to 33 also proves the negative side: the single SatH1
    // flag decides for the five listed signals, and each other number gives 0 whether the flag is
    // set or not.
    for (std::uint8_t signal = 0; signal < 34; ++signal) {
        const bool beidou = signal == 13 || signal == 14 || signal == 28 || signal == 29 || signal == 30;
        const SatNavBDSEph healthy = bdsEph(170, 0);
        const SatNavBDSEph flagged = bdsEph(170, 1);
        std::int32_t h = -1;
        SatNav_BDSGetSignalHealth(&healthy, signal, &h);
        EXPECT_EQ(h, beidou ? 1 : 0) << int(signal);
        SatNav_BDSGetSignalHealth(&flagged, signal, &h);
        EXPECT_EQ(h, beidou ? 3 : 0) << int(signal);
        SatNavBDSAlm a{};
        // Even with all nine low bits set the almanac function must give 0, so almanac health does
        // not turn into a verdict for BeiDou.
        a.Health = 0x1FF;
        SatNav_BDSGetAlmanacSignalHealth(&a, signal, &h);
        EXPECT_EQ(h, 0) << int(signal);
    }
}

// --- best orbit and almanacs -------------------------------------------------------------

TEST(BestOrbit, EphemerisThenAlmanac) {
    navtest::Engine eng;
    const SatNavGPSEph eph = gpsEph(3, kListGPSLnav, 0);
    SatNav_StoreNavRecord(&eng.stores, &eph, kSatNavGPS);
    // This entry is found and its record returned, but the reported source is 2, as if there were
    // none. Callers have to look at the source and not only at the return value, which is how the
    // health query arrives at no data for it.
    eng.gps->almanacs[3] = gpsAlm(0, 0x3F);  // G04: all six health bits
    eng.gps->almanacs[4] = gpsAlm(0, 0);     // G05
    const struct {
        std::uint8_t svid;
        bool found;
        std::int32_t source;
        const void* record;
    } cases[] = {
        {3, true, 1, nullptr},  // the stored entry
        {4, true, 2, &eng.gps->almanacs[3]},
        {5, true, 0, &eng.gps->almanacs[4]},
        {6, false, 2, nullptr},
    };
    for (const auto& c : cases) {
        std::uint16_t iod = 0xFFFF;
        // Starting from a non-null address shows that the lookup really writes null for svid 6,
        // where nothing is stored.
        const void* record = &eng;  // overwritten
        std::int32_t source = -1;
        EXPECT_EQ(SatNav_GetBestOrbit(&eng.stores, c.svid, kTime, 0xFFFFFFFFu, &iod, &record, &source),
                  c.found)
            << int(c.svid);
        EXPECT_EQ(source, c.source) << int(c.svid);
        // The address of the stored ephemeris is not known to the test, so the entry is recognised
        // by its SVID and by the issue number 33 that gpsEph gave it.
        if (c.svid == 3) {
            EXPECT_EQ(static_cast<const SatNavGPSEph*>(record)->SVID, 3);
            EXPECT_EQ(iod, 33);
        } else {
            EXPECT_EQ(record, c.record) << int(c.svid);
        }
    }
}

TEST(BestOrbit, AlmanacValidityByConstellation) {
    navtest::Engine eng;
    // Each constellation has its own index base: 71 for Galileo, 161 for BeiDou, 201 for QZSS, 38
    // for GLONASS and 120 for SBAS. Svid 76 is thus entry 5 and svid 163 entry 2.
    eng.gal->almanacs[5].almHealth = 0x0001;  // E06
    eng.bds->almanacs[2].Health = 0;          // C03
    eng.qzs->almanacs[0] = gpsAlm(0, 0);      // J01
    eng.glo->gpsAlmanacs[2] = gpsAlm(0, 0);   // R03
    eng.glo->almanacs[2].N = 7;               // R03
    eng.sbas->almanacs[3].Health = 0x20;      // S123
    // One coordinate other than zero is enough to make the entry valid, and a negative one counts
    // too.
    eng.sbas->almanacs[3].ZG = -1.0;
    // Three outcomes are told apart: valid with a record, a slot that exists but holds no valid
    // almanac (record set, result false), and no slot at all (record null). Svid 77 is of the
    // second kind; 68, 215 and 110 are of the third.
    const struct {
        std::uint8_t svid;
        bool valid;
        bool record;
    } cases[] = {
        {1, false, true},  {76, true, true},   {77, false, true},   {163, true, true},   {164, false, true},
        {201, true, true}, {202, false, true}, {40, true, true},    {41, false, true},   {68, false, false},
        {123, true, true}, {124, false, true}, {215, false, false}, {110, false, false},
    };
    for (const auto& c : cases) {
        const void* record = &eng;
        EXPECT_EQ(SatNav_GetAlmanac(&eng.stores, c.svid, &record), c.valid) << int(c.svid);
        EXPECT_EQ(record != nullptr, c.record) << int(c.svid);
    }
    // This lookup returns the native GLONASS entry, not the GPS-style one filled for the same slot
    // above.
    const SatNavGLOAlm* glo = nullptr;
    EXPECT_TRUE(SatNav_GetGLOAlmanac(&eng.stores, 40, &glo));
    EXPECT_EQ(glo, &eng.glo->almanacs[2]);
    EXPECT_FALSE(SatNav_GetGLOAlmanac(&eng.stores, 41, &glo));  // N -1: not present
    EXPECT_FALSE(SatNav_GetGLOAlmanac(&eng.stores, 68, &glo));
    // The pointer was set by an earlier call, so null here shows that the call for svid 68 cleared
    // it.
    EXPECT_EQ(glo, nullptr);
}

}  // namespace
