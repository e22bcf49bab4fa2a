// CMR+ codec: the tables of the three station-information records (widths
// in bits from the record's first bit), the dispatcher on TYPE, the names.
#include "engine/corrections/cmrp_codec.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

using kelcg::Field;
using Flags = CMRP_Flags;
using Location = CMRP_Location;
using Description = CMRP_Description;

constexpr std::array<Field, 12> kFlags = {KELCG_UNSIGNED(Flags, TYPE, 8).withPreset(CMRP_FLAGS),
                                          KELCG_UNSIGNED(Flags, LENGTH, 8).withPreset(0),
                                          KELCG_UNSIGNED(Flags, RESERVED, 3),
                                          KELCG_UNSIGNED(Flags, LOW_BATTERY_FLAG, 1),
                                          KELCG_UNSIGNED(Flags, LOW_MEMORY_FLAG, 1),
                                          KELCG_UNSIGNED(Flags, RESERVED2, 1),
                                          KELCG_UNSIGNED(Flags, L2_ENABLE, 1),
                                          KELCG_UNSIGNED(Flags, RESERVED3, 3),
                                          KELCG_UNSIGNED(Flags, MOTION_STATE, 2),
                                          KELCG_UNSIGNED(Flags, RESERVED4, 4),
                                          KELCG_UNSIGNED(Flags, RECEIVER_TYPE, 8),
                                          KELCG_UNSIGNED(Flags, RESERVED5, 8)};

constexpr std::array<Field, 11> kLocation = {KELCG_UNSIGNED(Location, TYPE, 8).withPreset(CMRP_LOCATION),
                                             KELCG_UNSIGNED(Location, LENGTH, 8).withPreset(0),
                                             KELCG_CONSTANT(Location, STATION_ID, 0),
                                             KELCG_SIGNED(Location, ECEF_X, 34),
                                             KELCG_SIGNED(Location, ANTENNA_HEIGHT, 14),
                                             KELCG_SIGNED(Location, ECEF_Y, 34),
                                             KELCG_SIGNED(Location, EAST_OFFSET, 14),
                                             KELCG_SIGNED(Location, ECEF_Z, 34),
                                             KELCG_SIGNED(Location, NORTH_OFFSET, 14),
                                             KELCG_UNSIGNED(Location, POSITION_COORDINATE_ACCURACY, 4),
                                             KELCG_UNSIGNED(Location, RESERVED, 4)};

// LENGTH counts the whole record: TYPE, LENGTH and 8 + 16 characters before the long ID.
constexpr std::uint8_t kDescriptionFixedBytes = 26;
constexpr std::array<Field, 6> kDescription = {
    KELCG_UNSIGNED(Description, TYPE, 8).withPreset(CMRP_DESCRIPTION),
    KELCG_UNSIGNED(Description, LENGTH, 8).withPreset(0),
    KELCG_TEXT(Description, SHORT_STATION_ID),
    KELCG_TEXT(Description, COGO_CODE),
    KELCG_DIFFERENCE(Description, LONG_STATION_ID_LENGTH, LENGTH, kDescriptionFixedBytes, true).withPreset(0),
    kelcg::withIntegerOverflowCode(kelcg::counted(KELCG_TEXT(Description, LONG_STATION_ID_NUMBER),
                                                  KELCG_VALUE(Description, LONG_STATION_ID_LENGTH)))};

constexpr std::array<kelcg::Record, kCmrpKindCount + 1> records() {
    std::array<kelcg::Record, kCmrpKindCount + 1> r{};
    r[0] = kelcg::Record{"MESSAGE_NULL", nullptr, 0};
    r[CMRP_FLAGS] = kelcg::record("FLAGS", kFlags);
    r[CMRP_LOCATION] = kelcg::record("LOCATION", kLocation);
    r[CMRP_DESCRIPTION] = kelcg::record("DESCRIPTION", kDescription);
    return r;
}
constexpr auto kRecords = records();
constexpr auto kFirstCodes = kelcg::firstCodes(kRecords);

// TYPE values in the order they are tested.
constexpr kelcg::DispatchEntry kDispatch[] = {
    {CMRP_FLAGS, CMRP_FLAGS}, {CMRP_LOCATION, CMRP_LOCATION}, {CMRP_DESCRIPTION, CMRP_DESCRIPTION}};

static_assert(kFirstCodes[CMRP_LOCATION] == -16 && kFirstCodes[CMRP_DESCRIPTION] == -28 &&
              kFirstCodes[kCmrpKindCount + 1] == CMRP_ERR_FLAGS_DISABLED);
static_assert(CMRP_ERR_FLAGS_DISABLED - static_cast<std::int32_t>(std::size(kDispatch)) ==
              CMRP_ERR_INVALID_MESSAGE);
static_assert(offsetof(CMRP_Flags, TYPE) == offsetof(CMRP_Location, TYPE) &&
              offsetof(CMRP_Flags, TYPE) == offsetof(CMRP_Description, TYPE));

const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kCmrpCodec);
    return table;
}

std::uint8_t* stateBytes(CMRPState* state) { return state != nullptr ? &state->enable : nullptr; }

}  // namespace

namespace {

constexpr kelcg::CodecSource kSource = {
    "CMRP",
    kRecords.data(),
    static_cast<std::uint32_t>(kRecords.size()),
    kFirstCodes.data(),
    kDispatch,
    static_cast<std::uint16_t>(std::size(kDispatch)),
    0,
    8,
    static_cast<std::uint32_t>(offsetof(CMRP_Flags, TYPE)),
    static_cast<std::uint8_t>(offsetof(CMRPState, lastUnmatchedType)),
    1,
    true,
};
constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);

}  // namespace

constinit const kelcg::Codec kCmrpCodec = kPacked.codec();

std::int32_t CMRP_decode(CMRPState* state, const std::uint8_t* data, std::uint16_t size, void* out) {
    return kelcg::dispatch(kCmrpCodec, stateBytes(state), data, size, out);
}

const char* CMRP_errorName(std::int32_t code) { return names().errorName(code); }

const char* CMRP_messageName(std::uint32_t kind) { return names().messageName(kind); }

#define CMRP_DEFINE_DECODER(name, Record, kind)                                                              \
    std::int32_t name(CMRPState* state, const std::uint8_t* data, std::uint16_t size, std::uint32_t* offset, \
                      void* father, std::uint32_t sizeLimit, Record* record) {                               \
        return kelcg::decodeRecord(kCmrpCodec, (kind), stateBytes(state), data, size, offset, father,        \
                                   sizeLimit, record);                                                       \
    }
CMRP_DEFINE_DECODER(CMRP_decodeFlags, CMRP_Flags, CMRP_FLAGS)
CMRP_DEFINE_DECODER(CMRP_decodeLocation, CMRP_Location, CMRP_LOCATION)
CMRP_DEFINE_DECODER(CMRP_decodeDescription, CMRP_Description, CMRP_DESCRIPTION)
#undef CMRP_DEFINE_DECODER
