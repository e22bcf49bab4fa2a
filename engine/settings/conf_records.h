// Configuration records: the settings that differ from their defaults
// written as value records into a framed message (snmp_message.h), in pieces
// when the caller's buffer is small; a record translated back into the text
// of an ASCII set command; one argument taken out of a command line.
//
// A value record is a ConfValueHeader (mib.h) followed by the value bytes:
// little-endian 32-bit (enum, int) or 64-bit values, the bytes of a bit
// field, or the maximum-length bytes of a text slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/settings/mib.h"

// Position of a walk between pieces, kept by the caller: the number of
// candidate values already handled and whether the last piece ended the walk.
// A walk starts with both 0.
struct ConfResumeState {
    std::int32_t delivered;
    std::uint8_t complete;
};

// Longest argument CmdTransl_getArgument copies.
inline constexpr int CMDTRANSL_ARGUMENT_MAX = 2023;
// A command-text buffer that holds every translation of the settings table.
inline constexpr std::size_t CMDTRANSL_TEXT_SIZE = 2048;

// Clears bufferLength bytes of message and writes the configuration message
// (kind 3, lead item {83, 0}) with one record per (argument, row) of a
// set/get command whose value differs from its default, walking the table as
// Conf_resetToDefaults does (rows Res1..Res4 of soQBNOutput left out). A
// record that does not fit ends the piece; the next call with the same state
// starts with it. Returns the message size when it holds a record, else 0
// (and marks the state complete). state may be null (one piece from the start).
std::int32_t Conf_serializeNonDefaults(const MibTable& root, std::int32_t bufferLength, std::uint8_t* message,
                                       ConfResumeState* state);

// The bit-field part of the walk: one candidate per row of the argument, a
// record for each row that differs from the default. false when the buffer is
// full (delivered is then set back to the candidate that did not fit).
bool Conf_addBitS(const MibTable& table, const MibObject* argument, std::uint8_t groupId, int rows,
                  std::int32_t bufferLength, std::uint8_t* message, std::int32_t* messageSize,
                  std::int32_t* count, std::int32_t* delivered);

// Writes the ASCII command that sets the record's value, e.g.
// "  setQBNOutput, Stream3, , , sec1" (verb "set"; an execute-only command
// turns a verb beginning with 's' into "exe"), into out (outSize bytes).
// false, with "  Translation Error" in out, for a record that names no
// command or argument of the table, a row outside the index column's named
// rows, a value length other than the argument's, or a text that does not fit.
bool CmdTransl_recordToCommand(const MibTable& root, const ConfValueHeader* header, const std::uint8_t* value,
                               const char* verb, char* out, std::size_t outSize);

// Copies argument n (counted from 0; arguments are separated by commas) of
// text, starting the count at text + start, into out: blanks outside quotes
// are dropped, quotes are kept and switch the quoting, at most
// CMDTRANSL_ARGUMENT_MAX characters (and outSize - 1). Returns the offset in
// text of the first character copied, or -1 (out empty) when there is no such
// argument or it is empty.
std::int32_t CmdTransl_getArgument(const char* text, int n, int start, char* out, std::size_t outSize);
