// FKP codec: linear GPS blocks written by the test-side writer from the
// block layout (bit positions from the first data byte of message 59),
// decoded and compared with the integers written and their single-precision
// scaled values; the code names; the sub-id dispatch; every cut; the two
// record decoders called directly on bytes packed by a python3 program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/corrections/fkp_decoder.h"
#include "tests/corrections/rtcm2_message_builder.h"

namespace {

using namespace rtcm2test;

struct Decoded {
    std::int32_t result = 0;
    std::unique_ptr<FKP_LinearGps> record;
};

Decoded decode(const std::vector<std::uint8_t>& bytes, std::size_t length, FKPState* state = nullptr) {
    Decoded d;
    d.record = std::make_unique<FKP_LinearGps>();
    std::memset(d.record.get(), 0xA5, sizeof(FKP_LinearGps));
    d.result = FKP_decode(state, bytes.data(), static_cast<std::uint16_t>(length), d.record.get());
    return d;
}
Decoded decode(const FkpMessage& m, FKPState* state = nullptr) {
    return decode(m.bytes, m.bytes.size(), state);
}

FkpBlock block(unsigned i) {
    FkpBlock b;
    b.iod = 10 + i;
    b.sl0 = i % 2;
    b.sli = (i / 2) % 2;
    b.n0 = (i % 3 == 0 ? -512 : 499) + static_cast<int>(i);
    b.ni = -1024 + static_cast<int>(97 * i);
    b.e0 = -3 * static_cast<int>(i);
    b.ei = 1023 - static_cast<int>(i);
    return b;
}
std::vector<FkpBlock> blocks(unsigned n) {
    std::vector<FkpBlock> v;
    for (unsigned i = 0; i < n; ++i) v.push_back(block(i));
    return v;
}

// Resolution of a parameter by its flag, in single precision.
float resolution(unsigned flag) { return flag != 0 ? 0.04f : 0.01f; }

// The six single-precision values behind a block's raw fields.
struct ScaledValues {
    float sl0Factor, sliFactor;
    float n0, ni, e0, ei;
};

void expectBlock(const FKP_LinearGpsBlock& got, const FkpBlock& want, const ScaledValues& scaled,
                 const void* father) {
    EXPECT_EQ(got.header.kind, 1u);
    EXPECT_EQ(got.header.consumedBits, 56u);
    EXPECT_EQ(got.header.kelcg_father, father);
    EXPECT_EQ(got.IOD, want.iod);
    EXPECT_EQ(got.RESERVE, 0);
    EXPECT_EQ(got.SL0, want.sl0);
    EXPECT_EQ(got.SLI, want.sli);
    EXPECT_EQ(got.N0, want.n0);
    EXPECT_EQ(got.NI, want.ni);
    EXPECT_EQ(got.E0, want.e0);
    EXPECT_EQ(got.EI, want.ei);
    EXPECT_EQ(got.SL0_FACTOR, scaled.sl0Factor);
    EXPECT_EQ(got.SLI_FACTOR, scaled.sliFactor);
    EXPECT_EQ(got.N0_SCALED, scaled.n0);
    EXPECT_EQ(got.NI_SCALED, scaled.ni);
    EXPECT_EQ(got.E0_SCALED, scaled.e0);
    EXPECT_EQ(got.EI_SCALED, scaled.ei);
}

void expectBlock(const FKP_LinearGpsBlock& got, const FkpBlock& want, const void* father) {
    const float s0 = resolution(want.sl0);
    const float si = resolution(want.sli);
    expectBlock(got, want,
                {s0, si, static_cast<float>(want.n0) * s0, static_cast<float>(want.ni) * si,
                 static_cast<float>(want.e0) * s0, static_cast<float>(want.ei) * si},
                father);
}

TEST(FkpErrorName, NamesEveryCode) {
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {0, "FKP_ERR_NONE"},
        {3, "FKP_ERR_NONE"},
        {-1, "FKP_ERR_INVALID_CRC"},
        {-2, "FKP_ERR_LINEAR_GPS_BLOCK_IOD_EXT_BUFFER_OVERFLOW"},
        {-3, "FKP_ERR_LINEAR_GPS_BLOCK_RESERVE_EXT_BUFFER_OVERFLOW"},
        {-4, "FKP_ERR_LINEAR_GPS_BLOCK_SL0_EXT_BUFFER_OVERFLOW"},
        {-5, "FKP_ERR_LINEAR_GPS_BLOCK_SLI_EXT_BUFFER_OVERFLOW"},
        {-6, "FKP_ERR_LINEAR_GPS_BLOCK_N0_EXT_BUFFER_OVERFLOW"},
        {-7, "FKP_ERR_LINEAR_GPS_BLOCK_NI_EXT_BUFFER_OVERFLOW"},
        {-8, "FKP_ERR_LINEAR_GPS_BLOCK_E0_EXT_BUFFER_OVERFLOW"},
        {-9, "FKP_ERR_LINEAR_GPS_BLOCK_EI_EXT_BUFFER_OVERFLOW"},
        {-10, "FKP_ERR_LINEAR_GPS_BLOCK_EI_SIZE_UNDERFLOW"},
        {-11, "FKP_ERR_LINEAR_GPS_BLOCK_INTERNAL"},
        {-12, "FKP_ERR_LINEAR_GPS_INSTITUTION_ID_1_EXT_BUFFER_OVERFLOW"},
        {-13, "FKP_ERR_LINEAR_GPS_INSTITUTION_ID_2_EXT_BUFFER_OVERFLOW"},
        {-14, "FKP_ERR_LINEAR_GPS_INSTITUTION_ID_3_EXT_BUFFER_OVERFLOW"},
        {-15, "FKP_ERR_LINEAR_GPS_SUB_ID_EXT_BUFFER_OVERFLOW"},
        {-16, "FKP_ERR_LINEAR_GPS_RESERVE_EXT_BUFFER_OVERFLOW"},
        {-17, "FKP_ERR_LINEAR_GPS_DATA_SET_NR_EXT_BUFFER_OVERFLOW"},
        {-18, "FKP_ERR_LINEAR_GPS_SAT_ID_EXT_BUFFER_OVERFLOW"},
        {-19, "FKP_ERR_LINEAR_GPS_BLOCKS_SIZE_UNDERFLOW"},
        {-20, "FKP_ERR_LINEAR_GPS_BLOCKS_INT_BUFFER_OVERFLOW"},
        {-21, "FKP_ERR_LINEAR_GPS_INTERNAL"},
        {-22, "FKP_ERR_LINEAR_GPS_DISABLED"},
        {-23, "FKP_ERR_INVALID_MESSAGE"},
        {-24, "FKP_ERR_EOF"},
        {-25, "???"},
    };
    for (const auto& c : cases) EXPECT_STREQ(FKP_errorName(c.code), c.name) << c.code;
}

TEST(FkpDecode, ShortInputsAndOtherSubIdsAreInvalid) {
    const FkpMessage good = fkpMessage(0, {});
    FKPState state{0x20, 0x1F};
    EXPECT_EQ(decode(good.bytes, 3, &state).result, -23);
    EXPECT_EQ(state.lastRejected, 0);
    EXPECT_EQ(decode(good.bytes, 3).result, -23);
    for (unsigned subId : {0u, 4u, 6u, 31u}) {
        FKPState s{0x20, 0};
        EXPECT_EQ(decode(fkpMessage(0, {}, subId), &s).result, -23) << subId;
        EXPECT_EQ(s.lastRejected, subId);
        EXPECT_EQ(decode(fkpMessage(0, {}, subId)).result, -23) << subId;
    }
}

TEST(FkpDecode, EnableBitOfTheLinearGpsKind) {
    const FkpMessage m = fkpMessage(1, {block(0)});
    FKPState off{static_cast<std::uint8_t>(~0x20u), 0};
    EXPECT_EQ(decode(m, &off).result, -22);
    EXPECT_EQ(off.lastRejected, 0);
    FKPState on{0x20, 0};
    EXPECT_EQ(decode(m, &on).result, 120);
}

TEST(FkpDecode, EmptySatelliteMaskGivesTheHeaderAlone) {
    const Decoded d = decode(fkpMessage(0, {}, 5, 3));
    EXPECT_EQ(d.result, 64);
    const FKP_LinearGps& r = *d.record;
    EXPECT_EQ(r.header.kind, 2u);
    EXPECT_EQ(r.header.consumedBits, 64u);
    EXPECT_EQ(r.header.kelcg_father, nullptr);
    EXPECT_EQ(r.INSTITUTION_ID_1, 'A');
    EXPECT_EQ(r.INSTITUTION_ID_2, 'd');
    EXPECT_EQ(r.INSTITUTION_ID_3, 'V');
    EXPECT_EQ(r.SUB_ID, 5);
    EXPECT_EQ(r.RESERVE, 0);
    EXPECT_EQ(r.DATA_SET_NR, 3);
    EXPECT_EQ(r.SAT_ID, 0u);
    EXPECT_EQ(r.NO_OF_BLOCKS, 0);
    EXPECT_EQ(r.REFERENCE_STATION_ID, 0);
    EXPECT_EQ(r.MODIFIED_Z_COUNT, 0);
}

TEST(FkpDecode, TwelveBlocksInNinetyTwoBytes) {
    const std::uint32_t mask = 0x80F0F007u;  // 12 satellites
    const std::vector<FkpBlock> written = blocks(12);
    const FkpMessage m = fkpMessage(mask, written);
    ASSERT_EQ(m.bytes.size(), 92u);
    const Decoded d = decode(m);
    EXPECT_EQ(d.result, 64 + 12 * 56);
    EXPECT_EQ(d.record->SAT_ID, mask);
    EXPECT_EQ(d.record->NO_OF_BLOCKS, 12);
    EXPECT_EQ(d.record->header.consumedBits, 736u);
    for (unsigned i = 0; i < 12; ++i) expectBlock(d.record->BLOCKS[i], written[i], d.record.get());
    // One byte less: the last block's EI no longer fits.
    EXPECT_EQ(decode(m.bytes, 91).result, -9);
}

TEST(FkpDecode, ThirteenSatellitesOverflowAfterTheTwelfthBlock) {
    const std::vector<FkpBlock> written = blocks(13);
    const Decoded d = decode(fkpMessage(0x00001FFFu, written));
    EXPECT_EQ(d.result, -20);
    EXPECT_EQ(d.record->NO_OF_BLOCKS, 13);
    expectBlock(d.record->BLOCKS[11], written[11], d.record.get());
}

TEST(FkpDecode, ScaledValuesInSinglePrecision) {
    FkpBlock coarse;
    coarse.sl0 = 1;
    coarse.n0 = -3;
    FkpBlock fine = coarse;
    fine.sl0 = 0;
    for (const auto& [b, scaled] : {std::pair{coarse, -0.12f}, std::pair{fine, -0.03f}}) {
        const Decoded d = decode(fkpMessage(1u << 4, {b}));
        ASSERT_EQ(d.result, 120);
        EXPECT_EQ(d.record->BLOCKS[0].N0, -3);
        EXPECT_EQ(d.record->BLOCKS[0].N0_SCALED, scaled);
        EXPECT_EQ(d.record->BLOCKS[0].E0_SCALED, 0.0f);
    }
}

TEST(FkpTruncation, EveryCutGivesTheCodeOfTheFieldItFallsIn) {
    for (const FkpMessage& m :
         {fkpMessage(0, {}), fkpMessage(0x5u, blocks(2)), fkpMessage(0xFFF00000u, blocks(12))}) {
        const std::int32_t whole = decode(m).result;
        ASSERT_GT(whole, 0);
        for (std::size_t n = 0; n < m.bytes.size(); ++n) {
            const std::int32_t expected = m.cutCode(n);
            EXPECT_EQ(decode(m.bytes, n).result, expected == 0 ? whole : expected) << "cut at " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// The record decoders called directly, with a bit cursor, a father and a
// size limit. Bytes and values from tests/corrections/reference/
// fkp_linear_gps.py, written from the published layout of the linear GPS
// block of message 59: SAT_ID 0x00010004 (PRN 3 and PRN 17), data set 2.

const std::vector<std::uint8_t> kTwoSatellites = {0x41, 0x64, 0x56, 0x2A, 0x00, 0x01, 0x00, 0x04,
                                                  0x5A, 0x0B, 0xFD, 0x7F, 0xF0, 0x07, 0xFF, 0xC8,
                                                  0x05, 0xFF, 0x80, 0x00, 0x38, 0xFA};
constexpr std::uint32_t kTwoSatellitesBits = 176;
constexpr std::uint32_t kFirstBlockBit = 64;
constexpr std::uint32_t kBlockBits = 56;

struct ReferenceBlock {
    FkpBlock raw;
    ScaledValues scaled;
};
const ReferenceBlock kReferenceBlocks[2] = {
    {{90, 0, 1, 0, -3, 1023, -512, -1},
     {0.0399999991f, 0.00999999978f, -0.119999997f, 10.2299995f, -20.4799995f, -0.00999999978f}},
    {{200, 0, 0, 1, 511, -1024, 7, 250},
     {0.00999999978f, 0.0399999991f, 5.10999966f, -40.9599991f, 0.0700000003f, 10.0f}},
};

void expectReferenceBlock(const FKP_LinearGpsBlock& got, const ReferenceBlock& want, const void* father) {
    expectBlock(got, want.raw, want.scaled, father);
}

template <class Record>
std::unique_ptr<Record> filledRecord() {
    auto r = std::make_unique<Record>();
    std::memset(static_cast<void*>(r.get()), 0xA5, sizeof(Record));
    return r;
}

// The message decoder reads from the cursor it is given, counts the bits of
// its blocks into its own and leaves the cursor after the last block. The
// state is handed on, not read: a cleared enable bit does not stop it.
TEST(FkpRecordDecoders, MessageDecoderReadsTheMessageAtTheCursor) {
    FKPState disabled{0x00, 0x00};
    const struct {
        const char* what;
        std::uint32_t leadingBytes;
        FKPState* state;
    } cases[] = {{"at bit 0", 0, nullptr}, {"after one byte", 1, nullptr}, {"with a state", 0, &disabled}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> data(c.leadingBytes, 0xFF);
        data.insert(data.end(), kTwoSatellites.begin(), kTwoSatellites.end());
        auto r = filledRecord<FKP_LinearGps>();
        std::uint32_t cursor = 8 * c.leadingBytes;
        EXPECT_EQ(FKP_decodeLinearGps(c.state, data.data(), static_cast<std::uint16_t>(data.size()), &cursor,
                                      nullptr, 0, r.get()),
                  static_cast<std::int32_t>(kTwoSatellitesBits))
            << c.what;
        EXPECT_EQ(cursor, 8 * c.leadingBytes + kTwoSatellitesBits) << c.what;
        EXPECT_EQ(r->header.kind, 2u);
        EXPECT_EQ(r->header.consumedBits, kTwoSatellitesBits);
        EXPECT_EQ(r->header.kelcg_father, nullptr);
        EXPECT_EQ(r->INSTITUTION_ID_1, 'A');
        EXPECT_EQ(r->INSTITUTION_ID_2, 'd');
        EXPECT_EQ(r->INSTITUTION_ID_3, 'V');
        EXPECT_EQ(r->REFERENCE_STATION_ID, 0);
        EXPECT_EQ(r->MODIFIED_Z_COUNT, 0);
        EXPECT_EQ(r->SUB_ID, 5);
        EXPECT_EQ(r->RESERVE, 0);
        EXPECT_EQ(r->DATA_SET_NR, 2);
        EXPECT_EQ(r->SAT_ID, 0x00010004u);
        EXPECT_EQ(r->NO_OF_BLOCKS, 2);
        for (int i = 0; i < 2; ++i) expectReferenceBlock(r->BLOCKS[i], kReferenceBlocks[i], r.get());
        EXPECT_EQ(disabled.enable, 0) << c.what;
        EXPECT_EQ(disabled.lastRejected, 0) << c.what;
    }
}

// A short input ends the decode with the code of the first field that does
// not fit (a block's own code inside a block); the fields without wire bits
// and the preset fields after the cut hold their presets, the blocks read
// before the cut their values.
TEST(FkpRecordDecoders, MessageDecoderStopsAtTheFirstFieldThatDoesNotFit) {
    auto r = filledRecord<FKP_LinearGps>();
    std::uint32_t cursor = 0;
    const std::uint8_t two[] = {'X', 'y'};
    EXPECT_EQ(FKP_decodeLinearGps(nullptr, two, 2, &cursor, nullptr, 0, r.get()), -14);
    EXPECT_EQ(r->header.kind, 2u);
    EXPECT_EQ(r->header.consumedBits, 16u);
    EXPECT_EQ(r->INSTITUTION_ID_1, 'X');
    EXPECT_EQ(r->INSTITUTION_ID_2, 'y');
    EXPECT_EQ(r->INSTITUTION_ID_3, 'V');
    EXPECT_EQ(r->REFERENCE_STATION_ID, 0);
    EXPECT_EQ(r->MODIFIED_Z_COUNT, 0);
    EXPECT_EQ(r->SUB_ID, 5);
    EXPECT_EQ(r->RESERVE, 0);
    EXPECT_EQ(r->NO_OF_BLOCKS, 0);

    // 20 bytes end inside E0 of the second block (bits 155-164).
    r = filledRecord<FKP_LinearGps>();
    cursor = 0;
    EXPECT_EQ(FKP_decodeLinearGps(nullptr, kTwoSatellites.data(), 20, &cursor, nullptr, 0, r.get()), -8);
    EXPECT_EQ(r->NO_OF_BLOCKS, 2);
    expectReferenceBlock(r->BLOCKS[0], kReferenceBlocks[0], r.get());
    EXPECT_EQ(r->BLOCKS[1].NI, kReferenceBlocks[1].raw.ni);
}

// The block decoder reads one 56-bit block at the cursor, under the father
// it is given, and stops with the code of the first field that does not fit.
TEST(FkpRecordDecoders, BlockDecoderReadsOneBlockAtTheCursor) {
    auto message = filledRecord<FKP_LinearGps>();
    for (int i = 0; i < 2; ++i) {
        auto b = filledRecord<FKP_LinearGpsBlock>();
        const std::uint32_t start = kFirstBlockBit + kBlockBits * static_cast<std::uint32_t>(i);
        std::uint32_t cursor = start;
        EXPECT_EQ(FKP_decodeLinearGpsBlock(nullptr, kTwoSatellites.data(),
                                           static_cast<std::uint16_t>(kTwoSatellites.size()), &cursor,
                                           message.get(), 0, b.get()),
                  static_cast<std::int32_t>(kBlockBits))
            << "block " << i;
        EXPECT_EQ(cursor, start + kBlockBits) << "block " << i;
        expectReferenceBlock(*b, kReferenceBlocks[i], message.get());
    }
    // The first block (bits 64-119) in a buffer cut short.
    const struct {
        std::uint16_t bytes;
        std::int32_t code;
    } cuts[] = {{8, -2}, {9, -3}, {10, -6}, {12, -7}, {13, -8}, {14, -9}};
    for (const auto& c : cuts) {
        auto b = filledRecord<FKP_LinearGpsBlock>();
        std::uint32_t cursor = kFirstBlockBit;
        EXPECT_EQ(FKP_decodeLinearGpsBlock(nullptr, kTwoSatellites.data(), c.bytes, &cursor, message.get(), 0,
                                           b.get()),
                  c.code)
            << c.bytes << " bytes";
    }
}

// A size limit S: more bits than S give the record's SIZE_UNDERFLOW code;
// otherwise the cursor moves to start + S and the result is S. The message
// record without a father checks after its last block, with a father before
// its first block.
TEST(FkpRecordDecoders, SizeLimitMovesTheCursorOrGivesTheSizeCode) {
    auto message = filledRecord<FKP_LinearGps>();
    FKP_LinearGps outer{};
    const std::uint16_t size = static_cast<std::uint16_t>(kTwoSatellites.size());
    const struct {
        const char* what;
        bool block;
        void* father;
        std::uint32_t limit;
        std::int32_t result;
        std::uint32_t cursorAfter;  // on success
    } cases[] = {
        {"block, limit 56", true, message.get(), 56, 56, 120},
        {"block, limit 60", true, message.get(), 60, 60, 124},
        {"block, limit 55", true, message.get(), 55, -10, 0},
        {"message, limit 176", false, nullptr, 176, 176, 176},
        {"message, limit 180", false, nullptr, 180, 180, 180},
        {"message, limit 175", false, nullptr, 175, -19, 0},
        {"message with a father, limit 64", false, &outer, 64, 176, 176},
        {"message with a father, limit 63", false, &outer, 63, -19, 0},
    };
    for (const auto& c : cases) {
        std::int32_t result = 0;
        std::uint32_t cursor = 0;
        if (c.block) {
            auto b = filledRecord<FKP_LinearGpsBlock>();
            cursor = kFirstBlockBit;
            result = FKP_decodeLinearGpsBlock(nullptr, kTwoSatellites.data(), size, &cursor, c.father,
                                              c.limit, b.get());
        } else {
            auto r = filledRecord<FKP_LinearGps>();
            result = FKP_decodeLinearGps(nullptr, kTwoSatellites.data(), size, &cursor, c.father, c.limit,
                                         r.get());
            if (c.result > 0) expectReferenceBlock(r->BLOCKS[1], kReferenceBlocks[1], r.get());
        }
        EXPECT_EQ(result, c.result) << c.what;
        if (c.result > 0) {
            EXPECT_EQ(cursor, c.cursorAfter) << c.what;
        }
    }
}

}  // namespace
