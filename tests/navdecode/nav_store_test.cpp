// Navigation store: insertion (acceptance, de-duplication, newest first,
// capacity and dropping of the oldest), validity intervals, lookups, the
// small week and almanac helpers, the satellite numbering of the lists and
// the trace of every stored ephemeris.
#include "engine/navdecode/nav_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/navdecode/nav_test_support.h"
#include "tests/support/test_env.h"

namespace {

constexpr std::int64_t kWeek = 604800;

template <class T>
const T* ptr(const T& v) {
    return &v;
}

// An LNAV record of PRN `prn`, received at (week, tow seconds), data set iodc.
SatNavGPSEph lnav(std::uint8_t prn, std::uint16_t week, std::uint32_t towSeconds, std::uint16_t iodc,
                  std::uint32_t toe) {
    SatNavGPSEph e{};
    e.TOW = towSeconds * 1000u;
    e.WNc = week;
    e.SVID = prn;
    e.kind = kListGPSLnav;
    e.IODC = iodc;
    e.IODE = static_cast<std::uint8_t>(iodc & 0xFF);
    e.t_oe = toe;
    e.WNt_oe = week;
    e.WNt_oc = week;
    e.t_oc = toe;
    return e;
}

std::vector<std::uint16_t> lnavIodcs(const navtest::Engine& eng, int prn) {
    std::vector<std::uint16_t> out;
    const SatNavGPSList& list = eng.gps->lnav[prn - 1];
    for (int i = 0; i < list.count; ++i) out.push_back(list.entries[i].rec.IODC);
    return out;
}

TEST(NavStoreInsertion, DeduplicatesAndKeepsNewestFirst) {
    navtest::Engine eng;
    struct Step {
        const char* what;
        SatNavGPSEph rec;
        std::vector<std::uint16_t> expected;  // IODCs newest first
    };
    const Step steps[] = {
        {"first data set", lnav(5, 2100, 1000, 10, 7200), {10}},
        {"same data set received again", lnav(5, 2100, 1030, 10, 7200), {10}},
        {"newer data set goes first", lnav(5, 2100, 8000, 11, 14400), {11, 10}},
        {"data set received between the two", lnav(5, 2100, 5000, 12, 10800), {11, 12, 10}},
        {"data set received before all", lnav(5, 2100, 100, 13, 3600), {11, 12, 10, 13}},
        {"older week counts as older", lnav(5, 2099, 600000, 14, 590400), {11, 12, 10, 13, 14}},
        {"IODE not matching IODC is refused",
         [] {
             SatNavGPSEph e = lnav(5, 2100, 9000, 15, 18000);
             e.IODE = 16;
             return e;
         }(),
         {11, 12, 10, 13, 14}},
        {"PRN 33 is refused", lnav(33, 2100, 9000, 17, 18000), {11, 12, 10, 13, 14}},
    };
    for (const Step& s : steps) {
        SatNav_StoreNavRecord(&eng.stores, &s.rec, kSatNavGPS);
        EXPECT_EQ(lnavIodcs(eng, 5), s.expected) << s.what;
    }
}

TEST(NavStoreInsertion, CnavRecordIsAcceptedIntoItsOwnList) {
    navtest::Engine eng;
    SatNavGPSEph e = lnav(7, 2100, 1000, 0xFFFF, 7200);
    e.kind = kListGPSCnav;
    e.IODE = 255;
    SatNav_StoreNavRecord(&eng.stores, &e, kSatNavGPS);
    EXPECT_EQ(eng.gps->cnav[6].count, 1);
    EXPECT_EQ(eng.gps->lnav[6].count, 0);
}

TEST(NavStoreInsertion, FullListDropsTheOldestAndRefusesOlderRecords) {
    navtest::Engine eng;
    for (int i = 0; i < 200; ++i)
        SatNav_StoreNavRecord(&eng.stores,
                              ptr(lnav(3, 2100, 1000 + 10 * i, static_cast<std::uint16_t>(i), 16 * i)),
                              kSatNavGPS);
    ASSERT_EQ(eng.gps->lnav[2].count, 200);
    EXPECT_EQ(eng.gps->lnav[2].entries[0].rec.IODC, 199);
    EXPECT_EQ(eng.gps->lnav[2].entries[199].rec.IODC, 0);

    // A 201st distinct record received later than all: the oldest goes.
    const SatNavGPSEph newer = lnav(3, 2100, 50000, 256 + 44, 50000);
    SatNav_StoreNavRecord(&eng.stores, &newer, kSatNavGPS);
    EXPECT_EQ(eng.gps->lnav[2].count, 200);
    EXPECT_EQ(eng.gps->lnav[2].entries[0].rec.IODC, 300);
    EXPECT_EQ(eng.gps->lnav[2].entries[199].rec.IODC, 1);

    // One received before all 200: not stored.
    const SatNavGPSEph older = lnav(3, 2100, 10, 256 + 45, 0);
    SatNav_StoreNavRecord(&eng.stores, &older, kSatNavGPS);
    EXPECT_EQ(eng.gps->lnav[2].count, 200);
    EXPECT_EQ(eng.gps->lnav[2].entries[199].rec.IODC, 1);
}

SatNavGEOEph geo(std::uint8_t prn, std::uint16_t week, std::uint32_t towSeconds) {
    SatNavGEOEph g{};
    g.TOW = towSeconds * 1000u;
    g.WNc = week;
    g.PRN = prn;
    g.IODN = static_cast<std::uint16_t>(towSeconds & 0xFF);
    g.URA = 2;
    g.t0 = static_cast<std::uint32_t>(week * kWeek + towSeconds);
    g.aGf0 = 1e-9f;
    return g;
}

TEST(NavStoreInsertion, SbasListGrowsBeyond255Entries) {
    navtest::Engine eng;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const SatNavGEOEph g = geo(126, 2100, 1000 + 8 * i);
        SatNav_StoreNavRecord(&eng.stores, &g, kSatNavSBAS);
    }
    const SatNavGEOList& list = eng.sbas->lists[126 - 120];
    ASSERT_EQ(list.count, 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(list.entries[i].rec.TOW, (1000u + 8u * static_cast<std::uint32_t>(299 - i)) * 1000u) << i;
    // The same record again (equal TOW and WNc) is not stored twice.
    const SatNavGEOEph again = geo(126, 2100, 1000 + 8 * 150);
    SatNav_StoreNavRecord(&eng.stores, &again, kSatNavSBAS);
    EXPECT_EQ(list.count, 300);
    // Valid from reception for 240 s: at reception + 10 s of entry 150 only that entry fits.
    const void* rec = nullptr;
    std::uint16_t iod = 0xFFFF;
    const double t = 2100.0 * kWeek + 1000 + 8 * 150 + 3;
    ASSERT_TRUE(SatNav_GetBestEphemeris(&eng.stores, 126, t, 0xFFFFFFFFu, &iod, 0, nullptr, &rec));
    // Newest first: the newest entry whose window [T, T + 240] holds t.
    EXPECT_EQ(static_cast<const SatNavGEOEph*>(rec)->TOW, (1000u + 8u * 150u) * 1000u);
}

TEST(NavStoreInsertion, SbasRecordsWithoutClockOrWithBadUraAreRefused) {
    navtest::Engine eng;
    SatNavGEOEph noClock = geo(130, 2100, 1000);
    noClock.aGf0 = 0.0f;
    SatNavGEOEph badUra = geo(130, 2100, 1100);
    badUra.URA = 13;
    SatNavGEOEph noTime = geo(130, 2100, 1200);
    noTime.t0 = 0xFFFFFFFFu;
    for (const SatNavGEOEph* g : {&noClock, &badUra, &noTime})
        SatNav_StoreNavRecord(&eng.stores, g, kSatNavSBAS);
    EXPECT_EQ(eng.sbas->lists[10].count, 0);
}

TEST(NavStoreValidity, IntervalsByConstellationAndFitInterval) {
    const std::int32_t T = static_cast<std::int32_t>(2100 * kWeek + 7200);
    struct Case {
        const char* what;
        std::uint8_t fit;
        std::uint16_t iodc;
        std::uint8_t kind;
        std::int32_t halfWidth;
    };
    // Half-widths of the LNAV curve-fit intervals (IS-GPS-200 table 20-XII).
    const Case cases[] = {
        {"fit flag 0", 0, 300, 5, 7200},   {"IODC 240", 1, 240, 5, 14400},    {"IODC 247", 1, 247, 5, 14400},
        {"IODC 248", 1, 248, 5, 25200},    {"IODC 496", 1, 496, 5, 25200},    {"IODC 500", 1, 500, 5, 46800},
        {"IODC 510", 1, 510, 5, 90000},    {"IODC 511", 1, 511, 5, 97200},    {"IODC 760", 1, 760, 5, 176400},
        {"IODC 1009", 1, 1009, 5, 219600}, {"IODC 1015", 1, 1015, 5, 262800}, {"IODC 300", 1, 300, 5, 10800},
        {"CNAV", 255, 0xFFFF, 7, 5400},
    };
    for (const Case& c : cases) {
        SatNavGPSEph e = lnav(1, 2100, 0, c.iodc, 7200);
        e.FitIntFlg = c.fit;
        e.kind = c.kind;
        std::int32_t start = 0, end = 0;
        SatNav_GetEphValidity(&e, kSatNavGPS, &start, &end);
        EXPECT_EQ(start, T - c.halfWidth) << c.what;
        EXPECT_EQ(end, T + c.halfWidth) << c.what;
    }

    std::int32_t start = 0, end = 0;
    SatNavGALEph gal{};
    gal.WNt_oe = 2100;
    gal.t_oe = 7200;
    SatNav_GetEphValidity(&gal, kSatNavGAL, &start, &end);
    EXPECT_EQ(start, T);
    EXPECT_EQ(end, T + 14400);

    SatNavGLOEph glo{};
    glo.WNt_oe = 2100;
    glo.t_oe = 7200;
    glo.P1 = 0;
    SatNav_GetEphValidity(&glo, kSatNavGLO, &start, &end);
    EXPECT_EQ(start, T - 900);
    EXPECT_EQ(end, T + 910);
    glo.P1 = 60;
    SatNav_GetEphValidity(&glo, kSatNavGLO, &start, &end);
    EXPECT_EQ(start, T - 1800);
    EXPECT_EQ(end, T + 1810);

    SatNavBDSEph bds{};
    bds.WNt_oe = 2100;
    bds.t_oe = 7200;
    SatNav_GetEphValidity(&bds, kSatNavBDS, &start, &end);
    EXPECT_EQ(start, T + 14);  // BDT runs 14 s behind GPS time
    EXPECT_EQ(end, T + 14 + 10800);

    SatNavGPSLnavEph qzs{};
    qzs.WNt_oe = 2100;
    qzs.t_oe = 7200;
    SatNav_GetEphValidity(&qzs, kSatNavQZS, &start, &end);
    EXPECT_EQ(start, T - 7200);
    EXPECT_EQ(end, T + 7200);

    SatNavGEOEph g = geo(120, 2100, 7200);
    SatNav_GetEphValidity(&g, kSatNavSBAS, &start, &end);
    EXPECT_EQ(start, T);
    EXPECT_EQ(end, T + 240);

    SatNav_GetEphValidity(&g, kSatNavOther, &start, &end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
}

TEST(NavStoreHelpers, WeeksOfToeTocFollowTheHalfWeekRule) {
    struct Case {
        std::uint32_t tow, toe, toc;
        std::uint16_t week, weekToe, weekToc;
    };
    const Case cases[] = {
        {1000, 600000, 1000, 2000, 1999, 2000},    // reception early, t_oe late: previous week
        {600000, 1000, 599000, 2000, 2001, 2000},  // reception late, t_oe early: next week
        {302400, 0, 604799, 2000, 2000, 2000},     // exactly half a week apart: same week
        {302401, 0, 0, 2000, 2001, 2001},
    };
    for (const Case& c : cases) {
        std::uint16_t wToe = 0, wToc = 0;
        SatNav_WeeksOfToeToc(c.tow, c.toe, c.toc, c.week, &wToe, &wToc);
        EXPECT_EQ(wToe, c.weekToe) << c.tow << " " << c.toe;
        EXPECT_EQ(wToc, c.weekToc) << c.tow << " " << c.toc;
    }
}

TEST(NavStoreLookup, GlonassSlotUnknownHasNoList) {
    navtest::Engine eng;
    SatNavGLOEph g{};
    g.SVID = 68;
    g.WNt_oe = 2100;
    g.t_oe = 900;
    g.tb = 15;
    SatNav_StoreNavRecord(&eng.stores, &g, kSatNavGLO);
    std::uint16_t iod = 0xFFFF;
    const void* rec = reinterpret_cast<const void*>(1);
    EXPECT_FALSE(
        SatNav_GetBestEphemeris(&eng.stores, 68, 2100.0 * kWeek + 900, 0xFFFFFFFFu, &iod, 0, nullptr, &rec));
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(SatNav_GetLatestNavRecord(&eng.stores, kListGLO, 68), nullptr);
}

TEST(NavStoreLookup, GlonassTkWindowAndWideningModes) {
    navtest::Engine eng;
    SatNavGLOEph g{};
    g.SVID = 40;
    g.WNt_oe = 2100;
    g.t_oe = 36000;
    g.tb = 600;  // minutes
    g.P1 = 30;
    g.TOW = 36000000;
    g.WNc = 2100;
    SatNav_StoreNavRecord(&eng.stores, &g, kSatNavGLO);
    const SatNavGLOEntry& entry = eng.glo->lists[2].entries[0];
    EXPECT_EQ(entry.tkHigh, 0xFFFF);
    EXPECT_EQ(entry.tkLow, 0xFFFF);

    // tk = hours << 7 | minutes << 1 | half-minute
    const std::uint16_t tk1 = (9 << 7) | (58 << 1);
    const std::uint16_t tk2 = (10 << 7) | (2 << 1);
    SatNav_UpdateGLOTkWindow(&eng.stores, 40, 600, tk1, 2100, 36000);
    SatNav_UpdateGLOTkWindow(&eng.stores, 40, 600, tk2, 2100, 36000);
    SatNav_UpdateGLOTkWindow(&eng.stores, 40, 615, 0, 2100, 36000);  // other IOD: ignored
    EXPECT_EQ(entry.tkHigh, tk2);
    EXPECT_EQ(entry.tkLow, tk1);

    const std::int64_t t = 2100 * kWeek + 36000;
    // Mode 2: widened interval and tb; mode 1: tk window modulo 128 with the
    // minute wrap (lo 116, hi 4 + 120).
    EXPECT_NE(SatNav_FindRecord(&eng.stores, t + 900 + 10 + 299, kListGLO, 600, 2, 40), nullptr);
    EXPECT_EQ(SatNav_FindRecord(&eng.stores, t + 900 + 10 + 301, kListGLO, 600, 2, 40), nullptr);
    EXPECT_EQ(SatNav_FindRecord(&eng.stores, t, kListGLO, 615, 2, 40), nullptr);
    EXPECT_NE(SatNav_FindRecord(&eng.stores, t, kListGLO, tk1 % 128, 1, 40), nullptr);
    EXPECT_NE(SatNav_FindRecord(&eng.stores, t, kListGLO, 120, 1, 40), nullptr);
    EXPECT_EQ(SatNav_FindRecord(&eng.stores, t, kListGLO, 100, 1, 40), nullptr);
    // Mode 0 allows 100 s beyond the end.
    EXPECT_NE(SatNav_FindRecord(&eng.stores, t + 910 + 100, kListGLO, 0xFFFF, 0, 40), nullptr);
    EXPECT_EQ(SatNav_FindRecord(&eng.stores, t + 910 + 101, kListGLO, 0xFFFF, 0, 40), nullptr);
}

TEST(NavStoreHelpers, GalileoAlmanacMergeKeepsHealthGroupsTheNewRecordLacks) {
    SatNavGALAlm stored{};
    stored.almHealth = 0x0001 | 0x0008;  // E1-B and E5b present (I/NAV)
    stored.Source = 2;
    stored.t_oa = 600;
    SatNavGALAlm fnav{};
    fnav.almHealth = 0x0040;  // E5a present (F/NAV)
    fnav.Source = 16;
    fnav.t_oa = 1200;
    EXPECT_TRUE(SatNav_UpdateGALSatStatus(&stored, &fnav));
    EXPECT_EQ(stored.almHealth, 0x0049);
    EXPECT_EQ(stored.Source, 18);
    EXPECT_EQ(stored.t_oa, 1200);

    SatNavGALAlm full{};
    full.almHealth = 0x0049;
    full.Source = 2;
    EXPECT_FALSE(SatNav_UpdateGALSatStatus(&stored, &full));
    EXPECT_EQ(stored.Source, 2);
}

TEST(NavStoreHelpers, SignalMaskChoices) {
    EXPECT_EQ(SatNav_GPSGetEphKindMask(0xFFFFFFFFu), 0xA0);
    EXPECT_EQ(SatNav_GPSGetEphKindMask(1u << 0), 0xA0);
    EXPECT_EQ(SatNav_GPSGetEphKindMask((1u << 0) | (1u << 4)), 0x80);
    EXPECT_EQ(SatNav_GALSourceFromPreference((1u << 17) | (1u << 20)), 1);
    EXPECT_EQ(SatNav_GALSourceFromPreference((1u << 17) | (1u << 22)), 3);
    EXPECT_EQ(SatNav_GALSourceFromPreference(1u << 17), 2);
    EXPECT_EQ(SatNav_GALSourceFromPreference(1u << 21), 2);
    EXPECT_EQ(SatNav_GALSourceFromPreference(0), 0);
}

TEST(NavStoreHelpers, StoresStartWithTheirEmptyMarkers) {
    navtest::Engine eng;
    EXPECT_EQ(eng.gps->capacityLnav, 200);
    EXPECT_EQ(eng.gps->capacityCnav, 200);
    EXPECT_EQ(eng.gps->almanacs[0].t_oa, -1);
    EXPECT_EQ(eng.gps->almanacs[31].health8, 0xFC);
    EXPECT_EQ(eng.gps->almanacs[31].health6, 0xBC);
    EXPECT_EQ(eng.gal->almanacs[35].almSVID, 255);
    EXPECT_EQ(eng.gal->almanacs[35].IODa, 255);
    EXPECT_EQ(eng.glo->time.N_A, -1);
    EXPECT_EQ(eng.glo->leapSeconds, -128);
    EXPECT_EQ(eng.glo->almanacs[0].N, -1);
    EXPECT_EQ(eng.glo->almanacs[0].SVID, 255);
    EXPECT_EQ(eng.sbas->listCapacity, 8000);
    EXPECT_EQ(eng.sbas->providerSlots[38], 255);
    EXPECT_EQ(eng.sbas->almanacs[0].Health, 0xFF00);
    EXPECT_EQ(eng.sbas->providers[2].serviceProviderId, 255);
    EXPECT_EQ(eng.sbas->providers[2].currentMask, 255);
    EXPECT_EQ(eng.bds->almanacs[36].t_oa, 0xFFFFFFFFu);
    EXPECT_EQ(eng.bds->almanacs[36].Health, 0xFFFF);
    EXPECT_EQ(eng.qzs->almanacs[6].t_oa, -1);
    EXPECT_EQ(eng.gpsState->lnav[0].IODC, 0xFFFF);
    EXPECT_EQ(eng.gpsState->cnav[0].T_gd, -2e10f);
    EXPECT_EQ(eng.galState->inavEph[0].IODnav, 1024);
    EXPECT_EQ(eng.galState->fnavEph[0].Source, 16);
    EXPECT_EQ(eng.gloState->work[0].eph.B, 4);
    EXPECT_EQ(eng.bdsState->ephemerides[0].SatH1, 1);
    EXPECT_EQ(eng.qzsState->referenceToa, -1);
}

// Records of one satellite each, received at tow (s) of week 2100:
// Galileo E10 (SVID 80), GLONASS slot 8 (SVID 45), BeiDou C10 (SVID 170),
// QZSS J02 (SVID 202).
SatNavGALEph galileo(std::uint32_t tow, std::uint8_t source, std::uint16_t iodnav) {
    SatNavGALEph r{};
    r.TOW = tow * 1000u;
    r.WNc = 2100;
    r.SVID = 80;
    r.Source = source;
    r.IODnav = iodnav;
    r.t_oe = 7200;
    r.WNt_oe = 2100;
    return r;
}
SatNavGLOEph glonass(std::uint32_t tow, double x) {
    SatNavGLOEph r{};
    r.TOW = tow * 1000u;
    r.WNc = 2100;
    r.SVID = 45;
    r.x = x;
    r.t_oe = 7200;
    r.WNt_oe = 2100;
    r.tb = 120;
    return r;
}
SatNavBDSEph beidou(std::uint32_t tow, std::uint32_t toc) {
    SatNavBDSEph r{};
    r.TOW = tow * 1000u;
    r.WNc = 2100;
    r.PRN = 170;
    r.t_oc = toc;
    r.t_oe = toc;
    r.WNt_oc = r.WNt_oe = 2100;
    return r;
}
SatNavGPSLnavEph qzss(std::uint32_t tow, std::uint16_t iodc) {
    SatNavGPSLnavEph r{};
    r.TOW = tow * 1000u;
    r.WNc = 2100;
    r.PRN = 202;
    r.IODC = iodc;
    r.IODE2 = r.IODE3 = static_cast<std::uint8_t>(iodc);
    r.t_oe = 7200;
    r.WNt_oe = 2100;
    return r;
}

TEST(NavStoreInsertion, SameRecordRulesOfTheOtherConstellations) {
    navtest::Engine eng;
    struct Step {
        const char* what;
        std::function<void()> insert;
        std::function<int()> count;
        int expected;
    };
    const Step steps[] = {
        {"Galileo I/NAV", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(galileo(100, 2, 5)), kSatNavGAL); },
         [&] { return int(eng.gal->inav[9].count); }, 1},
        {"Galileo same set again",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(galileo(200, 2, 5)), kSatNavGAL); },
         [&] { return int(eng.gal->inav[9].count); }, 1},
        {"Galileo other IODnav",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(galileo(300, 2, 6)), kSatNavGAL); },
         [&] { return int(eng.gal->inav[9].count); }, 2},
        {"Galileo F/NAV goes to its own list",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(galileo(300, 16, 5)), kSatNavGAL); },
         [&] { return int(eng.gal->fnav[9].count); }, 1},
        {"Galileo source 18 has no list",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(galileo(400, 18, 7)), kSatNavGAL); },
         [&] { return int(eng.gal->inav[9].count + eng.gal->fnav[9].count); }, 3},
        {"GLONASS", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(glonass(100, 20000.0)), kSatNavGLO); },
         [&] { return int(eng.glo->lists[7].count); }, 1},
        {"GLONASS x within 0.1 km is the same",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(glonass(200, 20000.0625)), kSatNavGLO); },
         [&] { return int(eng.glo->lists[7].count); }, 1},
        {"GLONASS x 0.25 km away is another",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(glonass(300, 20000.25)), kSatNavGLO); },
         [&] { return int(eng.glo->lists[7].count); }, 2},
        {"BeiDou", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(beidou(100, 3600)), kSatNavBDS); },
         [&] { return int(eng.bds->lists[9].count); }, 1},
        {"BeiDou same t_oc", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(beidou(200, 3600)), kSatNavBDS); },
         [&] { return int(eng.bds->lists[9].count); }, 1},
        {"BeiDou other t_oc", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(beidou(300, 7200)), kSatNavBDS); },
         [&] { return int(eng.bds->lists[9].count); }, 2},
        {"QZSS", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(qzss(100, 33)), kSatNavQZS); },
         [&] { return int(eng.qzs->lists[1].count); }, 1},
        {"QZSS same IODC", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(qzss(200, 33)), kSatNavQZS); },
         [&] { return int(eng.qzs->lists[1].count); }, 1},
        {"QZSS IODE2 differing is refused",
         [&] {
             SatNavGPSLnavEph q = qzss(300, 34);
             q.IODE2 = 35;
             SatNav_StoreNavRecord(&eng.stores, &q, kSatNavQZS);
         },
         [&] { return int(eng.qzs->lists[1].count); }, 1},
        {"SBAS", [&] { SatNav_StoreNavRecord(&eng.stores, ptr(geo(130, 2100, 100)), kSatNavSBAS); },
         [&] { return int(eng.sbas->lists[10].count); }, 1},
        {"SBAS same reception time",
         [&] { SatNav_StoreNavRecord(&eng.stores, ptr(geo(130, 2100, 100)), kSatNavSBAS); },
         [&] { return int(eng.sbas->lists[10].count); }, 1},
    };
    for (const Step& s : steps) {
        s.insert();
        EXPECT_EQ(s.count(), s.expected) << s.what;
    }
    // The newest entry of a list, or null for an empty one.
    const auto* latest =
        static_cast<const SatNavGALEph*>(SatNav_GetLatestNavRecord(&eng.stores, kListGALInav, 80));
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->IODnav, 6);
    EXPECT_EQ(SatNav_GetLatestNavRecord(&eng.stores, kListGALFnav, 81), nullptr);
    EXPECT_EQ(SatNav_GetLatestNavRecord(&eng.stores, kListGPSLnav, 80),
              nullptr);  // kind of another constellation
}

TEST(NavStoreHelpers, GpsEphemerisConversions) {
    // LNAV body to the stored record.
    SatNavGPSLnavEph b{};
    b.TOW = 345600000;
    b.WNc = 2100;
    b.PRN = 9;
    b.reserved1 = 255;
    b.WN = 52;
    b.CAorPonL2 = 1;
    b.URA = 2;
    b.health = 0;
    b.L2DataFlag = 1;
    b.IODC = 0x12A;
    b.IODE2 = 0x2A;
    b.IODE3 = 0x2A;
    b.FitIntFlg = 1;
    b.T_gd = -1e-8f;
    b.t_oc = 352800;
    b.a_f0 = 1.25e-4f;
    b.SQRT_A = 5153.6;
    b.t_oe = 352800;
    b.WNt_oc = 2100;
    b.WNt_oe = 2101;
    SatNavGPSEph e;
    SatNav_QbnNavToGPSEph(&b, &e);
    EXPECT_EQ(e.SVID, 9);
    EXPECT_EQ(e.kind, 5);
    EXPECT_EQ(e.WN, 52);
    EXPECT_EQ(e.cnavFlags, 255);
    EXPECT_EQ(e.IODC, 0x12A);
    EXPECT_EQ(e.IODE, 0x2A);
    EXPECT_EQ(e.URA_ED, 2);
    EXPECT_EQ(e.URA_NED0, 255);
    EXPECT_EQ(e.URA_NED1, 255);
    EXPECT_EQ(e.URA_NED2, 0);
    EXPECT_EQ(e.t_op, 0xFFFFFFFFu);
    EXPECT_EQ(e.a_f0, static_cast<double>(1.25e-4f));
    EXPECT_EQ(e.A_DOT, 0.0);
    EXPECT_EQ(e.ISC_L1CA, -2e10f);
    EXPECT_EQ(e.ISC_L5Q5, -2e10f);
    EXPECT_EQ(e.WNt_oc, 2100);
    EXPECT_EQ(e.WNt_oe, 2101);

    // And back: reserved bytes 255, WN to ten bits, IODE2 from IODE.
    e.WN = 2100;
    e.IODE = 0x2B;
    SatNavGPSLnavEph back;
    SatNav_GPSEphToQbnNav(&e, &back);
    EXPECT_EQ(back.reserved1, 255);
    EXPECT_EQ(back.reserved2, 255);
    EXPECT_EQ(back.WN, 52);
    EXPECT_EQ(back.IODE2, 0x2B);
    EXPECT_EQ(back.IODE3, 0x2B);
    EXPECT_EQ(back.a_f0, 1.25e-4f);
    EXPECT_EQ(back.WNt_oe, 2101);

    // CNAV payload: square root of A, weeks of t_oe and t_oc from the reception time.
    SatNavGPSCnavEph c{};
    c.TOW = 3600000;  // early in week 2100
    c.WNc = 2100;
    c.PRN = 9;
    c.alert = 1;
    c.health = 4;
    c.URA_ED = -3;
    c.A = 5153.5 * 5153.5;
    c.t_oe = 597600;  // late in the previous week
    c.t_oc = 7200;
    c.t_op = 3000;
    c.ISC_L2C = 3e-9f;
    SatNav_CNAVToGPSEph(&c, &e);
    EXPECT_EQ(e.kind, 7);
    EXPECT_EQ(e.cnavFlags, 1);
    EXPECT_EQ(e.health, 4);
    EXPECT_EQ(e.IODC, 0xFFFF);
    EXPECT_EQ(e.IODE, 255);
    EXPECT_EQ(e.CAorPonL2, 255);
    EXPECT_EQ(e.FitIntFlg, 255);
    EXPECT_EQ(e.URA, static_cast<std::uint8_t>(-3));
    EXPECT_EQ(e.SQRT_A, 5153.5);
    EXPECT_EQ(e.t_op, 3000u);
    EXPECT_EQ(e.ISC_L2C, 3e-9f);
    EXPECT_EQ(e.WNt_oe, 2099);
    EXPECT_EQ(e.WNt_oc, 2100);
}

// Satellite index within the constellation: SVID minus the first SVID of
// GPS (1), Galileo (71), SBAS (120), GLONASS (38), BeiDou (161) or QZSS (201);
// a number of no constellation with a store (NavIC, the L-band range, gaps)
// is its own index.
TEST(NavStoreNumbering, SatelliteIndexWithinItsConstellation) {
    const struct {
        int svid;
        int index;
    } cases[] = {
        {1, 0},     {32, 31},   {71, 0},    {106, 35},  {120, 0},   {158, 38},  {38, 0},
        {67, 29},   {68, 30},   {161, 0},   {197, 36},  {201, 0},   {207, 6},   {0, 0},
        {33, 33},   {37, 37},   {69, 69},   {70, 70},   {107, 107}, {119, 119}, {159, 159},
        {160, 160}, {198, 198}, {200, 200}, {208, 208}, {211, 211}, {224, 224}, {255, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SatNav_SvidToIndex(static_cast<std::uint8_t>(c.svid)), c.index) << "SVID " << c.svid;
}

// Highest satellite index with a list, by constellation index; it is the
// index of the last SVID with a list (GLONASS: slot 30, SVID 67; SVID 68,
// the satellite without a slot, lies beyond it).
TEST(NavStoreNumbering, HighestSatelliteIndexOfEachConstellation) {
    const struct {
        int constellation;
        int maxIndex;
        int lastSvid;
    } cases[] = {
        {0, 31, 32},   // GPS
        {1, 35, 106},  // Galileo
        {2, 38, 158},  // SBAS
        {3, 29, 67},   // GLONASS
        {4, 36, 197},  // BeiDou
        {5, 6, 207},   // QZSS
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SatNav_MaxSatIndex(c.constellation), c.maxIndex) << "constellation " << c.constellation;
        EXPECT_EQ(SatNav_SvidToIndex(static_cast<std::uint8_t>(c.lastSvid)), c.maxIndex)
            << "SVID " << c.lastSvid;
    }
    EXPECT_GT(SatNav_SvidToIndex(68), SatNav_MaxSatIndex(3));
}

// The ephemeris trace walks the GPS (LNAV and CNAV), GLONASS, Galileo (I/NAV
// and F/NAV), BeiDou and SBAS lists entry by entry, one line per entry, and
// leaves the store as it was; QZSS lists are not walked.
TEST(NavStoreTrace, OneLinePerEntryOfEveryWalkedList) {
    kel::test::ScopedUserEnv env;
    setenv("KEL_TRACELEVEL", "all", 1);
    dbg_ResetForTests();
    dbg_Init(nullptr, 1, 0, 256);
    SatNavGPSEph cnav = lnav(7, 2100, 1000, 0xFFFF, 7200);
    cnav.kind = kListGPSCnav;
    cnav.IODE = 255;
    struct Case {
        const char* what;
        std::function<void(SatNavStore*)> fill;
        std::size_t lines;
    };
    const Case cases[] = {
        {"empty store", [](SatNavStore*) {}, 0},
        {"GPS LNAV, two data sets of one satellite",
         [](SatNavStore* s) {
             SatNav_StoreNavRecord(s, ptr(lnav(5, 2100, 1000, 10, 7200)), kSatNavGPS);
             SatNav_StoreNavRecord(s, ptr(lnav(5, 2100, 8000, 11, 14400)), kSatNavGPS);
         },
         2},
        {"GPS LNAV of two satellites",
         [](SatNavStore* s) {
             SatNav_StoreNavRecord(s, ptr(lnav(1, 2100, 1000, 10, 7200)), kSatNavGPS);
             SatNav_StoreNavRecord(s, ptr(lnav(32, 2100, 1000, 12, 7200)), kSatNavGPS);
         },
         2},
        {"GPS CNAV", [&](SatNavStore* s) { SatNav_StoreNavRecord(s, &cnav, kSatNavGPS); }, 1},
        {"GLONASS", [](SatNavStore* s) { SatNav_StoreNavRecord(s, ptr(glonass(100, 20000.0)), kSatNavGLO); },
         1},
        {"Galileo I/NAV and F/NAV",
         [](SatNavStore* s) {
             SatNav_StoreNavRecord(s, ptr(galileo(100, 2, 5)), kSatNavGAL);
             SatNav_StoreNavRecord(s, ptr(galileo(100, 16, 5)), kSatNavGAL);
         },
         2},
        {"BeiDou", [](SatNavStore* s) { SatNav_StoreNavRecord(s, ptr(beidou(100, 3600)), kSatNavBDS); }, 1},
        {"SBAS, three messages",
         [](SatNavStore* s) {
             for (std::uint32_t tow : {100u, 200u, 300u})
                 SatNav_StoreNavRecord(s, ptr(geo(130, 2100, tow)), kSatNavSBAS);
         },
         3},
        {"QZSS is not walked",
         [](SatNavStore* s) {
             SatNav_StoreNavRecord(s, ptr(qzss(100, 33)), kSatNavQZS);
             SatNav_StoreNavRecord(s, ptr(qzss(200, 34)), kSatNavQZS);
         },
         0},
    };
    for (const Case& c : cases) {
        navtest::Engine eng;
        c.fill(&eng.stores);
        const auto bytes = [](const auto& store) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&store);
            return std::vector<std::uint8_t>(p, p + sizeof store);
        };
        const auto gps = bytes(*eng.gps), gal = bytes(*eng.gal), glo = bytes(*eng.glo), bds = bytes(*eng.bds),
                   sbas = bytes(*eng.sbas), qzs = bytes(*eng.qzs);
        const kel::test::TraceCapture trace;
        SatNav_TraceEphemerides(&eng.stores);
        EXPECT_EQ(trace.lines().size(), c.lines) << c.what;
        EXPECT_TRUE(gps == bytes(*eng.gps) && gal == bytes(*eng.gal) && glo == bytes(*eng.glo) &&
                    bds == bytes(*eng.bds) && sbas == bytes(*eng.sbas) && qzs == bytes(*eng.qzs))
            << c.what << ": the store changed";
    }
    dbg_ResetForTests();
    unsetenv("KEL_TRACELEVEL");
}

}  // namespace
