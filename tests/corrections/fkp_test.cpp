// FKP codec: linear GPS blocks written by the test-side writer from the
// block layout (bit positions from the first data byte of message 59),
// decoded and compared with the integers written and their single-precision
// scaled values; the code names; the sub-id dispatch; every cut.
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

void expectBlock(const FKP_LinearGpsBlock& got, const FkpBlock& want, const void* father) {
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
    EXPECT_EQ(got.SL0_FACTOR, resolution(want.sl0));
    EXPECT_EQ(got.SLI_FACTOR, resolution(want.sli));
    EXPECT_EQ(got.N0_SCALED, static_cast<float>(want.n0) * resolution(want.sl0));
    EXPECT_EQ(got.NI_SCALED, static_cast<float>(want.ni) * resolution(want.sli));
    EXPECT_EQ(got.E0_SCALED, static_cast<float>(want.e0) * resolution(want.sl0));
    EXPECT_EQ(got.EI_SCALED, static_cast<float>(want.ei) * resolution(want.sli));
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

}  // namespace
