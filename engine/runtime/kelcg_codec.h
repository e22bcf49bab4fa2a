// Table-driven engine of the generated message codecs. A codec is data: per
// record kind a table of its fields in message order, a dispatch list of the
// message types, and the bit position of the type field. One routine decodes
// any record from its table, one dispatcher picks the message type, and the
// error codes and their names are numbered from the same tables, so a new
// codec (or a new message type) adds tables, never field readers.
//
// Table format. A record table (`kelcg::Record`) gives the structure word
// of the record (the message name without its codec prefix, e.g.
// "MESSAGE_TYPE_10") and its fields; the record's C++ struct starts with
// `kelcg_header` and holds one member per field, in any order. A field
// (`kelcg::Field`) is one of:
//   - a plain value: width 1-64 bits, unsigned or two's complement, stored
//     in the member's type, which must be the smallest of 8, 16, 32 or 64
//     bits holding the width (checked when the table is compiled); an array
//     member makes an array field of that many values;
//   - a text: a char[n + 1] member receives n 8-bit characters; it is filled
//     with spaces before decoding and 0-terminated after the last character
//     read;
//   - a sub-record: a member of a record struct (or an array of them) of the
//     kind given, decoded with the enclosing record as its father;
//   - a page slot: a sub-record decoded only when the value of a selector
//     field of the same record (e.g. a page number) lies in one of the slot's
//     value ranges. The slots of one selector follow each other in the
//     table; all their headers are preset (kind 0, no bits, father = the
//     record) before anything is read, so a slot of kind 0 was not decoded;
//   - check bytes: an array of 8-bit values read after the cursor moved to
//     the next byte boundary of the buffer (the skipped bits count as
//     consumed);
//   - a set-bit count: a derived member (no bits on the wire, no code) that
//     receives the number of set bits of a value read before it;
//   - a bit copy: a derived uint8 member that receives one bit (0 or 1) of
//     a value read before it;
//   - a sign-magnitude value: a derived float or double member that
//     receives (1 - 2 x sign) x magnitude x 2^exponent from a sign bit and a
//     magnitude read before it, computed in the member's precision (the
//     magnitude is first converted to that type);
//   - a difference: a derived uint8 member that receives a value read before
//     it less a constant, either floored at 0 or wrapped to 8 bits (a count
//     that a length field implies); without a value it keeps its preset;
//   - a count product: a derived 8-bit member receiving the product of two values
//     (kept modulo 256: a count of cells of a mask);
//   - a ones count: a derived 8-bit member receiving the number of non-zero
//     entries among the first n of an array field of the record (n a value);
//   - a derived value (no bits on the wire, no code), formed when the
//     decode reaches it from members read before it: a constant (its preset
//     alone: a spare byte, a member a caller fills), a count (source x m - s)
//     div d + a in the member's width (wrapping), a resolution chosen by a flag, or a raw value
//     times such a resolution in the resolution's floating type.
// A plain field may carry a preset, stored before any field is read (a
// preamble, the message type); a sub-record may carry a header kind to
// preset. Pages that a codec decodes "in place" are ordinary sub-records:
// every sub-record is decoded by the same routine.
//
// Values a field depends on (`kelcg::ValueRef`): an unsigned member of the
// record itself, of its father or of its grandfather, reached through the
// header's father pointers. A reference to an ancestor first asserts that
// the fathers exist and that the ancestor's kind passes the guards named
// (e.g. "a message whose number follows its header"); a failed assertion is
// a wrong call and ends the process. A field may then
//   - be counted: the array, text or sub-record array holds as many entries
//     as the value says (or the full product of two values), its member's
//     extent is the capacity;
//   - be present only when a condition on a value holds (a bit of a mask,
//     a value in ranges), otherwise nothing is read and the member is kept;
//   - take another width when a condition holds (same member type).
//
// Checked when a table compiles (kelcg::record, kelcg::packedSizes, the
// builders): a slot's selector names an earlier field holding one unsigned
// value, a ones count's array field an earlier unsigned plain array, a
// value of the record itself and a derived member's source an earlier field
// of that member and size; every count, index and offset the rows keep fits
// its type (a table past 65,535 ranges or conditions does not compile rather
// than wrap onto another row).
//
// Decoding rule of every record (`kelcg::decodeRecord`): header set (kind,
// 0 bits, father); presets (a counted text: its first and last byte 0);
// for each field, before each value, the buffer must hold the field's bits,
// else the field's EXT_BUFFER_OVERFLOW code ends the decode; a counted field
// first tests each entry index against its capacity (its
// INT_BUFFER_OVERFLOW code); a text is 0-terminated after the characters
// read; a sub-record's bit count is added to its father's and a failing
// sub-record ends the decode with its code. With a declared size S (0 =
// none): a record with sub-records and a father checks S just before its
// first sub-record field, every other record after its last field: the
// cursor before the start is a codec assertion, more than S bits consumed
// the SIZE_UNDERFLOW code of that place, else the cursor moves to start +
// S. The result is the bits consumed, or the record's INTERNAL code when the
// cursor ended before the start.
//
// Error codes of a record, counted down from its first code: per plain,
// text or check-bytes field one EXT_BUFFER_OVERFLOW code (an array once),
// followed by INT_BUFFER_OVERFLOW when it is counted; one SIZE_UNDERFLOW
// code at its first sub-record field; INT_BUFFER_OVERFLOW for a counted
// sub-record array; one SIZE_UNDERFLOW code named after its last field (the
// same code when the last field is that first sub-record field); INTERNAL;
// CHECKSUM after the check-bytes field's name when the record has one.
// Derived fields have no code. Unless the codec gives its own first codes,
// the records follow each other from -2 by kind without gaps. Then one
// DISABLED code per dispatched type in dispatch order (or per kind, as the
// codec's table of DISABLED codes gives them), INVALID_MESSAGE and EOF; -1
// is INVALID_CRC, 0 and above NONE; a code of no record is named "???". A
// name is "<P>_ERR_<S>_<F>_<suffix>" with P the codec prefix, S the
// structure word and F the field name.
//
// Dispatch (`kelcg::dispatch`): an entry with a sub-type also needs the
// sub-type field (read into the record's sub-type member when the buffer
// holds more than subTypeBitOffset + subTypeBitWidth bits) to equal its
// sub-type. A buffer of at most typeBitOffset + typeBitWidth bits, or a
// type no entry takes, gives INVALID_MESSAGE and
// stores the output's type field (its current content, or 0 when the codec
// says so, when nothing was read) in the state's unmatched field. The enable
// bit of kind k is bit 0x80 >> (k mod 8) of state byte (k + 1) / 8; a null
// state enables all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/runtime/kelcg_runtime.h"
#include "engine/runtime/packed_texts.h"

namespace kelcg {

enum class FieldForm : std::uint8_t {
    kPlain,
    kText,
    kRecord,
    kSlot,
    kCheckBytes,
    kBitCount,
    kDifference,
    kDerived,
    kProduct,
    kOnesCount,
    kBitCopy,
    kSignMagnitude
};

// How a derived value is formed (FieldForm::kDerived).
enum class DerivedOp : std::uint8_t {
    kConstant,  // the preset alone
    kRatio,     // unsigned: (source x multiplier - minus) div divisor + plus, in the member's width
    kChoice,    // floating: ifClear when the source is 0, else ifSet
    kProduct,   // floating: the integer source times the floating member at `factor`
};

// Inclusive range of selector values that picks a page slot.
struct ValueRange {
    std::uint32_t first;
    std::uint32_t last;
};

inline constexpr std::int64_t kNoPreset = INT64_MIN;

// An unsigned member of the record (level 0), its father (1) or grandfather
// (2); guards: bit i asks the codec's guard i about that ancestor's kind.
struct ValueRef {
    std::uint8_t level = 0;
    std::uint8_t bytes = 0;  // 1, 2, 4 or 8; 0 = no reference
    std::uint8_t guards = 0;
    std::uint32_t offset = 0;  // byte offset of the member in its record struct

    constexpr bool isSet() const { return bytes != 0; }
};

// Bytes that hold a field of `width` bits: the smallest of 1, 2, 4, 8.
constexpr std::uint32_t storageBytes(unsigned width) {
    return width <= 8 ? 1u : width <= 16 ? 2u : width <= 32 ? 4u : 8u;
}

// Compile-time failures of a table. Each is called only where a table is
// wrong, and a call is no constant expression, so a table that reaches one
// does not compile (the tables are constexpr) and the diagnostic names it.
inline void tableEntryDoesNotFitItsMember() {}
// A count, index or offset that the row type keeping it cannot hold: the
// packers' own check (packed_texts.h), as is narrowed below.
using kel::tableCountDoesNotFitItsType;
// A page slot whose selector is not the index of a single unsigned value
// read before the slot in the same record.
inline void slotSelectorNamesNoEarlierValueField() {}
// A ones count whose array field is not the index of an unsigned plain
// array read before it in the same record.
inline void onesCountNamesNoEarlierArrayField() {}
// A value of the record itself (level 0) that is no single unsigned value
// read before the field that uses it.
inline void valueReferenceNamesNoEarlierValueField() {}
// A derived member whose source is no member read before it.
inline void derivedSourceNamesNoEarlierField() {}

// `value` as T: a table whose count or index T cannot hold does not compile
// (no silent wrap onto another row).
using kel::narrowed;

// The tables come in two forms of the same rows. As written (Field,
// Record, Condition, KindGuard, CodecSource), for the compiler only: a name
// is a pointer to its text and a row points at the rows it uses. As packed
// for the decoder (FieldRow, RecordRow, ConditionRow, GuardRow in a Codec,
// made by kelcg::pack): a name is the offset of its text in the codec's
// name block and a row refers to others by index, so the tables hold no
// address and a position-independent program loads them without
// relocating them.

// Holds when the value has a bit of mask set, or (mask 0) lies in one of the ranges.
template <class Ranges>
struct ConditionOf {
    ValueRef value;
    std::uint64_t mask;
    Ranges ranges;  // packed: index of the first in Codec::ranges
    std::uint8_t rangeCount;
};

// What a field is, apart from its name and the rows it refers to.
struct FieldShape {
    FieldForm form;                    //
    std::uint8_t width;                // bits per value (plain, text, check bytes)
    bool isSigned;                     // two's complement (plain)
    std::uint16_t count;               // values, characters or sub-records; capacity when counted
    std::uint32_t offset;              // byte offset of the member in the record struct
    std::uint32_t stride;              // bytes per value or sub-record
    std::uint32_t subKind;             // record kind of a sub-record or slot
    std::int64_t preset = kNoPreset;   // plain: value; sub-record: header kind
    std::uint16_t selector = 0;        // slot: index of the selecting field; ones count: the array field
    std::uint8_t rangeCount = 0;       // slot: how many ranges pick it
    ValueRef from{};                   // counted: the entry count; derived: the value used
    ValueRef sign{};                   // sign-magnitude: the sign bit (from: the magnitude)
    std::int8_t exponent = 0;          // sign-magnitude: scale 2^exponent
    std::uint8_t bit = 0;              // bit copy: the bit copied
    std::uint8_t otherWidth = 0;       // width when the field's wide condition holds (0: no such condition)
    bool conditional = false;          // read only when the field's present condition holds
    std::uint8_t subtrahend = 0;       // difference: the constant taken off
    bool floorAtZero = false;          // difference: floored at 0, else wrapped to 8 bits
    bool integerOverflowCode = false;  // counted: one more code, INTEGER_OVERFLOW, never returned
    ValueRef times{};                  // counted or product: the second factor of the count
    DerivedOp derive = DerivedOp::kConstant;  // derived: how it is formed
    bool sourceSigned = false;                // derived: the source member is signed
    std::uint8_t sourceBytes = 0;             // derived: bytes of the source member
    std::uint32_t source = 0;                 // derived: byte offset of the source member
    std::uint32_t factor = 0;                 // product: byte offset of the factor member
    std::uint32_t multiplier = 1;             // ratio
    std::uint32_t divisor = 1;                // ratio
    std::uint32_t minus = 0;                  // ratio: taken off before the division (wraps)
    std::uint32_t plus = 0;                   // ratio: added after the division (wraps)
    double ifClear = 0.0;                     // choice
    double ifSet = 0.0;                       // choice

    constexpr bool isSubRecord() const { return form == FieldForm::kRecord || form == FieldForm::kSlot; }
    // A member computed from values already read: no bits, no code.
    constexpr bool isDerived() const {
        return form == FieldForm::kBitCount || form == FieldForm::kProduct || form == FieldForm::kOnesCount ||
               form == FieldForm::kDifference || form == FieldForm::kDerived || form == FieldForm::kBitCopy ||
               form == FieldForm::kSignMagnitude;
    }
    constexpr bool isCounted() const { return from.isSet() && !isDerived(); }
};

template <class Text, class Ranges, class ConditionRef>
struct FieldOf : FieldShape {
    Text name{};      // field word of the error names
    Ranges ranges{};  // slot: selector values that pick it (packed: index of the first in Codec::ranges)
    ConditionRef present{};  // read only when it holds (packed: 1 + index in Codec::conditions, 0 none)
    ConditionRef wide{};     // width otherWidth when it holds (packed: as present)

    // Table building (the form as written).
    using Condition = std::remove_cv_t<std::remove_pointer_t<ConditionRef>>;
    // The same field with a value (plain) or header kind (sub-record) preset.
    constexpr FieldOf withPreset(std::int64_t value) const {
        FieldOf f = *this;
        f.preset = value;
        return f;
    }
    // The same field, read only when the condition holds.
    constexpr FieldOf when(const Condition& condition) const {
        FieldOf f = *this;
        f.present = &condition;
        f.conditional = true;
        return f;
    }
    // The same field, `bits` wide when the condition holds.
    constexpr FieldOf widthWhen(const Condition& condition, unsigned bits) const {
        if (form != FieldForm::kPlain || bits < 1 || bits > 64 || storageBytes(bits) != stride)
            tableEntryDoesNotFitItsMember();
        FieldOf f = *this;
        f.wide = &condition;
        f.otherWidth = narrowed<std::uint8_t>(bits);
        return f;
    }
};

template <class Text, class Fields>
struct RecordOf {
    Text word;      // structure word: message name without the codec prefix
    Fields fields;  // packed: index of the first in Codec::fields
    std::uint16_t fieldCount;
    std::uint16_t internalIndex = 0;  // codes before INTERNAL (set by record())
    bool hasPresets = true;           // a field with a preset or a text (set by record())
};

inline constexpr std::int32_t kNoSubType = -1;

struct DispatchEntry {
    std::uint32_t type;                 // value of the type field
    std::uint32_t kind;                 // record kind decoded for it
    std::int32_t subType = kNoSubType;  // value of the sub-type field, when the entry needs one
};

// An assertion on the kind of a record reached through father pointers:
// "<P>_<macro>(<record>)" holds when the kind lies in one of the ranges.
template <class Text, class Ranges>
struct KindGuardOf {
    Text macro;    // e.g. "IS_SIMPLE_HEADER"
    Ranges kinds;  // packed: index of the first in Codec::ranges
    std::uint8_t kindCount;
};

template <class RecordType, class GuardType>
struct CodecOf {
    const char* prefix;               // "GPS", "BEIDOUD1", ...
    const RecordType* records;        // indexed by kind; kind 0 has no fields
    std::uint32_t recordCount;        //
    const std::int32_t* firstCodes;   // per kind, first error code; [recordCount] the first disabled code
    const DispatchEntry* dispatch;    // types in the order they are tested
    std::uint16_t dispatchCount;      //
    std::uint32_t typeBitOffset;      // position of the type field in every message
    std::uint8_t typeBitWidth;        // at most 16
    std::uint32_t typeMemberOffset;   // byte offset of the type member in every message record
    std::uint8_t unmatchedStateByte;  // state byte receiving an unmatched type
    std::uint8_t typeBytes = 1;       // bytes of the type member and of the unmatched field
    bool shortUnmatchedZero = false;  // a buffer too short for the type stores 0, not the member
    const std::int32_t* disabledCodes = nullptr;  // per kind (0 none); null: by dispatch position
    std::uint16_t disabledCodeCount = 0;          // with disabledCodes: how many there are
    const GuardType* guards = nullptr;            // guards of ValueRef::guards, bit i = guards[i]
    std::uint8_t guardCount = 0;
    std::uint32_t subTypeBitOffset = 0;     // position of the sub-type field of the entries that have one
    std::uint8_t subTypeBitWidth = 0;       // at most 16
    std::uint32_t subTypeMemberOffset = 0;  // byte offset of its uint16 member in those records

    constexpr std::int32_t disabledCode(std::uint16_t dispatchIndex) const {
        return disabledCodes != nullptr ? disabledCodes[dispatch[dispatchIndex].kind]
                                        : firstCodes[recordCount] - dispatchIndex;
    }
    constexpr std::int32_t invalidMessageCode() const {
        return firstCodes[recordCount] - (disabledCodes != nullptr ? disabledCodeCount : dispatchCount);
    }
    constexpr std::int32_t eofCode() const { return invalidMessageCode() - 1; }
};

// As written.
using Condition = ConditionOf<const ValueRange*>;
using Field = FieldOf<const char*, const ValueRange*, const Condition*>;
using Record = RecordOf<const char*, const Field*>;
using KindGuard = KindGuardOf<const char*, const ValueRange*>;
using CodecSource = CodecOf<Record, KindGuard>;

// As packed.
using ConditionRow = ConditionOf<std::uint16_t>;
using FieldRow = FieldOf<std::uint32_t, std::uint16_t, std::uint16_t>;
using RecordRow = RecordOf<std::uint32_t, std::uint32_t>;
using GuardRow = KindGuardOf<std::uint32_t, std::uint16_t>;

// A codec as the decoder reads it: its rows and the blocks they index.
struct Codec : CodecOf<RecordRow, GuardRow> {
    const char* names;  // the texts of every name, each 0-terminated
    const FieldRow* fields;
    const ConditionRow* conditions;
    const ValueRange* ranges;

    const char* text(std::uint32_t offset) const { return names + offset; }
    const FieldRow* fieldsOf(std::uint32_t kind) const { return fields + records[kind].fields; }
    // The condition a field refers to (packed: 1 + its index), or null.
    const ConditionRow* condition(std::uint16_t ref) const {
        return ref != 0 ? conditions + (ref - 1u) : nullptr;
    }
};

inline constexpr std::int32_t kInvalidCrcCode = -1;

// --- building tables ---------------------------------------------------------

// A field of the given shape, named.
constexpr Field named(const char* name, const FieldShape& shape) {
    Field f{shape};
    f.name = name;
    return f;
}

template <class Member>
constexpr Field plain(const char* name, unsigned width, bool isSigned, std::size_t offset) {
    using Element = std::remove_all_extents_t<Member>;
    constexpr std::size_t count = std::is_array_v<Member> ? std::extent_v<Member> : 1;
    if (width < 1 || width > 64 || sizeof(Element) != storageBytes(width) || !std::is_integral_v<Element> ||
        std::is_signed_v<Element> != isSigned)
        tableEntryDoesNotFitItsMember();
    return named(name,
                 {FieldForm::kPlain, narrowed<std::uint8_t>(width), isSigned, narrowed<std::uint16_t>(count),
                  narrowed<std::uint32_t>(offset), narrowed<std::uint32_t>(sizeof(Element)), 0});
}

template <class Member>
constexpr Field text(const char* name, std::size_t offset) {
    static_assert(std::is_array_v<Member> && std::is_same_v<std::remove_extent_t<Member>, char>,
                  "a text field is a char array of its characters and a terminating 0");
    return named(name, {FieldForm::kText, 8, true, narrowed<std::uint16_t>(std::extent_v<Member> - 1),
                        narrowed<std::uint32_t>(offset), 1, 0});
}

template <class Member>
constexpr Field subRecord(const char* name, std::uint32_t kind, std::size_t offset) {
    using Element = std::remove_all_extents_t<Member>;
    static_assert(std::is_standard_layout_v<Element>, "a sub-record starts with kelcg_header");
    constexpr std::size_t count = std::is_array_v<Member> ? std::extent_v<Member> : 1;
    return named(name, {FieldForm::kRecord, 0, false, narrowed<std::uint16_t>(count),
                        narrowed<std::uint32_t>(offset), narrowed<std::uint32_t>(sizeof(Element)), kind});
}

template <class Member, std::size_t N>
constexpr Field slot(const char* name, std::uint32_t kind, std::size_t offset, std::uint16_t selector,
                     const ValueRange (&ranges)[N]) {
    Field f = subRecord<Member>(name, kind, offset);
    f.form = FieldForm::kSlot;
    f.preset = 0;
    f.selector = selector;
    f.ranges = ranges;
    f.rangeCount = narrowed<std::uint8_t>(N);
    return f;
}

// An unsigned member as a value other fields depend on.
template <class Member>
constexpr ValueRef valueRef(std::size_t offset, std::uint8_t level, std::uint8_t guards) {
    static_assert(std::is_integral_v<Member> && std::is_unsigned_v<Member>, "a referenced value is unsigned");
    return ValueRef{level, narrowed<std::uint8_t>(sizeof(Member)), guards, narrowed<std::uint32_t>(offset)};
}

// The same field (array, text or sub-record array) counted by a value.
constexpr Field counted(Field f, ValueRef count) {
    if (f.form == FieldForm::kSlot || f.form == FieldForm::kCheckBytes || f.isDerived())
        tableEntryDoesNotFitItsMember();
    f.from = count;
    return f;
}

// The same field counted by the product of two values, taken in full.
constexpr Field counted(Field f, ValueRef count, ValueRef factor) {
    f = counted(f, count);
    f.times = factor;
    return f;
}

template <class Member>
constexpr Field checkBytes(const char* name, std::size_t offset) {
    static_assert(std::is_same_v<std::remove_all_extents_t<Member>, std::uint8_t>,
                  "check bytes are a uint8 or a uint8 array");
    Field f = plain<Member>(name, 8, false, offset);
    f.form = FieldForm::kCheckBytes;
    return f;
}

template <class Member>
constexpr Field bitCount(const char* name, std::size_t offset, ValueRef counted) {
    static_assert(std::is_same_v<Member, std::uint8_t>, "a set-bit count is a uint8");
    Field f = plain<Member>(name, 8, false, offset);
    f.form = FieldForm::kBitCount;
    f.from = counted;
    return f;
}

template <class Member>
constexpr Field countProduct(const char* name, std::size_t offset, ValueRef a, ValueRef b) {
    Field f = bitCount<Member>(name, offset, a);
    f.form = FieldForm::kProduct;
    f.times = b;
    return f;
}

template <class Member>
constexpr Field onesCount(const char* name, std::size_t offset, std::uint16_t arrayField, ValueRef entries) {
    Field f = bitCount<Member>(name, offset, entries);
    f.form = FieldForm::kOnesCount;
    f.selector = arrayField;
    return f;
}

template <class Member>
constexpr Field bitCopy(const char* name, std::size_t offset, ValueRef source, unsigned bit) {
    static_assert(std::is_same_v<Member, std::uint8_t>, "a bit copy is a uint8");
    if (bit >= 64) tableEntryDoesNotFitItsMember();
    Field f = plain<Member>(name, 8, false, offset);
    f.form = FieldForm::kBitCopy;
    f.from = source;
    f.bit = narrowed<std::uint8_t>(bit);
    return f;
}

template <class Member>
constexpr Field signMagnitude(const char* name, std::size_t offset, ValueRef sign, ValueRef magnitude,
                              int exponent) {
    static_assert(std::is_same_v<Member, float> || std::is_same_v<Member, double>,
                  "a sign-magnitude value is a float or a double");
    Field f = named(name, {FieldForm::kSignMagnitude, 0, true, 1, narrowed<std::uint32_t>(offset),
                           narrowed<std::uint32_t>(sizeof(Member)), 0});
    f.from = magnitude;
    f.sign = sign;
    f.exponent = narrowed<std::int8_t>(exponent);
    return f;
}

// value - subtrahend (floored at 0, or wrapped to 8 bits); without a value
// (ValueRef{}) the member only receives its preset.
template <class Member>
constexpr Field difference(const char* name, std::size_t offset, ValueRef value, std::uint8_t subtrahend,
                           bool floorAtZero) {
    static_assert(std::is_same_v<Member, std::uint8_t>, "a difference is a uint8");
    Field f = plain<Member>(name, 8, false, offset);
    f.form = FieldForm::kDifference;
    f.from = value;
    f.subtrahend = subtrahend;
    f.floorAtZero = floorAtZero;
    return f;
}

// The same counted field with the INTEGER_OVERFLOW name after its
// INT_BUFFER_OVERFLOW code.
constexpr Field withIntegerOverflowCode(Field f) {
    if (!f.isCounted()) tableEntryDoesNotFitItsMember();
    f.integerOverflowCode = true;
    return f;
}

// A derived member of type Member (see DerivedOp), formed from the member
// of type Source at `source`.
template <class Member, class Source>
constexpr Field derived(const char* name, std::size_t offset, DerivedOp op, std::size_t source) {
    if (!std::is_arithmetic_v<Member> || !std::is_integral_v<Source>) tableEntryDoesNotFitItsMember();
    if ((op == DerivedOp::kChoice || op == DerivedOp::kProduct) &&
        !(std::is_same_v<Member, float> || std::is_same_v<Member, double>))
        tableEntryDoesNotFitItsMember();
    Field f = named(name, {FieldForm::kDerived, 0, std::is_signed_v<Member>, 1,
                           narrowed<std::uint32_t>(offset), narrowed<std::uint32_t>(sizeof(Member)), 0});
    f.derive = op;
    f.sourceSigned = std::is_signed_v<Source>;
    f.sourceBytes = narrowed<std::uint8_t>(sizeof(Source));
    f.source = narrowed<std::uint32_t>(source);
    return f;
}

// A member not on the wire holding its preset (a spare byte, a value the
// caller fills).
template <class Member>
constexpr Field constant(const char* name, std::size_t offset, std::int64_t value) {
    return derived<Member, Member>(name, offset, DerivedOp::kConstant, offset).withPreset(value);
}

template <class Member, class Source>
constexpr Field ratio(const char* name, std::size_t offset, std::size_t source, std::uint32_t multiplier,
                      std::uint32_t divisor, std::uint32_t minus = 0, std::uint32_t plus = 0) {
    if (!std::is_unsigned_v<Member> || !std::is_unsigned_v<Source> || divisor == 0)
        tableEntryDoesNotFitItsMember();
    Field f = derived<Member, Source>(name, offset, DerivedOp::kRatio, source).withPreset(0);
    f.multiplier = multiplier;
    f.divisor = divisor;
    f.minus = minus;
    f.plus = plus;
    return f;
}

template <class Member, class Source>
constexpr Field choice(const char* name, std::size_t offset, std::size_t flag, double ifClear, double ifSet) {
    Field f = derived<Member, Source>(name, offset, DerivedOp::kChoice, flag).withPreset(0);
    f.ifClear = ifClear;
    f.ifSet = ifSet;
    return f;
}

template <class Member, class Source, class Factor>
constexpr Field product(const char* name, std::size_t offset, std::size_t source, std::size_t factor) {
    if (!std::is_same_v<Member, Factor>) tableEntryDoesNotFitItsMember();
    Field f = derived<Member, Source>(name, offset, DerivedOp::kProduct, source).withPreset(0);
    f.factor = narrowed<std::uint32_t>(factor);
    return f;
}

// A field that only names error codes (a record that no message carries).
constexpr Field nameOnly(const char* name) { return named(name, {FieldForm::kPlain, 1, false, 1, 0, 1, 0}); }

// Conditions on a value: a bit of mask set; the value in one of the ranges.
constexpr Condition anyBit(ValueRef value, std::uint64_t mask) { return Condition{value, mask, nullptr, 0}; }
template <std::size_t N>
constexpr Condition inRanges(ValueRef value, const ValueRange (&ranges)[N]) {
    return Condition{value, 0, ranges, narrowed<std::uint8_t>(N)};
}

// Entries naming the member of record struct R by its field name.
#define KELCG_UNSIGNED(R, name, width) \
    ::kelcg::plain<decltype(R::name)>(#name, (width), false, offsetof(R, name))
#define KELCG_SIGNED(R, name, width) \
    ::kelcg::plain<decltype(R::name)>(#name, (width), true, offsetof(R, name))
#define KELCG_TEXT(R, name) ::kelcg::text<decltype(R::name)>(#name, offsetof(R, name))
#define KELCG_RECORD(R, name, kind) ::kelcg::subRecord<decltype(R::name)>(#name, (kind), offsetof(R, name))
#define KELCG_SLOT(R, name, kind, selector, ranges) \
    ::kelcg::slot<decltype(R::name)>(#name, (kind), offsetof(R, name), (selector), (ranges))
#define KELCG_CHECK_BYTES(R, name) ::kelcg::checkBytes<decltype(R::name)>(#name, offsetof(R, name))
#define KELCG_BIT_COUNT(R, name, source) \
    ::kelcg::bitCount<decltype(R::name)>(#name, offsetof(R, name), KELCG_VALUE(R, source))
#define KELCG_COUNT_PRODUCT(R, name, a, b) \
    ::kelcg::countProduct<decltype(R::name)>(#name, offsetof(R, name), KELCG_VALUE(R, a), KELCG_VALUE(R, b))
// Non-zero entries among the first `entries` of the array at field index `arrayField`.
#define KELCG_ONES_COUNT(R, name, arrayField, entries) \
    ::kelcg::onesCount<decltype(R::name)>(#name, offsetof(R, name), (arrayField), KELCG_VALUE(R, entries))
#define KELCG_BIT_COPY(R, name, source, bit) \
    ::kelcg::bitCopy<decltype(R::name)>(#name, offsetof(R, name), KELCG_VALUE(R, source), (bit))
#define KELCG_SIGN_MAGNITUDE(R, name, sign, magnitude, exponent)                              \
    ::kelcg::signMagnitude<decltype(R::name)>(#name, offsetof(R, name), KELCG_VALUE(R, sign), \
                                              KELCG_VALUE(R, magnitude), (exponent))
#define KELCG_DIFFERENCE(R, name, source, subtrahend, floorAtZero)                                         \
    ::kelcg::difference<decltype(R::name)>(#name, offsetof(R, name), KELCG_VALUE(R, source), (subtrahend), \
                                           (floorAtZero))
// Derived members of R (no bits, no code): a constant; source x m div d; a
// resolution chosen by a flag; a raw value times its resolution (all 0
// until formed).
#define KELCG_CONSTANT(R, name, value) ::kelcg::constant<decltype(R::name)>(#name, offsetof(R, name), (value))
#define KELCG_RATIO(R, name, source, multiplier, divisor)                                                 \
    ::kelcg::ratio<decltype(R::name), decltype(R::source)>(#name, offsetof(R, name), offsetof(R, source), \
                                                           (multiplier), (divisor))
// (source x multiplier - minus) div divisor + plus, wrapped to the member's width.
#define KELCG_AFFINE_RATIO(R, name, source, multiplier, minus, divisor, plus)                             \
    ::kelcg::ratio<decltype(R::name), decltype(R::source)>(#name, offsetof(R, name), offsetof(R, source), \
                                                           (multiplier), (divisor), (minus), (plus))
#define KELCG_CHOICE(R, name, flag, ifClear, ifSet)                                                    \
    ::kelcg::choice<decltype(R::name), decltype(R::flag)>(#name, offsetof(R, name), offsetof(R, flag), \
                                                          (ifClear), (ifSet))
#define KELCG_PRODUCT(R, name, source, factor)                                     \
    ::kelcg::product<decltype(R::name), decltype(R::source), decltype(R::factor)>( \
        #name, offsetof(R, name), offsetof(R, source), offsetof(R, factor))
// A member of R as a value of the record itself, of its father or of its
// grandfather (R is then that ancestor's struct), with its guard bits.
#define KELCG_VALUE(R, name) ::kelcg::valueRef<decltype(R::name)>(offsetof(R, name), 0, 0)
#define KELCG_FATHER_VALUE(R, name, guards) \
    ::kelcg::valueRef<decltype(R::name)>(offsetof(R, name), 1, (guards))
#define KELCG_GRANDFATHER_VALUE(R, name, guards) \
    ::kelcg::valueRef<decltype(R::name)>(offsetof(R, name), 2, (guards))

// Suffixes of the error codes, in the order a record's codes are counted.
enum class CodeSuffix : std::uint8_t {
    kExtBufferOverflow,
    kIntBufferOverflow,
    kSizeUnderflow,
    kInternal,
    kChecksum,
    kIntegerOverflow
};

// Calls visit(field index, suffix) for every code of a record in code order
// (field index -1 for INTERNAL); fields are Field or FieldRow.
template <class FieldType, class Visit>
constexpr void forEachCode(const FieldType* fields, std::uint16_t fieldCount, Visit&& visit) {
    if (fieldCount == 0) return;
    int firstSub = -1;
    int last = -1;
    int check = -1;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldType& f = fields[i];
        if (f.isDerived()) continue;
        last = i;
        if (!f.isSubRecord()) {
            visit(i, CodeSuffix::kExtBufferOverflow);
            if (f.form == FieldForm::kCheckBytes) check = i;
        } else if (firstSub < 0) {
            firstSub = i;
            visit(i, CodeSuffix::kSizeUnderflow);
        }
        if (f.isCounted()) visit(i, CodeSuffix::kIntBufferOverflow);
        if (f.isCounted() && f.integerOverflowCode) visit(i, CodeSuffix::kIntegerOverflow);
    }
    if (last != firstSub) visit(last, CodeSuffix::kSizeUnderflow);
    visit(-1, CodeSuffix::kInternal);
    if (check >= 0) visit(check, CodeSuffix::kChecksum);
}

// Number of error codes of one record (0 for a record without fields).
constexpr std::int32_t codeCount(const Record& r) {
    std::int32_t n = 0;
    forEachCode(r.fields, r.fieldCount, [&n](int, CodeSuffix) { ++n; });
    return n;
}

// A member that holds one unsigned value once the decode has passed its
// field: a plain unsigned value or a derived unsigned count.
constexpr bool holdsUnsignedValue(const Field& f) {
    if (f.count != 1 || f.isSigned) return false;
    switch (f.form) {
        case FieldForm::kPlain:
        case FieldForm::kBitCount:
        case FieldForm::kDifference:
        case FieldForm::kProduct:
        case FieldForm::kOnesCount:
        case FieldForm::kBitCopy:
            return true;
        case FieldForm::kDerived:
            return f.derive == DerivedOp::kRatio || f.derive == DerivedOp::kConstant;
        default:
            return false;
    }
}

// True when a field before `at` is the member at `offset` of `bytes` bytes
// (and, with unsignedValue, holds one unsigned value).
template <std::size_t N>
constexpr bool earlierMember(const std::array<Field, N>& fields, std::size_t at, std::uint32_t offset,
                             std::uint32_t bytes, bool unsignedValue) {
    for (std::size_t j = 0; j < at; ++j)
        if (fields[j].offset == offset && fields[j].stride == bytes &&
            (!unsignedValue || holdsUnsignedValue(fields[j])))
            return true;
    return false;
}

// A value of the record itself names a value read before field `at`; a
// value of an ancestor is checked by its guards when decoding.
template <std::size_t N>
constexpr void checkValue(const std::array<Field, N>& fields, std::size_t at, const ValueRef& value) {
    if (value.isSet() && value.level == 0 && !earlierMember(fields, at, value.offset, value.bytes, true))
        valueReferenceNamesNoEarlierValueField();
}

// Every reference of a record's fields to its own fields: slot selectors and
// ones counts are field indices, values and derived sources member offsets;
// each must name a member of the right kind that the decode has read before.
template <std::size_t N>
constexpr void checkFieldReferences(const std::array<Field, N>& fields) {
    for (std::size_t i = 0; i < N; ++i) {
        const Field& f = fields[i];
        if (f.form == FieldForm::kSlot && (f.selector >= i || !holdsUnsignedValue(fields[f.selector])))
            slotSelectorNamesNoEarlierValueField();
        if (f.form == FieldForm::kOnesCount) {
            if (f.selector >= i) onesCountNamesNoEarlierArrayField();
            const Field& array = fields[f.selector];
            if (array.form != FieldForm::kPlain || array.isSigned || array.count < 2)
                onesCountNamesNoEarlierArrayField();
        }
        checkValue(fields, i, f.from);
        checkValue(fields, i, f.times);
        checkValue(fields, i, f.sign);
        if (f.conditional) checkValue(fields, i, f.present->value);
        if (f.otherWidth != 0) checkValue(fields, i, f.wide->value);
        if (f.form == FieldForm::kDerived && f.derive != DerivedOp::kConstant &&
            !earlierMember(fields, i, f.source, f.sourceBytes, false))
            derivedSourceNamesNoEarlierField();
        if (f.form == FieldForm::kDerived && f.derive == DerivedOp::kProduct &&
            !earlierMember(fields, i, f.factor, f.stride, false))
            derivedSourceNamesNoEarlierField();
    }
}

template <std::size_t N>
constexpr Record record(const char* word, const std::array<Field, N>& fields) {
    checkFieldReferences(fields);
    std::uint16_t internalIndex = 0;
    std::uint16_t n = 0;
    forEachCode(fields.data(), narrowed<std::uint16_t>(N), [&](int, CodeSuffix s) {
        if (s == CodeSuffix::kInternal) internalIndex = n;
        n = narrowed<std::uint16_t>(n + 1);
    });
    bool presets = false;
    for (const Field& f : fields) presets = presets || f.preset != kNoPreset || f.form == FieldForm::kText;
    return Record{word, fields.data(), narrowed<std::uint16_t>(N), internalIndex, presets};
}

// Concatenation of field lists (shared header blocks of a message family).
template <std::size_t A, std::size_t B>
constexpr std::array<Field, A + B> join(const std::array<Field, A>& a, const std::array<Field, B>& b) {
    std::array<Field, A + B> out{};
    for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}
template <std::size_t A, std::size_t B, class... Rest>
constexpr auto join(const std::array<Field, A>& a, const std::array<Field, B>& b, const Rest&... rest) {
    return join(join(a, b), rest...);
}

// First error code of every kind, and after them the first disabled code.
template <std::size_t N>
constexpr std::array<std::int32_t, N + 1> firstCodes(const std::array<Record, N>& records) {
    std::array<std::int32_t, N + 1> out{};
    std::int32_t code = kInvalidCrcCode - 1;
    for (std::size_t k = 0; k < N; ++k) {
        out[k] = code;
        code -= codeCount(records[k]);
    }
    out[N] = code;
    return out;
}

// A record catalogue: rows (any type with kind, word, firstCode and
// lastCode) for kinds 1..K in kind order, each with its code range.

// Records indexed by kind 0..K, named by the catalogue, without fields (a
// codec then sets the field tables of the records it builds).
template <std::size_t K, class Row, std::size_t N>
constexpr std::array<Record, K + 1> catalogueRecords(const Row (&rows)[N]) {
    std::array<Record, K + 1> r{};
    r[0] = Record{"NONE", nullptr, 0};
    for (const Row& c : rows) r[c.kind] = Record{c.word, nullptr, 0};
    return r;
}

// First code of every kind 0..K by the catalogue, then the code after the
// last range (the first DISABLED code).
template <std::size_t K, class Row, std::size_t N>
constexpr std::array<std::int32_t, K + 2> catalogueFirstCodes(const Row (&rows)[N]) {
    std::array<std::int32_t, K + 2> out{};
    out[0] = rows[0].firstCode;
    for (const Row& c : rows) out[c.kind] = c.firstCode;
    out[K + 1] = rows[N - 1].lastCode - 1;
    return out;
}

// The ranges follow each other from -2, and every record built counts
// exactly the codes of its range.
template <class Row, std::size_t N, std::size_t R>
constexpr bool catalogueHolds(const Row (&rows)[N], const std::array<Record, R>& records) {
    std::int32_t next = kInvalidCrcCode - 1;
    for (const Row& c : rows) {
        if (c.firstCode != next || c.lastCode > c.firstCode) return false;
        if (records[c.kind].fieldCount != 0 && codeCount(records[c.kind]) != c.firstCode - c.lastCode + 1)
            return false;
        next = c.lastCode - 1;
    }
    return true;
}

// --- packing -------------------------------------------------------------------
//
// A codec's tables as written are packed at compile time into one object of
// static storage without addresses (PackedCodec), and the decoder takes its
// view (Codec):
//
//   constexpr kelcg::CodecSource kSource = {"GPS", kRecords.data(), ...};
//   constexpr auto kPacked = kelcg::pack<kelcg::packedSizes(kSource)>(kSource);
//   constinit const kelcg::Codec kGpsCnavCodec = kPacked.codec();
//
// The tables as written are then only read by the compiler, and no
// program holds them.

// Sizes of a codec's packed blocks.
struct PackedSizes {
    std::size_t names = 0;  // bytes
    std::size_t fields = 0;
    std::size_t records = 0;
    std::size_t conditions = 0;
    std::size_t ranges = 0;
    std::size_t dispatch = 0;
    std::size_t disabledCodes = 0;
    std::size_t guards = 0;
};

// The name block: every name with a 0 byte of its own, named by a 32-bit offset.
using NameBytes = kel::TextBytes<kel::EmptyTexts::kOwn>;
template <std::size_t B>
using NamePacker = kel::TextPacker<std::uint32_t, kel::EmptyTexts::kOwn, B>;

constexpr PackedSizes packedSizes(const CodecSource& c) {
    PackedSizes s{};
    // Which conditions a field has is told by its flags: a sanitized build
    // (no null-pointer check deleted) cannot compare their addresses here.
    auto condition = [&s](bool has, const Condition* when) {
        if (!has) return;
        ++s.conditions;
        s.ranges += when->rangeCount;
    };
    NameBytes names;
    names.add(c.prefix);
    s.records = c.recordCount;
    for (std::uint32_t k = 0; k < c.recordCount; ++k) {
        const Record& r = c.records[k];
        names.add(r.word);
        s.fields += r.fieldCount;
        for (std::uint16_t i = 0; i < r.fieldCount; ++i) {
            const Field& f = r.fields[i];
            names.add(f.name);
            s.ranges += f.rangeCount;
            condition(f.conditional, f.present);
            condition(f.otherWidth != 0, f.wide);
        }
    }
    s.dispatch = c.dispatchCount;
    s.disabledCodes = c.disabledCodeCount != 0 ? c.recordCount : 0;
    s.guards = c.guardCount;
    for (std::uint8_t g = 0; g < c.guardCount; ++g) {
        names.add(c.guards[g].macro);
        s.ranges += c.guards[g].kindCount;
    }
    s.names = names.bytes;
    // The rows keep fields and ranges by index, conditions by 1 + index:
    // the blocks must fit those indices before anything is packed (the
    // names' offsets are the name packer's to check).
    if (s.fields > std::numeric_limits<std::uint32_t>::max() ||
        s.ranges > std::numeric_limits<std::uint16_t>::max() ||
        s.conditions > std::numeric_limits<std::uint16_t>::max())
        tableCountDoesNotFitItsType();
    return s;
}

// A codec's tables packed (see pack).
template <PackedSizes S>
struct PackedCodec {
    std::array<char, S.names> names{};  // the prefix first
    std::array<FieldRow, S.fields> fields{};
    std::array<RecordRow, S.records> records{};
    std::array<ConditionRow, S.conditions> conditions{};
    std::array<ValueRange, S.ranges> ranges{};
    std::array<std::int32_t, S.records + 1> firstCodes{};
    std::array<DispatchEntry, S.dispatch> dispatch{};
    std::array<std::int32_t, S.disabledCodes> disabledCodes{};
    std::array<GuardRow, S.guards> guards{};
    CodecOf<RecordRow, GuardRow> scalars{};  // the codec's other members; its pointers are null

    // The decoder's view.
    constexpr Codec codec() const {
        Codec c{scalars, names.data(), fields.data(), conditions.data(), ranges.data()};
        c.prefix = names.data();
        c.records = records.data();
        c.firstCodes = firstCodes.data();
        c.dispatch = dispatch.data();
        c.disabledCodes = S.disabledCodes != 0 ? disabledCodes.data() : nullptr;
        c.guards = guards.data();
        return c;
    }
};

// The tables of c packed: names into one block, rows referring to rows by
// index. S is packedSizes(c).
template <PackedSizes S>
constexpr PackedCodec<S> pack(const CodecSource& c) {
    PackedCodec<S> p{};
    NamePacker<S.names> names(p.names);
    std::size_t rangeAt = 0;
    std::size_t conditionAt = 0;
    std::size_t fieldAt = 0;
    auto text = [&names](const char* t) { return names.add(t); };
    auto ranges = [&](const ValueRange* r, std::uint8_t n) {
        const auto at = narrowed<std::uint16_t>(rangeAt);
        for (std::uint8_t i = 0; i < n; ++i) p.ranges[rangeAt++] = r[i];
        return at;
    };
    auto condition = [&](bool has, const Condition* when) -> std::uint16_t {
        if (!has) return 0;
        p.conditions[conditionAt] =
            ConditionRow{when->value, when->mask, ranges(when->ranges, when->rangeCount), when->rangeCount};
        return narrowed<std::uint16_t>(++conditionAt);
    };
    text(c.prefix);
    for (std::uint32_t k = 0; k < c.recordCount; ++k) {
        const Record& r = c.records[k];
        p.records[k] = RecordRow{text(r.word), narrowed<std::uint32_t>(fieldAt), r.fieldCount,
                                 r.internalIndex, r.hasPresets};
        for (std::uint16_t i = 0; i < r.fieldCount; ++i) {
            const Field& f = r.fields[i];
            FieldRow row{f};
            row.name = text(f.name);
            row.ranges = ranges(f.ranges, f.rangeCount);
            row.present = condition(f.conditional, f.present);
            row.wide = condition(f.otherWidth != 0, f.wide);
            p.fields[fieldAt++] = row;
        }
    }
    for (std::uint32_t k = 0; k <= c.recordCount; ++k) p.firstCodes[k] = c.firstCodes[k];
    for (std::uint16_t i = 0; i < c.dispatchCount; ++i) p.dispatch[i] = c.dispatch[i];
    for (std::size_t k = 0; k < S.disabledCodes; ++k) p.disabledCodes[k] = c.disabledCodes[k];
    for (std::uint8_t g = 0; g < c.guardCount; ++g)
        p.guards[g] = GuardRow{text(c.guards[g].macro), ranges(c.guards[g].kinds, c.guards[g].kindCount),
                               c.guards[g].kindCount};
    p.scalars = CodecOf<RecordRow, GuardRow>{nullptr,
                                             nullptr,
                                             c.recordCount,
                                             nullptr,
                                             nullptr,
                                             c.dispatchCount,
                                             c.typeBitOffset,
                                             c.typeBitWidth,
                                             c.typeMemberOffset,
                                             c.unmatchedStateByte,
                                             c.typeBytes,
                                             c.shortUnmatchedZero,
                                             nullptr,
                                             c.disabledCodeCount,
                                             nullptr,
                                             c.guardCount,
                                             c.subTypeBitOffset,
                                             c.subTypeBitWidth,
                                             c.subTypeMemberOffset};
    return p;
}

// True when kind k is enabled in an enable bitmap (null: every kind).
inline bool isEnabled(const std::uint8_t* state, std::uint32_t kind) {
    return state == nullptr || (state[(kind + 1) / 8] & (0x80u >> (kind % 8))) != 0;
}

// --- decoding ----------------------------------------------------------------

// Decodes one record of `kind` at *offset into `record` (the kind's struct,
// at any alignment: members are written byte-wise); see the decoding rule
// above. state is only passed on.
std::int32_t decodeRecord(const Codec& codec, std::uint32_t kind, const std::uint8_t* state,
                          const std::uint8_t* data, std::uint16_t length, std::uint32_t* offset, void* father,
                          std::uint32_t declaredSize, void* record);

// Decodes one message into `out` (large enough for every message record):
// bits consumed, or a negative code.
std::int32_t dispatch(const Codec& codec, std::uint8_t* state, const std::uint8_t* data, std::uint16_t length,
                      void* out);

// The names of a codec's codes and kinds, built once from its tables.
class NameTable {
public:
    explicit NameTable(const Codec& codec);
    // "<P>_ERR_NONE" for 0 and above, "???" for a code the codec lacks.
    const char* errorName(std::int32_t code) const;
    // "<P>_<word>" of the kind, "???" for a kind the codec lacks.
    const char* messageName(std::uint32_t kind) const;

private:
    std::string none_;
    std::vector<std::string> errors_;  // code -1 first; empty: no such code
    std::vector<std::string> messages_;
};

}  // namespace kelcg
