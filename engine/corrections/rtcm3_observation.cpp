// Decoders of the RTCM 3 observation messages 1001-1004 and 1009-1012 on
// the codec engine and the tables of rtcm3_observation_table.h.
#include "engine/corrections/rtcm3_observation.h"

#include <cstring>

namespace {

// Hands raw message bytes to the shared codec engine, kelcg::decodeRecord, with the table
// kRtcm3Codec; the decoders differ in the record type and kind they pass, while cursor, father and
// size limit go through unchanged. The state reaches the engine as its enable bytes, or as null
// when the caller has none. RTCM3_decodeExtended2 alone prepares its record first, by stamping the
// headers that link the sub-records to their entry.
std::uint8_t* stateBytes(RTCM3State* state) { return state != nullptr ? state->enable : nullptr; }

// Replaces the whole header, so a bit count left from an earlier decode goes back to 0.
void setHeader(kelcg_header& h, std::uint32_t kind, void* father) { h = kelcg_header{kind, 0, father}; }

}  // namespace

// Kind and Record must be changed together: nothing in the macro checks that they describe the
// same layout.
#define RTCM3_DEFINE_OBSERVATION_DECODER(name, Record, kind)                                             \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length,                 \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record) {    \
        return kelcg::decodeRecord(kRtcm3Codec, (kind), stateBytes(state), data, length, offset, father, \
                                   sizeLimit, record);                                                   \
    }
// The eight message decoders share one record type, so the kind alone tells which member of the
// satellite union is meant.
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1001, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1001)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1002, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1002)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1003, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1003)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1004, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1004)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1009, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1009)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1010, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1010)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1011, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1011)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeMT1012, RTCM3_ObservationMessage, RTCM3_MESSAGE_TYPE_1012)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeRefSigBasic, RTCM3_RefSigBasic, RTCM3_REFSIG_BASIC)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeRefSigExtended, RTCM3_RefSigExtended, RTCM3_REFSIG_EXTENDED)
RTCM3_DEFINE_OBSERVATION_DECODER(RTCM3_decodeDeltaSigBasic, RTCM3_DeltaSigBasic, RTCM3_DELTASIG_BASIC)
#undef RTCM3_DEFINE_OBSERVATION_DECODER

std::int32_t RTCM3_decodeExtended2(RTCM3State* state, const std::uint8_t* data, std::uint16_t length,
                                   std::uint32_t* offset, void* father, std::uint32_t sizeLimit,
                                   RTCM3_Extended2* record) {
    // Must come before the decode, which reaches the message number through the father links. The
    // entry's own father is null at this point; the caller's father goes to decodeRecord as an
    // argument.
    RTCM3_initExtended2(record);
    return kelcg::decodeRecord(kRtcm3Codec, RTCM3_EXTENDED_2, stateBytes(state), data, length, offset, father,
                               sizeLimit, record);
}

// The sub-records keep the address of this entry as father, so an entry that is copied or moved
// needs this call again at its new place.
std::int32_t RTCM3_initExtended2(RTCM3_Extended2* entry) {
    setHeader(entry->header, RTCM3_EXTENDED_2, nullptr);
    setHeader(entry->REFSIG_BASIC.header, RTCM3_REFSIG_BASIC, entry);
    setHeader(entry->REFSIG_EXTENDED.header, RTCM3_REFSIG_EXTENDED, entry);
    setHeader(entry->DELTASIG_BASIC.header, RTCM3_DELTASIG_BASIC, entry);
    setHeader(entry->DELTASIG_EXTENDED.header, RTCM3_DELTASIG_EXTENDED, entry);
    return 0;
}
