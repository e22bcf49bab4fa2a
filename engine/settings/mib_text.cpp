// MIB text writer and command help (see mib_text.h). Texts follow SMIv2
// (RFC 2578 OBJECT-TYPE and OBJECT IDENTIFIER, RFC 2579 TEXTUAL-CONVENTION,
// RFC 2580 OBJECT-GROUP) in this system's own layout.
#include "engine/settings/mib_text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/settings/mib_walk.h"

namespace {

// Cut lengths of the pieces (at most size - 1 characters each). Single lines
// are written whole: they carry the descriptors' texts, which the settings
// user interface may make as long as it needs.
constexpr std::size_t kModuleHeadSize = 400;
constexpr std::size_t kIdentifierSize = 320;
constexpr std::size_t kTableHeadSize = 240;
// Bounds just the DESCRIPTION text passed to appendCut; the keyword line before it and the line
// end after it are added separately, so a long text still ends its line properly.
constexpr std::size_t kDescriptionSize = 512;
// Applied twice in MIB_translHelpCommand: to the call lines alone, then to the whole text once the
// help has been added.
constexpr std::size_t kHelpSize = 1024;
// Marker value for appendf and not a length. It has to be tested before size - 1 is formed,
// because 0 - 1 wraps around in std::size_t.
constexpr std::size_t kWhole = 0;

constexpr char kRuler[] = "-- ========================================\r\n";
constexpr char kEnterpriseNode[] = "kel";
constexpr int kEnterpriseNumber = 61207;

// Indexed directly by a descriptor's access value 0 to 2, so the order of the names must follow
// those values.
const char* const kAccessNames[] = {"read-write", "read-only", "read-create"};
// Indexed by the 0 or 1 that writeObjectType derives from the status.
const char* const kStatusNames[] = {"current", "deprecated"};

// Appends one formatted part, cut to size - 1 characters (kWhole: not cut).
__attribute__((format(printf, 3, 4))) void appendf(std::string& out, std::size_t size, const char* format,
                                                   ...) {
    // Formats in two passes: the first measures the result, the second writes it into a string of
    // exactly that length. The cut is applied to this part alone, whatever out already holds; a
    // size of 320 lets at most 319 characters through. An empty result or a formatting error (n <=
    // 0) leaves out unchanged.
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The measuring pass consumes ap, so the writing pass needs its own copy, taken before ap is
    // used.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) {
        // One character more than n, since vsnprintf also writes a terminator; the resize below
        // drops it again.
        std::string part(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(part.data(), part.size(), format, again);
        part.resize(static_cast<std::size_t>(n));
        if (size != kWhole && part.size() > size - 1) part.resize(size - 1);
        out += part;
    }
    va_end(again);
}

// Appends a text cut to size - 1 characters.
void appendCut(std::string& out, std::size_t size, const char* text) {
    if (text == nullptr) return;
    // strnlen stops at the limit, so a long text is not scanned to its end just to be cut.
    out.append(text, strnlen(text, size - 1));
}

// Both numbers must agree: an argument belongs to a command node when section and command are the
// same.
bool sameCommand(const MibObject& a, const MibObject& b) {
    return a.section == b.section && a.command == b.command;
}

// Index of the section node of object i (searched backwards), or -1.
int sectionNodeOf(const MibObject* objects, int i) {
    // The search starts at i itself, so a section node finds itself. Callers write an empty parent
    // name when the result is -1.
    for (int k = i; k >= 0; --k)
        if (Mib_isSectionNode(objects[k]) && objects[k].section == objects[i].section) return k;
    return -1;
}

// Index of the command node of argument i (searched backwards), or -1.
int commandNodeOf(const MibObject* objects, int i) {
    // Relies on a command node standing before its arguments in the list.
    for (int k = i; k >= 0; --k)
        if (Mib_isCommandNode(objects[k]) && sameCommand(objects[k], objects[i])) return k;
    return -1;
}

// Index after the command node at i and its arguments.
int afterArguments(const MibObject* objects, int i) {
    // For a command without arguments this is simply i + 1. The entry at i must not be the
    // terminator, as the entry behind it is read.
    int k = i + 1;
    // The terminator is tested first so that the loop cannot run past the end of the list.
    while (!Mib_isTerminator(objects[k]) && Mib_isArgument(objects[k]) && sameCommand(objects[k], objects[i]))
        ++k;
    return k;
}

// "QBNOutput" -> "qBNOutput".
std::string lowerFirst(const char* name) {
    std::string s = name;
    // Only ASCII capitals change; an empty name or one starting with another character comes back
    // as it is.
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

// Scale of a stored integer with d decimals: "1", "1000" (d = -3), "0.0001" (d = 4).
std::string scaleText(int d) {
    // For d = 4 this builds "0.", then three zeros, then "1", giving 0.0001. For d = 0 neither run
    // of zeros is added and the result is "1".
    std::string scale = d > 0 ? "0." : "";
    if (d > 0) scale.append(static_cast<std::size_t>(d - 1), '0');
    scale += '1';
    if (d < 0) scale.append(static_cast<std::size_t>(-d), '0');
    return scale;
}

// The marker of the first argument alone decides. commandIndex must not be the terminator; the
// entry behind it can then be read even for the last command, where it is the terminator.
bool tableCommand(const MibObject* objects, int commandIndex) {
    const MibObject& next = objects[commandIndex + 1];
    return Mib_isArgument(next) && sameCommand(next, objects[commandIndex]) &&
           next.rowMarker == MIB_ROW_MARKER_TABLE;
}

// ---------------------------------------------------------------------------
// Module phases

void writeModuleHead(const MibTable& t, const MibObject* objects, int moduleNode, std::string& text) {
    const char* upper = "";
    const char* lower = "";
    // The module names come from the section of the first object. Without a section descriptor
    // there they stay empty and the head is still written.
    if (const MibSectionDescriptor* s = t.sectionDescriptor(objects[0]); s != nullptr) {
        upper = t.text(s->moduleUpper);
        lower = t.text(s->moduleLower);
    }
    // Two nodes are defined in order: the enterprise node under enterprises, then the module's
    // lower-case name under the enterprise node with moduleNode as its number. writeGroupHead uses
    // that lower-case name as its parent.
    appendf(text, kModuleHeadSize,
            "%s%sExt DEFINITIONS ::= BEGIN\r\n\r\nIMPORTS\r\n"
            "  enterprises            FROM SNMPv2-SMI\r\n"
            "  OBJECT-GROUP           FROM SNMPV2-CONF\r\n"
            "  TEXTUAL-CONVENTION     FROM SNMPv2-TC;\r\n\r\n"
            "%-20s OBJECT IDENTIFIER ::= { enterprises %d }\r\n"
            "%-20s OBJECT IDENTIFIER ::= { %s %d }\r\n",
            kRuler, upper, kEnterpriseNode, kEnterpriseNumber, lower, kEnterpriseNode, moduleNode);
}

void writeGroupHead(const MibTable& t, const MibObject* objects, std::uint32_t groupId, std::string& text) {
    const char* category = "";
    const char* lower = "";
    // Must look at the same object as writeModuleHead, so that the parent named here is the node
    // defined there.
    if (const MibSectionDescriptor* s = t.sectionDescriptor(objects[0]); s != nullptr) {
        category = t.text(s->category);
        lower = t.text(s->moduleLower);
    }
    // The category serves both as the comment heading and as the identifier being defined.
    // writeIdentifier hangs the section nodes beneath it.
    appendf(text, kIdentifierSize, "\r\n-- %s groups\r\n%-20s OBJECT IDENTIFIER ::= { %s %u }\r\n", category,
            category, lower, static_cast<unsigned>(groupId));
}

// Phase 2 piece of object i; returns the index of the next piece.
int writeIdentifier(const MibTable& t, const MibObject* objects, int i, std::string& text) {
    const MibObject& o = objects[i];
    if (Mib_isSectionNode(o)) {
        const MibSectionDescriptor* s = t.sectionDescriptor(o);
        // A section is defined as { category section }, so its parent is the node from
        // writeGroupHead. A missing descriptor leaves the category and the help empty.
        appendf(text, kIdentifierSize, "%-20s OBJECT IDENTIFIER ::= { %s %d }\r\n%s\r\n", t.text(o.name),
                s != nullptr ? t.text(s->category) : "", o.section, s != nullptr ? t.text(s->help) : "");
        return i + 1;
    }
    if (Mib_isCommandNode(o)) {
        const int s = sectionNodeOf(objects, i);
        const MibCommandDescriptor* c = t.commandDescriptor(o);
        // The leading "c" is part of the identifier. The same form is used by writeObjectGroup for
        // its members and by writeObjectType for the parent of plain arguments, so a change here
        // must be made there too.
        appendf(text, kIdentifierSize, "    c%-25s OBJECT IDENTIFIER ::= { %s %d }\r\n%s\r\n",
                Mib_commandName(t.text(o.name)), s >= 0 ? t.text(objects[s].name) : "", o.command,
                c != nullptr ? t.text(c->help) : "");
        // Arguments have no identifier of their own in this phase and are stepped over together
        // with their command.
        return afterArguments(objects, i);
    }
    return i + 1;  // tab and sub-menu entries (and stray arguments): empty piece
}

// Phase 3 piece of object i: the OBJECT-GROUP of a tab or sub-menu entry.
void writeObjectGroup(const MibTable& t, const MibObject* objects, int i, std::string& text) {
    const MibObject& o = objects[i];
    const MibTabDescriptor* tab = t.tabDescriptor(o);
    // Objects without a tab descriptor give an empty piece, which lets phase 3 pass every object
    // through here.
    if (tab == nullptr) return;
    appendf(text, kWhole, "\r\n%s OBJECT-GROUP\r\n", t.text(o.name));
    text += "    OBJECTS {\r\n";
    bool first = true;
    // The command list is a run of byte numbers ended by 0, so 0 cannot stand for a command in it.
    for (const std::uint8_t* c = t.commandsOf(*tab); *c != 0; ++c) {
        int node = -1;
        // Searching backwards takes the nearest earlier command node with this number; tab entries
        // therefore have to follow the commands they list.
        for (int k = i - 1; k >= 0; --k)
            if (Mib_isCommandNode(objects[k]) && objects[k].command == *c) {
                node = k;
                break;
            }
        if (node < 0) continue;
        // The comma is written before each member except the first. A listed command without a
        // node is skipped above, so it leaves no stray comma behind.
        if (!first) text += ",\r\n";
        first = false;
        appendf(text, kWhole, "      c%s", Mib_commandName(t.text(objects[node].name)));
    }
    text += " }\r\n    STATUS  current\r\n";
    // An entry without a title gets no DESCRIPTION clause at all.
    if (!tab->title.empty()) {
        text += "    DESCRIPTION\r\n";
        appendCut(text, kDescriptionSize, t.text(tab->title));
        text += "\r\n";
    }
    const int s = sectionNodeOf(objects, i);
    appendf(text, kWhole, "  ::= { %s %d %d }\r\n", s >= 0 ? t.text(objects[s].name) : "", o.command,
            o.argument);
}

// ---------------------------------------------------------------------------
// OBJECT-TYPE of one argument

const char* syntaxName(const MibTypeDescriptor* d) {
    // Gives the short type name for the SEQUENCE lines of a table, without ranges or value lists.
    // Enumerations and plain integers both fall to Integer32, in line with writeSyntax.
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_INT64:
            return "Integer64";
        case MIB_TYPE_BITS:
            return "BITS";
        case MIB_TYPE_STRING:
            return "OCTET STRING";
        default:
            return "Integer32";
    }
}

void writeSyntax(const MibTable& t, const MibTypeDescriptor* d, std::string& text) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_STRING:
            appendf(text, kWhole, "    SYNTAX       OCTET STRING (SIZE(1..%d))\r\n", d->maxLength);
            return;
        case MIB_TYPE_ENUM: {
            text += "    SYNTAX       Integer32 {\r\n";
            const MibEnumEntry* e = t.valuesOf(*d);
            for (int k = 0; k < d->valueCount; ++k) {
                // The last entry closes the brace and the clause, the others end with a comma.
                const bool last = k + 1 == d->valueCount;
                appendf(text, kWhole, "\t%s(%d)%s", t.text(e[k].name), e[k].value, last ? " }\r\n" : ",\r\n");
            }
            return;
        }
        case MIB_TYPE_INT:
            // The limits are 64-bit fields; the casts make the arguments match %d, so the limits
            // of this kind must fit an int.
            appendf(text, kWhole, "    SYNTAX       Integer32 (%d..%d)\r\n", static_cast<int>(d->minimum),
                    static_cast<int>(d->maximum));
            return;
        case MIB_TYPE_INT64:
            // Integer64 is the convention defined in phase 4 and takes no range here;
            // writeUnitParts states the limits instead.
            text += "    SYNTAX       Integer64\r\n";
            return;
        case MIB_TYPE_BITS: {
            text += "    SYNTAX       BITS {\r\n";
            const MibBitName* n = t.namesOf(*d);
            for (int k = 0; k < d->nameCount; ++k) {
                const bool last = k + 1 == d->nameCount;
                appendf(text, kWhole, "\t%s(%d)%s", t.text(n[k].name), n[k].bit, last ? " }\r\n" : ",\r\n");
            }
            return;
        }
        default:
            return;
    }
}

void writeUnitParts(const MibTable& t, const MibTypeDescriptor* d, std::string& text) {
    const char* unit = t.text(d->unitParts);
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_STRING:
        case MIB_TYPE_ENUM:
            // Strings and enumerations have no scale, so without a unit the line is left out.
            if (unit[0] != '\0') appendf(text, kWhole, "    UnitParts    \"%s\"\r\n", unit);
            return;
        case MIB_TYPE_INT:
            // Scale and unit share one quoted text: one decimal and the unit V give "0.1, V".
            appendf(text, kWhole, "    UnitParts    \"%s, %s\"\r\n", scaleText(d->decimals).c_str(), unit);
            return;
        case MIB_TYPE_INT64:
            // Carries the range that the SYNTAX line leaves out. Four decimals, limits 0 and 100
            // and the unit kWh give "0.0001 (0 .. 100), kWh".
            appendf(text, kWhole, "    UnitParts    \"%s (%" PRId64 " .. %" PRId64 "), %s\"\r\n",
                    scaleText(d->decimals).c_str(), d->minimum, d->maximum, unit);
            return;
        case MIB_TYPE_BITS:
            // The byte length comes first, directly followed by the unit text; a length of 2
            // without a unit gives "2 , , ,".
            appendf(text, kWhole, "    UnitParts    \"%d%s\"\r\n", d->byteLength,
                    unit[0] != '\0' ? unit : " , , ,");
            return;
        default:
            return;
    }
}

void writeDefault(const MibTable& t, const MibTypeDescriptor* d, std::string& text) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_STRING:
            appendf(text, kWhole, "    DEFVAL       { \"%s\" }\r\n", t.text(d->defaultText));
            return;
        case MIB_TYPE_ENUM:
        case MIB_TYPE_INT:
            appendf(text, kWhole, "    DEFVAL       { %d }\r\n", static_cast<int>(d->defaultValue));
            return;
        case MIB_TYPE_INT64: {
            // The unsigned copy keeps the shifts below well defined for negative values; -1 comes
            // out as eight FF bytes.
            const auto value = static_cast<std::uint64_t>(d->defaultValue);
            text += "    DEFVAL       { {\r\n";
            // Lowest byte first, as the Integer64 convention describes: a default of 15 gives
            // '0F'H followed by seven times '00'H.
            for (int i = 0; i < 8; ++i)
                appendf(text, kWhole, "\t'%02X'H%s", static_cast<unsigned>((value >> (8 * i)) & 0xFF),
                        i < 7 ? ",\r\n" : " } }\r\n");
            return;
        }
        case MIB_TYPE_BITS: {
            const std::uint8_t* defaults = t.defaultBytesOf(*d);
            bool any = false;
            for (int i = 0; i < d->byteLength; ++i) any = any || defaults[i] != 0;
            // With no default bit set the whole DEFVAL clause is omitted, so this must be known
            // before anything is written.
            if (!any) return;
            text += "    DEFVAL       { {\r\n\t";
            bool first = true;
            const MibBitName* n = t.namesOf(*d);
            for (int k = 0; k < d->nameCount; ++k) {
                // The range test comes first because the defaults hold only byteLength bytes. With
                // 2 bytes, bit 15 lies in byte 1 and is tested, while bit 16 gives 16 / 8 = 2 and
                // is skipped without being read.
                if (n[k].bit / 8 >= d->byteLength || !Mib_testBit(defaults, n[k].bit)) continue;
                if (!first) text += ",\r\n\t";
                first = false;
                text += t.text(n[k].name);
            }
            text += "   } }\r\n";
            return;
        }
        default:
            return;
    }
}

void writeAliases(const MibTable& t, const MibTypeDescriptor* d, std::string& text) {
    // Aliases exist for bit fields alone. They are written as "--" comment lines, so they do not
    // alter the object definition.
    if (Mib_valueKind(d) != MIB_TYPE_BITS) return;
    const MibBitAlias* aliases = t.aliasesOf(*d);
    for (int k = 0; k < d->aliasCount; ++k) {
        const MibBitAlias* a = &aliases[k];
        const char* name = t.text(a->name);
        // Hidden aliases and those named just "_" produce no line.
        if (a->hidden == 1 || std::strcmp(name, "_") == 0) continue;
        // A leading underscore marks a group and is dropped from the output. The name "_Phase"
        // with the mask bytes 03 00 gives a Group line with "\x03\x00" and the name Phase.
        const bool group = name[0] == '_';
        std::string line;
        appendf(line, kWhole, "%-18s\"", group ? "--  Group:" : "--  Alias:");
        const std::uint8_t* mask = t.maskOf(*a);
        for (int i = 0; i < d->byteLength; ++i) appendf(line, kWhole, "\\x%02X", mask[i]);
        line += "\"  ";
        line += group ? name + 1 : name;
        line += "\r\n";
        text += line;
    }
}

// Writes the clauses in a fixed order, each through its own helper. The object must have a type
// descriptor, since d is dereferenced here without a test; MibTransl_writeObject checks this
// before calling.
void writeObjectType(const MibTable& t, const MibObject* objects, int i, std::string& text) {
    const MibObject& o = objects[i];
    const MibTypeDescriptor* d = t.typeDescriptor(o);
    const int kind = Mib_valueKind(d);
    // One space for strings, three for enumerations, two for the other kinds; this affects the
    // layout alone.
    const char* gap = kind == MIB_TYPE_STRING ? " " : kind == MIB_TYPE_ENUM ? "   " : "  ";
    appendf(text, kWhole, "%s%sOBJECT-TYPE\r\n", t.text(o.name), gap);
    writeSyntax(t, d, text);
    writeUnitParts(t, d, text);
    // Values outside 0 to 2 become 0, read-write, so the name table is not indexed out of range.
    const int access = d->access >= 0 && d->access <= 2 ? d->access : 0;
    const int status = d->status == MIB_STATUS_DEPRECATED ? 1 : 0;
    appendf(text, kWhole, "    MAX-ACCESS   %s\r\n", kAccessNames[access]);
    appendf(text, kWhole, "    STATUS       %s\r\n", kStatusNames[status]);
    text += "    DESCRIPTION\r\n";
    appendCut(text, kDescriptionSize, t.text(d->help));
    text += "\r\n";
    writeDefault(t, d, text);
    writeAliases(t, d, text);
    const int node = commandNodeOf(objects, i);
    const char* command = node >= 0 ? Mib_commandName(t.text(objects[node].name)) : "";
    // Table columns belong to the row entry, other arguments to the command node. For the command
    // name QBNOutput and argument 2 the parents are { qBNOutputEntry 2 } and { cQBNOutput 2 }. The
    // first must match the name written by part 2 of MibTransl_writeTablePart, the second the one
    // from writeIdentifier.
    if (o.rowMarker == MIB_ROW_MARKER_TABLE)
        appendf(text, kWhole, "  ::= { %s%s%s %d }\r\n\r\n", "", lowerFirst(command).c_str(), "Entry",
                o.argument);
    else
        appendf(text, kWhole, "  ::= { %s%s%s %d }\r\n\r\n", "c", command, "", o.argument);
}

// Handles ASCII letters alone and ignores the C locale, so comparisons give the same result on
// every system.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

// ---------------------------------------------------------------------------

int MibTransl_writeModule(const MibTable& table, const MibObject* objects, int moduleNode,
                          std::uint32_t groupId, int phase, int* position, std::string& text) {
    // Writes one piece per call and returns the phase for the next call, or -1 at the end. The
    // caller starts at phase 0 and hands back the returned phase and the same position. A piece
    // may be empty, and the last one comes together with -1, so the text has to be used before the
    // result ends the loop.
    text.clear();
    switch (phase) {
        case 0:
            writeModuleHead(table, objects, moduleNode, text);
            return 1;
        case 1:
            writeGroupHead(table, objects, groupId, text);
            *position = 0;
            // Phase 1 has just set the position to 0, which phase 2 needs to start at the first
            // object.
            return 2;
        case 2:
        case 3: {
            const int i = *position;
            // Reached with an empty list, where the very first entry is the terminator; the phase
            // then ends with an empty piece.
            if (Mib_isTerminator(objects[i])) {
                *position = 0;
                return phase + 1;
            }
            // Phase 3 advances by one object, while phase 2 may jump over the arguments of a
            // command.
            int next = i + 1;
            if (phase == 2)
                next = writeIdentifier(table, objects, i, text);
            else
                writeObjectGroup(table, objects, i, text);
            // Looking ahead moves to the next phase together with the last piece, which saves a
            // separate empty call. The position returns to 0 so that phase 3 walks the list again
            // from its start.
            if (Mib_isTerminator(objects[next])) {
                *position = 0;
                return phase + 1;
            }
            *position = next;
            return phase;
        }
        case 4:
            text +=
                "\r\n-- Predefinition for high precision FInt64 values\r\n"
                "Integer64 ::= TEXTUAL-CONVENTION\r\n"
                "    STATUS       current\r\n"
                "    DESCRIPTION\r\n"
                "      \"Litle endian representation of a 2's complement 64 bit integer\r\n"
                "       The serialisation of the value 15 as a result would give:\r\n"
                "       '0F00000000000000'H \"\r\n"
                "    SYNTAX       Opaque  (SIZE(8))\r\n"
                "\r\n"
                "END\r\n";
            text += kRuler;
            // The text is filled here although the result is -1.
            return -1;
        default:
            return -1;
    }
}

// Called with part 0, then with each returned part until -1; part 2 still delivers text with its
// -1. commandIndex must be a command node that has an argument, because the first argument becomes
// the table's index.
int MibTransl_writeTablePart(const MibTable& table, const MibObject* objects, int commandIndex, int part,
                             std::string& text) {
    text.clear();
    const MibObject& command = objects[commandIndex];
    const char* name = Mib_commandName(table.text(command.name));
    switch (part) {
        case 0: {
            appendf(text, kTableHeadSize,
                    "%s-- %s TABLE (predef, command, index)\r\n--\r\n%sEntry::= SEQUENCE {\r\n", kRuler, name,
                    name);
            // The same bounds as in the other walks, so the row sequence lists exactly the
            // arguments of this command.
            const int end = afterArguments(objects, commandIndex);
            for (int k = commandIndex + 1; k < end; ++k) {
                // Comparing k + 1 with end finds the last column, which closes the brace instead
                // of adding a comma.
                appendf(text, kWhole, "    %-21s %s%s", table.text(objects[k].name),
                        syntaxName(table.typeDescriptor(objects[k])), k + 1 < end ? ",\r\n" : " }\r\n\r\n");
            }
            return 1;
        }
        case 1: {
            appendf(text, kWhole, "c%s  OBJECT-TYPE\r\n", name);
            appendf(text, kWhole, "    SYNTAX       SEQUENCE OF %sEntry\r\n", name);
            text +=
                "    MAX-ACCESS   not-accessible\r\n"
                "    STATUS       current\r\n"
                "    DESCRIPTION\r\n"
                "      \"Command Table Entry\"\r\n"
                "  ::= { ";
            // The table takes the same place in the tree as a command in writeIdentifier: section
            // node, then command number.
            const int s = sectionNodeOf(objects, commandIndex);
            appendf(text, kWhole, "%s %d }\r\n\r\n", s >= 0 ? table.text(objects[s].name) : "",
                    command.command);
            return 2;
        }
        case 2: {
            // The row object starts with a lower-case letter, while its type, named on the SYNTAX
            // line, keeps the capital. writeObjectType builds the parent of the columns from this
            // lower-case form.
            appendf(text, kWhole, "%sEntry  OBJECT-TYPE\r\n", lowerFirst(name).c_str());
            appendf(text, kWhole, "    SYNTAX       %sEntry\r\n", name);
            text +=
                "    MAX-ACCESS   not-accessible\r\n"
                "    STATUS       current\r\n"
                "    DESCRIPTION\r\n"
                "      \"Index = argument used as Entry\"\r\n";
            appendf(text, kWhole, "    INDEX        { %s }\r\n", table.text(objects[commandIndex + 1].name));
            appendf(text, kWhole, "   ::= { c%s 1 }\r\n\r\n", name);
            return -1;
        }
        default:
            return -1;
    }
}

// Starts at a command node and then follows the returned index through its arguments. A result of
// -1 ends the walk, and the text of that call may still hold the last object and the closing
// ruler.
int MibTransl_writeObject(const MibTable& table, const MibObject* objects, int index, std::string& text) {
    text.clear();
    const MibObject& o = objects[index];
    // These entries have no object text; they return -1 with an empty text and no ruler.
    if (Mib_isTerminator(o) || Mib_isTabEntry(o) || Mib_isSectionNode(o)) return -1;
    if (Mib_isCommandNode(o)) {
        appendf(text, kWhole, "%s-- %s ARGUMENTS\r\n--\r\n\r\n", kRuler, Mib_commandName(table.text(o.name)));
    } else if (o.command <= 250 && table.typeDescriptor(o) != nullptr) {
        // An argument that fails the test above gives an empty piece, but the walk still goes on
        // to the next argument.
        writeObjectType(table, objects, index, text);
    }
    const MibObject& next = objects[index + 1];
    // The next entry has to be an argument of the same command; otherwise the ruler closes the
    // block. A command without arguments thus gets its heading and the ruler in one piece.
    if (!Mib_isTerminator(next) && Mib_isArgument(next) && sameCommand(next, o)) return index + 1;
    text += kRuler;
    return -1;
}

// Cuts a writable text in place into pieces shorter than MIB_TEXT_SPLIT_LIMIT, at line ends where
// possible. *saved must be '\0' on the first call and be kept between calls. The result 1 means
// that *position holds a piece and more follows; -1 means that it holds the last piece, with the
// text restored to its full form.
int MibTransl_splitText(char** position, char* saved) {
    char* p = *position;
    if (*saved != '\0') {  // restore the previous cut and move past it
        p += std::strlen(p);
        *p = *saved;
        *saved = '\0';
        *position = p;
    }
    // A rest of exactly limit - 1 characters still counts as the last piece.
    if (strnlen(p, MIB_TEXT_SPLIT_LIMIT) < MIB_TEXT_SPLIT_LIMIT) return -1;
    std::size_t cut = MIB_TEXT_SPLIT_LIMIT - 1;
    // Searches backwards for the last line feed that fits and cuts behind it, so the line end
    // stays with its line. If the limit were 10, "abcd\nefghijkl" would be cut at 5 into "abcd\n"
    // and "efghijkl". Without a line feed the cut stays at limit - 1.
    for (std::size_t k = MIB_TEXT_SPLIT_LIMIT - 1; k-- > 0;) {
        if (p[k] == '\n') {
            cut = k + 1;
            break;
        }
    }
    *saved = p[cut];
    // The character just saved cannot be '\0', because the test above found at least the limit's
    // number of characters. That is why a nonzero *saved reliably marks a pending cut.
    p[cut] = '\0';
    return 1;
}

// Accepts a long form, a three-letter verb with the command name, or a short form, a one-letter
// verb with the lower-case prefix of the object name. Case is ignored. Returns the index of the
// command node or -1; isTable and verbLength may be null and keep false and 0 when nothing is
// found.
int MIB_findCommand(const MibTable& table, const MibObject* objects, const char* name, bool* isTable,
                    int* verbLength) {
    if (isTable != nullptr) *isTable = false;
    if (verbLength != nullptr) *verbLength = 0;
    if (objects == nullptr || name == nullptr) return -1;
    const std::size_t length = std::strlen(name);
    int verb = 0;  // 'e', 'g' or 's'
    bool longName = false;
    // The length alone selects the form: five characters or more must start with exe, set or get,
    // two to four are read as the short form. For the object abVoltage, "gab" is the verb g and
    // the prefix ab.
    if (length >= 5) {
        if (MibTransl_compareN(name, "exe", 3) == 0)
            verb = 'e';
        else if (MibTransl_compareN(name, "set", 3) == 0)
            verb = 's';
        else if (MibTransl_compareN(name, "get", 3) == 0)
            verb = 'g';
        longName = true;
    } else if (length >= 2) {
        verb = lowerAscii(name[0]);
        if (verb != 'e' && verb != 'g' && verb != 's') verb = 0;
    }
    if (verb == 0) return -1;
    const char* rest = name + (longName ? 3 : 1);
    // Characters beyond the 30th are ignored, so names that agree up to there count as equal.
    constexpr std::size_t kCompared = 30;
    for (int i = 0; !Mib_isTerminator(objects[i]); ++i) {
        const MibObject& o = objects[i];
        const MibCommandDescriptor* command = table.commandDescriptor(o);
        if (command == nullptr) continue;
        const char* objectName = table.text(o.name);
        bool match;
        if (longName) {
            match = MibTransl_compareN(rest, Mib_commandName(objectName), kCompared) == 0;
        } else {
            std::size_t prefix = 0;
            while (objectName[prefix] != '\0' && !isUpperAscii(objectName[prefix])) ++prefix;
            // An object name that starts with a capital has an empty prefix and cannot match, as
            // at least one character follows the verb.
            const std::string shortName(objectName, prefix);
            match = MibTransl_compareN(rest, shortName.c_str(), kCompared) == 0;
        }
        if (!match) continue;
        const std::int32_t kind = command->kind;
        // Reading is allowed for every kind, so 'g' needs no test. A verb that does not fit goes
        // on searching instead of failing, since a later command may have the same name.
        if ((verb == 'e' && kind != MIB_COMMAND_EXECUTE) || (verb == 's' && kind != MIB_COMMAND_SET_GET))
            continue;
        if (isTable != nullptr) *isTable = tableCommand(objects, i);
        // Number of characters the verb takes at the start of the name.
        if (verbLength != nullptr) *verbLength = longName ? 3 : 1;
        return i;
    }
    return -1;
}

// Writes the list lines for one entry and returns the index of the next one, or -1 when the list
// ends there. The text can be filled along with -1. Entries that are neither section nor command
// give an empty text.
int MIB_translCommandList(const MibTable& table, const MibObject* objects, int index, std::string& text) {
    text.clear();
    const MibObject& o = objects[index];
    if (Mib_isTerminator(o)) return -1;
    int next = index + 1;
    const MibCommandDescriptor* command = table.commandDescriptor(o);
    if (Mib_isSectionNode(o)) {
        appendf(text, kWhole, "  GROUP: %s\r\n", table.text(o.name));
    } else if (command != nullptr) {
        std::string indent = "    ";
        // Tab and sub-menu entries of the section that list the command.
        for (int k = index + 1; !Mib_isTerminator(objects[k]) && objects[k].section == o.section; ++k) {
            const MibObject& entry = objects[k];
            const MibTabDescriptor* tab = table.tabDescriptor(entry);
            if (tab == nullptr) continue;
            const std::uint8_t* list = table.commandsOf(*tab);
            bool listed = false;
            // The list ends at 0; the loop runs through it without an early exit.
            for (const std::uint8_t* c = list; *c != 0; ++c) listed = listed || *c == o.command;
            if (!listed) continue;
            // The heading is written just for the first command in the entry's list, so it appears
            // once, above its group.
            if (list[0] == o.command) {
                if (entry.command == MIB_COMMAND_TAB)
                    appendf(text, kWhole, "%sTAB: %s\r\n", indent.c_str(), table.text(entry.name));
                else
                    appendf(text, kWhole, "    SUB: %s\r\n", table.text(entry.name));
            }
            // Every entry that lists the command indents it by two more spaces, with or without a
            // heading: a command in one tab starts at column 6 instead of 4.
            indent += "  ";
        }
        const char* objectName = table.text(o.name);
        const int prefixLength = Mib_commandPrefixLength(objectName);
        // Splits the object name into the prefix for the short form and the rest for the long
        // form, the two spellings that MIB_findCommand looks up.
        const std::string prefix(objectName, static_cast<std::size_t>(prefixLength));
        const char* name = objectName + prefixLength;
        const char* in = indent.c_str();
        // Execute and set commands also get a get line, matching MIB_findCommand, which accepts
        // get for every kind.
        switch (command->kind) {
            case MIB_COMMAND_EXECUTE:
                appendf(text, kWhole, "%se%-3s, exe%s\r\n", in, prefix.c_str(), name);
                appendf(text, kWhole, "%sg%-3s, get%s\r\n", in, prefix.c_str(), name);
                break;
            case MIB_COMMAND_SET_GET:
                appendf(text, kWhole, "%ss%-3s, set%s\r\n", in, prefix.c_str(), name);
                appendf(text, kWhole, "%sg%-3s, get%s\r\n", in, prefix.c_str(), name);
                break;
            default:
                appendf(text, kWhole, "%sg%-3s, get%s\r\n", in, prefix.c_str(), name);
                break;
        }
        next = afterArguments(objects, index);
    }
    // Arguments are passed over.
    while (!Mib_isTerminator(objects[next]) && Mib_isArgument(objects[next])) ++next;
    return Mib_isTerminator(objects[next]) ? -1 : next;
}

// Shows both spellings of a command with its arguments, followed by its help text. Returns the
// index behind the arguments, or -1 at the end of the list. An entry without a command descriptor
// also gives -1, but with an empty text.
int MIB_translHelpCommand(const MibTable& table, const MibObject* objects, int commandIndex,
                          std::string& text) {
    text.clear();
    const MibObject& o = objects[commandIndex];
    const MibCommandDescriptor* c = table.commandDescriptor(o);
    if (c == nullptr) return -1;
    const bool isTable = tableCommand(objects, commandIndex);
    std::string arguments;
    std::string getArguments;
    const int end = afterArguments(objects, commandIndex);
    for (int k = commandIndex + 1; k < end && objects[k].command <= 250; ++k) {
        const MibObject& a = objects[k];
        const bool index = isTable && k == commandIndex + 1;
        const MibTypeDescriptor* d = table.typeDescriptor(a);
        // The first read-only argument ends the list, and later ones are not shown even if they
        // can be written. The index of a table is exempt because it selects the row, whatever its
        // access.
        if (!index && (d == nullptr || d->access == MIB_ACCESS_READ_ONLY)) break;
        arguments += ", ";
        arguments += table.text(a.name);
        // Reading a table needs just the index, so the get line of a settable table shows that
        // argument alone: "setOutput (=sab), Row, Value" stands beside "getOutput (=gab), Row".
        if (index) getArguments = std::string(", ") + table.text(a.name);
    }
    const char* objectName = table.text(o.name);
    const int prefixLength = Mib_commandPrefixLength(objectName);
    const std::string prefix(objectName, static_cast<std::size_t>(prefixLength));
    const char* name = objectName + prefixLength;
    switch (c->kind) {
        case MIB_COMMAND_EXECUTE:
            appendf(text, kHelpSize, "\r\n  exe%s (=e%s)%s\r\n  get%s (=g%s)%s\r\n\r\n", name, prefix.c_str(),
                    arguments.c_str(), name, prefix.c_str(), getArguments.c_str());
            break;
        case MIB_COMMAND_SET_GET:
            appendf(text, kHelpSize, "\r\n  set%s (=s%s)%s\r\n  get%s (=g%s)%s\r\n\r\n", name, prefix.c_str(),
                    arguments.c_str(), name, prefix.c_str(), getArguments.c_str());
            break;
        default:
            // Here get is the sole form and takes the full argument list.
            appendf(text, kHelpSize, "\r\n  get%s (=g%s)%s\r\n\r\n", name, prefix.c_str(), arguments.c_str());
            break;
    }
    // Help is shown from its first quotation mark on; what precedes it is dropped, and a text
    // without one adds nothing.
    const char* help = std::strchr(table.text(c->help), '"');
    if (help != nullptr) text += help;
    text += "\r\n\r\n";
    // The call lines were limited on their own above; this limits the sum with the help, so a long
    // help text loses its end.
    if (text.size() > kHelpSize - 1) text.resize(kHelpSize - 1);
    return Mib_isTerminator(objects[end]) ? -1 : end;
}

// Negative, zero or positive like strcmp, but with ASCII case ignored. Both texts must be non-null
// and terminated.
int MibTransl_compare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // The unsigned type makes bytes above 0x7F sort after ASCII whether or not char is signed.
        const unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
        const unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
        // Equal characters reach the second test; a shared terminator then returns 0, so neither
        // text is read past its end.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Like MibTransl_compare for at most n characters: "GetX" and "get" are equal for n = 3. With n =
// 0 nothing is read and the result is 0.
int MibTransl_compareN(const char* a, const char* b, std::size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
        const unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}
