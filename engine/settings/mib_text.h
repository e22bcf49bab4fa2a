// Text forms of the settings table: the SMIv2 MIB module (OBJECT IDENTIFIER,
// OBJECT-TYPE and OBJECT-GROUP definitions with the Integer64 textual
// convention) and the command help (command list by section, tab and
// sub-menu, and the help of one command); the lookup of a command by its
// long name (setPVTMode) or short name (spm); comparisons that ignore the
// case of ASCII letters.
//
// The writers produce one piece per call into a string (replacing its
// content); the caller sends the pieces in order. Parts longer than their
// bound are cut to it, less one character: 400 for the module head, 320 for a
// group or identifier piece, 240 for a table head, 512 for a description
// text, 1024 for the help of one command. Other lines are written whole.
//
// Command names: a command node's name without its lower-case prefix (two
// characters when the third is an upper-case letter, else three).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/settings/mib.h"

// Module node number of the module under the enterprise node.
inline constexpr int MIB_TEXT_MODULE_NODE = 50;
// Longest piece MibTransl_splitText leaves: 3999 characters.
inline constexpr std::size_t MIB_TEXT_SPLIT_LIMIT = 4000;

// Module text, phase by phase: phase 0 (module head, from the first group's
// first section) once, phases 1 (group head), 2 (one identifier per section
// and command; tab and sub-menu entries give empty pieces) and 3 (one piece
// per object: the OBJECT-GROUP of tab and sub-menu entries, else empty) for
// each group, phase 4 (Integer64 convention and end) once. Phases 2 and 3
// run one call per piece from *position 0 and set *position back to 0 when
// the group ends. Returns the next phase (1, 2, 3, 4), -1 after phase 4.
int MibTransl_writeModule(const MibTable& table, const MibObject* objects, int moduleNode,
                          std::uint32_t groupId, int phase, int* position, std::string& text);

// Part 0 (SEQUENCE), 1 (table OBJECT-TYPE) or 2 (entry OBJECT-TYPE) of the
// table command at commandIndex; returns the next part, -1 after part 2.
int MibTransl_writeTablePart(const MibTable& table, const MibObject* objects, int commandIndex, int part,
                             std::string& text);

// The ARGUMENTS head of a command node, or the OBJECT-TYPE of one argument;
// returns the next index, or -1 after the command's last argument (whose
// piece then ends with the closing line).
int MibTransl_writeObject(const MibTable& table, const MibObject* objects, int index, std::string& text);

// Cuts a text into pieces below MIB_TEXT_SPLIT_LIMIT characters, after the
// last line feed before character 3999 (at 3999 when there is none).
// *position is the start of the current piece and *saved 0 at the first call;
// each call first restores the character of the previous cut. Returns 1 when
// a piece was cut off at *position (send it, call again), -1 when the rest
// at *position is shorter than the limit (send it, done).
int MibTransl_splitText(char** position, char* saved);

// Finds a command node by long name (exe/set/get + command name, 5 or more
// characters) or short name (e/g/s + prefix, 2 to 4 characters), ignoring
// case; "e" finds execute-only commands, "s" set/get commands, "g" every
// command. Returns the object index or -1; *isTable tells whether the
// command is a table, *verbLength is 3 (long) or 1 (short).
int MIB_findCommand(const MibTable& table, const MibObject* objects, const char* name, bool* isTable,
                    int* verbLength);

// One piece of the command list, one call per object from index 0: the
// GROUP line of a section, the tab and sub-menu headings and the short and
// long names of a command, an empty text for a tab or sub-menu entry
// (arguments are passed over). Returns the next index, -1 after the last.
int MIB_translCommandList(const MibTable& table, const MibObject* objects, int index, std::string& text);

// The help of the command node at commandIndex: its set/exe and get lines
// with their argument lists and its description. Returns the index after
// the command's arguments, -1 when that is the end of the group or the
// index is no command node.
int MIB_translHelpCommand(const MibTable& table, const MibObject* objects, int commandIndex,
                          std::string& text);

// strcmp / strncmp ignoring the case of the letters a-z.
int MibTransl_compare(const char* a, const char* b);
int MibTransl_compareN(const char* a, const char* b, std::size_t n);
