// Real Galileo and GLONASS ephemerides through the whole raw-frame road: the
// records of ../shared/data become I/NAV words, F/NAV pages and GLONASS
// strings (test-side writers, ICD layouts), sent as GALRawINAV, GALRawFNAV
// and GLORawCA blocks at their broadcast seconds through the decoding driver
// (mode 3). The navigation store then gives back every record, asked with its
// issue of data at its reference time, within half the ICD's LSB, and the
// ionosphere, GST-UTC and GST-GPS records of the file headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/nav_test_support.h"
#include "tests/navdecode/rinex_nav_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using rnxtest::kSecondsPerWeek;
// Given for both leading arguments of the driver's init. The same number, as a float, is what the
// Galileo test expects in BGD_L1E5b of an F/NAV record, which has no such value.
constexpr double kNotSet = -2e10;

// The time is kept beside the finished bytes so that feed can sort blocks without decoding them.
// It counts seconds through the weeks, not within one.
struct TimedBlock {
    std::int64_t gpsSeconds;
    std::vector<std::uint8_t> bytes;
};

// A raw-page block (TOW, WNc, SVID, crcPassed 7, Viterbi count 8, Source 9,
// frequency number 10, channel 11, navigation words from 12).
template <std::size_t N>
TimedBlock rawBlock(std::uint16_t number, std::uint8_t svid, std::uint8_t source, std::uint8_t freqNr,
                    std::int64_t gpsSeconds, const std::array<std::uint32_t, N>& words) {
    // 12 header bytes and then N words of 4 bytes, so 8 words make a block of 44 bytes.
    navtest::Block b(number, 12 + 4 * N);
    // Splits the running count into milliseconds of week and week number: 2012 * 604800 + 30
    // becomes week 2012 and 30000 ms. The largest value, 604799000, still fits 32 bits.
    b.time(static_cast<std::uint32_t>(gpsSeconds % kSecondsPerWeek) * 1000,
           static_cast<std::uint16_t>(gpsSeconds / kSecondsPerWeek));
    b.u8(6, svid).u8(7, 1).u8(8, 0).u8(9, source).u8(10, freqNr).u8(11, 1);
    for (std::size_t i = 0; i < N; ++i) b.u32(12 + 4 * i, words[i]);
    return {gpsSeconds, b.finish()};
}

class RealDataThroughTheDriver : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        // nuNavData is global and outlives a test, so it is overwritten before init to keep bytes
        // of an earlier test from showing through.
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(kNotSet, kNotSet, 3, &state), kPPEComputeSuccess);
    }
    void TearDown() override {
        // The hooks object of the GLONASS test is a local that has already been destroyed here, so
        // the hooks are cleared before the driver is called again.
        PPECompute_setTestHooks(nullptr);
        PPECompute_FreeQBNBlockProcessing(&state);
    }

    // Takes its own copy to sort. The builders append record after record, so times jump back and
    // forth between signals and satellites; the stable sort keeps blocks of the same second in the
    // order they were built. A failed ASSERT leaves feed but not the calling test.
    void feed(std::vector<TimedBlock> blocks) {
        std::stable_sort(blocks.begin(), blocks.end(), [](const TimedBlock& a, const TimedBlock& b) {
            return a.gpsSeconds < b.gpsSeconds;
        });
        for (const TimedBlock& b : blocks)
            ASSERT_EQ(PPECompute_handleNavBlock(b.bytes.data(), state), kPPEComputeSuccess);
    }
    SatNavStore* stores() { return PPECompute_getNavStores(state); }

    kel::test::ScopedUserEnv env;
    PPEComputeState* state = nullptr;
};

// |a - b| at most half an LSB (and the last digits the RINEX file prints).
void near(double a, double b, double lsb, const std::string& what) {
    // Rounding to the nearest step is off by at most half a step: for t_oc with a step of 60 the
    // limit is 30 s. The relative term matters for large values; a sqrtA of 5440 gets about 5e-9
    // more.
    EXPECT_LE(std::fabs(a - b), lsb / 2 + 1e-12 * std::fabs(b)) << what << ": " << a << " vs " << b;
}

// --- Galileo ------------------------------------------------------------------

constexpr std::uint16_t kGalRawFnav = 4022;
constexpr std::uint16_t kGalRawInav = 4023;
// These numbers serve twice: as the Source byte of a raw block and as the bit position in the
// signal mask of a store query, 1u << 20 for E5a.
constexpr std::uint8_t kE1B = 17, kE5a = 20, kE5b = 21;

// Every record on its signals, one subframe after another from its t_oe on:
// I/NAV subframes start 30 s into a minute (words 1-6 and 10 at the seconds
// of E5b and E1-B), F/NAV subframes at a multiple of 50 s (pages 1-4).
std::vector<TimedBlock> galileoBlocks(const rnxtest::GalFile& f) {
    // Sorting a copy by t_oe lets the start times move forward only, while the test still walks
    // f.records in file order.
    std::vector<rnxtest::GalRecord> records = f.records;
    std::stable_sort(records.begin(), records.end(),
                     [](const rnxtest::GalRecord& a, const rnxtest::GalRecord& b) {
                         return a.toeSeconds() < b.toeSeconds();
                     });
    const galtest::IonoRaw iono = rnxtest::ionoRaw(f.header);
    const galtest::UtcRaw utc = rnxtest::utcRaw(f.header);
    const galtest::GstGpsRaw gst = rnxtest::gstGpsRaw(f.header);
    std::vector<TimedBlock> blocks;
    // First second not taken by an earlier subframe. It is shared by all satellites, so no two
    // records overlap even when they have the same t_oe.
    std::int64_t free = 0;
    for (const rnxtest::GalRecord& r : records) {
        const galtest::EphRaw raw = rnxtest::galRaw(r);
        // A record never goes out before its own t_oe, and goes out later if the slot is taken.
        // Two I/NAV records with t_oe on the same full minute start at +30 s and +90 s: the first
        // sets free to +60, and the search for 30 s past a minute does the rest.
        std::int64_t t = std::max(r.toeSeconds(), free);
        // 604800 is a multiple of both 50 and 60, so the remainders of the running second count
        // are the same as those of the time of week.
        if (r.fnav()) {
            while (t % 50 != 0) ++t;
            const std::pair<int, galtest::Fields> pages[] = {{10, galtest::fnavPage1(raw, iono)},
                                                             {20, galtest::fnavPage2(raw)},
                                                             {30, galtest::fnavPage3(raw)},
                                                             {40, galtest::fnavPage4(raw, utc, gst)}};
            for (const auto& [second, page] : pages)
                blocks.push_back(
                    rawBlock(kGalRawFnav, r.svid(), kE5a, 0, t + second, galtest::fnavFrame(page)));
            free = t + 50;
        } else {
            while (t % 60 != 30) ++t;
            // Word 10 is sent for its GST-GPS values; its almanac part stays zero.
            const galtest::AlmRaw none{};
            const std::pair<int, galtest::Fields> words[] = {
                {1, galtest::inavWord1(raw)},           {2, galtest::inavWord2(raw)},
                {3, galtest::inavWord3(raw)},           {4, galtest::inavWord4(raw)},
                {5, galtest::inavWord5(raw, iono)},     {6, galtest::inavWord6(utc)},
                {10, galtest::inavWord10(0, none, gst)}};
            // Broadcast seconds of words 1-6 and 10 in the subframe, E5b and E1-B.
            const int e5b[11] = {0, 2, 22, 4, 24, 6, 26, 0, 0, 0, 10};
            // Indexed by word type, with 0 filling the types that are not sent. Word 2 goes out at
            // t + 22 on E5b and t + 3 on E1-B. The words list is therefore not in time order, and
            // feed's sort is what restores it.
            const int e1b[11] = {0, 23, 3, 25, 5, 27, 7, 0, 0, 0, 11};
            for (const auto& [type, word] : words) {
                const auto frame = galtest::inavFrame(word);
                // A record flagged for both signals is sent twice with the same frame, at
                // different seconds and with a different Source.
                if (r.e5b()) blocks.push_back(rawBlock(kGalRawInav, r.svid(), kE5b, 0, t + e5b[type], frame));
                if (r.e1b()) blocks.push_back(rawBlock(kGalRawInav, r.svid(), kE1B, 0, t + e1b[type], frame));
            }
            free = t + 30;
        }
    }
    return blocks;
}

struct GalileoFile {
    const char* name;
    std::size_t records;
    int damaged;
};

// One test instance per file, and each gets a fresh driver state from SetUp, so records of one
// file cannot answer queries for another.
class GalileoRealData : public RealDataThroughTheDriver, public ::testing::WithParamInterface<GalileoFile> {};

TEST_P(GalileoRealData, EphemeridesAndHeaderRecordsComeBackFromTheStore) {
    const GalileoFile& file = GetParam();
    const rnxtest::GalFile f = rnxtest::readGalileo(kel::test::sharedData(std::string("rinex/") + file.name));
    // The fixed count guards the loop below, which would pass without checking anything if the
    // reader returned no records.
    ASSERT_EQ(f.records.size(), file.records);
    EXPECT_EQ(f.damaged, file.damaged);
    // Cleared just before feeding, so entries found afterwards come from decoding these blocks.
    ExtError_init();
    feed(galileoBlocks(f));
    for (const ExtErrorEntry& e : navtest::extErrors(0)) ADD_FAILURE() << e.code << " " << e.text;

    for (const rnxtest::GalRecord& r : f.records) {
        const std::string what = std::string(Svid_getName(r.svid())) + " IODnav " +
                                 std::to_string(int(r.iodnav)) + " sources " + std::to_string(int(r.sources));
        // The query has to name a signal the record was really sent on; an I/NAV record on both
        // signals is asked for on E1-B.
        const std::uint8_t signal = r.fnav() ? kE5a : r.e1b() ? kE1B : kE5b;
        std::uint16_t iod = static_cast<std::uint16_t>(r.iodnav);
        const void* found = nullptr;
        // The exact IODnav is asked for at t_oe with a single signal bit. ASSERT stops the test on
        // a miss, because found is dereferenced right after.
        ASSERT_TRUE(SatNav_GetBestEphemeris(stores(), r.svid(), static_cast<double>(r.toeSeconds()),
                                            1u << signal, &iod, 0, nullptr, &found))
            << what;
        const SatNavGALEph& e = *static_cast<const SatNavGALEph*>(found);
        EXPECT_EQ(e.SVID, r.svid()) << what;
        EXPECT_EQ(e.Source, r.fnav() ? 16 : 2) << what;
        EXPECT_EQ(e.IODnav, r.iodnav) << what;
        // Compares week and seconds as one number, so a wrong week cannot hide behind a correct
        // t_oe.
        EXPECT_EQ(static_cast<std::int64_t>(e.WNt_oe) * kSecondsPerWeek + e.t_oe, r.toeSeconds()) << what;
        near(e.t_oc, static_cast<double>(r.toc % kSecondsPerWeek), 60, what + " t_oc");
        near(e.SQRT_A, r.sqrtA, 0x1p-19, what + " sqrtA");
        near(e.e, r.e, 0x1p-33, what + " e");
        // The file gives angles in radians and the store holds semicircles, hence the division by
        // pi: an M0 of pi / 2 is compared as 0.5. The rates below are treated the same way.
        near(e.M_0, r.m0 / rnxtest::kPi, 0x1p-31, what + " M0");
        near(e.OMEGA_0, r.omega0 / rnxtest::kPi, 0x1p-31, what + " OMEGA0");
        near(e.i_0, r.i0 / rnxtest::kPi, 0x1p-31, what + " i0");
        near(e.omega, r.omega / rnxtest::kPi, 0x1p-31, what + " omega");
        near(e.IDOT, r.idot / rnxtest::kPi, 0x1p-43, what + " IDOT");
        near(e.OMEGADOT, r.omegaDot / rnxtest::kPi, 0x1p-43, what + " OMEGADOT");
        near(e.DEL_N, r.deltaN / rnxtest::kPi, 0x1p-43, what + " DEL_N");
        near(e.C_uc, r.cuc, 0x1p-29, what + " Cuc");
        near(e.C_us, r.cus, 0x1p-29, what + " Cus");
        near(e.C_rc, r.crc, 0x1p-5, what + " Crc");
        near(e.C_rs, r.crs, 0x1p-5, what + " Crs");
        near(e.C_ic, r.cic, 0x1p-29, what + " Cic");
        near(e.C_is, r.cis, 0x1p-29, what + " Cis");
        near(e.a_f0, r.af0, 0x1p-34, what + " af0");
        near(e.a_f1, r.af1, 0x1p-46, what + " af1");
        near(e.a_f2, r.af2, 0x1p-59, what + " af2");
        near(e.BGD_L1E5a, r.bgdE5a, 0x1p-32, what + " BGD E1/E5a");
        // RINEX SV health: bit 0 E1-B DVS, 1-2 E1-B HS, 3 E5a DVS, 4-5 E5a HS, 6 E5b DVS, 7-8 E5b HS.
        const unsigned h = static_cast<unsigned>(r.health);
        if (r.fnav()) {
            // F/NAV pages carry no E1/E5b group delay, so the field must keep its filler value.
            EXPECT_EQ(e.BGD_L1E5b, -2e10f) << what;
            // Bit 8 is set for an F/NAV record, the DVS moves to bit 9 and the HS to bits 10-11.
            // With h = 24 (DVS 1, HS 1) the result is 0x0700.
            EXPECT_EQ(e.health, 0x0100 | ((h >> 3) & 1) << 9 | ((h >> 4) & 3) << 10) << what;
            EXPECT_EQ(e.SISA_L1E5a, rnxtest::sisaIndex(r.sisa)) << what;
        } else {
            near(e.BGD_L1E5b, r.bgdE5b, 0x1p-32, what + " BGD E1/E5b");
            // Bits 0 and 4 are set for I/NAV; E1-B fills bits 1-3 and E5b bits 5-7, DVS below HS.
            // With h = 0x41, both DVS bits set, the result is 0x0033.
            EXPECT_EQ(e.health,
                      0x0011 | (h & 1) << 1 | ((h >> 1) & 3) << 2 | ((h >> 6) & 1) << 5 | ((h >> 7) & 3) << 6)
                << what;
            EXPECT_EQ(e.SISA_L1E5b, rnxtest::sisaIndex(r.sisa)) << what;
        }
    }

    const SatNavGALStore& gal = *stores()->gal;
    const rnxtest::GalHeader& hd = f.header;
    // Header records are optional, so what a file does not contain is not checked.
    if (hd.iono) {
        near(gal.iono.a_i0, hd.ai[0], 0x1p-2, "a_i0");
        near(gal.iono.a_i1, hd.ai[1], 0x1p-8, "a_i1");
        near(gal.iono.a_i2, hd.ai[2], 0x1p-15, "a_i2");
    }
    if (hd.utc) {
        near(gal.utc.A_0, hd.a0, 0x1p-30, "A_0");
        near(gal.utc.A_1, hd.a1, 0x1p-50, "A_1");
        EXPECT_EQ(gal.utc.t_ot, static_cast<std::uint32_t>(hd.tot));
        // The message carries the week in 8 bits, so week 2012 comes back as 220.
        EXPECT_EQ(gal.utc.WN_t, hd.wnt % 256);
        if (hd.leap) {
            EXPECT_EQ(gal.utc.DEL_t_LS, hd.dtLs);
        }
        // A zero wnLsf is taken to mean that the header gives no future leap second, and those
        // three fields are then left unchecked.
        if (hd.leap && hd.wnLsf != 0) {
            EXPECT_EQ(gal.utc.DEL_t_LSF, hd.dtLsf);
            EXPECT_EQ(gal.utc.WN_LSF, hd.wnLsf % 256);
            EXPECT_EQ(gal.utc.DN, hd.dn);
        }
    }
    if (hd.gstGps) {
        near(gal.gstGps.A_0G, hd.a0g, 0x1p-35, "A_0G");
        near(gal.gstGps.A_1G, hd.a1g, 0x1p-51, "A_1G");
        EXPECT_EQ(gal.gstGps.t_0G, static_cast<std::uint32_t>(hd.t0g));
        // Here the week has just 6 bits: 2012 comes back as 28.
        EXPECT_EQ(gal.gstGps.WN_0G, hd.wn0g % 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GalileoRealData,
                         ::testing::Values(GalileoFile{"ceda2100.18e", 29, 0},
                                           GalileoFile{"galileo3.15n", 2,
                                                       1},  // third E12 record: BGD damaged
                                           GalileoFile{"BRDC00IGS_R_20201360000_01D_MN.rnx", 4, 0},
                                           GalileoFile{"CEDA00USA_R_20182100000_01D_MN.rnx.gz", 35, 0}));

// --- GLONASS ------------------------------------------------------------------

constexpr std::uint16_t kGloRawCa = 4026;

// Ids of the messages the router produced, with the number of blocks routed before each.
std::vector<std::pair<int, std::uint32_t>> g_routed;
// Globals, because the hook is a plain function and has no other place to keep the test's counts.
int g_blocks = 0;

// Passes the call on unchanged and notes the result, so decoding runs as it would without the
// hook.
bool recordingRoute(SatNavDecoderStates* states, SatNavRawFrame* frame, Kel::Nav::Message* message,
                    std::int32_t* count, std::uint32_t* pending) {
    // The router can be called again for the same block while messages are pending, and such calls
    // must not count as new blocks. The value has to be read before the call, which may change it.
    if (*pending == 0) ++g_blocks;
    const bool produced = SatNav_RouteRawFrame(states, frame, message, count, pending);
    if (produced) g_routed.push_back({g_blocks, message->id});
    return produced;
}

TEST_F(RealDataThroughTheDriver, GlonassEphemeridesComeBackFromTheStore) {
    const auto records = rnxtest::readGlonass(kel::test::sharedData("rinex/p1462100.18g"));
    ASSERT_EQ(records.size(), 154u);
    // Strings 1-4 in the frame 5 min before t_b, each tagged at its end in GPS
    // time: UTC + 18 s; Moscow time (t_b, t_k) is UTC + 3 h. N_T counts the
    // Moscow days from 1 January 2016.
    const std::int64_t day2016 = rnxtest::gpsSeconds(2016, 1, 1, 0, 0, 0) / 86400;
    std::vector<TimedBlock> blocks;
    for (const rnxtest::GloRecord& r : records) {
        // Moving back 300 s can cross into the previous day, so N_T is computed from the frame
        // start and not from t_b. The Moscow offset goes in before the division: a frame at 22:00
        // UTC already belongs to the next Moscow day. For 29 July 2018 N_T is 941.
        const std::int64_t frameStartUtc = r.utc - 300;
        const unsigned nt =
            static_cast<unsigned>((frameStartUtc + rnxtest::kMoscowMinusUtc) / 86400 - day2016 + 1);
        const glotest::EphRaw raw = rnxtest::gloRaw(r, frameStartUtc, nt);
        const glotest::String strings[] = {glotest::string1(raw), glotest::string2(raw),
                                           glotest::string3(raw), glotest::string4(raw)};
        // String m ends 2 * m seconds into the frame, so the four blocks are stamped 2, 4, 6 and 8
        // s after its start. Adding 8 to the frequency number makes it positive for the byte
        // field: -7 is sent as 1.
        for (unsigned m = 1; m <= 4; ++m)
            blocks.push_back(rawBlock(kGloRawCa, r.svid(), 0, static_cast<std::uint8_t>(r.freq + 8),
                                      frameStartUtc + rnxtest::kGpsMinusUtc2018 + 2 * m,
                                      strings[m - 1].frame()));
    }
    // Reset by hand, since globals keep their values when the tests are repeated in one process.
    g_routed.clear();
    g_blocks = 0;
    PPEComputeTestHooks hooks{};
    hooks.routeRawFrame = recordingRoute;
    PPECompute_setTestHooks(&hooks);
    ExtError_init();
    feed(blocks);
    for (const ExtErrorEntry& e : navtest::extErrors(0)) ADD_FAILURE() << e.code << " " << e.text;

    // The second offset (GPS - UTC, 18 s) comes once, on the sixth string.
    std::vector<std::pair<int, std::uint32_t>> offsets;
    for (const auto& routed : g_routed)
        if (routed.second == 0x05000001u) offsets.push_back(routed);
    // ASSERT, because the next line reads offsets[0].
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets[0].first, 6);
    EXPECT_EQ(stores()->glo->leapSeconds, 18);

    for (const rnxtest::GloRecord& r : records) {
        const std::string what = std::string(Svid_getName(r.svid())) + " epoch " + std::to_string(r.utc);
        const std::int64_t toe = r.utc + rnxtest::kGpsMinusUtc2018;
        // Minutes into the Moscow day: 00:15 UTC is 03:15 in Moscow, so tb is 195, and the issue
        // asked for below is 195 / 15 = 13.
        const unsigned tb = static_cast<unsigned>((r.utc + rnxtest::kMoscowMinusUtc) % 86400 / 60);
        std::uint16_t iod = static_cast<std::uint16_t>(tb / 15);
        std::uint16_t tk = 0;
        const void* found = nullptr;
        // The mask has every signal bit set, as the GLONASS blocks were sent with Source 0. The
        // call also fills tk, which is checked at the end of the loop.
        ASSERT_TRUE(SatNav_GetBestEphemeris(stores(), r.svid(), static_cast<double>(toe), 0xFFFFFFFFu, &iod,
                                            1, &tk, &found))
            << what;
        const SatNavGLOEph& e = *static_cast<const SatNavGLOEph*>(found);
        EXPECT_EQ(e.SVID, r.svid()) << what;
        EXPECT_EQ(e.freqNr, r.freq + 8) << what;
        EXPECT_EQ(e.tb, tb) << what;
        EXPECT_EQ(e.t_oe, toe % kSecondsPerWeek) << what;
        EXPECT_EQ(e.WNt_oe, toe / kSecondsPerWeek) << what;
        // Position, velocity and acceleration have the same units in file and store, so they are
        // compared without scaling.
        near(e.x, r.x, 0x1p-11, what + " x");
        near(e.y, r.y, 0x1p-11, what + " y");
        near(e.z, r.z, 0x1p-11, what + " z");
        near(e.dx, r.dx, 0x1p-20, what + " dx");
        near(e.dy, r.dy, 0x1p-20, what + " dy");
        near(e.dz, r.dz, 0x1p-20, what + " dz");
        near(e.ddx, r.ddx, 0x1p-30, what + " ddx");
        near(e.ddy, r.ddy, 0x1p-30, what + " ddy");
        near(e.ddz, r.ddz, 0x1p-30, what + " ddz");
        // The file holds the clock bias with its sign reversed.
        near(e.tau, -r.minusTau, 0x1p-30, what + " tau");
        near(e.gamma, r.gamma, 0x1p-40, what + " gamma");
        EXPECT_EQ(e.E, r.age) << what;
        // A nonzero health in the file must come back as binary 100, the top bit of the three-bit
        // field.
        EXPECT_EQ(e.B, r.health != 0 ? 4 : 0) << what;
        // These three do not depend on the record: the same values are expected throughout.
        EXPECT_EQ(e.P1, 30) << what;
        EXPECT_EQ(e.M, 1) << what;
        EXPECT_EQ(e.F_T, 250) << what;
        // t_k of the frame that carried it: 5 min before t_b, Moscow time.
        const unsigned start = (tb * 60 - 300) % 86400;
        // Hours sit from bit 7 up and minutes from bit 1; bit 0 stays 0 because the frame starts
        // on a full minute. For tb = 195 the frame starts at 03:10, giving 3 << 7 | 10 << 1 = 404.
        EXPECT_EQ(tk, (start / 3600) << 7 | (start % 3600 / 60) << 1) << what;
    }
}

}  // namespace
