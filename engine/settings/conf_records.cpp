// Configuration records and command translation (see conf_records.h).
#include "engine/settings/conf_records.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/trace.h"
#include "engine/settings/mib_walk.h"
#include "engine/settings/snmp_message.h"

static dbg_module_t s_dbg = {"settings", "confrecords", -1};

namespace {

// soQBNOutput (group 1, section 20, command 20): only Stream1..Stream10 are written.
constexpr std::uint32_t kQbnOutputGroup = 1;
constexpr std::uint8_t kQbnOutputSection = 20;
constexpr std::uint8_t kQbnOutputCommand = 20;
constexpr int kQbnOutputWrittenRows = 10;

constexpr char kTranslationError[] = "  Translation Error";

// Header of the record of (argument, row).
ConfValueHeader recordHeader(const MibObject& o, std::uint8_t groupId, int row, int valueLength) {
    const bool column = o.rowMarker == MIB_ROW_MARKER_TABLE;
    ConfValueHeader h{};
    h.valueLength = static_cast<std::uint8_t>(valueLength);
    h.groupId = groupId;
    h.section = o.section;
    h.command = o.command;
    h.argument = column ? 1 : o.argument;
    h.column = column ? o.argument : 0;
    h.row = column ? static_cast<std::uint8_t>(row + 1) : 0;
    h.operation = MIB_OP_REPLACE;
    return h;
}

// Space a record of the kind needs in the message.
int recordSpace(const MibTypeDescriptor* d) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_ENUM:
        case MIB_TYPE_INT:
            return 12;
        case MIB_TYPE_INT64:
            return 16;
        default:
            return Mib_valueLength(d) + 8;
    }
}

struct Walk {
    std::int32_t bufferLength;
    std::uint8_t* message;
    std::int32_t size;
    std::int32_t count;
    std::int32_t delivered;

    // The number of the next candidate, or -1 when an earlier piece took it.
    std::int32_t next() {
        const std::int32_t number = count++;
        if (number < delivered) return -1;
        delivered = number + 1;
        return number;
    }
    // Appends the record of (argument, row) when `space` bytes fit; false
    // (the candidate given back) when they do not.
    bool append(const MibObject& o, std::uint8_t groupId, int row, std::int32_t number, int space, int length,
                const std::uint8_t* value) {
        if (size + space >= bufferLength) {
            delivered = number;
            return false;
        }
        const ConfValueHeader h = recordHeader(o, groupId, row, length);
        size += SNMP_appendRecord(&h, value, message);
        return true;
    }
};

// The candidates of one non-bit argument, whose current values start at
// `current` (its rows in order): a record for each row that differs from the
// default. false when the buffer is full.
bool addValues(const MibTypeDescriptor* d, const std::uint8_t* current, const char* defaultText,
               const MibObject& o, std::uint8_t groupId, int rows, Walk& w) {
    const int length = Mib_valueLength(d);
    // A record's length byte cannot carry a longer value (nor the value buffer hold it).
    if (length < 1 || length > SNMP_MAX_VALUE_SIZE) return true;
    const int kind = Mib_valueKind(d);
    const int space = recordSpace(d);
    for (int row = 0; row < rows; ++row) {
        const std::int32_t number = w.next();
        if (number < 0) continue;
        // The row's value as record bytes, when it differs from the default.
        std::uint8_t value[SNMP_MAX_VALUE_SIZE];
        if (kind == MIB_TYPE_ENUM || kind == MIB_TYPE_INT) {
            if (current == nullptr) continue;
            std::int32_t v;
            std::memcpy(&v, current + static_cast<std::size_t>(row) * sizeof v, sizeof v);
            if (v == d->defaultValue) continue;
            Le_putI32(value, v);
        } else if (kind == MIB_TYPE_INT64) {
            std::int64_t v;
            std::memcpy(&v, current + static_cast<std::size_t>(row) * sizeof v, sizeof v);
            if (v == d->defaultValue) continue;
            Le_putI64(value, v);
        } else if (kind == MIB_TYPE_STRING) {
            const char* slot =
                reinterpret_cast<const char*>(current) + static_cast<std::size_t>(row) * (d->maxLength + 1u);
            if (std::strncmp(slot, defaultText, d->maxLength) == 0) continue;
            std::memcpy(value, slot, d->maxLength);
        } else {
            continue;
        }
        if (!w.append(o, groupId, row, number, space, length, value)) return false;
    }
    return true;
}

// Walks every group; false when a piece ended early. The walk reads the
// table through a copy of its view held here: the stores into the message
// (bytes, which may alias anything) would otherwise reload each block's
// address through the caller's table at every row.
bool walkRoot(const MibTable& root, Walk& w) {
    const MibTable table = root;
    const auto* values = static_cast<const std::uint8_t*>(table.values);
    for (const MibGroup* g = table.groups; g->id != 0; ++g) {
        const auto groupId = static_cast<std::uint8_t>(g->id);
        bool setGetCommand = false;
        int rows = 1;
        for (const MibObject* o = table.objectsOf(*g); !Mib_isTerminator(*o); ++o) {
            if (o->argument == 0) {
                const MibCommandDescriptor* c = table.commandDescriptor(*o);
                setGetCommand = c != nullptr && c->kind == MIB_COMMAND_SET_GET;
                rows = 1;
                continue;
            }
            const MibTypeDescriptor* d = table.typeDescriptor(*o);
            if (!setGetCommand || d == nullptr) continue;
            if (o->rowMarker == MIB_ROW_MARKER_TABLE && o->argument == 1) {
                rows = d->valueCount;
                if (g->id == kQbnOutputGroup && o->section == kQbnOutputSection &&
                    o->command == kQbnOutputCommand && rows > kQbnOutputWrittenRows)
                    rows = kQbnOutputWrittenRows;
                continue;
            }
            if (!o->hasSet()) continue;
            const int count = o->rowMarker == MIB_ROW_MARKER_TABLE ? (rows < d->rows ? rows : d->rows) : 1;
            const bool fits = Mib_valueKind(d) == MIB_TYPE_BITS
                                  ? Conf_addBitS(root, o, groupId, count, w.bufferLength, w.message, &w.size,
                                                 &w.count, &w.delivered)
                                  : addValues(d, d->current == MIB_NO_VALUES ? nullptr : values + d->current,
                                              table.text(d->defaultText), *o, groupId, count, w);
            if (!fits) return false;
        }
    }
    return true;
}

}  // namespace

std::int32_t Conf_serializeNonDefaults(const MibTable& root, std::int32_t bufferLength, std::uint8_t* message,
                                       ConfResumeState* state) {
    if (bufferLength > 0) std::memset(message, 0, static_cast<std::size_t>(bufferLength));
    if (bufferLength < SNMP_FIRST_RECORD_OFFSET) {
        if (state != nullptr) state->complete = 1;
        return 0;
    }
    Walk w{bufferLength, message, 0, 0, state != nullptr ? state->delivered : 0};
    w.size += SNMP_initMessage(SNMP_KIND_CONFIGURATION, message);
    w.size += SNMP_addLeadItem(SNMP_LEAD_CONFIGURATION, 0, message);
    const bool complete = walkRoot(root, w);
    if (state != nullptr) {
        state->delivered = w.delivered;
        state->complete = complete ? 1 : 0;
    }
    if (w.size > SNMP_FIRST_RECORD_OFFSET) return w.size;
    if (state != nullptr) state->complete = 1;
    return 0;
}

bool Conf_addBitS(const MibTable& table, const MibObject* argument, std::uint8_t groupId, int rows,
                  std::int32_t bufferLength, std::uint8_t* message, std::int32_t* messageSize,
                  std::int32_t* count, std::int32_t* delivered) {
    const MibTypeDescriptor* d = table.typeDescriptor(*argument);
    const int n = d->byteLength;
    KEL_ASSERT(s_dbg, n >= 1 && n <= SNMP_MAX_VALUE_SIZE, "Maximum nr. of bytes must be within range!");
    if (n < 1 || n > SNMP_MAX_VALUE_SIZE) return true;  // nothing of this argument is written
    if (rows < 1) rows = 1;
    const std::uint8_t* current = table.current<std::uint8_t>(*d);
    const std::uint8_t* defaults = table.defaultBytesOf(*d);
    Walk w{bufferLength, message, *messageSize, *count, *delivered};
    bool fits = true;
    for (int row = 0; row < rows && fits; ++row) {
        const std::int32_t number = w.next();
        if (number < 0) continue;
        const std::uint8_t* value = current + static_cast<std::size_t>(row) * n;
        if (std::memcmp(value, defaults, n) != 0)
            fits = w.append(*argument, groupId, row, number, n + 8, n, value);
    }
    *messageSize = w.size;
    *count = w.count;
    *delivered = w.delivered;
    return fits;
}

// ---------------------------------------------------------------------------
// Command translation

namespace {

// A stored integer as text with `decimals` digits after the point.
std::string scaledText(std::int64_t stored, int decimals) {
    const bool negative = stored < 0;
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(stored) + 1u : static_cast<std::uint64_t>(stored);
    char digitBuffer[32];
    std::snprintf(digitBuffer, sizeof digitBuffer, "%" PRIu64, magnitude);
    std::string digits = digitBuffer;
    std::string text;
    if (decimals > 0) {
        if (digits.size() < static_cast<std::size_t>(decimals) + 1)
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        text = digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
    } else {
        text = magnitude == 0 ? "0" : digits;
    }
    if (negative) text.insert(text.begin(), '-');
    return text;
}

// The value text of a record by the argument's kind.
std::string valueText(const MibTable& table, const MibTypeDescriptor* d, const std::uint8_t* value) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_INT:
            return scaledText(Le_getI32(value), d->decimals);
        case MIB_TYPE_INT64:
            return scaledText(Le_getI64(value), d->decimals);
        case MIB_TYPE_BITS: {
            std::string text;
            const MibBitName* names = table.namesOf(*d);
            for (std::uint16_t k = 0; k < d->nameCount; ++k) {
                const MibBitName& name = names[k];
                if (name.bit / 8 >= d->byteLength || !Mib_testBit(value, name.bit)) continue;
                if (!text.empty()) text += '+';
                text += table.text(name.name);
            }
            return text.empty() ? "none" : text;
        }
        case MIB_TYPE_STRING: {
            const char* text = reinterpret_cast<const char*>(value);
            std::string quoted(1, '"');
            quoted.append(text, strnlen(text, d->maxLength));
            quoted += '"';
            return quoted;
        }
        case MIB_TYPE_ENUM: {
            const std::int32_t v = Le_getI32(value);
            const MibEnumEntry* values = table.valuesOf(*d);
            for (std::uint16_t k = 0; k < d->valueCount; ++k)
                if (values[k].value == v) return table.text(values[k].name);
            return "";
        }
        default:
            return "";
    }
}

bool translationError(char* out, std::size_t outSize) {
    if (outSize > 0) std::snprintf(out, outSize, "%s", kTranslationError);
    return false;
}

const MibGroup* findGroup(const MibTable& root, std::uint32_t id) {
    for (const MibGroup* g = root.groups; g->id != 0; ++g)
        if (g->id == id) return g;
    return nullptr;
}

}  // namespace

bool CmdTransl_recordToCommand(const MibTable& root, const ConfValueHeader* header, const std::uint8_t* value,
                               const char* verb, char* out, std::size_t outSize) {
    const MibGroup* group = findGroup(root, header->groupId);
    if (group == nullptr) return translationError(out, outSize);
    const MibTable& table = root;
    const MibObject* objects = table.objectsOf(*group);
    int node = -1;
    for (int i = 0; !Mib_isTerminator(objects[i]); ++i) {
        if (Mib_isCommandNode(objects[i]) && objects[i].section == header->section &&
            objects[i].command == header->command && table.commandDescriptor(objects[i]) != nullptr) {
            node = i;
            break;
        }
    }
    if (node < 0) return translationError(out, outSize);
    const MibObject& command = objects[node];
    auto isOwnArgument = [&](const MibObject& o) {
        return Mib_isArgument(o) && o.section == command.section && o.command == command.command;
    };
    const bool isTable =
        isOwnArgument(objects[node + 1]) && objects[node + 1].rowMarker == MIB_ROW_MARKER_TABLE;
    const int argumentNumber = isTable ? header->column : header->argument;
    if (isTable && argumentNumber < 2)
        return translationError(out, outSize);  // the index column has no value
    const MibObject* argument = nullptr;
    for (int i = node + 1; isOwnArgument(objects[i]); ++i) {
        if (objects[i].argument == argumentNumber) {
            argument = &objects[i];
            break;
        }
    }
    const MibTypeDescriptor* d = argument != nullptr ? table.typeDescriptor(*argument) : nullptr;
    if (d == nullptr) return translationError(out, outSize);
    if (header->valueLength != Mib_valueLength(d)) return translationError(out, outSize);

    std::string text = "  ";
    if (table.commandDescriptor(command)->kind == MIB_COMMAND_EXECUTE && verb[0] == 's')
        text += "exe";
    else
        text += verb;
    text += Mib_commandName(table.text(command.name));
    text += ", ";
    if (isTable) {
        const MibTypeDescriptor* index = table.typeDescriptor(objects[node + 1]);
        const int row = header->row;
        if (index == nullptr || row < 1 || row > index->valueCount) return translationError(out, outSize);
        const MibEnumEntry* rows = table.valuesOf(*index);
        for (int i = 0; i < row - 1; ++i)
            if (rows[i].value == -1) return translationError(out, outSize);
        text += table.text(rows[row - 1].name);
    }
    for (int i = 1; i < argumentNumber; ++i) text += ", ";
    text += valueText(table, d, value);
    if (text.size() >= outSize) return translationError(out, outSize);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

std::int32_t CmdTransl_getArgument(const char* text, int n, int start, char* out, std::size_t outSize) {
    if (outSize == 0) return -1;
    out[0] = '\0';
    if (text == nullptr || start < 0 || n < 0) return -1;
    const std::size_t length = std::strlen(text);
    if (static_cast<std::size_t>(start) > length) return -1;
    const char* p = text + start;
    for (int skipped = 0; skipped < n; ++skipped) {
        p = std::strchr(p, ',');
        if (p == nullptr) return -1;
        ++p;
    }
    if (*p == '\0') return -1;
    const std::size_t limit =
        outSize - 1 < static_cast<std::size_t>(CMDTRANSL_ARGUMENT_MAX) ? outSize - 1 : CMDTRANSL_ARGUMENT_MAX;
    std::size_t copied = 0;
    std::int32_t first = -1;
    bool quoted = false;
    for (; *p != '\0' && *p != ',' && copied < limit; ++p) {
        const char c = *p;
        if (c == '"' || c == '\'') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || (c >= '\t' && c <= '\r'))) {
            continue;
        }
        if (first < 0) first = static_cast<std::int32_t>(p - text);
        out[copied++] = c;
    }
    out[copied] = '\0';
    return first;
}
