// CMR+ codec: the records of the station information that a CMR+ station
// spreads over its pages (flags, location, description), each beginning
// with an 8-bit TYPE and an 8-bit LENGTH; one record decoded from the start
// of the bytes given, on the table-driven codec engine. A record carries no
// padding: flags take 6 bytes, location 21, description 26 + n.
//
// Error codes -1 to -41: -2 to -36 the fields and checks of the three
// records; -37 to -39 their DISABLED codes; -40 INVALID_MESSAGE (TYPE
// outside 1-3, fewer than 2 bytes); -41 EOF. INVALID_CRC, EOF and the long
// ID's INTEGER_OVERFLOW are names only.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

enum CMRPKind : std::uint32_t {
    CMRP_FLAGS = 1,
    CMRP_LOCATION = 2,
    CMRP_DESCRIPTION = 3,
};
inline constexpr std::uint32_t kCmrpKindCount = 3;

inline constexpr std::int32_t CMRP_ERR_INVALID_CRC = -1;
inline constexpr std::int32_t CMRP_ERR_FLAGS_DISABLED = -37;
inline constexpr std::int32_t CMRP_ERR_INVALID_MESSAGE = -40;
inline constexpr std::int32_t CMRP_ERR_EOF = -41;

// Decoder state: enable bits 0x40 flags, 0x20 location, 0x10 description
// in byte 0; the TYPE of the last record that matched no kind in byte 1.
struct CMRPState {
    std::uint8_t enable;
    std::uint8_t lastUnmatchedType;
};
static_assert(sizeof(CMRPState) == 2, "CMRPState is 2 bytes");

// Kind 1: station flags (48 bits).
struct CMRP_Flags {
    kelcg_header header;
    std::uint8_t TYPE;
    std::uint8_t LENGTH;
    std::uint8_t RESERVED;
    std::uint8_t LOW_BATTERY_FLAG;
    std::uint8_t LOW_MEMORY_FLAG;
    std::uint8_t RESERVED2;
    std::uint8_t L2_ENABLE;
    std::uint8_t RESERVED3;
    std::uint8_t MOTION_STATE;
    std::uint8_t RESERVED4;
    std::uint8_t RECEIVER_TYPE;
    std::uint8_t RESERVED5;
};

// Kind 2: station location (168 bits).
struct CMRP_Location {
    kelcg_header header;
    std::uint8_t TYPE;
    std::uint8_t LENGTH;
    std::uint8_t STATION_ID;      // not on the wire: 0, then the page set's station
    std::int64_t ECEF_X;          // mm
    std::int16_t ANTENNA_HEIGHT;  // mm
    std::int64_t ECEF_Y;          // mm
    std::int16_t EAST_OFFSET;     // mm
    std::int64_t ECEF_Z;          // mm
    std::int16_t NORTH_OFFSET;    // mm
    std::uint8_t POSITION_COORDINATE_ACCURACY;
    std::uint8_t RESERVED;
};

// Kind 3: station description (26 + n bytes; LENGTH counts the record).
struct CMRP_Description {
    kelcg_header header;
    std::uint8_t TYPE;
    std::uint8_t LENGTH;
    char SHORT_STATION_ID[9];
    char COGO_CODE[17];
    std::uint8_t LONG_STATION_ID_LENGTH;  // LENGTH - 26, at least 0
    char LONG_STATION_ID_NUMBER[52];
};

// Output of CMRP_decode.
union CMRP_Record {
    kelcg_header header;
    CMRP_Flags flags;
    CMRP_Location location;
    CMRP_Description description;
};

extern const kelcg::Codec kCmrpCodec;

// One record from the start of data (size bytes allowed) into out, at any
// alignment: bits consumed or a negative code. With a state, a cleared
// enable bit gives the DISABLED code and an unknown TYPE is remembered (0
// for an input under 2 bytes).
std::int32_t CMRP_decode(CMRPState* state, const std::uint8_t* data, std::uint16_t size, void* out);

// "CMRP_ERR_NONE" for 0 and above, the name of -1 to -41, else "???".
const char* CMRP_errorName(std::int32_t code);
// "CMRP_MESSAGE_NULL" (0), "CMRP_FLAGS", "CMRP_LOCATION", "CMRP_DESCRIPTION", else "???".
const char* CMRP_messageName(std::uint32_t kind);

#define CMRP_DECLARE_DECODER(name, Record)                                                                   \
    std::int32_t name(CMRPState* state, const std::uint8_t* data, std::uint16_t size, std::uint32_t* offset, \
                      void* father, std::uint32_t sizeLimit, Record* record)
CMRP_DECLARE_DECODER(CMRP_decodeFlags, CMRP_Flags);
CMRP_DECLARE_DECODER(CMRP_decodeLocation, CMRP_Location);
CMRP_DECLARE_DECODER(CMRP_decodeDescription, CMRP_Description);
#undef CMRP_DECLARE_DECODER
