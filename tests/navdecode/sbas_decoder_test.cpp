// SBAS messages of every supported type, written at the DO-229 bit
// positions and wrapped in GEORawL1 blocks, through the decoding driver
// (PPECompute_decodeNavMessage): the payload of each kind at the offsets of
// the payload table, the same content as Qbn GEO correction blocks reaching
// the same provider records, and the MT 0 resets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/ppecompute.h"
#include "engine/settings/settings_values.h"
#include "tests/navdecode/sbas_message_writer.h"

namespace {

using namespace sbastest;
using navtest::Block;

// Fixed reception time shared by the tests. kRx is 2100 x 604800 + 345600 = 1270425600, the GPS
// second stored in provider records, so a message sent n seconds after kTowMs is expected there as
// kRx + n.
constexpr std::uint16_t kWeek = 2100;
constexpr std::uint32_t kTowMs = 345600000;  // reception time 2100 x 604800 + 345600 s
constexpr std::uint32_t kRx = kWeek * 604800u + kTowMs / 1000;
constexpr std::uint8_t kPrn = 126;

// Fixture with two separate processing states: send() feeds SBAS messages to state, while Qbn
// blocks go to qbnState through decode(). Keeping them apart lets one test compare the records
// each route builds.
class SbasDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // nuNavData and sbcSISMode are globals outside the two states, so they are set again
        // before each test instead of relying on what an earlier test left.
        std::memset(nuNavData, 0xFF, sizeof nuNavData);
        sbcSISMode = 2;
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &qbnState), 0x000C1080u);
    }
    void TearDown() override {
        PPECompute_FreeQBNBlockProcessing(&state);
        PPECompute_FreeQBNBlockProcessing(&qbnState);
        // One test changes this global, so the value is put back for whatever runs next in the
        // same process.
        sbcSISMode = 2;
    }

    // One block into a state's engine; the produced length.
    std::int32_t decode(const std::vector<std::uint8_t>& block, PPEComputeState* into = nullptr) {
        // Starting at -1 keeps an untouched output distinct from 0, the length expected when a
        // message yields no payload.
        std::int32_t produced = -1;
        // The same status is required for messages without a payload too, so callers tell the
        // outcome from the returned length. The payload goes into the shared message object.
        EXPECT_EQ(PPECompute_decodeNavMessage(PPECompute_getEngine(into != nullptr ? into : state),
                                              block.data(), 0, 0, -128, &produced, nullptr, message.get()),
                  0x000C1080u);
        return produced;
    }
    std::int32_t send(const Message& m, std::uint32_t towMs = kTowMs, std::uint8_t prn = kPrn) {
        return decode(geoRawL1(m, towMs, kWeek, prn));
    }
    // Gives the live store of a state, not a copy. A default argument cannot name a non-static
    // member, hence null standing for state.
    DO229Store& sbas(PPEComputeState* s = nullptr) {
        return *PPECompute_getEngine(s != nullptr ? s : state)->stores.sbas;
    }

    PPEComputeState* state = nullptr;
    PPEComputeState* qbnState = nullptr;
    // One output buffer reused by each decode, so a payload must be checked before the next send
    // or decode.
    std::unique_ptr<Kel::Nav::Message> message = navtest::freshMessage();
};

// A payload field: offset, size in bytes, signedness, expected value.
struct Field {
    std::size_t offset;
    int size;
    bool isSigned;
    // 64 bits hold both negative values and the full unsigned 32-bit range, so one type serves the
    // six helpers below.
    std::int64_t value;
};
Field u8(std::size_t o, std::int64_t v) { return {o, 1, false, v}; }
// Signedness matters for equal bytes: 0xFB reads as -5 through s8 but as 251 through u8.
Field s8(std::size_t o, std::int64_t v) { return {o, 1, true, v}; }
Field u16(std::size_t o, std::int64_t v) { return {o, 2, false, v}; }
Field s16(std::size_t o, std::int64_t v) { return {o, 2, true, v}; }
Field u32(std::size_t o, std::int64_t v) { return {o, 4, false, v}; }
Field s32(std::size_t o, std::int64_t v) { return {o, 4, true, v}; }

// Reads one field at its width and widens it to 64 bits with its sign intact. Sizes other than 1
// and 2 are read as 4 bytes.
std::int64_t fieldAt(const std::uint8_t* p, const Field& f) {
    switch (f.size) {
        case 1:
            return f.isSigned ? static_cast<std::int8_t>(p[f.offset]) : p[f.offset];
        case 2:
            return f.isSigned ? navtest::readAt<std::int16_t>(p + f.offset)
                              : navtest::readAt<std::uint16_t>(p + f.offset);
        default:
            // Separate returns are needed here. A conditional expression mixing int32 and uint32
            // would convert to unsigned and turn -8388608 into 4286578688; the narrower types
            // above both promote to int and keep their sign.
            if (f.isSigned) return navtest::readAt<std::int32_t>(p + f.offset);
            return navtest::readAt<std::uint32_t>(p + f.offset);
    }
}

// One message with the id, length and selected payload fields expected from it. Offsets count from
// the start of the payload.
struct TypeCase {
    const char* what;
    Message message;
    std::uint32_t id;
    std::int32_t length;
    std::vector<Field> fields;
};

// Entries at the ends of the signed ranges, -256 and 255 in 9 bits, -512 and 511 in 10 bits, so
// that a wrong width or lost sign changes the result. The rates and t0 are not written for
// velocity code 0.
const LongTermHalf kCode0{
    0, {{51, 255, -256, 255, -1, -512, 0, 0, 0, 0}, {1, 7, 3, 4, 5, 511, 0, 0, 0, 0}}, 0, 2};
// The same idea for velocity code 1: -1024 and 1023 in 11 bits, -128 and 127 in 8 bits. t0 is the
// 13-bit maximum 8191, which the payload holds in seconds as 8191 x 16 = 131056.
const LongTermHalf kCode1{1, {{33, 200, -1024, 1023, -3, 1000, -128, 127, -5, -77}, {}}, 8191, 1};

std::vector<TypeCase> typeCases() {
    std::vector<TypeCase> cases;
    cases.push_back({"MT 0 without data",
                     header(0),
                     0x02000001u,
                     12,
                     {u32(0, kTowMs), u16(4, kWeek), u8(6, kPrn), u8(7, 0)}});
    // With content in its body, MT 0 takes the fast-correction payload instead of the 12-byte one,
    // with type 0 kept in byte 8. Its mask positions run from 0 as for MT 2: the last entry, at 12
    // + 4 x 12 = 60, has position 12.
    FastCorrections withData;
    withData.iodf = 1;
    withData.iodp = 3;
    withData.prc[12] = -7;
    withData.udrei[12] = 9;
    cases.push_back({"MT 0 with data",
                     fastCorrections(0, withData),
                     0x02000003u,
                     68,
                     {u8(8, 0), u8(9, 3), u8(10, 1), u8(11, 13), u8(60, 12), u8(61, 9), s16(62, -7)}});
    // Set mask bits become an ascending list of numbers from byte 9, with their count in byte 8.
    // The byte after the last number must be 0.
    cases.push_back({"MT 1",
                     prnMask(2, {1, 32, 120, 210}),
                     0x02000002u,
                     64,
                     {u32(0, kTowMs), u8(6, kPrn), u8(7, 2), u8(8, 4), u8(9, 1), u8(10, 32), u8(11, 120),
                      u8(12, 210), u8(13, 0)}});
    FastCorrections f;
    f.iodf = 2;
    f.iodp = 1;
    f.prc[0] = -2048;
    f.udrei[0] = 15;
    f.prc[12] = 2047;
    f.udrei[12] = 3;
    // MT 3 continues where MT 2 ends, so its 13 entries have positions 13 to 25. The corrections
    // are the two ends of the 12-bit range.
    cases.push_back({"MT 3",
                     fastCorrections(3, f),
                     0x02000003u,
                     68,
                     {u8(8, 3), u8(9, 1), u8(10, 2), u8(11, 13), u8(12, 13), u8(13, 15), s16(14, -2048),
                      u8(60, 25), u8(61, 3), s16(62, 2047)}});
    // MT 5 starts at position 39 and the mask ends at 50, leaving 12 entries. The last lies at 12
    // + 4 x 11 = 56; the thirteenth slot of the message (2047 here) is dropped and its place at 60
    // reads 0.
    cases.push_back({"MT 5",
                     fastCorrections(5, f),
                     0x02000003u,
                     68,
                     {u8(8, 5), u8(11, 12), u8(12, 39), s16(14, -2048), u8(56, 50), u8(60, 0), s16(62, 0)}});
    unsigned udrei[51] = {};
    udrei[0] = 7;
    udrei[50] = 13;
    // The first and last of the 51 indicators pin the array: it starts at byte 11 and ends at 11 +
    // 50 = 61.
    cases.push_back({"MT 6",
                     integrity({1, 2, 3, 0}, udrei),
                     0x02000004u,
                     68,
                     {u8(7, 1), u8(8, 2), u8(9, 3), u8(10, 0), u8(11, 7), u8(61, 13)}});
    unsigned ai[51] = {};
    ai[0] = 15;
    ai[50] = 9;
    // The payload puts the IODP (3) before the latency (11), the reverse of the message order.
    cases.push_back(
        {"MT 7", degradation(11, 3, ai), 0x02000005u, 64, {u8(7, 3), u8(8, 11), u8(9, 15), u8(59, 9)}});
    // Distinct values expose reordering: the two RSS flags move to the front, and Cltc_v0 (5)
    // comes before Iltc_v1 (511), although the message sends them the other way round.
    cases.push_back({"MT 10",
                     degradationFactors({1023, 2, 3, 511, 5, 6, 7, 8, 9, 63, 11, 12, 13, 1, 0, 127}),
                     0x02000007u,
                     44,
                     {u8(7, 1), u8(8, 0), u16(10, 1023), u16(12, 2), u16(14, 3), u16(16, 5), u16(18, 511),
                      u16(20, 6), u16(22, 7), u16(24, 8), u16(26, 9), u8(28, 63), u16(30, 11), u16(32, 12),
                      u16(34, 13), u8(36, 127)}});
    // Field limits again: A1 is the 24-bit minimum -8388608 and must be sign-extended to 32 bits.
    // The LL suffix keeps the 32-bit minimum of A0 a signed constant.
    cases.push_back(
        {"MT 12",
         networkTime({-8388608, -2147483648LL, 255, 7, -18, 9, 6, 18, 2, 1048575, 1023, 1}),
         0x02000008u,
         36,
         {s32(8, -8388608), s32(12, -2147483648LL), u8(16, 255), u8(17, 7), s8(18, -18), u8(19, 9), u8(20, 6),
          s8(21, 18), u8(22, 2), u32(24, 1048575), u16(28, 1023), u8(30, 1)}});
    // 201 is the highest IGP number a mask can hold, at bit 24 + 201 - 1 = 224. The numbers are
    // listed from byte 11 and followed by 0.
    cases.push_back(
        {"MT 18",
         igpMask(4, 9, 3, {1, 100, 201}),
         0x0200000Au,
         216,
         {u8(7, 3), u8(8, 4), u8(9, 9), u8(10, 3), u8(11, 1), u8(12, 100), u8(13, 201), u8(14, 0)}});
    // MT 24 of block 2: the first half reads MT 4 and positions 26-31.
    cases.push_back({"MT 24",
                     mixed({-1, 2, -3, 4, -5, 2047}, {1, 2, 3, 4, 5, 15}, 3, 2, 1, kCode1),
                     0x0200000Bu,
                     156,
                     {u8(8, 4), u8(9, 3), u8(10, 1), u8(11, 6), u8(12, 26), u8(13, 1), s16(14, -1),
                      u8(32, 31), u8(33, 15), s16(34, 2047), u8(36, 0),
                      // long-term half from 64
                      u32(64, kTowMs), u8(70, kPrn), u8(71, 1), u8(72, 33), u8(73, 1), u8(74, 1), u8(75, 200),
                      u32(76, 8191 * 16), s16(80, -1024), s16(82, 1023), s16(84, -3), s16(86, 1000),
                      s8(88, -77), s8(89, -128), s8(90, 127), s8(91, -5)}});
    // Entries take 20 bytes each from offset 8. Two from the code 0 half and one from the code 1
    // half give the count 3, the last at 8 + 2 x 20 = 48. In a code 1 entry da_f1 (-77) precedes
    // the three rates, although the message sends it last.
    cases.push_back(
        {"MT 25 codes 0 and 1",
         longTerm(kCode0, kCode1),
         0x0200000Cu,
         92,
         {u8(7, 3),     u8(8, 51),   u8(9, 0),      u8(10, 2), u8(11, 255),        u32(12, 0),  s16(16, -256),
          s16(18, 255), s16(20, -1), s16(22, -512), s8(24, 0), u8(28, 1),          u8(31, 7),   s16(36, 3),
          s16(42, 511), u8(48, 33),  u8(49, 1),     u8(50, 1), u32(52, 8191 * 16), s8(64, -77), s8(67, -5)}});
    // Two code 0 halves fill the four slots, at 8, 28, 48 and 68.
    cases.push_back({"MT 25 codes 0 and 0",
                     longTerm(kCode0, kCode0),
                     0x0200000Cu,
                     92,
                     {u8(7, 4), u8(8, 51), u8(28, 1), u8(48, 51), u8(68, 1), u8(70, 2)}});
    // Mask number 0 marks an unused entry, which is skipped without leaving a gap. Of three
    // entries only the second one of the code 0 half remains; it moves up to offset 8, and the
    // slot at 28 stays 0.
    LongTermHalf oneEmpty = kCode0;
    oneEmpty.entries[0].maskNumber = 0;
    LongTermHalf emptyCode1 = kCode1;
    emptyCode1.entries[0].maskNumber = 0;
    cases.push_back({"MT 25 with empty entries",
                     longTerm(oneEmpty, emptyCode1),
                     0x0200000Cu,
                     92,
                     {u8(7, 1), u8(8, 1), u8(11, 7), u8(28, 0)}});
    unsigned givd[15] = {};
    unsigned givei[15] = {};
    givd[0] = 511;
    givei[0] = 15;
    givd[14] = 3;
    givei[14] = 4;
    // Block 13 covers the 15 mask positions after 13 x 15 = 195, numbered from 1 in the payload:
    // 196 at offset 12 and 210 at 12 + 4 x 14 = 68. Delays stay raw, in units of 0.125 m.
    cases.push_back({"MT 26",
                     ionoDelays(10, 13, givd, givei, 2),
                     0x0200000Du,
                     76,
                     {u8(7, 10), u8(8, 13), u8(9, 2), u8(10, 15), u8(12, 196), u8(13, 15), u16(14, 511),
                      u8(68, 210), u8(69, 4), u16(70, 3)}});
    Service s{7, 4, 3, 5, 2, 14, 9, {}};
    s.regions[0] = {-128, -256, 127, 255, 1};
    s.regions[4] = {45, -120, -30, 179, 0};
    // The region count moves behind the priority code and the two deltas. Regions take 8 bytes
    // from offset 14, so the fifth is at 14 + 4 x 8 = 46, with both latitudes placed before both
    // longitudes.
    cases.push_back({"MT 27",
                     service(s),
                     0x0200000Eu,
                     60,
                     {u8(7, 7), u8(8, 4), u8(9, 3), u8(10, 2), u8(11, 14), u8(12, 9), u8(13, 5), s8(14, -128),
                      s8(15, 127), s16(16, -256), s16(18, 255), u8(20, 1), s8(46, 45), s8(47, -30),
                      s16(48, -120), s16(50, 179), u8(52, 0)}});
    // The 3-bit count can say 7, but a message has room for five regions. The count is limited to
    // 5 and the fifth region is still read.
    Service seven = s;
    seven.regionCount = 7;
    cases.push_back({"MT 27 with 7 regions", service(seven), 0x0200000Eu, 60, {u8(13, 5), s16(50, 179)}});
    // Entries take 28 bytes, at 16 and 44. Unlike in MT 25, an all-zero second entry keeps its
    // place: byte 7 is still 2.
    cases.push_back({"MT 28",
                     covariance(3, {12, 7, 511, 1, 2, 3, -512, 511, -1, 4, 5, 6}, {}),
                     0x0200000Fu,
                     72,
                     {u8(7, 2), u8(8, 3), u8(16, 12), u8(17, 7), u16(18, 511), u16(20, 1), u16(22, 2),
                      u16(24, 3), s16(26, -512), s16(28, 511), s16(30, -1), s16(32, 4), s16(34, 5),
                      s16(36, 6), u8(44, 0), u16(46, 0)}});
    return cases;
}

TEST_F(SbasDriver, EverySupportedTypeGivesItsPayload) {
    for (const TypeCase& c : typeCases()) {
        // The fill makes a byte the decoder leaves unwritten read 0xEE, so the zeros expected in
        // unused slots prove that they were cleared.
        std::memset(message.get(), 0xEE, sizeof *message);
        EXPECT_EQ(send(c.message), c.length) << c.what;
        EXPECT_EQ(message->id, c.id) << c.what;
        const std::uint8_t* p = message->payload;
        for (const Field& f : c.fields) EXPECT_EQ(fieldAt(p, f), f.value) << c.what << " offset " << f.offset;
    }
}

TEST_F(SbasDriver, TypesWithoutPayloadAndOverfullMasksGiveNothing) {
    for (unsigned type : {8u, 11u, 13u, 16u, 19u, 23u, 29u, 63u}) EXPECT_EQ(send(header(type)), 0) << type;
    // 51 mask bits are a mask; a 52nd set bit drops it with an external error (code 16).
    Message full = header(1);
    // Sets bits 14 to 64, mask numbers 1 to 51, the largest mask accepted.
    for (unsigned n = 1; n <= 51; ++n) full.put(14 + n - 1, 1, 1);
    EXPECT_EQ(send(full), 64);
    EXPECT_EQ(message->payload[8], 51);
    // Bit 223 is mask number 210, the last mask position, and brings the count to 52.
    full.put(14 + 209, 1, 1);
    ExtError_init();
    EXPECT_EQ(send(full), 0);
    const auto errors = navtest::extErrors(0);
    // Fatal on purpose, since front() on an empty list is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().code, 16);
}

// Qbn GEO correction blocks (body offsets of the block layout) carrying the
// content of the messages below.
std::vector<std::uint8_t> qbnPrnMask(std::uint32_t towMs) {
    // The body is 9 fixed bytes and one byte per satellite number.
    Block b(5926, 9 + 3);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 1).u8(8, 3).u8(9, 3).u8(10, 17).u8(11, 130);
    return b.finish();
}
std::vector<std::uint8_t> qbnFastCorr(std::uint32_t towMs) {
    Block b(5927, 12 + 8 * 3);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 2).u8(8, 1).u8(9, 3).u8(10, 3);
    // Qbn blocks carry metres where the message has units of 0.125 m: -1.25 is raw -10, 255.875 is
    // 2047 and -256 is -2048.
    b.u8(12, 0).u8(13, 4).f32(16, -1.25f);
    b.u8(20, 1).u8(21, 5).f32(24, 255.875f);
    b.u8(28, 2).u8(29, 13).f32(32, -256.0f);
    return b.finish();
}
std::vector<std::uint8_t> qbnIntegrity(std::uint32_t towMs) {
    // 63 bytes are 12 fixed bytes and 51 indicators, of which the first three are given here.
    Block b(5928, 63);
    b.time(towMs, kWeek).u8(6, kPrn).u8(8, 3).u8(9, 1).u8(10, 2).u8(11, 0);
    b.u8(12, 6).u8(13, 7).u8(14, 8);
    return b.finish();
}
std::vector<std::uint8_t> qbnDegradation(std::uint32_t towMs) {
    Block b(5929, 60);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 1).u8(8, 4).u8(9, 3).u8(10, 14).u8(11, 15);
    return b.finish();
}
std::vector<std::uint8_t> qbnDegradationFactors(std::uint32_t towMs) {
    // Raw 250, 125, 625, 375, 500, 625, 5, 125, 5: values exact in binary.
    Block b(5930, 104);
    b.time(towMs, kWeek).u8(6, kPrn);
    // Scaled values of the raw integers, for example 250 x 0.002 = 0.5 and 625 x 0.00005 =
    // 0.03125. Iltc_v1 (300) comes before Cltc_v0 (0.75) here, as in the message but not in its
    // payload.
    b.f64(8, 0.5).f64(16, 0.25).f64(24, 0.03125).u16(32, 300).f64(36, 0.75).u16(44, 120);
    b.f64(48, 0.25).f64(56, 0.03125).u16(64, 200).f32(68, 2.5f).f64(72, 0.125).u16(80, 100);
    b.f64(84, 0.0).u8(92, 1).u8(93, 1).f64(96, 0.5);
    return b.finish();
}
std::vector<std::uint8_t> qbnNetworkTime(std::uint32_t towMs) {
    Block b(5918, 37);
    b.time(towMs, kWeek).u8(6, kPrn);
    // The powers of two make A1 and A0 exact in binary. The reference time is in seconds, 7 x 4096
    // = 28672, where the message has the raw 7.
    b.f32(8, static_cast<float>(-3 * 0x1p-50)).f64(12, 5 * 0x1p-30).u32(20, 7 * 4096).u8(24, 52).u8(25, 18);
    b.u8(26, 53).u8(27, 4).u8(28, 18).u8(29, 2).u16(30, 1004).u32(32, 345600).u8(36, 1);
    return b.finish();
}
std::vector<std::uint8_t> qbnIgpMask(std::uint32_t towMs) {
    Block b(5931, 212);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 4).u8(8, 4).u8(9, 2).u8(10, 3).u8(11, 10).u8(12, 11).u8(13, 12);
    return b.finish();
}
std::vector<std::uint8_t> qbnIonoDelays(std::uint32_t towMs) {
    Block b(5933, 12 + 8 * 15);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 4).u8(8, 2).u8(9, 15);
    // The first three delays are 1.5, 2.5 and 3.5 m, the raw 12, 20 and 28 of the message. IGP
    // positions count from 1.
    for (unsigned i = 0; i < 15; ++i)
        b.u8(12 + 8 * i, 1 + i).u8(13 + 8 * i, i == 0 ? 6 : 15).f32(16 + 8 * i, i < 3 ? 1.5f + i : 0.0f);
    return b.finish();
}
std::vector<std::uint8_t> qbnLongTerm(std::uint32_t towMs) {
    Block b(5932, 12 + 40 * 2);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 2);
    b.u8(12, 1).u8(13, 2).u8(14, 1).u8(15, 77);
    // Positions are raw x 0.125 m (10 gives 1.25) and rates are raw x 2^-11 m/s (64 gives
    // 0.03125). The time 4000 below is 250 x 16 s.
    b.f32(16, 1.25f).f32(20, -0.5f).f32(24, 2.0f).f32(28, 0.03125f).f32(32, -0.0625f).f32(36, 0.0f);
    b.f32(40, static_cast<float>(-9 * 0x1p-31)).f32(44, static_cast<float>(3 * 0x1p-39)).u32(48, 4000);
    b.u8(52, 0).u8(53, 3).u8(54, 1).u8(55, 78);
    // The second entry has velocity code 0, so no rates or time are written. Its clock offset sits
    // 28 bytes into the entry, at 52 + 28 = 80, as in the first.
    b.f32(56, -32.0f).f32(60, 31.875f).f32(64, 0.125f).f32(80, static_cast<float>(511 * 0x1p-31));
    return b.finish();
}
std::vector<std::uint8_t> qbnService(std::uint32_t towMs) {
    Block b(5917, 16 + 8);
    b.time(towMs, kWeek).u8(6, kPrn).u8(8, 1).u8(9, 0).u8(10, 0).u8(11, 1).u8(12, 2).u8(13, 3).u8(14, 1);
    // Both latitudes (10, 20) come before both longitudes (30, 40), while the message alternates
    // them.
    b.u8(16, 10).u8(17, 20).u16(18, 30).u16(20, 40).u8(22, 1);
    return b.finish();
}
std::vector<std::uint8_t> qbnCovariance(std::uint32_t towMs) {
    Block b(5934, 12 + 24);
    b.time(towMs, kWeek).u8(6, kPrn).u8(7, 1).u8(8, 1);
    b.u8(12, 3).u8(15, 4).u16(16, 100).u16(18, 101).u16(20, 102).u16(22, 103);
    // The cast stores -5 as its 16-bit two's complement pattern, 65531, because the writer call
    // takes an unsigned value.
    b.u16(24, static_cast<std::uint16_t>(-5)).u16(26, 6).u16(28, 7).u16(30, 8).u16(32, 9).u16(34, 10);
    return b.finish();
}

TEST_F(SbasDriver, QbnBlocksAndMessagesReachTheSameProviderRecords) {
    // The same content, as messages and as Qbn blocks, one second apart.
    struct Step {
        Message message;
        // A function and not a finished block, so that the block is built with the reception time
        // of its step.
        std::vector<std::uint8_t> (*qbn)(std::uint32_t);
    };
    FastCorrections fc;
    fc.iodf = 3;
    fc.iodp = 1;
    fc.prc[0] = -10;
    fc.udrei[0] = 4;
    fc.prc[1] = 2047;
    fc.udrei[1] = 5;
    fc.prc[2] = -2048;
    fc.udrei[2] = 13;
    unsigned udrei[51] = {6, 7, 8};
    unsigned ai[51] = {3, 14, 15};
    unsigned givd[15] = {12, 20, 28};
    unsigned givei[15] = {6, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    const LongTermHalf code1{1, {{2, 77, 10, -4, 16, -9, 64, -128, 0, 3}, {}}, 250, 1};
    const LongTermHalf code0{0, {{3, 78, -256, 255, 1, 511, 0, 0, 0, 0}, {}}, 0, 1};
    Service sv{1, 0, 0, 1, 1, 2, 3, {{10, 30, 20, 40, 1}}};
    // Order matters: the satellite mask comes before the data that refers to its positions, and
    // the IGP mask before the delays. IODP 1 and IODI 2 are the same throughout, and MT 6 follows
    // the MT 2 whose IODF 3 it names.
    const Step steps[] = {
        {prnMask(1, {3, 17, 130}), qbnPrnMask},
        {degradation(4, 1, ai), qbnDegradation},
        {degradationFactors({250, 125, 625, 300, 375, 120, 500, 625, 200, 5, 125, 100, 0, 1, 1, 5}),
         qbnDegradationFactors},
        {networkTime({-3, 5, 7, 52, 18, 53, 4, 18, 2, 345600, 1004, 1}), qbnNetworkTime},
        {fastCorrections(2, fc), qbnFastCorr},
        {integrity({3, 1, 2, 0}, udrei), qbnIntegrity},
        {igpMask(4, 4, 2, {10, 11, 12}), qbnIgpMask},
        {ionoDelays(4, 0, givd, givei, 2), qbnIonoDelays},
        {longTerm(code1, code0), qbnLongTerm},
        {service(sv), qbnService},
        {covariance(1, {3, 4, 100, 101, 102, 103, -5, 6, 7, 8, 9, 10}, {}), qbnCovariance},
    };
    std::uint32_t tow = kTowMs;
    for (const Step& s : steps) {
        EXPECT_GT(send(s.message, tow), 0);
        EXPECT_GT(decode(s.qbn(tow), qbnState), 0);
        // Both routes get the same time within a step, as the record comparison includes reception
        // times. Step i is therefore stored with time kRx + i.
        tow += 1000;
    }
    const DO229Provider* fromMessages = DO229_getProvider(&sbas(), kPrn);
    const DO229Provider* fromBlocks = DO229_getProvider(&sbas(qbnState), kPrn);
    ASSERT_NE(fromMessages, nullptr);
    ASSERT_NE(fromBlocks, nullptr);
    // Spot checks of what each route stored, then the whole records.
    // The first mask of a provider lands in buffer B.
    EXPECT_EQ(fromMessages->currentMask, 1);
    EXPECT_EQ(fromMessages->masks[1].count, 3);
    EXPECT_EQ(fromMessages->fastCorrections[0].ring[1].PRC, -10);
    // The indicator was 5 in MT 2; the 7 shows that MT 6 replaced it.
    EXPECT_EQ(fromMessages->fastCorrections[1].ring[1].UDREI, 7);  // MT 6 with IODF 3 for block 0
    // satellites is indexed from 0, so mask number 2 is element 1. The time is 250 x 16 = 4000 s.
    EXPECT_EQ(fromMessages->satellites[1].longTerm.t_oe, 4000u);
    EXPECT_EQ(fromMessages->satellites[2].covarianceTime, kRx + 10);
    // IGPs 10-12 of band 4 lie at 20 W, 20-10 S: local grid cells k = -48 to -46.
    EXPECT_EQ(fromMessages->localGrid[1].GIVD, 20);
    EXPECT_EQ(fromMessages->localGrid[0].GIVEI, 6);
    EXPECT_EQ(fromMessages->mt10.Iltc_v1, 300);
    EXPECT_EQ(fromMessages->mt12.gpsWeek, 1004);
    EXPECT_EQ(fromMessages->mt27Time, kRx + 9);
    // A byte comparison covers time tags and padding as well as values, and tolerates no rounding.
    // This is why the Qbn inputs are numbers exact in binary; a new field must be filled
    // identically by both routes.
    EXPECT_EQ(std::memcmp(fromMessages, fromBlocks, sizeof *fromMessages), 0);
}

TEST_F(SbasDriver, OneMessageOfEachTypeFillsTheProviderUntilMessageType0) {
    const std::vector<Message> messages = oneOfEachType();
    std::uint32_t tow = kTowMs;
    for (const Message& m : messages) {
        // Stops before the closing MT 0 by comparing addresses, which works only because m is a
        // reference into the vector; a copy would never match.
        if (&m == &messages.back()) break;
        EXPECT_GT(send(m, tow), 0);
        tow += 1000;
    }
    // Points at the live record, so the same pointer shows the reset after the last send.
    const DO229Provider* p = DO229_getProvider(&sbas(), kPrn);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->masks[p->currentMask].count, 10);
    EXPECT_EQ(p->mt7.time, kRx + 1);
    EXPECT_EQ(p->mt10.TOW, kRx + 2);
    EXPECT_EQ(p->mt12.gpsWeek, 1004);
    EXPECT_EQ(p->fastCorrections[0].ring[1].time, kRx + 4);  // MT 2
    // The mask has 10 satellites, while MT 5 starts at position 39 and MT 24 of block 1 at
    // position 13, so neither reaches index 9.
    EXPECT_EQ(p->fastCorrections[9].ringPosition, 1);        // the tenth mask position, MT 2 only
    EXPECT_EQ(p->fastCorrections[6].ring[1].UDREI, 6);       // MT 6 (IODF 0) after MT 2 (IODF 0)
    EXPECT_EQ(p->igpSets[p->currentIgpSet].receivedFlags[4], 1);
    EXPECT_EQ(p->localGrid[1].time, kRx + 8);            // IGP 11 of band 4
    // Mask number 3 is in both MT 24 (kRx + 9) and the second half of MT 25, and the later one
    // must win.
    EXPECT_EQ(p->satellites[2].longTermTime, kRx + 10);  // MT 25 after MT 24
    EXPECT_EQ(p->mt27Time, kRx + 11);
    EXPECT_EQ(p->satellites[3].covarianceTime, kRx + 12);
    EXPECT_EQ(send(messages.back(), tow), 12);  // the bare MT 0 resets the provider
    // 255 means that no mask is in use, while 0 and 1 select a buffer.
    EXPECT_EQ(p->currentMask, 255);
    EXPECT_EQ(p->mt27Time, 0u);
}

// Sends a mask and then an MT 0 for each row. An MT 0 clears the provider only when the mode is 2
// and the message has no data.
TEST_F(SbasDriver, MessageType0ResetsOnlyAnOperationalProvider) {
    struct Case {
        const char* what;
        std::int32_t sisMode;
        Message mt0;
        bool reset;
    };
    FastCorrections withData;
    withData.iodp = 1;
    withData.prc[0] = 40;
    const Case cases[] = {
        {"operational, no data", 2, header(0), true},
        {"test mode, no data", 1, header(0), false},
        {"operational, with data", 2, fastCorrections(0, withData), false},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh state, so a reset or mask from the previous row cannot
        // decide its result. TearDown frees the last one.
        PPECompute_FreeQBNBlockProcessing(&state);
        ASSERT_EQ(PPECompute_InitQBNBlockProcessing(-2e10, -2e10, 3, &state), 0x000C1080u);
        sbcSISMode = c.sisMode;
        // Makes currentMask 1 first, so a reset to 255 can be told from a provider left as it was.
        ASSERT_GT(send(prnMask(1, {5, 9})), 0);
        // A payload is produced in each case; the mode and the data decide only what the store
        // does with it.
        EXPECT_GT(send(c.mt0, kTowMs + 1000), 0) << c.what;
        const DO229Provider* p = DO229_getProvider(&sbas(), kPrn);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->currentMask, c.reset ? 255 : 1) << c.what;
    }
    // The MT 0 with data is stored as MT 2 fast corrections with MT 0.
    const DO229FastCorrection& c = DO229_getProvider(&sbas(), kPrn)->fastCorrections[0].ring[1];
    EXPECT_EQ(c.MT, 0);
    EXPECT_EQ(c.PRC, 40);
    EXPECT_EQ(c.time, kRx + 1);
}

}  // namespace
