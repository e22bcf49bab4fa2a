// Galileo frame decoder, common part: the dispatcher and its pending word,
// the emission order, the almanac references of a chain, the choice of the
// data-source satellite, the usable-signal test, the work-record helpers and
// the frames the decoder refuses.
#include <gtest/gtest.h>

#include "engine/runtime/trace.h"
#include "tests/navdecode/gal_decoder_harness.h"
#include "tests/support/test_env.h"

namespace {

using namespace galtest;
namespace Id = Kel::Nav::MessageId;

// SVIDs here are 70 plus the satellite number, so 75 is E05, and the harness finds its work record
// at index 75 - 71 = 4.
constexpr std::uint8_t kSat = 75;  // E05

// SatNav_GALInitAlm runs first, so fields not set here keep their initial values. The non-zero
// almHealth matters: with 0 in it the record counts as incomplete, which other tests use to switch
// a record off.
SatNavGALAlm completeAlmanac(std::uint8_t almSvid) {
    SatNavGALAlm a{};
    SatNav_GALInitAlm(&a);
    a.IODa = 3;
    a.almSVID = almSvid;
    a.almHealth = 0x0009;
    return a;
}

// 0x42 asks for two items, the ephemeris (0x02) and the almanac (0x40). The first call clears 0x02
// and leaves 0x40, the second leaves 0. A non-zero word on entry means the frame was decoded by an
// earlier call, so its bits must not be applied again.
TEST(GalileoDecoder, PendingWordOnEntrySkipsDecodingAndServesOneItemPerCall) {
    Decoder d;
    d.inav(kSat).IODnav = 7;
    d.state->inavAlm[0] = completeAlmanac(71);
    // The chain holds pointers into the state's own inavAlm array, not copies. The E5b chain is
    // filled because the frame's signal is E5b; the next test fills the E1B chain for an E1B
    // frame.
    d.state->inavChainE5b.entries[0] = &d.state->inavAlm[0];
    // The frame holds a dummy word: decoded, it would flag the satellite.
    const SatNavRawFrame f = inavFrameAt(kSat, kE5b, 1000000, inavTypeOnly(63));
    auto m = navtest::freshMessage();
    std::int32_t length = -1;
    std::uint32_t pending = 0x42;
    ASSERT_TRUE(SatNav_GALDecode(d.state.get(), &f, m.get(), &length, &pending));
    EXPECT_EQ(m->id, Id::kGalEphemeris);
    EXPECT_EQ(length, 152);
    EXPECT_EQ(pending, 0x40u);
    EXPECT_EQ(d.state->dummyMasks[2], 0u);
    std::memset(m.get(), 0, sizeof *m);
    ASSERT_TRUE(SatNav_GALDecode(d.state.get(), &f, m.get(), &length, &pending));
    EXPECT_EQ(m->id, Id::kGalAlmanac);
    // The length counts the 4-byte identifier, 4 bytes ahead of the records and one 56-byte
    // almanac record, 64 in all.
    EXPECT_EQ(length, 8 + 56);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(d.state->dummyMasks[2], 0u);
}

// 0x7F sets seven item bits and the loop makes seven calls, one per bit. The serving order is not
// the order of the bits: the almanac has bit 0x40, the highest of them, yet leaves third.
TEST(GalileoDecoder, ItemsLeaveInTheOrderDummyEphemerisAlmanacIonoUtcGstGpsSar) {
    Decoder d;
    d.state->inavAlm[0] = completeAlmanac(71);
    d.state->inavChainE1B.entries[0] = &d.state->inavAlm[0];
    const SatNavRawFrame f = inavFrameAt(kSat, kE1B, 1000000, inavTypeOnly(0));
    std::uint32_t pending = 0x7F;
    std::vector<std::uint32_t> ids;
    std::vector<std::int32_t> lengths;
    auto m = navtest::freshMessage();
    for (int i = 0; i < 7; ++i) {
        std::memset(m.get(), 0, sizeof *m);
        std::int32_t length = -1;
        if (SatNav_GALDecode(d.state.get(), &f, m.get(), &length, &pending)) {
            ids.push_back(m->id);
            lengths.push_back(length);
        } else {
            // Length was set to -1 before the call, so 0 here shows that the decoder wrote it even
            // though it returned false.
            EXPECT_EQ(length, 0);
        }
    }
    EXPECT_EQ(pending, 0u);
    // The search-and-rescue item finds no complete message and produces nothing.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{Id::kGalDummyFlag, Id::kGalEphemeris, Id::kGalAlmanac,
                                               Id::kGalIonosphere, Id::kGalUtc, Id::kGalGstGps}));
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{7, 152, 64, 28, 36, 28}));
}

// This calls the I/NAV emitter directly. Three records are set up: one referenced but incomplete,
// one referenced and complete, and one complete but not referenced by the chain. One record is
// expected in the message, so being complete is not enough without a reference.
TEST(GalileoDecoder, AlmanacItemTakesTheCompleteReferencesOnly) {
    Decoder d;
    d.state->inavAlm[0] = completeAlmanac(71);
    d.state->inavAlm[0].almHealth = 0;  // incomplete
    d.state->inavAlm[1] = completeAlmanac(72);
    d.state->inavAlm[2] = completeAlmanac(73);
    SatNavGALAlmChain& chain = d.state->inavChainE5b;
    chain.entries[0] = &d.state->inavAlm[0];
    chain.entries[1] = &d.state->inavAlm[1];
    const SatNavRawFrame f = inavFrameAt(kSat, kE5b, 1000000, inavTypeOnly(0));
    auto m = navtest::freshMessage();
    std::int32_t length = 0;
    std::uint32_t pending = kGalPendingAlmanac;
    ASSERT_TRUE(SatNav_GALEmitINAV(d.state.get(), &f, m.get(), &length, &pending));
    EXPECT_EQ(length, 8 + 56);
    EXPECT_EQ(m->payload[0], 1);
    // Records start at payload byte 4 and almSVID is byte 49 of a record, so this reads the first
    // record's satellite.
    EXPECT_EQ(m->payload[4 + 49], 72);  // almSVID of the record
    // The incomplete record keeps its reference, so it can still be sent once it is filled. The
    // reference of the record just sent is cleared, which stops it from going out twice.
    EXPECT_EQ(chain.entries[0], &d.state->inavAlm[0]);
    EXPECT_EQ(chain.entries[1], nullptr);
    // Nothing complete: the item is served without a message.
    pending = kGalPendingAlmanac;
    // The pending bit is cleared even when no message results. A loop that calls until the word is
    // 0, as the harness feed does, would otherwise not end on an incomplete almanac.
    EXPECT_FALSE(SatNav_GALEmitINAV(d.state.get(), &f, m.get(), &length, &pending));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(pending, 0u);
}

TEST(GalileoDecoder, RefusedFrames) {
    kel::test::ScopedUserEnv env;
    SdkHal_installTraceCallbacks();
    SdkHal_installErrorHook();
    dbg_Init(nullptr, 1, 0, 256);
    // The counts run on from case to case, so each case compares the difference around its own
    // feed instead of the total.
    auto assertions = [] {
        int errors = 0, asserts = 0;
        SdkHal_getErrorCounts(&errors, &asserts);
        return asserts;
    };
    struct Case {
        const char* what;
        std::uint32_t tow;
        std::uint16_t week;
        std::uint8_t kind;
        std::uint8_t svid;
        int assertions;
    };
    // SVIDs 70 and 107 are the nearest numbers outside the valid range 71 to 106. Frame kinds 2 to
    // 4 are refused silently, while kind 5 also raises one assertion.
    const Case cases[] = {
        {"unknown time of week", 0xFFFFFFFFu, kWeek, 1, kSat, 0},
        {"unknown week", 1000, 0xFFFF, 1, kSat, 0},
        {"C/NAV", 1000, kWeek, 2, kSat, 0},
        {"kind 3", 1000, kWeek, 3, kSat, 0},
        {"kind 4", 1000, kWeek, 4, kSat, 0},
        {"kind 5", 1000, kWeek, 5, kSat, 1},
        {"SVID 70", 1000, kWeek, 1, 70, 0},
        {"SVID 107", 1000, kWeek, 0, 107, 0},
    };
    for (const Case& c : cases) {
        Decoder d;
        // Word type 63 is the dummy word, so the checks on dummyMasks below would reveal a refused
        // frame that had been decoded after all.
        SatNavRawFrame f = inavFrameAt(c.svid, kE1B, c.tow, inavTypeOnly(63), {}, c.week);
        f.frameKind = c.kind;
        const int before = assertions();
        EXPECT_TRUE(d.feed(f).empty()) << c.what;
        EXPECT_EQ(assertions() - before, c.assertions) << c.what;
        for (std::uint64_t mask : d.state->dummyMasks) EXPECT_EQ(mask, 0u) << c.what;
    }
}

// Work record health of a frame's signal and source.
struct UsableCase {
    std::uint8_t signal;
    std::uint16_t inavHealth, fnavHealth;
    bool usable;
};

TEST(GalileoDecoder, SignalIsUsableWhenItsStatusIsPresentHealthyAndValid) {
    // E1B and E5b are judged by the I/NAV health, E5a by the F/NAV health. From a usable 0x0011,
    // adding 0x0002 or 0x0004 spoils E1B, and adding 0x0020 or 0x0040 spoils E5b. For E5a, 0x0100
    // is usable and 0x0300 is not. Signal 19 is refused even with good values in both records.
    const UsableCase cases[] = {
        {kE1B, 0x0011, 0xF000, true},  {kE1B, 0x0013, 0xF000, false}, {kE1B, 0x0015, 0xF000, false},
        {kE1B, 0xF001, 0xF000, false}, {kE1B, 0x0010, 0x0100, false}, {kE5b, 0x0011, 0xF000, true},
        {kE5b, 0x0031, 0xF000, false}, {kE5b, 0x0051, 0xF000, false}, {kE5a, 0x0011, 0x0100, true},
        {kE5a, 0x0011, 0x0300, false}, {kE5a, 0x0111, 0xF000, false}, {19, 0x0011, 0x0100, false},
    };
    for (const UsableCase& c : cases) {
        Decoder d;
        d.inav(kSat).health = c.inavHealth;
        d.fnav(kSat).health = c.fnavHealth;
        SatNavRawFrame f = inavFrameAt(kSat, c.signal, 1000, inavTypeOnly(0));
        EXPECT_EQ(SatNav_GALSignalUsable(d.state.get(), &f), c.usable)
            << int(c.signal) << std::hex << " " << c.inavHealth << " " << c.fnavHealth;
    }
}

TEST(GalileoDecoder, DataSourceSlotPassesBetweenSatellites) {
    // Here taken is the expected return value and holder the SVID in the slot afterwards, with 255
    // for an empty slot. The steps share one decoder and build on each other, so their order
    // matters.
    struct Step {
        std::uint8_t svid;
        std::uint32_t second;
        bool usable;
        bool taken;
        std::uint8_t holder;
    };
    // E5a: 60-s window. E11 takes the empty slot; E12 is refused at t + 59 s and
    // takes over at t + 60 s without a usability test; the holder that is not
    // usable or not fresh loses the slot.
    const Step steps[] = {
        {81, 1000, false, false, 255}, {81, 1000, true, true, 81},    {82, 1059, true, false, 81},
        {82, 1060, false, true, 82},   {82, 1070, false, false, 255}, {81, 1080, true, true, 81},
        {81, 1140, true, false, 255},
    };
    Decoder d;
    for (const Step& s : steps) {
        // 0x0500 is the 0x0100 of a present E5a status plus 0x0400, which is a health status of 1.
        d.fnav(s.svid).health = s.usable ? 0x0100 : 0x0500;
        const SatNavRawFrame f = fnavFrameAt(s.svid, s.second * 1000, fnavTypeOnly(0));
        EXPECT_EQ(SatNav_GALSelectDataSource(d.state.get(), &f), s.taken)
            << int(s.svid) << " at " << s.second;
        EXPECT_EQ(d.state->sources[0].svid, s.holder) << int(s.svid) << " at " << s.second;
    }
    // I/NAV signals hold their slot for 30 s; other signals have none.
    Decoder e;
    e.inav(81).health = 0x0011;
    e.inav(82).health = 0x0011;
    auto select = [&](std::uint8_t svid, std::uint8_t signal, std::uint32_t second) {
        const SatNavRawFrame f = inavFrameAt(svid, signal, second * 1000, inavTypeOnly(0));
        return SatNav_GALSelectDataSource(e.state.get(), &f);
    };
    // E12 is refused after 29 s and takes the E1B slot after 30 s. E11 can then take E5b in the
    // same second, because each signal has its own slot: sources[1] for E1B and sources[2] for
    // E5b.
    EXPECT_TRUE(select(81, kE1B, 100));
    EXPECT_FALSE(select(82, kE1B, 129));
    EXPECT_TRUE(select(82, kE1B, 130));
    EXPECT_TRUE(select(81, kE5b, 130));
    EXPECT_FALSE(select(81, 19, 130));
    EXPECT_EQ(e.state->sources[1].svid, 82);
    EXPECT_EQ(e.state->sources[2].svid, 81);
}

TEST(GalileoDecoder, RecordHelpers) {
    // Satellite bits: bit SVID - 71, nothing for other numbers.
    std::uint64_t mask = 0;
    SatNav_GALSetSatBit(106, &mask);
    SatNav_GALSetSatBit(71, &mask);
    SatNav_GALSetSatBit(70, &mask);
    SatNav_GALSetSatBit(107, &mask);
    EXPECT_EQ(mask, (1ull << 35) | 1ull);
    EXPECT_TRUE(SatNav_GALTestSatBit(106, mask));
    // With all 64 bits set, a false result shows that 107 is rejected by its number and that bit
    // 36 is not consulted.
    EXPECT_FALSE(SatNav_GALTestSatBit(107, ~0ull));
    SatNav_GALClearSatBit(106, &mask);
    EXPECT_EQ(mask, 1ull);

    // Completeness: the four parts of the source, and for I/NAV the E5b group delay.
    std::uint64_t parts[8] = {};
    SatNavGALEph eph{};
    SatNav_GALResetEph(1, &eph, true);
    const std::uint64_t sat = SatNav_GALSatMask(kSat);
    for (int i = 0; i < 8; ++i) parts[i] = sat;
    // All part bits are set, but the reset left the E5b group delay without a value, so the I/NAV
    // record is still incomplete. F/NAV does not require that delay.
    EXPECT_FALSE(SatNav_GALEphComplete(kGalSourceKindInav, sat, parts, &eph));
    EXPECT_TRUE(SatNav_GALEphComplete(kGalSourceKindFnav, sat, parts, &eph));
    eph.BGD_L1E5b = 1e-9f;
    EXPECT_TRUE(SatNav_GALEphComplete(kGalSourceKindInav, sat, parts, &eph));
    // The parts array serves both sources. Clearing the I/NAV bits must leave the F/NAV ones, as
    // the last two checks show.
    SatNav_GALClearPartBits(kGalSourceKindInav, sat, parts);
    EXPECT_FALSE(SatNav_GALEphComplete(kGalSourceKindInav, sat, parts, &eph));
    EXPECT_TRUE(SatNav_GALEphComplete(kGalSourceKindFnav, sat, parts, &eph));

    // Almanac records.
    SatNavGALAlm alm = completeAlmanac(80);
    alm.WNa = 1;
    alm.t_oa = 6000;
    EXPECT_TRUE(SatNav_GALAlmComplete(&alm));
    // The arguments are IODa, WNa and t_oa; a change in any one of them makes the record differ.
    EXPECT_FALSE(SatNav_GALAlmDiffers(&alm, 3, 1, 6000));
    EXPECT_TRUE(SatNav_GALAlmDiffers(&alm, 4, 1, 6000));
    EXPECT_TRUE(SatNav_GALAlmDiffers(&alm, 3, 2, 6000));
    EXPECT_TRUE(SatNav_GALAlmDiffers(&alm, 3, 1, 6600));
    alm.almHealth = 0;
    EXPECT_FALSE(SatNav_GALAlmComplete(&alm));

    // Weeks of t_oe and t_oc from the frame time.
    SatNavRawFrame f{};
    // TOW is in milliseconds, so the frame is 1 s into week 2000. A t_oe of 604200 s is then taken
    // as 601 s ago, in week 1999, and not as almost a week ahead; a t_oc of 7200 s stays in week
    // 2000.
    f.TOW = 1000;
    f.WNc = 2000;
    eph.t_oe = 604200;
    eph.t_oc = 7200;
    SatNav_GALStampEph(&f, &eph);
    EXPECT_EQ(eph.TOW, 1000u);
    EXPECT_EQ(eph.WNc, 2000);
    EXPECT_EQ(eph.WNt_oe, 1999);
    EXPECT_EQ(eph.WNt_oc, 2000);
}

TEST(GalileoDecoder, RandomFramesStayInsideTheState) {
    // Any bits, satellite, signal and time: every index from a frame is checked
    // (the sanitizer build sees any access outside the state).
    Decoder d;
    // The fixed seed makes each run produce the same frames, so a failure can be repeated.
    std::uint64_t x = 12345;
    auto next = [&x] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(x >> 32);
    };
    for (int i = 0; i < 20000; ++i) {
        SatNavRawFrame f{};
        f.TOW = next() % 604800000u;
        f.WNc = kWeek;
        // This gives 60 to 119, which covers the valid SVIDs 71 to 106 and numbers on both sides
        // of them.
        f.SVID = static_cast<std::uint8_t>(60 + next() % 60);
        f.frameKind = static_cast<std::uint8_t>(next() % 2);
        f.crcPassed = 1;
        f.signalType = static_cast<std::uint8_t>(next() % 40);
        f.galSide = static_cast<std::uint8_t>(next() % 3);
        for (std::uint32_t& w : f.navBits) w = next();
        // Mostly nominal pages with a valid even/odd pair and a word type 0-10 or 63.
        if (i % 4 != 0 && f.frameKind == 1) {
            f.navBits[0] = (f.navBits[0] & 0x00FFFFFFu) | ((next() % 11) << 24);  // bits 0-7: 0, 0, type
            // Bits count from the top of each 32-bit word, so bit 114 is the 19th bit of word 3,
            // at shift 13, and bit 115 is at shift 12.
            f.navBits[3] = (f.navBits[3] & ~(3u << 12)) | (1u << 13);             // bits 114-115: 1, 0
        } else if (i % 4 != 0) {
            f.navBits[0] = (f.navBits[0] & 0x03FFFFFFu) | ((next() % 7) << 26);  // bits 0-5: page type
        }
        for (const Produced& p : d.feed(f)) {
            // The shortest message is the 7-byte dummy flag. The upper bound is 176 bytes, an
            // almanac message with three records.
            EXPECT_GE(p.length, 7);
            EXPECT_LE(p.length, 8 + 3 * 56);
        }
    }
}

}  // namespace
