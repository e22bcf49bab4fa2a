// Decoders of the RTCM 3 legacy observation messages 1001-1004 and
// 1009-1012 and of their satellite-entry sub-records, with the record-decoder
// arguments of the codec (rtcm3_codec.h): (state, passed on; data; length in
// bytes; in/out bit cursor; father record or null; size limit in bits or 0;
// record) -> bits consumed or a negative code.
#pragma once

#include <cstdint>

#include "engine/corrections/rtcm3_codec.h"

#define RTCM3_DECLARE_OBSERVATION_DECODER(name, Record)                                  \
    std::int32_t name(RTCM3State* state, const std::uint8_t* data, std::uint16_t length, \
                      std::uint32_t* offset, void* father, std::uint32_t sizeLimit, Record* record)
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1001, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1002, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1003, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1004, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1009, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1010, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1011, RTCM3_ObservationMessage);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeMT1012, RTCM3_ObservationMessage);
// Sub-records: the father is the satellite entry, whose father is the
// message; the decoders read the message number there (a null father or
// grandfather, or a grandfather of another kind, ends the process).
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeRefSigBasic, RTCM3_RefSigBasic);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeRefSigExtended, RTCM3_RefSigExtended);
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeDeltaSigBasic, RTCM3_DeltaSigBasic);
// One EXTENDED_2 entry (its four sub-records, the last one read here); the
// father is the message record.
RTCM3_DECLARE_OBSERVATION_DECODER(RTCM3_decodeExtended2, RTCM3_Extended2);
#undef RTCM3_DECLARE_OBSERVATION_DECODER

// Headers of an EXTENDED_2 entry (kind 43, father null) and of its four
// sub-records (kinds 1-4, father the entry), 0 bits each; returns 0.
std::int32_t RTCM3_initExtended2(RTCM3_Extended2* entry);
