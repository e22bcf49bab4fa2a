// RTCM 2 parser, slots 0 (standard, message class 9) and 1 (variant, class
// 10 for the types the variant redefines) of the correction parser table.
// One message arrives as 32-bit words, one per 30-bit RTCM 10402.3 word
// (D1..D24 in bits 29..6, parity in bits 5..0, bits 31..30 ignored); the
// data bits are taken as they stand (no parity check, no D30* inversion),
// unpacked to three bytes per word (on the stack up to
// kRtcm2ParserWordsOnStack words, beyond on the heap) and decoded by RTCM2_decode
// straight into the message payload. A type 59 message holding an FKP block
// ('A' as its first data byte) goes on to FKP_decode, whose record replaces
// the type 59 record.
#pragma once

#include <cstdint>

#include "engine/corrections/corr_parser_table.h"
#include "engine/corrections/fkp_decoder.h"
#include "engine/corrections/rtcm2_codec.h"
#include "engine/qbn/nav_message.h"

// Payload of the messages of classes 9 and 10: the decoded RTCM 2 record or,
// for identifier 0x09000012, the FKP record. The payload lies 4 bytes into
// the message, below the records' 8-byte alignment: copy a record out
// before reading its members.
union RTCM2_MessagePayload {
    kelcg_header header;
    RTCM2_Record rtcm2;
    FKP_LinearGps fkp;
};

// Longest input the parser takes: 24,576 words (73,728 unpacked bytes).
inline constexpr std::int32_t kRtcm2ParserMaxWords = 24576;
inline constexpr std::int32_t kRtcm2ParserMaxLength = 4 * kRtcm2ParserMaxWords;
// Longest message unpacked on the stack: every RTCM 2 message (two header
// words and at most 31 data words) fits, and the frame stays below a page,
// which -fstack-clash-protection would otherwise probe page by page on every
// call.
inline constexpr std::int32_t kRtcm2ParserWordsOnStack = 64;

// ORs the default enable bits back into the state (byte 2 |= 0x02, bytes
// 3-6 = 0xFF); bytes 0-1, 7 and 8 keep their values.
void RTCM2Parser_reset(CorrParser* parser);
// One message of length bytes of words into message. False, with nothing
// recorded, for a length that is negative, not a multiple of 4 or above
// kRtcm2ParserMaxLength. True with the identifier written and *size the
// reported bytes (4 + the record laid out with natural alignment) when a
// message was produced. Decode errors other than an unsupported or
// disabled type go to the external-error category of correction data.
bool RTCM2Parser_decode(CorrParser* parser, const std::uint8_t* words, std::int32_t length,
                        Kel::Nav::Message* message, std::int32_t* size);
