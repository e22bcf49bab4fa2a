// RTCM 3 parser, slot 2 of the correction parser table: one whole frame
// decoded by RTCM3_decode (every supported type, whatever the enable bits)
// straight into a message payload, whose identifier becomes class 11 and
// the type's index in the system's list of RTCM 3 messages. Decode errors
// other than an unsupported type go to the external-error category of
// correction data; types without an index produce nothing.
#pragma once

#include <cstdint>

#include "engine/corrections/corr_parser_table.h"
#include "engine/qbn/nav_message.h"

// Sets the operations and the default state; returns the state.
RTCM3State* RTCM3Parser_init(RTCM3Parser* parser);
// ORs the default enable bits into the state; clears nothing.
void RTCM3Parser_reset(CorrParser* parser);
// One frame of length bytes (a negative length is refused) into message:
// true with the identifier written and *size the reported bytes (4 +
// the record in its 32-bit layout), false when nothing was produced.
bool RTCM3Parser_decode(CorrParser* parser, const std::uint8_t* frame, std::int32_t length,
                        Kel::Nav::Message* message, std::int32_t* size);

// Identifier of the messages of a record kind; 0 for a kind without one.
std::uint32_t RTCM3Parser_messageId(std::uint32_t kind);
