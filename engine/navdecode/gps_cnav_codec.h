// GPS CNAV codec: bit-exact decoding of the 300-bit CNAV messages of L2C and
// L5 (IS-GPS-200 section 30.3.3: message types 0, 10-15 and 30-37) into
// records of raw, unscaled fields, on the table-driven codec engine
// (engine/runtime/kelcg_codec.h). Field widths and orders are those of
// IS-GPS-200, with the codec's own points: type 0 holds 29 bytes and 4 bits
// of filler (298 bits), the reserved bits of types 33 and 35 are split
// (32 + 19 bits; ten bytes and one bit), text arrives as 8-bit characters.
// PREAMBLE and ID are preset (139, the type) and overwritten by the values
// read; neither the preamble nor the CRC is checked.
//
// Every record starts with kelcg_header; its members are the fields in
// message order, each in the smallest of 8, 16, 32 or 64 bits that holds it
// (signed fields sign-extended). The tables are in gps_cnav_codec_table.cpp.
#pragma once

#include <cstdint>

#include "engine/runtime/kelcg_codec.h"
#include "engine/runtime/kelcg_runtime.h"

// Record kinds (kelcg_header kind).
enum GPSMessageKind : std::uint32_t {
    GPS_MESSAGE_NULL = 0,
    GPS_REDUCED_ALMANAC = 1,
    GPS_CLOCK_DIFFERENTIAL_CORRECTION = 2,
    GPS_EPHEMERIS_DIFFERENTIAL_CORRECTION = 3,
    GPS_MESSAGE_TYPE_0 = 4,
    GPS_MESSAGE_TYPE_10 = 5,
    GPS_MESSAGE_TYPE_11 = 6,
    GPS_MESSAGE_TYPE_15 = 7,
    GPS_MESSAGE_TYPE_30 = 8,
    GPS_MESSAGE_TYPE_32 = 9,
    GPS_MESSAGE_TYPE_33 = 10,
    GPS_MESSAGE_TYPE_35 = 11,
    GPS_MESSAGE_TYPE_36 = 12,
    GPS_MESSAGE_TYPE_37 = 13,
    GPS_TYPED_CLOCK_DIFFERENTIAL_CORRECTION = 14,
    GPS_TYPED_EPHEMERIS_DIFFERENTIAL_CORRECTION = 15,
    GPS_MESSAGE_TYPE_12 = 16,
    GPS_MESSAGE_TYPE_31 = 17,
    GPS_MESSAGE_TYPE_34 = 18,
    GPS_MESSAGE_TYPE_13 = 19,
    GPS_MESSAGE_TYPE_14 = 20,
};

// Result codes with a meaning of their own (the others name a field).
inline constexpr std::int32_t GPS_ERR_INVALID_MESSAGE = -345;  // too short, or no decoder for the type

// Optional filter of GPS_decode: enable bits of the message types (bytes
// 0-2, kind k at byte (k + 1) / 8, mask 0x80 >> (k mod 8)); byte 3 receives
// the type of a message that no decoder took.
struct GPSState {
    std::uint8_t bytes[4];
};

// Common header of every message (IS-GPS-200 30.3.3, 38 bits).
#define GPS_CNAV_MESSAGE_HEADER \
    std::uint8_t PREAMBLE;      \
    std::uint8_t PRN;           \
    std::uint8_t ID;            \
    std::uint32_t TOW;          \
    std::uint8_t ALERT

// Clock block of types 30-37 (IS-GPS-200 30.3.3.2, 89 bits).
#define GPS_CNAV_CLOCK_BLOCK                         \
    std::uint16_t DATA_PREDICT_TOW;                  \
    std::int8_t NED_ACCURACY_INDEX;                  \
    std::uint8_t NED_ACCURACY_CHANGE_INDEX;          \
    std::uint8_t NED_ACCURACY_CHANGE_RATE_INDEX;     \
    std::uint16_t CLOCK_REFERENCE_TIME;              \
    std::int32_t CLOCK_BIAS_CORRECTION_COEFFICIENT;  \
    std::int32_t CLOCK_DRIFT_CORRECTION_COEFFICIENT; \
    std::int16_t CLOCK_DRIFT_RATE_CORRECTION_COEFFICIENT

// Sub-records (reduced almanac: 30.3.3.4.3; differential corrections: 30.3.3.7).
struct GPSReducedAlmanac {
    kelcg_header header;
    std::uint8_t PRN;
    std::int8_t SEMI_MAJOR_CORRECTION;
    std::int8_t RIGHT_ASCENSION_ANGLE;
    std::int8_t ARGUMENT_OF_LATITUDE;
    std::uint8_t L1_HEALTH;
    std::uint8_t L2_HEALTH;
    std::uint8_t L5_HEALTH;
};

struct GPSClockDifferentialCorrection {
    kelcg_header header;
    std::uint8_t PRN;
    std::int16_t SV_CLOCK_BIAS_CORRECTION;
    std::int8_t SV_CLOCK_DRIFT_CORRECTION;
    std::int8_t UDRA;
};

struct GPSEphemerisDifferentialCorrection {
    kelcg_header header;
    std::uint8_t PRN;
    std::int16_t ALPHA_CORRECTION;
    std::int16_t BETA_CORRECTION;
    std::int16_t GAMMA_CORRECTION;
    std::int16_t INCLINATION_ANGLE_CORRECTION;
    std::int16_t RIGHT_ASCENSION_ANGLE_CORRECTION;
    std::int16_t SEMI_MAJOR_CORRECTION;
    std::int8_t UDRA_CHANGE_RATE;
};

// A correction with its 1-bit data type (types 13 and 14).
struct GPSTypedClockDifferentialCorrection {
    kelcg_header header;
    std::uint8_t TYPE;
    GPSClockDifferentialCorrection DC;
};

struct GPSTypedEphemerisDifferentialCorrection {
    kelcg_header header;
    std::uint8_t TYPE;
    GPSEphemerisDifferentialCorrection DC;
};

// Messages.
struct GPSMessageType0 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    std::uint8_t DATAA[29];
    std::uint8_t DATAB;
    std::uint32_t CRC;
};

// Ephemeris 1 (30.3.3.1).
struct GPSMessageType10 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    std::uint16_t WN;
    std::uint8_t L1_HEALTH;
    std::uint8_t L2_HEALTH;
    std::uint8_t L5_HEALTH;
    std::uint16_t DATA_PREDICT_TOW;
    std::int8_t ED_ACCURACY_INDEX;
    std::uint16_t REFERENCE_TOW;
    std::int32_t SEMI_MAJOR_AXIS_DELTA;
    std::int32_t SEMI_MAJOR_AXIS_CHANGE_RATE;
    std::int32_t MEAN_MOTION_DELTA;
    std::int32_t MEAN_MOTION_RATE_DELTA;
    std::int64_t MEAN_ANOMALY;
    std::uint64_t ECCENTRICITY;
    std::int64_t ARGUMENT_OF_PERIGEE;
    std::uint8_t INTEGRITY_STATUS_FLAG;
    std::uint8_t L2C_PHASING;
    std::uint8_t RESERVED;
    std::uint32_t CRC;
};

// Ephemeris 2 (30.3.3.1).
struct GPSMessageType11 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    std::uint16_t REFERENCE_TOW;
    std::int64_t REFERENCE_RIGHT_ASCENSION_ANGLE;
    std::int64_t INCLINATION_ANGLE;
    std::int32_t RIGHT_ASCENSION_RATE_DELTA;
    std::int16_t INCLINATION_ANGLE_RATE;
    std::int16_t AMPLITUDE_IS;
    std::int16_t AMPLITUDE_IC;
    std::int32_t AMPLITUDE_RS;
    std::int32_t AMPLITUDE_RC;
    std::int32_t AMPLITUDE_US;
    std::int32_t AMPLITUDE_UC;
    std::uint8_t RESERVED;
    std::uint32_t CRC;
};

// Reduced almanacs (30.3.3.4).
struct GPSMessageType12 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    std::uint16_t ALMANAC_WN;
    std::uint8_t ALMANAC_TOW;
    GPSReducedAlmanac ALMANACS[7];
    std::uint32_t CRC;
};

// Clock differential corrections (30.3.3.7).
struct GPSMessageType13 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    std::uint16_t DC_PREDICT_TOW;
    std::uint16_t DC_TOW;
    GPSTypedClockDifferentialCorrection CDC[6];
    std::uint8_t RESERVED;
    std::uint32_t CRC;
};

// Ephemeris differential corrections (30.3.3.7).
struct GPSMessageType14 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    std::uint16_t DC_PREDICT_TOW;
    std::uint16_t DC_TOW;
    GPSTypedEphemerisDifferentialCorrection EDC[2];
    std::uint32_t RESERVED;
    std::uint32_t CRC;
};

// Text (30.3.3.9).
struct GPSMessageType15 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    char TEXT[29 + 1];
    std::uint8_t TEXT_PAGE;
    std::uint8_t RESERVED;
    std::uint32_t CRC;
};

// Clock, group delays and ionosphere (30.3.3.3).
struct GPSMessageType30 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::int16_t TGD;
    std::int16_t ISC_L1CA;
    std::int16_t ISC_L2C;
    std::int16_t ISC_L5I5;
    std::int16_t ISC_L5Q5;
    std::int8_t ALPHA0;
    std::int8_t ALPHA1;
    std::int8_t ALPHA2;
    std::int8_t ALPHA3;
    std::int8_t BETA0;
    std::int8_t BETA1;
    std::int8_t BETA2;
    std::int8_t BETA3;
    std::uint8_t DATA_PREDICT_WN;
    std::uint16_t RESERVED;
    std::uint32_t CRC;
};

// Clock and reduced almanacs (30.3.3.4).
struct GPSMessageType31 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::uint16_t ALMANAC_WN;
    std::uint8_t ALMANAC_REFERENCE_TIME;
    GPSReducedAlmanac ALMANACS[4];
    std::uint8_t RESERVED;
    std::uint32_t CRC;
};

// Clock and Earth orientation (30.3.3.5).
struct GPSMessageType32 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::uint16_t EOP_DATA_REFERENCE_TIME;
    std::int32_t POLAR_MOTION_X;
    std::int16_t POLAR_MOTION_X_DRIFT;
    std::int32_t POLAR_MOTION_Y;
    std::int16_t POLAR_MOTION_Y_DRIFT;
    std::int32_t UT1_DELTA;
    std::int32_t UT1_DELTA_RATE;
    std::uint16_t RESERVED;
    std::uint32_t CRC;
};

// Clock and UTC (30.3.3.6).
struct GPSMessageType33 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::int16_t GPS_UTC_BIAS;
    std::int16_t GPS_UTC_DRIFT;
    std::int8_t GPS_UTC_DRIFT_RATE_CORRECTION;
    std::int8_t PAST_LEAP_SECOND_COUNT;
    std::uint16_t TIME_DATA_TOW;
    std::uint16_t TIME_DATA_WN;
    std::uint16_t LEAP_SECOND_WN;
    std::uint8_t LEAP_SECOND_DAY_NUMBER;
    std::int8_t FUTURE_LEAP_SECOND_COUNT;
    std::uint32_t RESERVED1;
    std::uint32_t RESERVED2;
    std::uint32_t CRC;
};

// Clock and differential corrections (30.3.3.7).
struct GPSMessageType34 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::uint16_t DC_PREDICT_TOW;
    std::uint16_t DC_TOW;
    std::uint8_t DC_DATA_TYPE;
    GPSClockDifferentialCorrection CDC;
    GPSEphemerisDifferentialCorrection EDC;
    std::uint32_t CRC;
};

// Clock and GPS/GNSS time offset (30.3.3.8).
struct GPSMessageType35 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::uint16_t TIME_DATA_REFERENCE_TOW;
    std::uint16_t TIME_DATA_REFERENCE_WN;
    std::uint8_t GNSS_ID;
    std::int16_t GPS_GNSS_BIAS;
    std::int16_t GPS_GNSS_DRIFT;
    std::int8_t GPS_GNSS_DRIFT_RATE_CORRECTION;
    std::uint8_t RESERVED1[10];
    std::uint8_t RESERVED2;
    std::uint32_t CRC;
};

// Clock and text (30.3.3.9).
struct GPSMessageType36 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    char TEXT[18 + 1];
    std::uint8_t TEXT_PAGE;
    std::uint8_t RESERVED;
    std::uint32_t CRC;
};

// Clock and midi almanac (30.3.3.4).
struct GPSMessageType37 {
    kelcg_header header;
    GPS_CNAV_MESSAGE_HEADER;
    GPS_CNAV_CLOCK_BLOCK;
    std::uint16_t ALMANAC_WN;
    std::uint8_t ALMANAC_REFERENCE_TIME;
    std::uint8_t ALMANAC_PRN;
    std::uint8_t L1_HEALTH;
    std::uint8_t L2_HEALTH;
    std::uint8_t L5_HEALTH;
    std::uint16_t ECCENTRICITY;
    std::int16_t INCLINATION_CORRECTION;
    std::int16_t RIGHT_ASCENSION_RATE;
    std::uint32_t SQRT_SEMI_MAJOR_AXIS;
    std::int16_t REFERENCE_RIGHT_ASCENSION_ANGLE;
    std::int16_t ARGUMENT_OF_PERIGEE;
    std::int16_t MEAN_ANOMALY;
    std::int16_t CLOCK_BIAS_CORRECTION;
    std::int16_t CLOCK_BIAS_DRIFT;
    std::uint32_t CRC;
};

// Output of GPS_decode: the record of the decoded kind.
union GPSDecodedMessage {
    kelcg_header header;
    GPSMessageType0 type0;
    GPSMessageType10 type10;
    GPSMessageType11 type11;
    GPSMessageType12 type12;
    GPSMessageType13 type13;
    GPSMessageType14 type14;
    GPSMessageType15 type15;
    GPSMessageType30 type30;
    GPSMessageType31 type31;
    GPSMessageType32 type32;
    GPSMessageType33 type33;
    GPSMessageType34 type34;
    GPSMessageType35 type35;
    GPSMessageType36 type36;
    GPSMessageType37 type37;
};

// The codec's tables.
extern const kelcg::Codec kGpsCnavCodec;

// One message (bit 0 = the most significant bit of byte 0): bits consumed,
// or a negative code. A null state enables every type.
std::int32_t GPS_decode(GPSState* state, const std::uint8_t* data, std::uint16_t length,
                        GPSDecodedMessage* out);

// One decoder per record kind: (state, data, length in bytes, in/out bit
// offset, father record or null, declared size in bits or 0, record) ->
// bits consumed or a negative code. The typed corrections are decoded inside
// types 13 and 14.
#define GPS_DECLARE_DECODER(name, Record)                                              \
    std::int32_t name(GPSState* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t size, Record* record)
GPS_DECLARE_DECODER(GPS_decodeMessageType0, GPSMessageType0);
GPS_DECLARE_DECODER(GPS_decodeMessageType10, GPSMessageType10);
GPS_DECLARE_DECODER(GPS_decodeMessageType11, GPSMessageType11);
GPS_DECLARE_DECODER(GPS_decodeMessageType12, GPSMessageType12);
GPS_DECLARE_DECODER(GPS_decodeMessageType13, GPSMessageType13);
GPS_DECLARE_DECODER(GPS_decodeMessageType14, GPSMessageType14);
GPS_DECLARE_DECODER(GPS_decodeMessageType15, GPSMessageType15);
GPS_DECLARE_DECODER(GPS_decodeMessageType30, GPSMessageType30);
GPS_DECLARE_DECODER(GPS_decodeMessageType31, GPSMessageType31);
GPS_DECLARE_DECODER(GPS_decodeMessageType32, GPSMessageType32);
GPS_DECLARE_DECODER(GPS_decodeMessageType33, GPSMessageType33);
GPS_DECLARE_DECODER(GPS_decodeMessageType34, GPSMessageType34);
GPS_DECLARE_DECODER(GPS_decodeMessageType35, GPSMessageType35);
GPS_DECLARE_DECODER(GPS_decodeMessageType36, GPSMessageType36);
GPS_DECLARE_DECODER(GPS_decodeMessageType37, GPSMessageType37);
GPS_DECLARE_DECODER(GPS_decodeReducedAlmanac, GPSReducedAlmanac);
GPS_DECLARE_DECODER(GPS_decodeClockDifferentialCorrection, GPSClockDifferentialCorrection);
GPS_DECLARE_DECODER(GPS_decodeEphemerisDifferentialCorrection, GPSEphemerisDifferentialCorrection);
#undef GPS_DECLARE_DECODER

// "GPS_ERR_NONE" for 0 and above, the code's name, "???" for other codes.
const char* GPS_getErrorName(std::int32_t code);
// Name of a record kind, "???" for other kinds.
const char* GPS_getMessageName(std::uint32_t kind);
