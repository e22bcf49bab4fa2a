// Satellite usability and ephemeris choice: the ephemeris slots of a
// satellite block, signal health, and the satellite checks of the
// zero-difference selection.
#include "engine/filters/select/sat_usability.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/corrections/base_station.h"
#include "engine/filters/dispatch/filter_tables.h"
#include "engine/filters/select/meas_storage.h"
#include "engine/runtime/trace.h"
#include "engine/settings/settings_values.h"
#include "tests/filters/sim/epoch_feed.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"

namespace kel::test {
namespace {

// The tests drive the steps that decide whether a satellite may enter a solution.
// findEphSlotForIode picks a slot, getEph fills it from the navigation store, and the
// satUsableTable checks record (source, slot) pairs in a candidate and totals in a set. Pure
// lookups run on hand-built blocks; the rest need an EpochHost, whose store comes from the
// simulator or from RINEX files. The settings arrays nuPVT and suSatellite are globals, filled in
// SetUp and overwritten when a host starts, so a test that depends on them sets them after
// creating its host. Input paths are relative, so the working directory matters.
constexpr double kWeek = 604800.0;

// Gives each test fresh settings and a scoped environment whose directory receives the generated
// files. The helpers only build inputs; each test creates the host it needs.
class SatUsabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        // All bits set means nothing is switched off, so a test clears just the bit it is about.
        std::memset(suSatellite, 0xFF, sizeof suSatellite);
        std::memset(nuPVT, 0xFF, sizeof nuPVT);
    }
    // A one-epoch RINEX 3 observation file (C1C of each satellite) at a
    // date, for the host to convert with navigation files.
    std::string writeObservation(const char* name, int y, int mo, int d, int h, int mi,
                                 const std::vector<std::string>& sats) {
        std::string text;
        // A RINEX header line holds its content in columns 1 to 60 and its label from column 61,
        // hence the padding. With a label of at most 20 characters the line needs 82 bytes
        // including newline and terminator, well inside the buffer.
        auto line = [&text](const std::string& body, const char* label) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "%-60s%s\n", body.c_str(), label);
            text += buf;
        };
        line("     3.03           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE");
        for (const char* sys : {"G", "E", "J"}) line(std::string(sys) + "    1 C1C", "SYS / # / OBS TYPES");
        char first[80];
        std::snprintf(first, sizeof first, "  %04d    %2d    %2d    %2d    %2d    0.0000000     GPS", y, mo,
                      d, h, mi);
        line(first, "TIME OF FIRST OBS");
        line("", "END OF HEADER");
        // The 0 is the epoch flag and the next three columns hold the satellite count, so five
        // satellites print as "0  5".
        char epoch[80];
        std::snprintf(epoch, sizeof epoch, "> %04d %02d %02d %02d %02d  0.0000000  0%3zu\n", y, mo, d, h, mi,
                      sats.size());
        text += epoch;
        // Two blanks and twelve digits fill the 14-column observation field; the two trailing
        // blanks are the empty loss-of-lock and strength columns. The range is the same for every
        // satellite, because only the date and the satellite list matter here.
        for (const std::string& s : sats) text += s + "  23000000.000  \n";
        const std::string path = env_.dir().file(name);
        FILE* f = std::fopen(path.c_str(), "w");
        // An unopenable file yields an empty path instead of a test failure at this point.
        if (f == nullptr) return {};
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return path;
    }
    // One GPS epoch at the CEDA antenna, 01:00 on the day of brdc2800.15n.
    static SimConfig simulation() {
        SimConfig sim;
        // 262800 = 3 * 86400 + 3600, which is 01:00 on the fourth day of the GPS week. The week
        // itself stays at the SimConfig default, so tests read it from sim.week.
        sim.firstTow = 262800.0;
        sim.rover.present = true;
        sim.rover.xyz[0] = -1882182.8402;
        sim.rover.xyz[1] = -4464343.6597;
        sim.rover.xyz[2] = 4136557.1040;
        return sim;
    }
    static HostScenario simScenario(const SimConfig& sim) {
        HostScenario s;
        s.simulation = sim;
        return s;
    }
    ScopedUserEnv env_;
};

// Builds a block whose first slots are in use with the given issues of data, but with no ephemeris
// attached. Second numbers missing from iodes2 become 0. Callers pass at most three issues, the
// number of slots a block has.
PosFilterSatMeasEpoch block(int svid, std::vector<std::uint16_t> iodes,
                            std::vector<std::uint16_t> iodes2 = {}) {
    PosFilterSatMeasEpoch b{};
    b.svid = static_cast<std::uint8_t>(svid);
    b.constellation = filterConstellationOfSvid(svid);
    b.nrEph = static_cast<std::int32_t>(iodes.size());
    for (std::size_t k = 0; k < iodes.size(); ++k) {
        b.ephSet[k].iode = iodes[k];
        b.ephSet[k].iode2 = k < iodes2.size() ? iodes2[k] : 0;
    }
    return b;
}

// The return value says whether a fetch is needed, and the slot says where it goes. With {10, 20}
// stored, 20 is found at index 1 and needs no fetch, while 30 is new and gets the next free index,
// 2. When all three are taken the answer is still "fetch", but with slot 0xFF, which getEph must
// then refuse. The wildcard 0xFFFF always asks for a fetch and reuses slot 0 once one exists.
TEST_F(SatUsabilityTest, EphemerisSlotOfAnIssueOfData) {
    const struct Case {
        const char* name;
        PosFilterSatMeasEpoch b;
        std::uint16_t iode;
        std::uint8_t useFirst;
        bool fetch;
        std::uint8_t slot;
    } cases[] = {
        {"any, no slot yet", block(5, {}), 0xFFFF, 0, true, 0xFF},
        {"any, slots used", block(5, {10, 20}), 0xFFFF, 0, true, 0},
        {"known", block(5, {10, 20}), 20, 0, false, 1},
        {"new", block(5, {10, 20}), 30, 0, true, 2},
        {"new with three used", block(5, {10, 20, 30}), 40, 0, true, 0xFF},
        {"GLONASS by the second number", block(45, {3, 5}, {7, 9}), 9, 0, false, 1},
        {"GLONASS by the first number", block(45, {3, 5}, {7, 9}), 9, 1, true, 2},
        {"GLONASS first number known", block(45, {3, 5}, {7, 9}), 5, 1, false, 1},
        {"GPS ignores the second number", block(5, {3, 5}, {7, 9}), 9, 0, true, 2},
    };
    for (const Case& c : cases) {
        // No case expects 77, so a call that leaves the output unwritten fails the comparison.
        std::uint8_t slot = 77;
        EXPECT_EQ(findEphSlotForIode(&c.b, c.iode, c.useFirst, &slot), c.fetch) << c.name;
        EXPECT_EQ(slot, c.slot) << c.name;
    }
}

TEST_F(SatUsabilityTest, SignalEnabledAndHealthy) {
    // Bits count from the most significant end of the byte: type 3 is 0x80 >> 3 = 0x10.
    nuPVT[0] &= static_cast<std::uint8_t>(~0x10u);  // bit 3: GPS L2C off
    // Health 1 is the only value accepted without the ignore flag; 0 and 3 are refused. The flag
    // waives health but not the setting: type 3 is switched off above and fails although healthy.
    // Type 23, which has no place in the signal table, fails as well.
    const struct {
        std::uint8_t ignore;
        std::int32_t type, health;
        bool ok;
    } cases[] = {
        {0, 0, 1, true},  {0, 0, 0, false}, {0, 0, 3, false}, {1, 0, 0, true},
        {1, 3, 1, false}, {0, 6, 0, false}, {1, 6, 0, true},  {1, 23, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signalEnabledAndHealthy(c.ignore, c.type, c.health), c.ok)
            << int(c.ignore) << " " << c.type << " " << c.health;
}

TEST_F(SatUsabilityTest, InverseSignalTable) {
    // Every signal type 0..22 and 24..30 stands at its (constellation,
    // index) of the signal table; every other entry is 34.
    int filled = 0;
    // The round trip also rules out two types sharing a cell, since one of them would read back as
    // the other. That leaves 31 - 1 = 30 filled cells, and the count below shows that no further
    // cell is filled.
    for (int t = 0; t <= 30; ++t) {
        if (t == 23) continue;
        const int con = GetSignalConstellation(static_cast<SignalType>(t));
        EXPECT_EQ(kSignalTypeByIndex[con][kSigIndexTable[t].index], t) << t;
    }
    for (const auto& row : kSignalTypeByIndex)
        for (std::uint8_t t : row) filled += t != 34;
    EXPECT_EQ(filled, 30);
}

TEST_F(SatUsabilityTest, GetEphSlotsHealthAndGuards) {
    const SimConfig sim = simulation();
    EpochHost host(simScenario(sim));
    ASSERT_TRUE(host.ok());
    GnssSimulator simulator(sim);
    const SimEphemeris& e = simulator.ephemerides().front();
    const double t = sim.week * kWeek + sim.firstTow;
    PosFilterSatMeasEpoch b = block(e.prn, {});
    // 0xFF lies outside the signal types and so means no dual-frequency pair. The zeros left by
    // block() would name type 0, a real signal, and kDerivePreference could take it for one.
    for (SatFilterUsage& u : b.usage) u.ionoB.sigType1 = u.ionoB.sigType2 = 0xFF;

    // Without a slot getEph fails and leaves the block as it was.
    EXPECT_FALSE(getEph(1, &b, host.stores(), t, kNoEphSlot, kAnyIode, 0, kDerivePreference));
    EXPECT_EQ(b.nrEph, 0);
    // Slot 0 equals nrEph here, so the success appends an entry and raises the count to 1.
    ASSERT_TRUE(getEph(1, &b, host.stores(), t, 0, kAnyIode, 0, kDerivePreference));
    EXPECT_EQ(b.nrEph, 1);
    EXPECT_EQ(b.ephSet[0].iode, static_cast<std::uint16_t>(e.iode));
    EXPECT_NE(b.ephSet[0].eph, nullptr);
    EXPECT_EQ(b.ephSet[0].health[0], 1);  // L1 C/A of a healthy satellite
    // Again into the same slot: overwritten, nrEph unchanged.
    b.ephSet[0].iode = 0;
    ASSERT_TRUE(getEph(1, &b, host.stores(), t, 0, static_cast<std::uint16_t>(e.iode), 0, kDerivePreference));
    EXPECT_EQ(b.nrEph, 1);
    // The field was zeroed before the call, so a match proves the slot was really rewritten.
    EXPECT_EQ(b.ephSet[0].iode, static_cast<std::uint16_t>(e.iode));
    // An issue of data the store does not hold.
    EXPECT_FALSE(getEph(1, &b, host.stores(), t, 1, 999, 0, kDerivePreference));
    // A failed fetch into the next free slot must not claim it, or later lookups would count an
    // entry without an ephemeris.
    EXPECT_EQ(b.nrEph, 1);
    // Three slots at most: the fourth issue of data gets no slot and no fetch.
    PosFilterSatMeasEpoch full = block(e.prn, {1, 2, 3});
    // Starts at 0, a valid slot, so that getEph can only refuse below if the lookup replaced it
    // with the no-slot value.
    std::uint8_t slot = 0;
    EXPECT_TRUE(findEphSlotForIode(&full, static_cast<std::uint16_t>(e.iode), 0, &slot));
    EXPECT_FALSE(getEph(1, &full, host.stores(), t, slot, static_cast<std::uint16_t>(e.iode), 0, kAnyIode));
    EXPECT_EQ(full.nrEph, 3);

    // Only the difference is checked, so assertions raised earlier do not disturb the test. A bad
    // filter index is reported and returned as failure; it does not end the process.
    const int before = kel::test::assertionCount();
    EXPECT_FALSE(getEph(7, &b, host.stores(), t, 0, kAnyIode, 0, kDerivePreference));
    EXPECT_EQ(kel::test::assertionCount(), before + 1);
    EXPECT_TRUE(historyContains("Bad filterIdx 7"));
    EXPECT_TRUE(historyContains("Kel::Nav::getEph"));
}

// With the CEDA navigation file, getEph with the derived preference finds
// an ephemeris for every Galileo satellite of an E1 epoch, for MAIN SA and
// AUX1 ZD, after storage filled their blocks.
TEST_F(SatUsabilityTest, GalileoEphemeridesForEveryFilter) {
    const std::vector<int> prns = {7, 18, 21, 27, 30};
    std::vector<std::string> lines;
    for (int p : prns) {
        char s[8];
        std::snprintf(s, sizeof s, "E%02d", p);
        lines.push_back(s);
    }
    const std::string obs = writeObservation("ceda.obs", 2018, 7, 29, 12, 45, lines);
    // Unpacked through the shell, so the test needs gzip on the path.
    const std::string nav = env_.dir().file("ceda_nav.rnx");
    ASSERT_EQ(
        std::system(("gzip -dc ../shared/data/rinex/CEDA00USA_R_20182100000_01D_MN.rnx.gz > " + nav).c_str()),
        0);
    HostScenario scenario;
    scenario.rinexObservation = obs;
    scenario.rinexNavigation = {nav};
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());

    auto record = std::make_unique<MeasEpochRecord>();
    // Clears every present flag, so only the signals filled below count as measured.
    std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
    record->wnc = 2012;
    // 2018-07-29 is the first day of GPS week 2012, so there is no day term: 45900 s become
    // 45900000 ms.
    record->tow = (12 * 3600 + 45 * 60) * 1000u;
    record->timeStatus = 2;
    record->dopplerVarFactor = 163.0f;
    for (int p : prns) {
        SatMeasRecord& s = record->sats[record->satCount];
        s.svid = static_cast<std::uint8_t>(70 + p);
        // The reference s was taken before satCount grows, so the channel equals the index of the
        // satellite just filled.
        s.channel = static_cast<std::uint8_t>(record->satCount++);
        // Each antenna has its own group of seven signal entries, so the second antenna starts at
        // index 7. AUX1 ZD needs it.
        for (int ant = 0; ant < 2; ++ant) {
            SignalMeasRecord& m = s.signals[ant * 7];
            m.signalType = SIGNAL_GALILEO_E1BC;
            m.flags = MEAS_FLAG_PRESENT;
            m.pseudorange = 2.3e7;
            m.carrierPhase = 1.2e8;
            m.codeVariance = 1.0f;
            m.carrierVariance = 1e-4f;
            m.lockTime = 60000;
        }
    }
    PosFilterState& st = host.engine().posFilterState;
    // What an earlier epoch left in the blocks: another satellite's
    // dual-frequency estimate of GPS L1/L2.
    for (PosFilterSatMeasEpoch& b : st.measEpoch[0].sat)
        for (SatFilterUsage& u : b.usage) u.ionoB.sigType1 = 0, u.ionoB.sigType2 = 2;
    SignalPresence presence{};
    std::int32_t slotCounter = 0;
    // Must run after the stale pair is planted and before getEph: it gives the blocks their
    // satellites and has to displace the GPS pair, which no Galileo ephemeris preference should be
    // derived from.
    ASSERT_EQ(storeRoverMeasurements(&host.engine().posFilterConfig, record.get(), &st.measEpoch[0],
                                     st.satFilterData, &slotCounter, &presence),
              0);
    ASSERT_EQ(st.measEpoch[0].nrSats, prns.size());
    const double t = 2012 * kWeek + 12 * 3600 + 45 * 60;
    // Both filters write slot 0 of the same block, so the second one also covers overwriting an
    // ephemeris already there.
    for (int f : {1, 5})
        for (int b = 0; b < st.measEpoch[0].nrSats; ++b) {
            PosFilterSatMeasEpoch& blk = st.measEpoch[0].sat[b];
            EXPECT_TRUE(getEph(f, &blk, host.stores(), t, 0, kAnyIode, 0, kDerivePreference))
                << "filter " << f << " E" << int(blk.svid) - 70;
            EXPECT_NE(blk.ephSet[0].eph, nullptr);
        }
}

TEST_F(SatUsabilityTest, QzssSignalsHaveNoHealth) {
    const std::string obs = writeObservation("qzss.obs", 2014, 5, 13, 8, 20, {"J01"});
    // The file's only record, J01, with its SV health (broadcast orbit 6)
    // set to 0.
    std::string text = readFile("../shared/data/rinex/qzss_nav3.14n");
    // Three 19-column fields: accuracy, health and group delay. Replacing 19 characters at offset
    // 19 changes the health alone and keeps the columns aligned. With a broadcast health of 0,
    // meaning healthy, the zeros checked later cannot come from an unhealthy satellite.
    const std::string unhealthy = " 2.000000000000D+00 1.000000000000D+00-4.656612873077D-09";
    const std::size_t at = text.find(unhealthy);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 19, 19, " 0.000000000000D+00");
    const std::string nav = env_.dir().file("qzss.nav");
    ASSERT_TRUE(writeFile(nav, text));
    HostScenario scenario;
    scenario.rinexObservation = obs;
    scenario.rinexNavigation = {nav};
    EpochHost host(scenario);
    ASSERT_TRUE(host.ok());
    PosFilterSatMeasEpoch b = block(201, {});
    for (SatFilterUsage& u : b.usage) u.ionoB.sigType1 = u.ionoB.sigType2 = 0xFF;
    // Preset to healthy, so the zeros below show that getEph wrote them.
    for (std::int32_t& h : b.ephSet[0].health) h = 1;
    const double t = 1792 * kWeek + 2 * 86400.0 + 8 * 3600 + 20 * 60;
    ASSERT_TRUE(getEph(1, &b, host.stores(), t, 0, kAnyIode, 0, kDerivePreference));
    for (std::int32_t h : b.ephSet[0].health) EXPECT_EQ(h, 0);
    std::memset(nuPVT, 0xFF, sizeof nuPVT);  // the engine start set the defaults
    EXPECT_FALSE(signalEnabledAndHealthy(0, SIGNAL_QZSS_L1CA, b.ephSet[0].health[0]));
    EXPECT_TRUE(signalEnabledAndHealthy(1, SIGNAL_QZSS_L1CA, b.ephSet[0].health[0]));
}

TEST_F(SatUsabilityTest, StandaloneAndSbasChecks) {
    const SimConfig sim = simulation();
    EpochHost host(simScenario(sim));
    ASSERT_TRUE(host.ok());
    NavEngineContext& e = host.engine();
    const double t = sim.week * kWeek + sim.firstTow;
    PosFilterState& st = e.posFilterState;

    SatCandidateSet set{};
    SatCandidate cand{};
    PosFilterSatMeasEpoch b = block(5, {});
    // Standalone accepts the satellite although its block has no ephemeris, and it records no
    // pair.
    EXPECT_EQ(satUsableTable[3](&e.posFilterConfig, host.stores(), &st, &e.diffCorrContext, t, st.corrSource,
                                &cand, &set, &b),
              1);
    EXPECT_EQ(set.nrUsable, 1);
    EXPECT_EQ(cand.nrPairs, 0);

    // SBAS: never usable without a fast correction (the store holds none);
    // with a provider in 120..158 one pair of source 2 names the first
    // ephemeris slot (0xFF without an ephemeris); without the DO-229 store an
    // assertion.
    const struct SbasCase {
        const char* name;
        std::int32_t provider;
        int nrEph;
        bool store;
        int nrPairs;
        std::uint8_t ephSlot;
        int assertions;
    } sbasCases[] = {
        {"no fast correction, no ephemeris", 131, 0, true, 1, 0xFF, 0},
        {"no fast correction, one ephemeris", 131, 1, true, 1, 0, 0},
        {"provider outside 120..158", 0, 0, true, 0, 0x77, 0},
        {"no DO-229 store", 131, 0, false, 0, 0x77, 1},
    };
    // A copy, so the host's own store keeps its SBAS part for the other cases.
    SatNavStore noSbas = *host.stores();
    noSbas.sbas = nullptr;
    for (const SbasCase& c : sbasCases) {
        SCOPED_TRACE(c.name);
        SatCandidateSet s4{};
        SatCandidate c4{};
        // 0x77 is neither a slot, nor 0xFF, nor a source in use, so it reveals whether the check
        // wrote the pair at all.
        c4.pairs[0] = {0x77, 0x77};
        PosFilterSatMeasEpoch g =
            block(5, c.nrEph == 0 ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>{7});
        st.sbasProvider() = c.provider;
        const int before = kel::test::assertionCount();
        // The result is 0 in every case, even where a pair was written: the pair goes into the
        // candidate before the correction is found missing, while the totals of the set stay
        // untouched.
        EXPECT_EQ(satUsableTable[4](&e.posFilterConfig, c.store ? host.stores() : &noSbas, &st,
                                    &e.diffCorrContext, t, st.corrSource, &c4, &s4, &g),
                  0);
        EXPECT_EQ(kel::test::assertionCount(), before + c.assertions);
        EXPECT_EQ(c4.nrPairs, c.nrPairs);
        EXPECT_EQ(c4.pairs[0].ephSlot, c.ephSlot);
        EXPECT_EQ(c4.pairs[0].srcIdx, c.nrPairs == 1 ? 2 : 0x77);
        EXPECT_EQ(s4.nrUsable, 0);
        EXPECT_EQ(s4.nrPairs, 0);
    }
    EXPECT_TRUE(historyContains("satNavData wronly initialized for this platform"));
    EXPECT_TRUE(historyContains("Kel::Nav::satUsableRoverSBAS"));
}

// DGPS corrections from sources 3, 4 and 7 (5 and 6 without one for the
// satellite): three pairs; source 8 has id -1, so source 9 is never asked.
TEST_F(SatUsabilityTest, DgpsPairsStopAtTheFirstMissingBase) {
    const SimConfig sim = simulation();
    EpochHost host(simScenario(sim));
    ASSERT_TRUE(host.ok());
    NavEngineContext& e = host.engine();
    GnssSimulator simulator(sim);
    const SimEphemeris& eph = simulator.ephemerides().front();
    const double t = sim.week * kWeek + sim.firstTow;
    PosFilterState& st = e.posFilterState;
    e.posFilterConfig.maxCorrAge[0] = 30.0f;
    e.posFilterConfig.maxCorrAge[3] = 30.0f;

    // Owns the stations for the whole test, since corrSource keeps only raw pointers to them.
    std::vector<std::unique_ptr<BaseStation>> stations;
    for (int s = 3; s <= 9; ++s) {
        auto b = std::make_unique<BaseStation>();
        std::memset(static_cast<void*>(b.get()), 0, sizeof *b);
        b->stationId = 100 + s;
        b->corrType = kCorrTypeRtcm2;
        // Source 9 has a good correction on purpose: its absence from the result can then only
        // come from the stop at source 8.
        const bool corrected = s == 3 || s == 4 || s == 7 || s == 9;
        Rtcm2CodeCorrection& c = b->codeCorrections[eph.prn];
        // Against the 30 s limit set above, an age of 2 s passes and one of 3600 s does not.
        c.time = corrected ? t - 2.0 : t - 3600.0;
        // Every source refers to the same issue of data, so the three pairs share one fetched
        // ephemeris in slot 0 and nrEph ends at 1.
        c.iod = static_cast<std::uint16_t>(eph.iode);
        c.svid = eph.prn;
        st.corrSource[s] = {b.get(), s == 8 ? -1 : b->stationId};
        stations.push_back(std::move(b));
    }
    SatCandidateSet set{};
    SatCandidate cand{};
    cand.candSigType = SIGNAL_GPS_L1CA;
    PosFilterSatMeasEpoch blk = block(eph.prn, {});
    for (SatFilterUsage& u : blk.usage) u.ionoB.sigType1 = u.ionoB.sigType2 = 0xFF;
    EXPECT_EQ(satUsableTable[5](&e.posFilterConfig, host.stores(), &st, &e.diffCorrContext, t, st.corrSource,
                                &cand, &set, &blk),
              1);
    ASSERT_EQ(cand.nrPairs, 3);
    const std::uint8_t sources[3] = {3, 4, 7};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cand.pairs[k].srcIdx, sources[k]);
        EXPECT_EQ(cand.pairs[k].ephSlot, 0);
        EXPECT_EQ(set.perSource[sources[k]], 1);
        EXPECT_EQ(set.gpsFromSource[sources[k]], 1);
        EXPECT_NE(blk.rangeCorr[sources[k]].dgpsEntry, nullptr);
        EXPECT_NEAR(blk.rangeCorr[sources[k]].age, 2.0f, 1e-3);
    }
    // 8 + 16 + 128 = 152, one bit per source that gave a pair. The set counts the satellite once
    // but each of its pairs, hence 1 usable and 3 pairs.
    EXPECT_EQ(cand.srcMask, (1u << 3) | (1u << 4) | (1u << 7));
    EXPECT_EQ(set.perSource[9], 0);
    EXPECT_EQ(set.nrUsable, 1);
    EXPECT_EQ(set.nrPairs, 3);
    EXPECT_EQ(blk.nrEph, 1);
    EXPECT_EQ(blk.ephSet[0].iode, static_cast<std::uint16_t>(eph.iode));

    // PPP without corrections: usable only with the PPP option byte.
    SatCandidateSet pppSet{};
    SatCandidate ppp{};
    EXPECT_EQ(satUsableTable[6](&e.posFilterConfig, host.stores(), &st, &e.diffCorrContext, t, st.corrSource,
                                &ppp, &pppSet, &blk),
              0);
    EXPECT_EQ(ppp.nrPairs, 0);
    // The block still holds the ephemeris fetched by the DGPS check, and the refused call left the
    // candidate without pairs, so the option byte is the only thing that changes between the two
    // calls.
    e.posFilterConfig.pppOption = 1;
    EXPECT_EQ(satUsableTable[6](&e.posFilterConfig, host.stores(), &st, &e.diffCorrContext, t, st.corrSource,
                                &ppp, &pppSet, &blk),
              1);
    ASSERT_EQ(ppp.nrPairs, 1);
    EXPECT_EQ(ppp.pairs[0].ephSlot, 0);
    EXPECT_EQ(ppp.pairs[0].srcIdx, 13);
    EXPECT_EQ(pppSet.nrUsable, 1);
}

}  // namespace
}  // namespace kel::test
