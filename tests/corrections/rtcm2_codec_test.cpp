// RTCM 2 codec: messages written by the test-side builder from the RTCM
// 10402.3 layouts, decoded and compared with the integers written; the
// code names of the catalogue; the dispatcher with and without a state;
// every message cut at every byte.
#include "engine/corrections/rtcm2_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/support/python_runner.h"
#include "tests/support/test_env.h"

namespace {

using namespace rtcm2test;

constexpr std::uint8_t kFill = 0xA5;  // record bytes before decoding

struct Decoded {
    std::int32_t result = 0;
    std::unique_ptr<RTCM2_Record> record;
};

Decoded decodeBytes(const std::vector<std::uint8_t>& bytes, std::size_t length, RTCM2State* state = nullptr) {
    Decoded d;
    d.record = std::make_unique<RTCM2_Record>();
    std::memset(d.record.get(), kFill, sizeof(RTCM2_Record));
    d.result = RTCM2_decode(state, bytes.data(), static_cast<std::int32_t>(length), d.record.get());
    return d;
}
Decoded decode(const Message& m, RTCM2State* state = nullptr) {
    return decodeBytes(m.bytes, m.bytes.size(), state);
}

template <class M>
void expectHeader(const M& r, unsigned type, unsigned n) {
    EXPECT_EQ(r.PREAMBLE, kPreamble);
    EXPECT_EQ(r.MESSAGE_TYPE, type);
    EXPECT_EQ(r.REFERENCE_STATION_ID, 0x2A5);
    EXPECT_EQ(r.MODIFIED_Z_COUNT, 0x1ABC);
    EXPECT_EQ(r.SEQUENCE_NO, 5);
    EXPECT_EQ(r.NO_OF_DATA_WORDS, n);
    EXPECT_EQ(r.STATION_HEALTH, 6);
}

void expectDgnss(const RTCM2_Dgnss& got, const Dgnss& want, const void* father) {
    EXPECT_EQ(got.header.kind, 3u);
    EXPECT_EQ(got.header.consumedBits, 40u);
    EXPECT_EQ(got.header.kelcg_father, father);
    EXPECT_EQ(got.SCALE_FACTOR, want.scaleFactor);
    EXPECT_EQ(got.UDRE, want.udre);
    EXPECT_EQ(got.SATELLITE_ID, want.satellite);
    EXPECT_EQ(got.PRC, want.prc);
    EXPECT_EQ(got.RRC, want.rrc);
    EXPECT_EQ(got.ISSUE_OF_DATA, want.iod);
}

Dgnss dgnssEntry(unsigned i) {
    Dgnss e;
    e.scaleFactor = i % 2;
    e.udre = i % 4;
    e.satellite = (i + 1) % 32;
    e.prc = (i % 2 == 0 ? -1 : 1) * static_cast<int>(1000 * i + 7);  // signed 16 bits
    e.rrc = (i % 3 == 0 ? -100 : 55) + static_cast<int>(i);
    e.iod = 200 + i;
    return e;
}
std::vector<Dgnss> dgnssEntries(unsigned n) {
    std::vector<Dgnss> v;
    for (unsigned i = 0; i < n; ++i) v.push_back(dgnssEntry(i));
    return v;
}

// --- names --------------------------------------------------------------------

TEST(Rtcm2ErrorName, NamesTheCatalogueCodes) {
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {0, "RTCM2_ERR_NONE"},
        {7, "RTCM2_ERR_NONE"},
        {-1, "RTCM2_ERR_INVALID_CRC"},
        {-2, "RTCM2_ERR_TYPE_15_R_EXT_BUFFER_OVERFLOW"},
        {-7, "RTCM2_ERR_TYPE_15_RATE_OF_CHANGE_SIZE_UNDERFLOW"},
        {-34, "RTCM2_ERR_TYPE_17_T_GD_EXT_BUFFER_OVERFLOW"},
        {-40, "RTCM2_ERR_TYPE_17_FILL2_SIZE_UNDERFLOW"},
        {-41, "RTCM2_ERR_TYPE_17_INTERNAL"},
        {-42, "RTCM2_ERR_DGNSS_SCALE_FACTOR_EXT_BUFFER_OVERFLOW"},
        {-45, "RTCM2_ERR_DGNSS_PRC_EXT_BUFFER_OVERFLOW"},
        {-48, "RTCM2_ERR_DGNSS_ISSUE_OF_DATA_SIZE_UNDERFLOW"},
        {-49, "RTCM2_ERR_DGNSS_INTERNAL"},
        {-54, "RTCM2_ERR_RTK_18_DATA_QUALITY_EXT_BUFFER_OVERFLOW"},
        {-65, "RTCM2_ERR_RTK_19_PSEUDORANGE_EXT_BUFFER_OVERFLOW"},
        {-76, "RTCM2_ERR_RTK_20_CARRIER_PHASE_CORRECTION_SIZE_UNDERFLOW"},
        {-84, "RTCM2_ERR_RTK_21_PSEUDORANGE_CORRECTION_FACTOR_EXT_BUFFER_OVERFLOW"},
        {-89, "RTCM2_ERR_RTK_21_RANGE_RATE_CORRECTION_SIZE_UNDERFLOW"},
        {-90, "RTCM2_ERR_RTK_21_INTERNAL"},
        {-171, "RTCM2_ERR_MESSAGE_TYPE_3_PREAMBLE_EXT_BUFFER_OVERFLOW"},
        {-178, "RTCM2_ERR_MESSAGE_TYPE_3_ECEF_X_EXT_BUFFER_OVERFLOW"},
        {-181, "RTCM2_ERR_MESSAGE_TYPE_3_ECEF_Z_SIZE_UNDERFLOW"},
        {-190, "RTCM2_ERR_MESSAGE_TYPE_16_MESSAGE_EXT_BUFFER_OVERFLOW"},
        {-191, "RTCM2_ERR_MESSAGE_TYPE_16_MESSAGE_INT_BUFFER_OVERFLOW"},
        {-192, "RTCM2_ERR_MESSAGE_TYPE_16_MESSAGE_SIZE_UNDERFLOW"},
        {-200, "RTCM2_ERR_MESSAGE_TYPE_22_STATION_HEALTH_EXT_BUFFER_OVERFLOW"},
        {-209, "RTCM2_ERR_MESSAGE_TYPE_22_PHASE_CENTER_HEIGHT_EXT_BUFFER_OVERFLOW"},
        {-213, "RTCM2_ERR_MESSAGE_TYPE_22_L2_ECEF_DELTA_Z_SIZE_UNDERFLOW"},
        {-227, "RTCM2_ERR_MESSAGE_TYPE_23_ANTENNA_DESCRIPTOR_INT_BUFFER_OVERFLOW"},
        {-232, "RTCM2_ERR_MESSAGE_TYPE_23_ANTENNA_SERIAL_NUMBER_INT_BUFFER_OVERFLOW"},
        {-233, "RTCM2_ERR_MESSAGE_TYPE_23_ANTENNA_SERIAL_NUMBER_SIZE_UNDERFLOW"},
        {-249, "RTCM2_ERR_MESSAGE_TYPE_24_ANTENNA_HEIGHT_EXT_BUFFER_OVERFLOW"},
        {-251, "RTCM2_ERR_MESSAGE_TYPE_24_RESERVED3_SIZE_UNDERFLOW"},
        {-264, "RTCM2_ERR_MESSAGE_TYPE_32_INTERNAL"},
        {-272, "RTCM2_ERR_MESSAGE_TYPE_59_DATA_EXT_BUFFER_OVERFLOW"},
        {-273, "RTCM2_ERR_MESSAGE_TYPE_59_DATA_INT_BUFFER_OVERFLOW"},
        {-274, "RTCM2_ERR_MESSAGE_TYPE_59_DATA_SIZE_UNDERFLOW"},
        {-282, "RTCM2_ERR_MESSAGE_TYPE_1_STATION_HEALTH_EXT_BUFFER_OVERFLOW"},
        {-283, "RTCM2_ERR_MESSAGE_TYPE_1_CORRECTIONS_SIZE_UNDERFLOW"},
        {-284, "RTCM2_ERR_MESSAGE_TYPE_1_CORRECTIONS_INT_BUFFER_OVERFLOW"},
        {-285, "RTCM2_ERR_MESSAGE_TYPE_1_INTERNAL"},
        {-294, "RTCM2_ERR_MESSAGE_TYPE_9_CORRECTIONS_INT_BUFFER_OVERFLOW"},
        {-303, "RTCM2_ERR_MESSAGE_TYPE_15_CORRECTIONS_SIZE_UNDERFLOW"},
        {-313, "RTCM2_ERR_MESSAGE_TYPE_17_GPS_EPHEMERIS_SIZE_UNDERFLOW"},
        {-314, "RTCM2_ERR_MESSAGE_TYPE_17_INTERNAL"},
        {-324, "RTCM2_ERR_MESSAGE_TYPE_18_GNSS_TIME_OF_MEASUREMENT_EXT_BUFFER_OVERFLOW"},
        {-325, "RTCM2_ERR_MESSAGE_TYPE_18_DATA_SIZE_UNDERFLOW"},
        {-365, "RTCM2_ERR_MESSAGE_TYPE_21_DATA_INT_BUFFER_OVERFLOW"},
        {-376, "RTCM2_ERR_MESSAGE_TYPE_31_INTERNAL"},
        {-385, "RTCM2_ERR_MESSAGE_TYPE_34_CORRECTIONS_INT_BUFFER_OVERFLOW"},
        {-603, "RTCM2_ERR_MESSAGE_TYPE_3_DISABLED"},
        {-610, "RTCM2_ERR_MESSAGE_TYPE_1_DISABLED"},
        {-619, "RTCM2_ERR_MESSAGE_TYPE_34_DISABLED"},
        {-620, "RTCM2_ERR_MESSAGE_TYPE_38_DISABLED"},
        {-635, "RTCM2_ERR_MESSAGE_TYPE_57_DISABLED"},
        {-636, "RTCM2_ERR_INVALID_MESSAGE"},
        {-637, "RTCM2_ERR_EOF"},
        {-638, "???"},
        {-100000, "???"},
    };
    for (const auto& c : cases) EXPECT_STREQ(RTCM2_errorName(c.code), c.name) << c.code;
}

TEST(Rtcm2ErrorName, EveryRecordNamesItsWholeRange) {
    std::set<std::string> seen;
    for (std::int32_t code = -2; code >= -602; --code) {
        const std::string name = RTCM2_errorName(code);
        EXPECT_EQ(name.rfind("RTCM2_ERR_", 0), 0u) << code << " " << name;
        EXPECT_TRUE(seen.insert(name).second) << "repeated " << name;
    }
}

// --- dispatcher -------------------------------------------------------------------

TEST(Rtcm2Decode, InputsUnderTwoBytesAreInvalidAndLeaveZeroInTheState) {
    const std::vector<std::uint8_t> bytes = {0x66, 0x04, 0x00};  // type 1
    for (std::size_t n : {0u, 1u}) {
        RTCM2State state;
        RTCM2_initState(&state);
        state.lastRejected = 0x3F;
        EXPECT_EQ(decodeBytes(bytes, n, &state).result, -636) << n;
        EXPECT_EQ(decodeBytes(bytes, n).result, -636) << n;
        EXPECT_EQ(state.lastRejected, 0) << n;
    }
}

TEST(Rtcm2Decode, UnsupportedTypesAreInvalidAndRecordedInTheState) {
    for (unsigned type : {0u, 2u, 5u, 6u, 7u, 14u, 45u, 58u, 63u}) {
        // Two bytes: preamble and the type's six bits at bit 8.
        const std::vector<std::uint8_t> bytes = {0x66, static_cast<std::uint8_t>(type << 2)};
        RTCM2State state;
        RTCM2_initState(&state);
        EXPECT_EQ(decodeBytes(bytes, 2, &state).result, -636) << type;
        EXPECT_EQ(state.lastRejected, type);
        EXPECT_EQ(decodeBytes(bytes, 2).result, -636) << type;
    }
}

TEST(Rtcm2Decode, ClearedEnableBitGivesTheDisabledCodeBeforeReadingFurther) {
    RTCM2State state;
    RTCM2_initState(&state);
    state.enable[3] &= static_cast<std::uint8_t>(~0x04);  // type 1
    const Message m1 = corrections(1, dgnssEntries(3));
    EXPECT_EQ(decode(m1, &state).result, -610);
    // Two bytes only: nothing after the type is needed.
    EXPECT_EQ(decodeBytes(m1.bytes, 2, &state).result, -610);
    EXPECT_EQ(decode(corrections(9, dgnssEntries(3)), &state).result, 48 + 120);
    EXPECT_EQ(decode(m1).result, 168);  // no state: everything enabled

    // The DISABLED code of every built message kind, -(581 + kind).
    const struct {
        unsigned type;
        int byte;
        std::uint8_t mask;
        std::int32_t code;
    } kinds[] = {{3, 2, 0x02, -603},  {16, 3, 0x01, -604}, {22, 3, 0x80, -605}, {23, 3, 0x40, -606},
                 {24, 3, 0x20, -607}, {32, 3, 0x10, -608}, {59, 3, 0x08, -609}, {1, 3, 0x04, -610},
                 {9, 3, 0x02, -611},  {15, 4, 0x01, -612}, {17, 4, 0x80, -613}, {18, 4, 0x40, -614},
                 {19, 4, 0x20, -615}, {20, 4, 0x10, -616}, {21, 4, 0x08, -617}, {31, 4, 0x04, -618},
                 {34, 4, 0x02, -619}};
    for (const auto& k : kinds) {
        RTCM2State s;
        RTCM2_initState(&s);
        s.enable[k.byte] &= static_cast<std::uint8_t>(~k.mask);
        const std::vector<std::uint8_t> bytes = {0x66, static_cast<std::uint8_t>(k.type << 2)};
        EXPECT_EQ(decodeBytes(bytes, 2, &s).result, k.code) << k.type;
        EXPECT_EQ(s.lastRejected, 0) << k.type;
    }
}

TEST(Rtcm2Decode, PreambleIsStoredNotCompared) {
    MessageBuilder b = [] {
        Header h;
        h.type = 3;
        h.preamble = 0x99;
        return MessageBuilder(h, -171);
    }();
    b.field("ECEF_X", 32, 1, -178).field("ECEF_Y", 32, 2, -179).field("ECEF_Z", 32, 3, -180);
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, 144);
    EXPECT_EQ(d.record->mt3.PREAMBLE, 0x99);
}

TEST(Rtcm2Decode, ParityBitsAndTopBitsDoNotReachTheDecoder) {
    const Message m = corrections(1, dgnssEntries(3));
    const std::vector<std::uint8_t> zeros = unpack(m.words);
    const std::vector<std::uint8_t> ones = unpack(m.wordsWithParityOnes());
    EXPECT_EQ(zeros, m.bytes);
    ASSERT_EQ(ones, m.bytes);
    const Decoded a = decodeBytes(zeros, zeros.size());
    const Decoded b = decodeBytes(ones, ones.size());
    EXPECT_EQ(a.result, 168);
    EXPECT_EQ(b.result, a.result);
    EXPECT_EQ(
        std::memcmp(&a.record->mt1.CORRECTIONS[0].SCALE_FACTOR, &b.record->mt1.CORRECTIONS[0].SCALE_FACTOR,
                    sizeof(RTCM2_Dgnss) - sizeof(kelcg_header)),
        0);
}

// --- corrections and reference-station messages --------------------------------------

TEST(Rtcm2Corrections, EntriesComeFromWholeFortyBitGroupsOfTheDataWords) {
    const struct {
        unsigned type;
        unsigned entries;  // written
        int n;             // N
        std::int32_t result;
        unsigned decoded;  // count, and entries checked
        std::uint32_t kind;
    } cases[] = {
        {1, 3, 5, 168, 3, 29}, {1, 18, 31, 768, 18, 29}, {31, 18, 30, 768, 18, 37}, {9, 6, 10, -294, 3, 30},
        {9, 3, 5, 168, 3, 30}, {34, 6, 10, -385, 3, 38}, {34, 1, 2, 88, 1, 38},     {1, 0, 0, 48, 0, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " N " << c.n);
        const std::vector<Dgnss> entries = dgnssEntries(c.entries);
        const Decoded d = decode(corrections(c.type, entries, c.n));
        EXPECT_EQ(d.result, c.result);
        const RTCM2_MT1& r = d.record->mt1;  // same layout as 9, 31, 34 up to the capacity
        EXPECT_EQ(r.header.kind, c.kind);
        expectHeader(r, c.type, static_cast<unsigned>(c.n));
        EXPECT_EQ(r.NO_OF_CORRECTIONS, 3u * static_cast<unsigned>(c.n) / 5u);
        for (unsigned i = 0; i < c.decoded; ++i) expectDgnss(r.CORRECTIONS[i], entries[i], &r);
        if (c.result > 0) {
            EXPECT_EQ(r.header.consumedBits, static_cast<std::uint32_t>(c.result));
        }
    }
}

TEST(Rtcm2Corrections, InputEndingInsideAnEntryGivesTheEntryCode) {
    const Message m = corrections(1, dgnssEntries(3));
    // Second entry: data bits 40-79, PRC at 48-63 → message bits 96-111.
    const Decoded d = decodeBytes(m.bytes, 13);
    EXPECT_EQ(d.result, -45);
    expectDgnss(d.record->mt1.CORRECTIONS[0], dgnssEntry(0), d.record.get());
}

TEST(Rtcm2StationCoordinates, ThreeSignedWordsAfterTheHeader) {
    for (unsigned type : {3u, 32u}) {
        const Message m = stationCoordinates(type, -4052052, 4212836, -2545105);
        const Decoded header = decodeBytes(m.bytes, 6);
        EXPECT_EQ(header.result, type == 3 ? -178 : -260);
        const Decoded d = decode(m);
        ASSERT_EQ(d.result, 144);
        EXPECT_EQ(d.record->header.kind, type == 3 ? 22u : 27u);
        expectHeader(d.record->mt3, type, 4);
        EXPECT_EQ(d.record->mt3.ECEF_X, -4052052);
        EXPECT_EQ(d.record->mt3.ECEF_Y, 4212836);
        EXPECT_EQ(d.record->mt3.ECEF_Z, -2545105);
    }
}

TEST(Rtcm2Type22, WordsPresentByTheirCount) {
    const struct {
        int n;
        std::int32_t bits;
        bool second;
        bool third;
    } cases[] = {{1, 72, false, false},
                 {2, 96, true, false},
                 {3, 120, true, true},
                 {4, 72, false, false},
                 {0, -201, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        MessageBuilder b = builder(22, c.n);
        if (c.n > 0)
            b.field("L1_ECEF_DELTA_X", 8, -5, -201)
                .field("L1_ECEF_DELTA_Y", 8, 127, -202)
                .field("L1_ECEF_DELTA_Z", 8, -128, -203);
        if (c.second)
            b.field("RESERVED", 2, 2, -204)
                .field("CONSTELLATION", 1, 1, -205)
                .field("AT_INDICATOR", 1, 0, -206)
                .field("ARP_INDICATOR", 1, 1, -207)
                .field("HEIGHT_INDICATOR", 1, 1, -208)
                .field("PHASE_CENTER_HEIGHT", 18, 0x2ABCD, -209);
        if (c.third)
            b.field("L2_ECEF_DELTA_X", 8, 3, -210)
                .field("L2_ECEF_DELTA_Y", 8, -3, -211)
                .field("L2_ECEF_DELTA_Z", 8, 100, -212);
        const Decoded d = decode(b.finish());
        EXPECT_EQ(d.result, c.bits);
        if (c.bits < 0) continue;
        const RTCM2_MT22& r = d.record->mt22;
        EXPECT_EQ(r.L1_ECEF_DELTA_X, -5);
        EXPECT_EQ(r.L1_ECEF_DELTA_Y, 127);
        EXPECT_EQ(r.L1_ECEF_DELTA_Z, -128);
        const std::uint8_t fill = kFill;
        EXPECT_EQ(r.PHASE_CENTER_HEIGHT, c.second ? 0x2ABCDu : 0xA5A5A5A5u);
        EXPECT_EQ(r.HEIGHT_INDICATOR, c.second ? 1 : fill);
        EXPECT_EQ(r.RESERVED, c.second ? 2 : fill);
        EXPECT_EQ(r.L2_ECEF_DELTA_Y, c.third ? -3 : static_cast<std::int8_t>(fill));
        EXPECT_EQ(r.L2_ECEF_DELTA_Z, c.third ? 100 : static_cast<std::int8_t>(fill));
    }
}

TEST(Rtcm2Type23, StringsAreSignedCharactersEndedByZero) {
    const Decoded empty = decode(antennaMessage("", 0, false, "", 0));
    EXPECT_EQ(empty.result, 72);
    EXPECT_EQ(empty.record->mt23.ANTENNA_DESCRIPTOR[0], 0);
    EXPECT_EQ(empty.record->mt23.ANTENNA_SERIAL_NUMBER[0], 0);
    EXPECT_EQ(empty.record->mt23.ANTENNA_SERIAL_NUMBER[31], 0);

    const std::string descriptor =
        "TRM\xE9"
        "55971.00";  // a character above 0x7F
    const Decoded full = decode(antennaMessage(descriptor, 7, true, "12345", 5));
    EXPECT_EQ(full.result, 48 + 8 + 8 * 12 + 16 + 8 * 5);
    const RTCM2_MT23& r = full.record->mt23;
    EXPECT_EQ(r.ARP_INDICATOR, 1);
    EXPECT_EQ(r.SERIAL_FLAG, 1);
    EXPECT_EQ(r.NAD, 12);
    EXPECT_EQ(std::string(r.ANTENNA_DESCRIPTOR), descriptor);
    EXPECT_EQ(r.ANTENNA_DESCRIPTOR[3], static_cast<char>(-23));
    EXPECT_EQ(r.SETUP_ID, 7);
    EXPECT_EQ(r.NAS, 5);
    EXPECT_EQ(std::string(r.ANTENNA_SERIAL_NUMBER), "12345");

    // Without the flag a non-zero NAS reads no serial number.
    const Decoded noSerial = decode(antennaMessage("AB", 1, false, "", 9));
    EXPECT_EQ(noSerial.result, 48 + 8 + 16 + 16);
    EXPECT_EQ(noSerial.record->mt23.NAS, 9);
    EXPECT_EQ(noSerial.record->mt23.ANTENNA_SERIAL_NUMBER[0], 0);
    EXPECT_EQ(std::string(noSerial.record->mt23.ANTENNA_DESCRIPTOR), "AB");
}

TEST(Rtcm2Type24, ThirtyEightBitCoordinatesAreSignExtended) {
    // 0.0001 m: -40520521234 = -4052052.1234 m; 2^37 - 1 the largest value.
    const Decoded low = decode(arpMessage(-40520521234, 137438953471, -137438953472, false, 0));
    EXPECT_EQ(low.result, 168);
    EXPECT_EQ(low.record->mt24.ECEF_X, -40520521234);
    EXPECT_EQ(low.record->mt24.ECEF_Y, 137438953471);
    EXPECT_EQ(low.record->mt24.ECEF_Z, -137438953472);
    EXPECT_EQ(low.record->mt24.CONSTELLATION, 1);
    EXPECT_EQ(low.record->mt24.HEIGHT_INDICATOR, 0);
    EXPECT_EQ(low.record->mt24.RESERVED3, 0);

    const Decoded high = decode(arpMessage(1, -1, 0, true, 0x3FFFF));
    EXPECT_EQ(high.result, 192);
    EXPECT_EQ(high.record->mt24.ECEF_X, 1);
    EXPECT_EQ(high.record->mt24.ECEF_Y, -1);
    EXPECT_EQ(high.record->mt24.ANTENNA_HEIGHT, 0x3FFFFu);
}

// --- ionosphere, text, ephemeris, proprietary ----------------------------------------------

TEST(Rtcm2Type15, EntriesComeFromWholeThirtySixBitGroups) {
    const std::vector<Iono> entries = {{3, 1, 17, 16383, -8192}, {1, 0, 0, 1234, 8191}};
    for (int n : {2, 3}) {
        MessageBuilder b = builder(15, n);
        for (int i = 0; i < (n == 3 ? 2 : 1); ++i) put(b, entries[static_cast<std::size_t>(i)]);
        const Decoded d = decode(b.finish());
        EXPECT_EQ(d.result, n == 3 ? 120 : 84);
        const RTCM2_MT15& r = d.record->mt15;
        EXPECT_EQ(r.NO_OF_CORRECTIONS, n == 3 ? 2 : 1);
        for (int i = 0; i < r.NO_OF_CORRECTIONS; ++i) {
            const RTCM2_Type15& e = r.CORRECTIONS[i];
            const Iono& w = entries[static_cast<std::size_t>(i)];
            EXPECT_EQ(e.header.kind, 1u);
            EXPECT_EQ(e.header.kelcg_father, &r);
            EXPECT_EQ(e.R, w.r);
            EXPECT_EQ(e.G, w.g);
            EXPECT_EQ(e.SATELLITE_ID, w.satellite);
            EXPECT_EQ(e.DELAY, w.delay);
            EXPECT_EQ(e.RATE_OF_CHANGE, w.rate);
        }
    }
}

TEST(Rtcm2Type16, CharactersFillThreePerWordUpToNinety) {
    const std::vector<std::uint8_t> text = {'B', 'a', 's', 'e', ' ', 0xC4};
    const Decoded d = decode(octets(16, text));
    EXPECT_EQ(d.result, 96);
    EXPECT_EQ(d.record->mt16.NO_OF_CHARACTERS, 6);
    EXPECT_EQ(std::string(d.record->mt16.MESSAGE, 5), "Base ");
    EXPECT_EQ(d.record->mt16.MESSAGE[5], static_cast<char>(-60));
    EXPECT_EQ(d.record->mt16.MESSAGE[6], 0);

    std::vector<std::uint8_t> long_(93);
    for (std::size_t i = 0; i < long_.size(); ++i) long_[i] = static_cast<std::uint8_t>('0' + i % 10);
    const Decoded over = decode(octets(16, long_));
    EXPECT_EQ(over.result, -191);
    EXPECT_EQ(over.record->mt16.NO_OF_CHARACTERS, 93);
    EXPECT_EQ(over.record->mt16.MESSAGE[89], '9');
    EXPECT_EQ(over.record->mt16.MESSAGE[90], 0);
}

TEST(Rtcm2Type59, DataBytesWithoutTerminator) {
    const Decoded empty = decode(octets(59, {}, 0));
    EXPECT_EQ(empty.result, 48);
    EXPECT_EQ(empty.record->header.kind, 28u);
    EXPECT_EQ(empty.record->mt59.NO_OF_BYTES, 0);

    std::vector<std::uint8_t> data(93);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(255 - i);
    const Decoded full = decode(octets(59, data));
    EXPECT_EQ(full.result, 48 + 93 * 8);
    EXPECT_EQ(full.record->mt59.NO_OF_BYTES, 93);
    EXPECT_EQ(std::vector<std::uint8_t>(full.record->mt59.DATA, full.record->mt59.DATA + 93), data);
}

Ephemeris sampleEphemeris() {
    Ephemeris e;
    e.week = 1021;
    e.idot = -8191;
    e.iode = 77;
    e.toc = 0xFFFF;
    e.af1 = -32768;
    e.af2 = -128;
    e.crs = 32767;
    e.deltaN = -12345;
    e.cuc = 1;
    e.e = 0xF0000001u;
    e.cus = -1;
    e.sqrtA = 0xA10D3AB2u;
    e.toe = 0x1234;
    e.omega0 = -2147483647 - 1;
    e.cic = -2;
    e.i0 = 2147483647;
    e.cis = 3;
    e.omega = -5;
    e.crc = 0x1234;
    e.omegaDot = -8388608;
    e.m0 = 123456789;
    e.iodc = 0x3FF;
    e.af0 = -2097152;
    e.prn = 31;
    e.fill1 = 2;
    e.tgd = -7;
    e.codeOnL2 = 3;
    e.accuracy = 15;
    e.health = 63;
    e.l2pFlag = 1;
    e.fill2 = 4;
    return e;
}

void expectEphemeris(const RTCM2_Type17& r, const Ephemeris& e) {
    EXPECT_EQ(r.WEEK_NUMBER, e.week);
    EXPECT_EQ(r.IDOT, e.idot);
    EXPECT_EQ(r.IODE, e.iode);
    EXPECT_EQ(r.T_OC, e.toc);
    EXPECT_EQ(r.A_F1, e.af1);
    EXPECT_EQ(r.A_F2, e.af2);
    EXPECT_EQ(r.C_RS, e.crs);
    EXPECT_EQ(r.DEL_N, e.deltaN);
    EXPECT_EQ(r.C_UC, e.cuc);
    EXPECT_EQ(r.E, e.e);
    EXPECT_EQ(r.C_US, e.cus);
    EXPECT_EQ(r.SQRT_A, e.sqrtA);
    EXPECT_EQ(r.T_OE, e.toe);
    EXPECT_EQ(r.OMEGA_0, e.omega0);
    EXPECT_EQ(r.C_IC, e.cic);
    EXPECT_EQ(r.I_0, e.i0);
    EXPECT_EQ(r.C_IS, e.cis);
    EXPECT_EQ(r.OMEGA, e.omega);
    EXPECT_EQ(r.C_RC, e.crc);
    EXPECT_EQ(r.OMEGADOT, e.omegaDot);
    EXPECT_EQ(r.M_0, e.m0);
    EXPECT_EQ(r.IODC, e.iodc);
    EXPECT_EQ(r.A_F0, e.af0);
    EXPECT_EQ(r.PRN_ID, e.prn);
    EXPECT_EQ(r.FILL1, e.fill1);
    EXPECT_EQ(r.T_GD, e.tgd);
    EXPECT_EQ(r.CODE_ON_L2, e.codeOnL2);
    EXPECT_EQ(r.SV_ACCURACY, e.accuracy);
    EXPECT_EQ(r.SV_HEALTH, e.health);
    EXPECT_EQ(r.L2P_DATA_FLAG, e.l2pFlag);
    EXPECT_EQ(r.FILL2, e.fill2);
}

Message ephemerisMessage(const Ephemeris& e) {
    MessageBuilder b = builder(17);
    put(b, e);
    return b.finish();
}

TEST(Rtcm2Type17, TwentyDataWordsOfEphemeris) {
    const Ephemeris e = sampleEphemeris();
    const Message m = ephemerisMessage(e);
    ASSERT_EQ(m.words.size(), 22u);
    const Decoded d = decode(m);
    EXPECT_EQ(d.result, 528);
    const RTCM2_MT17& r = d.record->mt17;
    EXPECT_EQ(r.header.kind, 32u);
    EXPECT_EQ(r.header.consumedBits, 528u);
    expectHeader(r, 17, 20);
    EXPECT_EQ(r.GPS_EPHEMERIS.header.kind, 2u);
    EXPECT_EQ(r.GPS_EPHEMERIS.header.consumedBits, 480u);
    EXPECT_EQ(r.GPS_EPHEMERIS.header.kelcg_father, &r);
    expectEphemeris(r.GPS_EPHEMERIS, e);
}

TEST(Rtcm2Type17, CutAfterTwentyOneWordsStopsAtTheGroupDelay) {
    const Message m = ephemerisMessage(sampleEphemeris());
    const Decoded d = decodeBytes(m.bytes, 21 * 3);
    EXPECT_EQ(d.result, -34);
    EXPECT_EQ(d.record->mt17.GPS_EPHEMERIS.FILL1, 2);
    // The header alone: the fill bits keep their presets.
    const Decoded header = decodeBytes(m.bytes, 6);
    EXPECT_EQ(header.result, -9);
    EXPECT_EQ(header.record->mt17.GPS_EPHEMERIS.FILL1, 5);
    EXPECT_EQ(header.record->mt17.GPS_EPHEMERIS.FILL2, 5);
    EXPECT_EQ(header.record->mt17.GPS_EPHEMERIS.header.kind, 2u);
}

// The decoded ephemeris by the field names of the wire table.
std::map<std::string, std::int64_t> ephemerisFields(const RTCM2_Type17& r) {
    return {{"WEEK_NUMBER", r.WEEK_NUMBER},
            {"IDOT", r.IDOT},
            {"IODE", r.IODE},
            {"T_OC", r.T_OC},
            {"A_F1", r.A_F1},
            {"A_F2", r.A_F2},
            {"C_RS", r.C_RS},
            {"DEL_N", r.DEL_N},
            {"C_UC", r.C_UC},
            {"E", r.E},
            {"C_US", r.C_US},
            {"SQRT_A", r.SQRT_A},
            {"T_OE", r.T_OE},
            {"OMEGA_0", r.OMEGA_0},
            {"C_IC", r.C_IC},
            {"I_0", r.I_0},
            {"C_IS", r.C_IS},
            {"OMEGA", r.OMEGA},
            {"C_RC", r.C_RC},
            {"OMEGADOT", r.OMEGADOT},
            {"M_0", r.M_0},
            {"IODC", r.IODC},
            {"A_F0", r.A_F0},
            {"PRN_ID", r.PRN_ID},
            {"FILL1", r.FILL1},
            {"T_GD", r.T_GD},
            {"CODE_ON_L2", r.CODE_ON_L2},
            {"SV_ACCURACY", r.SV_ACCURACY},
            {"SV_HEALTH", r.SV_HEALTH},
            {"L2P_DATA_FLAG", r.L2P_DATA_FLAG},
            {"FILL2", r.FILL2}};
}

// A broadcast record of the real navigation file packed by the python3
// encoder (RINEX 2.11, IS-GPS-200 scale factors, RTCM 10402.3 layout).
TEST(Rtcm2Type17, BroadcastRecordPackedByTheReferenceEncoder) {
    for (const char* prn : {"1", "32"}) {
        SCOPED_TRACE(prn);
        bool ok = false;
        const std::string text =
            kel::test::runPython("tests/corrections/reference/rtcm2_type17.py",
                                 kel::test::sharedData("rinex/brdc2800.15n") + " " + prn, &ok);
        ASSERT_TRUE(ok) << text;
        std::vector<std::uint32_t> words;
        std::map<std::string, std::int64_t> packed;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1);
            if (name == "WORDS") {
                for (std::size_t i = 0; i + 8 <= value.size(); i += 8)
                    words.push_back(static_cast<std::uint32_t>(std::stoul(value.substr(i, 8), nullptr, 16)));
            } else if (name != "BITS") {
                packed[name] = std::stoll(value);
            }
        }
        ASSERT_EQ(words.size(), 22u);
        ASSERT_EQ(packed.size(), 31u);
        const std::vector<std::uint8_t> bytes = unpack(words);
        const Decoded d = decodeBytes(bytes, bytes.size());
        ASSERT_EQ(d.result, 528);
        EXPECT_EQ(ephemerisFields(d.record->mt17.GPS_EPHEMERIS), packed);
        EXPECT_EQ(d.record->mt17.GPS_EPHEMERIS.WEEK_NUMBER, 1865 % 1024);  // week of the file's records
    }
}

// --- RTK messages --------------------------------------------------------------------------

Rtk rtkEntry(unsigned type, unsigned i) {
    Rtk e;
    e.multiple = i % 2;
    e.code = 1;
    e.glonass = (i / 2) % 2;
    e.satellite = 3 + i;
    e.quality = type == 19 ? 9 : 5;
    e.loss = 17 + i;
    e.multipath = type == 19 ? 12 : 6;
    e.iod = 99 + i;
    e.rateFactor = i % 2;
    e.rangeFactor = (i + 1) % 2;
    e.rate = -77;
    switch (type) {
        case 18:
            e.value = i == 0 ? -2147483647 - 1 : 123456789;
            break;
        case 19:
            e.value = 0xFEDCBA98u;
            break;
        case 20:
            e.value = -8388608 + static_cast<int>(i);
            break;
        default:
            e.value = i == 0 ? -32768 : 32767;
            break;
    }
    return e;
}

TEST(Rtcm2Rtk, MeasurementWordAndEntriesOfTypes18To21) {
    for (unsigned type : {18u, 19u, 20u, 21u}) {
        SCOPED_TRACE(type);
        const std::vector<Rtk> entries = {rtkEntry(type, 0), rtkEntry(type, 1)};
        const Decoded d = decode(rtk(type, 2, 3, 0xABCDE, entries));
        EXPECT_EQ(d.result, 168);
        const auto& r = d.record->mt18;  // common head of 18-21
        EXPECT_EQ(r.header.kind, 15u + type);
        expectHeader(r, type, 5);
        EXPECT_EQ(r.FREQUENCY, 2);
        EXPECT_EQ(r.SMOOTHING_INTERVAL, 3);
        EXPECT_EQ(r.GNSS_TIME_OF_MEASUREMENT, 0xABCDEu);
        EXPECT_EQ(r.NO_OF_ENTRIES, 2);
        for (unsigned i = 0; i < 2; ++i) {
            const Rtk& w = entries[i];
            auto head = [&](const auto& e) {
                EXPECT_EQ(e.header.kind, type - 14);
                EXPECT_EQ(e.header.consumedBits, 48u);
                EXPECT_EQ(e.header.kelcg_father, &r);
                EXPECT_EQ(e.MULTIPLE_MESSAGE, w.multiple);
                EXPECT_EQ(e.CODE, w.code);
                EXPECT_EQ(e.CONSTELLATION, w.glonass);
                EXPECT_EQ(e.SATELLITE_ID, w.satellite);
                EXPECT_EQ(e.SPARE, 0);
            };
            switch (type) {
                case 18: {
                    const RTCM2_Rtk18& e = d.record->mt18.DATA[i];
                    head(e);
                    EXPECT_EQ(e.DATA_QUALITY, w.quality);
                    EXPECT_EQ(e.CUMULATIVE_LOSS_OF_CONTINUITY, w.loss);
                    EXPECT_EQ(e.CARRIER_PHASE, w.value);
                    break;
                }
                case 19: {
                    const RTCM2_Rtk19& e = d.record->mt19.DATA[i];
                    head(e);
                    EXPECT_EQ(e.DATA_QUALITY, w.quality);
                    EXPECT_EQ(e.MULTIPATH_ERROR, w.multipath);
                    EXPECT_EQ(e.PSEUDORANGE, w.value);
                    break;
                }
                case 20: {
                    const RTCM2_Rtk20& e = d.record->mt20.DATA[i];
                    head(e);
                    EXPECT_EQ(e.DATA_QUALITY, w.quality);
                    EXPECT_EQ(e.CUMULATIVE_LOSS_OF_CONTINUITY, w.loss);
                    EXPECT_EQ(e.ISSUE_OF_DATA_TIME_OF_DAY, w.iod);
                    EXPECT_EQ(e.CARRIER_PHASE_CORRECTION, w.value);
                    break;
                }
                default: {
                    const RTCM2_Rtk21& e = d.record->mt21.DATA[i];
                    head(e);
                    EXPECT_EQ(e.RANGE_RATE_CORRECTION_FACTOR, w.rateFactor);
                    EXPECT_EQ(e.DATA_QUALITY, w.quality);
                    EXPECT_EQ(e.PSEUDORANGE_CORRECTION_FACTOR, w.rangeFactor);
                    EXPECT_EQ(e.MULTIPATH_ERROR, w.multipath);
                    EXPECT_EQ(e.ISSUE_OF_DATA_TIME_OF_DAY, w.iod);
                    EXPECT_EQ(e.PSEUDORANGE_CORRECTION, w.value);
                    EXPECT_EQ(e.RANGE_RATE_CORRECTION, w.rate);
                    // RTCM 10402.3 table 4-33: 0.02 m, or 0.32 m with the factor flag.
                    EXPECT_EQ(e.PSEUDORANGE_SCALE, w.rangeFactor != 0 ? 0.32 : 0.02);
                    break;
                }
            }
        }
    }
}

TEST(Rtcm2Rtk, EvenDataWordCountLeavesTheSecondEntryShort) {
    MessageBuilder b = builder(19, 4);
    b.field("FREQUENCY", 2, 0, -335)
        .field("SMOOTHING_INTERVAL", 2, 0, -336)
        .field("GNSS_TIME_OF_MEASUREMENT", 20, 5, -337);
    put(b, 19, rtkEntry(19, 0));
    put(b, 19, rtkEntry(19, 1), 6);  // first word of the second entry only
    const Decoded d = decode(b.finish());
    EXPECT_EQ(d.result, -65);
    EXPECT_EQ(d.record->mt19.NO_OF_ENTRIES, 2);
    EXPECT_EQ(d.record->mt19.DATA[0].PSEUDORANGE, 0xFEDCBA98u);
}

TEST(Rtcm2Rtk, PseudorangeScaleStaysZeroBeforeItsFlag) {
    const Message m = rtk(21, 0, 0, 1, {rtkEntry(21, 1)});
    // Entry at message bits 72-119, its factor flags at 80 and 84: 10 bytes end before them.
    const Decoded d = decodeBytes(m.bytes, 10);
    EXPECT_EQ(d.result, -82);
    EXPECT_EQ(d.record->mt21.DATA[0].PSEUDORANGE_SCALE, 0.0);
    EXPECT_EQ(d.record->mt21.DATA[0].SPARE, 0);
}

// --- every message cut at every byte -----------------------------------------------------------

std::vector<Message> allMessages() {
    std::vector<Message> v = {corrections(1, dgnssEntries(3)),
                              corrections(1, dgnssEntries(18), 31),
                              corrections(31, dgnssEntries(2)),
                              corrections(34, dgnssEntries(3)),
                              stationCoordinates(3, -1, 2, -3),
                              stationCoordinates(32, 5, -6, 7),
                              antennaMessage("ANT", 1, true, "SN1", 3),
                              antennaMessage("", 0, false, "", 0),
                              arpMessage(-5, 6, -7, true, 8),
                              arpMessage(-5, 6, -7, false, 0),
                              ephemerisMessage(sampleEphemeris()),
                              octets(16, {'a', 'b', 'c', 'd', 'e', 'f'}),
                              octets(59, {1, 2, 3, 4, 5, 6}),
                              rtk(18, 1, 1, 2, {rtkEntry(18, 0), rtkEntry(18, 1)}),
                              rtk(19, 1, 1, 2, {rtkEntry(19, 0)}),
                              rtk(20, 1, 1, 2, {rtkEntry(20, 0), rtkEntry(20, 1)}),
                              rtk(21, 1, 1, 2, {rtkEntry(21, 0), rtkEntry(21, 1)})};
    for (int n : {1, 2, 3}) {
        MessageBuilder b = builder(22, n);
        b.field("L1_ECEF_DELTA_X", 8, 1, -201)
            .field("L1_ECEF_DELTA_Y", 8, 2, -202)
            .field("L1_ECEF_DELTA_Z", 8, 3, -203);
        if (n >= 2)
            b.field("RESERVED", 2, 0, -204)
                .field("CONSTELLATION", 1, 0, -205)
                .field("AT_INDICATOR", 1, 1, -206)
                .field("ARP_INDICATOR", 1, 0, -207)
                .field("HEIGHT_INDICATOR", 1, 1, -208)
                .field("PHASE_CENTER_HEIGHT", 18, 99, -209);
        if (n == 3)
            b.field("L2_ECEF_DELTA_X", 8, 1, -210)
                .field("L2_ECEF_DELTA_Y", 8, 2, -211)
                .field("L2_ECEF_DELTA_Z", 8, 3, -212);
        v.push_back(b.finish());
    }
    MessageBuilder iono = builder(15);
    put(iono, Iono{1, 1, 2, 3, -4});
    put(iono, Iono{2, 0, 5, 6, 7});
    v.push_back(iono.finish());
    return v;
}

TEST(Rtcm2Truncation, EveryCutGivesTheCodeOfTheFieldItFallsIn) {
    for (const Message& m : allMessages()) {
        const std::int32_t whole = decode(m).result;
        SCOPED_TRACE(testing::Message() << "type " << m.fields[1].value << " N " << m.fields[5].value);
        for (std::size_t n = 0; n < m.bytes.size(); ++n) {
            const std::int32_t expected = m.cutCode(n);
            const std::int32_t got = decodeBytes(m.bytes, n).result;
            if (expected == 0)
                EXPECT_EQ(got, whole) << "cut at " << n;
            else
                EXPECT_EQ(got, expected) << "cut at " << n;
        }
    }
}

}  // namespace
