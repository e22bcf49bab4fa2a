// Table-driven codec engine, on a small codec of the test's own that uses
// every kind of table entry: plain fields up to 64 bits, presets, a text,
// page slots chosen by a field's value, an array of sub-records, declared
// sizes, dispatch with enable bits, and the numbering and names of the codes.
#include "engine/runtime/kelcg_codec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/regex_literal.h"

namespace {

// Record kinds of the test codec.
enum : std::uint32_t { kNull = 0, kPoint = 1, kPageX = 2, kPageY = 3, kFrame = 4, kTextMessage = 5 };

// The output records here begin with a kelcg_header, which receives the kind, the bits consumed
// and the address of the father record. Fields are stored in whole integers whatever their wire
// width, so the width lives in the field tables and not in the struct.
struct Point {
    kelcg_header header;
    std::uint8_t A;  // 4 bits
    std::int8_t B;   // 3 bits, signed
};
struct PageX {
    kelcg_header header;
    std::uint16_t X;   // 12 bits
    std::int64_t BIG;  // 40 bits, signed
};
struct PageY {
    kelcg_header header;
    std::uint8_t Y;  // 5 bits
};
// PRE 4, TYPE 3, N 9, a page chosen by N, two points, TAIL 8.
struct Frame {
    // A frame takes 16 bits for PRE, TYPE and N, 14 for the two points and 8 for TAIL, 38 in
    // total. A PAGEX adds 52 bits (90) and a PAGEY adds 5 (43). Both pages have their own storage
    // here, although at most one is on the wire.
    kelcg_header header;
    std::uint8_t PRE;
    std::uint8_t TYPE;
    std::uint16_t N;
    PageX PAGEX;
    PageY PAGEY;
    Point POINTS[2];
    std::uint8_t TAIL;
};
// PRE 4, TYPE 3, three characters, a 64-bit END.
struct TextMessage {
    kelcg_header header;
    std::uint8_t PRE;
    std::uint8_t TYPE;
    // One byte more than the three characters on the wire, for the terminator.
    char NAME[3 + 1];
    std::uint64_t END;
};
// The codec source gives a single offset for the type field, taken from Frame, and it serves both
// messages. If TYPE moved in one of them, a dispatch that falls back on the type already in the
// output would read the wrong byte.
static_assert(offsetof(Frame, TYPE) == offsetof(TextMessage, TYPE));

// The kind is not known before dispatch, so the caller supplies room for either message. The
// header comes first in both, so header.kind can be read to learn which member was filled.
union Output {
    kelcg_header header;
    Frame frame;
    TextMessage text;
};

// The order of the entries is the order on the wire, and it also fixes the codes: A overflow -2, B
// overflow -3, B size underflow -4, internal -5. Inserting or moving an entry shifts the numbers
// of the records after it.
constexpr std::array<kelcg::Field, 2> kPointFields = {KELCG_UNSIGNED(Point, A, 4), KELCG_SIGNED(Point, B, 3)};
constexpr std::array<kelcg::Field, 2> kPageXFields = {KELCG_UNSIGNED(PageX, X, 12),
                                                      KELCG_SIGNED(PageX, BIG, 40)};
constexpr std::array<kelcg::Field, 1> kPageYFields = {KELCG_UNSIGNED(PageY, Y, 5)};
// Ranges include both ends, and one slot may have several: N of 1, 2, 3 or 7 selects PAGEX, and 4
// to 6 selects PAGEY. The two lists must stay disjoint, as a frame carries at most one page; 0 and
// 100 select none.
constexpr kelcg::ValueRange kPageXValues[] = {{1, 3}, {7, 7}};
constexpr kelcg::ValueRange kPageYValues[] = {{4, 6}};
// The 2 in the two slot entries is the index of N in this table, counted from 0, so an entry added
// before N means changing it. N must come before the slots because its decoded value chooses the
// page. Of the three sub-record entries only the first, PAGEX, has a code of its own (-16); PAGEY
// and POINTS have none.
constexpr std::array<kelcg::Field, 7> kFrameFields = {
    KELCG_UNSIGNED(Frame, PRE, 4).withPreset(0xA),
    KELCG_UNSIGNED(Frame, TYPE, 3),
    KELCG_UNSIGNED(Frame, N, 9),
    KELCG_SLOT(Frame, PAGEX, kPageX, 2, kPageXValues),
    KELCG_SLOT(Frame, PAGEY, kPageY, 2, kPageYValues),
    KELCG_RECORD(Frame, POINTS, kPoint),
    KELCG_UNSIGNED(Frame, TAIL, 8),
};
constexpr std::array<kelcg::Field, 4> kTextFields = {
    KELCG_UNSIGNED(TextMessage, PRE, 4),
    KELCG_UNSIGNED(TextMessage, TYPE, 3),
    KELCG_TEXT(TextMessage, NAME),
    KELCG_UNSIGNED(TextMessage, END, 64),
};
constexpr std::array<kelcg::Field, 0> kNoFields{};
// The position in this array is the record kind, so the order must match the enum: kFrame is 4 and
// FRAME is the fifth entry. The names become part of the error and message names.
constexpr std::array<kelcg::Record, 6> kRecords = {
    kelcg::record("MESSAGE_NULL", kNoFields), kelcg::record("POINT", kPointFields),
    kelcg::record("PAGEX", kPageXFields),     kelcg::record("PAGEY", kPageYFields),
    kelcg::record("FRAME", kFrameFields),     kelcg::record("TEXT", kTextFields),
};
// Codes run downwards from -2 in record order. There is one element more than there are records:
// the last, at index 6, is the first code after the records, where the disabled codes start.
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);
// Pairs of type value and record kind. Other values of the 3-bit type, such as 3 or 6, have no
// entry and end in the invalid message code.
constexpr kelcg::DispatchEntry kDispatch[] = {{2, kFrame}, {5, kTextMessage}};
// The 4 and 3 are the bit offset and the width of the type field, which follows the four PRE bits.
// The closing 1 is the byte of the state block that receives an unmatched type; byte 0 holds the
// enable bits.
constexpr kelcg::CodecSource kSource = {"TST", kRecords.data(),       6, kFirstCodes.data(), kDispatch, 2, 4,
                                        3,     offsetof(Frame, TYPE), 1};
// The sizes are computed first, as a template argument, so the packed tables have fixed storage
// and are built during compilation. A table the packer cannot evaluate as a constant therefore
// fails the build and not the test.
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);
const kelcg::Codec kCodec = kPacked.codec();

// Codes: -1 CRC; POINT -2..-5; PAGEX -6..-9; PAGEY -10..-12; FRAME -13..-19;
// TEXT -20..-25; disabled -26, -27; invalid -28; EOF -29.
static_assert(kFirstCodes[kPoint] == -2 && kFirstCodes[kPageX] == -6 && kFirstCodes[kPageY] == -10);
// Index 6 is one past the last record: -26 follows TEXT's last code, -25.
static_assert(kFirstCodes[kFrame] == -13 && kFirstCodes[kTextMessage] == -20 && kFirstCodes[6] == -26);

// Bits written MSB first from bit 0.
class Bits {
public:
    // Appends the low width bits of value, highest first, and ignores higher ones; widths up to 64
    // work. A byte is added when the position reaches it. For example, put(4, 0x5).put(3, 2) gives
    // the bits 0101 010, a single byte 0x54 whose last bit is still free. Returning the object
    // lets calls be chained in wire order.
    Bits& put(int width, std::uint64_t value) {
        for (int i = width - 1; i >= 0; --i) {
            if (bytes_.size() * 8 <= static_cast<std::size_t>(at_)) bytes_.push_back(0);
            if (((value >> i) & 1u) != 0) bytes_[at_ / 8] |= static_cast<std::uint8_t>(0x80u >> (at_ % 8));
            ++at_;
        }
        return *this;
    }
    // Unused bits of the last byte are 0. The optional length appends zero bytes and never
    // shortens the data, for tests that need room behind the written fields.
    std::vector<std::uint8_t> bytes(std::size_t atLeast = 0) const {
        std::vector<std::uint8_t> b = bytes_;
        if (b.size() < atLeast) b.resize(atLeast, 0);
        return b;
    }

private:
    std::vector<std::uint8_t> bytes_;
    int at_ = 0;
};

// A frame with page number n; pages as the slot ranges choose.
std::vector<std::uint8_t> frame(unsigned n) {
    Bits b;
    b.put(4, 0x5).put(3, 2).put(9, n);
    // The pattern has just the top and the bottom of the 40 bits set, so it checks the sign
    // extension from bit 39 and the position of the lowest bit at once.
    if ((n >= 1 && n <= 3) || n == 7) b.put(12, 0xABC).put(40, 0x8000000001ull);  // BIG = -2^39 + 1
    if (n >= 4 && n <= 6) b.put(5, 17);
    // B is a signed 3-bit value: 0x5 is 101 in binary, which is 5 - 8 = -3, while 0x2 has a clear
    // sign bit and stays 2.
    b.put(4, 9).put(3, 0x5).put(4, 3).put(3, 0x2);  // points {9, -3} {3, 2}
    b.put(8, 0xEE);
    return b.bytes();
}

TEST(KelcgCodec, SlotChosenByTheSelectorField) {
    struct Case {
        unsigned n;
        std::uint32_t pageXKind, pageYKind;
        std::int32_t bits;
    };
    // The cases cover both ranges of PAGEX, the one of PAGEY, and values below and above them. The
    // expected bits are 38 plus the page: 38 + 52 = 90, 38 + 5 = 43, or 38 alone.
    const Case cases[] = {{2, kPageX, kNull, 90},
                          {7, kPageX, kNull, 90},
                          {5, kNull, kPageY, 43},
                          {0, kNull, kNull, 38},
                          {100, kNull, kNull, 38}};
    for (const Case& c : cases) {
        const auto bytes = frame(c.n);
        Output out;
        // The output starts with a nonzero pattern so that the checks below prove writes: the kind
        // of a page that was not chosen must be set to kNull by the decoder, and cannot pass as a
        // leftover zero.
        std::memset(&out, 0x5A, sizeof out);
        ASSERT_EQ(
            kelcg::dispatch(kCodec, nullptr, bytes.data(), static_cast<std::uint16_t>(bytes.size()), &out),
            c.bits)
            << c.n;
        const Frame& f = out.frame;
        EXPECT_EQ(f.header.kind, kFrame);
        EXPECT_EQ(f.header.consumedBits, static_cast<std::uint32_t>(c.bits));
        EXPECT_EQ(f.PRE, 0x5);
        EXPECT_EQ(f.N, c.n);
        EXPECT_EQ(f.PAGEX.header.kind, c.pageXKind) << c.n;
        EXPECT_EQ(f.PAGEY.header.kind, c.pageYKind) << c.n;
        // The father is set in both slots, also in the one that was not chosen. Sub-records point
        // to the frame, which starts at the address of out.
        EXPECT_EQ(f.PAGEX.header.kelcg_father, &out);
        EXPECT_EQ(f.PAGEY.header.kelcg_father, &out);
        if (c.pageXKind == kPageX) {
            EXPECT_EQ(f.PAGEX.X, 0xABC);
            EXPECT_EQ(f.PAGEX.BIG, -(std::int64_t{1} << 39) + 1);
            EXPECT_EQ(f.PAGEX.header.consumedBits, 52u);
        }
        if (c.pageYKind == kPageY) {
            EXPECT_EQ(f.PAGEY.Y, 17);
        }
        EXPECT_EQ(f.POINTS[0].A, 9);
        EXPECT_EQ(f.POINTS[0].B, -3);
        EXPECT_EQ(f.POINTS[1].A, 3);
        EXPECT_EQ(f.POINTS[1].B, 2);
        EXPECT_EQ(f.POINTS[1].header.kelcg_father, &out);
        EXPECT_EQ(f.TAIL, 0xEE);
    }
}

TEST(KelcgCodec, CutRecordsKeepWhatWasReadAndThePresets) {
    const auto bytes = frame(2);
    struct Case {
        std::uint16_t length;
        std::int32_t code;
    };
    // 1 byte: N does not fit; 3 bytes: X of the page; 9 bytes: B of the second point.
    const Case cases[] = {{1, -15}, {3, -6}, {10, -3}, {11, -17}};
    for (const Case& c : cases) {
        Output out;
        std::memset(&out, 0, sizeof out);
        std::uint32_t offset = 0;
        EXPECT_EQ(
            kelcg::decodeRecord(kCodec, kFrame, nullptr, bytes.data(), c.length, &offset, nullptr, 0, &out),
            c.code)
            << c.length;
    }
    Output out;
    std::memset(&out, 0, sizeof out);
    std::uint32_t offset = 0;
    // With length 0 the first read already fails. PRE then holds 0xA although out was cleared, so
    // the preset is written before any reading.
    kelcg::decodeRecord(kCodec, kFrame, nullptr, bytes.data(), 0, &offset, nullptr, 0, &out);
    EXPECT_EQ(out.frame.PRE, 0xA);  // the preset stays when nothing was read
}

TEST(KelcgCodec, DeclaredSizes) {
    const auto bytes = frame(5);  // 43 bits
    // The same header as frame(5), but zeros behind it up to 32 bytes, so that the fields moved by
    // the declared size still lie inside the buffer.
    const auto padded = Bits().put(4, 0).put(3, 2).put(9, 5).bytes(32);
    // Stands in as a father that is not null. The entries of the frame table take no value from
    // the father, so its content does not matter here.
    int fatherRecord = 0;
    struct Case {
        const std::vector<std::uint8_t>* data;
        void* father;
        std::uint32_t size;
        std::int32_t result;
        std::uint32_t cursor;
    };
    // The first case goes on at bit 20 after the header: 5 page bits, 14 for the points and 8 for
    // TAIL end at 47. In the third the 43 bits fit in 100, so cursor and result both move to the
    // declared end, even past the six data bytes. When the size is too small, the cursor stays
    // where the fields ended, at 16 or 43.
    const Case cases[] = {
        // With a father the size is checked before the first page slot: 16
        // header bits fit in 20; the page is read from bit 20.
        {&padded, &fatherRecord, 20, 47, 47},
        {&padded, &fatherRecord, 12, -16, 16},  // PAGEX_SIZE_UNDERFLOW
        // Without one, after the last field.
        {&bytes, nullptr, 100, 100, 100},
        {&bytes, nullptr, 40, -18, 43},  // TAIL_SIZE_UNDERFLOW
    };
    for (const Case& c : cases) {
        Output out;
        // Input and output: decoding starts at this bit, and the cursor reached is left here on
        // success and on a size error alike.
        std::uint32_t offset = 0;
        EXPECT_EQ(
            kelcg::decodeRecord(kCodec, kFrame, nullptr, c.data->data(),
                                static_cast<std::uint16_t>(c.data->size()), &offset, c.father, c.size, &out),
            c.result)
            << c.size;
        EXPECT_EQ(offset, c.cursor) << c.size;
    }
}

TEST(KelcgCodec, TextAndSixtyFourBitFields) {
    // The bits are 4 + 3 + 24 + 64 = 95. The characters start at bit 7, so neither they nor END
    // lie on byte boundaries. END has its lowest bit clear and the others set, which makes a value
    // shifted by one bit differ.
    const auto full =
        Bits().put(4, 1).put(3, 5).put(8, 'A').put(8, 'B').put(8, 'C').put(64, ~std::uint64_t{0} - 1).bytes();
    Output out;
    ASSERT_EQ(kelcg::dispatch(kCodec, nullptr, full.data(), static_cast<std::uint16_t>(full.size()), &out),
              95);
    EXPECT_STREQ(out.text.NAME, "ABC");
    EXPECT_EQ(out.text.END, ~std::uint64_t{0} - 1);
    std::memset(&out, 'x', sizeof out);
    // Two bytes are 16 bits: the first character ends at 15 and the second would need 23.
    EXPECT_EQ(kelcg::dispatch(kCodec, nullptr, full.data(), 2, &out), -22);  // NAME cut after one character
    EXPECT_STREQ(out.text.NAME, "A");
    // The 'x' written before the call is gone: the text was filled with blanks before the
    // characters were read, and the terminator then went right after the "A".
    EXPECT_EQ(out.text.NAME[2], ' ');
}

TEST(KelcgCodec, DispatchEnableBitsAndUnmatchedTypes) {
    const auto f = frame(0);
    Output out;
    std::memset(&out, 0, sizeof out);
    // Type 6 is in no dispatch entry. With length 0 the type cannot be read, so this value from
    // the caller is the one looked up and then reported in state[1].
    out.frame.TYPE = 6;
    std::uint8_t state[2] = {0xFF, 0};
    // At most typeBitOffset + typeBitWidth bits: nothing read, the output's type kept.
    EXPECT_EQ(kelcg::dispatch(kCodec, state, f.data(), 0, &out), -28);
    EXPECT_EQ(state[1], 6);
    const auto unknown = Bits().put(4, 0).put(3, 3).bytes(8);
    EXPECT_EQ(kelcg::dispatch(kCodec, state, unknown.data(), 8, &out), -28);
    EXPECT_EQ(state[1], 3);
    // Enable bits count from the top of the byte, 0x80 >> kind, so kind 4 is 0x08 and kind 5 is
    // 0x04. A cleared bit gives the disabled code of that kind, -26 for FRAME; clearing the bit of
    // kind 5 leaves frames decodable.
    state[0] = static_cast<std::uint8_t>(~0x08u);  // kind 4: byte 0, mask 0x08
    EXPECT_EQ(kelcg::dispatch(kCodec, state, f.data(), static_cast<std::uint16_t>(f.size()), &out), -26);
    state[0] = static_cast<std::uint8_t>(~0x04u);  // kind 5: byte 0, mask 0x04
    EXPECT_EQ(kelcg::dispatch(kCodec, state, f.data(), static_cast<std::uint16_t>(f.size()), &out), 38);
}

TEST(KelcgCodec, NamesFollowTheTables) {
    const kelcg::NameTable names(kCodec);
    const struct {
        std::int32_t code;
        const char* name;
    } anchors[] = {
        {3, "TST_ERR_NONE"},
        {-1, "TST_ERR_INVALID_CRC"},
        {-2, "TST_ERR_POINT_A_EXT_BUFFER_OVERFLOW"},
        {-4, "TST_ERR_POINT_B_SIZE_UNDERFLOW"},
        {-7, "TST_ERR_PAGEX_BIG_EXT_BUFFER_OVERFLOW"},
        {-11, "TST_ERR_PAGEY_Y_SIZE_UNDERFLOW"},
        {-15, "TST_ERR_FRAME_N_EXT_BUFFER_OVERFLOW"},
        {-16, "TST_ERR_FRAME_PAGEX_SIZE_UNDERFLOW"},
        {-17, "TST_ERR_FRAME_TAIL_EXT_BUFFER_OVERFLOW"},
        {-18, "TST_ERR_FRAME_TAIL_SIZE_UNDERFLOW"},
        {-19, "TST_ERR_FRAME_INTERNAL"},
        {-22, "TST_ERR_TEXT_NAME_EXT_BUFFER_OVERFLOW"},
        {-26, "TST_ERR_FRAME_DISABLED"},
        {-27, "TST_ERR_TEXT_DISABLED"},
        {-28, "TST_ERR_INVALID_MESSAGE"},
        {-29, "TST_ERR_EOF"},
        {-30, "???"},
    };
    for (const auto& a : anchors) EXPECT_STREQ(names.errorName(a.code), a.name) << a.code;
    EXPECT_EQ(kCodec.invalidMessageCode(), -28);
    EXPECT_EQ(kCodec.eofCode(), -29);
    EXPECT_STREQ(names.messageName(kFrame), "TST_FRAME");
    EXPECT_STREQ(names.messageName(kNull), "TST_MESSAGE_NULL");
    EXPECT_STREQ(names.messageName(6), "???");
}

// --- counted fields, conditions, check bytes, code tables and guards --------

// A second codec: a 12-bit type field, a message with a set-bit count,
// counted text, values and sub-records, a field present by a mask bit, an
// entry whose fields depend on its father (presence by the father's type,
// count by the father's set-bit count) and a leaf whose width depends on its
// grandfather's type; check bytes after the padding. Kind 3 only reserves
// codes, as a catalogue does for a record not built.
enum : std::uint32_t { kLeaf = 1, kEntry = 2, kReserved = 3, kMessage = 4 };

struct Leaf {
    kelcg_header header;
    std::uint16_t V;  // 12 bits, 10 when the grandfather's TYPE is 200-299
};
struct Entry {
    kelcg_header header;
    std::uint8_t ID;        // 5 bits
    std::uint8_t EXTRA;     // 3 bits when the father's TYPE is 300-399
    // Holds four, while the father's 16-bit MASK can ask for up to 16. NAME and ENTRIES of Message
    // are alike: their 2-bit counts reach 3 and there is room for 2. Such counts are what the
    // INT_BUFFER_OVERFLOW codes report.
    std::uint8_t CELLS[4];  // 2 bits each, as many as the father's NBITS
    Leaf LEAF;
};
struct Message {
    kelcg_header header;
    std::uint8_t PRE;     // 4, preset 0xA
    std::uint16_t TYPE;   // 12
    std::uint8_t FLAGS;   // 4
    std::uint8_t OPT;     // 8 when FLAGS has 0x4
    std::uint16_t MASK;   // 16
    std::uint8_t NBITS;   // set bits of MASK
    std::uint8_t N;       // 2, preset 0
    char NAME[2 + 1];     // N characters
    std::uint8_t E;       // 2, preset 0
    Entry ENTRIES[2];     // E entries
    std::uint8_t CRC[2];  // at the next byte boundary
};

constexpr kelcg::ValueRange kType2xx[] = {{200, 299}};
constexpr kelcg::ValueRange kType3xx[] = {{300, 399}};
// Bits of a guard mask: bit i stands for entry i of kGuards2, so 0x1 is IS_SIMPLE_HEADER and 0x2
// is IS_MSM_HEADER. A value read from an ancestor names the guards which that ancestor's kind must
// pass.
constexpr std::uint8_t kSimple = 0x1;
constexpr std::uint8_t kMsm = 0x2;
// Holds for types 200 to 299, where V takes 10 bits in place of 12. The value is reached through
// two father pointers, from the leaf over the entry to the message, so a leaf decoded without both
// cannot evaluate it.
constexpr kelcg::Condition kWideLeaf =
    kelcg::inRanges(KELCG_GRANDFATHER_VALUE(Message, TYPE, kSimple), kType2xx);
constexpr kelcg::Condition kExtraPresent =
    kelcg::inRanges(KELCG_FATHER_VALUE(Message, TYPE, kSimple), kType3xx);
constexpr kelcg::Condition kOptPresent = kelcg::anyBit(KELCG_VALUE(Message, FLAGS), 0x4);

constexpr std::array<kelcg::Field, 1> kLeafFields = {KELCG_UNSIGNED(Leaf, V, 12).widthWhen(kWideLeaf, 10)};
// EXTRA asks for the simple guard alone, CELLS for both. A father of kind 3 therefore gets past
// EXTRA and is stopped at CELLS.
constexpr std::array<kelcg::Field, 4> kEntryFields = {
    KELCG_UNSIGNED(Entry, ID, 5),
    KELCG_UNSIGNED(Entry, EXTRA, 3).when(kExtraPresent),
    kelcg::counted(KELCG_UNSIGNED(Entry, CELLS, 2), KELCG_FATHER_VALUE(Message, NBITS, kSimple | kMsm)),
    KELCG_RECORD(Entry, LEAF, kLeaf),
};
// A count or condition reads the output already decoded, so its source must come earlier: FLAGS
// before OPT, MASK before NBITS, N before NAME, E before ENTRIES. NBITS is computed from MASK; it
// takes no bits from the wire and no code, which is why MASK has -19 and N has -20.
constexpr std::array<kelcg::Field, 11> kMessageFields = {
    KELCG_UNSIGNED(Message, PRE, 4).withPreset(0xA),
    KELCG_UNSIGNED(Message, TYPE, 12),
    KELCG_UNSIGNED(Message, FLAGS, 4),
    KELCG_UNSIGNED(Message, OPT, 8).when(kOptPresent),
    KELCG_UNSIGNED(Message, MASK, 16),
    KELCG_BIT_COUNT(Message, NBITS, MASK),
    KELCG_UNSIGNED(Message, N, 2).withPreset(0),
    kelcg::counted(KELCG_TEXT(Message, NAME), KELCG_VALUE(Message, N)),
    KELCG_UNSIGNED(Message, E, 2).withPreset(0),
    kelcg::counted(KELCG_RECORD(Message, ENTRIES, kEntry), KELCG_VALUE(Message, E)),
    KELCG_CHECK_BYTES(Message, CRC),
};
constexpr std::array<kelcg::Record, 5> kRecords2 = {
    kelcg::record("NULL", kNoFields),     kelcg::record("LEAF", kLeafFields),
    kelcg::record("ENTRY", kEntryFields), kelcg::Record{"RESERVED", nullptr, 0},
    kelcg::record("MSG", kMessageFields),
};
// Codes: LEAF -2..-4, ENTRY -5..-10, kind 3 reserves -11..-14, MSG -15..-29;
// DISABLED of kinds 3 and 4 -30, -31; INVALID_MESSAGE -32; EOF -33.
constexpr std::int32_t kFirstCodes2[] = {-2, -2, -5, -11, -15, -30};
// Indexed by kind; 0 marks kinds without a disabled code. Three types lead to kMessage, yet they
// share one code, -31.
constexpr std::int32_t kDisabledCodes2[] = {0, 0, 0, -30, -31};
constexpr kelcg::DispatchEntry kDispatch2[] = {{200, kMessage}, {300, kMessage}, {500, kMessage}};
// Kind 3 passes the simple guard but not the MSM guard, kind 4 passes both. The death test relies
// on this difference.
constexpr kelcg::ValueRange kSimpleKinds[] = {{3, 4}};
constexpr kelcg::ValueRange kMsmKinds[] = {{4, 4}};
constexpr kelcg::KindGuard kGuards2[] = {{"IS_SIMPLE_HEADER", kSimpleKinds, 1},
                                         {"IS_MSM_HEADER", kMsmKinds, 1}};
// State: byte 0 the enable bits (kind 4: 0x08), bytes 1-2 the unmatched type.
constexpr kelcg::CodecSource kSource2 = {
    "TWO", kRecords2.data(), 5, kFirstCodes2, kDispatch2, 3, 4, 12, offsetof(Message, TYPE), 1, 2,
    true,  kDisabledCodes2,  2, kGuards2,     2};
constexpr auto kPacked2 = kelcg::pack<kelcg::packedSizes(kSource2)>(kSource2);
const kelcg::Codec kCodec2 = kPacked2.codec();
// Ties the hand-written first codes to the tables: LEAF covers -2 to -4, ENTRY -5 to -10 and MSG
// -15 to -29. A field added to a table changes its count and stops the build here until
// kFirstCodes2 and the codes in the tests are adjusted.
static_assert(kelcg::codeCount(kRecords2[kLeaf]) == 3 && kelcg::codeCount(kRecords2[kEntry]) == 6 &&
              kelcg::codeCount(kRecords2[kMessage]) == 15);

struct EntryData {
    unsigned id, extra;
    std::vector<unsigned> cells;
    unsigned v;
};
struct MessageData {
    // The defaults make a message of 128 bits: the flags include OPT, the mask has two set bits
    // and so two cells per entry. The counts are separate members and do not follow name, entries
    // or cells, so a test that changes one must change the other.
    unsigned type = 500, flags = 0x4, opt = 0x5A, mask = 0x8001;
    std::string name = "AB";
    unsigned nameCount = 2;
    std::vector<EntryData> entries = {{17, 0, {3, 1}, 45}, {2, 0, {0, 2}, 63}};
    unsigned entryCount = 2;
};

// The message's bits; *spans receives each field's [first, end) bit and code.
struct Span {
    unsigned first, end;
    std::int32_t code;
};
std::vector<std::uint8_t> messageFrame(const MessageData& m, std::vector<Span>* spans = nullptr) {
    Bits b;
    unsigned at = 0;
    // Writes a field and notes its place in one step, so the spans come out in wire order without
    // gaps. CutFrames depends on that order.
    auto put = [&](unsigned width, std::uint64_t value, std::int32_t code) {
        b.put(static_cast<int>(width), value);
        if (spans != nullptr) spans->push_back({at, at + width, code});
        at += width;
    };
    // The codes passed here are the EXT_BUFFER_OVERFLOW codes of the fields, those of sub-records
    // included: -5 to -7 for an entry and -2 for its leaf.
    put(4, 0x5, -15);
    put(12, m.type, -16);
    put(4, m.flags, -17);
    if ((m.flags & 0x4) != 0) put(8, m.opt, -18);
    put(16, m.mask, -19);
    put(2, m.nameCount, -20);
    for (char c : m.name) put(8, static_cast<std::uint8_t>(c), -21);
    put(2, m.entryCount, -23);
    for (const EntryData& e : m.entries) {
        put(5, e.id, -5);
        if (m.type >= 300 && m.type <= 399) put(3, e.extra, -6);
        for (unsigned c : e.cells) put(2, c, -7);
        put(m.type >= 200 && m.type <= 299 ? 10 : 12, e.v, -2);
    }
    while (at % 8 != 0) put(1, 0, -26);
    // The same two bytes end each message and are not computed from its content. The padding
    // before them carries their code too, as a cut there is reported as an overflow of CRC.
    put(8, 0xC3, -26);
    put(8, 0x3C, -26);
    return b.bytes();
}

Message decodeMessage(const std::vector<std::uint8_t>& bytes, std::int32_t* result,
                      std::uint8_t* state = nullptr, std::uint16_t length = 0xFFFF) {
    Message out;
    // 0x77 marks what the decoder leaves alone: OPT and EXTRA have no preset and must still hold
    // it when their condition is false.
    std::memset(&out, 0x77, sizeof out);
    *result = kelcg::dispatch(kCodec2, state, bytes.data(),
                              length == 0xFFFF ? static_cast<std::uint16_t>(bytes.size()) : length, &out);
    return out;
}

TEST(KelcgCodecCounted, FieldsFollowTheirCountsConditionsAndFathers) {
    struct Case {
        const char* what;
        MessageData m;
        std::int32_t bits;
        std::uint32_t entryBits;
    };
    MessageData wide;
    // Both leaf values fit in the 10 bits of this type. Two bits less per entry make 19 instead of
    // 21; the fields then end at 102, padding brings them to 104 and the check bytes to 120.
    wide.type = 200;
    wide.entries = {{17, 0, {3, 1}, 1000}, {2, 0, {0, 2}, 513}};
    MessageData extra;
    extra.type = 300;
    extra.entries = {{17, 5, {3, 1}, 45}, {2, 7, {0, 2}, 63}};
    MessageData noOpt;
    noOpt.flags = 0x3;
    MessageData empty;
    // An empty mask gives NBITS 0, so the entry is ID and leaf alone, 5 + 12 = 17 bits. With 48
    // bits before it that makes 65, padded to 72, and 88 with the check bytes.
    empty.mask = 0;
    empty.name = "";
    empty.nameCount = 0;
    empty.entries = {{9, 0, {}, 1}};
    empty.entryCount = 1;
    const Case cases[] = {
        // 44 + 2 + 16 + 2 header bits, two 21-bit entries, 6 padding bits, 16 check bits
        {"type 500", MessageData{}, 128, 21},
        {"leaf 10 bits by the grandfather's type", wide, 120, 19},
        {"extra bits by the father's type", extra, 128, 24},
        {"option absent by the flags", noOpt, 120, 21},
        {"no characters, no cells", empty, 88, 17},
    };
    for (const Case& c : cases) {
        std::int32_t result = 0;
        const Message out = decodeMessage(messageFrame(c.m), &result);
        ASSERT_EQ(result, c.bits) << c.what;
        EXPECT_EQ(out.header.consumedBits, static_cast<std::uint32_t>(c.bits)) << c.what;
        EXPECT_EQ(out.TYPE, c.m.type) << c.what;
        EXPECT_EQ(out.OPT, (c.m.flags & 0x4) != 0 ? c.m.opt : 0x77u) << c.what;
        EXPECT_EQ(out.NBITS, __builtin_popcount(c.m.mask)) << c.what;
        EXPECT_EQ(out.N, c.m.nameCount) << c.what;
        EXPECT_EQ(std::string(out.NAME), c.m.name) << c.what;
        EXPECT_EQ(out.NAME[2], 0) << c.what;  // last byte preset
        EXPECT_EQ(out.E, c.m.entries.size()) << c.what;
        for (std::size_t i = 0; i < c.m.entries.size(); ++i) {
            const Entry& e = out.ENTRIES[i];
            const EntryData& d = c.m.entries[i];
            EXPECT_EQ(e.header.kind, kEntry);
            EXPECT_EQ(e.header.consumedBits, c.entryBits) << c.what;
            EXPECT_EQ(e.header.kelcg_father, static_cast<const void*>(&out));
            EXPECT_EQ(e.LEAF.header.kelcg_father, static_cast<const void*>(&e));
            EXPECT_EQ(e.ID, d.id) << c.what;
            EXPECT_EQ(e.EXTRA, c.m.type / 100 == 3 ? d.extra : 0x77u) << c.what;
            for (std::size_t k = 0; k < d.cells.size(); ++k) EXPECT_EQ(e.CELLS[k], d.cells[k]) << c.what;
            EXPECT_EQ(e.LEAF.V, d.v) << c.what;
        }
        EXPECT_EQ(out.CRC[0], 0xC3) << c.what;
        EXPECT_EQ(out.CRC[1], 0x3C) << c.what;
    }
}

TEST(KelcgCodecCounted, CountsAboveTheCapacity) {
    struct Case {
        const char* what;
        MessageData m;
        std::int32_t code;
    };
    MessageData longName;
    longName.name = "ABC";
    longName.nameCount = 3;
    MessageData manyEntries;
    manyEntries.entries.push_back({1, 0, {1, 1}, 1});
    manyEntries.entryCount = 3;
    MessageData manyCells;
    // 0x801F has bit 15 and bits 0 to 4 set. The cells are really present in the data, so the
    // failure comes from the room in CELLS and not from a short buffer.
    manyCells.mask = 0x801F;  // 6 cells per entry, 4 held
    manyCells.entries = {{17, 0, {3, 1, 2, 0, 1, 1}, 45}};
    manyCells.entryCount = 1;
    const Case cases[] = {
        {"three characters, two held", longName, -22},
        {"three entries, two held", manyEntries, -25},
        {"six cells by the father's count, four held", manyCells, -8},
    };
    for (const Case& c : cases) {
        std::int32_t result = 0;
        const Message out = decodeMessage(messageFrame(c.m), &result);
        EXPECT_EQ(result, c.code) << c.what;
        if (c.code == -22) {
            EXPECT_EQ(std::string(out.NAME), "AB");  // terminated after the characters read
        }
    }
}

TEST(KelcgCodecCounted, CutFramesGiveTheCodeOfTheFieldCut) {
    std::vector<Span> spans;
    const auto bytes = messageFrame(MessageData{}, &spans);
    // The first span ending beyond the cut names the field that fails. With 3 bytes, 24 bits,
    // FLAGS ends at 20 and OPT at 28, so -18 is expected. With 13 bytes, 104 bits, the second leaf
    // runs from 94 to 106 and gives -2. Two bytes hold the type exactly, but dispatch needs more
    // than that and returns -32.
    for (std::uint16_t length = 0; length < bytes.size(); ++length) {
        std::int32_t expected = -32;  // no room for the type field
        if (length * 8u > 16u)
            for (const Span& s : spans)
                if (s.end > length * 8u) {
                    expected = s.code;
                    break;
                }
        std::int32_t result = 0;
        decodeMessage(bytes, &result, nullptr, length);
        EXPECT_EQ(result, expected) << length;
    }
}

TEST(KelcgCodecCounted, CodesOfCountedFieldsReservedRecordsAndKinds) {
    const kelcg::NameTable names(kCodec2);
    const struct {
        std::int32_t code;
        const char* name;
    } anchors[] = {
        {-3, "TWO_ERR_LEAF_V_SIZE_UNDERFLOW"},
        {-6, "TWO_ERR_ENTRY_EXTRA_EXT_BUFFER_OVERFLOW"},
        {-8, "TWO_ERR_ENTRY_CELLS_INT_BUFFER_OVERFLOW"},
        {-9, "TWO_ERR_ENTRY_LEAF_SIZE_UNDERFLOW"},
        {-10, "TWO_ERR_ENTRY_INTERNAL"},
        {-11, "???"},
        {-14, "???"},
        {-19, "TWO_ERR_MSG_MASK_EXT_BUFFER_OVERFLOW"},
        {-20, "TWO_ERR_MSG_N_EXT_BUFFER_OVERFLOW"},
        {-22, "TWO_ERR_MSG_NAME_INT_BUFFER_OVERFLOW"},
        {-24, "TWO_ERR_MSG_ENTRIES_SIZE_UNDERFLOW"},
        {-25, "TWO_ERR_MSG_ENTRIES_INT_BUFFER_OVERFLOW"},
        {-26, "TWO_ERR_MSG_CRC_EXT_BUFFER_OVERFLOW"},
        {-27, "TWO_ERR_MSG_CRC_SIZE_UNDERFLOW"},
        {-28, "TWO_ERR_MSG_INTERNAL"},
        {-29, "TWO_ERR_MSG_CRC_CHECKSUM"},
        {-30, "TWO_ERR_RESERVED_DISABLED"},
        {-31, "TWO_ERR_MSG_DISABLED"},
        {-32, "TWO_ERR_INVALID_MESSAGE"},
        {-33, "TWO_ERR_EOF"},
        {-34, "???"},
    };
    for (const auto& a : anchors) EXPECT_STREQ(names.errorName(a.code), a.name) << a.code;
    EXPECT_EQ(kCodec2.invalidMessageCode(), -32);
    // The argument is a position in the dispatch table, not a kind: entry 2 maps type 500 to
    // kMessage, whose code is -31, while kDisabledCodes2 has 0 for kind 2.
    EXPECT_EQ(kCodec2.disabledCode(2), -31);
}

TEST(KelcgCodecCounted, WideTypesAndTheirUnmatchedField) {
    const auto bytes = messageFrame(MessageData{});
    // The two bytes for the unmatched type start as 0xAA, so the zero expected after the short
    // message must have been written by dispatch.
    std::uint8_t state[3] = {0xFF, 0xAA, 0xAA};
    std::int32_t result = 0;
    // Too short for the type: the unmatched field receives 0.
    decodeMessage(bytes, &result, state, 2);
    EXPECT_EQ(result, -32);
    EXPECT_EQ(state[1] | state[2] << 8, 0);
    MessageData unknown;
    unknown.type = 0xABC;
    decodeMessage(messageFrame(unknown), &result, state);
    EXPECT_EQ(result, -32);
    // The low byte comes first: 0xABC is stored as 0xBC and 0x0A.
    EXPECT_EQ(state[1] | state[2] << 8, 0xABC);
    state[0] = static_cast<std::uint8_t>(~0x08u);  // kind 4 disabled: its own code
    decodeMessage(bytes, &result, state);
    EXPECT_EQ(result, -31);
    // One enable bit is enough; the cleared bits of the other kinds do not affect this message.
    state[0] = 0x08;
    decodeMessage(bytes, &result, state);
    EXPECT_EQ(result, 128);
}

// A field that reads its ancestors asserts that they exist and are of the
// kinds the guard names: wrong calls end the process.
TEST(KelcgCodecCountedDeathTest, AncestorAssertions) {
    const auto bytes = messageFrame(MessageData{});
    struct Case {
        const char* what;
        std::uint32_t kind;
        std::uint32_t fatherKind;  // 0: no father
        bool grandfather;
        const char* expression;
    };
    // The cases fail one step further along each time: no father, a father that is not simple, one
    // that is simple but not MSM, then the same checks one level up for the leaf. The expression
    // is the text of the assertion expected to fail first.
    const Case cases[] = {
        {"entry without a father", kEntry, 0, false, "TWO_AS_KELCG_HEADER(p)->kelcg_father != NULL"},
        {"entry under a leaf", kEntry, kLeaf, false,
         "TWO_IS_SIMPLE_HEADER(TWO_AS_KELCG_HEADER(p)->kelcg_father)"},
        {"entry under a simple, not MSM record", kEntry, kReserved, false,
         "TWO_IS_MSM_HEADER(TWO_AS_KELCG_HEADER(p)->kelcg_father)"},
        {"leaf whose father has no father", kLeaf, kEntry, false,
         "TWO_AS_KELCG_HEADER(TWO_AS_KELCG_HEADER(p)->kelcg_father)->kelcg_father != NULL"},
        {"leaf under an entry under a leaf", kLeaf, kEntry, true,
         "TWO_IS_SIMPLE_HEADER(TWO_AS_KELCG_HEADER(TWO_AS_KELCG_HEADER(p)->kelcg_father)->kelcg_father)"},
    };
    for (const Case& c : cases) {
        // Builds the ancestors inside the statement that is expected to end. The father is a
        // Message object whatever kind its header claims, since the checks look at the header; its
        // zero TYPE keeps EXTRA absent, so an entry that passes the first guard goes on to CELLS.
        const auto decode = [&bytes, &c] {
            Message grand{};
            grand.header = {kLeaf, 0, nullptr};
            Message father{};
            father.header = {c.fatherKind, 0, c.grandfather ? &grand : nullptr};
            Entry record{};
            std::uint32_t offset = 0;
            kelcg::decodeRecord(kCodec2, c.kind, nullptr, bytes.data(),
                                static_cast<std::uint16_t>(bytes.size()), &offset,
                                c.fatherKind != 0 ? &father : nullptr, 0, &record);
        };
        // The statement runs in a child process and must end by exit with code 1, not by a signal.
        // The pattern is matched against standard error only, so the child first points standard
        // output there. The line number is left open in the pattern, and the expression is turned
        // into a literal because it contains parentheses.
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                decode();
            },
            ::testing::ExitedWithCode(1),
            ":[0-9]+: " + kel::test::regexLiteral(std::string("Assertion failed '") + c.expression + "'"))
            << c.what;
    }
}

}  // namespace
