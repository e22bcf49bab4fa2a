// FKP codec: the field tables of the linear GPS block (bit positions from
// the first data byte of message 59), the dispatcher on the sub-id and the
// names of the codes.
#include "engine/corrections/fkp_decoder.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

using kelcg::Field;
using Block = FKP_LinearGpsBlock;
using Message = FKP_LinearGps;

// Resolutions of the parameters by their flag.
constexpr double kFineResolution = 0.01;
constexpr double kCoarseResolution = 0.04;

// +0 IOD, +8 reserve, +12 SL0, +13 SLI, +14 N0, +24 NI, +35 E0, +45 EI.
constexpr std::array<Field, 14> kBlock = {
    KELCG_UNSIGNED(Block, IOD, 8), KELCG_UNSIGNED(Block, RESERVE, 4).withPreset(0),
    KELCG_UNSIGNED(Block, SL0, 1), KELCG_CHOICE(Block, SL0_FACTOR, SL0, kFineResolution, kCoarseResolution),
    KELCG_UNSIGNED(Block, SLI, 1), KELCG_CHOICE(Block, SLI_FACTOR, SLI, kFineResolution, kCoarseResolution),
    KELCG_SIGNED(Block, N0, 10),   KELCG_PRODUCT(Block, N0_SCALED, N0, SL0_FACTOR),
    KELCG_SIGNED(Block, NI, 11),   KELCG_PRODUCT(Block, NI_SCALED, NI, SLI_FACTOR),
    KELCG_SIGNED(Block, E0, 10),   KELCG_PRODUCT(Block, E0_SCALED, E0, SL0_FACTOR),
    KELCG_SIGNED(Block, EI, 11),   KELCG_PRODUCT(Block, EI_SCALED, EI, SLI_FACTOR)};

// 0 institution identifier "AdV", 24 sub-id, 29 reserve, 30 data set
// number, 32 satellite mask, 64 the blocks.
constexpr std::array<Field, 11> kMessage = {
    KELCG_SIGNED(Message, INSTITUTION_ID_1, 8).withPreset('A'),
    KELCG_SIGNED(Message, INSTITUTION_ID_2, 8).withPreset('d'),
    KELCG_SIGNED(Message, INSTITUTION_ID_3, 8).withPreset('V'),
    KELCG_CONSTANT(Message, REFERENCE_STATION_ID, 0),
    KELCG_CONSTANT(Message, MODIFIED_Z_COUNT, 0),
    KELCG_UNSIGNED(Message, SUB_ID, 5).withPreset(kFkpSubIdLinearGps),
    KELCG_UNSIGNED(Message, RESERVE, 1).withPreset(0),
    KELCG_UNSIGNED(Message, DATA_SET_NR, 2),
    KELCG_UNSIGNED(Message, SAT_ID, 32),
    KELCG_BIT_COUNT(Message, NO_OF_BLOCKS, SAT_ID).withPreset(0),
    kelcg::counted(KELCG_RECORD(Message, BLOCKS, FKP_LINEAR_GPS_BLOCK), KELCG_VALUE(Message, NO_OF_BLOCKS))};

constexpr std::array<kelcg::Record, 3> kRecords = {kelcg::Record{"NONE", nullptr, 0},
                                                   kelcg::record("LINEAR_GPS_BLOCK", kBlock),
                                                   kelcg::record("LINEAR_GPS", kMessage)};
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);
static_assert(kFirstCodes[FKP_LINEAR_GPS_BLOCK] == -2 && kFirstCodes[FKP_LINEAR_GPS] == -12 &&
              kFirstCodes[3] == FKP_ERR_LINEAR_GPS_DISABLED);

constexpr kelcg::DispatchEntry kDispatch[] = {{kFkpSubIdLinearGps, FKP_LINEAR_GPS}};

// The 5-bit sub-id after the 24-bit institution identifier.
constexpr std::uint32_t kTypeBitOffset = 24;
constexpr std::uint8_t kTypeBitWidth = 5;
constexpr std::uint8_t kLastRejectedByte = 1;
static_assert(offsetof(FKPState, lastRejected) == kLastRejectedByte);

const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kFkpCodec);
    return table;
}

std::uint8_t* stateBytes(FKPState* state) { return reinterpret_cast<std::uint8_t*>(state); }

}  // namespace

namespace {

constexpr kelcg::CodecSource kSource = {
    "FKP",
    kRecords.data(),
    static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),
    kDispatch,
    static_cast<std::uint16_t>(std::size(kDispatch)),
    kTypeBitOffset,
    kTypeBitWidth,
    static_cast<std::uint32_t>(offsetof(Message, SUB_ID)),
    kLastRejectedByte,
    sizeof(std::uint8_t),
    true,
};
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

constinit const kelcg::Codec kFkpCodec = kPacked.codec();

std::int32_t FKP_decode(FKPState* state, const std::uint8_t* data, std::uint16_t size, void* out) {
    return kelcg::dispatch(kFkpCodec, stateBytes(state), data, size, out);
}

const char* FKP_errorName(std::int32_t code) { return names().errorName(code); }

std::int32_t FKP_decodeLinearGps(FKPState* state, const std::uint8_t* data, std::uint16_t size,
                                 std::uint32_t* offset, void* father, std::uint32_t sizeLimit,
                                 FKP_LinearGps* record) {
    return kelcg::decodeRecord(kFkpCodec, FKP_LINEAR_GPS, stateBytes(state), data, size, offset, father,
                               sizeLimit, record);
}

std::int32_t FKP_decodeLinearGpsBlock(FKPState* state, const std::uint8_t* data, std::uint16_t size,
                                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit,
                                      FKP_LinearGpsBlock* record) {
    return kelcg::decodeRecord(kFkpCodec, FKP_LINEAR_GPS_BLOCK, stateBytes(state), data, size, offset, father,
                               sizeLimit, record);
}
