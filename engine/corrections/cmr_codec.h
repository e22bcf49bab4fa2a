// CMR codec (Compact Measurement Record): one whole frame (STX, STATUS,
// TYPE, LENGTH, body, CHECKSUM, ETX) decoded into one record of raw,
// unscaled wire integers on the table-driven codec engine
// (engine/runtime/kelcg_codec.h). Frame types: 0x93 standard frames, whose
// 3-bit message type picks observables (0 GPS, 3 GLONASS), the station
// location (1) or the station description (2); 0x94 CMR+ frames carrying one
// 7-byte page of station information; 0x98 wrapped frames, of which only
// message type 0 is known. Nothing is compared with STX, ETX, LENGTH or the
// checksum: the framer's business. LENGTH bounds nothing, except that the
// wrapped record's data count is LENGTH - 1 in 8 bits.
//
// Error codes -1 to -129: per record, one code per field and check, record
// by record in kind order; -123 to -127 the DISABLED codes of kinds 1, 3, 4,
// 5 and 7; -128 INVALID_MESSAGE (unknown type, frame under 4 bytes, or under
// 6 bytes for the message-type tests); -129 EOF. The INVALID_CRC, CHECKSUM
// and INTEGER_OVERFLOW codes are names only.
#pragma once

#include <cstdint>

#include "engine/corrections/cmr_state.h"
#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

enum CMRKind : std::uint32_t {
    CMR_SCROLLING_STATION_INFORMATION = 1,  // 0x94 page
    CMR_L2_DATA = 2,                        // inside an observables block
    CMR_LOCATION = 3,                       // 0x93, message type 1
    CMR_DESCRIPTION = 4,                    // 0x93, message type 2
    CMR_CMRW0 = 5,                          // 0x98, message type 0
    CMR_OBSERVABLES_BLOCK = 6,              // inside an observables record
    CMR_OBSERVABLES = 7,                    // 0x93, message type 0 or 3
};
inline constexpr std::uint32_t kCmrKindCount = 7;

// Frame types (byte 2) and standard-frame message types (bits 40-42).
inline constexpr std::uint8_t kCmrTypeStandard = 0x93;
inline constexpr std::uint8_t kCmrTypePage = 0x94;
inline constexpr std::uint8_t kCmrTypeWrapped = 0x98;
inline constexpr std::uint8_t kCmrMessageGpsObservables = 0;
inline constexpr std::uint8_t kCmrMessageLocation = 1;
inline constexpr std::uint8_t kCmrMessageDescription = 2;
inline constexpr std::uint8_t kCmrMessageGlonassObservables = 3;

inline constexpr std::int32_t CMR_ERR_INVALID_CRC = -1;
inline constexpr std::int32_t CMR_ERR_SCROLLING_STATION_INFORMATION_DISABLED = -123;
inline constexpr std::int32_t CMR_ERR_OBSERVABLES_DISABLED = -127;
inline constexpr std::int32_t CMR_ERR_INVALID_MESSAGE = -128;
inline constexpr std::int32_t CMR_ERR_EOF = -129;

// Frame head of every frame record.
#define CMR_FRAME_HEAD   \
    std::uint8_t STX;    \
    std::uint8_t STATUS; \
    std::uint8_t TYPE;   \
    std::uint8_t LENGTH /* body bytes */

// Station head of the location and description records (bits 32-79).
#define CMR_STATION_HEAD                                      \
    std::uint8_t VERSION_NUMBER;                              \
    std::uint8_t STATION_ID;                                  \
    std::uint8_t MESSAGE_TYPE;                                \
    std::uint8_t LOW_BATTERY_FLAG;                            \
    std::uint8_t LOW_MEMORY_FLAG;                             \
    std::uint8_t RESERVED1;                                   \
    std::uint8_t L2_ENABLE;                                   \
    std::uint8_t RESERVED2;                                   \
    std::uint32_t EPOCH_TIME; /* ms, rolls over at 240,000 */ \
    std::uint8_t MOTION_STATE;                                \
    std::uint8_t RESERVED3;                                   \
    std::uint8_t ANTENNA_TYPE /* CMR antenna identifier */

// Kind 1: one CMR+ page (16-byte frame).
struct CMR_ScrollingStationInformation {
    kelcg_header header;
    CMR_FRAME_HEAD;
    std::uint8_t STATION_ID;      // CMR+ station number
    std::uint8_t PAGE_INDEX;      // this page
    std::uint8_t MAX_PAGE_INDEX;  // pages of the set
    std::uint8_t DATA[7];
    std::uint8_t CHECKSUM;
    std::uint8_t ETX;
};

// Kind 2: L2 data of one satellite (56 bits).
struct CMR_L2Data {
    kelcg_header header;
    std::uint8_t L2_CODE_AVAILABLE;
    std::uint8_t P_CODE_X_CORRELATION;
    std::uint8_t CODE_VALID;
    std::uint8_t PHASE_VALID;
    std::uint8_t PHASE_FULL;
    std::uint8_t RESERVED4;
    std::int16_t L2_RANGE_L1_RANGE;   // cm
    std::int32_t L2_CARRIER_L1_CODE;  // 1/256 cycle
    std::uint8_t L2_SNR;
    std::uint8_t L2_CYCLE_SLIP;
};

// Kind 3: reference-station location (31-byte frame).
struct CMR_Location {
    kelcg_header header;
    CMR_FRAME_HEAD;
    CMR_STATION_HEAD;
    std::int64_t ECEF_X;          // mm
    std::int16_t ANTENNA_HEIGHT;  // mm
    std::int64_t ECEF_Y;          // mm
    std::int16_t EAST_OFFSET;     // mm
    std::int64_t ECEF_Z;          // mm
    std::int16_t NORTH_OFFSET;    // mm
    std::uint8_t POSITION_COORDINATE_ACCURACY;
    std::uint8_t RESERVED5;
    std::uint8_t CHECKSUM;
    std::uint8_t ETX;
};

// Kind 4: reference-station description (12 + RECORD_LENGTH bytes).
struct CMR_Description {
    kelcg_header header;
    CMR_FRAME_HEAD;
    CMR_STATION_HEAD;
    std::uint8_t RECORD_LENGTH;  // bytes of itself and the three texts
    char SHORT_STATION_ID[9];
    char COGO_CODE[17];
    std::uint8_t LONG_STATION_ID_LENGTH;  // RECORD_LENGTH - 25, at least 0
    char LONG_STATION_ID_NUMBER[52];
    std::uint8_t CHECKSUM;
    std::uint8_t ETX;
};

// Kind 5: wrapped frame of message type 0 (LENGTH + 6 bytes).
struct CMR_Cmrw0 {
    kelcg_header header;
    CMR_FRAME_HEAD;
    std::uint8_t MESSAGE_TYPE;
    std::uint8_t DATA_COUNT;  // LENGTH - 1 in 8 bits
    std::uint8_t DATA[254];
    std::uint8_t CHECKSUM;
    std::uint8_t ETX;
};

// Kind 6: one satellite (64 bits, 120 with L2 data).
struct CMR_ObservablesBlock {
    kelcg_header header;
    std::uint8_t SV_PRN;
    std::uint8_t P_CODE_CA_CODE_FLAG;
    std::uint8_t L1_PHASE_DATA_VALID;
    std::uint8_t EXTENDED_L2_DATA_FOLLOWS;
    std::uint32_t CA_CODE_PSEUDO_RANGE;  // 1/8 cycle
    std::int32_t CARRIER_CODE;           // 1/256 cycle
    std::uint8_t SNR;
    std::uint8_t CYCLE_SLIP_COUNT;
    CMR_L2Data L2_DATA;  // kind 0 when not sent
};

inline constexpr int kCmrMaxBlocks = 31;

// Kind 7: observables of one epoch (12 + 8 per satellite + 7 per L2 bytes).
struct CMR_Observables {
    kelcg_header header;
    CMR_FRAME_HEAD;
    std::uint8_t VERSION_NUMBER;
    std::uint8_t STATION_ID;
    std::uint8_t MESSAGE_TYPE;  // 0 GPS, 3 GLONASS
    std::uint8_t NUMBER_OF_SVS;
    std::uint32_t EPOCH_TIME;  // ms, rolls over at 240,000
    std::uint8_t CLOCK_BIAS_VALIDITY;
    std::int16_t CLOCK_OFFSET;  // 0.5 us
    CMR_ObservablesBlock OBSERVABLES_BLOCKS[kCmrMaxBlocks];
    std::uint8_t CHECKSUM;
    std::uint8_t ETX;
};

#undef CMR_FRAME_HEAD
#undef CMR_STATION_HEAD

// Output of CMR_decode: the record of the decoded kind (header.kind).
union CMR_Record {
    kelcg_header header;
    CMR_ScrollingStationInformation page;
    CMR_Location location;
    CMR_Description description;
    CMR_Cmrw0 cmrw0;
    CMR_Observables observables;
};

extern const kelcg::Codec kCmrCodec;

// One whole frame (only the low 16 bits of size count) into out, a buffer
// of sizeof(CMR_Record) bytes at any alignment: bits consumed or a negative
// code. With a state, a kind whose enable bit is clear gives its DISABLED
// code, and a frame no record takes leaves its TYPE in lastUnmatchedType
// (0 for a frame under 4 bytes).
std::int32_t CMR_decode(CMRState* state, const std::uint8_t* data, std::int32_t size, void* out);

// "CMR_ERR_NONE" for 0 and above, the name of -1 to -129, else "???".
const char* CMR_errorName(std::int32_t code);

// Record decoders: (state, passed on; data; size in bytes; in/out bit
// cursor; father or null; size limit in bits or 0; record) -> bits consumed
// or a negative code.
#define CMR_DECLARE_DECODER(name, Record)                                                                   \
    std::int32_t name(CMRState* state, const std::uint8_t* data, std::uint16_t size, std::uint32_t* offset, \
                      void* father, std::uint32_t sizeLimit, Record* record)
CMR_DECLARE_DECODER(CMR_decodeScrollingStationInformation, CMR_ScrollingStationInformation);
CMR_DECLARE_DECODER(CMR_decodeL2Data, CMR_L2Data);
CMR_DECLARE_DECODER(CMR_decodeLocation, CMR_Location);
CMR_DECLARE_DECODER(CMR_decodeDescription, CMR_Description);
CMR_DECLARE_DECODER(CMR_decodeCmrw0, CMR_Cmrw0);
CMR_DECLARE_DECODER(CMR_decodeObservablesBlock, CMR_ObservablesBlock);
CMR_DECLARE_DECODER(CMR_decodeObservables, CMR_Observables);
#undef CMR_DECLARE_DECODER
