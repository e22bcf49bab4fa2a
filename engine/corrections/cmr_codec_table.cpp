// Tables of the CMR codec: the seven records in wire order (widths in bits,
// positions from bit 0 = the top bit of the frame's first byte), their
// presets (STX 0x02, ETX 0x03, the record's TYPE, spaces in the texts) and
// the DISABLED codes of the five message kinds.
#include <array>
#include <cstddef>
#include <iterator>

#include "engine/corrections/cmr_codec.h"

namespace {

using kelcg::Field;

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;

// STX, STATUS, TYPE, LENGTH (bits 0-31).
template <class R>
constexpr std::array<Field, 4> frameHead(std::uint8_t type) {
    return {KELCG_UNSIGNED(R, STX, 8).withPreset(kStx), KELCG_UNSIGNED(R, STATUS, 8).withPreset(0),
            KELCG_UNSIGNED(R, TYPE, 8).withPreset(type), KELCG_UNSIGNED(R, LENGTH, 8).withPreset(0)};
}

// CHECKSUM (read, never compared) and ETX.
template <class R>
constexpr std::array<Field, 2> frameTail() {
    return {KELCG_CHECK_BYTES(R, CHECKSUM), KELCG_UNSIGNED(R, ETX, 8).withPreset(kEtx)};
}

// Bits 32-79 of the location and description frames.
template <class R>
constexpr std::array<Field, 12> stationHead(std::uint8_t messageType) {
    return {KELCG_UNSIGNED(R, VERSION_NUMBER, 3),
            KELCG_UNSIGNED(R, STATION_ID, 5),
            KELCG_UNSIGNED(R, MESSAGE_TYPE, 3).withPreset(messageType),
            KELCG_UNSIGNED(R, LOW_BATTERY_FLAG, 1),
            KELCG_UNSIGNED(R, LOW_MEMORY_FLAG, 1),
            KELCG_UNSIGNED(R, RESERVED1, 1),
            KELCG_UNSIGNED(R, L2_ENABLE, 1),
            KELCG_UNSIGNED(R, RESERVED2, 1),
            KELCG_UNSIGNED(R, EPOCH_TIME, 18),
            KELCG_UNSIGNED(R, MOTION_STATE, 2),
            KELCG_UNSIGNED(R, RESERVED3, 4),
            KELCG_UNSIGNED(R, ANTENNA_TYPE, 8)};
}

using Page = CMR_ScrollingStationInformation;
using L2 = CMR_L2Data;
using Location = CMR_Location;
using Description = CMR_Description;
using Cmrw0 = CMR_Cmrw0;
using Block = CMR_ObservablesBlock;
using Observables = CMR_Observables;

constexpr auto kPage =
    kelcg::join(frameHead<Page>(kCmrTypePage),
                std::array<Field, 4>{KELCG_UNSIGNED(Page, STATION_ID, 8), KELCG_UNSIGNED(Page, PAGE_INDEX, 8),
                                     KELCG_UNSIGNED(Page, MAX_PAGE_INDEX, 8), KELCG_UNSIGNED(Page, DATA, 8)},
                frameTail<Page>());

constexpr std::array<Field, 10> kL2 = {KELCG_UNSIGNED(L2, L2_CODE_AVAILABLE, 1),
                                       KELCG_UNSIGNED(L2, P_CODE_X_CORRELATION, 1),
                                       KELCG_UNSIGNED(L2, CODE_VALID, 1),
                                       KELCG_UNSIGNED(L2, PHASE_VALID, 1),
                                       KELCG_UNSIGNED(L2, PHASE_FULL, 1),
                                       KELCG_UNSIGNED(L2, RESERVED4, 3),
                                       KELCG_SIGNED(L2, L2_RANGE_L1_RANGE, 16),
                                       KELCG_SIGNED(L2, L2_CARRIER_L1_CODE, 20),
                                       KELCG_UNSIGNED(L2, L2_SNR, 4),
                                       KELCG_UNSIGNED(L2, L2_CYCLE_SLIP, 8)};

constexpr auto kLocation = kelcg::join(
    frameHead<Location>(kCmrTypeStandard), stationHead<Location>(kCmrMessageLocation),
    std::array<Field, 8>{KELCG_SIGNED(Location, ECEF_X, 34), KELCG_SIGNED(Location, ANTENNA_HEIGHT, 14),
                         KELCG_SIGNED(Location, ECEF_Y, 34), KELCG_SIGNED(Location, EAST_OFFSET, 14),
                         KELCG_SIGNED(Location, ECEF_Z, 34), KELCG_SIGNED(Location, NORTH_OFFSET, 14),
                         KELCG_UNSIGNED(Location, POSITION_COORDINATE_ACCURACY, 4),
                         KELCG_UNSIGNED(Location, RESERVED5, 4)},
    frameTail<Location>());

// The long ID: RECORD_LENGTH counts itself and the 8 + 16 characters before it.
constexpr std::uint8_t kDescriptionFixedBytes = 25;
constexpr auto kDescription = kelcg::join(
    frameHead<Description>(kCmrTypeStandard), stationHead<Description>(kCmrMessageDescription),
    std::array<Field, 5>{
        KELCG_UNSIGNED(Description, RECORD_LENGTH, 8).withPreset(0),
        KELCG_TEXT(Description, SHORT_STATION_ID), KELCG_TEXT(Description, COGO_CODE),
        KELCG_DIFFERENCE(Description, LONG_STATION_ID_LENGTH, RECORD_LENGTH, kDescriptionFixedBytes, true)
            .withPreset(0),
        kelcg::withIntegerOverflowCode(kelcg::counted(KELCG_TEXT(Description, LONG_STATION_ID_NUMBER),
                                                      KELCG_VALUE(Description, LONG_STATION_ID_LENGTH)))},
    frameTail<Description>());

constexpr auto kCmrw0 = kelcg::join(
    frameHead<Cmrw0>(kCmrTypeWrapped),
    std::array<Field, 3>{KELCG_DIFFERENCE(Cmrw0, DATA_COUNT, LENGTH, 1, false).withPreset(0),
                         KELCG_UNSIGNED(Cmrw0, MESSAGE_TYPE, 8).withPreset(0),
                         kelcg::counted(KELCG_UNSIGNED(Cmrw0, DATA, 8), KELCG_VALUE(Cmrw0, DATA_COUNT))},
    frameTail<Cmrw0>());

constexpr kelcg::Condition kL2Follows = kelcg::anyBit(KELCG_VALUE(Block, EXTENDED_L2_DATA_FOLLOWS), 1);
constexpr std::array<Field, 9> kBlock = {
    KELCG_UNSIGNED(Block, SV_PRN, 5),
    KELCG_UNSIGNED(Block, P_CODE_CA_CODE_FLAG, 1),
    KELCG_UNSIGNED(Block, L1_PHASE_DATA_VALID, 1),
    KELCG_UNSIGNED(Block, EXTENDED_L2_DATA_FOLLOWS, 1),
    KELCG_UNSIGNED(Block, CA_CODE_PSEUDO_RANGE, 24),
    KELCG_SIGNED(Block, CARRIER_CODE, 20),
    KELCG_UNSIGNED(Block, SNR, 4),
    KELCG_UNSIGNED(Block, CYCLE_SLIP_COUNT, 8),
    KELCG_RECORD(Block, L2_DATA, CMR_L2_DATA).withPreset(0).when(kL2Follows)};

constexpr auto kObservables = kelcg::join(
    frameHead<Observables>(kCmrTypeStandard),
    std::array<Field, 8>{
        KELCG_UNSIGNED(Observables, VERSION_NUMBER, 3), KELCG_UNSIGNED(Observables, STATION_ID, 5),
        KELCG_UNSIGNED(Observables, MESSAGE_TYPE, 3).withPreset(kCmrMessageGpsObservables),
        KELCG_UNSIGNED(Observables, NUMBER_OF_SVS, 5).withPreset(0),
        KELCG_UNSIGNED(Observables, EPOCH_TIME, 18), KELCG_UNSIGNED(Observables, CLOCK_BIAS_VALIDITY, 2),
        KELCG_SIGNED(Observables, CLOCK_OFFSET, 12),
        kelcg::counted(KELCG_RECORD(Observables, OBSERVABLES_BLOCKS, CMR_OBSERVABLES_BLOCK),
                       KELCG_VALUE(Observables, NUMBER_OF_SVS))},
    frameTail<Observables>());

constexpr std::array<kelcg::Record, kCmrKindCount + 1> records() {
    std::array<kelcg::Record, kCmrKindCount + 1> r{};
    r[0] = kelcg::Record{"NONE", nullptr, 0};
    r[CMR_SCROLLING_STATION_INFORMATION] = kelcg::record("SCROLLING_STATION_INFORMATION", kPage);
    r[CMR_L2_DATA] = kelcg::record("L2_DATA", kL2);
    r[CMR_LOCATION] = kelcg::record("LOCATION", kLocation);
    r[CMR_DESCRIPTION] = kelcg::record("DESCRIPTION", kDescription);
    r[CMR_CMRW0] = kelcg::record("CMRW0", kCmrw0);
    r[CMR_OBSERVABLES_BLOCK] = kelcg::record("OBSERVABLES_BLOCK", kBlock);
    r[CMR_OBSERVABLES] = kelcg::record("OBSERVABLES", kObservables);
    return r;
}
constexpr auto kRecords = records();
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);

// DISABLED codes of the message kinds in kind order; 0 for the sub-records.
constexpr std::int32_t kDisabledCodes[kCmrKindCount + 1] = {0, -123, 0, -124, -125, -126, 0, -127};
constexpr std::uint16_t kMessageKindCount = 5;

static_assert(kFirstCodes[CMR_L2_DATA] == -15 && kFirstCodes[CMR_LOCATION] == -27 &&
              kFirstCodes[CMR_DESCRIPTION] == -56 && kFirstCodes[CMR_CMRW0] == -83 &&
              kFirstCodes[CMR_OBSERVABLES_BLOCK] == -95 && kFirstCodes[CMR_OBSERVABLES] == -105 &&
              kFirstCodes[kCmrKindCount + 1] == CMR_ERR_SCROLLING_STATION_INFORMATION_DISABLED);
static_assert(CMR_ERR_SCROLLING_STATION_INFORMATION_DISABLED - kMessageKindCount == CMR_ERR_INVALID_MESSAGE);

// The common frame head lies at the same place in every frame record.
static_assert(offsetof(Page, TYPE) == offsetof(Location, TYPE) &&
              offsetof(Page, TYPE) == offsetof(Description, TYPE) &&
              offsetof(Page, TYPE) == offsetof(Cmrw0, TYPE) &&
              offsetof(Page, TYPE) == offsetof(Observables, TYPE));

}  // namespace

namespace {

constexpr kelcg::CodecSource kSource = {
    "CMR",
    kRecords.data(),
    static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),
    nullptr,  // CMR_decode tests the frame types itself
    0,
    16,
    8,
    static_cast<std::uint32_t>(offsetof(Page, TYPE)),
    static_cast<std::uint8_t>(offsetof(CMRState, lastUnmatchedType)),
    1,
    true,
    kDisabledCodes,
    kMessageKindCount,
};
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

constinit const kelcg::Codec kCmrCodec = kPacked.codec();
