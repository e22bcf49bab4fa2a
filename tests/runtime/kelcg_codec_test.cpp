// Table-driven codec engine, on a small codec of the test's own that uses
// every kind of table entry: plain fields up to 64 bits, presets, a text,
// page slots chosen by a field's value, an array of sub-records, declared
// sizes, dispatch with enable bits, and the numbering and names of the codes.
#include "engine/runtime/kelcg_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Record kinds of the test codec.
enum : std::uint32_t { kNull = 0, kPoint = 1, kPageX = 2, kPageY = 3, kFrame = 4, kTextMessage = 5 };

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
    char NAME[3 + 1];
    std::uint64_t END;
};
static_assert(offsetof(Frame, TYPE) == offsetof(TextMessage, TYPE));

union Output {
    kelcg_header header;
    Frame frame;
    TextMessage text;
};

constexpr std::array<kelcg::Field, 2> kPointFields = {KELCG_UNSIGNED(Point, A, 4), KELCG_SIGNED(Point, B, 3)};
constexpr std::array<kelcg::Field, 2> kPageXFields = {KELCG_UNSIGNED(PageX, X, 12),
                                                      KELCG_SIGNED(PageX, BIG, 40)};
constexpr std::array<kelcg::Field, 1> kPageYFields = {KELCG_UNSIGNED(PageY, Y, 5)};
constexpr kelcg::ValueRange kPageXValues[] = {{1, 3}, {7, 7}};
constexpr kelcg::ValueRange kPageYValues[] = {{4, 6}};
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
constexpr std::array<kelcg::Record, 6> kRecords = {
    kelcg::record("MESSAGE_NULL", kNoFields), kelcg::record("POINT", kPointFields),
    kelcg::record("PAGEX", kPageXFields),     kelcg::record("PAGEY", kPageYFields),
    kelcg::record("FRAME", kFrameFields),     kelcg::record("TEXT", kTextFields),
};
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);
constexpr kelcg::DispatchEntry kDispatch[] = {{2, kFrame}, {5, kTextMessage}};
const kelcg::Codec kCodec = {"TST", kRecords.data(),       6, kFirstCodes.data(), kDispatch, 2, 4,
                             3,     offsetof(Frame, TYPE), 1};

// Codes: -1 CRC; POINT -2..-5; PAGEX -6..-9; PAGEY -10..-12; FRAME -13..-19;
// TEXT -20..-25; disabled -26, -27; invalid -28; EOF -29.
static_assert(kFirstCodes[kPoint] == -2 && kFirstCodes[kPageX] == -6 && kFirstCodes[kPageY] == -10);
static_assert(kFirstCodes[kFrame] == -13 && kFirstCodes[kTextMessage] == -20 && kFirstCodes[6] == -26);

// Bits written MSB first from bit 0.
class Bits {
public:
    Bits& put(int width, std::uint64_t value) {
        for (int i = width - 1; i >= 0; --i) {
            if (bytes_.size() * 8 <= static_cast<std::size_t>(at_)) bytes_.push_back(0);
            if (((value >> i) & 1u) != 0) bytes_[at_ / 8] |= static_cast<std::uint8_t>(0x80u >> (at_ % 8));
            ++at_;
        }
        return *this;
    }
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
    if ((n >= 1 && n <= 3) || n == 7) b.put(12, 0xABC).put(40, 0x8000000001ull);  // BIG = -2^39 + 1
    if (n >= 4 && n <= 6) b.put(5, 17);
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
    const Case cases[] = {{2, kPageX, kNull, 90},
                          {7, kPageX, kNull, 90},
                          {5, kNull, kPageY, 43},
                          {0, kNull, kNull, 38},
                          {100, kNull, kNull, 38}};
    for (const Case& c : cases) {
        const auto bytes = frame(c.n);
        Output out;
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
    kelcg::decodeRecord(kCodec, kFrame, nullptr, bytes.data(), 0, &offset, nullptr, 0, &out);
    EXPECT_EQ(out.frame.PRE, 0xA);  // the preset stays when nothing was read
}

TEST(KelcgCodec, DeclaredSizes) {
    const auto bytes = frame(5);  // 43 bits
    const auto padded = Bits().put(4, 0).put(3, 2).put(9, 5).bytes(32);
    int fatherRecord = 0;
    struct Case {
        const std::vector<std::uint8_t>* data;
        void* father;
        std::uint32_t size;
        std::int32_t result;
        std::uint32_t cursor;
    };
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
    const auto full =
        Bits().put(4, 1).put(3, 5).put(8, 'A').put(8, 'B').put(8, 'C').put(64, ~std::uint64_t{0} - 1).bytes();
    Output out;
    ASSERT_EQ(kelcg::dispatch(kCodec, nullptr, full.data(), static_cast<std::uint16_t>(full.size()), &out),
              95);
    EXPECT_STREQ(out.text.NAME, "ABC");
    EXPECT_EQ(out.text.END, ~std::uint64_t{0} - 1);
    std::memset(&out, 'x', sizeof out);
    EXPECT_EQ(kelcg::dispatch(kCodec, nullptr, full.data(), 2, &out), -22);  // NAME cut after one character
    EXPECT_STREQ(out.text.NAME, "A");
    EXPECT_EQ(out.text.NAME[2], ' ');
}

TEST(KelcgCodec, DispatchEnableBitsAndUnmatchedTypes) {
    const auto f = frame(0);
    Output out;
    std::memset(&out, 0, sizeof out);
    out.frame.TYPE = 6;
    std::uint8_t state[2] = {0xFF, 0};
    // At most typeBitOffset + typeBitWidth bits: nothing read, the output's type kept.
    EXPECT_EQ(kelcg::dispatch(kCodec, state, f.data(), 0, &out), -28);
    EXPECT_EQ(state[1], 6);
    const auto unknown = Bits().put(4, 0).put(3, 3).bytes(8);
    EXPECT_EQ(kelcg::dispatch(kCodec, state, unknown.data(), 8, &out), -28);
    EXPECT_EQ(state[1], 3);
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

}  // namespace
