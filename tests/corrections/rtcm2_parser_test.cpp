// RTCM 2 parser of slots 0 and 1: unpacking of the 30-bit words, the
// identifier and size of each type through both parsers, the messages that
// produce nothing, the FKP hand-over of type 59, the length checks and the
// parser state. Messages come from the test-side writer of RTCM 10402.3.
#include "engine/corrections/rtcm2_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/corrections/rtcm2_message_builder.h"
#include "tests/corrections/rtcmv_message_builder.h"
#include "tests/support/ext_errors.h"
#include "tests/support/test_env.h"

namespace {

using namespace rtcm2test;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCorrectionCategory = 1;

Bytes bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Bytes(b, b + n);
}

Bytes wordBytes(const std::vector<std::uint32_t>& words) { return bytesOf(words.data(), 4 * words.size()); }

std::vector<std::string> correctionErrors() {
    std::vector<std::string> out;
    for (const ExtErrorEntry& e : kel::test::extErrors(kCorrectionCategory)) out.emplace_back(e.text);
    return out;
}

const std::vector<Dgnss> kTwoCorrections = {{0, 1, 5, -1234, 17, 99}, {1, 2, 0, 4321, -5, 7}};

// A message of `type` with zero data words (N given), for the identifier table.
Message zeroMessage(unsigned type, int dataWords, unsigned stationId = 0x2A5) {
    MessageBuilder b = builder(type, dataWords, stationId);
    return b.finish();
}

class Rtcm2ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExtError_init();
        ASSERT_EQ(RTCM2Parser_init(&standard, 0), &standard.state);
        ASSERT_EQ(RTCM2Parser_init(&variant, 1), &variant.state);
        std::memset(message.get(), 0, sizeof *message);
    }
    bool decode(RTCM2Parser& p, const Bytes& frame, std::int32_t length) {
        message->id = 0x77;
        size = -1;
        return p.head.decode(&p.head, frame.data(), length, message.get(), &size);
    }
    bool decode(RTCM2Parser& p, const Message& m) {
        const Bytes frame = wordBytes(m.words);
        return decode(p, frame, static_cast<std::int32_t>(frame.size()));
    }

    kel::test::ScopedUserEnv env;
    RTCM2Parser standard{};
    RTCM2Parser variant{};
    std::unique_ptr<Kel::Nav::Message> message = std::make_unique<Kel::Nav::Message>();
    std::int32_t size = -1;
};

TEST_F(Rtcm2ParserTest, StateAfterInitialisationAndReset) {
    EXPECT_EQ(standard.variant, 0);
    EXPECT_EQ(variant.variant, 1);
    EXPECT_EQ(standard.head.decode, &RTCM2Parser_decode);
    EXPECT_EQ(standard.head.reset, &RTCM2Parser_reset);
    const Bytes defaults = {0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(bytesOf(&standard.state, sizeof standard.state), defaults);
    // Reset ORs the defaults back and keeps bytes 0-1, 7 and the last rejected type.
    const Bytes changed = {0x11, 0x22, 0x40, 0x00, 0x0F, 0xF0, 0x00, 0x00, 0x33};
    std::memcpy(&variant.state, changed.data(), changed.size());
    variant.head.reset(&variant.head);
    EXPECT_EQ(bytesOf(&variant.state, sizeof variant.state),
              (Bytes{0x11, 0x22, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x33}));
}

// Parity bits and bits 30-31 are not data: the builder's zero parity and
// all-ones parity and top bits give the same record.
TEST_F(Rtcm2ParserTest, ParityAndTopBitsChangeNothing) {
    const Message m = corrections(1, kTwoCorrections);
    ASSERT_TRUE(decode(standard, m));
    const Bytes first = bytesOf(message->payload, 388 - 4);
    const Bytes ones = wordBytes(m.wordsWithParityOnes());
    std::memset(message->payload, 0, sizeof message->payload);
    ASSERT_TRUE(decode(standard, ones, static_cast<std::int32_t>(ones.size())));
    EXPECT_EQ(message->id, 0x09000001u);
    EXPECT_EQ(bytesOf(message->payload, 388 - 4), first);
    RTCM2_MT1 mt1;
    std::memcpy(&mt1, message->payload, sizeof mt1);
    EXPECT_EQ(mt1.REFERENCE_STATION_ID, 0x2A5);
    EXPECT_EQ(mt1.NO_OF_CORRECTIONS, 2);
    EXPECT_EQ(mt1.CORRECTIONS[0].PRC, -1234);
    EXPECT_EQ(mt1.CORRECTIONS[1].RRC, -5);
}

// Identifier and reported size of each produced type through both parsers;
// the records are decoded whatever the state's enable bits say.
TEST_F(Rtcm2ParserTest, IdentifierAndSizePerType) {
    std::memset(standard.state.enable, 0, sizeof standard.state.enable);
    std::memset(variant.state.enable, 0, sizeof variant.state.enable);
    const struct {
        Message m;
        std::uint32_t standardId;
        std::uint32_t variantId;
        std::int32_t size;
    } cases[] = {
        {corrections(1, kTwoCorrections), 0x09000001, 0x0A000001, 388},
        {stationCoordinates(3, 1, 2, 3), 0x09000003, 0x0A000002, 40},
        {corrections(9, kTwoCorrections), 0x09000005, 0x09000005, 88},
        {zeroMessage(15, 3), 0x09000006, 0x0A000003, 668},
        {octets(16, {'H', 'I', 0}), 0x09000007, 0x09000007, 120},
        {zeroMessage(17, 20), 0x09000008, 0x09000008, 124},
        {rtk(18, 0, 0, 1000, {Rtk{}}), 0x09000009, 0x09000009, 396},
        {rtk(19, 0, 0, 1000, {Rtk{}}), 0x0900000A, 0x0900000A, 396},
        {rtk(20, 0, 0, 1000, {Rtk{}}), 0x0900000B, 0x0900000B, 396},
        {rtk(21, 0, 0, 1000, {Rtk{}}), 0x0900000C, 0x0900000C, 636},
        {zeroMessage(22, 1), 0x0900000D, 0x0900000D, 44},
        {zeroMessage(24, 6), 0x0900000F, 0x0900000F, 84},
        {corrections(31, kTwoCorrections), 0x09000010, 0x0A000004, 388},
        {stationCoordinates(32, 1, 2, 3), 0x09000011, 0x0A000005, 40},
    };
    for (const auto& c : cases) {
        const unsigned type = c.m.bytes[1] >> 2;
        EXPECT_TRUE(decode(standard, c.m)) << type;
        EXPECT_EQ(message->id, c.standardId) << type;
        EXPECT_EQ(size, c.size) << type;
        EXPECT_TRUE(decode(variant, c.m)) << type;
        EXPECT_EQ(message->id, c.variantId) << type;
        EXPECT_EQ(size, c.size) << type;
    }
    EXPECT_TRUE(correctionErrors().empty());
}

// The class 9 and 10 views hand out the payload as the parser's record union.
TEST_F(Rtcm2ParserTest, MessageViewOfTheRecord) {
    static_assert(std::is_same_v<Kel::Nav::MessageView<9>::Payload, RTCM2_MessagePayload>);
    static_assert(std::is_same_v<Kel::Nav::MessageView<10>::Payload, RTCM2_MessagePayload>);
    ASSERT_TRUE(decode(variant, stationCoordinates(3, 100, -200, 300)));
    const Kel::Nav::MessageView<10> view(*message);
    EXPECT_EQ(static_cast<const void*>(view.payload), static_cast<const void*>(message->payload));
    RTCM2_MessagePayload record;
    std::memcpy(&record, view.payload, sizeof record);
    EXPECT_EQ(record.rtcm2.mt3.ECEF_Y, -200);
}

// Station 15 drops a type 1 in the variant parser only.
TEST_F(Rtcm2ParserTest, VariantDropsStation15) {
    MessageBuilder b = builder(1, -1, 15);
    for (const Dgnss& e : kTwoCorrections) put(b, e);
    const Message m = b.finish();
    EXPECT_TRUE(decode(standard, m));
    EXPECT_EQ(message->id, 0x09000001u);
    EXPECT_FALSE(decode(variant, m));
    EXPECT_EQ(message->id, 0x77u);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(correctionErrors().empty());
}

// Messages that produce nothing write no identifier or size; only decode
// errors other than an unsupported type are recorded.
TEST_F(Rtcm2ParserTest, MessagesThatProduceNothing) {
    Message cut = corrections(1, {{}, {}, {}}, 5);  // 3 entries, the third PRC at data bits 88-103
    cut.words.resize(2 + 4);
    const Message fiveWords = corrections(1, kTwoCorrections);
    Bytes padded = wordBytes(fiveWords.words);
    const struct {
        const char* what;
        Message m;
        std::vector<std::string> errors;  // newest first
    } cases[] = {
        {"type 34", corrections(34, kTwoCorrections), {}},
        {"type 2", zeroMessage(2, 2), {}},
        {"type 6", zeroMessage(6, 0), {}},
        {"type 59 without 'A'", octets(59, {'B', 'd', 'V', 0x28, 0, 0}), {}},
        {"type 59 without data", octets(59, {}), {}},
        {"type 1 cut inside a PRC",
         cut,
         {"RTCM2_decode returned -45: RTCM2_ERR_DGNSS_PRC_EXT_BUFFER_OVERFLOW"}},
    };
    for (const auto& c : cases) {
        for (RTCM2Parser* p : {&standard, &variant}) {
            ExtError_init();
            EXPECT_FALSE(decode(*p, c.m)) << c.what;
            EXPECT_EQ(message->id, 0x77u) << c.what;
            EXPECT_EQ(size, -1) << c.what;
            EXPECT_EQ(correctionErrors(), c.errors) << c.what;
        }
    }
}

// The variant correction messages: identifier and size written by both
// parsers, produced by the variant parser only; 56 and 57 never.
TEST_F(Rtcm2ParserTest, VariantCorrectionMessages) {
    const struct {
        unsigned type;
        int dataWords;
        std::uint32_t id;
        std::int32_t size;
    } cases[] = {
        {38, 2, 0x0A000006, 228}, {39, 2, 0x0A000007, 420}, {40, 2, 0x0A000008, 420},
        {44, 0, 0x0A00000A, 364}, {46, 2, 0x0A00000B, 228}, {47, 2, 0x0A00000C, 548},
        {48, 2, 0x0A00000D, 228}, {49, 2, 0x0A00000E, 516}, {50, 2, 0x0A00000F, 228},
        {51, 2, 0x0A000010, 548}, {52, 1, 0x0A000011, 592}, {53, 2, 0x0A000012, 604},
        {54, 6, 0x0A000013, 612}, {55, 0, 0x0A000014, 188},
    };
    for (const auto& c : cases) {
        // Fixed fields only: data words of zeros, no entry (52: one zero partial).
        const Message m = rtcmvtest::builder(c.type, c.dataWords).finish();
        EXPECT_FALSE(decode(standard, m)) << c.type;
        EXPECT_EQ(message->id, c.id) << c.type;
        EXPECT_EQ(size, c.size) << c.type;
        EXPECT_TRUE(decode(variant, m)) << c.type;
        EXPECT_EQ(message->id, c.id) << c.type;
        EXPECT_EQ(size, c.size) << c.type;
    }
    for (unsigned type : {56u, 57u}) {
        const Message m = rtcmvtest::svidMessage(type, {}).finish();
        for (RTCM2Parser* p : {&standard, &variant}) {
            EXPECT_FALSE(decode(*p, m)) << type;
            EXPECT_EQ(message->id, 0x77u) << type;
            EXPECT_EQ(size, -1) << type;
        }
    }
    EXPECT_TRUE(correctionErrors().empty());
}

// A type 1 of stations 64-73 is a type 44-47 in disguise for the variant
// parser: the low two health bits are added to 44 (45 is unsupported; 47
// keeps its own identifier).
TEST_F(Rtcm2ParserTest, Type44DisguisedAsType1) {
    const rtcmvtest::WaCorrection e[] = {{9, -3, 7, 1, 4, 0, -5, 100}, {10, 3, 0, 0, -4, 1, 5, -100}};
    const struct {
        unsigned station;
        unsigned health;
        bool produced;
        std::uint32_t id;
    } cases[] = {
        {70, 0, true, 0x0A000009}, {64, 4, true, 0x0A000009}, {73, 0, true, 0x0A000009}, {70, 1, false, 0x77},
        {70, 3, true, 0x0A00000C}, {63, 0, true, 0x0A000001}, {74, 0, true, 0x0A000001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "station " << c.station << " health " << c.health);
        rtcm2test::Header h;
        h.type = 1;
        h.stationId = c.station;
        h.health = c.health;
        MessageBuilder b(h, -276);
        for (const auto& x : e) put(b, x);
        const Message m = b.finish();  // 120 bits: 5 data words
        EXPECT_TRUE(decode(standard, m));
        EXPECT_EQ(message->id, 0x09000001u);
        EXPECT_EQ(decode(variant, m), c.produced);
        EXPECT_EQ(message->id, c.id);
        if (c.id != 0x0A000009) continue;
        EXPECT_EQ(size, 364);
        RTCM2_MT44 r;
        std::memcpy(&r, message->payload, sizeof r);
        EXPECT_EQ(r.header.kind, 42u);
        EXPECT_EQ(r.MESSAGE_TYPE, 44);
        EXPECT_EQ(r.REFERENCE_STATION_ID, c.station);
        EXPECT_EQ(r.HEALTH_FLAG, c.health >> 2);
        ASSERT_EQ(r.NO_OF_ENTRIES, 2);
        EXPECT_EQ(r.CORRECTIONS[0].PRN, 7);
        EXPECT_EQ(r.CORRECTIONS[1].DELTA_T, -100);
    }
    EXPECT_TRUE(correctionErrors().empty());
}

// Lengths that are negative, not whole words or above 24,576 words are
// refused before anything is read; 24,576 words are taken.
TEST_F(Rtcm2ParserTest, LengthChecks) {
    Bytes frame = wordBytes(corrections(1, kTwoCorrections).words);
    frame.resize(4 * 24577, 0);
    for (const std::int32_t length : {-4, -1, 29, 4 * 24577, 4 * 24576 + 4}) {
        EXPECT_FALSE(decode(standard, frame, length)) << length;
        EXPECT_EQ(message->id, 0x77u) << length;
        EXPECT_EQ(size, -1) << length;
    }
    EXPECT_TRUE(decode(standard, frame, 4 * 24576));
    EXPECT_EQ(message->id, 0x09000001u);
    EXPECT_TRUE(correctionErrors().empty());
    EXPECT_FALSE(decode(standard, frame, 0));
}

// A type 59 holding an FKP linear GPS block: the FKP record with the station
// id and Z-count of the enclosing message.
TEST_F(Rtcm2ParserTest, FkpHandOver) {
    const FkpMessage fkp = fkpMessage(0x11, {{7, 0, 1, 0, -3, 100, -200, 5}, {9, 0, 0, 1, 12, -13, 14, -15}});
    Bytes data = fkp.bytes;
    while (data.size() % 3 != 0) data.push_back(0);
    const Message m = octets(59, data);
    for (RTCM2Parser* p : {&standard, &variant}) {
        ASSERT_TRUE(decode(*p, m));
        EXPECT_EQ(message->id, 0x09000012u);
        EXPECT_EQ(size, 612);
        FKP_LinearGps record;
        std::memcpy(&record, message->payload, sizeof record);
        EXPECT_EQ(record.header.kind, 2u);
        EXPECT_EQ(record.REFERENCE_STATION_ID, 0x2A5);
        EXPECT_EQ(record.MODIFIED_Z_COUNT, 0x1ABC);
        EXPECT_EQ(record.SAT_ID, 0x11u);
        ASSERT_EQ(record.NO_OF_BLOCKS, 2);
        EXPECT_EQ(record.BLOCKS[1].IOD, 9);
        EXPECT_EQ(record.BLOCKS[1].EI, -15);
    }
    // Another sub-id is an FKP message of no supported kind: silent.
    Bytes other = fkpMessage(0x11, {}, 4).bytes;
    while (other.size() % 3 != 0) other.push_back(0);
    EXPECT_FALSE(decode(standard, octets(59, other)));
    EXPECT_EQ(message->id, 0x77u);
    // A block cut short is recorded with the FKP decoder's text.
    Bytes shortBlock = fkpMessage(0x11, {{7, 0, 1, 0, -3, 100, -200, 5}}).bytes;
    shortBlock.resize(12);  // NI of the block at bits 88-98
    EXPECT_FALSE(decode(standard, octets(59, shortBlock)));
    EXPECT_EQ(
        correctionErrors(),
        std::vector<std::string>{"FKP_decode returned -7: FKP_ERR_LINEAR_GPS_BLOCK_NI_EXT_BUFFER_OVERFLOW"});
}

}  // namespace
