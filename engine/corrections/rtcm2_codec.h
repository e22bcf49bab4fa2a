// RTCM 2 codec: one RTCM 10402.3 message, its 30-bit words already stripped
// of their parity bits (three data bytes per word, D1 first), decoded into
// one record of raw, unscaled wire integers on the table-driven codec
// engine (engine/runtime/kelcg_codec.h). The 6-bit message type of the
// first header word picks the record; the preamble is read, not compared;
// there is no CRC and no byte alignment: a record ends after its last field.
// Bounds come from the byte length only.
//
// Records: every record starts with kelcg_header; a message record then
// holds the two header words (RTCM 10402.3 section 4.3.1) and its body;
// wire fields are stored in the smallest of 8, 16, 32 or 64 bits that holds
// them (signed fields sign-extended). The entry counts of the repeated parts
// are derived from NO_OF_DATA_WORDS (N) as soon as N is read. The record
// catalogue numbers the 54 records of the codec (the kind, also the enable
// bit and the order of the error codes). This file defines the DGNSS
// correction and reference-station messages (1, 3, 9, 22, 23, 24, 31, 32,
// 34), the ionosphere, ephemeris, text and proprietary messages (15, 16, 17,
// 59) and the RTK messages 18-21; the records of the variant correction
// messages 38-57 are in rtcmv_messages.h. All tables are in
// rtcm2_codec_table.cpp.
//
// Error codes -1 to -637: per record, one code per field and check, in
// catalogue order; -603 to -635 the DISABLED code of each message kind k,
// -(581 + k); -636 INVALID_MESSAGE (unsupported type, input under 2 bytes);
// -637 EOF. RTCM2_errorName names them, "RTCM2_ERR_NONE" for 0 and above,
// "???" for any other code.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm2_header.h"
#include "engine/corrections/rtcm2_state.h"
#include "engine/corrections/rtcmv_messages.h"
#include "engine/qbn/nav_message.h"
#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

// Record kinds: the record catalogue. Kinds 1-21 are entries that occur only
// inside messages; kinds 22-54 are the messages, in dispatch order.
enum RTCM2Kind : std::uint32_t {
    RTCM2_TYPE_15 = 1,
    RTCM2_TYPE_17 = 2,
    RTCM2_DGNSS = 3,
    RTCM2_RTK_18 = 4,
    RTCM2_RTK_19 = 5,
    RTCM2_RTK_20 = 6,
    RTCM2_RTK_21 = 7,
    RTCM2_WACORRECTION = 8,
    RTCM2_JPL_46 = 9,
    RTCM2_JPL_47 = 10,
    RTCM2_JPL_48 = 11,
    RTCM2_JPL_49 = 12,
    RTCM2_OCDS_39 = 13,
    RTCM2_OCDS_40 = 14,
    RTCM2_OCDS_51 = 15,
    RTCM2_OCDS_52 = 16,
    RTCM2_OCDS_53 = 17,
    RTCM2_OCDS_54 = 18,
    RTCM2_OCDS_55 = 19,
    RTCM2_OCDS_56 = 20,
    RTCM2_OCDS_57 = 21,
    RTCM2_MESSAGE_TYPE_3 = 22,
    RTCM2_MESSAGE_TYPE_16 = 23,
    RTCM2_MESSAGE_TYPE_22 = 24,
    RTCM2_MESSAGE_TYPE_23 = 25,
    RTCM2_MESSAGE_TYPE_24 = 26,
    RTCM2_MESSAGE_TYPE_32 = 27,
    RTCM2_MESSAGE_TYPE_59 = 28,
    RTCM2_MESSAGE_TYPE_1 = 29,
    RTCM2_MESSAGE_TYPE_9 = 30,
    RTCM2_MESSAGE_TYPE_15 = 31,
    RTCM2_MESSAGE_TYPE_17 = 32,
    RTCM2_MESSAGE_TYPE_18 = 33,
    RTCM2_MESSAGE_TYPE_19 = 34,
    RTCM2_MESSAGE_TYPE_20 = 35,
    RTCM2_MESSAGE_TYPE_21 = 36,
    RTCM2_MESSAGE_TYPE_31 = 37,
    RTCM2_MESSAGE_TYPE_34 = 38,
    RTCM2_MESSAGE_TYPE_38 = 39,
    RTCM2_MESSAGE_TYPE_39 = 40,
    RTCM2_MESSAGE_TYPE_40 = 41,
    RTCM2_MESSAGE_TYPE_44 = 42,
    RTCM2_MESSAGE_TYPE_46 = 43,
    RTCM2_MESSAGE_TYPE_47 = 44,
    RTCM2_MESSAGE_TYPE_48 = 45,
    RTCM2_MESSAGE_TYPE_49 = 46,
    RTCM2_MESSAGE_TYPE_50 = 47,
    RTCM2_MESSAGE_TYPE_51 = 48,
    RTCM2_MESSAGE_TYPE_52 = 49,
    RTCM2_MESSAGE_TYPE_53 = 50,
    RTCM2_MESSAGE_TYPE_54 = 51,
    RTCM2_MESSAGE_TYPE_55 = 52,
    RTCM2_MESSAGE_TYPE_56 = 53,
    RTCM2_MESSAGE_TYPE_57 = 54,
};
inline constexpr std::uint32_t kRtcm2KindCount = 54;
inline constexpr std::uint32_t kRtcm2FirstMessageKind = RTCM2_MESSAGE_TYPE_3;

// Codes with a meaning of their own (the others name a record's field).
inline constexpr std::int32_t RTCM2_ERR_INVALID_CRC = -1;
inline constexpr std::int32_t RTCM2_ERR_INVALID_MESSAGE = -636;
inline constexpr std::int32_t RTCM2_ERR_EOF = -637;
// DISABLED code of message kind k.
constexpr std::int32_t RTCM2_disabledCode(std::uint32_t kind) {
    return -581 - static_cast<std::int32_t>(kind);
}

// One satellite's pseudorange correction (types 1, 9, 31, 34): PRC 0.02 m
// or 0.32 m by the scale factor, RRC 0.002 m/s or 0.032 m/s.
struct RTCM2_Dgnss {
    kelcg_header header;
    std::uint8_t SCALE_FACTOR;
    std::uint8_t UDRE;
    std::uint8_t SATELLITE_ID;  // 0 stands for 32
    std::int16_t PRC;
    std::int8_t RRC;
    std::uint8_t ISSUE_OF_DATA;
};

// Corrections of types 1 and 31 (capacity 18) or 9 and 34 (capacity 3):
// (3 x N) div 5 entries.
template <unsigned Capacity>
struct RTCM2_Corrections {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t NO_OF_CORRECTIONS;
    RTCM2_Dgnss CORRECTIONS[Capacity];
};
using RTCM2_MT1 = RTCM2_Corrections<18>;
using RTCM2_MT9 = RTCM2_Corrections<3>;
using RTCM2_MT31 = RTCM2_Corrections<18>;
using RTCM2_MT34 = RTCM2_Corrections<3>;

// Reference-station ECEF coordinates of types 3 and 32, 0.01 m.
struct RTCM2_StationCoordinates {
    kelcg_header header;
    RTCM2_HEADER;
    std::int32_t ECEF_X;
    std::int32_t ECEF_Y;
    std::int32_t ECEF_Z;
};
using RTCM2_MT3 = RTCM2_StationCoordinates;
using RTCM2_MT32 = RTCM2_StationCoordinates;

// Extended reference-station parameters: L1 deltas always (1/256 cm), the
// indicators and the phase-centre height (1/16 cm) for N = 2 or 3, the L2
// deltas for N = 3.
struct RTCM2_MT22 {
    kelcg_header header;
    RTCM2_HEADER;
    std::int8_t L1_ECEF_DELTA_X;
    std::int8_t L1_ECEF_DELTA_Y;
    std::int8_t L1_ECEF_DELTA_Z;
    std::uint8_t RESERVED;
    std::uint8_t CONSTELLATION;
    std::uint8_t AT_INDICATOR;
    std::uint8_t ARP_INDICATOR;
    std::uint8_t HEIGHT_INDICATOR;
    std::uint32_t PHASE_CENTER_HEIGHT;
    std::int8_t L2_ECEF_DELTA_X;
    std::int8_t L2_ECEF_DELTA_Y;
    std::int8_t L2_ECEF_DELTA_Z;
};

// Antenna type definition: descriptor, setup id and (with the serial flag)
// serial number, each string 0-terminated.
struct RTCM2_MT23 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t RESERVED;
    std::uint8_t ARP_INDICATOR;
    std::uint8_t SERIAL_FLAG;
    std::uint8_t NAD;
    char ANTENNA_DESCRIPTOR[32];
    std::uint8_t SETUP_ID;
    std::uint8_t RESERVED2;
    std::uint8_t NAS;
    char ANTENNA_SERIAL_NUMBER[32];
};

// Antenna reference point, ECEF in 0.0001 m; the antenna height (0.0001 m)
// only with the height indicator.
struct RTCM2_MT24 {
    kelcg_header header;
    RTCM2_HEADER;
    std::int64_t ECEF_X;
    std::uint8_t RESERVED;
    std::int64_t ECEF_Y;
    std::uint8_t RESERVED2;
    std::int64_t ECEF_Z;
    std::uint8_t CONSTELLATION;
    std::uint8_t HEIGHT_INDICATOR;
    std::uint32_t ANTENNA_HEIGHT;
    std::uint8_t RESERVED3;
};

// One satellite's ionospheric delay of type 15: delay 0.001 m, rate of
// change 0.05 mm/s.
struct RTCM2_Type15 {
    kelcg_header header;
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t SATELLITE_ID;
    std::uint16_t DELAY;
    std::int16_t RATE_OF_CHANGE;
};

// Ionospheric delays: (2 x N) div 3 entries.
struct RTCM2_MT15 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t NO_OF_CORRECTIONS;
    RTCM2_Type15 CORRECTIONS[32];
};

// Special message: 3 x N characters, 0-terminated.
struct RTCM2_MT16 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t NO_OF_CHARACTERS;
    char MESSAGE[91];
};

// GPS ephemeris and clock of type 17, with the subframe 1-3 scale factors
// of IS-GPS-200 table 20-I and 20-III.
struct RTCM2_Type17 {
    kelcg_header header;
    std::uint16_t WEEK_NUMBER;
    std::int16_t IDOT;  // 2^-43 semicircles/s
    std::uint8_t IODE;
    std::uint16_t T_OC;     // 2^4 s
    std::int16_t A_F1;      // 2^-43 s/s
    std::int8_t A_F2;       // 2^-55 s/s^2
    std::int16_t C_RS;      // 2^-5 m
    std::int16_t DEL_N;     // 2^-43 semicircles/s
    std::int16_t C_UC;      // 2^-29 rad
    std::uint32_t E;        // 2^-33
    std::int16_t C_US;      // 2^-29 rad
    std::uint32_t SQRT_A;   // 2^-19 m^1/2
    std::uint16_t T_OE;     // 2^4 s
    std::int32_t OMEGA_0;   // 2^-31 semicircles
    std::int16_t C_IC;      // 2^-29 rad
    std::int32_t I_0;       // 2^-31 semicircles
    std::int16_t C_IS;      // 2^-29 rad
    std::int32_t OMEGA;     // 2^-31 semicircles
    std::int16_t C_RC;      // 2^-5 m
    std::int32_t OMEGADOT;  // 2^-43 semicircles/s
    std::int32_t M_0;       // 2^-31 semicircles
    std::uint16_t IODC;
    std::int32_t A_F0;    // 2^-31 s
    std::uint8_t PRN_ID;  // 0 stands for 32
    std::uint8_t FILL1;
    std::int8_t T_GD;  // 2^-31 s
    std::uint8_t CODE_ON_L2;
    std::uint8_t SV_ACCURACY;
    std::uint8_t SV_HEALTH;
    std::uint8_t L2P_DATA_FLAG;
    std::uint8_t FILL2;
};

// GPS ephemeris: the header and one embedded ephemeris entry.
struct RTCM2_MT17 {
    kelcg_header header;
    RTCM2_HEADER;
    RTCM2_Type17 GPS_EPHEMERIS;
};

// Proprietary message: 3 x N data bytes (FKP blocks among others).
struct RTCM2_MT59 {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t NO_OF_BYTES;
    std::uint8_t DATA[93];
};

// The first data word of every RTK entry; SPARE is not on the wire (0).
#define RTCM2_RTK_ENTRY_HEAD       \
    kelcg_header header;           \
    std::uint8_t MULTIPLE_MESSAGE; \
    std::uint8_t CODE;             \
    std::uint8_t CONSTELLATION;    \
    std::uint8_t SATELLITE_ID;     \
    std::uint8_t SPARE

// Uncorrected carrier phase, 1/256 cycle.
struct RTCM2_Rtk18 {
    RTCM2_RTK_ENTRY_HEAD;
    std::uint8_t DATA_QUALITY;
    std::uint8_t CUMULATIVE_LOSS_OF_CONTINUITY;
    std::int32_t CARRIER_PHASE;
};

// Uncorrected pseudorange, 0.02 m.
struct RTCM2_Rtk19 {
    RTCM2_RTK_ENTRY_HEAD;
    std::uint8_t DATA_QUALITY;
    std::uint8_t MULTIPATH_ERROR;
    std::uint32_t PSEUDORANGE;
};

// Carrier-phase correction, 1/256 cycle.
struct RTCM2_Rtk20 {
    RTCM2_RTK_ENTRY_HEAD;
    std::uint8_t DATA_QUALITY;
    std::uint8_t CUMULATIVE_LOSS_OF_CONTINUITY;
    std::uint8_t ISSUE_OF_DATA_TIME_OF_DAY;
    std::int32_t CARRIER_PHASE_CORRECTION;
};

// Pseudorange correction (PSEUDORANGE_SCALE m per unit: 0.02 or 0.32 by the
// factor flag) and range-rate correction (0.002 or 0.032 m/s).
struct RTCM2_Rtk21 {
    RTCM2_RTK_ENTRY_HEAD;
    std::uint8_t RANGE_RATE_CORRECTION_FACTOR;
    std::uint8_t DATA_QUALITY;
    std::uint8_t PSEUDORANGE_CORRECTION_FACTOR;
    std::uint8_t MULTIPATH_ERROR;
    std::uint8_t ISSUE_OF_DATA_TIME_OF_DAY;
    std::int16_t PSEUDORANGE_CORRECTION;
    std::int8_t RANGE_RATE_CORRECTION;
    double PSEUDORANGE_SCALE;  // m per unit of PSEUDORANGE_CORRECTION
};

// RTK messages 18-21: the measurement word (frequency, smoothing interval,
// GNSS time of measurement in microseconds) and N div 2 entries.
template <class Entry>
struct RTCM2_Rtk {
    kelcg_header header;
    RTCM2_HEADER;
    std::uint8_t FREQUENCY;
    std::uint8_t SMOOTHING_INTERVAL;
    std::uint32_t GNSS_TIME_OF_MEASUREMENT;
    std::uint8_t NO_OF_ENTRIES;
    Entry DATA[15];
};
using RTCM2_MT18 = RTCM2_Rtk<RTCM2_Rtk18>;
using RTCM2_MT19 = RTCM2_Rtk<RTCM2_Rtk19>;
using RTCM2_MT20 = RTCM2_Rtk<RTCM2_Rtk20>;
using RTCM2_MT21 = RTCM2_Rtk<RTCM2_Rtk21>;

// Output of RTCM2_decode: the record of the decoded kind (header.kind).
union RTCM2_Record {
    kelcg_header header;
    RTCM2_MT1 mt1;
    RTCM2_MT3 mt3;
    RTCM2_MT9 mt9;
    RTCM2_MT15 mt15;
    RTCM2_MT16 mt16;
    RTCM2_MT17 mt17;
    RTCM2_MT18 mt18;
    RTCM2_MT19 mt19;
    RTCM2_MT20 mt20;
    RTCM2_MT21 mt21;
    RTCM2_MT22 mt22;
    RTCM2_MT23 mt23;
    RTCM2_MT24 mt24;
    RTCM2_MT31 mt31;
    RTCM2_MT32 mt32;
    RTCM2_MT34 mt34;
    RTCM2_MT59 mt59;
    RTCM2_MT38 mt38;
    RTCM2_MT39 mt39;
    RTCM2_MT40 mt40;
    RTCM2_MT44 mt44;
    RTCM2_MT46 mt46;
    RTCM2_MT47 mt47;
    RTCM2_MT48 mt48;
    RTCM2_MT49 mt49;
    RTCM2_MT50 mt50;
    RTCM2_MT51 mt51;
    RTCM2_MT52 mt52;
    RTCM2_MT53 mt53;
    RTCM2_MT54 mt54;
    RTCM2_MT55 mt55;
    RTCM2_MT56 mt56;
    RTCM2_MT57 mt57;
};
static_assert(sizeof(RTCM2_Record) <= Kel::Nav::kMessagePayloadSize,
              "every RTCM 2 record fits the payload of a message");

// The codec's tables.
extern const kelcg::Codec kRtcm2Codec;

// One message (bit 0 = the top bit of byte 0; only the low 16 bits of
// length are used) into out, a buffer of sizeof(RTCM2_Record) bytes at any
// alignment: bits consumed, or a negative code. With a state, a kind whose
// enable bit is clear gives its DISABLED code, and a message no decoder
// takes leaves its type in lastRejected (0 for an input under 2 bytes).
std::int32_t RTCM2_decode(RTCM2State* state, const std::uint8_t* data, std::int32_t length, void* out);

// Name of a code; never null.
const char* RTCM2_errorName(std::int32_t code);

// One decoder per record: (state, passed on; data; length in bytes; in/out
// bit cursor; father record or null; size limit in bits or 0; record) ->
// bits consumed or a negative code.
#define RTCM2_DECLARE_DECODER(name, Record)                                              \
    std::int32_t name(RTCM2State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record)
RTCM2_DECLARE_DECODER(RTCM2_decodeType15, RTCM2_Type15);
RTCM2_DECLARE_DECODER(RTCM2_decodeType17, RTCM2_Type17);
RTCM2_DECLARE_DECODER(RTCM2_decodeDgnss, RTCM2_Dgnss);
RTCM2_DECLARE_DECODER(RTCM2_decodeRtk18, RTCM2_Rtk18);
RTCM2_DECLARE_DECODER(RTCM2_decodeRtk19, RTCM2_Rtk19);
RTCM2_DECLARE_DECODER(RTCM2_decodeRtk20, RTCM2_Rtk20);
RTCM2_DECLARE_DECODER(RTCM2_decodeRtk21, RTCM2_Rtk21);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT1, RTCM2_MT1);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT3, RTCM2_MT3);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT9, RTCM2_MT9);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT15, RTCM2_MT15);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT16, RTCM2_MT16);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT17, RTCM2_MT17);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT18, RTCM2_MT18);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT19, RTCM2_MT19);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT20, RTCM2_MT20);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT21, RTCM2_MT21);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT22, RTCM2_MT22);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT23, RTCM2_MT23);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT24, RTCM2_MT24);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT31, RTCM2_MT31);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT32, RTCM2_MT32);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT34, RTCM2_MT34);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT59, RTCM2_MT59);
RTCM2_DECLARE_DECODER(RTCM2_decodeJpl46, RTCM2_Jpl46);
RTCM2_DECLARE_DECODER(RTCM2_decodeJpl48, RTCM2_Jpl48);
RTCM2_DECLARE_DECODER(RTCM2_decodeWaCorrection, RTCM2_WaCorrection);
RTCM2_DECLARE_DECODER(RTCM2_decodeOcds55, RTCM2_Ocds55);
RTCM2_DECLARE_DECODER(RTCM2_decodeOcds56, RTCM2_Ocds56);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT38, RTCM2_MT38);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT39, RTCM2_MT39);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT40, RTCM2_MT40);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT44, RTCM2_MT44);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT46, RTCM2_MT46);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT47, RTCM2_MT47);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT48, RTCM2_MT48);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT49, RTCM2_MT49);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT50, RTCM2_MT50);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT51, RTCM2_MT51);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT52, RTCM2_MT52);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT53, RTCM2_MT53);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT54, RTCM2_MT54);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT55, RTCM2_MT55);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT56, RTCM2_MT56);
RTCM2_DECLARE_DECODER(RTCM2_decodeMT57, RTCM2_MT57);
#undef RTCM2_DECLARE_DECODER
