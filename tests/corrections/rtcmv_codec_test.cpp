// Variant correction messages 38-57 in the RTCM 2 framing: messages written
// by the test-side builder decoded and compared with the integers written;
// the counts derived from N in their arithmetic width (wrapping when N is
// short), the capacity bounds, the bitmap population counts; the names of
// their codes; every message cut at every byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/corrections/rtcm2_codec.h"
#include "tests/corrections/rtcmv_message_builder.h"

namespace {

using namespace rtcmvtest;
using rtcm2test::Message;
using rtcm2test::MessageBuilder;

struct Decoded {
    std::int32_t result = 0;
    std::unique_ptr<RTCM2_Record> record;
};

Decoded decodeBytes(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    Decoded d;
    d.record = std::make_unique<RTCM2_Record>();
    std::memset(d.record.get(), 0xA5, sizeof(RTCM2_Record));
    d.result = RTCM2_decode(nullptr, bytes.data(), static_cast<std::int32_t>(length), d.record.get());
    return d;
}
Decoded decode(const Message& m) { return decodeBytes(m.bytes, m.bytes.size()); }

template <class M>
void expectHeader(const M& r, unsigned type, unsigned n, unsigned health = 6) {
    EXPECT_EQ(r.PREAMBLE, 0x66);
    EXPECT_EQ(r.MESSAGE_TYPE, type);
    EXPECT_EQ(r.REFERENCE_STATION_ID, 0x2A5);
    EXPECT_EQ(r.MODIFIED_Z_COUNT, 0x1ABC);
    EXPECT_EQ(r.SEQUENCE_NO, 5);
    EXPECT_EQ(r.NO_OF_DATA_WORDS, n);
    EXPECT_EQ(r.STATION_HEALTH, health);
}

// An entry's header: kind, bits and the message as father.
template <class E>
void expectEntryHeader(const E& e, std::uint32_t kind, std::uint32_t bits, const void* father) {
    EXPECT_EQ(e.header.kind, kind);
    EXPECT_EQ(e.header.consumedBits, bits);
    EXPECT_EQ(e.header.kelcg_father, father);
}

// The position and velocity deltas of an orbit entry.
template <class Got, class Want>
void expectOrbitDeltas(const Got& g, const Want& w) {
    EXPECT_EQ(g.DELTA_X, w.dx);
    EXPECT_EQ(g.DELTA_Y, w.dy);
    EXPECT_EQ(g.DELTA_Z, w.dz);
    EXPECT_EQ(g.ROC_X, w.rocX);
    EXPECT_EQ(g.ROC_Y, w.rocY);
    EXPECT_EQ(g.ROC_Z, w.rocZ);
}

Jpl48 jpl48(unsigned i) {
    const int s = i % 2 == 0 ? -1 : 1;
    return {static_cast<unsigned>(100 + i) % 128,
            s * (4095 - static_cast<int>(i)),
            -s * (17 * static_cast<int>(i)),
            s * 2048,
            s * (31 - static_cast<int>(i)),
            -32 + static_cast<int>(i),
            5,
            i % 2};
}
void expectJpl48(const RTCM2_Jpl48& got, const Jpl48& want, const void* father) {
    expectEntryHeader(got, RTCM2_JPL_48, 65, father);
    EXPECT_EQ(got.TB, want.tb);
    expectOrbitDeltas(got, want);
    EXPECT_EQ(got.SF, want.sf);
}

// --- names ----------------------------------------------------------------------

TEST(RtcmvErrorName, EveryCodeHasOneNameWithinItsRecordsRange) {
    // Ranges of the variant records, entries and messages.
    const struct {
        const char* word;
        std::int32_t first, last;
    } ranges[] = {
        {"WACORRECTION", -91, -100},     {"JPL_46", -101, -110},          {"JPL_47", -111, -115},
        {"JPL_48", -116, -125},          {"JPL_49", -126, -130},          {"OCDS_39", -131, -133},
        {"OCDS_40", -134, -136},         {"OCDS_51", -137, -139},         {"OCDS_52", -140, -142},
        {"OCDS_53", -143, -145},         {"OCDS_54", -146, -149},         {"OCDS_55", -150, -157},
        {"OCDS_56", -158, -167},         {"OCDS_57", -168, -170},         {"MESSAGE_TYPE_38", -387, -400},
        {"MESSAGE_TYPE_39", -401, -414}, {"MESSAGE_TYPE_40", -415, -428}, {"MESSAGE_TYPE_44", -429, -438},
        {"MESSAGE_TYPE_46", -439, -452}, {"MESSAGE_TYPE_47", -453, -466}, {"MESSAGE_TYPE_48", -467, -480},
        {"MESSAGE_TYPE_49", -481, -494}, {"MESSAGE_TYPE_50", -495, -508}, {"MESSAGE_TYPE_51", -509, -522},
        {"MESSAGE_TYPE_52", -523, -535}, {"MESSAGE_TYPE_53", -536, -549}, {"MESSAGE_TYPE_54", -550, -564},
        {"MESSAGE_TYPE_55", -565, -574}, {"MESSAGE_TYPE_56", -575, -588}, {"MESSAGE_TYPE_57", -589, -602},
    };
    for (const auto& r : ranges) {
        const std::string prefix = std::string("RTCM2_ERR_") + r.word + "_";
        for (std::int32_t c = r.first; c >= r.last; --c)
            EXPECT_EQ(std::string(RTCM2_errorName(c)).rfind(prefix, 0), 0u) << c << " " << RTCM2_errorName(c);
        // The neighbours outside the range belong to other records.
        EXPECT_NE(std::string(RTCM2_errorName(r.first + 1)).rfind(prefix, 0), 0u) << r.word;
        EXPECT_NE(std::string(RTCM2_errorName(r.last - 1)).rfind(prefix, 0), 0u) << r.word;
        EXPECT_EQ(std::string(RTCM2_errorName(r.last)).find("_INTERNAL"),
                  std::string(RTCM2_errorName(r.last)).size() - 9)
            << r.word;
    }
    std::set<std::string> seen;
    for (std::int32_t c = -1; c >= -637; --c) {
        const std::string name = RTCM2_errorName(c);
        EXPECT_EQ(name.rfind("RTCM2_ERR_", 0), 0u) << c << " " << name;
        EXPECT_TRUE(seen.insert(name).second) << "repeated " << name;
    }
    EXPECT_EQ(seen.size(), 637u);
}

TEST(RtcmvErrorName, AnchorCodes) {
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {-91, "RTCM2_ERR_WACORRECTION_IODE_EXT_BUFFER_OVERFLOW"},
        {-99, "RTCM2_ERR_WACORRECTION_DELTA_T_SIZE_UNDERFLOW"},
        {-101, "RTCM2_ERR_JPL_46_IODE_EXT_BUFFER_OVERFLOW"},
        {-124, "RTCM2_ERR_JPL_48_SF_SIZE_UNDERFLOW"},
        {-156, "RTCM2_ERR_OCDS_55_ROC_Z_REFINEMENT_SIZE_UNDERFLOW"},
        {-398, "RTCM2_ERR_MESSAGE_TYPE_38_CORRECTIONS_SIZE_UNDERFLOW"},
        {-399, "RTCM2_ERR_MESSAGE_TYPE_38_CORRECTIONS_INT_BUFFER_OVERFLOW"},
        {-411, "RTCM2_ERR_MESSAGE_TYPE_39_SLOT_BITMAP_EXT_BUFFER_OVERFLOW"},
        {-449, "RTCM2_ERR_MESSAGE_TYPE_46_PRN_BITMAP_EXT_BUFFER_OVERFLOW"},
        {-533, "RTCM2_ERR_MESSAGE_TYPE_52_CLOCK_PARTIAL_SIZE_UNDERFLOW"},
        {-561, "RTCM2_ERR_MESSAGE_TYPE_54_INTEGER_BITMAP_EXT_BUFFER_OVERFLOW"},
        {-573, "RTCM2_ERR_MESSAGE_TYPE_55_REFINEMENTS_INT_BUFFER_OVERFLOW"},
        {-587, "RTCM2_ERR_MESSAGE_TYPE_56_CORRECTIONS_INT_BUFFER_OVERFLOW"},
        {-602, "RTCM2_ERR_MESSAGE_TYPE_57_INTERNAL"},
        {-620, "RTCM2_ERR_MESSAGE_TYPE_38_DISABLED"},
        {-635, "RTCM2_ERR_MESSAGE_TYPE_57_DISABLED"},
    };
    for (const auto& c : cases) EXPECT_STREQ(RTCM2_errorName(c.code), c.name) << c.code;
}

// --- counts ---------------------------------------------------------------------

// The count of each message from N alone, worked by hand from the formulas
// in their arithmetic width: a short N wraps the subtraction.
TEST(RtcmvCounts, DerivedFromNInTheirWidth) {
    const struct {
        unsigned type;
        int n;
        unsigned count;
    } cases[] = {
        {38, 23, 8},  {38, 1, 1008},                                 // (24 - 32) mod 65536 = 65528, div 65
        {39, 2, 0},   {39, 1, 84},                                   // (4 x -1) mod 256 = 252, div 3
        {40, 5, 4},   {40, 0, 125},                                  // (3 x -2) mod 256 = 250, div 2
        {44, 30, 12}, {44, 31, 12},                                  // 62 div 5
        {46, 22, 8},  {46, 1, 50},                                   // 254 div 5
        {47, 9, 8},   {47, 0, 34},                                   // 240 div 7
        {48, 2, 0},   {48, 1, 1008},  {49, 1, 3120},                 // 65528 div 21
        {50, 3, 0},   {51, 3, 2},     {51, 1, 4095},                 // (24 - 40) mod 65536 = 65520, div 16
        {52, 3, 6},   {52, 0, 7280},                                 // 65512 div 9 + 1
        {53, 4, 4},   {53, 1, 65534}, {54, 7, 6},    {54, 3, 4368},  // 65530 div 15
        {55, 6, 8},   {55, 31, 41},
    };
    for (const auto& c : cases) {
        // Header only, N as given: the decode stops after the header, the
        // count was stored when N was read.
        Message m = builder(c.type, c.n).finish();
        m.bytes.resize(6);
        const Decoded d = decode(m);
        EXPECT_LT(d.result, 0) << c.type;
        std::uint32_t count = 0;
        switch (c.type) {
            case 38:
                count = d.record->mt38.NO_OF_ENTRIES;
                break;
            case 39:
                count = d.record->mt39.NO_OF_ENTRIES;
                break;
            case 40:
                count = d.record->mt40.NO_OF_ENTRIES;
                break;
            case 44:
                count = d.record->mt44.NO_OF_ENTRIES;
                break;
            case 46:
                count = d.record->mt46.NO_OF_ENTRIES;
                break;
            case 47:
                count = d.record->mt47.NO_OF_ENTRIES;
                break;
            case 48:
                count = d.record->mt48.NO_OF_ENTRIES;
                break;
            case 49:
                count = d.record->mt49.NO_OF_ENTRIES;
                break;
            case 50:
                count = d.record->mt50.NO_OF_ENTRIES;
                break;
            case 51:
                count = d.record->mt51.NO_OF_ENTRIES;
                break;
            case 52:
                count = d.record->mt52.NO_OF_ENTRIES;
                break;
            case 53:
                count = d.record->mt53.NO_OF_ENTRIES;
                break;
            case 54:
                count = d.record->mt54.NO_OF_ENTRIES;
                break;
            default:
                count = d.record->mt55.NO_OF_ENTRIES;
                break;
        }
        EXPECT_EQ(count, c.count) << "type " << c.type << " N " << c.n;
    }
}

// --- messages 38-51 ----------------------------------------------------------------

TEST(RtcmvGlonassOrbit, Type38HoldsEightEntriesUpToItsCapacity) {
    for (int n : {23, 24, 25, 26}) {
        SCOPED_TRACE(n);
        MessageBuilder b = bitmapMessage(38, {1, 3, 0xA, 0xF0F0F0}, n);
        for (unsigned i = 0; i < 8; ++i) put(b, jpl48(i));
        const Decoded d = decode(b.finish());
        const RTCM2_MT38& r = d.record->mt38;
        if (n == 26) {
            EXPECT_EQ(d.result, -399);
            EXPECT_EQ(r.NO_OF_ENTRIES, 9);
        } else {
            EXPECT_EQ(d.result, 600);
            EXPECT_EQ(r.NO_OF_ENTRIES, 8);
        }
        expectHeader(r, 38, static_cast<unsigned>(n));
        EXPECT_EQ(r.VERSION, 1);
        EXPECT_EQ(r.SOURCE, 3);
        EXPECT_EQ(r.SPARE, 0xA);
        EXPECT_EQ(r.BITMAP, 0xF0F0F0u);
        for (unsigned i = 0; i < 8; ++i) expectJpl48(r.CORRECTIONS[i], jpl48(i), &r);
    }
}

TEST(RtcmvGlonassOrbit, Type48SameLayoutAsType38) {
    MessageBuilder b = bitmapMessage(48, {2, 1, 5, 0x800001});
    for (unsigned i = 0; i < 3; ++i) put(b, jpl48(i + 3));
    const Message m = b.finish();  // 48 + 32 + 195 bits: N = 10, count (240 - 32) div 65 = 3
    const Decoded d = decode(m);
    EXPECT_EQ(d.result, 48 + 32 + 195);
    const RTCM2_MT48& r = d.record->mt48;
    expectHeader(r, 48, 10);
    EXPECT_EQ(r.NO_OF_ENTRIES, 3);
    EXPECT_EQ(r.BITMAP, 0x800001u);
    for (unsigned i = 0; i < 3; ++i) expectJpl48(r.CORRECTIONS[i], jpl48(i + 3), &r);
}

TEST(RtcmvSlotClocks, Type39EmptyAndWrappedCount) {
    {
        const Message m = bitmapMessage(39, {1, 2, 0xABCDE, 0x123456}, 2).finish();
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, 96);
        EXPECT_EQ(d.record->mt39.NO_OF_ENTRIES, 0);
        EXPECT_EQ(d.record->mt39.SPARE, 0xABCDEu);
        EXPECT_EQ(d.record->mt39.BITMAP, 0x123456u);
    }
    {
        // N = 1 and the input ends with the message: the bitmap is not there.
        MessageBuilder b = rtcmvtest::builder(39, 1);
        b.field("VERSION", 2, 1, -408).field("SOURCE", 2, 2, -409).field("SPARE", 20, 7, -410);
        const Message m = b.finish();
        ASSERT_EQ(m.bytes.size(), 9u);
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, -411);
        EXPECT_EQ(d.record->mt39.NO_OF_ENTRIES, 84);
    }
}

TEST(RtcmvSlotClocks, Types39And40And49And51Entries) {
    {
        MessageBuilder b = bitmapMessage(39, {1, 1, 0, 0xFFFFFF});
        const std::uint32_t clocks[] = {0, 0x3FFFF, 0x15555, 1};
        for (std::uint32_t c : clocks) putOne(b, 39, c);
        const Message m = b.finish();  // 48 + 72 bits: N = 5, count (12 mod 256) div 3 = 4
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, 48 + 48 + 72);
        const RTCM2_MT39& r = d.record->mt39;
        ASSERT_EQ(r.NO_OF_ENTRIES, 4);
        for (unsigned i = 0; i < 4; ++i) {
            expectEntryHeader(r.CORRECTIONS[i], RTCM2_OCDS_39, 18, &r);
            EXPECT_EQ(r.CORRECTIONS[i].CLOCK, clocks[i]);
        }
    }
    {
        MessageBuilder b = bitmapMessage(40, {0, 3, 1, 3});
        const std::uint32_t biases[] = {0xFFFF, 0x8000, 2};
        for (std::uint32_t v : biases) putOne(b, 40, v);
        const Message m = b.finish();  // 96 bits: N = 4, count (6 mod 256) div 2 = 3
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, 48 + 48 + 48);
        const RTCM2_MT40& r = d.record->mt40;
        ASSERT_EQ(r.NO_OF_ENTRIES, 3);
        for (unsigned i = 0; i < 3; ++i) {
            expectEntryHeader(r.CORRECTIONS[i], RTCM2_OCDS_40, 16, &r);
            EXPECT_EQ(r.CORRECTIONS[i].WL_BIAS, biases[i]);
        }
    }
    {
        MessageBuilder b = bitmapMessage(49, {1, 0, 0, 0x000007});
        const Jpl49 e[] = {{127, -4096, 1}, {0, 4095, 0}, {64, -1, 1}};
        for (const Jpl49& x : e) put(b, x);
        const Message m = b.finish();  // 32 + 63 bits: N = 4, count (96 - 32) div 21 = 3
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, 48 + 32 + 63);
        const RTCM2_MT49& r = d.record->mt49;
        ASSERT_EQ(r.NO_OF_ENTRIES, 3);
        for (unsigned i = 0; i < 3; ++i) {
            expectEntryHeader(r.CORRECTIONS[i], RTCM2_JPL_49, 21, &r);
            EXPECT_EQ(r.CORRECTIONS[i].TB, e[i].tb);
            EXPECT_EQ(r.CORRECTIONS[i].DELTA_T, e[i].dt);
            EXPECT_EQ(r.CORRECTIONS[i].SF, e[i].sf);
        }
    }
    {
        // N = 3: (72 - 40) div 16 = 2 entries, 120 bits.
        MessageBuilder b = bitmapMessage(51, {1, 2, 0xF, 0x80000001u}, 3);
        putOne(b, 51, 0xFFFF);
        putOne(b, 51, 0x1234);
        const Decoded d = decode(b.finish());
        EXPECT_EQ(d.result, 120);
        const RTCM2_MT51& r = d.record->mt51;
        ASSERT_EQ(r.NO_OF_ENTRIES, 2);
        EXPECT_EQ(r.BITMAP, 0x80000001u);
        EXPECT_EQ(r.CORRECTIONS[0].CLOCK, 0xFFFF);
        EXPECT_EQ(r.CORRECTIONS[1].CLOCK, 0x1234);
        expectEntryHeader(r.CORRECTIONS[1], RTCM2_OCDS_51, 16, &r);
    }
}

Jpl46 jpl46(unsigned i) {
    const int s = i % 2 == 0 ? -1 : 1;
    return {200 + i, i % 2, s * 1023,           s > 0 ? -1024 : 1023, static_cast<int>(i),
            s * 31,  -32,   static_cast<int>(i)};
}

TEST(RtcmvGpsOrbit, Types46And50) {
    for (unsigned type : {46u, 50u}) {
        SCOPED_TRACE(type);
        MessageBuilder b = bitmapMessage(type, {2, 1, 0xABC, 0xC0000003u});
        for (unsigned i = 0; i < 4; ++i) put(b, jpl46(i));
        const Message m = b.finish();  // 48 + 240 bits: N = 12, count (20 mod 256) div 5 = 4
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, 48 + 48 + 240);
        const RTCM2_MT46& r = type == 46 ? d.record->mt46 : d.record->mt50;
        expectHeader(r, type, 12);
        EXPECT_EQ(r.SPARE, 0xABC);
        EXPECT_EQ(r.BITMAP, 0xC0000003u);
        ASSERT_EQ(r.NO_OF_ENTRIES, 4);
        for (unsigned i = 0; i < 4; ++i) {
            const RTCM2_Jpl46& g = r.CORRECTIONS[i];
            const Jpl46 w = jpl46(i);
            expectEntryHeader(g, RTCM2_JPL_46, 60, &r);
            EXPECT_EQ(g.IODE, w.iode);
            EXPECT_EQ(g.SF, w.sf);
            expectOrbitDeltas(g, w);
        }
    }
}

TEST(RtcmvGpsClocks, Type47ReadsEightEntriesOfNineWords) {
    // N = 9: (56 mod 256) div 7 = 8 entries of 20 bits; 8 bits stay unread.
    MessageBuilder b = bitmapMessage(47, {1, 1, 0, 0xFF000000u}, 9);
    for (unsigned i = 0; i < 8; ++i)
        put(b, Jpl47{i * 30, i % 2, (i % 2 == 0 ? -1 : 1) * static_cast<int>(i * 140)});
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 256);
    const RTCM2_MT47& r = d.record->mt47;
    ASSERT_EQ(r.NO_OF_ENTRIES, 8);
    for (unsigned i = 0; i < 8; ++i) {
        expectEntryHeader(r.CORRECTIONS[i], RTCM2_JPL_47, 20, &r);
        EXPECT_EQ(r.CORRECTIONS[i].IODE, i * 30);
        EXPECT_EQ(r.CORRECTIONS[i].SF, i % 2);
        EXPECT_EQ(r.CORRECTIONS[i].DELTA_T, (i % 2 == 0 ? -1 : 1) * static_cast<int>(i * 140));
    }
}

TEST(RtcmvWideArea, Type44EntriesAndTheHealthFlag) {
    const WaCorrection e[] = {{0xFF, -1024, 0, 1, 1023, 0, -1, -2048}, {7, 5, 31, 0, -7, 1, 512, 2047}};
    for (unsigned health : {5u, 3u}) {
        SCOPED_TRACE(health);
        MessageBuilder b = rtcmvtest::builder(44, -1, health);
        for (const WaCorrection& x : e) put(b, x);
        const Message m = b.finish();  // 120 bits: N = 5, count 10 div 5 = 2
        const Decoded d = decode(m);
        EXPECT_EQ(d.result, 48 + 120);
        const RTCM2_MT44& r = d.record->mt44;
        expectHeader(r, 44, 5, health);
        EXPECT_EQ(r.HEALTH_FLAG, health == 5 ? 1 : 0);
        ASSERT_EQ(r.NO_OF_ENTRIES, 2);
        for (unsigned i = 0; i < 2; ++i) {
            const RTCM2_WaCorrection& g = r.CORRECTIONS[i];
            expectEntryHeader(g, RTCM2_WACORRECTION, 60, &r);
            EXPECT_EQ(g.IODE, e[i].iode);
            EXPECT_EQ(g.DELTA_X, e[i].dx);
            EXPECT_EQ(g.PRN, e[i].prn);
            EXPECT_EQ(g.SFO, e[i].sfo);
            EXPECT_EQ(g.DELTA_Y, e[i].dy);
            EXPECT_EQ(g.SFC, e[i].sfc);
            EXPECT_EQ(g.DELTA_Z, e[i].dz);
            EXPECT_EQ(g.DELTA_T, e[i].dt);
        }
    }
}

// --- messages 52-57 ----------------------------------------------------------------

TEST(RtcmvBiases, Type52ClockPartials) {
    // N = 3: (48 div 9) + 1 = 6 entries, 48 + 15 + 54 bits.
    MessageBuilder b = clockPartials(5, 44, 63, 3);
    const int v[] = {-256, 255, -1, 0, 100, -100};
    for (int x : v) putOne(b, 52, x);
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 117);
    const RTCM2_MT52& r = d.record->mt52;
    EXPECT_EQ(r.CONSTELLATION, 5);
    EXPECT_EQ(r.BASE_MESSAGE_TYPE, 44);
    EXPECT_EQ(r.BASE_MESSAGE_TIME, 63);
    ASSERT_EQ(r.NO_OF_ENTRIES, 6);
    for (unsigned i = 0; i < 6; ++i) {
        expectEntryHeader(r.CLOCK_PARTIAL[i], RTCM2_OCDS_52, 9, &r);
        EXPECT_EQ(r.CLOCK_PARTIAL[i].CLOCK_PARTIAL, v[i]);
    }
}

TEST(RtcmvBiases, Type53CodeBiasesLeaveFiveBitsUnread) {
    // N = 4: 2 x 4 - 4 = 4 entries: 48 + 43 + 48 bits.
    BiasHead h;
    h.source = 2;
    h.constellation = 1;
    h.trackingMode = 1;
    h.prnBitmap = 0x4'0000'0003ull;  // PRNs 1, 34 and 35 of 35
    MessageBuilder b = biasMessage(53, h, 4);
    const int v[] = {-2048, 2047, -5, 3};
    for (int x : v) putOne(b, 53, x);
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 139);
    const RTCM2_MT53& r = d.record->mt53;
    EXPECT_EQ(r.SOURCE, 2);
    EXPECT_EQ(r.CONSTELLATION, 1);
    EXPECT_EQ(r.TRACKING_MODE, 1);
    EXPECT_EQ(r.PRN_BITMAP, 0x4'0000'0003ull);
    ASSERT_EQ(r.NO_OF_ENTRIES, 4);
    for (unsigned i = 0; i < 4; ++i) {
        expectEntryHeader(r.CODE_BIAS[i], RTCM2_OCDS_53, 12, &r);
        EXPECT_EQ(r.CODE_BIAS[i].CODE_BIAS, v[i]);
    }
}

TEST(RtcmvBiases, Type54PhaseBiasesAndJumpCounters) {
    // N = 7: (168 - 78) div 15 = 6 entries: 48 + 78 + 90 bits.
    BiasHead h;
    h.source = 3;
    h.trackingMode = 0;
    h.prnBitmap = 0x7'FFFF'FFFFull;
    h.integerBitmap = 0x5'5555'5555ull;
    MessageBuilder b = biasMessage(54, h, 7);
    const Ocds54 e[] = {{-1024, 15}, {1023, 0}, {-1, 7}, {0, 8}, {500, 1}, {-500, 14}};
    for (const Ocds54& x : e) put(b, x);
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 216);
    const RTCM2_MT54& r = d.record->mt54;
    EXPECT_EQ(r.PRN_BITMAP, 0x7'FFFF'FFFFull);
    EXPECT_EQ(r.INTEGER_BITMAP, 0x5'5555'5555ull);
    ASSERT_EQ(r.NO_OF_ENTRIES, 6);
    for (unsigned i = 0; i < 6; ++i) {
        expectEntryHeader(r.PHASE_BIAS[i], RTCM2_OCDS_54, 15, &r);
        EXPECT_EQ(r.PHASE_BIAS[i].PHASE_BIAS, e[i].phaseBias);
        EXPECT_EQ(r.PHASE_BIAS[i].JUMP_COUNTER, e[i].jump);
    }
}

TEST(RtcmvRefinements, Type55SixSignedThreeBitSteps) {
    // N = 3: 12 div 3 = 4 entries of 18 bits (72 bits, no bit left).
    MessageBuilder b = rtcmvtest::builder(55, 3);
    const Ocds55 e[] = {
        {{-4, -3, -2, -1, 0, 1}}, {{2, 3, -4, 3, -4, 0}}, {{0, 0, 0, 0, 0, 0}}, {{-1, -1, -1, 3, 3, 3}}};
    for (const Ocds55& x : e) put(b, x);
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 48 + 72);
    const RTCM2_MT55& r = d.record->mt55;
    ASSERT_EQ(r.NO_OF_ENTRIES, 4);
    for (unsigned i = 0; i < 4; ++i) {
        const RTCM2_Ocds55& g = r.REFINEMENTS[i];
        expectEntryHeader(g, RTCM2_OCDS_55, 18, &r);
        const int got[6] = {g.DELTA_X_REFINEMENT, g.DELTA_Y_REFINEMENT, g.DELTA_Z_REFINEMENT,
                            g.ROC_X_REFINEMENT,   g.ROC_Y_REFINEMENT,   g.ROC_Z_REFINEMENT};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], e[i].v[k]) << i << " " << k;
    }
}

Ocds56 ocds56(unsigned i) {
    const int s = i % 2 == 0 ? -1 : 1;
    return {i % 2,   1023 - i, s * 8191,           s > 0 ? -8192 : 8191, static_cast<int>(i),
            s * 255, -256,     static_cast<int>(i)};
}

TEST(RtcmvSvid, Type56CountIsThePopulationOfTheBitmap) {
    {
        SvidHead h;
        const Decoded d = decode(svidMessage(56, h).finish());
        EXPECT_EQ(d.result, 86);
        EXPECT_EQ(d.record->mt56.NO_OF_ENTRIES, 0);
        EXPECT_EQ(d.record->mt56.SOURCE, 3);
        EXPECT_EQ(d.record->mt56.CONSTELLATION, 1);
        EXPECT_EQ(d.record->mt56.LENGTH, 1);
    }
    for (std::uint32_t bitmap : {0x80000081u, 0x1FFu}) {  // 3 bits, then 9 bits
        SCOPED_TRACE(bitmap);
        SvidHead h;
        h.svidBitmap = bitmap;
        MessageBuilder b = svidMessage(56, h);
        const unsigned written = bitmap == 0x1FFu ? 8 : 3;
        for (unsigned i = 0; i < written; ++i) put(b, ocds56(i));
        const Decoded d = decode(b.finish());
        const RTCM2_MT56& r = d.record->mt56;
        EXPECT_EQ(r.SVID_BITMAP, bitmap);
        if (bitmap == 0x1FFu) {
            EXPECT_EQ(d.result, -587);
            EXPECT_EQ(r.NO_OF_ENTRIES, 9);
        } else {
            EXPECT_EQ(d.result, 86 + 240);
            EXPECT_EQ(r.NO_OF_ENTRIES, 3);
        }
        for (unsigned i = 0; i < written; ++i) {
            const RTCM2_Ocds56& g = r.CORRECTIONS[i];
            const Ocds56 w = ocds56(i);
            expectEntryHeader(g, RTCM2_OCDS_56, 80, &r);
            EXPECT_EQ(g.SFO, w.sfo);
            EXPECT_EQ(g.IODE, w.iode);
            expectOrbitDeltas(g, w);
        }
    }
}

TEST(RtcmvSvid, Type57FullBitmapFillsTheCapacity) {
    SvidHead h;
    h.svidBitmap = 0xFFFFFFFFu;
    MessageBuilder b = svidMessage(57, h);
    for (unsigned i = 0; i < 32; ++i) putOne(b, 57, (i * 2053u) & 0xFFFFu);
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 86 + 512);
    const RTCM2_MT57& r = d.record->mt57;
    ASSERT_EQ(r.NO_OF_ENTRIES, 32);
    for (unsigned i = 0; i < 32; ++i) {
        expectEntryHeader(r.CORRECTIONS[i], RTCM2_OCDS_57, 16, &r);
        EXPECT_EQ(r.CORRECTIONS[i].CLOCK, (i * 2053u) & 0xFFFFu);
    }
}

// --- truncation -------------------------------------------------------------------

std::vector<Message> allMessages() {
    std::vector<Message> v;
    for (unsigned type : {38u, 48u}) {
        MessageBuilder b = bitmapMessage(type, {1, 2, 3, 0x00F00F});
        put(b, jpl48(0));
        put(b, jpl48(1));
        v.push_back(b.finish());
    }
    for (unsigned type : {39u, 40u, 51u}) {
        // Entries that fill the data words the count takes from N.
        MessageBuilder b = bitmapMessage(type, {1, 2, 3, 0x00F00F});
        for (unsigned i = 0; i < (type == 51 ? 5u : 4u); ++i) putOne(b, type, 1000 + i);
        v.push_back(b.finish());
    }
    for (unsigned type : {46u, 50u}) {
        MessageBuilder b = bitmapMessage(type, {1, 2, 3, 0x00F00F});
        for (unsigned i = 0; i < 4; ++i) put(b, jpl46(i));
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = bitmapMessage(47, {1, 2, 3, 0x00F00F}, 9);
        for (unsigned i = 0; i < 8; ++i) put(b, Jpl47{i, 1, -static_cast<int>(i)});
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = bitmapMessage(49, {1, 2, 3, 0x00F00F});
        for (unsigned i = 0; i < 3; ++i) put(b, Jpl49{i, -static_cast<int>(i), 1});
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = rtcmvtest::builder(44, -1, 5);
        put(b, WaCorrection{1, -2, 3, 1, 4, 0, -5, 6});
        put(b, WaCorrection{7, 8, 9, 0, -10, 1, 11, -12});
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = clockPartials(1, 2, 3, 3);
        for (int i = 0; i < 6; ++i) putOne(b, 52, -i);
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = biasMessage(53, BiasHead{1, 0, 1, 0x7'0000'0001ull, 0}, 4);
        for (int i = 0; i < 4; ++i) putOne(b, 53, i - 2);
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = biasMessage(54, BiasHead{1, 0, 1, 0x7'0000'0001ull, 0x1'0000'0001ull}, 7);
        for (unsigned i = 0; i < 6; ++i) put(b, Ocds54{-static_cast<int>(i), i});
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = rtcmvtest::builder(55, 3);
        for (int i = 0; i < 4; ++i) put(b, Ocds55{{i - 4, i - 3, i - 2, i - 1, i, 3 - i}});
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = svidMessage(56, SvidHead{1, 2, 0, 0x00010001u});
        put(b, ocds56(0));
        put(b, ocds56(1));
        v.push_back(b.finish());
    }
    {
        MessageBuilder b = svidMessage(57, SvidHead{1, 2, 0, 0x70000000u});
        for (unsigned i = 0; i < 3; ++i) putOne(b, 57, 0x8000 + i);
        v.push_back(b.finish());
    }
    return v;
}

TEST(RtcmvTruncation, EveryCutGivesTheCodeOfTheFieldItFallsIn) {
    for (const Message& m : allMessages()) {
        const std::int32_t whole = decode(m).result;
        SCOPED_TRACE(testing::Message() << "type " << m.fields[1].value << " N " << m.fields[5].value);
        EXPECT_GT(whole, 0);
        for (std::size_t n = 0; n < m.bytes.size(); ++n) {
            const std::int32_t expected = m.cutCode(n);
            const std::int32_t got = decodeBytes(m.bytes, n).result;
            EXPECT_EQ(got, expected == 0 ? whole : expected) << "cut at " << n;
        }
    }
}

}  // namespace
