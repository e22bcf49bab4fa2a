// Configuration records: the serialiser of non-default settings (pieces,
// order, record layout), the translation of records into set commands, and
// the argument reader of command lines.
#include "engine/settings/conf_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/settings/mib_pack.h"
#include "engine/settings/settings_values.h"
#include "tests/settings/settings_test_util.h"
#include "tests/settings/text_capture.h"

namespace {

using kel::test::RawRecord;
using kel::test::recordsOf;
using kel::test::setBit;
using Bytes = std::vector<std::uint8_t>;

// The shifts work on the unsigned form, so a negative value gives its two's complement bytes, low
// byte first: 200 becomes C8 00 00 00 and -5 becomes FB FF FF FF.
Bytes le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

// As le32, for the eight-byte values: -1 becomes eight bytes of FF.
Bytes le64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return b;
}

// Pads with zeros up to length and copies no terminator, so "CHE" with length 3 fills the value
// completely. The text must not be longer than length, or the copy would run past the vector.
Bytes text(const char* s, std::size_t length) {
    Bytes b(length, 0);
    std::memcpy(b.data(), s, std::strlen(s));
    return b;
}

// Every record of a walk in pieces of bufferLength bytes; pieces counts them.
std::vector<RawRecord> walkInPieces(std::int32_t bufferLength, int* pieces) {
    std::vector<std::uint8_t> message(static_cast<std::size_t>(bufferLength));
    // Two zeros start a new walk. The same object goes into every call of the loop, because it
    // alone carries the position from one piece to the next.
    ConfResumeState state{0, 0};
    std::vector<RawRecord> all;
    *pieces = 0;
    // The bound turns a serialiser that never reports completion into a failure after 1000 calls
    // instead of an endless loop.
    for (int guard = 0; guard < 1000; ++guard) {
        const std::int32_t size = Conf_serializeNonDefaults(mibRoot, bufferLength, message.data(), &state);
        // A size of 0 is an accepted end as long as the state says complete; it adds neither a
        // piece nor a record.
        if (size == 0) {
            EXPECT_EQ(state.complete, 1);
            return all;
        }
        // A piece stays strictly shorter than the buffer; a size equal to bufferLength already
        // counts as an error here.
        EXPECT_LT(size, bufferLength);
        // Bytes 4 and 5 hold the length, low byte first, of what follows the first 8 bytes. A
        // message of 24 bytes therefore carries 16.
        EXPECT_EQ(size, 8 + (message[4] | (message[5] << 8)));
        ++*pieces;
        // Records are appended in the order of the pieces, so the result can be compared with one
        // list whatever the buffer length was.
        for (const RawRecord& r : recordsOf(message.data())) all.push_back(r);
        if (state.complete) return all;
    }
    ADD_FAILURE() << "walk did not end";
    return all;
}

TEST(ConfSerialize, AllDefaultsGiveNoRecordAndACompleteWalk) {
    // The fill with AA makes the clearing visible: from byte 12, where records start, the call has
    // to leave zeros even though it writes no record.
    std::vector<std::uint8_t> message(2048, 0xAA);
    ConfResumeState state{0, 0};
    EXPECT_EQ(Conf_serializeNonDefaults(mibRoot, 2048, message.data(), &state), 0);
    EXPECT_EQ(state.complete, 1);
    for (std::size_t i = 12; i < message.size(); ++i) ASSERT_EQ(message[i], 0) << i;  // cleared
    // A null state is accepted as well and gives the same result for a walk that needs no second
    // call.
    EXPECT_EQ(Conf_serializeNonDefaults(mibRoot, 2048, message.data(), nullptr), 0);
}

TEST(ConfSerialize, OneChangedValueGivesItsRecord) {
    tpTemperature = 200;  // 20.0 degC
    std::uint8_t message[2048];
    ConfResumeState state{0, 0};
    // 24 bytes are 12 before the first record, 8 of record header and 4 of value.
    ASSERT_EQ(Conf_serializeNonDefaults(mibRoot, 2048, message, &state), 24);
    EXPECT_EQ(state.complete, 1);
    const Bytes head = {0x24, 0x26, 0x01, 0xD7, 16, 0, 3, 0, 83, 0, 0, 0};
    EXPECT_EQ(Bytes(message, message + 12), head);
    // The record header reads: value length, group, section, command, argument, column, row and a
    // last byte of 0. Column and row stay 0 for an argument that is not a table. The value 200 is
    // C8 in its lowest byte.
    const std::vector<RawRecord> expected = {{{4, 2, 30, 85, 1, 0, 0, 0}, {0xC8, 0, 0, 0}}};
    EXPECT_EQ(recordsOf(message), expected);
}

// Sets values of each kind, among them three in reserved rows, and expects one record for each of
// the others. Array indexes count from 0 and record rows from 1, so soCd[1] comes out as row 2 and
// spgAltitude[4] as row 5. The same list must come back whatever the buffer length, which shows
// that cutting into pieces neither loses, repeats nor reorders a record.
TEST(ConfSerialize, RecordsOfEveryKindInWalkOrderWithoutReservedStreams) {
    pmMode = 1;                                         // 2.20.10.1 enum
    soCd[1] = 3;                                        // Stream2
    soCd[10] = 3;                                       // Res1: never written
    soInterval[13] = 1000;                              // Res4: never written
    setBit(soMessages[0], 0);                           // Stream1 MeasEpoch
    setBit(soMessages[12], 0);                          // Res3: never written
    spgLatitude[1] = INT64_C(47123456789);              // Geodetic2
    spgAltitude[4] = 1;                                 // Geodetic5
    // A record is written because the value differs from its default, not because it holds
    // something: these 28 zero bytes are expected as a record of their own.
    std::memset(suSatellite, 0, sizeof suSatellite);    // no satellite
    // The whole array is cleared first because the record carries all 60 bytes, so remains of an
    // older text behind the terminator would show up in the comparison.
    std::memset(mpMarkerName, 0, sizeof mpMarkerName);  // a text slot as the set handler leaves it
    std::strcpy(mpMarkerName, "ABC");
    tpTemperature = 200;
    ueA[1] = INT64_C(6378000000);  // User2
    std::memset(ocComment, 0, sizeof ocComment);
    std::strcpy(ocComment, "Hello");

    Bytes soMessagesValue(24, 0);
    // Bit 0 is the highest bit of byte 0, hence 0x80 and not 0x01.
    soMessagesValue[0] = 0x80;
    // Walk order: group 1 (soQBNOutput), then group 2 by section and command.
    const std::vector<RawRecord> expected = {
        {{4, 1, 20, 20, 1, 2, 2, 0}, le32(3)},
        {{24, 1, 20, 20, 1, 3, 1, 0}, soMessagesValue},
        {{4, 2, 20, 10, 1, 0, 0, 0}, le32(1)},
        {{8, 2, 20, 20, 1, 2, 2, 0}, le64(INT64_C(47123456789))},
        {{4, 2, 20, 20, 1, 4, 5, 0}, le32(1)},
        {{4, 2, 30, 85, 1, 0, 0, 0}, le32(200)},
        {{8, 2, 30, 147, 1, 2, 2, 0}, le64(INT64_C(6378000000))},
        {{60, 2, 60, 20, 1, 0, 0, 0}, text("ABC", 60)},
        {{120, 2, 60, 40, 1, 0, 0, 0}, text("Hello", 120)},
        {{28, 2, 200, 45, 1, 0, 0, 0}, Bytes(28, 0)},
    };
    int pieces = 0;
    // All ten records take 344 bytes, which with the 12 bytes in front make 356, so one buffer of
    // 2048 holds them.
    EXPECT_EQ(walkInPieces(2048, &pieces), expected);
    EXPECT_EQ(pieces, 1);
    // Pieces of 200 bytes: records of 12+32+12+16+12+12+16+68 bytes, then 128+36.
    EXPECT_EQ(walkInPieces(200, &pieces), expected);
    // The first eight records add up to 180 bytes, 192 with the 12 in front; the next one of 128
    // would pass 200. The second piece is 12+128+36 = 176 bytes.
    EXPECT_EQ(pieces, 2);
    // Pieces of 150 bytes: 112 bytes of records, then 68, 128, 36.
    EXPECT_EQ(walkInPieces(150, &pieces), expected);
    // A record is never split, so a piece ends as soon as the next one does not fit: 12+112 = 124
    // leaves no room for 68, 12+68 = 80 none for 128, and 12+128 = 140 none for 36.
    EXPECT_EQ(pieces, 4);
}

// An integer record takes 8+4 = 12 bytes, so two of them after the first 12 bytes make 36 and a
// third would make 48. Five changed values therefore leave in pieces of two, two and one.
TEST(ConfSerialize, FortyByteBufferHoldsTwoIntegerRecordsPerPiece) {
    dcuBaseID = 7;
    dcuMaxBase = 3;
    toHeading = -1;
    tpHumidity = 51;
    rlPfa = -5;
    int pieces = 0;
    // The walk with a large buffer supplies the reference order, so the test does not depend on
    // where the five settings stand in the table.
    const std::vector<RawRecord> whole = walkInPieces(2048, &pieces);
    ASSERT_EQ(whole.size(), 5u);

    std::uint8_t message[40];
    ConfResumeState state{0, 0};
    ASSERT_EQ(Conf_serializeNonDefaults(mibRoot, 40, message, &state), 36);
    EXPECT_EQ(state.complete, 0);
    EXPECT_EQ(recordsOf(message), std::vector<RawRecord>(whole.begin(), whole.begin() + 2));
    ASSERT_EQ(Conf_serializeNonDefaults(mibRoot, 40, message, &state), 36);
    EXPECT_EQ(recordsOf(message), std::vector<RawRecord>(whole.begin() + 2, whole.begin() + 4));
    ASSERT_EQ(Conf_serializeNonDefaults(mibRoot, 40, message, &state), 24);
    EXPECT_EQ(recordsOf(message), std::vector<RawRecord>(whole.begin() + 4, whole.end()));
    EXPECT_EQ(state.complete, 1);
    // Once the state is complete, a further call with it gives 0 and does not start over.
    EXPECT_EQ(Conf_serializeNonDefaults(mibRoot, 40, message, &state), 0);
}

// A table of the test's own, packed as the settings table is, with its
// values in one object.
namespace conf_broken_bits {
using namespace mibpack;
struct Values {
    std::uint8_t current[1];
};
// The value FF differs from the default 0, so equality with the default cannot be the reason that
// no record appears.
Values values = {{0xFF}};
constexpr std::uint8_t kDefaults[1] = {0};
constexpr BitName kNames[] = {{0, "A"}, {-1, nullptr}};
constexpr BitsDescriptor kBits = {
    {MIB_TYPE_BITS, "", "", "", MIB_ACCESS_READ_WRITE, MibCallback::kNone, MIB_STATUS_CURRENT, 1},
    0,
    kNames,
    kDefaults,
    nullptr,
    MIB_VALUES_OF(Values, current)};
// Section, command and argument follow each other from the outer to the inner level, and a row of
// zeros with an empty name ends the list. The test addresses the argument as objects[2], so a row
// added before it would shift that index.
constexpr Object kObjects[] = {{9, 0, 0, 0, "xySection", kNoHandlers, nullptr},
                               {9, 9, 0, 0, "xyCommand", kNoHandlers, nullptr},
                               {9, 9, 1, 0, "xyBroken", kSetGetHandlers, &kBits},
                               {0, 0, 0, 0, "", kNoHandlers, nullptr}};
constexpr Group kGroups[] = {{2, kObjects}, {0, nullptr}};
constexpr Source kSource = source(kGroups);
constexpr auto kPacked = pack<sizes(kSource)>(kSource);
// The packed part is a constant; the table joins it with the address of the object that holds the
// current values.
const MibTable table = kPacked.table(&values, nullptr);
}  // namespace conf_broken_bits

TEST(ConfSerialize, BitFieldOutsideItsByteRangeAssertsAndWritesNothing) {
    kel::test::initEngineTrace();
    const MibTable& table = conf_broken_bits::table;
    std::uint8_t message[64] = {};
    // A size of 12 stands for a message that has no record yet, since the first record starts at
    // byte 12.
    std::int32_t size = 12, count = 0, delivered = 0;
    // The counter is a running total, so the test compares with the count taken before the call.
    const int asserts = kel::test::assertionCount();
    // The call returns true although it writes nothing; only the assertion count, size and count
    // show that the field was refused.
    EXPECT_TRUE(Conf_addBitS(table, &table.objects[2], 2, 1, 64, message, &size, &count, &delivered));
    EXPECT_EQ(kel::test::assertionCount(), asserts + 1);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(count, 0);
}

namespace conf_long_value {
using namespace mibpack;
struct Values {
    // Room for the 300 characters the descriptor allows and the terminating zero.
    char longText[301];
    std::int32_t number;
};
Values values;
constexpr StringDescriptor kLongString = {
    {MIB_TYPE_STRING, "", "", "", MIB_ACCESS_READ_WRITE, MibCallback::kNone, MIB_STATUS_CURRENT, 1},
    300,
    "",
    MIB_VALUES_OF(Values, longText)};
constexpr IntDescriptor kInteger = {
    {MIB_TYPE_INT, "", "", "", MIB_ACCESS_READ_WRITE, MibCallback::kNone, MIB_STATUS_CURRENT, 1},
    -10,
    10,
    0,
    0,
    MIB_VALUES_OF(Values, number)};
constexpr CommandDescriptor kCommand = {MIB_COMMAND_SET_GET, ""};
constexpr Object kObjects[] = {
    {5, 0, 0, 0, "tsTest", kNoHandlers, nullptr},
    {5, 7, 0, 0, "tsTestCommand", kNoHandlers, &kCommand},
    {5, 7, 1, 0, "tsLong", kSetGetHandlers, &kLongString},
    {5, 7, 2, 0, "tsNumber", kSetGetHandlers, &kInteger},
    {0, 0, 0, 0, "", kNoHandlers, nullptr},
};
constexpr Group kGroups[] = {{2, kObjects}, {0, nullptr}};
constexpr Source kSource = source(kGroups);
constexpr auto kPacked = pack<sizes(kSource)>(kSource);
const MibTable table = kPacked.table(&values, nullptr);
}  // namespace conf_long_value

// A value longer than a record can carry is left out; the rest is written.
TEST(ConfSerialize, ValueLongerThanARecordIsLeftOut) {
    // Only 300 of the 301 bytes are filled. The last one is still zero from static initialisation
    // and ends the text.
    std::memset(conf_long_value::values.longText, 'x', 300);
    conf_long_value::values.number = 7;
    std::uint8_t message[2048];
    // The length field of a record header is one byte, so 300 cannot be expressed in it. tsLong
    // stands before tsNumber in the table, which shows that leaving out a value does not stop the
    // walk: the 24 bytes are those of tsNumber alone.
    ASSERT_EQ(Conf_serializeNonDefaults(conf_long_value::table, sizeof message, message, nullptr), 24);
    const std::vector<RawRecord> expected = {{{4, 2, 5, 7, 2, 0, 0, 0}, le32(7)}};
    EXPECT_EQ(recordsOf(message), expected);
}

// ---------------------------------------------------------------------------
// Translation

struct TranslationCase {
    // Eight bytes in the order of ConfValueHeader, starting with the value length.
    Bytes header;
    Bytes value;
    const char* verb;
    // The expected command where translation succeeds; in the list of refused records it only
    // describes the case.
    const char* text;
};

// Each argument before the one in the record is left empty but keeps its comma, so argument 2
// follows ", , ". For a table the row name takes the first place and the column number gives the
// place of the value: column 9 of row User2 is the ninth argument. Decimals are put in by
// position, so 201050 with two decimals reads 2010.50 and -5 with three reads -0.005.
TEST(CmdTranslate, ValueTextsOfEveryKind) {
    Bytes streamBits(24, 0);
    streamBits[0] = 0x80;   // bit 0 MeasEpoch
    // 89 is 11*8+1, so the bit lies in byte 11, second from the top.
    streamBits[11] = 0x40;  // bit 89 Comment
    // clang-format off
    const TranslationCase cases[] = {
        // int32 with and without decimals
        {{4, 2, 30, 85, 1, 0, 0, 0}, le32(200), "set", "  setTroposphereParameters, 20.0"},
        {{4, 2, 20, 50, 2, 0, 0, 0}, le32(1), "set", "  setDiffCorrUsage, , 0.1"},
        {{4, 2, 20, 50, 2, 0, 0, 0}, le32(36000), "set", "  setDiffCorrUsage, , 3600.0"},
        {{4, 2, 30, 120, 2, 0, 0, 0}, le32(-4), "set", "  setRAIMLevels, , -4"},
        {{4, 2, 20, 58, 2, 0, 0, 0}, le32(-5), "set", "  setPPPDatumOffset, , -0.005"},
        {{4, 2, 20, 58, 3, 0, 0, 0}, le32(0), "set", "  setPPPDatumOffset, , , 0.000"},
        {{4, 2, 20, 50, 4, 0, 0, 0}, le32(0), "set", "  setDiffCorrUsage, , , , 0"},
        {{4, 2, 30, 146, 1, 9, 2, 0}, le32(201050), "set", "  setUserDatumVel, User2, , , , , , , , 2010.50"},
        // int64 with 9 decimals
        {{8, 2, 20, 20, 1, 2, 2, 0}, le64(INT64_C(47123456789)), "set", "  setStaticPosGeodetic, Geodetic2, 47.123456789"},
        {{8, 2, 20, 20, 1, 3, 5, 0}, le64(-1), "set", "  setStaticPosGeodetic, Geodetic5, , -0.000000001"},
        {{8, 2, 30, 147, 1, 3, 2, 0}, le64(INT64_C(298257223563)), "set", "  setUserEllipsoid, User2, , 298.257223563"},
        // strings, also one filling its whole length
        {{60, 2, 60, 20, 1, 0, 0, 0}, text("AB_1", 60), "set", "  setMarkerParameters, \"AB_1\""},
        {{3, 2, 60, 20, 7, 0, 0, 0}, text("CHE", 3), "set", "  setMarkerParameters, , , , , , , \"CHE\""},
        // bits joined by "+", or none
        {{24, 1, 20, 20, 1, 3, 2, 0}, streamBits, "set", "  setQBNOutput, Stream2, , MeasEpoch+Comment"},
        {{24, 1, 20, 20, 1, 3, 1, 0}, Bytes(24, 0), "set", "  setQBNOutput, Stream1, , none"},
        // enum names; a value outside the list gives nothing
        {{4, 1, 20, 20, 1, 4, 3, 0}, le32(1000), "set", "  setQBNOutput, Stream3, , , sec1"},
        {{4, 1, 20, 20, 1, 4, 1, 0}, le32(7), "set", "  setQBNOutput, Stream1, , , "},
        {{4, 1, 20, 20, 1, 2, 14, 0}, le32(3), "set", "  setQBNOutput, Res4, FIL1"},
        // execute-only commands turn a set verb into exe
        {{1, 2, 50, 40, 1, 0, 0, 0}, {0xA0}, "set", "  exeResetNavFilter, PVT+GNSSAttitude"},
        {{1, 2, 50, 40, 1, 0, 0, 0}, {0x50}, "get", "  getResetNavFilter, AmbRTK+AmbGNSSAttitude"},
        {{4, 11, 20, 10, 2, 0, 0, 0}, le32(1), "set", "  exeCopyConfigFile, , Current"},
    };
    // clang-format on
    for (const TranslationCase& c : cases) {
        ConfValueHeader h;
        std::memcpy(&h, c.header.data(), 8);
        char out[CMDTRANSL_TEXT_SIZE];
        // An enum value that is not in the list still counts as translated: the result is true and
        // the last argument stays empty, unlike the unreadable records of the next test.
        EXPECT_TRUE(CmdTransl_recordToCommand(mibRoot, &h, c.value.data(), c.verb, out, sizeof out))
            << c.text;
        EXPECT_STREQ(out, c.text);
    }
}

// A record is refused when a step of its address does not exist or its length does not match the
// type. Rows count from 1, so 0 is refused just as 15 of 14 is. Column 1 of a table holds the row
// index and cannot be set as a value. The text of 60 characters needs exactly 60 bytes; 59 are not
// padded.
TEST(CmdTranslate, RecordsThatCannotBeReadSafelyGiveTranslationError) {
    // clang-format off
    const TranslationCase cases[] = {
        {{4, 9, 30, 85, 1, 0, 0, 0}, le32(1), "set", "no group 9"},
        {{4, 2, 30, 99, 1, 0, 0, 0}, le32(1), "set", "no command 99"},
        {{4, 2, 31, 85, 1, 0, 0, 0}, le32(1), "set", "no section 31"},
        {{4, 2, 30, 0, 1, 0, 0, 0}, le32(1), "set", "a section node"},
        {{4, 2, 30, 85, 9, 0, 0, 0}, le32(1), "set", "no argument 9"},
        {{4, 2, 30, 85, 0, 0, 0, 0}, le32(1), "set", "argument 0"},
        {{4, 1, 20, 20, 1, 9, 1, 0}, le32(1), "set", "no column 9"},
        {{4, 1, 20, 20, 1, 1, 1, 0}, le32(1), "set", "the index column"},
        {{4, 1, 20, 20, 1, 4, 0, 0}, le32(1000), "set", "row 0"},
        {{4, 1, 20, 20, 1, 4, 15, 0}, le32(1000), "set", "row 15 of 14"},
        {{4, 2, 30, 145, 1, 2, 3, 0}, le32(1), "set", "row 3 of 2"},
        {{8, 2, 30, 85, 1, 0, 0, 0}, le64(200), "set", "8 bytes for a 32-bit value"},
        {{4, 2, 20, 20, 1, 2, 1, 0}, le32(1), "set", "4 bytes for a 64-bit value"},
        {{59, 2, 60, 20, 1, 0, 0, 0}, text("A", 59), "set", "59 bytes for a 60-character text"},
    };
    // clang-format on
    for (const TranslationCase& c : cases) {
        ConfValueHeader h;
        std::memcpy(&h, c.header.data(), 8);
        // Starts with another text, so the error message must come from the call.
        char out[CMDTRANSL_TEXT_SIZE] = "x";
        EXPECT_FALSE(CmdTransl_recordToCommand(mibRoot, &h, c.value.data(), c.verb, out, sizeof out))
            << c.text;
        EXPECT_STREQ(out, "  Translation Error") << c.text;
    }
}

TEST(CmdTranslate, TextThatDoesNotFitIsNotCutSilently) {
    const ConfValueHeader h = {4, 2, 30, 85, 1, 0, 0, 0};
    const Bytes value = le32(200);
    // The full command has 32 characters and does not fit. The error text has 19 and fills these
    // 20 bytes exactly with its terminator.
    char out[20];
    EXPECT_FALSE(CmdTransl_recordToCommand(mibRoot, &h, value.data(), "set", out, sizeof out));
    EXPECT_STREQ(out, "  Translation Error");
    char small[8];
    EXPECT_FALSE(CmdTransl_recordToCommand(mibRoot, &h, value.data(), "set", small, sizeof small));
    // The error text itself may be cut: 7 characters and the terminator fill the 8 bytes.
    EXPECT_STREQ(small, "  Trans");
}

// ---------------------------------------------------------------------------
// Arguments

TEST(CmdArgument, ArgumentsWithQuotesBlanksAndMissingOnes) {
    // A comma separates arguments even between quotes, so a,'b,c' gives 'b and c' as arguments 1
    // and 2. Quotes stay in the result. Blanks outside quotes are dropped, also in the middle of
    // an argument, while those inside quotes are kept. An argument that is empty or only blanks
    // gives -1, just like one that is missing.
    struct Case {
        const char* text;
        int n;
        // Counting of n begins at this position: from 11, just behind the first comma, Rover is
        // argument 0. A start beyond the end gives -1.
        int start;
        const char* argument;
        // Counted from the beginning of the text, not from start, so Rover is at 12 in both cases.
        int offset;
    };
    // clang-format off
    const Case cases[] = {
        {"setPVTMode, Rover , 'a b'", 0, 0, "setPVTMode", 0},
        {"setPVTMode, Rover , 'a b'", 1, 0, "Rover", 12},
        {"setPVTMode, Rover , 'a b'", 2, 0, "'a b'", 20},
        {"setPVTMode, Rover , 'a b'", 3, 0, "", -1},
        {"setPVTMode, Rover , 'a b'", 0, 11, "Rover", 12},
        {"setPVTMode, Rover , 'a b'", 1, 11, "'a b'", 20},
        {"x, \"a  b\" c", 1, 0, "\"a  b\"c", 3},
        {"a,'b,c'", 1, 0, "'b", 2},
        {"a,'b,c'", 2, 0, "c'", 5},
        {"a,,b", 1, 0, "", -1},
        {"a, \t ,b", 1, 0, "", -1},
        {"a,", 1, 0, "", -1},
        {"", 0, 0, "", -1},
        {"abc", 0, 4, "", -1},
        {"'it''s'", 0, 0, "'it''s'", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        char out[CMDTRANSL_ARGUMENT_MAX + 1];
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(CmdTransl_getArgument(c.text, c.n, c.start, out, sizeof out), c.offset)
            << c.text << " " << c.n;
        EXPECT_STREQ(out, c.argument) << c.text << " " << c.n;
    }
}

TEST(CmdArgument, LongArgumentIsCutAt2023Characters) {
    const std::string line = "cmd, " + std::string(3000, 'x') + ", next";
    std::vector<char> out(4096, 'z');
    // The limit of 2023 holds although the buffer has room for 4096 characters, and the returned
    // offset is not affected by the cut.
    EXPECT_EQ(CmdTransl_getArgument(line.c_str(), 1, 0, out.data(), out.size()), 5);
    EXPECT_EQ(std::string(out.data()), std::string(2023, 'x'));
    // A smaller buffer cuts at its size.
    char small[6];
    EXPECT_EQ(CmdTransl_getArgument(line.c_str(), 1, 0, small, sizeof small), 5);
    EXPECT_STREQ(small, "xxxxx");
    // The argument behind the long one is still found, because the cut shortens only the copy: 5 +
    // 3000 characters, a comma and a blank lead to 3007.
    EXPECT_EQ(CmdTransl_getArgument(line.c_str(), 2, 0, out.data(), out.size()), 3007);
    EXPECT_STREQ(out.data(), "next");
}

}  // namespace
