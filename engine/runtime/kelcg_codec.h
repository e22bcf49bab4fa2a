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
//     record) before anything is read, so a slot of kind 0 was not decoded.
// A plain field may carry a preset, stored before any field is read (a
// preamble, the message type); a sub-record may carry a header kind to
// preset. Pages that a codec decodes "in place" are ordinary sub-records:
// every sub-record is decoded by the same routine.
//
// Decoding rule of every record (`kelcg::decodeRecord`): header set (kind,
// 0 bits, father); presets; for each field, before each value, the buffer
// must hold the field's bits, else the field's EXT_BUFFER_OVERFLOW code
// ends the decode; a sub-record's bit count is added to its father's and a
// failing sub-record ends the decode with its code. With a declared size S
// (0 = none): a record with sub-records and a father checks S just before
// its first sub-record field, every other record after its last field:
// the cursor before the start is a codec assertion, more than S bits
// consumed the SIZE_UNDERFLOW code of that place, else the cursor moves to
// start + S. The result is the bits consumed, or the record's INTERNAL code
// when the cursor ended before the start.
//
// Error codes, counted down from -2 without gaps, by record kind from 1:
// per record one EXT_BUFFER_OVERFLOW code per plain or text field (an array
// once), one SIZE_UNDERFLOW code at its first sub-record field, one
// SIZE_UNDERFLOW code named after its last field (the same code when the last
// field is that first sub-record field), one INTERNAL code. Then one DISABLED
// code per dispatched type in dispatch order, INVALID_MESSAGE and EOF; -1 is
// INVALID_CRC, 0 and above NONE. A name is "<P>_ERR_<S>_<F>_<suffix>" with P
// the codec prefix, S the structure word and F the field name.
//
// Dispatch (`kelcg::dispatch`): a buffer of at most typeBitOffset +
// typeBitWidth bits, or a type no entry takes, gives INVALID_MESSAGE and
// stores the output's type field (its current content when nothing was
// read) in the state's unmatched byte. The enable bit of kind k is bit
// 0x80 >> (k mod 8) of state byte (k + 1) / 8; a null state enables all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/runtime/kelcg_runtime.h"

namespace kelcg {

enum class FieldForm : std::uint8_t { kPlain, kText, kRecord, kSlot };

// Inclusive range of selector values that picks a page slot.
struct ValueRange {
    std::uint32_t first;
    std::uint32_t last;
};

inline constexpr std::int64_t kNoPreset = INT64_MIN;

struct Field {
    const char* name;                    // field word of the error names
    FieldForm form;                      //
    std::uint8_t width;                  // bits per value (plain, text)
    bool isSigned;                       // two's complement (plain)
    std::uint16_t count;                 // values, characters or sub-records
    std::uint32_t offset;                // byte offset of the member in the record struct
    std::uint32_t stride;                // bytes per value or sub-record
    std::uint32_t subKind;               // record kind of a sub-record or slot
    std::int64_t preset = kNoPreset;     // plain: value; sub-record: header kind
    std::uint16_t selector = 0;          // slot: index of the selecting field
    const ValueRange* ranges = nullptr;  // slot: selector values that pick it
    std::uint8_t rangeCount = 0;

    constexpr bool isSubRecord() const { return form == FieldForm::kRecord || form == FieldForm::kSlot; }
    // The same field with a value (plain) or header kind (sub-record) preset.
    constexpr Field withPreset(std::int64_t value) const {
        Field f = *this;
        f.preset = value;
        return f;
    }
};

struct Record {
    const char* word;  // structure word: message name without the codec prefix
    const Field* fields;
    std::uint16_t fieldCount;
};

struct DispatchEntry {
    std::uint32_t type;  // value of the type field
    std::uint32_t kind;  // record kind decoded for it
};

struct Codec {
    const char* prefix;               // "GPS", "BEIDOUD1", ...
    const Record* records;            // indexed by kind; kind 0 has no fields
    std::uint32_t recordCount;        //
    const std::int32_t* firstCodes;   // per kind, first error code; [recordCount] the first disabled code
    const DispatchEntry* dispatch;    // types in the order they are tested
    std::uint16_t dispatchCount;      //
    std::uint32_t typeBitOffset;      // position of the type field in every message
    std::uint8_t typeBitWidth;        // at most 8
    std::uint32_t typeMemberOffset;   // byte offset of the 8-bit type member in every message record
    std::uint8_t unmatchedStateByte;  // state byte receiving an unmatched type

    constexpr std::int32_t disabledCode(std::uint16_t dispatchIndex) const {
        return firstCodes[recordCount] - dispatchIndex;
    }
    constexpr std::int32_t invalidMessageCode() const { return firstCodes[recordCount] - dispatchCount; }
    constexpr std::int32_t eofCode() const { return invalidMessageCode() - 1; }
};

inline constexpr std::int32_t kInvalidCrcCode = -1;

// --- building tables ---------------------------------------------------------

// Bytes that hold a field of `width` bits: the smallest of 1, 2, 4, 8.
constexpr std::uint32_t storageBytes(unsigned width) {
    return width <= 8 ? 1u : width <= 16 ? 2u : width <= 32 ? 4u : 8u;
}

// A compile-time failure when a table entry does not fit its member.
inline void tableEntryDoesNotFitItsMember() {}

template <class Member>
constexpr Field plain(const char* name, unsigned width, bool isSigned, std::size_t offset) {
    using Element = std::remove_all_extents_t<Member>;
    constexpr std::size_t count = std::is_array_v<Member> ? std::extent_v<Member> : 1;
    if (width < 1 || width > 64 || sizeof(Element) != storageBytes(width) || !std::is_integral_v<Element> ||
        std::is_signed_v<Element> != isSigned)
        tableEntryDoesNotFitItsMember();
    return Field{name,
                 FieldForm::kPlain,
                 static_cast<std::uint8_t>(width),
                 isSigned,
                 static_cast<std::uint16_t>(count),
                 static_cast<std::uint32_t>(offset),
                 static_cast<std::uint32_t>(sizeof(Element)),
                 0};
}

template <class Member>
constexpr Field text(const char* name, std::size_t offset) {
    static_assert(std::is_array_v<Member> && std::is_same_v<std::remove_extent_t<Member>, char>,
                  "a text field is a char array of its characters and a terminating 0");
    return Field{name,
                 FieldForm::kText,
                 8,
                 true,
                 static_cast<std::uint16_t>(std::extent_v<Member> - 1),
                 static_cast<std::uint32_t>(offset),
                 1,
                 0};
}

template <class Member>
constexpr Field subRecord(const char* name, std::uint32_t kind, std::size_t offset) {
    using Element = std::remove_all_extents_t<Member>;
    static_assert(std::is_standard_layout_v<Element>, "a sub-record starts with kelcg_header");
    constexpr std::size_t count = std::is_array_v<Member> ? std::extent_v<Member> : 1;
    return Field{name,
                 FieldForm::kRecord,
                 0,
                 false,
                 static_cast<std::uint16_t>(count),
                 static_cast<std::uint32_t>(offset),
                 static_cast<std::uint32_t>(sizeof(Element)),
                 kind};
}

template <class Member, std::size_t N>
constexpr Field slot(const char* name, std::uint32_t kind, std::size_t offset, std::uint16_t selector,
                     const ValueRange (&ranges)[N]) {
    Field f = subRecord<Member>(name, kind, offset);
    f.form = FieldForm::kSlot;
    f.preset = 0;
    f.selector = selector;
    f.ranges = ranges;
    f.rangeCount = static_cast<std::uint8_t>(N);
    return f;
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

template <std::size_t N>
constexpr Record record(const char* word, const std::array<Field, N>& fields) {
    return Record{word, fields.data(), static_cast<std::uint16_t>(N)};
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

// Number of error codes of one record (0 for a record without fields).
constexpr std::int32_t codeCount(const Record& r) {
    if (r.fieldCount == 0) return 0;
    std::int32_t n = 0;
    int firstSub = -1;
    for (int i = 0; i < r.fieldCount; ++i) {
        if (!r.fields[i].isSubRecord())
            ++n;
        else if (firstSub < 0) {
            firstSub = i;
            ++n;
        }
    }
    if (firstSub != r.fieldCount - 1) ++n;  // SIZE_UNDERFLOW of the last field
    return n + 1;                           // INTERNAL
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

// --- decoding ----------------------------------------------------------------

// Decodes one record of `kind` at *offset into `record` (the kind's struct);
// see the decoding rule above. state is only passed on.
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
    std::vector<std::string> errors_;  // code -1 first
    std::vector<std::string> messages_;
};

}  // namespace kelcg
