// FKP codec: the linear GPS block of area-correction parameters carried in
// the data bytes of RTCM 2 message 59 (institution identifier, sub-id 5),
// decoded on the table-driven codec engine (engine/runtime/kelcg_codec.h).
// Per satellite of the 32-bit satellite mask, in the order of its set bits,
// one 56-bit block holds the issue of data and the four FKP parameters with
// their resolution flags: N0 and E0 (geometric, ppm) and NI and EI
// (ionospheric, ppm). Besides the raw integers every block keeps the
// resolutions chosen by the flags and the scaled parameters, each formed in
// single precision right after its field.
//
// Error codes -1 to -24: -2 to -11 the block record, -12 to -21 the linear
// GPS record, -22 DISABLED, -23 INVALID_MESSAGE (input under 4 bytes, other
// sub-id), -24 EOF; FKP_errorName names them, "FKP_ERR_NONE" for 0 and
// above, "???" for any other code.
#pragma once

#include <cstdint>

#include "engine/qbn/nav_message.h"
#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

enum FKPKind : std::uint32_t {
    FKP_LINEAR_GPS_BLOCK = 1,
    FKP_LINEAR_GPS = 2,
};

inline constexpr std::int32_t FKP_ERR_INVALID_CRC = -1;
inline constexpr std::int32_t FKP_ERR_LINEAR_GPS_DISABLED = -22;
inline constexpr std::int32_t FKP_ERR_INVALID_MESSAGE = -23;
inline constexpr std::int32_t FKP_ERR_EOF = -24;
inline constexpr std::uint8_t kFkpSubIdLinearGps = 5;
inline constexpr std::uint32_t kFkpMaxBlocks = 12;

// Decoder state: enable bit 0x20 of byte 0 (kind 2) and the sub-id of the
// last message no kind took.
struct FKPState {
    std::uint8_t enable;
    std::uint8_t lastRejected;
};
static_assert(sizeof(FKPState) == 2, "FKPState is 2 bytes");

// One satellite's parameters; *_FACTOR is 0.01 for a flag of 0 and 0.04
// for a flag of 1, *_SCALED the raw value times its factor.
struct FKP_LinearGpsBlock {
    kelcg_header header;
    std::uint8_t IOD;
    std::uint8_t RESERVE;
    std::uint8_t SL0;
    std::uint8_t SLI;
    std::int16_t N0;
    std::int16_t NI;
    std::int16_t E0;
    std::int16_t EI;
    float SL0_FACTOR;
    float SLI_FACTOR;
    float N0_SCALED;
    float NI_SCALED;
    float E0_SCALED;
    float EI_SCALED;
};

// The message: institution identifier, sub-id, data set number, satellite
// mask (bit 0 = GPS PRN 1) and one block per set bit. The station id and
// modified Z-count are not on the wire: 0 until the caller fills them from
// the enclosing message 59.
struct FKP_LinearGps {
    kelcg_header header;
    char INSTITUTION_ID_1;
    char INSTITUTION_ID_2;
    char INSTITUTION_ID_3;
    std::uint16_t REFERENCE_STATION_ID;
    std::uint16_t MODIFIED_Z_COUNT;
    std::uint8_t SUB_ID;
    std::uint8_t RESERVE;
    std::uint8_t DATA_SET_NR;
    std::uint32_t SAT_ID;
    std::uint8_t NO_OF_BLOCKS;
    FKP_LinearGpsBlock BLOCKS[kFkpMaxBlocks];
};
static_assert(sizeof(FKP_LinearGps) <= Kel::Nav::kMessagePayloadSize,
              "the FKP record fits a message payload");

extern const kelcg::Codec kFkpCodec;

// The data bytes of one message 59 into out (an FKP_LinearGps at any
// alignment): bits consumed, or a negative code. With a state, a cleared
// enable bit gives -22, and a message no kind takes leaves its sub-id in
// lastRejected (0 for an input under 4 bytes).
std::int32_t FKP_decode(FKPState* state, const std::uint8_t* data, std::uint16_t size, void* out);

// Name of a code; never null.
const char* FKP_errorName(std::int32_t code);

// Record decoders: (state, passed on; data; size in bytes; in/out bit
// cursor; father or null; size limit in bits or 0; record).
std::int32_t FKP_decodeLinearGps(FKPState* state, const std::uint8_t* data, std::uint16_t size,
                                 std::uint32_t* offset, void* father, std::uint32_t sizeLimit,
                                 FKP_LinearGps* record);
std::int32_t FKP_decodeLinearGpsBlock(FKPState* state, const std::uint8_t* data, std::uint16_t size,
                                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit,
                                      FKP_LinearGpsBlock* record);
