// Settings MIB: the static table of the receiver settings (four groups of
// sections, commands, arguments, tab and sub-menu entries), the typed value
// descriptors, the set and get handlers that work on configuration value
// records, the value callbacks, and the reset of every setting to its
// default. The current values live in the variables of settings_values.h.
//
// Identifier of an object inside its group: {section, command, argument,
// rowMarker}. Section nodes have command 0; command nodes argument 0; tab
// entries command 254 and sub-menu entries command 255; arguments 1.. with
// rowMarker 0xFF for the columns of a table command, whose argument 1 is a
// read-only enum (the index column) whose value list names the rows.
//
// Value record: a ConfValueHeader (8 bytes) followed by the value bytes:
// little-endian 32-bit (enum, int) or 64-bit (int64) integers, the bytes of
// a bit field (bit n = bit 7 - (n mod 8) of byte n / 8), or the
// maximum-length bytes of a text (zero-padded, not terminated).
#pragma once

#include <cstdint>

// Result codes of the set and get handlers.
enum : std::uint8_t {
    MIB_RESULT_OK = 0,
    MIB_RESULT_NOT_ALLOWED = 2,     // operation byte not allowed
    MIB_RESULT_BAD_LENGTH = 5,      // value length does not match the kind
    MIB_RESULT_BAD_VALUE = 6,       // refused by the kind check
    MIB_RESULT_CALLBACK = 7,        // refused by the value callback
    MIB_RESULT_CALLBACK_BUSY = 10,  // refused by the value callback with -2
};

// Value kinds; 5..9 are the same kinds for read-create arguments.
enum MibValueType : std::int32_t {
    MIB_TYPE_ENUM = 0,
    MIB_TYPE_INT = 1,
    MIB_TYPE_INT64 = 2,
    MIB_TYPE_BITS = 3,
    MIB_TYPE_STRING = 4,
    MIB_TYPE_RC_ENUM = 5,
    MIB_TYPE_RC_INT = 6,
    MIB_TYPE_RC_INT64 = 7,
    MIB_TYPE_RC_BITS = 8,
    MIB_TYPE_RC_STRING = 9,
};

// Index into {"read-write", "read-only", "read-create"}.
enum MibAccess : std::int32_t {
    MIB_ACCESS_READ_WRITE = 0,
    MIB_ACCESS_READ_ONLY = 1,
    MIB_ACCESS_READ_CREATE = 2,
};

// Index into {"current", "deprecated"}.
enum MibStatus : std::int32_t {
    MIB_STATUS_CURRENT = 0,
    MIB_STATUS_DEPRECATED = 1,
};

enum MibCommandKind : std::int32_t {
    MIB_COMMAND_EXECUTE = 0,  // execute-only
    MIB_COMMAND_SET_GET = 1,
    MIB_COMMAND_GET = 2,  // get-only
};

inline constexpr std::uint8_t MIB_ROW_MARKER_TABLE = 0xFF;
inline constexpr std::uint8_t MIB_COMMAND_TAB = 254;
inline constexpr std::uint8_t MIB_COMMAND_SUBMENU = 255;

// Operation byte of a value record.
enum : std::uint8_t {
    MIB_OP_REPLACE = 0,
    MIB_OP_ADD_BITS = 1,
    MIB_OP_REMOVE_BITS = 2,
};

// Head of a configuration value record.
struct ConfValueHeader {
    std::uint8_t valueLength;  // value bytes that follow
    std::uint8_t groupId;
    std::uint8_t section;
    std::uint8_t command;
    std::uint8_t argument;   // scalar: its argument; table column: 1
    std::uint8_t column;     // scalar: 0; table column: its argument
    std::uint8_t row;        // scalar: 0; table column: row + 1
    std::uint8_t operation;  // MIB_OP_*
};
static_assert(sizeof(ConfValueHeader) == 8, "value record head is 8 bytes");
inline constexpr int CONF_VALUE_OFFSET = 8;

// Value callback: (row, new value) -> negative to refuse (-2: busy).
using MibValueCallback = std::int32_t (*)(int row, const void* value);

// The value callbacks by number: a descriptor names its callback by one, and
// the table's caller of callbacks turns it into the call of MibCb_* below
// (Mib_callbackCase, the one switch over the set). A closed set: a number
// without its case there does not compile, nor does a table naming a
// number outside the set. A new callback is appended with its case.
enum class MibCallback : std::uint8_t {
    kNone = 0,  // no callback
    kStationInfo,
    kAntenna,
    kMarkerName,
    kComment,
    kPppSeed,
    kResetNavFilter,
    kQbnOutput,
    kQbnOutputOnce,
    kCopyConfig,
    kIoSelection,
#if defined(MIB_PLANT_CALLBACK_WITHOUT_CASE)  // a plant of the tests (tests/CMakeLists.txt)
    kPlanted,
#endif
};

// The table is packed when the program compiles (mib_pack.h): its rows hold
// no address, so a position-independent program loads it without writing
// it. A row names a text by its offset in the table's text block, other rows
// and byte lists by their index in the table's blocks; MibTable, the view a
// program holds, turns them into pointers.

// A text: offset of its first character in the text block; 0 is the empty text.
struct MibText {
    std::uint16_t at = 0;
    constexpr bool empty() const { return at == 0; }
};

inline constexpr std::uint16_t MIB_NONE = 0xFFFF;           // no row
inline constexpr std::uint32_t MIB_NO_VALUES = 0xFFFFFFFF;  // no current-value array

struct MibEnumEntry {
    std::int32_t value;  // never 0
    MibText name;
};

struct MibBitName {
    std::int16_t bit;
    MibText name;
};

struct MibBitAlias {
    std::uint16_t mask;   // offset in the byte block of a mask of the field's byte length
    MibText name;         // "_x" names a group; "_" alone is the mask of all bits
    std::int32_t hidden;  // 1: not written into the MIB text
    MibText formerName;   // empty when none
};

// Value descriptor of an argument (the typed value descriptors of every
// kind in one row; the fields of the other kinds are 0).
struct MibTypeDescriptor {
    std::int32_t type;      // MibValueType
    MibText unitParts;      // "unit, label[, flags]"; the flag BF_NONE lets a bit field be empty
    MibText layoutHints;    // hints for a settings user interface
    MibText help;           // six blanks and the description in double quotes
    std::int32_t access;    // MibAccess
    MibCallback callback;   // the table's value callback of that number
    std::int32_t status;    // MibStatus
    std::uint16_t rows;     // elements of the current-value array (1 for a scalar)
    std::uint32_t current;  // byte offset of the current values in the table's values, or MIB_NO_VALUES
    // enum: the value list (its entries, in order)
    std::uint16_t values;
    std::uint16_t valueCount;
    // enum, int, int64: the default; int, int64: the range and the scale
    std::int64_t defaultValue;
    std::int64_t minimum;
    std::int64_t maximum;
    std::int32_t decimals;  // stored integer = value x 10^decimals
    // bits: byte length (1..28), named bits, aliases, default bytes (byteLength bytes per row)
    std::int16_t byteLength;
    std::uint16_t names;
    std::uint16_t nameCount;
    std::uint16_t aliases;
    std::uint16_t aliasCount;
    std::uint16_t defaultBytes;  // offset in the byte block
    // string: maximum length and default text (slots of maxLength + 1 bytes)
    std::uint16_t maxLength;
    MibText defaultText;
};

struct MibSectionDescriptor {
    MibText moduleUpper;  // "NAVKIT"
    MibText moduleLower;  // "navkit"
    MibText category;     // "communication", "navigation", "help", "file"
    MibText help;
};

struct MibCommandDescriptor {
    std::int32_t kind;  // MibCommandKind
    MibText help;
};

struct MibTabDescriptor {
    MibText title;
    std::uint16_t commands;  // offset in the byte block of the zero-ended command numbers
};

// Handlers an object has (MibObject::handlers).
inline constexpr std::uint8_t MIB_HANDLER_SET = 1;
inline constexpr std::uint8_t MIB_HANDLER_GET = 2;

struct MibObject {
    std::uint8_t section;
    std::uint8_t command;
    std::uint8_t argument;
    std::uint8_t rowMarker;
    MibText name;
    std::uint16_t
        descriptor;  // index in the descriptors of its role (section, command, tab, value), or MIB_NONE
    std::uint8_t handlers;  // MIB_HANDLER_*: the set and get handlers of its value kind; none for nodes

    constexpr bool hasSet() const { return (handlers & MIB_HANDLER_SET) != 0; }
    constexpr bool hasGet() const { return (handlers & MIB_HANDLER_GET) != 0; }
};

struct MibSectionRecord {
    std::uint16_t first;  // index of the section node in the objects; MIB_NONE ends a group's list
};

struct MibGroup {
    std::uint32_t id;        // 0 ends the root
    std::uint16_t objects;   // index of the group's first object; its list ends with a terminator
    std::uint16_t sections;  // index of the group's first section record
};

// Calls the value callback of that number.
using MibCallbackCaller = std::int32_t (*)(MibCallback callback, int row, const void* value);

// A packed table as a program reads it.
struct MibTable {
    const MibGroup* groups;  // ended by id 0
    const MibObject* objects;
    const MibSectionRecord* sectionRecords;
    const MibSectionDescriptor* sectionRows;
    const MibCommandDescriptor* commandRows;
    const MibTabDescriptor* tabRows;
    const MibTypeDescriptor* valueRows;
    const MibEnumEntry* enumRows;
    const MibBitName* bitNameRows;
    const MibBitAlias* aliasRows;
    const std::uint8_t* bytes;
    const char* texts;
    void* values;                // the object holding the current values
    MibCallbackCaller callback;  // null: no callbacks

    const char* text(MibText t) const { return texts + t.at; }
    const MibObject* objectsOf(const MibGroup& g) const { return objects + g.objects; }
    const MibSectionRecord* sectionsOf(const MibGroup& g) const { return sectionRecords + g.sections; }
    // An object's descriptor of its role, or null (other role, or none).
    const MibSectionDescriptor* sectionDescriptor(const MibObject& o) const {
        return o.command == 0 && o.argument == 0 && o.descriptor != MIB_NONE ? &sectionRows[o.descriptor]
                                                                             : nullptr;
    }
    const MibCommandDescriptor* commandDescriptor(const MibObject& o) const {
        return o.argument == 0 && o.command != 0 && o.command < MIB_COMMAND_TAB && o.descriptor != MIB_NONE
                   ? &commandRows[o.descriptor]
                   : nullptr;
    }
    const MibTabDescriptor* tabDescriptor(const MibObject& o) const {
        return o.command >= MIB_COMMAND_TAB && o.descriptor != MIB_NONE ? &tabRows[o.descriptor] : nullptr;
    }
    const MibTypeDescriptor* typeDescriptor(const MibObject& o) const {
        return o.argument != 0 && o.command != 0 && o.command < MIB_COMMAND_TAB && o.descriptor != MIB_NONE
                   ? &valueRows[o.descriptor]
                   : nullptr;
    }
    // The lists of a descriptor.
    const MibEnumEntry* valuesOf(const MibTypeDescriptor& d) const { return enumRows + d.values; }
    const MibBitName* namesOf(const MibTypeDescriptor& d) const { return bitNameRows + d.names; }
    const MibBitAlias* aliasesOf(const MibTypeDescriptor& d) const { return aliasRows + d.aliases; }
    const std::uint8_t* defaultBytesOf(const MibTypeDescriptor& d) const { return bytes + d.defaultBytes; }
    const std::uint8_t* maskOf(const MibBitAlias& a) const { return bytes + a.mask; }
    const std::uint8_t* commandsOf(const MibTabDescriptor& t) const { return bytes + t.commands; }
    // The current-value array of a descriptor (elements of T), or null.
    template <class T>
    T* current(const MibTypeDescriptor& d) const {
        return d.current == MIB_NO_VALUES
                   ? nullptr
                   : reinterpret_cast<T*>(static_cast<std::uint8_t*>(values) + d.current);
    }
    // Asks the descriptor's callback about a value: its result, 0 without one.
    std::int32_t ask(const MibTypeDescriptor& d, int row, const void* value) const {
        return d.callback != MibCallback::kNone && callback != nullptr ? callback(d.callback, row, value) : 0;
    }
};

// The settings root: groups 1, 2, 250 and 11, then an all-zero entry.
extern const MibTable mibRoot;

// Descriptors that other settings modules read.
const MibTypeDescriptor& MIB_dioCd();
const MibTypeDescriptor& MIB_aoAntenna();
const MibTypeDescriptor& MIB_sgpMessages();
const MibTypeDescriptor& MIB_soMessages();
const MibTypeDescriptor& MIB_socMessages();

// Set and get handler of one value kind.
using MibValueHandler = std::uint8_t (*)(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                                         std::uint8_t length, std::uint8_t* record);

// Set handlers: check operation byte, length and value, ask the callback,
// store. A row outside the descriptor's rows is refused with 6.
std::uint8_t Mib_setEnum(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                         std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_setInt(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                        std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_setInt64(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                          std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_setBits(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                         std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_setString(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                           std::uint8_t length, std::uint8_t* record);
// Get handlers: copy the row's current value into the record's value bytes.
std::uint8_t Mib_getEnum(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                         std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_getInt(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                        std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_getInt64(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                          std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_getBits(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                         std::uint8_t length, std::uint8_t* record);
std::uint8_t Mib_getString(const MibTable& table, const MibTypeDescriptor* descriptor, int row,
                           std::uint8_t length, std::uint8_t* record);

// An object's own set or get handler (the one of its value kind):
// MIB_RESULT_NOT_ALLOWED when it has none.
std::uint8_t Mib_set(const MibTable& table, const MibObject& object, int row, std::uint8_t length,
                     std::uint8_t* record);
std::uint8_t Mib_get(const MibTable& table, const MibObject& object, int row, std::uint8_t length,
                     std::uint8_t* record);

// Check of a string value: operation 0, length = maximum length, and up to
// the first zero byte only printable ASCII other than " ' $ & and ,.
std::uint8_t Mib_checkString(const MibTypeDescriptor* descriptor, std::uint8_t length,
                             const std::uint8_t* record);

// Puts every writable argument of every set/get command back to its default
// (calling its callback first) and writes the interface version texts;
// returns the number of groups walked.
std::int32_t Conf_resetToDefaults(const MibTable& root);

// True when r3tMode is manual and r3tTargetName begins with "KEL_".
bool MIB_isKelCRSTransfo();

// Antenna rows (0 Main, 1 Aux1): the index entry (its name a text of
// mibRoot), the set-up id and the antenna type text; null / 0 for a row
// outside the table.
const MibEnumEntry* MIB_antennaRow(int row);
std::int32_t MIB_antennaSetupId(int row);
const char* MIB_antennaType(int row);

// Value callbacks.
std::int32_t MibCb_stationInfo(int row, const void* value);
std::int32_t MibCb_antenna(int row, const void* value);
std::int32_t MibCb_markerName(int row, const void* value);
std::int32_t MibCb_comment(int row, const void* value);
std::int32_t MibCb_pppSeed(int row, const void* value);
std::int32_t MibCb_resetNavFilter(int row, const void* value);
std::int32_t MibCb_qbnOutput(int row, const void* value);
std::int32_t MibCb_qbnOutputOnce(int row, const void* value);
std::int32_t MibCb_copyConfig(int row, const void* value);
std::int32_t MibCb_ioSelection(int row, const void* value);  // accepts every value

// A callback number's case: whether it is one of the set, and its function
// (null for kNone). The one switch over MibCallback, with no default and
// -Wswitch an error: a number without its case here does not compile.
struct MibCallbackCase {
    bool known;
    MibValueCallback function;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr MibCallbackCase Mib_callbackCase(MibCallback number) {
    switch (number) {
        case MibCallback::kNone:
            return {true, nullptr};
        case MibCallback::kStationInfo:
            return {true, MibCb_stationInfo};
        case MibCallback::kAntenna:
            return {true, MibCb_antenna};
        case MibCallback::kMarkerName:
            return {true, MibCb_markerName};
        case MibCallback::kComment:
            return {true, MibCb_comment};
        case MibCallback::kPppSeed:
            return {true, MibCb_pppSeed};
        case MibCallback::kResetNavFilter:
            return {true, MibCb_resetNavFilter};
        case MibCallback::kQbnOutput:
            return {true, MibCb_qbnOutput};
        case MibCallback::kQbnOutputOnce:
            return {true, MibCb_qbnOutputOnce};
        case MibCallback::kCopyConfig:
            return {true, MibCb_copyConfig};
        case MibCallback::kIoSelection:
            return {true, MibCb_ioSelection};
    }
    return {false, nullptr};  // a number outside the set
}
#pragma GCC diagnostic pop

// Whether a callback number is one of the set (kNone included).
constexpr bool Mib_isCallback(MibCallback number) { return Mib_callbackCase(number).known; }

// Bit n of a bit-field value (bit 7 - (n mod 8) of byte n / 8).
inline bool Mib_testBit(const std::uint8_t* bytes, int bit) {
    return (bytes[bit / 8] & (0x80u >> (bit % 8))) != 0;
}
