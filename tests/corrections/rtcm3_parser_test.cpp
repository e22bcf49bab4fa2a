// RTCM 3 parser in slot 2 of the correction parser table, the RTCM 3
// enable bits of the correction settings, and frames fed end to end through
// the decoding driver's parser table and message store.
#include "engine/corrections/rtcm3_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/corrections/diffcorr_init.h"
#include "engine/settings/settings_values.h"
#include "tests/corrections/rtcm3_feeder.h"
#include "tests/corrections/rtcm3_reference.h"
#include "tests/corrections/rtcm3_samples.h"
#include "tests/support/ext_errors.h"
#include "tests/support/rtcm3_mask_table.h"
#include "tests/support/trace_history.h"

namespace {

using namespace rtcm3test;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCorrectionCategory = 1;  // external errors of correction data
constexpr int kRejectedCode = 2;

Bytes bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Bytes(b, b + n);
}

const Bytes kDefaultState = {0x00, 0x00, 0xFF, 0x3F, 0xFE, 0x0F, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00, 0x00};

// The identifier and reported size of each type here.
struct TypeCase {
    const char* what;
    Bytes frame;
    std::uint32_t id;
    std::int32_t size;
};
std::vector<TypeCase> typeCases() {
    return {
        {"1005", write1005(exampleArp()).bytes, 0x0B000005, 84},
        {"1006", write1006(exampleArp()).bytes, 0x0B000006, 84},
        {"1007", write1007(exampleDescriptors()).bytes, 0x0B000007, 64},
        {"1008", write1008(exampleDescriptors()).bytes, 0x0B000008, 96},
        {"1013", write1013(exampleSystem()).bytes, 0x0B00000D, 660},
        {"1029", write1029(exampleText()).bytes, 0x0B00001B, 292},
        {"1033", write1033(exampleDescriptors()).bytes, 0x0B00001E, 196},
        {"1230", write1230(exampleBiases()).bytes, 0x0B000058, 40},
    };
}

class Rtcm3ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RTCM3Parser_init(&parser), &parser.state);
        std::memset(message.get(), 0, sizeof *message);
    }
    bool decode(const Bytes& frame, std::int32_t length) {
        return parser.head.decode(&parser.head, frame.data(), length, message.get(), &size);
    }
    bool decode(const Bytes& frame) { return decode(frame, static_cast<std::int32_t>(frame.size())); }

    kel::test::ScopedUserEnv env;
    RTCM3Parser parser{};
    std::unique_ptr<Kel::Nav::Message> message = std::make_unique<Kel::Nav::Message>();
    std::int32_t size = -1;
};

TEST_F(Rtcm3ParserTest, IdentifierAndSizePerType) {
    EXPECT_EQ(parser.head.reset, &RTCM3Parser_reset);
    for (const TypeCase& c : typeCases()) {
        size = -1;
        ASSERT_TRUE(decode(c.frame)) << c.what;
        EXPECT_EQ(message->id, c.id) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        // The payload holds the record as the codec decodes it.
        RTCM3_Record record;
        std::memcpy(&record, message->payload, sizeof record);
        EXPECT_EQ(recordFields(record), recordFields(rtcm3test::decode(c.frame).record)) << c.what;
    }
    EXPECT_TRUE(kel::test::extErrors(kCorrectionCategory).empty());
}

// The class 11 view hands out the payload as the codec's record.
TEST_F(Rtcm3ParserTest, MessageViewOfTheRecord) {
    ASSERT_TRUE(decode(write1006(exampleArp()).bytes));
    const Kel::Nav::Rtcm3MessageView view(*message);
    static_assert(std::is_same_v<Kel::Nav::Rtcm3MessageView::Payload, RTCM3_Record>);
    EXPECT_EQ(view.messageClass, 11);
    EXPECT_EQ(static_cast<const void*>(view.payload), static_cast<const void*>(message->payload));
    RTCM3_Record record;
    std::memcpy(&record, view.payload, sizeof record);
    EXPECT_EQ(record.header.kind, 16u);
    EXPECT_EQ(record.mt1006.HEIGHT, 15432);
}

// The parser decodes every type whatever its state's enable bits.
TEST_F(Rtcm3ParserTest, StateIsNotConsulted) {
    EXPECT_EQ(bytesOf(&parser.state, sizeof parser.state), kDefaultState);
    std::memset(parser.state.enable, 0, sizeof parser.state.enable);
    for (const TypeCase& c : typeCases()) EXPECT_TRUE(decode(c.frame)) << c.what;
}

// Frames that produce nothing: no identifier or size written; only decode
// errors other than an unsupported type reach the external-error ring.
TEST_F(Rtcm3ParserTest, FramesThatProduceNothing) {
    BitWriter unsupported;
    unsupported.put(8, 0xD3).put(6, 0).put(10, 3).put(12, 1018).put(12, 0).put(24, 0);
    const Bytes f1005 = write1005(exampleArp()).bytes;
    const Frame f1013 = write1013(exampleSystem());
    const struct {
        const char* what;
        Bytes frame;
        std::int32_t length;
        std::vector<std::string> errors;  // newest first
    } cases[] = {
        {"1018 is not supported", unsupported.bytes(), 9, {}},
        {"4 bytes", f1005, 4, {}},
        {"a negative length is refused", f1005, -1, {}},
        {"cut inside ECEF_X",
         f1005,
         10,
         {"RTCM3_decode returned -115: RTCM3_ERR_MESSAGE_TYPE_1005_ECEF_X_EXT_BUFFER_OVERFLOW"}},
        {"cut inside the CRC",
         f1013.bytes,
         f1013.length() - 1,
         {"RTCM3_decode returned -724: RTCM3_ERR_MESSAGE_TYPE_1013_CRC_EXT_BUFFER_OVERFLOW",
          "RTCM3_decode returned -115: RTCM3_ERR_MESSAGE_TYPE_1005_ECEF_X_EXT_BUFFER_OVERFLOW"}},
    };
    for (const auto& c : cases) {
        message->id = 0x77;
        size = -1;
        EXPECT_FALSE(decode(c.frame, c.length)) << c.what;
        EXPECT_EQ(message->id, 0x77u) << c.what;
        EXPECT_EQ(size, -1) << c.what;
        const auto errors = kel::test::extErrors(kCorrectionCategory);
        ASSERT_EQ(errors.size(), c.errors.size()) << c.what;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].code, kRejectedCode) << c.what;
            EXPECT_STREQ(errors[i].text, c.errors[i].c_str()) << c.what;
        }
    }
    EXPECT_FALSE(parser.head.decode(&parser.head, nullptr, 25, message.get(), &size));
    EXPECT_FALSE(parser.head.decode(&parser.head, f1005.data(), 25, nullptr, &size));
}

// Reset ORs the default bits back and clears nothing.
TEST_F(Rtcm3ParserTest, ResetSetsTheDefaultBitsAgain) {
    std::memset(&parser.state, 0, sizeof parser.state);
    parser.state.enable[0] = 0x81;  // sub-record bits beyond the defaults
    parser.state.enable[13] = 0x10;
    parser.state.lastRejected = 1018;
    parser.head.reset(&parser.head);
    Bytes expected = kDefaultState;
    expected[0] = 0x81;
    expected[13] = 0x91;
    std::memcpy(&expected[14], &parser.state.lastRejected, 2);
    EXPECT_EQ(bytesOf(&parser.state, sizeof parser.state), expected);
    EXPECT_EQ(parser.state.lastRejected, 1018);
}

// --- RTCM 3 enable bits of the correction settings ---------------------------

// Kinds of the mask table's types (record catalogue): 1001-1004 97-100,
// 1005-1008 15-18, 1009-1012 101-104, 1014 19, 1015-1017 45-47, 1021 22,
// 1022 23, 1023 48, 1024 49, 1025-1027 26-28, 1029 29, 1030 50, 1031 51,
// 1033 32, 1037-1039 52-54, MSM 1071 + 10c + s - 1 at 55 + 7c + s - 1, 1230 37.
std::uint32_t kindOf(unsigned type) {
    if (type >= 1001 && type <= 1004) return type - 1001 + 97;
    if (type >= 1005 && type <= 1008) return type - 1005 + 15;
    if (type >= 1009 && type <= 1012) return type - 1009 + 101;
    if (type >= 1015 && type <= 1017) return type - 1015 + 45;
    if (type >= 1025 && type <= 1027) return type - 1025 + 26;
    if (type >= 1037 && type <= 1039) return type - 1037 + 52;
    if (type >= 1071 && type <= 1127) return 55 + 7 * ((type - 1071) / 10) + (type - 1071) % 10;
    switch (type) {
        case 1014:
            return 19;
        case 1021:
            return 22;
        case 1022:
            return 23;
        case 1023:
            return 48;
        case 1024:
            return 49;
        case 1029:
            return 29;
        case 1030:
            return 50;
        case 1031:
            return 51;
        case 1033:
            return 32;
        case 1230:
            return 37;
        default:
            return 0;
    }
}

// Keeps the RTCM 3 mask setting of the process and puts it back.
struct SavedMask {
    std::uint8_t bytes[sizeof r3uMsgUsage];
    SavedMask() { std::memcpy(bytes, r3uMsgUsage, sizeof bytes); }
    ~SavedMask() { std::memcpy(r3uMsgUsage, bytes, sizeof bytes); }
};

Bytes stateWith(std::uint32_t kind) {
    Bytes out(16, 0);
    out[(kind + 1) / 8] = static_cast<std::uint8_t>(0x80u >> (kind % 8));
    return out;
}

TEST(Rtcm3EnableBits, EachMaskBitEnablesItsTypeAlone) {
    kel::test::ScopedUserEnv env;
    const SavedMask saved;
    auto settings = std::make_unique<DiffCorrSettings>();
    int cells = 0;
    for (int byte = 0; byte < 15; ++byte)
        for (int bit = 7; bit >= 0; --bit) {
            std::memset(r3uMsgUsage, 0, sizeof r3uMsgUsage);
            r3uMsgUsage[byte] = static_cast<std::uint8_t>(1u << bit);
            std::memset(&settings->rtcm3State, 0xA5, sizeof settings->rtcm3State);
            setRTCM3EnableBits(settings.get());
            const unsigned type =
                byte < kel::test::kRtcm3MaskBytes ? kel::test::kRtcm3MaskTypes[byte][7 - bit] : 0;
            const Bytes expected = type != 0 ? stateWith(kindOf(type)) : Bytes(16, 0);
            EXPECT_EQ(bytesOf(&settings->rtcm3State, 16), expected) << "byte " << byte << " bit " << bit;
            cells += type != 0 ? 1 : 0;
        }
    EXPECT_EQ(cells, 73);
    // Byte 11 bit 5: 1106 (kind 81) and nothing else.
    std::memset(r3uMsgUsage, 0, sizeof r3uMsgUsage);
    r3uMsgUsage[11] = 0x20;
    setRTCM3EnableBits(settings.get());
    EXPECT_EQ(bytesOf(&settings->rtcm3State, 16), stateWith(81));
}

// Every mask bit set, or the settings' defaults: every type of the table,
// and the ten kinds without a mask bit (1013, 1019, 1020, 1032, 1042,
// 1044-1046, both 4089 sub-types) cleared.
TEST(Rtcm3EnableBits, KindsWithoutAMaskBitStayCleared) {
    kel::test::ScopedUserEnv env;
    const Bytes expected = {0x00, 0x00, 0xF3, 0x3D, 0x84, 0x06, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00, 0x00};
    auto settings = std::make_unique<DiffCorrSettings>();
    setRTCM3EnableBits(settings.get());  // the defaults of the process
    EXPECT_EQ(bytesOf(&settings->rtcm3State, 16), expected);
    const SavedMask saved;
    std::memset(r3uMsgUsage, 0xFF, sizeof r3uMsgUsage);
    setRTCM3EnableBits(settings.get());
    EXPECT_EQ(bytesOf(&settings->rtcm3State, 16), expected);
    for (std::uint32_t kind : {44u, 20u, 21u, 30u, 33u, 34u, 35u, 36u, 38u, 39u})
        EXPECT_FALSE(RTCM3_isEnabled(&settings->rtcm3State, kind)) << kind;
}

// --- through the driver ----------------------------------------------------------

// After the driver's start-up: no assertion, the parser's state and the
// ephemeris decoder state at their initial values, the settings' RTCM 3
// bits from the defaults.
TEST(Rtcm3Feed, DriverStartUp) {
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    EXPECT_EQ(Feeder::assertions(), 0);
    NavEngineContext& e = feeder.engine();
    EXPECT_EQ(e.parserTable.parsers[kRtcm3Slot], &e.rtcm3Parser.head);
    EXPECT_EQ(bytesOf(&e.rtcm3Parser.state, 16), kDefaultState);
    EXPECT_EQ(bytesOf(&e.diffCorrContext.settings.rtcm3State, 16),
              (Bytes{0x00, 0x00, 0xF3, 0x3D, 0x84, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00,
                     0x00}));
    const DiffCorrEphDecoderState& eph = e.corrEphDecoder;
    EXPECT_EQ(eph.last, 0xFFFF);
    for (const DiffCorrEphGps& g : eph.gps) {
        EXPECT_EQ(g.issue, 0xFFFF);
        EXPECT_EQ(g.time, 0xFFFFFFFFu);
    }
    for (const DiffCorrEphGlo& g : eph.glo) {
        EXPECT_EQ(g.issue, 0xFFFFFFFFu);
        EXPECT_EQ(g.value, -2e10);
        EXPECT_EQ(g.time, 0xFFFFFFFFu);
    }
    for (const DiffCorrEphGal& g : eph.gal) {
        EXPECT_EQ(g.issue, 1024);
        EXPECT_EQ(g.health, 0xF000);
        EXPECT_EQ(g.sisa, 255);
        EXPECT_EQ(g.value, -2e10f);
        EXPECT_EQ(g.time, 0xFFFFFFFFu);
    }
    EXPECT_EQ(std::size(eph.gps), 32u);
    EXPECT_EQ(std::size(eph.glo), 30u);
    EXPECT_EQ(std::size(eph.gal), 36u);
}

// The state is zero-filled before the values are written: no byte of its
// padding keeps what the memory held.
TEST(Rtcm3Feed, EphemerisStatePaddingIsZero) {
    DiffCorrEphDecoderState a;
    DiffCorrEphDecoderState b;
    std::memset(&a, 0x00, sizeof a);
    std::memset(&b, 0xA5, sizeof b);
    DiffCorrEphDecoder_init(&a);
    DiffCorrEphDecoder_init(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// Each type reaches its store with a known rover time and gives the seam's
// result 0; without a rover time only 1013 does.
TEST(Rtcm3Feed, EachTypeReachesItsStore) {
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    for (const TypeCase& c : typeCases()) {
        const Fed known = feeder.feed(c.frame, kKnownTime, 18);
        EXPECT_TRUE(known.produced) << c.what;
        EXPECT_EQ(known.id, c.id) << c.what;
        EXPECT_EQ(known.size, c.size) << c.what;
        EXPECT_EQ(known.result, 0u) << c.what;
        const Fed unknown = feeder.feed(c.frame, kUnknownTime);
        EXPECT_TRUE(unknown.produced) << c.what;
        EXPECT_EQ(unknown.result, c.id == 0x0B00000D ? 0u : 0xFFFFFFFFu) << c.what;
    }
    EXPECT_FALSE(kel::test::historyContains("not implemented"));
    EXPECT_EQ(Feeder::assertions(), 0);
    // The history shows the store's trace: an identifier without a route.
    Kel::Nav::Message unknown{};
    unknown.id = 0x0B000022;
    store(kKnownTime.towMs, kKnownTime.week, -128, nullptr, &unknown, &feeder.engine().stores,
          &feeder.engine(), nullptr);
    EXPECT_TRUE(kel::test::historyContains("RTCM3 message ID 34 not implemented"));
}

// A frame with a wrong CRC is dropped by the feeder's check; passed on, it
// decodes with the wrong bytes in its record.
TEST(Rtcm3Feed, WrongCrc) {
    Feeder feeder;
    ASSERT_EQ(feeder.initStatus(), kPPEComputeSuccess);
    const Frame bad = write1005(exampleArp()).withBadCrc();
    const Fed dropped = feeder.feed(bad.bytes);
    EXPECT_FALSE(dropped.crcPassed);
    EXPECT_FALSE(dropped.produced);
    EXPECT_EQ(dropped.result, 0xFFFFFFFFu);
    const Fed passed = feeder.feed(bad.bytes, kKnownTime, -128, false);
    EXPECT_TRUE(passed.produced);
    EXPECT_EQ(passed.result, 0u);
    RTCM3_Record record;
    std::memcpy(&record, feeder.message().payload, sizeof record);
    EXPECT_EQ(record.mt1005.CRC[2], bad.bytes.back());
}

}  // namespace
