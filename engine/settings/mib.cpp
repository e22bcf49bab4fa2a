// Settings MIB handlers: typed set and get handlers on configuration value
// records, the string check, the value callbacks with their pending flags,
// the reset to defaults and the small lookups other modules use. The table
// itself is data in mib_table.cpp.
#include "engine/settings/mib.h"

#include <cstdint>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "engine/settings/mib_walk.h"
#include "engine/settings/settings_values.h"

std::uint8_t mibStationInfoChanged = 0;
std::uint8_t mibAntennaChanged = 1;
std::uint8_t mibCommentDue = 0;
std::uint8_t mibPppSeedPending = 0;
std::uint8_t mibResetNavFilterPending = 0;
std::uint8_t mibQbnOutputChanged = 0;
std::uint8_t mibQbnOutputOncePending = 0;
std::uint8_t mibCopyConfigPending = 0;

namespace {

constexpr int kQbnOutputRows = 14;
constexpr int kCommentBit = 89;
constexpr int kQbnOutputSelectedBit = 3;
constexpr int kVersionTextBound = 20;
constexpr std::size_t kCallbackTextBound = 255;

std::uint8_t* valueBytes(std::uint8_t* record) { return record + CONF_VALUE_OFFSET; }
std::uint8_t operationOf(const std::uint8_t* record) { return record[7]; }

bool rowInRange(const MibTypeDescriptor* d, int row) { return row >= 0 && row < d->rows; }

// Common checks of the get handlers (and of the enum set handler): operation
// byte, then length (lengthOk), then row.
std::uint8_t checkAccess(const MibTypeDescriptor* d, int row, bool lengthOk, const std::uint8_t* record) {
    if (operationOf(record) != MIB_OP_REPLACE) return MIB_RESULT_NOT_ALLOWED;
    if (!lengthOk) return MIB_RESULT_BAD_LENGTH;
    if (!rowInRange(d, row)) return MIB_RESULT_BAD_VALUE;
    return MIB_RESULT_OK;
}

// Asks the argument's callback; 0 when it accepts (or there is none).
std::uint8_t askCallback(const MibTable& table, const MibTypeDescriptor* d, int row, const void* value) {
    const std::int32_t r = table.ask(*d, row, value);
    if (r >= 0) return MIB_RESULT_OK;
    return r == -2 ? MIB_RESULT_CALLBACK_BUSY : MIB_RESULT_CALLBACK;
}

bool allowsEmptyBits(const MibTable& table, const MibTypeDescriptor* d) {
    return std::strstr(table.text(d->unitParts), "BF_NONE") != nullptr;
}

// Allowed mask of every byte of a value (n bytes): the named bits that fall into it.
void namedMasks(const MibTable& table, const MibTypeDescriptor* d, int n, std::uint8_t* masks) {
    std::memset(masks, 0, static_cast<std::size_t>(n));
    const MibBitName* names = table.namesOf(*d);
    for (std::uint16_t k = 0; k < d->nameCount; ++k) {
        const int bit = names[k].bit;
        if (bit >= 0 && bit / 8 < n) masks[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
}

// C-locale isprint, without the characters that break command lines.
bool isAcceptedTextByte(std::uint8_t c) {
    if (c < 0x20 || c > 0x7E) return false;
    return c != '"' && c != '\'' && c != '$' && c != '&' && c != ',';
}

bool isMarkerNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Position of value in an enum's value list; -1 when it is not listed.
int enumRowOf(const MibTable& table, const MibTypeDescriptor& d, std::int32_t value) {
    const MibEnumEntry* values = table.valuesOf(d);
    for (int row = 0; row < d.valueCount; ++row) {
        if (values[row].value == value) return row;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set handlers

std::uint8_t Mib_setEnum(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                         std::uint8_t* record) {
    std::int32_t* current = table.current<std::int32_t>(*d);
    if (const std::uint8_t r = checkAccess(d, row, current != nullptr && length == 4, record);
        r != MIB_RESULT_OK)
        return r;
    const std::int32_t value = Le_getI32(valueBytes(record));
    if (enumRowOf(table, *d, value) < 0) return MIB_RESULT_BAD_VALUE;
    if (const std::uint8_t r = askCallback(table, d, row, &value); r != MIB_RESULT_OK) return r;
    current[row] = value;
    return MIB_RESULT_OK;
}

std::uint8_t Mib_setInt(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                        std::uint8_t* record) {
    if (operationOf(record) != MIB_OP_REPLACE) return MIB_RESULT_NOT_ALLOWED;
    if (length != 4) return MIB_RESULT_BAD_LENGTH;
    const std::int32_t value = Le_getI32(valueBytes(record));
    if (value < d->minimum || value > d->maximum || !rowInRange(d, row)) return MIB_RESULT_BAD_VALUE;
    if (const std::uint8_t r = askCallback(table, d, row, &value); r != MIB_RESULT_OK) return r;
    table.current<std::int32_t>(*d)[row] = value;
    return MIB_RESULT_OK;
}

std::uint8_t Mib_setInt64(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                          std::uint8_t* record) {
    if (operationOf(record) != MIB_OP_REPLACE) return MIB_RESULT_NOT_ALLOWED;
    if (length != 8) return MIB_RESULT_BAD_LENGTH;
    const std::int64_t value = Le_getI64(valueBytes(record));
    if (value < d->minimum || value > d->maximum || !rowInRange(d, row)) return MIB_RESULT_BAD_VALUE;
    if (const std::uint8_t r = askCallback(table, d, row, &value); r != MIB_RESULT_OK) return r;
    table.current<std::int64_t>(*d)[row] = value;
    return MIB_RESULT_OK;
}

std::uint8_t Mib_setBits(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                         std::uint8_t* record) {
    const std::uint8_t op = operationOf(record);
    const int n = d->byteLength;
    if (op > MIB_OP_REMOVE_BITS) return MIB_RESULT_NOT_ALLOWED;
    if (length != n) return MIB_RESULT_BAD_LENGTH;
    if (!rowInRange(d, row)) return MIB_RESULT_BAD_VALUE;
    std::uint8_t* value = valueBytes(record);
    std::uint8_t masks[UINT8_MAX];  // n is a value length: at most 255
    namedMasks(table, d, n, masks);
    bool empty = true;
    for (int i = 0; i < n; ++i) {
        if ((value[i] & static_cast<std::uint8_t>(~masks[i])) != 0) return MIB_RESULT_BAD_VALUE;
        if (value[i] != 0) empty = false;
    }
    if ((empty || n == 0) && !allowsEmptyBits(table, d)) return MIB_RESULT_BAD_VALUE;
    if (const std::uint8_t r = askCallback(table, d, row, value); r != MIB_RESULT_OK) return r;
    std::uint8_t* current = table.current<std::uint8_t>(*d) + static_cast<std::size_t>(row) * n;
    if (op == MIB_OP_REPLACE) {
        std::memcpy(current, value, n);
    } else if (op == MIB_OP_ADD_BITS) {
        for (int i = 0; i < n; ++i) current[i] |= value[i];
        std::memcpy(value, current, n);
    } else {
        if (!allowsEmptyBits(table, d)) return MIB_RESULT_NOT_ALLOWED;
        for (int i = 0; i < n; ++i) current[i] &= static_cast<std::uint8_t>(~value[i]);
        std::memcpy(value, current, n);
    }
    return MIB_RESULT_OK;
}

std::uint8_t Mib_checkString(const MibTypeDescriptor* d, std::uint8_t length, const std::uint8_t* record) {
    if (operationOf(record) != MIB_OP_REPLACE) return MIB_RESULT_NOT_ALLOWED;
    if (length != d->maxLength) return MIB_RESULT_BAD_LENGTH;
    const std::uint8_t* text = record + CONF_VALUE_OFFSET;
    for (int i = 0; i < d->maxLength && text[i] != 0; ++i) {
        if (!isAcceptedTextByte(text[i])) return MIB_RESULT_BAD_VALUE;
    }
    return MIB_RESULT_OK;
}

std::uint8_t Mib_setString(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                           std::uint8_t* record) {
    if (const std::uint8_t r = Mib_checkString(d, length, record); r != MIB_RESULT_OK) return r;
    if (!rowInRange(d, row)) return MIB_RESULT_BAD_VALUE;
    // The callback sees the value as a terminated text.
    char text[256] = {};
    std::memcpy(text, valueBytes(record), d->maxLength < sizeof text - 1 ? d->maxLength : sizeof text - 1);
    if (const std::uint8_t r = askCallback(table, d, row, text); r != MIB_RESULT_OK) return r;
    char* slot = table.current<char>(*d) + static_cast<std::size_t>(row) * (d->maxLength + 1u);
    std::memcpy(slot, valueBytes(record), d->maxLength);
    slot[d->maxLength] = '\0';
    return MIB_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Get handlers

std::uint8_t Mib_getEnum(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                         std::uint8_t* record) {
    const std::int32_t* current = table.current<std::int32_t>(*d);
    if (const std::uint8_t r = checkAccess(d, row, current != nullptr && length == 4, record);
        r != MIB_RESULT_OK)
        return r;
    Le_putI32(valueBytes(record), current[row]);
    return MIB_RESULT_OK;
}

std::uint8_t Mib_getInt(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                        std::uint8_t* record) {
    if (const std::uint8_t r = checkAccess(d, row, length == 4, record); r != MIB_RESULT_OK) return r;
    Le_putI32(valueBytes(record), table.current<std::int32_t>(*d)[row]);
    return MIB_RESULT_OK;
}

std::uint8_t Mib_getInt64(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                          std::uint8_t* record) {
    if (const std::uint8_t r = checkAccess(d, row, length == 8, record); r != MIB_RESULT_OK) return r;
    Le_putI64(valueBytes(record), table.current<std::int64_t>(*d)[row]);
    return MIB_RESULT_OK;
}

std::uint8_t Mib_getBits(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                         std::uint8_t* record) {
    if (const std::uint8_t r = checkAccess(d, row, length == d->byteLength, record); r != MIB_RESULT_OK)
        return r;
    std::memcpy(valueBytes(record),
                table.current<std::uint8_t>(*d) + static_cast<std::size_t>(row) * d->byteLength,
                d->byteLength);
    return MIB_RESULT_OK;
}

std::uint8_t Mib_getString(const MibTable& table, const MibTypeDescriptor* d, int row, std::uint8_t length,
                           std::uint8_t* record) {
    if (const std::uint8_t r = checkAccess(d, row, length == d->maxLength, record); r != MIB_RESULT_OK)
        return r;
    std::memcpy(valueBytes(record),
                table.current<char>(*d) + static_cast<std::size_t>(row) * (d->maxLength + 1u), d->maxLength);
    return MIB_RESULT_OK;
}

// ---------------------------------------------------------------------------
// An object's own handlers

namespace {

// The handler of the descriptor's kind: a direct call per kind.
std::uint8_t callHandler(bool set, const MibTable& table, const MibTypeDescriptor* d, int row,
                         std::uint8_t length, std::uint8_t* record) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_ENUM:
            return set ? Mib_setEnum(table, d, row, length, record)
                       : Mib_getEnum(table, d, row, length, record);
        case MIB_TYPE_INT:
            return set ? Mib_setInt(table, d, row, length, record)
                       : Mib_getInt(table, d, row, length, record);
        case MIB_TYPE_INT64:
            return set ? Mib_setInt64(table, d, row, length, record)
                       : Mib_getInt64(table, d, row, length, record);
        case MIB_TYPE_BITS:
            return set ? Mib_setBits(table, d, row, length, record)
                       : Mib_getBits(table, d, row, length, record);
        case MIB_TYPE_STRING:
            return set ? Mib_setString(table, d, row, length, record)
                       : Mib_getString(table, d, row, length, record);
        default:
            return MIB_RESULT_NOT_ALLOWED;
    }
}

}  // namespace

std::uint8_t Mib_set(const MibTable& table, const MibObject& object, int row, std::uint8_t length,
                     std::uint8_t* record) {
    const MibTypeDescriptor* d = table.typeDescriptor(object);
    if (d == nullptr || !object.hasSet()) return MIB_RESULT_NOT_ALLOWED;
    return callHandler(true, table, d, row, length, record);
}

std::uint8_t Mib_get(const MibTable& table, const MibObject& object, int row, std::uint8_t length,
                     std::uint8_t* record) {
    const MibTypeDescriptor* d = table.typeDescriptor(object);
    if (d == nullptr || !object.hasGet()) return MIB_RESULT_NOT_ALLOWED;
    return callHandler(false, table, d, row, length, record);
}

// ---------------------------------------------------------------------------
// Reset to defaults

namespace {

// Enum, int and int64 rows: each row's callback sees the default, then the row takes it.
template <typename T>
void writeNumberDefaults(const MibTable& table, const MibTypeDescriptor* d, int rows) {
    T* current = table.current<T>(*d);
    if (current == nullptr) return;
    const T value = static_cast<T>(d->defaultValue);
    for (int row = 0; row < rows; ++row) {
        table.ask(*d, row, &value);
        current[row] = value;
    }
}

// The first `rows` rows of an argument back to its default, the kind
// chosen once for all of them.
void writeDefaults(const MibTable& table, const MibTypeDescriptor* d, int rows) {
    switch (Mib_valueKind(d)) {
        case MIB_TYPE_ENUM:
        case MIB_TYPE_INT:
            writeNumberDefaults<std::int32_t>(table, d, rows);
            return;
        case MIB_TYPE_INT64:
            writeNumberDefaults<std::int64_t>(table, d, rows);
            return;
        case MIB_TYPE_BITS: {
            const std::uint8_t* defaults = table.defaultBytesOf(*d);
            std::uint8_t* current = table.current<std::uint8_t>(*d);
            for (int row = 0; row < rows; ++row) {
                if (d->callback != MibCallback::kNone) {  // the callback gets a copy of the default
                    std::uint8_t copy[32] = {};
                    std::memcpy(copy, defaults, d->byteLength < 32 ? d->byteLength : 32);
                    table.ask(*d, row, copy);
                }
                std::memcpy(current + static_cast<std::size_t>(row) * d->byteLength, defaults, d->byteLength);
            }
            return;
        }
        case MIB_TYPE_STRING: {
            const char* defaultText = table.text(d->defaultText);
            char* current = table.current<char>(*d);
            for (int row = 0; row < rows; ++row) {
                // The callback gets a copy bounded to 255 characters.
                if (d->callback != MibCallback::kNone) {
                    char copy[kCallbackTextBound + 1] = {};
                    std::strncpy(copy, defaultText, kCallbackTextBound);
                    table.ask(*d, row, copy);
                }
                char* slot = current + static_cast<std::size_t>(row) * (d->maxLength + 1u);
                std::strncpy(slot, defaultText, d->maxLength);
                slot[d->maxLength] = '\0';
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

std::int32_t Conf_resetToDefaults(const MibTable& root) {
    const char* const versions[] = {"Navkit", "English", "20191018a"};
    for (int row = 0; row < 3; ++row) {
        std::strncpy(riVersion[row], versions[row], kVersionTextBound);
        riVersion[row][kVersionTextBound] = '\0';
    }
    mibAntennaChanged = 1;

    std::int32_t groups = 0;
    for (const MibGroup* g = root.groups; g->id != 0; ++g, ++groups) {
        bool setGetCommand = false;
        int rows = 1;
        for (const MibObject* o = root.objectsOf(*g); !Mib_isTerminator(*o); ++o) {
            if (o->argument == 0) {
                const MibCommandDescriptor* c = root.commandDescriptor(*o);
                setGetCommand = c != nullptr && c->kind == MIB_COMMAND_SET_GET;
                rows = 1;
                continue;
            }
            const MibTypeDescriptor* d = root.typeDescriptor(*o);
            if (!setGetCommand || d == nullptr) continue;
            if (o->rowMarker == MIB_ROW_MARKER_TABLE && o->argument == 1) {
                rows = d->valueCount;
                continue;
            }
            if (!o->hasSet()) continue;
            const int count = o->rowMarker == MIB_ROW_MARKER_TABLE ? (rows < d->rows ? rows : d->rows) : 1;
            writeDefaults(root, d, count);
        }
    }
    return groups;
}

// ---------------------------------------------------------------------------
// Lookups

bool MIB_isKelCRSTransfo() { return r3tMode == 2 && std::strncmp(r3tTargetName, "KEL_", 4) == 0; }

const MibEnumEntry* MIB_antennaRow(int row) {
    const MibTypeDescriptor& d = MIB_aoAntenna();
    if (row < 0 || row >= d.rows) return nullptr;
    return &mibRoot.valuesOf(d)[row];
}

std::int32_t MIB_antennaSetupId(int row) {
    if (row < 0 || row >= MIB_aoAntenna().rows) return 0;
    return aoSetupID[row];
}

const char* MIB_antennaType(int row) {
    if (row < 0 || row >= MIB_aoAntenna().rows) return nullptr;
    return aoType[row];
}

// ---------------------------------------------------------------------------
// Value callbacks

std::int32_t MibCb_stationInfo(int, const void*) {
    mibStationInfoChanged = 1;
    return 0;
}

std::int32_t MibCb_antenna(int, const void*) {
    mibAntennaChanged = 1;
    mibStationInfoChanged = 1;
    return 0;
}

std::int32_t MibCb_markerName(int, const void* value) {
    const char* name = static_cast<const char*>(value);
    for (int i = 0; i < 60 && name[i] != '\0'; ++i) {
        if (!isMarkerNameChar(name[i])) return -1;
    }
    mibStationInfoChanged = 1;
    return 0;
}

std::int32_t MibCb_comment(int, const void*) {
    for (int i = 0; i < kQbnOutputRows; ++i) {
        if (soCd[i] == -1 || soInterval[i] == -1 || !Mib_testBit(soMessages[i], kCommentBit)) continue;
        const int connection = enumRowOf(mibRoot, MIB_dioCd(), soCd[i]);
        if (connection < 0) continue;
        if (dioShow[connection] == 1 && Mib_testBit(dioOutput[connection], kQbnOutputSelectedBit)) {
            mibCommentDue = 1;
            break;
        }
    }
    return 0;
}

std::int32_t MibCb_pppSeed(int, const void*) {
    mibPppSeedPending = 1;
    return 0;
}

std::int32_t MibCb_resetNavFilter(int, const void*) {
    mibResetNavFilterPending = 1;
    return 0;
}

std::int32_t MibCb_qbnOutput(int, const void*) {
    mibQbnOutputChanged = 1;
    return 0;
}

std::int32_t MibCb_qbnOutputOnce(int, const void*) {
    mibQbnOutputOncePending = 1;
    return 0;
}

std::int32_t MibCb_copyConfig(int, const void*) {
    mibCopyConfigPending = 1;
    return 0;
}

std::int32_t MibCb_ioSelection(int, const void*) { return 0; }
