// Small helpers for walking the settings table: object roles, value kinds
// and lengths, command names. Header only; shared by the settings modules.
#pragma once

#include <cstdint>

#include "engine/settings/mib.h"

// The object that ends a group's object array: identifier 0.0.0.0, name "".
inline bool Mib_isTerminator(const MibObject& o) {
    return o.section == 0 && o.command == 0 && o.argument == 0 && o.rowMarker == 0 && o.name.empty();
}

inline bool Mib_isSectionNode(const MibObject& o) { return o.command == 0 && o.argument == 0; }

// Command node: argument 0 of a command 1..253.
inline bool Mib_isCommandNode(const MibObject& o) {
    return o.argument == 0 && o.command != 0 && o.command < MIB_COMMAND_TAB;
}

// Tab (254) or sub-menu (255) entry.
inline bool Mib_isTabEntry(const MibObject& o) { return o.command >= MIB_COMMAND_TAB; }

// Argument of a command (not a node, not a tab or sub-menu entry).
inline bool Mib_isArgument(const MibObject& o) {
    return o.argument != 0 && o.command != 0 && o.command < MIB_COMMAND_TAB;
}

// Value kind 0..4 (the read-create kinds 5..9 folded onto them).
inline int Mib_valueKind(const MibTypeDescriptor* d) {
    return d->type >= MIB_TYPE_RC_ENUM ? d->type - (MIB_TYPE_RC_ENUM - MIB_TYPE_ENUM) : d->type;
}

// Number of value bytes of the kind: 4, 8, the byte length or the maximum length.
inline int Mib_valueLength(const MibTypeDescriptor* d) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_ENUM:
        case MIB_TYPE_INT:
            return 4;
        case MIB_TYPE_INT64:
            return 8;
        case MIB_TYPE_BITS:
            return d->byteLength;
        case MIB_TYPE_STRING:
            return d->maxLength;
        default:
            return -1;
    }
}

// Length of the lower-case prefix of a command node's name: 2 when the third
// character is an upper-case letter, otherwise 3 ("pmPVTMode" -> "pm",
// "sbcSBASCorrections" -> "sbc").
inline int Mib_commandPrefixLength(const char* name) {
    if (name[0] == '\0' || name[1] == '\0') return 0;
    if (name[2] == '\0') return 2;
    return (name[2] >= 'A' && name[2] <= 'Z') ? 2 : 3;
}

// The command name: the node's name without its lower-case prefix.
inline const char* Mib_commandName(const char* name) { return name + Mib_commandPrefixLength(name); }
