// GPS CNAV codec (IS-GPS-200 30.3.3): the dispatcher, one decoder per record
// kind and the name functions, all on the codec engine and the tables of
// gps_cnav_codec_table.cpp.
#include "engine/navdecode/gps_cnav_codec.h"

namespace {

// Taking the address through a null state would be undefined, so null is passed on as null, which
// GPS_decode's contract reads as no filter.
std::uint8_t* stateBytes(GPSState* state) { return state != nullptr ? state->bytes : nullptr; }

// Shared by both name functions. The local static is built on the first call, exactly once even
// with concurrent callers, and the reference stays valid until program exit.
const kelcg::NameTable& names() {
    static const kelcg::NameTable table(kGpsCnavCodec);
    return table;
}

}  // namespace

// Hands the engine the tables, which tell it to read the type ID and find the record kind for it.
// On success the kind in out->header tells which union member holds the message. A type 10 message
// consumes 300 bits, so its data spans 38 bytes.
std::int32_t GPS_decode(GPSState* state, const std::uint8_t* data, std::uint16_t length,
                        GPSDecodedMessage* out) {
    return kelcg::dispatch(kGpsCnavCodec, stateBytes(state), data, length, out);
}

// Record and kind are separate arguments, so each use must pair a struct with the kind whose field
// table describes that same struct.
#define GPS_DEFINE_DECODER(name, Record, kind)                                                             \
    std::int32_t name(GPSState* state, const std::uint8_t* data, std::uint16_t length,                     \
                      std::uint32_t* offset, void* father, std::uint32_t size, Record* record) {           \
        return kelcg::decodeRecord(kGpsCnavCodec, (kind), stateBytes(state), data, length, offset, father, \
                                   size, record);                                                          \
    }
// The kind is not the message type number: type 0 is kind 4 and type 12 is kind 16.
GPS_DEFINE_DECODER(GPS_decodeMessageType0, GPSMessageType0, GPS_MESSAGE_TYPE_0)
GPS_DEFINE_DECODER(GPS_decodeMessageType10, GPSMessageType10, GPS_MESSAGE_TYPE_10)
GPS_DEFINE_DECODER(GPS_decodeMessageType11, GPSMessageType11, GPS_MESSAGE_TYPE_11)
GPS_DEFINE_DECODER(GPS_decodeMessageType12, GPSMessageType12, GPS_MESSAGE_TYPE_12)
GPS_DEFINE_DECODER(GPS_decodeMessageType13, GPSMessageType13, GPS_MESSAGE_TYPE_13)
GPS_DEFINE_DECODER(GPS_decodeMessageType14, GPSMessageType14, GPS_MESSAGE_TYPE_14)
GPS_DEFINE_DECODER(GPS_decodeMessageType15, GPSMessageType15, GPS_MESSAGE_TYPE_15)
GPS_DEFINE_DECODER(GPS_decodeMessageType30, GPSMessageType30, GPS_MESSAGE_TYPE_30)
GPS_DEFINE_DECODER(GPS_decodeMessageType31, GPSMessageType31, GPS_MESSAGE_TYPE_31)
GPS_DEFINE_DECODER(GPS_decodeMessageType32, GPSMessageType32, GPS_MESSAGE_TYPE_32)
GPS_DEFINE_DECODER(GPS_decodeMessageType33, GPSMessageType33, GPS_MESSAGE_TYPE_33)
GPS_DEFINE_DECODER(GPS_decodeMessageType34, GPSMessageType34, GPS_MESSAGE_TYPE_34)
GPS_DEFINE_DECODER(GPS_decodeMessageType35, GPSMessageType35, GPS_MESSAGE_TYPE_35)
GPS_DEFINE_DECODER(GPS_decodeMessageType36, GPSMessageType36, GPS_MESSAGE_TYPE_36)
GPS_DEFINE_DECODER(GPS_decodeMessageType37, GPSMessageType37, GPS_MESSAGE_TYPE_37)
GPS_DEFINE_DECODER(GPS_decodeReducedAlmanac, GPSReducedAlmanac, GPS_REDUCED_ALMANAC)
GPS_DEFINE_DECODER(GPS_decodeClockDifferentialCorrection, GPSClockDifferentialCorrection,
                   GPS_CLOCK_DIFFERENTIAL_CORRECTION)
GPS_DEFINE_DECODER(GPS_decodeEphemerisDifferentialCorrection, GPSEphemerisDifferentialCorrection,
                   GPS_EPHEMERIS_DIFFERENTIAL_CORRECTION)
#undef GPS_DEFINE_DECODER

const char* GPS_getErrorName(std::int32_t code) { return names().errorName(code); }

// Expects a record kind, not a message type ID: 10 selects the entry of type 33, while type 10 is
// kind 5.
const char* GPS_getMessageName(std::uint32_t kind) { return names().messageName(kind); }
